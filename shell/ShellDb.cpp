#include "shell/ShellDb.h"

#include "core/DbError.h"
#include "core/FibDatabase.h"
#include "core/eFibQuery.h"

#include <memory>

namespace ShellDb
{

namespace
{

int g_transactionDepth = 0;

// The program's connection: the process's default database, created on first use.
TFibDatabase &database()
{
    static std::unique_ptr<TFibDatabase> own;
    if (!TFibDatabase::defaultDatabase()) {
        if (!own)
            own = std::make_unique<TFibDatabase>();
        TFibDatabase::setDefaultDatabase(own.get());
    }
    return *TFibDatabase::defaultDatabase();
}

QString connectionCharSet(const QString &codePage)
{
    const QString c = codePage.trimmed().toUpper();
    return c.isEmpty() ? QStringLiteral("WIN1251") : c;
}

void bind(TeFIBQuery &q, const Params &params)
{
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (TFibParam *p = q.ParamByName(it.key()))
            p->setValue(it.value());
    }
}

Row currentRow(TeFIBQuery &q)
{
    Row r;
    for (int i = 0; i < q.FieldCount(); ++i)
        r.insert(q.Fields(i)->FieldName().toLower(), q.Fields(i)->value());
    return r;
}

} // namespace

bool Connected()
{
    TFibDatabase *db = TFibDatabase::defaultDatabase();
    return db && db->Connected();
}

void Connect(const QString &databaseName, const QString &user, const QString &password,
             const QString &charset)
{
    TFibDatabase &db = database();
    if (db.Connected())
        db.Close();
    db.DataBaseName = databaseName;
    db.UserName = user;
    db.Password = password;
    db.CharSet = connectionCharSet(charset);
    db.Open();
    db.DefaultTransaction()->ensureActive();
}

void Disconnect()
{
    if (TFibDatabase *db = TFibDatabase::defaultDatabase(); db && db->Connected())
        db->Close();
}

bool TryLogin(const QString &databaseName, const QString &user, const QString &password, QString *error)
{
    try {
        TFibDatabase probe;
        probe.DataBaseName = databaseName;
        probe.UserName = user;
        probe.Password = password;
        if (TFibDatabase *db = TFibDatabase::defaultDatabase())
            probe.CharSet = db->CharSet;
        probe.Open();
        probe.Close();
        return true;
    } catch (const EFIBError &e) {
        if (error)
            *error = e.message();
        return false;
    }
}

namespace
{

void run(TeFIBQuery &q, const QString &sql, const Params &params)
{
    q.setSQL(sql);
    bind(q, params);
    // Outside a transaction every statement is written at once.
    q.AutoCommit = g_transactionDepth == 0;
    q.ExecQuery();
}

} // namespace

std::optional<Row> SelectOne(const QString &sql, const Params &params)
{
    TeFIBQuery q;
    run(q, sql, params);
    if (q.FieldCount() == 0 || q.Eof())
        return std::nullopt;
    Row r = currentRow(q);
    q.Close();
    return r;
}

QList<Row> Select(const QString &sql, const Params &params)
{
    TeFIBQuery q;
    run(q, sql, params);
    QList<Row> rows;
    while (q.Open() && !q.Eof()) {
        rows << currentRow(q);
        q.Next();
    }
    q.Close();
    return rows;
}

void Exec(const QString &sql, const Params &params)
{
    TeFIBQuery q;
    run(q, sql, params);
    q.Close();
}

Transaction::Transaction()
{
    database().DefaultTransaction()->ensureActive();
    ++g_transactionDepth;
    m_open = true;
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    --g_transactionDepth;
    try {
        database().DefaultTransaction()->RollbackRetaining();
    } catch (const EFIBError &) {
    }
}

void Transaction::Commit()
{
    if (!m_open)
        return;
    database().DefaultTransaction()->CommitRetaining();
    --g_transactionDepth;
    m_open = false;
}

} // namespace ShellDb
