/*
 * Puts scripted message boxes and a fixed clock in place through scope objects, so AskYesNo() and
 * Clock() reach them without a parameter.
 */
#include "core/UiServices.h"

#include <gtest/gtest.h>

TEST(UiServices, ScriptedAnswersAndFixedClock)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scope(&boxes);
    boxes.answer(QMessageBox::Yes);
    EXPECT_TRUE(AskYesNo("Продолжить?"));
    EXPECT_FALSE(AskYesNo("Ещё раз?")); // no scripted answer left: the default, No
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("Продолжить?"));

    FixedClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 59)));
    ScopedClock clockScope(&clock);
    // Two minutes carry 23:59 past midnight into the next year.
    clock.advanceMs(120000);
    EXPECT_EQ(Clock().now(), QDateTime(QDate(2027, 1, 1), QTime(0, 1)));
    EXPECT_EQ(Clock().monotonicMs(), 120000);
}
