#include "core/ConnectionWatch.h"
#include "core/DbError.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

// Several workstations on one server database: conflicts on one check, the server going away and coming back.
namespace
{

class ServerWork : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FirebirdTestServer &server = FirebirdTestServer::instance();
        if (!server.running())
            return;
        // One check with a work day; its rows' trigger updates the header, as every check row does.
        TempDatabase t(TempDatabase::Schema);
        t.exec("insert into jrn_work_days (id, wallet_id, date_start) values (7, 1, '2026-03-01 08:00');\n"
               "insert into jrn_hd_checks (id, work_day_id, summa) values (1, 7, 0);\n");
        t.db().Close();
        QFile::remove(server.localPath("work.fdb"));
        QFile::copy(t.path(), server.localPath("work.fdb"));
    }

    void SetUp() override
    {
        ASSERT_TRUE(server().running() || server().start()) << server().error().toStdString();
        auto db = connect();
        TUnitOfWork u(db.get());
        u.Exec("delete from jrn_rc_checks");
        u.Commit();
    }

    static FirebirdTestServer &server() { return FirebirdTestServer::instance(); }
    static std::unique_ptr<TFibDatabase> connect()
    {
        auto db = std::make_unique<TFibDatabase>();
        db->DataBaseName = server().databaseName("work.fdb");
        db->UserName = server().adminUser();
        db->Password = server().adminPassword();
        db->Open();
        return db;
    }
    static int rows(const QString &where = "1=1")
    {
        auto db = connect();
        TUnitOfWork u(db.get());
        return u.SelectOne("select count(*) as n from jrn_rc_checks where " + where)->value("n").toInt();
    }
    // A check row whose key was taken from the generator before the insert: the key finds it afterwards.
    static void addRow(TUnitOfWork &u, qint64 key)
    {
        u.Exec("insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, summa) "
               "values (:id, 1, 5, 1, 10, 10, 10)",
               {{"id", key}});
    }
};

} // namespace

TEST_F(ServerWork, EightWorkstationsOnOneCheckCommitAfterRetriesOrReportTheConflict)
{
    constexpr int kWriters = 8, kEach = 15;
    std::atomic<int> committed{0}, reported{0}, otherErrors{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&] {
            auto db = connect();
            for (int i = 0; i < kEach; ++i) {
                const qint64 key = db->Gen_Id("GEN_ID_JRN_RC_CHECKS");
                try {
                    RunUnitOfWork([&](TUnitOfWork &u) { addRow(u, key); }, {}, db.get());
                    ++committed;
                } catch (const EAppError &e) {
                    (e.kind() == ErrorKind::Conflict ? reported : otherErrors)++;
                }
            }
        });
    for (auto &t : writers)
        t.join();
    EXPECT_EQ(otherErrors, 0);
    EXPECT_EQ(committed + reported, kWriters * kEach);
    EXPECT_GT(committed, kWriters * kEach * 9 / 10); // retries let nearly all through
    EXPECT_EQ(rows(), committed.load());             // none lost, none doubled
}

TEST_F(ServerWork, ServerKilledAndRestartedMidWorkNothingDoubledUnknownOutcomeLookedUp)
{
    auto db = connect();
    TConnectionWatch watch(db.get());
    watch.minDelayMs = 50;
    watch.maxDelayMs = 400;
    QSignalSpy lost(&watch, &TConnectionWatch::lost), restored(&watch, &TConnectionWatch::restored);

    // The commit's reply is lost although the row is stored (here another connection stores it just before
    // the server dies): the unit looks its key up and is not run again.
    const qint64 key = db->Gen_Id("GEN_ID_JRN_RC_CHECKS");
    int runs = 0;
    UnitRetry retry;
    retry.alreadyDone = [&] {
        return TUnitOfWork(db.get())
            .SelectOne("select id from jrn_rc_checks where id = :id", {{"id", key}})
            .has_value();
    };
    const UnitOutcome outcome = RunUnitOfWork(
        [&](TUnitOfWork &u) {
            ++runs;
            if (runs == 1) {
                auto other = connect();
                TUnitOfWork stored(other.get());
                addRow(stored, key);
                stored.Commit();
                other->Close();
                server().kill();
                std::thread([] { server().start(); }).detach();
                return; // the commit below meets the dead server
            }
            addRow(u, key);
        },
        retry, db.get());
    EXPECT_EQ(outcome, UnitOutcome::FoundCommitted);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(rows(QStringLiteral("id = %1").arg(key)), 1);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(restored.count(), 1); // the unit's own wait reopened the connection
    EXPECT_FALSE(db->Lost());

    // Writing on while the server is killed and restarted: every row exactly once.
    constexpr int kRows = 30;
    std::thread killer([] {
        QThread::msleep(150);
        server().kill();
        QThread::msleep(300);
        server().start();
    });
    QElapsedTimer t;
    t.start();
    int found = 0;
    for (int i = 0; i < kRows; ++i) {
        ASSERT_TRUE(WaitForConnection(db.get(), 15000));
        qint64 k = 0;
        try {
            k = db->Gen_Id("GEN_ID_JRN_RC_CHECKS");
        } catch (const EAppError &e) {
            db->noteError(e);
            --i; // no key yet, nothing written: take one when the server is back
            continue;
        }
        UnitRetry r;
        r.alreadyDone = [&] {
            return TUnitOfWork(db.get())
                .SelectOne("select id from jrn_rc_checks where id = :id", {{"id", k}})
                .has_value();
        };
        if (RunUnitOfWork([&](TUnitOfWork &u) { addRow(u, k); }, r, db.get()) == UnitOutcome::FoundCommitted)
            ++found;
        QThread::msleep(15);
    }
    killer.join();
    EXPECT_EQ(rows(), kRows + 1);
    EXPECT_LT(t.elapsed(), 20000);
}

// The notice of a lost connection comes and goes with the server, without blocking the event loop.
TEST_F(ServerWork, WatchReconnectsWithinTheBackOffWhenTheServerReturns)
{
    auto db = connect();
    TFibDatabase::setDefaultDatabase(db.get());
    TConnectionWatch watch(db.get());
    watch.minDelayMs = 50;
    watch.maxDelayMs = 400;
    // A window's dataset, read before the server goes; a row arrives from another workstation meanwhile.
    TeFibDataSet rowsSeen;
    rowsSeen.setDatabase(db.get());
    rowsSeen.setSelectSQL("select id from jrn_rc_checks");
    rowsSeen.Open();
    EXPECT_EQ(rowsSeen.RecordCount(), 0);
    {
        auto other = connect();
        TUnitOfWork u(other.get());
        addRow(u, other->Gen_Id("GEN_ID_JRN_RC_CHECKS"));
        u.Commit();
    }
    server().kill();
    try {
        Db::SelectOne("select count(*) from jrn_rc_checks");
        ADD_FAILURE() << "the statement ran on a dead server";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost) << e.message().toStdString();
    }
    EXPECT_TRUE(watch.waiting());
    EXPECT_TRUE(db->Lost());
    // Long enough for a back-off without a cap to have grown past it (50, 100, 200, 400, 800 ...).
    QTest::qWait(1200);
    EXPECT_TRUE(watch.waiting());
    EXPECT_GE(watch.attempts(), 3);
    // The next try comes within one step of the cap. How long the try itself takes (the probe, the attach,
    // the datasets read again) depends on the machine's load, so the step is checked, not the clock.
    EXPECT_LE(watch.currentDelayMs(), watch.maxDelayMs);
    ASSERT_TRUE(server().start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.waiting(); }, 10000));
    EXPECT_EQ(rowsSeen.RecordCount(), 1); // read again when the connection came back
    EXPECT_EQ(Db::SelectOne("select count(*) as n from jrn_rc_checks")->value("n").toInt(), 1);
    TFibDatabase::setDefaultDatabase(nullptr);
}
