#include "sales/TimedBilling.h"

#include <gtest/gtest.h>

using namespace TimedBilling;

TEST(TimedBilling, StopOfTheTimerButton)
{
    struct Case {
        double elapsed, extension;
        int interval;
        bool whole;
        double tolerance, minCnt, billed;
    } cases[] = {
        // whole intervals of 30 with a tolerance of 5
        {65, 0, 30, true, 5, 0, 60},
        {70, 0, 30, true, 5, 0, 90},
        {25, 0, 30, true, 5, 0, 30},
        {60, 0, 30, true, 5, 0, 60},
        {0, 0, 30, true, 5, 0, 0},
        // without bit 5 the interval does not round
        {65, 0, 30, false, 5, 0, 65},
        // a 90-minute stay extension already paid
        {100, 90, 1, false, 0, 0, 10},
        // an extension longer than the play bills nothing, with whole intervals too
        {40, 60, 1, false, 0, 0, 0},
        {40, 60, 30, true, 5, 0, 0},
        // halves go to the even neighbour
        {64.5, 0, 1, false, 0, 0, 64},
        {65.5, 0, 1, false, 0, 0, 66},
        {64.49, 0, 1, false, 0, 0, 64},
        // min_cnt caps the billed time, and only when it is below it
        {100, 0, 1, false, 0, 60, 60},
        {45, 0, 1, false, 0, 60, 45},
        {70, 0, 30, true, 5, 60, 60},
    };
    for (const Case &c : cases) {
        Input in;
        in.elapsedMinutes = c.elapsed;
        in.extensionMinutes = c.extension;
        in.interval = c.interval;
        in.wholeIntervals = c.whole;
        in.tolerance = c.tolerance;
        in.minCnt = c.minCnt;
        in.rule = MinCnt::Cap;
        EXPECT_DOUBLE_EQ(BilledMinutes(in), c.billed) << c.elapsed << " - " << c.extension;
    }
}

TEST(TimedBilling, QuantityCellReadsMinCntAsAMinimum)
{
    Input in;
    in.elapsedMinutes = 12;
    in.minCnt = 30;
    in.rule = MinCnt::Minimum;
    EXPECT_DOUBLE_EQ(BilledMinutes(in), 30);
    in.rule = MinCnt::Cap;
    EXPECT_DOUBLE_EQ(BilledMinutes(in), 12);
}

TEST(TimedBilling, PortionSizeDecidesWhetherAnAdvanceSaleStays)
{
    EXPECT_DOUBLE_EQ(StoppedCount(120, 45, 60), 120); // sold for two hours in advance: stays
    EXPECT_DOUBLE_EQ(StoppedCount(30, 45, 60), 45);   // used longer than sold
    EXPECT_DOUBLE_EQ(StoppedCount(120, 45, 0), 45);   // no portion size: the minutes used
    EXPECT_DOUBLE_EQ(StoppedCount(0, 0, 0), 0);       // clamped minutes never go negative
}
