#include "core/ConnectionWatch.h"

#include "core/DbLink.h"
#include "core/Errors.h"
#include "core/FibDatabase.h"

#include <algorithm>
#include <chrono>
#include <vector>

TConnectionWatch::TConnectionWatch(TFibDatabase *db, QObject *parent) : QObject(parent), m_db(db)
{
    db->setReconnectsInBackground(true);
    m_timer.setSingleShot(true);
    connect(&m_heartbeat, &QTimer::timeout, this, &TConnectionWatch::beat);
    connect(&m_timer, &QTimer::timeout, this, &TConnectionWatch::tryNow);
    connect(db, &TFibDatabase::connectionLost, this, &TConnectionWatch::onLost);
    connect(db, &TFibDatabase::connectionRestored, this, [this] {
        m_timer.stop();
        if (m_waiting) {
            m_waiting = false;
            emit restored();
        }
    });
}

TConnectionWatch::~TConnectionWatch()
{
    if (m_db)
        m_db->setReconnectsInBackground(false);
    // A question still out to a server that stopped answering would hold the program's end for its whole
    // time-out: it is left to finish on its own.
    if (m_probe.valid() && m_probe.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        static auto *unanswered = new std::vector<std::future<bool>>;
        unanswered->push_back(std::move(m_probe));
    }
}

void TConnectionWatch::setHeartbeat(int ms)
{
    if (ms > 0)
        m_heartbeat.start(ms);
    else
        m_heartbeat.stop();
}

void TConnectionWatch::beat()
{
    if (m_waiting || !m_db || !m_db->Connected() || !DbLink::parseDatabaseName(m_db->DataBaseName).remote())
        return;
    // One round trip: a connection the server dropped (restarted, network reset) fails at once; a server that
    // stopped answering holds the ping until the reply watch cuts it. Either way the loss is noted.
    try {
        m_db->Ping();
    } catch (const EAppError &) {
    }
}

void TConnectionWatch::onLost()
{
    if (m_waiting)
        return;
    m_waiting = true;
    ++m_loss;
    m_attempts = 0;
    m_delay = minDelayMs;
    emit lost();
    m_timer.start(m_delay);
}

void TConnectionWatch::tryNow()
{
    if (!m_waiting)
        return;
    // A stale probe's answer (it may have found the server up before it froze) is dropped once it is in.
    if (m_probe.valid() && m_probeLoss != m_loss) {
        if (m_probe.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            m_timer.start(50);
            return;
        }
        m_probe.get();
    }
    // The server is asked on another thread first: a stopped server would hold the window in the attach.
    if (!m_probe.valid()) {
        m_probeLoss = m_loss;
        const DbLink::ServerAddress addr = DbLink::parseDatabaseName(m_db->DataBaseName);
        m_probe = std::async(std::launch::async, [addr] { return DbLink::ServerAnswers(addr, 2000); });
    }
    if (m_probe.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        m_timer.start(50);
        return;
    }
    ++m_attempts;
    if (m_probe.get()) {
        try {
            m_db->OpenAgain(); // reports connectionRestored
            return;
        } catch (const EAppError &) {
        }
    }
    m_delay = std::min(m_delay * 2, maxDelayMs);
    m_timer.start(m_delay);
}
