/*
 * Gives the touch controls their common look: a skin section held as a widget property, glyph
 * icons painted in code and one style sheet. The selectors of that sheet test the property
 * SetSkinSection writes, so changing a section switches the rule a button is drawn by. EXTRALINE
 * shares the look of a pressed button and SPEEDBUTTON that of a checked one.
 */
#include "uikit/ePanel.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

TePanel::TePanel(QWidget *parent) : QFrame(parent) {}

void SetSkinSection(QWidget *w, const char *section)
{
    // A repeated call with the same section returns at once and saves the re-polish, so callers
    // may set it freely on refresh.
    if (!w || w->property("skinSection").toString() == QLatin1String(section))
        return;
    w->setProperty("skinSection", QString::fromLatin1(section));
    // a dynamic property only restyles after a re-polish
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

QString SkinSection(const QWidget *w)
{
    return w ? w->property("skinSection").toString() : QString();
}

// Coordinates are fractions of the size, so the shape is the same at any scale: at 32 the pen is
// 3.2 pixels wide and the tip of BTNUP lies at (16, 7.04). An unknown name gives a fully
// transparent icon.
QIcon ButtonGlyph(const QString &name, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x20, 0x30, 0x48);
    p.setPen(QPen(ink, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink);
    const double s = size;
    auto tri = [&](QPointF a, QPointF b, QPointF c) {
        QPainterPath path;
        path.moveTo(a);
        path.lineTo(b);
        path.lineTo(c);
        path.closeSubpath();
        p.drawPath(path);
    };
    if (name == QLatin1String("BTNUP"))
        tri({s * 0.5, s * 0.22}, {s * 0.82, s * 0.72}, {s * 0.18, s * 0.72});
    else if (name == QLatin1String("BTNDOWN"))
        tri({s * 0.5, s * 0.78}, {s * 0.82, s * 0.28}, {s * 0.18, s * 0.28});
    else if (name == QLatin1String("BTNLEFT"))
        tri({s * 0.22, s * 0.5}, {s * 0.72, s * 0.18}, {s * 0.72, s * 0.82});
    else if (name == QLatin1String("BTNRIGHT"))
        tri({s * 0.78, s * 0.5}, {s * 0.28, s * 0.18}, {s * 0.28, s * 0.82});
    else if (name == QLatin1String("BTNHOME")) {
        tri({s * 0.5, s * 0.15}, {s * 0.9, s * 0.5}, {s * 0.1, s * 0.5});
        p.drawRect(QRectF(s * 0.25, s * 0.5, s * 0.5, s * 0.35));
    } else if (name == QLatin1String("BTNLEVUP")) {
        tri({s * 0.5, s * 0.12}, {s * 0.85, s * 0.5}, {s * 0.15, s * 0.5});
        p.drawRect(QRectF(s * 0.4, s * 0.5, s * 0.2, s * 0.38));
    } else if (name == QLatin1String("OK")) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x1b, 0x8a, 0x3a), s / 7.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({{s * 0.18, s * 0.55}, {s * 0.42, s * 0.78}, {s * 0.84, s * 0.24}}));
    } else if (name == QLatin1String("CLOSE")) {
        p.setPen(QPen(QColor(0xb7, 0x1c, 0x1c), s / 7.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.24, s * 0.24), QPointF(s * 0.76, s * 0.76));
        p.drawLine(QPointF(s * 0.76, s * 0.24), QPointF(s * 0.24, s * 0.76));
    }
    return QIcon(pm);
}

QString TouchStyleSheet()
{
    // The order of the rules matters, because of equally specific ones the last wins. The disabled
    // rule comes at the end, so a disabled SPEEDBUTTON turns grey, yet it keeps its bold text and
    // 2 pixel border, which that rule does not set.
    return QStringLiteral(
        "QToolButton, QPushButton {"
        "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfdfd, stop:1 #d9dee6);"
        "  border: 1px solid #8a94a6; border-radius: 6px; color: #1c2433; padding: 2px; }"
        "QToolButton:pressed, QPushButton:pressed, QToolButton[skinSection=\"EXTRALINE\"] {"
        "  background: #b9c6da; }"
        "QToolButton[skinSection=\"SPEEDBUTTON\"], QToolButton:checked {"
        "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffd27a, stop:1 #f0a020);"
        "  border: 2px solid #b06a00; font-weight: bold; }"
        "QToolButton:disabled, QPushButton:disabled { color: #a0a6b0; background: #eceef1; "
        "  border-color: #c4c9d2; }");
}
