#pragma once

#include "core/Errors.h"

#include <QChar>
#include <QObject>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

// Settings store: the workstation's named settings (section, name, value, description) in one file,
// "config.cfg" in the program folder, protected with authenticated encryption under the store's key.
//
// File layout (all integers big-endian):
//   offset  size  field
//   0       8     magic "TLSTORE1"
//   8       2     format version (1)
//   10      4     PBKDF2 iteration count
//   14      16    salt
//   30      12    AES-GCM nonce (new for every write)
//   42      n     AES-256-GCM ciphertext of the table
//   42+n    16    GCM tag (the 42 header bytes are authenticated too)
// The cipher key is PBKDF2-HMAC-SHA256 of the key text (UTF-8) with the salt. The table is a 32-bit row
// count followed by the rows in order, each as four fields NAME, SECT, DESCR, VALUE, each a 32-bit byte
// length and UTF-8 bytes. Every change is written at once to a new file that replaces the old one, so a
// crash never leaves half a file; a file that cannot be read or decrypted is refused and left as it is.

class ESettingsStoreError : public EAppError
{
public:
    explicit ESettingsStoreError(const QString &message) : EAppError(ErrorKind::BadInput, message) {}
};

class TeProgramSettings : public QObject
{
public:
    struct Row {
        QString name;
        QString sect;
        QString descr;
        QString value;
    };

    explicit TeProgramSettings(QObject *parent = nullptr);
    ~TeProgramSettings() override;

    // The main store: DbName := "config.cfg" of the program folder, Key := the installation's key
    // (InstallationStoreKey, looked up at Open), with the key of earlier versions as OldKey. No file of the
    // folder names the key: whoever can write the folder could otherwise write a store of his own under a key
    // he named there (a "SettingsKey" line of config.ini is ignored).
    void Loaded();

    QString DbName;
    QString Key;
    // A key the file may still be protected with: a file that opens only under it is read and written
    // again under Key, only in the run that made the installation's key (InstallationKeyMadeInThisRun);
    // afterwards it is refused. Empty: none.
    QString OldKey;

    // Opens the store, creating an empty protected file when none exists. Throws ESettingsStoreError
    // when there is no key, or the file cannot be read, is damaged or was written under another key (the
    // file is left as it is and the store stays closed). The main store takes the folder's hand-over
    // (kHandOverFile) instead when its own key does not open the file or there is none.
    void Open();
    void Close();
    bool isOpen() const { return m_open; }

    // Writes one setting (found by name ignoring letter case, else appended). The value "null" leaves the
    // stored value as it is; an empty description leaves the stored description. False, with the reason
    // in lastError(), when the store is not open or the file cannot be written (the change is undone).
    bool SaveParam(const QString &section, const QString &name, const QString &value,
                   const QString &description);
    // Reads one setting; a missing row is written with the default, a row under another section, with
    // another description or with its name in other letter case is brought in line (its value kept).
    // Throws ESettingsStoreError when the store is not open.
    QString LoadParam(const QString &section, const QString &name, const QString &description,
                      const QString &defaultValue);
    // Deletes every row whose name is not in the list (exact comparison). Opens the store when closed.
    bool PackParams(const QStringList &names);
    // Reads "config.ini" and every setting into the program-wide values (namespace Settings), then packs
    // the store. False when the load stopped early or a write failed (lastError() tells why).
    bool LoadSettings();

    const std::vector<Row> &rows() const { return m_rows; }
    // Replaces every row of the open store and writes the file; false (and lastError) when it cannot.
    bool WriteRows(const std::vector<Row> &rows);
    QString lastError() const { return m_lastError; }

    // The key built into earlier versions: a store under it is moved to the installation's key at the
    // start that makes that key.
    static const char *const kDefaultStoreKey;

private:
    int find(const QString &name) const;
    // Takes the folder's hand-over into this store under Key (see kHandOverFile); raises when it cannot.
    void takeHandOver(const QString &handOver);
    // Opens the store with the rows given, in a new file under Key (a new salt).
    void rewriteUnderKey(std::vector<Row> rows);
    bool write(); // the whole table to disk; false (and lastError) on failure

    bool m_open = false;
    bool m_installationKey = false; // Key is the installation's, looked up at Open
    std::vector<Row> m_rows;
    QByteArray m_salt;
    QByteArray m_cipherKey;
    quint32 m_iterations = 0;
    QString m_lastError;
};

// The key of this installation's settings stores: a random key kept in a file of the program's user
// (InstallationKeyFile, readable by that user only), made at the first call when missing. Throws
// ESettingsStoreError when it can be neither read nor made.
QString InstallationStoreKey();
// Whether InstallationStoreKey made the key file in this run: the first start after an upgrade, the only
// one at which a store under the key built into earlier versions is taken.
bool InstallationKeyMadeInThisRun();
// "tavernalink/settings.key" in the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
QString InstallationKeyFile();

// A working folder made for another machine (another installation, whose key its store does not open)
// carries its settings over as a hand-over: this file beside the store, in the store's format under a
// one-time code that the making command prints and writes nowhere. The first start of the folder there,
// given the code in kHandOverCodeEnv, writes the rows into the store under that installation's key, removes
// the hand-over and keeps its id in the installation's list of hand-overs taken, so that the same hand-over
// is never taken again (a copy put back later cannot plant a store).
inline constexpr char kHandOverFile[] = "handover.cfg";
inline constexpr char kHandOverCodeEnv[] = "TAVERNALINK_HANDOVER_CODE";
// Writes the hand-over of `rows` into `folder`; returns its code in groups of four (raises
// ESettingsStoreError).
QString WriteHandOver(const QString &folder, const std::vector<TeProgramSettings::Row> &rows);
// The code as typed (letters in either case, blanks and dashes anywhere) in the form the hand-over is keyed
// by.
QString NormalHandOverCode(const QString &typed);
// The installation's list of hand-overs taken (beside its key file).
QString HandOversTakenFile();

// A new random password of the workstation login (letters and digits, long enough never to be guessed).
QString NewLoginPassword();

// The keys the loader reads, in order, and the list the store is packed with.
QStringList SettingKeyNames();
// The program-wide value of a setting key as text (numbers in their shortest decimal form); empty for an
// unknown key.
QString SettingValueText(const QString &key);
// The built-in word of the workstation's login (its default user name and password).
QString BuiltInCashWord();

// Program-wide setting values, one per key, named like the key. Filled by LoadSettings at start-up and
// after each save of the workstation settings form.
namespace Settings
{
// From "config.ini".
extern QString DatabaseName;
extern QString CodePage;
// Seconds a call on a server connection waits for the server's reply before a server that does not answer
// counts as a lost connection ([System] DbReplyTimeout of config.ini; 0: no limit).
extern int DbReplyTimeout;
// Seconds a write waits for rows another workstation holds before it is refused as a conflict naming that
// workstation ([System] DbLockTimeout of config.ini; 0: no limit).
extern int DbLockTimeout;
extern QString SkinName;
extern QString DecodeMatrixSrc;
extern QString Lang;
extern int NormalColor;
extern int ReservedColor;
extern int OccupiedColor;
extern int TextColor;
extern int CmdAttemptCount;
// From the settings store.
extern int ClmSetup;
extern int CommitAfter;
extern int UndoSize;
extern int CaseSensitive;
extern QString SetLog;
extern int WorkStationID;
extern QString HallID;
extern QString RootGrpID;
extern QString WorkDayTimeStart;
extern QString ShellMode;
extern QString ImportOperation;
extern QString ExportOperation;
extern QString AutoNewCheck;
extern QString PrintMode;
extern QString CashPrinter;
extern QString CanModifyReport;
extern QString OleObjectName;
extern QString PrinterAttr;
extern QString CashPrintConfirm;
extern QString PrintSubTotal;
extern QString PrintArticle;
extern int PrinterBaudRate;
extern int CashPort;
extern int PrintToCash;
extern QString IncomeNumFormat;
extern QString TransferNumFormat;
extern QString OutgoNumFormat;
extern QString InventoryNumFormat;
extern QString ReservNumFormat;
extern QString CnlStartCmd;
extern QString CnlStopCmd;
extern QString CnlCheckCmd;
extern QString CnlCheckCmd1;
extern QString CnlOpenCmd;
extern QString CnlCloseCmd;
extern QString CnlClearCmd;
extern QString CnlStartCmd1;
extern QString CnlInitCmd;
extern QString CnlAcknowledgeCmd;
extern QString CnlReadyCmd;
extern QString ClubName;
extern QString CardPrefix;
extern QString CardPostfix;
extern quint16 DataTerminator;
extern int TimeOutInputInterval;
extern int ChannelCnt;
extern QString UseCRC;
extern QString CommutatorType;
extern QString EncoderIPAddr;
extern QString SecureServerTask;
extern QChar PrefixTerm;
extern int EncoderTCPPort;
extern QString ComPort1;
extern QString ComPort2;
extern QString ComPort3;
extern int ComPortAttr1;
extern int ComPortAttr2;
extern int ComPortAttr3;
extern int ProximityLength;
extern int CardTimeOut;
extern int CardSkipFirst;
extern int CardSkipLast;
extern QString OutPort1;
extern QString OutPort2;
extern quint16 DataPrefix;
extern QString UseConfirm;
extern QString NewCheckMode;
extern QString CloseCheckMode;
extern QString CashPassword;
extern QString AdminPasswordHash;
// The hash of the server administrator's password the server last accepted here: quitting is checked
// against it while the server cannot be reached.
extern QString ServerAdminPasswordHash;
extern QString CashUserName;
extern QString UsePartialCredit;
extern QString CashFilter;
extern int WorkSchCtrlMode;
extern int PrevSchCtrlMode;
extern QString CanPrintTable;
extern QString CanSortTable;
extern QString CanExportTable;
extern double FreeDiscountLimit;
extern QString ShowClientInfo;
extern int AssortBtnCount;
extern int RepBtnCount;
extern int CtrlButtonHeight;
extern int IconWidth;
extern int GrpBtnCount;
extern int OrderTimeRefresh;
extern int LogoutInterval;
extern int PoolLightInterval;
extern int ClientAutoInsTimer;
extern double TimeCheckInterval;
extern int CellWidth;
extern int CellHeight;
extern QString InsertRecordMode;
extern QString TableChoiceMode;
extern QString WaitForPriceChange;
extern QString AssortOrder;
extern QString ScaleType;
extern QString ScalePort;
extern QString ScaleTCPPort;
extern QString CanModifyWeight;
extern QString ScaleOleName;
extern int ScaleTimeOut;
extern QString MbPathToUpdate;
extern QString MbPathToScript;
extern QString AutorunPassword;
extern int MbExecInterval;
extern QString SyncPort;
extern QString SyncURL;
extern QString NightTimeStart;
// Passwords of the fiscal printers' drivers (secrets: never logged).
extern QString FiscalAccessPassword;
extern QString FiscalOperatorPassword;
// The MiniFP54 register's access code for reports and the Mariya301 register's operator code.
extern QString FiscalReportCode;
extern QString FiscalOperatorCode;
// The six-digit operator password of the "DatecsFP3141T" family.
extern QString DatecsOperatorPassword6;
// The Shtrih-M passwords: tax inspector, administrator, operator.
extern QString ShtrihNIPassword;
extern QString ShtrihAdminPassword;
extern QString ShtrihOperatorPassword;

// Back to the values before the first load (tests).
void ResetSettingValues();
} // namespace Settings
