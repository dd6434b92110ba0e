#include "core/WorkDay.h"

#include "core/DbError.h"
#include "core/UnitOfWork.h"

namespace WorkDay
{

std::optional<Day> FindOpen(int walletId)
{
    const auto row =
        Db::SelectOne(QStringLiteral("select first 1 id,date_start from jrn_work_days where "
                                     "(wallet_id=:wallet)and(date_stop is null) order by date_start desc"),
                      {{QStringLiteral("wallet"), walletId}});
    if (!row)
        return std::nullopt;
    return Day{row->value(QStringLiteral("id")).toInt(),
               row->value(QStringLiteral("date_start")).toDateTime()};
}

namespace
{
// An open check: not closed, not billed (in "Standard" mode a billed check is never closed, and it is in its
// day's sales already), not paid up by its payments (a settlement whose bill was refused after the money
// moved), not a reservation.
const char *const kOpenCheck = "coalesce(closed,0)=0 and coalesce(print_cnt,0)=0 and coalesce(doc_type,0)=0 "
                               "and check_paid_up(id,summa)=0";

const char *const kDayBefore = "select first 1 id from jrn_work_days where wallet_id=:wallet "
                               "order by date_start desc, id desc";
} // namespace

bool HasOpenChecks(int workDayId)
{
    if (workDayId <= 0)
        return false;
    return Db::SelectOne(QStringLiteral("select first 1 id from jrn_hd_checks where work_day_id=:day and ") +
                             QLatin1String(kOpenCheck),
                         {{QStringLiteral("day"), workDayId}})
        .has_value();
}

int DayBefore(int walletId, int prevDayId)
{
    if (prevDayId > 0)
        return prevDayId;
    const auto row = Db::SelectOne(QLatin1String(kDayBefore), {{QStringLiteral("wallet"), walletId}});
    return row ? row->value(QStringLiteral("id")).toInt() : 0;
}

Day Open(int walletId, int employeeId, int prevDayId, bool moveChecks, TFibDatabase *db)
{
    Day day;
    RunUnitOfWork(
        [&](TUnitOfWork &work) {
            // Cashiers of one wallet opening the day at the same moment: the wallet's row is held until the
            // unit ends, and the second one finds the day the first opened and joins it.
            work.SelectOne(QStringLiteral("select id from dict_wallets where id=:wallet with lock"),
                           {{QStringLiteral("wallet"), walletId}});
            const auto open = work.SelectOne(
                QStringLiteral("select first 1 id,date_start from jrn_work_days where wallet_id=:wallet and "
                               "date_stop is null order by date_start desc"),
                {{QStringLiteral("wallet"), walletId}});
            if (open && open->value(QStringLiteral("id")).toInt() != prevDayId) {
                day = Day{open->value(QStringLiteral("id")).toInt(),
                          open->value(QStringLiteral("date_start")).toDateTime(), true};
                work.Commit();
                return;
            }
            // The day whose open checks may move: the stale one, or the last one closed with them.
            int from = prevDayId;
            if (from <= 0) {
                const auto last =
                    work.SelectOne(QLatin1String(kDayBefore), {{QStringLiteral("wallet"), walletId}});
                from = last ? last->value(QStringLiteral("id")).toInt() : 0;
            }
            if (prevDayId > 0)
                work.Exec(QStringLiteral(
                              "update jrn_work_days set date_stop='now' where id=:id and date_stop is null"),
                          {{QStringLiteral("id"), prevDayId}});
            const auto row = work.SelectOne(
                QStringLiteral("insert into jrn_work_days(date_start,date_stop,wallet_id,employee_id)"
                               "values('now',null,:wallet,:employee) returning id,date_start"),
                {{QStringLiteral("wallet"), walletId}, {QStringLiteral("employee"), employeeId}});
            if (!row)
                throw EFIBError(0, 0, QStringLiteral("the new work day was not returned"));
            day = Day{row->value(QStringLiteral("id")).toInt(),
                      row->value(QStringLiteral("date_start")).toDateTime(), false};
            // Reservations (doc_type 1) stay where they are: their open_time is the reserved time. Billed
            // checks stay in the day whose sales they are. What was paid on a moved check stays the money of
            // the day that took it.
            if (moveChecks && from > 0)
                work.Exec(QStringLiteral("update jrn_hd_checks set open_time='now',work_day_id=:day where "
                                         "work_day_id=:prev and ") +
                              QLatin1String(kOpenCheck),
                          {{QStringLiteral("day"), day.id}, {QStringLiteral("prev"), from}});
        },
        {}, db);
    return day;
}

} // namespace WorkDay
