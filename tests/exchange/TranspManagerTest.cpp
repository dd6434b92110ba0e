#include "TransportFixtures.h"
#include "tests/support/CpuTime.h"

#include "core/ExitSignals.h"
#include "core/UiServices.h"
#include "exchange/Msg1Form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace
{
// Fake steps: every call is recorded with the row's num and the names it sees; results are scripted per num.
struct TFakeSteps {
    QStringList calls;
    std::map<int, std::deque<bool>> results; // num -> results of successive calls (default true)
    std::function<void(TTranspManager &)> during;

    void install(TTranspManager &tm, int type = 1)
    {
        tm.Steps[type] = [this](TTranspManager &m, const QString &src, const QString &) {
            const TScriptRow &r = m.CurrentRow();
            calls << QStringLiteral("%1:%2:%3").arg(r.num).arg(src, m.Host);
            if (during)
                during(m);
            bool ok = true;
            auto &q = results[r.num];
            if (!q.empty()) {
                ok = q.front();
                q.pop_front();
            }
            return ok;
        };
    }
};

// A parent step that handles two files and runs its children for each.
bool TwoFiles(TTranspManager &m)
{
    bool ok = true;
    for (const char *f : {"a.txt", "b.txt"}) {
        if (!ok || m.Aborted())
            break;
        m.Progress(QStringLiteral("Copying file ") + QLatin1String(f));
        const QString src = QLatin1String(f), tgt = QStringLiteral("out/") + QLatin1String(f);
        ok = m.DoFinalActions(m.CurrentRow().id, true, src, tgt);
        if (!ok)
            m.DoFinalActions(m.CurrentRow().id, false, src, tgt);
    }
    return ok;
}
} // namespace

TEST(TranspManager, RunsTopLevelInNumOrderFollowsJumpsAndRunsChildrenPerFile)
{
    TTestManager t;
    FixedClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    setClock(&clock);
    TFakeSteps fake;
    fake.install(t.tm);
    t.tm.Steps[2] = [](TTranspManager &m, const QString &, const QString &) { return TwoFiles(m); };
    std::vector<TScriptRow> rows = {Row(10, 1, 0, 0, 2), Row(20, 2, 0, 0, 1), Row(30, 3, 0, 0, 1),
                                    Row(40, 4, 0, 0, 14), Row(50, 5, 0, 0, 1),
                                    // children of row 1: on success and on failure
                                    Row(1, 10, 1, 0, 1), Row(2, 11, 1, 1, 1)};
    rows[0].on_succ = 20; // after 10 the run goes on with 30
    rows[5].Src_Path = QStringLiteral("%SourceFile1");
    rows[6].Src_Path = QStringLiteral("%DestinationFile1");
    t.tm.ScriptDataSet().SetRows(rows);

    EXPECT_FALSE(t.tm.ExecuteScript()); // type 14 fails without on_err: the run ends there
    EXPECT_EQ(fake.calls, (QStringList{"1:a.txt:", "1:b.txt:", "30::"}));
    EXPECT_EQ(t.view.closed, 1);
    EXPECT_EQ(t.tm.Msg1_fm, nullptr);
    EXPECT_TRUE(t.tm.src_files.isEmpty());

    // The success child fails for the second file: the failure child sees that file's target, and row 10
    // fails without on_err, which ends the run.
    fake.calls.clear();
    fake.results[1] = {true, false};
    EXPECT_FALSE(t.tm.ExecuteScript());
    EXPECT_EQ(fake.calls, (QStringList{"1:a.txt:", "1:b.txt:", "2:out/b.txt:"}));
    setClock(nullptr);
}

TEST(TranspManager, ARetryLoopEndsWhenTheStepSucceedsAndAScriptWithoutTopRowsRunsNothing)
{
    TTestManager t;
    TFakeSteps fake;
    fake.install(t.tm);
    std::vector<TScriptRow> rows = {Row(10, 1, 0, 0, 1), Row(20, 2, 0, 0, 1)};
    rows[1].on_err = 10;
    t.tm.ScriptDataSet().SetRows(rows);
    fake.results[20] = {false, false, true};
    EXPECT_TRUE(t.tm.ExecuteScript());
    EXPECT_EQ(fake.calls.size(), 4);

    TTestManager empty;
    TFakeSteps none;
    none.install(empty.tm);
    empty.tm.ScriptDataSet().SetRows({Row(10, 1, 5, 0, 1)});
    EXPECT_FALSE(empty.tm.ExecuteScript());
    EXPECT_TRUE(none.calls.isEmpty());
}

TEST(TranspManager, CancelInAChildStopsBothLevels)
{
    TTestManager t;
    TFakeSteps fake;
    fake.install(t.tm);
    t.tm.Steps[2] = [](TTranspManager &m, const QString &, const QString &) { return TwoFiles(m); };
    fake.during = [](TTranspManager &m) { m.Abort(); };
    t.tm.ScriptDataSet().SetRows({Row(10, 1, 0, 0, 2), Row(20, 2, 0, 0, 1), Row(1, 10, 1, 0, 1)});
    EXPECT_FALSE(t.tm.ExecuteScript());
    EXPECT_EQ(fake.calls, QStringList{"1::"}); // neither the child for b.txt nor row 20
}

TEST(TranspManager, AChildsHostDoesNotLeakIntoItsParent)
{
    TTestManager t;
    QStringList hosts;
    t.tm.Steps[2] = [&](TTranspManager &m, const QString &, const QString &) {
        hosts << m.Host;
        const bool ok = m.DoFinalActions(m.CurrentRow().id, true, QStringLiteral("f"), QString());
        hosts << m.Host;
        return ok;
    };
    TFakeSteps fake;
    fake.install(t.tm);
    std::vector<TScriptRow> rows = {Row(10, 1, 0, 0, 2), Row(1, 10, 1, 0, 1), Row(2, 11, 1, 0, 1)};
    rows[0].Host = QStringLiteral("parent.example");
    rows[1].Host = QStringLiteral("child.example");
    t.tm.ScriptDataSet().SetRows(rows);
    EXPECT_TRUE(t.tm.ExecuteScript());
    EXPECT_EQ(hosts, (QStringList{"parent.example", "parent.example"}));
    EXPECT_EQ(fake.calls, (QStringList{"1::child.example", "2::"}));
    EXPECT_TRUE(t.tm.Host.isEmpty());
}

TEST(TranspManager, LogModesStepLinesPercentTextsAndPasswords)
{
    QTemporaryDir dir;
    FixedClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 1)));
    setClock(&clock);
    const QString log = dir.filePath(QStringLiteral("tm.log"));
    auto run = [&](const QString &logType) {
        TTestManager t;
        t.tm.LogType = logType;
        t.tm.LogFolder = dir.path();
        t.tm.Init();
        t.tm.Steps[1] = [](TTranspManager &m, const QString &, const QString &) {
            m.Progress(QStringLiteral("Loading x: 50 %"));
            m.Progress(QStringLiteral("FTP: login with ") + m.Password);
            return true;
        };
        t.tm.Steps[13] = nullptr; // a step this program lacks
        std::vector<TScriptRow> rows = {Row(7, 1, 0, 0, 1), Row(8, 2, 0, 0, 13)};
        rows[0].Password = QStringLiteral("s3cret");
        t.tm.ScriptDataSet().SetRows(rows);
        t.tm.ExecuteScript();
        return t.view.lines;
    };
    const QStringList shown = run(QStringLiteral("none"));
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_TRUE(shown.contains(QStringLiteral("Loading x: 50 %")));
    EXPECT_FALSE(shown.join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));

    run(QStringLiteral("append"));
    const QByteArray once = ReadAll(log);
    EXPECT_TRUE(once.contains("05.03.2024 10:00:01: copying files; operation - 7 - success\n"))
        << once.data();
    EXPECT_TRUE(once.contains(": make db-script; operation - 8 - unsuccess\n"));
    EXPECT_TRUE(once.contains(QStringLiteral("Шаг \"make db-script\" в этой программе недоступен").toUtf8()));
    EXPECT_FALSE(once.contains("50 %"));
    EXPECT_FALSE(once.contains("s3cret"));
    run(QStringLiteral("append"));
    EXPECT_EQ(ReadAll(log), once + once);
    run(QStringLiteral("replace"));
    EXPECT_EQ(ReadAll(log), once);
    setClock(nullptr);
}

TEST(TranspManager, TransferWindowOverwritesTextsOfOneKindAndCancelStopsTheRun)
{
    TTranspManager tm;
    QStringList seen;
    tm.Steps[1] = [&](TTranspManager &m, const QString &, const QString &) {
        m.Progress(QStringLiteral("Copying file a.txt"));
        m.Progress(QStringLiteral("Copying file b.txt"));
        m.Progress(QStringLiteral("FTP: send 100 bytes"));
        auto *w = dynamic_cast<TMsg1_fm *>(m.Msg1_fm);
        EXPECT_TRUE(w);
        if (!w)
            return false;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Transfer"));
        seen = w->ed->toPlainText().split(QLatin1Char('\n'));
        const QString shot = QDir(QStringLiteral(TL_SOURCE_DIR)).filePath(QStringLiteral("docs/screenshots"));
        if (QDir(shot).exists() && qEnvironmentVariableIsSet("TL_SCREENSHOTS"))
            w->grab().save(shot + QStringLiteral("/transfer.png"));
        QTest::mouseClick(w->btCancel, Qt::LeftButton);
        seen << w->ed->toPlainText().split(QLatin1Char('\n')).last();
        return true;
    };
    tm.ScriptDataSet().SetRows({Row(10, 1, 0, 0, 1), Row(20, 2, 0, 0, 1)});
    EXPECT_FALSE(tm.ExecuteScript());
    EXPECT_EQ(seen, (QStringList{"Copying file b.txt", "FTP: send 100 bytes", "Process canceled by user."}));
    EXPECT_EQ(tm.Msg1_fm, nullptr);
}

// Scripts that would recurse without end or loop for ever: refused when read, or ended by the bound on repeats.
// Each runs in a child process with a time limit, so a crash or a hang fails the case instead of the suite.
TEST(TranspManager, ScriptsThatWouldNeverEndAreRefusedOrBounded)
{
    QTemporaryDir dir;
    struct Case {
        const char *what;
        std::vector<TScriptRow> rows;
        int exitCode; // 3: refused when read; 1: the run ended unsuccessfully
        QString text;
    };
    std::vector<Case> cases;
    cases.push_back({"own parent", {Row(10, 1, 0, 0, 2), Row(1, 1, 1, 0, 2)}, 3,
                     "строка 1 (id 1) оказывается своим же предком"});
    cases.push_back({"parents in a ring", {Row(10, 1, 0, 0, 2), Row(1, 2, 3, 0, 2), Row(2, 3, 2, 0, 2)}, 3,
                     "своим же предком"});
    {
        std::vector<TScriptRow> rows = {Row(10, 1, 0, 0, 1), Row(20, 2, 0, 0, 1), Row(30, 3, 0, 0, 1)};
        rows[1].on_succ = 10;
        rows[1].on_err = 10;
        cases.push_back({"no way out of row 20", rows, 3, "строк 20 образуют цикл"});
    }
    {
        std::vector<TScriptRow> rows = {Row(10, 1, 0, 0, 2), Row(20, 2, 0, 0, 1)};
        rows[1].on_err = 10; // a retry loop whose step never succeeds
        cases.push_back({"retry for ever", rows, 1, "Строка 20 сценария выполнена уже 100 раз"});
    }
    for (const Case &c : cases) {
        const QString file = dir.filePath(QStringLiteral("loop.dbf"));
        QFile::remove(file);
        WriteScriptDbf(file, c.rows);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TL_TRANSP_CHILD_SCRIPT"), file);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TranspScriptChild.*")});
        ASSERT_TRUE(child.waitForStarted()) << c.what;
        if (!child.waitForFinished(20000)) {
            child.kill();
            child.waitForFinished();
            ADD_FAILURE() << c.what << ": still running after 20 s";
            continue;
        }
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(child.exitCode(), c.exitCode) << c.what << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains(c.text)) << c.what << "\n" << out.toStdString();
    }
}

// Runs only inside the child process of the test above: type 1 always fails, type 2 hands two files to its
// children.
TEST(TranspScriptChild, LoadAndRun)
{
    const QString file = qEnvironmentVariable("TL_TRANSP_CHILD_SCRIPT");
    if (file.isEmpty())
        GTEST_SKIP() << "run by TranspManager.ScriptsThatWouldNeverEndAreRefusedOrBounded";
    TTestManager t;
    t.tm.Steps[1] = [](TTranspManager &, const QString &, const QString &) { return false; };
    t.tm.Steps[2] = [](TTranspManager &m, const QString &, const QString &) { return TwoFiles(m); };
    QString error;
    if (!t.tm.ScriptDataSet().Load(file, &error)) {
        std::printf("%s\n", error.toUtf8().constData());
        std::fflush(stdout);
        std::_Exit(3);
    }
    const bool ok = t.tm.ExecuteScript();
    std::printf("%s\n", t.view.texts.join(QLatin1Char('\n')).toUtf8().constData());
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1);
}

// The Transfer window's Cancel stops a run between steps even when the steps report nothing: a click queued
// during the third step is heard before a fourth one starts.
TEST(TranspManager, CancelIsHeardBetweenSilentSteps)
{
    TTranspManager tm;
    int calls = 0;
    tm.Steps[1] = [&](TTranspManager &, const QString &, const QString &) {
        if (++calls == 3)
            QTimer::singleShot(0, [] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *f = qobject_cast<TMsg1_fm *>(w); f && f->isVisible())
                        QTest::mouseClick(f->btCancel, Qt::LeftButton);
            });
        return false;
    };
    tm.Steps[2] = [](TTranspManager &, const QString &, const QString &) { return true; };
    std::vector<TScriptRow> rows = {Row(10, 1, 0, 0, 2), Row(20, 2, 0, 0, 1)};
    rows[1].on_err = 10;
    tm.ScriptDataSet().SetRows(rows);
    EXPECT_FALSE(tm.ExecuteScript());
    EXPECT_EQ(calls, 3);
}

// Random trees and jumps: each script is refused with a text or runs to its end.
TEST(TranspManager, FuzzedTreesAndJumpsEndOrAreRefused)
{
    QRandomGenerator rng(39);
    const int targets[] = {-1, 0, 0, 10, 20, 30, 40, 99};
    int refused = 0, ran = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<TScriptRow> rows;
        const int n = int(rng.bounded(1, 7));
        for (int i = 0; i < n; ++i) {
            TScriptRow r = Row(int(rng.bounded(1, 5)) * 10, int(rng.bounded(1, 5)),
                               i == 0 ? 0 : int(rng.bounded(0, 5)), int(rng.bounded(0, 2)),
                               int(rng.bounded(1, 3)));
            r.on_succ = targets[rng.bounded(8)];
            r.on_err = targets[rng.bounded(8)];
            rows.push_back(r);
        }
        QString why;
        if (!CheckScriptRows(rows, &why)) {
            EXPECT_FALSE(why.isEmpty());
            ++refused;
            continue;
        }
        TTestManager t;
        int calls = 0;
        t.tm.Steps[1] = [&](TTranspManager &m, const QString &, const QString &) {
            if (++calls > 200000)
                m.Abort(); // a run this long is a fault; stop it so the case fails
            return rng.bounded(2) == 0;
        };
        t.tm.Steps[2] = [&](TTranspManager &m, const QString &, const QString &) {
            ++calls;
            return TwoFiles(m);
        };
        t.tm.ScriptDataSet().SetRows(rows);
        t.tm.ExecuteScript();
        EXPECT_LE(calls, 200000) << "round " << round;
        ++ran;
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(ran, 0);
}

// A chain of steps, each the child of the one before, runs to its end however deep it nests. Each step holds
// as much stack as a file copy does (8,000 of them need far more than a thread's stack) and hands its file to
// its child; the deepest names the file of its ninth ancestor.
TEST(TranspManager, AChainOfEightThousandChildStepsRunsToItsEnd)
{
    const int depth = 8000;
    std::vector<TScriptRow> rows;
    for (int i = 1; i <= depth; ++i) {
        TScriptRow r = Row(i, i, i - 1, 0, 1);
        r.Src_Path = QStringLiteral("file%1").arg(i);
        rows.push_back(r);
    }
    rows.back().Src_Path = QStringLiteral("%SourceFile9");
    TTestManager t;
    int steps = 0;
    QString deepest;
    t.tm.Steps[1] = [&](TTranspManager &m, const QString &src, const QString &) {
        volatile char frame[4096];
        frame[0] = char(++steps);
        frame[sizeof(frame) - 1] = frame[0];
        if (m.CurrentRow().num == depth)
            deepest = src;
        return m.DoFinalActions(m.CurrentRow().id, true, src, QString()) &&
               frame[sizeof(frame) - 1] == frame[0];
    };
    t.tm.ScriptDataSet().SetRows(rows);
    CpuTimer timer; // processor time: this is computation, which a busy machine does not stretch
    EXPECT_TRUE(t.tm.ExecuteScript());
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(steps, depth);
    EXPECT_EQ(deepest, QStringLiteral("file%1").arg(depth - 9));
    EXPECT_TRUE(t.tm.src_files.isEmpty());

    // An error deep down reaches the caller through every level, which all close.
    t.tm.Steps[1] = [&](TTranspManager &m, const QString &src, const QString &) -> bool {
        if (m.CurrentRow().num == depth - 1)
            throw std::runtime_error("deep");
        return m.DoFinalActions(m.CurrentRow().id, true, src, QString());
    };
    EXPECT_THROW(t.tm.ExecuteScript(), std::runtime_error);
    EXPECT_TRUE(t.tm.src_files.isEmpty());
}

// A script of 20,000 rows is read, checked once and run in a few seconds: a chain of parents (the deepest
// case for the ancestry check) under a top level whose rows retry each other on failure.
TEST(TranspManager, ATwentyThousandRowScriptIsCheckedAndRunQuickly)
{
    QTemporaryDir dir;
    std::vector<TScriptRow> rows;
    const int top = 10000, chain = 10000;
    for (int i = 1; i <= top; ++i) {
        TScriptRow r = Row(i * 10, i, 0, 0, 1);
        r.on_err = (i - 1) * 10; // the row before, once more (the first: end of the run)
        rows.push_back(r);
    }
    for (int i = 1; i <= chain; ++i)
        rows.push_back(Row(i, top + i, i == 1 ? top : top + i - 1, 0, 2));
    const QString file = dir.filePath(QStringLiteral("big.dbf"));
    WriteScriptDbf(file, rows);

    CpuTimer timer; // processor time: this is computation, which a busy machine does not stretch
    TTestManager t;
    QString error;
    ASSERT_TRUE(t.tm.ScriptDataSet().Load(file, &error)) << error.toStdString();
    int steps = 0, children = 0;
    t.tm.Steps[1] = [&](TTranspManager &m, const QString &, const QString &) {
        ++steps;
        return m.CurrentRow().id == top ? m.DoFinalActions(top, true, QString(), QString()) : true;
    };
    t.tm.Steps[2] = [&](TTranspManager &m, const QString &, const QString &) {
        ++children;
        return m.DoFinalActions(m.CurrentRow().id, true, QString(), QString());
    };
    EXPECT_TRUE(t.tm.ExecuteScript());
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(steps, top);
    EXPECT_EQ(children, chain);

    // The same rows with the chain closed into a ring are refused, and the window keeps the reason.
    rows[size_t(top)].parent = top + chain;
    WriteScriptDbf(file, rows);
    timer.start();
    EXPECT_FALSE(t.tm.ScriptDataSet().Load(file, &error));
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(error.contains(QStringLiteral("своим же предком"))) << error.toStdString();
}

// A step that works on and on (a long copy, say) and a term signal to the program: the run stops at the
// step's next check, and the program ends through its own exit path instead of ignoring the signal.
TEST(TranspManager, ATermSignalStopsARun)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TL_TRANSP_SIGNAL_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TranspSignalChild.*")});
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains("running") && waited.elapsed() < 30000 && child.waitForReadyRead(1000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("running")) << out.data();
    QElapsedTimer t;
    t.start();
    child.terminate();
    const bool ended = child.waitForFinished(5000);
    if (!ended)
        child.kill();
    out += child.readAllStandardOutput();
    EXPECT_TRUE(ended);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(out.contains("run stopped: 0")) << out.data();
}

// Runs only in the child process of the test above.
TEST(TranspSignalChild, RunUntilStopped)
{
    if (!qEnvironmentVariableIsSet("TL_TRANSP_SIGNAL_CHILD"))
        GTEST_SKIP() << "run by TranspManager.ATermSignalStopsARun";
    InstallExitSignals([] { std::puts("exit path"); });
    TTestManager t;
    t.tm.Steps[1] = [](TTranspManager &m, const QString &, const QString &) {
        std::puts("running");
        std::fflush(stdout);
        while (!m.Aborted()) {
            m.Progress(QStringLiteral("Copying file big.bin"));
            QThread::msleep(20);
        }
        return true;
    };
    t.tm.ScriptDataSet().SetRows({Row(10, 1, 0, 0, 1)});
    const bool result = t.tm.ExecuteScript();
    std::printf("run stopped: %d\n", int(result));
    std::fflush(stdout);
}
