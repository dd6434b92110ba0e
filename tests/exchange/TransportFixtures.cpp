/*
 * Supplies what the transport tests share: script tables written as DBF files, small file helpers,
 * control of a server process, and a way to kill work halfway through. A server test takes a port
 * from FreePort(), passes it to the server and to TTestPeer::Start(), which returns once the port
 * accepts connections. The server's output goes to a log file that Output() and WaitCount() read
 * while it runs.
 */
#include "TransportFixtures.h"

#include <QFile>
#include <QStringEncoder>
#include <QThread>
#include <gtest/gtest.h>

#include <shapefil.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The entries of deleted are zero-based row indexes, not nums. A failed assertion leaves only this
// function, so the calling test goes on without a table.
void WriteScriptDbf(const QString &path, const std::vector<TScriptRow> &rows, const std::vector<int> &deleted)
{
    DBFHandle h = DBFCreate(QFile::encodeName(path).constData());
    ASSERT_TRUE(h);
    struct F {
        const char *name;
        DBFFieldType type;
        int width;
    };
    // The position in this array is the column index used by the writes below, for example 5 for
    // HOST and 21 for ON_ERR. A column inserted in the middle shifts the later ones, and their
    // indexes must follow.
    const F fields[] = {
        {"NUM", FTInteger, 10},       {"ID", FTInteger, 10},       {"PARENT", FTInteger, 10},
        {"ACTION", FTInteger, 2},     {"TYPE", FTInteger, 3},      {"HOST", FTString, 40},
        {"PORT", FTInteger, 6},       {"SRC_PATH", FTString, 120}, {"DST_PATH", FTString, 120},
        {"ARC_NAME", FTString, 120},  {"PH_ENTRY", FTString, 40},  {"DIAL_ATT", FTInteger, 3},
        {"DIAL_DELAY", FTInteger, 8}, {"USER_NAME", FTString, 30}, {"PASSWORD", FTString, 30},
        {"SEND_ADDR", FTString, 60},  {"SEND_NAME", FTString, 60}, {"RECV_ADDR", FTString, 60},
        {"VOL_SIZE", FTInteger, 8},   {"ATTR", FTInteger, 4},      {"ON_SUCC", FTInteger, 10},
        {"ON_ERR", FTInteger, 10}};
    for (const F &f : fields)
        DBFAddField(h, f.name, f.type, f.width, 0);
    QStringEncoder oem("IBM866");
    for (int i = 0; i < int(rows.size()); ++i) {
        const TScriptRow &r = rows[size_t(i)];
        const int ints[] = {r.num, r.id, r.parent, r.action, r.Type};
        for (int k = 0; k < 5; ++k)
            DBFWriteIntegerAttribute(h, i, k, ints[k]);
        auto str = [&](int field, const QString &v) {
            // The encoded bytes need a name of their own, because the write takes a pointer into
            // them.
            const QByteArray b = oem.encode(v);
            DBFWriteStringAttribute(h, i, field, b.constData());
        };
        str(5, r.Host);
        DBFWriteIntegerAttribute(h, i, 6, r.Port);
        str(7, r.Src_Path);
        str(8, r.Dst_Path);
        str(9, r.Arc_Name);
        str(10, r.Ph_Entry);
        DBFWriteIntegerAttribute(h, i, 11, r.dial_att);
        DBFWriteIntegerAttribute(h, i, 12, r.dial_delay);
        str(13, r.User_Name);
        str(14, r.Password);
        str(15, r.Send_Addr);
        str(16, r.Send_Name);
        str(17, r.Recv_Addr);
        DBFWriteIntegerAttribute(h, i, 18, r.Vol_Size);
        DBFWriteIntegerAttribute(h, i, 19, r.Attr);
        DBFWriteIntegerAttribute(h, i, 20, r.on_succ);
        DBFWriteIntegerAttribute(h, i, 21, r.on_err);
    }
    // Marking sets only the deletion flag; the record and its data stay in the file.
    for (int d : deleted)
        DBFMarkRecordDeleted(h, d, 1);
    DBFClose(h);
}

TScriptRow Row(int num, int id, int parent, int action, int type)
{
    TScriptRow r;
    r.num = num;
    r.id = id;
    r.parent = parent;
    r.action = action;
    r.Type = type;
    return r;
}

// A missing or unreadable file gives the same empty result as an empty one, so a test that cares
// has to check existence separately.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces existing content but creates no folders, and a failed open passes silently.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

// Binding to port 0 lets the system choose a free port, and getsockname reads back which one.
// Closing the socket frees it for the server but also ends any claim to it.
int FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// A refused socket is not used again; each try opens a new one. Only the pauses count towards ms,
// so 50 gives three tries, at 0, 20 and 40.
bool WaitForPort(int port, int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(port));
        const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(s);
        if (ok)
            return true;
        QThread::msleep(20);
    }
    return false;
}

bool TTestPeer::Start(const QString &program, const QStringList &args, int port)
{
    // Both output channels go into one file, which can be read at any moment and cannot block the
    // server the way a full pipe would.
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.setStandardOutputFile(m_log.filePath(QStringLiteral("peer.log")));
    proc.start(program, args);
    if (!proc.waitForStarted(5000)) {
        error = program + QStringLiteral(": ") + proc.errorString();
        return false;
    }
    // Up to 10 s for the server to listen; a server that ends meanwhile has failed.
    bool listening = false;
    for (int waited = 0; waited < 10000 && !listening; waited += 50) {
        listening = WaitForPort(port, 50);
        // waitForFinished(0) lets QProcess notice an exit without an event loop. The call that
        // notices it returns true, so the loop makes one more round before the state ends it.
        if (!listening && !proc.waitForFinished(0) && proc.state() == QProcess::NotRunning)
            break;
    }
    if (!listening) {
        error = program + QStringLiteral(" does not listen: ") + Output();
        return false;
    }
    return true;
}

// SIGTERM comes first so that a server can shut down in order, including processes it started.
// After 3 s SIGKILL follows, and the second wait collects the ended process. Does nothing if no
// process is running.
void TTestPeer::Stop()
{
    if (proc.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(proc.processId()), SIGTERM);
    if (!proc.waitForFinished(3000)) {
        ::kill(pid_t(proc.processId()), SIGKILL);
        proc.waitForFinished(3000);
    }
}

QString TTestPeer::Output()
{
    return QString::fromUtf8(ReadAll(m_log.filePath(QStringLiteral("peer.log"))));
}

// Returns the count actually seen, which may be above or below atLeast. Asking for more than
// expected makes the call wait the full time and so shows that nothing further arrives. The log is
// read at least once, even with ms 0.
int TTestPeer::WaitCount(const QString &what, int atLeast, int ms)
{
    int n = 0;
    for (int waited = 0; waited <= ms; waited += 10) {
        n = Output().count(what);
        if (n >= atLeast)
            break;
        QThread::msleep(10);
    }
    return n;
}

// Runs work in a forked copy of the process. Failed expectations inside it stay in that copy and
// are lost to the test. True means the child was still running when watch reported true and was
// then killed.
bool KillChildWhen(const std::function<void()> &work, const std::function<bool()> &watch, int ms)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // _exit ends the copy without running the destructors of the test's objects, so temporary
        // folders that the parent still uses are not removed.
        work();
        ::_exit(0);
    }
    bool killed = false;
    // Each round pauses 0.1 ms, hence ten rounds per millisecond: 20000 ms make 200000 rounds. The
    // short pause keeps a brief state, such as a half-written file, from slipping past watch.
    for (int waited = 0; waited < ms * 10; ++waited) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return false; // finished before it could be stopped
        if (watch()) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        QThread::usleep(100);
    }
    // On a timeout the child is killed as well, and the wait below collects it, so none outlives
    // the call.
    if (!killed)
        ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return killed;
}
