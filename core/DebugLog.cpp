/*
 * Appends stamped lines to the debug log while the switch is on, and masks secrets for display or
 * logging. The switch and folder are plain globals, set through the functions here.
 */
#include "core/DebugLog.h"

#include "core/ProgramFolder.h"
#include "core/ProgramLog.h"
#include "core/UiServices.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace
{
bool g_debugLog = false;
QString g_logFolder;
} // namespace

void SetDebugLogEnabled(bool on)
{
    g_debugLog = on;
}

bool DebugLogEnabled()
{
    return g_debugLog;
}

void SetDebugLogFolder(const QString &folder)
{
    g_logFolder = folder;
}

void WriteDebug(const QString &text)
{
    if (!g_debugLog)
        return;
    // The folder is looked up for each line, so a change takes effect with the next write.
    const QString dir = g_logFolder.isEmpty() ? ProgramFolder() : g_logFolder;
    QFile f(QDir(dir).filePath(QStringLiteral("debug_log.txt")));
    if (!OpenPrivateLog(f, QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&f);
    out << Clock().now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) << ": " << text << '\n';
}

QString HiddenSecret(const QString &text)
{
    return QString(text.size(), QLatin1Char('*'));
}

QString MaskSecret(const QString &text)
{
    // Sixteen characters become twelve stars and the last four.
    if (text.size() <= 4)
        return text;
    return QString(text.size() - 4, QLatin1Char('*')) + text.right(4);
}
