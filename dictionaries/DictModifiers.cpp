/*
 * Builds a window of two stacked grids: the common frame's own grid, moved into an upper group
 * box, and a second editable grid over dict_norm_replacement below it. The frame runs the upper
 * list from its descriptor, while the lower dataset and its columns are set up here by hand. The
 * constructor leaves that dataset closed, and afterShow opens it once the frame's show steps are
 * done. When an item is edited in the lower grid, showUnitOfItem looks up its unit and puts it
 * into the row.
 */
#include "dictionaries/DictModifiers.h"

#include "core/DbErrorText.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "dictionaries/DictDescriptors.h"
#include "uikit/eDbGrid.h"
#include "uikit/eEdit.h"

#include <QBoxLayout>
#include <QGroupBox>

TDictModifiersFrm::TDictModifiersFrm(QWidget *parent) : TDictFrm(DictDescriptor("DictModifiersFrm"), parent)
{
    resize(760, 640);
    auto *body = static_cast<QBoxLayout *>(m_body->layout());
    auto *upper = new QGroupBox("Несписываемые", m_body);
    auto *upperLayout = new QVBoxLayout(upper);
    // The frame's grid is moved, not copied: it leaves the body's layout before the group box's
    // layout takes it, as two layouts must not manage one widget.
    body->removeWidget(m_grid);
    m_grid->setParent(upper);
    upperLayout->addWidget(m_grid);
    body->addWidget(upper, 1);

    auto *lower = new QGroupBox("Списываемые", m_body);
    auto *lowerLayout = new QVBoxLayout(lower);
    qrNormRepl = new TeFibDataSet(this);
    qrNormRepl->setObjectName("qrNormRepl");
    // The left joins keep a row in the list even when its item or group is not found; the names
    // and the unit are for display only.
    qrNormRepl->setSelectSQL("select r.id, r.ingr_id, r.norm, r.grp_id, r.rec_id, a.name as ingr_name, "
                             "a.unit_name, g.name as grp_name"
                             " from dict_norm_replacement r left join dict_assortment a on a.id=r.ingr_id"
                             " left join dict_groups g on g.id=r.grp_id order by g.name, a.name");
    qrNormRepl->AutoUpdateOptions.UpdateTableName = "DICT_NORM_REPLACEMENT";
    qrNormRepl->AutoUpdateOptions.KeyFields = "ID";
    qrNormRepl->AutoUpdateOptions.GeneratorName = "GEN_DICT_NORM_REPLACEMENT_ID";
    qrNormRepl->InsertSQL = "insert into dict_norm_replacement (id, ingr_id, norm, grp_id, rec_id)"
                            " values (:id, :ingr_id, :norm, :grp_id, :rec_id)";
    // REC_ID is written on insert only, so an edit leaves it as it was.
    qrNormRepl->UpdateSQL = "update dict_norm_replacement set ingr_id=:ingr_id, norm=:norm, grp_id=:grp_id"
                            " where id=:old_id";
    qrNormRepl->AutoCommit = true;
    grNormRepl = new TeDBGrid(lower);
    grNormRepl->setObjectName("grNormRepl");
    grNormRepl->Id = 11;
    TDictColumn item, unit, norm, grp;
    item.field = "INGR_NAME";
    item.title = "Название";
    item.width = 260;
    item.editAttr = EditAttr::Lookup | EditAttr::Required;
    item.sourceField = "INGR_ID";
    item.refTable = "DICT_ASSORTMENT";
    item.refObjId = 18;
    unit.field = "UNIT_NAME";
    unit.title = "Ед.";
    unit.width = 60;
    // The unit belongs to the assortment item, not to this row, so it is not typed in but follows
    // the chosen item.
    unit.readOnly = true;
    norm.field = "NORM";
    norm.title = "Кол-во";
    norm.width = 80;
    grp.field = "GRP_NAME";
    grp.title = "Группа";
    grp.width = 180;
    grp.editAttr = EditAttr::Lookup | EditAttr::Required;
    grp.sourceField = "GRP_ID";
    grp.refTable = "DICT_GROUPS";
    grp.refObjId = 4;
    SetupDictGrid(grNormRepl, qrNormRepl, {item, unit, norm, grp});
    // The unit depends on the item alone, so the end of an edit in NORM or GRP_NAME needs no
    // lookup.
    grNormRepl->OnEndEdit = [this](TeDBGrid *, const QString &field, bool &) {
        if (field == QLatin1String("INGR_NAME") || field == QLatin1String("ALL"))
            showUnitOfItem();
        return true;
    };
    grNormRepl->Loaded();
    lowerLayout->addWidget(grNormRepl);
    body->addWidget(lower, 1);
}

// Finds the unit by the row's INGR_ID rather than by the displayed name. UNIT_NAME is absent from
// the insert and update statements, so the value set here is never stored by them. With no item,
// or no such item in the table, the field keeps what it had.
void TDictModifiersFrm::showUnitOfItem()
{
    TFibField *item = qrNormRepl->FindField("INGR_ID");
    if (!item || item->isNull())
        return;
    try {
        const auto row =
            Db::SelectOne("select unit_name from dict_assortment where id=:id", {{"id", item->asInteger()}});
        if (row)
            qrNormRepl->FieldByName("UNIT_NAME")->setValue(row->value("unit_name"));
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
}

void TDictModifiersFrm::afterShow()
{
    try {
        // The dataset may still be open from an earlier show; it is then left alone here.
        if (!qrNormRepl->Active())
            qrNormRepl->Open();
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
}
