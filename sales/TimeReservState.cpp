/*
 * Keeps table reservations as rows of jrn_hd_checks with doc_type 1; the functions hold no state
 * between calls. Field texts go through the step functions and FieldTime to become a time, which
 * travels with the other fields in an Entry to Save. Save asks Clashes first and then writes
 * through a TUnitOfWork; Cancel and CreateCheck open a unit each in the same way, and a change
 * counts only once Commit has run. DayList returns copies, so it has to be called again to show
 * what a write changed. Database errors are not caught here and reach the caller.
 */
#include "sales/TimeReservState.h"

#include "core/Messages.h"
#include "core/Session.h"
#include "core/StringUtils.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"

namespace TimeReserv
{

namespace
{

// A whole number of a field; an empty field is 0, anything else not a number is none.
std::optional<int> fieldNumber(const QString &text)
{
    // Empty and unreadable texts must stay apart: the step functions count on from an empty field
    // as 0, so hours "" stepped up give "01", but they hand a text such as "ab" back unchanged.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

void inform(int msg)
{
    MessageBoxes().show(MsgKind::Information, GetMessageText(msg), QString(), QMessageBox::Cancel,
                        QMessageBox::Cancel);
}

} // namespace

QList<Reservation> DayList(int tableId, const QDate &day)
{
    QList<Reservation> list;
    // The left join keeps reservations that have no client; their null client_id and name then
    // read as 0 and an empty string. used_cnt counts the rows whose reserv_id points back to the
    // reservation, so it is worked out afresh at each load and not stored.
    const auto rows = Db::Select(
        QStringLiteral("select hd.id, hd.open_time, hd.client_id, hd.returned, hd.reserved_for, hd.notes,"
                       " hd.persons, hd.summa, c.name as client_name, c.card_key as client_card,"
                       " (select count(*) from jrn_hd_checks u where u.reserv_id = hd.id) as used_cnt"
                       " from jrn_hd_checks hd left join dict_partners c on c.id = hd.client_id"
                       " where hd.open_time between :dat and :dat1 and hd.table_id = :tbl and hd.doc_type = 1"
                       " order by hd.open_time"),
        {{QStringLiteral("tbl"), tableId},
         {QStringLiteral("dat"), QDateTime(day, QTime(0, 0))},
         {QStringLiteral("dat1"), QDateTime(day.addDays(1), QTime(0, 0))}});
    for (const DbRow &r : rows) {
        Reservation x;
        x.id = r.value(QStringLiteral("id")).toInt();
        x.openTime = r.value(QStringLiteral("open_time")).toDateTime();
        x.clientId = r.value(QStringLiteral("client_id")).toInt();
        x.clientName = r.value(QStringLiteral("client_name")).toString();
        x.clientCard = r.value(QStringLiteral("client_card")).toString();
        x.returned = r.value(QStringLiteral("returned")).toInt() == 1;
        x.reservedFor = r.value(QStringLiteral("reserved_for")).toString();
        x.notes = r.value(QStringLiteral("notes")).toString();
        // Stays a QVariant, so that a count never entered (null) can be told from an entered 0.
        x.persons = r.value(QStringLiteral("persons"));
        x.summa = r.value(QStringLiteral("summa")).toDouble();
        x.usedCnt = r.value(QStringLiteral("used_cnt")).toInt();
        list.append(x);
    }
    return list;
}

std::optional<QTime> FieldTime(const QString &hours, const QString &minutes)
{
    // With one or two characters, testing the first and the last covers the whole text. It turns
    // away signs, which toInt would take: "+5" and "-1" give no time, while "7" is accepted as 7.
    // The size test has to come first, since at(0) needs a character.
    static const auto twoDigits = [](const QString &s) {
        return s.size() >= 1 && s.size() <= 2 && s.at(0).isDigit() && s.back().isDigit();
    };
    const QString h = hours.trimmed(), m = minutes.trimmed();
    if (!twoDigits(h) || !twoDigits(m))
        return std::nullopt;
    const int hh = h.toInt(), mm = m.toInt();
    if (hh > 23 || mm > 59)
        return std::nullopt;
    return QTime(hh, mm);
}

QString StepHours(const QString &text, bool up)
{
    const auto v = fieldNumber(text);
    if (!v)
        return text;
    // At a limit the number stays put and does not wrap round: "23" up remains "23", "00" down
    // remains "00". The result is padded even then, so "7" up becomes "08".
    int n = *v;
    if (up && n < 23)
        ++n;
    else if (!up && n > 0)
        --n;
    return StrPadL(QString::number(n), QLatin1Char('0'), 2);
}

QString StepMinutes(const QString &text, bool up)
{
    const auto v = fieldNumber(text);
    if (!v)
        return text;
    // Steps keep the units digit: "45" up gives "55", and "55" up stays, since another ten would
    // leave the hour. Going down, "05" stays because it is below ten. The hours field is not
    // touched by a step here.
    int n = *v;
    if (up && n < 50)
        n += 10;
    else if (!up && n >= 10)
        n -= 10;
    return StrPadL(QString::number(n), QLatin1Char('0'), 2);
}

// Compares full timestamps and not the day, so neighbours across midnight are found too: 23:30 and
// 00:15 of the next day are 2700 seconds apart and clash. Without the id <> :id condition a saved
// reservation would clash with itself whenever it is edited.
bool Clashes(int tableId, const QDateTime &at, int exceptId)
{
    // Whole seconds apart, so that exactly an hour is allowed.
    return Db::SelectOne(QStringLiteral("select first 1 id from jrn_hd_checks"
                                        " where doc_type = 1 and table_id = :tbl and id <> :id"
                                        " and abs(datediff(second from open_time to cast(:t as timestamp)))"
                                        " < 3600"),
                         {{QStringLiteral("tbl"), tableId},
                          {QStringLiteral("id"), exceptId},
                          {QStringLiteral("t"), at}})
        .has_value();
}

SaveResult Save(Entry &e)
{
    // Both tests run before an id is drawn or a unit opened, so a refused entry leaves the
    // database and e.id as they were. The clash is reported first when both would fail.
    if (Clashes(e.tableId, e.at, e.id)) {
        inform(1119);
        return SaveResult::Clash;
    }
    // One contact is enough: a name in reservedFor or a client id above 0. Spaces alone do not
    // count as a name.
    if (e.reservedFor.trimmed().isEmpty() && e.clientId <= 0) {
        inform(1156);
        return SaveResult::NoContact;
    }
    const TSession &s = CurrentSession();
    TUnitOfWork unit;
    int id = e.id;
    // A new reservation first gets a bare row, and the update below then fills it just as it fills
    // an existing one, so the column list is kept in one place. Both statements share the unit:
    // without that a failed update could leave an empty reservation behind.
    if (id <= 0) {
        id = int(unit.NextId(QStringLiteral("GEN_ID_JRN_HD_CHECKS")));
        unit.Exec(QStringLiteral("insert into jrn_hd_checks (id, doc_type, returned) values (:id, 1, 0)"),
                  {{QStringLiteral("id"), id}});
    }
    // No client is written as null, which DayList reads back as 0. The session values are written
    // at each save, so an edited reservation takes on the work day, wallet, employee and price
    // type of the session that saved it last.
    DbParams p{{QStringLiteral("id"), id},
               {QStringLiteral("num"), GetMessageText(1158)},
               {QStringLiteral("wd"), s.WorkDayID},
               {QStringLiteral("wallet"), s.WalletID},
               {QStringLiteral("cur"), s.CurrencyID},
               {QStringLiteral("tbl"), e.tableId},
               {QStringLiteral("t"), e.at},
               {QStringLiteral("client"), e.clientId > 0 ? QVariant(e.clientId) : QVariant()},
               {QStringLiteral("notes"), e.notes},
               {QStringLiteral("who"), e.reservedFor},
               {QStringLiteral("emp"), s.CurrentEmployeeID},
               {QStringLiteral("tp"), s.TypePriceID}};
    // The column joins the update only when the field has text, so an empty field keeps the stored
    // count. A decimal comma is read as a point and the value is rounded: "2,5" becomes 2.5 and is
    // stored as 3. The :persons parameter must be added together with its column.
    QString persons;
    if (!e.persons.trimmed().isEmpty()) {
        persons = QStringLiteral(", persons = :persons");
        p.insert(QStringLiteral("persons"),
                 qRound(e.persons.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble()));
    }
    unit.Exec(QStringLiteral("update jrn_hd_checks set num = :num, doc_type = 1, work_day_id = :wd,"
                             " wallet_id = :wallet, currency_id = :cur, table_id = :tbl, open_time = :t,"
                             " client_id = :client, notes = :notes, reserved_for = :who, employee_id = :emp,"
                             " type_price_id = :tp") +
                  persons + QStringLiteral(" where id = :id"),
              p);
    unit.Commit();
    // Set only after the commit: if a statement throws, a new entry keeps id 0 and the next try
    // inserts it again, where an id set early would send that try to update a row that was never
    // stored.
    e.id = id;
    return SaveResult::Saved;
}

void Cancel(int id, bool cancelled)
{
    TUnitOfWork unit;
    // Works both ways: false sets returned back to 0. The doc_type condition leaves the row alone
    // if the id belongs to another kind of document.
    unit.Exec(QStringLiteral("update jrn_hd_checks set returned = :r where id = :id and doc_type = 1"),
              {{QStringLiteral("r"), cancelled ? 1 : 0}, {QStringLiteral("id"), id}});
    unit.Commit();
}

bool CreateCheckEnabled(const QDate &shown, const QDateTime &workDayStart)
{
    // The work day may run past midnight: one begun on the 5th at 18:00 still matches the 5th at
    // 01:00 on the 6th, and the 6th does not match. An invalid start, as when no work day is open,
    // matches no date.
    return workDayStart.isValid() && shown == workDayStart.date();
}

bool CreateCheck(const Reservation &r, int workDayId, int workStationId)
{
    // Refused without a message or a database call. The test uses the values of the loaded list,
    // which may be older than the row.
    if (r.returned || r.summa <= 0)
        return false;
    TUnitOfWork unit;
    unit.Exec(QStringLiteral("execute procedure create_check_from_reserv(:id, :wd, :ws)"),
              {{QStringLiteral("id"), r.id},
               {QStringLiteral("wd"), workDayId > 0 ? QVariant(workDayId) : QVariant()},
               {QStringLiteral("ws"), workStationId > 0 ? QVariant(workStationId) : QVariant()}});
    unit.Commit();
    // Comes after the commit, so the message appears only for a check that is stored; an error
    // from the procedure leaves the function before it.
    MessageBoxes().show(MsgKind::Information, GetMessageText(1157), QString(), QMessageBox::Ok,
                        QMessageBox::Ok);
    return true;
}

std::optional<int> ClientByCard(const QString &card)
{
    // A client without date_term never expires, because coalesce puts today in its place. The last
    // day still counts: a term equal to today passes, yesterday's does not.
    const auto row =
        Db::SelectOne(QStringLiteral("select first 1 id from dict_partners"
                                     " where (card_key = :card or temp_key = :card)"
                                     " and coalesce(date_term, :today) >= :today"),
                      {{QStringLiteral("card"), card}, {QStringLiteral("today"), Clock().now().date()}});
    if (!row)
        return std::nullopt;
    return row->value(QStringLiteral("id")).toInt();
}

} // namespace TimeReserv
