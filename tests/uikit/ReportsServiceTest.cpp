/*
 * Tests the report service against a demo database: catalogue rows for a report, its queries and
 * its parameters are inserted, the report is prepared by id, given values and executed, and the
 * effects are read back from rt_log. Prepare puts a report in the form's list, and it stays there
 * until a run, a closed preview or DeleteReport releases it, so many tests end by checking that
 * the list is empty. Message boxes are scripted, which lets the tests read errors and success
 * messages as text.
 */
#include "core/DateHelpers.h"
#include "core/GeneralUtils.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/ReportTestUtil.h"
#include "uikit/eEdit.h"
#include "uikit/eReports.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

// The demo venue with a scratch log table and a few catalogue reports built for the cases below.
class ReportsService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The form is connected to this database below, so the database has to exist first.
        db = std::make_unique<TempDatabase>(TempDatabase::SchemaAndDemo);
        // Firebird can use a new table only once its creation is committed, hence the commit
        // between the create statements and the insert. The doubled apostrophe stores the name as
        // O'Brien.
        db->exec(R"(
create table rt_log (step varchar(20), val numeric(15,2), d date);
create table rt_people (name varchar(40));
commit;
insert into rt_people values ('O''Brien');
commit;
)");
        // The date texts expected by the parameter test, such as '01.12.2026', have this form.
        SetShortDateFormat("dd.MM.yyyy");
        frm = std::make_unique<TReportsFrm>();
        frm->Connect(&db->db());
    }

    // The id is drawn from the generator before the insert, so that it can be returned and passed
    // to addQuery and addParam as the owner. An empty form is stored as NULL, which gives a report
    // without a template; other forms are stored as UTF-8 bytes.
    int addReport(const QString &name, const QString &form = QString())
    {
        const int id =
            Db::SelectOne("select gen_id(gen_id_rep_items, 1) as id from rdb$database")->value("id").toInt();
        Db::Exec(
            "insert into rep_items (id, name, parentid, report_form) values (:id, :name, 0, :form)",
            {{"id", id}, {"name", name}, {"form", form.isEmpty() ? QVariant() : QVariant(form.toUtf8())}});
        return id;
    }
    // The name is more than a label: a template's dataset attribute refers to it, and so does a
    // linked parameter such as :b_data#total.
    void addQuery(int rep, const QString &name, const QString &text)
    {
        Db::Exec("insert into rep_queries (id, name, qry_text, rep_item_id) values "
                 "(gen_id(gen_id_rep_queries, 1), :n, :t, :r)",
                 {{"n", name}, {"t", text}, {"r", rep}});
    }
    // Type takes one of the rp constants and attr the pa constants. An empty default expression is
    // stored as NULL, and an empty caption falls back to the parameter's name, so a test needs to
    // give one only when it matters in the dialog or a message.
    void addParam(int rep, int ord, const QString &pname, int type, int attr = 0,
                  const QString &def = QString(), const QString &caption = QString())
    {
        Db::Exec("insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, def_expr, "
                 "param_type) "
                 "values (gen_id(gen_id_rep_params, 1), :c, :r, :o, :p, :a, :d, :t)",
                 {{"c", caption.isEmpty() ? pname : caption},
                  {"r", rep},
                  {"o", ord},
                  {"p", pname},
                  {"a", attr},
                  {"d", def.isEmpty() ? QVariant() : QVariant(def)},
                  {"t", type}});
    }
    // Rows come back sorted by step, not in the order they were written, so an expected list
    // proves what ran but not when. The value loses its trailing zeros: 7.00 is listed as "pre=7".
    QStringList log()
    {
        QStringList out;
        for (const DbRow &r : Db::Select("select step, val from rt_log order by step"))
            out << r.value("step").toString().trimmed() + "=" + QString::number(r.value("val").toDouble());
        return out;
    }

    // A one-page template whose master band prints the TOTAL field of the dataset ds. The extra
    // markup goes after the band but still inside the page. Both arguments are filled in by one
    // arg call, so a percent sequence inside extra would not be replaced again.
    static QString dataForm(const QString &ds, const QString &extra = QString())
    {
        return QStringLiteral("<report name=\"t\"><page paper=\"A4\"><masterData dataset=\"%1\" height=\"6\">"
                              "<text x=\"0\" y=\"0\" w=\"80\" h=\"6\">[%1.\"TOTAL\"]</text></masterData>%2"
                              "</page></report>")
            .arg(ds, extra);
    }

    // Members are destroyed in reverse order, so the form goes first, while the message boxes and
    // the database it is connected to still exist.
    std::unique_ptr<TempDatabase> db;
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    std::unique_ptr<TReportsFrm> frm;
};

// The second report is named like the first up to the apostrophe, so a lookup that cut the name
// there would return the wrong id. An unknown name gives 0, and preparing 0 or an unused id gives
// null and adds nothing to the list.
TEST_F(ReportsService, FindsReportsByExactNameAndPreparesNothingForMissingKeys)
{
    const int id = addReport("Отчет O'Brien");
    addReport("Отчет O");
    EXPECT_EQ(frm->ReportByName("Отчет O'Brien"), id);
    EXPECT_EQ(frm->ReportByName("нет такого"), 0);
    EXPECT_EQ(frm->Prepare(nullptr, 0), nullptr);
    EXPECT_EQ(frm->Prepare(nullptr, 999999), nullptr);
    EXPECT_EQ(frm->reportList().Count(), 0);
}

// a_pre runs before the output, c_post after it with b_data#total from the output's current row.
TEST_F(ReportsService, PreAndPostStatementsAroundTheOutputWithLinkedParameter)
{
    const int id = addReport("Цикл", dataForm("b_data"));
    addQuery(id, "a_pre", "insert into rt_log (step, val) values ('pre', 7)");
    // Reads what a_pre has just written: 7 + 100 = 107, the value c_post logs. Had the query run
    // before a_pre, the sum over an empty table would be null.
    addQuery(id, "b_data", "select sum(val) + 100 as total from rt_log");
    addQuery(id, "c_post", "insert into rt_log (step, val) values ('post', :b_data#total)");
    TfrxReport *rep = frm->Prepare(nullptr, id);
    ASSERT_NE(rep, nullptr);
    EXPECT_TRUE(frm->Execute(rep, 0));
    EXPECT_EQ(log(), QStringList({"post=107", "pre=7"}));
    // prepared for no preview, the report is released; a later DeleteReport does nothing
    EXPECT_EQ(frm->reportList().Count(), 0);
    frm->DeleteReport(rep);
    EXPECT_TRUE(boxes.shown().empty());
}

// A string parameter reaches SQL as its text, its apostrophe kept apart as "^" in the variable.
TEST_F(ReportsService, StringParameterWithApostropheMatchesItsRow)
{
    const int id = addReport("Люди", dataForm("b_data"));
    addParam(id, 1, "p_name", rpString);
    // The table holds the single row O'Brien, so a "^" left in the value would make the count 0
    // and not 1.
    addQuery(id, "b_data", "select count(*) as total from rt_people where name = :p_name");
    addQuery(id, "c_post", "insert into rt_log (step, val) values ('found', :b_data#total)");
    TfrxReport *rep = frm->Prepare(nullptr, id);
    ASSERT_NE(rep, nullptr);
    frm->InitParamByName(rep, "p_name", QStringLiteral("O'Brien"));
    EXPECT_EQ(rep->Variables.value("p_name").toString(), "O^Brien");
    frm->InitParamByName(rep, "no_such", 5); // ignored
    EXPECT_TRUE(frm->Execute(rep, 0));
    EXPECT_EQ(log(), QStringList({"found=1"}));
}

// With no template and no query that returns data there is nothing to show, so even a run that
// asks for a preview just executes the statements, shows one success message and releases the
// report.
TEST_F(ReportsService, ReportOfActionsOnlyIsAnOperation)
{
    const int id = addReport("Операция");
    addQuery(id, "a", "insert into rt_log (step, val) values ('a', 1)");
    addQuery(id, "b", "insert into rt_log (step, val) values ('b', 2)");
    TfrxReport *rep = frm->Prepare(nullptr, id);
    ASSERT_NE(rep, nullptr);
    EXPECT_TRUE(frm->Execute(rep, 1));
    EXPECT_EQ(log(), QStringList({"a=1", "b=2"}));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(), "Операция завершена успешно.");
    EXPECT_EQ(frm->reportList().Count(), 0); // nothing on screen: released
}

// An action statement commits only itself: pending work of the default transaction stays pending, and
// a failing statement shows its error, stops the run and keeps nothing of its own.
TEST_F(ReportsService, ActionStatementsRunInTransactionsOfTheirOwn)
{
    // This insert is left uncommitted in the default transaction while the report runs, to show
    // whether an action statement touches that transaction.
    TeFIBQuery pending;
    pending.setDatabase(&db->db());
    pending.setTransaction(&db->tr());
    pending.setSQL("insert into rt_log (step, val) values ('pending', 0)");
    pending.ExecQuery();

    const int id = addReport("Ошибка", dataForm("b_data"));
    addQuery(id, "a_ok", "insert into rt_log (step, val) values ('ok', 1)");
    addQuery(id, "a_zbad", "insert into no_such_table values (1)");
    addQuery(id, "b_data", "select 1 as total from rdb$database");
    TfrxReport *rep = frm->Prepare(nullptr, id);
    ASSERT_NE(rep, nullptr);
    EXPECT_FALSE(frm->Execute(rep, 0));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().contains("NO_SUCH_TABLE", Qt::CaseInsensitive))
        << boxes.lastText().toStdString();
    // Removes the pending row. Had an action committed the default transaction, "pending=0" would
    // survive this and appear in the log; "ok=1" stays because a_ok was committed on its own
    // before a_zbad failed.
    db->tr().Rollback();
    EXPECT_EQ(log(), QStringList({"ok=1"}));
    EXPECT_EQ(frm->reportList().Count(), 0);
}

// Defaults come from an expression, from the paToday attribute or, when neither is given, from the
// parameter's type. The clock is fixed at 17 December 2026, so the start of the month is 1
// December and today is the 17th.
TEST_F(ReportsService, DefaultsByKindAndExpression)
{
    FixedClock clock(QDateTime(QDate(2026, 12, 17), QTime(10, 0)));
    ScopedClock scopedClock(&clock);
    const int id = addReport("Умолчания");
    addParam(id, 1, "dBeg", rpDate, 0, "НАЧАЛОМЕСЯЦА");
    addParam(id, 2, "dEnd", rpDate, paToday);
    addParam(id, 3, "dNone", rpDate);
    addParam(id, 4, "grp", rpRef);
    addParam(id, 5, "lst", rpList);
    addParam(id, 6, "txt", rpString);
    addParam(id, 7, "num", rpNumber, 0, "2 + 3");
    // An expression that cannot be evaluated does not make Prepare fail; the parameter reads as 0.
    addParam(id, 8, "bad", rpNumber, 0, "1 +");
    addParam(id, 9, "s2", rpString, 0, "\"abc\"");
    TfrxReport *rep = frm->Prepare(nullptr, id);
    ASSERT_NE(rep, nullptr);
    const TfrxVariables &v = rep->Variables;
    EXPECT_EQ(v.value("dBeg").toDate(), QDate(2026, 12, 1));
    EXPECT_EQ(v.value("dEnd").toDate(), QDate(2026, 12, 17));
    // A date without a default holds the text null, which is later handed out without quotes.
    EXPECT_EQ(v.value("dNone").toString(), "null");
    EXPECT_EQ(v.value("grp").toInt(), 0);
    // Reference and list parameters get a second variable with the suffix _name; a string
    // parameter does not.
    EXPECT_TRUE(v.contains("grp_name"));
    EXPECT_TRUE(v.contains("lst_name"));
    EXPECT_FALSE(v.contains("txt_name"));
    EXPECT_TRUE(v.value("txt").isNull());
    EXPECT_DOUBLE_EQ(v.value("num").toDouble(), 5.0);
    EXPECT_EQ(v.value("bad").toInt(), 0);
    EXPECT_EQ(v.value("s2").toString(), "abc");
    // Nine parameters plus grp_name and lst_name make 11.
    EXPECT_EQ(v.namesOfCategory("Category1").size(), 11);

    // the texts handed out to the data exchange: quoted texts, dates, numbers; only as many as asked
    frm->InitParamByName(rep, "txt", QStringLiteral("O'Brien"));
    // The _name variables take places of their own in this list: dBeg, dEnd, dNone, grp, grp_name,
    // lst, lst_name, txt, num. That puts txt at index 7 and num at index 8.
    QStringList texts(20);
    frm->ParamValuesToTexts(rep, texts);
    EXPECT_EQ(texts.mid(0, 4), QStringList({"'01.12.2026'", "'17.12.2026'", "null", "0"}));
    EXPECT_EQ(texts[4], "''"); // grp_name
    EXPECT_EQ(texts[7], "'O''Brien'");
    EXPECT_EQ(texts[8], "5.00");
    // The size of the list passed in is the number of texts asked for.
    QStringList two(2);
    frm->ParamValuesToTexts(rep, two);
    EXPECT_EQ(two, QStringList({"'01.12.2026'", "'17.12.2026'"}));
    frm->DeleteReport(rep);
    EXPECT_EQ(frm->reportList().Count(), 0);
}

// A report calling ExecuteReport keeps its own statements: the other report is prepared into an
// object of its own and previewed.
TEST_F(ReportsService, ExecuteReportFromATemplateLeavesTheCallerItsOwnStatements)
{
    const int inner = addReport("Внутренний", dataForm("data"));
    addParam(inner, 1, "grp", rpRef);
    // Returns the value given by the caller, so "inner=42" in the log shows that grp=42 travelled
    // from the call through this query to the linked parameter of post.
    addQuery(inner, "data", "select cast(:grp as integer) as total from rdb$database");
    addQuery(inner, "post", "insert into rt_log (step, val) values ('inner', :data#total)");

    // The call sits in an expression of the summary band, so it is made in the middle of the outer
    // report's own run. "outer=5" then shows that c_post still found the outer b_data.
    const int outer = addReport(
        "Внешний", dataForm("b_data", "<reportSummary height=\"6\"><text x=\"0\" y=\"0\" w=\"80\" h=\"6\">"
                                      "[ExecuteReport('Внутренний', 1, 'grp=42')]</text></reportSummary>"));
    addQuery(outer, "b_data", "select 5 as total from rdb$database");
    addQuery(outer, "c_post", "insert into rt_log (step, val) values ('outer', :b_data#total)");
    TfrxReport *rep = frm->Prepare(nullptr, outer);
    ASSERT_NE(rep, nullptr);
    EXPECT_TRUE(frm->Execute(rep, 0));
    EXPECT_EQ(log(), QStringList({"inner=42", "outer=5"}));
    // the inner report is on screen until its preview closes
    ASSERT_EQ(frm->reportList().Count(), 1);
    TfrxReport *shown = frm->reportList().GetReport(0);
    ASSERT_TRUE(shown->Preview());
    shown->ClosePreview();
    // The release is waited for through the event loop. The limit of 50 passes turns a report that
    // is not released into a failed check below instead of an endless loop.
    for (int i = 0; i < 50 && frm->reportList().Count(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(frm->reportList().Count(), 0);
}

// Items are separated by "#", and "b" has no value, so the run is dropped although "a=1" before it
// is well formed. The empty log shows that post did not run, and the empty list that no prepared
// report was left behind.
TEST_F(ReportsService, ExecuteReportStopsAtAMalformedItemAndAtAnUnknownName)
{
    const int id = addReport("Цель", dataForm("data"));
    addParam(id, 1, "a", rpNumber);
    addQuery(id, "data", "select 1 as total from rdb$database");
    addQuery(id, "post", "insert into rt_log (step, val) values ('ran', 1)");
    frm->ExecuteReport("Цель", 2, "a=1#b");
    frm->ExecuteReport("Нет", 0, "");
    EXPECT_TRUE(log().isEmpty());
    EXPECT_EQ(frm->reportList().Count(), 0);
}

// A true result takes a known query, a known parameter and a row that matches: O'Brien is found,
// "nothing" and "no_query" do not exist, and Smith has no row. The value is also kept in the
// report's variables, with "^" for the apostrophe.
TEST_F(ReportsService, QrSetParamOpensTheQueryWithTheValue)
{
    const int id = addReport("Запрос");
    addParam(id, 1, "p_name", rpString);
    addQuery(id, "people", "select name from rt_people where name = :p_name");
    TfrxReport *rep = frm->Prepare(nullptr, id);
    ASSERT_NE(rep, nullptr);
    EXPECT_TRUE(frm->QrSetParam(rep, "people", "p_name", QStringLiteral("O'Brien")));
    EXPECT_EQ(rep->Variables.value("p_name").toString(), "O^Brien");
    EXPECT_FALSE(frm->QrSetParam(rep, "people", "nothing", 1));
    EXPECT_FALSE(frm->QrSetParam(rep, "no_query", "p_name", "x"));
    EXPECT_FALSE(frm->QrSetParam(rep, "people", "p_name", QStringLiteral("Smith")));
    // The report was not executed, so it has to be released by hand.
    frm->DeleteReport(rep);
}

// Script blocks run on the connection as an EXECUTE BLOCK with their literals in; one that fails is
// shown and stops the run.
TEST_F(ReportsService, ScriptBlocksGetLiteralsAndReportFailures)
{
    const int id = addReport("Скрипт");
    addParam(id, 1, "dBeg", rpDate);
    addParam(id, 2, "who", rpString);
    // The @@name@ marks are replaced by literals in the text of the block, so the apostrophe in
    // O'B has to be escaped for the statement to parse. The :n beside them is the block's own
    // variable and must be left alone.
    addQuery(id, "a",
             "EXECUTE IBEBLOCK as declare variable n integer; begin n = 3; "
             "insert into rt_log (step, val, d) values (@@who@, :n, @@dBeg@); end");
    TfrxReport *rep = frm->Prepare(nullptr, id);
    ASSERT_NE(rep, nullptr);
    frm->InitParamByName(rep, "dBeg", QDate(2024, 3, 1));
    frm->InitParamByName(rep, "who", QStringLiteral("O'B"));
    EXPECT_TRUE(frm->Execute(rep, 0));
    auto row = Db::SelectOne("select step, val, d from rt_log");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("step").toString(), "O'B");
    EXPECT_EQ(row->value("d").toDate(), QDate(2024, 3, 1));

    const int bad = addReport("Скрипт2");
    // This block has no begin and end to execute, so it fails, and the insert in b must then not
    // be reached.
    addQuery(bad, "a", "EXECUTE IBEBLOCK set names win1251;");
    addQuery(bad, "b", "insert into rt_log (step, val) values ('after', 1)");
    // Drops the messages of the first run, so that the one counted below belongs to the failing
    // block.
    boxes.clear();
    rep = frm->Prepare(nullptr, bad);
    EXPECT_FALSE(frm->Execute(rep, 0));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(Db::SelectOne("select count(*) as n from rt_log where step = 'after'")->value("n").toInt(), 0);
}

// The case of the extension does not matter: Report.PDF has to be readable by the PDF tool, while
// data.txt has to hold the number as plain bytes.
TEST_F(ReportsService, ExportChoosesTheFormatByExtension)
{
    QTemporaryDir dir;
    const int id = addReport("Экспорт", dataForm("b_data"));
    addQuery(id, "b_data", "select 12345 as total from rdb$database");
    for (const QString &name : {QStringLiteral("Report.PDF"), QStringLiteral("data.txt")}) {
        // The target path is a field of the form, not an argument of Execute, so it is set again
        // for each run.
        frm->FileName = dir.filePath(name);
        TfrxReport *rep = frm->Prepare(nullptr, id);
        ASSERT_NE(rep, nullptr);
        EXPECT_TRUE(frm->Execute(rep, 3));
        // the message names the file written, with its whole path
        EXPECT_EQ(boxes.lastText(), "Экспорт завершен.\n" + QDir(dir.path()).absoluteFilePath(name));
        EXPECT_EQ(frm->reportList().Count(), 0);
    }
    EXPECT_TRUE(PdfText(dir.filePath("Report.PDF")).contains("12345"));
    QFile csv(dir.filePath("data.txt"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().contains("12345"));
}

// The dialog: hidden parameters get no editor; a required reference left at 0 is named in the message.
TEST_F(ReportsService, ParameterPanelAndRequiredCheck)
{
    const int id = addReport("Диалог");
    addParam(id, 1, "grp", rpRef, paRequired, QString(), "Группа");
    addParam(id, 2, "hid", rpNumber, paHidden);
    // A caption of "-" also keeps a parameter out of the panel, although it is not marked hidden.
    addParam(id, 3, "dash", rpNumber, 0, QString(), "-");
    addParam(id, 4, "cnt", rpNumber, 0, QString(), "Количество");
    addParam(id, 5, "flag", rpCheck, 0, "1", "Флаг");
    addParam(id, 6, "who", rpString, 0, QString(), "Кто");
    TfrxReport *rep = frm->Prepare(nullptr, id);
    ASSERT_NE(rep, nullptr);
    QWidget panel;
    panel.resize(450, 600);
    int h = 0;
    // Each editor is a child of the panel named "ed" plus the parameter's name, which is how it is
    // found below. The height starts at 0 and is set by the call.
    ASSERT_TRUE(frm->BuildParamPanel(rep, &panel, h));
    EXPECT_GE(h, 150);
    EXPECT_FALSE(panel.findChild<QWidget *>("edhid"));
    EXPECT_FALSE(panel.findChild<QWidget *>("eddash"));
    auto *grp = panel.findChild<TeEdit *>("edgrp");
    auto *cnt = panel.findChild<TeEdit *>("edcnt");
    auto *who = panel.findChild<TeEdit *>("edwho");
    ASSERT_TRUE(grp && cnt && who);
    EXPECT_EQ(grp->EditAttr & 0x6, 0x6);
    EXPECT_FALSE(frm->CheckRequiredParams(rep, &panel));
    EXPECT_EQ(boxes.lastText(), "Вы не заполнили следующие обязательные колонки: Группа");
    // Setting the key is enough to satisfy the check; no text has to be entered.
    grp->RefDescr.KeyValue = "3";
    EXPECT_TRUE(frm->CheckRequiredParams(rep, &panel));
    cnt->setText("2,5");
    who->setText("O'Brien");
    // Copies the editors into the report's variables: "2,5" with a decimal comma becomes 2.5, the
    // apostrophe becomes "^", and the flag nobody touched keeps its default of 1.
    frm->ReadParamPanel(rep, &panel);
    EXPECT_EQ(rep->Variables.value("grp").toInt(), 3);
    EXPECT_DOUBLE_EQ(rep->Variables.value("cnt").toDouble(), 2.5);
    EXPECT_EQ(rep->Variables.value("flag").toInt(), 1);
    EXPECT_EQ(rep->Variables.value("who").toString(), "O^Brien");
    frm->DeleteReport(rep);
}

} // namespace
