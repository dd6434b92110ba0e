#pragma once

#include <QDateTime>
#include <QList>
#include <QVariant>

// Timed services (a rented table, a lit lane) whose planned stop has come, and the re-pricing of running
// services when the hour's price type changes: the minute clock's work without a window. Every change is a
// unit of work of its own, so the clock never commits or rolls back what a window has pending.
namespace TimedServices
{

struct Due {
    QVariant id; // the check row
    int docId = 0;
    int channel = 0;
    int assortId = 0;
    int typePriceId = 0;
    QDateTime timeStart;
};

// Running rows of the work day's checks whose planned stop has passed on the program's clock (rejected rows
// left out).
QList<Due> DueServices(int workDayId);

// Marks a row's service as stopped now (the program's clock).
void Stop(const QVariant &rowId);

// The price type the time-of-day rules give for the wallet at `now` (the rule's weekday bit: Monday 1 ...
// Sunday 64), or `current` when no rule applies.
int HourPriceType(int walletId, int current, const QDateTime &now);

// Ends each due row that is not yet at the given price type at its count of minutes and continues it in a new
// row at that price type's price in the currency (rows without a positive price are left). Each row is one
// unit of work with the repricing of its check (its discount follows the new sum). Returns the number of rows
// continued.
int Reprice(int workDayId, int typePriceId, int currencyId, const QDateTime &now);

} // namespace TimedServices
