/*
 * Puts the administrator's cash commands through simulated fiscal registers, once per model name,
 * and checks the printed tape. The model name in the settings decides which register object the
 * shell devices create, and the cash commands then print through that object. The same name passed
 * to SharedRegister gives the test the tape to read. Stub prompts answer each question at once and
 * keep the messages, which must stay empty for a pass to succeed.
 */
#include "core/ProgramFolder.h"
#include "core/UiServices.h"
#include "fiscal/ReceiptContract.h"
#include "fiscal/RegisterSimulators.h"
#include "shell/CashCommands.h"
#include "shell/ShellDevices.h"
#include "shell/ShellSettings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The amount given here, 50, is the one the first X report must show as 50.00 in the drawer.
class YesPrompts : public ICashPrompts
{
public:
    QStringList messages;
    bool askAmount(QString &text) override
    {
        text = QStringLiteral("50");
        return true;
    }
    bool askDate(QDate &) override { return true; }
    bool askYesNo(const QString &) override { return true; }
    int chooseLine(const QStringList &) override { return 1; }
    void message(const QString &text) override { messages << text; }
};

class NoReports : public IShellReports
{
public:
    int ReportByName(const QString &) override { return 0; }
    bool Prepare(int) override { return false; }
    void InitParamByName(const QString &, const QVariant &) override {}
    QString FileName(int) override { return {}; }
    void MakeReport(int, bool) override {}
};

} // namespace

// The program's objects over the simulated registers: the shell opens and closes each model at start-up
// and exit, and the administrator's cash in, X report, Z report and a second X report reach the register.
TEST(RegisterModelsShell, StartUpCashCommandsAndExitOnEveryModel)
{
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    RegisterFiscalClass(QStringLiteral("Test.Registers"), &CreateRegisterSimulator);
    // Set before the loop because the pass for this model looks the register up by the same name.
    SharedRegister(QStringLiteral("Mariya301")).keyPosition = 5;
    for (const char *model : {"MiniFP", "MiniFP4", "FPU550", "Elite777", "Mariya301", "MiniFP54", "IKS"}) {
        SCOPED_TRACE(model);
        ScriptedMessageBoxes boxes;
        ScopedMessageBoxes scoped(&boxes);
        ShellSettings s;
        s.printMode = QStringLiteral("Fiscal");
        s.cashPrinter = QString::fromLatin1(model);
        s.oleObjectName = QStringLiteral("Test.Registers");
        TShellDevices dev;
        dev.setupFiscalPrinter(s);
        ASSERT_TRUE(dev.prn);
        EXPECT_EQ(dev.prn->simulatorLog(), nullptr); // the register's own object, not a recording
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();

        TFiscalRegister &reg = SharedRegister(s.cashPrinter);
        // Lines printed before the commands run are cut off by this index, so they cannot satisfy
        // the checks below.
        const int start = reg.tape().size();
        YesPrompts prompts;
        NoReports reports;
        CashCommandConfig cfg;
        cfg.cashPrinter = s.cashPrinter;
        cfg.printMode = s.printMode;
        cfg.operatorPassword = QStringLiteral("0000");
        // The commands get a bare pointer while dev keeps ownership, so closeAll has to wait until
        // they have finished.
        TCashCommands cmd(cfg, dev.prn.get(), nullptr, prompts, &reports);
        // An empty delay function lets the commands run without real pauses.
        setFiscalDelay([](int) {});
        cmd.CashServiceInput();
        cmd.CashXReport();
        cmd.CashZReport();
        cmd.CashXReport();
        setFiscalDelay({});
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('\n').toStdString();
        const QStringList tape = reg.tape().mid(start);
        // With a single X report both searches return the same index, so secondX could not exceed
        // z and the test would fail.
        const int firstX = tape.indexOf("X-ОТЧЕТ"), z = tape.indexOf("Z-ОТЧЕТ"),
                  secondX = tape.lastIndexOf("X-ОТЧЕТ");
        ASSERT_GE(firstX, 0) << tape.join('\n').toStdString();
        ASSERT_GT(z, firstX);
        ASSERT_GT(secondX, z);
        // The slice stops just before the Z heading, so the 50.00 has to come from the first X
        // report.
        EXPECT_TRUE(tape.mid(firstX, z - firstX).contains("В КАССЕ: 50.00")) << tape.join('\n').toStdString();
        EXPECT_TRUE(tape.mid(secondX).contains("В КАССЕ: 0.00"));

        dev.closeAll(s);
        EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    }
    RegisterFiscalClass(QStringLiteral("Test.Registers"), nullptr);
    setProgramFolder({});
}
