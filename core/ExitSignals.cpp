#include "core/ExitSignals.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int g_pipe[2] = {-1, -1};
std::function<void()> g_onSignal;

void handler(int)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
}

void setHandlers()
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace

void InstallExitSignals(std::function<void()> onSignal)
{
    g_onSignal = std::move(onSignal);
    if (g_pipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
            return;
        ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
        auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char b[16];
            [[maybe_unused]] const ssize_t n = ::read(g_pipe[0], b, sizeof b);
            if (g_onSignal)
                g_onSignal();
        });
    }
    setHandlers();
}

void ReinstallExitSignals()
{
    if (g_pipe[0] >= 0)
        setHandlers();
}
