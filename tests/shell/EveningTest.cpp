// An evening at the till walked as a person walks it: Xvfb with a window manager, input through the X
// server, the program's real windows and services on the demo venue.
#include "core/UnitOfWork.h"
#include "sales/ChecksJournal.h"
#include "tests/shell/EveningVenue.h"
#include "tests/support/Desktop.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QToolBox>

#include <gtest/gtest.h>

namespace
{

QVariant eveningValue(const QString &sql, const DbParams &params = {})
{
    const auto row = Db::SelectOne(sql, params);
    return row ? row->first() : QVariant();
}

using D = DesktopDriver;

QWidget *messageButton(QMessageBox::StandardButton which)
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box ? box->button(which) : nullptr;
}

QString messageText()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box ? box->text() : QString();
}

// Taps the code on the log-on keypad and its OK.
void logOn(DesktopDriver &d, const QString &code)
{
    ASSERT_TRUE(d.click([] { return D::child(D::window("MainForm"), "btCalc"); }));
    for (const QChar c : code)
        ASSERT_TRUE(
            d.click([c] { return D::child(D::window("EmpEnterFrm"), QStringLiteral("key_%1_bt").arg(c)); }));
    ASSERT_TRUE(d.click([] { return D::child(D::window("EmpEnterFrm"), "btOk"); }));
}

// A new check on the order screen with one item of its quick menu.
void newCheckWith(DesktopDriver &d, const QString &item)
{
    ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
    ASSERT_TRUE(d.click(
        [item] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplAssort"), item); }));
}

bool isActive(const char *name)
{
    QWidget *w = D::window(QString::fromLatin1(name));
    return w && QApplication::activeWindow() == w;
}

} // namespace

TEST(Evening, CashierPaysFromThePanelAndTheDayClosesWithAnOpenCheck)
{
    if (!TestDesktop::inChild()) {
        TestDesktop desk;
        QString why;
        if (!desk.start(&why))
            GTEST_SKIP() << why.toStdString();
        QString output;
        const int rc = desk.runChild(
            QStringLiteral("Evening.CashierPaysFromThePanelAndTheDayClosesWithAnOpenCheck"), &output);
        EXPECT_EQ(rc, 0) << output.toStdString();
        return;
    }
    EveningVenue venue;
    if (!venue.cupsProblem.isEmpty())
        GTEST_SKIP() << venue.cupsProblem.toStdString();
    const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        // 2222 (the cashier, who may open the work day) logs on; the day is opened on her answer.
        logOn(d, "2222");
        ASSERT_TRUE(d.waitFor([] { return messageText().contains("Открыть?"); }))
            << "no question to open the day: " << d.gui<QString>([] { return messageText(); }).toStdString()
            << " / active: " << d.gui<QString>([] {
                                     return QApplication::activeWindow()
                                                ? QApplication::activeWindow()->objectName()
                                                : QString();
                                 }).toStdString();
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));

        // Her rights bring the administrator panel; it takes input and is not modal.
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); }))
            << "the panel is not the active window";
        EXPECT_TRUE(
            d.gui<bool>([] { return !MonitoringFrm->isModal() && !QApplication::activeModalWidget(); }));
        if (!shots.isEmpty())
            d.shot(shots + "/admin-panel-1024.png");

        // A window opened from the panel (the time sheet) lies over it and takes input; it gives the panel
        // back when it goes.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btTabSotr"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("WorkTimeRegFrm"); })) << "the time sheet is not on top";
        if (!shots.isEmpty())
            d.shot(shots + "/admin-panel-time-sheet-1024.png");
        d.key("Escape");
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); })) << "the panel did not come back";

        // "Ввод счетов": the order screen, where the cashier's taps work.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); })) << "the order screen is not active";
        if (!shots.isEmpty())
            d.shot(shots + "/order-screen-from-panel-1024.png");
        newCheckWith(d, "Капучино");
        ASSERT_TRUE(d.waitFor([] {
            return eveningValue(
                       "select count(*) from jrn_rc_checks r join jrn_hd_checks h on h.id = r.doc_id "
                       "where r.assort_id = 112")
                       .toInt() == 1;
        })) << "the tap on the item added no line";
        D::pause(2100); // a bill follows the screen's last print by two seconds at least
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CloseCheckFrm"); })) << "no closing window";
        if (!shots.isEmpty())
            d.shot(shots + "/closing-from-panel-1024.png");
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "brAddPayRec"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btPrintSch"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("CloseCheckFrm"); })) << "the closing window stayed";

        // A second check stays open: the guest has not paid yet.
        newCheckWith(d, "Пиво");
        ASSERT_TRUE(d.waitFor([] {
            return eveningValue("select count(*) from jrn_rc_checks where assort_id = 121").toInt() == 1;
        }));

        // Closing the order screen gives the panel back.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseFrm"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); })) << "the panel did not come back";

        // The cashier leaves (the panel's close button logs her out); the administrator looks at the day's
        // sales: the report through the report manager, its preview on the screen beside the panel.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MonitoringFrm"); }));
        logOn(d, "1111");
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); })) << "no panel for the administrator";
        ASSERT_TRUE(d.click([] {
            return D::buttonWithText(D::child(D::window("MonitoringFrm"), "Reports_tr"), "Продажи за смену");
        }));
        ASSERT_TRUE(d.waitFor([] { return isActive("ReportPreview"); })) << "no preview of the sales";
        EXPECT_TRUE(d.gui<bool>([] {
            QWidget *preview = D::window("ReportPreview");
            return preview->screen()->availableGeometry().contains(preview->frameGeometry());
        })) << "the preview is not on the screen";
        if (!shots.isEmpty())
            d.shot(shots + "/sales-report-1024.png");
        d.key("Escape");
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); })) << "the panel did not come back";

        // The cash window closes the day: the open check is named and the administrator agrees.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btCash"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CashOperationsFrm"); }))
            << "the cash window is not on top";
        if (!shots.isEmpty())
            d.shot(shots + "/cash-window-over-panel-1024.png");
        ASSERT_TRUE(d.click([] { return D::child(D::window("CashOperationsFrm"), "btPrint"); }));
        QPoint item;
        ASSERT_TRUE(d.waitFor([&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QAction *close = menu ? menu->findChild<QAction *>("itCloseWorkDay") : nullptr;
            if (!close) {
                for (QAction *a : menu ? menu->actions() : QList<QAction *>())
                    if (a->text().contains("Закрыть смену"))
                        close = a;
            }
            if (!close)
                return false;
            item = menu->actionGeometry(close).center();
            return true;
        }));
        ASSERT_TRUE(d.click([] { return QApplication::activePopupWidget(); }, item));
        ASSERT_TRUE(d.waitFor([] { return messageText().contains("незакрытые чеки"); }))
            << "no list of the open checks";
        if (!shots.isEmpty())
            d.shot(shots + "/close-day-open-checks-1024.png");
        const QString question = d.gui<QString>([] { return messageText(); });
        EXPECT_TRUE(question.contains("Пиво") || question.contains("№")) << question.toStdString();
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
        // The day closed, the cash window and the panel went: the log-on window again.
        ASSERT_TRUE(d.waitFor([] { return !D::window("MonitoringFrm") && !D::window("CashOperationsFrm"); }));

        // Next day the administrator opens a new day and finds the check left open in the journal.
        logOn(d, "1111");
        ASSERT_TRUE(d.waitFor([] { return messageText().contains("Открыть?"); }));
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "Sch_bt"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("ChecksJournalFrm"); })) << "no journal";
        EXPECT_TRUE(d.waitFor([] {
            auto *j = qobject_cast<TChecksJournalFrm *>(D::window("ChecksJournalFrm"));
            TeFibDataSet *hd = j ? &j->journal.ops.qrJrnHdChecks : nullptr;
            if (!hd || hd->rowCount() != 1)
                return false;
            hd->setCurrentRow(0);
            return hd->FieldByName("ID")->value().toInt() ==
                   eveningValue("select doc_id from jrn_rc_checks where assort_id = 121").toInt();
        })) << "the check left open is not in the journal";
        if (!shots.isEmpty())
            d.shot(shots + "/journal-check-of-closed-day-1024.png");
        d.key("Escape");
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); })) << "the panel did not come back";

        // Escape on the panel asks before it logs the administrator out.
        d.key("Escape");
        ASSERT_TRUE(d.waitFor([] { return messageText() == TMonitoringFrm::LeaveQuestionText(); }));
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::No); }));
        EXPECT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); }));
        d.key("Escape");
        ASSERT_TRUE(d.waitFor([] { return messageText() == TMonitoringFrm::LeaveQuestionText(); }));
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
        EXPECT_TRUE(d.waitFor([] { return !D::window("MonitoringFrm"); }));
    });

    // The first check is paid and billed, its bill on the till's queue; the second stays open in the
    // closed day, where the journal still finds it.
    const QString first = QStringLiteral("(select doc_id from jrn_rc_checks where assort_id = 112)");
    EXPECT_EQ(eveningValue("select print_cnt from jrn_hd_checks where id = " + first).toInt(), 1);
    EXPECT_DOUBLE_EQ(
        eveningValue("select sum(summa) from jrn_check_payments where doc_id = " + first).toDouble(),
        eveningValue("select summa from jrn_hd_checks where id = " + first).toDouble());
    EXPECT_EQ(venue.cups.jobs(QStringLiteral("Касса"), 1, 5000).size(), 1);
    EXPECT_EQ(
        eveningValue("select count(*) from jrn_hd_checks h join jrn_work_days d on d.id = h.work_day_id "
                     "where coalesce(h.print_cnt, 0) = 0 and d.date_stop is not null and h.id = "
                     "(select doc_id from jrn_rc_checks where assort_id = 121)")
            .toInt(),
        1);
}
