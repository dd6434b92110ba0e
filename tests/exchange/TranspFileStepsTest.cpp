/*
 * Feeds single script rows to the transport manager and checks the files on disk, the texts shown
 * and the children called for copying, deleting, cabinet archives and dial-up connections.
 * TStepRun gives a row one success and one failure child, whose recorders note the source and
 * target names that the manager holds at that moment. Name masks, path mapping and the cabinet
 * archiver are also tested directly. The dial-up tests put a replacement service into the manager
 * before the rows run, so no real line is dialled. Interrupted archive runs are tested by killing
 * a child process.
 */
#include "TransportFixtures.h"
#include "tests/support/CpuTime.h"

#include "core/UiServices.h"
#include "exchange/CabArchiver.h"
#include "exchange/TranspFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// A step with recorders for its success and failure children.
struct TStepRun {
    TTestManager t;
    QStringList children; // "ok src -> tgt" / "fail src -> tgt"
    std::vector<TScriptRow> rows;

    // The children name the step's id as their parent, with action 0 for success and 1 for
    // failure. The recorders replace the handlers of types 12 and 13 and hold this, so a TStepRun
    // must not be copied or moved after construction.
    explicit TStepRun(const TScriptRow &step)
    {
        rows = {step, Row(1, 100, step.id, 0, 12), Row(1, 101, step.id, 1, 13)};
        const auto record = [this](const char *kind) {
            return [this, kind](TTranspManager &m, const QString &, const QString &) {
                // Reads the manager's name lists instead of the arguments; the last entries are
                // those of the file being handled. A step without a target gives an empty right
                // side, as in "ok a.log -> ".
                children << QStringLiteral("%1 %2 -> %3")
                                .arg(QLatin1String(kind), m.src_files.last(), m.tgt_files.last());
                return true;
            };
        };
        t.tm.Steps[12] = record("ok");
        t.tm.Steps[13] = record("fail");
    }
    bool run()
    {
        t.tm.ScriptDataSet().SetRows(rows);
        return t.tm.ExecuteScript();
    }
    QString shown() const { return t.view.texts.join(QLatin1Char('\n')); }
};

TScriptRow Step(int type, const QString &src, const QString &dst = QString(), int attr = 0)
{
    TScriptRow r = Row(10, 1, 0, 0, type);
    r.Src_Path = src;
    r.Dst_Path = dst;
    r.Attr = attr;
    return r;
}

// Hidden entries are included so that leftover files with a leading dot would show up. The sort
// respects case, which puts "B.TXT" before "a.txt".
QStringList Names(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}
} // namespace

TEST(TranspFiles, WindowsMasksAndPaths)
{
    struct Case {
        const char *name, *mask;
        bool match;
    };
    // "*.*" also takes names without a dot, while "*." takes nothing but those. For "abcabd"
    // against "*ab?" the first "ab" leads nowhere, because four characters follow it and "?"
    // covers one; the star must stretch to the second "ab", after which "?" takes the "d".
    const Case cases[] = {
        {"a.txt", "*.*", true},        {"README", "*.*", true},    {"A.TXT", "*.txt", true},
        {"a.txt.bak", "*.txt", false}, {"a1.sql", "a?.SQL", true}, {"ab", "a?.sql", false},
        {"noext", "*.", true},         {"x.y", "*.", false},       {"data", "data.*", true},
        {"abcabd", "*ab?", true},      {"abcabd", "a*c*d", true},  {"abcabd", "*c*c*", false},
        {"ab", "a**", true},           {"", "?", false},           {"aXbXb", "*x*B", true}};
    for (const Case &c : cases)
        EXPECT_EQ(MatchesMask(QLatin1String(c.name), QLatin1String(c.mask)), c.match)
            << c.name << " " << c.mask;

    // The key is an upper-case letter without a colon, yet "d:" finds it, and the slash ending the
    // value is not doubled in the result.
    const QMap<QString, QString> drives{{QStringLiteral("D"), QStringLiteral("/srv/d/")}};
    QString error;
    EXPECT_EQ(LocalScriptPath(QStringLiteral("d:\\out\\x.txt"), drives, &error),
              QStringLiteral("/srv/d/out/x.txt"));
    EXPECT_EQ(LocalScriptPath(QStringLiteral("out/sub\\x"), drives, &error), QStringLiteral("out/sub/x"));
    EXPECT_TRUE(LocalScriptPath(QStringLiteral("C:\\x"), drives, &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("C:"))) << error.toStdString();

    // Everything up to the last slash or backslash is dropped. The result is empty if nothing, "."
    // or ".." remains, so "dir/.." is refused while a longer path keeps its last part.
    for (const char *refused : {"", ".", "..", "dir/..", "a\\", "/"})
        EXPECT_TRUE(BareFileName(QLatin1String(refused)).isEmpty()) << refused;
    EXPECT_EQ(BareFileName(QStringLiteral("..\\..\\evil/x.txt")), QStringLiteral("x.txt"));
}

// A mask of many stars over a long name that it does not match: a matcher that tries every way of placing
// the stars would run for hours here.
TEST(TranspFiles, ManyStarsOverALongNameAnswerAtOnce)
{
    // The mask is thirteen times "*a" and then "*b". Thirteen letters can be placed among the
    // sixty in about 5 trillion ways, and none of them helps, since the name has no "b".
    QString mask;
    for (int i = 0; i < 13; ++i)
        mask += QStringLiteral("*a");
    mask += QStringLiteral("*b");
    const QString name(60, QLatin1Char('a'));
    CpuTimer t; // processor time: this is computation, which a busy machine does not stretch
    EXPECT_FALSE(MatchesMask(name, mask));
    EXPECT_TRUE(MatchesMask(name + QLatin1Char('B'), mask));
    EXPECT_LT(t.elapsed(), 1000);
}

TEST(TranspFileSteps, CopyCases)
{
    FixedClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    // From here "[date]" stands for 24-03-05. The global clock points to a local object, so it has
    // to be reset before this function ends; the checks here are EXPECT, which do not return
    // early.
    setClock(&clock);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in")), out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(in + QStringLiteral("/sub"));
    QDir().mkpath(dir.filePath(QStringLiteral("empty")));
    QDir().mkpath(out);
    WriteFile(in + QStringLiteral("/a.txt"), "A");
    WriteFile(in + QStringLiteral("/B.TXT"), "B");
    WriteFile(out + QStringLiteral("/a.txt"), "old");
    const QString d = dir.path();

    // An empty folder: nothing to copy, success.
    {
        TStepRun r(Step(1, d + QStringLiteral("/empty/*.*"), out + QStringLiteral("/")));
        EXPECT_TRUE(r.run());
        EXPECT_TRUE(r.children.isEmpty());
    }
    // A "[date]" folder is created; children see each file's names.
    {
        TStepRun r(Step(1, d + QStringLiteral("\\in\\*.txt"), d + QStringLiteral("\\out\\[date]\\")));
        EXPECT_TRUE(r.run()) << r.shown().toStdString();
        EXPECT_EQ(Names(out + QStringLiteral("/24-03-05")), (QStringList{"B.TXT", "a.txt"}));
        EXPECT_EQ(r.children.size(), 2);
        EXPECT_TRUE(r.children.contains(QStringLiteral("ok %1/in/a.txt -> %1/out/24-03-05/a.txt").arg(d)));
        EXPECT_EQ(r.t.view.lines.filter(QStringLiteral("Copying file")).size(), 1); // one line, overwritten
    }
    // A name with an extension gives every copied file that extension.
    {
        // Only the extension of "any.bak" is used: a.txt becomes a.bak and B.TXT becomes B.bak.
        // The folder ext is made by the step.
        TStepRun r(Step(1, in + QStringLiteral("/*.txt"), d + QStringLiteral("/ext/any.bak")));
        EXPECT_TRUE(r.run());
        EXPECT_EQ(Names(d + QStringLiteral("/ext")), (QStringList{"B.bak", "a.bak"}));
    }
    // No trailing separator and no extension: into the parent folder.
    {
        TStepRun r(Step(1, in + QStringLiteral("/B.TXT"), d + QStringLiteral("/par/target")));
        EXPECT_TRUE(r.run());
        EXPECT_EQ(Names(d + QStringLiteral("/par")), QStringList{"B.TXT"});
    }
    // A sub-folder that matches fails with the copy error and runs the failure children.
    {
        // "s*" matches nothing but the folder sub, which keeps this failure apart from the copying
        // of ordinary files.
        TStepRun r(Step(1, in + QStringLiteral("/s*"), d + QStringLiteral("/subcopy/")));
        EXPECT_FALSE(r.run());
        EXPECT_TRUE(r.shown().contains(QStringLiteral("File copy error: "))) << r.shown().toStdString();
        EXPECT_EQ(r.children, QStringList{QStringLiteral("fail %1/in/sub -> %1/subcopy/sub").arg(d)});
    }
    // An existing target without Attr bit 0 stays and the step fails; with bit 0 it is overwritten.
    {
        TStepRun r(Step(1, in + QStringLiteral("/a.txt"), out + QStringLiteral("/")));
        EXPECT_FALSE(r.run());
        EXPECT_TRUE(r.shown().contains(QStringLiteral("File copy error: File exists")))
            << r.shown().toStdString();
        EXPECT_EQ(ReadAll(out + QStringLiteral("/a.txt")), "old");
        EXPECT_EQ(r.children.size(), 1);
        TStepRun w(Step(1, in + QStringLiteral("/a.txt"), out + QStringLiteral("/"), 1));
        EXPECT_TRUE(w.run());
        EXPECT_EQ(ReadAll(out + QStringLiteral("/a.txt")), "A");
        EXPECT_EQ(Names(out).filter(QStringLiteral(".~tl")), QStringList());
    }
    // Drives map through config.ini [Drives]; an unmapped drive fails with a text.
    {
        TStepRun r(Step(1, QStringLiteral("X:\\in\\a.txt"), QStringLiteral("x:\\drv\\")));
        // Both the upper-case source drive and the lower-case target drive use this entry. d has
        // no closing slash here, unlike the mapped path in the mask test, and both forms work.
        r.t.tm.Drives[QStringLiteral("X")] = d;
        EXPECT_TRUE(r.run());
        EXPECT_EQ(ReadAll(d + QStringLiteral("/drv/a.txt")), "A");
        TStepRun u(Step(1, QStringLiteral("Q:\\in\\a.txt"), out + QStringLiteral("/")));
        EXPECT_FALSE(u.run());
        EXPECT_TRUE(u.shown().contains(QStringLiteral("Диск Q: не указан"))) << u.shown().toStdString();
    }
    setClock(nullptr);
}

TEST(TranspFileSteps, DeleteCases)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    QDir().mkpath(d + QStringLiteral("/empty"));
    WriteFile(d + QStringLiteral("/x1.log"), "1");
    WriteFile(d + QStringLiteral("/x2.log"), "2");
    WriteFile(d + QStringLiteral("/keep.txt"), "k");

    TStepRun none(Step(10, d + QStringLiteral("/*.sql")));
    EXPECT_FALSE(none.run()); // a delete that matches nothing fails (a copy succeeds)
    TStepRun empty(Step(10, d + QStringLiteral("/empty/*.*")));
    EXPECT_TRUE(empty.run()); // the folder's own entries match "*.*"
    TStepRun del(Step(10, d + QStringLiteral("/X*.LOG")));
    EXPECT_TRUE(del.run());
    EXPECT_EQ(Names(d), (QStringList{"empty", "keep.txt"}));
    EXPECT_EQ(del.children.size(), 2);
    EXPECT_TRUE(del.children.contains(QStringLiteral("ok %1/x1.log -> ").arg(d)));
    TStepRun folder(Step(10, d + QStringLiteral("/empty")));
    EXPECT_FALSE(folder.run());
    EXPECT_TRUE(folder.shown().contains(QStringLiteral("File delete error: ")))
        << folder.shown().toStdString();
}

TEST(TranspFileSteps, CabArchivesAreReadByCabextractAndExtractedWhole)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    QDir().mkpath(d + QStringLiteral("/in"));
    QByteArray big;
    // The fixed seed makes the content the same in each run. A cabinet data block holds at most
    // 32768 unpacked bytes, so these 300000 bytes need at least ten blocks and test how they are
    // joined.
    QRandomGenerator rng(7);
    for (int i = 0; i < 300000; ++i)
        big.append(char('a' + rng.bounded(4)));
    WriteFile(d + QStringLiteral("/in/big.txt"), big);
    WriteFile(d + QStringLiteral("/in/small.dat"), "small");

    // The date and time in the name are filled in, on the disk as in the window and the log.
    FixedClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 7)));
    ScopedClock scopedClock{&clock};
    TScriptRow arc = Step(2, d + QStringLiteral("/in/*.*"));
    arc.Arc_Name = d + QStringLiteral("/out/[date]/pack_[time].zip"); // any other extension becomes ".CAB"
    TStepRun r(arc);
    EXPECT_TRUE(r.run()) << r.shown().toStdString();
    const QString cab = d + QStringLiteral("/out/24-03-05/pack_10-00-07.CAB");
    ASSERT_TRUE(QFile::exists(cab)) << r.shown().toStdString();
    // Copying calls a child for each file, but packing calls one for the whole archive, with the
    // mask as source and the finished cabinet as target.
    EXPECT_EQ(r.children, QStringList{QStringLiteral("ok %1/in/*.* -> %2").arg(d, cab)});
    EXPECT_TRUE(r.shown().contains(QStringLiteral("Creating archive %1").arg(cab)))
        << r.shown().toStdString();
    EXPECT_FALSE(r.shown().contains(QStringLiteral("[date]")));

    QProcess cx;
    cx.start(QStringLiteral("cabextract"),
             {QStringLiteral("-q"), QStringLiteral("-d"), d + QStringLiteral("/cx"), cab});
    // waitForFinished also returns false if the program could not be started, so this test needs
    // cabextract installed. An outside reader checks the format independently of the project's own
    // extraction.
    ASSERT_TRUE(cx.waitForFinished(20000));
    EXPECT_EQ(cx.exitCode(), 0) << cx.readAllStandardError().toStdString();
    EXPECT_EQ(ReadAll(d + QStringLiteral("/cx/big.txt")), big);
    EXPECT_EQ(ReadAll(d + QStringLiteral("/cx/small.dat")), "small");

    // The archive exists now: it is not touched and the step fails.
    const QByteArray before = ReadAll(cab);
    TStepRun again(arc);
    EXPECT_FALSE(again.run());
    EXPECT_TRUE(again.shown().contains(QStringLiteral("Cannot add file to existing CAB file")));
    EXPECT_EQ(again.children, QStringList{QStringLiteral("fail %1/in/*.* -> %2").arg(d, cab)});
    EXPECT_EQ(ReadAll(cab), before);

    // Nothing to pack: success without children.
    TScriptRow nothing = Step(2, d + QStringLiteral("/in/*.none"));
    nothing.Arc_Name = d + QStringLiteral("/out/empty.cab");
    TStepRun e(nothing);
    EXPECT_TRUE(e.run());
    EXPECT_TRUE(e.children.isEmpty());
    EXPECT_TRUE(e.shown().contains(QStringLiteral("CAB: Empty files list to compress.")));

    // Volumes: one that holds the archive makes a one-volume set; a smaller one fails clearly and leaves
    // nothing.
    TScriptRow fits = arc;
    fits.Arc_Name = d + QStringLiteral("/out/fits.cab");
    // Four equally likely letters carry two bits each, so big.txt packs to no less than roughly
    // 75000 bytes. A volume of 10000 holds it, hence Vol_Size is counted in a unit larger than a
    // byte.
    fits.Vol_Size = 10000;
    TStepRun f(fits);
    EXPECT_TRUE(f.run());
    TScriptRow tooSmall = arc;
    tooSmall.Arc_Name = d + QStringLiteral("/out/small.cab");
    tooSmall.Vol_Size = 1;
    TStepRun s(tooSmall);
    EXPECT_FALSE(s.run());
    EXPECT_TRUE(s.shown().contains(QStringLiteral("больше одного тома"))) << s.shown().toStdString();
    // Neither empty.cab nor small.cab is listed, which shows that the run without files and the
    // failed volume run left nothing.
    EXPECT_EQ(Names(d + QStringLiteral("/out")), (QStringList{"24-03-05", "fits.cab"}));

    // Extract: every file lands under its name; the children see the archive.
    TScriptRow load = Step(3, QString(), d + QStringLiteral("/back"));
    load.Arc_Name = cab;
    TStepRun l(load);
    EXPECT_TRUE(l.run()) << l.shown().toStdString();
    EXPECT_EQ(ReadAll(d + QStringLiteral("/back/big.txt")), big);
    EXPECT_EQ(Names(d + QStringLiteral("/back")), (QStringList{"big.txt", "small.dat"}));
    EXPECT_EQ(l.children, QStringList{QStringLiteral("ok %1 -> ").arg(cab)});
}

TEST(TranspFileSteps, DamagedArchivesAndCabinetSetsFailWithATextAndLeaveNoFiles)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    WriteFile(d + QStringLiteral("/a.txt"), QByteArray(5000, 'x'));
    WriteFile(d + QStringLiteral("/b.txt"), "bbb");
    TCABArchiver cab;
    cab.FileName = d + QStringLiteral("/good.cab");
    cab.AddFile(d + QStringLiteral("/a.txt"));
    cab.AddFile(d + QStringLiteral("/b.txt"));
    QString error;
    ASSERT_TRUE(cab.Compress(&error)) << error.toStdString();
    const QByteArray good = ReadAll(cab.FileName);

    QByteArray set = good;
    // Byte 30 is the low byte of the flags field in the cabinet header. Setting this one bit in a
    // complete archive is enough to have it refused as part of a set.
    set[30] = char(set[30] | 0x2); // a next volume follows
    WriteFile(d + QStringLiteral("/set.cab"), set);
    TCABArchiver x;
    x.FileName = d + QStringLiteral("/set.cab");
    x.ExtractDir = d + QStringLiteral("/x");
    QDir().mkpath(x.ExtractDir);
    EXPECT_FALSE(x.ExtractAll(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("том набора"))) << error.toStdString();

    QRandomGenerator rng(11);
    int failed = 0;
    for (int round = 0; round < 200; ++round) {
        QByteArray bad = good;
        // Odd rounds cut the archive to a random length, from nothing to one byte short; even
        // rounds overwrite three random bytes.
        if (round % 2)
            bad.truncate(int(rng.bounded(bad.size())));
        else
            for (int k = 0; k < 3; ++k)
                bad[int(rng.bounded(bad.size()))] = char(rng.bounded(256));
        WriteFile(d + QStringLiteral("/bad.cab"), bad);
        x.FileName = d + QStringLiteral("/bad.cab");
        error.clear();
        if (!x.ExtractAll(&error)) {
            ++failed;
            EXPECT_FALSE(error.isEmpty());
        }
        EXPECT_EQ(Names(x.ExtractDir).filter(QStringLiteral(".~tl")), QStringList());
    }
    // Not every round has to fail: a random byte may equal the one it replaces or land where it
    // does no harm. The bound asks for more than a quarter of the 200.
    EXPECT_GT(failed, 50);
}

TEST(TranspFileSteps, AKilledArchiveOrExtractionLeavesNoFileUnderItsFinalName)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    QDir().mkpath(d + QStringLiteral("/in"));
    QByteArray big(8 * 1024 * 1024, 0);
    QRandomGenerator rng(3);
    for (int i = 0; i < big.size(); i += 4)
        big[i] = char(rng.bounded(256));
    WriteFile(d + QStringLiteral("/in/big.bin"), big);
    big.clear();
    const QString cabName = d + QStringLiteral("/out/k.cab");
    QDir().mkpath(d + QStringLiteral("/out"));
    auto pack = [&] {
        TCABArchiver c;
        c.FileName = cabName;
        c.AddFile(d + QStringLiteral("/in/big.bin"));
        QString e;
        return c.Compress(&e);
    };
    const QString temp = TransportTempName(cabName);
    // The kill waits until the temporary file has content, so it falls after writing has begun.
    // Each poll builds a new QFileInfo, because an existing one keeps the size it read earlier.
    const bool killed = KillChildWhen([&] { pack(); }, [&] { return QFileInfo(temp).size() > 0; }, 20000);
    EXPECT_TRUE(killed);
    EXPECT_FALSE(QFile::exists(cabName));
    // Nothing was cleaned up in between, so this also shows that a leftover temporary file does
    // not block the next run.
    ASSERT_TRUE(pack()); // the next run succeeds

    QDir().mkpath(d + QStringLiteral("/x"));
    auto extract = [&] {
        TCABArchiver c;
        c.FileName = cabName;
        c.ExtractDir = d + QStringLiteral("/x");
        QString e;
        return c.ExtractAll(&e);
    };
    const QString partial = TransportTempName(d + QStringLiteral("/x/big.bin"));
    EXPECT_TRUE(KillChildWhen([&] { extract(); }, [&] { return QFileInfo(partial).size() > 0; }, 20000));
    EXPECT_FALSE(QFile::exists(d + QStringLiteral("/x/big.bin")));
    EXPECT_TRUE(extract());
    EXPECT_EQ(QFileInfo(d + QStringLiteral("/x/big.bin")).size(), 8 * 1024 * 1024);
}

TEST(TranspDialUp, ConnectAndDisconnectThroughTheFake)
{
    // outcomes holds one result for each expected dial, and texts and calls are compared in full,
    // so an extra or lost message fails the case. With attempts 0 the step still dials once. An
    // entry in state 3, neither absent nor connected, fails the step without dialling.
    struct Case {
        const char *what;
        int attempts;
        std::vector<bool> outcomes;
        int state; // of the entry before the step, 0 = none
        bool result;
        QStringList texts;
        QStringList calls;
    };
    const Case cases[] = {
        {"one attempt announced as 0",
         0,
         {true},
         0,
         true,
         {"RAS: Connecting to office. Attempt 0", "RAS: Connected."},
         {"dial office"}},
        {"three failing attempts",
         3,
         {false, false, false},
         0,
         false,
         {"RAS: Connecting to office. Attempt 1", "RAS: busy line. Error code 676",
          "RAS: Connecting to office. Attempt 2", "RAS: busy line. Error code 676",
          "RAS: Connecting to office. Attempt 3", "RAS: busy line. Error code 676"},
         {"dial office", "dial office", "dial office"}},
        {"second attempt connects",
         3,
         {false, true},
         0,
         true,
         {"RAS: Connecting to office. Attempt 1", "RAS: busy line. Error code 676",
          "RAS: Connecting to office. Attempt 2", "RAS: Connected."},
         {"dial office", "dial office"}},
        {"already connected", 3, {}, RASCS_Connected, true, {}, {}},
        {"busy entry", 3, {}, 3, false, {}, {}},
    };
    for (const Case &c : cases) {
        TTestManager t;
        auto *fake = new TFakeDialUp;
        // The manager's Ras now owns the fake; the raw pointer stays usable for setting up and
        // checking as long as t exists.
        t.tm.Ras.reset(fake);
        fake->entries = {QStringLiteral("office")};
        if (c.state)
            fake->states[QStringLiteral("office")] = c.state;
        for (bool ok : c.outcomes)
            fake->outcomes.push_back({ok, 676, QStringLiteral("busy line"), 5});
        TScriptRow r = Row(10, 1, 0, 0, 8);
        r.Ph_Entry = QStringLiteral("office");
        r.dial_att = c.attempts;
        r.dial_delay = 5;
        t.tm.ScriptDataSet().SetRows({r});
        EXPECT_EQ(t.tm.ExecuteScript(), c.result) << c.what;
        EXPECT_EQ(t.view.texts, c.texts) << c.what;
        EXPECT_EQ(fake->calls, c.calls) << c.what;
    }

    // Disconnect: nothing to hang up succeeds without a text; a connected entry is hung up.
    for (bool connected : {false, true}) {
        TTestManager t;
        auto *fake = new TFakeDialUp;
        t.tm.Ras.reset(fake);
        if (connected)
            fake->states[QStringLiteral("office")] = RASCS_Connected;
        TScriptRow r = Row(10, 1, 0, 0, 9);
        r.Ph_Entry = QStringLiteral("office");
        t.tm.ScriptDataSet().SetRows({r});
        EXPECT_TRUE(t.tm.ExecuteScript());
        EXPECT_EQ(t.view.texts, connected ? QStringList{"RAS: Disconnecting"} : QStringList());
        EXPECT_EQ(fake->calls, connected ? QStringList{"hangup office"} : QStringList());
    }

    // Cancel during the pause between attempts ends the step.
    {
        TTestManager t;
        auto *fake = new TFakeDialUp;
        t.tm.Ras.reset(fake);
        // A second result is queued so that a second dial could be answered; the single recorded
        // call thus shows that the cancel stopped it.
        fake->outcomes = {{false, 1, QStringLiteral("no"), 0}, {false, 1, QStringLiteral("no"), 0}};
        TScriptRow r = Row(10, 1, 0, 0, 8);
        r.Ph_Entry = QStringLiteral("office");
        r.dial_att = 2;
        r.dial_delay = 60000;
        t.tm.ScriptDataSet().SetRows({r});
        // The timer can fire in time only if the step handles events while it pauses, since
        // ExecuteScript does not return in the meantime. The limit of 5000 ms lies far below the
        // 60000 set as delay.
        QTimer::singleShot(50, [&] { t.tm.Abort(); });
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(t.tm.ExecuteScript());
        EXPECT_LT(took.elapsed(), 5000);
        EXPECT_EQ(fake->calls.size(), 1);
    }
}

TEST(TranspDialUp, ThePppdServiceRefusesUnknownEntriesAndAMissingPppd)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("peers")));
    WriteFile(dir.filePath(QStringLiteral("peers/office")), "");
    TTestManager t;
    auto *ppp = new TPppDialUp;
    ppp->peersDir = dir.filePath(QStringLiteral("peers"));
    ppp->runDir = dir.path();
    // "office" has a peers file and fails because this program does not exist; the other two
    // entries have no file of their own in peers.
    ppp->pppd = dir.filePath(QStringLiteral("no-pppd-here"));
    t.tm.Ras.reset(ppp);
    for (const char *entry : {"../etc/passwd", "unknown", "office"}) {
        TScriptRow r = Row(10, 1, 0, 0, 8);
        r.Ph_Entry = QLatin1String(entry);
        t.tm.ScriptDataSet().SetRows({r});
        // The manager and its view serve all three entries, so old texts must go before the count
        // of two is checked.
        t.view.texts.clear();
        EXPECT_FALSE(t.tm.ExecuteScript()) << entry;
        ASSERT_EQ(t.view.texts.size(), 2) << entry;
        EXPECT_TRUE(t.view.texts[1].startsWith(QStringLiteral("RAS: "))) << t.view.texts[1].toStdString();
    }
}
