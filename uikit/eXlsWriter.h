#pragma once

#include "uikit/ReportRender.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

// Writes ".xlsx" workbooks: texts always as strings (never formulas), numbers with the built-in format
// "0.00", the grid's title style, thin borders and column widths in pixels.
class TXlsxWriter
{
public:
    enum Style {
        stText,   // left, vertically centred, thin border
        stNumber, // right, "0.00", vertically centred, thin border
        stTitle,  // bold, white on dark red, wrapped, thin border
        stTitleCentred,
        stStruck // a refused row: struck out in red
    };
    explicit TXlsxWriter(const QString &file);
    ~TXlsxWriter();
    TXlsxWriter(const TXlsxWriter &) = delete;
    TXlsxWriter &operator=(const TXlsxWriter &) = delete;

    // Adds a sheet; the name is cut to 31 characters, freed of the characters a sheet name cannot hold
    // and made unique. Returns the sheet index.
    int addSheet(const QString &name);
    QString sheetName(int sheet) const { return m_names.value(sheet); }
    void text(int sheet, int row, int col, const QString &value, Style style = stText);
    void number(int sheet, int row, int col, double value, Style style = stNumber);
    // A number or a date and time with a number format of the workbook's own ("#,##0.00", "dd.mm.yyyy";
    // empty: the general format), right-aligned with the thin border.
    void number(int sheet, int row, int col, double value, const QString &numFormat);
    void dateTime(int sheet, int row, int col, const QDateTime &value, const QString &numFormat);
    void columnPixels(int sheet, int col, int pixels);
    // A link to a range of this workbook ("'Sheet'!A5:A5"); the cell shows the target itself, so a
    // reader that knows no links still finds it.
    void link(int sheet, int row, int col, const QString &target);
    // Writes the file; false with the reason in *error when it cannot be written.
    bool close(QString *error = nullptr);

    // ".xlsx" in place of any extension the name has.
    static QString WithXlsxExtension(const QString &file);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QStringList m_names;
};

// The report engine's spreadsheet target: each line of each page becomes a row of cells. A text that shows
// one value alone is written typed: a number as a number (with the decimals of its display format when the
// format gives them), a date or time as a date with a date format; every other text as a string.
bool ReportExportXlsx(const ReportPreparedPages &pages, const QString &file, QString *error);
