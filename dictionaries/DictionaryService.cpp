#include "dictionaries/DictionaryService.h"

#include "dictionaries/DictDiscounts.h"

void TDictionaryService::showWindow(const QString &globalName, int)
{
    if (globalName == QLatin1String("DictDiscountsFrm")) {
        // Created once; a second request shows the same window.
        if (!m_discounts) {
            m_discounts = new TDictDiscountsFrm;
            m_discounts->setModal(false);
        }
        m_discounts->show();
        m_discounts->raise();
        m_discounts->activateWindow();
    }
}
