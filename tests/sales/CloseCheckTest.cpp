#include "sales/CloseCheck.h"
#include "tests/sales/SalesDemo.h"

#include "core/IniFile.h"
#include "tests/support/RecordingSeams.h"
#include "uikit/eDbGrid.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

// The closing window over the demo's table-2 check of 440.00, worked by touch as a cashier would.
struct CloseWindow : Demo {
    QTemporaryDir dir;
    int doc = 0;
    void SetUp() override
    {
        Demo::SetUp();
        TSession &s = CurrentSession();
        s.CurrencyName = QStringLiteral("грн");
        s.NCurrencyID = 1;
        doc = openCheck();
        add(101, 2);
        add(103);
        add(121, 2);
        s.CurrentEmployeeID = 21;
        s.CurrentEmployeeName = QStringLiteral("Сидорова Анна");
        s.CurrentPermissions = 282230063396ull; // the cashier
        ops.DefaultState();
        ops.LocateCheck(doc);
    }
    void TearDown() override
    {
        TenderedAmount = 0;
        Demo::TearDown();
    }
};

TEST_F(CloseWindow, PaysInDollarsAndHryvniasWithTheChangeShown)
{
    TCloseCheckFrm w(ops, nullptr, {});
    w.iniFile = dir.filePath(QStringLiteral("config.ini"));
    w.resize(1024, 700);
    w.show();
    EXPECT_EQ(w.edSum->text(), QStringLiteral("440.00"));
    EXPECT_EQ(w.edPayment->text(), QStringLiteral("440.00"));
    EXPECT_EQ(w.edEmployee->text(), QStringLiteral("Сидорова Анна"));
    EXPECT_GT(w.splLeft->sizes().value(0), 0);
    ASSERT_EQ(w.edCurrency->count(), 2);

    w.edCurrency->setCurrentIndex(1);
    emit w.edCurrency->activated(1);
    EXPECT_EQ(w.edSum->text(), QStringLiteral("10.60"));
    w.edPayment->setText(QStringLiteral("5"));
    QTest::mouseClick(w.brAddPayRec, Qt::LeftButton);
    EXPECT_EQ(w.edPayment->text(), QStringLiteral("232.45"));
    EXPECT_EQ(w.edCurrency->currentIndex(), 0);

    w.edPayment->setText(QStringLiteral("300"));
    EXPECT_EQ(w.edDelivery->text(), QStringLiteral("67.55"));
    QTest::mouseClick(w.brAddPayRec, Qt::LeftButton);
    EXPECT_EQ(w.edPayment->text(), QStringLiteral("0.00"));
    EXPECT_EQ(w.edDelivery->text(), QStringLiteral("67.55"));
    EXPECT_DOUBLE_EQ(TenderedAmount, 67.55);
    EXPECT_EQ(ops.qrCheckPayments.rowCount(), 2);
    if (qEnvironmentVariableIsSet("TL_SCREENSHOTS"))
        w.grab().save(qEnvironmentVariable("TL_SCREENSHOTS") + QStringLiteral("/closing.png"));

    // A client's card read while the window is active binds that client.
    EXPECT_TRUE(RouteCardToWindow(&w, QStringLiteral("2000002")));
    EXPECT_EQ(w.edClientName->text(), QStringLiteral("Гончаренко Павел"));

    // The split button says that splitting is not there yet.
    boxes.clear();
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::SplitCheck.stage2);
    Db::Exec(QStringLiteral("delete from jrn_check_payments where doc_id=:d"), {{"d", doc}});
    QTest::mouseClick(w.btSplitCheck, Qt::LeftButton);
    EXPECT_TRUE(lastText().contains(QStringLiteral("недоступно")));
}

TEST_F(CloseWindow, NarrowLeftPanelFromTheStartupFileAndTheFinalBillClosesIt)
{
    TIniFile ini(dir.filePath(QStringLiteral("config.ini")));
    ini.writeInteger(QStringLiteral("CloseCheck"), QStringLiteral("LeftPos"), 0);
    ASSERT_TRUE(ini.save());
    Settings::AutoNewCheck = QStringLiteral("Yes");
    Settings::LogoutInterval = 0;
    RecordingReports reports;
    ScopedCheckSeams seams{TCheckSeams{&reports, nullptr, nullptr, nullptr}};
    int newChecks = 0;
    auto *w = new TCloseCheckFrm(ops, nullptr, [&] { ++newChecks; });
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TCloseCheckFrm> alive(w);
    w->iniFile = dir.filePath(QStringLiteral("config.ini"));
    w->show();
    EXPECT_EQ(w->splLeft->sizes().value(0), 0);
    EXPECT_TRUE(w->btPayment->isVisible());
    // Standard print mode, the rest taken as cash when the bill prints.
    Settings::CloseCheckMode = QStringLiteral("OnPrint");
    Db::Exec(QStringLiteral("update jrn_rc_checks set to_print=0 where doc_id=:d"), {{"d", doc}});
    QTest::mouseClick(w->btPrintSch, Qt::LeftButton);

    EXPECT_EQ(newChecks, 1) << lastText().toStdString();
    QTRY_VERIFY(alive.isNull());
    EXPECT_NEAR(
        scalar(QStringLiteral("select sum(summa*exchange_rate) from jrn_check_payments where doc_id=:d"),
               {{"d", doc}})
            .toDouble(),
        440, 1e-9);
}
