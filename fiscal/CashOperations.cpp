#include "fiscal/CashOperations.h"

#include "core/CashWindowHost.h"
#include "core/CheckSeams.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Rounding.h"
#include "core/Session.h"
#include "core/UnitOfWork.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/ReceiptContract.h"

#include <algorithm>
#include <optional>

namespace CashOperations
{

namespace
{

struct OrderPrinter {
    int reportId = 0;
    QString name;
};

// The first printer of a cash-order operation (4 deposit, 5 card payment) at this workstation.
std::optional<OrderPrinter> orderPrinter(int operation)
{
    const auto row =
        Db::SelectOne(QStringLiteral("select first 1 printer_name, report_id from dict_ws_printers "
                                     "where ws_id = :ws and operation = :op order by id"),
                      {{QStringLiteral("ws"), Settings::WorkStationID}, {QStringLiteral("op"), operation}});
    if (!row)
        return std::nullopt;
    return OrderPrinter{row->value(QStringLiteral("report_id")).toInt(),
                        row->value(QStringLiteral("printer_name")).toString().trimmed()};
}

// Counts one more paper order. The count it started from is the unit's mark: after a lost commit reply a
// count moved past it was written, one still there was not (and is counted now).
void markOrderPrinted(int id)
{
    const auto count = [id](bool lock) {
        const auto row =
            Db::SelectOne(QStringLiteral("select coalesce(print_cnt, 0) as n from jrn_cash where id = :id") +
                              (lock ? QStringLiteral(" with lock") : QString()),
                          {{QStringLiteral("id"), id}});
        return row ? row->value(QStringLiteral("n")).toInt() : -1;
    };
    int before = -1;
    UnitRetry retry;
    retry.alreadyDone = [&] { return before >= 0 && count(false) != before; };
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            before = count(true);
            u.Exec(QStringLiteral("update jrn_cash set print_cnt = :n, print_time = 'now' where id = :id"),
                   {{QStringLiteral("id"), id}, {QStringLiteral("n"), before + 1}});
        },
        retry);
}

// Whether the register holds the order: marked printed there, or printed and its mark still to be written.
bool onRegister(int id)
{
    if (PendingReceipts().contains(id))
        return true;
    const auto row =
        Db::SelectOne(QStringLiteral("select coalesce(cash_print_cnt, 0) as n from jrn_cash where id = :id"),
                      {{QStringLiteral("id"), id}});
    return row && row->value(QStringLiteral("n")).toInt() > 0;
}

} // namespace

QString PrintedOrderChangeRefusal(int id, double sumIn, double sumOut, const QVariant &currencyId)
{
    if (id <= 0)
        return QString();
    const auto row =
        Db::SelectOne(QStringLiteral("select sum_in, sum_out, currency_id, coalesce(cash_print_cnt, 0) "
                                     "as printed from jrn_cash where id = :id"),
                      {{QStringLiteral("id"), id}});
    if (!row || row->value(QStringLiteral("printed")).toInt() <= 0)
        return QString();
    const auto cents = [](double v) { return qRound64(v * 100); };
    const bool same = cents(row->value(QStringLiteral("sum_in")).toDouble()) == cents(sumIn) &&
                      cents(row->value(QStringLiteral("sum_out")).toDouble()) == cents(sumOut) &&
                      row->value(QStringLiteral("currency_id")).toInt() == currencyId.toInt();
    if (same)
        return QString();
    return QStringLiteral(
               "Ордер уже напечатан на кассовом аппарате на %1: его сумму и валюту изменить нельзя. "
               "Чтобы исправить сумму, проведите новый ордер на разницу.")
        .arg(QString::number(std::max(row->value(QStringLiteral("sum_in")).toDouble(),
                                      row->value(QStringLiteral("sum_out")).toDouble()),
                             'f', 2));
}

QString OnRegisterRefusal(int id, OrderStep step)
{
    if (id <= 0 || !onRegister(id))
        return QString();
    return step == OrderStep::Print
               ? QStringLiteral("Ордер уже напечатан на кассовом аппарате: второй раз он не печатается. "
                                "Чтобы исправить сумму, проведите корректирующий ордер на разницу.")
               : QStringLiteral("Ордер уже напечатан на кассовом аппарате: удалить его нельзя. Чтобы отменить "
                                "его, проведите корректирующий ордер на ту же сумму в обратную сторону.");
}

OrderResult PrintCashOrder(int id, double sumIn, TCashView view)
{
    if (id <= 0)
        return OrderResult::NotNeeded;
    // The register pays out or takes in an order once: a second press is refused before anything prints
    // (in "Double" mode its paper order went with the first).
    if (view != TCashView::Employees)
        if (const QString refusal = OnRegisterRefusal(id, OrderStep::Print); !refusal.isEmpty())
            throw EAppError(ErrorKind::BadInput, refusal);
    const int operation = view == TCashView::Cards ? 5 : 4;
    const std::optional<OrderPrinter> printer = orderPrinter(operation);
    if (view == TCashView::Employees) {
        // The report "Кассовый ордер", on the till's printer of cash orders when one is set.
        if (!CashWindowHost().printReport(0, GetMessageText(1113), printer ? printer->name : QString(), id))
            return OrderResult::NoReport;
        markOrderPrinted(id);
        return OrderResult::ReportPrinted;
    }
    OrderResult result = OrderResult::NotNeeded;
    const QString &mode = Settings::PrintMode;
    if (auto *service = dynamic_cast<TFiscalReceiptService *>(&FiscalReceipt())) {
        const bool toSale = view == TCashView::Cards || sumIn > 0;
        switch (service->printCashOrder(id, toSale)) {
        case FiscalOutcome::Printed:
            result = OrderResult::Printed;
            break;
        case FiscalOutcome::Failed:
            // The receipt was refused (the operator was told why). In "Fiscal" mode there is no paper
            // order either; "Double" mode prints its paper order all the same, the order staying unmarked
            // on the register, unless the register holds the order already (refused as printed): its paper
            // order went with it.
            if (mode != QLatin1String("Double") || onRegister(id))
                return OrderResult::Failed;
            result = OrderResult::Failed;
            break;
        default:
            break;
        }
    }
    // The paper order of the operation's printer, as the final bill prints its report.
    if ((mode == QLatin1String("Standard") || mode == QLatin1String("Double")) && printer &&
        printer->reportId > 0 &&
        CashWindowHost().printReport(printer->reportId, QString(), printer->name, id)) {
        markOrderPrinted(id);
        if (result == OrderResult::NotNeeded)
            result = OrderResult::ReportPrinted;
    }
    return result;
}

void CloseWorkDay(int workDayId)
{
    // Setting the end again writes it once: a lost commit reply runs it again.
    RunUnitOfWork(
        [&](TUnitOfWork &u) {
            u.Exec(QStringLiteral("update jrn_work_days set date_stop = 'now' where id = :id"),
                   {{QStringLiteral("id"), workDayId}});
        },
        RerunWhenLost());
}

QStringList OpenChecksOfWorkDay(int workDayId, bool withBilled)
{
    QStringList lines;
    if (workDayId <= 0)
        return lines;
    const QList<DbRow> rows = Db::Select(
        QStringLiteral(
            "select hd.num, t.name as table_name, e.name as employee, hd.summa, "
            "(select coalesce(sum(p.summa * p.exchange_rate), 0) from jrn_check_payments p "
            "where p.doc_id = hd.id) as paid "
            "from jrn_hd_checks hd left join dict_tables t on t.id = hd.table_id "
            "left join dict_partners e on e.id = hd.employee_id "
            "where hd.work_day_id = :wd and coalesce(hd.closed, 0) = 0 "
            "and (coalesce(hd.print_cnt, 0) = 0 or :billed = 1) and coalesce(hd.doc_type, 0) = 0 "
            "and check_paid_up(hd.id, hd.summa) = 0 "
            "order by hd.open_time, hd.id"),
        {{QStringLiteral("wd"), workDayId}, {QStringLiteral("billed"), withBilled ? 1 : 0}});
    for (const DbRow &r : rows) {
        QString line = QStringLiteral("№ ") + r.value(QStringLiteral("num")).toString().trimmed();
        const QString table = r.value(QStringLiteral("table_name")).toString().trimmed();
        if (!table.isEmpty())
            line += QStringLiteral(", стол ") + table;
        const QString employee = r.value(QStringLiteral("employee")).toString().trimmed();
        if (!employee.isEmpty())
            line += QStringLiteral(", ") + employee;
        line += QStringLiteral(", ") + QString::number(r.value(QStringLiteral("summa")).toDouble(), 'f', 2);
        // What was already taken on it is in the day's figures.
        const double paid = NumRound(r.value(QStringLiteral("paid")).toDouble(), 2);
        if (paid != 0)
            line += QStringLiteral(", оплачено ") + QString::number(paid, 'f', 2);
        lines << line;
    }
    return lines;
}

// At most 15 checks are listed, then how many more.
static QString listed(const QStringList &checks)
{
    constexpr int kShown = 15;
    QStringList shown = checks.mid(0, kShown);
    if (checks.size() > kShown)
        shown << QStringLiteral("… и еще %1").arg(checks.size() - kShown);
    return shown.join(QLatin1Char('\n'));
}

QString OpenChecksQuestion(const QStringList &checks)
{
    return QStringLiteral("В смене остались незакрытые чеки (%1):\n").arg(checks.size()) + listed(checks) +
           QStringLiteral(
               "\n\nПри открытии следующей смены их можно будет перенести в нее; иначе они останутся "
               "неоплаченными в закрытой смене (их можно найти в реестре счетов). Продолжить?");
}

QString OpenChecksBeforeZ(const QStringList &checks)
{
    return QStringLiteral("В смене остались незакрытые чеки (%1):\n").arg(checks.size()) + listed(checks) +
           QStringLiteral("\n\nZ-отчет закрывает день кассового аппарата, а не смену: смена останется "
                          "открытой, эти чеки можно будет оплатить, и их фискальные чеки войдут в следующий "
                          "Z-отчет.");
}

// The money that moved in a work day: every payment booked in it, whatever day its check belongs to (a check
// of a closed day paid now, a payment on a check left open), an amount handed back (a deposit returned) as a
// negative payment. Each payment is named by what its check was when the day ended: settled without a receipt
// by then, or still open; the register line is the receipts the register printed in the day. All of it rests
// on days the database set once (payments, settling, receipts), so a closed day's figures never change.
TDaySales DaySales(int workDayId)
{
    TDaySales sales;
    if (workDayId <= 0)
        return sales;
    const auto row = Db::SelectOne(
        QStringLiteral(
            "select coalesce(sum(p.summa * p.exchange_rate), 0) as total, "
            "coalesce(sum(case when hd.settle_work_day_id <= :wd and (hd.receipt_work_day_id is null or "
            "hd.receipt_work_day_id > :wd) then p.summa * p.exchange_rate else 0 end), 0) as plain, "
            "count(distinct case when hd.settle_work_day_id <= :wd and (hd.receipt_work_day_id is null or "
            "hd.receipt_work_day_id > :wd) then hd.id else null end) as plain_count, "
            "coalesce(sum(case when hd.settle_work_day_id is null or hd.settle_work_day_id > :wd "
            "then p.summa * p.exchange_rate else 0 end), 0) as open_paid, "
            "count(distinct case when hd.settle_work_day_id is null or hd.settle_work_day_id > :wd "
            "then hd.id else null end) as open_count, "
            "(select coalesce(sum(coalesce(r.receipt_sum, r.summa)), 0) from jrn_hd_checks r "
            "where r.receipt_work_day_id = :wd) + "
            "(select coalesce(sum(iif(coalesce(c.sum_in, 0) <> 0, c.sum_in, c.sum_out)), 0) from jrn_cash c "
            "where c.work_day_id = :wd and coalesce(c.cash_print_cnt, 0) > 0 "
            "and (c.payment_type = 3 or coalesce(c.sum_in, 0) > 0)) as fiscal "
            "from rdb$database left join jrn_check_payments p on p.work_day_id = :wd "
            "left join jrn_hd_checks hd on hd.id = p.doc_id"),
        {{QStringLiteral("wd"), workDayId}});
    if (!row)
        return sales;
    sales.total = NumRound(row->value(QStringLiteral("total")).toDouble(), 2);
    sales.fiscal = NumRound(row->value(QStringLiteral("fiscal")).toDouble(), 2);
    sales.plain = NumRound(row->value(QStringLiteral("plain")).toDouble(), 2);
    sales.plainCount = row->value(QStringLiteral("plain_count")).toInt();
    sales.openPaid = NumRound(row->value(QStringLiteral("open_paid")).toDouble(), 2);
    sales.openCount = row->value(QStringLiteral("open_count")).toInt();
    return sales;
}

QString DaySalesText(const TDaySales &sales)
{
    const auto money = [](double v) { return QString::number(v, 'f', 2); };
    QString text = QStringLiteral("Продажи за смену: %1\nпо фискальным чекам (кассовый аппарат): %2\n"
                                  "закрыто без фискального чека: %3 (чеков: %4)")
                       .arg(money(sales.total), money(sales.fiscal), money(sales.plain))
                       .arg(sales.plainCount);
    if (sales.openCount > 0)
        text += QStringLiteral("\nоплачено по открытым счетам: %1 (чеков: %2)")
                    .arg(money(sales.openPaid))
                    .arg(sales.openCount);
    return text;
}

} // namespace CashOperations
