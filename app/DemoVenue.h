#pragma once

#include <QString>

// Prepares the working folder of the demo venue: the workstation's settings store with the demo's
// devices (the fiscal printer simulator; existing values are kept) and the workstation login's
// privileges on the new database.
bool PrepareDemoWorkstation(const QString &databasePath, QString *error);
