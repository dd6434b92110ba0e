#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The shell's statements on the program's database connection. Rows are maps of lower-case column
// names; parameters are bound by name (":name"). Errors throw EFIBError.
namespace ShellDb
{

using Row = QVariantMap;
using Params = QVariantMap;

bool Connected();
// (Re)connects the program's connection; throws EFIBError when it cannot.
void Connect(const QString &database, const QString &user, const QString &password, const QString &charset);
void Disconnect();
// Tries a login on a connection of its own, leaving the program's connection as it is. On failure,
// error holds the server's text.
bool TryLogin(const QString &database, const QString &user, const QString &password, QString *error);

std::optional<Row> SelectOne(const QString &sql, const Params &params = {});
QList<Row> Select(const QString &sql, const Params &params = {});
// Runs a statement, committing it at once unless a Transaction is open.
void Exec(const QString &sql, const Params &params = {});

// Statements run between construction and Commit() are written together or not at all: the
// destructor rolls back what was not committed.
class Transaction
{
public:
    Transaction();
    ~Transaction();
    void Commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    bool m_open = false;
};

} // namespace ShellDb
