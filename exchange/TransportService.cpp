/*
 * Sets up the transport manager from the program folder and config.ini, then runs script tables
 * through it. A run first closes an open default connection, and a local guard object opens it
 * again on every way out. Init fills the manager's settings before calling its own Init.
 */
#include "exchange/TransportService.h"

#include "core/FibDatabase.h"
#include "core/IniFile.h"
#include "core/ProgramFolder.h"

#include <exception>

QMap<QString, QString> ReadDriveMap(const QString &iniFile)
{
    QMap<QString, QString> drives;
    TIniFile ini(iniFile);
    for (const QString &key : ini.readSection(QStringLiteral("Drives"))) {
        const QString letter = key.trimmed().left(1).toUpper();
        // Both "d" and "D:" give drive "D"; a longer key such as "DE" is ignored, and the later of
        // two keys for one letter wins.
        if (key.trimmed().size() == 1 ||
            (key.trimmed().size() == 2 && key.trimmed().endsWith(QLatin1Char(':'))))
            drives[letter] = ini.readString(QStringLiteral("Drives"), key, QString()).trimmed();
    }
    return drives;
}

void TTransportService::Init(const QString &logType)
{
    tm.LogType = logType.isEmpty() ? QStringLiteral("none") : logType;
    tm.LogFolder = ProgramFolder();
    tm.Drives = ReadDriveMap(ProgramFile(QStringLiteral("config.ini")));
    tm.Init();
}

bool TTransportService::RunTransportScript(const QString &scriptFile)
{
    TFibDatabase *db = TFibDatabase::defaultDatabase();
    const bool wasConnected = db && db->Connected();
    if (wasConnected)
        db->Close();
    struct TReconnect {
        TFibDatabase *db;
        bool on;
        ~TReconnect() noexcept(false)
        {
            if (!on || db->Connected())
                return;
            // Open may throw out of this destructor only while no other exception is in flight; a
            // second one during unwinding would end the program.
            if (std::uncaught_exceptions() == 0) {
                db->Open();
                return;
            }
            try { // the run's own error goes on; a failed reconnection shows on the next statement
                db->Open();
            } catch (...) {
            }
        }
    } reconnect{db, wasConnected};

    QString error;
    if (!tm.ScriptDataSet().Load(scriptFile, &error)) {
        tm.ScriptDataSet().SetRows({});
        tm.ReportRunError(error);
        return false;
    }
    return tm.ExecuteScript();
}
