#include "uikit/eXlsReader.h"

#include "core/Errors.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <expat.h>
#include <freexl.h>
#include <ixion/address.hpp>
#include <ixion/formula_result.hpp>
#include <ixion/model_context.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>
#include <orcus/spreadsheet/sheet.hpp>
#include <orcus/spreadsheet/styles.hpp>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>

namespace
{
[[noreturn]] void refuse(const QString &file, const QString &why)
{
    throw EAppError(
        ErrorKind::BadInput,
        QString::fromUtf8("Файл %1 не может быть прочитан: %2").arg(QFileInfo(file).fileName(), why));
}

QByteArray readEntry(zip_t *z, zip_uint64_t i, qint64 size)
{
    zip_file_t *zf = zip_fopen_index(z, i, 0);
    if (!zf)
        return QByteArray();
    QByteArray data(int(size), Qt::Uninitialized);
    const zip_int64_t got = zip_fread(zf, data.data(), zip_uint64_t(size));
    zip_fclose(zf);
    if (got != size)
        return QByteArray();
    return data;
}

// Relationship targets written as absolute part names ("/xl/worksheets/sheet1.xml", as some
// programs write them) made relative to the part's folder, which is the only form the reader follows.
QByteArray relativeTargets(const QString &relsName, QByteArray rels)
{
    // "xl/_rels/workbook.xml.rels" describes parts of "xl/".
    QString base = relsName.section("_rels/", 0, 0);
    const QRegularExpression re("Target=\"/([^\"]*)\"");
    QString text = QString::fromUtf8(rels);
    QString out;
    int pos = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        QString target = m.captured(1);
        QString b = base;
        QString up;
        while (!b.isEmpty() && !target.startsWith(b)) {
            b = b.left(b.lastIndexOf('/', b.size() - 2) + 1);
            up += "../";
        }
        target = up + target.mid(b.size());
        out += text.mid(pos, m.capturedStart() - pos) + "Target=\"" + target + "\"";
        pos = m.capturedEnd();
    }
    out += text.mid(pos);
    return out.toUtf8();
}

// The reader skips inline strings (which some programs write for every text), but takes the cached
// result of a formula: such a cell becomes a formula cell whose cached text is the string,
// <c t="inlineStr"><is><t>x</t></is></c> -> <c t="str"><f>""</f><v>x</v></c>.
QByteArray inlineStringsAsValues(const QByteArray &xml)
{
    static const QRegularExpression re(
        "<c ([^>]*)t=\"inlineStr\"([^>]*)>\\s*<is>\\s*<t(?: [^>]*)?>(.*?)</t>\\s*</is>\\s*</c>",
        QRegularExpression::DotMatchesEverythingOption);
    QString text = QString::fromUtf8(xml);
    text.replace(re, "<c \\1t=\"str\"\\2><f>\"\"</f><v>\\3</v></c>");
    return text.toUtf8();
}

// Whether a part is well-formed XML (namespaces included) that the spreadsheet parser may be given. Its
// own parser trusts its input: damaged markup can stop the whole program, so every part is checked here
// first, by a parser that checks without building anything (a sheet of 100,000 rows is tens of
// megabytes). Workbook parts never carry a document type, so one is refused, and with it every
// declared entity.
void XMLCALL refuseDocType(void *parser, const XML_Char *, const XML_Char *, const XML_Char *, int)
{
    XML_StopParser(static_cast<XML_Parser>(parser), XML_FALSE);
}

bool wellFormedPart(const QByteArray &data)
{
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    if (!p)
        return false;
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> guard(p, XML_ParserFree);
    XML_SetUserData(p, p);
    XML_SetStartDoctypeDeclHandler(p, refuseDocType);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    // Fed in pieces: one call takes at most an int's worth of bytes.
    constexpr qsizetype piece = 1 << 24;
    for (qsizetype at = 0;; at += piece) {
        const qsizetype n = std::min(piece, data.size() - at);
        const bool last = at + n >= data.size();
        if (XML_Parse(p, data.constData() + at, int(n), last) != XML_STATUS_OK)
            return false;
        if (last)
            return true;
    }
}

// Holds the archive to the limits through its central directory, before any part is unpacked, then
// writes to `fixed` the copy the spreadsheet parser reads: only the XML parts (cell values need no
// pictures or binaries), each checked, relationship targets made relative and inline strings turned
// into values. The parser thus sees an archive written here, never the damaged one.
void checkArchive(const QString &file, const TWorkbookLimits &lim, QTemporaryFile *fixed)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z)
        refuse(file, QString::fromUtf8("это не книга .xlsx или архив поврежден"));
    std::unique_ptr<zip_t, int (*)(zip_t *)> guard(z, zip_close);
    const zip_int64_t n = zip_get_num_entries(z, 0);
    if (n <= 0 || n > lim.maxParts)
        refuse(file, QString::fromUtf8("неверное число частей архива"));
    qint64 total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            !(st.valid & ZIP_STAT_NAME))
            refuse(file, QString::fromUtf8("архив поврежден"));
        if (qint64(st.size) > lim.maxPartBytes || st.size > zip_uint64_t(lim.maxPartBytes))
            refuse(file, QString::fromUtf8("часть архива слишком велика"));
        total += qint64(st.size);
        if (total > lim.maxUnpackedBytes)
            refuse(file, QString::fromUtf8("архив распаковывается в слишком большой объем"));
    }
    if (!fixed->open())
        refuse(file, QString::fromUtf8("нет места для временного файла"));
    fixed->close();
    zip_t *out = zip_open(QFile::encodeName(fixed->fileName()).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!out)
        refuse(file, QString::fromUtf8("нет места для временного файла"));
    auto fail = [&](const QString &why) {
        zip_discard(out);
        refuse(file, why);
    };
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        const QString name = QString::fromUtf8(st.name);
        if (!name.endsWith(".xml", Qt::CaseInsensitive) && !name.endsWith(".rels", Qt::CaseInsensitive))
            continue;
        QByteArray data = readEntry(z, zip_uint64_t(i), qint64(st.size));
        if (data.size() != qint64(st.size))
            fail(QString::fromUtf8("архив поврежден"));
        if (name.endsWith(".rels") && data.contains("Target=\"/"))
            data = relativeTargets(name, data);
        else if (name.startsWith("xl/worksheets/") && name.endsWith(".xml") &&
                 data.contains("t=\"inlineStr\""))
            data = inlineStringsAsValues(data);
        if (!wellFormedPart(data))
            fail(QString::fromUtf8("часть %1 повреждена").arg(name.left(100)));
        void *buf = malloc(size_t(std::max<qsizetype>(data.size(), 1)));
        memcpy(buf, data.constData(), size_t(data.size()));
        zip_source_t *src = zip_source_buffer(out, buf, zip_uint64_t(data.size()), 1);
        const zip_int64_t added = src ? zip_file_add(out, st.name, src, ZIP_FL_OVERWRITE) : -1;
        if (added < 0) {
            if (src)
                zip_source_free(src);
            fail(QString::fromUtf8("архив поврежден"));
        }
        // The copy lives only while the workbook is read: stored, not compressed again.
        zip_set_file_compression(out, zip_uint64_t(added), ZIP_CM_STORE, 0);
    }
    if (zip_close(out) != 0)
        fail(QString::fromUtf8("нет места для временного файла"));
}

// A number format that shows a date: the built-in date formats, or a format text with day, month or
// year letters outside quoted texts and brackets.
bool isDateFormat(size_t id, std::string_view fmt)
{
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
        return true;
    QString f = QString::fromUtf8(fmt.data(), int(fmt.size()));
    static const QRegularExpression quoted("\"[^\"]*\"|\\[[^\\]]*\\]|\\\\."), dateLetters("[dDyY]"),
        timeLetters("[hs]");
    f.remove(quoted);
    return f.contains(dateLetters) || (f.contains('m') && f.contains(timeLetters));
}

QVariant fromSerial(double v, bool withTime)
{
    // Serial day numbers count from 1899-12-30 (the 1900 system's leap-year quirk included).
    const QDate base(1899, 12, 30);
    const qint64 days = qint64(std::floor(v));
    const QDate d = base.addDays(days);
    if (!withTime || v == std::floor(v))
        return d;
    const int ms = int(std::llround((v - std::floor(v)) * 86400000.0));
    return QDateTime(d, QTime(0, 0).addMSecs(ms));
}
// An old-format (BIFF) workbook: values only; dates come as ISO texts.
TWorkbook readBiff(const QString &file, const TWorkbookLimits &limits)
{
    const void *h = nullptr;
    if (freexl_open(QFile::encodeName(file).constData(), &h) != FREEXL_OK) {
        if (h)
            freexl_close(h);
        refuse(file, QString::fromUtf8("это не книга .xls или она повреждена"));
    }
    std::unique_ptr<const void, int (*)(const void *)> guard(h, freexl_close);
    unsigned int count = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count > 1000)
        refuse(file, QString::fromUtf8("книга повреждена"));
    TWorkbook wb;
    qint64 cells = 0;
    for (unsigned short s = 0; s < count; ++s) {
        TWorkbookSheet out;
        const char *name = nullptr;
        if (freexl_get_worksheet_name(h, s, &name) != FREEXL_OK ||
            freexl_select_active_worksheet(h, s) != FREEXL_OK)
            refuse(file, QString::fromUtf8("книга повреждена"));
        out.name = QString::fromUtf8(name ? name : "");
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK)
            refuse(file, QString::fromUtf8("книга повреждена"));
        // The same bound as for the unpacked parts of a new-format workbook, at about 16 bytes a cell.
        cells += qint64(rows) * cols;
        if (cells > limits.maxUnpackedBytes / 16)
            refuse(file, QString::fromUtf8("книга слишком велика"));
        // Trailing empty rows and columns are not part of the used range.
        int lastRow = -1, lastCol = -1;
        out.rows.resize(rows);
        for (unsigned int r = 0; r < rows; ++r) {
            auto &row = out.rows[r];
            row.resize(cols);
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                    refuse(file, QString::fromUtf8("книга повреждена"));
                QVariant q;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    q = double(v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    q = v.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_TIME:
                    q = QString::fromUtf8(v.value.text_value);
                    break;
                case FREEXL_CELL_DATE:
                    q = QDate::fromString(QString::fromLatin1(v.value.text_value), "yyyy-MM-dd");
                    break;
                case FREEXL_CELL_DATETIME:
                    q = QDateTime::fromString(QString::fromLatin1(v.value.text_value), "yyyy-MM-dd HH:mm:ss");
                    break;
                default:
                    break;
                }
                if (q.isValid()) {
                    lastRow = int(r);
                    lastCol = std::max(lastCol, int(c));
                }
                row[c] = q;
            }
        }
        out.rows.resize(size_t(lastRow + 1));
        for (auto &row : out.rows)
            row.resize(size_t(lastCol + 1));
        wb.sheets.push_back(std::move(out));
    }
    return wb;
}
} // namespace

QVariant TWorkbookSheet::cell(int row, int col) const
{
    if (row < 0 || row >= int(rows.size()) || col < 0 || col >= int(rows[size_t(row)].size()))
        return {};
    return rows[size_t(row)][size_t(col)];
}

QString XlsColumnName(int col)
{
    QString s;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        s.prepend(QChar('A' + (c - 1) % 26));
    return s;
}

TWorkbook ReadWorkbook(const QString &file, const TWorkbookLimits &limits)
{
    const QFileInfo fi(file);
    if (!fi.exists() || !fi.isFile())
        refuse(file, QString::fromUtf8("файл не найден"));
    if (fi.size() > limits.maxFileBytes)
        refuse(file, QString::fromUtf8("файл слишком велик"));
    {
        // An old-format workbook is a compound document: told by its first bytes, not by its name.
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\xD0\xCF\x11\xE0", 4))
            return readBiff(file, limits);
    }
    QTemporaryFile fixed(QDir::temp().filePath("wbXXXXXX.xlsx"));
    checkArchive(file, limits, &fixed);
    const QString source = fixed.fileName();
    TWorkbook wb;
    try {
        orcus::spreadsheet::range_size_t size{1048576, 16384};
        orcus::spreadsheet::document doc{size};
        orcus::spreadsheet::import_factory factory{doc};
        orcus::orcus_xlsx reader(&factory);
        reader.read_file(QFile::encodeName(source).toStdString());
        const ixion::model_context &cxt = doc.get_model_context();
        const auto &styles = doc.get_styles();
        std::map<size_t, std::pair<bool, bool>> dateFormats; // number format id: a date, with a time
        for (size_t s = 0; s < doc.get_sheet_count(); ++s) {
            const orcus::spreadsheet::sheet *sh = doc.get_sheet(orcus::spreadsheet::sheet_t(s));
            if (!sh)
                continue;
            TWorkbookSheet out;
            const std::string_view name = doc.get_sheet_name(orcus::spreadsheet::sheet_t(s));
            out.name = QString::fromUtf8(name.data(), int(name.size()));
            const ixion::abs_range_t range = sh->get_data_range();
            if (range.valid()) {
                const int lastRow = range.last.row, lastCol = range.last.column;
                out.rows.resize(size_t(lastRow + 1));
                for (int r = 0; r <= lastRow; ++r) {
                    auto &row = out.rows[size_t(r)];
                    row.resize(size_t(lastCol + 1));
                    for (int c = 0; c <= lastCol; ++c) {
                        const ixion::abs_address_t a(ixion::sheet_t(s), r, c);
                        QVariant v;
                        switch (cxt.get_celltype(a)) {
                        case ixion::celltype_t::string: {
                            const std::string_view t = cxt.get_string_value(a);
                            v = QString::fromUtf8(t.data(), int(t.size()));
                            break;
                        }
                        case ixion::celltype_t::numeric:
                            v = cxt.get_numeric_value(a);
                            break;
                        case ixion::celltype_t::boolean:
                            v = cxt.get_boolean_value(a) ? 1.0 : 0.0;
                            break;
                        case ixion::celltype_t::formula: {
                            const ixion::formula_result res = cxt.get_formula_result(a);
                            if (res.get_type() == ixion::formula_result::result_type::value)
                                v = res.get_value();
                            else if (res.get_type() == ixion::formula_result::result_type::string)
                                v = QString::fromStdString(res.get_string());
                            break;
                        }
                        default:
                            break;
                        }
                        if (v.typeId() == QMetaType::Double) {
                            const auto *cf = styles.get_cell_format(sh->get_cell_format(r, c));
                            if (cf && cf->number_format > 0) {
                                // The cell format names the format by its id; built-in ids have no entry.
                                // A workbook has few formats and many cells: each id is judged once.
                                const size_t id = cf->number_format;
                                auto known = dateFormats.find(id);
                                if (known == dateFormats.end()) {
                                    std::string_view fmt;
                                    for (size_t i = 0; i < styles.get_number_format_count(); ++i)
                                        if (const auto *nf = styles.get_number_format(i);
                                            nf && nf->identifier == id)
                                            fmt = nf->format_string;
                                    static const QRegularExpression timeLetters("[hHsS]");
                                    const bool date = isDateFormat(id, fmt);
                                    const bool time =
                                        id == 22 ||
                                        QString::fromUtf8(fmt.data(), int(fmt.size())).contains(timeLetters);
                                    known = dateFormats.emplace(id, std::make_pair(date, time)).first;
                                }
                                if (known->second.first)
                                    v = fromSerial(v.toDouble(), known->second.second);
                            }
                        }
                        row[size_t(c)] = v;
                    }
                }
            }
            wb.sheets.push_back(std::move(out));
        }
    } catch (const EAppError &) {
        throw;
    } catch (const std::exception &e) {
        refuse(file, QString::fromUtf8("книга повреждена (%1)").arg(QString::fromUtf8(e.what()).left(200)));
    }
    return wb;
}
