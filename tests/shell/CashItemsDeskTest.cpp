// The money of cash operations walked through the windows on a desktop of the test's own: a pay-out printed
// on the register stays as printed whatever the cash window's keys do, and the order screen never offers the
// items of cash operations, whatever start group the till has.
#include "core/PrgSettings.h"
#include "core/UnitOfWork.h"
#include "fiscal/RegisterSimulators.h"
#include "tests/shell/DeskSteps.h"
#include "tests/shell/EveningVenue.h"

#include <QAbstractItemView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

using D = DesktopDriver;
using namespace DeskSteps;

QVariant deskValue(const QString &sql, const DbParams &params = {})
{
    const auto row = Db::SelectOne(sql, params);
    return row ? row->first() : QVariant();
}

// Taps the cell of the column in the row of the grid whose first cell in `column` shows the text.
bool tapCell(DesktopDriver &d, const char *window, const char *grid, const QString &keyColumn,
             const QString &text, const QString &tapColumn)
{
    QPoint at;
    QWidget *viewport = nullptr;
    const bool found = d.waitFor([&] {
        auto *g = qobject_cast<QAbstractItemView *>(
            D::child(D::window(QString::fromLatin1(window)), QString::fromLatin1(grid)));
        QAbstractItemModel *m = g ? g->model() : nullptr;
        if (!m)
            return false;
        int key = -1, tap = -1;
        for (int c = 0; c < m->columnCount(); ++c) {
            const QString title = m->headerData(c, Qt::Horizontal).toString();
            if (title == keyColumn)
                key = c;
            if (title == tapColumn)
                tap = c;
        }
        for (int r = 0; key >= 0 && tap >= 0 && r < m->rowCount(); ++r)
            if (m->index(r, key).data().toString().trimmed() == text) {
                at = g->visualRect(m->index(r, tap)).center();
                viewport = g->viewport();
                return true;
            }
        return false;
    });
    return found && d.click([&] { return viewport; }, at);
}

// The captions of the visible buttons of a panel of the order screen (first line of each).
QStringList panelButtons(const char *panel)
{
    QStringList texts;
    QWidget *p = D::child(D::window("MakeSalesFrm"), QString::fromLatin1(panel));
    for (QToolButton *b : p ? p->findChildren<QToolButton *>() : QList<QToolButton *>())
        if (b->isVisible() && b->objectName().startsWith(QLatin1String("btn")) &&
            !b->text().trimmed().isEmpty())
            texts << b->text().section(QLatin1Char('\r'), 0, 0).section(QLatin1Char('\n'), 0, 0).trimmed();
    texts.sort();
    return texts;
}

bool offersCashOperation(const QStringList &buttons)
{
    for (const QString &b : buttons)
        if (b.contains(QStringLiteral("Приходный ордер")) || b.contains(QStringLiteral("Депозит")) ||
            b.contains(QStringLiteral("Возврат депозита")) || b.contains(QStringLiteral("Кассовые операции")))
            return true;
    return false;
}

} // namespace

// A client's pay-out of 400 is typed over to 500 in the cash window and printed: the register pays out 500.
// Ctrl+Z on the grid, "удалить" and a second "Кассовый ордер" are each refused in words naming the correcting
// order; the journal keeps 500 with its marks, and the register's tape and figures stay as they were.
TEST(CashItemsDesk, UndoInTheCashWindowKeepsAPrintedPayOut)
{
    if (!RunOnDesktop("CashItemsDesk.UndoInTheCashWindowKeepsAPrintedPayOut"))
        return;
    EveningVenue venue(QStringLiteral("Fiscal"));
    TFiscalRegister &reg = SharedRegister(QStringLiteral("IKS"));
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        logOnToThePanel(d, "1111");
        d.gui([] {
            Db::Exec("insert into jrn_cash (id, sum_out, wallet_id, currency_id, partner_id, payment_type, "
                     "work_day_id, fiscal) values (9001, 400, 1, 1, 31, 1, :wd, 1)",
                     {{"wd", CurrentSession().WorkDayID}});
        });
        const double before = d.gui<double>([&] { return reg.dayReturns(); });
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btCash"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CashOperationsFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CashOperationsFrm"), "btClients"); }));

        // 400 typed over with 500 in the cell, then printed on the register.
        ASSERT_TRUE(tapCell(d, "CashOperationsFrm", "grClientsCash", "Клиент", "Иванова Мария", "Расход"));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CashOperationsFrm"), "btEdit"); }));
        ASSERT_TRUE(d.key("ctrl+a"));
        ASSERT_TRUE(d.typeText("500"));
        ASSERT_TRUE(d.key("Return"));
        ASSERT_TRUE(d.waitFor([] {
            return deskValue("select sum_out from jrn_cash where id = 9001").toInt() == 500;
        })) << "the amount was not stored";
        ASSERT_TRUE(d.click([] { return D::child(D::window("CashOperationsFrm"), "btPrint"); }));
        ASSERT_TRUE(d.tapMenuItem("Кассовый ордер"));
        ASSERT_TRUE(d.waitFor([&] { return reg.dayReturns() == before + 500; }))
            << "the register paid nothing out";
        const QStringList tape = d.gui<QStringList>([&] { return reg.tape(); });

        const auto refusedInWords = [&](const char *step) {
            ASSERT_TRUE(d.waitFor([] { return messageText().contains("корректирующий ордер"); }))
                << step << ": " << d.gui<QString>([] { return messageText(); }).toStdString();
            // The box's one button, whatever its kind (the database's refusal, the window's).
            ASSERT_TRUE(d.click([] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                return box && !box->buttons().isEmpty() ? box->buttons().first() : nullptr;
            })) << step;
            ASSERT_TRUE(d.waitFor([] { return isActive("CashOperationsFrm"); }));
            EXPECT_EQ(
                d.gui<int>([] { return deskValue("select sum_out from jrn_cash where id = 9001").toInt(); }),
                500)
                << step;
            EXPECT_EQ(d.gui<int>([] {
                return deskValue("select cash_print_cnt + 10 * fiscal from jrn_cash where id = 9001").toInt();
            }),
                      11)
                << step;
            EXPECT_EQ(d.gui<double>([&] { return reg.dayReturns(); }), before + 500) << step;
            EXPECT_EQ(d.gui<QStringList>([&] { return reg.tape(); }), tape) << step;
        };
        // Ctrl+Z on the grid: the amount typed before the print does not come back.
        ASSERT_TRUE(
            tapCell(d, "CashOperationsFrm", "grClientsCash", "Клиент", "Иванова Мария", "Примечание"));
        ASSERT_TRUE(d.key("ctrl+z"));
        refusedInWords("undo");
        // "удалить"
        ASSERT_TRUE(d.click([] { return D::child(D::window("CashOperationsFrm"), "btDel"); }));
        refusedInWords("delete");
        // The grid's Delete key: refused at once, no question whether to delete first.
        ASSERT_TRUE(
            tapCell(d, "CashOperationsFrm", "grClientsCash", "Клиент", "Иванова Мария", "Примечание"));
        ASSERT_TRUE(d.key("Delete"));
        refusedInWords("delete key");
        // A second order of the same row.
        ASSERT_TRUE(d.click([] { return D::child(D::window("CashOperationsFrm"), "btPrint"); }));
        ASSERT_TRUE(d.tapMenuItem("Кассовый ордер"));
        refusedInWords("second print");
        // The grid still shows the order as printed.
        EXPECT_TRUE(d.gui<bool>([] {
            auto *g =
                qobject_cast<QAbstractItemView *>(D::child(D::window("CashOperationsFrm"), "grClientsCash"));
            return g && g->model()->rowCount() == 1;
        }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CashOperationsFrm"), "btClose"); }));
    });
}

// A start group without groups beneath it ("Напитки"): the order screen shows the groups the till sells with
// "Напитки" chosen and its items, never the items of cash operations (neither in "Услуги", beside the
// service charge, nor once the item search was closed); a group with groups beneath it opens them, and up and
// home come back. A tap puts the item on the check; no line of a cash operation is written on it. Once the
// check has a client, "Услуги" offers his deposit and its return, and a tap puts the deposit on.
TEST(CashItemsDesk, ALeafStartGroupGivesTheTillsGroupsWithoutCashOperations)
{
    if (!RunOnDesktop("CashItemsDesk.ALeafStartGroupGivesTheTillsGroupsWithoutCashOperations"))
        return;
    EveningVenue venue;
    // "Бар" gets a group of its own beneath it, and the group of cash operations was once linked to the till.
    Db::Exec(
        "insert into dict_groups (id, name, parent_id, attributes, tax_group) values (70, 'Соки', 4, 32, "
        "'Б')");
    Db::Exec("insert into dict_ws_groups (id, ws_id, grp_id, department_id) values (70, 1, 70, 11)");
    Db::Exec("insert into dict_ws_groups (id, ws_id, grp_id, department_id) values (71, 1, 50, 10)");
    Db::Exec("update dict_assortment set grp_id = 70 where id = 114");
    Settings::RootGrpID = QStringLiteral("3");
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        logOnToThePanel(d, "1111");
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); }));
        const QStringList tillsGroups{"Бар", "Бильярд", "Горячие блюда", "Напитки", "Услуги"};
        ASSERT_TRUE(d.waitFor([&] { return panelButtons("btplGroups") == tillsGroups; }))
            << d.gui<QStringList>([] { return panelButtons("btplGroups"); }).join(", ").toStdString();
        // The quick menu is up at first; released, the start group's items show.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btQuickMenu"); }));
        ASSERT_TRUE(d.waitFor([] { return panelButtons("btplAssort").contains("Капучино"); }))
            << d.gui<QStringList>([] { return panelButtons("btplAssort"); }).join(", ").toStdString();
        EXPECT_FALSE(d.gui<bool>([] { return panelButtons("btplAssort").contains("Борщ"); }));

        // "Услуги": the service charge, not the deposit nor its return.
        ASSERT_TRUE(d.click(
            [] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplGroups"), "Услуги"); }));
        ASSERT_TRUE(d.waitFor([] { return panelButtons("btplAssort") == QStringList{"Обслуживание"}; }))
            << d.gui<QStringList>([] { return panelButtons("btplAssort"); }).join(", ").toStdString();

        // A new check; the item search closed with "Закрыть" leaves the group's items.
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btSearch"); }));
        ASSERT_TRUE(d.waitFor(
            [] { return D::activeModal() && D::activeModal()->objectName() == "AssortSearchFrm"; }));
        ASSERT_TRUE(d.click([] { return D::buttonWithText(D::activeModal(), "Закрыть"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MakeSalesFrm"); }));
        EXPECT_TRUE(d.waitFor([] { return panelButtons("btplAssort") == QStringList{"Обслуживание"}; }))
            << d.gui<QStringList>([] { return panelButtons("btplAssort"); }).join(", ").toStdString();

        // "Бар" opens its group beneath it; up and home give the till's groups back.
        ASSERT_TRUE(d.click(
            [] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplGroups"), "Бар"); }));
        ASSERT_TRUE(d.waitFor([] { return panelButtons("btplGroups") == QStringList{"Соки"}; }))
            << d.gui<QStringList>([] { return panelButtons("btplGroups"); }).join(", ").toStdString();
        EXPECT_TRUE(d.waitFor([] { return panelButtons("btplAssort").contains("Сок апельсиновый 0,25"); }));
        ASSERT_TRUE(
            d.click([] { return D::child(D::child(D::window("MakeSalesFrm"), "btplGroups"), "btLevelUp"); }));
        ASSERT_TRUE(d.waitFor([&] { return panelButtons("btplGroups") == tillsGroups; }))
            << d.gui<QStringList>([] { return panelButtons("btplGroups"); }).join(", ").toStdString();
        ASSERT_TRUE(d.click(
            [] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplGroups"), "Бар"); }));
        ASSERT_TRUE(d.waitFor([] { return panelButtons("btplGroups") == QStringList{"Соки"}; }));
        ASSERT_TRUE(
            d.click([] { return D::child(D::child(D::window("MakeSalesFrm"), "btplGroups"), "btHome"); }));
        ASSERT_TRUE(d.waitFor([&] { return panelButtons("btplGroups") == tillsGroups; }))
            << d.gui<QStringList>([] { return panelButtons("btplGroups"); }).join(", ").toStdString();
        EXPECT_FALSE(d.gui<bool>([] { return offersCashOperation(panelButtons("btplAssort")); }));

        // A tap on a drink puts it on the check.
        ASSERT_TRUE(d.click(
            [] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplGroups"), "Напитки"); }));
        ASSERT_TRUE(d.click(
            [] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplAssort"), "Капучино"); }));
        EXPECT_TRUE(d.waitFor([] {
            return deskValue("select count(*) from jrn_rc_checks where assort_id = 112").toInt() == 1;
        })) << "the tap added no line";
        EXPECT_FALSE(d.gui<bool>([] { return offersCashOperation(panelButtons("btplAssort")); }));

        // The check gets a client: "Услуги" now offers the client's deposit and its return, and a tap on
        // "Депозит" puts it on his check; the cash order's item stays off.
        d.gui([] {
            Db::Exec(
                "update jrn_hd_checks set client_id = 31 where id = (select max(id) from jrn_hd_checks)");
        });
        ASSERT_TRUE(d.click(
            [] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplGroups"), "Услуги"); }));
        const QStringList clientsServices{"Возврат депозита", "Депозит", "Обслуживание"};
        ASSERT_TRUE(d.waitFor([&] { return panelButtons("btplAssort") == clientsServices; }))
            << d.gui<QStringList>([] { return panelButtons("btplAssort"); }).join(", ").toStdString();
        ASSERT_TRUE(d.click([]() -> QWidget * {
            // "Депозит" itself, not "Возврат депозита".
            QWidget *panel = D::child(D::window("MakeSalesFrm"), "btplAssort");
            for (auto *b : panel ? panel->findChildren<QAbstractButton *>() : QList<QAbstractButton *>())
                if (b->isVisible() && b->text().simplified().startsWith(QStringLiteral("Депозит")))
                    return b;
            return nullptr;
        }));
        EXPECT_TRUE(d.waitFor([] {
            return deskValue("select count(*) from jrn_rc_checks r join jrn_hd_checks h on h.id = r.doc_id "
                             "where r.assort_id = 132 and h.client_id = 31")
                       .toInt() == 1;
        })) << "the client's deposit did not go on";
        ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btCloseFrm"); }));
    });
    // On the client's check only: no guest's check holds a cash operation.
    EXPECT_EQ(deskValue("select count(*) from jrn_rc_checks r join jrn_hd_checks h on h.id = r.doc_id where "
                        "r.assort_id in (132, 133, 134) and (r.assort_id = 134 or h.client_id is null)")
                  .toInt(),
              0);
}
