/*
 * Runs TCashCommands commands against simulated fiscal devices and checks the calls, questions,
 * messages, reports and waits that result. CashRun carries one run: it supplies the simulators and
 * the configuration, passes in scripted prompts and a recording report object, and keeps what they
 * logged for the test to compare. One large table covers the normal call sequences by model and
 * print mode. The later tests cover questions answered No or cancelled, the shift reports, and
 * device faults. A fault has to be set in the simulator's log before run(), so those tests create
 * the simulator themselves.
 */
#include "shell/CashCommands.h"
#include "fiscal/FiscalDevices.h"
#include "fiscal/FiscalErrorTexts.h"
#include "fiscal/ReceiptContract.h"
#include "shell/ShellMessages.h"

#include <gtest/gtest.h>

#include <deque>

namespace
{

// Plays the operator: answers come from the fields set beforehand, and what was asked or shown is
// kept for the test. With nothing set, amounts are accepted as empty text, dates are cancelled and
// yes/no questions get Yes.
class ScriptedPrompts : public ICashPrompts
{
public:
    // Handed over as typed, so the command has to parse it itself.
    QString amount;
    bool amountOk = true;
    // Used up from the front, one date per question. An empty queue acts as Cancel, so a single
    // queued date answers the first question and cancels the second.
    std::deque<QDate> dates;
    // Used up like the dates, but an empty queue means Yes, so a test that sets nothing goes
    // through the confirmations.
    std::deque<bool> answers;
    // Counted from 1; 0 stands for leaving the list without a choice.
    int line = 1;
    // Yes/no questions are kept in asked with their full text, amounts and dates as a short tag. A
    // line choice leaves its trace in shownLines instead, and messages are kept apart because they
    // need no answer.
    QStringList asked, messages, shownLines;

    bool askAmount(QString &text) override
    {
        asked << QStringLiteral("amount");
        text = amount;
        return amountOk;
    }
    bool askDate(QDate &date) override
    {
        asked << QStringLiteral("date");
        // The caller's date is left untouched when the question is cancelled.
        if (dates.empty())
            return false;
        date = dates.front();
        dates.pop_front();
        return true;
    }
    bool askYesNo(const QString &text) override
    {
        asked << text;
        if (answers.empty())
            return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    int chooseLine(const QStringList &lines) override
    {
        shownLines = lines;
        return line;
    }
    void message(const QString &text) override { messages << text; }
};

// Writes report calls as strings into one list, so a single comparison checks the report, its
// parameters and their order.
class RecordingReports : public IShellReports
{
public:
    QStringList calls;
    int ReportByName(const QString &name) override
    {
        calls << QStringLiteral("ReportByName(%1)").arg(name);
        // A fixed id that returns in the expected "Prepare(7)", which proves that the id found by
        // name is the one prepared.
        return 7;
    }
    bool Prepare(int id) override
    {
        calls << QStringLiteral("Prepare(%1)").arg(id);
        return true;
    }
    void InitParamByName(const QString &name, const QVariant &value) override
    {
        // The value of "dat" is masked because it changes from run to run; the tests check that it
        // is passed, not what it holds. Other values are logged as they are.
        calls << QStringLiteral("%1=%2").arg(name, name == QLatin1String("dat") ? QStringLiteral("<now>")
                                                                                : value.toString());
    }
    QString FileName(int) override { return QString(); }
    void MakeReport(int kind, bool ask) override
    {
        calls << QStringLiteral("MakeReport(%1,%2)").arg(kind).arg(ask ? 1 : 0);
    }
};

using Command = void (TCashCommands::*)();

// One command on one model. Set the fields, call run(), then read the logs. The simulators and
// lists belong to this struct and not to the TCashCommands object, which exists only inside run(),
// so the results can still be read afterwards.
struct CashRun {
    QString model;
    QString printMode = QStringLiteral("Fiscal");
    // A nonzero id lets the shift reports run; 0 stands for no open work day.
    int workDay = 5;
    ScriptedPrompts prompts;
    RecordingReports reports;
    // Leave it empty to have run() create it. A test that presets return values or failures
    // creates it first, and run() then keeps that object.
    std::unique_ptr<IFiscalPrinter> prn;
    std::unique_ptr<IDatecsLibrary> datecs;
    QList<int> delays; // the waits the command made (none really taken)

    // The Datecs library's log takes precedence once it exists, since commands for those models go
    // there. One of the two pointers must be set before the call, so this is for use after run()
    // or after creating prn by hand.
    DeviceCallLog &log() { return datecs ? *datecs->simulatorLog() : *prn->simulatorLog(); }
    QStringList calls() { return log().calls; }

    void run(Command c)
    {
        // An existing simulator must not be replaced, or the faults a test has put into its log
        // would be lost.
        if (!prn)
            prn = CreateFiscalSimulator(model);
        if (IsDatecsModel(model) && !datecs)
            datecs = CreateDatecsSimulator(model);
        CashCommandConfig cfg;
        cfg.cashPrinter = model;
        cfg.printMode = printMode;
        cfg.cashPort = 3;
        cfg.workDayId = workDay;
        // The port is given as already open, and the expected Datecs lists hold the command's own
        // call and no opening before it.
        cfg.datecsPortOpened = true;
        cfg.accessPassword = QStringLiteral("123456");
        cfg.operatorPassword = QStringLiteral("4321");
        TCashCommands cmd(cfg, prn.get(), datecs.get(), prompts, &reports);
        // Records the wait instead of taking it, so a ten-second pause costs the test nothing and
        // can still be checked.
        setFiscalDelay([this](int ms) { delays << ms; });
        (cmd.*c)();
        // The hook holds this object's address and is set outside it. Left in place, it would
        // point to a dead CashRun once the test's scope ends.
        setFiscalDelay({});
    }
};

// One table row: a command, the model and mode it runs with, and the complete outcome on the
// register.
struct Case {
    const char *name;
    Command command;
    const char *model;
    const char *printMode;
    const char *amount; // for the cash in/out
    // Compared as a whole, so a missing, extra or reordered call fails the row. An empty list
    // means the register must not be touched.
    QStringList calls;  // what the register receives
    // Separates a refusal with a message from a command that does nothing and says nothing; both
    // have an empty call list.
    bool told = false;  // the model has no such command and says so
};

} // namespace

// Amounts become whole kopecks, with a point or a comma as separator. Half a kopeck rounds up:
// 0.285 gives 29 and 1.005 gives 101. Multiplying a double by 100 and rounding would give 28 and
// 100, because both products fall just under the half. Zero is a valid result, while empty text,
// letters, a second point, an exponent or a lone minus give no value.
TEST(CashCommands, AmountParsing)
{
    const struct {
        const char *text;
        std::optional<qint64> kopecks;
    } cases[] = {
        {"150.5", 15050},
        {"-150.5", -15050},
        {"150,5", 15050},
        {"0.285", 29},
        {"1.005", 101},
        {"12", 1200},
        {"-0,01", -1},
        {".5", 50},
        {"0", 0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e3", std::nullopt},
        {"-", std::nullopt},
        {" 7,25 ", 725},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseCashAmount(QString::fromUtf8(c.text)), c.kopecks) << c.text;
}

// The same command reaches the models in different forms. Cash out of -150.5 is MoveCash(0,15050)
// on Mariya301, with the direction as a flag and the sum in kopecks, but Incass_(3,150.5) on
// MiniFP4, while Elite777 takes a signed InOut. The date 1 February 2026 is written 010226,
// 01022026, 01/02/2026 or 01.02.2026 depending on the call.
TEST(CashCommands, CallsTheRegisterReceivesByCommandModelAndMode)
{
    // The log shows the argument as ***, so the expected calls spell out neither of the passwords
    // configured in run().
    const QString z(QStringLiteral("ZReport(***)"));
    // Mariya301 calls sit between LockPrinter and UnLockPrinter, after the key position is read;
    // the zero Z report is the exception. FPU550 calls are followed by LastError(), which is how a
    // refusal is found out. The 3 that opens the MiniFP4 arguments matches the cash port set in
    // run().
    const Case cases[] = {
        // Cash in and out, amounts typed with a point.
        {"mariya out",
         &TCashCommands::CashServiceInput,
         "Mariya301",
         "Fiscal",
         "-150.5",
         {"GetPrinterKeyPosition()", "LockPrinter(1000)", "MoveCash(0,15050)", "UnLockPrinter()"}},
        {"mariya in",
         &TCashCommands::CashServiceInput,
         "Mariya301",
         "Double",
         "0.285",
         {"GetPrinterKeyPosition()", "LockPrinter(1000)", "MoveCash(1,29)", "UnLockPrinter()"}},
        {"minifp4 out",
         &TCashCommands::CashServiceInput,
         "MiniFP4",
         "Fiscal",
         "-150.5",
         {"Incass_(3,150.5)"}},
        {"minifp4 in", &TCashCommands::CashServiceInput, "MiniFP4", "Fiscal", "20", {"Avans_(3,20)"}},
        {"iks out", &TCashCommands::CashServiceInput, "IKS", "Fiscal", "-150.5", {"CashOut(15050)"}},
        {"iks in", &TCashCommands::CashServiceInput, "IKS", "Fiscal", "10,10", {"CashIn(1010)"}},
        {"elite", &TCashCommands::CashServiceInput, "Elite777", "Fiscal", "-3", {"InOut(-3)"}},
        {"fpu", &TCashCommands::CashServiceInput, "FPU550", "Fiscal", "3", {"InOut(3)", "LastError()"}},
        {"minifp",
         &TCashCommands::CashServiceInput,
         "MiniFP",
         "Fiscal",
         "2.5",
         {"ExecProcFP(BegChk,0,,)", "IDLastErr()", "InOut(0,2.5)", "ExecProcFP(EndChk,0,,)"}},
        {"minifp54",
         &TCashCommands::CashServiceInput,
         "MiniFP54",
         "Fiscal",
         "-2.5",
         {"SendCommand(in_out;0;0;0;1;2.50;)"}},
        {"datecs", &TCashCommands::CashServiceInput, "DatecsFP77", "Fiscal", "4", {"ServiceInputOutput(4)"}},
        {"zero amount", &TCashCommands::CashServiceInput, "IKS", "Fiscal", "0", {}},
        {"no amount", &TCashCommands::CashServiceInput, "IKS", "Fiscal", "x", {}},
        {"unlisted model", &TCashCommands::CashServiceInput, "SamsungER350", "Fiscal", "5", {}, true},
        // Reports by number and date (dates 01.02.2026 .. 03.02.2026).
        {"by num",
         &TCashCommands::CashReportByNum,
         "Mariya301",
         "Fiscal",
         "",
         {"GetPrinterKeyPosition()", "LockPrinter(1000)", "PeriodicalFiscalReport(0,0)", "UnLockPrinter()"}},
        {"by num other", &TCashCommands::CashReportByNum, "IKS", "Fiscal", "", {}},
        {"by date fpu",
         &TCashCommands::CashReportByDate,
         "FPU550",
         "Fiscal",
         "",
         {"PrintRepByDate(***,010226,030226)", "LastError()"}},
        {"by date elite",
         &TCashCommands::CashReportByDate,
         "Elite777",
         "Fiscal",
         "",
         {"PrintTaxReport(010226,030226)"}},
        {"by date minifp4",
         &TCashCommands::CashReportByDate,
         "MiniFP4",
         "Fiscal",
         "",
         {"PeriodicRepShort_(3,010226,030226)"}},
        {"by date minifp54",
         &TCashCommands::CashReportByDate,
         "MiniFP54",
         "Fiscal",
         "",
         {"SendCommand(execute_report;703;85937;01/02/2026;03/02/2026;)"}},
        {"by date iks",
         &TCashCommands::CashReportByDate,
         "IKS",
         "Fiscal",
         "",
         {"PrintZReportByDate(01022026,03022026,0)"}},
        {"by date datecs",
         &TCashCommands::CashReportByDate,
         "DatecsFP3530T",
         "Fiscal",
         "",
         {"PrintReportByDate(0,010226,030226)"}},
        {"by date mariya", &TCashCommands::CashReportByDate, "Mariya301", "Fiscal", "", {}},
        {"memory fpu",
         &TCashCommands::CashMemoryByDate,
         "FPU550",
         "Fiscal",
         "",
         {"PrintRepByDateFull(***,010226,030226)", "LastError()"}},
        {"memory mariya",
         &TCashCommands::CashMemoryByDate,
         "Mariya301",
         "Fiscal",
         "",
         {"GetPrinterKeyPosition()", "LockPrinter(1000)", "PeriodicalFiscalReportDate(01.02.2026,03.02.2026)",
          "UnLockPrinter()"}},
        {"memory minifp4",
         &TCashCommands::CashMemoryByDate,
         "MiniFP4",
         "Fiscal",
         "",
         {"PeriodicReport_(3,010226,030226)"}},
        {"memory minifp54",
         &TCashCommands::CashMemoryByDate,
         "MiniFP54",
         "Fiscal",
         "",
         {"SendCommand(execute_report;702;85937;01/02/2026;03/02/2026;)"}},
        {"memory iks",
         &TCashCommands::CashMemoryByDate,
         "IKS",
         "Fiscal",
         "",
         {"PrintZReportByDate(01022026,03022026,1)"}},
        {"memory shtrih", &TCashCommands::CashMemoryByDate, "ShtrihM-FR-K", "Fiscal", "", {}, true},
        // Z, X, article and discount reports.
        {"z iks", &TCashCommands::CashZReport, "IKS", "Fiscal", "", {"PrintZReport(0)"}},
        {"z fpu", &TCashCommands::CashZReport, "FPU550", "Fiscal", "", {z, "LastError()"}},
        {"z elite", &TCashCommands::CashZReport, "Elite777", "Fiscal", "", {"ZReport()"}},
        {"z minifp4", &TCashCommands::CashZReport, "MiniFP4", "Fiscal", "", {"DayClrReport_(3)"}},
        {"z minifp54",
         &TCashCommands::CashZReport,
         "MiniFP54",
         "Fiscal",
         "",
         {"SendCommand(execute_report;Z1;85937;)"}},
        {"z minifp",
         &TCashCommands::CashZReport,
         "MiniFP",
         "Fiscal",
         "",
         {"InitFP(14,***)", "ExecProcFP(PrintReport,1,48,)", "IDLastErr()", "InitFP(49,48)"}},
        {"z datecs", &TCashCommands::CashZReport, "DatecsFP3141T", "Fiscal", "", {"PrintZReport()"}},
        {"x iks double", &TCashCommands::CashXReport, "IKS", "Double", "", {"PrintXReport(0)"}},
        {"x iks standard", &TCashCommands::CashXReport, "IKS", "Standard", "", {}},
        {"x fpu", &TCashCommands::CashXReport, "FPU550", "Fiscal", "", {"XReport(***)", "LastError()"}},
        {"x minifp",
         &TCashCommands::CashXReport,
         "MiniFP",
         "Fiscal",
         "",
         {"InitFP(14,***)", "ExecProcFP(PrintReport,1,10,)", "IDLastErr()", "InitFP(49,48)"}},
        {"x minifp54",
         &TCashCommands::CashXReport,
         "MiniFP54",
         "Fiscal",
         "",
         {"SendCommand(execute_X_report;85937)"}},
        {"x datecs", &TCashCommands::CashXReport, "DatecsFP77", "Fiscal", "", {"PrintXReport()"}},
        {"art datecs", &TCashCommands::ArticleReport, "DatecsFP77", "Fiscal", "", {"PrintArticleReport(S)"}},
        {"art fpu",
         &TCashCommands::ArticleReport,
         "FPU550",
         "Fiscal",
         "",
         {"PrintRepByArt(***,2)", "LastError()"}},
        {"art elite", &TCashCommands::ArticleReport, "Elite777", "Fiscal", "", {"PrintRepByArt(0)"}},
        {"art iks", &TCashCommands::ArticleReport, "IKS", "Fiscal", "", {"PrintArtZReport(0)"}},
        {"art minifp4", &TCashCommands::ArticleReport, "MiniFP4", "Fiscal", "", {"ArtReport_(3,,)"}},
        {"art mariya",
         &TCashCommands::ArticleReport,
         "Mariya301",
         "Fiscal",
         "",
         {"GetPrinterKeyPosition()", "LockPrinter(1000)", "ArticleReport()", "UnLockPrinter()"}},
        {"discount mariya",
         &TCashCommands::DiscountReport,
         "Mariya301",
         "Fiscal",
         "",
         {"GetPrinterKeyPosition()", "LockPrinter(1000)", "DiscountReport()", "UnLockPrinter()"}},
        {"discount iks", &TCashCommands::DiscountReport, "IKS", "Fiscal", "", {}, true},
        // Cancel and copy.
        {"cancel iks", &TCashCommands::CalcelCheck, "IKS", "Fiscal", "", {"Reset()"}},
        {"cancel elite", &TCashCommands::CalcelCheck, "Elite777", "Fiscal", "", {"CancelReceipt()"}},
        {"cancel minifp4", &TCashCommands::CalcelCheck, "MiniFP4", "Fiscal", "", {"AnnulCheck_(3)"}},
        {"cancel minifp54",
         &TCashCommands::CalcelCheck,
         "MiniFP54",
         "Fiscal",
         "",
         {"SendCommand(cancel_receipt;)"}},
        {"cancel minifp",
         &TCashCommands::CalcelCheck,
         "MiniFP",
         "Fiscal",
         "",
         {"ExecProcFP(VoidChk,0,,)", "IDLastErr()"}},
        {"cancel mariya",
         &TCashCommands::CalcelCheck,
         "Mariya301",
         "Fiscal",
         "",
         {"GetPrinterKeyPosition()", "LockPrinter(1000)", "AbortCheck()", "UnLockPrinter()"}},
        {"cancel datecs", &TCashCommands::CalcelCheck, "DatecsFP77", "Fiscal", "", {"CancelReceipt()"}},
        {"copy minifp",
         &TCashCommands::PrintReceiptCopy,
         "MiniFP",
         "Fiscal",
         "",
         {"ExecProcFP(CopyChk,0,,)", "IDLastErr()"}},
        {"copy minifp54",
         &TCashCommands::PrintReceiptCopy,
         "MiniFP54",
         "Fiscal",
         "",
         {"SendCommand(print_receipt_copy;)"}},
        {"copy mariya",
         &TCashCommands::PrintReceiptCopy,
         "Mariya301",
         "Fiscal",
         "",
         {"GetPrinterKeyPosition()", "LockPrinter(1000)", "CheckCopy()", "UnLockPrinter()"}},
        {"copy iks", &TCashCommands::PrintReceiptCopy, "IKS", "Fiscal", "", {"PrintReceiptCopy()"}},
        // The zero Z report is the Mariya301 object's, called as it stands; other models have none.
        {"null z mariya", &TCashCommands::NullZReport, "Mariya301", "Fiscal", "", {"PrintZeroZReport()"}},
        {"null z iks", &TCashCommands::NullZReport, "IKS", "Fiscal", "", {}},
        {"copy datecs",
         &TCashCommands::PrintReceiptCopy,
         "DatecsFP3530T",
         "Fiscal",
         "",
         {"PrintReceiptCopy()"}},
        {"copy elite", &TCashCommands::PrintReceiptCopy, "Elite777", "Fiscal", "", {}, true},
    };
    for (const Case &c : cases) {
        // A new run for each row, so call logs, queued dates and recorded waits do not carry over.
        CashRun r;
        r.model = QString::fromLatin1(c.model);
        r.printMode = QString::fromLatin1(c.printMode);
        r.prompts.amount = QString::fromLatin1(c.amount);
        // Both dates are queued for all rows, even for commands that ask for none. What is left in
        // the queue then shows whether a date was asked.
        r.prompts.dates = {QDate(2026, 2, 1), QDate(2026, 2, 3)};
        r.run(c.command);
        EXPECT_EQ(r.calls(), c.calls) << c.name;
        // A MiniFP54 report by code holds the next command back for ten seconds.
        const bool report = !c.calls.isEmpty() && c.calls.first().startsWith("SendCommand(execute_report;");
        // The prefix covers Z1 and the reports 702 and 703. It does not match "execute_X_report;",
        // so the X report is expected to cause no wait.
        EXPECT_EQ(r.delays, report ? QList<int>{10000} : QList<int>{}) << c.name;
        // Rows that are not told must stay silent, which also catches an unexpected device error.
        EXPECT_EQ(r.prompts.messages.size(), c.told ? 1 : 0)
            << c.name << ": " << r.prompts.messages.join('|').toStdString();
        if (c.told)
            EXPECT_TRUE(r.prompts.messages.value(0).contains(QStringLiteral("нет такой команды"))) << c.name;
        // A model without the date reports is told so before any date is asked.
        if (c.told && c.command == &TCashCommands::CashMemoryByDate)
            EXPECT_EQ(r.prompts.dates.size(), 2u) << c.name;
    }
}

// Covers what decides between the register and the shop's own reports: the print mode, the
// operator's answers and the work day.
TEST(CashCommands, QuestionsAndShiftReports)
{
    {
        // Standard mode: no question, the encashment report with its parameters, nothing on the register.
        CashRun r;
        r.model = QStringLiteral("IKS");
        r.printMode = QStringLiteral("Standard");
        r.prompts.amount = QStringLiteral("100");
        r.run(&TCashCommands::CashServiceInput);
        EXPECT_TRUE(r.calls().isEmpty());
        // Looks for this one question and not for an empty list, since asked may also hold the
        // "amount" tag.
        EXPECT_FALSE(r.prompts.asked.contains(ShellMessage(1010)));
        // The 7 comes from RecordingReports::ReportByName and the 5 from CashRun::workDay.
        EXPECT_EQ(r.reports.calls, QStringList({"ReportByName(" + ShellMessage(1021) + ")", "Prepare(7)",
                                                "dat=<now>", "work_day_id=5", "MakeReport(0,0)"}));
    }
    {
        // Answering No to "fiscalise?" runs the report instead.
        CashRun r;
        r.model = QStringLiteral("IKS");
        r.prompts.amount = QStringLiteral("100");
        // Just the first question gets No; any later one would fall back to Yes.
        r.prompts.answers = {false};
        r.run(&TCashCommands::CashServiceInput);
        EXPECT_TRUE(r.calls().isEmpty());
        // Five calls, as in the Standard case above: find, prepare, two parameters and make.
        EXPECT_EQ(r.reports.calls.size(), 5);
    }
    {
        // Z answered No, and MiniFP's variant cancelled, send nothing.
        CashRun r;
        r.model = QStringLiteral("IKS");
        r.prompts.answers = {false};
        r.run(&TCashCommands::CashZReport);
        EXPECT_TRUE(r.calls().isEmpty());
        CashRun m;
        m.model = QStringLiteral("MiniFP");
        // Leaves the variant list without choosing; the three lines must have been shown all the
        // same.
        m.prompts.line = 0;
        m.run(&TCashCommands::CashZReport);
        EXPECT_TRUE(m.calls().isEmpty());
        EXPECT_EQ(m.prompts.shownLines.size(), 3);
        CashRun m3;
        m3.model = QStringLiteral("MiniFP");
        // The third variant sends report code 21, whereas the table's Z row for MiniFP, with the
        // default first line, sends 48.
        m3.prompts.line = 3;
        m3.run(&TCashCommands::CashZReport);
        EXPECT_TRUE(m3.calls().contains(QStringLiteral("ExecProcFP(PrintReport,1,21,)")));
    }
    {
        // X report in Double mode: the register, then the shift cash report; with no work day only the
        // register.
        CashRun r;
        r.model = QStringLiteral("IKS");
        r.printMode = QStringLiteral("Double");
        r.run(&TCashCommands::CashXReport);
        // This report takes the work day but no "dat", and is made with kind 2 where the
        // encashment report uses 0.
        EXPECT_EQ(r.reports.calls, QStringList({"ReportByName(" + ShellMessage(1017) + ")", "Prepare(7)",
                                                "work_day_id=5", "MakeReport(2,0)"}));
        CashRun n;
        n.model = QStringLiteral("IKS");
        n.printMode = QStringLiteral("Double");
        // Without a work day there is nothing to report on, yet the register part still runs.
        n.workDay = 0;
        n.run(&TCashCommands::ArticleReport);
        EXPECT_EQ(n.calls(), QStringList({"PrintArtZReport(0)"}));
        EXPECT_TRUE(n.reports.calls.isEmpty());
    }
    {
        // Report by date on Mariya301 asks nothing; a cancelled date ends the command.
        CashRun r;
        r.model = QStringLiteral("Mariya301");
        r.run(&TCashCommands::CashReportByDate);
        EXPECT_TRUE(r.prompts.asked.isEmpty());
        CashRun c;
        c.model = QStringLiteral("Elite777");
        // One date for two questions: the first is answered and the second finds the queue empty,
        // so both are asked but nothing is sent.
        c.prompts.dates = {QDate(2026, 1, 1)};
        c.run(&TCashCommands::CashReportByDate);
        EXPECT_EQ(c.prompts.asked, QStringList({"date", "date"}));
        EXPECT_TRUE(c.calls().isEmpty());
    }
}

// Faults reach a command in three ways here: a preset return value, a call listed in failing, or
// an error code and text read after the call. Whichever it is, the operator gets one message, and
// a lock or mode already taken is given back.
TEST(CashCommands, MariyaKeyAndLockAndDeviceErrors)
{
    {
        // The key in the wrong position: the position message, and no shift report after the X report.
        CashRun r;
        r.model = QStringLiteral("Mariya301");
        r.printMode = QStringLiteral("Double");
        // Has to come before log(), which would otherwise go through an empty pointer.
        r.prn = CreateFiscalSimulator(r.model);
        // Position 1 is refused for the X report; a later case presets 2 and gets past this check.
        r.log().returns.insert(QStringLiteral("GetPrinterKeyPosition"), 1);
        r.run(&TCashCommands::CashXReport);
        // The key is checked before the lock is taken, so there is no UnLockPrinter to expect.
        EXPECT_EQ(r.calls(), QStringList({"GetPrinterKeyPosition()"}));
        EXPECT_EQ(r.prompts.messages, QStringList({ShellMessage(1011) + " X."}));
        EXPECT_TRUE(r.reports.calls.isEmpty());
    }
    {
        // Locked by another program.
        CashRun r;
        r.model = QStringLiteral("Mariya301");
        r.prn = CreateFiscalSimulator(r.model);
        // A result of 0 means the lock was not obtained, and the void must then not be sent.
        r.log().returns.insert(QStringLiteral("LockPrinter"), 0);
        r.run(&TCashCommands::CalcelCheck);
        EXPECT_EQ(r.prompts.messages, QStringList({ShellMessage(1012)}));
        EXPECT_FALSE(r.calls().contains(QStringLiteral("AbortCheck()")));
    }
    {
        // A MiniFP driver error shows its text and the command goes on; the mode is restored after a failure.
        CashRun r;
        r.model = QStringLiteral("MiniFP");
        r.prn = CreateFiscalSimulator(r.model);
        r.log().errorCode = 3;
        r.log().errorText = QStringLiteral("paper");
        r.prompts.amount = QStringLiteral("1");
        r.run(&TCashCommands::CashServiceInput);
        // The driver's text stands alone here, without the 1144 message that opens the text of a
        // failed call.
        EXPECT_EQ(r.prompts.messages, QStringList({"paper"}));
        // EndChk closes what BegChk began, so it must be sent even after the error.
        EXPECT_EQ(r.calls().last(), QStringLiteral("ExecProcFP(EndChk,0,,)"));
        CashRun f;
        f.model = QStringLiteral("MiniFP");
        f.prn = CreateFiscalSimulator(f.model);
        // ExecProcFP alone fails; InitFP still works, so the call that restores the mode can be
        // seen in the log.
        f.log().failing << QStringLiteral("ExecProcFP");
        f.run(&TCashCommands::CashXReport);
        EXPECT_EQ(f.calls().last(), QStringLiteral("InitFP(49,48)"));
        EXPECT_EQ(f.prompts.messages, QStringList({ShellMessage(1144) + "; ExecProcFP failed"}));
    }
    {
        // A Mariya301 command that fails gives the lock back, so other programs can reach the register.
        CashRun r;
        r.model = QStringLiteral("Mariya301");
        r.prn = CreateFiscalSimulator(r.model);
        // Lets the command past the key check so that it fails while holding the lock.
        r.log().returns.insert(QStringLiteral("GetPrinterKeyPosition"), 2);
        r.log().failing << QStringLiteral("XReport");
        r.run(&TCashCommands::CashXReport);
        EXPECT_EQ(r.calls().last(), QStringLiteral("UnLockPrinter()"));
        EXPECT_EQ(r.prompts.messages.size(), 1);
    }
    {
        // A void the Mariya301 register refuses is shown with its text, and the lock is given back.
        CashRun r;
        r.model = QStringLiteral("Mariya301");
        r.prn = CreateFiscalSimulator(r.model);
        // The call itself succeeds and reports refusal by returning 0, so this takes a different
        // path from the failing list used above.
        r.log().returns.insert(QStringLiteral("AbortCheck"), 0);
        r.log().errorText = QStringLiteral("Бумага закончилась");
        r.run(&TCashCommands::CalcelCheck);
        EXPECT_EQ(r.calls().last(), QStringLiteral("UnLockPrinter()"));
        // Message 1144 says that the command failed, and the register's own text after it gives
        // the reason.
        EXPECT_EQ(r.prompts.messages, QStringList({ShellMessage(1144) + "; Бумага закончилась"}));
    }
    {
        // A failed Z report says why (the device's text follows message 1144).
        CashRun r;
        r.model = QStringLiteral("Elite777");
        r.prn = CreateFiscalSimulator(r.model);
        // The name is listed without arguments, and the simulator's text for it is "ZReport
        // failed".
        r.log().failing << QStringLiteral("ZReport");
        r.run(&TCashCommands::CashZReport);
        EXPECT_EQ(r.prompts.messages, QStringList({ShellMessage(1144) + "; ZReport failed"}));
    }
}

// The X report call does not fail here; the refusal shows in the error code left behind. No
// errorText is set, so the wording has to come from the model's own table: code 12 must appear as
// ErrorTextFPU550(12) after message 1144.
TEST(CashCommands, Fpu550RefusalIsShownWithItsText)
{
    CashRun r;
    r.model = QStringLiteral("FPU550");
    r.prn = CreateFiscalSimulator(r.model);
    r.log().errorCode = 12;
    r.run(&TCashCommands::CashXReport);
    EXPECT_EQ(r.prompts.messages, QStringList({ShellMessage(1144) + "; " + ErrorTextFPU550(12)}));
}
