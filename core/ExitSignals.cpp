#include "core/ExitSignals.h"

#include <QSocketNotifier>

#include <csignal>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{

int g_fd = -1;
bool g_blocked = false;
std::function<void()> g_onSignal;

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
        if (any && g_onSignal)
            g_onSignal();
    });
}

void ReinstallExitSignals()
{
    if (g_fd >= 0) {
        const sigset_t set = exitSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
}
