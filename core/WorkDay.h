#pragma once

#include <QDateTime>

class TFibDatabase;

#include <optional>

// The work day's steps without a window: the main window asks the questions and calls these. Each writing
// step is one unit of work.
namespace WorkDay
{

struct Day {
    int id = 0;
    QDateTime start;
    bool joined = false; // another workstation of the wallet opened it meanwhile
};

// The latest work day of the wallet that is still open (no stop time), if any.
std::optional<Day> FindOpen(int walletId);

// Whether a work day still holds open checks: neither closed nor billed (reservations, doc_type 1, do not
// count; a billed check is in its day's sales already, and stays there).
bool HasOpenChecks(int workDayId);

// The day whose open checks a new day of the wallet takes over when asked: the stale day still open
// (prevDayId > 0), or else the wallet's last day, closed with its checks still open; 0 when there is none.
int DayBefore(int walletId, int prevDayId);

// Closes the previous day (when prevDayId > 0), opens a new one for the wallet and employee and, when asked,
// moves the open checks of the day before (DayBefore: the stale day, or the last closed one) into it: all
// written together or not at all. Returns the new day, or the day another workstation of the wallet opened
// since prevDayId was read (joined, nothing written): a wallet never gets two open days from two cashiers
// opening at once.
Day Open(int walletId, int employeeId, int prevDayId, bool moveChecks, TFibDatabase *db = nullptr);

} // namespace WorkDay
