#pragma once

#include "core/CheckSeams.h"
#include "core/Session.h"
#include "core/UnitOfWork.h"
#include "sales/CheckOperations.h"
#include "sales/ClientCards.h"

#include <QStringList>

#include <functional>
#include <optional>

// The change due that the payment windows computed last, and the check it was computed for.
extern double TenderedAmount;
extern int TenderedCheckId;
// The change a booked payment left on a check is kept with that check (0 forgets it, as a deleted payment
// does): a reopened closing window shows it and the final bill of that check passes it on, whichever check
// was worked on meanwhile.
void KeepChange(int checkId, double change);
std::optional<double> KeptChange(int checkId);
// The change due the final bill of a check passes to its receipt: the one kept with the check, else the one
// being typed for it, else 0.
double TenderedFor(int checkId);

// The right test of a guarded operation: the logged-on employee's rights, else (with UseConfirm "Yes")
// the rights of an employee who presents a card. Refused shows message 1022; NoCard (no card came) shows
// nothing, unless the operation names its right (caption): then both say which right is missing, since a
// card window that came and went tells the employee nothing.
enum class RightCheck { Passed, NoCard, Refused };
using RightTest = std::function<bool(quint64 rights)>;
// confirm: the test for the confirming employee (empty: no confirmation by card).
RightCheck TestRightWithConfirm(const TCheckOperations::Hooks &hooks, const RightTest &test,
                                const RightTest &confirm, const QString &caption = QString());
// A staged right of a check in the print state of its header row.
RightTest StagedRight(Rights::Stages stages, const DbRow &header);

// What the closing window shows of the current check.
struct TCloseInfo {
    bool valid = false;
    QString num, sum, discount, sumDiscount, tempKey, payment, persons, clientCard, clientName, hour, minute;
    bool fiscal = false;
    int clientId = 0;
    QVariant tableId;
};

// The settling of the order entry's current check, without widgets: its payments in the cash currencies
// with the change, the client, discount, service charge and details, the room charge and the final bill.
// The closing window binds its controls to it.
class TCheckPayments
{
public:
    explicit TCheckPayments(TCheckOperations &ops);

    TCheckOperations &ops;
    // The card handling of the order screen the check belongs to; the service's own until the closing
    // window hands it the order screen's. The own one offers a card of no client as a hotel room.
    TClientCards ownCards{ops};
    TClientCards *cards = &ownCards;

    // ---- currencies ----
    // Line 1 the workstation's currency (rate 1), then every other cash currency with today's rate.
    QStringList currencyNames;
    QList<int> currency_codes;
    QList<double> exchange_rates;
    int currencyLine = 1; // the chosen line, 1-based
    double ext_rate = 0;  // the chosen currency's rate adjusted to the whole check; 0: none chosen yet
    void BuildCurrencyList();
    // Picks a currency line: the check's sum and unpaid rest in that currency (formatted); false (and
    // nothing changed) for a line that does not exist, or one without a rate above zero today (the cashier
    // is told so).
    bool ChooseCurrency(int line, QString *sumText = nullptr, QString *paymentText = nullptr);

    // The current header row, re-read from the database (empty when there is no check).
    DbRow header();
    // Re-reads everything the window shows; the currency goes back to line 1.
    TCloseInfo RefreshInfo();

    // The rate of a payment of amount in the chosen currency; may lower amount to the rest. A negative
    // result asks the caller to cap the amount to the unpaid rest in the check's currency; 0 means the chosen
    // currency has no rate above zero today (the payment cannot be taken).
    double GetPaymentRate(double &amount);
    // The change of a typed amount against the rest, in the chosen currency; sets TenderedAmount. Empty
    // when the text is no number (TenderedAmount kept).
    std::optional<double> Change(const QString &typed);

    enum class Result { Done, Nothing, Refused, NoCard };
    // A payment of kind 1 cash, 2 non-cash, 3 card, 4 deposit or credit, of the typed amount in the chosen
    // currency. paymentText receives the capped amount when it was lowered.
    Result AddPayment(int kind, const QString &typed, QString *paymentText = nullptr);
    // The payer of a non-cash payment (an organisation's dict_partners id, 0 when none was chosen). When
    // set, a non-cash payment is added only with a payer.
    std::function<int()> choosePayer;
    // A new payer for the current payment, which must be non-cash (message 1153 otherwise).
    Result ChoosePayer();
    // Deletes the payments list's current row (kinds below 5; a room charge stays, with a message).
    Result DeletePayment();

    // ---- client, discount, service charge, details ----
    // A card for the check, handled as the order screen handles client cards (cards->CardHandle): its
    // client is bound; a card of no client may be a hotel room (ShowClientInfo "CheckReservation": asked,
    // then charged to the room). A room whose posting was never answered is charged again first, though
    // its guest is a client by now.
    Result CardForCheck(const QString &card);
    // A card typed into the card field: the right test with confirmation, then CardForCheck.
    Result ClientByCard(const QString &card);
    // A temporary key typed or read for the check (cards->ProximityHandle).
    Result TempKey(const QString &key);
    // A client from the list of clients (choose gives a dict_partners id, or 0 when nothing was chosen:
    // a check with a client is then asked whether to clear it). A check with a payment keeps its client.
    Result ClientFromList(const std::function<int()> &choose);
    // Binds a client (0: none) and recalculates its discount.
    Result SetClient(int clientId);
    // The discount in percent (above 100 refused) and as an amount within FreeDiscountLimit.
    Result SetDiscountPercent(const QString &typed);
    Result SetDiscountAmount(const QString &typed, QString *discountText = nullptr);
    Result AddService();
    Result DropService();
    Result SetPersons(const QString &typed);
    // A table by id (0: clear it); a client bound to the table with a running term comes with it.
    Result SetTable(int tableId);
    Result SetOpenTime(const QString &hour, const QString &minute);
    Result SetFiscal(bool fiscal);
    // The splitting window, when one is registered (SplitCheckHook).
    Result SplitCheck();
    // The client's balance text (message 1094), empty without a client.
    QString ClientBalanceText();

    // ---- room charge ----
    // Chooses one of the guests' names; -1 when cancelled.
    std::function<int(const QStringList &names)> chooseGuest;
    // Charges the whole check to a guest of the room; true when the hotel accepted the posting and the
    // payment was added.
    // A posting sent and never answered is sent again unchanged (same GUID and items) when the room is the
    // same and the check's sums did not change; otherwise it is refused with a message.
    bool FetchReservation(const QString &card);
    // Whether the check has a posting to the room whose answer never came.
    bool HasUnansweredPosting(const QString &room);

    // ---- bills ----
    bool PrintPrevSch() { return ops.PrintPrevSch(); }
    bool PrintClientSch() { return ops.PrintClientSch(true, 3); }

private:
    int printState(const DbRow &hd) const;
    Result bindClient(const DbRow &hd, int clientId);
    bool repeatPosting(int doc, const DbRow &open, const QString &card);
    bool settlePosting(const DbRow &hd, int postingRow, const QString &guid, HotelPosting answer,
                       int stateIfNotAccepted);
    RightCheck right(const RightTest &test, const RightTest &confirm, const QString &caption);
    double rateToday(int from, int to) const;
    void refreshChecks();
};

// The fiscal part of the final bill with its own writes: the payment of the unpaid rest (rest above 0) and
// the receipt's marks go to the database in one unit of work once the register confirmed the receipt;
// a receipt the routine reported not printed leaves neither: Failed, the final bill must stop. An error the
// device raised (Raised, shown already) lets the final bill go on without a receipt, so the rest is taken
// as cash all the same. A database error goes up with nothing written. A receipt of the check printed by an
// earlier closing that was not written then (the program or the connection went) closes the check now
// without a second one: Printed, and printedBefore is set. A closing whose commit lost its reply is looked up
// when the server answers; while it does not, the person is told that the receipt is printed and the check
// is closed once the connection is back (the record of the receipt writes it), and Failed comes back.
FiscalOutcome CloseWithReceipt(TCheckOperations &ops, int docId, double rest, double tendered,
                               bool toSale = true, bool *printedBefore = nullptr);

// A sales group's sum as the hotel takes it: whole cents, halves to the even cent.
qint64 HotelCents(double summa);

// The splitting window of the check closing (set by the splitting window's unit); without one the split
// button says that splitting is not available.
extern std::function<void()> SplitCheckHook;
