#include "hotel/HotelLink.h"
#include "hotel/WSSE.h"
#include "tests/hotel/HotelFixture.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QUuid>

using Reply = THotelSimulator::Reply;

namespace
{

TSaleItems ThreeGroups()
{
    return {{1, QStringLiteral("Кухня"), 1250},
            {2, QStringLiteral("Bar & drinks"), 800},
            {3, QStringLiteral("Misc"), 0}};
}

HotelPosting Post(const QUuid &guid, bool interactive = true, const QString &room = QStringLiteral("101"),
                  const QString &reservation = QStringLiteral("R101-2"))
{
    return OperaPostCheckAs(guid, reservation, QStringLiteral("5001"), QStringLiteral("77"), room,
                            3100000123u, 4, 9, ThreeGroups(), interactive);
}

} // namespace

using HotelLookup = HotelTest;

TEST_F(HotelLookup, GivesTheCheckedInGuestsInTheAnswersOrderWithTheirNamesWhole)
{
    const auto guests = OperaLookupRoom(QStringLiteral("101"), false);
    ASSERT_TRUE(guests.has_value());
    ASSERT_EQ(guests->size(), 2);
    EXPECT_EQ((*guests)[0].reservationId, QStringLiteral("R101-1"));
    EXPECT_EQ((*guests)[0].name, QStringLiteral("John Smith"));
    EXPECT_EQ((*guests)[1].reservationId, QStringLiteral("R101-2"));
    EXPECT_EQ((*guests)[1].name, QStringLiteral("Анна Кузнецова"));
    EXPECT_EQ(sim->operations, QStringList{QStringLiteral("ReservationLookup 101")});
    // Not interactive: nothing shown, the success logged.
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(logText(), QStringLiteral("05.03.2024 14:07:09: Операция выполнена успешно.\r\n"));

    const auto blankFirst = OperaLookupRoom(QStringLiteral("102"), false);
    ASSERT_TRUE(blankFirst.has_value());
    ASSERT_EQ(blankFirst->size(), 1);
    EXPECT_EQ(blankFirst->at(0).name, QStringLiteral(" Smith"));

    // Longer than the old fixed records: kept whole.
    const auto longOnes = OperaLookupRoom(QStringLiteral("103"), false);
    ASSERT_TRUE(longOnes.has_value());
    ASSERT_EQ(longOnes->size(), 1);
    EXPECT_EQ(longOnes->at(0).reservationId.size(), 80);
    EXPECT_EQ(longOnes->at(0).name, QStringLiteral("Ж").repeated(300) + QStringLiteral(" Long"));

    const auto none = OperaLookupRoom(QStringLiteral("404"), true);
    ASSERT_TRUE(none.has_value()) << "a success without reservations is an empty list, not nothing";
    EXPECT_TRUE(none->isEmpty());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].kind, MsgKind::Information);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Операция выполнена успешно."));

    // The seam gives the same guests with their room.
    THotelLink link;
    const QList<THotelGuest> seam = link.lookupRoom(QStringLiteral("101"), false);
    ASSERT_EQ(seam.size(), 2);
    EXPECT_EQ(seam[1].room, QStringLiteral("101"));
    EXPECT_EQ(seam[1].name, QStringLiteral("Анна Кузнецова"));
}

// Every answer that is not a success: nothing, and the text shown (interactive) or logged.
TEST_F(HotelLookup, EveryFailingAnswerGivesNothingWithItsTextShownOrLogged)
{
    HotelOptions().timeoutMs = 400;
    sim->lateMs = 1500;
    const struct {
        Reply reply;
        const char *text;
        MsgKind kind;
    } cases[] = {
        {Reply::Fail, "Errors occured: Room is not in house\r\nPosting refused\r\n", MsgKind::Information},
        {Reply::Fault, "Служба гостиницы ответила ошибкой: soap:Receiver: Simulated fault", MsgKind::Error},
        {Reply::Http500, "Ответ службы гостиницы не прочитан: HTTP 500", MsgKind::Error},
        {Reply::BrokenXml, "Ответ службы гостиницы не прочитан: ", MsgKind::Error},
        {Reply::Late, "Ответ службы гостиницы не прочитан: Нет ответа за 0,4 с.", MsgKind::Error},
        {Reply::CloseAfterRequest, "Ответ службы гостиницы не прочитан: Соединение закрыто", MsgKind::Error},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.reply));
        sim->reply = c.reply;
        boxes.clear();
        EXPECT_FALSE(OperaLookupRoom(QStringLiteral("101"), true).has_value());
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].kind, c.kind);
        EXPECT_TRUE(boxes.lastText().startsWith(QString::fromUtf8(c.text))) << boxes.lastText().toStdString();

        QDir(path(QStringLiteral("logs"))).removeRecursively();
        EXPECT_FALSE(OperaLookupRoom(QStringLiteral("101"), false).has_value());
        EXPECT_EQ(boxes.shown().size(), 1u) << "nothing shown when not interactive";
        EXPECT_TRUE(logText().startsWith(QStringLiteral("05.03.2024 14:07:09: ") + QString::fromUtf8(c.text)))
            << logText().toStdString();
    }
    // An answer whose bytes are not the UTF-8 it declares is named in the program's words, not the XML
    // reader's English.
    sim->reply = Reply::Raw;
    sim->rawBody =
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><env:Envelope xmlns:env=\"http://www."
                   "w3.org/2003/05/soap-envelope\"><env:Body>\xff\xfe\xfd</env:Body></env:Envelope>");
    boxes.clear();
    EXPECT_FALSE(OperaLookupRoom(QStringLiteral("101"), true).has_value());
    EXPECT_TRUE(
        boxes.lastText().startsWith(QStringLiteral("Ответ службы гостиницы не прочитан: ответ не является "
                                                   "правильным XML (неверная кодировка или разметка)")))
        << boxes.lastText().toStdString();
}

TEST_F(HotelLookup, NoServiceAndNoSettingsFileGiveNothingWithAClearText)
{
    const QString cfg = path(QStringLiteral("qz7.cfg"));
    const QByteArray saved = ReadAll(cfg);
    QFile::remove(cfg);
    EXPECT_FALSE(OperaLookupRoom(QStringLiteral("101"), true).has_value());
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("не найден"))) << boxes.lastText().toStdString();
    EXPECT_FALSE(QFile::exists(cfg)) << "the hotel program's file is never created";
    EXPECT_TRUE(sim->operations.isEmpty());

    // A service that is not there: nothing sent, the connection error shown.
    QTemporaryDir other;
    ASSERT_TRUE(WriteHotelSettings(other.filePath(QStringLiteral("qz7.cfg")),
                                   QStringLiteral("http://127.0.0.1:1/HTNG2008B/ActivityService.asmx"),
                                   sim->config));
    HotelOptions().folder = other.path();
    EXPECT_FALSE(OperaLookupRoom(QStringLiteral("101"), true).has_value());
    EXPECT_TRUE(boxes.lastText().startsWith(
        QStringLiteral("Нет связи со службой гостиницы по адресу http://127.0.0.1:1/")))
        << boxes.lastText().toStdString();
    EXPECT_EQ(Post(QUuid::createUuid()), HotelPosting::Refused);

    QFile f(cfg);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(saved);
}

// The service refuses a request it cannot take (here a wrong password): refused, with the service's reason.
TEST_F(HotelLookup, ARequestTheServiceRejectsIsRefusedWithItsReason)
{
    QTemporaryDir other;
    THotelSimulator::Config wrong = sim->config;
    wrong.password = QStringLiteral("guess");
    ASSERT_TRUE(WriteHotelSettings(other.filePath(QStringLiteral("qz7.cfg")), sim->url(), wrong));
    HotelOptions().folder = other.path();
    EXPECT_FALSE(OperaLookupRoom(QStringLiteral("101"), true).has_value());
    EXPECT_EQ(boxes.lastText(),
              QStringLiteral("Служба гостиницы отклонила запрос (HTTP 400): wrong password"));
    EXPECT_EQ(Post(QUuid::createUuid()), HotelPosting::Refused);
    EXPECT_EQ(sim->rejections, QStringList(2, QStringLiteral("wrong password")));
    EXPECT_TRUE(sim->postings.isEmpty());
    sim->rejections.clear();
}

// The service namespace's host and the host of the addressing URIs come from config.ini; the simulator checks
// both in the content type, the body and the addressing block.
TEST_F(HotelLookup, TheHostsOfTheNamespaceAndTheAddressesAreSettings)
{
    QFile ini(path(QStringLiteral("config.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Hotel]\nNamespaceHost=ns.hotel.test\nVendorHost=pms.hotel.test\n");
    ini.close();
    const THotelSimulator::Config saved = sim->config;
    sim->config.namespaceHost = QStringLiteral("ns.hotel.test");
    sim->config.vendorHost = QStringLiteral("pms.hotel.test");
    const auto guests = OperaLookupRoom(QStringLiteral("101"), false);
    sim->config = saved;
    ini.remove();
    ASSERT_TRUE(guests.has_value());
    EXPECT_EQ(guests->size(), 2);
}

using HotelSettings = HotelTest;

// The hotel program's file is read, never written: a missing key reads as empty and the bytes stay; a file in
// another format is refused with a clear text.
TEST_F(HotelSettings, TheOtherProgramsFileIsOnlyReadAndAForeignFormatIsRefused)
{
    QTemporaryDir other;
    const QString cfg = other.filePath(QStringLiteral("qz7.cfg"));
    {
        TeProgramSettings store;
        store.DbName = cfg;
        store.Key = QLatin1String(kHotelSettingsKey);
        store.Open();
        ASSERT_TRUE(store.SaveParam(QStringLiteral("Communication"), QStringLiteral("SyncUserName"),
                                    QStringLiteral("POS"), QStringLiteral("x")));
    }
    const QByteArray before = ReadAll(cfg);
    HotelOptions().folder = other.path();
    THotelSettings s;
    QString error;
    ASSERT_TRUE(ReadHotelSettings(s, &error)) << error.toStdString();
    EXPECT_EQ(s.userName, QStringLiteral("POS"));
    EXPECT_TRUE(s.password.isEmpty());
    EXPECT_TRUE(s.defaultHotel.isEmpty());
    EXPECT_EQ(HotelEndpoint(s), QStringLiteral("https://localhost:81/HTNG2008B/ActivityService.asmx"));
    EXPECT_EQ(ReadAll(cfg), before) << "the file stays byte for byte";

    // The hosts are settings of config.ini; no line there names another key for the file.
    QFile ini(other.filePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Hotel]\nEndpointHost=pms.venue.lan\n");
    ini.close();
    ASSERT_TRUE(ReadHotelSettings(s, &error));
    EXPECT_EQ(HotelEndpoint(s), QStringLiteral("https://pms.venue.lan:81/HTNG2008B/ActivityService.asmx"));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("SettingsKey=another key\n");
    ini.close();
    ASSERT_TRUE(ReadHotelSettings(s, &error)) << error.toStdString();
    EXPECT_EQ(s.userName, QStringLiteral("POS"));
    EXPECT_EQ(ReadAll(cfg), before);

    // The other program's own cipher.
    QFile foreign(cfg);
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write(QByteArray("\x03\x7c\x01\x02 enciphered xBase table", 28));
    foreign.close();
    const QByteArray foreignBytes = ReadAll(cfg);
    ini.remove();
    EXPECT_FALSE(OperaLookupRoom(QStringLiteral("101"), false).has_value());
    EXPECT_TRUE(QString::fromUtf8(ReadAll(other.filePath(QStringLiteral("logs/err_05_03_24.txt"))))
                    .contains(QStringLiteral("не в формате хранилища настроек")));
    EXPECT_EQ(ReadAll(cfg), foreignBytes);
}

// The hotel program writes its file under its own key and rewrites it when its settings change: every call
// reads it afresh under that key (the lookup and the posting take the new password at once), whoever wrote
// it and whatever this installation's key is; a file under this installation's key is no hotel program's.
TEST_F(HotelSettings, TheHotelProgramsFileIsReadUnderItsKeyAtEveryCall)
{
    QTemporaryDir other;
    const QString cfg = other.filePath(QStringLiteral("qz7.cfg"));
    const THotelSimulator::Config saved = sim->config;
    ASSERT_TRUE(WriteHotelSettings(cfg, sim->url(), sim->config, QLatin1String(kHotelSettingsKey)));
    HotelOptions().folder = other.path();
    const auto guests = OperaLookupRoom(QStringLiteral("101"), false);
    ASSERT_TRUE(guests.has_value()) << logText().toStdString();
    EXPECT_EQ(guests->size(), 2);

    // Rewritten by the hotel program with a new password, which the service now wants.
    sim->config.password = QStringLiteral("changed by the hotel");
    ASSERT_TRUE(QFile::remove(cfg));
    ASSERT_TRUE(WriteHotelSettings(cfg, sim->url(), sim->config, QLatin1String(kHotelSettingsKey)));
    const QByteArray rewritten = ReadAll(cfg);
    EXPECT_TRUE(OperaLookupRoom(QStringLiteral("102"), false).has_value());
    EXPECT_EQ(Post(QUuid::createUuid()), HotelPosting::Accepted) << boxes.lastText().toStdString();
    EXPECT_EQ(sim->postings.size(), 1);
    EXPECT_EQ(ReadAll(cfg), rewritten) << "read, never written";
    sim->config = saved;

    // Under this installation's key (what earlier versions asked for): not the hotel program's file.
    ASSERT_TRUE(QFile::remove(cfg));
    ASSERT_TRUE(WriteHotelSettings(cfg, sim->url(), sim->config, InstallationStoreKey()));
    THotelSettings s;
    QString error;
    EXPECT_FALSE(ReadHotelSettings(s, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("не удается прочитать"))) << error.toStdString();
}

using HotelPost = HotelTest;

TEST_F(HotelPost, PostsTheGroupsWithTheirSumTwiceAndAnswersWithTheGuidSent)
{
    const QUuid guid = QUuid::createUuid();
    EXPECT_EQ(Post(guid), HotelPosting::Accepted);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Операция выполнена успешно."));
    ASSERT_EQ(sim->postings.size(), 1);
    const THotelSimulator::Posting &p = sim->postings[0];
    EXPECT_EQ(p.guid, Wsse::BracedGuid(guid));
    EXPECT_EQ(p.reservationId, QStringLiteral("R101-2"));
    EXPECT_EQ(p.clientId, QStringLiteral("77"));
    EXPECT_EQ(p.checkId, QStringLiteral("5001"));
    EXPECT_EQ(p.room, QStringLiteral("101"));
    EXPECT_EQ(p.checkNumber, 3100000123u);
    EXPECT_EQ(p.employeeId, 9);
    EXPECT_EQ(p.revenueCenterId, 4);
    // The simulator refuses a posting whose amounts are not the sum of its itemizers.
    EXPECT_EQ(p.amount, 2050);
    ASSERT_EQ(p.items.size(), 3);
    EXPECT_EQ(p.items[1].name, QStringLiteral("Bar & drinks"));
    EXPECT_EQ(p.items[0].name, QStringLiteral("Кухня"));
    EXPECT_EQ(p.items[2].amount, 0);

    // The posting id given back is the GUID sent, also when the answer names another.
    sim->reply = Reply::OtherGuid;
    QString postingId;
    EXPECT_TRUE(OperaPostCheck(QStringLiteral("R101-1"), QStringLiteral("5002"), QStringLiteral("78"),
                               QStringLiteral("101"), postingId, 1, 4, 9, ThreeGroups(), false));
    ASSERT_EQ(sim->postings.size(), 2);
    EXPECT_EQ(postingId, sim->postings[1].guid);
    EXPECT_EQ(postingId.size(), 38);
}

// What each answer means for the posting: booked, refused, or unknown (sent, no readable answer).
TEST_F(HotelPost, EachAnswerKindGivesItsOutcomeAndALostAnswerResentIsBookedOnce)
{
    HotelOptions().timeoutMs = 400;
    sim->lateMs = 1500;
    const struct {
        Reply reply;
        HotelPosting outcome;
        int booked;
        const char *text;
    } cases[] = {
        {Reply::Fail, HotelPosting::Refused, 0,
         "Errors occured: Room is not in house\r\nPosting refused\r\n"},
        {Reply::Fault, HotelPosting::Refused, 0, "Служба гостиницы ответила ошибкой: "},
        {Reply::Http500, HotelPosting::Unknown, 0, "Служба гостиницы не дала понятного ответа"},
        {Reply::BrokenXml, HotelPosting::Unknown, 1, "Служба гостиницы не дала понятного ответа"},
        {Reply::Late, HotelPosting::Unknown, 1, "Служба гостиницы не дала понятного ответа"},
        {Reply::CloseAfterRequest, HotelPosting::Unknown, 1, "Служба гостиницы не дала понятного ответа"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.reply));
        sim->clearRecords();
        sim->reply = c.reply;
        const QUuid guid = QUuid::createUuid();
        EXPECT_EQ(Post(guid), c.outcome);
        EXPECT_EQ(sim->postings.size(), c.booked);
        EXPECT_TRUE(boxes.lastText().startsWith(QString::fromUtf8(c.text))) << boxes.lastText().toStdString();
        if (c.outcome != HotelPosting::Unknown)
            continue;
        // The same posting sent again (fresh nonce and message id) is booked once.
        sim->reply = Reply::Normal;
        EXPECT_EQ(Post(guid), HotelPosting::Accepted);
        ASSERT_EQ(sim->postings.size(), 1);
        EXPECT_EQ(sim->postings[0].guid, Wsse::BracedGuid(guid));
        EXPECT_EQ(sim->operations.size(), 2);
    }
    // A reservation the hotel does not have: FAIL with its text, logged when not interactive.
    sim->reply = Reply::Normal;
    QDir(path(QStringLiteral("logs"))).removeRecursively();
    EXPECT_EQ(Post(QUuid::createUuid(), false, QStringLiteral("101"), QStringLiteral("R999")),
              HotelPosting::Refused);
    EXPECT_EQ(logText(),
              QStringLiteral("05.03.2024 14:07:09: Errors occured: Reservation not in house\r\n\r\n"));
}

// The seam: the caller's cents as they are, the check number as the hotel's field takes it.
TEST_F(HotelPost, TheSeamSendsCentsAndTheCheckNumber)
{
    EXPECT_EQ(HotelCheckNumber(QStringLiteral("3100000123")), 3100000123u);
    EXPECT_EQ(HotelCheckNumber(QStringLiteral("4500000123")), 123u);
    EXPECT_EQ(HotelCheckNumber(QStringLiteral("abc")), 0u);

    THotelLink link;
    const QString guid = Wsse::BracedGuid(QUuid::createUuid());
    const THotelGuest guest{QStringLiteral("R101-1"), QStringLiteral("77"), QStringLiteral("John Smith"),
                            QStringLiteral("101")};
    EXPECT_EQ(link.postCheck(guid, guest, 5001, QStringLiteral("4500000123"), 4, 9,
                             {{1, QStringLiteral("Кухня"), 1250}, {2, QStringLiteral("Бар"), 38}}, true),
              HotelPosting::Accepted);
    ASSERT_EQ(sim->postings.size(), 1);
    EXPECT_EQ(sim->postings[0].guid, guid);
    EXPECT_EQ(sim->postings[0].amount, 1288);
    EXPECT_EQ(sim->postings[0].checkNumber, 123u);
}

// A dump that cannot be written never changes the result of a call.
TEST_F(HotelPost, AnUnwritableDumpDoesNotChangeTheResult)
{
    QFile blocker(path(QStringLiteral("rq_xml")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    QFile blocker2(path(QStringLiteral("rs_xml")));
    ASSERT_TRUE(blocker2.open(QIODevice::WriteOnly));
    blocker2.close();
    EXPECT_EQ(Post(QUuid::createUuid()), HotelPosting::Accepted);
    EXPECT_EQ(sim->postings.size(), 1);
    QFile::remove(path(QStringLiteral("rq_xml")));
    QFile::remove(path(QStringLiteral("rs_xml")));
}

using HotelDump = HotelTest;

// 14:07:09 on 5 March 2024 at UTC+2: the header's times are 11:07:09Z and ten years on at midnight; the dump
// is named after the second, a second request of that second appends, and no dump shows the password.
TEST_F(HotelDump, RequestsOfOneSecondGoIntoOneDumpWithoutThePassword)
{
    ASSERT_TRUE(OperaLookupRoom(QStringLiteral("101"), false).has_value());
    EXPECT_EQ(Post(QUuid::createUuid()), HotelPosting::Accepted);
    const QString rq = path(QStringLiteral("rq_xml/050324_140709.txt"));
    const QByteArray dump = ReadAll(rq);
    ASSERT_FALSE(dump.isEmpty());
    EXPECT_EQ(dump.count("<SOAP-ENV:Envelope"), 2);
    EXPECT_EQ(dump.count("\xEF\xBB\xBF"), 2);
    EXPECT_FALSE(dump.contains("s3cr")) << dump.toStdString();
    EXPECT_TRUE(dump.contains(">********</wsse:Password>"));
    EXPECT_TRUE(dump.contains("<wsu:Created>2024-03-05T11:07:09Z</wsu:Created>"));
    EXPECT_TRUE(dump.contains("<wsu:Expires>2034-03-05T00:00:00Z</wsu:Expires>"));
    const QByteArray rs = ReadAll(path(QStringLiteral("rs_xml/050324_140709.txt")));
    EXPECT_TRUE(rs.contains("ReservationLookupResponse"));
    EXPECT_TRUE(rs.contains("pmtpostingresults"));
    EXPECT_EQ(QDir(path(QStringLiteral("rq_xml"))).entryList(QDir::Files).size(), 1);

    clock.set(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 10)));
    sim->config.expectedCreated = QDateTime(QDate(2024, 3, 5), QTime(11, 7, 10), Qt::UTC);
    ASSERT_TRUE(OperaLookupRoom(QStringLiteral("101"), false).has_value());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("rq_xml/050324_140710.txt"))));
}

// The simulator as a program, started as the README starts it, with the settings file it writes.
TEST(HotelSimulatorProgram, ServesTheDemoRoomsWithTheSettingsItWrites)
{
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral(TL_HOTEL_SIMULATOR),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--write-settings"),
             dir.filePath(QStringLiteral("qz7.cfg"))});
    ASSERT_TRUE(p.waitForReadyRead(10000)) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readLine().startsWith("Hotel service simulator on http://127.0.0.1:"));
    HotelOptions() = THotelOptions{};
    HotelOptions().folder = dir.path();
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    const auto guests = OperaLookupRoom(QStringLiteral("101"), false); // the real clock and zone
    p.kill();
    p.waitForFinished();
    HotelOptions() = THotelOptions{};
    ASSERT_TRUE(guests.has_value());
    ASSERT_EQ(guests->size(), 2);
    EXPECT_EQ(guests->at(1).name, QStringLiteral("Анна Кузнецова"));
}
