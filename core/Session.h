#pragma once

#include <QDateTime>
#include <QString>

// Right bits of a post (dict_posts.access_rights), bit 0 the lowest.
namespace Rights
{
// Staged rights: one bit per stage (1 before the order is printed, 2 after the preliminary bill, 3 after
// the final bill); the editor sets at most one bit of a group.
struct Stages {
    int stage1, stage2, stage3; // -1: the group has no such stage
};
constexpr Stages Reject{0, 1, 2};
constexpr Stages Discount{3, 4, 5};
constexpr Stages PaymentType{6, 7, 8};
constexpr Stages SplitCheck{9, 10, 19};
constexpr Stages CostPrice{11, 12, 13};
constexpr Stages ServiceCharge{14, 15, 16};
// A prohibition, read the other way: stage 1 forbids deleting or reducing a line whatever the check's
// state, stage 2 once the preliminary bill is printed.
constexpr Stages NoDeleteReduce{17, 18, -1};
// Others' checks: bit 24 to view them, bit 25 to change them.
constexpr int OthersChecksView = 24;
constexpr int OthersChecksModify = 25;

constexpr int CloseCheck = 20;
constexpr int ManualDiscount = 21;
constexpr int Redirect = 23;
constexpr int FiscalFlag = 26;
constexpr int NoCheckEntry = 27;
constexpr int ClientListDiscount = 28;
constexpr int OpenWorkDay = 29;
constexpr int CashOperations = 31;
constexpr int TimeSheet = 32;
constexpr int Admin = 33;
constexpr int Settings = 34;
constexpr int CheckIn = 35;
constexpr int RoomBooking = 36;
constexpr int IssueKeys = 38;
constexpr int Ingredients = 45;
constexpr int SaleOtherTime = 46;
constexpr int PastPeriods = 47;
constexpr int FiscalFilter = 48;
constexpr int Dictionaries = 49;
constexpr int ExtendConfirmation = 50;

constexpr bool Has(quint64 set, int bit)
{
    return (set >> bit) & 1u;
}
constexpr quint64 Bit(int bit)
{
    return quint64(1) << bit;
}
// The print state of a check: 1 ordered, 2 preliminary bill printed, 3 final bill printed.
constexpr int PrintState(double prevPrintCnt, double printCnt)
{
    return printCnt >= 1 ? 3 : prevPrintCnt >= 1 ? 2 : 1;
}
constexpr bool HasStage(quint64 set, int bit)
{
    return bit >= 0 && Has(set, bit);
}
// Whether a staged right permits its operation on a check in the given print state: any bit of the group
// while only ordered, the stage-2 or stage-3 bit after the preliminary bill, the stage-3 bit only after the
// final bill.
constexpr bool StageAllows(quint64 set, Stages s, int printState)
{
    const bool any = HasStage(set, s.stage1) || HasStage(set, s.stage2) || HasStage(set, s.stage3);
    const bool late = HasStage(set, s.stage2) || HasStage(set, s.stage3);
    return any && (printState < 2 || late) && (printState < 3 || HasStage(set, s.stage3));
}
// Whether NoDeleteReduce forbids deleting a line or lowering its quantity in the given print state.
constexpr bool NoDeleteReduceForbids(quint64 set, int printState)
{
    return HasStage(set, NoDeleteReduce.stage1) || (printState >= 2 && HasStage(set, NoDeleteReduce.stage2));
}
// The lowest stage (1..3) whose bit is set, 0 when none.
constexpr int StageOf(quint64 set, Stages s)
{
    return HasStage(set, s.stage1) ? 1 : HasStage(set, s.stage2) ? 2 : HasStage(set, s.stage3) ? 3 : 0;
}
// The name of a right as the post's rights editor shows it; any bit of a staged group gives the group's name.
QString Caption(int bit);
// A staged right's name with the stage a check in the given print state needs ("после пред.чека").
QString StagedCaption(Stages s, int printState);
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
// The refusal of an operation for a right the employee lacks, naming it: message 1022 and the right's name;
// noCard adds that no confirming card came.
QString MissingRightText(const QString &caption, bool noCard = false);
// The refusal (message msg) of a step a right or a prohibition of the post decides, naming it; cardRefused
// adds that the card held to the reader does not give it either (its owner's post lacks the right, or
// forbids the step too).
QString RefusalNamingRight(int msg, const QString &caption, bool prohibition, bool cardRefused);
// Why a log-on was refused, for the line under "Доступ запрещен" (empty for None).
QString LogonRefusalReason(LogonRefusal refusal, quint64 permissions);

// Whether an open work day that began at start is still the current one at now: it began today, or it
// began yesterday and the work day start time of the next day (h:mm) has not yet come.
bool IsWorkDayCurrent(const QDateTime &start, const QDateTime &now, const QString &workDayTimeStart);
