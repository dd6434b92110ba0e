#pragma once

#include "core/NumberHelpers.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

class TFibDatabase;

// The card of a client (partner type 3) or an employee (type 2), without its window: reading, the PIN
// check, a routed card and saving, all on one connection.
class TPartnerCard
{
public:
    explicit TPartnerCard(int partnerType, TFibDatabase *db = nullptr) : m_type(partnerType), m_db(db) {}

    int partnerType() const { return m_type; }
    int id() const { return m_id; } // 0: a new card
    bool isNew() const { return m_id == 0; }
    bool changed = false;

    // The edited texts by column: name, address, contacts, email, notes, gender, card_key, pass_key; the
    // dates birthday, date_term, discount_stop_at as QDate (invalid: NULL); discount_type as int; the
    // numbers discount, fixed_discount, credit_limit as texts; post_id as a key text ("0" or empty: none).
    QVariantMap values;

    void clear(); // a new card: everything empty, numbers and kinds "0"
    void load(int partnerId);
    QString value(const QString &column) const { return values.value(column).toString(); }
    void set(const QString &column, const QVariant &v);

    // Whether another partner already has this PIN (an empty PIN never collides).
    bool pinTaken(const QString &pin) const;

    // A card read on a reader: when a partner that is not closed holds it and is not this card's, asks 1137;
    // on No nothing changes. Otherwise the card goes into "card_key" and the card is marked changed. A card
    // taken from another partner is taken from it only when the card is saved.
    bool ProximityHandle(const QString &card);
    int pendingTakeFrom() const { return m_takeFrom; }
    // The largest credit limit or fixed discount a card takes.
    static constexpr double kMaxAmount = kMaxTypedAmount;

    enum SaveResult { Saved, DuplicatePin, DuplicateCard, BadDiscount, BadValue };
    // Writes the card (and takes a pending card from its other holder) in one unit of work. Refused with
    // nothing written: a duplicate PIN; a card another partner that is not closed holds (unless taken from
    // it on its reading); a discount below 0 or over 100 %. Database errors raise EFIBError.
    SaveResult save();
    // The refusal's text for the user (the holder of a duplicate card by name).
    QString refusalText(SaveResult r) const;

    // The name of another partner (a client or an employee, not closed) that holds this card as its card or
    // its temporary key; empty when none does. A card opens a session or a client's account as its holder,
    // so every place that stores a card number refuses one held by another with CardTakenText.
    static QString CardHolder(const QString &card, int exceptId, TFibDatabase *db = nullptr);
    static QString CardTakenText(const QString &holder);

    // The deposit (+) or debt (-) of a partner today in a currency, two decimals; empty when unknown.
    static QString creditText(int partnerId, int currencyId, TFibDatabase *db = nullptr);

private:
    int m_type;
    QString m_cardHolder;
    QString m_badValue;
    QString badValue() const;
    TFibDatabase *m_db;
    int m_id = 0;
    int m_takeFrom = 0;
    QString m_takeCard;
};
