#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <vector>

// Dial-up connections: the phone-book entries, the active connections and their states, dial and hang-up. On
// Linux an entry is a peer of the ppp package; tests use the fake.

// The connection states the transport steps test (those of the Windows dial-up service); anything else is
// busy.
constexpr int RASCS_Connected = 8192;
constexpr int RASCS_Disconnected = 8193;

struct TRasConnection {
    QString entry;
    int state = RASCS_Disconnected;
    quintptr handle = 0;
};

// What a dial reports while it runs (synchronous dial: every event arrives before Dial returns).
class IDialUpEvents
{
public:
    virtual ~IDialUpEvents() = default;
    virtual void RasConnected() = 0;
    virtual void RasNotConnected(int errorCode, const QString &errorText) = 0;
    virtual void RasDialing() = 0;
};

class IDialUp
{
public:
    virtual ~IDialUp() = default;
    virtual QStringList Entries() = 0;
    virtual std::vector<TRasConnection> ActiveConnections() = 0;
    virtual void Dial(const QString &entry, IDialUpEvents &events) = 0;
    virtual void HangUp(const QString &entry) = 0;
};

// Waits ms milliseconds while the program handles its events; returns early when *stop becomes true.
void WaitProcessingEvents(int ms, const bool *stop);

// A scripted dial-up service for tests and machines without a modem.
class TFakeDialUp : public IDialUp
{
public:
    struct Outcome {
        bool connect = true;
        int errorCode = 0;
        QString errorText;
        int delayMs = 0; // how long the dial takes (events are processed meanwhile)
    };
    QStringList entries;
    std::map<QString, int> states; // entry -> state of its active connection (absent: none)
    std::deque<Outcome> outcomes;  // one per dial; an empty queue connects at once
    QStringList calls;             // "dial X", "hangup X"

    QStringList Entries() override { return entries; }
    std::vector<TRasConnection> ActiveConnections() override;
    void Dial(const QString &entry, IDialUpEvents &events) override;
    void HangUp(const QString &entry) override;
};

// Dial-up through pppd: an entry is the name of a peer file of the ppp package (never a path); dialing runs
// "pppd call <entry> linkname <entry>" without a shell and counts as connected when that link is up within
// the attempt; hang-up ends that pppd.
class TPppDialUp : public IDialUp
{
public:
    QString peersDir = QStringLiteral("/etc/ppp/peers");
    QString runDir = QStringLiteral("/var/run");
    QString pppd; // empty: looked up in /usr/sbin and /sbin
    int attemptMs = 60000;

    QStringList Entries() override;
    std::vector<TRasConnection> ActiveConnections() override;
    void Dial(const QString &entry, IDialUpEvents &events) override;
    void HangUp(const QString &entry) override;

private:
    QString pidFile(const QString &entry) const;
};
