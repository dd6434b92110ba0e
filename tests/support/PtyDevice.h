#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

// A device simulator on the master side of a pseudo-terminal pair; the program opens the slave side
// (slavePath()) as its serial port. An optional responder runs on its own thread and answers what the
// program writes.
class PtyDevice
{
public:
    using Responder = std::function<QByteArray(const QByteArray &received)>;

    PtyDevice()
    {
        m_fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd >= 0 && grantpt(m_fd) == 0 && unlockpt(m_fd) == 0) {
            m_path = QString::fromLocal8Bit(ptsname(m_fd));
            // Hold the slave open so that the pair survives the program's opening and closing of it.
            m_slaveHold = ::open(ptsname(m_fd), O_RDWR | O_NOCTTY);
        }
    }
    ~PtyDevice()
    {
        stop();
        if (m_slaveHold >= 0)
            ::close(m_slaveHold);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    bool ok() const { return m_fd >= 0 && !m_path.isEmpty(); }
    QString slavePath() const { return m_path; }

    // Sends bytes to the program, as the device would.
    void send(const QByteArray &bytes)
    {
        const char *p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
            if (n <= 0)
                return;
            p += n;
            left -= n;
        }
    }

    // Reads what the program wrote, waiting up to ms for the first byte and a little for the rest.
    QByteArray readFor(int ms)
    {
        QByteArray out;
        int wait = ms;
        for (;;) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, wait) <= 0 || !(pfd.revents & POLLIN))
                break;
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
            wait = 50;
        }
        return out;
    }

    // Answers every chunk the program writes with responder(chunk) (nothing when it returns empty).
    void respond(Responder responder)
    {
        stop();
        m_responder = std::move(responder);
        m_running = true;
        m_thread = std::thread([this] {
            while (m_running) {
                pollfd pfd{m_fd, POLLIN, 0};
                if (::poll(&pfd, 1, 20) <= 0 || !(pfd.revents & POLLIN))
                    continue;
                char buf[256];
                const ssize_t n = ::read(m_fd, buf, sizeof buf);
                if (n <= 0)
                    continue;
                const QByteArray chunk(buf, n);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_received.append(chunk);
                }
                const QByteArray reply = m_responder(chunk);
                if (!reply.isEmpty())
                    send(reply);
            }
        });
    }

    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

    QByteArray received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    int m_fd = -1;
    int m_slaveHold = -1;
    QString m_path;
    Responder m_responder;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::mutex m_mutex;
    QByteArray m_received;
};
