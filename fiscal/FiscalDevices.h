#pragma once

#include "core/Errors.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

// Fiscal printers and scales are driven through one interface per device family. The object behind an
// interface is created by class name (the settings OleObjectName and ScaleOleName) from a registry that
// the program fills; the families' receipts and readings are added by the fiscal and sales subsystems.

// A device call that failed (the device, its driver or the object could not do what was asked).
class EDeviceError : public EAppError
{
public:
    explicit EDeviceError(const QString &message) : EAppError(ErrorKind::Device, message) {}
    QString text() const { return message(); }
};

// Records the calls a simulator receives and fails the calls a test asks it to fail.
class DeviceCallLog
{
public:
    QStringList calls;
    QStringList failing; // method names that throw EDeviceError
    int errorCode = 0;   // what the error-code calls return
    QString errorText;   // what the error-text calls return
    void record(const QString &call);
};

class IFiscalPrinter
{
public:
    virtual ~IFiscalPrinter() = default;
    virtual QString model() const = 0;
    // The calls received, when the object is a simulator; nullptr for a real device.
    virtual DeviceCallLog *simulatorLog() { return nullptr; }
};

// The families of the automation-object printers, each with the calls the shell makes at start and exit.
class ISamsungER350Printer : public virtual IFiscalPrinter
{
public:
    virtual void setNomKA(const QString &value) = 0;
    virtual void setIMod(int value) = 0;
    virtual void OnSupport() = 0;
};
class IMini500Printer : public virtual IFiscalPrinter
{
};
class IMiniFP54Printer : public virtual IFiscalPrinter
{
public:
    // The model's text-command method (one command such as "cancel_receipt;"); returns its error code.
    virtual int SendCommand(const QString &command) = 0;
    virtual QString ErrorText(int code) = 0;
};
class IMiniFP4Printer : public virtual IFiscalPrinter
{
};
class IIksPrinter : public virtual IFiscalPrinter
{
public:
    virtual void OpenEx(int &port, int &speed) = 0;
    virtual void RegisterCashier(int a, int b, const QString &name) = 0;
    virtual void UnRegisterCashier(int a, int b) = 0;
    virtual void Close() = 0;
    // The report by date: kind 0 short, 1 full; the dates as texts.
    virtual void PrintZReportByDate(const QString &from, const QString &to, int kind) = 0;
};
class IFpu550Printer : public virtual IFiscalPrinter
{
public:
    virtual void OpenPort(int port, int speed) = 0;
    virtual int LastError() = 0;
    virtual void ClosePort() = 0;
};
class IMariya301Printer : public virtual IFiscalPrinter
{
public:
    virtual void Init(int port) = 0;
    virtual void Done() = 0;
};
class IMiniFpPrinter : public virtual IFiscalPrinter
{
public:
    virtual void FindFP(int value) = 0;
    virtual void InitFP(int a, int b) = 0;
    virtual void ExecProcFP(const QString &proc, int value, const QString &a, const QString &b) = 0;
    virtual int IDLastErr() = 0;
    virtual QString TxtLastErr() = 0;
    virtual void CloseFP() = 0;
};
class IElite777Printer : public virtual IFiscalPrinter
{
public:
    virtual void setDebugger(bool on) = 0;
    virtual void OpenPort(int port, int speed) = 0;
    virtual void ClosePort() = 0;
};

// The driver library of the Datecs models (opened by library name, not by object).
class IDatecsLibrary
{
public:
    virtual ~IDatecsLibrary() = default;
    // The port is the number as text, or "COM" + number for the model that wants it so.
    virtual int OpenPort(const QString &port, int speed) = 0;
    virtual void ClosePort() = 0;
    // Cash in (positive) or out (negative); the library's result code.
    virtual int ServiceInputOutput(double amount) = 0;
    // kind 0 periodic report by date, 1 fiscal-memory report; dates as "ddmmyy".
    virtual int PrintReportByDate(int kind, const QString &from, const QString &to) = 0;
    virtual int PrintZReport() = 0;
    virtual int PrintXReport() = 0;
    virtual int CancelReceipt() = 0;
    virtual int PrintReceiptCopy() = 0;
    // The article (PLU) report with the operator's password and the report kind ('S').
    virtual int PrintArticleReport(const QByteArray &password, char kind) = 0;
    virtual DeviceCallLog *simulatorLog() { return nullptr; }
};

// Scales objects.
class IScales
{
public:
    virtual ~IScales() = default;
    virtual DeviceCallLog *simulatorLog() { return nullptr; }
};
class IDigiScales : public virtual IScales
{
public:
    virtual void setCom(const QString &port) = 0;
    virtual void setActive(bool on) = 0;
    virtual void setMode(int mode) = 0;
};
class IBtaScales : public virtual IScales
{
public:
    virtual void SetComPortNum(const QString &port) = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
};

// The class name under which the simulators are registered by default.
inline const QString kFiscalSimulatorClass = QStringLiteral("Tavernalink.FiscalSimulator");
inline const QString kScalesSimulatorClass = QStringLiteral("Tavernalink.ScalesSimulator");

using FiscalFactory = std::function<std::unique_ptr<IFiscalPrinter>(const QString &model)>;
using ScalesFactory = std::function<std::unique_ptr<IScales>(const QString &scaleType)>;
using DatecsFactory = std::function<std::unique_ptr<IDatecsLibrary>(const QString &model)>;

void RegisterFiscalClass(const QString &className, FiscalFactory factory);
void RegisterScalesClass(const QString &className, ScalesFactory factory);
// A Datecs library by its file name ("fpl.dll", "fplnd.dll", "FPRegT.dll"); nullptr unregisters it.
void RegisterDatecsLibrary(const QString &libraryName, DatecsFactory factory);

// Creates the printer object of a model from its class name; throws EDeviceError when the class is
// unknown.
std::unique_ptr<IFiscalPrinter> CreateFiscalObject(const QString &className, const QString &model);
std::unique_ptr<IScales> CreateScalesObject(const QString &className, const QString &scaleType);

// The library file name of a Datecs model, and the loaded library (nullptr when none is present).
QString DatecsLibraryName(const QString &model);
bool IsDatecsModel(const QString &model);
std::unique_ptr<IDatecsLibrary> DatecsLibraryHandle(const QString &model);

// Simulators of every family (they record the calls they receive).
std::unique_ptr<IFiscalPrinter> CreateFiscalSimulator(const QString &model);
std::unique_ptr<IScales> CreateScalesSimulator(const QString &scaleType);
std::unique_ptr<IDatecsLibrary> CreateDatecsSimulator(const QString &model);
