// The central exchange server stand-in, for demonstrations: serves the "<name>.xml" files of a folder to
// get_table requests and keeps uploaded rows in memory (printed as they arrive).
#include "SyncSimulator.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace
{
// A volatile sig_atomic_t is what a signal handler may portably write; the printing and the
// shutdown are left to main().
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int)
{
    stopRequested = 1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    quint16 port = 0;
    QString folder;
    const QStringList args = app.arguments();
    // Stopping one short of the end ignores a last option that has no value. A port that is not a
    // number up to 65535 becomes 0, which means any free port.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--port"))
            port = quint16(args[i + 1].toUShort());
        else if (args[i] == QLatin1String("--data"))
            folder = args[i + 1];
    }
    SyncSimulator sim;
    // Loaded before listening, so that the first request already finds its table.
    if (!folder.isEmpty())
        sim.loadFolder(folder);
    if (!sim.start(port)) {
        std::fprintf(stderr, "tl_sync_simulator: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", sim.port());
    // Flushed at once, because a program reading this through a pipe may be waiting for the port.
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // The recorded frames only grow, so this index prints each one once.
    int seen = 0;
    while (!stopRequested) {
        QThread::msleep(100);
        const auto frames = sim.frames();
        for (; seen < frames.size(); ++seen)
            std::printf("%s %s%s\n", qPrintable(frames[seen].command), qPrintable(frames[seen].table),
                        frames[seen].crcOk ? "" : " (bad checksum)");
        std::fflush(stdout);
    }
    sim.stop();
    return 0;
}
