/*
 * Parses a formula into a tree and computes it as a number or a text. compile runs the parser,
 * where one method for each precedence level calls the next tighter one and looks one token ahead;
 * evaluate walks the finished tree and asks the caller's handler for names and for calls that are
 * not built in. Syntax errors and wrong argument counts of built-in functions come out of compile,
 * while unknown names and unsuitable values show only when evaluation reaches them. Parsing and
 * evaluation are recursive, so both nesting and tree depth are limited.
 */
#include "core/ExprEval.h"

#include "core/LocaleText.h"
#include "core/Rounding.h"

#include <algorithm>
#include <cmath>

namespace
{

// Accepts a comma or a point as the decimal mark, so "1,5" and "1.5" both give 1.5. Grouped digits
// fail: "1,000.5" turns into "1.000.5". Empty text is no number either.
bool textToNumber(const QString &text, double &out)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    out = t.toDouble(&ok);
    // "inf", "nan" and overflowing texts are not numbers a user can type.
    return ok && !t.isEmpty() && std::isfinite(out);
}

// Deepest nesting of a parsed expression (parentheses, unary operators, operator chains); deeper
// input is refused before its parsing or evaluation could exhaust the stack.
constexpr int kMaxDepth = 500;

// A number argument where an integer is needed (digits, positions, counts), kept in int range.
int toIntArg(double v)
{
    // The fraction is cut off, so 2.9 gives 2. Clamping comes before the cast because casting a
    // double outside the int range is undefined.
    return int(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0));
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

[[noreturn]] void raiseTooComplex()
{
    throw EExpression(QStringLiteral("Expression too complex"));
}

enum class Builtin { None, Round, Abs, Int, Min, Max, If, Upper, Lower, Length, Copy, Trim, Str };

struct BuiltinInfo {
    const char *name;
    Builtin id;
    int minArgs;
    int maxArgs; // -1: any number from minArgs
};

// Names are stored in upper case, as findBuiltin compares exactly; the parser passes the name
// upper-cased, which makes calls case-insensitive. TRUNC, IIF and SUBSTR are second names that
// share the id of INT, IF and COPY.
const BuiltinInfo kBuiltins[] = {
    {"ROUND", Builtin::Round, 2, 2}, {"ABS", Builtin::Abs, 1, 1},       {"INT", Builtin::Int, 1, 1},
    {"TRUNC", Builtin::Int, 1, 1},   {"MIN", Builtin::Min, 1, -1},      {"MAX", Builtin::Max, 1, -1},
    {"IF", Builtin::If, 3, 3},       {"IIF", Builtin::If, 3, 3},        {"UPPER", Builtin::Upper, 1, 1},
    {"LOWER", Builtin::Lower, 1, 1}, {"LENGTH", Builtin::Length, 1, 1}, {"COPY", Builtin::Copy, 3, 3},
    {"SUBSTR", Builtin::Copy, 3, 3}, {"TRIM", Builtin::Trim, 1, 1},     {"STR", Builtin::Str, 1, 2},
};

const BuiltinInfo *findBuiltin(const QString &upperName)
{
    for (const BuiltinInfo &b : kBuiltins)
        if (upperName == QLatin1String(b.name))
            return &b;
    return nullptr;
}

QString numberText(double v)
{
    // Negative zero compares equal to 0.0, so this assignment drops its sign.
    if (v == 0.0)
        v = 0.0; // no "-0"
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 reads "0.3".
    return QString::number(v, 'g', 15);
}

} // namespace

// ---- ExprValue ----

QString ExprValue::toText() const
{
    return isNumber() ? numberText(number) : text;
}

double ExprValue::toNumber() const
{
    if (isNumber())
        return number;
    double v = 0;
    // Text is converted only when a number is needed, so a wrong text goes unnoticed until it is
    // used in arithmetic or as a numeric argument.
    if (!textToNumber(text, v))
        throw EExpression(QStringLiteral("'%1' is not a valid number").arg(text));
    return v;
}

// Unlike toNumber this does not throw on text that is no number: "abc" and empty text are false,
// "2" is true and "0" is false.
bool ExprValue::isTrue() const
{
    if (isNumber())
        return number != 0.0;
    double v = 0;
    return textToNumber(text, v) && v != 0.0;
}

void RaiseParamCountError()
{
    // The message comes from the localisation store, with the Russian text as its default, whereas
    // the other errors raised here have fixed English texts.
    throw EExpression(
        GetLocaleText(QStringLiteral("system"), 125, QStringLiteral("Неверное кол-во параметров")));
}

// ---- tree ----

struct Expression::Node {
    enum class Op {
        Const,
        Name,
        Builtin,
        Neg,
        Not,
        Add,
        Sub,
        Mul,
        Div,
        Pow,
        Eq,
        Ne,
        Lt,
        Gt,
        Le,
        Ge,
        And,
        Or
    };
    Op op = Op::Const;
    ExprValue value;
    QString name;
    // Tells f() from f: both may have no kids, but the handler gets an empty argument list for the
    // first and a null pointer for the second.
    bool hasArgs = false;
    Builtin builtin = Builtin::None;
    int depth = 1; // levels of this node's subtree
    std::vector<std::unique_ptr<Node>> kids;
};

using Node = Expression::Node;
using NodePtr = std::unique_ptr<Node>;

namespace
{

NodePtr makeNode(Node::Op op, NodePtr a = nullptr, NodePtr b = nullptr)
{
    auto n = std::make_unique<Node>();
    n->op = op;
    if (a)
        n->kids.push_back(std::move(a));
    if (b)
        n->kids.push_back(std::move(b));
    // Depth is checked as the tree grows because operator chains are built in a loop, which the
    // parser's nesting counter does not see. In 1+1+1 the left operand is itself a sum, so each
    // further term adds a level: 500 terms pass and 501 are refused.
    for (const NodePtr &k : n->kids)
        n->depth = std::max(n->depth, k->depth + 1);
    if (n->depth > kMaxDepth)
        raiseTooComplex();
    return n;
}

// ---- parser ----

struct Token {
    enum class Type { End, Number, Text, Name, Op, LParen, RParen, Comma };
    Type type = Type::End;
    QString text; // operator or name as written
    double number = 0;
    // Offset of the token in the source, from which error messages quote the rest of the formula.
    qsizetype pos = 0;
};

// Letters of any script may start a name, so Cyrillic names work; digits and "$" are allowed only
// after the first character.
bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'@';
}
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'@';
}

// Recursive-descent parser holding one current token. Each parse method starts with its first
// token in m_tok and leaves m_tok on the first token it did not use. From loosest to tightest the
// levels are OR, AND, NOT, comparison, + and -, * and /, sign, and power.
class Parser
{
public:
    // The first token is read here, so a bad first character already throws from the constructor.
    explicit Parser(const QString &text) : m_text(text) { next(); }

    NodePtr parseAll()
    {
        if (m_tok.type == Token::Type::End)
            throw EExpression(QStringLiteral("Expression expected"));
        NodePtr root = parseOr();
        // A complete expression followed by anything else is an error: "1 2" stops at the 2.
        if (m_tok.type != Token::Type::End)
            throw EExpression(QStringLiteral("%1 not appropriate").arg(m_text.mid(m_tok.pos)));
        return root;
    }

private:
    bool isKeyword(const char *kw) const
    {
        return m_tok.type == Token::Type::Name &&
               m_tok.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    bool isOp(const char *op) const
    {
        return m_tok.type == Token::Type::Op && m_tok.text == QLatin1String(op);
    }

    [[noreturn]] void unexpected() const
    {
        if (m_tok.type == Token::Type::End)
            throw EExpression(QStringLiteral("Unexpected end of expression"));
        throw EExpression(QStringLiteral("Syntax error at '%1'").arg(m_text.mid(m_tok.pos)));
    }

    // Skips spaces, reads one token into m_tok and moves m_pos past it. At the end of the text it
    // keeps giving End, so a further call does no harm.
    void next()
    {
        const QString &s = m_text;
        qsizetype i = m_pos;
        while (i < s.size() && s[i].isSpace())
            ++i;
        m_tok = Token();
        m_tok.pos = i;
        if (i >= s.size()) {
            m_pos = i;
            return;
        }
        const QChar c = s[i];
        if (isAsciiDigit(c) || (c == u'.' && i + 1 < s.size() && isAsciiDigit(s[i + 1]))) {
            qsizetype j = i;
            while (j < s.size() && isAsciiDigit(s[j]))
                ++j;
            if (j < s.size() && s[j] == u'.') {
                ++j;
                while (j < s.size() && isAsciiDigit(s[j]))
                    ++j;
            }
            // The exponent is taken only if a digit follows. In "2e" the number is just 2 and "e"
            // becomes a separate name, which the parser then refuses.
            if (j < s.size() && (s[j] == u'e' || s[j] == u'E')) {
                qsizetype k = j + 1;
                if (k < s.size() && (s[k] == u'+' || s[k] == u'-'))
                    ++k;
                if (k < s.size() && isAsciiDigit(s[k])) {
                    while (k < s.size() && isAsciiDigit(s[k]))
                        ++k;
                    j = k;
                }
            }
            m_tok.type = Token::Type::Number;
            bool ok = false;
            m_tok.number = s.mid(i, j - i).toDouble(&ok);
            // Catches literals too large for a double, such as 1e999, so constants in the tree are
            // finite.
            if (!ok || !std::isfinite(m_tok.number))
                throw EExpression(QStringLiteral("'%1' is not a valid number").arg(s.mid(i, j - i)));
            m_pos = j;
            return;
        }
        if (c == u'\'' || c == u'"') {
            QString t;
            qsizetype j = i + 1;
            while (true) {
                if (j >= s.size())
                    throw EExpression(QStringLiteral("Unterminated string"));
                if (s[j] == c) {
                    // A doubled quote stands for one quote inside the text: 'it''s' gives it's.
                    // The other kind of quote needs no doubling.
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        t += c;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                t += s[j++];
            }
            m_tok.type = Token::Type::Text;
            m_tok.text = t;
            m_pos = j;
            return;
        }
        if (isNameStart(c)) {
            qsizetype j = i + 1;
            while (j < s.size() && isNameChar(s[j]))
                ++j;
            m_tok.type = Token::Type::Name;
            m_tok.text = s.mid(i, j - i);
            m_pos = j;
            return;
        }
        // Set before the switch because the remaining tokens are one character long; the
        // comparison operators below may take a second one.
        m_pos = i + 1;
        switch (c.unicode()) {
        case u'(':
            m_tok.type = Token::Type::LParen;
            return;
        case u')':
            m_tok.type = Token::Type::RParen;
            return;
        case u',':
            m_tok.type = Token::Type::Comma;
            return;
        case u'+':
        case u'-':
        case u'*':
        case u'/':
        case u'^':
        case u'=':
            m_tok.type = Token::Type::Op;
            m_tok.text = QString(c);
            return;
        case u'<':
        case u'>':
            m_tok.type = Token::Type::Op;
            m_tok.text = QString(c);
            // Joins "<=", ">=" and "<>" only when the characters touch. With a space between them
            // they are two operators, and the second is refused where an operand is expected.
            if (m_pos < s.size() && (s[m_pos] == u'=' || (c == u'<' && s[m_pos] == u'>')))
                m_tok.text += s[m_pos++];
            return;
        default:
            throw EExpression(QStringLiteral("%1 not appropriate").arg(s.mid(i)));
        }
    }

    // Counts the parser's own recursion (parentheses, argument lists, chains of unary operators).
    struct Nesting {
        explicit Nesting(int &level) : m_level(level)
        {
            if (++m_level > kMaxDepth)
                raiseTooComplex();
        }
        ~Nesting() { --m_level; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;
        int &m_level;
    };

    NodePtr parseOr()
    {
        // Parentheses and function arguments come back through here, so they are counted here.
        // Parentheses leave no node behind, so the tree depth would not reveal them: ((1)) is a
        // single constant.
        const Nesting nesting(m_nesting);
        NodePtr left = parseAnd();
        while (isKeyword("OR")) {
            next();
            // The left side so far becomes the left child, so a OR b OR c is read as (a OR b) OR
            // c.
            left = makeNode(Node::Op::Or, std::move(left), parseAnd());
        }
        return left;
    }

    NodePtr parseAnd()
    {
        NodePtr left = parseNot();
        while (isKeyword("AND")) {
            next();
            left = makeNode(Node::Op::And, std::move(left), parseNot());
        }
        return left;
    }

    NodePtr parseNot()
    {
        // NOT covers the whole comparison after it: NOT a = b means NOT (a = b). It is not
        // accepted as an operand, so 1 = NOT 0 is a syntax error and needs parentheses.
        if (isKeyword("NOT")) {
            const Nesting nesting(m_nesting);
            next();
            return makeNode(Node::Op::Not, parseNot());
        }
        return parseComparison();
    }

    NodePtr parseComparison()
    {
        NodePtr left = parseAdditive();
        static const std::pair<const char *, Node::Op> ops[] = {{"=", Node::Op::Eq},  {"<>", Node::Op::Ne},
                                                                {"<", Node::Op::Lt},  {">", Node::Op::Gt},
                                                                {"<=", Node::Op::Le}, {">=", Node::Op::Ge}};
        // Comparisons chain from the left on their 1 or 0 results: 3 > 2 > 1 is (3 > 2) > 1, that
        // is 1 > 1, which gives 0.
        while (m_tok.type == Token::Type::Op) {
            const auto *found =
                std::find_if(std::begin(ops), std::end(ops), [&](auto &o) { return isOp(o.first); });
            if (found == std::end(ops))
                break;
            next();
            left = makeNode(found->second, std::move(left), parseAdditive());
        }
        return left;
    }

    NodePtr parseAdditive()
    {
        NodePtr left = parseMultiplicative();
        while (isOp("+") || isOp("-")) {
            const Node::Op op = isOp("+") ? Node::Op::Add : Node::Op::Sub;
            next();
            left = makeNode(op, std::move(left), parseMultiplicative());
        }
        return left;
    }

    NodePtr parseMultiplicative()
    {
        NodePtr left = parseUnary();
        while (isOp("*") || isOp("/")) {
            const Node::Op op = isOp("*") ? Node::Op::Mul : Node::Op::Div;
            next();
            left = makeNode(op, std::move(left), parseUnary());
        }
        return left;
    }

    NodePtr parseUnary()
    {
        if (isOp("-") || isOp("+")) {
            const Nesting nesting(m_nesting);
            const bool negate = isOp("-");
            next();
            NodePtr operand = parseUnary();
            // A plus sign leaves no node, so +'abc' stays a text, while a minus makes evaluation
            // convert its operand to a number.
            return negate ? makeNode(Node::Op::Neg, std::move(operand)) : std::move(operand);
        }
        return parsePower();
    }

    NodePtr parsePower()
    {
        NodePtr base = parsePrimary();
        if (isOp("^")) {
            const Nesting nesting(m_nesting);
            next();
            // The exponent goes through parseUnary, which allows a sign and groups from the right:
            // 2^-1 is 0.5 and 2^3^2 is 2^9 = 512. The base is read below the sign level, so -2^2
            // is -(2^2) = -4.
            return makeNode(Node::Op::Pow, std::move(base), parseUnary());
        }
        return base;
    }

    NodePtr parsePrimary()
    {
        switch (m_tok.type) {
        case Token::Type::Number: {
            auto n = makeNode(Node::Op::Const);
            n->value = ExprValue::fromNumber(m_tok.number);
            next();
            return n;
        }
        case Token::Type::Text: {
            auto n = makeNode(Node::Op::Const);
            n->value = ExprValue::fromText(m_tok.text);
            next();
            return n;
        }
        case Token::Type::LParen: {
            next();
            NodePtr inner = parseOr();
            if (m_tok.type != Token::Type::RParen)
                unexpected();
            next();
            return inner;
        }
        case Token::Type::Name: {
            // The three keywords cannot serve as names, so a missing operand, as in "a AND OR b",
            // is reported here and not taken for an identifier.
            if (isKeyword("AND") || isKeyword("OR") || isKeyword("NOT"))
                unexpected();
            auto n = makeNode(Node::Op::Name);
            n->name = m_tok.text;
            next();
            if (m_tok.type == Token::Type::LParen) {
                n->hasArgs = true;
                next();
                if (m_tok.type != Token::Type::RParen) {
                    while (true) {
                        // Each argument is a full expression. After a comma another one must
                        // follow, so "MAX(1,)" is refused.
                        n->kids.push_back(parseOr());
                        if (m_tok.type == Token::Type::Comma) {
                            next();
                            continue;
                        }
                        break;
                    }
                }
                if (m_tok.type != Token::Type::RParen)
                    unexpected();
                next();
                // makeNode saw no children when this node was made, so depth and its limit are
                // worked out again once the arguments are attached.
                for (const NodePtr &k : n->kids)
                    n->depth = std::max(n->depth, k->depth + 1);
                if (n->depth > kMaxDepth)
                    raiseTooComplex();
                // Only a name with parentheses is looked up, so a bare MAX goes to the handler as
                // an identifier. A built-in call never reaches the handler, which therefore cannot
                // replace it.
                if (const BuiltinInfo *b = findBuiltin(n->name.toUpper())) {
                    const int count = int(n->kids.size());
                    if (count < b->minArgs || (b->maxArgs >= 0 && count > b->maxArgs))
                        RaiseParamCountError();
                    n->op = Node::Op::Builtin;
                    n->builtin = b->id;
                }
            }
            return n;
        }
        default:
            unexpected();
        }
    }

    // A reference, not a copy: the text must outlive the parser. The finished tree holds its own
    // strings and does not depend on it.
    const QString &m_text;
    qsizetype m_pos = 0;
    int m_nesting = 0;
    Token m_tok;
};

// ---- evaluation ----

ExprValue eval(const Node &n, const ExprHandler &handler);

ExprValue boolValue(bool b)
{
    return ExprValue::fromNumber(b ? 1.0 : 0.0);
}

// Returns -1, 0 or 1. Two texts compare as texts even if both hold digits, so '10' is less than
// '9'. A number and a text compare as numbers if the text reads as one, so '10' = 10 holds;
// otherwise the number is turned into text.
int compareValues(const ExprValue &a, const ExprValue &b)
{
    double x = 0, y = 0;
    bool numeric = true;
    if (a.isNumber() && b.isNumber()) {
        x = a.number;
        y = b.number;
    } else if (a.isText() && b.isText()) {
        numeric = false;
    } else {
        const ExprValue &t = a.isText() ? a : b;
        double tv = 0;
        numeric = textToNumber(t.text, tv);
        x = a.isText() ? tv : a.number;
        y = b.isText() ? tv : b.number;
    }
    if (numeric)
        return x < y ? -1 : (x > y ? 1 : 0);
    const int c = a.toText().compare(b.toText());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Stops overflow and undefined results at the operation that made them: 1e308 * 10 raises an error
// instead of passing infinity on.
double checked(double v)
{
    if (std::isnan(v) || std::isinf(v))
        throw EExpression(QStringLiteral("Invalid floating point operation"));
    return v;
}

ExprValue evalBuiltin(const Node &n, const ExprHandler &handler)
{
    // Evaluates the argument anew on each use, handler calls included, so a branch should ask for
    // the same argument only once. The parser has already checked the count, so the indexes are
    // valid.
    auto arg = [&](int i) { return eval(*n.kids[i], handler); };
    switch (n.builtin) {
    case Builtin::Round:
        return ExprValue::fromNumber(checked(NumRound(arg(0).toNumber(), toIntArg(arg(1).toNumber()))));
    case Builtin::Abs:
        return ExprValue::fromNumber(std::fabs(arg(0).toNumber()));
    case Builtin::Int:
        return ExprValue::fromNumber(std::trunc(arg(0).toNumber()));
    case Builtin::Min:
    case Builtin::Max: {
        double r = arg(0).toNumber();
        for (int i = 1; i < int(n.kids.size()); ++i) {
            const double v = arg(i).toNumber();
            r = n.builtin == Builtin::Min ? std::min(r, v) : std::max(r, v);
        }
        return ExprValue::fromNumber(r);
    }
    case Builtin::If:
        // Only the chosen branch is evaluated, so IF(x = 0, 0, 10 / x) does not divide by zero.
        return arg(0).isTrue() ? arg(1) : arg(2);
    case Builtin::Upper:
        return ExprValue::fromText(arg(0).toText().toUpper());
    case Builtin::Lower:
        return ExprValue::fromText(arg(0).toText().toLower());
    case Builtin::Length:
        return ExprValue::fromNumber(double(arg(0).toText().size()));
    case Builtin::Copy: {
        const QString s = arg(0).toText();
        // Positions count from 1: COPY('abcdef', 2, 3) gives "bcd". A start below 1 is taken as 1,
        // and a negative count gives empty text.
        const int start = std::max(toIntArg(arg(1).toNumber()), 1);
        const int count = std::max(toIntArg(arg(2).toNumber()), 0);
        return ExprValue::fromText(s.mid(start - 1, count));
    }
    case Builtin::Trim:
        return ExprValue::fromText(arg(0).toText().trimmed());
    case Builtin::Str: {
        const double v = arg(0).toNumber();
        if (n.kids.size() == 1)
            return ExprValue::fromText(numberText(v));
        // With a second argument the number has that many decimals, kept between 0 and 15:
        // STR(2.5, 2) gives "2.50", while STR(2.5) gives "2.5".
        return ExprValue::fromText(QString::number(v, 'f', std::clamp(toIntArg(arg(1).toNumber()), 0, 15)));
    }
    case Builtin::None:
        break;
    }
    throw EExpression(QStringLiteral("Unknown function %1").arg(n.name));
}

ExprValue eval(const Node &n, const ExprHandler &handler)
{
    using Op = Node::Op;
    auto num = [&](int i) { return eval(*n.kids[i], handler).toNumber(); };
    switch (n.op) {
    case Op::Const:
        return n.value;
    case Op::Name: {
        std::optional<ExprValue> r;
        // The name is passed as written, without folding its case. A missing handler and a handler
        // that returns no value both end in the unknown identifier error.
        if (handler) {
            if (n.hasArgs) {
                std::vector<ExprValue> params;
                params.reserve(n.kids.size());
                for (const auto &k : n.kids)
                    params.push_back(eval(*k, handler));
                r = handler(n.name, &params);
            } else {
                r = handler(n.name, nullptr);
            }
        }
        if (!r)
            throw EExpression(QStringLiteral("Unknown identifier %1").arg(n.name));
        return *r;
    }
    case Op::Builtin:
        return evalBuiltin(n, handler);
    case Op::Neg:
        return ExprValue::fromNumber(-num(0));
    case Op::Not:
        return boolValue(!eval(*n.kids[0], handler).isTrue());
    case Op::Add: {
        const ExprValue a = eval(*n.kids[0], handler);
        const ExprValue b = eval(*n.kids[1], handler);
        // Plus joins only when both sides are texts: '2' + '3' is "23", but '2' + 3 is 5 and 'a' +
        // 3 is an error.
        if (a.isText() && b.isText())
            return ExprValue::fromText(a.text + b.text);
        return ExprValue::fromNumber(checked(a.toNumber() + b.toNumber()));
    }
    case Op::Sub:
        return ExprValue::fromNumber(checked(num(0) - num(1)));
    case Op::Mul:
        return ExprValue::fromNumber(checked(num(0) * num(1)));
    case Op::Div: {
        const double a = num(0);
        const double b = num(1);
        // Tested before dividing so that the user gets this message and not the general one from
        // checked.
        if (b == 0.0)
            throw EExpression(QStringLiteral("Division by zero"));
        return ExprValue::fromNumber(checked(a / b));
    }
    case Op::Pow:
        // A negative base with a fractional exponent gives NaN and 0 to a negative power gives
        // infinity; checked turns both into errors.
        return ExprValue::fromNumber(checked(std::pow(num(0), num(1))));
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: {
        const int c = compareValues(eval(*n.kids[0], handler), eval(*n.kids[1], handler));
        switch (n.op) {
        case Op::Eq:
            return boolValue(c == 0);
        case Op::Ne:
            return boolValue(c != 0);
        case Op::Lt:
            return boolValue(c < 0);
        case Op::Gt:
            return boolValue(c > 0);
        case Op::Le:
            return boolValue(c <= 0);
        default:
            return boolValue(c >= 0);
        }
    }
    case Op::And:
        // The right side is evaluated only if the left is true, so x <> 0 AND 10 / x > 1 works for
        // x = 0. The result is 1 or 0, not one of the operands. OR skips its right side when the
        // left is true.
        return boolValue(eval(*n.kids[0], handler).isTrue() && eval(*n.kids[1], handler).isTrue());
    case Op::Or:
        return boolValue(eval(*n.kids[0], handler).isTrue() || eval(*n.kids[1], handler).isTrue());
    }
    throw EExpression(QStringLiteral("Invalid expression"));
}

} // namespace

// An expression made this way has no tree, and evaluate refuses it until a compiled one is
// assigned.
Expression::Expression() = default;

Expression Expression::compile(const QString &text)
{
    Expression e;
    e.m_root = Parser(text).parseAll();
    return e;
}

ExprValue Expression::evaluate(const ExprHandler &handler) const
{
    if (!m_root)
        throw EExpression(QStringLiteral("Expression expected"));
    // The tree is only read, so one compiled expression can be evaluated repeatedly with different
    // handlers.
    return eval(*m_root, handler);
}

ExprValue EvaluateExpression(const QString &text, const ExprHandler &handler)
{
    // Parses the text on every call; for repeated use, keep the result of compile.
    return Expression::compile(text).evaluate(handler);
}
