/*
 * Dials and hangs up connections behind the IDialUp interface, once as a scripted fake and once
 * through pppd. Dial is synchronous, yet the program stays responsive because the waits run a
 * nested event loop in WaitProcessingEvents. The pppd version keeps no state of its own: whether a
 * link is up is read from the link's pid file each time, and hanging up signals the process named
 * there.
 */
#include "exchange/DialUp.h"

#include "core/ExitSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

// A single-shot timer ends the loop after ms, and a second one looks at the stop flag and the exit
// request every 20 ms, or every ms when that is shorter. Zero or less returns without handling
// events. Handlers run during the wait, so a caller must expect its own state to change.
void WaitProcessingEvents(int ms, const bool *stop)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer done;
    done.setSingleShot(true);
    QObject::connect(&done, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll; // the flag is set from an event handler; the loop looks at it between events
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if ((stop && *stop) || ExitRequested())
            loop.quit();
    });
    done.start(ms);
    poll.start(std::min(ms, 20));
    loop.exec();
}

// Handles are numbered from 1 in the order of the map at each call, so a handle need not mean the
// same entry next time.
std::vector<TRasConnection> TFakeDialUp::ActiveConnections()
{
    std::vector<TRasConnection> out;
    quintptr h = 1;
    for (const auto &[entry, state] : states)
        out.push_back({entry, state, h++});
    return out;
}

// Consumes one scripted outcome per call; with none left the default one connects without delay. A
// failed dial leaves the entry's earlier state as it was.
void TFakeDialUp::Dial(const QString &entry, IDialUpEvents &events)
{
    calls << QStringLiteral("dial ") + entry;
    Outcome o;
    if (!outcomes.empty()) {
        o = outcomes.front();
        outcomes.pop_front();
    }
    events.RasDialing();
    WaitProcessingEvents(o.delayMs, nullptr);
    if (o.connect) {
        states[entry] = RASCS_Connected;
        events.RasConnected();
    } else {
        events.RasNotConnected(o.errorCode, o.errorText);
    }
}

void TFakeDialUp::HangUp(const QString &entry)
{
    calls << QStringLiteral("hangup ") + entry;
    states.erase(entry);
}

QStringList TPppDialUp::Entries()
{
    return QDir(peersDir).entryList(QDir::Files | QDir::Readable, QDir::Name);
}

QString TPppDialUp::pidFile(const QString &entry) const
{
    return runDir + QStringLiteral("/ppp-") + entry + QStringLiteral(".pid");
}

namespace
{
// pppd writes its process id on the first line of the link's pid file and the interface on the second once
// the link is up.
bool ReadLink(const QString &file, qint64 *pid, QString *ifname)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    bool ok = false;
    *pid = lines.value(0).trimmed().toLongLong(&ok);
    *ifname = QString::fromLatin1(lines.value(1).trimmed());
    // Signal 0 delivers nothing and just tests whether the process can be signalled, so a pid file
    // left by a dead pppd does not count as a link. Zero and negative ids are excluded because
    // kill would address process groups with them.
    return ok && *pid > 0 && ::kill(pid_t(*pid), 0) == 0;
}

// The name becomes part of the pid file's path and an argument of pppd: a slash would lead out of
// the folder and a leading dash would read as an option.
bool ValidEntryName(const QString &entry)
{
    return !entry.isEmpty() && !entry.contains(QLatin1Char('/')) && entry != QLatin1String(".") &&
           entry != QLatin1String("..") && !entry.startsWith(QLatin1Char('-'));
}
} // namespace

std::vector<TRasConnection> TPppDialUp::ActiveConnections()
{
    std::vector<TRasConnection> out;
    for (const QString &e : Entries()) {
        qint64 pid = 0;
        QString ifname;
        // A running pppd without an interface gets state 0, neither connected nor disconnected,
        // which the transport steps take as busy.
        if (ReadLink(pidFile(e), &pid, &ifname))
            out.push_back({e, ifname.isEmpty() ? 0 : RASCS_Connected, quintptr(pid)});
    }
    return out;
}

// Ends with exactly one RasConnected or RasNotConnected; RasDialing may come many times before it,
// about every 200 ms.
void TPppDialUp::Dial(const QString &entry, IDialUpEvents &events)
{
    if (!ValidEntryName(entry) || !Entries().contains(entry)) {
        events.RasNotConnected(623,
                               QStringLiteral("Нет описания соединения \"%1\" в %2").arg(entry, peersDir));
        return;
    }
    QString program = pppd;
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("pppd"),
                                                 {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (program.isEmpty()) {
        events.RasNotConnected(-1, QStringLiteral("pppd не установлен (пакет ppp)"));
        return;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments({QStringLiteral("call"), entry, QStringLiteral("linkname"), entry});
    p.start();
    if (!p.waitForStarted(5000)) {
        events.RasNotConnected(-1, QStringLiteral("pppd не запускается: ") + p.errorString());
        return;
    }
    // pppd detaches once it has dialled; the link is up when its pid file names the interface. A program told
    // to end stops waiting (the wait below then returns at once).
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + attemptMs;
    while (QDateTime::currentMSecsSinceEpoch() < deadline && !ExitRequested()) {
        qint64 pid = 0;
        QString ifname;
        if (ReadLink(pidFile(entry), &pid, &ifname) && !ifname.isEmpty()) {
            events.RasConnected();
            return;
        }
        // Exit code 0 is no failure: pppd has gone to the background and the pid file is still
        // awaited. Other codes end the attempt at once.
        if (p.state() == QProcess::NotRunning && p.exitCode() != 0) {
            events.RasNotConnected(p.exitCode(),
                                   QStringLiteral("pppd завершился с кодом %1").arg(p.exitCode()));
            return;
        }
        events.RasDialing();
        WaitProcessingEvents(200, nullptr);
    }
    // Reached on timeout or when the program is to end; a pppd still dialling would otherwise go
    // on by itself.
    HangUp(entry);
    events.RasNotConnected(-1, QStringLiteral("Соединение не установилось вовремя"));
}

// Asks pppd to end and does not wait for it, so the link may show as active for a moment
// afterwards.
void TPppDialUp::HangUp(const QString &entry)
{
    if (!ValidEntryName(entry))
        return;
    qint64 pid = 0;
    QString ifname;
    if (ReadLink(pidFile(entry), &pid, &ifname))
        ::kill(pid_t(pid), SIGTERM);
}
