#pragma once

#include "core/UiServices.h"
#include "exchange/Transport.h"

// The transport part of the exchange service: the workstation's transport manager and the run of a script
// file.
class TTransportService : public IExchangeService
{
public:
    TTranspManager tm;

    // Log type from config.ini [System] LogType; drive letters from config.ini [Drives].
    void Init(const QString &logType) override;
    // Reads the script table and runs it. The program's database connection is closed before the run and
    // opened again after it, also when the run ends by an exception (which then goes on to the caller). A
    // table that cannot be read fails with its text in the "Transfer" window and the log.
    bool RunTransportScript(const QString &scriptFile) override;
};

// The drive map of config.ini [Drives] ("D=/srv/exchange").
QMap<QString, QString> ReadDriveMap(const QString &iniFile);
