// The card wait as a keyboard-wedge reader meets it: the reader types the card and its line end at once.
#include "core/UnitOfWork.h"
#include "tests/shell/DeskSteps.h"
#include "tests/shell/EveningVenue.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace
{
using D = DesktopDriver;
using namespace DeskSteps;
} // namespace

// In the time sheet, "карта" and then a card typed with Enter, fast as a reader sends it: the card is taken
// (the arrival registers) and the wait ends with it, without waiting out its time.
TEST(CardWaitDesk, ACardTypedWithEnterIsReadInTheTimeSheet)
{
    if (!RunOnDesktop("CardWaitDesk.ACardTypedWithEnterIsReadInTheTimeSheet"))
        return;
    EveningVenue venue;
    struct CardWaitHost : IWorkstationHost {
        QString waitForCard() override { return CardWait().readCard(); }
    } host;
    setWorkstationHost(&host);
    struct Unset {
        ~Unset() { setWorkstationHost(nullptr); }
    } unset;
    constexpr int kWaitMs = 10000;
    ShellConfig().timeOutInputInterval = kWaitMs;
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        logOnToThePanel(d, "1111");
        ASSERT_TRUE(d.click([] { return D::child(D::window("MonitoringFrm"), "btTabSotr"); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("WorkTimeRegFrm"); })) << "no time sheet";
        ASSERT_TRUE(d.click([] { return D::child(D::window("WorkTimeRegFrm"), "btCard"); }));
        ASSERT_TRUE(d.waitFor([] { return D::window("ReadCard_fm") != nullptr; }));
        QElapsedTimer shown;
        shown.start();
        ASSERT_TRUE(d.typeText("1000003")); // the reader's card, then its line end
        ASSERT_TRUE(d.key("Return"));
        ASSERT_TRUE(d.waitFor([] { return !messageText().isEmpty(); }, kWaitMs + 5000));
        EXPECT_EQ(d.gui<QString>([] { return messageText(); }), "Приход на работу сотрудника Ковалев Олег");
        // Taken at its Enter, not when the wait ran out.
        EXPECT_LT(shown.elapsed(), kWaitMs / 2) << "the card's Enter did not end the wait";
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Ok); }));
        ASSERT_TRUE(d.waitFor([] { return isActive("WorkTimeRegFrm"); }));
    });
    const auto row = Db::SelectOne("select count(*) from jrn_work_time_registry where employee_id = 22");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->first().toInt(), 1);
}
