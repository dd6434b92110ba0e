#pragma once

#include "core/Errors.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// The program's arithmetic expression language, shared by grid formulas and expression filters,
// report parameter defaults and number entry. An expression is parsed once (Expression::compile)
// and evaluated any number of times (for each row), with the names it contains resolved at
// evaluation time by an identifier handler.
//
// Language:
//   numbers 12, 1.5, .5, 1e3; texts 'it''s' or "say ""hi""" (the quote doubled inside);
//   + - * / ^ (power, right-associative), unary - and +, parentheses;
//   = <> < > <= >= (result 1 or 0); AND OR NOT (keywords in any letter case; 0 is false);
//   names: letters of any alphabet, digits, '_', '$' and '@' (not starting with a digit), with
//   an optional argument list: NAME or NAME(arg, ...).
// Precedence, lowest first: OR; AND; NOT; comparisons; + -; * /; unary - +; ^.
// Text and number: '+' of two texts joins them; otherwise arithmetic converts a text operand to a
// number ('.' or ',' as the decimal separator) and fails when it is not one. A comparison of a
// number with a text compares numbers when the text is a number, else the texts.
// Numbers are finite: a literal or text beyond the double range, "inf" or "nan" is no number, and
// a result that overflows raises. Nesting deeper than 500 levels (parentheses, operators,
// arguments) raises too.
//
// Names followed by an argument list are first looked up among the built-in functions:
//   ROUND(x, digits) (NumRound), ABS(x), INT(x) and TRUNC(x) (toward zero), MIN(a, b, ...),
//   MAX(a, b, ...), IF(c, a, b) and IIF(c, a, b) (only the chosen branch is evaluated), UPPER(s),
//   LOWER(s), LENGTH(s), COPY(s, start, count) and SUBSTR(s, start, count) (1-based), TRIM(s),
//   STR(x) and STR(x, decimals) (number as text, fixed decimals when given).
// Every other name goes to the handler together with its evaluated arguments (nullptr when the
// name has no argument list). A name that neither resolves raises EExpression.

struct ExprValue {
    enum class Kind { Number, Text };
    Kind kind = Kind::Number;
    double number = 0.0;
    QString text;

    static ExprValue fromNumber(double v) { return {Kind::Number, v, QString()}; }
    static ExprValue fromText(const QString &t) { return {Kind::Text, 0.0, t}; }
    bool isNumber() const { return kind == Kind::Number; }
    bool isText() const { return kind == Kind::Text; }
    // The value as text: a number with up to 15 significant digits ('.' as decimal separator).
    QString toText() const;
    // The value as a number; a text that is no number raises EExpression.
    double toNumber() const;
    // A condition's truth: a number other than 0, or a text that is a number other than 0.
    bool isTrue() const;
};

// The evaluator's error: bad syntax, an unknown name, division by zero, a wrong argument count,
// a text where a number is needed.
class EExpression : public EAppError
{
public:
    explicit EExpression(const QString &message) : EAppError(ErrorKind::BadInput, message) {}
};

// Resolves one name: its arguments (nullptr when written without an argument list), and returns a
// number or a text, or nothing when it does not know the name. It may raise EExpression itself.
using ExprHandler =
    std::function<std::optional<ExprValue>(const QString &identifier, const std::vector<ExprValue> *params)>;

// Raises EExpression with the wrong-argument-count text.
[[noreturn]] void RaiseParamCountError();

class Expression
{
public:
    struct Node;

    Expression();
    // Parses text; raises EExpression on bad syntax (text left over after a complete expression:
    // "<rest> not appropriate").
    static Expression compile(const QString &text);
    ExprValue evaluate(const ExprHandler &handler = {}) const;

private:
    std::shared_ptr<const Node> m_root;
};

// compile + evaluate in one call.
ExprValue EvaluateExpression(const QString &text, const ExprHandler &handler = {});
