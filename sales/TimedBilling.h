#pragma once

// The minutes a timed service bills, shared by the quantity cell of the order entry and the timer button of
// the rows editor. Both round the elapsed time, deduct the time already bought by stay extensions and round
// to whole billing intervals alike; they differ only in how the price list's min_cnt bounds the result.
namespace TimedBilling
{

enum class MinCnt {
    Minimum, // the quantity cell: a shorter use still bills min_cnt
    Cap,     // the timer button: a longer use bills no more than min_cnt
};

struct Input {
    double elapsedMinutes = 0;   // now - time_start, unrounded
    double extensionMinutes = 0; // minutes of the check's stay-extension rows (cnt x time_interval)
    int interval = 0;            // the item's billing interval in minutes
    bool wholeIntervals = false; // the group bills whole intervals only
    double tolerance = 0;        // minutes past a whole interval not yet billed as another one
    double minCnt = 0;           // the item's latest price-list min_cnt (0: none)
    MinCnt rule = MinCnt::Cap;
};

// A half minute goes to the even neighbour.
double RoundHalfEven(double minutes);

// The billed minutes, never below 0 (extensions longer than the use bill nothing).
double BilledMinutes(const Input &in);

// The quantity a stopped service keeps: the billed minutes when they are more than the quantity sold in
// advance or the item has no portion size, else the quantity sold.
double StoppedCount(double cnt, double billedMinutes, double portionSz);

} // namespace TimedBilling
