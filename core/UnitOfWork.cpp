#include "core/UnitOfWork.h"

#include "core/DbLink.h"
#include "core/ExitSignals.h"
#include "core/eFibQuery.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <utility>

namespace
{

// The innermost unit per connection (the program's database work runs on the thread that owns the
// connection).
QHash<TFibDatabase *, TUnitOfWork *> &currentUnits()
{
    static thread_local QHash<TFibDatabase *, TUnitOfWork *> units;
    return units;
}

int g_lockTimeout = 5;

std::function<void(bool)> &serverWaitHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

// The windows show the wait cursor while a unit of the windows' thread is open: its statements may wait for
// rows another workstation holds (up to the lock time-out) or for a server that stopped answering, and
// meanwhile the window cannot paint.
std::atomic<int> g_waitCursors{0};

bool showWaitCursor()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++g_waitCursors;
    return true;
}

TFibDatabase *programDatabase()
{
    TFibDatabase *db = TFibDatabase::defaultDatabase();
    if (!db)
        FibDetail::raise(QStringLiteral("No database: the unit of work cannot start"));
    return db;
}

void bind(TeFIBQuery &q, const DbParams &params)
{
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (TFibParam *p = q.ParamByName(it.key()))
            p->setValue(it.value());
    }
}

DbRow currentRow(const TeFIBQuery &q)
{
    DbRow r;
    for (int i = 0; i < q.FieldCount(); ++i)
        r.insert(q.Fields(i)->FieldName().toLower(), q.Fields(i)->value());
    return r;
}

void run(TeFIBQuery &q, TFibDatabase *db, TFibTransaction *tr, const QString &sql, const DbParams &params)
{
    q.setDatabase(db);
    q.setTransaction(tr); // null: the statement stands alone and is committed at once
    q.setSQL(sql);
    bind(q, params);
    try {
        q.ExecQuery();
    } catch (const EAppError &e) {
        db->noteError(e);
        throw;
    }
}

std::optional<DbRow> selectOne(TFibDatabase *db, TFibTransaction *tr, const QString &sql,
                               const DbParams &params)
{
    TeFIBQuery q;
    run(q, db, tr, sql, params);
    if (q.FieldCount() == 0 || q.Eof())
        return std::nullopt;
    DbRow r = currentRow(q);
    q.Close();
    return r;
}

QList<DbRow> select(TFibDatabase *db, TFibTransaction *tr, const QString &sql, const DbParams &params)
{
    TeFIBQuery q;
    run(q, db, tr, sql, params);
    QList<DbRow> rows;
    while (q.Open() && !q.Eof()) {
        rows << currentRow(q);
        q.Next();
    }
    q.Close();
    return rows;
}

void exec(TFibDatabase *db, TFibTransaction *tr, const QString &sql, const DbParams &params)
{
    TeFIBQuery q;
    run(q, db, tr, sql, params);
    q.Close();
}

} // namespace

TUnitOfWork::TUnitOfWork(TFibDatabase *db) : TUnitOfWork(db, true) {}

TUnitOfWork::TUnitOfWork(TFibDatabase *db, bool waitOnLocks) : TUnitOfWork(db, waitOnLocks, -1) {}

TUnitOfWork::TUnitOfWork(TFibDatabase *db, bool waitOnLocks, int lockTimeoutSeconds)
    : m_db(db ? db : programDatabase())
{
    const int lockWait = lockTimeoutSeconds >= 0 ? lockTimeoutSeconds : g_lockTimeout;
    m_previous = currentUnits().value(m_db);
    if (m_previous && !m_previous->m_finished) {
        m_outer = m_previous->m_outer ? m_previous->m_outer : m_previous;
    } else {
        try {
            m_db->Open();
            m_tr = std::make_unique<TFibTransaction>();
            m_tr->setObjectName(QStringLiteral("trUnitOfWork"));
            m_tr->unitOfWork = true;
            m_tr->wait = waitOnLocks;
            m_tr->lockTimeout = lockWait > 0 ? lockWait : -1;
            m_tr->setDefaultDatabase(m_db);
            m_tr->StartTransaction();
        } catch (EAppError &e) {
            // A unit that could not even begin wrote nothing.
            if (e.kind() == ErrorKind::ConnectionLost)
                e.setNotWritten();
            m_db->noteError(e);
            throw;
        }
        m_db->setUnitTransaction(m_tr.get());
        m_waitCursor = showWaitCursor();
    }
    currentUnits().insert(m_db, this);
    if (!m_outer)
        emit m_db->unitBegun();
}

TUnitOfWork::~TUnitOfWork()
{
    if (!m_finished) {
        if (m_outer)
            m_outer->m_doomed = true; // an error went through this part: the whole step must not commit
        try {
            Rollback();
        } catch (...) {
        }
    }
}

TFibTransaction *TUnitOfWork::transaction() const
{
    return m_outer ? m_outer->m_tr.get() : m_tr.get();
}

void TUnitOfWork::finish()
{
    m_finished = true;
    if (currentUnits().value(m_db) == this) {
        if (m_previous)
            currentUnits().insert(m_db, m_previous);
        else
            currentUnits().remove(m_db);
    }
    if (!m_outer && m_db->unitTransaction() == m_tr.get())
        m_db->setUnitTransaction(nullptr);
    if (std::exchange(m_waitCursor, false)) {
        --g_waitCursors;
        QGuiApplication::restoreOverrideCursor();
    }
}

bool WaitCursorShown()
{
    return g_waitCursors.load() > 0;
}

void TUnitOfWork::Commit()
{
    if (m_finished)
        return;
    if (m_outer) {
        finish();
        return;
    }
    if (m_doomed) {
        Rollback();
        throw EAppError(ErrorKind::Internal,
                        QStringLiteral("Часть операции не выполнена: изменения отменены."));
    }
    // Whatever the commit's outcome, the unit is over: a failed commit leaves nothing to retry on this
    // transaction (the caller learns it from the error).
    struct Finish {
        TUnitOfWork *u;
        ~Finish() { u->finish(); }
    } finishing{this};
    // A lost connection here leaves the outcome unknown (the transaction says so): the caller looks the
    // effect up before any retry, and one that cannot never tells the user that nothing was written.
    m_tr->Commit();
}

void TUnitOfWork::Rollback()
{
    if (m_finished)
        return;
    if (m_outer) {
        m_outer->m_doomed = true;
        finish();
        return;
    }
    struct Finish {
        TUnitOfWork *u;
        ~Finish() { u->finish(); }
    } finishing{this};
    if (m_tr->Active())
        m_tr->Rollback();
}

TUnitOfWork *TUnitOfWork::current(TFibDatabase *db)
{
    if (!db)
        db = TFibDatabase::defaultDatabase();
    TUnitOfWork *u = db ? currentUnits().value(db) : nullptr;
    return u && !u->m_finished ? u : nullptr;
}

void TUnitOfWork::setLockTimeout(int seconds)
{
    g_lockTimeout = std::max(0, seconds);
}

int TUnitOfWork::lockTimeout()
{
    return g_lockTimeout;
}

void TUnitOfWork::Exec(const QString &sql, const DbParams &params)
{
    exec(m_db, transaction(), sql, params);
}

qint64 TUnitOfWork::NextId(const QString &generator)
{
    return m_db->Gen_Id(generator);
}

std::optional<DbRow> TUnitOfWork::SelectOne(const QString &sql, const DbParams &params)
{
    return selectOne(m_db, transaction(), sql, params);
}

QList<DbRow> TUnitOfWork::Select(const QString &sql, const DbParams &params)
{
    return select(m_db, transaction(), sql, params);
}

UnitRetry RerunWhenLost()
{
    UnitRetry r;
    r.alreadyDone = [] { return false; };
    return r;
}

UnitRetry FoundByKey(const QString &table, const int &key, TFibDatabase *db)
{
    UnitRetry r;
    r.alreadyDone = [table, &key, db] {
        return key > 0 &&
               TUnitOfWork(db)
                   .SelectOne(QStringLiteral("select id from ") + table + QStringLiteral(" where id=:id"),
                              {{QStringLiteral("id"), key}})
                   .has_value();
    };
    return r;
}

QString ConflictHolder(TFibDatabase *db, const EAppError &conflict)
{
    const auto *e = dynamic_cast<const EFIBError *>(&conflict);
    if (!e || !e->concurrentTransaction() || !db || !db->Connected())
        return {};
    try {
        // The program names its connection after its workstation ("tavernalink workstation 2 on ..."); every
        // till logs in as the same user, so each sees the others' connections.
        TUnitOfWork unit(db, false);
        const auto row =
            unit.SelectOne(QStringLiteral("select a.mon$remote_process as p from mon$transactions t "
                                          "join mon$attachments a on a.mon$attachment_id = "
                                          "t.mon$attachment_id where t.mon$transaction_id = :t"),
                           {{QStringLiteral("t"), e->concurrentTransaction()}});
        unit.Commit();
        static const QRegularExpression workstation(QStringLiteral("workstation (\\d+)( on |$)"));
        if (const auto m =
                workstation.match(row ? row->value(QStringLiteral("p")).toString().trimmed() : QString());
            m.hasMatch())
            return QStringLiteral("рабочее место ") + m.captured(1);
    } catch (const EAppError &) {
        // who holds them is a courtesy: the conflict is reported without it
    }
    return {};
}

void SetServerWaitHook(std::function<void(bool)> hook)
{
    serverWaitHook() = std::move(hook);
}

bool WaitForConnection(TFibDatabase *db, int maxWaitMs)
{
    if (!db)
        db = programDatabase();
    if (db->Connected())
        return true;
    QElapsedTimer t;
    t.start();
    int delay = 50;
    const DbLink::ServerAddress addr = DbLink::parseDatabaseName(db->DataBaseName);
    struct Waiting {
        Waiting() { tell(true); }
        ~Waiting() { tell(false); }
        static void tell(bool on)
        {
            if (serverWaitHook())
                serverWaitHook()(on);
        }
    } waiting;
    for (;;) {
        if (ExitRequested()) // the program is ending: it waits no more
            return db->Connected();
        try {
            // A stopped server would hold the attach for ever: it is asked first.
            if (db->Connected() ||
                DbLink::ServerAnswers(addr, int(std::clamp<qint64>(maxWaitMs - t.elapsed(), 100, 1000)))) {
                db->OpenAgain();
                return true;
            }
        } catch (const EAppError &) {
        }
        if (t.elapsed() + delay > maxWaitMs || ExitRequested()) // the program is ending: it waits no more
            return false;
        // The pause in small steps, so that the notice of the wait keeps being shown.
        for (QElapsedTimer pause; !pause.isValid() || pause.elapsed() < delay;) {
            if (!pause.isValid())
                pause.start();
            Waiting::tell(true);
            QThread::msleep(std::min<qint64>(50, std::max<qint64>(1, delay - pause.elapsed())));
        }
        delay = std::min(delay * 2, 1000);
    }
}

UnitOutcome RunUnitOfWork(const std::function<void(TUnitOfWork &)> &work, const UnitRetry &retry,
                          TFibDatabase *db)
{
    if (!db)
        db = programDatabase();
    if (TUnitOfWork::current(db)) {
        TUnitOfWork part(db);
        work(part);
        part.Commit();
        return UnitOutcome::Committed;
    }
    // The person waits for held rows no longer than the lock time-out in all, however often the unit runs.
    QElapsedTimer all;
    all.start();
    const qint64 lockBudgetMs = qint64(g_lockTimeout) * 1000;
    for (int attempt = 1;; ++attempt) {
        QElapsedTimer took;
        took.start();
        const int lockWait = attempt == 1 || lockBudgetMs <= 0
                                 ? -1
                                 : std::max(1, int((lockBudgetMs - all.elapsed()) / 1000));
        try {
            TUnitOfWork unit(db, true, lockWait);
            work(unit);
            unit.Commit();
            return UnitOutcome::Committed;
        } catch (EAppError &e) {
            const auto *fib = dynamic_cast<const EFIBError *>(&e);
            // A lock wait that ran out has waited already: it is not waited out again, whoever holds the
            // rows is named instead. (The server reports it as the update conflict it would have been, and
            // its one-second clock may end it a little before the time-out.) After a wait, a run goes again
            // only while a whole second of the time-out is left.
            // The server reports a wait that ran out as the conflict a commit of the holder would have been;
            // a wait that lasted into the last second of its time-out is taken as run out.
            const qint64 runBudgetMs = lockWait > 0 ? qint64(lockWait) * 1000 : lockBudgetMs;
            const bool waited =
                fib && (fib->lockWaitEnded() ||
                        (lockBudgetMs > 0 && took.elapsed() >= 300 &&
                         (lockBudgetMs - all.elapsed() < 1000 || took.elapsed() >= runBudgetMs - 1100)));
            if (e.kind() == ErrorKind::Conflict && retry.rerunOnConflict && !waited &&
                attempt < retry.attempts) {
                const int top = std::min(retry.maxDelayMs, retry.minDelayMs * (1 << std::min(attempt, 10)));
                QThread::msleep(QRandomGenerator::global()->bounded(retry.minDelayMs,
                                                                    std::max(top, retry.minDelayMs + 1)));
                continue;
            }
            // The connection went before the commit (a connection reset while the till stood idle shows only
            // at the next call): nothing of the unit was written, so it runs again at once on a new
            // connection when the server answers.
            if (e.kind() == ErrorKind::ConnectionLost && e.notWritten() && attempt < retry.attempts &&
                db->reconnectNow())
                continue;
            if (e.kind() == ErrorKind::ConnectionLost && retry.alreadyDone && attempt < retry.attempts) {
                if (!WaitForConnection(db, retry.reconnectWaitMs))
                    throw;
                if (retry.alreadyDone())
                    return UnitOutcome::FoundCommitted;
                continue; // it did not commit: run it again
            }
            if (e.kind() == ErrorKind::Conflict && e.holder().isEmpty())
                e.setHolder(ConflictHolder(db, e));
            throw;
        }
    }
}

namespace Db
{

void Exec(const QString &sql, const DbParams &params)
{
    TFibDatabase *db = programDatabase();
    if (TUnitOfWork::current(db)) {
        exec(db, nullptr, sql, params);
        return;
    }
    // Standing alone it is a unit of its own: a commit that loses its reply is reported as of unknown
    // outcome, never as not written.
    TUnitOfWork unit(db);
    exec(db, unit.transaction(), sql, params);
    unit.Commit();
}

std::optional<DbRow> SelectOne(const QString &sql, const DbParams &params)
{
    return selectOne(programDatabase(), nullptr, sql, params);
}

QList<DbRow> Select(const QString &sql, const DbParams &params)
{
    return select(programDatabase(), nullptr, sql, params);
}

qint64 NextId(const QString &generator)
{
    return programDatabase()->Gen_Id(generator);
}

} // namespace Db
