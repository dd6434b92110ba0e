#include "exchange/ScriptMake.h"
#include "core/eFibQuery.h"
#include "exchange/scriptUtil.h"
#include "tests/support/TempDatabase.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
const char *kTable = "create table goods (kod integer not null primary key, name varchar(60), "
                     "amount numeric(15,2), moment timestamp, sc_flag integer, note blob sub_type text);\n";

// A sending and a receiving database with the same table, each with a connection in the transport's code
// page and a transaction of its own.
class TableExport : public ::testing::Test
{
protected:
    TableExport()
    {
        src.exec(QString::fromLatin1(kTable));
        dst.exec(QString::fromLatin1(kTable));
        for (auto *p : {&srcSide, &dstSide}) {
            p->conn = (p == &srcSide ? src : dst).connect(QStringLiteral("WIN1251"));
            p->conn->Open();
            p->tr.setDefaultDatabase(p->conn.get());
            p->tr.StartTransaction();
        }
    }
    ~TableExport() override
    {
        for (auto *p : {&srcSide, &dstSide})
            if (p->tr.Active())
                p->tr.Rollback();
    }

    void insert(int kod, const QString &name, const QString &amount = QStringLiteral("1.50"))
    {
        TeFIBQuery q;
        q.setDatabase(srcSide.conn.get());
        q.setTransaction(&srcSide.tr);
        q.setSQL(QStringLiteral("insert into goods values (:k, :n, %1, '05.03.2024 10:20:30', 7, 'memo')")
                     .arg(amount));
        q.ParamByName(QStringLiteral("k"))->setValue(kod);
        q.ParamByName(QStringLiteral("n"))->setValue(name);
        q.ExecQuery();
    }
    QString exportTo(const TTableExport &s, const QString &name = QStringLiteral("out.sql"))
    {
        const QString path = QDir(tmp.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        TScriptMaster m(*srcSide.conn, srcSide.tr);
        m.ScriptName = path;
        m.ExportTable(f, QStringLiteral("goods"), s);
        return path;
    }
    bool load(const QString &path)
    {
        QString why;
        const bool ok = ExecSqlScriptFile(*dstSide.conn, dstSide.tr, path, {}, &why, 1);
        EXPECT_TRUE(ok) << why.toStdString();
        return ok;
    }
    static QStringList rows(TFibDatabase &db, TFibTransaction &tr)
    {
        TeFIBQuery q;
        q.setDatabase(&db);
        q.setTransaction(&tr);
        q.setSQL(QStringLiteral("select kod, name, amount, moment, sc_flag, note from goods order by kod"));
        q.ExecQuery();
        QStringList out;
        for (; !q.Eof(); q.Next())
            out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                       .arg(q.Fields(0)->asString(),
                            q.Fields(1)->isNull() ? QStringLiteral("<null>") : q.Fields(1)->asString(),
                            QString::number(q.Fields(2)->asDouble(), 'f', 2),
                            q.Fields(3)->asDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                            q.Fields(4)->asString(), q.Fields(5)->asString());
        return out;
    }

    struct Side {
        std::unique_ptr<TFibDatabase> conn;
        TFibTransaction tr;
    };
    TempDatabase src, dst;
    Side srcSide, dstSide;
    QTemporaryDir tmp;
};
} // namespace

TEST_F(TableExport, HostileValuesRoundTripExactly)
{
    const QStringList names = {QStringLiteral("plain"),
                               QStringLiteral("say \"hi\""),
                               QStringLiteral("O'Brien; drop table goods"),
                               QStringLiteral("}{a;b[c]"),
                               QStringLiteral("\"; delete from goods; --"),
                               QStringLiteral("Борщ №1 :p")};
    for (int i = 0; i < names.size(); ++i)
        insert(i + 1, names[i], i % 2 ? QStringLiteral("-12345.67") : QStringLiteral("0.05"));
    insert(99, QString());
    TTableExport s;
    ASSERT_TRUE(load(exportTo(s)));
    QStringList want = rows(*srcSide.conn, srcSide.tr);
    // "SC_" and blob columns stay behind.
    for (QString &r : want)
        r.replace(QStringLiteral("|7|memo"), QStringLiteral("||"));
    // An empty text travels as null.
    want.last().replace(QStringLiteral("99||"), QStringLiteral("99|<null>|"));
    EXPECT_EQ(rows(*dstSide.conn, dstSide.tr), want);
}

TEST_F(TableExport, UpdatesSetTheChosenColumnsByKey)
{
    insert(1, QStringLiteral("old"));
    ASSERT_TRUE(load(exportTo({})));
    TeFIBQuery q;
    q.setDatabase(srcSide.conn.get());
    q.setTransaction(&srcSide.tr);
    q.setSQL(QStringLiteral("update goods set name = 'new \"one\"', amount = 9 where kod = 1"));
    q.ExecQuery();
    TTableExport s;
    s.TableProperties = QStringLiteral("no_insert");
    s.UpdateFields = QStringLiteral("name");
    s.ExportConditions = QStringLiteral(";kod = 1");
    ASSERT_TRUE(load(exportTo(s)));
    EXPECT_EQ(rows(*dstSide.conn, dstSide.tr),
              QStringList{QStringLiteral("1|new \"one\"|1.50|05.03.2024 10:20:30||")});
}

TEST_F(TableExport, RecordFilesStayInTheScriptFolderAndCarryCleanAnswers)
{
    insert(1, QStringLiteral("../../evil/x"));
    insert(2, QStringLiteral("a}; delete from goods; {"));
    TTableExport s;
    s.UniqueFields = QStringLiteral("name");
    s.TransactionType = QStringLiteral("separate");
    s.AnswerOperation = QStringLiteral("update goods set sent = 1 where kod = :kod;");
    QDir().mkpath(QDir(tmp.path()).filePath(QStringLiteral("sub")));
    exportTo(s, QStringLiteral("sub/out.sql"));
    const QStringList files = QDir(QDir(tmp.path()).filePath(QStringLiteral("sub")))
                                  .entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{QStringLiteral("adeletefromgoods.sql"), QStringLiteral("evilx.sql"),
                                  QStringLiteral("out.sql")}));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{});
    const QString rec = QDir(tmp.path()).filePath(QStringLiteral("sub/evilx.sql"));
    ASSERT_TRUE(load(rec));
    QFile ans(QDir(tmp.path()).filePath(QStringLiteral("sub/evilx.ans")));
    ASSERT_TRUE(ans.open(QIODevice::ReadOnly));
    EXPECT_EQ(ans.readAll(), QByteArray("update goods set sent = 1 where kod = 1 ;\r\n"));
    EXPECT_EQ(rows(*dstSide.conn, dstSide.tr).size(), 1);
}

TEST_F(TableExport, UnknownNamesAndUnwritableValuesAreRefused)
{
    src.exec(QStringLiteral("insert into goods (kod, name) values (1, '日本');\n"));
    const auto refused = [&](const TTableExport &s, const QString &table, const QString &says) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        TScriptMaster m(*srcSide.conn, srcSide.tr);
        try {
            m.ExportTable(buf, table, s);
            ADD_FAILURE() << "exported " << table.toStdString();
        } catch (const EAppError &e) {
            EXPECT_TRUE(e.fullText().contains(says)) << e.fullText().toStdString();
        }
    };
    TTableExport bad;
    bad.IncludeFields = QStringLiteral("kod;name;rdb$x");
    refused(bad, QStringLiteral("goods"), QStringLiteral("RDB$X"));
    refused({}, QStringLiteral("no_such"), QStringLiteral("NO_SUCH"));
    refused({}, QStringLiteral("goods"), QStringLiteral("Export of table GOODS"));
}
