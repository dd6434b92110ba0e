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

// Whether a work day still holds open checks (reservations, doc_type 1, do not count).
bool HasOpenChecks(int workDayId);

// Closes the previous day (when prevDayId > 0), opens a new one for the wallet and employee and, when asked,
// moves the previous day's open checks into it: all written together or not at all. Returns the new day, or
// the day another workstation of the wallet opened since prevDayId was read (joined, nothing written): a
// wallet never gets two open days from two cashiers opening at once.
Day Open(int walletId, int employeeId, int prevDayId, bool moveChecks, TFibDatabase *db = nullptr);

} // namespace WorkDay
