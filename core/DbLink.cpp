/*
 * Works out from a database name where the Firebird server is, finds this process's sockets to it,
 * tests whether it still replies, and ends sockets on which a call is blocked. The parsed address
 * drives the search and the test: without a host the database is a local file, so the search
 * returns nothing and the test reports success without touching the network. The test opens a
 * connection of its own and leaves the existing ones alone. No state is kept between calls.
 */
#include "core/DbLink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace DbLink
{

ServerAddress parseDatabaseName(const QString &name)
{
    ServerAddress a;
    QString n = name.trimmed();
    static const QRegularExpression inetUrl(QStringLiteral("^inet[46]?://([^/:]+)(?::(\\d+))?/"));
    if (const auto m = inetUrl.match(n); m.hasMatch()) {
        a.host = m.captured(1);
        if (!m.captured(2).isEmpty())
            a.port = m.captured(2).toInt();
        return a;
    }
    if (n.startsWith(QLatin1Char('/')))
        return a;
    const int colon = n.indexOf(QLatin1Char(':'));
    if (colon <= 1) // none, or a drive letter
        return a;
    QString host = n.left(colon);
    const int slash = host.indexOf(QLatin1Char('/'));
    // "srv/3051:/data/a.fdb" gives host "srv" and port 3051. A part after the slash that is not a
    // positive number leaves the default port in place.
    if (slash >= 0) {
        bool ok = false;
        const int port = host.mid(slash + 1).toInt(&ok);
        if (ok && port > 0)
            a.port = port;
        host = host.left(slash);
    }
    a.host = host;
    return a;
}

namespace
{

// Gives -1 for anything but a connected TCP socket over IPv4 or IPv6, which matches no real port,
// so files, pipes and listening sockets drop out of the search.
int peerPort(int fd)
{
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
        return -1;
    sockaddr_storage peer{};
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
        return -1;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&peer)->sin6_port);
    return -1;
}

void putInt(QByteArray &b, quint32 v)
{
    const quint32 be = htonl(v);
    b.append(reinterpret_cast<const char *>(&be), 4);
}

void putString(QByteArray &b, const QByteArray &s)
{
    putInt(b, quint32(s.size()));
    b.append(s);
    // Strings are padded with zeros to a multiple of four bytes. Testing the whole buffer works
    // because everything before is already aligned: "probe" starts at 16, ends at 25 and is filled
    // to 28.
    while (b.size() % 4)
        b.append('\0');
}

} // namespace

std::set<int> socketsTo(const ServerAddress &addr)
{
    std::set<int> fds;
    if (!addr.remote())
        return fds;
    const QStringList entries =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const int fd = e.toInt(&ok);
        if (ok && peerPort(fd) == addr.port)
            fds.insert(fd);
    }
    return fds;
}

bool ServerAnswers(const ServerAddress &addr, int timeoutMs)
{
    if (!addr.remote())
        return true;
    QElapsedTimer clock;
    clock.start();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(addr.host.toUtf8().constData(), QByteArray::number(addr.port).constData(), &hints,
                    &found) != 0 ||
        !found)
        return false;
    bool answered = false;
    for (addrinfo *ai = found; ai && !answered; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        // The addresses tried share one time limit. The floor of zero matters because poll waits
        // without end on a negative time.
        auto left = [&] { return int(std::max<qint64>(0, timeoutMs - clock.elapsed())); };
        bool connected = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        if (!connected && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // A socket becomes writable when its connect fails as well as when it succeeds; only
            // SO_ERROR tells the two apart.
            int err = 0;
            socklen_t len = sizeof err;
            connected =
                poll(&p, 1, left()) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (connected) {
            // A connection request offering no protocol: a running server answers it at once (with a
            // refusal).
            QByteArray packet;
            putInt(packet, 1);  // op_connect
            putInt(packet, 19); // op_attach
            putInt(packet, 3);  // connect version 3
            putInt(packet, 1);  // generic architecture
            putString(packet, QByteArrayLiteral("probe"));
            putInt(packet, 0); // no protocols offered
            putString(packet, QByteArray());
            if (::send(fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) == packet.size()) {
                pollfd p{fd, POLLIN, 0};
                answered = poll(&p, 1, left()) == 1;
            }
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    return answered;
}

void cutSockets(const std::set<int> &fds)
{
    // The descriptors are shut down but not closed: their numbers stay with their owner and cannot
    // be reused for another file while it still holds them.
    for (int fd : fds)
        ::shutdown(fd, SHUT_RDWR);
}

} // namespace DbLink
