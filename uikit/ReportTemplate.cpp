/*
 * Turns the XML text of a report template into a ReportTemplate tree of pages, bands, objects and
 * variables, and splits object text into literal pieces and expressions. The parser reads forward
 * through one XML stream, so each method starts on the start tag of its element, takes the
 * attributes first and leaves the stream on the matching end tag. Nested bands come from band()
 * calling itself, and band() hands the names it does not know to object(). Faults are thrown as
 * ReportError with a template line. Expressions are compiled while parsing, so a bad one stops the
 * load and not the later printing.
 */
#include "uikit/ReportTemplate.h"

#include <QDateTime>
#include <QXmlStreamReader>

// Template format (all lengths in mm):
//
// <report name="Счет">
//   <variables><category name="Category1"><variable name="doc_id"
//   type="int">0</variable></category></variables> <page width="80" height="0" margins="4 2 4 2"> height 0: a
//   receipt roll; paper="A4|A5|80mm|58mm"
//     <pageHeader height="8"> objects </pageHeader>          also pageFooter, reportTitle, reportSummary
//     <masterData dataset="Orders" height="5" stretch="true">
//       objects
//       <dataHeader height="6"/> <dataFooter height="6"/>   once before / after the rows
//       <group condition="[Orders.&quot;CUST&quot;]"><groupHeader height="6"/><groupFooter
//       height="6"/></group> <detailData dataset="Lines" height="5"> ... </detailData>   re-opened for every
//       master row
//     </masterData>
//   </page>
// </report>
//
// Objects: <text x y w h font size bold italic underline align="left|center|right|justify"
//   valign="top|center|bottom" wrap stretch frame format color tag>Итого: [SUM(Lines."AMOUNT")]</text>,
//   <line x1 y1 x2 y2 width/>, <rect x y w h width fill/>, <picture x y w h source="[ds.&quot;F&quot;]"
//   file="logo.png" keepAspect/>, <barcode x y w h>[Goods."CODE"]</barcode> (EAN-13).

namespace
{

// Holds the state of a single parse: the stream position and what has been noticed on the way.
// run() reads the stream to the end of the root element, so a parser object serves one template.
class TemplateParser
{
public:
    explicit TemplateParser(const QByteArray &xml) : m_xml(xml) {}

    std::shared_ptr<ReportTemplate> run()
    {
        auto t = std::make_shared<ReportTemplate>();
        // The root is looked for with nextElement(), which returns false at the end of the input,
        // so an empty document ends up in the same message as a wrong root name.
        if (!nextElement() || m_xml.name() != QLatin1String("report"))
            fail(QStringLiteral("шаблон должен начинаться с элемента <report>"));
        t->name = attr("name");
        while (nextChild()) {
            if (m_xml.name() == QLatin1String("page"))
                t->pages.push_back(page());
            else if (m_xml.name() == QLatin1String("variables"))
                variables(*t);
            else
                unknown();
        }
        // A report without pages is refused here, so code that receives a parsed template can
        // count on at least one page.
        if (t->pages.empty())
            fail(QStringLiteral("в шаблоне нет страницы <page>"));
        // Copied after the loop because object() sets the flag while the pages are being read.
        t->usesTotalPages = m_totalPages;
        return t;
    }

private:
    // A negative line means the reader's current line. Pass a line when the reader has already
    // moved past the place to be reported.
    [[noreturn]] void fail(const QString &msg, int line = -1)
    {
        throw ReportError(msg, line < 0 ? int(m_xml.lineNumber()) : line);
    }
    [[noreturn]] void unknown() { fail(QStringLiteral("неизвестный элемент <%1>").arg(m_xml.name())); }

    // Moves to the next start element at any depth (the root).
    bool nextElement()
    {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return true;
        }
        // The loop also ends when the reader meets an error, so the two cases are told apart here:
        // malformed XML throws, plain end of input returns false.
        checkXml();
        return false;
    }
    // Moves to the next child of the current element; false at its end.
    bool nextChild()
    {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return true;
            if (m_xml.isEndElement())
                return false;
        }
        checkXml();
        return false;
    }
    void checkXml()
    {
        if (m_xml.hasError())
            fail(QStringLiteral("ошибка XML: %1").arg(m_xml.errorString()));
    }

    // Gives an empty string both for a missing attribute and for an empty one; use has() where the
    // difference matters. Attributes belong to the current start tag, so they must be read before
    // the reader moves on.
    QString attr(const char *n) const { return m_xml.attributes().value(QLatin1String(n)).toString(); }
    bool has(const char *n) const { return m_xml.attributes().hasAttribute(QLatin1String(n)); }
    double num(const char *n, double def)
    {
        // A missing attribute gives the default, but one that is present and empty is not a number
        // and fails.
        if (!has(n))
            return def;
        bool ok = false;
        double v = attr(n).toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("атрибут %1=\"%2\" должен быть числом").arg(QLatin1String(n), attr(n)));
        return v;
    }
    bool flag(const char *n, bool def)
    {
        if (!has(n))
            return def;
        QString v = attr(n).toLower();
        // Other spellings, including "on" and an empty value, count as false even when the default
        // is true.
        return v == "true" || v == "1" || v == "yes";
    }

    // Settles the size in steps, each overriding the one before: the paper format, then landscape,
    // then explicit width and height, then margins. The order matters, because landscape swaps the
    // size taken from the paper and leaves explicit numbers as written.
    ReportPageDef page()
    {
        ReportPageDef p;
        p.line = int(m_xml.lineNumber());
        QString paper = attr("paper").toLower();
        if (paper == "a5") {
            p.width = 148;
            p.height = 210;
        } else if (paper == "80mm" || paper == "58mm") {
            // the printable width of the usual receipt printers: 72 mm of 80, 48 mm of 58
            p.width = paper == "80mm" ? 80 : 58;
            // Zero height makes continuous() true for the page.
            p.height = 0;
            p.marginLeft = p.marginRight = paper == "80mm" ? 4 : 5;
            p.marginTop = p.marginBottom = 2;
        } else if (!paper.isEmpty() && paper != "a4") {
            fail(QStringLiteral("неизвестный формат бумаги \"%1\"").arg(paper));
        }
        // A5 becomes 210 by 148 here. A width attribute given beside landscape is then the final
        // width, not the one before turning.
        if (flag("landscape", false))
            std::swap(p.width, p.height);
        p.width = num("width", p.width);
        p.height = num("height", p.height);
        if (has("margins")) {
            QStringList m = attr("margins").split(' ', Qt::SkipEmptyParts);
            bool ok = m.size() == 4;
            double v[4] = {};
            // The loop stops at the first piece that is not a number, and ok keeps that failure
            // for the check below. With fewer or more than four pieces it does not run at all.
            for (int i = 0; ok && i < 4; ++i)
                v[i] = m[i].toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("margins: ожидались четыре числа (слева сверху справа снизу)"));
            p.marginLeft = v[0];
            p.marginTop = v[1];
            p.marginRight = v[2];
            p.marginBottom = v[3];
        }
        // Checked after the overrides, so it covers each combination of paper, width and margins.
        // Equality is refused too, as it leaves no room for content: margins of 4 and 4 need a
        // width above 8.
        if (p.width <= p.marginLeft + p.marginRight)
            fail(QStringLiteral("ширина страницы меньше полей"));
        while (nextChild()) {
            const auto n = m_xml.name();
            auto single = [&](std::unique_ptr<ReportBand> &slot, ReportBand::Kind k) {
                // The check comes before band(k) because the name is a view of the reader's
                // current token, which band() moves past.
                if (slot)
                    fail(QStringLiteral("полоса <%1> уже задана").arg(n));
                slot = band(k);
            };
            if (n == QLatin1String("pageHeader"))
                single(p.pageHeader, ReportBand::PageHeader);
            else if (n == QLatin1String("pageFooter"))
                single(p.pageFooter, ReportBand::PageFooter);
            else if (n == QLatin1String("reportTitle"))
                single(p.title, ReportBand::ReportTitle);
            else if (n == QLatin1String("reportSummary"))
                single(p.summary, ReportBand::ReportSummary);
            else if (n == QLatin1String("masterData"))
                p.data.push_back(band(ReportBand::MasterData));
            else
                unknown();
        }
        return p;
    }

    // Reads one band with everything inside it and returns with the reader on the band's end tag.
    // The kind decides what may be nested: headers, footers, groups and details are accepted in
    // data bands, while in other bands those names go on to object() and are rejected as unknown.
    std::unique_ptr<ReportBand> band(ReportBand::Kind kind)
    {
        auto b = std::make_unique<ReportBand>();
        b->kind = kind;
        b->line = int(m_xml.lineNumber());
        b->height = num("height", 0);
        b->stretch = flag("stretch", false);
        const bool data = kind == ReportBand::MasterData || kind == ReportBand::DetailData;
        if (data) {
            b->dataset = attr("dataset");
            // A data band without a dataset would have no rows to run over, so it is refused at
            // load.
            if (b->dataset.isEmpty())
                fail(QStringLiteral("у полосы данных не задан набор данных (dataset)"));
            m_datasets << b->dataset;
        }
        while (nextChild()) {
            const auto n = m_xml.name();
            if (data && n == QLatin1String("dataHeader")) {
                b->header = band(ReportBand::DataHeader);
            } else if (data && n == QLatin1String("dataFooter")) {
                b->footer = band(ReportBand::DataFooter);
            } else if (data && n == QLatin1String("detailData")) {
                // A detail band is itself a data band, so it can have its own headers, groups and
                // further details to any depth.
                b->details.push_back(band(ReportBand::DetailData));
            } else if (data && n == QLatin1String("group")) {
                ReportBand::Group g;
                // The condition must be taken before the loop below, which moves the reader away
                // from the group's attributes.
                QString cond = attr("condition");
                auto seg = ReportParseText(cond, int(m_xml.lineNumber()));
                // Exactly one expression is accepted. "[A][B]" gives two segments, "No [A]" gives
                // a literal and an expression, and an empty condition gives none; all of these
                // fail.
                if (seg.size() != 1 || !seg[0].expr)
                    fail(QStringLiteral("условие группы должно быть одним выражением в [скобках]"));
                g.condition = seg[0].expr;
                while (nextChild()) {
                    if (m_xml.name() == QLatin1String("groupHeader"))
                        g.header = band(ReportBand::GroupHeader);
                    else if (m_xml.name() == QLatin1String("groupFooter"))
                        g.footer = band(ReportBand::GroupFooter);
                    else
                        unknown();
                }
                // Groups keep the order of the template, and that order is their nesting: the
                // first one written is the outermost.
                b->groups.push_back(std::move(g));
            } else {
                b->objects.push_back(object());
            }
        }
        return b;
    }

    // Reads the attributes into one structure whatever the kind is, so attributes that do not
    // concern the kind are accepted without a message. The text content comes last, because
    // reading it moves the reader to the end tag.
    ReportObject object()
    {
        ReportObject o;
        o.line = int(m_xml.lineNumber());
        const auto n = m_xml.name();
        if (n == QLatin1String("text"))
            o.kind = ReportObject::Text;
        else if (n == QLatin1String("line"))
            o.kind = ReportObject::Line;
        else if (n == QLatin1String("rect"))
            o.kind = ReportObject::Rect;
        else if (n == QLatin1String("picture"))
            o.kind = ReportObject::Picture;
        else if (n == QLatin1String("barcode"))
            o.kind = ReportObject::Barcode;
        else
            unknown();
        o.name = attr("name");
        o.tag = int(num("tag", 0));
        // Built from two points, so a line drawn leftwards or upwards has a negative width or
        // height: x1=10, x2=0 gives a width of -10. Normalizing the rectangle would turn such a
        // diagonal the other way.
        if (o.kind == ReportObject::Line)
            o.rect = QRectF(QPointF(num("x1", 0), num("y1", 0)), QPointF(num("x2", 0), num("y2", 0)));
        else
            o.rect = QRectF(num("x", 0), num("y", 0), num("w", 0), num("h", 0));
        // Here "width" is the thickness of the pen; the width of the box is "w".
        o.penWidth = num("width", 0.2);
        // Without the attribute the fill stays an invalid colour, which stands for no fill.
        if (has("fill"))
            o.fill = QColor(attr("fill"));
        if (has("color"))
            o.color = QColor(attr("color"));
        o.font = QFont(has("font") ? attr("font") : QStringLiteral("DejaVu Sans"));
        o.font.setPointSizeF(num("size", 10));
        o.font.setBold(flag("bold", false));
        o.font.setItalic(flag("italic", false));
        o.font.setUnderline(flag("underline", false));
        o.wrap = flag("wrap", false);
        o.stretch = flag("stretch", false);
        o.frame = flag("frame", false);
        o.format = attr("format");
        o.keepAspect = flag("keepAspect", true);
        o.file = attr("file");
        Qt::Alignment h = Qt::AlignLeft, v = Qt::AlignTop;
        QString a = attr("align").toLower(), va = attr("valign").toLower();
        if (a == "center")
            h = Qt::AlignHCenter;
        else if (a == "right")
            h = Qt::AlignRight;
        else if (a == "justify")
            h = Qt::AlignJustify;
        else if (!a.isEmpty() && a != "left")
            fail(QStringLiteral("align: ожидалось left, center, right или justify"));
        if (va == "center")
            v = Qt::AlignVCenter;
        else if (va == "bottom")
            v = Qt::AlignBottom;
        // The two alignments use separate bits, so they can be joined into one value.
        o.align = h | v;
        if (o.kind == ReportObject::Picture && has("source")) {
            auto seg = ReportParseText(attr("source"), o.line);
            if (seg.size() != 1 || !seg[0].expr)
                fail(QStringLiteral("source рисунка должен быть одним выражением в [скобках]"));
            o.source = seg[0].expr;
        }
        const int line = int(m_xml.lineNumber());
        // Nested elements are not allowed inside an object. The reader records one as an error,
        // and the call below turns it into a ReportError.
        o.text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        checkXml();
        if (o.kind == ReportObject::Text || o.kind == ReportObject::Barcode) {
            o.segments = ReportParseText(o.text, line);
            // The raw text is searched, so the word sets the flag even when it stands outside
            // brackets. A single match in any object marks the whole report.
            if (o.text.contains(QLatin1String("TotalPages"), Qt::CaseInsensitive))
                m_totalPages = true;
        }
        return o;
    }

    // Walks two levels, categories and their variables, and converts each value to its declared
    // type at once, so a wrong value is reported at load.
    void variables(ReportTemplate &t)
    {
        while (nextChild()) {
            if (m_xml.name() != QLatin1String("category"))
                unknown();
            QString cat = attr("name");
            while (nextChild()) {
                if (m_xml.name() != QLatin1String("variable"))
                    unknown();
                ReportVariableDef v;
                v.category = cat;
                v.name = attr("name");
                QString type = attr("type").toLower();
                QString text = m_xml.readElementText();
                if (v.name.isEmpty())
                    fail(QStringLiteral("у переменной нет имени"));
                // Stays true for the types that cannot fail. The numeric and date branches
                // overwrite it when they convert.
                bool ok = true;
                if (type == "int")
                    v.value = text.isEmpty() ? QVariant() : QVariant(text.toLongLong(&ok));
                else if (type == "float")
                    v.value = text.isEmpty() ? QVariant() : QVariant(text.toDouble(&ok));
                else if (type == "date")
                    ok =
                        (v.value = QDate::fromString(text, Qt::ISODate)).toDate().isValid() || text.isEmpty();
                else if (type == "datetime")
                    ok = (v.value = QDateTime::fromString(text, Qt::ISODate)).toDateTime().isValid() ||
                         text.isEmpty();
                else if (type == "bool")
                    v.value = text == "true" || text == "1";
                else if (type.isEmpty() || type == "string")
                    v.value = text;
                else
                    fail(QStringLiteral("неизвестный тип переменной \"%1\"").arg(type));
                if (!ok)
                    fail(QStringLiteral("значение \"%1\" переменной %2 не подходит к типу %3")
                             .arg(text, v.name, type));
                t.variables.push_back(v);
            }
        }
    }

    QXmlStreamReader m_xml;
    QStringList m_datasets;
    bool m_totalPages = false;

    friend struct ReportTemplate;

public:
    QStringList datasets() const { return m_datasets; }
};

// Adds the band's own dataset before those of its details, so a master precedes its details in the
// list. Names differing in case count as one, and the first spelling met is kept: "Orders"
// followed by "ORDERS" gives "Orders".
void collect(const ReportBand *b, QStringList &out)
{
    if (!b)
        return;
    if (!b->dataset.isEmpty() && !out.contains(b->dataset, Qt::CaseInsensitive))
        out << b->dataset;
    for (const auto &d : b->details)
        collect(d.get(), out);
}

} // namespace

bool ReportObject::usesAggregate() const
{
    // Literal pieces have no expression, hence the null test.
    for (const auto &s : segments)
        if (s.expr && s.expr->usesAggregate())
            return true;
    return false;
}

std::shared_ptr<ReportTemplate> ReportTemplate::parse(const QByteArray &xml)
{
    return TemplateParser(xml).run();
}

QStringList ReportTemplate::datasetNames() const
{
    QStringList out;
    for (const auto &p : pages)
        for (const auto &b : p.data)
            collect(b.get(), out);
    return out;
}

// Scans from left to right, gathering literal characters until a bracket opens. For example,
// Total: [SUM(Lines."AMOUNT"):#,##0.00] gives the literal "Total: " and then the expression
// SUM(Lines."AMOUNT") with the format #,##0.00. Empty text gives an empty list, and a closing
// bracket outside an expression is ordinary text.
std::vector<ReportTextSegment> ReportParseText(const QString &text, int line)
{
    std::vector<ReportTextSegment> out;
    QString lit;
    int i = 0;
    while (i < text.size()) {
        if (text[i] != '[') {
            lit += text[i++];
            continue;
        }
        // find the matching ']' outside quotes
        int depth = 0, j = i;
        // A null character means outside quotes. Inside them brackets are skipped, so a field name
        // or string containing ] does not end the expression. The other kind of quote is plain
        // text there.
        QChar quote;
        for (; j < text.size(); ++j) {
            QChar c = text[j];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == '\'' || c == '"')
                quote = c;
            else if (c == '[')
                ++depth;
            else if (c == ']' && --depth == 0)
                break;
        }
        // Reached for an unclosed quote as well, since the rest of the text is then skipped as
        // quoted.
        if (j >= text.size())
            throw ReportError(QStringLiteral("не закрыта скобка [ в тексте \"%1\"").arg(text), line);
        // The gathered literal must go out before the expression to keep the pieces in reading
        // order.
        if (!lit.isEmpty()) {
            out.push_back({lit, nullptr, {}});
            lit.clear();
        }
        QString inner = text.mid(i + 1, j - i - 1), format;
        int colon = -1, nest = 0;
        QChar q;
        // Finds the first colon outside quotes, parentheses and brackets, and stops there. Later
        // colons belong to the format: [Now:hh:mm] splits into Now and hh:mm.
        for (int k = 0; k < inner.size() && colon < 0; ++k) {
            QChar c = inner[k];
            if (!q.isNull())
                q = c == q ? QChar() : q;
            else if (c == '\'' || c == '"')
                q = c;
            else if (c == '(' || c == '[')
                ++nest;
            else if (c == ')' || c == ']')
                --nest;
            else if (c == ':' && nest == 0)
                colon = k;
        }
        if (colon >= 0) {
            format = inner.mid(colon + 1).trimmed();
            inner = inner.left(colon);
        }
        // The expression is given just its own text and cannot know its place in the template, so
        // its error is thrown again with the template line.
        try {
            out.push_back({QString(), std::make_shared<ReportExpression>(inner), format});
        } catch (const ReportError &e) {
            throw ReportError(e.message(), line);
        }
        i = j + 1;
    }
    if (!lit.isEmpty())
        out.push_back({lit, nullptr, {}});
    return out;
}
