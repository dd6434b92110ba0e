#pragma once

#include <QDateTime>
#include <QString>

// Right bits of a post (dict_posts.access_rights), bit 0 the lowest.
namespace Rights
{
constexpr int NoCheckEntry = 27;
constexpr int OpenWorkDay = 29;
constexpr int Admin = 33;
constexpr int Settings = 34;
constexpr int FiscalFilter = 48;
constexpr int Dictionaries = 49;

constexpr bool Has(quint64 set, int bit)
{
    return (set >> bit) & 1u;
}
constexpr quint64 Bit(int bit)
{
    return quint64(1) << bit;
}
// The database administrator: every right from 0 to 51 but 27 and 48.
constexpr quint64 DatabaseAdmin = (Bit(52) - 1) & ~Bit(NoCheckEntry) & ~Bit(FiscalFilter);
// Before anyone can log on: no check entry, dictionary input.
constexpr quint64 FirstRun = Bit(NoCheckEntry) | Bit(Dictionaries);
} // namespace Rights

// Rights sets of the session: the logged-on employee's and the confirming employee's.
extern quint64 CurrentPermissions;
extern quint64 AdminPermissions;

enum class LogonRefusal { None, Workstation, Rights };
// Whether a post's rights and workstation list let its employee log on at this workstation.
LogonRefusal CheckLogonRights(quint64 permissions, const QString &wsList, int workStationId);

// Whether an open work day that began at start is still the current one at now: it began today, or it
// began yesterday and the work day start time of the next day (h:mm) has not yet come.
bool IsWorkDayCurrent(const QDateTime &start, const QDateTime &now, const QString &workDayTimeStart);
