#pragma once

#include "core/FibDatabase.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

#include <memory>
#include <optional>

// Rows of the statement helpers are maps of lower-case column names; parameters are bound by name (":name").
using DbRow = QVariantMap;
using DbParams = QVariantMap;

// One unit of work: the statements that make one step of the venue's work (open a work day, add an item,
// close a check, split a check) are written together or not at all.
//
// The outermost unit on a connection starts a Firebird transaction of its own on that connection; Commit()
// commits exactly that transaction and ends the unit; destroying the unit without Commit() rolls it back.
// While a unit is open, every statement and dataset on its connection that has no explicit transaction runs
// in it, and their commit-after-post leaves it alone. A unit opened inside another on the same connection
// joins it: its Commit() only says that its part succeeded; the outer unit commits. An inner unit that ends
// without Commit() (an error went through it) dooms the outer one, whose Commit() then rolls back and raises,
// so no half-done step is ever written. See docs/architecture.md.
class TUnitOfWork
{
public:
    // db: the connection (null: the program's default database, connected if needed).
    explicit TUnitOfWork(TFibDatabase *db = nullptr);
    // waitOnLocks false: the outermost unit's transaction does not wait for rows another transaction holds
    // (a conflict raises at once); a joining unit keeps the outer unit's transaction as it is.
    TUnitOfWork(TFibDatabase *db, bool waitOnLocks);
    // lockTimeoutSeconds: how long the outermost unit's statements wait for rows another transaction holds
    // (-1: lockTimeout()).
    TUnitOfWork(TFibDatabase *db, bool waitOnLocks, int lockTimeoutSeconds);
    ~TUnitOfWork();
    TUnitOfWork(const TUnitOfWork &) = delete;
    TUnitOfWork &operator=(const TUnitOfWork &) = delete;

    void Commit();
    void Rollback();
    bool joined() const { return m_outer != nullptr; }
    bool finished() const { return m_finished; }

    TFibDatabase *database() const { return m_db; }
    TFibTransaction *transaction() const;

    // Statements in this unit (errors raise EFIBError).
    void Exec(const QString &sql, const DbParams &params = {});
    std::optional<DbRow> SelectOne(const QString &sql, const DbParams &params = {});
    QList<DbRow> Select(const QString &sql, const DbParams &params = {});
    // The next key of a generator, in this unit (TFibDatabase::Gen_Id: through the schema's key procedure).
    qint64 NextId(const QString &generator);

    // The innermost unit open on a connection, or null.
    static TUnitOfWork *current(TFibDatabase *db = nullptr);

    // How long, in seconds, a unit's statement waits for rows another transaction holds before it fails as
    // a conflict (0: without limit). A till must not freeze behind another one that holds a work day or a
    // check: after this wait the person is told who holds them, and nothing of the step is written.
    static void setLockTimeout(int seconds);
    static int lockTimeout();

private:
    void finish();

    TFibDatabase *m_db = nullptr;
    TUnitOfWork *m_outer = nullptr;
    TUnitOfWork *m_previous = nullptr;     // the unit that was current before this one
    std::unique_ptr<TFibTransaction> m_tr; // the outermost unit's transaction
    bool m_waitCursor = false;             // the outermost unit on the windows' thread shows that it waits
    bool m_finished = false;
    bool m_doomed = false;
};

// How RunUnitOfWork retries.
struct UnitRetry {
    // Runs in all when the database reports a lock or update conflict (another workstation changed the same
    // rows); each retry waits a random pause that grows with the attempt, from minDelayMs to maxDelayMs. The
    // runs together wait for held rows no longer than TUnitOfWork::lockTimeout(): a run goes again only while
    // a second of it is left, and waits at most what is left.
    int attempts = 6;
    int minDelayMs = 2;
    int maxDelayMs = 40;
    // False: a conflict goes up at once (a row edited in a window must not overwrite another workstation's
    // change unseen).
    bool rerunOnConflict = true;
    // When the connection is lost at commit, the outcome is unknown: after the connection is back (waited for
    // at most reconnectWaitMs), alreadyDone looks the unit's effect up (for a new row: by its key, taken from
    // the generator before the insert). True: it was committed and is not run again. Without alreadyDone a
    // lost connection goes up to the caller as it came.
    std::function<bool()> alreadyDone;
    int reconnectWaitMs = 6000;
};

enum class UnitOutcome {
    Committed,      // this run committed
    FoundCommitted, // the commit's reply was lost but its effect was found
};

// Runs work in a unit of work of its own on db (null: the program's database) and commits it, retrying as
// retry says; a conflict that outlasts the attempts, or any other error, goes up to the caller. Inside an
// open unit the work joins it and nothing is retried here (the outer unit's owner decides).
UnitOutcome RunUnitOfWork(const std::function<void(TUnitOfWork &)> &work, const UnitRetry &retry = {},
                          TFibDatabase *db = nullptr);

// Retry rules for a unit whose commit may meet a lost connection, so that the user is told "written" or "not
// written", never "unknown". RerunWhenLost: a unit that sets values (an update, a delete, a recalculation)
// runs again after the connection is back; once more writes it once. FoundByKey: a unit that inserts a row
// under a key taken from the generator before the insert is found by that key (read when asked: the unit sets
// it).
UnitRetry RerunWhenLost();
UnitRetry FoundByKey(const QString &table, const int &key, TFibDatabase *db = nullptr);

// Whether the windows show the wait cursor now: a unit of work of the windows' thread is open (any thread
// may ask).
bool WaitCursorShown();

// Who holds the rows of a conflict, when the server can tell ("рабочее место 2"); empty otherwise.
QString ConflictHolder(TFibDatabase *db, const EAppError &conflict);

// Waits until a lost connection is open again, trying with a back-off from 50 ms up to 1 s, for at most
// maxWaitMs. True when connected. While it waits it calls the waiting hook (at least every 100 ms), so the
// program can show that it waits on the server.
bool WaitForConnection(TFibDatabase *db, int maxWaitMs);
// Called while the program waits for its database connection to come back (true, repeatedly) and once when
// the wait ends (false). The shell shows its notice meanwhile.
void SetServerWaitHook(std::function<void(bool waiting)> hook);

// Statements on the program's default database: in the unit of work that is open, else each standing alone
// (written at once in a short transaction of its own; a write whose commit loses its reply fails as of
// unknown outcome).
namespace Db
{
void Exec(const QString &sql, const DbParams &params = {});
std::optional<DbRow> SelectOne(const QString &sql, const DbParams &params = {});
QList<DbRow> Select(const QString &sql, const DbParams &params = {});
qint64 NextId(const QString &generator);
} // namespace Db
