// Painting of the grid: cells, multi-line titles with sort marks, the indicator column and hints.
#include "uikit/eDbGrid.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace
{
// The spin glyphs mark sorted titles, CheckBox a cell whose text is "1", and the last three the
// state of the current row.
enum class Glyph { SpinUp, SpinDown, CheckBox, Arrow, Edit, Insert };

// The six glyphs of the grid, drawn at their top-left corner.
void drawGlyph(QPainter *p, Glyph g, QPoint at, const QColor &colour = Qt::black)
{
    // Saved and restored so that the shift, pen and brush of a glyph do not leak into the caller's
    // painting.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Moving the origin lets each case draw from (0, 0). The colour argument matters for Arrow,
    // Edit and Insert; the others use fixed colours.
    p->translate(at);
    switch (g) {
    case Glyph::SpinUp:
    case Glyph::SpinDown: {
        QPainterPath path;
        if (g == Glyph::SpinUp) {
            path.moveTo(0, 6);
            path.lineTo(9, 6);
            path.lineTo(4.5, 0);
        } else {
            path.moveTo(0, 0);
            path.lineTo(9, 0);
            path.lineTo(4.5, 6);
        }
        path.closeSubpath();
        p->fillPath(path, QColor(0x40, 0x40, 0x40));
        break;
    }
    case Glyph::CheckBox: {
        p->setPen(QPen(QColor(0x33, 0x33, 0x33), 1));
        p->setBrush(Qt::white);
        // The half-pixel offset puts the one-pixel border on whole pixels, so the box covers 13 by
        // 13, the size the delegate centres with.
        p->drawRoundedRect(QRectF(0.5, 0.5, 12, 12), 2, 2);
        p->setPen(QPen(QColor(0x1B, 0x6E, 0x20), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->drawPolyline(QPolygonF({QPointF(3, 6.5), QPointF(5.5, 9.2), QPointF(10, 3.5)}));
        break;
    }
    case Glyph::Arrow: {
        QPainterPath path;
        path.moveTo(0, 0);
        path.lineTo(5, 4.5);
        path.lineTo(0, 9);
        path.closeSubpath();
        p->fillPath(path, colour);
        break;
    }
    case Glyph::Edit: // an I-beam: the row is being edited
        p->setPen(QPen(colour, 1.2));
        p->drawLine(QPointF(3, 0), QPointF(3, 10));
        p->drawLine(QPointF(1, 0), QPointF(5, 0));
        p->drawLine(QPointF(1, 10), QPointF(5, 10));
        break;
    case Glyph::Insert: // an asterisk: the row is being inserted
        p->setPen(QPen(colour, 1.4));
        p->drawLine(QPointF(4, 0), QPointF(4, 9));
        p->drawLine(QPointF(0, 2.5), QPointF(8, 6.5));
        p->drawLine(QPointF(0, 6.5), QPointF(8, 2.5));
        break;
    }
    p->restore();
}

// The edges are shades of the face colour, so the relief works on any title colour. The dark edges
// are drawn last and take the corners they share with the light ones.
void drawRaisedFrame(QPainter *p, const QRect &r, const QColor &face)
{
    p->fillRect(r, face);
    p->setPen(face.lighter(115));
    p->drawLine(r.topLeft(), r.topRight());
    p->drawLine(r.topLeft(), r.bottomLeft());
    p->setPen(face.darker(130));
    p->drawLine(r.bottomLeft(), r.bottomRight());
    p->drawLine(r.topRight(), r.bottomRight());
}
} // namespace

// The caller sets font, pen and brush beforehand: the brush fills the whole cell and the pen draws
// the text, moved in by dx and dy.
void TeDBGrid::DrawCellText(QPainter *p, const QRect &r, int dx, int dy, const QString &text,
                            Qt::Alignment align)
{
    p->save();
    p->fillRect(r, p->brush());
    const QRect inner(r.left() + dx, r.top() + dy, r.width() - 1 - dx, r.height() - 1 - dy);
    int flags = int(align & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextExpandTabs;
    const int lineH = p->fontMetrics().height();
    // Text wraps when at least two lines fit. With dy 2 and lines of 16, a cell 40 high leaves 37
    // and wraps, while one 30 high leaves 27 and stays on one line.
    if (lineH > 0 && inner.height() / lineH >= 2)
        flags |= Qt::TextWordWrap;
    // Keeps a long text from running into the neighbouring cell.
    p->setClipRect(r);
    p->drawText(inner, flags, text);
    p->restore();
}

// The caption with the most "|" parts sets the height for all titles: "Price|net" counts as 2. The
// result is at least 1, also without columns, and the title's sizeHint multiplies by it.
void TeDBGrid::CountTitleRows()
{
    m_titleRowCount = 1;
    for (const auto &c : m_columns)
        m_titleRowCount = std::max<int>(m_titleRowCount, int(c->Title.split('|').size()));
}

// ---------------------------------------------------------------------------------------------

class TeGridDelegate : public QStyledItemDelegate
{
public:
    explicit TeGridDelegate(TeDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // The colours are decided in layers, each overriding the one before: the column's colour, grey
    // for the current row, the handler's font colour, the mark colours and last the selection.
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override
    {
        TeColumn *c = m_grid->Column(index.column());
        TeGridDataSet *ds = m_grid->m_ds;
        if (!c || !ds || !ds->isActive())
            return;
        const int row = index.row();
        const QRect r = opt.rect;
        QString text = m_grid->GetText(c, row);
        const bool highlight = (opt.state & QStyle::State_Selected) != 0;
        QFont font = c->Font;
        QColor fontColour = m_grid->palette().color(QPalette::Text);
        QColor brush = c->Color;
        if (row == ds->currentRow()) {
            brush = QColor(0xDA, 0xDA, 0xDA);
            fontColour = Qt::black;
        }
        if (m_grid->OnGetCellColor) {
            // The handler gets no row argument, so m_paintRow carries the row during the call and
            // goes back to -1 after it. The handler can change the font colour and the font, but
            // not the background.
            m_grid->m_paintRow = row;
            m_grid->OnGetCellColor(m_grid, c->FieldName, fontColour, font);
            m_grid->m_paintRow = -1;
        }
        if (!(m_grid->GridAttr & GridAttr::NoMarks) && m_grid->IsMarked(row)) {
            brush = m_grid->m_markBrush;
            fontColour = m_grid->m_markFont;
        }
        if (highlight) {
            brush = m_grid->palette().color(QPalette::Highlight);
            fontColour = m_grid->palette().color(QPalette::HighlightedText);
        }
        p->save();
        p->setFont(font);
        p->setPen(fontColour);
        p->setBrush(brush);
        // In cells 20 pixels wide or narrower, check boxes and colours fall back to plain text.
        if (r.width() > 20) {
            if (c->EditAttr & EditAttr::CheckBox) {
                p->fillRect(r, brush);
                // Centres the 13-pixel box: in a cell 20 high it starts 3 below the top, and in a
                // low one at least 1. Any other text leaves the cell empty.
                if (text == "1")
                    drawGlyph(p, Glyph::CheckBox,
                              QPoint(qRound((r.width() - 13) / 2.0) + r.left() + 1,
                                     r.top() + std::max(1, (r.height() - 13) / 2)));
                // Leaving here skips the focus frame and OnAfterCellPaint, as the colour branch
                // below does too. The save above needs its restore on each way out.
                p->restore();
                return;
            }
            if (c->EditAttr & EditAttr::Colour) {
                // "-1" and empty text stand for no colour: they show as "-" and go on to the text
                // drawing. Any other value fills the whole cell, over the selection colour as
                // well.
                if (text == "-1" || text.isEmpty()) {
                    text = "-";
                } else {
                    p->fillRect(r, TColorToQColor(text.toLongLong()));
                    p->restore();
                    return;
                }
            }
        }
        TeDBGrid::DrawCellText(p, r, 2, 2, text, c->Alignment);
        if (highlight && m_grid->hasFocus()) {
            QPen pen(fontColour, 1, Qt::DotLine);
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, so
            // it is shrunk to stay within the cell.
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        p->restore();
        // Called after the restore, so the handler gets the painter as the view passed it in,
        // without this cell's font and colours.
        if (m_grid->OnAfterCellPaint)
            m_grid->OnAfterCellPaint(m_grid, c, row, r);
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(64, m_grid->verticalHeader()->defaultSectionSize());
    }

private:
    // Not owned: the grid is the delegate's parent and outlives it.
    TeDBGrid *m_grid;
};

// The title row: "|" splits a caption into lines; sort marks at the right of sorted columns.
class TeGridTitle : public QHeaderView
{
public:
    explicit TeGridTitle(TeDBGrid *grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
    {
        // Presses are taken in mousePressEvent, so the header's own section clicks stay off.
        setSectionsClickable(false);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    QSize sizeHint() const override
    {
        QSize s = QHeaderView::sizeHint();
        // With m_headerHeights 16 and two title rows this gives (16 + 3) * 2 + 1 = 39. The max
        // covers a count not yet worked out.
        s.setHeight((m_grid->m_headerHeights + 3) * std::max(1, m_grid->m_titleRowCount) + 1);
        return s;
    }

protected:
    void paintSection(QPainter *p, const QRect &R, int logical) const override
    {
        TeColumn *c = m_grid->Column(logical);
        if (!c)
            return;
        p->save();
        // A column without a valid title colour takes the grid's FixedColor.
        const QColor face = c->TitleColor.isValid() ? c->TitleColor : m_grid->FixedColor;
        drawRaisedFrame(p, R, face);
        p->setFont(m_grid->TitleFont);
        p->setPen(m_grid->palette().color(QPalette::WindowText));
        QRect rect = R.adjusted(2, 1, -2, 0);
        // The rectangle is one text line high and moves down by that height for each "|" part, so
        // part 2 starts one line below part 1.
        rect.setHeight(m_grid->m_headerHeights);
        p->setClipRect(R.adjusted(1, 1, -1, -1));
        for (const QString &part : c->Title.split('|')) {
            p->drawText(rect, int(c->TitleAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, part);
            rect.translate(0, m_grid->m_headerHeights);
        }
        // The mark clears the title text under it, so that a long caption does not run through it.
        if (m_grid->m_ds && m_grid->m_ds->isActive() && R.width() > 25)
            for (const auto &e : m_grid->m_sortList)
                if (e.column == logical) {
                    // In a section 100 wide starting at 0, right() is 99, so the mark starts at
                    // 74. The patch of 10 by 7 just covers the spin glyph of 9 by 6.
                    const QPoint at(R.right() - 25, R.top() + 1);
                    p->fillRect(QRect(at, QSize(10, 7)), face);
                    drawGlyph(p, e.desc ? Glyph::SpinDown : Glyph::SpinUp, at);
                }
        p->restore();
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        const int logical = logicalIndexAt(e->position().toPoint());
        if (logical >= 0 && e->button() == Qt::LeftButton) {
            // Made relative to the section, so it stays right when the header is scrolled.
            const int x = e->position().toPoint().x() - sectionViewportPosition(logical);
            const int w = sectionSize(logical);
            // Three pixels at either edge are left to the base class, which starts a resize there.
            // In a section 100 wide, presses from 4 to 96 reach TitlePress.
            if (x > 3 && x < w - 3) {
                m_grid->TitlePress(logical, QPoint(x, e->position().toPoint().y()), w, e->modifiers());
                // A plain press ends here; with Shift or Alt it also goes on to the base class
                // after TitlePress.
                if (!(e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)))
                    return;
            }
        }
        QHeaderView::mousePressEvent(e);
    }

private:
    TeDBGrid *m_grid;
};

// The indicator column: the current row's state glyph.
class TeGridIndicator : public QHeaderView
{
public:
    explicit TeGridIndicator(TeDBGrid *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
    {
        // Fixed sections keep the user from changing single row heights by dragging.
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
        setHighlightSections(false);
    }
    // Twelve pixels hold the widest state glyph, 8 wide, at its offset of 3.
    QSize sizeHint() const override { return QSize(12, QHeaderView::sizeHint().height()); }

protected:
    void paintSection(QPainter *p, const QRect &R, int logical) const override
    {
        p->save();
        drawRaisedFrame(p, R, m_grid->FixedColor);
        TeGridDataSet *ds = m_grid->m_ds;
        // Other rows get just the frame. Since the glyph depends on both the current row and the
        // state, a change of either needs this column repainted.
        if (ds && ds->isActive() && logical == ds->currentRow()) {
            const auto st = ds->state();
            const Glyph g = st == TeGridDataSet::DsState::Edit     ? Glyph::Edit
                            : st == TeGridDataSet::DsState::Insert ? Glyph::Insert
                                                                   : Glyph::Arrow;
            // Centres a glyph about 10 high: in a row of 20 it starts 5 below the top, and in a
            // low row at least 2.
            drawGlyph(p, g, QPoint(R.left() + 3, R.top() + std::max(2, (R.height() - 10) / 2)));
        }
        p->restore();
    }

private:
    TeDBGrid *m_grid;
};

// A text from OnGetHint wins and is returned as given. Otherwise a hint appears for text wider
// than its column while the grid is not editing, or for a LongText column in any case; an empty
// result means no hint.
QString TeDBGrid::CellHint(int row, TeColumn *c) const
{
    QString hint;
    if (OnGetHint)
        hint = OnGetHint(const_cast<TeDBGrid *>(this), c->FieldName);
    if (hint.isEmpty()) {
        // Reading the text also sets the column's RefDescr.KeyValue to that of the hinted row.
        const QString text = GetText(c, row);
        const bool wide =
            QFontMetrics(c->Font).horizontalAdvance(text) > columnWidth(IndexOf(c)) && !(State & stIsEdit);
        if (wide || (c->EditAttr & EditAttr::LongText)) {
            // CustomConstraint is used here as the name of another field, whose value in the same
            // row replaces the cell text. If it is empty or names no field, the cell text itself
            // is shown.
            const QString cc = m_fieldProps.value(c->FieldName.toUpper()).CustomConstraint;
            const int f = cc.isEmpty() ? -1 : m_ds->fieldIndex(cc);
            // The escaping below has to come before the line breaks are replaced, or the inserted
            // break tags would be escaped as well.
            hint = f >= 0 ? m_ds->value(row, f).toString() : text;
            // Cell text is shown as rich text: escape it so that data cannot inject markup.
            hint = hint.toHtmlEscaped().replace("\r\n", "<br>");
        }
    }
    return hint;
}

// Gives a further title header for the same columns. It reads captions, colours and sort marks
// from the grid while painting, so it needs no copying of its own.
QHeaderView *TeDBGrid::makeTitleHeader()
{
    return new TeGridTitle(this);
}

// The delegate and both headers are created with the grid as parent, so they are deleted with it.
// Each of them reads the grid's state through a plain pointer.
void TeDBGrid::setupDrawing()
{
    setItemDelegate(new TeGridDelegate(this));
    setHorizontalHeader(new TeGridTitle(this));
    setVerticalHeader(new TeGridIndicator(this));
}
