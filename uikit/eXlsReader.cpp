#include "uikit/eXlsReader.h"

#include "core/Errors.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QXmlStreamReader>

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

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string_view>

namespace
{
[[noreturn]] void refuse(const QString &file, const QString &why)
{
    throw EAppError(
        ErrorKind::BadInput,
        QString::fromUtf8("Файл %1 не может быть прочитан: %2").arg(QFileInfo(file).fileName(), why));
}

QString textTooLarge(const TWorkbookLimits &limits)
{
    return QString::fromUtf8("книга слишком велика (текст ее ячеек занял бы больше %1 МБ)")
        .arg(limits.maxTextBytes >> 20);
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

// The relationships of a part, read from its ".rels" part: (type, target resolved to a part name, lower
// case, since part names compare without case). External targets are left out.
std::vector<std::pair<QString, QString>> relationships(zip_t *z, const QString &part)
{
    const int slash = int(part.lastIndexOf('/'));
    const QString folder = slash >= 0 ? part.left(slash + 1) : QString();
    const QString rels = folder + "_rels/" + part.mid(slash + 1) + ".rels";
    std::vector<std::pair<QString, QString>> out;
    const zip_int64_t i = zip_name_locate(z, rels.toUtf8().constData(), ZIP_FL_NOCASE);
    zip_stat_t st;
    zip_stat_init(&st);
    if (i < 0 || zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return out;
    // The part's size was held to the limits with the others before this runs.
    const QByteArray data = readEntry(z, zip_uint64_t(i), qint64(st.size));
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Relationship"))
            continue;
        const auto a = xml.attributes();
        if (a.value("TargetMode").compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
            continue;
        const QString target = a.value("Target").toString();
        const QString name = target.startsWith('/') ? target.mid(1) : folder + target;
        out.push_back({a.value("Type").toString(), QDir::cleanPath(name).toLower()});
    }
    return out;
}

// The parts the workbook names as its sheets, found as the reader finds them: the package names its
// workbook, the workbook's relationships name the sheets, wherever they lie and however their names are
// spelt.
QSet<QString> sheetParts(zip_t *z)
{
    QSet<QString> sheets;
    for (const auto &[type, workbook] : relationships(z, QString()))
        if (type.endsWith("/officeDocument"))
            for (const auto &[kind, target] : relationships(z, workbook))
                if (kind.endsWith("/worksheet"))
                    sheets.insert(target);
    return sheets;
}

// The reader skips inline strings (which some programs write for every text). They are made shared
// strings, so that such a cell costs what a cell of the shared strings costs once read (a formula cell with
// its cached text would cost eight times as much): <c t="inlineStr"><is><t>x</t></is></c> ->
// <c t="s"><v>n</v></c>, each distinct text added once to the shared strings. Worked on the bytes as they
// are (the part was checked well-formed first), so a large sheet is not held again as text.
struct InlineStrings {
    qint64 base = 0;                 // the shared strings the workbook has
    QHash<QByteArray, qint64> index; // each text added, by its number
    QByteArray items;                // the <t> contents added, in order, each closed by '\0'
};
QByteArray inlineStringsAsShared(const QByteArray &xml, InlineStrings &strings)
{
    QByteArray out;
    out.reserve(xml.size() / 2);
    auto skipBlanks = [&xml](qsizetype i) {
        while (i < xml.size() && (xml[i] == ' ' || xml[i] == '\t' || xml[i] == '\r' || xml[i] == '\n'))
            ++i;
        return i;
    };
    auto expect = [&](qsizetype i, const char *what) {
        i = skipBlanks(i);
        const qsizetype n = qsizetype(std::strlen(what));
        return xml.mid(i, n) == what ? i + n : -1;
    };
    qsizetype pos = 0;
    for (;;) {
        const qsizetype c = xml.indexOf("<c ", pos);
        const qsizetype close = c < 0 ? -1 : xml.indexOf('>', c);
        if (close < 0)
            break;
        const QByteArray tag = xml.mid(c, close - c + 1);
        const qsizetype type = tag.indexOf(" t=\"inlineStr\"");
        qsizetype at = -1, textStart = -1, textEnd = -1;
        if (type >= 0 && !tag.endsWith("/>") && (at = expect(close + 1, "<is>")) >= 0 &&
            (at = expect(at, "<t")) >= 0 && at < xml.size() && (xml[at] == '>' || xml[at] == ' ')) {
            textStart = xml.indexOf('>', at);
            textEnd = textStart < 0 ? -1 : xml.indexOf("</t>", textStart);
            if (textEnd >= 0 && xml[textStart - 1] != '/' && (at = expect(textEnd + 4, "</is>")) >= 0)
                at = expect(at, "</c>");
            else
                at = -1;
        }
        if (at < 0) {
            out.append(xml.constData() + pos, close + 1 - pos);
            pos = close + 1;
            continue;
        }
        const QByteArray text = xml.mid(textStart + 1, textEnd - textStart - 1);
        auto found = strings.index.constFind(text);
        if (found == strings.index.cend()) {
            found = strings.index.insert(text, strings.base + strings.index.size());
            strings.items.append(text).append('\0');
        }
        out.append(xml.constData() + pos, c - pos);
        out.append(tag.left(type) + " t=\"s\"" + tag.mid(type + 14));
        out.append("<v>" + QByteArray::number(*found) + "</v></c>");
        pos = at;
    }
    out.append(xml.constData() + pos, xml.size() - pos);
    return out;
}

// Inserts text before the closing tag of a part's document element.
bool insertBeforeEnd(QByteArray &part, const QByteArray &text)
{
    const qsizetype end = part.lastIndexOf("</");
    if (end < 0)
        return false;
    part.insert(end, text);
    return true;
}

// The shared-string items of the added texts, in the namespace prefix the shared strings use.
QByteArray sharedItems(const InlineStrings &strings, const QByteArray &prefix)
{
    QByteArray out;
    for (qsizetype from = 0; from < strings.items.size();) {
        const qsizetype end = strings.items.indexOf('\0', from);
        out += "<" + prefix + "si><" + prefix + "t xml:space=\"preserve\">";
        out.append(strings.items.constData() + from, end - from);
        out += "</" + prefix + "t></" + prefix + "si>";
        from = end + 1;
    }
    return out;
}

// Whether a part is well-formed XML (namespaces included) that the spreadsheet parser may be given. Its
// own parser trusts its input: damaged markup can stop the whole program, so every part is checked here
// first, by a parser that checks without building anything (a sheet of 100,000 rows is tens of
// megabytes). Workbook parts never carry a document type, so one is refused, and with it every
// declared entity.
struct CellScan;
XML_Parser scanParser(void *data);
void XMLCALL refuseDocType(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int)
{
    XML_StopParser(scanParser(data), XML_FALSE);
}

// What the cells of the worksheet parts and the shared strings hold, gathered while the parts are checked:
// the sheet is judged by the cells present in it, never by the range it declares.
struct CellScan {
    const TWorkbookLimits *limits = nullptr;
    // the whole workbook
    qint64 cells = 0;
    qint64 formulas = 0;  // cells with a formula
    qint64 rows = 0;      // row elements of all sheets
    qint64 textBytes = 0; // the cells' text as it will be loaded: a shared string counted at every use
    std::vector<quint32> sharedLength; // bytes of each shared string
    QString over;                      // the limit the workbook passed (set while reading)
    qint64 spanCells = 0;     // the sum over sheets of (last row + 1) * (last column + 1)
    qint64 sharedStrings = 0; // <si> elements of the shared strings
    qint64 maxShared = -1;    // the highest shared-string index a cell uses
    QString maxSharedCell, damage;
    // the part being read
    XML_Parser parser = nullptr;
    bool worksheet = false;
    qint64 row = -1, col = -1, lastRow = -1, lastCol = -1;
    bool inCell = false, inValue = false, hasFormula = false, hasValue = false, inShared = false;
    QByteArray type, value;
    bool valueTooLong = false;
    QString ref;
};

// The parser behind the user data of a check: the parser itself, or the scan that knows it.
bool g_scanning = false;
XML_Parser scanParser(void *data)
{
    return g_scanning ? static_cast<CellScan *>(data)->parser : static_cast<XML_Parser>(data);
}

// Called for every element and attribute of a sheet of millions of cells: a view, never a copy.
std::string_view localName(const XML_Char *name)
{
    const char *sep = std::strrchr(name, '\x01');
    return sep ? sep + 1 : name;
}

QString cellName(qint64 row, qint64 col)
{
    return col >= 0 && col < 100000 && row >= 0 ? XlsColumnName(int(col)) + QString::number(row + 1) : QString();
}

// Stops the reading at once when the workbook passes one of the limits of what it may load.
void checkLoad(CellScan *sc)
{
    if (!sc->over.isEmpty() || !sc->limits)
        return;
    const qint64 load = sc->cells * TWorkbookLimits::CellBytes +
                        sc->formulas * (TWorkbookLimits::FormulaCellBytes - TWorkbookLimits::CellBytes) +
                        sc->textBytes * TWorkbookLimits::TextBytesFactor;
    if (sc->textBytes > sc->limits->maxTextBytes)
        sc->over = textTooLarge(*sc->limits);
    else if (load > sc->limits->maxLoadBytes)
        sc->over =
            QString::fromUtf8("книга слишком велика (прочитанная, она заняла бы в памяти больше %1 МБ)")
                .arg(sc->limits->maxLoadBytes >> 20);
    else if (sc->rows > sc->limits->maxRows || sc->row >= sc->limits->maxRows)
        sc->over = QString::fromUtf8("книга слишком велика (в ней больше %1 строк)").arg(sc->limits->maxRows);
    else if (qint64(sc->sharedLength.size()) > sc->limits->maxCells)
        sc->over = QString::fromUtf8("книга слишком велика (в ней больше %1 строк текста)")
                       .arg(sc->limits->maxCells);
    if (!sc->over.isEmpty())
        XML_StopParser(sc->parser, XML_FALSE);
}

void XMLCALL scanStart(void *data, const XML_Char *name, const XML_Char **attrs)
{
    auto *sc = static_cast<CellScan *>(data);
    const std::string_view local = localName(name);
    auto attr = [&](const char *want) -> const char * {
        for (int i = 0; attrs[i]; i += 2)
            if (localName(attrs[i]) == want)
                return attrs[i + 1];
        return nullptr;
    };
    if (!sc->worksheet) {
        if (local == "si") {
            ++sc->sharedStrings;
            sc->sharedLength.push_back(0);
            checkLoad(sc);
        } else if (local == "t" && !sc->sharedLength.empty()) {
            sc->inShared = true;
        }
        return;
    }
    if (local == "row") {
        const char *r = attr("r");
        sc->row = r ? std::clamp<qint64>(QByteArray(r).toLongLong(), 0, qint64(1) << 32) - 1 : sc->row + 1;
        sc->col = -1;
        ++sc->rows;
        checkLoad(sc);
    } else if (local == "c") {
        qint64 row = sc->row < 0 ? 0 : sc->row, col = sc->col + 1;
        if (const char *r = attr("r")) {
            const QByteArray ref(r);
            qint64 c = 0;
            int i = 0;
            for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && c < 100000; ++i)
                c = c * 26 + (ref[i] - 'A' + 1);
            if (i > 0)
                col = c - 1;
            bool ok = false;
            const qint64 rr = ref.mid(i).toLongLong(&ok);
            if (ok && rr > 0)
                row = std::min<qint64>(rr, qint64(1) << 32) - 1;
            // An address the reader could not take (letters and a row number from 1) is named here, in the
            // user's words, rather than as the reader's own refusal.
            qsizetype letters = 0;
            while (letters < ref.size() && std::isalpha(static_cast<unsigned char>(ref[letters])))
                ++letters;
            bool address = letters > 0 && letters < ref.size() && ref[letters] != '0';
            for (qsizetype k = letters; address && k < ref.size(); ++k)
                address = ref[k] >= '0' && ref[k] <= '9';
            if (sc->damage.isEmpty() && !address)
                sc->damage =
                    QString::fromUtf8("неверный адрес ячейки \"%1\"").arg(QString::fromLatin1(ref.left(40)));
        }
        sc->row = row;
        sc->col = col;
        sc->lastRow = std::max(sc->lastRow, row);
        sc->lastCol = std::max(sc->lastCol, col);
        ++sc->cells;
        checkLoad(sc);
        const char *t = attr("t");
        sc->type = t ? QByteArray(t) : QByteArray();
        sc->inCell = true;
        sc->hasFormula = sc->hasValue = false;
        sc->value.clear();
        sc->valueTooLong = false;
    } else if (sc->inCell && local == "f") {
        sc->hasFormula = true;
        ++sc->formulas;
        checkLoad(sc);
    } else if (sc->inCell && local == "v") {
        sc->inValue = true;
        sc->hasValue = true;
    } else if (sc->inCell && local == "is") {
        sc->hasValue = true; // an inline string
    } else if (sc->inCell && local == "t") {
        sc->inValue = true; // the text of an inline string
    }
}

void XMLCALL scanText(void *data, const XML_Char *s, int len)
{
    auto *sc = static_cast<CellScan *>(data);
    if (sc->inShared) {
        sc->sharedLength.back() += quint32(std::min<qint64>(len, 1 << 30));
        sc->textBytes += len;
        checkLoad(sc);
        return;
    }
    if (!sc->inValue)
        return;
    sc->textBytes += len;
    checkLoad(sc);
    if (sc->value.size() + len <= 64)
        sc->value.append(s, len);
    else
        sc->valueTooLong = true;
}

void XMLCALL scanEnd(void *data, const XML_Char *name)
{
    auto *sc = static_cast<CellScan *>(data);
    const std::string_view local = localName(name);
    if (!sc->worksheet) {
        if (local == "t")
            sc->inShared = false;
        return;
    }
    if (local == "v" || local == "t") {
        sc->inValue = false;
    } else if (local == "c" && sc->inCell) {
        sc->inCell = false;
        const QByteArray v = sc->value.trimmed();
        if (sc->damage.isEmpty() && sc->hasFormula && (!sc->hasValue || (v.isEmpty() && sc->type != "str")))
            sc->damage = QString::fromUtf8("формула без вычисленного значения в ячейке %1")
                             .arg(cellName(sc->row, sc->col));
        // A number is read whole and exactly, or the cell is refused: the reader would take "12abc" as 12,
        // "0x10" as 0, "1e400" as 1 and a text as no number at all.
        const bool number = sc->type.isEmpty() || sc->type == "n";
        if ((number || sc->type == "b") && sc->hasValue && !(v.isEmpty() && !sc->valueTooLong) &&
            sc->damage.isEmpty()) {
            bool ok = !sc->valueTooLong;
            const double d = ok ? v.toDouble(&ok) : 0;
            ok = ok && std::isfinite(d) && (number || v == "0" || v == "1");
            if (!ok)
                sc->damage = QString::fromUtf8("в ячейке %1 не число: \"%2\"")
                                 .arg(cellName(sc->row, sc->col),
                                      QString::fromUtf8(v.left(40)) + (sc->valueTooLong ? "…" : ""));
        }
        // A date cell holds its date as text: one that is no calendar date ("2026-13-45") is refused by
        // name, not read as an empty cell.
        if (sc->type == "d" && sc->hasValue && sc->damage.isEmpty()) {
            const QString t = QString::fromLatin1(v.left(64));
            if (sc->valueTooLong || (!QDate::fromString(t, Qt::ISODate).isValid() &&
                                     !QDateTime::fromString(t, Qt::ISODate).isValid()))
                sc->damage = QString::fromUtf8("в ячейке %1 не дата: \"%2\"")
                                 .arg(cellName(sc->row, sc->col), QString::fromUtf8(v.left(40)));
        }
        if (sc->type == "s" && sc->damage.isEmpty()) {
            bool ok = false;
            const qint64 index = v.toLongLong(&ok);
            if (!ok || index < 0)
                sc->damage = QString::fromUtf8("неверный номер общей строки в ячейке %1")
                                 .arg(cellName(sc->row, sc->col));
            else if (index > sc->maxShared) {
                sc->maxShared = index;
                sc->maxSharedCell = cellName(sc->row, sc->col);
            }
            if (ok && index >= 0 && index < qint64(sc->sharedLength.size())) {
                sc->textBytes += sc->sharedLength[size_t(index)];
                checkLoad(sc);
            }
        }
    }
}

// A part read piece by piece as it is unpacked: the check (and the scan of cells) stops the unpacking as soon
// as the part is damaged or the workbook passes a limit, before the rest of it is in memory.
class PartChecker
{
public:
    explicit PartChecker(CellScan *scan) : m_parser(XML_ParserCreateNS(nullptr, '\x01'))
    {
        if (!m_parser)
            return;
        g_scanning = scan != nullptr;
        if (scan) {
            scan->parser = m_parser;
            scan->row = scan->col = scan->lastRow = scan->lastCol = -1;
            scan->inCell = scan->inValue = scan->inShared = false;
            XML_SetUserData(m_parser, scan);
            XML_SetElementHandler(m_parser, scanStart, scanEnd);
            XML_SetCharacterDataHandler(m_parser, scanText);
        } else {
            XML_SetUserData(m_parser, m_parser);
        }
        XML_SetStartDoctypeDeclHandler(m_parser, refuseDocType);
        XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~PartChecker()
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    PartChecker(const PartChecker &) = delete;
    PartChecker &operator=(const PartChecker &) = delete;
    // False when the part is damaged or the reading was stopped.
    bool feed(const char *data, int size, bool last)
    {
        return m_parser && XML_Parse(m_parser, data, size, last) == XML_STATUS_OK;
    }

private:
    XML_Parser m_parser;
};

// Adds the texts of the inline strings to the copy's shared strings, making the part (and naming it to the
// workbook and the package) when the workbook has none.
template <typename Fail>
void addInlineStrings(zip_t *z, std::vector<std::pair<QString, QString>> &copies,
                      const InlineStrings &strings, const QString &newCopy, Fail fail)
{
    auto copyOf = [&copies](const QString &name) -> QString {
        for (const auto &[n, copy] : copies)
            if (QDir::cleanPath(n).compare(name, Qt::CaseInsensitive) == 0)
                return copy;
        return {};
    };
    auto edit = [&fail](const QString &copy, auto &&change) {
        QFile f(copy);
        if (!f.open(QIODevice::ReadOnly))
            fail(QString::fromUtf8("нет места для временного файла"));
        QByteArray data = f.readAll();
        f.close();
        if (!change(data))
            fail(QString::fromUtf8("книга повреждена"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size() || !f.flush())
            fail(QString::fromUtf8("нет места для временного файла"));
    };
    QString workbook;
    for (const auto &[type, target] : relationships(z, QString()))
        if (type.endsWith("/officeDocument"))
            workbook = target;
    const qsizetype slash = workbook.lastIndexOf('/');
    const QString folder = workbook.left(slash + 1);
    QString sharedName;
    for (const auto &[type, target] : relationships(z, workbook))
        if (type.endsWith("/sharedStrings"))
            sharedName = target;
    if (const QString shared = sharedName.isEmpty() ? QString() : copyOf(sharedName); !shared.isEmpty()) {
        edit(shared, [&strings](QByteArray &data) {
            // "</sst>" or "</x:sst>": the items take the same prefix.
            const qsizetype end = data.lastIndexOf("</");
            const qsizetype colon = end < 0 ? -1 : data.indexOf(':', end);
            const qsizetype gt = end < 0 ? -1 : data.indexOf('>', end);
            const QByteArray prefix =
                colon > 0 && colon < gt ? data.mid(end + 2, colon - end - 1) : QByteArray();
            return insertBeforeEnd(data, sharedItems(strings, prefix));
        });
        return;
    }
    const QString rels = copyOf(folder + "_rels/" + workbook.mid(slash + 1) + ".rels");
    const QString types = copyOf(QStringLiteral("[Content_Types].xml"));
    if (workbook.isEmpty() || rels.isEmpty() || types.isEmpty())
        fail(QString::fromUtf8("книга повреждена"));
    // The part's name in the folder of the workbook as the archive spells it.
    QString name = QStringLiteral("sharedStrings.xml");
    for (const auto &[n, copy] : copies)
        if (QDir::cleanPath(n).compare(workbook, Qt::CaseInsensitive) == 0)
            name = QDir::cleanPath(n).left(slash + 1) + name;
    const QByteArray ns = "http://schemas.openxmlformats.org/";
    edit(rels, [&](QByteArray &data) {
        return insertBeforeEnd(data, "<Relationship Id=\"rIdInlineStrings\" Type=\"" + ns +
                                         "officeDocument/2006/relationships/sharedStrings\" Target=\"" +
                                         name.mid(slash + 1).toUtf8() + "\"/>");
    });
    edit(types, [&](QByteArray &data) {
        return insertBeforeEnd(data, "<Override PartName=\"/" + name.toUtf8() +
                                         "\" ContentType=\"application/vnd.openxmlformats-officedocument."
                                         "spreadsheetml.sharedStrings+xml\"/>");
    });
    QFile f(newCopy);
    const QByteArray data =
        "<sst xmlns=\"" + ns + "spreadsheetml/2006/main\">" + sharedItems(strings, {}) + "</sst>";
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.flush())
        fail(QString::fromUtf8("нет места для временного файла"));
    copies.push_back({name, newCopy});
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
    const QSet<QString> sheets = sheetParts(z);
    CellScan scan;
    scan.limits = &lim;
    // The checked parts are written to files the new archive takes them from, so that no more than one part
    // is held in memory at a time.
    QTemporaryDir parts(QDir::temp().filePath("wbpartsXXXXXX"));
    if (!parts.isValid())
        fail(QString::fromUtf8("нет места для временного файла"));
    InlineStrings inlineStrings;
    std::vector<std::pair<QString, QString>> copies; // the parts' names and the files holding their copies
    auto writeCopy = [&fail](const QString &copy, const QByteArray &data) {
        QFile f(copy);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.flush())
            fail(QString::fromUtf8("нет места для временного файла"));
    };
    // The shared strings first: the cells that use a string are counted with its length.
    std::vector<zip_int64_t> order;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        if (QString::fromUtf8(st.name).compare("xl/sharedStrings.xml", Qt::CaseInsensitive) == 0)
            order.insert(order.begin(), i);
        else
            order.push_back(i);
    }
    for (const zip_int64_t i : order) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        const QString name = QString::fromUtf8(st.name);
        if (!name.endsWith(".xml", Qt::CaseInsensitive) && !name.endsWith(".rels", Qt::CaseInsensitive))
            continue;
        // Every sheet is held to the limits: those the workbook names and any in the usual folder.
        const QString lower = QDir::cleanPath(name).toLower();
        const bool sheet =
            sheets.contains(lower) || (lower.startsWith("xl/worksheets/") && lower.endsWith(".xml"));
        const bool strings = name.compare("xl/sharedStrings.xml", Qt::CaseInsensitive) == 0;
        scan.worksheet = sheet;
        QByteArray data;
        {
            PartChecker check(sheet || strings ? &scan : nullptr);
            zip_file_t *zf = zip_fopen_index(z, zip_uint64_t(i), 0);
            if (!zf)
                fail(QString::fromUtf8("архив поврежден"));
            std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> closer(zf, zip_fclose);
            constexpr qsizetype piece = 1 << 20;
            QByteArray buf(piece, Qt::Uninitialized);
            for (;;) {
                const zip_int64_t got = zip_fread(zf, buf.data(), zip_uint64_t(piece));
                if (got < 0 || data.size() + got > qint64(st.size))
                    fail(QString::fromUtf8("архив поврежден"));
                const bool last = got == 0;
                if (!check.feed(buf.constData(), int(got), last)) {
                    if (!scan.over.isEmpty())
                        fail(scan.over);
                    fail(QString::fromUtf8("часть %1 повреждена").arg(name.left(100)));
                }
                if (last)
                    break;
                data.append(buf.constData(), got);
            }
        }
        if (data.size() != qint64(st.size))
            fail(QString::fromUtf8("архив поврежден"));
        if (name.endsWith(".rels", Qt::CaseInsensitive) && data.contains("Target=\"/"))
            data = relativeTargets(name, data);
        else if (sheet && data.contains("t=\"inlineStr\""))
            data = inlineStringsAsShared(data, inlineStrings);
        if (sheet) {
            if (scan.lastRow >= 0)
                scan.spanCells += (scan.lastRow + 1) * (scan.lastCol + 1);
            if (scan.cells > lim.maxCells || scan.spanCells > lim.maxCells)
                fail(QString::fromUtf8("книга слишком велика (ее ячейки занимают больше %1 клеток)")
                         .arg(lim.maxCells));
            if (!scan.damage.isEmpty())
                fail(QString::fromUtf8("книга повреждена: ") + scan.damage);
        }
        const QString copy = parts.filePath(QString::number(i));
        writeCopy(copy, data);
        data = QByteArray();
        copies.push_back({QString::fromUtf8(st.name), copy});
        if (strings)
            inlineStrings.base = scan.sharedStrings;
    }
    if (scan.maxShared >= scan.sharedStrings)
        fail(QString::fromUtf8("книга повреждена: ячейка %1 ссылается на общую строку %2, а их в книге %3")
                 .arg(scan.maxSharedCell)
                 .arg(scan.maxShared)
                 .arg(scan.sharedStrings));
    if (!inlineStrings.index.isEmpty())
        addInlineStrings(z, copies, inlineStrings, parts.filePath(QStringLiteral("shared")), fail);
    for (const auto &[name, copy] : copies) {
        zip_source_t *src = zip_source_file(out, QFile::encodeName(copy).constData(), 0, -1);
        const zip_int64_t added =
            src ? zip_file_add(out, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE) : -1;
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
// The cells an old-format workbook declares, counted from its own records before FreeXL reads it (FreeXL
// allocates every sheet's declared cells as it opens the file, even for its metadata): the compound
// document's "Workbook" stream is followed through its allocation table and each sheet's DIMENSIONS record
// (rows and columns in use) is added up. -1 when the container cannot be followed (FreeXL then refuses it).
qint64 biffDeclaredCells(const QByteArray &f)
{
    auto u16 = [&](qint64 o) -> quint32 {
        return o + 2 <= f.size() ? quint32(quint8(f[o])) | quint32(quint8(f[o + 1])) << 8 : 0;
    };
    auto u32 = [&](qint64 o) -> quint32 { return u16(o) | u16(o + 2) << 16; };
    if (f.size() < 512)
        return -1;
    const int shift = int(u16(30)), miniShift = int(u16(32));
    if (shift < 7 || shift > 16 || miniShift < 4 || miniShift > shift)
        return -1;
    const qint64 sector = qint64(1) << shift, mini = qint64(1) << miniShift;
    const qint64 sectors = (f.size() - 512) / sector + 1;
    auto at = [&](quint32 sec) { return 512 + qint64(sec) * sector; };
    // The allocation table, from the header's list of its sectors and the chained extension sectors.
    std::vector<quint32> fatSectors;
    for (int i = 0; i < 109; ++i)
        if (const quint32 v = u32(76 + 4 * i); v < quint32(sectors))
            fatSectors.push_back(v);
    for (quint32 d = u32(68), guard = 0; d < quint32(sectors) && guard < quint32(sectors); ++guard) {
        for (qint64 i = 0; i + 1 < sector / 4; ++i)
            if (const quint32 v = u32(at(d) + 4 * i); v < quint32(sectors))
                fatSectors.push_back(v);
        d = u32(at(d) + sector - 4);
    }
    std::vector<quint32> fat;
    for (quint32 s : fatSectors)
        for (qint64 i = 0; i < sector / 4; ++i)
            fat.push_back(u32(at(s) + 4 * i));
    auto chain = [&](quint32 start, const std::vector<quint32> &table, auto &&read) {
        QByteArray out;
        for (quint32 s = start, n = 0; s < table.size() && n <= table.size(); s = table[s], ++n)
            out += read(s);
        return out;
    };
    const QByteArray dir = chain(u32(48), fat, [&](quint32 s) { return f.mid(at(s), sector); });
    QByteArray rootStream, stream;
    quint32 streamStart = 0, streamSize = 0;
    bool found = false;
    for (qint64 e = 0; e + 128 <= dir.size(); e += 128) {
        const int nameLen = int(quint8(dir[e + 64]) | quint8(dir[e + 65]) << 8);
        const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(dir.constData() + e),
                                                std::clamp(nameLen / 2 - 1, 0, 31));
        const quint8 type = quint8(dir[e + 66]);
        const quint32 start = quint32(quint8(dir[e + 116])) | quint32(quint8(dir[e + 117])) << 8 |
                              quint32(quint8(dir[e + 118])) << 16 | quint32(quint8(dir[e + 119])) << 24;
        const quint32 size = quint32(quint8(dir[e + 120])) | quint32(quint8(dir[e + 121])) << 8 |
                             quint32(quint8(dir[e + 122])) << 16 | quint32(quint8(dir[e + 123])) << 24;
        if (type == 5)
            rootStream = chain(start, fat, [&](quint32 s) { return f.mid(at(s), sector); });
        else if (type == 2 && (name == QLatin1String("Workbook") || name == QLatin1String("Book")) && !found) {
            streamStart = start;
            streamSize = size;
            found = true;
        }
    }
    if (!found)
        return -1;
    if (streamSize < u32(56)) {
        std::vector<quint32> miniFat;
        const QByteArray mf = chain(u32(60), fat, [&](quint32 s) { return f.mid(at(s), sector); });
        for (qint64 i = 0; i + 4 <= mf.size(); i += 4)
            miniFat.push_back(quint32(quint8(mf[i])) | quint32(quint8(mf[i + 1])) << 8 |
                              quint32(quint8(mf[i + 2])) << 16 | quint32(quint8(mf[i + 3])) << 24);
        stream = chain(streamStart, miniFat, [&](quint32 s) { return rootStream.mid(qint64(s) * mini, mini); });
    } else {
        stream = chain(streamStart, fat, [&](quint32 s) { return f.mid(at(s), sector); });
    }
    stream.truncate(streamSize);
    qint64 cells = 0;
    for (qint64 o = 0; o + 4 <= stream.size();) {
        const quint32 id = quint32(quint8(stream[o])) | quint32(quint8(stream[o + 1])) << 8;
        const qint64 len = qint64(quint8(stream[o + 2])) | qint64(quint8(stream[o + 3])) << 8;
        const char *d = stream.constData() + o + 4;
        auto v32 = [d](int k) {
            return qint64(quint8(d[k]) | quint32(quint8(d[k + 1])) << 8 | quint32(quint8(d[k + 2])) << 16 |
                          quint32(quint8(d[k + 3])) << 24);
        };
        auto v16 = [d](int k) { return qint64(quint8(d[k]) | quint8(d[k + 1]) << 8); };
        // The size record in each of its forms: 32-bit rows (BIFF8), 16-bit rows (BIFF3 to BIFF5, and the
        // first form's id 0 of BIFF2). Each gives the row and the column past the last one in use.
        if (id == 0x0200 && len >= 14 && o + 4 + 14 <= stream.size())
            cells += std::max<qint64>(0, v32(4)) * std::max<qint64>(0, v16(10));
        else if ((id == 0x0200 || id == 0x0000) && len >= 8 && o + 4 + 8 <= stream.size())
            cells += v16(2) * v16(6);
        o += 4 + len;
    }
    return cells;
}

// An old-format (BIFF) workbook: values only; dates come as ISO texts.
TWorkbook readBiff(const QString &file, const TWorkbookLimits &limits)
{
    {
        QFile in(file);
        const qint64 declared = in.open(QIODevice::ReadOnly) ? biffDeclaredCells(in.readAll()) : -1;
        if (declared > limits.maxCells)
            refuse(file, QString::fromUtf8("книга слишком велика (ее листы занимают больше %1 клеток)")
                             .arg(limits.maxCells));
    }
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
    qint64 cells = 0, text = 0;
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
        if (cells > limits.maxCells)
            refuse(file, QString::fromUtf8("книга слишком велика (ее листы занимают больше %1 клеток)")
                             .arg(limits.maxCells));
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
                    if (!std::isfinite(v.value.double_value))
                        refuse(file, QString::fromUtf8("в ячейке %1 листа \"%2\" не число")
                                         .arg(XlsColumnName(int(c)) + QString::number(r + 1), out.name));
                    q = v.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_TIME: {
                    // A text the book keeps once may fill every cell: counted at every cell, as it is loaded.
                    const qint64 len = qint64(std::strlen(v.value.text_value));
                    text += len;
                    if (text > limits.maxTextBytes)
                        refuse(file, textTooLarge(limits));
                    q = QString::fromUtf8(v.value.text_value, len);
                    break;
                }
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
