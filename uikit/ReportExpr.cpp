#include "ReportExpr.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cmath>

struct ReportExprNode {
    enum Kind { Const, Field, Ident, Call, Aggregate, Unary, Binary } kind = Const;
    QVariant value;
    QString a, b; // dataset and field, identifier, function name, operator
    std::vector<std::unique_ptr<ReportExprNode>> args;
};

namespace {

bool isNumeric(const QVariant &v)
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

bool isInteger(const QVariant &v)
{
    return isNumeric(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

class Parser
{
public:
    Parser(const QString &s) : m_s(s) {}

    std::unique_ptr<ReportExprNode> parse(bool &aggregate)
    {
        auto n = comparison();
        skip();
        if (m_p < m_s.size())
            fail(QStringLiteral("лишний текст \"%1\"").arg(m_s.mid(m_p)));
        aggregate = m_aggregate;
        return n;
    }

private:
    [[noreturn]] void fail(const QString &what)
    {
        throw ReportError(QStringLiteral("Ошибка в выражении [%1]: %2").arg(m_s, what));
    }
    void skip()
    {
        while (m_p < m_s.size() && m_s[m_p].isSpace())
            ++m_p;
    }
    bool eat(const QString &tok)
    {
        skip();
        if (m_s.mid(m_p, tok.size()).compare(tok, Qt::CaseInsensitive) == 0) {
            // a word operator must not run into an identifier
            if (tok[0].isLetter() && m_p + tok.size() < m_s.size() && m_s[m_p + tok.size()].isLetterOrNumber())
                return false;
            m_p += tok.size();
            return true;
        }
        return false;
    }
    std::unique_ptr<ReportExprNode> binary(const QString &op, std::unique_ptr<ReportExprNode> l,
                                           std::unique_ptr<ReportExprNode> r)
    {
        auto n = std::make_unique<ReportExprNode>();
        n->kind = ReportExprNode::Binary;
        n->b = op;
        n->args.push_back(std::move(l));
        n->args.push_back(std::move(r));
        return n;
    }
    std::unique_ptr<ReportExprNode> comparison()
    {
        auto l = additive();
        for (const char *op : {"<>", "<=", ">=", "=", "<", ">"}) {
            if (eat(QString::fromLatin1(op)))
                return binary(QString::fromLatin1(op), std::move(l), additive());
        }
        return l;
    }
    std::unique_ptr<ReportExprNode> additive()
    {
        auto l = multiplicative();
        for (;;) {
            if (eat("+"))
                l = binary("+", std::move(l), multiplicative());
            else if (eat("-"))
                l = binary("-", std::move(l), multiplicative());
            else
                return l;
        }
    }
    std::unique_ptr<ReportExprNode> multiplicative()
    {
        auto l = unary();
        for (;;) {
            if (eat("*"))
                l = binary("*", std::move(l), unary());
            else if (eat("/"))
                l = binary("/", std::move(l), unary());
            else
                return l;
        }
    }
    std::unique_ptr<ReportExprNode> unary()
    {
        if (eat("-")) {
            auto n = std::make_unique<ReportExprNode>();
            n->kind = ReportExprNode::Unary;
            n->b = "-";
            n->args.push_back(unary());
            return n;
        }
        return primary();
    }
    QString quoted(QChar q)
    {
        QString out;
        ++m_p;
        for (;;) {
            if (m_p >= m_s.size())
                fail(QStringLiteral("не закрыта кавычка"));
            if (m_s[m_p] == q) {
                if (m_p + 1 < m_s.size() && m_s[m_p + 1] == q) {
                    out += q;
                    m_p += 2;
                    continue;
                }
                ++m_p;
                return out;
            }
            out += m_s[m_p++];
        }
    }
    QString ident()
    {
        int start = m_p;
        while (m_p < m_s.size() && (m_s[m_p].isLetterOrNumber() || m_s[m_p] == '_'))
            ++m_p;
        QString id = m_s.mid(start, m_p - start);
        if (m_p < m_s.size() && m_s[m_p] == '#') // [Page#], [TotalPages#], [Line#]
            ++m_p;
        return id;
    }
    std::unique_ptr<ReportExprNode> primary()
    {
        skip();
        if (m_p >= m_s.size())
            fail(QStringLiteral("ожидалось значение"));
        auto n = std::make_unique<ReportExprNode>();
        QChar c = m_s[m_p];
        if (c == '(') {
            ++m_p;
            auto inner = comparison();
            if (!eat(")"))
                fail(QStringLiteral("ожидалась \")\""));
            return inner;
        }
        if (c == '\'') {
            n->value = quoted('\'');
            return n;
        }
        if (c.isDigit()) {
            int start = m_p;
            while (m_p < m_s.size() && (m_s[m_p].isDigit() || m_s[m_p] == '.'))
                ++m_p;
            QString num = m_s.mid(start, m_p - start);
            bool ok = false;
            if (num.contains('.'))
                n->value = num.toDouble(&ok);
            else
                n->value = num.toLongLong(&ok);
            if (!ok)
                fail(QStringLiteral("неверное число %1").arg(num));
            return n;
        }
        bool angled = false; // <ds."FIELD"> is accepted as well
        if (c == '<') {
            angled = true;
            ++m_p;
        }
        if (!(m_s[m_p].isLetter() || m_s[m_p] == '_'))
            fail(QStringLiteral("неожиданный символ \"%1\"").arg(m_s[m_p]));
        QString name = ident();
        if (m_p < m_s.size() && m_s[m_p] == '.') {
            ++m_p;
            QString field = (m_p < m_s.size() && m_s[m_p] == '"') ? quoted('"') : ident();
            if (field.isEmpty())
                fail(QStringLiteral("ожидалось имя поля после \"%1.\"").arg(name));
            if (angled && !eat(">"))
                fail(QStringLiteral("ожидалась \">\""));
            n->kind = ReportExprNode::Field;
            n->a = name;
            n->b = field;
            return n;
        }
        if (angled && !eat(">"))
            fail(QStringLiteral("ожидалась \">\""));
        if (eat("(")) {
            static const QStringList aggregates = {"SUM", "COUNT", "MIN", "MAX", "AVG"};
            QString up = name.toUpper();
            n->kind = aggregates.contains(up) ? ReportExprNode::Aggregate : ReportExprNode::Call;
            n->a = n->kind == ReportExprNode::Aggregate ? up : name;
            if (!eat(")")) {
                do
                    n->args.push_back(comparison());
                while (eat(","));
                if (!eat(")"))
                    fail(QStringLiteral("ожидалась \")\" после аргументов %1").arg(name));
            }
            if (n->kind == ReportExprNode::Aggregate) {
                m_aggregate = true;
                if (n->args.size() > 1 || (n->args.empty() && up != "COUNT"))
                    fail(QStringLiteral("%1 принимает одно выражение").arg(up));
            }
            return n;
        }
        n->kind = ReportExprNode::Ident;
        n->a = name;
        return n;
    }

    const QString &m_s;
    int m_p = 0;
    bool m_aggregate = false;
};

QVariant arith(const QString &op, const QVariant &l, const QVariant &r)
{
    if (op == "+" && !(isNumeric(l) && isNumeric(r)) && (l.typeId() == QMetaType::QString || r.typeId() == QMetaType::QString))
        return l.toString() + r.toString();
    if (op == "+" && l.typeId() == QMetaType::QDate && isNumeric(r))
        return l.toDate().addDays(r.toLongLong());
    if (op == "-" && l.typeId() == QMetaType::QDate && r.typeId() == QMetaType::QDate)
        return qlonglong(r.toDate().daysTo(l.toDate()));
    if (isInteger(l) && isInteger(r) && op != "/") {
        qlonglong a = l.toLongLong(), b = r.toLongLong();
        return op == "+" ? a + b : op == "-" ? a - b : a * b;
    }
    double a = l.toDouble(), b = r.toDouble();
    if (op == "+")
        return a + b;
    if (op == "-")
        return a - b;
    if (op == "*")
        return a * b;
    if (b == 0)
        throw ReportError(QStringLiteral("Деление на ноль"));
    return a / b;
}

int compareValues(const QVariant &l, const QVariant &r)
{
    if (isNumeric(l) && isNumeric(r)) {
        double a = l.toDouble(), b = r.toDouble();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (l.typeId() == QMetaType::QDate || l.typeId() == QMetaType::QDateTime) {
        QDateTime a = l.toDateTime(), b = r.toDateTime();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    return QString::compare(l.toString(), r.toString());
}

} // namespace

ReportExpression::ReportExpression(const QString &source) : m_source(source)
{
    m_root = Parser(m_source).parse(m_aggregate);
}
ReportExpression::~ReportExpression() = default;
ReportExpression::ReportExpression(ReportExpression &&) noexcept = default;
ReportExpression &ReportExpression::operator=(ReportExpression &&) noexcept = default;

QVariant ReportExpression::evaluate(ReportExprContext &ctx) const
{
    return m_root ? evaluateNode(m_root.get(), ctx) : QVariant();
}

QVariant ReportExpression::evaluateNode(const ReportExprNode *n, ReportExprContext &ctx)
{
    switch (n->kind) {
    case ReportExprNode::Const:
        return n->value;
    case ReportExprNode::Field:
        return ctx.field(n->a, n->b);
    case ReportExprNode::Ident:
        return ctx.identifier(n->a);
    case ReportExprNode::Aggregate:
        return ctx.aggregate(n->a, n->args.empty() ? nullptr : n->args[0].get());
    case ReportExprNode::Call: {
        QVariantList args;
        for (const auto &a : n->args)
            args.push_back(evaluateNode(a.get(), ctx));
        return ctx.call(n->a, args);
    }
    case ReportExprNode::Unary: {
        QVariant v = evaluateNode(n->args[0].get(), ctx);
        return isInteger(v) ? QVariant(-v.toLongLong()) : QVariant(-v.toDouble());
    }
    case ReportExprNode::Binary: {
        QVariant l = evaluateNode(n->args[0].get(), ctx), r = evaluateNode(n->args[1].get(), ctx);
        const QString &op = n->b;
        if (op == "+" || op == "-" || op == "*" || op == "/")
            return arith(op, l, r);
        int c = compareValues(l, r);
        bool res = op == "=" ? c == 0 : op == "<>" ? c != 0 : op == "<" ? c < 0 : op == ">" ? c > 0 : op == "<=" ? c <= 0 : c >= 0;
        return res;
    }
    }
    return {};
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
    if (format.isEmpty() || !(isNumeric(v) || t == QMetaType::QString)) {
        if (t == QMetaType::Double || t == QMetaType::Float)
            return QString::number(v.toDouble(), 'g', 15);
        return v.toString();
    }
    bool ok = true;
    double d = v.toDouble(&ok);
    if (!ok)
        return v.toString();
    // A pattern such as "#,##0.00": decimals by the zeros after the point (a '#' there is a digit
    // shown only when it is not a trailing zero), groups by a comma before the point.
    int point = format.indexOf('.');
    int decimals = 0, minDecimals = 0;
    if (point >= 0)
        while (point + 1 + decimals < format.size() &&
               (format[point + 1 + decimals] == '0' || format[point + 1 + decimals] == '#')) {
            if (format[point + 1 + decimals] == '0')
                minDecimals = decimals + 1;
            ++decimals;
        }
    const bool groups = format.left(point < 0 ? format.size() : point).contains(',');
    QString digits = QString::number(std::fabs(d), 'f', decimals);
    QString intPart = digits.section('.', 0, 0), frac = digits.section('.', 1);
    while (frac.size() > minDecimals && frac.endsWith('0'))
        frac.chop(1);
    if (groups)
        for (int i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, QLocale().groupSeparator());
    QString out = intPart;
    if (!frac.isEmpty())
        out += QLocale().decimalPoint() + frac;
    bool negative = d < 0 && out.contains(QRegularExpression("[1-9]"));
    return negative ? '-' + out : out;
}
