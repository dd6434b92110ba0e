/*
 * Keeps a client's or employee's card as a map from column name to edited value and moves it
 * between that map and dict_partners. A card starts with clear or load, is changed through set or
 * a card reading, and is written by save, which runs its checks before opening the writing unit of
 * work. An id of 0 means a new card and decides between insert and update. A card number agreed to
 * be taken from another partner waits in the object until save, so both partners change together
 * or not at all.
 */
#include "dictionaries/PartnerCard.h"

#include "core/Messages.h"
#include "core/NumberHelpers.h"
#include "core/StringUtils.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"

#include <QLocale>

#include <cmath>

namespace
{
// These three lists drive clear, load and save, and their names serve both as keys of the map and
// as column names in the SQL. A column added here must exist in dict_partners. discount_type and
// post_id have handling of their own and stay outside.
const QStringList kTexts{"name", "address", "contacts", "email", "notes", "gender", "card_key", "pass_key"};
const QStringList kDates{"birthday", "date_term", "discount_stop_at"};
const QStringList kNumbers{"discount", "fixed_discount", "credit_limit"};

// The card's fields as its window names them, with the column's length for the texts.
struct FieldRule {
    const char *column;
    const char *caption;
    // In characters; 0 means that the length is not checked, as for the dates and numbers.
    int length;
};
const FieldRule kFields[] = {
    {"name", "Фамилия, Имя, Отчество", 250},
    {"address", "Адрес", 250},
    {"contacts", "Телефоны", 250},
    {"email", "E-mail", 100},
    {"notes", "Примечания", 1024},
    {"gender", "Пол", 20},
    {"card_key", "Номер карты", 100},
    {"pass_key", "PIN-код", 50},
    {"birthday", "Дата рождения", 0},
    {"date_term", "Дата закрытия карты", 0},
    {"discount_stop_at", "Действительна до", 0},
    {"discount", "Скидка", 0},
    {"fixed_discount", "Нижняя граница скидки", 0},
    {"credit_limit", "Ограничение кредита", 0},
};
// A column without a rule is shown by its own name, so a message still points at something.
QString fieldCaption(const QString &column)
{
    for (const FieldRule &f : kFields)
        if (column == QLatin1String(f.column))
            return QString::fromUtf8(f.caption);
    return column;
}

// In save this runs after badValue has refused unreadable date texts, so what becomes NULL here is
// a date left blank.
QVariant dateOrNull(const QVariant &v)
{
    const QDate d = v.toDate();
    return d.isValid() ? QVariant(d) : QVariant();
}
} // namespace

void TPartnerCard::clear()
{
    values.clear();
    for (const QString &c : kTexts)
        values[c] = QString();
    for (const QString &c : kDates)
        values[c] = QDate();
    for (const QString &c : kNumbers)
        values[c] = QStringLiteral("0");
    values["discount_type"] = 0;
    values["post_id"] = QStringLiteral("0");
    // Dropping the id and the pending card together matters: a take-over left from the previous
    // card would otherwise empty another partner's card at the next save.
    m_id = 0;
    m_takeFrom = 0;
    m_takeCard.clear();
    changed = false;
}

// Setting the value already held is no change, so refilling a field leaves the card unmarked. A
// new gender is kept and goes out with the next save, but does not mark the card by itself.
void TPartnerCard::set(const QString &column, const QVariant &v)
{
    if (values.value(column) == v)
        return;
    values[column] = v;
    if (column != QLatin1String("gender"))
        changed = true;
}

void TPartnerCard::load(int partnerId)
{
    clear();
    TUnitOfWork unit(m_db);
    const auto row = unit.SelectOne("select * from dict_partners where id=" + QString::number(partnerId));
    unit.Commit();
    // The card was cleared first, so an id that finds no row leaves an empty new card, not the
    // previous partner's data.
    if (!row)
        return;
    m_id = partnerId;
    for (const QString &c : kTexts)
        values[c] = row->value(c).toString();
    for (const QString &c : kDates)
        values[c] = row->value(c).toDate();
    // Numbers are kept as texts with two decimals, so 12.5 becomes "12.50"; save evaluates them
    // back.
    for (const QString &c : kNumbers)
        values[c] = QString::number(row->value(c).toDouble(), 'f', 2);
    values["discount_type"] = row->value("discount_type").toInt();
    values["post_id"] =
        row->value("post_id").isNull() ? QStringLiteral("0") : row->value("post_id").toString();
    changed = false;
}

// Unlike the card look-up, this one ignores date_term, so the PIN of a closed partner still counts
// as taken. The card's own row is left out, which lets an unchanged PIN be saved again.
bool TPartnerCard::pinTaken(const QString &pin) const
{
    if (pin.isEmpty())
        return false;
    TUnitOfWork unit(m_db);
    const auto row = unit.SelectOne("select first 1 id from dict_partners where pass_key=:pin and id<>" +
                                        QString::number(m_id),
                                    {{"pin", pin}});
    unit.Commit();
    return row.has_value();
}

bool TPartnerCard::ProximityHandle(const QString &card)
{
    if (card.isEmpty())
        return false;
    TUnitOfWork unit(m_db);
    // The card may sit in either key column. A partner without a closing date counts as open, and
    // one closing today is still open today.
    const auto holder =
        unit.SelectOne("select first 1 id from dict_partners where ((card_key=:card)or(temp_key=:card))"
                       "and(coalesce(date_term,current_date)>=current_date)",
                       {{"card", card}});
    unit.Commit();
    int takeFrom = 0;
    if (holder && (isNew() || holder->value("id").toInt() != m_id)) {
        if (!AskYesNo(GetMessageText(1137)))
            return false;
        takeFrom = holder->value("id").toInt();
    }
    // Each accepted reading replaces the earlier one. If card A was to be taken from partner 7 and
    // a free card B is read next, m_takeFrom returns to 0 and partner 7 keeps card A.
    m_takeFrom = takeFrom;
    m_takeCard = takeFrom ? card : QString();
    values["card_key"] = card;
    changed = true;
    return true;
}

// For a new card exceptId is 0. Several holders are settled by the lowest id, so the answer is
// repeatable.
QString TPartnerCard::CardHolder(const QString &card, int exceptId, TFibDatabase *db)
{
    const QString key = card.trimmed();
    if (key.isEmpty())
        return QString();
    TUnitOfWork check(db);
    const auto holder =
        check.SelectOne("select first 1 name from dict_partners where ((card_key=:card)or(temp_key=:card))"
                        "and(coalesce(date_term,current_date)>=current_date) and id<>:id order by id",
                        {{"card", key}, {"id", exceptId}});
    check.Commit();
    if (!holder)
        return QString();
    const QString name = holder->value("name").toString().trimmed();
    // An empty result means "nobody", so a holder without a name must come back as some text.
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QString TPartnerCard::CardTakenText(const QString &holder)
{
    return QStringLiteral("Эта карта уже выдана: %1").arg(holder);
}

// The holder's name and the bad value's text come from the latest save, so ask for the text before
// saving again.
QString TPartnerCard::refusalText(SaveResult r) const
{
    switch (r) {
    case DuplicatePin:
        return GetMessageText(1150);
    case DuplicateCard:
        return CardTakenText(m_cardHolder);
    case BadDiscount:
        return QStringLiteral("Скидка должна быть от 0 до 100 %");
    case BadValue:
        return m_badValue;
    case Saved:
        break;
    }
    return QString();
}

// Returns the text for the first fault found, going through lengths, then dates, then amounts; an
// empty text means the card may go on. The discount is absent here because save checks its range
// itself.
QString TPartnerCard::badValue() const
{
    for (const FieldRule &f : kFields) {
        const QString column = QString::fromLatin1(f.column);
        if (f.length > 0 && CharCount(value(column)) > f.length)
            return QStringLiteral("Поле «%1»: не больше %2 символов (введено %3).")
                .arg(fieldCaption(column))
                .arg(f.length)
                .arg(CharCount(value(column)));
    }
    // A typed date that is no calendar date (31.02, 99.99) comes as its text: it is refused, not saved
    // as no date at all.
    for (const QString &c : kDates) {
        const QVariant v = values.value(c);
        // Dots and underscores are removed first, so an untouched mask such as "__.__.____" counts
        // as blank, while "31.02.2024" leaves "31022024" and is refused.
        if (v.typeId() != QMetaType::QDate && !v.toString().remove(u'.').remove(u'_').trimmed().isEmpty())
            return QStringLiteral("Поле «%1»: «%2» не является датой (ДД.ММ.ГГГГ).")
                .arg(fieldCaption(c), v.toString());
    }
    for (const QString &c : {QStringLiteral("fixed_discount"), QStringLiteral("credit_limit")}) {
        const double v = value(c).trimmed().isEmpty() ? 0 : EvalNumberText(value(c)).toDouble();
        if (!AmountWithinBounds(v))
            return AmountTooLargeText(fieldCaption(c));
    }
    return QString();
}

TPartnerCard::SaveResult TPartnerCard::save()
{
    m_badValue = badValue();
    if (!m_badValue.isEmpty())
        return BadValue;
    if (pinTaken(value("pass_key")))
        return DuplicatePin;
    const double discount = EvalNumberText(value("discount")).toDouble();
    if (discount < 0 || discount > 100)
        return BadDiscount;
    // A card opens a session as its holder: two partners holding one card would log on as whichever
    // the look-up finds first.
    const QString cardKey = value("card_key").trimmed();
    // The card agreed to in ProximityHandle skips this check: its holder still has it now and
    // loses it in the unit of work below.
    if (!cardKey.isEmpty() && cardKey != m_takeCard) {
        m_cardHolder = CardHolder(cardKey, m_id, m_db);
        if (!m_cardHolder.isEmpty())
            return DuplicateCard;
    }
    DbParams p;
    for (const QString &c : kTexts)
        p[c] = value(c);
    for (const QString &c : kDates)
        p[c] = dateOrNull(values.value(c));
    for (const QString &c : kNumbers)
        p[c] = EvalNumberText(value(c)).toDouble();
    p["discount_type"] = values.value("discount_type").toInt();
    QStringList cols = kTexts + kDates + kNumbers;
    cols << "discount_type";
    // Only an employee's card writes post_id; for a client the column is left out of the
    // statement. "0" or an empty key is stored as NULL.
    if (m_type == 2) {
        const QString post = value("post_id");
        p["post_id"] = (post.isEmpty() || post == QLatin1String("0")) ? QVariant() : QVariant(post.toInt());
        cols << "post_id";
    }
    // A lost commit reply: a new partner is found by the key it took before its insert; a change (and the
    // card taken from its holder) is set again.
    int id = m_id;
    RunUnitOfWork(
        [&](TUnitOfWork &unit) {
            // Done before this card is written and in the same unit, so a failure undoes both.
            // Only the column that holds the number is emptied: a holder with card_key A1 and
            // temp_key B2 who loses B2 keeps A1.
            if (m_takeFrom) {
                unit.Exec("update dict_partners set card_key=iif(card_key=:card,'',card_key),"
                          " temp_key=iif(temp_key=:card,'',temp_key) where id=" +
                              QString::number(m_takeFrom),
                          {{"card", m_takeCard}});
            }
            if (isNew()) {
                id = int(unit.NextId("GEN_ID_DICT_PARTNERS"));
                // Names and marks must stay in step, as they are joined by position. The type and
                // its attribute flag are appended to both as literals, since they have no
                // parameters in p. An update leaves those two columns alone.
                QStringList names = cols, marks;
                for (const QString &c : cols)
                    marks << ":" + c;
                names << "partner_type" << (m_type == 2 ? "attr_employee" : "attr_client");
                marks << QString::number(m_type) << "1";
                unit.Exec("insert into dict_partners (id, " + names.join(", ") + ") values (" +
                              QString::number(id) + ", " + marks.join(", ") + ")",
                          p);
            } else {
                QStringList sets;
                for (const QString &c : cols)
                    sets << c + "=:" + c;
                unit.Exec("update dict_partners set " + sets.join(", ") + " where id=" + QString::number(id),
                          p);
            }
        },
        isNew() ? FoundByKey("dict_partners", id, m_db) : RerunWhenLost(), m_db);
    // The object takes the new id after the unit has succeeded; if it raises, the card is still
    // new and its pending take-over is kept for another try.
    m_id = id;
    m_takeFrom = 0;
    m_takeCard.clear();
    changed = false;
    return Saved;
}

// The procedure's sign is turned round, so a credit of 150 is shown as "-150.00", a debt. A failed
// query gives an empty text in place of an error.
QString TPartnerCard::creditText(int partnerId, int currencyId, TFibDatabase *db)
{
    try {
        TUnitOfWork unit(db);
        const auto row =
            unit.SelectOne("select credit from get_client_credit('today', " + QString::number(partnerId) +
                           ", " + QString::number(currencyId) + ")");
        unit.Commit();
        if (!row)
            return {};
        return QString::number(-row->value("credit").toDouble(), 'f', 2);
    } catch (const EAppError &) {
        return {};
    }
}
