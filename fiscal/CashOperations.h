#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// The cash movements of the open work day that are not checks (jrn_cash): money taken in or paid out by
// employees and clients, and card payments, each against a budget item. Widget-free: the cash-operations
// window binds its grids to it.
enum class TCashView { Employees = 1, Clients = 2, Cards = 3 };

struct TCashRow {
    int id = 0;
    QDateTime dat;
    double sumIn = 0, sumOut = 0;
    int walletId = 0, currencyId = 0, partnerId = 0, budgetItemId = 0;
    QString notes, num, partnerName, currencyName, budgetItemName;
    double rate = 1;
    int paymentType = 1, workDayId = 0, fiscal = 0, cashPrintCnt = 0;
};

namespace CashOperations
{

// The rows of a view for a work day: employees' or clients' cash (payment type 1) ordered by the partner's
// name, or the card payments (payment type 3).
QList<TCashRow> Rows(TCashView view, int workDayId);
// A new row: now and the workstation's currency.
TCashRow NewRow();
// Posts a row in a unit of work of its own: the open work day, the workstation's wallet and the view's
// payment type are set first; a new row takes its id from the generator before the insert.
void Post(TCashRow &row, TCashView view);
void Delete(int id);
// The choices of the grids' pick lists: id and name.
QList<QPair<int, QString>> Partners(TCashView view);
QList<QPair<int, QString>> Currencies();
QList<QPair<int, QString>> BudgetItems();

enum class OrderResult { Printed, NotNeeded, Failed, ReportPrinted, NoReport };
// The cash order of a row: clients' cash and card rows as a receipt through the final bill (a paid-out
// amount as a return), employees' rows as the report "Кассовый ордер" with the row's id.
OrderResult PrintCashOrder(const TCashRow &row, TCashView view);
// Sets the end of the work day now.
void CloseWorkDay(int workDayId);

} // namespace CashOperations
