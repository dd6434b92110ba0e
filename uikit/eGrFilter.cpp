/*
 * Lets the user filter a grid by rows of column, operator and one or two values. The table cells
 * hold the texts, while m_rows, in the same order, holds the column, key and check box of a row.
 * BuildWhere turns the ticked rows into a parameterised where clause and, for columns the database
 * cannot be asked about, an expression evaluated record by record. btOkClick closes the data set,
 * sets both and opens it again, going back to the grid's own condition if that fails. FilterValue
 * and LoadFilterValue carry the rows as escaped text, for named filters and for a dialog reopened
 * on a filtered grid.
 */
#include "uikit/eGrFilter.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/FibSql.h"
#include "core/eFibQuery.h"
#include "core/GeneralUtils.h"
#include "core/IniFile.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbGridFib.h"
#include "uikit/eEdit.h"
#include "uikit/eMenu.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

// When set, answers in place of the popup list. The result is the chosen entry counted from 1;
// zero or less means no choice.
std::function<int(const QStringList &)> TGrFilterFrm::ChooseHook;
// When set, supplies the name of a new filter in place of the input dialog; false means cancelled.
std::function<bool(QString &)> TGrFilterFrm::InputHook;
// When set, receives the filled dialog in place of the modal exec().
std::function<void(TGrFilterFrm *)> TGrFilterFrm::ExecHook;

namespace
{

// The code goes by position: 0 is equality, 5 "contains" and 6 the range. A translated text may
// change the words but has to keep the order and number of entries.
QStringList operators()
{
    return SystemText(289, "=\r\n>\r\n<\r\n>=\r\n<=\r\nсодержит\r\nдиапазон").split("\r\n");
}

// The name before the first "," of a name list.
QString firstName(const QString &list)
{
    return list.section(',', 0, 0).trimmed();
}

// The number is read in the C locale, so "1.5" passes and "1,5" does not. Empty text is no number.
bool isNumberText(const QString &s)
{
    bool ok = false;
    s.trimmed().toDouble(&ok);
    return ok && !s.trimmed().isEmpty();
}

// A "like" pattern ("%" any run, "_" one character) as an anchored regular expression.
QRegularExpression likePattern(const QString &pattern)
{
    QString re;
    // Characters other than the two wildcards are escaped, so the dot in "a.b%" matches a dot and
    // nothing else.
    for (const QChar ch : pattern)
        re += ch == '%'   ? QStringLiteral(".*")
              : ch == '_' ? QStringLiteral(".")
                          : QRegularExpression::escape(QString(ch));
    return QRegularExpression(QRegularExpression::anchoredPattern(re),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}

// The expression text of a text value: quoted, the quote doubled inside.
QString quoted(const QString &v)
{
    return "'" + QString(v).replace('\'', "''") + "'";
}
} // namespace

// Puts a backslash before the characters that separate the groups and fields of a stored filter,
// and before the backslash itself: "a;b#c" becomes "a\;b\#c".
QString FilterEscape(const QString &value)
{
    QString r;
    for (const QChar ch : value) {
        if (ch == '\\' || ch == '#' || ch == ';')
            r += '\\';
        r += ch;
    }
    return r;
}

// Splits at separators that are not escaped and gives at least one part, so text ending in the
// separator yields an empty last part. "A#x\#y" split at "#" gives "A" and "x\#y".
QStringList FilterSplit(const QString &text, QChar sep)
{
    QStringList parts;
    QString cur;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // All three escapes are passed over whatever sep is: when groups are split at ";", a "\#"
        // inside has to survive for the split at "#".
        if (ch == '\\' && i + 1 < text.size() &&
            (text[i + 1] == '\\' || text[i + 1] == '#' || text[i + 1] == ';')) {
            // Kept escaped for the next split level; the last level unescapes.
            cur += ch;
            cur += text[++i];
        } else if (ch == sep) {
            parts << cur;
            cur.clear();
        } else {
            cur += ch;
        }
    }
    parts << cur;
    return parts;
}

// Undoes FilterEscape. A backslash before any other character is kept, so "C:\dir" stays as it is.
QString UnescapeLayoutText(const QString &s)
{
    QString r;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '#' || s[i + 1] == ';'))
            ++i;
        r += s[i];
    }
    return r;
}

namespace
{
// The rows of the filter set on a grid (FilterValue), kept with the grid while it stays filtered.
const char *const kActiveFilterProperty = "tlActiveFilter";
} // namespace

TGrFilterFrm::TGrFilterFrm(TeDBGrid *g) : QDialog(g), grid(g)
{
    setObjectName("GrFilterFrm");
    setWindowTitle(SystemText(176, "Фильтр таблицы"));
    resize(504, 186);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    Grid1 = new QTableWidget(0, 6, this);
    Grid1->setObjectName("Grid1");
    Grid1->setHorizontalHeaderLabels({SystemText(177, "Колонка"), SystemText(178, "операция"),
                                      SystemText(179, "значение"), SystemText(180, "значение до"),
                                      SystemText(181, "исп."), QString()});
    Grid1->verticalHeader()->hide();
    Grid1->verticalHeader()->setDefaultSectionSize(19);
    Grid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Cells are not edited by the table itself; the three editors created below are laid over
    // them.
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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
    btOk = button("btOk", "Установить фильтр", QStyle::SP_DialogApplyButton);
    btCancel = button("btCancel", "Отменить фильтр", QStyle::SP_DialogCancelButton);
    btSave = button("btSave", "Сохранить фильтр", QStyle::SP_DialogSaveButton);
    btLoad = button("btLoad", "Загрузить фильтр", QStyle::SP_DialogOpenButton);
    buttons->addStretch();
    lay->addLayout(buttons);
    connect(btOk, &QToolButton::clicked, this, &TGrFilterFrm::btOkClick);
    connect(btCancel, &QToolButton::clicked, this, &TGrFilterFrm::btCancelClick);
    connect(btSave, &QToolButton::clicked, this, &TGrFilterFrm::btSaveClick);
    connect(btLoad, &QToolButton::clicked, this, &TGrFilterFrm::btLoadClick);

    // The editors are children of the viewport, so the rectangle from visualItemRect can be used
    // as their geometry without conversion.
    cbOpt = new QComboBox(Grid1->viewport());
    cbOpt->setObjectName("cbOpt");
    cbOpt->addItems(operators());
    cbOpt->hide();
    edDate = new QLineEdit(Grid1->viewport());
    edDate->setObjectName("edDate");
    edDate->setInputMask("99.99.9999;_");
    edDate->hide();
    edit1 = new TeEdit(Grid1->viewport());
    edit1->setObjectName("edit1");
    edit1->hide();
    for (QWidget *w :
         {static_cast<QWidget *>(cbOpt), static_cast<QWidget *>(edDate), static_cast<QWidget *>(edit1)})
        w->installEventFilter(this);
    Grid1->installEventFilter(this);

    connect(cbOpt, &QComboBox::activated, this, [this](int) {
        if (m_editRow < 0)
            return;
        const int row = m_editRow;
        SetCell(row, ClmOper, cbOpt->currentText());
        SetUse(row, true);
        // A fresh range starts with an empty upper value, so an old bound is not reused unseen.
        if (cbOpt->currentIndex() == 6)
            SetCell(row, ClmUpper, QString());
        hideEditors();
        Grid1->setFocus();
    });
    connect(Grid1, &QTableWidget::currentCellChanged, this,
            [this](int row, int col, int, int) { cellEntered(row, col); });
    // The check boxes are free widgets over the viewport and not part of the cells, so scrolling
    // or resizing a column does not move them by itself.
    connect(Grid1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeCheckBoxes(); });
    connect(Grid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { placeCheckBoxes(); });
}

// Covers a dialog destroyed without a close event; after a close event finish() does nothing more.
TGrFilterFrm::~TGrFilterFrm()
{
    finish();
}

// The ini section belongs to one grid: object name "grDocs" with Id 5 gives "grDocs_5_Filters".
QString TGrFilterFrm::SectionName() const
{
    return grid ? grid->objectName().trimmed() + "_" + QString::number(grid->Id) + "_Filters" : QString();
}

int TGrFilterFrm::appendRow(TeColumn *c)
{
    const int row = Grid1->rowCount();
    Grid1->insertRow(row);
    // Items are created first, because SetCell silently ignores a cell without one and
    // placeCheckBoxes asks for the item's rectangle.
    for (int i = 0; i < 6; ++i)
        Grid1->setItem(row, i, new QTableWidgetItem);
    Row r;
    r.column = c;
    r.keyValue = c->RefDescr.KeyValue;
    r.use = new QCheckBox(Grid1->viewport());
    r.use->hide();
    // Table row and m_rows entry are added together; the row number is the index into both.
    m_rows.push_back(r);
    SetCell(row, ClmTitle, c->TitleCaptionFlat());
    SetCell(row, ClmOper, "=");
    SetCell(row, ClmAttr, QString::number(c->EditAttr));
    return row;
}

void TGrFilterFrm::Init()
{
    // Each column at least as wide as its title; the window grows by what the titles need beyond its design.
    const int widths[] = {101, 94, 110, 72, 40, 0};
    int grown = 0;
    const QFontMetrics fm = Grid1->horizontalHeader()->fontMetrics();
    for (int i = 0; i < 6; ++i) {
        const QTableWidgetItem *title = Grid1->horizontalHeaderItem(i);
        // The hidden attribute column gets no width of its own. Elsewhere a title that needs 120
        // pixels in a column designed for 101 widens the column and the window by 19.
        const int need = i == ClmAttr || !title ? 0 : fm.horizontalAdvance(title->text()) + 16;
        const int w = std::max(widths[i], need);
        grown += w - widths[i];
        Grid1->setColumnWidth(i, w);
    }
    if (grown > 0)
        resize(width() + grown, height());
    Grid1->setColumnHidden(ClmAttr, true);
    Grid1->setRowCount(0);
    m_rows.clear();
    if (!grid)
        return;
    for (int i = 0; i < grid->ColumnCount(); ++i) {
        TeColumn *c = grid->Column(i);
        // Columns the user cannot see get no row here; LoadFilterValue adds one when a stored
        // filter names such a column.
        if (c->Visible && c->Width > 0)
            appendRow(c);
    }
    placeCheckBoxes();
    filters.load(grid ? grid->iniFileName : QString(), SectionName());
}

// Field names are compared without regard to case. The first match wins, and -1 means there is no
// row.
int TGrFilterFrm::FindRow(const QString &fieldName) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].column->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QString TGrFilterFrm::CellText(int row, int cell) const
{
    const QTableWidgetItem *it = Grid1->item(row, cell);
    return it ? it->text() : QString();
}

void TGrFilterFrm::SetCell(int row, int cell, const QString &text)
{
    if (QTableWidgetItem *it = Grid1->item(row, cell))
        it->setText(text);
}

void TGrFilterFrm::SetUse(int row, bool on)
{
    if (row >= 0 && row < RowCount())
        m_rows[size_t(row)].use->setChecked(on);
}

bool TGrFilterFrm::Use(int row) const
{
    return row >= 0 && row < RowCount() && m_rows[size_t(row)].use->isChecked();
}

void TGrFilterFrm::placeCheckBoxes()
{
    for (int row = 0; row < RowCount(); ++row) {
        const QRect r = Grid1->visualItemRect(Grid1->item(row, ClmUse));
        QCheckBox *cb = m_rows[size_t(row)].use;
        // A cell scrolled out of view or squeezed to no width has its box hidden, or the box would
        // stay over other cells.
        if (r.isValid() && r.width() > 0 && Grid1->viewport()->rect().intersects(r)) {
            cb->setGeometry(r.adjusted(1, 1, -1, -1));
            cb->show();
        } else {
            cb->hide();
        }
    }
}

void TGrFilterFrm::hideEditors()
{
    cbOpt->hide();
    edDate->hide();
    edit1->hide();
    // With -1 here, a late signal from an editor finds no cell to write to.
    m_editRow = m_editCol = -1;
}

// Opens the editor that suits a cell. Text in typed, the key that started the edit, replaces the
// cell's text in the editor; the cell itself changes only when the edit is accepted.
void TGrFilterFrm::cellEntered(int row, int col, const QString &typed)
{
    hideEditors();
    if (row < 0 || row >= RowCount())
        return;
    // The upper value can be edited only while the row's operator is the range.
    const bool range = CellText(row, ClmOper) == operators().value(6);
    if (col != ClmOper && col != ClmValue && !(col == ClmUpper && range))
        return;
    m_editRow = row;
    m_editCol = col;
    const QRect r = Grid1->visualItemRect(Grid1->item(row, col));
    Row &rd = m_rows[size_t(row)];
    TeColumn *c = rd.column;
    if (col == ClmOper) {
        cbOpt->setGeometry(r.x(), r.y(), r.width(), std::max(r.height(), cbOpt->sizeHint().height()));
        // An operator text missing from the list gives -1, which is raised to 0 so that the box
        // shows the first operator.
        cbOpt->setCurrentIndex(std::max(0, cbOpt->findText(CellText(row, col))));
        cbOpt->show();
        cbOpt->setFocus();
        return;
    }
    // Without a data set or field the value is treated as text.
    const int f = c->FieldIndex();
    const TeFieldKind kind =
        (grid && grid->DataSet() && f >= 0) ? grid->DataSet()->fieldKind(f) : TeFieldKind::Text;
    QWidget *ed = nullptr;
    if (kind == TeFieldKind::Date || kind == TeFieldKind::DateTime) {
        edDate->setText(typed.isEmpty() ? CellText(row, col) : typed);
        ed = edDate;
    } else {
        // One edit1 serves all rows, so the reference, attributes, style and list are set anew for
        // the column at hand.
        edit1->RefDescr.Assign(c->RefDescr);
        edit1->EditAttr = c->EditAttr & (EditAttr::Lookup | EditAttr::PickList);
        edit1->Style =
            (c->EditAttr & (EditAttr::Lookup | EditAttr::PickList)) ? TeEdit::esEllipsis : TeEdit::esSimple;
        edit1->PickList.clear();
        const QString text = CellText(row, col);
        // A column with its own list keeps the position of the text as its key. An empty key or
        // "0" counts as not known yet and is looked up from the text.
        if ((c->EditAttr & EditAttr::PickList) && c->RefDescr.RefObjId == 0) {
            edit1->PickList = c->PickList;
            if (!text.isEmpty() && (rd.keyValue.isEmpty() || rd.keyValue == "0"))
                rd.keyValue = IndexOfTextCI(c->PickList, text);
        } else if (c->EditAttr & (EditAttr::Lookup | EditAttr::PickList)) {
            edit1->Loaded();
            // The cell holds only the shown text, so the key is found again from it before the
            // editor opens.
            if ((c->EditAttr & EditAttr::Lookup) && !text.isEmpty())
                rd.keyValue = edit1->RestoreKeyValue(text);
        }
        // The key goes in before the text, so the editor starts from the pair the row holds.
        edit1->RefDescr.KeyValue = rd.keyValue;
        edit1->setText(typed.isEmpty() ? text : typed);
        edit1->OnEndEdit = [this](TeEdit *e, bool isModify) {
            // hideEditors has already dropped the cell, so there is nothing to store.
            if (m_editRow < 0)
                return true;
            const int row = m_editRow, col = m_editCol;
            if (isModify)
                editorDone(row, col, e->text(), e->RefDescr.KeyValue);
            hideEditors();
            Grid1->setFocus();
            return true;
        };
        ed = edit1;
    }
    // A row is 19 pixels high and an editor may need more; it then overlaps the row below.
    ed->setGeometry(r.x(), r.y(), r.width(), std::max(r.height(), ed->sizeHint().height()));
    ed->show();
    ed->setFocus();
}

// Stores text and key together and ticks the row: whoever enters a value wants it used.
void TGrFilterFrm::editorDone(int row, int col, const QString &text, const QString &key)
{
    SetCell(row, col, text);
    m_rows[size_t(row)].keyValue = key;
    SetUse(row, true);
}

bool TGrFilterFrm::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Typing in the table starts the edit. In the value column the typed character becomes the
        // new text, and in the operator column it just opens the list.
        if (o == Grid1 && !k->text().isEmpty() && k->text()[0].isPrint()) {
            const int col = Grid1->currentColumn();
            if (col == ClmOper || col == ClmValue) {
                cellEntered(Grid1->currentRow(), col, col == ClmValue ? k->text() : QString());
                return true;
            }
        }
        if (o == edDate && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            const QDate d = QDate::fromString(edDate->text(), "dd.MM.yyyy");
            // A complete date or an empty field is stored, the latter clearing the cell. A
            // half-typed date is dropped and the cell keeps what it had.
            if (m_editRow >= 0 && (d.isValid() || edDate->text().remove('.').remove('_').trimmed().isEmpty()))
                editorDone(m_editRow, m_editCol, d.isValid() ? d.toString("dd.MM.yyyy") : QString(),
                           QString());
            hideEditors();
            Grid1->setFocus();
            return true;
        }
        if ((o == edDate || o == cbOpt) && k->key() == Qt::Key_Escape) {
            hideEditors();
            Grid1->setFocus();
            return true;
        }
        if (o == edit1 && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
            // Up and Down leave the editor for the same column of the next row, where the change
            // of the current cell opens an editor again. At the first and last row the key is
            // swallowed.
            const int row = Grid1->currentRow() + (k->key() == Qt::Key_Up ? -1 : 1);
            if (row >= 0 && row < RowCount())
                Grid1->setCurrentCell(row, Grid1->currentColumn());
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// ---------------------------------------------------------------------------------------------

TGrFilterFrm::Built TGrFilterFrm::BuildWhere()
{
    // Both texts stay empty when no row is ticked. The entries of params belong to the ":FLT_n"
    // names in where, so the two have to be used together.
    Built b;
    if (!grid || !grid->DataSet())
        return b;
    TeGridDataSet *ds = grid->DataSet();
    const QStringList ops = operators();
    const QString table = ds->tableName();
    // The main table's relation: the one the key field comes from.
    const int keyField = grid->PrimaryKeyField();
    // An origin has the form "RELATION.FIELD"; the part before the point tells which relation the
    // grid's rows come from.
    const QString keyOrigin = keyField >= 0 ? ds->fieldOrigin(keyField) : QString();
    const QString mainRelation = keyOrigin.section('.', 0, 0);
    // The statement's own select list says what each column is: a column of a joined table, an
    // expression or a sub-select, written in the condition as the statement writes it.
    const auto *fib = qobject_cast<TeFibGridDataSet *>(ds);
    const QString selectSql = fib ? fib->fibDataSet()->SelectSQL() : QString();
    // An expression with a space or bracket gets its own parentheses, so that "A.X + A.Y" is
    // compared as a whole once an operator follows it.
    auto itemOf = [&selectSql](const QString &field) {
        const QString e = FibSql::selectItemExpression(selectSql, field);
        return e.contains(QLatin1Char('(')) || e.contains(QLatin1Char(' ')) ? "(" + e + ")" : e;
    };
    QStringList conds, ext;
    for (int row = 0; row < RowCount(); ++row) {
        if (!Use(row))
            continue;
        const Row &rd = m_rows[size_t(row)];
        TeColumn *c = rd.column;
        const qint64 a = c->EditAttr;
        const int f = c->FieldIndex();
        const TeRefDescr &R = c->RefDescr;
        QString expr;
        int type = 0;
        bool client = false;
        const QString origin = f >= 0 ? ds->fieldOrigin(f) : QString();
        // A lookup column shows a text of the reference, so the condition tests that text through
        // a sub-select, such as "(select NAME from CLIENTS where ID = DOC.CLIENT_ID)".
        if ((a & EditAttr::Lookup) && !(a & 0x800) && !R.TableName.isEmpty()) {
            const QString result = firstName(R.ResultField);
            QString source = itemOf(c->SourceField);
            if (source.isEmpty())
                source = (table.isEmpty() ? QString() : table + ".") + c->SourceField;
            expr = "(select " + result + " from " + R.TableName + " where " + firstName(R.KeyFields) + " = " +
                   source + ")";
            // The value compared is the reference's field and not the grid's, so its type is read
            // from the database catalogue, where ordinary names stand in upper case. If it is not
            // found, type stays 0.
            if (qobject_cast<TeFibGridDataSet *>(ds)) {
                const auto t = Db::SelectOne("select f.rdb$field_type as t from rdb$relation_fields r "
                                             "join rdb$fields f on f.rdb$field_name = r.rdb$field_source "
                                             "where r.rdb$relation_name = :rel and r.rdb$field_name = :fld",
                                             {{"rel", R.TableName.toUpper()}, {"fld", result.toUpper()}});
                type = t ? t->value("t").toInt() : 0;
            }
        } else if (f >= 0 && !(expr = itemOf(c->FieldName)).isEmpty()) {
            type = ds->fieldSqlType(f);
        } else if (f < 0 || origin.isEmpty()) {
            // Neither the select list nor the origin gives the database anything to compare, so
            // the condition is tested on the fetched records.
            client = true;
            type = f >= 0 ? ds->fieldSqlType(f) : 0;
        } else {
            // With origin "ORDERS.NUM", main relation ORDERS and table "o" the result is "o.NUM".
            // A reference table name comes second, and the origin itself is the last resort.
            const QString rel = origin.section('.', 0, 0), col = origin.section('.', 1);
            // A table named by an alias in the statement is reached through the alias.
            if (!table.isEmpty() && rel.compare(mainRelation, Qt::CaseInsensitive) == 0)
                expr = table + "." + col;
            else if (!R.TableName.isEmpty() && !(a & EditAttr::Lookup))
                expr = R.TableName + "." + col;
            else
                expr = origin;
            type = ds->fieldSqlType(f);
        }
        const QString op = CellText(row, ClmOper);
        const int opIndex = ops.indexOf(op);
        // The operator goes into the statement as plain text and may come from a stored filter, so
        // one that is not in the list ends the build with an error.
        if (opIndex < 0)
            throw EAppError(ErrorKind::BadInput, SystemText(178, "операция") + ": " + op);
        QString value = CellText(row, ClmValue);
        // A pick-list column stores the key, so the condition compares the key and not the text
        // shown in the cell.
        if (a & EditAttr::PickList) {
            // A condition loaded from a named filter carries only its text: its key is the text's
            // place in the column's own list.
            QString key = rd.keyValue;
            if ((key.isEmpty() || key == "0") && !value.isEmpty() && R.RefObjId == 0)
                key = IndexOfTextCI(c->PickList, value);
            value = key;
        }
        QString upper = CellText(row, ClmUpper);
        const bool varchar = type == 37;
        // Values of this type are compared without regard to case. The matching upper() is put
        // around the field further down, and one without the other would find nothing for
        // lower-case data.
        if (varchar) {
            value = value.toUpper();
            upper = upper.toUpper();
        }
        const TeFieldKind kind = f >= 0 ? ds->fieldKind(f) : TeFieldKind::Text;
        if (client) {
            const QString name = "@" + c->FieldName;
            // Types 35 and 37 are quoted. For type 0, where no type is known, the field kind
            // decides.
            const bool quote = type == 35 || type == 37 ||
                               (type == 0 && (kind == TeFieldKind::Text || kind == TeFieldKind::Date ||
                                              kind == TeFieldKind::DateTime));
            // A value that is no number is always quoted: it is data, never part of the expression.
            auto lit = [quote](const QString &v) {
                return quote || !isNumberText(v) ? quoted(v) : v.trimmed();
            };
            const QString lhs = varchar ? "UPPER(" + name + ")" : name;
            // LIKE is not sent to the database: the handler in btOkClick answers it with
            // likePattern.
            if (opIndex == 5)
                ext << "(LIKE(" + lhs + ", " + quoted("%" + value + "%") + "))";
            else if (opIndex == 6)
                ext << "(" + lhs + " >= " + lit(value) + ")"
                    << "(" + lhs + " <= " + lit(upper) + ")";
            else
                ext << "(" + lhs + " " + op + " " + lit(value) + ")";
            continue;
        }
        if (varchar)
            expr = "upper(" + expr + ")";
        // Adds a value to params and returns its placeholder. The number is the count so far, so
        // names run FLT_0, FLT_1 and do not repeat.
        auto param = [&](const QString &v) {
            const QString n = QString("FLT_%1").arg(b.params.size());
            QVariant bound = v;
            if (kind == TeFieldKind::Date || kind == TeFieldKind::DateTime) {
                const QDate d = QDate::fromString(v, "dd.MM.yyyy");
                // Text that is no full date stays bound as text.
                if (d.isValid())
                    bound = d;
            } else if ((kind == TeFieldKind::Integer || kind == TeFieldKind::Float) && isNumberText(v) &&
                       opIndex != 5) {
                // Numbers are bound as numbers, and for an Integer field the fraction is cut off:
                // "7.9" is bound as 7. A "contains" search keeps its text with the percent signs.
                bound = v.trimmed().toDouble();
                if (kind == TeFieldKind::Integer)
                    bound = qlonglong(v.trimmed().toDouble());
            }
            b.params.emplace_back(n, bound);
            return ":" + n;
        };
        if (opIndex == 5)
            conds << expr + " like " + param("%" + value + "%");
        else if (opIndex == 6) {
            // The lower bound is taken in a statement of its own, so it gets its number before the
            // upper one; inside one expression C++ does not fix that order.
            const QString lo = param(value);
            conds << expr + " between " + lo + " and " + param(upper);
        } else if (opIndex == 0 && varchar)
            conds << expr + " starting with " + param(value);
        else
            conds << expr + " " + op + " " + param(value);
    }
    // With a saved filter the text starts with " and (", because btOkClick puts it straight behind
    // that filter; without one it stands as the whole condition.
    if (!conds.isEmpty())
        b.where = grid->SavedFilter.trimmed().isEmpty() ? conds.join(" and ")
                                                        : " and (" + conds.join(" and ") + ")";
    b.extFilter = ext.join(" and ");
    return b;
}

void TGrFilterFrm::btOkClick()
{
    hideEditors();
    if (!grid || !grid->DataSet())
        return;
    TeGridDataSet *ds = grid->DataSet();
    // Message boxes and reopening can run events in which the grid is destroyed; this pointer then
    // turns null.
    QPointer<TeDBGrid> g = grid;
    Built b;
    std::optional<Expression> ext;
    try {
        // Conditions are built and compiled before the data set is touched, so a bad one leaves
        // the grid as it was.
        b = BuildWhere();
        if (!b.extFilter.isEmpty())
            ext = Expression::compile(b.extFilter);
    } catch (const EAppError &e) {
        ShowAppError(e);
        return;
    }
    // With no row ticked nothing happens: a filter already set stays in force, and btCancelClick
    // is the way to remove it.
    if (b.where.isEmpty() && b.extFilter.isEmpty())
        return;
    ExtFilter = b.extFilter;
    // Closes the data set, puts in the new condition and opens it again. Parameters come after
    // setMainWhere, whose text names them, and before open(), which needs their values. With false
    // just the grid's saved filter remains.
    auto apply = [&](bool withFilter) {
        ds->close();
        ds->saveState();
        ds->setMainWhere(withFilter && !b.where.isEmpty()
                             ? (g->SavedFilter.trimmed().isEmpty() ? b.where : g->SavedFilter + " " + b.where)
                             : g->SavedFilter);
        if (withFilter && ext) {
            // The record filter outlives this call, so it keeps its own copy of the expression.
            const Expression expr = *ext;
            TeDBGrid *gp = g;
            ds->setRecordFilter([expr, gp, ds](const std::function<QVariant(int)> &value) {
                // Resolves names for the expression: LIKE is matched here, "@NAME" reads a field
                // of the record under test, and the rest goes to the grid's own handler.
                const ExprHandler h = [&](const QString &id,
                                          const std::vector<ExprValue> *p) -> std::optional<ExprValue> {
                    if (id.toUpper() == "LIKE" && p && p->size() == 2) {
                        const QRegularExpression re = likePattern((*p)[1].toText());
                        return ExprValue::fromNumber(re.match((*p)[0].toText()).hasMatch() ? 1 : 0);
                    }
                    if (id.startsWith('@')) {
                        const int f = ds->fieldIndex(id.mid(1));
                        if (f < 0)
                            return std::nullopt;
                        const QVariant v = value(f);
                        // Numeric fields are handed over as numbers, so that 9 is less than 10; as
                        // text it would be greater.
                        if (gp->IsNumericField(f))
                            return ExprValue::fromNumber(v.toDouble());
                        const TeFieldKind k = ds->fieldKind(f);
                        // Uses the date form the dialog keeps in its cells, so that the same day
                        // compares equal.
                        if (k == TeFieldKind::Date)
                            return ExprValue::fromText(v.toDate().toString("dd.MM.yyyy"));
                        return ExprValue::fromText(v.toString());
                    }
                    return gp->ExprHandleFunc(id, p);
                };
                return expr.evaluate(h).isTrue();
            });
        } else {
            ds->setRecordFilter(nullptr);
        }
        ds->loadState();
        // When the grid's own rows are restored the placeholders are gone from the statement, so
        // their values are not set.
        if (withFilter)
            for (const auto &[name, v] : b.params)
                ds->setParam(name, v);
        ds->open();
    };
    try {
        apply(true);
        g->AddFilter = b.where;
        // Set only after open() has succeeded. Execute tests this flag before it reads the
        // remembered rows.
        g->State |= stIsFiltered;
        // the dialog opened again on the grid its conditions filter shows them
        g->setProperty(kActiveFilterProperty, b.where.isEmpty() ? QVariant() : QVariant(FilterValue()));
    } catch (const EAppError &e) {
        // The database refused the condition: the user is told, and the grid's own rows come back.
        ShowAppError(e);
        // The grid may have gone while the message was shown.
        if (!g)
            return;
        try {
            apply(false);
        } catch (const EAppError &e2) {
            ShowAppError(e2);
        }
        g->AddFilter.clear();
        g->State &= ~stIsFiltered;
    }
    if (g) {
        g->DataSet()->setCurrentRow(0);
        g->viewport()->update();
    }
}

// Removes just the record filter. The where clause stays, so a filter the database applies
// outlives the dialog while one tested record by record ends with it.
void TGrFilterFrm::restoreOwnFilter()
{
    if (grid && grid->DataSet() && grid->DataSet()->recordFilter()) {
        TeGridDataSet *ds = grid->DataSet();
        // A data set that was closed stays closed; an open one is reopened so that the rows left
        // out come back.
        const bool active = ds->isActive();
        if (active)
            ds->close();
        ds->setRecordFilter(nullptr);
        if (active) {
            ds->open();
            ds->setCurrentRow(0);
        }
    }
}

// Drops both kinds of filter and the remembered rows. The dialog stays open and its rows keep
// their contents, ready to be applied again.
void TGrFilterFrm::btCancelClick()
{
    hideEditors();
    if (grid)
        grid->setProperty(kActiveFilterProperty, QVariant());
    try {
        if (grid && grid->DataSet())
            grid->DataSet()->setRecordFilter(nullptr);
        if (grid)
            grid->ClrFilter(0);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// ---------------------------------------------------------------------------------------------
// Named filters

QString TGrFilterFrm::FilterValue() const
{
    // A row is written as name, operator, value, upper value and tick, for example
    // "NAME#=#abc##1;". Rows that are not ticked are written too, so their values return on
    // loading.
    QString v;
    for (int row = 0; row < RowCount(); ++row)
        v += m_rows[size_t(row)].column->FieldName + "#" + FilterEscape(CellText(row, ClmOper)) + "#" +
             FilterEscape(CellText(row, ClmValue)) + "#" + FilterEscape(CellText(row, ClmUpper)) + "#" +
             (Use(row) ? "1" : "0") + ";";
    return v;
}

// Writes stored rows over the present ones. Rows the text does not name keep their contents and
// their tick.
void TGrFilterFrm::LoadFilterValue(const QString &value)
{
    // At most 101 groups are read. The empty group behind the last ";" has too few fields and is
    // skipped below.
    const QStringList groups = FilterSplit(value, ';').mid(0, 101);
    for (const QString &g : groups) {
        const QStringList fl = FilterSplit(g, '#').mid(0, 11);
        if (fl.size() < 5)
            continue;
        const QString field = UnescapeLayoutText(fl[0]);
        int row = FindRow(field);
        // The column may have been hidden when the dialog was filled; if the grid still knows it,
        // it gets a row now, otherwise the group is skipped.
        if (row < 0) {
            TeColumn *c = grid ? grid->FindColumn(field) : nullptr;
            if (!c)
                continue;
            row = appendRow(c);
        }
        // Unescaping comes after both splits; done earlier, a ";" or "#" inside a value would
        // break the row apart.
        SetCell(row, ClmOper, UnescapeLayoutText(fl[1]));
        SetCell(row, ClmValue, UnescapeLayoutText(fl[2]));
        SetCell(row, ClmUpper, UnescapeLayoutText(fl[3]));
        SetUse(row, fl[4] == "1");
    }
    placeCheckBoxes();
}

// Returns the place in the list counted from 1, so callers subtract 1 and treat zero or less as no
// choice. The list opens at the upper right corner of the button.
int TGrFilterFrm::choose(const QStringList &list, QWidget *at)
{
    if (ChooseHook)
        return ChooseHook(list);
    const QPoint p = at->mapToGlobal(QPoint(at->width(), 0));
    return ChooseFromList(list, p.x(), p.y());
}

void TGrFilterFrm::btSaveClick()
{
    hideEditors();
    if (!grid || grid->iniFileName.isEmpty())
        return;
    const int n = choose(filters.saveChoices, btSave);
    if (n <= 0 || n > filters.saveChoices.size())
        return;
    QString name;
    // The last entry stands for a new name, which is asked for; any other is an existing filter
    // that is overwritten.
    if (n == filters.saveChoices.size()) {
        bool ok = false;
        if (InputHook)
            ok = InputHook(name);
        else
            name = QInputDialog::getText(this, SystemText(163, "Ввод"), SystemText(164, "Имя фильтра"),
                                         QLineEdit::Normal, QString(), &ok);
        // The name is brought into its key form before the test, so one that has nothing left is
        // refused as well.
        name = TNamedLayouts::keyName(name);
        if (!ok || name.isEmpty())
            return;
    } else {
        name = filters.saveChoices[n - 1];
    }
    if (!filters.store(grid->iniFileName, SectionName(), name, FilterValue()))
        ShowError(grid->iniFileName);
}

void TGrFilterFrm::btLoadClick()
{
    hideEditors();
    if (filters.names.isEmpty()) {
        MessageBoxes().show(MsgKind::Information, SystemText(162, "Список фильтров пуст."), QString(),
                            QMessageBox::Cancel, QMessageBox::Cancel);
        return;
    }
    // Loading only fills the rows; the grid changes when btOkClick is run.
    const int n = choose(filters.names, btLoad);
    if (n <= 0 || n > filters.names.size())
        return;
    if (const auto value = filters.valueOf(filters.names[n - 1]))
        LoadFilterValue(*value);
}

// ---------------------------------------------------------------------------------------------

void TGrFilterFrm::finish()
{
    // Both the close event and the destructor come here, and the second call must not reopen the
    // data set again.
    if (m_finished)
        return;
    m_finished = true;
    // Runs from the close event and the destructor: a refused statement is told, never thrown on.
    try {
        restoreOwnFilter();
    } catch (const EAppError &e) {
        WriteDebug(QStringLiteral("grid filter: ") + e.message());
        ShowAppError(e);
    }
    // Execute takes a set FilterFrm for an open dialog, so it has to be cleared or the next call
    // would raise a dialog that is gone. The test spares the entry of another one.
    if (grid && grid->FilterFrm == this)
        grid->FilterFrm = nullptr;
}

// Cell rectangles are reliable once the table is laid out, so the boxes placed by Init are placed
// again here.
void TGrFilterFrm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    placeCheckBoxes();
}

void TGrFilterFrm::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    placeCheckBoxes();
}

void TGrFilterFrm::closeEvent(QCloseEvent *e)
{
    finish();
    QDialog::closeEvent(e);
}

void TGrFilterFrm::Execute(TeDBGrid *grid)
{
    // A grid has one filter dialog at a time; a second call brings the open one to the front.
    if (grid->FilterFrm) {
        grid->FilterFrm->raise();
        grid->FilterFrm->activateWindow();
        return;
    }
    auto *f = new TGrFilterFrm(grid);
    // The dialog deletes itself on closing, so f must not be used after exec().
    f->setAttribute(Qt::WA_DeleteOnClose);
    grid->FilterFrm = f;
    f->Init();
    // Both tests are needed: the remembered rows count only while the grid is still filtered, and
    // a filter set by other means leaves no rows to show.
    if ((grid->State & stIsFiltered) && !grid->property(kActiveFilterProperty).toString().isEmpty())
        f->LoadFilterValue(grid->property(kActiveFilterProperty).toString());
    const QPoint below = grid->mapToGlobal(QPoint(0, grid->height()));
    f->move(below);
    if (ExecHook)
        ExecHook(f);
    else
        f->exec();
}
