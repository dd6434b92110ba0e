#pragma once

#include "core/eFibQuery.h"
#include "sales/CheckOperations.h"

#include <QObject>
#include <QString>

#include <functional>

// Client cards and temporary keys on a check: a client's card binds the client (discount, bonuses) to the
// check; a return ticket "BR<check id>" closes and prints a ticket check in "Ticket" mode; a key that is no
// client's card is a guest's temporary key, which opens or binds the guest's check, charges further checks
// to the guest and adds the entrance deposit. No widgets: what only a window can do comes through hooks.
class TClientCards : public QObject
{
    Q_OBJECT
public:
    explicit TClientCards(TCheckOperations &ops, QObject *parent = nullptr);

    struct Hooks {
        // Shows the client's photo window modally ("ShowPhoto").
        std::function<void(int clientId)> showPhoto;
        // Whether the closing window is shown (the room charge is offered only there).
        std::function<bool()> closingWindowVisible;
        // The closing window's room charge for a card; true when it took the card.
        std::function<bool(const QString &card)> fetchReservation;
        // The closing window re-reads its totals when it is the active window.
        std::function<void()> refreshClosingWindow;
    } hooks;

    enum class Outcome { Bound, Removed, Refused, ReturnTicket, RoomCharge, NotFound, Nothing };
    // A client card read for the check the header dataset stands on (the order screen's, the closing
    // window's or the journal's); str empty removes the client. card: the same text when the caller has
    // looked the client up already. Ends with refreshCheck(sender) where the check changed.
    Outcome CardHandle(QObject *sender, TeFibDataSet &hdChecks, const QString &str, QString card = {});
    // A card or key read while the order screen is active.
    Outcome ProximityHandle(const QString &str);

    // The valid client card of this text (date_term not passed), or none.
    static std::optional<DbRow> FindClient(const QString &card);

private:
    Outcome returnTicket(QObject *sender, TeFibDataSet &hdChecks, const QString &card);
    double discountOf(const DbRow &partner) const;
    bool discountAllowed(const DbRow &hd) const;
    void debugLog(const QString &text) const;
    TCheckOperations &m_ops;
};
