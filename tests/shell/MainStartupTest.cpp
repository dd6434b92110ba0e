#include "core/DbBootstrap.h"
#include "core/GeneralUtils.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/ProgramLog.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/ReceiptContract.h"
#include "shell/AdminPassword.h"
#include "shell/AdminPasswordFrm.h"
#include "shell/Main.h"
#include "shell/Pass.h"
#include "shell/ShellDb.h"
#include "shell/ShellSettings.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/PtyDevice.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TcpRelay.h"
#include "tests/support/TempDatabase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{

struct StartupFixture : ::testing::Test {
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped{&boxes};
    ShellSettings saved = ShellConfig();
    ~StartupFixture() override { ShellConfig() = saved; }
};

QStringList texts(const ScriptedMessageBoxes &b)
{
    QStringList out;
    for (const auto &s : b.shown())
        out << s.text;
    return out;
}

// A fresh copy of a fixture database in the test server's data folder, and its name for a client; empty when
// the server cannot run.
QString copyToServer(TempDatabase::Content content, const QString &file)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    if (!server.running() && !server.start())
        return QString();
    TempDatabase source(content);
    source.db().Close();
    QFile::remove(server.localPath(file));
    return QFile::copy(source.path(), server.localPath(file)) ? server.databaseName(file) : QString();
}

// The demo's database on the test server with the workstation login CASHIER under `password` (made anew), and
// the server's administrator connected to it as `admin`; empty when the server cannot run.
QString serverDatabaseWithTillLogin(const QString &file, const QString &password, TFibDatabase &admin)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    const QString database = copyToServer(TempDatabase::SchemaAndDemo, file);
    if (database.isEmpty())
        return database;
    server.dropUser("CASHIER");
    DbBootstrap::ensureServerLogin(database, server.adminUser(), server.adminPassword(), "CASHIER",
                                   MakeDbPassword(password));
    admin.DataBaseName = database;
    admin.UserName = server.adminUser();
    admin.Password = server.adminPassword();
    admin.Open();
    return database;
}

} // namespace

TEST_F(StartupFixture, MissingDatabaseNameAndUnreachableDatabase)
{
    TMainForm f;
    f.instanceCounter = [] { return 1; };
    f.settingsLoader = [](ShellSettings &s) {
        s = ShellSettings();
        s.cashPassword = "x";
    };
    f.FormShow();
    EXPECT_EQ(texts(boxes), (QStringList{"При установке программы не настроены параметры базы данных."}));
    EXPECT_TRUE(f.ForceClose);
    EXPECT_FALSE(f.tmTime.isActive()); // a window that closes starts nothing
    EXPECT_FALSE(f.tmOrder.isActive());
    EXPECT_EQ(f.Timer.interval(), 500);
}

TEST_F(StartupFixture, PortsTimersAndDevicesFromSettings)
{
    PtyDevice reader;
    TMainForm f;
    f.instanceCounter = [] { return 1; };
    f.settingsLoader = [&](ShellSettings &s) {
        s = ShellSettings();
        s.cashPassword = "x";
        s.dataBaseName = "/nonexistent/demo.fdb";
        s.comPort1 = reader.slavePath();
        s.comPortAttr1 = 1;
        s.comPort2 = "/dev/no-such-tty";
        s.cardTimeOut = 101;
        s.orderTimeRefresh = 5000;
        s.printMode = "Fiscal";
        s.cashPrinter = "IKS";
        s.oleObjectName = kFiscalSimulatorClass;
        s.scaleType = "Digi";
        s.scaleOleName = "Missing.Scales";
    };
    f.FormShow();
    const QStringList shown = texts(boxes);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], "Не могу открыть порт /dev/no-such-tty");
    EXPECT_TRUE(shown[1].startsWith("Весы не подключены"));
    EXPECT_TRUE(shown[2].startsWith("Не найден путь к базе данных")); // the start-up reached the database
    EXPECT_TRUE(f.devices.port1.isOpen());
    EXPECT_TRUE(f.UseBarcodes());
    EXPECT_EQ(f.Timer.interval(), 101);
    EXPECT_TRUE(f.tmOrder.isActive());
    EXPECT_EQ(f.tmOrder.interval(), 5000);
    ASSERT_TRUE(f.devices.prn);
    EXPECT_EQ(f.devices.prn->simulatorLog()->calls.first(), "OpenEx(1,9600)");
    EXPECT_TRUE(f.lbVersion->text().startsWith("версия "));
}

TEST_F(StartupFixture, SecondCopyClosesAtOnce)
{
    TMainForm f;
    f.instanceCounter = [] { return 2; };
    bool loaded = false;
    f.settingsLoader = [&](ShellSettings &) { loaded = true; };
    f.FormShow();
    EXPECT_TRUE(f.ForceClose);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(StartupFixture, CloseAsksUnlessForcedAndIsRefusedInClientInfoMode)
{
    TMainForm f;
    boxes.answer(QMessageBox::No);
    EXPECT_FALSE(f.close());
    EXPECT_EQ(boxes.lastText(), "Вы хотите выйти из программы?");
    ShellConfig().newCheckMode = "ClientInfo";
    f.ForceClose = true;
    EXPECT_FALSE(f.close());
    ShellConfig().newCheckMode.clear();
    bool shutdown = false;
    SetShutdownHook([&] { shutdown = true; });
    ShellConfig().shellMode = "Yes";
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(shutdown);
    SetShutdownHook(nullptr);
}

// The database cannot be used: each cause named, never "no path or network".
TEST_F(StartupFixture, UnfinishedDatabaseAndFileHeldByAnotherProgramAreNamed)
{
    auto start = [&](const QString &path, const QString &user) {
        boxes.clear();
        TMainForm f;
        f.instanceCounter = [] { return 1; };
        f.settingsLoader = [&](ShellSettings &s) {
            s = ShellSettings();
            s.dataBaseName = path;
            s.cashUserName = user;
            s.cashPassword = "x";
            s.codePage = "UTF8";
        };
        f.FormShow();
        EXPECT_TRUE(f.ForceClose) << path.toStdString();
        return boxes.lastText();
    };
    TempDatabase empty(TempDatabase::Empty);
    const QString emptyPath = empty.path();
    empty.db().Close();
    EXPECT_TRUE(start(emptyPath, "SYSDBA").contains("нет отметки о версии схемы"));

    TempDatabase schema(TempDatabase::Schema);
    schema.db().Close();
    EXPECT_TRUE(start(schema.path(), "NOBODY").contains("У пользователя базы данных NOBODY нет прав"));

    // Files that are no database, small or large, are named as such.
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray content;
    } notDatabases[] = {{"notes.txt", "[System]\nDataBaseName=x\n"},
                        {"zeros.fdb", QByteArray(64 * 1024, '\0')},
                        {"empty.fdb", QByteArray()}};
    for (const auto &f : notDatabases) {
        QFile file(dir.filePath(f.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.content);
        file.close();
        EXPECT_EQ(start(file.fileName(), "SYSDBA"), NotADatabaseText(file.fileName())) << f.name;
    }

    // A server holds the file: a program opening it directly is told to use the server.
    FirebirdTestServer &server = FirebirdTestServer::instance();
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    ASSERT_TRUE(QFile::copy(schema.path(), server.localPath("held.fdb")));
    TFibDatabase holder;
    holder.DataBaseName = server.databaseName("held.fdb");
    holder.UserName = server.adminUser();
    holder.Password = server.adminPassword();
    holder.Open();
    EXPECT_EQ(start(server.localPath("held.fdb"), "CASHIER"), SecondOpenerText());
    // Said in Russian whole: the only Latin word is the server's name.
    QStringList latin;
    for (auto it = QRegularExpression("[A-Za-z]+").globalMatch(SecondOpenerText()); it.hasNext();)
        latin << it.next().captured();
    EXPECT_EQ(latin, QStringList{"Firebird"});

    // The first start on a held file says it is held before it asks for an administrator password: the
    // password is not asked at all.
    const QString savedHash = Settings::AdminPasswordHash;
    Settings::AdminPasswordHash.clear();
    bool asked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TAdminPasswordFrm *>(w); d && d->isVisible()) {
                asked = true;
                d->reject();
            }
    });
    watch.start(20);
    SetUpAdminPasswordAtStart(server.localPath("held.fdb"));
    watch.stop();
    EXPECT_FALSE(asked);
    Settings::AdminPasswordHash = savedHash;
}

// A second program started with a workstation id that a running program uses is refused: it names the
// workstation and ends before anyone can sell; another id starts. A till whose program is gone (killed, its
// power lost) while the server still holds its connection starts again at once: that connection is ended.
// The programs work as the workstation login, as tills do.
TEST_F(StartupFixture, AWorkstationInUseIsRefusedAndOneWhoseProgramIsGoneStartsAgain)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    const QString tillPassword = "till-password-7";
    TFibDatabase admin;
    const QString database = serverDatabaseWithTillLogin("same-id.fdb", tillPassword, admin);
    ASSERT_FALSE(database.isEmpty()) << server.error().toStdString();
    {
        TUnitOfWork u(&admin);
        u.Exec("insert into dict_workstations (id, name, currency_id, wallet_id, type_price_id) "
               "select 2, 'Бар', currency_id, wallet_id, type_price_id from dict_workstations where id = 1");
        u.Commit();
    }
    auto connectionsOfWorkstation1 = [&] {
        TUnitOfWork u(&admin);
        return u
            .SelectOne("select count(*) as n from mon$attachments where mon$remote_process = :p",
                       {{"p", ShellDb::WorkstationProcessName(1)}})
            ->value("n")
            .toInt();
    };
    auto start = [&](int workstation) {
        boxes.clear();
        Settings::WorkStationID = workstation;
        auto f = std::make_unique<TMainForm>();
        f->instanceCounter = [] { return 1; };
        f->settingsLoader = [&](ShellSettings &s) {
            s = ShellSettings();
            s.dataBaseName = database;
            s.cashUserName = "CASHIER";
            s.cashPassword = tillPassword;
            s.codePage = "UTF8";
            s.workStationID = workstation;
        };
        f->FormShow();
        const bool refused = f->ForceClose;
        f.reset();
        ShellDb::Disconnect();
        return refused;
    };

    // The program of workstation 1 runs (a process of its own), reaching the server through a relay that
    // keeps the server's end of a connection whose till is gone.
    TcpRelay relay(server.port());
    relay.holdServerEnds();
    QProcess till;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TL_WORKSTATION_CHILD_DB",
               QString::fromStdString(relay.databaseName(server.localPath("same-id.fdb").toStdString())));
    env.insert("TL_WORKSTATION_CHILD_PASSWORD", MakeDbPassword(tillPassword));
    till.setProcessEnvironment(env);
    till.setProcessChannelMode(QProcess::MergedChannels);
    till.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StartupChild.HoldWorkstation1"});
    ASSERT_TRUE(till.waitForStarted());
    QByteArray said;
    while (!said.contains("connected") && till.waitForReadyRead(30000))
        said += till.readAll();
    ASSERT_TRUE(said.contains("connected")) << said.toStdString();

    EXPECT_TRUE(start(1));
    const QString refusal = boxes.lastText();
    EXPECT_EQ(refusal, SameWorkstationText(1, QStringLiteral("Касса 1")));
    EXPECT_TRUE(refusal.contains("номер 1 (\"Касса 1\")")) << refusal.toStdString();
    EXPECT_EQ(connectionsOfWorkstation1(), 1) << "the running program's connection was ended";
    EXPECT_FALSE(start(2)) << boxes.lastText().toStdString();

    // The till dies at once; the server keeps its connection.
    till.kill();
    ASSERT_TRUE(till.waitForFinished());
    QTest::qWait(200);
    ASSERT_EQ(connectionsOfWorkstation1(), 1);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(start(1)) << boxes.lastText().toStdString();
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(connectionsOfWorkstation1(), 0);
    admin.Close();
    server.dropUser("CASHIER");
    Settings::ResetSettingValues();
}

// Two programs as workstation 1 with one host name and one address, in separate process namespaces (tills
// cloned behind one address, containers): the first one's process cannot be looked at from the second,
// whatever its process id means here, so the second is refused as for a live program and the first one's
// connection stays. Run in a real namespace of its own where the machine allows it; elsewhere the first
// program names another namespace and is gone, which proves nothing either.
TEST_F(StartupFixture, AProgramOfAnotherProcessNamespaceIsNeverTakenForAGoneOne)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    const QString tillPassword = "till-password-8";
    TFibDatabase admin;
    const QString database = serverDatabaseWithTillLogin("namespace.fdb", tillPassword, admin);
    ASSERT_FALSE(database.isEmpty()) << server.error().toStdString();
    ASSERT_FALSE(ShellDb::MachineIdentity().isEmpty());
    auto connectionsOfWorkstation1 = [&] {
        TUnitOfWork u(&admin);
        return u
            .SelectOne("select count(*) as n from mon$attachments where mon$remote_process starting with :p",
                       {{"p", "tavernalink workstation 1 "}})
            ->value("n")
            .toInt();
    };

    TcpRelay relay(server.port());
    relay.holdServerEnds();
    const bool ownNamespace = QProcess::execute("unshare", {"--user", "--map-root-user", "--pid", "--fork",
                                                            "--mount-proc", "true"}) == 0;
    QProcess till;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TL_WORKSTATION_CHILD_DB",
               QString::fromStdString(relay.databaseName(server.localPath("namespace.fdb").toStdString())));
    env.insert("TL_WORKSTATION_CHILD_PASSWORD", MakeDbPassword(tillPassword));
    if (!ownNamespace)
        env.insert("TL_WORKSTATION_CHILD_NAME",
                   ShellDb::WorkstationProcessName(1).section("/pid:", 0, 0) + "/pid:[4026599999]");
    till.setProcessEnvironment(env);
    till.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList childArgs{QCoreApplication::applicationFilePath(),
                                "--gtest_filter=StartupChild.HoldWorkstation1"};
    if (ownNamespace)
        till.start("unshare", QStringList{"--user", "--map-root-user", "--pid", "--fork", "--kill-child",
                                          "--mount-proc"} +
                                  childArgs);
    else
        till.start(childArgs[0], childArgs.mid(1));
    ASSERT_TRUE(till.waitForStarted());
    QByteArray said;
    while (!said.contains("connected") && till.waitForReadyRead(30000))
        said += till.readAll();
    ASSERT_TRUE(said.contains("connected")) << said.toStdString();
    if (!ownNamespace) {
        till.kill();
        ASSERT_TRUE(till.waitForFinished());
        QTest::qWait(200);
    }
    ASSERT_EQ(connectionsOfWorkstation1(), 1);

    Settings::WorkStationID = 1;
    boxes.clear();
    {
        TMainForm f;
        f.instanceCounter = [] { return 1; };
        f.settingsLoader = [&](ShellSettings &s) {
            s = ShellSettings();
            s.dataBaseName = database;
            s.cashUserName = "CASHIER";
            s.cashPassword = tillPassword;
            s.codePage = "UTF8";
            s.workStationID = 1;
        };
        f.FormShow();
        EXPECT_TRUE(f.ForceClose) << "started beside a program it could not look at";
        EXPECT_EQ(boxes.lastText(), SameWorkstationText(1, QStringLiteral("Касса 1")));
        ShellDb::Disconnect();
    }
    EXPECT_EQ(connectionsOfWorkstation1(), 1) << "the other namespace's connection was ended";
    if (till.state() != QProcess::NotRunning) {
        till.kill();
        till.waitForFinished();
    }
    admin.Close();
    server.dropUser("CASHIER");
    Settings::ResetSettingValues();
}

// Two tills started from copies of one disk image (one machine id, the first process namespace of each, one
// host name behind one address) differ only by the kernel's boot id: the one that starts second never takes the
// other's live connection for a gone program's, it is refused as beside a live program.
TEST_F(StartupFixture, ATillClonedFromTheSameDiskImageKeepsItsConnection)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    const QString tillPassword = "till-password-9";
    TFibDatabase admin;
    const QString database = serverDatabaseWithTillLogin("clone.fdb", tillPassword, admin);
    ASSERT_FALSE(database.isEmpty()) << server.error().toStdString();
    auto firstLine = [](const char *path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine(128)).trimmed() : QString();
    };
    const QString machine = firstLine("/etc/machine-id"), boot = firstLine("/proc/sys/kernel/random/boot_id");
    char ns[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    ASSERT_GT(n, 0);
    ASSERT_FALSE(boot.isEmpty());
    QString otherBoot = boot;
    otherBoot[0] = otherBoot[0] == u'0' ? u'1' : u'0';
    const QString clone = "tavernalink workstation 1 on " +
                          ShellDb::MachineIdentityOf(machine, otherBoot, QString::fromLatin1(ns, int(n)));
    ASSERT_EQ(ShellDb::WorkstationProcessName(1),
              "tavernalink workstation 1 on " +
                  ShellDb::MachineIdentityOf(machine, boot, QString::fromLatin1(ns, int(n))));
    auto connectionsOfTheClone = [&] {
        TUnitOfWork u(&admin);
        return u.SelectOne("select count(*) as n from mon$attachments where mon$remote_process = :p", {{"p", clone}})
            ->value("n")
            .toInt();
    };

    // The clone's program runs on its machine: here its process is not to be found, its connection is.
    TcpRelay relay(server.port());
    relay.holdServerEnds();
    QProcess till;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TL_WORKSTATION_CHILD_DB",
               QString::fromStdString(relay.databaseName(server.localPath("clone.fdb").toStdString())));
    env.insert("TL_WORKSTATION_CHILD_PASSWORD", MakeDbPassword(tillPassword));
    env.insert("TL_WORKSTATION_CHILD_NAME", clone);
    till.setProcessEnvironment(env);
    till.setProcessChannelMode(QProcess::MergedChannels);
    till.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StartupChild.HoldWorkstation1"});
    ASSERT_TRUE(till.waitForStarted());
    QByteArray said;
    while (!said.contains("connected") && till.waitForReadyRead(30000))
        said += till.readAll();
    ASSERT_TRUE(said.contains("connected")) << said.toStdString();
    till.kill();
    ASSERT_TRUE(till.waitForFinished());
    QTest::qWait(200);
    ASSERT_EQ(connectionsOfTheClone(), 1);

    Settings::WorkStationID = 1;
    boxes.clear();
    {
        TMainForm f;
        f.instanceCounter = [] { return 1; };
        f.settingsLoader = [&](ShellSettings &s) {
            s = ShellSettings();
            s.dataBaseName = database;
            s.cashUserName = "CASHIER";
            s.cashPassword = tillPassword;
            s.codePage = "UTF8";
            s.workStationID = 1;
        };
        f.FormShow();
        EXPECT_TRUE(f.ForceClose) << "started as workstation 1 beside the clone's live program";
        EXPECT_EQ(boxes.lastText(), SameWorkstationText(1, QStringLiteral("Касса 1")));
        ShellDb::Disconnect();
    }
    EXPECT_EQ(connectionsOfTheClone(), 1) << "the clone's connection was ended";
    admin.Close();
    server.dropUser("CASHIER");
    Settings::ResetSettingValues();
}

// Quitting asks the server administrator's password. While no server answers (stopped, or frozen) the
// password the server last accepted here decides, so that the program can be left during an outage; "wrong
// password" is said, and logged, only for a wrong one.
TEST_F(StartupFixture, QuittingWhileTheServerIsAwayTakesThePasswordItLastAccepted)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    const QString database = copyToServer(TempDatabase::Schema, "quit.fdb");
    ASSERT_FALSE(database.isEmpty()) << server.error().toStdString();
    QTemporaryDir folder;
    setProgramFolder(folder.path());
    SetProgramLogFolder(folder.path());
    Settings::ServerAdminPasswordHash.clear();
    TMainForm f;
    f.first = false; // started
    f.databaseName = database;
    const QString right = server.adminPassword();
    auto quit = [&](const QString &password) {
        f.show(); // the log-on window, again after a quit
        boxes.clear();
        boxes.answer(QMessageBox::Yes); // "Вы хотите выйти из программы?"
        QTimer::singleShot(0, [password] {
            PassFrm->edPass->setText(password);
            PassFrm->btOk->click();
        });
        QElapsedTimer clock;
        clock.start();
        const bool closed = f.close();
        EXPECT_LT(clock.elapsed(), 10000) << password.toStdString();
        return closed;
    };
    auto loggedAsWrong = [] {
        QFile log(ProgramLogFile());
        return log.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(log.readAll()).count("неверный пароль администратора")
                   : 0;
    };
    const QString wrongText = "Неверный пароль или имя пользователя.";

    // No server, and no password the server ever accepted here: nothing can tell, and nobody is called wrong.
    server.kill();
    EXPECT_FALSE(quit(right));
    EXPECT_EQ(boxes.lastText(), AdminPasswordUncheckedText());
    EXPECT_EQ(loggedAsWrong(), 0);
    ASSERT_TRUE(server.start()) << server.error().toStdString();

    // The server answers: it decides, and the password it takes is kept (its hash, in the store).
    EXPECT_FALSE(quit("wrong"));
    EXPECT_EQ(boxes.lastText(), wrongText);
    EXPECT_EQ(loggedAsWrong(), 1);
    EXPECT_TRUE(quit(right));
    EXPECT_TRUE(CheckAdminPassword(right, Settings::ServerAdminPasswordHash));
    const QByteArray store = [&] {
        QFile file(QDir(folder.path()).filePath("config.cfg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_FALSE(store.isEmpty());
    EXPECT_FALSE(store.contains(right.toUtf8())) << "a password in the clear";

    // Stopped, then frozen: the right password leaves, a wrong one does not.
    server.kill();
    EXPECT_TRUE(quit(right)) << boxes.lastText().toStdString();
    EXPECT_FALSE(quit("wrong"));
    EXPECT_EQ(boxes.lastText(), wrongText);
    EXPECT_EQ(loggedAsWrong(), 2);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    server.pause();
    EXPECT_TRUE(quit(right)) << boxes.lastText().toStdString();
    server.resume();

    MainSettingsStore().Close();
    PassFrm = nullptr;
    SetProgramLogFolder(QString());
    setProgramFolder(QString());
    Settings::ResetSettingValues();
}

// The program died in a closing after the register confirmed the receipt: the record on disk carries the
// closing's payment. The start writes payment and marks before the first check, and drops the record.
TEST_F(StartupFixture, AClosingLeftPendingIsSettledAtTheStart)
{
    TempDatabase db(TempDatabase::SchemaAndDemo);
    QTemporaryDir dir;
    TPendingReceipts pending(dir.filePath("pending.txt"));
    setPendingReceipts(&pending);
    Db::Exec("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, doc_type, fiscal) "
             "values (7, 1, 5, '100050001', 0, 1)");
    const int id = Db::SelectOne("select max(id) as id from jrn_hd_checks")->value("id").toInt();
    TPendingReceipt left(id, 100, "1", QDateTime(QDate(2026, 12, 15), QTime(12, 0)));
    left.payment.id = 1;
    left.payment.summa = 100;
    pending.add(left);
    db.db().Close();
    Settings::PrintMode = "Fiscal";

    TMainForm f;
    f.instanceCounter = [] { return 1; };
    f.settingsLoader = [&](ShellSettings &s) {
        s = ShellSettings();
        s.dataBaseName = db.path();
        s.cashPassword = "x";
        s.codePage = "UTF8";
        s.printMode = "Fiscal";
    };
    f.FormShow();
    setPendingReceipts(nullptr);
    Settings::ResetSettingValues();
    ASSERT_FALSE(f.ForceClose) << boxes.lastText().toStdString();
    const auto hd = Db::SelectOne("select closed, cash_print_cnt, (select sum(summa) from jrn_check_payments "
                                  "where doc_id=:id) as paid from jrn_hd_checks where id=:id",
                                  {{"id", id}});
    EXPECT_EQ(hd->value("closed").toInt(), 1);
    EXPECT_EQ(hd->value("cash_print_cnt").toInt(), 1);
    EXPECT_DOUBLE_EQ(hd->value("paid").toDouble(), 100);
    EXPECT_TRUE(pending.records().isEmpty());
}

// A start-up file that names no usable database ends the program cleanly, whatever the user answers; a file
// that is not a database is named as such. Each start runs in a child process with a time limit.
TEST(StartupWithABadStartFile, EndsCleanlyAndNamesTheCause)
{
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar ch : QStringLiteral("[System]\r\nDataBaseName=/var/venue.fdb\r\n"))
        utf16 += QByteArray(reinterpret_cast<const char *>(&ch), 2);
    QByteArray noise(600, Qt::Uninitialized);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 17) % 256);
    struct Case {
        const char *what;
        QByteArray ini;
        QByteArray databaseFile; // written as venue.fdb beside it when not empty
        QString expected;
    };
    const Case cases[] = {
        {"UTF-16 text", utf16, {}, "не настроены параметры базы данных"},
        {"random bytes", noise, {}, "не настроены параметры базы данных"},
        {"not a database", "[System]\nDataBaseName=@DIR@/venue.fdb\n", noise, "не является базой данных"},
    };
    for (const Case &c : cases) {
        QTemporaryDir work;
        QByteArray ini = c.ini;
        ini.replace("@DIR@", QFile::encodeName(work.path()));
        QFile f(work.filePath("config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        if (!c.databaseFile.isEmpty()) {
            QFile db(work.filePath("venue.fdb"));
            ASSERT_TRUE(db.open(QIODevice::WriteOnly));
            db.write(c.databaseFile.repeated(20));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TL_STARTUP_CHILD_DIR", work.path());
        env.insert("TMPDIR", work.path());
        env.insert("TAVERNALINK_ADMIN_PASSWORD", "venue-admin");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StartupChild.*"});
        ASSERT_TRUE(child.waitForStarted());
        if (!child.waitForFinished(30000)) {
            child.kill();
            child.waitForFinished();
            ADD_FAILURE() << c.what << ": still running after 30 s";
            continue;
        }
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << c.what << "\n" << out.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << c.what << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains(c.expected)) << c.what << "\n" << out.toStdString();
        EXPECT_EQ(out.count("box: "), 1) << c.what << "\n" << out.toStdString();
    }
}

// Runs only inside the child process of AWorkstationInUseIsRefusedAndOneWhoseProgramIsGoneStartsAgain: the
// connection of workstation 1's program, held until the process is killed.
TEST(StartupChild, HoldWorkstation1)
{
    const QString database = qEnvironmentVariable("TL_WORKSTATION_CHILD_DB");
    if (database.isEmpty())
        GTEST_SKIP() << "run by AWorkstationInUseIsRefusedAndOneWhoseProgramIsGoneStartsAgain";
    TFibDatabase db;
    db.DataBaseName = database;
    db.UserName = "CASHIER";
    db.Password = qEnvironmentVariable("TL_WORKSTATION_CHILD_PASSWORD");
    db.CharSet = "UTF8";
    // A program of another machine or process namespace names its connection with that one's identity.
    db.ProcessName = qEnvironmentVariable("TL_WORKSTATION_CHILD_NAME", ShellDb::WorkstationProcessName(1));
    db.Open();
    std::printf("connected\n");
    std::fflush(stdout);
    QTest::qWait(120000);
}

// Runs only inside the child process of the test above: the main window as the program starts it, each
// message box answered as a user who wants out would (Yes, else its default button).
TEST(StartupChild, StartAndAnswer)
{
    const QString dir = qEnvironmentVariable("TL_STARTUP_CHILD_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "run by StartupWithABadStartFile.EndsCleanlyAndNamesTheCause";
    QDir::setCurrent(dir);
    QTimer answer;
    answer.setInterval(30);
    QObject::connect(&answer, &QTimer::timeout, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        std::printf("box: %s\n", box->text().toUtf8().constData());
        std::fflush(stdout);
        QAbstractButton *b = box->button(QMessageBox::Yes);
        if (!b)
            b = box->defaultButton();
        if (!b && !box->buttons().isEmpty())
            b = box->buttons().first();
        if (b)
            b->click();
    });
    answer.start();
    auto *f = new TMainForm;
    MainForm = f;
    f->instanceCounter = [] { return 1; };
    f->setAttribute(Qt::WA_DeleteOnClose);
    QEventLoop loop;
    QObject::connect(f, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    f->show();
    loop.exec();
    QTest::qWait(300); // calls still queued for the window run here
    std::fflush(stdout);
    std::_Exit(MainForm ? 4 : 0);
}
