#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/MakeSales.h"
#include "shell/AppGuard.h"
#include "tests/support/TempDatabase.h"
#include "tests/support/TestMain.h"
#include "uikit/eButtonPanel.h"
#include "uikit/eDbButtonPanel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Taps on the order screen while each write waits a second and more for another till: none is lost without a
// word (each lands, in order, once the write before it is done).
namespace
{

// The child process below runs under the program's own application object, which decides what becomes of
// input that arrives while a window waits on the database.
const bool tapsChildApplication = [] {
    if (qEnvironmentVariableIsSet("TL_TAPS_CHILD"))
        g_testApplicationMaker = [](int &argc, char **argv) -> QApplication * {
            return new TGuardedApplication(argc, argv);
        };
    return true;
}();

int tapsCount(const QString &sql, const DbParams &params)
{
    const auto row = Db::SelectOne(sql, params);
    return row ? row->first().toInt() : 0;
}

} // namespace

TEST(TapsDuringWrites, EveryTapOnALongCheckLandsWhileAnotherTillSlowsEachAdd)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TL_TAPS_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TapsDuringWritesChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test."))) << out.toStdString();
}

// Runs only inside the child process of the test above.
TEST(TapsDuringWritesChild, TapsQueuedDuringSlowAdds)
{
    if (!qEnvironmentVariableIsSet("TL_TAPS_CHILD"))
        GTEST_SKIP() << "run by TapsDuringWrites.EveryTapOnALongCheckLandsWhileAnotherTillSlowsEachAdd";
    ASSERT_NE(qobject_cast<TGuardedApplication *>(QCoreApplication::instance()), nullptr);
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    QTemporaryDir dir;
    // The waiter Ковалев Олег at workstation 1, in work day 7.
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
    auto f = std::make_unique<TMakeSalesFrm>();
    f->iniFile = dir.filePath(QStringLiteral("config.ini"));
    f->ops.hooks.chooseTable = [](int &t) {
        t = 2;
        return true;
    };
    f->Prepare(QSize(1024, 768));
    f->show();
    f->FormShow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    ASSERT_EQ(f->ops.NewCheck(), TCheckOperations::Result::Done);
    const int doc = f->ops.currentCheckId();

    // A shared check of a thousand lines, written at once.
    constexpr int kLines = 1000;
    Db::Exec(QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                            "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa, "
                            "to_print) values (%2, 103, 1, 150, 150, 150, 0); i = i + 1; end end")
                 .arg(kLines)
                 .arg(doc));
    f->ops.RefreshCheck();
    ASSERT_EQ(f->ops.qrJrnRcChecks.RecordCount(), kLines);

    // Another till keeps the check's header for 1.2 s at a time: every add waits for it.
    std::atomic<bool> stop{false}, holding{false};
    std::thread otherTill([&] {
        TFibDatabase other;
        other.DataBaseName = db.path();
        other.Open();
        while (!stop) {
            try {
                TUnitOfWork u(&other);
                u.Exec(QStringLiteral("update jrn_hd_checks set persons = persons where id = %1").arg(doc));
                holding = true;
                for (int i = 0; i < 60 && !stop; ++i)
                    QThread::msleep(20);
                u.Rollback();
            } catch (const EAppError &) {
                // the till got the header first and changed it: take it again
            }
            QThread::msleep(5);
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding.load(); }, 5000));

    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2")); // the hot dishes
    QAbstractButton *borscht = nullptr;
    for (int i = 0; i < f->btplAssort->ButtonCount(); ++i)
        if (f->btplAssort->GetButton(i)->text().startsWith(QStringLiteral("Борщ")))
            borscht = f->btplAssort->GetButton(i);
    ASSERT_NE(borscht, nullptr);
    const QPoint at = borscht->mapTo(f.get(), borscht->rect().center());

    // The waiter taps four times, a tap every 150 ms, while the first add still waits: the taps queue up
    // as the window system delivers them.
    constexpr int kTaps = 4;
    QWindow *window = f->windowHandle();
    std::thread waiter([&] {
        for (int i = 0; i < kTaps; ++i) {
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(
                    window, new QMouseEvent(type, QPointF(at), QPointF(at), QPointF(window->mapToGlobal(at)),
                                            Qt::LeftButton,
                                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                            Qt::NoModifier));
            QThread::msleep(150);
        }
    });
    QElapsedTimer t;
    t.start();
    const auto borschtLines = [&] {
        return tapsCount(
            QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d and assort_id=101"),
            {{"d", doc}});
    };
    // Each lands (or, were it refused, says so): none goes unseen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return borschtLines() + int(boxes.shown().size()) >= kTaps; }, 30000));
    waiter.join();
    QTest::qWait(300); // a tap too many would have landed by now
    stop = true;
    otherTill.join();
    EXPECT_GT(t.elapsed(), 1000); // the adds did wait for the other till
    EXPECT_EQ(borschtLines(), kTaps) << boxes.lastText().toStdString();
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(f->ops.qrJrnRcChecks.RecordCount(), kLines + kTaps);
    f.reset();
    CurrentSession() = TSession();
    Settings::ResetSettingValues();
}
