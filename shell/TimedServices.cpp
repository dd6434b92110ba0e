#include "shell/TimedServices.h"

#include "core/Rounding.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/CheckOperations.h"

namespace TimedServices
{

QList<Due> DueServices(int workDayId)
{
    const auto rows = Db::Select(
        QStringLiteral(
            "select rc.id,rc.doc_id,t.portion_sz,rc.time_start,t.channel,rc.assort_id,rc.type_price_id "
            "from jrn_hd_checks hd,jrn_rc_checks rc,dict_assortment t where (hd.work_day_id=:work_day)"
            "and(rc.doc_id=hd.id)and(rc.time_start is not null)and(rc.time_stop_plan <= :now)and"
            "(rc.time_stop is null)and(coalesce(rc.reject,0)=0)and(t.id=rc.assort_id)"),
        // The workstation's clock, as the timer button's: a server clock apart would stop early or late.
        {{QStringLiteral("work_day"), workDayId}, {QStringLiteral("now"), Clock().now()}});
    QList<Due> due;
    for (const auto &r : rows)
        due << Due{r.value(QStringLiteral("id")),
                   r.value(QStringLiteral("doc_id")).toInt(),
                   r.value(QStringLiteral("channel")).toInt(),
                   r.value(QStringLiteral("assort_id")).toInt(),
                   r.value(QStringLiteral("type_price_id")).toInt(),
                   r.value(QStringLiteral("time_start")).toDateTime()};
    return due;
}

void Stop(const QVariant &rowId)
{
    Db::Exec(QStringLiteral("update jrn_rc_checks set time_stop=:now where id=:id"),
             {{QStringLiteral("id"), rowId}, {QStringLiteral("now"), Clock().now()}});
}

int HourPriceType(int walletId, int current, const QDateTime &now)
{
    const auto tp = Db::SelectOne(
        QStringLiteral(
            "select type_price_id from dict_time_discounts where (:tm between time_from and time_to)"
            "and(type_price_id is not null)and(bin_and(days_of_week,:daybit)<>0)"
            "and(client_category is null)and((wallet_id is null)or(wallet_id=:wallet))"),
        // days_of_week holds one bit per weekday (Monday 1 ... Sunday 64), not the day's number.
        {{QStringLiteral("tm"), now.toString(QStringLiteral("hh:mm"))},
         {QStringLiteral("daybit"), 1 << (now.date().dayOfWeek() - 1)},
         {QStringLiteral("wallet"), walletId}});
    return tp ? tp->value(QStringLiteral("type_price_id")).toInt() : current;
}

int Reprice(int workDayId, int typePriceId, int currencyId, const QDateTime &now)
{
    int continued = 0;
    TCheckOperations ops;
    for (const Due &row : DueServices(workDayId)) {
        // A row already at the price type of the hour goes on as it is; so a continuation row is not split
        // again every minute.
        if (row.typePriceId == typePriceId)
            continue;
        const auto price = Db::SelectOne(
            QStringLiteral("select first 1 price from dict_price_list where (assort_id=:assort)and"
                           "(type_price_id=:type_price)and(currency_id=:currency)and(dat<=:dat)and"
                           "(coalesce(min_cnt,0)<=:cnt) order by dat desc,min_cnt desc"),
            {{QStringLiteral("assort"), row.assortId},
             {QStringLiteral("type_price"), typePriceId},
             {QStringLiteral("currency"), currencyId},
             {QStringLiteral("dat"), now.date()},
             {QStringLiteral("cnt"), 0}});
        if (!price || price->value(QStringLiteral("price")).toDouble() <= 0)
            continue;
        const double cnt = NumRound(row.timeStart.secsTo(now) / 60.0, 0);
        // The old row's new sum and its continuation are lines of the check like any other: written with
        // the check's repricing (the discount for the check's new sum, the time of day, the card) in one
        // unit. A commit whose reply was lost is found by the old row's stop, so a run after the connection
        // is back never continues the row twice.
        UnitRetry retry;
        retry.alreadyDone = [&row] {
            const auto r = Db::SelectOne(QStringLiteral("select time_stop from jrn_rc_checks where id=:id"),
                                         {{QStringLiteral("id"), row.id}});
            return r && !r->value(QStringLiteral("time_stop")).isNull();
        };
        ops.PostLines(
            row.docId,
            [&](TUnitOfWork &work) {
                work.Exec(QStringLiteral(
                              "update jrn_rc_checks set time_stop=:now,cnt=:cnt,summa=round(cast(:cnt as "
                              "double precision)*price,2) where id=:id"),
                          {{QStringLiteral("cnt"), cnt},
                           {QStringLiteral("id"), row.id},
                           {QStringLiteral("now"), now}});
                work.Exec(
                    QStringLiteral(
                        "insert into "
                        "jrn_rc_checks(doc_id,department_id,print_to_depart_id,assort_id,ord,employee_id,"
                        "type_price_id,origin_price,price,to_print,cnt,summa,time_start,time_stop_plan)"
                        "select doc_id,department_id,print_to_depart_id,assort_id,ord+0.001,employee_id,"
                        ":type_price,:price,:price*(1-coalesce((select discount from jrn_hd_checks where "
                        "id=rec.doc_id),0)/100),to_print,0,0,:now,time_stop_plan from jrn_rc_checks rec "
                        "where id=:id"),
                    {{QStringLiteral("type_price"), typePriceId},
                     {QStringLiteral("price"), price->value(QStringLiteral("price"))},
                     {QStringLiteral("id"), row.id},
                     {QStringLiteral("now"), now}});
            },
            retry);
        ++continued;
    }
    return continued;
}

} // namespace TimedServices
