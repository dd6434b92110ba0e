#include "sales/TimedBilling.h"

#include <algorithm>
#include <cmath>

namespace TimedBilling
{

double RoundHalfEven(double minutes)
{
    return std::nearbyint(minutes); // the default rounding mode sends halves to the even neighbour
}

double BilledMinutes(const Input &in)
{
    // The deduction may exceed the use: a negative count would credit the guest.
    double minutes = std::max(0.0, RoundHalfEven(in.elapsedMinutes) - in.extensionMinutes);
    if (in.interval >= 1 && in.wholeIntervals) {
        const double whole = RoundHalfEven(minutes);
        const double remainder = std::fmod(whole, double(in.interval));
        double count = std::trunc(minutes / in.interval);
        if (remainder > in.tolerance)
            count += 1;
        minutes = in.interval * count;
    }
    if (in.minCnt > 0) {
        if (in.rule == MinCnt::Cap && in.minCnt < minutes)
            minutes = in.minCnt;
        else if (in.rule == MinCnt::Minimum && in.minCnt > minutes)
            minutes = in.minCnt;
    }
    return minutes;
}

double StoppedCount(double cnt, double billedMinutes, double portionSz)
{
    return cnt < billedMinutes || portionSz == 0 ? billedMinutes : cnt;
}

} // namespace TimedBilling
