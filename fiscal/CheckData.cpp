/*
 * Reads a check, or a cash movement put into the form of a check, from the database into a
 * TCheckData. LoadCheck takes the header, rows and payments from the check journals, while
 * LoadCashOrder builds one row and one payment around a jrn_cash record. That row is the article
 * set in the configuration, which CashOrderItemId looks up and CashOperationsGroupId resolves to
 * its group. Each call queries the database again, so a changed setting applies from the next
 * call.
 */
#include "fiscal/CheckData.h"

#include "core/UnitOfWork.h"

TCheckData LoadCheck(int checkId)
{
    TCheckData c;
    const QString id = QString::number(checkId);
    const auto h =
        Db::SelectOne(QStringLiteral("select id, num, coalesce(cash_print_cnt, 0) as cash_print_cnt, "
                                     "coalesce(summa, 0) as summa, coalesce(discount, 0) as discount, "
                                     "coalesce(client_id, 0) as client_id, coalesce(fiscal, 0) as fiscal, "
                                     "coalesce(employee_id, 0) as employee_id "
                                     "from jrn_hd_checks where id = ") +
                      id);
    // With no header, the result goes back as constructed, and neither rows nor payments are
    // queried.
    if (!h)
        return c;
    c.id = h->value("id").toInt();
    c.num = h->value("num").toString();
    c.cashPrintCnt = h->value("cash_print_cnt").toInt();
    c.summa = h->value("summa").toDouble();
    c.discount = h->value("discount").toDouble();
    c.clientId = h->value("client_id").toInt();
    c.fiscal = h->value("fiscal").toInt();
    c.employeeId = h->value("employee_id").toInt();
    // Payments of type 4 are totalled after conversion: 100 at rate 1.5 plus 50 at rate 1 gives
    // 200. The outer coalesce is needed because a sum over no rows is null.
    const auto credit =
        Db::SelectOne(QStringLiteral("select coalesce(sum(summa * exchange_rate), 0) as s from "
                                     "jrn_check_payments where payment_type = 4 and doc_id = ") +
                      id);
    c.sumCredit = credit ? credit->value("s").toDouble() : 0;
    // The left joins keep a row whose article or group is gone from the dictionaries, with an
    // empty name or zero attributes. The tax group comes from the check row itself, not from the
    // dictionary; r.id settles the order of rows with equal ord.
    for (const DbRow &r : Db::Select(
             QStringLiteral(
                 "select r.id, r.assort_id, coalesce(a.name, '') as name, coalesce(r.tax_group, '') as "
                 "tax_group, coalesce(r.reject, 0) as reject, coalesce(a.portion_sz, 0) as portion_sz, "
                 "coalesce(r.cnt, 0) as cnt, coalesce(r.price, 0) as price, coalesce(r.origin_price, 0) "
                 "as origin_price, coalesce(r.summa, 0) as summa, coalesce(g.attributes, 0) as attributes "
                 "from jrn_rc_checks r left join dict_assortment a on a.id = r.assort_id "
                 "left join dict_groups g on g.id = a.grp_id where r.doc_id = ") +
             id + QStringLiteral(" order by r.ord, r.id"))) {
        TCheckRow row;
        row.id = r.value("id").toInt();
        row.assortId = r.value("assort_id").toInt();
        row.name = r.value("name").toString();
        row.taxGroup = r.value("tax_group").toString();
        row.reject = r.value("reject").toInt();
        row.portion = r.value("portion_sz").toDouble();
        row.cnt = r.value("cnt").toDouble();
        row.price = r.value("price").toDouble();
        row.originPrice = r.value("origin_price").toDouble();
        row.summa = r.value("summa").toDouble();
        row.groupAttributes = int(r.value("attributes").toLongLong());
        c.rows.append(row);
    }
    // Amounts stay unconverted beside their rates. Type 4 payments are listed here too, so adding
    // sumCredit to this list would count them twice.
    for (const DbRow &p : Db::Select(QStringLiteral("select payment_type, coalesce(summa, 0) as summa, "
                                                    "coalesce(exchange_rate, 1) as exchange_rate from "
                                                    "jrn_check_payments where doc_id = ") +
                                     id + QStringLiteral(" order by id")))
        c.payments.append({p.value("summa").toDouble(), p.value("exchange_rate").toDouble(),
                           p.value("payment_type").toInt()});
    return c;
}

// A numeric group is returned as it is and a single letter by its position; anything else, the
// empty string included, gives 0. Latin "b" gives 2, but the Cyrillic "В" that looks like its
// capital gives 3.
int TaxGroupNumber(const QString &taxGroup)
{
    const QString t = taxGroup.trimmed().toUpper();
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok)
        return n;
    if (t.size() != 1)
        return 0;
    // A lettered group (Latin A-H or Cyrillic А-З) is numbered in the alphabet's order.
    int i = QStringLiteral("ABCDEFGH").indexOf(t.at(0));
    if (i < 0)
        i = QStringLiteral("АБВГДЕЖЗ").indexOf(t.at(0));
    // indexOf gives -1 for a letter in neither alphabet, which becomes 0 here.
    return i + 1;
}

int CashOrderItemId()
{
    const auto param = Db::SelectOne(
        QStringLiteral("select param_value from cfg_parameters where param_name = 'INCOME ID'"));
    bool ok = false;
    const int item = param ? param->value("param_value").toString().trimmed().toInt(&ok) : 0;
    // A missing parameter leaves ok false, so it ends in 0 just as text or a non-positive number
    // does.
    return ok && item > 0 ? item : 0;
}

int CashOperationsGroupId()
{
    const int item = CashOrderItemId();
    if (item <= 0)
        return 0;
    const auto row =
        Db::SelectOne(QStringLiteral("select grp_id from dict_assortment where id = ") + QString::number(item));
    // A group id of 0 also stands for an article that is missing or has no group.
    return row ? row->value("grp_id").toInt() : 0;
}

TCheckData LoadCashOrder(int cashId)
{
    TCheckData c;
    const auto h =
        Db::SelectOne(QStringLiteral("select id, coalesce(sum_in, 0) as sum_in, coalesce(sum_out, 0) as "
                                     "sum_out, coalesce(cash_print_cnt, 0) as cash_print_cnt, "
                                     "coalesce(fiscal, 0) as fiscal from jrn_cash where id = ") +
                      QString::number(cashId));
    if (!h)
        return c;
    // The negated id tells a cash order from a check: movement 57 becomes -57.
    c.id = -cashId;
    c.num = QStringLiteral("-");
    c.cashPrintCnt = h->value("cash_print_cnt").toInt();
    c.fiscal = h->value("fiscal").toInt();
    const double in = h->value("sum_in").toDouble(), out = h->value("sum_out").toDouble();
    // The incoming sum wins if it is not zero: 0 in and 250 out gives 250. The result doesn't show
    // the direction.
    const double amount = in != 0 ? in : out;
    c.summa = amount;
    const int item = CashOrderItemId();
    if (item > 0) {
        const auto a = Db::SelectOne(
            QStringLiteral(
                "select a.id, coalesce(a.name, '') as name, coalesce(g.tax_group, '') as tax_group, "
                "coalesce(g.attributes, 0) as attributes from dict_assortment a left join dict_groups g "
                "on g.id = a.grp_id where a.id = ") +
            QString::number(item));
        // Without a configured, existing article the order has no rows, yet its total and payment
        // are still filled.
        if (a) {
            TCheckRow r;
            r.id = kCashOrderArticleBase + cashId;
            r.assortId = item;
            r.name = a->value("name").toString();
            r.taxGroup = a->value("tax_group").toString();
            r.groupAttributes = int(a->value("attributes").toLongLong());
            r.cnt = 1;
            r.portion = 1;
            // One unit at the full amount keeps count times price equal to the row's sum.
            r.price = r.originPrice = r.summa = amount;
            c.rows.append(r);
        }
    }
    // The whole amount counts as a single payment of type 1, cash, at rate 1.
    c.payments.append({amount, 1, 1});
    return c;
}
