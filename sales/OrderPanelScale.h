#pragma once

#include <QSize>

class QWidget;

// The factors by which the order entry scales the touch controls of one of its panels; apply is false when
// the panel has no size to scale by.
struct TPanelFactors {
    double x = 1, y = 1;
    bool apply = false;
};
struct TOrderPanelFactors {
    TPanelFactors right, top, bottom;
};
// The item half is designed 420 x 600, the checks 380 x 265 and the lines 380 x 345: each panel's factors
// from its size now. A collapsed panel takes its neighbour's size, so a half opened later fits the screen.
TOrderPanelFactors OrderPanelFactors(int leftWidth, QSize right, int topHeight, int bottomHeight);

// Scales the touch buttons (from their designed minimum size) and the grid rows (from their designed height)
// of a panel; the item panels inside keep their own sizes. The designed sizes stay on the controls, so
// scaling again starts from them and never compounds.
void ScaleTouchControls(QWidget *panel, double x, double y);
