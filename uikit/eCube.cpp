/*
 * Shows rows held in memory as a cross-table and a bar chart, arranged by check lists and combo
 * boxes. InitCube must succeed first: it opens the schemes and captions and loads the rows into
 * m_data. A stored scheme then travels through setLayout into the choosers, and currentLayout
 * reads them back for CubePivot, whose result showResult draws. Later changes to the choosers
 * repeat that last stretch without reading the database. While code fills the choosers, m_filling
 * keeps their signals from starting a pivot.
 */
#include "uikit/eCube.h"

#include "core/DbErrorText.h"
#include "core/FibDatabase.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "uikit/eDbGrid.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

namespace
{

QListWidget *fieldList(QWidget *parent, const char *name)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QLatin1String(name));
    l->setMaximumHeight(110);
    return l;
}

// Adding w to the layout moves it into the box, so the parent it was created with is only
// temporary.
QWidget *titled(const QString &title, QWidget *w, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    auto *l = new QLabel(title, box);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    v->addWidget(l);
    v->addWidget(w);
    return box;
}

// Returns the field names kept in UserRole, not the captions on show. They come in list order, so
// the nesting of dimensions follows the list and not the order of ticking.
QStringList checkedFields(const QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->checkState() == Qt::Checked)
            out << l->item(i)->data(Qt::UserRole).toString();
    return out;
}

} // namespace

TfmCube::TfmCube(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("fmCube"));
    setWindowTitle(QStringLiteral("Аналитика данных"));
    resize(1004, 730);
    Position = TPosition::poScreenCenter;

    qrSlices = new TeFibDataSet(this);
    qrSlices->setObjectName(QStringLiteral("qrSlices"));
    qrSlices->setSelectSQL(
        QStringLiteral("select id, name, slice, item from rep_slices where item = :rep_id"));
    qrSlices->AutoUpdateOptions.KeyFields = QStringLiteral("ID");
    qrSlices->AutoUpdateOptions.GeneratorName = QStringLiteral("GEN_ID_REP_SLICES");
    qrSlices->AutoUpdateOptions.UpdateTableName = QStringLiteral("REP_SLICES");
    qrSlices->AutoCommit = true;
    // Stamps the report on the row being posted, so that a scheme added in the grid matches the
    // `item = :rep_id` condition when the list is next read.
    qrSlices->BeforePost = [this](TeFibDataSet &d) { d.FieldByName("ITEM")->setValue(RepId); };

    qrQryColumns = new TeFibDataSet(this);
    qrQryColumns->setObjectName(QStringLiteral("qrQryColumns"));
    // The column order matters: fillChoosers and btCreaColumnsClick read fld_name and clm_name by
    // position, as 1 and 2.
    qrQryColumns->setSelectSQL(
        QStringLiteral("select id, fld_name, clm_name, qry_id from rep_qry_columns where qry_id = :qry_id"));
    qrQryColumns->AutoUpdateOptions.KeyFields = QStringLiteral("ID");
    qrQryColumns->AutoUpdateOptions.GeneratorName = QStringLiteral("GEN_ID_REP_QRY_COLUMNS");
    qrQryColumns->AutoUpdateOptions.UpdateTableName = QStringLiteral("REP_QRY_COLUMNS");
    qrQryColumns->AutoCommit = true;
    qrQryColumns->BeforePost = [this](TeFibDataSet &d) { d.FieldByName("QRY_ID")->setValue(QryId); };

    pages = new QTabWidget(this);
    auto *cross = new QWidget;
    auto *split = new QSplitter(cross);

    // left: schemes and field captions
    auto *left = new QWidget(split);
    auto *lv = new QVBoxLayout(left);
    grSlices = new TeDBGrid(left);
    grSlices->setObjectName(QStringLiteral("grSlices"));
    grSlices->AddColumn(QStringLiteral("NAME"), QStringLiteral("Название"), 200);
    grSlices->SetDataSet(qrSlices);
    grSlices->Loaded();
    lv->addWidget(titled(QStringLiteral("Схемы"), grSlices, left), 1);
    grQryColumns = new TeDBGrid(left);
    grQryColumns->setObjectName(QStringLiteral("grQryColumns"));
    grQryColumns->AddColumn(QStringLiteral("FLD_NAME"), QStringLiteral("Название"), 110);
    grQryColumns->AddColumn(QStringLiteral("CLM_NAME"), QStringLiteral("Заголовок"), 120);
    grQryColumns->SetDataSet(qrQryColumns);
    grQryColumns->Loaded();
    lv->addWidget(titled(QStringLiteral("Настройка колонок"), grQryColumns, left), 2);
    btCreaColumns = new QToolButton(left);
    btCreaColumns->setText(QStringLiteral("Создать описания полей"));
    btCreaColumns->setMinimumHeight(36);
    lv->addWidget(btCreaColumns);
    cbAllFields = new QCheckBox(QStringLiteral("использовать все поля"), left);
    lv->addWidget(cbAllFields);

    // right: the choosers (the cube's tool bar) over the cross-table
    auto *right = new QWidget(split);
    auto *rv = new QVBoxLayout(right);
    auto *bar = new QWidget(right);
    auto *bh = new QHBoxLayout(bar);
    bh->setContentsMargins(0, 0, 0, 0);
    lsRows = fieldList(bar, "lsRows");
    lsCols = fieldList(bar, "lsCols");
    lsMeasures = fieldList(bar, "lsMeasures");
    lsFilter = fieldList(bar, "lsFilter");
    cbDatePart = new QComboBox(bar);
    // The order is tied to the `parts` table in currentLayout and to the index mapping in
    // setLayout; change all three together.
    cbDatePart->addItems(
        {QStringLiteral("День"), QStringLiteral("Месяц"), QStringLiteral("Квартал"), QStringLiteral("Год")});
    cbAgg = new QComboBox(bar);
    // The item index is cast straight to TCubeAgg, so the items must stay in the order of that
    // enum.
    cbAgg->addItems({QStringLiteral("Сумма"), QStringLiteral("Количество"), QStringLiteral("Среднее"),
                     QStringLiteral("Минимум"), QStringLiteral("Максимум")});
    cbFilterField = new QComboBox(bar);
    auto *rowsBox = new QWidget(bar);
    auto *rb = new QVBoxLayout(rowsBox);
    rb->setContentsMargins(0, 0, 0, 0);
    rb->addWidget(titled(QStringLiteral("Строки"), lsRows, rowsBox));
    rb->addWidget(cbDatePart);
    auto *measBox = new QWidget(bar);
    auto *mb = new QVBoxLayout(measBox);
    mb->setContentsMargins(0, 0, 0, 0);
    mb->addWidget(titled(QStringLiteral("Показатели"), lsMeasures, measBox));
    mb->addWidget(cbAgg);
    auto *filtBox = new QWidget(bar);
    auto *fb = new QVBoxLayout(filtBox);
    fb->setContentsMargins(0, 0, 0, 0);
    fb->addWidget(titled(QStringLiteral("Фильтр"), cbFilterField, filtBox));
    fb->addWidget(lsFilter);
    bh->addWidget(rowsBox);
    bh->addWidget(titled(QStringLiteral("Столбцы"), lsCols, bar));
    bh->addWidget(measBox);
    bh->addWidget(filtBox);
    btSaveScheme = new QToolButton(bar);
    btSaveScheme->setToolTip(QStringLiteral("Сохранить схему"));
    btSaveScheme->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    btSaveScheme->setIconSize(QSize(32, 32));
    bh->addWidget(btSaveScheme, 0, Qt::AlignTop);
    rv->addWidget(bar);
    fcGrid1 = new QTableWidget(right);
    fcGrid1->setObjectName(QStringLiteral("fcGrid1"));
    fcGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fcGrid1->horizontalHeader()->setDefaultSectionSize(100);
    rv->addWidget(fcGrid1, 1);
    split->addWidget(left);
    split->addWidget(right);
    split->setSizes({260, 740});
    auto *cl = new QVBoxLayout(cross);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(split);
    pages->addTab(cross, QStringLiteral("Кросс-таблица"));

    fcChart1 = new QChartView(new QChart);
    fcChart1->setObjectName(QStringLiteral("fcChart1"));
    fcChart1->setRenderHint(QPainter::Antialiasing);
    pages->addTab(fcChart1, QStringLiteral("Диаграмма"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    // Row changes signalled during an edit or insert are ignored; otherwise the choosers would be
    // reset from a row still being entered.
    connect(qrSlices, &TeFibDataSet::currentRowChanged, this, [this] {
        if (qrSlices->State() == TeFibDataSet::dsBrowse)
            qrSlicesAfterScroll();
    });
    connect(btCreaColumns, &QToolButton::clicked, this, [this] { btCreaColumnsClick(); });
    connect(btSaveScheme, &QToolButton::clicked, this, [this] { fcGrid1SaveScheme(); });
    // This refills the choosers and applies the stored scheme again, so ticks that were not saved
    // are dropped.
    connect(cbAllFields, &QCheckBox::toggled, this, [this] { qrSlicesAfterScroll(); });
    for (QListWidget *l : {lsRows, lsCols, lsMeasures})
        connect(l, &QListWidget::itemChanged, this, [this] {
            if (!m_filling)
                Rebuild();
        });
    // Turns the ticks into the filter of the chosen field. With values A, B and C, unticking B
    // stores {A, C}; ticking it again makes `all` true and removes the entry, since a field
    // without an entry is unfiltered.
    connect(lsFilter, &QListWidget::itemChanged, this, [this] {
        if (m_filling)
            return;
        const QString field = cbFilterField->currentData().toString();
        QStringList keep;
        bool all = true;
        for (int i = 0; i < lsFilter->count(); ++i) {
            if (lsFilter->item(i)->checkState() == Qt::Checked)
                keep << lsFilter->item(i)->text();
            else
                all = false;
        }
        if (all)
            m_filters.erase(field);
        else
            m_filters[field] = keep;
        Rebuild();
    });
    // Not guarded by m_filling, so refilling the combo in fillChoosers also runs fillFilterValues.
    connect(cbFilterField, &QComboBox::currentIndexChanged, this, [this] { fillFilterValues(); });
    for (QComboBox *c : {cbDatePart, cbAgg})
        connect(c, &QComboBox::currentIndexChanged, this, [this] {
            if (!m_filling)
                Rebuild();
        });
}

TfmCube::~TfmCube() = default;

// Binds the viewer to a report and its query, and loads the rows to analyse. ds must not be null;
// its pointer is not kept. On false the two lists are already open for the new ids, but m_data and
// RepId keep their former values.
bool TfmCube::InitCube(TFibDatabase *db, int repId, int qryId, TeFibDataSet *ds)
{
    QryId = qryId;
    qrSlices->Close();
    qrSlices->setDatabase(db);
    qrSlices->ParamByName(QStringLiteral("rep_id"))->setValue(repId);
    qrSlices->Open();
    qrQryColumns->Close();
    qrQryColumns->setDatabase(db);
    qrQryColumns->ParamByName(QStringLiteral("qry_id"))->setValue(QryId);
    qrQryColumns->Open();
    TeFIBQuery q;
    q.setDatabase(db);
    q.setSQL(QStringLiteral("select qry_text from rep_queries where id = %1").arg(QryId));
    q.ExecQuery();
    // Only the existence of the query row matters here; its text is not read.
    const bool found = !q.Eof();
    q.Close();
    if (!found)
        return false;
    m_data = TCubeData::fromDataSet(*ds);
    // Set after m_data is loaded: on the first call RepId is still 0 while the lists open, so
    // qrSlicesAfterScroll returns early instead of pivoting without data.
    RepId = repId;
    qrSlices->First();
    // Called directly so that the choosers are filled even when First() changes no row, as with a
    // report that has no schemes.
    qrSlicesAfterScroll();
    return true;
}

QString TfmCube::caption(const QString &field) const
{
    // Keys are upper case, so the lookup ignores case; a field without a caption is shown under
    // its own name.
    return m_captions.value(field.toUpper(), field);
}

void TfmCube::fillChoosers()
{
    // captions of the analysed query; a field without one is left out unless every field is wanted
    m_captions.clear();
    QStringList fields;
    if (qrQryColumns->Active())
        for (int r = 0; r < qrQryColumns->rowCount(); ++r) {
            const QString f = qrQryColumns->valueAt(r, 1).toString().trimmed();
            const QString c = qrQryColumns->valueAt(r, 2).toString().trimmed();
            if (!c.isEmpty() && m_data.fieldIndex(f) >= 0) {
                m_captions[f.toUpper()] = c;
                // Takes the spelling used in m_data rather than the one typed in the captions
                // table, so the choosers carry the names of the data.
                fields << m_data.fields[m_data.fieldIndex(f)];
            }
        }
    // With no usable captions all fields are offered, otherwise a new query would show empty
    // choosers.
    if (cbAllFields->isChecked() || fields.isEmpty())
        fields = m_data.fields;
    // Setting the data and check state of an item raises itemChanged, which would otherwise start
    // a pivot for each item added.
    m_filling = true;
    for (QListWidget *l : {lsRows, lsCols, lsMeasures}) {
        l->clear();
        for (const QString &f : fields) {
            auto *it = new QListWidgetItem(caption(f), l);
            it->setData(Qt::UserRole, f);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
        }
    }
    // The combo must be refilled after the lists: its change signal runs fillFilterValues, which
    // leaves m_filling false, so list items added later would start pivots.
    cbFilterField->clear();
    for (const QString &f : fields)
        cbFilterField->addItem(caption(f), f);
    m_filling = false;
}

// Lists the distinct values of the chosen field and ticks those its filter keeps. A field not
// found in the data leaves the list empty.
void TfmCube::fillFilterValues()
{
    m_filling = true;
    lsFilter->clear();
    const QString field = cbFilterField->currentData().toString();
    const int f = m_data.fieldIndex(field);
    if (f >= 0) {
        QStringList values;
        QSet<QString> seen;
        for (const QVariant &v : m_data.columns[size_t(f)]) {
            // Values are compared by their displayed text, so two that look the same share one
            // check box, and the filter stores that text.
            const QString t = CubeDisplayText(v);
            if (!seen.contains(t)) {
                seen.insert(t);
                values << t;
            }
        }
        // Sorted as text, not as numbers: "10" comes before "9".
        values.sort();
        const auto it = m_filters.find(field);
        for (const QString &v : values) {
            auto *item = new QListWidgetItem(v, lsFilter);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // No filter entry means that all values are ticked, the counterpart of the erase in
            // the lsFilter handler.
            item->setCheckState(it == m_filters.end() || it->second.contains(v) ? Qt::Checked
                                                                                : Qt::Unchecked);
        }
    }
    m_filling = false;
}

void TfmCube::qrSlicesAfterScroll()
{
    // RepId stays 0 until InitCube has succeeded, and there is nothing to pivot before that.
    if (RepId == 0)
        return;
    // The lists must be filled before setLayout, which can tick only items that exist. A scheme
    // field missing from them is therefore left out of the pivot.
    fillChoosers();
    TCubeLayout layout;
    if (qrSlices->Active() && !qrSlices->IsEmpty() && !qrSlices->isEof()) {
        const QByteArray slice = qrSlices->FieldByName("SLICE")->value().toByteArray();
        // A blank scheme, such as one just added, keeps the empty layout and is not parsed as
        // JSON.
        if (!QString::fromUtf8(slice).trimmed().isEmpty())
            layout = TCubeLayout::fromJson(slice);
    }
    setLayout(layout);
}

void TfmCube::setLayout(const TCubeLayout &layout)
{
    m_filling = true;
    auto check = [](QListWidget *l, const QStringList &fields) {
        for (int i = 0; i < l->count(); ++i)
            l->item(i)->setCheckState(
                fields.contains(l->item(i)->data(Qt::UserRole).toString(), Qt::CaseInsensitive)
                    ? Qt::Checked
                    : Qt::Unchecked);
    };
    QStringList rows, cols, meas;
    // The form has a single date part for all dates. The last one found wins, columns after rows:
    // rows by month with columns by year select the year, and both are then pivoted by year. Day
    // stands when the layout names none.
    TDatePart part = TDatePart::Day;
    for (const TCubeDim &d : layout.rows) {
        rows << d.field;
        if (d.part != TDatePart::None)
            part = d.part;
    }
    for (const TCubeDim &d : layout.cols) {
        cols << d.field;
        if (d.part != TDatePart::None)
            part = d.part;
    }
    for (const TCubeMeasure &m : layout.measures)
        meas << m.field;
    check(lsRows, rows);
    check(lsCols, cols);
    check(lsMeasures, meas);
    cbDatePart->setCurrentIndex(part == TDatePart::Month     ? 1
                                : part == TDatePart::Quarter ? 2
                                : part == TDatePart::Year    ? 3
                                                             : 0);
    // Only the first measure's function is shown, and currentLayout then applies it to all the
    // measures.
    cbAgg->setCurrentIndex(layout.measures.empty() ? 0 : int(layout.measures.front().agg));
    // Must be in place before fillFilterValues below, which takes its ticks from m_filters.
    m_filters = layout.filters;
    m_filling = false;
    fillFilterValues();
    // The signals were held back above, so the whole layout costs one pivot here.
    Rebuild();
}

TCubeLayout TfmCube::currentLayout() const
{
    TCubeLayout l;
    static const TDatePart parts[] = {TDatePart::Day, TDatePart::Month, TDatePart::Quarter, TDatePart::Year};
    // A combo without a selection has index -1, which the clamp turns into 0, the day.
    const TDatePart part = parts[std::clamp(cbDatePart->currentIndex(), 0, 3)];
    auto dim = [&](const QString &f) {
        const int i = m_data.fieldIndex(f);
        // The first non-null value decides whether the column holds dates. A column of nulls
        // counts as not a date and gets no date part.
        bool isDate = false;
        if (i >= 0)
            for (const QVariant &v : m_data.columns[size_t(i)])
                if (!v.isNull()) {
                    isDate = v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
                    break;
                }
        return TCubeDim{f, isDate ? part : TDatePart::None};
    };
    for (const QString &f : checkedFields(lsRows))
        l.rows.push_back(dim(f));
    for (const QString &f : checkedFields(lsCols))
        l.cols.push_back(dim(f));
    for (const QString &f : checkedFields(lsMeasures))
        l.measures.push_back({f, TCubeAgg(std::clamp(cbAgg->currentIndex(), 0, 4))});
    // Filters go along for all fields that have one, not just the field now chosen in the combo or
    // those on an axis.
    l.filters = m_filters;
    return l;
}

// The result is stored before drawing, since showResult reads m_result.
void TfmCube::Rebuild()
{
    m_result = CubePivot(m_data, currentLayout());
    showResult();
}

void TfmCube::showResult()
{
    const TCubeResult &r = m_result;
    // At least 1, so that the headings and column arithmetic still work when no measure is ticked.
    const int M = std::max(r.measureCount, 1);
    const int R = r.rowCount(), C = r.colCount();
    const TCubeLayout l = currentLayout();
    // An axis without fields has one line of values that is its own total: it is shown once, as the total.
    const bool rowTotalsOnly = l.rows.empty() && R == 1;
    const bool colTotalsOnly = l.cols.empty() && C == 1;
    // Index R is the total row and C the total column. Starting there skips the ordinary lines:
    // with no row fields and R = 1, firstRow is 1 and the table has 1 + 1 - 1 = 1 row.
    const int firstRow = rowTotalsOnly ? R : 0, firstCol = colTotalsOnly ? C : 0;
    auto measureCaption = [&](int m) {
        return m < int(l.measures.size()) ? caption(l.measures[size_t(m)].field) : QString();
    };
    fcGrid1->clear();
    fcGrid1->setRowCount(R + 1 - firstRow);
    // Each column key, and the total, takes M table columns: two keys and two measures give (2 +
    // 1) * 2 = 6.
    fcGrid1->setColumnCount((C + 1 - firstCol) * M);
    QStringList colHeads;
    for (int c = firstCol; c <= C; ++c)
        for (int m = 0; m < M; ++m) {
            QString h = c < C ? r.colKeys[size_t(c)].join(QStringLiteral(" / ")) : QStringLiteral("Итого");
            if (c == C && colTotalsOnly && !measureCaption(m).isEmpty())
                h = measureCaption(m); // the values of one measure: its caption names the column
            else if (M > 1 && !measureCaption(m).isEmpty())
                h += QStringLiteral("\n") + measureCaption(m);
            colHeads << h;
        }
    fcGrid1->setHorizontalHeaderLabels(colHeads);
    QStringList rowHeads;
    for (int i = firstRow; i < R; ++i)
        rowHeads << r.rowKeys[size_t(i)].join(QStringLiteral(" / "));
    rowHeads << QStringLiteral("Итого");
    fcGrid1->setVerticalHeaderLabels(rowHeads);
    // Both loops run up to and including R and C to take in the totals. The inner one uses
    // measureCount, not M, so without measures no cell is read.
    for (int i = firstRow; i <= R; ++i)
        for (int c = firstCol; c <= C; ++c)
            for (int m = 0; m < r.measureCount; ++m) {
                const QVariant v = r.value(i, c, m);
                auto *item = new QTableWidgetItem(CubeDisplayText(v));
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // Totals are bold, except on an axis where the total is the only line and there is
                // nothing to set it apart from.
                if ((i == R && !rowTotalsOnly) || (c == C && !colTotalsOnly)) {
                    QFont f = item->font();
                    f.setBold(true);
                    item->setFont(f);
                }
                // With M = 2 and firstCol = 0, the second measure of column key 1 lands in table
                // column 1 * 2 + 1 = 3, and the totals begin at column 4.
                fcGrid1->setItem(i - firstRow, (c - firstCol) * M + m, item);
            }
    fcGrid1->resizeColumnsToContents();

    // the chart: categories from the rows, a series per column, the first measure
    QChart *chart = fcChart1->chart();
    // Cleared before the return below, so that a pivot without measures or rows leaves an empty
    // chart and not the previous one.
    chart->removeAllSeries();
    for (QAbstractAxis *a : chart->axes())
        chart->removeAxis(a);
    if (r.measureCount == 0 || R == 0)
        return;
    auto *series = new QBarSeries;
    // The loops stop before C and R, so the totals stay out of the bars and do not stretch the
    // scale.
    for (int c = 0; c < C; ++c) {
        QString name = r.colKeys[size_t(c)].join(QStringLiteral(" / "));
        // Without column fields the key is empty, and the series is named after the measure
        // instead.
        auto *set = new QBarSet(name.isEmpty() ? caption(l.measures.front().field) : name);
        for (int i = 0; i < R; ++i)
            *set << r.value(i, c, 0).toDouble();
        series->append(set);
    }
    chart->addSeries(series);
    QStringList cats;
    for (int i = 0; i < R; ++i)
        cats << r.rowKeys[size_t(i)].join(QStringLiteral(" / "));
    auto *ax = new QBarCategoryAxis;
    ax->append(cats);
    // An axis has to belong to the chart before a series can be attached to it, hence addAxis
    // before attachAxis, both here and for the value axis.
    chart->addAxis(ax, Qt::AlignBottom);
    series->attachAxis(ax);
    auto *ay = new QValueAxis;
    chart->addAxis(ay, Qt::AlignLeft);
    series->attachAxis(ay);
    // A lone series without a column key needs no legend.
    chart->legend()->setVisible(C > 1 || !r.colKeys.front().isEmpty());
}

void TfmCube::fcGrid1SaveScheme()
{
    if (!qrSlices->Active() || qrSlices->IsEmpty())
        return;
    try {
        qrSlices->Edit();
        qrSlices->FieldByName("SLICE")->setValue(currentLayout().toJson());
        qrSlices->Post();
    } catch (const EAppError &e) {
        // Leaves edit mode after a failed save, so the row does not stay half changed while the
        // error is shown.
        qrSlices->Cancel();
        ShowAppError(e);
    }
}

void TfmCube::btCreaColumnsClick()
{
    try {
        // The captions of all the fields are added together or not at all.
        TUnitOfWork unit(qrQryColumns->effectiveDatabase());
        for (const QString &f : m_data.fields) {
            bool has = false;
            // Names are compared trimmed and without case, and the rows appended by this loop are
            // searched too, so a field is not added twice.
            for (int r = 0; r < qrQryColumns->rowCount() && !has; ++r)
                has = qrQryColumns->valueAt(r, 1).toString().trimmed().compare(f, Qt::CaseInsensitive) == 0;
            if (has)
                continue;
            qrQryColumns->Append();
            // The caption is left unset. Until the user enters one, fillChoosers treats the field
            // as having no caption.
            qrQryColumns->FieldByName("FLD_NAME")->setValue(f);
            qrQryColumns->Post();
        }
        // Reached only when all the posts succeeded; an exception skips it and destroys the unit
        // uncommitted.
        unit.Commit();
    } catch (const EAppError &e) {
        // Drops the row still being entered before the list is read again. The unit is already
        // gone by now, as unwinding destroys it before the handler runs.
        qrQryColumns->Cancel();
        // The rows posted before the failure went back with the unit: the list is read again.
        try {
            // A second failure here is swallowed, so that the user sees the error that caused the
            // trouble.
            qrQryColumns->FullRefresh();
        } catch (const EAppError &) {
        }
        ShowAppError(e);
    }
}
