#include "core/ConnectionWatch.h"
#include "core/DbBootstrap.h"
#include "core/DbError.h"
#include "core/GeneralUtils.h"
#include "core/UnitOfWork.h"
#include "shell/ConnectionBanner.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace
{

// A demo venue on the private server with the workstation login, as `--create-database host:/path --demo`
// leaves it.
QString venueOnServer(const QString &file)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    TempDatabase demo(TempDatabase::SchemaAndDemo);
    demo.db().Close();
    QFile::remove(server.localPath(file));
    QFile::copy(demo.path(), server.localPath(file));
    const QString name = server.databaseName(file);
    DbBootstrap::ensureServerLogin(name, server.adminUser(), server.adminPassword(), "CASHIER",
                                   MakeDbPassword("cashier"));
    return name;
}

std::unique_ptr<TFibDatabase> adminConnection(const QString &name)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    auto db = std::make_unique<TFibDatabase>();
    db->DataBaseName = name;
    db->UserName = server.adminUser();
    db->Password = server.adminPassword();
    db->Open();
    return db;
}

int attachmentsOf(TFibDatabase &db, const QString &user)
{
    TUnitOfWork u(&db);
    return u.SelectOne("select count(*) as n from mon$attachments where mon$user = :u", {{"u", user}})
        ->value("n")
        .toInt();
}

void saveScreenshot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name));
}

} // namespace

TEST(ConnectionLost, NoticeShowsWhileTheServerIsAwayAndGoesWhenItReturns)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    ASSERT_TRUE(server.running() || server.start()) << server.error().toStdString();
    const QString name = venueOnServer("banner.fdb");
    TFibDatabase till;
    till.DataBaseName = name;
    till.UserName = "CASHIER";
    till.Password = MakeDbPassword("cashier");
    till.Open();
    TConnectionWatch watch(&till);
    watch.minDelayMs = 50;
    watch.maxDelayMs = 300;
    TConnectionBanner banner(&watch);

    server.kill();
    // The window that acted learns that its unit did not commit.
    try {
        TUnitOfWork u(&till);
        u.Exec("update dict_workstations set name = name");
        u.Commit();
        ADD_FAILURE() << "committed on a dead server";
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::ConnectionLost);
    }
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.text(), TConnectionBanner::waitingText());
    saveScreenshot(&banner, "connection-lost-waiting.png");

    ASSERT_TRUE(server.start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner.isVisible(); }, 3000));
    EXPECT_TRUE(till.Connected());
    EXPECT_EQ(till.UserName, "CASHIER"); // the same login
    TUnitOfWork u(&till);
    EXPECT_TRUE(u.SelectOne("select first 1 id from dict_workstations").has_value());
}

// SIGTERM (and SIGINT) end the program by its exit path: the connection closed, the process gone, whatever
// the database engine installed.
TEST(ConnectionLost, TermSignalEndsTheProgramThroughItsExitPath)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    ASSERT_TRUE(server.running() || server.start()) << server.error().toStdString();
    const QString name = venueOnServer("exit.fdb");
    auto admin = adminConnection(name);

    for (const int sig : {SIGTERM, SIGINT}) {
        QTemporaryDir work;
        QFile ini(work.filePath("config.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // UTF8: the private server reads its character sets through its own root and offers only the built-in
        // ones.
        ini.write(("[System]\nCodePage=UTF8\nDataBaseName=" + name + "\n").toUtf8());
        ini.close();
        QProcess app;
        app.setWorkingDirectory(work.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR",
                   work.path()); // its own single-instance lock: other copies may run on this machine
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TL_APP_BINARY), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return attachmentsOf(*admin, "CASHIER") == 1; }, 20000))
            << app.readAllStandardError().toStdString();
        ::kill(pid_t(app.processId()), sig);
        ASSERT_TRUE(app.waitForFinished(10000)) << "signal " << sig;
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "signal " << sig;
        EXPECT_EQ(app.exitCode(), 0) << "signal " << sig;
        EXPECT_EQ(attachmentsOf(*admin, "CASHIER"), 0) << "signal " << sig;
    }
}

// An idle till (connected, nobody working) ends within a second of SIGTERM whatever the server does: the same
// as on a server that answers when the server has stopped answering (frozen: its sockets open, its reply
// time-out far away), however the signal meets the program's own calls to it.
TEST(ConnectionLost, TermSignalEndsAnIdleTillWithinASecondWhateverTheServerDoes)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    ASSERT_TRUE(server.running() || server.start()) << server.error().toStdString();
    const QString name = venueOnServer("idleexit.fdb");
    auto admin = adminConnection(name);
    const int replyTimeoutS = 20;
    // How long the till takes from SIGTERM to its end, the server frozen just before the signal or not.
    auto endAfterSignal = [&](bool frozen) -> qint64 {
        QTemporaryDir work;
        QFile ini(work.filePath("config.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(("[System]\nCodePage=UTF8\nDbReplyTimeout=" + QString::number(replyTimeoutS) +
                   "\nDataBaseName=" + name + "\n")
                      .toUtf8());
        ini.close();
        QProcess app;
        app.setWorkingDirectory(work.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", work.path());
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TL_APP_BINARY), {});
        EXPECT_TRUE(app.waitForStarted(10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return attachmentsOf(*admin, "CASHIER") == 1; }, 20000))
            << app.readAllStandardError().toStdString();
        QTest::qWait(500); // idle at the log-on screen
        if (frozen)
            server.pause();
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(app.processId()), SIGTERM);
        const bool ended = app.waitForFinished((replyTimeoutS + 10) * 1000);
        const qint64 took = t.elapsed();
        if (frozen)
            server.resume();
        if (!ended) {
            app.kill();
            app.waitForFinished();
        }
        EXPECT_TRUE(ended) << (frozen ? "frozen" : "answering");
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << (frozen ? "frozen" : "answering");
        EXPECT_EQ(app.exitCode(), 0) << (frozen ? "frozen" : "answering");
        return took;
    };
    const qint64 answering = endAfterSignal(false);
    for (int run = 0; run < 3; ++run) {
        const qint64 frozen = endAfterSignal(true);
        EXPECT_LT(frozen, answering + 1000) << "run " << run << ": " << frozen << " ms frozen, " << answering
                                            << " ms with the server answering";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return attachmentsOf(*admin, "CASHIER") == 0; }, 10000));
}

// The same on an embedded database, whose engine installs signal handlers of its own when it starts.
TEST(ConnectionLost, TermSignalEndsTheProgramOnAnEmbeddedDatabase)
{
    QTemporaryDir work;
    TempDatabase demo(TempDatabase::SchemaAndDemo);
    demo.db().Close();
    const QString path = work.filePath("venue.fdb");
    ASSERT_TRUE(QFile::copy(demo.path(), path));
    QFile ini(work.filePath("config.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[System]\nCodePage=UTF8\nDataBaseName=" + path + "\n").toUtf8());
    ini.close();
    QProcess app;
    app.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", work.path());
    env.insert("TAVERNALINK_ADMIN_PASSWORD", "venue-admin"); // a first start: nothing asked
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TL_APP_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    // Connected: the engine has the file open.
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(app.processId());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QFileInfo &fd :
                 QDir(fdDir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                if (fd.symLinkTarget() == path)
                    return true;
            return false;
        },
        20000));
    QTest::qWait(200); // past the attach, where the engine sets its handlers
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // The file is free again: this process opens it.
    TFibDatabase db;
    db.DataBaseName = path;
    EXPECT_NO_THROW(db.Open());
}

// A window that waits for a lost server before it can tell how its write went (a unit looking its write up)
// keeps the notice shown and painted meanwhile.
TEST(ConnectionLost, NoticeIsShownWhileAWindowWaitsForTheServer)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    ASSERT_TRUE(server.running() || server.start()) << server.error().toStdString();
    const QString name = venueOnServer("waitnotice.fdb");
    TFibDatabase till;
    till.DataBaseName = name;
    till.UserName = "CASHIER";
    till.Password = MakeDbPassword("cashier");
    till.Open();
    TConnectionWatch watch(&till);
    watch.minDelayMs = 5000; // the window's own wait, not the watch, is what this shows
    TConnectionBanner banner(&watch);
    server.kill();
    EXPECT_THROW(TUnitOfWork(&till).SelectOne("select first 1 id from dict_workstations"), EAppError);
    bool shownDuringWait = false;
    QTimer::singleShot(150, [&] {
        shownDuringWait = banner.isVisible() && banner.windowHandle() && banner.windowHandle()->isExposed();
    });
    EXPECT_FALSE(WaitForConnection(&till, 800));
    EXPECT_TRUE(shownDuringWait);
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(WaitForConnection(&till, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner.isVisible(); }, 3000));
}
