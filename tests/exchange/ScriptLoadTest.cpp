#include "core/eFibQuery.h"
#include "exchange/ScriptMake.h"
#include "tests/support/TempDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <shapefil.h>

#include <iostream>

namespace
{
QByteArray ToWin1251(const QString &s)
{
    return QStringEncoder("windows-1251").encode(s);
}

// A database with a goods table and a groups table, the transport's connection and transaction on it, and
// a folder for the data files and the scenario.
class DataLoad : public ::testing::Test
{
protected:
    DataLoad()
    {
        tdb.exec(QStringLiteral(
            "create table goods (kod integer not null primary key, name varchar(20), price double precision, "
            "grp integer, moment timestamp);\n"
            "create table grps (kod integer not null primary key, name varchar(20));\n"
            "insert into grps values (5, 'DRINKS');\n"));
        conn = tdb.connect(QStringLiteral("WIN1251"));
        conn->Open();
        tr.setDefaultDatabase(conn.get());
        tr.wait = false;
        tr.StartTransaction();
    }
    ~DataLoad() override
    {
        if (tr.Active())
            tr.Rollback();
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    QString scenario(const QString &section) { return file(QStringLiteral("load.ini"), section.toUtf8()); }
    bool loadText(const QString &path, QString *why = nullptr, int commitAfter = 1000,
                  const TProgressHandle &progress = {})
    {
        TScriptMaster m(*conn, tr);
        return m.ScLoadTextScript(path, dir.filePath(QStringLiteral("load.ini")), progress, why, commitAfter);
    }
    bool loadDbf(const QString &path, QString *why = nullptr)
    {
        TScriptMaster m(*conn, tr);
        return m.ScLoadDbfScript(path, dir.filePath(QStringLiteral("load.ini")), {}, why, 1000);
    }
    // The goods rows as "kod|name|price|grp", in key order, read in a transaction of their own.
    QStringList goods()
    {
        auto c = tdb.connect(QStringLiteral("WIN1251"));
        c->Open();
        TFibTransaction t;
        t.setDefaultDatabase(c.get());
        t.StartTransaction();
        TeFIBQuery q;
        q.setDatabase(c.get());
        q.setTransaction(&t);
        q.setSQL(QStringLiteral("select kod, name, price, grp from goods order by kod"));
        q.ExecQuery();
        QStringList out;
        for (; !q.Eof(); q.Next())
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(q.Fields(0)->asString(), q.Fields(1)->asString(), q.Fields(2)->asString(),
                            q.Fields(3)->asString());
        q.Close();
        t.Commit();
        return out;
    }
    QString errText(const QString &path)
    {
        QFile f(path + QStringLiteral("err"));
        return f.open(QIODevice::ReadOnly) ? QStringDecoder("windows-1251").decode(f.readAll()) : QString();
    }
    // A DBF file with the fields KOD, NAME and PRICE; a record whose kod is negative is flagged deleted.
    QString dbf(const QString &name, const QList<std::tuple<int, QString, double>> &records)
    {
        const QString path = dir.filePath(name);
        DBFHandle h = DBFCreate(QFile::encodeName(path).constData());
        DBFAddField(h, "KOD", FTInteger, 8, 0);
        DBFAddField(h, "NAME", FTString, 20, 0);
        DBFAddField(h, "PRICE", FTDouble, 10, 2);
        int rec = 0;
        for (const auto &[kod, text, price] : records) {
            DBFWriteIntegerAttribute(h, rec, 0, std::abs(kod));
            DBFWriteStringAttribute(h, rec, 1, ToWin1251(text).constData());
            DBFWriteDoubleAttribute(h, rec, 2, price);
            if (kod < 0)
                DBFMarkRecordDeleted(h, rec, 1);
            ++rec;
        }
        DBFClose(h);
        return path;
    }

    TempDatabase tdb;
    std::unique_ptr<TFibDatabase> conn;
    TFibTransaction tr;
    QTemporaryDir tmp;
    QDir dir{tmp.path()};
};

const char *kGoods =
    "[goods]\nImportFields=kod;name;price;grp\nTableName=goods\nUniqueFields=kod\nSkipFirst=1\n";
} // namespace

TEST(DataLoadSection, IsTheFirstNameInTheFileName)
{
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("/in/price_2024.txt"), QStringLiteral("price_2024")},
        {QStringLiteral("goods-list.dbf"), QStringLiteral("goods")},
        {QStringLiteral("--$x1.txt"), QStringLiteral("$x1")},
        {QStringLiteral("товар 2.txt"), QStringLiteral("товар")},
    };
    for (const auto &[file, section] : cases)
        EXPECT_EQ(TScriptMaster::LoadSectionName(file), section) << file.toStdString();
}

// The edge list of a text file: the header skipped, blank lines and lines starting with the separator
// passed over but counted, missing fields empty, "," in a double, the text after the last line end no row
// (the load succeeds without it); existing rows updated by their key.
TEST_F(DataLoad, TextFileRowsInsertUpdateAndPassOverAnUnendedLastLine)
{
    scenario(QString::fromLatin1(kGoods));
    tdb.exec(QStringLiteral("insert into goods values (2, 'OLD', 1, null, null);\n"));
    const QString path =
        file(QStringLiteral("goods.txt"), ToWin1251(QStringLiteral("kod\tname\tprice\tgrp\r\n"
                                                                   "1\tЧай \"зелёный\"\t12,5\t5\r\n"
                                                                   "\r\n"
                                                                   "\t9\tskipped\r\n"
                                                                   "2\tNEW\r\n"
                                                                   "3\tcut short\t1")));
    QString why;
    EXPECT_TRUE(loadText(path, &why)) << why.toStdString();
    EXPECT_EQ(goods(), (QStringList{QStringLiteral("1|Чай 'зелёный'|12.5|5"), QStringLiteral("2|NEW||")}));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("err")));

    // With the line ended the file loads whole.
    file(QStringLiteral("goods.txt"), "kod\n3\tend\t1\n");
    EXPECT_TRUE(loadText(path));
    EXPECT_EQ(goods().size(), 3);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("err")));
}

TEST_F(DataLoad, LfAndCrLineEndsLoadLikeCrLf)
{
    scenario(QString::fromLatin1(kGoods));
    for (const char *eol : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(QByteArray(eol).toHex().toStdString());
        tdb.exec(QStringLiteral("delete from goods;\n"));
        const QByteArray e(eol);
        const QString path =
            file(QStringLiteral("goods.txt"), "head" + e + "10\tab\t1" + e + "11\tcd\t2" + e + e);
        EXPECT_TRUE(loadText(path));
        EXPECT_EQ(goods(), (QStringList{QStringLiteral("10|ab|1|"), QStringLiteral("11|cd|2|")}));
    }
}

// A refused row is rolled back alone (the rows before it, not yet committed, stay), gets its entry and
// makes the result false; the rows after it load.
TEST_F(DataLoad, AFailingRowRollsBackOnlyItself)
{
    scenario(QString::fromLatin1(kGoods));
    const QString path = file(QStringLiteral("goods.txt"), "h\n1\ta\t1\n2\tmuch too long for the column\t2\n"
                                                           "3\tc\tnot a number\n4\td\t4\n");
    EXPECT_FALSE(loadText(path));
    EXPECT_EQ(goods(), (QStringList{QStringLiteral("1|a|1|"), QStringLiteral("4|d|4|")}));
    const QString err = errText(path);
    EXPECT_TRUE(err.startsWith(QStringLiteral("строка 3 - "))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("строка 4 - "))) << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1Char('\n')));
}

// Rules: D:1 deletes the row with the same key, I:1 skips, O:1 runs its statement keyed by the row; a
// delete or statement without a key is refused (it would reach every row); lookups and expressions replace
// the value; an "x" that is no number fails its row.
TEST_F(DataLoad, RulesLookupsAndExpressions)
{
    tdb.exec(QStringLiteral("insert into goods values (1, 'ONE', 1, null, null);\n"
                            "insert into goods values (2, 'TWO', 2, null, null);\n"
                            "insert into goods values (3, 'THREE', 3, null, null);\n"));
    // Rule values and statements are taken in capitals; the file's values as they stand.
    scenario(QStringLiteral("[goods]\nImportFields=kod;name;price;grp\nTableName=goods\nUniqueFields=kod\n"
                            "DeleteOper=name:DEL\nIgnoreOper=name:SKIP\n"
                            "OtherOper=name:UP:update goods set price = price + 100\n"
                            "FieldsQry=grp:select kod from grps where name = :n\n"
                            "FieldsExpr=price:_round(x * 2, 1)\n"));
    const QString path = file(QStringLiteral("goods.txt"),
                              "1\tDEL\t0\n2\tSKIP\t0\n3\tUP\t0\n4\tnew\t1,26\tDRINKS\n5\tbad\tabc\n");
    EXPECT_FALSE(loadText(path));
    EXPECT_EQ(goods(), (QStringList{QStringLiteral("2|TWO|2|"), QStringLiteral("3|THREE|103|"),
                                    QStringLiteral("4|new|2.5|5")}));
    EXPECT_TRUE(errText(path).startsWith(QStringLiteral("строка 5 - "))) << errText(path).toStdString();

    scenario(QStringLiteral("[goods]\nImportFields=kod;name\nTableName=goods\nDeleteOper=name:DEL\n"));
    EXPECT_FALSE(loadText(path));
    EXPECT_EQ(goods().size(), 4); // only kod 5 was new; the others collide with their keys
    EXPECT_TRUE(errText(path).startsWith(QStringLiteral("строка 1 - у строки нет ключа (UniqueFields)")));
}

// The report's parameter answers reach the lookups and the expressions by name; a cancel loads nothing.
TEST_F(DataLoad, ParameterAnswersReachLookupsAndExpressions)
{
    struct Answers : IReportParams {
        QStringList given;
        int AskParams(const QString &report, QStringList &out) override
        {
            EXPECT_EQ(report, QStringLiteral("PriceList"));
            out = given;
            return given.isEmpty() ? -1 : int(given.size());
        }
    } params;
    SetReportParams(&params);
    scenario(
        QStringLiteral("[goods]\nImportFields=kod;price;grp\nTableName=goods\nParamOper=PriceList\n"
                       "FieldsQry=grp:select kod from grps where name = :g\nFieldsExpr=price:x + markup\n"));
    const QString path = file(QStringLiteral("goods.txt"), "7\t1,5\tignored\n");
    QString why;
    EXPECT_FALSE(loadText(path, &why));
    EXPECT_EQ(why, QStringLiteral("Отменено пользователем при выборе параметров"));
    params.given = QStringList{QStringLiteral("g:DRINKS"), QStringLiteral("MARKUP:10")};
    EXPECT_TRUE(loadText(path, &why)) << why.toStdString();
    SetReportParams(nullptr);
    EXPECT_EQ(goods(), QStringList{QStringLiteral("7||11.5|5")});
}

// Files and scenarios that cannot be loaded load nothing and say why.
TEST_F(DataLoad, RefusedFilesLoadNothing)
{
    const QByteArray good = "h\n1\ta\t1\n";
    const QList<std::tuple<const char *, QString, QByteArray, const char *>> cases{
        {"no section", QStringLiteral("[other]\nImportFields=kod\nTableName=goods\n"), good,
         "Не найдено описание"},
        {"unknown table", QStringLiteral("[goods]\nImportFields=kod\nTableName=nope\n"), good,
         "нет таблицы NOPE"},
        {"unknown column", QStringLiteral("[goods]\nImportFields=kod;\"name\"\nTableName=goods\n"), good,
         "нет колонки"},
        {"NUL bytes", QString::fromLatin1(kGoods), QByteArray("h\n1\ta\t1\n2\0b\t2\n", 14), "нулевые байты"},
    };
    for (const auto &[what, ini, bytes, message] : cases) {
        SCOPED_TRACE(what);
        scenario(ini);
        QString why;
        EXPECT_FALSE(loadText(file(QStringLiteral("goods.txt"), bytes), &why));
        EXPECT_TRUE(why.contains(QString::fromUtf8(message))) << why.toStdString();
        EXPECT_TRUE(goods().isEmpty());
    }
    scenario(QString::fromLatin1(kGoods));
    QString why;
    EXPECT_FALSE(loadText(dir.filePath(QStringLiteral("absent/goods.txt")), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("не найден"))) << why.toStdString();
}

// Rows are committed every so many rows: another connection sees the first hundreds while loading goes on.
TEST_F(DataLoad, CommitsEveryCommitAfterRows)
{
    scenario(QString::fromLatin1(kGoods));
    QByteArray text = "head\n";
    for (int i = 1; i <= 250; ++i)
        text += QByteArray::number(i) + "\tn\t1\n";
    const QString path = file(QStringLiteral("goods.txt"), text);
    QList<qsizetype> seen;
    qint64 last = 0;
    EXPECT_TRUE(loadText(path, nullptr, 100, [&](const QString &name, qint64 done, qint64 total) {
        EXPECT_EQ(name, QStringLiteral("goods.txt"));
        EXPECT_EQ(total, text.size());
        EXPECT_GT(done, last);
        last = done;
        if (done == text.indexOf("151\t"))
            seen << goods().size();
        return true;
    }));
    EXPECT_EQ(last, text.size());
    EXPECT_EQ(seen, QList<qsizetype>{100});
    EXPECT_EQ(goods().size(), 250);
}

TEST_F(DataLoad, DbfRecordsLoadAndDamagedFilesAreRefused)
{
    scenario(QStringLiteral("[goods]\nImportFields=kod;name;price\nTableName=goods\nUniqueFields=kod\n"
                            "FieldsExpr=name:name + '-' + kod\n"));
    const QString path =
        dbf(QStringLiteral("goods-list.dbf"),
            {{1, QStringLiteral("Кофе"), 2.5}, {-2, QStringLiteral("gone"), 1}, {3, "c", 3}});
    QString why;
    EXPECT_TRUE(loadDbf(path, &why)) << why.toStdString();
    EXPECT_EQ(goods(), (QStringList{QStringLiteral("1|Кофе-1|2.5|"), QStringLiteral("3|c-3|3|")}));

    tdb.exec(QStringLiteral("delete from goods;\n"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() - 10); // the last record cut short
    f.close();
    EXPECT_FALSE(loadDbf(path, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("поврежден"))) << why.toStdString();
    EXPECT_TRUE(goods().isEmpty());
    EXPECT_FALSE(loadDbf(dir.filePath(QStringLiteral("goods.dbf")), &why));
    EXPECT_TRUE(goods().isEmpty());
}

// Random damage to a text and a DBF file: a clear answer, never a crash, rows whole or absent.
TEST_F(DataLoad, FuzzedFilesNeverCrash)
{
    scenario(QStringLiteral("[goods]\nImportFields=kod;name;price\nTableName=goods\nUniqueFields=kod\n"));
    const QString dbfPath = dbf(QStringLiteral("goods.dbf"), {{1, "a", 1}, {2, "b", 2}, {3, "c", 3}});
    QFile df(dbfPath);
    ASSERT_TRUE(df.open(QIODevice::ReadOnly));
    const QByteArray dbfBytes = df.readAll();
    df.close();
    const QByteArray text = "1\ta\t1\n2\tb\t2\n3\tc\t3\n";
    QRandomGenerator rng(30);
    for (int i = 0; i < 80; ++i) {
        SCOPED_TRACE(i);
        const bool isDbf = i % 2;
        QByteArray bytes = isDbf ? dbfBytes : text;
        for (int n = int(rng.bounded(1, 6)); n > 0; --n)
            bytes[int(rng.bounded(bytes.size()))] = char(rng.bounded(256));
        if (rng.bounded(3) == 0)
            bytes.truncate(int(rng.bounded(bytes.size())));
        const QString path = file(isDbf ? QStringLiteral("goods.dbf") : QStringLiteral("goods.txt"), bytes);
        QString why;
        const bool ok = isDbf ? loadDbf(path, &why) : loadText(path, &why);
        if (!ok) {
            EXPECT_FALSE(why.isEmpty());
        }
        for (const QString &row : goods())
            EXPECT_EQ(row.count(QLatin1Char('|')), 3);
        tdb.exec(QStringLiteral("delete from goods;\n"));
    }
}

// Runs only inside the child process of the test below: loads the file it is given and reports when it
// starts and ends.
TEST(DataLoadKillChild, LoadAndDie)
{
    const QString dataFile = qEnvironmentVariable("TL_LOAD_CHILD_FILE");
    if (dataFile.isEmpty())
        GTEST_SKIP() << "run by DataLoad.AKilledLoadLeavesWholeCommitUnitsAndASecondRunCompletesIt";
    TFibDatabase db;
    db.DataBaseName = qEnvironmentVariable("TL_LOAD_CHILD_DB");
    db.CharSet = QStringLiteral("WIN1251");
    db.Open();
    TFibTransaction tr;
    tr.setDefaultDatabase(&db);
    tr.StartTransaction();
    TScriptMaster m(db, tr);
    fputs("ready\n", stdout);
    fflush(stdout);
    QElapsedTimer t;
    t.start();
    const QString ini = qEnvironmentVariable("TL_LOAD_CHILD_INI");
    const bool ok = dataFile.endsWith(QLatin1String(".dbf"))
                        ? m.ScLoadDbfScript(dataFile, ini, {}, nullptr, 25)
                        : m.ScLoadTextScript(dataFile, ini, {}, nullptr, 25);
    fprintf(stdout, "done %lld\n", static_cast<long long>(t.nsecsElapsed() / 1000));
    fflush(stdout);
    std::_Exit(ok ? 0 : 3);
}

// A load killed at a random moment leaves the rows of whole commit units (25 rows each), every row as the
// file has it; loading the file again completes the table.
TEST_F(DataLoad, AKilledLoadLeavesWholeCommitUnitsAndASecondRunCompletesIt)
{
    const int rows = 600;
    scenario(QStringLiteral("[goods]\nImportFields=kod;name;price\nTableName=goods\nUniqueFields=kod\n"));
    QByteArray text;
    QList<std::tuple<int, QString, double>> records;
    QStringList want;
    for (int i = 1; i <= rows; ++i) {
        text += QByteArray::number(i) + "\tname " + QByteArray::number(i) + "\t" + QByteArray::number(i * 2) +
                ".5\r\n";
        records << std::tuple{i, QStringLiteral("name %1").arg(i), i * 2 + 0.5};
        want << QStringLiteral("%1|name %1|%2|").arg(i).arg(i * 2 + 0.5);
    }
    const QStringList files{file(QStringLiteral("goods.txt"), text),
                            dbf(QStringLiteral("goods.dbf"), records)};
    tr.Rollback();
    conn->Close();
    tdb.db().Close();
    int partial = 0;
    for (const QString &path : files) {
        qint64 loadUs = 0;
        for (int i = 0; i <= 2; ++i) {
            SCOPED_TRACE(QStringLiteral("%1, run %2").arg(QFileInfo(path).fileName()).arg(i).toStdString());
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TL_LOAD_CHILD_FILE"), path);
            env.insert(QStringLiteral("TL_LOAD_CHILD_DB"), tdb.path());
            env.insert(QStringLiteral("TL_LOAD_CHILD_INI"), dir.filePath(QStringLiteral("load.ini")));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=DataLoadKillChild.*")});
            ASSERT_TRUE(child.waitForStarted(10000));
            QByteArray out;
            while (!out.contains("ready\n") && child.state() == QProcess::Running) {
                child.waitForReadyRead(10000);
                out += child.readAllStandardOutput();
            }
            ASSERT_TRUE(out.contains("ready\n")) << out.toStdString();
            if (i == 0) {
                // The first run loads the whole file: it measures how long a load takes.
                ASSERT_TRUE(child.waitForFinished(30000));
                out += child.readAllStandardOutput();
                ASSERT_EQ(child.exitCode(), 0) << out.toStdString();
                loadUs = out.mid(out.indexOf("done ") + 5).trimmed().toLongLong();
                EXPECT_EQ(goods(), want);
            } else {
                QThread::usleep(QRandomGenerator::global()->bounded(quint32(loadUs + 1)));
                child.kill();
                ASSERT_TRUE(child.waitForFinished(10000));
                const QStringList got = goods();
                EXPECT_EQ(got.size() % 25, 0) << got.size();
                // The first rows of the file, each whole.
                EXPECT_EQ(got, want.mid(0, got.size()));
                partial += got.size() < rows ? 1 : 0;
                // The second run completes it.
                auto c = tdb.connect(QStringLiteral("WIN1251"));
                c->Open();
                TFibTransaction t;
                t.setDefaultDatabase(c.get());
                t.StartTransaction();
                TScriptMaster m(*c, t);
                const QString ini = dir.filePath(QStringLiteral("load.ini"));
                EXPECT_TRUE(path.endsWith(QLatin1String(".dbf"))
                                ? m.ScLoadDbfScript(path, ini, {}, nullptr, 25)
                                : m.ScLoadTextScript(path, ini, {}, nullptr, 25));
                if (t.Active())
                    t.Commit();
                c->Close();
                EXPECT_EQ(goods(), want);
            }
            // The next run starts from an empty table.
            auto c = tdb.connect(QStringLiteral("WIN1251"));
            c->Open();
            c->ExecuteImmediate(QStringLiteral("delete from goods"));
            c->Close();
            if (HasFailure())
                return;
        }
    }
    std::cerr << "kills that left a part of the file: " << partial << " of 4" << std::endl;
}
