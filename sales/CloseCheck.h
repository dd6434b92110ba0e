#pragma once

#include "core/eForms.h"
#include "sales/CheckPayments.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTimer;
class TeDBGrid;
class TePanel;

// The check closing window ("Закрытие счета"): the current check of the order entry with its sum, client,
// discount, key, table, persons and time on the left, its payments on the right, and the bill buttons.
// It owns no data: every value comes from the settling service over the order entry's datasets.
class TCloseCheckFrm : public TeForm
{
    Q_OBJECT
public:
    // ops: the order entry's check operations; exitTimer: its log-off timer (may be null); newCheck: the
    // order entry's "new check" action (AutoNewCheck); cards: the order entry's card handling, which
    // offers the room charge and refreshes this window while it is shown (null: the window's own).
    TCloseCheckFrm(TCheckOperations &ops, QTimer *exitTimer, std::function<void()> newCheck,
                   QWidget *parent = nullptr, TClientCards *cards = nullptr);
    ~TCloseCheckFrm() override;

    TCheckPayments pay;
    // The start-up file with the [CloseCheck] section.
    QString iniFile;

    // Every show: rights, currencies, values.
    void EnhFormShow();
    // Reloads every shown value from the current check.
    void RefreshInfo();
    // The room charge of a card read while the window is shown.
    bool FetchReservation(const QString &card);

    void brAddPayRecClick(int kind); // 0: "отменить"
    void edPaymentChange();
    void edCurrencyEndEdit(int line);
    void btPrevPrintClick();
    void btPrintSchClick();
    void btPaymentClick();
    // A client card: the typed one when the field was changed, else one read in the card wait.
    void btCardClick();
    // A temporary key: the typed one when the field was changed, else one read in the card wait.
    void btTempKeyClick();
    // Either panel resized: the narrow-screen button, and with CanAdjustLayout the left panel's controls
    // scaled to its size.
    void plLeftResize();
    void btDiscountClick();
    void edSumDiscountEndEdit();
    void btClientClick();
    void btPersCntClick();
    void btTableClick();
    void edHCntEndEdit();
    void btSetTimeClick();
    void btAddServiceClick();
    void btDropServClick();
    void btSplitCheckClick();
    void cbFiscalClick();
    void edClientNameDblClick();

    QLabel *edNum, *edEmployee, *edSum;
    QPushButton *btPayment, *btClose;
    TePanel *plLeft;
    QWidget *plRight;
    QSplitter *splLeft;
    QLineEdit *edClientCard, *edClientName, *edDiscount, *edSumDiscount, *edtempKey, *edTable, *edPersCnt,
        *edHCnt, *edMCnt;
    QPushButton *btCard, *btClient, *btDiscount, *btTempKey, *btTable, *btSplitCheck, *btAddService,
        *btDropServ, *btPersCnt, *btSetTime;
    QLineEdit *edPayment, *edDelivery;
    QPushButton *brAddPayRec, *sButton1, *sButton2, *sButton3, *btDelPayRec, *btPrevPrint, *btPrintSch;
    QComboBox *edCurrency;
    TeDBGrid *grCheckPayments;
    QCheckBox *cbFiscal;
    bool started = false;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    // The window settles the check it was opened on, whatever the order entry's list does meanwhile (read
    // again when a lost connection came back): it goes back to it, or closes when the check has left the
    // list (closed or deleted). False when it closes.
    bool followItsCheck();
    int m_checkId = 0;
    void stdClick();
    void keypad(QLineEdit *edit);
    void setPayment(const QString &text);
    QString cardTyped(QLineEdit *edit);
    QTimer *m_exitTimer;
    TClientCards *m_cards = nullptr; // the order entry's, whose hooks this window set
    TClientCards::Hooks m_savedHooks;
    QWidget *m_sheet = nullptr; // the left panel's controls at their design size, scaled with it
    std::function<void()> m_newCheck;
    bool m_processed = false;
    QLineEdit *m_timeCtrl = nullptr; // the time edit last touched
};
