#pragma once

#include <QList>
#include <QRect>

// The alignments of the hall-map designer on the frames' bounds, without widgets.
namespace MapAlign
{
enum class Kind { Left, Right, Top, Bottom, SameSize, HSpaceEqual, VSpaceEqual };
// Integer division rounding a half to the even neighbour.
int roundHalfEven(int numerator, int denominator);
// The marked frames' bounds after an alignment. `marked` is in marking order (the first is the reference;
// for equal spacing the first and last marked stay); `drawOrder` gives each frame's position on the plan,
// by which the frames between are spaced. Fewer than two frames (three for spacing) stay as they are.
QList<QRect> align(Kind kind, const QList<QRect> &marked, const QList<int> &drawOrder);
} // namespace MapAlign
