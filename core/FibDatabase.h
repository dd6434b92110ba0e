#pragma once

#include "core/DbError.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

namespace Firebird
{
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

class TFibTransaction;
class FibStatement;

// One connection to a Firebird database. A DataBaseName that is a plain file path opens the file
// in-process through the embedded engine; "host:path" (or "host/port:path") reaches a server.
class TFibDatabase : public QObject
{
    Q_OBJECT
public:
    explicit TFibDatabase(QObject *owner = nullptr);
    ~TFibDatabase() override;

    QString DataBaseName;
    QString UserName = QStringLiteral("SYSDBA");
    QString Password;
    QString RoleName;
    QString CharSet = QStringLiteral("UTF8"); // connection character set (lc_ctype)
    // How long a call on a server connection may wait for the server's reply before the server is asked
    // whether it still answers; one that does not (a stopped server) has the call cut, which then fails as a
    // lost connection. 0: wait as long as the call takes. Takes effect at the next Open().
    int replyTimeoutMs = 0;
    // The name the server shows for this program's connection (MON$REMOTE_PROCESS); empty: the client's own.
    QString ProcessName;

    // Called on the calling thread after a database call that took longer than a second.
    static void setLongCallHook(std::function<void(qint64 ms)> hook);
    // Ends the calls waiting on the server on every connection of the process (any thread may call it): the
    // server is asked to cancel them, so each fails and its transaction rolls back; cut ends a remote call by
    // closing its sockets instead (a server that does not take the cancel). The program ending on a signal
    // must not wait for a row lock or a server that stopped. pendingForMs: only the calls pending at least that
    // long. Returns how many calls were pending (those found, cancelled or cut).
    static int EndCallsInProgress(bool cut = false, int pendingForMs = 0);

    // Opening a connection that was lost reconnects with the same login and reports connectionRestored.
    // While a lost connection waits for the watch that reconnects it in the background, Open() fails at once
    // as lost; OpenAgain() tries to reconnect in any case (the watch, an explicit log-on).
    void Open();
    void OpenAgain();
    void Close();
    bool Connected() const { return m_att != nullptr; }
    // The server went away under this connection and it was not opened again yet.
    bool Lost() const { return m_lost; }
    // Notes a failure on this connection: a lost connection drops its dead attachment (its transactions went
    // with it on the server) and reports connectionLost once. Other errors change nothing.
    void noteError(const EAppError &e);
    // One round trip to the server; a dead connection fails as lost (and is noted as above).
    void Ping();
    // Opens a lost connection again at once when the server answers within probeMs; true when connected.
    // A server found silent less than kActionProbeGapMs ago is not asked again (false at once), nor is any
    // while the program ends.
    bool reconnectNow(int probeMs = 1000);
    void setConnected(bool on) { on ? Open() : Close(); }
    // Set by the watch that reconnects a lost connection in the background: while lost, an action asks the
    // server at most once in kActionProbeGapMs (for kActionProbeMs) and otherwise fails at once as lost,
    // instead of each statement trying to reconnect on its own.
    void setReconnectsInBackground(bool on) { m_background = on; }
    bool reconnectsInBackground() const { return m_background; }

    // The database's default transaction ("trDef"). Statements and datasets no longer fall back on it: one
    // that is given no transaction runs in the open unit of work, else in a transaction of its own
    // (docs/architecture.md). It stays for code that names it explicitly.
    TFibTransaction *DefaultTransaction() const { return m_defaultTr; }

    // The transaction of the innermost unit of work open on this connection (TUnitOfWork sets it), or null.
    TFibTransaction *unitTransaction() const { return m_unitTr; }
    void setUnitTransaction(TFibTransaction *tr) { m_unitTr = tr; }

    // Next value of a generator (sequence), moved by a step of 1 to 1000 through the schema's procedure
    // sys_next_id (a database made before the procedure: the generator itself), in the unit of work open on
    // this connection, else in a short transaction of its own.
    qint64 Gen_Id(const QString &generator, qint64 step = 1);

    // Runs one statement text as it stands (no parameter parsing) in the given transaction, or in a
    // transaction of its own that is committed when tr is null.
    void ExecuteImmediate(const QString &sql, TFibTransaction *tr = nullptr);

    // Creates a new database file (or server database) and leaves it closed.
    static void CreateDatabase(const QString &name, const QString &user = QStringLiteral("SYSDBA"),
                               const QString &password = QString(), int pageSize = 8192,
                               const QString &defaultCharSet = QStringLiteral("UTF8"));
    static void DropDatabase(const QString &name, const QString &user = QStringLiteral("SYSDBA"),
                             const QString &password = QString());
    // Whether the server of a database name ("host:path", "host/port:path", "inet://host:port/path") has a
    // user of that name; asked through the server's service manager as its administrator, so that no
    // database is needed. Raises EFIBError when the server cannot be asked.
    static bool ServerUserExists(const QString &databaseName, const QString &adminUser,
                                 const QString &adminPassword, const QString &user);

    // The application's database: statements and datasets without a database of their own use it.
    static TFibDatabase *defaultDatabase();
    static void setDefaultDatabase(TFibDatabase *db);

    // Text conversion to and from the connection character set.
    QByteArray encode(const QString &text) const;
    QString decode(const char *data, int len) const;
    unsigned charSetId() const { return m_charSetId; }

    Firebird::IAttachment *attachment() const { return m_att; }
    // Raises "not connected" unless connected.
    Firebird::IAttachment *requireAttachment() const;

    // Statements prepared on this connection register here so that closing frees them first.
    void registerStatement(FibStatement *s);
    void unregisterStatement(FibStatement *s);
    void registerTransaction(TFibTransaction *t);
    void unregisterTransaction(TFibTransaction *t);

signals:
    void beforeDisconnect();
    void connectionLost();
    void connectionRestored();
    // An outermost unit of work began its transaction (unitTransaction()) on this connection.
    void unitBegun();

public:
    // What the reply watch knows of a call pending on this connection (the data layer only).
    struct CallState;
    CallState *callState() const { return m_call.get(); }

private:
    Firebird::IAttachment *m_att = nullptr;
    bool m_lost = false;
    bool m_closing = false;
    bool m_background = false;
    static constexpr int kActionProbeMs = 500, kActionProbeGapMs = 2000;
    bool serverFoundSilent() const;
    QElapsedTimer m_lastProbeFailed;
    std::shared_ptr<CallState> m_call;
    TFibTransaction *m_defaultTr = nullptr;
    TFibTransaction *m_unitTr = nullptr;
    unsigned m_charSetId = 0;
    bool m_utf8 = true;
    QString m_codec;
    QVector<FibStatement *> m_statements;
    QVector<TFibTransaction *> m_transactions;
    friend class TFibTransaction;
};

// A person's action (a tap or a key the program acts on) while it runs. Until the action has sent the commit
// of a write, a lost connection leaves nothing of it written (the server undoes what the connection held), so
// the person is told "not written" rather than asked to check the result. The application object opens one
// around each tap and key; nested ones (a tap in a window the action opened) count from their own start.
class TPersonsAction
{
public:
    TPersonsAction();
    ~TPersonsAction();
    TPersonsAction(const TPersonsAction &) = delete;
    TPersonsAction &operator=(const TPersonsAction &) = delete;
    // True inside an action that has not yet sent the commit of any write (on any connection).
    static bool nothingSent();

private:
    quint64 m_startedAt;
    TPersonsAction *m_outer;
};

// A transaction with explicit parameters. Default: read committed, record version, wait.
class TFibTransaction : public QObject
{
    Q_OBJECT
public:
    enum Isolation { ReadCommitted, Snapshot, Consistency };
    explicit TFibTransaction(QObject *owner = nullptr);
    ~TFibTransaction() override;

    TFibDatabase *DefaultDatabase() const { return m_db; }
    void setDefaultDatabase(TFibDatabase *db);

    Isolation isolation = ReadCommitted;
    bool recordVersion = true;
    bool wait = true;
    bool readOnly = false;
    int lockTimeout = -1; // seconds; -1: wait without limit (when wait is set)
    // Set on the transaction of a unit of work: only the unit commits it, never a statement's or a
    // dataset's commit-after-post.
    bool unitOfWork = false;

    void StartTransaction();
    void Commit();
    void CommitRetaining();
    void Rollback();
    void RollbackRetaining();
    bool Active() const { return m_tra != nullptr; }
    bool InTransaction() const { return Active(); }
    // Starts the transaction when it is not active (connecting its database first).
    void ensureActive();

    Firebird::ITransaction *handle() const { return m_tra; }
    // Called by the database when it disconnects: the transaction is rolled back.
    void detachFromDatabase();

signals:
    void beforeEnd();
    // Just before a commit that keeps the transaction open (a statement standing alone is written).
    void beforeCommitRetaining();

private:
    void startNow();
    void endStatements();
    // Counts a commit that carries a write as sent, for the person's action.
    void commitSent();
    TFibDatabase *m_db = nullptr;
    Firebird::ITransaction *m_tra = nullptr;
    bool m_wrote = false; // a statement other than a select ran since the last commit or rollback
    friend class TFibDatabase;
    friend class FibStatement;
};

// Firebird column types as the system tables number them (RDB$FIELD_TYPE).
enum class FibFieldType {
    Unknown,
    SmallInt,
    Integer,
    BigInt,
    Numeric, // smallint/integer/bigint with a negative scale
    Float,
    Double,
    Char,
    VarChar,
    Date,
    Time,
    TimeStamp,
    TextBlob,
    Blob,
    Boolean
};

// What the server says about one column of a result or one input parameter.
struct FibColumnInfo {
    QString name;     // the column's name in the result (its alias when it has one)
    QString alias;    // the alias as written (empty-equal to name when none)
    QString relation; // source table (empty for expressions)
    QString field;    // source column in that table
    QString owner;
    unsigned sqlType = 0; // SQL_xxx without the null flag
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charSet = 0;
    bool nullable = true;
    FibFieldType type = FibFieldType::Unknown;
    int rdbFieldType() const; // 7, 8, 16, 10, 27, 14, 37, 12, 13, 35, 261, 23
    bool isText() const { return type == FibFieldType::Char || type == FibFieldType::VarChar; }
};

// A prepared statement on the client library (positional "?" parameters). The layer above names
// parameters; this one converts values to and from the wire.
class FibStatement
{
public:
    FibStatement(TFibDatabase *db, TFibTransaction *tr);
    ~FibStatement();
    FibStatement(const FibStatement &) = delete;
    FibStatement &operator=(const FibStatement &) = delete;

    void prepare(const QString &sql);
    bool prepared() const { return m_stmt != nullptr; }
    void free();

    const QVector<FibColumnInfo> &columns() const { return m_out; }
    const QVector<FibColumnInfo> &inputs() const { return m_in; }
    bool isSelect() const; // opens a cursor
    unsigned statementType() const { return m_type; }

    // Runs the statement; a select opens its cursor, other statements leave their single output row
    // (EXECUTE PROCEDURE, RETURNING) ready for fetch().
    void execute(const QVector<QVariant> &params);
    // Next row into row; false at the end.
    bool fetch(QVector<QVariant> &row);
    void closeCursor();
    bool cursorOpen() const { return m_cursor != nullptr || m_singletonPending; }
    qint64 rowsAffected() const;

    TFibDatabase *database() const { return m_db; }
    TFibTransaction *transaction() const { return m_tr; }
    void setTransaction(TFibTransaction *tr) { m_tr = tr; }

private:
    void describe();
    QVariant readValue(const unsigned char *buf, int i);
    void writeParam(Firebird::IMessageMetadata *meta, unsigned char *buf, int i, const QVariant &v);

    TFibDatabase *m_db;
    TFibTransaction *m_tr;
    Firebird::IStatement *m_stmt = nullptr;
    Firebird::IResultSet *m_cursor = nullptr;
    Firebird::IMessageMetadata *m_outMeta = nullptr;
    Firebird::IMessageMetadata *m_inMeta = nullptr;
    Firebird::IMessageMetadata *m_coercedMeta = nullptr; // input message shaped after the last values
    QByteArray m_coercedKey;
    QVector<FibColumnInfo> m_in, m_out;
    QVector<unsigned> m_outOffsets, m_outNullOffsets;
    QByteArray m_outBuf;
    unsigned m_type = 0;
    bool m_singletonPending = false;
    friend class TFibDatabase;
    friend class TFibTransaction;
};

namespace FibDetail
{
// Raises EFIBError from a failed status (SQLCODE, first Firebird code, full server text).
[[noreturn]] void raise(const QString &message, int sqlCode = 0, long code = 0);
// Makes sure the embedded engine finds its lock folder and plug-ins; called before any client call.
void prepareEnvironment();
} // namespace FibDetail
