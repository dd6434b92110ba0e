#include "core/FibDatabase.h"

#include "core/DbLink.h"
#include "core/ExitSignals.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTime>

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace Firebird;

// What the reply watch knows of one connection: whether a call is waiting on the server and since when, and
// the sockets that reach the server.
struct TFibDatabase::CallState {
    std::atomic<qint64> since{0}; // steady-clock ms at the start of the outermost pending call; 0: none
    std::atomic<qint64> silentAt{0}; // steady-clock ms when the reply watch last found the server silent
    int depth = 0;                // nesting of calls (the connection's own thread only)
    int timeoutMs = 0;
    DbLink::ServerAddress addr;
    std::mutex m;
    std::set<int> fds;
    IAttachment *att = nullptr; // under m: what a call pending on another thread is cancelled through
};

namespace
{

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::function<void(qint64)> &longCallHook()
{
    static std::function<void(qint64)> hook;
    return hook;
}

// One thread for the process: every 100 ms it looks at the server connections with a call pending longer
// than their time-out, asks each such server whether it answers, and cuts the sockets of one that does not.
class ReplyWatch
{
public:
    static ReplyWatch &instance()
    {
        static ReplyWatch *w = new ReplyWatch; // never destroyed: the thread may outlive static objects
        return *w;
    }
    void add(const std::shared_ptr<TFibDatabase::CallState> &c)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(c);
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
            m_thread.detach();
        }
    }
    void remove(const TFibDatabase::CallState *c)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.erase(
            std::remove_if(m_calls.begin(), m_calls.end(), [c](const auto &w) { return w.get() == c; }),
            m_calls.end());
    }

private:
    void run()
    {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::vector<std::shared_ptr<TFibDatabase::CallState>> calls;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                calls = m_calls;
            }
            for (const auto &c : calls) {
                // The server is asked before the time-out runs out, so that the call is cut when it does:
                // the person waits the time-out, not the time-out and the question.
                const qint64 since = c->since.load();
                const int askMs = std::clamp(c->timeoutMs / 2, 250, 2000);
                if (!since || steadyMs() - since < c->timeoutMs - askMs)
                    continue;
                if (DbLink::ServerAnswers(c->addr, askMs))
                    continue; // a long statement on a live server
                // Never before the time-out, even when the question failed at once.
                if (const qint64 left = since + c->timeoutMs - steadyMs(); left > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(left));
                std::lock_guard<std::mutex> lock(c->m);
                if (c->since.load() == since) {
                    c->silentAt.store(steadyMs());
                    DbLink::cutSockets(c->fds);
                }
            }
        }
    }
    std::mutex m_mutex;
    std::vector<std::shared_ptr<TFibDatabase::CallState>> m_calls;
    std::thread m_thread;
};

// Marks a call on a connection as pending for the reply watch (the outermost one of nested calls).
class CallScope
{
public:
    explicit CallScope(TFibDatabase *db) : m_c(db ? db->callState() : nullptr)
    {
        if (m_c && m_c->depth++ == 0)
            m_c->since.store(steadyMs());
    }
    ~CallScope()
    {
        if (!m_c || --m_c->depth > 0)
            return;
        const qint64 took = steadyMs() - m_c->since.exchange(0);
        if (took > 1000 && longCallHook())
            longCallHook()(took);
    }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

private:
    TFibDatabase::CallState *m_c;
};

TFibDatabase *g_defaultDb = nullptr;

// Commits of writes sent by the process, for the person's action.
std::atomic<quint64> g_writeCommitsSent{0};
thread_local TPersonsAction *t_action = nullptr;

// Every connection of the process, for ending the calls pending on them from another thread.
std::mutex g_connectionsMutex;
std::vector<std::weak_ptr<TFibDatabase::CallState>> g_connections;

IMaster *master()
{
    static IMaster *m = [] {
        FibDetail::prepareEnvironment();
        return fb_get_master_interface();
    }();
    return m;
}

IUtil *util()
{
    return master()->getUtilInterface();
}

// The server's texts of an error; the words it took from the database (an exception's message, a name) come
// in the connection's character set, like any other text it sends.
QString interpret(const ISC_STATUS *v, const TFibDatabase *db)
{
    QStringList parts;
    char buf[2048];
    const ISC_STATUS *p = v;
    while (fb_interpret(buf, sizeof buf, &p) > 0)
        parts << (db ? db->decode(buf, int(qstrlen(buf))) : QString::fromUtf8(buf));
    return parts.join(QLatin1Char('\n'));
}

// Every Firebird error code of a status vector, in order (the arguments between them skipped).
QList<long> errorCodes(const ISC_STATUS *v)
{
    QList<long> codes;
    for (int i = 0; v[i] != isc_arg_end && i < 200;) {
        switch (v[i]) {
        case isc_arg_gds:
            codes << long(v[i + 1]);
            i += 2;
            break;
        case isc_arg_cstring:
            i += 3;
            break;
        default: // string, number, interpreted text, SQL state, warnings: one value each
            i += 2;
            break;
        }
    }
    return codes;
}

// The number argument that follows a code in a status vector (the concurrent transaction of a conflict).
qint64 numberAfter(const ISC_STATUS *v, long code)
{
    for (int i = 0; v[i] != isc_arg_end && i < 200;) {
        if (v[i] == isc_arg_gds && long(v[i + 1]) == code) {
            if (v[i + 2] == isc_arg_number)
                return qint64(v[i + 3]);
            // A 64-bit number travels as text.
            if (v[i + 2] == isc_arg_string)
                return QByteArray(reinterpret_cast<const char *>(v[i + 3])).toLongLong();
        }
        i += v[i] == isc_arg_cstring ? 3 : 2;
    }
    return 0;
}

// A status object for one client call: raises EFIBError when the call failed.
//
// Given the connection, the call is watched for a server that stops answering, and a lost connection is noted
// on the connection (its dead attachment dropped, the loss reported) before the error goes up: every
// statement, fetch, blob read and transaction call goes through here.
class Status
{
public:
    explicit Status(TFibDatabase *db = nullptr)
        : m_status(master()->getStatus()), m_wrap(m_status), m_db(db), m_scope(db)
    {
    }
    ~Status() { m_status->dispose(); }
    CheckStatusWrapper *operator&() { return &m_wrap; }
    bool failed() const { return (m_status->getState() & IStatus::STATE_ERRORS) != 0; }
    void check()
    {
        if (failed())
            raiseNow();
    }
    [[noreturn]] void raiseNow()
    {
        const ISC_STATUS *v = m_status->getErrors();
        long code = (v[0] == isc_arg_gds) ? long(v[1]) : 0;
        int sqlCode = int(isc_sqlcode(v));
        QString text = interpret(v, m_db);
        const QList<long> codes = errorCodes(v);
        const qint64 holding = numberAfter(v, isc_concurrent_transaction);
        m_wrap.clearException();
        EFIBError e(sqlCode, code, text, codes);
        e.setConcurrentTransaction(holding);
        if (m_db) {
            // A unit of work open on a connection that went is undone on the server with it.
            if (e.kind() == ErrorKind::ConnectionLost && m_db->unitTransaction())
                e.setNotWritten();
            m_db->noteError(e);
        }
        throw e;
    }
    void clear() { m_wrap.clearException(); }

private:
    IStatus *m_status;
    CheckStatusWrapper m_wrap;
    TFibDatabase *m_db;
    CallScope m_scope;
};

struct XpbBuilder {
    IXpbBuilder *b = nullptr;
    XpbBuilder(unsigned kind)
    {
        Status st;
        b = util()->getXpbBuilder(&st, kind, nullptr, 0);
        st.check();
    }
    ~XpbBuilder()
    {
        if (b)
            b->dispose();
    }
    void str(unsigned char tag, const QByteArray &v)
    {
        Status st;
        b->insertString(&st, tag, v.constData());
        st.check();
    }
    void num(unsigned char tag, int v)
    {
        Status st;
        b->insertInt(&st, tag, v);
        st.check();
    }
    void tag(unsigned char t)
    {
        Status st;
        b->insertTag(&st, t);
        st.check();
    }
    unsigned length()
    {
        Status st;
        unsigned n = b->getBufferLength(&st);
        st.check();
        return n;
    }
    const unsigned char *buffer()
    {
        Status st;
        const unsigned char *p = b->getBuffer(&st);
        st.check();
        return p;
    }
};

struct CharSetDef {
    const char *name;
    unsigned id;
    const char *codec; // nullptr: UTF-8
};
const CharSetDef kCharSets[] = {
    {"NONE", 0, nullptr},
    {"OCTETS", 1, nullptr},
    {"ASCII", 2, nullptr},
    {"UNICODE_FSS", 3, nullptr},
    {"UTF8", 4, nullptr},
    {"ISO8859_1", 21, "ISO-8859-1"},
    {"DOS866", 48, "IBM866"},
    {"WIN1250", 51, "windows-1250"},
    {"WIN1251", 52, "windows-1251"},
    {"WIN1252", 53, "windows-1252"},
    {"KOI8R", 63, "KOI8-R"},
};

void attachParams(XpbBuilder &dpb, const QString &user, const QString &password, const QString &role)
{
    dpb.tag(isc_dpb_utf8_filename);
    if (!user.isEmpty())
        dpb.str(isc_dpb_user_name, user.toUtf8());
    if (!password.isEmpty())
        dpb.str(isc_dpb_password, password.toUtf8());
    if (!role.isEmpty())
        dpb.str(isc_dpb_sql_role_name, role.toUtf8());
}

QByteArray fileName(const QString &name)
{
    // A relative file path is made absolute so that the engine opens the file the caller means.
    bool remote = name.contains(QLatin1Char(':')) && !name.startsWith(QLatin1Char('/'));
    if (!remote && !name.isEmpty() && QDir::isRelativePath(name))
        return QDir::current().absoluteFilePath(name).toUtf8();
    return name.toUtf8();
}

} // namespace

namespace FibDetail
{

void raise(const QString &message, int sqlCode, long code)
{
    throw EFIBError(sqlCode, code, message);
}

void prepareEnvironment()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The embedded engine keeps its lock tables in FIREBIRD_LOCK; a fresh machine has no
        // folder for it, and the packaged default needs the server's account.
        if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
            qputenv("FIREBIRD_LOCK", "/tmp/firebird");
        QDir().mkpath(qEnvironmentVariable("FIREBIRD_LOCK"));
    });
}

} // namespace FibDetail

// ---------------------------------------------------------------------------------------------

TFibDatabase::TFibDatabase(QObject *owner) : QObject(owner), m_call(std::make_shared<CallState>())
{
    {
        std::lock_guard<std::mutex> lock(g_connectionsMutex);
        g_connections.push_back(m_call);
    }
    m_defaultTr = new TFibTransaction(this);
    m_defaultTr->setObjectName(QStringLiteral("trDef"));
    m_defaultTr->setDefaultDatabase(this);
}

TFibDatabase::~TFibDatabase()
{
    try {
        Close();
    } catch (...) {
    }
    ReplyWatch::instance().remove(m_call.get());
    {
        std::lock_guard<std::mutex> lock(g_connectionsMutex);
        g_connections.erase(std::remove_if(g_connections.begin(), g_connections.end(),
                                           [this](const auto &w) {
                                               const auto c = w.lock();
                                               return !c || c == m_call;
                                           }),
                            g_connections.end());
    }
    if (g_defaultDb == this)
        g_defaultDb = nullptr;
    for (FibStatement *s : m_statements)
        s->m_db = nullptr;
    const QVector<TFibTransaction *> trs = m_transactions;
    m_transactions.clear();
    for (TFibTransaction *t : trs)
        t->m_db = nullptr;
    delete m_defaultTr;
    m_defaultTr = nullptr;
}

TFibDatabase *TFibDatabase::defaultDatabase()
{
    return g_defaultDb;
}
void TFibDatabase::setDefaultDatabase(TFibDatabase *db)
{
    g_defaultDb = db;
}

void TFibDatabase::setLongCallHook(std::function<void(qint64)> hook)
{
    longCallHook() = std::move(hook);
}

void TFibDatabase::Open()
{
    if (m_att)
        return;
    if (m_lost && m_background) {
        // The watch reconnects at its own pace. An action meanwhile asks the server itself, briefly and not
        // again soon after a probe went unanswered: a server that is back takes the action at once on a new
        // connection (a reset the heartbeat noticed a moment before the tap loses no tap); one still away
        // fails the action at once as lost.
        if (reconnectNow(kActionProbeMs))
            return;
        requireAttachment();
    }
    OpenAgain();
}

void TFibDatabase::OpenAgain()
{
    if (m_att)
        return;
    if (DataBaseName.isEmpty())
        FibDetail::raise(QStringLiteral("Database name is empty"));
    const QString cs = CharSet.isEmpty() ? QStringLiteral("NONE") : CharSet.toUpper();
    m_charSetId = 0;
    m_codec.clear();
    bool known = false;
    for (const CharSetDef &d : kCharSets) {
        if (cs == QLatin1String(d.name)) {
            m_charSetId = d.id;
            m_codec = d.codec ? QString::fromLatin1(d.codec) : QString();
            known = true;
        }
    }
    if (!known)
        m_codec = cs; // let the converter try the name as it stands
    m_utf8 = m_codec.isEmpty();
    if (!m_utf8 && !QStringEncoder(m_codec.toLatin1().constData()).isValid())
        FibDetail::raise(QStringLiteral("Unsupported connection character set %1").arg(cs));

    XpbBuilder dpb(IXpbBuilder::DPB);
    attachParams(dpb, UserName, Password, RoleName);
    dpb.str(isc_dpb_lc_ctype, cs.toUtf8());
    if (!ProcessName.isEmpty())
        dpb.str(isc_dpb_process_name, ProcessName.toUtf8());
    const DbLink::ServerAddress addr = DbLink::parseDatabaseName(DataBaseName);
    const std::set<int> before = DbLink::socketsTo(addr);
    IProvider *prov = master()->getDispatcher();
    Status st;
    IAttachment *att =
        prov->attachDatabase(&st, fileName(DataBaseName).constData(), dpb.length(), dpb.buffer());
    prov->release();
    st.check();
    m_att = att;
    {
        std::lock_guard<std::mutex> lock(m_call->m);
        m_call->att = att;
    }
    if (addr.remote()) {
        // The sockets this attachment opened are the ones a stopped server leaves hanging.
        std::set<int> mine;
        for (int fd : DbLink::socketsTo(addr))
            if (!before.count(fd))
                mine.insert(fd);
        {
            std::lock_guard<std::mutex> lock(m_call->m);
            m_call->fds = mine;
            m_call->addr = addr;
            m_call->timeoutMs = replyTimeoutMs;
        }
        ReplyWatch::instance().remove(m_call.get());
        if (replyTimeoutMs > 0)
            ReplyWatch::instance().add(m_call);
    }
    // The embedded engine starts its threads here; SIGTERM and SIGINT stay with the program's exit path.
    ReinstallExitSignals();
    if (m_lost) {
        m_lost = false;
        emit connectionRestored();
    }
}

void TFibDatabase::noteError(const EAppError &e)
{
    if (e.kind() != ErrorKind::ConnectionLost || !m_att || m_closing)
        return;
    m_lost = true;
    Close();
    emit connectionLost();
}

bool TFibDatabase::serverFoundSilent() const
{
    if (m_lastProbeFailed.isValid() && m_lastProbeFailed.elapsed() < kActionProbeGapMs)
        return true;
    const qint64 silentAt = m_call->silentAt.load();
    return silentAt && steadyMs() - silentAt < kActionProbeGapMs;
}

bool TFibDatabase::reconnectNow(int probeMs)
{
    if (m_att)
        return true;
    // A server that did not answer a moment ago (the probe, or the reply watch that cut a call) is not asked
    // again so soon: each call of the action would add its own wait. A program that is ending asks nothing.
    if (serverFoundSilent() || ExitRequested())
        return false;
    if (!DbLink::ServerAnswers(DbLink::parseDatabaseName(DataBaseName), probeMs)) {
        m_lastProbeFailed.start();
        return false;
    }
    try {
        OpenAgain();
        return true;
    } catch (const EAppError &) {
        return false;
    }
}

void TFibDatabase::Ping()
{
    IAttachment *att = requireAttachment();
    Status st(this);
    att->ping(&st);
    st.check();
}

void TFibDatabase::Close()
{
    if (!m_att || m_closing)
        return;
    m_closing = true;
    struct Done {
        TFibDatabase *db;
        ~Done() { db->m_closing = false; }
    } done{this};
    emit beforeDisconnect();
    for (FibStatement *s : m_statements)
        s->free();
    const QVector<TFibTransaction *> trs = m_transactions;
    for (TFibTransaction *t : trs)
        t->detachFromDatabase();
    {
        // A lost connection is not waited for again: its sockets are ended before the detach. Otherwise they
        // stay known while it runs, so that a server that stops answering (or a program that is ending) can
        // cut the detach too; it is not cancelled (the attachment goes with it).
        std::lock_guard<std::mutex> lock(m_call->m);
        if (m_lost) {
            DbLink::cutSockets(m_call->fds);
            m_call->fds.clear();
        }
        m_call->att = nullptr;
    }
    {
        Status st(this);
        m_att->detach(&st);
        if (st.failed())
            m_att->release(); // the connection is gone anyway; drop our handle
    }
    m_att = nullptr;
    ReplyWatch::instance().remove(m_call.get());
    std::lock_guard<std::mutex> lock(m_call->m);
    m_call->fds.clear();
}

int TFibDatabase::EndCallsInProgress(bool cut, int pendingForMs)
{
    std::vector<std::shared_ptr<CallState>> calls;
    {
        std::lock_guard<std::mutex> lock(g_connectionsMutex);
        for (const auto &w : g_connections)
            if (auto c = w.lock())
                calls.push_back(c);
    }
    int pending = 0;
    for (const auto &c : calls) {
        const qint64 since = c->since.load();
        if (!since || steadyMs() - since < pendingForMs)
            continue;
        std::lock_guard<std::mutex> lock(c->m);
        if (c->since.load() != since)
            continue; // the call ended meanwhile: its sockets may be gone
        ++pending;
        if (cut && !c->fds.empty()) {
            // A server that does not take the cancel (stopped, unreachable): the call fails as lost.
            DbLink::cutSockets(c->fds);
            continue;
        }
        // A connection being closed has no attachment to cancel through: only cutting ends its detach.
        if (!c->att)
            continue;
        IStatus *status = master()->getStatus();
        CheckStatusWrapper wrap(status);
        c->att->cancelOperation(&wrap, fb_cancel_raise);
        status->dispose();
    }
    return pending;
}

IAttachment *TFibDatabase::requireAttachment() const
{
    if (!m_att) {
        if (m_lost) { // a lost connection that was not opened again: fails as lost, not as a refused
                      // statement
            EFIBError e(-901, isc_network_error,
                        QStringLiteral("Connection to the database lost; waiting for it to come back"));
            e.setNotWritten(m_unitTr != nullptr);
            throw e;
        }
        FibDetail::raise(QStringLiteral("Database not connected"), -901);
    }
    return m_att;
}

QByteArray TFibDatabase::encode(const QString &text) const
{
    if (m_utf8)
        return text.toUtf8();
    QStringEncoder enc(m_codec.toLatin1().constData());
    return enc(text);
}

QString TFibDatabase::decode(const char *data, int len) const
{
    if (m_utf8)
        return QString::fromUtf8(data, len);
    QStringDecoder dec(m_codec.toLatin1().constData());
    return dec(QByteArrayView(data, len));
}

void TFibDatabase::registerStatement(FibStatement *s)
{
    m_statements.append(s);
}
void TFibDatabase::unregisterStatement(FibStatement *s)
{
    m_statements.removeAll(s);
}
void TFibDatabase::registerTransaction(TFibTransaction *t)
{
    if (!m_transactions.contains(t))
        m_transactions.append(t);
}
void TFibDatabase::unregisterTransaction(TFibTransaction *t)
{
    m_transactions.removeAll(t);
}

void TFibDatabase::CreateDatabase(const QString &name, const QString &user, const QString &password,
                                  int pageSize, const QString &defaultCharSet)
{
    XpbBuilder dpb(IXpbBuilder::DPB);
    attachParams(dpb, user, password, QString());
    dpb.num(isc_dpb_page_size, pageSize);
    dpb.num(isc_dpb_sql_dialect, 3);
    if (!defaultCharSet.isEmpty())
        dpb.str(isc_dpb_set_db_charset, defaultCharSet.toUtf8());
    dpb.str(isc_dpb_lc_ctype, QByteArrayLiteral("UTF8"));
    IProvider *prov = master()->getDispatcher();
    Status st;
    IAttachment *att = prov->createDatabase(&st, fileName(name).constData(), dpb.length(), dpb.buffer());
    prov->release();
    st.check();
    Status st2;
    att->detach(&st2);
    if (st2.failed())
        att->release();
}

void TFibDatabase::DropDatabase(const QString &name, const QString &user, const QString &password)
{
    XpbBuilder dpb(IXpbBuilder::DPB);
    attachParams(dpb, user, password, QString());
    IProvider *prov = master()->getDispatcher();
    Status st;
    IAttachment *att = prov->attachDatabase(&st, fileName(name).constData(), dpb.length(), dpb.buffer());
    prov->release();
    st.check();
    Status st2;
    att->dropDatabase(&st2);
    if (st2.failed()) {
        att->release();
        st2.raiseNow();
    }
}

bool TFibDatabase::ServerUserExists(const QString &databaseName, const QString &adminUser,
                                    const QString &adminPassword, const QString &user)
{
    // The service manager of the database's server: the database name with "service_mgr" as its path.
    const QString n = databaseName.trimmed();
    QString service;
    static const QRegularExpression inetUrl(QStringLiteral("^(inet[46]?://[^/]+)/"));
    if (const auto m = inetUrl.match(n); m.hasMatch())
        service = m.captured(1) + QStringLiteral("/service_mgr");
    else if (const qsizetype colon = n.indexOf(QLatin1Char(':')); colon > 1 && !n.startsWith(u'/'))
        service = n.left(colon) + QStringLiteral(":service_mgr");
    else
        FibDetail::raise(QStringLiteral("%1 names no server").arg(databaseName));

    XpbBuilder spb(IXpbBuilder::SPB_ATTACH);
    spb.str(isc_spb_user_name, adminUser.toUtf8());
    spb.str(isc_spb_password, adminPassword.toUtf8());
    IProvider *prov = master()->getDispatcher();
    Status st;
    IService *svc = prov->attachServiceManager(&st, service.toUtf8().constData(), spb.length(), spb.buffer());
    prov->release();
    st.check();
    struct Detach {
        IService *s;
        ~Detach()
        {
            Status ds;
            s->detach(&ds);
            if (ds.failed())
                s->release();
        }
    } detach{svc};

    const QByteArray wanted = user.trimmed().toUpper().toUtf8();
    XpbBuilder start(IXpbBuilder::SPB_START);
    start.tag(isc_action_svc_display_user);
    start.str(isc_spb_sec_username, wanted);
    Status st2;
    svc->start(&st2, start.length(), start.buffer());
    st2.check();

    // The answer: isc_info_svc_get_users, its length, then each user's items (names with a two-byte
    // length, numbers of four bytes).
    const unsigned char items[] = {isc_info_svc_get_users};
    QByteArray answer(32 * 1024, '\0'); // the wire's lengths are 16-bit
    Status st3;
    svc->query(&st3, 0, nullptr, sizeof items, items, unsigned(answer.size()),
               reinterpret_cast<unsigned char *>(answer.data()));
    st3.check();
    const auto *p = reinterpret_cast<const unsigned char *>(answer.constData());
    if (p[0] != isc_info_svc_get_users)
        return false;
    const int total = p[1] | (p[2] << 8);
    const unsigned char *at = p + 3, *end = std::min(at + total, p + answer.size());
    while (at < end) {
        const unsigned char tag = *at++;
        if (tag == isc_spb_sec_userid || tag == isc_spb_sec_groupid || tag == isc_spb_sec_admin) {
            at += 4;
            continue;
        }
        if (at + 2 > end)
            break;
        const int len = at[0] | (at[1] << 8);
        at += 2;
        if (tag == isc_spb_sec_username &&
            QByteArray(reinterpret_cast<const char *>(at), std::min<qsizetype>(len, end - at)).toUpper() ==
                wanted)
            return true;
        at += len;
    }
    return false;
}

void TFibDatabase::ExecuteImmediate(const QString &sql, TFibTransaction *tr)
{
    IAttachment *att = requireAttachment();
    TFibTransaction own;
    TFibTransaction *t = tr;
    if (!t) {
        own.setDefaultDatabase(this);
        t = &own;
    }
    t->ensureActive();
    t->m_wrote = true;
    Status st(this);
    att->execute(&st, t->handle(), 0, encode(sql).constData(), SQL_DIALECT_V6, nullptr, nullptr, nullptr,
                 nullptr);
    if (st.failed()) {
        if (!tr)
            own.Rollback();
        st.raiseNow();
    }
    if (!tr)
        own.Commit();
}

qint64 TFibDatabase::Gen_Id(const QString &generator, qint64 step)
{
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    QString name = generator.trimmed();
    if (!ident.match(name).hasMatch())
        FibDetail::raise(QStringLiteral("Invalid generator name: %1").arg(generator));
    // In the unit of work that is open: a lost connection then undoes the whole unit, never only the part
    // before the key. Otherwise in a short transaction of its own.
    TFibTransaction own;
    own.setDefaultDatabase(this);
    TFibTransaction *tr = m_unitTr ? m_unitTr : &own;
    FibStatement s(this, tr);
    // Through the schema's procedure: the workstation login holds no right to the generators themselves,
    // so that it can never move one back. A database without the procedure (made before it, or a bare
    // one) still gives its user's generators, forward only.
    try {
        s.prepare(QStringLiteral("select id from sys_next_id(?, ?)"));
        s.execute({name, static_cast<int>(std::clamp<qint64>(step, 0, 1001))});
    } catch (const EFIBError &e) {
        if (e.sqlCode() != -204 || !e.message().contains(QLatin1String("SYS_NEXT_ID"), Qt::CaseInsensitive))
            throw;
        if (step < 1 || step > 1000)
            FibDetail::raise(QStringLiteral("Invalid generator step: %1").arg(step));
        s.prepare(QStringLiteral("select gen_id(%1, %2) from rdb$database").arg(name).arg(step));
        s.execute({});
    }
    QVector<QVariant> row;
    s.fetch(row);
    s.closeCursor();
    if (tr == &own)
        own.Commit();
    return row.value(0).toLongLong();
}

// ---------------------------------------------------------------------------------------------

TFibTransaction::TFibTransaction(QObject *owner) : QObject(owner) {}

TFibTransaction::~TFibTransaction()
{
    if (m_tra) {
        try {
            Rollback();
        } catch (...) {
        }
    }
    if (m_db)
        m_db->unregisterTransaction(this);
}

void TFibTransaction::setDefaultDatabase(TFibDatabase *db)
{
    if (m_db == db)
        return;
    if (m_db)
        m_db->unregisterTransaction(this);
    m_db = db;
    if (m_db)
        m_db->registerTransaction(this);
}

void TFibTransaction::StartTransaction()
{
    if (m_tra)
        FibDetail::raise(QStringLiteral("Transaction is already active"));
    if (!m_db)
        FibDetail::raise(QStringLiteral("Transaction has no database"));
    const bool wasConnected = m_db->Connected();
    try {
        startNow();
    } catch (const EAppError &e) {
        // A connection reset while it was idle (the network, a router) shows only at the next call. Nothing
        // has been done in this transaction yet, so it starts on a new connection when the server answers,
        // and the person's action goes through instead of failing on a connection that was already gone.
        if (e.kind() != ErrorKind::ConnectionLost || !wasConnected || !m_db || !m_db->reconnectNow())
            throw;
        startNow();
    }
}

void TFibTransaction::startNow()
{
    IAttachment *att = m_db->requireAttachment();
    XpbBuilder tpb(IXpbBuilder::TPB);
    tpb.tag(readOnly ? isc_tpb_read : isc_tpb_write);
    switch (isolation) {
    case ReadCommitted:
        tpb.tag(isc_tpb_read_committed);
        tpb.tag(recordVersion ? isc_tpb_rec_version : isc_tpb_no_rec_version);
        break;
    case Snapshot:
        tpb.tag(isc_tpb_concurrency);
        break;
    case Consistency:
        tpb.tag(isc_tpb_consistency);
        break;
    }
    tpb.tag(wait ? isc_tpb_wait : isc_tpb_nowait);
    if (wait && lockTimeout > 0)
        tpb.num(isc_tpb_lock_timeout, lockTimeout);
    Status st(m_db);
    ITransaction *t = att->startTransaction(&st, tpb.length(), tpb.buffer());
    st.check();
    m_tra = t;
    m_wrote = false;
}

void TFibTransaction::ensureActive()
{
    if (m_tra)
        return;
    if (!m_db)
        FibDetail::raise(QStringLiteral("Transaction has no database"));
    m_db->Open();
    StartTransaction();
}

namespace
{
// A commit whose reply never came may have reached the server or not: a lost connection there leaves the
// outcome unknown, so that no caller tells the user that nothing was written.
void checkCommit(Status &st)
{
    try {
        st.check();
    } catch (EAppError &e) {
        if (e.kind() == ErrorKind::ConnectionLost)
            e.setOutcomeUnknown();
        throw;
    }
}
} // namespace

TPersonsAction::TPersonsAction() : m_startedAt(g_writeCommitsSent.load()), m_outer(t_action)
{
    t_action = this;
}

TPersonsAction::~TPersonsAction()
{
    t_action = m_outer;
}

bool TPersonsAction::nothingSent()
{
    return t_action && g_writeCommitsSent.load() == t_action->m_startedAt;
}

void TFibTransaction::commitSent()
{
    if (std::exchange(m_wrote, false))
        ++g_writeCommitsSent;
}

void TFibTransaction::Commit()
{
    if (!m_tra)
        return;
    endStatements();
    commitSent();
    Status st(m_db);
    m_tra->commit(&st);
    checkCommit(st);
    m_tra = nullptr;
}

// Ending the transaction ends the cursors of its statements first.
void TFibTransaction::endStatements()
{
    emit beforeEnd();
    if (m_db)
        for (FibStatement *s : m_db->m_statements)
            if (s->m_tr == this)
                s->closeCursor();
}

void TFibTransaction::CommitRetaining()
{
    if (!m_tra)
        return;
    emit beforeCommitRetaining();
    commitSent();
    Status st(m_db);
    m_tra->commitRetaining(&st);
    checkCommit(st);
}

void TFibTransaction::Rollback()
{
    if (!m_tra)
        return;
    m_wrote = false;
    endStatements();
    Status st(m_db);
    m_tra->rollback(&st);
    if (st.failed()) {
        // A broken connection cannot roll back; the server does it when the attachment goes.
        m_tra->release();
        m_tra = nullptr;
        st.raiseNow();
    }
    m_tra = nullptr;
}

void TFibTransaction::RollbackRetaining()
{
    if (!m_tra)
        return;
    Status st(m_db);
    m_tra->rollbackRetaining(&st);
    st.check();
}

void TFibTransaction::detachFromDatabase()
{
    if (!m_tra)
        return;
    try {
        Rollback();
    } catch (...) {
    }
    m_tra = nullptr;
}

// ---------------------------------------------------------------------------------------------

int FibColumnInfo::rdbFieldType() const
{
    switch (type) {
    case FibFieldType::SmallInt:
        return 7;
    case FibFieldType::Integer:
        return 8;
    case FibFieldType::BigInt:
        return 16;
    case FibFieldType::Numeric:
        return sqlType == SQL_SHORT ? 7 : sqlType == SQL_LONG ? 8 : 16;
    case FibFieldType::Float:
        return 10;
    case FibFieldType::Double:
        return 27;
    case FibFieldType::Char:
        return 14;
    case FibFieldType::VarChar:
        return 37;
    case FibFieldType::Date:
        return 12;
    case FibFieldType::Time:
        return 13;
    case FibFieldType::TimeStamp:
        return 35;
    case FibFieldType::TextBlob:
    case FibFieldType::Blob:
        return 261;
    case FibFieldType::Boolean:
        return 23;
    case FibFieldType::Unknown:
        break;
    }
    return 0;
}

FibStatement::FibStatement(TFibDatabase *db, TFibTransaction *tr) : m_db(db), m_tr(tr)
{
    if (m_db)
        m_db->registerStatement(this);
}

FibStatement::~FibStatement()
{
    free();
    if (m_db)
        m_db->unregisterStatement(this);
}

void FibStatement::free()
{
    closeCursor();
    if (m_coercedMeta) {
        m_coercedMeta->release();
        m_coercedMeta = nullptr;
        m_coercedKey.clear();
    }
    if (m_inMeta) {
        m_inMeta->release();
        m_inMeta = nullptr;
    }
    if (m_outMeta) {
        m_outMeta->release();
        m_outMeta = nullptr;
    }
    if (m_stmt) {
        Status st(m_db);
        m_stmt->free(&st);
        if (st.failed())
            m_stmt->release();
        m_stmt = nullptr;
    }
    m_in.clear();
    m_out.clear();
}

void FibStatement::prepare(const QString &sql)
{
    free();
    if (!m_db)
        FibDetail::raise(QStringLiteral("Statement has no database"));
    if (!m_tr)
        FibDetail::raise(QStringLiteral("Statement has no transaction"));
    m_tr->ensureActive();
    IAttachment *att = m_db->requireAttachment();
    Status st(m_db);
    m_stmt = att->prepare(&st, m_tr->handle(), 0, m_db->encode(sql).constData(), SQL_DIALECT_V6,
                          IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    describe();
}

void FibStatement::describe()
{
    Status st(m_db);
    m_type = m_stmt->getType(&st);
    st.check();
    m_inMeta = m_stmt->getInputMetadata(&st);
    st.check();
    m_outMeta = m_stmt->getOutputMetadata(&st);
    st.check();
    auto read = [&](IMessageMetadata *meta, QVector<FibColumnInfo> &cols) {
        unsigned n = meta->getCount(&st);
        st.check();
        cols.resize(int(n));
        for (unsigned i = 0; i < n; ++i) {
            FibColumnInfo &c = cols[int(i)];
            auto text = [&](const char *p) { return p ? m_db->decode(p, int(std::strlen(p))) : QString(); };
            c.field = text(meta->getField(&st, i));
            c.relation = text(meta->getRelation(&st, i));
            c.owner = text(meta->getOwner(&st, i));
            c.alias = text(meta->getAlias(&st, i));
            c.name = c.alias.isEmpty() ? c.field : c.alias;
            c.sqlType = meta->getType(&st, i) & ~1u;
            c.subType = meta->getSubType(&st, i);
            c.length = meta->getLength(&st, i);
            c.scale = meta->getScale(&st, i);
            c.charSet = meta->getCharSet(&st, i);
            c.nullable = meta->isNullable(&st, i);
            st.check();
            switch (c.sqlType) {
            case SQL_SHORT:
                c.type = c.scale < 0 ? FibFieldType::Numeric : FibFieldType::SmallInt;
                break;
            case SQL_LONG:
                c.type = c.scale < 0 ? FibFieldType::Numeric : FibFieldType::Integer;
                break;
            case SQL_INT64:
                c.type = c.scale < 0 ? FibFieldType::Numeric : FibFieldType::BigInt;
                break;
            case SQL_FLOAT:
                c.type = FibFieldType::Float;
                break;
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                c.type = FibFieldType::Double;
                break;
            case SQL_TEXT:
                c.type = FibFieldType::Char;
                break;
            case SQL_VARYING:
                c.type = FibFieldType::VarChar;
                break;
            case SQL_TYPE_DATE:
                c.type = FibFieldType::Date;
                break;
            case SQL_TYPE_TIME:
                c.type = FibFieldType::Time;
                break;
            case SQL_TIMESTAMP:
                c.type = FibFieldType::TimeStamp;
                break;
            case SQL_BLOB:
                c.type = c.subType == 1 ? FibFieldType::TextBlob : FibFieldType::Blob;
                break;
            case SQL_BOOLEAN:
                c.type = FibFieldType::Boolean;
                break;
            default:
                c.type = FibFieldType::Unknown;
            }
        }
    };
    read(m_inMeta, m_in);
    read(m_outMeta, m_out);
    m_outOffsets.resize(m_out.size());
    m_outNullOffsets.resize(m_out.size());
    for (int i = 0; i < m_out.size(); ++i) {
        m_outOffsets[i] = m_outMeta->getOffset(&st, unsigned(i));
        m_outNullOffsets[i] = m_outMeta->getNullOffset(&st, unsigned(i));
    }
    unsigned len = m_outMeta->getMessageLength(&st);
    st.check();
    m_outBuf = QByteArray(int(len), '\0');
}

bool FibStatement::isSelect() const
{
    return m_type == isc_info_sql_stmt_select || m_type == isc_info_sql_stmt_select_for_upd;
}

namespace
{

struct ParamShape {
    unsigned type = 0, length = 0, charSet = 0;
    int subType = 0, scale = 0;
    bool operator==(const ParamShape &o) const
    {
        return type == o.type && length == o.length && charSet == o.charSet && subType == o.subType &&
               scale == o.scale;
    }
};

bool isIntegral(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

} // namespace

void FibStatement::execute(const QVector<QVariant> &params)
{
    if (!m_stmt)
        FibDetail::raise(QStringLiteral("Statement is not prepared"));
    closeCursor();
    m_tr->ensureActive();
    if (m_type != isc_info_sql_stmt_select && m_type != isc_info_sql_stmt_select_for_upd)
        m_tr->m_wrote = true;
    ITransaction *tra = m_tr->handle();
    const int n = m_in.size();
    if (params.size() < n)
        FibDetail::raise(QStringLiteral("Too few parameter values"));

    // The message is shaped after the values: the engine converts them to the parameters' types
    // (exact numeric scaling, text to date and number, range checks) the way it converts literals.
    QVector<QByteArray> texts(n);
    QVector<ParamShape> shape(n);
    for (int i = 0; i < n; ++i) {
        const FibColumnInfo &c = m_in[i];
        const QVariant &v = params[i];
        ParamShape s{c.sqlType == SQL_NULL ? unsigned(SQL_VARYING) : c.sqlType, c.length, c.charSet,
                     c.subType, c.scale};
        if (isNullValue(v) || c.sqlType == SQL_BLOB) {
            if (c.sqlType == SQL_BLOB && !isNullValue(v))
                texts[i] = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : m_db->encode(v.toString());
            if (s.type == SQL_VARYING && s.length == 0)
                s.length = 1;
        } else if (v.typeId() == QMetaType::Bool) {
            s = {SQL_BOOLEAN, 1, 0, 0, 0};
        } else if (isIntegral(v)) {
            s = {SQL_INT64, 8, 0, 0, 0};
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            s = {SQL_DOUBLE, 8, 0, 0, 0};
        } else if (v.typeId() == QMetaType::QDate) {
            s = {SQL_TYPE_DATE, 4, 0, 0, 0};
        } else if (v.typeId() == QMetaType::QTime) {
            s = {SQL_TYPE_TIME, 4, 0, 0, 0};
        } else if (v.typeId() == QMetaType::QDateTime) {
            s = {SQL_TIMESTAMP, 8, 0, 0, 0};
        } else {
            bool binary = v.typeId() == QMetaType::QByteArray;
            texts[i] = binary ? v.toByteArray() : m_db->encode(v.toString());
            unsigned cs = (c.isText() && c.charSet == 1) || (binary && !c.isText()) ? 1u : m_db->charSetId();
            if (binary && c.isText() && c.charSet != 1)
                cs = m_db->charSetId();
            unsigned len = unsigned(texts[i].size());
            if (c.isText() && c.length > len)
                len = c.length; // keeps the message shape stable across rows
            s = {SQL_VARYING, std::max(1u, len), cs, 0, 0};
        }
        shape[i] = s;
    }

    Status st(m_db);
    IMessageMetadata *meta = m_inMeta;
    IMetadataBuilder *builder = nullptr;
    bool same = true;
    for (int i = 0; i < n && same; ++i) {
        const FibColumnInfo &c = m_in[i];
        same = shape[i] == ParamShape{c.sqlType, c.length, c.charSet, c.subType, c.scale};
    }
    if (!same) {
        // Rows of one statement usually share a shape: the coerced message is built once.
        QByteArray key(reinterpret_cast<const char *>(shape.constData()),
                       int(shape.size() * sizeof(ParamShape)));
        if (m_coercedMeta && key == m_coercedKey) {
            meta = m_coercedMeta;
        } else {
            builder = m_inMeta->getBuilder(&st);
            st.check();
            for (int i = 0; i < n; ++i) {
                builder->setType(&st, unsigned(i), shape[i].type);
                builder->setLength(&st, unsigned(i), shape[i].length);
                builder->setCharSet(&st, unsigned(i), shape[i].charSet);
                builder->setSubType(&st, unsigned(i), shape[i].subType);
                builder->setScale(&st, unsigned(i), shape[i].scale);
                if (st.failed()) {
                    builder->release();
                    st.raiseNow();
                }
            }
            meta = builder->getMetadata(&st);
            builder->release();
            st.check();
            if (m_coercedMeta)
                m_coercedMeta->release();
            m_coercedMeta = meta;
            m_coercedKey = key;
        }
    }

    unsigned len = meta->getMessageLength(&st);
    st.check();
    QByteArray inBuf(int(len), '\0');
    unsigned char *buf = reinterpret_cast<unsigned char *>(inBuf.data());
    for (int i = 0; i < n; ++i) {
        unsigned off = meta->getOffset(&st, unsigned(i));
        unsigned nullOff = meta->getNullOffset(&st, unsigned(i));
        st.check();
        const QVariant &v = params[i];
        short isNull = isNullValue(v) ? -1 : 0;
        std::memcpy(buf + nullOff, &isNull, sizeof isNull);
        if (isNull)
            continue;
        unsigned char *p = buf + off;
        switch (shape[i].type) {
        case SQL_BOOLEAN: {
            FB_BOOLEAN b = v.toBool() ? FB_TRUE : FB_FALSE;
            std::memcpy(p, &b, sizeof b);
            break;
        }
        case SQL_INT64: {
            qint64 x = v.toLongLong();
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_DOUBLE: {
            double x = v.toDouble();
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_TYPE_DATE: {
            QDate d = v.toDate();
            ISC_DATE x = util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_TYPE_TIME: {
            QTime t = v.toTime();
            ISC_TIME x = util()->encodeTime(unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()),
                                            unsigned(t.msec()) * 10);
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_TIMESTAMP: {
            QDateTime dt = v.toDateTime();
            QDate d = dt.date();
            QTime t = dt.time();
            ISC_TIMESTAMP x;
            x.timestamp_date = util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
            x.timestamp_time = util()->encodeTime(unsigned(t.hour()), unsigned(t.minute()),
                                                  unsigned(t.second()), unsigned(t.msec()) * 10);
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case SQL_VARYING: {
            const QByteArray &b = texts[i];
            if (b.size() > 32765)
                FibDetail::raise(QStringLiteral("Parameter value is too long"), -802);
            unsigned short l = static_cast<unsigned short>(b.size());
            std::memcpy(p, &l, sizeof l);
            std::memcpy(p + 2, b.constData(), size_t(b.size()));
            break;
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            IBlob *blob = m_db->requireAttachment()->createBlob(&st, tra, &id, 0, nullptr);
            st.check();
            const QByteArray &b = texts[i];
            for (qsizetype pos = 0; pos < b.size(); pos += 32000) {
                unsigned chunk = unsigned(std::min<qsizetype>(32000, b.size() - pos));
                blob->putSegment(&st, chunk, b.constData() + pos);
                if (st.failed()) {
                    blob->release();
                    st.raiseNow();
                }
            }
            blob->close(&st);
            st.check();
            std::memcpy(p, &id, sizeof id);
            break;
        }
        default:
            FibDetail::raise(QStringLiteral("Unsupported parameter type %1").arg(shape[i].type));
        }
    }

    if (isSelect()) {
        m_cursor = m_stmt->openCursor(&st, tra, meta, buf, m_outMeta, 0);
        st.check();
    } else {
        bool hasOut = !m_out.isEmpty();
        m_stmt->execute(&st, tra, meta, buf, hasOut ? m_outMeta : nullptr,
                        hasOut ? reinterpret_cast<unsigned char *>(m_outBuf.data()) : nullptr);
        st.check();
        m_singletonPending = hasOut;
    }
}

bool FibStatement::fetch(QVector<QVariant> &row)
{
    const unsigned char *buf = reinterpret_cast<const unsigned char *>(m_outBuf.constData());
    if (m_singletonPending) {
        m_singletonPending = false;
    } else {
        if (!m_cursor)
            return false;
        Status st(m_db);
        int r = m_cursor->fetchNext(&st, m_outBuf.data());
        st.check();
        if (r != IStatus::RESULT_OK) {
            closeCursor();
            return false;
        }
    }
    row.resize(m_out.size());
    for (int i = 0; i < m_out.size(); ++i)
        row[i] = readValue(buf, i);
    return true;
}

QVariant FibStatement::readValue(const unsigned char *buf, int i)
{
    short isNull;
    std::memcpy(&isNull, buf + m_outNullOffsets[i], sizeof isNull);
    if (isNull)
        return QVariant();
    const FibColumnInfo &c = m_out[i];
    const unsigned char *p = buf + m_outOffsets[i];
    auto scaled = [&](qint64 x) -> QVariant {
        if (c.scale >= 0)
            return c.sqlType == SQL_INT64 ? QVariant(qlonglong(x)) : QVariant(int(x));
        return QVariant(double(x) / std::pow(10.0, -c.scale));
    };
    switch (c.sqlType) {
    case SQL_SHORT: {
        qint16 x;
        std::memcpy(&x, p, sizeof x);
        return scaled(x);
    }
    case SQL_LONG: {
        qint32 x;
        std::memcpy(&x, p, sizeof x);
        return scaled(x);
    }
    case SQL_INT64: {
        qint64 x;
        std::memcpy(&x, p, sizeof x);
        return scaled(x);
    }
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, p, sizeof x);
        return double(x);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, p, sizeof x);
        return x;
    }
    case SQL_TEXT: {
        if (c.charSet == 1)
            return QByteArray(reinterpret_cast<const char *>(p), int(c.length));
        int len = int(c.length);
        while (len > 0 && p[len - 1] == ' ')
            --len; // fixed-length text comes padded with blanks
        return m_db->decode(reinterpret_cast<const char *>(p), len);
    }
    case SQL_VARYING: {
        unsigned short len;
        std::memcpy(&len, p, sizeof len);
        if (c.charSet == 1)
            return QByteArray(reinterpret_cast<const char *>(p + 2), len);
        return m_db->decode(reinterpret_cast<const char *>(p + 2), len);
    }
    case SQL_TYPE_DATE: {
        ISC_DATE x;
        std::memcpy(&x, p, sizeof x);
        unsigned y, m, d;
        util()->decodeDate(x, &y, &m, &d);
        return QDate(int(y), int(m), int(d));
    }
    case SQL_TYPE_TIME: {
        ISC_TIME x;
        std::memcpy(&x, p, sizeof x);
        unsigned h, m, s, f;
        util()->decodeTime(x, &h, &m, &s, &f);
        return QTime(int(h), int(m), int(s), int(f / 10));
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP x;
        std::memcpy(&x, p, sizeof x);
        unsigned y, mo, d, h, mi, s, f;
        util()->decodeDate(x.timestamp_date, &y, &mo, &d);
        util()->decodeTime(x.timestamp_time, &h, &mi, &s, &f);
        return QDateTime(QDate(int(y), int(mo), int(d)), QTime(int(h), int(mi), int(s), int(f / 10)));
    }
    case SQL_BOOLEAN:
        return *p != 0;
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        Status st(m_db);
        IBlob *blob = m_db->requireAttachment()->openBlob(&st, m_tr->handle(), &id, 0, nullptr);
        st.check();
        QByteArray data;
        char chunk[32768];
        for (;;) {
            unsigned got = 0;
            int r = blob->getSegment(&st, sizeof chunk, chunk, &got);
            if (st.failed()) {
                blob->release();
                st.raiseNow();
            }
            if (r == IStatus::RESULT_NO_DATA)
                break;
            data.append(chunk, int(got));
        }
        blob->close(&st);
        if (st.failed())
            blob->release();
        if (c.subType == 1)
            return m_db->decode(data.constData(), int(data.size()));
        return data;
    }
    default:
        return QVariant();
    }
}

void FibStatement::closeCursor()
{
    m_singletonPending = false;
    if (!m_cursor)
        return;
    Status st(m_db);
    m_cursor->close(&st);
    if (st.failed())
        m_cursor->release();
    m_cursor = nullptr;
}

qint64 FibStatement::rowsAffected() const
{
    if (!m_stmt)
        return 0;
    Status st(m_db);
    ISC_UINT64 n = m_stmt->getAffectedRecords(&st);
    return st.failed() ? 0 : qint64(n);
}

bool EFIBError::lockWaitEnded() const
{
    return hasCode(isc_lock_timeout);
}

ErrorKind EFIBError::kindOf(long ibErrorCode, const QList<long> &codes)
{
    static const long conflict[] = {isc_deadlock, isc_lock_conflict, isc_update_conflict, isc_lock_timeout};
    static const long lost[] = {isc_network_error, isc_net_read_err,       isc_net_write_err,
                                isc_conn_lost,     isc_lost_db_connection, isc_shutdown,
                                isc_att_shutdown,  isc_net_connect_err};
    auto has = [&](long c) { return ibErrorCode == c || codes.contains(c); };
    for (long c : lost)
        if (has(c))
            return ErrorKind::ConnectionLost;
    for (long c : conflict)
        if (has(c))
            return ErrorKind::Conflict;
    return ErrorKind::Database;
}
