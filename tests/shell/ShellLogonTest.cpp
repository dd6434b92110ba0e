/*
 * Logs employees on to a TMainForm over a temporary demo database and checks who ends up in the
 * session, with which rights and in which work day. A typed code, a card typed by a keyboard
 * reader or bytes from a serial port lead either to the order entry or administrator panel, seen
 * through recording services, or to a refusal in a message box. Settings, services, rights and
 * message boxes are shared by the whole program, so the fixture sets them before building the form
 * and clears up afterwards. Answers to questions have to be queued before the action that asks
 * them, in the order of the questions.
 */
#include "core/DebugLog.h"
#include "core/PrgSettings.h"
#include "core/ProgramLog.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "shell/Main.h"
#include "shell/ShellDb.h"
#include "shell/ShellSettings.h"
#include "tests/support/PtyDevice.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// The demo venue: workstation 1 (wallet 1); Петров Иван (administrator, code 1111, card 1000001),
// Сидорова Анна (cashier, may open the work day, 2222, 1000002), Ковалев Олег (waiter, 3333, 1000003).

namespace
{

// Keeps the employee names order entry was opened for; an empty list means that nobody got that
// far.
struct RecordingSales : ISalesService {
    QStringList shown;
    void showOrderEntry(const QString &name) override { shown << name; }
};
// Counts the openings, which is how the tests tell an administrator's log-on from a waiter's.
struct RecordingAdminPanel : IAdminPanelService {
    int shown = 0;
    void open(int) override { ++shown; }
};
struct RecordingDictionaries : IDictionaryService {
    int photo = 0, closed = 0;
    void showClientPhoto() override { ++photo; }
    void closeClientPhoto() override { ++closed; }
};

// Gives the first column of the first row, or a null QVariant when there is no row. Through
// toInt() a missing row therefore looks like 0, and through toString() like an empty text.
QVariant logonValue(const QString &sql)
{
    const auto row = ShellDb::SelectOne(sql);
    return row ? row->first() : QVariant();
}

struct Demo : ::testing::Test {
    // Declared first and so destroyed last: the database outlives the members that may still use
    // it.
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    // Copied when the fixture is constructed, before SetUp overwrites the program-wide settings,
    // so that TearDown can put them back.
    ShellSettings saved = ShellConfig();
    RecordingSales sales;
    RecordingAdminPanel panel;
    RecordingDictionaries dictionaries;
    std::unique_ptr<TMainForm> f;

    void SetUp() override
    {
        ShellConfig() = ShellSettings();
        ShellConfig().workStationID = 1;
        TShellServices s;
        s.sales = &sales;
        s.adminPanel = &panel;
        s.dictionaries = &dictionaries;
        // The registered pointers lead to members of this fixture, so they have to be withdrawn
        // before it is destroyed; TearDown does that.
        RegisterShellServices(s);
        CurrentPermissions = 0;
        CanAdjustLayout = false;
        f = std::make_unique<TMainForm>();
        f->first = false;
        // The workstation's parameters are loaded by hand here. If that fails, the assertion below
        // keeps the test body from running, while TearDown still runs.
        f->WSReady = f->InitWSParams();
        ASSERT_TRUE(f->WSReady);
    }
    void TearDown() override
    {
        // The form goes first, while its services and settings are still in place.
        f.reset();
        RegisterShellServices({});
        ShellConfig() = saved;
        CurrentPermissions = 0;
    }
    // Calls the key handler directly, so neither focus nor a shown window is needed and the
    // outcome can be checked right after the call.
    void logOnByCode(const QString &code)
    {
        f->edPass->setText(code);
        f->edPassKeyDown();
    }
    // A day counts as open while its date_stop is null.
    int openDays()
    {
        return logonValue("select count(*) from jrn_work_days where date_stop is null").toInt();
    }
};

} // namespace

TEST_F(Demo, WorkstationParameters)
{
    EXPECT_EQ(f->WalletID, 1);
    EXPECT_EQ(f->CurrencyID, 1);
    EXPECT_EQ(f->NCurrencyID, 1);
    EXPECT_EQ(f->TypePriceID, 3);
    // The demo data has no workstation 99, so loading its parameters has to fail.
    ShellConfig().workStationID = 99;
    EXPECT_FALSE(f->InitWSParams());
    ShellConfig().workStationID = 1;
    // A hall or a root group that does not exist is forgotten, also by the program-wide settings.
    const QString hall = Settings::HallID, group = Settings::RootGrpID;
    // ShellConfig and Settings hold separate copies of these values, so both are set and both are
    // checked.
    ShellConfig().hallID = Settings::HallID = "999";
    ShellConfig().rootGrpID = Settings::RootGrpID = "999";
    EXPECT_TRUE(f->InitWSParams());
    EXPECT_TRUE(ShellConfig().hallID.isEmpty());
    EXPECT_TRUE(Settings::HallID.isEmpty());
    EXPECT_TRUE(ShellConfig().rootGrpID.isEmpty());
    EXPECT_TRUE(Settings::RootGrpID.isEmpty());
    // Existing ones and a list of halls stay.
    ShellConfig().hallID = Settings::HallID = "1";
    // Takes a group that surely exists without tying the test to its id.
    ShellConfig().rootGrpID = Settings::RootGrpID = logonValue("select min(id) from dict_groups").toString();
    EXPECT_TRUE(f->InitWSParams());
    EXPECT_EQ(Settings::HallID, "1");
    EXPECT_FALSE(Settings::RootGrpID.isEmpty());
    // Hall 999 on its own was dropped above, but inside a list it stays: the list is kept whole.
    ShellConfig().hallID = Settings::HallID = "1;999";
    EXPECT_TRUE(f->InitWSParams());
    EXPECT_EQ(Settings::HallID, "1;999");
    // TearDown restores ShellConfig but not these two, so they are put back here.
    Settings::HallID = hall;
    Settings::RootGrpID = group;
}

TEST_F(Demo, LogOnByCodeOpensTheWorkDayOnce)
{
    // The waiter may not open the day: refused, and nothing of his stays in the session.
    logOnByCode("3333");
    // The text lacks the "Открыть?" of the question below: someone without the right is told, not
    // asked.
    EXPECT_EQ(boxes.lastText(), "Не найдена открытая смена.");
    EXPECT_EQ(f->CurrentEmployeeID, 0);
    EXPECT_EQ(CurrentPermissions, 0u);
    EXPECT_TRUE(sales.shown.isEmpty());

    // The cashier may open it, and so gets the administrator panel.
    boxes.answer(QMessageBox::Yes);
    logOnByCode("2222");
    EXPECT_EQ(boxes.shown().back().text, "Не найдена открытая смена. Открыть?");
    EXPECT_EQ(panel.shown, 1);
    EXPECT_EQ(f->CurrentEmployeeID, 21);
    EXPECT_GT(f->WorkDayID, 0);
    EXPECT_EQ(openDays(), 1);
    EXPECT_EQ(
        logonValue("select employee_id from jrn_work_days where id=" + QString::number(f->WorkDayID)).toInt(),
        21);
    // Exactly one employee may carry this connection's mark, and the next line checks that it is
    // the cashier.
    EXPECT_EQ(logonValue("select count(*) from dict_partners where conn_id=current_connection").toInt(), 1);
    EXPECT_EQ(logonValue("select id from dict_partners where conn_id=current_connection").toInt(), 21);

    // The waiter now works in that day; the connection mark moves to him.
    const int day = f->WorkDayID;
    logOnByCode("3333");
    EXPECT_EQ(sales.shown, QStringList{"Ковалев Олег"});
    // With a day already open the waiter joins it: same id, no question and no second day.
    EXPECT_EQ(f->WorkDayID, day);
    EXPECT_EQ(logonValue("select id from dict_partners where conn_id=current_connection").toInt(), 22);
    EXPECT_EQ(openDays(), 1);

    // The administrator gets the administrator panel.
    logOnByCode("1111");
    EXPECT_EQ(panel.shown, 2);
    EXPECT_TRUE(f->edPass->text().isEmpty());

    // An unknown code is refused on the window, without repeating the code, and logs nobody on.
    const auto before = boxes.shown().size();
    // Both counts are taken before the wrong code, so exactly one new box and no new panel can be
    // demanded after it.
    const int panels = panel.shown;
    logOnByCode("9999");
    ASSERT_EQ(boxes.shown().size(), before + 1);
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("Вы не являетесь сотрудником клуба")))
        << boxes.lastText().toStdString();
    EXPECT_FALSE(boxes.lastText().contains(QStringLiteral("9999")));
    EXPECT_EQ(panel.shown, panels);
}

TEST_F(Demo, RefusedLogOnLeavesNoRights)
{
    boxes.answer(QMessageBox::Yes);
    logOnByCode("2222");
    ASSERT_EQ(f->CurrentEmployeeID, 21);
    // The cashier stays logged on during the refusals that follow, so each must leave exactly
    // these rights and this employee in place.
    const quint64 cashier = CurrentPermissions;
    // Post 3 is the waiter's. The list leaves out workstation 1 but has a 12, so entries must be
    // compared whole: a search for the character 1 would let him in.
    ShellDb::Exec("update dict_posts set ws_list='5;12' where id=3");
    logOnByCode("3333");
    EXPECT_EQ(boxes.lastText(),
              "Доступ запрещен\nДолжности сотрудника не разрешена работа на этой рабочей станции.");
    EXPECT_EQ(CurrentPermissions, cashier);
    EXPECT_EQ(f->CurrentEmployeeID, 21);

    // Emptying ws_list lifts the workstation limit, so the log-on gets as far as the check of the
    // rights themselves.
    ShellDb::Exec("update dict_posts set ws_list='', access_rights=" +
                  QString::number(Rights::Bit(27) | Rights::Bit(34)) + " where id=3");
    logOnByCode("3333");
    EXPECT_EQ(boxes.lastText(),
              "Доступ запрещен\nДолжность запрещает ввод заказов и не имеет права администрирования.");
    EXPECT_EQ(CurrentPermissions, cashier);
    // The refused post's rights must not leak into the layout flag either.
    EXPECT_FALSE(CanAdjustLayout);
    ShellDb::Exec("update dict_posts set access_rights=0 where id=3");
    logOnByCode("3333");
    EXPECT_EQ(boxes.lastText(), "Доступ запрещен\nУ должности сотрудника нет ни одного права.");

    // Without a work day (closed meanwhile) and without the right to open one: no session at all.
    ShellDb::Exec("update jrn_work_days set date_stop='now'");
    ShellDb::Exec("update dict_posts set access_rights=" + QString::number(Rights::Bit(34) | Rights::Bit(1)) +
                  " where id=3");
    // The post is acceptable now, so the refusal comes from the work day. Unlike the refusals
    // above, this one clears the session instead of leaving the cashier in it.
    logOnByCode("3333");
    EXPECT_EQ(f->CurrentEmployeeID, 0);
    EXPECT_EQ(CurrentPermissions, 0u);
    EXPECT_FALSE(CanAdjustLayout);
}

TEST_F(Demo, EmployeeWhoHasLeftCannotLogOn)
{
    // With a Yes waiting, a log-on that got through would open a day and leave 21 in the session,
    // so the 0 below cannot come from an unanswered question.
    boxes.answer(QMessageBox::Yes);
    ShellDb::Exec("update dict_partners set date_term=dateadd(-1 day to current_date) where pass_key='2222'");
    logOnByCode("2222");
    EXPECT_EQ(f->CurrentEmployeeID, 0);
    EXPECT_EQ(CurrentPermissions, 0u);
    // Leaving at a later date: still at work today.
    ShellDb::Exec("update dict_partners set date_term=dateadd(1 day to current_date) where pass_key='2222'");
    boxes.answer(QMessageBox::Yes);
    logOnByCode("2222");
    EXPECT_EQ(f->CurrentEmployeeID, 21);
}

TEST_F(Demo, LogOnByWedgeCard)
{
    // A day is already open, so the waiter's card leads straight to order entry without a
    // question.
    ShellDb::Exec("insert into jrn_work_days(date_start,wallet_id,employee_id) values('now',1,21)");
    // No Enter follows the digits below: the end of a card is recognised by this timer, shortened
    // here to keep the test quick.
    f->Timer.setInterval(50);
    f->show();
    QApplication::setActiveWindow(f.get());
    // Key events go to the focused widget, so the window has to be active before anything is
    // typed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    // The reader types into whatever has the focus on the log-on screen.
    auto typed = [&] { return QApplication::focusWidget() ? QApplication::focusWidget() : f.get(); };
    QTest::keyClicks(typed(), "1000003");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sales.shown.isEmpty(); }, 2000));
    EXPECT_EQ(sales.shown, QStringList{"Ковалев Олег"});

    // A card two employees hold (stored before such cards were refused) logs on neither, and says so.
    ShellDb::Exec("update dict_partners set card_key='1000003' where id=20");
    // Clears the first log-on, so that an empty list after the second reading proves that nobody
    // was logged on.
    sales.shown.clear();
    QTest::keyClicks(typed(), "1000003");
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.lastText().contains("нескольким сотрудникам"); }, 2000))
        << boxes.lastText().toStdString() << " " << sales.shown.join(",").toStdString();
    EXPECT_TRUE(sales.shown.isEmpty());
    EXPECT_EQ(panel.shown, 0);
    // Gives the administrator his own card back, so that the next reading meets no duplicates.
    ShellDb::Exec("update dict_partners set card_key='1000001' where id=20");

    // A card nobody has: neither shown nor logged.
    QTemporaryDir logDir;
    SetDebugLogFolder(logDir.path());
    SetDebugLogEnabled(true);
    QTest::keyClicks(typed(), "1234567");
    // An unknown card opens no window to wait for, so the test waits for the timer to stop and
    // then a little longer for the handling to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f->Timer.isActive(); }, 2000));
    QTest::qWait(20);
    SetDebugLogEnabled(false);
    SetDebugLogFolder(QString());
    EXPECT_EQ(boxes.lastText(), "Вы не являетесь сотрудником клуба");
    QFile log(QDir(logDir.path()).filePath("debug_log.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    // Seven asterisks stand for the seven digits of 1234567; the check below makes sure that the
    // end of the number is not written elsewhere in the log.
    EXPECT_TRUE(logged.contains(": считано ******* .")) << logged.toStdString();
    EXPECT_FALSE(logged.contains("4567"));
}

TEST_F(Demo, LogOnBySerialReaderOnlyFromTheLogOnScreen)
{
    ShellDb::Exec("insert into jrn_work_days(date_start,wallet_id,employee_id) values('now',1,21)");
    PtyDevice reader;
    // The port is opened directly and not from the settings, so its tag and the terminator have to
    // be set by hand.
    ASSERT_TRUE(f->devices.port1.open(reader.slavePath()));
    f->devices.port1.setTag(2);
    // 13 is the carriage return that ends the card number sent below.
    f->in_buff.setTerminator(13);

    QWidget other; // a window that takes no cards
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    reader.send("1000003\r");
    // Nothing is expected to happen, so there is no condition to wait for; the fixed pause gives
    // the bytes time to arrive.
    QTest::qWait(200);
    EXPECT_TRUE(sales.shown.isEmpty());
    EXPECT_EQ(f->CurrentEmployeeID, 0);

    f->show();
    QApplication::setActiveWindow(f.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    reader.send("1000003\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sales.shown.isEmpty(); }, 2000));
    // One name, not two: the card read while the other window was active was dropped, not kept for
    // later.
    EXPECT_EQ(sales.shown, QStringList{"Ковалев Олег"});
}

TEST_F(Demo, WorkDayContinuesUntilTheConfiguredHour)
{
    // At 5:30 the hour set below, 6:00, has not come yet, so a day begun at 10:00 yesterday still
    // counts as current. At 10:00 the same day is over.
    FixedClock clock(QDateTime(QDate::currentDate(), QTime(5, 30)));
    ScopedClock scoped(&clock);
    ShellDb::Exec("insert into jrn_work_days(date_start,wallet_id,employee_id) values(dateadd(10 hour to "
                  "dateadd(-1 day to cast('today' as timestamp))),1,21)");
    const int day = logonValue("select max(id) from jrn_work_days").toInt();
    ShellConfig().workDayTimeStart = "6:00";
    // These rights do not include opening a day, so once the day is over CheckWorkDay refuses
    // without asking.
    CurrentPermissions = Rights::Bit(1);
    EXPECT_TRUE(f->CheckWorkDay());
    EXPECT_EQ(f->WorkDayID, day);

    clock.set(QDateTime(QDate::currentDate(), QTime(10, 0)));
    EXPECT_FALSE(f->CheckWorkDay());
    // The day that has run out is remembered here, apart from WorkDayID.
    EXPECT_EQ(f->PrevWorkDayID, day);
    EXPECT_EQ(boxes.lastText(), "Не найдена открытая смена.");
}

TEST_F(Demo, OpeningAWorkDayMovesOpenChecksOrNothingAtAll)
{
    // Begun yesterday and not closed, so CheckWorkDay has to replace it with a new day.
    ShellDb::Exec("insert into jrn_work_days(date_start,wallet_id,employee_id) values('yesterday',1,21)");
    const int stale = logonValue("select max(id) from jrn_work_days").toInt();
    // Of the three documents in the old day, just this one is an open check; the closed check and
    // the reservation have to stay behind.
    ShellDb::Exec("insert into jrn_hd_checks(num,work_day_id,wallet_id) values('1-1',:d,1)", {{"d", stale}});
    ShellDb::Exec("insert into jrn_hd_checks(num,work_day_id,wallet_id,closed) values('1-2',:d,1,1)",
                  {{"d", stale}});
    // A table reservation for next week saved in that day: not a check, its time is the reserved time.
    ShellDb::Exec("insert into jrn_hd_checks(num,work_day_id,wallet_id,doc_type,table_id,open_time) "
                  "values('Заказ',:d,1,1,3,dateadd(7 day to cast('today' as timestamp)))",
                  {{"d", stale}});
    // CheckWorkDay is called without a log-on, so the right and the employee it works with are set
    // by hand.
    CurrentPermissions = Rights::Bit(Rights::OpenWorkDay);
    f->CurrentEmployeeID = 21;

    // Cancel to the question about the checks: nothing is written.
    boxes.answer(QMessageBox::Yes);
    // The second answer goes to the question about the checks; the Yes before it agreed to open a
    // day.
    boxes.answer(QMessageBox::Cancel);
    EXPECT_FALSE(f->CheckWorkDay());
    EXPECT_EQ(boxes.lastText(), "В прошлой смене остались незакрытые чеки. Перенести их в новую смену?");
    EXPECT_EQ(openDays(), 1);

    // A failure while moving the checks leaves the old day open and no new day.
    db.exec(
        "create exception e_test 'moving refused';\n"
        "set term ^ ;\ncreate trigger t_test for jrn_hd_checks before update as begin "
        "if (new.work_day_id is distinct from old.work_day_id) then exception e_test; end^\nset term ; ^\n");
    boxes.answer(QMessageBox::Yes);
    boxes.answer(QMessageBox::Yes);
    // Closing the old day, adding the new one and moving the checks must succeed or fail together:
    // the old day is still the open one and the table still has a single row.
    EXPECT_FALSE(f->CheckWorkDay());
    EXPECT_EQ(openDays(), 1);
    EXPECT_EQ(logonValue("select id from jrn_work_days where date_stop is null").toInt(), stale);
    EXPECT_EQ(logonValue("select count(*) from jrn_work_days").toInt(), 1);
    // With the trigger gone, the same two answers now lead to a complete change of day.
    db.exec("drop trigger t_test;");

    boxes.answer(QMessageBox::Yes);
    boxes.answer(QMessageBox::Yes);
    EXPECT_TRUE(f->CheckWorkDay());
    EXPECT_NE(f->WorkDayID, stale);
    EXPECT_EQ(openDays(), 1);
    EXPECT_FALSE(
        logonValue("select date_stop from jrn_work_days where id=" + QString::number(stale)).isNull());
    EXPECT_EQ(logonValue("select work_day_id from jrn_hd_checks where num='1-1'").toInt(), f->WorkDayID);
    EXPECT_EQ(logonValue("select work_day_id from jrn_hd_checks where num='1-2'").toInt(), stale);
    // The reservation keeps both its day and its time a week ahead, so neither the move nor the
    // new day may touch open_time.
    EXPECT_EQ(logonValue("select count(*) from jrn_hd_checks where doc_type=1 and work_day_id=" +
                         QString::number(stale) +
                         " and open_time=dateadd(7 day to cast('today' as timestamp))")
                  .toInt(),
              1);
}

// A day closed with checks still open (the close question said so): the next day's opening offers them with
// the question a stale day's checks get, and Yes moves the ones neither billed nor closed, so that what they
// sell is in the new day's "Продажи за смену" once paid; a billed one stays in the day whose sales it is.
TEST_F(Demo, TheDayAfterOneClosedWithOpenChecksOffersThemAndItsReportHasTheirGoods)
{
    // The day is closed once its checks are in it: nothing is written into a closed day.
    ShellDb::Exec("insert into jrn_work_days(date_start,date_stop,wallet_id,employee_id) "
                  "values('yesterday',null,1,21)");
    const int closedDay = logonValue("select max(id) from jrn_work_days").toInt();
    // Adds a check with one line of goods. The count is 1, so price and sum are the same value.
    // The billed text is joined into the SQL as print_cnt, so it has to be a number.
    const auto checkWith = [&](const char *num, int assort, double sum, const char *billed) {
        ShellDb::Exec(
            QStringLiteral("insert into jrn_hd_checks(num,work_day_id,wallet_id,employee_id,print_cnt) "
                           "values(:n,:d,1,21,") +
                QLatin1String(billed) + QStringLiteral(")"),
            {{"n", QString::fromLatin1(num)}, {"d", closedDay}});
        ShellDb::Exec("insert into jrn_rc_checks(doc_id,assort_id,cnt,origin_price,price,summa) "
                      "values((select id from jrn_hd_checks where num=:n),:a,1,:s,:s,:s)",
                      {{"n", QString::fromLatin1(num)}, {"a", assort}, {"s", sum}});
    };
    checkWith("left-open", 101, 85, "0");
    checkWith("left-billed", 111, 40, "1");
    ShellDb::Exec("update jrn_work_days set date_stop='yesterday' where id=:d", {{"d", closedDay}});
    // The day's sales report as the administrator prints it.
    const QString items =
        logonValue("select qry_text from rep_queries where name='Items' and rep_item_id=9").toString();
    // The query comes from the database's own report table; without it the comparisons below would
    // compare empty texts.
    ASSERT_FALSE(items.isEmpty());
    // Turns the report into one text such as "name 85; name 40", so that two reports can be
    // compared at once.
    const auto report = [&](int day) {
        QStringList lines;
        for (const auto &r : ShellDb::Select(items, {{"work_day_id", day}}))
            lines << QStringLiteral("%1 %2")
                         .arg(r.value("name").toString().trimmed())
                         .arg(r.value("summa").toDouble());
        return lines.join(QLatin1String("; "));
    };
    // Taken before the move, to show later that moving a check leaves the closed day's report as
    // it was.
    const QString closedReport = report(closedDay);
    CurrentPermissions = Rights::Bit(Rights::OpenWorkDay);
    f->CurrentEmployeeID = 21;

    boxes.answer(QMessageBox::Yes); // open a day
    boxes.answer(QMessageBox::Yes); // move the checks
    ASSERT_TRUE(f->CheckWorkDay());
    // Exactly two questions: whether to open a day and whether to move the checks.
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown().back().text,
              "В прошлой смене остались незакрытые чеки. Перенести их в новую смену?");
    EXPECT_EQ(logonValue("select work_day_id from jrn_hd_checks where num='left-open'").toInt(),
              f->WorkDayID);
    EXPECT_EQ(logonValue("select work_day_id from jrn_hd_checks where num='left-billed'").toInt(), closedDay);
    // The moved check has to be closed before its goods count as sales in the new day's report.
    ShellDb::Exec("update jrn_hd_checks set closed=1 where num='left-open'");
    const QString name101 = logonValue("select name from dict_assortment where id=101").toString().trimmed();
    EXPECT_EQ(report(f->WorkDayID), QStringLiteral("%1 85").arg(name101));
    EXPECT_EQ(report(closedDay), closedReport);
    EXPECT_FALSE(closedReport.contains(name101)) << closedReport.toStdString();

    // Opened again after this day closes with nothing open: nothing is asked.
    ShellDb::Exec("update jrn_work_days set date_stop='now' where id=:d", {{"d", f->WorkDayID}});
    // Clears the two earlier questions, so that the count of 1 below stands for the question about
    // opening alone.
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    ASSERT_TRUE(f->CheckWorkDay());
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(Demo, ClientInformationFindsChecksWhoseClosedIsNull)
{
    ShellConfig().newCheckMode = "ClientInfo";
    ShellDb::Exec("insert into jrn_work_days(date_start,wallet_id,employee_id) values('now',1,21)");
    f->WorkDayID = logonValue("select max(id) from jrn_work_days").toInt();
    // With the trigger off, the null in closed is stored as the insert gives it.
    db.exec("alter trigger jrn_hd_checks_biu inactive;");
    ShellDb::Exec("insert into jrn_hd_checks(id,num,work_day_id,temp_key,closed,open_time,time_open) "
                  "values(900,'9',:d,'555',null,'now','now')",
                  {{"d", f->WorkDayID}});
    // The card matches the check's temp_key, so the client's photo is shown. 556 matches no check,
    // and the photo is closed instead.
    f->CardStr = "555";
    f->CardHandle();
    EXPECT_EQ(dictionaries.photo, 1);
    f->CardStr = "556";
    f->CardHandle();
    EXPECT_EQ(dictionaries.closed, 1);
}

TEST_F(Demo, ConfirmationCardGivesItsOwnersRights)
{
    // Starts from a value that neither lookup gives, so both results below are real changes.
    AdminPermissions = 1;
    f->CheckAdminAccess("1000001");
    EXPECT_EQ(AdminPermissions, 809548566307108ull);
    f->CheckAdminAccess("nobody");
    // An unknown card must take the rights away and not leave those of the card before it.
    EXPECT_EQ(AdminPermissions, 0u);
}

TEST_F(Demo, TableChoiceConditions)
{
    // Answers with table 3 and keeps the arguments it was called with, so that the test can see
    // the filter the form builds.
    struct : ISalesService {
        QString condition, prefix;
        int mode = -1;
        bool chooseTable(int m, const QString &c, const QString &p, int &tableId, QString &name) override
        {
            mode = m;
            condition = c;
            prefix = p;
            tableId = 3;
            name = "3";
            return true;
        }
    } map;
    TShellServices s;
    s.sales = &map;
    // The form already exists when the services are replaced, so it has to look them up at the
    // time of the call.
    RegisterShellServices(s);
    ShellConfig().newCheckMode = "UsedKey";
    EXPECT_TRUE(f->DoTableChoiceNew("1", true));
    EXPECT_EQ(map.mode, 2);
    // The prefix and the date stay named parameters, so the prefix travels as a separate argument
    // and is not pasted into the SQL.
    EXPECT_EQ(map.condition, "exists (select * from dict_partners where table_id=t.id and "
                             "coalesce(date_term, :today) >= :today) and t.name starting with :prefix");
    EXPECT_EQ(f->TableID, 3);
    // In this mode the picker gets mode 0 and no condition, although newCheckMode is still
    // "UsedKey".
    ShellConfig().tableChoiceMode = "Graphic";
    EXPECT_TRUE(f->DoTableChoiceNew("1", false));
    EXPECT_EQ(map.mode, 0);
    EXPECT_TRUE(map.condition.isEmpty());
}

// Wrong codes are logged without the code and, after a few in a row, make every attempt wait, the right
// code too; a refused log-on is logged as the refused employee's, not as the one who logged on before.
TEST_F(Demo, WrongCodesAreLoggedAndSlowTheNextAttempts)
{
    QTemporaryDir logDir;
    SetProgramLogFolder(logDir.path());
    // The clock stands still until it is moved, so waits can be measured to the second and passed
    // without real waiting.
    FixedClock clock(QDateTime::currentDateTime());
    ScopedClock scopedClock(&clock);
    // Reads the whole file afresh at each call, so entries added since the last check are seen; a
    // file that cannot be opened gives an empty text.
    auto logText = [] {
        QFile log(ProgramLogFile());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    boxes.answer(QMessageBox::Yes);
    logOnByCode("2222");
    ASSERT_EQ(f->CurrentEmployeeID, 21);

    // The waiter's code is right but his post may not work here. The entry must name him, although
    // the cashier is still the one in the session.
    ShellDb::Exec("update dict_posts set ws_list='5' where id=3");
    logOnByCode("3333");
    EXPECT_TRUE(logText().contains("| LOGON | 22 Ковалев Олег |")) << logText().toStdString();
    EXPECT_FALSE(logText().contains("| LOGON | 21 Сидорова Анна |"));

    for (int i = 0; i < TMainForm::kFreeLogonFailures; ++i)
        logOnByCode(QStringLiteral("98765%1").arg(i));
    // The count equals the wrong codes alone, so the waiter's refused log-on was not counted as a
    // failure.
    EXPECT_EQ(f->logonFailures(), TMainForm::kFreeLogonFailures);
    EXPECT_FALSE(f->logonBlockedUntil().isValid()) << "a few slips are free";
    // One failure more than the free ones is what starts the wait.
    logOnByCode("987659");
    ASSERT_TRUE(f->logonBlockedUntil().isValid());
    const QString log = logText();
    EXPECT_EQ(log.count("Неудачная попытка входа"), TMainForm::kFreeLogonFailures + 1);
    EXPECT_TRUE(log.contains("| LOGON | - |")) << log.toStdString();
    // All the wrong codes so far begin with these five digits, so one search covers them all.
    EXPECT_FALSE(log.contains("98765")) << "the codes typed are never logged";

    // While attempts wait, the right code is refused with the wait named.
    boxes.clear();
    // Empties the session, so that the 0 below shows that code 1111 logged nobody on; otherwise
    // the cashier would still be there.
    CurrentSession().CurrentEmployeeID = 0;
    logOnByCode("1111");
    EXPECT_EQ(f->CurrentEmployeeID, 0);
    EXPECT_TRUE(boxes.lastText().contains("Вход возможен через")) << boxes.lastText().toStdString();
    // Each further wrong code doubles the wait.
    const qint64 firstWait = clock.now().secsTo(f->logonBlockedUntil());
    // Moves the clock exactly to the end of the wait, where the next code is judged again. If the
    // first wait were 10 seconds, this wrong code would have to start one of 20.
    clock.advanceMs(firstWait * 1000);
    logOnByCode("987650");
    EXPECT_EQ(clock.now().secsTo(f->logonBlockedUntil()), 2 * firstWait);

    clock.advanceMs(2 * firstWait * 1000);
    logOnByCode("1111");
    EXPECT_EQ(f->CurrentEmployeeID, 20);
    // A successful log-on clears the count, so later slips are free again.
    EXPECT_EQ(f->logonFailures(), 0);
    // Takes the program log out of the temporary folder, which is deleted when the test ends.
    SetProgramLogFolder(QString());
}
