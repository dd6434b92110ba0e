#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class QXmlStreamReader;
class QXmlStreamWriter;

// The messages of the hotel's single guest itinerary service (SOAP 1.2, document/literal) that this program
// sends and reads: the reservation lookup and the payment posting. Only those types are built.
//
// Every optional member is a std::optional and is written only when set; required members are always
// written. Members named after reserved words carry a trailing underscore here and are written without it
// (End_ -> End, Unit_ -> Unit, type_ -> type, class_ -> class, name_ -> name). Arrays are written as a
// wrapper element named after the member holding one element per item under the item name of the type.
// Readers match elements and attributes by their local names, skip what they do not know and keep texts
// whole, whatever their length.
namespace Htng
{

inline constexpr char kSoapEnvNs[] = "http://www.w3.org/2003/05/soap-envelope";

// The service namespace and the five type namespaces below it. The host of the service namespace is a
// setting; the path is fixed.
struct TNamespaces {
    QString sgi;
    explicit TNamespaces(const QString &host = QStringLiteral("htng.org"));
    QString name() const { return sgi + QStringLiteral("/Name/Types"); }
    QString activity() const { return sgi + QStringLiteral("/Activity/Types"); }
    QString common() const { return sgi + QStringLiteral("/Common/Types"); }
    QString reservation() const { return sgi + QStringLiteral("/Reservation/Types"); }
    QString posting() const { return sgi + QStringLiteral("/PaymentPosting/Types"); }
    // The SOAP action of an operation.
    QString action(const QString &operation) const { return sgi + QLatin1Char('#') + operation; }
};

enum class ReservationStatusType {
    CANCELLED,
    CHECKED_IN,
    CHECKED_OUT,
    RESERVED,
    WAITLISTED,
    OTHER,
    REVERSE_CHECKED_IN,
    REVERSE_CHECKED_OUT,
    NO_SHOW
};
QString toXml(ReservationStatusType v);
std::optional<ReservationStatusType> reservationStatusFromXml(const QString &text);

enum class ResultStatusFlag { FAIL, SUCCESS };
QString toXml(ResultStatusFlag v);
std::optional<ResultStatusFlag> resultStatusFlagFromXml(const QString &text);

// Common types.
struct UniqueID {
    QString Text;
    std::optional<QString> source;
};
struct TimeSpan {
    QDateTime Start;
    std::optional<QDateTime> End_;
};
struct PersonName {
    std::optional<QString> nameOrdered;
    std::optional<QString> familiarName;
    std::optional<QString> FirstName;
    std::optional<QString> LastName;
};
struct Text {
    QString Text;
    std::optional<QString> language;
};
struct ResultStatus {
    std::optional<ResultStatusFlag> resultStatusFlag;
    std::optional<QString> code;
    std::optional<QList<Htng::Text>> Text; // items "TextElement"
    std::optional<QList<UniqueID>> IDs;    // items "UniqueID"
};

// Reservation types.
struct ReservationLookup {
    std::optional<ReservationStatusType> reservationStatus; // attribute qualified with the Common namespace
    std::optional<QString> otherReservationStatus;
    std::optional<UniqueID> ReservationID;
    std::optional<UniqueID> ProfileID;
    std::optional<QString> RoomNumber;
    std::optional<TimeSpan> DateRange;
    std::optional<PersonName> ProfileInfo;
    std::optional<QString> ConfirmationNo;
    std::optional<QString> ResortId;
};
struct ReservationLookupRequest {
    std::optional<ReservationLookup> ReservationLookupData;
};
struct ReservationLookupResponse {
    std::optional<ResultStatus> Result;
    std::optional<QList<ReservationLookup>> ReservationLookups; // unqualified, items "ReservationLookup"
};

// Payment posting types.
struct Number {
    QString Text;
    QString type_;
};
struct AccountDetailType {
    std::optional<QString> Account;
    std::optional<QString> Unit_;
};
struct ItemizerType {
    qint32 Text = 0;
    QString class_;
    quint32 id = 0;
    std::optional<QString> name_;
};
struct pmtpostingupdate {
    std::optional<Htng::Number> Number;
    std::optional<QString> ClientId;
    std::optional<QString> PostingGUID;
    std::optional<QString> ZoomInKey;
    std::optional<AccountDetailType> AccountDetail;
    bool VoidFlag = false;
    quint32 PostPropertyId = 0;
    quint32 RegisterId = 0;
    qint64 CashierEmpId = 0;
    qint64 ServerEmpId = 0;
    qint64 RevenueCenterId = 0;
    quint32 CheckNumber = 0;
    qint32 Covers = 0;
    quint32 MealPeriod = 0;
    qint64 PaymentId = 0;
    qint32 TipAmount = 0;
    qint32 PaymentAmount = 0;
    qint32 CheckAmount = 0;
    std::optional<QString> ResortId;
    std::optional<QList<ItemizerType>> Itemizers; // items "Itemizer"
};
struct pmtpostingresults {
    std::optional<ResultStatus> Status;
    std::optional<QString> PostingGUID;
    qint32 PaymentAmount = 0;
    std::optional<QString> Unit_;
    std::optional<QString> Account;
    std::optional<QString> Occupant;
};

// xsd:dateTime with whole seconds and the offset of the value ("Z" for UTC).
QString xsdDateTime(const QDateTime &t);

// Writers: the literal parameter element of the operation (or the response element) with its members.
// Namespace declarations are left to the writer's context (declare them on the envelope).
void write(QXmlStreamWriter &w, const TNamespaces &ns, const ReservationLookupRequest &v);
void write(QXmlStreamWriter &w, const TNamespaces &ns, const ReservationLookupResponse &v);
void write(QXmlStreamWriter &w, const TNamespaces &ns, const pmtpostingupdate &v);
void write(QXmlStreamWriter &w, const TNamespaces &ns, const pmtpostingresults &v);

// Readers: the reader stands on the start element of the message; on return it stands on its end element.
// False when the XML is broken or a required value does not convert (the reader's error tells which).
bool read(QXmlStreamReader &r, ReservationLookupResponse &v);
bool read(QXmlStreamReader &r, pmtpostingresults &v);

} // namespace Htng
