#include "fiscal/CashOperationsFrm.h"
#include "core/CashWindowHost.h"
#include "core/CheckSeams.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/IksModel.h"
#include "tests/support/TempDatabase.h"
#include "uikit/digits.h"
#include "uikit/eChcForm.h"
#include "uikit/eDbGrid.h"
#include "uikit/eEdit.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace CashOperations;

namespace
{

class Host : public ICashWindowHost
{
public:
    QStringList calls;
    void runCashCommand(Command c) override { calls << QStringLiteral("command %1").arg(int(c)); }
    bool printReport(int reportId, const QString &name, const QString &printer, int docId) override
    {
        calls << QStringLiteral("report %1%2 %3 on %4")
                     .arg(reportId ? QString::number(reportId) : QString(), name)
                     .arg(docId)
                     .arg(printer);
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
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.data(), 2000));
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
        Settings::PrintMode = m_savedPrintMode;
    }
    QString m_savedPrintMode = Settings::PrintMode;
    // A row added through the grid's record card, as the "добавить" button opens it.
    int addRow(TCashView view, int partnerId, const QString &partner, const QString &in, const QString &out,
               bool fiscal = false)
    {
        if (view == TCashView::Employees)
            w->showEmployees();
        else
            w->showClients();
        TeDBGrid *g = w->grid(view);
        g->setFocus(); // entering a grid makes it the buttons' grid
        TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
            // The partner as the choice list leaves it: its key and its name.
            TeEdit *who = g->FindColumn("NAME")->eEditor;
            who->RefDescr.KeyValue = QString::number(partnerId);
            who->setText(partner);
            g->FindColumn("SUM_IN")->eEditor->setText(in);
            g->FindColumn("SUM_OUT")->eEditor->setText(out);
            card->ClickOk();
        };
        w->btInsertClick();
        TeDBGrid::CardExecHook = nullptr;
        // "На кассу" is a check box of the grid: the key 1 on its cell sets it.
        if (fiscal) {
            g->SetSelectedIndex(g->IndexOf(g->FindColumn("FISCAL")));
            QTest::keyClick(g, Qt::Key_1);
        }
        return w->dataSet(view)->FieldByName("ID")->value().toInt();
    }
    static int cashInt(int id, const char *column)
    {
        return Db::SelectOne(QStringLiteral("select %1 from jrn_cash where id = %2").arg(column).arg(id))
            ->value(column)
            .toInt();
    }
    QPointer<TCashOperationsFrm> w;
};

} // namespace

TEST_F(CashWindow, NewRowsTakeTheDayTheWalletAndTheViewsPaymentType)
{
    EXPECT_EQ(w->windowTitle(), "Кассовые операции");
    // A screen narrower than the window (the test screen is 800 wide) shrinks it to the screen.
    const QSize screen = w->screen()->availableSize();
    if (screen.width() < 1016) {
        EXPECT_DOUBLE_EQ(w->ScaleX, screen.width() / 1024.0);
        EXPECT_LE(w->width(), screen.width());
    }
    EXPECT_TRUE(w->btSotr->isChecked());
    const int id = addRow(TCashView::Employees, 20, "Петров Иван", "", "150,50");
    ASSERT_GT(id, 0);
    auto row = Db::SelectOne(QStringLiteral("select * from jrn_cash where id = ") + QString::number(id));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("dat").toDateTime().date(), QDate::currentDate());
    EXPECT_EQ(row->value("currency_id").toInt(), 1);
    EXPECT_EQ(row->value("partner_id").toInt(), 20);
    EXPECT_EQ(row->value("work_day_id").toInt(), 7);
    EXPECT_EQ(row->value("wallet_id").toInt(), 1);
    EXPECT_EQ(row->value("payment_type").toInt(), 1);
    EXPECT_DOUBLE_EQ(row->value("sum_out").toDouble(), 150.5);
    EXPECT_EQ(w->grEmployeesCash->GridModel()->rowCount(), 1);

    // The amount's ellipsis opens the numeric pad; its OK stores the text in the cell.
    w->grEmployeesCash->SetSelectedIndex(1);
    w->btEditClick();
    TeEdit *ed = w->grEmployeesCash->FindColumn("SUM_IN")->eEditor;
    ASSERT_TRUE(ed->isVisible());
    TeEdit::ExecHook = [](QDialog *d) {
        auto *pad = qobject_cast<Tdigits_fm *>(d);
        if (!pad)
            return 0;
        pad->Calc_ed->setText("75");
        pad->btOkClick();
        return pad->result();
    };
    ed->EditButtonClick();
    TeEdit::ExecHook = nullptr;
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(
        Db::SelectOne(QStringLiteral("select sum_in from jrn_cash where id = ") + QString::number(id))
            ->value("sum_in")
            .toDouble(),
        75);
    EXPECT_FALSE(w->grEmployeesCash->State & stIsEdit);

    // An edit ended by the cancel handler keeps the stored amount.
    w->grEmployeesCash->SetSelectedIndex(1);
    w->btEditClick();
    ASSERT_TRUE(ed->isVisible());
    ed->setText("999");
    w->btCancelClick();
    EXPECT_EQ(cashInt(id, "sum_in"), 75);
    // The post handler stores what the editor holds; an amount below zero is refused and the edit stays.
    w->grEmployeesCash->SetSelectedIndex(1);
    w->btEditClick();
    ASSERT_TRUE(ed->isVisible());
    ed->setText("-5");
    w->btPostClick();
    EXPECT_EQ(boxes.lastText(), "Сумма не может быть отрицательной");
    EXPECT_TRUE(w->grEmployeesCash->State & stIsEdit);
    // Money is counted in cents: a finer amount is refused, not stored to show as 0,00.
    ed->setText("0,004");
    w->btPostClick();
    EXPECT_EQ(boxes.lastText(),
              "Поле «Приход»: сумма указывается с точностью до копейки (не больше двух знаков "
              "после запятой).");
    EXPECT_TRUE(w->grEmployeesCash->State & stIsEdit);
    EXPECT_EQ(cashInt(id, "sum_in"), 75);
    ed->setText("80");
    w->btPostClick();
    EXPECT_FALSE(w->grEmployeesCash->State & stIsEdit);
    EXPECT_EQ(cashInt(id, "sum_in"), 80);

    const int card = addRow(TCashView::Cards, 31, "Иванова Мария", "300", "");
    EXPECT_EQ(w->on_control, 3);
    EXPECT_EQ(cashInt(card, "payment_type"), 3);
    // The employees' order is the report "Кассовый ордер" on the till's printer of cash orders (operation
    // 4), counted as printed; a card row in "Standard" mode prints the report of operation 5.
    w->showEmployees();
    w->itCashOrderClick();
    EXPECT_EQ(host.calls, QStringList({QStringLiteral("report Кассовый ордер %1 on Касса").arg(id)}));
    EXPECT_EQ(cashInt(id, "print_cnt"), 1);
    Settings::PrintMode = QStringLiteral("Standard");
    host.calls.clear();
    w->showClients();
    w->grCards->setFocus();
    w->on_control = 3;
    w->qrCreditCards->Locate("ID", card);
    w->itCashOrderClick();
    EXPECT_EQ(host.calls, QStringList({QStringLiteral("report 90 %1 on Касса").arg(card)}));
    EXPECT_EQ(cashInt(card, "print_cnt"), 1);
}

// An amount is bounded as a client card's credit limit is, and a row that moves no money is not stored: not
// even after an amount was refused as typed (which leaves 0,00).
TEST_F(CashWindow, AmountsAreBoundedAndARowWithoutOneIsRefused)
{
    struct Case {
        const char *in, *out, *refusal;
        bool stored;
    };
    const Case cases[] = {
        {"99999999999999999", "", "Поле «Приход»: сумма не может быть больше 999\u00A0999\u00A0999,99.",
         false},
        {"", "100000000000000000", "Поле «Расход»: сумма не может быть больше 999\u00A0999\u00A0999,99.",
         false},
        {"", "", "Укажите сумму прихода или расхода.", false},
        {"0,00", "0", "Укажите сумму прихода или расхода.", false},
        {"сто", "", "Укажите сумму прихода или расхода.", false},
        {"999999999,99", "", "", true},
    };
    auto rows = [] { return Db::SelectOne("select count(*) as n from jrn_cash")->value("n").toInt(); };
    for (const Case &c : cases) {
        boxes.clear();
        const int before = rows();
        addRow(TCashView::Employees, 20, "Петров Иван", QString::fromUtf8(c.in), QString::fromUtf8(c.out));
        EXPECT_EQ(rows(), before + (c.stored ? 1 : 0)) << c.in << " / " << c.out;
        EXPECT_EQ(boxes.lastText().toStdString(), c.refusal) << c.in << " / " << c.out;
        EXPECT_FALSE(w->grEmployeesCash->State & stIsEdit);
    }
    EXPECT_DOUBLE_EQ(Db::SelectOne("select max(sum_in) as m from jrn_cash")->value("m").toDouble(),
                     999999999.99);

    // Typed into a stored row's cell, the amount is refused and the edit stays open.
    const int id = addRow(TCashView::Employees, 20, "Петров Иван", "50", "");
    w->grEmployeesCash->SetSelectedIndex(1);
    w->btEditClick();
    TeEdit *ed = w->grEmployeesCash->FindColumn("SUM_IN")->eEditor;
    ASSERT_TRUE(ed->isVisible());
    ed->selectAll();
    QTest::keyClicks(ed, "99999999999999999");
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(boxes.lastText().toStdString(),
              "Поле «Приход»: сумма не может быть больше 999\u00A0999\u00A0999,99.");
    EXPECT_TRUE(w->grEmployeesCash->State & stIsEdit);
    w->btCancelClick();
    EXPECT_EQ(cashInt(id, "sum_in"), 50);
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
    w->itNullZReport->trigger();
    EXPECT_EQ(host.calls, QStringList({"command 0", "command 2"}));
}

TEST_F(CashWindow, CashOrdersPrintAsReceiptsOnce)
{
    // A client's 500 paid out: a return receipt of one line of the "INCOME ID" item.
    const int client = addRow(TCashView::Clients, 31, "Иванова Мария", "", "500", true);
    EXPECT_EQ(cashInt(client, "fiscal"), 1);
    EXPECT_EQ(w->on_control, 2);
    w->itCashOrderClick();
    EXPECT_DOUBLE_EQ(reg.dayReturns(), 500);
    EXPECT_TRUE(reg.tape().join('\n').contains("Приходный ордер")) << reg.tape().join('\n').toStdString();

    // A card payment prints as a sale, is marked, and a second order is refused with 1103.
    const int card = addRow(TCashView::Cards, 31, "Иванова Мария", "300", "", true);
    w->itCashOrderClick();
    EXPECT_DOUBLE_EQ(reg.daySales(), 300);
    EXPECT_EQ(cashInt(card, "cash_print_cnt"), 1);
    w->itCashOrderClick();
    EXPECT_EQ(boxes.lastText(), OnRegisterRefusal(card, OrderStep::Print));
    EXPECT_DOUBLE_EQ(reg.daySales(), 300);

    // A second order of another amount on the same day prints too.
    addRow(TCashView::Cards, 32, "Гончаренко Павел", "120", "", true);
    w->itCashOrderClick();
    EXPECT_DOUBLE_EQ(reg.daySales(), 420);

    // The window's rows as the cashier reads them: the client's 500 paid out, both card payments.
    const auto shown = [](TeDBGrid *g) {
        QStringList rows;
        const QAbstractItemModel *m = g->model();
        for (int r = 0; m && r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                if (!g->isColumnHidden(c))
                    cells << m->index(r, c).data().toString().trimmed();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    };
    const QStringList clients = shown(w->grClientsCash), cards = shown(w->grCards);
    ASSERT_EQ(clients.size(), 1) << clients.join('\n').toStdString();
    EXPECT_TRUE(clients[0].contains("Иванова Мария") && clients[0].contains("500"))
        << clients[0].toStdString();
    ASSERT_EQ(cards.size(), 2) << cards.join('\n').toStdString();
    EXPECT_TRUE(cards.filter("Иванова Мария").join("").contains("300")) << cards.join('\n').toStdString();
    EXPECT_TRUE(cards.filter("Гончаренко Павел").join("").contains("120")) << cards.join('\n').toStdString();
}

// An order the register printed keeps its amount: typed over in the grid it is refused, the journal keeps
// what the register's tape holds; an order not printed on the register is changed as before.
TEST_F(CashWindow, AnOrderPrintedOnTheRegisterKeepsItsAmount)
{
    const auto typeOver = [this](const char *field, const char *text) {
        TeDBGrid *g = w->grClientsCash;
        g->SetSelectedIndex(g->IndexOf(g->FindColumn(field)));
        w->btEditClick();
        TeEdit *ed = g->FindColumn(field)->eEditor;
        if (!ed->isVisible())
            return false;
        ed->selectAll();
        ed->insert(QString::fromUtf8(text)); // as typed over the selection (QTest types Latin keys only)
        QTest::keyClick(ed, Qt::Key_Return);
        return true;
    };
    const int printed = addRow(TCashView::Clients, 31, "Иванова Мария", "", "500", true);
    w->itCashOrderClick();
    ASSERT_EQ(cashInt(printed, "cash_print_cnt"), 1);
    ASSERT_DOUBLE_EQ(reg.dayReturns(), 500);
    boxes.clear();
    ASSERT_TRUE(typeOver("SUM_OUT", "5000"));
    EXPECT_EQ(boxes.lastText().toStdString(),
              "Ордер уже напечатан на кассовом аппарате на 500.00: его сумму и валюту изменить нельзя. "
              "Чтобы исправить сумму, проведите новый ордер на разницу.");
    EXPECT_TRUE(w->grClientsCash->State & stIsEdit);
    w->btCancelClick();
    EXPECT_EQ(cashInt(printed, "sum_out"), 500);
    EXPECT_EQ(cashInt(printed, "sum_in"), 0);
    // Its note is no amount: it may change.
    boxes.clear();
    ASSERT_TRUE(typeOver("NOTES", "Иванова, возврат"));
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(Db::SelectOne("select notes from jrn_cash where id = :id", {{"id", printed}})
                  ->value("notes")
                  .toString(),
              QStringLiteral("Иванова, возврат"));

    // Not printed on the register (not marked "На кассу"): the amount is changed.
    const int plain = addRow(TCashView::Clients, 32, "Гончаренко Павел", "", "200");
    boxes.clear();
    ASSERT_TRUE(typeOver("SUM_OUT", "250"));
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(cashInt(plain, "sum_out"), 250);
}

// An order on the register stays as its tape holds it: the grid's undo (of the amount typed before the print,
// of the "На кассу" tick, of the row's insertion), "удалить" and a second print are each refused in words
// that name the correcting order; the journal, the marks and the register's figures stay as printed. Written
// past the window, the database refuses the same; only deleting the period's data takes the order with it.
TEST_F(CashWindow, AnOrderOnTheRegisterIsNeitherUndoneNorDeletedNorPrintedAgain)
{
    const int id = addRow(TCashView::Clients, 31, "Иванова Мария", "", "400", true);
    TeDBGrid *g = w->grClientsCash;
    g->SetSelectedIndex(g->IndexOf(g->FindColumn("SUM_OUT")));
    w->btEditClick();
    TeEdit *ed = g->FindColumn("SUM_OUT")->eEditor;
    ASSERT_TRUE(ed->isVisible());
    ed->selectAll();
    QTest::keyClicks(ed, "500");
    QTest::keyClick(ed, Qt::Key_Return);
    ASSERT_EQ(cashInt(id, "sum_out"), 500);
    w->itCashOrderClick();
    ASSERT_DOUBLE_EQ(reg.dayReturns(), 500);
    ASSERT_EQ(cashInt(id, "cash_print_cnt"), 1);
    const QStringList tape = reg.tape();
    const QString changeRefusal = QStringLiteral(
        "Ордер уже напечатан на кассовом аппарате: его сумму, валюту, отметку «На кассу» и отметку печати "
        "изменить нельзя. Чтобы исправить сумму, проведите корректирующий ордер на разницу.");
    const QString deleteRefusal = OnRegisterRefusal(id, OrderStep::Delete);
    ASSERT_TRUE(deleteRefusal.contains("корректирующий ордер"));
    const auto unchanged = [&](const char *step) {
        EXPECT_EQ(cashInt(id, "sum_out"), 500) << step;
        EXPECT_EQ(cashInt(id, "fiscal"), 1) << step;
        EXPECT_EQ(cashInt(id, "cash_print_cnt"), 1) << step;
        EXPECT_DOUBLE_EQ(reg.dayReturns(), 500) << step;
        EXPECT_EQ(reg.tape(), tape) << step;
    };

    // Ctrl+Z three times: the amount (400), the tick, the insertion.
    for (const QString &refusal : {changeRefusal, changeRefusal, deleteRefusal}) {
        boxes.clear();
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(boxes.lastText(), refusal);
        unchanged("undo");
    }
    // "удалить": refused before the question whether to delete.
    boxes.clear();
    w->btDelClick();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(), deleteRefusal);
    unchanged("delete");
    // A second print, also after the tick is given again.
    boxes.clear();
    w->itCashOrderClick();
    EXPECT_EQ(boxes.lastText(), OnRegisterRefusal(id, OrderStep::Print));
    EXPECT_TRUE(boxes.lastText().contains("корректирующий ордер"));
    unchanged("second print");
    EXPECT_EQ(w->grClientsCash->GridModel()->rowCount(), 1);

    // Past the window: the marks are not cleared, the amount not changed, the row not deleted.
    for (const char *sql :
         {"update jrn_cash set cash_print_cnt = 0 where id = :id",
          "update jrn_cash set fiscal = 0 where id = :id", "update jrn_cash set sum_out = 400 where id = :id",
          "delete from jrn_cash where id = :id"})
        EXPECT_THROW(Db::Exec(QString::fromLatin1(sql), {{"id", id}}), EFIBError) << sql;
    unchanged("sql");
    // The note and the paper order's mark may change; deleting the period's data takes the order along.
    Db::Exec("update jrn_cash set notes = 'возврат', print_cnt = 2 where id = :id", {{"id", id}});
    delete w.data();
    Db::Exec("execute procedure delete_data(null, 0)");
    EXPECT_EQ(Db::SelectOne("select count(*) as n from jrn_cash")->value("n").toInt(), 0);
}

// In "Double" mode an order the register refuses as already printed (1103) prints no paper order again.
TEST_F(CashWindow, AnOrderRefusedAsPrintedPrintsNoPaperOrderInDoubleMode)
{
    Settings::PrintMode = "Double";
    Db::Exec("insert into dict_ws_printers (ws_id, operation, printer_name, report_id) values (:ws, 4, "
             "'Касса', 90)",
             {{"ws", Settings::WorkStationID}});
    const int id = addRow(TCashView::Clients, 31, "Иванова Мария", "300", "", true);
    host.calls.clear();
    w->itCashOrderClick();
    EXPECT_DOUBLE_EQ(reg.daySales(), 300);
    ASSERT_EQ(host.calls.filter("report ").size(), 1) << host.calls.join(" | ").toStdString();
    w->itCashOrderClick();
    EXPECT_EQ(boxes.lastText(), OnRegisterRefusal(id, OrderStep::Print));
    EXPECT_DOUBLE_EQ(reg.daySales(), 300);
    EXPECT_EQ(host.calls.filter("report ").size(), 1) << host.calls.join(" | ").toStdString();
}

TEST_F(CashWindow, ClosingTheWorkDayClosesBothWindows)
{
    // The day's money: 734.00 paid on checks with receipts, 160.00 on checks closed without one (and an open
    // check nothing was paid on, not counted).
    struct Check {
        int closed, receipt;
        double sum;
    };
    for (const Check c : {Check{1, 1, 734}, Check{1, 0, 100}, Check{1, 0, 60}, Check{0, 0, 55}}) {
        const int id = Db::SelectOne("select gen_id(gen_id_jrn_hd_checks, 1) as id from rdb$database")
                           ->value("id")
                           .toInt();
        Db::Exec(
            "insert into jrn_hd_checks (id, work_day_id, closed, cash_print_cnt) values (:id, 7, :c, :r)",
            {{"id", id}, {"c", c.closed}, {"r", c.receipt}});
        Db::Exec("insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa, tax_group) "
                 "values (:id, 101, 1, :s, :s, :s, 'А')",
                 {{"id", id}, {"s", c.sum}});
        if (c.closed)
            Db::Exec("insert into jrn_check_payments (doc_id, payment_type, summa) values (:id, 1, :s)",
                     {{"id", id}, {"s", c.sum}});
    }
    boxes.answer(QMessageBox::Yes);
    w->itCloseWorkDayClick();
    EXPECT_FALSE(
        Db::SelectOne("select date_stop from jrn_work_days where id = 7")->value("date_stop").isNull());
    EXPECT_TRUE(boxes.shown().front().text.contains("закрыто без фискального чека: 160.00 (чеков: 2)"))
        << boxes.shown().front().text.toStdString();
    EXPECT_TRUE(boxes.shown().front().text.contains("по фискальным чекам (кассовый аппарат): 734.00"));
    // Nothing more is booked into the closed day.
    EXPECT_EQ(CurrentSession().WorkDayID, 0);
    EXPECT_EQ(host.calls, QStringList({"close panel"}));
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

TEST_F(CashWindow, PanelsCashButtonOpensAWindowOfTheApplicationThatOutlivesThePanel)
{
    // Opened from the administrator panel, the cash window belongs to the application: the panel's
    // closing does not take it along, and nothing blocks it.
    delete w.data();
    auto *panel = new QDialog;
    panel->show();
    TFiscalService().showCashOperations();
    ASSERT_TRUE(CashOperationsFrm());
    EXPECT_EQ(CashOperationsFrm()->parentWidget(), nullptr);
    EXPECT_TRUE(CashOperationsFrm()->isWindow());
    EXPECT_FALSE(CashOperationsFrm()->isModal());
    delete panel;
    QTest::qWait(0);
    EXPECT_TRUE(CashOperationsFrm() && CashOperationsFrm()->isVisible());
    CashOperationsFrm()->close();
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CashWindow, TheClientIsChosenFromTheClientsOnly)
{
    w->showClients();
    TeDBGrid *g = w->grClientsCash;
    g->setFocus();
    QStringList shown;
    bool heldWithoutClient = false;
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        // A row without its client would drop out of the clients' view: it is not stored.
        g->FindColumn("SUM_IN")->eEditor->setText("200");
        card->ClickOk();
        heldWithoutClient = card->result() != QDialog::Accepted && boxes.lastText().contains("<Клиент>");
        TeEdit::ExecHook = [&](QDialog *d) {
            auto *chc = qobject_cast<TeChoiceFrm *>(d);
            auto *list = chc ? qobject_cast<TeDBGrid *>(chc->grid) : nullptr;
            if (!list)
                return 0;
            TeGridDataSet *ds = list->DataSet();
            for (int r = 0; r < ds->rowCount(); ++r)
                shown << ds->value(r, ds->fieldIndex("NAME")).toString();
            ds->ExtLocate("NAME", "Иванова Мария", 0);
            return int(QDialog::Accepted);
        };
        g->FindColumn("NAME")->eEditor->EditButtonClick(false);
        TeEdit::ExecHook = nullptr;
        card->ClickOk();
    };
    w->btInsertClick();
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_TRUE(heldWithoutClient);
    EXPECT_TRUE(shown.contains("Иванова Мария"));
    EXPECT_FALSE(shown.contains("Петров Иван")) << "employees are not clients";
    const int id = w->qrClientsCash->FieldByName("ID")->value().toInt();
    ASSERT_GT(id, 0);
    EXPECT_EQ(cashInt(id, "partner_id"), 31);
    EXPECT_EQ(cashInt(id, "sum_in"), 200);
}
