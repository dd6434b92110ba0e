/*
 * Pins down the grammar, the arithmetic and the refusals of the expression evaluator. Two helpers
 * turn an outcome into one string, either the result's text or the error message, so that most
 * cases are rows of plain text. Names the evaluator does not know go to an optional handler during
 * evaluation, which lets one compiled expression follow changing values. Bad input has to end in
 * EExpression, not in a crash or a made-up value.
 */
#include "core/ExprEval.h"

#include <gtest/gtest.h>

namespace
{
QString evalText(const QString &expr, const ExprHandler &h = {})
{
    return EvaluateExpression(expr, h).toText();
}

// Catches EExpression alone, so another kind of exception escapes and fails the test. The marker
// "<no error>" stands for a normal result, and the refusal tests compare against it.
QString errorOf(const QString &expr, const ExprHandler &h = {})
{
    try {
        EvaluateExpression(expr, h);
    } catch (const EExpression &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}
} // namespace

TEST(ExprEval, PrecedenceAndTypes)
{
    // Power binds tighter than unary minus, so -2 ^ 2 is -(2 ^ 2) = -4, and it groups from the
    // right: 2 ^ (3 ^ 2) = 2 ^ 9 = 512. Two texts compare as text, so '2' < '10' is false, but
    // '10' >= 9 compares numbers. The ROUND rows are not mirror images (2.35 and -2.34), so
    // symmetric rounding would break them. The 1 / 0 in the IIF branch not chosen must raise
    // nothing.
    const struct {
        const char *expr;
        const char *result;
    } cases[] = {
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"10 - 4 - 3", "3"},
        {"12 / 4 / 3", "1"},
        {"-2 ^ 2", "-4"},
        {"2 ^ 3 ^ 2", "512"},
        {"2 * -3", "-6"},
        {"1.5 + .25", "1.75"},
        {"1e3 / 8", "125"},
        {"0.1 + 0.2", "0.3"},
        {"'ab' + \"c\"\"d\"", "abc\"d"},
        {"'it''s'", "it's"},
        {"'2,5' * 2", "5"},
        {"1 + 2 = 3", "1"},
        {"3 <> 3", "0"},
        {"2 < 10", "1"},
        {"'2' < '10'", "0"},
        {"'10' >= 9", "1"},
        {"'abc' = 'abc' AND 1 < 2", "1"},
        {"1 > 2 or not 0", "1"},
        {"NOT 1 = 1", "0"},
        {"round(2.345, 2)", "2.35"},
        {"ROUND(-2.345, 2)", "-2.34"},
        {"ABS(-3) + INT(-2.7) + TRUNC(2.7)", "3"},
        {"MIN(4, 2, 8) * MAX(1, 5)", "10"},
        {"IIF(1 > 0, 'yes', 1 / 0)", "yes"},
        {"IF(0, 1, 2)", "2"},
        {"UPPER('abc') + LOWER('DE')", "ABCde"},
        {"LENGTH('abcd')", "4"},
        {"COPY('abcdef', 2, 3) + SUBSTR('xyz', 3, 5)", "bcdz"},
        {"TRIM('  a ')", "a"},
        {"STR(2.5, 2)", "2.50"},
        {"STR(1 / 4)", "0.25"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(evalText(QString::fromUtf8(c.expr)), QString::fromUtf8(c.result)) << c.expr;
}

TEST(ExprEval, ErrorsNeverCrashOrGiveZero)
{
    EXPECT_EQ(errorOf("1 / 0"), "Division by zero");
    EXPECT_EQ(errorOf("1 2"), "2 not appropriate");
    EXPECT_EQ(errorOf("abc"), "Unknown identifier abc");
    EXPECT_EQ(errorOf("ROUND(2.5)"), QStringLiteral("Неверное кол-во параметров"));
    EXPECT_EQ(errorOf("IF(1, 2)"), QStringLiteral("Неверное кол-во параметров"));
    // 'x' * 2 fails because the text is no number, unlike '2,5' * 2 above, which gives 5. (-1) ^
    // 0.5 has no real result.
    const char *bad[] = {"",    "(1 + 2", "1 +",     "'abc",  "1 # 2",
                         "* 3", "f(1,",   "'x' * 2", "AND 1", "(-1) ^ 0.5"};
    for (const char *b : bad)
        EXPECT_NE(errorOf(b), "<no error>") << b;
}

TEST(ExprEval, HostileInputIsRefusedNotCrashed)
{
    // Deep enough to exhaust the stack of a parser or evaluator that recurses without a limit.
    // Flat chains such as 1+1+... are refused at this length too, while 300 links pass below.
    const int deep = 200000;
    // The number rows must be refused because they leave the range of a double, which ends near
    // 1.8e308. ROUND(1e300, 10) is among them: scaling by 10^10 would give 1e310. The words 'inf'
    // and 'nan' must not turn into numbers either.
    const QString refused[] = {
        QString(deep, u'(') + u'1' + QString(deep, u')'),
        QString(deep, u'-') + u'1',
        QStringLiteral("NOT ").repeated(deep) + u'1',
        QStringLiteral("2^").repeated(deep) + u'1',
        QStringLiteral("1+").repeated(deep) + u'1',
        QStringLiteral("1 OR ").repeated(deep) + u'1',
        QStringLiteral("ABS(").repeated(deep) + u'1' + QString(deep, u')'),
        QStringLiteral("f(").repeated(deep),
        QString(deep, u'('),
        QStringLiteral("1e400"),
        QString(400, u'9'),
        QStringLiteral("-1e309 + 1"),
        QStringLiteral("'inf' + 1"),
        QStringLiteral("ABS('nan')"),
        QStringLiteral("ROUND(1e300, 10)"),
        QStringLiteral("1e308 * 10"),
        QStringLiteral("10 ^ 400"),
        QStringLiteral("'abc"),
        QStringLiteral("\"abc''"),
        QStringLiteral("   "),
        QStringLiteral("\u0661\u0662"), // digits of another script are no number here
    };
    for (const QString &text : refused)
        EXPECT_NE(errorOf(text), "<no error>") << text.left(40).toStdString();

    // Nesting a person writes still works, and out-of-range integer arguments are clamped.
    const struct {
        QString expr;
        const char *result;
    } accepted[] = {
        {QString(100, u'(') + u'7' + QString(100, u')'), "7"},
        {QStringLiteral("1+").repeated(300) + u'1', "301"},
        {QString(50, u'-') + u'3', "3"},
        {QStringLiteral("COPY('abc', 1e20, 1) + COPY('abc', -1e20, 1e20)"), "abc"},
        {QStringLiteral("STR(1.5, 1e20) = STR(1.5, 15)"), "1"},
        {QStringLiteral("ROUND(2.5, -1e20)"), "2"},
        {QStringLiteral("1e308"), "1e+308"},
    };
    for (const auto &c : accepted)
        EXPECT_EQ(evalText(c.expr), QString::fromUtf8(c.result)) << c.expr.left(40).toStdString();
}

TEST(ExprEval, HandlerResolvesNamesForEachEvaluation)
{
    double x = 0;
    QStringList calls;
    const ExprHandler handler = [&](const QString &name,
                                    const std::vector<ExprValue> *params) -> std::optional<ExprValue> {
        // Records each lookup, with the parameter count for a call, so the test can prove how
        // often the handler was asked.
        calls << name + (params ? QStringLiteral("(%1)").arg(params->size()) : QString());
        const QString up = name.toUpper();
        if (up == "X")
            return ExprValue::fromNumber(x);
        // A null params means the name was written without parentheses. It has to be checked
        // before the first parameter is read; a bare COLUMN then reports a wrong parameter count.
        if (up == "COLUMN") {
            if (!params)
                RaiseParamCountError();
            return ExprValue::fromText(QStringLiteral("col%1").arg((*params)[0].toText()));
        }
        if (name.startsWith(u'@'))
            return std::nullopt; // no such field
        // Other names stand for their own text, which is why abc = 'abc' holds in the filter at
        // the end.
        return ExprValue::fromText(name);
    };
    // Compiled once and evaluated twice with x changed in between: 2 * 1.2 = 2.4, then 3.3333 *
    // 1.2 = 3.99996, rounded to 4. The two recorded calls show one lookup per evaluation and no
    // value kept from the first.
    const Expression e = Expression::compile("ROUND(X * 1.2, 2)");
    x = 2;
    EXPECT_EQ(e.evaluate(handler).toText(), "2.4");
    x = 3.3333;
    EXPECT_EQ(e.evaluate(handler).toText(), "4");
    EXPECT_EQ(calls, QStringList({"X", "X"}));

    EXPECT_EQ(evalText("COLUMN(1 + 1) + '|' + abc", handler), "col2|abc");
    EXPECT_EQ(evalText(QStringLiteral("НАЧАЛОМЕСЯЦА"), handler), QStringLiteral("НАЧАЛОМЕСЯЦА"));
    EXPECT_EQ(errorOf("COLUMN", handler), QStringLiteral("Неверное кол-во параметров"));
    EXPECT_EQ(errorOf("@NOFIELD = 1", handler), "Unknown identifier @NOFIELD");
    // A filter as the filter dialog writes it.
    x = 5;
    EXPECT_TRUE(EvaluateExpression("(x > 4) and (abc = 'abc')", handler).isTrue());
}
