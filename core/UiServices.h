#pragma once

#include <QDateTime>
#include <QEvent>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class QWidget;

// Process-wide services that logic calls instead of the system clock and QMessageBox directly, so
// that it runs headless in tests with a fixed time and scripted answers.

class IClock
{
public:
    virtual ~IClock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds from an arbitrary start, never going backwards (for waits and time-outs).
    virtual qint64 monotonicMs() const = 0;
};

// The clock in use; the system clock unless a test installs another.
IClock &Clock();
void setClock(IClock *clock); // nullptr restores the system clock

class FixedClock : public IClock
{
public:
    explicit FixedClock(const QDateTime &t) : m_now(t) {}
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_mono; }
    void set(const QDateTime &t) { m_now = t; }
    void advanceMs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_mono += ms;
    }

private:
    QDateTime m_now;
    qint64 m_mono = 0;
};

enum class MsgKind { Information, Warning, Error, Question };

class IMessageBoxService
{
public:
    virtual ~IMessageBoxService() = default;
    // Shows a message and returns the button pressed.
    virtual QMessageBox::StandardButton show(MsgKind kind, const QString &text, const QString &caption,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) = 0;
};

IMessageBoxService &MessageBoxes();
void setMessageBoxService(IMessageBoxService *service); // nullptr restores the real dialogs

// Called by the real message box before it opens (true) and after it closed (false). A modal box would
// swallow the taps and keys that queued up while the window waited on the database before it opened; the
// program's application object holds them meanwhile and carries them out afterwards.
void SetModalBoxInputHook(std::function<void(bool opening)> hook);
// Whether an input event is the person's own: one from the window system, or a tap or key the person made
// that was held while a message box was up and is carried out now (SetReplayingHeldInput around it).
bool IsPersonsInput(const QEvent *e);
void SetReplayingHeldInput(bool on);

// Convenience calls through the service in use.
void ShowInfo(const QString &text, const QString &caption = QString());
void ShowError(const QString &text, const QString &caption = QString());
bool AskYesNo(const QString &text, const QString &caption = QString());
// A question whose answer decides what is written (a report replaced, a paste gone on with, a bill printed
// with lines unsent): asked through the service in use, and the question with the answer goes to the
// program log, so that what became of the data can be traced afterwards.
QMessageBox::StandardButton AskDecision(const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton,
                                        MsgKind kind = MsgKind::Question);

// A tap, click, key or wheel turn of the user (what a modal window would block).
inline bool IsUserInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// Records every message and answers from a script (default: the default button, else Ok).
class ScriptedMessageBoxes : public IMessageBoxService
{
public:
    struct Shown {
        MsgKind kind;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    QMessageBox::StandardButton show(MsgKind kind, const QString &text, const QString &caption,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) override;
    void answer(QMessageBox::StandardButton b) { m_answers.push_back(b); }
    const std::vector<Shown> &shown() const { return m_shown; }
    QString lastText() const { return m_shown.empty() ? QString() : m_shown.back().text; }
    void clear()
    {
        m_shown.clear();
        m_answers.clear();
    }

private:
    std::deque<QMessageBox::StandardButton> m_answers;
    std::vector<Shown> m_shown;
};

// Installs a service for the lifetime of a scope (tests).
template <class Service, void (*Install)(Service *)> class ScopedService
{
public:
    explicit ScopedService(Service *s) { Install(s); }
    ~ScopedService() { Install(nullptr); }
    ScopedService(const ScopedService &) = delete;
    ScopedService &operator=(const ScopedService &) = delete;
};
using ScopedClock = ScopedService<IClock, &setClock>;
using ScopedMessageBoxes = ScopedService<IMessageBoxService, &setMessageBoxService>;

// ---- services of the higher subsystems ----

// Services of the higher subsystems that the shell calls. The shell declares them; the program registers
// the implementations (RegisterShellServices) when it starts. Until one is registered, a service that
// does nothing stands in.

// Order taking and settlement.
class ISalesService
{
public:
    virtual ~ISalesService() = default;
    // Creates the long-lived windows of the subsystem (order entry, item search, choice of a check).
    virtual void createWindows() {}
    // The order-entry window (MakeSalesFrm), nullptr when it does not exist.
    virtual QWidget *orderEntryWindow() { return nullptr; }
    // Writes the employee's name into the order-entry window and shows it (not modally).
    virtual void showOrderEntry(const QString &employeeName) { (void)employeeName; }
    // A card read on a serial reader while the order entry or the check closing is active.
    virtual void ProximityHandle(const QString &card) { (void)card; }
    // A scanned code; true when it was used.
    virtual bool BarcodeHandle(const QString &code)
    {
        (void)code;
        return false;
    }
    // Refreshes the rows of the current check (grJrnRcChecks) of the active order entry or check-rows
    // editor.
    virtual void refreshCheckRows(QWidget *active) { (void)active; }
    // Refreshes the list of open checks (grJrnHdChecks) of the active order entry.
    virtual void refreshOpenChecks() {}
    // The hall map in table-choice mode: mode 0 new check, 1 reservations, 2 search; condition is the
    // main condition of its tables (alias t) with the bound prefix. False when cancelled.
    virtual bool chooseTable(int mode, const QString &condition, const QString &prefix, int &tableId,
                             QString &tableName)
    {
        (void)mode, (void)condition, (void)prefix, (void)tableId, (void)tableName;
        return false;
    }
    // The checks journal (modal) and the hall map for reservations (mode 1), from the administrator panel.
    virtual void showChecksJournal() {}
    virtual void showReservations() {}
    // The splitting of a check (modal): "MakeSales" splits the order entry's current check (the closing
    // window opens it so), any other opener names the check.
    virtual void showSplitCheck(const QString &callModuleName, int checkId = 0)
    {
        (void)callModuleName, (void)checkId;
    }
    // Whether the subsystem has the window of that global name ("MakeSalesFrm", "ChecksJournalFrm",
    // "TablesMapFrm"); a window that does not exist yet is refused with a message, never shown blank.
    virtual bool provides(const QString &globalName) const
    {
        (void)globalName;
        return false;
    }
    // What the numeric pad asks of the order entry: whether the open check has a current row, the
    // quantity the next row command applies (assort_cnt), the row command itself (errors reach the caller
    // as exceptions) and the re-reading of the check's totals.
    virtual bool hasCurrentRow() { return false; }
    virtual void setAssortCount(double count) { (void)count; }
    virtual void btInsertRowClick() {}
    virtual void RefreshSchInfo() {}
};

// Fiscal printing and cash. The printer families and the Datecs library are in FiscalDevices.h.
class IFiscalService
{
public:
    virtual ~IFiscalService() = default;
    // The till-operations window (TCashOperationsFrm), non-modal.
    virtual void showCashOperations() {}
    // Whether the till-operations window ("CashOperationsFrm") exists.
    virtual bool provides(const QString &globalName) const
    {
        (void)globalName;
        return false;
    }
};

// Reference data and dictionaries.
class IDictionaryService
{
public:
    virtual ~IDictionaryService() = default;
    // Creates the seventeen long-lived dictionary windows in their fixed order.
    virtual void createWindows() {}
    // A scanned code while the assortment dictionary is active; true when it was used.
    virtual bool AssortmentBarcodeHandle(const QString &code)
    {
        (void)code;
        return false;
    }
    // The client photo window of the client-information mode.
    virtual void showClientPhoto() {}
    // The photo window of one client, modal (a card read on a check in the "ShowPhoto" mode).
    virtual void showClientPhoto(int clientId) { (void)clientId; }
    virtual void closeClientPhoto() {}
    // "Фото товара": the photo window of one item, modal over parent.
    virtual void showAssortPhoto(int assortId, QWidget *parent) { (void)assortId, (void)parent; }
    // Shows a dictionary or registry window by its global name ("DictCurrencyFrm", "DictClientsFrm",
    // "DictDiscountsFrm", "DictRatesFrm", "TablesMapDesignFrm", "WorkTimeRegFrm", ...); tag is the
    // window's Tag (1 for the clients window opened from the dictionaries page).
    virtual void showWindow(const QString &globalName, int tag = 0) { (void)globalName, (void)tag; }
    // Whether showWindow has a window of that name.
    virtual bool provides(const QString &globalName) const
    {
        (void)globalName;
        return false;
    }
};

// Data exchange with the central server.
class IExchangeService
{
public:
    virtual ~IExchangeService() = default;
    // The transport manager's start: opens its log "tm.log" unless the log type is "none".
    virtual void Init(const QString &logType);
    virtual void UpdateDictionaries() {}
    virtual void SendChecks(bool report) { (void)report; }
    virtual void ResetGenerators(int databaseId) { (void)databaseId; }
    // Runs a transport script file (the program's database connection is closed meanwhile); the run's result.
    virtual bool RunTransportScript(const QString &scriptFile)
    {
        (void)scriptFile;
        return false;
    }
    // Whether the exchange with the central server is built ("UpdateDictionaries", "SendChecks",
    // "ResetGenerators", "RunTransportScript").
    virtual bool provides(const QString &operation) const
    {
        (void)operation;
        return false;
    }
};

// The window that shows the steps of a long operation of a subsystem (the exchange's "Обмен данными"): the
// shell's card window with its progress bar. app/ registers the factory; without one, no window is shown.
class IProgressWindow
{
public:
    virtual ~IProgressWindow() = default;
    virtual void setCaption(const QString &caption) = 0;
    // Shows the current step and lets the window repaint.
    virtual void setLabel(const QString &text) = 0;
    // Lets the window take input; true once the user pressed its Cancel.
    virtual bool cancelRequested() { return false; }
};
using ProgressWindowFactory = std::function<std::unique_ptr<IProgressWindow>()>;
void setProgressWindowFactory(ProgressWindowFactory factory); // empty: no window
// A new window, shown without blocking; closed when freed.
std::unique_ptr<IProgressWindow> OpenProgressWindow();

// The administrator panel (MonitoringFrm).
class IAdminPanelService
{
public:
    virtual ~IAdminPanelService() = default;
    virtual bool exists() const { return false; }
    // Creates the panel (with its tag: 1 at first run) and shows it; returns at once.
    virtual void open(int tag) { (void)tag; }
};

struct TShellServices {
    ISalesService *sales = nullptr;
    IFiscalService *fiscal = nullptr;
    IDictionaryService *dictionaries = nullptr;
    IExchangeService *exchange = nullptr;
    IAdminPanelService *adminPanel = nullptr;
};

// The services in use (never null: a do-nothing service stands in for one not registered).
ISalesService &SalesService();
IFiscalService &FiscalService();
IDictionaryService &DictionaryService();
IExchangeService &ExchangeService();
IAdminPanelService &AdminPanelService();
// Registers the implementations (the caller keeps them alive); null members restore the stand-ins.
void RegisterShellServices(const TShellServices &services);

// What the subsystems need of the running workstation that the shell owns: the binding to a workstation
// row, the card-wait window and the keyboard-wedge collector. app/ registers the shell's; the stand-in is
// an unbound workstation with no reader.
class IWorkstationHost
{
public:
    virtual ~IWorkstationHost() = default;
    // Whether this copy is bound to a valid workstation (WSReady).
    virtual bool wsReady() const { return false; }
    // Reloads the workstation's wallet, currency and price type into the session (and sets WSReady when
    // they load); false when they could not be loaded.
    virtual bool InitWSParams() { return false; }
    // Stores the workstation id in the settings store ("System", "WorkStationID") and in WorkStationID.
    virtual bool saveWorkStationId(int id)
    {
        (void)id;
        return false;
    }
    // Shows the card-wait window for TimeOutInputInterval ms; the card read (empty when none came).
    virtual QString waitForCard() { return {}; }
    // Collects a card a keyboard-wedge reader is typing into the window for ms milliseconds.
    virtual QString GetCardInfo(QWidget *window, int ms)
    {
        (void)window, (void)ms;
        return {};
    }
};
IWorkstationHost &WorkstationHost();
void setWorkstationHost(IWorkstationHost *host); // nullptr restores the stand-in

// Windows that take a card read on a serial reader while they are active. Each such window registers itself
// with its handler (a renamed class cannot silently drop out of the routing); the registration ends with the
// window or with a null handler.
using CardHandler = std::function<void(const QString &card)>;
void RegisterCardWindow(QWidget *window, CardHandler handler);
// Routes a card to the active window's handler; false when the active window takes no cards.
bool RouteCardToWindow(QWidget *active, const QString &card);

// Global of the order-entry unit: the sales windows may be resized and save their panel sizes.
extern bool CanAdjustLayout;
