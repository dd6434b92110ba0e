// An evening at the till walked as a person walks it: Xvfb with a window manager, input through the X
// server, the program's real windows and services on the demo venue.
#include "core/Messages.h"
#include "core/UnitOfWork.h"
#include "sales/ChecksJournal.h"
#include "tests/shell/EveningVenue.h"
#include "tests/support/Desktop.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QToolBox>
#include <QToolButton>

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

// What a failed step left to go on: the modal window on top and the program log (messages shown, prints).
std::string whatWasShown()
{
    QString text = QStringLiteral("on top: ");
    if (QWidget *w = QApplication::activeModalWidget())
        text +=
            w->objectName() + QStringLiteral(" «") + w->windowTitle() + QStringLiteral("» ") + messageText();
    QFile log(ProgramLogFile());
    if (log.open(QIODevice::ReadOnly))
        text += QStringLiteral("\nprogram log:\n") + QString::fromUtf8(log.readAll().right(4000));
    return text.toStdString();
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

// Logs on with the code of someone who may open the work day, answers "Открыть?" with "Да" and waits for
// the panel.
void logOnOpeningTheDay(DesktopDriver &d, const QString &code)
{
    logOn(d, code);
    ASSERT_TRUE(d.waitFor([] { return messageText().contains("Открыть?"); }));
    ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
    ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); }));
}

// Taps the row of a grid whose cell in the named column shows the text; the cell tapped is the one of
// tapColumn (the same column when empty).
// Opens the cash window's print menu and taps "Закрыть смену" in it.
bool tapCloseWorkDay(DesktopDriver &d)
{
    if (!d.click([] { return D::child(D::window("CashOperationsFrm"), "btPrint"); }))
        return false;
    QPoint item;
    const bool found = d.waitFor([&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QAction *close = menu ? menu->findChild<QAction *>("itCloseWorkDay") : nullptr;
        for (QAction *a : menu && !close ? menu->actions() : QList<QAction *>())
            if (a->text().contains("Закрыть смену"))
                close = a;
        if (!close)
            return false;
        item = menu->actionGeometry(close).center();
        return true;
    });
    return found && d.click([] { return QApplication::activePopupWidget(); }, item);
}

bool tapRow(DesktopDriver &d, const char *window, const char *grid, const QString &column,
            const QString &text, const QString &tapColumn = QString())
{
    QPoint at;
    QWidget *viewport = nullptr;
    const bool found = d.waitFor([&] {
        auto *g = qobject_cast<QAbstractItemView *>(
            D::child(D::window(QString::fromLatin1(window)), QString::fromLatin1(grid)));
        QAbstractItemModel *m = g ? g->model() : nullptr;
        if (!m)
            return false;
        auto columnOf = [&](const QString &title) {
            for (int c = 0; c < m->columnCount(); ++c)
                if (m->headerData(c, Qt::Horizontal).toString() == title)
                    return c;
            return -1;
        };
        const int col = columnOf(column), tap = tapColumn.isEmpty() ? col : columnOf(tapColumn);
        if (col < 0 || tap < 0)
            return false;
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, col).data().toString().section(QLatin1Char('\n'), 0, 0).trimmed() == text) {
                g->scrollTo(m->index(r, tap));
                at = g->visualRect(m->index(r, tap)).center();
                viewport = g->viewport();
                return true;
            }
        return false;
    });
    return found && d.click([&] { return viewport; }, at);
}

// Taps the line of the active pick list (the reasons, the choices) that shows the text.
bool tapListLine(DesktopDriver &d, const QString &text)
{
    QPoint at;
    QWidget *viewport = nullptr;
    const bool found = d.waitFor([&] {
        auto *list = D::activeModal() ? D::activeModal()->findChild<QListWidget *>() : nullptr;
        const auto items = list ? list->findItems(text, Qt::MatchExactly) : QList<QListWidgetItem *>();
        if (items.isEmpty())
            return false;
        at = list->visualItemRect(items.first()).center();
        viewport = list->viewport();
        return true;
    });
    return found && d.click([&] { return viewport; }, at);
}

// The text of the last job of a queue.
QString lastJobText(CupsServer &cups, const QString &queue, int count)
{
    const QStringList jobs = cups.jobs(queue, count, 5000);
    if (jobs.size() < count)
        return QString();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), jobs.last(), QStringLiteral("-")});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(Evening, CashierPaysFromThePanelAndTheDayClosesWithAnOpenCheck)
{
    if (!RunOnDesktop("Evening.CashierPaysFromThePanelAndTheDayClosesWithAnOpenCheck"))
        return;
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
        ASSERT_TRUE(d.waitFor([] { return !D::window("CloseCheckFrm"); }))
            << "the closing window stayed: " << d.gui<std::string>([] { return whatWasShown(); });

        // A second check stays open: the guest pays 20.00 of it for now, typed as the amount of the closing
        // window and taken in cash, and the window is closed without a bill.
        newCheckWith(d, "Пиво");
        ASSERT_TRUE(d.waitFor([] {
            return eveningValue("select count(*) from jrn_rc_checks where assort_id = 121").toInt() == 1;
        }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CloseCheckFrm"); })) << "no closing window";
        ASSERT_TRUE(d.waitFor([] { return QApplication::focusWidget() &&
                                          QApplication::focusWidget()->objectName() == "edPayment"; }));
        ASSERT_TRUE(d.key("ctrl+a"));
        ASSERT_TRUE(d.typeText("20"));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "brAddPayRec"); }));
        ASSERT_TRUE(d.waitFor([] {
            return eveningValue("select coalesce(sum(p.summa), 0) from jrn_check_payments p where p.doc_id = "
                                "(select doc_id from jrn_rc_checks where assort_id = 121)")
                       .toDouble() == 20;
        })) << "the part payment was not taken: " << d.gui<std::string>([] { return whatWasShown(); });
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); }));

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
        ASSERT_TRUE(tapCloseWorkDay(d)) << "no \"Закрыть смену\" in the cash window's print menu";
        ASSERT_TRUE(d.waitFor([] { return messageText().contains("незакрытые чеки"); }))
            << "no list of the open checks";
        if (!shots.isEmpty())
            d.shot(shots + "/close-day-open-checks-1024.png");
        const QString question = d.gui<QString>([] { return messageText(); });
        EXPECT_TRUE(question.contains("Пиво") || question.contains("№")) << question.toStdString();
        // The 20.00 is named as paid on an open check, not as a check closed without a receipt (the one
        // billed check is that).
        EXPECT_TRUE(question.contains("оплачено по открытым счетам: 20.00 (чеков: 1)")) << question.toStdString();
        EXPECT_TRUE(question.contains("закрыто без фискального чека: ") &&
                    question.contains(" (чеков: 1)\nоплачено по открытым"))
            << question.toStdString();
        EXPECT_TRUE(question.contains(", оплачено 20.00")) << question.toStdString();
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
        // The day's summary, as after any close; then the cash window and the panel go: the log-on window.
        ASSERT_TRUE(d.waitFor([] { return messageText().startsWith("Смена закрыта"); }))
            << "no summary after the open checks' question: "
            << d.gui<std::string>([] { return whatWasShown(); });
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Ok); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MonitoringFrm") && !D::window("CashOperationsFrm"); }));

        // Next day the administrator opens a new day; the check left open is offered for it, he keeps it in
        // the closed day and finds it in the journal.
        logOn(d, "1111");
        ASSERT_TRUE(d.waitFor([] { return messageText().contains("Открыть?"); }));
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
        ASSERT_TRUE(d.waitFor([] { return messageText().contains("Перенести их в новую смену?"); }))
            << "the checks left open were not offered: " << d.gui<std::string>([] { return whatWasShown(); });
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::No); }));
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

    // The close with the open check is in the program log with its figures.
    QFile log(ProgramLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList closed = QString::fromUtf8(log.readAll())
                                   .split('\n')
                                   .filter(QStringLiteral("Смена закрыта. Продажи за смену: "));
    EXPECT_EQ(closed.size(), 1) << closed.join('\n').toStdString();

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

// On the demo's fiscal till: 20.00 of a beer taken in the closing window, the check left open at the day's
// close (named as paid on an open check, nothing on the register), offered for the next day and moved, paid
// there with its receipt; the Z report's question names the register's figure, which its Z report prints.
TEST(Evening, APartPaymentOnACheckLeftOpenIsTheNextDaysReceipt)
{
    if (!RunOnDesktop("Evening.APartPaymentOnACheckLeftOpenIsTheNextDaysReceipt"))
        return;
    EveningVenue venue(QStringLiteral("Fiscal"));
    if (!venue.cupsProblem.isEmpty())
        GTEST_SKIP() << venue.cupsProblem.toStdString();
    const QString check = QStringLiteral("(select doc_id from jrn_rc_checks where assort_id = 121)");
    QString closing, zQuestion;
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        logOnOpeningTheDay(d, "1111");
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); }));
        newCheckWith(d, "Пиво");
        ASSERT_TRUE(d.waitFor([] {
            return eveningValue("select count(*) from jrn_rc_checks where assort_id = 121").toInt() == 1;
        }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CloseCheckFrm"); })) << "no closing window";
        ASSERT_TRUE(d.waitFor([] {
            return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "edPayment";
        }));
        ASSERT_TRUE(d.key("ctrl+a"));
        ASSERT_TRUE(d.typeText("20"));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "brAddPayRec"); }));
        ASSERT_TRUE(d.waitFor([&] {
            return eveningValue("select coalesce(sum(summa), 0) from jrn_check_payments where doc_id = " + check)
                       .toDouble() == 20;
        })) << "the part payment was not taken: " << d.gui<std::string>([] { return whatWasShown(); });
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseFrm"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); }));

        // The day closes from the cash window with the check open.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btCash"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CashOperationsFrm"); }));
        ASSERT_TRUE(tapCloseWorkDay(d));
        ASSERT_TRUE(d.waitFor([] { return messageText().contains("незакрытые чеки"); }))
            << d.gui<std::string>([] { return whatWasShown(); });
        closing = d.gui<QString>([] { return messageText(); });
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
        ASSERT_TRUE(d.waitFor([] { return messageText().startsWith("Смена закрыта"); }));
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Ok); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MonitoringFrm") && !D::window("CashOperationsFrm"); }));

        // Next day: the check is offered for the new day and moved; its rest is paid with its receipt.
        logOn(d, "1111");
        ASSERT_TRUE(d.waitFor([] { return messageText().contains("Открыть?"); }));
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
        ASSERT_TRUE(d.waitFor([] { return messageText().contains("Перенести их в новую смену?"); }))
            << d.gui<std::string>([] { return whatWasShown(); });
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); }));
        const QString num = eveningValue("select num from jrn_hd_checks where id = " + check).toString();
        ASSERT_TRUE(tapRow(d, "MakeSalesFrm", "grJrnHdChecks", "Номер", num)) << "check " << num.toStdString();
        D::pause(2100);
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CloseCheckFrm"); })) << "no closing window";
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "brAddPayRec"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btPrintSch"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("CloseCheckFrm"); }))
            << "the closing window stayed: " << d.gui<std::string>([] { return whatWasShown(); });
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseFrm"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); }));

        // The Z report from the panel: its question names the day's register figure; Yes prints it.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btShowCash"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btZRep"); }));
        ASSERT_TRUE(d.waitFor([] { return messageText().contains("кассовый аппарат"); }))
            << d.gui<std::string>([] { return whatWasShown(); });
        zQuestion = d.gui<QString>([] { return messageText(); });
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
        ASSERT_TRUE(d.waitFor([] { return SharedRegister(QStringLiteral("IKS")).fiscalMemory().size() == 1; }))
            << d.gui<std::string>([] { return whatWasShown(); });
    });

    const double total = eveningValue("select summa from jrn_hd_checks where id = " + check).toDouble();
    const QString money = QString::number(total, 'f', 2);
    EXPECT_TRUE(closing.contains("оплачено по открытым счетам: 20.00 (чеков: 1)")) << closing.toStdString();
    EXPECT_TRUE(closing.contains("закрыто без фискального чека: 0.00 (чеков: 0)")) << closing.toStdString();
    EXPECT_TRUE(closing.contains("по фискальным чекам (кассовый аппарат): 0.00")) << closing.toStdString();
    EXPECT_TRUE(zQuestion.contains(QStringLiteral("по фискальным чекам (кассовый аппарат): ") + money))
        << zQuestion.toStdString();
    const TFiscalRegister &reg = SharedRegister(QStringLiteral("IKS"));
    EXPECT_EQ(reg.lastReceiptNo(), 1);
    EXPECT_TRUE(reg.tape().contains(QStringLiteral("ПРОДАЖИ: ") + money)) << reg.tape().join('\n').toStdString();
}

TEST(Evening, WaiterSendsModifiersAndARejectAndTheClientsCardIsReadWhileClosing)
{
    if (!RunOnDesktop("Evening.WaiterSendsModifiersAndARejectAndTheClientsCardIsReadWhileClosing"))
        return;
    // The demo's till: the final bill prints the fiscal receipt only, on the register simulator.
    EveningVenue venue(QStringLiteral("Fiscal"));
    if (!venue.cupsProblem.isEmpty())
        GTEST_SKIP() << venue.cupsProblem.toStdString();
    const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    const QString kitchen = QStringLiteral("Кухня"), bar = QStringLiteral("Бар");
    QString ticket, reject;
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        // The cashier opens the day and leaves the panel for the waiter.
        logOnOpeningTheDay(d, "2222");
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MonitoringFrm"); }));

        // The waiter: a beer, a cappuccino and a borscht on a new check.
        logOn(d, "3333");
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); })) << "no order screen for the waiter";
        newCheckWith(d, "Пиво");
        ASSERT_TRUE(d.click(
            [] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplAssort"), "Капучино"); }));
        // The borscht is in its group, under the menu.
        const auto hot = [] {
            return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplGroups"), "Горячие");
        };
        if (!d.waitFor([&] { return hot() != nullptr; }, 1000))
            ASSERT_TRUE(d.click(
                [] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplGroups"), "Меню"); }));
        ASSERT_TRUE(d.click(hot));
        ASSERT_TRUE(d.click(
            [] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplAssort"), "Борщ"); }));
        ASSERT_TRUE(d.waitFor([] {
            return eveningValue("select count(*) from jrn_rc_checks where assort_id in (101, 112, 121)")
                       .toInt() == 3;
        })) << "the items were not added";

        // The rows editor: the borscht without onion, with sour cream and a note typed on the keyboard.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btEditOrder"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CheckEditFrm"); })) << "no rows editor";
        ASSERT_TRUE(tapRow(d, "CheckEditFrm", "grJrnRcChecks", "Наименование товара", "Борщ"));
        ASSERT_TRUE(tapRow(d, "CheckEditFrm", "grModify", "Несписываемые", "Без лука"));
        ASSERT_TRUE(tapRow(d, "CheckEditFrm", "grAdditions", "Списываемые", "Сметана"));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CheckEditFrm"), "btReplAdd"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("Keyboard_fm"); })) << "no keyboard for the note";
        for (const QChar c : QStringLiteral("ПОДОГРЕТЬ"))
            ASSERT_TRUE(d.click([c] {
                QWidget *kb = D::window("Keyboard_fm");
                for (QToolButton *b : kb ? kb->findChildren<QToolButton *>() : QList<QToolButton *>())
                    if (b->isVisible() && b->text() == c)
                        return static_cast<QWidget *>(b);
                return static_cast<QWidget *>(nullptr);
            })) << "no key "
                << QString(c).toStdString();
        ASSERT_TRUE(d.click([] { return D::child(D::window("Keyboard_fm"), "btOk"); }));
        ASSERT_TRUE(d.waitFor([] {
            return eveningValue(
                       "select count(*) from jrn_ingr_repl i join jrn_rc_checks r on r.id = i.rec_id "
                       "where r.assort_id = 101")
                       .toInt() == 3;
        })) << "the modifications were not written";
        if (!shots.isEmpty())
            d.shot(shots + "/rows-editor-modifiers-1024.png");

        // "печать заказа": the kitchen's ticket and the bar's.
        ASSERT_TRUE(d.click([] { return D::child(D::window("CheckEditFrm"), "btPrintOrder"); }));
        ticket = lastJobText(venue.cups, kitchen, 1);
        ASSERT_FALSE(ticket.isEmpty()) << "no kitchen ticket";
        ASSERT_EQ(venue.cups.jobs(bar, 1, 5000).size(), 1) << "no bar ticket";

        // The beer is refused: the rejects view, its box, the reason, "печать отказа".
        ASSERT_TRUE(d.click([] { return D::child(D::window("CheckEditFrm"), "btViewReject"); }));
        ASSERT_TRUE(
            tapRow(d, "CheckEditFrm", "grJrnRcChecks", "Наименование товара", "Пиво светлое 0,5", "Отказ"));
        ASSERT_TRUE(tapListLine(d, QStringLiteral("Ошибка официанта"))) << "no list of reasons";
        ASSERT_TRUE(d.waitFor([] {
            return eveningValue("select reject_type_id from jrn_rc_checks where assort_id = 121").toInt() ==
                   1;
        })) << "the reject was not written";
        ASSERT_TRUE(d.waitFor([] { return isActive("CheckEditFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CheckEditFrm"), "btPrintReject"); }));
        if (!shots.isEmpty())
            d.shot(shots + "/rows-editor-rejects-1024.png");
        reject = lastJobText(venue.cups, bar, 2);
        ASSERT_FALSE(reject.isEmpty())
            << "no reject ticket: " << d.gui<QString>([] { return messageText(); }).toStdString();
        ASSERT_TRUE(d.click([] { return D::child(D::window("CheckEditFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); }));

        // The closing window: the guest's card read over it.
        D::pause(2100); // a bill follows the screen's last print by two seconds at least
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CloseCheckFrm"); })) << "no closing window";
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btCard"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("ReadCard_fm"); })) << "the card window is not on top";
        if (!shots.isEmpty())
            d.shot(shots + "/card-wait-over-closing-1024.png");
        d.typeText(QStringLiteral("2000001"));
        ASSERT_TRUE(d.waitFor([] { return !D::window("ReadCard_fm") && isActive("CloseCheckFrm"); }));
        ASSERT_TRUE(d.waitFor([] {
            return eveningValue(
                       "select h.client_id from jrn_hd_checks h join jrn_rc_checks r on r.doc_id = h.id "
                       "where r.assort_id = 101")
                       .toInt() == 31;
        })) << "the card gave the check no client: "
            << d.gui<QString>([] { return messageText(); }).toStdString();
        if (!shots.isEmpty())
            d.shot(shots + "/closing-with-client-card-1024.png");
        // The bill is the cashier's: the waiter leaves the check to her.
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseFrm"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MakeSalesFrm"); }));

        // The cashier finds the check on her order screen and takes the payment.
        logOn(d, "2222");
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); }));
        const QString num =
            eveningValue("select h.num from jrn_hd_checks h join jrn_rc_checks r on r.doc_id = h.id "
                         "where r.assort_id = 101")
                .toString();
        ASSERT_TRUE(tapRow(d, "MakeSalesFrm", "grJrnHdChecks", "Номер", num))
            << "check " << num.toStdString();
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CloseCheckFrm"); })) << "no closing window";
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "brAddPayRec"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btPrintSch"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("CloseCheckFrm"); }))
            << "the closing window stayed: " << d.gui<std::string>([] { return whatWasShown(); });
    });

    // The kitchen's ticket holds the borscht with its modifications under it, and not the beer.
    const int under = ticket.indexOf(QStringLiteral("Борщ"));
    EXPECT_GE(under, 0) << ticket.toStdString();
    EXPECT_FALSE(ticket.contains(QStringLiteral("Пиво"))) << ticket.toStdString();
    for (const char *mod : {"Без лука", "+ Сметана", "ПОДОГРЕТЬ"})
        EXPECT_GT(ticket.indexOf(QString::fromUtf8(mod)), under) << mod << "\n" << ticket.toStdString();
    EXPECT_TRUE(reject.contains(QStringLiteral("Пиво")) &&
                reject.contains(QStringLiteral("Ошибка официанта")))
        << reject.toStdString();
    // The check: the card's client, paid whole, printed on the register and not on the till's queue.
    const QString check = QStringLiteral("(select doc_id from jrn_rc_checks where assort_id = 101)");
    EXPECT_EQ(eveningValue("select client_id from jrn_hd_checks where id = " + check).toInt(), 31);
    EXPECT_EQ(eveningValue("select print_cnt from jrn_hd_checks where id = " + check).toInt(), 1);
    EXPECT_EQ(eveningValue("select cash_print_cnt from jrn_hd_checks where id = " + check).toInt(), 1);
    const double total = eveningValue("select summa from jrn_hd_checks where id = " + check).toDouble();
    EXPECT_DOUBLE_EQ(
        eveningValue("select sum(summa) from jrn_check_payments where doc_id = " + check).toDouble(), total);
    EXPECT_TRUE(venue.cups.jobs(QStringLiteral("Касса"), 1, 500).isEmpty());

    // The register holds one receipt: the borscht in the food's tax group (А, the first), the cappuccino in
    // the drinks' (Б, the second), the refused beer left out, the cash payment and the total.
    const TFiscalRegister &reg = SharedRegister(QStringLiteral("IKS"));
    EXPECT_EQ(reg.lastReceiptNo(), 1);
    EXPECT_EQ(reg.receipt(), TFiscalRegister::Receipt::None);
    auto rowsSum = [&](int assort) {
        return eveningValue(
                   QStringLiteral("select sum(summa) from jrn_rc_checks where reject = 0 and doc_id = ") +
                   check + QStringLiteral(" and assort_id = ") + QString::number(assort))
            .toDouble();
    };
    const QMap<int, double> byTax = reg.dayByTaxGroup();
    EXPECT_EQ(byTax.keys(), QList<int>({1, 2}));
    EXPECT_NEAR(byTax.value(1), rowsSum(101), 0.005);
    EXPECT_NEAR(byTax.value(2), rowsSum(112), 0.005);
    EXPECT_NEAR(reg.daySales(), total, 0.005);
    EXPECT_NEAR(reg.drawerCash(), total, 0.005);
    const QString num = eveningValue("select num from jrn_hd_checks where id = " + check).toString();
    const QStringList tape = reg.tape();
    const qsizetype from = tape.indexOf(QStringLiteral("ПРОДАЖА")),
                    to = tape.indexOf(QStringLiteral("ЧЕК № 1"));
    ASSERT_TRUE(from >= 0 && to > from) << tape.join('\n').toStdString();
    const QString receipt = tape.mid(from, to - from + 1).join('\n');
    const QString money = QString::number(total, 'f', 2);
    for (const QString &line : {QStringLiteral("Чек номер: ") + num, QStringLiteral("ОПЛАТА 3 ") + money,
                                QStringLiteral("ИТОГО ") + money})
        EXPECT_TRUE(tape.mid(from, to - from).contains(line)) << line.toStdString() << "\n"
                                                              << receipt.toStdString();
    const QRegularExpression borscht(QStringLiteral("^Борщ .* 1$"), QRegularExpression::MultilineOption),
        cappuccino(QStringLiteral("^Капучино .* 2$"), QRegularExpression::MultilineOption);
    EXPECT_TRUE(receipt.contains(borscht)) << receipt.toStdString();
    EXPECT_TRUE(receipt.contains(cappuccino)) << receipt.toStdString();
    EXPECT_FALSE(receipt.contains(QStringLiteral("Пиво"))) << receipt.toStdString();
    // The paper in the venue's folder shows the same receipt.
    QFile paper(QDir(venue.folder.path()).filePath(QStringLiteral("fiscal-tape-IKS.txt")));
    ASSERT_TRUE(paper.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(paper.readAll()).contains(receipt));
}

// The demo's till on a screen of 800 x 600: the cashier's bill of a check whose line never went to the
// kitchen or the bar asks first, and the check she then bills with its fiscal receipt unticked is counted as
// closed without a receipt when the day closes, and the program log names her and the check.
TEST(Evening, DemoTillAsksAboutUnsentLinesAndCountsTheCheckBilledWithoutItsReceipt)
{
    if (!RunOnDesktop("Evening.DemoTillAsksAboutUnsentLinesAndCountsTheCheckBilledWithoutItsReceipt",
                      QSize(800, 600)))
        return;
    EveningVenue venue(QStringLiteral("Demo"));
    if (!venue.cupsProblem.isEmpty())
        GTEST_SKIP() << venue.cupsProblem.toStdString();
    const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    const QString check = QStringLiteral("(select doc_id from jrn_rc_checks where assort_id = 112)");
    QString closing;
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        logOnOpeningTheDay(d, "2222");
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); }));

        // A new check at the first table of the table choice, a cappuccino on it, no ticket sent.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("TablesMapFrm"); })) << "no table choice";
        QPoint table;
        QWidget *tables = nullptr;
        ASSERT_TRUE(d.waitFor([&] {
            auto *list = qobject_cast<QListWidget *>(D::child(D::window("TablesMapFrm"), "grDictTables"));
            if (!list || list->count() == 0)
                return false;
            table = list->visualItemRect(list->item(0)).center();
            tables = list->viewport();
            return true;
        }));
        ASSERT_TRUE(d.click([&] { return tables; }, table));
        ASSERT_TRUE(d.click([] { return D::child(D::window("TablesMapFrm"), "btOk"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); }));
        ASSERT_TRUE(d.click(
            [] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplAssort"), "Капучино"); }));
        ASSERT_TRUE(d.waitFor([] {
            return eveningValue("select count(*) from jrn_rc_checks where assort_id = 112 and to_print = 1")
                       .toInt() == 1;
        })) << "the tap on the item added no line";

        // "расчет": the receipt unticked, the cash taken, "печать счета".
        D::pause(2100); // a bill follows the screen's last print by two seconds at least
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CloseCheckFrm"); })) << "no closing window";
        // The tap on the box itself (the check box spans the panel; its caption is short).
        const int boxMiddle =
            d.gui<int>([] { return D::child(D::window("CloseCheckFrm"), "cbFiscal")->height() / 2; });
        ASSERT_TRUE(
            d.click([] { return D::child(D::window("CloseCheckFrm"), "cbFiscal"); }, QPoint(8, boxMiddle)));
        ASSERT_TRUE(d.waitFor([&] {
            return eveningValue("select fiscal from jrn_hd_checks where id = " + check).toInt() == 0;
        })) << "the receipt is still ticked: "
            << d.gui<std::string>([] { return whatWasShown(); });
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "brAddPayRec"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btPrintSch"); }));
        // The line never sent: the bill asks, and "Нет" leaves the check as it was.
        const QString unsent = GetMessageText(1046);
        ASSERT_TRUE(d.waitFor([&] { return messageText().startsWith(unsent); }))
            << "no question about the unsent line: " << d.gui<std::string>([] { return whatWasShown(); });
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::No); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CloseCheckFrm"); }));
        EXPECT_EQ(
            eveningValue("select coalesce(print_cnt, 0) from jrn_hd_checks where id = " + check).toInt(), 0);
        EXPECT_TRUE(venue.cups.jobs(QStringLiteral("Касса"), 1, 300).isEmpty()) << "a bill printed after No";
        // "Да": the bill goes to the till's queue and the check leaves the screen.
        D::pause(2100);
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btPrintSch"); }));
        ASSERT_TRUE(d.waitFor([&] { return messageText().startsWith(unsent); }));
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("CloseCheckFrm"); }))
            << "the closing window stayed: " << d.gui<std::string>([] { return whatWasShown(); });
        EXPECT_EQ(venue.cups.jobs(QStringLiteral("Касса"), 1, 5000).size(), 1) << "no bill on the queue";

        // The day closes from the cash window: its figures count the check closed without a receipt.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseFrm"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btCash"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CashOperationsFrm"); }));
        ASSERT_TRUE(tapCloseWorkDay(d)) << "no \"Закрыть смену\" in the cash window's print menu";
        ASSERT_TRUE(d.waitFor([] { return messageText().startsWith("Смена закрыта"); }))
            << d.gui<std::string>([] { return whatWasShown(); });
        closing = d.gui<QString>([] { return messageText(); });
        if (!shots.isEmpty())
            d.shot(shots + "/close-day-figures-800x600.png");
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Ok); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MonitoringFrm") && !D::window("CashOperationsFrm"); }));
    });

    const auto hd = Db::SelectOne("select num, summa, closed, print_cnt, coalesce(cash_print_cnt, 0) as cpc "
                                  "from jrn_hd_checks where id = " +
                                  check);
    ASSERT_TRUE(hd.has_value());
    EXPECT_EQ(hd->value("closed").toInt(), 1);
    EXPECT_EQ(hd->value("print_cnt").toInt(), 1);
    EXPECT_EQ(hd->value("cpc").toInt(), 0);
    const QString money = QString::number(hd->value("summa").toDouble(), 'f', 2);
    EXPECT_TRUE(closing.contains(QStringLiteral("Продажи за смену: ") + money)) << closing.toStdString();
    EXPECT_TRUE(closing.contains(QStringLiteral("закрыто без фискального чека: %1 (чеков: 1)").arg(money)))
        << closing.toStdString();
    QFile log(ProgramLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList logged =
        QString::fromUtf8(log.readAll()).split('\n').filter(QStringLiteral("закрыт без фискального чека"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains(QStringLiteral("21 Сидорова Анна"))) << logged.first().toStdString();
    EXPECT_TRUE(logged.first().contains(QStringLiteral("№ ") + hd->value("num").toString().trimmed()))
        << logged.first().toStdString();
}
