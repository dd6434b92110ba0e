#pragma once

#include <QByteArray>
#include <QImage>

// The plan pictures of the demo venue's halls, drawn when the demo database is made: the main hall (1) with
// its parquet, windows, entrance and bar counter, and the terrace (2) with its deck, railing and plants.
// Plain rectangles only, so that no font or window system is needed. A hall without a plan gives a null
// image.
QImage DemoHallPlan(int hallId);
// The same as a Windows bitmap (8 bits a pixel), as the hall dictionary stores it; empty for a hall without
// one.
QByteArray DemoHallPlanBmp(int hallId);
