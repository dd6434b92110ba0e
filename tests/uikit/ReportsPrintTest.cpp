/*
 * Prints a bill end to end: it inserts a check into a demo database, prepares and executes the
 * report against a CUPS queue, then reads the queued job back as PDF text. The queue has to be
 * added before the report is pointed at it by name. Message boxes are scripted, so an error text
 * ends up in the assertion output and blocks nothing.
 */
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "tests/support/CupsServer.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/ReportTestUtil.h"
#include "uikit/eReports.h"

#include <gtest/gtest.h>

namespace
{

// Output kind 2: the bill prints on the report's printer without a dialog, and the job reaches the queue.
TEST(ReportsPrint, BillPrintsThroughCups)
{
    CupsServer cups;
    QString why;
    // A machine where CUPS cannot start skips the test and gives the reason.
    if (!cups.start(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(cups.addQueue("tl_test", &why)) << why.toStdString();
    TempDatabase db(TempDatabase::SchemaAndDemo);
    // The check has one line, 2 x 85 = 170, which is the sum looked for in the printed text.
    db.exec(R"(
insert into jrn_hd_checks (id, doc_type, num, open_time, ws_id, currency_id, employee_id, table_id, persons, discount, type_price_id)
  values (1, 0, '1042', '2026-12-17 19:05:00', 1, 1, 22, 5, 3, 0, 3);
insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, discount, print_to_depart_id, department_id, to_print)
  values (1, 1, 101, 1, 2, 85, 85, 170, 0, 10, 10, 1);
commit;
)");
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    TReportsFrm frm;
    frm.Connect(&db.db());
    TfrxReport *rep = frm.Prepare(nullptr, frm.ReportByName("Счет"));
    ASSERT_NE(rep, nullptr);
    rep->PrinterName = "tl_test";
    frm.InitParamByName(rep, "doc_id", 1);
    ASSERT_TRUE(frm.Execute(rep, 2)) << boxes.lastText().toStdString();
    EXPECT_EQ(frm.reportList().Count(), 0); // printed and released
    EXPECT_EQ(Db::SelectOne("select print_cnt from jrn_hd_checks where id = 1")->value("print_cnt").toInt(),
              1);

    const QStringList jobs = cups.jobs("tl_test");
    ASSERT_EQ(jobs.size(), 1) << "no job reached the queue";
    const QString text = PdfText(jobs.first());
    EXPECT_TRUE(text.contains("1042")) << text.toStdString();
    EXPECT_TRUE(text.contains("170,00") || text.contains("170.00")) << text.toStdString();
}

} // namespace
