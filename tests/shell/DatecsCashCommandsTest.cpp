/*
 * Runs the shell's cash commands end to end against a simulated Datecs register and checks both
 * sides: the register's totals, tape and fiscal memory, and the messages a user would see. A
 * command takes its answers from Prompts and drives the device, whose bytes cross the
 * pseudo-terminal to the fixture's handler, which records them and returns the simulator's reply.
 * Register, device and prompts last for one test, so its steps build on earlier ones and their
 * order matters.
 */
#include "fiscal/DatecsLibraries.h"
#include "fiscal/DatecsWireRegister.h"
#include "shell/CashCommands.h"
#include "shell/ShellMessages.h"
#include "tests/fiscal/DatecsFrames.h"
#include "tests/support/PtyWire.h"

#include <gtest/gtest.h>

#include <deque>

namespace
{

// Scripted answers in place of dialogs: a test fills amount and dates before a command and reads
// messages after it. Messages pile up until a test clears them.
class Prompts : public ICashPrompts
{
public:
    QString amount;
    std::deque<QDate> dates;
    QStringList messages;
    bool askAmount(QString &text) override
    {
        text = amount;
        return true;
    }
    bool askDate(QDate &date) override
    {
        // Each call takes one date off the front, so a report over a period needs two queued.
        if (dates.empty())
            return false;
        date = dates.front();
        dates.pop_front();
        return true;
    }
    bool askYesNo(const QString &) override { return true; }
    int chooseLine(const QStringList &) override { return 1; }
    void message(const QString &text) override { messages << text; }
};

// Every cash command of the panel on one Datecs model, through the shell's dispatcher, over a
// pseudo-terminal to the simulated register.
class DatecsCashCommands : public testing::TestWithParam<const char *>
{
protected:
    QString model = QString::fromLatin1(GetParam());
    TFiscalRegister reg{model};
    TDatecsWireRegister wire{reg, model};
    QByteArray written;
    // Declared after written and wire because its handler uses both; members are built in this
    // order and destroyed in reverse.
    PtyWire pty{[this](const QByteArray &b) {
        written += b;
        return wire.feed(b);
    }};
    TDatecsDevice dev{model, {}};
    Prompts prompts;

    void SetUp() override
    {
        // A short wait, so the test that silences the line reaches its timeout quickly.
        dev.link().timing.replyTimeoutMs = 60;
        ASSERT_TRUE(dev.OpenPort(pty.path(), 115200));
    }
    void run(void (TCashCommands::*command)())
    {
        // Each call builds a new TCashCommands, so whatever carries over between commands lives in
        // dev, reg or prompts.
        CashCommandConfig cfg;
        cfg.cashPrinter = model;
        cfg.printMode = QStringLiteral("Fiscal");
        cfg.datecsPortOpened = true;
        cfg.operatorPassword = QStringLiteral("0000");
        TCashCommands cmd(cfg, nullptr, &dev, prompts, nullptr);
        (cmd.*command)();
    }
    template <class F> auto onDevice(F f) { return pty.withDevice(f); }
    QString tape()
    {
        return onDevice([&] { return reg.tape().join('\n'); });
    }
    // A sale of 100.00 in cash, sent straight to the printer.
    void sell()
    {
        TDatecsLink &l = dev.link();
        const QByteArray pwd = model == "DatecsFP3141T" ? "839517" : "0000";
        // The literal is split because a hex escape takes in every hex digit that follows: joined
        // up, \xC0 would swallow the 7.
        ASSERT_FALSE(l.execute(0x6B, "P\xC0"
                                     "7,1,100.00,0000,Borsch")
                         .failed());
        ASSERT_FALSE(l.execute(0x30, "1," + pwd + ",1").failed());
        ASSERT_FALSE(l.execute(0x3A, "7*1").failed());
        ASSERT_FALSE(l.execute(0x35, "\tP100.00").failed());
        ASSERT_FALSE(l.execute(0x38).failed());
    }
};

} // namespace

TEST_P(DatecsCashCommands, EveryCommandReachesTheRegister)
{
    // Cash in and out move the drawer's cash.
    prompts.amount = QStringLiteral("500");
    // The sign of the amount picks the direction: 500 in, then 150.25 out, leaves 349.75.
    run(&TCashCommands::CashServiceInput);
    prompts.amount = QStringLiteral("-150.25");
    run(&TCashCommands::CashServiceInput);
    EXPECT_DOUBLE_EQ(onDevice([&] { return reg.drawerCash(); }), 349.75);

    // The copy before any receipt: the FP3141T family has no receipt number yet and does nothing.
    run(&TCashCommands::PrintReceiptCopy);
    if (model == "DatecsFP3141T")
        EXPECT_TRUE(prompts.messages.isEmpty());
    else
        EXPECT_EQ(prompts.messages.size(), 1) << "no receipt to copy is the printer's refusal, shown";
    // Cleared so that the check for no messages at the end covers just the commands from here on.
    prompts.messages.clear();

    sell();
    // sell() talks to the link directly, so the device object is given the receipt number by hand.
    dev.LastReceiptNumFP3141T = 1;
    run(&TCashCommands::PrintReceiptCopy);
    EXPECT_TRUE(tape().contains("КОПИЯ"));

    // X leaves the totals, Z puts them into the fiscal memory. The X request is the report without reset
    // ("2") on every model.
    onDevice([&] { written.clear(); });
    run(&TCashCommands::CashXReport);
    EXPECT_TRUE(tape().contains("X-ОТЧЕТ"));
    EXPECT_DOUBLE_EQ(onDevice([&] { return reg.daySales(); }), 100);
    EXPECT_TRUE(onDevice([&] { return reg.fiscalMemory().isEmpty(); }));
    // Keeps the data of the 0x45 frames sent since the clear; comparing the whole list also proves
    // there was exactly one.
    QList<QByteArray> reports;
    for (const DatecsWire::TFrame &f : DatecsRequestFrames(onDevice([&] { return written; })))
        if (f.cmd == 0x45)
            reports << f.data;
    // The FP-3530T's reports start with the password.
    EXPECT_EQ(reports, QList<QByteArray>{model == "DatecsFP3530T" ? "0000,2" : "2"});
    run(&TCashCommands::ArticleReport);
    EXPECT_TRUE(tape().contains("ОТЧЕТ ПО АРТИКУЛАМ"));
    run(&TCashCommands::CashZReport);
    onDevice([&] {
        EXPECT_DOUBLE_EQ(reg.daySales(), 0);
        // A failed ASSERT leaves only this lambda, which is enough to guard the index on the next
        // line.
        ASSERT_EQ(reg.fiscalMemory().size(), 1);
        EXPECT_DOUBLE_EQ(reg.fiscalMemory()[0].sales, 100);
    });

    // The date reports read the Z records, the dates sent as ddmmyy.
    const QDate today = onDevice([&] { return reg.today; });
    prompts.dates = {today.addDays(-1), today};
    run(&TCashCommands::CashReportByDate);
    prompts.dates = {today, today};
    run(&TCashCommands::CashMemoryByDate);
    // Both periods include today, so each of the two commands prints Z record 1 once.
    EXPECT_EQ(tape().count(QStringLiteral("Z № 1 ")), 2) << tape().toStdString();
    prompts.dates = {QDate(2024, 3, 5), QDate(2024, 3, 9)};
    run(&TCashCommands::CashReportByDate);
    EXPECT_TRUE(written.contains("050324,090324"));

    // The cancel voids an open receipt.
    const QByteArray pwd = model == "DatecsFP3141T" ? "839517" : "0000";
    ASSERT_FALSE(dev.link().execute(0x30, "1," + pwd + ",1").failed());
    run(&TCashCommands::CalcelCheck);
    EXPECT_EQ(onDevice([&] { return reg.receipt(); }), TFiscalRegister::Receipt::None);
    EXPECT_TRUE(tape().contains("ЧЕК АННУЛИРОВАН"));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('|').toStdString();
}

// A failed Z report or cash withdrawal is reported with the family's text.
TEST_P(DatecsCashCommands, FailuresAreShownInTheFamilysWords)
{
    onDevice([&] { reg.paperOut = true; });
    run(&TCashCommands::CashZReport);
    const QString paper = model == "DatecsFP3530T" ? "Нет бумаги."
                          : model == "DatecsFP77"  ? "Нет Чековой ленты"
                                                   : "Ошибка принтера";
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0], ShellMessage(1144) + "; " + paper);
    // Paper is back, so the next failure comes from the drawer, which starts empty in this test:
    // 10 cannot be taken from 0.
    onDevice([&] { reg.paperOut = false; });
    prompts.amount = QStringLiteral("-10");
    run(&TCashCommands::CashServiceInput); // more than the drawer holds: the printer answers "F"
    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_TRUE(prompts.messages[1].contains(model == "DatecsFP3530T" ? "нет такой суммы наличных"
                                             : model == "DatecsFP77" ? "не хватает денег в кассе"
                                                                     : "недостаточно наличности"))
        << prompts.messages[1].toStdString();
    onDevice([&] { EXPECT_DOUBLE_EQ(reg.drawerCash(), 0); });
    pty.silence();
    run(&TCashCommands::CashXReport);
    ASSERT_EQ(prompts.messages.size(), 3);
    EXPECT_TRUE(prompts.messages[2].contains(model == "DatecsFP3530T" ? "Таймаут" : "Нет ответа"))
        << prompts.messages[2].toStdString();
}

// The parameter is both the device model and the key for the expected texts; a model added here
// would fall into the last branch of those choices, the FP3141T wording.
INSTANTIATE_TEST_SUITE_P(Models, DatecsCashCommands,
                         testing::Values("DatecsFP3530T", "DatecsFP77", "DatecsFP3141T"));
