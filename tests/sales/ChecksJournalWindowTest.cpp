#include "core/Messages.h"
#include "sales/ChecksJournal.h"
#include "sales/SplitCheck.h"
#include "tests/sales/SalesDemo.h"
#include "uikit/eDbGrid.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace
{
void journalScreenshot(QWidget &w, const char *file)
{
    if (qEnvironmentVariableIsSet("TL_SCREENSHOTS"))
        w.grab().save(qEnvironmentVariable("TL_SCREENSHOTS") + QLatin1Char('/') + QLatin1String(file));
}
} // namespace

TEST_F(Demo, SplitWindowMovesHalfARowByThePadAndMakesANewTarget)
{
    const int src = openCheck();
    add(101, 2);
    add(111, 1);
    const int other = openCheck();
    auto *w = new TSplitCheckFrm(ops);
    w->CallModuleName = QStringLiteral("ChecksJournal");
    w->chooseTarget = [&] { return other; };
    w->FormShow(src);
    EXPECT_LE(w->minimumSizeHint().width(), 1024);
    w->resize(1024, 688);
    EXPECT_EQ(w->edSourceSch->text(), QStringLiteral("100220001"));
    // No target yet: 1031.
    QTest::mouseClick(w->btAdd, Qt::LeftButton);
    EXPECT_EQ(lastText(), GetMessageText(1031));
    QTest::mouseClick(w->btSchChoice, Qt::LeftButton);
    EXPECT_EQ(w->edTargetSch->text(), QStringLiteral("100220002"));
    w->qrSourceCheck.First();
    QTest::mouseClick(w->bt05, Qt::LeftButton);
    EXPECT_EQ(w->edCnt->text(), QStringLiteral("0,5"));
    QTest::mouseClick(w->btAdd, Qt::LeftButton);
    EXPECT_TRUE(w->edCnt->text().isEmpty());
    EXPECT_EQ(w->qrTargetCheck.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(scalar("select cnt from jrn_rc_checks where doc_id=:d", {{"d", other}}).toDouble(), 0.5);
    // The digit keys type, backspace takes back; a whole coffee moves back and forth.
    for (const char *name : {"bt_1", "bt_pt", "bt_5"})
        QTest::mouseClick(w->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
    QTest::mouseClick(w->bt_bs, Qt::LeftButton);
    EXPECT_EQ(w->edCnt->text(), QStringLiteral("1,"));
    w->edCnt->clear();
    w->show();
    journalScreenshot(*w, "split.png");
    // A new target from the journal is a new check of the logged-on employee.
    QTest::mouseClick(w->btNew, Qt::LeftButton);
    EXPECT_EQ(w->edTargetSch->text(), QStringLiteral("100220003"));
    EXPECT_EQ(w->qrTargetCheck.RecordCount(), 0);
    delete w;
}

TEST_F(Demo, JournalWindowFiltersRejectsAndShowsTheCheck)
{
    const int a = openCheck();
    add(101, 2);
    add(111, 3);
    add(141, 0);
    Db::Exec("update jrn_hd_checks set client_id=31, prev_print_cnt=1 where id=:id", {{"id", a}});
    const int b = openCheck();
    add(121, 2);
    Db::Exec("update jrn_hd_checks set closed=1 where id=:id", {{"id", b}});
    // The administrator opens the journal.
    CurrentSession().CurrentEmployeeID = 20;
    CurrentSession().CurrentPermissions = 809548566307108ull;
    TChecksJournalFrm w;
    w.choose = [](const QString &, const QList<QPair<int, QString>> &items) {
        return items.isEmpty() ? 0 : items.first().first;
    };
    w.FormShow();
    // Everything fits a 1024 x 768 screen.
    EXPECT_LE(w.minimumSizeHint().width(), 1024);
    EXPECT_LE(w.minimumSizeHint().height(), 768);
    w.resize(1024, 768);
    EXPECT_TRUE(w.cbOpenOnly->isChecked());
    EXPECT_EQ(w.journal.ops.qrJrnHdChecks.RecordCount(), 1);
    QTest::mouseClick(w.cbAll, Qt::LeftButton);
    EXPECT_TRUE(w.cbAll->isChecked());
    EXPECT_FALSE(w.cbOpenOnly->isChecked());
    EXPECT_EQ(w.journal.ops.qrJrnHdChecks.RecordCount(), 2);
    // The client picker lists the clients with checks today.
    QTest::mouseClick(w.btClient, Qt::LeftButton);
    EXPECT_EQ(w.edClient->text(), QStringLiteral("Иванова Мария"));
    EXPECT_EQ(w.journal.ops.qrJrnHdChecks.RecordCount(), 1);
    EXPECT_EQ(w.journal.currentCheckId(), a);
    EXPECT_EQ(w.journal.ops.qrJrnRcChecks.RecordCount(), 3);
    // Reject the first row with the first reason in the list; the box shows the stored state.
    w.journal.ops.qrJrnRcChecks.First();
    QTest::mouseClick(w.cbReject, Qt::LeftButton);
    EXPECT_TRUE(w.cbReject->isChecked());
    EXPECT_EQ(scalar("select reject_type_id from jrn_rc_checks where doc_id=:d and assort_id=101", {{"d", a}})
                  .toInt(),
              2);
    EXPECT_EQ(w.edRejectType->text(), QStringLiteral("Возврат блюда"));
    EXPECT_DOUBLE_EQ(w.edDiscount->text().toDouble(), 0);
    // The pad types a discount (stored and repriced); the keyboard a note; a cancelled pad restores.
    QString typed = QStringLiteral("10");
    w.padInput = [&](QLineEdit *ed, bool) {
        if (typed.isEmpty())
            return false;
        ed->setText(typed);
        return true;
    };
    QTest::mouseClick(w.btChSale, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(scalar("select discount from jrn_hd_checks where id=:id", {{"id", a}}).toDouble(), 10);
    EXPECT_EQ(w.edDiscount->text(), QStringLiteral("10.00"));
    typed = QStringLiteral("у окна");
    QTest::mouseClick(w.btChHdPrim, Qt::LeftButton);
    EXPECT_EQ(scalar("select notes from jrn_hd_checks where id=:id", {{"id", a}}).toString(), typed);
    typed.clear();
    QTest::mouseClick(w.btChPersCnt, Qt::LeftButton);
    EXPECT_EQ(w.edPersCnt->text(), QStringLiteral("0"));
    w.show();
    journalScreenshot(w, "journal.png");
    w.journal.ops.qrJrnHdChecks.Close();
}

TEST_F(Demo, SplitFromTheOrderEntryTakesItsNewCheckAsTarget)
{
    const int src = openCheck();
    add(101, 2);
    TSplitCheckFrm w(ops);
    w.CallModuleName = QStringLiteral("MakeSales");
    w.newOrderEntryCheck = [&] {
        return ops.NewCheck() == TCheckOperations::Result::Done ? ops.currentCheckId() : 0;
    };
    w.FormShow(src);
    QTest::mouseClick(w.btNew, Qt::LeftButton);
    EXPECT_EQ(w.edTargetSch->text(), QStringLiteral("100220002"));
    EXPECT_EQ(w.service.targetId, ops.currentCheckId());
    w.qrSourceCheck.First();
    QTest::mouseClick(w.btAdd, Qt::LeftButton);
    EXPECT_EQ(w.qrSourceCheck.RecordCount(), 0);
    EXPECT_EQ(w.qrTargetCheck.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(
        scalar("select summa from jrn_hd_checks where id=:id", {{"id", ops.currentCheckId()}}).toDouble(),
        170);
}
