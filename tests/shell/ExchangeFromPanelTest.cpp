/*
 * Drives the exchange from the panel's transfer button to the data it moves: a click runs the real
 * exchange service against a simulator on a local port, with a temporary database behind it. SetUp
 * points the process-wide settings, session, services and progress window factory at these
 * objects, and TearDown detaches them. A test picks an operation with press() and then compares
 * the message shown, what the simulator saw and what the database holds.
 */
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "exchange/DirectSync.h"
#include "shell/Monitoring.h"
#include "shell/ReadCard.h"
#include "tests/exchange/sim/SyncSimulator.h"
#include "tests/support/TempDatabase.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{
// The administrator's transfer button with the program's own exchange service and its progress window (the
// card window, which lets the event loop run while a request is on the wire) against the server stand-in.
struct ExchangeFromPanel : ::testing::Test {
    QTemporaryDir dir;
    TempDatabase db{TempDatabase::SchemaAndDemo};
    SyncSimulator sim;
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TExchangeService exchange;
    // Copied while the fixture is constructed, so before SetUp changes the session; TearDown
    // writes it back.
    TSession savedSession = CurrentSession();
    std::unique_ptr<TMonitoringFrm> panel;
    // The chooseOperation hook reads this at the moment of the click, so press() changes the
    // answer without a new hook.
    int chosen = 0;

    void SetUp() override
    {
        QDir(dir.path()).mkdir(QStringLiteral("data"));
        setProgramFolder(dir.path());
        sim.loadFolder(QStringLiteral(TL_SOURCE_DIR "/tests/exchange/sim/fixtures"));
        // The port is known only after the start, so the settings that lead the service to it
        // follow; 0 ends the setup here.
        const quint16 port = sim.start();
        ASSERT_NE(port, 0);
        Settings::SyncURL = QStringLiteral("127.0.0.1");
        Settings::SyncPort = QString::number(port);
        Settings::DatabaseName = db.path();
        Settings::ExportOperation.clear();
        Settings::ImportOperation.clear();
        RegisterShellServices({nullptr, nullptr, nullptr, &exchange, nullptr});
        setProgressWindowFactory(NewCardProgressWindow);
        TSession &s = CurrentSession();
        s.CurrentEmployeeID = 1;
        s.WorkDayID = 0;
        CurrentPermissions = Rights::Bit(Rights::Admin);
        // Built only once services, session and rights are in place.
        panel = std::make_unique<TMonitoringFrm>();
        panel->checkWorkDay = [] { return true; };
        panel->logout = [] {};
        panel->chooseOperation = [this](const QStringList &) { return chosen; };
        panel->show();
        QTest::qWait(0);
    }
    void TearDown() override
    {
        // The panel goes first, while the services and the window factory are still registered.
        panel.reset();
        setProgressWindowFactory({});
        RegisterShellServices({});
        sim.stop();
        setProgramFolder(QString());
        Settings::SyncURL.clear();
        Settings::SyncPort = QStringLiteral("1024");
        Settings::DatabaseName.clear();
        CurrentSession() = savedSession;
    }
    void press(int operation)
    {
        // Must precede the click: click() runs the handler before it returns, and the hook reads
        // the value in that run.
        chosen = operation;
        panel->btTransfer->click();
    }
};
} // namespace

TEST_F(ExchangeFromPanel, DictionariesDownloadedThroughTheProgressWindow)
{
    press(1);
    EXPECT_EQ(boxes.lastText(),
              QStringLiteral("Справочники обновлены.\n\nСтрок в справочниках (было -> стало):\n"
                             "- цен (dict_price_list): 36 -> 36"))
        << boxes.lastText().toStdString();
    EXPECT_EQ(sim.requestCount(), 17);
    // The message counts 36 rows before and after, which says nothing of their content, so one
    // price is read as well.
    EXPECT_DOUBLE_EQ(Db::SelectOne(QStringLiteral("select price from dict_price_list where id = 1"))
                         ->value(QStringLiteral("price"))
                         .toDouble(),
                     99.5);
    // The progress window is gone with the run.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && qobject_cast<TReadCard_fm *>(w));
}

TEST_F(ExchangeFromPanel, ChecksUploadedThroughTheProgressWindow)
{
    // The day is inserted open, given one closed check with one line (2 x 3 = 6), and closed last.
    db.exec(QStringLiteral(
        "insert into jrn_work_days (id, date_start, date_stop, wallet_id, employee_id) "
        "values (101, '2024-03-05 08:00', null, 1, 1);\n"
        "insert into jrn_hd_checks (id, work_day_id, doc_type, closed, num) values (201, 101, 0, 1, '1');\n"
        "insert into jrn_rc_checks (id, doc_id, cnt, price, summa) values (301, 201, 2, 3, 6);\n"
        "update jrn_work_days set date_stop = '2024-03-06 02:00' where id = 101;\n"));
    press(2);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Счета отправлены.")) << boxes.lastText().toStdString();
    EXPECT_EQ(sim.stored(QStringLiteral("jrn_hd_checks")).size(), 1);
    EXPECT_EQ(sim.stored(QStringLiteral("jrn_rc_checks")).size(), 1);
    // The upload also leaves its mark on the local check.
    EXPECT_EQ(Db::SelectOne(QStringLiteral("select sended from jrn_hd_checks where id = 201"))
                  ->value(QStringLiteral("sended"))
                  .toInt(),
              1);
}
