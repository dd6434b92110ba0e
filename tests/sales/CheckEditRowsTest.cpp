#include "sales/CheckEditRows.h"
#include "core/Messages.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/RecordingSeams.h"

// The rows editor's rules on the demo venue: borscht 101 goes to the kitchen (department 10), whose reject
// tickets print on "Кухня" with report 5; the bar (11) takes order tickets on "Бар" with report 2.

namespace
{

constexpr quint64 kWaiter = 4294984265ull; // bits 0, 3, 6, 9, 14, 32

// Reports that note, with every job, the department the current row is in at that moment.
struct DepartmentReports : RecordingReports {
    int row = 0;
    bool print() override
    {
        const QVariant dep =
            scalar(QStringLiteral("select department_id from jrn_rc_checks where id=:id"), {{"id", row}});
        calls << QStringLiteral("print in %1").arg(dep.toInt());
        return true;
    }
    QStringList jobs() const
    {
        QStringList out;
        QString printer;
        for (const QString &c : calls) {
            if (c.startsWith(QLatin1String("printer ")))
                printer = c.mid(8);
            else if (c.startsWith(QLatin1String("print in")))
                out << printer + QLatin1Char(' ') + c.mid(6);
        }
        return out;
    }
};

struct Rows : Demo {
    TCheckEditRows rows{ops};
    int rowId() { return ops.qrJrnRcChecks.FieldByName(QStringLiteral("ID"))->value().toInt(); }
    int count(int doc)
    {
        return scalar(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d"), {{"d", doc}})
            .toInt();
    }
};

} // namespace

TEST_F(Rows, DeleteByOwnerRightsBillAndCard)
{
    struct Case {
        bool others;
        quint64 extra; // rights added to the waiter's
        bool prevBill;
        QString card;
        quint64 cardRights;
        TCheckEditRows::Result result;
        int message; // 0: none
    } cases[] = {
        {false, 0, false, "", 0, TCheckEditRows::Result::Done, 0},
        {true, 0, false, "", 0, TCheckEditRows::Result::Refused, 1024},
        {true, Rights::Bit(25), false, "", 0, TCheckEditRows::Result::Done, 0},
        {false, Rights::Bit(17), false, "", 0, TCheckEditRows::Result::Nothing, 0},
        {false, Rights::Bit(17), false, "C", 0, TCheckEditRows::Result::Done, 0},
        {false, Rights::Bit(17), false, "C", Rights::Bit(17), TCheckEditRows::Result::Refused, 1022},
        {false, Rights::Bit(18), false, "", 0, TCheckEditRows::Result::Done, 0},
        {false, Rights::Bit(18), true, "", 0, TCheckEditRows::Result::Nothing, 0},
        {false, Rights::Bit(18), true, "C", Rights::Bit(18), TCheckEditRows::Result::Refused, 1022},
        {false, Rights::Bit(18), true, "C", Rights::Bit(17), TCheckEditRows::Result::Refused, 1022},
        {false, Rights::Bit(18), true, "C", 0, TCheckEditRows::Result::Done, 0},
    };
    Settings::UseConfirm = QStringLiteral("Yes");
    int n = 0;
    for (const Case &c : cases) {
        CurrentSession().CurrentPermissions = kWaiter;
        const int doc = openCheck();
        add(101);
        Db::Exec(QStringLiteral("update jrn_hd_checks set employee_id=:e, prev_print_cnt=:p where id=:d"),
                 {{"e", c.others ? 20 : 22}, {"p", c.prevBill ? 1 : 0}, {"d", doc}});
        CurrentSession().CurrentPermissions = kWaiter | c.extra;
        cards = c.card.isEmpty() ? QStringList() : QStringList{c.card};
        cardRights = c.cardRights;
        boxes.clear();
        EXPECT_EQ(rows.DelRec(), c.result) << "case " << n;
        EXPECT_EQ(count(doc), c.result == TCheckEditRows::Result::Done ? 0 : 1) << "case " << n;
        EXPECT_EQ(lastText().section('\n', 0, 0), c.message ? GetMessageText(c.message) : QString())
            << "case " << n;
        // A card held and refused says so, naming what was missing.
        EXPECT_EQ(lastText().contains(QStringLiteral("Поднесенная карта")),
                  c.message == 1022 && !c.card.isEmpty())
            << "case " << n << ": " << lastText().toStdString();
        ++n;
    }
}

TEST_F(Rows, SentRowsAndRunningServicesStayAndOnlyRejectColumnsOfASentRowEdit)
{
    const int doc = openCheck();
    add(141, 0); // billiards start as they are added
    EXPECT_EQ(rows.DelRec(), TCheckEditRows::Result::Refused);
    EXPECT_EQ(lastText(), StartedLineNotDeletedText(scalar("select name from dict_assortment where id=141").toString()));
    add(101);
    EXPECT_TRUE(rows.CanEdit("CNT"));
    Db::Exec(QStringLiteral("update jrn_rc_checks set print_cnt=1, to_print=0 where assort_id=101"));
    ops.qrJrnRcChecks.RefreshRow();
    boxes.clear();
    EXPECT_EQ(rows.DelRec(), TCheckEditRows::Result::Refused);
    EXPECT_EQ(count(doc), 2);
    EXPECT_EQ(lastText(), SentLineNotDeletedText(QStringLiteral("Борщ")));
    boxes.clear();
    for (const char *field : {"REJECT", "REJECT_NAME", "TO_PRINT"})
        EXPECT_TRUE(rows.CanEdit(field)) << field;
    for (const char *field : {"CNT", "NAME", "PRICE"})
        EXPECT_FALSE(rows.CanEdit(field)) << field;

    // Rejecting asks for a reason next; clearing empties it; a reason alone sets the reject.
    ASSERT_TRUE(rows.ViewRejectClick());
    EXPECT_TRUE(rows.SetReject(true));
    rows.SetRejectReason(1);
    EXPECT_EQ(ops.qrJrnRcChecks.FieldByName("REJECT_NAME")->value().toString(), "Ошибка официанта");
    EXPECT_FALSE(rows.SetReject(false));
    EXPECT_TRUE(ops.qrJrnRcChecks.FieldByName("REJECT_TYPE_ID")->value().isNull());
    rows.SetRejectReason(2);
    EXPECT_EQ(ops.qrJrnRcChecks.FieldByName("REJECT")->value().toInt(), 1);
    rows.SetRejectReason(QVariant());
    EXPECT_EQ(ops.qrJrnRcChecks.FieldByName("REJECT")->value().toInt(), 0);
}

// A reject of a row the kitchen has is a ticket to print at once ("печать отказа" needs no change of
// "В печать" by hand); a row it never got needs none, and withdrawn goes out as usual. A press with
// nothing to print says so.
TEST_F(Rows, RejectOfASentRowIsPrintedWithoutTouchingItsTicketFlag)
{
    DepartmentReports reports;
    ScopedCheckSeams seams{TCheckSeams{&reports, nullptr, nullptr, nullptr}};
    openCheck();
    add(101);
    const auto toPrint = [this] {
        ops.qrJrnRcChecks.RefreshRow();
        return ops.qrJrnRcChecks.FieldByName(QStringLiteral("TO_PRINT"))->value().toInt();
    };
    ASSERT_TRUE(rows.ViewRejectClick());
    // Not yet sent: rejected it needs no ticket, withdrawn it is to be sent again.
    rows.SetRejectReason(1);
    EXPECT_EQ(toPrint(), 0);
    EXPECT_FALSE(rows.SetReject(false));
    EXPECT_EQ(toPrint(), 1);

    Db::Exec(QStringLiteral("update jrn_rc_checks set print_cnt=1, to_print=0 where assort_id=101"));
    ops.qrJrnRcChecks.RefreshRow();
    rows.PrintReject();
    EXPECT_TRUE(reports.calls.isEmpty());
    EXPECT_EQ(lastText(), QStringLiteral("Нет отказов для печати."));
    EXPECT_TRUE(rows.SetReject(true));
    rows.SetRejectReason(2);
    EXPECT_EQ(toPrint(), 1);
    reports.row = rowId();
    rows.PrintReject();
    EXPECT_EQ(reports.jobs(), QStringList{QStringLiteral("Кухня in 10")});
    // Withdrawn before its ticket went: nothing to tell the kitchen.
    EXPECT_FALSE(rows.SetReject(false));
    EXPECT_EQ(toPrint(), 0);
}

TEST_F(Rows, RejectsViewByStage)
{
    struct Case {
        quint64 rights;
        bool prevBill;
        QString useConfirm, card;
        quint64 cardRights;
        bool on;
        int message;
    } cases[] = {
        {Rights::Bit(0), false, "No", "", 0, true, 0},
        {Rights::Bit(0), true, "No", "", 0, false, 1022},
        {Rights::Bit(1), true, "No", "", 0, true, 0},
        {Rights::Bit(2), true, "No", "", 0, true, 0},
        {0, false, "Yes", "", 0, false, 0},
        {0, true, "Yes", "C", Rights::Bit(0), false, 1022},
        {0, true, "Yes", "C", Rights::Bit(1), true, 0},
    };
    const int doc = openCheck();
    add(101);
    int n = 0;
    for (const Case &c : cases) {
        Db::Exec(QStringLiteral("update jrn_hd_checks set prev_print_cnt=:p where id=:d"),
                 {{"p", c.prevBill ? 1 : 0}, {"d", doc}});
        CurrentSession().CurrentPermissions = c.rights;
        Settings::UseConfirm = c.useConfirm;
        cards = c.card.isEmpty() ? QStringList() : QStringList{c.card};
        cardRights = c.cardRights;
        boxes.clear();
        rows.SetRejectsViewOff();
        EXPECT_EQ(rows.ViewRejectClick(), c.on) << "case " << n;
        EXPECT_EQ(rows.rejectsView(), c.on) << "case " << n;
        EXPECT_EQ(lastText().section('\n', 0, 0), c.message ? GetMessageText(c.message) : QString())
            << "case " << n;
        // A card held and refused says so, naming what was missing.
        EXPECT_EQ(lastText().contains(QStringLiteral("Поднесенная карта")),
                  c.message == 1022 && !c.card.isEmpty())
            << "case " << n << ": " << lastText().toStdString();
        ++n;
    }
    // Off needs no right; edits of the view are refused while it is off.
    EXPECT_FALSE(rows.ViewRejectClick());
    EXPECT_FALSE(rows.SetReject(true));
    EXPECT_EQ(scalar("select reject from jrn_rc_checks where doc_id=:d", {{"d", doc}}).toInt(), 0);
}

TEST_F(Rows, ServiceChargeNeedsItsStagedRight)
{
    Settings::UseConfirm = QStringLiteral("No");
    const int doc = openCheck();
    add(101);
    auto serviceRows = [&] {
        return scalar("select count(*) from jrn_rc_checks where doc_id=:d and assort_id=131", {{"d", doc}})
            .toInt();
    };
    // Stage 1 only: refused after the preliminary bill.
    Db::Exec(QStringLiteral("update jrn_hd_checks set prev_print_cnt=1 where id=:d"), {{"d", doc}});
    EXPECT_EQ(rows.AddService(), TCheckEditRows::Result::Refused);
    EXPECT_EQ(lastText(), GetMessageText(1022) + "\nНужно право «" +
                              Rights::StagedCaption(Rights::ServiceCharge, 2) + "» в должности сотрудника.");
    EXPECT_EQ(serviceRows(), 0);
    // A waiter's card over it: the card did not give the right either.
    Settings::UseConfirm = QStringLiteral("Yes");
    cards = {"W"};
    cardRights = Rights::Bit(14);
    EXPECT_EQ(rows.AddService(), TCheckEditRows::Result::Refused);
    EXPECT_EQ(lastText(),
              GetMessageText(1022) + "\nНужно право «" + Rights::StagedCaption(Rights::ServiceCharge, 2) +
                  "» в должности сотрудника.\nПоднесенная карта этого права не дает: у ее владельца "
                  "его нет.");
    EXPECT_EQ(serviceRows(), 0);
    // A confirming card of a post with stage 2.
    Settings::UseConfirm = QStringLiteral("Yes");
    cards = {"C"};
    cardRights = Rights::Bit(15);
    EXPECT_EQ(rows.AddService(), TCheckEditRows::Result::Done);
    EXPECT_EQ(serviceRows(), 1);
    // Without the right at all, before any bill.
    Settings::UseConfirm = QStringLiteral("No");
    Db::Exec(QStringLiteral("update jrn_hd_checks set prev_print_cnt=0 where id=:d"), {{"d", doc}});
    CurrentSession().CurrentPermissions = kWaiter & ~Rights::Bit(14);
    boxes.clear();
    EXPECT_EQ(rows.AddService(), TCheckEditRows::Result::Refused);
    EXPECT_EQ(lastText().section('\n', 0, 0), GetMessageText(1022));
    CurrentSession().CurrentPermissions = kWaiter;
    EXPECT_EQ(rows.AddService(), TCheckEditRows::Result::Done);
    EXPECT_EQ(serviceRows(), 1); // brought up to date, not added twice
}

TEST_F(Rows, RedirectPrintsTheOldRejectBeforeAndTheNewTicketAfter)
{
    DepartmentReports reports;
    RegisterCheckSeams({&reports});
    openCheck();
    add(101);
    reports.row = rowId();
    // Without the right.
    EXPECT_FALSE(rows.SetDirection(11));
    EXPECT_EQ(lastText(), MissingRightText(Rights::Caption(Rights::Redirect)));
    CurrentSession().CurrentPermissions = kWaiter | Rights::Bit(Rights::Redirect);
    // An unsent row: both departments change, nothing prints.
    EXPECT_TRUE(rows.SetDirection(11));
    auto row = *Db::SelectOne("select * from jrn_rc_checks where id=:id", {{"id", reports.row}});
    EXPECT_EQ(row.value("department_id").toInt(), 11);
    EXPECT_EQ(row.value("print_to_depart_id").toInt(), 11);
    EXPECT_TRUE(reports.calls.isEmpty());
    // A sent row: the kitchen's reject ticket while it is still the kitchen's, then the bar's work ticket.
    EXPECT_TRUE(rows.SetDirection(10));
    Db::Exec("update jrn_rc_checks set print_cnt=1, to_print=0 where id=:id", {{"id", reports.row}});
    ops.qrJrnRcChecks.RefreshRow();
    EXPECT_TRUE(rows.SetDirection(11));
    EXPECT_EQ(reports.jobs(), QStringList({"Кухня in 10", "Бар in 11"}));
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("prepare 5")));
    EXPECT_TRUE(reports.calls.contains(QStringLiteral("param rec_id=%1").arg(reports.row)));
    row = *Db::SelectOne("select * from jrn_rc_checks where id=:id", {{"id", reports.row}});
    EXPECT_EQ(row.value("to_print").toInt(), 1);
    EXPECT_FALSE(ops.PrintOneRec);
    // A change that fails to post is shown, prints no work ticket and still clears the one-row flag.
    db.exec(
        QStringLiteral("create exception e_no_move 'no move';\nset term ^ ;\n"
                       "create trigger t_no_move for jrn_rc_checks before update as begin "
                       "if (new.department_id is distinct from old.department_id) then exception e_no_move; "
                       "end^\nset term ; ^\n"));
    reports.calls.clear();
    boxes.clear();
    EXPECT_TRUE(rows.SetDirection(10));
    EXPECT_FALSE(boxes.shown().empty());
    EXPECT_EQ(reports.jobs(), QStringList({"Бар in 11"}));
    EXPECT_FALSE(ops.PrintOneRec);
    RegisterCheckSeams({});
}

TEST_F(Rows, QuantityCopyAndEmployee)
{
    const int doc = openCheck();
    add(101, 2);
    EXPECT_TRUE(rows.QuantityPadAllowed());
    EXPECT_EQ(rows.SetQuantity(3), TCheckEditRows::Result::Done);
    EXPECT_DOUBLE_EQ(ops.qrJrnRcChecks.FieldByName("CNT")->value().toDouble(), 3);
    EXPECT_EQ(rows.RowCopy(), TCheckEditRows::Result::Done);
    EXPECT_EQ(
        scalar("select sum(cnt) from jrn_rc_checks where doc_id=:d and assort_id=101", {{"d", doc}}).toInt(),
        6);
    rows.SetEmployee(QStringLiteral("0"));
    EXPECT_TRUE(ops.qrJrnRcChecks.FieldByName("EMPLOYEE_ID")->value().isNull());
    rows.SetEmployee(20);
    EXPECT_EQ(ops.qrJrnRcChecks.FieldByName("EMPLOYEE_ID")->value().toInt(), 20);
    add(141, 0);
    EXPECT_FALSE(rows.QuantityPadAllowed()); // billed by time
    EXPECT_EQ(rows.Departments().size(), 2);
}

// A reject set from a grid read before another till changed the row is refused naming what changed, and the
// row stays as that till left it: rejected there already, or deleted.
TEST_F(Rows, ARejectOnARowChangedElsewhereIsRefusedNamingIt)
{
    const int doc = openCheck();
    add(101);
    const int row = rowId();
    Db::Exec(QStringLiteral("update jrn_rc_checks set print_cnt=1, to_print=0 where id=:id"), {{"id", row}});
    ops.qrJrnRcChecks.RefreshRow();
    ASSERT_TRUE(rows.ViewRejectClick());

    // The other till rejected it for another reason.
    Db::Exec(QStringLiteral("update jrn_rc_checks set reject=1, reject_type_id=2, to_print=1 where id=:id"),
             {{"id", row}});
    boxes.clear();
    EXPECT_FALSE(rows.SetReject(true));
    EXPECT_EQ(lastText(), StaleLineRejectText(QStringLiteral("Борщ")));
    EXPECT_EQ(scalar(QStringLiteral("select reject_type_id from jrn_rc_checks where id=:id"), {{"id", row}}).toInt(),
              2);
    EXPECT_EQ(ops.qrJrnRcChecks.FieldByName("REJECT")->value().toInt(), 1); // shown as it is now

    // The other till deleted it.
    Db::Exec(QStringLiteral("delete from jrn_rc_checks where id=:id"), {{"id", row}});
    boxes.clear();
    rows.SetRejectReason(1);
    EXPECT_EQ(lastText(), StaleLineDeletedText(QStringLiteral("Борщ")));
    EXPECT_EQ(count(doc), 0);
    EXPECT_EQ(ops.qrJrnRcChecks.RecordCount(), 0);
}
