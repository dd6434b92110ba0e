/*
 * Both roundings go through one helper that only handles whole numbers; NumRound scales a value up
 * to it and back down.
 */
#include "core/Rounding.h"

#include <algorithm>
#include <cmath>

namespace
{

// Runs to 1e11 because NumRound reads the entry after digits, and digits can be 10.
const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11};

// Round to the nearest whole number, a half to the even neighbour.
double roundHalfEven(double v)
{
    const double f = std::floor(v);
    const double diff = v - f;
    if (diff > 0.5)
        return f + 1.0;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

} // namespace

double NumRound(double x, int digits)
{
    digits = std::clamp(digits, 0, 10);
    if (digits == 0)
        return roundHalfEven(x);
    return roundHalfEven(x * kPow10[digits] + 1.0 / kPow10[digits + 1]) / kPow10[digits];
}

int NumIntMax(int a, int b)
{
    return std::max(a, b);
}
