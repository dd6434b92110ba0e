#include "core/ConnectionWatch.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/TcpRelay.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <thread>

// A workstation's connection through a relay that cuts it at chosen moments, and a server that stops
// answering: every call fails as a lost connection (never anything else), the watch reconnects, and the next
// call works at once.
namespace
{

class ConnectionGuard : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FirebirdTestServer &server = FirebirdTestServer::instance();
        if (!server.running())
            return;
        TempDatabase t(TempDatabase::Schema);
        t.exec("insert into jrn_work_days (id, wallet_id, date_start) values (7, 1, '2026-03-01 08:00');\n"
               "insert into jrn_hd_checks (id, work_day_id, summa) values (1, 7, 0);\n");
        t.db().Close();
        QFile::remove(server.localPath("guard.fdb"));
        QFile::copy(t.path(), server.localPath("guard.fdb"));
    }

    void SetUp() override
    {
        ASSERT_TRUE(server().running() || server().start()) << server().error().toStdString();
        relay = std::make_unique<TcpRelay>(server().port());
        db.DataBaseName =
            QString::fromStdString(relay->databaseName(server().localPath("guard.fdb").toStdString()));
        db.UserName = server().adminUser();
        db.Password = server().adminPassword();
        db.Open();
        watch = std::make_unique<TConnectionWatch>(&db);
        watch->minDelayMs = 50;
        watch->maxDelayMs = 200;
        TUnitOfWork u(&db);
        u.Exec("delete from jrn_rc_checks");
        u.Commit();
    }

    static FirebirdTestServer &server() { return FirebirdTestServer::instance(); }
    int rowsWithKey(qint64 key)
    {
        return TUnitOfWork(&db)
            .SelectOne("select count(*) as n from jrn_rc_checks where id = :id", {{"id", key}})
            ->value("n")
            .toInt();
    }
    static void addRow(TUnitOfWork &u, qint64 key)
    {
        u.Exec("insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, summa) "
               "values (:id, 1, 5, 1, 10, 10, 10)",
               {{"id", key}});
    }
    // The watch brought the connection back and a statement runs at the first try.
    void expectBackAndWorking()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !watch->waiting(); }, 5000));
        EXPECT_TRUE(db.Connected());
        EXPECT_NO_THROW(TUnitOfWork(&db).SelectOne("select first 1 id from jrn_work_days"));
    }

    std::unique_ptr<TcpRelay> relay;
    TFibDatabase db;
    std::unique_ptr<TConnectionWatch> watch;
};

} // namespace

TEST_F(ConnectionGuard, AnIdleConnectionCutIsNoticedByTheHeartbeatAndComesBack)
{
    QSignalSpy lost(watch.get(), &TConnectionWatch::lost);
    watch->setHeartbeat(100);
    relay->cutAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost.count() == 1; }, 3000)); // no call needed
    expectBackAndWorking();
}

// The heartbeat noticed a reset a moment before the person acts, and the watch has not reconnected yet: the
// action does not fail on the old loss, it runs on a new connection (the server answers).
TEST_F(ConnectionGuard, AnActionRightAfterTheHeartbeatNoticedAResetRunsOnANewConnection)
{
    watch->minDelayMs = 60000; // the watch's own try would come much later
    QSignalSpy restored(watch.get(), &TConnectionWatch::restored);
    watch->setHeartbeat(100);
    relay->cutAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->waiting(); }, 3000));
    const auto row = TUnitOfWork(&db).SelectOne("select first 1 id from jrn_work_days");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value("id").toInt(), 7);
    EXPECT_FALSE(watch->waiting());
    EXPECT_EQ(restored.count(), 1);
}

TEST_F(ConnectionGuard, ACutInsideAFetchFailsAsLostAndTheStatementRunsAgainAfterwards)
{
    // More rows than one batch of the wire: the cursor goes back to the server while it is read.
    const QString many = "execute block returns (n integer) as begin n = 0; while (n < 200000) do begin "
                         "n = n + 1; suspend; end end";
    TUnitOfWork u(&db);
    TeFIBQuery q;
    q.setDatabase(&db);
    q.setTransaction(u.transaction());
    q.setSQL(many);
    q.ExecQuery();
    q.Next();
    relay->setRefusing(true); // the server stays away after the cut for now
    relay->cutAll();
    try {
        for (int i = 0; i < 200000 && !q.Eof(); ++i)
            q.Next();
        ADD_FAILURE() << "the whole cursor came through a cut connection";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost) << e.message().toStdString();
    }
    EXPECT_TRUE(db.Lost());
    EXPECT_TRUE(watch->waiting());
    // Meanwhile a call fails at once as lost, not as a refused statement.
    QElapsedTimer took;
    took.start();
    try {
        TUnitOfWork(&db).SelectOne("select 1 from rdb$database");
        ADD_FAILURE() << "ran while lost";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost);
    }
    EXPECT_LT(took.elapsed(), 1000);
    relay->setRefusing(false);
    expectBackAndWorking();
}

TEST_F(ConnectionGuard, ACommitWhoseReplyIsLostIsLookedUpAndNeverWrittenTwice)
{
    // With the lookup: found written, run once.
    const qint64 key = db.Gen_Id("GEN_ID_JRN_RC_CHECKS");
    int runs = 0;
    UnitRetry retry;
    retry.alreadyDone = [&] { return rowsWithKey(key) == 1; };
    const UnitOutcome outcome = RunUnitOfWork(
        [&](TUnitOfWork &u) {
            ++runs;
            addRow(u, key);
            if (runs == 1)
                relay->dropNextReplyAndCut(); // the commit reaches the server, its reply never comes back
        },
        retry, &db);
    EXPECT_EQ(outcome, UnitOutcome::FoundCommitted);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(rowsWithKey(key), 1);

    // Without a lookup the user is not told that nothing was written.
    const qint64 key2 = db.Gen_Id("GEN_ID_JRN_RC_CHECKS");
    try {
        RunUnitOfWork(
            [&](TUnitOfWork &u) {
                addRow(u, key2);
                relay->dropNextReplyAndCut();
            },
            {}, &db);
        ADD_FAILURE() << "the lost reply went unnoticed";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost);
        EXPECT_TRUE(e.outcomeUnknown());
    }
    expectBackAndWorking();
    EXPECT_EQ(rowsWithKey(key2), 1); // it was written after all
}

TEST_F(ConnectionGuard, AStoppedServerBecomesALostConnectionWithinTheBoundAndALiveOneIsWaitedFor)
{
    // Straight to the server: the reply watch cuts its own sockets.
    TFibDatabase direct;
    direct.DataBaseName = server().databaseName("guard.fdb");
    direct.UserName = server().adminUser();
    direct.Password = server().adminPassword();
    direct.replyTimeoutMs = 1000;
    direct.Open();
    TConnectionWatch directWatch(&direct);
    directWatch.minDelayMs = 50;
    directWatch.maxDelayMs = 200;
    int longCalls = 0;
    TFibDatabase::setLongCallHook([&](qint64) { ++longCalls; });

    // A statement that waits on another transaction's lock for longer than the bound is not cut: the server
    // answers the watch's question.
    {
        TFibDatabase holder;
        holder.DataBaseName = direct.DataBaseName;
        holder.UserName = direct.UserName;
        holder.Password = direct.Password;
        holder.Open();
        TUnitOfWork hold(&holder);
        hold.Exec("update jrn_hd_checks set summa = 1 where id = 1");
        std::thread release([&] {
            QThread::msleep(1600);
            hold.Rollback();
        });
        try {
            TUnitOfWork u(&direct);
            u.Exec("update jrn_hd_checks set summa = 2 where id = 1");
            u.Commit();
        } catch (const EAppError &e) {
            ADD_FAILURE() << "a waiting statement failed: " << e.message().toStdString();
        }
        release.join();
        EXPECT_TRUE(direct.Connected());
        EXPECT_EQ(longCalls, 1);
    }

    server().pause();
    QElapsedTimer t;
    t.start();
    try {
        TUnitOfWork(&direct).SelectOne("select count(*) from jrn_hd_checks");
        ADD_FAILURE() << "a stopped server answered";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost) << e.message().toStdString();
    }
    EXPECT_LT(t.elapsed(), 4000); // the bound, the question to the server and the watch's tick
    EXPECT_EQ(longCalls, 2);      // the cut call was a long one too
    EXPECT_TRUE(directWatch.waiting());
    QTest::qWait(300);
    EXPECT_TRUE(directWatch.waiting()); // not back while the server is stopped
    server().resume();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !directWatch.waiting(); }, 6000));
    EXPECT_NO_THROW(TUnitOfWork(&direct).SelectOne("select first 1 id from jrn_work_days"));
    TFibDatabase::setLongCallHook({});
}

TEST_F(ConnectionGuard, ARowPostedOrDeletedAloneWhoseCommitReplyIsLostIsSettledAndWrittenOnce)
{
    // A grid's dataset that commits each post: every write loses its commit's reply.
    TeFibDataSet ds;
    ds.setDatabase(&db);
    ds.setSelectSQL("select id, doc_id, assort_id, cnt, origin_price, price, summa from jrn_rc_checks");
    ds.AutoUpdateOptions.UpdateTableName = "JRN_RC_CHECKS";
    ds.AutoUpdateOptions.KeyFields = "ID";
    ds.AutoUpdateOptions.GeneratorName = "GEN_ID_JRN_RC_CHECKS";
    ds.AutoCommit = true;
    ds.Open();
    int lost = 0;
    const auto loseTheNextCommitReply = [&] {
        QObject::connect(
            &db, &TFibDatabase::unitBegun, &db,
            [&] {
                ++lost;
                QObject::connect(db.unitTransaction(), &TFibTransaction::beforeEnd,
                                 [&] { relay->dropNextReplyAndCut(); });
            },
            Qt::SingleShotConnection);
    };
    const auto cnt = [&](qint64 key) {
        return TUnitOfWork(&db)
            .SelectOne("select cnt from jrn_rc_checks where id = :id", {{"id", key}})
            ->value("cnt")
            .toDouble();
    };

    ds.Append();
    for (const auto &[field, value] : {std::pair{"DOC_ID", 1},
                                       {"ASSORT_ID", 5},
                                       {"CNT", 1},
                                       {"ORIGIN_PRICE", 10},
                                       {"PRICE", 10},
                                       {"SUMMA", 10}})
        ds.FieldByName(field)->setValue(value);
    loseTheNextCommitReply();
    EXPECT_NO_THROW(ds.Post()); // found by the key it took before the insert
    const qint64 key = ds.FieldByName("ID")->value().toLongLong();
    EXPECT_EQ(rowsWithKey(key), 1);
    EXPECT_EQ(ds.RecordCount(), 1);

    ds.Edit();
    ds.FieldByName("CNT")->setValue(3);
    loseTheNextCommitReply();
    EXPECT_NO_THROW(ds.Post()); // set again
    EXPECT_DOUBLE_EQ(cnt(key), 3);

    loseTheNextCommitReply();
    EXPECT_NO_THROW(ds.Delete()); // found gone
    EXPECT_EQ(rowsWithKey(key), 0);
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(lost, 3);
    expectBackAndWorking();
}

// A query that commits its own statement (no unit of work) and loses the commit's reply: the same.
TEST_F(ConnectionGuard, AQueryCommittingItsOwnStatementWhoseReplyIsLostIsNeverCalledNotWritten)
{
    TFibTransaction tr;
    tr.setDefaultDatabase(&db);
    TeFIBQuery q;
    q.setDatabase(&db);
    q.setTransaction(&tr);
    q.AutoCommit = true;
    q.setSQL("update jrn_hd_checks set summa = 6 where id = 1");
    QObject::connect(&tr, &TFibTransaction::beforeCommitRetaining, &tr, [&] { relay->dropNextReplyAndCut(); },
                     Qt::SingleShotConnection);
    try {
        q.ExecQuery();
        ADD_FAILURE() << "the lost reply went unnoticed";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost);
        EXPECT_TRUE(e.outcomeUnknown());
    }
    expectBackAndWorking();
}

TEST_F(ConnectionGuard, AStatementStandingAloneWhoseCommitReplyIsLostIsNeverCalledNotWritten)
{
    TFibDatabase *previous = TFibDatabase::defaultDatabase();
    TFibDatabase::setDefaultDatabase(&db);
    QObject::connect(
        &db, &TFibDatabase::unitBegun, &db,
        [&] {
            QObject::connect(db.unitTransaction(), &TFibTransaction::beforeEnd,
                             [&] { relay->dropNextReplyAndCut(); });
        },
        Qt::SingleShotConnection);
    // Whether the server committed it before the connection went, the program cannot tell: it says so.
    try {
        Db::Exec("update jrn_hd_checks set summa = 5 where id = 1");
        ADD_FAILURE() << "the lost reply went unnoticed";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost);
        EXPECT_TRUE(e.outcomeUnknown());
    }
    expectBackAndWorking();
    TFibDatabase::setDefaultDatabase(previous);
}

// The connection was reset while idle (nobody noticed yet: no heartbeat); the server is up. The next action
// goes through at its first try on a new connection, a write as well as a read.
TEST_F(ConnectionGuard, TheFirstActionAfterAResetGoesThroughWhileTheServerIsUp)
{
    relay->cutAll();
    QTest::qWait(200);
    EXPECT_NO_THROW(RunUnitOfWork([&](TUnitOfWork &u) { addRow(u, 900001); }, {}, &db));
    EXPECT_EQ(rowsWithKey(900001), 1);
    relay->cutAll();
    QTest::qWait(200);
    EXPECT_NO_THROW(TUnitOfWork(&db).SelectOne("select first 1 id from jrn_work_days"));
    EXPECT_FALSE(watch->waiting());

    // While the server does not answer, the action fails at once as lost (and the watch takes over).
    relay->cutAll();
    relay->setRefusing(true);
    try {
        TUnitOfWork(&db).SelectOne("select first 1 id from jrn_work_days");
        ADD_FAILURE() << "ran without a server";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost);
    }
    relay->setRefusing(false);
    expectBackAndWorking();
}

// What a lost connection tells of the change it met: a unit cut before its commit is known not written; a
// read cut while no unit was open says nothing of any write; and a list read again while the connection is
// gone keeps the rows it showed, then follows the database when the connection is back.
TEST_F(ConnectionGuard, ALostConnectionSaysNotWrittenOnlyOfAUnitCutBeforeItsCommit)
{
    TeFibDataSet list;
    list.setDatabase(&db);
    list.setSelectSQL("select id from jrn_rc_checks order by id");
    {
        TUnitOfWork u(&db);
        addRow(u, 900101);
        u.Commit();
    }
    list.Open();
    ASSERT_EQ(list.RecordCount(), 1);

    relay->setRefusing(true);
    relay->cutAll();
    try {
        TUnitOfWork u(&db);
        addRow(u, 900102);
        u.Commit();
        ADD_FAILURE() << "committed through a cut connection";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost);
        EXPECT_TRUE(e.notWritten());
        EXPECT_EQ(ConnectionLostText(e), ConnectionLostNotWrittenText());
    }
    try {
        list.Reopen();
        ADD_FAILURE() << "read through a cut connection";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost);
        EXPECT_FALSE(e.notWritten());
        EXPECT_EQ(ConnectionLostText(e), ConnectionLostInterruptedText());
    }
    EXPECT_TRUE(list.Active());
    EXPECT_EQ(list.RecordCount(), 1);

    // Another workstation adds a row meanwhile; the list shows it once the connection is back.
    {
        TFibDatabase other;
        other.DataBaseName = server().databaseName("guard.fdb");
        other.UserName = server().adminUser();
        other.Password = server().adminPassword();
        TUnitOfWork u(&other);
        addRow(u, 900103);
        u.Commit();
    }
    relay->setRefusing(false);
    expectBackAndWorking();
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.RecordCount() == 2; }, 3000));
    EXPECT_EQ(rowsWithKey(900102), 0);
}
