#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <vector>

// An error of a report template or of an expression in it: the message and, when known, the line of
// the template source it comes from (1-based; 0 = unknown).
class ReportError : public std::runtime_error
{
public:
    explicit ReportError(const QString &msg, int line = 0)
        : std::runtime_error(msg.toStdString()), m_message(msg), m_line(line)
    {
    }
    const QString &message() const { return m_message; }
    int line() const { return m_line; }

private:
    QString m_message;
    int m_line;
};

struct ReportExprNode;

// What an expression of a template reaches: fields of datasets, variables, functions and the sums
// over a band. The renderer answers.
class ReportExprContext
{
public:
    virtual ~ReportExprContext() = default;
    virtual QVariant field(const QString &dataset, const QString &field) = 0;
    virtual QVariant identifier(const QString &name) = 0;
    virtual QVariant call(const QString &name, const QVariantList &args) = 0;
    // SUM, COUNT, MIN, MAX, AVG over the rows of the band being totalled; arg may be null (COUNT()).
    virtual QVariant aggregate(const QString &fn, const ReportExprNode *arg) = 0;
};

// A compiled expression of a text object: 'text', numbers, dataset."FIELD", variables, function
// calls, aggregates, + - * / and comparisons. Compiled once per template, evaluated per row.
class ReportExpression
{
public:
    ReportExpression() = default;
    explicit ReportExpression(const QString &source); // throws ReportError on a syntax error
    ~ReportExpression();
    ReportExpression(ReportExpression &&) noexcept;
    ReportExpression &operator=(ReportExpression &&) noexcept;

    QVariant evaluate(ReportExprContext &ctx) const;
    const QString &source() const { return m_source; }
    bool usesAggregate() const { return m_aggregate; }

    static QVariant evaluateNode(const ReportExprNode *n, ReportExprContext &ctx);

private:
    QString m_source;
    std::unique_ptr<ReportExprNode> m_root;
    bool m_aggregate = false;
};

// Display of a value by a format: numbers by a pattern such as "#,##0.00" or "0.000", dates and times
// by a Qt date pattern ("dd.MM.yyyy"); an empty format gives the plain text (dates as dd.MM.yyyy).
QString ReportFormatValue(const QVariant &v, const QString &format);
