/*
 * Runs the cash desk's commands on the fiscal register: cash put in or taken out, X, Z and other
 * reports, voiding and copying a receipt. A command picks its branch by the model name in
 * m_cfg.cashPrinter and reaches the device through the printer object, the Datecs library or the
 * shtrih driver. What must be asked is asked first; the device part then runs inside guarded,
 * which turns a thrown error into a message, so the helpers here report a refusal by throwing.
 * Mariya301 commands mostly pass through withMariya, which checks the key switch and holds the
 * register's lock. The X and article reports may be followed by a report on the work day.
 */
#include "shell/CashCommands.h"

#include "core/DebugLog.h"
#include "core/Errors.h"
#include "core/Session.h"
#include "fiscal/CashOperations.h"
#include "fiscal/DrvFR.h"
#include "fiscal/FiscalDevices.h"
#include "fiscal/FiscalErrorTexts.h"
#include "shell/ShellMessages.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

// Turns typed text into signed kopecks in whole-number arithmetic, so no binary fraction creeps
// into the sum. Nothing is returned for text that is not an amount; zero is a valid result, and
// the caller decides what to do with it.
std::optional<qint64> ParseCashAmount(const QString &text)
{
    // A sign, digits and a fraction after a point or a comma are each optional, with spaces
    // allowed around the sign and at the end. Thousands separators are not accepted: "1 000" does
    // not match.
    static const QRegularExpression re(QStringLiteral(R"(^\s*([+-]?)\s*(\d*)(?:[.,](\d*))?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString whole = m.captured(2);
    QString frac = m.captured(3);
    // The pattern also matches an empty line, a lone sign or a lone point; without a digit on
    // either side there is no amount.
    if (whole.isEmpty() && frac.isEmpty())
        return std::nullopt;
    // Fifteen digits times 100 stay below 10^17, well inside qint64, so neither the conversion nor
    // the multiplication can overflow.
    if (whole.size() > 15)
        return std::nullopt;
    qint64 kopecks = whole.isEmpty() ? 0 : whole.toLongLong() * 100;
    // The third decimal decides the rounding and has to be read before frac is cut to two digits.
    // "12.345" gives 1200 + 34 + 1 = 1235, while "12.344" gives 1234.
    const bool roundUp = frac.size() > 2 && frac.at(2) >= QLatin1Char('5');
    // Padding on the right makes one digit mean tens of kopecks: "5,5" becomes "50" and so 550 in
    // all. An empty fraction becomes "00".
    frac = frac.left(2).leftJustified(2, QLatin1Char('0'));
    // The carry needs no special case, since the sum is plain kopecks: "0.999" gives 99 + 1 = 100.
    kopecks += frac.toLongLong() + (roundUp ? 1 : 0);
    // The sign is applied last, so rounding goes away from zero on both sides: "-12.345" gives
    // -1235.
    return m.captured(1) == QLatin1String("-") ? -kopecks : kopecks;
}

// The printer, the Datecs library and the reports may each be null, and the commands test for it
// before use. The objects passed in must outlive this one, which keeps on calling them.
TCashCommands::TCashCommands(CashCommandConfig config, IFiscalPrinter *prn, IDatecsLibrary *datecs,
                             ICashPrompts &prompts, IShellReports *reports)
    : m_cfg(std::move(config)), m_prn(prn), m_datecs(datecs), m_prompts(prompts), m_reports(reports)
{
}

namespace
{

// Finds the model's own interface on the common printer pointer. The result is null both when
// there is no printer and when the object is of another family, so one test covers both.
template <class Family> Family *as(IFiscalPrinter *prn)
{
    return dynamic_cast<Family *>(prn);
}

// The whole name is compared, case included, so "MiniFP" does not match "MiniFP4" or "MiniFP54"
// and the order of the branches in the commands does not matter.
bool is(const QString &model, const char *name)
{
    return model == QLatin1String(name);
}

// This model is driven through shtrih and shtrihCommand, not through the printer pointer, which is
// why its branches never use as.
bool isShtrih(const QString &model)
{
    return model == QLatin1String("ShtrihM-FR-K");
}

// The models whose register prints the report by dates, and the full report of the fiscal memory.
bool hasDateReport(const QString &m)
{
    // CashReportByDate has a branch for each model named here and no closing else. A model added
    // to this list needs its branch there and, through hasMemoryReport, in CashMemoryByDate, or
    // the command would end without a word.
    return IsDatecsModel(m) || is(m, "IKS") || is(m, "MiniFP54") || is(m, "FPU550") || is(m, "Elite777") ||
           is(m, "MiniFP4") || is(m, "MiniFP");
}
bool hasMemoryReport(const QString &m)
{
    // Mariya301 is added only here: its memory report takes dates, while its other periodic report
    // runs by numbers in CashReportByNum.
    return hasDateReport(m) || is(m, "Mariya301");
}

// The FPU550 object tells of a refused command only through LastError: its text ends the command.
void fpu550Checked(IFpu550Printer *p)
{
    // Must follow the command directly, before another call on the same object can change what
    // LastError answers. Zero means the command was accepted.
    if (const int error = p->LastError()) {
        const QString text = ErrorTextFPU550(error);
        // An error number without a known text still reaches the message: 17 would read "FPU550:
        // ошибка 17".
        throw EDeviceError(text.isEmpty() ? QStringLiteral("FPU550: ошибка %1").arg(error) : text);
    }
}

// The cancellation members answer in their model's way (IKS: Failed, Elite777: its result, MiniFP4: false
// and the error number); a refusal ends the command with the model's text.
void iksChecked(IIksPrinter *p)
{
    // Reads the state left by the preceding call, so it belongs right after it. An empty error
    // text is replaced by a general one, so the message is never blank.
    if (p->Failed())
        throw EDeviceError(p->ErrorMessage().isEmpty() ? QStringLiteral("IKS: ошибка") : p->ErrorMessage());
}

// Takes the result of the call itself, so no printer object is needed; any value but zero counts
// as a refusal.
void elite777Checked(int result)
{
    if (result != 0) {
        const QString text = ErrorTextElite777(result);
        throw EDeviceError(text.isEmpty() ? QStringLiteral("Elite777: ошибка %1").arg(result) : text);
    }
}

// The error number is fetched only after a false result. The printer pointer must not be null
// here; the caller has tested it before making the call.
void miniFp4Checked(IMiniFP4Printer *p, bool ok)
{
    if (!ok)
        throw EDeviceError(ErrorTextMiniFP4(p->GetLastErr_()).trimmed());
}

} // namespace

// One guard per command: a device error ends the device part with message 1144 (and the error's text).
template <class F> void TCashCommands::guarded(F &&deviceCall, bool withText)
{
    // Nothing thrown as EAppError or std::exception leaves this function, so a command goes on
    // after it even when the device failed. Code that must not run after a failure belongs inside
    // deviceCall.
    try {
        deviceCall();
    } catch (const EAppError &e) {
        // The error's text goes to the debug log in either case, as the message may show only the
        // general text 1144.
        WriteDebug(QStringLiteral("fiscal command: ") + e.message());
        m_prompts.message(withText ? ShellMessage(1144) + QStringLiteral("; ") + e.message()
                                   : ShellMessage(1144));
    } catch (const std::exception &e) {
        m_prompts.message(withText
                              ? ShellMessage(1144) + QStringLiteral("; ") + QString::fromLocal8Bit(e.what())
                              : ShellMessage(1144));
    }
}

// The key switch of the "Mariya301" register: the position the command needs (or 5) and the lock against
// other programs. True when the command may run; the caller unlocks afterwards.
bool TCashCommands::mariyaBegin(int position, QChar name)
{
    // A missing object is thrown as an error, while a wrong key position or a failed lock is told
    // to the person here and returned as false. The caller can therefore stay silent on false.
    auto *p = as<IMariya301Printer>(m_prn);
    if (!p)
        throw EDeviceError(QStringLiteral("Mariya301: нет объекта принтера"));
    const int key = p->GetPrinterKeyPosition();
    // Position 5 is accepted for any command. A report that needs 3, for example, runs with the
    // key at 3 or 5 and is refused at 1, where the message names the position by its letter.
    if (key != position && key != 5) {
        m_prompts.message(ShellMessage(1011) + QStringLiteral(" ") + name + QLatin1Char('.'));
        return false;
    }
    // The lock is tried last, so each earlier way out leaves nothing to unlock. Any answer but 1
    // means that it was not obtained.
    if (p->LockPrinter(1000) != 1) {
        m_prompts.message(ShellMessage(1012));
        return false;
    }
    return true;
}

// Returns false only when the command was not started; an error inside the command leaves as an
// exception, after the unlock. CashXReport and ArticleReport rely on this difference.
bool TCashCommands::withMariya(int position, QChar name,
                               const std::function<void(IMariya301Printer &)> &command)
{
    if (!mariyaBegin(position, name))
        return false;
    // The lock keeps other programs off the register: it is given back on every way out, a device error
    // included.
    struct Unlock {
        // Created only once mariyaBegin has succeeded, so a lock that was never obtained is not
        // released, and the pointer is known not to be null.
        IMariya301Printer *p;
        ~Unlock()
        {
            // The destructor may run while a device error is already on its way out. A second
            // exception leaving it would end the program, so a failed unlock is swallowed and the
            // first error survives.
            try {
                p->UnLockPrinter();
            } catch (...) {
            }
        }
    } unlock{as<IMariya301Printer>(m_prn)};
    command(*unlock.p);
    return true;
}

bool TCashCommands::askDates(QDate &from, QDate &to)
{
    // Both dates start at today, so accepting both questions unchanged gives a one-day report.
    // Refusing the first date skips the second question, and the caller then prints nothing.
    from = to = QDate::currentDate();
    return m_prompts.askDate(from) && m_prompts.askDate(to);
}

// Writes a date the way the configured model expects it: 5 March 2024 is "050324" for FPU550,
// Elite777 and MiniFP4, and "05/03/2024" for MiniFP54. Datecs and IKS do not use this text: their
// branches format the dates themselves or pass them as QDate.
QString TCashCommands::dateText(const QDate &d) const
{
    const QString &m = m_cfg.cashPrinter;
    if (is(m, "FPU550") || is(m, "Elite777") || is(m, "MiniFP4"))
        return d.toString(QStringLiteral("ddMMyy"));
    if (is(m, "MiniFP54"))
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    // The remaining models get the short format of the program's default locale, so this text
    // changes with the locale; MiniFP puts it into its report arguments.
    return QLocale().toString(d, QLocale::ShortFormat);
}

// Shows the driver's last error and returns without throwing, so the steps after it still run. The
// printer object is not tested here: callers have to do so first.
void TCashCommands::miniFpLastError()
{
    auto *p = as<IMiniFpPrinter>(m_prn);
    if (p->IDLastErr() != 0)
        m_prompts.message(p->TxtLastErr());
}

// The "MiniFP" report frame: access, the report, and the driver back to its normal mode in every case.
void TCashCommands::miniFpReport(const QString &proc, int value, const QString &arg)
{
    auto *p = as<IMiniFpPrinter>(m_prn);
    if (!p)
        throw EDeviceError(QStringLiteral("MiniFP: нет объекта принтера"));
    // The driver's mode has to be restored on both paths. The catch covers an error in the access
    // call or in the report, restores the mode and passes the error on to guarded; the call after
    // the block serves the normal path.
    try {
        p->InitFP(QStringLiteral("14"), m_cfg.accessPassword);
        p->ExecProcFP(proc, value, arg, QString());
        miniFpLastError();
    } catch (...) {
        p->InitFP(49, 48);
        throw;
    }
    p->InitFP(49, 48);
}

// Runs one parameterless driver command, passed as a member pointer. Values the command reads,
// such as the sum of a cash operation, must be set on shtrih beforehand.
void TCashCommands::shtrihCommand(bool admin, int (TDriver::*command)())
{
    if (!shtrih)
        throw EDeviceError(QStringLiteral("ShtrihM-FR-K: драйвер принтера не открыт"));
    // Reports need the administrator's password on this printer; cash and receipts the operator's.
    admin ? shtrih->SetAdminPassword() : shtrih->SetOperatorPassword();
    // A result other than zero is a refusal; it is thrown with the driver's own description, read
    // before another command can replace it.
    if ((shtrih->*command)() != 0)
        throw EDeviceError(shtrih->ResultCodeDescription());
}

// Tells the person that nothing was done, with a separate text when no register is chosen in the
// settings. It does not throw, so guarded adds no message 1144 and the command goes on after its
// device part.
void TCashCommands::notForModel(const QString &command)
{
    const QString &m = m_cfg.cashPrinter;
    m_prompts.message(
        m.trimmed().isEmpty()
            ? QStringLiteral("%1: фискальный регистратор не выбран в настройках рабочего места.").arg(command)
            : QStringLiteral("%1: у фискального регистратора «%2» нет такой команды, ничего не "
                             "напечатано.")
                  .arg(command, m));
}

// Finds a report by the name held in a shell message and runs it for the configured work day. It
// returns quietly when there is no report service, the name is not found or the report cannot be
// prepared.
void TCashCommands::shiftReport(int messageId, int outputKind)
{
    if (!m_reports)
        return;
    const int id = m_reports->ReportByName(ShellMessage(messageId));
    if (id <= 0 || !m_reports->Prepare(id))
        return;
    m_reports->InitParamByName(QStringLiteral("work_day_id"), m_cfg.workDayId);
    m_reports->MakeReport(outputKind, false);
}

// Registers cash put into the drawer (a positive amount) or taken out (a negative one), either on
// the fiscal register or only as a printed report.
void TCashCommands::CashServiceInput()
{
    QString text;
    if (!m_prompts.askAmount(text))
        return;
    const std::optional<qint64> parsed = ParseCashAmount(text);
    // Unreadable text and zero both end the command. From here on the amount is not zero, so a
    // test of its sign is enough to choose the direction.
    if (!parsed || *parsed == 0)
        return;
    const qint64 kopecks = *parsed;
    // Some drivers take hryvnia-like whole units with a fraction, others kopecks: 1250 here is
    // 12.5 for the first, while Mariya301 and IKS get the whole number itself.
    const double amount = double(kopecks) / 100.0;
    // The question is put only in fiscal mode. Outside it, or after the answer "no", the register
    // is left alone and just the report is made.
    const bool fiscal = m_cfg.fiscalMode() && m_prompts.askYesNo(ShellMessage(1010));
    if (!fiscal) {
        if (!m_reports)
            return;
        const int id = m_reports->ReportByName(ShellMessage(1021));
        if (id <= 0 || !m_reports->Prepare(id))
            return;
        const QDateTime now = QDateTime::currentDateTime();
        m_reports->InitParamByName(QStringLiteral("dat"),
                                   now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        m_reports->InitParamByName(QStringLiteral("work_day_id"), m_cfg.workDayId);
        m_reports->MakeReport(0, false);
        return;
    }
    const QString &m = m_cfg.cashPrinter;
    guarded([&] {
        // Datecs, MiniFP54, MiniFP, Elite777 and FPU550 receive the signed amount in one call.
        // MiniFP4, Mariya301, IKS and ShtrihM-FR-K need the direction told separately, with a
        // positive sum.
        if (IsDatecsModel(m)) {
            if (m_datecs)
                m_datecs->ServiceInputOutput(amount);
        } else if (is(m, "MiniFP54")) {
            if (auto *p = as<IMiniFP54Printer>(m_prn))
                ServiceInputOutputMiniFP54(*p, amount);
        } else if (is(m, "MiniFP")) {
            auto *p = as<IMiniFpPrinter>(m_prn);
            if (!p)
                return;
            // On this model the movement is framed as a check of its own, so the opening, InOut
            // and the closing have to stay in this order.
            p->ExecProcFP(QStringLiteral("BegChk"), 0, QString(), QString());
            miniFpLastError();
            p->InOut(0, amount);
            p->ExecProcFP(QStringLiteral("EndChk"), 0, QString(), QString());
        } else if (is(m, "Elite777")) {
            if (auto *p = as<IElite777Printer>(m_prn))
                p->InOut(amount);
        } else if (is(m, "FPU550")) {
            if (auto *p = as<IFpu550Printer>(m_prn)) {
                p->InOut(amount);
                fpu550Checked(p);
            }
        } else if (is(m, "MiniFP4")) {
            auto *p = as<IMiniFP4Printer>(m_prn);
            // The driver gets a local copy of the port, so whatever it does to the argument cannot
            // reach m_cfg. The other MiniFP4 branches do the same.
            int port = m_cfg.cashPort;
            if (p && amount > 0)
                p->Avans_(port, amount);
            else if (p)
                p->Incass_(port, -amount);
        } else if (is(m, "Mariya301")) {
            // The direction is the first argument and the sum is positive: -50.25 arrives as 0 and
            // 5025.
            if (!withMariya(1, QLatin1Char('P'),
                            [&](IMariya301Printer &p) { p.MoveCash(kopecks >= 0 ? 1 : 0, qAbs(kopecks)); }))
                return;
        } else if (is(m, "IKS")) {
            if (auto *p = as<IIksPrinter>(m_prn)) {
                if (kopecks > 0)
                    p->CashIn(int(kopecks));
                else
                    p->CashOut(int(-kopecks));
            }
        } else if (isShtrih(m)) {
            // The sum has to be set before the command that reads it. With no driver open this
            // step is skipped, and shtrihCommand then throws the error.
            if (shtrih)
                shtrih->setProperty(QStringLiteral("Summ1"), double(qAbs(kopecks)) / 100.0);
            shtrihCommand(false, kopecks > 0 ? &TDriver::CashIncome : &TDriver::CashOutcome);
        } else {
            notForModel(QStringLiteral("Внесение и выдача"));
        }
    });
}

void TCashCommands::CashReportByNum()
{
    // Other models are passed over without a message, because the same button also runs
    // CashReportByDate, which answers for them.
    if (!is(m_cfg.cashPrinter, "Mariya301"))
        return;
    guarded([&] {
        if (!withMariya(3, QLatin1Char('Z'), [&](IMariya301Printer &p) { p.PeriodicalFiscalReport(0, 0); }))
            return;
    });
}

void TCashCommands::CashReportByDate()
{
    const QString &m = m_cfg.cashPrinter;
    // This test must come before hasDateReport, which does not include the model: otherwise the
    // button would print the report by numbers and then claim that the command does not exist.
    if (is(m, "Mariya301"))
        return; // its report runs by numbers, from the same button
    // Checked before the dates are asked for, so nobody fills them in for a register that cannot
    // print the report.
    if (!hasDateReport(m)) {
        notForModel(QStringLiteral("Отчет по датам"));
        return;
    }
    QDate from, to;
    if (!askDates(from, to))
        return;
    const QString f = dateText(from), t = dateText(to);
    guarded([&] {
        if (IsDatecsModel(m)) {
            if (m_datecs)
                m_datecs->PrintReportByDate(0, from.toString(QStringLiteral("ddMMyy")),
                                            to.toString(QStringLiteral("ddMMyy")));
        } else if (is(m, "IKS")) {
            if (auto *p = as<IIksPrinter>(m_prn))
                PrintReportByDateIKS(*p, 0, from, to);
        } else if (is(m, "MiniFP54")) {
            if (auto *p = as<IMiniFP54Printer>(m_prn))
                PrintReportMiniFP54(*p, QStringLiteral("703"), f, t);
        } else if (is(m, "FPU550")) {
            if (auto *p = as<IFpu550Printer>(m_prn)) {
                p->PrintRepByDate(m_cfg.operatorPassword, f, t);
                fpu550Checked(p);
            }
        } else if (is(m, "Elite777")) {
            if (auto *p = as<IElite777Printer>(m_prn))
                p->PrintTaxReport(f, t);
        } else if (is(m, "MiniFP4")) {
            int port = m_cfg.cashPort;
            if (auto *p = as<IMiniFP4Printer>(m_prn))
                p->PeriodicRepShort_(port, f, t);
        } else if (is(m, "MiniFP")) {
            // The dates go inside a quoted argument list. Its leading 3 is what sets this report
            // apart from the one in CashMemoryByDate, which sends 1 in the same place.
            miniFpReport(QStringLiteral("FMReport"), 5, QStringLiteral("3,\"%1\",\"%2\",0,0").arg(f, t));
        }
    });
}

// Follows the same path as CashReportByDate, but with each model's full report where it has a
// separate call: kind 1 instead of 0 for Datecs and IKS, "702" instead of "703" for MiniFP54.
void TCashCommands::CashMemoryByDate()
{
    const QString &m = m_cfg.cashPrinter;
    if (!hasMemoryReport(m)) {
        notForModel(QStringLiteral("Отчет фискальной памяти по датам"));
        return;
    }
    QDate from, to;
    if (!askDates(from, to))
        return;
    const QString f = dateText(from), t = dateText(to);
    guarded([&] {
        if (IsDatecsModel(m)) {
            if (m_datecs)
                m_datecs->PrintReportByDate(1, from.toString(QStringLiteral("ddMMyy")),
                                            to.toString(QStringLiteral("ddMMyy")));
        } else if (is(m, "FPU550")) {
            if (auto *p = as<IFpu550Printer>(m_prn)) {
                p->PrintRepByDateFull(m_cfg.operatorPassword, f, t);
                fpu550Checked(p);
            }
        } else if (is(m, "MiniFP54")) {
            if (auto *p = as<IMiniFP54Printer>(m_prn))
                PrintReportMiniFP54(*p, QStringLiteral("702"), f, t);
        } else if (is(m, "Elite777")) {
            if (auto *p = as<IElite777Printer>(m_prn))
                p->PrintTaxReport(f, t);
        } else if (is(m, "MiniFP4")) {
            int port = m_cfg.cashPort;
            if (auto *p = as<IMiniFP4Printer>(m_prn))
                p->PeriodicReport_(port, f, t);
        } else if (is(m, "MiniFP")) {
            miniFpReport(QStringLiteral("FMReport"), 5, QStringLiteral("1,\"%1\",\"%2\",0,0").arg(f, t));
        } else if (is(m, "Mariya301")) {
            if (!withMariya(3, QLatin1Char('Z'),
                            [&](IMariya301Printer &p) { p.PeriodicalFiscalReportDate(from, to); }))
                return;
        } else if (is(m, "IKS")) {
            if (auto *p = as<IIksPrinter>(m_prn))
                PrintReportByDateIKS(*p, 1, from, to);
        }
    });
}

void TCashCommands::CashZReport()
{
    // The Z report ends the register's day, not the work day. The question shows the day's sales beside
    // what the register took (checks closed without a receipt make the difference) and the checks still
    // open, which stay in the work day.
    QString question = ShellMessage(1018);
    const int workDay = CurrentSession().WorkDayID;
    if (workDay > 0) {
        // The sales and open checks are only extra information for the question. If they cannot be
        // read, the error goes to the debug log and the plain question is still asked, so a
        // database failure does not block the Z report.
        try {
            QString about = CashOperations::DaySalesText(CashOperations::DaySales(workDay));
            const QStringList open = CashOperations::OpenChecksOfWorkDay(workDay);
            if (!open.isEmpty())
                about += QStringLiteral("\n\n") + CashOperations::OpenChecksBeforeZ(open);
            // The question itself stays last, below the sales and the list of open checks. It is
            // joined only after both reads succeed, so a failure midway leaves it unchanged.
            question = about + QStringLiteral("\n\n") + question;
        } catch (const EAppError &e) {
            WriteDebug(QStringLiteral("the day's checks before the Z report: ") + e.message());
        }
    }
    if (!m_prompts.askYesNo(question))
        return;
    const QString &m = m_cfg.cashPrinter;
    // Only MiniFP offers a choice of three Z reports. It is made before the device part, and
    // leaving it without a choice cancels the command.
    int variant = 0;
    if (is(m, "MiniFP")) {
        const QString pad(20, QLatin1Char(' '));
        variant =
            m_prompts.chooseLine({pad + QStringLiteral("Z №1") + pad, pad + QStringLiteral("Z №2") + pad,
                                  pad + QStringLiteral("Z №3") + pad});
        // This range also protects the args lookup further down, which uses variant - 1 as its
        // index: the second line gives variant 2 and so "49".
        if (variant < 1 || variant > 3)
            return;
    }
    // The true passed at the end makes a failure show the error's own text after message 1144.
    guarded(
        [&] {
            if (IsDatecsModel(m)) {
                if (m_datecs)
                    m_datecs->PrintZReport();
            } else if (is(m, "MiniFP54")) {
                if (auto *p = as<IMiniFP54Printer>(m_prn))
                    PrintReportMiniFP54(*p, QStringLiteral("Z1"), QString(), QString());
            } else if (is(m, "Elite777")) {
                if (auto *p = as<IElite777Printer>(m_prn))
                    p->ZReport();
            } else if (is(m, "MiniFP4")) {
                int port = m_cfg.cashPort;
                if (auto *p = as<IMiniFP4Printer>(m_prn))
                    p->DayClrReport_(port);
            } else if (is(m, "FPU550")) {
                if (auto *p = as<IFpu550Printer>(m_prn)) {
                    p->ZReport(m_cfg.operatorPassword);
                    fpu550Checked(p);
                }
            } else if (is(m, "MiniFP")) {
                static const char *const args[] = {"48", "49", "21"};
                miniFpReport(QStringLiteral("PrintReport"), 1, QString::fromLatin1(args[variant - 1]));
            } else if (is(m, "Mariya301")) {
                if (!withMariya(3, QLatin1Char('Z'), [&](IMariya301Printer &p) { p.ZReport(); }))
                    return;
            } else if (is(m, "IKS")) {
                if (auto *p = as<IIksPrinter>(m_prn))
                    p->PrintZReport(0);
            } else if (isShtrih(m)) {
                shtrihCommand(true, &TDriver::PrintReportWithCleaning);
            } else {
                notForModel(QStringLiteral("Z-отчет"));
            }
        },
        true);
}

// May print two reports: the register's X report in fiscal mode, then the work day's report in
// standard mode. The two modes are tested separately, so one call can do both.
void TCashCommands::CashXReport()
{
    const QString &m = m_cfg.cashPrinter;
    if (m_cfg.fiscalMode()) {
        // A return inside the lambda leaves only the lambda, so a Mariya301 refusal is carried out
        // through this flag. A device error or an unsupported model does not set it, and the work
        // day's report still follows.
        bool refused = false;
        guarded([&] {
            if (IsDatecsModel(m)) {
                // Besides the library, the port must have been opened; otherwise nothing is sent
                // to the register.
                if (m_datecs && m_cfg.datecsPortOpened)
                    m_datecs->PrintXReport();
            } else if (is(m, "IKS")) {
                if (auto *p = as<IIksPrinter>(m_prn))
                    p->PrintXReport(0);
            } else if (is(m, "FPU550")) {
                if (auto *p = as<IFpu550Printer>(m_prn)) {
                    p->XReport(m_cfg.operatorPassword);
                    fpu550Checked(p);
                }
            } else if (is(m, "Elite777")) {
                if (auto *p = as<IElite777Printer>(m_prn))
                    p->XReport();
            } else if (is(m, "MiniFP4")) {
                int port = m_cfg.cashPort;
                if (auto *p = as<IMiniFP4Printer>(m_prn))
                    p->DayReport_(port);
            } else if (is(m, "MiniFP54")) {
                if (auto *p = as<IMiniFP54Printer>(m_prn))
                    PrintXReportMiniFP54(*p);
            } else if (is(m, "MiniFP")) {
                miniFpReport(QStringLiteral("PrintReport"), 1, QStringLiteral("10"));
            } else if (is(m, "Mariya301")) {
                if (!withMariya(2, QLatin1Char('X'), [&](IMariya301Printer &p) { p.XReport(); })) {
                    refused = true;
                    return;
                }
            } else if (isShtrih(m)) {
                shtrihCommand(true, &TDriver::PrintReportWithoutCleaning);
            } else {
                notForModel(QStringLiteral("X-отчет"));
            }
        });
        if (refused)
            return;
    }
    // The report is about a work day, so without an open one (an id of 0 or less) there is nothing
    // to ask for.
    if (m_cfg.standardMode() && m_cfg.workDayId > 0)
        shiftReport(1017, 2);
}

// Built like CashXReport, with the same handling of a refusal, but for sales by article. MiniFP54
// and ShtrihM-FR-K have no branch here and get the message from notForModel.
void TCashCommands::ArticleReport()
{
    const QString &m = m_cfg.cashPrinter;
    if (m_cfg.fiscalMode()) {
        bool refused = false;
        guarded([&] {
            if (IsDatecsModel(m)) {
                if (m_datecs)
                    m_datecs->PrintArticleReport(m_cfg.operatorPassword.toLatin1(), 'S');
            } else if (is(m, "MiniFP")) {
                miniFpReport(QStringLiteral("PrintReport"), 1, QStringLiteral("20"));
            } else if (is(m, "Elite777")) {
                if (auto *p = as<IElite777Printer>(m_prn))
                    p->PrintRepByArt(0);
            } else if (is(m, "FPU550")) {
                if (auto *p = as<IFpu550Printer>(m_prn)) {
                    p->PrintRepByArt(m_cfg.operatorPassword, 2);
                    fpu550Checked(p);
                }
            } else if (is(m, "IKS")) {
                if (auto *p = as<IIksPrinter>(m_prn))
                    p->PrintArtZReport(0);
            } else if (is(m, "MiniFP4")) {
                int port = m_cfg.cashPort;
                if (auto *p = as<IMiniFP4Printer>(m_prn))
                    p->ArtReport_(port, QString(), QString());
            } else if (is(m, "Mariya301")) {
                if (!withMariya(2, QLatin1Char('X'), [&](IMariya301Printer &p) { p.ArticleReport(); })) {
                    refused = true;
                    return;
                }
            } else {
                notForModel(QStringLiteral("Отчет по артикулам"));
            }
        });
        if (refused)
            return;
    }
    if (m_cfg.standardMode() && m_cfg.workDayId > 0)
        shiftReport(1142, 2);
}

// Mariya301 alone has this report; any other model gets a message and the device is not touched.
void TCashCommands::DiscountReport()
{
    if (!is(m_cfg.cashPrinter, "Mariya301")) {
        notForModel(QStringLiteral("Отчет по скидкам"));
        return;
    }
    guarded([&] {
        if (!withMariya(2, QLatin1Char('X'), [&](IMariya301Printer &p) { p.DiscountReport(); }))
            return;
    });
}

// Voids the receipt on the register. Models that answer the void are checked, so a refusal reaches
// the person as an error instead of passing for a success.
void TCashCommands::CalcelCheck()
{
    const QString &m = m_cfg.cashPrinter;
    guarded([&] {
        if (IsDatecsModel(m)) {
            if (m_datecs)
                m_datecs->CancelReceipt();
        } else if (is(m, "IKS")) {
            if (auto *p = as<IIksPrinter>(m_prn)) {
                // Reset is what cancels on this model, and Failed tells how it went, so the check
                // has to come straight after it.
                p->Reset();
                iksChecked(p);
            }
        } else if (is(m, "Elite777")) {
            if (auto *p = as<IElite777Printer>(m_prn))
                elite777Checked(p->CancelReceipt());
        } else if (is(m, "MiniFP4")) {
            int port = m_cfg.cashPort;
            if (auto *p = as<IMiniFP4Printer>(m_prn))
                miniFp4Checked(p, p->AnnulCheck_(port));
        } else if (is(m, "MiniFP54")) {
            if (auto *p = as<IMiniFP54Printer>(m_prn))
                CancelReceiptMiniFP54(*p);
        } else if (is(m, "MiniFP")) {
            if (auto *p = as<IMiniFpPrinter>(m_prn)) {
                p->ExecProcFP(QStringLiteral("VoidChk"), 0, QString(), QString());
                miniFpLastError();
            }
        } else if (is(m, "Mariya301")) {
            // The register answers the void: a refusal ends the command with its text.
            if (!withMariya(1, QLatin1Char('P'), [&](IMariya301Printer &p) {
                    // Zero is the refusal here. The throw passes through withMariya, which
                    // releases the lock, and ends in guarded.
                    if (p.AbortCheck() == 0)
                        throw EDeviceError(p.lastError().isEmpty() ? QStringLiteral("Mariya301: ошибка")
                                                                   : p.lastError());
                }))
                return;
        } else if (isShtrih(m)) {
            shtrihCommand(false, &TDriver::CancelCheck);
        } else {
            notForModel(QStringLiteral("Аннулирование чека"));
        }
    });
}

// Asks the register to repeat a receipt it holds itself: no receipt data is passed from here in
// any of the branches.
void TCashCommands::PrintReceiptCopy()
{
    const QString &m = m_cfg.cashPrinter;
    guarded([&] {
        if (IsDatecsModel(m)) {
            if (m_datecs)
                m_datecs->PrintReceiptCopy();
        } else if (is(m, "MiniFP")) {
            if (auto *p = as<IMiniFpPrinter>(m_prn)) {
                p->ExecProcFP(QStringLiteral("CopyChk"), 0, QString(), QString());
                miniFpLastError();
            }
        } else if (is(m, "MiniFP54")) {
            if (auto *p = as<IMiniFP54Printer>(m_prn))
                PrintReceiptCopyMiniFP54(*p);
        } else if (is(m, "Mariya301")) {
            if (!withMariya(1, QLatin1Char('P'), [&](IMariya301Printer &p) { p.CheckCopy(); }))
                return;
        } else if (is(m, "IKS")) {
            if (auto *p = as<IIksPrinter>(m_prn))
                p->PrintReceiptCopy();
        } else if (isShtrih(m)) {
            shtrihCommand(false, &TDriver::RepeatDocument);
        } else {
            notForModel(QStringLiteral("Копия чека"));
        }
    });
}

// Meant for Mariya301 alone; with another model it does nothing and shows nothing. A missing
// printer object is thrown, so guarded reports it like a device failure.
void TCashCommands::NullZReport()
{
    if (!is(m_cfg.cashPrinter, "Mariya301"))
        return;
    guarded([&] {
        auto *p = as<IMariya301Printer>(m_prn);
        if (!p)
            throw EDeviceError(QStringLiteral("Mariya301: нет объекта принтера"));
        p->PrintZeroZReport();
    });
}
