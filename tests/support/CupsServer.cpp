/*
 * Runs a private CUPS scheduler and collects what it prints as plain files. start() lays out the
 * folder, writes the backend script and both configuration files, launches cupsd and points
 * libcups at its socket; it must succeed before queues can be added. addQueue() gives a queue a
 * number, which becomes the file prefix in its device URI. The backend writes under that prefix
 * and jobs() polls for it, so the two sides share nothing but file names in the jobs folder.
 */
#include "tests/support/CupsServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cups/cups.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The mode is set by chmod after writing, so the umask of the test run cannot take bits away, such
// as the execute bits the backend script needs.
void writeCupsFile(const QString &path, const QString &text, int mode = 0644)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    f.close();
    ::chmod(path.toLocal8Bit().constData(), mode);
}

} // namespace

CupsServer::~CupsServer()
{
    // The scheduler has to end here, while its folder still exists: m_dir is destroyed after this
    // body has run.
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000))
            m_cupsd.kill();
        qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
}

bool CupsServer::start(QString *why)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/usr/bin"}).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {"/usr/sbin", "/usr/bin"}).isEmpty()) {
        *why = QStringLiteral("cupsd or lpadmin is not installed (cups-daemon, cups-client)");
        return false;
    }
    // Only root can switch to the nobody account that cups-files.conf names for the backends.
    if (geteuid() != 0) {
        *why = QStringLiteral("the scheduler of the test runs as root");
        return false;
    }
    const QString d = m_dir.path();
    // the backends run as an unprivileged user: they must reach the folder
    ::chmod(d.toLocal8Bit().constData(), 0777);
    for (const char *sub : {"root", "spool", "cache", "state", "log", "bin/backend", "jobs"})
        QDir(d).mkpath(QLatin1String(sub));
    // Backends create and rename their output in jobs, and spool is also their TempDir, so both
    // must be writable for nobody.
    for (const char *sub : {"spool", "jobs"})
        ::chmod(QDir(d).filePath(QLatin1String(sub)).toLocal8Bit().constData(), 0777);
    // ServerBin points at this bin folder, so the installed helpers are linked in, while backend
    // stays a real folder holding the script written below.
    for (const char *link : {"filter", "daemon", "notifier"})
        QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(link),
                    QDir(d).filePath(QStringLiteral("bin/") + QLatin1String(link)));
    // One file per job, named by the queue's prefix and the job number; written aside, then put in place.
    writeCupsFile(
        QDir(d).filePath(QStringLiteral("bin/backend/tofile")),
        QStringLiteral("#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct tofile \"Unknown\" \"File\"'; exit 0; }\n"
                       "out=\"${DEVICE_URI#tofile:}-$(printf %06d \"$1\")\"\n"
                       "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
                       "mv \"$out.part\" \"$out\"\n"),
        0755);
    // The scheduler listens on the socket path alone, and /admin asks for no login, so lpadmin and
    // cupsreject work without a password.
    writeCupsFile(QDir(d).filePath(QStringLiteral("cupsd.conf")),
                  QStringLiteral("Listen %1\nLogLevel warn\nErrorLog %2/log/error_log\nWebInterface No\n"
                                 "Browsing No\nDefaultAuthType None\n<Location />\n  Order allow,deny\n"
                                 "  Allow all\n</Location>\n<Location /admin>\n  Order allow,deny\n"
                                 "  Allow all\n</Location>\n")
                      .arg(socket(), d));
    writeCupsFile(
        QDir(d).filePath(QStringLiteral("cups-files.conf")),
        QStringLiteral("ServerRoot %1/root\nServerBin %1/bin\nRequestRoot %1/spool\n"
                       "CacheDir %1/cache\nStateDir %1/state\nTempDir %1/spool\nErrorLog %1/log/error_log\n"
                       "AccessLog %1/log/access_log\nPageLog %1/log/page_log\nUser nobody\nGroup nogroup\n"
                       "SystemGroup root\n")
            .arg(d));
    // With -f cupsd stays in the foreground, so m_cupsd is the scheduler itself and the destructor
    // can end it.
    m_cupsd.start(QStringLiteral("cupsd"), {"-f", "-c", QDir(d).filePath(QStringLiteral("cupsd.conf")), "-s",
                                            QDir(d).filePath(QStringLiteral("cups-files.conf"))});
    if (!m_cupsd.waitForStarted(5000)) {
        *why = QStringLiteral("cupsd did not start");
        return false;
    }
    // ready once the socket is there
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(socket()) && !deadline.hasExpired() && m_cupsd.state() == QProcess::Running)
        QThread::msleep(20);
    // The wait can also end on its deadline, so the socket itself decides.
    if (!QFile::exists(socket())) {
        *why = QStringLiteral("cupsd opened no socket: ") +
               QString::fromLocal8Bit(m_cupsd.readAllStandardError());
        return false;
    }
    // libcups keeps the server it first found for the process: point it here now, and back when done
    qputenv("CUPS_SERVER", socket().toLocal8Bit());
    cupsSetServer(socket().toLocal8Bit().constData());
    return true;
}

QString CupsServer::jobPrefix(const QString &name) const
{
    // Numbers start at 1, so a name that was never added gives q0, which no queue writes to.
    return QStringLiteral("q%1").arg(m_queues.value(name));
}

bool CupsServer::admin(const QString &program, const QStringList &args, QString *why) const
{
    QProcess p;
    // The -h option comes first and sends the command to this scheduler instead of the system's.
    p.start(program, QStringList{QStringLiteral("-h"), socket()} + args);
    p.waitForFinished(10000);
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    if (why)
        *why = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError());
    return false;
}

bool CupsServer::addQueue(const QString &name, QString *why)
{
    // The number must be stored before the call below, because jobPrefix() reads it for the device
    // URI: the first queue gets 1 and prints to jobs/q1-000012 for job 12.
    m_queues.insert(name, m_queues.size() + 1);
    return admin(QStringLiteral("lpadmin"),
                 {"-p", name, "-E", "-v",
                  "tofile:" + m_dir.filePath(QStringLiteral("jobs/") + jobPrefix(name)), "-m", "raw"},
                 why);
}

bool CupsServer::rejectJobs(const QString &name)
{
    return admin(QStringLiteral("cupsreject"), {name});
}

QStringList CupsServer::jobs(const QString &name, int count, int timeoutMs) const
{
    const QDir dir(m_dir.filePath(QStringLiteral("jobs")));
    // Exactly six characters may follow the dash, so an unfinished q1-000012.part is not matched,
    // and the dash keeps q1 apart from q10. Zero padding makes name order job order.
    const QStringList pattern{jobPrefix(name) + QStringLiteral("-??????")};
    QDeadlineTimer deadline(timeoutMs);
    QStringList files;
    for (;;) {
        files = dir.entryList(pattern, QDir::Files, QDir::Name);
        // The folder is listed before the deadline is checked, so a zero timeout still looks once;
        // on expiry the caller gets the files found so far, perhaps none.
        if (files.size() >= count || deadline.hasExpired())
            break;
        QThread::msleep(20);
    }
    for (QString &f : files)
        f = dir.filePath(f);
    return files;
}

QString CupsServer::jobText(const QString &file)
{
    QProcess p;
    // The final dash makes pdftotext write to standard output, so no text file is left behind.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
