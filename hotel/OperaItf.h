#pragma once

#include "core/CheckSeams.h"
#include "hotel/ActivityService.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

// The hotel link: the guests checked in to a room, and a check's sales posted to a guest's folio, through the
// hotel's web service (SOAP 1.2 over http or https). Every request carries the security and addressing
// headers the service checks; each request and answer is dumped to rq_xml/ and rs_xml/ (the password
// masked), and the errors of calls made without a dialog go to the daily log in logs/.
//
// Settings, read afresh at every call:
// - "qz7.cfg" beside the program, the hotel program's settings table in the format of this program's
//   settings store, written by that program under its own key (kHotelSettingsKey) and read under it whoever
//   wrote it: "Communication" ServiceName (endpoint), SyncUserName, SyncPassword, SendFromName; "Defaults"
//   DefaultHotel. A missing key reads as empty; the file is never written.
// - config.ini [Hotel]: NamespaceHost (host of the service namespace, default "htng.org"), VendorHost (host
//   of the addressing Action and To URIs, default "localhost"), EndpointHost (host of the endpoint used
//   when ServiceName is empty, default "localhost").

// One sales group of a check: its id, name and sum in whole cents.
struct TSaleItem {
    qint32 itemId = 0;
    QString itemName;
    qint32 amount = 0;
};
using TSaleItems = QList<TSaleItem>;

// A guest checked in to the room: the reservation id and "first name" + " " + "last name", kept whole.
struct THotelGuestRecord {
    QString reservationId;
    QString name;
};

// What the link needs of its surroundings; tests shorten the time-out and fix the zone.
struct THotelOptions {
    QString folder;                      // where qz7.cfg, config.ini and the dumps are; empty: the program's
    int timeoutMs = 30000;               // for one call
    std::optional<QTimeZone> zone;       // the workstation's zone when unset
    QList<QSslCertificate> trustedExtra; // trusted besides the system's certificates
};
THotelOptions &HotelOptions();

struct THotelSettings {
    QString serviceName;
    QString userName;
    QString password;
    QString sendFromName;
    QString defaultHotel;
    QString namespaceHost;
    QString vendorHost;
    QString endpointHost;
};
// Reads the settings; false with the reason when qz7.cfg is missing or cannot be read.
bool ReadHotelSettings(THotelSettings &s, QString *error);
// The endpoint: ServiceName, or the default address (https, port 81) of EndpointHost.
QString HotelEndpoint(const THotelSettings &s);

// The guests of the room checked in today, in the order of the answer; nothing when the service did not
// answer with success (its error shown when interactive, logged otherwise).
std::optional<QList<THotelGuestRecord>> OperaLookupRoom(const QString &room, bool interactive);

// The posting of a check's sales groups under the posting id `guid` (braced). Accepted when the service
// answered SUCCESS; Refused when the request never left, the service refused it (SOAP fault, "FAIL", a
// request it rejected); Unknown when it was sent and no readable answer came back: the hotel may have booked
// it, and the same posting (same guid and items) may be sent again.
HotelPosting OperaPostCheckAs(const QUuid &guid, const QString &reservationId, const QString &checkId,
                              const QString &clientId, const QString &room, quint32 checkNumber,
                              qint32 walletId, qint32 employeeId, const TSaleItems &items, bool interactive);
// The same under a fresh posting id, which `postingId` receives when the service accepted the posting.
bool OperaPostCheck(const QString &reservationId, const QString &checkId, const QString &clientId,
                    const QString &room, QString &postingId, quint32 checkNumber, qint32 walletId,
                    qint32 employeeId, const TSaleItems &items, bool interactive);

// Appends text and CR LF to a file, creating it and its folder when missing; false when it cannot.
bool AppendLineToFile(const QString &fileName, const QString &text);
bool AppendLineToFile(const QString &fileName, const QByteArray &bytes);
// One line "<date> <time>: text" in today's error log.
void LogOperaError(const QString &text);

// The pieces of a request, for the tests: the envelope with the security header and the body (UTF-8, one
// line), the addressing block put in after the header's start tag, and the bytes sent (byte-order mark,
// CR LF line ends).
struct TAddressing {
    QString action;
    QString from;
    QUuid messageId;
    QString to;
};
inline constexpr char kAddressingNs[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
inline constexpr char kAnonymousRole[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
QByteArray InsertAddressing(const QByteArray &request, const TAddressing &a);
QByteArray WireForm(const QByteArray &request);
// Reads the operation's answer element from an answer body; false with the reason when the body is no
// SOAP envelope holding it (a SOAP fault included) or cannot be read. A document type declaration is refused.
bool ReadHotelAnswer(const QByteArray &body, Htng::ReservationLookupResponse &out, QString &why);
bool ReadHotelAnswer(const QByteArray &body, Htng::pmtpostingresults &out, QString &why);
// The dump file of a moment: "ddMMyy_hhmmss.txt" in the given folder.
QString DumpFileName(const QString &folder, const QDateTime &t);
