#pragma once

#include <QString>

#include <functional>
#include <set>

// The network side of a connection to a Firebird server: where the server is, which sockets of this process
// talk to it, and whether it still answers. A server that is stopped (not gone) keeps its sockets open and
// never replies, so a call on it would wait for ever; the reply watch cuts such a call after a bounded wait
// so that it fails as a lost connection.
namespace DbLink
{

struct ServerAddress {
    QString host; // empty: a database file opened in-process
    int port = 3050;
    bool remote() const { return !host.isEmpty(); }
};

// "host:path", "host/port:path", "inet://host:port/path"; a plain file path is not remote.
ServerAddress parseDatabaseName(const QString &name);

// The descriptors of this process's TCP sockets connected to the address's port.
std::set<int> socketsTo(const ServerAddress &addr);

// Whether the server process answers a connection request within timeoutMs (any reply counts, a refusal too).
// A stopped server accepts the TCP connection (the kernel does) but sends nothing.
bool ServerAnswers(const ServerAddress &addr, int timeoutMs);

// Ends the sockets so that a call blocked on them returns with a read error.
void cutSockets(const std::set<int> &fds);

} // namespace DbLink
