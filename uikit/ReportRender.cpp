/*
 * Turns a report template and its datasets into pages of positioned objects, and paints such
 * pages. Renderer walks the template in order: a band is evaluated into objects, placed at the
 * running height m_y, and moved to a new page when it does not fit. Expressions call back into the
 * same Renderer for fields, variables and totals, so the dataset's current row and m_scope must be
 * right before a band goes out. Layout is in millimetres and measures text on one reference
 * device; painting scales the result and reuses the line breaks found for wrapped text.
 */
#include "uikit/ReportRender.h"

#include "core/DbError.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <optional>

namespace
{

constexpr double kTextPadMm = 0.5; // the gap between a text box's frame and its text, left and right
constexpr double kRefDpi = 720;    // layout is measured at this resolution, whatever it is drawn at

// A one-pixel image that exists for its resolution alone, to give font metrics a device to measure
// on. It is built on the first call and shared afterwards.
const QImage &referenceDevice()
{
    static QImage img = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        i.setDotsPerMeterX(qRound(kRefDpi / 0.0254));
        i.setDotsPerMeterY(qRound(kRefDpi / 0.0254));
        return i;
    }();
    return img;
}

int textFlags(Qt::Alignment align, bool wrap)
{
    return int(align) | (wrap ? Qt::TextWordWrap : 0);
}

// One object makes one run: the page counter is not reset and run moves the result out, so another
// pass needs a new Renderer. Template and environment are held by reference and must outlive it.
class Renderer : public ReportExprContext
{
public:
    Renderer(const ReportTemplate &t, const ReportRenderEnv &env, int totalPages)
        : m_t(t), m_env(env), m_totalPages(totalPages)
    {
    }

    ReportPreparedPages run()
    {
        // A ReportError without a line, or a database error, gets the line of the object or band
        // last started, kept in m_line. An error that already has a line passes unchanged.
        try {
            runPages();
        } catch (const ReportError &e) {
            if (e.line() > 0)
                throw;
            throw ReportError(e.message(), m_line);
        } catch (const EFIBError &e) { // a user function's statement
            throw ReportError(e.message(), m_line);
        }
        return std::move(m_out);
    }

    void runPages()
    {
        for (const auto &pd : m_t.pages) {
            m_pd = &pd;
            startPage();
            outputBand(pd.title.get());
            for (const auto &b : pd.data)
                renderData(b.get(), nullptr);
            if (pd.summary) {
                // Totals in the summary run over the dataset of the first data band. An empty
                // dataset gives the range 0 to -1, over which COUNT is max(0, -1 - 0 + 1) = 0 and
                // SUM is 0. Without a data band or its dataset the scope stays unset and a total
                // raises an error.
                std::optional<Scope> scope;
                if (!pd.data.empty())
                    if (ReportDataSet *ds = m_env.dataset(pd.data.front()->dataset))
                        scope = Scope{ds, 0, ds->rowCount() - 1};
                auto saved = m_scope;
                m_scope = scope;
                outputBand(pd.summary.get());
                m_scope = saved;
            }
            endPage();
        }
    }

    // ReportExprContext
    QVariant field(const QString &dataset, const QString &field) override
    {
        ReportDataSet *ds = m_env.dataset(dataset);
        if (!ds)
            throw ReportError(QStringLiteral("Нет набора данных %1").arg(dataset), m_line);
        if (!ds->isOpen()) // a dataset read only by its fields, such as a document's header row
            ds->open();
        int f = ds->fieldIndex(field);
        if (f < 0)
            throw ReportError(QStringLiteral("В наборе данных %1 нет поля %2").arg(dataset, field), m_line);
        // Read from the dataset's current row, which is why renderData and aggregate take care
        // where they leave it.
        return ds->currentValue(f);
    }
    QVariant identifier(const QString &name) override
    {
        QVariant v;
        // The environment is asked first, so a variable it supplies hides a built-in name such as
        // PAGE.
        if (m_env.variable && m_env.variable(name, v))
            return v;
        const QString up = name.toUpper();
        if (up == "PAGE")
            return m_pageNo;
        // Still 0 in the first of two runs, when the count is not known.
        if (up == "TOTALPAGES")
            return m_totalPages;
        if (up == "LINE")
            return m_lineNo;
        if (up == "DATE")
            return m_env.now.date();
        if (up == "TIME")
            return m_env.now.time();
        throw ReportError(QStringLiteral("Неизвестная переменная %1").arg(name), m_line);
    }
    QVariant call(const QString &name, const QVariantList &args) override
    {
        // The template passes the format first and ReportFormatValue takes it second, hence the
        // swapped indexes. A built-in name with another number of arguments falls through to the
        // user functions.
        const QString up = name.toUpper();
        if (up == "FORMATFLOAT" && args.size() == 2)
            return ReportFormatValue(args[1].toDouble(), args[0].toString());
        if (up == "FORMATDATETIME" && args.size() == 2)
            return ReportFormatValue(args[1], args[0].toString());
        if (m_env.hasFunction && m_env.hasFunction(name))
            return m_env.userFunction(up, args);
        throw ReportError(QStringLiteral("Неизвестная функция %1").arg(name), m_line);
    }
    QVariant aggregate(const QString &fn, const ReportExpression *arg) override
    {
        if (!m_scope)
            throw ReportError(QStringLiteral("%1 вне полосы данных и итогов").arg(fn), m_line);
        ReportDataSet *ds = m_scope->ds;
        // Totals visit rows by moving the dataset itself, so the current row is put back
        // afterwards; otherwise the band's next objects would read the last row of the range.
        const int saved = ds->current();
        const int count = std::max(0, m_scope->to - m_scope->from + 1);
        // Counts the rows of the range without evaluating the argument, so rows where it is null
        // count too.
        if (fn == "COUNT") {
            return count;
        }
        QVariant acc;
        bool integer = true;
        double sum = 0;
        qlonglong isum = 0;
        int n = 0;
        for (int r = m_scope->from; r <= m_scope->to; ++r) {
            ds->setCurrent(r);
            QVariant v = arg->evaluate(*this);
            // Nulls take no part in the other totals: AVG over 10, null and 20 is 30 / 2 = 15.
            if (v.isNull())
                continue;
            ++n;
            if (fn == "MIN" || fn == "MAX") {
                // An invalid acc means no value yet, so the first one is taken as it is. If all
                // are null, the result stays invalid.
                bool better = !acc.isValid() ||
                              (fn == "MIN" ? QVariant::compare(v, acc) < 0 : QVariant::compare(v, acc) > 0);
                if (better)
                    acc = v;
                continue;
            }
            // Both sums run side by side, because a later row may still bring a fraction. The
            // integer sum is returned only when no value was a double, float or string: 2 and 3
            // give the integer 5, 2 and 3.0 the double 5.0.
            const int t = v.typeId();
            if (t == QMetaType::Double || t == QMetaType::Float || t == QMetaType::QString)
                integer = false;
            sum += v.toDouble();
            isum += v.toLongLong();
        }
        ds->setCurrent(saved);
        if (fn == "MIN" || fn == "MAX")
            return acc;
        if (fn == "AVG")
            return n ? QVariant(sum / n) : QVariant(0.0);
        return integer ? QVariant(isum) : QVariant(sum);
    }

private:
    // The rows that totals run over, both ends included.
    struct Scope {
        ReportDataSet *ds;
        int from, to;
    };

    double contentTop() const { return m_pd->marginTop; }

    void startPage()
    {
        PreparedPage page;
        page.size = QSizeF(m_pd->width, m_pd->height);
        page.marginLeft = m_pd->marginLeft;
        page.marginRight = m_pd->marginRight;
        m_out.pages.push_back(std::move(page));
        ++m_pageNo;
        m_y = m_pd->marginTop;
        // The lowest point a data band may reach: a 297 mm page with a bottom margin of 10 and a
        // footer of 8 gives 279. A continuous page has no end, so its limit is put out of reach.
        m_bottom = m_pd->continuous() ? 1e12
                                      : m_pd->height - m_pd->marginBottom -
                                            (m_pd->pageFooter ? m_pd->pageFooter->height : 0);
        m_inPageBand = true;
        outputBand(m_pd->pageHeader.get());
        m_inPageBand = false;
        // The end of the page header. outputBand compares m_y with it to tell whether the page is
        // still empty.
        m_pageTop = m_y;
    }

    void endPage()
    {
        PreparedPage &page = m_out.pages.back();
        if (m_pd->pageFooter) {
            if (!m_pd->continuous())
                m_y = m_pd->height - m_pd->marginBottom - m_pd->pageFooter->height;
            // The footer starts right at m_bottom and so looks too tall for the page. Without the
            // flag outputBand would answer with endPage, which outputs the footer again, and so
            // on.
            m_inPageBand = true;
            outputBand(m_pd->pageFooter.get());
            m_inPageBand = false;
        }
        // The height of a continuous page is settled only here, after the footer has followed the
        // last band.
        if (m_pd->continuous())
            page.size.setHeight(m_y + m_pd->marginBottom);
    }

    // Builds the objects of a band with coordinates still relative to the band, and returns its
    // height through the parameter. Nothing is placed yet, so outputBand can call it twice for one
    // band; beforePrint is then called twice as well.
    std::vector<PreparedObject> evaluate(const ReportBand *b, double &height)
    {
        std::vector<PreparedObject> objs;
        objs.reserve(b->objects.size());
        height = b->height;
        for (const ReportObject &o : b->objects) {
            m_line = o.line;
            PreparedObject po;
            po.kind = o.kind;
            po.name = o.name;
            po.rect = o.rect;
            po.font = o.font;
            po.align = o.align;
            po.wrap = o.wrap;
            po.frame = o.frame;
            po.color = o.color;
            po.fill = o.fill;
            po.penWidth = o.penWidth;
            po.keepAspect = o.keepAspect;
            po.tag = o.tag;
            if (o.kind == ReportObject::Text || o.kind == ReportObject::Barcode) {
                QString s;
                for (const auto &seg : o.segments) {
                    if (!seg.expr) {
                        s += seg.literal;
                        continue;
                    }
                    const QVariant v = seg.expr->evaluate(*this);
                    const QString format = seg.format.isEmpty() ? o.format : seg.format;
                    s += ReportFormatValue(v, format);
                    // A text made of a single expression keeps the raw value and its format beside
                    // the shown string. With literal text around the expression only the string
                    // remains.
                    if (o.kind == ReportObject::Text && o.segments.size() == 1) {
                        po.value = v;
                        po.format = format;
                    }
                }
                // Barcode text that is not 12 or 13 digits becomes an empty string here, and
                // paintBarcode then draws nothing.
                po.text = o.kind == ReportObject::Barcode ? ReportEan13Digits(s) : s;
            } else if (o.kind == ReportObject::Picture) {
                if (o.source) {
                    QVariant v = o.source->evaluate(*this);
                    po.image = QImage::fromData(v.toByteArray());
                } else if (!o.file.isEmpty()) {
                    po.image = QImage(o.file);
                }
            }
            // Called after the text is set and before lines are broken, so a text or width changed
            // here still takes part in the layout.
            if (m_env.beforePrint) {
                const QString shown = po.text;
                m_env.beforePrint(o, po);
                if (po.text != shown) // the script put a text of its own in place of the value
                    po.value.clear();
            }
            // With stretch the box grows but does not shrink: 3 lines of 4.5 mm turn a 5 mm box
            // into 13.5 mm. If it starts 2 mm down in a stretching band, the band becomes at least
            // 15.5 mm high.
            if (o.kind == ReportObject::Text && o.wrap) {
                po.lines = ReportBreakText(po.font, po.text, po.rect.width(), &po.lineHeight);
                const double need = po.lines.size() * po.lineHeight;
                if (o.stretch && need > po.rect.height())
                    po.rect.setHeight(need);
            }
            if (b->stretch)
                height = std::max(height, po.rect.bottom());
            objs.push_back(std::move(po));
        }
        return objs;
    }

    void outputBand(const ReportBand *b)
    {
        if (!b)
            return;
        double h = 0;
        auto objs = evaluate(b, h);
        // Tested only after evaluation, since stretching decides the height. The 1e-6 absorbs
        // rounding in summed heights, so a band that fits exactly stays. A page with nothing below
        // its header takes the band however tall it is, as a new page would offer no more room.
        if (!m_inPageBand && !m_pd->continuous() && m_y + h > m_bottom + 1e-6 && m_y > m_pageTop + 1e-6) {
            endPage();
            startPage();
            // The page number has changed and the band may show it, so its texts are made anew.
            objs = evaluate(b, h);
        }
        // Fetched only now, because startPage appends to the vector and can invalidate earlier
        // references.
        PreparedPage &page = m_out.pages.back();
        const QPointF off(m_pd->marginLeft, m_y);
        for (auto &po : objs) {
            po.rect.translate(off);
            page.objects.push_back(std::move(po));
        }
        m_y += h;
    }

    // One data band over its dataset, with its header, groups, details and footer.
    void renderData(const ReportBand *b, ReportDataSet *master)
    {
        m_line = b->line;
        ReportDataSet *ds = m_env.dataset(b->dataset);
        if (!ds)
            throw ReportError(QStringLiteral("Нет набора данных %1").arg(b->dataset), b->line);
        // A detail dataset is reopened for each master row. Its parameters are filled by name from
        // the master's current row, or else from a variable; a name found in neither is not set
        // here. A top-level dataset that is already open is used as it stands.
        if (master) {
            for (const QString &p : ds->paramNames()) {
                int f = master->fieldIndex(p);
                QVariant v;
                if (f >= 0)
                    ds->setParam(p, master->currentValue(f));
                else if (m_env.variable && m_env.variable(p, v))
                    ds->setParam(p, v);
            }
            ds->close();
            ds->open();
        } else if (!ds->isOpen()) {
            ds->open();
        }
        const int n = ds->rowCount();
        // Without rows the band leaves nothing on the page, neither header nor footer.
        if (n == 0)
            return;
        const auto savedScope = m_scope;
        const int savedLine = m_lineNo;
        m_scope = Scope{ds, 0, n - 1};
        outputBand(b->header.get());

        const size_t levels = b->groups.size();
        // For each group level, level 0 being the outermost, the condition's value in the open
        // group and the row where that group began.
        std::vector<QVariant> values(levels);
        std::vector<int> starts(levels, 0);
        auto groupValue = [&](size_t g) {
            m_line = b->line;
            return b->groups[g].condition->evaluate(*this);
        };
        // Outputs footers from the innermost level out to the given one. The last row of the group
        // is made current first, so that footers read its fields and not those of the next group.
        // With three levels and from = 1 the loop visits 2, then 1.
        auto closeGroups = [&](size_t from, int lastRow) {
            ds->setCurrent(lastRow);
            for (size_t g = levels; g-- > from;) {
                m_scope = Scope{ds, starts[g], lastRow};
                outputBand(b->groups[g].footer.get());
            }
        };
        for (int r = 0; r < n; ++r) {
            ds->setCurrent(r);
            // Finds the outermost level whose value differs from the open group. All levels inside
            // it end too, even where their own value is the same. Row 0 opens every level.
            size_t changed = levels;
            for (size_t g = 0; g < levels; ++g)
                if (r == 0 || groupValue(g) != values[g]) {
                    changed = g;
                    break;
                }
            if (changed < levels) {
                if (r > 0)
                    closeGroups(changed, r - 1);
                // closeGroups left the dataset on the previous row; the new group's values must
                // come from this one.
                ds->setCurrent(r);
                for (size_t g = changed; g < levels; ++g) {
                    values[g] = groupValue(g);
                    starts[g] = r;
                    // the group's rows, for sums shown in its header
                    int end = r;
                    // Looks ahead while this level and the ones outside it keep their values. With
                    // values A, A, B the group opened at row 0 gets end = 1, and its header can
                    // show the total of rows 0 and 1 before they are printed.
                    while (end + 1 < n) {
                        ds->setCurrent(end + 1);
                        bool same = true;
                        for (size_t k = 0; k <= g && same; ++k)
                            same = groupValue(k) == values[k];
                        if (!same)
                            break;
                        ++end;
                    }
                    ds->setCurrent(r);
                    m_scope = Scope{ds, r, end};
                    outputBand(b->groups[g].header.get());
                }
            }
            // In the row itself totals run from the first row of the dataset to this one: over 5,
            // 7, 3, SUM shows 5, 12, 15. The start of a group does not reset it.
            m_scope = Scope{ds, 0, r};
            m_lineNo = r + 1;
            outputBand(b);
            for (const auto &d : b->details) {
                // The nested call restores the scope and line number it found; the master's row is
                // set again in case the detail bands moved it.
                renderData(d.get(), ds);
                ds->setCurrent(r);
            }
            m_lineNo = r + 1;
        }
        // No further row will signal a change for the groups still open, so they are closed here.
        if (levels)
            closeGroups(0, n - 1);
        // The band's footer totals all rows. After it the caller's scope and line number return,
        // which a master row with several details relies on.
        m_scope = Scope{ds, 0, n - 1};
        outputBand(b->footer.get());
        m_scope = savedScope;
        m_lineNo = savedLine;
    }

    const ReportTemplate &m_t;
    const ReportRenderEnv &m_env;
    ReportPreparedPages m_out;
    const ReportPageDef *m_pd = nullptr;
    // Millimetres from the top of the page: where the next band goes, the limit for data bands,
    // and the end of the page header.
    double m_y = 0, m_bottom = 0, m_pageTop = 0;
    // m_lineNo is the number of the data row, from 1, that LINE shows; m_line is the template line
    // used for errors.
    int m_pageNo = 0, m_totalPages = 0, m_lineNo = 0, m_line = 0;
    bool m_inPageBand = false;
    std::optional<Scope> m_scope;
};

void paintBarcode(QPainter &p, const PreparedObject &o, const QRectF &r, double pxPerMm)
{
    if (o.text.size() != 13)
        return;
    // The bars take 95 modules, so a box 54.5 mm wide gives modules of 54.5 / 109 = 0.5 mm.
    const QString modules = ReportEan13Modules(o.text);
    // 7 quiet modules on the left hold the first digit; 7 on the right
    const double mw = r.width() / (95 + 14);
    // The digits get a quarter of the height but at most 3.5 mm: 2.5 mm in a box 10 mm high, 3.5
    // mm in one of 20 mm.
    const double digitH = std::min(r.height() * 0.25, 3.5 * pxPerMm);
    const double barsBottom = r.bottom() - digitH;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int i = 0; i < 95; ++i) {
        if (modules[i] != '1')
            continue;
        // The start, middle and end guards, modules 0-2, 45-49 and 92-94, reach half a digit's
        // height lower than the other bars.
        const bool guard = i < 3 || (i >= 45 && i < 50) || i >= 92;
        const double x = r.left() + (7 + i) * mw;
        p.drawRect(QRectF(x, r.top(), mw, (guard ? r.bottom() - digitH * 0.5 : barsBottom) - r.top()));
    }
    QFont f("DejaVu Sans Mono");
    f.setPixelSize(std::max(1, int(digitH * 0.9)));
    p.setFont(f);
    p.setPen(Qt::black);
    const double y = barsBottom;
    p.drawText(QRectF(r.left(), y, 7 * mw, digitH), Qt::AlignCenter, o.text.left(1));
    // Six digits of 7 modules make each half 42 wide. The left half begins after the 3 guard
    // modules, the right one after 3 + 42 + 5 = 50.
    p.drawText(QRectF(r.left() + (7 + 3) * mw, y, 42 * mw, digitH), Qt::AlignCenter, o.text.mid(1, 6));
    p.drawText(QRectF(r.left() + (7 + 50) * mw, y, 42 * mw, digitH), Qt::AlignCenter, o.text.mid(7, 6));
}

} // namespace

QStringList ReportPreparedPages::texts() const
{
    QStringList out;
    for (const auto &pg : pages)
        for (const auto &o : pg.objects)
            if (o.kind == ReportObject::Text || o.kind == ReportObject::Barcode)
                out << o.text;
    return out;
}

ReportPreparedPages ReportRender(const ReportTemplate &t, const ReportRenderEnv &env)
{
    // A template that shows the total is rendered twice from the start, so detail queries and
    // script calls are repeated as well.
    ReportPreparedPages pages = Renderer(t, env, 0).run();
    if (t.usesTotalPages) {
        // the page count is known only after a first run; datasets keep their rows
        const int total = int(pages.pages.size());
        pages = Renderer(t, env, total).run();
    }
    return pages;
}

QStringList ReportBreakText(const QFont &font, const QString &text, double widthMm, double *lineHeightMm)
{
    const double pxPerMm = kRefDpi / 25.4;
    QFontMetricsF fm(font, &referenceDevice());
    if (lineHeightMm)
        *lineHeightMm = fm.lineSpacing() / pxPerMm;
    // The padding comes off both sides, as it does in painting: a 50 mm box leaves 49 mm, about
    // 1389 units at 720 dpi.
    const double w = std::max(1.0, (widthMm - 2 * kTextPadMm) * pxPerMm);
    QStringList out;
    // A line feed always starts a new line, and an empty paragraph yields an empty line, so blank
    // lines keep their height.
    for (const QString &para : text.split('\n')) {
        QString line;
        for (const QString &word : para.split(' ')) {
            const QString candidate = line.isEmpty() ? word : line + ' ' + word;
            if (line.isEmpty() || fm.horizontalAdvance(candidate) <= w) {
                line = candidate;
                continue;
            }
            out << line;
            line = word;
        }
        // a single word wider than the box is cut by characters
        while (fm.horizontalAdvance(line) > w && line.size() > 1) {
            int n = int(line.size()) - 1;
            while (n > 1 && fm.horizontalAdvance(line.left(n)) > w)
                --n;
            out << line.left(n);
            line = line.mid(n);
        }
        out << line;
    }
    return out;
}

// k is device pixels per millimetre; positions, pen widths and fonts are scaled by it.
void ReportPaintPage(QPainter &p, const PreparedPage &page, double k)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const double dpi = p.device()->logicalDpiY();
    for (const PreparedObject &o : page.objects) {
        const QRectF r(o.rect.left() * k, o.rect.top() * k, o.rect.width() * k, o.rect.height() * k);
        switch (o.kind) {
        case ReportObject::Text: {
            if (o.fill.isValid())
                p.fillRect(r, o.fill);
            if (o.frame) {
                p.setPen(QPen(Qt::black, std::max(1.0, o.penWidth * k)));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r);
            }
            QFont f = o.font;
            // Qt turns points into pixels by the device's dpi, which need not match k. The drawing
            // resolution is 25.4 * k: at zoom 2.0 on a 96 dpi device that is 192, so a 10 pt font
            // is set to 20 pt.
            f.setPointSizeF(o.font.pointSizeF() * 25.4 * k / dpi);
            p.setFont(f);
            p.setPen(o.color);
            const QRectF tr = r.adjusted(kTextPadMm * k, 0, -kTextPadMm * k, 0);
            if (o.lines.isEmpty()) {
                p.drawText(tr, textFlags(o.align, false), o.text);
            } else {
                // the lines found at layout, placed by the layout's line height
                const double lh = o.lineHeight * k;
                const double total = lh * o.lines.size();
                // Vertical alignment moves the block of lines as a whole; the horizontal part is
                // applied to each line below.
                double y = tr.top();
                if (o.align & Qt::AlignBottom)
                    y = tr.bottom() - total;
                else if (o.align & Qt::AlignVCenter)
                    y = tr.top() + (tr.height() - total) / 2;
                const Qt::Alignment h = o.align & Qt::AlignHorizontal_Mask;
                for (const QString &line : o.lines) {
                    p.drawText(QRectF(tr.left(), y, tr.width(), lh), int(h | Qt::AlignVCenter), line);
                    y += lh;
                }
            }
            break;
        }
        case ReportObject::Line:
            // The box supplies the end points: zero height gives a horizontal line, zero width a
            // vertical one, anything else a diagonal.
            p.setPen(QPen(o.color, std::max(1.0, o.penWidth * k)));
            p.drawLine(QLineF(r.topLeft(), r.bottomRight()));
            break;
        case ReportObject::Rect:
            // Pen width 0 means no outline here, while a line or a text frame still gets one
            // pixel.
            p.setPen(o.penWidth > 0 ? QPen(o.color, std::max(1.0, o.penWidth * k)) : QPen(Qt::NoPen));
            p.setBrush(o.fill.isValid() ? QBrush(o.fill) : QBrush(Qt::NoBrush));
            p.drawRect(r);
            break;
        case ReportObject::Picture:
            if (!o.image.isNull()) {
                QSizeF s = o.image.size();
                s.scale(r.size(), o.keepAspect ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
                QRectF ir(QPointF(0, 0), s);
                ir.moveCenter(r.center());
                p.drawImage(ir, o.image);
            }
            break;
        case ReportObject::Barcode:
            paintBarcode(p, o, r, k);
            break;
        }
    }
    p.restore();
}

// Gives 13 digits or an empty string. Counting from 0, even positions weigh 1 and odd ones 3:
// 123456789012 sums to 26 + 22 * 3 = 92, so the check digit is 8. The outer % 10 turns 10 into 0
// when the sum ends in 0. A 13th digit passed in is replaced by the computed one.
QString ReportEan13Digits(const QString &code)
{
    QString c = code.trimmed();
    if ((c.size() != 12 && c.size() != 13) ||
        !std::all_of(c.begin(), c.end(), [](QChar ch) { return ch.isDigit(); }))
        return QString();
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (c[i].digitValue()) * (i % 2 ? 3 : 1);
    const int check = (10 - sum % 10) % 10;
    return c.left(12) + QString::number(check);
}

// Needs the 13 digits that ReportEan13Digits gives. Returns 3 + 42 + 5 + 42 + 3 = 95 characters,
// where 1 is a bar. The first digit has no bars of its own: it picks the mix of L and G codes for
// the next six.
QString ReportEan13Modules(const QString &d)
{
    static const char *L[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                "0110001", "0101111", "0111011", "0110111", "0001011"};
    static const char *parity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                     "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
    // Only the L codes are stored. R inverts them and G is R reversed: for digit 0, L is 0001101,
    // R is 1110010 and G is 0100111.
    auto R = [](int n) {
        QString s = QString::fromLatin1(L[n]);
        for (QChar &ch : s)
            ch = ch == '0' ? '1' : '0';
        return s;
    };
    auto G = [&](int n) {
        QString r = R(n);
        std::reverse(r.begin(), r.end());
        return r;
    };
    QString out = "101";
    const char *par = parity[d[0].digitValue()];
    for (int i = 1; i <= 6; ++i)
        out += par[i - 1] == 'L' ? QString::fromLatin1(L[d[i].digitValue()]) : G(d[i].digitValue());
    out += "01010";
    for (int i = 7; i <= 12; ++i)
        out += R(d[i].digitValue());
    out += "101";
    return out;
}
