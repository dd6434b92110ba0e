// The order screen between employees, walked through the windows on a desktop of the test's own: what one
// employee leaves behind must not stand in the next one's way.
#include "core/Messages.h"
#include "core/UnitOfWork.h"
#include "sales/MakeSales.h"
#include "tests/shell/EveningVenue.h"
#include "tests/support/Desktop.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QToolButton>

#include <cmath>

#include <gtest/gtest.h>

namespace
{

using D = DesktopDriver;

QVariant deskValue(const QString &sql, const DbParams &params = {})
{
    const auto row = Db::SelectOne(sql, params);
    return row ? row->first() : QVariant();
}

QString boxText()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box ? box->text() : QString();
}

QWidget *boxButton(QMessageBox::StandardButton which)
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box ? box->button(which) : nullptr;
}

bool windowActive(const char *name)
{
    QWidget *w = D::window(QString::fromLatin1(name));
    return w && QApplication::activeWindow() == w;
}

void logOnWith(DesktopDriver &d, const QString &code)
{
    ASSERT_TRUE(d.click([] { return D::child(D::window("MainForm"), "btCalc"); }));
    for (const QChar c : code)
        ASSERT_TRUE(
            d.click([c] { return D::child(D::window("EmpEnterFrm"), QStringLiteral("key_%1_bt").arg(c)); }));
    ASSERT_TRUE(d.click([] { return D::child(D::window("EmpEnterFrm"), "btOk"); }));
}

QWidget *itemButton(const char *name)
{
    return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplAssort"), QString::fromUtf8(name));
}

// Runs the named test of this program in a child process on a desktop of its own; true in the child.
bool inDesktopChild(const char *test, QSize size = QSize(1024, 768))
{
    return RunOnDesktop(test, size);
}

// The stop list's rows as the grid shows them (item names).
QStringList stopListShown()
{
    QStringList names;
    auto *g = qobject_cast<QAbstractItemView *>(D::child(D::window("MakeSalesFrm"), "grStopList"));
    QAbstractItemModel *m = g ? g->model() : nullptr;
    for (int r = 0; m && r < m->rowCount(); ++r)
        names << m->index(r, 1).data().toString().trimmed();
    return names;
}

int stoppedNow(int assort)
{
    return deskValue("select count(*) from jrn_assort_stop_list where assort_id = :a and date_stop is null",
                     {{"a", assort}})
        .toInt();
}

// Whether the widget lies whole inside the order screen with room for a finger (rows of the touch height).
bool wholeOnScreen(const char *name, int minHeight)
{
    QWidget *w = D::window("MakeSalesFrm");
    QWidget *c = D::child(w, QString::fromLatin1(name));
    if (!c)
        return false;
    const QRect at(c->mapTo(w, QPoint(0, 0)), c->size());
    return c->height() >= minHeight && w->rect().contains(at);
}

} // namespace

TEST(OrderScreenDesk, StopListLeftOpenGoesWithTheScreenAndMarksItsItems)
{
    if (!inDesktopChild("OrderScreenDesk.StopListLeftOpenGoesWithTheScreenAndMarksItsItems"))
        return;
    EveningVenue venue;
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        // The administrator stops the beer and leaves the stop list open as he closes the screen.
        logOnWith(d, "1111");
        ASSERT_TRUE(
            d.waitFor([] { return boxText().contains("Открыть?") || windowActive("MonitoringFrm"); }));
        if (d.gui<bool>([] { return boxButton(QMessageBox::Yes) != nullptr; }))
            ASSERT_TRUE(d.click([] { return boxButton(QMessageBox::Yes); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("MonitoringFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("MakeSalesFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btStopList"); }));
        ASSERT_TRUE(d.waitFor([] { return D::child(D::window("MakeSalesFrm"), "grStopList") != nullptr; }));
        EXPECT_TRUE(d.waitFor([] {
            return wholeOnScreen("grStopList", 4 * 30) && wholeOnScreen("btStopListDel", 30);
        })) << "the stop list or its button is out of sight";
        ASSERT_TRUE(d.click([] { return itemButton("Пиво"); }));
        ASSERT_TRUE(d.waitFor([] {
            return deskValue("select count(*) from jrn_assort_stop_list where assort_id = 121 and "
                             "date_stop is null")
                       .toInt() == 1;
        }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseFrm"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("MonitoringFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MonitoringFrm"); }));

        // The waiter's screen opens on the check's lines; the beer's button says it is stopped, the
        // cappuccino's does not, and a touch on the cappuccino goes on his new check.
        logOnWith(d, "3333");
        ASSERT_TRUE(d.waitFor([] { return windowActive("MakeSalesFrm"); }));
        EXPECT_TRUE(d.gui<bool>([] {
            return !D::child(D::window("MakeSalesFrm"), "grStopList") &&
                   D::child(D::window("MakeSalesFrm"), "grJrnRcChecks");
        })) << "the order screen opened on the stop list";
        EXPECT_TRUE(d.waitFor([] {
            QWidget *beer = itemButton("Пиво"), *coffee = itemButton("Капучино");
            return beer && coffee && beer->property("stopped").toBool() &&
                   !coffee->property("stopped").toBool();
        })) << "the stopped item is not marked on its button";
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
        ASSERT_TRUE(d.click([] { return itemButton("Капучино"); }));
        EXPECT_TRUE(d.waitFor([] {
            return deskValue("select count(*) from jrn_rc_checks where assort_id = 112").toInt() == 1;
        })) << "the item tap added nothing: "
            << d.gui<QString>([] { return boxText(); }).toStdString();
        d.gui([] {
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });
    });
}

namespace
{

// Logs the administrator on (opening the day when asked) and leaves him on the panel.
void adminOnPanel(DesktopDriver &d)
{
    logOnWith(d, "1111");
    ASSERT_TRUE(d.waitFor([] { return boxText().contains("Открыть?") || windowActive("MonitoringFrm"); }));
    if (d.gui<bool>([] { return boxButton(QMessageBox::Yes) != nullptr; }))
        ASSERT_TRUE(d.click([] { return boxButton(QMessageBox::Yes); }));
    ASSERT_TRUE(d.waitFor([] { return windowActive("MonitoringFrm"); }));
}

// A check of the client of 100.00 (or the sum given) at the table given (none: a key guest's, opened without
// the hall map), paid whole from his account (the debt he now settles).
void checkOnAccount(int client, const QString &key, const QVariant &table, double sum = 100)
{
    const TSession &s = CurrentSession();
    Db::Exec("update dict_partners set temp_key=:k where id=:c", {{"k", key}, {"c", client}});
    Db::Exec("insert into jrn_hd_checks (work_day_id, wallet_id, ws_id, employee_id, num, type_price_id, "
             "currency_id, open_time, client_id, table_id) values (:wd, :w, 1, 20, :num, 3, 1, "
             "current_timestamp, :c, :t)",
             {{"wd", s.WorkDayID}, {"w", s.WalletID}, {"num", key}, {"c", client}, {"t", table}});
    const int doc = deskValue("select max(id) from jrn_hd_checks").toInt();
    Db::Exec("insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa, tax_group, "
             "to_print) values (:d, 101, 1, :s, :s, :s, '1', 0)",
             {{"d", doc}, {"s", sum}});
    Db::Exec(
        "insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate) values (:d, 4, :s, 1)",
        {{"d", doc}, {"s", sum}});
}

} // namespace

// The journal's "расчет": the client's debt is settled into one new check and the bill goes to the till's
// printer with the settlement's rest taken as cash, whatever CloseCheckMode says and whatever tables the
// client's checks have: a key guest's have none, another client's stand at two tables. A second press finds
// the debt settled and makes nothing.
TEST(OrderScreenDesk, JournalSettlementBillsTheClientsChecksAtAnyTablesOnce)
{
    if (!inDesktopChild("OrderScreenDesk.JournalSettlementBillsTheClientsChecksAtAnyTablesOnce"))
        return;
    EveningVenue venue;
    if (!venue.cupsProblem.isEmpty())
        GTEST_SKIP() << venue.cupsProblem.toStdString();
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        adminOnPanel(d);
        d.gui([] {
            // The program reads the deposit item at start; the venue here starts without that step.
            CurrentSession().deposit_serv = 132;
            checkOnAccount(31, "K31", QVariant());
            checkOnAccount(32, "K32", 2);
            checkOnAccount(32, "K32", 3);
        });
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "Sch_bt"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("ChecksJournalFrm"); })) << "no journal";
        int bills = 0;
        for (const char *mode : {"", "OnPrint"}) {
            const QString key = bills == 0 ? QStringLiteral("K31") : QStringLiteral("K32");
            d.gui([mode] { Settings::CloseCheckMode = QString::fromLatin1(mode); });
            for (int press = 0; press < 2; ++press) {
                D::pause(2100); // a bill follows the last print by two seconds at least
                ASSERT_TRUE(d.click([] { return D::child(D::window("ChecksJournalFrm"), "edTempKey"); }));
                d.key("ctrl+a");
                d.typeText(key);
                ASSERT_TRUE(d.click([] { return D::child(D::window("ChecksJournalFrm"), "btRetDeposit"); }));
                if (press == 0) {
                    ++bills;
                    EXPECT_GE(venue.cups.jobs(QStringLiteral("Касса"), bills, 10000).size(), bills)
                        << "mode '" << mode << "': no bill on the till's queue; "
                        << d.gui<QString>([] { return boxText(); }).toStdString();
                } else {
                    D::pause(1000);
                }
                d.gui([] {
                    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                        box->close();
                });
            }
            bills = int(venue.cups.jobs(QStringLiteral("Касса"), bills, 1000).size());
        }
    });
    // Each client has one settlement check, paid in cash and billed.
    for (int client : {31, 32}) {
        SCOPED_TRACE(client);
        EXPECT_EQ(deskValue("select count(*) from jrn_hd_checks h where h.client_id=:c and exists(select 1 "
                            "from jrn_rc_checks r where r.doc_id=h.id and r.assort_id=132)",
                            {{"c", client}})
                      .toInt(),
                  1);
        const auto hd = Db::SelectOne("select first 1 h.id, h.print_cnt, h.summa from jrn_hd_checks h join "
                                      "jrn_rc_checks r on r.doc_id=h.id where h.client_id=:c and "
                                      "r.assort_id=132 order by h.id desc",
                                      {{"c", client}});
        ASSERT_TRUE(hd.has_value());
        EXPECT_GE(hd->value("print_cnt").toInt(), 1);
        EXPECT_DOUBLE_EQ(hd->value("summa").toDouble(), client == 31 ? 100 : 200);
        EXPECT_DOUBLE_EQ(
            deskValue("select coalesce(sum(summa),0) from jrn_check_payments where payment_type=1 "
                      "and doc_id=:d",
                      {{"d", hd->value("id")}})
                .toDouble(),
            hd->value("summa").toDouble());
    }
}

namespace
{

// Taps the row of a grid whose cell in the named column begins with the text.
bool tapGridRow(DesktopDriver &d, const char *window, const char *grid, const QString &column,
                const QString &text)
{
    QPoint at;
    QWidget *viewport = nullptr;
    const bool found = d.waitFor([&] {
        auto *g = qobject_cast<QAbstractItemView *>(
            D::child(D::window(QString::fromLatin1(window)), QString::fromLatin1(grid)));
        QAbstractItemModel *m = g ? g->model() : nullptr;
        if (!m)
            return false;
        for (int c = 0; c < m->columnCount(); ++c) {
            if (m->headerData(c, Qt::Horizontal).toString() != column)
                continue;
            for (int r = 0; r < m->rowCount(); ++r)
                if (m->index(r, c)
                        .data()
                        .toString()
                        .section(QLatin1Char('\n'), 0, 0)
                        .trimmed()
                        .startsWith(text)) {
                    g->scrollTo(m->index(r, c));
                    at = g->visualRect(m->index(r, c)).center();
                    viewport = g->viewport();
                    return true;
                }
        }
        return false;
    });
    return found && d.click([&] { return viewport; }, at);
}

// What the order screen's lines grid shows in its name column.
QStringList orderLinesShown()
{
    QStringList lines;
    auto *g = qobject_cast<QAbstractItemView *>(D::child(D::window("MakeSalesFrm"), "grJrnRcChecks"));
    QAbstractItemModel *m = g ? g->model() : nullptr;
    for (int r = 0; m && r < m->rowCount(); ++r)
        lines << m->index(r, 0).data().toString();
    return lines;
}

} // namespace

// A waiter's line: the sum's discount announced only once the line is written and nothing is held open, and
// the modifiers chosen in the rows editor under the line before any ticket went.
TEST(OrderScreenDesk, AnnouncementAfterTheCommitAndModifiersUnderAnUnsentLine)
{
    if (!inDesktopChild("OrderScreenDesk.AnnouncementAfterTheCommitAndModifiersUnderAnUnsentLine"))
        return;
    EveningVenue venue;
    DesktopDriver driver;
    const QString announcement = GetMessageText(1054);
    driver.run([&](DesktopDriver &d) {
        adminOnPanel(d);
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MonitoringFrm"); }));
        d.gui([] {
            Db::Exec("insert into dict_sum_diap_discounts (summa_from, summa_to, discount, discount_type) "
                     "values (0, 1000000, 10, 2)");
        });

        logOnWith(d, "3333");
        ASSERT_TRUE(d.waitFor([] { return windowActive("MakeSalesFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
        const auto hot = [] {
            return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplGroups"), "Горячие");
        };
        if (!d.waitFor([&] { return hot() != nullptr; }, 1000))
            ASSERT_TRUE(d.click(
                [] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplGroups"), "Меню"); }));
        ASSERT_TRUE(d.click(hot));
        ASSERT_TRUE(d.click([] { return itemButton("Борщ"); }));

        // The announcement is on the screen: the line is written and no unit of work is open meanwhile.
        ASSERT_TRUE(d.waitFor([&] { return boxText().startsWith(announcement); }))
            << "no announcement: " << d.gui<QString>([] { return boxText(); }).toStdString();
        EXPECT_TRUE(d.gui<bool>([] { return TUnitOfWork::current() == nullptr; }))
            << "the announcement is shown inside an open unit of work";
        EXPECT_EQ(d.gui<int>([] {
            return deskValue("select count(*) from jrn_rc_checks where assort_id = 101").toInt();
        }),
                  1);
        ASSERT_TRUE(d.click([] { return boxButton(QMessageBox::Ok); }));
        EXPECT_TRUE(d.waitFor([] { return windowActive("MakeSalesFrm"); }));
        D::pause(300);
        EXPECT_FALSE(d.gui<bool>([] { return QApplication::activeModalWidget() != nullptr; }))
            << "the announcement came twice";

        // "заказ": the borscht without onion; back on the order screen the line shows it, unsent.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btEditOrder"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("CheckEditFrm"); })) << "no rows editor";
        ASSERT_TRUE(tapGridRow(d, "CheckEditFrm", "grJrnRcChecks", "Наименование товара", "Борщ"));
        ASSERT_TRUE(tapGridRow(d, "CheckEditFrm", "grModify", "Несписываемые", "Без лука"));
        ASSERT_TRUE(d.waitFor([] {
            return deskValue("select count(*) from jrn_ingr_repl i join jrn_rc_checks r on r.id = i.rec_id "
                             "where r.assort_id = 101")
                       .toInt() == 1;
        })) << "the modifier was not written";
        // A modifier may reprice the line: the announcement again, acknowledged.
        if (d.waitFor([&] { return boxText().startsWith(announcement); }, 500))
            ASSERT_TRUE(d.click([] { return boxButton(QMessageBox::Ok); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CheckEditFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("MakeSalesFrm"); }));
        EXPECT_TRUE(d.waitFor([] {
            const QStringList lines = orderLinesShown();
            return lines.size() == 1 && lines.first().startsWith("Борщ") &&
                   lines.first().contains("Без лука");
        })) << d.gui<QString>([] { return orderLinesShown().join(" | "); }).toStdString();
        EXPECT_EQ(d.gui<int>([] {
            return deskValue("select to_print from jrn_rc_checks where assort_id = 101").toInt();
        }),
                  1);

        // The lines grid's menu offers no insertion or deletion the grid would not do.
        QPoint at;
        ASSERT_TRUE(d.waitFor([&] {
            auto *g = qobject_cast<QAbstractItemView *>(D::child(D::window("MakeSalesFrm"), "grJrnRcChecks"));
            if (!g || !g->model() || g->model()->rowCount() < 1)
                return false;
            at = g->viewport()->mapToGlobal(g->visualRect(g->model()->index(0, 0)).center());
            return true;
        }));
        QProcess::execute("xdotool",
                          {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"});
        ASSERT_TRUE(d.waitFor([] { return QApplication::activePopupWidget() != nullptr; })) << "no grid menu";
        const QStringList offered = d.gui<QStringList>([] {
            QStringList texts;
            for (QAction *a : QApplication::activePopupWidget()->actions())
                if (a->isVisible() && !a->isSeparator())
                    texts << a->text();
            return texts;
        });
        EXPECT_FALSE(offered.contains("Вставить запись")) << offered.join(", ").toStdString();
        EXPECT_FALSE(offered.contains("Удалить запись")) << offered.join(", ").toStdString();
        d.key("Escape");
        ASSERT_TRUE(d.waitFor([] { return QApplication::activePopupWidget() == nullptr; }));

        // After the preliminary bill the waiter's post forbids changes without a manager's card: a touch
        // with no card says whose card is needed, and the log has it under the waiter's name.
        d.gui([] {
            Settings::UseConfirm = QStringLiteral("Yes");
            Settings::TimeOutInputInterval = 300;
            Db::Exec(
                "update jrn_hd_checks set prev_print_cnt = 1 where id = (select doc_id from jrn_rc_checks "
                "where assort_id = 101)");
        });
        ASSERT_TRUE(d.click([] { return itemButton("Борщ"); }));
        ASSERT_TRUE(d.waitFor([] { return boxText().contains("карта не поднесена"); }, 5000))
            << "no refusal: " << d.gui<QString>([] { return boxText(); }).toStdString();
        ASSERT_TRUE(d.click([] { return boxButton(QMessageBox::Cancel); }));
        EXPECT_EQ(d.gui<int>([] {
            return deskValue("select count(*) from jrn_rc_checks where assort_id = 101").toInt();
        }),
                  1);
        QFile log(ProgramLogFile());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QStringList logged = QString::fromUtf8(log.readAll()).split('\n').filter("карта не поднесена");
        ASSERT_FALSE(logged.isEmpty());
        EXPECT_TRUE(logged.last().contains("22 Ковалев Олег")) << logged.last().toStdString();
    });
}

namespace
{

// Where the order screen's touch targets are on the screen.
QList<QRect> touchTargets()
{
    QList<QRect> at;
    QWidget *w = D::window("MakeSalesFrm");
    for (const char *name : {"btNewCheck", "btCloseSch", "btSearch", "btDel", "btStopList", "btCloseFrm"}) {
        QWidget *b = w ? w->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
        at << (b ? QRect(b->mapToGlobal(QPoint(0, 0)), b->size()) : QRect());
    }
    return at;
}

// Whether every name of a split grid is shown whole: its wrapped text fits the row it is drawn in.
bool namesWhole(const char *grid)
{
    auto *g =
        qobject_cast<QAbstractItemView *>(D::child(D::window("SplitCheckFrm"), QString::fromLatin1(grid)));
    QAbstractItemModel *m = g ? g->model() : nullptr;
    if (!m || m->rowCount() == 0)
        return false;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QRect cell = g->visualRect(m->index(r, 0));
        const QString name = m->index(r, 0).data().toString();
        const QRect need =
            g->fontMetrics().boundingRect(QRect(0, 0, cell.width() - 4, 10000), Qt::TextWordWrap, name);
        if (need.width() > cell.width() || need.height() > cell.height())
            return false;
    }
    return true;
}

} // namespace

// A till of 800 x 600: the check's caption moves no button, the split window shows whole names, and the
// closing window stays on the check being settled after a split made a new one.
TEST(OrderScreenDesk, SmallScreenButtonsStayAndTheClosingWindowKeepsItsCheckAfterASplit)
{
    if (!inDesktopChild("OrderScreenDesk.SmallScreenButtonsStayAndTheClosingWindowKeepsItsCheckAfterASplit",
                        QSize(800, 600)))
        return;
    EveningVenue venue;
    const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        adminOnPanel(d);
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MonitoringFrm"); }));

        logOnWith(d, "3333");
        ASSERT_TRUE(d.waitFor([] { return windowActive("MakeSalesFrm"); }));
        D::pause(300);
        const QList<QRect> before = d.gui<QList<QRect>>([] { return touchTargets(); });
        if (!shots.isEmpty())
            d.shot(shots + "/order-screen-800x600-no-check.png");
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
        // The check at a table with a long name: the longest caption the screen shows.
        ASSERT_TRUE(d.waitFor([] { return deskValue("select count(*) from jrn_hd_checks").toInt() == 1; }));
        d.gui([] {
            Db::Exec("insert into dict_tables (id, name, hall_id, x_coord, y_coord, width, height) "
                     "values (99, 'Веранда у окна 12', 1, 400, 300, 80, 80)");
            Db::Exec("update jrn_hd_checks set table_id = 99");
        });
        ASSERT_TRUE(d.click([] { return itemButton("Капучино"); }));
        ASSERT_TRUE(d.click([] { return itemButton("Пиво"); }));
        ASSERT_TRUE(d.waitFor([] {
            auto *sum = qobject_cast<QLabel *>(D::child(D::window("MakeSalesFrm"), "lbSum"));
            // The prices are those of the hour the test runs (the evening's from 19:00).
            const QString total =
                QString::number(deskValue("select summa from jrn_hd_checks").toDouble(), 'f', 2)
                    .replace(QLatin1Char('.'), QLatin1Char(','));
            return sum && sum->toolTip().contains("Веранда у окна 12") &&
                   sum->text().contains("сумма " + total) &&
                   deskValue("select count(*) from jrn_rc_checks").toInt() == 2;
        }));
        D::pause(300);
        EXPECT_EQ(d.gui<QList<QRect>>([] { return touchTargets(); }), before)
            << "the check's caption moved the buttons";
        if (!shots.isEmpty())
            d.shot(shots + "/order-screen-800x600-with-check.png");

        // The waiter leaves the check to the cashier, whose closing window splits it: the beer goes to a new
        // check, which stays the waiter's sale.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseFrm"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MakeSalesFrm"); }));
        logOnWith(d, "2222");
        ASSERT_TRUE(d.waitFor([] { return windowActive("MonitoringFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("MakeSalesFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseSch"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("CloseCheckFrm"); })) << "no closing window";
        const QString settling = d.gui<QString>(
            [] { return qobject_cast<QLabel *>(D::child(D::window("CloseCheckFrm"), "edNum"))->text(); });
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btSplitCheck"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("SplitCheckFrm"); })) << "no split window";
        ASSERT_TRUE(d.click([] { return D::child(D::window("SplitCheckFrm"), "btNew"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("SplitCheckFrm"); }));
        ASSERT_TRUE(tapGridRow(d, "SplitCheckFrm", "grSourceCheck", "Наименование товара", "Пиво"));
        ASSERT_TRUE(d.click([] { return D::child(D::window("SplitCheckFrm"), "btAdd"); }));
        ASSERT_TRUE(d.waitFor([] {
            return deskValue("select count(distinct doc_id) from jrn_rc_checks").toInt() == 2;
        })) << "nothing moved: "
            << d.gui<QString>([] { return boxText(); }).toStdString();
        EXPECT_TRUE(d.waitFor([] { return namesWhole("grSourceCheck") && namesWhole("grTargetCheck"); }))
            << "a name is cut in the split window";
        if (!shots.isEmpty())
            d.shot(shots + "/split-window-800x600.png");
        ASSERT_TRUE(d.click([] { return D::child(D::window("SplitCheckFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("CloseCheckFrm"); }));
        EXPECT_TRUE(d.waitFor([&] {
            return qobject_cast<QLabel *>(D::child(D::window("CloseCheckFrm"), "edNum"))->text() == settling;
        })) << "the closing window left check "
            << settling.toStdString() << " for "
            << d.gui<QString>([] {
                    return qobject_cast<QLabel *>(D::child(D::window("CloseCheckFrm"), "edNum"))->text();
                }).toStdString();
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btClose"); }));
    });
    // The new check is the waiter's (Ковалев Олег, 22), numbered as his, not the cashier's.
    const auto split =
        Db::SelectOne("select employee_id, num from jrn_hd_checks where id = (select doc_id from "
                      "jrn_rc_checks where assort_id = 121)");
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->value("employee_id").toInt(), 22);
    EXPECT_TRUE(split->value("num").toString().startsWith("10022"))
        << split->value("num").toString().toStdString();
}

// A till of 800 x 600: the administrator opens the stop list from the panel's order screen, stops two items
// with a tap each, releases one with a second tap on its button and the other with "удалить".
TEST(OrderScreenDesk, StopListIsShownAndATapReleasesAStoppedItemAt800x600)
{
    if (!inDesktopChild("OrderScreenDesk.StopListIsShownAndATapReleasesAStoppedItemAt800x600",
                        QSize(800, 600)))
        return;
    EveningVenue venue;
    const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        adminOnPanel(d);
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("MakeSalesFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btStopList"); }));
        EXPECT_TRUE(d.waitFor([] {
            return wholeOnScreen("grStopList", 4 * 30) && wholeOnScreen("btStopListDel", 30);
        })) << "the stop list or its button is out of sight";

        ASSERT_TRUE(d.click([] { return itemButton("Пиво"); }));
        ASSERT_TRUE(d.waitFor([] { return stopListShown() == QStringList{"Пиво светлое 0,5"}; }))
            << d.gui<QString>([] { return stopListShown().join(", "); }).toStdString();
        ASSERT_TRUE(d.click([] { return itemButton("Капучино"); }));
        ASSERT_TRUE(d.waitFor([] { return stopListShown().size() == 2 && stoppedNow(112) == 1; }));
        if (!shots.isEmpty())
            d.shot(shots + "/stop-list-800x600.png");

        // A second tap on the beer releases it.
        ASSERT_TRUE(d.click([] { return itemButton("Пиво"); }));
        EXPECT_TRUE(d.waitFor([] {
            return stoppedNow(121) == 0 && stopListShown() == QStringList{"Капучино"};
        })) << "the tap did not release the beer: "
            << d.gui<QString>([] { return stopListShown().join(", "); }).toStdString();
        EXPECT_TRUE(d.waitFor(
            [] { return itemButton("Пиво") && !itemButton("Пиво")->property("stopped").toBool(); }));
        // "удалить" releases the row chosen in the list.
        ASSERT_TRUE(tapGridRow(d, "MakeSalesFrm", "grStopList", "Товар", "Капучино"));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btStopListDel"); }));
        EXPECT_TRUE(d.waitFor([] { return stoppedNow(112) == 0 && stopListShown().isEmpty(); }))
            << d.gui<QString>([] { return stopListShown().join(", "); }).toStdString();
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btStopList"); }));
        EXPECT_TRUE(
            d.waitFor([] { return D::child(D::window("MakeSalesFrm"), "grJrnHdChecks") != nullptr; }));
    });
}

namespace
{

// The rows of a grid as shown: each row's cells joined by "|", decimal commas read as points.
QStringList gridRowsShown(const char *window, const char *grid)
{
    QStringList rows;
    auto *g = qobject_cast<QAbstractItemView *>(
        D::child(D::window(QString::fromLatin1(window)), QString::fromLatin1(grid)));
    QAbstractItemModel *m = g ? g->model() : nullptr;
    for (int r = 0; m && r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

QString splitSumShown(const char *label)
{
    auto *l = qobject_cast<QLabel *>(D::child(D::window("SplitCheckFrm"), QString::fromLatin1(label)));
    return l ? l->text().replace(QLatin1Char(','), QLatin1Char('.')) : QString();
}

double clientOwes(int client)
{
    return deskValue("select credit from get_client_credit(current_date, :c, 1)", {{"c", client}}).toDouble();
}

} // namespace

// The cashier splits a check after new prices came into force: in the closing window's split window one of
// two cappuccinos and the beer go to a new check at the prices they were ordered at, the guests' total stays
// on screen and in the database, and the cappuccino moved back joins its row again.
TEST(OrderScreenDesk, ASplitAfterNewPricesKeepsTheGuestsTotal)
{
    if (!inDesktopChild("OrderScreenDesk.ASplitAfterNewPricesKeepsTheGuestsTotal"))
        return;
    EveningVenue venue;
    DesktopDriver driver;
    double total = 0;
    driver.run([&](DesktopDriver &d) {
        adminOnPanel(d);
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MonitoringFrm"); }));
        logOnWith(d, "3333");
        ASSERT_TRUE(d.waitFor([] { return windowActive("MakeSalesFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
        ASSERT_TRUE(d.waitFor([] { return deskValue("select count(*) from jrn_hd_checks").toInt() == 1; }));
        for (const char *item : {"Капучино", "Капучино", "Пиво"})
            ASSERT_TRUE(d.click([item] { return itemButton(item); }));
        ASSERT_TRUE(d.waitFor([] {
            return deskValue("select coalesce(sum(cnt),0) from jrn_rc_checks").toDouble() == 3;
        })) << d.gui<QString>([] { return boxText(); }).toStdString();
        total = deskValue("select summa from jrn_hd_checks").toDouble();
        ASSERT_GT(total, 0);
        // New prices from today in both price types: the lines ordered keep theirs.
        d.gui([] {
            for (int assort : {112, 121})
                for (int type : {3, 4})
                    Db::Exec("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
                             "values (:a, :t, 1, current_date, 99)",
                             {{"a", assort}, {"t", type}});
        });
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseFrm"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("MakeSalesFrm"); }));

        logOnWith(d, "2222");
        ASSERT_TRUE(d.waitFor([] { return windowActive("MonitoringFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("MakeSalesFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseSch"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("CloseCheckFrm"); })) << "no closing window";
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btSplitCheck"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("SplitCheckFrm"); })) << "no split window";
        ASSERT_TRUE(d.click([] { return D::child(D::window("SplitCheckFrm"), "btNew"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("SplitCheckFrm"); }));
        ASSERT_TRUE(tapGridRow(d, "SplitCheckFrm", "grSourceCheck", "Наименование товара", "Пиво"));
        ASSERT_TRUE(d.click([] { return D::child(D::window("SplitCheckFrm"), "btAdd"); }));
        ASSERT_TRUE(tapGridRow(d, "SplitCheckFrm", "grSourceCheck", "Наименование товара", "Капучино"));
        ASSERT_TRUE(d.click([] { return D::child(D::window("SplitCheckFrm"), "bt_1"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("SplitCheckFrm"), "btAdd"); }));
        ASSERT_TRUE(d.waitFor([] {
            return deskValue("select count(*) from jrn_rc_checks where doc_id<>(select min(id) from "
                             "jrn_hd_checks)")
                       .toInt() == 2;
        })) << "nothing moved: "
            << d.gui<QString>([] { return boxText(); }).toStdString();
        const double left = deskValue("select summa from jrn_hd_checks order by id rows 1").toDouble();
        const double moved = deskValue("select summa from jrn_hd_checks order by id desc rows 1").toDouble();
        EXPECT_NEAR(left + moved, total, 0.001) << "the split changed the guests' total";
        const auto shown = [](double v) { return QStringLiteral("Итого: ") + QString::number(v, 'f', 2); };
        EXPECT_TRUE(d.waitFor([&] {
            return splitSumShown("lbSourceSum") == shown(left) && splitSumShown("lbTargetSum") == shown(moved);
        })) << splitSumShown("lbSourceSum").toStdString() << " / " << splitSumShown("lbTargetSum").toStdString();

        // The cappuccino back: one row of two again, at the price it was ordered at.
        ASSERT_TRUE(tapGridRow(d, "SplitCheckFrm", "grTargetCheck", "Наименование товара", "Капучино"));
        ASSERT_TRUE(d.click([] { return D::child(D::window("SplitCheckFrm"), "btRemove"); }));
        ASSERT_TRUE(d.waitFor([] {
            return deskValue("select count(*) from jrn_rc_checks where assort_id=112").toInt() == 1;
        })) << d.gui<QString>([] { return boxText(); }).toStdString();
        EXPECT_TRUE(d.waitFor([] {
            return gridRowsShown("SplitCheckFrm", "grSourceCheck").filter(QStringLiteral("Капучино")).size() == 1;
        })) << gridRowsShown("SplitCheckFrm", "grSourceCheck").join(" / ").toStdString();
        ASSERT_TRUE(d.click([] { return D::child(D::window("SplitCheckFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("CloseCheckFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CloseCheckFrm"), "btClose"); }));
    });
    EXPECT_NEAR(deskValue("select sum(summa) from jrn_hd_checks").toDouble(), total, 0.001);
    EXPECT_DOUBLE_EQ(deskValue("select cnt from jrn_rc_checks where assort_id=112").toDouble(), 2);
    EXPECT_EQ(deskValue("select count(*) from jrn_rc_checks where price=99").toInt(), 0);
}

// The journal's "расчет" in the default print mode: the client's debt of 100 is settled and paid in cash, so
// his account is clear; a second press says there is nothing to settle and prints nothing; 30 more on
// account are settled alone.
TEST(OrderScreenDesk, JournalSettlementClearsTheAccountAndTheNextAsksOnlyTheNewDebt)
{
    if (!inDesktopChild("OrderScreenDesk.JournalSettlementClearsTheAccountAndTheNextAsksOnlyTheNewDebt"))
        return;
    EveningVenue venue;
    if (!venue.cupsProblem.isEmpty())
        GTEST_SKIP() << venue.cupsProblem.toStdString();
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        adminOnPanel(d);
        d.gui([] {
            CurrentSession().deposit_serv = 132;
            checkOnAccount(31, "K31", QVariant());
        });
        ASSERT_DOUBLE_EQ(d.gui<double>([] { return clientOwes(31); }), 100);
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "Sch_bt"); }));
        ASSERT_TRUE(d.waitFor([] { return windowActive("ChecksJournalFrm"); })) << "no journal";
        const auto settle = [&d] {
            D::pause(2100); // a bill follows the last print by two seconds at least
            ASSERT_TRUE(d.click([] { return D::child(D::window("ChecksJournalFrm"), "edTempKey"); }));
            d.key("ctrl+a");
            d.typeText("K31");
            ASSERT_TRUE(d.click([] { return D::child(D::window("ChecksJournalFrm"), "btRetDeposit"); }));
        };
        settle();
        EXPECT_EQ(venue.cups.jobs(QStringLiteral("Касса"), 1, 10000).size(), 1) << "no bill";
        EXPECT_TRUE(d.waitFor([] { return std::abs(clientOwes(31)) < 0.001; }));
        EXPECT_TRUE(d.waitFor([] {
            return gridRowsShown("ChecksJournalFrm", "grJrnHdChecks").filter(QStringLiteral("|100.00|100.00")).size() == 2;
        })) << gridRowsShown("ChecksJournalFrm", "grJrnHdChecks").join(" / ").toStdString();

        // Pressed again: nothing is owed; the box says so and no bill goes.
        settle();
        ASSERT_TRUE(d.waitFor([] { return boxText().contains(QStringLiteral("нечего")); }))
            << d.gui<QString>([] { return boxText(); }).toStdString();
        ASSERT_TRUE(d.click([] { return boxButton(QMessageBox::Ok); }));
        D::pause(1000);
        EXPECT_EQ(venue.cups.jobs(QStringLiteral("Касса"), 1, 500).size(), 1) << "a bill for nothing";

        // 30 more on account: the settlement asks 30.
        d.gui([] { checkOnAccount(31, "K31", QVariant(), 30); });
        settle();
        EXPECT_EQ(venue.cups.jobs(QStringLiteral("Касса"), 2, 10000).size(), 2) << "no second bill";
        EXPECT_TRUE(d.waitFor([] {
            return gridRowsShown("ChecksJournalFrm", "grJrnHdChecks").filter(QStringLiteral("|30.00|30.00")).size() == 2;
        })) << gridRowsShown("ChecksJournalFrm", "grJrnHdChecks").join(" / ").toStdString();
        d.gui([] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->close();
        });
    });
    EXPECT_NEAR(clientOwes(31), 0, 0.001);
    EXPECT_EQ(deskValue("select count(*) from jrn_rc_checks where assort_id=132").toInt(), 2);
    EXPECT_NEAR(deskValue("select sum(summa) from jrn_check_payments where payment_type=1").toDouble(), 130, 0.001);
}
