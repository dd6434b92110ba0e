#pragma once

#include "core/Errors.h"

#include <QDate>
#include <QHash>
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
    QStringList failing;           // method names that throw EDeviceError
    int errorCode = 0;             // what the error-code calls return
    QString errorText;             // what the error-text calls return
    QHash<QString, int> returns;   // what a method returns, by name, when it returns a number
    QHash<QString, QString> texts; // what a method returns, by its call text, when it returns text
    int returned(const QString &method, int fallback) const { return returns.value(method, fallback); }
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
public:
    // Service commands; the port number is passed by reference as the object expects it.
    virtual void Avans_(int &port, double amount) = 0;
    virtual void Incass_(int &port, double amount) = 0;
    virtual void PeriodicRepShort_(int &port, const QString &from, const QString &to) = 0;
    virtual void PeriodicReport_(int &port, const QString &from, const QString &to) = 0;
    virtual void DayClrReport_(int &port) = 0;
    virtual void DayReport_(int &port) = 0;
    virtual void ArtReport_(int &port, const QString &a, const QString &b) = 0;
    // False when the register refused; GetLastErr_() then gives the error number as text.
    virtual bool AnnulCheck_(int &port) = 0;
    virtual QString GetLastErr_() const = 0;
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
    // Service commands; amounts in kopecks.
    virtual void CashIn(int kopecks) = 0;
    virtual void CashOut(int kopecks) = 0;
    virtual void PrintZReport(int value) = 0;
    virtual void PrintXReport(int value) = 0;
    virtual void PrintArtZReport(int value) = 0;
    virtual void Reset() = 0;
    virtual void PrintReceiptCopy() = 0;
    // Whether the last member failed, and why.
    virtual bool Failed() const = 0;
    virtual QString ErrorMessage() const = 0;
};
class IFpu550Printer : public virtual IFiscalPrinter
{
public:
    virtual void OpenPort(int port, int speed) = 0;
    virtual int LastError() = 0;
    virtual void ClosePort() = 0;
    // Service commands; the operator password is a secret (never logged). Dates as "ddmmyy".
    virtual void InOut(double amount) = 0;
    virtual void PrintRepByDate(const QString &password, const QString &from, const QString &to) = 0;
    virtual void PrintRepByDateFull(const QString &password, const QString &from, const QString &to) = 0;
    virtual void ZReport(const QString &password) = 0;
    virtual void XReport(const QString &password) = 0;
    virtual void PrintRepByArt(const QString &password, int kind) = 0;
};
class IMariya301Printer : public virtual IFiscalPrinter
{
public:
    virtual void Init(int port) = 0;
    virtual void Done() = 0;
    // The key switch (1 P, 2 X, 3 Z, 5 programming) and the lock against other programs (1: locked).
    virtual int GetPrinterKeyPosition() = 0;
    virtual int LockPrinter(int waitMs) = 0;
    virtual void UnLockPrinter() = 0;
    // Service commands: direction 1 deposit, 0 withdrawal; amounts in kopecks.
    virtual void MoveCash(int direction, qint64 kopecks) = 0;
    virtual void PeriodicalFiscalReport(int a, int b) = 0;
    virtual void PeriodicalFiscalReportDate(QDate &from, QDate &to) = 0;
    virtual void ZReport() = 0;
    virtual void XReport() = 0;
    virtual void ArticleReport() = 0;
    virtual void DiscountReport() = 0;
    // Voids the open receipt: non-zero when done (nothing open counts as done), 0 with lastError's text.
    virtual int AbortCheck() = 0;
    virtual void CheckCopy() = 0;
    // The Z report of a day without sales: a zero record in the fiscal memory.
    virtual void PrintZeroZReport() = 0;
    virtual QString lastError() const = 0;
};
class IMiniFpPrinter : public virtual IFiscalPrinter
{
public:
    virtual void FindFP(int value) = 0;
    virtual void InitFP(int a, int b) = 0;
    // The access form: the mode and the driver's access password (a secret, never logged).
    virtual void InitFP(const QString &mode, const QString &password) = 0;
    virtual void InOut(int a, double amount) = 0;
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
    // Service commands; dates as "ddmmyy".
    virtual void InOut(double amount) = 0;
    virtual void PrintTaxReport(const QString &from, const QString &to) = 0;
    virtual void ZReport() = 0;
    virtual void XReport() = 0;
    virtual void PrintRepByArt(int kind) = 0;
    // 0 when done, else the model's error number.
    virtual int CancelReceipt() = 0;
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

// The service routines of the "MiniFP54" text-command model and of the "IKS" report by date, as the cash
// commands call them. A device error raises EDeviceError with the model's text.
void ServiceInputOutputMiniFP54(IMiniFP54Printer &prn, double amount);
void PrintReportMiniFP54(IMiniFP54Printer &prn, const QString &code, const QString &from, const QString &to);
void PrintXReportMiniFP54(IMiniFP54Printer &prn);
void CancelReceiptMiniFP54(IMiniFP54Printer &prn);
void PrintReceiptCopyMiniFP54(IMiniFP54Printer &prn);
// kind 0 short, 1 full.
void PrintReportByDateIKS(IIksPrinter &prn, int kind, const QDate &from, const QDate &to);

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
    // The weight shown, as text (kilograms), and whether it has settled.
    virtual QString GetScaleData() = 0;
    virtual bool Stable() = 0;
};
class IBtaScales : public virtual IScales
{
public:
    virtual void SetComPortNum(const QString &port) = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    // The weight on a channel, in kilograms.
    virtual double GetWeight(int channel) = 0;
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
// The automation-object models whose objects here print to the program's own register simulator only
// (no real device is driven); the text that tells the user so.
bool PrintsToSimulatorOnly(const QString &model);
QString SimulatorOnlyText();
std::unique_ptr<IScales> CreateScalesObject(const QString &className, const QString &scaleType);

// The library file name of a Datecs model, and the loaded library (nullptr when none is present).
QString DatecsLibraryName(const QString &model);
bool IsDatecsModel(const QString &model);
std::unique_ptr<IDatecsLibrary> DatecsLibraryHandle(const QString &model);

// Simulators of every family (they record the calls they receive).
std::unique_ptr<IFiscalPrinter> CreateFiscalSimulator(const QString &model);
std::unique_ptr<IScales> CreateScalesSimulator(const QString &scaleType);
std::unique_ptr<IDatecsLibrary> CreateDatecsSimulator(const QString &model);
