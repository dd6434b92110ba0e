/*
 * Sends one POST over plain TCP or TLS and waits in a local event loop until the exchange is
 * settled. Socket signals drive it: once the connection is ready the request is written, and
 * incoming bytes go to an incremental parser that tells whether the answer is complete. Complete
 * answer, closed connection, socket error and timeout all meet in one closure that records the
 * first outcome and stops the loop. A failure is reported differently depending on whether the
 * whole request had been written by then.
 */
#include "hotel/HotelHttp.h"

#include <QEventLoop>
#include <QLocale>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace
{

// Reads one HTTP/1.1 answer from the bytes received so far.
class TAnswerParser
{
public:
    enum State { NeedMore, Complete, Broken };

    QByteArray buf;
    int status = 0;
    QByteArray contentType;
    QByteArray body;

    // Called again after each append to buf; the fields remember how far the parsing got. Callers
    // only append to buf, as offsets into it are kept between calls.
    State feed()
    {
        for (;;) {
            if (!m_headersDone) {
                const qsizetype end = buf.indexOf("\r\n\r\n");
                // A head still unfinished after 65536 bytes is given up as broken.
                if (end < 0)
                    return buf.size() > 64 * 1024 ? Broken : NeedMore;
                if (!parseHead(buf.left(end)))
                    return Broken;
                // From here on buf starts with the body, and the length and chunk offsets count
                // from there.
                buf.remove(0, end + 4);
                if (status >= 100 && status < 200) { // an interim answer: the real one follows
                    reset();
                    continue;
                }
                m_headersDone = true;
            }
            if (m_chunked)
                return feedChunks();
            if (m_length >= 0) {
                // Bytes beyond the stated length are ignored; a length of 0 completes at once with
                // an empty body.
                if (buf.size() < m_length)
                    return NeedMore;
                body = buf.left(m_length);
                return Complete;
            }
            return NeedMore; // until the connection closes
        }
    }
    // The connection closed: an answer without a length ends here.
    bool completeOnClose()
    {
        // Parses once more, as the last bytes may have come with the closing. A body short of its
        // stated length or of its last chunk is not accepted.
        if (feed() == Complete)
            return true;
        if (m_headersDone && !m_chunked && m_length < 0) {
            body = buf;
            return true;
        }
        return false;
    }

private:
    // Forgets the interim head, so its fields do not leak into the real answer.
    void reset()
    {
        status = 0;
        contentType.clear();
        m_length = -1;
        m_chunked = false;
    }
    bool parseHead(const QByteArray &head)
    {
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1."))
            return false;
        bool ok = false;
        status = statusLine[1].toInt(&ok);
        if (!ok || status < 100 || status > 599)
            return false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon or without a name are passed over, not treated as errors.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                m_length = value.toLongLong(&ok);
                if (!ok || m_length < 0)
                    return false;
            } else if (name == "transfer-encoding") {
                m_chunked = value.toLower().contains("chunked");
            } else if (name == "content-type") {
                contentType = value;
            }
        }
        // Chunked coding overrides Content-Length, as HTTP/1.1 requires.
        if (m_chunked)
            m_length = -1;
        return true;
    }
    // m_chunkPos stands on the next unread size line and moves only when the whole chunk is there,
    // so a partial chunk is looked at again later. For "5\r\nhello\r\n0\r\n\r\n" the size line
    // ends at 1, the data starts at 3, and the next size line is at 10; its 0 moves the position
    // to 13, where the empty line completes the body.
    State feedChunks()
    {
        for (;;) {
            const qsizetype lineEnd = buf.indexOf("\r\n", m_chunkPos);
            if (lineEnd < 0)
                return NeedMore;
            // After the zero chunk, trailer lines are skipped until an empty one.
            if (m_inTrailer) {
                if (lineEnd == m_chunkPos)
                    return Complete;
                m_chunkPos = lineEnd + 2;
                continue;
            }
            // Sizes are hexadecimal and an extension after the semicolon is cut: "1a;x=1" means 26
            // bytes.
            QByteArray sizeText = buf.mid(m_chunkPos, lineEnd - m_chunkPos);
            if (const qsizetype semi = sizeText.indexOf(';'); semi >= 0)
                sizeText.truncate(semi);
            bool ok = false;
            const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || size > buf.size() + (1 << 30))
                return Broken;
            if (size == 0) {
                m_inTrailer = true;
                m_chunkPos = lineEnd + 2;
                continue;
            }
            // The last 2 is the line break that must follow the data.
            if (buf.size() < lineEnd + 2 + size + 2)
                return NeedMore;
            if (buf.mid(lineEnd + 2 + size, 2) != "\r\n")
                return Broken;
            body += buf.mid(lineEnd + 2, size);
            m_chunkPos = lineEnd + 2 + size + 2;
        }
    }

    bool m_headersDone = false;
    // -1 means no length was given.
    qint64 m_length = -1;
    bool m_chunked = false;
    bool m_inTrailer = false;
    qsizetype m_chunkPos = 0;
};

} // namespace

THttpResult HttpPost(const THttpRequest &rq)
{
    THttpResult res;
    const QString scheme = rq.url.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    if ((!tls && scheme != QLatin1String("http")) || rq.url.host().isEmpty()) {
        // User name and password are removed from the address before it gets into the message.
        res.error = QStringLiteral("The address \"%1\" is not an http or https address.")
                        .arg(rq.url.toString(QUrl::RemoveUserInfo));
        return res;
    }
    const QString host = rq.url.host();
    const int port = rq.url.port(tls ? 443 : 80);

    QByteArray path = rq.url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (rq.url.hasQuery())
        path += '?' + rq.url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray hostHeader = QUrl::toAce(host);
    // An IPv6 address needs brackets in the Host header: ::1 becomes [::1].
    if (host.contains(QLatin1Char(':')))
        hostHeader = '[' + host.toLatin1() + ']';
    if (rq.url.port() >= 0)
        hostHeader += ':' + QByteArray::number(port);
    // "Connection: close" asks the server to close after answering, which also marks the end of a
    // body sent without a length.
    const QByteArray out = "POST " + path + " HTTP/1.1\r\nHost: " + hostHeader +
                           "\r\nContent-Type: " + rq.contentType +
                           "\r\nContent-Length: " + QByteArray::number(rq.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + rq.body;

    std::unique_ptr<QTcpSocket> socket;
    QSslSocket *ssl = nullptr;
    if (tls) {
        ssl = new QSslSocket;
        socket.reset(ssl);
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // These certificates are added to the default ones and do not replace them.
        if (!rq.extraCa.isEmpty())
            conf.addCaCertificates(rq.extraCa);
        ssl->setSslConfiguration(conf);
    } else {
        socket = std::make_unique<QTcpSocket>();
    }

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool finished = false;
    qint64 written = 0;
    bool sent = false;
    QStringList tlsErrors;
    TAnswerParser parser;

    // Only the first outcome counts: an error is often followed by a disconnect, which must not
    // overwrite it.
    auto finish = [&](THttpResult::Kind kind, const QString &error) {
        if (finished)
            return;
        finished = true;
        res.kind = kind;
        res.error = error;
        loop.quit();
    };
    // Lost means the request was written completely, so the server may have acted on it; a caller
    // should not repeat it blindly.
    auto lostOrNotSent = [&] { return sent ? THttpResult::Lost : THttpResult::NotSent; };
    auto answered = [&] {
        res.status = parser.status;
        res.contentType = parser.contentType;
        res.body = parser.body;
        finish(THttpResult::Answered, QString());
    };
    auto takeInput = [&] {
        const QByteArray bytes = socket->readAll();
        // Raw bytes are kept block by block, so the last block may carry the copy past the limit.
        if (res.received.size() <= rq.maxAnswerBytes)
            res.received += bytes;
        parser.buf += bytes;
        if (parser.buf.size() > rq.maxAnswerBytes) {
            finish(lostOrNotSent(), QStringLiteral("Ответ больше %1 байт.")
                                        .arg(QLocale(QLocale::Russian).toString(rq.maxAnswerBytes)));
            return;
        }
        switch (parser.feed()) {
        case TAnswerParser::Complete:
            answered();
            break;
        case TAnswerParser::Broken:
            finish(lostOrNotSent(), QStringLiteral("Ответ не является ответом HTTP."));
            break;
        case TAnswerParser::NeedMore:
            break;
        }
    };
    // Reached from the disconnect and from the "remote host closed" error, whichever comes first.
    // Bytes still in the socket are taken before the answer is judged.
    auto closed = [&] {
        if (finished)
            return;
        const QByteArray bytes = socket->readAll();
        res.received += bytes;
        parser.buf += bytes;
        if (parser.completeOnClose())
            answered();
        else
            finish(lostOrNotSent(), QStringLiteral("Соединение закрыто прежде, чем пришел весь ответ."));
    };
    auto sendRequest = [&] { socket->write(out); };

    // The signal reports portions, so they are summed until the whole request is covered.
    QObject::connect(socket.get(), &QAbstractSocket::bytesWritten, [&](qint64 n) {
        written += n;
        if (written >= out.size())
            sent = true;
    });
    QObject::connect(socket.get(), &QIODevice::readyRead, takeInput);
    QObject::connect(socket.get(), &QAbstractSocket::disconnected, closed);
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            return closed();
        QString text = socket->errorString();
        if (!tlsErrors.isEmpty())
            text += QStringLiteral(" (") + tlsErrors.join(QStringLiteral("; ")) + QLatin1Char(')');
        finish(lostOrNotSent(), text);
    });
    // One timer covers connecting, handshake, sending and answer together; it is not restarted by
    // progress.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        finish(lostOrNotSent(), QStringLiteral("Нет ответа за %1 с.")
                                    .arg(QLocale(QLocale::Russian).toString(rq.timeoutMs / 1000.0)));
    });
    if (ssl) {
        // Only collects the texts for the later error message; the handshake still fails.
        QObject::connect(ssl, &QSslSocket::sslErrors, [&](const QList<QSslError> &errors) {
            for (const QSslError &e : errors)
                tlsErrors << e.errorString();
        });
        // Nothing is written before the handshake has succeeded.
        QObject::connect(ssl, &QSslSocket::encrypted, sendRequest);
        timer.start(rq.timeoutMs);
        ssl->connectToHostEncrypted(host, quint16(port));
    } else {
        QObject::connect(socket.get(), &QAbstractSocket::connected, sendRequest);
        timer.start(rq.timeoutMs);
        socket->connectToHost(host, quint16(port));
    }
    // A connection can fail at once, before the loop runs; quit() would then have had no effect
    // and exec() would wait in vain. User input is held back during the wait.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    // Cuts the signals first, because abort() can emit disconnected and run the closures again.
    socket->disconnect();
    socket->abort();
    return res;
}
