#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// Reading of SQL text for the data layer: named parameters, macros and the clauses of a select.
// Literals ('...'), quoted identifiers ("...") and comments (-- and /* */) are never looked into.
namespace FibSql
{

bool isIdentChar(QChar c);

// When a literal, a quoted identifier or a comment starts at position i of s: the position just past
// it (the text's length when it is not closed). Otherwise i itself.
int skipNonCode(const QString &s, int i);

// A statement whose ":name" parameters became "?"; names[i] is the name of the i-th "?" (the same
// name may occur several times).
struct ParsedSql {
    QString sql;
    QStringList names;
};
ParsedSql parseParams(const QString &text);
// The distinct parameter names of a text, in order of first occurrence.
QStringList paramNames(const QString &text);

// Macros "@@name@" and "@@name%default@": their names, and the text with each macro replaced by
// the value given by lookup (a null value gives the default).
struct Macro {
    QString name;
    QString defaultText;
};
QList<Macro> macros(const QString &text);
QString expandMacros(const QString &text, const std::function<QVariant(const QString &)> &lookup);

// "expr = :name" becomes "expr is null" for each parameter whose value isNull says is NULL, so a NULL
// parameter matches NULL columns instead of nothing.
QString nullParamsToIsNull(const QString &text, const std::function<bool(const QString &)> &isNull);

// The main statement's clauses (outside parentheses, literals and comments).
QString mainWhereClause(const QString &select);
QString setMainWhereClause(const QString &select, const QString &where);
QString orderClause(const QString &select);
QString setOrderClause(const QString &select, const QString &order);
// Adds a condition to the main WHERE with "and" (or makes it the WHERE).
QString addCondition(const QString &select, const QString &condition);
// The first table after the main FROM and its alias (empty when none).
bool mainTable(const QString &select, QString *table, QString *alias);
// Position (0-based) of the last whole word "from" outside literals, comments and quoted names; -1.
int lastFromWord(const QString &text);

// The expression of the main select list's item that gives the column `field` (by its alias, or by the
// column name of a plain column reference), without the alias; empty when no item gives it (a macro, "*").
QString selectItemExpression(const QString &select, const QString &field);

// An identifier as Firebird needs it written: plain upper-case names as they are, others quoted.
QString quoteIdent(const QString &name);

} // namespace FibSql
