/*
 * Drives the check-splitting window and the check journal through synthetic clicks and key
 * presses, then asserts both on what the widgets show and on the rows stored in the jrn_ tables.
 * Choices, number entry and card reading are answered by callbacks assigned to the windows, which
 * have to be in place before the click that asks for them. Checks are opened first, and in the
 * journal tests the session is then switched to employee 20 with the wider permissions before the
 * window loads its data. Where a test changes rows by direct SQL, that happens before FormShow or
 * is followed by a Refresh, so the window works on current data.
 */
#include "core/Messages.h"
#include "sales/ChecksJournal.h"
#include "sales/SplitCheck.h"
#include "tests/sales/SalesDemo.h"
#include "uikit/eDbGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace
{
// Does nothing unless TL_SCREENSHOTS is set; its value is the target directory, joined to the file
// name with a slash. The result of save is not examined, so a failed write does not fail the test.
void journalScreenshot(QWidget &w, const char *file)
{
    if (qEnvironmentVariableIsSet("TL_SCREENSHOTS"))
        w.grab().save(qEnvironmentVariable("TL_SCREENSHOTS") + QLatin1Char('/') + QLatin1String(file));
}
} // namespace

// Check numbers follow the order of creation: the source ends in 001, the check offered as target
// in 002, and the one made by btNew in 003.
TEST_F(Demo, SplitWindowMovesHalfARowByThePadAndMakesANewTarget)
{
    const int src = openCheck();
    add(101, 2);
    add(111, 1);
    const int other = openCheck();
    auto *w = new TSplitCheckFrm(ops);
    w->CallModuleName = QStringLiteral("ChecksJournal");
    // Answers the target choice with the second check; nothing is selected until btSchChoice is
    // clicked, which is why the first btAdd is refused.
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
    // The pad writes the count with a decimal comma, so half a portion reads "0,5", while the
    // stored cnt is compared as the number 0.5.
    QTest::mouseClick(w->bt05, Qt::LeftButton);
    EXPECT_EQ(w->edCnt->text(), QStringLiteral("0,5"));
    QTest::mouseClick(w->btAdd, Qt::LeftButton);
    // A successful move empties the count, so the digits typed further on start from an empty
    // field.
    EXPECT_TRUE(w->edCnt->text().isEmpty());
    EXPECT_EQ(w->qrTargetCheck.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(scalar("select cnt from jrn_rc_checks where doc_id=:d", {{"d", other}}).toDouble(), 0.5);
    // The digit keys type, backspace takes back; a whole coffee moves back and forth.
    for (const char *name : {"bt_1", "bt_pt", "bt_5"})
        QTest::mouseClick(w->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
    // The three keys build "1,5"; taking back one character leaves "1,", so an unfinished number
    // may stand in the field.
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
    // Written by SQL before the window exists. Client 31 on this check gives the client picker an
    // entry to offer.
    Db::Exec("update jrn_hd_checks set client_id=31, prev_print_cnt=1 where id=:id", {{"id", a}});
    const int b = openCheck();
    add(121, 2);
    // Closing the second check hides it from the open-only view: one check is listed at first, two
    // after cbAll.
    Db::Exec("update jrn_hd_checks set closed=1 where id=:id", {{"id", b}});
    // The administrator opens the journal.
    CurrentSession().CurrentEmployeeID = 20;
    CurrentSession().CurrentPermissions = 809548566307108ull;
    TChecksJournalFrm w;
    // Picks the first item of whatever list is offered and returns its id, or 0 for an empty list.
    // The client picker and the reject reasons both go through it, so the expected values below
    // depend on the order of those lists.
    w.choose = [](const QString &, const QList<QPair<int, QString>> &items) {
        return items.isEmpty() ? 0 : items.first().first;
    };
    w.FormShow();
    // Everything fits a 1024 x 768 screen.
    EXPECT_LE(w.minimumSizeHint().width(), 1024);
    EXPECT_LE(w.minimumSizeHint().height(), 768);
    w.resize(1024, 768);
    // A tap as a user makes it: the panels that scroll on a small screen are scrolled to the control first.
    const auto tap = [](QWidget *c) {
        for (QWidget *p = c->parentWidget(); p; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p))
                area->ensureWidgetVisible(c);
        QApplication::processEvents();
        QTest::mouseClick(c, Qt::LeftButton);
    };
    EXPECT_TRUE(w.cbOpenOnly->isChecked());
    EXPECT_EQ(w.journal.ops.qrJrnHdChecks.RecordCount(), 1);
    tap(w.cbAll);
    EXPECT_TRUE(w.cbAll->isChecked());
    EXPECT_FALSE(w.cbOpenOnly->isChecked());
    EXPECT_EQ(w.journal.ops.qrJrnHdChecks.RecordCount(), 2);
    // The client picker lists the clients with checks today.
    tap(w.btClient);
    EXPECT_EQ(w.edClient->text(), QStringLiteral("Иванова Мария"));
    EXPECT_EQ(w.journal.ops.qrJrnHdChecks.RecordCount(), 1);
    EXPECT_EQ(w.journal.currentCheckId(), a);
    EXPECT_EQ(w.journal.ops.qrJrnRcChecks.RecordCount(), 3);
    // Reject the first row with the first reason in the list; the box shows the stored state.
    w.journal.ops.qrJrnRcChecks.First();
    tap(w.cbReject);
    EXPECT_TRUE(w.cbReject->isChecked());
    EXPECT_EQ(scalar("select reject_type_id from jrn_rc_checks where doc_id=:d and assort_id=101", {{"d", a}})
                  .toInt(),
              2);
    EXPECT_EQ(w.edRejectType->text(), QStringLiteral("Возврат блюда"));
    // Clearing the reason withdraws the reject; the reason button rejects again with the chosen reason.
    tap(w.btRejectTypeClear);
    EXPECT_FALSE(w.cbReject->isChecked());
    EXPECT_TRUE(w.edRejectType->text().isEmpty());
    EXPECT_EQ(
        scalar("select reject from jrn_rc_checks where doc_id=:d and assort_id=101", {{"d", a}}).toInt(), 0);
    tap(w.btChBrakReason);
    EXPECT_TRUE(w.cbReject->isChecked());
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
    tap(w.btChSale);
    EXPECT_DOUBLE_EQ(scalar("select discount from jrn_hd_checks where id=:id", {{"id", a}}).toDouble(), 10);
    EXPECT_EQ(w.edDiscount->text(), QStringLiteral("10.00"));
    typed = QStringLiteral("у окна");
    tap(w.btChHdPrim);
    EXPECT_EQ(scalar("select notes from jrn_hd_checks where id=:id", {{"id", a}}).toString(), typed);
    typed.clear();
    // With the string emptied the pad reports a cancel, and the person count must still read 0.
    tap(w.btChPersCnt);
    EXPECT_EQ(w.edPersCnt->text(), QStringLiteral("0"));
    w.show();
    journalScreenshot(w, "journal.png");
    w.journal.ops.qrJrnHdChecks.Close();
}

// The table filter: the hall map on the tables whose names start with the text typed in the field.
TEST_F(Demo, JournalTableFilterIsTheHallMapOnTheTypedPrefix)
{
    const int onT2 = openCheck();
    // Only this check moves to table 8; the one opened next stays at table 2 and must drop out of
    // the filtered list.
    Db::Exec("update jrn_hd_checks set table_id=8 where id=:id", {{"id", onT2}});
    openCheck(); // table 2
    // Stands in for the hall map: it records the condition and prefix it was given and always
    // answers with table 8, named "Т2".
    struct : ISalesService {
        QString condition, prefix;
        int calls = 0;
        bool chooseTable(int mode, const QString &c, const QString &p, int &tableId, QString &name) override
        {
            ++calls;
            EXPECT_EQ(mode, 0);
            condition = c;
            prefix = p;
            tableId = 8;
            name = QStringLiteral("Т2");
            return true;
        }
    } map;
    TShellServices services;
    // The registered services hold a pointer to a local object, so the registration has to be
    // withdrawn before this test returns.
    services.sales = &map;
    RegisterShellServices(services);
    CurrentSession().CurrentEmployeeID = 20;
    CurrentSession().CurrentPermissions = 809548566307108ull;
    TChecksJournalFrm w;
    w.FormShow();
    w.show();
    w.edTable->setFocus();
    // The event carries only text and no key code; the line edit inserts that text as if typed.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Т"));
    QApplication::sendEvent(w.edTable, &press);
    QTest::mouseClick(w.btTable, Qt::LeftButton);
    RegisterShellServices({});
    EXPECT_EQ(map.calls, 1);
    EXPECT_EQ(map.prefix, QStringLiteral("Т"));
    // The typed text travels separately as the prefix argument; the condition refers to it only
    // through the :prefix parameter.
    EXPECT_EQ(map.condition, QStringLiteral("t.name starting with :prefix"));
    EXPECT_EQ(w.edTable->text(), QStringLiteral("Т2"));
    EXPECT_EQ(w.journal.ops.qrJrnHdChecks.RecordCount(), 1);
    EXPECT_EQ(w.journal.currentCheckId(), onT2);
    w.journal.ops.qrJrnHdChecks.Close();
}

// The client of a check is corrected in the header grid's "Клиент" cell, under the same refusals as every
// other change of a check's client: a check with a payment keeps its client (1154).
TEST_F(Demo, JournalClientIsCorrectedInItsGridCell)
{
    const int doc = openCheck();
    add(101);
    CurrentSession().CurrentEmployeeID = 20;
    CurrentSession().CurrentPermissions = 809548566307108ull;
    TChecksJournalFrm w;
    w.choose = [](const QString &, const QList<QPair<int, QString>> &items) {
        return items.isEmpty() ? 0 : items.first().first;
    };
    w.FormShow();
    w.show();
    // The cell click relies on real geometry, so the test stops here if the window never gets
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The rectangle is computed anew on each call, because a refresh may change the grid.
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the grid
    // itself.
    const auto clickClientCell = [&] {
        const QRect cell = w.grJrnHdChecks->visualRect(w.grJrnHdChecks->model()->index(0, 2));
        QTest::mouseClick(w.grJrnHdChecks->viewport(), Qt::LeftButton, {}, cell.center());
    };
    // Determines by query which client comes first by name, the one the callback is expected to
    // pick, so no client id is fixed here.
    const auto first = Db::SelectOne(QStringLiteral("select first 1 id, discount from dict_partners "
                                                    "where attr_client=1 order by name"));
    ASSERT_TRUE(first);
    clickClientCell();
    // The column name is spliced into the SQL text, so pass only literal column names; the check
    // id is bound as a parameter.
    const auto hd = [&](const char *col) {
        return scalar(QStringLiteral("select %1 from jrn_hd_checks where id=:d").arg(QLatin1String(col)),
                      {{"d", doc}});
    };
    EXPECT_EQ(hd("client_id").toInt(), first->value("id").toInt());
    EXPECT_DOUBLE_EQ(hd("discount").toDouble(), first->value("discount").toDouble());
    EXPECT_EQ(hd("auto_discount").toInt(), 0);
    // A paid check keeps its client.
    Db::Exec(QStringLiteral("update jrn_hd_checks set client_id=null where id=:d"), {{"d", doc}});
    Db::Exec(
        QStringLiteral("insert into jrn_check_payments (doc_id, payment_type, summa) values (:d, 1, 10)"),
        {{"d", doc}});
    // The payment was inserted past the journal, which has to reload before the click.
    w.journal.Refresh();
    clickClientCell();
    EXPECT_EQ(lastText(), GetMessageText(1154));
    EXPECT_TRUE(hd("client_id").isNull());
    w.journal.ops.qrJrnHdChecks.Close();
}

TEST_F(Demo, SplitFromTheOrderEntryTakesItsNewCheckAsTarget)
{
    const int src = openCheck();
    add(101, 2);
    TSplitCheckFrm w(ops);
    w.CallModuleName = QStringLiteral("MakeSales");
    // NewCheck makes the new check current in ops, so its id is read only after Done; any other
    // result yields 0.
    w.newOrderEntryCheck = [&] {
        return ops.NewCheck() == TCheckOperations::Result::Done ? ops.currentCheckId() : 0;
    };
    w.FormShow(src);
    QTest::mouseClick(w.btNew, Qt::LeftButton);
    EXPECT_EQ(w.edTargetSch->text(), QStringLiteral("100220002"));
    EXPECT_EQ(w.service.targetId, ops.currentCheckId());
    w.qrSourceCheck.First();
    // No count was typed, so the whole row moves: the source ends empty and the target holds both
    // portions, 170 in total or 85 each.
    QTest::mouseClick(w.btAdd, Qt::LeftButton);
    EXPECT_EQ(w.qrSourceCheck.RecordCount(), 0);
    EXPECT_EQ(w.qrTargetCheck.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(
        scalar("select summa from jrn_hd_checks where id=:id", {{"id", ops.currentCheckId()}}).toDouble(),
        170);
}

TEST_F(Demo, JournalWindowTakesPaymentsAndReadsACard)
{
    const int a = openCheck();
    add(101, 2);
    CurrentSession().CurrentEmployeeID = 20;
    CurrentSession().CurrentPermissions = 809548566307108ull;
    CurrentSession().CurrencyName = QStringLiteral("грн");
    TChecksJournalFrm w;
    // Each read takes the next queued card; an empty queue gives an empty string.
    w.journal.ops.hooks.readCard = [this] { return cards.isEmpty() ? QString() : cards.takeFirst(); };
    w.FormShow();
    w.resize(1024, 768);
    ASSERT_TRUE(w.journal.LocateCheck(a));
    const double summa = scalar("select summa from jrn_hd_checks where id=:id", {{"id", a}}).toDouble();
    ASSERT_GT(summa, 0);
    // The page offers the rest; dollars at 41.50 offer it converted and pay the check exactly.
    EXPECT_EQ(w.edPayment->text(), QString::number(summa, 'f', 2));
    ASSERT_EQ(w.edCurrency->count(), 2);
    w.edCurrency->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt reserves for a user's choice,
    // so the signal is emitted by hand.
    emit w.edCurrency->activated(1);
    EXPECT_EQ(w.edPayment->text(), QString::number(summa / 41.5, 'f', 2));
    QTest::mouseClick(w.brAddPayRec, Qt::LeftButton);
    // The field shows a rounded amount: 170 / 41.5 is about 4.096 and reads 4.10, which converts
    // back to 170.15. The tolerance of 1e-9 therefore requires the stored payment to keep the
    // unrounded value.
    EXPECT_NEAR(scalar("select sum(summa*exchange_rate) from jrn_check_payments where doc_id=:d", {{"d", a}})
                    .toDouble(),
                summa, 1e-9);
    EXPECT_EQ(scalar("select currency_id from jrn_check_payments where doc_id=:d", {{"d", a}}).toInt(), 2);
    // With the check fully paid the rest is zero, and the currency choice falls back to the first
    // entry.
    EXPECT_EQ(w.edPayment->text(), QStringLiteral("0.00"));
    EXPECT_EQ(w.edCurrency->currentIndex(), 0);
    EXPECT_EQ(w.journal.ops.qrCheckPayments.RecordCount(), 1);
    EXPECT_NEAR(w.journal.ops.qrJrnHdChecks.FieldByName("SUM_PAYMENT")->value().toDouble(), summa, 1e-9);
    // Typing more than the rest shows the change.
    w.journal.ops.qrCheckPayments.First();
    QTest::mouseClick(w.btDelPayRec, Qt::LeftButton);
    EXPECT_EQ(w.journal.ops.qrCheckPayments.RecordCount(), 0);
    EXPECT_EQ(w.edPayment->text(), QString::number(summa, 'f', 2));
    // For a check of 170 the field gets 200.00, and the 30 above the rest appears as change.
    w.edPayment->setText(QString::number(summa + 30, 'f', 2));
    EXPECT_EQ(w.edDelivery->text(), QStringLiteral("30.00"));
    // Credit for a check without a client: 1099, nothing written.
    QTest::mouseClick(w.sButton3, Qt::LeftButton);
    EXPECT_EQ(lastText(), GetMessageText(1099));
    EXPECT_EQ(w.journal.ops.qrCheckPayments.RecordCount(), 0);
    // Non-cash asks for the payer.
    w.choose = [](const QString &, const QList<QPair<int, QString>> &items) {
        return items.isEmpty() ? 0 : items.first().first;
    };
    QTest::mouseClick(w.sButton1, Qt::LeftButton);
    EXPECT_EQ(scalar("select partner_id from jrn_check_payments where doc_id=:d", {{"d", a}}).toInt(), 33);
    EXPECT_EQ(w.edOrg->text(), QStringLiteral("ООО \"Ромашка\""));
    // The payment is removed before the card is read, since a check with a payment keeps its
    // client.
    QTest::mouseClick(w.btDelPayRec, Qt::LeftButton);

    // "карта": the card read binds its client (with the client's discount) to the journal's check.
    ASSERT_TRUE(w.btCard->isEnabled());
    cards = {QStringLiteral("2000001")};
    QTest::mouseClick(w.btCard, Qt::LeftButton);
    EXPECT_EQ(scalar("select client_id from jrn_hd_checks where id=:id", {{"id", a}}).toInt(), 31);
    // Binding the client must leave the journal positioned on the same check.
    EXPECT_EQ(w.journal.currentCheckId(), a);
    EXPECT_EQ(w.journal.ops.qrJrnHdChecks.FieldByName("CLIENT_NAME")->asString(),
              QStringLiteral("Иванова Мария"));
    w.pcCheck->setCurrentIndex(1);
    w.show();
    journalScreenshot(w, "journal-payments.png");
    w.journal.ops.qrJrnHdChecks.Close();
}
