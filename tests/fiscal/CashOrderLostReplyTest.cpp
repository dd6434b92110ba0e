#include "core/CashWindowHost.h"
#include "core/CheckSeams.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "fiscal/CashOperationsFrm.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/IksModel.h"
#include "fiscal/ReceiptContract.h"
#include "tests/support/RelayedDatabase.h"
#include "uikit/eDbGrid.h"
#include "uikit/eEdit.h"

#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

class NoHost : public ICashWindowHost
{
public:
    void runCashCommand(Command) override {}
    bool printReport(int, const QString &, const QString &, int) override { return false; }
    void closeAdminPanel() override {}
};

int cashValue(const char *sql)
{
    const auto row = Db::SelectOne(QString::fromLatin1(sql));
    return row ? row->first().toInt() : -1;
}

} // namespace

// A card payment entered in the cash window and its cash order printed on the register, each commit's reply
// lost on the way back from the server: the row is stored once, the receipt printed once and marked, and the
// cashier is told nothing of "not written" or "not marked"; a second order of the row is refused.
TEST(CashOrderLostReply, TheRowIsStoredOnceAndItsReceiptPrintedOnce)
{
    RelayedDatabase venue(TempDatabase::SchemaAndDemo, QStringLiteral("cash.fdb"));
    ASSERT_TRUE(venue.ok()) << FirebirdTestServer::instance().error().toStdString();
    Db::Exec("insert into jrn_work_days (id, date_start, wallet_id) values (7, current_timestamp, 1)");
    // The "INCOME ID" item in a taxed group, so that a cash order is a fiscal line.
    Db::Exec("insert into dict_groups (id, name, parent_id, attributes, tax_group) values (90, 'Ордера', 1, 64, "
             "'1')");
    Db::Exec("update dict_assortment set grp_id = 90 where id = 134");

    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    setPendingReceipts(&pending);
    setFiscalDelay([](int) {});
    NoHost host;
    RegisterCashWindowHost(&host);
    TFiscalRegister reg{QStringLiteral("IKS")};
    TIksObject iks{reg};
    TFiscalReceiptService service{[&]() -> IFiscalPrinter * { return &iks; },
                                  [] {
                                      TFiscalDispatchSettings s;
                                      s.printMode = "Fiscal";
                                      s.cashPrinter = "IKS";
                                      s.receipt.mark = {"Fiscal", 10};
                                      return s;
                                  }};
    TCheckSeams seams;
    seams.fiscal = &service;
    RegisterCheckSeams(seams);
    const QString savedMode = Settings::PrintMode;
    Settings::PrintMode = QStringLiteral("Fiscal");
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    CurrentSession().WorkDayID = 7;
    CurrentSession().WalletID = 1;
    CurrentSession().CurrencyID = 1;
    {
        TCashOperationsFrm w;
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 2000));
        QTest::mouseClick(w.btClients, Qt::LeftButton);
        QTest::mouseClick(w.grCards->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(w.on_control, 3);

        TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
            TeEdit *who = w.grCards->FindColumn("NAME")->eEditor;
            who->RefDescr.KeyValue = QStringLiteral("31");
            who->setText(QStringLiteral("Иванова Мария"));
            w.grCards->FindColumn("SUM_IN")->eEditor->setText(QStringLiteral("300"));
            venue.loseNextCommitReply();
            card->ClickOk();
        };
        QTest::mouseClick(w.btInsert, Qt::LeftButton);
        TeDBGrid::CardExecHook = nullptr;
        EXPECT_EQ(venue.commitsLost, 1);
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
        EXPECT_EQ(cashValue("select count(*) from jrn_cash where partner_id = 31"), 1);
        const int id = cashValue("select id from jrn_cash where partner_id = 31");
        EXPECT_EQ(w.qrCreditCards->FieldByName("ID")->value().toInt(), id);
        // "На кассу" is a check box of the grid: the key 1 on its cell sets it.
        w.grCards->SetSelectedIndex(w.grCards->IndexOf(w.grCards->FindColumn("FISCAL")));
        QTest::keyClick(w.grCards, Qt::Key_1);
        EXPECT_EQ(cashValue("select fiscal from jrn_cash where partner_id = 31"), 1);

        // "напечатать", "Кассовый ордер": the receipt's mark loses its reply.
        const auto printOrder = [&] {
            QTest::mouseClick(w.btPrint, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.pmDop->isVisible(); }, 2000));
            QTest::mouseClick(w.pmDop, Qt::LeftButton, {}, w.pmDop->actionGeometry(w.itCashOrder).center());
        };
        venue.loseNextCommitReply();
        printOrder();
        EXPECT_EQ(venue.commitsLost, 2);
        EXPECT_DOUBLE_EQ(reg.daySales(), 300);
        EXPECT_EQ(cashValue("select cash_print_cnt from jrn_cash where partner_id = 31"), 1);
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
        printOrder();
        EXPECT_EQ(boxes.lastText(), CashOperations::OnRegisterRefusal(id, CashOperations::OrderStep::Print));
        EXPECT_DOUBLE_EQ(reg.daySales(), 300);
        w.close();
    }
    RegisterCheckSeams({});
    RegisterCashWindowHost(nullptr);
    setPendingReceipts(nullptr);
    setFiscalDelay({});
    Settings::PrintMode = savedMode;
    CurrentSession() = TSession();
}
