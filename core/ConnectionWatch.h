#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <future>

class TFibDatabase;

// Waits for a lost database connection to come back without blocking the windows: from the moment the
// connection reports itself lost it tries to open it again with the same login, with a back-off from
// minDelayMs doubling up to maxDelayMs, until it succeeds (each try asks the server on another thread first
// whether it answers). Meanwhile a call on the connection fails at once as lost, unless the server answers a
// person's action first (TFibDatabase::Open), which then opens it again itself. Windows learn of both
// ends through the signals (the shell shows a "connection lost, waiting" notice; datasets re-read on
// restored).
class TConnectionWatch : public QObject
{
    Q_OBJECT
public:
    explicit TConnectionWatch(TFibDatabase *db, QObject *parent = nullptr);
    ~TConnectionWatch() override;

    int minDelayMs = 250;
    int maxDelayMs = 4000;
    // While connected to a server, how often the connection is pinged, so that an idle workstation shows the
    // notice too (0: never).
    void setHeartbeat(int ms);
    bool waiting() const { return m_waiting; }
    int attempts() const { return m_attempts; }
    int currentDelayMs() const { return m_delay; }

signals:
    void lost();
    void restored();

private:
    void onLost();
    void tryNow();
    void beat();
    QTimer m_heartbeat;
    QPointer<TFibDatabase> m_db;
    std::future<bool> m_probe;
    // Which loss the pending probe was started for: a probe left over from a loss that ended without it
    // (the connection was opened again by an action) says nothing of the server now.
    int m_loss = 0, m_probeLoss = 0;
    QTimer m_timer;
    bool m_waiting = false;
    int m_attempts = 0;
    int m_delay = 0;
};
