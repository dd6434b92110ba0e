#include "fiscal/ArticleModels.h"
#include "fiscal/FiscalErrorTexts.h"
#include "fiscal/FiscalRegister.h"
#include "fiscal/IksModel.h"
#include "fiscal/Mariya301Model.h"
#include "fiscal/MiniFP54Model.h"
#include "fiscal/MiniFpModels.h"
#include "fiscal/ReceiptContract.h"
#include "shell/CashCommands.h"
#include "shell/ShellMessages.h"

#include <gtest/gtest.h>

// The panel's copy, cancel and article report on each automation-object model, run against the simulated
// register: what lands on its tape and in its totals, and the model's own text when it refuses.

namespace
{

class RegisterPrompts : public ICashPrompts
{
public:
    QStringList messages;
    bool askAmount(QString &) override { return false; }
    bool askDate(QDate &) override { return false; }
    bool askYesNo(const QString &) override { return true; }
    int chooseLine(const QStringList &) override { return 1; }
    void message(const QString &text) override { messages << text; }
};

std::unique_ptr<IFiscalPrinter> objectOn(const QString &model, TFiscalRegister &reg)
{
    if (model == QLatin1String("IKS"))
        return std::make_unique<TIksObject>(reg);
    if (model == QLatin1String("MiniFP"))
        return std::make_unique<TMiniFpObject>(reg);
    if (model == QLatin1String("MiniFP4"))
        return std::make_unique<TMiniFp4Object>(reg);
    if (model == QLatin1String("FPU550"))
        return std::make_unique<TFpu550Object>(reg);
    if (model == QLatin1String("Elite777"))
        return std::make_unique<TElite777Object>(reg);
    if (model == QLatin1String("Mariya301"))
        return std::make_unique<TMariya301Object>(reg);
    return std::make_unique<TMiniFp54Object>(reg);
}

// One register, its object, and requests sent straight to the register to set a scene (their sequence
// numbers stay far from the object's own).
struct RegisterRun {
    QString model;
    TFiscalRegister reg;
    std::unique_ptr<IFiscalPrinter> prn;
    RegisterPrompts prompts;
    quint32 seq = 1000000;

    explicit RegisterRun(const char *m) : model(QString::fromLatin1(m)), reg(model)
    {
        reg.keyPosition = 5;
        reg.today = QDate(2026, 2, 2);
        prn = objectOn(model, reg);
    }
    void send(const QString &member, const QVariantList &args)
    {
        ASSERT_EQ(reg.handle({member, args, ++seq}).code, 0) << member.toStdString();
    }
    // A closed sale of two "Борщ" at 10.00 (article 7, so the article report has a line), paid in cash.
    void sell()
    {
        send(QStringLiteral("begin"), {true, QString()});
        send(QStringLiteral("setArticle"), {7, 1, 10.0, QStringLiteral("Борщ")});
        send(QStringLiteral("sellArticle"), {7, 2.0, -1.0});
        send(QStringLiteral("pay"), {1, 20.0});
    }
    void openReceipt()
    {
        send(QStringLiteral("begin"), {true, QString()});
        send(QStringLiteral("item"), {QStringLiteral("Чай"), 1, 5.0, 1.0});
    }
    void run(void (TCashCommands::*command)())
    {
        CashCommandConfig cfg;
        cfg.cashPrinter = model;
        cfg.printMode = QStringLiteral("Fiscal");
        cfg.cashPort = 1;
        cfg.accessPassword = QStringLiteral("123456");
        cfg.operatorPassword = QStringLiteral("0000");
        TCashCommands cmd(cfg, prn.get(), nullptr, prompts, nullptr);
        setFiscalDelay([](int) {});
        (cmd.*command)();
        setFiscalDelay({});
    }
};

enum class Service { Copy, Cancel, Articles };

} // namespace

TEST(CashCommandsOnRegister, CopyCancelAndArticleReportByModel)
{
    const struct {
        const char *model;
        Service service;
        bool acts; // false: the model has no such command and the register is left alone
    } cases[] = {
        {"IKS", Service::Copy, true},           {"MiniFP", Service::Copy, true},
        {"MiniFP54", Service::Copy, true},      {"Mariya301", Service::Copy, true},
        {"FPU550", Service::Copy, false},       {"Elite777", Service::Copy, false},
        {"MiniFP4", Service::Copy, false},      {"IKS", Service::Cancel, true},
        {"MiniFP", Service::Cancel, true},      {"MiniFP4", Service::Cancel, true},
        {"MiniFP54", Service::Cancel, true},    {"Elite777", Service::Cancel, true},
        {"Mariya301", Service::Cancel, true},   {"FPU550", Service::Cancel, false},
        {"IKS", Service::Articles, true},       {"MiniFP", Service::Articles, true},
        {"MiniFP4", Service::Articles, true},   {"FPU550", Service::Articles, true},
        {"Elite777", Service::Articles, true},  {"Mariya301", Service::Articles, true},
        {"MiniFP54", Service::Articles, false},
    };
    for (const auto &c : cases) {
        const std::string name = std::string(c.model) + " #" + std::to_string(int(c.service));
        RegisterRun r(c.model);
        r.sell();
        const QStringList receipt = r.reg.tape();
        if (c.service == Service::Cancel)
            r.openReceipt();
        const qsizetype before = r.reg.tape().size();
        r.run(c.service == Service::Copy     ? &TCashCommands::PrintReceiptCopy
              : c.service == Service::Cancel ? &TCashCommands::CalcelCheck
                                             : &TCashCommands::ArticleReport);
        // A model without the command says so; one that has it says nothing.
        EXPECT_EQ(r.prompts.messages.size(), c.acts ? 0 : 1)
            << name << ": " << r.prompts.messages.join('|').toStdString();
        if (!c.acts)
            EXPECT_TRUE(r.prompts.messages.value(0).contains(QStringLiteral("нет такой команды"))) << name;
        const QStringList added = r.reg.tape().mid(before);
        // Whatever the command, the day's totals and fiscal memory stay as the sale left them.
        EXPECT_DOUBLE_EQ(r.reg.daySales(), 20.0) << name;
        EXPECT_TRUE(r.reg.fiscalMemory().isEmpty()) << name;
        EXPECT_EQ(r.reg.lastReceiptNo(), 1) << name;
        if (!c.acts) {
            EXPECT_TRUE(added.isEmpty()) << name;
            EXPECT_EQ(r.reg.receipt() == TFiscalRegister::Receipt::None, c.service != Service::Cancel)
                << name;
            continue;
        }
        switch (c.service) {
        case Service::Copy:
            // The copy reprints the last receipt's lines after its heading.
            EXPECT_EQ(added.value(0), QStringLiteral("КОПИЯ")) << name;
            EXPECT_EQ(added.mid(1), receipt) << name;
            break;
        case Service::Cancel:
            EXPECT_EQ(r.reg.receipt(), TFiscalRegister::Receipt::None) << name;
            EXPECT_TRUE(added.contains(QStringLiteral("ЧЕК АННУЛИРОВАН"))) << name;
            break;
        case Service::Articles:
            EXPECT_EQ(added.value(0), QStringLiteral("ОТЧЕТ ПО АРТИКУЛАМ")) << name;
            EXPECT_TRUE(added.contains(QStringLiteral("7 Борщ: 20.00"))) << name;
            EXPECT_EQ(r.reg.articles().value(7).turnover, 20.0) << name; // an X-like report resets nothing
            break;
        }
    }
}

TEST(CashCommandsOnRegister, RefusalsShowTheModelsText)
{
    const QString head = ShellMessage(1144) + QStringLiteral("; ");
    const struct {
        const char *model;
        Service service;
        bool paperOut;   // else: the scene itself makes the register refuse
        QString message; // what the operator sees
    } cases[] = {
        // Cancellations with the paper out: the receipt stays open and the operator is told why.
        {"Elite777", Service::Cancel, true, head + ErrorTextElite777(16)},
        {"MiniFP4", Service::Cancel, true, head + ErrorTextMiniFP4(QStringLiteral("2")).trimmed()},
        {"IKS", Service::Cancel, true, head + QStringLiteral("Нет бумаги")},
        {"MiniFP", Service::Cancel, true, QStringLiteral("Нет бумаги")},
        // Article reports with the paper out, and while a receipt is open.
        {"Elite777", Service::Articles, true, head + ErrorTextElite777(16)},
        {"FPU550", Service::Articles, true, head + ErrorTextFPU550(12)},
        {"MiniFP4", Service::Articles, true, head + ErrorTextMiniFP4(QStringLiteral("2")).trimmed()},
        {"IKS", Service::Articles, false, head + QStringLiteral("Чек открыт")},
        {"Mariya301", Service::Articles, false, head + QStringLiteral("Чек открыт")},
        // A copy before any receipt.
        {"IKS", Service::Copy, false, head + QStringLiteral("Нет чека")},
        {"MiniFP", Service::Copy, false, QStringLiteral("Нет чека")},
        {"Mariya301", Service::Copy, false, head + QStringLiteral("Нет чека")},
    };
    for (const auto &c : cases) {
        const std::string name = std::string(c.model) + " #" + std::to_string(int(c.service));
        RegisterRun r(c.model);
        if (c.service != Service::Copy)
            r.openReceipt();
        r.reg.paperOut = c.paperOut;
        r.run(c.service == Service::Copy     ? &TCashCommands::PrintReceiptCopy
              : c.service == Service::Cancel ? &TCashCommands::CalcelCheck
                                             : &TCashCommands::ArticleReport);
        EXPECT_EQ(r.prompts.messages, QStringList{c.message}) << name;
        if (c.service != Service::Copy) {
            EXPECT_EQ(r.reg.receipt(), TFiscalRegister::Receipt::Sale) << name;
        }
    }
}

TEST(CashCommandsOnRegister, Mariya301ReportByNumberReadsFiscalMemoryAndClosesNoDay)
{
    RegisterRun r("Mariya301");
    r.sell();
    r.run(&TCashCommands::CashZReport);
    r.sell();
    r.run(&TCashCommands::CashReportByNum);
    EXPECT_TRUE(r.prompts.messages.isEmpty()) << r.prompts.messages.join('|').toStdString();
    ASSERT_EQ(r.reg.fiscalMemory().size(), 1);
    EXPECT_DOUBLE_EQ(r.reg.daySales(), 20.0); // the second sale is still the day's
    EXPECT_TRUE(r.reg.tape().contains(QStringLiteral("Z № 1 02.02.2026: 20.00")));
}
