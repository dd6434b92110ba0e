#pragma once

#include "tests/support/PtyDevice.h"

#include <QByteArray>

#include <functional>
#include <mutex>

// A serial device simulator on a pseudo-terminal: every chunk the program writes goes to feed (under a
// lock, on the pty's thread) and what it returns is sent back. withDevice runs code on the simulator's
// state under the same lock.
class PtyWire
{
public:
    using Feed = std::function<QByteArray(const QByteArray &)>;
    explicit PtyWire(Feed feed) : m_feed(std::move(feed))
    {
        m_pty.respond([this](const QByteArray &chunk) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_feed(chunk);
        });
    }
    ~PtyWire() { m_pty.stop(); }
    bool ok() const { return m_pty.ok(); }
    QString path() const { return m_pty.slavePath(); }
    template <class F> auto withDevice(F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f();
    }
    // Stops answering (the device is switched off or its cable pulled).
    void silence() { m_pty.stop(); }

private:
    Feed m_feed;
    std::mutex m_mutex;
    PtyDevice m_pty;
};
