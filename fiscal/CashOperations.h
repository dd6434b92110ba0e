#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The cash movements of the open work day that are not checks (jrn_cash): money taken in or paid out by
// employees and clients, and card payments, each against a budget item. The cash-operations window edits
// them in its grids; what it does beyond editing lives here, widget-free.
enum class TCashView { Employees = 1, Clients = 2, Cards = 3 };

namespace CashOperations
{

enum class OrderResult { Printed, NotNeeded, Failed, ReportPrinted, NoReport };
// The cash order of a jrn_cash row: clients' cash and card rows as a receipt through the final bill (a
// paid-out amount, sumIn 0, as a return), employees' rows as the report "Кассовый ордер" with the row's id.
// An order already on the register raises EAppError (BadInput) with OnRegisterRefusal's text.
OrderResult PrintCashOrder(int id, double sumIn, TCashView view);
// An order the register has printed holds its amount and currency on the register's tape: a change of them
// in the cash journal would make the two disagree. The refusal's text when the stored row id is on the
// register and the amounts or the currency differ from what it holds; empty otherwise (a new row, an order
// not printed on the register, a change of the notes).
QString PrintedOrderChangeRefusal(int id, double sumIn, double sumOut, const QVariant &currencyId);
// An order on the register (printed there, or printed and its mark still to be written) is on its tape: it
// is neither printed again nor deleted, and a mistake in it is put right by a correcting order. The
// refusal's text of the step, empty when the order is not on the register. The database refuses the same.
enum class OrderStep { Print, Delete };
QString OnRegisterRefusal(int id, OrderStep step);
// Sets the end of the work day now.
void CloseWorkDay(int workDayId);
// The checks of a work day still open: neither closed nor billed (reservations aside), one line each: number,
// table, employee, sum and what was already paid on it; empty when there are none. withBilled: also those whose bill is printed but
// which are not closed.
QStringList OpenChecksOfWorkDay(int workDayId, bool withBilled = false);
// The question asked before a work day with open checks is closed: the checks listed, then whether to go
// on. The next day's opening offers to move them into it; the journal still lists them.
QString OpenChecksQuestion(const QStringList &checks);
// What the Z report says of checks still open: the register's day ends, the work day does not, so they can
// still be paid and their receipts go into the next Z report.
QString OpenChecksBeforeZ(const QStringList &checks);

// The money that moved in a work day (the payments booked in it, whatever day their check is of, an amount
// handed back as a negative payment): all of it; what the register printed in the day (the receipts of
// checks and cash orders: the register's own day total); what was paid on checks settled without a receipt
// by the day's end (and how many); and what was paid on checks still open at the day's end (and how many),
// so that a manager sees why the register's totals differ from the day's money. A closed day's figures
// never change.
struct TDaySales {
    double total = 0, fiscal = 0, plain = 0, openPaid = 0;
    int plainCount = 0, openCount = 0;
};
TDaySales DaySales(int workDayId);
QString DaySalesText(const TDaySales &sales);

} // namespace CashOperations
