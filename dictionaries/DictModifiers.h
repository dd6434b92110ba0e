#pragma once

#include "dictionaries/DictFrame.h"

// Modifiers (picker 11): those not written off, and the written-off additions and replacements.
class TDictModifiersFrm : public TDictFrm
{
    Q_OBJECT
public:
    explicit TDictModifiersFrm(QWidget *parent = nullptr);
    TeDBGrid *grNormRepl;
    TeFibDataSet *qrNormRepl;
    // Shows the unit of the item chosen in a replacement row.
    void showUnitOfItem();

protected:
    void afterShow() override;
};
