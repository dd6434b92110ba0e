#include "core/ExitSignals.h"

#include "core/FibDatabase.h"

#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{

int g_fd = -1;
bool g_blocked = false;
std::function<void()> g_onSignal;
std::atomic<bool> g_exitRequested{false};

bool signalPending(int timeoutMs)
{
    pollfd p{g_fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

// Watches the signal descriptor beside the event loop (polling reads nothing): a signal still unread after a
// quarter of a second means the event loop is held by a database call, which is then ended (cancelled, and a
// moment later cut) so that the event loop reads the signal. Once the program is ending (the signal read here
// or by the event loop), every call its exit path makes to the server (rolling back, detaching) that waits
// longer than a quarter of a second is ended the same way: a server that stopped answering never holds the
// exit for its reply time-out.
void watchUnreadSignals()
{
    using namespace std::chrono_literals;
    int round = 0;
    for (;;) {
        if (!g_exitRequested) {
            if (!signalPending(100))
                continue;
            std::this_thread::sleep_for(250ms);
            if (!signalPending(0))
                continue; // read by the event loop, which marks the exit
            g_exitRequested = true;
        }
        if (TFibDatabase::EndCallsInProgress(round > 0, signalPending(0) ? 0 : 250) > 0)
            ++round;
        std::this_thread::sleep_for(250ms);
    }
}

sigset_t exitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void BlockExitSignals()
{
    const sigset_t set = exitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    g_blocked = true;
}

void InstallExitSignals(std::function<void()> onSignal)
{
    g_onSignal = std::move(onSignal);
    if (g_fd >= 0)
        return;
    if (!g_blocked)
        BlockExitSignals();
    const sigset_t set = exitSignals();
    g_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (g_fd < 0)
        return;
    auto *notifier = new QSocketNotifier(g_fd, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        signalfd_siginfo info;
        bool any = false;
        while (::read(g_fd, &info, sizeof info) == ssize_t(sizeof info))
            any = true;
        if (any)
            g_exitRequested = true;
        if (any && g_onSignal)
            g_onSignal();
    });
    std::thread(watchUnreadSignals).detach();
}

bool ExitRequested()
{
    return g_exitRequested;
}

void ReinstallExitSignals()
{
    if (g_fd >= 0) {
        const sigset_t set = exitSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
}
