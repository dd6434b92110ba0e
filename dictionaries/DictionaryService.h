#pragma once

#include "core/UiServices.h"
#include "dictionaries/DictDiscounts.h"

#include <QPointer>

// The dictionary windows as the shell reaches them (by their global names). Windows not built yet are not
// shown.
class TDictionaryService : public IDictionaryService
{
public:
    void showWindow(const QString &globalName, int tag = 0) override;
    TDictDiscountsFrm *discounts() const { return m_discounts; }

private:
    QPointer<TDictDiscountsFrm> m_discounts;
};
