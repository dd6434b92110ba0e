/*
 * Maps class names to factories for fiscal printers, scales and Datecs libraries, and supplies
 * simulators that write each command to a DeviceCallLog instead of driving hardware. A caller asks
 * for an object by class name, the registry finds the factory, and the factory picks the type by
 * model. The registry is shared by the whole program and starts with the printer and scales
 * simulators; Datecs factories have to be registered before a handle can be had. The functions at
 * the end build the text commands of the MiniFP54 and turn its error codes into EDeviceError, and
 * format dates for the IKS.
 */
#include "fiscal/FiscalDevices.h"

#include "core/PrgSettings.h"
#include "fiscal/ReceiptContract.h"

#include <QHash>

// Simulates a device that throws. The call is stored before the check, so a failed call still
// appears in calls.
void DeviceCallLog::record(const QString &call)
{
    calls << call;
    // The name is the text before the first parenthesis: "OpenPort(1,9600)" is looked up as
    // "OpenPort". A record without a parenthesis is looked up whole, so making a setter fail takes
    // the entry with its value, such as "Active=true".
    const QString method = call.section(QLatin1Char('('), 0, 0);
    if (failing.contains(method))
        throw EDeviceError(QStringLiteral("%1 failed").arg(method));
}

namespace
{

// The fiscal and scales tables are keyed by class name, the datecs table by library file name.
// Nothing is put into datecs here, so DatecsLibraryHandle returns null until RegisterDatecsLibrary
// has been called.
struct Registry {
    QHash<QString, FiscalFactory> fiscal;
    QHash<QString, ScalesFactory> scales;
    QHash<QString, DatecsFactory> datecs;
    Registry()
    {
        fiscal.insert(kFiscalSimulatorClass, &CreateFiscalSimulator);
        scales.insert(kScalesSimulatorClass, &CreateScalesSimulator);
    }
};

// Built on the first call and then shared. The language makes that construction happen once even
// with several threads, but the tables themselves have no lock, so registering must not run
// alongside other uses.
Registry &registry()
{
    static Registry r;
    return r;
}

// Joins with bare commas and no quoting, so an argument that itself contains a comma looks like
// two in the log.
QString args(std::initializer_list<QString> list)
{
    return QStringList(list).join(QLatin1Char(','));
}
QString n(qint64 v)
{
    return QString::number(v);
}
// Fifteen significant digits keep a sum such as 1234567.89 whole, where the default of six would
// log 1.23457e+06. Trailing zeros are dropped: 12.50 is logged as 12.5.
QString num(double v)
{
    return QString::number(v, 'g', 15);
}
// An invalid date gives an empty text, so it shows in the log as an empty argument.
QString dmy(const QDate &d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}
// Device passwords are secrets: a simulator records that one was given, never its value.
const QString kHidden = QStringLiteral("***");

// Common part of the printer simulators, also used on its own for models with no class of their
// own. The virtual base leaves a single IFiscalPrinter in each model class, so the conversion to
// IFiscalPrinter in CreateFiscalSimulator is unambiguous.
class SimBase : public virtual IFiscalPrinter
{
public:
    explicit SimBase(const QString &model) : m_model(model) {}
    QString model() const override { return m_model; }
    // The pointer leads to a member, so it is valid only while the simulator exists.
    DeviceCallLog *simulatorLog() override { return &log; }
    DeviceCallLog log;

private:
    QString m_model;
};

class SamsungSim : public SimBase, public ISamsungER350Printer
{
public:
    using SimBase::SimBase;
    void setNomKA(const QString &v) override { log.record("NomKA=" + v); }
    void setIMod(int v) override { log.record("iMod=" + QString::number(v)); }
    void OnSupport() override { log.record("OnSupport()"); }
};
class Mini500Sim : public SimBase, public IMini500Printer
{
public:
    using SimBase::SimBase;
};
class MiniFP54Sim : public SimBase, public IMiniFP54Printer
{
public:
    using SimBase::SimBase;
    // A non-zero errorCode in the log plays a refusal by the register: SendMiniFP54 then throws
    // with errorText. This is separate from the failing list, which makes record itself throw
    // before any code is returned.
    int SendCommand(const QString &command) override
    {
        log.record("SendCommand(" + command + ")");
        return log.errorCode;
    }
    QString ErrorText(int) override { return log.errorText; }
};
// The port is passed by reference, but the simulator only reads it and leaves the caller's
// variable unchanged.
class MiniFP4Sim : public SimBase, public IMiniFP4Printer
{
public:
    using SimBase::SimBase;
    void Avans_(int &port, double amount) override
    {
        log.record("Avans_(" + args({n(port), num(amount)}) + ")");
    }
    void Incass_(int &port, double amount) override
    {
        log.record("Incass_(" + args({n(port), num(amount)}) + ")");
    }
    void PeriodicRepShort_(int &port, const QString &from, const QString &to) override
    {
        log.record("PeriodicRepShort_(" + args({n(port), from, to}) + ")");
    }
    void PeriodicReport_(int &port, const QString &from, const QString &to) override
    {
        log.record("PeriodicReport_(" + args({n(port), from, to}) + ")");
    }
    void DayClrReport_(int &port) override { log.record("DayClrReport_(" + n(port) + ")"); }
    void DayReport_(int &port) override { log.record("DayReport_(" + n(port) + ")"); }
    void ArtReport_(int &port, const QString &a, const QString &b) override
    {
        log.record("ArtReport_(" + args({n(port), a, b}) + ")");
    }
    // True means success here, the reverse of the methods that return an error code: errorCode 0
    // gives true.
    bool AnnulCheck_(int &port) override
    {
        log.record("AnnulCheck_(" + n(port) + ")");
        return log.errorCode == 0;
    }
    // Being const, it cannot add to the log, so asking for the error leaves no trace in calls.
    QString GetLastErr_() const override { return QString::number(log.errorCode); }
};
class IksSim : public SimBase, public IIksPrinter
{
public:
    using SimBase::SimBase;
    void OpenEx(int &port, int &speed) override
    {
        log.record("OpenEx(" + args({QString::number(port), QString::number(speed)}) + ")");
    }
    void RegisterCashier(int a, int b, const QString &name) override
    {
        log.record("RegisterCashier(" + args({QString::number(a), QString::number(b), name}) + ")");
    }
    void UnRegisterCashier(int a, int b) override
    {
        log.record("UnRegisterCashier(" + args({QString::number(a), QString::number(b)}) + ")");
    }
    void Close() override { log.record("Close()"); }
    void PrintZReportByDate(const QString &from, const QString &to, int kind) override
    {
        log.record("PrintZReportByDate(" + args({from, to, QString::number(kind)}) + ")");
    }
    void CashIn(int kopecks) override { log.record("CashIn(" + n(kopecks) + ")"); }
    void CashOut(int kopecks) override { log.record("CashOut(" + n(kopecks) + ")"); }
    void PrintZReport(int v) override { log.record("PrintZReport(" + n(v) + ")"); }
    void PrintXReport(int v) override { log.record("PrintXReport(" + n(v) + ")"); }
    void PrintArtZReport(int v) override { log.record("PrintArtZReport(" + n(v) + ")"); }
    void Reset() override { log.record("Reset()"); }
    void PrintReceiptCopy() override { log.record("PrintReceiptCopy()"); }
    // Failed and ErrorMessage only report the state set in the log and are not recorded. Failed
    // depends on errorCode alone, so an errorText without a code does not count as a failure.
    bool Failed() const override { return log.errorCode != 0; }
    QString ErrorMessage() const override { return log.errorText; }
};
class Fpu550Sim : public SimBase, public IFpu550Printer
{
public:
    using SimBase::SimBase;
    void OpenPort(int port, int speed) override
    {
        log.record("OpenPort(" + args({QString::number(port), QString::number(speed)}) + ")");
    }
    // Asking for the error is itself a recorded call, so it appears in calls after the command it
    // checks.
    int LastError() override
    {
        log.record("LastError()");
        return log.errorCode;
    }
    void ClosePort() override { log.record("ClosePort()"); }
    void InOut(double amount) override { log.record("InOut(" + num(amount) + ")"); }
    // The first argument is left unnamed and logged as ***, which keeps its place in the argument
    // list without revealing it. The other reports of this class do the same.
    void PrintRepByDate(const QString &, const QString &from, const QString &to) override
    {
        log.record("PrintRepByDate(" + args({kHidden, from, to}) + ")");
    }
    void PrintRepByDateFull(const QString &, const QString &from, const QString &to) override
    {
        log.record("PrintRepByDateFull(" + args({kHidden, from, to}) + ")");
    }
    void ZReport(const QString &) override { log.record("ZReport(" + kHidden + ")"); }
    void XReport(const QString &) override { log.record("XReport(" + kHidden + ")"); }
    void PrintRepByArt(const QString &, int kind) override
    {
        log.record("PrintRepByArt(" + args({kHidden, n(kind)}) + ")");
    }
};
class Mariya301Sim : public SimBase, public IMariya301Printer
{
public:
    using SimBase::SimBase;
    void Init(int port) override { log.record("Init(" + QString::number(port) + ")"); }
    void Done() override { log.record("Done()"); }
    // The value is looked up by the bare method name, whereas the record carries the parentheses.
    int GetPrinterKeyPosition() override
    {
        log.record("GetPrinterKeyPosition()");
        return log.returned(QStringLiteral("GetPrinterKeyPosition"), 5);
    }
    int LockPrinter(int waitMs) override
    {
        log.record("LockPrinter(" + n(waitMs) + ")");
        return log.returned(QStringLiteral("LockPrinter"), 1);
    }
    void UnLockPrinter() override { log.record("UnLockPrinter()"); }
    void MoveCash(int direction, qint64 kopecks) override
    {
        log.record("MoveCash(" + args({n(direction), n(kopecks)}) + ")");
    }
    void PeriodicalFiscalReport(int a, int b) override
    {
        log.record("PeriodicalFiscalReport(" + args({n(a), n(b)}) + ")");
    }
    // The dates come by reference but are not changed; they are logged as day.month.year, such as
    // 05.03.2024.
    void PeriodicalFiscalReportDate(QDate &from, QDate &to) override
    {
        log.record("PeriodicalFiscalReportDate(" + args({dmy(from), dmy(to)}) + ")");
    }
    void ZReport() override { log.record("ZReport()"); }
    void XReport() override { log.record("XReport()"); }
    void ArticleReport() override { log.record("ArticleReport()"); }
    void DiscountReport() override { log.record("DiscountReport()"); }
    int AbortCheck() override
    {
        log.record("AbortCheck()");
        return log.returned(QStringLiteral("AbortCheck"), 1);
    }
    void CheckCopy() override { log.record("CheckCopy()"); }
    void PrintZeroZReport() override { log.record("PrintZeroZReport()"); }
    QString lastError() const override { return log.errorText; }
};
class MiniFpSim : public SimBase, public IMiniFpPrinter
{
public:
    using SimBase::SimBase;
    void FindFP(int v) override { log.record("FindFP(" + QString::number(v) + ")"); }
    void InitFP(int a, int b) override
    {
        log.record("InitFP(" + args({QString::number(a), QString::number(b)}) + ")");
    }
    // Both InitFP overloads are recorded under the same name, so the entry "InitFP" in failing
    // stops either of them. In this one the second argument is logged as ***.
    void InitFP(const QString &mode, const QString &) override
    {
        log.record("InitFP(" + args({mode, kHidden}) + ")");
    }
    void InOut(int a, double amount) override { log.record("InOut(" + args({n(a), num(amount)}) + ")"); }
    void ExecProcFP(const QString &proc, int v, const QString &a, const QString &b) override
    {
        log.record("ExecProcFP(" + args({proc, QString::number(v), a, b}) + ")");
    }
    // Both error queries are recorded, so they go through the failing check too and can throw
    // instead of answering.
    int IDLastErr() override
    {
        log.record("IDLastErr()");
        return log.errorCode;
    }
    QString TxtLastErr() override
    {
        log.record("TxtLastErr()");
        return log.errorText;
    }
    void CloseFP() override { log.record("CloseFP()"); }
};
class Elite777Sim : public SimBase, public IElite777Printer
{
public:
    using SimBase::SimBase;
    void setDebugger(bool on) override { log.record(QStringLiteral("Debugger=") + (on ? "true" : "false")); }
    void OpenPort(int port, int speed) override
    {
        log.record("OpenPort(" + args({QString::number(port), QString::number(speed)}) + ")");
    }
    void ClosePort() override { log.record("ClosePort()"); }
    void InOut(double amount) override { log.record("InOut(" + num(amount) + ")"); }
    void PrintTaxReport(const QString &from, const QString &to) override
    {
        log.record("PrintTaxReport(" + args({from, to}) + ")");
    }
    void ZReport() override { log.record("ZReport()"); }
    void XReport() override { log.record("XReport()"); }
    void PrintRepByArt(int kind) override { log.record("PrintRepByArt(" + n(kind) + ")"); }
    int CancelReceipt() override
    {
        log.record("CancelReceipt()");
        return log.errorCode;
    }
};

// Stands apart from SimBase because a Datecs library is reached through IDatecsLibrary, not
// IFiscalPrinter. Its commands return errorCode, so a test can choose between a refusal by code
// and an exception by way of failing.
class DatecsSim : public IDatecsLibrary
{
public:
    int OpenPort(const QString &port, int speed) override
    {
        log.record("OpenPort(" + args({port, QString::number(speed)}) + ")");
        return log.errorCode;
    }
    void ClosePort() override { log.record("ClosePort()"); }
    int ServiceInputOutput(double amount) override
    {
        return call("ServiceInputOutput(" + QString::number(amount) + ")");
    }
    int PrintReportByDate(int kind, const QString &from, const QString &to) override
    {
        return call("PrintReportByDate(" + args({QString::number(kind), from, to}) + ")");
    }
    int PrintZReport() override { return call("PrintZReport()"); }
    int PrintXReport() override { return call("PrintXReport()"); }
    int CancelReceipt() override { return call("CancelReceipt()"); }
    int PrintReceiptCopy() override { return call("PrintReceiptCopy()"); }
    int PrintArticleReport(const QByteArray &, char kind) override
    {
        // The operator's password is a secret: it is not recorded.
        return call("PrintArticleReport(" + QString(QLatin1Char(kind)) + ")");
    }
    DeviceCallLog *simulatorLog() override { return &log; }
    DeviceCallLog log;

private:
    // The order matters: record may throw, and then no code is returned.
    int call(const QString &c)
    {
        log.record(c);
        return log.errorCode;
    }
};

class DigiSim : public IDigiScales
{
public:
    void setCom(const QString &port) override { log.record("com=" + port); }
    void setActive(bool on) override { log.record(QStringLiteral("Active=") + (on ? "true" : "false")); }
    void setMode(int mode) override { log.record("Mode=" + QString::number(mode)); }
    // The reading comes from texts under the key "GetScaleData()", parentheses included; without
    // an entry it is "0".
    QString GetScaleData() override
    {
        log.record(QStringLiteral("GetScaleData()"));
        return log.texts.value(QStringLiteral("GetScaleData()"), QStringLiteral("0"));
    }
    bool Stable() override
    {
        log.record(QStringLiteral("Stable"));
        return log.returned(QStringLiteral("Stable"), 1) != 0;
    }
    DeviceCallLog *simulatorLog() override { return &log; }
    DeviceCallLog log;
};
class BtaSim : public IBtaScales
{
public:
    void SetComPortNum(const QString &port) override { log.record("SetComPortNum(" + port + ")"); }
    void Enable() override { log.record("Enable()"); }
    void Disable() override { log.record("Disable()"); }
    double GetWeight(int channel) override
    {
        const QString call = QStringLiteral("GetWeight(%1)").arg(channel);
        log.record(call);
        return log.texts.value(call, QStringLiteral("0")).toDouble();
    }
    DeviceCallLog *simulatorLog() override { return &log; }
    DeviceCallLog log;
};

} // namespace

// Registering a name again replaces its factory, and an empty factory removes the name, including
// the built-in simulator's. The name is stored as given but looked up trimmed, so it must have no
// spaces around it.
void RegisterFiscalClass(const QString &className, FiscalFactory factory)
{
    if (factory)
        registry().fiscal.insert(className, std::move(factory));
    else
        registry().fiscal.remove(className);
}

void RegisterScalesClass(const QString &className, ScalesFactory factory)
{
    if (factory)
        registry().scales.insert(className, std::move(factory));
    else
        registry().scales.remove(className);
}

// The key is the file name that DatecsLibraryName returns, not the model. A factory registered for
// one file serves each model that maps to it and receives the model as its argument.
void RegisterDatecsLibrary(const QString &libraryName, DatecsFactory factory)
{
    if (factory)
        registry().datecs.insert(libraryName, std::move(factory));
    else
        registry().datecs.remove(libraryName);
}

// Compares whole names with case, so "MiniFP" does not cover other models that begin with it.
// SamsungER350 is not in the list although it has a simulator class.
bool PrintsToSimulatorOnly(const QString &model)
{
    static const QStringList models = {"Elite777", "FPU550", "IKS",    "Mariya301",
                                       "Mini500",  "MiniFP", "MiniFP4", "MiniFP54"};
    return models.contains(model);
}

QString SimulatorOnlyText()
{
    return QStringLiteral("Эта модель печатает только на встроенный имитатор регистратора: настоящий аппарат "
                          "не подключается.");
}

// Never returns null: an unknown class and a factory that yields nothing both end in EDeviceError.
// The messages quote the name as it was given, spaces included.
std::unique_ptr<IFiscalPrinter> CreateFiscalObject(const QString &className, const QString &model)
{
    // For an unknown name value() returns an empty factory, which the next test catches. The
    // factory is a copy, so it stays usable even if the registry changes while it runs.
    const auto f = registry().fiscal.value(className.trimmed());
    if (!f)
        throw EDeviceError(QStringLiteral("Класс не зарегистрирован: ") + className);
    auto obj = f(model);
    if (!obj)
        throw EDeviceError(QStringLiteral("Не удалось создать объект ") + className);
    return obj;
}

std::unique_ptr<IScales> CreateScalesObject(const QString &className, const QString &scaleType)
{
    // Trimmed in the same way as the printer class names, so a name stored with stray spaces is
    // still found.
    const auto f = registry().scales.value(className.trimmed());
    if (!f)
        throw EDeviceError(QStringLiteral("Класс не зарегистрирован: ") + className);
    auto obj = f(scaleType);
    if (!obj)
        throw EDeviceError(QStringLiteral("Не удалось создать объект ") + className);
    return obj;
}

bool IsDatecsModel(const QString &model)
{
    return model == QLatin1String("DatecsFP3530T") || model == QLatin1String("DatecsFP77") ||
           model == QLatin1String("DatecsFP3141T");
}

// Any model other than the first two falls through to the last name, even one that is not a
// Datecs, so IsDatecsModel has to be asked first.
QString DatecsLibraryName(const QString &model)
{
    if (model == QLatin1String("DatecsFP3530T"))
        return QStringLiteral("fpl.dll");
    if (model == QLatin1String("DatecsFP77"))
        return QStringLiteral("fplnd.dll");
    return QStringLiteral("FPRegT.dll");
}

// Unlike CreateFiscalObject this does not throw when nothing is registered: the result is null and
// the caller must test it before use.
std::unique_ptr<IDatecsLibrary> DatecsLibraryHandle(const QString &model)
{
    const auto f = registry().datecs.value(DatecsLibraryName(model));
    return f ? f(model) : nullptr;
}

std::unique_ptr<IFiscalPrinter> CreateFiscalSimulator(const QString &model)
{
    if (model == QLatin1String("SamsungER350"))
        return std::make_unique<SamsungSim>(model);
    if (model == QLatin1String("Mini500"))
        return std::make_unique<Mini500Sim>(model);
    if (model == QLatin1String("IKS"))
        return std::make_unique<IksSim>(model);
    if (model == QLatin1String("FPU550"))
        return std::make_unique<Fpu550Sim>(model);
    if (model == QLatin1String("MiniFP54"))
        return std::make_unique<MiniFP54Sim>(model);
    if (model == QLatin1String("Mariya301"))
        return std::make_unique<Mariya301Sim>(model);
    if (model == QLatin1String("MiniFP"))
        return std::make_unique<MiniFpSim>(model);
    if (model == QLatin1String("MiniFP4"))
        return std::make_unique<MiniFP4Sim>(model);
    if (model == QLatin1String("Elite777"))
        return std::make_unique<Elite777Sim>(model);
    // An unrecognised model still gets an object with a name and a log, but without the commands
    // of any model's interface, so a cast to such an interface fails.
    return std::make_unique<SimBase>(model);
}

std::unique_ptr<IScales> CreateScalesSimulator(const QString &scaleType)
{
    // Only the start of the name counts, with case: "BTA60" gives the BTA simulator, and any other
    // text, an empty one included, gives the Digi one.
    if (scaleType.startsWith(QLatin1String("BTA")))
        return std::make_unique<BtaSim>();
    return std::make_unique<DigiSim>();
}

// The model is ignored, as one simulator serves them all. The signature fits DatecsFactory, so the
// function can be passed to RegisterDatecsLibrary.
std::unique_ptr<IDatecsLibrary> CreateDatecsSimulator(const QString &)
{
    return std::make_unique<DatecsSim>();
}

namespace
{

// Turns the register's return code into an exception, so the functions below need no checks of
// their own. Zero is success; for any other code the text is fetched from the same printer.
void SendMiniFP54(IMiniFP54Printer &prn, const QString &command)
{
    if (const int code = prn.SendCommand(command))
        throw EDeviceError(prn.ErrorText(code));
}

// Writes two decimals with a point whatever the locale: 12.5 becomes "12.50".
QString MiniFP54Amount(double amount)
{
    return QString::number(amount, 'f', 2);
}

} // namespace

// The fiscal printing routines send further commands around these (port, cashier); the service commands
// need only the command itself here.
void ServiceInputOutputMiniFP54(IMiniFP54Printer &prn, double amount)
{
    // The sign travels as a separate flag and the amount without it: 100 gives
    // "in_out;0;0;0;0;100.00;" and -50.5 gives "in_out;0;0;0;1;50.50;". Zero is sent with flag 0.
    SendMiniFP54(
        prn, QStringLiteral("in_out;0;0;0;%1;%2;").arg(amount < 0 ? 1 : 0).arg(MiniFP54Amount(qAbs(amount))));
}

// Blocks the caller for the delay at the end, whether the report was accepted or refused.
void PrintReportMiniFP54(IMiniFP54Printer &prn, const QString &code, const QString &from, const QString &to)
{
    QString cmd = QStringLiteral("execute_report;") + code + QLatin1Char(';') + Settings::FiscalReportCode +
                  QLatin1Char(';');
    // Empty dates are left out together with their semicolon, for reports without a period. The
    // fields are told apart by position, so a caller that gives to must give from as well, or to
    // would take its place.
    if (!from.isEmpty())
        cmd += from + QLatin1Char(';');
    if (!to.isEmpty())
        cmd += to + QLatin1Char(';');
    // The register prints a report for a while: the next command waits, also after a refusal.
    try {
        SendMiniFP54(prn, cmd);
    } catch (...) {
        // The bare throw passes on the original exception after the wait. The delay after the
        // block is then skipped, so each path waits once.
        FiscalDelay(10000);
        throw;
    }
    FiscalDelay(10000);
}

void PrintXReportMiniFP54(IMiniFP54Printer &prn)
{
    // The command ends with the report code, and the function returns without the delay that
    // PrintReportMiniFP54 makes.
    SendMiniFP54(prn, QStringLiteral("execute_X_report;") + Settings::FiscalReportCode);
}

void CancelReceiptMiniFP54(IMiniFP54Printer &prn)
{
    SendMiniFP54(prn, QStringLiteral("cancel_receipt;"));
}

void PrintReceiptCopyMiniFP54(IMiniFP54Printer &prn)
{
    SendMiniFP54(prn, QStringLiteral("print_receipt_copy;"));
}

// The kind comes first here but last in the printer's own method. 5 March 2024 is sent as
// "05032024"; an invalid date would be sent as an empty text, so the dates must be checked before
// the call.
void PrintReportByDateIKS(IIksPrinter &prn, int kind, const QDate &from, const QDate &to)
{
    // The register wants day, month and four-digit year without separators, whatever the locale's format.
    prn.PrintZReportByDate(from.toString(QStringLiteral("ddMMyyyy")), to.toString(QStringLiteral("ddMMyyyy")),
                           kind);
}
