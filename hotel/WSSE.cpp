/*
 * Builds the WS-Security header of a request and hides the password when the request is dumped.
 * The header's creation time is meant to come from SecurityTime; write takes it with the
 * credentials and a GUID, derives the expiry and the nonce itself and streams the elements in a
 * fixed order. No state is kept between calls, so a fresh nonce depends on the caller supplying a
 * fresh GUID. MaskPassword works on the finished bytes and needs no header object.
 */
#include "hotel/WSSE.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamWriter>

namespace Wsse
{

namespace
{

QString utcText(const QDateTime &t)
{
    const QDateTime u = t.toUTC();
    return u.date().toString(Qt::ISODate) + QLatin1Char('T') + u.time().toString(QStringLiteral("HH:mm:ss")) +
           QLatin1Char('Z');
}

} // namespace

QDateTime SecurityTime(const QDateTime &now, const QTimeZone &zone)
{
    // A clock that gives local time gives the wall clock of the workstation; any other is converted.
    const QDateTime wall = now.timeSpec() == Qt::LocalTime ? now : now.toTimeZone(zone);
    const QDateTime inZone(wall.date(), wall.time(), zone);
    const int standardOffset = zone.standardTimeOffset(inZone);
    const QDateTime asUtc(wall.date(), wall.time(), Qt::UTC);
    // With a standard offset of +3 hours (10800 s) a wall clock of 14:30 gives 14:30 - 3 h - 1 h =
    // 10:30 UTC, in summer as in winter.
    const QDateTime t = asUtc.addSecs(-standardOffset - 3600);
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()), Qt::UTC);
}

QDateTime ExpiresOf(const QDateTime &created)
{
    return QDateTime(created.toUTC().date().addYears(10), QTime(0, 0), Qt::UTC);
}

QString BracedGuid(const QUuid &g)
{
    return g.toString(QUuid::WithBraces).toUpper();
}

QString NonceOf(const QUuid &g)
{
    // 38 bytes are twelve groups of three and two over, so the text ends in one "=".
    return QString::fromLatin1(BracedGuid(g).toLatin1().toBase64());
}

void write(QXmlStreamWriter &w, const TSecurityHeader &h)
{
    const QString se = QLatin1String(kSecextNs);
    const QString wu = QLatin1String(kUtilityNs);
    const QString created = utcText(h.created);
    w.writeStartElement(se, QStringLiteral("Security"));

    w.writeStartElement(wu, QStringLiteral("Timestamp"));
    w.writeAttribute(wu, QStringLiteral("Id"), QLatin1String(kTimestampId));
    w.writeTextElement(wu, QStringLiteral("Created"), created);
    w.writeTextElement(wu, QStringLiteral("Expires"), utcText(ExpiresOf(h.created)));
    w.writeEndElement();

    w.writeStartElement(se, QStringLiteral("UsernameToken"));
    w.writeAttribute(wu, QStringLiteral("Id"), QLatin1String(kUsernameTokenId));
    w.writeTextElement(se, QStringLiteral("Username"), h.username);
    w.writeStartElement(se, QStringLiteral("Password"));
    w.writeAttribute(QStringLiteral("Type"), QLatin1String(kPasswordTextType));
    w.writeCharacters(h.password);
    w.writeEndElement();
    w.writeTextElement(se, QStringLiteral("Nonce"), NonceOf(h.nonceGuid));
    w.writeTextElement(wu, QStringLiteral("Created"), created);
    w.writeEndElement();

    w.writeEndElement();
}

QByteArray MaskPassword(const QByteArray &request)
{
    // Any prefix, any attributes; the text ends at the first "<" (a password's "<" is written escaped).
    static const QRegularExpression password(
        QStringLiteral("(<([A-Za-z_][\\w.-]*:)?Password\\b[^>]*>)[^<]*"));
    static const QByteArray bom = "\xEF\xBB\xBF";
    const bool marked = request.startsWith(bom);
    QString text = QString::fromUtf8(marked ? request.mid(bom.size()) : request);
    // A closing tag does not match, since "/" follows its "<". Eight asterisks stand for a
    // password of any length, so the length does not show.
    text.replace(password, QStringLiteral("\\1********"));
    return marked ? bom + text.toUtf8() : text.toUtf8();
}

} // namespace Wsse
