#pragma once

#include <QColor>
#include <QVariant>

// A colour given as a Windows colour number (blue in the high byte, red in the low one).
QColor WindowsColor(int value);

// How a line of the order entry's rows grid is drawn: grey and struck out when rejected, green when its
// time stopped without a start, red while it runs, blue until it is sent to the kitchen.
struct TLineLook {
    QColor font; // invalid: the grid's own
    bool strikeOut = false;
};
TLineLook LineLook(const QVariant &reject, const QVariant &timeStart, const QVariant &timeStop,
                   const QVariant &toPrint);
// The font of a check in the checks grid: returned red, preliminary bill printed green, a check of
// type 1 maroon; invalid otherwise.
QColor CheckLook(const QVariant &returned, const QVariant &prevPrintCnt, const QVariant &docType);
