/*
 * Forwards bytes between clients and a server port from one thread that polls the listening
 * socket, a wake pipe and both ends of each connection. Other threads steer it by setting atomic
 * flags, which the loop picks up as data arrives or at its next pass. The list of pairs is changed
 * by the relay's thread under m_mutex, and by the destructor once that thread has been joined.
 */
#include "tests/support/TcpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{

// A negative descriptor is ignored, so closing a pair twice does no harm.
void resetAndClose(int fd)
{
    if (fd < 0)
        return;
    // Linger on with a zero timeout makes close() drop unsent data and send a reset instead of an
    // orderly end.
    linger l{1, 0}; // a reset, as a broken network gives
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
// an error return instead of a SIGPIPE that would end the test program.
bool sendAll(int fd, const char *data, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= w;
    }
    return true;
}

} // namespace

TcpRelay::TcpRelay(int targetPort) : m_target(targetPort)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the kernel picks a free one and getsockname() reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(m_listen, 16);
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    // Non-blocking on both ends: the drain loop in run() must stop at an empty pipe, and wake()
    // must not hang on a full one. Without a pipe, poll() skips the -1 and the loop notices flags
    // when its timeout ends.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
    // Started last, because run() uses the sockets and pipe prepared above.
    m_thread = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay()
{
    // Set before the wake-up so that the woken loop sees it. After the join no other thread works
    // on the pairs, so they are closed without the lock.
    m_stop = true;
    wake();
    m_thread.join();
    for (Pair &p : m_pairs)
        closePair(p);
    for (int fd : m_held)
        resetAndClose(fd);
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::string TcpRelay::databaseName(const std::string &path) const
{
    return "127.0.0.1/" + std::to_string(m_port) + ":" + path;
}

void TcpRelay::wake()
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
}

void TcpRelay::cutAll()
{
    // The wait below is bounded at 500 steps of 2 ms, about one second.
    m_cut = true;
    wake();
    // Done when the relay's thread has reset them.
    for (int i = 0; i < 500 && m_cut; ++i)
        ::usleep(2000);
}

void TcpRelay::dropNextReplyAndCut(int cutAfterMs)
{
    // Stored before the flag is raised, since the relay's thread may read the delay as soon as it
    // sees the flag. A negative delay becomes 0: the cut then comes in the same pass.
    m_cutAfterMs = std::max(0, cutAfterMs);
    m_dropReply = true;
}

void TcpRelay::dropNextRequestAndCut(int cutAfterMs)
{
    m_cutAfterMs = std::max(0, cutAfterMs);
    m_dropRequest = true;
}

void TcpRelay::passNextReplyAndCut(int cutAfterMs)
{
    m_cutAfterMs = std::max(0, cutAfterMs);
    m_passReply = true;
}

void TcpRelay::setRefusing(bool on)
{
    m_refusing = on;
}

void TcpRelay::holdServerEnds()
{
    m_holding = true;
}

int TcpRelay::connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_pairs.size());
}

void TcpRelay::closePair(Pair &p)
{
    resetAndClose(p.client);
    resetAndClose(p.server);
    // Marks the pair as dead without erasing it, which keeps the indexes in run() valid.
    p.client = p.server = -1;
}

void TcpRelay::run()
{
    char buf[65536];
    while (!m_stop) {
        // Slots 0 and 1 are fixed; each pair then adds client and server, so pair 0 has slots 2
        // and 3, pair 1 has 4 and 5.
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const Pair &p : m_pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
        }
        ::poll(fds.data(), fds.size(), m_dropping || m_droppingRequests || m_cutDue ? 5 : 200);
        if (fds[1].revents & POLLIN)
            while (::read(m_wake[0], buf, sizeof buf) > 0) {
            }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cut) {
            for (Pair &p : m_pairs)
                closePair(p);
            m_pairs.clear();
            // Cleared only after the resets, as cutAll() waits for it. The poll results no longer
            // match the emptied list, so the pass ends here.
            m_cut = false;
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // Slot 5 gives pair (5 - 2) / 2 = 1 and remainder 1, its server end.
            Pair &p = m_pairs[(i - 2) / 2];
            const bool fromServer = (i - 2) % 2 == 1;
            const int from = fromServer ? p.server : p.client, to = fromServer ? p.client : p.server;
            // The pair's other end may have closed it earlier in this pass.
            if (from < 0)
                continue;
            const ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n <= 0 && !fromServer && m_holding) {
                ::close(p.client);
                // The server end moves to m_held still open, so the server sees no disconnect.
                m_held.push_back(p.server);
                p.client = p.server = -1;
                continue;
            }
            // exchange() uses up the arming, so one call affects one cut. Once dropping has begun
            // the flag is not consulted.
            if (n > 0 && !fromServer && (m_droppingRequests || m_dropRequest.exchange(false))) {
                // The request and whatever the clients send after it until the cut never reach a server.
                if (!m_droppingRequests && !m_dropping)
                    m_dropDeadline = now + std::chrono::milliseconds(m_cutAfterMs.load());
                m_droppingRequests = true;
                continue;
            }
            if (n > 0 && fromServer && (m_dropping || m_dropReply.exchange(false))) {
                // The reply and whatever follows it until the cut are swallowed; then every connection goes.
                if (!m_dropping)
                    m_dropDeadline = now + std::chrono::milliseconds(m_cutAfterMs.load());
                m_dropping = true;
                continue;
            }
            // No continue here: the reply still goes on to the client below, and only the cut is
            // scheduled.
            if (n > 0 && fromServer && !m_cutDue && m_passReply.exchange(false)) {
                m_dropDeadline = now + std::chrono::milliseconds(m_cutAfterMs.load());
                m_cutDue = true;
            }
            // The sleep runs on the relay's only thread with the lock held, so other connections
            // wait too.
            if (n > 0 && fromServer && m_replyDelayMs > 0)
                ::usleep(useconds_t(m_replyDelayMs) * 1000);
            if (n <= 0 || !sendAll(to, buf, n))
                closePair(p);
        }
        // The deadline dates from the first bytes concerned; later ones do not move it. While a
        // cut is pending, poll() waits at most 5 ms, so it comes close to its time.
        if ((m_dropping || m_droppingRequests || m_cutDue) && std::chrono::steady_clock::now() >= m_dropDeadline) {
            m_dropping = m_droppingRequests = m_cutDue = false;
            for (Pair &p : m_pairs)
                closePair(p);
        }
        m_pairs.erase(
            std::remove_if(m_pairs.begin(), m_pairs.end(), [](const Pair &p) { return p.client < 0; }),
            m_pairs.end());
        // Accepting comes after the pairs are handled, so a new pair cannot disturb the slot
        // numbering; it is polled from the next pass.
        if (fds[0].revents & POLLIN) {
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            if (m_refusing) {
                resetAndClose(c);
                continue;
            }
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(m_target));
            // When the server cannot be reached, the client is reset as well instead of being left
            // waiting.
            if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                resetAndClose(s);
                resetAndClose(c);
                continue;
            }
            m_pairs.push_back({c, s});
        }
    }
}
