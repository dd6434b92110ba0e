/*
 * Shows the administrator's panel: a column of commands, three switchable pages (reports, fiscal
 * operations, dictionaries) and a caption for the work day. A click goes through a fixed chain:
 * the employee's rights, then whether the target window is provided, then for some commands an
 * open work day, and only then a service is called. Rights and the work day live in the shared
 * session; object names tie buttons to their rules. Each showing fills the panel anew from
 * session, settings and database. Closing it logs the employee out once, and while it is open an
 * application-wide filter holds input back from the log-on window.
 */
#include "shell/Monitoring.h"

#include "core/AppInfo.h"
#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/Errors.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/CashOperations.h"
#include "shell/AdminPasswordFrm.h"
#include "shell/CashCommands.h"
#include "shell/CashPrompts.h"
#include "shell/LocalConfig.h"
#include "shell/Main.h"
#include "shell/ShellMessages.h"
#include "shell/ShellReports.h"
#include "uikit/eDbButtonPanel.h"
#include "uikit/eMenu.h"
#include "uikit/eReports.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMultiHash>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

// Becomes null by itself when the panel is destroyed, which happens on close because open() sets
// WA_DeleteOnClose. That null is how open() knows that it has to build a new panel.
QPointer<TMonitoringFrm> MonitoringFrm;

namespace
{

// The values are positions in the stacked widget, so they must follow the order of the addWidget
// calls in the constructor. showPage() also uses them as positions in its array of page buttons; a
// new or moved page has to change all three places.
enum Page { ReportsPage = 0, CashPage = 1, DictPage = 2 };

// Read from the session at each call and not kept, so a check follows whoever is logged on at that
// moment.
quint64 rights()
{
    return CurrentSession().CurrentPermissions;
}

// Takes the number of a right, not a mask; Rights::Has does the test on the session's permission
// word.
bool has(int bit)
{
    return Rights::Has(rights(), bit);
}

// The rights each button of the panel tests before it acts.
struct ButtonRule {
    // All of these are required together; an empty list asks for nothing.
    std::vector<int> needs;
    // A right that closes the button for whoever holds it. -1 means there is none, which is why
    // RefusalText() tests for >= 0 before looking the bit up.
    int forbiddenBy = -1;
};

// Looks the rule up by the button's object name. A name that is not in the table gets a default
// rule, with no needs and no ban, so the button counts as allowed: a button that must be
// restricted needs a row here, spelled exactly as in makeButton().
ButtonRule buttonRule(const QString &button)
{
    // Two shapes occur: {{A, B}} fills needs, so Sch_bt asks for both Admin and CashOperations,
    // while {{}, X} leaves needs empty and sets forbiddenBy, so btSch is open to everybody except
    // holders of NoCheckEntry.
    static const QMap<QString, ButtonRule> rules = {
        {QStringLiteral("Sch_bt"), {{Rights::Admin, Rights::CashOperations}}},
        {QStringLiteral("btSch"), {{}, Rights::NoCheckEntry}},
        {QStringLiteral("btTableReserv"), {{Rights::Admin}}},
        {QStringLiteral("btDictClients"), {{Rights::Admin}}},
        {QStringLiteral("btTabSotr"), {{Rights::TimeSheet}}},
        {QStringLiteral("btConfig"), {{Rights::Settings}}},
        {QStringLiteral("btAdminPass"), {{Rights::Settings}}},
        // Cash in and out moves money: the same right as the fiscal page.
        {QStringLiteral("btCash"), {{Rights::CashOperations}}},
        {QStringLiteral("btTransfer"), {{Rights::Admin}}},
        {QStringLiteral("btShowCash"), {{Rights::CashOperations}}},
        {QStringLiteral("btDict"), {{Rights::Dictionaries}}},
        {QStringLiteral("btReportMaster"), {{Rights::Settings}}},
    };
    return rules.value(button);
}

// One button of the dictionaries page. The window name is what the dictionary service is asked
// for, first whether it provides it and then to show it; the tag is handed to showWindow() with
// it.
struct DictEntry {
    const char *button;
    const char *caption;
    const char *window;
    int tag;
};
// One fold of the tool box: the constructor turns it into a frame with a button for each entry.
struct DictPanel {
    const char *name;
    const char *caption;
    std::vector<DictEntry> entries;
};

// The single source of the dictionaries page: the constructor builds the buttons from it and
// dictEntry() finds the window of a clicked one. A new dictionary needs just a row here, with a
// button name not used elsewhere, as the first match wins.
const std::vector<DictPanel> &dictPanels()
{
    static const std::vector<DictPanel> panels = {
        {"cplFinance",
         "Персонал",
         {{"btEmployees", "Сотрудники", "DictEmployeesFrm", 0}, {"btPosts", "Должности", "DictPostsFrm", 0}}},
        {"cplAssortment",
         "Ассортимент, цены",
         {{"btAssort", "Ассортимент", "DictAssortmentFrm", 0},
          {"btModifiers", "Модификаторы", "DictModifiersFrm", 0}}},
        {"cplDictionaries",
         "Структура заведения",
         {{"btDepartments", "Подразделения", "DictDepartmentsFrm", 0},
          {"btHalls", "Залы", "TablesMapDesignFrm", 0},
          {"btWorkstations", "Отделы", "DictWorkstationsFrm", 0},
          {"btCashDict", "Кассы", "DictWalletsFrm", 0}}},
        {"cplClients",
         "Клиенты, скидки",
         {{"btClients", "Клиенты", "DictClientsFrm", 1},
          {"btPartners", "Организации", "DictPartnersFrm", 0},
          {"btDiscounts", "Настройка скидок", "DictDiscountsFrm", 0}}},
        {"cplAdditionals",
         "Дополнительно",
         {{"btCurrency", "Валюты", "DictCurrencyFrm", 0},
          {"btRejectTypes", "Причины отказов", "DictRejectTypesFrm", 0},
          {"btExchangeRates", "Курсы валют", "DictRatesFrm", 0},
          {"btDictBudgetItems", "Статьи расходов", "DictBudgetItemsFrm", 0}}},
    };
    return panels;
}

// The pointer leads into the static table, so it stays valid for the whole run and must not be
// deleted. Null means that no entry has this button name.
const DictEntry *dictEntry(const QString &button)
{
    for (const DictPanel &p : dictPanels())
        for (const DictEntry &e : p.entries)
            if (button == QLatin1String(e.button))
                return &e;
    return nullptr;
}

} // namespace

QString TMonitoringFrm::NotAvailableText()
{
    return QStringLiteral("Эта функция в данной версии программы недоступна.");
}

// The object name is more than a label for tests or styles: RefusalText() finds the rule of a
// button by it, so renaming a button without its row in buttonRule() drops its restriction.
QToolButton *TMonitoringFrm::makeButton(QWidget *parent, const char *name, const QString &caption, int height)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setMinimumHeight(height);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// Builds the widgets, connects them and sets the default callbacks, but reads neither rights nor
// reports. What depends on the employee waits for EnhFormShow(), which runs when the panel is
// shown.
TMonitoringFrm::TMonitoringFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("MonitoringFrm"));
    setWindowTitle(QStringLiteral("Для администратора"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Position = TPosition::poScreenCenter;
    resize(860, 560);

    // Main column.
    plMain = new QFrame(this);
    plMain->setObjectName(QStringLiteral("plMain"));
    plMain->setFixedWidth(190);
    auto *mainLay = new QVBoxLayout(plMain);
    btDictClients = makeButton(plMain, "btDictClients", QStringLiteral("Клиенты"));
    Sch_bt = makeButton(plMain, "Sch_bt", QStringLiteral("Реестр счетов"));
    btSch = makeButton(plMain, "btSch", QStringLiteral("Ввод счетов"));
    btTableReserv = makeButton(plMain, "btTableReserv", QStringLiteral("Резерв столов"));
    btTabSotr = makeButton(plMain, "btTabSotr", QStringLiteral("Табель"));
    btConfig = makeButton(plMain, "btConfig", QStringLiteral("Настройка"));
    btAdminPass = makeButton(plMain, "btAdminPass", QStringLiteral("Пароль\nадминистратора"));
    btCash = makeButton(plMain, "btCash", QStringLiteral("Касса"));
    btTransfer = makeButton(plMain, "btTransfer", QStringLiteral("Обмен данными"));
    for (QToolButton *b :
         {btDictClients, Sch_bt, btSch, btTableReserv, btTabSotr, btConfig, btAdminPass, btCash, btTransfer})
        mainLay->addWidget(b);
    mainLay->addStretch();
    connect(btDictClients, &QToolButton::clicked, this, &TMonitoringFrm::btDictClientsClick);
    connect(Sch_bt, &QToolButton::clicked, this, &TMonitoringFrm::Sch_btClick);
    connect(btSch, &QToolButton::clicked, this, &TMonitoringFrm::btSchClick);
    connect(btTableReserv, &QToolButton::clicked, this, &TMonitoringFrm::btTableReservClick);
    connect(btTabSotr, &QToolButton::clicked, this, &TMonitoringFrm::btTabSotrClick);
    connect(btConfig, &QToolButton::clicked, this, &TMonitoringFrm::btConfigClick);
    // This command has no click method of its own, so the right is tested in the lambda before the
    // password dialog opens.
    connect(btAdminPass, &QToolButton::clicked, this, [this] {
        if (allowed(QStringLiteral("btAdminPass")))
            ChangeAdminPassword(this);
    });
    connect(btCash, &QToolButton::clicked, this, &TMonitoringFrm::btCashClick);
    connect(btTransfer, &QToolButton::clicked, this, &TMonitoringFrm::btTransferClick);

    // Pages.
    pages = new QStackedWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    // The page lists reports as one flat column. The tree of folders is resolved beforehand by
    // ReportsFilter(), whose condition EnhFormShow() puts into Filter before the buttons are
    // built.
    Reports_tr = new TeDbButtonPanel(pages);
    Reports_tr->setObjectName(QStringLiteral("Reports_tr"));
    Reports_tr->TableName = QStringLiteral("rep_items");
    Reports_tr->IdFld = QStringLiteral("Id");
    Reports_tr->NameFld = QStringLiteral("Name");
    Reports_tr->SetOneLevel(true);
    Reports_tr->SetOrientation(poVertical);
    Reports_tr->SetButtonWidth(227);
    Reports_tr->SetButtonHeight(60);
    Reports_tr->SetCtrlButtonsSize(43);
    Reports_tr->SetColumns(1);
    Reports_tr->SetFixedBtnCount(true);
    Reports_tr->OnClick = [this](QObject *, int index) { Reports_trClick(index); };
    pages->addWidget(Reports_tr);

    plCash = new QFrame(pages);
    plCash->setObjectName(QStringLiteral("plCash"));
    auto *cashLay = new QVBoxLayout(plCash);
    btIncass = makeButton(plCash, "btIncass", QStringLiteral("Инкассация \\ подкрепление"));
    btPeriodRep = makeButton(plCash, "btPeriodRep", QStringLiteral("Отчет за период (сокращенный)"));
    btDetailRep = makeButton(plCash, "btDetailRep", QStringLiteral("Отчет за период (детальный)"));
    btArticleRep = makeButton(plCash, "btArticleRep", QStringLiteral("Отчет по артикулам"));
    itSaleRep = makeButton(plCash, "itSaleRep", QStringLiteral("Отчет по скидкам"));
    btXRep = makeButton(plCash, "btXRep", QStringLiteral("X-отчет"));
    btZRep = makeButton(plCash, "btZRep", QStringLiteral("Z-отчет"));
    btCancelReceipt = makeButton(plCash, "btCancelReceipt", QStringLiteral("Отмена пред.операции"));
    for (QToolButton *b :
         {btIncass, btPeriodRep, btDetailRep, btArticleRep, itSaleRep, btXRep, btZRep, btCancelReceipt})
        cashLay->addWidget(b);
    cashLay->addStretch();
    // These start switched off and are enabled in EnhFormShow() only when a cash printer is set.
    // The other three buttons of the page stay enabled without one. The list must match the one
    // there, or a button added here would never come on.
    for (QToolButton *b : {btPeriodRep, btDetailRep, itSaleRep, btZRep, btCancelReceipt})
        b->setEnabled(false);
    connect(btIncass, &QToolButton::clicked, this, [this] { cashCommand(&TCashCommands::CashServiceInput); });
    // Two reports one after the other, by date and then by number. cashCommand() shows an
    // application error itself and returns, so a failure of the first does not keep the second
    // from running.
    connect(btPeriodRep, &QToolButton::clicked, this, [this] {
        cashCommand(&TCashCommands::CashReportByDate);
        cashCommand(&TCashCommands::CashReportByNum);
    });
    connect(btDetailRep, &QToolButton::clicked, this,
            [this] { cashCommand(&TCashCommands::CashMemoryByDate); });
    connect(btArticleRep, &QToolButton::clicked, this,
            [this] { cashCommand(&TCashCommands::ArticleReport); });
    connect(itSaleRep, &QToolButton::clicked, this, [this] { cashCommand(&TCashCommands::DiscountReport); });
    connect(btXRep, &QToolButton::clicked, this, [this] { cashCommand(&TCashCommands::CashXReport); });
    connect(btZRep, &QToolButton::clicked, this, [this] { cashCommand(&TCashCommands::CashZReport); });
    connect(btCancelReceipt, &QToolButton::clicked, this,
            [this] { cashCommand(&TCashCommands::CalcelCheck); });
    pages->addWidget(plCash);

    plDict = new QFrame(pages);
    plDict->setObjectName(QStringLiteral("plDict"));
    auto *dictLay = new QVBoxLayout(plDict);
    MenuGroup = new QToolBox(plDict);
    MenuGroup->setObjectName(QStringLiteral("MenuGroup"));
    for (const DictPanel &p : dictPanels()) {
        auto *panel = new QFrame(MenuGroup);
        panel->setObjectName(QString::fromLatin1(p.name));
        auto *lay = new QVBoxLayout(panel);
        for (const DictEntry &e : p.entries) {
            // Captions hold Cyrillic text and are decoded as UTF-8, while the object names are
            // plain Latin. The handler captures its own copy of the name, since the loop variables
            // are gone by the time of a click.
            QToolButton *b = makeButton(panel, e.button, QString::fromUtf8(e.caption), 48);
            const QString name = QString::fromLatin1(e.button);
            connect(b, &QToolButton::clicked, this, [this, name] { dictButtonClick(name); });
            dictButtons.insert(name, b);
            lay->addWidget(b);
        }
        lay->addStretch();
        MenuGroup->addItem(panel, QString::fromUtf8(p.caption));
    }
    // QToolBox wraps each added page in a scroll area of its own. They exist only after addItem(),
    // so the bars are switched off once all folds are in.
    for (QScrollArea *area : MenuGroup->findChildren<QScrollArea *>()) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    dictLay->addWidget(MenuGroup);
    pages->addWidget(plDict);

    // Right panel.
    sPanel1 = new QFrame(this);
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    sPanel1->setFixedWidth(200);
    auto *rightLay = new QVBoxLayout(sPanel1);
    lbCaption = new QLabel(sPanel1);
    lbCaption->setObjectName(QStringLiteral("lbCaption"));
    lbCaption->setAlignment(Qt::AlignCenter);
    QFont capFont = lbCaption->font();
    capFont.setBold(true);
    capFont.setPointSizeF(capFont.pointSizeF() * 1.3);
    lbCaption->setFont(capFont);
    lbWorkDay = new QLabel(QStringLiteral("Начало смены"), sPanel1);
    lbWorkDay->setObjectName(QStringLiteral("lbWorkDay"));
    lbWorkDay->setWordWrap(true);
    lbWorkDay->setAlignment(Qt::AlignCenter);
    btReports = makeButton(sPanel1, "btReports", QStringLiteral("Отчеты"), 56);
    btShowCash = makeButton(sPanel1, "btShowCash", QStringLiteral("Фискальные\nоперации"), 56);
    btDict = makeButton(sPanel1, "btDict", QStringLiteral("Справочники"), 56);
    btReportMaster = makeButton(sPanel1, "btReportMaster", QStringLiteral("Редактор отчетов"), 48);
    // Hidden until EnhFormShow() decides by the Settings right whether this employee sees it at
    // all.
    btReportMaster->hide();
    btClose = makeButton(sPanel1, "btClose", QString(), 56);
    btClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    btClose->setIconSize(QSize(32, 32));
    btClose->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btClose->setToolTip(QStringLiteral("Выход"));
    // In an exclusive group a click checks its button before the click handler runs. A handler
    // that refuses the page therefore has to move the check mark back, which showPage() does.
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (QToolButton *b : {btReports, btShowCash, btDict}) {
        b->setCheckable(true);
        group->addButton(b);
    }
    rightLay->addWidget(lbCaption);
    rightLay->addWidget(lbWorkDay);
    rightLay->addSpacing(12);
    rightLay->addWidget(btReports);
    rightLay->addWidget(btShowCash);
    rightLay->addWidget(btDict);
    rightLay->addStretch();
    rightLay->addWidget(btReportMaster);
    rightLay->addWidget(btClose);
    // A refused page keeps the pressed button of the page that is shown.
    connect(btReports, &QToolButton::clicked, this, &TMonitoringFrm::btReportsClick);
    connect(btShowCash, &QToolButton::clicked, this, &TMonitoringFrm::btShowCashClick);
    connect(btDict, &QToolButton::clicked, this, &TMonitoringFrm::btDictClick);
    connect(btReportMaster, &QToolButton::clicked, this, &TMonitoringFrm::btReportMasterClick);
    connect(btClose, &QToolButton::clicked, this, &QWidget::close);

    auto *lay = new QHBoxLayout(this);
    lay->addWidget(plMain);
    lay->addWidget(pages, 1);
    lay->addWidget(sPanel1);

    setStyleSheet(
        QStringLiteral("QFrame#plMain, QFrame#sPanel1 { background: #2b3a4a; }"
                       "QFrame#plMain QToolButton, QFrame#sPanel1 QToolButton, QFrame#plCash QToolButton,"
                       " QFrame#plDict QToolButton { font-size: 12pt; }"
                       "QFrame#sPanel1 QLabel { color: white; }"
                       "QToolButton:checked { background: #f0c040; }"
                       "QToolButton[refused=\"true\"] { color: #8a8a8a; background: #d8d8d8; }"
                       "QToolBox::tab { font-size: 14pt; background: #3d5166; color: white;"
                       " border-radius: 4px; }"
                       "QToolBox::tab:selected { background: #f0c040; color: black; }"));

    // The ways out of the panel are callable members, so each can be replaced after construction.
    // checkWorkDay is called without a test for emptiness and must stay set; logout, openSettings,
    // chooseOperation and cashCommands are tested before use. Without a main window the session's
    // work day number alone decides.
    checkWorkDay = [] { return MainForm ? MainForm->CheckWorkDay() : CurrentSession().WorkDayID > 0; };
    logout = [] {
        if (MainForm)
            MainForm->CloseAndLogout();
    };
    openSettings = [] { ShowLocalConfig(); };
    // Opens the menu beside the top right corner of btTransfer, in screen coordinates. Callers
    // read the answer as a position counted from 1: 1 is the first item, 2 the second, and 0 in
    // btReplClick() means that nothing was chosen.
    chooseOperation = [this](const QStringList &items) {
        const std::vector<QString> list(items.begin(), items.end());
        const QPoint at = btTransfer->mapToGlobal(QPoint(btTransfer->width(), 0));
        const QFont font = btClose->font();
        return ChooseFromArray(list, at.x(), at.y(), 0, QColor(Qt::lightGray), &font, ShellMessage(1120));
    };
    // The panel owns the default reports and prompts through the m_own members, while the working
    // code uses the plain pointers beside them. Those can be pointed at other objects, which the
    // panel then does not delete.
    m_ownReports = std::make_unique<TShellReports>();
    reports = m_ownReports.get();
    m_ownPrompts = std::make_unique<TCashPromptsUi>();
    cashPrompts = m_ownPrompts.get();
    // Captures the panel and not the two pointers, so each call takes the prompts and reports that
    // are set at that moment.
    cashCommands = [this] { return MakeShellCashCommands(*cashPrompts, reports); };

    // Zero or a negative setting falls back to seven visible report buttons.
    Reports_tr->SetVisibleCount(Settings::RepBtnCount > 0 ? Settings::RepBtnCount : 7);
    Loaded();
}

TMonitoringFrm::~TMonitoringFrm() = default;

// Gives the reason why the button is refused, or an empty string when it is allowed. It shows
// nothing itself, so allowed() can use it on a click and markRefusedButtons() for the look, and
// both always agree. A forbidding right is tested first and hides the question of missing ones.
QString TMonitoringFrm::RefusalText(const QString &button) const
{
    const ButtonRule rule = buttonRule(button);
    if (rule.forbiddenBy >= 0 && has(rule.forbiddenBy))
        return ShellMessage(1022) +
               QStringLiteral("\nВ должности сотрудника стоит «%1».").arg(Rights::Caption(rule.forbiddenBy));
    // Collects every missing right, so the employee learns of all of them at once. For Sch_bt,
    // someone without Admin and CashOperations gets both captions in one sentence; with one of the
    // two, the single-right text is used.
    QStringList missing;
    for (int bit : rule.needs)
        if (!has(bit))
            missing << Rights::Caption(bit);
    if (missing.isEmpty())
        return QString();
    if (missing.size() == 1)
        return MissingRightText(missing.first());
    return ShellMessage(1022) + QStringLiteral("\nНужны права «%1» в должности сотрудника.")
                                    .arg(missing.join(QStringLiteral("», «")));
}

// Tests the right and, on a refusal, already tells the user why. The caller only has to stop on
// false and must not add a message of its own.
bool TMonitoringFrm::allowed(const QString &button)
{
    const QString refusal = RefusalText(button);
    if (!refusal.isEmpty())
        MessageBoxes().show(MsgKind::Information, refusal, windowTitle(), QMessageBox::Cancel,
                            QMessageBox::Cancel);
    return refusal.isEmpty();
}

void TMonitoringFrm::markRefusedButtons()
{
    // A button the employee may not use looks switched off, yet a tap on it still says which right is
    // missing: a greyed button that does nothing would leave the cashier guessing.
    for (QToolButton *b : findChildren<QToolButton *>()) {
        // Buttons without a rule, such as those of the dictionaries, get an empty text here and so
        // are never marked.
        const bool refused = !RefusalText(b->objectName()).isEmpty();
        // A property that was never set reads as false, so an allowed button is left alone on the
        // first pass, and later passes touch only those whose state changed.
        if (b->property("refused").toBool() == refused)
            continue;
        b->setProperty("refused", refused);
        // The style sheet selects on the refused property, but Qt does not apply the sheet again
        // when a dynamic property changes. Taking the style off and putting it on makes the new
        // colours appear.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

// The counterpart of allowed() for windows and services the program may not provide: it shows the
// message itself and hands the answer back. Click handlers ask it after the right, so a user
// without the right hears about the right first.
bool TMonitoringFrm::available(bool provided)
{
    if (!provided)
        MessageBoxes().show(MsgKind::Information, NotAvailableText(), windowTitle(), QMessageBox::Ok,
                            QMessageBox::Ok);
    return provided;
}

// Reads the report folder set for the post of the logged-on employee. No row, an empty or null
// value, "0" and a database error all end as "-1", which ReportsFilter() turns into an empty list.
QString TMonitoringFrm::ReportRoot() const
{
    QString root;
    try {
        const auto row =
            Db::SelectOne(QStringLiteral("select p.rep_item_id from dict_posts p, dict_partners s "
                                         "where s.id = :id and p.id = s.post_id"),
                          {{QStringLiteral("id"), CurrentSession().CurrentEmployeeID}});
        if (row)
            root = row->value(QStringLiteral("rep_item_id")).toString().trimmed();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    if (root.isEmpty() || root == QLatin1String("0"))
        return QStringLiteral("-1");
    return root;
}

// Builds the SQL condition for the report buttons by walking the tree down from root, level by
// level. Say root 5 holds folder 7 and report 8, and folder 7 holds report 9: 7 is queued, 8 is
// taken, then 9, giving "id in (8,9)". The whole table is read once, so the walk itself makes no
// further queries.
QString TMonitoringFrm::ReportsFilter(qint64 root) const
{
    // Every report below the post's root, in its sub-folders too; a folder is no report to run.
    QList<qint64> reports;
    try {
        QMultiHash<qint64, qint64> children;
        QSet<qint64> filled;
        // A row counts as filled when it has a non-empty form, a query or a parameter; a null
        // parent is read as 0. Rows without any of the three are empty entries and get no button.
        for (const auto &row : Db::Select(QStringLiteral(
                 "select i.id, coalesce(i.parentid, 0) as parent, iif(coalesce(octet_length(i.report_form), "
                 "0) "
                 "> 0 or exists(select 1 from rep_queries q where q.rep_item_id = i.id) or exists(select 1 "
                 "from rep_params p where p.rep_item_id = i.id), 1, 0) as filled from rep_items i"))) {
            const qint64 id = row.value(QStringLiteral("id")).toLongLong();
            // A row that is its own parent is not entered as a child, otherwise it would look like
            // a folder.
            if (id != row.value(QStringLiteral("parent")).toLongLong())
                children.insert(row.value(QStringLiteral("parent")).toLongLong(), id);
            if (row.value(QStringLiteral("filled")).toInt() == 1)
                filled.insert(id);
        }
        QList<qint64> todo{root};
        QSet<qint64> seen;
        // A root of 0 or below skips the walk, so a post without a report folder gets no reports
        // instead of the whole tree.
        while (root > 0 && !todo.isEmpty()) {
            const qint64 id = todo.takeFirst();
            for (const qint64 child : children.values(id)) {
                // Each id is handled once. Without this, parents that point at each other in a
                // ring would keep the queue filled forever.
                if (seen.contains(child))
                    continue;
                seen.insert(child);
                // Having children decides first: such a row is only descended into, even if it is
                // filled itself. A row without children is listed only when filled.
                if (children.contains(child))
                    todo << child;
                else if (filled.contains(child))
                    reports << child;
            }
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // An empty list inside "in ()" is not valid SQL, so a condition on an id of -1 stands in for
    // it.
    if (reports.isEmpty())
        return QStringLiteral("id=-1");
    QStringList ids;
    for (const qint64 id : reports)
        ids << QString::number(id);
    return QStringLiteral("id in (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
}

void TMonitoringFrm::showEvent(QShowEvent *e)
{
    TeForm::showEvent(e);
    // The filter sits on the application, because it has to see input meant for the log-on window
    // and not just the panel's own events. Taking it off first keeps it installed once, however
    // often the panel is shown.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    EnhFormShow();
}

// Brings the panel in line with the current employee, settings and database at each showing.
// Application errors from the database are shown and the filling goes on, so the panel stays
// usable without its report list.
void TMonitoringFrm::EnhFormShow()
{
    pages->setCurrentIndex(ReportsPage);
    lbCaption->setText(QStringLiteral("QUORVEL v") + (MainForm ? MainForm->ver : AppInfo::version()));
    // On a screen lower than the panel the height is cut to the free area, so that the lower
    // buttons can still be reached.
    if (const QScreen *screen = this->screen(); screen && screen->availableGeometry().height() < height())
        resize(width(), screen->availableGeometry().height());

    // Has to be set before Build(), which creates the buttons from the filtered table.
    Reports_tr->Filter = ReportsFilter(ReportRoot().toLongLong());
    try {
        Reports_tr->Build(QStringLiteral("0"));
    } catch (const EAppError &err) {
        ShowAppError(err);
    }
    btReportMaster->setVisible(has(Rights::Settings));
    markRefusedButtons();
    const bool printer = !Settings::CashPrinter.isEmpty();
    for (QToolButton *b : {btZRep, btCancelReceipt, btPeriodRep, btDetailRep, itSaleRep})
        b->setEnabled(printer);
    if (Tag == 1) {
        // At first run nobody can log on yet: the dictionaries come first, whatever the rights.
        btDict->setChecked(true);
        showPage(DictPage);
    } else {
        btReports->setChecked(true);
        showPage(ReportsPage);
    }
    showWorkDay();
}

// Writes the caption from the session, checked against the database. The session itself is not
// changed here, even when the day turns out to be closed.
void TMonitoringFrm::showWorkDay()
{
    const TSession &s = CurrentSession();
    bool open = s.WorkDayID > 0;
    if (open) {
        // The day may have been closed since the session took it (the cash window, another workstation
        // of the wallet): the caption tells what the database holds.
        try {
            const auto row =
                Db::SelectOne(QStringLiteral("select date_stop from jrn_work_days where id = :id"),
                              {{QStringLiteral("id"), s.WorkDayID}});
            // The day counts as closed only when its row is found with a stop time; a row that is
            // not found leaves the session's view in place.
            open = !row || row->value(QStringLiteral("date_stop")).isNull();
        } catch (const EAppError &e) {
            // Only logged: a caption is no reason to interrupt the user, and the session's view of
            // the day is shown instead.
            WriteDebug(QStringLiteral("work day caption: ") + e.message());
        }
    }
    if (!open)
        lbWorkDay->setText(ShellMessage(1182));
    else
        lbWorkDay->setText(QStringLiteral("Начало смены: ") +
                           s.WorkDayStartAt.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
}

// Switches the page and the check marks together, so the two cannot drift apart. It tests no
// right; handlers that need one call allowed() before it.
void TMonitoringFrm::showPage(int index)
{
    pages->setCurrentIndex(index);
    QToolButton *buttons[] = {btReports, btShowCash, btDict};
    for (int i = 0; i < 3; ++i)
        buttons[i]->setChecked(i == index);
}

void TMonitoringFrm::btReportsClick()
{
    showPage(ReportsPage);
}

// By now the click has already checked btShowCash. On a refusal, showing the current page again
// changes no page but gives the check mark back to its button.
void TMonitoringFrm::btShowCashClick()
{
    if (allowed(QStringLiteral("btShowCash")))
        showPage(CashPage);
    else
        showPage(pages->currentIndex());
}

void TMonitoringFrm::btDictClick()
{
    if (allowed(QStringLiteral("btDict")))
        showPage(DictPage);
    else
        showPage(pages->currentIndex());
}

void TMonitoringFrm::btReportMasterClick()
{
    if (!allowed(QStringLiteral("btReportMaster")) || !available(ReportsFrm() != nullptr))
        return;
    ReportsFrm()->show();
    ReportsFrm()->raise();
    ReportsFrm()->activateWindow();
}

// The order of the tests matters: the work day is looked at only when the journal is provided, so
// a user meets one obstacle at a time and checkWorkDay() is not run in vain. The order entry,
// reservation and cash handlers follow the same pattern.
void TMonitoringFrm::Sch_btClick()
{
    if (!allowed(QStringLiteral("Sch_bt")))
        return;
    if (!available(SalesService().provides(QStringLiteral("ChecksJournalFrm"))) || !checkWorkDay())
        return;
    SalesService().showChecksJournal();
}

void TMonitoringFrm::btSchClick()
{
    if (!allowed(QStringLiteral("btSch")))
        return;
    if (!available(SalesService().provides(QStringLiteral("MakeSalesFrm"))) || !checkWorkDay())
        return;
    // The order entry gets the name of the logged-on employee, taken from the session at the
    // click.
    SalesService().showOrderEntry(CurrentSession().CurrentEmployeeName);
}

void TMonitoringFrm::btTableReservClick()
{
    if (!allowed(QStringLiteral("btTableReserv")))
        return;
    if (!available(SalesService().provides(QStringLiteral("TablesMapFrm"))) || !checkWorkDay())
        return;
    SalesService().showReservations();
}

// Unlike the sales commands, the client list and the time sheet need no open work day.
void TMonitoringFrm::btDictClientsClick()
{
    if (!allowed(QStringLiteral("btDictClients")))
        return;
    if (available(DictionaryService().provides(QStringLiteral("DictClientsFrm"))))
        DictionaryService().showWindow(QStringLiteral("DictClientsFrm"));
}

void TMonitoringFrm::btTabSotrClick()
{
    if (!allowed(QStringLiteral("btTabSotr")))
        return;
    if (available(DictionaryService().provides(QStringLiteral("WorkTimeRegFrm"))))
        DictionaryService().showWindow(QStringLiteral("WorkTimeRegFrm"));
}

// An empty openSettings callback counts as a function that is not available and gives the usual
// message instead of a failed call.
void TMonitoringFrm::btConfigClick()
{
    if (allowed(QStringLiteral("btConfig")) && available(bool(openSettings)))
        openSettings();
}

void TMonitoringFrm::btCashClick()
{
    if (!allowed(QStringLiteral("btCash")))
        return;
    if (!available(FiscalService().provides(QStringLiteral("CashOperationsFrm"))) || !checkWorkDay())
        return;
    FiscalService().showCashOperations();
}

// Finds the window through the table, so all dictionary buttons share this one handler. An unknown
// name is ignored without a message.
void TMonitoringFrm::dictButtonClick(const QString &name)
{
    const DictEntry *e = dictEntry(name);
    if (!e)
        return;
    const QString window = QString::fromLatin1(e->window);
    if (available(DictionaryService().provides(window)))
        DictionaryService().showWindow(window, e->tag);
}

// Runs one fiscal command, given as a pointer to a method, on an object made just for it. It tests
// no right itself: btShowCashClick() does that before the page with these buttons appears.
void TMonitoringFrm::cashCommand(void (TCashCommands::*command)())
{
    if (!cashCommands)
        return;
    try {
        // The object lives only inside the try block, so it is already gone when an error message
        // is on the screen.
        const std::unique_ptr<TCashCommands> c = cashCommands();
        ((*c).*command)();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // A command may have ended the work day, so the caption is read again, after a failed command
    // too.
    showWorkDay();
}

// Runs the report behind a button of the reports page. The order is fixed: Prepare() picks the
// report, then the parameters are set, then MakeReport() runs it. A key of 0 or less, or a failed
// Prepare(), ends the click quietly.
void TMonitoringFrm::Reports_trClick(int index)
{
    if (!reports)
        return;
    try {
        const int id = Reports_tr->GetKeyValue(index).toInt();
        if (id <= 0 || !reports->Prepare(id))
            return;
        const TSession &s = CurrentSession();
        // Without an open work day the report keeps its own defaults, as it has them in the catalogue.
        if (s.WorkDayID > 0) {
            // The report starts from the beginning of the open day. These values are set after
            // Prepare(), since they belong to the report it has just picked.
            reports->InitParamByName(QStringLiteral("dBeg"), s.WorkDayStartAt);
            reports->InitParamByName(QStringLiteral("work_day_id"), s.WorkDayID);
        }
        if (!reports->FileName(id).isEmpty())
            reports->MakeReport(3, false);
        else
            reports->MakeReport(1, true);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Takes one of three ways, by the settings. A report number in ExportOperation runs that report
// and ends. Otherwise, without a central server, the transport scripts run through btReplClick().
// With a server address the user may close the work day and then chooses between fetching
// dictionaries and sending checks.
void TMonitoringFrm::btTransferClick()
{
    if (!allowed(QStringLiteral("btTransfer")))
        return;
    TSession &s = CurrentSession();
    const QString exportOperation = Settings::ExportOperation.trimmed();
    // A number names the export report; a file name there is a transport script (run below).
    bool reportNumber = false;
    // Only the success flag matters here: "12" sets it and leads to report 12, a file name or an
    // empty setting does not. "0" also parses, so it is kept out of the report branch by the
    // separate comparison.
    exportOperation.toInt(&reportNumber);
    if (reportNumber && exportOperation != QLatin1String("0")) {
        if (!reports)
            return;
        try {
            if (!reports->Prepare(exportOperation.toInt()))
                return;
        } catch (const EAppError &e) {
            ShowAppError(e);
            return;
        }
        // A parameter that cannot be set does not stop the export; its error is shown afterwards.
        std::optional<QString> paramError;
        try {
            reports->InitParamByName(QStringLiteral("dbeg"), s.WorkDayStartAt);
            // The end of the period is taken from the program's Clock() service, the start from
            // the session's work day.
            reports->InitParamByName(QStringLiteral("dend"), Clock().now());
        } catch (const EAppError &e) {
            paramError = e.message();
        }
        try {
            reports->MakeReport(2, true);
        } catch (const EAppError &e) {
            ShowAppError(e);
        }
        if (paramError)
            ShowError(*paramError);
        // The export report is a complete answer to the click: the work day is not closed and no
        // server is contacted on this way.
        return;
    }
    if (Settings::SyncURL.trimmed().isEmpty()) {
        // Without a central server the button runs the transport scripts the settings name.
        if (!Settings::ImportOperation.trimmed().isEmpty() || (!exportOperation.isEmpty() && !reportNumber))
            btReplClick();
        return;
    }
    QString closeQuestion = ShellMessage(1167);
    if (s.WorkDayID > 0) {
        // Checks still open stay behind unpaid in the closed day: they are named in the question.
        try {
            const QStringList open = CashOperations::OpenChecksOfWorkDay(s.WorkDayID);
            // The phrase «Продолжить?» inside the open checks question is swapped for the question
            // about closing the day, so one dialog holds both. This relies on OpenChecksQuestion()
            // using exactly that wording; with another one the text would stay as it is and lose
            // the closing question.
            if (!open.isEmpty())
                closeQuestion = CashOperations::OpenChecksQuestion(open).replace(
                    QStringLiteral("Продолжить?"), closeQuestion);
        } catch (const EAppError &e) {
            // If the open checks cannot be read, the whole command stops, as the day would
            // otherwise be closed without naming them.
            ShowAppError(e);
            return;
        }
    }
    // Answering no only leaves the day open: the choice of the exchange still follows. Without a
    // work day the question is skipped.
    if (s.WorkDayID > 0 && AskYesNo(closeQuestion)) {
        try {
            // The stop time is set by the database server's clock. The test for a null date_stop
            // keeps the time of a day that another workstation has closed meanwhile.
            Db::Exec(QStringLiteral(
                         "update jrn_work_days set date_stop = 'now' where id = :id and date_stop is null"),
                     {{QStringLiteral("id"), s.WorkDayID}});
            // The session is changed only after the update went through, so an error leaves the
            // day open here too. The number has to be copied to the previous day before it is set
            // to 0.
            s.PrevWorkDayID = s.WorkDayID;
            s.PrevWorkDayStartAt = s.WorkDayStartAt;
            s.WorkDayID = 0;
        } catch (const EAppError &e) {
            ShowAppError(e);
            return;
        }
        lbWorkDay->setText(ShellMessage(1182));
    }
    if (!chooseOperation)
        return;
    const int choice = chooseOperation({ShellMessage(1121), ShellMessage(1122)});
    try {
        // 1 fetches the dictionaries, 2 sends the checks, and any other answer does nothing. Only
        // the chosen operation is tested for availability, so there is no message about the other
        // one.
        if (choice == 1 && available(ExchangeService().provides(QStringLiteral("UpdateDictionaries"))))
            ExchangeService().UpdateDictionaries();
        else if (choice == 2 && available(ExchangeService().provides(QStringLiteral("SendChecks"))))
            ExchangeService().SendChecks(true);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Runs an import or export script from the settings. With both set the user chooses, with one set
// it runs directly, and with none nothing happens. The right is tested here as well, so the method
// does not depend on its caller for it.
void TMonitoringFrm::btReplClick()
{
    if (!allowed(QStringLiteral("btTransfer")))
        return;
    TSession &s = CurrentSession();
    QStringList openChecks;
    try {
        // Read before the choice, so a database error stops the command before the user is asked
        // anything.
        openChecks = CashOperations::OpenChecksOfWorkDay(s.WorkDayID, true);
    } catch (const EAppError &e) {
        ShowAppError(e);
        return;
    }
    const QString importFile = Settings::ImportOperation.trimmed();
    const QString exportFile = Settings::ExportOperation.trimmed();
    QString script;
    bool exporting = false;
    if (!importFile.isEmpty() && !exportFile.isEmpty()) {
        if (!chooseOperation)
            return;
        const int choice = chooseOperation({ShellMessage(1121), ShellMessage(1122)});
        if (choice == 0)
            return;
        // The two answers map to the scripts in menu order: 1 is the import, 2 the export. 0 has
        // already left the method above.
        exporting = choice == 2;
        script = exporting ? exportFile : importFile;
    } else if (!importFile.isEmpty()) {
        script = importFile;
    } else if (!exportFile.isEmpty()) {
        script = exportFile;
        exporting = true;
    } else {
        return;
    }
    // Open checks hold back only an export; an import goes on regardless of them.
    if (exporting && !openChecks.isEmpty()) {
        MessageBoxes().show(MsgKind::Information, OpenChecksRefusalText(openChecks), windowTitle(),
                            QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    if (!available(ExchangeService().provides(QStringLiteral("RunTransportScript"))))
        return;
    // The run closes the program's connection and opens it again on every way out; its result is not
    // shown, its log tells it. An error still reaches the user.
    try {
        // A relative name is looked up from the program folder and not from the current directory,
        // which may be elsewhere; an absolute path is used as it stands.
        ExchangeService().RunTransportScript(QDir::isRelativePath(script) ? ProgramFile(script) : script);
    } catch (const EAppError &e) {
        ShowAppError(e);
    } catch (const std::exception &e) {
        // Errors from outside the program's own error type are reported here, so they do not
        // escape from a click handler into Qt's event loop, which does not support exceptions
        // passing through it.
        ShowError(QString::fromUtf8(e.what()));
    }
}

// Lists at most 15 checks so that the message still fits the screen. With 18 open checks there are
// 15 lines and a last one saying that 3 more remain; with 15 or fewer the last line is left out.
QString TMonitoringFrm::OpenChecksRefusalText(const QStringList &checks)
{
    // The cashier must find and settle them first: each is named by number, table, waiter and sum.
    constexpr int kShown = 15;
    QStringList shown = checks.mid(0, kShown);
    if (checks.size() > kShown)
        shown << QStringLiteral("… и еще %1").arg(checks.size() - kShown);
    return ShellMessage(1123) + QStringLiteral("\n\n") + shown.join(QLatin1Char('\n'));
}

QString TMonitoringFrm::LeaveQuestionText()
{
    return QStringLiteral("Завершить работу с панелью администратора?");
}

// Only Escape without modifiers is handled here, and it is accepted even when the user answers no,
// so it goes no further. A yes leads through close() to closeEvent(), which does the logging out.
void TMonitoringFrm::keyPressEvent(QKeyEvent *e)
{
    // Escape is easily pressed by mistake and ends the administrator's session: it asks first.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        if (AskYesNo(LeaveQuestionText(), windowTitle()))
            close();
        return;
    }
    TeForm::keyPressEvent(e);
}

// The single place where the session is ended, whichever way the panel is closed. The base class
// goes first, because it may refuse the closing, and then the employee must stay logged on.
void TMonitoringFrm::closeEvent(QCloseEvent *e)
{
    TeForm::closeEvent(e);
    if (!e->isAccepted() || m_loggedOut)
        return;
    // Set before logout() is called, so that a second close event during it does not log out
    // again. eventFilter() and comeBack() read the same flag and keep still from here on.
    m_loggedOut = true;
    // Has to go before logout(), so that the log-on window gets its input back.
    qApp->removeEventFilter(this);
    if (logout)
        logout();
}

// Sees the events of the whole application, so it leaves early for anything that is not a widget,
// and when the panel is hidden or logged out. Returning true swallows an event; the rest goes on
// to the base class.
bool TMonitoringFrm::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || m_loggedOut || !isVisible())
        return TeForm::eventFilter(watched, event);
    // Input arrives at a child, such as the code field, so the check is made on the window around
    // it. That window is known by its object name "MainForm".
    QWidget *top = w->window();
    // The log-on window: the panel stands for it while it is open, as a modal window would.
    if (top && top != this && top->objectName() == QLatin1String("MainForm") && IsPersonsInput(event) &&
        IsUserInput(event->type())) {
        // Only a press or a touch calls the panel to the front. Other input to the log-on window
        // is just swallowed, so a code typed there has no effect while the panel is open.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)
            comeBack();
        return true;
    }
    // A window opened from the panel went (they belong to the application: no parent; a message box or a
    // pad of another window has one): the panel comes back unless another window took over.
    if (event->type() == QEvent::Hide && w->isWindow() && w != this && !w->parentWidget() &&
        !(w->windowFlags() & Qt::Popup) && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
        comeBack();
    return TeForm::eventFilter(watched, event);
}

// Brings the panel to the front after a short delay. Calls that come while one is waiting are
// dropped, so a burst of events raises the panel once.
void TMonitoringFrm::comeBack()
{
    if (m_comeBackQueued)
        return;
    m_comeBackQueued = true;
    // A moment later, once the window system has said which window holds the focus now.
    QTimer::singleShot(150, this, [this] {
        m_comeBackQueued = false;
        // The state is tested again here, since the panel may have been closed or a modal dialog
        // opened during the wait; raising it over such a dialog would cover a window that needs an
        // answer.
        if (m_loggedOut || !isVisible() || QApplication::activeModalWidget())
            return;
        QWidget *active = QApplication::activeWindow();
        // Another visible window that is active keeps the focus. The log-on window is the
        // exception, because the panel stands in front of it, and with no active window the panel
        // comes up as well.
        if (active && active != this && active->isVisible() &&
            active->objectName() != QLatin1String("MainForm"))
            return;
        raise();
        activateWindow();
    });
}

// Keeps to one panel at a time. If one exists it is only brought forward, and the tag of this call
// is not applied to it.
void TAdminPanelService::open(int tag)
{
    if (MonitoringFrm) {
        MonitoringFrm->raise();
        MonitoringFrm->activateWindow();
        return;
    }
    auto *panel = new TMonitoringFrm;
    panel->setAttribute(Qt::WA_DeleteOnClose);
    MonitoringFrm = panel;
    // Must be set before show(), because showing runs EnhFormShow(), which reads Tag to choose the
    // first page: 1 opens the dictionaries, other values the reports.
    panel->Tag = tag;
    panel->show();
    panel->raise();
    panel->activateWindow();
}
