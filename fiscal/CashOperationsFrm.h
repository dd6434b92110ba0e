#pragma once

#include "core/UiServices.h"
#include "core/eForms.h"
#include "fiscal/CashOperations.h"

class QAction;
class QMenu;
class QToolButton;
class QWidget;
class TeDBGrid;
class TeEdit;
class TeFibDataSet;

// "Кассовые операции": the cash movements of the open work day by employees, by clients and by cards, the
// cash order of a row, the fiscal register's service commands and closing the work day.
class TCashOperationsFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TCashOperationsFrm(QWidget *parent = nullptr);
    ~TCashOperationsFrm() override;

    QToolButton *btSotr, *btClients, *btInsert, *btEdit, *btDel, *btPrint, *btClose;
    QWidget *plEmployees, *plClients;
    TeDBGrid *grEmployeesCash, *grClientsCash, *grCards;
    // The cash rows (payment type 1) of the employees' and of the clients' grid, and the card payments
    // (payment type 3), all of the open work day.
    TeFibDataSet *qrCash, *qrClientsCash, *qrCreditCards;
    QMenu *pmDop;
    QAction *itCashOrder, *itCheckCopy, *itCheckAn, *itNullZReport, *itCloseWorkDay;
    // The grid last entered: 1 employees' cash, 2 clients' cash, 3 card payments.
    int on_control = 1;

    void showEmployees();
    void showClients();
    // The buttons act on the grid of on_control as its keys do: Insert, space, delete.
    void btInsertClick();
    void btEditClick();
    void btDelClick();
    // Ends the in-place edit of that grid, keeping (post) or dropping (cancel) the typed value.
    void btPostClick();
    void btCancelClick();
    // Enables the print menu's items for the model (CashPrinter).
    void preparePrintMenu(const QString &cashPrinter);
    void itCashOrderClick();
    void itCloseWorkDayClick();
    // The register's service commands (the shell's), for callers without a control of their own here.
    void itZRepClick();
    void itXRepClick();
    void itRepPeriodClick();
    void itRepPeriodDetaleClick();
    void itIncassClick();
    void itArticulReportClick();

    TeDBGrid *grid(TCashView view) const;
    TeFibDataSet *dataSet(TCashView view) const;
    // The ellipsis of a cell: the numeric pad for the amounts, the keyboard for notes and card numbers.
    void openPad(const QString &fieldName, TeEdit *editor);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void reopen(TCashView view);
    bool deleteRefused(TCashView view);
    TCashView current() const { return TCashView(on_control); }
};

// The window of the program (CashOperationsFrm), made on demand and gone when closed.
TCashOperationsFrm *CashOperationsFrm();

// The fiscal service of the administrator panel: its cash button shows the window.
class TFiscalService : public IFiscalService
{
public:
    void showCashOperations() override;
    bool provides(const QString &globalName) const override
    {
        return globalName == QLatin1String("CashOperationsFrm");
    }
};
