#include "fiscal/DatecsProtocol.h"
#include "fiscal/DatecsWireRegister.h"
#include "fiscal/ReceiptMath.h"
#include "tests/support/PtyWire.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace DatecsWire;

TEST(DatecsFrame, EncodesLengthSequenceAndChecksum)
{
    const QByteArray f = EncodeRequest(0x20, 0x4A, "W");
    // LEN 25h (four fixed bytes and one of data); the sum of LEN..05 is 00EBh.
    EXPECT_EQ(f, QByteArray::fromHex("0125204a5705") + QByteArray("\x30\x30\x3e\x3b", 4) + '\x03');
    QByteArray buf = QByteArray("\x16\x16") + f;
    EXPECT_EQ(LeadingBytes(buf), QByteArray("\x16\x16"));
    TFrame r;
    ASSERT_EQ(TakeRequest(buf, r), Scan::Frame);
    EXPECT_EQ(r.seq, 0x20);
    EXPECT_EQ(r.cmd, 0x4A);
    EXPECT_EQ(r.data, "W");
    EXPECT_TRUE(buf.isEmpty());

    QByteArray st(6, '\0');
    SetStatusBit(st, NoPaper);
    QByteArray reply = EncodeReply(0x21, 0x35, "R0.00", st);
    ASSERT_EQ(TakeReply(reply, r), Scan::Frame);
    EXPECT_EQ(r.data, "R0.00");
    EXPECT_EQ(quint8(r.status[2]), 0x81); // bit 7 is always set on the wire
}

// Damaged replies never crash the parser and never pass for a different frame.
TEST(DatecsFrame, DamagedFramesAreRefused)
{
    QByteArray st(6, '\0');
    const QByteArray good = EncodeReply(0x30, 0x3A, "12.50,A", st);
    TFrame r;
    QByteArray cut = good.left(good.size() - 3);
    EXPECT_EQ(TakeReply(cut, r), Scan::Incomplete);
    QByteArray wrongSum = good;
    wrongSum[good.size() - 2] = char(wrongSum[good.size() - 2] ^ 1);
    EXPECT_EQ(TakeReply(wrongSum, r), Scan::Bad);
    QByteArray tooShort = QByteArray::fromHex("0122") + good.mid(2);
    EXPECT_EQ(TakeReply(tooShort, r), Scan::Bad);

    QRandomGenerator rng(25);
    for (int i = 0; i < 3000; ++i) {
        QByteArray buf = good;
        switch (i % 4) {
        case 0: // one bit flipped
            buf[rng.bounded(int(buf.size()))] ^= char(1 << rng.bounded(8));
            break;
        case 1: // cut anywhere
            buf.truncate(rng.bounded(int(buf.size())));
            break;
        case 2: // garbage
            buf.resize(rng.bounded(600));
            for (char &c : buf)
                c = char(rng.bounded(256));
            break;
        case 3: // oversized length byte
            buf[1] = char(0xFF);
            break;
        }
        for (int guard = 0; guard < 2000 && !buf.isEmpty(); ++guard) {
            LeadingBytes(buf);
            const Scan s = TakeReply(buf, r);
            if (s == Scan::Incomplete)
                break;
            if (s == Scan::Frame && i % 4 != 2) {
                EXPECT_EQ(r.data, "12.50,A");
                EXPECT_EQ(r.seq, 0x30);
            }
        }
    }
}

namespace
{

// A printer of the P protocol (the FP77 speaks it); the FP-3530T's own dialect has a test of its own.
struct WireFixture {
    explicit WireFixture(const char *model = "DatecsFP77")
        : reg(QString::fromLatin1(model)), wire(reg, reg_model(model))
    {
        link.cis = QLatin1String(model) == QLatin1String("DatecsFP3530T");
        link.timing.replyTimeoutMs = 150;
        EXPECT_TRUE(link.open(pty.path(), 115200));
    }
    static QString reg_model(const char *m) { return QString::fromLatin1(m); }
    TFiscalRegister reg;
    TDatecsWireRegister wire;
    PtyWire pty{[this](const QByteArray &b) { return wire.feed(b); }};
    TDatecsLink link;
};

} // namespace

TEST(DatecsLink, RepeatsOnNakAndAnswersALostReplyFromTheLastOne)
{
    WireFixture f;
    f.pty.withDevice([&] { f.wire.nakOnFrame = 1; });
    TDatecsAnswer a = f.link.execute(0x4A);
    EXPECT_TRUE(a.answered);
    EXPECT_FALSE(a.failed());
    EXPECT_EQ(f.link.framesSent(), 2);

    // A cash deposit whose reply is lost: the repeat is answered from the last reply, the cash moves once.
    f.pty.withDevice([&] { f.reg.loseReplyOnCall = 1; });
    a = f.link.execute(0x46, "100.00");
    EXPECT_TRUE(a.answered);
    EXPECT_EQ(a.data, "P,100.00,100.00,0.00"); // ExitCode, cash, deposits, withdrawals
    EXPECT_EQ(f.pty.withDevice([&] { return f.reg.drawerCash(); }), 100.0);
    EXPECT_EQ(f.link.framesSent(), 4);

    // A busy printer sends SYN before its reply.
    f.pty.withDevice([&] { f.wire.synBeforeReply = 3; });
    EXPECT_TRUE(f.link.execute(0x4A).answered);
}

TEST(DatecsLink, SilenceEndsInTheTimeOutStatus)
{
    WireFixture f;
    f.link.timing.replyTimeoutMs = 40;
    f.pty.silence();
    const TDatecsAnswer a = f.link.execute(0x46, "5.00");
    EXPECT_FALSE(a.answered);
    EXPECT_TRUE(a.failed());
    EXPECT_EQ(f.link.framesSent(), 3);
    EXPECT_EQ(f.reg.drawerCash(), 0.0);
}

// The simulated printer answers with the published layout: a fiscalised printer at rest sets only its
// fiscal-memory flags, an open receipt sets 2.3, and each refusal its own error bit with the general one.
TEST(DatecsLink, StatusBytesAsThePrintersSetThem)
{
    WireFixture f;
    TDatecsAnswer a = f.link.execute(0x4A, "W");
    EXPECT_FALSE(a.failed());
    EXPECT_EQ(a.status, QByteArray::fromHex("00000000061a"));
    a = f.link.execute(0x30, "1,0000,1");
    EXPECT_FALSE(a.failed());
    EXPECT_EQ(a.status, QByteArray::fromHex("00000800061a")) << "a receipt merely open is no error";
    a = f.link.execute(0x30, "1,0000,1");
    EXPECT_EQ(a.status, QByteArray::fromHex("20020800061a")) << "a second receipt is not allowed";
    f.pty.withDevice([&] { f.reg.paperOut = true; });
    a = f.link.execute(0x36, "text");
    EXPECT_EQ(a.status, QByteArray::fromHex("20000900061a")) << "no paper";
    f.pty.withDevice([&] { f.reg.paperOut = false; });
    a = f.link.execute(0x3C);
    a = f.link.execute(0x30, "1,9999,1");
    EXPECT_TRUE(a.statusBit(NotAllowed)) << "a wrong operator password is refused";
    a = f.link.execute(0x30, "17,0000,1");
    EXPECT_TRUE(a.statusBit(SyntaxError)) << "operators are 1-16";
    a = f.link.execute(0x7E);
    EXPECT_EQ(a.status, QByteArray::fromHex("22000000061a"));
    EXPECT_TRUE(a.data.isEmpty());
}

// A return receipt (2Eh) opens only for a document the printer issued, named by its reversal type and
// number and, for a receipt filled row by row, the sale's unique number, date and time and fiscal memory;
// it answers the receipt counts like a sale's opening.
TEST(DatecsLink, ReturnOpeningNamesTheReversedDocument)
{
    WireFixture f;
    f.pty.withDevice([&] {
        f.reg.handle({QStringLiteral("begin"), {true, QString()}, 1});
        f.reg.handle({QStringLiteral("item"), {QStringLiteral("Чай"), 1, 10.0, 1.0}, 2});
        f.reg.handle({QStringLiteral("payRest"), {1}, 3});
    });
    TDatecsAnswer a = f.link.execute(0x71);
    EXPECT_EQ(a.data, "0000001");
    a = f.link.execute(0x5A, "0");
    EXPECT_TRUE(a.data.endsWith(",DT000001,02000001")) << a.data.constData();

    const QByteArray reason31 = ReceiptMath::ToCp1251(QString(31, QChar(0x0416)));
    const struct {
        QByteArray data;
        TStatusBit refusal;
    } refused[] = {
        {"1,0000,1", SyntaxError},                                 // no type and document
        {"1,0000,1,0000001,,050126120000,02000001", SyntaxError},  // no type
        {"1,0000,1,R0000001", NotAllowed},                         // the whole document from a journal
        {"1,0000,1,R0000002,,050126120000,02000001", NotAllowed},  // never issued
        {"1,0000,1,R0000001,,051326120000,02000001", SyntaxError}, // month 13
        {"1,0000,1,R0000001,,050126120000,0200", SyntaxError},     // fiscal memory id of 8 digits
        {"1,0000,1,R0000001,,050126120000,02000001#" + reason31, SyntaxError}, // reason above 30
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.data.constData());
        a = f.link.execute(0x2E, c.data);
        EXPECT_TRUE(a.statusBit(c.refusal));
        EXPECT_TRUE(a.statusBit(GeneralError));
        EXPECT_FALSE(a.statusBit(RefundOpen));
    }
    a = f.link.execute(0x2E, "1,0000,1,R0000001,DT000001-0001-0000001,050126120000,02000001#" +
                                 ReceiptMath::ToCp1251(QStringLiteral("Возврат")));
    EXPECT_FALSE(a.failed());
    EXPECT_TRUE(a.statusBit(RefundOpen));
    EXPECT_EQ(a.data, "2,2");
}

// The simulated printer keeps P's rules of a receipt: a percentage or an amount to two decimals rounded on
// its line, no cancellation with no receipt open or after a payment, no closing of a receipt that took a
// sale but no payment, a Z report with nothing sold, a short payment then the rest giving no change, and at
// most 213 data bytes.
TEST(DatecsLink, ReceiptRulesAsPDescribesThem)
{
    WireFixture f;
    const auto refused = [&](quint8 cmd, const QByteArray &data) {
        return f.link.execute(cmd, data).failed();
    };
    EXPECT_FALSE(refused(0x45, "0")) << "a Z report with nothing sold";
    EXPECT_TRUE(refused(0x3C, {})) << "nothing to cancel";
    ASSERT_FALSE(refused(0x6B, "P\xC0"
                               "1,1,3.00,0,Tea"));
    ASSERT_FALSE(refused(0x30, "1,0000,1"));
    EXPECT_TRUE(refused(0x3A, "1*100,-3.333")) << "three decimals of a percentage";
    EXPECT_TRUE(refused(0x3A, "1*100;-300.01")) << "a discount above the line";
    EXPECT_TRUE(refused(0x38, {})) << "a refused sale does not make a receipt of 0.00 closable";
    ASSERT_FALSE(refused(0x3A, "1*100,-3.33"));
    TDatecsAnswer sub = f.link.execute(0x33, "00");
    EXPECT_EQ(sub.fields().value(0), "290.01") << "3.33 % of 300.00 is 9.99 on the printer";
    ASSERT_FALSE(refused(0x3A, "1*100;-10.00"));
    EXPECT_EQ(f.link.execute(0x33, "00").fields().value(0), "580.01");
    TDatecsAnswer paid = f.link.execute(0x35, "\tP580.00");
    EXPECT_EQ(paid.data, "D0.01");
    EXPECT_TRUE(refused(0x3C, {})) << "no cancellation after a payment";
    EXPECT_TRUE(refused(0x3A, "1*1")) << "no sale after a payment";
    EXPECT_TRUE(refused(0x38, {})) << "a cent unpaid";
    EXPECT_EQ(f.link.execute(0x35, "\tP0.01").data, "R0.00") << "the rest paid exactly gives no change";
    EXPECT_FALSE(refused(0x38, {}));
    f.pty.withDevice([&] {
        EXPECT_DOUBLE_EQ(f.reg.daySales(), 580.01);
        EXPECT_DOUBLE_EQ(f.reg.drawerCash(), 580.01);
    });
    const QByteArray longText(214, 'x');
    EXPECT_EQ(EncodeRequest(0x20, 0x36, longText).size(),
              EncodeRequest(0x20, 0x36, longText.left(213)).size());
}

// The FP-3530T's dialect (the maker's CIS family): no 4.2 at rest (there it means no fiscal memory block), a
// return opened with 55h sets 1.3 (a state there), an article reads in its own layout (the count and sum
// sold, then those of the open receipt, the name last), it cancels with 39h (3Ch is no command of its), its
// reports start with the password, and its 2Eh asks the time left in the shift.
TEST(DatecsLink, Fp3530tSpeaksItsOwnDialect)
{
    WireFixture f("DatecsFP3530T");
    TDatecsAnswer a = f.link.execute(0x4A);
    EXPECT_FALSE(a.failed());
    EXPECT_FALSE(a.statusBit(CisNoFiscalMemory));
    ASSERT_FALSE(f.link
                     .execute(0x6B, "P\xC0"
                                    "1,1,3.00,0000,Tea, green")
                     .failed());
    EXPECT_TRUE(f.link
                    .execute(0x6B, "P\xC0"
                                   "2,1,3.00,0,Tea")
                    .failed())
        << "the password is the 4th field";
    a = f.link.execute(0x55, "1,0000,1,I");
    EXPECT_FALSE(a.failed());
    EXPECT_TRUE(a.statusBit(CisReturnOpen));
    EXPECT_FALSE(f.link.execute(0x3A, "1*2").failed()) << "1.3 is no error in this family";
    EXPECT_EQ(f.link.execute(0x6B, "R1").data, "P1,\xC0,1,3.00,0.000,0.00,2.000,6.00,Tea, green");
    EXPECT_TRUE(f.link.execute(0x3C).failed());
    EXPECT_FALSE(f.link.execute(0x39).failed());
    f.pty.withDevice([&] { EXPECT_EQ(f.reg.receipt(), TFiscalRegister::Receipt::None); });
    // A report without the password is refused as a syntax error (0.0), an error in this family's own
    // status table.
    a = f.link.execute(0x45, "2");
    EXPECT_TRUE(a.statusBit(SyntaxError));
    EXPECT_TRUE(a.failed());
    EXPECT_FALSE(f.link.execute(0x45, "0000,2").failed());
    EXPECT_FALSE(f.link.execute(0x45, "0000,0").failed());
    f.pty.withDevice([&] { EXPECT_EQ(f.reg.fiscalMemory().size(), 1); });
    EXPECT_EQ(f.link.execute(0x2E).data, "0");
}

// The printer took a frame of the link's first number last (in an earlier run, for another command): it
// answers with that reply and carries nothing out. The link sends the command again under the next number.
TEST(DatecsLink, AFrameOfTheNumberThePrinterTookLastGoesUnderTheNext)
{
    WireFixture f;
    f.pty.withDevice([&] { f.wire.feed(EncodeRequest(0x20, 0x4A, "W")); });
    const TDatecsAnswer a = f.link.execute(0x46, "100.00");
    EXPECT_TRUE(a.answered);
    EXPECT_EQ(a.data, "P,100.00,100.00,0.00");
    EXPECT_EQ(f.pty.withDevice([&] { return f.reg.drawerCash(); }), 100.0);
}

// P's and C's 38h closes a receipt only after a payment (35h), one of no sale at 0.00 too; 45h without its
// option is the report with reset (the public drivers send the Z report so); 31h sells by tax group and 4Ch
// tells the receipt's state, amounts in the printer's form: with a decimal point or whole hundredths.
TEST(DatecsLink, ClosingZReportSaleByTaxGroupAndTransactionStatus)
{
    for (const bool hundredths : {false, true}) {
        SCOPED_TRACE(hundredths ? "hundredths" : "decimal point");
        WireFixture f;
        f.pty.withDevice([&] { f.wire.amountsInHundredths = hundredths; });
        ASSERT_FALSE(f.link.execute(0x30, "1,0000,1").failed());
        EXPECT_TRUE(f.link.execute(0x38).failed()) << "no payment";
        EXPECT_FALSE(f.link.execute(0x35, "\tP0.00").failed());
        EXPECT_FALSE(f.link.execute(0x38).failed()) << "paid, at 0.00";

        ASSERT_FALSE(f.link.execute(0x30, "1,0000,1").failed());
        EXPECT_TRUE(f.link.execute(0x31, "Tea\tA2.50").failed()) << "the Cyrillic letters";
        ASSERT_FALSE(f.link
                         .execute(0x31, "Tea\t\xC0"
                                        "2.50*3,-10.00")
                         .failed());
        EXPECT_EQ(f.link.execute(0x33, "00").fields().value(0), hundredths ? "675" : "6.75");
        EXPECT_EQ(f.link.execute(0x4C, "T").data, hundredths ? "1,1,+675,+0" : "1,1,6.75,0.00");
        EXPECT_EQ(f.link.execute(0x35, "\tP10.00").data, hundredths ? "R325" : "R3.25");
        EXPECT_FALSE(f.link.execute(0x38).failed());
        EXPECT_EQ(f.link.execute(0x4C).data, hundredths ? "0,1,+675" : "0,1,6.75");
        EXPECT_EQ(DatecsHundredths(hundredths ? "+675" : "6.75"), 675);

        EXPECT_FALSE(f.link.execute(0x45).failed()) << "the Z report without its option";
        f.pty.withDevice([&] {
            EXPECT_EQ(f.reg.fiscalMemory().size(), 1);
            EXPECT_DOUBLE_EQ(f.reg.daySales(), 0);
        });
    }
}
