#pragma once

#include "core/Errors.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class TUnitOfWork;

// The check number: the workstation id, then the employee id and the counter, each right-aligned in four
// places filled with zeros (wider above 9999).
QString FormatCheckNum(int wsId, int employeeId, int counter);
// The counter a number of this workstation and employee carries; 0 when the number is not theirs or its
// counter is not a number.
int CheckNumCounter(const QString &num, int wsId, int employeeId);
// What a change made from a screen that shows a line as it was before another workstation deleted it or
// changed its quantity says.
QString StaleLineDeletedText(const QString &name);
QString StaleQuantityText(const QString &name, double shown, double now);
// The same when another workstation sent the line to its department (its ticket printed), rejected it or
// withdrew its reject, or started or stopped it.
QString StaleLineSentText(const QString &name);
QString StaleLineRejectText(const QString &name);
QString StaleLineTimerText(const QString &name);
// Why a line stays when it is to be deleted: it went to its department (it can be rejected with a reason), or
// it is a service started.
QString SentLineNotDeletedText(const QString &name);
QString StartedLineNotDeletedText(const QString &name);

// A change of a line refused inside its unit of work because the line is no longer as the screen showed it;
// message() is what the person is told. Not a conflict to run again: the change was decided on what the
// screen showed, and the person decides anew on what it shows now.
class ELineChanged : public EAppError
{
public:
    explicit ELineChanged(const QString &text) : EAppError(ErrorKind::BadInput, text) {}
};
// The next number of a check of this workstation and employee in the work day, taken inside the unit of work
// that inserts the check (joined here; null db: the program's database). The work day's row stays locked
// until that unit ends, so two tills of one work day never take the same number: the second waits and then
// runs its unit again (a conflict that RunUnitOfWork retries).
QString TakeCheckNum(int workDayId, int employeeId, int wsId, TFibDatabase *db = nullptr);

// The condition of the items on sale (dict_assortment t): a price row of the price type :type_price and
// currency :currency is in force and the newest of them is not marked unused. The item list offers only
// these, and an item chosen otherwise (barcode, search) is added only when it is one of them.
QString ItemOnSaleCondition();
// The price type a new line is priced in at that moment: the price type of the first time rule in force for
// the session's wallet, else the session's own. Buttons, the quick menu and the item search show prices of
// this type, so that what they show is what the line is charged.
int PriceTypeInForce(const QDateTime &now);
// What the waiter is told when an item has no price in the price type in force: the line is not added.
QString NoPriceInForceText(const QString &itemName, const QString &priceTypeName);

// The library of check operations of the order entry: it owns the workstation's list of open checks, the
// lines and the payments of the current check, and runs the operations on them (new and return check,
// add an item or change a quantity, discounts, payments), each in one unit of work. It opens no window:
// refusals are numbered messages through the message-box service, and what only the shell or the windows
// can do (the work day test, the table choice, the card wait) comes in through the hooks.
class TCheckOperations : public QObject
{
    Q_OBJECT
public:
    explicit TCheckOperations(QObject *parent = nullptr);
    ~TCheckOperations() override;

    // The datasets the order entry's grids show.
    TeFibDataSet qrJrnHdChecks;   // open checks of the work day
    TeFibDataSet qrJrnRcChecks;   // lines of the current check (parameter doc)
    TeFibDataSet qrCheckPayments; // payments of the current check (parameter doc)

    // What the shell or a window does for the operations.
    struct Hooks {
        // True when the wallet's work day is open (opening it when the employee may).
        std::function<bool()> checkWorkDay;
        // Lets the waiter choose a table; true with tableId set, false when cancelled.
        std::function<bool(int &tableId)> chooseTable;
        // Waits for a confirming employee's card; empty when none came.
        std::function<QString()> readCard;
        // Fills AdminPermissions of the session from the card's employee.
        std::function<void(const QString &card)> checkAdminAccess;
        // The waiter's log-off timer: stopped by every action.
        std::function<void()> stopLogoffTimer;
    } hooks;

    // Search state of the check list (the hall map's search sets it); new checks are refused meanwhile.
    bool searchMode = false;
    // A card or key text left for the next new check (cleared when a check takes it).
    QString card_key;

    // Sets the default filter of the check list, opens it at its first row and stops the log-off timer.
    void DefaultState();
    // Re-reads the current header row.
    void RefreshSchInfo();
    // Re-opens the lines and payments of the current check. keepOnLoss: lines of the same check that cannot
    // be read because the connection went stay as shown (read again when it is back).
    void ReloadLines(bool keepOnLoss = false);
    // True when the lines shown add up to another sum than the check's stored lines (a repricing changed them).
    bool otherLinesRepriced();
    int currentCheckId() const;
    // Moves the check list to a check; false when it is not listed.
    bool LocateCheck(int id);
    // Another window changed the check (message 1025): the check list, the header and the lines are read
    // again, staying on the same check and line. The order entry's own operations refresh what they change
    // themselves, so their signal (sender this) is ignored and adding an item stays one row's work.
    void OnRefreshCheck(QObject *sender);
    void RefreshCheck();

    enum class Result { Done, Refused, Nothing };
    // Opens a new (or return) check for the logged-on employee; the new check becomes the current one.
    // ownerId: the employee the check is opened for and numbered by (the split's new check stays the
    // waiter's); 0: the employee logged on.
    Result NewCheck(bool retCheck = false, int ownerId = 0);

    // Adds an item to the current check, or, in change mode, sets the current line's quantity.
    struct AddItem {
        int assortId = 0;        // 0: the current line's item (change mode) or none
        double cnt = 1;          // quantity of the new line, or the new quantity of the line
        bool insTag = false;     // force a new line
        bool changeMode = false; // the caller's context asks to change the current line (rows grid, pad)
        bool fromEditor = false; // the rows editor or the numeric pad asks
    };
    Result InsertRow(const AddItem &item);

    // Recalculates the discount of check docId (discount: the one in force, null for the header's); ends
    // with refreshCheck(sender) in any case.
    void RecalcDiscounts(QObject *sender, int docId, const QVariant &discount);
    // The same recalculation inside the caller's unit of work (a move between two checks): errors go up to
    // the caller and nothing is refreshed.
    void RecalcInUnit(int docId, const QVariant &discount) { recalcInUnit(docId, discount); }
    // Every write to the lines of check docId goes through here, whoever makes it (an item added, a
    // quantity, time billed, a weight, a timer started or stopped, a reject, a deletion): the write and the
    // check's repricing with the header's discount run in one unit of work, so no change of a line leaves
    // the discounts of the check as they were, and a failure leaves both unwritten. Errors go up. retry
    // says how a lost commit reply is settled (RerunWhenLost for updates and deletes; an insert looks its
    // row up).
    // Committed, or found committed after a lost commit reply.
    UnitOutcome PostLines(int docId, const std::function<void(TUnitOfWork &)> &write, const UnitRetry &retry = {});
    // Writes columns of a check's header (set: "col=:param, ..."; params hold the check's "id") in the unit
    // of work open, else alone. With headerFollowsSession the check also takes the session's wallet (when
    // there is one), currency and work day, as every header change made at the order entry and its closing
    // window does: a check changed after the work day changed belongs to the new day.
    void PostHeader(const QString &set, DbParams params);
    // False for another window's copy of the operations (the journal corrects checks where they are).
    bool headerFollowsSession = true;
    // Adds a payment to the check whose payments the dataset lists (its parameter doc).
    // Returns the new payment's id.
    int AddCheckPay(double sumToPay, double rate, int typePay, int currencyId, TeFibDataSet &payments,
                    const QVariant &payer = QVariant());

    // ---- line actions ----
    // The minutes a running time-billed line bills: used minutes less those bought by extension lines,
    // in whole units of unitMinutes when wholeUnits (a started unit counts when more than tolerance
    // minutes of it were used), at least minCnt; never below 0.
    static int BilledMinutes(int usedMinutes, int extensionMinutes, int unitMinutes, bool wholeUnits,
                             double tolerance, double minCnt);
    // What a touch on the quantity cell of the current line did, or asks the window to do.
    enum class CellAction { Nothing, Refused, TimeBilled, Weighed, Copied, OpenPad };
    // The quantity cell's action; stop: the running service line stops at the same time.
    CellAction QuantityCellClick(bool stop = false);
    // Reads the scales (kilograms, 0 when no stable weight); unset: the scales the program opened.
    std::function<double()> readWeight;
    // Deletes the current line (when not sent and not started) or an empty check.
    Result DeleteCurrent();

    // ---- a line as the screen shows it and as the database holds it ----
    // Every change of a line made from a screen (a deletion, a quantity, a reject, a redirection) is decided
    // on the line as stored at the moment of the change. shown: the line's row as the screen read it.
    // The line as stored now (id, name, cnt, print_cnt, time_start, time_stop, reject); empty when it is gone.
    // lock: read with lock, inside the unit of work that changes it (it waits for another workstation's
    // change of the line and keeps others from changing it until the unit ends).
    static std::optional<DbRow> StoredLine(const QVariant &lineId, bool lock = false);
    // What another workstation changed of the line since the screen read it, as the person is told; empty
    // when the line stands as shown.
    static QString LineChangeText(const DbRow &shown, const std::optional<DbRow> &stored);
    // Inside the unit of work that changes the line: locks it as stored and throws ELineChanged when it is
    // not as shown.
    static void LockLineAsShown(const DbRow &shown);
    // A change refused because the line changed: the text is shown, then the header and the lines are read
    // again (the screen stays on the line where it still is).
    void RefuseStaleLine(const QString &text, const QVariant &lineId);
    // Deletes a line the screen shows, rights tested by the caller: a line changed elsewhere since the screen
    // read it is refused naming what changed; a line sent to its department, or a service started, stays and
    // the person is told why.
    Result DeleteLine(const DbRow &shown);
    // The current line's row as the lines list holds it.
    DbRow CurrentLine() const;

    // ---- tickets and bills ----
    // The checks marked in the checks grid, in the order of marking (the window keeps it in step).
    QList<int> markedChecks;
    // Set by the rows editor to print the current line only.
    bool PrintOneRec = false;
    // The waiter's touch counter, reset by every order print.
    int touch_visit = 0;
    // Starts the two-second guard of the print buttons (also when the screen is shown).
    void TouchPrintTick();
    // Prints the report of one printer row (printer_name, report_id) for the current check. The report's
    // own marking (lines sent, bill counters) commits only when the printer took the job; a failed print
    // names the printer and leaves everything to be printed again. False when nothing was printed.
    // keepMarking false prints without keeping the marking (another printer prints the same lines next).
    bool PrintCheck(const DbRow &printer, const QVariant &departId = QVariant(), bool keepMarking = true);
    // The order tickets of every department with lines to send; true when all departments were handled.
    bool PrintOrders();
    // The reject tickets of every department with rejected lines still to send.
    void PrintReject();
    // The preliminary bill; true when it was printed.
    bool PrintPrevSch();
    // The final bill (toSale false: a return receipt); operationId is the printer operation of its
    // report. True when the bill was completed.
    // settlement: the journal's deposit settlement, which makes its check and bills it with the client's
    // checks in one step, the guest at the till: the unpaid rest is taken as cash whatever CloseCheckMode
    // says, and the bill covers the client's checks whatever tables they have (key guests' checks have none).
    bool PrintClientSch(bool toSale = true, int operationId = 3, bool settlement = false);

    // The next number of a check of this workstation and employee in the work day.
    QString NextCheckNum(int workDayId, int employeeId, int wsId);

    // Reads the screen again after a change was written. A connection lost meanwhile says nothing of the
    // change (it is in): the connection's notice is up, the screen keeps what it showed, and it is read
    // again on check checkId when the connection is back. Other errors go up.
    void rereadAfterWrite(int checkId, const std::function<void()> &reread);

signals:
    // The check changed: the window that asked refreshes its view (message 1025).
    void refreshCheck(QObject *sender);
    // The order entry goes back to its default list (message 1026).
    void defaultStateRequested();
    // The lines of the current check were re-read (the whole list, or row only).
    void linesChanged();

private:
    TeFIBQuery &stmt(const char *key, const QString &sql);
    std::optional<DbRow> header(int id);
    void recalcInUnit(int docId, const QVariant &discount);
    enum class Confirm { Yes, No, CardRefused, NoCard };
    Confirm confirmByCard(int bit);
    void stdClick();
    void refusal(int msg, bool plain = false);
    // A refusal because no confirming card came: the message, what the employee's post forbids and whose
    // card would allow it.
    void noCardRefusal(int msg, const QString &prohibition, bool plain = false);

    bool printGuardPassed();
    // anyTables: the marked checks need not share one table (a client's checks settled together).
    QList<int> billChecks(bool &ok, bool anyTables = false);
    void settledWithoutReceipt(int docId, bool markedForRegister);
    int countBillLines(const QList<int> &ids, bool timers);
    void reloadChecks(int id);
    void standOnWhenBack(int checkId);
    void refreshOn(int checkId);
    int m_standOn = 0;
    QMetaObject::Connection m_whenBack;
    bool askOrRefuse(int mode, int msg, int question);

    QHash<QByteArray, std::shared_ptr<TeFIBQuery>> m_stmts;
    std::optional<qint64> m_lastPrintMs;
    // Set while the check list is read again: the lines follow once, at the end, not at every move.
    bool m_holdLines = false;
};
