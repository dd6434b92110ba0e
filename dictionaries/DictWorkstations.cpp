/*
 * Covers the list of workstations, the groups and quick menu of each one, and the steps that bind
 * this copy of the program to a workstation. The list opens its two sub-windows with the id of the
 * current row; each of them selects by :ws and stamps the same id into WS_ID before a post. A
 * posted workstation row goes to WorkstationAfterPost, which works through the workstation host.
 * The groups window can also add missing groups in bulk through FillWorkstationGroups and then
 * reopens its list.
 */
#include "dictionaries/DictWorkstations.h"

#include "core/DbErrorText.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "fiscal/CheckData.h"
#include "uikit/eDbGrid.h"
#include "uikit/eEdit.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

// Empty until assigned. Being static, one assignment applies to both sub-windows of every list and
// stays until it is replaced.
std::function<int(QDialog *)> TDictWorkstationsFrm::ExecHook;

void WorkstationAfterPost(int postedId)
{
    IWorkstationHost &host = WorkstationHost();
    if (host.wsReady()) {
        // A bound copy ignores the rows of other workstations: when it runs as 3, posting row 5
        // stops at the first test and InitWSParams is not called, while posting row 3 reloads.
        if (postedId == Settings::WorkStationID && !host.InitWSParams())
            ShowError("Не удалось загрузить параметры отдела.");
        return;
    }
    // After No nothing is stored, so the question returns with the next posted row for as long as
    // wsReady() is false.
    if (!AskYesNo(GetMessageText(1136)))
        return;
    // InitWSParams takes no id, so the new one is stored before it is called. If the save fails,
    // nothing is loaded; if only the load fails, the saved id is not taken back here.
    if (!host.saveWorkStationId(postedId)) {
        ShowError("Не удалось сохранить отдел в настройках программы.");
        return;
    }
    if (!host.InitWSParams())
        ShowError("Не удалось загрузить параметры отдела: проверьте кассу, валюту и категорию цены.");
}

int FillWorkstationGroups(int wsId, int groupId)
{
    // Groups the workstation already has are skipped by "not exists", so their rows and
    // departments stay untouched. The new rows get only a group and a workstation here;
    // departments are chosen later in the grid.
    QString sql = "insert into dict_ws_groups (grp_id, ws_id) select g.id, " + QString::number(wsId) +
                  " from dict_groups g where not exists(select 1 from dict_ws_groups w where w.ws_id=" +
                  QString::number(wsId) + " and w.grp_id=g.id)";
    DbParams params;
    // The group of cash operations is no part of a menu: it is never given to a workstation.
    if (const int cash = CashOperationsGroupId(); cash > 0)
        sql += " and g.id<>" + QString::number(cash);
    // The database procedure check_parent_group judges each candidate against the chosen group,
    // and only those with ok above 0 are added. Whether the chosen group itself counts is up to
    // that procedure.
    if (groupId != 0) {
        sql += " and exists(select 1 from check_parent_group(:grp, g.id) c where c.ok>0)";
        params.insert("grp", groupId);
    }
    // Adding what is missing again adds nothing more: a lost commit reply runs it again (counting from the
    // first run's start).
    int before = -1, after = 0;
    RunUnitOfWork(
        [&](TUnitOfWork &unit) {
            const int now = unit.SelectOne("select count(*) as n from dict_ws_groups where ws_id=" +
                                           QString::number(wsId))
                                ->value("n")
                                .toInt();
            // A count is never negative, so -1 means "not counted yet" and a rerun keeps the first
            // value. With 5 rows at the start, a first run that adds 3 and loses its commit reply
            // is followed by a run that counts 8 and adds none; 8 - 5 still returns 3, where a
            // fresh count would give 0.
            if (before < 0)
                before = now;
            unit.Exec(sql, params);
            after = unit.SelectOne("select count(*) as n from dict_ws_groups where ws_id=" +
                                   QString::number(wsId))
                        ->value("n")
                        .toInt();
        },
        RerunWhenLost());
    return after - before;
}

namespace
{
// Shows the name in one field while the choice is stored through the key field in source. refKey
// and refResult keep their defaults, so the referenced table must have ID and NAME. The required
// flag forces a choice in this column.
TDictColumn lookupColumn(const QString &field, const QString &title, const QString &source,
                         const QString &table, int picker, bool required)
{
    TDictColumn c;
    c.field = field;
    c.title = title;
    c.width = 170;
    c.editAttr = EditAttr::Lookup | (required ? EditAttr::Required : 0);
    c.sourceField = source;
    c.refTable = table;
    c.refObjId = picker;
    return c;
}
int execWorkstationDialog(QDialog *d)
{
    return TDictWorkstationsFrm::ExecHook ? TDictWorkstationsFrm::ExecHook(d) : d->exec();
}
} // namespace

TDictDescriptor TDictWorkstationsFrm::Descriptor()
{
    TDictDescriptor d;
    d.className = "TDictWorkstationsFrm";
    d.globalName = "DictWorkstationsFrm";
    d.caption = "Справочник отделов";
    d.controlName = "grDictWS";
    d.pickerId = 8;
    d.selectSql =
        "select w.id, w.name, w.currency_id, w.wallet_id, w.type_price_id, c.name as currency_name,"
        " wl.name as wallet_name, tp.name as type_price_name from dict_workstations w"
        " left join dict_currency c on c.id=w.currency_id left join dict_wallets wl on wl.id=w.wallet_id"
        " left join dict_types_prices tp on tp.id=w.type_price_id order by w.name";
    d.updateTable = "DICT_WORKSTATIONS";
    d.generator = "GEN_ID_DICT_WORKSTATIONS";
    TDictColumn name;
    name.field = "NAME";
    name.title = "Название";
    name.width = 200;
    name.editAttr = EditAttr::Required;
    // Wallet, currency and price category are all required; they are the same three that the
    // message in WorkstationAfterPost asks to check when the parameters cannot be loaded.
    d.columns = {
        name, lookupColumn("WALLET_NAME", "Касса", "WALLET_ID", "DICT_WALLETS", 14, true),
        lookupColumn("CURRENCY_NAME", "Валюта", "CURRENCY_ID", "DICT_CURRENCY", 10, true),
        lookupColumn("TYPE_PRICE_NAME", "Категория цены", "TYPE_PRICE_ID", "DICT_TYPES_PRICES", 13, true)};
    d.rightsReadOnly = true;
    return d;
}

TDictWorkstationsFrm::TDictWorkstationsFrm(QWidget *parent) : TDictFrm(Descriptor(), parent)
{
    resize(760, 420);
    btGroups = addButton("btGroups", "Настройка\nгрупп");
    btQuickMenu = addButton("btQuickMenu", "Быстрое\nменю");
    connect(btGroups, &QPushButton::clicked, this, &TDictWorkstationsFrm::btGroupsClick);
    connect(btQuickMenu, &QPushButton::clicked, this, &TDictWorkstationsFrm::btQuickMenuClick);
    // Works for new and edited rows alike; the id is read from the posted row, so the handler
    // captures nothing of the window.
    m_ds->AfterPost = [](TeFibDataSet &ds) { WorkstationAfterPost(ds.FieldByName("ID")->asInteger()); };
}

// The buttons follow the grid's read-only state at every show instead of once in the constructor,
// since a window can be hidden and shown again after that state has changed.
void TDictWorkstationsFrm::afterShow()
{
    const bool canEdit = !m_grid->ReadOnly;
    btGroups->setVisible(canEdit);
    btQuickMenu->setVisible(canEdit);
}

void TDictWorkstationsFrm::btGroupsClick()
{
    // Without a current row there is no id to open the sub-window for.
    if (m_ds->IsEmpty())
        return;
    TDictWsGroupsFrm frm(m_ds->FieldByName("ID")->asInteger(), this);
    execWorkstationDialog(&frm);
}

void TDictWorkstationsFrm::btQuickMenuClick()
{
    if (m_ds->IsEmpty())
        return;
    TDictQuickMenuFrm frm(m_ds->FieldByName("ID")->asInteger(), this);
    execWorkstationDialog(&frm);
}

namespace
{
TDictDescriptor groupsDescriptor(int wsId)
{
    TDictDescriptor d;
    d.className = "TDictWsGroupsFrm";
    d.caption = "Настройка групп";
    d.controlName = "grWSGroups";
    // DICT_PARTNERS is joined twice, as d for the write-off department and as p for the printing
    // one, because a row may name two different partners.
    d.selectSql =
        "select w.id, w.ws_id, w.grp_id, w.department_id, w.print_to_depart_id, g.name as grp_name,"
        " d.name as department_name, p.name as print_depart_name from dict_ws_groups w"
        " left join dict_groups g on g.id=w.grp_id left join dict_partners d on d.id=w.department_id"
        " left join dict_partners p on p.id=w.print_to_depart_id where w.ws_id=:ws order by g.name";
    d.updateTable = "DICT_WS_GROUPS";
    d.generator = "GEN_ID_DICT_WS_GROUPS";
    d.columns = {
        lookupColumn("GRP_NAME", "Группа", "GRP_ID", "DICT_GROUPS", 4, true),
        lookupColumn("DEPARTMENT_NAME", "Подразделение|списания", "DEPARTMENT_ID", "DICT_PARTNERS", 3, true),
        lookupColumn("PRINT_DEPART_NAME", "Подразделение|печати", "PRINT_TO_DEPART_ID", "DICT_PARTNERS", 3,
                     false)};
    d.hasOk = false;
    // WS_ID is not a grid column, so it is filled in here; a new row without it would not match
    // the select's "ws_id=:ws" and would drop out of the list.
    d.beforePost = [wsId](TeFibDataSet &ds) { ds.FieldByName("WS_ID")->setValue(wsId); };
    return d;
}

TDictDescriptor quickMenuDescriptor(int wsId)
{
    TDictDescriptor d;
    d.className = "TDictQuickMenuFrm";
    d.caption = "Настройка быстрого меню";
    d.controlName = "grQuickMenu";
    d.selectSql = "select q.id, q.assort_id, q.ws_id, a.name as assort_name from dict_quick_menu q"
                  " left join dict_assortment a on a.id=q.assort_id where q.ws_id=:ws order by a.name";
    d.updateTable = "DICT_QUICK_MENU";
    // the quick menu has no sequence of its own: it shares the workstation groups'
    d.generator = "GEN_ID_DICT_WS_GROUPS";
    d.columns = {lookupColumn("ASSORT_NAME", "Товар", "ASSORT_ID", "DICT_ASSORTMENT", 18, true)};
    d.hasOk = false;
    d.beforePost = [wsId](TeFibDataSet &ds) { ds.FieldByName("WS_ID")->setValue(wsId); };
    return d;
}
} // namespace

TDictWsGroupsFrm::TDictWsGroupsFrm(int wsId, QWidget *parent)
    : TDictFrm(groupsDescriptor(wsId), parent), m_wsId(wsId)
{
    resize(720, 480);
    // The frame opens the dataset while it is being shown, so :ws must have its value before then.
    m_ds->ParamByName("ws")->setValue(wsId);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel("Заполнить по группе", m_body));
    edGrp = new TeEdit(m_body);
    edGrp->setObjectName("edGrp");
    edGrp->EditAttr = EditAttr::Lookup;
    edGrp->Style = TeEdit::esEllipsis;
    edGrp->RefDescr.TableName = "DICT_GROUPS";
    edGrp->RefDescr.KeyFields = "ID";
    edGrp->RefDescr.ResultField = "NAME";
    edGrp->Loaded();
    row->addWidget(edGrp, 1);
    static_cast<QBoxLayout *>(m_body->layout())->insertLayout(0, row);
    btCard = addButton("btCard", "Заполнить\nгруппы");
    connect(btCard, &QPushButton::clicked, this, &TDictWsGroupsFrm::btCardClick);
}

void TDictWsGroupsFrm::btCardClick()
{
    // An empty key means no group was chosen and becomes 0, which fills in all missing groups; a
    // key of "12" limits the fill to group 12.
    const QString key = edGrp->RefDescr.KeyValue;
    try {
        FillWorkstationGroups(m_wsId, key.isEmpty() ? 0 : key.toInt());
        // The rows were inserted past this window's dataset, so the list is read again to show
        // them. If the fill throws, this step is skipped.
        reopen();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Everything but the workstation's id comes from the descriptor, so there is no layout to add.
TDictQuickMenuFrm::TDictQuickMenuFrm(int wsId, QWidget *parent) : TDictFrm(quickMenuDescriptor(wsId), parent)
{
    m_ds->ParamByName("ws")->setValue(wsId);
}
