#pragma once

#include <QString>

// Prepares the working folder of the demo venue: "config.ini" naming the database and the workstation's
// settings store with the demo's devices (the fiscal printer simulator). Existing values are kept.
bool PrepareDemoWorkstation(const QString &databasePath, QString *error);
