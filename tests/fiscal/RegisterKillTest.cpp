#include "fiscal/IksModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// The demo's register keeps its memory and its tape in files that outlive the program. A program killed
// while the register carries out a request must never leave the tape showing a receipt closed twice under
// one number, and the next receipt must take the number after the last one the register holds.

namespace
{

// The register of the till as the demo keeps it: memory and tape in dir.
void keepRegisterIn(TFiscalRegister &reg, const QString &dir)
{
    reg.stateFile = dir + QStringLiteral("/register.dat");
    reg.tapeFile = dir + QStringLiteral("/tape.txt");
    reg.loadState();
}

// A start and a receipt as the IKS routine sends them: a receipt left open by a crash is cancelled, then
// two lines paid in cash.
void startAndSell(TIksObject &iks)
{
    iks.Reset();
    iks.BeginReceipt();
    iks.PrintRecItem(QStringLiteral("Борщ"), 1, 8500, true, 2000, 1);
    iks.PrintRecItem(QStringLiteral("Пиво светлое 0,5"), 2, 6000, true, 1000, 2);
    iks.Payment(3, 230, QString());
}

// The numbers of the closed receipts on the tape file, in its order.
QList<int> closedOnTape(const QString &dir)
{
    QFile f(dir + QStringLiteral("/tape.txt"));
    QList<int> numbers;
    if (!f.open(QIODevice::ReadOnly))
        return numbers;
    const QString closed = QStringLiteral("ЧЕК № ");
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(closed))
            numbers << line.mid(closed.size()).toInt();
    return numbers;
}

} // namespace

// Runs only inside the child processes of the test below: sells one receipt and dies after the step
// TL_REGISTER_KILL_AT of the register's requests.
TEST(RegisterKillChild, SellAndDie)
{
    const QString dir = qEnvironmentVariable("TL_REGISTER_KILL_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "run by RegisterKill.TapeNeverShowsANumberTwiceAndTheNextReceiptFollowsOn";
    TFiscalRegister reg(QStringLiteral("IKS"));
    keepRegisterIn(reg, dir);
    int left = qEnvironmentVariableIntValue("TL_REGISTER_KILL_AT");
    reg.afterStep = [&left](TFiscalRegister::Step) {
        if (--left == 0)
            std::_Exit(77);
    };
    TIksObject iks(reg);
    startAndSell(iks);
    std::_Exit(0);
}

TEST(RegisterKill, TapeNeverShowsANumberTwiceAndTheNextReceiptFollowsOn)
{
    // How many steps a start and a receipt take.
    int steps = 0;
    {
        TFiscalRegister scratch(QStringLiteral("IKS"));
        scratch.afterStep = [&steps](TFiscalRegister::Step) { ++steps; };
        TIksObject iks(scratch);
        startAndSell(iks);
        ASSERT_EQ(scratch.lastReceiptNo(), 1);
    }
    ASSERT_GE(steps, 10);

    QTemporaryDir dir;
    for (int at = 1; at <= steps; ++at) {
        SCOPED_TRACE(testing::Message() << "killed after step " << at);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TL_REGISTER_KILL_DIR"), dir.path());
        env.insert(QStringLiteral("TL_REGISTER_KILL_AT"), QString::number(at));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RegisterKillChild.*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 77) << child.readAllStandardOutput().toStdString();

        // The next start sells a receipt whole.
        TFiscalRegister reg(QStringLiteral("IKS"));
        keepRegisterIn(reg, dir.path());
        const int held = reg.lastReceiptNo();
        TIksObject iks(reg);
        startAndSell(iks);
        EXPECT_FALSE(iks.Failed()) << iks.ErrorMessage().toStdString();
        EXPECT_EQ(reg.lastReceiptNo(), held + 1);

        const QList<int> tape = closedOnTape(dir.path());
        ASSERT_FALSE(tape.isEmpty());
        EXPECT_EQ(tape.last(), held + 1);
        for (int i = 1; i < tape.size(); ++i)
            EXPECT_GT(tape[i], tape[i - 1]) << "a receipt number shown twice or going back";
        if (HasFailure())
            break;
    }
}
