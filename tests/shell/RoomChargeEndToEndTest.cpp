// The room charge through the real hotel link against the hotel service simulator on loopback: a posting
// whose answer is lost (the connection dropped, or the program killed once the request left) adds no
// payment, and charging the check again books it once.
#include "core/Session.h"
#include "core/UnitOfWork.h"
#include "hotel/HotelLink.h"
#include "sales/CheckOperations.h"
#include "sales/CheckPayments.h"
#include "sales/CloseCheck.h"
#include "tests/hotel/HotelFixture.h"
#include "tests/support/RecordingSeams.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/digits.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTest>

namespace
{

const QDateTime kNoon(QDate(2026, 12, 16), QTime(12, 0));

// The hotel link's surroundings for this process: the settings folder, a short time-out, a zone of UTC+2.
void useHotelFolder(const QString &folder)
{
    HotelOptions() = THotelOptions{};
    HotelOptions().folder = folder;
    HotelOptions().timeoutMs = 5000;
    HotelOptions().zone = QTimeZone(2 * 3600);
}

// The demo venue as the waiter of workstation 1 sees it, on the administrator's rights; a work day open.
void roomChargeSession()
{
    Settings::ResetSettingValues();
    Settings::WorkStationID = 1;
    Settings::NewCheckMode = QStringLiteral("TableChoice");
    Settings::ShowClientInfo = QStringLiteral("CheckReservation");
    TSession &s = CurrentSession();
    s = TSession();
    s.CurrentEmployeeID = 22;
    s.CurrentPermissions = 809548566307108ull; // the administrator
    s.WalletID = 1;
    s.CurrencyID = 1;
    s.NCurrencyID = 1;
    s.CurrencyName = QStringLiteral("грн");
    s.TypePriceID = 3;
    s.WorkDayID = 7;
}

QVariant firstValue(const QString &sql, const DbParams &p)
{
    const auto row = Db::SelectOne(sql, p);
    return row ? row->first() : QVariant();
}

} // namespace

struct RoomChargeEndToEnd : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{kNoon};
    ScopedClock scopedClock{&clock};
    TCheckOperations ops;
    QTemporaryDir dir;
    THotelSimulator sim;
    THotelLink link;
    ScopedCheckSeams seams{TCheckSeams{nullptr, nullptr, &link, nullptr}};
    std::unique_ptr<TCheckPayments> pay;
    int doc = 0;

    void SetUp() override
    {
        roomChargeSession();
        Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (7, :d, 1)"),
                 {{"d", QDateTime(kNoon.date(), QTime(8, 0))}});
        ops.hooks.chooseTable = [](int &t) {
            t = 2;
            return true;
        };
        ops.DefaultState();
        ASSERT_TRUE(sim.listen());
        sim.rooms[QStringLiteral("101")] = {
            {QStringLiteral("R101-1"), QStringLiteral("John"), QStringLiteral("Smith")},
            {QStringLiteral("R101-2"), QStringLiteral("Анна"), QStringLiteral("Кузнецова")}};
        // 12:00 in UTC+2 as the service's clock reads it: the standard-time bias less an hour.
        sim.config.expectedCreated = QDateTime(kNoon.date(), QTime(9, 0), Qt::UTC);
        sim.config.expectedToday = kNoon.date();
        ASSERT_TRUE(WriteHotelSettings(dir.filePath(QStringLiteral("qz7.cfg")), sim.url(), sim.config));
        useHotelFolder(dir.path());
        ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
        doc = ops.currentCheckId();
        // Borscht 2 x 85 and a coffee: two sales groups, 210.00.
        for (const auto &[assort, summa] : {std::pair{101, 170}, std::pair{111, 40}})
            Db::Exec(QStringLiteral("insert into jrn_rc_checks (doc_id, assort_id, cnt, price, origin_price, "
                                    "summa, to_print) values (:d, :a, 1, :s, :s, :s, 0)"),
                     {{"d", doc}, {"a", assort}, {"s", summa}});
        newPayments();
    }
    void TearDown() override
    {
        pay.reset();
        HotelOptions() = THotelOptions{};
        EXPECT_TRUE(sim.rejections.isEmpty()) << sim.rejections.join(QLatin1Char('\n')).toStdString();
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
    void newPayments()
    {
        pay = std::make_unique<TCheckPayments>(ops);
        pay->chooseGuest = [](const QStringList &names) {
            EXPECT_EQ(names, QStringList({QStringLiteral("John Smith"), QStringLiteral("Анна Кузнецова")}));
            return 1;
        };
        pay->BuildCurrencyList();
        pay->RefreshInfo();
    }
    QList<DbRow> payments()
    {
        return Db::Select(
            QStringLiteral("select payment_type, summa from jrn_check_payments where doc_id=:d"),
            {{"d", doc}});
    }
    int postingState()
    {
        return firstValue(QStringLiteral("select state from jrn_hotel_postings where doc_id=:d"),
                          {{"d", doc}})
            .toInt();
    }
    // The cashier types the room again, answers Yes and the check is paid by one kind-4 row; the hotel
    // holds the one posting, sent twice under its GUID.
    void chargeAgainIsBookedOnce()
    {
        sim.postingReply.reset();
        boxes.answer(QMessageBox::Yes);
        EXPECT_EQ(pay->ClientByCard(QStringLiteral("101")), TCheckPayments::Result::Done);
        const auto rows = payments();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value("payment_type").toInt(), 4);
        EXPECT_DOUBLE_EQ(rows[0].value("summa").toDouble(), 210);
        EXPECT_EQ(pay->RefreshInfo().payment, QStringLiteral("0.00"));
        EXPECT_EQ(postingState(), 1);
        ASSERT_EQ(sim.postings.size(), 1);
        const QString guid =
            firstValue(QStringLiteral("select posting_guid from jrn_hotel_postings where doc_id=:d"),
                       {{"d", doc}})
                .toString();
        EXPECT_EQ(sim.postings[0].guid, guid);
        EXPECT_EQ(sim.postings[0].reservationId, QStringLiteral("R101-2"));
        EXPECT_EQ(sim.postings[0].amount, 21000);
        EXPECT_EQ(sim.operations.filter(guid, Qt::CaseInsensitive).size(), 2)
            << sim.operations.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(boxes.lastText(), guid);
    }
};

TEST_F(RoomChargeEndToEnd, TheHotelBooksThePostingAndDropsTheConnection)
{
    sim.postingReply = THotelSimulator::Reply::CloseAfterRequest;
    EXPECT_FALSE(pay->FetchReservation(QStringLiteral("101")));
    EXPECT_TRUE(payments().isEmpty());
    EXPECT_EQ(postingState(), 3);
    EXPECT_EQ(sim.postings.size(), 1);
    chargeAgainIsBookedOnce();
}

// The program charging the room is this test program started again, running the test below.
TEST_F(RoomChargeEndToEnd, TheProgramIsKilledOnceTheRequestLeft)
{
    db.db().Close();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TL_ROOM_CHARGE_DB"), db.path());
    env.insert(QStringLiteral("TL_ROOM_CHARGE_DIR"), dir.path());
    env.insert(QStringLiteral("TL_ROOM_CHARGE_DOC"), QString::number(doc));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The answer would come after the program's death.
    sim.postingReply = THotelSimulator::Reply::Late;
    sim.log = [&](const QString &line) {
        if (line.contains(QStringLiteral(" room 101, ")))
            program.kill();
    };
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=RoomChargeProgram.ChargesTheRoom")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60000));
    sim.log = nullptr;
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit) << program.readAllStandardOutput().toStdString();
    EXPECT_EQ(sim.postings.size(), 1);

    db.db().Open();
    ops.DefaultState();
    ASSERT_TRUE(ops.LocateCheck(doc));
    newPayments();
    EXPECT_TRUE(payments().isEmpty());
    EXPECT_EQ(postingState(), 0); // sent, never answered
    chargeAgainIsBookedOnce();
}

// Run only as the program of the test above: charges room 101 of its check and waits for the answer.
TEST(RoomChargeProgram, ChargesTheRoom)
{
    const QString path = qEnvironmentVariable("TL_ROOM_CHARGE_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "started by RoomChargeEndToEnd.TheProgramIsKilledOnceTheRequestLeft";
    TFibDatabase database;
    database.DataBaseName = path;
    database.Open();
    TFibDatabase::setDefaultDatabase(&database);
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{kNoon};
    ScopedClock scopedClock{&clock};
    roomChargeSession();
    useHotelFolder(qEnvironmentVariable("TL_ROOM_CHARGE_DIR"));
    THotelLink link;
    ScopedCheckSeams seams{TCheckSeams{nullptr, nullptr, &link, nullptr}};
    TCheckOperations ops;
    ops.DefaultState();
    ASSERT_TRUE(ops.LocateCheck(qEnvironmentVariableIntValue("TL_ROOM_CHARGE_DOC")));
    TCheckPayments pay{ops};
    pay.chooseGuest = [](const QStringList &) { return 1; };
    pay.BuildCurrencyList();
    pay.RefreshInfo();
    pay.FetchReservation(QStringLiteral("101"));
    ADD_FAILURE() << "the program was to be killed while it waited for the hotel";
}

// The cashier's way: room 101 typed on the pad of the closing window's card field, Yes to 1166, the second
// guest touched in the list; the posting id is shown and the check is paid by one kind-4 row.
TEST_F(RoomChargeEndToEnd, TheCashierChargesTheRoomFromTheClosingWindow)
{
    ops.DefaultState();
    ASSERT_TRUE(ops.LocateCheck(doc));
    TCloseCheckFrm w(ops, nullptr, {});
    w.iniFile = dir.filePath(QStringLiteral("config.ini"));
    w.resize(1024, 700);
    ShowAndWait(&w);
    QStringList offered;
    std::function<void()> pickGuest = [&] {
        WhenModal([&](QWidget *dlg) {
            auto *list = dlg->findChild<QListWidget *>(QStringLiteral("StrList"));
            if (!list) { // the pad is still closing
                pickGuest();
                return;
            }
            for (int i = 0; i < list->count(); ++i)
                offered << list->item(i)->text();
            TouchTap(list->viewport(), list->visualItemRect(list->item(1)).center());
        });
    };
    WhenModal([&](QWidget *dlg) {
        auto *pad = qobject_cast<Tdigits_fm *>(dlg);
        ASSERT_NE(pad, nullptr);
        for (const char *key : {"1", "0", "1"})
            TouchTap(pad->Key(QLatin1String(key)));
        pickGuest();
        TouchTap(pad->btOk);
    });
    boxes.answer(QMessageBox::Yes);
    QTest::mouseClick(w.edClientCard, Qt::LeftButton);
    EXPECT_EQ(offered, QStringList({QStringLiteral("John Smith"), QStringLiteral("Анна Кузнецова"),
                                    QStringLiteral("Отменить")}));
    ASSERT_EQ(sim.postings.size(), 1);
    EXPECT_EQ(boxes.lastText(), sim.postings[0].guid);
    EXPECT_EQ(w.edClientCard->text(), QStringLiteral("101"));
    EXPECT_EQ(w.edClientName->text(), QStringLiteral("Анна Кузнецова"));
    EXPECT_EQ(w.edPayment->text(), QStringLiteral("0.00"));
    ASSERT_EQ(payments().size(), 1);
    EXPECT_EQ(payments()[0].value("payment_type").toInt(), 4);
    if (qEnvironmentVariableIsSet("TL_SCREENSHOTS"))
        w.grab().save(qEnvironmentVariable("TL_SCREENSHOTS") + QStringLiteral("/room-charge.png"));
}
