#include "dictionaries/DictionaryService.h"

#include "dictionaries/DictDescriptors.h"
#include "dictionaries/DictPosts.h"
#include "dictionaries/DictWorkstations.h"
#include "dictionaries/WorkTimeReg.h"

#include <QDialog>

QStringList TDictionaryService::LongLivedNames()
{
    return {"DictClientCategFrm",  "DictClientsFrm",     "DictPartnersFrm", "DictDepartmentsFrm",
            "DictEmployeesFrm",    "DictRejectTypesFrm", "DictCurrencyFrm", "DictTypePricesFrm",
            "DictWorkstationsFrm", "DictWalletsFrm",     "DictAssortFrm",   "DictModifiersFrm",
            "DictPostsFrm",        "DictAssortmentFrm",  "DictHallsFrm",    "DictTablesFrm",
            "DictBudgetItemsFrm"};
}

QWidget *CreateDictionaryWindow(const QString &globalName, QWidget *parent)
{
    if (globalName == QLatin1String("DictPostsFrm"))
        return new TDictPostsFrm(parent);
    if (globalName == QLatin1String("WorkTimeRegFrm"))
        return new TWorkTimeRegFrm(parent);
    if (globalName == QLatin1String("DictWorkstationsFrm"))
        return new TDictWorkstationsFrm(parent);
    const TDictDescriptor d = DictDescriptor(globalName);
    if (d.className.isEmpty())
        return nullptr;
    return new TDictFrm(d, parent);
}

TDictionaryService::~TDictionaryService()
{
    for (const QPointer<QWidget> &w : std::as_const(m_windows))
        delete w.data();
}

void TDictionaryService::createWindows()
{
    for (const QString &name : LongLivedNames())
        ensureWindow(name);
}

QWidget *TDictionaryService::window(const QString &globalName) const
{
    return m_windows.value(globalName).data();
}

QWidget *TDictionaryService::ensureWindow(const QString &globalName)
{
    if (QWidget *w = window(globalName))
        return w;
    QWidget *w = CreateDictionaryWindow(globalName);
    if (!w)
        return nullptr;
    // windows made on demand free themselves on close; the long-lived ones are hidden
    if (!LongLivedNames().contains(globalName))
        w->setAttribute(Qt::WA_DeleteOnClose);
    m_windows.insert(globalName, w);
    return w;
}

void TDictionaryService::showWindow(const QString &globalName, int tag)
{
    QWidget *w = ensureWindow(globalName);
    if (!w)
        return;
    w->setProperty("Tag", tag);
    w->show();
    w->raise();
    w->activateWindow();
}

void TDictionaryService::showClientPhoto() {}

void TDictionaryService::closeClientPhoto()
{
    if (m_clientPhoto)
        m_clientPhoto->close();
}
