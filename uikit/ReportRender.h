#pragma once

#include "uikit/ReportData.h"
#include "uikit/ReportTemplate.h"

#include <QDateTime>
#include <QImage>
#include <QSizeF>

#include <functional>
#include <vector>

class QPainter;

// One object placed on a prepared page: its final text and place (mm from the page's top left).
struct PreparedObject {
    ReportObject::Kind kind = ReportObject::Text;
    QString name;
    QRectF rect;  // Line: from topLeft to bottomRight
    QString text; // Text: the shown text; Barcode: the 13 digits
    // A text that shows one value alone: the value and its display format, so that a workbook gets the
    // number or date itself (invalid for any other text)
    QVariant value;
    QString format;
    // A wrapped text broken into its lines once, at layout, so that every device shows the same lines
    QStringList lines;
    double lineHeight = 0; // mm, with lines
    QFont font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    bool wrap = false;
    bool frame = false;
    QColor color = Qt::black;
    QColor fill;
    double penWidth = 0.2;
    QImage image;
    bool keepAspect = true;
    int tag = 0;
};

struct PreparedPage {
    QSizeF size; // mm
    double marginLeft = 0, marginRight = 0;
    std::vector<PreparedObject> objects;
};

struct ReportPreparedPages {
    std::vector<PreparedPage> pages;
    // Every text of every page, in placing order (tests and searches).
    QStringList texts() const;
};

// What the renderer asks the report for.
struct ReportRenderEnv {
    std::function<ReportDataSet *(const QString &)> dataset;                     // nullptr: no such dataset
    std::function<bool(const QString &, QVariant &)> variable;                   // false: no such variable
    std::function<bool(const QString &)> hasFunction;                            // a declared user function
    std::function<QVariant(const QString &, const QVariantList &)> userFunction; // name upper-cased
    std::function<void(const ReportObject &, PreparedObject &)> beforePrint;
    QDateTime now;
};

// Lays the bands out over the datasets into pages. Throws ReportError (with the template line).
ReportPreparedPages ReportRender(const ReportTemplate &t, const ReportRenderEnv &env);

// Paints a prepared page at a scale of pxPerMm device pixels per millimetre.
void ReportPaintPage(QPainter &p, const PreparedPage &page, double pxPerMm);

// The lines of a text broken at blanks to fit a width (mm), with the height of one line (mm).
QStringList ReportBreakText(const QFont &font, const QString &text, double widthMm, double *lineHeightMm);

// EAN-13: the 13 digits for 12 or 13 given (the check digit computed), empty when not digits.
QString ReportEan13Digits(const QString &code);
// The 95 modules of the code, '1' for a bar.
QString ReportEan13Modules(const QString &digits13);
