#include "core/ConnectionWatch.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/ExitSignals.h"
#include "core/UnitOfWork.h"
#include "sales/CheckOperations.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

// Another workstation holds the work day's row (as a till does inside "новый счет" while it takes the check
// number): this till's new check waits a bounded time, then says who holds the day and writes nothing; a
// signal to end the program ends it at once, even while it waits.
namespace
{

// The child process below takes the signals only through the program's exit path: they are blocked before any
// thread starts.
const bool lockWaitChildSignals = [] {
    if (qEnvironmentVariableIsSet("TL_LOCKWAIT_DB") || qEnvironmentVariableIsSet("TL_FROZEN_DB"))
        BlockExitSignals();
    return true;
}();

std::unique_ptr<TFibDatabase> connectAs(const QString &name, int workstation, const QString &user,
                                        const QString &password)
{
    auto db = std::make_unique<TFibDatabase>();
    db->DataBaseName = name;
    db->UserName = user;
    db->Password = password;
    // As the program names its connection.
    db->ProcessName = QStringLiteral("tavernalink workstation %1").arg(workstation);
    db->Open();
    return db;
}

// The waiter of workstation 1 in work day 7, new checks choosing table 2.
void waiterOfWorkstation1(TCheckOperations &ops)
{
    Settings::ResetSettingValues();
    Settings::WorkStationID = 1;
    Settings::NewCheckMode = QStringLiteral("TableChoice");
    TSession &s = CurrentSession();
    s = TSession();
    s.CurrentEmployeeID = 22;
    s.CurrentPermissions = 4294984265ull;
    s.WalletID = 1;
    s.CurrencyID = 1;
    s.TypePriceID = 3;
    s.WorkDayID = 7;
    ops.hooks.chooseTable = [](int &t) {
        t = 2;
        return true;
    };
    ops.DefaultState();
}

class LockWait : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FirebirdTestServer &server = FirebirdTestServer::instance();
        if (!server.running() && !server.start())
            return;
        TempDatabase demo(TempDatabase::SchemaAndDemo);
        demo.exec(
            "insert into jrn_work_days (id, date_start, wallet_id) values (7, '2026-12-16 08:00', 1);\n");
        demo.db().Close();
        QFile::remove(server.localPath("lockwait.fdb"));
        QFile::copy(demo.path(), server.localPath("lockwait.fdb"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(server().running()) << server().error().toStdString();
        name = server().databaseName("lockwait.fdb");
        holder = connectAs(name, 2, server().adminUser(), server().adminPassword());
        hold = std::make_unique<TUnitOfWork>(holder.get());
        hold->SelectOne("select id from jrn_work_days where id = 7 with lock");
    }
    void TearDown() override
    {
        hold.reset();
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
    int checks()
    {
        auto admin = connectAs(name, 0, server().adminUser(), server().adminPassword());
        return TUnitOfWork(admin.get())
            .SelectOne("select count(*) as n from jrn_hd_checks")
            ->value("n")
            .toInt();
    }
    static FirebirdTestServer &server() { return FirebirdTestServer::instance(); }
    // This program's tests of LockWaitChild in a child process with the database in the named variable.
    bool startChild(QProcess &child, const char *databaseVariable)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(databaseVariable), name);
        // The child logs in with these; it must not touch the test server (its end would stop it).
        env.insert(QStringLiteral("TL_LOCKWAIT_USER"), server().adminUser());
        env.insert(QStringLiteral("TL_LOCKWAIT_PASSWORD"), server().adminPassword());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LockWaitChild.*")});
        return child.waitForStarted();
    }

    QString name;
    std::unique_ptr<TFibDatabase> holder;
    std::unique_ptr<TUnitOfWork> hold;
};

} // namespace

TEST_F(LockWait, NewCheckGivesUpAfterTheLockTimeOutNamingTheHolderAndWritesNothing)
{
    auto till = connectAs(name, 1, server().adminUser(), server().adminPassword());
    TFibDatabase *previous = TFibDatabase::defaultDatabase();
    TFibDatabase::setDefaultDatabase(till.get());
    const int before = checks();
    const int timeout = TUnitOfWork::lockTimeout();
    TUnitOfWork::setLockTimeout(1);
    {
        ScriptedMessageBoxes boxes;
        ScopedMessageBoxes scopedBoxes{&boxes};
        TCheckOperations ops;
        waiterOfWorkstation1(ops);
        QElapsedTimer t;
        t.start();
        // As the screen's "новый счет" does.
        try {
            ops.NewCheck();
            ADD_FAILURE() << "a check was opened in a day another workstation holds";
        } catch (const EAppError &e) {
            EXPECT_EQ(e.kind(), ErrorKind::Conflict) << e.message().toStdString();
            ShowAppError(e);
        }
        // One lock time-out, not one per retry. (The server's lock clock ticks once a second: it ends the
        // wait within the time-out's last second.)
        EXPECT_LT(t.elapsed(), 1500);
        EXPECT_EQ(boxes.lastText(),
                  QStringLiteral("Эти данные одновременно изменяет рабочее место 2; изменения не "
                                 "записаны. Повторите действие."));
        EXPECT_EQ(checks(), before);

        // When the other workstation is done, the same press opens the check.
        hold->Commit();
        EXPECT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
        EXPECT_EQ(checks(), before + 1);
    }
    TUnitOfWork::setLockTimeout(timeout);
    TFibDatabase::setDefaultDatabase(previous);
}

// Another workstation holds the check (its closing, its own change of a line): an item tapped on it waits at
// most the lock time-out as the person sees it, then says who holds the check and writes nothing. Measured
// against the setting, with the same tap on the free check as the reference of what the machine adds.
TEST_F(LockWait, AnItemOnAHeldCheckWaitsTheLockTimeOutThenNamesTheHolder)
{
    hold->Rollback(); // the day is free; the check is held below
    auto till = connectAs(name, 1, server().adminUser(), server().adminPassword());
    TFibDatabase *previous = TFibDatabase::defaultDatabase();
    TFibDatabase::setDefaultDatabase(till.get());
    const int timeout = TUnitOfWork::lockTimeout();
    {
        ScriptedMessageBoxes boxes;
        ScopedMessageBoxes scopedBoxes{&boxes};
        TCheckOperations ops;
        waiterOfWorkstation1(ops);
        ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
        const int doc = ops.currentCheckId();
        auto lines = [&] {
            auto admin = connectAs(name, 0, server().adminUser(), server().adminPassword());
            return TUnitOfWork(admin.get())
                .SelectOne("select count(*) as n from jrn_rc_checks where doc_id=:d", {{"d", doc}})
                ->value("n")
                .toInt();
        };
        TCheckOperations::AddItem item;
        item.assortId = 101;
        QElapsedTimer t;
        t.start();
        ASSERT_EQ(ops.InsertRow(item), TCheckOperations::Result::Done); // the check free
        const qint64 reference = t.elapsed();
        ASSERT_EQ(lines(), 1);

        TUnitOfWork held(holder.get());
        held.Exec("update jrn_hd_checks set summa=summa where id=:d", {{"d", doc}});
        for (const int seconds : {2, 3}) {
            TUnitOfWork::setLockTimeout(seconds);
            boxes.clear();
            t.restart();
            EXPECT_EQ(ops.InsertRow(item), TCheckOperations::Result::Refused) << seconds << " s";
            const qint64 took = t.elapsed();
            EXPECT_LT(took, seconds * 1000 + 500 + reference)
                << took << " ms at " << seconds << " s; " << reference << " ms on the free check";
            EXPECT_EQ(boxes.shown().size(), 1u) << seconds << " s";
            EXPECT_EQ(boxes.lastText(),
                      QStringLiteral("Эти данные одновременно изменяет рабочее место 2; изменения не "
                                     "записаны. Повторите действие."))
                << seconds << " s";
            EXPECT_EQ(lines(), 1) << seconds << " s";
        }
        held.Rollback();
    }
    TUnitOfWork::setLockTimeout(timeout);
    TFibDatabase::setDefaultDatabase(previous);
}

// The check held for a moment only: the item waits and goes in, and the person is told nothing more than of
// any item.
TEST_F(LockWait, AnItemOnACheckHeldForAMomentGoesInWithoutAWord)
{
    hold->Rollback();
    auto till = connectAs(name, 1, server().adminUser(), server().adminPassword());
    TFibDatabase *previous = TFibDatabase::defaultDatabase();
    TFibDatabase::setDefaultDatabase(till.get());
    const int timeout = TUnitOfWork::lockTimeout();
    TUnitOfWork::setLockTimeout(5);
    {
        ScriptedMessageBoxes boxes;
        ScopedMessageBoxes scopedBoxes{&boxes};
        TCheckOperations ops;
        waiterOfWorkstation1(ops);
        ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
        const int doc = ops.currentCheckId();
        QProcess child;
        qputenv("TL_HOLD_CHECK", QByteArray::number(doc));
        qputenv("TL_HOLD_MS", "1500");
        const bool started = startChild(child, "TL_HOLD_CHECK_DB");
        qunsetenv("TL_HOLD_CHECK");
        qunsetenv("TL_HOLD_MS");
        ASSERT_TRUE(started);
        QString out;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                child.waitForReadyRead(50);
                out += QString::fromUtf8(child.readAll());
                return out.contains(QLatin1String("holding"));
            },
            30000))
            << out.toStdString();
        TCheckOperations::AddItem item;
        item.assortId = 101;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(ops.InsertRow(item), TCheckOperations::Result::Done) << boxes.lastText().toStdString();
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
        EXPECT_EQ(ops.qrJrnRcChecks.RecordCount(), 1);
        child.waitForFinished(10000);
        out += QString::fromUtf8(child.readAll());
        EXPECT_TRUE(out.contains(QLatin1String("released"))) << out.toStdString();
        EXPECT_GE(t.elapsed(), 500) << "the check was not held while the item was tapped";
    }
    TUnitOfWork::setLockTimeout(timeout);
    TFibDatabase::setDefaultDatabase(previous);
}

// Runs only in the child process of the test above: workstation 2 holds a check for a while, then lets go.
TEST(LockWaitChild, HoldACheck)
{
    if (!qEnvironmentVariableIsSet("TL_HOLD_CHECK_DB"))
        GTEST_SKIP() << "run by LockWait.AnItemOnACheckHeldForAMomentGoesInWithoutAWord";
    auto db = connectAs(qEnvironmentVariable("TL_HOLD_CHECK_DB"), 2, qEnvironmentVariable("TL_LOCKWAIT_USER"),
                        qEnvironmentVariable("TL_LOCKWAIT_PASSWORD"));
    TUnitOfWork held(db.get());
    held.Exec("update jrn_hd_checks set summa=summa where id=:d", {{"d", qEnvironmentVariable("TL_HOLD_CHECK")}});
    std::puts("holding");
    std::fflush(stdout);
    QThread::msleep(qEnvironmentVariableIntValue("TL_HOLD_MS"));
    held.Commit();
    std::puts("released");
    std::fflush(stdout);
}

// A till waiting for the held day (with a lock wait far longer than the test) is ended by SIGTERM within a
// second, through its exit path, with nothing written.
TEST_F(LockWait, TermSignalEndsATillWaitingForAHeldWorkDayWithinASecond)
{
    const int before = checks();
    QProcess child;
    ASSERT_TRUE(startChild(child, "TL_LOCKWAIT_DB"));
    QString out;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            child.waitForReadyRead(50);
            out += QString::fromUtf8(child.readAll());
            return out.contains(QLatin1String("pressing new check"));
        },
        30000))
        << out.toStdString();
    QTest::qWait(500); // well inside the wait for the day's row
    EXPECT_EQ(child.state(), QProcess::Running);
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(child.processId()), SIGTERM);
    const bool ended = child.waitForFinished(5000);
    const qint64 took = t.elapsed();
    out += QString::fromUtf8(child.readAll());
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    EXPECT_TRUE(ended) << out.toStdString();
    EXPECT_LT(took, 1000) << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("exit path"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("check opened"))) << out.toStdString();
    hold->Rollback();
    EXPECT_EQ(checks(), before);
}

// Runs only in the child process of the test above.
TEST(LockWaitChild, NewCheckWaitingForTheWorkDay)
{
    if (!qEnvironmentVariableIsSet("TL_LOCKWAIT_DB"))
        GTEST_SKIP() << "run by LockWait.TermSignalEndsATillWaitingForAHeldWorkDayWithinASecond";
    auto till = connectAs(qEnvironmentVariable("TL_LOCKWAIT_DB"), 1, qEnvironmentVariable("TL_LOCKWAIT_USER"),
                          qEnvironmentVariable("TL_LOCKWAIT_PASSWORD"));
    TFibDatabase::setDefaultDatabase(till.get());
    TUnitOfWork::setLockTimeout(60);
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TCheckOperations ops;
    waiterOfWorkstation1(ops);
    InstallExitSignals([] {
        std::puts("exit path");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(0, [&] {
        std::puts("pressing new check");
        std::fflush(stdout);
        try {
            ops.NewCheck();
            std::puts("check opened");
        } catch (const EAppError &e) {
            ShowAppError(e);
        }
        std::fflush(stdout);
    });
    QCoreApplication::exec();
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString(); // nothing shown on the way out
    TFibDatabase::setDefaultDatabase(nullptr);
}

// A till whose tap waits on a server that stopped answering (frozen, its sockets open; the reply time-out
// far away) is ended by SIGTERM within a second, through its exit path, with nothing written.
TEST_F(LockWait, TermSignalEndsATillWhoseTapWaitsOnAFrozenServerWithinASecond)
{
    hold->Rollback(); // no row is held here: the server itself stops answering
    const int lines = TUnitOfWork(holder.get()).SelectOne("select count(*) as n from jrn_rc_checks")->value("n").toInt();
    QProcess child;
    ASSERT_TRUE(startChild(child, "TL_FROZEN_DB"));
    QString out;
    const auto readUntil = [&](const char *what) {
        return QTest::qWaitFor(
            [&] {
                child.waitForReadyRead(50);
                out += QString::fromUtf8(child.readAll());
                return out.contains(QLatin1String(what));
            },
            30000);
    };
    ASSERT_TRUE(readUntil("ready")) << out.toStdString();
    server().pause();
    child.write("go\n");
    const bool tapped = readUntil("tapping");
    QTest::qWait(300); // the tap waits on the frozen server
    EXPECT_EQ(child.state(), QProcess::Running);
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(child.processId()), SIGTERM);
    const bool ended = child.waitForFinished(5000);
    const qint64 took = t.elapsed();
    server().resume();
    out += QString::fromUtf8(child.readAll());
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(tapped) << out.toStdString();
    EXPECT_TRUE(ended) << out.toStdString();
    EXPECT_LT(took, 1000) << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("exit path"))) << out.toStdString();
    EXPECT_EQ(TUnitOfWork(holder.get()).SelectOne("select count(*) as n from jrn_rc_checks")->value("n").toInt(),
              lines);
}

// Runs only in the child process of the test above: the cashier's check of day 7 on the server, the
// connection watched as the program watches it (a reply time-out of five seconds), and an item tapped when
// the parent says so (it has frozen the server by then).
TEST(LockWaitChild, ItemTapOnAFrozenServer)
{
    if (!qEnvironmentVariableIsSet("TL_FROZEN_DB"))
        GTEST_SKIP() << "run by LockWait.TermSignalEndsATillWhoseTapWaitsOnAFrozenServerWithinASecond";
    TFibDatabase till;
    till.DataBaseName = qEnvironmentVariable("TL_FROZEN_DB");
    till.UserName = qEnvironmentVariable("TL_LOCKWAIT_USER");
    till.Password = qEnvironmentVariable("TL_LOCKWAIT_PASSWORD");
    till.replyTimeoutMs = 5000;
    till.Open();
    TConnectionWatch watch(&till);
    TFibDatabase::setDefaultDatabase(&till);
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TCheckOperations ops;
    waiterOfWorkstation1(ops);
    const int doc = int(Db::NextId("GEN_ID_JRN_HD_CHECKS"));
    Db::Exec("insert into jrn_hd_checks (id, num, work_day_id, ws_id, employee_id, currency_id, wallet_id, "
             "type_price_id) values (:id, '1002200099', 7, 1, 22, 1, 1, 3)",
             {{"id", doc}});
    ops.DefaultState();
    ASSERT_TRUE(ops.LocateCheck(doc));
    InstallExitSignals([] {
        std::puts("exit path");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        input.setEnabled(false);
        std::puts("tapping");
        std::fflush(stdout);
        try {
            TCheckOperations::AddItem item;
            item.assortId = 112;
            ops.InsertRow(item);
            std::puts("tap answered");
        } catch (const EAppError &e) {
            ShowAppError(e);
        }
        std::fflush(stdout);
    });
    std::puts("ready");
    std::fflush(stdout);
    QCoreApplication::exec();
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString(); // nothing shown on the way out
    TFibDatabase::setDefaultDatabase(nullptr);
}
