#include "core/ConnectionWatch.h"

#include "core/Errors.h"
#include "core/FibDatabase.h"

#include <algorithm>

TConnectionWatch::TConnectionWatch(TFibDatabase *db, QObject *parent) : QObject(parent), m_db(db)
{
    m_timer.setSingleShot(true);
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

void TConnectionWatch::onLost()
{
    if (m_waiting)
        return;
    m_waiting = true;
    m_attempts = 0;
    m_delay = minDelayMs;
    emit lost();
    m_timer.start(m_delay);
}

void TConnectionWatch::tryNow()
{
    if (!m_waiting)
        return;
    ++m_attempts;
    try {
        m_db->Open(); // reports connectionRestored
        return;
    } catch (const EAppError &) {
    }
    m_delay = std::min(m_delay * 2, maxDelayMs);
    m_timer.start(m_delay);
}
