#pragma once

#include <QObject>
#include <QTimer>

class TFibDatabase;

// Waits for a lost database connection to come back without blocking the windows: from the moment the
// connection reports itself lost it tries to open it again with the same login, with a back-off from
// minDelayMs doubling up to maxDelayMs, until it succeeds. Windows learn of both ends through the signals
// (the shell shows a "connection lost, waiting" notice; datasets re-read on restored).
class TConnectionWatch : public QObject
{
    Q_OBJECT
public:
    explicit TConnectionWatch(TFibDatabase *db, QObject *parent = nullptr);

    int minDelayMs = 250;
    int maxDelayMs = 4000;
    bool waiting() const { return m_waiting; }
    int attempts() const { return m_attempts; }
    int currentDelayMs() const { return m_delay; }

signals:
    void lost();
    void restored();

private:
    void onLost();
    void tryNow();
    TFibDatabase *m_db;
    QTimer m_timer;
    bool m_waiting = false;
    int m_attempts = 0;
    int m_delay = 0;
};
