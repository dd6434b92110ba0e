#pragma once

#include <QDateTime>

#include <optional>

// The work day's steps without a window: the main window asks the questions and calls these. Each writing
// step is one unit of work.
namespace WorkDay
{

struct Day {
    int id = 0;
    QDateTime start;
};

// The latest work day of the wallet that is still open (no stop time), if any.
std::optional<Day> FindOpen(int walletId);

// Whether a work day still holds open checks (reservations, doc_type 1, do not count).
bool HasOpenChecks(int workDayId);

// Closes the previous day (when prevDayId > 0), opens a new one for the wallet and employee and, when asked,
// moves the previous day's open checks into it: all written together or not at all. Returns the new day.
Day Open(int walletId, int employeeId, int prevDayId, bool moveChecks);

} // namespace WorkDay
