/*
 * Checks how a transport script is read from a DBF table and interpreted: loading and ordering of
 * rows, jumps between them, and the placeholders in paths. Tables are written with the shared
 * fixture, loaded through TScriptTable and queried by level, meaning the rows with one parent and
 * one action. Level() yields row indexes, which row() turns into the rows themselves. The jump and
 * placeholder tests work in memory and need no file.
 */
#include "TransportFixtures.h"

#include "exchange/TranspScript.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <shapefil.h>

#include <gtest/gtest.h>

TEST(TranspScript, ReadsDos866TextsHidesDeletedRowsAndOrdersLevelsByNum)
{
    QTemporaryDir dir;
    // The arguments are num, id, parent, action and type, deliberately out of order. Index 3, the
    // row with num 5, gets marked as deleted; if it were not hidden, it would come first in the
    // top level, before 10, 20 and 30.
    std::vector<TScriptRow> rows = {Row(30, 3, 0, 0, 1), Row(10, 1, 0, 0, 2), Row(20, 2, 0, 0, 10),
                                    Row(5, 9, 0, 0, 10), Row(2, 4, 1, 1, 1),  Row(1, 5, 1, 0, 1),
                                    Row(3, 6, 1, 0, 10)};
    // Cyrillic text survives only if the loader decodes with the code page the fixture writes.
    // This row has num 10 and therefore turns up first in its level although it is stored second.
    rows[1].Src_Path = QStringLiteral("C:\\Выгрузка\\*.*");
    rows[1].Password = QStringLiteral("секрет");
    rows[1].Attr = 3;
    rows[1].on_err = 30;
    const QString file = dir.filePath(QStringLiteral("script.dbf"));
    WriteScriptDbf(file, rows, {3});

    TScriptTable t;
    QString error;
    ASSERT_TRUE(t.Load(file, &error)) << error.toStdString();
    ASSERT_EQ(t.rows().size(), 6u); // the deleted row is hidden
    std::vector<int> nums;
    for (int i : t.Level(0, 0))
        nums.push_back(t.row(i).num);
    EXPECT_EQ(nums, (std::vector<int>{10, 20, 30}));
    const TScriptRow &r10 = t.row(t.Level(0, 0)[0]);
    EXPECT_EQ(r10.Src_Path, QStringLiteral("C:\\Выгрузка\\*.*"));
    EXPECT_EQ(r10.Password, QStringLiteral("секрет"));
    EXPECT_EQ(r10.Attr, 3);
    EXPECT_EQ(r10.on_err, 30);
    ASSERT_EQ(t.Level(1, 0).size(), 2u);
    EXPECT_EQ(t.row(t.Level(1, 0)[0]).num, 1);
    EXPECT_EQ(t.row(t.Level(1, 0)[1]).num, 3);
    // Parent 1 has children under both actions; the row with num 2 must appear only here and not
    // between 1 and 3 in the level above.
    ASSERT_EQ(t.Level(1, 1).size(), 1u);
    EXPECT_EQ(t.row(t.Level(1, 1)[0]).num, 2);
}

TEST(TranspScript, DamagedOrForeignTablesFailWithATextAndNeverCrash)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.dbf"));
    std::vector<TScriptRow> rows;
    for (int i = 1; i <= 5; ++i)
        rows.push_back(Row(i * 10, i, 0, 0, 1));
    WriteScriptDbf(good, rows);
    const QByteArray bytes = ReadAll(good);

    struct Case {
        const char *what;
        QByteArray data;
    };
    QByteArray lying = bytes;
    // Byte 4 is the lowest byte of the little-endian record count in a DBF header, so 5 rows
    // become 255 while the data still ends after 5.
    lying[4] = char(0xFF); // the record count reaches past the end
    // Half of the file still contains the whole header: it takes 737 bytes and each record 765, so
    // 2281 bytes hold two complete records and a piece of the third. The loader has to notice the
    // shortage from the sizes, not from a broken header.
    const Case cases[] = {{"empty", QByteArray()},
                          {"text", QByteArray("just some text, not a table\n")},
                          {"truncated", bytes.left(bytes.size() / 2)},
                          {"record count past the end", lying}};
    for (const Case &c : cases) {
        const QString f = dir.filePath(QStringLiteral("bad.dbf"));
        WriteFile(f, c.data);
        // A new table and a new error text for each case, so that a message left by the previous
        // one cannot satisfy the check.
        TScriptTable t;
        QString error;
        EXPECT_FALSE(t.Load(f, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    TScriptTable t;
    QString error;
    EXPECT_FALSE(t.Load(dir.filePath(QStringLiteral("missing.dbf")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("не найден"))) << error.toStdString();

    // A table without the columns of a script.
    const QString foreign = dir.filePath(QStringLiteral("foreign.dbf"));
    // A well-formed table with one record, so the failure can come only from the missing columns.
    // The message must name the column it looked for.
    DBFHandle h = DBFCreate(QFile::encodeName(foreign).constData());
    DBFAddField(h, "NAME", FTString, 10, 0);
    DBFWriteStringAttribute(h, 0, 0, "x");
    DBFClose(h);
    EXPECT_FALSE(t.Load(foreign, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("нет поля num"))) << error.toStdString();

    // Random damage: each load either succeeds or fails with a text.
    QRandomGenerator rng(29);
    for (int round = 0; round < 300; ++round) {
        QByteArray d = bytes;
        for (int k = 0; k < 4; ++k)
            d[int(rng.bounded(d.size()))] = char(rng.bounded(256));
        const QString f = dir.filePath(QStringLiteral("fuzz.dbf"));
        WriteFile(f, d);
        QString e;
        if (!t.Load(f, &e)) {
            EXPECT_FALSE(e.isEmpty());
        }
    }
}

TEST(TranspScript, JumpsAreLookedUpInTheLevelAndTheRunGoesOnAfterTheTarget)
{
    TScriptTable t;
    std::vector<TScriptRow> rows = {Row(10, 1, 0, 0, 1), Row(20, 2, 0, 0, 1), Row(30, 3, 0, 0, 1),
                                    Row(40, 4, 9, 0, 1)};
    rows[0].on_succ = 20;
    rows[1].on_err = 10;
    rows[2].on_succ = 40; // a num of another level
    t.SetRows(rows);
    // Holds positions 0 to 2 for the nums 10, 20 and 30; the row with num 40 belongs to parent 9
    // and is left out. JumpPosition returns the cursor, and the run continues with the position
    // after it, so a result of 2 or more ends the level.
    const std::vector<int> level = t.Level(0, 0);
    struct Case {
        int pos;
        bool success;
        int expected;
    };
    const Case cases[] = {
        {0, true, 1},  // on_succ 20: the cursor goes to 20, the run goes on with 30
        {0, false, 2}, // no on_err: the last row, the level ends
        {1, true, 1},  // no on_succ: stays
        {1, false, 0}, // on_err 10: back to 10, so 20 runs again
        {2, true, 3},  // a target the level does not carry: past the end
    };
    for (const Case &c : cases)
        EXPECT_EQ(JumpPosition(t, level, c.pos, c.success), c.expected) << c.pos << " " << c.success;
}

TEST(TranspScript, DateAndTimeInNames)
{
    // Single-digit month, day and time parts show that each is padded to two digits; the year is
    // cut to two. A placeholder is replaced wherever it occurs, even twice in one name, but only
    // in lower case.
    const QDateTime at(QDate(2024, 3, 5), QTime(7, 8, 9));
    EXPECT_EQ(SubstituteDateTime(QStringLiteral("C:\\out\\[date]\\"), at),
              QStringLiteral("C:\\out\\24-03-05\\"));
    EXPECT_EQ(SubstituteDateTime(QStringLiteral("a[date]_[time][date].cab"), at),
              QStringLiteral("a24-03-05_07-08-0924-03-05.cab"));
    EXPECT_EQ(SubstituteDateTime(QStringLiteral("[DATE]"), at), QStringLiteral("[DATE]"));
}

TEST(TranspScript, FileReferences)
{
    // The lists run from the outermost step to the innermost, while the number in a reference
    // counts from the innermost. With two entries, 1 picks index 1 and 2 picks index 0; 0 and 3
    // lie outside and fail.
    const QStringList src = {QStringLiteral("outer.txt"), QStringLiteral("inner.txt")};
    // The empty innermost target shows that a valid reference may resolve to an empty text without
    // being an error.
    const QStringList tgt = {QStringLiteral("outer.bak"), QStringLiteral("")};
    struct Case {
        const char *value;
        bool ok;
        const char *result;
    };
    const Case cases[] = {
        {"%SourceFile1", true, "inner.txt"},
        {"%SourceFile2", true, "outer.txt"},
        {"%DestinationFile2", true, "outer.bak"},
        {"%DestinationFile1", true, ""},
        {"%SourceFile", false, nullptr},
        {"%SourceFileX", false, nullptr},
        {"%SourceFile3", false, nullptr},
        {"%SourceFile0", false, nullptr},
        {"%Other1", true, "%Other1"},
        {"C:\\in\\*.*", true, "C:\\in\\*.*"},
    };
    for (const Case &c : cases) {
        // The value is replaced in place. Text that is no file reference, such as "%Other1" or a
        // plain path, passes through unchanged and counts as success.
        QString v = QString::fromUtf8(c.value);
        QString error;
        EXPECT_EQ(ResolveFileReference(v, src, tgt, &error), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(v, QString::fromUtf8(c.result)) << c.value;
        } else {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.value))) << error.toStdString();
        }
    }
}
