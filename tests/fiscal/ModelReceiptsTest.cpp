#include "core/Messages.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/ArticleModels.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/Mariya301Model.h"
#include "fiscal/Mini500Model.h"
#include "fiscal/MiniFP54Model.h"
#include "fiscal/MiniFpModels.h"
#include "tests/support/TempDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// One model as the tests drive it: its object over a register, its receipt routine, the register's
// payment kinds of cash and card, and its text for "no paper".
struct TModel {
    const char *name;
    int cashKind, cardKind;
    const char *paperText;
    std::function<std::unique_ptr<IFiscalPrinter>(TFiscalRegister &)> make;
    std::function<bool(IFiscalPrinter &, const TCheckData &, bool singleRow, bool toSale,
                       const TReceiptOptions &, int row)>
        print;
};

template <class Object, class Routine>
TModel model(const char *name, int cash, int card, const char *paper, Routine r)
{
    return {
        name,
        cash,
        card,
        paper,
        [](TFiscalRegister &reg) -> std::unique_ptr<IFiscalPrinter> { return std::make_unique<Object>(reg); },
        [r](IFiscalPrinter &p, const TCheckData &c, bool single, bool sale, const TReceiptOptions &o,
            int row) { return r(dynamic_cast<Object &>(p), c, single, sale, o, row); }};
}

const std::vector<TModel> &models()
{
    static const std::vector<TModel> list = {
        model<TMiniFpObject>("MiniFP", 0, 1, "Нет бумаги", &PrintReceiptMiniFP),
        model<TMiniFp4Object>("MiniFP4", 3, 0, "Закончилась бумага", &PrintReceiptMiniFP4),
        model<TFpu550Object>("FPU550", 1, 4, "Закончилась чековая или контрольная лента",
                             &PrintReceiptFPU550),
        model<TElite777Object>("Elite777", 1, 4, "Закончилась чековая лента", &PrintReceiptElite777),
        model<TMariya301Object>("Mariya301", 1, 2, "Нет бумаги", &PrintReceiptMariya301),
        model<TMiniFp54Object>("MiniFP54", 0, 2, "отсутствует бумага", &PrintReceiptMiniFP54),
        model<TIksObject>("IKS", 3, 0, "Нет бумаги", &PrintReceiptIKS),
    };
    return list;
}

// A closed check of the demo venue: a discounted row, a surcharged row of a group sold in whole
// quantities, a partner's row without tax group, a rejected row; paid in cash and by card in a foreign
// currency, together above the total of 123.
class ModelReceipts : public testing::Test
{
protected:
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TReceiptOptions options{false, {"Fiscal", 10}};
    int checkId = 0;

    void SetUp() override
    {
        setPendingReceipts(&pending);
        setFiscalDelay([](int) {});
        checkId = makeCheck(true);
    }
    void TearDown() override
    {
        setPendingReceipts(nullptr);
        setFiscalDelay({});
    }
    int makeCheck(bool withRows)
    {
        Db::Exec(QStringLiteral(
            "insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, doc_type, fiscal, "
            "summa) values (7, 1, 5, '100050001', 0, 1, 123)"));
        const int id =
            Db::SelectOne(QStringLiteral("select max(id) as id from jrn_hd_checks"))->value("id").toInt();
        const QString rc =
            QStringLiteral("insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, "
                           "price, summa, tax_group, reject) values (gen_id(gen_id_jrn_rc_checks, 1), ") +
            QString::number(id) + QStringLiteral(", %1)");
        if (withRows) {
            Db::Exec(rc.arg("101, 1, 2, 50, 45, 90, '1', 0"));
            Db::Exec(rc.arg("111, 2, 1, 30, 33, 33, '2', 0"));
            Db::Exec(rc.arg("104, 3, 1, 20, 20, 20, '', 0"));
            Db::Exec(rc.arg("102, 4, 1, 40, 40, 40, '1', 1"));
        }
        const QString pay = QStringLiteral("insert into jrn_check_payments (id, doc_id, payment_type, summa, "
                                           "exchange_rate) values (gen_id(gen_id_jrn_check_payments, 1), ") +
                            QString::number(id) + QStringLiteral(", %1)");
        Db::Exec(pay.arg("1, 50, 1"));
        Db::Exec(pay.arg("3, 5, 40"));
        return id;
    }
    int cashPrintCnt(int id = 0)
    {
        return Db::SelectOne(QStringLiteral("select cash_print_cnt from jrn_hd_checks where id = ") +
                             QString::number(id ? id : checkId))
            ->value("cash_print_cnt")
            .toInt();
    }
    void unmark()
    {
        Db::Exec(QStringLiteral("update jrn_hd_checks set cash_print_cnt = 0 where id = ") +
                 QString::number(checkId));
    }
};

} // namespace

TEST_F(ModelReceipts, ClosedCheckPrintsOnEveryModelOnceAndIsMarked)
{
    for (const TModel &m : models()) {
        SCOPED_TRACE(m.name);
        unmark();
        boxes.clear();
        TFiscalRegister reg(m.name);
        auto prn = m.make(reg);
        ASSERT_TRUE(m.print(*prn, LoadCheck(checkId), false, true, options, 0));
        const QString tape = reg.tape().join('\n');
        EXPECT_DOUBLE_EQ(reg.daySales(), 123) << tape.toStdString();
        EXPECT_DOUBLE_EQ(reg.dayByTaxGroup().value(1), 90);
        EXPECT_DOUBLE_EQ(reg.dayByTaxGroup().value(2), 33);
        EXPECT_DOUBLE_EQ(reg.dayByPayment().value(m.cashKind), 50);
        EXPECT_DOUBLE_EQ(reg.dayByPayment().value(m.cardKind), 73); // 200 cut to the rest of the total
        EXPECT_DOUBLE_EQ(reg.drawerCash(), 50);
        EXPECT_EQ(reg.lastReceiptNo(), 1);
        EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
        EXPECT_TRUE(tape.contains("Номер: 100050001") || tape.contains("Чек номер: 100050001"))
            << tape.toStdString();
        EXPECT_TRUE(tape.contains("Борщ"));
        EXPECT_TRUE(tape.contains("СКИДКА 10.00")) << tape.toStdString();
        EXPECT_TRUE(tape.contains("НАЦЕНКА 3.00")) << tape.toStdString();
        EXPECT_FALSE(tape.contains("Сметана"));  // the partner's row
        EXPECT_FALSE(tape.contains("Вареники")); // rejected
        EXPECT_EQ(cashPrintCnt(), 1);
        EXPECT_TRUE(pending.records().isEmpty());
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();

        // A second final bill is refused and prints nothing.
        const int lines = reg.tape().size();
        EXPECT_FALSE(m.print(*prn, LoadCheck(checkId), false, true, options, 0));
        EXPECT_EQ(boxes.lastText(), GetMessageText(1103));
        EXPECT_EQ(reg.tape().size(), lines);

        // A return of the first row from the journal prints though the check is marked; it is not marked.
        unmark();
        EXPECT_TRUE(m.print(*prn, LoadCheck(checkId), true, false, options, 0));
        EXPECT_DOUBLE_EQ(reg.dayReturns(), 90);
        EXPECT_EQ(cashPrintCnt(), 0);
    }
}

TEST_F(ModelReceipts, FailedStepShowsTheModelsErrorAndMarksNothing)
{
    for (const TModel &m : models()) {
        SCOPED_TRACE(m.name);
        boxes.clear();
        for (int i = 0; i < 10; ++i)
            boxes.answer(QMessageBox::No);
        TFiscalRegister reg(m.name);
        auto prn = m.make(reg);
        reg.paperOut = true;
        EXPECT_FALSE(m.print(*prn, LoadCheck(checkId), false, true, options, 0));
        ASSERT_FALSE(boxes.shown().empty());
        EXPECT_TRUE(boxes.shown().front().text.contains(QString::fromUtf8(m.paperText)))
            << boxes.shown().front().text.toStdString();
        EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
        EXPECT_EQ(reg.lastReceiptNo(), 0);
        EXPECT_EQ(cashPrintCnt(), 0);
        EXPECT_TRUE(pending.records().isEmpty());

        // Paper back: the same check prints.
        reg.paperOut = false;
        boxes.clear();
        EXPECT_TRUE(m.print(*prn, LoadCheck(checkId), false, true, options, 0));
        EXPECT_DOUBLE_EQ(reg.daySales(), 123);
        unmark();
    }
}

TEST_F(ModelReceipts, LostReplyOnAnyMemberNeverRegistersTwice)
{
    for (const TModel &m : models())
        for (int n = 1; n <= 16; ++n) {
            SCOPED_TRACE(testing::Message() << m.name << " call " << n);
            unmark();
            TFiscalRegister reg(m.name);
            auto prn = m.make(reg);
            reg.loseReplyOnCall = n;
            EXPECT_TRUE(m.print(*prn, LoadCheck(checkId), false, true, options, 0));
            EXPECT_DOUBLE_EQ(reg.daySales(), 123);
            EXPECT_EQ(reg.lastReceiptNo(), 1);
            EXPECT_EQ(cashPrintCnt(), 1);
        }
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
}

TEST_F(ModelReceipts, FinalBillDispatchesEveryModel)
{
    struct Case {
        const char *model;
        bool empty;
        FiscalOutcome outcome;
        int fiscalAfter, marked, receipts;
    };
    const Case cases[] = {
        {"Mini500", false, FiscalOutcome::Printed, 1, 1, 1},
        {"MiniFP", false, FiscalOutcome::Printed, 1, 1, 1},
        {"MiniFP4", false, FiscalOutcome::Printed, 1, 1, 1},
        {"FPU550", false, FiscalOutcome::Printed, 1, 1, 1},
        {"Elite777", false, FiscalOutcome::Printed, 1, 1, 1},
        {"Mariya301", false, FiscalOutcome::Printed, 1, 1, 1},
        {"MiniFP54", false, FiscalOutcome::Printed, 1, 1, 1},
        {"Mariya301", true, FiscalOutcome::NotNeeded, 0, 0, 1},
        {"MiniFP54", true, FiscalOutcome::NotNeeded, 0, 0, 1},
        {"FPU550", true, FiscalOutcome::NotNeeded, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " empty " << c.empty);
        TFiscalRegister reg(c.model);
        std::unique_ptr<IFiscalPrinter> prn;
        if (QString(c.model) == "Mini500")
            prn = std::make_unique<TMini500Object>(reg);
        for (const TModel &m : models())
            if (QString(c.model) == m.name)
                prn = m.make(reg);
        TFiscalReceiptService service([&] { return prn.get(); },
                                      [&] {
                                          return TFiscalDispatchSettings{"Fiscal", c.model, false, options};
                                      });
        const int id = makeCheck(!c.empty);
        boxes.clear();
        EXPECT_EQ(service.printReceipt(id, 0), c.outcome);
        const DbRow h = *Db::SelectOne(
            QStringLiteral("select fiscal, cash_print_cnt from jrn_hd_checks where id = %1").arg(id));
        EXPECT_EQ(h.value("fiscal").toInt(), c.fiscalAfter);
        EXPECT_EQ(h.value("cash_print_cnt").toInt(), c.marked);
        EXPECT_EQ(reg.lastReceiptNo(), c.receipts);
        if (c.empty) {
            EXPECT_EQ(boxes.lastText(), GetMessageText(1051));
        }
    }
}
