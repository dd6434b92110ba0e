// The grid's formula names, its column sum and the opening of its formula and search frames.
#include "core/GeneralUtils.h"
#include "core/LocaleText.h"
#include "core/Rounding.h"
#include "core/StringUtils.h"
#include "core/UiServices.h"
#include "uikit/eDbGrid.h"
#include "uikit/eGrCalc.h"
#include "uikit/eGrSearch.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>

namespace
{
} // namespace

// Resolves the names used in formulas to cell values, sums the selected column and places the
// formula and search frames over the grid. Formula names are read against the selected column and
// the current row, so both must be set before a formula is evaluated. The sum takes its rows from
// RowsToProcess, which turns marks into row numbers through KeyRows. The two frames are created on
// first use and share one tab label, which has to be drawn after its frame is positioned.
bool TeDBGrid::IsNumericField(int f) const
{
    if (!m_ds || f < 0 || f >= m_ds->fieldCount())
        return false;
    const TeFieldKind k = m_ds->fieldKind(f);
    return k == TeFieldKind::Integer || k == TeFieldKind::Float;
}

// Names match in any letter case. An empty optional means that the column, field or row could not
// be resolved, while an unknown identifier comes back as its own text.
std::optional<ExprValue> TeDBGrid::ExprHandleFunc(const QString &identifier,
                                                  const std::vector<ExprValue> *params)
{
    const QString name = identifier.toUpper();
    int curField = -1;
    if (TeColumn *c = Column(SelectedIndex()))
        curField = c->FieldIndex();
    const int row = CurrentRow();
    auto fieldNode = [this, row](int f) -> std::optional<ExprValue> {
        if (!m_ds || f < 0 || row < 0)
            return std::nullopt;
        // A null in a numeric field becomes 0 here, because converting a null variant to double
        // gives 0. Other field kinds yield their text.
        if (IsNumericField(f))
            return ExprValue::fromNumber(m_ds->value(row, f).toDouble());
        return ExprValue::fromText(m_ds->fieldText(row, f));
    };

    if (name == "COLUMN") {
        if (!params || params->empty())
            RaiseParamCountError();
        // The argument is cut to a whole number and shifted by the indicator offset: with an
        // offset of 1, COLUMN(3) reads Column(2).
        const int n = int(params->front().toNumber()) - IndicatorOffset();
        TeColumn *c = Column(n);
        if (!c)
            return std::nullopt;
        return fieldNode(c->FieldIndex());
    }
    if (name == "X") {
        if (curField < 0)
            return ExprValue::fromText(QString());
        return fieldNode(curField);
    }
    if (name == "PREV_VALUE") {
        const QString prev = PrevValue.toString();
        if (IsNumericField(curField)) {
            // The first row of a run has no previous result: a running total starts from 0.
            if (prev.trimmed().isEmpty())
                return ExprValue::fromNumber(0.0);
            return ExprValue::fromNumber(ExprValue::fromText(prev).toNumber());
        }
        return ExprValue::fromText(prev);
    }
    if (name == "ROUND") {
        if (!params || params->size() < 2)
            RaiseParamCountError();
        return ExprValue::fromNumber(NumRound((*params)[0].toNumber(), int((*params)[1].toNumber())));
    }
    if (name == "REPLACE") {
        if (!params || params->size() < 2)
            RaiseParamCountError();
        // The text searched is the selected column's cell in the current row, and the two
        // parameters are what to find and what to put in. With no such cell the search runs on
        // empty text.
        const QString text = (m_ds && curField >= 0 && row >= 0) ? m_ds->fieldText(row, curField) : QString();
        return ExprValue::fromText(StrWordReplace(text, (*params)[0].toText(), (*params)[1].toText()));
    }
    if (name.startsWith('@')) {
        if (!m_ds)
            return std::nullopt;
        // The name is taken from identifier, not from its uppercased copy, so the field lookup
        // gets the original letter case: "@Price" looks up "Price". A negative index ends as an
        // empty optional in fieldNode.
        return fieldNode(m_ds->fieldIndex(identifier.mid(1)));
    }
    return ExprValue::fromText(identifier);
}

// Maps each key's text to its row number. Without a key field the map is empty, so marks then
// match no rows. If two rows have the same key text, the later row wins.
QHash<QString, int> TeDBGrid::KeyRows() const
{
    QHash<QString, int> rows;
    const int f = PrimaryKeyField();
    if (!m_ds || f < 0)
        return rows;
    const int n = m_ds->rowCount();
    rows.reserve(n);
    for (int r = 0; r < n; ++r)
        rows.insert(m_ds->value(r, f).toString(), r);
    return rows;
}

// With no marks every row is returned, in dataset order. With marks, only rows whose keys are
// still found are returned, so the result can be empty.
std::vector<int> TeDBGrid::RowsToProcess(int rangeQuestionId, const char *rangeQuestion)
{
    std::vector<int> out;
    if (!m_ds || !m_ds->isActive())
        return out;
    const int n = m_ds->rowCount();
    if (m_marks.isEmpty()) {
        out.reserve(n);
        for (int r = 0; r < n; ++r)
            out.push_back(r);
        return out;
    }
    // Marks hold the grid's row identity; their rows are found through one pass over the keys, not
    // a walk of the table for each mark.
    const QHash<QString, int> rows = KeyRows();
    bool range = false;
    // The question is asked only for exactly two marks. With marks on rows 7 and 3, Yes gives 3,
    // 4, 5, 6, 7, while No gives 7, 3 in the order of the marks.
    if (m_marks.size() == 2)
        range = MessageBoxes().show(MsgKind::Question, SystemText(rangeQuestionId, rangeQuestion), QString(),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
    if (range && rows.contains(m_marks[0]) && rows.contains(m_marks[1])) {
        // The rows between the marks in dataset order, whichever of them was marked first.
        const int a = rows.value(m_marks[0]), b = rows.value(m_marks[1]);
        for (int r = std::min(a, b); r <= std::max(a, b); ++r)
            out.push_back(r);
        return out;
    }
    for (const QString &k : m_marks) {
        const auto it = rows.constFind(k);
        if (it != rows.constEnd())
            out.push_back(it.value());
    }
    return out;
}

void TeDBGrid::SumColumn()
{
    if (!m_ds || !m_ds->isActive())
        return;
    TeColumn *c = Column(SelectedIndex());
    const int f = c ? c->FieldIndex() : -1;
    // The test for a missing column must come first, since the last test dereferences it. A
    // pick-list column is refused even when its field is numeric.
    if (!c || !IsNumericField(f) || (c->EditAttr & EditAttr::PickList)) {
        MessageBoxes().show(MsgKind::Information, SystemText(115, "Колонка должна иметь числовой тип"),
                            QString(), QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    double sum = 0.0;
    int last = -1;
    for (int r : RowsToProcess(117, "Просуммировать диапазон записей?")) {
        const QVariant v = m_ds->value(r, f);
        if (!v.isNull())
            sum += v.toDouble();
        last = r;
    }
    // The last processed row becomes current, even if its value was null. With no rows the current
    // row stays put and the message shows a sum of zero.
    if (last >= 0)
        m_ds->setCurrentRow(last);
    // A sum as the program shows amounts: two decimals with the locale's separator (a third only where the
    // column's values need it, as weights do).
    QString shown = QString::number(sum, 'f', 3);
    // At most one zero is dropped: 12.5 goes from "12.500" to "12.50", and 1.125 keeps its three
    // decimals.
    if (shown.endsWith('0'))
        shown.chop(1);
    shown.replace('.', ProgramFormatSettings().decimalSeparator);
    MessageBoxes().show(MsgKind::Information, SystemText(20, "Сумма") + " " + shown, QString(), QMessageBox::Ok,
                        QMessageBox::Ok);
}

// The grid is the frame's Qt parent and so deletes it. The explicit hide keeps the frame from
// appearing along with the grid before CalcColumn positions it.
TGrCalcFrm *TeDBGrid::GrCalcFrm()
{
    if (!m_calcFrm) {
        m_calcFrm = new TGrCalcFrm(this);
        m_calcFrm->hide();
    }
    return m_calcFrm;
}

TGrSearchFrm *TeDBGrid::GrSearchFrm()
{
    if (!m_searchFrm) {
        m_searchFrm = new TGrSearchFrm(this);
        m_searchFrm->hide();
    }
    return m_searchFrm;
}

// Reads the frame's position, so call it after setGeometry. Opening the other frame moves and
// renames this same label.
void TeDBGrid::DrawFrameTab(QWidget *frame, const QString &caption)
{
    if (!m_frameTab) {
        m_frameTab = new QLabel(this);
        m_frameTab->setObjectName("FrameTab");
        m_frameTab->setAutoFillBackground(true);
        m_frameTab->setStyleSheet(
            "QLabel { background: #dfe6ee; border: 1px solid #8a9bb0; border-bottom: none;"
            " border-top-left-radius: 4px; border-top-right-radius: 4px; padding: 0; }");
    }
    m_frameTab->setFont(font());
    m_frameTab->setText(caption);
    m_frameTab->setAlignment(Qt::AlignCenter);
    const QFontMetrics fm(m_frameTab->font());
    const int h = fm.height() + 6, w = fm.horizontalAdvance(caption) + 20 + 2;
    // The tab sits directly above the frame, but never above the grid's top edge: a frame at y 20
    // with a tab 22 high puts it at 0.
    m_frameTab->setGeometry(frame->x(), std::max(0, frame->y() - h), w, h);
    m_frameTab->show();
    m_frameTab->raise();
}

void TeDBGrid::HideFrameTab()
{
    if (m_frameTab)
        m_frameTab->hide();
}

void TeDBGrid::CalcColumn()
{
    if (!m_ds || !m_ds->isActive())
        return;
    TGrCalcFrm *frm = GrCalcFrm();
    // Leaves room for the left offset of 12, so in a grid 300 wide the frame gets at most 288.
    const int w = std::min(frm->width(), width() - 12);
    frm->setGeometry(12, horizontalHeader()->height() + 1, w, frm->height());
    frm->show();
    frm->raise();
    frm->FrameEnter();
    frm->edFormula->setFocus();
    DrawFrameTab(frm, SystemText(173, "Расчет колонки"));
}

void TeDBGrid::Search()
{
    if (!m_ds || !m_ds->isActive())
        return;
    TeColumn *c = Column(SelectedIndex());
    if (!c)
        return;
    TGrSearchFrm *frm = GrSearchFrm();
    // Places the frame at the bottom, above a visible scroll bar: a grid 400 high, a frame of 60
    // and a bar of 15 give 324.
    int top = height() - frm->height();
    if (horizontalScrollBar()->isVisible())
        top -= horizontalScrollBar()->height() + 1;
    const int w = std::min(frm->width(), width() - 12);
    frm->setGeometry(12, std::max(0, top), w, frm->height());
    frm->FieldName = c->FieldName;
    // True only when the selected column is the first sort key; a column further down the sort
    // list counts as unsorted.
    frm->Sorted = !m_sortList.empty() && m_sortList.front().column == SelectedIndex();
    frm->show();
    frm->raise();
    frm->FrameEnter();
    frm->sLabel->setText(c->TitleCaptionFlat());
    frm->edText->setFocus();
    viewport()->update();
    DrawFrameTab(frm, SystemText(31, "Поиск"));
}
