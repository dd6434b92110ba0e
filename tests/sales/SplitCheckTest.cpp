#include "sales/SplitCheck.h"
#include "core/FibDatabase.h"
#include "core/Messages.h"
#include "core/Rounding.h"
#include "sales/SplitCheckService.h"
#include "tests/sales/SalesDemo.h"
#include "uikit/eDbGrid.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <csignal>

namespace
{

// Both checks as they stand: per row (item, quantity, price, sum, employee, note, running start) and the
// headers' totals, and the modifications by item.
QString splitSnapshot(int a, int b)
{
    QStringList out;
    for (int id : {a, b}) {
        const auto hd = Db::SelectOne(
            QStringLiteral("select summa, sum_origin from jrn_hd_checks where id=:id"), {{"id", id}});
        out << QStringLiteral("check %1 %2 %3")
                   .arg(id)
                   .arg(hd ? hd->value("summa").toDouble() : -1)
                   .arg(hd ? hd->value("sum_origin").toDouble() : -1);
        for (const DbRow &r : Db::Select(
                 QStringLiteral(
                     "select rc.assort_id, rc.cnt, rc.price, rc.summa, rc.employee_id, rc.notes, "
                     "rc.time_start, (select count(*) from jrn_ingr_repl m where m.rec_id=rc.id) "
                     "as mods from jrn_rc_checks rc where rc.doc_id=:id order by rc.assort_id, rc.cnt"),
                 {{"id", id}}))
            out << QStringLiteral("  %1 x %2 at %3 = %4 by %5 '%6' %7 mods %8")
                       .arg(r.value("assort_id").toInt())
                       .arg(r.value("cnt").toDouble())
                       .arg(r.value("price").toDouble())
                       .arg(r.value("summa").toDouble())
                       .arg(r.value("employee_id").toInt())
                       .arg(r.value("notes").toString())
                       .arg(r.value("time_start").toString())
                       .arg(r.value("mods").toInt());
    }
    return out.join('\n');
}

double splitItemQty(int a, int b, int assort)
{
    return NumRound(scalar(QStringLiteral("select coalesce(sum(cnt),0) from jrn_rc_checks where doc_id in "
                                          "(:a, :b) and assort_id=:x"),
                           {{"a", a}, {"b", b}, {"x", assort}})
                        .toDouble(),
                    3);
}

double splitTotal(int id)
{
    return scalar(QStringLiteral("select summa from jrn_hd_checks where id=:id"), {{"id", id}}).toDouble();
}

int splitRowOf(int doc, int assort)
{
    return scalar(QStringLiteral("select first 1 id from jrn_rc_checks where doc_id=:d and assort_id=:a "
                                 "order by id"),
                  {{"d", doc}, {"a", assort}})
        .toInt();
}

} // namespace

struct Split : Demo {
    TSplitCheckService svc{ops};
    int src = 0, tgt = 0;

    // A check of two borscht (one with a modifier and a note, served by employee 20) and three coffees,
    // and an empty one of the same waiter.
    void makePair()
    {
        src = openCheck();
        add(101, 2);
        add(111, 3);
        Db::Exec(QStringLiteral("update jrn_rc_checks set employee_id=20, notes='без соли' where doc_id=:d "
                                "and assort_id=101"),
                 {{"d", src}});
        Db::Exec(QStringLiteral("insert into jrn_ingr_repl (rec_id, notes) values (:r, 'Без лука')"),
                 {{"r", splitRowOf(src, 101)}});
        tgt = openCheck();
        svc.setSource(src);
        svc.targetId = tgt;
    }
};

// The window by touch: each check's total shows under its rows, and after a move the source stays on the
// row where it was (the next one, when the row went whole), not back on the first.
TEST_F(Split, WindowShowsTheTotalsAndKeepsTheRowAfterAMove)
{
    src = openCheck();
    add(101); // 85
    add(111); // 40
    add(121); // 60
    tgt = openCheck();
    TSplitCheckFrm w(ops);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.chooseTarget = [this] { return tgt; };
    w.FormShow(src);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const auto money = [](double v) { return QStringLiteral("Итого: ") + QLocale().toString(v, 'f', 2); };
    EXPECT_EQ(w.lbSourceSum->text(), money(185));
    QTest::mouseClick(w.btSchChoice, Qt::LeftButton);
    EXPECT_EQ(w.lbTargetSum->text(), money(0));
    TeDBGrid *g = w.grSourceCheck;
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier,
                      g->visualRect(g->model()->index(1, 0)).center());
    ASSERT_EQ(w.qrSourceCheck.currentRow(), 1);
    QTest::mouseClick(w.btAdd, Qt::LeftButton);
    EXPECT_EQ(w.qrSourceCheck.rowCount(), 2);
    EXPECT_EQ(w.qrSourceCheck.currentRow(), 1); // the beer, where the coffee stood
    EXPECT_EQ(w.lbSourceSum->text(), money(145));
    EXPECT_EQ(w.lbTargetSum->text(), money(40));
    const int sumColumn = 3;
    EXPECT_EQ(g->Column(sumColumn)->FieldName, QStringLiteral("SUMMA"));
    EXPECT_EQ(g->GetText(g->Column(sumColumn), 1), QLocale().toString(60.0, 'f', 2));
}

TEST_F(Split, MovesAndRefusals)
{
    struct Case {
        const char *name;
        std::function<void(Split &)> arrange;
        const char *qty;
        TSplitCheckService::Result result;
        int message; // 0 none, -1 a text of its own
        double srcBorscht, tgtBorscht;
    } cases[] = {
        {"empty moves the whole row with its modifier", [](Split &) {}, "", TSplitCheckService::Result::Done,
         0, 0, 2},
        {"0,5 of 2", [](Split &) {}, "0,5", TSplitCheckService::Result::Done, 0, 1.5, 0.5},
        {"all of it", [](Split &) {}, "2", TSplitCheckService::Result::Done, 0, 0, 2},
        {"more than the row", [](Split &) {}, "2,5", TSplitCheckService::Result::Refused, 1097, 2, 0},
        {"negative", [](Split &) {}, "-1", TSplitCheckService::Result::Refused, -1, 2, 0},
        {"not a number", [](Split &) {}, "abc", TSplitCheckService::Result::Nothing, 0, 2, 0},
        {"no target", [](Split &t) { t.svc.targetId = 0; }, "1", TSplitCheckService::Result::Refused, 1031, 2,
         0},
        {"source paid",
         [](Split &t) {
             Db::Exec(QStringLiteral("insert into jrn_check_payments (doc_id, payment_type, summa) values "
                                     "(:d, 1, 10)"),
                      {{"d", t.src}});
         },
         "1", TSplitCheckService::Result::Refused, 1152, 2, 0},
        {"target paid",
         [](Split &t) {
             Db::Exec(QStringLiteral("insert into jrn_check_payments (doc_id, payment_type, summa) values "
                                     "(:d, 1, 10)"),
                      {{"d", t.tgt}});
         },
         "1", TSplitCheckService::Result::Refused, 1152, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makePair();
        c.arrange(*this);
        const QString before = splitSnapshot(src, tgt);
        const double sumBefore = splitTotal(src) + splitTotal(tgt);
        boxes.clear();
        EXPECT_EQ(svc.MoveRow(splitRowOf(src, 101), QString::fromUtf8(c.qty)), c.result);
        if (c.message > 0)
            EXPECT_EQ(lastText(), GetMessageText(c.message));
        else if (c.message < 0)
            EXPECT_FALSE(lastText().isEmpty());
        else
            EXPECT_TRUE(boxes.shown().empty()) << lastText().toStdString();
        EXPECT_DOUBLE_EQ(splitItemQty(src, src, 101), c.srcBorscht);
        EXPECT_DOUBLE_EQ(splitItemQty(tgt, tgt, 101), c.tgtBorscht);
        // Per item the two checks hold what they held; at the row's own price the totals stay.
        EXPECT_DOUBLE_EQ(splitItemQty(src, tgt, 101), 2);
        EXPECT_DOUBLE_EQ(splitItemQty(src, tgt, 111), 3);
        EXPECT_NEAR(splitTotal(src) + splitTotal(tgt), sumBefore, 0.001);
        if (c.result != TSplitCheckService::Result::Done) {
            EXPECT_EQ(splitSnapshot(src, tgt), before);
        }
        if (c.srcBorscht == 0 && c.result == TSplitCheckService::Result::Done) {
            // The moved row keeps its serving employee, note and modifier.
            const auto moved = Db::SelectOne(
                QStringLiteral(
                    "select rc.employee_id, rc.notes, rc.summa, (select count(*) from jrn_ingr_repl m "
                    "where m.rec_id=rc.id) as mods from jrn_rc_checks rc where rc.doc_id=:d"),
                {{"d", tgt}});
            ASSERT_TRUE(moved);
            EXPECT_EQ(moved->value("employee_id").toInt(), 20);
            EXPECT_EQ(moved->value("notes").toString(), QStringLiteral("без соли"));
            EXPECT_EQ(moved->value("mods").toInt(), 1);
            EXPECT_DOUBLE_EQ(moved->value("summa").toDouble(), 170);
        }
    }
}

// Lines ordered at 18:56, the check split at 19:01 when the evening price type is in force: the moved parts
// keep the prices they were ordered at, so the guest's total stays to the cent, and a part moved back joins
// its row again (one price on the bill).
TEST_F(Split, AtAnotherPriceTypeMovedPartsKeepTheirPriceAndJoinTheirRowWhenMovedBack)
{
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(18, 56)));
    src = openCheck();
    add(101);    // 85
    add(103, 2); // 2 x 150
    add(111, 3); // 3 x 40
    tgt = openCheck();
    svc.setSource(src);
    svc.targetId = tgt;
    const double before = splitTotal(src) + splitTotal(tgt);
    ASSERT_DOUBLE_EQ(before, 505);
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(19, 1)));
    // The evening price type is in force now: a new borscht would cost 95.
    ASSERT_EQ(svc.MoveRow(splitRowOf(src, 101), ""), TSplitCheckService::Result::Done);
    ASSERT_EQ(svc.MoveRow(splitRowOf(src, 103), "0,5"), TSplitCheckService::Result::Done);
    ASSERT_EQ(svc.MoveRow(splitRowOf(src, 111), "1"), TSplitCheckService::Result::Done);
    EXPECT_DOUBLE_EQ(splitTotal(src) + splitTotal(tgt), before);
    EXPECT_DOUBLE_EQ(splitTotal(tgt), 85 + 75 + 40);
    for (const DbRow &r : Db::Select("select price, origin_price, type_price_id from jrn_rc_checks where doc_id=:d",
                                     {{"d", tgt}})) {
        EXPECT_EQ(r.value("type_price_id").toInt(), 3);
        EXPECT_DOUBLE_EQ(r.value("price").toDouble(), r.value("origin_price").toDouble());
    }
    // Moving back: the half cutlet and the coffee join their rows; nothing is repriced.
    ASSERT_EQ(svc.MoveRow(splitRowOf(tgt, 103), ""), TSplitCheckService::Result::Done);
    ASSERT_EQ(svc.MoveRow(splitRowOf(tgt, 111), ""), TSplitCheckService::Result::Done);
    const auto cutlets = Db::Select("select cnt, price, summa from jrn_rc_checks where doc_id=:d and assort_id=103",
                                    {{"d", src}});
    ASSERT_EQ(cutlets.size(), 1);
    EXPECT_DOUBLE_EQ(cutlets[0].value("cnt").toDouble(), 2);
    EXPECT_DOUBLE_EQ(cutlets[0].value("price").toDouble(), 150);
    EXPECT_EQ(scalar("select count(*) from jrn_rc_checks where doc_id=:d and assort_id=111", {{"d", src}}).toInt(),
              1);
    EXPECT_DOUBLE_EQ(splitTotal(src), 420);
    EXPECT_DOUBLE_EQ(splitTotal(src) + splitTotal(tgt), before);
}

// A part split off into a new check takes the source's discount with it: the guest pays what he paid.
TEST_F(Split, ANewTargetTakesTheSourcesDiscountBasis)
{
    src = openCheck();
    add(101, 2);
    add(121, 3);
    Db::Exec("update jrn_hd_checks set discount=5, client_id=31, card_key='2000001' where id=:d", {{"d", src}});
    ops.RecalcDiscounts(nullptr, src, QVariant());
    const double before = splitTotal(src);
    ASSERT_DOUBLE_EQ(before, (170 + 180) * 0.95);
    ASSERT_TRUE(svc.setSource(src));
    tgt = svc.NewTargetCheck();
    ASSERT_GT(tgt, 0);
    ASSERT_EQ(svc.MoveRow(splitRowOf(src, 121), "1"), TSplitCheckService::Result::Done);
    EXPECT_DOUBLE_EQ(splitTotal(src) + splitTotal(tgt), before);
    const auto hd = Db::SelectOne("select discount, client_id from jrn_hd_checks where id=:d", {{"d", tgt}});
    EXPECT_DOUBLE_EQ(hd->value("discount").toDouble(), 5);
    EXPECT_EQ(hd->value("client_id").toInt(), 31);
}

TEST_F(Split, RoundingMovingBackAndRunningService)
{
    makePair();
    const double before = splitTotal(src) + splitTotal(tgt);
    // An item moved whole and back stays as it was.
    ASSERT_EQ(svc.MoveRow(splitRowOf(src, 101), "0,5"), TSplitCheckService::Result::Done);
    ASSERT_EQ(svc.MoveRow(splitRowOf(tgt, 101), ""), TSplitCheckService::Result::Done);
    EXPECT_DOUBLE_EQ(splitItemQty(src, src, 101), 2);
    EXPECT_EQ(scalar("select count(*) from jrn_rc_checks where doc_id=:d", {{"d", tgt}}).toInt(), 0);
    EXPECT_NEAR(splitTotal(src) + splitTotal(tgt), before, 0.001);

    // Both checks at 7 %: an odd-kopeck row split in three makes at most a kopeck per row touched.
    Db::Exec("update jrn_hd_checks set discount=7 where id in (:a, :b)", {{"a", src}, {"b", tgt}});
    ops.RecalcDiscounts(nullptr, src, QVariant());
    ops.RecalcDiscounts(nullptr, tgt, QVariant());
    const double discounted = splitTotal(src) + splitTotal(tgt);
    ASSERT_EQ(svc.MoveRow(splitRowOf(src, 111), "1"), TSplitCheckService::Result::Done);
    ASSERT_EQ(svc.MoveRow(splitRowOf(src, 111), "1"), TSplitCheckService::Result::Done);
    EXPECT_LE(std::abs(splitTotal(src) + splitTotal(tgt) - discounted), 0.02 + 1e-9);
    EXPECT_DOUBLE_EQ(splitItemQty(src, tgt, 111), 3);

    // A running billiard table moves only whole, with its start.
    add(141, 0);
    const int billiard = splitRowOf(tgt, 141);
    ASSERT_GT(billiard, 0);
    Db::Exec("update jrn_rc_checks set cnt=30 where id=:id", {{"id", billiard}});
    svc.setSource(src);
    boxes.clear();
    EXPECT_EQ(svc.MoveRow(billiard, "10"), TSplitCheckService::Result::Refused);
    EXPECT_TRUE(lastText().contains("целиком"));
    EXPECT_EQ(svc.MoveRow(billiard, ""), TSplitCheckService::Result::Done);
    EXPECT_FALSE(
        scalar("select time_start from jrn_rc_checks where doc_id=:d and assort_id=141", {{"d", src}})
            .isNull());
    EXPECT_EQ(scalar("select count(*) from jrn_rc_checks where assort_id=141").toInt(), 1);
}

TEST_F(Split, PrintStatesAgainstRightBits)
{
    using R = TSplitCheckService::Result;
    struct Case {
        int prevPrint, print, toPrint;
        quint64 rights;
        R result;
    } cases[] = {
        {0, 0, 1, Rights::Bit(9), R::Done},
        {1, 0, 1, Rights::Bit(9), R::Refused},
        {1, 0, 1, Rights::Bit(10), R::Done},
        {1, 0, 1, Rights::Bit(19), R::Refused}, // the preliminary-bill test wants bit 10
        {0, 1, 1, Rights::Bit(19), R::Refused}, // a row not sent yet needs an unprinted bill
        {0, 1, 0, Rights::Bit(19), R::Done},
        {0, 1, 0, Rights::Bit(10), R::Refused},
        {1, 1, 0, Rights::Bit(19) | Rights::Bit(10), R::Done},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.prevPrint << " " << c.print << " " << c.toPrint << " " << c.rights);
        makePair();
        Db::Exec("update jrn_hd_checks set prev_print_cnt=:p, print_cnt=:f where id=:id",
                 {{"p", c.prevPrint}, {"f", c.print}, {"id", src}});
        Db::Exec("update jrn_rc_checks set to_print=:t where doc_id=:id", {{"t", c.toPrint}, {"id", src}});
        CurrentSession().CurrentPermissions = c.rights;
        boxes.clear();
        EXPECT_EQ(svc.MoveRow(splitRowOf(src, 101), "1"), c.result);
        if (c.result == R::Refused) {
            EXPECT_EQ(lastText(), GetMessageText(1098));
        }
    }
}

TEST_F(Split, TargetsAndANewTargetOfTheSourceChecksWaiter)
{
    makePair();
    // Another waiter's open check, a printed one and a check of another day.
    Db::Exec("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num) values (7, 1, 21, 'x1')");
    Db::Exec("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num, print_cnt) values (7, 1, 22, "
             "'x2', 1)");
    Db::Exec("insert into jrn_hd_checks (work_day_id, ws_id, employee_id, num) values (6, 1, 22, 'x3')");
    auto nums = [&] {
        QStringList n;
        for (const DbRow &r : svc.TargetChoices())
            n << r.value("num").toString();
        return n.join(',');
    };
    EXPECT_EQ(nums(), QStringLiteral("100220002"));
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::OthersChecksModify);
    EXPECT_EQ(nums(), QStringLiteral("100220002,x1"));

    // The administrator makes the new target from the journal: the part split off stays the waiter's sale,
    // the check his and numbered as his at this workstation.
    CurrentSession().CurrentEmployeeID = 20;
    const int id = svc.NewTargetCheck();
    ASSERT_GT(id, 0);
    EXPECT_EQ(svc.targetId, id);
    const auto hd = Db::SelectOne("select * from jrn_hd_checks where id=:id", {{"id", id}});
    EXPECT_EQ(hd->value("num").toString(), QStringLiteral("100220003"));
    EXPECT_EQ(hd->value("employee_id").toInt(), 22);
    EXPECT_EQ(hd->value("work_day_id").toInt(), 7);
    EXPECT_EQ(hd->value("type_price_id").toInt(), 3);
    ASSERT_EQ(svc.MoveRow(splitRowOf(src, 101), "1"), TSplitCheckService::Result::Done);
    EXPECT_DOUBLE_EQ(splitItemQty(id, id, 101), 1);
}

// ---- reliability ----

// Run by the test below in a child process: one move on the database the parent names, killed by itself
// after the statement the parent names.
TEST(SplitChild, MoveForParent)
{
    const QString path = qEnvironmentVariable("TL_SPLIT_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of SplitReliability";
    TFibDatabase db;
    db.DataBaseName = path;
    db.CharSet = QStringLiteral("UTF8");
    db.Open();
    TFibDatabase::setDefaultDatabase(&db);
    TSession &s = CurrentSession();
    s.CurrentEmployeeID = 22;
    s.CurrentPermissions = Rights::Bit(9);
    s.WorkDayID = 7;
    s.CurrencyID = 1;
    s.TypePriceID = 3;
    s.WalletID = 1;
    TCheckOperations ops;
    TSplitCheckService svc(ops);
    svc.setSource(qEnvironmentVariableIntValue("TL_SPLIT_SRC"));
    svc.targetId = qEnvironmentVariableIntValue("TL_SPLIT_TGT");
    const int killAt = qEnvironmentVariableIntValue("TL_SPLIT_KILL");
    svc.afterStatement = [killAt](int n) {
        if (n == killAt)
            std::raise(SIGKILL);
    };
    EXPECT_EQ(svc.MoveRow(qEnvironmentVariableIntValue("TL_SPLIT_ROW"), QString()),
              TSplitCheckService::Result::Done);
    TFibDatabase::setDefaultDatabase(nullptr);
}

TEST(SplitReliability, KilledMoveLeavesBothChecksBeforeOrAfterAndAnErrorLeavesThemBefore)
{
    TempDatabase db{TempDatabase::SchemaAndDemo};
    Db::Exec("insert into jrn_work_days (id, date_start, wallet_id) values (7, current_timestamp, 1)");
    Db::Exec("insert into jrn_hd_checks (id, work_day_id, ws_id, employee_id, num, type_price_id) values "
             "(501, 7, 1, 22, '100220001', 3)");
    Db::Exec("insert into jrn_hd_checks (id, work_day_id, ws_id, employee_id, num, type_price_id) values "
             "(502, 7, 1, 22, '100220002', 3)");
    Db::Exec(
        "insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, summa, notes) values "
        "(601, 501, 101, 2, 85, 85, 170, 'n')");
    Db::Exec("insert into jrn_rc_checks (id, doc_id, assort_id, cnt, origin_price, price, summa) values "
             "(602, 501, 111, 1, 40, 40, 40)");
    Db::Exec("insert into jrn_ingr_repl (rec_id, notes) values (601, 'Без лука')");
    const QString before = splitSnapshot(501, 502);

    auto run = [&](int killAt) {
        db.db().Close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TL_SPLIT_DB", db.path());
        env.insert("TL_SPLIT_SRC", "501");
        env.insert("TL_SPLIT_TGT", "502");
        env.insert("TL_SPLIT_ROW", "601");
        env.insert("TL_SPLIT_KILL", QString::number(killAt));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SplitChild.MoveForParent", "--gtest_brief=1"});
        EXPECT_TRUE(p.waitForFinished(60000));
        db.db().Open();
        return p.exitStatus() == QProcess::CrashExit;
    };
    // Killed before the unit and after each of its statements: nothing of it stays.
    for (int step : {-1, 1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(run(step));
        EXPECT_EQ(splitSnapshot(501, 502), before);
    }
    // Killed right after the commit: all of it stays.
    EXPECT_TRUE(run(0));
    const QString after = splitSnapshot(501, 502);
    EXPECT_NE(after, before);
    EXPECT_EQ(scalar("select count(*) from jrn_rc_checks where doc_id=502 and assort_id=101").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from jrn_ingr_repl").toInt(), 1);

    // An error raised inside the move (after the source row was reduced) leaves both checks as they were.
    Db::Exec("create trigger split_fails for jrn_rc_checks active after insert position 10 as begin "
             "if (new.doc_id = 501) then exception e_tavernalink 'Tavernalink|сбой|'; end");
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    CurrentSession().WorkDayID = 7;
    CurrentSession().CurrencyID = 1;
    CurrentSession().CurrentPermissions = Rights::Bit(9);
    TCheckOperations ops;
    TSplitCheckService svc(ops);
    svc.setSource(501);
    svc.targetId = 502;
    const int moved = scalar("select id from jrn_rc_checks where doc_id=502").toInt();
    EXPECT_EQ(svc.MoveRow(moved, "0,5"), TSplitCheckService::Result::Refused);
    EXPECT_TRUE(boxes.lastText().contains("сбой")) << boxes.lastText().toStdString();
    EXPECT_EQ(splitSnapshot(501, 502), after);
    CurrentSession() = TSession();
}

TEST_F(Split, NoticesOfTheRepricingComeAfterTheCommit)
{
    // A sum-range discount that is only announced: the repricing tells it while the move's unit is open.
    Db::Exec("update dict_sum_diap_discounts set summa_from=0, discount_type=2");
    makePair();
    struct Watch : IMessageBoxService {
        QList<bool> inUnit;
        QMessageBox::StandardButton show(MsgKind, const QString &, const QString &,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton d) override
        {
            inUnit << (TUnitOfWork::current() != nullptr);
            return d;
        }
    } watch;
    ScopedMessageBoxes scoped(&watch);
    ASSERT_EQ(svc.MoveRow(splitRowOf(src, 101), "1"), TSplitCheckService::Result::Done);
    ASSERT_FALSE(watch.inUnit.isEmpty());
    EXPECT_FALSE(watch.inUnit.contains(true));
}

TEST_F(Split, ARowChangedAtAnotherWorkstationMeanwhileIsNotOverwritten)
{
    makePair();
    const int row = splitRowOf(src, 101);
    // Between the tests and the move another workstation raises the quantity.
    svc.afterStatement = [&](int n) {
        if (n == -1)
            Db::Exec("update jrn_rc_checks set cnt=5, summa=425 where id=:id", {{"id", row}});
    };
    EXPECT_EQ(svc.MoveRow(row, "1"), TSplitCheckService::Result::Refused);
    EXPECT_TRUE(lastText().contains("изменена")) << lastText().toStdString();
    EXPECT_DOUBLE_EQ(splitItemQty(src, src, 101), 5);
    EXPECT_DOUBLE_EQ(splitItemQty(tgt, tgt, 101), 0);
    // Tried again, it moves from what is there now.
    svc.afterStatement = {};
    EXPECT_EQ(svc.MoveRow(row, "1"), TSplitCheckService::Result::Done);
    EXPECT_DOUBLE_EQ(splitItemQty(src, src, 101), 4);
    // A payment taken on the target meanwhile stops the move too.
    svc.afterStatement = [&](int n) {
        if (n == -1)
            Db::Exec("insert into jrn_check_payments (doc_id, payment_type, summa) values (:d, 1, 5)",
                     {{"d", tgt}});
    };
    EXPECT_EQ(svc.MoveRow(row, "1"), TSplitCheckService::Result::Refused);
    EXPECT_DOUBLE_EQ(splitItemQty(src, src, 101), 4);
}
