#pragma once

#include <QDateTime>
#include <QString>

// Right bits of a post (dict_posts.access_rights), bit 0 the lowest.
namespace Rights
{
constexpr int NoCheckEntry = 27;
constexpr int OpenWorkDay = 29;
constexpr int CashOperations = 31;
constexpr int TimeSheet = 32;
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

// The session of this workstation: who works, with which rights, for which wallet and work day, at which
// table. The program owns the one session (CurrentSession()); the shell fills it at log-on and when the work
// day changes, and every room reads it from here instead of from the main window.
struct TSession {
    // The logged-on employee and the rights words: the employee's own and the confirming employee's.
    int CurrentEmployeeID = 0;
    QString CurrentEmployeeName;
    quint64 CurrentPermissions = 0;
    quint64 AdminPermissions = 0;
    // The workstation's wallet, its national and current currency and price type.
    int WalletID = 0;
    int CurrencyID = 0;
    QString CurrencyName;
    int NCurrencyID = 0;
    int TypePriceID = 0;
    // The open work day and its start; the earlier day still open (0 when none).
    int WorkDayID = 0;
    QDateTime WorkDayStartAt;
    int PrevWorkDayID = 0;
    QDateTime PrevWorkDayStartAt;
    // The table chosen for a new check and the last card text read.
    int TableID = 0;
    QString CurrentTableName;
    QString CardStr;
    // The service items of the workstation: returns, deposits, tickets.
    int ret_serv = 0;
    int deposit_serv = 0;
    int ticket_serv = 0;

    bool loggedOn() const { return CurrentEmployeeID != 0; }
};

TSession &CurrentSession();

// The rights words of the session under their program-wide names.
extern quint64 &CurrentPermissions;
extern quint64 &AdminPermissions;

enum class LogonRefusal { None, Workstation, Rights };
// Whether a post's rights and workstation list let its employee log on at this workstation.
LogonRefusal CheckLogonRights(quint64 permissions, const QString &wsList, int workStationId);

// Whether an open work day that began at start is still the current one at now: it began today, or it
// began yesterday and the work day start time of the next day (h:mm) has not yet come.
bool IsWorkDayCurrent(const QDateTime &start, const QDateTime &now, const QString &workDayTimeStart);
