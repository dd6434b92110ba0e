#include "uikit/ReportEngine.h"
#include "uikit/eXlsReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

namespace
{

// One part of the written archive, as text.
QByteArray workbookPart(const QString &file, const char *part)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QByteArray data;
    zip_stat_t st;
    if (zip_stat(z, part, 0, &st) == 0)
        if (zip_file_t *f = zip_fopen(z, part, 0)) {
            data.resize(qsizetype(st.size));
            if (zip_fread(f, data.data(), st.size) != zip_int64_t(st.size))
                data.clear();
            zip_fclose(f);
        }
    zip_close(z);
    return data;
}

} // namespace

// A report exported as a workbook keeps what its texts show: numbers as numbers, dates as dates, words as
// strings; a text that mixes words and a value stays a string.
TEST(ReportWorkbook, CellsAreTypedAsTheirValues)
{
    ReportMemoryDataSet sales{"Sales", {"NAME", "DAT", "SUM", "QTY", "AT"}};
    sales.addRow({"Борщ", QDate(2026, 12, 17), 85.5, 2, QDateTime(QDate(2026, 12, 17), QTime(13, 45))});
    sales.addRow({"Чай", QDate(2026, 12, 18), 20.25, 1, QDateTime(QDate(2026, 12, 18), QTime(9, 5))});
    sales.addRow({"1234", QDate(2026, 12, 19), 1000.0, 3, QVariant()});
    TfrxReport rep;
    rep.AddDataSet(&sales);
    ASSERT_TRUE(rep.LoadFromStream(R"(<report name="Продажи">
  <page width="200" height="0" margins="0 0 0 0">
    <reportTitle height="6"><text x="0" y="0" w="120" h="6">Продажи за [Sales."DAT"]</text></reportTitle>
    <masterData dataset="Sales" height="5">
      <text x="0" y="0" w="40" h="5">[Sales."NAME"]</text>
      <text x="40" y="0" w="30" h="5">[Sales."DAT"]</text>
      <text x="70" y="0" w="30" h="5" format="#,##0.00">[Sales."SUM"]</text>
      <text x="100" y="0" w="20" h="5">[Sales."QTY"]</text>
      <text x="120" y="0" w="40" h="5">[Sales."AT"]</text>
    </masterData>
    <reportSummary height="5"><text x="70" y="0" w="30" h="5" format="0.00">[SUM(Sales."SUM")]</text></reportSummary>
  </page>
</report>)"))
        << rep.lastError().toStdString();
    ASSERT_TRUE(rep.PrepareReport()) << rep.lastError().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(rep.Export(dir.filePath("sales.xlsx"))) << rep.lastError().toStdString();

    const TWorkbook wb = ReadWorkbook(dir.filePath("sales.xlsx"));
    ASSERT_EQ(wb.sheets.size(), 1u);
    const TWorkbookSheet &s = wb.sheets[0];
    // a title made of words and a value is the text shown
    EXPECT_EQ(s.cell(0, 0).typeId(), QMetaType::QString);
    EXPECT_TRUE(s.cell(0, 0).toString().startsWith("Продажи за ")) << s.cell(0, 0).toString().toStdString();

    // text, date, number with decimals, whole number, date and time
    EXPECT_EQ(s.cell(1, 0), QVariant(QString("Борщ")));
    EXPECT_EQ(s.cell(3, 0).typeId(), QMetaType::QString); // digits that are a name stay a name
    EXPECT_EQ(s.cell(1, 1), QVariant(QDate(2026, 12, 17)));
    EXPECT_EQ(s.cell(1, 2).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(s.cell(1, 2).toDouble(), 85.5);
    EXPECT_EQ(s.cell(1, 3).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(s.cell(1, 3).toDouble(), 2);
    EXPECT_EQ(s.cell(2, 4).toDateTime(), QDateTime(QDate(2026, 12, 18), QTime(9, 5)));
    EXPECT_FALSE(s.cell(3, 4).isValid()); // an empty value leaves the cell empty

    // the sum column adds up in the spreadsheet: every cell of it is a number, as is the report's own total
    double sum = 0;
    for (int r = 1; r <= 3; ++r) {
        ASSERT_EQ(s.cell(r, 2).typeId(), QMetaType::Double) << r;
        sum += s.cell(r, 2).toDouble();
    }
    EXPECT_DOUBLE_EQ(sum, 1105.75);
    // the sums keep the two decimals of their display format; the dates show as dates
    const QByteArray styles = workbookPart(dir.filePath("sales.xlsx"), "xl/styles.xml");
    EXPECT_TRUE(styles.contains(R"(formatCode="#,##0.00")")) << styles.constData();
    EXPECT_TRUE(styles.contains(R"(formatCode="dd.mm.yyyy")")) << styles.constData();

    // the summary's total stands under the column it totals
    EXPECT_FALSE(s.cell(4, 0).isValid());
    EXPECT_EQ(s.cell(4, 2).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(s.cell(4, 2).toDouble(), sum);
}

// A total is written under the column it totals, its label beside it, as the report shows them: the label
// that spans the name and quantity columns stays in the first, the quantity column stays empty.
TEST(ReportWorkbook, TotalsStandUnderTheirColumns)
{
    ReportMemoryDataSet items{"Items", {"NAME", "CNT", "SUMMA"}};
    items.addRow({"Борщ", 2, 170.0});
    items.addRow({"Чай", 3, 115.0});
    TfrxReport rep;
    rep.AddDataSet(&items);
    ASSERT_TRUE(rep.LoadFromStream(R"(<report name="Продажи за смену">
  <page paper="A4" margins="15 10 10 10">
    <reportTitle height="8"><text x="0" y="0" w="185" h="8" align="center">Продажи за смену</text></reportTitle>
    <masterData dataset="Items" height="6">
      <dataHeader height="6">
        <text x="0" y="0" w="105" h="6">Наименование</text>
        <text x="105" y="0" w="35" h="6" align="right">Кол-во</text>
        <text x="140" y="0" w="45" h="6" align="right">Сумма</text>
      </dataHeader>
      <text x="0" y="0" w="105" h="6">[Items."NAME"]</text>
      <text x="105" y="0" w="35" h="6" align="right" format="0.###">[Items."CNT"]</text>
      <text x="140" y="0" w="45" h="6" align="right" format="#,##0.00">[Items."SUMMA"]</text>
      <dataFooter height="8">
        <text x="0" y="0" w="140" h="6" bold="true" align="right">Итого:</text>
        <text x="140" y="0" w="45" h="6" bold="true" align="right" format="#,##0.00">[SUM(Items."SUMMA")]</text>
      </dataFooter>
    </masterData>
  </page>
</report>)"))
        << rep.lastError().toStdString();
    ASSERT_TRUE(rep.PrepareReport()) << rep.lastError().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(rep.Export(dir.filePath("sales.xlsx"))) << rep.lastError().toStdString();

    const TWorkbookSheet s = ReadWorkbook(dir.filePath("sales.xlsx")).sheets.at(0);
    EXPECT_EQ(s.cell(1, 2), QVariant(QString("Сумма")));
    EXPECT_DOUBLE_EQ(s.cell(2, 1).toDouble(), 2);
    EXPECT_DOUBLE_EQ(s.cell(3, 2).toDouble(), 115);
    EXPECT_EQ(s.cell(4, 0), QVariant(QString("Итого:")));
    EXPECT_FALSE(s.cell(4, 1).isValid()) << "the total in the quantity column: " << s.cell(4, 1).toString().toStdString();
    EXPECT_EQ(s.cell(4, 2).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(s.cell(4, 2).toDouble(), 285);
}
