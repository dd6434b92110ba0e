#pragma once

#include "core/eFibQuery.h"
#include "core/eForms.h"
#include "sales/SplitCheckService.h"

#include <QPointer>

#include <functional>

class QLabel;

class QLineEdit;
class QPushButton;
class TeDBGrid;
class TCheckOperations;

// "Разделение счета": the rows of the source check on the left, of the target on the right; a pad for the
// quantity and the two moves. Opened modally by the check closing ("MakeSales": the order entry's current
// check) and by the checks journal (its current check); the moves are TSplitCheckService's.
class TSplitCheckFrm : public TeForm
{
    Q_OBJECT
public:
    // ops: the check operations of the opener (repricing, and the order entry's new check).
    explicit TSplitCheckFrm(TCheckOperations &ops, QWidget *parent = nullptr);

    QString CallModuleName;
    TSplitCheckService service;
    TeFibDataSet qrSourceCheck, qrTargetCheck;

    // "MakeSales": makes the order entry's new check and answers its id (0 when none was made).
    std::function<int()> newOrderEntryCheck;
    // The check list to choose the target from; answers the chosen id (0 when cancelled). The default shows
    // the picker of checks with the target condition.
    std::function<int()> chooseTarget;

    // Takes the source check and shows its rows; the target is empty until chosen.
    void FormShow(int sourceCheckId);
    void btSchChoiceClick();
    void btNewClick();
    void setTarget(int checkId);
    void btAddClick();
    void btRemoveClick();
    void bt_1Click(const QString &caption);
    void bt_bsClick();
    void bt05Click();

    QLineEdit *edSourceSch, *edTargetSch, *edCnt;
    QLabel *lbSourceSum, *lbTargetSum; // each check's total under its rows
    QPushButton *btSchChoice, *btNew, *btClose, *btAdd, *btRemove, *bt05, *bt_bs;
    TeDBGrid *grSourceCheck, *grTargetCheck;

protected:
    bool event(QEvent *e) override;

private:
    void move(TeFibDataSet &from);
    void reopen(TeFibDataSet &ds, int doc);
    TCheckOperations &m_ops;
};

// Opens the window modally on sourceCheckId for the opener callModuleName and frees it when closed.
void RunSplitCheck(TCheckOperations &ops, int sourceCheckId, const QString &callModuleName,
                   std::function<int()> newOrderEntryCheck = {}, QWidget *parent = nullptr);
