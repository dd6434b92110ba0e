// The catalogue window of the report manager: the tree of folders and reports, the parameter page,
// the set-up of parameters and saved queries, the run, design and transfer commands.

#include "core/DbErrorText.h"
#include "core/FibDatabase.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "uikit/ReportDbDataSet.h"
#include "uikit/ReportEditor.h"
#include "uikit/ReportExpr.h"
#include "uikit/eCube.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbTree.h"
#include "uikit/eReports.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// Captions are looked up by number in the "report" group of the locale texts, and the Russian
// wording goes along as the default. The number is the key, so reusing one for another caption
// would give both the same translation.
QString rt(int id, const QString &def)
{
    return GetLocaleText(QStringLiteral("report"), id, def);
}

// The button has no text, so the hint is its only wording. The icon comes from the parent's style
// and therefore follows the platform's look. The parent owns the button.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &hint, QStyle::StandardPixmap icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(32, 32));
    b->setMinimumSize(48, 48);
    return b;
}

} // namespace

// Gives 0 before BuildWindow has made the tree, and also when the tree's key is not a number. Keys
// in use are positive, so callers take 0 or less as "nothing selected".
int TReportsFrm::SelectedId() const
{
    return trItems ? trItems->GetId().toInt() : 0;
}

// Finds the folder an import goes into, 0 being the top level. rep_items keeps folders and reports
// in one table, so the kind is worked out from the contents. A row is a folder if it has children,
// or if it has no template, no queries and no parameters. For example, with a filled report 12
// whose parentid is 5 selected, the first select finds nothing and the second gives 5; with a null
// parentid it gives 0.
int TReportsFrm::ImportTargetFolder() const
{
    const int key = SelectedId();
    if (key <= 0)
        return 0;
    TeFIBQuery q;
    q.setDatabase(database());
    q.setSQL(QStringLiteral("select 1 from rep_items i where i.id = :id and (exists(select 1 from rep_items c "
                            "where c.parentid = i.id) or (coalesce(octet_length(i.report_form), 0) = 0 and not "
                            "exists(select 1 from rep_queries q where q.rep_item_id = i.id) and not exists("
                            "select 1 from rep_params p where p.rep_item_id = i.id)))"));
    q.ParamByName("id")->setValue(key);
    q.ExecQuery();
    const bool folder = !q.Eof();
    // The same query object is given another statement below, so its cursor is closed first.
    q.Close();
    if (folder)
        return key;
    // A report selected: the import goes beside it, into its folder.
    q.setSQL(QStringLiteral("select coalesce(parentid, 0) from rep_items where id = :id"));
    q.ParamByName("id")->setValue(key);
    q.ExecQuery();
    // The row may have been deleted since the tree was loaded; the import then goes to the top
    // level.
    const int parent = q.Eof() ? 0 : q.Fields(0)->asInteger();
    q.Close();
    return parent;
}

// BuildWindow has to come first because it creates qrReports. The connection is set again on each
// showing, so a reopened window reads from the database that is current then.
void TReportsFrm::showEvent(QShowEvent *e)
{
    BuildWindow();
    // showing the window reloads the catalogue
    qrReports->setDatabase(database());
    qrReports->Close();
    qrReports->Open();
    TeForm::showEvent(e);
}

// Creates the data sets, controls and handlers once. The tree pointer doubles as the "already
// built" mark, so showEvent and ShowReportItem can both call this freely, whichever comes first.
void TReportsFrm::BuildWindow()
{
    if (trItems)
        return;
    resize(1000, 680);

    qrReports = new TeFibDataSet(this);
    qrReports->setObjectName(QStringLiteral("qrReports"));
    qrReports->setSelectSQL(
        QStringLiteral("select id, name, parentid, file_name, modify_date from rep_items order by name"));
    qrReports->AutoUpdateOptions.KeyFields = QStringLiteral("ID");
    qrReports->AutoUpdateOptions.GeneratorName = QStringLiteral("GEN_ID_REP_ITEMS");
    qrReports->AutoUpdateOptions.UpdateTableName = QStringLiteral("REP_ITEMS");
    qrReports->AutoCommit = true;

    auto makeChild = [this](const char *name, const QString &sql, const QString &gen, const QString &table) {
        auto *ds = new TeFibDataSet(this);
        ds->setObjectName(QLatin1String(name));
        ds->setSelectSQL(sql);
        ds->AutoUpdateOptions.KeyFields = QStringLiteral("ID");
        ds->AutoUpdateOptions.GeneratorName = gen;
        ds->AutoUpdateOptions.UpdateTableName = table;
        ds->AutoCommit = true;
        // a new row belongs to the report selected in the tree
        ds->BeforePost = [this](TeFibDataSet &d) {
            // m_currentId is read when the row is posted, not when this handler is made, so one
            // handler serves whichever report is on show. ShowReportItem must therefore set
            // m_currentId before rows can be added for the new report.
            if (TFibField *f = d.FindField(QStringLiteral("REP_ITEM_ID")))
                f->setValue(m_currentId);
        };
        return ds;
    };
    // Both child sets are only described here. They stay closed until ShowReportItem gives :rep_id
    // a value and opens them.
    qrParams = makeChild(
        "qrParams",
        QStringLiteral("select id, name, rep_item_id, ord, param_name, param_attr, ref_key_fields, "
                       "ref_table_name, ref_result_field, def_expr, ref_filter, param_mask, "
                       "ch_list, param_type from rep_params where rep_item_id = :rep_id order by ord"),
        QStringLiteral("GEN_ID_REP_PARAMS"), QStringLiteral("REP_PARAMS"));
    qrQueries = makeChild("qrQueries",
                          QStringLiteral("select id, name, qry_text, rep_item_id from rep_queries "
                                         "where rep_item_id = :rep_id order by name"),
                          QStringLiteral("GEN_ID_REP_QUERIES"), QStringLiteral("REP_QUERIES"));
    for (TeFibDataSet *ds : {qrReports, qrParams, qrQueries})
        ds->setDatabase(m_followDefault ? nullptr : m_db.data());

    // tool bar
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 4, 4, 4);
    Export_bt = toolButton(bar, "Export_bt", QStringLiteral("Экспорт отчета"), QStyle::SP_DialogSaveButton);
    Import_bt = toolButton(bar, "Import_bt", QStringLiteral("Импорт отчета"), QStyle::SP_FileIcon);
    btLoadFolder = toolButton(bar, "btLoadFolder", QStringLiteral("Импорт отчетов из папки"), QStyle::SP_DirOpenIcon);
    btDesign =
        toolButton(bar, "btDesign", QStringLiteral("Редактор отчета"), QStyle::SP_FileDialogDetailedView);
    btPrintToMatrix =
        toolButton(bar, "btPrintToMatrix", QStringLiteral("Сохранить отчет в файл"), QStyle::SP_DriveFDIcon);
    btCube = toolButton(bar, "btCube", QStringLiteral("Аналитика данных"), QStyle::SP_FileDialogListView);
    btMakeReport =
        toolButton(bar, "btMakeReport", QStringLiteral("Сформировать отчет"), QStyle::SP_MediaPlay);
    btClose = toolButton(bar, "btClose", QStringLiteral("Выход"), QStyle::SP_DialogCloseButton);
    for (QToolButton *b :
         {Export_bt, Import_bt, btLoadFolder, btDesign, btPrintToMatrix, btCube, btMakeReport})
        barLayout->addWidget(b);
    barLayout->addStretch();
    barLayout->addWidget(btClose);

    // tree
    trItems = new TeDbTree(this);
    trItems->setObjectName(QStringLiteral("trItems"));
    trItems->Id = 777;
    trItems->DataSet = qrReports;
    trItems->FieldId = QStringLiteral("ID");
    trItems->FieldParentId = QStringLiteral("PARENTID");
    trItems->FieldName = QStringLiteral("NAME");
    trItems->TableName = QStringLiteral("rep_items");
    trItems->setSortingEnabled(true);
    trItems->sortByColumn(0, Qt::AscendingOrder);
    // A newly inserted row gets its change date from the application's clock, not from the
    // database server. If that update fails the error is shown, but the row already exists, so its
    // pages are still opened.
    trItems->OnAfterInsert = [this](QObject *, QString &idValue) {
        const int key = idValue.toInt();
        if (key <= 0)
            return;
        try {
            TeFIBQuery q;
            q.setDatabase(database());
            q.setSQL(QStringLiteral("update rep_items set modify_date = :dat where id = :id"));
            q.ParamByName("dat")->setValue(Clock().now());
            q.ParamByName("id")->setValue(key);
            q.ExecQuery();
        } catch (const EAppError &e) {
            ShowAppError(e);
        }
        ShowReportItem(key);
    };
    // Covers keyboard moves as well as clicks. It also fires when the tree loses its current item,
    // which trItemsChange ignores.
    connect(trItems, &QTreeWidget::currentItemChanged, this, [this] { trItemsChange(); });

    // pages
    pcParams = new QTabWidget(this);
    pcParams->setObjectName(QStringLiteral("pcParams"));
    plParams = new QWidget;
    plParams->setObjectName(QStringLiteral("plParams"));
    plParams->setMinimumSize(440, 400);
    pcParams->addTab(plParams, QStringLiteral("Параметры отчета"));

    auto *setup = new QWidget;
    auto *setupLayout = new QVBoxLayout(setup);
    grParams = new TeDBGrid(setup);
    grParams->setObjectName(QStringLiteral("grParams"));
    grParams->AddColumn(QStringLiteral("ORD"), rt(221, QStringLiteral("№")), 40);
    grParams->AddColumn(QStringLiteral("NAME"), rt(222, QStringLiteral("Описание")), 200);
    TeColumn *type = grParams->AddColumn(QStringLiteral("PARAM_TYPE"), rt(223, QStringLiteral("Тип")), 100);
    type->EditAttr = EditAttr::PickList;
    type->PickList = QStringList{rt(226, QStringLiteral("Дата")),   rt(227, QStringLiteral("Справочник")),
                                 rt(228, QStringLiteral("Список")), rt(229, QStringLiteral("Чекбокс")),
                                 rt(230, QStringLiteral("Строка")), rt(231, QStringLiteral("Число"))};
    grParams->AddColumn(QStringLiteral("PARAM_NAME"), rt(224, QStringLiteral("Имя")), 120);
    grParams->SetDataSet(qrParams);
    grParams->Loaded();
    setupLayout->addWidget(grParams, 1);

    auto *editors = new QWidget(setup);
    auto *form = new QFormLayout(editors);
    cbAttr = new QListWidget(editors);
    cbAttr->setObjectName(QStringLiteral("cbAttr"));
    // The order is part of the stored data: item i of this list is bit i of PARAM_ATTR. The first
    // and fifth items checked make 1 + 16 = 17. Moving an item or inserting one before the end
    // would change the meaning of rows already saved; a new attribute has to go last.
    const QStringList attrs{rt(216, QStringLiteral("Текущая дата")),
                            rt(217, QStringLiteral("Обязательность")),
                            rt(218, QStringLiteral("Ввод по коду")), rt(219, QStringLiteral("Выбор списком")),
                            rt(220, QStringLiteral("Скрытый параметр"))};
    for (const QString &a : attrs) {
        auto *it = new QListWidgetItem(a, cbAttr);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
    cbAttr->setMaximumHeight(100);
    edChList = new QPlainTextEdit(editors);
    edChList->setObjectName(QStringLiteral("edChList"));
    edChList->setMaximumHeight(60);
    cbTables = new QComboBox(editors);
    cbTables->setObjectName(QStringLiteral("cbTables"));
    // The combo boxes are editable so that a saved name can be shown even when it is not in the
    // list. Without this, setCurrentText would ignore a text that matches no item.
    cbTables->setEditable(true);
    cbKeyFields = new QComboBox(editors);
    cbKeyFields->setObjectName(QStringLiteral("cbKeyFields"));
    cbKeyFields->setEditable(true);
    cbResFields = new QComboBox(editors);
    cbResFields->setObjectName(QStringLiteral("cbResFields"));
    cbResFields->setEditable(true);
    edDefValue = new QComboBox(editors);
    edDefValue->setObjectName(QStringLiteral("edDefValue"));
    edDefValue->setEditable(true);
    edDefValue->addItem(rt(183, QStringLiteral("НАЧАЛОМЕСЯЦА")));
    // The first item added to an empty combo box becomes current, so the text is cleared to keep
    // that expression from looking like a chosen default.
    edDefValue->setCurrentText(QString());
    edMask = new QLineEdit(editors);
    edMask->setObjectName(QStringLiteral("edMask"));
    edFilter = new QLineEdit(editors);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    btSave = new QToolButton(editors);
    btSave->setObjectName(QStringLiteral("btSave"));
    btSave->setText(rt(205, QStringLiteral("Сохранить параметр")));
    btSave->setMinimumHeight(36);
    form->addRow(rt(208, QStringLiteral("Атрибуты")), cbAttr);
    form->addRow(rt(209, QStringLiteral("Список выбора")), edChList);
    form->addRow(rt(210, QStringLiteral("Таблица по ссылке")), cbTables);
    form->addRow(rt(211, QStringLiteral("Ключевое поле")), cbKeyFields);
    form->addRow(rt(212, QStringLiteral("Поле результата")), cbResFields);
    form->addRow(rt(213, QStringLiteral("Фильтр")), edFilter);
    form->addRow(rt(214, QStringLiteral("Маска ввода")), edMask);
    form->addRow(rt(215, QStringLiteral("Значение по-умолчанию")), edDefValue);
    form->addRow(QString(), btSave);
    setupLayout->addWidget(editors);
    pcParams->addTab(setup, QStringLiteral("Настройка параметров"));

    auto *queries = new QWidget;
    auto *qLayout = new QVBoxLayout(queries);
    grQueries = new TeDBGrid(queries);
    grQueries->setObjectName(QStringLiteral("grQueries"));
    grQueries->AddColumn(QStringLiteral("NAME"), rt(225, QStringLiteral("Название")), 300);
    grQueries->SetDataSet(qrQueries);
    grQueries->Loaded();
    grQueries->setMaximumHeight(160);
    edQuery = new QPlainTextEdit(queries);
    edQuery->setObjectName(QStringLiteral("edQuery"));
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    edQuery->setFont(mono);
    qLayout->addWidget(grQueries);
    qLayout->addWidget(edQuery, 1);
    pcParams->addTab(queries, QStringLiteral("Настройка запросов"));

    auto *fileRow = new QWidget(this);
    auto *fileLayout = new QHBoxLayout(fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->addWidget(new QLabel(QStringLiteral("Сохранять в файл"), fileRow));
    edFileName = new QLineEdit(fileRow);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    fileLayout->addWidget(edFileName, 1);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(pcParams, 1);
    rightLayout->addWidget(fileRow);

    auto *split = new QSplitter(this);
    split->addWidget(trItems);
    split->addWidget(right);
    // Extra width goes to the pages while the tree keeps its own. The starting sizes, 330 + 670,
    // add up to the window width of 1000 set above.
    split->setStretchFactor(1, 1);
    split->setSizes({330, 670});
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(split, 1);

    // set-up handlers
    connect(qrParams, &TeFibDataSet::currentRowChanged, this, [this] {
        // The editors are refilled only from a row in browse state. A row change signalled while a
        // row is being edited leaves them as they are, so SaveParamSetup can go on reading them
        // between Edit and Post.
        if (qrParams->State() == TeFibDataSet::dsBrowse)
            ShowParamSetup();
    });
    connect(btSave, &QToolButton::clicked, this, [this] { SaveParamSetup(); });
    // textActivated comes from the user's choice, not from setCurrentText. ShowParamSetup can
    // therefore fill in the table name without setting off cbTablesChange, which would empty the
    // key and result fields.
    connect(cbTables, &QComboBox::textActivated, this, [this] { cbTablesChange(); });
    connect(qrQueries, &TeFibDataSet::currentRowChanged, this, [this] {
        // While the user types, each change is posted from the handler below. Putting the text
        // back at that moment would throw the cursor to the start, so the editor is left alone as
        // long as it has the focus.
        if (qrQueries->State() != TeFibDataSet::dsBrowse || edQuery->hasFocus())
            return;
        // setPlainText emits textChanged. The flag tells the handler below that the text came from
        // the row and must not be written back to it.
        processed = true;
        edQuery->setPlainText(qrQueries->IsEmpty() ? QString()
                                                   : qrQueries->FieldByName("QRY_TEXT")->asString());
        processed = false;
    });
    connect(edQuery, &QPlainTextEdit::textChanged, this, [this] {
        // With no query row there is nothing to hold the text, so typing is then not stored. The
        // user has to add a row in the grid first.
        if (processed || !qrQueries->Active() || qrQueries->IsEmpty())
            return;
        // every change is stored at once
        try {
            qrQueries->Edit();
            qrQueries->FieldByName("QRY_TEXT")->setValue(edQuery->toPlainText());
            qrQueries->Post();
        } catch (const EAppError &e) {
            // Takes the row out of edit state after a failed post, so that the next keystroke can
            // start again with Edit.
            qrQueries->Cancel();
            ShowAppError(e);
        }
    });
    connect(edFileName, &QLineEdit::textEdited, this, [this] {
        // The current row of qrReports need not be the report on show, so the row is looked up by
        // its key before it is changed. If it is no longer in the loaded catalogue, nothing is
        // stored.
        if (processed || !qrReports->Active() || !qrReports->Locate(QStringLiteral("ID"), m_currentId))
            return;
        try {
            qrReports->Edit();
            qrReports->FieldByName("FILE_NAME")->setValue(edFileName->text());
            qrReports->Post();
        } catch (const EAppError &e) {
            qrReports->Cancel();
            ShowAppError(e);
        }
    });

    connect(btClose, &QToolButton::clicked, this, &QWidget::close);
    connect(btDesign, &QToolButton::clicked, this, [this] { btDesignClick(); });
    connect(btCube, &QToolButton::clicked, this, [this] { MakeCube(SelectedId()); });
    // The number is passed to Execute unchanged: 1 from the button that forms the report, 3 from
    // the one that saves it to a file.
    connect(btMakeReport, &QToolButton::clicked, this, [this] { RunSelected(1); });
    connect(btPrintToMatrix, &QToolButton::clicked, this, [this] { RunSelected(3); });
    connect(Export_bt, &QToolButton::clicked, this, [this] {
        const QString name = trItems->currentItem() ? trItems->currentItem()->text(0) : QString();
        const QString path =
            QFileDialog::getSaveFileName(this, QString(), name, QStringLiteral("Отчеты (*.rm3)"));
        // The dialog gives an empty path when the user cancels, and the command then does nothing.
        if (!path.isEmpty())
            ExportSelected(path);
    });
    connect(Import_bt, &QToolButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Отчеты (*.rm3)"));
        if (!path.isEmpty())
            ImportSelected(path);
    });
    // A directory takes the same way as a single file: ImportSelected passes the path on to
    // ImportReport without telling the two apart.
    connect(btLoadFolder, &QToolButton::clicked, this, [this] {
        const QString path = QFileDialog::getExistingDirectory(this);
        if (!path.isEmpty())
            ImportSelected(path);
    });
}

// Does nothing when no item is current or when the report is already on show. Rebuilding the tree
// can therefore lose and restore the current item without reloading the pages and dropping
// parameter values the user has entered.
void TReportsFrm::trItemsChange()
{
    const int key = SelectedId();
    if (key > 0 && key != m_currentId)
        ShowReportItem(key);
}

// Loads a report into frxReport1 and fills the pages from it. A failed Prepare is reported but
// does not end the method: as long as frxReport1 has a state, the set-up pages open, so the
// parameters and queries can be corrected there. With neither a report nor a state the method
// stops, and m_currentId and the child sets keep their values.
void TReportsFrm::ShowReportItem(int key)
{
    BuildWindow();
    TfrxReport *rep = nullptr;
    try {
        rep = Prepare(frxReport1, key);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    if (!rep && !stateOf(frxReport1)) {
        ShowInfo(rt(150, QStringLiteral("Отчет не найден в базе данных.")));
        return;
    }
    // Set before the child sets are reopened, because their BeforePost handlers and the file name
    // handler use this key to decide which report a change belongs to.
    m_currentId = key;
    for (TeFibDataSet *ds : {qrParams, qrQueries}) {
        // The sets are closed before :rep_id changes and opened again after it, so that the select
        // runs with the new key.
        ds->Close();
        ds->setDatabase(m_followDefault ? nullptr : m_db.data());
        ds->ParamByName(QStringLiteral("rep_id"))->setValue(key);
        ds->Open();
    }
    int h = 0;
    BuildParamPanel(frxReport1, plParams, h);
    processed = true;
    edFileName->setText(stateOf(frxReport1) ? stateOf(frxReport1)->fileName : QString());
    // Filled here directly, since the row handler in BuildWindow skips the editor while it has the
    // focus. The flag around it stops the text from being posted back.
    edQuery->setPlainText(qrQueries->IsEmpty() ? QString() : qrQueries->FieldByName("QRY_TEXT")->asString());
    processed = false;
    ShowParamSetup();
}

// Copies the current parameter row into the editors, the reverse of SaveParamSetup. When the
// report has no parameters the editors are blanked and the attributes unchecked, so nothing
// remains from the report shown before.
void TReportsFrm::ShowParamSetup()
{
    if (!qrParams || !qrParams->Active())
        return;
    const bool empty = qrParams->IsEmpty();
    auto text = [&](const char *f) {
        return empty ? QString() : qrParams->FieldByName(QLatin1String(f))->asString();
    };
    const int attr = empty ? 0 : qrParams->FieldByName("PARAM_ATTR")->value().toInt();
    // Item i shows bit i. A stored 5 is binary 101, so the first and third items are checked and
    // the others cleared.
    for (int i = 0; i < cbAttr->count(); ++i)
        cbAttr->item(i)->setCheckState((attr >> i) & 1 ? Qt::Checked : Qt::Unchecked);
    edMask->setText(text("PARAM_MASK"));
    edDefValue->setCurrentText(text("DEF_EXPR"));
    edFilter->setText(text("REF_FILTER"));
    cbTables->setCurrentText(text("REF_TABLE_NAME"));
    cbKeyFields->setCurrentText(text("REF_KEY_FIELDS"));
    cbResFields->setCurrentText(text("REF_RESULT_FIELD"));
    edChList->setPlainText(text("CH_LIST"));
    // The table list is read once, while it is still empty, and is then kept for later rows. Views
    // appear in it too, because Firebird keeps them in rdb$relations along with the tables.
    if (cbTables->count() == 0) {
        // the user tables of the database
        TeFIBQuery q;
        q.setDatabase(database());
        q.setSQL(QStringLiteral("select rdb$relation_name from rdb$relations where rdb$system_flag = 0 order "
                                "by rdb$relation_name"));
        // Adding the first item to an empty combo box can change its text, so the saved table name
        // is kept aside and put back after the loop. Otherwise the next save could store a table
        // nobody chose.
        const QString current = cbTables->currentText();
        for (q.ExecQuery(); !q.Eof(); q.Next())
            cbTables->addItem(q.Fields(0)->asString().trimmed());
        cbTables->setCurrentText(current);
    }
}

// Writes the editors to the current parameter row in a single post. The order, description, type
// and name are not touched here; they are edited in the grid above.
void TReportsFrm::SaveParamSetup()
{
    if (!qrParams->Active() || qrParams->IsEmpty())
        return;
    int attr = 0;
    // Builds the mask that ShowParamSetup takes apart. The second and fourth items checked give 2
    // | 8 = 10.
    for (int i = 0; i < cbAttr->count(); ++i)
        if (cbAttr->item(i)->checkState() == Qt::Checked)
            attr |= 1 << i;
    try {
        qrParams->Edit();
        qrParams->FieldByName("PARAM_ATTR")->setValue(attr);
        qrParams->FieldByName("PARAM_MASK")->setValue(edMask->text());
        qrParams->FieldByName("DEF_EXPR")->setValue(edDefValue->currentText());
        qrParams->FieldByName("REF_FILTER")->setValue(edFilter->text());
        qrParams->FieldByName("REF_TABLE_NAME")->setValue(cbTables->currentText());
        qrParams->FieldByName("REF_KEY_FIELDS")->setValue(cbKeyFields->currentText());
        qrParams->FieldByName("REF_RESULT_FIELD")->setValue(cbResFields->currentText());
        qrParams->FieldByName("CH_LIST")->setValue(edChList->toPlainText());
        qrParams->Post();
    } catch (const EAppError &e) {
        // Leaves edit state after a failure. Otherwise the row handler, which waits for browse
        // state, would stop refilling the editors.
        qrParams->Cancel();
        ShowAppError(e);
    }
}

// Offers the fields of the chosen table in both field lists. The old names are dropped first
// because they belong to the previous table. An unknown table simply leaves the lists empty.
void TReportsFrm::cbTablesChange()
{
    cbKeyFields->clear();
    cbResFields->clear();
    TeFIBQuery q;
    q.setDatabase(database());
    q.setSQL(QStringLiteral("select rdb$field_name from rdb$relation_fields where rdb$relation_name = :tab "
                            "order by rdb$field_name"));
    // Firebird stores unquoted names in upper case, so a table name typed in small letters is
    // still found.
    q.ParamByName("tab")->setValue(cbTables->currentText().trimmed().toUpper());
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        const QString f = q.Fields(0)->asString().trimmed();
        cbKeyFields->addItem(f);
        cbResFields->addItem(f);
    }
    // Both boxes would otherwise show the first field in the alphabet as if it had been chosen.
    // Blank, they wait for the user.
    cbKeyFields->setCurrentText(QString());
    cbResFields->setCurrentText(QString());
}

// Opens the template editor on frxReport1, the report behind the parameter page. Only a row with
// children is refused as a folder. That is narrower than the test in ImportTargetFolder: an empty
// row without children can be opened here, which is how a new report gets its first template.
void TReportsFrm::btDesignClick()
{
    const int key = SelectedId();
    if (key <= 0)
        return;
    TeFIBQuery q;
    q.setDatabase(database());
    q.setSQL(QStringLiteral("select first 1 id from rep_items where parentid = :id"));
    q.ParamByName("id")->setValue(key);
    q.ExecQuery();
    const bool folder = !q.Eof();
    q.Close();
    if (folder) {
        MessageBoxes().show(MsgKind::Information,
                            rt(186, QStringLiteral("Нельзя редактировать категорию отчетов")), QString(),
                            QMessageBox::Cancel, QMessageBox::Cancel);
        return;
    }
    TfrxReport *rep = nullptr;
    try {
        rep = Prepare(frxReport1, key);
    } catch (const EAppError &e) {
        ShowAppError(e); // the editor still opens, on the stored text, to mend it
        rep = frxReport1;
    }
    if (!rep)
        return;
    // The values come off the panel before they are bound, so the report in the editor works with
    // what the user has entered.
    ReadParamPanel(rep, plParams);
    BindReportParams(rep);
    rep->FileName = stateOf(rep) ? stateOf(rep)->name : QString();
    // a stored template that does not load is shown as it stands, with its error, so it can be mended
    QByteArray stored;
    // An empty result means that no template is loaded. The stored bytes are then fetched
    // separately and handed to the editor; a failure in that is shown, and the editor opens with
    // an empty text.
    if (rep->SaveToStream().trimmed().isEmpty()) {
        try {
            stored = ReportLoadForm(key, database());
        } catch (const EAppError &e) {
            ShowAppError(e);
        }
    }
    ReportEditor editor(
        rep,
        [this, key](const QByteArray &source, QString *error) {
            // On failure the saver has already put its message into error, and the editor receives
            // false. The confirmation appears only after a successful save.
            if (!ReportEditor::CatalogueSaver(key)(source, error))
                return false;
            ShowInfo(rt(201, QStringLiteral("Отчет сохранен.")));
            return true;
        },
        this, stored);
    editor.exec();
}

// Runs the selected report on its own instance, made by Prepare(nullptr, ...), so frxReport1 stays
// with the parameter page. The instance has to be released by hand on the ways out before Execute:
// a missing required parameter and an error each call DeleteReport. The result is that of Execute,
// or false if the run did not get that far.
bool TReportsFrm::RunSelected(int toDo)
{
    const int key = SelectedId();
    TfrxReport *rep = nullptr;
    try {
        rep = Prepare(nullptr, key);
        if (!rep)
            return false;
        // Coming from a set-up page, the panel may not match the parameters just edited, so it is
        // brought to the front and rebuilt before it is read. If it is already in front it is left
        // alone, because rebuilding would replace the values entered there.
        if (pcParams->currentIndex() != 0) {
            pcParams->setCurrentIndex(0);
            int h = 0;
            Prepare(frxReport1, key);
            BuildParamPanel(frxReport1, plParams, h);
        }
        // Checked before the values are read, so an incomplete panel ends the run before any query
        // is executed.
        if (!CheckRequiredParams(rep, plParams)) {
            DeleteReport(rep);
            return false;
        }
        ReadParamPanel(rep, plParams);
        return Execute(rep, toDo);
    } catch (const EAppError &e) {
        if (rep)
            DeleteReport(rep);
        ShowReportError(e);
        return false;
    }
}

void TReportsFrm::ExportSelected(const QString &path)
{
    try {
        ExportReport(SelectedId(), path);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TReportsFrm::ImportSelected(const QString &path)
{
    try {
        ImportReport(ImportTargetFolder(), path);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // The catalogue is reloaded after a failed import as well, so the tree shows what the database
    // really holds. The data set is reopened first because BuildTree takes its rows from it.
    qrReports->Close();
    qrReports->Open();
    trItems->BuildTree();
}

// Opens the analysis window on the report's data and returns true only if that window was shown.
// The checks for pcParams and plParams let it run before BuildWindow has been called; the
// parameters then keep the values Prepare gave them.
bool TReportsFrm::MakeCube(int repId)
{
    TfrxReport *rep = nullptr;
    bool shown = false;
    try {
        rep = Prepare(nullptr, repId);
        if (!rep)
            return false;
        if (pcParams && pcParams->currentIndex() != 0) {
            pcParams->setCurrentIndex(0);
            int h = 0;
            Prepare(frxReport1, repId);
            BuildParamPanel(frxReport1, plParams, h);
        }
        if (plParams && !CheckRequiredParams(rep, plParams)) {
            DeleteReport(rep);
            return false;
        }
        if (plParams)
            ReadParamPanel(rep, plParams);
        // Binding comes before the data set is fetched, so that its query sees the values read
        // from the panel.
        BindReportParams(rep);
        // the report's first data query is analysed, and its field captions are used
        const ReportState *st = stateOf(rep);
        TeFibDataSet *ds = nullptr;
        int qryId = 0;
        for (const TRepQuery &q : st->queries)
            if (RepQueryKind(q.text) == TRepQueryKind::Data) {
                ds = queryDataSet(rep, q.name);
                qryId = q.id;
                // The search ends at the first data query even if no data set was found for it;
                // later queries are not tried.
                break;
            }
        if (ds) {
            // The window works on a data set taken from the report. It is a local of this block,
            // so it is gone before DeleteReport runs below.
            TfmCube cube(this);
            if (cube.InitCube(database(), repId, qryId, ds)) {
                shown = true;
                cube.exec();
            }
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // Reached both after a normal pass and after an error. The early return for missing parameters
    // releases the report itself.
    if (rep)
        DeleteReport(rep);
    return shown;
}
