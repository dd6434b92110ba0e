#pragma once

#include "core/Errors.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// An error of a report template or of an expression in it: the message and, when known, the line of
// the template source it comes from (1-based; 0 = unknown).
class ReportError : public EAppError
{
public:
    explicit ReportError(const QString &msg, int line = 0) : EAppError(ErrorKind::BadInput, msg), m_line(line)
    {
    }
    int line() const { return m_line; }

private:
    int m_line;
};

// A prepared report that the printer did not take: the printer's name and the spooler's reason.
class EPrintRefused : public ReportError
{
public:
    EPrintRefused(const QString &printer, const QString &reason) : ReportError(reason), m_printer(printer) {}
    const QString &printer() const { return m_printer; }

private:
    QString m_printer;
};

// Shows an error of a report run where the person asked for it: a print the printer did not take as the
// printer's refusal, any other as the error it is.
void ShowReportError(const EAppError &error);

class ReportExpression;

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
    virtual QVariant aggregate(const QString &fn, const ReportExpression *arg) = 0;
};

// A compiled expression of a text object. The language is the program's expression language
// (core/ExprEval.h) with what reports add: dataset."FIELD" (also <dataset."FIELD"> and
// dataset.FIELD), variables by name, the report's user functions, [Page#]-style names, and the
// totals SUM(x), COUNT(), AVG(x), MIN(x), MAX(x) over the rows of a band. An expression that is a
// single field or variable gives its value as it is (a date stays a date for its format).
class ReportExpression
{
public:
    explicit ReportExpression(const QString &source); // throws ReportError on a syntax error
    ~ReportExpression();

    QVariant evaluate(ReportExprContext &ctx) const; // throws ReportError
    const QString &source() const { return m_source; }
    bool usesAggregate() const { return !m_aggregates.empty(); }

private:
    struct FieldRef {
        QString dataset, field;
    };
    struct Aggregate {
        QString fn;
        std::unique_ptr<ReportExpression> arg;
    };
    QString m_source;
    std::shared_ptr<const void> m_compiled; // the shared evaluator's compiled form
    std::vector<FieldRef> m_fields;         // @f<n> in the compiled text
    std::vector<Aggregate> m_aggregates;    // @a<n>
    std::optional<FieldRef> m_singleField;
    QString m_singleName;
};

// Display of a value by a format: numbers by a pattern such as "#,##0.00" or "0.000", dates and times
// by a Qt date pattern ("dd.MM.yyyy"); an empty format gives the plain text (dates as dd.MM.yyyy).
QString ReportFormatValue(const QVariant &v, const QString &format);
