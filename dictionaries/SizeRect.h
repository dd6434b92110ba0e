#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QRect>
#include <QString>
#include <QWidget>

enum class TDragBoxPos { dbpInside, dbpMiddle, dbpOutside };
enum class TSizePos {
    spNone,
    spTopLeft,
    spTop,
    spTopRight,
    spLeft,
    spRight,
    spBottomLeft,
    spBottom,
    spBottomRight
};
enum class TCenterMark { cmNone, cmCircle, cmCross, cmCustom, cmSquare, cmXMark };

// The geometry of the frame control, without a widget.
namespace SizeRectGeometry
{
// The rectangle inside a control of the given size: inset by nothing, half a handle or a whole handle.
QRect innerRect(QSize control, int boxSize, TDragBoxPos pos);
// The centres of the eight handles of a rectangle (corners and edge midpoints, integer halves).
QPoint handlePoint(const QRect &r, TSizePos zone);
// The zone under a point: handles tested top-left, bottom-right, bottom-left, top-right, left, right, top,
// bottom (the first within boxSize on both axes wins); elsewhere the body.
TSizePos zoneAt(const QRect &r, int boxSize, QPoint p);
Qt::CursorShape cursorOf(TSizePos zone, Qt::CursorShape defaultCursor = Qt::SizeAllCursor);
// The caption with every %w, %h, %l and %t (any case) replaced by the rectangle's width, height, left and
// top.
QString caption(const QString &format, const QRect &r);
// Where the caption is drawn, or a null rectangle when it does not fit with a margin of two handles and four
// pen widths.
QRect captionRect(QSize control, QSize text, int boxSize, int penWidth);
// The bounds after dragging `zone` by the pointer from `press` to `now` (control coordinates of the
// parent). A new width below two handles keeps the current left and width; a new height below two handles
// keeps the current top and height. The body moves by the pointer's offset.
QRect dragged(const QRect &start, const QRect &current, TSizePos zone, QPoint press, QPoint now, int boxSize);
} // namespace SizeRectGeometry

// A movable, resizable rectangle with eight handles and a caption: one table on the hall plan.
class TSizeRect : public QWidget
{
    Q_OBJECT
public:
    explicit TSizeRect(QWidget *parent = nullptr);

    QBrush NormalBrush{Qt::white}, ActiveBrush{QColor(230, 240, 255)};
    QPen NormalPen{Qt::black}, ActivePen{Qt::blue};
    bool ActiveAnimation = false;
    QBrush NormalBoxBrush{Qt::black}, ActiveBoxBrush{Qt::blue};
    QPen NormalBoxPen{Qt::black}, ActiveBoxPen{Qt::blue};
    bool ActiveBoxAnimation = false;
    QFont NormalDisplayFont, ActiveDisplayFont;
    TCenterMark CenterMark = TCenterMark::cmNone;
    int CenterMarkRadius = 5;
    QImage CustomCenterMark;
    Qt::CursorShape DefaultCursor = Qt::SizeAllCursor;

    int boxSize() const { return m_boxSize; }
    void setBoxSize(int s);
    TDragBoxPos boxPos() const { return m_boxPos; }
    void setBoxPos(TDragBoxPos p);
    bool autoHideBoxes() const { return m_autoHide; }
    void setAutoHideBoxes(bool on);
    bool displayInfo() const { return m_displayInfo; }
    void setDisplayInfo(bool on);
    QString displayInfoFormat() const { return m_format; }
    void setDisplayInfoFormat(const QString &f);

    QRect rect() const;
    int RectLeft() const { return rect().left(); }
    int RectTop() const { return rect().top(); }
    int RectWidth() const { return rect().width(); }
    int RectHeight() const { return rect().height(); }
    QPoint Center() const { return {RectWidth() / 2, RectHeight() / 2}; }
    bool MouseOverSizeBox() const { return m_overBox; }
    bool mouseOver() const { return m_mouseOver; }
    bool boxesDrawn() const;   // whether a paint now draws the handles
    bool captionDrawn() const; // whether a paint now draws the caption
    TSizePos zone() const { return m_zone; }

    void ShowBoxes();
    void HideBoxes();
    void HideBoxesPermanently();

signals:
    // Old minus new of left, height, width and top (0 when unchanged).
    void OnSetSize(TSizeRect *sender, int dLeft, int dHeight, int dWidth, int dTop);
    void mousePressed(TSizeRect *sender, QMouseEvent *e);
    void mouseReleased(TSizeRect *sender, QMouseEvent *e);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    QString captionText() const;
    int m_boxSize = 5;
    TDragBoxPos m_boxPos = TDragBoxPos::dbpInside;
    bool m_autoHide = false, m_displayInfo = false, m_boxesShown = true, m_boxesOnce = true;
    QString m_format = QStringLiteral("w: %w h: %h l: %l t: %t");
    bool m_mouseOver = false, m_overBox = false, m_dragging = false;
    TSizePos m_zone = TSizePos::spNone;
    QPoint m_press;      // in the parent's coordinates
    QRect m_startBounds; // geometry at the press
};
