#include "sales/CheckOperations.h"
#include "sales/CheckPayments.h"
#include "sales/GroupBits.h"
#include "sales/SplitCheckService.h"

#include "core/CheckSeams.h"
#include "core/DateHelpers.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/ProgramLog.h"
#include "core/Rounding.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/ScalesWeight.h"
#include "sales/TimedBilling.h"
#include "uikit/ReportExport.h"

#include <cmath>
#include <exception>
#include <utility>

#include <QScopedValueRollback>

namespace
{

QString padded(int value)
{
    QString t = QString::number(value);
    return t.size() < 4 ? t.rightJustified(4, QLatin1Char('0')) : t;
}

DbRow currentRow(const TeFibDataSet &ds)
{
    DbRow row;
    if (!ds.Active() || ds.IsEmpty() || ds.currentRow() < 0)
        return row;
    const auto &cols = ds.columns();
    for (int i = 0; i < cols.size(); ++i)
        row.insert(cols[i].name.toLower(), ds.valueAt(ds.currentRow(), i));
    return row;
}

void bind(TeFIBQuery &q, const DbParams &params)
{
    for (auto it = params.begin(); it != params.end(); ++it)
        if (TFibParam *p = q.ParamByName(it.key()))
            p->setValue(it.value());
}

std::optional<DbRow> firstRow(TeFIBQuery &q, const DbParams &params)
{
    bind(q, params);
    q.ExecQuery();
    std::optional<DbRow> row;
    if (q.Open() && !q.Eof()) {
        row.emplace();
        for (int i = 0; i < q.FieldCount(); ++i)
            row->insert(q.Fields(i)->FieldName().toLower(), q.Fields(i)->value());
    }
    q.Close();
    return row;
}

int scalarInt(const QString &sql, int doc)
{
    const auto row = Db::SelectOne(sql, {{"doc", doc}});
    return row ? row->value(QStringLiteral("n")).toInt() : 0;
}

} // namespace

QString StaleLineDeletedText(const QString &name)
{
    return QStringLiteral("Строку «%1» удалили на другом рабочем месте; изменение не записано. Строки чека "
                          "обновлены.")
        .arg(name);
}

QString StaleQuantityText(const QString &name, double shown, double now)
{
    return QStringLiteral("Количество «%1» изменили на другом рабочем месте: было %2, теперь %3. Изменение не "
                          "записано; строки чека обновлены.")
        .arg(name, QString::number(shown), QString::number(now));
}

QString StaleLineSentText(const QString &name)
{
    return QStringLiteral("Строку «%1» отправили в отдел на другом рабочем месте; изменение не записано. Строки "
                          "чека обновлены.")
        .arg(name);
}

QString StaleLineRejectText(const QString &name)
{
    return QStringLiteral("Отказ по строке «%1» изменили на другом рабочем месте; изменение не записано. Строки "
                          "чека обновлены.")
        .arg(name);
}

QString StaleLineTimerText(const QString &name)
{
    return QStringLiteral("Услугу «%1» запустили или остановили на другом рабочем месте; изменение не записано. "
                          "Строки чека обновлены.")
        .arg(name);
}

QString SentLineNotDeletedText(const QString &name)
{
    return QStringLiteral("Строка «%1» уже отправлена в отдел, удалить её нельзя. Снять её со счета можно "
                          "отказом с причиной: «заказ», затем «отказы».")
        .arg(name);
}

QString StartedLineNotDeletedText(const QString &name)
{
    return QStringLiteral("Услуга «%1» уже запущена, удалить её нельзя.").arg(name);
}

QString FormatCheckNum(int wsId, int employeeId, int counter)
{
    return QString::number(wsId) + padded(employeeId) + padded(counter);
}

int CheckNumCounter(const QString &num, int wsId, int employeeId)
{
    const QString prefix = QString::number(wsId) + padded(employeeId);
    if (!num.startsWith(prefix) || num.size() < prefix.size() + 4)
        return 0;
    bool ok = false;
    const int counter = num.mid(prefix.size()).toInt(&ok);
    return ok && counter > 0 ? counter : 0;
}

QString ItemOnSaleCondition()
{
    return QStringLiteral(
        "exists(select * from dict_price_list p where p.assort_id=t.id and p.dat<=current_date "
        "and p.type_price_id=:type_price and p.currency_id=:currency) and "
        "coalesce((select first 1 coalesce(p.unused,0) from dict_price_list p where p.assort_id=t.id "
        "and p.dat<=current_date and p.type_price_id=:type_price and p.currency_id=:currency "
        "order by p.dat desc, p.id desc),0)=0");
}

int PriceTypeInForce(const QDateTime &now)
{
    const TSession &s = CurrentSession();
    // The rule's time of day is compared as text in the form the rules are typed in; days_of_week holds one
    // bit per weekday (Monday 1 ... Sunday 64).
    const auto timed =
        Db::SelectOne(QStringLiteral("select first 1 type_price_id from dict_time_discounts "
                                     "where :t between time_from and time_to "
                                     "and type_price_id is not null "
                                     "and bin_and(days_of_week, :day)<>0 and client_category is null "
                                     "and (wallet_id is null or wallet_id=:wallet)"),
                      {{"t", now.toString(QStringLiteral("hh:mm"))},
                       {"day", 1 << (now.date().dayOfWeek() - 1)},
                       {"wallet", s.WalletID}});
    return timed ? timed->value(QStringLiteral("type_price_id")).toInt() : s.TypePriceID;
}

QString NoPriceInForceText(const QString &itemName, const QString &priceTypeName)
{
    return QStringLiteral("У товара «%1» нет цены для типа цен «%2», который действует сейчас. Строка не "
                          "добавлена: задайте цену в справочнике «Ассортимент».")
        .arg(itemName, priceTypeName);
}

TCheckOperations::TCheckOperations(QObject *parent) : QObject(parent)
{
    qrJrnHdChecks.setSelectSQL(QStringLiteral(
        "select hd.*, t.name as table_name, e.name as employee_name, c.name as client_name, "
        "(select coalesce(sum(p.summa*p.exchange_rate),0) from jrn_check_payments p where p.doc_id=hd.id) "
        "as sum_payment, "
        "(select coalesce(sum(p.summa*p.exchange_rate),0) from jrn_check_payments p "
        "where p.doc_id=hd.id and p.payment_type=4) as sum_credit "
        "from jrn_hd_checks hd left join dict_tables t on t.id=hd.table_id "
        "left join dict_partners e on e.id=hd.employee_id left join dict_partners c on c.id=hd.client_id "
        "where (hd.work_day_id=:work_day)and(coalesce(hd.print_cnt,0)=0) "
        "order by hd.open_time desc, hd.id desc"));
    qrJrnRcChecks.AutoUpdateOptions.UpdateTableName = QStringLiteral("JRN_RC_CHECKS");
    qrJrnRcChecks.AutoUpdateOptions.GeneratorName = QStringLiteral("GEN_ID_JRN_RC_CHECKS");
    qrJrnRcChecks.AutoUpdateOptions.KeyFields = QStringLiteral("ID");
    qrJrnRcChecks.setSelectSQL(QStringLiteral(
        "select rc.*, a.name, a.unit_name, a.portion_sz, a.time_interval, g.attributes, "
        "rt.name as reject_name, "
        // The line's modifiers, additions, replacements and notes, as its ticket lists them: one a line.
        "(select cast(list(iif(i.calc_id is null and i.assort_id is null, i.notes, "
        "iif(i.calc_id is not null, coalesce((select ca.name from jrn_rc_calc c join dict_assortment ca "
        "on ca.id=c.assort_id where c.id=i.calc_id),'') || ' -> ', '+ ') || coalesce(ia.name,'')), "
        "ascii_char(10)) "
        "as varchar(1000)) from jrn_ingr_repl i left join dict_assortment ia on ia.id=i.assort_id "
        "where i.rec_id=rc.id) as modifs from jrn_rc_checks rc "
        "left join dict_assortment a on a.id=rc.assort_id left join dict_groups g on g.id=a.grp_id "
        "left join dict_reject_types rt on rt.id=rc.reject_type_id where rc.doc_id=:doc order by rc.ord, "
        "rc.id"));
    qrCheckPayments.setSelectSQL(QStringLiteral(
        "select p.*, cu.name as currency_name, "
        "(select first 1 n.payment_name from get_payment_name(p.payment_type) n) as payment_name "
        "from jrn_check_payments p left join dict_currency cu on cu.id=p.currency_id "
        "where p.doc_id=:doc order by p.payment_type"));
    qrJrnHdChecks.Conditions.Add(QStringLiteral("filter"), QString());
    connect(&qrJrnHdChecks, &TeFibDataSet::currentRowChanged, this, [this] {
        if (!m_holdLines)
            ReloadLines();
    });
}

TCheckOperations::~TCheckOperations() = default;

TeFIBQuery &TCheckOperations::stmt(const char *key, const QString &sql)
{
    auto &q = m_stmts[QByteArray(key)];
    if (!q) {
        q = std::make_shared<TeFIBQuery>();
        q->setSQL(sql);
    }
    return *q;
}

void TCheckOperations::stdClick()
{
    if (hooks.stopLogoffTimer)
        hooks.stopLogoffTimer();
}

void TCheckOperations::refusal(int msg, bool plain)
{
    if (plain)
        MessageBoxes().show(MsgKind::Information, GetMessageText(msg), QString(), QMessageBox::Ok,
                            QMessageBox::Ok);
    else
        MessageBoxes().show(MsgKind::Information, GetMessageText(msg), QString(), QMessageBox::Cancel,
                            QMessageBox::Cancel);
}

void TCheckOperations::noCardRefusal(int msg, const QString &prohibition, bool plain)
{
    MessageBoxes().show(MsgKind::Information,
                        GetMessageText(msg) +
                            QStringLiteral("\nДолжность сотрудника запрещает: «%1». Нужна карта сотрудника, "
                                           "которому это не запрещено; карта не поднесена.")
                                .arg(prohibition),
                        QString(), plain ? QMessageBox::Ok : QMessageBox::Cancel,
                        plain ? QMessageBox::Ok : QMessageBox::Cancel);
}

// ---- the check list ----

void TCheckOperations::DefaultState()
{
    const TSession &s = CurrentSession();
    QString where = QStringLiteral("(hd.work_day_id=:work_day)and(coalesce(hd.print_cnt,0)=0)");
    if (!Settings::CashFilter.trimmed().isEmpty())
        where += QStringLiteral("and(CheckEntry(hd.ws_id, :cash_filter)>0)");
    if (!Rights::Has(s.CurrentPermissions, Rights::OthersChecksView) &&
        !Rights::Has(s.CurrentPermissions, Rights::OthersChecksModify))
        where += QStringLiteral("and(hd.employee_id=:employee)");
    if (Settings::NewCheckMode == QLatin1String("Ticket"))
        where += QStringLiteral("and(hd.summa>=0.0)");
    qrJrnHdChecks.Close();
    qrJrnHdChecks.setMainWhereClause(where);
    qrJrnHdChecks.ParamByName(QStringLiteral("work_day"))->setValue(s.WorkDayID);
    if (TFibParam *p = qrJrnHdChecks.ParamByName(QStringLiteral("employee")))
        p->setValue(s.CurrentEmployeeID);
    if (TFibParam *p = qrJrnHdChecks.ParamByName(QStringLiteral("cash_filter")))
        p->setValue(Settings::CashFilter.trimmed());
    qrJrnHdChecks.Open();
    qrJrnHdChecks.First();
    ReloadLines();
    stdClick();
}

int TCheckOperations::currentCheckId() const
{
    return currentRow(qrJrnHdChecks).value(QStringLiteral("id")).toInt();
}

bool TCheckOperations::LocateCheck(int id)
{
    return qrJrnHdChecks.Active() && qrJrnHdChecks.Locate(QStringLiteral("ID"), id);
}

void TCheckOperations::OnRefreshCheck(QObject *sender)
{
    if (sender == this)
        return;
    try {
        // Another window's change: a connection that goes meanwhile is that change's matter, not this
        // window's; it reads its check again when the connection is back.
        rereadAfterWrite(currentCheckId(), [this] { RefreshCheck(); });
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TCheckOperations::RefreshCheck()
{
    refreshOn(currentCheckId());
}

void TCheckOperations::refreshOn(int checkId)
{
    if (!qrJrnHdChecks.Active())
        return;
    const QVariant lineId =
        checkId == currentCheckId() ? currentRow(qrJrnRcChecks).value(QStringLiteral("id")) : QVariant();
    {
        const QScopedValueRollback hold(m_holdLines, true);
        // Rows that cannot be read (the connection went) stay as shown.
        qrJrnHdChecks.Reopen();
        // A check printed or deleted meanwhile has left the list: the first one takes its place.
        if (checkId <= 0 || !qrJrnHdChecks.Locate(QStringLiteral("ID"), checkId))
            qrJrnHdChecks.First();
    }
    ReloadLines(true);
    if (!lineId.isNull() && currentCheckId() == checkId)
        qrJrnRcChecks.Locate(QStringLiteral("ID"), lineId);
    emit linesChanged();
}

void TCheckOperations::rereadAfterWrite(int checkId, const std::function<void()> &reread)
{
    try {
        reread();
    } catch (const EAppError &e) {
        if (e.kind() != ErrorKind::ConnectionLost)
            throw;
        WriteDebug(QStringLiteral("check %1 written; the screen is read again when the connection is back: ")
                       .arg(checkId) +
                   e.message());
        standOnWhenBack(checkId);
    }
}

void TCheckOperations::standOnWhenBack(int checkId)
{
    m_standOn = checkId;
    TFibDatabase *db = TFibDatabase::defaultDatabase();
    if (!db || m_whenBack)
        return;
    m_whenBack = connect(db, &TFibDatabase::connectionRestored, this, [this] {
        disconnect(m_whenBack);
        m_whenBack = {};
        const int id = std::exchange(m_standOn, 0);
        try {
            refreshOn(id > 0 ? id : currentCheckId());
        } catch (const EAppError &e) {
            if (e.kind() == ErrorKind::ConnectionLost)
                standOnWhenBack(id);
            else
                WriteDebug(QStringLiteral("the check list read again: ") + e.message());
        }
    });
}

void TCheckOperations::RefreshSchInfo()
{
    if (qrJrnHdChecks.Active() && !qrJrnHdChecks.IsEmpty())
        qrJrnHdChecks.RefreshRow();
}

// A new line can carry the check over a discount threshold (a sum, a time rule) and so reprice the lines
// already shown; those rows are then read again rather than showing sums the bill no longer has.
bool TCheckOperations::otherLinesRepriced()
{
    const int docId = currentCheckId();
    const TFibField *summa = qrJrnRcChecks.Active() ? qrJrnRcChecks.FindField(QStringLiteral("SUMMA")) : nullptr;
    if (docId <= 0 || !summa)
        return false;
    double shown = 0;
    for (int row = 0; row < qrJrnRcChecks.rowCount(); ++row)
        shown += qrJrnRcChecks.valueAt(row, summa->Index()).toDouble();
    const auto stored = firstRow(stmt("lines_sum", QStringLiteral("select coalesce(sum(summa),0) as s "
                                                                  "from jrn_rc_checks where doc_id=:doc")),
                                 {{"doc", docId}});
    return stored && std::abs(stored->value(QStringLiteral("s")).toDouble() - shown) > 0.004;
}

void TCheckOperations::ReloadLines(bool keepOnLoss)
{
    const int id = currentCheckId();
    const bool same = keepOnLoss && id > 0 && qrJrnRcChecks.Active() &&
                      qrJrnRcChecks.ParamByName(QStringLiteral("doc"))->value().toInt() == id &&
                      qrCheckPayments.Active() &&
                      qrCheckPayments.ParamByName(QStringLiteral("doc"))->value().toInt() == id;
    if (same) {
        qrJrnRcChecks.Reopen();
        qrJrnRcChecks.First();
        qrCheckPayments.Reopen();
        emit linesChanged();
        return;
    }
    qrJrnRcChecks.Close();
    qrJrnRcChecks.ParamByName(QStringLiteral("doc"))->setValue(id);
    qrCheckPayments.Close();
    qrCheckPayments.ParamByName(QStringLiteral("doc"))->setValue(id);
    if (id > 0) {
        qrJrnRcChecks.Open();
        qrJrnRcChecks.First();
        qrCheckPayments.Open();
    }
    emit linesChanged();
}

std::optional<DbRow> TCheckOperations::header(int id)
{
    return firstRow(stmt("header", QStringLiteral("select * from jrn_hd_checks where id=:id")), {{"id", id}});
}

// ---- the check number ----

QString TCheckOperations::NextCheckNum(int workDayId, int employeeId, int wsId)
{
    return TakeCheckNum(workDayId, employeeId, wsId);
}

QString TakeCheckNum(int workDayId, int employeeId, int wsId, TFibDatabase *db)
{
    TUnitOfWork unit(db);
    unit.SelectOne(QStringLiteral("select id from jrn_work_days where id=:wd with lock"), {{"wd", workDayId}});
    // Only this workstation's checks count (workstation 1 must not read those of 12), and the counters are
    // compared as numbers, so wide employee ids and counters above 9999 repeat no number.
    const auto rows = unit.Select(QStringLiteral("select num from jrn_hd_checks where work_day_id=:wd "
                                                 "and employee_id=:emp and ws_id=:ws "
                                                 "and coalesce(doc_type,0)=0"),
                                  {{"wd", workDayId}, {"emp", employeeId}, {"ws", wsId}});
    int last = 0;
    for (const DbRow &r : rows)
        last = std::max(last, CheckNumCounter(r.value(QStringLiteral("num")).toString(), wsId, employeeId));
    unit.Commit();
    return FormatCheckNum(wsId, employeeId, last + 1);
}

// ---- new check ----

TCheckOperations::Result TCheckOperations::NewCheck(bool retCheck, int ownerId)
{
    TSession &s = CurrentSession();
    const int owner = ownerId > 0 ? ownerId : s.CurrentEmployeeID;
    stdClick();
    if (hooks.checkWorkDay ? !hooks.checkWorkDay() : s.WorkDayID <= 0)
        return Result::Nothing;
    if (Settings::NewCheckMode == QLatin1String("Ticket"))
        return Result::Nothing;
    if (Settings::AutoNewCheck == QLatin1String("Yes") && qrJrnHdChecks.Active()) {
        qrJrnHdChecks.First();
        const DbRow first = currentRow(qrJrnHdChecks);
        if (!first.isEmpty() && first.value(QStringLiteral("cash_print_cnt")).toInt() == 0)
            return Result::Nothing;
    }
    if (searchMode) {
        refusal(1148);
        return Result::Refused;
    }
    stdClick();
    const bool tableMode = Settings::NewCheckMode == QLatin1String("TableChoice") ||
                           Settings::NewCheckMode == QLatin1String("UsedKey");
    if (s.TableID == 0 && tableMode) {
        int table = 0;
        if (!hooks.chooseTable || !hooks.chooseTable(table) || table <= 0)
            return Result::Nothing;
        s.TableID = table;
    }
    QVariant clientId;
    if (Settings::NewCheckMode == QLatin1String("UsedKey")) {
        // The table's holder counts while his term has not run out.
        const auto holder =
            firstRow(stmt("holder", QStringLiteral("select first 1 id from dict_partners where table_id=:t "
                                                   "and (date_term is null or date_term>=:today)")),
                     {{"t", s.TableID}, {"today", Clock().now().date()}});
        if (!holder) {
            s.TableID = 0;
            return Result::Nothing;
        }
        clientId = holder->value(QStringLiteral("id"));
    }

    int newId = 0;
    const int tableId = s.TableID;
    // Another workstation writing the same rows at the same moment: the unit runs again (a new key, the
    // number read again) or the conflict reaches the caller with nothing written.
    RunUnitOfWork([&](TUnitOfWork &) {
        int typePrice = s.TypePriceID;
        if (tableId >= 1) {
            const auto hall =
                firstRow(stmt("hallprice", QStringLiteral("select h.type_price_id from dict_tables t "
                                                          "join dict_halls h on h.id=t.hall_id "
                                                          "where t.id=:t")),
                         {{"t", tableId}});
            if (hall && !hall->value(QStringLiteral("type_price_id")).isNull())
                typePrice = hall->value(QStringLiteral("type_price_id")).toInt();
        }
        newId = int(Db::NextId(QStringLiteral("GEN_ID_JRN_HD_CHECKS")));
        const QString num = NextCheckNum(s.WorkDayID, owner, Settings::WorkStationID);
        DbParams p{{"id", newId},
                   {"client", clientId},
                   {"emp", owner},
                   {"tp", typePrice},
                   {"fiscal", Settings::PrintToCash},
                   {"card", card_key.isEmpty() ? QVariant() : QVariant(card_key)},
                   {"ws", Settings::WorkStationID},
                   {"ret", retCheck ? 1 : 0},
                   {"tbl", tableId >= 1 ? QVariant(tableId) : QVariant()},
                   {"num", num},
                   {"wallet", s.WalletID > 0 ? QVariant(s.WalletID) : QVariant()},
                   {"cur", s.CurrencyID},
                   {"wd", s.WorkDayID},
                   {"opened", Clock().now()}};
        TeFIBQuery &ins =
            stmt("inshd",
                 QStringLiteral("insert into jrn_hd_checks (id, client_id, employee_id, type_price_id, "
                                "fiscal, card_key, ws_id, returned, table_id, num, wallet_id, currency_id, "
                                "work_day_id, open_time) values (:id, :client, :emp, :tp, :fiscal, :card, "
                                ":ws, :ret, :tbl, :num, :wallet, :cur, :wd, :opened)"));
        bind(ins, p);
        ins.ExecQuery();
    }, FoundByKey(QStringLiteral("jrn_hd_checks"), newId));
    card_key.clear();
    s.TableID = 0;
    bool shown = false;
    rereadAfterWrite(newId, [&] {
        if (qrJrnHdChecks.Active())
            qrJrnHdChecks.FullRefresh();
        else
            DefaultState();
        LocateCheck(newId);
        ReloadLines();
        shown = true;
    });
    if (!shown)
        return Result::Done; // written; the screen follows when the connection is back

    // A table that carries a running service item extends it (an individual one refuses with 1037).
    std::optional<DbRow> t;
    if (tableId >= 1)
        rereadAfterWrite(newId, [&] {
            t = firstRow(stmt("tblassort", QStringLiteral("select assort_id from dict_tables where id=:t")),
                         {{"t", tableId}});
        });
    if (t) {
        const int tableAssort = t->value(QStringLiteral("assort_id")).toInt();
        if (tableAssort >= 1) {
            const auto running = firstRow(
                stmt("running0",
                     QStringLiteral("select first 1 rc.id from jrn_hd_checks hd join jrn_rc_checks rc "
                                    "on rc.doc_id=hd.id where hd.work_day_id=:wd and rc.assort_id=:a "
                                    "and rc.time_start is not null and rc.time_stop is null "
                                    "and coalesce(rc.reject,0)=0")),
                {{"wd", s.WorkDayID}, {"a", tableAssort}});
            if (running) {
                AddItem item;
                item.assortId = tableAssort;
                item.insTag = true;
                InsertRow(item);
            }
        }
    }
    rereadAfterWrite(newId, [this] { RefreshSchInfo(); });
    return Result::Done;
}

// ---- card confirmation ----

// Another employee's card confirms an operation a bit forbids when that employee's post lacks the bit. No
// card read: the caller says whose card was needed.
TCheckOperations::Confirm TCheckOperations::confirmByCard(int bit)
{
    if (Settings::UseConfirm != QLatin1String("Yes") || !hooks.readCard)
        return Confirm::No;
    const QString card = hooks.readCard();
    if (card.isEmpty())
        return Confirm::NoCard;
    CurrentSession().AdminPermissions = 0;
    if (hooks.checkAdminAccess)
        hooks.checkAdminAccess(card);
    return Rights::Has(CurrentSession().AdminPermissions, bit) ? Confirm::CardRefused : Confirm::Yes;
}

// ---- adding an item ----

TCheckOperations::Result TCheckOperations::InsertRow(const AddItem &req)
{
    TSession &s = CurrentSession();
    stdClick();
    const int docId = currentCheckId();
    // The header is re-read before any test: a bill printed meanwhile at another workstation counts.
    const auto hd = docId > 0 ? header(docId) : std::nullopt;
    if (hd && hd->value(QStringLiteral("print_cnt")).toDouble() >= 1) {
        refusal(1033, true);
        return Result::Refused;
    }
    const DbRow line = currentRow(qrJrnRcChecks);
    if (req.fromEditor && line.isEmpty())
        return Result::Nothing;
    if (hd && hd->value(QStringLiteral("prev_print_cnt")).toInt() >= 1 &&
        Rights::Has(s.CurrentPermissions, Rights::NoDeleteReduce.stage2)) {
        const Confirm c = confirmByCard(Rights::NoDeleteReduce.stage2);
        if (c == Confirm::NoCard) {
            noCardRefusal(1022, Rights::StagedCaption(Rights::NoDeleteReduce, 2));
            return Result::Refused;
        }
        if (c != Confirm::Yes) {
            MessageBoxes().show(MsgKind::Information,
                                RefusalNamingRight(1022, Rights::StagedCaption(Rights::NoDeleteReduce, 2),
                                                   true, c == Confirm::CardRefused),
                                QString(), QMessageBox::Cancel, QMessageBox::Cancel);
            return Result::Refused;
        }
    }
    if (!hd) {
        refusal(1031);
        return Result::Refused;
    }
    if (hd->value(QStringLiteral("employee_id")).toInt() != s.CurrentEmployeeID &&
        !Rights::Has(s.CurrentPermissions, Rights::OthersChecksModify)) {
        refusal(1024);
        return Result::Refused;
    }
    if ((Settings::NewCheckMode == QLatin1String("ClientsOnly") ||
         hd->value(QStringLiteral("doc_type")).toInt() == 1) &&
        hd->value(QStringLiteral("client_id")).isNull()) {
        refusal(1034);
        return Result::Refused;
    }

    const bool change = req.changeMode && !line.isEmpty() && !req.insTag && req.assortId == 0;
    double cnt = req.cnt;
    Result result = Result::Done;
    bool appendedBetween = false;
    bool afterFault = false;
    std::exception_ptr failure;
    try {
        int assortId = 0;
        if (req.assortId >= 1) {
            // The item list's own test: an item withdrawn from sale is not found, however it was chosen.
            if (!firstRow(
                    stmt("assort", QStringLiteral("select t.id from dict_assortment t where t.id=:id "
                                                  "and ") +
                                       ItemOnSaleCondition()),
                    {{"id", req.assortId}, {"type_price", s.TypePriceID}, {"currency", s.CurrencyID}})) {
                refusal(1143, true);
                return Result::Refused;
            }
            assortId = req.assortId;
        } else if (change) {
            assortId = line.value(QStringLiteral("assort_id")).toInt();
        }
        if (assortId == 0)
            return Result::Nothing;
        if (firstRow(stmt("stop", QStringLiteral("select first 1 id from jrn_assort_stop_list "
                                                 "where assort_id=:a and date_stop is null")),
                     {{"a", assortId}})) {
            refusal(1145);
            return Result::Refused;
        }
        const QVariant client = hd->value(QStringLiteral("client_id"));
        if (s.ret_serv >= 1 && assortId == s.ret_serv && !client.isNull()) {
            const auto credit = firstRow(stmt("credit", QStringLiteral("select credit from get_client_credit("
                                                                       "'today', :c, :cur)")),
                                         {{"c", client}, {"cur", s.CurrencyID}});
            cnt = -(credit ? credit->value(QStringLiteral("credit")).toDouble() : 0);
            if (cnt < 0)
                return Result::Nothing;
        }
        const auto grp =
            firstRow(stmt("group", QStringLiteral("select g.attributes, g.tax_group, a.unit_name, "
                                                  "wg.department_id, wg.print_to_depart_id "
                                                  "from dict_assortment a "
                                                  "left join dict_groups g on g.id=a.grp_id "
                                                  "left join dict_ws_groups wg on "
                                                  "wg.grp_id=a.grp_id and wg.ws_id=:ws "
                                                  "where a.id=:a")),
                     {{"a", assortId}, {"ws", Settings::WorkStationID}});
        const qint64 attrs = grp ? grp->value(QStringLiteral("attributes")).toLongLong() : 0;
        const QVariant taxGroup = grp ? grp->value(QStringLiteral("tax_group")) : QVariant();
        const QVariant department = grp ? grp->value(QStringLiteral("department_id")) : QVariant();
        QVariant ticketDepartment = grp ? grp->value(QStringLiteral("print_to_depart_id")) : QVariant();
        if (hasBit(attrs, WholeQuantities) && NumRound(cnt - std::round(cnt), 3) != 0) {
            refusal(1035);
            return Result::Refused;
        }
        if (ticketDepartment.isNull())
            ticketDepartment = department;
        if (hd->value(QStringLiteral("work_day_id")).toInt() != s.WorkDayID) {
            refusal(1036);
            return Result::Refused;
        }
        const int lineId = change ? line.value(QStringLiteral("id")).toInt() : 0;
        if (hasBit(attrs, Timed) && hasBit(attrs, Individual)) {
            // The line being changed is not another use of the item: extending it stays possible.
            if (firstRow(
                    stmt("running", QStringLiteral("select first 1 rc.id from jrn_hd_checks hd join "
                                                   "jrn_rc_checks rc on rc.doc_id=hd.id "
                                                   "where hd.work_day_id=:wd and rc.assort_id=:a "
                                                   "and rc.time_start is not null and rc.time_stop is null "
                                                   "and coalesce(rc.reject,0)=0 and rc.id<>:line")),
                    {{"wd", s.WorkDayID}, {"a", assortId}, {"line", lineId}})) {
                refusal(1037, true);
                return Result::Refused;
            }
        }
        QVariant timeStopPlan;
        double lineOriginPrice = 0;
        QVariant staleGuardCnt;
        if (change) {
            const auto cur = firstRow(
                stmt("line", QStringLiteral("select * from jrn_rc_checks where id=:id")), {{"id", lineId}});
            // The screen may show the line as it was before another workstation sent, changed or deleted it: a
            // change made from it is refused, saying what changed, and the lines are read again.
            if (const QString changed = LineChangeText(line, cur); !changed.isEmpty()) {
                RefuseStaleLine(changed, lineId);
                return Result::Refused;
            }
            const double oldCnt = cur->value(QStringLiteral("cnt")).toDouble();
            staleGuardCnt = cur->value(QStringLiteral("cnt"));
            if (cur->value(QStringLiteral("print_cnt")).toInt() >= 1 && std::lround(oldCnt) != 0) {
                refusal(1033, true);
                return Result::Refused;
            }
            bool extension = false;
            if (hasBit(attrs, Timed) && !hasBit(attrs, Ticket)) {
                if (oldCnt >= cnt)
                    return Result::Nothing;
                extension = true;
            }
            if (hasBit(attrs, Weighed) && Settings::CanModifyWeight != QLatin1String("Yes")) {
                refusal(1038);
                return Result::Refused;
            }
            if (cnt < oldCnt && Rights::Has(s.CurrentPermissions, Rights::NoDeleteReduce.stage1)) {
                const Confirm c = confirmByCard(Rights::NoDeleteReduce.stage1);
                if (c == Confirm::NoCard) {
                    noCardRefusal(1039, Rights::Caption(Rights::NoDeleteReduce.stage1), true);
                    return Result::Refused;
                }
                if (c != Confirm::Yes) {
                    MessageBoxes().show(MsgKind::Information,
                                        RefusalNamingRight(1039,
                                                           Rights::Caption(Rights::NoDeleteReduce.stage1),
                                                           true, c == Confirm::CardRefused),
                                        QString(), QMessageBox::Ok, QMessageBox::Ok);
                    return Result::Refused;
                }
            }
            lineOriginPrice = cur->value(QStringLiteral("origin_price")).toDouble();
            timeStopPlan = cur->value(QStringLiteral("time_stop_plan"));
            if (extension && !cur->value(QStringLiteral("time_start")).isNull() && !timeStopPlan.isNull())
                timeStopPlan =
                    IncDateTimeByMinutes(int(std::lround(cnt - oldCnt)), timeStopPlan.toDateTime());
        }
        const double d = hasBit(attrs, NoDiscounts) ? 0 : hd->value(QStringLiteral("discount")).toDouble();

        if (!change && hasBit(attrs, Ticket) &&
            firstRow(stmt("ticket", QStringLiteral("select first 1 rc.id from jrn_rc_checks rc "
                                                   "join dict_assortment a on a.id=rc.assort_id "
                                                   "join dict_groups g on g.id=a.grp_id where rc.doc_id=:doc "
                                                   "and bin_and(g.attributes, 1024)<>0")),
                     {{"doc", docId}})) {
            refusal(1040);
            return Result::Refused;
        }
        // A new line is priced in the price type of the moment (a time rule may switch it). An item with no
        // price there is refused by name: a line at 0,00 would be charged without anyone knowing.
        const QDateTime now = Clock().now();
        int typePrice = 0;
        double originPrice = 0;
        if (!change) {
            typePrice = PriceTypeInForce(now);
            const auto price =
                firstRow(stmt("price", QStringLiteral(
                                           "select first 1 price from dict_price_list where assort_id=:a "
                                           "and type_price_id=:tp and currency_id=:cur and dat<=:today "
                                           "and coalesce(min_cnt,0)<=:cnt order by dat desc, min_cnt desc")),
                         {{"a", assortId},
                          {"tp", typePrice},
                          {"cur", s.CurrencyID},
                          {"today", now.date()},
                          {"cnt", cnt}});
            if (!price) {
                const auto names =
                    firstRow(stmt("pricenames",
                                  QStringLiteral("select a.name, (select t.name from dict_types_prices t "
                                                 "where t.id=:tp) as type_name from dict_assortment a "
                                                 "where a.id=:a")),
                             {{"a", assortId}, {"tp", typePrice}});
                const QString typeName =
                    names ? names->value(QStringLiteral("type_name")).toString() : QString();
                MessageBoxes().show(
                    MsgKind::Information,
                    NoPriceInForceText(names ? names->value(QStringLiteral("name")).toString() : QString(),
                                       typeName.isEmpty() ? QString::number(typePrice) : typeName),
                    QString(), QMessageBox::Ok, QMessageBox::Ok);
                return Result::Refused;
            }
            originPrice = price->value(QStringLiteral("price")).toDouble();
        }
        int attempt = 0;
        // A lost commit reply: the new line is looked up by the key it took before the insert; a changed
        // quantity is found by the line holding the new quantity (the write and the repricing commit
        // together), else it is set again. Setting it again after all would meet its own change as another
        // workstation's and call a written change not written.
        QVariant postedKey;
        UnitRetry addRetry = RerunWhenLost();
        if (!change)
            addRetry.alreadyDone = [&] {
                return !postedKey.isNull() &&
                       Db::SelectOne(QStringLiteral("select id from jrn_rc_checks where id=:id"), {{"id", postedKey}})
                           .has_value();
            };
        else
            addRetry.alreadyDone = [&] {
                if (staleGuardCnt.isNull() || staleGuardCnt.toDouble() == cnt)
                    return false; // no change of quantity: writing it again is harmless
                const auto now =
                    Db::SelectOne(QStringLiteral("select cnt from jrn_rc_checks where id=:id"), {{"id", lineId}});
                return now && now->value(QStringLiteral("cnt")).toDouble() == cnt;
            };
        const UnitOutcome outcome = PostLines(docId, [&](TUnitOfWork &) {
            if (attempt++ > 0 && qrJrnRcChecks.Active()) {
                // The previous run was undone by a conflict: the list must not keep a row it posted.
                if (qrJrnRcChecks.State() != TeFibDataSet::dsBrowse)
                    qrJrnRcChecks.Cancel();
                qrJrnRcChecks.FullRefresh();
            }
            if (!change) {
                QVariant ord;
                if (Settings::InsertRecordMode == QLatin1String("Yes") && !line.isEmpty() &&
                    qrJrnRcChecks.currentRow() + 1 < qrJrnRcChecks.rowCount()) {
                    const int ordCol = [&] {
                        const auto &cols = qrJrnRcChecks.columns();
                        for (int i = 0; i < cols.size(); ++i)
                            if (cols[i].name.compare(QLatin1String("ord"), Qt::CaseInsensitive) == 0)
                                return i;
                        return -1;
                    }();
                    const double next =
                        qrJrnRcChecks.valueAt(qrJrnRcChecks.currentRow() + 1, ordCol).toDouble();
                    const double mean = (line.value(QStringLiteral("ord")).toDouble() + next) / 2;
                    if (mean > 0)
                        ord = mean;
                }
                const QVariant employee =
                    hasBit(attrs, Services) ? hd->value(QStringLiteral("employee_id")) : QVariant();
                const QVariant timeStart = hasBit(attrs, TimeStartsOnInsert) ? QVariant(now) : QVariant();
                // The line goes in through the lines list, which then reads back this row only.
                TeFibDataSet &rc = qrJrnRcChecks;
                rc.Append();
                const std::pair<const char *, QVariant> values[] = {
                    {"DOC_ID", docId},
                    {"DEPARTMENT_ID", department},
                    {"ASSORT_ID", assortId},
                    {"TAX_GROUP", taxGroup},
                    {"PRINT_TO_DEPART_ID", ticketDepartment},
                    {"ORD", ord},
                    {"EMPLOYEE_ID", employee},
                    {"TYPE_PRICE_ID", typePrice},
                    {"ORIGIN_PRICE", originPrice},
                    {"PRICE", originPrice * (1 - d / 100)},
                    {"TIME_START", timeStart},
                    {"TO_PRINT", 1},
                    {"CNT", cnt},
                    {"SUMMA", NumRound(NumRound(originPrice * cnt, 2) * (1 - d / 100), 2)},
                };
                for (const auto &[field, value] : values)
                    rc.FieldByName(QLatin1String(field))->setValue(value);
                rc.Post();
                postedKey = rc.FieldByName(QStringLiteral("ID"))->value();
                appendedBetween = !ord.isNull();
            } else {
                // Only over the line as the screen showed it, locked as stored: another workstation's change in
                // between (its quantity, its ticket sent) is not written over.
                LockLineAsShown(line);
                TeFIBQuery &upd =
                    stmt("updrc", QStringLiteral("update jrn_rc_checks set to_print=1, cnt=:cnt, "
                                                 "summa=:summa, time_stop_plan=:tsp where id=:id"));
                bind(upd, {{"cnt", cnt},
                           {"summa", NumRound(NumRound(lineOriginPrice * cnt, 2) * (1 - d / 100), 2)},
                           {"tsp", timeStopPlan},
                           {"id", lineId}});
                upd.ExecQuery();
            }
        }, addRetry);
        // Run again or found written after a fault: the lists read meanwhile may show anything, so the line
        // and the header are read again together below.
        afterFault = attempt > 1 || outcome == UnitOutcome::FoundCommitted;
    } catch (const EAppError &) {
        failure = std::current_exception();
        result = Result::Refused;
    }
    // The check changed (or an error left it as it was): show its lines and totals again, before any message,
    // so that no line the database does not hold stands behind it.
    try {
        if (change && result == Result::Done && !afterFault)
            qrJrnRcChecks.RefreshRow();
        else if (!change && result == Result::Done && !afterFault && !appendedBetween && !otherLinesRepriced()) {
            // the new row is in the list already, as the last one
        } else {
            // The current row is the line just written (or the one the user was on): it stays current.
            // Another workstation may have added lines to the same check meanwhile, so the last row need not
            // be ours.
            const int keep = currentRow(qrJrnRcChecks).value(QStringLiteral("id")).toInt();
            if (afterFault) {
                const QScopedValueRollback hold(m_holdLines, true);
                RefreshSchInfo();
            }
            ReloadLines(result == Result::Done);
            if ((keep <= 0 || !qrJrnRcChecks.Locate(QStringLiteral("ID"), keep)) && !change &&
                result == Result::Done)
                qrJrnRcChecks.Last();
        }
        if (result != Result::Done) // a posted line has had its header read again already
            RefreshSchInfo();
    } catch (const EAppError &e) {
        // The lines cannot be read now (the connection went with the write): the list stays closed rather
        // than show a line that was not written, and is read when the connection is back. The write's own
        // failure is the one message. After a write that went through, the connection's notice says it
        // all: the change is in, and the lines shown are read again when the connection is back.
        if (!failure && e.kind() != ErrorKind::ConnectionLost)
            throw;
        if (!failure)
            standOnWhenBack(docId);
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ELineChanged &e) {
            // The lines are read again already: the text says what changed.
            MessageBoxes().show(MsgKind::Information, e.message(), QString(), QMessageBox::Ok, QMessageBox::Ok);
        } catch (const EAppError &e) {
            ShowAppError(e);
        }
    }
    emit linesChanged();
    emit refreshCheck(this);
    // A ticket sold by itself: the print button's work, which in this mode is the final bill.
    if (result == Result::Done && Settings::NewCheckMode == QLatin1String("Ticket") &&
        Settings::CloseCheckMode == QLatin1String("Auto"))
        PrintOrders();
    return result;
}

// ---- discounts ----

void TCheckOperations::recalcInUnit(int docId, const QVariant &discount)
{
    const auto hd = header(docId);
    if (!hd)
        return;
    const double d0 =
        discount.isNull() ? hd->value(QStringLiteral("discount")).toDouble() : discount.toDouble();
    double s = 0;
    const auto range =
        firstRow(stmt("sumdisc", QStringLiteral("select first 1 discount, discount_type "
                                                "from dict_sum_diap_discounts where :s between "
                                                "summa_from and summa_to and "
                                                "coalesce(discount_type,0)<>1")),
                 {{"s", hd->value(QStringLiteral("sum_origin")).toDouble()}});
    if (range) {
        const int kind = range->value(QStringLiteral("discount_type")).toInt();
        const double rd = range->value(QStringLiteral("discount")).toDouble();
        if (kind == 0)
            s = rd;
        else if (kind == 2)
            MessageBoxes().show(MsgKind::Information,
                                GetMessageText(1054) + QString::number(rd, 'f', 2) + QStringLiteral("%"),
                                QString(), QMessageBox::Ok, QMessageBox::Ok);
    }
    double d = std::max(s, d0);
    const QDateTime opened = hd->value(QStringLiteral("open_time")).toDateTime();
    const QDate today = Clock().now().date();
    const auto timed =
        firstRow(stmt("timedisc", QStringLiteral("select first 1 td.discount from dict_time_discounts td "
                                                 "where :t between td.time_from and td.time_to "
                                                 "and coalesce(td.date_start,:today)<=:today "
                                                 "and coalesce(td.date_stop,:today)>=:today "
                                                 "and bin_and(td.days_of_week,:day)<>0 and td.grp_id is null "
                                                 "and (td.client_category is null or (select first 1 ok from "
                                                 "check_parent_partner(:client, td.client_category))>0)")),
                 {{"t", opened.toString(QStringLiteral("hh:mm:ss"))},
                  {"today", today},
                  {"day", 1 << (today.dayOfWeek() - 1)},
                  {"client", hd->value(QStringLiteral("client_id"))}});
    if (timed && timed->value(QStringLiteral("discount")).toDouble() > d)
        d = timed->value(QStringLiteral("discount")).toDouble();
    TeFIBQuery &set = stmt("setdisc", QStringLiteral("execute procedure set_discount(:doc, :d, :tp)"));
    bind(set, {{"doc", docId}, {"d", d}, {"tp", hd->value(QStringLiteral("type_price_id"))}});
    set.ExecQuery();
    const QVariant client = hd->value(QStringLiteral("client_id"));
    if (!client.isNull()) {
        const auto partner =
            firstRow(stmt("partner", QStringLiteral("select discount_type from dict_partners "
                                                    "where id=:id")),
                     {{"id", client}});
        if (partner && partner->value(QStringLiteral("discount_type")).toInt() == 2) {
            TeFIBQuery &bonus = stmt("bonus", QStringLiteral("execute procedure add_bonus_sum(:doc)"));
            bind(bonus, {{"doc", docId}});
            bonus.ExecQuery();
        }
    }
}

UnitOutcome TCheckOperations::PostLines(int docId, const std::function<void(TUnitOfWork &)> &write,
                                        const UnitRetry &retry)
{
    // The discount's announcement (and any notice of the write) waits for the commit: nobody reads a
    // message while the check's rows stay locked.
    TMessagesAfterCommit later;
    const UnitOutcome outcome = RunUnitOfWork([&](TUnitOfWork &unit) {
        // The check first: a line's write checks its header (the reference) and then changes it (the
        // totals), and each would wait on its own for another workstation that holds the check, twice the
        // lock time-out in all. Held here, the check is waited for once, and every change of a check's lines
        // takes its rows in the same order.
        unit.SelectOne(QStringLiteral("select id from jrn_hd_checks where id=:doc with lock"), {{"doc", docId}});
        write(unit);
        recalcInUnit(docId, QVariant());
    }, retry);
    later.release();
    // The order entry shows the check's new totals. The change is written: a connection that goes now
    // fails no action, the totals are read again when it is back.
    if (docId == currentCheckId())
        rereadAfterWrite(docId, [this] { RefreshSchInfo(); });
    return outcome;
}

void TCheckOperations::RecalcDiscounts(QObject *sender, int docId, const QVariant &discount)
{
    struct Refresh {
        TCheckOperations *self;
        QObject *sender;
        ~Refresh() { emit self->refreshCheck(sender); }
    } refresh{this, sender};
    TMessagesAfterCommit later;
    try {
        RunUnitOfWork([&](TUnitOfWork &) { recalcInUnit(docId, discount); }, RerunWhenLost());
    } catch (const EAppError &e) {
        later.release();
        ShowAppError(e);
    }
}

// ---- the header ----

void TCheckOperations::PostHeader(const QString &set, DbParams params)
{
    QString sql = QStringLiteral("update jrn_hd_checks set ") + set;
    const TSession &s = CurrentSession();
    if (headerFollowsSession) {
        // A session without a day or currency (none logged on) leaves the check where it is.
        if (s.WalletID > 0) {
            sql += QStringLiteral(", wallet_id=:session_wallet");
            params.insert(QStringLiteral("session_wallet"), s.WalletID);
        }
        if (s.CurrencyID > 0) {
            sql += QStringLiteral(", currency_id=:session_currency");
            params.insert(QStringLiteral("session_currency"), s.CurrencyID);
        }
        if (s.WorkDayID > 0) {
            sql += QStringLiteral(", work_day_id=:session_day");
            params.insert(QStringLiteral("session_day"), s.WorkDayID);
        }
    }
    Db::Exec(sql + QStringLiteral(" where id=:id"), params);
}

// ---- payments ----

int TCheckOperations::AddCheckPay(double sumToPay, double rate, int typePay, int currencyId,
                                  TeFibDataSet &payments, const QVariant &payer)
{
    const QVariant doc = payments.ParamByName(QStringLiteral("doc"))->value();
    int id = 0;
    RunUnitOfWork([&](TUnitOfWork &) {
        // A currency that does not exist falls back to the workstation's.
        const bool known =
            currencyId > 0 &&
            firstRow(stmt("currency", QStringLiteral("select id from dict_currency where id=:id")),
                     {{"id", currencyId}});
        TeFIBQuery &ins =
            stmt("inspay", QStringLiteral("insert into jrn_check_payments (id, doc_id, payment_type, "
                                          "summa, exchange_rate, currency_id, partner_id, work_day_id) values "
                                          "(:id, :doc, :type, :summa, :rate, :cur, :payer, :wd)"));
        id = int(Db::NextId(QStringLiteral("GEN_ID_JRN_CHECK_PAYMENTS")));
        bind(ins, {{"id", id},
                   {"doc", doc},
                   {"type", typePay},
                   // Money is kept in whole cents: a typed sum or one worked out by a rate is rounded here.
                   {"summa", NumRound(sumToPay, 2)},
                   {"rate", rate},
                   {"cur", known ? currencyId : CurrentSession().CurrencyID},
                   {"payer", payer.toInt() > 0 ? payer : QVariant()},
                   // The money is the day's that takes it (the database's rule without a day).
                   {"wd", CurrentSession().WorkDayID > 0 ? QVariant(CurrentSession().WorkDayID) : QVariant()}});
        ins.ExecQuery();
    }, FoundByKey(QStringLiteral("jrn_check_payments"), id));
    if (payments.Active())
        payments.FullRefresh();
    else
        payments.Open();
    return id;
}

// ---- line actions ----

int TCheckOperations::BilledMinutes(int used, int extensionMinutes, int unit, bool wholeUnits,
                                    double tolerance, double minCnt)
{
    TimedBilling::Input in;
    in.elapsedMinutes = used;
    in.extensionMinutes = extensionMinutes;
    in.interval = unit;
    in.wholeIntervals = wholeUnits;
    in.tolerance = tolerance;
    in.minCnt = minCnt;
    in.rule = TimedBilling::MinCnt::Minimum;
    return int(std::ceil(TimedBilling::BilledMinutes(in)));
}

TCheckOperations::CellAction TCheckOperations::QuantityCellClick(bool stop)
{
    TSession &s = CurrentSession();
    stdClick();
    const int docId = currentCheckId();
    DbRow line = currentRow(qrJrnRcChecks);
    if (docId <= 0 || line.isEmpty())
        return CellAction::Nothing;
    // The line's state as stored now: another workstation may have sent or billed it meanwhile.
    const auto stored = Db::SelectOne(QStringLiteral("select cnt, price, print_cnt, time_start, time_stop, reject "
                                                     "from jrn_rc_checks where id=:id"),
                                      {{"id", line.value(QStringLiteral("id"))}});
    if (!stored) {
        RefuseStaleLine(StaleLineDeletedText(line.value(QStringLiteral("name")).toString()), QVariant());
        return CellAction::Refused;
    }
    for (auto it = stored->begin(); it != stored->end(); ++it)
        line.insert(it.key(), it.value());
    const qint64 attrs = line.value(QStringLiteral("attributes")).toLongLong();
    const bool running = !line.value(QStringLiteral("time_start")).isNull() &&
                         line.value(QStringLiteral("time_stop")).isNull();
    const bool timed = hasBit(attrs, Timed) && running;
    const bool weighed = !timed && hasBit(attrs, Weighed) && !Settings::ScaleType.trimmed().isEmpty();
    const int lineId = line.value(QStringLiteral("id")).toInt();
    if (timed || weighed) {
        // Billing time and weighing change the check as adding an item does, and are refused alike.
        const auto hd = header(docId);
        if (!hd)
            return CellAction::Nothing;
        if (hd->value(QStringLiteral("print_cnt")).toDouble() >= 1) {
            refusal(1033, true);
            return CellAction::Refused;
        }
        if (hd->value(QStringLiteral("employee_id")).toInt() != s.CurrentEmployeeID &&
            !Rights::Has(s.CurrentPermissions, Rights::OthersChecksModify)) {
            refusal(1024);
            return CellAction::Refused;
        }
    }
    const double price = line.value(QStringLiteral("price")).toDouble();
    if (timed) {
        const QDateTime now = Clock().now();
        const int used = int(TimedBilling::RoundHalfEven(
            line.value(QStringLiteral("time_start")).toDateTime().msecsTo(now) / 60000.0));
        const auto ext =
            Db::SelectOne(QStringLiteral("select coalesce(sum(rc.cnt*a.time_interval),0) as m "
                                         "from jrn_rc_checks rc join dict_assortment a on "
                                         "a.id=rc.assort_id join dict_groups g on g.id=a.grp_id "
                                         "where rc.doc_id=:doc and bin_and(g.attributes,8192)<>0"),
                          {{"doc", docId}});
        const auto minCnt =
            Db::SelectOne(QStringLiteral("select first 1 min_cnt from dict_price_list where assort_id=:a "
                                         "order by dat desc, min_cnt desc"),
                          {{"a", line.value(QStringLiteral("assort_id"))}});
        const int billed = BilledMinutes(
            used, int(std::lround(ext ? ext->value(QStringLiteral("m")).toDouble() : 0)),
            line.value(QStringLiteral("time_interval")).toInt(), hasBit(attrs, WholeQuantities),
            Settings::TimeCheckInterval, minCnt ? minCnt->value(QStringLiteral("min_cnt")).toDouble() : 0);
        double cnt = line.value(QStringLiteral("cnt")).toDouble();
        if (cnt >= billed)
            MessageBoxes().show(
                MsgKind::Information,
                GetMessageText(1052).replace(QLatin1String("%d"), QString::number(std::max(0, billed))),
                QString(), QMessageBox::Ok, QMessageBox::Ok);
        else
            cnt = billed;
        const QVariant timeStop = stop ? QVariant(now) : line.value(QStringLiteral("time_stop"));
        // A lost commit reply: the line holding what this billing writes is billed.
        UnitRetry retry = RerunWhenLost();
        retry.alreadyDone = [&] {
            const auto st = StoredLine(lineId);
            return st && st->value(QStringLiteral("cnt")).toDouble() == cnt &&
                   st->value(QStringLiteral("time_stop")).isNull() == timeStop.isNull();
        };
        try {
            PostLines(docId, [&](TUnitOfWork &) {
                // Billed on the line as read above, locked as stored.
                LockLineAsShown(line);
                Db::Exec(
                    QStringLiteral("update jrn_rc_checks set cnt=:cnt, summa=:summa, time_stop=:ts where id=:id"),
                    {{"cnt", cnt}, {"summa", NumRound(price * cnt, 2)}, {"ts", timeStop}, {"id", lineId}});
            }, retry);
        } catch (const ELineChanged &e) {
            RefuseStaleLine(e.message(), lineId);
            return CellAction::Refused;
        }
        rereadAfterWrite(docId, [this] { qrJrnRcChecks.RefreshRow(); });
        emit linesChanged();
        return CellAction::TimeBilled;
    }
    if (weighed) {
        if (line.value(QStringLiteral("print_cnt")).toInt() >= 1 &&
            Settings::CanModifyWeight != QLatin1String("Yes")) {
            refusal(1038);
            return CellAction::Refused;
        }
        const double w = readWeight ? readWeight() : ScalesWeight();
        if (!(w > 0))
            return CellAction::Nothing;
        const double cnt = w * 1000;
        UnitRetry retry = RerunWhenLost();
        retry.alreadyDone = [&] {
            const auto st = StoredLine(lineId);
            return st && st->value(QStringLiteral("cnt")).toDouble() == cnt;
        };
        try {
            PostLines(docId, [&](TUnitOfWork &) {
                LockLineAsShown(line);
                Db::Exec(QStringLiteral("update jrn_rc_checks set cnt=:cnt, summa=:summa where id=:id"),
                         {{"cnt", cnt}, {"summa", NumRound(price * cnt, 2)}, {"id", lineId}});
            }, retry);
        } catch (const ELineChanged &e) {
            RefuseStaleLine(e.message(), lineId);
            return CellAction::Refused;
        }
        rereadAfterWrite(docId, [this] { qrJrnRcChecks.RefreshRow(); });
        emit linesChanged();
        return CellAction::Weighed;
    }
    if (line.value(QStringLiteral("print_cnt")).toInt() >= 1 &&
        line.value(QStringLiteral("cnt")).toDouble() != 0) {
        if (MessageBoxes().show(MsgKind::Question, GetMessageText(1163), QString(),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return CellAction::Nothing;
        AddItem copy;
        copy.assortId = line.value(QStringLiteral("assort_id")).toInt();
        copy.cnt = line.value(QStringLiteral("cnt")).toDouble();
        copy.insTag = true;
        return InsertRow(copy) == Result::Done ? CellAction::Copied : CellAction::Refused;
    }
    return CellAction::OpenPad;
}

// ---- a line as shown and as stored ----

DbRow TCheckOperations::CurrentLine() const
{
    return currentRow(qrJrnRcChecks);
}

std::optional<DbRow> TCheckOperations::StoredLine(const QVariant &lineId, bool lock)
{
    if (lineId.isNull() || lineId.toInt() <= 0)
        return std::nullopt;
    return Db::SelectOne(QStringLiteral("select id, cnt, print_cnt, time_start, time_stop, reject "
                                        "from jrn_rc_checks where id=:id") +
                             (lock ? QStringLiteral(" with lock") : QString()),
                         {{"id", lineId}});
}

QString TCheckOperations::LineChangeText(const DbRow &shown, const std::optional<DbRow> &stored)
{
    const QString name = shown.value(QStringLiteral("name")).toString();
    if (!stored)
        return StaleLineDeletedText(name);
    const auto number = [](const DbRow &r, const char *col) { return r.value(QLatin1String(col)).toDouble(); };
    if (number(shown, "print_cnt") != number(*stored, "print_cnt"))
        return StaleLineSentText(name);
    if (number(shown, "cnt") != number(*stored, "cnt"))
        return StaleQuantityText(name, number(shown, "cnt"), number(*stored, "cnt"));
    if (number(shown, "reject") != number(*stored, "reject"))
        return StaleLineRejectText(name);
    for (const char *col : {"time_start", "time_stop"})
        if (shown.value(QLatin1String(col)).isNull() != stored->value(QLatin1String(col)).isNull() ||
            shown.value(QLatin1String(col)).toDateTime() != stored->value(QLatin1String(col)).toDateTime())
            return StaleLineTimerText(name);
    return QString();
}

void TCheckOperations::LockLineAsShown(const DbRow &shown)
{
    const QString changed = LineChangeText(shown, StoredLine(shown.value(QStringLiteral("id")), true));
    if (!changed.isEmpty())
        throw ELineChanged(changed);
}

void TCheckOperations::RefuseStaleLine(const QString &text, const QVariant &lineId)
{
    MessageBoxes().show(MsgKind::Information, text, QString(), QMessageBox::Ok, QMessageBox::Ok);
    // Every line, as the message says: the one refused need not be the only one that changed.
    rereadAfterWrite(currentCheckId(), [&] {
        {
            const QScopedValueRollback hold(m_holdLines, true);
            RefreshSchInfo();
        }
        ReloadLines();
        if (!lineId.isNull())
            qrJrnRcChecks.Locate(QStringLiteral("ID"), lineId);
    });
    emit linesChanged();
}

TCheckOperations::Result TCheckOperations::DeleteLine(const DbRow &shown)
{
    const QVariant lineId = shown.value(QStringLiteral("id"));
    const int docId = shown.value(QStringLiteral("doc_id")).toInt();
    if (lineId.isNull() || docId <= 0)
        return Result::Nothing;
    // Decided on the line as stored: a screen read before another workstation sent, changed or deleted it
    // must not take off the bill what the kitchen or the bar has on its ticket.
    if (const QString changed = LineChangeText(shown, StoredLine(lineId)); !changed.isEmpty()) {
        RefuseStaleLine(changed, lineId);
        return Result::Refused;
    }
    const QString name = shown.value(QStringLiteral("name")).toString();
    if (shown.value(QStringLiteral("print_cnt")).toInt() != 0) {
        MessageBoxes().show(MsgKind::Information, SentLineNotDeletedText(name), QString(), QMessageBox::Ok,
                            QMessageBox::Ok);
        return Result::Refused;
    }
    if (!shown.value(QStringLiteral("time_start")).isNull()) {
        MessageBoxes().show(MsgKind::Information, StartedLineNotDeletedText(name), QString(), QMessageBox::Ok,
                            QMessageBox::Ok);
        return Result::Refused;
    }
    // A lost commit reply: the line gone is the deletion done (run again it would find the line gone and call
    // the person's own deletion another workstation's).
    UnitRetry retry = RerunWhenLost();
    retry.alreadyDone = [&] { return !StoredLine(lineId).has_value(); };
    try {
        PostLines(docId, [&](TUnitOfWork &unit) {
            // The moment of the change: the line locked as stored, and deleted only as shown.
            LockLineAsShown(shown);
            unit.Exec(QStringLiteral("delete from jrn_rc_checks where id=:id"), {{"id", lineId}});
        }, retry);
    } catch (const ELineChanged &e) {
        RefuseStaleLine(e.message(), lineId);
        return Result::Refused;
    }
    rereadAfterWrite(docId, [this] {
        {
            const QScopedValueRollback hold(m_holdLines, true);
            RefreshSchInfo();
        }
        ReloadLines();
        qrJrnRcChecks.First();
    });
    emit linesChanged();
    return Result::Done;
}

TCheckOperations::Result TCheckOperations::DeleteCurrent()
{
    TSession &s = CurrentSession();
    stdClick();
    const int docId = currentCheckId();
    const auto hd = docId > 0 ? header(docId) : std::nullopt;
    if (!hd)
        return Result::Nothing;
    if (hd->value(QStringLiteral("employee_id")).toInt() != s.CurrentEmployeeID &&
        !Rights::Has(s.CurrentPermissions, Rights::OthersChecksModify)) {
        refusal(1024);
        return Result::Refused;
    }
    const bool prevPrinted = hd->value(QStringLiteral("prev_print_cnt")).toDouble() > 0;
    auto forbids = [&](quint64 set) {
        return Rights::Has(set, Rights::NoDeleteReduce.stage1) ||
               (prevPrinted && Rights::Has(set, Rights::NoDeleteReduce.stage2));
    };
    if (forbids(s.CurrentPermissions)) {
        bool allowed = false, cardRead = false;
        if (Settings::UseConfirm == QLatin1String("Yes") && hooks.readCard) {
            const QString card = hooks.readCard();
            if (card.isEmpty()) {
                noCardRefusal(1022, Rights::StagedCaption(Rights::NoDeleteReduce, prevPrinted ? 2 : 1));
                return Result::Refused;
            }
            s.AdminPermissions = 0;
            if (hooks.checkAdminAccess)
                hooks.checkAdminAccess(card);
            allowed = !forbids(s.AdminPermissions);
            cardRead = true;
        }
        if (!allowed) {
            MessageBoxes().show(
                MsgKind::Information,
                RefusalNamingRight(1022, Rights::StagedCaption(Rights::NoDeleteReduce, prevPrinted ? 2 : 1),
                                   true, cardRead),
                QString(), QMessageBox::Cancel, QMessageBox::Cancel);
            return Result::Refused;
        }
    }
    const int lines =
        scalarInt(QStringLiteral("select count(*) as n from jrn_rc_checks where doc_id=:doc"), docId);
    if (lines > 0) {
        const DbRow line = currentRow(qrJrnRcChecks);
        if (line.isEmpty() || line.value(QStringLiteral("doc_id")).toInt() != docId) {
            // The screen shows no line of this check (another workstation added its first ones meanwhile).
            RefuseStaleLine(QStringLiteral("В счет добавили строки на другом рабочем месте; удаление не "
                                           "записано. Строки чека обновлены."),
                            QVariant());
            return Result::Refused;
        }
        const Result r = DeleteLine(line);
        if (r != Result::Done)
            return r;
    } else if (const DbRow line = currentRow(qrJrnRcChecks); !line.isEmpty()) {
        // The screen shows a line the database no longer holds: the check is not deleted from it.
        RefuseStaleLine(StaleLineDeletedText(line.value(QStringLiteral("name")).toString()), QVariant());
        return Result::Refused;
    } else {
        // The payments would go with the check: it must be emptied of them first.
        if (scalarInt(QStringLiteral("select count(*) as n from jrn_check_payments where doc_id=:doc"),
                      docId) > 0) {
            MessageBoxes().show(MsgKind::Information,
                                QStringLiteral("По чеку введена оплата. Удалите оплаты, затем чек."),
                                QString(), QMessageBox::Cancel, QMessageBox::Cancel);
            return Result::Refused;
        }
        RunUnitOfWork([&](TUnitOfWork &) {
            Db::Exec(QStringLiteral("delete from jrn_hd_checks where id=:id"), {{"id", docId}});
        }, RerunWhenLost());
        rereadAfterWrite(0, [this] {
            qrJrnHdChecks.FullRefresh();
            qrJrnHdChecks.First();
            ReloadLines();
            RefreshSchInfo();
        });
    }
    emit refreshCheck(this);
    return Result::Done;
}

// ---- tickets and bills ----

void TCheckOperations::TouchPrintTick()
{
    m_lastPrintMs = Clock().monotonicMs();
}

// A second press of a print button within two seconds of the last print is ignored.
bool TCheckOperations::printGuardPassed()
{
    return !m_lastPrintMs || Clock().monotonicMs() - *m_lastPrintMs >= 2000;
}

bool TCheckOperations::PrintCheck(const DbRow &printer, const QVariant &departId, bool keepMarking)
{
    const QString printerName = printer.value(QStringLiteral("printer_name")).toString();
    const QVariant reportId = printer.value(QStringLiteral("report_id"));
    if (printerName.trimmed().isEmpty() || reportId.isNull())
        return false;
    const DbRow hd = currentRow(qrJrnHdChecks);
    const DbRow line = currentRow(qrJrnRcChecks);
    const int docId = hd.value(QStringLiteral("id")).toInt();
    QString docList;
    for (int id : markedChecks)
        docList += QString::number(id) + QLatin1Char(';');
    if (docList.isEmpty())
        docList = QString::number(docId) + QLatin1Char(';');
    ICheckReports &report = CheckReports();
    {
        // The report's queries run in this unit, the marking of what it printed among them: the marking
        // stays only when the printer took the job, so a ticket that never printed is sent again.
        TUnitOfWork unit;
        if (!report.prepare(reportId.toInt()))
            return false;
        report.setPrinter(printerName);
        report.setParam(QStringLiteral("doc_id"), docId);
        report.setParam(QStringLiteral("depart_id"),
                        departId.isValid() ? departId : line.value(QStringLiteral("print_to_depart_id")));
        report.setParam(QStringLiteral("work_day_id"), hd.value(QStringLiteral("work_day_id")));
        report.setParam(QStringLiteral("table_id"), hd.value(QStringLiteral("table_id")));
        report.setParam(QStringLiteral("wallet_id"), CurrentSession().WalletID);
        report.setParam(QStringLiteral("rec_id"), PrintOneRec ? line.value(QStringLiteral("id")).toInt() : 0);
        report.setParam(QStringLiteral("doc_list"), docList);
        if (!report.print()) {
            MessageBoxes().show(MsgKind::Error, PrintRefusedText(printerName), QString(), QMessageBox::Ok,
                                QMessageBox::Ok);
            return false;
        }
        // A printer of several that share the lines prints them without marking them; the last one marks.
        if (keepMarking)
            unit.Commit();
    }
    // The checks grid goes through the marked checks and stays on the last one.
    if (!markedChecks.isEmpty())
        LocateCheck(markedChecks.last());
    return true;
}

bool TCheckOperations::PrintOrders()
{
    markedChecks.clear();
    const int docId = currentCheckId();
    if (docId <= 0)
        return false;
    touch_visit = 0;
    if (!printGuardPassed())
        return false;
    if (Settings::NewCheckMode == QLatin1String("Ticket") ||
        Settings::CloseCheckMode == QLatin1String("Cash")) {
        qrJrnRcChecks.First();
        if (qrJrnRcChecks.Active() && !qrJrnRcChecks.IsEmpty())
            PrintClientSch(true, 3);
        return false;
    }
    TouchPrintTick();
    const bool missingModifier =
        Db::SelectOne(QStringLiteral("select first 1 rc.id from jrn_rc_checks rc "
                                     "join dict_assortment a on a.id=rc.assort_id where rc.doc_id=:doc "
                                     "and bin_and(coalesce(a.attributes,0),1)<>0 and not exists("
                                     "select 1 from jrn_ingr_repl r where r.rec_id=rc.id "
                                     "and r.assort_id is not null and r.calc_id is null)"),
                      {{"doc", docId}})
            .has_value();
    if (missingModifier) {
        if (Settings::WorkSchCtrlMode != 1) {
            refusal(1042);
            return false;
        }
        if (!AskYesNo(GetMessageText(1042) + QLatin1Char(' ') + GetMessageText(1041)))
            return false;
    }
    bool allSent = true;
    const auto departments =
        Db::Select(QStringLiteral("select id, name from dict_partners where attr_department=1 order by id"));
    for (const DbRow &dep : departments) {
        const QVariant depId = dep.value(QStringLiteral("id"));
        const bool hasLines =
            Db::SelectOne(QStringLiteral("select first 1 id from jrn_rc_checks where doc_id=:doc "
                                         "and print_to_depart_id=:dep and coalesce(reject,0)=0 "
                                         "and to_print=1"),
                          {{"doc", docId}, {"dep", depId}})
                .has_value();
        if (!hasLines)
            continue;
        const auto printers =
            Db::Select(QStringLiteral("select printer_name, report_id from dict_ws_printers "
                                      "where ws_id=:ws and operation=1 "
                                      "and department_id=:dep order by id"),
                       {{"ws", Settings::WorkStationID}, {"dep", depId}});
        // Every printer of the department gets the same lines: each earlier ticket's marking goes back
        // with its print, and the lines count as sent only when every printer took its job.
        QList<DbRow> usable;
        for (const DbRow &printer : printers)
            if (!printer.value(QStringLiteral("printer_name")).toString().trimmed().isEmpty() &&
                !printer.value(QStringLiteral("report_id")).isNull())
                usable << printer;
        bool departmentSent = true;
        for (int i = 0; i < usable.size(); ++i)
            if (!PrintCheck(usable[i], depId, departmentSent && i == usable.size() - 1))
                departmentSent = false;
        allSent = allSent && departmentSent;
    }
    // A line whose group has no print department at this workstation goes to no printer: the waiter is
    // told which, so that nothing waits in the kitchen that was never ordered there.
    const int oneLine = PrintOneRec ? currentRow(qrJrnRcChecks).value(QStringLiteral("id")).toInt() : 0;
    QStringList nowhere;
    for (const DbRow &line :
         Db::Select(QStringLiteral("select a.name, g.name as grp_name from jrn_rc_checks rc "
                                   "join dict_assortment a on a.id=rc.assort_id "
                                   "left join dict_groups g on g.id=a.grp_id "
                                   "where rc.doc_id=:doc and rc.to_print=1 and coalesce(rc.reject,0)=0 "
                                   "and (:one=0 or rc.id=:one) and not exists(select 1 from dict_partners p "
                                   "where p.id=rc.print_to_depart_id and p.attr_department=1) "
                                   "order by rc.ord, rc.id"),
                    {{"doc", docId}, {"one", oneLine}})) {
        const QString text = QStringLiteral("«%1» не печатается: у группы «%2» нет подразделения печати")
                                 .arg(line.value(QStringLiteral("name")).toString().trimmed(),
                                      line.value(QStringLiteral("grp_name")).toString().trimmed());
        if (!nowhere.contains(text))
            nowhere << text;
    }
    if (!nowhere.isEmpty()) {
        allSent = false;
        MessageBoxes().show(MsgKind::Warning, nowhere.join(QLatin1Char('\n')), QString(), QMessageBox::Ok,
                            QMessageBox::Ok);
    }
    const int keep = currentRow(qrJrnRcChecks).value(QStringLiteral("id")).toInt();
    ReloadLines();
    if (keep > 0)
        qrJrnRcChecks.Locate(QStringLiteral("ID"), keep);
    return allSent;
}

void TCheckOperations::PrintReject()
{
    const int docId = currentCheckId();
    if (docId <= 0)
        return;
    const auto departments =
        Db::Select(QStringLiteral("select id, name from dict_partners where attr_department=1 order by id"));
    bool pending = false;
    for (const DbRow &dep : departments) {
        const QVariant depId = dep.value(QStringLiteral("id"));
        if (!Db::SelectOne(QStringLiteral("select first 1 id from jrn_rc_checks where doc_id=:doc "
                                          "and print_to_depart_id=:dep and coalesce(reject,0)=1 "
                                          "and to_print=1"),
                           {{"doc", docId}, {"dep", depId}}))
            continue;
        pending = true;
        const auto printers =
            Db::Select(QStringLiteral("select printer_name, report_id from dict_ws_printers "
                                      "where ws_id=:ws and operation=6 "
                                      "and department_id=:dep order by id"),
                       {{"ws", Settings::WorkStationID}, {"dep", depId}});
        for (const DbRow &printer : printers)
            PrintCheck(printer, depId);
    }
    ReloadLines();
    // A press that prints nothing says so rather than looking like a ticket that went.
    if (!pending)
        MessageBoxes().show(MsgKind::Information, QStringLiteral("Нет отказов для печати."), QString(),
                            QMessageBox::Ok, QMessageBox::Ok);
}

// The checks a bill covers: the marked ones when two or more are marked (all of one table), else the
// current one. Empty (after message 1044) when the marked checks are not of one table.
QList<int> TCheckOperations::billChecks(bool &ok, bool anyTables)
{
    ok = true;
    if (markedChecks.size() < 2)
        return {currentCheckId()};
    if (anyTables)
        return markedChecks;
    QString firstTable;
    for (int i = 0; i < markedChecks.size(); ++i) {
        const auto row = Db::SelectOne(QStringLiteral("select t.name from jrn_hd_checks hd "
                                                      "left join dict_tables t on t.id=hd.table_id "
                                                      "where hd.id=:id"),
                                       {{"id", markedChecks[i]}});
        const QString table = row ? row->value(QStringLiteral("name")).toString() : QString();
        if (i == 0)
            firstTable = table;
        if (table.isEmpty() || table != firstTable) {
            refusal(1044);
            ok = false;
            return {};
        }
    }
    return markedChecks;
}

int TCheckOperations::countBillLines(const QList<int> &ids, bool timers)
{
    int n = 0;
    for (int id : ids) {
        const auto row = Db::SelectOne(
            timers ? QStringLiteral("select count(*) as n from jrn_rc_checks rc "
                                    "join dict_assortment a on a.id=rc.assort_id "
                                    "join dict_groups g on g.id=a.grp_id where rc.doc_id=:doc "
                                    "and coalesce(rc.reject,0)=0 and bin_and(g.attributes,1024)=0 "
                                    "and bin_and(g.attributes,516)<>0 and rc.time_stop is null")
                   : QStringLiteral("select count(*) as n from jrn_rc_checks rc where rc.doc_id=:doc "
                                    "and coalesce(rc.reject,0)=0 and rc.to_print=1"),
            {{"doc", id}});
        n += row ? row->value(QStringLiteral("n")).toInt() : 0;
    }
    return n;
}

// A control setting: 0 lets the bill go, 1 asks (Yes goes on), 2 refuses with the message.
bool TCheckOperations::askOrRefuse(int mode, int msg, int question)
{
    if (mode <= 0)
        return true;
    if (mode != 1) {
        refusal(msg, true);
        return false;
    }
    // A sentence and its question, a blank between them ("…рабочие счета. Продолжить?").
    const QString text =
        GetMessageText(msg).trimmed() + QLatin1Char(' ') + GetMessageText(question).trimmed();
    return AskDecision(text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void TCheckOperations::reloadChecks(int id)
{
    if (qrJrnHdChecks.Active())
        qrJrnHdChecks.FullRefresh();
    else
        qrJrnHdChecks.Open();
    if (id > 0)
        LocateCheck(id);
    ReloadLines();
}

bool TCheckOperations::PrintPrevSch()
{
    stdClick();
    const int remembered = currentCheckId();
    reloadChecks(remembered);
    if (currentCheckId() <= 0 || !printGuardPassed())
        return false;
    TouchPrintTick();
    bool ok = false;
    const QList<int> ids = billChecks(ok);
    if (!ok)
        return false;
    if (countBillLines(ids, true) >= 1) {
        refusal(1045, true);
        return false;
    }
    if (Settings::WorkSchCtrlMode > 0 && countBillLines(ids, false) > 0 &&
        !askOrRefuse(Settings::WorkSchCtrlMode, 1046, 1047))
        return false;
    const auto hd = header(currentCheckId());
    const quint64 rights = CurrentSession().CurrentPermissions;
    if (!hd ||
        (hd->value(QStringLiteral("prev_print_cnt")).toInt() >= 1 &&
         !Rights::Has(rights, Rights::Reject.stage2) && !Rights::Has(rights, Rights::Reject.stage3)) ||
        hd->value(QStringLiteral("print_cnt")).toInt() >= 1 || currentCheckId() != remembered) {
        refusal(1033, true);
        return false;
    }
    const auto printer = Db::SelectOne(QStringLiteral("select first 1 printer_name, report_id "
                                                      "from dict_ws_printers where ws_id=:ws "
                                                      "and operation=2 order by id"),
                                       {{"ws", Settings::WorkStationID}});
    // A bill the printer did not take is not reported as printed.
    const bool printed = !printer || PrintCheck(*printer);
    reloadChecks(remembered);
    return printed;
}

bool TCheckOperations::PrintClientSch(bool toSale, int operationId, bool settlement)
{
    TSession &s = CurrentSession();
    stdClick();
    if (!Rights::Has(s.CurrentPermissions, Rights::CloseCheck)) {
        MessageBoxes().show(MsgKind::Information, MissingRightText(Rights::Caption(Rights::CloseCheck)),
                            QString(), QMessageBox::Cancel, QMessageBox::Cancel);
        return false;
    }
    if (!printGuardPassed())
        return false;
    TouchPrintTick();
    const int remembered = currentCheckId();
    reloadChecks(remembered);
    const int docId = currentCheckId();
    if (docId <= 0)
        return false;
    const auto hd = header(docId);
    if (!hd)
        return false;
    const auto lines = Db::Select(QStringLiteral("select rc.summa, rc.cnt, a.unit_name from jrn_rc_checks rc "
                                                 "left join dict_assortment a on a.id=rc.assort_id "
                                                 "where rc.doc_id=:doc order by rc.ord, rc.id"),
                                  {{"doc", docId}});
    const bool fullDiscount = hd->value(QStringLiteral("discount")).toDouble() == -100;
    for (const DbRow &l : lines) {
        const bool zero = (l.value(QStringLiteral("summa")).toDouble() == 0 && !fullDiscount) ||
                          l.value(QStringLiteral("cnt")).toDouble() == 0;
        if (zero && l.value(QStringLiteral("unit_name")).toString() != QLatin1String("-")) {
            if (!AskYesNo(GetMessageText(1043)))
                return false;
            break;
        }
    }
    const auto paid = Db::SelectOne(QStringLiteral("select coalesce(sum(summa*exchange_rate),0) as s "
                                                   "from jrn_check_payments where doc_id=:doc"),
                                    {{"doc", docId}});
    const double rest = NumRound(hd->value(QStringLiteral("summa")).toDouble(), 2) -
                        NumRound(paid ? paid->value(QStringLiteral("s")).toDouble() : 0, 2);
    const bool takeRest = rest > 0.0049;
    if (takeRest && !settlement && Settings::CloseCheckMode != QLatin1String("OnPrint")) {
        refusal(1149);
        return false;
    }
    bool ok = false;
    const QList<int> ids = billChecks(ok, settlement);
    if (!ok)
        return false;
    if (countBillLines(ids, true) >= 1) {
        refusal(1045, true);
        return false;
    }
    if (Settings::WorkSchCtrlMode >= 1 && countBillLines(ids, false) >= 1 &&
        !askOrRefuse(Settings::WorkSchCtrlMode, 1046, 1041))
        return false;
    if (Settings::PrevSchCtrlMode >= 1 && hd->value(QStringLiteral("prev_print_cnt")).toInt() == 0 &&
        !askOrRefuse(Settings::PrevSchCtrlMode, 1048, 1041))
        return false;
    if ((hd->value(QStringLiteral("print_cnt")).toInt() >= 1 &&
         !Rights::Has(s.CurrentPermissions, Rights::Admin)) ||
        currentCheckId() != remembered) {
        refusal(1033, true);
        return false;
    }
    const bool fiscal =
        Settings::PrintMode == QLatin1String("Fiscal") || Settings::PrintMode == QLatin1String("Double");
    // A paid row the receipt would leave out makes the register take less than the guest pays: the check
    // is not closed, and the cashier is told which rows and why.
    if (fiscal) {
        TRowsLeftOut left;
        try {
            left = RowsLeftOutOfReceipt(docId, FiscalDispatchSettingsFromProgram());
        } catch (const EAppError &e) {
            ShowAppError(e);
            return false;
        }
        if (!left.rows.isEmpty()) {
            MessageBoxes().show(
                MsgKind::Warning,
                QStringLiteral("Эти строки счета не попадут в фискальный чек: у их группы товаров не указана "
                               "налоговая группа.\n\n%1\n\nФискальный чек был бы на %2 меньше суммы счета. "
                               "Счет не закрыт: укажите налоговую группу в окне \"Ассортимент\" (кнопка "
                               "\"Параметры группы\") и закройте счет снова.")
                    .arg(left.rows.join(QLatin1Char('\n')), QString::number(left.sum, 'f', 2)),
                QString(), QMessageBox::Ok, QMessageBox::Ok);
            WriteDebug(QStringLiteral("check %1 not closed: rows without a tax group: %2")
                           .arg(docId)
                           .arg(left.rows.join(QStringLiteral("; "))));
            return false;
        }
    }
    // Every test passed: only now is the unpaid rest taken as cash. With a fiscal receipt the payment and
    // the receipt's marks are written together once the register confirmed it (no receipt, no payment).
    FiscalOutcome receipt = FiscalOutcome::NotNeeded;
    if (fiscal) {
        try {
            bool printedBefore = false;
            receipt =
                CloseWithReceipt(*this, docId, takeRest ? rest : 0, TenderedFor(docId), toSale, &printedBefore);
            if (receipt == FiscalOutcome::Failed)
                return false;
            if (printedBefore) {
                // Its receipt was printed by the closing that was interrupted, and now closes it: nothing is
                // printed again.
                MessageBoxes().show(MsgKind::Information,
                                    QStringLiteral("Фискальный чек по счету № %1 был напечатан раньше; счет "
                                                   "закрыт по этому чеку, повторно чек не печатается.")
                                        .arg(hd->value(QStringLiteral("num")).toString().trimmed()),
                                    QString(), QMessageBox::Ok, QMessageBox::Ok);
                markedChecks.clear();
                rereadAfterWrite(remembered, [&] { reloadChecks(remembered); });
                return true;
            }
        } catch (const EFIBError &e) {
            // Nothing was written: the cashier sees why and may print again.
            ShowAppError(e);
            reloadChecks(remembered);
            return false;
        }
    } else if (takeRest) {
        AddCheckPay(rest, 1, 1, s.CurrencyID, qrCheckPayments);
    }
    // A settlement that gives the client's deposit back (its sum below 0): the money handed back over the
    // counter is a cash payment of that (negative) amount, so that the day's money falls by it. A
    // settlement billed again finds it handed back already.
    if (settlement && rest < -0.0049)
        AddCheckPay(rest, 1, 1, s.CurrencyID, qrCheckPayments);
    // With fiscal printing only, a check that takes no receipt (not marked for the register, no taxed
    // line, a client without receipts, the cashier's No) would leave the window with nothing printed and
    // stay open on every screen: it gets the plain bill, or the cashier is told why nothing was printed.
    const bool receiptOnly = Settings::PrintMode == QLatin1String("Fiscal");
    bool printed = true;
    if (!receiptOnly || receipt == FiscalOutcome::NotNeeded) {
        const auto printer = Db::SelectOne(QStringLiteral("select first 1 printer_name, report_id "
                                                          "from dict_ws_printers where ws_id=:ws "
                                                          "and operation=:op order by id"),
                                           {{"ws", Settings::WorkStationID}, {"op", operationId}});
        const bool usable = printer &&
                            !printer->value(QStringLiteral("printer_name")).toString().trimmed().isEmpty() &&
                            !printer->value(QStringLiteral("report_id")).isNull();
        if (!receiptOnly || usable) {
            printed = !printer || PrintCheck(*printer);
        } else {
            MessageBoxes().show(MsgKind::Information,
                                QStringLiteral("Фискальный чек по этому счету не печатается (счет не отмечен "
                                               "\"печатать фискальный чек\" или в нем нет фискальных "
                                               "позиций), а принтер счета для рабочего места не задан. "
                                               "Счет не напечатан."),
                                QString(), QMessageBox::Ok, QMessageBox::Ok);
            printed = false;
        }
    }
    // A bill printed again (an administrator's copy) settles nothing new.
    if (fiscal && receipt == FiscalOutcome::NotNeeded &&
        hd->value(QStringLiteral("print_cnt")).toDouble() < 1)
        settledWithoutReceipt(docId, hd->value(QStringLiteral("fiscal")).toInt() == 1);
    // A check whose bill went without its receipt, fiscalised now (from the journal): the log that said so
    // says this too.
    if (receipt == FiscalOutcome::Printed && hd->value(QStringLiteral("print_cnt")).toDouble() >= 1 &&
        hd->value(QStringLiteral("cash_print_cnt")).toInt() < 1)
        WriteProgramLog(
            QStringLiteral("FISCAL"),
            QStringLiteral("Счет № %1 (id %2) на %3: фискальный чек напечатан позже, после закрытия "
                           "без него")
                .arg(hd->value(QStringLiteral("num")).toString().trimmed())
                .arg(docId)
                .arg(QString::number(hd->value(QStringLiteral("summa")).toDouble(), 'f', 2)),
            false);
    markedChecks.clear();
    rereadAfterWrite(remembered, [&] { reloadChecks(remembered); });
    return printed;
}

// A check whose final bill went without a fiscal receipt in a mode that prints receipts. Once its bill is
// recorded (the check has left the till's list) it is settled: in "Fiscal" mode it is closed, as its receipt
// would have closed it, so that the day's figures, the exchange and the client's account count it; and the
// program log says who let which check go without a receipt.
void TCheckOperations::settledWithoutReceipt(int docId, bool markedForRegister)
{
    const auto hd =
        Db::SelectOne(QStringLiteral("select num, summa, coalesce(print_cnt,0) as billed, "
                                     "coalesce(closed,0) as closed from jrn_hd_checks where id=:id"),
                      {{"id", docId}});
    if (!hd || hd->value(QStringLiteral("billed")).toInt() < 1)
        return;
    if (Settings::PrintMode == QLatin1String("Fiscal") && hd->value(QStringLiteral("closed")).toInt() != 1)
        RunUnitOfWork(
            [&](TUnitOfWork &) {
                Db::Exec(QStringLiteral("update jrn_hd_checks set closed=1 where id=:id"), {{"id", docId}});
            },
            RerunWhenLost());
    WriteProgramLog(
        QStringLiteral("FISCAL"),
        QStringLiteral("Счет № %1 (id %2) на %3 закрыт без фискального чека%4")
            .arg(hd->value(QStringLiteral("num")).toString().trimmed())
            .arg(docId)
            .arg(QString::number(hd->value(QStringLiteral("summa")).toDouble(), 'f', 2))
            .arg(markedForRegister ? QString() : QStringLiteral(": не отмечено \"печатать фискальный чек\"")),
        false);
}
