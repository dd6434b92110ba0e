/*
 * Picks colours for order lines and checks by ordered tests on their fields, the first match
 * winning; a null counts as 0 in the number tests.
 */
#include "sales/CheckColors.h"

QColor WindowsColor(int value)
{
    // 16711680 is 0xFF0000: the low and middle bytes are 0 and the high one 255, so the result is
    // pure blue.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TLineLook LineLook(const QVariant &reject, const QVariant &timeStart, const QVariant &timeStop,
                   const QVariant &toPrint)
{
    if (reject.toInt() == 1)
        return {WindowsColor(8421504), true};
    if (!timeStop.isNull() && timeStart.isNull())
        return {WindowsColor(32768), false};
    if (!timeStart.isNull() && timeStop.isNull())
        return {WindowsColor(255), false};
    if (toPrint.toInt() == 1)
        return {WindowsColor(16711680), false};
    return {};
}

QColor CheckLook(const QVariant &returned, const QVariant &prevPrintCnt, const QVariant &docType)
{
    if (returned.toInt() == 1)
        return WindowsColor(255);
    if (prevPrintCnt.toDouble() > 0)
        return WindowsColor(32768);
    if (docType.toInt() == 1)
        return WindowsColor(128);
    return {};
}
