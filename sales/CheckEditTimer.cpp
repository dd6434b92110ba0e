/*
 * Turns one click on the timer button into a start or a stop of a check row, working from the row
 * as stored rather than from the screen. A click passes the re-entrance guard, reads the row with
 * its group attributes, and its two time columns decide which way it goes. For a service billed by
 * time the commutator channel is switched and queried before anything is written, so a channel
 * reported as failed leaves the row untouched. Both writes go through PostLines, which locks the
 * check, runs the update and recalculates the discounts in one unit.
 */
#include "sales/CheckEditTimer.h"
#include "sales/CheckOperations.h"

#include "core/CommutatorLink.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Rounding.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/GroupBits.h"
#include "sales/TimedBilling.h"

namespace
{

constexpr int TimeBilled = Timed;
// TimeExtension is a bit number, while bin_and in the SQL needs a mask; the shift is done in 64
// bits to match the width of the attributes.
constexpr qint64 TimeExtensionMask = qint64(1) << TimeExtension;

void message(int id)
{
    MessageBoxes().show(MsgKind::Information, GetMessageText(id), QString(), QMessageBox::Cancel,
                        QMessageBox::Cancel);
}

// The item's channel and portion size; a failed look-up is no channel.
std::pair<int, double> itemChannel(const QVariant &assortId)
{
    // Callers switch a channel only when it is at least 1, so the 0 returned after an error or for
    // an unknown item lets the service start or stop without the commutator.
    try {
        const auto row = Db::SelectOne(
            QStringLiteral("select channel, portion_sz from dict_assortment where id=:a"), {{"a", assortId}});
        if (row)
            return {row->value(QStringLiteral("channel")).toInt(),
                    row->value(QStringLiteral("portion_sz")).toDouble()};
    } catch (const EAppError &) {
    }
    return {0, 0};
}

// Clears the guard on every way out of a click.
struct TagGuard {
    int &tag;
    explicit TagGuard(int &t) : tag(t) { tag = 1; }
    ~TagGuard() { tag = 0; }
};

} // namespace

QString TCheckEditTimer::CheckCmdFor(int channel)
{
    return channel >= 9 && !Settings::CnlCheckCmd1.isEmpty() ? Settings::CnlCheckCmd1 : Settings::CnlCheckCmd;
}

void TCheckEditTimer::SetState(const QVariant &timeStart, const QVariant &timeStop)
{
    // The old guard value is put back rather than 0, because the refresh callback can lead here
    // while a click is still being handled, and clearing the guard then would let a second click
    // in.
    const int saved = tag;
    tag = 1;
    down = !timeStart.isNull() && timeStop.isNull();
    tag = saved;
}

void TCheckEditTimer::refresh()
{
    if (refreshCheckEditForm)
        refreshCheckEditForm();
}

TCheckEditTimer::Outcome TCheckEditTimer::btTimerClick(const QVariant &rowId)
{
    // This test must come before the guard object is made: the destructor of a refused click's
    // guard would otherwise set tag to 0 under the click still running.
    if (tag != 0)
        return Outcome::Busy;
    TagGuard guard(tag);
    if (rowId.isNull())
        return Outcome::Nothing;
    // The row as stored now: another workstation or the minute clock may have stopped it meanwhile.
    const auto row = Db::SelectOne(
        QStringLiteral(
            "select rc.id, rc.doc_id, rc.assort_id, rc.cnt, rc.price, rc.time_start, rc.time_stop, "
            "g.attributes, a.time_interval from jrn_rc_checks rc "
            "left join dict_assortment a on a.id=rc.assort_id "
            "left join dict_groups g on g.id=a.grp_id where rc.id=:id"),
        {{"id", rowId}});
    if (!row)
        return Outcome::Nothing;
    const qint64 attrs = row->value(QStringLiteral("attributes")).toLongLong();
    // Missing joined rows give attributes of 0 and so end as Nothing. When a group has both bits,
    // the timed one wins, and a rental goes on with an interval of 0.
    const bool timed = hasBit(attrs, TimeBilled);
    if (!timed && !hasBit(attrs, Rental))
        return Outcome::Nothing;
    const int interval = timed ? row->value(QStringLiteral("time_interval")).toInt() : 0;
    if (row->value(QStringLiteral("time_start")).isNull())
        return start(*row, timed);
    // A row with both times is finished: it is not billed a second time, and only the button is
    // brought up to date.
    if (!row->value(QStringLiteral("time_stop")).isNull()) {
        down = false;
        refresh();
        return Outcome::Finished;
    }
    return stop(*row, timed, interval);
}

TCheckEditTimer::Outcome TCheckEditTimer::start(const QVariantMap &row, bool timed)
{
    try {
        if (timed) {
            const int channel = itemChannel(row.value(QStringLiteral("assort_id"))).first;
            if (channel >= 1 && !Settings::CnlStartCmd.isEmpty()) {
                ICommutatorLink &link = CommutatorLink();
                if (link.SendCmd(Settings::CnlStartCmd, channel - 1) < 0) {
                    down = false;
                    return Outcome::StartFailed;
                }
                // SendCmd takes a channel counted from 0, CheckCmdFor one counted from 1: channel
                // 9 selects the second template, if set, and is sent as 8. Only an answer of 1 or
                // more counts as switched on.
                if (link.SendCmd(CheckCmdFor(channel), channel - 1) < 1) {
                    message(1027);
                    down = false;
                    return Outcome::StartFailed;
                }
            }
        }
        // Read once, before the question, so the stored start and the planned stop share one base:
        // a count of 90 plans the stop exactly 5400 seconds after the start, however long the
        // question stays open.
        const QDateTime now = Clock().now();
        QVariant plan;
        bool planned = false;
        const double cnt = row.value(QStringLiteral("cnt")).toDouble();
        if (timed && cnt > 1) {
            const qint64 minutes = qint64(TimedBilling::RoundHalfEven(cnt));
            const QString text = GetMessageText(1028).replace(QLatin1String("%d"), QString::number(minutes));
            if (MessageBoxes().show(MsgKind::Question, text, QString(), QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::Yes) == QMessageBox::Yes) {
                // The whole count: a long advance sale must not wrap round to an early stop.
                plan = now.addSecs(minutes * 60);
                planned = true;
            }
        }
        m_ops.PostLines(row.value(QStringLiteral("doc_id")).toInt(), [&](TUnitOfWork &unit) {
            // Without a plan the column is left out of the update, so a time_stop_plan already
            // stored is kept rather than overwritten with null.
            if (planned)
                unit.Exec(QStringLiteral(
                              "update jrn_rc_checks set time_start=:ts, time_stop_plan=:plan where id=:id"),
                          {{"ts", now}, {"plan", plan}, {"id", row.value(QStringLiteral("id"))}});
            else
                unit.Exec(QStringLiteral("update jrn_rc_checks set time_start=:ts where id=:id"),
                          {{"ts", now}, {"id", row.value(QStringLiteral("id"))}});
        });
        down = true;
        refresh();
        return Outcome::Started;
    } catch (const EAppError &) {
        message(1027);
        down = false;
        refresh();
        return Outcome::StartFailed;
    }
}

TCheckEditTimer::Outcome TCheckEditTimer::stop(const QVariantMap &row, bool timed, int interval)
{
    // Set first so that every early return below leaves the button down; it goes up only once the
    // stop is written.
    down = true;
    try {
        const QDateTime now = Clock().now();
        const QDateTime started = row.value(QStringLiteral("time_start")).toDateTime();
        double portionSz = 0;
        if (timed) {
            // Compared in milliseconds and before any command is sent, so a stop that comes too
            // early does not touch the channel. Rentals have no least running time.
            if (started.msecsTo(now) < qint64(Settings::PoolLightInterval))
                return Outcome::TooEarly;
            const auto [channel, portion] = itemChannel(row.value(QStringLiteral("assort_id")));
            portionSz = portion;
            if (channel >= 1 && !Settings::CnlStopCmd.isEmpty()) {
                ICommutatorLink &link = CommutatorLink();
                if (link.SendCmd(Settings::CnlStopCmd, channel - 1) < 0)
                    return Outcome::StopFailed;
                const int state = link.SendCmd(CheckCmdFor(channel), channel - 1);
                // Here 1 means still on and -1 is treated as a failed query; either one ends the
                // stop before billing, and the row keeps running.
                if (state == 1 || state == -1) {
                    message(1029);
                    return Outcome::StopFailed;
                }
            }
        }
        m_ops.PostLines(row.value(QStringLiteral("doc_id")).toInt(), [&](TUnitOfWork &unit) {
            if (timed) {
                // Extension items count over the whole check, not just this row: one of 30 minutes
                // and two of 15 give 60. The sum is read inside the unit, after PostLines has
                // locked the check.
                const auto ext = unit.SelectOne(
                    QStringLiteral(
                        "select coalesce(sum(rc.cnt*a.time_interval),0) as m from jrn_rc_checks rc "
                        "join dict_assortment a on a.id=rc.assort_id join dict_groups g on "
                        "g.id=a.grp_id where rc.doc_id=:doc and bin_and(g.attributes,:ext)<>0"),
                    {{"doc", row.value(QStringLiteral("doc_id"))}, {"ext", TimeExtensionMask}});
                // The newest price row supplies the minimum, the larger one when dates are equal;
                // with no price row it is 0.
                const auto minCnt = unit.SelectOne(
                    QStringLiteral("select first 1 min_cnt from dict_price_list where assort_id=:a "
                                   "order by dat desc, min_cnt desc"),
                    {{"a", row.value(QStringLiteral("assort_id"))}});
                TimedBilling::Input in;
                // Dividing by a floating-point number keeps part minutes: 90 seconds are passed on
                // as 1.5.
                in.elapsedMinutes = started.msecsTo(now) / 60000.0;
                in.extensionMinutes = ext ? ext->value(QStringLiteral("m")).toDouble() : 0;
                in.interval = interval;
                in.wholeIntervals =
                    hasBit(row.value(QStringLiteral("attributes")).toLongLong(), WholeQuantities);
                in.tolerance = Settings::TimeCheckInterval;
                in.minCnt = minCnt ? minCnt->value(QStringLiteral("min_cnt")).toDouble() : 0;
                // TCheckOperations::BilledMinutes passes the Minimum rule for the same min_cnt, so
                // the two billing paths are not interchangeable.
                in.rule = TimedBilling::MinCnt::Cap;
                const double cnt = TimedBilling::StoppedCount(row.value(QStringLiteral("cnt")).toDouble(),
                                                              TimedBilling::BilledMinutes(in), portionSz);
                // Stop time, quantity and sum go into one statement, so no row is stored as
                // stopped with its old sum. At a price of 1.25, a count of 61 gives 76.25.
                unit.Exec(QStringLiteral(
                              "update jrn_rc_checks set time_stop=:ts, cnt=:cnt, summa=:summa where id=:id"),
                          {{"ts", now},
                           {"cnt", cnt},
                           {"summa", NumRound(row.value(QStringLiteral("price")).toDouble() * cnt, 2)},
                           {"id", row.value(QStringLiteral("id"))}});
            } else {
                // A rental keeps its quantity and sum; only its end is recorded.
                unit.Exec(QStringLiteral("update jrn_rc_checks set time_stop=:ts where id=:id"),
                          {{"ts", now}, {"id", row.value(QStringLiteral("id"))}});
            }
        });
        down = false;
        refresh();
        return Outcome::Stopped;
    } catch (const EAppError &) {
        message(1029);
        // The button stays down because the stop was not recorded; the next click reads the row
        // again and, if it still has no stop time, tries the stop once more.
        down = true;
        refresh();
        return Outcome::StopFailed;
    }
}
