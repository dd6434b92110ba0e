#include "fiscal/CashOperations.h"

#include "core/CashWindowHost.h"
#include "core/CheckSeams.h"
#include "core/Messages.h"
#include "core/Session.h"
#include "core/UnitOfWork.h"
#include "fiscal/FiscalReceiptService.h"

namespace CashOperations
{

namespace
{

TCashRow fromDb(const DbRow &r)
{
    TCashRow c;
    c.id = r.value("id").toInt();
    c.dat = r.value("dat").toDateTime();
    c.sumIn = r.value("sum_in").toDouble();
    c.sumOut = r.value("sum_out").toDouble();
    c.walletId = r.value("wallet_id").toInt();
    c.currencyId = r.value("currency_id").toInt();
    c.notes = r.value("notes").toString();
    c.partnerId = r.value("partner_id").toInt();
    c.budgetItemId = r.value("budget_item_id").toInt();
    c.rate = r.value("rate").toDouble();
    c.paymentType = r.value("payment_type").toInt();
    c.num = r.value("num").toString();
    c.workDayId = r.value("work_day_id").toInt();
    c.fiscal = r.value("fiscal").toInt();
    c.cashPrintCnt = r.value("cash_print_cnt").toInt();
    c.partnerName = r.value("name").toString();
    c.currencyName = r.value("currency_name").toString();
    c.budgetItemName = r.value("budget_item_name").toString();
    return c;
}

QList<QPair<int, QString>> pairs(const QString &sql)
{
    QList<QPair<int, QString>> out;
    for (const DbRow &r : Db::Select(sql))
        out.append({r.value("id").toInt(), r.value("name").toString()});
    return out;
}

} // namespace

QList<TCashRow> Rows(TCashView view, int workDayId)
{
    QString sql = QStringLiteral(
        "select c.id, c.dat, coalesce(c.sum_in, 0) as sum_in, coalesce(c.sum_out, 0) as sum_out, "
        "c.wallet_id, "
        "c.currency_id, c.notes, c.partner_id, c.budget_item_id, coalesce(c.rate, 1) as rate, "
        "c.payment_type, "
        "c.num, c.work_day_id, coalesce(c.fiscal, 0) as fiscal, coalesce(c.cash_print_cnt, 0) as "
        "cash_print_cnt, "
        "p.name, (select name from dict_currency where id = c.currency_id) as currency_name, "
        "(select name from dict_budget_items where id = c.budget_item_id) as budget_item_name "
        "from jrn_cash c left join dict_partners p on p.id = c.partner_id where c.work_day_id = ");
    sql += QString::number(workDayId);
    if (view == TCashView::Cards)
        sql += QStringLiteral(" and c.payment_type = 3 order by p.name, c.id");
    else
        sql += QStringLiteral(" and c.payment_type = 1 and ") +
               (view == TCashView::Employees ? QStringLiteral("p.attr_employee = 1")
                                             : QStringLiteral("p.attr_client = 1")) +
               QStringLiteral(" order by p.name, c.id");
    QList<TCashRow> out;
    for (const DbRow &r : Db::Select(sql))
        out.append(fromDb(r));
    return out;
}

TCashRow NewRow()
{
    TCashRow r;
    r.dat = QDateTime::currentDateTime();
    r.currencyId = CurrentSession().CurrencyID;
    return r;
}

void Post(TCashRow &row, TCashView view)
{
    row.workDayId = CurrentSession().WorkDayID;
    row.walletId = CurrentSession().WalletID;
    row.paymentType = view == TCashView::Cards ? 3 : 1;
    TUnitOfWork uow;
    const bool insert = row.id == 0;
    if (insert)
        row.id = uow.SelectOne(QStringLiteral("select gen_id(GEN_ID_JRN_CASH, 1) as id from rdb$database"))
                     ->value("id")
                     .toInt();
    const QString cols =
        QStringLiteral("dat = :dat, sum_in = :sum_in, sum_out = :sum_out, wallet_id = :wallet, "
                       "currency_id = :currency, notes = :notes, partner_id = :partner, "
                       "budget_item_id = :budget, rate = :rate, payment_type = :ptype, "
                       "work_day_id = :work_day, fiscal = :fiscal");
    auto nullable = [](int id) { return id > 0 ? QVariant(id) : QVariant(); };
    QVariantMap p{{"dat", row.dat},
                  {"sum_in", row.sumIn},
                  {"sum_out", row.sumOut},
                  {"wallet", nullable(row.walletId)},
                  {"currency", nullable(row.currencyId)},
                  {"notes", row.notes.left(250)},
                  {"partner", nullable(row.partnerId)},
                  {"budget", nullable(row.budgetItemId)},
                  {"rate", row.rate},
                  {"ptype", row.paymentType},
                  {"work_day", nullable(row.workDayId)},
                  {"fiscal", row.fiscal},
                  {"id", row.id}};
    QString sql;
    if (insert)
        sql = QStringLiteral(
            "insert into jrn_cash (id, dat, sum_in, sum_out, wallet_id, currency_id, notes, "
            "partner_id, budget_item_id, rate, payment_type, work_day_id, fiscal%1) values (:id, "
            ":dat, :sum_in, :sum_out, :wallet, :currency, :notes, :partner, :budget, :rate, "
            ":ptype, :work_day, :fiscal%2)");
    else
        sql = QStringLiteral("update jrn_cash set ") + cols + QStringLiteral("%1 where id = :id");
    if (view == TCashView::Cards) {
        p.insert(QStringLiteral("num"), row.num.left(50));
        sql = insert ? sql.arg(QStringLiteral(", num"), QStringLiteral(", :num"))
                     : sql.arg(QStringLiteral(", num = :num"));
    } else {
        sql = insert ? sql.arg(QString(), QString()) : sql.arg(QString());
    }
    uow.Exec(sql, p);
    uow.Commit();
}

void Delete(int id)
{
    TUnitOfWork uow;
    uow.Exec(QStringLiteral("delete from jrn_cash where id = ") + QString::number(id));
    uow.Commit();
}

QList<QPair<int, QString>> Partners(TCashView view)
{
    return pairs(QStringLiteral("select id, name from dict_partners where ") +
                 (view == TCashView::Employees ? QStringLiteral("attr_employee = 1")
                                               : QStringLiteral("attr_client = 1")) +
                 QStringLiteral(" order by name"));
}

QList<QPair<int, QString>> Currencies()
{
    return pairs(QStringLiteral("select id, name from dict_currency order by id"));
}

QList<QPair<int, QString>> BudgetItems()
{
    return pairs(QStringLiteral("select id, name from dict_budget_items order by name"));
}

OrderResult PrintCashOrder(const TCashRow &row, TCashView view)
{
    if (row.id <= 0)
        return OrderResult::NotNeeded;
    if (view == TCashView::Employees)
        return CashWindowHost().printReport(GetMessageText(1113), row.id) ? OrderResult::ReportPrinted
                                                                          : OrderResult::NoReport;
    auto *service = dynamic_cast<TFiscalReceiptService *>(&FiscalReceipt());
    if (!service)
        return OrderResult::NotNeeded;
    const bool toSale = view == TCashView::Cards || row.sumIn > 0;
    switch (service->printCashOrder(row.id, toSale)) {
    case FiscalOutcome::Printed:
        return OrderResult::Printed;
    case FiscalOutcome::Failed:
        return OrderResult::Failed;
    default:
        return OrderResult::NotNeeded;
    }
}

void CloseWorkDay(int workDayId)
{
    TUnitOfWork uow;
    uow.Exec(QStringLiteral("update jrn_work_days set date_stop = 'now' where id = ") +
             QString::number(workDayId));
    uow.Commit();
}

} // namespace CashOperations
