#include "exchange/SockSync.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/Errors.h"
#include "core/ExitSignals.h"
#include "core/FibDatabase.h"
#include "core/LocaleText.h"
#include "core/ProgramFolder.h"
#include "core/ProgramLog.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTcpSocket>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
QString fromAnsi(const QByteArray &bytes)
{
    QStringDecoder d("windows-1251");
    return d.isValid() ? d.decode(bytes) : QString::fromLatin1(bytes);
}

QByteArray toAnsi(const QString &text)
{
    QStringEncoder e("windows-1251");
    return e.isValid() ? QByteArray(e.encode(text)) : text.toLatin1();
}

bool isIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
    return re.match(name).hasMatch();
}

// Leading and trailing blanks and control characters removed.
QString trimControls(const QString &s)
{
    int b = 0, e = int(s.size());
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// A reply document: the name of its document element and the attributes of each child element. A row
// element with more attributes than the table has columns (an unknown or repeated column) is kept without
// them, its refusal in `wide` by row number.
struct ReplyDocument {
    QString root;
    QList<TSyncAttributes> rows;
    QHash<int, QString>
        wide; // row index -> the first attribute that is no column of the table (may be empty)
};

// A start tag whose attributes past the first few are left out of the parse: the byte range left out, the row
// it is (its index among the document element's children, -1 for another element) and its first unknown name.
struct WideTag {
    qsizetype from = 0, to = 0;
    int row = -1;
    QString unknown;
};

// Finds, in one pass over the bytes, the start tags with more than maxAttributes attributes. The XML reader
// compares each attribute of an element with every earlier one, so an element of a hundred thousand
// attributes would hold it for minutes: such tags are cut before it reads them. False when the text is not
// even shaped as XML (the reader would refuse it as well).
bool findWideTags(const QByteArray &b, int maxAttributes, const QSet<QString> &known, QList<WideTag> &out)
{
    const qsizetype n = b.size();
    const char *data = b.constData();
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto at = [&](qsizetype p, const char *s) {
        const auto l = qsizetype(std::strlen(s));
        return p + l <= n && std::memcmp(data + p, s, size_t(l)) == 0;
    };
    auto skipTo = [&](qsizetype from, const char *end) -> qsizetype {
        const qsizetype k = b.indexOf(end, from);
        return k < 0 ? -1 : k + qsizetype(std::strlen(end));
    };
    // The attributes of a start tag from j: calls onName(from, to) for each name; the position of its ">" or
    // "/>", or -1 when the tag is not shaped as XML.
    auto attributes = [&](qsizetype j, const auto &onName) -> qsizetype {
        for (;;) {
            while (j < n && isSpace(data[j]))
                ++j;
            if (j >= n)
                return -1;
            if (data[j] == '>' || data[j] == '/')
                return j;
            const qsizetype name = j;
            while (j < n && !isSpace(data[j]) && data[j] != '=' && data[j] != '>' && data[j] != '/')
                ++j;
            if (!onName(name, j))
                return j;
            while (j < n && isSpace(data[j]))
                ++j;
            if (j >= n || data[j] != '=')
                return -1;
            ++j;
            while (j < n && isSpace(data[j]))
                ++j;
            if (j >= n || (data[j] != '"' && data[j] != '\''))
                return -1;
            const qsizetype close = b.indexOf(data[j], j + 1);
            if (close < 0)
                return -1;
            j = close + 1;
        }
    };
    int depth = 0, row = -1;
    qsizetype i = 0;
    while ((i = b.indexOf('<', i)) >= 0) {
        if (i + 1 >= n)
            return false;
        const char c = data[i + 1];
        if (at(i, "<!--")) {
            i = skipTo(i + 4, "-->");
        } else if (at(i, "<![CDATA[")) {
            i = skipTo(i + 9, "]]>");
        } else if (c == '?') {
            i = skipTo(i + 2, "?>");
        } else if (c == '!') {
            // A document type. One with an internal subset may declare entities, and the XML reader expands
            // an entity's elements into rows this scan does not see: its row numbers would then name
            // another row. A reply never needs one, so it is refused.
            qsizetype j = i + 2;
            while (j < n && data[j] != '>') {
                if (data[j] == '[')
                    return false;
                ++j;
            }
            i = j < n ? j + 1 : -1;
        } else if (c == '/') {
            --depth;
            i = skipTo(i + 2, ">");
        } else {
            const int tagDepth = ++depth;
            if (tagDepth == 2)
                ++row;
            qsizetype j = i + 1;
            while (j < n && !isSpace(data[j]) && data[j] != '>' && data[j] != '/')
                ++j;
            const qsizetype from = j;
            int count = 0;
            qsizetype cut = -1; // where the attributes past the first maxAttributes begin
            j = attributes(from, [&](qsizetype name, qsizetype) {
                if (++count == maxAttributes + 1)
                    cut = name;
                return true;
            });
            if (j < 0)
                return false;
            if (data[j] == '/')
                --depth;
            if (maxAttributes > 0 && count > maxAttributes) {
                // Only a tag that is cut has its names looked at: the first that is no column names the
                // refusal.
                QString unknown;
                attributes(from, [&](qsizetype name, qsizetype end) {
                    const QString attr = QString::fromUtf8(data + name, end - name);
                    if (!known.contains(attr.toUpper()))
                        unknown = attr;
                    return unknown.isEmpty();
                });
                // The first attributes stay (the row's key among them, to name it by); the rest is cut.
                out.append({cut, j, tagDepth == 2 ? row : -1, unknown});
            }
            i = j;
        }
        if (i < 0)
            return false;
    }
    return true;
}

// Reads a whole reply file; false with the parser's error text when it is malformed, or when it holds more
// rows or values than may be kept in memory (counted as they are read). A row element with more than
// maxAttributes attributes is read without them (see findWideTags); `known` are the table's columns.
bool readReplyDocument(const QString &path, ReplyDocument &doc, QString &error, qint64 maxRows = 0,
                       qint64 maxValues = 0, bool *tooLarge = nullptr, int maxAttributes = 64,
                       const QSet<QString> &known = {}, const std::function<bool()> &cancelled = {})
{
    qint64 values = 0;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    QList<WideTag> wide;
    if (!findWideTags(bytes, maxAttributes, known, wide)) {
        error = QStringLiteral("not a well-formed document");
        return false;
    }
    QByteArray text;
    if (!wide.isEmpty()) {
        qsizetype kept = 0;
        for (const WideTag &w : std::as_const(wide)) {
            text.append(bytes.constData() + kept, w.from - kept);
            kept = w.to;
            if (w.row >= 0)
                doc.wide.insert(w.row, w.unknown);
        }
        text.append(bytes.constData() + kept, bytes.size() - kept);
    }
    QXmlStreamReader xml(wide.isEmpty() ? bytes : text);
    int depth = 0;
    qint64 tokens = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (cancelled && ++tokens % 4096 == 0 && cancelled()) {
            error = SyncText(52, QStringLiteral("запрос прерван пользователем"));
            return false;
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                doc.root = xml.name().toString();
            } else if (depth == 2) {
                const auto attrs = xml.attributes();
                values += attrs.size();
                if ((maxRows > 0 && doc.rows.size() >= maxRows) || (maxValues > 0 && values > maxValues)) {
                    error = SyncText(64, QStringLiteral("в ответе сервера больше %1 строк или %2 значений"))
                                .arg(ByteCountText(maxRows), ByteCountText(maxValues));
                    if (tooLarge)
                        *tooLarge = true;
                    doc.rows.clear();
                    return false;
                }
                TSyncAttributes row;
                row.reserve(attrs.size());
                for (const auto &a : attrs)
                    row.append({a.qualifiedName().toString(), a.value().toString()});
                doc.rows.append(std::move(row));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (xml.hasError()) {
        error = QStringLiteral("%1 (line %2, column %3)")
                    .arg(xml.errorString())
                    .arg(xml.lineNumber())
                    .arg(xml.columnNumber());
        return false;
    }
    return true;
}
} // namespace

QString ByteCountText(qint64 n)
{
    // Grouped by thousands: a count is read at a glance and is never taken for a card number in a log.
    return QLocale(QLocale::Russian).toString(n);
}

QString SyncText(int id, const QString &defaultText)
{
    return GetLocaleText(QStringLiteral("DirectSync"), id, defaultText);
}

TSockSync::TSockSync(QObject *owner)
    : FDB(std::make_unique<TFibDatabase>()), FTr(std::make_unique<TFibTransaction>()), FOwner(owner)
{
}

TSockSync::~TSockSync()
{
    if (m_logLeftOut > 0)
        appendLog(QStringLiteral(": %1 more lines of this run were left out of the log").arg(m_logLeftOut));
    m_statements.clear();
    try {
        if (FTr->Active()) {
            try {
                FTr->Commit();
            } catch (const EAppError &) {
                FTr->Rollback();
            }
        }
    } catch (const EAppError &) {
    }
    try {
        if (FDB->Connected())
            FDB->Close();
    } catch (const EAppError &) {
    }
    FTr.reset();
    FDB.reset();
}

void TSockSync::Init()
{
    try {
        FDB->DataBaseName = DbName;
        FDB->UserName = QStringLiteral("sysdba");
        FDB->Password = DbPassword;
        FDB->CharSet = QStringLiteral("WIN1251");
        FDB->Open();
        FTr->isolation = TFibTransaction::ReadCommitted;
        FTr->recordVersion = true;
        FTr->wait = false;
        FTr->setDefaultDatabase(FDB.get());
        FTr->StartTransaction();
    } catch (const EAppError &e) {
        WriteLog(QStringLiteral(": ") + e.message());
        ShowError(SyncText(25, QStringLiteral("Ошибка подключения к базе : ")) + e.message());
    }
}

void TSockSync::WriteLog(const QString &line)
{
    if (m_logLines >= MaxLogLinesPerRun) {
        ++m_logLeftOut;
        return;
    }
    ++m_logLines;
    if (MaxLogEntryChars > 0 && line.size() > MaxLogEntryChars)
        appendLog(line.left(MaxLogEntryChars) +
                  QStringLiteral(" ... (%1 characters in all)").arg(line.size()));
    else
        appendLog(line);
}

void TSockSync::appendLog(const QString &line)
{
    const QString name = LogFileName.isEmpty() ? ProgramFile(QStringLiteral("sync_log.txt")) : LogFileName;
    RotateLogAtLimit(name, MaxLogBytes);
    QFile f(name);
    if (!OpenPrivateLog(f, QIODevice::Append))
        return;
    const QDateTime now = Clock().now();
    const QLocale loc;
    const QString stamp = loc.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                          loc.toString(now.time(), QStringLiteral("HH:mm:ss"));
    f.write(toAnsi(stamp + line + QStringLiteral("\r\n")));
}

quint8 TSockSync::Crc8Maxim(const char *data, int len)
{
    quint8 crc = 0;
    for (int i = 0; i < len; ++i) {
        quint8 b = quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = (crc ^ b) & 1;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            b >>= 1;
        }
    }
    return crc;
}

quint8 TSockSync::CalcCRC(const QByteArray &s, int ln)
{
    // Covers every byte but STX, the checksum position and ETX.
    const int len = ln - 2;
    const quint8 crc = len > 0 ? Crc8Maxim(s.constData() + 1, len) : 0;
    return crc == quint8(ETX) ? 1 : crc;
}

QByteArray TSockSync::BuildFrame(const QString &cmd, const QString &tableName,
                                 const QString &parameters) const
{
    const QString text = QLatin1Char('<') + cmd + QStringLiteral(" sender=\"") + EmployeeID +
                         QStringLiteral("\" table_name=\"") + tableName + QStringLiteral("\" ") + parameters +
                         QStringLiteral("></") + cmd + QLatin1Char('>');
    QByteArray frame;
    frame.append(STX);
    frame.append(toAnsi(text));
    frame.append(' ');
    frame.append(ETX);
    frame[frame.size() - 2] = char(CalcCRC(frame, int(frame.size()) - 1));
    return frame;
}

QString TSockSync::ReplyFileName(const QString &tableName)
{
    return QDir(ProgramFile(QStringLiteral("data"))).filePath(tableName + QStringLiteral(".txt"));
}

void TSockSync::RemoveReplyFiles(const QStringList &names)
{
    for (const QString &name : names)
        QFile::remove(ReplyFileName(name));
}

void TSockSync::reportSendError(const QString &error, bool blob)
{
    WriteLog(QStringLiteral(": Sending error - ") + error);
    if (ExitRequested()) // the program is ending on a signal: nobody would answer the message
        return;
    if (blob)
        ShowError(SyncText(22, QStringLiteral("Ошибка получения фото: ")) + error);
    else
        ShowError(SyncText(20, QStringLiteral("Ошибка отправки запроса: ")) + error);
}

TSockSync::Receive TSockSync::exchange(const QByteArray &frame, QByteArray &reply, bool blob)
{
    reply.clear();
    QTcpSocket sock;
    sock.connectToHost(RemoteIP, quint16(Port));
    if (!sock.waitForConnected(ConnectTimeoutMs)) {
        const QString error = sock.errorString();
        sock.abort();
        WriteLog(QStringLiteral(": Connection error - ") + error);
        ShowError(SyncText(21, QStringLiteral("Ошибка соединения с сервером: ")) + error);
        return Receive::ConnectFailed;
    }
    QString error;
    const QDeadlineTimer deadline(RequestDeadlineMs);
    QDeadlineTimer silence(ReadTimeoutMs);
    // Waits in short slices, so that the whole request keeps its deadline and Cancel is heard. Asking for
    // Cancel lets the progress window run the event loop, which serves this socket as well: it may write the
    // rest of the frame, take in reply bytes or see the close meanwhile. What it did counts as the wait's
    // outcome; waiting on after it would find nothing left to write and fail without an error.
    auto wait = [&](bool forWrite) {
        for (;;) {
            if (Cancelled && Cancelled()) {
                error = SyncText(52, QStringLiteral("запрос прерван пользователем"));
                return false;
            }
            if (forWrite ? sock.bytesToWrite() == 0 : sock.bytesAvailable() > 0) {
                silence.setRemainingTime(ReadTimeoutMs);
                return true;
            }
            if (sock.state() != QAbstractSocket::ConnectedState)
                return false;
            if (deadline.hasExpired()) {
                error = SyncText(48, QStringLiteral("сервер не передал ответ за %1 с"))
                            .arg(RequestDeadlineMs / 1000);
                return false;
            }
            if (silence.hasExpired()) {
                error = SyncText(49, QStringLiteral("сервер молчит дольше %1 с")).arg(ReadTimeoutMs / 1000.0);
                return false;
            }
            const int slice = int(std::min<qint64>({qint64(100), deadline.remainingTime(), silence.remainingTime()}));
            const bool ready = forWrite ? sock.waitForBytesWritten(std::max(slice, 1))
                                        : sock.waitForReadyRead(std::max(slice, 1));
            if (ready) {
                silence.setRemainingTime(ReadTimeoutMs);
                return true;
            }
            if (sock.error() != QAbstractSocket::SocketTimeoutError)
                return false;
        }
    };
    sock.write(frame);
    while (error.isEmpty() && sock.bytesToWrite() > 0)
        if (!wait(true) && error.isEmpty())
            error = sock.errorString();
    // The reply ends when the server closes the connection.
    while (error.isEmpty()) {
        reply += sock.readAll();
        if (reply.size() > MaxReplyBytes) {
            error = SyncText(50, QStringLiteral("ответ сервера больше %1 байт"))
                        .arg(ByteCountText(MaxReplyBytes));
            break;
        }
        if (sock.state() != QAbstractSocket::ConnectedState)
            break;
        if (!wait(false) && error.isEmpty()) {
            if (sock.error() != QAbstractSocket::RemoteHostClosedError &&
                sock.state() == QAbstractSocket::ConnectedState) {
                error = sock.errorString();
            } else {
                reply += sock.readAll();
                break;
            }
        }
    }
    sock.abort();
    if (!error.isEmpty()) {
        reportSendError(error, blob);
        return Receive::Failed;
    }
    return Receive::Ok;
}

bool TSockSync::SendRequest(const QString &cmd, const QString &tableName, const QString &parameters)
{
    LastError.clear();
    if (RemoteIP.isEmpty())
        return false;
    const bool isGet = cmd.left(3) == QLatin1String("get");
    QByteArray reply;
    if (exchange(BuildFrame(cmd, tableName, parameters), reply, false) != Receive::Ok)
        return false;
    if (reply.isEmpty()) {
        if (isGet)
            return true;
        WriteLog(QStringLiteral(": Empty answer."));
        ShowError(SyncText(32, QStringLiteral("Нет ответа от сервера.")));
        return false;
    }
    if (reply.front() != STX || reply.back() != ETX || reply.size() < 2) {
        WriteLog(QStringLiteral(": Pack integrity error."));
        ShowError(SyncText(19, QStringLiteral("Ошибка целостности пакета.")));
        return false;
    }
    if (isGet) {
        const QByteArray body = reply.mid(1, reply.size() - 2);
        QString text;
        QByteArray bytes;
        if (body.startsWith("\xEF\xBB\xBF")) {
            bytes = body; // already what the file holds (the document reader checks the encoding)
        } else if (body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF")) {
            QStringDecoder d(body.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                         : QStringConverter::Utf16BE);
            text = d.decode(body.mid(2));
        } else {
            text = fromAnsi(body);
        }
        if (bytes.isEmpty())
            bytes = QByteArray("\xEF\xBB\xBF", 3) + text.toUtf8();
        text.clear();
        const QString path = ReplyFileName(tableName);
        // The reply files together stay within their limit (a peer must not fill the disk).
        qint64 kept = 0;
        for (const QFileInfo &fi : QDir(QFileInfo(path).absolutePath())
                                       .entryInfoList({QStringLiteral("*.txt")}, QDir::Files))
            if (fi.absoluteFilePath() != QFileInfo(path).absoluteFilePath())
                kept += fi.size();
        if (kept + bytes.size() > MaxReplyFilesBytes) {
            reportSendError(SyncText(51, QStringLiteral("ответы сервера заняли бы на диске больше %1 байт"))
                                .arg(ByteCountText(MaxReplyFilesBytes)),
                            false);
            return false;
        }
        // Written, readable by the owner only (it may hold employees' codes), to a new file that replaces the
        // old one only when complete.
        const QString part = path + QStringLiteral(".part");
        QFile::remove(part);
        QFile f(part);
        const bool written = f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                             f.write(bytes) == bytes.size() && f.flush();
        const QString why = f.errorString();
        f.close();
        if (!written || ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
            QFile::remove(part);
            reportSendError(written ? QString::fromLocal8Bit(std::strerror(errno)) : why, false);
            return false;
        }
        return true;
    }
    const QString text = fromAnsi(reply);
    if (trimControls(text) == QLatin1String("OK"))
        return true;
    LastError = text;
    return false;
}

bool TSockSync::GetQueryResult(const QString &query)
{
    QryResult = 0;
    if (!SendRequest(QStringLiteral("get_table"), QStringLiteral("qry_result"), query))
        return false;
    const QString path = ReplyFileName(QStringLiteral("qry_result"));
    if (!QFile::exists(path))
        return false;
    ReplyDocument doc;
    QString error;
    const bool read = readReplyDocument(path, doc, error);
    QFile::remove(path);
    if (!read || doc.root != QLatin1String("qry_result") || doc.rows.isEmpty() || doc.wide.contains(0))
        return false;
    const TSyncAttributes &row = doc.rows.front();
    const QString value = row.isEmpty() ? QString() : row.front().second;
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (ok) {
        QryResult = n;
        return true;
    }
    if (row.isEmpty() || value.isEmpty() || value == QLatin1String("null")) {
        // No maximum on the server: 0.
        WriteLog(QStringLiteral(": '%1' is not a valid integer value").arg(value));
        return true;
    }
    // A maximum that is there but unreadable must not count as 0: a generator restarted below the ids the
    // server holds would make uploads overwrite other checks.
    WriteLog(QStringLiteral(": '%1' is not a valid integer value").arg(value));
    return false;
}

bool TSockSync::GetRowData(const QString &tableName, const QString &keyField, const QString &blobField,
                           const QString &photoId)
{
    LastError.clear();
    if (RemoteIP.isEmpty())
        return false;
    if (!isIdentifier(tableName) || !isIdentifier(keyField) || !isIdentifier(blobField)) {
        reportSendError(SyncText(55, QStringLiteral("недопустимое имя таблицы или ключа")), true);
        return false;
    }
    QByteArray frame;
    frame.append(STX);
    frame.append(
        toAnsi(QStringLiteral("<get_row_data sender=\"%1\" table_name=\"%2\" %2_id=\"%3\"></get_row_data>")
                   .arg(EmployeeID, tableName, photoId)));
    frame.append(' ');
    frame.append(ETX);
    QByteArray reply;
    if (exchange(frame, reply, true) != Receive::Ok)
        return false;
    const qint32 length = reply.size() >= 4 ? qFromBigEndian<qint32>(reply.constData()) : 0;
    if (length <= 0 || reply.size() - 4 < length) {
        WriteLog(QStringLiteral(": Pack integrity error."));
        ShowError(SyncText(19, QStringLiteral("Ошибка целостности пакета.")));
        return false;
    }
    try {
        TUnitOfWork uow(FDB.get(), false);
        const DbParams key{{QStringLiteral("id"), photoId}};
        if (!uow.SelectOne(QStringLiteral("select %1 from %2 where %1 = :id").arg(keyField, tableName),
                           key)) {
            WriteLog(QStringLiteral(": record not found"));
            ShowError(SyncText(22, QStringLiteral("Ошибка получения фото")));
            return false;
        }
        uow.Exec(
            QStringLiteral("update %1 set %2 = :data where %3 = :id").arg(tableName, blobField, keyField),
            {{QStringLiteral("data"), reply.mid(4)}, {QStringLiteral("id"), photoId}});
        uow.Commit();
    } catch (const EAppError &e) {
        reportSendError(e.message(), true);
        return false;
    }
    return true;
}

const TSockSync::TColumns &TSockSync::tableColumns(const QString &table)
{
    const QString upper = table.toUpper();
    auto it = m_columns.find(upper);
    if (it != m_columns.end())
        return *it;
    TColumns cols;
    TeFIBQuery q;
    q.setDatabase(FDB.get());
    q.setSQL(QStringLiteral("select rf.rdb$field_name, f.rdb$field_type, f.rdb$character_length "
                            "from rdb$relation_fields rf "
                            "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                            "where rf.rdb$relation_name = :t"));
    q.ParamByName(QStringLiteral("t"))->setValue(upper);
    q.ExecQuery();
    // smallint, integer, float, bigint and fixed-point, double; char and varchar
    static const QSet<int> numeric{7, 8, 10, 16, 27};
    static const QSet<int> text{14, 37};
    while (!q.Eof()) {
        const int type = q.Fields(1)->asInteger();
        TColumn c;
        c.numeric = numeric.contains(type);
        c.length = text.contains(type) ? q.Fields(2)->asInteger() : 0;
        cols.insert(q.Fields(0)->asString().trimmed().toUpper(), c);
        q.Next();
    }
    q.Close();
    return *m_columns.insert(upper, cols);
}

TeFIBQuery *TSockSync::statement(const QString &sql)
{
    auto &slot = m_statements[sql];
    if (!slot) {
        slot = std::make_shared<TeFIBQuery>();
        slot->setDatabase(FDB.get());
        slot->setSQL(sql);
    }
    return slot.get();
}

bool TSockSync::UpdateTable(const QString &tableName, const QString &keyField, bool rewrite,
                            const QStringList &elementNames, const QString &fileName)
{
    FTableName = tableName;
    const int semi = int(keyField.indexOf(QLatin1Char(';')));
    FKeyField = semi >= 0 ? keyField.left(semi) : keyField;
    FSecondaryKey = semi >= 0 ? keyField.mid(semi + 1) : QString();
    FUpdOper = !rewrite;
    LastOutcome = {};
    auto fail = [this](const QString &why) {
        LastOutcome.failed = true;
        LastOutcome.why = why;
        return false;
    };
    const QString path = ReplyFileName(fileName.isEmpty() ? tableName : fileName);
    if (!QFile::exists(path))
        return true;

    // Cancel is asked at least every CancelCheckMs, however long a row or the reading takes; asking lets the
    // progress window take its input, so the window stays responsive meanwhile.
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    bool cancelled = false;
    auto askCancel = [&] {
        if (sinceAsked.elapsed() < CancelCheckMs)
            return false;
        sinceAsked.restart();
        if (!Cancelled) {
            QCoreApplication::processEvents();
            return false;
        }
        cancelled = cancelled || Cancelled();
        return cancelled;
    };
    const QString cancelText = SyncText(52, QStringLiteral("запрос прерван пользователем"));

    // The whole document is read before anything is written: a malformed file changes nothing. A row is
    // checked against the table's columns before any statement is made for it.
    QSet<QString> known;
    try {
        const TColumns &columns = tableColumns(tableName);
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            known.insert(it.key());
    } catch (const EAppError &e) {
        if (e.kind() == ErrorKind::ConnectionLost)
            throw;
        QFile::remove(path); // nothing of the server's reply stays on the disk
        WriteLog(QStringLiteral(": Update error on table ") + tableName + QStringLiteral(" - ") + e.message());
        return fail(RefusalText(e));
    }
    ReplyDocument doc;
    QString error;
    bool tooLarge = false;
    const bool read = readReplyDocument(path, doc, error, MaxReplyRows, MaxReplyValues, &tooLarge,
                                        std::max(1, int(known.size())), known, askCancel);
    QFile::remove(path); // read whole; nothing of the server's reply stays on the disk
    if (cancelled) {
        LastOutcome.cancelled = true;
        return fail(cancelText);
    }
    if (!read) {
        WriteLog(QStringLiteral(": XML parse error - ") + error);
        return fail(
            tooLarge ? error
                     : SyncText(53, QStringLiteral("ответ сервера поврежден, подробности в sync_log.txt")));
    }
    const QStringList names = elementNames.isEmpty() ? QStringList{tableName} : elementNames;
    if (doc.root.isEmpty() || !names.contains(doc.root))
        return fail(SyncText(54, QStringLiteral("в ответе сервера нет этой таблицы")));
    if (!isIdentifier(tableName) || (!FKeyField.isEmpty() && !isIdentifier(FKeyField)) ||
        (!FSecondaryKey.isEmpty() && !isIdentifier(FSecondaryKey)))
        return fail(SyncText(55, QStringLiteral("недопустимое имя таблицы или ключа")));
    LastOutcome.rows = int(doc.rows.size());

    // The table is applied in the run's unit of work (one of its own when none is open); a table whose
    // application fails goes back to how it was, the others are kept.
    std::unique_ptr<TUnitOfWork> own;
    TUnitOfWork *uow = TUnitOfWork::current(FDB.get());
    if (!uow) {
        own = std::make_unique<TUnitOfWork>(FDB.get(), false);
        uow = own.get();
    }
    m_statements.clear();
    const QString savepoint = QStringLiteral("SP_TABLE");
    const QString countSql = QStringLiteral("select count(*) as n from ") + tableName;
    uow->Exec(QStringLiteral("savepoint ") + savepoint);
    QString refusal;
    try {
        const qint64 before = uow->SelectOne(countSql)->value(QStringLiteral("n")).toLongLong();
        if (rewrite)
            uow->Exec(QStringLiteral("delete from ") + tableName);
        FWarnings = false;
        // A replaced table is taken whole or not at all: the first row refused puts it back as it was (a
        // price list must not lose the prices the refused rows would have replaced). A keyed table loses
        // nothing by a refused row: that row is skipped and named, the others apply. A row RowCheck refuses
        // is left out in either.
        m_rowTotal = int(doc.rows.size());
        m_rowNumber = 0;
        for (const TSyncAttributes &row : std::as_const(doc.rows)) {
            ++m_rowNumber;
            if (askCancel()) {
                refusal = cancelText;
                LastOutcome.cancelled = true;
                break;
            }
            bool applied = true;
            if (const auto w = doc.wide.constFind(m_rowNumber - 1); w != doc.wide.cend()) {
                refuseRow(m_rowNumber, m_rowTotal, row, *w,
                          w->isEmpty() ? SyncText(75, QStringLiteral("колонок больше, чем в таблице"))
                                       : SyncText(76, QStringLiteral("такой колонки нет в таблице")));
                applied = false;
            } else if (QString column, why = RowCheck ? RowCheck(row, &column) : QString(); !why.isEmpty()) {
                refuseRow(m_rowNumber, m_rowTotal, row, column, why);
                continue;
            } else {
                applied = HandleXmlRow(row);
            }
            if (!applied && rewrite) {
                refusal = LastOutcome.rowError;
                break;
            }
        }
        m_statements.clear();
        if (TableCheck && refusal.isEmpty())
            refusal = TableCheck();
        if (refusal.isEmpty()) {
            if (FWarnings)
                MessageBoxes().show(
                    MsgKind::Warning,
                    SyncText(43, QStringLiteral("Обнаружены некритичные ошибки при обновлении таблицы")) +
                        QLatin1Char(' ') + tableName,
                    QString(), QMessageBox::Ok, QMessageBox::Ok);
            uow->Exec(QStringLiteral("release savepoint ") + savepoint);
            LastOutcome.before = before;
            LastOutcome.after = uow->SelectOne(countSql)->value(QStringLiteral("n")).toLongLong();
        } else {
            uow->Exec(QStringLiteral("rollback to savepoint ") + savepoint);
        }
    } catch (const EAppError &e) {
        m_statements.clear();
        if (e.kind() == ErrorKind::ConnectionLost)
            throw;
        try {
            uow->Exec(QStringLiteral("rollback to savepoint ") + savepoint);
        } catch (const EAppError &) {
            throw e;
        }
        WriteLog(QStringLiteral(": Update error on table ") + tableName + QStringLiteral(" - ") +
                 e.message());
        return fail(RefusalText(e));
    }
    if (!refusal.isEmpty())
        return fail(refusal);
    if (own)
        own->Commit();
    return LastOutcome.refused == 0;
}

QString TSockSync::RefusalText(const EAppError &e)
{
    // The database's refusal as the user is told it: its explanation when it has one; the server's own
    // (English) text stays in the log.
    if (const auto *db = dynamic_cast<const EFIBError *>(&e)) {
        const QString head = DbErrorExplanation(db->sqlCode(), db->message());
        return !head.isEmpty()
                   ? head
                   : SyncText(56, QStringLiteral("база данных отказала, подробности в sync_log.txt"));
    }
    return e.message();
}

namespace
{
// A value as a message shows it: a long one cut.
QString shortValue(const QString &v)
{
    return v.size() > 40 ? v.left(40) + QStringLiteral("...") : v;
}
} // namespace

QString TSockSync::rowRefusalText(int n, int total, const TSyncAttributes &row, const QString &column,
                                  const QString &reason) const
{
    const QString keyName = FKeyField.isEmpty() ? QStringLiteral("id") : FKeyField;
    QString key;
    for (const auto &[name, value] : row)
        if (name == keyName) {
            key = keyName + QLatin1Char('=') + shortValue(value);
            break;
        }
    QString text = SyncText(74, QStringLiteral("строка %1 из %2")).arg(n).arg(total);
    if (!key.isEmpty())
        text += QStringLiteral(" (") + key + QLatin1Char(')');
    text += QStringLiteral(": ");
    if (!column.isEmpty())
        text += SyncText(77, QStringLiteral("колонка %1: ")).arg(shortValue(column));
    return text + reason;
}

void TSockSync::refuseRow(int n, int total, const TSyncAttributes &row, const QString &column,
                          const QString &reason)
{
    const QString text = rowRefusalText(n, total, row, column, reason);
    if (LastOutcome.refused++ == 0)
        LastOutcome.rowError = text;
    if (LastOutcome.refusedRows.size() < NamedRefusedRows)
        LastOutcome.refusedRows << text;
    WriteLog(QStringLiteral(": Row refused on table ") + FTableName + QStringLiteral(" - ") + text);
}

QString TSockSync::refusedColumn(const EAppError &e)
{
    // "validation error for column "T"."C", value ..." names it; a violated key names its constraint.
    static const QRegularExpression notNull(
        QStringLiteral("column \"?[A-Za-z0-9_$]+\"?\\.\"?([A-Za-z0-9_$]+)"));
    static const QRegularExpression constraint(QStringLiteral("constraint \"?([A-Za-z0-9_$]+)"));
    if (const auto m = notNull.match(e.message()); m.hasMatch())
        return m.captured(1).toLower();
    if (const auto m = constraint.match(e.message()); m.hasMatch()) {
        try {
            TeFIBQuery *q = statement(QStringLiteral(
                "select s.rdb$field_name from rdb$relation_constraints c join rdb$index_segments s on "
                "s.rdb$index_name = c.rdb$index_name where c.rdb$constraint_name = :n order by "
                "s.rdb$field_position"));
            q->ParamByName(QStringLiteral("n"))->setValue(m.captured(1));
            q->ExecQuery();
            const QString column = q->Eof() ? QString() : q->Fields(0)->asString().trimmed().toLower();
            q->Close();
            return column;
        } catch (const EAppError &) {
        }
    }
    return {};
}

bool TSockSync::HandleXmlRow(const TSyncAttributes &attributes)
{
    QString sql;
    QStringList cols;
    QVariantList values;
    const TColumns &columns = tableColumns(FTableName);
    const int n = m_rowNumber > 0 ? m_rowNumber : 1;
    const int total = m_rowTotal > 0 ? m_rowTotal : 1;
    QVariant key, secondary;
    // Column names compare without case in SQL: "id" and "ID" are one column, and a statement naming it twice
    // would have fewer parameters than values.
    QSet<QString> named;
    // Each attribute must name a column of the table once and carry a value the column can take: the first
    // that does not refuses the row at once, before any statement is made.
    for (const auto &[name, text] : attributes) {
        if (!isIdentifier(name)) {
            refuseRow(n, total, attributes, QString(),
                      SyncText(57, QStringLiteral("недопустимое имя колонки \"%1\"")).arg(shortValue(name)));
            return false;
        }
        const QString upper = name.toUpper();
        const auto column = columns.constFind(upper);
        if (column == columns.cend()) {
            refuseRow(n, total, attributes, name,
                      SyncText(76, QStringLiteral("такой колонки нет в таблице")));
            return false;
        }
        if (named.contains(upper)) {
            refuseRow(n, total, attributes, name, SyncText(83, QStringLiteral("колонка названа дважды")));
            return false;
        }
        named.insert(upper);
        QVariant v;
        if (text != QLatin1String("null")) {
            // Decimal commas become points in numeric columns only; text keeps its commas.
            QString t = text;
            if (column->numeric) {
                t.replace(QLatin1Char(','), QLatin1Char('.'));
                bool ok = false;
                t.trimmed().toDouble(&ok);
                if (!ok) {
                    refuseRow(n, total, attributes, name,
                              SyncText(78, QStringLiteral("не число: \"%1\"")).arg(shortValue(text)));
                    return false;
                }
            } else if (column->length > 0 && t.size() > column->length) {
                refuseRow(n, total, attributes, name,
                          SyncText(79, QStringLiteral("текст длиннее %1 знаков (%2)"))
                              .arg(column->length)
                              .arg(t.size()));
                return false;
            }
            v = t;
        }
        cols << name;
        values << v;
        if (FUpdOper && name == FKeyField)
            key = v;
        if (FUpdOper && !FSecondaryKey.isEmpty() && name == FSecondaryKey)
            secondary = v;
    }
    try {
        if (cols.isEmpty())
            return true;
        qint64 count = 0;
        const bool hasKey = FUpdOper && !key.isNull() && !key.toString().isEmpty();
        const bool hasSecondary = !secondary.isNull() && !secondary.toString().isEmpty();
        if (hasKey) {
            QString where = FKeyField + QStringLiteral(" = :k__1");
            if (hasSecondary)
                where += QStringLiteral(" or ") + FSecondaryKey + QStringLiteral(" = :k__2");
            sql = QStringLiteral("select count(*) from %1 where %2").arg(FTableName, where);
            TeFIBQuery *q = statement(sql);
            q->ParamByName(QStringLiteral("k__1"))->setValue(key);
            if (hasSecondary)
                q->ParamByName(QStringLiteral("k__2"))->setValue(secondary);
            q->ExecQuery();
            count = q->Eof() ? 0 : q->Fields(0)->asInt64();
            q->Close();
            if (count > 1) {
                FWarnings = true;
                WriteLog(QStringLiteral(": Ambiguous primary/seconrady keys found on table ") + FTableName +
                         QStringLiteral("; prim=") + key.toString() + QStringLiteral("/sec=") +
                         secondary.toString());
            }
        }
        TeFIBQuery *q = nullptr;
        if (hasKey && count > 0) {
            QStringList sets;
            for (const QString &c : std::as_const(cols))
                sets << c + QStringLiteral(" = :") + c;
            QString where = FKeyField + QStringLiteral(" = :k__1");
            if (count == 1 && !FSecondaryKey.isEmpty() && hasSecondary)
                where += QStringLiteral(" or ") + FSecondaryKey + QStringLiteral(" = :k__2");
            sql = QStringLiteral("update %1 set %2 where %3")
                      .arg(FTableName, sets.join(QStringLiteral(", ")), where);
            q = statement(sql);
            q->ParamByName(QStringLiteral("k__1"))->setValue(key);
            if (auto *p = q->ParamByName(QStringLiteral("k__2")))
                p->setValue(secondary);
        } else {
            sql = QStringLiteral("insert into %1 (%2) values (:%3)")
                      .arg(FTableName, cols.join(QStringLiteral(", ")), cols.join(QStringLiteral(", :")));
            q = statement(sql);
        }
        // The columns are the statement's first parameters, in order.
        for (int i = 0; i < cols.size(); ++i)
            q->Params()[i]->setValue(values[i]);
        q->ExecQuery();
        q->Close();
        return true;
    } catch (const EAppError &e) {
        if (e.kind() == ErrorKind::ConnectionLost)
            throw;
        // The statement's start and its length: a row of many columns must not write megabytes.
        const QString shownSql =
            sql.size() > 1000 ? sql.left(1000) + QStringLiteral(" ... (%1 characters)").arg(sql.size()) : sql;
        WriteLog(QStringLiteral(": Update error on table ") + FTableName + QStringLiteral(" - ") +
                 e.message().left(2000) + QStringLiteral("\r\nsql: ") + shownSql);
        const QString column = refusedColumn(e);
        const QString text = rowRefusalText(n, total, attributes, column, RefusalText(e));
        if (LastOutcome.refused++ == 0)
            LastOutcome.rowError = text;
        if (LastOutcome.refusedRows.size() < NamedRefusedRows)
            LastOutcome.refusedRows << text;
        return false;
    }
}
