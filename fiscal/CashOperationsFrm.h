#pragma once

#include "core/UiServices.h"
#include "core/eForms.h"
#include "fiscal/CashOperations.h"

#include <QPointer>

class QAction;
class QLabel;
class QMenu;
class QTableWidget;
class QToolButton;
class QWidget;

// "Кассовые операции": the cash movements of the open work day by employees, by clients and by cards, the
// cash order of a row, the fiscal register's service commands and closing the work day.
class TCashOperationsFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TCashOperationsFrm(QWidget *parent = nullptr);

    QToolButton *btSotr, *btClients, *btInsert, *btEdit, *btDel, *btPrint, *btClose;
    QWidget *plEmployees, *plClients;
    QTableWidget *grEmployeesCash, *grClientsCash, *grCards;
    QMenu *pmDop;
    QAction *itCashOrder, *itCheckCopy, *itCheckAn, *itNullZReport, *itCloseWorkDay;
    // The grid last entered: 1 employees' cash, 2 clients' cash, 3 card payments.
    int on_control = 1;

    void showEmployees();
    void showClients();
    // A new row in the grid of on_control (today, the workstation's currency).
    void insertRow();
    // Starts editing the current cell of that grid.
    void editRow();
    void deleteRow();
    // Enables the print menu's items for the model (CashPrinter).
    void preparePrintMenu(const QString &cashPrinter);
    void itCashOrderClick();
    void itCloseWorkDayClick();
    // The rows shown in a grid, in its order.
    const QList<TCashRow> &rows(TCashView view) const { return m_rows[int(view) - 1]; }
    QTableWidget *grid(TCashView view) const;
    // Writes a typed value into a row's cell and posts the row (what the grid's editing does).
    bool setCell(TCashView view, int row, const QString &column, const QVariant &value);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void reload(TCashView view);
    void fill(TCashView view);
    void rowFromGrid(TCashView view, int row);
    void openPad(TCashView view, int row, int column);
    TCashView current() const { return TCashView(on_control); }
    QList<TCashRow> m_rows[3];
    bool m_filling = false;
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
