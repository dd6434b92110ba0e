/*
 * Runs reports stored in the database against a temporary copy of the demo venue and compares the
 * prepared pages, as plain text and as PDF, with output worked out from a few known checks. The
 * fixture fills the database, fixes the clock and builds a report in the order template, queries,
 * variables, binding; a test then prepares it and reads its pages. Saved action statements run
 * separately, after the output, and change which lines the next ticket shows. The later tests
 * cover nested SQL data, read-only queries inside a template, the template editor and the preview
 * window.
 */
#include "core/DbBootstrap.h"
#include "core/NumberHelpers.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/ReportTestUtil.h"
#include "uikit/ReportDbDataSet.h"
#include "uikit/ReportEditor.h"
#include "uikit/ReportPreview.h"
#include "uikit/frxReportList.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

// The demo venue with two checks of table 5 and one of table 2: the bill's data.
class DemoChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test meets the still empty
        // db pointer.
        if (!QFile::exists(TempDatabase::scriptDir() + "/demo/20_demo_reports.sql"))
            GTEST_SKIP() << "the schema with the demo venue's report forms is not in db/";
        db = std::make_unique<TempDatabase>(TempDatabase::SchemaAndDemo);
        // The expected texts below depend on these rows. Check 1 has a 5 % discount, so a row
        // keeps both prices: 85 becomes 80.75, and two portions give 161.5. Its rows 1 to 3 belong
        // to department 10 and rows 4 to 6 to department 11; row 6 is rejected. Checks 1 and 3
        // share employee 22, check 2 has employee 21, which gives the grouped report one group of
        // two checks and one of a single check.
        db->exec(R"(
insert into jrn_hd_checks (id, doc_type, num, open_time, ws_id, currency_id, employee_id, table_id, persons, discount, type_price_id)
  values (1, 0, '1042', '2026-12-17 19:05:00', 1, 1, 22, 5, 3, 5, 3);
insert into jrn_hd_checks (id, doc_type, num, open_time, ws_id, currency_id, employee_id, table_id, persons, discount, type_price_id)
  values (2, 0, '1043', '2026-12-17 19:20:00', 1, 1, 21, 2, 2, 0, 3);
insert into jrn_hd_checks (id, doc_type, num, open_time, ws_id, currency_id, employee_id, table_id, persons, discount, type_price_id)
  values (3, 0, '1044', '2026-12-17 19:40:00', 1, 1, 22, 7, 1, 0, 3);
insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, discount, print_to_depart_id, department_id, to_print)
  values (1, 1, 101, 1, 2, 85, 80.75, 161.5, 5, 10, 10, 1);
insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, discount, print_to_depart_id, department_id, to_print)
  values (2, 1, 103, 2, 2, 150, 142.5, 285, 5, 10, 10, 1);
insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, discount, print_to_depart_id, department_id, to_print)
  values (3, 1, 102, 3, 1, 70, 66.5, 66.5, 5, 10, 10, 1);
insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, discount, print_to_depart_id, department_id, to_print)
  values (4, 1, 114, 4, 3, 45, 42.75, 128.25, 5, 11, 11, 1);
insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, discount, print_to_depart_id, department_id, to_print)
  values (5, 1, 111, 5, 2, 40, 38, 76, 5, 11, 11, 1);
insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, discount, print_to_depart_id, department_id, to_print, reject)
  values (6, 1, 121, 6, 1, 60, 57, 57, 5, 11, 11, 1, 1);
insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, discount, print_to_depart_id, department_id, to_print)
  values (7, 2, 112, 1, 2, 55, 55, 110, 0, 11, 11, 1);
insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, discount, print_to_depart_id, department_id, to_print)
  values (8, 3, 121, 1, 4, 60, 60, 240, 0, 11, 11, 1);
commit;
)");
    }

    // A catalogue report made ready as the report manager makes it: template, saved queries,
    // variables, parameters bound.
    TfrxReport *prepareCatalogueReport(int repItemId, const QVariantMap &vars)
    {
        // Each call makes a new report that stays in the list, so callers do not delete it, and
        // one test can hold several side by side.
        TfrxReport *rep = list.CreateNewReport(nullptr, &TfrxReportList::frxReport1UserFunction);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns a pointer.
        EXPECT_TRUE(rep->LoadFromStream(ReportLoadForm(repItemId))) << rep->lastError().toStdString();
        CreateReportQueryDataSets(*rep, list.DataModuleOfReport(rep, nullptr), repItemId);
        for (auto it = vars.cbegin(); it != vars.cend(); ++it)
            rep->Variables.AddVariable("Category1", it.key(), it.value());
        // Binding comes last: it hands the variables' values to the queries' parameters, so both
        // the data sets and the variables must be there already.
        BindReportVariables(*rep);
        return rep;
    }

    // Runs a saved action statement of a report as the report manager does after the output.
    void runSavedQuery(int repItemId, const QString &name, const QVariantMap &params)
    {
        TeFIBQuery q;
        // The statement's text is itself read from the database, by report and name. The name goes
        // between the quotes as it stands, so it must be a plain one such as z_mark.
        q.setSQL(FibExecQuery(
                     QStringLiteral("select qry_text from rep_queries where rep_item_id = %1 and name = '%2'")
                         .arg(repItemId)
                         .arg(name))
                     .toString());
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.ParamByName(it.key())->setValue(it.value());
        // Set before the statement runs, so that its changes are committed with it and the counts
        // read afterwards include them.
        q.AutoCommit = true;
        q.ExecQuery();
        q.Close();
    }

    // Members are destroyed in reverse order: the clock's scope ends before the clock itself, and
    // the list with its reports goes before the database they read from.
    std::unique_ptr<TempDatabase> db;
    TfrxReportList list;
    // Printed times and the saved modification date can be compared exactly only because the time
    // stands still at 21:30 on 17.12.2026.
    FixedClock clock{QDateTime(QDate(2026, 12, 17), QTime(21, 30))};
    ScopedClock clockScope{&clock};
};

} // namespace

TEST_F(DemoChecks, BillOfTheDemoVenueWithTheAmountInWords)
{
    TfrxReport *rep = prepareCatalogueReport(4, {{"doc_id", 1}});
    ASSERT_TRUE(rep->PrepareReport()) << rep->lastError().toStdString() << " line " << rep->lastErrorLine();
    ASSERT_EQ(rep->PageCount(), 1);
    EXPECT_DOUBLE_EQ(rep->PreparedPages().pages[0].size.width(), 80);

    // the check's sums are kept by the database from its rows (the rejected one left out)
    const double summa = FibExecQuery("select summa from jrn_hd_checks where id = 1").toDouble();
    // 161.5 + 285 + 66.5 + 128.25 + 76 = 717.25; the rejected row's 57 is not in it.
    EXPECT_DOUBLE_EQ(summa, 717.25);
    // The words come from the same function the program offers, so the comparison below checks
    // that they stand in the right place on the bill, not how they are spelled.
    const QString words = AmountInWords(summa, "грн.", "коп", false);
    // The lines show prices before the discount: 2 x 85,00 = 170,00, and all five make 755,00.
    // Five per cent of that is 37,75, which leaves 717,25, the same sum the database reached from
    // the discounted rows.
    const QString expected = QString(R"(                   Демо-кафе
     ул. Набережная, 1 · тел. 0 800 000 000
------------------------------------------------
                  СЧЕТ № 1042
Основной зал, стол 5                   Гостей: 3
Официант: Ковалев Олег
Открыт: 17.12.2026 19:05
------------------------------------------------
Наименование             Кол.     Цена     Сумма
------------------------------------------------
Борщ                        2    85,00    170,00
Котлета по-киевски          2   150,00    300,00
Вареники с картофелем       1    70,00     70,00
Сок апельсиновый 0,25       3    45,00    135,00
Кофе американо              2    40,00     80,00
------------------------------------------------
Сумма без скидки                          755,00
Скидка 5 %                                 37,75
К ОПЛАТЕ                              717,25 грн
%1
------------------------------------------------
               Спасибо за визит!
       Счет не является фискальным чеком
           Напечатан 17.12.2026 21:30
)")
                                 .arg(words);
    EXPECT_EQ(ReportToText(rep->PreparedPages()), expected);

    QTemporaryDir dir;
    const QString pdf = dir.filePath("bill.pdf");
    ASSERT_TRUE(rep->Export(pdf)) << rep->lastError().toStdString();
    EXPECT_EQ(PdfPageCount(pdf), 1);
    // simplified() turns runs of spaces and line breaks into single spaces, so the label and the
    // sum at the right edge can be looked for as one phrase.
    const QString text = PdfText(pdf).simplified();
    for (const QString &s : {QString("СЧЕТ № 1042"), QString("Котлета"), QString("К ОПЛАТЕ 717,25 грн"),
                             words.section(' ', 0, 2)})
        EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
}

TEST_F(DemoChecks, NewParameterValuesReachAnAlreadyOpenQuery)
{
    // the same report run again for another check reads that check, not the rows it read before
    TfrxReport *rep = prepareCatalogueReport(4, {{"doc_id", 1}});
    ASSERT_TRUE(rep->PrepareReport()) << rep->lastError().toStdString();
    EXPECT_TRUE(ReportToText(rep->PreparedPages()).contains("СЧЕТ № 1042"));
    rep->Variables.setValue("doc_id", 2);
    // Changing the variable does not by itself give the query its new value; binding again does.
    // Without this step the second run could still show check 1.
    BindReportVariables(*rep);
    ASSERT_TRUE(rep->PrepareReport()) << rep->lastError().toStdString();
    const QString text = ReportToText(rep->PreparedPages());
    EXPECT_TRUE(text.contains("СЧЕТ № 1043")) << text.toStdString();
    // Check 2 has one row, for another article, so this name could come only from rows left over
    // from check 1.
    EXPECT_FALSE(text.contains("Борщ"));
}

TEST_F(DemoChecks, OrderTicketOfADepartmentOnAReceiptRoll)
{
    // With rec_id 0 the ticket takes the department's lines that still wait to be printed; a row
    // id there picks that single line instead, as shown further down.
    TfrxReport *rep = prepareCatalogueReport(2, {{"doc_id", 1}, {"depart_id", 11}, {"rec_id", 0}});
    ASSERT_TRUE(rep->PrepareReport()) << rep->lastError().toStdString() << " line " << rep->lastErrorLine();
    // Of the three rows of department 11 the rejected row 6 is left out although its to_print is
    // also 1, hence two positions.
    const QString expected = R"(                      Бар
                  ЗАКАЗ № 1042
Стол 5                                     21:30
Официант: Ковалев Олег
------------------------------------------------
Сок апельсиновый 0,25                          3
Кофе американо                                 2
------------------------------------------------
Позиций: 2   17.12.2026 21:30:00
)";
    EXPECT_EQ(ReportToText(rep->PreparedPages()), expected);
    QTemporaryDir dir;
    ASSERT_TRUE(rep->Export(dir.filePath("ticket.pdf")));
    // The roll is 80 mm wide; the half millimetre allows for rounding to the units of the PDF.
    EXPECT_NEAR(PdfFirstPageSizeMm(dir.filePath("ticket.pdf")).width(), 80, 0.5);
    EXPECT_TRUE(PdfText(dir.filePath("ticket.pdf")).contains("Сок апельсиновый 0,25"));

    // the ticket's action after the output marks the lines it listed as sent
    runSavedQuery(2, "z_mark", {{"doc_id", 1}, {"depart_id", 11}, {"rec_id", 0}});
    // All six rows of the check began with to_print 1. Rows 4 and 5 were on the ticket and are
    // cleared; rows 1 to 3 of the other department and the rejected row 6 keep the mark.
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_rc_checks where doc_id = 1 and to_print = 1").toInt(),
              4);
    // One print counted for each of the two lines sent, and none for the others.
    EXPECT_EQ(FibExecQuery("select sum(print_cnt) from jrn_rc_checks where doc_id = 1").toInt(), 2);
    TfrxReport *again = prepareCatalogueReport(2, {{"doc_id", 1}, {"depart_id", 11}, {"rec_id", 0}});
    ASSERT_TRUE(again->PrepareReport());
    // A second ticket for the same department no longer lists what the action statement marked as
    // sent.
    EXPECT_FALSE(again->PreparedPages().texts().contains("Кофе американо"));

    // one line reprinted by its id, whatever its department and state
    TfrxReport *one = prepareCatalogueReport(2, {{"doc_id", 1}, {"depart_id", 11}, {"rec_id", 2}});
    ASSERT_TRUE(one->PrepareReport()) << one->lastError().toStdString();
    EXPECT_TRUE(one->PreparedPages().texts().contains("Котлета по-киевски"));
    EXPECT_FALSE(one->PreparedPages().texts().contains("Кофе американо"));

    // the reject ticket lists the rejected line with its reason
    db->exec("update jrn_rc_checks set reject_type_id = 2 where id = 6; commit;");
    TfrxReport *rej = prepareCatalogueReport(5, {{"doc_id", 1}, {"depart_id", 11}});
    ASSERT_TRUE(rej->PrepareReport()) << rej->lastError().toStdString();
    const QStringList texts = rej->PreparedPages().texts();
    EXPECT_TRUE(texts.contains("ОТКАЗ № 1042"));
    EXPECT_TRUE(texts.contains("Пиво светлое 0,5"));
    EXPECT_TRUE(texts.contains("Возврат блюда"));
    EXPECT_FALSE(texts.contains("Кофе американо"));
    runSavedQuery(5, "z_mark", {{"doc_id", 1}, {"depart_id", 11}});
    runSavedQuery(3, "z_mark", {{"doc_id", 1}});
    runSavedQuery(4, "z_mark", {{"doc_id", 1}});
    // The reject ticket's statement cleared row 6, which takes the count from 4 to 3. The
    // statements of reports 3 and 4 leave the rows' marks alone.
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_rc_checks where doc_id = 1 and to_print = 1").toInt(),
              3);
    // Both counters are read as one number: 11 means that each of them stands at 1.
    EXPECT_EQ(FibExecQuery("select prev_print_cnt * 10 + print_cnt from jrn_hd_checks where id = 1").toInt(),
              11);
}

TEST_F(DemoChecks, MasterDetailFromSqlWithGroupSums)
{
    // Rows takes :id from the current row of Checks, as no variable of that name is given to the
    // report. Checks is sorted by waiter first because a group ends where its condition changes;
    // unsorted, one waiter could appear in several groups.
    db->exec(R"(
insert into rep_items (id, name, parentid) values (200, 'Продажи по официантам', 0);
insert into rep_queries (id, name, qry_text, rep_item_id) values (200, 'Checks',
  'select h.id, e.name as waiter, h.num, h.summa from jrn_hd_checks h join dict_partners e on e.id = h.employee_id where h.open_time >= :dBeg order by e.name, h.num', 200);
insert into rep_queries (id, name, qry_text, rep_item_id) values (201, 'Rows',
  'select a.name, r.cnt, r.summa from jrn_rc_checks r join dict_assortment a on a.id = r.assort_id where r.doc_id = :id and coalesce(r.reject, 0) = 0 order by r.ord', 200);
commit;
)");
    // The condition stands in a quoted XML attribute, so the quotes around the field name are
    // written as &quot; there, while in element text they can stay as they are.
    ReportSaveForm(200, R"(<report name="Продажи по официантам">
  <page width="120" height="0" margins="0 0 0 0">
    <masterData dataset="Checks" height="5">
      <group condition="[Checks.&quot;WAITER&quot;]">
        <groupHeader height="5"><text w="120" h="5">[Checks."WAITER"]</text></groupHeader>
        <groupFooter height="5"><text x="60" w="60" h="5" align="right">Итого [COUNT()] чек.: [SUM(Checks."SUMMA"):#,##0.00]</text></groupFooter>
      </group>
      <text x="3" w="57" h="5">Чек [Checks."NUM"]</text>
      <text x="60" w="60" h="5" align="right" format="0.00">[Checks."SUMMA"]</text>
      <detailData dataset="Rows" height="5">
        <text x="9" w="51" h="5">[Rows."NAME"] x [Rows."CNT"]</text>
        <text x="60" w="30" h="5" align="right" format="0.00">[Rows."SUMMA"]</text>
      </detailData>
    </masterData>
    <reportSummary height="5"><text w="120" h="5" align="right">Всего: [SUM(Checks."SUMMA"):#,##0.00]</text></reportSummary>
  </page></report>)");
    // Midnight of the day lets all three checks through, the earliest being opened at 19:05.
    TfrxReport *rep = prepareCatalogueReport(200, {{"dBeg", QDateTime(QDate(2026, 12, 17), QTime(0, 0))}});
    ASSERT_TRUE(rep->PrepareReport()) << rep->lastError().toStdString() << " line " << rep->lastErrorLine();
    ReportTextOptions opt;
    // The character width sets how millimetres become columns: at 1.5 mm a text at x = 3 begins
    // after 2 spaces and one at x = 9 after 6.
    opt.charWidthMm = 1.5;
    // The first group adds 717,25 and 240,00 to 957,25; the second holds 110,00 alone; the report
    // total is 1067,25. The sums must start afresh for each group while the total runs on.
    const QString expected = R"(Ковалев Олег
  Чек 1042                                                                717,25
      Борщ x 2                                        161,50
      Котлета по-киевски x 2                          285,00
      Вареники с картофелем x 1                        66,50
      Сок апельсиновый 0,25 x 3                       128,25
      Кофе американо x 2                               76,00
  Чек 1044                                                                240,00
      Пиво светлое 0,5 x 4                            240,00
                                                            Итого 2 чек.: 957,25
Сидорова Анна
  Чек 1043                                                                110,00
      Капучино x 2                                    110,00
                                                            Итого 1 чек.: 110,00
                                                                 Всего: 1{g}067,25
)";
    // The thousands separator follows the locale of the machine, so it is filled in here instead
    // of being written into the expected text.
    EXPECT_EQ(ReportToText(rep->PreparedPages(), opt),
              QString(expected).replace("{g}", QLocale().groupSeparator()));

    // datasets made for the report go with it
    QObject *dm = list.DataModuleOfReport(rep, nullptr);
    // The data set carries the query's name with an underscore before it. A QPointer turns null
    // when its object is destroyed, so it can still be asked after the deletion, when a plain
    // pointer would dangle.
    QPointer<QObject> sqlDs = dm->findChild<QObject *>("_Rows");
    ASSERT_FALSE(sqlDs.isNull());
    list.Delete(list.IndexOf(rep));
    EXPECT_TRUE(sqlDs.isNull());
}

TEST_F(DemoChecks, FibExecQueryReadsButNeverWrites)
{
    TfrxReport *rep = list.CreateNewReport(nullptr, &TfrxReportList::frxReport1UserFunction);
    ASSERT_TRUE(rep->LoadFromStream(
        "<report><page><reportTitle height='5'>"
        "<text w='50' h='5'>[fibExecQuery('select name from dict_halls where id = 2')]</text>"
        "</reportTitle></page></report>"));
    ASSERT_TRUE(rep->PrepareReport()) << rep->lastError().toStdString();
    EXPECT_EQ(rep->PreparedPages().texts(), QStringList{"Терраса"});

    ASSERT_TRUE(rep->LoadFromStream("<report><page><reportTitle height='5'>\n"
                                    "<text w='50' h='5'>[fibExecQuery('update dict_halls set name = ''x'' "
                                    "where id = 2 returning id')]</text>"
                                    "</reportTitle></page></report>"));
    EXPECT_FALSE(rep->PrepareReport());
    EXPECT_EQ(rep->lastErrorLine(), 2);
    // A failed report is not proof enough: the hall's name is read again to show that nothing was
    // written before the error.
    EXPECT_EQ(FibExecQuery("select name from dict_halls where id = 2").toString(), "Терраса");
}

TEST_F(DemoChecks, EditorSavesOnlyATemplateThatParses)
{
    // Scripted boxes answer in place of real ones, so a message during the test does not wait for
    // a person.
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scope(&boxes);
    TfrxReport *rep = prepareCatalogueReport(4, {{"doc_id", 1}});
    const QByteArray before = ReportLoadForm(4);
    ReportEditor ed(rep, ReportEditor::CatalogueSaver(4));
    EXPECT_TRUE(ed.canSave());
    EXPECT_TRUE(ed.previewPages().texts().contains("СЧЕТ № 1042"));
    QString src = ed.editor()->toPlainText();
    // The extra bracket opens an expression in the middle of plain text, which makes the template
    // invalid. save() must then return false and leave the stored form the same byte for byte.
    ed.editor()->setPlainText(QString(src).replace("СЧЕТ №", "[СЧЕТ №"));
    ed.refresh();
    EXPECT_FALSE(ed.save());
    EXPECT_EQ(ReportLoadForm(4), before);
    // Built from the untouched source and not from the editor's present text, so the stray bracket
    // is gone and this change alone is saved.
    ed.editor()->setPlainText(QString(src).replace("Спасибо за визит!", "Ждем вас снова!"));
    EXPECT_TRUE(ed.save());
    EXPECT_TRUE(QString::fromUtf8(ReportLoadForm(4)).contains("Ждем вас снова!"));
    EXPECT_EQ(FibExecQuery("select modify_date from rep_items where id = 4").toDateTime(), clock.now());
}

// Under Xvfb: TL_REPORT_SCREENSHOT=bill.png QT_QPA_PLATFORM=xcb xvfb-run ... --gtest_filter=*Screenshot*
TEST_F(DemoChecks, BillPreviewScreenshot)
{
    // Without the variable the test still opens the preview and checks its page label; only the
    // picture is left out.
    const QString shot = qEnvironmentVariable("TL_REPORT_SCREENSHOT");
    TfrxReport *rep = prepareCatalogueReport(4, {{"doc_id", 1}});
    ASSERT_TRUE(rep->PrepareAndShow()) << rep->lastError().toStdString();
    ReportPreview *pv = rep->Preview();
    pv->resize(760, 1000);
    pv->view()->setZoom(2.0);
    QApplication::processEvents();
    EXPECT_EQ(pv->findChild<QLabel *>("lbPage")->text(), "1 / 1");
    if (!shot.isEmpty()) {
        // Twenty rounds of 20 ms give the window about 0.4 seconds to be shown and painted, with
        // events handled in between, before it is grabbed.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
        pv->grab().save(shot);
    }
    rep->ClosePreview();
}
