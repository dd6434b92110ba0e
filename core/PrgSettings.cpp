/*
 * Keeps a workstation's settings in one encrypted file of rows and loads them, together with the
 * start-up values of config.ini, into the variables of namespace Settings. Loaded chooses the file
 * and the kind of key, Open decrypts the rows into memory or creates an empty store, and
 * LoadSettings then walks the key table and converts each row's text to its variable. Changes are
 * made to the rows in memory first and the whole file is then written again; when the write fails,
 * the former rows come back. A folder prepared on another machine brings its settings in a second
 * store of the same format, locked with a one-time code, which Open takes over and writes again
 * under this installation's own key.
 */
#include "core/PrgSettings.h"

#include "core/IniFile.h"
#include "core/LocaleText.h"
#include "core/ProgramFolder.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <unistd.h>

#include <variant>

namespace
{

// The workstation's database login when none is configured (user in capitals, password in lower case).
constexpr char kBuiltInCashWord[] = "cashier";
// No administrator password until the venue sets one (first start, --create-database or the panel).
constexpr char16_t kDefaultAdminPasswordHash[] = u"";

// The file begins with a clear header of 42 bytes: magic (8), version (2), rounds (4), salt (16)
// and nonce (12). The encrypted rows follow and a 16-byte tag ends the file. Open and decrypt use
// the resulting offsets 8, 10, 14 and 30 as plain numbers, so a change in a size or in the order
// has to be made there too.
const QByteArray kMagic("TLSTORE1", 8);
constexpr quint16 kFormatVersion = 1;
// Rounds of the key derivation. The number is written into the header, but Open accepts no other
// one, so with a changed value every store already written would be refused.
constexpr quint32 kIterations = 100000;
constexpr int kHeaderSize = 42;
constexpr int kSaltSize = 16;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

} // namespace

namespace Settings
{
// The program-wide values. The initial ones stand until LoadSettings runs, and a number also keeps
// them when its stored text cannot be read. They are separate from the defaults of the key table,
// which are what a missing row receives.
QString DatabaseName;
QString CodePage = QStringLiteral("Win1251");
int DbReplyTimeout = 5;
int DbLockTimeout = 5;
QString SkinName;
QString DecodeMatrixSrc;
QString Lang;
int NormalColor = 32768;
int ReservedColor = 16711680;
int OccupiedColor = 255;
int TextColor = 16777215;
// Stays 1 until LoadSettings; from then on a missing or too small entry of config.ini gives 10.
int CmdAttemptCount = 1;
int ClmSetup = 1;
int CommitAfter = 1;
// 10 before the load; a store without the row gives 100, the default in the key table.
// CanModifyReport, RepBtnCount and LogoutInterval differ between the two places in the same way.
int UndoSize = 10;
int CaseSensitive = 0;
QString SetLog = QStringLiteral("");
int WorkStationID = 1;
QString HallID = QStringLiteral("");
QString RootGrpID = QStringLiteral("");
QString WorkDayTimeStart = QStringLiteral("");
QString ShellMode = QStringLiteral("No");
QString ImportOperation = QStringLiteral("");
QString ExportOperation = QStringLiteral("");
QString AutoNewCheck = QStringLiteral("");
QString PrintMode = QStringLiteral("Standard");
QString CashPrinter = QStringLiteral("");
QString CanModifyReport = QStringLiteral("Yes");
QString OleObjectName = QStringLiteral("");
QString PrinterAttr = QStringLiteral("");
QString CashPrintConfirm = QStringLiteral("");
QString PrintSubTotal = QStringLiteral("");
QString PrintArticle = QStringLiteral("");
int PrinterBaudRate = 9600;
int CashPort = 1;
int PrintToCash = 0;
QString IncomeNumFormat = QStringLiteral("[nnnnn]");
QString TransferNumFormat = QStringLiteral("[nnnnn]");
QString OutgoNumFormat = QStringLiteral("[nnnnn]");
QString InventoryNumFormat = QStringLiteral("[nnnnn]");
QString ReservNumFormat = QStringLiteral("[nnnnn]");
QString CnlStartCmd = QStringLiteral("");
QString CnlStopCmd = QStringLiteral("");
QString CnlCheckCmd = QStringLiteral("");
QString CnlCheckCmd1 = QStringLiteral("");
QString CnlOpenCmd = QStringLiteral("");
QString CnlCloseCmd = QStringLiteral("");
QString CnlClearCmd = QStringLiteral("");
QString CnlStartCmd1 = QStringLiteral("");
QString CnlInitCmd = QStringLiteral("");
QString CnlAcknowledgeCmd = QStringLiteral("");
QString CnlReadyCmd = QStringLiteral("");
QString ClubName = QStringLiteral("");
QString CardPrefix = QStringLiteral("");
QString CardPostfix = QStringLiteral("");
quint16 DataTerminator = 9;
int TimeOutInputInterval = 1000;
int ChannelCnt = 0;
QString UseCRC = QStringLiteral("Yes");
QString CommutatorType = QStringLiteral("");
QString EncoderIPAddr = QStringLiteral("");
QString SecureServerTask = QStringLiteral("InternalAccess");
// One character, taken from the start of the stored text; an empty text gives the semicolon again.
QChar PrefixTerm = QChar(u';');
int EncoderTCPPort = 0;
QString ComPort1 = QStringLiteral("");
QString ComPort2 = QStringLiteral("");
QString ComPort3 = QStringLiteral("");
int ComPortAttr1 = 1;
int ComPortAttr2 = 1;
int ComPortAttr3 = 1;
int ProximityLength = 0;
int CardTimeOut = 100;
int CardSkipFirst = 0;
int CardSkipLast = 0;
QString OutPort1 = QStringLiteral("");
QString OutPort2 = QStringLiteral("");
quint16 DataPrefix = 0;
QString UseConfirm = QStringLiteral("Yes");
QString NewCheckMode = QStringLiteral("");
QString CloseCheckMode = QStringLiteral("");
QString CashPassword = QString::fromLatin1(kBuiltInCashWord);
QString CashUserName = QString::fromLatin1(kBuiltInCashWord);
QString AdminPasswordHash = QString::fromUtf16(kDefaultAdminPasswordHash);
QString ServerAdminPasswordHash;
QString UsePartialCredit = QStringLiteral("Yes");
QString CashFilter = QStringLiteral("");
int WorkSchCtrlMode = 0;
int PrevSchCtrlMode = 0;
QString CanPrintTable = QStringLiteral("Yes");
QString CanSortTable = QStringLiteral("Yes");
QString CanExportTable = QStringLiteral("Yes");
double FreeDiscountLimit = 0.0;
QString ShowClientInfo = QStringLiteral("No");
int AssortBtnCount = 10;
int RepBtnCount = 8;
int CtrlButtonHeight = 28;
int IconWidth = 48;
int GrpBtnCount = 9;
int OrderTimeRefresh = 0;
int LogoutInterval = 1000;
int PoolLightInterval = 0;
int ClientAutoInsTimer = 0;
double TimeCheckInterval = 0.0;
int CellWidth = 80;
int CellHeight = 80;
QString InsertRecordMode = QStringLiteral("No");
QString TableChoiceMode = QStringLiteral("");
QString WaitForPriceChange = QStringLiteral("No");
QString AssortOrder = QStringLiteral("");
QString ScaleType = QStringLiteral("");
QString ScalePort = QStringLiteral("");
QString ScaleTCPPort = QStringLiteral("");
QString CanModifyWeight = QStringLiteral("Yes");
QString ScaleOleName = QStringLiteral("");
int ScaleTimeOut = 60;
QString MbPathToUpdate = QStringLiteral("");
QString MbPathToScript = QStringLiteral("");
QString AutorunPassword = QStringLiteral("");
int MbExecInterval = 1000;
QString SyncPort = QStringLiteral("1024");
QString SyncURL = QStringLiteral("");
QString NightTimeStart = QStringLiteral("");
QString FiscalAccessPassword = QStringLiteral("000000");
QString FiscalOperatorPassword = QStringLiteral("0000");
QString FiscalReportCode = QStringLiteral("85937");
QString FiscalOperatorCode = QStringLiteral("01");
QString DatecsOperatorPassword6 = QStringLiteral("839517");
QString ShtrihNIPassword = QStringLiteral("0");
QString ShtrihAdminPassword = QStringLiteral("30");
QString ShtrihOperatorPassword = QStringLiteral("1");

// Puts the variables back to the values of their definitions above, without touching config.ini or
// the store. The two lists are kept equal by hand: a variable added above and forgotten here would
// carry its value over from an earlier load.
void ResetSettingValues()
{
    DatabaseName.clear();
    CodePage = QStringLiteral("Win1251");
    DbReplyTimeout = 5;
    DbLockTimeout = 5;
    SkinName.clear();
    DecodeMatrixSrc.clear();
    Lang.clear();
    NormalColor = 32768;
    ReservedColor = 16711680;
    OccupiedColor = 255;
    TextColor = 16777215;
    CmdAttemptCount = 1;
    ClmSetup = 1;
    CommitAfter = 1;
    UndoSize = 10;
    CaseSensitive = 0;
    SetLog = QStringLiteral("");
    WorkStationID = 1;
    HallID = QStringLiteral("");
    RootGrpID = QStringLiteral("");
    WorkDayTimeStart = QStringLiteral("");
    ShellMode = QStringLiteral("No");
    ImportOperation = QStringLiteral("");
    ExportOperation = QStringLiteral("");
    AutoNewCheck = QStringLiteral("");
    PrintMode = QStringLiteral("Standard");
    CashPrinter = QStringLiteral("");
    CanModifyReport = QStringLiteral("Yes");
    OleObjectName = QStringLiteral("");
    PrinterAttr = QStringLiteral("");
    CashPrintConfirm = QStringLiteral("");
    PrintSubTotal = QStringLiteral("");
    PrintArticle = QStringLiteral("");
    PrinterBaudRate = 9600;
    CashPort = 1;
    PrintToCash = 0;
    IncomeNumFormat = QStringLiteral("[nnnnn]");
    TransferNumFormat = QStringLiteral("[nnnnn]");
    OutgoNumFormat = QStringLiteral("[nnnnn]");
    InventoryNumFormat = QStringLiteral("[nnnnn]");
    ReservNumFormat = QStringLiteral("[nnnnn]");
    CnlStartCmd = QStringLiteral("");
    CnlStopCmd = QStringLiteral("");
    CnlCheckCmd = QStringLiteral("");
    CnlCheckCmd1 = QStringLiteral("");
    CnlOpenCmd = QStringLiteral("");
    CnlCloseCmd = QStringLiteral("");
    CnlClearCmd = QStringLiteral("");
    CnlStartCmd1 = QStringLiteral("");
    CnlInitCmd = QStringLiteral("");
    CnlAcknowledgeCmd = QStringLiteral("");
    CnlReadyCmd = QStringLiteral("");
    ClubName = QStringLiteral("");
    CardPrefix = QStringLiteral("");
    CardPostfix = QStringLiteral("");
    DataTerminator = 9;
    TimeOutInputInterval = 1000;
    ChannelCnt = 0;
    UseCRC = QStringLiteral("Yes");
    CommutatorType = QStringLiteral("");
    EncoderIPAddr = QStringLiteral("");
    SecureServerTask = QStringLiteral("InternalAccess");
    PrefixTerm = QChar(u';');
    EncoderTCPPort = 0;
    ComPort1 = QStringLiteral("");
    ComPort2 = QStringLiteral("");
    ComPort3 = QStringLiteral("");
    ComPortAttr1 = 1;
    ComPortAttr2 = 1;
    ComPortAttr3 = 1;
    ProximityLength = 0;
    CardTimeOut = 100;
    CardSkipFirst = 0;
    CardSkipLast = 0;
    OutPort1 = QStringLiteral("");
    OutPort2 = QStringLiteral("");
    DataPrefix = 0;
    UseConfirm = QStringLiteral("Yes");
    NewCheckMode = QStringLiteral("");
    CloseCheckMode = QStringLiteral("");
    CashPassword = QString::fromLatin1(kBuiltInCashWord);
    CashUserName = QString::fromLatin1(kBuiltInCashWord);
    AdminPasswordHash = QString::fromUtf16(kDefaultAdminPasswordHash);
    ServerAdminPasswordHash.clear();
    UsePartialCredit = QStringLiteral("Yes");
    CashFilter = QStringLiteral("");
    WorkSchCtrlMode = 0;
    PrevSchCtrlMode = 0;
    CanPrintTable = QStringLiteral("Yes");
    CanSortTable = QStringLiteral("Yes");
    CanExportTable = QStringLiteral("Yes");
    FreeDiscountLimit = 0.0;
    ShowClientInfo = QStringLiteral("No");
    AssortBtnCount = 10;
    RepBtnCount = 8;
    CtrlButtonHeight = 28;
    IconWidth = 48;
    GrpBtnCount = 9;
    OrderTimeRefresh = 0;
    LogoutInterval = 1000;
    PoolLightInterval = 0;
    ClientAutoInsTimer = 0;
    TimeCheckInterval = 0.0;
    CellWidth = 80;
    CellHeight = 80;
    InsertRecordMode = QStringLiteral("No");
    TableChoiceMode = QStringLiteral("");
    WaitForPriceChange = QStringLiteral("No");
    AssortOrder = QStringLiteral("");
    ScaleType = QStringLiteral("");
    ScalePort = QStringLiteral("");
    ScaleTCPPort = QStringLiteral("");
    CanModifyWeight = QStringLiteral("Yes");
    ScaleOleName = QStringLiteral("");
    ScaleTimeOut = 60;
    MbPathToUpdate = QStringLiteral("");
    MbPathToScript = QStringLiteral("");
    AutorunPassword = QStringLiteral("");
    MbExecInterval = 1000;
    SyncPort = QStringLiteral("1024");
    SyncURL = QStringLiteral("");
    NightTimeStart = QStringLiteral("");
    FiscalAccessPassword = QStringLiteral("000000");
    FiscalOperatorPassword = QStringLiteral("0000");
    FiscalReportCode = QStringLiteral("85937");
    FiscalOperatorCode = QStringLiteral("01");
    DatecsOperatorPassword6 = QStringLiteral("839517");
    ShtrihNIPassword = QStringLiteral("0");
    ShtrihAdminPassword = QStringLiteral("30");
    ShtrihOperatorPassword = QStringLiteral("1");
}
} // namespace Settings

namespace
{

using Target = std::variant<QString *, int *, double *, QChar *, quint16 *>;

// One setting: the row it is stored in, its default as text, its description and the variable it
// fills. The kind of pointer held in target decides how the text is converted, so a setting of a
// new type needs an alternative in Target and a branch in both LoadSettings and SettingValueText.
struct KeyDef {
    const char16_t *section;
    const char16_t *key;
    const char16_t *def; // nullptr: the built-in login word
    // Number under which GetLocaleText looks up the translated description; descr is the text used
    // when there is none.
    int textId;          // of the description, module "Config"
    const char16_t *descr;
    Target target;
};

// In the order the loader reads them, which is also the order of the rows of a new store. DataTerminator
// is read twice (the first read decides its default); NightTimeStart is kept for the settings form.
const KeyDef kKeys[] = {
    {u"System", u"ClmSetup", u"1", 1, u"Рарешение настройки колонок в таблицах (0-выкл.,1-вкл.)",
     &Settings::ClmSetup},
    {u"System", u"CommitAfter", u"1", 2, u"Интервал сброса данных в базу при загрузке таблицы",
     &Settings::CommitAfter},
    {u"System", u"UndoSize", u"100", 3,
     u"Макс.кол-во операций в истории изменений в таблице в теч.работы с ней", &Settings::UndoSize},
    {u"System", u"CaseSensitive", u"0", 4, u"Регистрозависимый поиск в таблицах (0-выкл.,1-вкл.)",
     &Settings::CaseSensitive},
    {u"System", u"SetLog", u"", 5, u"Логирование com-порта", &Settings::SetLog},
    {u"System", u"WorkStationID", u"01", 6, u"Идентификатор отдела (точки)", &Settings::WorkStationID},
    {u"System", u"HallID", u"", 7, u"Идентификатор зала", &Settings::HallID},
    {u"System", u"RootGrpID", u"", 8, u"Стартовая группа товаров", &Settings::RootGrpID},
    {u"System", u"WorkDayTimeStart", u"", 9, u"Время начала работы смены.", &Settings::WorkDayTimeStart},
    {u"System", u"ShellMode", u"No", 10, u"Запуск в модальном режиме (Yes, No)", &Settings::ShellMode},
    {u"System", u"ImportOperation", u"", 112, u"Операция импорта", &Settings::ImportOperation},
    {u"System", u"ExportOperation", u"", 113, u"Операция экспорта", &Settings::ExportOperation},
    {u"Printing", u"AutoNewCheck", u"", 11, u"Автоматическое создание нового чека после печати",
     &Settings::AutoNewCheck},
    {u"Printing", u"PrintMode", u"Standard", 12,
     u"Режим печати счета (Standard-обычный,Fiscal-фискальный,Double-двойной)", &Settings::PrintMode},
    {u"Printing", u"CashPrinter", u"", 13,
     u"Название фискального принтера (кассы) /DatecsFP3530T, Mariya301, SamsungER350/",
     &Settings::CashPrinter},
    {u"Printing", u"CanModifyReport", u"No", 14, u"Возможность редактирования сформированных отчетов",
     &Settings::CanModifyReport},
    {u"Printing", u"OleObjectName", u"", 15, u"Имя Ole-объекта для подключения фискального регистратора",
     &Settings::OleObjectName},
    {u"Printing", u"PrinterAttr", u"", 16, u"Доп.режимы принтера", &Settings::PrinterAttr},
    {u"Printing", u"CashPrintConfirm", u"", 17, u"Подтверждение печати на кассу",
     &Settings::CashPrintConfirm},
    {u"Printing", u"PrintSubTotal", u"", 18, u"Печатать предварительный итог", &Settings::PrintSubTotal},
    {u"Printing", u"PrintArticle", u"", 19, u"Печатать код товара перед названием", &Settings::PrintArticle},
    {u"Printing", u"PrinterBaudRate", u"9600", 20, u"Скорость COM-порта принтера",
     &Settings::PrinterBaudRate},
    {u"Printing", u"CashPort", u"1", 21, u"Номер COM-порта регистратора", &Settings::CashPort},
    {u"Printing", u"PrintToCash", u"0", 22, u"Автоматическая фискализация (0-выкл.,1-вкл.)",
     &Settings::PrintToCash},
    {u"Formats", u"IncomeNumFormat", u"[nnnnn]", 23, u"Шаблон номера приходной накладной",
     &Settings::IncomeNumFormat},
    {u"Formats", u"TransferNumFormat", u"[nnnnn]", 24, u"Шаблон номера накладной производства",
     &Settings::TransferNumFormat},
    {u"Formats", u"OutgoNumFormat", u"[nnnnn]", 25, u"Шаблон номера накладной перемещения",
     &Settings::OutgoNumFormat},
    {u"Formats", u"InventoryNumFormat", u"[nnnnn]", 26, u"Шаблон номера расходной накладной",
     &Settings::InventoryNumFormat},
    {u"Formats", u"ReservNumFormat", u"[nnnnn]", 33, u"Шаблон номера заявки на поселение",
     &Settings::ReservNumFormat},
    {u"Commands", u"CnlStartCmd", u"", 44, u"Команда включения канала", &Settings::CnlStartCmd},
    {u"Commands", u"CnlStopCmd", u"", 45, u"Команда выключения канала", &Settings::CnlStopCmd},
    {u"Commands", u"CnlCheckCmd", u"", 46, u"Команда проверки состояния канала", &Settings::CnlCheckCmd},
    {u"Commands", u"CnlCheckCmd1", u"", 47, u"Команда проверки состояния канала >8", &Settings::CnlCheckCmd1},
    {u"Commands", u"CnlOpenCmd", u"", 48, u"Команда аварийного открытия", &Settings::CnlOpenCmd},
    {u"Commands", u"CnlCloseCmd", u"", 49, u"Команда отмены аварийного открытия", &Settings::CnlCloseCmd},
    {u"Commands", u"CnlClearCmd", u"", 50, u"Команда очистки состояния", &Settings::CnlClearCmd},
    {u"Commands", u"CnlStartCmd1", u"", 51, u"Команда включения канала выхода", &Settings::CnlStartCmd1},
    {u"Commands", u"CnlInitCmd", u"", 52, u"Команда инициализации канала", &Settings::CnlInitCmd},
    {u"Commands", u"CnlAcknowledgeCmd", u"", 53, u"Команда продтверждения", &Settings::CnlAcknowledgeCmd},
    {u"Commands", u"CnlReadyCmd", u"", 54, u"Шаблон ответа о готовности", &Settings::CnlReadyCmd},
    {u"Periphery", u"ClubName", u"", 39, u"Наименование заведения", &Settings::ClubName},
    {u"Periphery", u"CardPrefix", u"", 40, u"Префикс", &Settings::CardPrefix},
    {u"Periphery", u"CardPostfix", u"", 41, u"Постфикс", &Settings::CardPostfix},
    {u"Periphery", u"DataTerminator", u"32", 42, u"Код окончания пакета", &Settings::DataTerminator},
    {u"Periphery", u"TimeOutInputInterval", u"1000", 43, u"Время задержки при считывании",
     &Settings::TimeOutInputInterval},
    {u"Periphery", u"ChannelCnt", u"0", 55, u"Кол-во каналов", &Settings::ChannelCnt},
    {u"Periphery", u"UseCRC", u"Yes", 56, u"Использовать контрольную сумму", &Settings::UseCRC},
    {u"Periphery", u"CommutatorType", u"", 57, u"Тип коммутатора", &Settings::CommutatorType},
    {u"Periphery", u"EncoderIPAddr", u"", 58, u"IP адрес энкодера", &Settings::EncoderIPAddr},
    {u"Periphery", u"SecureServerTask", u"InternalAccess", 59,
     u"Назначение сервера доступа (InternalAccess, TicketAccess)", &Settings::SecureServerTask},
    {u"Periphery", u"PrefixTerm", u";", 60, u"Разделитель префиксов", &Settings::PrefixTerm},
    {u"Periphery", u"EncoderTCPPort", u"0", 61, u"Номер TCP порта энкодера", &Settings::EncoderTCPPort},
    {u"Periphery", u"ComPort1", u"", 62, u"Номер служебного COM порта-1", &Settings::ComPort1},
    {u"Periphery", u"ComPort2", u"", 63, u"Номер служебного COM порта-2", &Settings::ComPort2},
    {u"Periphery", u"ComPort3", u"", 64, u"Номер служебного COM порта-3", &Settings::ComPort3},
    {u"Periphery", u"ComPortAttr1", u"1", 65, u"Атрибуты ком-порта-1", &Settings::ComPortAttr1},
    {u"Periphery", u"ComPortAttr2", u"1", 66, u"Атрибуты ком-порта-2", &Settings::ComPortAttr2},
    {u"Periphery", u"ComPortAttr3", u"1", 67, u"Атрибуты ком-порта-3", &Settings::ComPortAttr3},
    {u"Periphery", u"ProximityLength", u"0", 68, u"Кол-во символов для проксимити-ридера",
     &Settings::ProximityLength},
    {u"Periphery", u"CardTimeOut", u"100", 69, u"Таймаут по чтению карты", &Settings::CardTimeOut},
    {u"Periphery", u"CardSkipFirst", u"0", 70, u"Кол-во пропускаемых символов с начала карточки",
     &Settings::CardSkipFirst},
    {u"Periphery", u"CardSkipLast", u"0", 71, u"Кол-во пропускаемых символов в конце карточки",
     &Settings::CardSkipLast},
    {u"Periphery", u"OutPort1", u"", 72, u"Номер управляемого COM порта-1", &Settings::OutPort1},
    {u"Periphery", u"OutPort2", u"", 73, u"Номер управляемого COM порта-2", &Settings::OutPort2},
    {u"Periphery", u"DataPrefix", u"0", 40, u"Префикс", &Settings::DataPrefix},
    {u"Periphery", u"DataTerminator", u"9", 42, u"Постфикс (код)", &Settings::DataTerminator},
    {u"Privilages", u"UseConfirm", u"Yes", 74, u"Режим подтверждения действий", &Settings::UseConfirm},
    {u"Privilages", u"NewCheckMode", u"", 75,
     u"Режим создания нового чека(Fiscal-только при фиск.пред., Reception-с выбором стола)",
     &Settings::NewCheckMode},
    {u"Privilages", u"CloseCheckMode", u"", 76,
     u"Режим закрытия чека (Privilage-сотрудником со спец.доступом)", &Settings::CloseCheckMode},
    {u"Privilages", u"CashPassword", nullptr, 77, u"Пароль кассира", &Settings::CashPassword},
    {u"Privilages", u"CashUserName", nullptr, 78, u"Login кассира", &Settings::CashUserName},
    {u"Privilages", u"AdminPasswordHash", kDefaultAdminPasswordHash, 128,
     u"Пароль администратора базы (хэш; проверяется для встроенной базы)", &Settings::AdminPasswordHash},
    {u"Privilages", u"ServerAdminPasswordHash", u"", 129,
     u"Пароль администратора сервера (хэш последнего принятого сервером; для выхода без сервера)",
     &Settings::ServerAdminPasswordHash},
    {u"Privilages", u"UsePartialCredit", u"Yes", 79, u"Использовать частичный кредит",
     &Settings::UsePartialCredit},
    {u"Privilages", u"CashFilter", u"", 80, u"Список станций для просмотра чеков", &Settings::CashFilter},
    {u"Privilages", u"WorkSchCtrlMode", u"0", 81,
     u"Режим печати счета при непробитых бегунках (0-игнорировать,1-запрос,2-запрет и отмена печати талонов)",
     &Settings::WorkSchCtrlMode},
    {u"Privilages", u"PrevSchCtrlMode", u"0", 82,
     u"Режим печати счета при нераспечатанном предварительном (0-игнорировать,1-запрос,2-запрет)",
     &Settings::PrevSchCtrlMode},
    {u"Privilages", u"CanPrintTable", u"Yes", 83, u"Возможность печати таблиц", &Settings::CanPrintTable},
    {u"Privilages", u"CanSortTable", u"Yes", 84, u"Возможность сортировки таблиц", &Settings::CanSortTable},
    {u"Privilages", u"CanExportTable", u"Yes", 85, u"Возможность экспорта таблиц", &Settings::CanExportTable},
    {u"Privilages", u"FreeDiscountLimit", u"0", 86, u"Ограничение суммовой скидки",
     &Settings::FreeDiscountLimit},
    {u"Privilages", u"ShowClientInfo", u"No", 88, u"Показывать при проведении картой доп.инфо по клиенту.",
     &Settings::ShowClientInfo},
    {u"Defaults", u"AssortBtnCount", u"10", 89, u"Количество кнопок ассортимента фронта",
     &Settings::AssortBtnCount},
    {u"Defaults", u"RepBtnCount", u"7", 115, u"Количество кнопок отчетов", &Settings::RepBtnCount},
    {u"Defaults", u"CtrlButtonHeight", u"28", 90, u"Высота служебных кнопок фронта",
     &Settings::CtrlButtonHeight},
    {u"Defaults", u"IconWidth", u"48", 91, u"Ширина кнопок групп фронта", &Settings::IconWidth},
    {u"Defaults", u"GrpBtnCount", u"9", 92, u"Количество кнопок групп фронта", &Settings::GrpBtnCount},
    {u"Defaults", u"OrderTimeRefresh", u"0", 93, u"Время обновления заказов", &Settings::OrderTimeRefresh},
    {u"Defaults", u"LogoutInterval", u"10000", 94, u"Время задержки автозакрытия формы официанта",
     &Settings::LogoutInterval},
    {u"Defaults", u"PoolLightInterval", u"0", 95, u"Время задержки между командами по таймеру",
     &Settings::PoolLightInterval},
    {u"Defaults", u"ClientAutoInsTimer", u"0", 118, u"Таймер для автоподстановки клиента",
     &Settings::ClientAutoInsTimer},
    {u"Defaults", u"TimeCheckInterval", u"0", 96, u"Интервал контроля времени пребывания в клубе",
     &Settings::TimeCheckInterval},
    {u"Defaults", u"CellWidth", u"80", 97, u"Ширина ячеек таблицы расписания", &Settings::CellWidth},
    {u"Defaults", u"CellHeight", u"80", 98, u"Высота ячеек таблицы расписания", &Settings::CellHeight},
    {u"Defaults", u"InsertRecordMode", u"No", 99, u"Установка режима вставки записи (для Touch)",
     &Settings::InsertRecordMode},
    {u"Defaults", u"TableChoiceMode", u"", 100, u"Режим выбора стола (Graphic, List)",
     &Settings::TableChoiceMode},
    {u"Defaults", u"WaitForPriceChange", u"No", 101, u"Опрашивать изменение цены по времени",
     &Settings::WaitForPriceChange},
    {u"Defaults", u"AssortOrder", u"", 114, u"Тип сортировки ассортимента", &Settings::AssortOrder},
    {u"Scales", u"ScaleType", u"", 102, u"Тип весов", &Settings::ScaleType},
    {u"Scales", u"ScalePort", u"", 103, u"Номер COM порта", &Settings::ScalePort},
    {u"Scales", u"ScaleTCPPort", u"", 104, u"Номер TCP порта", &Settings::ScaleTCPPort},
    {u"Scales", u"CanModifyWeight", u"Yes", 105, u"Возможность модификации веса после взвешивания",
     &Settings::CanModifyWeight},
    {u"Scales", u"ScaleOleName", u"", 106, u"Ole-объект для работы с весами", &Settings::ScaleOleName},
    {u"Scales", u"ScaleTimeOut", u"60", 107, u"Таймаут весов", &Settings::ScaleTimeOut},
    {u"Mobile", u"MbPathToUpdate", u"", 108, u"Расположение архива обновлений", &Settings::MbPathToUpdate},
    {u"Mobile", u"MbPathToScript", u"", 109, u"Расположение скриптов", &Settings::MbPathToScript},
    {u"System", u"AutorunPassword", u"", 110, u"Пароль для автовхода", &Settings::AutorunPassword},
    {u"Mobile", u"MbExecInterval", u"1000", 111, u"Интервал выполнения скриптов", &Settings::MbExecInterval},
    {u"Communications", u"SyncPort", u"1024", 116, u"Номер порта сервера", &Settings::SyncPort},
    {u"Communications", u"SyncURL", u"", 117, u"IP адрес", &Settings::SyncURL},
    {u"Defaults", u"NightTimeStart", u"", 119, u"Время начала ночной смены", &Settings::NightTimeStart},
    {u"Printing", u"FiscalAccessPassword", u"000000", 120,
     u"Пароль доступа к драйверу фискального регистратора", &Settings::FiscalAccessPassword},
    {u"Printing", u"FiscalOperatorPassword", u"0000", 121, u"Пароль оператора фискального регистратора",
     &Settings::FiscalOperatorPassword},
    {u"Printing", u"FiscalReportCode", u"85937", 122, u"Код доступа к отчетам фискального регистратора",
     &Settings::FiscalReportCode},
    {u"Printing", u"FiscalOperatorCode", u"01", 123, u"Код оператора фискального регистратора",
     &Settings::FiscalOperatorCode},
    {u"Printing", u"DatecsOperatorPassword6", u"839517", 124, u"Пароль оператора DatecsFP3141T",
     &Settings::DatecsOperatorPassword6},
    {u"Printing", u"ShtrihNIPassword", u"0", 125, u"Пароль налогового инспектора ШТРИХ-М",
     &Settings::ShtrihNIPassword},
    {u"Printing", u"ShtrihAdminPassword", u"30", 126, u"Пароль администратора ШТРИХ-М",
     &Settings::ShtrihAdminPassword},
    {u"Printing", u"ShtrihOperatorPassword", u"1", 127, u"Пароль оператора ШТРИХ-М",
     &Settings::ShtrihOperatorPassword},
};

// A null pointer and an empty text mean different things here: u"" yields an empty default, while
// nullptr, used for the cashier's login and password, yields the built-in word.
QString defaultOf(const KeyDef &k)
{
    return k.def ? QString::fromUtf16(k.def) : QString::fromLatin1(kBuiltInCashWord);
}

// A decimal number written with a point or a comma, whatever the system's separator.
std::optional<double> toDouble(const QString &text)
{
    QString t = text.trimmed();
    // "12,5" becomes "12.5" and is read by the C locale. A text with both signs, such as
    // "1.000,5", becomes "1.000.5" and gives no value, so the caller keeps what it had.
    t.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// Turns a key text into the 32 bytes AES-256 needs, by PBKDF2 with HMAC-SHA256. The same text,
// salt and rounds give the same key, which is how Open finds the key again from the salt in the
// file. The call is slow by design, so its result is kept in m_cipherKey and later writes don't
// repeat it.
QByteArray deriveKey(const QString &keyText, const QByteArray &salt, quint32 iterations)
{
    const QByteArray pass = keyText.toUtf8();
    QByteArray out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(pass.constData(), static_cast<int>(pass.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(out.size()), reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw ESettingsStoreError(QStringLiteral("Не удалось вычислить ключ хранилища настроек."));
    return out;
}

// Numbers are stored with the high byte first whatever the machine, so a hand-over can be read on
// a different one: 300 is written as 00 00 01 2C.
void appendU32(QByteArray &b, quint32 v)
{
    char buf[4];
    qToBigEndian(v, buf);
    b.append(buf, 4);
}

// Plain form of the rows before encryption: the row count, then for each row the name, section,
// description and value, each preceded by its length. With no rows it is just the four bytes of
// the count. deserialise reads the fields in this same order, so both have to change together.
QByteArray serialise(const std::vector<TeProgramSettings::Row> &rows)
{
    QByteArray b;
    appendU32(b, static_cast<quint32>(rows.size()));
    for (const auto &r : rows)
        for (const QString *f : {&r.name, &r.sect, &r.descr, &r.value}) {
            const QByteArray u = f->toUtf8();
            // The length counts UTF-8 bytes, not characters: the seven Cyrillic letters of
            // "Префикс" are stored with the length 14.
            appendU32(b, static_cast<quint32>(u.size()));
            b.append(u);
        }
    return b;
}

// Reverse of serialise. Every length is compared with the bytes that remain before anything is
// read. On false the rows may already be partly filled, so callers pass a local vector and move it
// into m_rows only after success.
bool deserialise(const QByteArray &b, std::vector<TeProgramSettings::Row> &rows)
{
    qsizetype pos = 0;
    auto readU32 = [&](quint32 &v) {
        // The remaining size is compared, rather than pos + 4 with the total, so the test cannot
        // overflow. A false return leaves both v and pos as they were.
        if (b.size() - pos < 4)
            return false;
        v = qFromBigEndian<quint32>(b.constData() + pos);
        pos += 4;
        return true;
    };
    quint32 count = 0;
    if (!readU32(count))
        return false;
    rows.clear();
    // The count is not used to reserve memory; a number larger than the data holds ends at the
    // first length that cannot be read.
    for (quint32 i = 0; i < count; ++i) {
        TeProgramSettings::Row r;
        for (QString *f : {&r.name, &r.sect, &r.descr, &r.value}) {
            quint32 len = 0;
            if (!readU32(len) || b.size() - pos < static_cast<qsizetype>(len))
                return false;
            *f = QString::fromUtf8(b.constData() + pos, len);
            pos += len;
        }
        rows.push_back(std::move(r));
    }
    // Bytes left after the last row mean that the data does not have this format, so they count as
    // a failure too.
    return pos == b.size();
}

// Owns one OpenSSL cipher context, so that the early returns in encrypt and decrypt release it.
// Copying is disabled because two owners would free the same context twice. The allocation can
// fail and leave ctx null: both users test it before the first call, and freeing null does
// nothing.
struct CipherCtx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    CipherCtx() = default;
    CipherCtx(const CipherCtx &) = delete;
    CipherCtx &operator=(const CipherCtx &) = delete;
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char *uc(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}
int len32(const QByteArray &b)
{
    return static_cast<int>(b.size());
}

// Encrypts with AES-256 in GCM mode and puts header, ciphertext and tag together in out. The
// caller passes the full 42-byte header, which already ends with the nonce. The header stays
// readable but goes into the tag, so a changed salt or round count makes decryption fail just as
// changed data does. out is assigned only on success.
bool encrypt(const QByteArray &key, const QByteArray &header, const QByteArray &nonce,
             const QByteArray &plain, QByteArray &out)
{
    CipherCtx c;
    int len = 0;
    QByteArray cipher(plain.size() + 16, '\0');
    auto *cp = reinterpret_cast<unsigned char *>(cipher.data());
    // The order matters to OpenSSL: the cipher is chosen first, then the nonce length, then key
    // and nonce. The update without an output buffer feeds the header as authenticated data and
    // has to come before the plaintext.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, uc(key), uc(nonce)) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, uc(header), len32(header)) != 1 ||
        EVP_EncryptUpdate(c.ctx, cp, &len, uc(plain), len32(plain)) != 1)
        return false;
    int total = len;
    if (EVP_EncryptFinal_ex(c.ctx, cp + total, &len) != 1)
        return false;
    // GCM adds no padding, so the ciphertext is as long as the plaintext; the resize drops the 16
    // spare bytes of the buffer.
    total += len;
    cipher.resize(total);
    QByteArray tag(kTagSize, '\0');
    // The tag exists only after the final call, so it cannot be fetched any earlier.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
        return false;
    out = header + cipher + tag;
    return true;
}

// Takes a whole file apart and decrypts it; true means that the key fits and that neither header
// nor data was changed. The file must have at least 58 bytes (42 of header and 16 of tag), which
// Open checks first. In a file of 100 bytes the ciphertext is the 42 bytes between the two. On
// false, plain may hold unverified bytes and must not be used.
bool decrypt(const QByteArray &key, const QByteArray &file, QByteArray &plain)
{
    const QByteArray header = file.left(kHeaderSize);
    // The nonce starts at 30, after magic (8), version (2), rounds (4) and salt (16).
    const QByteArray nonce = header.mid(30, kNonceSize);
    const QByteArray cipher = file.mid(kHeaderSize, file.size() - kHeaderSize - kTagSize);
    QByteArray tag = file.right(kTagSize);
    CipherCtx c;
    int len = 0;
    plain = QByteArray(cipher.size() + 16, '\0');
    auto *pp = reinterpret_cast<unsigned char *>(plain.data());
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, uc(key), uc(nonce)) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, uc(header), len32(header)) != 1 ||
        EVP_DecryptUpdate(c.ctx, pp, &len, uc(cipher), len32(cipher)) != 1)
        return false;
    int total = len;
    // The expected tag has to be set before the final call, because that call compares it. Until
    // it succeeds, the decrypted bytes are unconfirmed.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, pp + total, &len) != 1)
        return false;
    total += len;
    plain.resize(total);
    return true;
}

QString storeRefused(const QString &path)
{
    return QStringLiteral(
               "Файл настроек \"%1\" повреждён или защищён ключом другой установки; он оставлен без "
               "изменений, и программа не может работать с ним. Папку рабочего места, сделанную на другой "
               "машине, сделайте заново командой --workstation-folder и запустите здесь с её кодом передачи; "
               "иначе восстановите файл из резервной копии вместе с ключом этой установки \"%2\" (README, "
               "раздел \"Several workstations\").")
        .arg(path, InstallationKeyFile());
}

QString handOverNeedsCode(const QString &path)
{
    return QStringLiteral(
               "Папка рабочего места сделана на другой машине: её настройки ждут в \"%1\" под кодом "
               "передачи. Запустите программу здесь один раз с кодом, который напечатала команда "
               "--workstation-folder: %2=код tavernalink (README, раздел \"Several workstations\").")
        .arg(path, QLatin1String(kHandOverCodeEnv));
}

// Random text of the given length from 32 letters and digits. Each character carries 5 bits, so
// the 24 used for a hand-over code make 120 bits. One draw of 64 bytes yields 64 characters; the
// outer loop draws again just for longer codes.
QString randomCode(int length)
{
    // No 0/O or 1/I: the code is read out and typed.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    constexpr int kAlphabet = int(sizeof(alphabet) - 1);
    QString out;
    while (out.size() < length) {
        unsigned char b[64];
        if (RAND_bytes(b, int(sizeof(b))) != 1)
            throw ESettingsStoreError(QStringLiteral("Не удалось создать код передачи."));
        for (unsigned char c : b)
            if (out.size() < length)
                out += QLatin1Char(alphabet[c % kAlphabet]); // 256 is a multiple of 32: no bias
    }
    return out;
}

// Name of the extra row that WriteHandOver adds to identify one hand-over. takeHandOver takes it
// out again, so it does not reach the workstation's own store.
const QString kHandOverIdName = QStringLiteral("HandOverId");

QString notOpen()
{
    return QStringLiteral("Хранилище настроек не открыто.");
}

} // namespace

const char *const TeProgramSettings::kDefaultStoreKey = "Tavernalink workstation settings";

TeProgramSettings::TeProgramSettings(QObject *parent) : QObject(parent) {}

// Closing writes nothing and loses nothing, since each change was written to the file when it was
// made; it drops the rows and wipes the derived key.
TeProgramSettings::~TeProgramSettings()
{
    Close();
}

// The key lies in the user's configuration folder and not beside the store, so a copy of the
// program folder does not carry it along. Under another user or on another machine, the copied
// store therefore does not open.
QString InstallationKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tavernalink/settings.key");
}

namespace
{
// The key files this run made: a store under the key built into earlier versions is taken only at the start
// that made the installation's key, the first after an upgrade.
QStringList &keysMadeInThisRun()
{
    // Holds paths rather than one flag, so the question is answered for the key file in use at
    // that moment, even if the configuration folder changed during the run.
    static QStringList made;
    return made;
}
} // namespace

bool InstallationKeyMadeInThisRun()
{
    return keysMadeInThisRun().contains(InstallationKeyFile());
}

// Returns this installation's key as text and creates it on first use. The file holds 32 random
// bytes as 64 hexadecimal digits and a line end. It throws when the folder, the random bytes or
// the file cannot be had, so a caller does not go on with an empty key.
QString InstallationStoreKey()
{
    const QString path = InstallationKeyFile();
    // An absent, unreadable or empty file all give an empty text. The trimming removes the line
    // end, which would otherwise become part of the key.
    auto read = [&path]() -> QString {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.read(1024)).trimmed();
    };
    QString key = read();
    if (!key.isEmpty())
        return key;
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw ESettingsStoreError(
            QStringLiteral("Не удалось создать папку ключа хранилища настроек \"%1\".").arg(dir));
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray raw(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), int(raw.size())) != 1)
        throw ESettingsStoreError(QStringLiteral("Не удалось создать ключ хранилища настроек."));
    // Written whole under a name of its own and linked into place: two programs starting at once end with
    // one key, and no reader ever sees half of it.
    const QString temp = path + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
    {
        // The inner block closes the temporary file before it is linked. The expected length is 65
        // bytes: two digits for each of the 32 bytes and the line end. The later fsync needs the
        // handle, so it stands inside the block as well.
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            f.write(raw.toHex() + '\n') != raw.size() * 2 + 1 || !f.flush()) {
            f.remove();
            throw ESettingsStoreError(QStringLiteral("Не удалось записать ключ хранилища настроек \"%1\": %2")
                                          .arg(path, f.errorString()));
        }
        ::fsync(f.handle());
    }
    // Of two programs starting at once only one links its key: that one made it.
    if (::link(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0)
        keysMadeInThisRun() << path;
    // Removes just the temporary name; after a successful link the content lives on under the
    // final one.
    QFile::remove(temp);
    // The key is read back instead of using the bytes made above: link does not replace an
    // existing file, so when another program came first its key is the valid one. A key file that
    // exists but is empty or unreadable is not replaced either and ends in the error below.
    key = read();
    if (key.isEmpty())
        throw ESettingsStoreError(
            QStringLiteral("Не удалось прочитать ключ хранилища настроек \"%1\".").arg(path));
    return key;
}

// Random password of 32 characters from an alphabet of 57, without the look-alikes I, O, l, 0 and
// 1. Since 57 does not divide 256, bytes from 228 (4 times 57) upwards are thrown away; otherwise
// the first 28 characters would turn up more often. When too few bytes of a draw are usable,
// another one follows.
QString NewLoginPassword()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr int kAlphabet = int(sizeof(alphabet) - 1);
    QString out;
    while (out.size() < 32) {
        unsigned char b[64];
        if (RAND_bytes(b, int(sizeof(b))) != 1)
            throw ESettingsStoreError(QStringLiteral("Не удалось создать пароль."));
        for (unsigned char c : b)
            if (c < 256 / kAlphabet * kAlphabet && out.size() < 32) // no bias towards the first letters
                out += QLatin1Char(alphabet[c % kAlphabet]);
    }
    return out;
}

// Prepares the object for the workstation's own store; it has to run before Open, which uses
// DbName and the key fields set here. The temporary stores of a hand-over skip it and set DbName
// and Key themselves. No store is opened yet.
void TeProgramSettings::Loaded()
{
    DbName = ProgramFile(QStringLiteral("config.cfg"));
    const TIniFile ini(ProgramFile(QStringLiteral("config.ini")));
    if (!ini.readString(QStringLiteral("System"), QStringLiteral("SettingsKey"), QString()).isEmpty())
        qWarning("settings store %s: the SettingsKey of config.ini is ignored; the store opens under this "
                 "installation's key only",
                 qPrintable(DbName));
    // The key is looked up when the store opens, so that a missing key is reported where a store error is.
    Key.clear();
    OldKey = QString::fromLatin1(kDefaultStoreKey);
    // Makes Open fetch the installation's key and look for a hand-over beside the store.
    m_installationKey = true;
}

// Leaves the object with the rows in memory and m_open set, or throws ESettingsStoreError. A
// missing file is created empty, unless a hand-over lies beside it and supplies the rows. An
// existing file is checked by header, then decrypted with the current key, then under narrow
// conditions with OldKey. When none of this works, a hand-over is tried if there is one, and
// otherwise the file is refused and left unchanged.
void TeProgramSettings::Open()
{
    // Calling Open twice is allowed: the rows in memory are dropped and read again from the file.
    Close();
    if (m_installationKey && Key.isEmpty())
        Key = InstallationStoreKey();
    if (Key.isEmpty())
        throw ESettingsStoreError(QStringLiteral("Не задан ключ хранилища настроек \"%1\".").arg(DbName));
    QFile f(DbName);
    const QString handOver = QFileInfo(DbName).absoluteDir().filePath(QLatin1String(kHandOverFile));
    // Tied to m_installationKey, so that a store opened with a hand-over code does not go looking
    // for another hand-over itself.
    const bool mayTakeHandOver = m_installationKey && QFileInfo(handOver).isFile();
    // First start of a prepared folder: there is no store yet, and takeHandOver writes it. It
    // either leaves this object open or throws.
    if (!f.exists() && mayTakeHandOver) {
        takeHandOver(handOver);
        return;
    }
    if (!f.exists()) {
        m_salt = QByteArray(kSaltSize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char *>(m_salt.data()), kSaltSize) != 1)
            throw ESettingsStoreError(QStringLiteral("Не удалось создать файл настроек \"%1\".").arg(DbName));
        m_iterations = kIterations;
        m_cipherKey = deriveKey(Key, m_salt, m_iterations);
        // Set before the file exists, because write refuses to work on a store that is not open.
        // If the write fails, Close takes it back; m_lastError survives Close and goes into the
        // message.
        m_open = true;
        if (!write()) {
            Close();
            throw ESettingsStoreError(
                QStringLiteral("Не удалось создать файл настроек \"%1\": %2").arg(DbName, m_lastError));
        }
        return;
    }
    if (!f.open(QIODevice::ReadOnly))
        throw ESettingsStoreError(
            QStringLiteral("Не удалось открыть файл настроек \"%1\": %2").arg(DbName, f.errorString()));
    const QByteArray file = f.readAll();
    f.close();
    // A store that this installation's key does not open gives way to the folder's hand-over, if any.
    const auto refuse = [&] {
        // After a successful hand-over this returns normally and Open has succeeded, although the
        // file it first looked at was unusable. The former store is then replaced by the
        // hand-over's settings.
        if (mayTakeHandOver)
            takeHandOver(handOver);
        else
            throw ESettingsStoreError(storeRefused(DbName));
    };
    // The size test comes first, since the version is read at offset 8 and decrypt needs room for
    // the header and the tag. A shorter file, down to an empty one, is refused here.
    if (file.size() < kHeaderSize + kTagSize || !file.startsWith(kMagic) ||
        qFromBigEndian<quint16>(file.constData() + 8) != kFormatVersion)
        return refuse();
    const quint32 iterations = qFromBigEndian<quint32>(file.constData() + 10);
    // Only the rounds this program writes: a header asking for millions more would keep the program busy
    // for seconds before the file is refused.
    if (iterations != kIterations)
        return refuse();
    const QByteArray salt = file.mid(14, kSaltSize);
    const QByteArray key = deriveKey(Key, salt, iterations);
    QByteArray plain;
    std::vector<Row> rows;
    // Decryption proves the key, and deserialise then checks the layout of the content. The
    // members are filled only after both, so a refused file leaves no half-loaded state behind.
    // The salt and key of the file are kept for later writes.
    if (decrypt(key, file, plain) && deserialise(plain, rows)) {
        m_rows = std::move(rows);
        m_salt = salt;
        m_iterations = iterations;
        m_cipherKey = key;
        m_open = true;
        return;
    }
    // A file of an earlier version, under the key built into it: read once, at the start that made this
    // installation's key, and written again under this key (a new salt), so that the old key opens it no
    // more. Later such a file is refused like any foreign one: whoever can write the program's folder must
    // not set its settings (the administrator password, the exchange's address) with a key anyone can read.
    if (OldKey.isEmpty() || OldKey == Key || !InstallationKeyMadeInThisRun() ||
        !decrypt(deriveKey(OldKey, salt, iterations), file, plain) || !deserialise(plain, rows))
        return refuse();
    rewriteUnderKey(std::move(rows));
    qInfo("settings store %s: moved to this installation's key", qPrintable(DbName));
}

// Makes the given rows the content of the store and writes them with a fresh salt and the key
// derived from Key. Open uses it for a store read with OldKey, takeHandOver for the rows it
// received. On return the store is open; on an exception it is closed.
void TeProgramSettings::rewriteUnderKey(std::vector<Row> rows)
{
    m_rows = std::move(rows);
    m_salt = QByteArray(kSaltSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(m_salt.data()), kSaltSize) != 1)
        throw ESettingsStoreError(storeRefused(DbName));
    m_iterations = kIterations;
    m_cipherKey = deriveKey(Key, m_salt, m_iterations);
    m_open = true;
    // The write replaces the file only when it is complete, so after a failure the former store is
    // still there and the next start can try again.
    if (!write()) {
        const QString why = m_lastError;
        Close();
        throw ESettingsStoreError(
            QStringLiteral("Не удалось перезаписать файл настроек \"%1\" под ключом этой установки: %2")
                .arg(DbName, why));
    }
}

// Opens the hand-over with the code from the environment, checks that it was not taken before, and
// writes its rows as this installation's store. The order of the steps keeps each failure
// recoverable: until the new store is written, the hand-over stays in place and is not recorded as
// taken.
void TeProgramSettings::takeHandOver(const QString &handOver)
{
    // Normalised first, so the code may be given with or without hyphens and in either letter
    // case.
    const QString code = NormalHandOverCode(qEnvironmentVariable(kHandOverCodeEnv));
    if (code.isEmpty())
        throw ESettingsStoreError(handOverNeedsCode(handOver));
    // The hand-over is an ordinary store whose key text is the code, so a second object reads it.
    // This object's own rows and key stay untouched until the rewrite.
    TeProgramSettings given;
    given.DbName = handOver;
    given.Key = code;
    try {
        given.Open();
    } catch (const ESettingsStoreError &) {
        throw ESettingsStoreError(
            QStringLiteral("Код передачи в %1 не подходит к \"%2\" (или файл повреждён); настройки папки не "
                           "тронуты. Проверьте код, который напечатала команда --workstation-folder.")
                .arg(QLatin1String(kHandOverCodeEnv), handOver));
    }
    std::vector<Row> rows;
    QString id;
    // Separates the identifying row from the settings. A hand-over without such a row leaves id
    // empty and is refused below, because it could not be recorded as taken.
    for (const Row &r : given.rows())
        if (r.name == kHandOverIdName)
            id = r.value;
        else
            rows.push_back(r);
    given.Close();
    // Each hand-over is taken once: a copy of one taken before (its code seen by someone) put back beside
    // a store cannot replace the store.
    const QString taken = HandOversTakenFile();
    // One identifier per line. A missing file leaves the list empty, which is the normal case for
    // the first hand-over.
    QStringList ids;
    if (QFile f(taken); f.open(QIODevice::ReadOnly))
        ids = QString::fromLatin1(f.read(1 << 20)).split(u'\n', Qt::SkipEmptyParts);
    if (id.isEmpty() || ids.contains(id))
        throw ESettingsStoreError(
            QStringLiteral("Передача настроек \"%1\" уже была принята этой установкой и повторно не "
                           "принимается; настройки папки не тронуты. Сделайте папку заново командой "
                           "--workstation-folder.")
                .arg(handOver));
    // Taken only once the settings are written under this installation's key: a start that fails to write
    // them (a folder it may not write) leaves the code good for the next start.
    rewriteUnderKey(std::move(rows));
    {
        // Opened for appending, so the identifiers of earlier hand-overs stay. The count to
        // compare is the id plus one byte for the line end.
        QFile f(taken);
        if (!f.open(QIODevice::Append) || f.write(id.toLatin1() + '\n') != id.size() + 1 || !f.flush()) {
            // The settings are in; without the record the hand-over must not stay to be taken again.
            const QString why = f.errorString();
            // The new store remains on disk, though this start ends with an error; the next one
            // opens it with the installation's key and needs neither the hand-over nor its code.
            QFile::remove(handOver);
            Close();
            throw ESettingsStoreError(
                QStringLiteral("Не удалось записать \"%1\": %2").arg(taken, why));
        }
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // A hand-over that cannot be deleted is worth just a warning: its identifier is recorded by
    // now, so a second attempt to take it is refused.
    if (!QFile::remove(handOver))
        qWarning("settings store %s: the hand-over %s could not be removed", qPrintable(DbName),
                 qPrintable(handOver));
    qInfo("settings store %s: taken from the hand-over under this installation's key", qPrintable(DbName));
}

// Replaces the complete content of the store, unlike SaveParam, which changes one row. Rows not in
// the given list are gone. After a failed write the former rows are back in memory, matching the
// file, and lastError has the reason.
bool TeProgramSettings::WriteRows(const std::vector<Row> &rows)
{
    const std::vector<Row> before = m_rows;
    m_rows = rows;
    if (write())
        return true;
    m_rows = before;
    return false;
}

// Keeps letters and digits and raises them to capitals: "abcd-ef23 gh45" gives "ABCDEF23GH45".
// This undoes the grouping added by WriteHandOver, and the result has to equal the code character
// for character, since it is used as the key text.
QString NormalHandOverCode(const QString &typed)
{
    QString out;
    for (const QChar c : typed)
        if (c.isLetterOrNumber())
            out += c.toUpper();
    return out;
}

// Kept beside the installation's key rather than in the program folder, so copying an older folder
// back does not erase the memory of what was taken.
QString HandOversTakenFile()
{
    return QFileInfo(InstallationKeyFile()).absoluteDir().filePath(QStringLiteral("handovers.taken"));
}

// Writes the rows into a hand-over store in the folder and returns the code that opens it. The
// code is not saved here, so the caller has to pass the returned text on. The store is written
// under the plain 24 characters; the hyphens exist just in the returned form.
QString WriteHandOver(const QString &folder, const std::vector<TeProgramSettings::Row> &rows)
{
    const QString code = randomCode(24);
    TeProgramSettings h;
    h.DbName = QDir(folder).filePath(QLatin1String(kHandOverFile));
    h.Key = code;
    // An earlier hand-over was locked with another code. Left in place, Open would try to decrypt
    // it with the new one and refuse, instead of creating a new file.
    QFile::remove(h.DbName);
    // Creates an empty store and derives its key; WriteRows then fills it with a second write.
    h.Open();
    std::vector<TeProgramSettings::Row> all = rows;
    // A fresh random identifier for each hand-over, independent of the code. It travels inside the
    // encrypted rows and is what the receiving side records.
    all.push_back({kHandOverIdName, QStringLiteral("System"), QString(), randomCode(24)});
    if (!h.WriteRows(all))
        throw ESettingsStoreError(h.lastError());
    h.Close();
    QString grouped;
    // A hyphen goes before every group of four but the first: 24 characters become six groups and
    // five hyphens, 29 characters in all.
    for (int i = 0; i < code.size(); i += 4)
        grouped += (i ? QStringLiteral("-") : QString()) + code.mid(i, 4);
    return grouped;
}

// Can be called at any time, also on a store that is not open. The derived key is overwritten
// before its memory is released. DbName, Key and m_lastError stay, so the store can be opened
// again and the last error can still be read.
void TeProgramSettings::Close()
{
    m_open = false;
    m_rows.clear();
    m_cipherKey.fill('\0');
    m_cipherKey.clear();
}

// Names match without regard to letter case, and the first match wins; -1 means there is none.
// LoadParam relies on this to find a row whose spelling differs from the key's.
int TeProgramSettings::find(const QString &name) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Encrypts all rows and replaces the file. On failure it returns false with the reason in
// m_lastError, and the former file remains; undoing the change in m_rows is left to the caller.
bool TeProgramSettings::write()
{
    if (!m_open) {
        m_lastError = notOpen();
        return false;
    }
    QByteArray header = kMagic;
    char buf[4];
    qToBigEndian<quint16>(kFormatVersion, buf);
    header.append(buf, 2);
    appendU32(header, m_iterations);
    header.append(m_salt);
    // A new nonce for every write: the key stays the same while the store is open, and GCM must
    // not use one nonce twice under the same key. Appended to the 30 bytes built so far, it
    // completes the 42-byte header.
    QByteArray nonce(kNonceSize, '\0');
    QByteArray data;
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceSize) != 1 ||
        !encrypt(m_cipherKey, header + nonce, nonce, serialise(m_rows), data)) {
        m_lastError = QStringLiteral("Ошибка шифрования файла настроек.");
        return false;
    }
    // Writes to a temporary file that takes the place of the old one on commit, so an interruption
    // leaves the old or the new store and not a mixture.
    QSaveFile f(DbName);
    if (!f.open(QIODevice::WriteOnly)) {
        m_lastError =
            QStringLiteral("Не удалось записать файл настроек \"%1\": %2").arg(DbName, f.errorString());
        return false;
    }
    // Set before the data is written, so the content is at no moment readable for other users.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(data) != data.size() || !f.commit()) {
        m_lastError =
            QStringLiteral("Не удалось записать файл настроек \"%1\": %2").arg(DbName, f.errorString());
        f.cancelWriting();
        return false;
    }
    return true;
}

// Creates or changes one row and writes the file at once. The section always takes the given
// value, an empty description keeps the stored one, and the text "null" keeps the stored value,
// which is how LoadParam refreshes the rest of a row. False means that nothing changed, in memory
// or on disk.
bool TeProgramSettings::SaveParam(const QString &section, const QString &name, const QString &value,
                                  const QString &description)
{
    if (!m_open) {
        m_lastError = notOpen();
        qWarning("settings store: %s not saved: %s", qPrintable(name), qPrintable(m_lastError));
        return false;
    }
    const std::vector<Row> before = m_rows;
    int i = find(name);
    if (i < 0) {
        // The new row starts out empty, so with "null" as value it is stored with an empty text.
        m_rows.push_back(Row{name, QString(), QString(), QString()});
        i = static_cast<int>(m_rows.size()) - 1;
    }
    Row &r = m_rows[i];
    if (value != QLatin1String("null"))
        r.value = value;
    if (!description.isEmpty())
        r.descr = description;
    r.sect = section;
    // A row just added has the index before.size() and therefore fails the first test, so it is
    // written even if its texts are empty.
    if (i < static_cast<int>(before.size()) && r.name == before[i].name && r.value == before[i].value &&
        r.descr == before[i].descr && r.sect == before[i].sect)
        return true; // nothing changed: the file stays as it is
    if (!write()) {
        m_rows = before;
        qWarning("settings store: %s not saved: %s", qPrintable(name), qPrintable(m_lastError));
        return false;
    }
    return true;
}

// Returns the stored text and brings the row into line with the key table on the way. A missing
// row is added with the default, so reading can write the file. A failed write does not change the
// result; it shows only in m_lastError, which LoadSettings clears before and checks after each
// call.
QString TeProgramSettings::LoadParam(const QString &section, const QString &name, const QString &description,
                                     const QString &defaultValue)
{
    if (!m_open)
        throw ESettingsStoreError(notOpen());
    const int i = find(name);
    if (i < 0) {
        SaveParam(section, name, defaultValue, description);
        return defaultValue;
    }
    const Row &r = m_rows[i];
    // Copied before anything is saved, because SaveParam may put back the former rows on failure
    // and the reference r would then no longer be reliable.
    const QString value = r.value;
    if (r.name != name || r.sect != section || r.descr != description) {
        // A name that differs only in letter case takes the key's spelling, so that the pack keeps it.
        const QString stored = r.name;
        // Changed before SaveParam takes its copy of the rows, so SaveParam's own undo does not
        // restore the old spelling; this method does it itself.
        m_rows[i].name = name;
        if (!SaveParam(section, name, QStringLiteral("null"), description))
            m_rows[i].name = stored;
    }
    return value;
}

// Removes the rows whose name is not in the list and writes the file if any went; an empty list
// would remove them all. It opens the store when needed and can therefore throw as Open does.
bool TeProgramSettings::PackParams(const QStringList &names)
{
    if (!m_open)
        Open();
    const std::vector<Row> before = m_rows;
    // The comparison respects letter case, unlike find. A row spelled differently survives only
    // because LoadParam has given it the key's spelling before, so packing has to come after the
    // load.
    std::erase_if(m_rows, [&](const Row &r) { return !names.contains(r.name, Qt::CaseSensitive); });
    if (m_rows.size() == before.size())
        return true;
    if (!write()) {
        m_rows = before;
        qWarning("settings store: pack failed: %s", qPrintable(m_lastError));
        return false;
    }
    return true;
}

QStringList SettingKeyNames()
{
    QStringList names;
    for (const auto &k : kKeys) {
        const QString key = QString::fromUtf16(k.key);
        // DataTerminator stands in the key table twice but is listed once.
        if (!names.contains(key))
            names << key;
    }
    return names;
}

QString BuiltInCashWord()
{
    return QString::fromLatin1(kBuiltInCashWord);
}

// The present value of a setting as text, taken from its variable and not from the store. It can
// differ from the stored text: a WorkStationID of 1 gives "1" even where the row says "01". The
// key has to match in letter case; an unknown one gives an empty text.
QString SettingValueText(const QString &key)
{
    for (const auto &k : kKeys) {
        if (key != QString::fromUtf16(k.key))
            continue;
        if (auto *s = std::get_if<QString *>(&k.target))
            return **s;
        if (auto *c = std::get_if<QChar *>(&k.target))
            return QString(**c);
        if (auto *i = std::get_if<int *>(&k.target))
            return QString::number(**i);
        // Fifteen significant digits hide the binary rounding of a double: 0.1 gives "0.1" and not
        // a long tail of digits.
        if (auto *d = std::get_if<double *>(&k.target))
            return QString::number(**d, 'g', 15);
        if (auto *u = std::get_if<quint16 *>(&k.target))
            return QString::number(**u);
    }
    return QString();
}

// Fills the variables of namespace Settings, first from config.ini and then from the store, which
// must be open by then. Each row is read by LoadParam, so missing rows are added and every
// addition is a write of the whole file. False can mean that loading stopped at an error, or that
// everything was read but some write failed; m_lastError tells which.
bool TeProgramSettings::LoadSettings()
{
    // The start-up file; a missing file or key gives the default.
    {
        const TIniFile ini(ProgramFile(QStringLiteral("config.ini")));
        const QString sys = QStringLiteral("System");
        const QString colors = QStringLiteral("Colors");
        using namespace Settings;
        DatabaseName = ini.readString(sys, QStringLiteral("DatabaseName"), QString());
        CodePage = ini.readString(sys, QStringLiteral("CodePage"), QStringLiteral("Win1251"));
        DbReplyTimeout = ini.readInteger(sys, QStringLiteral("DbReplyTimeout"), 5);
        DbLockTimeout = ini.readInteger(sys, QStringLiteral("DbLockTimeout"), 5);
        SkinName = ini.readString(sys, QStringLiteral("SkinName"), QString());
        DecodeMatrixSrc = ini.readString(sys, QStringLiteral("DecodeMatrixSrc"), QString());
        Lang = ini.readString(sys, QStringLiteral("Lang"), QString());
        NormalColor = ini.readInteger(colors, QStringLiteral("NormalColor"), 32768);
        ReservedColor = ini.readInteger(colors, QStringLiteral("ReservedColor"), 16711680);
        OccupiedColor = ini.readInteger(colors, QStringLiteral("OccupiedColor"), 255);
        TextColor = ini.readInteger(colors, QStringLiteral("TextColor"), 16777215);
        CmdAttemptCount = ini.readInteger(sys, QStringLiteral("CmdAttemptCount"), 10);
        // At least one attempt is needed, so 0 or a negative entry counts as missing and gives 10.
        if (CmdAttemptCount < 1)
            CmdAttemptCount = 10;
    }

    // The store's keys, each into its program-wide value.
    QString writeFailure;
    try {
        for (const auto &k : kKeys) {
            const QString section = QString::fromUtf16(k.section);
            const QString key = QString::fromUtf16(k.key);
            auto read = [&] {
                const QString descr =
                    GetLocaleText(QStringLiteral("Config"), k.textId, QString::fromUtf16(k.descr));
                // Cleared for each key, so that an error found afterwards belongs to this read.
                // Just the first one is remembered, and the loop goes on: a store that cannot be
                // written still delivers its values.
                m_lastError.clear();
                const QString text = LoadParam(section, key, descr, defaultOf(k));
                if (!m_lastError.isEmpty() && writeFailure.isEmpty())
                    writeFailure = m_lastError;
                return text;
            };
            // A text setting has no guard of its own, so an exception from the store leaves the
            // loop here and ends the load.
            if (auto *s = std::get_if<QString *>(&k.target)) {
                **s = read();
                continue;
            }
            if (auto *c = std::get_if<QChar *>(&k.target)) {
                const QString text = read();
                **c = text.isEmpty() ? QChar(u';') : text.at(0);
                continue;
            }
            // A number that cannot be read leaves its value as it was; the next key is read.
            try {
                // With a closed store LoadParam throws for every key. The four numbers at the head
                // of the table are passed over, and SetLog, the first text, then stops the load.
                const QString text = read();
                if (auto *i = std::get_if<int *>(&k.target)) {
                    // A text that is no number changes nothing: with an unreadable UndoSize the
                    // variable keeps its earlier value, 10 on a first load, and does not take the
                    // 100 of the key table.
                    if (auto v = StrToIntChecked(text))
                        **i = *v;
                } else if (auto *d = std::get_if<double *>(&k.target)) {
                    if (auto v = toDouble(text))
                        **d = *v;
                } else if (auto *u = std::get_if<quint16 *>(&k.target)) {
                    // The cast keeps the low 16 bits, so the usable range is 0 to 65535; a stored
                    // 65545 would arrive as 9.
                    if (auto v = StrToIntChecked(text))
                        **u = static_cast<quint16>(*v);
                }
            } catch (const ESettingsStoreError &) {
            }
        }
        // The workstation's login when none is configured.
        using namespace Settings;
        // These two steps depend on their order: the password falls back to the user name in lower
        // case, so the name has to be settled first. A name "Bar" with a blank password gives
        // "bar"; with both blank, the name is the built-in word in capitals and the password the
        // same word in lower case. The store's rows stay blank.
        if (CashUserName.trimmed().isEmpty())
            CashUserName = QString::fromLatin1(kBuiltInCashWord).toUpper();
        if (CashPassword.trimmed().isEmpty())
            CashPassword = CashUserName.toLower();
        // Rows of keys no longer read go.
        m_lastError.clear();
        // A failed packing counts as a write failure, but an earlier one keeps precedence, since
        // it is likely to name the first cause.
        if (!PackParams(SettingKeyNames()) && writeFailure.isEmpty())
            writeFailure = m_lastError;
    } catch (const ESettingsStoreError &e) {
        m_lastError = e.message();
        qWarning("settings load stopped: %s", qPrintable(m_lastError));
        return false;
    }
    // Later reads have cleared m_lastError, so the remembered failure is put back for the caller;
    // after a clean load this leaves it empty.
    m_lastError = writeFailure;
    if (!writeFailure.isEmpty()) {
        qWarning("settings load: the store could not be written: %s", qPrintable(writeFailure));
        return false;
    }
    return true;
}
