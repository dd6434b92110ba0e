/*
 * Loads the shell's settings in two steps: the settings store fills the program-wide values of the
 * Settings namespace, and CopyProgramSettings takes a snapshot of them into a ShellSettings. The
 * database name and log type come from "config.ini" instead. Later changes to the program-wide
 * values do not reach a snapshot until it is copied again.
 */
#include "shell/ShellSettings.h"

#include "core/IniFile.h"
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "shell/AdminPasswordFrm.h"

#include <QDir>

ShellSettings &ShellConfig()
{
    // Created at the first call and shared by every caller, who may change it through the
    // reference.
    static ShellSettings settings;
    return settings;
}

TeProgramSettings &MainSettingsStore()
{
    static TeProgramSettings store;
    return store;
}

// Leaves storeRefused, dataBaseName and logType untouched, as they have no program-wide value
// here.
void CopyProgramSettings(ShellSettings &s)
{
    using namespace Settings;
    s.codePage = CodePage;
    s.decodeMatrixSrc = DecodeMatrixSrc;
    s.setLog = SetLog;
    s.workStationID = WorkStationID;
    s.hallID = HallID;
    s.rootGrpID = RootGrpID;
    s.workDayTimeStart = WorkDayTimeStart;
    s.shellMode = ShellMode;
    s.printMode = Settings::PrintMode;
    s.cashPrinter = CashPrinter;
    s.oleObjectName = OleObjectName;
    s.printerBaudRate = PrinterBaudRate;
    s.cashPort = CashPort;
    s.cnlStartCmd = CnlStartCmd;
    s.cnlStopCmd = CnlStopCmd;
    s.cnlCheckCmd = CnlCheckCmd;
    s.cnlCheckCmd1 = CnlCheckCmd1;
    s.cnlInitCmd = CnlInitCmd;
    s.clubName = ClubName;
    s.cardPrefix = CardPrefix;
    s.cardPostfix = CardPostfix;
    s.dataTerminator = DataTerminator;
    s.timeOutInputInterval = TimeOutInputInterval;
    s.channelCnt = ChannelCnt;
    s.useCRC = UseCRC;
    s.commutatorType = CommutatorType;
    s.prefixTerm = PrefixTerm;
    s.comPort1 = ComPort1;
    s.comPort2 = ComPort2;
    s.comPort3 = ComPort3;
    s.comPortAttr1 = ComPortAttr1;
    s.comPortAttr2 = ComPortAttr2;
    s.comPortAttr3 = ComPortAttr3;
    s.proximityLength = ProximityLength;
    s.cardTimeOut = CardTimeOut;
    s.cardSkipFirst = CardSkipFirst;
    s.cardSkipLast = CardSkipLast;
    s.outPort1 = OutPort1;
    s.outPort2 = OutPort2;
    s.dataPrefix = DataPrefix;
    s.newCheckMode = Settings::NewCheckMode;
    s.cashUserName = CashUserName;
    s.cashPassword = CashPassword;
    s.orderTimeRefresh = OrderTimeRefresh;
    s.poolLightInterval = PoolLightInterval;
    s.tableChoiceMode = TableChoiceMode;
    s.waitForPriceChange = WaitForPriceChange;
    s.scaleType = ScaleType;
    s.scalePort = ScalePort;
    s.scaleOleName = ScaleOleName;
    s.mbPathToScript = MbPathToScript;
}

void LoadShellSettings(ShellSettings &s)
{
    TeProgramSettings &sts = MainSettingsStore();
    Settings::UndoSize = 0;
    try {
        sts.Loaded();
        sts.Open();
        // A failed load is shown but does not count as a refused store: storeRefused becomes true
        // only when ESettingsStoreError is thrown.
        if (!sts.LoadSettings())
            ShowError(sts.lastError());
        s.storeRefused = false;
    } catch (const ESettingsStoreError &e) {
        // The user learns why his settings are missing and what to do; the start ends there (the values the
        // program has are no till's: no login, no administrator password of this venue).
        ShowError(e.message());
        s.storeRefused = true;
    }
    // Assigned after the load, so it overrides whatever the store held for it.
    Settings::CanModifyReport = QStringLiteral("No");
    // Settings saved while the program runs hold from the next unit of work on, not from the next log-on.
    TUnitOfWork::setLockTimeout(Settings::DbLockTimeout);
    // Also reached after a refused store, so callers must check storeRefused before relying on the
    // values.
    CopyProgramSettings(s);
    // Resolved against the working folder, not the program's own. A missing key gives an empty
    // database name and the log type "none".
    const TIniFile ini(QDir::current().filePath(QStringLiteral("config.ini")));
    s.dataBaseName = ini.readString(QStringLiteral("System"), QStringLiteral("DataBaseName"), QString());
    s.logType = ini.readString(QStringLiteral("System"), QStringLiteral("LogType"), QStringLiteral("none"));
}

void LoadShellSettingsAtStart(ShellSettings &s)
{
    LoadShellSettings(s);
    // A refused store leaves no venue settings to set a password for, so this step is skipped.
    if (!s.storeRefused)
        SetUpAdminPasswordAtStart(s.dataBaseName);
}
