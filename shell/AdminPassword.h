#pragma once

#include <QString>

// The database administrator's password for the administrator log-in (Ctrl+Shift+Tab). A server checks
// it itself; the embedded engine lets any password in, so for a database file opened in-process the
// program checks the password against a salted hash kept in the settings store (AdminPasswordHash).
// There is no default: until the venue sets a password (first start, --create-database, the panel's
// "Пароль администратора") the administrator log-in to an embedded database is closed.
//
// Stored form: "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>".

// A new stored form of the password, with a random salt.
QString HashAdminPassword(const QString &password);

// Whether the password matches the stored form; a malformed stored form matches nothing.
bool CheckAdminPassword(const QString &password, const QString &stored);

// Whether the stored form holds a password the venue set. Empty is none; so is the hash of the engine's
// default password that earlier versions stored as the default in every new settings store.
bool AdminPasswordIsSet(const QString &stored);

// Whether a database name opens a file through the embedded engine rather than reaching a server
// ("host:path", "host/port:path", "inet://...").
bool IsEmbeddedDatabaseName(const QString &databaseName);
