#include "fiscal/CashOperationsFrm.h"
#include "core/CashWindowHost.h"
#include "core/CheckSeams.h"
#include "core/Messages.h"
#include "core/Session.h"
#include "core/UnitOfWork.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/IksModel.h"
#include "tests/support/TempDatabase.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

class Host : public ICashWindowHost
{
public:
    QStringList calls;
    void runCashCommand(Command c) override { calls << QStringLiteral("command %1").arg(int(c)); }
    bool printReport(const QString &name, int docId) override
    {
        calls << QStringLiteral("report %1 %2").arg(name).arg(docId);
        return true;
    }
    void closeAdminPanel() override { calls << QStringLiteral("close panel"); }
};

// The window on the demo venue with an open work day, the IKS register behind the final bill.
class CashWindow : public testing::Test
{
protected:
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    Host host;
    TFiscalRegister reg{QStringLiteral("IKS")};
    TIksObject iks{reg};
    TFiscalReceiptService service{[this]() -> IFiscalPrinter * { return &iks; },
                                  [] {
                                      TFiscalDispatchSettings s;
                                      s.printMode = "Fiscal";
                                      s.cashPrinter = "IKS";
                                      s.receipt.mark = {"Fiscal", 10};
                                      return s;
                                  }};

    void SetUp() override
    {
        setPendingReceipts(&pending);
        setFiscalDelay([](int) {});
        RegisterCashWindowHost(&host);
        TCheckSeams seams;
        seams.fiscal = &service;
        RegisterCheckSeams(seams);
        Db::Exec("insert into jrn_work_days (id, date_start, wallet_id) values (7, current_timestamp, 1)");
        // The "INCOME ID" item in a taxed group, so that a cash order is a fiscal line.
        Db::Exec("insert into dict_groups (id, name, parent_id, attributes, tax_group) values (90, 'Ордера', "
                 "1, 64, '1')");
        Db::Exec("update dict_assortment set grp_id = 90 where id = 134");
        CurrentSession().WorkDayID = 7;
        CurrentSession().WalletID = 1;
        CurrentSession().CurrencyID = 1;
        w = new TCashOperationsFrm;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        w->showEmployees();
    }
    void TearDown() override
    {
        delete w.data();
        RegisterCashWindowHost(nullptr);
        RegisterCheckSeams({});
        setPendingReceipts(nullptr);
        setFiscalDelay({});
        CurrentSession() = TSession();
    }
    int addClientRow(TCashView view, double in, double out)
    {
        w->showClients();
        w->on_control = int(view);
        w->insertRow();
        const int r = int(w->rows(view).size()) - 1;
        EXPECT_TRUE(w->setCell(view, r, "PARTNER_ID", 31));
        EXPECT_TRUE(w->setCell(view, r, "SUM_IN", QString::number(in)));
        EXPECT_TRUE(w->setCell(view, r, "SUM_OUT", QString::number(out)));
        EXPECT_TRUE(w->setCell(view, r, "FISCAL", 1));
        w->grid(view)->setCurrentCell(r, 1);
        return w->rows(view)[r].id;
    }
    QPointer<TCashOperationsFrm> w;
};

} // namespace

TEST_F(CashWindow, NewRowsTakeTheDayTheWalletAndTheViewsPaymentType)
{
    EXPECT_EQ(w->windowTitle(), "Кассовые операции");
    EXPECT_TRUE(w->btSotr->isChecked());
    w->insertRow();
    ASSERT_EQ(w->rows(TCashView::Employees).size(), 1);
    EXPECT_EQ(w->rows(TCashView::Employees)[0].dat.date(), QDate::currentDate());
    EXPECT_EQ(w->rows(TCashView::Employees)[0].currencyId, 1);
    ASSERT_TRUE(w->setCell(TCashView::Employees, 0, "PARTNER_ID", 20));
    ASSERT_TRUE(w->setCell(TCashView::Employees, 0, "SUM_OUT", "150,50"));
    const int id = w->rows(TCashView::Employees)[0].id;
    auto row = Db::SelectOne(QStringLiteral("select * from jrn_cash where id = ") + QString::number(id));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("work_day_id").toInt(), 7);
    EXPECT_EQ(row->value("wallet_id").toInt(), 1);
    EXPECT_EQ(row->value("payment_type").toInt(), 1);
    EXPECT_DOUBLE_EQ(row->value("sum_out").toDouble(), 150.5);
    EXPECT_FALSE(w->setCell(TCashView::Employees, 0, "SUM_IN", "abc")) << "a wrong amount is refused";

    const int card = addClientRow(TCashView::Cards, 300, 0);
    EXPECT_EQ(
        Db::SelectOne(QStringLiteral("select payment_type from jrn_cash where id = ") + QString::number(card))
            ->value("payment_type")
            .toInt(),
        3);
    // The employees' order is the report "Кассовый ордер".
    w->showEmployees();
    w->grEmployeesCash->setCurrentCell(0, 1);
    w->itCashOrderClick();
    EXPECT_EQ(host.calls, QStringList({QStringLiteral("report Кассовый ордер %1").arg(id)}));
}

TEST_F(CashWindow, PrintMenuFollowsTheModel)
{
    w->preparePrintMenu("");
    EXPECT_FALSE(w->itCheckCopy->isEnabled());
    EXPECT_FALSE(w->itCheckAn->isEnabled());
    w->preparePrintMenu("MiniFP");
    EXPECT_TRUE(w->itCheckCopy->isEnabled());
    EXPECT_FALSE(w->itNullZReport->isEnabled());
    w->preparePrintMenu("Mariya301");
    EXPECT_TRUE(w->itNullZReport->isEnabled());
    w->itCheckCopy->trigger();
    EXPECT_EQ(host.calls, QStringList({"command 0"}));
}

TEST_F(CashWindow, CashOrdersPrintAsReceiptsOnce)
{
    // A client's 500 paid out: a return receipt of one line of the "INCOME ID" item.
    addClientRow(TCashView::Clients, 0, 500);
    w->itCashOrderClick();
    EXPECT_DOUBLE_EQ(reg.dayReturns(), 500);
    EXPECT_TRUE(reg.tape().join('\n').contains("Приходный ордер")) << reg.tape().join('\n').toStdString();

    // A card payment prints as a sale, is marked, and a second order is refused with 1103.
    const int card = addClientRow(TCashView::Cards, 300, 0);
    w->itCashOrderClick();
    EXPECT_DOUBLE_EQ(reg.daySales(), 300);
    EXPECT_EQ(Db::SelectOne(QStringLiteral("select cash_print_cnt from jrn_cash where id = ") +
                            QString::number(card))
                  ->value("cash_print_cnt")
                  .toInt(),
              1);
    w->itCashOrderClick();
    EXPECT_EQ(boxes.lastText(), GetMessageText(1103));
    EXPECT_DOUBLE_EQ(reg.daySales(), 300);

    // A second order of another amount on the same day prints too.
    addClientRow(TCashView::Cards, 120, 0);
    w->itCashOrderClick();
    EXPECT_DOUBLE_EQ(reg.daySales(), 420);

    // The window with its rows, as a person sees it.
    const QString shots = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    w->grab().save(shots + QStringLiteral("/cash-operations.png"));
}

TEST_F(CashWindow, ClosingTheWorkDayClosesBothWindows)
{
    w->itCloseWorkDayClick();
    EXPECT_FALSE(
        Db::SelectOne("select date_stop from jrn_work_days where id = 7")->value("date_stop").isNull());
    EXPECT_EQ(host.calls, QStringList({"close panel"}));
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}
