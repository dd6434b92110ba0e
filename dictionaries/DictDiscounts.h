#pragma once

#include "core/eFibQuery.h"
#include "core/eForms.h"

class QRadioButton;
class QTabWidget;
class TeDBGrid;

// Whether a time of day typed for a discount rule is a real one (00:00 to 23:59, two digits each).
bool IsDiscountTime(const QString &text);

// The venue's automatic discounts: rules by time of day, weekday and date, and ranges of the check sum.
class TDictDiscountsFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TDictDiscountsFrm(QWidget *parent = nullptr);

    TeFibDataSet qrTimeDiscounts, qrSumDiscounts;
    TeDBGrid *grTimeDiscounts, *grSumDiscounts;
    QRadioButton *rbCurrent, *rbAll; // rgFilter: "действующие", "все"
    QTabWidget *tabs;

    // Re-opens the time rules with the filter chosen.
    void rgFilterClick();
    void FormShow();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
};
