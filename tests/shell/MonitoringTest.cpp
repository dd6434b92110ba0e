/*
 * Exercises the administrator's panel, TMonitoringFrm, by tapping its buttons and comparing what
 * happened with an expected list. Fake services, a fake report runner and hooks on the panel
 * append a text per call to one shared list, g_calls, while scripted message boxes hold the
 * refusals and questions. The Panel fixture resets the session and settings, open() builds and
 * shows a panel with given rights, and the tests clear the list before the tap they measure. Rows
 * written to the temporary database supply work days, checks, prices and reports. Some tests
 * replace the fakes with the real report manager, or with a simulated fiscal register behind the
 * real driver.
 */
#include "shell/Monitoring.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/DrvFR.h"
#include "fiscal/FiscalDevices.h"
#include "fiscal/ShtrihProtocol.h"
#include "shell/CashCommands.h"
#include "shell/QtLanguage.h"
#include "shell/ShellMessages.h"
#include "shell/ShellReports.h"
#include "shell/ShellSettings.h"
#include "tests/support/PtyWire.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/ReportExport.h"
#include "uikit/ReportPreview.h"
#include "uikit/eDbButtonPanel.h"
#include "uikit/eEdit.h"
#include "uikit/eReports.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBox>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

// Shared by the fakes and by the hooks that open() installs, so an exact comparison of the list
// proves both the order of calls and that nothing else was called. SetUp() empties it, and a test
// empties it again after open() when what happens during opening must not count.
QStringList g_calls;

struct Sales : ISalesService {
    // Returned by provides(). False makes the panel answer with NotAvailableText() instead of
    // calling a show method.
    bool built = true;
    bool provides(const QString &) const override { return built; }
    void showChecksJournal() override { g_calls << "ChecksJournalFrm"; }
    void showReservations() override { g_calls << "TablesMapFrm"; }
    // The name goes into the log so that a test can see whose order screen was asked for, as in
    // "MakeSalesFrm:Петров Иван".
    void showOrderEntry(const QString &name) override { g_calls << "MakeSalesFrm:" + name; }
};
struct Fiscal : IFiscalService {
    bool provides(const QString &) const override { return true; }
    void showCashOperations() override { g_calls << "CashOperationsFrm"; }
};
struct Dicts : IDictionaryService {
    bool built = true;
    bool provides(const QString &) const override { return built; }
    // Two buttons open the same client window and differ just in the tag, so the tag is logged:
    // btDictClients gives "DictClientsFrm:0" and btClients "DictClientsFrm:1".
    void showWindow(const QString &name, int tag) override { g_calls << name + ":" + QString::number(tag); }
};
struct Exchange : IExchangeService {
    bool provides(const QString &) const override { return true; }
    void UpdateDictionaries() override { g_calls << "UpdateDictionaries"; }
    void SendChecks(bool report) override { g_calls << QStringLiteral("SendChecks:%1").arg(report); }
    bool RunTransportScript(const QString &file) override
    {
        // The folder is dropped, so the expected text "Run:exp.dbf" does not depend on where the
        // panel looks for scripts.
        g_calls << "Run:" + QFileInfo(file).fileName();
        return false;
    }
};

// Records how a report is started. Prepare() succeeds, so the caller goes on to the parameters and
// to MakeReport(); an export of report 5 leaves "Prepare(5)", "dbeg", "dend", "MakeReport(2,1)".
struct Reports : IShellReports {
    QString fileName;
    int ReportByName(const QString &) override { return 0; }
    bool Prepare(int id) override
    {
        g_calls << QStringLiteral("Prepare(%1)").arg(id);
        return true;
    }
    // The value is ignored, so a test sees which parameters were set but not the dates put into
    // them.
    void InitParamByName(const QString &name, const QVariant &) override { g_calls << name; }
    QString FileName(int) override { return fileName; }
    void MakeReport(int kind, bool ask) override
    {
        g_calls << QStringLiteral("MakeReport(%1,%2)").arg(kind).arg(ask);
    }
};

// Member order matters. The saved values are copied while the fixture is constructed, before
// SetUp() changes the originals, and the panel is declared after the database, the services and
// the reports it uses, so it is destroyed before them.
struct Panel : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    // Takes the address of boxes, so it must stay declared after it; it is then also destroyed
    // first.
    ScopedMessageBoxes scopedBoxes{&boxes};
    Sales sales;
    Fiscal fiscal;
    Dicts dicts;
    Exchange exchange;
    Reports reports;
    TSession savedSession = CurrentSession();
    QString savedPrinter = Settings::CashPrinter, savedExport = Settings::ExportOperation,
            savedSync = Settings::SyncURL, savedImport = Settings::ImportOperation;
    std::unique_ptr<TMonitoringFrm> f;
    // The answer of the chooseOperation hook, counted from 1 in the order of the offered items; 0
    // means the choice was cancelled.
    int chosen = 0;
    // Written only when the hook runs, and true only if exactly two items were offered. If the
    // panel does not ask, the former value stays, so a test that expects no question after an
    // earlier one must set it to false first.
    bool offered = false;

    void SetUp() override
    {
        g_calls.clear();
        RegisterShellServices({&sales, &fiscal, &dicts, &exchange, nullptr});
        TSession &s = CurrentSession();
        s.CurrentEmployeeID = 20;
        s.CurrentEmployeeName = "Петров Иван";
        // Zero means no open work day; a test that needs a day sets the session and, where the
        // panel reads the database, inserts the row too.
        s.WorkDayID = 0;
        // The export, import and server settings steer the exchange button, and the printer
        // belongs to the fiscal page. Empty values give the tests the same starting point whatever
        // was configured before.
        Settings::CashPrinter.clear();
        Settings::ExportOperation.clear();
        Settings::ImportOperation.clear();
        Settings::SyncURL.clear();
    }
    void TearDown() override
    {
        // The panel goes first, while the services are still registered and the session is still
        // the test's own.
        f.reset();
        RegisterShellServices({});
        CurrentSession() = savedSession;
        Settings::CashPrinter = savedPrinter;
        Settings::ExportOperation = savedExport;
        Settings::ImportOperation = savedImport;
        Settings::SyncURL = savedSync;
    }
    // Rights are set before the panel is constructed, the tag and the hooks before it is shown.
    // Because make_unique builds the new panel before the old one is released, a test that opens
    // twice resets f in between; otherwise two panels would exist for a moment.
    void open(quint64 rights, int tag = 0)
    {
        CurrentPermissions = rights;
        f = std::make_unique<TMonitoringFrm>();
        f->Tag = tag;
        f->checkWorkDay = [] { return true; };
        f->logout = [] { g_calls << "logout"; };
        f->openSettings = [] { g_calls << "LocalConfigFrm"; };
        f->reports = &reports;
        f->chooseOperation = [this](const QStringList &items) {
            offered = items.size() == 2;
            return chosen;
        };
        f->show();
        // Lets the events posted by show() be handled before the test looks at the panel.
        QTest::qWait(0);
    }
    // Looks the button up by object name and gives null if there is none.
    QToolButton *button(const QString &name) { return f->findChild<QToolButton *>(name); }
    // Writes a picture only when TL_SCREENSHOT_DIR is set, so an ordinary run leaves no files.
    void shot(const char *file)
    {
        const QString dir = qEnvironmentVariable("TL_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            f->grab().save(QDir(dir).filePath(QString::fromLatin1(file)));
    }
};

using namespace Rights;

} // namespace

TEST_F(Panel, EachButtonOpensItsWindowOnlyWithItsRight)
{
    // Rows for one button show which right decides. Sch_bt needs two: with both it opens, with
    // Admin alone the refusal names just "Кассовый учет", with none it names both. For btSch the
    // logic is reversed: it opens with no rights at all, and having NoCheckEntry blocks it.
    const struct {
        const char *button;
        quint64 rights;
        const char *opened;  // nullptr: refused
        const char *missing; // the right the refusal names
    } cases[] = {
        {"Sch_bt", Bit(Admin) | Bit(Rights::CashOperations), "ChecksJournalFrm", ""},
        {"Sch_bt", Bit(Admin), nullptr, "Кассовый учет"},
        {"Sch_bt", 0, nullptr, "«Функции администратора», «Кассовый учет»"},
        {"btSch", 0, "MakeSalesFrm:Петров Иван", ""},
        {"btSch", Bit(NoCheckEntry) | DatabaseAdmin, nullptr, "Запрет ввода счетов"},
        {"btTableReserv", Bit(Admin), "TablesMapFrm", ""},
        {"btTableReserv", Bit(Rights::Settings), nullptr, "Функции администратора"},
        {"btDictClients", Bit(Admin), "DictClientsFrm:0", ""},
        {"btDictClients", 0, nullptr, "Функции администратора"},
        {"btTabSotr", Bit(TimeSheet), "WorkTimeRegFrm:0", ""},
        {"btTabSotr", Bit(Admin), nullptr, "Табелирование"},
        {"btConfig", Bit(Rights::Settings), "LocalConfigFrm", ""},
        {"btConfig", Bit(Admin), nullptr, "Настройка параметров программы"},
        {"btCash", Bit(Rights::CashOperations), "CashOperationsFrm", ""},
        {"btCash", Bit(Admin), nullptr, "Кассовый учет"},
        {"btTransfer", 0, nullptr, "Функции администратора"},
        {"btClients", Bit(Dictionaries), "DictClientsFrm:1", ""},
        {"btHalls", 0, "TablesMapDesignFrm:0", ""},
        {"btCurrency", 0, "DictCurrencyFrm:0", ""},
    };
    for (const auto &c : cases) {
        // A new panel for each row, because the rights are set before it is constructed.
        open(c.rights);
        g_calls.clear();
        boxes.clear();
        QToolButton *b = button(QString::fromLatin1(c.button));
        ASSERT_NE(b, nullptr) << c.button;
        // A button the employee may not use looks switched off and still answers a tap.
        EXPECT_EQ(b->property("refused").toBool(), !c.opened) << c.button;
        // click() does nothing on a disabled button, so the refusal cases also prove that a
        // refused button is really enabled and only looks switched off.
        b->click();
        if (c.opened) {
            EXPECT_EQ(g_calls, QStringList{QString::fromUtf8(c.opened)}) << c.button;
            EXPECT_TRUE(boxes.shown().empty()) << c.button;
        } else {
            EXPECT_TRUE(g_calls.isEmpty()) << c.button;
            EXPECT_TRUE(boxes.lastText().startsWith(ShellMessage(1022))) << c.button;
            EXPECT_TRUE(boxes.lastText().contains(QString::fromUtf8(c.missing)))
                << c.button << ": " << boxes.lastText().toStdString();
            // Stops here if no box was shown, since back() on an empty list is undefined.
            ASSERT_FALSE(boxes.shown().empty());
            EXPECT_EQ(boxes.shown().back().buttons, QMessageBox::Cancel);
        }
        f.reset();
    }
}

TEST_F(Panel, WindowsNotBuiltYetSayRatherThanShowNothing)
{
    sales.built = false;
    dicts.built = false;
    // Full rights, so that the message can come only from the unavailable service and not from a
    // missing right.
    open(DatabaseAdmin);
    g_calls.clear();
    for (const char *name : {"Sch_bt", "btTableReserv", "btDictClients", "btAssort"}) {
        boxes.clear();
        button(name)->click();
        EXPECT_EQ(boxes.lastText(), TMonitoringFrm::NotAvailableText()) << name;
    }
    EXPECT_TRUE(g_calls.isEmpty());
}

TEST_F(Panel, PagesRightsAndFiscalButtons)
{
    open(0);
    EXPECT_EQ(f->pages->currentIndex(), 0);
    EXPECT_TRUE(f->btReports->isChecked());
    // With no rights, no printer and no work day the Z report is off while the X report stays on.
    // Further down, with a printer, an open day and the cash right, Z is on.
    EXPECT_FALSE(f->btZRep->isEnabled());
    EXPECT_TRUE(f->btXRep->isEnabled());
    EXPECT_FALSE(f->btReportMaster->isVisible());
    EXPECT_EQ(f->lbWorkDay->text(), ShellMessage(1182));
    // A refused page change must also undo the look of the tap: the page stays at 0 and the
    // checked mark stays on btReports.
    f->btDict->click();
    EXPECT_EQ(f->pages->currentIndex(), 0);
    EXPECT_TRUE(f->btReports->isChecked());
    EXPECT_EQ(boxes.lastText(), MissingRightText("Ввод справочников"));
    f.reset();

    // Opened at first run: the dictionaries, whatever the rights.
    open(0, 1);
    EXPECT_EQ(f->pages->currentIndex(), 2);
    EXPECT_TRUE(f->btDict->isChecked());
    f.reset();

    Settings::CashPrinter = "IKS";
    CurrentSession().WorkDayID = 3;
    CurrentSession().WorkDayStartAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    open(Bit(Rights::CashOperations) | Bit(Rights::Settings));
    f->btShowCash->click();
    EXPECT_EQ(f->pages->currentIndex(), 1);
    EXPECT_TRUE(f->btShowCash->isChecked());
    EXPECT_TRUE(f->btZRep->isEnabled());
    EXPECT_TRUE(f->btReportMaster->isVisible());
    EXPECT_TRUE(f->lbWorkDay->text().startsWith("Начало смены: "));
    shot("admin-panel-fiscal.png");

    // The fiscal page's buttons run the register's commands.
    struct NoPrompts : ICashPrompts {
        bool askAmount(QString &) override { return false; }
        bool askDate(QDate &) override { return false; }
        // The Z report asks for confirmation before it prints, so a "no" here would keep
        // "PrintZReport(0)" out of the log.
        bool askYesNo(const QString &) override { return true; }
        int chooseLine(const QStringList &) override { return 0; }
        void message(const QString &) override {}
    } prompts;
    auto prn = CreateFiscalSimulator("IKS");
    // Makes a new TCashCommands on every call, but around the same simulator, so the simulator's
    // log collects the calls of all three buttons. prn keeps ownership; the commands get a bare
    // pointer.
    f->cashCommands = [&] {
        CashCommandConfig cfg;
        cfg.cashPrinter = "IKS";
        cfg.printMode = "Fiscal";
        return std::make_unique<TCashCommands>(cfg, prn.get(), nullptr, prompts, &reports);
    };
    f->btXRep->click();
    f->btZRep->click();
    f->btCancelReceipt->click();
    EXPECT_EQ(prn->simulatorLog()->calls, QStringList({"PrintXReport(0)", "PrintZReport(0)", "Reset()"}));

    // Closing the panel logs the employee out, once.
    g_calls.clear();
    f->close();
    EXPECT_EQ(g_calls, QStringList{"logout"});
}

TEST_F(Panel, DayCaptionAndTheZReportsQuestionTellWhatHappens)
{
    Db::Exec("insert into jrn_work_days (id, date_start, wallet_id) values (900, current_timestamp, 1)");
    // One check closed without a receipt and paid, one still open and unpaid.
    for (int closed : {1, 0}) {
        // Takes the id from the program's own generator, so a check created later by the program
        // cannot collide with it. rdb$database has a single row, which makes the select return one
        // value.
        const int id = Db::SelectOne("select gen_id(gen_id_jrn_hd_checks, 1) as id from rdb$database")
                           ->value("id")
                           .toInt();
        Db::Exec("insert into jrn_hd_checks (id, num, work_day_id, closed) values (:id, :id, 900, :c)",
                 {{"id", id}, {"c", closed}});
        Db::Exec("insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa, tax_group) "
                 "values (:id, 101, 1, 85, 85, 85, 'А')",
                 {{"id", id}});
        // Only the closed check gets a payment. The question must therefore report 85.00 and one
        // check; counting the open one as well would give 170.00 and two.
        if (closed)
            Db::Exec("insert into jrn_check_payments (doc_id, payment_type, summa) values (:id, 1, 85)",
                     {{"id", id}});
    }
    Settings::CashPrinter = "IKS";
    CurrentSession().WorkDayID = 900;
    CurrentSession().WorkDayStartAt = QDateTime::currentDateTime();
    open(Bit(Rights::CashOperations));
    // Answers yes and keeps the questions, so the wording the cashier would read can be checked.
    struct Asked : ICashPrompts {
        QStringList questions;
        bool askAmount(QString &) override { return false; }
        bool askDate(QDate &) override { return false; }
        bool askYesNo(const QString &q) override
        {
            questions << q;
            return true;
        }
        int chooseLine(const QStringList &) override { return 0; }
        void message(const QString &) override {}
    } prompts;
    auto prn = CreateFiscalSimulator("IKS");
    f->cashCommands = [&] {
        CashCommandConfig cfg;
        cfg.cashPrinter = "IKS";
        cfg.printMode = "Fiscal";
        return std::make_unique<TCashCommands>(cfg, prn.get(), nullptr, prompts, &reports);
    };
    // The fiscal page is brought up first because the Z button is tapped with a real mouse press,
    // as a cashier would do it.
    QTest::mouseClick(f->btShowCash, Qt::LeftButton);
    QTest::mouseClick(f->btZRep, Qt::LeftButton);
    ASSERT_EQ(prompts.questions.size(), 1);
    const QString q = prompts.questions.first();
    // The day's sales beside the register's, and the open check staying in the day that stays open.
    EXPECT_TRUE(q.contains("закрыто без фискального чека: 85.00 (чеков: 1)")) << q.toStdString();
    EXPECT_TRUE(q.contains("а не смену")) << q.toStdString();
    EXPECT_FALSE(q.contains("неоплаченными в закрытой смене"));
    // The warnings come before the question itself, so the standard confirmation text has to be at
    // the end.
    EXPECT_TRUE(q.endsWith(ShellMessage(1018)));
    // The Z report is the register's matter: the work day is still open afterwards and the caption
    // keeps its start time.
    EXPECT_TRUE(f->lbWorkDay->text().startsWith("Начало смены: "));

    // The day closed meanwhile ("Закрыть смену" on the cash window, or another workstation of the wallet):
    // after the next command, and on the panel opened again, the caption says there is no open day.
    Db::Exec("update jrn_work_days set date_stop = current_timestamp where id = 900");
    // The test changed only the database row and left WorkDayID at 900, so the new caption shows
    // that the panel looks the day up again after a command.
    QTest::mouseClick(f->btZRep, Qt::LeftButton);
    EXPECT_EQ(f->lbWorkDay->text(), ShellMessage(1182));
    f.reset();
    open(Bit(Rights::CashOperations));
    EXPECT_EQ(f->lbWorkDay->text(), ShellMessage(1182));
}

// The report menu holds every report below the post's root, a sub-folder's too, and no folder (pressing a
// folder runs nothing).
TEST_F(Panel, TheReportMenuHoldsTheReportsOfSubFoldersAndNoFolder)
{
    // Item 6 is the report root of the administrator's post. The folder 40 hangs under it and the
    // report 41 under the folder, one level deeper than the root's own reports.
    Db::Exec("insert into rep_items (id, name, parentid) values (40, 'Склад', 6)");
    Db::Exec("insert into rep_items (id, name, parentid, report_form) "
             "values (41, 'Остатки', 40, '<report name=\"Остатки\"><page></page></report>')");
    CurrentSession().CurrentEmployeeID = 20;
    open(DatabaseAdmin);
    QStringList shown;
    for (QToolButton *b : f->Reports_tr->findChildren<QToolButton *>())
        if (b->isVisibleTo(f.get()))
            shown << b->text();
    EXPECT_TRUE(shown.contains("Остатки")) << shown.join(", ").toStdString();
    EXPECT_FALSE(shown.contains("Склад")) << shown.join(", ").toStdString();
    // The four demo reports of this root plus the new one; the folder is not counted.
    EXPECT_EQ(f->Reports_tr->ItemsCount, 5);
}

TEST_F(Panel, ReportsOfThePostAndHowTheyRun)
{
    // A post without a report root (the waiter's) shows the level of root -1: nothing.
    CurrentSession().CurrentEmployeeID = 22;
    open(DatabaseAdmin);
    // The root comes from the post of the session's employee, and "-1" is the answer when that
    // post has none.
    EXPECT_EQ(f->ReportRoot(), "-1");
    EXPECT_EQ(f->Reports_tr->ItemsCount, 0);
    f.reset();
    Db::Exec("update dict_posts set rep_item_id = 0 where id = 3");
    // A stored root of 0 counts as none, like a missing one. The root can be asked of a panel that
    // was never shown.
    EXPECT_EQ(TMonitoringFrm().ReportRoot(), "-1");

    // The administrator's post starts at the management reports, run by the program's report manager.
    // The price list writes its file (here into the test's own folder); Borsch costs more since yesterday.
    QTemporaryDir dir;
    const QString file = dir.filePath("prices.csv");
    Db::Exec("update rep_items set file_name = :f where id = 7", {{"f", file}});
    // From yesterday the price is 120; before that it is 85. A work day begun three days ago must
    // therefore export 85,00, and a report run for today 120,00.
    Db::Exec("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
             "values (101, 3, 1, :d, 120)",
             {{"d", QDate::currentDate().addDays(-1)}});
    // A recipe for item 101 that takes 0.25 of item 102; the calculation card prints the amount
    // with three decimals and a comma, "0,250".
    Db::Exec("insert into jrn_hd_calc (id, dat, assort_id) values (1, '2024-01-01', 101)");
    Db::Exec("insert into jrn_rc_calc (id, doc_id, assort_id, norm) values (1, 1, 102, 0.25)");
    const QString ingredient =
        Db::SelectOne("select name from dict_assortment where id = 102")->value("name").toString();
    TReportsFrm manager;
    manager.Connect();
    SetReportsFrm(&manager);
    // Clears the global pointer however the test ends, including an early return from an ASSERT.
    // Being declared after the manager, it is destroyed before it, so the pointer never outlives
    // the object.
    struct Unset {
        ~Unset() { SetReportsFrm(nullptr); }
    } unset;
    TShellReports shellReports;
    CurrentSession().CurrentEmployeeID = 20;
    CurrentSession().WorkDayID = 4;
    CurrentSession().WorkDayStartAt = QDateTime::currentDateTime().addDays(-3);
    open(DatabaseAdmin);
    // Replaces the recording fake set by open(), so from here the taps run real reports.
    f->reports = &shellReports;
    EXPECT_EQ(f->ReportRoot(), "6");
    ASSERT_EQ(f->Reports_tr->ItemsCount, 4);
    shot("admin-panel.png");
    // Taps the first visible button with exactly this caption and tells whether there was one; the
    // callers assert on it, so a renamed report fails at the tap and not later.
    auto tap = [&](const QString &caption) {
        for (QToolButton *b : f->Reports_tr->findChildren<QToolButton *>())
            if (b->isVisible() && b->text() == caption) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        return false;
    };
    // Returns an empty string if the file cannot be read or has no such line, which then fails the
    // endsWith() checks. Splitting at "\r\n" leaves the price as the very end of the line.
    auto borschLine = [&] {
        QFile csv(file);
        if (!csv.open(QIODevice::ReadOnly))
            return QString();
        for (const QString &line : QString::fromUtf8(csv.readAll()).split("\r\n"))
            if (line.startsWith("Борщ;"))
                return line;
        return QString();
    };

    // A report without a file asks for its parameters, then shows its pages.
    QStringList asked;
    // Must be set up before the tap, because the parameter dialog is modal and holds the tap until
    // it is closed. The accept is queued, so the dialog closes after this function has returned.
    WhenModal([&](QWidget *w) {
        asked << w->windowTitle();
        if (w->findChild<TeEdit *>("edgrp_id"))
            asked << "Группа";
        QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
    });
    ASSERT_TRUE(tap("Калькуляционная карта"));
    EXPECT_EQ(asked, QStringList({"Калькуляционная карта", "Группа"}));
    ASSERT_EQ(manager.reportList().Count(), 1);
    TfrxReport *cards = manager.reportList().GetReport(0);
    ASSERT_TRUE(cards->Preview());
    EXPECT_TRUE(cards->Preview()->isVisible());
    // The printed texts are joined with a bar, so "name|0,250" also proves that the amount follows
    // its ingredient directly.
    const QString pages = cards->PreparedPages().texts().join('|');
    EXPECT_TRUE(pages.contains("КАЛЬКУЛЯЦИОННЫЕ КАРТЫ")) << pages.toStdString();
    EXPECT_TRUE(pages.contains("Борщ")) << pages.toStdString();
    EXPECT_TRUE(pages.contains(ingredient + "|0,250")) << pages.toStdString();
    cards->ClosePreview();

    // A report with a file writes it without asking, with the prices at the start of the work day.
    ASSERT_TRUE(tap("Цены по группам"));
    EXPECT_TRUE(borschLine().endsWith(";85,00")) << borschLine().toStdString();
    EXPECT_EQ(boxes.lastText(), ExportDoneText(file));
    // Without a work day the report keeps its own defaults (today's prices): no empty date is put over them.
    QFile::remove(file);
    // The first file has just been removed, so the next check can read only what this run writes.
    CurrentSession().WorkDayID = 0;
    ASSERT_TRUE(tap("Цены по группам"));
    EXPECT_TRUE(borschLine().endsWith(";120,00")) << borschLine().toStdString();

    f->btDict->click();
    f->MenuGroup->setCurrentIndex(1);
    shot("admin-panel-dictionaries.png");
}

TEST_F(Panel, ExchangeButtonDecides)
{
    // The export operation wins over the central server.
    Settings::ExportOperation = "5";
    Settings::SyncURL = "10.0.0.1";
    open(Bit(Admin));
    g_calls.clear();
    f->btTransfer->click();
    // A numeric ExportOperation is a report id: the report is prepared, given its two date
    // parameters and made.
    EXPECT_EQ(g_calls, QStringList({"Prepare(5)", "dbeg", "dend", "MakeReport(2,1)"}));
    EXPECT_FALSE(offered);
    f.reset();

    // The server: No keeps the work day open and still offers the choice.
    Settings::ExportOperation = "0";
    Db::Exec("insert into jrn_work_days (id, date_start, wallet_id) values (77, current_timestamp, 1)");
    CurrentSession().WorkDayID = 77;
    // ExportOperation is "0" here, which counts as no export report, so the button goes on to the
    // server's branch.
    open(Bit(Admin));
    g_calls.clear();
    boxes.answer(QMessageBox::No);
    // The second item sends the checks; the first, chosen below, updates the dictionaries.
    chosen = 2;
    f->btTransfer->click();
    EXPECT_TRUE(offered);
    EXPECT_EQ(CurrentSession().WorkDayID, 77);
    EXPECT_EQ(g_calls, QStringList{"SendChecks:1"});

    // Yes closes the day in the database and in the session.
    boxes.answer(QMessageBox::Yes);
    chosen = 1;
    g_calls.clear();
    f->btTransfer->click();
    EXPECT_EQ(CurrentSession().WorkDayID, 0);
    // The closed day moves from WorkDayID to PrevWorkDayID, so the session still knows which day
    // was last.
    EXPECT_EQ(CurrentSession().PrevWorkDayID, 77);
    EXPECT_FALSE(
        Db::SelectOne("select date_stop from jrn_work_days where id = 77")->value("date_stop").isNull());
    EXPECT_EQ(g_calls, QStringList{"UpdateDictionaries"});

    // Cancelled choice, then neither setting: nothing.
    chosen = 0;
    g_calls.clear();
    f->btTransfer->click();
    Settings::SyncURL.clear();
    // Reset by hand: the hook is not expected to run, and the flag would still be true from the
    // click before.
    offered = false;
    f->btTransfer->click();
    EXPECT_FALSE(offered);
    EXPECT_TRUE(g_calls.isEmpty());
    // Without a server, a script file named for the export is run by the transport.
    Settings::ExportOperation = "exp.dbf";
    // The same setting that held a report number above holds a file name here, and this sends it
    // to RunTransportScript() instead of Prepare().
    f->btTransfer->click();
    EXPECT_EQ(g_calls, QStringList{"Run:exp.dbf"});
}

TEST_F(Panel, TransportRunChoosesTheScriptAndRefusesAnExportWhileChecksAreOpen)
{
    open(0);
    // Set after the panel was opened, so the click handler has to read the setting when it runs.
    Settings::ImportOperation = "imp.dbf";
    f->btReplClick();
    EXPECT_TRUE(g_calls.isEmpty());
    EXPECT_EQ(boxes.lastText(), MissingRightText("Функции администратора"));
    f.reset();

    open(Bit(Admin));
    g_calls.clear();
    f->btReplClick(); // one script named: taken without a menu
    EXPECT_FALSE(offered);
    EXPECT_EQ(g_calls, QStringList{"Run:imp.dbf"});

    // With both an import and an export script named, the panel has two things to offer and must
    // ask.
    Settings::ExportOperation = "exp.dbf";
    Db::Exec("insert into jrn_work_days (id, date_start, wallet_id) values (78, current_timestamp, 1)");
    CurrentSession().WorkDayID = 78;
    Db::Exec(
        "insert into jrn_hd_checks (id, num, work_day_id, wallet_id, ws_id, employee_id, closed, table_id) "
        "values (9001, '1-7', 78, 1, 1, 20, 0, 2)");
    // A check whose bill is printed but which is not closed still holds the export back.
    Db::Exec(
        "insert into jrn_hd_checks (id, num, work_day_id, wallet_id, ws_id, employee_id, closed, print_cnt) "
        "values (9002, '1-8', 78, 1, 1, 22, 0, 1)");
    // Read from the database so that the expected text follows the demo data; it is trimmed below
    // before it is compared.
    const QString table =
        Db::SelectOne("select name from dict_tables where id = 2")->value("name").toString();
    struct Case {
        int choice;
        QString run;
        bool refused;
    };
    // Open checks hold back the export alone: 0 cancels, 1 runs the import despite them, and 2 is
    // refused with a message.
    for (const Case &c : {Case{0, {}, false}, Case{1, "Run:imp.dbf", false}, Case{2, {}, true}}) {
        g_calls.clear();
        boxes.clear();
        chosen = c.choice;
        f->btReplClick();
        EXPECT_TRUE(offered);
        EXPECT_EQ(g_calls, c.run.isEmpty() ? QStringList{} : QStringList{c.run}) << c.choice;
        if (c.refused) {
            // The checks that hold it back are named: number, table, employee, sum.
            EXPECT_TRUE(boxes.lastText().startsWith(ShellMessage(1123)));
            EXPECT_TRUE(boxes.lastText().contains("№ 1-7, стол " + table.trimmed() + ", Петров Иван, "))
                << boxes.lastText().toStdString();
            // The second check has no table, so its employee follows the number directly, without
            // the "стол" part.
            EXPECT_TRUE(boxes.lastText().contains("№ 1-8, Ковалев Олег")) << boxes.lastText().toStdString();
        } else {
            EXPECT_EQ(boxes.lastText(), QString()) << c.choice;
        }
    }
    // Once the day's checks are closed the export runs.
    Db::Exec("update jrn_hd_checks set closed = 1 where id in (9001, 9002)");
    g_calls.clear();
    chosen = 2;
    f->btReplClick();
    EXPECT_EQ(g_calls, QStringList{"Run:exp.dbf"});
}

TEST(QtLanguage, StandardButtonsSpeakTheProgramsLanguage)
{
    ASSERT_TRUE(InstallQtTranslations("RU"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Да");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), "&Нет");
    EXPECT_FALSE(InstallQtTranslations("XX"));
    // Translators belong to the whole application, so they are removed for the tests that follow;
    // translate() then gives back the source text "&Yes".
    RemoveQtTranslations();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
}

TEST_F(Panel, EscapeAsksBeforeTheAdministratorIsLoggedOut)
{
    open(DatabaseAdmin);
    // The keys below go to the native window, which has to be on the screen before it can receive
    // them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    g_calls.clear();
    boxes.answer(QMessageBox::No);
    QTest::keyClick(f->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(boxes.lastText(), TMonitoringFrm::LeaveQuestionText());
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(g_calls.isEmpty());
    boxes.answer(QMessageBox::Yes);
    QTest::keyClick(f->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(g_calls, QStringList{"logout"});
}

TEST_F(Panel, TheSalesReportRunsThroughTheReportManagerOnTheScreen)
{
    // A paid check of the day: a cappuccino and a beer by the waiter, paid in cash.
    Db::Exec("insert into jrn_work_days (id, date_start, wallet_id) values (40, current_timestamp, 1)");
    // The header's sum agrees with its two lines and the payment: 55 + 60 = 115.
    Db::Exec("insert into jrn_hd_checks (id, work_day_id, ws_id, employee_id, num, summa, closed, print_cnt) "
             "values (900, 40, 1, 22, '900', 115, 1, 1)");
    Db::Exec("insert into jrn_rc_checks (doc_id, assort_id, cnt, price, origin_price, summa) values "
             "(900, 112, 1, 55, 55, 55)");
    Db::Exec("insert into jrn_rc_checks (doc_id, assort_id, cnt, price, origin_price, summa) values "
             "(900, 121, 1, 60, 60, 60)");
    Db::Exec("insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate) values (900, 1, "
             "115, 1)");
    TReportsFrm manager;
    SetReportsFrm(&manager);
    struct Unset {
        ~Unset() { SetReportsFrm(nullptr); }
    } unset;
    TShellReports shellReports;
    CurrentSession().CurrentEmployeeID = 20;
    CurrentSession().WorkDayID = 40;
    open(DatabaseAdmin);
    f->reports = &shellReports;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    QAbstractButton *button = nullptr;
    for (QAbstractButton *b : f->Reports_tr->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->text().contains("Продажи за смену"))
            button = b;
    ASSERT_NE(button, nullptr);
    // Sent to the window at the button's centre in window coordinates, so the press reaches
    // whatever really lies there; a button covered by something else would fail the test.
    QTest::mouseClick(f->windowHandle(), Qt::LeftButton, {}, button->mapTo(f.get(), button->rect().center()));
    QWidget *preview = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == "ReportPreview")
            preview = w;
    ASSERT_NE(preview, nullptr) << boxes.lastText().toStdString();
    // The report's own statements ran with the day's id: waiter, items and payment kind.
    const TfrxReport *report = manager.reportList().GetReport(manager.reportList().Count() - 1);
    // The newest report is the last in the list, which is why it is fetched by Count() - 1.
    ASSERT_NE(report, nullptr);
    const QString text = report->PreparedPages().texts().join('\n');
    for (const char *expected : {"Ковалев Олег", "Капучино", "Пиво светлое 0,5", "наличный", "115"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // Never bigger than the screen, never off it.
    const QRect screen = preview->screen()->availableGeometry();
    // frameGeometry() includes the window's title and borders, and availableGeometry() leaves out
    // the space reserved by the desktop, so the whole frame has to fit.
    EXPECT_TRUE(screen.contains(preview->frameGeometry()))
        << preview->frameGeometry().x() << "," << preview->frameGeometry().y();
    EXPECT_FALSE(preview->isModal());
    preview->close();
    QTest::qWait(0);
}

// The ShtrihM-FR-K printer from the fiscal page: cash in, X, a cash out the drawer cannot pay, Z, each
// through the panel's own dispatch to the program's driver and over a pseudo-terminal to the simulated
// printer; a command this model has not got says so.
TEST_F(Panel, ShtrihPrinterRunsTheFiscalPagesCommands)
{
    // The chain of the test: the driver writes to the pseudo-terminal, pty hands the bytes to
    // wire.feed(), and wire works on the register reg. The declaration order makes pty go first at
    // the end, before the objects its callback uses.
    TFiscalRegister reg{QStringLiteral("ShtrihM-FR-K")};
    TShtrihWireRegister wire{reg};
    PtyWire pty{[&](const QByteArray &b) { return wire.feed(b); }};
    TDriver &drv = GetDriver();
    drv.setPort(pty.path(), 115200);
    drv.link().timing.byteTimeoutMs = 60;
    drv.link().timing.replyTimeoutMs = 500;
    drv.OperatorPassword = 1;
    drv.AdminPassword = 30;
    struct Prompts : ICashPrompts {
        QString amount;
        QStringList messages;
        // The text is an output parameter: the test sets amount before a tap, and the command
        // receives it as if typed by the cashier. A positive sum is paid in, a negative one is
        // paid out.
        bool askAmount(QString &text) override
        {
            text = amount;
            return true;
        }
        bool askDate(QDate &) override { return true; }
        bool askYesNo(const QString &) override { return true; }
        int chooseLine(const QStringList &) override { return 1; }
        void message(const QString &text) override { messages << text; }
    } prompts;
    // The program's driver and the shell's settings are the process's: both are given back however the test
    // ends.
    struct Restore {
        // Copied when restore is created, so it must stand before the lines that change
        // ShellConfig().
        ShellSettings saved = ShellConfig();
        ~Restore()
        {
            GetDriver().setPort(QString(), 115200);
            ShellConfig() = saved;
        }
    } restore;
    ShellConfig().cashPrinter = Settings::CashPrinter = "ShtrihM-FR-K";
    ShellConfig().printMode = "Fiscal";
    open(Bit(Rights::CashOperations) | Bit(Rights::Settings));
    // Only the prompts are replaced. The cashCommands hook is left alone, so the panel builds its
    // own commands for the printer named in the settings.
    f->cashPrompts = &prompts;
    f->btShowCash->click();
    // The register is read through pty.withDevice() and not directly, because it is pty that feeds
    // it.
    const auto onDevice = [&](auto fn) { return pty.withDevice(fn); };
    const auto tape = [&] { return onDevice([&] { return reg.tape().join('\n'); }); };

    prompts.amount = "500";
    f->btIncass->click();
    f->btXRep->click();
    EXPECT_TRUE(tape().contains("СЛУЖЕБНЫЙ ВНОС 500.00")) << tape().toStdString();
    EXPECT_TRUE(tape().contains("X-ОТЧЕТ"));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('|').toStdString();

    // More than the drawer holds: the printer refuses, the cashier reads why, nothing is paid out.
    prompts.amount = "-800";
    f->btIncass->click();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages.last(), ShellMessage(1144) + "; Не хватает наличности в кассе");
    // The drawer holds 500 and 800 was asked for, so the balance must be untouched; the later
    // payout of 200 leaves 300.
    EXPECT_DOUBLE_EQ(onDevice([&] { return reg.drawerCash(); }), 500);
    EXPECT_FALSE(tape().contains("ВЫДАЧА"));
    prompts.amount = "-200";
    f->btIncass->click();
    EXPECT_DOUBLE_EQ(onDevice([&] { return reg.drawerCash(); }), 300);

    f->btZRep->click();
    EXPECT_EQ(onDevice([&] { return reg.fiscalMemory().size(); }), 1);
    // Still the one message from the refused payout, so the last payout and the Z report went
    // through without a complaint.
    EXPECT_EQ(prompts.messages.size(), 1);

    f->btArticleRep->click();
    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_TRUE(prompts.messages.last().contains("нет такой команды"))
        << prompts.messages.last().toStdString();
}
