/*
 * Runs a small HTTP or HTTPS server on the loopback address that plays a hotel's SOAP service and
 * checks strictly what a client sends. A connection carries one request: onIncoming() ties a
 * Connection to the socket, onData() gathers bytes until the request is whole, and handle() checks
 * transport, bytes, envelope, security header and body in that order. The first failed check
 * throws Reject, which becomes a 400 answer and an entry in rejections. A request that passes is
 * noted in operations, booked in postings if it is a payment the reply kind lets through, and
 * answered as reply or postingReply asks. Those settings, config and rooms are read while a
 * request is handled, so they can be changed between requests; listen() has to come before port()
 * or url() is of use.
 */
#include "HotelSimulator.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

namespace
{

// The parsed tree is compared by these full names, so the prefixes a client picks matter only in
// the raw text checks of handle().
const QString kSoap = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
const QString kWsa = QStringLiteral("http://schemas.xmlsoap.org/ws/2004/08/addressing");
const QString kAnonymous = QStringLiteral("http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous");
const QString kSecext =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd");
const QString kUtility =
    QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd");
const QString kPasswordText = QStringLiteral(
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText");
// The client must send these two Ids letter for letter; a freshly made Id is refused.
const QString kTimestampId = QStringLiteral("Lzwicqlac-x78u55vq-3846-507h-ufv0-i1850mizk793");
const QString kTokenId = QStringLiteral("EcysuqqrUbczv-9n5f9c5l-wi23-3sk4-m068-o95387gb5t28");
// Braces and capital digits are required, so the lower-case text of QUuid::toString() matches only
// after toUpper().
const QRegularExpression
    kBracedGuid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));

// A request's XML as a small tree (requests are small; the depth is bounded).
struct Node {
    QString ns;
    QString name;
    QXmlStreamAttributes attrs;
    // Joins the character data directly inside the element, white space included and untrimmed, so
    // value checks see stray blanks; the text of children stays in the children.
    QString text;
    QList<Node> children;
    bool is(const QString &n, const QString &local) const { return ns == n && name == local; }
    // A missing attribute gives an empty string, so comparing with a non-empty value also refuses
    // its absence.
    QString attr(const QString &n, const QString &local) const { return attrs.value(n, local).toString(); }
};

// Expects the reader on the node's start tag and leaves it on the matching end tag. A child
// consumes its own end tag in the recursive call, so the next end tag seen in the loop belongs to
// this node. False means that the XML broke off or was nested too deeply.
bool readNode(QXmlStreamReader &r, Node &node, int depth)
{
    // The root has depth 0, so 21 levels pass and the next one stops the recursion; the raised
    // error puts the reason in errorString().
    if (depth > 20) {
        r.raiseError(QStringLiteral("nested too deeply"));
        return false;
    }
    node.ns = r.namespaceUri().toString();
    node.name = r.name().toString();
    node.attrs = r.attributes();
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            Node child;
            if (!readNode(r, child, depth + 1))
                return false;
            node.children << child;
        } else if (r.isCharacters()) {
            node.text += r.text();
        } else if (r.isEndElement()) {
            return true;
        }
    }
    // Reached when the input ends or fails before this node's end tag.
    return false;
}

// Raised by the checks: the reason of the 400 answer.
struct Reject {
    QString why;
};
// The message is an ordinary argument and is built even when the check passes, so whatever it
// indexes must already exist. That is why requireChildren() comes before the children are
// addressed by number.
void require(bool ok, const QString &why)
{
    if (!ok)
        throw Reject{why};
}
// The children must be exactly these elements, in this order.
void requireChildren(const Node &n, const QList<QPair<QString, QString>> &names)
{
    // Comparing whole lists catches missing, extra, repeated and swapped children alike, and after
    // it passes the children can be addressed by position.
    QStringList got, want;
    for (const Node &c : n.children)
        got << c.ns + QLatin1Char('|') + c.name;
    for (const auto &p : names)
        want << p.first + QLatin1Char('|') + p.second;
    require(got == want, QStringLiteral("%1 holds [%2] in place of [%3]")
                             .arg(n.name, got.join(QStringLiteral(", ")), want.join(QStringLiteral(", "))));
}
// Walks the whole tree and looks at the local name alone, so the attribute is refused under any
// prefix and with any value, even 0.
void noMustUnderstand(const Node &n)
{
    for (const QXmlStreamAttribute &a : n.attrs)
        require(a.name() != QLatin1String("mustUnderstand"), QStringLiteral("mustUnderstand on ") + n.name);
    for (const Node &c : n.children)
        noMustUnderstand(c);
}
// Takes whole numbers only: 1250 passes, while 12.50 or an empty element raises a Reject.
qint64 number(const Node &n)
{
    bool ok = false;
    const qint64 v = n.text.toLongLong(&ok);
    require(ok, n.name + QStringLiteral(" is not a number: ") + n.text);
    return v;
}
// The pattern shuts out fractions of a second and offsets such as +02:00 before parsing; the
// closing Z makes the result a UTC time.
QDateTime utcTime(const QString &text, const QString &what)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    require(form.match(text).hasMatch(), what + QStringLiteral(" is not a whole-second UTC time: ") + text);
    return QDateTime::fromString(text, Qt::ISODate);
}

struct Namespaces {
    QString sgi, common, reservation, posting;
    explicit Namespaces(const QString &host)
        : sgi(QStringLiteral("http://") + host + QStringLiteral("/PWS/2008B/SingleGuestItinerary")),
          common(sgi + QStringLiteral("/Common/Types")),
          reservation(sgi + QStringLiteral("/Reservation/Types")),
          posting(sgi + QStringLiteral("/PaymentPosting/Types"))
    {
    }
};

// Wraps what the callback writes in Envelope and Body. The callback must close each element it
// opens, or the two end calls after it would close its elements in place of Body and Envelope.
QByteArray envelope(const std::function<void(QXmlStreamWriter &)> &body)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // Written ahead of the start tag, the declaration lands on Envelope and holds for the whole
    // document; the fault answer relies on the prefix being soap.
    w.writeNamespace(kSoap, QStringLiteral("soap"));
    w.writeStartElement(kSoap, QStringLiteral("Envelope"));
    w.writeStartElement(kSoap, QStringLiteral("Body"));
    body(w);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Writes the outcome element, whose namespace differs between the two operations while the Text
// inside it is in the common one. On success the element stays empty and the texts are ignored.
void resultStatus(QXmlStreamWriter &w, const Namespaces &ns, const QString &elementNs, const QString &element,
                  bool success, const QStringList &texts)
{
    w.writeStartElement(elementNs, element);
    w.writeAttribute(QStringLiteral("resultStatusFlag"),
                     success ? QStringLiteral("SUCCESS") : QStringLiteral("FAIL"));
    if (!success) {
        w.writeStartElement(ns.common, QStringLiteral("Text"));
        for (const QString &t : texts)
            w.writeTextElement(ns.common, QStringLiteral("TextElement"), t);
        w.writeEndElement();
    }
    w.writeEndElement();
}

} // namespace

// The state of one client connection, freed when its socket is destroyed. Once handled is set,
// further bytes on the connection are ignored.
struct THotelSimulator::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buf;
    bool handled = false;
};

// Hands the raw descriptor of a new connection to a function, so that listen() can choose the
// socket class. The function must be set before the server listens, as calling an empty one
// throws.
class TSimServer : public QTcpServer
{
public:
    std::function<void(qintptr)> incoming;

protected:
    void incomingConnection(qintptr handle) override { incoming(handle); }
};

THotelSimulator::THotelSimulator(QObject *parent) : QObject(parent) {}

// The server and the sockets are children of this object and go with it; each socket's end then
// frees its Connection.
THotelSimulator::~THotelSimulator() = default;

// A null certificate selects plain HTTP, any other TLS. Port 0 lets the system choose a free port,
// which port() then tells. False means that the port could not be opened.
bool THotelSimulator::listen(quint16 port, const QSslCertificate &cert, const QSslKey &key)
{
    auto *server = new TSimServer;
    server->setParent(this);
    m_server = server;
    m_tls = !cert.isNull();
    // The certificate and key are captured by value because connections arrive long after this
    // call has returned.
    server->incoming = [this, cert, key](qintptr handle) {
        if (m_tls) {
            auto *s = new QSslSocket(this);
            // A descriptor that cannot be taken over costs only this one connection; the server
            // goes on listening.
            if (!s->setSocketDescriptor(handle)) {
                delete s;
                return;
            }
            s->setLocalCertificate(cert);
            s->setPrivateKey(key);
            s->setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
            // The signals are connected before the handshake starts, so none is missed; readyRead
            // then reports decrypted bytes.
            onIncoming(s);
            s->startServerEncryption();
        } else {
            auto *s = new QTcpSocket(this);
            if (!s->setSocketDescriptor(handle)) {
                delete s;
                return;
            }
            onIncoming(s);
        }
    };
    return server->listen(QHostAddress::LocalHost, port);
}

// Gives 0 until listen() has made a server.
quint16 THotelSimulator::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString THotelSimulator::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port())
        .arg(config.path);
}

// The message ids seen so far are kept on purpose of the duplicate check: an id used before the
// call is still refused after it. Guests, configuration and reply settings stay too.
void THotelSimulator::clearRecords()
{
    rejections.clear();
    postings.clear();
    operations.clear();
}

// Closing the connection schedules the socket for deletion, and the socket's destruction frees the
// Connection, so nothing may hold on to c for longer than the socket lives.
void THotelSimulator::onIncoming(QTcpSocket *socket)
{
    auto *c = new Connection;
    c->socket = socket;
    connect(socket, &QIODevice::readyRead, this, [this, c] { onData(c); });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // No context object is given: with this as context, the link would already be cut when the
    // simulator's own destruction deletes its sockets, and c would leak.
    connect(socket, &QObject::destroyed, [c] { delete c; });
}

// Runs once for each batch of bytes, however the network split the request, and returns without
// effect until the headers and the announced body are complete.
void THotelSimulator::onData(Connection *c)
{
    if (c->handled || !c->socket)
        return;
    c->buf += c->socket->readAll();
    const qsizetype end = c->buf.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // Splitting at LF leaves a CR at the end of each line, which trimmed() takes off.
    const QList<QByteArray> lines = c->buf.left(end).split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Names are stored in lower case, so look-ups do not depend on the client's spelling; a
        // repeated header replaces the earlier one. Lines without a name before the colon are
        // skipped.
        if (colon > 0)
            headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing or unreadable length counts as 0, which leaves the body empty and makes handle()
    // refuse it for want of a byte-order mark.
    const qint64 length = headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's CR LF CR LF: with end at 200 and a length of 50, the request is
    // whole at 254 bytes.
    if (c->buf.size() < end + 4 + length)
        return;
    c->handled = true;
    handle(c, request.value(0), request.value(1), headers, c->buf.mid(end + 4, length));
}

// Does nothing when the client has already gone, which the delayed answers rely on. A status other
// than 200 and 400, rawStatus included, gets the reason text of 500.
void THotelSimulator::answer(QTcpSocket *socket, int status, const QByteArray &contentType,
                             const QByteArray &body)
{
    if (!socket)
        return;
    const QByteArray reason = status == 200 ? "OK" : status == 400 ? "Bad Request" : "Internal Server Error";
    socket->write(
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + contentType +
        "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the written bytes have gone out, unlike abort().
    socket->disconnectFromHost();
}

// Lists all guests of the room with their own status, not just those checked in. An empty or
// unknown room still gives a success, but without the ReservationLookups element.
QByteArray THotelSimulator::lookupAnswer(const QString &room, bool success) const
{
    const Namespaces ns(config.namespaceHost);
    return envelope([&](QXmlStreamWriter &w) {
        w.writeNamespace(ns.reservation, QStringLiteral("r"));
        w.writeNamespace(ns.common, QStringLiteral("c"));
        w.writeStartElement(ns.reservation, QStringLiteral("ReservationLookupResponse"));
        resultStatus(w, ns, ns.reservation, QStringLiteral("Result"), success, failTexts);
        const QList<Guest> guests = rooms.value(room);
        if (success && !guests.isEmpty()) {
            // This element and the ReservationLookup entries are in no namespace, unlike
            // everything around them, so a client has to look for them without one.
            w.writeStartElement(QString(), QStringLiteral("ReservationLookups"));
            for (const Guest &g : guests) {
                w.writeStartElement(QString(), QStringLiteral("ReservationLookup"));
                w.writeAttribute(ns.common, QStringLiteral("reservationStatus"), g.status);
                w.writeTextElement(ns.reservation, QStringLiteral("ReservationID"), g.reservationId);
                w.writeTextElement(ns.reservation, QStringLiteral("RoomNumber"), room);
                w.writeStartElement(ns.reservation, QStringLiteral("ProfileInfo"));
                w.writeTextElement(ns.common, QStringLiteral("FirstName"), g.firstName);
                w.writeTextElement(ns.common, QStringLiteral("LastName"), g.lastName);
                w.writeEndElement();
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    });
}

// Whatever can refuse a request happens inside the try block. Answers that depend on the operation
// are sent from there; the remaining reply kinds fall through to the switch at the end.
void THotelSimulator::handle(Connection *c, const QByteArray &method, const QByteArray &path,
                             const QHash<QByteArray, QByteArray> &headers, const QByteArray &body)
{
    // Delayed answers capture this guarded pointer and not c, which is freed with the socket; it
    // turns null if the client hangs up first.
    QPointer<QTcpSocket> socket = c->socket;
    const Namespaces ns(config.namespaceHost);
    const QString vendor = QStringLiteral("http://") + config.vendorHost;
    QString operation;
    Reply kind = reply; // the reply to this request
    Node root;
    try {
        // The transport.
        require(method == "POST", QStringLiteral("method ") + QString::fromLatin1(method));
        require(QString::fromUtf8(path) == config.path, QStringLiteral("path ") + QString::fromUtf8(path));
        // The header must match as a whole, including order, case, single blanks and the quotes
        // around the action.
        static const QRegularExpression contentType(
            QStringLiteral("^application/soap\\+xml; charset=utf-8; action=\"([^\"]*)\"$"));
        const auto m = contentType.match(QString::fromLatin1(headers.value("content-type")));
        require(m.hasMatch(),
                QStringLiteral("content type ") + QString::fromLatin1(headers.value("content-type")));
        const QString action = m.captured(1);
        require(action == ns.sgi + QStringLiteral("#ReservationLookup") ||
                    action == ns.sgi + QStringLiteral("#PostPayment"),
                QStringLiteral("action ") + action);
        // The extra 1 skips the # sign, leaving ReservationLookup or PostPayment.
        operation = action.mid(ns.sgi.size() + 1);

        // The bytes.
        require(body.startsWith("\xEF\xBB\xBF"), QStringLiteral("no byte-order mark"));
        // Checked on the raw bytes because an XML parser turns CR LF into LF and would hide the
        // difference.
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (body[i] == '\n')
                require(i > 0 && body[i - 1] == '\r', QStringLiteral("a line ends without CR LF"));
            if (body[i] == '\r')
                require(i + 1 < body.size() && body[i + 1] == '\n', QStringLiteral("a CR without LF"));
        }
        const QString text = QString::fromUtf8(body.mid(3));
        // To a parser, prefixes and gaps between tags are interchangeable, so the exact written
        // form is checked on the text before parsing.
        static const QRegularExpression envelopeTag(
            QStringLiteral("<SOAP-ENV:Envelope\\b([^>]*)><SOAP-ENV:Header><wsa:Action>"));
        const auto tag = envelopeTag.match(text);
        require(tag.hasMatch(),
                QStringLiteral("the envelope's start tag is not followed by <SOAP-ENV:Header> and "
                               "the addressing block"));
        require(tag.captured(1).contains(QStringLiteral(" xmlns:wsa=\"") + kWsa + QLatin1Char('"')),
                QStringLiteral("xmlns:wsa is not declared on the envelope"));
        // No white space is allowed between the tags from Header up to the one that follows
        // wsa:To.
        static const QRegularExpression addressing(QStringLiteral(
            "<SOAP-ENV:Header><wsa:Action>[^<]*</wsa:Action><wsa:From><wsa:Address>[^<]*</wsa:Address></"
            "wsa:From>"
            "<wsa:MessageID>[^<]*</wsa:MessageID><wsa:ReplyTo><wsa:Address>[^<]*</wsa:Address></wsa:ReplyTo>"
            "<wsa:To>[^<]*</wsa:To><"));
        require(addressing.match(text).hasMatch(),
                QStringLiteral("the addressing block is not written as one run"));

        // The document.
        QXmlStreamReader r(body);
        while (!r.atEnd() && !r.isStartElement())
            r.readNext();
        require(!r.hasError() && r.isStartElement(), QStringLiteral("no XML"));
        require(readNode(r, root, 0), QStringLiteral("broken XML: ") + r.errorString());
        require(root.is(kSoap, QStringLiteral("Envelope")), QStringLiteral("not a SOAP 1.2 envelope"));
        requireChildren(root, {{kSoap, QStringLiteral("Header")}, {kSoap, QStringLiteral("Body")}});
        noMustUnderstand(root);
        const Node &header = root.children[0];
        requireChildren(header, {{kWsa, QStringLiteral("Action")},
                                 {kWsa, QStringLiteral("From")},
                                 {kWsa, QStringLiteral("MessageID")},
                                 {kWsa, QStringLiteral("ReplyTo")},
                                 {kWsa, QStringLiteral("To")},
                                 {kSecext, QStringLiteral("Security")}});
        // Both operations carry this same UpdateRoomStatus action here; which one is meant comes
        // from the content type alone.
        require(header.children[0].text ==
                    vendor + QStringLiteral("/htng/2008B/SingleGuestItinerary#UpdateRoomStatus"),
                QStringLiteral("wsa:Action ") + header.children[0].text);
        requireChildren(header.children[1], {{kWsa, QStringLiteral("Address")}});
        require(header.children[1].children[0].text == QStringLiteral("urn:") + config.fromName,
                QStringLiteral("wsa:From ") + header.children[1].children[0].text);
        const QString messageId = header.children[2].text;
        // The 9 is the length of urn:uuid:, after which the id must stand in braces.
        require(messageId.startsWith(QStringLiteral("urn:uuid:")) &&
                    kBracedGuid.match(messageId.mid(9)).hasMatch(),
                QStringLiteral("wsa:MessageID ") + messageId);
        require(!m_messageIds.contains(messageId), QStringLiteral("wsa:MessageID used before: ") + messageId);
        // The id counts as used from here on, even if a later check refuses the request, so a
        // second try needs a new one.
        m_messageIds.insert(messageId);
        requireChildren(header.children[3], {{kWsa, QStringLiteral("Address")}});
        require(header.children[3].children[0].text == kAnonymous, QStringLiteral("wsa:ReplyTo"));
        require(header.children[4].text == vendor + QStringLiteral("/HTNGActivity/"),
                QStringLiteral("wsa:To ") + header.children[4].text);

        // The security header.
        const Node &security = header.children[5];
        requireChildren(
            security, {{kUtility, QStringLiteral("Timestamp")}, {kSecext, QStringLiteral("UsernameToken")}});
        const Node &stamp = security.children[0];
        require(stamp.attr(kUtility, QStringLiteral("Id")) == kTimestampId, QStringLiteral("Timestamp Id"));
        requireChildren(stamp,
                        {{kUtility, QStringLiteral("Created")}, {kUtility, QStringLiteral("Expires")}});
        const QDateTime created = utcTime(stamp.children[0].text, QStringLiteral("Created"));
        const QDateTime expires = utcTime(stamp.children[1].text, QStringLiteral("Expires"));
        if (config.expectedCreated)
            require(created == *config.expectedCreated,
                    QStringLiteral("Created %1, expected %2")
                        .arg(stamp.children[0].text, config.expectedCreated->toString(Qt::ISODate)));
        else {
            // Without a fixed expectation, Created may lie up to an hour back, with five minutes
            // of slack at both ends: at 12:00:00 the range is 10:55:00 to 12:05:00.
            const QDateTime now = QDateTime::currentDateTimeUtc();
            require(
                created >= now.addSecs(-3600 - 300) && created <= now.addSecs(300),
                QStringLiteral("Created %1 is not within the hour before now").arg(stamp.children[0].text));
        }
        // Expiry is midnight UTC ten years after the day of Created: 2024-03-05T14:20:00Z asks for
        // 2034-03-05T00:00:00Z. From 29 February, addYears() falls back to the 28th if the target
        // year has no such day.
        require(expires == QDateTime(created.date().addYears(10), QTime(0, 0), Qt::UTC),
                QStringLiteral("Expires ") + stamp.children[1].text);
        const Node &token = security.children[1];
        require(token.attr(kUtility, QStringLiteral("Id")) == kTokenId, QStringLiteral("UsernameToken Id"));
        requireChildren(token, {{kSecext, QStringLiteral("Username")},
                                {kSecext, QStringLiteral("Password")},
                                {kSecext, QStringLiteral("Nonce")},
                                {kUtility, QStringLiteral("Created")}});
        require(token.children[0].text == config.user, QStringLiteral("user name ") + token.children[0].text);
        require(token.children[1].text == config.password, QStringLiteral("wrong password"));
        require(token.children[1].attrs.value(QString(), QStringLiteral("Type")) == kPasswordText,
                QStringLiteral("password type"));
        const QString nonce = token.children[2].text;
        // A GUID in braces has 38 characters, and Base64 turns 38 bytes into 13 groups of 4, hence
        // 52 with the padding. The length check matters because fromBase64() skips characters it
        // does not know.
        require(
            nonce.size() == 52 &&
                kBracedGuid.match(QString::fromLatin1(QByteArray::fromBase64(nonce.toLatin1()))).hasMatch(),
            QStringLiteral("Nonce ") + nonce);
        // Compared as text, so the two must be written identically.
        require(token.children[3].text == stamp.children[0].text,
                QStringLiteral("the two Created times differ"));

        // The body.
        const Node &bodyNode = root.children[1];
        require(bodyNode.children.size() == 1, QStringLiteral("the body holds not one element"));
        const Node &op = bodyNode.children[0];
        if (operation == QLatin1String("ReservationLookup")) {
            require(op.is(ns.reservation, QStringLiteral("ReservationLookupRequest")),
                    QStringLiteral("body ") + op.name);
            requireChildren(op, {{ns.reservation, QStringLiteral("ReservationLookupData")}});
            const Node &data = op.children[0];
            require(data.attrs.size() == 1 && data.attr(ns.common, QStringLiteral("reservationStatus")) ==
                                                  QLatin1String("CHECKED_IN"),
                    QStringLiteral("reservationStatus"));
            requireChildren(data, {{ns.reservation, QStringLiteral("RoomNumber")},
                                   {ns.reservation, QStringLiteral("DateRange")},
                                   {ns.reservation, QStringLiteral("ResortId")}});
            const Node &range = data.children[1];
            requireChildren(range,
                            {{ns.common, QStringLiteral("Start")}, {ns.common, QStringLiteral("End")}});
            const QDateTime start = QDateTime::fromString(range.children[0].text, Qt::ISODate);
            // Start and End must be the same text, with midnight at characters 10 to 18, as in
            // 2024-03-05T00:00:00; what follows the seconds is not compared with a fixed form.
            require(start.isValid() && range.children[0].text == range.children[1].text &&
                        range.children[0].text.mid(10, 9) == QLatin1String("T00:00:00"),
                    QStringLiteral("DateRange ") + range.children[0].text + QLatin1Char(' ') +
                        range.children[1].text);
            if (config.expectedToday)
                require(start.date() == *config.expectedToday,
                        QStringLiteral("DateRange day ") + range.children[0].text);
            require(data.children[2].text == config.resortId,
                    QStringLiteral("ResortId ") + data.children[2].text);
            // Noted once all checks have passed but before the reply kind is looked at, so a
            // lookup answered with a fault or a dropped connection is listed too.
            operations << operation + QLatin1Char(' ') + data.children[0].text;
            if (log)
                log(operations.last());
            switch (reply) {
            case Reply::Normal:
            case Reply::OtherGuid:
                return answer(socket, 200, "application/soap+xml; charset=utf-8",
                              lookupAnswer(data.children[0].text, true));
            case Reply::Fail:
                return answer(socket, 200, "application/soap+xml; charset=utf-8",
                              lookupAnswer(data.children[0].text, false));
            default:
                break; // the kinds that answer alike for both operations
            }
        } else {
            // postingReply, when set, applies to payments alone, so a test can let the lookup
            // succeed and have only the payment fail.
            kind = postingReply.value_or(reply);
            require(op.is(ns.posting, QStringLiteral("pmtpostingupdate")), QStringLiteral("body ") + op.name);
            // The indexes into ch below follow this order, from 0 for Number to 19 for Itemizers;
            // moving a name means changing them too. requireChildren() makes sure that all of them
            // are present.
            static const char *const order[] = {
                "Number",          "ClientId",       "PostingGUID", "ZoomInKey",    "AccountDetail",
                "VoidFlag",        "PostPropertyId", "RegisterId",  "CashierEmpId", "ServerEmpId",
                "RevenueCenterId", "CheckNumber",    "Covers",      "MealPeriod",   "PaymentId",
                "TipAmount",       "PaymentAmount",  "CheckAmount", "ResortId",     "Itemizers"};
            QList<QPair<QString, QString>> names;
            for (const char *n : order)
                names << qMakePair(ns.posting, QString::fromLatin1(n));
            requireChildren(op, names);
            const auto &ch = op.children;
            require(ch[0].attr(QString(), QStringLiteral("type")) == QLatin1String("resno"),
                    QStringLiteral("Number type"));
            require(kBracedGuid.match(ch[2].text).hasMatch(), QStringLiteral("PostingGUID ") + ch[2].text);
            requireChildren(ch[4],
                            {{ns.posting, QStringLiteral("Account")}, {ns.posting, QStringLiteral("Unit")}});
            require(ch[4].children[0].text == ch[0].text, QStringLiteral("Account differs from Number"));
            require(ch[5].text == QLatin1String("false"), QStringLiteral("VoidFlag ") + ch[5].text);
            // PostPropertyId, RegisterId, Covers, MealPeriod and PaymentId must be 1, and
            // TipAmount 0.
            require(number(ch[6]) == 1 && number(ch[7]) == 1 && number(ch[12]) == 1 && number(ch[13]) == 1 &&
                        number(ch[14]) == 1 && number(ch[15]) == 0,
                    QStringLiteral("a fixed member has another value"));
            require(number(ch[8]) == number(ch[9]), QStringLiteral("CashierEmpId differs from ServerEmpId"));
            require(ch[18].text == config.resortId, QStringLiteral("ResortId ") + ch[18].text);
            Posting p;
            p.reservationId = ch[0].text;
            p.clientId = ch[1].text;
            p.guid = ch[2].text;
            // The check's id travels in ZoomInKey and the room in the account's Unit; CheckNumber
            // is a separate value.
            p.checkId = ch[3].text;
            p.room = ch[4].children[1].text;
            p.employeeId = number(ch[8]);
            p.revenueCenterId = number(ch[10]);
            p.checkNumber = quint32(number(ch[11]));
            qint64 sum = 0;
            for (const Node &it : ch[19].children) {
                require(it.is(ns.posting, QStringLiteral("Itemizer")),
                        QStringLiteral("Itemizers holds ") + it.name);
                require(it.attr(QString(), QStringLiteral("class")) == QLatin1String("sales"),
                        QStringLiteral("Itemizer class"));
                bool ok = false;
                const quint32 id = it.attr(QString(), QStringLiteral("id")).toUInt(&ok);
                require(ok, QStringLiteral("Itemizer id"));
                p.items << Item{id, it.attr(QString(), QStringLiteral("name")), qint32(number(it))};
                sum += p.items.last().amount;
            }
            // Both totals must equal the sum of the items: 350 and 1200 ask for 1550 twice.
            // Without items both must be 0.
            require(number(ch[16]) == sum && number(ch[17]) == sum,
                    QStringLiteral("PaymentAmount %1 and CheckAmount %2 are not the sum %3")
                        .arg(ch[16].text, ch[17].text)
                        .arg(sum));
            p.amount = qint32(sum);
            operations << operation + QLatin1Char(' ') + p.guid;
            if (log)
                log(operations.last() + QStringLiteral(" room %1, %2 cents").arg(p.room).arg(sum));

            // The reservation must belong to a guest checked in to the very room named in the
            // posting; the right reservation with another room does not count.
            bool known = false;
            for (const Guest &g : rooms.value(p.room))
                known =
                    known || (g.reservationId == p.reservationId && g.status == QLatin1String("CHECKED_IN"));
            // Late, CloseAfterRequest and BrokenXml book the payment although the client gets no
            // usable answer in time, so its view and the hotel's differ. Fail, Fault, Http500 and
            // Raw book nothing.
            const bool books = kind == Reply::Normal || kind == Reply::OtherGuid || kind == Reply::Late ||
                               kind == Reply::CloseAfterRequest || kind == Reply::BrokenXml;
            if (books && known) {
                // A posting sent again with the same GUID is booked once, yet still answered as a
                // success; the copy that came first is kept.
                bool seen = false;
                for (const Posting &q : postings)
                    seen = seen || q.guid == p.guid;
                if (!seen)
                    postings << p;
            }
            // An unknown reservation is no 400: the request was well formed, so the answer is a
            // 200 whose status is FAIL.
            const bool success = known && kind != Reply::Fail;
            QByteArray result = envelope([&](QXmlStreamWriter &w) {
                w.writeNamespace(ns.posting, QStringLiteral("p"));
                w.writeNamespace(ns.common, QStringLiteral("c"));
                w.writeStartElement(ns.posting, QStringLiteral("pmtpostingresults"));
                resultStatus(w, ns, ns.posting, QStringLiteral("Status"), success,
                             known ? failTexts : QStringList{QStringLiteral("Reservation not in house")});
                // OtherGuid sends back a fresh GUID in the same written form, so the answer does
                // not match the posting it replies to.
                w.writeTextElement(ns.posting, QStringLiteral("PostingGUID"),
                                   kind == Reply::OtherGuid ? QUuid::createUuid().toString().toUpper()
                                                            : p.guid);
                w.writeTextElement(ns.posting, QStringLiteral("PaymentAmount"), QString::number(sum));
                w.writeTextElement(ns.posting, QStringLiteral("Unit"), p.room);
                w.writeTextElement(ns.posting, QStringLiteral("Account"), p.reservationId);
                w.writeEndElement();
            });
            if (kind == Reply::Normal || kind == Reply::OtherGuid || kind == Reply::Fail)
                return answer(socket, 200, "application/soap+xml; charset=utf-8", result);
            // Half of the document lacks its closing tags, so no parser can accept it as complete.
            if (kind == Reply::BrokenXml)
                return answer(socket, 200, "application/soap+xml; charset=utf-8",
                              result.left(result.size() / 2));
            if (kind == Reply::Late) {
                // Only the answer is delayed; the booking has been made by now. With this as
                // context, the timer is dropped if the simulator is destroyed first.
                QTimer::singleShot(lateMs, this, [this, socket, result] {
                    answer(socket, 200, "application/soap+xml; charset=utf-8", result);
                });
                return;
            }
        }
    } catch (const Reject &r) {
        // The client gets the same text that the test finds in rejections. Since operations and
        // postings are filled after the last check, a refused request leaves nothing in them.
        rejections << r.why;
        if (log)
            log(QStringLiteral("400 ") + r.why);
        return answer(socket, 400, "text/plain; charset=utf-8", r.why.toUtf8());
    }

    // Answers that do not depend on the operation.
    switch (kind) {
    case Reply::Fault:
        return answer(socket, 500, "application/soap+xml; charset=utf-8", envelope([](QXmlStreamWriter &w) {
                          w.writeStartElement(kSoap, QStringLiteral("Fault"));
                          w.writeStartElement(kSoap, QStringLiteral("Code"));
                          // The value is a qualified name inside plain text, so its prefix has to
                          // be the one envelope() declares.
                          w.writeTextElement(kSoap, QStringLiteral("Value"), QStringLiteral("soap:Receiver"));
                          w.writeEndElement();
                          w.writeStartElement(kSoap, QStringLiteral("Reason"));
                          w.writeTextElement(kSoap, QStringLiteral("Text"),
                                             QStringLiteral("Simulated fault"));
                          w.writeEndElement();
                          w.writeEndElement();
                      }));
    case Reply::Http500:
        return answer(socket, 500, "text/html", "<html><body>Internal Server Error</body></html>");
    // Only lookups get here, as payments with this kind were answered above.
    case Reply::BrokenXml: {
        const QByteArray whole = lookupAnswer(QString(), true);
        return answer(socket, 200, "application/soap+xml; charset=utf-8", whole.left(whole.size() / 2));
    }
    // The answer is built when the timer fires, from the configuration of that moment, and does
    // not carry the room that was asked for.
    case Reply::Late:
        QTimer::singleShot(lateMs, this, [this, socket] {
            answer(socket, 200, "application/soap+xml; charset=utf-8", lookupAnswer(QString(), true));
        });
        return;
    case Reply::CloseAfterRequest:
        // Drops the connection without sending a byte of an answer; a payment from a known guest
        // is already booked.
        if (socket)
            socket->abort();
        return;
    // The test supplies status and body, which are sent without any check; only the headers are
    // made here.
    case Reply::Raw:
        return answer(socket, rawStatus, "application/soap+xml; charset=utf-8", rawBody);
    // Normal, OtherGuid and Fail were answered inside the try block for both operations.
    default:
        return;
    }
}
