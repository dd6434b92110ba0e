/*
 * Resolves file names against one process-wide folder, looked up anew at each call.
 */
#include "core/ProgramFolder.h"

#include <QDir>

namespace
{
QString g_folder;
}

QString ProgramFolder()
{
    return g_folder.isEmpty() ? QDir::currentPath() : g_folder;
}

void setProgramFolder(const QString &folder)
{
    g_folder = folder;
}

QString ProgramFile(const QString &name)
{
    // An absolute name comes back unchanged, outside the folder.
    return QDir(ProgramFolder()).filePath(name);
}
