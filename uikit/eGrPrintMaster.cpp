/*
 * Prints a grid through report templates kept in .frf files, and runs the dialog that creates and
 * manages those files. Print either runs the single report, pops up a menu of several, or opens
 * the dialog when there are none. In the dialog, ticked columns become report XML in
 * BuildTemplate, and btReadyClick writes it to disk; ReportItemClick and btPreviewClick later load
 * that file and feed it from TGridReportDataSet. Template and running code must agree on three
 * things: the file name, the dataset name from frxName, and the column tag that BeforePrint reads.
 * Init must run before the dialog's buttons are used, because it sets the grid and fills the
 * column table.
 */
#include "uikit/eGrPrintMaster.h"

#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "uikit/ReportEditor.h"
#include "uikit/ReportRender.h"
#include "uikit/eDbGrid.h"
#include "uikit/frxReportList.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

QString st(int id, const QString &def)
{
    return GetLocaleText(QStringLiteral("system"), id, def);
}

// Templates refer to fields through this name, so bind and BuildTemplate must both take it from
// here. For a dataset called Orders it gives frxOrders; with no dataset it is just frx.
QString frxName(const TeDBGrid *grid)
{
    const TeGridDataSet *ds = grid->DataSet();
    return QStringLiteral("frx") + (ds ? ds->objectName() : QString());
}

// The ampersand has to be replaced first. Done later, it would escape the entities already
// inserted and turn &lt; into &amp;lt;.
QString xmlText(QString s)
{
    return s.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
}

} // namespace

// ---- the grid's dataset for reports ----

void TGridReportDataSet::bind()
{
    setName(frxName(m_grid));
}

// Opens the grid's own dataset only if it is not active yet, so rows already loaded are kept, and
// then puts the report back on the first row.
void TGridReportDataSet::open()
{
    if (TeGridDataSet *ds = m_grid->DataSet(); ds && !ds->isActive())
        ds->open();
    setCurrent(0);
}

bool TGridReportDataSet::isOpen() const
{
    return m_grid->DataSet() && m_grid->DataSet()->isActive();
}

int TGridReportDataSet::fieldCount() const
{
    return m_grid->DataSet() ? m_grid->DataSet()->fieldCount() : 0;
}

// Needs a dataset on the grid. fieldCount returns 0 without one, so a loop bounded by it never
// gets here; value depends on rowCount in the same way.
QString TGridReportDataSet::fieldName(int i) const
{
    return m_grid->DataSet()->fieldName(i);
}

// A closed dataset counts as empty, so rowCount is not asked of it before open has run.
int TGridReportDataSet::rowCount() const
{
    return isOpen() ? m_grid->DataSet()->rowCount() : 0;
}

QVariant TGridReportDataSet::value(int row, int field) const
{
    return m_grid->DataSet()->value(row, field);
}

// Object name, Id and the report name in brackets: grid G with Id 12 and report R give G12(R).frf.
// The path is relative, so it is resolved against the current folder.
QString GridTemplateFile(const TeDBGrid *grid, const QString &reportName)
{
    return grid->objectName() + QString::number(grid->Id) + QLatin1Char('(') + reportName +
           QStringLiteral(").frf");
}

QString GridUnnamedTemplateFile(const TeDBGrid *grid)
{
    return grid->objectName() + QString::number(grid->Id) + QStringLiteral(".frf");
}

// The file with the report's own name wins over the grid's unnamed one, so for report R of the
// grid above G12(R).frf is tried before G12.frf. An empty result means neither exists, and the
// callers test for that.
QString GridFindTemplate(const TeDBGrid *grid, const QString &reportName)
{
    if (QFile::exists(GridTemplateFile(grid, reportName)))
        return GridTemplateFile(grid, reportName);
    if (QFile::exists(GridUnnamedTemplateFile(grid)))
        return GridUnnamedTemplateFile(grid);
    return QString();
}

// ---- the grid's print commands ----

TfrxReportList *TeDBGrid::ReportList()
{
    if (!m_reportList)
        m_reportList = std::make_unique<TfrxReportList>();
    return m_reportList.get();
}

// One adapter is created on first use and stays owned by the grid; callers get a plain pointer and
// must not delete it. The name is bound again on each call, so it follows the dataset the grid has
// at that moment.
TGridReportDataSet *TeDBGrid::ReportDataSet()
{
    if (!m_frDs)
        m_frDs = std::make_unique<TGridReportDataSet>(this);
    m_frDs->bind();
    return m_frDs.get();
}

void TeDBGrid::Print()
{
    // The menu is rebuilt before counting, because both the single-report case and the pop-up take
    // their actions from it.
    BuildReportsMenu();
    const int n = ReportsCount() + ExtReportsCount();
    // With a single report there is nothing to choose, so it runs straight away. value(0) gives
    // null for an empty action list, and ReportItemClick ignores null.
    if (n == 1)
        ReportItemClick(ReportsMenu()->actions().value(0));
    else if (n > 1) {
        const QPoint at = viewport()->mapToGlobal(QPoint(50, 50));
        if (PopupExecHook)
            PopupExecHook(ReportsMenu(), at);
        else
            ReportsMenu()->popup(at);
    } else
        LoadPrintDesigner();
}

void TeDBGrid::ReportItemClick(QAction *item)
{
    if (!item)
        return;
    const QString file = GridFindTemplate(this, item->text());
    if (file.isEmpty())
        return;
    // The list owns the report. The callback looks up the index when the preview closes instead of
    // storing it now, because other reports may have been added or removed by then.
    TfrxReportList *list = ReportList();
    // a closed preview releases its report
    TfrxReport *rep = list->CreateNewReport([list](TfrxReport *r) { list->Delete(list->IndexOf(r)); },
                                            &TfrxReportList::frxReport1UserFunction);
    rep->ClearDataSets();
    rep->AddDataSet(ReportDataSet());
    // The hook must be in place before PrepareReport, as pick-list cells have no text of their own
    // in the template and get it from BeforePrint.
    rep->OnBeforePrint = [this](const ReportObject &o, PreparedObject &p) { BeforePrint(o, p); };
    // A failed load skips the preparation, and both failures share the clean-up below.
    if (!rep->LoadFromFile(file) || !rep->PrepareReport()) {
        // The message is copied out first, because the report is gone after Delete.
        const QString error = rep->lastError();
        list->Delete(list->IndexOf(rep)); // a template that cannot run is released at once
        ShowError(QStringLiteral("%1: %2").arg(file, error));
        return;
    }
    rep->ShowPreparedReport();
}

// Fills in the text of pick-list cells. BuildTemplate writes the column index plus one as the tag,
// so tag 4 means Column(3), and 0 is left to mean an ordinary object that prints unchanged.
void TeDBGrid::BeforePrint(const ReportObject &object, PreparedObject &prepared)
{
    if (object.kind != ReportObject::Text || object.tag <= 0)
        return;
    const TeColumn *c = Column(object.tag - 1);
    if (!c || !m_frDs || !DataSet())
        return;
    const int f = DataSet()->fieldIndex(c->FieldName);
    if (f < 0)
        return;
    bool ok = false;
    // Stored numbers count from 1: with a three-item PickList, 2 prints PickList[1], while 5
    // prints as 5. A value that does not convert to a number also falls back to its own text.
    const int n = m_frDs->currentValue(f).toInt(&ok);
    // a number outside the list prints as it stands
    prepared.text =
        ok && n >= 1 && n <= c->PickList.size() ? c->PickList[n - 1] : m_frDs->currentValue(f).toString();
}

TeGrPrinterFrm *TeDBGrid::GrPrinter() const
{
    return m_grPrinter;
}

void TeDBGrid::LoadPrintDesigner()
{
    // exec runs a nested event loop, so this can be called again while the dialog is open; the
    // second call then does nothing.
    if (m_grPrinter)
        return;
    m_grPrinter = new TeGrPrinterFrm(this);
    BuildReportsMenu();
    m_grPrinter->Init(this);
    // The menu texts become the list entries, and the dialog later passes those same texts to
    // GridFindTemplate, so they must stay equal to the report names used in the file names.
    for (QAction *a : ReportsMenu()->actions())
        m_grPrinter->rpList->addItem(a->text());
    m_grPrinter->exec();
    // The dialog lives only for the length of exec. Deleting it here lets the check at the top
    // pass next time.
    delete m_grPrinter.data();
}

// ---- the print master ----

TeGrPrinterFrm::TeGrPrinterFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GrPrinterFrm"));
    setWindowTitle(st(232, QStringLiteral("Мастер печати таблицы")));
    auto *layout = new QVBoxLayout(this);

    plMain = new QWidget(this);
    auto *ml = new QVBoxLayout(plMain);
    ml->addWidget(new QLabel(st(272, QStringLiteral("Список отчетов")), plMain));
    rpList = new QListWidget(plMain);
    rpList->setObjectName(QStringLiteral("rpList"));
    ml->addWidget(rpList, 1);
    auto *mb = new QHBoxLayout;
    auto button = [this](QWidget *parent, QHBoxLayout *row, const char *name, const QString &text) {
        auto *b = new QToolButton(parent);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setMinimumHeight(40);
        row->addWidget(b);
        return b;
    };
    btNew = button(plMain, mb, "btNew", st(273, QStringLiteral("новый")));
    btDel = button(plMain, mb, "btDel", st(274, QStringLiteral("удалить")));
    brRename = button(plMain, mb, "brRename", st(275, QStringLiteral("переименовать")));
    btDesign = button(plMain, mb, "btDesign", st(276, QStringLiteral("редактор")));
    btPreview = button(plMain, mb, "btPreview", st(278, QStringLiteral("просмотр")));
    ml->addLayout(mb);
    layout->addWidget(plMain);

    plColumns = new QWidget(this);
    auto *cl = new QVBoxLayout(plColumns);
    grid1 = new QTableWidget(0, 4, plColumns);
    grid1->setObjectName(QStringLiteral("grid1"));
    grid1->setHorizontalHeaderLabels({st(177, QStringLiteral("Колонка")), st(233, QStringLiteral("печатать")),
                                      st(234, QStringLiteral("оп-ции")), QString()});
    grid1->setColumnWidth(0, 189);
    grid1->setColumnWidth(1, 57);
    grid1->setColumnWidth(2, 130);
    // The hidden fourth column carries the grid column index that Init stores and BuildTemplate
    // reads back.
    grid1->setColumnHidden(3, true);
    cl->addWidget(grid1, 1);
    auto *cb = new QHBoxLayout;
    plPrint = button(plColumns, cb, "plPrint", st(233, QStringLiteral("печатать")));
    cb->addStretch();
    btReady = button(plColumns, cb, "btReady", st(277, QStringLiteral("готово")));
    btCancel = button(plColumns, cb, "btCancel", st(279, QStringLiteral("отменить")));
    cl->addLayout(cb);
    layout->addWidget(plColumns);
    plColumns->hide();
    resize(520, 215);

    connect(btNew, &QToolButton::clicked, this, [this] { btNewClick(); });
    connect(btDel, &QToolButton::clicked, this, [this] { btDelClick(); });
    connect(brRename, &QToolButton::clicked, this, [this] {
        const QString old = selectedName();
        if (old.isEmpty())
            return;
        bool ok = false;
        const QString name = QInputDialog::getText(this, st(238, QStringLiteral("Редактор")), QString(),
                                                   QLineEdit::Normal, old, &ok);
        // Cancelling the prompt is silent; the error appears only when an entered name is refused
        // or the file cannot be renamed.
        if (ok && !RenameSelected(name.trimmed()))
            ShowError(QStringLiteral("Недопустимое имя отчета: %1").arg(name));
    });
    connect(btDesign, &QToolButton::clicked, this, [this] { btDesignClick(); });
    connect(btPreview, &QToolButton::clicked, this, [this] { btPreviewClick(); });
    connect(plPrint, &QToolButton::clicked, this, [this] { plPrintClick(); });
    connect(btReady, &QToolButton::clicked, this, [this] { btReadyClick(); });
    connect(btCancel, &QToolButton::clicked, this, [this] { btCancelClick(); });
}

TeGrPrinterFrm::~TeGrPrinterFrm() = default;

// Can be called again: it drops the old rows, returns to the list panel and refills the table from
// the grid's current columns.
void TeGrPrinterFrm::Init(TeDBGrid *g)
{
    grid = g;
    plColumns->hide();
    plMain->show();
    resize(width(), 215);
    grid1->setRowCount(0);
    const QStringList options{st(235, QStringLiteral("группировать")), st(236, QStringLiteral("в заголовок")),
                              st(237, QStringLiteral("просуммировать"))};
    for (int i = 0; i < g->ColumnCount(); ++i) {
        const TeColumn *c = g->Column(i);
        // Columns that are hidden or have no width are not offered, so table rows and grid columns
        // can be numbered differently.
        if (!c->Visible || c->Width <= 0)
            continue;
        const int r = grid1->rowCount();
        grid1->insertRow(r);
        grid1->setItem(r, 0, new QTableWidgetItem(QString(c->Title).replace('|', ' ')));
        auto *flag = new QTableWidgetItem;
        // Leaving out the editable flag allows ticking the cell but not typing in it.
        flag->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        flag->setCheckState(Qt::Unchecked);
        grid1->setItem(r, 1, flag);
        auto *opt = new QComboBox(grid1);
        opt->addItem(QString());
        opt->addItems(options);
        // The blank entry is index 0, so box index minus one gives -1 for no option and 0 for the
        // first one. activated fires on a user's choice and not on setCurrentIndex, so setOption
        // can set the same box without calling itself again. Capturing r by value works because
        // rows are only appended and never moved.
        connect(opt, &QComboBox::activated, this, [this, r](int i) { setOption(r, Option(i - 1)); });
        grid1->setCellWidget(r, 2, opt);
        // Keeps the link back to the grid: if column 1 of three is hidden, table row 1 stores 2.
        grid1->setItem(r, 3, new QTableWidgetItem(QString::number(i)));
    }
}

// An empty string stands for no selection, and the button handlers return on it.
QString TeGrPrinterFrm::selectedName() const
{
    return rpList->currentItem() ? rpList->currentItem()->text() : QString();
}

void TeGrPrinterFrm::btNewClick()
{
    plMain->hide();
    plColumns->show();
    resize(width(), 315);
}

void TeGrPrinterFrm::btCancelClick()
{
    plColumns->hide();
    plMain->show();
    resize(width(), 215);
}

void TeGrPrinterFrm::btDelClick()
{
    const QString name = selectedName();
    if (name.isEmpty() || !grid)
        return;
    if (!AskYesNo(st(19, QStringLiteral("Удалить текущий отчет?"))))
        return;
    const QString file = GridFindTemplate(grid, name);
    if (!file.isEmpty())
        QFile::remove(file);
    // takeItem hands ownership of the item to the caller, hence the delete.
    delete rpList->takeItem(rpList->currentRow());
}

// Returns false and leaves the list alone when the name is refused or the file cannot be renamed.
// QFile::rename does not overwrite, so the name of another existing template fails here.
bool TeGrPrinterFrm::RenameSelected(const QString &newName)
{
    const QString old = selectedName();
    // the new name becomes part of a file name in the working folder: it must stay there
    if (old.isEmpty() || !grid || newName.isEmpty() || newName.contains('/') || newName.contains('\\') ||
        newName.contains(QStringLiteral("..")))
        return false;
    const QString from = GridFindTemplate(grid, old);
    // If the report was using the unnamed file, that file gets the new name in brackets. With no
    // file at all, just the list text changes.
    if (!from.isEmpty() && !QFile::rename(from, GridTemplateFile(grid, newName)))
        return false;
    // The list text changes after the file, so the entry never points to a name the rename failed
    // to produce.
    rpList->currentItem()->setText(newName);
    return true;
}

void TeGrPrinterFrm::setPrinted(int row, bool on)
{
    grid1->item(row, 1)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Shared by the combo boxes and by callers in code, so it sets the box as well. Choosing an option
// also ticks the column, since BuildTemplate skips unticked rows; clearing the option leaves the
// tick as it is.
void TeGrPrinterFrm::setOption(int row, Option option)
{
    if (auto *c = qobject_cast<QComboBox *>(grid1->cellWidget(row, 2)))
        c->setCurrentIndex(int(option) + 1);
    if (option != optNone)
        setPrinted(row, true);
}

// The first row decides for the whole table: if it is ticked, every row is cleared, otherwise
// every row is ticked. The empty check is needed because item(0, 1) would be null.
void TeGrPrinterFrm::plPrintClick()
{
    if (grid1->rowCount() == 0)
        return;
    const bool on = grid1->item(0, 1)->checkState() != Qt::Checked;
    for (int r = 0; r < grid1->rowCount(); ++r)
        setPrinted(r, on);
}

void TeGrPrinterFrm::btReadyClick()
{
    // The number is taken before the entry is added, so a list of two reports gives a name ending
    // in 3.
    const QString name = st(131, QStringLiteral("Безымянный")) + QString::number(rpList->count() + 1);
    rpList->addItem(name);
    rpList->setCurrentRow(rpList->count() - 1);
    const QByteArray form = BuildTemplate();
    QFile f(GridTemplateFile(grid, name));
    // A short write counts as a failure, just like a file that cannot be opened.
    if (!f.open(QIODevice::WriteOnly) || f.write(form) != form.size())
        ShowError(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
    btCancelClick();
    rpList->setFocus();
}

// Turns the ticked rows into report XML in UTF-8: page header with column titles, an optional
// report title, the data band with its groups and cells, and a summary. It is more than a getter,
// because choosing a group also reorders and reopens the grid's dataset at the end.
QByteArray TeGrPrinterFrm::BuildTemplate()
{
    const QString D = frxName(grid);
    struct Row {
        QString title, field;
        double w;
        Option opt;
        bool pick;
        bool isFloat;
    };
    std::vector<Row> rows;
    TeGridDataSet *ds = grid->DataSet();
    for (int r = 0; r < grid1->rowCount(); ++r) {
        if (grid1->item(r, 1)->checkState() != Qt::Checked)
            continue;
        const TeColumn *c = grid->Column(grid1->item(r, 3)->text().toInt());
        auto *cb = qobject_cast<QComboBox *>(grid1->cellWidget(r, 2));
        const int f = ds ? ds->fieldIndex(c->FieldName) : -1;
        // Converts the grid width to a report width: 95 becomes (95 + 5) * 0.25 = 25. The low bit
        // of EditAttr marks a pick-list column, whose cell is filled by BeforePrint.
        rows.push_back({grid1->item(r, 0)->text(), c->FieldName, (c->Width + 5) * 0.25,
                        Option(cb ? cb->currentIndex() - 1 : -1), bool(c->EditAttr & 0x1),
                        f >= 0 && ds->fieldKind(f) == TeFieldKind::Float});
    }
    // Group and title fields print in their own bands, so they take no table column. The header,
    // data cells and totals must all use this same test, or their columns stop lining up.
    auto plain = [](const Row &r) { return r.opt != optGroup && r.opt != optTitle; };
    // The quotes around the field name are written as entities because the result also goes inside
    // an XML attribute, the group condition.
    auto field = [&](const QString &f) { return QStringLiteral("%1.&quot;%2&quot;").arg(D, xmlText(f)); };
    const QString title =
        grid->toolTip().isEmpty() ? st(87, QStringLiteral("Печать таблицы")) : grid->toolTip();

    QString x;
    x += QStringLiteral("<report name=\"%1\">\n  <page paper=\"A4\" landscape=\"true\">\n")
             .arg(xmlText(title));
    x += QStringLiteral(
             "    <pageHeader height=\"20\" stretch=\"true\">\n      <text x=\"0\" y=\"1\" w=\"277\" h=\"7\" "
             "align=\"center\" bold=\"true\" size=\"12\">%1</text>\n")
             .arg(xmlText(title));
    double left = 0;
    double firstW = 0;
    bool first = true;
    for (const Row &r : rows)
        if (plain(r)) {
            // left is the running sum of the widths: columns of 25, 30 and 10 start at 0, 25 and
            // 55. The title is inserted last, so a percent sign in it cannot be taken for a place
            // marker.
            x += QStringLiteral(
                     "      <text x=\"%1\" y=\"10\" w=\"%2\" h=\"9\" frame=\"true\" align=\"center\" "
                     "valign=\"center\" wrap=\"true\" bold=\"true\" size=\"8\">%3</text>\n")
                     .arg(left)
                     .arg(r.w)
                     .arg(xmlText(r.title));
            // Kept for the totals rows, where the label takes the place of the first plain column.
            if (first)
                firstW = r.w;
            first = false;
            left += r.w;
        }
    x += QStringLiteral("    </pageHeader>\n");
    QStringList order;
    QString titleFields;
    for (const Row &r : rows)
        if (r.opt == optTitle)
            titleFields +=
                QStringLiteral("      <text x=\"0\" y=\"%1\" w=\"150\" h=\"5\" size=\"9\">[%2]</text>\n")
                    .arg(0)
                    .arg(field(r.field));
    if (!titleFields.isEmpty()) {
        // the fields into the title print once, above the rows
        x += QStringLiteral("    <reportTitle height=\"6\">\n") + titleFields +
             QStringLiteral("    </reportTitle>\n");
    }
    x += QStringLiteral("    <masterData dataset=\"%1\" height=\"5\" stretch=\"true\">\n").arg(D);
    // Builds one totals row, used for each group footer and for the summary. The label cell is as
    // wide as the first plain column and the others follow from there, so they stand under their
    // data columns.
    auto sums = [&](const QString &label, double y) {
        QString s =
            QStringLiteral(
                "        <text x=\"0\" y=\"%1\" w=\"%2\" h=\"5\" frame=\"true\" size=\"8\">%3</text>\n")
                .arg(y)
                .arg(firstW)
                .arg(label);
        double l = firstW;
        bool skip = true;
        for (const Row &r : rows) {
            if (!plain(r))
                continue;
            if (skip) { // the first plain column holds the label
                skip = false;
                continue;
            }
            // Columns without a sum still get an empty cell, which keeps the frame unbroken.
            const QString text =
                r.opt == optSum ? QStringLiteral("[SUM(%1):#,##0.00]").arg(field(r.field)) : QString();
            s += QStringLiteral(
                     "        <text x=\"%1\" y=\"%2\" w=\"%3\" h=\"5\" frame=\"true\" align=\"right\" "
                     "valign=\"center\" size=\"8\">%4</text>\n")
                     .arg(l)
                     .arg(y)
                     .arg(r.w)
                     .arg(text);
            l += r.w;
        }
        return s;
    };
    for (const Row &r : rows)
        if (r.opt == optGroup) {
            order << r.field;
            // One arg call fills both %1 markers, so the group breaks on the same field that its
            // header prints.
            x += QStringLiteral(
                     "      <group condition=\"[%1]\">\n        <groupHeader height=\"6\">\n"
                     "          <text x=\"0\" y=\"0.5\" w=\"100\" h=\"5\" bold=\"true\">[%1]</text>\n"
                     "        </groupHeader>\n        <groupFooter height=\"6\">\n")
                     .arg(field(r.field));
            x += sums(st(88, QStringLiteral("Итого")), 0);
            x += QStringLiteral("        </groupFooter>\n      </group>\n");
        }
    left = 0;
    for (int i = 0; i < int(rows.size()); ++i) {
        const Row &r = rows[size_t(i)];
        if (!plain(r))
            continue;
        // Tag 0 means none and writes no attribute. A pick-list field at grid column 3 gets tag 4
        // and an empty text, and BeforePrint undoes the shift to find the column's PickList.
        int tag = 0;
        if (r.pick)
            for (int k = 0; k < grid->ColumnCount(); ++k)
                if (grid->Column(k)->FieldName == r.field)
                    tag = k + 1;
        const QString text = r.pick ? QString() : QStringLiteral("[%1]").arg(field(r.field));
        x += QStringLiteral("      <text x=\"%1\" y=\"0\" w=\"%2\" h=\"5\" frame=\"true\" valign=\"center\" "
                            "size=\"8\"%3%4>%5</text>\n")
                 .arg(left)
                 .arg(r.w)
                 .arg(r.isFloat ? QStringLiteral(" align=\"right\" format=\"#,##0.00\"") : QString())
                 .arg(tag ? QStringLiteral(" tag=\"%1\"").arg(tag) : QString())
                 .arg(text);
        left += r.w;
    }
    x += QStringLiteral("    </masterData>\n    <reportSummary height=\"14\">\n");
    // sums indents its lines for a group footer; the replace takes off two spaces for the summary
    // and changes nothing but the layout of the XML.
    x += sums(st(89, QStringLiteral("Всего")), 0)
             .replace(QStringLiteral("        <"), QStringLiteral("      <"));
    x += QStringLiteral("      <text x=\"0\" y=\"7\" w=\"100\" h=\"5\" size=\"8\">%1 [COUNT()]</text>\n")
             .arg(st(90, QStringLiteral("Строк")));
    x += QStringLiteral("    </reportSummary>\n  </page>\n</report>\n");

    // the rows come grouped by the grouping fields, in table order
    if (!order.isEmpty() && ds) {
        // A group starts when its field's value changes, so equal values have to be adjacent.
        // Grouping by A and then B gives the order clause A,B; the dataset is closed first so that
        // open fetches the rows in the new order, and it is left open.
        ds->close();
        ds->setOrderClause(order.join(','));
        ds->open();
    }
    return x.toUtf8();
}

void TeGrPrinterFrm::btPreviewClick()
{
    const QString name = selectedName();
    if (name.isEmpty() || !grid)
        return;
    const QString file = GridFindTemplate(grid, name);
    if (file.isEmpty())
        return;
    TfrxReportList *list = grid->ReportList();
    // The report belongs to the grid's list and the callbacks do not capture the dialog, so
    // neither depends on the dialog still existing.
    TfrxReport *rep = list->CreateNewReport([list](TfrxReport *r) { list->Delete(list->IndexOf(r)); },
                                            &TfrxReportList::frxReport1UserFunction);
    rep->setObjectName(QStringLiteral("gridDesigner"));
    rep->AddDataSet(grid->ReportDataSet());
    // The hook holds its own copy of the grid pointer and tests it on each call.
    rep->OnBeforePrint = [g = grid](const ReportObject &o, PreparedObject &p) {
        if (g)
            g->BeforePrint(o, p);
    };
    if (!rep->LoadFromFile(file) || !rep->PrepareReport()) {
        const QString error = rep->lastError();
        list->Delete(list->IndexOf(rep));
        ShowError(QStringLiteral("%1: %2").arg(file, error));
        return;
    }
    rep->ShowPreparedReport();
}

void TeGrPrinterFrm::btDesignClick()
{
    const QString name = selectedName();
    if (name.isEmpty() || !grid)
        return;
    const QString file = GridFindTemplate(grid, name);
    if (file.isEmpty())
        return;
    // This report lives on the stack, outside the list, so the functions and the user function
    // handler are attached by hand. It is declared before the editor and therefore outlives it,
    // and exec keeps both in place until editing ends.
    TfrxReport rep;
    rep.setObjectName(QStringLiteral("gridDesigner"));
    TfrxReportList::AddFunctions(&rep);
    rep.OnUserFunction = &TfrxReportList::frxReport1UserFunction;
    rep.AddDataSet(grid->ReportDataSet());
    rep.OnBeforePrint = [g = grid](const ReportObject &o, PreparedObject &p) {
        if (g)
            g->BeforePrint(o, p);
    };
    rep.LoadFromFile(file);
    rep.FileName = file;
    // a grid's template is saved to its file, never into the catalogue
    ReportEditor editor(
        &rep,
        [file](const QByteArray &source, QString *error) {
            // The file path is captured by value. The saver reports failure through its result,
            // and fills in the error text only if the editor passed somewhere to put it.
            QFile f(file);
            if (f.open(QIODevice::WriteOnly) && f.write(source) == source.size())
                return true;
            if (error)
                *error = f.errorString();
            return false;
        },
        this);
    editor.exec();
}
