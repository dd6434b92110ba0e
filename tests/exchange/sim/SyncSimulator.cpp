/*
 * Runs a one-thread TCP server on the loopback address that plays the remote side of a framed
 * table-exchange protocol. start() launches run(), which accepts one connection at a time and
 * hands it to serve(). That collects a frame, has parseFrame() split it and answer() build the
 * reply, then sends the reply or spoils it as the chosen fault says. Fixtures can be changed and
 * results read from another thread while the server runs, because those methods and answer() hold
 * m_mutex around the shared maps, lists and counters; network waits happen outside that lock.
 */
#include "SyncSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace
{
// Where Qt has no windows-1251 converter, Latin-1 keeps one character per byte, so ASCII names
// still parse and only the Cyrillic values come out different.
QString fromAnsi(const QByteArray &b)
{
    QStringDecoder d("windows-1251");
    return d.isValid() ? d.decode(b) : QString::fromLatin1(b);
}

QString xmlEscape(const QString &s)
{
    // The apostrophe is replaced last: done first, the "&" of "&apos;" would itself be escaped.
    QString r = s.toHtmlEscaped(); // & < > "
    r.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return r;
}

void sendAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole process. send() may take only part of the data, hence the
        // loop.
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}
} // namespace

SyncSimulator::SyncSimulator() = default;

SyncSimulator::~SyncSimulator()
{
    stop();
}

quint16 SyncSimulator::start(quint16 port)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    // The server closes connections itself, so their TIME_WAIT state stays on this port;
    // SO_REUSEADDR lets a new run bind the same fixed port at once.
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 8) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return 0;
    }
    // With port 0 the system picks the port, so the real number has to be read back from the
    // socket.
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Set before the thread exists, since run() leaves its loop as soon as it sees false.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return m_port;
}

void SyncSimulator::stop()
{
    // The exchange lets one call through: a second stop(), or the destructor after a stop() or a
    // failed start(), returns here.
    if (!m_running.exchange(false))
        return;
    // Joined before the close, so that run() never polls a closed descriptor or one reused for
    // something else.
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen);
    m_listen = -1;
}

void SyncSimulator::run()
{
    while (m_running) {
        pollfd p{m_listen, POLLIN, 0};
        // The 50 ms limit is how soon an idle server notices that stop() cleared m_running.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

quint8 SyncSimulator::crc8(const QByteArray &bytes)
{
    // Bitwise CRC-8, lowest bit first, with the reflected polynomial 0x8C and a zero start. For
    // example, the single byte 0x01 gives 0x5E.
    quint8 crc = 0;
    for (char ch : bytes) {
        quint8 b = quint8(ch);
        for (int i = 0; i < 8; ++i) {
            const bool mix = (crc ^ b) & 1;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            b >>= 1;
        }
    }
    return crc;
}

SyncSimulator::Frame SyncSimulator::parseFrame(const QByteArray &frame)
{
    Frame f;
    // The shortest frame is 0x02, one byte of text, the checksum and 0x03. Anything else returns
    // an empty Frame with crcOk false, which answer() turns into "ERROR checksum".
    if (frame.size() < 4 || frame.front() != 0x02 || frame.back() != 0x03)
        return f;
    // Of a 10-byte frame, the text is bytes 1 to 7, the checksum byte 8 and the end mark byte 9.
    const QByteArray text = frame.mid(1, frame.size() - 3);
    quint8 crc = crc8(text);
    // A checksum of 3 would look like the end mark and stop the reading loop in serve() one byte
    // early, so 1 is sent in its place.
    if (crc == 3)
        crc = 1;
    f.crcOk = quint8(frame.at(frame.size() - 2)) == crc;
    f.text = fromAnsi(text);
    // Our own attribute scanner: values are not escaped, so a value runs to the next double quote.
    const QString &s = f.text;
    // Index 0 is the opening "<", so the command name starts at 1.
    int i = 1;
    while (i < s.size() && !s.at(i).isSpace() && s.at(i) != QLatin1Char('>'))
        ++i;
    f.command = s.mid(1, i - 1);
    while (i < s.size()) {
        while (i < s.size() && s.at(i).isSpace())
            ++i;
        if (i >= s.size() || s.at(i) == QLatin1Char('>'))
            break;
        const int eq = int(s.indexOf(QLatin1Char('='), i));
        if (eq < 0 || eq + 1 >= s.size() || s.at(eq + 1) != QLatin1Char('"'))
            break;
        // Only the quote ends a value, so a ">" inside it, as in a select with "id>5", does not
        // end the element.
        const int close = int(s.indexOf(QLatin1Char('"'), eq + 2));
        if (close < 0)
            break;
        f.attributes.append({s.mid(i, eq - i).trimmed(), s.mid(eq + 2, close - eq - 2)});
        i = close + 1;
    }
    for (const auto &a : std::as_const(f.attributes))
        if (a.first == QLatin1String("table_name"))
            f.table = a.second;
    return f;
}

void SyncSimulator::serve(int fd)
{
    QByteArray in;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buf[65536];
    // A frame counts as complete when the last byte received is 0x03. The deadline keeps a stalled
    // client from holding up the single thread for more than about five seconds.
    while (m_running && (in.isEmpty() || in.back() != 0x03) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        in.append(buf, n);
    }
    // An incomplete request is dropped before answer(), so it is neither counted nor recorded in
    // frames().
    if (in.isEmpty() || in.back() != 0x03)
        return;
    Fault fault = Fault::None;
    QByteArray raw;
    const Frame f = parseFrame(in);
    // A fault changes only what is sent: by now answer() has stored an uploaded row, so a client
    // that retries after a lost "OK" raises storeCount() again.
    const QByteArray reply = answer(f, fault, raw);
    switch (fault) {
    case Fault::None:
        sendAll(fd, reply);
        break;
    case Fault::CloseWithoutReply:
        break;
    case Fault::DropMidReply: {
        // A framed "OK" is 4 bytes, of which 2 go out. The minimum of 1 matters for a one-byte
        // reply, whose half rounds down to 0.
        sendAll(fd, reply.left(std::max<qsizetype>(1, reply.size() / 2)));
        linger l{1, 0}; // reset, as a dropped line would
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        break;
    }
    case Fault::Garbage: {
        QByteArray g(257, Qt::Uninitialized);
        for (char &c : g)
            c = char(QRandomGenerator::global()->bounded(256));
        sendAll(fd, g);
        break;
    }
    case Fault::Silence: {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(silenceMs);
        while (m_running && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            // A recv() of 0 means the client closed. Bytes it sends meanwhile are discarded and
            // the silence goes on.
            if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0)
                break; // the client gave up
        }
        break;
    }
    case Fault::Raw:
        sendAll(fd, raw);
        break;
    case Fault::Drip: {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(silenceMs);
        // With the defaults of 3000 and 100 ms, a quiet client gets about 30 bytes before the
        // connection closes; longer replies stay cut off.
        for (qsizetype i = 0; i < reply.size() && m_running && std::chrono::steady_clock::now() < until; ++i) {
            if (::send(fd, reply.constData() + i, 1, MSG_NOSIGNAL) != 1)
                break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, dripMs) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0)
                break; // the client gave up
        }
        break;
    }
    }
}

QByteArray SyncSimulator::document(const QString &element, const QList<Row> &rows)
{
    // Only attribute values are escaped, so element and attribute names must already be valid XML
    // names.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><") + element + QLatin1Char('>');
    for (const Row &r : rows) {
        xml += QStringLiteral("<row");
        for (const auto &a : r)
            xml +=
                QLatin1Char(' ') + a.first + QStringLiteral("=\"") + xmlEscape(a.second) + QLatin1Char('"');
        xml += QStringLiteral("/>");
    }
    xml += QStringLiteral("</") + element + QLatin1Char('>');
    return QByteArray("\xEF\xBB\xBF") + xml.toUtf8();
}

QByteArray SyncSimulator::answer(const Frame &f, Fault &fault, QByteArray &raw)
{
    std::lock_guard lock(m_mutex);
    // One counter serves all tables and also counts frames that failed to parse.
    const int index = m_requests++;
    m_frames.append(f);
    // There is no break, so the last matching rule wins, and a later rule with Fault::None
    // switches an earlier one off. From 2 with count 3 covers requests 2, 3 and 4.
    for (const FaultRule &r : std::as_const(m_faults))
        if ((r.table.isEmpty() || r.table == f.table) && index >= r.from &&
            (r.count < 0 || index < r.from + r.count)) {
            fault = r.fault;
            raw = r.raw;
        }
    auto framed = [](const QByteArray &body) { return QByteArray(1, 0x02) + body + QByteArray(1, 0x03); };
    // Handled ahead of the checksum test and sent without the 0x02 and 0x03 marks, as blob bytes
    // may hold either value.
    if (f.command == QLatin1String("get_row_data")) {
        QString id;
        for (const auto &a : f.attributes)
            if (a.first == f.table + QStringLiteral("_id"))
                id = a.second;
        // An unknown blob yields an empty array and 0, so the client receives four zero bytes.
        const auto blob = m_blobs.value(f.table + QLatin1Char('/') + id);
        QByteArray out(4, 0);
        qToBigEndian<qint32>(blob.second != -1 ? blob.second : qint32(blob.first.size()), out.data());
        return out + blob.first;
    }
    if (!f.crcOk)
        return framed("ERROR checksum");
    if (f.command == QLatin1String("get_table")) {
        // A body set for "qry_result" takes precedence over everything computed here.
        if (f.table == QLatin1String("qry_result") && !m_bodies.contains(f.table)) {
            QString value = QStringLiteral("null");
            QString sql;
            for (const auto &a : f.attributes)
                if (a.first == QLatin1String("sql"))
                    sql = a.second;
            static const QRegularExpression re(
                QStringLiteral("from\\s+(\\w+)\\s+where\\s*\\(id>(-?\\d+)\\)and\\(id<(-?\\d+)\\)"),
                QRegularExpression::CaseInsensitiveOption);
            const auto m = re.match(sql);
            const QString table = m.hasMatch() ? m.captured(1) : QString();
            // A value set for this table comes first, then the one set for any table, then the
            // search of the stored rows.
            if (m_queryResults.contains(table)) {
                value = m_queryResults.value(table);
            } else if (m_queryResults.contains(QString())) {
                value = m_queryResults.value(QString());
            } else if (m.hasMatch()) {
                const qint64 lo = m.captured(2).toLongLong(), hi = m.captured(3).toLongLong();
                // Both bounds are exclusive: for 100 and 200 with ids 100, 150 and 200 stored, the
                // result is 150. Starting at -1 means negative ids are never reported; with no hit
                // the value stays "null".
                qint64 best = -1;
                for (const QString &id : m_store.value(table).keys()) {
                    const qint64 v = id.toLongLong();
                    if (v > lo && v < hi && v > best)
                        best = v;
                }
                if (best >= 0)
                    value = QString::number(best);
            }
            return framed(QByteArray("\xEF\xBB\xBF<qry_result><row val=\"") + xmlEscape(value).toUtf8() +
                          "\"/></qry_result>");
        }
        if (m_bodies.contains(f.table))
            return framed(m_bodies.value(f.table));
        // An unknown table gives an empty reply, which the client sees as a close without an
        // answer.
        return m_tables.contains(f.table) ? framed(m_tables.value(f.table)) : QByteArray();
    }
    if (f.command == QLatin1String("update_record")) {
        Row row;
        QString id;
        for (const auto &a : f.attributes) {
            if (a.first == QLatin1String("sender") || a.first == QLatin1String("table_name"))
                continue;
            row.append(a);
            if (a.first == QLatin1String("id"))
                id = a.second;
        }
        const QString key = f.table + QLatin1Char('/') + id;
        // A refused row is neither stored nor counted in storeCount(); it shows only in frames().
        if (m_refused.contains(key))
            return framed(m_refused.value(key).toLocal8Bit());
        m_storeCount[f.table]++;
        // Tested before the insertion below, which would make the id look known and leave it out
        // of m_order. A row without an id is kept under the empty id.
        if (!m_store[f.table].contains(id))
            m_order[f.table].append(id);
        m_store[f.table][id] = row;
        return framed("OK");
    }
    return framed("ERROR unknown command");
}

void SyncSimulator::setTable(const QString &requestName, const QList<Row> &rows, const QString &element)
{
    // Built here, not when asked: a large table's answer then begins at once, as a server's would, instead
    // of after a silence that the client's read time-out may end on a busy machine.
    const QByteArray doc = document(element.isEmpty() ? requestName : element, rows);
    // Locked only after the document is built, so a large table does not hold up answer().
    std::lock_guard lock(m_mutex);
    m_tables[requestName] = doc;
}

bool SyncSimulator::hasTable(const QString &requestName) const
{
    std::lock_guard lock(m_mutex);
    return m_tables.contains(requestName) || m_bodies.contains(requestName);
}

void SyncSimulator::setBody(const QString &requestName, const QByteArray &body)
{
    std::lock_guard lock(m_mutex);
    m_bodies[requestName] = body;
}

// Rules add up until clearFaults(). To hit the next request, pass requestCount() as fromRequest,
// since numbering does not restart with a new rule.
void SyncSimulator::setFault(Fault fault, const QString &table, int fromRequest, int count,
                             const QByteArray &raw)
{
    std::lock_guard lock(m_mutex);
    m_faults.append({fault, table, fromRequest, count, raw});
}

void SyncSimulator::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

void SyncSimulator::refuseRow(const QString &table, const QString &id, const QString &reply)
{
    std::lock_guard lock(m_mutex);
    m_refused[table + QLatin1Char('/') + id] = reply;
}

void SyncSimulator::setQueryResult(const QString &value, const QString &table)
{
    std::lock_guard lock(m_mutex);
    m_queryResults[table] = value;
}

void SyncSimulator::clearRefusals()
{
    std::lock_guard lock(m_mutex);
    m_refused.clear();
}

// Unlike an upload, this ignores refusals and leaves storeCount() unchanged.
void SyncSimulator::store(const QString &table, const Row &row)
{
    std::lock_guard lock(m_mutex);
    QString id;
    for (const auto &a : row)
        if (a.first == QLatin1String("id"))
            id = a.second;
    if (!m_store[table].contains(id))
        m_order[table].append(id);
    m_store[table][id] = row;
}

void SyncSimulator::setBlob(const QString &table, const QString &id, const QByteArray &data, qint32 announced)
{
    std::lock_guard lock(m_mutex);
    m_blobs[table + QLatin1Char('/') + id] = {data, announced};
}

QList<SyncSimulator::Frame> SyncSimulator::frames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

QList<SyncSimulator::Row> SyncSimulator::stored(const QString &table) const
{
    std::lock_guard lock(m_mutex);
    QList<Row> rows;
    // m_store sorts ids as text, "10" before "9", so the order of arrival has to come from
    // m_order.
    for (const QString &id : m_order.value(table))
        rows << m_store.value(table).value(id);
    return rows;
}

int SyncSimulator::storeCount(const QString &table) const
{
    std::lock_guard lock(m_mutex);
    return m_storeCount.value(table);
}

int SyncSimulator::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Files are read once, so later edits on disk are not served; one that cannot be opened is
// skipped. Only the last suffix is cut: "a.b.xml" serves table "a.b".
void SyncSimulator::loadFolder(const QString &folder)
{
    const QDir dir(folder);
    for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
        QFile f(fi.filePath());
        if (f.open(QIODevice::ReadOnly))
            setBody(fi.completeBaseName(), f.readAll());
    }
}
