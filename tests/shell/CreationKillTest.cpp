#include "core/DbBootstrap.h"
#include "core/FibDatabase.h"
#include "core/GeneralUtils.h"
#include "core/IniFile.h"
#include "core/PrgSettings.h"
#include "tests/support/FirebirdTestServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

// `--create-database NAME --demo` killed right after a line of its output, then run again: the rerun ends
// with a complete database, its workstation login and the demo's working folder, on a server and in a file.
namespace
{

struct CreationRun {
    int exitCode = -1;
    QStringList lines;
};

// Runs the creation in folder; killAfter >= 0 kills it as soon as that many lines came out, killAt as soon as
// a line starting so came out.
CreationRun runCreation(const QString &folder, const QString &name, int killAfter, const QString &killAt = {})
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ISC_USER", FirebirdTestServer::instance().adminUser());
    env.insert("ISC_PASSWORD", FirebirdTestServer::instance().adminPassword());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TL_APP_BINARY), {"--create-database", name, "--demo"});
    CreationRun run;
    if (!p.waitForStarted(10000))
        return run;
    while (p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        while (p.canReadLine()) {
            run.lines << QString::fromLocal8Bit(p.readLine()).trimmed();
            if ((killAfter >= 0 && run.lines.size() >= killAfter) ||
                (!killAt.isEmpty() && run.lines.last().startsWith(killAt))) {
                ::kill(pid_t(p.processId()), SIGKILL);
                p.waitForFinished(10000);
                return run;
            }
        }
    }
    p.waitForFinished(60000);
    while (p.canReadLine())
        run.lines << QString::fromLocal8Bit(p.readLine()).trimmed();
    run.exitCode = p.exitCode();
    return run;
}

void expectComplete(const QString &folder, const QString &name, bool server, const std::string &where)
{
    DbBootstrap::CreateOptions o;
    o.adminUser = FirebirdTestServer::instance().adminUser();
    o.adminPassword = FirebirdTestServer::instance().adminPassword();
    EXPECT_TRUE(DbBootstrap::databaseComplete(name, o)) << where;
    if (server) { // the workstation login connects and reads, with the password the folder's store keeps
        TeProgramSettings sts;
        sts.DbName = QDir(folder).filePath("config.cfg");
        sts.Key = InstallationStoreKey();
        QString password;
        EXPECT_NO_THROW(sts.Open()) << where;
        for (const TeProgramSettings::Row &r : sts.rows())
            if (r.name == "CashPassword")
                password = r.value;
        EXPECT_GE(password.size(), 32) << where;
        TFibDatabase till;
        till.DataBaseName = name;
        till.UserName = "CASHIER";
        till.Password = MakeDbPassword(password);
        EXPECT_NO_THROW(till.Open()) << where;
        if (till.Connected())
            EXPECT_EQ(DbBootstrap::checkDatabase(till), DbBootstrap::DatabaseState::Ready) << where;
    }
    const TIniFile ini(QDir(folder).filePath("config.ini"));
    EXPECT_EQ(ini.readString("System", "DataBaseName", QString()), name) << where;
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("demo_transport.dbf"))) << where;
}

} // namespace

TEST(CreationKilled, EveryRerunEndsWithTheDatabaseItsLoginAndItsFolder)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    ASSERT_TRUE(server.running() || server.start()) << server.error().toStdString();
    // Killed right after the marker's line (its row may not be written yet), after the database was done and
    // after the login was made, on the server.
    for (const char *at : {"Marker", "Database created", "Workstation login"}) {
        QTemporaryDir folder;
        // Each folder makes the login anew with a password of its own.
        server.dropUser("CASHIER");
        const QString name = server.databaseName(QStringLiteral("kill-%1.fdb").arg(QLatin1String(at).size()));
        runCreation(folder.path(), name, -1, QLatin1String(at));
        const CreationRun rerun = runCreation(folder.path(), name, -1);
        EXPECT_EQ(rerun.exitCode, 0) << "killed at " << at << ": " << rerun.lines.join('\n').toStdString();
        expectComplete(folder.path(), name, true, std::string("killed at ") + at);
    }
    server.dropUser("CASHIER");
    // A file database killed after it was done (the working folder half made).
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath("venue.fdb");
    runCreation(folder.path(), file, -1, "Database created");
    const CreationRun rerun = runCreation(folder.path(), file, -1);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.lines.join('\n').toStdString();
    expectComplete(folder.path(), file, false, "file");
}
