/*
 * Builds and runs the workstation settings window, which has two faces: a grid of printer
 * assignments and a tree of settings pages. The constructor creates the controls and registers
 * them by name; each showing then reloads everything through FormShow() and Fill(). Grid rows are
 * posted to the database by the grid's own data set, while the pages are written by Save(), first
 * the skin to config.ini, then the settings store, then the shared database parameters. The flag
 * m_loading mutes change handlers while the form fills itself. ShowLocalConfig() runs the window
 * modally, one at a time.
 */
#include "shell/LocalConfig.h"

#include "core/DateHelpers.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/NumberHelpers.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/FiscalDevices.h"
#include "shell/LocalConfigValues.h"
#include "shell/ShellMessages.h"
#include "shell/ShellSettings.h"
#include "uikit/eDbGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// A QPointer turns null by itself when the form is destroyed, so ShowLocalConfig() can test it to
// learn whether a window is open without anybody having to reset it.
QPointer<TLocalConfigFrm> LocalConfigFrm;

using namespace ConfigValues;

namespace
{

const QStringList kOperations = {"Заказ",           "Предварительный счет",    "Окончательный счет",
                                 "Чек по депозиту", "Чек по оплате кредиткой", "Отказ"};

// Raised by a store write that failed; carries the store's reason.
class ESaveFailed : public EAppError
{
public:
    // Deriving from EAppError lets a refused store write and a failed database statement end in
    // the same catch block of Save(), which shows the message and reports failure.
    explicit ESaveFailed(const QString &message) : EAppError(ErrorKind::BadInput, message) {}
};

// Shorthand for the stored text of one setting, used throughout Fill(). Numbers and yes/no values
// arrive as text too, so the caller converts them.
QString setting(const char *key)
{
    return SettingValueText(QString::fromLatin1(key));
}

// Creates a finger-sized button. The object name is set apart from the caption, so a caption can
// be reworded without touching the name by which the button can be found.
QToolButton *touchButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setMinimumSize(130, 48);
    // QToolButton takes focus by Tab alone unless told otherwise. With StrongFocus a press moves
    // the focus to the button as well, so a field being edited loses it before the click is
    // handled.
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

} // namespace

// Builds the window once; no stored values are read into the pages here, because FormShow() does
// that on showing. The frames plPrint and plSettings must exist before buildGrid() and
// buildPages(), which use them as parents, and the buttons before the connections further down.
TLocalConfigFrm::TLocalConfigFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("LocalConfigFrm"));
    setWindowTitle(QStringLiteral("Настройка параметров"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Position = TPosition::poScreenCenter;
    resize(1016, 741);

    // These three members are the form's links to the outside: where settings are written, where
    // printer names come from, and what runs after a save. The two callbacks may be empty, since
    // their callers test them first, but store is used by Save() without a test and has to point
    // to a live object.
    store = &MainSettingsStore();
    printerNames = [] { return QPrinterInfo::availablePrinterNames(); };
    reloadSettings = [] { LoadShellSettings(ShellConfig()); };
    // The skins beside the current one are offered (it may lie in a folder chosen earlier).
    skinFolder = ProgramFile(QStringLiteral("skins"));
    // With a skin stored as D:/looks/dark.qss, skinFolder becomes D:/looks and its neighbours are
    // listed. The empty name is ruled out separately, because a QDir made from an empty path means
    // the current directory, which exists, and would replace the default folder.
    if (const QFileInfo current(Settings::SkinName.trimmed());
        !Settings::SkinName.trimmed().isEmpty() && current.absoluteDir().exists())
        skinFolder = current.absolutePath();

    btPrint = touchButton(this, "btPrint", QStringLiteral("печать"));
    btConfig = touchButton(this, "btConfig", QStringLiteral("настройки"));
    btSave = touchButton(this, "btSave", QStringLiteral("сохранить"));
    btClose = touchButton(this, "btClose", QStringLiteral("закрыть"));
    // Both are checkable to show which face is open. A click on a button that is already checked
    // would uncheck it, so setMode() sets both states again after each click.
    btPrint->setCheckable(true);
    btConfig->setCheckable(true);
    auto *top = new QHBoxLayout;
    top->addWidget(btPrint);
    top->addWidget(btConfig);
    top->addStretch();
    top->addWidget(btSave);
    top->addWidget(btClose);

    plPrint = new QFrame(this);
    plPrint->setObjectName(QStringLiteral("plPrint"));
    plSettings = new QFrame(this);
    plSettings->setObjectName(QStringLiteral("plSettings"));
    buildGrid();
    buildPages();

    // Both frames share the window's one column with equal stretch. setMode() keeps one of them
    // hidden, so the visible one gets the whole area.
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addWidget(plPrint, 1);
    lay->addWidget(plSettings, 1);

    connect(btPrint, &QToolButton::clicked, this, &TLocalConfigFrm::btPrintClick);
    connect(btConfig, &QToolButton::clicked, this, &TLocalConfigFrm::btConfigClick);
    connect(btSave, &QToolButton::clicked, this, &TLocalConfigFrm::btSaveClick);
    connect(btClose, &QToolButton::clicked, this, &QWidget::close);
    setStyleSheet(QStringLiteral("QToolButton:checked { background: #f0c040; }"
                                 "QTreeWidget { font-size: 12pt; } QTreeWidget::item { min-height: 40px; }"
                                 "QLineEdit, QComboBox { min-height: 32px; }"));
    Loaded();
}

TLocalConfigFrm::~TLocalConfigFrm() = default;

// Sets up the grid of printer assignments: the query with its write statements, then the columns
// with their editors, then the buttons below. The columns and handlers are in place before the
// data set is attached and Loaded() is called; the query itself is opened later, in FormShow().
void TLocalConfigFrm::buildGrid()
{
    auto *lay = new QVBoxLayout(plPrint);
    Cfg_Printing_gr = new TeDBGrid(plPrint);
    Cfg_Printing_gr->setObjectName(QStringLiteral("Cfg_Printing_gr"));
    Cfg_Printing_gr->setToolTip(QStringLiteral("Касса по сотрудникам"));
    // The two names are subselects made for display, and the write statements below store just the
    // ids. The 7 in the order clause is the position of DEPARTMENT_NAME in this select list, so a
    // column inserted before it would silently change the sorting.
    qrCfgPrinters.setSelectSQL(QStringLiteral(
        "select p.ID, p.OPERATION, p.PRINTER_NAME, p.WS_ID, p.DEPARTMENT_ID, p.REPORT_ID,"
        " (select d.NAME from DICT_PARTNERS d where d.ID = p.DEPARTMENT_ID) as DEPARTMENT_NAME,"
        " (select r.NAME from REP_ITEMS r where r.ID = p.REPORT_ID) as REPORT_NAME"
        " from DICT_WS_PRINTERS p where p.WS_ID = :ws order by p.OPERATION, 7"));
    qrCfgPrinters.AutoUpdateOptions.UpdateTableName = QStringLiteral("DICT_WS_PRINTERS");
    qrCfgPrinters.AutoUpdateOptions.KeyFields = QStringLiteral("ID");
    qrCfgPrinters.AutoUpdateOptions.GeneratorName = QStringLiteral("GEN_ID_DICT_WS_PRINTERS");
    // The row is found by :OLD_ID and not by :ID. A new stored column has to be added to this
    // statement, to the insert and to the select, or it will be shown without being saved.
    qrCfgPrinters.UpdateSQL = QStringLiteral(
        "update DICT_WS_PRINTERS set OPERATION = :OPERATION, PRINTER_NAME = :PRINTER_NAME, WS_ID = :WS_ID,"
        " DEPARTMENT_ID = :DEPARTMENT_ID, REPORT_ID = :REPORT_ID where ID = :OLD_ID");
    qrCfgPrinters.InsertSQL = QStringLiteral(
        "insert into DICT_WS_PRINTERS (ID, OPERATION, PRINTER_NAME, WS_ID, DEPARTMENT_ID, REPORT_ID)"
        " values (:ID, :OPERATION, :PRINTER_NAME, :WS_ID, :DEPARTMENT_ID, :REPORT_ID)");
    qrCfgPrinters.DeleteSQL = QStringLiteral("delete from DICT_WS_PRINTERS where ID = :OLD_ID");
    // Changes in the grid are committed as rows are posted and don't wait for Save(). That is why
    // setMode() hides the save button while the grid is shown.
    qrCfgPrinters.AutoCommit = true;
    // Every row belongs to this workstation, whatever the row held.
    qrCfgPrinters.BeforePost = [](TeFibDataSet &ds) {
        ds.FieldByName(QStringLiteral("WS_ID"))->setValue(Settings::WorkStationID);
    };

    // The operation comes from the fixed list kOperations and is required, so a row can't be left
    // without one.
    TeColumn *op = Cfg_Printing_gr->AddColumn(QStringLiteral("OPERATION"), QStringLiteral("Операция"), 200);
    op->PickList = kOperations;
    op->EditAttr = EditAttr::PickList | EditAttr::Required;
    TeColumn *dep =
        Cfg_Printing_gr->AddColumn(QStringLiteral("DEPARTMENT_NAME"), QStringLiteral("Подразделение"), 180);
    // Departments only: chosen in the departments window when it is there, else from the filtered list.
    dep->EditAttr = EditAttr::Lookup | EditAttr::RefWindow;
    // The column displays DEPARTMENT_NAME, while the chosen record's key belongs in DEPARTMENT_ID,
    // the field that the insert and update statements write. Department isn't marked as required,
    // unlike operation and report.
    dep->SourceField = QStringLiteral("DEPARTMENT_ID");
    dep->RefDescr.TableName = QStringLiteral("DICT_PARTNERS");
    dep->RefDescr.KeyFields = QStringLiteral("ID");
    dep->RefDescr.ResultField = QStringLiteral("NAME");
    dep->RefDescr.RefObjId = 3;
    dep->RefDescr.Filter = QStringLiteral("attr_department = 1");
    TeColumn *rep =
        Cfg_Printing_gr->AddColumn(QStringLiteral("REPORT_NAME"), QStringLiteral("Форма отчета"), 220);
    rep->EditAttr = EditAttr::Lookup | EditAttr::Required;
    // As with the department, the name is what the user sees and REPORT_ID is what is stored. This
    // column is required.
    rep->SourceField = QStringLiteral("REPORT_ID");
    rep->RefDescr.TableName = QStringLiteral("REP_ITEMS");
    rep->RefDescr.KeyFields = QStringLiteral("ID");
    rep->RefDescr.ResultField = QStringLiteral("NAME");
    // Chosen in the report catalogue's tree; without the catalogue, from a list of its reports. A folder of
    // the catalogue prints nothing and is refused.
    rep->RefDescr.RefObjId = 777;
    rep->RefDescr.Filter =
        QStringLiteral("id not in (select c.parentid from rep_items c where c.parentid is not null)");
    // Checks the chosen report before the value is taken: true lets it through, false refuses it.
    // The handler receives the tests of other columns too, so these, and a missing editor, pass at
    // once. The id is read from the editor's lookup and not from the text, as the text is a mere
    // name.
    Cfg_Printing_gr->OnBeforeTestVal = [rep](TeDBGrid *, const QString &field, QVariant &) {
        if (field != QLatin1String("REPORT_NAME") || !rep->eEditor)
            return true;
        // No key means that no catalogue record was chosen, so there is nothing to look up and the
        // folder test doesn't apply.
        const int id = rep->eEditor->RefDescr.KeyValue.toInt();
        if (id <= 0)
            return true;
        // The inner join returns a row when at least one item names this one as its parent. A
        // report without children yields no row and is accepted; an item with three children
        // yields three, cut to one by "first 1", and its name goes into the message.
        const auto folder =
            Db::SelectOne(QStringLiteral("select first 1 p.name from rep_items p join rep_items c "
                                         "on c.parentid = p.id where p.id = :id"),
                          {{QStringLiteral("id"), id}});
        if (!folder)
            return true;
        ShowError(QStringLiteral("\"%1\" - папка каталога отчетов. Выберите форму отчета.")
                      .arg(folder->value(QStringLiteral("name")).toString()));
        return false;
    };
    TeColumn *prn =
        Cfg_Printing_gr->AddColumn(QStringLiteral("PRINTER_NAME"), QStringLiteral("Принтер"), 260);
    // The printer's name is stored as text; the ellipsis offers the installed printers. With none to offer
    // (no print server, or none installed in it) the button says so: the name can still be typed.
    prn->EllipsisButton = true;
    // If the pick list already has names, the handler leaves at once and the editor opens it in
    // its usual way. An empty list is asked for again here, so a printer that became available
    // after the form was shown can still be offered. The event is marked as handled just in the
    // case where the warning replaces the drop-down.
    prn->eEditor->OnEditButtonClick = [this, prn](TeEdit *ed) {
        if (!ed->PickList.isEmpty())
            return;
        prn->PickList = ed->PickList = printerNames ? printerNames() : QStringList();
        if (!ed->PickList.isEmpty())
            return;
        ed->State |= leEventHandled;
        MessageBoxes().show(MsgKind::Warning,
                            QStringLiteral("Нет ни одного принтера: сервер печати не отвечает или в нем не "
                                           "установлено принтеров. Имя принтера можно ввести вручную."),
                            windowTitle(), QMessageBox::Ok, QMessageBox::Ok);
    };
    // Attached after the columns are defined. The data set is a member of the form and is shared
    // by FormShow(), which closes and reopens it.
    Cfg_Printing_gr->SetDataSet(&qrCfgPrinters);
    Cfg_Printing_gr->Loaded();

    btInsert = touchButton(plPrint, "btInsert", QStringLiteral("вставить"));
    btEdit = touchButton(plPrint, "btEdit", QStringLiteral("редактировать"));
    btDel = touchButton(plPrint, "btDel", QStringLiteral("удалить"));
    auto *row = new QHBoxLayout;
    row->addWidget(btInsert);
    row->addWidget(btEdit);
    row->addWidget(btDel);
    row->addStretch();
    lay->addWidget(Cfg_Printing_gr, 1);
    lay->addLayout(row);
    // Insert and edit are started by the keys the grid itself reacts to, so a touch follows the
    // same path as the keyboard. The focus goes back to the grid first, because the tapped button
    // has just taken it. sendEvent() delivers before it returns, which is what allows the event to
    // live on the stack.
    auto sendKey = [this](int key) {
        Cfg_Printing_gr->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(Cfg_Printing_gr, &press);
    };
    connect(btInsert, &QToolButton::clicked, this, [sendKey] { sendKey(Qt::Key_Insert); });
    connect(btEdit, &QToolButton::clicked, this, [sendKey] { sendKey(Qt::Key_Space); });
    // Deletion has a method of its own on the grid and needs no imitated key, but the focus is
    // still returned so that work can go on in the grid.
    connect(btDel, &QToolButton::clicked, this, [this] {
        Cfg_Printing_gr->setFocus();
        Cfg_Printing_gr->DeleteRec();
    });
}

// Makes an empty page and returns the inner frame, to which the add functions append rows. The
// stack holds the scroll area around the frame, while pagePanels maps the name to the frame
// itself; showNode() has to climb from one to the other.
QFrame *TLocalConfigFrm::page(const QString &name)
{
    auto *scroll = new QScrollArea(pageStack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *p = new QFrame;
    p->setObjectName(name);
    auto *form = new QFormLayout(p);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setVerticalSpacing(8);
    // setWidget() makes the frame a child of the scroll area's viewport, not of the scroll area.
    // This is the reason for the two parent steps in showNode().
    scroll->setWidget(p);
    pageStack->addWidget(scroll);
    pagePanels.insert(name, p);
    return p;
}

// Adds a labelled text field and registers it under its name. Fill() and Save() find it by the
// same name and use the result without a null test, so a renamed field must be renamed in both. A
// masked field hides what is typed, but its text is read like that of other fields.
QLineEdit *TLocalConfigFrm::addEdit(QFrame *p, const QString &name, const QString &label, bool masked)
{
    auto *e = new QLineEdit(p);
    e->setObjectName(name);
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    // The cast isn't checked at run time: p has to be a frame made by page(), which gives it a
    // QFormLayout. The same holds for the other add functions.
    static_cast<QFormLayout *>(p->layout())->addRow(label, e);
    m_edits.insert(name, e);
    return e;
}

QCheckBox *TLocalConfigFrm::addCheck(QFrame *p, const QString &name, const QString &label)
{
    auto *c = new QCheckBox(label, p);
    c->setObjectName(name);
    c->setMinimumHeight(32);
    // The caption belongs to the check box itself, so the label column stays empty and the box
    // lines up with the fields.
    static_cast<QFormLayout *>(p->layout())->addRow(QString(), c);
    m_checks.insert(name, c);
    return c;
}

QComboBox *TLocalConfigFrm::addPick(QFrame *p, const QString &name, const QString &label,
                                    const QStringList &lines)
{
    // Line 0 is "none": choosing it clears the value.
    auto *c = new QComboBox(p);
    // The number stored with a line is its key and equals its position: lines {"A", "B"} give an
    // empty line with 0, "A" with 1 and "B" with 2. The lists passed in and the functions that
    // turn these keys into stored texts must therefore agree on the order.
    c->setObjectName(name);
    c->addItem(QString(), 0);
    for (int i = 0; i < lines.size(); ++i)
        c->addItem(lines[i], i + 1);
    static_cast<QFormLayout *>(p->layout())->addRow(label, c);
    m_combos.insert(name, c);
    return c;
}

QComboBox *TLocalConfigFrm::addList(QFrame *p, const QString &name, const QString &label,
                                    const QStringList &lines)
{
    // Unlike a pick, this box is editable and its lines carry no key, so a value outside the list
    // can be typed and kept. It has to be read and set by its text; keyOf() would return 0 for it.
    auto *c = new QComboBox(p);
    c->setObjectName(name);
    c->setEditable(true);
    c->addItems(lines);
    static_cast<QFormLayout *>(p->layout())->addRow(label, c);
    m_combos.insert(name, c);
    return c;
}

QComboBox *TLocalConfigFrm::addLookup(QFrame *p, const QString &name, const QString &label,
                                      const QString &sql)
{
    // Starts as a pick with just the empty line and remembers its query in a dynamic property.
    // Nothing is read from the database here; fillLookup() runs the query whenever the form is
    // filled. The query must return the columns id and name.
    auto *c = addPick(p, name, label, {});
    c->setProperty("lookupSql", sql);
    return c;
}

// Reloads one box from its query. Fill() calls it for every registered box, and those without a
// query, the fixed picks and the editable lists, return at once with their lines untouched.
void TLocalConfigFrm::fillLookup(QComboBox *box)
{
    const QString sql = box->property("lookupSql").toString();
    if (sql.isEmpty())
        return;
    // Clearing loses the current choice, and with it a combined line that setKeyText() may have
    // appended. The caller has to select a value again afterwards.
    box->clear();
    box->addItem(QString(), 0);
    // A list of the workstation's own (its groups) follows the workstation chosen on the form.
    DbParams params;
    if (sql.contains(QLatin1String(":ws"))) {
        // A workstation picked on the form counts before it is saved. While none is picked, for
        // instance when the form is first filled, the stored workstation is used instead.
        const QComboBox *ws = cmb(QStringLiteral("edWsId"));
        const int chosen = ws && ws->currentIndex() > 0 ? ws->currentData().toInt() : 0;
        params.insert(QStringLiteral("ws"), chosen > 0 ? chosen : Settings::WorkStationID);
    }
    // A query that fails is logged and leaves the box with its empty line, so one unreadable table
    // doesn't keep the rest of the form from opening.
    try {
        for (const DbRow &r : Db::Select(sql, params))
            box->addItem(r.value(QStringLiteral("name")).toString(), r.value(QStringLiteral("id")).toInt());
    } catch (const EAppError &e) {
        WriteDebug(QStringLiteral("settings form lookup: ") + e.message());
    }
}

// Creates the tree, the stack and the pages. The control names given here are the link to Fill()
// and Save(), and the page names are the link to the node table in FormShow(). A new setting needs
// a line here and one in each of those two methods; a new page needs a node as well.
void TLocalConfigFrm::buildPages()
{
    auto *lay = new QHBoxLayout(plSettings);
    trParamGroups = new QTreeWidget(plSettings);
    trParamGroups->setObjectName(QStringLiteral("trParamGroups"));
    trParamGroups->setHeaderHidden(true);
    trParamGroups->setFixedWidth(260);
    pageStack = new QStackedWidget(plSettings);
    lay->addWidget(trParamGroups);
    lay->addWidget(pageStack, 1);
    // Index 0: the empty page of a node without a page of its own.
    pageStack->addWidget(new QWidget(pageStack));
    // The node may be null, for instance when the tree is cleared; showNode() then shows the empty
    // page.
    connect(trParamGroups, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *node) { showNode(node); });

    QFrame *p = page(QStringLiteral("plMain"));
    addLookup(p, "edWsId", "Рабочее место", "select id, name from dict_workstations order by name");
    addLookup(p, "edHallId", "Зал", "select id, name from dict_halls order by name");
    // The start group is one the workstation sells (never the group of cash operations).
    addLookup(p, "edRootGrpId", "Стартовая группа",
              "select g.id, g.name from dict_groups g where exists(select 1 from dict_ws_groups w "
              "where w.grp_id = g.id and w.ws_id = :ws) and g.id is distinct from (select a.grp_id from "
              "dict_assortment a where a.id = cfg_param_int('INCOME ID')) order by g.name");
    // Another workstation sells other groups, so the list of start groups is reloaded. The chosen
    // key is taken before the reload, which clears the box, and is set again after it; if the new
    // workstation doesn't sell that group, setKey() falls back to the empty line. During Fill()
    // the handler stays quiet, as the boxes are being filled anyway.
    connect(cmb(QStringLiteral("edWsId")), &QComboBox::currentIndexChanged, this, [this] {
        if (m_loading)
            return;
        const int start = keyOf(QStringLiteral("edRootGrpId"));
        fillLookup(cmb(QStringLiteral("edRootGrpId")));
        setKey(QStringLiteral("edRootGrpId"), start);
    });
    addEdit(p, "edWorkDayTimeStart", "Начало смены (ч:мм)");
    addLookup(p, "edServiceID", "Услуга обслуживания", "select id, name from dict_assortment order by name");
    addLookup(p, "edDepositID", "Услуга депозита", "select id, name from dict_assortment order by name");
    addEdit(p, "edDefaultTaxGroup", "Налоговая группа новых групп");
    addLookup(p, "edTransferOper", "Операция обмена", "select id, name from rep_items order by name");
    // The skin box is created by hand and isn't registered with the others, so the lookup loop of
    // Fill() doesn't touch it. fillSkins() fills it and applySkin() reacts to it.
    ComboBox1 = new QComboBox(p);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    static_cast<QFormLayout *>(p->layout())->addRow(QStringLiteral("Оформление"), ComboBox1);
    // Every choice of a line, the one already shown included: the first line opens the folder dialog each
    // time it is chosen (on a fresh installation it is the only line, shown chosen).
    connect(ComboBox1, &QComboBox::activated, this, &TLocalConfigFrm::ComboBox1Change);

    p = page(QStringLiteral("plCfgPrint"));
    addPick(p, "edPrintMode", "Режим печати", PrintModeLines());
    addPick(p, "edPrinterName", "Модель фискального регистратора", PrinterModels());
    {
        auto *note = new QLabel(SimulatorOnlyText(), p);
        note->setObjectName(QStringLiteral("lbPrinterSimulated"));
        note->setWordWrap(true);
        note->setVisible(false);
        static_cast<QFormLayout *>(p->layout())->addRow(QString(), note);
        // The note follows the shown model, whether the user picked it or Fill() selected it,
        // because currentTextChanged is emitted in both cases.
        connect(cmb(QStringLiteral("edPrinterName")), &QComboBox::currentTextChanged, note,
                [note](const QString &model) { note->setVisible(PrintsToSimulatorOnly(model)); });
    }
    addEdit(p, "edPrinterOle", "Объект принтера");
    addEdit(p, "edPrinterPortNum", "Порт");
    addList(p, "edPrinterBaud", "Скорость", BaudRates());
    addCheck(p, "cbPrintArticule", "печатать артикул");
    addCheck(p, "cbPrintItog", "печатать подытог");
    addCheck(p, "cbPrintToCash", "печать на кассу");
    addCheck(p, "cbAutoNewCheck", "новый чек после печати");

    p = page(QStringLiteral("plModes"));
    addPick(p, "edNewCheckMode", "Новый чек", NewCheckModeLines());
    addPick(p, "edCloseCheckMode", "Закрытие чека", CloseCheckModeLines());
    addPick(p, "edWorkSchCtrlMode", "Контроль текущей смены", CtrlModeLines());
    addPick(p, "edPrevSchCtrlMode", "Контроль прошлой смены", CtrlModeLines());
    addPick(p, "edShowClientInfo", "Информация о клиенте", ClientInfoLines());
    addEdit(p, "edCashFilter", "Фильтр чеков");
    addEdit(p, "edCashLogin", "Пользователь рабочего места");
    addEdit(p, "edCashPassword", "Пароль", true);
    addCheck(p, "cbUsePartialCredit", "частичная оплата кредитом");
    addCheck(p, "cbUseConfirm", "подтверждение операций");
    addCheck(p, "cbPrintToCashConfirm", "подтверждение печати на кассу");
    addEdit(p, "edFreeSalesLimit", "Предел свободной скидки");

    p = page(QStringLiteral("plDefaults"));
    addEdit(p, "edNigthTimeStart", "Начало ночной смены");
    addEdit(p, "edExitTimeOut", "Время до выхода");
    addEdit(p, "edTimeCheckInterval", "Интервал проверки времени");
    addPick(p, "edTableChoiceMode", "Выбор стола", TableChoiceLines());
    addEdit(p, "edCtrlHeight", "Высота кнопок");
    addEdit(p, "edGrpBtnCount", "Кнопок групп");
    addEdit(p, "edAssortBtnCount", "Кнопок товаров");
    addEdit(p, "edRepBtnCount", "Кнопок отчетов");
    addPick(p, "edAssortOrder", "Порядок товаров", AssortOrderLines());
    addCheck(p, "cbInsertMode", "сенсорный режим вставки");
    addCheck(p, "cbWaitForPriceChange", "ожидать изменения цены");

    p = page(QStringLiteral("plCalc"));
    addEdit(p, "edPaymentFormula", "формула расчета зарплаты");
    addPick(p, "edRoundType", "Округление", RoundTypeLines());
    addEdit(p, "edRoundDig", "Знаков округления");
    addCheck(p, "cbServiceFromOrigin", "обслуживание от суммы по прайсу");

    p = page(QStringLiteral("plCards"));
    // Three readers share one set of controls that differ in the final digit. Fill() and Save()
    // rebuild the names from the same numbers 1 to 3, so a fourth reader would need all three
    // loops changed, together with their arrays of port attributes.
    for (int i = 1; i <= 3; ++i) {
        addEdit(p, QStringLiteral("edComPort%1").arg(i), QStringLiteral("Порт считывателя %1").arg(i));
        addCheck(p, QStringLiteral("cbCardsAttr%1").arg(i), QStringLiteral("карты клиентов"));
        addCheck(p, QStringLiteral("cbBarcodeAttr%1").arg(i), QStringLiteral("штрих-коды товаров"));
    }
    addEdit(p, "edCardPrefix", "Префикс карты");
    addEdit(p, "edCardPostfix", "Постфикс карты");
    addEdit(p, "edClubName", "Код заведения");
    addEdit(p, "edProximityLength", "Длина кода");
    addEdit(p, "edSkipFirst", "Пропустить в начале");
    addEdit(p, "edSkipLast", "Пропустить в конце");
    // The delimiter is one character, and the field doesn't accept more.
    addEdit(p, "edTerminalDelim", "Разделитель")->setMaxLength(1);
    addEdit(p, "edTimeOutInputInterval", "Задержка ввода");
    addEdit(p, "edBarcodePrefix", "Префикс сканера (код)");
    addEdit(p, "edBarcodePostfix", "Окончание сканера (код)");

    p = page(QStringLiteral("plScales"));
    addEdit(p, "edScalePort", "Порт весов");
    addEdit(p, "edScaleTCPPort", "TCP порт");
    addEdit(p, "edScaleOLEName", "Объект весов");
    addList(p, "edScaleType", "Тип весов", ScaleTypes());
    addCheck(p, "cbCanModifyWeight", "изменение веса");

    p = page(QStringLiteral("plCommutator"));
    addEdit(p, "edOutPort1", "Порт коммутатора 1");
    addEdit(p, "edOutPort2", "Порт коммутатора 2");
    addEdit(p, "edCnlStartCmd", "Команда включения");
    addEdit(p, "edCnlStopCmd", "Команда выключения");
    addEdit(p, "edCnlCheckCmd", "Команда проверки");
    addEdit(p, "edCnlCnt", "Каналов");
    addCheck(p, "cbUseCRC", "контрольная сумма");
    QComboBox *type = addList(p, "edCommutatorType", "Тип коммутатора", CommutatorTypes());
    // Only a type the user picks or types brings its templates; filling the form keeps stored ones.
    connect(type, &QComboBox::textActivated, this, &TLocalConfigFrm::edCommutatorTypeChange);
    connect(type->lineEdit(), &QLineEdit::textEdited, this, &TLocalConfigFrm::edCommutatorTypeChange);
    addEdit(p, "edPoolLightInterval", "Интервал опроса");

    p = page(QStringLiteral("plCommunications"));
    addEdit(p, "edSyncPort", "Порт сервера");
    addEdit(p, "edSyncURL", "Адрес сервера");
    addEdit(p, "edAutorunPassword", "Пароль базы данных", true);
    addEdit(p, "edDBID", "Код базы данных");
    btSetGenerators = touchButton(p, "btSetGenerators", QStringLiteral("установить генераторы"));
    static_cast<QFormLayout *>(p->layout())->addRow(QString(), btSetGenerators);
    // The button works with the code as it stands in edDBID, saved or not.
    connect(btSetGenerators, &QToolButton::clicked, this, &TLocalConfigFrm::btSetGeneratorsClick);

    p = page(QStringLiteral("plDeleteData"));
    // The fields of this page aren't settings: Fill() and Save() skip them, and
    // btDeleteDataClick() alone reads them through the pointers kept here.
    edDeleteDate = addEdit(p, "edDeleteDate", "удалить движение до указаной даты\n(по умолчанию - все)");
    edDeleteDate->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
    cbDeleteDicts = addCheck(p, "cbDeleteDicts", "удалить справочники");
    btDeleteData = touchButton(p, "btDeleteData", QStringLiteral("удалить"));
    static_cast<QFormLayout *>(p->layout())->addRow(QString(), btDeleteData);
    connect(btDeleteData, &QToolButton::clicked, this, &TLocalConfigFrm::btDeleteDataClick);
}

QLineEdit *TLocalConfigFrm::ed(const QString &name) const
{
    // Returns null for a name that was not registered, as do the two functions below.
    return m_edits.value(name);
}

QCheckBox *TLocalConfigFrm::cb(const QString &name) const
{
    return m_checks.value(name);
}

QComboBox *TLocalConfigFrm::cmb(const QString &name) const
{
    return m_combos.value(name);
}

// Key of the selected line, or 0 when the box is missing or nothing is selected. The 0 of the
// empty line looks the same, so callers treat "none" and "absent" alike. A line whose value is a
// text such as "3;5" also gives 0; keyTextOf() exists for those.
int TLocalConfigFrm::keyOf(const QString &name) const
{
    const QComboBox *c = cmb(name);
    return c && c->currentIndex() >= 0 ? c->currentData().toInt() : 0;
}

void TLocalConfigFrm::setKey(const QString &name, int key)
{
    QComboBox *c = cmb(name);
    if (!c)
        return;
    const int i = c->findData(key);
    c->setCurrentIndex(i >= 0 ? i : 0);
}

// Shows a stored value that may be one key or several keys joined by semicolons. A single known
// key is selected in the usual way. Anything else gets a line of its own that carries the stored
// text unchanged, so that keyTextOf() gives it back on saving. It needs the list already filled,
// as it looks up names in it.
void TLocalConfigFrm::setKeyText(const QString &name, const QString &value)
{
    QComboBox *c = cmb(name);
    if (!c)
        return;
    const QString v = value.trimmed();
    bool isNumber = false;
    const int key = v.toInt(&isNumber);
    // Empty text isn't a number and leads to key 0, the empty line, as does "0". A number that the
    // list doesn't contain goes on to the code below and so is kept as text.
    if (v.isEmpty() || v == QLatin1String("0") || (isNumber && c->findData(key) >= 0)) {
        setKey(name, isNumber ? key : 0);
        return;
    }
    // Several halls are shown by their names, the stored text kept as the line's value.
    QStringList names;
    for (const QString &part : v.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        bool ok = false;
        // For "3;5", where 3 is named Bar and 5 isn't in the list, the names become Bar and 5, and
        // the added line reads "Bar; 5" with the value "3;5". Index 0 is the empty line and
        // doesn't count as a match.
        const int i = c->findData(part.trimmed().toInt(&ok));
        names << (ok && i > 0 ? c->itemText(i) : part.trimmed());
    }
    // The value is stored as a string, while ordinary lines hold an int. keyTextOf() tells the two
    // apart by exactly this type.
    c->addItem(names.join(QLatin1String("; ")), v);
    c->setCurrentIndex(c->count() - 1);
}

// The counterpart of setKeyText(): an added line returns its stored text, for example "3;5", an
// ordinary line its number as text, and a missing box or selection "0".
QString TLocalConfigFrm::keyTextOf(const QString &name) const
{
    const QComboBox *c = cmb(name);
    if (!c || c->currentIndex() < 0)
        return QStringLiteral("0");
    const QVariant d = c->currentData();
    return d.typeId() == QMetaType::QString ? d.toString() : QString::number(d.toInt());
}

void TLocalConfigFrm::showEvent(QShowEvent *e)
{
    TeForm::showEvent(e);
    FormShow();
}

// Prepares the window for a showing: tree and skins, then the printer grid, then the page values,
// and finally the grid face. It relies on the controls made by the constructor and can run again
// on the same form, as each part is cleared or reloaded before it is filled.
void TLocalConfigFrm::FormShow()
{
    m_loading = true;
    trParamGroups->clear();
    const struct {
        int message;
        const char *page;
        int parent;
    } nodes[] = {
        {1168, "plMain", 0},           {1169, "plCfgPrint", 0},   {1170, "plModes", 0},
        {1171, "plDefaults", 0},       {1172, "plCalc", 0},       {1173, "", 0},
        {1176, "plCards", 1173},       {1177, "plScales", 1173},  {1178, "plCommutator", 1173},
        {1174, "plCommunications", 0}, {1175, "plDeleteData", 0},
    };
    // Holds the node under which the device pages hang. Its row has to stand in the table before
    // its children, since they use this pointer when they are created; the parent column is tested
    // just for being nonzero.
    QTreeWidgetItem *special = nullptr;
    for (const auto &n : nodes) {
        auto *item = n.parent ? new QTreeWidgetItem(special) : new QTreeWidgetItem(trParamGroups);
        item->setText(0, ShellMessage(n.message));
        // The page name travels with the node, and showNode() looks it up. The group node has an
        // empty name and so leads to the empty page.
        item->setData(0, Qt::UserRole, QString::fromLatin1(n.page));
        if (n.message == 1173)
            special = item;
    }
    trParamGroups->expandAll();
    fillSkins();
    m_loading = false;

    // The procedure runs before the query is opened, so whatever it changes in the table is
    // already in the rows shown. Without a workstation number there is nothing to prepare.
    if (Settings::WorkStationID > 0) {
        try {
            Db::Exec(
                QStringLiteral("execute procedure create_print_config(%1)").arg(Settings::WorkStationID));
        } catch (const EAppError &e) {
            // The grid then shows what the table holds.
            WriteDebug(QStringLiteral("create_print_config: ") + e.message());
        }
    }
    // The printer list is taken afresh at each showing and found by field name, so the column may
    // be moved. If it comes back empty, the ellipsis button asks once more.
    for (int i = 0; i < Cfg_Printing_gr->ColumnCount(); ++i)
        if (TeColumn *c = Cfg_Printing_gr->Column(i); c->FieldName == QLatin1String("PRINTER_NAME"))
            c->PickList = printerNames ? printerNames() : QStringList();
    try {
        // Closed first because the form may be shown again with the query still open from the last
        // time; the parameter then takes effect with the new Open(). A failure is shown, and the
        // settings pages are filled all the same.
        qrCfgPrinters.Close();
        qrCfgPrinters.ParamByName(QStringLiteral("ws"))->setValue(Settings::WorkStationID);
        qrCfgPrinters.Open();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    Fill();
    btPrintClick();
}

// The one place that switches faces. The two buttons, the two frames and the save button change
// together, so they can't disagree.
void TLocalConfigFrm::setMode(bool settings)
{
    btPrint->setChecked(!settings);
    btConfig->setChecked(settings);
    plPrint->setVisible(!settings);
    plSettings->setVisible(settings);
    btSave->setVisible(settings);
}

void TLocalConfigFrm::btPrintClick()
{
    setMode(false);
}

void TLocalConfigFrm::btConfigClick()
{
    setMode(true);
    if (QTreeWidgetItem *first = trParamGroups->topLevelItem(0)) {
        // Selecting a node that is already current emits no signal, so the page is also shown by a
        // direct call.
        trParamGroups->setCurrentItem(first);
        showNode(first);
    }
}

// Shows the page whose name the node carries. A null node and an unknown or empty name both give
// index 0, the blank page that buildPages() adds first.
void TLocalConfigFrm::showNode(QTreeWidgetItem *node)
{
    const QString name = node ? node->data(0, Qt::UserRole).toString() : QString();
    QWidget *p = pagePanels.value(name);
    // The scroll area that holds the page; a node without a page shows the empty one.
    pageStack->setCurrentIndex(p ? pageStack->indexOf(p->parentWidget()->parentWidget()) : 0);
}

void TLocalConfigFrm::fillSkins()
{
    ComboBox1->clear();
    ComboBox1->addItem(ShellMessage(1146));
    const QDir dir(skinFolder);
    for (const QFileInfo &f : dir.entryInfoList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name))
        ComboBox1->addItem(f.completeBaseName());
    const QString current = QFileInfo(Settings::SkinName).completeBaseName();
    const int i = current.isEmpty() ? -1 : ComboBox1->findText(current);
    ComboBox1->setCurrentIndex(i > 0 ? i : 0);
    // Remembers the line on display, so that chooseSkinFolder() can return to it when the dialog
    // changes nothing.
    m_skinIndex = ComboBox1->currentIndex();
}

void TLocalConfigFrm::ComboBox1Change(int index)
{
    if (m_loading || index < 0)
        return;
    if (index == 0) {
        chooseSkinFolder();
        return;
    }
    applySkin(index);
}

// Takes the skin at this line and applies it to the whole application at once. The choice reaches
// config.ini later, in Save(), which looks at m_skinChosen. The index must be 1 or more, as the
// line's text becomes the file name.
void TLocalConfigFrm::applySkin(int index)
{
    m_skinChosen = true;
    m_skinIndex = index;
    QFile f(QDir(skinFolder).filePath(ComboBox1->itemText(index) + QStringLiteral(".qss")));
    if (f.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(f.readAll()));
}

void TLocalConfigFrm::chooseSkinFolder()
{
    QFileDialog dlg(this, ShellMessage(1146), skinFolder);
    dlg.setObjectName(QStringLiteral("dlgSkinFolder"));
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    // Cancelling and an empty selection both give an empty text, since value(0) of an empty list
    // is a default string and not an error.
    const QString folder = dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
    // Until another skin is taken, the list shows the skin it showed, and that skin stays.
    const auto keepShown = [this] {
        m_loading = true;
        ComboBox1->setCurrentIndex(m_skinIndex);
        m_loading = false;
    };
    if (folder.isEmpty()) {
        keepShown();
        return;
    }
    if (QDir(folder).entryList({QStringLiteral("*.qss")}, QDir::Files).isEmpty()) {
        keepShown();
        MessageBoxes().show(
            MsgKind::Warning,
            QStringLiteral("В папке %1 нет файлов оформления (*.qss). Оформление не изменено.")
                .arg(QDir::toNativeSeparators(folder)),
            windowTitle(), QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    skinFolder = folder;
    m_loading = true;
    fillSkins();
    ComboBox1->setCurrentIndex(1); // the folder's first skin becomes the skin
    m_loading = false;
    // A selection made by code doesn't emit activated, so the skin has to be applied by an
    // explicit call.
    applySkin(1);
}

// Puts the commands of a known switch type into the three command fields, replacing what they
// hold. A type without a preset leaves them alone, so commands entered by hand survive. While a
// name is being typed this runs at each keystroke and does nothing until the text matches a
// preset.
void TLocalConfigFrm::edCommutatorTypeChange(const QString &text)
{
    QString start, stop, check;
    if (!CommutatorPreset(text, start, stop, check))
        return;
    ed("edCnlStartCmd")->setText(start);
    ed("edCnlStopCmd")->setText(stop);
    ed("edCnlCheckCmd")->setText(check);
}

// Loads the stored values into the pages. The lookups are filled before anything is selected,
// because setKey() can choose just the lines that exist. Some values come from the stored text by
// setting(), others from the numbers already held in Settings. Each control set here has its
// counterpart in Save(), where the conversion runs the other way.
void TLocalConfigFrm::Fill()
{
    m_loading = true;
    for (QComboBox *c : std::as_const(m_combos))
        fillLookup(c);
    auto text = [this](const char *control, const QString &value) { ed(control)->setText(value); };
    auto tick = [this](const char *control, bool on) { cb(control)->setChecked(on); };
    auto list = [this](const char *control, const QString &value) { cmb(control)->setCurrentText(value); };

    setKey("edWsId", Settings::WorkStationID);
    // A hall setting may list several halls, so it is read with setKeyText() and saved with
    // keyTextOf(). The exchange operation below is handled in the same way.
    setKeyText("edHallId", setting("HallID"));
    setKey("edRootGrpId", setting("RootGrpID").toInt());
    setKeyText("edTransferOper", setting("ExportOperation"));
    text("edWorkDayTimeStart", setting("WorkDayTimeStart"));

    setKey("edPrintMode", PrintMode().keyOf(setting("PrintMode")));
    setKey("edPrinterName", PrinterModelKey(setting("CashPrinter")));
    text("edPrinterOle", setting("OleObjectName"));
    tick("cbPrintArticule", YesNoTicked(setting("PrintArticle")));
    tick("cbPrintItog", YesNoTicked(setting("PrintSubTotal")));
    tick("cbPrintToCash", Settings::PrintToCash == 1);
    tick("cbAutoNewCheck", YesNoTicked(setting("AutoNewCheck")));
    // A port of "0" is shown as an empty field.
    const QString port = setting("CashPort");
    text("edPrinterPortNum", port == QLatin1String("0") ? QString() : port);
    list("edPrinterBaud", setting("PrinterBaudRate"));

    tick("cbUsePartialCredit", YesNoTicked(setting("UsePartialCredit")));
    tick("cbUseConfirm", YesNoTicked(setting("UseConfirm")));
    tick("cbPrintToCashConfirm", YesNoTicked(setting("CashPrintConfirm")));
    // The limit is held as a number and shown with two decimals, so 12.5 appears as 12.50.
    text("edFreeSalesLimit", QString::number(Settings::FreeDiscountLimit, 'f', 2));
    setKey("edNewCheckMode", NewCheckMode().keyOf(setting("NewCheckMode")));
    setKey("edCloseCheckMode", CloseCheckMode().keyOf(setting("CloseCheckMode")));
    setKey("edWorkSchCtrlMode", CtrlModeKey(Settings::WorkSchCtrlMode));
    setKey("edPrevSchCtrlMode", CtrlModeKey(Settings::PrevSchCtrlMode));
    setKey("edShowClientInfo", ShowClientInfo().keyOf(setting("ShowClientInfo")));
    text("edCashFilter", setting("CashFilter") == QLatin1String("0") ? QString() : setting("CashFilter"));
    // The login is worked out first because the password is derived with its help. Save() keeps
    // the same order.
    const QString login = CashLogin(setting("CashUserName"), BuiltInCashWord());
    text("edCashLogin", login);
    text("edCashPassword", CashPasswordFor(setting("CashPassword"), login));

    text("edNigthTimeStart", setting("NightTimeStart"));
    tick("cbInsertMode", YesNoTicked(setting("InsertRecordMode")));
    tick("cbWaitForPriceChange", YesNoTicked(setting("WaitForPriceChange")));
    text("edExitTimeOut", setting("LogoutInterval"));
    text("edTimeCheckInterval", setting("TimeCheckInterval"));
    text("edCtrlHeight", setting("CtrlButtonHeight"));
    text("edGrpBtnCount", setting("GrpBtnCount"));
    text("edAssortBtnCount", setting("AssortBtnCount"));
    text("edRepBtnCount", setting("RepBtnCount"));
    setKey("edTableChoiceMode", TableChoiceKey(setting("TableChoiceMode")));
    setKey("edAssortOrder", AssortOrderKey(setting("AssortOrder")));

    // One number per reader holds two flags, shown as two ticks. Save() joins them again with
    // PortAttr(), and the array is indexed from 0 while the names count from 1, hence i - 1.
    const int attrs[] = {Settings::ComPortAttr1, Settings::ComPortAttr2, Settings::ComPortAttr3};
    for (int i = 1; i <= 3; ++i) {
        ed(QStringLiteral("edComPort%1").arg(i))
            ->setText(setting(QStringLiteral("ComPort%1").arg(i).toLatin1()));
        cb(QStringLiteral("cbCardsAttr%1").arg(i))->setChecked(CardsBit(attrs[i - 1]));
        cb(QStringLiteral("cbBarcodeAttr%1").arg(i))->setChecked(BarcodeBit(attrs[i - 1]));
    }
    text("edCardPrefix", setting("CardPrefix"));
    text("edCardPostfix", setting("CardPostfix"));
    text("edClubName", setting("ClubName"));
    text("edProximityLength", setting("ProximityLength"));
    text("edSkipFirst", setting("CardSkipFirst"));
    text("edSkipLast", setting("CardSkipLast"));
    text("edTerminalDelim", setting("PrefixTerm"));
    text("edTimeOutInputInterval", setting("TimeOutInputInterval"));
    text("edBarcodePrefix", setting("DataPrefix"));
    text("edBarcodePostfix", setting("DataTerminator"));

    text("edOutPort1", setting("OutPort1"));
    text("edOutPort2", setting("OutPort2"));
    text("edCnlCnt", setting("ChannelCnt"));
    text("edCnlStartCmd", setting("CnlStartCmd"));
    text("edCnlStopCmd", setting("CnlStopCmd"));
    text("edCnlCheckCmd", setting("CnlCheckCmd"));
    text("edPoolLightInterval", setting("PoolLightInterval"));
    tick("cbUseCRC", YesNoTicked(setting("UseCRC")));
    // Setting the type's text programmatically does not apply its presets (see edCommutatorTypeChange).
    list("edCommutatorType", setting("CommutatorType"));

    text("edScalePort", setting("ScalePort"));
    text("edScaleTCPPort", setting("ScaleTCPPort"));
    list("edScaleType", setting("ScaleType"));
    tick("cbCanModifyWeight", YesNoTicked(setting("CanModifyWeight")));
    text("edScaleOLEName", setting("ScaleOleName"));

    text("edSyncPort", setting("SyncPort"));
    text("edSyncURL", setting("SyncURL"));
    text("edAutorunPassword", setting("AutorunPassword"));

    // The database-wide parameters, each with its own statement.
    QMap<QString, QString> db;
    for (const auto &[name, def] : DbParameters()) {
        // The default applies when the parameter has no row or when its reading fails. A row that
        // exists with an empty value is shown as empty, not as the default. Failures are caught
        // one parameter at a time, so the others are still read.
        QString value = def;
        try {
            const auto row = Db::SelectOne(
                QStringLiteral("select param_value from cfg_parameters where param_name = :name"),
                {{QStringLiteral("name"), name}});
            if (row)
                value = row->value(QStringLiteral("param_value")).toString().trimmed();
        } catch (const EAppError &e) {
            WriteDebug(QStringLiteral("cfg_parameters: ") + e.message());
        }
        db.insert(name, value);
    }
    // The values are picked by parameter name here, whereas Save() pairs them with DbParameters()
    // by position.
    text("edDBID", db.value(QStringLiteral("DB_ID")));
    setKey("edServiceID", db.value(QStringLiteral("SERVICE ID")).toInt());
    setKey("edDepositID", db.value(QStringLiteral("DEPOSIT ID")).toInt());
    setKey("edRoundType", RoundTypeKey(db.value(QStringLiteral("ROUND TYPE"))));
    // The parameter counts as ticked for the exact text YES alone. Save() writes YES or an empty
    // text.
    tick("cbServiceFromOrigin", db.value(QStringLiteral("SERVICE FROM ORIGIN")) == QLatin1String("YES"));
    text("edRoundDig", EvalNumberText(db.value(QStringLiteral("ROUND DIGITS"))));
    text("edPaymentFormula", db.value(QStringLiteral("PAYMENT FORMULA")));
    text("edDefaultTaxGroup", db.value(QStringLiteral("DEFAULT TAX GROUP")));
    m_loading = false;
}

// Writes everything and returns true when all of it succeeded. The parts aren't one transaction:
// the skin file comes first, then the store, key by key, and finally the database parameters as a
// unit. A failure stops the sequence, shows its message and returns false, and the earlier writes
// remain.
bool TLocalConfigFrm::Save()
{
    // The skin first: when it cannot be written, nothing else is.
    {
        TIniFile ini(ProgramFile(QStringLiteral("config.ini")));
        // A skin the list does not hold (its file gone) stays as it is unless another is chosen.
        QString skin = Settings::SkinName;
        // A chosen skin is stored with its full path, such as D:/looks/dark.qss, from which the
        // constructor later recovers the folder. If the user chose nothing, the old text is
        // written back unchanged.
        if (m_skinChosen)
            skin = ComboBox1->currentIndex() > 0
                       ? QDir(skinFolder).filePath(ComboBox1->currentText() + QStringLiteral(".qss"))
                       : QString();
        // No skin, none chosen and none in the file: the file gets no empty key.
        if (!skin.isEmpty() || m_skinChosen ||
            ini.valueExists(QStringLiteral("System"), QStringLiteral("SkinName")))
            ini.writeString(QStringLiteral("System"), QStringLiteral("SkinName"), skin);
        // This step stands outside the try block below, so it reports its own error and leaves
        // directly.
        if (!ini.save()) {
            ShowError(QStringLiteral("Не удалось записать файл ") + ini.fileName());
            return false;
        }
    }
    // Turns a refused write into an exception, so the long sequence below needs no test after each
    // line and stops at the first failure. The store's own reason is preferred; without one the
    // message names the setting.
    auto put = [this](const char *section, const char *key, const QString &value) {
        if (!store->SaveParam(QString::fromLatin1(section), QString::fromLatin1(key), value, QString()))
            throw ESaveFailed(store->lastError().isEmpty()
                                  ? QStringLiteral("Настройка %1 не записана").arg(key)
                                  : store->lastError());
    };
    // Short readers for the kinds of controls. keyText gives the line's number as text, "0" for
    // none, while list gives the text shown in an editable box.
    auto text = [this](const char *control) { return ed(control)->text(); };
    auto ticked = [this](const char *control) { return cb(control)->isChecked(); };
    auto key = [this](const char *control) { return keyOf(control); };
    auto keyText = [this](const char *control) { return QString::number(keyOf(control)); };
    auto list = [this](const char *control) { return cmb(control)->currentText(); };
    try {
        // Each line pairs a stored key with the control that Fill() loaded from it. The section
        // and key texts have to stay as they are, or settings stored earlier won't be found.
        put("System", "WorkStationID", keyText("edWsId"));
        put("System", "HallID", keyTextOf("edHallId"));
        put("System", "RootGrpID", keyText("edRootGrpId"));
        put("System", "WorkDayTimeStart", text("edWorkDayTimeStart"));
        put("System", "ExportOperation", keyTextOf("edTransferOper"));
        // YesNo() here and YesNoTicked() in Fill() form a pair. PrintToCash is an exception: it is
        // stored as 1 or 0 and compared as a number.
        put("Printing", "AutoNewCheck", YesNo(ticked("cbAutoNewCheck")));
        put("Printing", "PrintArticle", YesNo(ticked("cbPrintArticule")));
        put("Printing", "PrintSubTotal", YesNo(ticked("cbPrintItog")));
        put("Printing", "PrintToCash", ticked("cbPrintToCash") ? QStringLiteral("1") : QStringLiteral("0"));
        put("Printing", "PrintMode", PrintMode().valueOf(key("edPrintMode")));
        put("Printing", "CashPrinter",
            key("edPrinterName") > 0 ? cmb("edPrinterName")->currentText() : QString());
        put("Printing", "OleObjectName", text("edPrinterOle"));
        put("Printing", "PrinterBaudRate", list("edPrinterBaud"));
        put("Printing", "CashPort", text("edPrinterPortNum"));
        put("Privilages", "UsePartialCredit", YesNo(ticked("cbUsePartialCredit")));
        put("Privilages", "CashPrintConfirm", YesNo(ticked("cbPrintToCashConfirm")));
        put("Privilages", "FreeDiscountLimit", text("edFreeSalesLimit"));
        put("Privilages", "UseConfirm", YesNo(ticked("cbUseConfirm")));
        if (const QString v = NewCheckMode().valueOf(key("edNewCheckMode"));
            !v.isEmpty() || !key("edNewCheckMode"))
            put("Privilages", "NewCheckMode", v);
        if (const QString v = CloseCheckMode().valueOf(key("edCloseCheckMode"));
            !v.isEmpty() || !key("edCloseCheckMode"))
            put("Privilages", "CloseCheckMode", v);
        put("Privilages", "WorkSchCtrlMode", CtrlModeValue(keyText("edWorkSchCtrlMode")));
        put("Privilages", "PrevSchCtrlMode", CtrlModeValue(keyText("edPrevSchCtrlMode")));
        put("Privilages", "ShowClientInfo", ShowClientInfo().valueOf(key("edShowClientInfo")));
        // A filter of "0" means no filter and is stored as empty, matching the way Fill() shows
        // it.
        const QString filter = text("edCashFilter").trimmed();
        put("Privilages", "CashFilter", filter == QLatin1String("0") ? QString() : filter);
        // The password is stored for the login that results from this call, not for the raw text
        // of the field, so the two belong together.
        const QString login = CashLogin(text("edCashLogin"), BuiltInCashWord());
        put("Privilages", "CashUserName", login);
        put("Privilages", "CashPassword", CashPasswordFor(text("edCashPassword"), login));
        put("Defaults", "InsertRecordMode", YesNo(ticked("cbInsertMode")));
        put("Defaults", "WaitForPriceChange", YesNo(ticked("cbWaitForPriceChange")));
        put("Defaults", "LogoutInterval", text("edExitTimeOut"));
        put("Defaults", "TimeCheckInterval", text("edTimeCheckInterval"));
        put("Defaults", "NightTimeStart", text("edNigthTimeStart"));
        // The button counts and the height pass through EvalNumberText() before they are stored;
        // the intervals above are stored as typed.
        put("Defaults", "RepBtnCount", EvalNumberText(text("edRepBtnCount")));
        put("Defaults", "AssortBtnCount", EvalNumberText(text("edAssortBtnCount")));
        put("Defaults", "GrpBtnCount", EvalNumberText(text("edGrpBtnCount")));
        put("Defaults", "CtrlButtonHeight", EvalNumberText(text("edCtrlHeight")));
        put("Defaults", "TableChoiceMode", TableChoiceValue(key("edTableChoiceMode")));
        put("Defaults", "AssortOrder", AssortOrderValue(key("edAssortOrder")));
        // Pointers to the live values, so the second loop can update them along with the store. A
        // failed put throws before the assignment, so a live value changes just after its own
        // write succeeded.
        int *attrs[] = {&Settings::ComPortAttr1, &Settings::ComPortAttr2, &Settings::ComPortAttr3};
        for (int i = 1; i <= 3; ++i) {
            // The key and the control differ by the prefix alone: "ComPort2" is read from
            // "edComPort2". The byte array is kept in a variable because put() receives a bare
            // pointer into it.
            const QByteArray port = QStringLiteral("ComPort%1").arg(i).toLatin1();
            put("Periphery", port.constData(),
                ed(QString::fromLatin1(port).prepend(QStringLiteral("ed")))->text());
        }
        for (int i = 1; i <= 3; ++i) {
            const int attr = PortAttr(cb(QStringLiteral("cbCardsAttr%1").arg(i))->isChecked(),
                                      cb(QStringLiteral("cbBarcodeAttr%1").arg(i))->isChecked());
            put("Periphery", QStringLiteral("ComPortAttr%1").arg(i).toLatin1().constData(),
                QString::number(attr));
            *attrs[i - 1] = attr;
        }
        put("Periphery", "CardPrefix", text("edCardPrefix"));
        put("Periphery", "CardPostfix", text("edCardPostfix"));
        put("Periphery", "CardSkipFirst", text("edSkipFirst"));
        put("Periphery", "CardSkipLast", text("edSkipLast"));
        put("Periphery", "ClubName", text("edClubName"));
        put("Periphery", "PrefixTerm", text("edTerminalDelim"));
        put("Periphery", "ProximityLength", text("edProximityLength"));
        put("Periphery", "TimeOutInputInterval", text("edTimeOutInputInterval"));
        put("Periphery", "DataPrefix", text("edBarcodePrefix"));
        put("Periphery", "DataTerminator", text("edBarcodePostfix"));
        put("Periphery", "OutPort1", text("edOutPort1"));
        put("Periphery", "OutPort2", text("edOutPort2"));
        put("Periphery", "ChannelCnt", text("edCnlCnt"));
        put("Commands", "CnlStartCmd", text("edCnlStartCmd"));
        put("Commands", "CnlStopCmd", text("edCnlStopCmd"));
        put("Commands", "CnlCheckCmd", text("edCnlCheckCmd"));
        put("Periphery", "UseCRC", UseCrcValue(ticked("cbUseCRC")));
        put("Defaults", "PoolLightInterval", text("edPoolLightInterval"));
        put("Defaults", "CommutatorType", list("edCommutatorType"));
        put("Scales", "ScalePort", text("edScalePort"));
        put("Scales", "ScaleTCPPort", text("edScaleTCPPort"));
        put("Scales", "ScaleOleName", text("edScaleOLEName"));
        put("Scales", "ScaleType", list("edScaleType"));
        put("Defaults", "CanModifyWeight", YesNo(ticked("cbCanModifyWeight")));
        put("Communications", "SyncPort", text("edSyncPort"));
        put("Communications", "SyncURL", text("edSyncURL"));
        put("Communications", "AutorunPassword", text("edAutorunPassword"));

        // The database-wide parameters, together.
        const QString values[] = {text("edDBID"),
                                  keyText("edServiceID"),
                                  keyText("edDepositID"),
                                  RoundTypeValue(key("edRoundType")),
                                  ticked("cbServiceFromOrigin") ? QStringLiteral("YES") : QString(),
                                  EvalNumberText(text("edRoundDig")),
                                  text("edPaymentFormula"),
                                  text("edDefaultTaxGroup").trimmed().left(1)};
        // Reached once all store writes have succeeded. One unit of work covers the statements, so
        // the parameters are committed together by the single Commit() at the end.
        TUnitOfWork uow;
        // The values are matched to DbParameters() by position and not by name. The array above
        // must follow the order of that list and have at least as many entries, or values would
        // land under wrong names or be read past the end.
        int i = 0;
        for (const auto &param : DbParameters())
            uow.Exec(QStringLiteral("update or insert into cfg_parameters (param_name, param_value) "
                                    "values (:name, :value) matching (param_name)"),
                     {{QStringLiteral("name"), param.first}, {QStringLiteral("value"), values[i++]}});
        uow.Commit();
    } catch (const EAppError &e) {
        // What was written stays; the user sees what failed and can try again.
        ShowAppError(e);
        return false;
    }
    return true;
}

// On failure the window stays open with what was entered. After success the settings are reloaded
// before the window closes, so the caller returns to the new values.
void TLocalConfigFrm::btSaveClick()
{
    if (!Save())
        return;
    if (reloadSettings)
        reloadSettings();
    close();
}

// Deletes data up to a date, or for all dates when none is given, after asking the user. The date
// is settled before any question, an empty date needs a second confirmation, and the success
// message appears only after the commit.
void TLocalConfigFrm::btDeleteDataClick()
{
    const QString typed = edDeleteDate->text().trimmed();
    // Only separators (an untouched date mask) count as no date.
    const bool empty = QString(typed).remove(QRegularExpression(QStringLiteral("[\\s./_-]"))).isEmpty();
    // Stays null when no date was typed, and the procedure receives it that way; the second
    // question tells the user what this means.
    QVariant date;
    if (!empty) {
        // Only a whole date (day, month and four-digit year) limits the deletion.
        static const QRegularExpression whole(QStringLiteral(R"(^\d{1,2}[./-]\d{1,2}[./-]\d{4}$)"));
        // Stays invalid in three cases: the text doesn't have the full form, IsPartialDate()
        // objects, or parsing throws. So "12.05" and "1.2.24" are refused by the pattern, while
        // "1.2.2024" goes on to ParseDateText(). One test below then covers them all.
        QDate d;
        try {
            if (whole.match(typed).hasMatch() && !IsPartialDate(typed))
                d = ParseDateText(typed);
        } catch (const EAppError &) {
        }
        if (!d.isValid()) {
            // A half-typed date must never mean "all dates".
            ShowError(QStringLiteral("Дата введена не полностью: ") + typed);
            return;
        }
        date = d;
    }
    // Asked in every case; a refusal here or at the next question leaves the data untouched.
    if (!AskYesNo(ShellMessage(1164)))
        return;
    if (empty &&
        !AskYesNo(QStringLiteral("Дата не указана: будет удалено движение за ВСЕ даты. Продолжить?")))
        return;
    // Database errors are caught ahead of the general ones because they carry the SQL code, which
    // decides between the hint about the administrator and the plain message. Both handlers
    // return, so the success message can't follow a failure.
    try {
        TUnitOfWork uow;
        uow.Exec(QStringLiteral("execute procedure delete_data(:dat, :with_dicts)"),
                 {{QStringLiteral("dat"), date},
                  {QStringLiteral("with_dicts"), cbDeleteDicts->isChecked() ? 1 : 0}});
        uow.Commit();
    } catch (const EFIBError &e) {
        // On a server the workstation login may not delete the data; its administrator may.
        if (e.sqlCode() == -551)
            ShowError(QStringLiteral("Удалять данные может только администратор базы данных: войдите через "
                                     "Ctrl+Shift+Tab с паролем администратора сервера."));
        else
            ShowAppError(e);
        return;
    } catch (const EAppError &e) {
        ShowAppError(e);
        return;
    }
    ShowInfo(ShellMessage(1014));
}

// Hands the database code typed on the form to the exchange service. An empty field does nothing,
// without a message; text that isn't a whole number is reported before the service is asked for
// anything.
void TLocalConfigFrm::btSetGeneratorsClick()
{
    const QString text = ed(QStringLiteral("edDBID"))->text().trimmed();
    if (text.isEmpty())
        return;
    bool ok = false;
    const int id = text.toInt(&ok);
    if (!ok) {
        ShowError(QStringLiteral("'%1' не является целым числом").arg(text));
        return;
    }
    // The service is asked whether it offers this operation before the call, so the user gets a
    // plain notice where it isn't available.
    if (!ExchangeService().provides(QStringLiteral("ResetGenerators"))) {
        ShowInfo(QStringLiteral("Эта функция в данной версии программы недоступна."));
        return;
    }
    try {
        ExchangeService().ResetGenerators(id);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Opens the window and returns when it is closed. A call made while it is open, possible because
// exec() keeps handling events, just raises the existing one.
void ShowLocalConfig()
{
    if (LocalConfigFrm) {
        LocalConfigFrm->raise();
        return;
    }
    auto *f = new TLocalConfigFrm;
    // Set before exec(), since that is when a second call can come. Deleting the form afterwards
    // clears the pointer, and the next call builds a new window.
    LocalConfigFrm = f;
    f->exec();
    delete f;
}
