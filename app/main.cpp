#include "shell/Main.h"
#include "app/DemoVenue.h"
#include "app/ExchangeProgress.h"
#include "app/WorkstationHost.h"
#include "core/AppInfo.h"
#include "core/ConnectionWatch.h"
#include "core/DbBootstrap.h"
#include "core/DbError.h"
#include "core/ExitSignals.h"
#include "core/GeneralUtils.h"
#include "core/LocaleText.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/ProgramLog.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eForms.h"
#include "dictionaries/DictionaryService.h"
#include "exchange/ChangeLog.h"
#include "exchange/DirectSync.h"
#include "exchange/TransportService.h"
#include "fiscal/CashOperationsFrm.h"
#include "fiscal/DatecsLibraries.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/RegisterSimulators.h"
#include "fiscal/ScalesWeight.h"
#include "hotel/HotelLink.h"
#include "sales/CheckReports.h"
#include "sales/SalesService.h"
#include "shell/AdminPassword.h"
#include "shell/AdminPasswordFrm.h"
#include "shell/AppGuard.h"
#include "shell/ConnectionBanner.h"
#include "shell/EmpEnter.h"
#include "shell/Monitoring.h"
#include "shell/Pass.h"
#include "shell/QtLanguage.h"
#include "shell/ReadCard.h"
#include "shell/ShellCashWindow.h"
#include "shell/ShellDb.h"
#include "uikit/eReports.h"
#include "uikit/lcEdit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <cstdio>
#include <cstring>

#include <termios.h>
#include <unistd.h>

namespace
{

// The server administrator's password, just accepted by the server, kept as a hash in a working folder's
// store: the program there checks quitting against it while the server cannot be reached.
bool rememberServerAdministrator(const QString &folder, const QString &adminUser, const QString &password,
                                 QString *error)
{
    if (adminUser.compare(QLatin1String("SYSDBA"), Qt::CaseInsensitive) != 0)
        return true;
    const QString hash = HashAdminPassword(password);
    return !hash.isEmpty() &&
           SaveWorkstationSettings(folder, {{QStringLiteral("Privilages.ServerAdminPasswordHash"), hash}},
                                   error);
}

// A password typed at the terminal without echo; empty when there is no terminal or nothing was typed.
QString passwordFromTerminal(const char *prompt)
{
    if (!::isatty(STDIN_FILENO))
        return {};
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    termios before{};
    const bool quiet = ::tcgetattr(STDIN_FILENO, &before) == 0;
    if (quiet) {
        termios silent = before;
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, stdin) != nullptr;
    if (quiet)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    std::fprintf(stderr, "\n");
    QString text = read ? QString::fromLocal8Bit(line) : QString();
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    std::memset(line, 0, sizeof line);
    return text;
}

// "tavernalink --create-database NAME [--demo] [--admin-user U] [--admin-password P] [--login-from DIR]":
// builds a new database from the schema scripts (and the demo venue's data) without starting the windows.
// NAME is a file or "host:/path" on a Firebird server; the server's administrator comes from the options or
// from ISC_USER and ISC_PASSWORD. On a server the workstation login is made a server user with the password
// the program sends; a server that has the login already keeps its password, which this folder must then hold
// (kept here from an earlier run, or taken from the workstation folder DIR), else nothing is written. With
// --demo the working folder is made the demo workstation's (config.ini, settings store). For a database file
// opened in-process, --admin-password (or TAVERNALINK_ADMIN_PASSWORD) sets this workstation's administrator
// password; without either the first start asks for it.
int createDatabaseCommand(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QString path;
    QString givenPassword;
    QString loginFrom;
    DbBootstrap::CreateOptions o;
    o.adminUser = qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
    o.adminPassword = qEnvironmentVariable("ISC_PASSWORD");
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--create-database") && i + 1 < args.size())
            path = args[++i];
        else if (args[i] == QLatin1String("--demo"))
            o.withDemo = true;
        else if (args[i] == QLatin1String("--admin-user") && i + 1 < args.size())
            o.adminUser = args[++i];
        else if (args[i] == QLatin1String("--admin-password") && i + 1 < args.size())
            o.adminPassword = givenPassword = args[++i];
        else if (args[i] == QLatin1String("--login-from") && i + 1 < args.size())
            loginFrom = args[++i];
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: tavernalink --create-database PATH|HOST:/PATH [--demo] "
                             "[--admin-user NAME] [--admin-password PASSWORD] [--login-from FOLDER]\n"
                             "  (or the server administrator in ISC_USER and ISC_PASSWORD)\n");
        return 2;
    }
    const bool server = DbBootstrap::isServerName(path);
    if (server && o.adminPassword.isEmpty()) {
        std::fprintf(stderr, "tavernalink: a server database needs its administrator's password: "
                             "--admin-password or ISC_PASSWORD\n");
        return 2;
    }
    auto fail = [](int code, const QString &text) {
        std::fprintf(stderr, "tavernalink: %s\n", text.toLocal8Bit().constData());
        return code;
    };
    QString login = Settings::CashUserName.trimmed().isEmpty() ? QStringLiteral("CASHIER")
                                                               : Settings::CashUserName.trimmed();
    // On a server the workstation login's password is made here, random and long, and kept only in this
    // folder's settings store (its copies go to the folders that --workstation-folder makes from here); the
    // server knows only its reordered form. A login the server has already keeps its password: this folder
    // must hold it. Everything is settled before anything is written.
    QString loginPassword;
    if (server) {
        const auto made = [](const QString &user, const QString &password) {
            return !password.isEmpty() && password != user.toLower() &&
                   password.compare(BuiltInCashWord(), Qt::CaseInsensitive) != 0;
        };
        QString ownUser, ownPassword, fromUser, fromPassword;
        try {
            ReadWorkstationLogin(ProgramFolder(), ownUser, ownPassword);
            if (!loginFrom.isEmpty() &&
                (!ReadWorkstationLogin(loginFrom, fromUser, fromPassword) || !made(fromUser, fromPassword)))
                return fail(2,
                            QStringLiteral("%1 keeps no workstation login: name the folder of a workstation "
                                           "of this server (where --create-database or "
                                           "--workstation-folder made it)")
                                .arg(QFileInfo(loginFrom).absoluteFilePath()));
        } catch (const ESettingsStoreError &e) {
            return fail(1, e.message());
        }
        if (!loginFrom.isEmpty()) {
            login = fromUser.isEmpty() ? login : fromUser;
            loginPassword = fromPassword;
        } else {
            login = ownUser.isEmpty() ? login : ownUser;
            if (made(login, ownPassword))
                loginPassword = ownPassword;
        }
        const QString where = QFileInfo(loginFrom.isEmpty() ? ProgramFolder() : loginFrom).absoluteFilePath();
        try {
            if (TFibDatabase::ServerUserExists(path, o.adminUser, o.adminPassword, login)) {
                if (loginPassword.isEmpty())
                    return fail(1,
                                QStringLiteral(
                                    "the server has the workstation login %1 already, with a password this "
                                    "folder does not keep; nothing was written. Run the command in the "
                                    "folder of a workstation of this server, or give --login-from FOLDER "
                                    "naming one: the new database's tills then use the same login.")
                                    .arg(login.toUpper()));
                if (!DbBootstrap::serverAcceptsLogin(path, login, MakeDbPassword(loginPassword)))
                    return fail(
                        1, QStringLiteral("the server refuses the workstation login %1 with the password "
                                          "kept in %2; nothing was written. Give --login-from FOLDER "
                                          "naming the folder of a workstation that works with this "
                                          "server.")
                               .arg(login.toUpper(), where));
            } else if (loginPassword.isEmpty()) {
                loginPassword = NewLoginPassword();
            }
        } catch (const EFIBError &e) {
            return fail(1, e.message());
        }
        QString error;
        if (!SaveWorkstationSettings(ProgramFolder(),
                                     {{QStringLiteral("Privilages.CashUserName"), login},
                                      {QStringLiteral("Privilages.CashPassword"), loginPassword}},
                                     &error))
            return fail(1, error);
    }
    o.workstationLogin = login;
    o.progress = [](const QString &step) {
        std::printf("%s\n", step.toLocal8Bit().constData());
        std::fflush(stdout);
    };
    try {
        // A finished database (its marker row written) is kept; a rerun after a run killed later completes
        // what follows it: the workstation login and the demo working folder.
        if (DbBootstrap::databaseComplete(path, o)) {
            std::printf("Database already complete: %s\n", path.toLocal8Bit().constData());
        } else {
            DbBootstrap::createDatabase(path, o);
            std::printf("Database created: %s\n", path.toLocal8Bit().constData());
        }
        if (server) {
            const bool made = DbBootstrap::ensureServerLogin(path, o.adminUser, o.adminPassword, login,
                                                             MakeDbPassword(loginPassword));
            std::printf(
                made ? "Workstation login %s created on the server; its password is kept in the settings "
                       "store of %s\n"
                     : "Workstation login %s already exists on the server; its password is kept in the "
                       "settings store of %s\n",
                login.toUpper().toLocal8Bit().constData(),
                QFileInfo(ProgramFolder()).absoluteFilePath().toLocal8Bit().constData());
            if (QString error;
                !rememberServerAdministrator(ProgramFolder(), o.adminUser, o.adminPassword, &error))
                return fail(1, error);
        }
    } catch (const EFIBError &e) {
        std::fprintf(stderr, "tavernalink: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    if (!server) {
        // A database opened in-process: the administrator password of this workstation's log-in.
        const QString adminPassword =
            givenPassword.isEmpty() ? qEnvironmentVariable(kAdminPasswordEnv) : givenPassword;
        QString error;
        if (adminPassword.isEmpty()) {
            std::printf("No administrator password given (--admin-password or %s): the first start asks "
                        "for one\n",
                        kAdminPasswordEnv);
        } else if (!StoreAdminPassword(adminPassword, &error)) {
            std::fprintf(stderr, "tavernalink: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }
    if (o.withDemo) {
        QString error;
        if (!PrepareDemoWorkstation(path, &error)) {
            std::fprintf(stderr, "tavernalink: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        std::printf("Demo workstation prepared in %s\n",
                    QFileInfo(QStringLiteral(".")).absoluteFilePath().toLocal8Bit().constData());
    }
    return 0;
}

// "tavernalink --workstation-folder DIR --database NAME --id N [--like M] [--code-page CP]": makes the
// working folder of one more workstation of a venue: its start-up file naming the database, its settings
// store with its own workstation id (two programs with one id would share their check numbers and their work
// day) and the workstation login of the folder it is run in. With the server administrator (ISC_USER,
// ISC_PASSWORD, or the options) the workstation is made in the database too, as a copy of workstation M (1
// unless given): its row, its groups, its quick menu and its printer lines, so that the new till sells at
// once. The store gets the hash of the server administrator's password (given, kept in this folder, or asked
// for at the terminal; without one nothing is written), so that the till can be quit during an outage. On a
// server the folder also gets a hand-over for its first start on another machine, whose code is printed.
int workstationFolderCommand(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QString folder, database, codePage = QStringLiteral("UTF8");
    QString adminUser = qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
    QString givenPassword;
    int id = 0;
    int like = 1;
    bool badNumber = false;
    auto number = [&](const QString &text) {
        bool ok = false;
        const int v = text.toInt(&ok);
        badNumber = badNumber || !ok || v < 1;
        return v;
    };
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--workstation-folder"))
            folder = args[++i];
        else if (args[i] == QLatin1String("--database"))
            database = args[++i];
        else if (args[i] == QLatin1String("--id"))
            id = number(args[++i]);
        else if (args[i] == QLatin1String("--like"))
            like = number(args[++i]);
        else if (args[i] == QLatin1String("--code-page"))
            codePage = args[++i];
        else if (args[i] == QLatin1String("--admin-user"))
            adminUser = args[++i];
        else if (args[i] == QLatin1String("--admin-password"))
            givenPassword = args[++i];
    }
    if (folder.isEmpty() || database.isEmpty() || id < 1 || badNumber) {
        std::fprintf(stderr, "usage: tavernalink --workstation-folder DIR --database NAME --id N [--like M] "
                             "[--code-page UTF8|WIN1251] [--admin-user NAME] [--admin-password PASSWORD]\n"
                             "  (or the server administrator in ISC_USER and ISC_PASSWORD)\n");
        return 2;
    }
    // Quitting the new till during an outage needs the hash of the server administrator's password in its
    // store: from the password given (checked by the server below), else the one this folder keeps, else the
    // password asked for here. Without any of them nothing is written.
    const bool server = DbBootstrap::isServerName(database);
    // A folder that cannot give the new till its login is named before anything is asked.
    try {
        if (const QString wrong = WorkstationLoginSourceError(folder, database); !wrong.isEmpty()) {
            std::fprintf(stderr, "tavernalink: %s\n", wrong.toLocal8Bit().constData());
            return 1;
        }
    } catch (const ESettingsStoreError &e) {
        std::fprintf(stderr, "tavernalink: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    QString adminPassword = givenPassword.isEmpty() ? qEnvironmentVariable("ISC_PASSWORD") : givenPassword;
    QString keptHash;
    if (server && adminPassword.isEmpty()) {
        try {
            keptHash = ReadServerAdminPasswordHash(ProgramFolder());
        } catch (const ESettingsStoreError &e) {
            std::fprintf(stderr, "tavernalink: %s\n", e.message().toLocal8Bit().constData());
            return 1;
        }
        if (keptHash.isEmpty())
            adminPassword = passwordFromTerminal("Server administrator's (SYSDBA) password: ");
        if (keptHash.isEmpty() && adminPassword.isEmpty()) {
            std::fprintf(
                stderr,
                "tavernalink: the new till could not be quit while the server is away: give the server "
                "administrator's password (ISC_PASSWORD or --admin-password, or type it when asked), "
                "or run the command in the folder of a workstation that keeps it (where "
                "--create-database ran); nothing was written\n");
            return 2;
        }
    }
    QString error;
    if (!PrepareWorkstationFolder(folder, database, id, codePage, &error)) {
        std::fprintf(stderr, "tavernalink: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (!adminPassword.isEmpty()) {
        try {
            TFibDatabase db;
            db.DataBaseName = database;
            db.UserName = adminUser;
            db.Password = adminPassword;
            db.CharSet = codePage;
            db.Open();
            const QStringList copied = CopyWorkstation(db, like, id);
            for (const QString &line : copied)
                std::printf("%s\n", line.toLocal8Bit().constData());
            if (!rememberServerAdministrator(folder, db.UserName, db.Password, &error)) {
                std::fprintf(stderr, "tavernalink: %s\n", error.toLocal8Bit().constData());
                return 1;
            }
        } catch (const EAppError &e) {
            std::fprintf(stderr, "tavernalink: workstation %d: %s\n", id,
                         e.message().toLocal8Bit().constData());
            return 1;
        }
    } else if (!keptHash.isEmpty() &&
               !SaveWorkstationSettings(
                   folder, {{QStringLiteral("Privilages.ServerAdminPasswordHash"), keptHash}}, &error)) {
        std::fprintf(stderr, "tavernalink: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (server) {
        // The folder opens at once on this machine; on another one (another installation, whose key does not
        // open this store) its first start takes the hand-over with the code printed here and nowhere else.
        try {
            const QString code = WriteWorkstationHandOver(folder);
            std::printf("For the first start on another machine: %s=%s (this code is shown only now)\n",
                        kHandOverCodeEnv, code.toLocal8Bit().constData());
        } catch (const ESettingsStoreError &e) {
            std::fprintf(stderr, "tavernalink: %s\n", e.message().toLocal8Bit().constData());
            return 1;
        }
    }
    std::printf("Workstation %d prepared in %s\n", id,
                QFileInfo(folder).absoluteFilePath().toLocal8Bit().constData());
    return 0;
}

// "tavernalink --change-log NAME [--admin-user U] [--admin-password P]": puts every table that a data flow
// of the database names under the change log the data-flow export reads (again after a table gained
// columns). The administrator comes from the options or from ISC_USER and ISC_PASSWORD.
int changeLogCommand(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    TFibDatabase db;
    db.UserName = qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
    db.Password = qEnvironmentVariable("ISC_PASSWORD");
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--change-log") && i + 1 < args.size())
            db.DataBaseName = args[++i];
        else if (args[i] == QLatin1String("--admin-user") && i + 1 < args.size())
            db.UserName = args[++i];
        else if (args[i] == QLatin1String("--admin-password") && i + 1 < args.size())
            db.Password = args[++i];
    }
    if (db.DataBaseName.isEmpty()) {
        std::fprintf(stderr, "usage: tavernalink --change-log PATH|HOST:/PATH [--admin-user NAME] "
                             "[--admin-password PASSWORD]\n");
        return 2;
    }
    try {
        db.Open();
        for (const QString &table : PutFlowTablesUnderChangeLog(db))
            std::printf("%s is under the change log\n", table.toLocal8Bit().constData());
        db.Close();
    } catch (const EAppError &e) {
        std::fprintf(stderr, "tavernalink: %s\n", e.fullText().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--create-database") == 0)
            return createDatabaseCommand(argc, argv);
        else if (std::strcmp(argv[i], "--change-log") == 0)
            return changeLogCommand(argc, argv);
        else if (std::strcmp(argv[i], "--workstation-folder") == 0)
            return workstationFolderCommand(argc, argv);

    // Before any thread starts: SIGTERM and SIGINT reach only the program's exit path (InstallExitSignals).
    BlockExitSignals();

    TGuardedApplication app(argc, argv);
    // The program speaks Russian whatever the machine's locale: calendars, month and day names and the
    // dates the grids show (17.12.2026), as its texts and its tests do.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EnsureScreenFitting();
    QApplication::setApplicationName(QStringLiteral("Quorvel Tavernalink"));
    QApplication::setApplicationVersion(AppInfo::version());
    // What users are told and which prints failed, in the working folder.
    SetProgramLogFolder(ProgramFolder());

    // The order entry; the services of the subsystems, registered for the shell.
    static TSalesService sales;
    sales.checkWorkDay = [] { return MainForm && MainForm->CheckWorkDay(); };
    sales.readCard = [] { return CardWait().readCard(); };
    sales.checkAdminAccess = [](const QString &card) {
        if (MainForm)
            MainForm->CheckAdminAccess(card);
    };
    sales.useBarcodes = [] { return MainForm && MainForm->UseBarcodes(); };
    static TAdminPanelService adminPanel;
    static TExchangeService exchange;
    TDictionaryService dictionaries; // its windows go before the application
    static TFiscalService fiscalService;
    static TShellCashWindowHost cashWindowHost;
    RegisterCashWindowHost(&cashWindowHost);
    TShellServices services;
    services.sales = &sales;
    services.fiscal = &fiscalService;
    services.exchange = &exchange;
    services.dictionaries = &dictionaries;
    services.adminPanel = &adminPanel;
    RegisterShellServices(services);
    static TShellWorkstationHost workstationHost;
    setWorkstationHost(&workstationHost);
    RegisterResourcesEditor();
    RegisterExchange();
    // The fiscal printer simulator answers as a register; the final bill's receipt goes to the printer the
    // main window opened.
    RegisterFiscalClass(kFiscalSimulatorClass, &CreateRegisterSimulator);
    RegisterDatecsDrivers();
    static TFiscalReceiptService fiscalReceipt(
        []() -> IFiscalPrinter * { return MainForm ? MainForm->devices.prn.get() : nullptr; },
        &FiscalDispatchSettingsFromProgram);
    // A weighed line weighs on the scales the main window opened.
    SetScalesWeightSource([]() -> double {
        return MainForm ? ReadScalesWeight(Settings::ScaleType, MainForm->devices.scale.get(),
                                           &MainForm->devices.scale_port)
                        : 0;
    });
    // Tickets and bills print through the report manager.
    static TCheckReportsService checkReports;
    TCheckSeams seams;
    seams.reports = &checkReports;
    seams.fiscal = &fiscalReceipt;
    // The room charge goes to the hotel's web service.
    static THotelLink hotelLink;
    seams.hotel = &hotelLink;
    RegisterCheckSeams(seams);

    // The long-lived windows, in their fixed order.
    MainForm = new TMainForm;
    // the report service of every subsystem; it follows the program's connection
    auto *reports = new TReportsFrm;
    SetReportsFrm(reports);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [reports] { delete reports; });
    // Qt's own buttons and dialogs speak the language the main window set from "config.ini".
    InstallQtTranslations(LocaleLanguage());
    SalesService().createWindows();
    PassFrm = new TPassFrm(MainForm);
    EmpEnterFrm = new TEmpEnterFrm(MainForm);
    ReadCard_fm = new TReadCard_fm(MainForm);
    DictionaryService().createWindows();

    QObject::connect(MainForm, &TMainForm::employeeEntryRequested, [] { EmpEnterFrm->exec(); });
    // A lost connection: a notice while the watch reconnects with the same login in the background.
    auto *watch = new TConnectionWatch(ShellDb::Database(), &app);
    watch->setHeartbeat(2000);
    new TConnectionBanner(watch, nullptr);
    // SIGTERM and SIGINT close the program as its exit command does, without the exit question.
    InstallExitSignals([] {
        if (!MainForm)
            return QCoreApplication::exit(0);
        MainForm->CloseAndLogout();
        MainForm->ForceClose = true;
        MainForm->close();
        if (MainForm && MainForm->isVisible()) { // a mode that refuses the close: end anyway
            ShellDb::Disconnect();
            QCoreApplication::exit(0);
        }
    });
    // Closing the main window ends the program, whatever other windows are open.
    QApplication::setQuitOnLastWindowClosed(false);
    MainForm->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(MainForm, &QObject::destroyed, &app, &QCoreApplication::quit);
    MainForm->show();
    return app.exec();
}
