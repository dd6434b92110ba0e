#pragma once

#include "uikit/ReportRender.h"

#include <QString>

class QPagedPaintDevice;

// Writers of a prepared report. Each returns false and fills *error when the file cannot be written.
bool ReportExportPdf(const ReportPreparedPages &pages, const QString &file, QString *error = nullptr);
// Rows of texts: the texts of one line of the page in the order of their places, separated by sep.
QString ReportToCsv(const ReportPreparedPages &pages, QChar sep = ';');
bool ReportExportCsv(const ReportPreparedPages &pages, const QString &file, QString *error = nullptr);
// The texts of every page in rows, as ReportToCsv lays them out: one row a line, in the order of places.
std::vector<std::vector<const PreparedObject *>> ReportTextRows(const ReportPreparedPages &pages);

// The same rows with each text in a column of the report's own: texts that begin at the same place (within a
// millimetre) on any line share a column, so a total stands under the column it totals. A text that meets a
// place already taken on its line goes to the next free column.
std::vector<std::vector<std::pair<int, const PreparedObject *>>> ReportColumnRows(const ReportPreparedPages &pages);

// Plain text for dot-matrix and receipt printers: the texts on a grid of characters. A column is
// charWidthMm wide (0: 1.5 mm on pages up to 80 mm, which gives 48 columns on 80 mm paper and 32 on
// 58 mm, else 2.54 mm, ten to the inch); pages end with a form feed unless the page is a roll.
struct ReportTextOptions {
    double charWidthMm = 0;
    QString encoding = QStringLiteral("UTF-8"); // or "IBM866", "windows-1251" for the printer
};
QString ReportToText(const ReportPreparedPages &pages, const ReportTextOptions &opt = {});
bool ReportExportText(const ReportPreparedPages &pages, const QString &file,
                      const ReportTextOptions &opt = {}, QString *error = nullptr);

// The message of a finished export: "Экспорт завершен." and the whole path of the file written, so that it
// can be found.
QString ExportDoneText(const QString &file);

// Paints the pages on a paged device (a printer or a PDF writer), one device page per page, each
// with its own size; false when there is nothing to paint or the device refuses the job.
bool ReportPaintPages(QPagedPaintDevice &dev, const ReportPreparedPages &pages, int copies = 1);

// What the person is told of a document a printer did not take (missing, stopped, refusing jobs): the
// printer named, and that nothing was printed. The spooler's own reason goes to the program log.
QString PrintRefusedText(const QString &printerName);

// Prints on the printer of that name without a dialog (an empty name: the system's default).
bool ReportPrint(const ReportPreparedPages &pages, const QString &printerName, int copies,
                 QString *error = nullptr);
