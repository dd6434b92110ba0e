#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class TFibDatabase;

// Prepares the working folder of the demo venue: the workstation's settings store with the demo's
// devices (the fiscal printer simulator; existing values are kept) and last "config.ini" naming the database,
// so that a folder without it is unfinished and a rerun of the creation completes it. The workstation login's
// rights come with the schema (db/90_grants.sql).
bool PrepareDemoWorkstation(const QString &databasePath, QString *error);

// Why the folder the command runs in cannot give the new workstation its login: on a server the login's
// password is kept only in the settings store of a till's folder (where --create-database ran). Empty when it
// can (or the folder is made again from within, or the database is a local file); the login read is
// returned through the pointers. Raises ESettingsStoreError when the store cannot be opened.
QString WorkstationLoginSourceError(const QString &folder, const QString &database,
                                    QString *loginUser = nullptr, QString *loginPassword = nullptr);

// Makes (or completes) the working folder of a workstation: "config.ini" naming the database and its
// connection character set, and the settings store with the workstation's id and the workstation login of the
// folder the command runs in (a server's login password is kept only in the stores). Existing values are
// kept except the id.
bool PrepareWorkstationFolder(const QString &folder, const QString &database, int workStationId,
                              const QString &codePage, QString *error);

// The workstation login (CashUserName, CashPassword) that a working folder's settings store keeps, as stored
// (empty when a key is missing); false when the folder has no store. Raises ESettingsStoreError when the
// store cannot be read (another installation's key, a broken file).
bool ReadWorkstationLogin(const QString &folder, QString &user, QString &password);

// The server administrator's password hash a working folder's store keeps (the password the server last
// accepted there); empty when none. Raises ESettingsStoreError when the store cannot be read.
QString ReadServerAdminPasswordHash(const QString &folder);

// Writes the hand-over of a working folder's store (kHandOverFile) for its first start on another machine;
// returns the code that opens it. Raises ESettingsStoreError.
QString WriteWorkstationHandOver(const QString &folder);

// Writes settings into a working folder's store ("Section.Key" and value each), making the store when the
// folder has none. False, with the reason, when it cannot be written.
bool SaveWorkstationSettings(const QString &folder, const QList<std::pair<QString, QString>> &values,
                             QString *error);

// Makes workstation `target` a copy of workstation `source` in one unit: its row (currency, wallet, so the
// two share the cash desk's work day, and price type) when missing, and each of its groups, quick menu and
// printer lines that the target has none of yet. Returns what was done, a line each; raises EAppError when
// the source does not exist.
QStringList CopyWorkstation(TFibDatabase &db, int source, int target);
