#include "sales/CloseCheck.h"
#include "tests/sales/SalesDemo.h"

#include "core/IniFile.h"
#include "core/Messages.h"
#include "tests/support/RecordingSeams.h"
#include "uikit/eDbGrid.h"
#include "uikit/ePanel.h"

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
        CanAdjustLayout = false;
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

    // A client's card read while the window is active goes to the order entry's card handling: a paid
    // check takes no client, an unpaid one binds it.
    EXPECT_TRUE(RouteCardToWindow(&w, QStringLiteral("2000002")));
    EXPECT_EQ(lastText(), GetMessageText(1154));
    EXPECT_TRUE(w.edClientName->text().isEmpty());
    Db::Exec(QStringLiteral("delete from jrn_check_payments where doc_id=:d"), {{"d", doc}});
    EXPECT_TRUE(RouteCardToWindow(&w, QStringLiteral("2000002")));
    EXPECT_EQ(w.edClientName->text(), QStringLiteral("Гончаренко Павел"));

    // The split button says that splitting is not there yet.
    boxes.clear();
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::SplitCheck.stage2);
    QTest::mouseClick(w.btSplitCheck, Qt::LeftButton);
    EXPECT_TRUE(lastText().contains(QStringLiteral("недоступно")));
}

// The change of a booked payment stays with its check: the window opened again on it shows it, and the
// final bill of that check passes it on, whatever was typed for another check meanwhile.
TEST_F(CloseWindow, TheChangeStaysWithTheCheck)
{
    {
        TCloseCheckFrm w(ops, nullptr, {});
        w.iniFile = dir.filePath(QStringLiteral("config.ini"));
        w.show();
        w.edPayment->setText(QStringLiteral("500"));
        EXPECT_EQ(w.edDelivery->text(), QStringLiteral("60.00"));
        QTest::mouseClick(w.brAddPayRec, Qt::LeftButton);
        EXPECT_EQ(w.edPayment->text(), QStringLiteral("0.00"));
        EXPECT_EQ(w.edDelivery->text(), QStringLiteral("60.00"));
    }
    const int other = openCheck();
    add(111);
    {
        TCloseCheckFrm w(ops, nullptr, {});
        w.iniFile = dir.filePath(QStringLiteral("config.ini"));
        w.show();
        w.edPayment->setText(QStringLiteral("50"));
        EXPECT_EQ(w.edDelivery->text(), QStringLiteral("10.00"));
        EXPECT_DOUBLE_EQ(TenderedFor(other), 10);
        EXPECT_DOUBLE_EQ(TenderedFor(doc), 60);
    }
    ASSERT_TRUE(ops.LocateCheck(doc));
    TCloseCheckFrm again(ops, nullptr, {});
    again.iniFile = dir.filePath(QStringLiteral("config.ini"));
    again.show();
    EXPECT_EQ(again.edPayment->text(), QStringLiteral("0.00"));
    EXPECT_EQ(again.edDelivery->text(), QStringLiteral("60.00"));
    EXPECT_DOUBLE_EQ(TenderedFor(doc), 60);
    // A deleted payment takes its change with it.
    ops.qrCheckPayments.First();
    QTest::mouseClick(again.btDelPayRec, Qt::LeftButton);
    EXPECT_EQ(again.edPayment->text(), QStringLiteral("440.00"));
    EXPECT_FALSE(KeptChange(doc).has_value());
}

// The key and card buttons take a typed value, else wait for one on the reader, and hand it to the order
// entry's card handling, whose room charge and refreshes point at the window while it lives.
TEST_F(CloseWindow, KeyAndCardButtonsUseTheOrderEntrysCardHandling)
{
    TClientCards orderCards(ops);
    QStringList waited;
    ops.hooks.readCard = [&] {
        waited << QStringLiteral("wait");
        return QString();
    };
    {
        TCloseCheckFrm w(ops, nullptr, {}, nullptr, &orderCards);
        w.iniFile = dir.filePath(QStringLiteral("config.ini"));
        w.resize(1024, 700);
        w.show();
        ASSERT_TRUE(orderCards.hooks.closingWindowVisible && orderCards.hooks.closingWindowVisible());
        EXPECT_FALSE(w.edtempKey->isReadOnly()); // the cashier issues keys

        // Nothing typed: the card wait, and no card came.
        QTest::mouseClick(w.btTempKey, Qt::LeftButton);
        QTest::mouseClick(w.btCard, Qt::LeftButton);
        EXPECT_EQ(waited.size(), 2);
        EXPECT_TRUE(w.edtempKey->text().isEmpty());

        w.edtempKey->setText(QStringLiteral("K-77"));
        w.edtempKey->setModified(true);
        QTest::mouseClick(w.btTempKey, Qt::LeftButton);
        EXPECT_EQ(w.edtempKey->text(), QStringLiteral("K-77"));
        EXPECT_EQ(ops.currentCheckId(), doc);
        EXPECT_EQ(
            scalar(QStringLiteral("select temp_key from jrn_hd_checks where id=:d"), {{"d", doc}}).toString(),
            QStringLiteral("K-77"));

        w.edClientCard->setText(QStringLiteral("2000001"));
        w.edClientCard->setModified(true);
        QTest::mouseClick(w.btCard, Qt::LeftButton);
        EXPECT_EQ(waited.size(), 2);
        EXPECT_EQ(w.edClientName->text(), QStringLiteral("Иванова Мария"));
        EXPECT_EQ(w.edDiscount->text(), QStringLiteral("5.00"));

        // A room while the window is shown: asked, then charged (no hotel here: refused, and named).
        Settings::ShowClientInfo = QStringLiteral("CheckReservation");
        boxes.answer(QMessageBox::No);
        w.edClientCard->setText(QStringLiteral("305"));
        w.edClientCard->setModified(true);
        QTest::mouseClick(w.btCard, Qt::LeftButton);
        EXPECT_EQ(boxes.shown().at(boxes.shown().size() - 2).text, GetMessageText(1166));
        EXPECT_EQ(lastText(), QStringLiteral("Карточка с номером 305 не зарегистрирована."));
    }
    EXPECT_FALSE(orderCards.hooks.closingWindowVisible);
}

// With CanAdjustLayout the left panel's controls follow its size from their design size; a zero-width
// left panel shows the narrow-screen button.
TEST_F(CloseWindow, TheLeftPanelScalesWithItsSize)
{
    CanAdjustLayout = true;
    TCloseCheckFrm w(ops, nullptr, {});
    w.iniFile = dir.filePath(QStringLiteral("config.ini"));
    w.resize(1024, 700);
    w.show();
    auto *sheet = w.plLeft->findChild<QWidget *>(QStringLiteral("plLeftSheet"));
    ASSERT_NE(sheet, nullptr);
    const auto scaledToPanel = [&] {
        EXPECT_DOUBLE_EQ(w.plLeft->ScaleX, w.plLeft->width() / 400.0);
        EXPECT_DOUBLE_EQ(w.plLeft->ScaleY, w.plRight->height() / 600.0);
        EXPECT_NEAR(sheet->width(), w.plLeft->width(), 1);
        EXPECT_NEAR(sheet->height(), w.plRight->height(), 1);
        EXPECT_LE(w.btCard->geometry().right(), sheet->width());
    };
    scaledToPanel();
    for (int left : {300, 520, 300}) {
        w.splLeft->setSizes({left, w.splLeft->width() - left});
        scaledToPanel();
    }
    EXPECT_FALSE(w.btPayment->isVisible());
    w.splLeft->setSizes({0, w.splLeft->width()});
    EXPECT_TRUE(w.btPayment->isVisible());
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

// A typed table name takes that table; a name that is no table's opens the hall map on the tables whose
// name starts with it.
TEST_F(CloseWindow, ATypedTableNameThatIsNoTablesIsTheHallMapsPrefix)
{
    struct : ISalesService {
        QString condition, prefix;
        int calls = 0;
        bool chooseTable(int, const QString &c, const QString &p, int &tableId, QString &name) override
        {
            ++calls;
            condition = c;
            prefix = p;
            tableId = 3;
            name = QStringLiteral("3");
            return true;
        }
    } map;
    TShellServices services;
    services.sales = &map;
    RegisterShellServices(services);
    TCloseCheckFrm w(ops, nullptr, {});
    w.iniFile = dir.filePath(QStringLiteral("config.ini"));
    w.show();
    const auto tableOfCheck = [&] {
        return scalar(QStringLiteral("select table_id from jrn_hd_checks where id=:d"), {{"d", doc}}).toInt();
    };
    w.edTable->setText(QStringLiteral("Веранда"));
    w.edTable->setModified(true);
    QTest::mouseClick(w.btTable, Qt::LeftButton);
    EXPECT_EQ(map.calls, 1);
    EXPECT_EQ(map.prefix, QStringLiteral("Веранда"));
    EXPECT_EQ(map.condition, QStringLiteral("t.name starting with :prefix"));
    EXPECT_EQ(tableOfCheck(), 3);

    const QString second = scalar(QStringLiteral("select name from dict_tables where id=2")).toString();
    w.edTable->setText(second);
    w.edTable->setModified(true);
    QTest::mouseClick(w.btTable, Qt::LeftButton);
    EXPECT_EQ(map.calls, 1);
    EXPECT_EQ(tableOfCheck(), 2);
    RegisterShellServices(TShellServices{});
}

// A post without the rights of the closing window's buttons: each button pressed says which right is
// missing, also after a card window in which no confirming card came; nothing is booked.
TEST_F(CloseWindow, ButtonsRefusedForMissingRightsNameTheRight)
{
    Settings::UseConfirm = QStringLiteral("Yes");
    int waits = 0;
    ops.hooks.readCard = [&] {
        ++waits;
        return QString();
    };
    CurrentSession().CurrentPermissions = Rights::Bit(Rights::SaleOtherTime);
    TCloseCheckFrm w(ops, nullptr, {});
    w.iniFile = dir.filePath(QStringLiteral("config.ini"));
    w.resize(1024, 700);
    w.show();
    const struct {
        QPushButton *button;
        const char *right;
        int cardWaits;
    } cases[] = {
        {w.brAddPayRec, "«Изменение типа оплаты»", 1},
        {w.btDiscount, "«Простановка скидки вручную»", 0},
        {w.btSplitCheck, "«Разделение счета»", 1},
        {w.btPrintSch, "«Закрытие чека»", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.right);
        boxes.clear();
        waits = 0;
        w.edPayment->setText(QStringLiteral("100"));
        QTest::mouseClick(c.button, Qt::LeftButton);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_TRUE(lastText().startsWith(GetMessageText(1022))) << lastText().toStdString();
        EXPECT_TRUE(lastText().contains(QString::fromUtf8(c.right))) << lastText().toStdString();
        EXPECT_EQ(waits, c.cardWaits);
    }
    EXPECT_EQ(ops.qrCheckPayments.rowCount(), 0);
    EXPECT_EQ(Db::SelectOne(QStringLiteral("select print_cnt from jrn_hd_checks where id=:id"), {{"id", doc}})
                  ->value(QStringLiteral("print_cnt"))
                  .toInt(),
              0);
}
