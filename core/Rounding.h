#pragma once

// The rounding of every money and quantity value (the evaluator's ROUND uses it too).

// x rounded to digits decimals (clamped to 0..10). With 0 digits a half goes to the even
// neighbour; with 1 or more, 10^-(digits+1) is added before rounding so that exact halves (and
// values a hair below a half in binary) go up: 2.345 -> 2.35, -2.345 -> -2.34.
double NumRound(double x, int digits);
int NumIntMax(int a, int b);
