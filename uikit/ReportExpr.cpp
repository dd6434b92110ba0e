/*
 * Compiles report expressions, evaluates them and turns values into text. The ReportExpression
 * constructor scans the source once, swaps dataset fields and totals for placeholders recorded in
 * m_fields and m_aggregates, and compiles the result in the shared expression language. evaluate
 * then resolves placeholders, names and functions through the caller's ReportExprContext, with
 * toExpr and fromExpr converting the values both ways. ReportFormatValue does the formatting and
 * also supplies the text that toExpr gives for dates.
 */
#include "uikit/ReportExpr.h"

#include "core/ExprEval.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace
{

// isLetter accepts letters of any alphabet, so names may be Cyrillic as well as Latin.
bool isIdentStart(QChar c)
{
    return c.isLetter() || c == '_';
}
bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == '_';
}

// The end (exclusive) of the quoted text that starts at i; -1 when it is not closed.
int quotedEnd(const QString &s, int i)
{
    const QChar q = s[i];
    for (int j = i + 1; j < s.size(); ++j)
        if (s[j] == q) {
            // A doubled quote is one quote inside the text: in 'it''s' the pair at 3 and 4 is
            // skipped and the result is 7.
            if (j + 1 < s.size() && s[j + 1] == q) {
                ++j;
                continue;
            }
            return j + 1;
        }
    return -1;
}

// Expects both quotes to be present, as quotedEnd bounds them.
QString unquote(const QString &q)
{
    QString inner = q.mid(1, q.size() - 2);
    return inner.replace(QString(2, q[0]), QString(q[0]));
}

// The same types as the number cases in toExpr; a type added to one list belongs in the other too.
bool isNumberType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

ExprValue toExpr(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Bool:
        return ExprValue::fromNumber(v.toDouble());
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return ExprValue::fromNumber(0); // an empty value counts as 0 in arithmetic
    default:
        // A null of another type, such as an unset date, also counts as 0, while a null string
        // becomes an empty text.
        if (v.isNull() && v.typeId() != QMetaType::QString)
            return ExprValue::fromNumber(0);
        return ExprValue::fromText(ReportFormatValue(v, QString()));
    }
}

// The shared language has one number type, so whole results are turned back into integers: 6 / 2
// gives 3 as an integer. Below 9e15 a double holds whole numbers exactly; larger, fractional and
// non-finite results stay doubles.
QVariant fromExpr(const ExprValue &v)
{
    if (v.isText())
        return v.text;
    if (std::isfinite(v.number) && v.number == std::trunc(v.number) && std::fabs(v.number) < 9e15)
        return qlonglong(v.number);
    return v.number;
}

} // namespace

ReportExpression::ReportExpression(const QString &source) : m_source(source)
{
    // Throws in every case, so the code after a check may rely on it having passed.
    auto fail = [&](const QString &what) {
        throw ReportError(QStringLiteral("Ошибка в выражении [%1]: %2").arg(source, what));
    };
    // Rewrites what reports add into names of the shared language: fields become @f<n>, totals
    // @a<n>; everything else passes unchanged.
    QString out;
    const QString &s = source;
    int i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        // Quoted texts are copied whole, so that a name inside them is not taken for a field or
        // total.
        if (c == '\'' || c == '"') {
            int e = quotedEnd(s, i);
            if (e < 0)
                fail(QStringLiteral("не закрыта кавычка"));
            out += s.mid(i, e - i);
            i = e;
            continue;
        }
        const bool angled = c == '<' && i + 1 < s.size() && isIdentStart(s[i + 1]);
        if (!isIdentStart(c) && !angled) {
            out += c;
            ++i;
            continue;
        }
        int j = angled ? i + 1 : i;
        const int nameStart = j;
        while (j < s.size() && isIdentChar(s[j]))
            ++j;
        const QString name = s.mid(nameStart, j - nameStart);
        // dataset."FIELD" or dataset.FIELD
        if (j < s.size() && s[j] == '.' && j + 1 < s.size() && (s[j + 1] == '"' || isIdentStart(s[j + 1]))) {
            QString field;
            int k = j + 1;
            if (s[k] == '"') {
                int e = quotedEnd(s, k);
                if (e < 0)
                    fail(QStringLiteral("не закрыта кавычка"));
                field = unquote(s.mid(k, e - k));
                k = e;
            } else {
                int st = k;
                while (k < s.size() && isIdentChar(s[k]))
                    ++k;
                field = s.mid(st, k - st);
            }
            if (angled) {
                if (k >= s.size() || s[k] != '>')
                    fail(QStringLiteral("ожидалась \">\""));
                ++k;
            }
            // The number is the index the field is about to get: Orders.QTY * Orders.PRICE becomes
            // @f0 * @f1. A field used twice gets two entries.
            out += QStringLiteral("@f%1").arg(m_fields.size());
            m_fields.push_back({name, field});
            i = k;
            continue;
        }
        // Only the '<' is copied here; the scan goes on at the name after it, which is then
        // treated like any other.
        if (angled) { // a comparison such as a<b
            out += c;
            ++i;
            continue;
        }
        int k = j;
        if (k < s.size() && s[k] == '#') // [Page#], [TotalPages#], [Line#]
            ++k;
        int p = k;
        while (p < s.size() && s[p].isSpace())
            ++p;
        static const QStringList totals = {"SUM", "COUNT", "AVG", "MIN", "MAX"};
        const QString up = name.toUpper();
        // Totals are recognised in any letter case and with blanks before the parenthesis. The
        // argument becomes a ReportExpression with its own numbering: SUM(Orders.QTY * 2) / 10
        // turns into @a0 / 10, and the argument into @f0 * 2.
        if (p < s.size() && s[p] == '(' && totals.contains(up)) {
            // the argument up to the matching parenthesis
            int depth = 0, e = p, commas = 0;
            for (; e < s.size(); ++e) {
                if (s[e] == '\'' || s[e] == '"') {
                    int q = quotedEnd(s, e);
                    if (q < 0)
                        fail(QStringLiteral("не закрыта кавычка"));
                    // Parentheses and commas inside quotes do not count. The loop's own step then
                    // moves past the closing quote.
                    e = q - 1;
                } else if (s[e] == '(') {
                    ++depth;
                } else if (s[e] == ')') {
                    if (--depth == 0)
                        break;
                } else if (s[e] == ',' && depth == 1) {
                    ++commas;
                }
            }
            if (e >= s.size())
                fail(QStringLiteral("ожидалась \")\""));
            const QString arg = s.mid(p + 1, e - p - 1).trimmed();
            if (!((up == "MIN" || up == "MAX") && commas > 0)) { // MIN(a, b) is the plain function
                // COUNT alone may have no argument; it is stored as a null pointer, which the
                // context receives in aggregate.
                if (commas > 0 || (arg.isEmpty() && up != "COUNT"))
                    fail(QStringLiteral("%1 принимает одно выражение").arg(up));
                out += QStringLiteral("@a%1").arg(m_aggregates.size());
                m_aggregates.push_back(
                    {up, arg.isEmpty() ? nullptr : std::make_unique<ReportExpression>(arg)});
                i = e + 1;
                continue;
            }
        }
        // A '#' after the name is dropped, so Page# reaches the context as Page.
        out += name;
        i = k;
    }
    // Errors are reported with the source as written, not with the placeholders. evaluate casts
    // m_compiled back to Expression, so nothing else may be stored there.
    try {
        m_compiled = std::make_shared<Expression>(Expression::compile(out));
    } catch (const EExpression &e) {
        fail(e.message());
    }
    // Finds expressions that are just one field or one name, for which evaluate needs no
    // calculation. A plain number such as 5 fails the first-character test and is compiled.
    const QString trimmed = out.trimmed();
    if (m_fields.size() == 1 && trimmed == "@f0")
        m_singleField = m_fields[0];
    else if (m_fields.empty() && m_aggregates.empty() && !trimmed.isEmpty() &&
             std::all_of(trimmed.begin(), trimmed.end(), isIdentChar) && isIdentStart(trimmed[0]))
        m_singleName = trimmed;
}

ReportExpression::~ReportExpression() = default;

QVariant ReportExpression::evaluate(ReportExprContext &ctx) const
{
    // These shortcuts return the context's value unchanged, so a date stays a date and a null
    // stays null; through toExpr they would become text or 0.
    if (m_singleField)
        return ctx.field(m_singleField->dataset, m_singleField->field);
    if (!m_singleName.isEmpty())
        return ctx.identifier(m_singleName);
    ExprHandler handler = [&](const QString &id,
                              const std::vector<ExprValue> *params) -> std::optional<ExprValue> {
        if (id.startsWith('@') && id.size() > 2) {
            const size_t n = size_t(id.mid(2).toInt());
            if (id[1] == 'f' && n < m_fields.size())
                return toExpr(ctx.field(m_fields[n].dataset, m_fields[n].field));
            // The argument is handed over unevaluated, so the context decides when and how often
            // to evaluate it.
            if (id[1] == 'a' && n < m_aggregates.size())
                return toExpr(ctx.aggregate(m_aggregates[n].fn, m_aggregates[n].arg.get()));
        }
        // A null params means a bare name; a call without arguments has an empty list instead.
        if (!params)
            return toExpr(ctx.identifier(id));
        QVariantList args;
        for (const ExprValue &v : *params)
            args.push_back(fromExpr(v));
        return toExpr(ctx.call(id, args));
    };
    try {
        return fromExpr(static_cast<const Expression *>(m_compiled.get())->evaluate(handler));
    } catch (const EExpression &e) {
        throw ReportError(QStringLiteral("Ошибка в выражении [%1]: %2").arg(m_source, e.message()));
    }
}

QString ReportFormatValue(const QVariant &v, const QString &format)
{
    if (v.isNull() || !v.isValid())
        return QString();
    const int t = v.typeId();
    if (t == QMetaType::QDate)
        return v.toDate().toString(format.isEmpty() ? QStringLiteral("dd.MM.yyyy") : format);
    if (t == QMetaType::QDateTime)
        return v.toDateTime().toString(format.isEmpty() ? QStringLiteral("dd.MM.yyyy hh:mm") : format);
    if (t == QMetaType::QTime)
        return v.toTime().toString(format.isEmpty() ? QStringLiteral("hh:mm") : format);
    // The 15 significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3 with the local
    // separator.
    if (format.isEmpty() || !(isNumberType(v) || t == QMetaType::QString)) {
        // a number without a format still shows the program's decimal separator, as a formatted one does,
        // so that an export (CSV, a workbook) reads it as a number of the workstation's locale
        if (t == QMetaType::Double || t == QMetaType::Float)
            return QString::number(v.toDouble(), 'g', 15).replace(u'.', QLocale().decimalPoint());
        return v.toString();
    }
    // A text with a format is tried as a number first; one that does not parse is shown as it is.
    bool ok = true;
    double d = v.toDouble(&ok);
    if (!ok)
        return v.toString();
    // A pattern such as "#,##0.00": decimals by the zeros after the point (a '#' there is a digit
    // shown only when it is not a trailing zero), groups by a comma before the point.
    int point = format.indexOf('.');
    int decimals = 0, minDecimals = 0;
    // For "#,##0.0#" this gives decimals = 2 and minDecimals = 1, so 1234.5 is first written as
    // 1234.50 and then loses its last zero.
    if (point >= 0)
        while (point + 1 + decimals < format.size() &&
               (format[point + 1 + decimals] == '0' || format[point + 1 + decimals] == '#')) {
            if (format[point + 1 + decimals] == '0')
                minDecimals = decimals + 1;
            ++decimals;
        }
    const bool groups = format.left(point < 0 ? format.size() : point).contains(',');
    // The sign is left out here so that it cannot disturb the grouping; it is added at the end.
    QString digits = QString::number(std::fabs(d), 'f', decimals);
    QString intPart = digits.section('.', 0, 0), frac = digits.section('.', 1);
    while (frac.size() > minDecimals && frac.endsWith('0'))
        frac.chop(1);
    // Separators go in from the right, which keeps the positions further left valid: 1234567 gets
    // them at 4 and then at 1.
    if (groups)
        for (int i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, QLocale().groupSeparator());
    QString out = intPart;
    if (!frac.isEmpty())
        out += QLocale().decimalPoint() + frac;
    // The minus needs a non-zero digit in the rounded result: -0.004 with "0.00" shows as zero
    // without a sign.
    bool negative = d < 0 && out.contains(QRegularExpression("[1-9]"));
    return negative ? '-' + out : out;
}
