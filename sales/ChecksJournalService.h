#pragma once

#include "core/Session.h"
#include "core/UnitOfWork.h"
#include "sales/CheckOperations.h"
#include "sales/CheckPayments.h"

#include <QColor>
#include <QObject>

#include <functional>
#include <optional>

// The checks journal without its window: the list of the work day's checks with its filters, the rows and
// payments of the current check (the lists of its own check operations, so the order entry's printing and
// repricing work on the journal's check), the reject of a row and the corrections of a check. Refusals are
// numbered messages through the message-box service; database errors are shown where the user acted.
class TChecksJournal : public QObject
{
    Q_OBJECT
public:
    explicit TChecksJournal(QObject *parent = nullptr);

    // qrJrnHdChecks is the journal's header list (named conditions below), qrJrnRcChecks its rows,
    // qrCheckPayments its payments; printing goes through ops with them.
    TCheckOperations ops;
    // The payments taken or cancelled after the fact, on the journal's check (currencies, change, rights,
    // the cut to the rest, the credit test) as the closing window takes them.
    TCheckPayments pay{ops};
    // The unpaid rest of the current check in its currency, 0 when paid.
    double PaymentRest();

    // Set while the journal itself writes: the handlers of its check boxes do nothing meanwhile.
    bool processed = false;

    // ---- the list ----
    // The base condition: the current work day and, with CashFilter set, the listed workstations.
    void SetBaseCondition();
    // The filter switch: "незакрытые" (openOnly) or "все счета"; fiscal_only follows RightFiscalFilter.
    void FilterSwitch(bool openOnly);
    bool openOnly() const { return m_openOnly; }
    enum class Filter { Employee, Client, Table };
    // The employee, client or table filter (key 0 clears it); a client lists all its checks, closed too.
    void FilterBy(Filter filter, int key);
    // The key filter (also a proximity card): "Ticket" mode filters by temp_key, otherwise by the client
    // holding the key; a key of no client leaves no key condition.
    void KeyFilter(const QString &key);
    int currentCheckId() const { return ops.currentCheckId(); }
    bool LocateCheck(int id) { return ops.LocateCheck(id); }
    // The current header as stored now (with the list's derived columns), empty when none.
    DbRow currentHeader();
    DbRow currentRow() const;
    // Re-reads the current header row and the rows and payments after a change.
    void Refresh();

    // The colours of the lists (Windows colours given as Qt colours).
    static QColor HeaderColor(const DbRow &hd);
    static QColor RowColor(const DbRow &row, bool &struckOut);

    // ---- the reject of a row ----
    // Chooses a reject reason (the reasons window); 0 when cancelled.
    std::function<int()> chooseRejectReason;
    enum class Result { Done, Refused, Nothing };
    // Rejects the current row (reasonId 0: asks for one) or withdraws its reject. On a check printed on the
    // register the row's receipt (a return, or a sale when withdrawn) is printed first, and the row changes
    // only when it printed.
    Result SetReject(bool reject, int reasonId = 0);
    // The reason field edited: a reason on a row not rejected rejects it with that reason; a cleared reason
    // (reasonId 0) on a rejected row withdraws the reject.
    Result RejectReasonEdited(int reasonId);
    Result SetToPrint(bool toPrint);
    Result SetRowNote(const QString &note);

    // ---- corrections of the check ----
    Result SetDiscount(const QString &text);
    // The client chosen in the list (0 clears it): the client's discount comes with it.
    // Whether the client of the current check may be changed: not once it has payments (1154), and only with
    // the staged discount right and the manual or list discount right (1022).
    bool ClientChangeAllowed();
    Result SetClient(int clientId);
    Result SetNoDiscount(bool on);
    Result SetPaid(bool on);
    Result SetFiscal(bool on);
    Result SetPersons(const QString &text);
    Result SetNote(const QString &note);
    Result SetCostPrice();
    Result AddServiceCharge();
    Result DropServiceCharge();
    // Whether the current check may be split (rights, payments); the window opens the splitting then.
    bool SplitAllowed();
    // Settles the deposit of the client of the key or of the client filter into a new check; the new
    // check's id, 0 when nothing was settled.
    int DepositSettlement(const QString &key, int clientKey);

    // Whether a staged right of the logged-on employee allows its operation on a check in this state.
    static bool Staged(const DbRow &hd, Rights::Stages s);

signals:
    // The check panel shows the current check again (after a change or a move in the list).
    void checkChanged();

private:
    bool refuseUnless(bool allowed, int msg = 1022);
    void execHeader(const QString &set, const DbParams &params);
    void recalc(const QVariant &discount);
    bool m_openOnly = true;
};
