/*
 * Sets up a dataset and a grid together so that the demo assortment can be shown and edited. The
 * select joins in the group name and the price for display, while the update options direct edits
 * to DICT_ASSORTMENT. The group column bridges the two by showing GRP_NAME and storing GRP_ID. The
 * dataset is attached once the columns exist, and it is not opened here.
 */
#pragma once

#include "core/eFibQuery.h"
#include "uikit/eDbGrid.h"

// The assortment of the demo venue as a grid shows it: items with their group and main price.
inline void SetupAssortmentGrid(TeDBGrid *grid, TeFibDataSet &ds)
{
    // The price type is tested in the join and not in a where clause, so items without such a
    // price stay in the list.
    ds.setSelectSQL("select a.ID, a.NAME, a.GRP_ID, g.NAME as GRP_NAME, a.UNIT_NAME, a.ARTICLE, a.PORTION_SZ,"
                    " a.ATTRIBUTES, p.PRICE"
                    " from DICT_ASSORTMENT a"
                    " left join DICT_GROUPS g on g.ID = a.GRP_ID"
                    " left join DICT_PRICE_LIST p on p.ASSORT_ID = a.ID and p.TYPE_PRICE_ID = 3"
                    " order by a.NAME");
    ds.AutoUpdateOptions.UpdateTableName = "DICT_ASSORTMENT";
    ds.AutoUpdateOptions.KeyFields = "ID";
    ds.AutoUpdateOptions.GeneratorName = "GEN_ID_DICT_ASSORTMENT";
    ds.AutoCommit = true;
    grid->AddColumn("ID", QString::fromUtf8("Код"), 50)->Alignment = Qt::AlignRight;
    // Column(0) is the ID column only if the grid had no columns before this call.
    grid->Column(0)->ReadOnly = true;
    TeColumn *name = grid->AddColumn("NAME", QString::fromUtf8("Наименование"), 240);
    name->EditAttr = EditAttr::Required;
    TeColumn *grp = grid->AddColumn("GRP_NAME", QString::fromUtf8("Группа"), 130);
    grp->EditAttr = EditAttr::Lookup;
    grp->SourceField = "GRP_ID";
    grp->RefDescr.TableName = "DICT_GROUPS";
    grp->RefDescr.KeyFields = "ID";
    grp->RefDescr.ResultField = "NAME";
    grid->AddColumn("UNIT_NAME", QString::fromUtf8("Ед.|изм."), 55);
    TeColumn *portion = grid->AddColumn("PORTION_SZ", QString::fromUtf8("Размер|порции"), 70);
    portion->Alignment = Qt::AlignRight;
    TeColumn *price = grid->AddColumn("PRICE", QString::fromUtf8("Цена,|руб."), 80);
    price->Alignment = Qt::AlignRight;
    price->ReadOnly = true; // kept in the price list
    grid->FieldProps("PRICE").DisplayFormat = "0.00";
    grid->SetDataSet(&ds);
}
