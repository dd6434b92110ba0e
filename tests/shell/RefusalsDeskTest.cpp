// What the person at the till is told when a step is refused or finds nothing, in the window where it
// happened, walked through the windows on a desktop of the test's own.
#include "core/Messages.h"
#include "core/UnitOfWork.h"
#include "tests/shell/DeskSteps.h"
#include "tests/shell/EveningVenue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace
{

using D = DesktopDriver;
using namespace DeskSteps;

QVariant refusalValue(const QString &sql, const DbParams &params = {})
{
    const auto row = Db::SelectOne(sql, params);
    return row ? row->first() : QVariant();
}

} // namespace

// A cash order whose printer is not installed: the cash window says which printer did not take it and that
// nothing was printed, the order stays unmarked, and the window goes on.
TEST(RefusalsDesk, ACashOrderForAMissingPrinterIsToldInTheCashWindow)
{
    if (!RunOnDesktop("RefusalsDesk.ACashOrderForAMissingPrinterIsToldInTheCashWindow"))
        return;
    EveningVenue venue;
    // The till's printer of deposit orders is one this machine does not have.
    Db::Exec("update dict_ws_printers set printer_name = 'Сейф' where ws_id = 1 and operation = 4");
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        logOnToThePanel(d, "1111");
        d.gui([] {
            Db::Exec("insert into jrn_cash (id, sum_in, wallet_id, partner_id, payment_type, work_day_id) "
                     "values (9001, 150, 1, 21, 1, :wd)",
                     {{"wd", CurrentSession().WorkDayID}});
        });
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btCash"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("CashOperationsFrm"); }));
        ASSERT_TRUE(d.click([] { return D::child(D::window("CashOperationsFrm"), "btPrint"); }));
        ASSERT_TRUE(d.tapMenuItem("Кассовый ордер"));
        ASSERT_TRUE(d.waitFor([] { return !messageText().isEmpty(); })) << "nothing was said";
        EXPECT_EQ(d.gui<QString>([] { return messageText(); }).toStdString(),
                  "Принтер \"Сейф\" не принял задание; документ не напечатан.");
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Ok); }));
        EXPECT_TRUE(d.waitFor([] { return isActive("CashOperationsFrm"); })) << "the cash window went";
        ASSERT_TRUE(d.click([] { return D::child(D::window("CashOperationsFrm"), "btClose"); }));
    });
    EXPECT_EQ(refusalValue("select coalesce(print_cnt, 0) from jrn_cash where id = 9001").toInt(), 0);
    QFile log(ProgramLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains("PRINT") && logged.contains("Сейф")) << logged.toStdString();
}

// A code no employee has, typed on the log-on keypad: the keypad closes and the log-on window says why nobody
// was let in, as it does for an unknown card.
TEST(RefusalsDesk, AWrongCodeOnTheLogOnKeypadIsRefusedOnTheLogOnWindow)
{
    if (!RunOnDesktop("RefusalsDesk.AWrongCodeOnTheLogOnKeypadIsRefusedOnTheLogOnWindow"))
        return;
    EveningVenue venue;
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        logOn(d, "98765");
        ASSERT_TRUE(d.waitFor([] { return !messageText().isEmpty(); })) << "nothing was said";
        EXPECT_EQ(d.gui<QString>([] { return messageText(); }), GetMessageText(1005));
        EXPECT_FALSE(d.gui<QString>([] { return messageText(); }).contains("98765"))
            << "the code is a secret";
        EXPECT_FALSE(d.gui<bool>([] { return D::window("EmpEnterFrm") != nullptr; }));
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Cancel); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("MainForm"); }));
        EXPECT_EQ(d.gui<int>([] { return CurrentSession().CurrentEmployeeID; }), 0);
    });
}

// The time sheet's card wait lasts its setting: a card swiped late in it registers the employee; a wait given
// up (Escape) ends at once and, like one that ends without a card, says that no card was read.
TEST(RefusalsDesk, TheTimeSheetsCardWaitLastsItsTimeAndSaysWhenNoCardCame)
{
    if (!RunOnDesktop("RefusalsDesk.TheTimeSheetsCardWaitLastsItsTimeAndSaysWhenNoCardCame"))
        return;
    EveningVenue venue;
    // The card wait as the program's workstation gives it to the dictionaries' windows.
    struct CardWaitHost : IWorkstationHost {
        QString waitForCard() override { return CardWait().readCard(); }
    } host;
    setWorkstationHost(&host);
    struct Unset {
        ~Unset() { setWorkstationHost(nullptr); }
    } unset;
    constexpr int kWaitMs = 3000;
    ShellConfig().timeOutInputInterval = kWaitMs;
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        logOnToThePanel(d, "1111");
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btTabSotr"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("WorkTimeRegFrm"); })) << "no time sheet";

        // Timed from before the tap: the wait cannot begin earlier, so a busy machine that sees the window
        // late cannot make a full wait look short.
        QElapsedTimer shown;
        shown.start();
        ASSERT_TRUE(d.click([] { return D::child(D::window("WorkTimeRegFrm"), "btCard"); }));
        ASSERT_TRUE(d.waitFor([] { return D::window("ReadCard_fm") != nullptr; }));
        EXPECT_EQ(
            d.gui<QString>([] { return D::window("ReadCard_fm")->findChild<QLabel *>("Label1")->text(); }),
            "Ожидание считывания карты...");
        D::pause(kWaitMs - 1000);
        EXPECT_TRUE(d.gui<bool>([] { return D::window("ReadCard_fm") != nullptr; }))
            << "the wait ended after " << shown.elapsed() << " ms";
        ASSERT_TRUE(d.typeText("1000003")); // the keyboard reader's card
        ASSERT_TRUE(d.waitFor([] { return !messageText().isEmpty(); }, kWaitMs));
        EXPECT_GE(shown.elapsed(), kWaitMs - 300);
        EXPECT_EQ(d.gui<QString>([] { return messageText(); }), "Приход на работу сотрудника Ковалев Олег");
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Ok); }));

        ASSERT_TRUE(d.click([] { return D::child(D::window("WorkTimeRegFrm"), "btCard"); }));
        ASSERT_TRUE(d.waitFor([] { return D::window("ReadCard_fm") != nullptr; }));
        shown.restart();
        ASSERT_TRUE(d.key("Escape"));
        ASSERT_TRUE(d.waitFor([] { return !messageText().isEmpty(); }, kWaitMs));
        EXPECT_LT(shown.elapsed(), kWaitMs - 1000) << "the wait given up went on";
        EXPECT_EQ(d.gui<QString>([] { return messageText(); }), "Карта не считана.");
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Ok); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("WorkTimeRegFrm"); }));
    });
    EXPECT_EQ(refusalValue("select count(*) from jrn_work_time_registry where employee_id = 22").toInt(), 1);
}
