#pragma once

#include "core/eForms.h"
#include "sales/ChecksJournalService.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TeDBGrid;

// "Реестр чеков": the administrator's register of the work day's checks, with the rows and payments of the
// current one, its filters, reprints through the order entry's printing, the reject of a row, the
// corrections of a check and its splitting. The logic is TChecksJournal's; the window binds to it.
class TChecksJournalFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TChecksJournalFrm(QWidget *parent = nullptr);
    ~TChecksJournalFrm() override;

    TChecksJournal journal;

    // A choice from a plain list of (id, text): the pickers of employees, clients, tables, reasons; answers
    // the chosen id, 0 when cancelled. Tests replace it.
    std::function<int(const QString &caption, const QList<QPair<int, QString>> &items)> choose;
    // The numeric pad (numeric) or the text keyboard under a field, editing its text; true when closed
    // with OK. Tests replace it.
    std::function<bool(QLineEdit *field, bool numeric)> padInput;

    // Every show: the base condition, "незакрытые", the read-only fields by the rights.
    void FormShow();
    // The check panel and the row panel from the current check and row.
    void ShowCheckInfo();
    void ShowRowInfo();
    // A card on a serial reader: its text into the key field and the key filter.
    void ProximityHandle(const QString &card);

    void cbAllClick(bool openOnly);
    void edEmployeeChoose();
    void edClientChoose();
    void edTableChoose();
    void btApplyKeyClick();
    void cbRejectClick();
    void btCheckSplitClick();
    // "карта": a client card read for the current check (the order entry's card routine).
    void btCardClick();
    // The payment buttons (kind 1 to 4) and "отменить" (kind 0).
    void brAddPayRecClick(int kind);
    // A currency line (1-based) picked for the payment.
    void edCurrencyChoose(int line);
    void edChTypeOplClick();

    QLineEdit *edEmployee, *edClient, *edTable, *edTempKey;
    QPushButton *btEmployee, *btEmployeeClear, *btClient, *btClientClear, *btTable, *btTableClear,
        *btApplyKey, *btKeyClear;
    QCheckBox *cbAll, *cbOpenOnly;
    QPushButton *btClientSch, *btPrevSch, *btOrders, *btPrintRet, *btSetCost, *btUpdServ, *btDropServ,
        *btCard, *btRetDeposit, *btClose;
    TeDBGrid *grJrnHdChecks, *grJrnRcChecks, *grCheckPayments;
    QTabWidget *pcCheck;
    QLineEdit *edHdPrintTime, *edPersCnt, *edSumCredit, *edDiscount, *edHdTable, *edPrim;
    QCheckBox *cbOpl, *cbNoSales, *cbFiscal;
    QLineEdit *edRcPrintTime, *edTimeStart, *edTimeStop, *edRejectType, *edRcPrim;
    QCheckBox *cbNoPrinted, *cbReject;
    // The page "Оплаты".
    QLineEdit *edPayment, *edDelivery, *edOrg;
    QComboBox *edCurrency;
    QPushButton *edChTypeOpl, *brAddPayRec, *sButton1, *sButton2, *sButton3, *btDelPayRec;
    QPushButton *btChBrakReason, *btRejectTypeClear, *btCheckSplit;
    QPushButton *btChSale, *btChPersCnt, *btChHdPrim, *btChPrim;
    // The pad and keyboard buttons beside the discount, persons and the notes.
    void btChSaleClick();
    void btChPersCntClick();
    void btChHdPrimClick();
    void btChPrimClick();

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    int chooseFrom(const QString &caption, const QString &sql, const DbParams &params = {});
    void setKey(QLineEdit *ed, int id, const QString &text);
    int keyOf(QLineEdit *ed) const;
    void showPayer();
    // The "Клиент" cells take a client (the manual or list discount right).
    bool m_clientEditable = false;
};

// The journal, modal, freed when closed; hooks: the order entry's card reading and confirmation.
void ShowChecksJournal(QWidget *parent = nullptr, const TCheckOperations::Hooks *hooks = nullptr);
