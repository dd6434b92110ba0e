/*
 * Turns the prepared pages of a report into files and print jobs along two routes.
 * ReportPaintPages draws the pages on a paged device; the PDF export and printing both go through
 * it, printing by way of a temporary PDF handed to CUPS. CSV, plain text and the row and column
 * tables start from textLines, which regroups a page's loose objects into lines by their positions
 * in millimetres. Rows and lines hold pointers into the given pages, so the pages must outlive
 * them unchanged.
 */
#include "uikit/ReportExport.h"

#include "core/LocaleText.h"
#include "core/DbErrorText.h"
#include "core/UiServices.h"
#include "uikit/ReportExpr.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <algorithm>
#include <map>

namespace
{

// ExactMatch keeps a size that is merely close to a standard one as a custom size; a fuzzy match
// could replace it with the standard size.
QPageSize pageSizeOf(const PreparedPage &pg)
{
    return QPageSize(pg.size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

// Open, write and commit stop at the first failure. Only commit puts the data under the target
// name, so after a short write the earlier file stays as it was.
bool writeFile(const QString &file, const QByteArray &data, QString *error)
{
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// Texts of a page grouped into lines: objects whose tops lie within 1 mm share a line.
struct TextLine {
    // top is set by the object that opens the line and then stays; bottom grows with the lowest
    // object added.
    double top = 0, bottom = 0;
    std::vector<const PreparedObject *> items;
};

// Sorts by top, opens a new line when an object lies more than 1 mm below the first object of the
// current line, then orders each line from left to right. Tops 10.0, 10.8 and 11.5 give one line
// with the first two and another for 11.5, although it is only 0.7 below its neighbour.
std::vector<TextLine> textLines(const PreparedPage &pg, bool withRules)
{
    std::vector<const PreparedObject *> objs;
    for (const auto &o : pg.objects) {
        // Only level lines count as rules; upright and slanting ones are left out of the result.
        const bool rule = o.kind == ReportObject::Line && qAbs(o.rect.top() - o.rect.bottom()) < 0.01;
        if (o.kind == ReportObject::Text || o.kind == ReportObject::Barcode || (withRules && rule))
            objs.push_back(&o);
    }
    std::stable_sort(objs.begin(), objs.end(), [](auto a, auto b) { return a->rect.top() < b->rect.top(); });
    std::vector<TextLine> lines;
    bool lastIsRule = false;
    for (const PreparedObject *o : objs) {
        // a rule is a line of its own: it never shares one with the texts just above or below it
        const bool rule = o->kind == ReportObject::Line;
        if (lines.empty() || o->rect.top() > lines.back().top + 1.0 || rule != lastIsRule)
            lines.push_back({o->rect.top(), o->rect.top(), {}});
        lastIsRule = rule;
        TextLine &l = lines.back();
        l.items.push_back(o);
        l.bottom = std::max(l.bottom, o->kind == ReportObject::Line ? o->rect.top() : o->rect.bottom());
    }
    for (auto &l : lines)
        std::stable_sort(l.items.begin(), l.items.end(),
                         [](auto a, auto b) { return a->rect.left() < b->rect.left(); });
    return lines;
}

// Splits a text into lines of at most width characters, breaking at blanks where it can.
QStringList wrapText(const QString &text, int width, bool wrap)
{
    QStringList out;
    for (const QString &para : text.split('\n')) {
        if (!wrap || width <= 0) {
            out << para;
            continue;
        }
        QString rest = para;
        while (rest.size() > width) {
            // The search starts at index width, so a blank right after a full line counts: "one
            // two three" at width 7 breaks into "one two" and "three".
            int cut = rest.lastIndexOf(' ', width);
            // Without a usable blank the word itself is cut. cut is then at least 1, so rest
            // shrinks and the loop ends.
            if (cut <= 0)
                cut = width;
            out << rest.left(cut).trimmed();
            rest = rest.mid(cut).trimmed();
        }
        out << rest;
    }
    return out;
}

} // namespace

// Copies follow one another as whole documents: two pages in three copies come out as 1, 2, 1, 2,
// 1, 2. A number of copies below 1 counts as 1.
bool ReportPaintPages(QPagedPaintDevice &dev, const ReportPreparedPages &pages, int copies)
{
    if (pages.pages.empty())
        return false;
    dev.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // Set before begin, which opens the first device page with this size.
    dev.setPageSize(pageSizeOf(pages.pages.front()));
    QPainter p;
    if (!p.begin(&dev)) // a printer or file that refuses the job: nothing was output
        return false;
    // Device units per millimetre, about 23.6 at 600 dpi.
    const double k = dev.logicalDpiX() / 25.4;
    bool first = true;
    for (int c = 0; c < std::max(1, copies); ++c)
        for (const auto &pg : pages.pages) {
            // begin has already opened a page, so newPage starts with the second one. The size
            // comes before newPage because it applies to the page being started.
            if (!first) {
                dev.setPageSize(pageSizeOf(pg));
                dev.newPage();
            }
            first = false;
            ReportPaintPage(p, pg, k);
        }
    return p.end();
}

QString ExportDoneText(const QString &file)
{
    return GetLocaleText(QStringLiteral("System"), 250, QStringLiteral("Экспорт завершен.")) +
           QLatin1Char('\n') + QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
}

bool ReportExportPdf(const ReportPreparedPages &pages, const QString &file, QString *error)
{
    // written aside and put in place only when complete: a failed export keeps an earlier file
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    bool painted = false;
    {
        // The writer draws into f and must be gone before f is committed or cancelled, hence the
        // inner block.
        QPdfWriter w(&f);
        w.setResolution(600);
        w.setCreator(QStringLiteral("Tavernalink"));
        painted = ReportPaintPages(w, pages);
    }
    // ReportPaintPages gives the same false for an empty report and a refusing device; the message
    // tells them apart by the page count.
    if (!painted) {
        f.cancelWriting();
        if (error)
            *error = pages.pages.empty() ? QStringLiteral("Отчет не подготовлен")
                                         : QStringLiteral("Не удалось записать файл %1").arg(file);
        return false;
    }
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// Each line becomes one record ending in CRLF, with no mark between pages. A gap on a line leaves
// no empty cell, so records may differ in length.
QString ReportToCsv(const ReportPreparedPages &pages, QChar sep)
{
    QString out;
    for (const auto &pg : pages.pages)
        for (const auto &l : textLines(pg, false)) {
            QStringList cells;
            for (const PreparedObject *o : l.items) {
                QString t = o->text;
                // Line breaks become blanks so that a record stays on one line. With ';' as
                // separator, the text 5" pipe;new is then written as "5"" pipe;new".
                t.replace('\n', ' ');
                if (t.contains(sep) || t.contains('"'))
                    t = '"' + t.replace("\"", "\"\"") + '"';
                cells << t;
            }
            out += cells.join(sep) + "\r\n";
        }
    return out;
}

std::vector<std::vector<const PreparedObject *>> ReportTextRows(const ReportPreparedPages &pages)
{
    std::vector<std::vector<const PreparedObject *>> rows;
    for (const auto &pg : pages.pages)
        for (auto &l : textLines(pg, false))
            rows.push_back(std::move(l.items));
    return rows;
}

// Works in two passes: the left edges of all pages fix the columns first, then each row is placed.
// Edges 10.0, 10.4 and 11.2 give the starts 10.0 and 11.2.
std::vector<std::vector<std::pair<int, const PreparedObject *>>> ReportColumnRows(const ReportPreparedPages &pages)
{
    const auto rows = ReportTextRows(pages);
    std::vector<double> lefts;
    for (const auto &row : rows)
        for (const PreparedObject *o : row)
            lefts.push_back(o->rect.left());
    std::sort(lefts.begin(), lefts.end());
    // the places where columns begin: each the first of a run of places less than a millimetre apart
    std::vector<double> starts;
    for (double x : lefts)
        if (starts.empty() || x - starts.back() >= 1.0)
            starts.push_back(x);
    auto columnOf = [&starts](double x) {
        // Takes the last start not beyond x: with starts 10.0 and 11.2, a text at 10.4 falls into
        // column 0.
        const auto it = std::upper_bound(starts.begin(), starts.end(), x + 1e-6);
        return std::max(0, int(it - starts.begin()) - 1);
    };
    std::vector<std::vector<std::pair<int, const PreparedObject *>>> out;
    out.reserve(rows.size());
    for (const auto &row : rows) {
        std::vector<std::pair<int, const PreparedObject *>> cells;
        int next = 0;
        for (const PreparedObject *o : row) { // in the order of their places
            // Column numbers rise strictly within a row. If 10.0, 10.4 and 11.2 stand on one line,
            // they get columns 0, 1 and 2.
            const int c = std::max(columnOf(o->rect.left()), next);
            cells.emplace_back(c, o);
            next = c + 1;
        }
        out.push_back(std::move(cells));
    }
    return out;
}

bool ReportExportCsv(const ReportPreparedPages &pages, const QString &file, QString *error)
{
    return writeFile(file, ReportToCsv(pages).toUtf8(), error);
}

QString ReportToText(const ReportPreparedPages &pages, const ReportTextOptions &opt)
{
    QString out;
    const double lineMm = 4.23; // six lines to the inch
    for (size_t pi = 0; pi < pages.pages.size(); ++pi) {
        const PreparedPage &pg = pages.pages[pi];
        const double cw = opt.charWidthMm > 0 ? opt.charWidthMm : (pg.size.width() <= 80 ? 1.5 : 2.54);
        // Adding 0.5 rounds to the nearest whole: 72 mm between the margins at 1.5 mm gives 48
        // columns.
        const int cols = std::max(1, int((pg.size.width() - pg.marginLeft - pg.marginRight) / cw + 0.5));
        QStringList rows;
        // Negative until the first line is done, so the space above that line yields no blank
        // rows.
        double lastBottom = -1;
        for (const auto &l : textLines(pg, true)) {
            if (lastBottom >= 0) {
                // Only whole rows of free space count: a gap of 9 mm gives int(2.13) = 2.
                // Overlapping lines give zero or less and add none.
                int blanks = int((l.top - lastBottom) / lineMm);
                for (int i = 0; i < blanks; ++i)
                    rows << QString();
            }
            QStringList block;
            for (const PreparedObject *o : l.items) {
                int c0 = std::clamp(int((o->rect.left() - pg.marginLeft) / cw + 0.5), 0, cols);
                // clamp needs an upper bound of at least 1, so a text that starts at the right
                // edge gets one character beyond the grid.
                int w = std::clamp(int(o->rect.width() / cw + 0.5), 1, cols - c0 + (c0 == cols ? 1 : 0));
                QStringList lines;
                if (o->kind == ReportObject::Line) {
                    lines << QString(w, '-');
                } else {
                    lines = wrapText(o->text, w, o->wrap);
                }
                for (int i = 0; i < lines.size(); ++i) {
                    // Cuts unwrapped texts that are longer than their box, and so keeps pad from
                    // going below 0.
                    QString s = lines[i].left(w);
                    int pad = w - int(s.size());
                    if (o->align & Qt::AlignRight)
                        s = QString(pad, ' ') + s;
                    else if (o->align & Qt::AlignHCenter)
                        s = QString(pad / 2, ' ') + s;
                    while (block.size() <= i)
                        block << QString();
                    QString &row = block[i];
                    if (row.size() < c0 + s.size())
                        row = row.leftJustified(c0 + int(s.size()), ' ');
                    // blanks of an aligned text do not wipe out the neighbour's letters
                    for (int k = 0; k < s.size(); ++k)
                        if (s[k] != ' ')
                            row[c0 + k] = s[k];
                }
            }
            for (QString &r : block) {
                while (r.endsWith(' '))
                    r.chop(1);
                rows << r;
            }
            // Wrapped text may need more rows than its box is high: three rows from top 20 reach
            // 32.69. Measuring the next gap from there avoids surplus blank rows.
            lastBottom = std::max(l.bottom, l.top + block.size() * lineMm);
        }
        out += rows.join('\n') + '\n';
        // The feed separates pages, so none follows the last one; a page of height 0 is a roll and
        // gets none.
        if (pg.size.height() > 0 && pi + 1 < pages.pages.size())
            out += '\f';
    }
    return out;
}

bool ReportExportText(const ReportPreparedPages &pages, const QString &file, const ReportTextOptions &opt,
                      QString *error)
{
    // Checked before writing, so an unknown encoding leaves an existing file untouched.
    QStringEncoder enc(opt.encoding.toLatin1().constData());
    if (!enc.isValid()) {
        if (error)
            *error = QStringLiteral("Неизвестная кодировка %1").arg(opt.encoding);
        return false;
    }
    QByteArray data = enc.encode(ReportToText(pages, opt));
    return writeFile(file, data, error);
}

QString PrintRefusedText(const QString &printerName)
{
    return (printerName.isEmpty() ? QStringLiteral("Принтер по умолчанию")
                                  : QStringLiteral("Принтер \"%1\"").arg(printerName)) +
           QStringLiteral(" не принял задание; документ не напечатан.");
}

void ShowReportError(const EAppError &error)
{
    if (const auto *refused = dynamic_cast<const EPrintRefused *>(&error)) {
        ShowError(PrintRefusedText(refused->printer()));
        return;
    }
    ShowAppError(error);
}

// True means that the spooler accepted the job, not that it has been printed. The copies are
// painted into the document itself, so CUPS is given no options.
bool ReportPrint(const ReportPreparedPages &pages, const QString &printerName, int copies, QString *error)
{
    QPrinterInfo info =
        printerName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printerName);
    if (info.isNull()) {
        if (error)
            *error = printerName.isEmpty() ? QStringLiteral("Принтер по умолчанию не задан")
                                           : QStringLiteral("Принтер \"%1\" не найден").arg(printerName);
        return false;
    }
    // The job goes to the spooler as a PDF document of our own, so that its answer is known: a queue that
    // refuses jobs must fail the print (the lines of a ticket then stay to be sent), where a printer device
    // would report success whatever the spooler said.
    QTemporaryFile doc(QDir::tempPath() + QStringLiteral("/tl-print-XXXXXX.pdf"));
    bool painted = doc.open();
    if (painted) {
        QPdfWriter w(&doc);
        w.setResolution(600);
        w.setCreator(QStringLiteral("Tavernalink"));
        painted = ReportPaintPages(w, pages, copies);
    }
    // CUPS opens the document by its name, so the bytes still buffered here must be written out
    // first.
    if (!painted || !doc.flush()) {
        if (error)
            *error = QStringLiteral("Не удалось начать печать на принтере \"%1\"").arg(info.printerName());
        return false;
    }
    // The result is the job number, or 0 on failure. doc deletes its file when it goes out of
    // scope, so it has to live until this call returns.
    if (cupsPrintFile(info.printerName().toUtf8().constData(), doc.fileName().toLocal8Bit().constData(),
                      "Tavernalink", 0, nullptr) == 0) {
        if (error)
            *error = QStringLiteral("Принтер \"%1\" не принял задание: %2")
                         .arg(info.printerName(), QString::fromUtf8(cupsLastErrorString()));
        return false;
    }
    return true;
}
