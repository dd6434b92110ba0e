/*
 * Keeps one settings object for the program and fills it from the System group of config.ini in
 * the working folder.
 */
#include "ShellSettings.h"

#include <QDir>
#include <QSettings>

ShellSettings &ShellConfig()
{
    static ShellSettings settings;
    return settings;
}

void LoadShellSettings(ShellSettings &s)
{
    QSettings ini(QDir::current().filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("System"));
    // Goes through the keys the file has, so a missing key leaves its field as it was, while a key
    // with an empty value clears it.
    for (const QString &key : ini.childKeys()) {
        // Lowered once here, so the names compared below must be written in lower case.
        const QString k = key.toLower();
        const QString v = ini.value(key).toString();
        if (k == QLatin1String("databasename"))
            s.dataBaseName = v;
        else if (k == QLatin1String("codepage"))
            s.codePage = v;
        else if (k == QLatin1String("decodematrixsrc"))
            s.decodeMatrixSrc = v;
        else if (k == QLatin1String("logtype"))
            s.logType = v;
    }
    ini.endGroup();
    if (s.cashUserName.trimmed().isEmpty())
        s.cashUserName = kDefaultCashLogin.toUpper();
    if (s.cashPassword.trimmed().isEmpty())
        s.cashPassword = s.cashUserName.toLower();
}
