/*
 * Draws a rectangle widget that the user moves or resizes with the mouse inside its parent, with
 * optional handles, caption and centre mark. The free functions hold the geometry, the widget
 * holds the state. A move without a drag finds the zone under the pointer; a left press records
 * the starting bounds; further moves compute new bounds from these and the zone, apply them and
 * emit OnSetSize. The press does not look for the zone itself, so hover tracking has to come
 * first. Painting and hit testing start from the same inner rectangle.
 */
#include "dictionaries/SizeRect.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

namespace SizeRectGeometry
{
// All four sides are inset, so a control of 100 by 100 with handles of 5 gives 100 by 100 inside,
// 96 by 96 in the middle position (5 / 2 is 2) and 90 by 90 outside.
QRect innerRect(QSize control, int boxSize, TDragBoxPos pos)
{
    const int inset = pos == TDragBoxPos::dbpMiddle    ? boxSize / 2
                      : pos == TDragBoxPos::dbpOutside ? boxSize
                                                       : 0;
    return QRect(QPoint(0, 0), control).adjusted(inset, inset, -inset, -inset);
}

// The right and bottom handles lie on the last pixel, not one past it: for 100 by 60 at (0, 0) the
// right handle is (99, 30) and the top one (50, 0). spNone gives the centre.
QPoint handlePoint(const QRect &r, TSizePos zone)
{
    const int l = r.left(), t = r.top(), w = r.width(), h = r.height();
    const int right = l + w - 1, bottom = t + h - 1;
    switch (zone) {
    case TSizePos::spTopLeft:
        return {l, t};
    case TSizePos::spTop:
        return {l + w / 2, t};
    case TSizePos::spTopRight:
        return {right, t};
    case TSizePos::spLeft:
        return {l, t + h / 2};
    case TSizePos::spRight:
        return {right, t + h / 2};
    case TSizePos::spBottomLeft:
        return {l, bottom};
    case TSizePos::spBottom:
        return {l + w / 2, bottom};
    case TSizePos::spBottomRight:
        return {right, bottom};
    case TSizePos::spNone:
        break;
    }
    return {l + w / 2, t + h / 2};
}

TSizePos zoneAt(const QRect &r, int boxSize, QPoint p)
{
    static const TSizePos order[] = {TSizePos::spTopLeft,  TSizePos::spBottomRight, TSizePos::spBottomLeft,
                                     TSizePos::spTopRight, TSizePos::spLeft,        TSizePos::spRight,
                                     TSizePos::spTop,      TSizePos::spBottom};
    // The reach is boxSize to each side, 11 pixels across for handles of 5. On small rectangles
    // the areas overlap and corners win over edges; at 10 by 10 even the centre (5, 5) counts as
    // top-left.
    for (TSizePos z : order) {
        const QPoint h = handlePoint(r, z);
        if (std::abs(p.x() - h.x()) <= boxSize && std::abs(p.y() - h.y()) <= boxSize)
            return z;
    }
    return TSizePos::spNone;
}

Qt::CursorShape cursorOf(TSizePos zone, Qt::CursorShape defaultCursor)
{
    switch (zone) {
    case TSizePos::spTopLeft:
    case TSizePos::spBottomRight:
        return Qt::SizeFDiagCursor;
    case TSizePos::spTop:
    case TSizePos::spBottom:
        return Qt::SizeVerCursor;
    case TSizePos::spTopRight:
    case TSizePos::spBottomLeft:
        return Qt::SizeBDiagCursor;
    case TSizePos::spLeft:
    case TSizePos::spRight:
        return Qt::SizeHorCursor;
    case TSizePos::spNone:
        break;
    }
    return defaultCursor;
}

QString caption(const QString &format, const QRect &r)
{
    QString s = format;
    s.replace(QRegularExpression("%w", QRegularExpression::CaseInsensitiveOption),
              QString::number(r.width()));
    s.replace(QRegularExpression("%h", QRegularExpression::CaseInsensitiveOption),
              QString::number(r.height()));
    s.replace(QRegularExpression("%l", QRegularExpression::CaseInsensitiveOption), QString::number(r.left()));
    s.replace(QRegularExpression("%t", QRegularExpression::CaseInsensitiveOption), QString::number(r.top()));
    return s;
}

QRect captionRect(QSize control, QSize text, int boxSize, int penWidth)
{
    // With handles of 5 and a pen of 1 the margin is 14, so a control 100 wide takes text up to 86
    // wide, starting at (12, 7).
    const int margin = 2 * boxSize + 4 * penWidth;
    if (text.width() + margin > control.width() || text.height() + margin > control.height())
        return {};
    return QRect(QPoint(2 * boxSize + 2 * penWidth, boxSize + 2 * penWidth), text);
}

QRect dragged(const QRect &start, const QRect &current, TSizePos zone, QPoint press, QPoint now, int boxSize)
{
    const int dx = now.x() - press.x(), dy = now.y() - press.y();
    if (zone == TSizePos::spNone)
        return start.translated(dx, dy);
    // a refused edge stays where the last accepted step left it
    int left = current.left(), top = current.top(), width = current.width(), height = current.height();
    const int least = 2 * boxSize;
    const bool leftEdge =
        zone == TSizePos::spTopLeft || zone == TSizePos::spLeft || zone == TSizePos::spBottomLeft;
    const bool rightEdge =
        zone == TSizePos::spTopRight || zone == TSizePos::spRight || zone == TSizePos::spBottomRight;
    const bool topEdge =
        zone == TSizePos::spTopLeft || zone == TSizePos::spTop || zone == TSizePos::spTopRight;
    const bool bottomEdge =
        zone == TSizePos::spBottomLeft || zone == TSizePos::spBottom || zone == TSizePos::spBottomRight;
    // Left and width change together to hold the right edge. From left 20 and width 100, dx 30
    // gives left 50 and width 70; dx 95 would leave 5, below the least 10 for handles of 5, and is
    // refused. Height is judged separately, so a corner can still move on one axis.
    if (leftEdge && start.width() - dx >= least) {
        left = start.left() + dx;
        width = start.width() - dx;
    }
    if (rightEdge && start.width() + dx >= least)
        width = start.width() + dx;
    if (topEdge && start.height() - dy >= least) {
        top = start.top() + dy;
        height = start.height() - dy;
    }
    if (bottomEdge && start.height() + dy >= least)
        height = start.height() + dy;
    return {left, top, width, height};
}
} // namespace SizeRectGeometry

using namespace SizeRectGeometry;

TSizeRect::TSizeRect(QWidget *parent) : QWidget(parent)
{
    // Without tracking, move events come only while a button is down, and the zone and cursor
    // would not be known before the press.
    setMouseTracking(true);
    resize(100, 100);
    setCursor(DefaultCursor);
}

void TSizeRect::setBoxSize(int s)
{
    m_boxSize = qMax(1, s);
    update();
}

void TSizeRect::setBoxPos(TDragBoxPos p)
{
    m_boxPos = p;
    update();
}

void TSizeRect::setAutoHideBoxes(bool on)
{
    m_autoHide = on;
    update();
}

void TSizeRect::setDisplayInfo(bool on)
{
    m_displayInfo = on;
    update();
}

void TSizeRect::setDisplayInfoFormat(const QString &f)
{
    m_format = f;
    update();
}

// Hides QWidget::rect(): in this class rect() is the inset rectangle, so code that needs the whole
// control uses size().
QRect TSizeRect::rect() const
{
    return innerRect(size(), m_boxSize, m_boxPos);
}

bool TSizeRect::boxesDrawn() const
{
    return m_boxesShown && m_boxesOnce && (!m_autoHide || m_mouseOver);
}

QString TSizeRect::captionText() const
{
    const QRect r = rect();
    // Adding x() and y() puts the rectangle in the parent's coordinates: a control at (40, 30)
    // with outside handles of 5 shows left 45 and top 35.
    return caption(m_format, QRect(x() + r.left(), y() + r.top(), r.width(), r.height()));
}

bool TSizeRect::captionDrawn() const
{
    if (!m_displayInfo)
        return false;
    // Font, pen and the least pen width of 1 are chosen as in paintEvent; change both together, or
    // this answer no longer matches what is painted.
    const QFont &f = m_mouseOver && ActiveAnimation ? ActiveDisplayFont : NormalDisplayFont;
    const QSize text = QFontMetrics(f).size(0, captionText());
    const QPen &pen = m_mouseOver && ActiveAnimation ? ActivePen : NormalPen;
    return !captionRect(size(), text, m_boxSize, qMax(1, pen.width())).isNull();
}

void TSizeRect::ShowBoxes()
{
    m_boxesShown = m_boxesOnce = true;
    update();
}

void TSizeRect::HideBoxes()
{
    // repaint() paints at once while the flag is off; update() would paint later, with the flag
    // back on, and the handles would stay. The hiding lasts until the next paint.
    m_boxesOnce = false;
    repaint();
    m_boxesOnce = true;
}

void TSizeRect::HideBoxesPermanently()
{
    m_boxesShown = false;
    update();
}

void TSizeRect::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool active = m_mouseOver && ActiveAnimation;
    const QRect r = rect();
    p.setBrush(active ? ActiveBrush : NormalBrush);
    p.setPen(active ? ActivePen : NormalPen);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (m_displayInfo) {
        const QFont &f = active ? ActiveDisplayFont : NormalDisplayFont;
        const QString text = captionText();
        const QSize ts = QFontMetrics(f).size(0, text);
        const QRect cr = captionRect(size(), ts, m_boxSize, qMax(1, p.pen().width()));
        if (!cr.isNull()) {
            p.setFont(f);
            p.drawText(cr, Qt::AlignLeft | Qt::AlignTop, text);
        }
    }
    const int rad = CenterMarkRadius;
    if (CenterMark != TCenterMark::cmNone && rad < r.width() && rad < r.height()) {
        const QPoint c = r.topLeft() + Center();
        p.setBrush(Qt::NoBrush);
        switch (CenterMark) {
        case TCenterMark::cmCircle:
            p.drawEllipse(c, rad, rad);
            break;
        case TCenterMark::cmCross:
            p.drawLine(c.x() - rad, c.y(), c.x() + rad, c.y());
            p.drawLine(c.x(), c.y() - rad, c.x(), c.y() + rad);
            break;
        case TCenterMark::cmSquare:
            p.drawRect(c.x() - rad, c.y() - rad, 2 * rad, 2 * rad);
            break;
        case TCenterMark::cmXMark: {
            const int a = int(rad / std::sqrt(2.0));
            p.drawLine(c.x() - a, c.y() - a, c.x() + a, c.y() + a);
            p.drawLine(c.x() - a, c.y() + a, c.x() + a, c.y() - a);
            break;
        }
        case TCenterMark::cmCustom:
            if (!CustomCenterMark.isNull() && CustomCenterMark.width() < width() - 3 * m_boxSize &&
                CustomCenterMark.height() < height() - 3 * m_boxSize)
                p.drawImage(c - QPoint(CustomCenterMark.width() / 2, CustomCenterMark.height() / 2),
                            CustomCenterMark);
            break;
        case TCenterMark::cmNone:
            break;
        }
    }
    if (boxesDrawn()) {
        const bool activeBox = m_mouseOver && ActiveBoxAnimation;
        p.setBrush(activeBox ? ActiveBoxBrush : NormalBoxBrush);
        p.setPen(activeBox ? ActiveBoxPen : NormalBoxPen);
        const QRect bounds(QPoint(0, 0), size());
        for (TSizePos z :
             {TSizePos::spTopLeft, TSizePos::spTop, TSizePos::spTopRight, TSizePos::spLeft, TSizePos::spRight,
              TSizePos::spBottomLeft, TSizePos::spBottom, TSizePos::spBottomRight}) {
            const QPoint h = handlePoint(r, z);
            // the square keeps inside the control, whatever the inset
            QRect box(h - QPoint(m_boxSize / 2, m_boxSize / 2), QSize(m_boxSize, m_boxSize));
            // With handles inside, the top-left square of size 5 would start at (-2, -2) and is
            // pushed to (0, 0). Only the drawing shifts; zoneAt still measures from the unshifted
            // centre.
            box.moveLeft(qBound(0, box.left(), bounds.width() - m_boxSize));
            box.moveTop(qBound(0, box.top(), bounds.height() - m_boxSize));
            p.drawRect(box.adjusted(0, 0, -1, -1));
        }
    }
}

void TSizeRect::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        m_dragging = true;
        // Parent coordinates are needed because the control moves during the drag, which would
        // shift its own coordinates under a still pointer.
        m_press = mapToParent(e->position().toPoint());
        m_startBounds = geometry();
    }
    emit mousePressed(this, e);
}

void TSizeRect::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    // A drag skips this branch, so the zone stays the one found before the press even when the
    // pointer crosses other handles.
    if (!m_dragging || !(e->buttons() & Qt::LeftButton)) {
        m_zone = zoneAt(rect(), m_boxSize, p);
        m_overBox = m_zone != TSizePos::spNone;
        setCursor(cursorOf(m_zone, DefaultCursor));
        return;
    }
    const QRect old = geometry();
    const QRect now = dragged(m_startBounds, old, m_zone, m_press, mapToParent(p), m_boxSize);
    if (now == old)
        return;
    // The geometry is set before the signal, so receivers can read the new bounds from the sender.
    // Widening from 100 to 130 reports a width difference of -30.
    setGeometry(now);
    emit OnSetSize(this, old.left() - now.left(), old.height() - now.height(), old.width() - now.width(),
                   old.top() - now.top());
}

void TSizeRect::mouseReleaseEvent(QMouseEvent *e)
{
    m_dragging = false;
    emit mouseReleased(this, e);
}

void TSizeRect::enterEvent(QEnterEvent *)
{
    // The highlight state is frozen during a drag, so a pointer that outruns the control does not
    // make its colours flicker.
    if (m_dragging)
        return;
    m_mouseOver = true;
    update();
}

void TSizeRect::leaveEvent(QEvent *)
{
    if (m_dragging)
        return;
    m_mouseOver = false;
    m_overBox = false;
    update();
}
