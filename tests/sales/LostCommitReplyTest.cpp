#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/UnitOfWork.h"
#include "sales/CheckOperations.h"
#include "sales/CheckPayments.h"
#include "sales/ItemSources.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/RelayedDatabase.h"

#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <memory>

// A till's change whose commit reaches the server while the reply is held back and the connection cut a
// moment later (at once, 0.1, 0.5 or 2 s): whatever the moment, the change is in the database once, nobody is
// told it was not written, and the screen shows what the database holds.
namespace
{

class LostCommitReply : public ::testing::TestWithParam<int>
{
protected:
    static void SetUpTestSuite()
    {
        venue =
            std::make_unique<RelayedDatabase>(TempDatabase::SchemaAndDemo, QStringLiteral("lostreply.fdb"));
        if (!venue->ok())
            return;
        venue->watch->minDelayMs = 50;
        venue->watch->maxDelayMs = 200;
        StartWaitersDay();
    }
    static void TearDownTestSuite()
    {
        venue.reset();
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }

    void SetUp() override
    {
        ASSERT_TRUE(venue && venue->ok()) << FirebirdTestServer::instance().error().toStdString();
        TSession &s = CurrentSession();
        Settings::WorkStationID = 1;
        Settings::NewCheckMode = QStringLiteral("TableChoice");
        s.TableID = 0;
        // The cashier: she opens checks, takes orders and payments.
        s.CurrentEmployeeID = 21;
        s.CurrentPermissions = 282230063396ull;
        ops.hooks.chooseTable = [](int &t) {
            t = 2;
            return true;
        };
        ops.DefaultState();
    }

    int openCheck()
    {
        EXPECT_EQ(ops.NewCheck(), TCheckOperations::Result::Done) << boxes.lastText().toStdString();
        return ops.currentCheckId();
    }
    TCheckOperations::Result add(int assort, double cnt = 1)
    {
        TCheckOperations::AddItem item;
        item.assortId = assort;
        item.cnt = cnt;
        return ops.InsertRow(item);
    }
    // The next unit's commit reaches the server; its reply is held back and the connection cut later.
    void loseNextCommitReply() { venue->loseNextCommitReply(GetParam()); }
    // What the person was told: nothing that calls a written change not written or of unknown outcome.
    void expectNotToldNotWritten()
    {
        EXPECT_EQ(venue->commitsLost, ++lostBefore);
        for (const auto &shown : boxes.shown())
            ADD_FAILURE() << "told: " << shown.text.toStdString();
    }
    int count(const QString &sql, const DbParams &p) { return scalar(sql, p).toInt(); }

    static std::unique_ptr<RelayedDatabase> venue;
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    TCheckOperations ops;
    int lostBefore = venue ? venue->commitsLost : 0;
};

std::unique_ptr<RelayedDatabase> LostCommitReply::venue;

} // namespace

TEST_P(LostCommitReply, NewCheck)
{
    const int before = count("select count(*) from jrn_hd_checks", {});
    const int other = openCheck(); // the list holds another check too
    loseNextCommitReply();
    ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
    expectNotToldNotWritten();
    EXPECT_EQ(count("select count(*) from jrn_hd_checks", {}), before + 2); // one new check, not two
    const int id = count("select max(id) from jrn_hd_checks", {});
    EXPECT_NE(id, other);
    // The screen stands on the new check, in a list that holds both.
    EXPECT_EQ(ops.currentCheckId(), id);
    EXPECT_TRUE(ops.LocateCheck(other));
    EXPECT_TRUE(ops.LocateCheck(id));
}

TEST_P(LostCommitReply, ItemAdd)
{
    const int doc = openCheck();
    loseNextCommitReply();
    ASSERT_EQ(add(101), TCheckOperations::Result::Done);
    expectNotToldNotWritten();
    EXPECT_EQ(count("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", doc}}), 1);
    EXPECT_DOUBLE_EQ(scalar("select summa from jrn_hd_checks where id=:d", {{"d", doc}}).toDouble(), 85);
    EXPECT_EQ(ops.currentCheckId(), doc);
    EXPECT_EQ(ops.qrJrnRcChecks.RecordCount(), 1);
    EXPECT_EQ(ops.qrJrnRcChecks.FieldByName("ASSORT_ID")->value().toInt(), 101);
}

TEST_P(LostCommitReply, QuantityChange)
{
    // The waiter: a quantity touched on the screen.
    CurrentSession().CurrentEmployeeID = 22;
    CurrentSession().CurrentPermissions = 4294984265ull;
    const int doc = openCheck();
    ASSERT_EQ(add(101), TCheckOperations::Result::Done);
    loseNextCommitReply();
    TCheckOperations::AddItem item;
    item.cnt = 3;
    item.changeMode = true;
    ASSERT_EQ(ops.InsertRow(item), TCheckOperations::Result::Done) << boxes.lastText().toStdString();
    expectNotToldNotWritten();
    EXPECT_EQ(count("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", doc}}), 1);
    EXPECT_DOUBLE_EQ(scalar("select cnt from jrn_rc_checks where doc_id=:d", {{"d", doc}}).toDouble(), 3);
    EXPECT_DOUBLE_EQ(scalar("select summa from jrn_hd_checks where id=:d", {{"d", doc}}).toDouble(), 255);
    EXPECT_EQ(ops.currentCheckId(), doc);
    EXPECT_EQ(ops.qrJrnRcChecks.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(ops.qrJrnRcChecks.FieldByName("CNT")->value().toDouble(), 3);
}

// The quantity's commit never reaches the server (dropped on the line): the till runs the change again, the
// database holds it once, and the screen shows what the database holds, the line and the header alike. The
// same quantity typed again is no news to anyone: nobody is told another workstation changed the line.
TEST_P(LostCommitReply, QuantityChangeWhoseCommitIsDroppedShowsTheStoredLine)
{
    CurrentSession().CurrentEmployeeID = 22;
    CurrentSession().CurrentPermissions = 4294984265ull;
    const int doc = openCheck();
    ASSERT_EQ(add(102), TCheckOperations::Result::Done);
    ASSERT_EQ(add(101), TCheckOperations::Result::Done);
    const int line = ops.qrJrnRcChecks.FieldByName("ID")->value().toInt();
    venue->dropNextCommit(GetParam());
    TCheckOperations::AddItem item;
    item.cnt = 3;
    item.changeMode = true;
    ASSERT_EQ(ops.InsertRow(item), TCheckOperations::Result::Done) << boxes.lastText().toStdString();
    for (const auto &shown : boxes.shown())
        ADD_FAILURE() << "told: " << shown.text.toStdString();
    EXPECT_DOUBLE_EQ(scalar("select cnt from jrn_rc_checks where id=:id", {{"id", line}}).toDouble(), 3);
    const double bill = scalar("select summa from jrn_hd_checks where id=:d", {{"d", doc}}).toDouble();
    const auto shownLine = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return ops.qrJrnRcChecks.Active(); }, 5000));
        return ops.qrJrnRcChecks.Locate("ID", line) ? ops.qrJrnRcChecks.FieldByName("CNT")->value().toDouble() : -1;
    };
    EXPECT_EQ(ops.currentCheckId(), doc);
    EXPECT_DOUBLE_EQ(shownLine(), 3);
    EXPECT_DOUBLE_EQ(ops.qrJrnRcChecks.FieldByName("SUMMA")->value().toDouble(),
                     scalar("select summa from jrn_rc_checks where id=:id", {{"id", line}}).toDouble());
    EXPECT_DOUBLE_EQ(ops.qrJrnHdChecks.FieldByName("SUMMA")->value().toDouble(), bill);
    EXPECT_EQ(ops.qrJrnRcChecks.RecordCount(), 2);

    ASSERT_TRUE(ops.qrJrnRcChecks.Locate("ID", line));
    boxes.clear();
    EXPECT_EQ(ops.InsertRow(item), TCheckOperations::Result::Done) << boxes.lastText().toStdString();
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_DOUBLE_EQ(scalar("select cnt from jrn_rc_checks where id=:id", {{"id", line}}).toDouble(), 3);
}

// On the closing window: the payment of the whole sum, with another open check listed beside this one.
TEST_P(LostCommitReply, ClosingPayment)
{
    const int doc = openCheck();
    ASSERT_EQ(add(101), TCheckOperations::Result::Done);
    openCheck();
    ASSERT_TRUE(ops.LocateCheck(doc));
    TCheckPayments pay(ops);
    pay.BuildCurrencyList();
    loseNextCommitReply();
    ASSERT_EQ(pay.AddPayment(1, QStringLiteral("85")), TCheckPayments::Result::Done);
    expectNotToldNotWritten();
    EXPECT_EQ(count("select count(*) from jrn_check_payments where doc_id=:d", {{"d", doc}}), 1);
    EXPECT_DOUBLE_EQ(
        scalar("select sum(summa) from jrn_check_payments where doc_id=:d", {{"d", doc}}).toDouble(), 85);
    // The window stays on the check it was settling.
    EXPECT_EQ(ops.currentCheckId(), doc);
    EXPECT_EQ(pay.RefreshInfo().payment, QStringLiteral("0.00"));
    EXPECT_EQ(ops.qrCheckPayments.RecordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(CutAfterMs, LostCommitReply, ::testing::Values(0, 100, 500, 2000));

// An outage: the connection is cut and the server cannot be reached.
namespace
{

struct Outage : ::testing::Test {
    RelayedDatabase venue{TempDatabase::SchemaAndDemo, QStringLiteral("outage.fdb")};
    // What the lines list showed while each message was up.
    struct Boxes : ScriptedMessageBoxes {
        std::function<void()> onShow;
        QMessageBox::StandardButton show(MsgKind kind, const QString &text, const QString &caption,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
        {
            if (onShow)
                onShow();
            return ScriptedMessageBoxes::show(kind, text, caption, buttons, defaultButton);
        }
    } boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    TCheckOperations ops;
    TItemSources src{ops};
    int doc = 0;

    void SetUp() override
    {
        ASSERT_TRUE(venue.ok()) << FirebirdTestServer::instance().error().toStdString();
        venue.watch->minDelayMs = 50;
        venue.watch->maxDelayMs = 200;
        StartWaitersDay();
        ops.hooks.chooseTable = [](int &t) {
            t = 2;
            return true;
        };
        ops.DefaultState();
        ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
        doc = ops.currentCheckId();
        src.GroupChosen(QStringLiteral("2"));
    }
    void TearDown() override
    {
        venue.relay->setRefusing(false);
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
};

} // namespace

TEST_F(Outage, OneTapGivesOneMessage)
{
    venue.relay->setRefusing(true);
    venue.relay->cutAll();
    EXPECT_THROW(Db::SelectOne("select first 1 id from jrn_work_days"), EAppError); // the loss is noticed
    EXPECT_EQ(src.ItemClick(101), TItemSources::Outcome::Refused);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("Связь с базой данных потеряна")))
        << boxes.lastText().toStdString();
}

// The item's commit reaches the server, the reply is lost and the server stays out of reach while the till
// waits to look it up: "unknown" is said with no line behind it that the database may not hold, and when the
// connection is back the list shows what the database holds.
TEST_F(Outage, AnUnknownOutcomeShowsNoUnsavedLineAndTheListFollowsTheDatabaseAfterwards)
{
    int linesBehindTheMessage = -1;
    boxes.onShow = [&] {
        linesBehindTheMessage = ops.qrJrnRcChecks.Active() ? ops.qrJrnRcChecks.RecordCount() : 0;
    };
    QObject::connect(
        &venue.db, &TFibDatabase::unitBegun, &venue.db,
        [&] {
            QObject::connect(venue.db.unitTransaction(), &TFibTransaction::beforeEnd, [&] {
                venue.relay->setRefusing(true);
                venue.relay->dropNextReplyAndCut(0);
            });
        },
        Qt::SingleShotConnection);
    TCheckOperations::AddItem item;
    item.assortId = 101;
    EXPECT_EQ(ops.InsertRow(item), TCheckOperations::Result::Refused);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(), ConnectionLostUnknownText());
    EXPECT_EQ(linesBehindTheMessage, 0);
    venue.relay->setRefusing(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ops.qrJrnRcChecks.Active(); }, 5000));
    EXPECT_EQ(ops.qrJrnRcChecks.RecordCount(),
              scalar("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", doc}}).toInt());
    EXPECT_EQ(ops.qrJrnRcChecks.RecordCount(), 1); // it had reached the server
}
