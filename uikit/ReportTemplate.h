#pragma once

#include "uikit/ReportExpr.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

// The report template: our own XML, stored as it is written in rep_items.REPORT_FORM. Lengths are in
// millimetres, font sizes in points. See ReportTemplate.cpp for the element and attribute names.

// A piece of an object's text: literal text, or an expression written in [brackets], optionally with
// a display format of its own after a colon: [SUM(Lines."AMOUNT"):#,##0.00], [Date:dd.MM.yyyy].
struct ReportTextSegment {
    QString literal;
    std::shared_ptr<ReportExpression> expr;
    QString format; // empty: the object's format
};

struct ReportObject {
    enum Kind { Text, Line, Rect, Picture, Barcode } kind = Text;
    QString name;
    int line = 0; // source line, for messages
    QRectF rect;  // Line: from topLeft to bottomRight
    int tag = 0;

    // Text and barcode
    QString text;
    std::vector<ReportTextSegment> segments;
    QString format;
    QFont font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    bool wrap = false;
    bool stretch = false;
    bool frame = false;
    QColor color = Qt::black;

    // Line and rectangle
    double penWidth = 0.2; // mm
    QColor fill;           // invalid: no fill

    // Picture: the bytes an expression gives (a blob field) or a file
    std::shared_ptr<ReportExpression> source;
    QString file;
    bool keepAspect = true;

    bool usesAggregate() const;
};

struct ReportBand {
    enum Kind {
        PageHeader,
        PageFooter,
        ReportTitle,
        ReportSummary,
        MasterData,
        DetailData,
        DataHeader,
        DataFooter,
        GroupHeader,
        GroupFooter
    } kind = MasterData;
    int line = 0;
    double height = 0;
    bool stretch = false;
    std::vector<ReportObject> objects;

    // Data bands
    QString dataset;
    std::unique_ptr<ReportBand> header, footer;
    struct Group {
        std::shared_ptr<ReportExpression> condition;
        std::unique_ptr<ReportBand> header, footer;
    };
    std::vector<Group> groups; // outermost first
    std::vector<std::unique_ptr<ReportBand>> details;
};

struct ReportPageDef {
    int line = 0;
    double width = 210, height = 297; // height 0: a receipt roll, as long as its contents
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    std::unique_ptr<ReportBand> pageHeader, pageFooter, title, summary;
    std::vector<std::unique_ptr<ReportBand>> data;
    bool continuous() const { return height <= 0; }
};

struct ReportVariableDef {
    QString category, name;
    QVariant value;
};

struct ReportTemplate {
    QString name;
    std::vector<ReportPageDef> pages;
    std::vector<ReportVariableDef> variables;
    bool usesTotalPages = false;

    // Throws ReportError with the source line of the fault.
    static std::shared_ptr<ReportTemplate> parse(const QByteArray &xml);
    // The names of the datasets that the bands are bound to, in order of appearance.
    QStringList datasetNames() const;
};

// Parses the text of an object into literal pieces and [expressions]; throws ReportError.
std::vector<ReportTextSegment> ReportParseText(const QString &text, int line);
