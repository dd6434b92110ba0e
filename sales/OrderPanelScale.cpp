/*
 * Computes scale factors from panel sizes and, separately, applies given factors to the widgets
 * below a panel. The walk descends through plain containers and ends at each button or grid. A
 * control's size at its first visit is stored in a dynamic property and taken as the designed one,
 * so it must be unscaled by then.
 */
#include "sales/OrderPanelScale.h"
#include "uikit/eButtonPanel.h"
#include "uikit/eDbGrid.h"

#include <QPushButton>

#include <cmath>

namespace
{

const char kDesignedMinimum[] = "designedMinimum";
const char kDesignedRowHeight[] = "designedRowHeight";

int scaledPanelSize(int designed, double f)
{
    // Rounds up, less a tolerance for floating-point noise: 50 * 1.1 lands just above 55 and would
    // otherwise give 56.
    return int(std::ceil(designed * f - 1e-9));
}

void scaleOrderControl(QWidget *w, double x, double y)
{
    // Returning before the recursion below also leaves the buttons inside the item panel
    // untouched.
    if (qobject_cast<TeButtonPanel *>(w))
        return;
    if (auto *b = qobject_cast<QPushButton *>(w)) {
        if (!b->property(kDesignedMinimum).isValid())
            b->setProperty(kDesignedMinimum, b->minimumSize());
        const QSize d = b->property(kDesignedMinimum).toSize();
        b->setMinimumSize(scaledPanelSize(d.width(), x), scaledPanelSize(d.height(), y));
        return;
    }
    if (auto *g = qobject_cast<TeDBGrid *>(w)) {
        if (!g->property(kDesignedRowHeight).isValid())
            g->setProperty(kDesignedRowHeight, g->RowHeight);
        const int d = g->property(kDesignedRowHeight).toInt();
        if (d > 0)
            g->RowHeight = scaledPanelSize(d, y);
        g->ApplyColumnsFont();
        return;
    }
    const auto children = w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *c : children)
        scaleOrderControl(c, x, y);
}

} // namespace

TOrderPanelFactors OrderPanelFactors(int leftWidth, QSize right, int topHeight, int bottomHeight)
{
    TOrderPanelFactors f;
    // Only the width has a substitute; a zero height leaves the right factors unapplied.
    const int rightWidth = right.width() > 0 ? right.width() : leftWidth;
    if (rightWidth >= 1 && right.height() >= 1)
        f.right = {rightWidth / 420.0, right.height() / 600.0, true};
    // With the left half collapsed and the right 570 wide, fx is 570 / 380 = 1.5.
    const double fx = leftWidth > 0 ? leftWidth / 380.0 : rightWidth / 380.0;
    const int topBy = topHeight > 0 ? topHeight : bottomHeight;
    if (topBy >= 1)
        f.top = {fx, topBy / 265.0, fx > 0};
    if (bottomHeight >= 1)
        f.bottom = {fx, bottomHeight / 345.0, fx > 0};
    return f;
}

void ScaleTouchControls(QWidget *panel, double x, double y)
{
    if (!panel || x <= 0 || y <= 0)
        return;
    const auto children = panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *c : children)
        scaleOrderControl(c, x, y);
}
