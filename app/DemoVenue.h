#pragma once

#include <QString>

// Prepares the working folder of the demo venue: the workstation's settings store with the demo's
// devices (the fiscal printer simulator; existing values are kept). The workstation login's rights come with
// the schema (db/90_grants.sql).
bool PrepareDemoWorkstation(const QString &databasePath, QString *error);
