#pragma once

#include <QString>

// The folder the program keeps its files in ("config.ini", "config.cfg", "locale.s3db", "desktop",
// "obliges.ini"): the working folder unless set otherwise (tests point it at a temporary folder).
QString ProgramFolder();
void setProgramFolder(const QString &folder); // empty: the working folder again
// A file name inside the program folder.
QString ProgramFile(const QString &name);
