/*
 * Holds the list of posts and the window of pay rules for one post. The list adds two buttons that
 * work on the current row, and both stop on an empty list or a missing right before a sub-window
 * opens. The id of the chosen post travels into the pay rules window, where it selects the rows
 * through :post and is stamped into POST_ID before each post. That window also filters by end
 * date, and a change of filter closes and reopens its dataset.
 */
#include "dictionaries/DictPosts.h"
#include "dictionaries/PostRights.h"

#include "core/DbErrorText.h"
#include "core/Messages.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "uikit/eDbGrid.h"
#include "uikit/eEdit.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

TDictDescriptor TDictPostsFrm::Descriptor()
{
    TDictDescriptor d;
    d.className = "TDictPostsFrm";
    d.globalName = "DictPostsFrm";
    d.caption = "Справочник должностей";
    d.controlName = "grPosts";
    d.pickerId = 12;
    // Only NAME becomes a grid column, but the other fields are loaded as well and are at hand in
    // the dataset that btCardClick passes on.
    d.selectSql = "select id, name, access_rights, ws_list, rep_item_id from dict_posts order by name";
    d.updateTable = "DICT_POSTS";
    d.generator = "GEN_ID_DICT_POSTS";
    TDictColumn name;
    name.field = "NAME";
    name.title = "Название";
    name.width = 300;
    name.editAttr = EditAttr::Required;
    d.columns = {name};
    d.rightsReadOnly = true;
    return d;
}

TDictPostsFrm::TDictPostsFrm(QWidget *parent) : TDictFrm(Descriptor(), parent)
{
    btCard = addButton("btCard", "Настройка\nправ");
    btPayments = addButton("btPayments", "Настройка\nзарплаты");
    connect(btCard, &QPushButton::clicked, this, &TDictPostsFrm::btCardClick);
    connect(btPayments, &QPushButton::clicked, this, &TDictPostsFrm::btPaymentsClick);
}

// Both buttons change what a post may do, so they need RightDictionaries like the list itself.
void TDictPostsFrm::btCardClick()
{
    // The empty list is tested before the right, so there is no message when there is no post to
    // act on.
    if (m_ds->IsEmpty())
        return;
    if (!Rights::Has(CurrentPermissions, Rights::Dictionaries)) {
        ShowError(GetMessageText(1022));
        return;
    }
    // The editor receives the list's own dataset, so the current row decides which post it works
    // on.
    TPostRightsFrm rights(m_ds, this);
    rights.exec();
    m_grid->setFocus();
}

void TDictPostsFrm::btPaymentsClick()
{
    if (m_ds->IsEmpty())
        return;
    if (!Rights::Has(CurrentPermissions, Rights::Dictionaries)) {
        ShowError(GetMessageText(1022));
        return;
    }
    // The window deletes itself on close, so it has to be created with new, and frm must not be
    // used after exec() returns.
    auto *frm = new TPostPaymentsFrm(m_ds->FieldByName("ID")->asInteger(), this);
    frm->setAttribute(Qt::WA_DeleteOnClose);
    frm->setWindowTitle(frm->windowTitle() + QLatin1Char(' ') + m_ds->FieldByName("NAME")->asString());
    frm->exec();
    m_grid->setFocus();
}

namespace
{
TDictDescriptor paymentsDescriptor(int postId)
{
    TDictDescriptor d;
    d.className = "TPostPaymentsFrm";
    d.caption = "Настройка зарплаты по должности";
    d.controlName = "grPostPayments";
    d.selectSql =
        "select p.id, p.post_id, p.date_start, p.date_stop, p.grp_id, g.name as grp_name, p.pay_prc,"
        " p.pay_type from dict_post_payments p left join dict_groups g on g.id=p.grp_id"
        " where p.post_id=:post order by p.date_start";
    d.updateTable = "DICT_POST_PAYMENTS";
    d.generator = "GEN_ID_DICT_POST_PAYMENTS";
    // Same columns and joins as selectSql, but for one row by its key, so a refreshed row brings
    // its group name too. A column added to one of the two selects belongs in the other.
    d.refreshSql =
        "select p.id, p.post_id, p.date_start, p.date_stop, p.grp_id, g.name as grp_name, p.pay_prc,"
        " p.pay_type from dict_post_payments p left join dict_groups g on g.id=p.grp_id"
        " where p.id=:old_id";
    TDictColumn start, stop, grp, prc, type;
    start.field = "DATE_START";
    start.title = "Дата|начала";
    start.width = 110;
    start.editAttr = EditAttr::Required | EditAttr::CalendarDate;
    stop.field = "DATE_STOP";
    stop.title = "Дата|окончания";
    stop.width = 110;
    // Not required, unlike the start: an empty end date makes a rule open-ended, and the active
    // filter keeps such rows.
    stop.editAttr = EditAttr::CalendarDate;
    grp.field = "GRP_NAME";
    grp.title = "Группа товаров/услуг";
    grp.width = 220;
    grp.editAttr = EditAttr::Lookup;
    grp.sourceField = "GRP_ID";
    grp.refTable = "DICT_GROUPS";
    grp.refObjId = 4;
    prc.field = "PAY_PRC";
    prc.title = "Процент";
    prc.width = 90;
    prc.displayFormat = "####0.00";
    type.field = "PAY_TYPE";
    type.title = "Тип оплаты";
    type.width = 200;
    type.editAttr = EditAttr::FlagSet;
    type.pickList = QStringList{"От чеков", "От оказанных услуг"};
    d.columns = {start, stop, grp, prc, type};
    d.hasOk = false;
    // new rules always belong to the chosen post
    d.beforePost = [postId](TeFibDataSet &ds) { ds.FieldByName("POST_ID")->setValue(postId); };
    return d;
}
} // namespace

TPostPaymentsFrm::TPostPaymentsFrm(int postId, QWidget *parent)
    : TDictFrm(paymentsDescriptor(postId), parent), m_postId(postId)
{
    resize(780, 480);
    rgFilter = new QGroupBox("Фильтр", m_body);
    rgFilter->setObjectName("rgFilter");
    auto *l = new QHBoxLayout(rgFilter);
    rbActive = new QRadioButton("Действующие", rgFilter);
    rbAll = new QRadioButton("Все", rgFilter);
    l->addWidget(rbActive);
    l->addWidget(rbAll);
    l->addStretch(1);
    // Checked before the signal is connected below, so this first setting does not run applyFilter
    // on a dataset that has no condition or post yet.
    rbActive->setChecked(true);
    static_cast<QBoxLayout *>(m_body->layout())->insertWidget(0, rgFilter);
    // Hides rules that have ended: on 10 May a rule that stopped on 9 May is left out, while one
    // that stops on 10 May or has no end date stays. The start date is not tested, so a rule that
    // begins next month is listed as well.
    m_ds->Conditions.Add("on_date_stop", "((date_stop is null)or(date_stop>='today'))", true);
    m_ds->ApplyConditions();
    // Set after ApplyConditions, in the same order as in applyFilter, and needed before the list
    // is first opened.
    m_ds->ParamByName("post")->setValue(postId);
    // One button is enough to listen to: the two exclude each other, so choosing rbAll switches
    // rbActive off, and each change runs applyFilter once.
    connect(rbActive, &QRadioButton::toggled, this, [this] { applyFilter(); });
}

void TPostPaymentsFrm::applyFilter()
{
    try {
        m_ds->Close();
        m_ds->Conditions.ByName("on_date_stop").Enabled = rbActive->isChecked();
        m_ds->ApplyConditions();
        m_ds->ParamByName("post")->setValue(m_postId);
        m_ds->Open();
    } catch (const EFIBError &e) {
        // The list was closed first, so when the reopening fails it stays closed after the
        // message.
        ShowDbError(e);
    }
}

void TPostPaymentsFrm::closeEvent(QCloseEvent *e)
{
    m_ds->Close();
    TDictFrm::closeEvent(e);
}
