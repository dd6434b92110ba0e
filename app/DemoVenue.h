#pragma once

#include <QString>

// Prepares the working folder of the demo venue: the workstation's settings store with the demo's
// devices (the fiscal printer simulator; existing values are kept) and last "config.ini" naming the database,
// so that a folder without it is unfinished and a rerun of the creation completes it. The workstation login's
// rights come with the schema (db/90_grants.sql).
bool PrepareDemoWorkstation(const QString &databasePath, QString *error);

// Makes (or completes) the working folder of a workstation: "config.ini" naming the database and its
// connection character set, and the settings store with the workstation's id. Existing values are kept except
// the id.
bool PrepareWorkstationFolder(const QString &folder, const QString &database, int workStationId,
                              const QString &codePage, QString *error);
