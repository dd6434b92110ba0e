/*
 * Builds a workbook in memory with libxlsxwriter and, on top of that, exports a prepared report as
 * one sheet. The constructor opens the workbook and makes the shared cell formats, addSheet()
 * hands out the index the cell methods take, and close() writes the file and frees the workbook,
 * so it comes after the last cell. A failed creation surfaces late: the cell methods skip null
 * sheets and close() returns the error. The export picks a number, a date or a text for each cell.
 */
#include "uikit/eXlsWriter.h"

#include "uikit/ReportExport.h"

#include "core/GeneralUtils.h"
#include <QFileInfo>
#include <QRegularExpression>

#include <xlsxwriter.h>

#include <cmath>
#include <map>

// The sheets and formats belong to the workbook and are freed with it by workbook_close(), so they
// are not deleted one by one.
struct TXlsxWriter::Impl {
    lxw_workbook *wb = nullptr;
    std::vector<lxw_worksheet *> sheets;
    std::map<int, lxw_format *> formats;
    std::map<QString, lxw_format *> numFormats;
    // Makes one format per pattern and finds it in the map afterwards, so a thousand amounts share
    // one format. An empty pattern is a key of its own: border and alignment are set, the number
    // format stays general.
    lxw_format *numFormat(const QString &pattern)
    {
        auto it = numFormats.find(pattern);
        if (it != numFormats.end())
            return it->second;
        lxw_format *f = workbook_add_format(wb);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_align(f, LXW_ALIGN_RIGHT);
        format_set_border(f, LXW_BORDER_THIN);
        format_set_border_color(f, 0x333333);
        if (!pattern.isEmpty())
            format_set_num_format(f, pattern.toUtf8().constData());
        numFormats[pattern] = f;
        return f;
    }
    QByteArray file;
};

TXlsxWriter::TXlsxWriter(const QString &file) : d(std::make_unique<Impl>())
{
    d->file = QFile::encodeName(file);
    lxw_workbook_options opt{};
    // With constant memory on, the library flushes a row once a later one is begun; off, callers
    // may fill cells in any order.
    opt.constant_memory = LXW_FALSE;
    d->wb = workbook_new_opt(d->file.constData(), &opt);
    // Without a workbook there is nothing to hang formats on; the null pointer stays as the mark
    // that close() checks.
    if (!d->wb)
        return;
    auto add = [this](Style s) {
        lxw_format *f = workbook_add_format(d->wb);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_border(f, LXW_BORDER_THIN);
        format_set_border_color(f, 0x333333); // colour index 56
        switch (s) {
        case stNumber:
            format_set_num_format_index(f, 2);
            format_set_align(f, LXW_ALIGN_RIGHT);
            break;
        case stTitle:
        case stTitleCentred:
            format_set_bold(f);
            format_set_font_size(f, 10);
            format_set_font_color(f, LXW_COLOR_WHITE); // colour index 2
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, 0x800000); // colour index 16
            format_set_text_wrap(f);
            if (s == stTitleCentred)
                format_set_align(f, LXW_ALIGN_CENTER);
            break;
        case stStruck:
            format_set_font_strikeout(f);
            format_set_font_color(f, LXW_COLOR_RED);
            format_set_align(f, LXW_ALIGN_LEFT);
            break;
        case stText:
            format_set_align(f, LXW_ALIGN_LEFT);
            break;
        }
        d->formats[s] = f;
    };
    for (Style s : {stText, stNumber, stTitle, stTitleCentred, stStruck})
        add(s);
}

TXlsxWriter::~TXlsxWriter()
{
    // Reached with a workbook only if close() was not called: the file is still written here, but
    // an error has nowhere to go.
    if (d->wb) {
        workbook_close(d->wb);
        d->wb = nullptr;
    }
}

QString TXlsxWriter::WithXlsxExtension(const QString &file)
{
    const QFileInfo fi(file);
    // Only the part after the last dot is replaced: "report.v2.xls" gives "report.v2.xlsx", but
    // "report.v2" gives "report.xlsx".
    const QString base = fi.suffix().isEmpty() ? file : file.left(file.size() - fi.suffix().size() - 1);
    return base + ".xlsx";
}

int TXlsxWriter::addSheet(const QString &nameIn)
{
    QString name = nameIn;
    for (const QChar bad : {'[', ']', ':', '*', '?', '/', '\\'})
        name.replace(bad, '_');
    // A sheet name may hold an apostrophe inside, but not at its start or end.
    while (name.startsWith('\''))
        name.remove(0, 1);
    while (name.endsWith('\''))
        name.chop(1);
    if (name.isEmpty())
        name = QString("Sheet%1").arg(m_names.size() + 1);
    name = name.left(31);
    const QString base = name;
    // Compared without case, as spreadsheets do: after "Data", "data" becomes "data~2". The suffix
    // is cut out of the base, not added to it: a base of 31 characters keeps 29 before "~2", so
    // the limit holds.
    for (int n = 2; m_names.contains(name, Qt::CaseInsensitive); ++n) {
        const QString suffix = QString("~%1").arg(n);
        name = base.left(31 - suffix.size()) + suffix;
    }
    m_names << name;
    lxw_worksheet *ws = d->wb ? workbook_add_worksheet(d->wb, name.toUtf8().constData()) : nullptr;
    // A null sheet is stored too, which keeps this list and m_names in step, with one index valid
    // for both.
    d->sheets.push_back(ws);
    return int(d->sheets.size()) - 1;
}

void TXlsxWriter::text(int sheet, int row, int col, const QString &value, Style style)
{
    // A wrong index or a sheet that could not be made is skipped silently; the other cell methods
    // do the same.
    if (sheet < 0 || sheet >= int(d->sheets.size()) || !d->sheets[size_t(sheet)])
        return;
    worksheet_write_string(d->sheets[size_t(sheet)], lxw_row_t(row), lxw_col_t(col),
                           value.toUtf8().constData(), d->formats[style]);
}

void TXlsxWriter::number(int sheet, int row, int col, double value, Style style)
{
    if (sheet < 0 || sheet >= int(d->sheets.size()) || !d->sheets[size_t(sheet)])
        return;
    worksheet_write_number(d->sheets[size_t(sheet)], lxw_row_t(row), lxw_col_t(col), value,
                           d->formats[style]);
}

void TXlsxWriter::number(int sheet, int row, int col, double value, const QString &numFormat)
{
    if (sheet < 0 || sheet >= int(d->sheets.size()) || !d->sheets[size_t(sheet)])
        return;
    worksheet_write_number(d->sheets[size_t(sheet)], lxw_row_t(row), lxw_col_t(col), value,
                           d->numFormat(numFormat));
}

void TXlsxWriter::dateTime(int sheet, int row, int col, const QDateTime &value, const QString &numFormat)
{
    if (sheet < 0 || sheet >= int(d->sheets.size()) || !d->sheets[size_t(sheet)])
        return;
    const QDate dt = value.date();
    const QTime tm = value.time();
    // The parts are taken as the value shows them, with no time zone conversion. Milliseconds
    // become a fraction: 5 s 250 ms is 5.25.
    lxw_datetime v{dt.year(), dt.month(), dt.day(), tm.hour(), tm.minute(), tm.second() + tm.msec() / 1000.0};
    worksheet_write_datetime(d->sheets[size_t(sheet)], lxw_row_t(row), lxw_col_t(col), &v,
                             d->numFormat(numFormat));
}

void TXlsxWriter::columnPixels(int sheet, int col, int pixels)
{
    if (sheet < 0 || sheet >= int(d->sheets.size()) || !d->sheets[size_t(sheet)])
        return;
    // The column is passed as both first and last, so the width applies to it alone.
    worksheet_set_column_pixels(d->sheets[size_t(sheet)], lxw_col_t(col), lxw_col_t(col), uint32_t(pixels),
                                nullptr);
}

void TXlsxWriter::link(int sheet, int row, int col, const QString &target)
{
    if (sheet < 0 || sheet >= int(d->sheets.size()) || !d->sheets[size_t(sheet)])
        return;
    // The "internal:" prefix tells the library that the target lies in this workbook.
    const QByteArray url = ("internal:" + target).toUtf8();
    const QByteArray shown = target.toUtf8();
    // A target too long for a link is still written as its text.
    if (worksheet_write_url_opt(d->sheets[size_t(sheet)], lxw_row_t(row), lxw_col_t(col), url.constData(),
                                d->formats[stText], shown.constData(), nullptr) != LXW_NO_ERROR)
        text(sheet, row, col, target);
}

bool TXlsxWriter::close(QString *error)
{
    if (!d->wb) {
        if (error)
            *error = QString::fromUtf8("Не удалось создать файл ") + QFile::decodeName(d->file);
        return false;
    }
    const lxw_error rc = workbook_close(d->wb);
    // workbook_close() frees the workbook even when it fails, so the pointer is dropped before the
    // result is looked at; otherwise the destructor would close it again.
    d->wb = nullptr;
    if (rc != LXW_NO_ERROR) {
        if (error)
            *error = QFile::decodeName(d->file) + ": " + QString::fromUtf8(lxw_strerror(rc));
        return false;
    }
    return true;
}

namespace
{

// The workbook's number format for a report's display format of digits ("#,##0.00", "0.###"); empty (the
// general format) for any other.
QString workbookNumberFormat(const QVariant &v, const QString &format)
{
    // Commas may stand only between digit places, and a point needs a digit place after it:
    // "#,##0.00" passes, "0." and "dd.mm" do not.
    static const QRegularExpression digits(QStringLiteral("^[#0]([#0,]*[#0])?(\\.[#0]+)?$"));
    if (digits.match(format).hasMatch())
        return format;
    const int t = v.typeId();
    if (format.isEmpty() && t != QMetaType::Double && t != QMetaType::Float)
        return QStringLiteral("0"); // a whole number
    return QString();
}

bool isNumberValue(const QVariant &v)
{
    // Goes by the stored type, not by whether the value converts: a string "12" is not a number
    // here.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// An amount as a report shows it (digits, the program's decimal separator and digits; a minus and groups of
// thousands allowed) is written as a number the spreadsheet can add up; codes, dates and other texts stay text.
bool reportAmount(const QString &text, double &value)
{
    const FormatSettings &f = ProgramFormatSettings();
    const QString dec = QRegularExpression::escape(QString(f.decimalSeparator.isNull() ? u',' : f.decimalSeparator));
    QString groups = QStringLiteral(" \\x{00A0}");
    // A thousands separator equal to the decimal one is left out, since the same character could
    // then be read both ways.
    if (!f.thousandSeparator.isNull() && f.thousandSeparator != f.decimalSeparator)
        groups += QRegularExpression::escape(QString(f.thousandSeparator));
    // Decimals are required, so a code such as "0012" stays text. Groups must be of three digits:
    // with a decimal comma "1 234,50" matches, "12 34,50" does not.
    const QRegularExpression amount(QStringLiteral("^-?\\d{1,3}(?:[%1]?\\d{3})*%2\\d+$").arg(groups, dec));
    const QString t = text.trimmed();
    if (!amount.match(t).hasMatch())
        return false;
    QString plain;
    for (const QChar c : t)
        if (c.isDigit() || c == u'-')
            plain += c;
        else if (c == f.decimalSeparator || (f.decimalSeparator.isNull() && c == u','))
            plain += u'.';
    bool ok = false;
    value = plain.toDouble(&ok);
    return ok;
}
} // namespace

bool ReportExportXlsx(const ReportPreparedPages &pages, const QString &file, QString *error)
{
    TXlsxWriter w(TXlsxWriter::WithXlsxExtension(file));
    const int sheet = w.addSheet(QStringLiteral("Report"));
    int row = 0;
    for (const auto &line : ReportColumnRows(pages)) {
        for (const auto &[c, obj] : line) {
            const PreparedObject &o = *obj;
            const QVariant &v = o.value;
            // A null value loses its type here, so it cannot take the date and time branches.
            const int t = v.isNull() ? QMetaType::UnknownType : v.typeId();
            // The order matters: typed values go first and the printed text is examined only after
            // them. NaN and infinity have no cell form and fall through to the text. A date is
            // written as midnight of its day, and a time as a fraction of a day: 06:00 is
            // 21,600,000 ms / 86,400,000 = 0.25.
            if (isNumberValue(v) && std::isfinite(v.toDouble()))
                w.number(sheet, row, c, v.toDouble(), workbookNumberFormat(v, o.format));
            else if (t == QMetaType::QDate)
                w.dateTime(sheet, row, c, QDateTime(v.toDate(), QTime(0, 0)), QStringLiteral("dd.mm.yyyy"));
            else if (t == QMetaType::QDateTime)
                w.dateTime(sheet, row, c, v.toDateTime(), QStringLiteral("dd.mm.yyyy hh:mm"));
            else if (t == QMetaType::QTime)
                w.number(sheet, row, c, v.toTime().msecsSinceStartOfDay() / 86400000.0,
                         QStringLiteral("hh:mm"));
            else if (double amount = 0; reportAmount(o.text, amount))
                w.number(sheet, row, c, amount); // an amount the report printed as text (no value kept)
            else if (!o.text.isEmpty())
                w.text(sheet, row, c, QString(o.text).replace('\n', ' '));
        }
        // Counted for a line without cells too, so it stays as a blank row.
        ++row;
    }
    // Closed here and not left to the destructor, so that a failure to create or write the file
    // reaches the caller.
    return w.close(error);
}
