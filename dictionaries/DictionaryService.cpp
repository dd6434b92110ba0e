/*
 * Creates, keeps and shows the dictionary windows by their global names, and opens the photo
 * windows. A name leads either to a class of its own or to the common frame built from a
 * descriptor. Windows made through ensureWindow are kept in m_windows as guarded pointers, so one
 * that has deleted itself reads as null and is built anew at the next request. Long-lived windows
 * can be built ahead by createWindows; the others appear on demand.
 */
#include "dictionaries/DictionaryService.h"

#include "dictionaries/AssortPhoto.h"

#include "dictionaries/DictAssortment.h"
#include "dictionaries/DictClients.h"
#include "dictionaries/DictDescriptors.h"
#include "dictionaries/DictDiscounts.h"
#include "dictionaries/DictModifiers.h"
#include "dictionaries/DictPosts.h"
#include "dictionaries/DictWorkstations.h"
#include "dictionaries/TablesMapDesignFrm.h"
#include "dictionaries/WorkTimeReg.h"

#include "core/DbErrorText.h"
#include "core/Session.h"
#include "core/UnitOfWork.h"

#include <QDialog>

// The list has two uses: createWindows builds these names ahead, and ensureWindow spares them
// deletion on close. Adding or removing a name changes both.
QStringList TDictionaryService::LongLivedNames()
{
    return {"DictClientCategFrm",  "DictClientsFrm",     "DictPartnersFrm", "DictDepartmentsFrm",
            "DictEmployeesFrm",    "DictRejectTypesFrm", "DictCurrencyFrm", "DictTypePricesFrm",
            "DictWorkstationsFrm", "DictWalletsFrm",     "DictAssortFrm",   "DictModifiersFrm",
            "DictPostsFrm",        "DictAssortmentFrm",  "DictHallsFrm",    "DictTablesFrm",
            "DictBudgetItemsFrm"};
}

// Names with their own class are tested before the descriptors, so a name that has both, such as
// DictModifiersFrm, gets its class and not the plain frame. An unknown name gives null.
QWidget *CreateDictionaryWindow(const QString &globalName, QWidget *parent)
{
    if (globalName == QLatin1String("DictPostsFrm"))
        return new TDictPostsFrm(parent);
    if (globalName == QLatin1String("DictModifiersFrm"))
        return new TDictModifiersFrm(parent);
    if (globalName == QLatin1String("DictClientsFrm"))
        return new TDictClientsFrm(parent);
    if (globalName == QLatin1String("DictEmployeesFrm"))
        return new TDictEmployeesFrm(parent);
    if (globalName == QLatin1String("WorkTimeRegFrm"))
        return new TWorkTimeRegFrm(parent);
    if (globalName == QLatin1String("DictWorkstationsFrm"))
        return new TDictWorkstationsFrm(parent);
    if (globalName == QLatin1String("DictDiscountsFrm"))
        return new TDictDiscountsFrm(parent);
    if (globalName == QLatin1String("DictAssortmentFrm"))
        return new TDictAssortmentFrm(parent);
    if (globalName == QLatin1String("TablesMapDesignFrm"))
        return new TTablesMapDesignFrm(parent);
    const TDictDescriptor d = DictDescriptor(globalName);
    if (d.className.isEmpty())
        return nullptr;
    return new TDictFrm(d, parent);
}

bool TDictionaryService::provides(const QString &globalName) const
{
    // Must match the names tested in CreateDictionaryWindow: this answers without building a
    // window, so a class added only there would be denied here.
    static const QStringList own = {"DictPostsFrm",     "DictModifiersFrm",  "DictClientsFrm",
                                    "DictEmployeesFrm", "WorkTimeRegFrm",    "DictWorkstationsFrm",
                                    "DictDiscountsFrm", "DictAssortmentFrm", "TablesMapDesignFrm"};
    return own.contains(globalName) || !DictDescriptor(globalName).className.isEmpty();
}

TDictionaryService::~TDictionaryService()
{
    // Windows are made without a parent, so they are deleted here; a guarded pointer to one
    // already gone is null, and deleting null does nothing.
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
    // Null both for a name never requested and for a window that has since been deleted.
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
    // Also replaces the dead entry left by a window that was freed on close.
    m_windows.insert(globalName, w);
    return w;
}

void TDictionaryService::showWindow(const QString &globalName, int tag)
{
    QWidget *w = ensureWindow(globalName);
    if (!w)
        return;
    // Set before show(), so the window can already read the tag in its show event.
    w->setProperty("Tag", tag);
    w->show();
    w->raise();
    w->activateWindow();
}

bool TDictionaryService::AssortmentBarcodeHandle(const QString &code)
{
    // Uses window() and not ensureWindow(), so a scanned code never creates the window; without
    // one the answer is false, and the code counts as not handled.
    auto *frm = qobject_cast<TDictAssortmentFrm *>(window("DictAssortmentFrm"));
    return frm && frm->BarcodeHandle(code);
}

// The client-information mode shows the photo of the client on the last card read.
void TDictionaryService::showClientPhoto()
{
    // Comes before the tests, so the previous client's photo goes away even when the new card is
    // empty or unknown.
    closeClientPhoto();
    const QString card = CurrentSession().CardStr;
    if (card.isEmpty())
        return;
    try {
        const auto row =
            Db::SelectOne("select first 1 id from dict_partners where card_key=:card", {{"card", card}});
        if (!row)
            return;
        auto *frm = new TClientPhotoFrm(row->value("id").toInt());
        // Shown without blocking, so the window outlives this call and frees itself on close;
        // m_clientPhoto lets closeClientPhoto reach it.
        frm->setAttribute(Qt::WA_DeleteOnClose);
        m_clientPhoto = frm;
        frm->show();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Unlike the card variant, this one is modal: the window lives on the stack until exec() or the
// hook returns, and m_clientPhoto is not touched. An id of 0 or less opens nothing.
void TDictionaryService::showClientPhoto(int clientId)
{
    if (clientId <= 0)
        return;
    TClientPhotoFrm frm(clientId);
    TClientPhotoFrm::ExecHook ? TClientPhotoFrm::ExecHook(&frm) : frm.exec();
}

void TDictionaryService::closeClientPhoto()
{
    if (m_clientPhoto)
        m_clientPhoto->close();
}

void TDictionaryService::showAssortPhoto(int assortId, QWidget *parent)
{
    if (assortId <= 0)
        return;
    TAssortPhotoFrm frm(assortId, parent);
    TAssortPhotoFrm::ExecHook ? TAssortPhotoFrm::ExecHook(&frm) : frm.exec();
}
