/*
 * Runs report templates end to end and checks what comes out. A test attaches in-memory data sets
 * to a report, loads an XML template, prepares it into pages, then compares those pages as text,
 * object lists, painted pixels or exported files. Loading checks the template by itself, while
 * data sets, fields and functions are resolved during preparation, so failures are expected at two
 * different stages. The later tests drive the report list, which owns reports and their data
 * modules, and the preview and editor windows, with message boxes answered by a script. Data sets
 * are handed over by address and declared before the report that uses them, so they are destroyed
 * after it.
 */
#include "uikit/ReportEngine.h"
#include "core/UiServices.h"
#include "tests/uikit/ReportTestUtil.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Orders of three customers with their lines; Lines follows Orders by the parameter ORDER_ID.
struct SalesData {
    // The two orders of "Анна" stand next to each other, and the expected text has one group
    // header and one footer for both.
    ReportMemoryDataSet orders{"Orders", {"ID", "CUST", "TOTAL"}};
    ReportMemoryDataSet lines{"Lines", {"ORDER_ID", "NAME", "AMOUNT"}};
    SalesData()
    {
        orders.addRow({1, "Анна", 150.5});
        orders.addRow({2, "Анна", 20.0});
        orders.addRow({3, "Борис", 99.99});
        orders.addRow({4, "Вера", 1000.0});
        // "ID" is a column of Orders and "ORDER_ID" a column of Lines. While the master band
        // stands on order 1, the detail band gets the rows with ORDER_ID 1, so "Борщ" and "Хлеб"
        // print under it and "Чай" waits for order 2.
        lines.declareParam("ID", "ORDER_ID");
        lines.addRow({1, "Борщ", 100.5});
        lines.addRow({1, "Хлеб", 50.0});
        lines.addRow({2, "Чай", 20.0});
        lines.addRow({3, "Кофе", 99.99});
        // order 4 has no lines: its detail band prints nothing
    }
    // Passes the addresses of the members, so this object has to stay alive for as long as the
    // report may run.
    void attach(TfrxReport &r)
    {
        r.AddDataSet(&orders);
        r.AddDataSet(&lines);
    }
};

// The field name in the group condition is written with &quot; because it sits inside an XML
// attribute; in element text plain quotes will do. The same SUM(Orders."TOTAL") stands in two
// bands and covers what its band closes: 150.5 + 20 = 170.50 in the footer of the first customer,
// 1270.49 over the four orders in the summary. [Line] numbers the detail rows and starts again at
// 1 for the next order.
const char *kMasterDetail = R"(<report name="Продажи">
  <page width="120" height="0" margins="0 0 0 0">
    <reportTitle height="6"><text x="0" y="0" w="120" h="6" align="center" bold="true">ПРОДАЖИ</text></reportTitle>
    <masterData dataset="Orders" height="5">
      <group condition="[Orders.&quot;CUST&quot;]">
        <groupHeader height="5"><text x="0" y="0" w="120" h="5">Клиент: [Orders."CUST"]</text></groupHeader>
        <groupFooter height="5"><text x="60" y="0" w="60" h="5" align="right" format="#,##0.00">Итого по клиенту: [SUM(Orders."TOTAL")]</text></groupFooter>
      </group>
      <text x="3" y="0" w="57" h="5">Заказ [Orders."ID"]</text>
      <text x="60" y="0" w="60" h="5" align="right" format="0.00">[Orders."TOTAL"]</text>
      <detailData dataset="Lines" height="5">
        <text x="9" y="0" w="51" h="5">[Line]. [Lines."NAME"]</text>
        <text x="60" y="0" w="30" h="5" align="right" format="0.00">[Lines."AMOUNT"]</text>
      </detailData>
    </masterData>
    <reportSummary height="5"><text x="0" y="0" w="120" h="5" align="right">Заказов: [COUNT()], всего [SUM(Orders."TOTAL"):#,##0.00]</text></reportSummary>
  </page>
</report>)";

} // namespace

TEST(ReportEngine, MasterDetailWithGroupSums)
{
    SalesData data;
    TfrxReport rep;
    data.attach(rep);
    ASSERT_TRUE(rep.LoadFromStream(kMasterDetail)) << rep.lastError().toStdString();
    ASSERT_TRUE(rep.PrepareReport()) << rep.lastError().toStdString();
    ASSERT_EQ(rep.PageCount(), 1);
    // The group separator differs between locales and may be a kind of space that looks like any
    // other, so it is taken from the default locale and put in place of {g}. The decimal comma is
    // written out in the expected text, so the test needs a default locale that uses one.
    const QString g = QLocale().groupSeparator();
    const QString expected = QString(
                                 R"(                                    ПРОДАЖИ
Клиент: Анна
  Заказ 1                                                                 150,50
      1. Борщ                                         100,50
      2. Хлеб                                          50,00
  Заказ 2                                                                  20,00
      1. Чай                                           20,00
                                                        Итого по клиенту: 170,50
Клиент: Борис
  Заказ 3                                                                  99,99
      1. Кофе                                          99,99
                                                         Итого по клиенту: 99,99
Клиент: Вера
  Заказ 4                                                                1000,00
                                                      Итого по клиенту: 1{g}000,00
                                                      Заказов: 4, всего 1{g}270,49
)")
                                 .replace("{g}", g);
    ReportTextOptions opt;
    // At 1.5 mm per character the 120 mm page becomes 80 columns. The order text at x = 3 starts
    // after 2 blanks, the detail text at x = 9 after 6, and the detail amounts, whose box ends at
    // 60 + 30 = 90 mm, end at column 60.
    opt.charWidthMm = 1.5;
    EXPECT_EQ(ReportToText(rep.PreparedPages(), opt), expected);
}

namespace
{

const char *kOrderTicket = R"(<report name="Заказ">
  <page paper="80mm">
    <reportTitle height="14">
      <text x="0" y="0" w="72" h="5" align="center" bold="true" size="11">ЗАКАЗ № [Doc."DOC_NUM"]</text>
      <text x="0" y="5" w="36" h="4">Стол: [Doc."TABLE_NAME"]</text>
      <text x="36" y="5" w="36" h="4" align="right">[Doc."DOC_DATE":dd.MM.yyyy hh:mm]</text>
      <text x="0" y="9" w="72" h="4">Официант: [Doc."WAITER"]</text>
      <line x1="0" y1="13.5" x2="72" y2="13.5"/>
    </reportTitle>
    <masterData dataset="Items" height="4.2" stretch="true">
      <text x="0" y="0" w="60" h="4.2" wrap="true" stretch="true" font="DejaVu Sans Mono" size="9">[Items."NAME"]</text>
      <text x="60" y="0" w="12" h="4.2" align="right" font="DejaVu Sans Mono" size="9">[Items."QTY":0.###]</text>
    </masterData>
    <reportSummary height="9">
      <line x1="0" y1="0.5" x2="72" y2="0.5"/>
      <text x="0" y="1" w="72" h="4">Позиций: [COUNT()]</text>
    </reportSummary>
  </page>
</report>)";

// Doc holds a single row for the title and Items drives the master band. The quantities mix
// doubles and an integer on purpose of the format 0.###: they print as 2, 1,5 and 3, without
// trailing zeros.
struct TicketData {
    ReportMemoryDataSet doc{"Doc", {"DOC_NUM", "TABLE_NAME", "DOC_DATE", "WAITER"}};
    ReportMemoryDataSet items{"Items", {"NAME", "QTY"}};
    TicketData()
    {
        doc.addRow({1042, "5", QDateTime(QDate(2026, 12, 17), QTime(19, 5)), "Иванова"});
        // 51 characters against a column of 60 mm, which is 40 characters at 1.5 mm. The first 40
        // end exactly after "пампушками", so "с чесноком" goes to a second line.
        items.addRow({"Борщ украинский со сметаной и пампушками с чесноком", 2.0});
        items.addRow({"Морс клюквенный", 1.5});
        items.addRow({"Хлеб", 3});
    }
};

} // namespace

TEST(ReportEngine, OrderTicketOnAReceiptRoll)
{
    TicketData data;
    TfrxReport rep;
    rep.AddDataSet(&data.doc);
    rep.AddDataSet(&data.items);
    ASSERT_TRUE(rep.LoadFromStream(kOrderTicket)) << rep.lastError().toStdString();
    ASSERT_TRUE(rep.PrepareReport()) << rep.lastError().toStdString();
    ASSERT_EQ(rep.PageCount(), 1);
    const PreparedPage &pg = rep.PreparedPages().pages[0];
    EXPECT_DOUBLE_EQ(pg.size.width(), 80);
    // a roll is as long as what is on it: title, four item lines (the long name wraps), summary
    EXPECT_GT(pg.size.height(), 14 + 4 * 4.2 + 9);
    // The length must lie between 39.8 and 52.2 mm. It is not compared exactly, since the roll
    // adds margins of its own and the wrapped name stretches its band.
    EXPECT_LT(pg.size.height(), 14 + 6 * 4.2 + 9 + 4);

    // 72 mm of printable width give 48 columns here, so the default text options also come to 1.5
    // mm per character. The quantity stays on the first line of the wrapped name, and the two
    // drawn lines turn into rows of dashes.
    const QString expected =
        R"(                  ЗАКАЗ № 1042
Стол: 5                         17.12.2026 19:05
Официант: Иванова
------------------------------------------------
Борщ украинский со сметаной и пампушками       2
с чесноком
Морс клюквенный                              1,5
Хлеб                                           3
------------------------------------------------
Позиций: 3
)";
    EXPECT_EQ(ReportToText(rep.PreparedPages()), expected);

    QTemporaryDir dir;
    const QString pdf = dir.filePath("ticket.pdf");
    // Export takes the format from the file extension, here PDF.
    ASSERT_TRUE(rep.Export(pdf)) << rep.lastError().toStdString();
    EXPECT_EQ(PdfPageCount(pdf), 1);
    const QSizeF size = PdfFirstPageSizeMm(pdf);
    EXPECT_NEAR(size.width(), 80, 0.5);
    // The PDF page must take the length computed for the roll, not a standard paper size. Half a
    // millimetre of tolerance leaves room for sizes rounded to whole points of about 0.35 mm.
    EXPECT_NEAR(size.height(), pg.size.height(), 0.5);
    const QString text = PdfText(pdf);
    for (const char *s : {"ЗАКАЗ № 1042", "Официант: Иванова", "Морс клюквенный", "Позиций: 3"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
}

TEST(ReportEngine, PagesBreakWithHeadersFootersAndPageCount)
{
    ReportMemoryDataSet rows("Rows", {"N", "NAME"});
    for (int i = 1; i <= 120; ++i)
        rows.addRow({i, QStringLiteral("Строка %1").arg(i)});
    TfrxReport rep;
    rep.AddDataSet(&rows);
    ASSERT_TRUE(rep.LoadFromStream(R"(<report>
      <page paper="A4" margins="10 10 10 10">
        <pageHeader height="10"><text x="0" y="0" w="190" h="8" bold="true">Список</text></pageHeader>
        <masterData dataset="Rows" height="6">
          <dataHeader height="6"><text x="0" y="0" w="100" h="6">Наименование</text></dataHeader>
          <text x="0" y="0" w="100" h="6">[Rows."NAME"]</text>
          <dataFooter height="6"><text x="0" y="0" w="100" h="6">Всего строк: [COUNT()]</text></dataFooter>
        </masterData>
        <pageFooter height="8"><text x="0" y="0" w="190" h="8" align="right">Стр. [Page#] из [TotalPages#]</text></pageFooter>
      </page></report>)"));
    ASSERT_TRUE(rep.PrepareReport()) << rep.lastError().toStdString();
    // 297 - 20 margins - 10 header - 8 footer = 259 mm: 43 rows of 6 mm per page
    const int pages = rep.PageCount();
    // 120 rows with the data header and footer make 122 bands of 6 mm; at 43 a page that is 43 +
    // 43 + 36. A data header repeated on the later pages would make 124, still within the 129 that
    // three pages hold.
    ASSERT_EQ(pages, 3);
    for (int p = 0; p < pages; ++p) {
        // Objects are kept in the order they were placed: the page header comes first and the page
        // footer last, which is what front() and back() rely on below.
        const auto &objs = rep.PreparedPages().pages[size_t(p)].objects;
        EXPECT_EQ(objs.front().text, "Список");
        // The total is known once the last page has been laid out, so page 1 can say "из 3" only
        // if [TotalPages#] is filled in after that. [Page#] counts from 1, while p is an index
        // from 0.
        EXPECT_EQ(objs.back().text, QStringLiteral("Стр. %1 из 3").arg(p + 1));
        // The footer is pinned to the bottom margin: its top is at 279 mm even on the last page,
        // where the rows end higher up.
        EXPECT_NEAR(objs.back().rect.top(), 297 - 10 - 8, 1e-6);
        for (const auto &o : objs)
            EXPECT_LE(o.rect.bottom(), 297 - 10 + 1e-6);
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath("Report.PDF"); // the extension is compared in lower case
    ASSERT_TRUE(rep.Export(pdf));
    EXPECT_EQ(PdfPageCount(pdf), 3);
    const QString text = PdfText(pdf);
    for (const char *s : {"Стр. 1 из 3", "Стр. 3 из 3", "Строка 1", "Строка 120", "Всего строк: 120"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
}

TEST(ReportEngine, TemplateErrorsNameTheirLine)
{
    // Loading alone must find these: a missing required attribute, an unfinished expression, an
    // unclosed bracket, an unknown element, a coordinate that is not a number, malformed XML and a
    // report without a page.
    struct Case {
        const char *xml;
        int line;
        const char *words;
    } cases[] = {
        {"<report>\n<page>\n<masterData height='5'/>\n</page></report>", 3, "dataset"},
        {"<report>\n<page>\n<reportTitle height='5'>\n<text>[1 +]</text></reportTitle></page></report>", 4,
         "выражении"},
        {"<report>\n<page>\n<reportTitle>\n<text>[Orders.\"X\"</text></reportTitle></page></report>", 4,
         "скобка"},
        {"<report>\n<page>\n<reportTitle>\n<circle/></reportTitle></page></report>", 4, "circle"},
        {"<report>\n<page>\n<reportTitle>\n<text x='abc'/></reportTitle></page></report>", 4, "числом"},
        {"<report>\n<page>\n<reportTitle>\n</page></report>", 4, "XML"},
        {"<report/>", 1, "page"},
    };
    for (const Case &c : cases) {
        TfrxReport rep;
        EXPECT_FALSE(rep.LoadFromStream(c.xml)) << c.xml;
        EXPECT_EQ(rep.lastErrorLine(), c.line) << c.xml << " " << rep.lastError().toStdString();
        EXPECT_TRUE(rep.lastError().contains(QString::fromUtf8(c.words))) << rep.lastError().toStdString();
        // A failed load leaves no template, so PrepareReport has nothing to run and fails as well.
        EXPECT_FALSE(rep.hasTemplate());
        EXPECT_FALSE(rep.PrepareReport());
    }
    // faults found while running name the line as well
    ReportMemoryDataSet ds("A", {"X"});
    ds.addRow({1});
    TfrxReport rep;
    rep.AddDataSet(&ds);
    ASSERT_TRUE(
        rep.LoadFromStream("<report>\n<page>\n<masterData dataset='A' height='5'>\n"
                           "<text>[A.\"X\"]</text>\n<text>[A.\"Y\"]</text>\n</masterData></page></report>"));
    EXPECT_FALSE(rep.PrepareReport());
    EXPECT_EQ(rep.lastErrorLine(), 5);
    // A name of a data set that was not attached also passes the load; the run then reports the
    // line of the band that asks for it.
    ASSERT_TRUE(rep.LoadFromStream("<report>\n<page>\n<masterData dataset='B' height='5'/></page></report>"));
    EXPECT_FALSE(rep.PrepareReport());
    EXPECT_EQ(rep.lastErrorLine(), 3);
    // An unknown function is still a well-formed expression, so the template loads and the run
    // names the function it could not find.
    ASSERT_TRUE(rep.LoadFromStream(
        "<report><page><reportTitle>\n<text>[Nope(1)] [SUM(1)]</text></reportTitle></page></report>"));
    EXPECT_FALSE(rep.PrepareReport());
    EXPECT_TRUE(rep.lastError().contains("Nope"));
}

TEST(ReportEngine, VariablesAreValuesNeverExpressions)
{
    TfrxReport rep;
    int calls = 0;
    // The function is registered and given a handler, so a call to it would really go through and
    // be counted. Without that, zero calls at the end would prove nothing.
    rep.AddFunction("function fibExecQuery (SQLText: String): Variant", "User Define Functions", "");
    rep.OnUserFunction = [&](const QString &, const QVariantList &) {
        ++calls;
        return QVariant();
    };
    // The declared type decides how a value behaves: dBeg is a date and prints as dd.MM.yyyy or by
    // the format after the colon, while cnt is a number and can be multiplied.
    ASSERT_TRUE(rep.LoadFromStream(R"(<report>
      <variables><category name="Category1">
        <variable name="dBeg" type="date">2024-03-01</variable>
        <variable name="cnt" type="int">7</variable>
        <variable name="name" type="string">x</variable>
      </category></variables>
      <page><reportTitle height="20">
        <text x="0" y="0" w="100" h="5">[name]</text>
        <text x="0" y="5" w="100" h="5">[dBeg] [dBeg:dd.MM] [cnt * 2] [IIF(cnt > 5, 'много', 'мало')] [FormatFloat('0.0', cnt / 2)]</text>
      </reportTitle></page></report>)"));
    // The names come back in the order the template declares them.
    EXPECT_EQ(rep.Variables.namesOfCategory("Category1"), (QStringList{"dBeg", "cnt", "name"}));
    const QString hostile = "x' + fibExecQuery('delete from rep_items') + '";
    // Set between loading and running, this replaces the template's value "x". The quotes would
    // end a string literal if the value were pasted into an expression, so the text must come out
    // unchanged.
    rep.Variables.setValue("name", hostile);
    ASSERT_TRUE(rep.PrepareReport()) << rep.lastError().toStdString();
    // With cnt = 7: cnt * 2 gives 14, cnt > 5 picks "много", and cnt / 2 is a real division, 3.5,
    // although 7 was declared as an int. The decimal sign comes from the default locale.
    EXPECT_EQ(
        rep.PreparedPages().texts(),
        (QStringList{hostile, "01.03.2024 01.03 14 много 3" + QString(QLocale().decimalPoint()) + "5"}));
    EXPECT_EQ(calls, 0);
}

TEST(ReportEngine, UserFunctionsByNameAnyCase)
{
    TfrxReport rep;
    rep.AddFunction("function StrPadR(Str: String; Cnt: Integer): String", "User Define Functions", "");
    QStringList seen;
    // Padding with dots shows that this handler did the work, since the STRPADR of the report list
    // pads with blanks. The handler gets the name in upper case however the template spells it, so
    // it can compare with one spelling.
    rep.OnUserFunction = [&](const QString &name, const QVariantList &args) {
        seen << name;
        return QVariant(args[0].toString().leftJustified(args[1].toInt(), '.'));
    };
    ASSERT_TRUE(rep.LoadFromStream("<report><page><reportTitle><text>[StrPadR('ab', 4)]|[strpadr('c', "
                                   "2)]</text></reportTitle></page></report>"));
    ASSERT_TRUE(rep.PrepareReport()) << rep.lastError().toStdString();
    EXPECT_EQ(rep.PreparedPages().texts(), QStringList{"ab..|c."});
    EXPECT_EQ(seen, (QStringList{"STRPADR", "STRPADR"}));
}

TEST(ReportEngine, FormatsOfNumbersAndDates)
{
    const QString d = QLocale().decimalPoint(), g = QLocale().groupSeparator();
    // The format is a pattern, but its separators come from the locale. A value that rounds to
    // zero loses its minus sign: -0.004 becomes 0,00. The digits of "0.###" are optional, so 3.0
    // prints as 3. A null value gives an empty string even with a format, and text passes through
    // a number format unchanged.
    struct Case {
        QVariant v;
        const char *format;
        QString out;
    } cases[] = {
        {1234.5, "#,##0.00", "1" + g + "234" + d + "50"},
        {-0.004, "0.00", "0" + d + "00"},
        {1234567, "#,##0", "1" + g + "234" + g + "567"},
        {2.5, "0.###", "2" + d + "5"},
        {3.0, "0.###", "3"},
        {QDate(2026, 1, 2), "dd.MM.yyyy", "02.01.2026"},
        {QDate(2026, 1, 2), "", "02.01.2026"},
        {QDateTime(QDate(2026, 1, 2), QTime(7, 8)), "hh:mm", "07:08"},
        {2.5, "", "2" + d + "5"}, // a number without a format: the same separator
        {QVariant(), "0.00", ""},
        {"abc", "0.00", "abc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReportFormatValue(c.v, c.format), c.out) << c.format;
}

TEST(ReportEngine, Ean13Barcode)
{
    // The check digit from the twelve given: digits at odd places 4+0+2+4+6+8 = 24, at even places
    // 6+1+3+5+7+9 = 31 times 3 = 93, together 117, and 3 more reach the next multiple of ten.
    EXPECT_EQ(ReportEan13Digits("460123456789"), "4601234567893");
    EXPECT_EQ(ReportEan13Digits("4601234567890"), "4601234567893"); // a wrong check digit is mended
    // Eleven digits, or a character that is not a digit, give an empty string rather than a guess.
    EXPECT_EQ(ReportEan13Digits("46012345678"), "");
    EXPECT_EQ(ReportEan13Digits("46012345678x"), "");
    const QString m = ReportEan13Modules("4601234567893");
    // 95 modules: a guard of 3, six digits of 7, a centre guard of 5, six digits of 7 and a
    // closing guard of 3. The centre guard therefore starts at 3 + 42 = 45.
    ASSERT_EQ(m.size(), 95);
    EXPECT_TRUE(m.startsWith("101"));
    EXPECT_EQ(m.mid(45, 5), "01010");
    EXPECT_TRUE(m.endsWith("101"));
    // first digit 4 sets the parity L G L L G G of the left half; digit 6 in L is 0101111
    EXPECT_EQ(m.mid(3, 7), "0101111");
}

TEST(ReportEngine, PicturesFromBlobsAndFiles)
{
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    // The buffer writes into png, so after the save that array holds the encoded picture and can
    // serve as a blob field.
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    QTemporaryDir dir;
    img.save(dir.filePath("logo.png"));
    ReportMemoryDataSet goods("Goods", {"PHOTO"});
    goods.addRow({png});
    TfrxReport rep;
    rep.AddDataSet(&goods);
    // The title takes its picture from a file, the master band from the blob field of the current
    // row. Both boxes are 20 by 20 mm while the picture is twice as wide as high.
    ASSERT_TRUE(rep.LoadFromStream(
        QStringLiteral(
            "<report><page><reportTitle height='30'><picture x='0' y='0' w='20' h='20' "
            "file='%1'/></reportTitle>"
            "<masterData dataset='Goods' height='20'><picture x='0' y='0' w='20' h='20' "
            "source='[Goods.\"PHOTO\"]'/>"
            "<barcode x='20' y='0' w='40' h='15'>460123456789</barcode></masterData></page></report>")
            .arg(dir.filePath("logo.png"))
            .toUtf8()));
    ASSERT_TRUE(rep.PrepareReport()) << rep.lastError().toStdString();
    const auto &objs = rep.PreparedPages().pages[0].objects;
    ASSERT_EQ(objs.size(), 3u);
    // A prepared object keeps the picture with its own pixels; it is fitted to the box when it is
    // painted.
    EXPECT_EQ(objs[0].image.size(), QSize(40, 20));
    EXPECT_EQ(objs[1].image.size(), QSize(40, 20));
    // The template gives twelve digits and the prepared object already holds the thirteenth.
    EXPECT_EQ(objs[2].text, "4601234567893");
    // painted: red picture and black bars on white
    QImage page(int(210 * 4), int(297 * 4), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    // The last argument is the scale in pixels per millimetre, and the image above was sized with
    // the same 4, so an A4 page fills it exactly.
    ReportPaintPage(p, rep.PreparedPages().pages[0], 4);
    p.end();
    // The middle of the logo: a page margin of 10 mm plus half of the 20 mm box, times 4, is pixel
    // 80, 80.
    EXPECT_EQ(page.pixelColor(int((10 + 10) * 4), int((10 + 10) * 4)), QColor(Qt::red));
}

// The extension is compared without regard to case. ".txt" means separated values rather than
// printer text, and an unknown or absent extension falls back to text.
TEST(ReportEngine, ExportChosenByExtension)
{
    using F = TfrxReport::ExportFormat;
    EXPECT_EQ(TfrxReport::ReportExportFormat("Report.PDF"), F::Pdf);
    EXPECT_EQ(TfrxReport::ReportExportFormat("/tmp/data.txt"), F::Csv);
    EXPECT_EQ(TfrxReport::ReportExportFormat("a.CSV"), F::Csv);
    EXPECT_EQ(TfrxReport::ReportExportFormat("b.xls"), F::Xls);
    EXPECT_EQ(TfrxReport::ReportExportFormat("Prices.XLSX"), F::Xls);
    EXPECT_EQ(TfrxReport::ReportExportFormat("lpt.prn"), F::Text);
    EXPECT_EQ(TfrxReport::ReportExportFormat("noext"), F::Text);

    SalesData data;
    TfrxReport rep;
    data.attach(rep);
    ASSERT_TRUE(rep.LoadFromStream(kMasterDetail));
    ASSERT_TRUE(rep.PrepareReport());
    QTemporaryDir dir;
    ASSERT_TRUE(rep.Export(dir.filePath("data.txt")));
    QFile f(dir.filePath("data.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Rows end in CR LF and fields are split by semicolons. Index 1 is the group header, so the
    // first order is at 2 and its first detail line at 3; the blanks that align the printed text
    // are not carried over.
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n");
    EXPECT_EQ(lines[0], "ПРОДАЖИ");
    EXPECT_EQ(lines[2], "Заказ 1;150,50");
    EXPECT_EQ(lines[3], "1. Борщ;100,50");
    EXPECT_TRUE(rep.Export(dir.filePath("x.xls"))); // a spreadsheet target is written as ".xlsx"
    EXPECT_TRUE(QFile::exists(dir.filePath("x.xlsx")));
    ASSERT_TRUE(rep.Export(dir.filePath("y.xlsx"))); // a workbook, not the printer's text
    QFile y(dir.filePath("y.xlsx"));
    ASSERT_TRUE(y.open(QIODevice::ReadOnly));
    // A workbook is a ZIP archive, and those begin with the letters PK.
    EXPECT_TRUE(y.read(2) == "PK");
    // Export does not create missing folders; it reports failure, for PDF and for text alike.
    EXPECT_FALSE(rep.Export(dir.filePath("no/such/folder/r.pdf")));
    EXPECT_FALSE(rep.Export(dir.filePath("no/such/folder/r.prn")));

    ASSERT_TRUE(rep.Export(dir.filePath("r.prn")));
    QFile t(dir.filePath("r.prn"));
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(t.readAll()).contains("Клиент: Борис"));
}

TEST(ReportEngine, PrintingNeedsAKnownPrinter)
{
    TfrxReport rep;
    ASSERT_TRUE(rep.LoadFromStream(
        "<report><page><reportTitle height='5'><text>x</text></reportTitle></page></report>"));
    ASSERT_TRUE(rep.PrepareReport());
    // A name that matches no printer must fail and be named in the message, not send the job to
    // some other printer.
    rep.PrinterName = "No such printer 42";
    EXPECT_FALSE(rep.Print());
    EXPECT_TRUE(rep.lastError().contains("No such printer 42"));

    // nothing prepared (never, or the preparation failed): no output, and not a success
    QTemporaryDir dir;
    TfrxReport empty;
    EXPECT_FALSE(empty.Print());
    EXPECT_EQ(empty.lastError(), "Отчет не подготовлен");
    for (const char *name : {"r.pdf", "r.csv", "r.prn"}) {
        EXPECT_FALSE(empty.Export(dir.filePath(name))) << name;
        // A refused export must not leave an empty file behind that could pass for a result.
        EXPECT_FALSE(QFile::exists(dir.filePath(name))) << name;
    }
    // This report still had pages from its first run. The failed preparation has to drop them, or
    // the export below would write the earlier report and call it a success.
    ASSERT_TRUE(rep.LoadFromStream("<report><page><masterData dataset='Gone' height='5'/></page></report>"));
    EXPECT_FALSE(rep.PrepareReport());
    EXPECT_FALSE(rep.Export(dir.filePath("r.csv")));

    // a template file that cannot be read leaves no earlier template behind to run instead
    ASSERT_TRUE(rep.LoadFromStream(
        "<report><page><reportTitle height='5'><text>x</text></reportTitle></page></report>"));
    EXPECT_FALSE(rep.LoadFromFile(dir.filePath("missing.frf")));
    EXPECT_FALSE(rep.hasTemplate());
    EXPECT_FALSE(rep.PrepareReport());
}

TEST(ReportEngine, CopiesAndPageSizesOnAPagedDevice)
{
    TicketData data;
    TfrxReport rep;
    rep.AddDataSet(&data.doc);
    rep.AddDataSet(&data.items);
    ASSERT_TRUE(rep.LoadFromStream(kOrderTicket));
    ASSERT_TRUE(rep.PrepareReport());
    QTemporaryDir dir;
    {
        QPdfWriter w(dir.filePath("copies.pdf"));
        // A ticket of one page in two copies makes a document of two pages, as counted at the end.
        EXPECT_TRUE(ReportPaintPages(w, rep.PreparedPages(), 2));
    }
    {
        // a device that refuses the job is a failure, not a silent success
        QPdfWriter w(dir.filePath("no/such/folder/x.pdf"));
        EXPECT_FALSE(ReportPaintPages(w, rep.PreparedPages()));
        QPdfWriter w2(dir.filePath("none.pdf"));
        // No pages to paint counts as a failure, even on a device that works.
        EXPECT_FALSE(ReportPaintPages(w2, ReportPreparedPages{}));
    }
    // a failed export keeps the file it would have replaced
    const QString kept = dir.filePath("kept.pdf");
    ASSERT_TRUE(ReportExportPdf(rep.PreparedPages(), kept));
    // Size and page count together show that the first file is still there whole after the failed
    // export.
    const qint64 size = QFileInfo(kept).size();
    QString err;
    EXPECT_FALSE(ReportExportPdf(ReportPreparedPages{}, kept, &err));
    EXPECT_EQ(err, "Отчет не подготовлен");
    EXPECT_EQ(QFileInfo(kept).size(), size);
    EXPECT_EQ(PdfPageCount(kept), 1);
    EXPECT_EQ(PdfPageCount(dir.filePath("copies.pdf")), 2);
    EXPECT_EQ(PdfText(dir.filePath("copies.pdf")).count("ЗАКАЗ № 1042"), 2);
}

#include "uikit/ReportEditor.h"
#include "uikit/ReportPreview.h"
#include "uikit/frxReportList.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

TEST(TfrxReportList, OwnsReportsAndTheirDataModules)
{
    TfrxReportList list;
    int closed = 0;
    // The close handler deletes the very report it was called for, so it may run only when no
    // method of that report is still active. The end of the test checks that order.
    TfrxReport *a = list.CreateNewReport(
        [&](TfrxReport *r) {
            ++closed;
            list.Delete(list.IndexOf(r)); // released as the manager's message 1124 does
        },
        nullptr);
    TfrxReport *b = list.CreateNewReport(nullptr, nullptr);
    TfrxReport *c = list.CreateNewReport(nullptr, nullptr);
    ASSERT_EQ(list.Count(), 3);
    // A data module is named "dm" plus the number of reports held when it was made.
    EXPECT_EQ(list.GetDataModule(0)->objectName(), "dm0");
    EXPECT_EQ(list.GetDataModule(2)->objectName(), "dm2");
    // The list registers these functions on creation, with no handler given here.
    EXPECT_EQ(a->Functions().size(), 15u);
    EXPECT_TRUE(a->hasFunction("EXECUTEREPORT"));
    EXPECT_EQ(list.IndexOf(b), 1);
    EXPECT_EQ(list.GetReport(3), nullptr);
    EXPECT_EQ(list.GetDataModule(-1), nullptr);

    // datasets made for a report belong to its data module and go with it
    QPointer<QObject> ds = new QObject(list.DataModuleOfReport(b, nullptr));
    QPointer<TfrxReport> pb = b;
    // An index outside the list is ignored and the count stays at 3.
    list.Delete(7);
    list.Delete(-1);
    EXPECT_EQ(list.Count(), 3);
    list.Delete(1);
    // The report and its data module are gone at once, with no event loop in between.
    EXPECT_TRUE(pb.isNull());
    EXPECT_TRUE(ds.isNull());
    EXPECT_EQ(list.Count(), 2);
    // c moves up from index 2 to 1, but its module keeps the name it was given, "dm2".
    EXPECT_EQ(list.IndexOf(c), 1);
    EXPECT_EQ(list.GetDataModule(1)->objectName(), "dm2");

    TfrxReportList other;
    QObject def;
    TfrxReport *d = other.CreateNewReport(nullptr, nullptr);
    // d belongs to another list, so this one does not find it and returns the fallback it was
    // passed.
    EXPECT_EQ(list.DataModuleOfReport(d, &def), &def);
    // a new report after a deletion is named after the count the list holds
    list.CreateNewReport(nullptr, nullptr);
    // The list holds two reports at this point, so the new module is "dm2" like the one of c. The
    // name does not identify a module; look it up by index or by report.
    EXPECT_EQ(list.GetDataModule(2)->objectName(), "dm2");

    // the preview's close reaches the handler given at creation
    ASSERT_TRUE(a->LoadFromStream(
        "<report><page><reportTitle height='5'><text>x</text></reportTitle></page></report>"));
    ASSERT_TRUE(a->PrepareAndShow());
    ASSERT_NE(a->Preview(), nullptr);
    EXPECT_TRUE(a->Preview()->isVisible());
    QPointer<ReportPreview> preview = a->Preview();
    const int before = list.Count();
    a->ClosePreview();
    // ClosePreview only schedules the handler. It deletes the report, so running it inside the
    // call would destroy the object whose method is still executing.
    EXPECT_EQ(closed, 0);
    QApplication::processEvents();
    // processEvents does not carry out deferred deletions, so they are sent explicitly before the
    // preview is expected to be gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closed, 1);
    // From here on a points to a deleted report; only the counter, the list and the QPointer may
    // be used.
    EXPECT_EQ(list.Count(), before - 1);
    EXPECT_TRUE(preview.isNull());
    list.ClearList();
    EXPECT_EQ(list.Count(), 0);
}

TEST(TfrxReportList, ReleasingAReportReleasesItsPreviewAndPages)
{
    ReportMemoryDataSet rows("Rows", {"N"});
    for (int i = 0; i < 300; ++i)
        rows.addRow({i});
    TfrxReportList list;
    TfrxReport *rep = list.CreateNewReport(nullptr, nullptr);
    rep->AddDataSet(&rows);
    ASSERT_TRUE(rep->LoadFromStream("<report><page><masterData dataset='Rows' height='5'>"
                                    "<text w='50' h='5'>[Rows.\"N\"]</text></masterData></page></report>"));
    ASSERT_TRUE(rep->PrepareAndShow());
    // With margins of 10 mm an A4 page has room for 55 rows of 5 mm, so 300 rows take six pages.
    EXPECT_GT(rep->PageCount(), 5);
    QPointer<ReportPreview> preview = rep->Preview();
    // Unlike ClosePreview, deleting the report takes the open preview with it immediately, so the
    // pointer is checked without running any events.
    list.Delete(list.IndexOf(rep));
    EXPECT_TRUE(preview.isNull());
}

TEST(ReportPreview, PagesZoomAndNavigation)
{
    ReportMemoryDataSet rows("Rows", {"N"});
    for (int i = 0; i < 150; ++i)
        rows.addRow({i});
    TfrxReport rep;
    rep.AddDataSet(&rows);
    ASSERT_TRUE(rep.LoadFromStream("<report><page><masterData dataset='Rows' height='6'>"
                                   "<text w='50' h='5'>[Rows.\"N\"]</text></masterData></page></report>"));
    ASSERT_TRUE(rep.PrepareAndShow());
    ReportPreview *pv = rep.Preview();
    // 277 mm of usable height hold 46 rows of 6 mm, so 150 rows need four pages.
    ASSERT_EQ(rep.PageCount(), 4);
    const int h1 = pv->view()->height();
    pv->zoomIn();
    EXPECT_GT(pv->view()->height(), h1);
    pv->goToPage(2);
    // Pages are numbered from 0 in the code and from 1 on the label, so page 2 reads "3 / 4".
    EXPECT_EQ(pv->currentPage(), 2);
    EXPECT_EQ(pv->findChild<QLabel *>("lbPage")->text(), "3 / 4");
    pv->goToPage(99);
    // A page past the end is clamped to the last one, index 3.
    EXPECT_EQ(pv->currentPage(), 3);
    // Grabbing the widget makes it paint itself, so the drawing code runs as well.
    QImage shot = pv->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    rep.ClosePreview();
}

TEST(ReportEditor, ErrorsPointAtTheLineAndOnlyAParsingSourceIsSaved)
{
    // Messages go to this script instead of opening a modal box, which would block the test. It is
    // declared before the scope that installs it and so outlives it.
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scope(&boxes);
    ReportMemoryDataSet ds("A", {"X"});
    ds.addRow({5});
    TfrxReport rep;
    rep.AddDataSet(&ds);
    ASSERT_TRUE(rep.LoadFromStream("<report><page><masterData dataset='A' height='5'><text w='20' "
                                   "h='5'>[A.\"X\"]</text></masterData></page></report>"));
    QByteArray stored;
    // The editor does not store anything by itself: it hands the source to this callback, which
    // returns false and fills the error text when storing fails.
    ReportEditor ed(&rep, [&](const QByteArray &src, QString *) {
        stored = src;
        return true;
    });
    EXPECT_TRUE(ed.canSave());
    // The editor opens with the template of the report and has already run it on the attached
    // data.
    EXPECT_EQ(ed.previewPages().texts(), QStringList{"5"});

    ed.editor()->setPlainText("<report>\n<page>\n<masterData dataset='A' height='5'>\n<text>[A.\"X\" "
                              "+]</text>\n</masterData></page></report>");
    ed.refresh();
    EXPECT_FALSE(ed.canSave());
    EXPECT_EQ(ed.errorLine(), 4);
    EXPECT_TRUE(ed.errorText().startsWith("Строка 4:"));
    ed.goToErrorLine();
    EXPECT_EQ(ed.editor()->textCursor().blockNumber(), 3);
    // The save is refused before the callback is reached, which is why stored is still empty.
    EXPECT_FALSE(ed.save());
    EXPECT_TRUE(stored.isEmpty());

    // a template that parses but fails on the data (no such field) may be saved; the error shows
    ed.editor()->setPlainText("<report>\n<page>\n<masterData dataset='A' height='5'>\n<text>[A.\"X\" * 2] "
                              "[A.\"Y\"]</text>\n</masterData></page></report>");
    ed.refresh();
    // Saving depends on parsing alone, since the data may differ where the template is used; the
    // failing field is still reported with its line.
    EXPECT_TRUE(ed.canSave());
    EXPECT_EQ(ed.errorLine(), 4);

    ed.editor()->setPlainText("<report><page><masterData dataset='A' height='5'><text w='20' h='5'>[A.\"X\" "
                              "* 2]</text></masterData></page></report>");
    ed.refresh();
    EXPECT_EQ(ed.previewPages().texts(), QStringList{"10"});
    EXPECT_TRUE(ed.save());
    EXPECT_TRUE(stored.contains("* 2"));
    // A successful save also gives the report the new source, byte for byte what was stored.
    EXPECT_EQ(rep.SaveToStream(), stored);
    EXPECT_EQ(boxes.lastText(), "Отчет сохранен.");

    // A failure to store makes save() return false, and the callback's own text is what the user
    // sees.
    ReportEditor failing(&rep, [](const QByteArray &, QString *err) {
        *err = "disk full";
        return false;
    });
    EXPECT_FALSE(failing.save());
    EXPECT_EQ(boxes.lastText(), "disk full");
}

// "Закрыть" with edits not saved asks: Cancel stays with the edits, Yes saves and closes, No closes and drops
// them; without edits it closes without a word.
TEST(ReportEditor, ClosingWithEditsAsksToSaveDropOrStay)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scope(&boxes);
    TfrxReport rep;
    ASSERT_TRUE(rep.LoadFromStream("<report><page></page></report>"));
    int stores = 0;
    QByteArray stored;
    ReportEditor ed(&rep, [&](const QByteArray &src, QString *) {
        ++stores;
        stored = src;
        return true;
    });
    auto *close = ed.findChild<QPushButton *>("btClose");
    ASSERT_TRUE(close);

    ed.show();
    close->click();
    EXPECT_FALSE(ed.isVisible());
    // Nothing was edited, so no question was recorded.
    EXPECT_TRUE(boxes.shown().empty());

    const QString edited = "<report name='Выручка'><page paper='A4'></page></report>";
    ed.show();
    ed.editor()->setPlainText(edited);
    // The answer is queued before the click, because the question is asked and answered while
    // click() is still running.
    boxes.answer(QMessageBox::Cancel);
    close->click();
    EXPECT_TRUE(ed.isVisible());
    EXPECT_EQ(boxes.lastText(), "Шаблон отчета изменен. Сохранить изменения?");
    EXPECT_EQ(ed.editor()->toPlainText(), edited);
    // Cancel must neither store nor discard: the window stays open with the edited text.
    EXPECT_EQ(stores, 0);

    boxes.answer(QMessageBox::Yes);
    close->click();
    EXPECT_FALSE(ed.isVisible());
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(QString::fromUtf8(stored), edited);

    ed.show();
    ed.editor()->setPlainText("<report><page></page></report>");
    // Forgets the questions recorded so far, so that the count of 1 below stands for this closing
    // alone.
    boxes.clear();
    boxes.answer(QMessageBox::No);
    close->click();
    EXPECT_FALSE(ed.isVisible());
    EXPECT_EQ(boxes.shown().size(), 1u);
    // Still the one store made by the answer Yes; No closes without calling the callback.
    EXPECT_EQ(stores, 1);
}

TEST(TfrxReportList, UserFunctionsOfEveryReport)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scope(&boxes);
    // A static member, called without a list. The name may come in any case, and the arguments
    // arrive as a list of variants.
    auto f = &TfrxReportList::frxReport1UserFunction;
    EXPECT_EQ(f("STRPADR", {"ab", 4}).toString(), "ab  ");
    EXPECT_EQ(f("strpadl", {"ab", 4}).toString(), "  ab");
    EXPECT_EQ(f("DAQUARTER", {QDate(2024, 5, 10)}).toInt(), 2);
    // A date may also be given as text with dots.
    EXPECT_EQ(f("DAQUARTER", {"10.11.2024"}).toInt(), 4);
    EXPECT_EQ(f("MONTHNAME", {3}).toString(), "Март");
    EXPECT_DOUBLE_EQ(f("NUMROUND", {2.345, 2}).toDouble(), 2.35);
    EXPECT_EQ(f("STREAN13", {"460123456789"}).toString(), "4601234567893");
    // Elements are counted from 1, so 2 picks the middle one. An empty index gives an empty
    // string.
    EXPECT_EQ(f("STRTOARRAY", {"1;2;3", 2}).toString(), "2");
    EXPECT_EQ(f("STRTOARRAY", {"1;2;3", ""}).toString(), "");
    // The second element, "b", is not a number: the result is "0" and the user is told in a
    // message box, with no exception.
    EXPECT_EQ(f("STRTOARRAY", {"a;b", 2}).toString(), "0");
    EXPECT_EQ(boxes.lastText(), "Неверный формат числа.");
    EXPECT_EQ(f("QRSETPARAM", {"q", "p", "v"}).toString(), "");
    EXPECT_EQ(f("EXECUTEREPORT", {"x", 0, ""}).toString(), "");
    // An unknown name gives an empty result instead of an error.
    EXPECT_EQ(f("NOSUCH", {}).toString(), "");
    const QString rus = f("NUMTOSTRRUS", {21.5, "руб."}).toString();
    const QString ukr = f("NUMTOSTRUKR", {21.5, "грн."}).toString();
    // 21.5 has a fraction of one half, written as 50 hundredths in both languages. The words for
    // 21 differ, which the first two words compared below confirm.
    EXPECT_TRUE(rus.endsWith("50 коп")) << rus.toStdString();
    EXPECT_TRUE(ukr.endsWith("50 коп")) << ukr.toStdString();
    EXPECT_NE(rus.section(' ', 0, 1), ukr.section(' ', 0, 1));
    // A value that cannot be rounded throws. When the call comes from a template, the report turns
    // this into a failed preparation with a line number, as checked at the end.
    EXPECT_THROW(f("NUMROUND", {"abc", 2}), ReportError);

    // through a template: any case of the name, wrong arguments reported with the line
    TfrxReportList list;
    TfrxReport *rep = list.CreateNewReport(nullptr, &TfrxReportList::frxReport1UserFunction);
    ASSERT_TRUE(rep->LoadFromStream("<report><page><reportTitle>"
                                    "<text>[DAQUARTER('01.05.2024')] [StrPadR('ab', 4)]|</text>\n"
                                    "<text>[NumToStrRus(1, 'руб.')]</text></reportTitle></page></report>"));
    ASSERT_TRUE(rep->PrepareReport()) << rep->lastError().toStdString();
    // The bar after the call shows that the two blanks added to "ab" were kept.
    EXPECT_EQ(rep->PreparedPages().texts()[0], "2 ab  |");
    ASSERT_TRUE(rep->LoadFromStream(
        "<report><page><reportTitle>\n<text>[numRound('x', 1)]</text></reportTitle></page></report>"));
    EXPECT_FALSE(rep->PrepareReport());
    EXPECT_EQ(rep->lastErrorLine(), 2);
}

TEST(ReportEngine, ReceiptRollsOf58And80Millimetres)
{
    struct Case {
        const char *paper;
        double width;
        // The printable width at 1.5 mm a character: 32 columns are 48 mm on the 58 mm roll, 48
        // columns are 72 mm on the 80 mm roll.
        int columns;
    } cases[] = {{"58mm", 58, 32}, {"80mm", 80, 48}};
    ReportMemoryDataSet items("Items", {"NAME"});
    for (int i = 0; i < 30; ++i)
        items.addRow({QStringLiteral("Позиция %1").arg(i)});
    for (const Case &c : cases) {
        TfrxReport rep;
        rep.AddDataSet(&items);
        // The text is 200 mm wide and the line runs to 999, far past the paper. They must be cut
        // to the printable width and not widen the page.
        ASSERT_TRUE(rep.LoadFromStream(
            QStringLiteral(
                "<report><page paper='%1'><masterData dataset='Items' height='4'>"
                "<text w='200' h='4' font='DejaVu Sans Mono' size='9'>[Items.\"NAME\"]</text></masterData>"
                "<reportSummary height='4'><line x1='0' y1='2' x2='999' "
                "y2='2'/></reportSummary></page></report>")
                .arg(c.paper)
                .toUtf8()));
        ASSERT_TRUE(rep.PrepareReport());
        ASSERT_EQ(rep.PageCount(), 1) << c.paper; // a roll never breaks into pages
        const QSizeF size = rep.PreparedPages().pages[0].size;
        EXPECT_EQ(size.width(), c.width);
        // Thirty rows and the summary make 31 bands of 4 mm, with 2 mm above and below: 128 mm.
        EXPECT_NEAR(size.height(), 2 + 31 * 4 + 2, 1e-6);
        const QStringList lines = ReportToText(rep.PreparedPages()).split('\n');
        EXPECT_EQ(lines[30], QString(c.columns, '-')) << c.paper; // a rule spans the printable width
    }
}

TEST(ReportEngine, EveryReportKnowsTheFunctionsOfTheBillTemplates)
{
    // A report made outside the report manager (a grid's print, a window's own) still has them.
    TfrxReport rep;
    // No function is registered and no handler is set here, so the calls are answered by what a
    // bare report has.
    ASSERT_TRUE(rep.LoadFromStream("<report><page><reportTitle>"
                                   "<text>[NumToStrRus(21.5, 'грн.')]|[StrPadL('7', 3)]</text>"
                                   "</reportTitle></page></report>"));
    ASSERT_TRUE(rep.PrepareReport()) << rep.lastError().toStdString();
    const QString text = rep.PreparedPages().texts().value(0);
    EXPECT_TRUE(text.contains("50 коп")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("|  7")) << text.toStdString();
}

// The preview's export through its save dialog: the workbook format chosen, a name typed without an extension
// is written as that workbook.
TEST(ReportPreview, ExportsAWorkbookChosenInItsDialog)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scope(&boxes);
    TfrxReport rep;
    ASSERT_TRUE(rep.LoadFromStream(
        "<report><page><reportTitle height='5'><text w='50' h='5'>Итого</text></reportTitle></page></report>"));
    ASSERT_TRUE(rep.PrepareAndShow());
    ReportPreview *pv = rep.Preview();
    ASSERT_TRUE(pv);
    QTemporaryDir dir;
    // A failed ASSERT inside the lambda leaves the lambda only, so this flag tells the test body
    // whether the dialog was really filled in.
    bool answered = false;
    // Armed before the click, because the click does not return until the dialog closes. The timer
    // fires inside the dialog's own event loop and plays the user there.
    QTimer::singleShot(0, [&] {
        QFileDialog *dlg = nullptr;
        (void)QTest::qWaitFor([&] {
            dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            return dlg != nullptr;
        });
        ASSERT_TRUE(dlg);
        dlg->setDirectory(dir.path());
        // These are the object names of the widgets in Qt's own file dialog, so the preview must
        // open that one and not the dialog of the platform.
        auto *types = dlg->findChild<QComboBox *>("fileTypeCombo");
        auto *name = dlg->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_TRUE(types && name);
        types->setFocus();
        // The format is chosen with the keyboard, as QComboBox reports an activated entry for user
        // input but not for an index set from code. The second condition stops at the last entry
        // if no format starts with "Excel".
        while (!types->currentText().startsWith("Excel") && types->currentIndex() + 1 < types->count())
            QTest::keyClick(types, Qt::Key_Down);
        name->setFocus();
        QTest::keyClicks(name, "prices");
        // Set before the Return key, which accepts the dialog and ends its loop.
        answered = true;
        QTest::keyClick(name, Qt::Key_Return);
    });
    QAction *exportAction = pv->findChild<QAction *>("acExport");
    ASSERT_TRUE(exportAction);
    QToolBar *bar = pv->findChild<QToolBar *>();
    ASSERT_TRUE(bar);
    // Clicks the real toolbar button of the action and comes back after the dialog, the export and
    // its message are done.
    QTest::mouseClick(bar->widgetForAction(exportAction), Qt::LeftButton);
    EXPECT_TRUE(answered);
    // "prices" was typed without an extension; the chosen format supplies ".xlsx".
    QFile f(dir.filePath("prices.xlsx"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << boxes.lastText().toStdString();
    EXPECT_EQ(f.read(2), "PK");
    EXPECT_EQ(boxes.lastText(), "Экспорт завершен.\n" + QDir(dir.path()).absoluteFilePath("prices.xlsx"));
    rep.ClosePreview();
}
