#include "core/ConnectionWatch.h"
#include "core/DbError.h"
#include "core/UnitOfWork.h"
#include "sales/CheckOperations.h"
#include "sales/SplitCheckService.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/RelayedDatabase.h"
#include "tests/support/TcpRelay.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

#include <atomic>
#include <thread>

// Two tills of one workstation id and one employee pressing "new check" at the same moments on one server:
// every check gets a number of its own.
TEST(TillsOnOneServer, NewChecksPressedTogetherGetDistinctNumbers)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    ASSERT_TRUE(server.running() || server.start()) << server.error().toStdString();
    {
        TempDatabase t(TempDatabase::Schema);
        t.exec("insert into jrn_work_days (id, wallet_id, date_start) values (7, 1, '2026-03-01 08:00');\n");
        t.db().Close();
        QFile::remove(server.localPath("numbers.fdb"));
        ASSERT_TRUE(QFile::copy(t.path(), server.localPath("numbers.fdb")));
    }
    constexpr int kPresses = 50;
    std::atomic<int> ready{0}, failures{0};
    auto till = [&] {
        TFibDatabase db;
        db.DataBaseName = server.databaseName("numbers.fdb");
        db.UserName = server.adminUser();
        db.Password = server.adminPassword();
        db.Open();
        ++ready;
        while (ready < 2) {
        }
        for (int i = 0; i < kPresses; ++i) {
            try {
                // As the order entry's new check: the number and the header in one unit, run again on a
                // conflict.
                RunUnitOfWork(
                    [&](TUnitOfWork &u) {
                        const QString num = TakeCheckNum(7, 5, 1, &db);
                        u.Exec("insert into jrn_hd_checks (work_day_id, employee_id, ws_id, num) "
                               "values (7, 5, 1, :num)",
                               {{"num", num}});
                    },
                    {}, &db);
            } catch (const EAppError &e) {
                ++failures;
                ADD_FAILURE() << e.message().toStdString();
            }
        }
    };
    std::thread a(till), b(till);
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    TFibDatabase check;
    check.DataBaseName = server.databaseName("numbers.fdb");
    check.UserName = server.adminUser();
    check.Password = server.adminPassword();
    const QList<DbRow> rows =
        TUnitOfWork(&check).Select("select num from jrn_hd_checks where work_day_id = 7");
    QSet<QString> numbers;
    for (const DbRow &r : rows)
        numbers.insert(r.value("num").toString());
    EXPECT_EQ(rows.size(), 2 * kPresses);
    EXPECT_EQ(numbers.size(), 2 * kPresses);
    EXPECT_TRUE(numbers.contains(FormatCheckNum(1, 5, 2 * kPresses)));
}

// The waiter adds an item; the commit reaches the server and its reply is lost on the way back. The order
// entry looks the line up by its key: it says nothing of "not written", and the line is there once.
TEST(TillsOnOneServer, AnItemWhoseCommitReplyIsLostIsWrittenOnceAndNotReportedLost)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    ASSERT_TRUE(server.running() || server.start()) << server.error().toStdString();
    {
        TempDatabase demo(TempDatabase::SchemaAndDemo);
        demo.db().Close();
        QFile::remove(server.localPath("entry.fdb"));
        ASSERT_TRUE(QFile::copy(demo.path(), server.localPath("entry.fdb")));
    }
    TcpRelay relay(server.port());
    TFibDatabase db;
    db.DataBaseName = QString::fromStdString(relay.databaseName(server.localPath("entry.fdb").toStdString()));
    db.UserName = server.adminUser();
    db.Password = server.adminPassword();
    db.Open();
    TFibDatabase *previous = TFibDatabase::defaultDatabase();
    TFibDatabase::setDefaultDatabase(&db);
    {
        TConnectionWatch watch(&db);
        ScriptedMessageBoxes boxes;
        ScopedMessageBoxes scopedBoxes{&boxes};
        FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
        ScopedClock scopedClock{&clock};
        StartWaitersDay();
        TCheckOperations ops;
        ops.hooks.chooseTable = [](int &t) {
            t = 2;
            return true;
        };
        ops.DefaultState();
        ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
        // Armed when the line is posted in the unit: the unit's commit is the next request.
        bool armed = false;
        ops.qrJrnRcChecks.AfterPost = [&](TeFibDataSet &) {
            if (armed)
                return;
            armed = true;
            QObject::connect(db.unitTransaction(), &TFibTransaction::beforeEnd,
                             [&relay] { relay.dropNextReplyAndCut(); });
        };
        TCheckOperations::AddItem item;
        item.assortId = 101;
        EXPECT_EQ(ops.InsertRow(item), TCheckOperations::Result::Done) << boxes.lastText().toStdString();
        EXPECT_TRUE(armed);
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
        EXPECT_EQ(scalar("select count(*) from jrn_rc_checks where assort_id=101").toInt(), 1);
        EXPECT_DOUBLE_EQ(
            scalar("select summa from jrn_hd_checks where id=:id", {{"id", ops.currentCheckId()}}).toDouble(),
            85);
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
    TFibDatabase::setDefaultDatabase(previous);
}

// One of two borscht moved to another check; the move's commit reaches the server and its reply is lost. The
// move is found by the key of the moved part: nothing is said of "not written", the move ran once and both
// checks are as after one move.
TEST(TillsOnOneServer, AMoveBetweenChecksWhoseCommitReplyIsLostIsWrittenOnce)
{
    RelayedDatabase venue(TempDatabase::SchemaAndDemo, QStringLiteral("split.fdb"));
    ASSERT_TRUE(venue.ok()) << FirebirdTestServer::instance().error().toStdString();
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    StartWaitersDay();
    TCheckOperations ops;
    ops.hooks.chooseTable = [](int &t) {
        t = 2;
        return true;
    };
    ops.DefaultState();
    ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
    const int source = ops.currentCheckId();
    TCheckOperations::AddItem borscht;
    borscht.assortId = 101;
    borscht.cnt = 2;
    ASSERT_EQ(ops.InsertRow(borscht), TCheckOperations::Result::Done);
    ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
    const int target = ops.currentCheckId();

    TSplitCheckService split(ops);
    ASSERT_TRUE(split.setSource(source));
    split.targetId = target;
    int runs = 0;
    split.afterStatement = [&](int step) {
        if (step == -1)
            venue.loseNextCommitReply();
        if (step == 1)
            ++runs;
    };
    const int row = scalar("select id from jrn_rc_checks where doc_id=:d", {{"d", source}}).toInt();
    EXPECT_EQ(split.MoveRow(row, QStringLiteral("1")), TSplitCheckService::Result::Done);
    EXPECT_EQ(venue.commitsLost, 1);
    EXPECT_EQ(runs, 1); // found written, not run again
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    for (int check : {source, target}) {
        EXPECT_EQ(scalar("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", check}}).toInt(), 1);
        EXPECT_DOUBLE_EQ(scalar("select cnt from jrn_rc_checks where doc_id=:d", {{"d", check}}).toDouble(),
                         1);
        EXPECT_DOUBLE_EQ(scalar("select summa from jrn_hd_checks where id=:id", {{"id", check}}).toDouble(),
                         85);
    }
    CurrentSession() = TSession();
    Settings::ResetSettingValues();
}
