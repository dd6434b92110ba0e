#include "core/CashWindowHost.h"
#include "core/CheckSeams.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/CashOperations.h"
#include "fiscal/DatecsReceipts.h"
#include "fiscal/DatecsWireRegister.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/PartnerSlips.h"
#include "fiscal/ReceiptMath.h"
#include "tests/fiscal/DatecsFrames.h"
#include "tests/support/PtyWire.h"
#include "tests/support/TempDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// A Datecs printer of one model on a pseudo-terminal, over the simulated register, and a closed check of
// the demo venue: a row at 10 % off, a surcharged row, a partner's row, a rejected row; paid in cash and by
// card in a foreign currency, together above the total.
class DatecsReceipt : public testing::TestWithParam<const char *>
{
protected:
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    QString model = QString::fromLatin1(GetParam());
    TFiscalRegister reg{model};
    TDatecsWireRegister wire{reg, model};
    QByteArray written;
    int answerFrames = -1;              // the register stops answering after this many frames (-1: never)
    qsizetype slipsBeforePaperOut = -1; // the paper runs out once one more non-fiscal document opens
    int silentSales = 0;                // replies to this many sale (3Ah) frames are lost on the line
    PtyWire pty{[this](const QByteArray &b) {
        written += b;
        if (answerFrames == 0)
            return QByteArray();
        if (silentSales > 0) {
            QByteArray copy = b;
            DatecsWire::LeadingBytes(copy);
            DatecsWire::TFrame f;
            if (DatecsWire::TakeRequest(copy, f) == DatecsWire::Scan::Frame && f.cmd == 0x3A) {
                --silentSales;
                wire.feed(b);
                return QByteArray();
            }
        }
        const int before = wire.framesDone();
        QByteArray out = wire.feed(b);
        if (slipsBeforePaperOut >= 0 &&
            reg.tape().count(QStringLiteral("НЕФИСКАЛЬНЫЙ ЧЕК")) > slipsBeforePaperOut)
            reg.paperOut = true;
        if (answerFrames > 0)
            answerFrames = std::max(0, answerFrames - (wire.framesDone() - before));
        return out;
    }};
    TDatecsDevice dev{model, {}};
    TDatecsReceiptOptions options;
    int checkId = 0;
    QList<int> rowIds;

    void SetUp() override
    {
        setPendingReceipts(&pending);
        setFiscalDelay([](int) {});
        options.mark = {"Fiscal", 10};
        options.employee = 1;
        dev.link().timing.replyTimeoutMs = 60;
        ASSERT_TRUE(dev.OpenPort(pty.path(), 115200));
        pty.withDevice([&] { written.clear(); }); // the run's first status request
        checkId = makeCheck(true);
    }
    void TearDown() override
    {
        setPendingReceipts(nullptr);
        setFiscalDelay({});
    }
    int makeCheck(bool withRows)
    {
        Db::Exec(QStringLiteral("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, doc_type, "
                                "fiscal, summa) values (7, 1, 5, '100050001', 0, 1, 123)"));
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
        rowIds.clear();
        for (const TCheckRow &r : LoadCheck(id).rows)
            rowIds << r.id;
        return id;
    }
    bool print(bool toSale = true, bool singleRow = false, int row = 0)
    {
        const TCheckData c = LoadCheck(checkId);
        if (model == "DatecsFP3530T")
            return PrintReceiptDatecsFP3530T(dev, c, singleRow, toSale, options, row);
        if (model == "DatecsFP77")
            return PrintReceiptDatecsFP77(dev, c, singleRow, toSale, options, row);
        return PrintReceiptDatecsFP3141T(dev, c, singleRow, toSale, options, row);
    }
    template <class F> auto onDevice(F f) { return pty.withDevice(f); }
    int cashPrintCnt()
    {
        return Db::SelectOne(QStringLiteral("select cash_print_cnt from jrn_hd_checks where id = ") +
                             QString::number(checkId))
            ->value("cash_print_cnt")
            .toInt();
    }
    void unmark()
    {
        Db::Exec(QStringLiteral("update jrn_hd_checks set cash_print_cnt = 0 where id = ") +
                 QString::number(checkId));
    }
    QString tape()
    {
        return onDevice([&] { return reg.tape().join('\n'); });
    }
    // The request frames the program wrote, in order.
    QList<DatecsWire::TFrame> frames()
    {
        return DatecsRequestFrames(onDevice([&] { return written; }));
    }
    // The printer's article whose name begins so (its number; 0 when none).
    int articleNamed(const QString &prefix)
    {
        return onDevice([&] {
            for (auto it = wire.articles().cbegin(); it != wire.articles().cend(); ++it)
                if (it->name.startsWith(prefix))
                    return it.key();
            return 0;
        });
    }
    TDatecsWireRegister::TArticle article(int plu)
    {
        return onDevice([&] { return wire.articles().value(plu); });
    }
};

} // namespace

TEST_P(DatecsReceipt, ClosedCheckPrintsOnceAndIsMarked)
{
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    onDevice([&] {
        EXPECT_DOUBLE_EQ(reg.daySales(), 123);
        EXPECT_DOUBLE_EQ(reg.dayByTaxGroup().value(1), 90);
        EXPECT_DOUBLE_EQ(reg.dayByTaxGroup().value(2), 33);
        EXPECT_DOUBLE_EQ(reg.dayByPayment().value(1), 50); // cash
        EXPECT_DOUBLE_EQ(reg.dayByPayment().value(3), 73); // card: 200 cut to the rest of the total
        EXPECT_EQ(reg.lastReceiptNo(), 1);
        // Every sold row is an article programmed with its text and list price.
        EXPECT_EQ(wire.articles().size(), 2);
    });
    const int borsch = articleNamed("Борщ");
    ASSERT_GT(borsch, 0);
    EXPECT_DOUBLE_EQ(article(borsch).price, 50);
    EXPECT_DOUBLE_EQ(article(borsch).turnover, 90);
    const QString t = tape();
    EXPECT_TRUE(t.contains("Номер: 100050001")) << t.toStdString();
    EXPECT_FALSE(t.contains("Сметана")) << "the partner's row";
    EXPECT_FALSE(t.contains("Вареники")) << "the rejected row";
    EXPECT_EQ(cashPrintCnt(), 1);

    // The tax group goes as the Cyrillic letter (А, Windows-1251 C0h), which is all the printer takes.
    EXPECT_TRUE(written.contains("P\xC0" + QByteArray::number(borsch) + ",1,")) << written.toStdString();
    EXPECT_TRUE(onDevice([&] {
        DatecsWire::TFrame f;
        QByteArray latin = DatecsWire::EncodeRequest(0x21, 0x6B, "PA9,1,1.00,0000,X");
        f.seq = 0;
        const QByteArray reply = wire.feed(latin);
        QByteArray copy = reply;
        return DatecsWire::TakeReply(copy, f) == DatecsWire::Scan::Frame && (quint8(f.status[0]) & 1);
    })) << "a Latin letter is a syntax error";

    // The 10 % discount goes as its exact amount with the sale, in every family.
    EXPECT_TRUE(written.contains((model == "DatecsFP77" ? "*2" : "*2.000") + QByteArray(";-10.00")));

    // Articles are programmed, with their prices, before the receipt opens: none is touched while it is
    // open.
    bool open = false;
    for (const DatecsWire::TFrame &f : frames()) {
        if (f.cmd == 0x30)
            open = true;
        else if (f.cmd == 0x38)
            open = false;
        EXPECT_FALSE(open && f.cmd == 0x6B) << f.data.constData();
    }

    // The same items in another check sell under the same articles: one for each item, price and tax group
    // of the printer's day, not one for each check row.
    const int first = checkId;
    checkId = makeCheck(true);
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    onDevice([&] { EXPECT_EQ(wire.articles().size(), 2); });
    EXPECT_DOUBLE_EQ(article(borsch).turnover, 180);
    checkId = first;

    // A second final bill is refused with 1103 and prints nothing.
    const int lines = onDevice([&] { return reg.tape().size(); });
    EXPECT_FALSE(print());
    EXPECT_EQ(boxes.lastText(), GetMessageText(1103));
    EXPECT_EQ(onDevice([&] { return reg.tape().size(); }), lines);
}

// A return names the sale it reverses: without its document nothing reaches the printer; the sale of the
// whole check keeps its document (number, clock, fiscal memory, serial number) with the check, and the
// return's opening carries it with the reason.
TEST_P(DatecsReceipt, ReturnAndSingleRow)
{
    if (model == "DatecsFP3530T") {
        // The FP-3530T opens a return (55h) without naming a sale; while it is open the printer sets 1.3,
        // "return receipt open" in its family (a failure in P's layout): every line and payment goes through.
        ASSERT_TRUE(print(false)) << boxes.lastText().toStdString();
        EXPECT_TRUE(written.contains(QByteArray("\x55"
                                                "1,0000,1,I\x05")))
            << written.toStdString();
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
        onDevice([&] { EXPECT_DOUBLE_EQ(reg.dayReturns(), 123); });
        EXPECT_EQ(cashPrintCnt(), 0) << "a return is not recorded";
        ASSERT_TRUE(print(false, true, 3));
        onDevice([&] { EXPECT_DOUBLE_EQ(reg.dayReturns(), 163); });
        return;
    }
    EXPECT_FALSE(print(false));
    EXPECT_TRUE(boxes.lastText().contains("возврат не напечатан, неизвестен фискальный документ продажи"))
        << boxes.lastText().toStdString();
    EXPECT_TRUE(written.isEmpty()) << "nothing is sent to the printer";

    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    onDevice([&] { wire.uniqueSaleNumber = "DT000001-0001-0000001"; });
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    const std::optional<TFiscalDocument> sale = LoadFiscalDocument(checkId);
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->docNo, "0000001");
    EXPECT_EQ(sale->unp, "DT000001-0001-0000001");
    EXPECT_EQ(sale->fmId, "02000001");
    EXPECT_EQ(sale->deviceId, "DT000001");
    EXPECT_GE(sale->time, before);
    EXPECT_LE(sale->time, QDateTime::currentDateTime());

    options.storno = TDatecsStorno{'R', *sale, QStringLiteral("Гость отказался")};
    unmark();
    written.clear();
    ASSERT_TRUE(print(false)) << boxes.lastText().toStdString();
    EXPECT_EQ(cashPrintCnt(), 0) << "a return is not recorded";
    onDevice([&] { EXPECT_DOUBLE_EQ(reg.dayReturns(), 123); });
    const QByteArray password = model == "DatecsFP3141T" ? "839517" : "0000";
    EXPECT_TRUE(written.contains("1," + password + ",1,R0000001,DT000001-0001-0000001," +
                                 sale->time.toString("ddMMyyHHmmss").toLatin1() + ",02000001#" +
                                 ReceiptMath::ToCp1251("Гость отказался") + '\x05'))
        << written.toStdString();
    EXPECT_EQ(LoadFiscalDocument(checkId)->docNo, "0000001") << "a return keeps the sale's document";
    // The journal's rejected row alone, as a return.
    ASSERT_TRUE(print(false, true, 3));
    onDevice([&] { EXPECT_DOUBLE_EQ(reg.dayReturns(), 163); });
}

TEST_P(DatecsReceipt, LostRepliesAtEveryStepRegisterEachLineOnce)
{
    dev.link().timing.replyTimeoutMs = 25;
    for (int n = 1; n <= 14; ++n) {
        SCOPED_TRACE(n);
        unmark();
        onDevice([&] {
            reg.loseReplyOnCall = n;
            reg.loseReplies = 1;
        });
        const double before = onDevice([&] { return reg.daySales(); });
        ASSERT_TRUE(print()) << boxes.lastText().toStdString();
        EXPECT_DOUBLE_EQ(onDevice([&] { return reg.daySales(); }) - before, 123);
        EXPECT_EQ(cashPrintCnt(), 1);
    }
}

// Every send of the first sale goes unanswered: the subtotal (its sum read from "sum,taxA,...") shows the
// line registered, and it is not sent again.
TEST_P(DatecsReceipt, SaleWhoseRepliesAreAllLostIsNotSentAgain)
{
    dev.link().timing.replyTimeoutMs = 25;
    onDevice([&] { silentSales = 3; });
    boxes.answer(QMessageBox::Yes);
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    onDevice([&] {
        EXPECT_EQ(silentSales, 0);
        EXPECT_DOUBLE_EQ(reg.daySales(), 123);
    });
    EXPECT_TRUE(written.contains(QByteArray("\x33") + "00\x05") ||
                written.contains(QByteArray("\x33") + "10\x05"))
        << "the subtotal is asked with its print and display flags";
}

TEST_P(DatecsReceipt, NakAtEveryStepRepeatsTheFrameOnly)
{
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE(n);
        unmark();
        onDevice([&] { wire.nakOnFrame = n; });
        const double before = onDevice([&] { return reg.daySales(); });
        ASSERT_TRUE(print()) << boxes.lastText().toStdString();
        EXPECT_DOUBLE_EQ(onDevice([&] { return reg.daySales(); }) - before, 123);
    }
}

TEST_P(DatecsReceipt, PaperOutAndNoAnswerAreShownInTheFamilysWords)
{
    onDevice([&] { reg.paperOut = true; });
    boxes.answer(QMessageBox::No);
    EXPECT_FALSE(print());
    const QString paper = model == "DatecsFP3530T" ? "Нет бумаги. "
                          : model == "DatecsFP77"  ? "Нет Чековой ленты"
                                                   : "Ошибка принтера";
    EXPECT_TRUE(boxes.lastText().contains(paper)) << boxes.lastText().toStdString();
    EXPECT_EQ(cashPrintCnt(), 0);

    // The printer goes silent in the middle of the receipt.
    onDevice([&] { reg.paperOut = false; });
    answerFrames = 6;
    boxes.clear();
    boxes.answer(QMessageBox::No);
    boxes.answer(QMessageBox::No);
    EXPECT_FALSE(print());
    const QString silent =
        model == "DatecsFP3530T" ? "Таймаут (нет ответа от регистратора)." : "Нет ответа от регистратора";
    EXPECT_TRUE(boxes.shown().front().text.contains(silent)) << boxes.shown().front().text.toStdString();
    EXPECT_EQ(cashPrintCnt(), 0);
    EXPECT_TRUE(pending.records().isEmpty());
}

TEST_P(DatecsReceipt, PartnerSlipsFollowTheSale)
{
    // The sour cream row (no tax group, left out of the receipt) belongs to a partner.
    Db::Exec("insert into dict_partners (id, name) values (9101, 'ООО Фермер')");
    Db::Exec("insert into dict_groups (id, name, parent_id, attributes, tax_group, partner_id) "
             "values (901, 'Партнер', 1, 0, '', 9101)");
    Db::Exec("update dict_assortment set grp_id = 901 where id = 104");
    const QString toPay = GetMessageText(1114) + ReceiptMath::LocalNumber(143, 2); // 123 + the partner's 20
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    QStringList t = onDevice([&] { return reg.tape(); });
    const bool slips = model != "DatecsFP77"; // that model prints no slips
    const qsizetype receiptEnd = t.indexOf("ЧЕК № 1");
    ASSERT_GE(receiptEnd, 0);
    EXPECT_EQ(t.indexOf("ООО Фермер", receiptEnd) > receiptEnd, slips);
    EXPECT_EQ(t.contains(toPay), slips);
    EXPECT_EQ(cashPrintCnt(), 1);
    onDevice([&] { EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None); });
    // A single text line goes to the same printer on the models with slips.
    PrintTextLine(nullptr, model, "Спасибо!");
    EXPECT_EQ(onDevice([&] { return reg.tape().last(); }) == "Спасибо!", slips);
    if (model != "DatecsFP3530T")
        return;

    // On DatecsFP3530T the printer is asked after the slip's heading: paper out is shown with " Продолжить?";
    // Yes asks again, No ends the slips. The receipt itself stays printed and marked, and the document is
    // closed.
    unmark();
    onDevice([&] { slipsBeforePaperOut = reg.tape().count(QStringLiteral("НЕФИСКАЛЬНЫЙ ЧЕК")); });
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    boxes.answer(QMessageBox::No);
    EXPECT_TRUE(print());
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_TRUE(boxes.shown()[0].text.contains("Нет бумаги. ")) << boxes.shown()[0].text.toStdString();
    EXPECT_TRUE(boxes.shown()[1].text.endsWith(GetMessageText(1047)));
    EXPECT_EQ(cashPrintCnt(), 1);
    t = onDevice([&] { return reg.tape(); });
    EXPECT_EQ(t.count(toPay), 1); // the first sale's only
    onDevice([&] {
        slipsBeforePaperOut = -1;
        reg.paperOut = false;
    });
    boxes.clear();
    unmark();
    ASSERT_TRUE(print()) << boxes.lastText().toStdString(); // the printer took a receipt again
}

// The journal's single row: a reject removed from a fiscal row of a check whose first row is a partner's
// sells that row alone and prints no partner slips (the first row is not the journal's).
TEST_P(DatecsReceipt, SingleRowLooksAtItsOwnRowForPartnerSlips)
{
    Db::Exec("insert into dict_partners (id, name) values (9101, 'ООО Фермер')");
    Db::Exec("insert into dict_groups (id, name, parent_id, attributes, tax_group, partner_id) "
             "values (901, 'Партнер', 1, 0, '', 9101)");
    Db::Exec("update dict_assortment set grp_id = 901 where id = 101");
    Db::Exec(QStringLiteral("update jrn_rc_checks set tax_group = '' where id = ") +
             QString::number(rowIds[0]));
    ASSERT_EQ(LoadCheck(checkId).rows[0].taxGroup, "");
    ASSERT_TRUE(print(true, true, 3)) << boxes.lastText().toStdString();
    onDevice([&] { EXPECT_DOUBLE_EQ(reg.daySales(), 40); });
    EXPECT_FALSE(tape().contains("ООО Фермер")) << tape().toStdString();
}

// The checks journal's reject of a row on a printed check: a return of that row; the reject removed: its
// sale again. FP3530T and FP77 print them with their port open; FP3141T is not served from the journal.
TEST_P(DatecsReceipt, JournalRejectPrintsTheRowsReturn)
{
    TFiscalReceiptService service([] { return nullptr; },
                                  [this] {
                                      TFiscalDispatchSettings s;
                                      s.printMode = "Fiscal";
                                      s.cashPrinter = model;
                                      s.receipt.mark = {"Fiscal", 10};
                                      return s;
                                  });
    const FiscalOutcome expected =
        model == "DatecsFP3141T" ? FiscalOutcome::NotNeeded : FiscalOutcome::Printed;
    const bool printed = expected == FiscalOutcome::Printed;
    Db::Exec("insert into dict_reject_types (id, name) values (9001, 'Гость отказался: долго ждал заказ, "
             "остыло')");

    // A check printed before its document was kept: the return is refused with the reason and nothing is
    // sent or written.
    // (The FP-3530T opens its returns without naming a sale: it has no such refusal.)
    if (model != "DatecsFP3530T") {
        ASSERT_TRUE(print());
        Db::Exec(QStringLiteral("delete from jrn_check_fiscal_docs where check_id = ") +
                 QString::number(checkId));
        written.clear();
        boxes.clear();
        EXPECT_EQ(service.printJournalRow(checkId, rowIds[1], true, 9001),
                  printed ? FiscalOutcome::Failed : FiscalOutcome::NotNeeded);
        EXPECT_TRUE(written.isEmpty());
        EXPECT_EQ(boxes.shown().size(), printed ? 1u : 0u);
        if (printed) {
            EXPECT_TRUE(boxes.lastText().startsWith(GetMessageText(1144))) << boxes.lastText().toStdString();
        }
        EXPECT_FALSE(LoadFiscalDocument(checkId));
        onDevice([&] { EXPECT_DOUBLE_EQ(reg.dayReturns(), 0); });
    }

    // The check's own sale document: the row's return names it, with the reason cut to 30 characters.
    unmark();
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    ASSERT_TRUE(LoadFiscalDocument(checkId));
    const TFiscalDocument sale = *LoadFiscalDocument(checkId);
    written.clear();
    EXPECT_EQ(service.printJournalRow(checkId, rowIds[1], true, 9001), expected);
    if (model == "DatecsFP3530T") {
        EXPECT_TRUE(written.contains(QByteArray("\x55"
                                                "1,0000,")));
    } else if (printed) {
        EXPECT_TRUE(written.contains(",R" + sale.docNo.toLatin1() + ",," +
                                     sale.time.toString("ddMMyyHHmmss").toLatin1() + ",02000001#" +
                                     ReceiptMath::ToCp1251("Гость отказался: долго ждал за") + '\x05'))
            << written.toStdString();
    }
    EXPECT_EQ(service.printJournalRow(checkId, rowIds[1], false), expected);
    onDevice([&] {
        EXPECT_DOUBLE_EQ(reg.dayReturns(), printed ? 33 : 0);
        // (The FP-3530T's first sale was not needed for the refusal above.)
        EXPECT_DOUBLE_EQ(reg.daySales(), model == "DatecsFP3530T" ? 156 : printed ? 279 : 246);
    });
    EXPECT_EQ(cashPrintCnt(), 1);
    EXPECT_EQ(LoadFiscalDocument(checkId)->docNo, sale.docNo) << "a row's sale leaves the check's document";
}

// Paid below the total, the printer refuses to close: the receipt is left as the printer holds it (not
// cancelled) and the check is not marked.
TEST_P(DatecsReceipt, RefusedClosingLeavesTheReceiptOpen)
{
    Db::Exec(QStringLiteral("delete from jrn_check_payments where doc_id = ") + QString::number(checkId));
    Db::Exec(QStringLiteral("insert into jrn_check_payments (id, doc_id, payment_type, summa, exchange_rate) "
                            "values (gen_id(gen_id_jrn_check_payments, 1), %1, 1, 100, 1)")
                 .arg(checkId));
    // The row without a tax group is a partner's.
    Db::Exec("insert into dict_partners (id, name) values (9101, 'ООО Фермер')");
    Db::Exec("insert into dict_groups (id, name, parent_id, attributes, tax_group, partner_id) "
             "values (901, 'Партнер', 1, 0, '', 9101)");
    Db::Exec("update dict_assortment set grp_id = 901 where id = 104");
    boxes.answer(QMessageBox::No);
    boxes.answer(QMessageBox::No);
    written.clear();
    EXPECT_FALSE(print());
    EXPECT_TRUE(boxes.lastText().endsWith(GetMessageText(1047))) << boxes.lastText().toStdString();
    onDevice([&] { EXPECT_NE(reg.receipt(), TFiscalRegister::Receipt::None); });
    // FP3530T tries the partner's slip all the same (its opening, 26h, after the refused closing, 38h).
    const qsizetype closing = written.indexOf(QByteArray("8", 2));
    EXPECT_EQ(closing >= 0 && written.indexOf(QByteArray("&", 2), closing) > closing,
              model == "DatecsFP3530T");
    EXPECT_FALSE(tape().contains("АННУЛИРОВАН")) << tape().toStdString();
    EXPECT_EQ(cashPrintCnt(), 0);
}

// A client's cash paid out ("На кассу") goes as the printer's own cash withdrawal (46h), as no sale is
// reversed: a withdrawal above the cash in the drawer is denied ("F"), shown in the family's words and the
// order stays unmarked; with the cash there it is registered and marked.
TEST_P(DatecsReceipt, PayOutIsTheCashWithdrawalAndADeniedOneRecordsNothing)
{
    TFiscalReceiptService service([] { return nullptr; },
                                  [this] {
                                      TFiscalDispatchSettings s;
                                      s.printMode = "Fiscal";
                                      s.cashPrinter = model;
                                      s.receipt.mark = {"Fiscal", 10};
                                      return s;
                                  });
    Db::Exec("insert into jrn_cash (id, dat, sum_in, sum_out, wallet_id, payment_type, work_day_id, fiscal, "
             "cash_print_cnt, print_cnt, partner_id) values (9100, current_timestamp, 0, 30, 1, 1, 7, 1, 0, "
             "0, 31)");
    const auto marked = [] {
        return Db::SelectOne("select cash_print_cnt from jrn_cash where id = 9100")
            ->value("cash_print_cnt")
            .toInt();
    };
    EXPECT_EQ(service.printCashOrder(9100, false), FiscalOutcome::Failed);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().contains(model == "DatecsFP3530T" ? "нет такой суммы наличных"
                                          : model == "DatecsFP77" ? "не хватает денег в кассе"
                                                                  : "недостаточно наличности"))
        << boxes.lastText().toStdString();
    EXPECT_FALSE(tape().contains("ВОЗВРАТ")) << "no return receipt is opened";
    EXPECT_EQ(marked(), 0);
    onDevice([&] { EXPECT_DOUBLE_EQ(reg.drawerCash(), 0); });

    boxes.clear();
    dev.ServiceInputOutput(100);
    EXPECT_EQ(service.printCashOrder(9100, false), FiscalOutcome::Printed) << boxes.lastText().toStdString();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(marked(), 1);
    onDevice([&] {
        EXPECT_DOUBLE_EQ(reg.drawerCash(), 70);
        EXPECT_DOUBLE_EQ(reg.dayReturns(), 0);
    });
}

// "Double" mode prints the paper order of a pay-out all the same when the register denied it; the order
// stays unmarked on the register.
TEST_P(DatecsReceipt, DoubleModePrintsThePaperOrderOfADeniedPayOut)
{
    struct Host : ICashWindowHost {
        QList<int> reports;
        void runCashCommand(Command) override {}
        bool printReport(int report, const QString &, const QString &, int) override
        {
            reports << report;
            return true;
        }
        void closeAdminPanel() override {}
    } host;
    RegisterCashWindowHost(&host);
    TFiscalReceiptService service([] { return nullptr; },
                                  [this] {
                                      TFiscalDispatchSettings s;
                                      s.printMode = "Double";
                                      s.cashPrinter = model;
                                      s.receipt.mark = {"Double", 10};
                                      return s;
                                  });
    TCheckSeams seams;
    seams.fiscal = &service;
    RegisterCheckSeams(seams);
    const QString savedMode = Settings::PrintMode;
    Settings::PrintMode = QStringLiteral("Double");
    // The demo till's printer of cash orders (operation 4) prints the report of its paper order.
    Db::Exec("insert into jrn_cash (id, dat, sum_in, sum_out, wallet_id, payment_type, work_day_id, fiscal, "
             "cash_print_cnt, print_cnt, partner_id) values (9101, current_timestamp, 0, 30, 1, 1, 7, 1, 0, "
             "0, 31)");
    EXPECT_EQ(CashOperations::PrintCashOrder(9101, 0, TCashView::Clients),
              CashOperations::OrderResult::Failed);
    EXPECT_EQ(host.reports.size(), 1);
    const auto row = Db::SelectOne("select cash_print_cnt, print_cnt from jrn_cash where id = 9101");
    EXPECT_EQ(row->value("cash_print_cnt").toInt(), 0);
    EXPECT_EQ(row->value("print_cnt").toInt(), 1);
    Settings::PrintMode = savedMode;
    RegisterCheckSeams({});
    RegisterCashWindowHost(nullptr);
}

// The printers give amounts in one of two forms, by model and firmware: with a decimal point or as whole
// hundredths. The subtotal checked before the payment, the articles' prices and sums, and the subtotal
// that tells whether a sale whose replies were lost got through are read in both.
TEST_P(DatecsReceipt, AmountsInEitherFormAreRead)
{
    dev.link().timing.replyTimeoutMs = 25;
    for (const bool hundredths : {true, false}) {
        SCOPED_TRACE(hundredths ? "hundredths" : "decimal point");
        onDevice([&] { wire.amountsInHundredths = hundredths; });
        const double before = onDevice([&] { return reg.daySales(); });
        checkId = makeCheck(true);
        boxes.clear();
        ASSERT_TRUE(print()) << boxes.lastText().toStdString();
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
        checkId = makeCheck(true);
        onDevice([&] { silentSales = 3; });
        boxes.answer(QMessageBox::Yes);
        ASSERT_TRUE(print()) << boxes.lastText().toStdString();
        onDevice([&] {
            EXPECT_EQ(silentSales, 0);
            EXPECT_DOUBLE_EQ(reg.daySales() - before, 246) << "each line once";
            EXPECT_EQ(wire.articles().size(), 2);
        });
    }
}

// The printer keeps the sequence number of the frame it took last, across runs of the program, and answers
// a frame of that number from its last reply without carrying it out. Every run here starts with a cash
// operation: each one reaches the drawer.
TEST_P(DatecsReceipt, EveryRunsFirstCommandIsCarriedOut)
{
    dev.ClosePort();
    for (const double amount : {100.0, 100.0, -50.0}) {
        TDatecsDevice run(model, {});
        run.link().timing.replyTimeoutMs = 60;
        ASSERT_TRUE(run.OpenPort(pty.path(), 115200));
        EXPECT_EQ(run.ServiceInputOutput(amount), 0);
        run.ClosePort();
    }
    onDevice([&] { EXPECT_DOUBLE_EQ(reg.drawerCash(), 150); });
}

INSTANTIATE_TEST_SUITE_P(Models, DatecsReceipt,
                         testing::Values("DatecsFP3530T", "DatecsFP77", "DatecsFP3141T"));

// The edge cases of the article-programming model.
using DatecsFP3530T = DatecsReceipt;

TEST_P(DatecsFP3530T, ArticlesPricesAndRecovery)
{
    // A 30-character name: 24 characters with no TAB, as its driver sends names; with PrintArticle the item
    // code ends them after a blank.
    Db::Exec("update dict_assortment set name = '123456789012345678901234567890' where id = 101");
    options.printArticle = true;
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    const int first = articleNamed("1234");
    ASSERT_GT(first, 0);
    EXPECT_EQ(article(first).name, "12345678901234567890 101");

    // The same item at a new list price after sales without a Z report: an article of its own, the first
    // keeping its price and sums.
    unmark();
    Db::Exec(
        QStringLiteral("update jrn_rc_checks set origin_price = 60, price = 60, summa = 120 where id = ") +
        QString::number(rowIds[0]));
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    EXPECT_DOUBLE_EQ(article(first).price, 50);
    EXPECT_DOUBLE_EQ(article(first).turnover, 90);
    onDevice([&] {
        EXPECT_EQ(wire.articles().size(), 3);
        EXPECT_DOUBLE_EQ(reg.daySales(), 123 + 153);
    });

    // The Z report closes the printer's day and deletes its articles; the next receipt programs its own.
    dev.PrintZReport();
    onDevice([&] { EXPECT_TRUE(wire.articles().isEmpty()); });
    unmark();
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    onDevice([&] { EXPECT_EQ(wire.articles().size(), 2); });
}

// The FP-3530T's frames where its public driver sends them otherwise than P: an article's name of up to 24
// characters and its price without trailing zeros, quantities with three decimals, the receipt opened with
// "I", the drawer and one copy without data, the diagnostic request without data, the cash deposit with its
// plus sign.
TEST_P(DatecsFP3530T, FramesAsItsDriverSendsThem)
{
    Db::Exec("update dict_assortment set name = '123456789012345678901234567890' where id = 101");
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    const QByteArray borsch = QByteArray::number(articleNamed("1234"));
    const QByteArray coffee = QByteArray::number(articleNamed(QStringLiteral("Кофе")));
    EXPECT_TRUE(written.contains("\x6B"
                                 "P\xC0" +
                                 borsch + ",1,50,0000,123456789012345678901234\x05"))
        << written.toStdString();
    EXPECT_TRUE(written.contains("\x30"
                                 "1,0000,1,I\x05"));
    EXPECT_TRUE(written.contains("\x3A" + borsch + "*2.000;-10.00\x05"));
    EXPECT_TRUE(written.contains("\x3A" + coffee + "*1.000;3.00\x05"));
    EXPECT_TRUE(written.contains(QByteArray("\x5A\x05", 2)));
    EXPECT_TRUE(written.contains(QByteArray("\x6A\x05", 2)));
    // 77h is no electronic journal on this printer (it resets an operator's password there): never sent.
    for (const DatecsWire::TFrame &f : frames())
        EXPECT_NE(f.cmd, 0x77) << f.data.constData();
    dev.PrintReceiptCopy();
    EXPECT_TRUE(written.contains(QByteArray("\x6D\x05", 2)));
    dev.ServiceInputOutput(100);
    dev.ServiceInputOutput(-30.5);
    EXPECT_TRUE(written.contains("\x46+100\x05"));
    EXPECT_TRUE(written.contains("\x46-30.5\x05"));
    onDevice([&] { EXPECT_DOUBLE_EQ(reg.drawerCash(), 50 + 69.5); });
}

// Its own status table marks the syntax error (0.0) as an error, the general error (0.5) going with it: a
// command the printer answers so, with no data, was refused. An article not programmed (another dish's,
// without sums, in its place) opens no receipt; a cash deposit and a Z report are not taken as done.
TEST_P(DatecsFP3530T, SyntaxErrorRefusalIsNeverTakenAsDone)
{
    using namespace DatecsWire;
    struct Case {
        const char *what;
        quint8 cmd;
        QByteArray prefix;
        std::function<void()> run;
    };
    const QList<Case> cases{
        {"6Bh P",
         0x6B,
         "P",
         [&] {
             // Every article number holds another dish without sums, which the receipt's would replace.
             onDevice([&] {
                 for (int plu = 1; plu <= wire.articleCapacity; ++plu)
                     wire.putArticle(plu, {QStringLiteral("Old dish"), QStringLiteral("А"), 1, 50, 0, 0});
             });
             boxes.answer(QMessageBox::No);
             EXPECT_FALSE(print());
             EXPECT_TRUE(boxes.lastText().contains("Синтаксическая ошибка")) << boxes.lastText().toStdString();
             EXPECT_EQ(cashPrintCnt(), 0);
             EXPECT_FALSE(tape().contains("Old dish")) << tape().toStdString();
         }},
        {"46h",
         0x46,
         {},
         [&] {
             EXPECT_THROW(dev.ServiceInputOutput(100), EDeviceError);
             onDevice([&] { EXPECT_DOUBLE_EQ(reg.drawerCash(), 0); });
         }},
        {"45h",
         0x45,
         {},
         [&] {
             EXPECT_THROW(dev.PrintZReport(), EDeviceError);
             onDevice([&] { EXPECT_TRUE(reg.fiscalMemory().isEmpty()); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        onDevice([&] { wire.refusals = {{c.cmd, c.prefix, {SyntaxError, GeneralError}, -1}}; });
        boxes.clear();
        c.run();
        onDevice([&] { EXPECT_EQ(reg.lastReceiptNo(), 0); });
    }
}

// No customer display (0.3) is a state of the printer, not an error: receipts print and cash is taken.
TEST_P(DatecsFP3530T, NoCustomerDisplayStopsNothing)
{
    onDevice([&] { wire.standingBits = {DatecsWire::NoDisplay}; });
    boxes.answer(QMessageBox::No); // were it taken for an error
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(cashPrintCnt(), 1);
    const double drawer = onDevice([&] { return reg.drawerCash(); });
    EXPECT_EQ(dev.ServiceInputOutput(100), 0);
    onDevice([&] { EXPECT_DOUBLE_EQ(reg.drawerCash(), drawer + 100); });
}

TEST_P(DatecsFP3530T, LineRefusedOnceIsSentAgainAfterTheSubtotal)
{
    // The register refuses the first line's registration (4th request: status, begin, text, item).
    onDevice([&] { reg.failOnCall = 4; });
    boxes.answer(QMessageBox::Yes);
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    onDevice([&] { EXPECT_DOUBLE_EQ(reg.daySales(), 123); });
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith("Ошибка печати")) << boxes.shown()[0].text.toStdString();
}

TEST_P(DatecsFP3530T, EmptyCheckOpensAndClosesAReceipt)
{
    checkId = makeCheck(false);
    Db::Exec(QStringLiteral("delete from jrn_check_payments where doc_id = ") + QString::number(checkId));
    ASSERT_TRUE(print());
    onDevice([&] {
        EXPECT_EQ(reg.lastReceiptNo(), 1);
        EXPECT_DOUBLE_EQ(reg.daySales(), 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Model, DatecsFP3530T, testing::Values("DatecsFP3530T"));

// The final bill prints through the open Datecs port; an empty check asked for (message 1051) becomes a
// receipt of its own on this model.
TEST_P(DatecsFP3530T, FinalBillDispatch)
{
    TFiscalReceiptService service([] { return nullptr; },
                                  [] {
                                      TFiscalDispatchSettings s;
                                      s.printMode = "Fiscal";
                                      s.cashPrinter = "DatecsFP3530T";
                                      s.receipt.mark = {"Fiscal", 10};
                                      return s;
                                  });
    EXPECT_EQ(service.printReceipt(checkId, 0), FiscalOutcome::Printed);
    EXPECT_EQ(cashPrintCnt(), 1);
    checkId = makeCheck(false);
    Db::Exec(QStringLiteral("delete from jrn_check_payments where doc_id = ") + QString::number(checkId));
    boxes.answer(QMessageBox::Yes);
    EXPECT_EQ(service.printReceipt(checkId, 0), FiscalOutcome::Printed);
    EXPECT_EQ(onDevice([&] { return reg.lastReceiptNo(); }), 2);
}

// A free row (charged 0) is sold too, so it is programmed like every other sold row.
TEST_P(DatecsFP3530T, FreeRowIsProgrammedBeforeItIsSold)
{
    Db::Exec(QStringLiteral(
                 "insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, "
                 "tax_group, reject) values (gen_id(gen_id_jrn_rc_checks, 1), %1, 103, 5, 1, 10, 0, 0, "
                 "'1', 0)")
                 .arg(checkId));
    const TCheckData c = LoadCheck(checkId);
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    EXPECT_DOUBLE_EQ(article(articleNamed(c.rows.last().name)).price, 10);
    onDevice([&] { EXPECT_DOUBLE_EQ(reg.daySales(), 123); });
}

// WaitForPriceChange: articles take the price of the hour's price type; the line keeps its charged amount.
TEST_P(DatecsFP3530T, PricesOfTheHoursPriceType)
{
    CurrentSession().TypePriceID = 3;
    CurrentSession().CurrencyID = 1;
    TDatecsReceiptOptions o = DatecsReceiptOptionsFromSettings();
    o.waitForPriceChange = true;
    o.employee = 1;
    o.mark = options.mark;
    options = o;
    ASSERT_TRUE(print()) << boxes.lastText().toStdString();
    EXPECT_DOUBLE_EQ(article(articleNamed(QStringLiteral("Борщ"))).price, 85);
    onDevice([&] { EXPECT_DOUBLE_EQ(reg.daySales(), 123); });
    CurrentSession() = TSession();
}

// On DatecsFP3530T a receipt reset after its sales began still prints the partners' slips.
TEST_P(DatecsFP3530T, PartnerSlipsFollowAResetReceipt)
{
    Db::Exec("insert into dict_partners (id, name) values (9101, 'ООО Фермер')");
    Db::Exec("insert into dict_groups (id, name, parent_id, attributes, tax_group, partner_id) "
             "values (901, 'Партнер', 1, 0, '', 9101)");
    Db::Exec("update dict_assortment set grp_id = 901 where id = 104");
    onDevice([&] { reg.failOnCall = 4; }); // the first line's registration
    boxes.answer(QMessageBox::No);
    EXPECT_FALSE(print());
    const QString t = tape();
    EXPECT_TRUE(t.contains("АННУЛИРОВАН")) << t.toStdString();
    EXPECT_TRUE(t.contains("ООО Фермер")) << t.toStdString();
    EXPECT_EQ(cashPrintCnt(), 0);
}

// A day of 3,500 receipts of one row each over 50 items on a printer of P holding 3,000 articles, driven in
// the same process: the items keep their 50 articles all day (never one per check row, which would fill
// the memory), and the Z report deletes them. (Returns of one sale, so that nothing is written to the
// database; the articles are the sales'.)
TEST(DatecsArticleMemory, ADayOfReceiptsKeepsOneArticleForEachItem)
{
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    setPendingReceipts(&pending);
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TFiscalRegister reg{QStringLiteral("DatecsFP77")};
    TDatecsWireRegister wire{reg, QStringLiteral("DatecsFP77")};
    ASSERT_EQ(wire.articleCapacity, 3000);
    TDatecsDevice dev{QStringLiteral("DatecsFP77"), {}};
    dev.link().openInProcess([&](const QByteArray &b) { return wire.feed(b); });

    // The sale the returns name, sold by its tax group.
    for (const auto &[cmd, data] : std::initializer_list<std::pair<quint8, QByteArray>>{{0x30, "1,0000,1"},
                                                                                        {0x31, "Tea\t\xC0"
                                                                                               "10.00"},
                                                                                        {0x35, "\tP10.00"},
                                                                                        {0x38, {}}})
        ASSERT_FALSE(dev.link().execute(cmd, data).failed());
    TDatecsReceiptOptions options;
    options.employee = 1;
    options.mark = {"Fiscal", 10};
    options.storno = TDatecsStorno{'R', dev.LastDocument(), {}};
    ASSERT_TRUE(options.storno->original.known());

    boxes.answer(QMessageBox::No); // a refused article ends the day's receipts (it is not asked again)
    int programmed = 0;
    for (int i = 0; i < 3500; ++i) {
        TCheckData c;
        c.num = QString::number(i + 1);
        TCheckRow r;
        r.id = i + 1;
        r.assortId = 1000 + i % 50;
        r.name = QStringLiteral("Блюдо %1").arg(i % 50);
        r.taxGroup = QStringLiteral("1");
        r.portion = r.cnt = 1;
        r.price = r.originPrice = r.summa = 10 + i % 50;
        c.rows << r;
        c.payments << ReceiptMath::TPayment{r.summa, 1, 1};
        ASSERT_TRUE(PrintReceiptDatecsFP77(dev, c, false, false, options))
            << i << boxes.lastText().toStdString();
        programmed = std::max(programmed, int(wire.articles().size()));
    }
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(programmed, 50);
    EXPECT_DOUBLE_EQ(reg.dayReturns(), 3500 * 34.5);
    dev.PrintZReport();
    EXPECT_TRUE(wire.articles().isEmpty());
    setPendingReceipts(nullptr);
}

// A printer whose article memory is full (here of three articles without sums, left after a Z report run
// from its own keys), its refusal told by the status bits or by "F" in the answer alone: every model deletes
// those without sums once and places the receipt's articles again. Articles with sums stay.
TEST_P(DatecsReceipt, FullArticleMemoryIsFreedOfArticlesWithoutSums)
{
    for (const bool answerOnly : {false, true}) {
        SCOPED_TRACE(answerOnly ? "F alone" : "F with 1.1");
        dev.PrintZReport(); // a new day: no article, no sums
        onDevice([&] {
            wire.articleRefusalInAnswerOnly = answerOnly;
            wire.articleCapacity = 3;
            const QByteArray pwd = model == "DatecsFP3530T" ? "0000" : "0";
            for (const int plu : {2991, 2992, 2993})
                wire.feed(
                    DatecsWire::EncodeRequest(quint8(0x7E - plu % 10), 0x6B,
                                              "P\xC0" + QByteArray::number(plu) + ",1,1.00," + pwd + ",X"));
            ASSERT_EQ(wire.articles().size(), 3);
        });
        checkId = makeCheck(true);
        boxes.clear();
        boxes.answer(QMessageBox::No);
        ASSERT_TRUE(print()) << boxes.lastText().toStdString();
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
        EXPECT_TRUE(written.contains(model == "DatecsFP3530T" ? QByteArray("\x6B"
                                                                           "D1,11800,0000\x05")
                                                              : QByteArray("\x6B"
                                                                           "D1,3000\x05")));
        const int receipts = onDevice([&] {
            EXPECT_EQ(wire.articles().size(), 2);
            EXPECT_DOUBLE_EQ(reg.daySales(), 123);
            return reg.lastReceiptNo();
        });
        // Full of articles with sums: nothing to delete, the refusal is shown and no receipt opens.
        onDevice([&] { wire.articleCapacity = 2; });
        Db::Exec("update dict_assortment set name = 'Борщ украинский' where id = 101");
        unmark();
        boxes.clear();
        boxes.answer(QMessageBox::No);
        EXPECT_FALSE(print());
        EXPECT_FALSE(boxes.shown().empty());
        onDevice([&] {
            EXPECT_EQ(reg.lastReceiptNo(), receipts);
            EXPECT_EQ(wire.articles().size(), 2);
        });
        Db::Exec("update dict_assortment set name = 'Борщ' where id = 101");
    }
}

// Forty one-row receipts of one item on an FP-3530T, whose article answers (6Bh R) are in its own layout:
// the count and the sum sold before the name, which is the last field. The item keeps one article all day
// and every receipt reads it once. (Returns, so that nothing is written to the database.)
TEST(DatecsArticleMemory, Fp3530tArticleIsReadInItsOwnLayout)
{
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    setPendingReceipts(&pending);
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    const QString model = QStringLiteral("DatecsFP3530T");
    TFiscalRegister reg{model};
    TDatecsWireRegister wire{reg, model};
    TDatecsDevice dev{model, {}};
    QList<int> reads; // article reads of each receipt
    dev.link().openInProcess([&](const QByteArray &b) {
        for (const DatecsWire::TFrame &f : DatecsRequestFrames(b))
            if (f.cmd == 0x6B && f.data.startsWith('R') && !reads.isEmpty())
                ++reads.last();
        return wire.feed(b);
    });
    TDatecsReceiptOptions options;
    options.employee = 1;
    options.mark = {"Fiscal", 10};
    boxes.answer(QMessageBox::No);
    for (int i = 0; i < 40; ++i) {
        TCheckData c;
        c.num = QString::number(i + 1);
        TCheckRow r;
        r.id = i + 1;
        r.assortId = 111;
        r.name = QStringLiteral("Кофе американо");
        r.taxGroup = QStringLiteral("1");
        r.portion = r.cnt = 1;
        r.price = r.originPrice = r.summa = 33;
        c.rows << r;
        c.payments << ReceiptMath::TPayment{r.summa, 1, 1};
        reads << 0;
        ASSERT_TRUE(PrintReceiptDatecsFP3530T(dev, c, false, false, options))
            << i << boxes.lastText().toStdString();
    }
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(wire.articles().size(), 1);
    EXPECT_EQ(reads.first(), 1);
    EXPECT_EQ(reads.last(), reads.first()) << "the 40th receipt";
    EXPECT_DOUBLE_EQ(reg.dayReturns(), 40 * 33);
    setPendingReceipts(nullptr);
}

// Thirty one-row receipts of one item on each model, its name plain, with a letter outside Windows-1251 (the
// printer holds "?" for it) or with a comma (inside the answer's last field): the item keeps one article all
// day and every receipt reads it once. (Returns of one sale, so that nothing is written to the database.)
class DatecsArticleNames : public testing::TestWithParam<std::tuple<const char *, const char *>>
{
};

TEST_P(DatecsArticleNames, ThirtyReceiptsKeepOneArticleReadOnceEach)
{
    const QString model = QString::fromLatin1(std::get<0>(GetParam()));
    const QString name = QString::fromUtf8(std::get<1>(GetParam()));
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    setPendingReceipts(&pending);
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TFiscalRegister reg{model};
    TDatecsWireRegister wire{reg, model};
    TDatecsDevice dev{model, {}};
    QList<int> reads; // article reads of each receipt
    int programmed = 0;
    dev.link().openInProcess([&](const QByteArray &b) {
        for (const DatecsWire::TFrame &f : DatecsRequestFrames(b)) {
            if (f.cmd == 0x6B && f.data.startsWith('R') && !reads.isEmpty())
                ++reads.last();
            if (f.cmd == 0x6B && f.data.startsWith('P'))
                ++programmed;
        }
        return wire.feed(b);
    });
    TDatecsReceiptOptions options;
    options.employee = 1;
    options.mark = {"Fiscal", 10};
    if (model != "DatecsFP3530T") {
        // The sale the returns name, sold by its tax group.
        const QByteArray open = "1," + wire.operatorPassword + ",1";
        for (const auto &[cmd, data] : std::initializer_list<std::pair<quint8, QByteArray>>{
                 {0x30, open}, {0x31, "Tea\t\xC0"
                                      "10.00"},
                 {0x35, "\tP10.00"},
                 {0x38, {}}})
            ASSERT_FALSE(dev.link().execute(cmd, data).failed());
        options.storno = TDatecsStorno{'R', dev.LastDocument(), {}};
        ASSERT_TRUE(options.storno->original.known());
    }
    boxes.answer(QMessageBox::No);
    for (int i = 0; i < 30; ++i) {
        TCheckData c;
        c.num = QString::number(i + 1);
        TCheckRow r;
        r.id = i + 1;
        r.assortId = 111;
        r.name = name;
        r.taxGroup = QStringLiteral("1");
        r.portion = r.cnt = 1;
        r.price = r.originPrice = r.summa = 33;
        c.rows << r;
        c.payments << ReceiptMath::TPayment{r.summa, 1, 1};
        reads << 0;
        const bool printed = model == "DatecsFP3530T" ? PrintReceiptDatecsFP3530T(dev, c, false, false, options)
                             : model == "DatecsFP77"  ? PrintReceiptDatecsFP77(dev, c, false, false, options)
                                                      : PrintReceiptDatecsFP3141T(dev, c, false, false, options);
        ASSERT_TRUE(printed) << i << boxes.lastText().toStdString();
    }
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(wire.articles().size(), 1);
    EXPECT_EQ(programmed, 1);
    EXPECT_EQ(reads, QList<int>(30, 1));
    EXPECT_DOUBLE_EQ(reg.dayReturns(), 30 * 33);
    setPendingReceipts(nullptr);
}

INSTANTIATE_TEST_SUITE_P(ModelsAndNames, DatecsArticleNames,
                         testing::Combine(testing::Values("DatecsFP3530T", "DatecsFP77", "DatecsFP3141T"),
                                          testing::Values("Кофе американо", "Café glacé", "Суп, гороховый")),
                         [](const auto &info) {
                             const std::string name = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param)) + '_' +
                                    (name == "Café glacé"       ? "LetterOutsideCp1251"
                                     : name == "Суп, гороховый" ? "Comma"
                                                                : "Plain");
                         });
