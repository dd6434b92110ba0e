#pragma once

#include "core/CommutatorLink.h"
#include "core/GeneralUtils.h"
#include "core/Session.h"
#include "shell/CardInfo.h"
#include "shell/ShellDb.h"
#include "shell/ShellDevices.h"
#include "shell/ShellSettings.h"

#include <QDateTime>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Wrong attempts in a row at one door (the log-on codes, the administrator's password): a few are free,
// then each further one makes the next attempt wait, two seconds doubling up to a minute, so that codes and
// passwords cannot be tried one after another. A success opens the door again.
class TAttemptBackoff
{
public:
    static constexpr int kFree = 4;
    void failed();
    void reset();
    int failures() const { return m_failures; }
    QDateTime blockedUntil() const { return m_until; }
    // Whole seconds still to wait (rounded up); 0 when an attempt may be made now.
    qint64 secondsLeft() const;

private:
    int m_failures = 0;
    QDateTime m_until;
};

// The main window: the log-on screen, alive for the whole run. It starts the program (settings, ports,
// devices, database), logs employees on by code or card, keeps the session and the work day, routes
// reader input to the active window and drives the commutators and the clock timers.
class TMainForm : public QWidget, public ICommutatorLink
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // An employee row of the log-on look-up.
    struct Employee {
        int id = 0;
        QString name;
        quint64 permissions = 0;
        QString wsList;
    };

    // Start-up and shut-down.
    void FormShow();
    bool Reconnect(const QString &database, const QString &user, const QString &password);
    bool InitWSParams();
    void CloseAndLogout();
    // Loads the settings at start-up (tests replace it).
    std::function<void(ShellSettings &)> settingsLoader = &LoadShellSettingsAtStart;
    std::function<int()> instanceCounter = &CountRunningInstances;
    // Exit without the question (a second copy, a failed connection).
    bool ForceClose = false;

    // Log-on.
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void TimerTimer();
    void edPassKeyDown();
    // Nothing when no employee, or more than one, holds the key; then m_sharedKey says which two do.
    std::optional<Employee> FindEmployee(const QString &column, const QString &key);
    QString m_sharedKey;
    TAttemptBackoff m_logon;
    void ProcessCard(const Employee &e);
    // Codes and cards no employee holds: each written to the program log (never the code itself); after
    // a few in a row every attempt waits, longer each time. A log-on resets the count.
    static constexpr int kFreeLogonFailures = TAttemptBackoff::kFree;
    int logonFailures() const { return m_logon.failures(); }
    QDateTime logonBlockedUntil() const { return m_logon.blockedUntil(); }
    // True (with the message shown) while attempts wait.
    bool LogonBlocked();
    void LogonFailed(const QString &what);
    // Wrong administrator passwords (Ctrl+Shift+Tab and quitting) wait the same way, counted apart.
    TAttemptBackoff m_adminPassword;
    QDateTime adminPasswordBlockedUntil() const { return m_adminPassword.blockedUntil(); }
    // True (with the message shown) while a password may not be tried yet.
    bool AdminPasswordBlocked();
    void AdminPasswordFailed(const QString &where);
    // Quitting from the log-on window: the administrator's password when one is set.
    bool QuitConfirmedByAdministrator();
    void CheckAdminAccess(const QString &card);
    void AdminLogon();

    // Work day.
    bool CheckWorkDay();
    bool OpenWorkDay();

    // Reader input.
    void portRxChar(TComPort *port, int count);
    bool BarCodeHandle();
    void CardHandle();
    void SendMsgToPocketPC(const QString &checkNum, const QString &text);
    bool DoTableChoiceNew(const QString &prefix, bool searchMode);

    // Commutators and timers.
    // Also the order entry's link to the commutators (registered while the first main window lives).
    int SendCmd(const QString &tmpl, int channel) override;
    void tmTimeTimer();
    void tmOrderTimer();

    // The session lives in core (CurrentSession()); the window keeps its fields' names for the shell's code.
    TSession &session = CurrentSession();
    int &CurrentEmployeeID = session.CurrentEmployeeID;
    QString &CurrentEmployeeName = session.CurrentEmployeeName;
    int &WalletID = session.WalletID;
    int &CurrencyID = session.CurrencyID;
    QString &CurrencyName = session.CurrencyName;
    int &NCurrencyID = session.NCurrencyID;
    int &TypePriceID = session.TypePriceID;
    int &WorkDayID = session.WorkDayID;
    QDateTime &WorkDayStartAt = session.WorkDayStartAt;
    int &PrevWorkDayID = session.PrevWorkDayID;
    QDateTime &PrevWorkDayStartAt = session.PrevWorkDayStartAt;
    int &TableID = session.TableID;
    QString &CurrentTableName = session.CurrentTableName;
    QString &CardStr = session.CardStr;
    int &ret_serv = session.ret_serv;
    int &deposit_serv = session.deposit_serv;
    int &ticket_serv = session.ticket_serv;
    bool processed = false;

    // Start-up state.
    bool first = true;
    bool WSReady = false;
    QString ver;
    QString databaseName;
    bool UseBarcodes() const { return devices.UseBarcodes; }

    TShellDevices devices;
    ReaderPacketAssembler in_buff;
    QTimer Timer;
    QTimer tmTime;
    QTimer tmOrder;
    QLineEdit *edPass;
    QLabel *lbTime;
    QLabel *lbVersion;
    QLabel *lbCaption;
    QPushButton *btCalc;
    QPushButton *btExit;

signals:
    // The log-on window (the employee entry keypad) is asked for; connected by the program.
    void employeeEntryRequested();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void btCalcClick();
    void postClose();
    void showInfo(const QString &text, QMessageBox::StandardButton button = QMessageBox::Ok);
};

extern TMainForm *MainForm;

// Shuts the computer down after the program closes in shell mode (replaceable by tests).
void SetShutdownHook(std::function<void()> hook);

// Quitting asked while the server cannot check the administrator password and none was ever accepted here.
QString AdminPasswordUncheckedText();
// The server refused the workstation's login (no such user, or another password than the folder keeps).
QString LoginRefusedText(const QString &user);
// Shown when the database file is held open by another program's embedded engine.
QString SecondOpenerText();
// What a program started with a workstation id that another program uses now says.
QString SameWorkstationText(int workStationId, const QString &name);
// The refusal of a file that the engine does not read as a database ("file ... is not a valid database").
// The warning for a start-up file too large to read whole (empty when it is not).
QString OversizedStartupFileText(const QString &file);
QString NotADatabaseText(const QString &database);
inline constexpr long kNotADatabaseCode = 335544323;
