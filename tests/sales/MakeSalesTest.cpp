#include "sales/MakeSales.h"
#include "core/IniFile.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/ChoiceCheck.h"
#include "tests/support/RecordingSeams.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eDbButtonPanel.h"
#include "uikit/eDbGrid.h"

#include <QDir>
#include <QLabel>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(MakeSalesLayout, SizesFromTheScreenAndTheStartupFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("config.ini"));
    TMakeSalesLayout l = PrepareMakeSalesLayout(QSize(1280, 1024), ini);
    EXPECT_EQ(l.window, QSize(1024, 768));
    EXPECT_DOUBLE_EQ(l.fx, 1.28);
    EXPECT_DOUBLE_EQ(l.fy, 1.28);
    EXPECT_EQ(l.rightWidth, 537); // 420 x 1.28, truncated
    EXPECT_EQ(l.leftWidth, 1024 - 537 - 10);
    l = PrepareMakeSalesLayout(QSize(800, 600), ini);
    EXPECT_EQ(l.window, QSize(800, 600));
    TIniFile f(ini);
    f.writeInteger(QStringLiteral("MakeSales"), QStringLiteral("RightPos"), 300);
    ASSERT_TRUE(f.save());
    EXPECT_EQ(PrepareMakeSalesLayout(QSize(1280, 1024), ini).rightWidth, 300);
    EXPECT_EQ(PrepareMakeSalesLayout(QSize(640, 480), ini).rightWidth, 300);
}

namespace
{

struct Screen : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    QTemporaryDir dir;
    std::unique_ptr<TMakeSalesFrm> f;

    void SetUp() override
    {
        Settings::ResetSettingValues();
        Settings::WorkStationID = 1;
        Settings::NewCheckMode = QStringLiteral("TableChoice");
        TSession &s = CurrentSession();
        s = TSession();
        s.CurrentEmployeeID = 22;
        s.CurrentEmployeeName = QStringLiteral("Ковалев Олег");
        s.CurrentPermissions = 4294984265ull;
        s.WalletID = 1;
        s.CurrencyID = 1;
        s.TypePriceID = 3;
        Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (7, :d, 1)"),
                 {{"d", QDateTime(QDate(2026, 12, 16), QTime(8, 0))}});
        s.WorkDayID = 7;
        f = std::make_unique<TMakeSalesFrm>();
        f->iniFile = dir.filePath(QStringLiteral("config.ini"));
        f->ops.hooks.chooseTable = [](int &t) {
            t = 2;
            return true;
        };
        f->Prepare(QSize(1280, 1024));
        f->show();
        f->FormShow();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    }
    void TearDown() override
    {
        f.reset();
        CanAdjustLayout = false;
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
    void touchItem(const QString &caption)
    {
        for (int i = 0; i < f->btplAssort->ButtonCount(); ++i)
            if (f->btplAssort->GetButton(i)->text().section(QLatin1Char('\r'), 0, 0).section('\n', 0, 0) ==
                caption) {
                QTest::mouseClick(f->btplAssort->GetButton(i), Qt::LeftButton);
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no item " << caption.toStdString();
    }
};

} // namespace

TEST_F(Screen, WaiterOpensACheckForTable2AndTouchesTwoItems)
{
    EXPECT_EQ(f->lbEmployee->text(), QStringLiteral("Ковалев Олег"));
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    ASSERT_GT(f->ops.currentCheckId(), 0);
    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2")); // the hot dishes
    touchItem(QStringLiteral("Борщ"));
    touchItem(QStringLiteral("Котлета по-киевски"));
    EXPECT_EQ(f->ops.qrJrnRcChecks.RecordCount(), 2);
    EXPECT_EQ(f->grJrnRcChecks->model()->rowCount(), 2);
    EXPECT_TRUE(f->lbSum->text().contains(QStringLiteral("100220001"))) << f->lbSum->text().toStdString();
    EXPECT_TRUE(f->lbSum->text().contains(QStringLiteral("235"))) << f->lbSum->text().toStdString();
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        f->grab().save(QDir(shots).filePath(QStringLiteral("order-entry.png")));
}

TEST_F(Screen, PrintSendsTheTicketsAndDeleteTakesAnUnsentLine)
{
    RecordingReports reports;
    ScopedCheckSeams seams{TCheckSeams{&reports, nullptr, nullptr, nullptr}};
    QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2"));
    touchItem(QStringLiteral("Борщ"));
    touchItem(QStringLiteral("Котлета по-киевски"));
    // Pressed as the screen appeared: ignored.
    EXPECT_TRUE(f->btPrintOrder->isVisible());
    QTest::mouseClick(f->btPrintOrder, Qt::LeftButton);
    EXPECT_TRUE(reports.calls.isEmpty());
    clock.advanceMs(2000);
    Settings::LogoutInterval = 60000;
    QTest::mouseClick(f->btPrintOrder, Qt::LeftButton);
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("printer Кухня")))
        << reports.calls.join('|').toStdString();
    EXPECT_FALSE(reports.calls.contains(QStringLiteral("printer Бар")));
    EXPECT_TRUE(f->ExitTimer.isActive());
    QTest::mouseClick(f->btDel, Qt::LeftButton);
    EXPECT_EQ(f->ops.qrJrnRcChecks.RecordCount(), 1);
}

TEST_F(Screen, LogoffTimerClosesTheScreenAndLayoutIsKeptOnlyWithTheRight)
{
    Settings::LogoutInterval = 20;
    f->StartLogoffTimer();
    QTRY_VERIFY_WITH_TIMEOUT(!f->isVisible(), 2000);
    EXPECT_FALSE(TIniFile(f->iniFile).valueExists(QStringLiteral("MakeSales"), QStringLiteral("RightPos")));
    CanAdjustLayout = true;
    f->show();
    f->close();
    EXPECT_TRUE(TIniFile(f->iniFile).valueExists(QStringLiteral("MakeSales"), QStringLiteral("RightPos")));
}

TEST_F(Screen, SmallScreenTogglesFollowEveryResize)
{
    QWidget *w = f.get();
    f->btAssortClick(); // the checks take the whole window: the way to the items shows
    EXPECT_TRUE(f->btAssort1->isVisibleTo(w));
    f->btOrders1Click(); // the items take it: the way back to the checks shows
    EXPECT_TRUE(f->btOrders1->isVisibleTo(w));
    EXPECT_FALSE(f->btAssort1->isVisibleTo(w));
    f->splLeft->setSizes({600, 400});
    f->resize(1000, 760);
    EXPECT_FALSE(f->btAssort1->isVisibleTo(w));
    EXPECT_FALSE(f->btOrders1->isVisibleTo(w));
}

TEST_F(Screen, ChoiceOfACheckFitsTheScreenAndOpensItsListOnce)
{
    TChoiceCheckFrm c;
    c.FormShow(QSize(800, 400));
    EXPECT_EQ(c.size(), QSize(460, 400));
    EXPECT_EQ(c.qrJrnHdChecks.RecordCount(), 0);
    Db::Exec(QStringLiteral("insert into jrn_hd_checks (work_day_id, num) values (7, '100220001')"));
    c.FormShow(QSize(800, 400)); // the caller refreshes the list when it needs to
    EXPECT_EQ(c.qrJrnHdChecks.RecordCount(), 0);
    c.qrJrnHdChecks.FullRefresh();
    EXPECT_EQ(c.qrJrnHdChecks.RecordCount(), 1);
    EXPECT_EQ(c.grJrnHdChecks->model()->rowCount(), 1);
}
