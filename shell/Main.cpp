/*
 * Runs the till's log-on window from program start to exit. The constructor builds the widgets,
 * and FormShow then loads settings, opens devices, connects the database and checks the
 * workstation once. Typed characters gather in CardStr until a timer tick, while reader bytes
 * become whole packets in portRxChar; both routes look up an employee and end in ProcessCard,
 * which fills the session and opens the sales screen or the administrator panel. CardStr and the
 * processed flag are shared by the two routes, so the order of clearing them matters. Minute
 * timers stop timed services and re-price checks.
 */
#include "shell/Main.h"

#include "core/DbBootstrap.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/GeneralUtils.h"
#include "core/IniFile.h"
#include "core/LocaleText.h"
#include "core/Messages.h"
#include "core/NumberHelpers.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/ProgramLog.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/WorkDay.h"
#include "core/eForms.h"
#include "fiscal/ReceiptContract.h"
#include "sales/TablesMapState.h"
#include "shell/AdminPassword.h"
#include "shell/AdminPasswordFrm.h"
#include "shell/Pass.h"
#include "shell/ShellMessages.h"
#include "shell/ShellSettings.h"
#include "shell/TimedServices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextStream>
#include <QVBoxLayout>

TMainForm *MainForm = nullptr;

namespace
{

// Holds the action that closeEvent runs last when shellMode is "Yes". It is returned by reference
// so that SetShutdownHook can replace it, and the default starts the command detached because this
// program is itself about to end.
std::function<void()> &shutdownHook()
{
    static std::function<void()> hook = [] {
        QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
    };
    return hook;
}

// Read-only access to the same object that FormShow and InitWSParams change through ShellConfig(),
// so values loaded or cleared there are seen here at once.
const ShellSettings &cfg()
{
    return ShellConfig();
}

} // namespace

// The function given must be callable, since closeEvent invokes it without testing for an empty
// one.
void SetShutdownHook(std::function<void()> hook)
{
    shutdownHook() = std::move(hook);
}

// Needs no database: whatever depends on a connection or on loaded settings waits for FormShow.
// The order matters here, because the language and the message texts must be ready before the
// first widget takes its caption from ShellMessage.
TMainForm::TMainForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    // A new main window starts a new session (the rights words stay as the program set them).
    const quint64 permissions = session.CurrentPermissions, adminPermissions = session.AdminPermissions;
    session = TSession{};
    session.CurrentPermissions = permissions;
    session.AdminPermissions = adminPermissions;
    setWindowTitle(QCoreApplication::applicationName());
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(300, 300);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // Upper case because the later comparisons with "SYSDBA" are case-sensitive. Reconnect
    // overwrites this with the login that was accepted.
    DbUserName = Settings::CashUserName.toUpper();
    const TIniFile ini(ProgramFile(QStringLiteral("config.ini")));
    SetLocaleLanguage(ini.readString(QStringLiteral("System"), QStringLiteral("Lang"), QString()));
    const QStringList args = QCoreApplication::arguments();
    // Argument 0 is the program's own path, so the switch counts only as the first argument after
    // it.
    OpenLocaleStore(args.size() > 1 && args.at(1) == QLatin1String("/i"));
    TranslateMessages();
    // The skin chosen in the workstation settings: a style sheet for every window of the program.
    const QString skin =
        ini.readString(QStringLiteral("System"), QStringLiteral("SkinName"), QString()).trimmed();
    // A sheet that cannot be opened, or one above 1,048,576 bytes, leaves the default look without
    // any message.
    if (!skin.isEmpty()) {
        QFile sheet(skin);
        // A style sheet is a few kilobytes; a file far larger than any is not one.
        if (sheet.open(QIODevice::ReadOnly) && sheet.size() <= (qint64(1) << 20))
            qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
    CardStr.clear();
    processed = false;

    lbTime = new QLabel(this);
    lbTime->setObjectName(QStringLiteral("lbTime"));
    lbTime->setAlignment(Qt::AlignCenter);
    QFont big = lbTime->font();
    big.setPointSize(28);
    big.setBold(true);
    lbTime->setFont(big);
    lbVersion = new QLabel(this);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbVersion->setAlignment(Qt::AlignCenter);
    lbCaption = new QLabel(this);
    lbCaption->setObjectName(QStringLiteral("lbCaption"));
    lbCaption->setAlignment(Qt::AlignCenter);
    lbCaption->setWordWrap(true);

    btCalc = new QPushButton(ShellMessage(1179), this);
    btCalc->setObjectName(QStringLiteral("btCalc"));
    btCalc->setMinimumHeight(64);
    QFont bf = btCalc->font();
    bf.setPointSize(16);
    btCalc->setFont(bf);
    btExit = new QPushButton(style()->standardIcon(QStyle::SP_TitleBarCloseButton), QString(), this);
    btExit->setObjectName(QStringLiteral("btExit"));
    btExit->setToolTip(QStringLiteral("Закрыть программу"));
    btExit->setFixedSize(40, 40);
    // Clicking this button must not take the keyboard focus, because eventFilter follows the
    // focused widget when it collects keys.
    btExit->setFocusPolicy(Qt::NoFocus);

    edPass = new QLineEdit(this);
    edPass->setObjectName(QStringLiteral("edPass"));
    edPass->setEchoMode(QLineEdit::Password);
    // The field stays hidden in this window and serves as a carrier: edPassKeyDown takes the code
    // from it, and an empty field means that the card in CardStr is meant.
    edPass->hide();

    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(btExit);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 8);
    layout->addLayout(top);
    layout->addWidget(lbTime);
    layout->addWidget(btCalc);
    layout->addStretch();
    layout->addWidget(lbVersion);
    layout->addWidget(lbCaption);

    connect(btCalc, &QPushButton::clicked, this, &TMainForm::btCalcClick);
    connect(btExit, &QPushButton::clicked, this, &QWidget::close);
    connect(edPass, &QLineEdit::returnPressed, this, &TMainForm::edPassKeyDown);

    // Repeating on purpose: a tick that finds a reader packet in work returns without stopping the
    // timer, and the next tick then handles the typed characters. TimerTimer stops it otherwise.
    Timer.setSingleShot(false);
    Timer.setInterval(500);
    connect(&Timer, &QTimer::timeout, this, &TMainForm::TimerTimer);
    tmTime.setInterval(60000);
    connect(&tmTime, &QTimer::timeout, this, &TMainForm::tmTimeTimer);
    // Only a starting value. FormShow sets the real interval and starts this timer, and leaves it
    // stopped when orderTimeRefresh is not positive.
    tmOrder.setInterval(60000);
    connect(&tmOrder, &QTimer::timeout, this, &TMainForm::tmOrderTimer);
    connect(&devices, &TShellDevices::readerData, this, &TMainForm::portRxChar);

    // Installed on the application, so the filter sees the keys of every window in the program,
    // not just this one. The destructor takes it off again.
    qApp->installEventFilter(this);
    // The first window created becomes the program-wide one. A further instance leaves the pointer
    // alone, and the destructor closes the locale store only for the window that holds it.
    if (!MainForm) {
        MainForm = this;
        setCommutatorLink(this);
    }
}

TMainForm::~TMainForm()
{
    qApp->removeEventFilter(this);
    unregisterCommutatorLink(this);
    devices.closeAll(cfg());
    if (MainForm == this) {
        CloseLocaleStore();
        MainForm = nullptr;
    }
}

// The single button is passed both as the whole choice and as the default, so the answer carries
// no information and is dropped.
void TMainForm::showInfo(const QString &text, QMessageBox::StandardButton button)
{
    MessageBoxes().show(MsgKind::Information, text, QString(), button, button);
}

// Queued, so the calling function finishes and unwinds before closeEvent runs. Callers set
// ForceClose first when the exit question is to be skipped.
void TMainForm::postClose()
{
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Placing the window and starting up happen on the first showing. FormShow is queued so that
// start-up, with its message boxes, runs after this event has been handled.
void TMainForm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (first) {
        // Centres the window on the area free of task bars. For 1920x1080 the centre is (959,539),
        // the 300x300 window's own centre is (149,149), and the window lands at (810,390).
        if (const QScreen *s = screen())
            move(s->availableGeometry().center() - rect().center());
        QMetaObject::invokeMethod(this, &TMainForm::FormShow, Qt::QueuedConnection);
    }
}

// One-time start-up, in a fixed order: settings, devices, database, unfinished receipts,
// workstation, employees. Each step relies on those before it, and a fatal one posts a close and
// returns so that the later ones do not run.
void TMainForm::FormShow()
{
    // Two showings before the queued call arrives would queue two calls; the second one ends here.
    if (!first)
        return;
    first = false;
    TranslateComponent(objectName(), this);

    // A second running copy ends silently, before it has read settings or opened a port that the
    // first copy may be using.
    if (instanceCounter() >= 2) {
        ForceClose = true;
        postClose();
        return;
    }

    ShellSettings &s = ShellConfig();
    settingsLoader(s);
    if (s.storeRefused) {
        // Said by the loader with its remedy; without this till's settings there is no login to try.
        ForceClose = true;
        postClose();
        return;
    }
    SetDebugLogEnabled(s.debugLog());
    if (const QString warning =
            OversizedStartupFileText(QDir::current().filePath(QStringLiteral("config.ini")));
        !warning.isEmpty())
        showInfo(warning);
    databaseName = s.dataBaseName;
    if (databaseName.trimmed().isEmpty()) {
        showInfo(ShellMessage(1000), QMessageBox::Cancel);
        // Nothing to connect to: the program ends without asking.
        ForceClose = true;
        postClose();
        return;
    }
    // Exchange is optional for the start: any exception from it is swallowed and the till goes on.
    try {
        ExchangeService().Init(s.logType);
    } catch (...) {
    }

    // The rules for cutting the byte stream into packets must be set before the ports open, or the
    // first bytes could reach portRxChar without them.
    in_buff.setTerminator(s.dataTerminator);
    in_buff.setFixedLength(s.proximityLength);
    devices.openReaderPorts(s);
    devices.openCommutators(s);
    devices.openScales(s);

    // Values up to 100 ms are ignored and the 500 ms set in the constructor stays: 100 keeps 500,
    // while 101 gives 101.
    if (s.cardTimeOut > 100)
        Timer.setInterval(s.cardTimeOut);
    if (s.orderTimeRefresh > 0) {
        tmOrder.setInterval(s.orderTimeRefresh);
        tmOrder.start();
    }
    devices.setupFiscalPrinter(s);

    ver = GetFileVersionValue(QCoreApplication::applicationFilePath(), QStringLiteral("FileVersion"));
    lbVersion->setText(ShellMessage(1002) + QLatin1Char(' ') + ver);
    if (ver.count(QLatin1Char('.')) >= 2)
        ver = ver.section(QLatin1Char('.'), 0, 1);

    // The clock timer first ticks after a minute, so the label gets its first time here.
    lbTime->setText(Clock().now().toString(QStringLiteral("hh:mm")));
    tmTime.start();

    // Message boxes run an event loop in which this window can be destroyed. The guarded pointer
    // turns null then, and no member is touched afterwards.
    const QPointer<TMainForm> alive(this);
    // Reconnect returns false for an empty password without a message and without posting a close,
    // so the close is posted here as well.
    if (!Reconnect(databaseName, s.cashUserName, s.cashPassword)) {
        if (alive)
            postClose();
        return;
    }
    // A closing interrupted by a crash is settled before the first check (the register, opened above,
    // tells whether its receipt was printed).
    SettlePendingReceiptsAtStart();

    // Pairs each member with the parameter name that holds its id, so one loop can read all three.
    const struct {
        int *id;
        const char *name;
    } services[] = {
        {&ret_serv, "RETURN SERV ID"}, {&deposit_serv, "DEPOSIT ID"}, {&ticket_serv, "TICKET ID"}};
    // Zero stands for "not configured". It is written before each query, so an absent row, a
    // failed query or text that is not a number all end as 0.
    for (const auto &sv : services) {
        *sv.id = 0;
        try {
            if (const auto row = ShellDb::SelectOne(
                    QStringLiteral("select param_value from cfg_parameters where param_name=:name"),
                    {{QStringLiteral("name"), QString::fromLatin1(sv.name)}}))
                *sv.id = row->value(QStringLiteral("param_value")).toString().trimmed().toInt();
        } catch (const EFIBError &) {
        }
    }

    // Two programs with one workstation id would share its check numbers and its work day: the second one
    // to start says which workstation is taken and ends before anyone can sell on it. A connection that the
    // server still holds for this machine's program of the workstation that is gone (a till that lost its
    // power) is ended first: that till starts again at once.
    try {
        // Both checks apply to a server only. Dead connections have to be ended before the count,
        // otherwise this till's own earlier run would be counted as another program.
        if (!IsEmbeddedDatabaseName(databaseName))
            ShellDb::EndDeadProgramsOfWorkstation(s.workStationID);
        if (!IsEmbeddedDatabaseName(databaseName) &&
            ShellDb::OtherProgramsOfWorkstation(s.workStationID) > 0) {
            QString name;
            if (const auto row =
                    ShellDb::SelectOne(QStringLiteral("select name from dict_workstations where id=:id"),
                                       {{QStringLiteral("id"), s.workStationID}}))
                name = row->value(QStringLiteral("name")).toString().trimmed();
            ForceClose = true;
            // Disconnected before the message, so that this program holds no connection while the
            // box waits for an answer.
            ShellDb::Disconnect();
            showInfo(SameWorkstationText(s.workStationID, name), QMessageBox::Cancel);
            if (alive)
                postClose();
            return;
        }
    } catch (const EFIBError &e) {
        // A check that could not be made does not stop the till; the start goes on with a debug
        // line.
        WriteDebug(QStringLiteral("workstation in use: ") + e.message());
    }

    // A failure here does not end the program. CheckWorkDay then returns false at each log-on, so
    // that only employees with the Dictionaries right get in.
    WSReady = InitWSParams();
    if (!WSReady)
        showInfo(ShellMessage(1004));

    // Starts as true so that a failed query cannot be taken for an empty staff list, which would
    // hand out the first-run rights below.
    bool anyEmployee = true;
    try {
        anyEmployee =
            ShellDb::SelectOne(
                QStringLiteral("select first 1 id from dict_partners where coalesce(trim(pass_key),'')<>'' "
                               "and post_id is not null"))
                .has_value();
    } catch (const EFIBError &) {
    }
    // With no employee who has both a pass code and a post, nobody could log on by code to create
    // one, so the panel is opened directly with the first-run rights. An employee who has just a
    // card does not count.
    if (!anyEmployee) {
        CurrentPermissions = Rights::FirstRun;
        if (!AdminPanelService().exists())
            AdminPanelService().open(1);
    }

    btCalc->setText(ShellMessage(1179));
}

// Replaces the program's working connection, both at start-up and when switching to the
// administrator and back. An empty user name means SYSDBA. An empty password is refused before
// anything is touched, so the present connection survives; any later failure ends the program.
bool TMainForm::Reconnect(const QString &database, const QString &userName, const QString &password)
{
    if (password.isEmpty())
        return false;
    const QString user = userName.isEmpty() ? QStringLiteral("SYSDBA") : userName;
    // From here the old connection is gone and a failure cannot restore it. That is why AdminLogon
    // tries a password with CheckLogin before calling this.
    ShellDb::Disconnect();
    QString dbPassword;
    if (user == QLatin1String("SYSDBA")) {
        dbPassword = password;
        CurrentPermissions = Rights::DatabaseAdmin;
    } else {
        // Ordinary logins do not use the configured password directly: the server is given what
        // MakeDbPassword derives from it. SYSDBA's password goes through unchanged.
        dbPassword = MakeDbPassword(password);
    }
    QString refusal;
    try {
        ShellDb::Connect(database, user, dbPassword, cfg().codePage);
        // A database the bootstrap did not finish, or one whose login has no rights, is named plainly
        // rather than failing later on the first statement.
        const DbBootstrap::DatabaseState state = DbBootstrap::checkDatabase(*TFibDatabase::defaultDatabase());
        refusal = DbBootstrap::databaseStateText(state, user);
        if (refusal.isEmpty()) {
            DbUserName = user;
            return true;
        }
        ShellDb::Disconnect();
    } catch (const EFIBError &e) {
        WriteDebug(QStringLiteral("connect: ") + e.message());
        // A file shorter than a database's header page fails as a short read, not as a bad format.
        const QFileInfo file(database);
        // Size can be judged only for a database opened as a local file. An existing file of 1023
        // bytes counts as too short, one of 1024 does not, and an absent file falls through to the
        // other causes.
        const bool tooShort = IsEmbeddedDatabaseName(database) && file.isFile() && file.size() < 1024;
        // The first cause that matches names the refusal, and an error that fits none of them gets
        // the general message 1009.
        refusal = DbBootstrap::openedByAnotherProgram(e)     ? SecondOpenerText()
                  : e.hasCode(kNotADatabaseCode) || tooShort ? NotADatabaseText(database)
                  : e.hasCode(ShellDb::kLoginRefusedCode)    ? LoginRefusedText(user)
                                                             : ShellMessage(1009);
    }
    // Set before the message: a close the window already had queued then ends without the exit question.
    ForceClose = true;
    const QPointer<TMainForm> alive(this);
    showInfo(refusal, QMessageBox::Cancel);
    if (alive)
        postClose();
    return false;
}

// Number 3 with the name Bar is shown as 3 ("Bar"); without a name the number stands alone.
QString SameWorkstationText(int workStationId, const QString &name)
{
    const QString who = name.isEmpty() ? QString::number(workStationId)
                                       : QStringLiteral("%1 (\"%2\")").arg(workStationId).arg(name);
    return QStringLiteral("Рабочее место номер %1 уже работает в другой программе; эта программа будет "
                          "закрыта. Каждому рабочему месту нужен свой номер (WorkStationID в настройках "
                          "рабочей станции), иначе они делят номера чеков и смену. Если та программа уже "
                          "закрыта, запустите эту снова, когда сервер закроет её соединение.")
        .arg(who);
}

QString LoginRefusedText(const QString &user)
{
    return QStringLiteral("Сервер базы данных не принял логин рабочего места %1: такого пользователя на "
                          "сервере нет или его пароль не тот, что хранится в настройках этой папки. "
                          "Обратитесь к администратору (README, раздел \"Several workstations\").")
        .arg(user.toUpper());
}

// An empty result means that there is nothing to warn about. An absent file has size 0 and so
// gives no warning, and a file exactly at the limit passes. The size is shown in megabytes with
// one decimal: 2,621,440 bytes reads 2.5.
QString OversizedStartupFileText(const QString &file)
{
    const qint64 size = QFileInfo(file).size();
    if (size <= TIniFile::kStartupFileMaxBytes)
        return QString();
    return QStringLiteral("Файл настроек %1 слишком велик (%2 МБ): прочитан только его первый мегабайт, "
                          "и программа не будет его изменять. Обратитесь к администратору.")
        .arg(QDir::toNativeSeparators(file))
        .arg(double(size) / (1024 * 1024), 0, 'f', 1);
}

QString NotADatabaseText(const QString &database)
{
    return QStringLiteral("Файл \"%1\" не является базой данных Firebird. Проверьте параметр DataBaseName "
                          "в config.ini.")
        .arg(database);
}

QString SecondOpenerText()
{
    return QStringLiteral(
        "Файл базы данных открыт другой программой. Одну базу данных открывает напрямую только "
        "одна программа; для нескольких рабочих мест нужен сервер Firebird: обратитесь к администратору.");
}

// Loads the currency, wallet and price type of this workstation and drops a hall or group setting
// whose row no longer exists. It returns false when the workstation row or a national currency is
// absent, or when a query fails; values read before that point stay set.
bool TMainForm::InitWSParams()
{
    TableID = 0;
    ShellSettings &s = ShellConfig();
    try {
        const auto ws = ShellDb::SelectOne(
            QStringLiteral("select w.currency_id,w.wallet_id,w.type_price_id,c.name as currency_name "
                           "from dict_workstations w left join dict_currency c on c.id=w.currency_id "
                           "where w.id=:id"),
            {{QStringLiteral("id"), s.workStationID}});
        if (!ws)
            return false;
        // The left join keeps a workstation that has no currency: its null columns become 0 and an
        // empty name.
        CurrencyID = ws->value(QStringLiteral("currency_id")).toInt();
        CurrencyName = ws->value(QStringLiteral("currency_name")).toString();
        WalletID = ws->value(QStringLiteral("wallet_id")).toInt();
        TypePriceID = ws->value(QStringLiteral("type_price_id")).toInt();
        const auto national =
            ShellDb::SelectOne(QStringLiteral("select first 1 id from dict_currency where attr_national=1"));
        if (!national)
            return false;
        NCurrencyID = national->value(QStringLiteral("id")).toInt();
        bool ok = false;
        // Empty and "0" name no single hall, and a list such as "7;9" is taken as it stands. A
        // single value is looked up: "7" stays if hall 7 exists, and "abc" is cleared.
        if (!s.hallID.isEmpty() && s.hallID != QLatin1String("0") && !s.hallID.contains(QLatin1Char(';'))) {
            const int hall = s.hallID.toInt(&ok);
            if (!ok || !ShellDb::SelectOne(QStringLiteral("select id from dict_halls where id=:id"),
                                           {{QStringLiteral("id"), hall}})) {
                // The program-wide value is the one the hall map and the order entry read.
                s.hallID.clear();
                Settings::HallID.clear();
            }
        }
        // Unlike the hall setting there is no exception for lists: "4;5" is not a number and is
        // cleared.
        if (!s.rootGrpID.isEmpty() && s.rootGrpID != QLatin1String("0")) {
            const int grp = s.rootGrpID.toInt(&ok);
            if (!ok || !ShellDb::SelectOne(QStringLiteral("select id from dict_groups where id=:id"),
                                           {{QStringLiteral("id"), grp}})) {
                s.rootGrpID.clear();
                Settings::RootGrpID.clear();
            }
        }
        return true;
    } catch (const EFIBError &e) {
        WriteDebug(QStringLiteral("workstation parameters: ") + e.message());
        return false;
    }
}

// The event is refused first, so each early return leaves the window open; acceptance comes after
// the last question. In ClientInfo mode the return comes before ForceClose is looked at.
void TMainForm::closeEvent(QCloseEvent *e)
{
    e->ignore();
    if (cfg().newCheckMode == QLatin1String("ClientInfo"))
        return;
    // Evaluated from left to right: a forced close asks nothing, and answering No to the exit
    // question spares the password prompt.
    if (!ForceClose && (!AskYesNo(ShellMessage(1007)) || !QuitConfirmedByAdministrator()))
        return;
    // An error while disconnecting must not keep the program from ending.
    try {
        ShellDb::Disconnect();
    } catch (...) {
    }
    e->accept();
    if (cfg().shellMode == QLatin1String("Yes"))
        shutdownHook()();
}

// Asks the other visible top-level windows to close, and each of them may still refuse in its own
// close handling. Session values such as CurrentEmployeeID are not changed here.
void TMainForm::CloseAndLogout()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible() && w->objectName() != QLatin1String("MainForm"))
            w->close();
    }
}

void TMainForm::btCalcClick()
{
    emit employeeEntryRequested();
}

// ---------------------------------------------------------------------------------------------------
// Log-on

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // The database administrator's hot key: the translation editor of the active window.
    if (event->type() == QEvent::KeyPress && DbUserName == QLatin1String("SYSDBA")) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // Masking leaves three modifiers to compare, so Ctrl+Shift+R matches and Ctrl+Shift+Alt+R
        // does not. When the active window is not a TeForm, the key goes on to the code below.
        if (ke->key() == Qt::Key_R &&
            (ke->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
                (Qt::ControlModifier | Qt::ShiftModifier)) {
            if (auto *form = qobject_cast<TeForm *>(QApplication::activeWindow())) {
                form->DoResourcesEdit(QStringLiteral("Tavernalink"));
                return true;
            }
        }
    }
    // A key is seen once, at the widget it is sent to first (it then travels up through the parents).
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : this;
    // Without a focused widget the window itself is the target. The tests limit collecting to keys
    // meant for this window, so typing in a dialog does not end up in CardStr.
    if (event->type() == QEvent::KeyPress && QApplication::activeWindow() == this && watched == target &&
        target->window() == this) {
        auto *ke = static_cast<QKeyEvent *>(event);
        const auto mods = ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        // Qt reports Tab with Shift as Backtab, so both keys are accepted and passed on as Tab,
        // which is what FormKeyDown tests. Returning true keeps the focus from moving.
        if ((ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) &&
            mods == (Qt::ShiftModifier | Qt::ControlModifier)) {
            FormKeyDown(Qt::Key_Tab, ke->modifiers());
            return true;
        }
        // A key held down adds its character once. The event still travels on to the widget
        // afterwards.
        if (!ke->isAutoRepeat())
            FormKeyDown(ke->key(), ke->modifiers());
    }
    return QWidget::eventFilter(watched, event);
}

// Collects characters that arrive as key strokes. The first key starts the timer and drops
// leftovers; later keys do not restart it, so the time runs from the first one. At 500 ms, keys at
// 0, 200 and 400 ms form one reading, and a key at 600 ms starts the next.
void TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (!Timer.isActive()) {
        Timer.start();
        CardStr.clear();
    }
    // Keys that stand for no character, such as Shift alone, add nothing to the reading.
    if (const auto c = WedgeKeyChar(key, modifiers))
        CardStr.append(*c);
    // The timer is stopped before the password dialog opens, as a tick inside the dialog's event
    // loop would otherwise treat the collected keys as a card.
    if (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier) && (modifiers & Qt::ControlModifier)) {
        Timer.stop();
        CardStr.clear();
        AdminLogon();
    }
}

// Ends a typed reading: a too short one is dropped, the rest is normalised and looked up as a
// card, and a found employee goes to ProcessCard. A database error or a shared card is not counted
// as a failed attempt.
void TMainForm::TimerTimer()
{
    if (processed)
        return;
    Timer.stop();
    WriteDebug(QStringLiteral("считано ") + HiddenSecret(CardStr) + QStringLiteral(" ."));
    // Shorter than clubName means no card: with a name of 4 characters a reading of 3 is dropped.
    // An empty name drops nothing.
    if (CardStr.size() < cfg().clubName.size())
        CardStr.clear();
    if (CardStr.isEmpty())
        return;
    // Until someone is found, what is shown and logged is no one's: not the employee who logged on before.
    ScopedLogSubject nobody(QStringLiteral("-"));
    CardStr = PrepareCardInfo(CardStr);
    if (CardStr.isEmpty())
        return;
    // Tested before the lookup, so that a try during the waiting time learns nothing about the
    // card.
    if (LogonBlocked()) {
        CardStr.clear();
        return;
    }
    std::optional<Employee> e;
    try {
        e = FindEmployee(QStringLiteral("card_key"), CardStr);
    } catch (const EFIBError &err) {
        ShowDbError(err);
        CardStr.clear();
        return;
    }
    if (!e && !m_sharedKey.isEmpty()) {
        showInfo(m_sharedKey, QMessageBox::Cancel);
        CardStr.clear();
        return;
    }
    if (!e) {
        LogonFailed(QStringLiteral("карта"));
        // What was read is a log-on secret (a card, or a code typed without the keypad): never shown, so
        // never logged either.
        showInfo(ShellMessage(1005), QMessageBox::Cancel);
        CardStr.clear();
        return;
    }
    ProcessCard(*e);
}

// Logs on with a typed code, or with the card in CardStr when the field is empty. CardHandle
// queues this call for cards from a reader. Both inputs are cleared on the way out, so no secret
// is left for the next person.
void TMainForm::edPassKeyDown()
{
    const QString code = edPass->text();
    ScopedLogSubject nobody(QStringLiteral("-"));
    // With nothing entered there is no attempt to hold back, so Enter on an empty field shows no
    // waiting message.
    if ((!code.isEmpty() || !CardStr.isEmpty()) && LogonBlocked()) {
        edPass->clear();
        CardStr.clear();
        return;
    }
    std::optional<Employee> e;
    // Tells "nobody has this code" from "the database could not say"; only the first counts as a
    // failed attempt.
    bool lookedUp = true;
    try {
        if (!code.isEmpty())
            e = FindEmployee(QStringLiteral("pass_key"), code);
        else if (!CardStr.isEmpty())
            e = FindEmployee(QStringLiteral("card_key"), CardStr);
    } catch (const EFIBError &err) {
        lookedUp = false;
        ShowDbError(err);
    }
    // Cleared before ProcessCard, which may open message boxes and other windows while the code
    // would still be in the field.
    edPass->clear();
    if (e)
        ProcessCard(*e);
    else if (!m_sharedKey.isEmpty())
        showInfo(m_sharedKey);
    else if (lookedUp && (!code.isEmpty() || !CardStr.isEmpty())) {
        LogonFailed(code.isEmpty() ? QStringLiteral("карта") : QStringLiteral("код"));
        // Refused as a card swiped at this window is: the keypad has closed, and the log-on window says why
        // nobody was let in (the code or card itself is a secret: not shown).
        showInfo(ShellMessage(1005), QMessageBox::Cancel);
    }
    edPass->clear();
    CardStr.clear();
}

void TAttemptBackoff::failed()
{
    ++m_failures;
    // A few slips are free; then each further one doubles the wait, up to a minute.
    if (m_failures > kFree) {
        // The first failure beyond the free ones waits 2 s, the next 4, 8, 16 and 32, and from the
        // sixth on 64 is cut to 60. Capping the steps at 6 also keeps the shift small however many
        // failures follow.
        const int steps = std::min(m_failures - kFree, 6);
        m_until = Clock().now().addSecs(std::min(1 << steps, 60));
    }
}

void TAttemptBackoff::reset()
{
    m_failures = 0;
    // An invalid time means "no waiting"; secondsLeft tests for it.
    m_until = QDateTime();
}

// Returns 0 exactly when another attempt is allowed, which the two Blocked methods rely on. The
// rest is rounded up, so 1 ms left gives 1 and 1500 ms gives 2.
qint64 TAttemptBackoff::secondsLeft() const
{
    const QDateTime now = Clock().now();
    if (!m_until.isValid() || now >= m_until)
        return 0;
    return std::max<qint64>(1, (now.msecsTo(m_until) + 999) / 1000);
}

// Tells the user how long to wait. A try turned away here is not counted, so pressing on during
// the wait does not lengthen it.
bool TMainForm::LogonBlocked()
{
    const qint64 wait = m_logon.secondsLeft();
    if (wait == 0)
        return false;
    showInfo(QStringLiteral("Слишком много неверных кодов подряд. Вход возможен через %1 с.").arg(wait),
             QMessageBox::Cancel);
    return true;
}

// Counted before logging, so the number in the log includes this attempt. The caller passes the
// kind of secret used, not the secret.
void TMainForm::LogonFailed(const QString &what)
{
    m_logon.failed();
    WriteProgramLog(
        QStringLiteral("LOGON"),
        QStringLiteral("Неудачная попытка входа (%1 не принадлежит ни одному сотруднику), %2-я подряд")
            .arg(what)
            .arg(m_logon.failures()));
}

// Administrator passwords have a counter of their own, shared by leaving the program and by
// AdminLogon. Wrong employee codes do not block it, nor the other way round.
bool TMainForm::AdminPasswordBlocked()
{
    const qint64 wait = m_adminPassword.secondsLeft();
    if (wait == 0)
        return false;
    ShowError(QStringLiteral("Слишком много неверных паролей администратора подряд. Пароль можно ввести "
                             "через %1 с.")
                  .arg(wait));
    return true;
}

void TMainForm::AdminPasswordFailed(const QString &where)
{
    m_adminPassword.failed();
    WriteProgramLog(QStringLiteral("LOGON"), QStringLiteral("%1: неверный пароль администратора, %2-й подряд")
                                                 .arg(where)
                                                 .arg(m_adminPassword.failures()));
    ShowError(
        GetLocaleText(QStringLiteral("system"), 47, QStringLiteral("Неверный пароль или имя пользователя.")));
}

// Returns true when the program may be left. A local database is checked against the stored hash;
// with a server the login itself is tried, and the hash of the last accepted password steps in
// when the server gives no answer. A confirmed empty password counts as a wrong one.
bool TMainForm::QuitConfirmedByAdministrator()
{
    // Asked at the log-on window: whoever tries is no logged-on employee.
    ScopedLogSubject nobody(QStringLiteral("-"));
    // A database file opened in-process has no administrator password until one is set; a server always
    // checks its own.
    const bool embedded = IsEmbeddedDatabaseName(databaseName);
    if (embedded && !AdminPasswordIsSet(Settings::AdminPasswordHash))
        return true;
    if (AdminPasswordBlocked())
        return false;
    QString password;
    const bool confirmed = AskAdministratorPassword(this, password);
    if (!confirmed)
        return false;
    bool right = false;
    if (embedded) {
        right = !password.isEmpty() && CheckAdminPassword(password, Settings::AdminPasswordHash);
    } else if (!password.isEmpty()) {
        QString error;
        switch (ShellDb::CheckLogin(databaseName, QStringLiteral("SYSDBA"), password, &error)) {
        case ShellDb::LoginAnswer::Accepted:
            right = true;
            // Each accepted password refreshes the stored hash, which is what later outages fall
            // back on. Failing to store it does not take back the right answer.
            if (QString storeError; !RememberServerAdminPassword(password, &storeError))
                WriteDebug(QStringLiteral("administrator password hash: ") + storeError);
            break;
        case ShellDb::LoginAnswer::Refused:
            break;
        case ShellDb::LoginAnswer::NotChecked:
            // The server cannot say (it is away): the password it last accepted here decides, so that the
            // program can be left during an outage.
            WriteDebug(QStringLiteral("quit: the server did not check the password: ") + error);
            // Nothing to compare with is not a wrong password: the exit is refused, but the
            // failure counter stays as it was.
            if (!AdminPasswordIsSet(Settings::ServerAdminPasswordHash)) {
                ShowError(AdminPasswordUncheckedText());
                return false;
            }
            right = CheckAdminPassword(password, Settings::ServerAdminPasswordHash);
            break;
        }
    }
    if (right)
        m_adminPassword.reset();
    else
        AdminPasswordFailed(QStringLiteral("Выход из программы"));
    return right;
}

QString AdminPasswordUncheckedText()
{
    return QStringLiteral("Сервер базы данных не отвечает, а пароль администратора на этом рабочем месте "
                          "еще ни разу не проверялся: проверить его сейчас нельзя. Выйти из программы можно, "
                          "когда сервер ответит.");
}

// Returns no employee for an unknown key and for one held by several people. Callers tell these
// apart by m_sharedKey, which is filled only in the second case. Database errors are passed on to
// the caller.
std::optional<TMainForm::Employee> TMainForm::FindEmployee(const QString &column, const QString &key)
{
    m_sharedKey.clear();
    // The column is one of two fixed names; the key is bound. An employee whose employment ended
    // before today (date_term) no longer logs on.
    const QString col =
        column == QLatin1String("pass_key") ? QStringLiteral("pass_key") : QStringLiteral("card_key");
    // Two rows are enough to show that a key is shared and to name both holders. An end date of
    // today still passes, as does an empty one. An employee without a post is found too, with
    // rights 0.
    const auto rows = ShellDb::Select(
        QStringLiteral("select first 2 s.id,s.name,coalesce(p.access_rights,0) as permissions,p.ws_list "
                       "from dict_partners s left join dict_posts p on p.id=s.post_id "
                       "where s.%1=:key and coalesce(s.date_term,current_date)>=current_date order by s.id")
            .arg(col),
        {{QStringLiteral("key"), key}});
    if (rows.isEmpty())
        return std::nullopt;
    // A card or code two employees hold logs on neither: taking one of them would open another's session.
    if (rows.size() > 1) {
        m_sharedKey = QStringLiteral("Эта карта или код принадлежат нескольким сотрудникам (%1, %2). "
                                     "Обратитесь к администратору.")
                          .arg(rows[0].value(QStringLiteral("name")).toString().trimmed(),
                               rows[1].value(QStringLiteral("name")).toString().trimmed());
        return std::nullopt;
    }
    const auto *row = &rows.first();
    Employee e;
    e.id = row->value(QStringLiteral("id")).toInt();
    e.name = row->value(QStringLiteral("name")).toString();
    e.permissions = row->value(QStringLiteral("permissions")).toULongLong();
    e.wsList = row->value(QStringLiteral("ws_list")).toString();
    return e;
}

// Final step of a log-on by code or card: rights, then session values, then work day, then the
// first screen. Refusal at the work-day step has to undo the session values set before it.
void TMainForm::ProcessCard(const Employee &e)
{
    // Whatever this attempt shows is logged as the candidate's, not as the previous employee's.
    ScopedLogSubject candidate(QStringLiteral("%1 %2").arg(e.id).arg(e.name));
    // The candidate's rights reach the session only when the log-on succeeds.
    if (const LogonRefusal r = CheckLogonRights(e.permissions, e.wsList, cfg().workStationID);
        r != LogonRefusal::None) {
        WriteProgramLog(QStringLiteral("LOGON"),
                        QStringLiteral("Вход отклонен: ") + LogonRefusalReason(r, e.permissions));
        showInfo(ShellMessage(1006) + QLatin1Char('\n') + LogonRefusalReason(r, e.permissions));
        return;
    }
    // Reset once the rights are accepted; a refusal for lack of rights leaves the count of earlier
    // failures in place.
    m_logon.reset();
    // Set before CheckWorkDay, because it reads CurrentPermissions to decide whether this employee
    // may open a day, and OpenWorkDay records CurrentEmployeeID.
    CurrentPermissions = e.permissions;
    CanAdjustLayout = Rights::Has(e.permissions, Rights::Settings);
    CurrentEmployeeID = e.id;
    CurrentEmployeeName = e.name;

    // CheckWorkDay comes first in the condition, so a holder of the Dictionaries right still gets
    // its questions, but may go on without an open day.
    if (!(CheckWorkDay() || Rights::Has(e.permissions, Rights::Dictionaries))) {
        CurrentEmployeeID = 0;
        CurrentEmployeeName.clear();
        CurrentPermissions = 0;
        CanAdjustLayout = false;
        return;
    }
    try {
        // Marks which employee uses this connection. If employee 4 was on connection 57 and
        // employee 9 logs on, one statement sets row 4 to 0 and row 9 to 57. The id is an integer,
        // so joining it into the text adds only a number.
        const QString id = QString::number(CurrentEmployeeID);
        ShellDb::Exec(QStringLiteral("update dict_partners set conn_id=case when id=") + id +
                      QStringLiteral(" then current_connection else 0 end where id=") + id +
                      QStringLiteral(" or conn_id=current_connection"));
    } catch (const EFIBError &err) {
        WriteDebug(QStringLiteral("conn_id: ") + err.message());
    }
    CardStr.clear();
    // One of these three rights is enough for the panel, and a panel that already exists is not
    // opened again. Everyone else goes straight to the order entry.
    if (Rights::Has(e.permissions, Rights::Admin) || Rights::Has(e.permissions, Rights::OpenWorkDay) ||
        Rights::Has(e.permissions, Rights::NoCheckEntry)) {
        if (!AdminPanelService().exists())
            AdminPanelService().open(0);
    } else {
        SalesService().showOrderEntry(CurrentEmployeeName);
        CardStr.clear();
    }
}

// Leaves its answer in AdminPermissions and does not touch the logged-on employee. It is zeroed
// first, so an unknown card, a shared card or a database error all grant nothing.
void TMainForm::CheckAdminAccess(const QString &card)
{
    AdminPermissions = 0;
    try {
        if (const auto e = FindEmployee(QStringLiteral("card_key"), card))
            AdminPermissions = e->permissions;
    } catch (const EFIBError &err) {
        WriteDebug(QStringLiteral("admin access: ") + err.message());
    }
}

// Works as a switch: when already connected as SYSDBA it goes back to the till's configured login,
// otherwise it asks for the password and reconnects as administrator.
void TMainForm::AdminLogon()
{
    const ShellSettings &s = cfg();
    if (DbUserName == QLatin1String("SYSDBA")) {
        Reconnect(databaseName, s.cashUserName, s.cashPassword);
        return;
    }
    // Pressed at the log-on window: whoever tries is no logged-on employee.
    ScopedLogSubject nobody(QStringLiteral("-"));
    if (AdminPasswordBlocked())
        return;
    QString password;
    const bool confirmed = AskAdministratorPassword(this, password);
    // An empty password is treated as a cancelled dialog and is not counted, unlike in
    // QuitConfirmedByAdministrator.
    if (!confirmed || password.isEmpty())
        return;
    const QString where = QStringLiteral("Вход администратора");
    // The embedded engine admits any password: for a database file opened in-process the password is
    // checked against the stored hash before any connection is tried.
    if (IsEmbeddedDatabaseName(databaseName) && !AdminPasswordIsSet(Settings::AdminPasswordHash)) {
        ShowError(AdminPasswordNotSetText());
        return;
    }
    if (IsEmbeddedDatabaseName(databaseName) && !CheckAdminPassword(password, Settings::AdminPasswordHash)) {
        AdminPasswordFailed(where);
        return;
    }
    // The administrator's login is tried on a connection of its own first, so that a wrong password
    // leaves the working connection as it was.
    QString error;
    switch (ShellDb::CheckLogin(databaseName, QStringLiteral("SYSDBA"), password, &error)) {
    case ShellDb::LoginAnswer::Accepted:
        break;
    case ShellDb::LoginAnswer::Refused:
        AdminPasswordFailed(where);
        return;
    // No answer from the server is neither right nor wrong: the reason is shown and the counter is
    // left alone.
    case ShellDb::LoginAnswer::NotChecked:
        ShowError(error);
        return;
    }
    m_adminPassword.reset();
    // Kept for quitting while the server is away.
    if (!IsEmbeddedDatabaseName(databaseName) && !RememberServerAdminPassword(password, &error))
        WriteDebug(QStringLiteral("administrator password hash: ") + error);
    // The empty user name makes Reconnect use SYSDBA with the password as typed. The panel opens
    // only over a working administrator connection.
    if (Reconnect(databaseName, QString(), password) && !AdminPanelService().exists())
        AdminPanelService().open(0);
}

// ---------------------------------------------------------------------------------------------------
// Work day

bool TMainForm::CheckWorkDay()
{
    // After this method a value other than 0 names an open day that is out of date; OpenWorkDay
    // uses it to find and replace that day.
    PrevWorkDayID = 0;
    if (!WSReady)
        return false;
    try {
        if (const auto day = WorkDay::FindOpen(WalletID)) {
            PrevWorkDayID = day->id;
            PrevWorkDayStartAt = day->start;
            // A day still valid by the configured start time is adopted and the "previous" mark is
            // taken back. An outdated day keeps the mark and falls through to the offer of a new
            // one.
            if (IsWorkDayCurrent(PrevWorkDayStartAt, Clock().now(), cfg().workDayTimeStart)) {
                WorkDayID = PrevWorkDayID;
                WorkDayStartAt = PrevWorkDayStartAt;
                PrevWorkDayID = 0;
                return true;
            }
        }
    } catch (const EFIBError &e) {
        ShowDbError(e);
        return false;
    }
    if (!Rights::Has(CurrentPermissions, Rights::OpenWorkDay)) {
        showInfo(ShellMessage(1023));
        return false;
    }
    // The new day is opened only after a Yes; declining, or cancelling inside OpenWorkDay, makes
    // the log-on fail unless the Dictionaries right covers it.
    return AskYesNo(ShellMessage(1023) + QLatin1Char(' ') + ShellMessage(1102)) && OpenWorkDay();
}

// Opens a day for this wallet and replaces a stale one. Cancelling the question about open checks
// opens nothing, while No opens the day and leaves those checks behind.
bool TMainForm::OpenWorkDay()
{
    try {
        bool moveChecks = false;
        // The checks left open in the day before (a stale day still open, or the last day, closed with
        // them) are offered for the new one.
        if (WorkDay::HasOpenChecks(WorkDay::DayBefore(WalletID, PrevWorkDayID))) {
            const auto answer = MessageBoxes().show(MsgKind::Question, ShellMessage(1161), QString(),
                                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                    QMessageBox::Yes);
            if (answer == QMessageBox::Cancel)
                return false;
            moveChecks = answer == QMessageBox::Yes;
        }
        const WorkDay::Day day = WorkDay::Open(WalletID, CurrentEmployeeID, PrevWorkDayID, moveChecks);
        // The session takes the new day only after WorkDay::Open has returned, so an exception
        // leaves the former values in place.
        WorkDayID = day.id;
        WorkDayStartAt = day.start;
        return true;
    } catch (const EAppError &e) {
        ShowAppError(e);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Reader input

void TMainForm::portRxChar(TComPort *port, int count)
{
    // Handling a packet can show a message box whose event loop delivers more bytes; those are
    // ignored until the packet in work is finished.
    if (processed)
        return;
    const QByteArray bytes = port->read(count > 0 ? count : port->bytesAvailable());
    WriteDebug(HiddenSecret(QString::fromLatin1(bytes)));
    // Bytes may come in pieces. Without a complete packet the part so far stays in the buffer and
    // the next call continues it.
    const auto packet = in_buff.feed(bytes);
    if (!packet)
        return;
    CardStr = *packet;
    processed = true;
    // The destructor runs on a normal end as well as on an exception, so the flag cannot stay set
    // and block later readings. It also drops what the reader sent meanwhile.
    struct Reset {
        TMainForm *f;
        TComPort *p;
        ~Reset()
        {
            f->processed = false;
            p->clearBuffers();
        }
    } reset{this, port};
    try {
        bool handled = false;
        // Bit 1 of the tag marks a bar code reader and bit 2 a card reader. With tag 3 the packet
        // is tried as a bar code first and goes to CardHandle only if nothing took it.
        if (port->tag() & 1)
            handled = BarCodeHandle();
        if ((port->tag() & 2) && !handled)
            CardHandle();
    } catch (const EFIBError &e) {
        ShowDbError(e);
    } catch (const std::exception &e) {
        WriteDebug(QStringLiteral("reader: ") + QString::fromStdString(e.what()));
    }
}

// Returns true when the code was used. A code starting with BK marks a check line as ready; any
// other goes to the visible order entry or else to the active assortment window. A BK code without
// effect is not passed to those windows.
bool TMainForm::BarCodeHandle()
{
    bool result = false;
    if (CardStr.startsWith(QLatin1String("BK"))) {
        // A rest that is not a row id (not a number, or beyond the ids' range) finds no row.
        bool ok = false;
        const int rowId = CardStr.mid(2).toInt(&ok);
        if (ok) {
            const ShellDb::Params p{{QStringLiteral("id"), rowId}};
            const auto row = ShellDb::SelectOne(
                QStringLiteral("select hd.num,rc.time_ready,t.name,(select name from dict_tables where "
                               "id=hd.table_id) as table_name from jrn_rc_checks rc,jrn_hd_checks hd,"
                               "dict_assortment t where rc.id=:id and hd.id=rc.doc_id and t.id=rc.assort_id"),
                p);
            // Only a line without a ready time is marked, so scanning the same ticket twice sends
            // one message.
            if (row && row->value(QStringLiteral("time_ready")).isNull()) {
                ShellDb::Exec(QStringLiteral("update jrn_rc_checks set time_ready=:tm where id=:id"),
                              {{QStringLiteral("id"), rowId},
                               {QStringLiteral("tm"), Clock().now().toString(QStringLiteral("hh:mm"))}});
                QString table = row->value(QStringLiteral("table_name")).toString();
                if (row->value(QStringLiteral("table_name")).isNull())
                    table = QStringLiteral("n/a");
                // The two places are filled in turn, so that a name holding "%s" stays as it is.
                QString text = ShellMessage(1020);
                qsizetype at = text.indexOf(QLatin1String("%s"));
                if (at >= 0) {
                    text.replace(at, 2, table);
                    at = text.indexOf(QLatin1String("%s"), at + table.size());
                    if (at >= 0)
                        text.replace(at, 2, row->value(QStringLiteral("name")).toString());
                }
                SendMsgToPocketPC(row->value(QStringLiteral("num")).toString(), text);
                result = true;
            }
        }
    } else if (QWidget *sales = SalesService().orderEntryWindow(); sales && sales->isVisible()) {
        result = SalesService().BarcodeHandle(CardStr);
    } else if (QWidget *active = QApplication::activeWindow();
               active && active->inherits("TDictAssortmentFrm")) {
        result = DictionaryService().AssortmentBarcodeHandle(CardStr);
    }
    // An unused code stays in CardStr, because CardHandle may be tried with it next.
    if (result)
        CardStr.clear();
    return result;
}

// Offers a card to its users in turn: the client display mode, the active window, then the log-on
// screen. Wherever it ends, CardStr is emptied, except for the log-on, which still needs it.
void TMainForm::CardHandle()
{
    CardStr = PrepareCardInfo(CardStr);
    if (CardStr.isEmpty())
        return;
    if (cfg().newCheckMode == QLatin1String("ClientInfo")) {
        // An open check has closed null or 0.
        const auto check = ShellDb::SelectOne(
            QStringLiteral("select first 1 id,open_time from jrn_hd_checks where temp_key=:card and "
                           "coalesce(closed,0)=0 and work_day_id=") +
                QString::number(WorkDayID) + QStringLiteral(" order by time_open desc"),
            {{QStringLiteral("card"), CardStr}});
        if (check)
            DictionaryService().showClientPhoto();
        else
            DictionaryService().closeClientPhoto();
        CardStr.clear();
        return;
    }
    QWidget *active = QApplication::activeWindow();
    // True means that the active window took the card, so it must not also become a log-on.
    if (RouteCardToWindow(active, CardStr)) {
        CardStr.clear();
        return;
    }
    // Only the log-on screen turns a card into a log-on; a card read over any other window is ignored.
    if (active == this) {
        // An empty field makes edPassKeyDown use CardStr. The queued call runs after portRxChar
        // has reset its processed flag, so the reader is not shut out during the log-on.
        edPass->clear();
        QMetaObject::invokeMethod(this, &TMainForm::edPassKeyDown, Qt::QueuedConnection);
        return;
    }
    CardStr.clear();
}

// Leaves the message as a text file in the configured folder; an empty folder setting turns this
// off.
void TMainForm::SendMsgToPocketPC(const QString &checkNum, const QString &text)
{
    const QString folder = cfg().mbPathToScript;
    if (folder.isEmpty())
        return;
    QString num = checkNum;
    // Characters that could break a file name become underscores. Check 12/3 on 5 March at
    // 14:25:30 gives "_12_3_0503-142530.msg".
    num.replace(QRegularExpression(QStringLiteral("[^0-9A-Za-z_.-]")), QStringLiteral("_"));
    const QString name = QStringLiteral("_") + num + Clock().now().toString(QStringLiteral("_ddMM-hhmmss")) +
                         QStringLiteral(".msg");
    QFile f(QDir(folder).filePath(name));
    // Appending keeps both texts when two messages for one check fall within the same second.
    if (!f.open(QIODevice::Append | QIODevice::Text)) {
        WriteDebug(QStringLiteral("message file ") + f.fileName() + QStringLiteral(": ") + f.errorString());
        return;
    }
    QTextStream out(&f);
    out << text << '\n';
}

// The earlier table is cleared before the window opens, so it cannot be mistaken for a new choice.
// The condition for the list depends on whether a prefix was given.
bool TMainForm::DoTableChoiceNew(const QString &prefix, bool searchMode)
{
    TableID = 0;
    CurrentTableName.clear();
    const QString condition =
        TablesMap::TableListCondition(cfg().newCheckMode, cfg().tableChoiceMode, !prefix.isEmpty());
    return SalesService().chooseTable(searchMode ? 2 : 0, condition, prefix, TableID, CurrentTableName);
}

// ---------------------------------------------------------------------------------------------------
// Commutators and timers

int TMainForm::SendCmd(const QString &tmpl, int channel)
{
    // Channels count from 0 here, and tmTimeTimer reads a negative result as failure.
    return devices.commutators.SendCmd(tmpl, channel);
}

// Each minute: the clock, then timed services, then prices by hour. The clock moves on even
// without a database; the other two need the connection and their own setting.
void TMainForm::tmTimeTimer()
{
    lbTime->setText(Clock().now().toString(QStringLiteral("hh:mm")));
    if (!ShellDb::Connected())
        return;
    const ShellSettings &s = cfg();

    if (s.poolLightInterval >= 1) {
        // Declared outside the try block, so a failed query leaves an empty list and the loop
        // below does nothing.
        QList<TimedServices::Due> due;
        try {
            due = TimedServices::DueServices(WorkDayID);
        } catch (const EFIBError &e) {
            WriteDebug(QStringLiteral("timed services: ") + e.message());
        }
        for (const auto &row : due) {
            WriteDebug(QStringLiteral("выключаем канал ") + QString::number(row.channel));
            try {
                // Stored channels count from 1, so channel 3 is sent as 2. If the command fails,
                // this tick ends before Stop is reached and the service is not recorded as ended.
                // Without a channel or a stop command, the service is ended in the database alone.
                if (row.channel >= 1 && !s.cnlStopCmd.isEmpty() &&
                    SendCmd(s.cnlStopCmd, row.channel - 1) < 0) {
                    WriteDebug(QStringLiteral("не удалось выключить канал ") + QString::number(row.channel));
                    return;
                }
                TimedServices::Stop(row.id);
            } catch (const EFIBError &e) {
                WriteDebug(QStringLiteral("ошибка выключения канала ") + QString::number(row.channel) +
                           QStringLiteral(", ") + e.message());
            }
        }
        QWidget *active = QApplication::activeWindow();
        if (active && (active == SalesService().orderEntryWindow() || active->inherits("TCheckEditFrm")))
            SalesService().refreshCheckRows(active);
    }

    if (s.waitForPriceChange == QLatin1String("Yes")) {
        try {
            // One moment is used for both calls, so the price type and the re-pricing agree even
            // when the hour changes in between.
            const QDateTime now = Clock().now();
            const int typePrice = TimedServices::HourPriceType(WalletID, TypePriceID, now);
            // The screen that shows a repriced check shows its new lines and sums.
            QWidget *active = QApplication::activeWindow();
            if (TimedServices::Reprice(WorkDayID, typePrice, CurrencyID, now) > 0 && active &&
                (active == SalesService().orderEntryWindow() || active->inherits("TCheckEditFrm")))
                SalesService().refreshCheckRows(active);
        } catch (const EFIBError &e) {
            WriteDebug(QStringLiteral("re-pricing: ") + e.message());
        }
    }
}

// Refreshes only while one of the two screens is in front. Both pointers are tested first, because
// two null pointers would otherwise compare as equal.
void TMainForm::tmOrderTimer()
{
    // The rows editor shows the order entry's lines: it is refreshed with them.
    QWidget *sales = SalesService().orderEntryWindow();
    QWidget *active = QApplication::activeWindow();
    if (sales && active && (active == sales || active->inherits("TCheckEditFrm")))
        SalesService().refreshOpenChecks();
}
