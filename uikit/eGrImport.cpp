/*
 * Lets the user pair the columns of a grid with spreadsheet column letters, formulas and a
 * context, then hands the pairs to the grid, which does the loading. LoadMaster opens the dialog
 * through Execute, Init lists the grid's columns, and btOkClick turns the filled rows into a
 * mapping for LoadGrid. The table cells hold the working state as text, and m_columns runs
 * parallel to them: table row r belongs to m_columns[r]. The same cells can be written to a named
 * template in the grid's layout file and read back from it.
 */
#include "uikit/eGrImport.h"

#include "core/IniFile.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "uikit/eGrFilter.h"
#include "uikit/eMenu.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

// While these are empty the dialog uses its real pop-up list, name prompt and modal loop; a hook
// that is set replaces the matching one.
std::function<int(const QStringList &)> TGrImportFrm::ChooseHook;
std::function<bool(QString &)> TGrImportFrm::InputHook;
std::function<void(TGrImportFrm *)> TGrImportFrm::ExecHook;

namespace
{

// The editors laid over a cell: the column letters (a list of A to Z that takes typed letters too),
// the formula as plain text, the context from its list. The title column is not edited.
class TImportDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        switch (index.column()) {
        case TGrImportFrm::ClmXls: {
            auto *cb = new QComboBox(parent);
            cb->setObjectName("cbClm");
            cb->setEditable(true);
            // The empty first entry lets the user clear a letter, which takes the row out of the
            // mapping.
            cb->addItem(QString());
            for (char ch = 'A'; ch <= 'Z'; ++ch)
                cb->addItem(QString(QChar(ch)));
            return cb;
        }
        case TGrImportFrm::ClmExpr: {
            auto *ed = new QLineEdit(parent);
            ed->setObjectName("edit1");
            ed->setFrame(false);
            return ed;
        }
        case TGrImportFrm::ClmContext: {
            auto *cb = new QComboBox(parent);
            cb->setObjectName("cbContext");
            for (int i = 0; i < 3; ++i)
                cb->addItem(TGrImportFrm::ContextText(i));
            return cb;
        }
        // Without an editor the title column is a place the current cell can move to without
        // opening anything; btOkClick relies on that.
        default:
            return nullptr;
        }
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString t = index.data().toString();
        if (auto *cb = qobject_cast<QComboBox *>(editor)) {
            // Being editable is what tells the letter box from the context box, here and in
            // setModelData. The letter box takes any text, so one not in its list, such as "AA",
            // still shows.
            if (cb->isEditable())
                cb->setEditText(t);
            else
                cb->setCurrentIndex(std::max(0, cb->findText(t)));
        } else if (auto *ed = qobject_cast<QLineEdit *>(editor)) {
            // findText gives -1 for a text not in the list, and max turns that into entry 0, so
            // the context box always has a selection.
            ed->setText(t);
        }
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // Typed letters are trimmed and put in upper case, so " ab " is stored as "AB". The
        // context text must stay exactly as listed, because ContextOf compares it with
        // ContextText.
        if (auto *cb = qobject_cast<QComboBox *>(editor))
            model->setData(index,
                           cb->isEditable() ? cb->currentText().trimmed().toUpper() : cb->currentText());
        else if (auto *ed = qobject_cast<QLineEdit *>(editor))
            model->setData(index, ed->text());
    }
};
} // namespace

// Builds an empty table and its buttons; the rows come from Init. The grid is the Qt parent, so
// destroying it destroys the dialog too.
TGrImportFrm::TGrImportFrm(TeDBGrid *g) : QDialog(g), grid(g)
{
    setObjectName("GrImportFrm");
    setWindowTitle(SystemText(288, "Мастер загрузки таблицы"));
    resize(465, 186);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    Grid1 = new QTableWidget(0, 4, this);
    Grid1->setObjectName("Grid1");
    Grid1->setHorizontalHeaderLabels({SystemText(177, "колонка таблицы"), SystemText(280, "колонка XLS"),
                                      SystemText(281, "формула"), SystemText(282, "контекст")});
    Grid1->verticalHeader()->hide();
    Grid1->verticalHeader()->setDefaultSectionSize(19);
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid1->setItemDelegate(new TImportDelegate(Grid1));
    // CurrentChanged opens the editor as soon as a cell becomes current, so moving through the
    // table is enough to start typing.
    Grid1->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::AnyKeyPressed |
                           QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    lay->addWidget(Grid1, 1);
    auto *buttons = new QVBoxLayout;
    auto button = [this, buttons](const char *name, const char *hint, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(QString::fromUtf8(hint));
        b->setIcon(style()->standardIcon(icon));
        b->setMinimumSize(36, 36);
        buttons->addWidget(b);
        return b;
    };
    btOk = button("btOk", "Загрузить", QStyle::SP_DialogApplyButton);
    btSave = button("btSave", "Сохранить шаблон", QStyle::SP_DialogSaveButton);
    btLoad = button("btLoad", "Загрузить шаблон", QStyle::SP_DialogOpenButton);
    buttons->addStretch();
    lay->addLayout(buttons);
    connect(btOk, &QToolButton::clicked, this, &TGrImportFrm::btOkClick);
    connect(btSave, &QToolButton::clicked, this, &TGrImportFrm::btSaveClick);
    connect(btLoad, &QToolButton::clicked, this, &TGrImportFrm::btLoadClick);
}

// Gives the shown text for a context number: 1 is the reference, 2 is reference/value, and 0 or
// any other number is the value. The delegate's list, new rows and ContextOf all use it, so the
// texts match in whatever wording SystemText returns.
QString TGrImportFrm::ContextText(int context)
{
    const QString value = SystemText(285, "значение"), ref = SystemText(286, "ссылка");
    switch (context) {
    case 1:
        return ref;
    case 2:
        return ref + "/" + value;
    default:
        return value;
    }
}

// Works the number out from the cell's text; a text that matches neither 1 nor 2 counts as 0.
int TGrImportFrm::ContextOf(int row) const
{
    const QString t = CellText(row, ClmContext);
    if (t == ContextText(1))
        return 1;
    if (t == ContextText(2))
        return 2;
    return 0;
}

// The grid's name and Id keep the templates of different grids apart: a grid named "gr" with Id 5
// uses "gr_5_Imports". Saving and loading must both use this name to meet in the same section.
QString TGrImportFrm::SectionName() const
{
    return grid ? grid->objectName().trimmed() + "_" + QString::number(grid->Id) + "_Imports" : QString();
}

// Adds to the table and to m_columns together. Sorting the table, or removing a row from just one
// of them, would tie cells to the wrong field.
int TGrImportFrm::appendRow(TeColumn *c)
{
    const int row = Grid1->rowCount();
    Grid1->insertRow(row);
    auto *title = new QTableWidgetItem(c->TitleCaptionFlat());
    title->setFlags(title->flags() & ~Qt::ItemIsEditable);
    Grid1->setItem(row, ClmTitle, title);
    Grid1->setItem(row, ClmXls, new QTableWidgetItem);
    Grid1->setItem(row, ClmExpr, new QTableWidgetItem);
    Grid1->setItem(row, ClmContext, new QTableWidgetItem(ContextText(0)));
    m_columns << c;
    return row;
}

// Starts over from the grid's current columns, dropping whatever the cells held. Hidden columns,
// those of zero width and those without a field get no row.
void TGrImportFrm::Init()
{
    const int widths[] = {100, 80, 110, 100};
    for (int i = 0; i < 4; ++i)
        Grid1->setColumnWidth(i, widths[i]);
    Grid1->setRowCount(0);
    m_columns.clear();
    if (grid)
        for (int i = 0; i < grid->ColumnCount(); ++i)
            if (TeColumn *c = grid->Column(i); c->Visible && c->Width > 0 && c->hasField())
                appendRow(c);
    templates.load(grid ? grid->iniFileName : QString(), SectionName());
}

// Ignores case and returns the first match, or -1 when no row has that field.
int TGrImportFrm::FindRow(const QString &fieldName) const
{
    for (int r = 0; r < m_columns.size(); ++r)
        if (m_columns[r]->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

QString TGrImportFrm::CellText(int row, int cell) const
{
    const QTableWidgetItem *it = Grid1->item(row, cell);
    return it ? it->text() : QString();
}

void TGrImportFrm::SetCell(int row, int cell, const QString &text)
{
    if (QTableWidgetItem *it = Grid1->item(row, cell))
        it->setText(text);
}

// Rows with a blank spreadsheet column are left out, even when they hold a formula. The result can
// therefore be empty, which btOkClick checks for.
std::vector<TImportClm> TGrImportFrm::Mapping() const
{
    std::vector<TImportClm> out;
    for (int r = 0; r < RowCount(); ++r) {
        const QString xls = CellText(r, ClmXls).trimmed();
        if (xls.isEmpty())
            continue;
        out.push_back({m_columns[r]->FieldName, xls, CellText(r, ClmExpr), ContextOf(r)});
    }
    return out;
}

// Writes every row as field#letter#formula#context; so a row for NAME taken from B with no formula
// and context 0 gives "NAME#B##0;". Rows without a letter are written too, so loading the template
// blanks them again. The context goes in as a number, which does not depend on the wording of its
// text.
QString TGrImportFrm::TemplateValue() const
{
    QString v;
    for (int r = 0; r < RowCount(); ++r)
        v += m_columns[r]->FieldName + "#" + FilterEscape(CellText(r, ClmXls)) + "#" +
             FilterEscape(CellText(r, ClmExpr)) + "#" + QString::number(ContextOf(r)) + ";";
    return v;
}

void TGrImportFrm::LoadTemplateValue(const QString &value)
{
    // Reads at most 101 groups with at most 11 fields each. A group with fewer than four fields is
    // skipped, as is any empty piece after the last ";".
    for (const QString &g : FilterSplit(value, ';').mid(0, 101)) {
        const QStringList fl = FilterSplit(g, '#').mid(0, 11);
        if (fl.size() < 4)
            continue;
        const QString field = UnescapeLayoutText(fl[0]);
        int row = FindRow(field);
        if (row < 0) {
            // A template may name a column that Init left out, for instance a hidden one. It gets
            // a new row if the grid still has it, and otherwise the group is dropped.
            TeColumn *c = grid ? grid->FindColumn(field) : nullptr;
            if (!c)
                continue;
            row = appendRow(c);
        }
        SetCell(row, ClmXls, UnescapeLayoutText(fl[1]));
        SetCell(row, ClmExpr, UnescapeLayoutText(fl[2]));
        bool ok = false;
        const int ctx = fl[3].trimmed().toInt(&ok);
        // A context that is not a number from 0 to 2 falls back to 0, so "7" and "x" both become
        // the plain value.
        SetCell(row, ClmContext, ContextText(ok && ctx >= 0 && ctx <= 2 ? ctx : 0));
    }
    Grid1->viewport()->update();
}

// Returns the 1-based line chosen, so callers subtract 1 to index the list and treat 0 or less as
// no choice. The list opens at the top right corner of the given widget.
int TGrImportFrm::choose(const QStringList &list, QWidget *at)
{
    if (ChooseHook)
        return ChooseHook(list);
    const QPoint p = at->mapToGlobal(QPoint(at->width(), 0));
    return ChooseFromList(list, p.x(), p.y());
}

void TGrImportFrm::btOkClick()
{
    // Leaving the cell makes an open editor hand its text back.
    if (Grid1->currentColumn() != ClmTitle)
        Grid1->setCurrentCell(Grid1->currentRow(), ClmTitle);
    // The mapping must be read after the move above, or text still in an open editor would be
    // missing from it.
    const std::vector<TImportClm> m = Mapping();
    if (!m.empty() && grid)
        grid->LoadGrid(m);
}

void TGrImportFrm::btSaveClick()
{
    // Templates live in the grid's layout file, so without one there is nowhere to save.
    if (!grid || grid->iniFileName.isEmpty())
        return;
    const int n = choose(templates.saveChoices, btSave);
    if (n <= 0 || n > templates.saveChoices.size())
        return;
    QString name;
    // The last line of saveChoices asks for a new name; the others are used as names themselves.
    // With three lines, choosing 2 stores under saveChoices[1], while choosing 3 opens the prompt.
    if (n == templates.saveChoices.size()) {
        bool ok = false;
        if (InputHook)
            ok = InputHook(name);
        else
            name = QInputDialog::getText(this, SystemText(163, "Ввод"), SystemText(284, "Имя шаблона"),
                                         QLineEdit::Normal, QString(), &ok);
        // The name is made into a key before the test, so one that leaves nothing usable is
        // dropped just like a cancelled prompt.
        name = TNamedLayouts::keyName(name);
        if (!ok || name.isEmpty())
            return;
    } else {
        name = templates.saveChoices[n - 1];
    }
    if (!templates.store(grid->iniFileName, SectionName(), name, TemplateValue()))
        ShowError(grid->iniFileName);
}

void TGrImportFrm::btLoadClick()
{
    if (templates.names.isEmpty()) {
        MessageBoxes().show(MsgKind::Information, SystemText(283, "Список шаблонов загрузки пуст."),
                            QString(), QMessageBox::Cancel, QMessageBox::Cancel);
        return;
    }
    const int n = choose(templates.names, btLoad);
    if (n <= 0 || n > templates.names.size())
        return;
    // Nothing changes in the table when the chosen name yields no value.
    if (const auto value = templates.valueOf(templates.names[n - 1]))
        LoadTemplateValue(*value);
}

// Makes a new dialog for each call and fills it before it is shown. It deletes itself on closing,
// so f must not be used after exec, and a hook must not keep it past that point.
void TGrImportFrm::Execute(TeDBGrid *grid)
{
    auto *f = new TGrImportFrm(grid);
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->Init();
    if (ExecHook)
        ExecHook(f);
    else
        f->exec();
}

// Does nothing unless the grid has an open dataset.
void TeDBGrid::LoadMaster()
{
    if (m_ds && m_ds->isActive())
        TGrImportFrm::Execute(this);
}
