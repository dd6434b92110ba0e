#pragma once

#include <QString>

// The settings the shell reads, as loaded at start-up (store keys and "config.ini"). One copy is current
// for the whole program (ShellConfig()); tests fill their own.
struct ShellSettings {
    // The settings store could not be opened (another installation's, damaged): said, and the start ends.
    bool storeRefused = false;
    // config.ini [System]
    QString dataBaseName;
    QString codePage = QStringLiteral("Win1251");
    QString decodeMatrixSrc;
    QString logType = QStringLiteral("none");
    // System
    QString setLog;
    int workStationID = 1;
    QString hallID;
    QString rootGrpID;
    QString workDayTimeStart;
    QString shellMode = QStringLiteral("No");
    // Printing
    QString printMode = QStringLiteral("Standard");
    QString cashPrinter;
    QString oleObjectName;
    int printerBaudRate = 9600;
    int cashPort = 1;
    // Commands
    QString cnlStartCmd, cnlStopCmd, cnlCheckCmd, cnlCheckCmd1, cnlInitCmd;
    // Periphery
    QString clubName;
    QString cardPrefix;
    QString cardPostfix;
    int dataTerminator = 32;
    int timeOutInputInterval = 1000;
    int channelCnt = 0;
    QString useCRC = QStringLiteral("Yes");
    QString commutatorType;
    QChar prefixTerm = QLatin1Char(';');
    QString comPort1, comPort2, comPort3;
    int comPortAttr1 = 1, comPortAttr2 = 1, comPortAttr3 = 1;
    int proximityLength = 0;
    int cardTimeOut = 100;
    int cardSkipFirst = 0;
    int cardSkipLast = 0;
    QString outPort1, outPort2;
    int dataPrefix = 0;
    // Privilages
    QString newCheckMode;
    QString cashUserName;
    QString cashPassword;
    // Defaults
    int orderTimeRefresh = 0;
    int poolLightInterval = 0;
    QString tableChoiceMode;
    QString waitForPriceChange = QStringLiteral("No");
    // Scales
    QString scaleType;
    QString scalePort;
    QString scaleOleName;
    // Mobile
    QString mbPathToScript;

    bool debugLog() const { return setLog == QLatin1String("debug"); }
    bool fiscalMode() const
    {
        return printMode == QLatin1String("Fiscal") || printMode == QLatin1String("Double");
    }
};

ShellSettings &ShellConfig();

class TeProgramSettings;

// The workstation's settings store (the main window's "sts").
TeProgramSettings &MainSettingsStore();
// Opens the settings store, loads every setting into the program-wide values and takes the ones the
// shell reads, with the database name and the transport log type of "config.ini" in the working folder.
void LoadShellSettings(ShellSettings &s);
// The same at start-up, then the administrator password of a first start (AdminPasswordFrm.h).
void LoadShellSettingsAtStart(ShellSettings &s);
// Takes the shell's settings from the program-wide values as they are.
void CopyProgramSettings(ShellSettings &s);
