/*
 * Converts the itinerary structs to XML and back on Qt's stream writer and reader. Writing goes
 * top down: a message writer opens its element and hands nested structs to helpers, which get the
 * element name and its namespace from the caller because the same type appears under different
 * names. Reading is the mirror image: a loop over child elements picks a reader by local name, and
 * that reader must consume its element up to the end tag before the loop goes on. Failure travels
 * up as false, while its cause stays in the stream reader's error. No state is kept between calls.
 */
#include "hotel/ActivityService.h"

#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace Htng
{

namespace
{

// Indexed by the numeric value of ReservationStatusType, so both lists must keep the same order:
// RESERVED is 3 in the enum and entry 3 here. A new status has to be inserted at the same place in
// both.
const char *const kReservationStatus[] = {"CANCELLED",          "CHECKED_IN",          "CHECKED_OUT",
                                          "RESERVED",           "WAITLISTED",          "OTHER",
                                          "REVERSE_CHECKED_IN", "REVERSE_CHECKED_OUT", "NO_SHOW"};
// Follows the order of ResultStatusFlag in the same way: FAIL is 0, SUCCESS is 1.
const char *const kResultFlag[] = {"FAIL", "SUCCESS"};

// If the namespace is not declared in the surrounding elements, QXmlStreamWriter generates a
// prefix and a declaration for it, so the output stays valid but grows.
void textElement(QXmlStreamWriter &w, const QString &ns, const char *name, const QString &text)
{
    w.writeTextElement(ns, QLatin1String(name), text);
}
// An unset value gives no element at all, while a set but empty string gives an empty element. The
// two are different messages, so do not replace nullopt with an empty text.
void optText(QXmlStreamWriter &w, const QString &ns, const char *name, const std::optional<QString> &v)
{
    if (v)
        textElement(w, ns, name, *v);
}
// Has to run directly after the start element is written: once text or a child has followed, the
// stream writer takes no more attributes for it.
void optAttr(QXmlStreamWriter &w, const char *name, const std::optional<QString> &v)
{
    if (v)
        w.writeAttribute(QLatin1String(name), *v);
}

// The source attribute goes out before the text, since characters close the start tag.
void writeUniqueID(QXmlStreamWriter &w, const QString &ns, const char *name, const UniqueID &v)
{
    w.writeStartElement(ns, QLatin1String(name));
    optAttr(w, "source", v.source);
    w.writeCharacters(v.Text);
    w.writeEndElement();
}

// The outer element takes the caller's namespace, but Start and End belong to the Common one.
// Start is written unconditionally, so it must hold a valid date; an open span simply leaves End
// out.
void writeTimeSpan(QXmlStreamWriter &w, const QString &ns, const char *name, const TNamespaces &n,
                   const TimeSpan &v)
{
    w.writeStartElement(ns, QLatin1String(name));
    textElement(w, n.common(), "Start", xsdDateTime(v.Start));
    if (v.End_)
        textElement(w, n.common(), "End", xsdDateTime(*v.End_));
    w.writeEndElement();
}

// Both name parts sit in the Common namespace, whatever namespace the outer element has.
void writePersonName(QXmlStreamWriter &w, const QString &ns, const char *name, const TNamespaces &n,
                     const PersonName &v)
{
    w.writeStartElement(ns, QLatin1String(name));
    optAttr(w, "nameOrdered", v.nameOrdered);
    optAttr(w, "familiarName", v.familiarName);
    optText(w, n.common(), "FirstName", v.FirstName);
    optText(w, n.common(), "LastName", v.LastName);
    w.writeEndElement();
}

void writeResultStatus(QXmlStreamWriter &w, const QString &ns, const char *name, const TNamespaces &n,
                       const ResultStatus &v)
{
    w.writeStartElement(ns, QLatin1String(name));
    if (v.resultStatusFlag)
        w.writeAttribute(QStringLiteral("resultStatusFlag"), toXml(*v.resultStatusFlag));
    optAttr(w, "code", v.code);
    // The wrapper depends on the optional, not on the list's length: a set but empty list still
    // writes an empty Text element. The IDs below work alike.
    if (v.Text) {
        w.writeStartElement(n.common(), QStringLiteral("Text"));
        for (const Htng::Text &t : *v.Text) {
            w.writeStartElement(n.common(), QStringLiteral("TextElement"));
            optAttr(w, "language", t.language);
            w.writeCharacters(t.Text);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    if (v.IDs) {
        w.writeStartElement(n.common(), QStringLiteral("IDs"));
        for (const UniqueID &id : *v.IDs)
            writeUniqueID(w, n.common(), "UniqueID", id);
        w.writeEndElement();
    }
    w.writeEndElement();
}

// The children go into the Reservation namespace even when the element itself has another one or
// none: the request passes a qualified name, the response an unqualified one.
void writeReservationLookup(QXmlStreamWriter &w, const QString &ns, const char *name, const TNamespaces &n,
                            const ReservationLookup &v)
{
    const QString r = n.reservation();
    w.writeStartElement(ns, QLatin1String(name));
    if (v.reservationStatus)
        w.writeAttribute(n.common(), QStringLiteral("reservationStatus"), toXml(*v.reservationStatus));
    // Unlike reservationStatus above, this attribute carries no namespace.
    optAttr(w, "otherReservationStatus", v.otherReservationStatus);
    if (v.ReservationID)
        writeUniqueID(w, r, "ReservationID", *v.ReservationID);
    if (v.ProfileID)
        writeUniqueID(w, r, "ProfileID", *v.ProfileID);
    optText(w, r, "RoomNumber", v.RoomNumber);
    if (v.DateRange)
        writeTimeSpan(w, r, "DateRange", n, *v.DateRange);
    if (v.ProfileInfo)
        writePersonName(w, r, "ProfileInfo", n, *v.ProfileInfo);
    optText(w, r, "ConfirmationNo", v.ConfirmationNo);
    optText(w, r, "ResortId", v.ResortId);
    w.writeEndElement();
}

// ---- reading ----

bool isNamed(const QXmlStreamReader &r, const char *name)
{
    return r.name() == QLatin1String(name);
}

// The attribute of that local name, whatever its namespace.
std::optional<QString> attribute(const QXmlStreamReader &r, const char *name)
{
    for (const QXmlStreamAttribute &a : r.attributes())
        if (a.name() == QLatin1String(name))
            return a.value().toString();
    return std::nullopt;
}

// The text of a simple element (the reader stands on its start, ends on its end).
bool readText(QXmlStreamReader &r, QString &out)
{
    // Text inside child elements is dropped instead of raising an error: x<b>y</b>z is read as xz.
    out = r.readElementText(QXmlStreamReader::SkipChildElements);
    return !r.hasError();
}

// Calls child(r) on each child element; returns false on broken XML or when child() fails.
template <class F> bool forChildren(QXmlStreamReader &r, F child)
{
    // Each call of child must end on the end tag of the element it was given. If it returned
    // earlier, the next step would take a grandchild for a sibling. The loop ends both at the
    // parent's end tag and on a parse error, hence the check after it.
    while (r.readNextStartElement()) {
        if (!child(r))
            return false;
    }
    return !r.hasError();
}

// Passes over the element with its whole subtree, which keeps the loop of forChildren in step when
// an unknown element turns up.
bool skip(QXmlStreamReader &r)
{
    r.skipCurrentElement();
    return !r.hasError();
}

// Keeps the first cause: an error already in the reader is not replaced. The result is false in
// every case, so callers can write "ok || fail(...)".
bool fail(QXmlStreamReader &r, const QString &why)
{
    if (!r.hasError())
        r.raiseError(why);
    return false;
}

// Spaces around the number are accepted, so " 1250 " gives 1250. An empty text, "12.50" or
// 3000000000, which exceeds 32 bits, raises an error naming the element, and out is then 0.
bool readInt32(QXmlStreamReader &r, qint32 &out)
{
    QString text;
    if (!readText(r, text))
        return false;
    bool ok = false;
    out = text.trimmed().toInt(&ok);
    return ok || fail(r, QStringLiteral("%1 — не 32-разрядное целое число").arg(r.name()));
}

bool readUniqueID(QXmlStreamReader &r, UniqueID &v)
{
    // Attributes are available only on the start tag, and readText moves on to the end tag, so
    // this line has to come first.
    v.source = attribute(r, "source");
    return readText(r, v.Text);
}

bool readPersonName(QXmlStreamReader &r, PersonName &v)
{
    v.nameOrdered = attribute(r, "nameOrdered");
    v.familiarName = attribute(r, "familiarName");
    // The inner r is the same reader as the outer one, passed back by forChildren. If a name part
    // occurs twice, the later one wins.
    return forChildren(r, [&v](QXmlStreamReader &r) {
        QString text;
        if (isNamed(r, "FirstName")) {
            if (!readText(r, text))
                return false;
            v.FirstName = text;
            return true;
        }
        if (isNamed(r, "LastName")) {
            if (!readText(r, text))
                return false;
            v.LastName = text;
            return true;
        }
        return skip(r);
    });
}

// Empty or malformed text gives an invalid QDateTime, which becomes a reader error naming the
// element.
bool readDateTime(QXmlStreamReader &r, QDateTime &out)
{
    QString text;
    if (!readText(r, text))
        return false;
    out = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    return out.isValid() || fail(r, QStringLiteral("%1 — не дата и время").arg(r.name()));
}

bool readTimeSpan(QXmlStreamReader &r, TimeSpan &v)
{
    return forChildren(r, [&v](QXmlStreamReader &r) {
        if (isNamed(r, "Start"))
            return readDateTime(r, v.Start);
        if (isNamed(r, "End")) {
            // Read into a local first, so End_ stays unset when the conversion fails.
            QDateTime t;
            if (!readDateTime(r, t))
                return false;
            v.End_ = t;
            return true;
        }
        return skip(r);
    });
}

bool readResultStatus(QXmlStreamReader &r, ResultStatus &v)
{
    // A text other than FAIL or SUCCESS leaves the flag unset and does not stop the reading, so
    // callers must be ready for a status without a flag.
    if (const auto flag = attribute(r, "resultStatusFlag"))
        v.resultStatusFlag = resultStatusFlagFromXml(*flag);
    v.code = attribute(r, "code");
    return forChildren(r, [&v](QXmlStreamReader &r) {
        if (isNamed(r, "Text")) {
            // Created before the items are read: an empty wrapper thus gives an empty list and not
            // nullopt, and the append below has a list to work on. A second Text element would
            // start the list anew.
            v.Text.emplace();
            return forChildren(r, [&v](QXmlStreamReader &r) {
                if (!isNamed(r, "TextElement"))
                    return skip(r);
                Htng::Text t;
                t.language = attribute(r, "language");
                if (!readText(r, t.Text))
                    return false;
                v.Text->append(t);
                return true;
            });
        }
        if (isNamed(r, "IDs")) {
            // Same rule as for Text: the list must exist before the first append.
            v.IDs.emplace();
            return forChildren(r, [&v](QXmlStreamReader &r) {
                if (!isNamed(r, "UniqueID"))
                    return skip(r);
                UniqueID id;
                if (!readUniqueID(r, id))
                    return false;
                v.IDs->append(id);
                return true;
            });
        }
        return skip(r);
    });
}

bool readReservationLookup(QXmlStreamReader &r, ReservationLookup &v)
{
    // An unknown status is treated like a missing one: the member stays unset and reading goes on.
    if (const auto status = attribute(r, "reservationStatus"))
        v.reservationStatus = reservationStatusFromXml(*status);
    v.otherReservationStatus = attribute(r, "otherReservationStatus");
    return forChildren(r, [&v](QXmlStreamReader &r) {
        QString text;
        // Assigns the member only after the text was read whole, so a failed read leaves it as it
        // was.
        auto textInto = [&r, &text](std::optional<QString> &member) {
            if (!readText(r, text))
                return false;
            member = text;
            return true;
        };
        // emplace() creates the nested value inside the optional and hands it over to be filled in
        // place. If reading then fails, a partly filled value remains, so v should not be used
        // after false.
        if (isNamed(r, "ReservationID"))
            return readUniqueID(r, v.ReservationID.emplace());
        if (isNamed(r, "ProfileID"))
            return readUniqueID(r, v.ProfileID.emplace());
        if (isNamed(r, "RoomNumber"))
            return textInto(v.RoomNumber);
        if (isNamed(r, "DateRange"))
            return readTimeSpan(r, v.DateRange.emplace());
        if (isNamed(r, "ProfileInfo"))
            return readPersonName(r, v.ProfileInfo.emplace());
        if (isNamed(r, "ConfirmationNo"))
            return textInto(v.ConfirmationNo);
        if (isNamed(r, "ResortId"))
            return textInto(v.ResortId);
        return skip(r);
    });
}

} // namespace

TNamespaces::TNamespaces(const QString &host)
    : sgi(QStringLiteral("http://") + host + QStringLiteral("/PWS/2008B/SingleGuestItinerary"))
{
}

// The value is used as an index without a range check, so it must be one of the enumerators, 0 to
// 8.
QString toXml(ReservationStatusType v)
{
    return QLatin1String(kReservationStatus[static_cast<int>(v)]);
}

// The comparison is exact: CHECKED_IN is found at index 1 and cast back to that enumerator, while
// "checked_in" or a text with spaces gives nullopt.
std::optional<ReservationStatusType> reservationStatusFromXml(const QString &text)
{
    for (int i = 0; i < int(std::size(kReservationStatus)); ++i)
        if (text == QLatin1String(kReservationStatus[i]))
            return static_cast<ReservationStatusType>(i);
    return std::nullopt;
}

QString toXml(ResultStatusFlag v)
{
    return QLatin1String(kResultFlag[static_cast<int>(v)]);
}

// Matches exactly too, upper case and without trimming.
std::optional<ResultStatusFlag> resultStatusFlagFromXml(const QString &text)
{
    for (int i = 0; i < int(std::size(kResultFlag)); ++i)
        if (text == QLatin1String(kResultFlag[i]))
            return static_cast<ResultStatusFlag>(i);
    return std::nullopt;
}

// Rebuilds the time from hour, minute and second, so fractions are cut and not rounded:
// 14:05:09.730 UTC becomes 14:05:09Z.
QString xsdDateTime(const QDateTime &t)
{
    QDateTime whole = t;
    whole.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return whole.toString(Qt::ISODate);
}

// Without lookup data the request still goes out, as an empty element.
void write(QXmlStreamWriter &w, const TNamespaces &ns, const ReservationLookupRequest &v)
{
    w.writeStartElement(ns.reservation(), QStringLiteral("ReservationLookupRequest"));
    if (v.ReservationLookupData)
        writeReservationLookup(w, ns.reservation(), "ReservationLookupData", ns, *v.ReservationLookupData);
    w.writeEndElement();
}

void write(QXmlStreamWriter &w, const TNamespaces &ns, const ReservationLookupResponse &v)
{
    w.writeStartElement(ns.reservation(), QStringLiteral("ReservationLookupResponse"));
    if (v.Result)
        writeResultStatus(w, ns.reservation(), "Result", ns, *v.Result);
    if (v.ReservationLookups) {
        w.writeStartElement(QString(), QStringLiteral("ReservationLookups"));
        for (const ReservationLookup &l : *v.ReservationLookups)
            writeReservationLookup(w, QString(), "ReservationLookup", ns, l);
        w.writeEndElement();
    }
    w.writeEndElement();
}

void write(QXmlStreamWriter &w, const TNamespaces &ns, const pmtpostingupdate &v)
{
    const QString p = ns.posting();
    // The generic parameter keeps each member's own type, so the matching QString::number overload
    // is chosen: a quint32 of 3000000000 is written as such and does not turn negative. Digits
    // come without group separators.
    const auto num = [&w, &p](const char *name, auto value) {
        textElement(w, p, name, QString::number(value));
    };
    w.writeStartElement(p, QStringLiteral("pmtpostingupdate"));
    // Once Number is set, its type attribute is written even when empty, because type_ is not
    // optional.
    if (v.Number) {
        w.writeStartElement(p, QStringLiteral("Number"));
        w.writeAttribute(QStringLiteral("type"), v.Number->type_);
        w.writeCharacters(v.Number->Text);
        w.writeEndElement();
    }
    optText(w, p, "ClientId", v.ClientId);
    optText(w, p, "PostingGUID", v.PostingGUID);
    optText(w, p, "ZoomInKey", v.ZoomInKey);
    if (v.AccountDetail) {
        w.writeStartElement(p, QStringLiteral("AccountDetail"));
        optText(w, p, "Account", v.AccountDetail->Account);
        optText(w, p, "Unit", v.AccountDetail->Unit_);
        w.writeEndElement();
    }
    textElement(w, p, "VoidFlag", v.VoidFlag ? QStringLiteral("true") : QStringLiteral("false"));
    // These numbers are not optional, so a member the caller never filled goes out as 0.
    num("PostPropertyId", v.PostPropertyId);
    num("RegisterId", v.RegisterId);
    num("CashierEmpId", v.CashierEmpId);
    num("ServerEmpId", v.ServerEmpId);
    num("RevenueCenterId", v.RevenueCenterId);
    num("CheckNumber", v.CheckNumber);
    num("Covers", v.Covers);
    num("MealPeriod", v.MealPeriod);
    num("PaymentId", v.PaymentId);
    // The three amounts are written as the integers they are, with no scaling: 1250 becomes
    // "1250". The caller must supply them already in the unit the service expects.
    num("TipAmount", v.TipAmount);
    num("PaymentAmount", v.PaymentAmount);
    num("CheckAmount", v.CheckAmount);
    optText(w, p, "ResortId", v.ResortId);
    // The amount of an itemizer is the text of its element; class and id are attributes written
    // each time, the name only when set.
    if (v.Itemizers) {
        w.writeStartElement(p, QStringLiteral("Itemizers"));
        for (const ItemizerType &it : *v.Itemizers) {
            w.writeStartElement(p, QStringLiteral("Itemizer"));
            w.writeAttribute(QStringLiteral("class"), it.class_);
            w.writeAttribute(QStringLiteral("id"), QString::number(it.id));
            optAttr(w, "name", it.name_);
            w.writeCharacters(QString::number(it.Text));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
}

// Writes the same child names that the reader of pmtpostingresults recognises, so a name changed
// here has to change there too.
void write(QXmlStreamWriter &w, const TNamespaces &ns, const pmtpostingresults &v)
{
    const QString p = ns.posting();
    w.writeStartElement(p, QStringLiteral("pmtpostingresults"));
    if (v.Status)
        writeResultStatus(w, p, "Status", ns, *v.Status);
    optText(w, p, "PostingGUID", v.PostingGUID);
    textElement(w, p, "PaymentAmount", QString::number(v.PaymentAmount));
    optText(w, p, "Unit", v.Unit_);
    optText(w, p, "Account", v.Account);
    optText(w, p, "Occupant", v.Occupant);
    w.writeEndElement();
}

// The name of the message element itself is not checked; only its children are examined. The
// caller must have found the right element before.
bool read(QXmlStreamReader &r, ReservationLookupResponse &v)
{
    return forChildren(r, [&v](QXmlStreamReader &r) {
        if (isNamed(r, "Result"))
            return readResultStatus(r, v.Result.emplace());
        if (isNamed(r, "ReservationLookups")) {
            // Tells an answer with an empty list from one without the list.
            v.ReservationLookups.emplace();
            return forChildren(r, [&v](QXmlStreamReader &r) {
                if (!isNamed(r, "ReservationLookup"))
                    return skip(r);
                ReservationLookup l;
                if (!readReservationLookup(r, l))
                    return false;
                v.ReservationLookups->append(l);
                return true;
            });
        }
        return skip(r);
    });
}

// Fields are stored as they come, in whatever order. On false, those read before the failure keep
// their values.
bool read(QXmlStreamReader &r, pmtpostingresults &v)
{
    return forChildren(r, [&v](QXmlStreamReader &r) {
        QString text;
        auto textInto = [&r, &text](std::optional<QString> &member) {
            if (!readText(r, text))
                return false;
            member = text;
            return true;
        };
        if (isNamed(r, "Status"))
            return readResultStatus(r, v.Status.emplace());
        if (isNamed(r, "PostingGUID"))
            return textInto(v.PostingGUID);
        // The required number: unreadable text stops the whole read, while a missing element
        // leaves the value v came with, 0 by default.
        if (isNamed(r, "PaymentAmount"))
            return readInt32(r, v.PaymentAmount);
        if (isNamed(r, "Unit"))
            return textInto(v.Unit_);
        if (isNamed(r, "Account"))
            return textInto(v.Account);
        if (isNamed(r, "Occupant"))
            return textInto(v.Occupant);
        return skip(r);
    });
}

} // namespace Htng
