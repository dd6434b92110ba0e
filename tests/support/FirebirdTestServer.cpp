#include "tests/support/FirebirdTestServer.h"

#include "core/DbError.h"
#include "core/DbLink.h"
#include "core/FibDatabase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

QString scriptPath()
{
    QString root = qEnvironmentVariable("TL_SOURCE_DIR");
    if (root.isEmpty())
        root = QStringLiteral(TL_SOURCE_DIR);
    return QDir(root).filePath(QStringLiteral("scripts/firebird-test-server.sh"));
}

// A port nobody listens on now (the kernel picks it).
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Alive and not a zombie waiting for its parent (the script's shell is gone, so init reaps it).
bool alive(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    const int close = s.lastIndexOf(')');
    return close < 0 || s.mid(close + 2, 1) != "Z";
}

} // namespace

FirebirdTestServer &FirebirdTestServer::instance()
{
    static FirebirdTestServer server;
    return server;
}

FirebirdTestServer::FirebirdTestServer()
{
    m_port = freePort();
    start();
}

FirebirdTestServer::~FirebirdTestServer()
{
    stop();
}

bool FirebirdTestServer::script(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{scriptPath()} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        m_error = QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

bool FirebirdTestServer::start()
{
    m_running = m_dir.isValid() && m_port > 0 &&
                script({QStringLiteral("start"), m_dir.path(), QString::number(m_port), adminPassword()});
    // Listening is not yet answering: a test that goes on to "the server answers" must meet a server that
    // does, however busy the machine is (the programs under test ask it with short bounds of their own).
    if (m_running) {
        DbLink::ServerAddress addr;
        addr.host = QStringLiteral("127.0.0.1");
        addr.port = m_port;
        QDeadlineTimer deadline(60000);
        while (!DbLink::ServerAnswers(addr, 1000) && !deadline.hasExpired())
            ::usleep(50000);
    }
    return m_running;
}

void FirebirdTestServer::stop()
{
    if (m_dir.isValid())
        script({QStringLiteral("stop"), m_dir.path()});
    m_running = false;
}

void FirebirdTestServer::kill()
{
    QFile f(m_dir.filePath(QStringLiteral("pid")));
    if (f.open(QIODevice::ReadOnly)) {
        const pid_t pid = f.readAll().trimmed().toInt();
        if (pid > 0 && ::kill(pid, SIGKILL) == 0)
            for (int i = 0; i < 200 && alive(pid); ++i)
                ::usleep(10000);
        f.close();
        f.remove();
    }
    m_running = false;
}

int FirebirdTestServer::pid() const
{
    QFile f(m_dir.filePath(QStringLiteral("pid")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

void FirebirdTestServer::pause()
{
    if (const int p = pid(); p > 0)
        ::kill(p, SIGSTOP);
}

void FirebirdTestServer::resume()
{
    if (const int p = pid(); p > 0)
        ::kill(p, SIGCONT);
}

QString FirebirdTestServer::localPath(const QString &file) const
{
    return m_dir.filePath(QStringLiteral("data/") + file);
}

QString FirebirdTestServer::databaseName(const QString &file) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(localPath(file));
}

void FirebirdTestServer::dropUser(const QString &user)
{
    // Users belong to the server, not to a database: any database of it will do to reach them.
    const QString file = QStringLiteral("users.fdb");
    if (!QFile::exists(localPath(file)))
        TFibDatabase::CreateDatabase(databaseName(file), adminUser(), adminPassword());
    TFibDatabase db;
    db.DataBaseName = databaseName(file);
    db.UserName = adminUser();
    db.Password = adminPassword();
    db.Open();
    try {
        db.ExecuteImmediate(QStringLiteral("drop user \"%1\"").arg(user));
    } catch (const EFIBError &) {
        // no such user
    }
}
