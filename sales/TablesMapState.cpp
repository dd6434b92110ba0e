/*
 * Supplies the table map with its data and decides what a tap on a table leads to. The hall, the
 * list and the single table are all read with the select that MapQuery builds: dayParams binds its
 * day parameters and tableOf turns a row into a MapTable, so a changed column or parameter has to
 * be followed through all three. Nothing is cached, so a caller gets the state as it was at the
 * moment of the call. ClickForNewCheck builds on LoadTable and FindOpenReservation and is the one
 * function here that writes. The colour, hall and condition functions only convert settings into
 * values or SQL text.
 */
#include "sales/TablesMapState.h"

#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/StringUtils.h"
#include "core/TableColors.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"

#include <QRegularExpression>

namespace TablesMap
{

namespace
{

// The keys must match the placeholders in MapQuery. The day runs from its own midnight to the next
// one: 5 March gives dat = 5 March 00:00 and dat1 = 6 March 00:00.
DbParams dayParams(const QDate &date, int workDay)
{
    return {{QStringLiteral("work_day"), workDay},
            {QStringLiteral("dat"), QDateTime(date, QTime(0, 0))},
            {QStringLiteral("dat1"), QDateTime(date.addDays(1), QTime(0, 0))}};
}

MapTable tableOf(const DbRow &r)
{
    MapTable t;
    t.id = r.value(QStringLiteral("id")).toInt();
    t.name = r.value(QStringLiteral("name")).toString();
    t.rect = QRect(r.value(QStringLiteral("x_coord")).toInt(), r.value(QStringLiteral("y_coord")).toInt(),
                   r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
    t.busyCnt = r.value(QStringLiteral("busy_cnt")).toInt();
    t.reservCnt = r.value(QStringLiteral("reserv_cnt")).toInt();
    // An open check outranks a reservation: busy_cnt 1 with reserv_cnt 2 gives Busy, and both
    // counts stay readable in the result. The waiter is filled for busy tables alone.
    if (t.busyCnt >= 1) {
        t.state = TableState::Busy;
        t.waiter = r.value(QStringLiteral("empl_name")).toString();
    } else if (t.reservCnt >= 1)
        t.state = TableState::Reserved;
    return t;
}

// Fills the "%s" places of a message in order.
QString fill(QString text, const QStringList &args)
{
    // Surplus arguments are dropped once no place is left, and surplus places stay in the text as
    // they are.
    for (const QString &a : args) {
        const int at = text.indexOf(QStringLiteral("%s"));
        if (at < 0)
            break;
        text.replace(at, 2, a);
    }
    return text;
}

} // namespace

// The reservation counts leave out the cancelled ones and those a check was already made from.
QString MapQuery(const QString &where)
{
    // An open check is a header of doc_type 0 that has not been printed, with nulls counted as 0;
    // a reservation has doc_type 1. "first 1" keeps the name subquery to one row when a table has
    // several open checks. The condition is pasted in as text, so its values should come as bound
    // parameters. LoadTableList searches for the opening "select t.id, t.name," literally, so that
    // part must keep its exact wording.
    return QStringLiteral(
               "select t.id, t.name, t.x_coord, t.y_coord, t.width, t.height,"
               " (select first 1 p.name from jrn_hd_checks h left join dict_partners p on p.id = "
               "h.employee_id"
               "   where h.work_day_id = :work_day and coalesce(h.print_cnt, 0) = 0"
               "     and coalesce(h.doc_type, 0) = 0 and h.table_id = t.id) as empl_name,"
               " (select count(*) from jrn_hd_checks h"
               "   where h.work_day_id = :work_day and coalesce(h.print_cnt, 0) = 0"
               "     and coalesce(h.doc_type, 0) = 0 and h.table_id = t.id) as busy_cnt,"
               " (select count(*) from jrn_hd_checks hd"
               "   where hd.open_time between :dat and :dat1 and hd.doc_type = 1"
               "     and coalesce(hd.returned, 0) = 0 and hd.table_id = t.id"
               "     and not exists (select 1 from jrn_hd_checks u where u.reserv_id = hd.id)) as reserv_cnt"
               " from dict_tables t where ") +
           where;
}

QColor WinColor(int value)
{
    return TTableColors::toColor(value);
}

namespace
{
// The array order is normal, reserved, busy. ParseTableColors packs its base in the same order,
// and changing one side alone would swap the colours of the states.
StateColors stateColors(const TTableColors &c)
{
    return {c.colors[0], c.colors[1], c.colors[2]};
}
} // namespace

StateColors DefaultColors()
{
    return stateColors(TTableColors::defaults());
}

StateColors ParseTableColors(const QString &value, StateColors colors)
{
    TTableColors base;
    base.colors = {colors.normal, colors.reserved, colors.busy};
    return stateColors(TTableColors::parse(value, base));
}

StateColors ReadTableColors()
{
    return stateColors(TTableColors::read());
}

HallChoice ParseHallID(const QString &hallId, bool graphicView)
{
    HallChoice c;
    const QString v = hallId.trimmed();
    // "7" is a single hall: no buttons, and hall 7 is drawn at once. "3;5" is not single, so in
    // the graphic view it leaves the buttons on and limits them to halls 3 and 5. An empty text or
    // "0" there offers every hall.
    const bool single = !v.isEmpty() && v != QLatin1String("0") && !v.contains(QLatin1Char(';'));
    if (single || !graphicView) {
        c.showButtons = false;
        if (single) {
            bool ok = false;
            const int id = v.toInt(&ok);
            c.drawHall = ok ? id : 0;
        }
        return c;
    }
    // A list limits the buttons only when it is digits and separators alone.
    static const QRegularExpression listRe(QStringLiteral("^[0-9;]+$"));
    if (v.contains(QLatin1Char(';')) && listRe.match(v).hasMatch()) {
        // Empty parts are skipped because toInt() would turn them into hall 0: "3;;5;" gives just
        // 3 and 5. A lone ";" leaves the list empty, which means every hall.
        for (const QString &part : v.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            c.onlyHalls.append(part.toInt());
    }
    return c;
}

QString MapTable::caption(int waiterChars) const
{
    if (state != TableState::Busy)
        return name;
    // QString::left() returns the whole text for a negative length, so the length is held at 0 or
    // above. With waiterChars 3 the waiter "Ivanov" is drawn as "Iva".
    return name + QStringLiteral("\r\n") + waiter.left(qMax(0, waiterChars));
}

int MapWorkDay(const QDate &date, int workDayId, const QDateTime &workDayStart)
{
    // The validity test matters because two invalid dates compare equal: without it an unset start
    // would match an unset calendar date and return the work day.
    return workDayStart.isValid() && date == workDayStart.date() ? workDayId : 0;
}

QList<MapTable> LoadHall(int hallId, const QDate &date, int workDayId)
{
    DbParams p = dayParams(date, workDayId);
    p.insert(QStringLiteral("hall"), hallId);
    QList<MapTable> tables;
    // Maps a table id to its index in the list. An index stays right while the list grows, whereas
    // a pointer to an element could be left dangling by an append.
    QHash<int, int> at;
    for (const DbRow &r : Db::Select(MapQuery(QStringLiteral("t.x_coord > 0 and t.y_coord > 0 and t.width > 0"
                                                             " and t.height > 0 and t.hall_id = :hall")),
                                     p)) {
        tables.append(tableOf(r));
        at.insert(tables.last().id, int(tables.size()) - 1);
    }
    // The start times of the open reservations of the whole hall at once.
    const auto times = Db::Select(
        QStringLiteral("select hd.table_id, timetostr(hd.open_time) as tm from jrn_hd_checks hd"
                       " join dict_tables t on t.id = hd.table_id"
                       " where t.hall_id = :hall and hd.open_time between :dat and :dat1 and hd.doc_type = 1"
                       " and coalesce(hd.returned, 0) = 0"
                       " and not exists (select 1 from jrn_hd_checks u where u.reserv_id = hd.id)"
                       " order by hd.open_time"),
        p);
    for (const DbRow &r : times) {
        // The times query covers the whole hall, including tables without a place on the plan that
        // the first query left out, so a miss here is normal and the row is skipped. The query's
        // order by open_time keeps each table's times ascending.
        const auto it = at.constFind(r.value(QStringLiteral("table_id")).toInt());
        if (it != at.constEnd())
            tables[*it].times.append(r.value(QStringLiteral("tm")).toString().left(5));
    }
    return tables;
}

QString ListedTable::text() const
{
    QString state;
    switch (table.state) {
    case TableState::Busy:
        // A check without a matching employee still makes the table busy, so the word then stands
        // alone without the colon.
        state = table.waiter.isEmpty() ? QStringLiteral("занят") : QStringLiteral("занят: ") + table.waiter;
        break;
    case TableState::Reserved:
        state = QStringLiteral("резерв");
        break;
    case TableState::Free:
        state = QStringLiteral("свободен");
        break;
    }
    QStringList parts{table.name};
    if (!hall.isEmpty())
        parts << hall;
    parts << state;
    return parts.join(QStringLiteral(" · "));
}

QList<ListedTable> LoadTableList(const QString &condition, DbParams params, const QDate &date, int workDayId)
{
    const DbParams day = dayParams(date, workDayId);
    // The day's values join the caller's parameters in one set, so the caller's condition must not
    // use work_day, dat or dat1 for values of its own.
    for (auto it = day.constBegin(); it != day.constEnd(); ++it)
        params.insert(it.key(), it.value());
    QString sql = MapQuery(condition.trimmed().isEmpty() ? QStringLiteral("1 = 1") : condition);
    // Adds the hall's name by replacing the start of the select. If that start changes in
    // MapQuery, the replacement finds nothing and the lines lose their hall names.
    sql.replace(QStringLiteral("select t.id, t.name,"),
                QStringLiteral("select t.id, t.name, (select h.name from dict_halls h where h.id = t.hall_id)"
                               " as hall_name,"));
    QList<ListedTable> out;
    for (const DbRow &r : Db::Select(sql + QStringLiteral(" order by t.hall_id, t.id"), params))
        out.append({tableOf(r), r.value(QStringLiteral("hall_name")).toString()});
    return out;
}

std::optional<MapTable> LoadTable(int tableId, const QDate &date, int workDayId)
{
    DbParams p = dayParams(date, workDayId);
    p.insert(QStringLiteral("id"), tableId);
    const auto row = Db::SelectOne(MapQuery(QStringLiteral("t.id = :id")), p);
    if (!row)
        return std::nullopt;
    return tableOf(*row);
}

std::optional<OpenReservation> FindOpenReservation(int tableId, const QDate &day)
{
    // The filter repeats the one behind reserv_cnt in MapQuery and the times query in LoadHall.
    // They have to change together, or a table drawn as reserved could be chosen without the
    // question about its reservation.
    const auto row = Db::SelectOne(
        QStringLiteral("select hd.id, hd.reserved_for, hd.open_time,"
                       " (select count(*) from jrn_rc_checks r where r.doc_id = hd.id) as rec_cnt,"
                       " (select count(*) from jrn_check_payments p where p.doc_id = hd.id) as pay_cnt"
                       " from jrn_hd_checks hd"
                       " where hd.open_time between :dat and :dat1 and hd.doc_type = 1"
                       " and coalesce(hd.returned, 0) = 0 and hd.table_id = :tbl"
                       " and not exists (select 1 from jrn_hd_checks u where u.reserv_id = hd.id)"),
        {{QStringLiteral("tbl"), tableId},
         {QStringLiteral("dat"), QDateTime(day, QTime(0, 0))},
         {QStringLiteral("dat1"), QDateTime(day.addDays(1), QTime(0, 0))}});
    if (!row)
        return std::nullopt;
    OpenReservation r;
    r.id = row->value(QStringLiteral("id")).toInt();
    r.reservedFor = row->value(QStringLiteral("reserved_for")).toString();
    r.openTime = row->value(QStringLiteral("open_time")).toDateTime();
    r.recCnt = row->value(QStringLiteral("rec_cnt")).toInt();
    r.payCnt = row->value(QStringLiteral("pay_cnt")).toInt();
    return r;
}

ClickResult ClickForNewCheck(int tableId, int workDayId)
{
    const QDate today = Clock().now().date();
    // The map on the screen may be older than the database, so the table is read again before
    // anything is asked.
    if (!LoadTable(tableId, today, workDayId))
        return ClickResult::Nothing;
    const auto reserv = FindOpenReservation(tableId, today);
    if (!reserv)
        return ClickResult::Choose;
    QString name = reserv->reservedFor.trimmed();
    if (name.isEmpty())
        name = GetMessageText(1116);
    const QString question =
        fill(GetMessageText(1115), {name, reserv->openTime.time().toString(QStringLiteral("HH:mm"))});
    if (MessageBoxes().show(MsgKind::Question, question, QString(), QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::Yes) != QMessageBox::Yes)
        return ClickResult::Nothing;
    // A reservation with neither rows nor payments has nothing to carry over, so the table is
    // simply chosen. One payment without any rows (recCnt 0, payCnt 1) is enough to reach the next
    // question.
    if (reserv->recCnt < 1 && reserv->payCnt < 1)
        return ClickResult::Choose;
    if (MessageBoxes().show(MsgKind::Question, GetMessageText(1117), QString(),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return ClickResult::Choose;
    // Errors are not caught here: if the procedure fails, Commit() is not reached and the
    // exception goes to the caller instead of a CheckMade result.
    TUnitOfWork unit;
    unit.Exec(QStringLiteral("execute procedure create_check_from_reserv(:id)"),
              {{QStringLiteral("id"), reserv->id}});
    unit.Commit();
    return ClickResult::CheckMade;
}

QString SearchCondition(int clientId, int tableId)
{
    QStringList parts;
    if (clientId > 0)
        parts << QStringLiteral("hd.client_id = %1").arg(clientId);
    if (tableId > 0)
        parts << QStringLiteral("hd.table_id = %1").arg(tableId);
    // The brackets keep the "or" together when the caller joins more conditions with "and". Client
    // 7 and table 3 give "(hd.client_id = 7 or hd.table_id = 3)".
    if (parts.size() == 2)
        return QStringLiteral("(%1 or %2)").arg(parts.at(0), parts.at(1));
    return parts.value(0);
}

SearchClient RefreshClient(const QString &card)
{
    SearchClient c;
    if (card.isEmpty())
        return c;
    // A partner without a date_term counts as not expired, because coalesce puts today in its
    // place. When several partners match, the lowest id wins.
    const auto row =
        Db::SelectOne(QStringLiteral("select first 1 id, card_key, temp_key from dict_partners"
                                     " where (card_key = :card or temp_key = :card)"
                                     " and coalesce(date_term, :today) >= :today order by id"),
                      {{QStringLiteral("card"), card}, {QStringLiteral("today"), Clock().now().date()}});
    if (row) {
        c.id = row->value(QStringLiteral("id")).toInt();
        c.cardKey = row->value(QStringLiteral("card_key")).toString();
        c.tempKey = row->value(QStringLiteral("temp_key")).toString();
    }
    return c;
}

} // namespace TablesMap

// Returns text alone, so the caller has to bind :today and :prefix whenever their parts are
// present; dayParams supplies neither. "UsedKey" with a prefix gives both parts joined by "and".
// An empty result is accepted by LoadTableList, which puts "1 = 1" in its place.
QString TablesMap::TableListCondition(const QString &newCheckMode, const QString &tableChoiceMode,
                                      bool withPrefix)
{
    if (tableChoiceMode == QLatin1String("Graphic"))
        return QString();
    QStringList parts;
    if (newCheckMode == QLatin1String("UsedKey"))
        parts << QStringLiteral("exists (select * from dict_partners where table_id=t.id and "
                                "coalesce(date_term, :today) >= :today)");
    if (withPrefix)
        parts << QStringLiteral("t.name starting with :prefix");
    return parts.join(QStringLiteral(" and "));
}
