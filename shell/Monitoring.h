#pragma once

#include "core/UiServices.h"
#include "core/eForms.h"

#include <QMap>
#include <QPointer>

#include <functional>
#include <memory>

class QButtonGroup;
class QFrame;
class QLabel;
class QStackedWidget;
class QToolBox;
class QToolButton;
class TeDbButtonPanel;
class ICashPrompts;
class IShellReports;
class TCashCommands;

// The administrator's home window ("Для администратора"): a column of buttons to the journals, order
// entry, reservations, time sheet, settings, till and data exchange, and three pages: the reports of
// the employee's post, the fiscal register's commands and the dictionaries. Every button tests a right
// of the logged-on employee before it acts; closing the panel logs the employee out.
class TMonitoringFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TMonitoringFrm(QWidget *parent = nullptr);
    ~TMonitoringFrm() override;

    // 1 when opened at start before any employee exists: the dictionaries page comes first.
    int Tag = 0;

    // What the panel calls outside itself; the program's own by default, replaced by tests.
    std::function<bool()> checkWorkDay;                           // CheckWorkDay of the main window
    std::function<int(const QStringList &)> chooseOperation;      // the exchange choice; 0 cancel
    std::function<void()> openSettings;                           // the workstation settings form
    std::function<void()> logout;                                 // CloseAndLogout of the main window
    IShellReports *reports = nullptr;                             // the report manager
    ICashPrompts *cashPrompts = nullptr;                          // the cash commands' questions
    std::function<std::unique_ptr<TCashCommands>()> cashCommands; // built for each command

    // Main column.
    QFrame *plMain;
    QToolButton *btDictClients, *Sch_bt, *btSch, *btTableReserv, *btTabSotr, *btConfig, *btAdminPass, *btCash,
        *btTransfer;
    // Right panel.
    QFrame *sPanel1;
    QToolButton *btReports, *btShowCash, *btDict, *btClose, *btReportMaster;
    QLabel *lbCaption, *lbWorkDay;
    // Pages.
    QStackedWidget *pages;
    TeDbButtonPanel *Reports_tr;
    QFrame *plCash;
    QToolButton *btIncass, *btPeriodRep, *btDetailRep, *btArticleRep, *itSaleRep, *btXRep, *btZRep,
        *btCancelReceipt;
    QFrame *plDict;
    QToolBox *MenuGroup;
    QMap<QString, QToolButton *> dictButtons; // by object name ("btCurrency", ...)

    void EnhFormShow();
    // "Начало смены" of the open work day, or that there is none.
    void showWorkDay();
    QString ReportRoot() const;
    // The report menu's condition: the reports below the root, at any depth.
    QString ReportsFilter(qint64 root) const;

    void Sch_btClick();
    void btSchClick();
    void btTableReservClick();
    void btDictClientsClick();
    void btTabSotrClick();
    void btConfigClick();
    void btCashClick();
    void btTransferClick();
    // The transport run of the import or export script named in the settings ("Обмен данными" calls it
    // when no export report and no central server are set).
    void btReplClick();
    void btReportsClick();
    void btShowCashClick();
    void btDictClick();
    void btReportMasterClick();
    void Reports_trClick(int index);
    void dictButtonClick(const QString &name);
    // Runs one of the fiscal page's commands.
    void cashCommand(void (TCashCommands::*command)());

    // The text shown for a window that the program does not have yet.
    static QString NotAvailableText();

    // Why the logged-on employee may not use the button (the right it needs, named), empty when she may.
    QString RefusalText(const QString &button) const;

    // The refusal of an export while checks are open, naming them.
    static QString OpenChecksRefusalText(const QStringList &checks);

    // The question Escape asks before the panel logs the employee out.
    static QString LeaveQuestionText();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    // While the panel is open the log-on window behind it takes no input (a tap on it brings the panel
    // back), and a window opened from the panel gives the panel back when it goes.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool allowed(const QString &button);
    void markRefusedButtons();
    bool available(bool provided);
    void showPage(int index);
    QToolButton *makeButton(QWidget *parent, const char *name, const QString &caption, int height = 52);
    std::unique_ptr<IShellReports> m_ownReports;
    std::unique_ptr<ICashPrompts> m_ownPrompts;
    bool m_loggedOut = false;
    bool m_comeBackQueued = false;
    void comeBack();
};

extern QPointer<TMonitoringFrm> MonitoringFrm;

// The administrator panel as the program's service: created when none is open and shown without
// blocking the windows it opens (they belong to the application and outlive it); closing frees it.
class TAdminPanelService : public IAdminPanelService
{
public:
    bool exists() const override { return !MonitoringFrm.isNull(); }
    void open(int tag) override;
};
