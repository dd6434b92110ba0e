#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>

class TCheckOperations;

// The timer button ("таймер") of the check rows editor without its widget: it starts and stops the timed
// service or the rental of a check row. A service billed by time switches its commutator channel (through
// the link the shell registers) and, when stopped, turns the minutes used into the row's quantity and sum; a
// rental records its times only. Every time written or compared comes from the program's clock.
class TCheckEditTimer
{
public:
    // ops: the order entry's operations, through which the row's start and stop are written and the check
    // repriced.
    explicit TCheckEditTimer(TCheckOperations &ops) : m_ops(ops) {}

    enum class Outcome {
        Busy,        // a click is being handled: this one does nothing
        Nothing,     // not a timed service or rental, or no row
        Started,     // running now
        StartFailed, // the channel did not switch on (or the start could not be written)
        TooEarly,    // a stop before the least running time: still running
        Stopped,     // finished and billed
        StopFailed,  // the channel did not switch off (or the stop could not be written): still running
        Finished,    // an ended service is not started again
    };

    // The button's re-entrance guard: while it is not 0 a click does nothing.
    int tag = 0;
    // Whether the button is down (the service runs).
    bool down = false;
    // Called after a start, a stop or a failed write (the order entry binds the editor to the current row).
    std::function<void()> refreshCheckEditForm;

    // The click on the button for check row rowId (the current row of the order entry's lines).
    Outcome btTimerClick(const QVariant &rowId);

    // Puts the button into the state of a row without handling a click: down exactly while the row's
    // service runs (started, not stopped).
    void SetState(const QVariant &timeStart, const QVariant &timeStop);

    // The state query for a 1-based channel: the second template from channel 9 on when it is set.
    static QString CheckCmdFor(int channel);

private:
    Outcome start(const QVariantMap &row, bool timed);
    Outcome stop(const QVariantMap &row, bool timed, int interval);
    void refresh();

    TCheckOperations &m_ops;
};
