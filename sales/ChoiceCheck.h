#pragma once

#include "core/eFibQuery.h"
#include "core/eForms.h"

class QToolButton;
class TeDBGrid;

// A picker of checks: the caller sets the list's condition "filter" and its parameters, shows the window
// modally and reads the chosen check from the list's current row.
class TChoiceCheckFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TChoiceCheckFrm(QWidget *parent = nullptr);

    TeFibDataSet qrJrnHdChecks;
    TeDBGrid *grJrnHdChecks;
    QToolButton *btOk, *btClose;

    // Fits the window to a screen of this size and opens the list when it is closed.
    void FormShow(const QSize &screen);
    void btOkClick() { done(QDialog::Accepted); }
    void btCloseClick() { reject(); }

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
};

extern TChoiceCheckFrm *ChoiceCheckFrm;
