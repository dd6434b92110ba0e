#include "core/Messages.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/FiscalDevices.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/ReceiptMath.h"
#include "fiscal/ShtrihReceipt.h"
#include "tests/support/PtyWire.h"
#include "tests/support/TempDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace ShtrihWire;

TEST(ShtrihFrame, LrcAndDamage)
{
    // Short status with the administrator's password 30: LRC = 05 ^ 10 ^ 1E = 0B.
    EXPECT_EQ(Encode(0x10, Int(30, 4)), QByteArray::fromHex("0205101e0000000b"));
    TFrame f;
    QByteArray buf = Encode(0x80, "abc");
    ASSERT_EQ(Take(buf, f), Scan::Frame);
    EXPECT_EQ(f.cmd, 0x80);
    EXPECT_EQ(f.data, "abc");
    QByteArray bad = Encode(0x80, "abc");
    bad[4] = 'x';
    EXPECT_EQ(Take(bad, f), Scan::Bad);
    QByteArray cut = Encode(0x80, "abc").left(4);
    EXPECT_EQ(Take(cut, f), Scan::Incomplete);
    // Random damage never crashes the parser.
    for (int i = 0; i < 2000; ++i) {
        QByteArray g = Encode(0x85, QByteArray(30, char(i)));
        g[i % g.size()] = char(g[i % g.size()] ^ (1 << (i % 8)));
        if (i % 3 == 0)
            g.truncate(i % g.size());
        for (int k = 0; k < 100 && !g.isEmpty(); ++k) {
            while (!g.isEmpty() && g[0] != Stx)
                g.remove(0, 1);
            if (Take(g, f) == Scan::Incomplete)
                break;
        }
    }
}

namespace
{

struct ShtrihWireFixture {
    TFiscalRegister reg{QStringLiteral("ShtrihM-FR-K")};
    TShtrihWireRegister wire{reg};
    QByteArray fromHost; // every byte the program put on the line, in order
    PtyWire pty{[this](const QByteArray &b) {
        fromHost.append(b);
        return wire.feed(b);
    }};
    TDriver drv{QStringLiteral("/nonexistent/none.dat")};
    ShtrihWireFixture()
    {
        drv.setPort(pty.path(), 115200);
        drv.link().timing.byteTimeoutMs = 60;
        drv.link().timing.replyTimeoutMs = 200;
    }
    template <class F> auto onDevice(F f) { return pty.withDevice(f); }
};

} // namespace

TEST(ShtrihLink, SimulatedPrinterTakesTheLinesTime)
{
    // Every byte in and out at 1200 baud, 10 bits a byte: an ENQ and its NAK take 2 * 8.3 ms at least.
    TFiscalRegister reg{QStringLiteral("ShtrihM-FR-K")};
    TShtrihWireRegister wire{reg};
    wire.paceBaud = 1200;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(wire.feed(QByteArray(1, '\x05')), QByteArray(1, '\x15'));
    EXPECT_GE(t.nsecsElapsed(), qint64(2) * 10 * 1000000000 / 1200);
}

TEST(ShtrihLink, LostReplyIsFetchedNotRepeatedAndNakResends)
{
    ShtrihWireFixture f;
    f.drv.SetOperatorPassword();
    f.drv.setProperty("Summ1", 100.0);
    f.onDevice([&] { f.wire.loseReplyOnFrame = 1; });
    EXPECT_EQ(f.drv.CashIncome(), 0);
    f.onDevice([&] {
        EXPECT_DOUBLE_EQ(f.reg.drawerCash(), 100);
        EXPECT_EQ(f.wire.commandsDone(), 1);
        f.wire.nakOnFrame = 1;
    });
    EXPECT_EQ(f.drv.CashOutcome(), 0);
    EXPECT_DOUBLE_EQ(f.onDevice([&] { return f.reg.drawerCash(); }), 0);
    EXPECT_EQ(f.drv.link().framesSent(), 3);

    // A wrong password is the printer's refusal; silence is "no connection".
    f.drv.setProperty("Password", 77);
    EXPECT_EQ(f.drv.CashIncome(), 0x4F);
    EXPECT_EQ(f.drv.ResultCodeDescription(), "Неверный пароль");
    f.pty.silence();
    EXPECT_EQ(f.drv.CashIncome(), kShtrihNoAnswer);
    EXPECT_EQ(f.drv.ResultCodeDescription(), "Нет связи");
}

// Commands back to back, a receipt among them: every reply is acknowledged on the line before the next
// command's ENQ, so the printer never answers an ENQ with a reply it still holds.
TEST(ShtrihLink, EveryReplyIsAcknowledgedBeforeTheNextCommand)
{
    ShtrihWireFixture f;
    // Long time-outs, not the fixture's short ones: a reply that a busy machine delays past a time-out is
    // fetched with another ENQ, as the protocol has it, and that line is not the one this test reads. The
    // simulated printer answers within a millisecond or so, far inside them.
    f.drv.link().timing.byteTimeoutMs = 3000;
    f.drv.link().timing.replyTimeoutMs = 10000;
    f.drv.SetOperatorPassword();
    f.drv.setProperty("Price", 10.0);
    f.drv.setProperty("Quantity", 1.0);
    f.drv.setProperty("Department", 1);
    f.drv.setProperty("Tax1", 1);
    f.drv.setProperty("CutType", true);
    const int rounds = 36, commands = 9 * rounds;
    for (int i = 0; i < rounds; ++i) {
        f.drv.setProperty("Summ1", 50.0);
        ASSERT_EQ(f.drv.CashIncome(), 0);
        f.drv.setProperty("CheckType", 0);
        ASSERT_EQ(f.drv.OpenCheck(), 0);
        for (int line = 0; line < 3; ++line)
            ASSERT_EQ(f.drv.Sale(), 0);
        f.drv.setProperty("Summ1", 30.0);
        ASSERT_EQ(f.drv.CloseCheck(), 0);
        ASSERT_EQ(f.drv.CutCheck(), 0);
        ASSERT_EQ(f.drv.OpenDrawer(), 0);
        ASSERT_EQ(f.drv.CashOutcome(), 0);
    }

    // The host's side of the line read as E (ENQ), F (a whole frame), A (ACK), N (NAK), once the last
    // reply's ACK has come through.
    QElapsedTimer waited;
    waited.start();
    while (!f.onDevice([&] { return f.fromHost.endsWith(Ack); }) && waited.elapsed() < 10000)
        QThread::msleep(5);
    QByteArray rest = f.onDevice([&] { return f.fromHost; });
    QString shape;
    while (!rest.isEmpty()) {
        const char c = rest[0];
        if (c == Stx) {
            TFrame frame;
            ASSERT_EQ(Take(rest, frame), Scan::Frame) << rest.toHex().toStdString();
            shape += QLatin1Char('F');
            continue;
        }
        shape += c == Enq   ? QLatin1Char('E')
                 : c == Ack ? QLatin1Char('A')
                 : c == Nak ? QLatin1Char('N')
                            : QLatin1Char('?');
        rest.remove(0, 1);
    }
    EXPECT_EQ(shape.toStdString(), QStringLiteral("EFA").repeated(commands).toStdString());
    EXPECT_EQ(f.onDevice([&] { return f.wire.commandsDone(); }), commands);
}

// The simulated printer answers as the printer does: the commands a driver asks when it connects (FCh, 11h,
// 13h, E0h), the operator's number in the replies of its documents, the through number of a cash in or out,
// a refusal as its code alone, a drawer that keeps only what a sale took, its change given back, a closing
// paid short refused whole, and the mode of the open document (8.0 a sale, 8.2 a return).
TEST(ShtrihPrinter, RepliesAsTheDeviceDoes)
{
    TFiscalRegister reg{QStringLiteral("ShtrihM-FR-K")};
    TShtrihWireRegister wire{reg};
    const auto ask = [&](quint8 cmd, const QByteArray &data) {
        QByteArray out = wire.feed(Encode(cmd, data));
        EXPECT_EQ(out.left(1), QByteArray(1, Ack));
        out.remove(0, 1);
        TFrame f;
        EXPECT_EQ(Take(out, f), Scan::Frame);
        wire.feed(QByteArray(1, Ack));
        EXPECT_EQ(f.cmd, cmd);
        return std::pair<int, QByteArray>{f.data.isEmpty() ? -1 : int(quint8(f.data[0])), f.data.mid(1)};
    };
    const QByteArray op = Int(1, 4), admin = Int(30, 4);
    // The short status of operator 1: flags, the mode byte (its number, and its kind in the high half),
    // submode 0, the operations of the open receipt (low byte; the high one five bytes on) and the rest.
    const auto status = [](char mode, char operations = 0) {
        return QByteArray(1, 1) + Int(0, 2) + mode + char(0) + operations + QByteArray(8, 0);
    };
    // One line of 1.000 x 10.00 in tax group 1.
    const QByteArray line =
        op + Int(1000, 5) + Int(1000, 5) + char(1) + char(1) + QByteArray(3, 0) + QByteArray(40, 0);
    // A closing with this much cash (in hundredths) and no other payment.
    const auto close = [&](qint64 cash) {
        return op + Int(cash, 5) + QByteArray(15, 0) + Int(0, 2) + QByteArray(4, 0) + QByteArray(40, 0);
    };
    struct Case {
        quint8 cmd;
        QByteArray data;
        int code;
        QByteArray reply; // empty: only its size is checked
        int size;
    } cases[] = {
        {0xFC, {}, 0, {}, 6 + 12},
        {0x11, admin, 0, {}, 46},
        {0x13, op, 0, QByteArray(1, 1), 1},
        {0xE0, op, 0, QByteArray(1, 1), 1},
        {0x50, op + Int(10000, 5), 0, QByteArray(1, 1) + Int(1, 2), 3},
        {0x51, op + Int(3000, 5), 0, QByteArray(1, 1) + Int(2, 2), 3},
        {0x51, op + Int(100000, 5), 0x46, QByteArray(), 0}, // more than the drawer's 70.00
        {0x40, op, 0x4F, QByteArray(), 0},                  // the X report is the administrator's
        {0x40, admin, 0, QByteArray(1, 30), 1},
        {0x8D, op + char(0), 0, QByteArray(1, 1), 1},
        {0x80, line, 0, QByteArray(1, 1), 1},
        {0x10, op, 0, status(0x08, 1), 14}, // 8.0: a sale is open, one operation in it
        // Payments below the total refuse the closing and leave nothing paid.
        {0x85, close(500), 0x45, QByteArray(), 0},
        {0x85, close(5000), 0, QByteArray(1, 1) + Int(4000, 5), 6}, // 50.00 tendered for 10.00: 40.00 change
        {0x8D, op + char(2), 0, QByteArray(1, 1), 1},
        {0x10, op, 0, status(0x28), 14}, // 8.2: a return of a sale is open, nothing in it yet
        {0x82, line, 0, QByteArray(1, 1), 1},
        {0x86, op + Int(100, 5) + QByteArray(4, 0) + QByteArray(40, 0), 0, QByteArray(1, 1), 1},
        {0x10, op, 0, status(0x28, 2), 14},      // the line and its discount
        {0x85, close(0), 0x45, QByteArray(), 0}, // nothing paid
        {0x88, op, 0, QByteArray(1, 1), 1},
        {0x10, op, 0, status(0x02), 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.cmd));
        const auto [code, reply] = ask(c.cmd, c.data);
        EXPECT_EQ(code, c.code) << ShtrihErrorText(code).toStdString();
        EXPECT_EQ(reply.size(), c.size);
        if (!c.reply.isEmpty()) {
            EXPECT_EQ(reply.toHex(), c.reply.toHex());
        }
        if (c.cmd == 0xFC) {
            EXPECT_EQ(ReceiptMath::FromCp1251(reply.mid(6)), QStringLiteral("ШТРИХ-М-ФР-К"));
        }
        if (c.cmd == 0x11) {
            EXPECT_EQ(quint8(reply[0]), 30); // the operator: the administrator
        }
    }
    EXPECT_DOUBLE_EQ(reg.drawerCash(), 100 - 30 + 10);
    EXPECT_EQ(ShtrihErrorText(0x46), QStringLiteral("Не хватает наличности в кассе"));
}

TEST(ShtrihDriver, PropertiesAndSlipTables)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("tavernalink.dat");
    TDriver drv(file);
    EXPECT_EQ(drv.ItemByName("password")->MemID, 188);
    EXPECT_EQ(drv.ItemByMemID(464)->Name, "SlipStringIntervals");
    EXPECT_FALSE(drv.ItemByName("ResultCode")->IsWritable);
    EXPECT_EQ(drv.SlipClose.GetCount(), 110);
    EXPECT_EQ(drv.SlipConfigure.GetCount(), 202);

    // 255 is a legal interval, 256 is refused naming the field.
    TDrvField &row1 = drv.SlipConfigure.Items(3);
    row1.setAsString("255");
    try {
        row1.setAsString("256");
        FAIL();
    } catch (const EDeviceError &e) {
        EXPECT_TRUE(e.message().contains("Интервал между строками: 1 и 2")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("1..255"));
    }
    EXPECT_EQ(row1.AsString(), "255");

    // SetFields: the three table-10 values by property name and the 199 intervals as one text.
    drv.SetFields(drv.SlipConfigure);
    EXPECT_EQ(drv.property("SlipDocumentWidth").toInt(), 810);
    const QString intervals = drv.property("SlipStringIntervals").toString();
    ASSERT_EQ(intervals.size(), 199);
    EXPECT_EQ(intervals.at(0).unicode(), 255);
    EXPECT_EQ(intervals.at(1).unicode(), 24);

    // The saved file holds the layout only (no password); a short file leaves the rest at the defaults.
    drv.SlipOpen.Items(0).setAsString("5");
    drv.AdminPassword = 4321;
    drv.SaveToFile();
    const QByteArray saved = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_FALSE(saved.contains("4321"));
    QList<QByteArray> lines = saved.split('\n');
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.mid(0, 2).join('\n').replace("=5", "=6"));
    f.close();
    TDriver again(file);
    EXPECT_EQ(again.SlipOpen.Items(0).AsString(), "6");
    EXPECT_EQ(again.SlipOpen.Items(1).AsString(), "1");
    EXPECT_EQ(again.SlipConfigure.Items(3).AsString(), "24");
    EXPECT_EQ(again.AdminPassword, 30);
}

TEST(ShtrihDriver, ReadFieldsTakesThePrintersRangeFirst)
{
    ShtrihWireFixture f;
    f.onDevice([&] {
        f.wire.setCell(10, 1, 1, {850, 100, 900}); // wider than the default 360..810
        f.wire.setCell(10, 1, 2, {1070, 50, 10000});
        f.wire.setCell(10, 1, 3, {0, 0, 3});
        for (int row = 1; row <= 199; ++row)
            f.wire.setCell(11, row, 1, {30, 1, 255});
    });
    f.drv.ReadFields(f.drv.SlipConfigure);
    EXPECT_EQ(f.drv.SlipConfigure.Items(0).AsString(), "850");
    EXPECT_EQ(f.drv.SlipConfigure.Items(0).MaxValue, 900);
    EXPECT_EQ(f.drv.SlipConfigure.Items(201).AsString(), "30");
    EXPECT_EQ(f.drv.ReadTableDef(10, 1, 1, 7), 850);
    f.drv.setProperty("Password", 99);
    EXPECT_EQ(f.drv.ReadTableDef(10, 1, 1, 7), 7) << "a failed read gives the default";
}

// A field's values take its own size: the structure's least and greatest values of a one-byte field, a
// one-byte value written to it (a two-byte value is refused by the printer), and the closing answer's
// operator byte before the change.
TEST(ShtrihDriver, FieldSizesAndTheClosingAnswer)
{
    ShtrihWireFixture f;
    f.onDevice([&] {
        f.wire.setCell(17, 1, 5, {3, 1, 9});
        f.wire.setCell(10, 1, 2, {1070, 50, 10000});
    });
    f.drv.setProperty("Password", 30);
    f.drv.setProperty("TableNumber", 17);
    f.drv.setProperty("RowNumber", 1);
    f.drv.setProperty("FieldNumber", 5);
    ASSERT_EQ(f.drv.ReadTable(), 0);
    EXPECT_EQ(f.drv.property("ValueOfFieldInteger").toInt(), 3);
    EXPECT_EQ(f.drv.property("MINValueOfField").toInt(), 1);
    EXPECT_EQ(f.drv.property("MAXValueOfField").toInt(), 9);
    f.drv.setProperty("ValueOfFieldInteger", 7);
    ASSERT_EQ(f.drv.WriteTable(), 0) << f.drv.ResultCodeDescription().toStdString();
    EXPECT_EQ(f.onDevice([&] { return f.wire.cell(17, 1, 5).value; }), 7);
    f.drv.setProperty("TableNumber", 10);
    f.drv.setProperty("FieldNumber", 2);
    f.drv.setProperty("ValueOfFieldInteger", 2000);
    ASSERT_EQ(f.drv.WriteTable(), 0);
    EXPECT_EQ(f.onDevice([&] { return f.wire.cell(10, 1, 2).value; }), 2000);

    f.drv.setProperty("Password", 1);
    f.drv.setProperty("CheckType", 0);
    ASSERT_EQ(f.drv.OpenCheck(), 0);
    f.drv.setProperty("Price", 10.0);
    f.drv.setProperty("Quantity", 1.0);
    f.drv.setProperty("Department", 1);
    f.drv.setProperty("Tax1", 1);
    ASSERT_EQ(f.drv.Sale(), 0);
    f.drv.setProperty("Summ1", 50.0);
    ASSERT_EQ(f.drv.CloseCheck(), 0);
    EXPECT_DOUBLE_EQ(f.drv.property("Change").toDouble(), 40);
}

namespace
{

class ShtrihReceipt : public testing::Test
{
protected:
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    TPendingReceipts pending{dir.filePath("pending.txt")};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    ShtrihWireFixture dev;
    TMarkOptions mark{"Fiscal", 10};
    int checkId = 0;

    void SetUp() override
    {
        setPendingReceipts(&pending);
        setFiscalDelay([](int) {});
    }
    void TearDown() override
    {
        setPendingReceipts(nullptr);
        setFiscalDelay({});
    }
    // Two lines of 100.00 at list price charged 180.00 in all.
    void makeCheck(const QStringList &payments)
    {
        Db::Exec("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, doc_type, fiscal, summa) "
                 "values (7, 1, 5, '100050002', 0, 1, 180)");
        checkId = Db::SelectOne("select max(id) as id from jrn_hd_checks")->value("id").toInt();
        const QString rc = QStringLiteral("insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, "
                                          "origin_price, price, summa, tax_group, reject) values "
                                          "(gen_id(gen_id_jrn_rc_checks, 1), %1, %2)")
                               .arg(checkId);
        Db::Exec(rc.arg("101, 1, 1, 100, 90, 90, '1', 0"));
        Db::Exec(rc.arg("111, 2, 1, 100, 90, 90, '1', 0"));
        for (const QString &p : payments)
            Db::Exec(QStringLiteral("insert into jrn_check_payments (id, doc_id, payment_type, summa, "
                                    "exchange_rate) values (gen_id(gen_id_jrn_check_payments, 1), %1, %2, 1)")
                         .arg(checkId)
                         .arg(p));
    }
    int cashPrintCnt()
    {
        return Db::SelectOne(QStringLiteral("select cash_print_cnt from jrn_hd_checks where id = ") +
                             QString::number(checkId))
            ->value("cash_print_cnt")
            .toInt();
    }
};

} // namespace

TEST_F(ShtrihReceipt, ReceiptDiscountPaymentSumsAndMark)
{
    Db::Exec("update dict_assortment set name = '12345678901234567890123456789012345678901234567890' "
             "where id = 101");
    makeCheck({"1, 100", "3, 50", "1, 60"}); // the last cash is cut to the 30 left
    ASSERT_TRUE(PrintReceiptShtrihM(dev.drv, LoadCheck(checkId), false, true, mark))
        << boxes.lastText().toStdString();
    dev.onDevice([&] {
        EXPECT_DOUBLE_EQ(dev.reg.daySales(), 180);
        EXPECT_DOUBLE_EQ(dev.reg.dayDiscounts(), 20);
        EXPECT_DOUBLE_EQ(dev.reg.dayByPayment().value(1), 130); // Summ1: cash
        EXPECT_DOUBLE_EQ(dev.reg.dayByPayment().value(3), 50);  // Summ4: card
        const QString tape = dev.reg.tape().join('\n');
        EXPECT_TRUE(tape.contains("1234567890123456789012345678901234567890 1.000 x 100.00"))
            << tape.toStdString();
        EXPECT_FALSE(tape.contains("12345678901234567890123456789012345678901"));
        EXPECT_TRUE(tape.contains("СКИДКА 20.00"));
    });
    EXPECT_EQ(cashPrintCnt(), 1);
}

// A printer still printing answers 50h and, after a paper stop, 58h: the receipt waits on its status (10h)
// and tells it to go on (B0h), every line registered once and no question asked.
TEST_F(ShtrihReceipt, WaitsWhileThePrinterPrints)
{
    makeCheck({"1, 180"});
    dev.onDevice([&] { dev.wire.printingPolls = 3; });
    ASSERT_TRUE(PrintReceiptShtrihM(dev.drv, LoadCheck(checkId), false, true, mark))
        << boxes.lastText().toStdString();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_DOUBLE_EQ(dev.onDevice([&] { return dev.reg.daySales(); }), 180);

    Db::Exec(QStringLiteral("update jrn_hd_checks set cash_print_cnt = 0 where id = ") + QString::number(checkId));
    dev.onDevice([&] { dev.wire.paperStop = true; });
    ASSERT_TRUE(PrintReceiptShtrihM(dev.drv, LoadCheck(checkId), false, true, mark));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_DOUBLE_EQ(dev.onDevice([&] { return dev.reg.daySales(); }), 360);

    // A printer that never ends is given up after the bounded wait: the line's error is asked about.
    dev.drv.printWaitMs = 100;
    dev.onDevice([&] { dev.wire.printingPolls = 1000000; });
    boxes.answer(QMessageBox::No);
    Db::Exec(QStringLiteral("update jrn_hd_checks set cash_print_cnt = 0 where id = ") + QString::number(checkId));
    EXPECT_FALSE(PrintReceiptShtrihM(dev.drv, LoadCheck(checkId), false, true, mark));
    EXPECT_FALSE(boxes.shown().empty());
    dev.onDevice([&] { dev.wire.printingPolls = 0; });
}

// A partner's row is left out of the receipt and printed on its slip, on the receipt ribbon, after it.
TEST_F(ShtrihReceipt, PartnerSlipsFollowTheSale)
{
    Db::Exec("insert into dict_partners (id, name) values (9101, 'ООО Фермер')");
    Db::Exec("insert into dict_groups (id, name, parent_id, attributes, tax_group, partner_id) "
             "values (901, 'Партнер', 1, 0, '', 9101)");
    Db::Exec("update dict_assortment set grp_id = 901 where id = 104");
    makeCheck({"1, 200"});
    Db::Exec(QStringLiteral("insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, "
                            "summa, tax_group, reject) values (gen_id(gen_id_jrn_rc_checks, 1), %1, 104, 3, 1, "
                            "20, 20, 20, '', 0)")
                 .arg(checkId));
    ASSERT_TRUE(PrintReceiptShtrihM(dev.drv, LoadCheck(checkId), false, true, mark))
        << boxes.lastText().toStdString();
    const QStringList t = dev.onDevice([&] { return dev.reg.tape(); });
    const qsizetype partner = t.indexOf("ООО Фермер");
    ASSERT_GT(partner, 0) << t.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(dev.onDevice([&] { return dev.reg.daySales(); }), 180) << "the partner's row is not fiscal";
    EXPECT_TRUE(t.mid(partner).join('\n').contains("Сметана")) << t.join('\n').toStdString();
}

TEST_F(ShtrihReceipt, ReturnIsNotMarkedAndAFailedCloseIsFalse)
{
    makeCheck({"1, 180"});
    ASSERT_TRUE(PrintReceiptShtrihM(dev.drv, LoadCheck(checkId), false, false, mark));
    EXPECT_DOUBLE_EQ(dev.onDevice([&] { return dev.reg.dayReturns(); }), 180);
    EXPECT_EQ(cashPrintCnt(), 0);

    // Paid below the total: the printer refuses to close, the receipt is cancelled, false comes back.
    Db::Exec(QStringLiteral("update jrn_check_payments set summa = 100 where doc_id = ") +
             QString::number(checkId));
    EXPECT_FALSE(PrintReceiptShtrihM(dev.drv, LoadCheck(checkId), false, true, mark));
    EXPECT_EQ(boxes.lastText(), "Сумма всех типов оплаты меньше итога чека");
    dev.onDevice([&] {
        EXPECT_EQ(dev.reg.receipt(), TFiscalRegister::Receipt::None);
        EXPECT_DOUBLE_EQ(dev.reg.daySales(), 0);
    });
    EXPECT_EQ(cashPrintCnt(), 0);
}

// The checks journal's reject of a row on a printed check: the row's return on the program's printer; the
// reject removed: the row's sale again. The check stays printed once.
TEST_F(ShtrihReceipt, JournalRejectPrintsTheRowsReturn)
{
    makeCheck({"1, 180"});
    ASSERT_TRUE(PrintReceiptShtrihM(dev.drv, LoadCheck(checkId), false, true, mark));
    dev.drv.link().close(); // the port is the program's driver's now
    TDriver &program = GetDriver();
    program.setPort(dev.pty.path(), 115200);
    program.link().timing = dev.drv.link().timing;
    const std::shared_ptr<void> unplug(nullptr, [&](void *) { program.setPort(QString(), 9600); });
    TFiscalReceiptService service([] { return nullptr; },
                                  [] {
                                      TFiscalDispatchSettings s;
                                      s.printMode = "Fiscal";
                                      s.cashPrinter = "ShtrihM-FR-K";
                                      s.receipt.mark = {"Fiscal", 10};
                                      return s;
                                  });
    const int row = LoadCheck(checkId).rows[1].id;
    EXPECT_EQ(service.printJournalRow(checkId, row, true), FiscalOutcome::Printed)
        << boxes.lastText().toStdString();
    EXPECT_DOUBLE_EQ(dev.onDevice([&] { return dev.reg.dayReturns(); }), 90);
    EXPECT_EQ(service.printJournalRow(checkId, row, false), FiscalOutcome::Printed);
    dev.onDevice([&] {
        EXPECT_DOUBLE_EQ(dev.reg.daySales(), 270);
        EXPECT_EQ(dev.reg.lastReceiptNo(), 3);
    });
    EXPECT_EQ(cashPrintCnt(), 1);
}

TEST_F(ShtrihReceipt, LostRepliesAndNaksAtEveryStepRegisterOnce)
{
    makeCheck({"1, 180"});
    dev.drv.link().timing.replyTimeoutMs = 60;
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        Db::Exec(QStringLiteral("update jrn_hd_checks set cash_print_cnt = 0 where id = ") +
                 QString::number(checkId));
        dev.onDevice([&] {
            dev.wire.loseReplyOnFrame = n;
            dev.wire.nakOnFrame = 11 - n;
        });
        const double before = dev.onDevice([&] { return dev.reg.daySales(); });
        ASSERT_TRUE(PrintReceiptShtrihM(dev.drv, LoadCheck(checkId), false, true, mark));
        EXPECT_DOUBLE_EQ(dev.onDevice([&] { return dev.reg.daySales(); }) - before, 180);
        EXPECT_EQ(cashPrintCnt(), 1);
    }
}
