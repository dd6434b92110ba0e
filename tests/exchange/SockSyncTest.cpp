#include "ExchangeFixture.h"

#include "core/ProgramLog.h"
#include "core/UnitOfWork.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

namespace
{
QByteArray framed(const QByteArray &body)
{
    return QByteArray(1, 0x02) + body + QByteArray(1, 0x03);
}

class SockSyncNoDb : public ExchangeFixture
{
protected:
    SockSyncNoDb() : ExchangeFixture(false) {}
};
class SockSyncDb : public ExchangeFixture
{
};
} // namespace

TEST(SockSync, Crc8MaximCheckValueAndEtxRule)
{
    EXPECT_EQ(TSockSync::Crc8Maxim("123456789", 9), 0xA1);
    // Frames whose checksum comes out as 3 and as 2: 3 is sent as 1 (it would read as ETX), 2 unchanged.
    QByteArray three, two;
    for (int i = 0; i < 100000 && (three.isEmpty() || two.isEmpty()); ++i) {
        const QByteArray body = "<c" + QByteArray::number(i) + ">";
        const quint8 crc = TSockSync::Crc8Maxim(body.constData(), int(body.size()));
        const QByteArray frame = framed(body + ' ');
        if (crc == 3 && three.isEmpty())
            three = frame;
        if (crc == 2 && two.isEmpty())
            two = frame;
    }
    ASSERT_FALSE(three.isEmpty());
    ASSERT_FALSE(two.isEmpty());
    EXPECT_EQ(TSockSync::CalcCRC(three, int(three.size()) - 1), 1);
    EXPECT_EQ(TSockSync::CalcCRC(two, int(two.size()) - 1), 2);
}

TEST(SockSync, FrameBytesWithEmptyAndGivenParameters)
{
    TSockSync c;
    c.EmployeeID = QStringLiteral("12");
    const QByteArray f = c.BuildFrame(QStringLiteral("get_table"), QStringLiteral("dict_groups"), QString());
    const QByteArray text = "<get_table sender=\"12\" table_name=\"dict_groups\" ></get_table>";
    EXPECT_EQ(f.left(f.size() - 2), QByteArray(1, 0x02) + text);
    quint8 crc = TSockSync::Crc8Maxim(text.constData(), int(text.size()));
    EXPECT_EQ(quint8(f.at(f.size() - 2)), crc == 3 ? 1 : crc);
    EXPECT_EQ(f.back(), 0x03);
    // Values are written as they stand (a statement keeps its "<" and ">"), Cyrillic in windows-1251.
    const QByteArray g =
        c.BuildFrame(QStringLiteral("get_table"), QStringLiteral("qry_result"),
                     QStringLiteral("sql=\"select 1 from t where(id>1)and(id<2)\" n=\"Щи\""));
    EXPECT_TRUE(
        g.contains("table_name=\"qry_result\" sql=\"select 1 from t where(id>1)and(id<2)\" n=\"\xD9\xE8\">"
                   "</get_table>"));
}

TEST_F(SockSyncNoDb, RepliesToChangingCommands)
{
    auto c = client();
    struct Case {
        QByteArray reply;
        bool ok;
        bool lastError;
        int messages;
    } cases[] = {
        {framed("  OK "), true, false, 0},
        {framed("OK"), true, false, 0},
        {framed("ok"), false, true, 0},        // case matters: kept for the caller
        {framed("ERROR dup"), false, true, 0}, // the same
        {QByteArray(), false, false, 1},       // empty: text 32
        {"OK", false, false, 1},               // no framing: text 19
    };
    int i = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(i);
        sim.clearFaults();
        sim.setFault(k.reply.isEmpty() ? SyncSimulator::Fault::CloseWithoutReply : SyncSimulator::Fault::Raw,
                     {}, sim.requestCount(), 1, k.reply);
        boxes.clear();
        EXPECT_EQ(
            c->SendRequest(QStringLiteral("update_record"), QStringLiteral("t"), QStringLiteral("id=\"1\" ")),
            k.ok);
        EXPECT_EQ(c->LastError, k.lastError ? QString::fromLatin1(k.reply) : QString());
        EXPECT_EQ(int(boxes.shown().size()), k.messages);
        ++i;
    }
    EXPECT_TRUE(log().contains(QStringLiteral(": Empty answer.")));
    EXPECT_TRUE(log().contains(QStringLiteral(": Pack integrity error.")));
    EXPECT_EQ(sim.frames().size(), 6);
    EXPECT_TRUE(sim.frames().front().crcOk);
}

TEST_F(SockSyncNoDb, GetRepliesAreStoredAsUtf8WithMark)
{
    auto c = client();
    const QString file = dataFile(QStringLiteral("dict_x.txt"));
    // STX and ETX only: a file with just the mark.
    sim.setBody(QStringLiteral("dict_x"), QByteArray());
    ASSERT_TRUE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
    EXPECT_EQ(readFile(file), QByteArray("\xEF\xBB\xBF"));
    // Bodies in windows-1251, UTF-8 and UTF-16 with marks all become UTF-8 with a mark.
    const QString text = QStringLiteral("<dict_x><r name=\"Щи\"/></dict_x>");
    QByteArray utf16le("\xFF\xFE");
    for (QChar ch : text)
        utf16le.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
    const QByteArray bodies[] = {QByteArray("<dict_x><r name=\"\xD9\xE8\"/></dict_x>"),
                                 QByteArray("\xEF\xBB\xBF") + text.toUtf8(), utf16le};
    for (const QByteArray &body : bodies) {
        QFile::remove(file);
        sim.setBody(QStringLiteral("dict_x"), body);
        ASSERT_TRUE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
        EXPECT_EQ(readFile(file), QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    }
    // An empty reply to a get is a success and leaves the earlier file alone.
    sim.setFault(SyncSimulator::Fault::CloseWithoutReply, {}, sim.requestCount(), 1);
    EXPECT_TRUE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
    EXPECT_EQ(readFile(file), QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(SockSyncNoDb, BrokenRepliesFailAndKeepTheEarlierFile)
{
    auto c = client();
    const QString file = dataFile(QStringLiteral("dict_x.txt"));
    sim.setBody(QStringLiteral("dict_x"), "<dict_x><r id=\"1\"/></dict_x>");
    ASSERT_TRUE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
    const QByteArray before = readFile(file);
    using F = SyncSimulator::Fault;
    const QPair<F, QByteArray> faults[] = {
        {F::DropMidReply, {}},
        {F::Garbage, {}},
        {F::Silence, {}},
        {F::Raw, QByteArray(1, 0x02) + "<dict_x>"},
        {F::Raw, "<dict_x/>" + QByteArray(1, 0x03)},
    };
    for (const auto &[fault, raw] : faults) {
        boxes.clear();
        sim.clearFaults();
        sim.setFault(fault, {}, sim.requestCount(), 1, raw);
        EXPECT_FALSE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
        EXPECT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(readFile(file), before);
    }
    // The silence ended by the read time-out, reported as an error while receiving (text 20).
    QStringDecoder cp1251("windows-1251");
    const QString written = cp1251.decode(readFile(QDir(m_dir.path()).filePath(QStringLiteral("sync_log.txt"))));
    EXPECT_TRUE(written.contains(QStringLiteral("Sending error - сервер молчит дольше 1.5 с")));
    // A missing "data" folder: an error while receiving.
    QDir(QFileInfo(file).path()).removeRecursively();
    sim.clearFaults();
    boxes.clear();
    EXPECT_FALSE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().startsWith(QStringLiteral("Ошибка отправки запроса: ")));
}

TEST_F(SockSyncNoDb, EmptyAddressAndRefusedConnection)
{
    auto c = client();
    c->RemoteIP.clear();
    EXPECT_FALSE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(sim.requestCount(), 0);
    sim.stop();
    c->RemoteIP = QStringLiteral("127.0.0.1");
    EXPECT_FALSE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().startsWith(QStringLiteral("Ошибка соединения с сервером: ")));
    EXPECT_TRUE(log().contains(QStringLiteral(": Connection error - ")));
}

TEST_F(SockSyncNoDb, QueryResult)
{
    auto c = client();
    struct Case {
        QByteArray body;
        bool ok;
        int value;
    } cases[] = {
        {"<qry_result><row val=\"3000120\"/></qry_result>", true, 3000120},
        {"<qry_result><row val=\"null\"/></qry_result>", true, 0},
        {"<qry_result><row/></qry_result>", true, 0},
        {"<qry_result></qry_result>", false, 0},
        {"<other><row val=\"5\"/></other>", false, 0},
        {"<qry_result><row val=\"12abc\"/></qry_result>", false, 0}, // present but not a number: failed
        {"<qry_result><row val=\"1", false, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.body.toStdString());
        sim.setBody(QStringLiteral("qry_result"), k.body);
        EXPECT_EQ(c->GetQueryResult(QStringLiteral("sql=\"select 1\"")), k.ok);
        EXPECT_EQ(c->QryResult, k.value);
    }
    EXPECT_EQ(sim.frames().back().attributes.back(),
              qMakePair(QStringLiteral("sql"), QStringLiteral("select 1")));
}

TEST_F(SockSyncDb, RowDataWritesTheBlob)
{
    auto c = client(true);
    const QByteArray photo("\x89PNG\r\n\x1A\n\0\1\2", 11);
    sim.setBlob(QStringLiteral("dict_assortment"), QStringLiteral("1"), photo);
    const int id =
        Db::SelectOne(QStringLiteral("select min(id) as id from dict_assortment"))->value("id").toInt();
    sim.setBlob(QStringLiteral("dict_assortment"), QString::number(id), photo);
    ASSERT_TRUE(c->GetRowData(QStringLiteral("dict_assortment"), QStringLiteral("id"),
                              QStringLiteral("photo"), QString::number(id)));
    EXPECT_TRUE(sim.frames().back().text.contains(QStringLiteral("dict_assortment_id=\"%1\"").arg(id)));
    c.reset();
    EXPECT_EQ(Db::SelectOne(QStringLiteral("select photo from dict_assortment where id = %1").arg(id))
                  ->value("photo")
                  .toByteArray(),
              photo);
    // Shorter than announced, an absurd length, a missing row.
    c = client(true);
    sim.setBlob(QStringLiteral("dict_assortment"), QString::number(id), "abc", 2000000000);
    EXPECT_FALSE(c->GetRowData(QStringLiteral("dict_assortment"), QStringLiteral("id"),
                               QStringLiteral("photo"), QString::number(id)));
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Ошибка целостности пакета."));
    sim.setBlob(QStringLiteral("dict_assortment"), QStringLiteral("999999"), "abc");
    EXPECT_FALSE(c->GetRowData(QStringLiteral("dict_assortment"), QStringLiteral("id"),
                               QStringLiteral("photo"), QStringLiteral("999999")));
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Ошибка получения фото"));
}

// A server that paces its reply one byte at a time meets the request's deadline; Cancel stops a request; the
// size refusals are in Russian; reply files are the owner's only, limited together and gone once read.
TEST_F(SockSyncNoDb, DeadlineCancelSizeLimitsAndReplyFiles)
{
    auto c = client();
    sim.setBody(QStringLiteral("dict_x"), "<dict_x><r id=\"1\" name=\"" + QByteArray(300, 'x') + "\"/></dict_x>");
    c->ReadTimeoutMs = 1000;
    c->RequestDeadlineMs = 1500;
    sim.dripMs = 100;
    sim.silenceMs = 6000;
    sim.setFault(SyncSimulator::Fault::Drip, {}, sim.requestCount(), 1);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
    EXPECT_LT(t.elapsed(), 3500);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Ошибка отправки запроса: сервер не передал ответ за 1 с"));

    boxes.clear();
    c->RequestDeadlineMs = 120000;
    sim.setFault(SyncSimulator::Fault::Silence, {}, sim.requestCount(), 1);
    t.restart();
    c->Cancelled = [&] { return t.elapsed() > 300; };
    EXPECT_FALSE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
    EXPECT_LT(t.elapsed(), 2500); // heard within a slice, not after the 120 s deadline
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Ошибка отправки запроса: запрос прерван пользователем"));
    c->Cancelled = nullptr;

    sim.clearFaults();
    boxes.clear();
    c->MaxReplyBytes = 100;
    EXPECT_FALSE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Ошибка отправки запроса: ответ сервера больше 100 байт"));
    // A count of seven digits and more is grouped, so that the program's log does not mask it as a card.
    c->MaxReplyBytes = 1 << 20;
    sim.setBody(QStringLiteral("dict_big"), "<dict_big>" + QByteArray(2 << 20, ' ') + "</dict_big>");
    boxes.clear();
    EXPECT_FALSE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_big"), QString()));
    EXPECT_EQ(boxes.lastText().simplified(),
              QStringLiteral("Ошибка отправки запроса: ответ сервера больше 1 048 576 байт"));
    EXPECT_EQ(MaskLogSecrets(boxes.lastText()), boxes.lastText());

    // Written for the owner only; a second file past the limit of all of them is refused.
    c->MaxReplyBytes = 1 << 20;
    c->MaxReplyFilesBytes = 500;
    const QString file = dataFile(QStringLiteral("dict_x.txt"));
    ASSERT_TRUE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString()));
    EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                          QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(QFile::permissions(file) & QFile::ReadOwner);
    ASSERT_TRUE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_x"), QString())); // replaced
    sim.setBody(QStringLiteral("dict_y"), "<dict_y><r id=\"1\" name=\"" + QByteArray(300, 'y') + "\"/></dict_y>");
    boxes.clear();
    EXPECT_FALSE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_y"), QString()));
    EXPECT_EQ(boxes.lastText(),
              QStringLiteral("Ошибка отправки запроса: ответы сервера заняли бы на диске больше 500 байт"));
    EXPECT_FALSE(QFile::exists(dataFile(QStringLiteral("dict_y.txt"))));

    // Once read, a reply file is gone, whether it could be applied or not.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<dict_x><broken");
    }
    boxes.clear();
    EXPECT_FALSE(c->UpdateTable(QStringLiteral("dict_x"), QStringLiteral("id"), false));
    EXPECT_FALSE(QFile::exists(file));
    sim.setQueryResult(QStringLiteral("7"));
    EXPECT_TRUE(c->GetQueryResult(QStringLiteral("select max(id) from dict_x")));
    EXPECT_EQ(c->QryResult, 7);
    EXPECT_FALSE(QFile::exists(dataFile(QStringLiteral("qry_result.txt"))));
}

// The exchange log stays bounded whatever the server sends: a run keeps its first lines and counts the rest
// in one line, and a log at its size limit is moved aside.
TEST_F(SockSyncDb, TheExchangeLogStaysWithinItsBounds)
{
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("sync_log.txt"));
    // 200,000 rows the database refuses (a column it does not have): the log stays small.
    QList<SyncSimulator::Row> rows;
    rows.reserve(200000);
    for (int i = 0; i < 200000; ++i)
        rows.append({{"id", QString::number(900000 + i)}, {"no_such_column", "x"}});
    sim.setTable(QStringLiteral("dict_groups"), rows);
    {
        auto c = client(true);
        ASSERT_TRUE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_groups"), QString()));
        EXPECT_FALSE(c->UpdateTable(QStringLiteral("dict_groups"), QStringLiteral("id"), false));
    }
    EXPECT_LT(QFileInfo(path).size(), qint64(1) << 20);
    EXPECT_LE(readFile(path).count('\n'), 1001);

    // However the lines come, a run writes at most its bound and one line counting the rest.
    QFile::remove(path);
    {
        auto c = client();
        c->MaxLogLinesPerRun = 50;
        for (int i = 0; i < 5000; ++i)
            c->WriteLog(QStringLiteral(": Update error on table dict_groups - refused"));
    }
    const QByteArray text = readFile(path);
    EXPECT_EQ(text.count('\n'), 51);
    EXPECT_TRUE(text.endsWith(": 4950 more lines of this run were left out of the log\r\n"))
        << text.right(100).toStdString();
    // Past its size the log is moved aside and a new one begun.
    {
        auto c = client();
        c->MaxLogBytes = text.size();
        c->WriteLog(QStringLiteral(": next"));
    }
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".1")));
    EXPECT_TRUE(readFile(path).endsWith(": next\r\n"));
    EXPECT_EQ(readFile(path).count('\n'), 1);
}
