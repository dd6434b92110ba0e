#pragma once

#include <functional>

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class IFiscalPrinter;
class IDatecsLibrary;
class IMariya301Printer;
class TDriver;

// A cash amount typed on the pad, in kopecks: a point or a comma separates the decimals whatever the
// system's separator, and the kopecks come from the decimal text itself (a third decimal rounds half up),
// so no binary fraction is lost. Nothing for a text that is not an amount.
std::optional<qint64> ParseCashAmount(const QString &text);

// What the cash commands ask of the user: the amount pad, the date pop-up, a yes/no question, a choice
// of lines, a message. The windows answer in the program; tests script the answers.
class ICashPrompts
{
public:
    virtual ~ICashPrompts() = default;
    // The pad with its minus key; false when not confirmed.
    virtual bool askAmount(QString &text) = 0;
    // The date pop-up starting at date; false when cancelled.
    virtual bool askDate(QDate &date) = 0;
    virtual bool askYesNo(const QString &text) = 0;
    // The 1-based line chosen, 0 when none.
    virtual int chooseLine(const QStringList &lines) = 0;
    virtual void message(const QString &text) = 0;
};

// The report manager as the shell uses it: a report found by name or id is prepared, its parameters set,
// then it is made with an output kind (0 print at once, 1 preview, 2 print, 3 export to its file).
class IShellReports
{
public:
    virtual ~IShellReports() = default;
    // The id of the catalogue report of that name, 0 when none.
    virtual int ReportByName(const QString &name) = 0;
    // Prepares the report; false when it cannot be prepared.
    virtual bool Prepare(int reportId) = 0;
    // Sets a parameter of the prepared report; a report without it ignores the value.
    virtual void InitParamByName(const QString &name, const QVariant &value) = 0;
    // The export file of the catalogue row (rep_items.file_name), empty when none.
    virtual QString FileName(int reportId) = 0;
    virtual void MakeReport(int outputKind, bool askParams) = 0;
};

// What the cash commands need of the workstation.
struct CashCommandConfig {
    QString cashPrinter;
    QString printMode;
    int cashPort = 1;
    int workDayId = 0;
    bool datecsPortOpened = false;
    // The drivers' passwords (settings; never logged).
    QString accessPassword;
    QString operatorPassword;
    bool fiscalMode() const
    {
        return printMode == QLatin1String("Fiscal") || printMode == QLatin1String("Double");
    }
    bool standardMode() const
    {
        return printMode == QLatin1String("Standard") || printMode == QLatin1String("Double");
    }
};

// The ten service commands of the fiscal register. Each asks what it needs, then sends the command the
// way the configured model expects it. Device errors end the command with message 1144 and the error's
// text; nothing is retried.
class TCashCommands
{
public:
    TCashCommands(CashCommandConfig config, IFiscalPrinter *prn, IDatecsLibrary *datecs,
                  ICashPrompts &prompts, IShellReports *reports);

    void CashServiceInput();
    void CashReportByNum();
    void CashReportByDate();
    void CashMemoryByDate();
    void CashZReport();
    void CashXReport();
    void ArticleReport();
    void DiscountReport();
    void CalcelCheck();
    void PrintReceiptCopy();
    // The cash window's "Нулевой Z-отчет": the Mariya301 register's zero Z report; other models have none.
    void NullZReport();

    const CashCommandConfig &config() const { return m_cfg; }

    // The Shtrih-M printer's driver, for the "ShtrihM-FR-K" model (the program's own driver by default).
    TDriver *shtrih = nullptr;

private:
    template <class F> void guarded(F &&deviceCall, bool withText = true);
    bool mariyaBegin(int position, QChar name);
    // Runs a Mariya301 command once the key position and the lock allow it; false when refused.
    bool withMariya(int position, QChar name, const std::function<void(IMariya301Printer &)> &command);
    bool askDates(QDate &from, QDate &to);
    QString dateText(const QDate &d) const;
    void miniFpReport(const QString &proc, int value, const QString &arg);
    void miniFpLastError();
    void shiftReport(int messageId, int outputKind);
    // The "ShtrihM-FR-K" command: the operator's or the administrator's password, the command, and a
    // refusal (the printer's code) ends the command with its text.
    void shtrihCommand(bool admin, int (TDriver::*command)());
    // A model that has no such command says so, rather than doing nothing without a word.
    void notForModel(const QString &command);

    CashCommandConfig m_cfg;
    IFiscalPrinter *m_prn;
    IDatecsLibrary *m_datecs;
    ICashPrompts &m_prompts;
    IShellReports *m_reports;
};
