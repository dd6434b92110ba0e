#pragma once

#include <QString>
#include <QVariant>

#include <vector>

// A workbook read whole before anything is imported from it: each sheet's name and its used range as
// rows of values (text as QString, numbers as double, cells with a date format as QDate or QDateTime,
// cached formula results as their value; empty cells invalid).
struct TWorkbookSheet {
    QString name;
    std::vector<std::vector<QVariant>> rows;
    QVariant cell(int row, int col) const;
};
struct TWorkbook {
    std::vector<TWorkbookSheet> sheets;
};

// Limits a workbook is held to, set here in one place: well above a workbook of 100,000 rows, far below what
// exhausts the memory. The archive's sizes are checked before anything is unpacked; what the workbook would
// take once loaded (cells, rows, the cells' text) is counted while its parts are unpacked, and reading stops
// as soon as a limit is passed.
struct TWorkbookLimits {
    qint64 maxFileBytes = 256ll << 20;     // the file itself
    qint64 maxPartBytes = 256ll << 20;     // one part of an ".xlsx" archive, unpacked
    qint64 maxUnpackedBytes = 512ll << 20; // all parts together, unpacked
    qint64 maxParts = 10000;
    // Cells of all sheets together, counted over the rows and columns the cells present span (a sheet is
    // read as a table of that size), before any of it is built; for an old-format workbook, the cells its
    // sheets declare.
    qint64 maxCells = 5000000;
    // Rows of all sheets together, and the last row a sheet may use.
    qint64 maxRows = 1048576;
    // Bytes of the cells' text as loaded: a text that several cells share counts at every cell.
    qint64 maxTextBytes = 64ll << 20;
    // What the workbook would take in memory once read, estimated from its cells as they are counted: each
    // cell at what a cell costs read (an inline text as a shared one), a formula cell at what a formula
    // costs, and the text at every cell. A workbook of 100,000 rows of twenty short cells takes about 260 MB;
    // a workbook made small on disk to fill the memory passes it and is refused while its parts are checked.
    qint64 maxLoadBytes = 320ll << 20;
    static constexpr qint64 CellBytes = 100;
    static constexpr qint64 FormulaCellBytes = 700;
    static constexpr qint64 TextBytesFactor = 3;
};

// Reads an ".xlsx" workbook. A file that is too large, not an archive, an archive whose parts unpack
// beyond the limits, or a damaged workbook raises EAppError (BadInput) with a message naming the file.
TWorkbook ReadWorkbook(const QString &file, const TWorkbookLimits &limits = {});
// Column letters of a 0-based column: A..Z, then AA, AB ...
QString XlsColumnName(int col);
