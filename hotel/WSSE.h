#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

class QTimeZone;
class QXmlStreamWriter;

// The WS-Security 1.0 header the hotel's service expects: a Timestamp and a UsernameToken with the password
// as plain text, a Nonce and the creation time. The service checks exactly this form, so the two Ids are the
// same in every request and no mustUnderstand attribute is set.
namespace Wsse
{

inline constexpr char kSecextNs[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr char kUtilityNs[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr char kPasswordTextType[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText";
inline constexpr char kTimestampId[] = "Lzwicqlac-x78u55vq-3846-507h-ufv0-i1850mizk793";
inline constexpr char kUsernameTokenId[] = "EcysuqqrUbczv-9n5f9c5l-wi23-3sk4-m068-o95387gb5t28";

// The time the header carries: the wall-clock time of `now` in `zone`, plus the zone's standard-time bias
// (so that local time and bias give UTC; daylight saving is not applied), minus one hour, as UTC.
QDateTime SecurityTime(const QDateTime &now, const QTimeZone &zone);
// Expiry: the calendar date of `created` ten years on (29 February gives 28 February) at 00:00:00 UTC.
QDateTime ExpiresOf(const QDateTime &created);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex digits.
QString BracedGuid(const QUuid &g);
// Base64 of the 38 characters of the braced GUID: 52 characters.
QString NonceOf(const QUuid &g);

struct TSecurityHeader {
    QDateTime created; // UTC
    QString username;
    QString password;
    QUuid nonceGuid;
};

// Writes the Security header element (its namespaces are declared by the envelope).
void write(QXmlStreamWriter &w, const TSecurityHeader &h);

// The request as a dump may show it: the text of the Password element replaced by asterisks.
QByteArray MaskPassword(const QByteArray &request);

} // namespace Wsse
