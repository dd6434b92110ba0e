/*
 * Answers the database interface without a database: connecting, queries and commands throw one
 * and the same EFIBError, while the connection test and the log-on return false. A transaction
 * only tracks its own open flag.
 */
#include "ShellDb.h"

#include "DbError.h"

namespace ShellDb {

namespace {
[[noreturn]] void unavailable() { throw EFIBError(-904, 335544375, QStringLiteral("database layer not available")); }
} // namespace

bool Connected() { return false; }
void Connect(const QString &, const QString &, const QString &, const QString &) { unavailable(); }
void Disconnect() {}
bool TryLogin(const QString &, const QString &, const QString &, QString *error)
{
    // Failure is told by the result, not by an exception; the caller may pass null when it does
    // not need the reason.
    if (error)
        *error = QStringLiteral("database layer not available");
    return false;
}
std::optional<Row> SelectOne(const QString &, const Params &) { unavailable(); }
QList<Row> Select(const QString &, const Params &) { unavailable(); }
void Exec(const QString &, const Params &) { unavailable(); }
Transaction::Transaction() = default;
Transaction::~Transaction() = default;
void Transaction::Commit() { m_open = false; }

} // namespace ShellDb
