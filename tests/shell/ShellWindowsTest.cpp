/*
 * Runs the shell's main window and the staff entry window against a demo database and checks what
 * they leave behind: rows, message boxes, files, log lines and the global login state. A fixture
 * builds the form with fresh settings and a recording admin panel, then puts the shared globals
 * back, since settings, services and permissions outlive a single test. Dialogs that block are
 * answered by a zero timer queued before the key press or close that opens them. Several tests
 * swap the stored administrator hash or the clock, so their steps build on each other and must
 * stay in order.
 */
#include "core/GeneralUtils.h"
#include "core/PrgSettings.h"
#include "core/ProgramLog.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "shell/AdminPassword.h"
#include "shell/AdminPasswordFrm.h"
#include "shell/EmpEnter.h"
#include "shell/Main.h"
#include "shell/Pass.h"
#include "shell/ShellDb.h"
#include "shell/ShellMessages.h"
#include "shell/ShellSettings.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

// Gives the first column of the row found. A missing row and a NULL column look alike to callers:
// toString() is empty and toInt() is 0 for both.
QVariant dbValue(const QString &sql)
{
    const auto row = ShellDb::SelectOne(sql);
    return row ? row->first() : QVariant();
}

struct TaggedAdminPanel : IAdminPanelService {
    // tag starts at -1, so a tag of 1 in a test can only have come from a call to open().
    int shown = 0, tag = -1;
    void open(int t) override
    {
        ++shown;
        tag = t;
    }
};

// Member order counts: the database and the message box script come before the form, so they are
// built first and destroyed last.
struct ShellOnDemo : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    ShellSettings saved = ShellConfig();
    TaggedAdminPanel panel;
    std::unique_ptr<TMainForm> f;

    void SetUp() override
    {
        // A default-constructed configuration keeps values left by earlier code out of the test;
        // the copy in saved was taken before this.
        ShellConfig() = ShellSettings();
        ShellConfig().workStationID = 1;
        TShellServices s;
        s.adminPanel = &panel;
        RegisterShellServices(s);
        f = std::make_unique<TMainForm>();
        // The start-up tests build a second form and call FormShow on it with this flag as
        // constructed; f has it cleared before a test body runs.
        f->first = false;
    }
    void TearDown() override
    {
        // The form goes first, while the services and settings it was built with are still in
        // place.
        f.reset();
        // A global pointer, cleared so that the next test does not begin with this test's password
        // dialog.
        PassFrm = nullptr;
        // The registered set holds the address of panel, a member of this fixture, so it is
        // replaced before the fixture is destroyed.
        RegisterShellServices({});
        ShellConfig() = saved;
        CurrentPermissions = 0;
    }
};

} // namespace

TEST_F(ShellOnDemo, StartUpReadsServicesAndWorkstation)
{
    TMainForm g;
    g.instanceCounter = [] { return 1; };
    // Replaces the loading of settings: the lambda resets the whole structure and then points it
    // at the temporary database, so start-up depends on nothing set on the machine.
    g.settingsLoader = [&](ShellSettings &s) {
        s = ShellSettings();
        s.dataBaseName = db.path();
        s.cashUserName = "SYSDBA";
        s.cashPassword = "masterkey";
        s.codePage = "UTF8";
    };
    g.FormShow();
    // An empty list means start-up reported nothing; on failure the last message is printed to
    // show why.
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(g.ret_serv, 133);
    EXPECT_EQ(g.deposit_serv, 132);
    EXPECT_EQ(g.ticket_serv, 0);
    EXPECT_TRUE(g.WSReady);
    EXPECT_EQ(DbUserName, "SYSDBA");
    EXPECT_EQ(CurrentPermissions, Rights::DatabaseAdmin);
    // An administrator login alone does not open the panel. The next test uses the same login but
    // clears the pass keys, and there it opens.
    EXPECT_EQ(panel.shown, 0);
    EXPECT_EQ(g.btCalc->text(), "Вход");
}

TEST_F(ShellOnDemo, FirstRunOpensTheAdministratorPanel)
{
    // No where clause: all partners lose their key. This has to happen before FormShow, which
    // decides on the first run.
    ShellDb::Exec("update dict_partners set pass_key=null");
    TMainForm g;
    g.instanceCounter = [] { return 1; };
    g.settingsLoader = [&](ShellSettings &s) {
        s = ShellSettings();
        s.dataBaseName = db.path();
        s.cashUserName = "SYSDBA";
        s.cashPassword = "masterkey";
    };
    g.FormShow();
    EXPECT_EQ(panel.shown, 1);
    EXPECT_EQ(panel.tag, 1);
    EXPECT_EQ(CurrentPermissions, Rights::FirstRun);
}

TEST_F(ShellOnDemo, AdministratorLogOnKeepsTheConnectionOnAWrongLogin)
{
    DbUserName = "CASHIER";
    // FormKeyDown blocks while the password dialog is open, so the answer is queued first and runs
    // inside the dialog's own event loop. PassFrm is read when the timer fires, not when it is
    // queued, because the dialog may not exist yet.
    auto confirmWith = [](const QString &password) {
        QTimer::singleShot(0, [password] {
            PassFrm->edPass->setText(password);
            PassFrm->btOk->click();
        });
    };
    // The administrator's login fails on its own connection: the working one is untouched.
    f->databaseName = "/nonexistent/other.fdb";
    confirmWith("secret");
    f->FormKeyDown(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(ShellDb::Connected());
    EXPECT_EQ(db.db().DataBaseName, db.path());
    EXPECT_EQ(DbUserName, "CASHIER");
    EXPECT_EQ(panel.shown, 0);
    EXPECT_EQ(boxes.shown().size(), 1u);
    // The refused password does not stay in the dialog for the next person who opens it.
    EXPECT_TRUE(PassFrm->edPass->text().isEmpty());

    // Cancel changes nothing.
    QTimer::singleShot(0, [] { PassFrm->btClose->click(); });
    f->FormKeyDown(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(DbUserName, "CASHIER");

    f->databaseName = db.path();
    const QString savedHash = Settings::AdminPasswordHash;
    // The database name is now a plain file path, for which the stored hash decides, so the hash
    // must match the word typed below.
    Settings::AdminPasswordHash = HashAdminPassword("masterkey");
    confirmWith("masterkey");
    f->FormKeyDown(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(DbUserName, "SYSDBA");
    EXPECT_EQ(CurrentPermissions, Rights::DatabaseAdmin);
    EXPECT_EQ(panel.shown, 1);
    Settings::AdminPasswordHash = savedHash;

    // Pressed again: back to the workstation login.
    ShellConfig().cashUserName = "CASHIER";
    ShellConfig().cashPassword = "cashier";
    // No answer is queued for this press: going back to the workstation login must not ask for a
    // password, or the test would wait in the dialog.
    f->FormKeyDown(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(DbUserName, "CASHIER");
    EXPECT_TRUE(ShellDb::Connected());
}

TEST_F(ShellOnDemo, KitchenReadyCodeMarksTheRowAndWritesTheMessage)
{
    QTemporaryDir messages;
    ShellConfig().mbPathToScript = messages.path();
    // The fixed time appears twice below: as 20:15 in time_ready and as 1003-201507 (day, month,
    // then time with seconds) in the file names.
    FixedClock clock(QDateTime(QDate(2026, 3, 10), QTime(20, 15, 7)));
    ScopedClock scopedClock(&clock);
    // The two checks differ on purpose: 500 has a slash in its number and a table, 501 has a
    // hyphen and no table.
    ShellDb::Exec("insert into jrn_hd_checks(id,num,table_id) values(500,'1/5',2)");
    ShellDb::Exec("insert into jrn_hd_checks(id,num) values(501,'1-6')");
    ShellDb::Exec("insert into jrn_rc_checks(id,doc_id,assort_id,cnt) values(700,500,101,1)");
    ShellDb::Exec("insert into jrn_rc_checks(id,doc_id,assort_id,cnt) values(701,501,101,1)");
    const QString item = dbValue("select name from dict_assortment where id=101").toString();

    f->CardStr = "BK700";
    EXPECT_TRUE(f->BarCodeHandle());
    EXPECT_TRUE(f->CardStr.isEmpty());
    EXPECT_EQ(dbValue("select time_ready from jrn_rc_checks where id=700").toString(), "20:15");
    // The slash of 1/5 cannot stand in a file name and becomes an underscore; the hyphen of 1-6
    // further down is kept.
    QFile file(QDir(messages.path()).filePath("_1_5_1003-201507.msg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << QDir(messages.path()).entryList().join(",").toStdString();
    EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed(), "Стол 2: блюдо " + item + " готово!");

    f->CardStr = "BK700"; // already ready
    EXPECT_FALSE(f->BarCodeHandle());
    f->CardStr = "BKx1";
    EXPECT_FALSE(f->BarCodeHandle());
    const auto shown = boxes.shown().size();
    f->CardStr = "BK99999999999"; // beyond any row id: no row, and no error
    EXPECT_FALSE(f->BarCodeHandle());
    // A code that is not handled stays in CardStr, while a handled one is cleared, as BK700 was
    // above.
    EXPECT_EQ(f->CardStr, "BK99999999999");
    EXPECT_EQ(boxes.shown().size(), shown);
    f->CardStr = "BK701";
    EXPECT_TRUE(f->BarCodeHandle());
    QFile noTable(QDir(messages.path()).filePath("_1-6_1003-201507.msg"));
    ASSERT_TRUE(noTable.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(noTable.readAll()).startsWith("Стол n/a: блюдо"));

    // A table whose name looks like a format place keeps its name, and the item name follows.
    ShellDb::Exec("update dict_tables set name='%s' where id=3");
    ShellDb::Exec("insert into jrn_hd_checks(id,num,table_id) values(502,'1-7',3)");
    ShellDb::Exec("insert into jrn_rc_checks(id,doc_id,assort_id,cnt) values(702,502,101,1)");
    f->CardStr = "BK702";
    EXPECT_TRUE(f->BarCodeHandle());
    QFile oddTable(QDir(messages.path()).filePath("_1-7_1003-201507.msg"));
    ASSERT_TRUE(oddTable.open(QIODevice::ReadOnly));
    // If the names were put into the template one after the other, the item name would land in the
    // %s of the table name. Both must come out whole.
    EXPECT_EQ(QString::fromUtf8(oddTable.readAll()).trimmed(), "Стол %s: блюдо " + item + " готово!");
}

// The steps share one employee's registry row: the first entry opens it, the exit closes it, and
// each repeat is refused because of the state the step before left.
TEST_F(ShellOnDemo, EmployeeEntryRegistersWorkTime)
{
    TEmpEnterFrm w(f.get());
    w.show();
    QTest::keyClicks(w.edCode, "01111"); // leading zeros vanish
    w.btEnterClick();
    EXPECT_EQ(boxes.lastText(), "Приход на работу сотрудника Петров Иван");
    EXPECT_TRUE(w.edCode->text().isEmpty());
    QTest::keyClicks(w.edCode, "1111");
    w.btEnterClick();
    EXPECT_EQ(boxes.lastText(), "Повторный вход");
    QTest::keyClicks(w.edCode, "1111");
    w.btExitClick();
    EXPECT_EQ(boxes.lastText(), "Уход с работы сотрудника Петров Иван");
    QTest::keyClicks(w.edCode, "1111");
    w.btExitClick();
    EXPECT_EQ(boxes.lastText(), "Повторный выход");
    // Counts closed rows only: one entry and one exit make one row, and the repeated exit adds no
    // second.
    EXPECT_EQ(
        dbValue("select count(*) from jrn_work_time_registry where employee_id=20 and date_stop is not null")
            .toInt(),
        1);

    QTest::keyClicks(w.edCode, "987654");
    w.btEnterClick();
    EXPECT_EQ(boxes.lastText(), "Вы не являетесь сотрудником клуба");

    // A card shows the employee's name and is used by the next button only.
    w.CardHandle("1000003");
    // The name is put into the code field itself, so the echo mode has to change from password to
    // normal for it to be readable.
    EXPECT_EQ(w.edCode->text(), "Ковалев Олег");
    EXPECT_EQ(w.edCode->echoMode(), QLineEdit::Normal);
    w.btEnterClick();
    EXPECT_EQ(boxes.lastText(), "Приход на работу сотрудника Ковалев Олег");
    // With the id emptied and the field masked again, a second press cannot act for the employee
    // whose card was read before.
    EXPECT_TRUE(w.sotr_id.isEmpty());
    EXPECT_EQ(w.edCode->echoMode(), QLineEdit::Password);

    // A card number too long to be an employee id is still looked up by its key.
    ShellDb::Exec("update dict_partners set card_key='40001234123' where id=22");
    w.CardHandle("40001234123");
    EXPECT_EQ(w.edCode->text(), "Ковалев Олег");
    // This exit succeeds only because the same employee's entry was registered above; without it
    // the answer would be the repeated exit message.
    w.btExitClick();
    EXPECT_EQ(boxes.lastText(), "Уход с работы сотрудника Ковалев Олег");

    // The kitchen has no post: its card is refused.
    ShellDb::Exec("update dict_partners set card_key='4444444' where id=10");
    // The card does find a partner here, yet the answer is the same as for an unknown code.
    w.CardHandle("4444444");
    EXPECT_EQ(boxes.lastText(), "Вы не являетесь сотрудником клуба");
}

TEST_F(ShellOnDemo, EmployeeEntryOkLogsOnThroughTheMainWindow)
{
    // The open work day is inserted first so that it is there when InitWSParams runs.
    ShellDb::Exec("insert into jrn_work_days(date_start,wallet_id,employee_id) values('now',1,21)");
    f->WSReady = f->InitWSParams();
    struct : ISalesService {
        QStringList shown;
        void showOrderEntry(const QString &n) override { shown << n; }
    } sales;
    TShellServices s;
    s.sales = &sales;
    // Registering replaces the set made in SetUp, so the panel has to be passed again along with
    // the sales service.
    s.adminPanel = &panel;
    RegisterShellServices(s);
    TEmpEnterFrm w(f.get());
    w.show();
    QTest::keyClicks(w.edCode, "3333");
    QTest::keyClick(w.edCode, Qt::Key_Return);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.edCode->text().isEmpty()); // the code went to the log-on and stays nowhere
    // The log-on need not be finished when the key press returns, so the event loop runs for up to
    // two seconds until the order entry is asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sales.shown.isEmpty(); }, 2000));
    EXPECT_EQ(sales.shown, QStringList{"Ковалев Олег"});
}

TEST_F(ShellOnDemo, AdministratorLogOnToAnEmbeddedDatabaseChecksThePassword)
{
    // The embedded engine would let any password in: the stored hash decides.
    DbUserName = "CASHIER";
    const QString savedHash = Settings::AdminPasswordHash;
    f->databaseName = db.path();
    // No password set on a new venue: the engine's default word opens nothing.
    Settings::AdminPasswordHash.clear();
    QTimer::singleShot(0, [] {
        PassFrm->edPass->setText("masterkey");
        PassFrm->btOk->click();
    });
    f->FormKeyDown(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(DbUserName, "CASHIER");
    EXPECT_EQ(panel.shown, 0);
    // The boxes are not cleared between attempts, so the counts add up: one after this attempt,
    // two after the next.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(), AdminPasswordNotSetText());

    Settings::AdminPasswordHash = HashAdminPassword("s3cret");
    QTimer::singleShot(0, [] {
        PassFrm->edPass->setText("guess");
        PassFrm->btOk->click();
    });
    f->FormKeyDown(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(DbUserName, "CASHIER");
    EXPECT_EQ(panel.shown, 0);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Неверный пароль или имя пользователя."));

    // Once a hash is stored, the engine's default word is just another wrong password.
    QTimer::singleShot(0, [] {
        PassFrm->edPass->setText("masterkey");
        PassFrm->btOk->click();
    });
    f->FormKeyDown(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(DbUserName, "CASHIER");
    QTimer::singleShot(0, [] {
        PassFrm->edPass->setText("s3cret");
        PassFrm->btOk->click();
    });
    f->FormKeyDown(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(DbUserName, "SYSDBA");
    EXPECT_EQ(panel.shown, 1);
    Settings::AdminPasswordHash = savedHash;
}

TEST(AdminPassword, HashesAndDatabaseNames)
{
    const QString h = HashAdminPassword("пароль");
    EXPECT_TRUE(CheckAdminPassword("пароль", h));
    EXPECT_FALSE(CheckAdminPassword("Пароль", h));
    // Hashing the same password twice gives different strings, so a stored hash can be tested only
    // through CheckAdminPassword, not by comparing strings.
    EXPECT_NE(h, HashAdminPassword("пароль")); // salted
    // A stored value that is empty, malformed or of another scheme matches nothing, not even an
    // empty password.
    for (const char *bad : {"", "plain", "pbkdf2-sha256$0$AA==$AA==", "md5$1$AA==$AA=="})
        EXPECT_FALSE(CheckAdminPassword("", bad)) << bad;

    EXPECT_TRUE(IsEmbeddedDatabaseName("/var/lib/venue/demo.fdb"));
    EXPECT_TRUE(IsEmbeddedDatabaseName("demo.fdb"));
    // The colon after a single letter is a drive, not a host; in the server name below, the part
    // before the colon is a host.
    EXPECT_TRUE(IsEmbeddedDatabaseName("C:\\venue\\demo.fdb"));
    EXPECT_FALSE(IsEmbeddedDatabaseName("server:/var/lib/venue/demo.fdb"));
    EXPECT_FALSE(IsEmbeddedDatabaseName("192.168.0.5/3051:venue"));
    EXPECT_FALSE(IsEmbeddedDatabaseName("inet://server/venue"));
}

// Quitting from the log-on window asks the administrator's password when one is set.
TEST_F(ShellOnDemo, QuittingFromTheLogOnWindowAsksTheAdministratorPassword)
{
    const QString savedHash = Settings::AdminPasswordHash;
    Settings::AdminPasswordHash = HashAdminPassword("s3cret-admin");
    f->databaseName = db.path();
    f->show();
    // The password is typed even when the dialog is then cancelled, so the first case shows that a
    // correct password counts only when confirmed.
    auto answerWith = [](const QString &password, bool ok) {
        QTimer::singleShot(0, [password, ok] {
            PassFrm->edPass->setText(password);
            (ok ? PassFrm->btOk : PassFrm->btClose)->click();
        });
    };
    // The case that closes the window comes last, because the others need it open.
    const struct {
        const char *password;
        bool ok;
        bool closes;
    } cases[] = {{"s3cret-admin", false, false},
                 {"wrong", true, false},
                 {"", true, false},
                 {"s3cret-admin", true, true}};
    for (const auto &c : cases) {
        // Cleared each round so that front() is this round's quit question and back() is the
        // refusal, if there was one.
        boxes.clear();
        boxes.answer(QMessageBox::Yes); // "Вы хотите выйти из программы?"
        answerWith(QString::fromUtf8(c.password), c.ok);
        EXPECT_EQ(f->close(), c.closes) << c.password << " " << c.ok;
        EXPECT_EQ(boxes.shown().front().text, ShellMessage(1007));
        // Cancelling keeps the window open without an error; only a confirmed wrong or empty
        // password is reported.
        if (c.ok && !c.closes)
            EXPECT_EQ(boxes.shown().back().kind, MsgKind::Error) << c.password;
    }
    Settings::AdminPasswordHash = savedHash;
}

// Wrong administrator passwords at Ctrl+Shift+Tab wait longer each time, as wrong log-on codes do, and so
// does quitting while they wait; the log names nobody at the idle log-on window, whoever logged on last.
TEST_F(ShellOnDemo, WrongAdministratorPasswordsWaitLongerEachTime)
{
    QTemporaryDir logDir;
    SetProgramLogFolder(logDir.path());
    FixedClock clock(QDateTime::currentDateTime());
    ScopedClock scopedClock(&clock);
    const QString savedHash = Settings::AdminPasswordHash;
    Settings::AdminPasswordHash = HashAdminPassword("s3cret");
    DbUserName = "CASHIER";
    f->databaseName = db.path();
    f->show();
    // The last session's employee is still in the session's fields.
    CurrentSession().CurrentEmployeeID = 20;
    CurrentSession().CurrentEmployeeName = QStringLiteral("Петров Иван");
    // While a wait is running the dialog does not open, so the queued answer would remain and fill
    // in the next dialog. Running the events at once uses it up.
    auto tryPassword = [this](const QString &password) {
        QTimer::singleShot(0, [password] {
            PassFrm->edPass->setText(password);
            PassFrm->btOk->click();
        });
        f->FormKeyDown(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents(); // a window not shown leaves its answer unused
    };
    // Seconds left until a password is accepted again: 0 when no wait is set or its end has
    // passed, 30 when the end is half a minute ahead.
    auto waitNow = [&] {
        const QDateTime until = f->adminPasswordBlockedUntil();
        return until.isValid() ? std::max<qint64>(0, clock.now().secsTo(until)) : 0;
    };
    std::vector<qint64> waits;
    for (int i = 0; i < 8; ++i) {
        boxes.clear();
        tryPassword("guess");
        ASSERT_EQ(boxes.shown().size(), 1u) << i;
        EXPECT_EQ(boxes.lastText(), QStringLiteral("Неверный пароль или имя пользователя.")) << i;
        // Taken right after the wrong guess, before the tries below.
        waits.push_back(waitNow());
        // The first guesses may cost no wait; then there is nothing to test or to skip, and the
        // next guess follows at once.
        if (waits.back() == 0)
            continue;
        // While it waits, even the right password is not asked for, nor is the quit let through.
        boxes.clear();
        tryPassword("s3cret");
        EXPECT_EQ(DbUserName, "CASHIER");
        EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("Пароль можно ввести через"))) << i;
        boxes.clear();
        boxes.answer(QMessageBox::Yes); // "Вы хотите выйти из программы?"
        EXPECT_FALSE(f->close());
        EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("Пароль можно ввести через"))) << i;
        // Seconds to milliseconds: a wait of 30 moves the clock by 30000, just to its end, so the
        // next guess reaches the dialog again.
        clock.advanceMs(waits.back() * 1000);
    }
    EXPECT_EQ(waits[0], 0);
    // Only growth is checked, not exact lengths: the eighth wait must exceed both the first and
    // the fifth.
    EXPECT_GT(waits[7], waits[0]);
    EXPECT_GT(waits[7], waits[4]);

    QFile log(ProgramLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_FALSE(text.contains(QStringLiteral("Петров Иван"))) << text.toStdString();
    // Eight lines for eight wrong guesses: tries turned away during a wait add none. The dash
    // stands where a name would be.
    EXPECT_EQ(text.count(QStringLiteral("| LOGON | - | ")), 8) << text.toStdString();

    // The right password after the wait opens the panel and starts the count again.
    tryPassword("s3cret");
    EXPECT_EQ(DbUserName, "SYSDBA");
    // An invalid time means that no wait is set.
    EXPECT_FALSE(f->adminPasswordBlockedUntil().isValid());
    Settings::AdminPasswordHash = savedHash;
    // The log folder and session fields are globals that TearDown does not reset, so they are put
    // back here.
    SetProgramLogFolder(QString());
    CurrentSession().CurrentEmployeeID = 0;
    CurrentSession().CurrentEmployeeName.clear();
}
