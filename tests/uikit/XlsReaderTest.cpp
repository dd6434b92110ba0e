// Workbooks read whole: a workbook made by another program (openpyxl), the program's own, and damaged
// or hostile files, which give a clear error naming the file and never crash.
#include "core/Errors.h"
#include "tests/support/CpuTime.h"
#include "uikit/eXlsReader.h"
#include "uikit/eXlsWriter.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace
{
bool python(const QString &script, const QStringList &args)
{
    QProcess p;
    // The reader library comes from the Debian package, so the system interpreter runs it.
    p.start("/usr/bin/python3", QStringList{"-c", script} + args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

void expectRefused(const QString &file, const TWorkbookLimits &lim = {})
{
    try {
        ReadWorkbook(file, lim);
        ADD_FAILURE() << "read: " << file.toStdString();
    } catch (const EAppError &e) {
        EXPECT_EQ(e.kind(), ErrorKind::BadInput);
        EXPECT_TRUE(e.message().contains(QFileInfo(file).fileName())) << e.message().toStdString();
    }
}
// Either reads the damaged file or refuses it with a clear error naming it; an abort ends the test run.
void readOrRefused(const QString &file, int at)
{
    try {
        ReadWorkbook(file);
    } catch (const EAppError &e) {
        EXPECT_TRUE(e.message().contains(QFileInfo(file).fileName())) << at;
    }
}
} // namespace

TEST(XlsReader, WorkbookOfAnotherProgramAndOurOwn)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("supplier.xlsx");
    ASSERT_TRUE(python(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Товары"
ws.append(["Код", "Наименование", "Цена", "Дата"])
ws.append([1, "Стол #5", 12.5, datetime.date(2026, 3, 1)])
ws.append([2, "Стул", 3, datetime.datetime(2026, 3, 2, 10, 30)])
wb.create_sheet("Пустой")
wb.save(sys.argv[1])
ws["E2"] = "=C2*2"
wb.save(sys.argv[2])
)",
                       {f, dir.filePath("formula.xlsx")}));
    // A formula saved without its computed value (as that program saves it) is not read as an empty cell.
    try {
        ReadWorkbook(dir.filePath("formula.xlsx"));
        ADD_FAILURE() << "read";
    } catch (const EAppError &e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8("формула без вычисленного значения в ячейке E2")));
    }
    const TWorkbook wb = ReadWorkbook(f);
    ASSERT_EQ(wb.sheets.size(), 2u);
    const TWorkbookSheet &s = wb.sheets[0];
    EXPECT_EQ(s.name, QString::fromUtf8("Товары"));
    EXPECT_EQ(s.cell(0, 1).toString(), QString::fromUtf8("Наименование"));
    EXPECT_EQ(s.cell(1, 0).toDouble(), 1.0);
    EXPECT_EQ(s.cell(1, 1).toString(), QString::fromUtf8("Стол #5"));
    EXPECT_EQ(s.cell(1, 2).toDouble(), 12.5);
    EXPECT_EQ(s.cell(1, 3).toDate(), QDate(2026, 3, 1));
    EXPECT_EQ(s.cell(2, 1).toString(), QString::fromUtf8("Стул"));
    EXPECT_EQ(s.cell(2, 3).toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(10, 30)));
    EXPECT_TRUE(wb.sheets[1].rows.empty());

    // The program's own workbook: texts that look like formulas stay texts, numbers stay numbers.
    const QString own = dir.filePath("own.xlsx");
    {
        TXlsxWriter w(own);
        const int sh = w.addSheet("Клиенты_7");
        w.text(sh, 0, 0, "=1+2");
        w.number(sh, 0, 27, 3.25);
        QString err;
        ASSERT_TRUE(w.close(&err)) << err.toStdString();
    }
    const TWorkbook back = ReadWorkbook(own);
    EXPECT_EQ(back.sheets[0].cell(0, 0).toString(), "=1+2");
    EXPECT_EQ(back.sheets[0].cell(0, 27).toDouble(), 3.25);
    EXPECT_EQ(XlsColumnName(27), "AB");
    EXPECT_EQ(XlsColumnName(25), "Z");
}

// Texts written in the cells themselves (as streaming writers write every text) are read like texts of the
// shared strings, with or without a shared strings part in the workbook, and beside the texts it has.
TEST(XlsReader, InlineTextsAreReadLikeSharedOnes)
{
    QTemporaryDir dir;
    const char *make = R"(
import sys, zipfile
out, shared = sys.argv[1], sys.argv[2] == "1"
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
inline = lambda r, t: '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (r, t)
rows = ('<row r="1">' + inline("A1", "Код &amp; имя") + '<c r="B1" t="s"><v>0</v></c>' + inline("C1", "Чай") + '</row>'
        if shared else '<row r="1">' + inline("A1", "Код &amp; имя") + inline("C1", "Чай") + '</row>')
rows += '<row r="2"><c r="A2"><v>5</v></c>' + inline("B2", "Чай") + inline("C2", " с лимоном ") + '</row>'
z = zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED)
z.writestr("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' + ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>' if shared else '') + '</Types>')
z.writestr("_rels/.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + 'officeDocument" Target="xl/workbook.xml"/></Relationships>')
z.writestr("xl/workbook.xml", '<workbook ' + ns + ' xmlns:r="' + rel[:-1] + '"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + 'worksheet" Target="worksheets/sheet1.xml"/>' + ('<Relationship Id="rId2" Type="' + rel + 'sharedStrings" Target="sharedStrings.xml"/>' if shared else '') + '</Relationships>')
z.writestr("xl/worksheets/sheet1.xml", '<worksheet ' + ns + '><sheetData>' + rows + '</sheetData></worksheet>')
if shared:
    z.writestr("xl/sharedStrings.xml", '<sst ' + ns + ' count="1" uniqueCount="1"><si><t>Общая</t></si></sst>')
z.close()
)";
    for (const char *shared : {"0", "1"}) {
        SCOPED_TRACE(shared);
        const QString f = dir.filePath(QStringLiteral("inline%1.xlsx").arg(shared));
        ASSERT_TRUE(python(make, {f, QString::fromLatin1(shared)}));
        const TWorkbook wb = ReadWorkbook(f);
        ASSERT_EQ(wb.sheets.size(), 1u);
        const TWorkbookSheet &s = wb.sheets[0];
        EXPECT_EQ(s.cell(0, 0).toString(), QString::fromUtf8("Код & имя"));
        EXPECT_EQ(s.cell(0, 1).toString(),
                  QLatin1String(shared) == QLatin1String("1") ? QString::fromUtf8("Общая") : QString());
        EXPECT_EQ(s.cell(0, 2).toString(), QString::fromUtf8("Чай"));
        EXPECT_EQ(s.cell(1, 0).toDouble(), 5.0);
        EXPECT_EQ(s.cell(1, 1).toString(), QString::fromUtf8("Чай"));
        EXPECT_EQ(s.cell(1, 2).toString(), QString::fromUtf8(" с лимоном "));
    }
}

TEST(XlsReader, DamagedAndHostileWorkbooksAreRefusedWithTheFileName)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.xlsx");
    {
        TXlsxWriter w(good);
        const int sh = w.addSheet("S");
        for (int r = 0; r < 50; ++r)
            w.text(sh, r, 0, QString("row %1").arg(r));
        ASSERT_TRUE(w.close());
    }
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QByteArray bytes = g.readAll();

    auto write = [&](const QString &name, const QByteArray &data) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    expectRefused(write("text.xlsx", "just some text"));
    expectRefused(write("empty.xlsx", QByteArray()));
    expectRefused(write("truncated.xlsx", bytes.left(bytes.size() / 2)));
    expectRefused(dir.filePath("missing.xlsx"));

    // An unpacking bomb: parts declaring more than the limits allow are refused before any unpacking.
    TWorkbookLimits small;
    small.maxPartBytes = 1024;
    expectRefused(good, small);
    const QString bomb = dir.filePath("bomb.xlsx");
    ASSERT_TRUE(python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    z.writestr("xl/worksheets/sheet1.xml", b"<" + b"a" * (3 << 20))
)",
                       {bomb}));
    TWorkbookLimits lim;
    lim.maxPartBytes = 2 << 20;
    expectRefused(bomb, lim);
    // Malformed XML inside a well-formed archive.
    const QString broken = dir.filePath("broken.xlsx");
    ASSERT_TRUE(python(R"(
import sys, zipfile
src = zipfile.ZipFile(sys.argv[1])
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    for n in src.namelist():
        data = src.read(n)
        if n.endswith("sheet1.xml"):
            data = data[: len(data) // 2]
        z.writestr(n, data)
)",
                       {good, broken}));
    expectRefused(broken);

    // Damaged markup inside an archive whose checksums hold, the spreadsheet parser's weak spot: the
    // workbook part cut short at every position, and one character at every position of the workbook
    // and the shared texts made a markup character. Unguarded, several of these stop the program.
    const QString fuzz = dir.filePath("fuzz.xlsx");
    const QString tiny = dir.filePath("tiny.xlsx");
    {
        TXlsxWriter w(tiny);
        const int sh = w.addSheet("S");
        w.text(sh, 0, 0, "a&b");
        w.number(sh, 1, 1, 2.5);
        ASSERT_TRUE(w.close());
    }
    std::vector<std::pair<QByteArray, QByteArray>> parts;
    {
        zip_t *z = zip_open(QFile::encodeName(tiny).constData(), ZIP_RDONLY, nullptr);
        ASSERT_TRUE(z);
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
            zip_stat_t st;
            zip_stat_index(z, zip_uint64_t(i), 0, &st);
            QByteArray data(qsizetype(st.size), Qt::Uninitialized);
            zip_file_t *zf = zip_fopen_index(z, zip_uint64_t(i), 0);
            zip_fread(zf, data.data(), st.size);
            zip_fclose(zf);
            parts.emplace_back(st.name, data);
        }
        zip_close(z);
    }
    auto rezip = [&](size_t part, const QByteArray &data) {
        zip_t *z = zip_open(QFile::encodeName(fuzz).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
        for (size_t i = 0; i < parts.size(); ++i) {
            const QByteArray &d = i == part ? data : parts[i].second;
            zip_source_t *src = zip_source_buffer(z, d.constData(), zip_uint64_t(d.size()), 0);
            const zip_int64_t at = zip_file_add(z, parts[i].first.constData(), src, ZIP_FL_OVERWRITE);
            zip_set_file_compression(z, zip_uint64_t(at), ZIP_CM_STORE, 0);
        }
        zip_close(z);
    };
    const char markup[] = {'<', '>', '"', '&', '/', '\0'};
    int checked = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        const QByteArray &name = parts[p].first, &d = parts[p].second;
        if (name != "xl/workbook.xml" && name != "xl/sharedStrings.xml")
            continue;
        SCOPED_TRACE(name.toStdString());
        for (int at = 0; at < d.size(); ++at) {
            if (name == "xl/workbook.xml") {
                rezip(p, d.left(at));
                readOrRefused(fuzz, at);
            }
            QByteArray changed = d;
            changed[at] = markup[(at + int(p)) % int(sizeof markup)];
            rezip(p, changed);
            readOrRefused(fuzz, at);
            ++checked;
        }
    }
    EXPECT_GT(checked, 600);
    // Nested entities (an expansion bomb) come with a document type, which no workbook part has.
    for (size_t p = 0; p < parts.size(); ++p)
        if (parts[p].first == "xl/sharedStrings.xml") {
            rezip(p, "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\">"
                     "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><sst><si><t>&b;</t></si></sst>");
            expectRefused(fuzz);
        }

    // Bytes of the archive itself changed, at positions spread over the whole file: either read or
    // refused, never a crash.
    for (int at = 0; at < bytes.size(); at += 23) {
        QByteArray fuzzed = bytes;
        fuzzed[at] = char(fuzzed[at] ^ 0x5A);
        write("fuzz.xlsx", fuzzed);
        readOrRefused(fuzz, at);
    }
}

TEST(XlsReader, OldFormatWorkbooksAndTheirDamage)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("old.xls");
    ASSERT_TRUE(python(R"(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Поставка")
for c, t in enumerate(["Код", "Наименование", "Цена", "Дата"]):
    ws.write(0, c, t)
ws.write(1, 0, 7)
ws.write(1, 1, "Стол #5")
ws.write(1, 2, 12.5)
ws.write(1, 3, datetime.date(2026, 3, 1), xlwt.easyxf(num_format_str="DD.MM.YYYY"))
ws.write(3, 1, "Стул")
wb.add_sheet("Второй").write(0, 0, "x")
wb.save(sys.argv[1])
)",
                       {f}));
    const TWorkbook wb = ReadWorkbook(f);
    ASSERT_EQ(wb.sheets.size(), 2u);
    const TWorkbookSheet &s = wb.sheets[0];
    EXPECT_EQ(s.name, QString::fromUtf8("Поставка"));
    ASSERT_EQ(s.rows.size(), 4u);
    EXPECT_EQ(s.cell(1, 0).toDouble(), 7.0);
    EXPECT_EQ(s.cell(1, 1).toString(), QString::fromUtf8("Стол #5"));
    EXPECT_EQ(s.cell(1, 2).toDouble(), 12.5);
    EXPECT_EQ(s.cell(1, 3).toDate(), QDate(2026, 3, 1));
    EXPECT_EQ(s.cell(3, 1).toString(), QString::fromUtf8("Стул"));
    EXPECT_FALSE(s.cell(2, 1).isValid());
    EXPECT_EQ(wb.sheets[1].cell(0, 0).toString(), "x");

    // Cut short, or with bytes overwritten past the header: refused with the file's name, no crash.
    QFile in(f);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray data = in.readAll();
    const QString cut = dir.filePath("cut.xls");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data.left(data.size() / 2));
    out.close();
    expectRefused(cut);
    for (int seed = 1; seed <= 20; ++seed) {
        QByteArray bad = data;
        for (int i = 0; i < 8; ++i)
            bad[512 + (seed * 7919 + i * 104729) % (bad.size() - 512)] = char(seed * 31 + i);
        const QString name = dir.filePath(QString("fuzz%1.xls").arg(seed));
        QFile o(name);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(bad);
        o.close();
        try {
            ReadWorkbook(name);
        } catch (const EAppError &e) {
            EXPECT_TRUE(e.message().contains(QFileInfo(name).fileName()));
        }
    }
}

// Sizes are judged by the cells a sheet holds before anything is built, and values that point nowhere make
// the workbook damaged rather than read as something else.
TEST(XlsReader, HostileDimensionsAndDanglingValuesAreRefused)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.xlsx");
    {
        TXlsxWriter w(good);
        const int sh = w.addSheet("S");
        w.text(sh, 0, 0, "a");
        w.text(sh, 0, 1, "b");
        ASSERT_TRUE(w.close());
    }
    // Each case: the good workbook with its first sheet's data replaced.
    const char *replace = R"(
import sys, zipfile
src, dst, body = sys.argv[1], sys.argv[2], sys.argv[3]
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == "xl/worksheets/sheet1.xml":
            head = data[: data.index(b"<sheetData")]
            tail = data[data.index(b"</sheetData>") + len(b"</sheetData>"):]
            data = head + b"<sheetData>" + body.encode() + b"</sheetData>" + tail
        zout.writestr(item, data)
)";
    struct Case {
        const char *what;
        const char *sheetData;
        const char *refusal; // empty: read
    };
    const Case cases[] = {
        {"two far corners",
         R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)",
         "слишком велика"},
        {"shared string past the end", R"(<row r="1"><c r="A1" t="s"><v>4294967296</v></c></row>)",
         "ссылается на общую строку 4294967296"},
        {"negative shared string", R"(<row r="1"><c r="A1" t="s"><v>-1</v></c></row>)",
         "неверный номер общей строки в ячейке A1"},
        {"formula without a value", R"(<row r="1"><c r="B1"><f>1+1</f></c></row>)",
         "формула без вычисленного значения в ячейке B1"},
        {"a date cell that is no date", R"(<row r="1"><c r="A1" t="d"><v>2026-13-45</v></c></row>)",
         "в ячейке A1 не дата: \"2026-13-45\""},
        {"a broken cell address", R"(<row r="1"><c r="A-5"><v>1</v></c></row>)",
         "книга повреждена: неверный адрес ячейки \"A-5\""},
        {"a few cells",
         R"(<row r="1"><c r="A1" t="s"><v>1</v></c></row><row r="3"><c r="C3"><f>1+1</f><v>2</v></c></row>)",
         ""},
    };
    for (const Case &c : cases) {
        const QString f = dir.filePath(QString("case.xlsx"));
        QFile::remove(f);
        ASSERT_TRUE(python(replace, {good, f, QString::fromUtf8(c.sheetData)})) << c.what;
        CpuTimer t; // processor time: this is computation, which a busy machine does not stretch
        try {
            const TWorkbook wb = ReadWorkbook(f);
            EXPECT_STREQ(c.refusal, "") << c.what;
            EXPECT_EQ(wb.sheets.at(0).cell(0, 0).toString(), "b") << c.what;
        } catch (const EAppError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.refusal)) && *c.refusal)
                << c.what << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("case.xlsx"));
        }
        EXPECT_LT(t.elapsed(), 5000) << c.what;
    }

    // An old-format workbook of 300 sheets, each declaring 65536 x 256 cells with one cell in it: refused on
    // the sheets' sizes before they are read.
    const QString old = dir.filePath("sheets.xls");
    ASSERT_TRUE(python(R"(
import sys, xlwt
wb = xlwt.Workbook()
for i in range(300):
    ws = wb.add_sheet("s%d" % i)
    ws.write(0, 0, 1)
    ws.write(65535, 255, 2)
wb.save(sys.argv[1])
)",
                       {old}));
    EXPECT_LT(QFileInfo(old).size(), 1 << 20);
    try {
        ReadWorkbook(old);
        ADD_FAILURE() << "read";
    } catch (const EAppError &e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8("слишком велика"))) << e.message().toStdString();
    }
}

// Random cell addresses against a small limit: each sheet is read within the limit or refused naming the file.
TEST(XlsReader, FuzzedCellAddressesStayWithinTheLimit)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.xlsx");
    {
        TXlsxWriter w(good);
        w.text(w.addSheet("S"), 0, 0, "a");
        ASSERT_TRUE(w.close());
    }
    ASSERT_TRUE(python(R"(
import sys, zipfile, random
random.seed(39)
src, folder = sys.argv[1], sys.argv[2]
def col(n):
    s = ""
    n += 1
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s
for k in range(40):
    cells = []
    big = k % 3 == 0
    for i in range(random.randint(1, 8)):
        r = random.randint(1, 2000000) if big and random.random() < 0.5 else random.randint(1, 60)
        c = random.randint(0, 20000 if big and random.random() < 0.5 else 30)
        ref = "" if random.random() < 0.2 else ' r="%s%d"' % (col(c), r)
        v = random.choice(["<v>%d</v>" % i, "<v>x</v>", "", "<f>1</f><v>1</v>"])
        cells.append('<row r="%d"><c%s>%s</c></row>' % (r, ref, v))
    body = "".join(cells).encode()
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile("%s/f%d.xlsx" % (folder, k), "w") as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "xl/worksheets/sheet1.xml":
                data = data[: data.index(b"<sheetData")] + b"<sheetData>" + body + b"</sheetData>" + data[data.index(b"</sheetData>") + 12:]
            zout.writestr(item, data)
)",
                       {good, dir.path()}));
    TWorkbookLimits lim;
    lim.maxCells = 5000;
    int read = 0, refused = 0;
    for (int k = 0; k < 40; ++k) {
        const QString f = dir.filePath(QString("f%1.xlsx").arg(k));
        try {
            const TWorkbook wb = ReadWorkbook(f, lim);
            qint64 cells = 0;
            for (const auto &s : wb.sheets)
                for (const auto &r : s.rows)
                    cells += qint64(r.size());
            EXPECT_LE(cells, lim.maxCells) << k;
            ++read;
        } catch (const EAppError &e) {
            EXPECT_TRUE(e.message().contains(QFileInfo(f).fileName())) << k;
            if (qEnvironmentVariableIsSet("TL_FUZZ_VERBOSE"))
                std::printf("%d: %s\n", k, e.message().toUtf8().constData());
            ++refused;
        }
    }
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

namespace
{
// The program's own small workbook, rewritten by a script: its first sheet moved to another folder (every
// mention of it follows) and its cells replaced.
QString rewrittenWorkbook(const QTemporaryDir &dir, const QString &name, const QString &folder,
                          const QString &sheetData)
{
    const QString good = dir.filePath("own.xlsx");
    if (!QFileInfo::exists(good)) {
        TXlsxWriter w(good);
        const int sh = w.addSheet("S");
        w.text(sh, 0, 0, "a");
        if (!w.close())
            return {};
    }
    const QString out = dir.filePath(name);
    QFile::remove(out);
    const char *script = R"(
import sys, zipfile
src, dst, folder, body = sys.argv[1:5]
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        name = item.filename
        if name == "xl/worksheets/sheet1.xml":
            head = data[: data.index(b"<sheetData")]
            tail = data[data.index(b"</sheetData>") + len(b"</sheetData>"):]
            data = head + b"<sheetData>" + body.encode() + b"</sheetData>" + tail
            name = "xl/" + folder + "/sheet1.xml"
        data = data.replace(b"worksheets/sheet1.xml", (folder + "/sheet1.xml").encode())
        zout.writestr(name, data)
)";
    return python(script, {good, out, folder, sheetData}) ? out : QString();
}

// An old-format workbook (BIFF5, the "Book" stream of a compound document) whose sheets each declare
// 65535 rows and 256 columns in their size record and hold nothing.
QString biff5Workbook(const QTemporaryDir &dir, int sheets)
{
    const QString out = dir.filePath("biff5.xls");
    const char *script = R"(
import sys, struct
out, sheets = sys.argv[1], int(sys.argv[2])
def rec(i, data=b""): return struct.pack("<HH", i, len(data)) + data
bof = lambda kind: rec(0x0809, struct.pack("<HHHH", 0x0500, kind, 0, 0))
names = [("Лист%d" % i).encode("cp1251") for i in range(sheets)]
glob_len = len(bof(5)) + sum(4 + 7 + len(n) for n in names) + 4
subs, pos = [], glob_len
for n in names:
    sub = bof(0x10) + rec(0x0200, struct.pack("<HHHHH", 0, 65535, 0, 256, 0)) + rec(0x000A)
    subs.append((pos, sub)); pos += len(sub)
book = bof(5) + b"".join(rec(0x0085, struct.pack("<IBBB", p, 0, 0, len(n)) + n) for (p, _), n in zip(subs, names)) + rec(0x000A)
book += b"".join(s for _, s in subs)
book += b"\0" * (4096 - len(book) if len(book) < 4096 else (-len(book)) % 512)
nsec = len(book) // 512
hdr = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6)
hdr += b"\0" * 6 + struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
hdr += struct.pack("<I", 0) + b"\xFF\xFF\xFF\xFF" * 108
fat = [0xFFFFFFFD, 0xFFFFFFFE] + [3 + i for i in range(nsec - 1)] + [0xFFFFFFFE]
fat += [0xFFFFFFFF] * (128 - len(fat))
def entry(name, kind, child, start, size):
    n = name.encode("utf-16-le") + b"\0\0"
    return (n + b"\0" * (64 - len(n)) + struct.pack("<HBB", len(n), kind, 1) +
            struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF, child) + b"\0" * 36 + struct.pack("<II", start, size) + b"\0" * 4)
dirs = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) + entry("Book", 2, 0xFFFFFFFF, 2, len(book)) + b"\0" * 256
open(out, "wb").write(hdr + struct.pack("<128I", *fat) + dirs + book)
)";
    return python(script, {out, QString::number(sheets)}) ? out : QString();
}
} // namespace

// The size limits hold for every sheet the workbook has, wherever its part lies and in either format.
TEST(XlsReader, EverySheetIsHeldToTheLimitsWhereverItLies)
{
    QTemporaryDir dir;
    const char *farCorners =
        R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)";
    for (const char *folder : {"worksheets", "Worksheets", "data"}) {
        const QString f = rewrittenWorkbook(dir, "moved.xlsx", folder, farCorners);
        ASSERT_FALSE(f.isEmpty()) << folder;
        CpuTimer t; // processor time: this is computation, which a busy machine does not stretch
        try {
            ReadWorkbook(f);
            ADD_FAILURE() << folder << ": read";
        } catch (const EAppError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8("слишком велика")))
                << folder << ": " << e.message().toStdString();
        }
        EXPECT_LT(t.elapsed(), 5000) << folder;
    }
    // A sheet in another folder is still read when it is small.
    const QString small =
        rewrittenWorkbook(dir, "small.xlsx", "data", R"(<row r="1"><c r="B1"><v>7.25</v></c></row>)");
    EXPECT_EQ(ReadWorkbook(small).sheets.at(0).cell(0, 1).toDouble(), 7.25);

    // Old format, BIFF5: two sheets of 65535 x 256 declared cells (a few kilobytes of file) are refused on
    // their size records before anything is built.
    const QString old = biff5Workbook(dir, 2);
    ASSERT_FALSE(old.isEmpty());
    EXPECT_LT(QFileInfo(old).size(), 16 << 10);
    CpuTimer t; // processor time: this is computation, which a busy machine does not stretch
    try {
        ReadWorkbook(old);
        ADD_FAILURE() << "BIFF5 read";
    } catch (const EAppError &e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8("слишком велика"))) << e.message().toStdString();
    }
    EXPECT_LT(t.elapsed(), 5000);
}

// Small files that would fill the memory once loaded: 300,000 cells each holding (or sharing) a text of 3,000
// characters, 19 million rows, an old-format sheet declaring 65535 x 256 cells for one cell. Each is refused
// while it is read, within a second or so and well below a gigabyte, in Russian.
TEST(XlsReader, WorkbooksThatWouldFillTheMemoryAreRefusedWhileRead)
{
    QTemporaryDir dir;
    // The sheet's blocks are compressed once each and repeated (a block ended by a full flush stands alone in
    // the stream), so that making a file of a gigabyte of text takes a moment.
    const char *make = R"(
import sys, zlib, struct
out, kind, blocks = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = b"x" * 3000
def deflated(parts):
    data, crc, n = [], 0, 0
    for block, times in parts:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        z = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
        for _ in range(times):
            crc = zlib.crc32(block, crc)
        data.append(z * times)
        n += len(block) * times
    data.append(zlib.compressobj(9, zlib.DEFLATED, -15).flush(zlib.Z_FINISH))
    return b"".join(data), crc, n
if kind == "rows":
    rows = (b"<row/>" * 1000, blocks)
elif kind == "letters":
    rows = ((b"<row>" + b'<c t="inlineStr"><is><t>a</t></is></c>' * 10 + b"</row>") * 100, blocks)
else:
    cell = b'<c t="s"><v>0</v></c>' if kind == "shared" else b'<c t="inlineStr"><is><t>' + text + b"</t></is></c>"
    rows = (b"<row>" + cell * 10 + b"</row>", blocks)
ns = b' xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = b"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
parts = [
    ("[Content_Types].xml", [(b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>', 1)]),
    ("_rels/.rels", [(b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + b'officeDocument" Target="xl/workbook.xml"/></Relationships>', 1)]),
    ("xl/workbook.xml", [(b"<workbook" + ns + b' xmlns:r="' + rel[:-1] + b'"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>', 1)]),
    ("xl/_rels/workbook.xml.rels", [(b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + b'worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="' + rel + b'sharedStrings" Target="sharedStrings.xml"/></Relationships>', 1)]),
    ("xl/worksheets/sheet1.xml", [(b"<worksheet" + ns + b"><sheetData>", 1), rows, (b"</sheetData></worksheet>", 1)]),
    ("xl/sharedStrings.xml", [(b"<sst" + ns + b' count="1" uniqueCount="1"><si><t>' + text + b"</t></si></sst>", 1)]),
]
body, central = b"", b""
for name, blocks in parts:
    data, crc, n = deflated(blocks)
    nm = name.encode()
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(data), n, len(nm), 0, 0, 0, 0, 0, len(body)) + nm
    body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(data), n, len(nm), 0) + nm + data
open(out, "wb").write(body + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(parts), len(parts), len(central), len(body), 0))
)";
    const struct {
        const char *kind;
        int blocks; // of ten cells, of a thousand rows, or of a hundred rows of ten letters
        const char *refusal;
    } cases[] = {{"shared", 30000, "текст ее ячеек занял бы больше 64 МБ"},
                 {"inline", 30000, "часть архива слишком велика"}, // 900 MB unpacked
                 {"inline", 8000, "текст ее ячеек занял бы больше 64 МБ"},
                 // 4,998,000 cells of one letter, within the cells and the text allowed
                 {"letters", 4998, "прочитанная, она заняла бы в памяти больше 320 МБ"},
                 {"rows", 19000, "в ней больше 1048576 строк"},
                 {"xls", 0, "ее листы занимают больше 5000000 клеток"}};
    for (const auto &c : cases) {
        QString f = dir.filePath(QString::fromLatin1(c.kind) + ".xlsx");
        if (QLatin1String(c.kind) == QLatin1String("xls"))
            f = biff5Workbook(dir, 1);
        else
            ASSERT_TRUE(python(make, {f, QString::fromLatin1(c.kind), QString::number(c.blocks)})) << c.kind;
        EXPECT_LT(QFileInfo(f).size(), 4 << 20) << c.kind;
        CpuTimer t; // processor time: this is computation, which a busy machine does not stretch
        try {
            ReadWorkbook(f);
            ADD_FAILURE() << c.kind << ": read";
        } catch (const EAppError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.refusal))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QFileInfo(f).fileName())) << e.message().toStdString();
        }
        EXPECT_LT(t.elapsed(), 10000) << c.kind;
        rusage use{};
        getrusage(RUSAGE_SELF, &use);
        EXPECT_LT(use.ru_maxrss, 1024 * 1024) << c.kind << ": peak kilobytes"; // below a gigabyte
    }
}

// A number cell is read exactly or refused naming its address.
TEST(XlsReader, NumbersAreReadExactlyOrTheCellIsRefused)
{
    QTemporaryDir dir;
    const struct {
        const char *value;
        double read; // NaN: refused
    } cases[] = {
        {"12.5", 12.5},   {"-0.001", -0.001}, {"0.1", 0.1},
        {"12.35", 12.35}, {"99.99", 99.99},   {"1234567.89", 1234567.89},
        {"0.3", 0.3},     {"1.5E3", 1500},    {"1e400", NAN},
        {"12abc", NAN},   {"0x10", NAN},      {"abc", NAN},
        {"1,5", NAN},     {"inf", NAN},
    };
    for (const auto &c : cases) {
        const QString body = QStringLiteral(R"(<row r="2"><c r="C2"><v>%1</v></c></row>)").arg(c.value);
        const QString f = rewrittenWorkbook(dir, "n.xlsx", "worksheets", body);
        ASSERT_FALSE(f.isEmpty()) << c.value;
        try {
            const TWorkbook wb = ReadWorkbook(f);
            EXPECT_FALSE(std::isnan(c.read))
                << c.value << ": read as " << wb.sheets.at(0).cell(1, 2).toDouble();
            EXPECT_EQ(wb.sheets.at(0).cell(1, 2).toDouble(), c.read) << c.value;
        } catch (const EAppError &e) {
            EXPECT_TRUE(std::isnan(c.read)) << c.value << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("C2")) << c.value << ": " << e.message().toStdString();
        }
    }
}
