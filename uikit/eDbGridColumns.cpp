// Columns of the grid, the item model over its dataset and the display text of a cell.
#include "uikit/eDbGrid.h"

#include "core/GeneralUtils.h"

#include <QApplication>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

// The fonts and the title colour are copied from the grid once, so a later change there reaches
// the column through ApplyColumnsFont and ApplyColumnsColor. The three controls start hidden.
TeColumn::TeColumn(TeDBGrid *grid, int id) : m_grid(grid), m_id(id)
{
    Font = grid->font();
    TitleFont = grid->font();
    TitleColor = grid->FixedColor;
    // The editor is a child of the viewport, so its position is given in the same coordinates as
    // the cells; the label and the check box belong to the grid itself.
    eEditor = new TeEdit(grid->viewport());
    eEditor->hide();
    eEditor->Column = this;
    FLabel = new QLabel(grid);
    FLabel->hide();
    FCheckBox = new QCheckBox(grid);
    FCheckBox->setLayoutDirection(Qt::RightToLeft); // text on the left
    FCheckBox->hide();
}

// The controls also have Qt parents, but deleting a child takes it off its parent's list, so none
// is deleted twice. The grid's column list is destroyed before its QObject base deletes the
// remaining children.
TeColumn::~TeColumn()
{
    delete eEditor;
    delete FLabel;
    delete FCheckBox;
}

// The position is searched for at each call instead of being stored, so it stays right after
// MoveColumn.
int TeColumn::Index() const
{
    return m_grid->IndexOf(this);
}

// Resolved by name at each call, so it follows a change of dataset or of its fields. The result is
// -1 without a dataset, with an empty name or when the field is absent.
int TeColumn::FieldIndex() const
{
    TeGridDataSet *ds = m_grid->DataSet();
    return ds && !FieldName.isEmpty() ? ds->fieldIndex(FieldName) : -1;
}

bool TeColumn::isReadOnly() const
{
    if (ReadOnly || m_grid->ReadOnly)
        return true;
    // FieldIndex gives -1 when there is no dataset, so testing f first also guards the DataSet()
    // call. A column without a field counts as read-only.
    const int f = FieldIndex();
    return f < 0 || m_grid->DataSet()->fieldReadOnly(f);
}

// Copies the settings but not the identity: the id, the grid, DefWidth and the three controls
// remain those of the target.
void TeColumn::Assign(const TeColumn &src)
{
    FieldName = src.FieldName;
    Title = src.Title;
    Width = src.Width;
    Visible = src.Visible;
    Alignment = src.Alignment;
    TitleAlignment = src.TitleAlignment;
    Font = src.Font;
    TitleFont = src.TitleFont;
    Color = src.Color;
    TitleColor = src.TitleColor;
    PickList = src.PickList;
    ReadOnly = src.ReadOnly;
    EllipsisButton = src.EllipsisButton;
    RefDescr.Assign(src.RefDescr);
    EditAttr = src.EditAttr;
    SourceField = src.SourceField;
}

void TeColumn::UpdateEditor()
{
    // GetText has to run first: besides returning the text it sets RefDescr.KeyValue for the
    // current row, and the next line hands that key to the editor.
    eEditor->setText(m_grid->GetText(this, m_grid->CurrentRow()));
    eEditor->RefDescr.KeyValue = RefDescr.KeyValue;
    eEditor->Refresh();
}

QString TeColumn::GetResultValue(int ind) const
{
    const QStringList &v = eEditor->RefDescr.ResultValues;
    return ind >= 0 && ind < v.size() ? v[ind] : QString();
}

// ---------------------------------------------------------------------------------------------

TeColumn *TeDBGrid::AddColumn(const QString &fieldName, const QString &title, int width)
{
    auto c = std::make_unique<TeColumn>(this, m_nextColumnId++);
    c->FieldName = fieldName;
    c->Title = title.isEmpty() ? fieldName : title;
    c->Width = width;
    c->DefWidth = width;
    // The plain pointer is taken before the move below, which leaves c empty.
    TeColumn *raw = c.get();
    // The model is told before the list grows, at the index the new column will get (3 when there
    // are three columns), and again after it.
    m_model->columnsIn(ColumnCount());
    m_columns.push_back(std::move(c));
    m_model->columnsInDone();
    ApplyColumns();
    return raw;
}

int TeDBGrid::IndexOf(const TeColumn *c) const
{
    for (int i = 0; i < ColumnCount(); ++i)
        if (m_columns[i].get() == c)
            return i;
    return -1;
}

// `to` is the final index in both directions. With A B C D, moving 0 to 2 erases A, leaving B C D,
// and inserts it at 2, giving B C A D.
void TeDBGrid::MoveColumn(int from, int to)
{
    if (from < 0 || from >= ColumnCount() || to < 0 || to >= ColumnCount() || from == to)
        return;
    const int cur = SelectedIndex();
    // Kept as a pointer because the index of the selected column may shift; its new index is
    // looked up after the move.
    TeColumn *curCol = Column(cur);
    emit m_model->layoutAboutToBeChanged();
    auto c = std::move(m_columns[from]);
    m_columns.erase(m_columns.begin() + from);
    m_columns.insert(m_columns.begin() + to, std::move(c));
    emit m_model->layoutChanged();
    ApplyColumns();
    if (curCol)
        SetSelectedIndex(IndexOf(curCol));
}

TeColumn *TeDBGrid::FindColumn(const QString &fieldName) const
{
    for (const auto &c : m_columns)
        if (c->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

TeColumn *TeDBGrid::FindRefColumn(const QString &fieldName) const
{
    // Columns without a SourceField are skipped, so an empty name finds nothing instead of the
    // first ordinary column.
    for (const auto &c : m_columns)
        if (!c->SourceField.isEmpty() && c->SourceField.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

// Overwrites fonts set on single columns. Title rows and row heights are worked out again before
// the repaint, since both depend on the font or the captions.
void TeDBGrid::ApplyColumnsFont()
{
    for (const auto &c : m_columns) {
        c->Font = font();
        c->TitleFont = TitleFont;
    }
    CountTitleRows();
    applyRowHeights();
    viewport()->update();
}

void TeDBGrid::ApplyColumnsColor()
{
    for (const auto &c : m_columns) {
        c->TitleColor = FixedColor;
        c->Color = GridColor;
    }
    viewport()->update();
}

TeDBGrid *FindGridById(int id)
{
    if (id == 0)
        return nullptr;
    // Depth first through the windows and what they hold; a grid with another id is not searched.
    std::function<TeDBGrid *(QObject *)> walk = [&](QObject *o) -> TeDBGrid * {
        for (QObject *ch : o->children()) {
            if (auto *g = qobject_cast<TeDBGrid *>(ch)) {
                if (g->Id == id)
                    return g;
                continue;
            }
            if (ch->isWidgetType())
                if (TeDBGrid *g = walk(ch))
                    return g;
        }
        return nullptr;
    };
    // walk looks at children, so a grid that is itself a window has to be tested here.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *g = qobject_cast<TeDBGrid *>(w); g && g->Id == id)
            return g;
        if (TeDBGrid *g = walk(w))
            return g;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

namespace
{
// A float in a picture number format ("0.00", "#,##0.###"): after the point each "0" is a decimal
// always shown and each "#" one shown only when it is not a trailing zero; before it, the "0"s give
// the least count of integer digits and a "," groups thousands.
QString formatFloat(double v, const QString &fmt)
{
    const FormatSettings &fs = ProgramFormatSettings();
    // Without a format up to 15 significant digits are shown, and very large or small values come
    // out in exponent form.
    if (fmt.isEmpty())
        return QString::number(v, 'g', 15).replace('.', fs.decimalSeparator);
    // Example: "#,##0.###" splits into "#,##0" and "###", so minInt is 1, minDec 0 and maxDec 3.
    // The value 1234.5 becomes "1234.500", is trimmed to "1234.5" and then grouped.
    const int dot = int(fmt.indexOf('.'));
    const QString intFmt = dot < 0 ? fmt : fmt.left(dot);
    const QString decFmt = dot < 0 ? QString() : fmt.mid(dot + 1);
    const int minDec = int(decFmt.count('0'));
    const int maxDec = minDec + int(decFmt.count('#'));
    const int minInt = int(intFmt.count('0'));
    // Halves round away from zero (2.5 shows as 3), not to the even neighbour.
    double a = std::abs(v);
    const double scale = std::pow(10.0, maxDec);
    // From 1e15 on, the scaled value nears the limit up to which a double holds every integer, so
    // the rounding step is left out.
    if (a * scale < 1e15)
        a = std::round(a * scale) / scale;
    QString s = QString::number(a, 'f', maxDec);
    int point = int(s.indexOf('.'));
    if (point >= 0) {
        int keep = int(s.size());
        // Zeros are cut down to the required decimals: "1.5000" under "0.00##" stops at "1.50".
        while (keep - point - 1 > minDec && s[keep - 1] == '0')
            --keep;
        if (keep - point - 1 == 0)
            --keep; // no decimals left: no point either
        s.truncate(keep);
    }
    // The sign is decided on the rounded digits, so -0.001 under "0.00" shows as "0.00" and not
    // "-0.00".
    const bool negative = v < 0 && s.contains(QRegularExpression("[1-9]"));
    point = int(s.indexOf('.') < 0 ? s.size() : s.indexOf('.'));
    QString intPart = s.left(point);
    const QString decPart = s.mid(point + 1);
    // Without a "0" before the point a lone zero is dropped: 0.5 under "#.00" gives ".50".
    if (intPart == "0" && minInt == 0)
        intPart.clear();
    while (intPart.size() < minInt)
        intPart.prepend('0');
    // Separators go in from the right, so the positions still to come do not shift: "1234567" gets
    // one at 4, then one at 1.
    if (intFmt.contains(',') && !fs.thousandSeparator.isNull())
        for (int i = int(intPart.size()) - 3; i > 0; i -= 3)
            intPart.insert(i, fs.thousandSeparator);
    QString out = (negative ? "-" : "") + intPart;
    if (point < s.size())
        out += fs.decimalSeparator + decPart;
    return out;
}
} // namespace

// Works in three steps: the field's value becomes text by its kind, OnClmDisplay may replace it,
// and EditAttr may turn it into a list entry or flag text. Although const, it writes
// RefDescr.KeyValue and sometimes Alignment of the column, so the key belongs to the row read
// last.
QString TeDBGrid::GetText(TeColumn *c, int row) const
{
    ++TextReads;
    QString result;
    // Reset at each call, or a row without a valid key would keep that of the row read before.
    c->RefDescr.KeyValue = "0";
    const int f = c->FieldIndex();
    if (f >= 0) {
        const QVariant v = m_ds->value(row, f);
        const TeFieldKind kind = m_ds->fieldKind(f);
        auto dateFmt = [] { return ProgramFormatSettings().shortDateFormat; };
        if (kind == TeFieldKind::DateTime && !v.isNull()) {
            const QDateTime dt = v.toDateTime();
            result = dt.date().toString(dateFmt());
            if (c->EditAttr & EditAttr::WithTime)
                result += dt.time().toString(" HH:mm");
        } else if ((kind == TeFieldKind::Integer || kind == TeFieldKind::Float) &&
                   (c->EditAttr & EditAttr::ZeroIsEmpty) && !v.isNull() && v.toDouble() == 0) {
            // Tested ahead of the Float branch, which would print the zero with its format.
            result.clear();
        } else if (v.isNull()) {
            result.clear();
        } else if (kind == TeFieldKind::Date) {
            result = v.toDate().toString(dateFmt());
        } else if (kind == TeFieldKind::Float) {
            result = formatFloat(v.toDouble(), m_fieldProps.value(c->FieldName.toUpper()).DisplayFormat);
        } else {
            result = v.toString();
        }
    }
    // Called before the EditAttr step, so a handler can supply the number that a pick list or flag
    // set then translates, even for a column without a field.
    if (OnClmDisplay)
        OnClmDisplay(const_cast<TeDBGrid *>(this), c, row, result);
    if (c->EditAttr & EditAttr::PickList) {
        c->Alignment = Qt::AlignLeft;
        bool ok = false;
        int i = result.trimmed().toInt(&ok);
        if (!ok)
            i = 0;
        // Entries count from 1: "2" shows PickList[1] and sets the key "2". "0", a number past the
        // end or text that is no number shows nothing and leaves the key "0". With an empty list
        // the text stays as it is.
        if (!c->PickList.isEmpty()) {
            if (i <= 0 || i > c->PickList.size()) {
                result.clear();
            } else {
                result = c->PickList[i - 1];
                c->RefDescr.KeyValue = QString::number(i);
            }
        }
    } else if (c->EditAttr & EditAttr::FlagSet) {
        // Text that is empty or no number counts as mask 0, and the key stays "0".
        qint64 mask = 0;
        if (!result.trimmed().isEmpty()) {
            bool ok = false;
            const qint64 n = result.trimmed().toLongLong(&ok);
            if (ok) {
                mask = n;
                c->RefDescr.KeyValue = result;
            }
        }
        result = FlagSetText(c->PickList, mask);
    } else if ((c->EditAttr & EditAttr::Lookup) && !c->SourceField.isEmpty() && m_ds) {
        // The shown text still comes from FieldName; the key is read from SourceField in the same
        // row.
        const int sf = m_ds->fieldIndex(c->SourceField);
        if (sf >= 0)
            c->RefDescr.KeyValue = m_ds->value(row, sf).toString();
    }
    return result;
}

// ---------------------------------------------------------------------------------------------

int TeGridModel::rowCount(const QModelIndex &parent) const
{
    // The model is a flat table, so a valid parent has no rows; a closed dataset has none either.
    if (parent.isValid() || !m_grid->m_ds || !m_grid->m_ds->isActive())
        return 0;
    return m_grid->m_ds->rowCount();
}

int TeGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_grid->ColumnCount();
}

QVariant TeGridModel::data(const QModelIndex &index, int role) const
{
    // Colours, fonts and alignment are not served here, because the delegate takes them from the
    // column itself.
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    TeColumn *c = m_grid->Column(index.column());
    return c ? m_grid->GetText(c, index.row()) : QVariant();
}

QVariant TeGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (o == Qt::Horizontal) {
        TeColumn *c = m_grid->Column(section);
        return c ? c->TitleCaptionFlat() : QVariant();
    }
    // Empty text keeps row numbers out of the indicator column.
    return QString();
}

Qt::ItemFlags TeGridModel::flags(const QModelIndex &index) const
{
    // Without the editable flag the view opens no editor of its own; each column brings its
    // eEditor.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
