#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP relay on loopback between a client and a server port, run on a thread of its own, that cuts the
// connections at chosen moments: all at once (as a reset of the network), or right after the server's next
// reply arrives (the reply swallowed: the client's request reached the server, its answer never the client),
// the cut coming a chosen time after the reply was held back.
class TcpRelay
{
public:
    explicit TcpRelay(int targetPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    int port() const { return m_port; }
    // "127.0.0.1/PORT:path" through the relay.
    std::string databaseName(const std::string &path) const;

    // Resets every connection now.
    void cutAll();
    // The next bytes any server sends are held back (never passed on), and every connection is reset
    // cutAfterMs after they arrived; whatever the servers send meanwhile is held back too.
    void dropNextReplyAndCut(int cutAfterMs = 150);
    // The next bytes any client sends are held back (never passed on: a commit that never reaches the
    // server), and every connection is reset cutAfterMs after they arrived; whatever the clients send
    // meanwhile is held back too.
    void dropNextRequestAndCut(int cutAfterMs = 150);
    // The next bytes any server sends are passed on (a commit's reply reaches the client), and every
    // connection is reset cutAfterMs after they arrived, whatever the client does meanwhile.
    void passNextReplyAndCut(int cutAfterMs);
    // Every reply of a server is held this long before it is passed on (a slow line); 0: none.
    void setReplyDelay(int ms) { m_replyDelayMs = std::max(0, ms); }
    // New connections are reset at once while refusing.
    void setRefusing(bool on);
    // From now on a connection whose client goes away keeps its server end open and silent, as a till that
    // lost its power leaves it: the server learns nothing until its own keep-alive gives up.
    void holdServerEnds();
    int connections() const;

private:
    struct Pair {
        int client = -1, server = -1;
    };
    void run();
    void closePair(Pair &p);
    void wake();
    int m_target;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false}, m_cut{false}, m_dropReply{false}, m_dropRequest{false}, m_passReply{false},
        m_refusing{false}, m_holding{false};
    std::atomic<int> m_cutAfterMs{150}, m_replyDelayMs{0};
    mutable std::mutex m_mutex;
    std::vector<Pair> m_pairs;
    std::vector<int> m_held; // server ends of gone clients, open until the relay ends
    bool m_dropping = false; // the relay's thread only
    bool m_droppingRequests = false; // the relay's thread only
    bool m_cutDue = false;   // the relay's thread only: every connection goes at m_dropDeadline
    std::chrono::steady_clock::time_point m_dropDeadline;
    std::thread m_thread;
};
