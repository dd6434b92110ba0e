#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"
#include "uikit/ReportExpr.h"
#include "uikit/eReportsRm3.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

QByteArray utf16(const QString &s)
{
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

TEST(Rm3Format, WritesWhatItReadsWithApostrophesAndBracesInLiterals)
{
    TRm3Report r;
    r.queries.push_back({0, "a_q", "select '{x}' || '&' || '^' from people where name = 'O''Brien'"});
    TRepParam p;
    p.name = "Клиент O'Brien";
    p.ord = 3;
    p.paramName = "cl";
    p.attr = 6;
    p.refTableName = "dict_partners";
    p.chList = "один\nдва";
    p.defExpr = "\"x\"";
    p.type = 2;
    r.params.push_back(p);
    r.modifyDate = QDate(2024, 3, 1);
    r.form = "<report name=\"x\"/>";
    const QByteArray bytes = Rm3Write(r);
    // UTF-16 without a byte-order mark, LF CR line ends, the template after "{^"
    EXPECT_EQ(bytes.left(4), QByteArray("{\0i\0", 4));
    EXPECT_TRUE(bytes.contains(utf16("\n\r")));
    EXPECT_TRUE(bytes.endsWith(utf16("{^") + r.form));

    const TRm3Report back = Rm3Parse(bytes);
    ASSERT_EQ(back.queries.size(), 1u);
    EXPECT_EQ(back.queries[0].name, "a_q");
    EXPECT_EQ(back.queries[0].text, r.queries[0].text);
    ASSERT_EQ(back.params.size(), 1u);
    EXPECT_EQ(back.params[0].name, p.name);
    EXPECT_EQ(back.params[0].ord, 3);
    EXPECT_EQ(back.params[0].attr, 6);
    EXPECT_EQ(back.params[0].chList, p.chList);
    EXPECT_EQ(back.params[0].defExpr, p.defExpr);
    EXPECT_EQ(back.params[0].type, 2);
    EXPECT_EQ(back.modifyDate, QDate(2024, 3, 1));
    EXPECT_EQ(back.form, r.form);

    // without a template the file ends right after "{^"
    r.form.clear();
    EXPECT_TRUE(Rm3Write(r).endsWith(utf16("{^")));
    EXPECT_TRUE(Rm3Parse(Rm3Write(r)).form.isEmpty());
}

TEST(Rm3Format, RefusesDamagedAndHostileFiles)
{
    const QByteArray good = Rm3Write({});
    const QByteArray cases[] = {
        good.left(good.size() - 3),                                          // odd byte count before "^"
        utf16("{update rep_items set MODIFY_DATE='2024-01-01' where ID=&}"), // no "^"
        utf16("{drop table rep_items}{^"),
        utf16("{update rep_items set MODIFY_DATE='2024-01-01' where ID=1}{^"),
        utf16("{insert into rep_queries (ID,NAME,QRY_TEXT,REP_ITEM_ID) values(GEN_ID(gen_id_rep_queries,1),"
              "'a','b',&); delete from rep_items}{^"),
        utf16("{" + QString(200000, QLatin1Char('x'))),
        QByteArray(4 * 1024 * 1024, '{'),
    };
    for (const QByteArray &c : cases)
        EXPECT_THROW(Rm3Parse(c), ReportError) << c.left(60).toStdString();
    EXPECT_EQ(Rm3SafeFileName("../../etc/passwd"), ".._.._etc_passwd");
    EXPECT_EQ(Rm3SafeFileName(".."), "_");
    EXPECT_EQ(Rm3SafeFileName("a\\b"), "a_b");
}

class ReportsTransfer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        src = std::make_unique<TempDatabase>(TempDatabase::SchemaAndDemo);
        dst = std::make_unique<TempDatabase>(TempDatabase::Schema);
        from.Connect(&src->db());
        to.Connect(&dst->db());
    }

    static QStringList catalogue(TFibDatabase &db)
    {
        QStringList out;
        TeFIBQuery q;
        q.setDatabase(&db);
        q.setSQL("select i.name, coalesce(p.name, '') as parent, "
                 "iif(exists(select 1 from rep_items c where c.parentid = i.id), '', cast(cast(i.modify_date "
                 "as date) as varchar(10))) as d, "
                 "i.report_form from rep_items i left join rep_items p on p.id = i.parentid order by 2, 1");
        for (q.ExecQuery(); !q.Eof(); q.Next())
            out << QStringList{q.Fields(0)->asString(), q.Fields(1)->asString(), q.Fields(2)->asString(),
                               QString::fromLatin1(q.Fields(3)->asBytes().toHex())}
                       .join('|');
        q.setSQL(
            "select i.name, p.name, p.ord, p.param_name, p.param_attr, p.ref_key_fields, p.ref_table_name, "
            "p.ref_result_field, p.def_expr, p.ref_filter, p.param_mask, p.ch_list, p.param_type "
            "from rep_params p join rep_items i on i.id = p.rep_item_id order by 1, 3, 4");
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            QStringList row;
            for (int i = 0; i < q.FieldCount(); ++i)
                row << q.Fields(i)->asString();
            out << row.join('|');
        }
        q.setSQL(
            "select i.name, q.name, q.qry_text from rep_queries q join rep_items i on i.id = q.rep_item_id "
            "order by 1, 2");
        for (q.ExecQuery(); !q.Eof(); q.Next())
            out << q.Fields(0)->asString() + '|' + q.Fields(1)->asString() + '|' + q.Fields(2)->asString();
        return out;
    }

    // The demo's documents mark what they printed: their imports ask once each, answered yes here.
    void yesToChanges()
    {
        for (int i = 0; i < 20; ++i)
            boxes.answer(QMessageBox::Yes);
    }
    // The boxes shown other than those questions.
    QStringList errors() const
    {
        QStringList out;
        for (const auto &b : boxes.shown())
            if (!b.text.contains(QStringLiteral("изменяют данные")) &&
                !b.text.contains(QStringLiteral("уже есть")))
                out << b.text;
        return out;
    }

    std::unique_ptr<TempDatabase> src, dst;
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TReportsFrm from, to;
    QTemporaryDir dir;
};

TEST_F(ReportsTransfer, DemoCatalogueComesBackIdentical)
{
    // a caption and a default with apostrophes, every column of a parameter filled
    src->exec(
        "insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, ref_key_fields, "
        "ref_table_name, ref_result_field, def_expr, ref_filter, param_mask, ch_list, param_type) values "
        "(900, 'Группа O''Brien', 4, 9, 'grp', 12, 'ID', 'DICT_GROUPS', 'NAME', '\"a''b\"', 'id > 0', "
        "'999', 'x\ny', 2);\ncommit;");
    // folders carry no change date of their own
    from.ExportReport(1, dir.filePath("Документы"));
    from.ExportReport(6, dir.filePath("Отчеты"));
    EXPECT_TRUE(QFile::exists(dir.filePath("Документы/Счет.rm3")));
    yesToChanges();
    to.ImportReport(0, dir.filePath("Документы"));
    to.ImportReport(0, dir.filePath("Отчеты"));
    EXPECT_TRUE(errors().isEmpty()) << boxes.lastText().toStdString();
    EXPECT_EQ(catalogue(dst->db()), catalogue(src->db()));

    // importing again asks before it replaces a report; No keeps it as it is
    dst->exec("update rep_items set modify_date = '2001-01-01' where name = 'Счет';\ncommit;");
    const QStringList kept = catalogue(dst->db());
    boxes.clear();
    boxes.answer(QMessageBox::No);
    TeFIBQuery parent;
    parent.setDatabase(&dst->db());
    parent.setSQL("select parentid from rep_items where name = 'Счет'");
    parent.ExecQuery();
    const int folder = parent.Fields(0)->asInteger();
    parent.Close();
    to.ImportReport(folder, dir.filePath("Документы/Счет.rm3"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(), "Отчет \"Счет\" уже есть в этой папке. Заменить его загружаемым?");
    EXPECT_EQ(catalogue(dst->db()), kept);
    // Yes replaces, never duplicates; the existing folder is reused
    yesToChanges();
    to.ImportReport(0, dir.filePath("Документы"));
    EXPECT_EQ(catalogue(dst->db()), catalogue(src->db()));
}

TEST_F(ReportsTransfer, ExportNamesStayInsideTheChosenDirectory)
{
    // a folder's reports are named after themselves, inside the folder's directory
    src->exec("insert into rep_items (id, name, parentid) values (499, 'Папка', 0);\n"
              "insert into rep_items (id, name, parentid) values (500, '../../evil', 499);\ncommit;");
    from.ExportReport(499, dir.filePath("anything.rm3"));
    EXPECT_TRUE(QFile::exists(dir.filePath("anything/.._.._evil.rm3")));
    EXPECT_EQ(QDir(dir.filePath("anything")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // a report is written under the name chosen for it, the extension put on when missing
    from.ExportReport(500, dir.filePath("mine"));
    EXPECT_TRUE(QFile::exists(dir.filePath("mine.rm3")));
    from.ExportReport(500, dir.filePath("other.RM3"));
    EXPECT_TRUE(QFile::exists(dir.filePath("other.RM3")));
    boxes.clear();
    from.ExportReport(9999, dir.filePath("x"));
    EXPECT_EQ(boxes.lastText(), "Отчет не найден в базе данных.");
}

// A file that fails part-way keeps the old report whole; a bad file next to good ones does not stop them.
TEST_F(ReportsTransfer, FailedImportKeepsTheOldReportAndTheNextFileFollows)
{
    from.ExportReport(4, dir.filePath("Счет"));
    yesToChanges();
    to.ImportReport(0, dir.filePath("Счет.rm3"));
    const QStringList before = catalogue(dst->db());

    TRm3Report r = Rm3Parse([&] {
        QFile f(dir.filePath("Счет.rm3"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    TRepParam tooLong;
    tooLong.paramName = "x";
    tooLong.chList = QString(2000, QLatin1Char('y')); // longer than the column
    r.params.push_back(tooLong);
    QFile f(dir.filePath("Счет.rm3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Rm3Write(r));
    f.close();
    QFile hostile(dir.filePath("Злой.rm3"));
    ASSERT_TRUE(hostile.open(QIODevice::WriteOnly));
    hostile.write(utf16("{drop table rep_params}{^"));
    hostile.close();
    from.ExportReport(2, dir.filePath("Заказ.rm3")); // a good one

    boxes.clear();
    yesToChanges();
    to.ImportReport(0, dir.filePath("*.rm3"));
    ASSERT_EQ(errors().size(), 2);
    EXPECT_TRUE(errors()[0].startsWith("Ошибка загрузки отчета \"Злой\" ("));
    EXPECT_TRUE(errors()[1].startsWith("Ошибка загрузки отчета \"Счет\" ("));
    QStringList after = catalogue(dst->db());
    for (const QString &row : before)
        EXPECT_TRUE(after.contains(row)) << row.toStdString();
    EXPECT_EQ(to.ReportByName("Заказ") > 0, true);
    EXPECT_EQ(to.ReportByName("Злой"), 0);
    EXPECT_EQ(Db::SelectOne("select count(*) as n from rep_params")->value("n").toInt() > 0, true);
}

// A template our engine cannot read: refused with the message; the rest is taken for a new report.
TEST_F(ReportsTransfer, ForeignTemplateIsRefused)
{
    TRm3Report r;
    r.queries.push_back({0, "q", "select 1 from rdb$database"});
    r.form = QByteArray("\x01\x02binary stream of another engine", 34);
    QFile f(dir.filePath("Старый.rm3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Rm3Write(r));
    f.close();
    to.ImportReport(0, f.fileName());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().startsWith("Ошибка загрузки отчета \"Старый\""));
    const int id = to.ReportByName("Старый");
    ASSERT_GT(id, 0);
    EXPECT_EQ(Db::SelectOne("select count(*) as n from rep_queries where rep_item_id = :id", {{"id", id}})
                  ->value("n")
                  .toInt(),
              1);
    // a second time it would replace an existing report: nothing changes
    boxes.clear();
    to.ImportReport(0, f.fileName());
    EXPECT_EQ(to.ReportByName("Старый"), id);
}

// A report whose queries change data or run an action block is shown with those statements and taken only on
// an explicit yes; a report that only reads asks nothing.
// Only routines that can write make a report "change data": the key procedure, those that write rows and
// those that call one that does; reading ones (payment names, dates, bits, substrings) do not. The demo's
// sales report, which names its payments through a procedure, imports without the warning.
TEST_F(ReportsTransfer, OnlyWritingRoutinesMakeAReportChangeData)
{
    dst->exec(
        "set term ^ ;\ncreate procedure p_takes_key returns (id bigint) as begin "
        "select id from sys_next_id('GEN_ID_REP_ITEMS') into :id; suspend; end^\nset term ; ^\ncommit;");
    const QStringList writing = SchemaWritingRoutines(&dst->db());
    for (const char *w :
         {"SYS_NEXT_ID", "RETURN_DEPOSIT", "APPLY_GROUP_PARAMS", "DELETE_DATA", "P_TAKES_KEY"})
        EXPECT_TRUE(writing.contains(w)) << w;
    for (const char *r : {"GET_PAYMENT_NAME", "DATETOSTR", "ISBIT", "SUBSTR", "GET_PARENT_GROUPS"})
        EXPECT_FALSE(writing.contains(r)) << r;

    from.ExportReport(9, dir.filePath("Продажи за смену.rm3"));
    to.ImportReport(0, dir.filePath("Продажи за смену.rm3"));
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_GT(to.ReportByName("Продажи за смену"), 0);

    TRm3Report r;
    r.queries.push_back({0, "d",
                         "select datetostr(current_date) || substr('abc', 1, 2) as t, isbit(5, 0) as b "
                         "from rdb$database"});
    r.queries.push_back({0, "k", "select id from p_takes_key"});
    QFile f(dir.filePath("Ключ.rm3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Rm3Write(r));
    f.close();
    boxes.answer(QMessageBox::No);
    to.ImportReport(0, f.fileName());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().contains("k: select id from p_takes_key"));
    EXPECT_FALSE(boxes.lastText().contains("d: ")) << boxes.lastText().toStdString();
}

TEST_F(ReportsTransfer, ReportsThatChangeDataAreShownAndTakenOnlyOnYes)
{
    TRm3Report r;
    r.queries.push_back({0, "a", "select 1 from rdb$database"});
    r.queries.push_back({0, "b", "update dict_posts set access_rights = 0 where id = 3"});
    QFile f(dir.filePath("Права.rm3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Rm3Write(r));
    f.close();
    boxes.answer(QMessageBox::No);
    to.ImportReport(0, f.fileName());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().contains("b: update dict_posts set access_rights = 0 where id = 3"));
    EXPECT_FALSE(boxes.lastText().contains("rdb$database"));
    EXPECT_EQ(to.ReportByName("Права"), 0);
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    to.ImportReport(0, f.fileName());
    EXPECT_GT(to.ReportByName("Права"), 0);

    // A report that only selects, but moves the checks' generator, is shown as well.
    {
        TRm3Report g;
        g.queries.push_back({0, "n", "select gen_id(GEN_ID_JRN_HD_CHECKS, -1000000) from rdb$database"});
        QFile gf(dir.filePath("Счетчик.rm3"));
        ASSERT_TRUE(gf.open(QIODevice::WriteOnly));
        gf.write(Rm3Write(g));
        gf.close();
        boxes.clear();
        boxes.answer(QMessageBox::No);
        to.ImportReport(0, gf.fileName());
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_TRUE(boxes.lastText().contains("n: select gen_id(GEN_ID_JRN_HD_CHECKS, -1000000)"));
        EXPECT_EQ(to.ReportByName("Счетчик"), 0);
    }
    // So is one that only selects from the schema's key procedure, which moves the generator at every row.
    {
        TRm3Report g;
        g.queries.push_back(
            {0, "k", "select s.id from dict_posts p, sys_next_id('GEN_ID_JRN_HD_CHECKS', 1000) s"});
        QFile gf(dir.filePath("Ключи.rm3"));
        ASSERT_TRUE(gf.open(QIODevice::WriteOnly));
        gf.write(Rm3Write(g));
        gf.close();
        boxes.clear();
        boxes.answer(QMessageBox::No);
        to.ImportReport(0, gf.fileName());
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("изменяют данные")));
        EXPECT_TRUE(boxes.lastText().contains("k: select s.id from dict_posts p, sys_next_id("));
        EXPECT_EQ(to.ReportByName("Ключи"), 0);
    }

    const struct {
        const char *sql;
        bool plain;
    } cases[] = {
        {"select * from dict_posts", true},
        {"  /* a note */ -- another\n SELECT 1 FROM rdb$database;", true},
        {"with t as (select 1 as n from rdb$database) select n from t", true},
        {"(select 1 from rdb$database)", true},
        {"update dict_posts set access_rights = 0", false},
        {"select 1 from rdb$database; delete from dict_price_list", false},
        {"EXECUTE IBEBLOCK AS BEGIN END", false},
        {"execute block as begin end", false},
        {"insert into t values (1)", false},
        {"", false},
        // generators: moved by a select, or only read
        {"select gen_id(GEN_ID_JRN_HD_CHECKS, -1000000) from rdb$database", false},
        {"select gen_id(gen_id_jrn_hd_checks, (1)) from rdb$database", false},
        {"select gen_id(gen_id_jrn_hd_checks, :step) from rdb$database", false},
        {"select next value for gen_id_jrn_hd_checks from rdb$database", false},
        {"select gen_id(gen_id_jrn_hd_checks, 0) as last_id from rdb$database", true},
        {"with g as (select gen_id(g1, 5) as n from rdb$database) select n from g", false},
        {"set generator gen_id_jrn_hd_checks to -1295", false},
        {"execute procedure delete_data", false},
        // what is quoted is no statement, comment or key word
        {"select 'a;b' as t, '--' as u from rdb$database", true},
        {"select 'it''s; gen_id(g, 1)' from rdb$database", true},
        {"select \"A;B\" from t", true},
        {"select 'x' from rdb$database; update t set a = 1", false},
        // procedures: called in the sources, named as the schema's, quoted; a derived table is no call
        {"select id from sys_next_id('GEN_ID_JRN_HD_CHECKS', 1000) cross join dict_posts", false},
        {"select (select id from sys_next_id('G', 1)) as n from rdb$database", false},
        {"select * from rdb$database join \"SYS_NEXT_ID\"('G', 5) on 1 = 1", false},
        {"select s.id from dict_posts p, Sys_Next_Id('G', 1000) s", false},
        {"select p.name from dict_posts p, \"SYS_NEXT_ID\"('G') s", false},
        {"select name from get_payment_name(1)", true}, // a routine that only reads
        {"select s.id from Sys_Next_Id('G') s", false},
        {"select n from (select 1 as n from rdb$database) t", true},
        {"select 'sys_next_id(' as t from rdb$database", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsPlainSelect(QString::fromUtf8(c.sql), {QStringLiteral("SYS_NEXT_ID")}), c.plain) << c.sql;
}

} // namespace
