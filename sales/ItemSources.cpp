/*
 * Keeps one dataset of items and switches its named conditions to show a group, the workstation's
 * groups, the quick menu or a single item. The list-showing paths end in openList, which binds the
 * prices and the check and remembers both, so that FollowPriceType and FollowCheck can tell when
 * the list is out of date. An item touch narrows the list to its item, hands the row to
 * m_ops.InsertRow and then restores the panel from quickMenu and the group; barcodes reach
 * InsertRow through InsertRecord without touching the list. Stop-list changes are written in a
 * unit of work, committed, and only then reloaded.
 */
#include "sales/ItemSources.h"

#include "core/DbErrorText.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Rounding.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"

#include <algorithm>

namespace
{

// Bit positions, not masks: the group attributes are shifted right by them, so 10 tests the value
// 1024 and 13 tests 8192. They match Ticket and TimeExtension in GroupBits.h and must stay equal
// to them.
constexpr int kTicketBit = 10;
constexpr int kTimeExtensionBit = 13;

// The prices in force: the newest row of the day or before, for no minimum quantity (an item without a
// price of its own for the portion shows its price), in the price type a line is charged in now
// (:price_type), which a time rule may set apart from the session's (:type_price, the list's own test).
QString priceColumn(const char *expression)
{
    // The descending date and id pick one row: of two prices dated the same day the higher id
    // wins, and a row dated tomorrow is passed over until then. With no matching row the column is
    // null, which OfferAt keeps apart from a price of 0.
    return QStringLiteral(
               "(select first 1 %1 from dict_price_list p where p.assort_id=t.id "
               "and p.type_price_id=:price_type and p.currency_id=:currency "
               "and coalesce(p.min_cnt,0)=0 and p.dat<=current_date order by p.dat desc, p.id desc)")
        .arg(QLatin1String(expression));
}

// A name that the current SQL does not contain is skipped. This lets openList set the same
// parameters whichever conditions are on: ws_id, for one, occurs only in on_quick_menu and
// on_ws_id.
void setParam(TeFibDataSet &ds, const char *name, const QVariant &value)
{
    if (TFibParam *p = ds.ParamByName(QLatin1String(name)))
        p->setValue(value);
}

void sourceInfo(int msg, const QString &tail = QString(),
                QMessageBox::StandardButton button = QMessageBox::Cancel)
{
    MessageBoxes().show(MsgKind::Information, GetMessageText(msg) + tail, QString(), button, button);
}

// The stop list is kept by an employee with the administrator's functions: the refusal names that right.
void stopListRefusal()
{
    MessageBoxes().show(MsgKind::Information, MissingRightText(Rights::Caption(Rights::Admin)), QString(),
                        QMessageBox::Cancel, QMessageBox::Cancel);
}

// The items of cash operations are no goods: the cash order's item is never offered on a panel, in the
// search or the quick menu; the deposit and its return only while the current check (:check_doc) has an
// account to hold the money, a client or a card's key. A guest's check is offered neither.
const QString kCheckHoldsAccount =
    QStringLiteral("exists(select 1 from jrn_hd_checks h where h.id=%1 and (h.client_id is not null or "
                   "coalesce(trim(h.temp_key),'')<>''))");
// Kind 0 passes, kind 2 passes only with an account on the check, and other kinds are hidden.
// RefuseCashOperation applies the same test to items that did not come from the list, so the two
// must change together. This constant is built from kCheckHoldsAccount and has to stay below it,
// as both are initialized in the order they are written.
const QString kNoCashOperations =
    QStringLiteral("(cash_operation_item(t.id)=0 or (cash_operation_item(t.id)=2 and %1))")
        .arg(kCheckHoldsAccount.arg(QStringLiteral(":check_doc")));

// NewCheckMode is cleared for a nested new check and comes back however that check ends.
struct NewCheckModeSuspended {
    // The member initializer runs before the constructor's body, so the mode is saved before it is
    // cleared.
    QString saved = Settings::NewCheckMode;
    NewCheckModeSuspended() { Settings::NewCheckMode.clear(); }
    ~NewCheckModeSuspended() { Settings::NewCheckMode = saved; }
};

} // namespace

TItemSources::TItemSources(TCheckOperations &ops, QObject *parent) : QObject(parent), m_ops(ops)
{
    // The group's name and attributes are read by subselects, so an item whose group row is
    // missing still appears, with nulls there. The portion price falls back to the plain price of
    // the same row.
    qrDictAssort.setSelectSQL(
        QStringLiteral("select t.id, t.name, t.grp_id, t.unit_name, t.article, t.weight, t.notes, "
                       "t.attributes, t.text_info, t.make_time, t.portion_sz, t.channel, t.time_interval, "
                       "(select g.name from dict_groups g where g.id=t.grp_id) as grp_name, "
                       "(select g.attributes from dict_groups g where g.id=t.grp_id) as grp_attributes, ") +
        priceColumn("p.price") + QStringLiteral(" as price, ") +
        priceColumn("coalesce(p.portion_price, p.price)") +
        QStringLiteral(" as portion_price from dict_assortment t order by t.name"));
    qrDictAssort.Conditions.Add(QStringLiteral("on_grp_id"), QStringLiteral("t.grp_id=:grp_id"), true);
    qrDictAssort.Conditions.Add(QStringLiteral("on_id"), QStringLiteral("id=:assort"));
    qrDictAssort.Conditions.Add(QStringLiteral("on_quick_menu"),
                                QStringLiteral("exists(select * from dict_quick_menu q where "
                                               "q.assort_id=t.id and q.ws_id=:ws_id)"));
    qrDictAssort.Conditions.Add(QStringLiteral("on_ws_id"),
                                QStringLiteral("exists(select * from dict_ws_groups where grp_id=t.grp_id "
                                               "and ws_id=:ws_id)"));
    qrDictAssort.Conditions.Add(QStringLiteral("on_name"), QString());
    qrDictAssort.setMainWhereClause(kNoCashOperations);
    // A row with no date_stop is a stop still in force. Releasing an item fills that date and
    // keeps the row, so queries for stopped items have to test it.
    qrStopList.setSelectSQL(QStringLiteral(
        "select s.id, s.date_start, s.assort_id, a.name as assort_name from jrn_assort_stop_list s "
        "join dict_assortment a on a.id=s.assort_id where s.date_stop is null "
        "order by s.date_start, a.name"));
}

void TItemSources::ApplyOrder()
{
    // The dataset is left closed here; the new order shows once the list is opened again through
    // GroupChosen, QuickMenuClick or ReopenAsBefore.
    qrDictAssort.Close();
    qrDictAssort.setOrderClause(Settings::AssortOrder == QLatin1String("onArticle")
                                    ? QStringLiteral("t.article, t.name")
                                    : QStringLiteral("t.name"));
}

bool TItemSources::HasQuickMenu()
{
    // The workstation is not tested: a quick menu row of another workstation also gives true,
    // while the list itself is filtered by ws_id.
    return Db::SelectOne(QStringLiteral("select first 1 id from dict_quick_menu")).has_value();
}

// Once a group was chosen, only items whose newest price row is in use are offered.
void TItemSources::ensurePriceCondition()
{
    if (m_priceCondition)
        return;
    qrDictAssort.Close();
    // This replaces the clause set in the constructor and does not add to it, so the cash
    // operation test has to be repeated. The flag makes the swap happen once, and the clause then
    // stays for later openings, single items included.
    qrDictAssort.setMainWhereClause(ItemOnSaleCondition() + QStringLiteral(" and ") + kNoCashOperations);
    m_priceCondition = true;
}

void TItemSources::openList()
{
    const TSession &s = CurrentSession();
    qrDictAssort.Close();
    // The conditions are applied before the parameters are set, because setParam passes over a
    // name that is not yet in the SQL.
    qrDictAssort.ApplyConditions();
    setParam(qrDictAssort, "type_price", s.TypePriceID);
    try {
        // The result is assigned only when the call succeeds. After a failure listPriceType still
        // names the earlier price type, and a later FollowPriceType can see the difference and
        // open the list again.
        listPriceType = PriceTypeInForce(Clock().now());
    } catch (const EAppError &e) {
        // The connection went: the list is opened when it is back (at the price type it had), not left
        // closed under buttons that then do nothing.
        if (e.kind() == ErrorKind::ConnectionLost) {
            // This attempt uses the parameter values the dataset already holds. Its own error is
            // dropped so that the caller gets the first one, which is thrown again below even when
            // the list did open.
            try {
                qrDictAssort.Open();
            } catch (const EAppError &) {
            }
        }
        throw;
    }
    setParam(qrDictAssort, "price_type", listPriceType);
    setParam(qrDictAssort, "currency", s.CurrencyID);
    setParam(qrDictAssort, "ws_id", Settings::WorkStationID);
    // The id bound to the query is the one remembered, so FollowCheck compares against what the
    // list was really filtered by.
    listCheck = m_ops.currentCheckId();
    setParam(qrDictAssort, "check_doc", listCheck);
    qrDictAssort.Open();
    qrDictAssort.First();
}

void TItemSources::GroupChosen(const QString &groupId)
{
    quickMenu = false;
    ensurePriceCondition();
    // The group is recorded before anything is opened, so a failed opening still leaves the
    // panel's position known for the next ReopenAsBefore.
    currentGroup = groupId;
    qrDictAssort.Close();
    qrDictAssort.Conditions.ByName(QStringLiteral("on_quick_menu")).Enabled = false;
    qrDictAssort.Conditions.ByName(QStringLiteral("on_id")).Enabled = false;
    // Without a group the list holds what the workstation sells, never every item of the venue.
    const bool group = groupId.toInt() > 0;
    // Exactly one of the two conditions is on. Group "12" lists the items of group 12; "0", an
    // empty string or text that is no number turns to 0 and lists by workstation.
    qrDictAssort.Conditions.ByName(QStringLiteral("on_grp_id")).Enabled = group;
    qrDictAssort.Conditions.ByName(QStringLiteral("on_ws_id")).Enabled = !group;
    qrDictAssort.ApplyConditions();
    // The parameter exists only after the conditions were applied with on_grp_id enabled. openList
    // applies them once more, and the value set here has to last through that.
    if (group)
        setParam(qrDictAssort, "grp_id", groupId.toInt());
    openList();
}

void TItemSources::QuickMenuClick()
{
    // A second click while the menu is shown acts as switching it off; GroupChosen clears the flag
    // and reopens the group that currentGroup kept meanwhile.
    if (quickMenu) {
        GroupChosen(currentGroup);
        return;
    }
    ensurePriceCondition();
    qrDictAssort.Close();
    qrDictAssort.Conditions.ByName(QStringLiteral("on_grp_id")).Enabled = false;
    qrDictAssort.Conditions.ByName(QStringLiteral("on_ws_id")).Enabled = false;
    qrDictAssort.Conditions.ByName(QStringLiteral("on_id")).Enabled = false;
    qrDictAssort.Conditions.ByName(QStringLiteral("on_quick_menu")).Enabled = true;
    // What the panel stands on, even when the list cannot be read now (it is read again as this says).
    quickMenu = true;
    openList();
}

double TItemSources::DefaultQuantity(double portionSize, const QString &unitName, qint64 groupAttributes)
{
    // A nonzero portion size wins over the unit: portion 0.5 gives 0.5 whatever the unit. Without
    // one, a unit starting with "г" gives 50, one starting with "-" gives 0, and others give 1.
    double cnt = 1;
    if (portionSize != 0)
        cnt = portionSize;
    else if (unitName.startsWith(QStringLiteral("г")))
        cnt = 50;
    else if (unitName.startsWith(QLatin1Char('-')))
        cnt = 0;
    // Tickets and time extensions are counted in ones, so this comes last and overrides the
    // portion and the unit: a ticket with portion size 2 still gives 1.
    if ((quint64(groupAttributes) >> kTicketBit) & 1u || (quint64(groupAttributes) >> kTimeExtensionBit) & 1u)
        cnt = 1;
    return cnt;
}

TItemSources::Offer TItemSources::OfferAt(int row) const
{
    Offer offer;
    if (row < 0 || row >= qrDictAssort.rowCount())
        return offer;
    // Reads the given row by index and leaves the dataset's current row alone, so buttons can be
    // filled in a loop. A column that is not found gives an empty value, which counts as 0 in the
    // quantity.
    const auto value = [&](const char *name) {
        const TFibField *f = qrDictAssort.FindField(QLatin1String(name));
        return f ? qrDictAssort.valueAt(row, f->Index()) : QVariant();
    };
    offer.cnt = DefaultQuantity(value("portion_sz").toDouble(), value("unit_name").toString(),
                                value("grp_attributes").toLongLong());
    // For example, a price of 99.90 and a quantity of 0.33 give 32.967, shown as 32.97. A price of
    // 0 gives a sum of 0, while a missing price leaves the sum null.
    const QVariant price = value("price");
    // As the line's sum is counted: the list price times the quantity, to the kopeck.
    if (!price.isNull())
        offer.sum = NumRound(price.toDouble() * offer.cnt, 2);
    return offer;
}

void TItemSources::reopenAsBefore(const QString &group)
{
    // QuickMenuClick is a toggle, so the flag is cleared first; with it still set the call would
    // leave the quick menu and show the group instead.
    if (quickMenu) {
        quickMenu = false;
        QuickMenuClick();
    } else {
        GroupChosen(group);
    }
}

TItemSources::Outcome TItemSources::ItemClick(int buttonAssort, double cnt, int presetAssort)
{
    const TSession &s = CurrentSession();
    if (m_ops.hooks.stopLogoffTimer)
        m_ops.hooks.stopLogoffTimer();
    // In this mode only buttonAssort counts; the quantity and the preset item are ignored.
    // Database errors go to the caller here, unlike those of the insert below, which are shown on
    // the spot.
    if (stopListMode) {
        if (!Rights::Has(s.CurrentPermissions, Rights::Admin)) {
            stopListRefusal();
            return Outcome::Refused;
        }
        if (buttonAssort < 1)
            return Outcome::Nothing;
        // A touch stops an item for sale; a touch on an item already stopped releases it.
        TUnitOfWork unit;
        const bool stopped =
            unit.SelectOne(QStringLiteral("select first 1 id from jrn_assort_stop_list where assort_id=:a "
                                          "and date_stop is null"),
                           {{"a", buttonAssort}})
                .has_value();
        // The update works by item, so if several open rows exist for it, one touch closes them
        // all.
        if (stopped)
            unit.Exec(QStringLiteral("update jrn_assort_stop_list set date_stop=:now where assort_id=:a "
                                     "and date_stop is null"),
                      {{"a", buttonAssort}, {"now", Clock().now()}});
        else
            unit.Exec(QStringLiteral("insert into jrn_assort_stop_list (assort_id, date_start) "
                                     "values (:a, :now)"),
                      {{"a", buttonAssort}, {"now", Clock().now()}});
        // Committed before the reload, since qrStopList reads through its own dataset and has to
        // find the finished change.
        unit.Commit();
        ReloadStopList();
        return stopped ? Outcome::Released : Outcome::StopListed;
    }
    // Taken before the insert, so the list returns to the group the touch was made in even if a
    // step in between moves currentGroup. An empty group becomes "0", which GroupChosen treats the
    // same way.
    const QString group = QString::number(currentGroup.toInt());
    // A preset item takes precedence over the button's, and its row is marked with insTag, as
    // barcode rows are.
    const bool preset = presetAssort >= 1;
    const int assortId = preset ? presetAssort : buttonAssort;
    if (assortId < 1)
        return Outcome::Nothing;
    Outcome outcome = Outcome::Nothing;
    try {
        // Tested before the list is changed, so this early return has nothing to restore.
        if (RefuseCashOperation(assortId, m_ops.currentCheckId()))
            return Outcome::Refused;
        qrDictAssort.Close();
        qrDictAssort.Conditions.ByName(QStringLiteral("on_grp_id")).Enabled = false;
        qrDictAssort.Conditions.ByName(QStringLiteral("on_ws_id")).Enabled = false;
        qrDictAssort.Conditions.ByName(QStringLiteral("on_quick_menu")).Enabled = false;
        // The other three conditions are off because the item may come from the search and lie
        // outside the group, the workstation's groups and the quick menu. The main clause on price
        // and cash operations still applies.
        qrDictAssort.Conditions.ByName(QStringLiteral("on_id")).Enabled = true;
        qrDictAssort.ApplyConditions();
        setParam(qrDictAssort, "assort", assortId);
        openList();
        // Zero stands for "no quantity given". The default is read by a query of its own, so it
        // does not depend on the narrowed list holding the item; an item that is not found gets 1.
        // A ticket opens its own check only on this path, not when the caller named a quantity.
        if (cnt == 0) {
            const auto item = Db::SelectOne(QStringLiteral("select t.portion_sz, t.unit_name, g.attributes "
                                                           "from dict_assortment t left join dict_groups g "
                                                           "on g.id=t.grp_id where t.id=:a"),
                                            {{"a", assortId}});
            const qint64 attrs = item ? item->value(QStringLiteral("attributes")).toLongLong() : 0;
            cnt = item ? DefaultQuantity(item->value(QStringLiteral("portion_sz")).toDouble(),
                                         item->value(QStringLiteral("unit_name")).toString(), attrs)
                       : 1;
            // In "Auto" mode every ticket gets a check of its own.
            if (Settings::NewCheckMode == QLatin1String("Auto") && ((quint64(attrs) >> kTicketBit) & 1u)) {
                // The guard ends with this block, so the mode is back in place before InsertRow
                // runs, and also when NewCheck throws.
                NewCheckModeSuspended cleared;
                m_ops.NewCheck(false);
            }
        }
        TCheckOperations::AddItem item;
        item.assortId = assortId;
        item.cnt = cnt;
        item.insTag = preset;
        // Results other than Done are reported as Refused; callers cannot tell them apart from
        // this outcome.
        outcome = m_ops.InsertRow(item) == TCheckOperations::Result::Done ? Outcome::Added : Outcome::Refused;
    } catch (const EAppError &e) {
        ShowAppError(e);
        outcome = Outcome::Refused;
    }
    // Runs after success and failure alike, in a try of its own, so an error while restoring the
    // list cannot change the outcome of the insert.
    try {
        reopenAsBefore(group);
    } catch (const EAppError &e) {
        // One message per fault: the item's own outcome was told already, and a connection that is away
        // shows its notice; the item list is read again when the connection is back.
        if (e.kind() != ErrorKind::ConnectionLost)
            ShowAppError(e);
    }
    return outcome;
}

bool TItemSources::FollowPriceType()
{
    // A closed list is left closed, and the price type is not looked up for it.
    if (!qrDictAssort.Active() || PriceTypeInForce(Clock().now()) == listPriceType)
        return false;
    // The list is opened again as it stands (group, quick menu or one item), at the new prices.
    const int current =
        qrDictAssort.IsEmpty() ? 0 : qrDictAssort.FieldByName(QStringLiteral("ID"))->value().toInt();
    // openList goes to the first row and takes up the new price type, so the earlier item is
    // looked up again by its id afterwards.
    openList();
    if (current > 0)
        qrDictAssort.Locate(QStringLiteral("ID"), current);
    return true;
}

bool TItemSources::FollowCheck()
{
    if (!qrDictAssort.Active() || m_ops.currentCheckId() == listCheck)
        return false;
    // Restores the group or the quick menu rather than reopening the conditions as they are, so a
    // list narrowed to one item becomes the full one again. openList records the new check, which
    // makes the next call return false.
    reopenAsBefore(currentGroup);
    return true;
}

void TItemSources::ReloadStopList()
{
    if (qrStopList.Active())
        qrStopList.FullRefresh();
    else
        qrStopList.Open();
}

QSet<int> TItemSources::StoppedItems()
{
    QSet<int> ids;
    // Read straight from the table, so the answer does not depend on qrStopList being open or up
    // to date.
    for (const DbRow &r : Db::Select(
             QStringLiteral("select distinct assort_id from jrn_assort_stop_list where date_stop is null")))
        ids.insert(r.value(QStringLiteral("assort_id")).toInt());
    return ids;
}

TItemSources::Outcome TItemSources::StopListDelete()
{
    if (m_ops.hooks.stopLogoffTimer)
        m_ops.hooks.stopLogoffTimer();
    if (!Rights::Has(CurrentSession().CurrentPermissions, Rights::Admin)) {
        stopListRefusal();
        return Outcome::Refused;
    }
    if (!qrStopList.Active() || qrStopList.IsEmpty())
        return Outcome::Nothing;
    // The id is taken before the reload moves the dataset. This closes the one row by its id,
    // where a touch in stop-list mode closes by item.
    const QVariant id = qrStopList.FieldByName(QStringLiteral("ID"))->value();
    TUnitOfWork unit;
    unit.Exec(QStringLiteral("update jrn_assort_stop_list set date_stop=:now where id=:id"),
              {{"now", Clock().now()}, {"id", id}});
    unit.Commit();
    ReloadStopList();
    return Outcome::Released;
}

QString TItemSources::GroupPath(int groupId)
{
    const auto row =
        Db::SelectOne(QStringLiteral("select parent_name from get_parent_groups(:g)"), {{"g", groupId}});
    return row ? row->value(QStringLiteral("parent_name")).toString() : QString();
}

TItemSources::BarcodeResult TItemSources::ConfirmBarcode(const QString &text)
{
    if (!ReadCodeBar.Decode(text))
        return BarcodeResult::Empty;
    // The code is judged before the check: an unknown one gives Unknown even when no check is
    // open, and message 1031 appears only for a known item.
    if (!ReadCodeBar.CodeExist)
        return BarcodeResult::Unknown;
    if (m_ops.currentCheckId() <= 0) {
        sourceInfo(1031);
        return BarcodeResult::NoCheck;
    }
    InsertRecord(ReadCodeBar.CodeTov, ReadCodeBar.Weight, ReadCodeBar.CodeSerialNo, ReadCodeBar.CodeBarType);
    // Inserted says that the code was handed to InsertRecord; whether the row was accepted is not
    // part of this result.
    return BarcodeResult::Inserted;
}

bool TItemSources::CanStartScan()
{
    if (m_ops.currentCheckId() > 0)
        return true;
    sourceInfo(1031);
    return false;
}

TItemSources::BarcodeResult TItemSources::WedgeCode(const QString &code)
{
    // The return value is not needed, because Scanned reads the outcome from the fields of
    // ReadCodeBar. A code read by the reader itself goes to Scanned directly and meets the same
    // tests.
    ReadCodeBar.Decode(code);
    return Scanned();
}

TItemSources::BarcodeResult TItemSources::Scanned()
{
    if (ReadCodeBar.CodeBar.trimmed().isEmpty())
        return BarcodeResult::Empty;
    // The user closed the choice among several items: the code is known, nothing is added.
    if (ReadCodeBar.ChoiceDismissed)
        return BarcodeResult::Unknown;
    // Comes after the dismissed choice, so closing that choice does not bring up message 1053.
    if (!ReadCodeBar.CodeExist) {
        sourceInfo(1053, QStringLiteral("(") + ReadCodeBar.Origin + QStringLiteral(")"), QMessageBox::Ok);
        return BarcodeResult::Unknown;
    }
    if (m_ops.currentCheckId() <= 0) {
        sourceInfo(1031);
        return BarcodeResult::NoCheck;
    }
    InsertRecord(ReadCodeBar.CodeTov, ReadCodeBar.Weight, ReadCodeBar.CodeSerialNo, ReadCodeBar.CodeBarType);
    return BarcodeResult::Inserted;
}

TCheckOperations::Result TItemSources::InsertRecord(int assort, const QString &weight,
                                                    const QString &CodeSerialNo, TCodeBarType CodeBarType)
{
    (void)CodeSerialNo; // the line has no place for it
    if (RefuseCashOperation(assort, m_ops.currentCheckId()))
        return TCheckOperations::Result::Refused;
    TCheckOperations::AddItem item;
    item.insTag = true;
    item.assortId = assort;
    item.cnt = 1;
    if (CodeBarType == cbtWeight) {
        bool ok = false;
        const double w = QString(weight).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (ok)
            item.cnt = w;
    }
    return m_ops.InsertRow(item);
}

bool TItemSources::RefuseCashOperation(int assortId, int checkId)
{
    // One query brings the kind, the name for the message and whether the check has an account. A
    // check id with no row, such as 0, gives account 0, so a kind 2 item is then refused.
    const auto row = Db::SelectOne(
        QStringLiteral("select cash_operation_item(t.id) as kind, t.name, (case when %1 then 1 else 0 end) "
                       "as account from dict_assortment t where t.id=:a")
            .arg(kCheckHoldsAccount.arg(QStringLiteral(":doc"))),
        {{"a", assortId}, {"doc", checkId}});
    // An item that is not in the table is no cash operation, so no message is shown and the
    // decision is left to the insert.
    if (!row)
        return false;
    const int kind = row->value(QStringLiteral("kind")).toInt();
    if (kind == 0 || (kind == 2 && row->value(QStringLiteral("account")).toInt() == 1))
        return false;
    MessageBoxes().show(MsgKind::Information,
                        CashOperationItemText(row->value(QStringLiteral("name")).toString()), QString(),
                        QMessageBox::Cancel, QMessageBox::Cancel);
    return true;
}

QString TItemSources::CashOperationItemText(const QString &itemName)
{
    return QStringLiteral("«%1» — кассовая операция, а не товар: на счет гостя она не ставится. Ордера "
                          "проводят в окне «Кассовые операции», депозит — по карте клиента.")
        .arg(itemName.trimmed());
}

// "is distinct from" matters here: when the subselect finds nothing it gives null, and the
// comparison is still true, so the groups stay. With "<>" the comparison would be null and hide
// them all.
QString TItemSources::SoldGroupsFilter(int wsId)
{
    // The cash order's group is left out while it holds nothing to sell; goods kept in it keep it shown.
    return QStringLiteral("exists(select * from dict_ws_groups where grp_id=dict_groups.id and ws_id=%1) and "
                          "dict_groups.id is distinct from (select a.grp_id from dict_assortment a where "
                          "a.id=cfg_param_int('INCOME ID') and not exists(select 1 from dict_assortment b "
                          "where b.grp_id=a.grp_id and cash_operation_item(b.id)=0))")
        .arg(wsId);
}

TItemSources::StartGroup TItemSources::StartGroupOf(int rootGroupId, int wsId)
{
    StartGroup start;
    if (rootGroupId <= 0)
        return start;
    // The filter names dict_groups literally, which is why the counting subselects below give the
    // table its own name as alias. Both places of %1 take the same text.
    const QString sold = SoldGroupsFilter(wsId);
    const auto row = Db::SelectOne(
        QStringLiteral("select g.parent_id, (select count(*) from dict_groups dict_groups where "
                       "dict_groups.parent_id=g.id and dict_groups.id<>g.id and %1) as sold_below, "
                       "(select count(*) from dict_groups dict_groups where dict_groups.id=g.id and %1) "
                       "as sold from dict_groups g where g.id=:g")
            .arg(sold),
        {{"g", rootGroupId}});
    if (!row)
        return start;
    // Suppose group 7 holds groups 8 and 9. If the workstation sells one of them, starting at 7
    // gives home "7" and no current group. Starting at 9, sold and with nothing sold beneath,
    // gives home "7" and current "9". A null parent turns to "0", the top level. The test on
    // differing ids keeps a group that is its own parent from counting as its own child.
    if (row->value(QStringLiteral("sold_below")).toInt() > 0) {
        start.home = QString::number(rootGroupId);
    } else if (row->value(QStringLiteral("sold")).toInt() > 0) {
        start.home = QString::number(row->value(QStringLiteral("parent_id")).toInt());
        start.current = QString::number(rootGroupId);
    }
    return start;
}
