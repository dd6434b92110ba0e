#include "core/Messages.h"
#include "fiscal/ComPort.h"
#include "fiscal/FiscalDevices.h"
#include "fiscal/ScalesWeight.h"
#include "sales/CheckColors.h"
#include "sales/CheckEditRows.h"
#include "sales/CheckEditTimer.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/PtyWire.h"

// The quantity cell and the delete button of the order entry's lines.

TEST(BilledMinutes, Table)
{
    struct Case {
        int used, extension, unit;
        bool whole;
        double tolerance, minCnt;
        int billed;
    } cases[] = {
        {64, 0, 60, true, 5, 0, 60},  {66, 0, 60, true, 5, 0, 120}, {65, 0, 60, true, 5, 0, 60},
        {12, 0, 1, false, 0, 30, 30}, {45, 0, 1, false, 0, 30, 45}, {50, 0, 60, false, 5, 0, 50},
        {70, 60, 30, true, 0, 0, 30}, {40, 60, 1, false, 0, 0, 0},  {0, 0, 60, true, 5, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            TCheckOperations::BilledMinutes(c.used, c.extension, c.unit, c.whole, c.tolerance, c.minCnt),
            c.billed)
            << c.used << " " << c.extension;
}

// The UNS-15T reply as the scales send it: six little-endian digit values, the least significant first.
static QByteArray Uns15tReply(std::initializer_list<int> digitsLowFirst)
{
    QByteArray r;
    for (int d : digitsLowFirst) {
        r.append(char(d & 0xff));
        r.append(char(d >> 8));
    }
    return r;
}

TEST(ScalesWeight, EachKindOfScales)
{
    // UNS-15T: 1234 g; a value outside 1 to 9 counts 0; bytes past the twelfth are ignored; 8 bytes weigh 0.
    EXPECT_DOUBLE_EQ(Uns15tWeight(Uns15tReply({4, 3, 2, 1, 0, 0})), 1.234);
    EXPECT_DOUBLE_EQ(Uns15tWeight(Uns15tReply({5, 0x10a, 0, 0, 0, 2})), 200.005);
    EXPECT_DOUBLE_EQ(Uns15tWeight(Uns15tReply({1, 1, 1, 1, 1, 1, 9, 9, 9})), 111.111);
    EXPECT_DOUBLE_EQ(Uns15tWeight(Uns15tReply({4, 3, 2, 1})), 0);

    // Digi: the text while the weight has settled; BTA: the channel the type names.
    const auto digi = CreateScalesSimulator(QStringLiteral("Digi"));
    DeviceCallLog &d = *digi->simulatorLog();
    d.texts.insert(QStringLiteral("GetScaleData()"), QStringLiteral("0,75"));
    EXPECT_DOUBLE_EQ(ReadScalesWeight(QStringLiteral("Digi"), digi.get(), nullptr), 0.75);
    d.returns.insert(QStringLiteral("Stable"), 0);
    EXPECT_DOUBLE_EQ(ReadScalesWeight(QStringLiteral("Digi"), digi.get(), nullptr), 0);
    const auto bta = CreateScalesSimulator(QStringLiteral("BTA 2"));
    DeviceCallLog &b = *bta->simulatorLog();
    b.texts.insert(QStringLiteral("GetWeight(2)"), QStringLiteral("1.5"));
    EXPECT_DOUBLE_EQ(ReadScalesWeight(QStringLiteral("BTA 2"), bta.get(), nullptr), 1.5);
    EXPECT_DOUBLE_EQ(ReadScalesWeight(QStringLiteral("BTA 1"), bta.get(), nullptr), 0);
    // A failing object, a wrong object or an unknown type weighs nothing.
    b.failing << QStringLiteral("GetWeight");
    EXPECT_DOUBLE_EQ(ReadScalesWeight(QStringLiteral("BTA 2"), bta.get(), nullptr), 0);
    EXPECT_DOUBLE_EQ(ReadScalesWeight(QStringLiteral("Digi"), bta.get(), nullptr), 0);
    EXPECT_DOUBLE_EQ(ReadScalesWeight(QStringLiteral("Other"), digi.get(), nullptr), 0);
}

TEST(ScalesWeight, Uns15tAnswersOnItsPort)
{
    QByteArray reply = Uns15tReply({0, 5, 2, 0, 0, 0});
    QByteArray asked;
    PtyWire scales([&](const QByteArray &in) {
        asked += in;
        return asked.endsWith(QByteArray("*\x03", 2)) ? reply : QByteArray();
    });
    ASSERT_TRUE(scales.ok());
    TComPort port(QStringLiteral("scale_port"), TComPort::plainLine());
    ASSERT_TRUE(port.open(scales.path())) << port.errorString().toStdString();
    EXPECT_DOUBLE_EQ(ReadScalesWeight(QStringLiteral("UNS-15T"), nullptr, &port), 0.25);
    scales.withDevice([&] { reply = reply.left(8); });
    EXPECT_DOUBLE_EQ(ReadScalesWeight(QStringLiteral("UNS-15T"), nullptr, &port, 150), 0);
    EXPECT_EQ(scales.withDevice([&] { return asked; }), QByteArray("*\x03*\x03", 4));
}

namespace
{

struct Lines : Demo {
    double lineValue(const char *field)
    {
        return ops.qrJrnRcChecks.FieldByName(QLatin1String(field))->value().toDouble();
    }
};

} // namespace

TEST_F(Lines, TimeBillingOfARunningService)
{
    // Billiards in hours with whole units and a tolerance of 5 minutes.
    Db::Exec(QStringLiteral("update dict_groups set attributes=attributes+32 where id=6"));
    Db::Exec(QStringLiteral("update dict_assortment set time_interval=60 where id=141"));
    Settings::TimeCheckInterval = 5;
    const int doc = openCheck();
    add(141, 0);
    clock.advanceMs(64 * 60000);
    EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::TimeBilled);
    EXPECT_DOUBLE_EQ(lineValue("CNT"), 60);
    EXPECT_DOUBLE_EQ(lineValue("SUMMA"), 120); // 2 a minute
    // Billed already: the minutes are told and the quantity stays; a stop request stops the timer.
    clock.advanceMs(-14 * 60000);
    EXPECT_EQ(ops.QuantityCellClick(true), TCheckOperations::CellAction::TimeBilled);
    EXPECT_EQ(lastText(), GetMessageText(1052).replace(QLatin1String("%d"), QStringLiteral("60")));
    EXPECT_DOUBLE_EQ(lineValue("CNT"), 60);
    EXPECT_FALSE(
        scalar(QStringLiteral("select time_stop from jrn_rc_checks where doc_id=:d"), {{"d", doc}}).isNull());
}

// The demo's sum-range discount gives 5 % from 2,000 on. Whatever changes a line (time billed from the
// quantity cell, the timer button's stop, a weight, a reject withdrawn in the rows editor), the check is
// repriced.
TEST_F(Lines, EveryChangeOfALineRepricesTheCheck)
{
    auto header = [](int doc, const char *col) {
        return scalar(QStringLiteral("select %1 from jrn_hd_checks where id=:d").arg(QLatin1String(col)),
                      {{"d", doc}})
            .toDouble();
    };
    const QDateTime noon = clock.now();
    struct Case {
        const char *name;
        std::function<void()> change;
        double discount, summa;
    };
    TCheckEditTimer timer(ops);
    TCheckEditRows rows(ops);
    const Case cases[] = {
        {"billiards billed from the quantity cell after 1,100 minutes",
         [&] {
             add(141, 0);
             clock.advanceMs(1100 * 60000);
             EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::TimeBilled);
         },
         5, 2090},
        {"billiards stopped by the timer button after 1,100 minutes",
         [&] {
             add(141, 0);
             const QVariant row = ops.qrJrnRcChecks.FieldByName(QStringLiteral("ID"))->value();
             Db::Exec(QStringLiteral("update jrn_rc_checks set time_start=null where id=:id"), {{"id", row}});
             EXPECT_EQ(timer.btTimerClick(row), TCheckEditTimer::Outcome::Started);
             clock.advanceMs(1100 * 60000);
             EXPECT_EQ(timer.btTimerClick(row), TCheckEditTimer::Outcome::Stopped);
         },
         5, 2090},
        {"25 grams of a weighed dish at 85",
         [&] {
             Db::Exec(QStringLiteral("update dict_groups set attributes=2 where id=2"));
             Settings::ScaleType = QStringLiteral("Digi");
             ops.readWeight = [] { return 0.025; };
             add(101);
             EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::Weighed);
             Db::Exec(QStringLiteral("update dict_groups set attributes=0 where id=2"));
             Settings::ScaleType.clear();
         },
         5, 2018.75},
        {"the reject of 24 borscht withdrawn in the rows editor beside a coffee",
         [&] {
             add(111);
             Db::Exec(
                 QStringLiteral("insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, "
                                "summa, to_print, reject, reject_type_id) "
                                "values (:d, 101, 24, 85, 85, 2040, 1, 1, 1)"),
                 {{"d", ops.currentCheckId()}});
             ops.ReloadLines();
             ops.qrJrnRcChecks.Last();
             CurrentSession().CurrentPermissions |= quint64(1) << Rights::Reject.stage1;
             ASSERT_TRUE(rows.ViewRejectClick());
             rows.SetReject(false);
             rows.SetRejectsViewOff();
         },
         5, 1976},
    };
    for (const Case &c : cases) {
        clock.set(noon);
        const int doc = openCheck();
        c.change();
        EXPECT_DOUBLE_EQ(header(doc, "discount"), c.discount) << c.name;
        EXPECT_DOUBLE_EQ(header(doc, "summa"), c.summa) << c.name;
        // The order entry shows the repriced header.
        EXPECT_DOUBLE_EQ(ops.qrJrnHdChecks.FieldByName(QStringLiteral("SUMMA"))->value().toDouble(), c.summa)
            << c.name;
    }
}

TEST_F(Lines, TimeBillingIsRefusedOnAPrintedOrAnotherEmployeesCheck)
{
    const int doc = openCheck();
    add(141, 0);
    clock.advanceMs(10 * 60000);
    Db::Exec(QStringLiteral("update jrn_hd_checks set employee_id=20 where id=:d"), {{"d", doc}});
    EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1024));
    Db::Exec(QStringLiteral("update jrn_hd_checks set employee_id=22, print_cnt=1 where id=:d"),
             {{"d", doc}});
    EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1033));
    EXPECT_DOUBLE_EQ(lineValue("CNT"), 0);
}

TEST_F(Lines, WeighingAndCopyingASentLine)
{
    Db::Exec(QStringLiteral("update dict_groups set attributes=2 where id=2")); // kitchen dishes weighed
    Settings::ScaleType = QStringLiteral("Digi");
    openCheck();
    add(101, 1);
    // The program's scales: a Digi object whose weight the test sets.
    const auto digi = CreateScalesSimulator(QStringLiteral("Digi"));
    SetScalesWeightSource([&] { return ReadScalesWeight(Settings::ScaleType, digi.get(), nullptr); });
    struct Unset {
        ~Unset() { SetScalesWeightSource(nullptr); }
    } unset;
    EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::Nothing);
    EXPECT_DOUBLE_EQ(lineValue("CNT"), 1);
    digi->simulatorLog()->texts.insert(QStringLiteral("GetScaleData()"), QStringLiteral("0,25"));
    EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::Weighed);
    EXPECT_DOUBLE_EQ(lineValue("CNT"), 250);
    // A sent line is weighed again only when the setting allows.
    Db::Exec(QStringLiteral("update jrn_rc_checks set print_cnt=1, to_print=0"));
    Settings::CanModifyWeight = QStringLiteral("No");
    digi->simulatorLog()->texts.insert(QStringLiteral("GetScaleData()"), QStringLiteral("0.3"));
    EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1038));
    Settings::CanModifyWeight = QStringLiteral("Yes");
    EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::Weighed);
    EXPECT_DOUBLE_EQ(lineValue("CNT"), 300);

    // Any other sent line offers a copy; an unsent one opens the pad.
    Settings::ScaleType.clear();
    boxes.answer(QMessageBox::No);
    EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::Nothing);
    EXPECT_EQ(ops.qrJrnRcChecks.rowCount(), 1);
    boxes.answer(QMessageBox::Yes);
    EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::Copied);
    EXPECT_EQ(ops.qrJrnRcChecks.rowCount(), 2);
    ops.qrJrnRcChecks.Last();
    EXPECT_DOUBLE_EQ(lineValue("CNT"), 300);
    EXPECT_EQ(ops.QuantityCellClick(), TCheckOperations::CellAction::OpenPad);
}

TEST_F(Lines, DeletionRules)
{
    const int doc = openCheck();
    add(101);
    add(102);
    // A sent line stays, and the waiter is told why; an unsent one goes; the check stays while it has lines.
    Db::Exec(QStringLiteral("update jrn_rc_checks set print_cnt=1, to_print=0 where assort_id=101"));
    ops.ReloadLines();
    boxes.clear();
    EXPECT_EQ(ops.DeleteCurrent(), TCheckOperations::Result::Refused);
    EXPECT_EQ(lastText(), SentLineNotDeletedText(QStringLiteral("Борщ")));
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d"), {{"d", doc}}).toInt(),
        2);
    ops.qrJrnRcChecks.Last();
    EXPECT_EQ(ops.DeleteCurrent(), TCheckOperations::Result::Done);
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d"), {{"d", doc}}).toInt(),
        1);
    EXPECT_EQ(ops.currentCheckId(), doc);

    // An empty check holding a payment is not deleted (the payment would go with it).
    Db::Exec(QStringLiteral("delete from jrn_rc_checks where doc_id=:d"), {{"d", doc}});
    ops.AddCheckPay(10, 1, 1, 1, ops.qrCheckPayments);
    ops.ReloadLines();
    EXPECT_EQ(ops.DeleteCurrent(), TCheckOperations::Result::Refused);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from jrn_hd_checks where id=:d"), {{"d", doc}}).toInt(),
              1);
    Db::Exec(QStringLiteral("delete from jrn_check_payments where doc_id=:d"), {{"d", doc}});
    EXPECT_EQ(ops.DeleteCurrent(), TCheckOperations::Result::Done);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from jrn_hd_checks where id=:d"), {{"d", doc}}).toInt(),
              0);
}

TEST_F(Lines, DeletionRightsAndCardConfirmation)
{
    const int doc = openCheck();
    add(101);
    Db::Exec(QStringLiteral("update jrn_hd_checks set employee_id=20 where id=:d"), {{"d", doc}});
    EXPECT_EQ(ops.DeleteCurrent(), TCheckOperations::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1024));
    Db::Exec(QStringLiteral("update jrn_hd_checks set employee_id=22, prev_print_cnt=1 where id=:d"),
             {{"d", doc}});
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::NoDeleteReduce.stage2);
    Settings::UseConfirm = QStringLiteral("No");
    EXPECT_EQ(ops.DeleteCurrent(), TCheckOperations::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1022) + "\nДолжность сотрудника запрещает: «" +
                              Rights::StagedCaption(Rights::NoDeleteReduce, 2) + "».");
    // A manager's card confirms; without a card the refusal says whose card was needed.
    Settings::UseConfirm = QStringLiteral("Yes");
    boxes.clear();
    EXPECT_EQ(ops.DeleteCurrent(), TCheckOperations::Result::Refused);
    EXPECT_TRUE(lastText().contains(QStringLiteral("карта не поднесена"))) << lastText().toStdString();
    cards << QStringLiteral("card");
    cardRights = Rights::Bit(Rights::NoDeleteReduce.stage2);
    EXPECT_EQ(ops.DeleteCurrent(), TCheckOperations::Result::Refused);
    // Another waiter's card: the refusal says what the post forbids and that the card did not allow it.
    EXPECT_EQ(lastText(), GetMessageText(1022) + "\nДолжность сотрудника запрещает: «" +
                              Rights::StagedCaption(Rights::NoDeleteReduce, 2) +
                              "».\nПоднесенная карта этого не разрешает: ее владельцу это тоже запрещено.");
    cards << QStringLiteral("card");
    cardRights = 0;
    EXPECT_EQ(ops.DeleteCurrent(), TCheckOperations::Result::Done);
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d"), {{"d", doc}}).toInt(),
        0);
}

TEST(LineColours, AsATable)
{
    const QVariant none;
    const QVariant t(QDateTime(QDate(2026, 12, 16), QTime(12, 0)));
    struct Case {
        QVariant reject, start, stop, toPrint;
        QColor font;
        bool strike;
    } cases[] = {
        {1, t, none, 1, QColor(128, 128, 128), true}, // rejected wins over every other state
        {0, none, t, 0, QColor(0, 128, 0), false},    // stopped without a start
        {0, t, none, 0, QColor(255, 0, 0), false},    // running
        {0, t, t, 1, QColor(0, 0, 255), false},       // billed, not yet sent
        {none, none, none, 1, QColor(0, 0, 255), false},
        {0, none, none, 0, QColor(), false}, // sent: the grid's own colour
    };
    for (const Case &c : cases) {
        const TLineLook look = LineLook(c.reject, c.start, c.stop, c.toPrint);
        EXPECT_EQ(look.font, c.font) << c.font.name().toStdString();
        EXPECT_EQ(look.strikeOut, c.strike);
    }
    EXPECT_EQ(CheckLook(1, 1, 1), QColor(255, 0, 0));
    EXPECT_EQ(CheckLook(0, 1, 1), QColor(0, 128, 0));
    EXPECT_EQ(CheckLook(0, 0, 1), QColor(128, 0, 0));
    EXPECT_FALSE(CheckLook(0, 0, 0).isValid());
}

// Another till sends, changes, rejects or deletes a line after this screen read it: the deletion made from the
// stale screen (the order entry's "удаление" and the rows editor's "удалить") is refused naming what changed,
// the line stays as the other till left it, in the database and on the bill, and the screen shows it so.
TEST_F(Lines, ADeletionFromAScreenReadBeforeAnotherTillChangedTheLineIsRefused)
{
    struct Case {
        const char *name;
        const char *before;    // the line as the screen read it (empty: as added)
        const char *otherTill; // what the other till did to the line :id afterwards
        QString told;
        double cnt; // the line's quantity afterwards; 0: gone
    } cases[] = {
        {"sent", "", "update jrn_rc_checks set print_cnt=1, to_print=0 where id=:id",
         StaleLineSentText(QStringLiteral("Борщ")), 1},
        {"quantity", "", "update jrn_rc_checks set cnt=2, summa=price*2 where id=:id",
         StaleQuantityText(QStringLiteral("Борщ"), 1, 2), 2},
        {"rejected", "update jrn_rc_checks set print_cnt=1, to_print=0 where id=:id",
         "update jrn_rc_checks set to_print=1, reject=1 where id=:id", StaleLineRejectText(QStringLiteral("Борщ")),
         1},
        {"deleted", "", "delete from jrn_rc_checks where id=:id", StaleLineDeletedText(QStringLiteral("Борщ")), 0},
    };
    for (const bool editor : {false, true})
        for (const Case &c : cases) {
            const std::string what = std::string(c.name) + (editor ? " (rows editor)" : " (order entry)");
            const int doc = openCheck();
            add(102);
            add(101);
            const int line = ops.qrJrnRcChecks.FieldByName("ID")->value().toInt();
            if (*c.before) {
                Db::Exec(QString::fromLatin1(c.before), {{"id", line}});
                ops.qrJrnRcChecks.RefreshRow();
            }
            // The other till, on the rows this screen read before.
            Db::Exec(QString::fromLatin1(c.otherTill), {{"id", line}});
            const double bill = scalar("select summa from jrn_hd_checks where id=:d", {{"d", doc}}).toDouble();
            boxes.clear();
            if (editor) {
                TCheckEditRows rows(ops);
                EXPECT_EQ(rows.DelRec(), TCheckEditRows::Result::Refused) << what;
            } else {
                EXPECT_EQ(ops.DeleteCurrent(), TCheckOperations::Result::Refused) << what;
            }
            EXPECT_EQ(lastText(), c.told) << what;
            EXPECT_EQ(boxes.shown().size(), 1u) << what;
            // The line as the other till left it, and the bill with it.
            EXPECT_DOUBLE_EQ(scalar("select coalesce(sum(cnt),0) from jrn_rc_checks where id=:id", {{"id", line}})
                                 .toDouble(),
                             c.cnt)
                << what;
            EXPECT_EQ(scalar("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", doc}}).toInt(),
                      c.cnt > 0 ? 2 : 1)
                << what;
            EXPECT_DOUBLE_EQ(scalar("select summa from jrn_hd_checks where id=:d", {{"d", doc}}).toDouble(), bill)
                << what;
            // The screen read again: it shows what the database holds.
            EXPECT_EQ(ops.qrJrnRcChecks.RecordCount(), c.cnt > 0 ? 2 : 1) << what;
            EXPECT_DOUBLE_EQ(ops.qrJrnHdChecks.FieldByName("SUMMA")->value().toDouble(), bill) << what;
            if (c.cnt > 0) {
                ASSERT_TRUE(ops.qrJrnRcChecks.Locate("ID", line)) << what;
                EXPECT_DOUBLE_EQ(lineValue("CNT"), c.cnt) << what;
                EXPECT_EQ(int(lineValue("PRINT_CNT")),
                          scalar("select print_cnt from jrn_rc_checks where id=:id", {{"id", line}}).toInt())
                    << what;
            }
        }
}

// A started service cannot be deleted either: the waiter is told why, in both windows.
TEST_F(Lines, AStartedServiceStaysAndTheWaiterIsToldWhy)
{
    const int doc = openCheck();
    add(141, 0); // billiards start as they are added
    const QString name = scalar("select name from dict_assortment where id=141").toString();
    EXPECT_EQ(ops.DeleteCurrent(), TCheckOperations::Result::Refused);
    EXPECT_EQ(lastText(), StartedLineNotDeletedText(name));
    boxes.clear();
    TCheckEditRows rows(ops);
    EXPECT_EQ(rows.DelRec(), TCheckEditRows::Result::Refused);
    EXPECT_EQ(lastText(), StartedLineNotDeletedText(name));
    EXPECT_EQ(scalar("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", doc}}).toInt(), 1);
}

// A quantity changed from a screen read before another till sent the line: refused naming it, nothing written.
TEST_F(Lines, AQuantityChangeOnALineSentMeanwhileIsRefusedNamingIt)
{
    const int doc = openCheck();
    add(101);
    const int line = ops.qrJrnRcChecks.FieldByName("ID")->value().toInt();
    Db::Exec("update jrn_rc_checks set print_cnt=1, to_print=0 where id=:id", {{"id", line}});
    EXPECT_EQ(change(3), TCheckOperations::Result::Refused);
    EXPECT_EQ(lastText(), StaleLineSentText(QStringLiteral("Борщ")));
    EXPECT_DOUBLE_EQ(scalar("select cnt from jrn_rc_checks where id=:id", {{"id", line}}).toDouble(), 1);
    EXPECT_DOUBLE_EQ(scalar("select summa from jrn_hd_checks where id=:d", {{"d", doc}}).toDouble(), 85);
    EXPECT_EQ(int(lineValue("PRINT_CNT")), 1); // shown as sent now
}
