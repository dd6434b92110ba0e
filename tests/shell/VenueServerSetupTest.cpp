#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/FibDatabase.h"
#include "core/GeneralUtils.h"
#include "core/IniFile.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/WorkDay.h"
#include "dictionaries/DictDescriptors.h"
#include "dictionaries/DictFrame.h"
#include "dictionaries/PartnerCard.h"
#include "sales/CheckOperations.h"
#include "sales/ItemSources.h"
#include "shell/AdminPassword.h"
#include "shell/Main.h"
#include "shell/Pass.h"
#include "shell/ShellDb.h"
#include "shell/ShellSettings.h"
#include "tests/support/FirebirdTestServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

// A venue on a fresh server database set up as the README's "Several workstations" says: the database created
// from the first workstation's folder, then a folder made for workstation 2 from there. The second till sells
// at once, its login is nobody's but the tills', and that login cannot do the administrator's work.
namespace
{

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

// The program (or, with `program`, another) run in `folder` with the server administrator in the environment
// unless `withAdministrator` is false; `extra` adds to the environment.
ProgramRun runProgram(const QString &folder, const QStringList &args, bool withAdministrator = true,
                      const QMap<QString, QString> &extra = {}, const QString &program = TL_APP_BINARY)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ISC_USER", FirebirdTestServer::instance().adminUser());
    env.insert("ISC_PASSWORD", FirebirdTestServer::instance().adminPassword());
    if (!withAdministrator)
        env.remove("ISC_PASSWORD");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

QString storedValue(const QString &folder, const QString &name)
{
    TeProgramSettings sts;
    sts.DbName = QDir(folder).filePath("config.cfg");
    sts.Key = InstallationStoreKey();
    sts.Open();
    for (const TeProgramSettings::Row &r : sts.rows())
        if (r.name == name)
            return r.value;
    return {};
}

class VenueServerSetup : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FirebirdTestServer &server = FirebirdTestServer::instance();
        if (!server.running() && !server.start())
            return;
        dir = new QTemporaryDir;
        name = server.databaseName("readme-venue.fdb");
        QFile::remove(server.localPath("readme-venue.fdb"));
        till1 = dir->filePath("till1");
        till2 = dir->filePath("till2");
        QDir().mkpath(till1);
        server.dropUser("CASHIER"); // made by the creation below, with its own password
        const ProgramRun created = runProgram(till1, {"--create-database", name, "--demo"});
        creation = created.output;
        if (created.exitCode != 0)
            return;
        const ProgramRun made =
            runProgram(till1, {"--workstation-folder", till2, "--database", name, "--id", "2"});
        folderMaking = made.output;
        ready = made.exitCode == 0;
    }
    static void TearDownTestSuite()
    {
        if (FirebirdTestServer::instance().running())
            FirebirdTestServer::instance().dropUser("CASHIER");
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(FirebirdTestServer::instance().running())
            << FirebirdTestServer::instance().error().toStdString();
        ASSERT_TRUE(ready) << creation.toStdString() << folderMaking.toStdString();
    }

    // The workstation login as a till's folder keeps it.
    static void openAsTill(TFibDatabase &db, const QString &folder)
    {
        db.DataBaseName = name;
        db.UserName = storedValue(folder, "CashUserName").toUpper();
        db.Password = MakeDbPassword(storedValue(folder, "CashPassword"));
        db.CharSet = "UTF8";
        db.Open();
    }
    // The server's administrator.
    static void openAsAdmin(TFibDatabase &db)
    {
        db.DataBaseName = name;
        db.UserName = FirebirdTestServer::instance().adminUser();
        db.Password = FirebirdTestServer::instance().adminPassword();
        db.Open();
    }
    // Runs one statement in a unit of its own on db (read, or written and committed): the server's refusal,
    // or nothing when it ran.
    static std::optional<EFIBError> refusal(TFibDatabase &db, const QString &sql, bool read = false)
    {
        try {
            TUnitOfWork u(&db);
            if (read)
                u.Select(sql);
            else
                u.Exec(sql);
            u.Commit();
            return std::nullopt;
        } catch (const EFIBError &e) {
            return e;
        }
    }

    static inline QTemporaryDir *dir = nullptr;
    static inline QString name, till1, till2, creation, folderMaking;
    static inline bool ready = false;
};

QStringList names(TeFibDataSet &ds, const char *column)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(QLatin1String(column))->asString();
    return out;
}

} // namespace

// The second till's order screen: the groups, the quick menu and the printer lines of workstation 1.
TEST_F(VenueServerSetup, TheSecondTillSellsTheDemosItemsAtOnce)
{
    EXPECT_EQ(storedValue(till2, "WorkStationID"), "2");
    TFibDatabase db;
    openAsTill(db, till2);
    TFibDatabase *previous = TFibDatabase::defaultDatabase();
    TFibDatabase::setDefaultDatabase(&db);
    {
        ScriptedMessageBoxes boxes;
        ScopedMessageBoxes scoped(&boxes);
        const auto ws =
            Db::SelectOne("select currency_id, type_price_id, wallet_id from dict_workstations where id = 2");
        ASSERT_TRUE(ws);
        const auto first = Db::SelectOne("select wallet_id from dict_workstations where id = 1");
        EXPECT_EQ(ws->value("wallet_id"), first->value("wallet_id")) << "one cash desk, one work day";
        TSession &s = CurrentSession();
        s = TSession();
        s.CurrencyID = ws->value("currency_id").toInt();
        s.TypePriceID = ws->value("type_price_id").toInt();
        auto quickMenuOf = [&](int workstation) {
            Settings::WorkStationID = workstation;
            TCheckOperations ops;
            TItemSources sources(ops);
            sources.QuickMenuClick();
            return names(sources.qrDictAssort, "name");
        };
        const QStringList quick = quickMenuOf(2);
        EXPECT_FALSE(quick.isEmpty());
        EXPECT_EQ(quick, quickMenuOf(1));
        const QString groups = "select g.name from dict_groups g where exists(select * from dict_ws_groups w "
                               "where w.grp_id = g.id and w.ws_id = %1) order by g.name";
        QStringList groups1, groups2;
        for (const DbRow &r : Db::Select(groups.arg(1)))
            groups1 << r.value("name").toString();
        for (const DbRow &r : Db::Select(groups.arg(2)))
            groups2 << r.value("name").toString();
        EXPECT_FALSE(groups2.isEmpty());
        EXPECT_EQ(groups2, groups1);
        const QString printers = "select count(*) as n from dict_ws_printers where ws_id = %1";
        EXPECT_EQ(Db::SelectOne(printers.arg(2))->value("n"), Db::SelectOne(printers.arg(1))->value("n"));
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
    TFibDatabase::setDefaultDatabase(previous);

    // Made again, nothing is copied twice; a source that does not exist is refused.
    const ProgramRun again =
        runProgram(till1, {"--workstation-folder", till2, "--database", name, "--id", "2"});
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_FALSE(again.output.contains("copied")) << again.output.toStdString();
    const ProgramRun noSource = runProgram(till1, {"--workstation-folder", dir->filePath("till3"),
                                                   "--database", name, "--id", "3", "--like", "9"});
    EXPECT_EQ(noSource.exitCode, 1);
    EXPECT_TRUE(noSource.output.contains("workstation 9")) << noSource.output.toStdString();
}

// Run in a folder that is no till's, the command says the folder is wrong before it asks for anything (the
// server administrator's password among them), and makes nothing.
TEST_F(VenueServerSetup, AWorkstationFolderMadeOutsideATillsFolderNamesTheFolderFirst)
{
    QTemporaryDir elsewhere;
    const QString target = dir->filePath("till-from-elsewhere");
    const ProgramRun made = runProgram(
        elsewhere.path(), {"--workstation-folder", target, "--database", name, "--id", "5"}, false);
    EXPECT_EQ(made.exitCode, 1) << made.output.toStdString();
    EXPECT_TRUE(made.output.contains("No workstation login in")) << made.output.toStdString();
    EXPECT_FALSE(made.output.contains("could not be quit")) << made.output.toStdString();
    EXPECT_EQ(made.output.count("tavernalink:"), 1) << made.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

// The login every till uses may sell but not administer: no deleting the data, no generator resets, no
// changing a post's rights.
TEST_F(VenueServerSetup, TheWorkstationLoginSellsButDoesNotAdminister)
{
    TFibDatabase db;
    openAsTill(db, till1);
    auto refused = [&](const QString &sql) {
        const auto e = refusal(db, sql);
        return e ? QString::number(e->sqlCode()) : QString("done");
    };
    EXPECT_EQ(refused("execute procedure delete_data(null, 1)"), "-551");
    EXPECT_EQ(refused("update dict_posts set access_rights = 4294967295 where id = 3"), "-551");
    EXPECT_EQ(refused("insert into dict_posts (id, name, access_rights) values (99, 'x', 8589934591)"),
              "-551");
    EXPECT_NE(refused("alter sequence gen_id_jrn_hd_checks restart with 0"), "done");
    // The sales floor's own work goes on.
    EXPECT_EQ(refused("update dict_partners set conn_id = current_connection where id = 22"), "done");
    TUnitOfWork read(&db);
    EXPECT_GT(read.SelectOne("select count(*) as n from dict_posts")->value("n").toInt(), 0);
    EXPECT_NO_THROW(read.Select("select * from sel_sales_groups(0)"));
    read.Commit();
    // The server's administrator keeps all of it.
    TFibDatabase admin;
    openAsAdmin(admin);
    TUnitOfWork u(&admin);
    EXPECT_NO_THROW(u.Exec("update dict_posts set name = name where id = 3"));
    u.Rollback();
}

// The login's password was made at the creation, long and random, and given to the second folder; it is
// nowhere else: not in a file of either folder in the clear, not in the database file, not as the server
// gets it.
TEST_F(VenueServerSetup, TheLoginPasswordIsKeptOnlyInTheWorkstationsStores)
{
    const QString password = storedValue(till1, "CashPassword");
    EXPECT_GE(password.size(), 32);
    EXPECT_NE(password, BuiltInCashWord());
    EXPECT_EQ(storedValue(till2, "CashPassword"), password);
    QStringList files{FirebirdTestServer::instance().localPath("readme-venue.fdb")};
    for (const QString &folder : {till1, till2}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    ASSERT_GT(files.size(), 3);
    const QByteArray plain = password.toUtf8(), sent = MakeDbPassword(password).toUtf8();
    const QByteArray wide(reinterpret_cast<const char *>(password.utf16()), password.size() * 2);
    for (const QString &f : files) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains(plain)) << f.toStdString();
        EXPECT_FALSE(bytes.contains(sent)) << f.toStdString();
        EXPECT_FALSE(bytes.contains(wide)) << f.toStdString();
    }
    // The old fixed word opens nothing.
    TFibDatabase old;
    old.DataBaseName = name;
    old.UserName = "CASHIER";
    old.Password = MakeDbPassword(BuiltInCashWord());
    EXPECT_THROW(old.Open(), EFIBError);
}

namespace
{

// A till's program started from its folder (its start-up file and settings store) as the program starts;
// what it said, "" when it started without a word.
QString startTillOf(const QString &folder)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    const int workstation = storedValue(folder, "WorkStationID").toInt();
    Settings::WorkStationID = workstation;
    QString said;
    {
        TMainForm f;
        f.instanceCounter = [] { return 1; };
        f.settingsLoader = [&](ShellSettings &s) {
            s = ShellSettings();
            const TIniFile ini(QDir(folder).filePath("config.ini"));
            s.dataBaseName = ini.readString("System", "DataBaseName", QString());
            s.codePage = ini.readString("System", "CodePage", QString());
            s.cashUserName = storedValue(folder, "CashUserName");
            s.cashPassword = storedValue(folder, "CashPassword");
            s.workStationID = workstation;
        };
        f.FormShow();
        said = boxes.shown().empty() ? QString() : boxes.lastText();
        if (f.ForceClose && said.isEmpty())
            said = "closed";
        ShellDb::Disconnect();
    }
    Settings::ResetSettingValues();
    return said;
}

} // namespace

// A second venue's database on the same server, whose workstation login exists already. Made from a new
// folder that does not keep the login's password, the creation refuses and writes nothing; given the first
// venue's till folder, it takes that login's password, and the tills of both venues start. A folder that
// keeps another password is told that the server refused its login, not that the database cannot be found.
TEST_F(VenueServerSetup, ASecondVenuesDatabaseTakesTheLoginTheServerHas)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    const QString second = server.databaseName("second-venue.fdb");
    QFile::remove(server.localPath("second-venue.fdb"));
    const QString bar = dir->filePath("bar1");
    QDir().mkpath(bar);

    const ProgramRun refused = runProgram(bar, {"--create-database", second, "--demo"});
    EXPECT_EQ(refused.exitCode, 1) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains("nothing was written") && refused.output.contains("--login-from"))
        << refused.output.toStdString();
    EXPECT_FALSE(QFile::exists(server.localPath("second-venue.fdb")));
    EXPECT_EQ(QDir(bar).entryList(QDir::Files | QDir::Hidden), QStringList()) << "the folder was written";

    const ProgramRun made = runProgram(bar, {"--create-database", second, "--demo", "--login-from", till1});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    EXPECT_TRUE(made.output.contains("already exists on the server")) << made.output.toStdString();
    EXPECT_EQ(storedValue(bar, "CashPassword"), storedValue(till1, "CashPassword"));
    // Both venues' tills start; the first venue's second till too.
    for (const QString &folder : {till1, till2, bar})
        EXPECT_EQ(startTillOf(folder), QString()) << folder.toStdString();

    // Run again in a folder that keeps the wrong password: refused before writing; that folder's till is
    // told its login was refused.
    const QString stale = dir->filePath("stale");
    const ProgramRun copied =
        runProgram(till1, {"--workstation-folder", stale, "--database", second, "--id", "1"});
    ASSERT_EQ(copied.exitCode, 0) << copied.output.toStdString();
    {
        TeProgramSettings sts;
        sts.DbName = QDir(stale).filePath("config.cfg");
        sts.Key = InstallationStoreKey();
        sts.Open();
        sts.SaveParam("Privilages", "CashPassword", "not-the-login-password", {});
    }
    const ProgramRun again = runProgram(stale, {"--create-database", second});
    EXPECT_EQ(again.exitCode, 1) << again.output.toStdString();
    EXPECT_TRUE(again.output.contains("refuses the workstation login CASHIER")) << again.output.toStdString();
    EXPECT_EQ(startTillOf(stale), LoginRefusedText("CASHIER"));
}

// The login moves no generator but through the schema's procedure, and only forward: a till's files cannot
// stop every till's new checks by moving the check counter back. An employee's post is the administrator's,
// as the posts are: the login cannot make a waiter an administrator, by a change or by a new employee.
TEST_F(VenueServerSetup, TheWorkstationLoginCannotMoveGeneratorsBackOrGiveAPost)
{
    TFibDatabase db;
    openAsTill(db, till1);
    auto outcome = [&](const QString &sql) {
        const auto e = refusal(db, sql, true);
        return e ? e->message() : QString("done");
    };
    const qint64 next = db.Gen_Id("GEN_ID_JRN_HD_CHECKS");
    for (const char *sql : {"select gen_id(gen_id_jrn_hd_checks, -100000) from rdb$database",
                            "select gen_id(gen_id_jrn_hd_checks, 1) from rdb$database",
                            "select next value for gen_id_jrn_hd_checks from rdb$database"})
        EXPECT_TRUE(outcome(sql).contains("no permission")) << sql << ": " << outcome(sql).toStdString();
    for (const char *sql : {"select id from sys_next_id('GEN_ID_JRN_HD_CHECKS', -100000)",
                            "select id from sys_next_id('GEN_ID_JRN_HD_CHECKS', 0)",
                            "select id from sys_next_id('GEN_ID_JRN_HD_CHECKS', 1000000000)"})
        EXPECT_TRUE(outcome(sql).contains("Шаг генератора")) << sql << ": " << outcome(sql).toStdString();
    EXPECT_TRUE(outcome("select id from sys_next_id('GEN_ID_JRN_HD_CHECKS\", -5) from rdb$database --')")
                    .contains("не найден"));
    EXPECT_EQ(db.Gen_Id("GEN_ID_JRN_HD_CHECKS"), next + 1) << "the counter went on, never back";

    // The refusal as the window shows it.
    auto written = [&](const QString &sql) {
        const auto e = refusal(db, sql);
        return e ? FormatDbError(e->sqlCode(), e->message(), false) : QString("done");
    };
    const QString postRefused = "Должность сотрудника может изменить только администратор базы данных.";
    EXPECT_EQ(written("update dict_partners set post_id = 1 where id = 22"), postRefused);
    EXPECT_EQ(written("update dict_partners set post_id = null where id = 20"), postRefused);
    EXPECT_EQ(written("insert into dict_partners (name, pass_key, post_id, attr_employee) "
                      "values ('Новый', '7777', 1, 1)"),
              postRefused);
    // An employee's other columns, a client, and a row written whole with the post it has stay the sales
    // floor's.
    EXPECT_EQ(
        written("update dict_partners set name = name, post_id = post_id, notes = 'смена' where id = 22"),
        "done");
    EXPECT_EQ(written("insert into dict_partners (name, attr_client) values ('Гость', 1)"), "done");
    TUnitOfWork read(&db);
    EXPECT_EQ(read.SelectOne("select post_id from dict_partners where id = 22")->value("post_id").toInt(), 3);
    read.Commit();

    // The server's administrator keeps the posts and the generators.
    TFibDatabase admin;
    openAsAdmin(admin);
    TUnitOfWork u(&admin);
    EXPECT_NO_THROW(u.Exec("update dict_partners set post_id = 1 where id = 22"));
    EXPECT_NO_THROW(u.Select("select gen_id(gen_id_jrn_hd_checks, 0) from rdb$database"));
    u.Rollback();
}

// Everything the program does under the login still works: every generator of the schema gives the login its
// next key through the data layer, every trigger and procedure that uses a generator holds the right to it,
// and the sales floor's road runs: the work day, a check with an item and its payment, a cash movement, a
// client card, an employee's card and the administrator's simple dictionaries.
TEST_F(VenueServerSetup, TheSalesFloorAndTheDictionariesWorkUnderTheLogin)
{
    TFibDatabase db;
    openAsTill(db, till1);
    TFibDatabase *previous = TFibDatabase::defaultDatabase();
    TFibDatabase::setDefaultDatabase(&db);
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes(&boxes);
    {
        const QList<DbRow> generators = Db::Select("select trim(rdb$generator_name) as g from rdb$generators "
                                                   "where coalesce(rdb$system_flag, 0) = 0");
        ASSERT_GT(generators.size(), 30);
        for (const DbRow &g : generators)
            EXPECT_NO_THROW(db.Gen_Id(g.value("g").toString())) << g.value("g").toString().toStdString();
        const QList<DbRow> ungranted = Db::Select(
            "select trim(d.rdb$dependent_name) || ' -> ' || trim(d.rdb$depended_on_name) as m "
            "from rdb$dependencies d where d.rdb$depended_on_type = 14 and d.rdb$dependent_type in (2, 5) "
            "and not exists(select 1 from rdb$user_privileges p where p.rdb$user = d.rdb$dependent_name "
            "and p.rdb$relation_name = d.rdb$depended_on_name and p.rdb$privilege = 'G')");
        for (const DbRow &r : ungranted)
            ADD_FAILURE() << "no right: " << r.value("m").toString().toStdString();

        // The cashier opens the work day; the waiter opens a check with an item; the cashier takes the
        // payment.
        Settings::ResetSettingValues();
        Settings::WorkStationID = 1;
        Settings::NewCheckMode = QStringLiteral("TableChoice");
        TSession &s = CurrentSession();
        s = TSession();
        s.WalletID = 1;
        s.CurrencyID = 1;
        s.TypePriceID = 3;
        const std::optional<WorkDay::Day> open = WorkDay::FindOpen(1);
        const WorkDay::Day day = WorkDay::Open(1, 21, open ? open->id : 0, false);
        ASSERT_GT(day.id, 0);
        s.WorkDayID = day.id;
        s.CurrentEmployeeID = 22;
        s.CurrentPermissions = 4294984265ull;
        TCheckOperations ops;
        ops.hooks.chooseTable = [](int &t) {
            t = 2;
            return true;
        };
        ops.DefaultState();
        ASSERT_EQ(ops.NewCheck(), TCheckOperations::Result::Done) << boxes.lastText().toStdString();
        TCheckOperations::AddItem item;
        item.assortId = 101;
        ASSERT_EQ(ops.InsertRow(item), TCheckOperations::Result::Done) << boxes.lastText().toStdString();
        EXPECT_GT(ops.AddCheckPay(85, 1, 1, 1, ops.qrCheckPayments), 0) << boxes.lastText().toStdString();
        EXPECT_EQ(Db::SelectOne("select count(*) as n from jrn_check_payments where doc_id = :d",
                                {{"d", ops.currentCheckId()}})
                      ->value("n")
                      .toInt(),
                  1);

        // A cash movement as the cash window writes it: its key taken before the insert.
        TeFibDataSet cash;
        cash.setSelectSQL("select * from jrn_cash where id = 0");
        cash.InsertSQL =
            "insert into jrn_cash (id, dat, sum_in, sum_out, wallet_id, currency_id, partner_id, "
            "payment_type, work_day_id) values (:id, :dat, :sum_in, :sum_out, :wallet_id, "
            ":currency_id, :partner_id, :payment_type, :work_day_id)";
        cash.AutoUpdateOptions.UpdateTableName = "JRN_CASH";
        cash.AutoUpdateOptions.KeyFields = "ID";
        cash.AutoUpdateOptions.GeneratorName = "GEN_ID_JRN_CASH";
        cash.AutoCommit = true;
        cash.Open();
        cash.Append();
        cash.FieldByName("DAT")->setValue(QDateTime::currentDateTime());
        cash.FieldByName("SUM_IN")->setValue(150.0);
        cash.FieldByName("SUM_OUT")->setValue(0.0);
        cash.FieldByName("WALLET_ID")->setValue(1);
        cash.FieldByName("CURRENCY_ID")->setValue(1);
        cash.FieldByName("PARTNER_ID")->setValue(20);
        cash.FieldByName("PAYMENT_TYPE")->setValue(1);
        cash.FieldByName("WORK_DAY_ID")->setValue(day.id);
        EXPECT_NO_THROW(cash.Post());
        EXPECT_GT(cash.FieldByName("ID")->value().toInt(), 0);

        // A client's card and an employee's card (the post as it is) are the sales floor's; a post given on
        // the card is refused with the administrator's text.
        TPartnerCard client(3, &db);
        client.clear();
        client.set("name", "Новый гость");
        EXPECT_EQ(client.save(), TPartnerCard::Saved);
        TPartnerCard waiter(2, &db);
        waiter.load(22);
        waiter.set("notes", "вечерняя смена");
        EXPECT_EQ(waiter.save(), TPartnerCard::Saved);
        waiter.set("post_id", "1");
        try {
            waiter.save();
            ADD_FAILURE() << "the waiter was made an administrator";
        } catch (const EFIBError &e) {
            EXPECT_TRUE(e.message().contains("только администратор")) << e.message().toStdString();
        }

        // The administrator (logged on at the till, the connection still the login's) adds rows to the simple
        // dictionaries with keys of their own generators.
        s.CurrentEmployeeID = 20;
        s.CurrentPermissions = Rights::DatabaseAdmin;
        for (const char *name : {"DictHallsFrm", "DictBudgetItemsFrm", "DictCurrencyFrm",
                                 "DictRejectTypesFrm", "DictWalletsFrm", "DictPartnersFrm"}) {
            const TDictDescriptor d = DictDescriptor(QString::fromLatin1(name));
            TDictFrm f(d);
            f.show();
            f.DataSet()->Append();
            f.DataSet()->FieldByName("NAME")->setValue(QStringLiteral("Новая запись"));
            EXPECT_NO_THROW(f.DataSet()->Post()) << name;
        }
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
    TFibDatabase::setDefaultDatabase(previous);
}

namespace
{

// A folder copied file by file (to "the till's machine").
void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files | QDir::Hidden))
        QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name));
}

// The program started from `folder` as another installation starts it: a process of its own whose user
// configuration folder is `installation`. What it said, a line each ("box: ...", "closed", "started as ...",
// "sold N").
QString startAsInstallation(const QString &folder, const QString &installation,
                            const QString &code = QString())
{
    QMap<QString, QString> env{
        {"TL_TILL_CHILD_DIR", folder}, {"XDG_CONFIG_HOME", installation}, {"TMPDIR", folder}};
    if (!code.isEmpty())
        env.insert(QString::fromLatin1(kHandOverCodeEnv), code);
    const ProgramRun run = runProgram(folder, {"--gtest_filter=VenueTillChild.*"}, false, env,
                                      QCoreApplication::applicationFilePath());
    return run.output;
}

} // namespace

// The README's road for a till on a machine of its own: the folder made in the first workstation's folder is
// copied to the till's machine, a separate installation (its own user configuration folder, so its own key),
// and its first start there, given the code the making printed, opens it and sells. Later starts need no
// code; the folder's hand-over is gone and its store is that installation's.
TEST_F(VenueServerSetup, ATillFolderMadeElsewhereStartsAndSellsOnItsOwnMachine)
{
    const QString made = dir->filePath("till3");
    const ProgramRun making =
        runProgram(till1, {"--workstation-folder", made, "--database", name, "--id", "3"});
    ASSERT_EQ(making.exitCode, 0) << making.output.toStdString();
    const QRegularExpressionMatch m =
        QRegularExpression(QString::fromLatin1(kHandOverCodeEnv) + "=([A-Z0-9-]+)").match(making.output);
    ASSERT_TRUE(m.hasMatch()) << making.output.toStdString();
    const QString code = m.captured(1);

    QTemporaryDir machine;
    const QString folder = machine.filePath("till3"), installation = machine.filePath("home");
    copyFolder(made, folder);
    // Without the code: one message naming the remedy, nothing about the server's login.
    const QString withoutCode = startAsInstallation(folder, installation);
    EXPECT_EQ(withoutCode.count("box: "), 1) << withoutCode.toStdString();
    EXPECT_TRUE(withoutCode.contains(kHandOverCodeEnv)) << withoutCode.toStdString();
    EXPECT_FALSE(withoutCode.contains("логин")) << withoutCode.toStdString();
    EXPECT_TRUE(withoutCode.contains("closed")) << withoutCode.toStdString();

    const QString first = startAsInstallation(folder, installation, code);
    EXPECT_FALSE(first.contains("box: ")) << first.toStdString();
    EXPECT_TRUE(first.contains("started as cashier", Qt::CaseInsensitive)) << first.toStdString();
    EXPECT_TRUE(first.contains("sold 1")) << first.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(kHandOverFile)));
    EXPECT_THROW(storedValue(folder, "WorkStationID"), ESettingsStoreError) << "still this installation's";

    const QString again = startAsInstallation(folder, installation);
    EXPECT_FALSE(again.contains("box: ")) << again.toStdString();
    EXPECT_TRUE(again.contains("sold 1")) << again.toStdString();
}

// A store written into a till's folder under a key that its config.ini names (an administrator password and
// an exchange address of whoever could write there) is refused at the start with one message: nothing of it
// is loaded and the program closes before any log-on.
TEST_F(VenueServerSetup, AStoreUnderAKeyTheFolderNamesIsRefusedAtTheStart)
{
    QTemporaryDir machine;
    const QString folder = machine.filePath("till2");
    copyFolder(till2, folder);
    QFile::remove(QDir(folder).filePath(kHandOverFile)); // a folder made for this machine only
    {
        QFile ini(QDir(folder).filePath("config.ini"));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("SettingsKey=attacker\n");
    }
    QFile::remove(QDir(folder).filePath("config.cfg"));
    {
        TeProgramSettings planted;
        planted.DbName = QDir(folder).filePath("config.cfg");
        planted.Key = "attacker";
        planted.Open();
        for (const char *key : {"CashUserName", "CashPassword", "WorkStationID"})
            ASSERT_TRUE(planted.SaveParam("Privilages", key, storedValue(till2, key), ""));
        ASSERT_TRUE(
            planted.SaveParam("Privilages", "ServerAdminPasswordHash", HashAdminPassword("planted"), ""));
        ASSERT_TRUE(planted.SaveParam("Communications", "SyncURL", "6.6.6.6", ""));
    }
    // The installation that made the folder: only the planted key stands between the store and the start.
    const QString said =
        startAsInstallation(folder, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    EXPECT_EQ(said.count("box: "), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("защищён ключом другой установки")) << said.toStdString();
    EXPECT_TRUE(said.contains("closed")) << said.toStdString();
    EXPECT_FALSE(said.contains("planted")) << said.toStdString();
}

// Made without the server administrator (no ISC_PASSWORD), the new folder takes the hash of the
// administrator's password that the first workstation's folder keeps, so the till can be quit while the
// server is away. With no hash to take and no terminal to ask at, nothing is written.
TEST_F(VenueServerSetup, AFolderMadeWithoutTheAdministratorCanBeQuitDuringAnOutage)
{
    FirebirdTestServer &server = FirebirdTestServer::instance();
    const QString made = dir->filePath("till4");
    const ProgramRun making =
        runProgram(till1, {"--workstation-folder", made, "--database", name, "--id", "2"}, false);
    ASSERT_EQ(making.exitCode, 0) << making.output.toStdString();
    EXPECT_TRUE(CheckAdminPassword(server.adminPassword(), storedValue(made, "ServerAdminPasswordHash")));

    // A till's folder that keeps no administrator's hash, and no terminal to ask at.
    const QString none = dir->filePath("till-without-hash"), refused = dir->filePath("till5");
    copyFolder(till1, none);
    {
        TeProgramSettings sts;
        sts.DbName = QDir(none).filePath("config.cfg");
        sts.Key = InstallationStoreKey();
        sts.Open();
        ASSERT_TRUE(sts.SaveParam("Privilages", "ServerAdminPasswordHash", "", ""));
    }
    const ProgramRun noHash =
        runProgram(none, {"--workstation-folder", refused, "--database", name, "--id", "5"}, false);
    EXPECT_EQ(noHash.exitCode, 2) << noHash.output.toStdString();
    EXPECT_TRUE(noHash.output.contains("nothing was written")) << noHash.output.toStdString();
    EXPECT_FALSE(QFile::exists(refused));

    // The till of the new folder, the server gone: the right password quits, a wrong one does not.
    setProgramFolder(made);
    LoadShellSettings(ShellConfig());
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    TMainForm f;
    f.first = false;
    f.databaseName = name;
    auto quit = [&](const QString &password) {
        boxes.clear();
        boxes.answer(QMessageBox::Yes); // "Вы хотите выйти из программы?"
        QTimer::singleShot(0, [password] {
            PassFrm->edPass->setText(password);
            PassFrm->btOk->click();
        });
        f.show();
        return f.close();
    };
    server.kill();
    const bool wrongQuits = quit("wrong");
    const bool rightQuits = quit(server.adminPassword());
    const QString said = boxes.lastText();
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    EXPECT_FALSE(wrongQuits);
    EXPECT_TRUE(rightQuits) << said.toStdString();
    MainSettingsStore().Close();
    PassFrm = nullptr;
    setProgramFolder(QString());
    Settings::ResetSettingValues();
}

// Runs only as the child of the tests above (TL_TILL_CHILD_DIR): the program started from that folder as it
// starts, with its own settings loader, then a check with an item of the quick menu on the first open day.
TEST(VenueTillChild, StartAndSell)
{
    const QString folder = qEnvironmentVariable("TL_TILL_CHILD_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by VenueServerSetup";
    QDir::setCurrent(folder);
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    TMainForm f;
    f.instanceCounter = [] { return 1; };
    f.FormShow();
    for (const auto &b : boxes.shown())
        std::printf("box: %s\n", b.text.toUtf8().constData());
    if (Settings::SyncURL == "6.6.6.6" || CheckAdminPassword("planted", Settings::ServerAdminPasswordHash))
        std::printf("planted settings loaded\n");
    if (f.ForceClose || !ShellDb::Connected()) {
        std::printf("closed\n");
        return;
    }
    std::printf("started as %s\n", DbUserName.toUtf8().constData());
    TSession &s = CurrentSession();
    s.CurrentEmployeeID = 22;
    s.CurrentPermissions = 4294984265ull;
    const auto open = WorkDay::FindOpen(s.WalletID);
    s.WorkDayID = open ? open->id : WorkDay::Open(s.WalletID, 21, 0, false).id;
    TCheckOperations ops;
    ops.hooks.chooseTable = [](int &t) {
        t = 2;
        return true;
    };
    ops.DefaultState();
    if (ops.NewCheck() != TCheckOperations::Result::Done) {
        std::printf("no check: %s\n", boxes.lastText().toUtf8().constData());
        return;
    }
    TItemSources sources(ops);
    sources.QuickMenuClick();
    const int item = sources.qrDictAssort.FieldByName("ID")->value().toInt();
    if (sources.ItemClick(item) != TItemSources::Outcome::Added) {
        std::printf("not sold: %s\n", boxes.lastText().toUtf8().constData());
        return;
    }
    const auto n = Db::SelectOne("select count(*) as n from jrn_rc_checks where doc_id = :d",
                                 {{"d", ops.currentCheckId()}});
    std::printf("sold %d\n", n ? n->value("n").toInt() : 0);
    ShellDb::Disconnect();
}
