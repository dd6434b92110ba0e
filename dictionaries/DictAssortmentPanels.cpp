/*
 * Builds the two side panels of the assortment window, one for an item's barcodes, prices and
 * units, the other for its calculations, their ingredient lines and its seasonal changes. The
 * window calls reopen with an item id to read the rows, while edits ask the m_current callback for
 * the item at the moment they happen. In the composition panel the calculation list drives the
 * ingredient lines: its signals lead to reopenLines, which rereads the lines when the current
 * calculation's id has changed. A BeforePost handler on each dataset writes the parent key, and an
 * OnBegEdit handler on each grid refuses edits while that parent has no id.
 */
#include "dictionaries/DictAssortmentPanels.h"

#include "core/DbErrorText.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "dictionaries/DictFrame.h"
#include "uikit/eDbGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{
// The dataset belongs to owner, so Qt deletes it together with the panel. The select may join
// other tables, but updates go to the one table named here, keyed by ID, with new keys taken from
// the named generator. AutoCommit is set, so the panels contain no commit calls of their own.
TeFibDataSet *panelDataSet(QObject *owner, const char *name, const QString &sql, const char *table,
                           const char *generator)
{
    auto *ds = new TeFibDataSet(owner);
    ds->setObjectName(name);
    ds->setSelectSQL(sql);
    ds->AutoUpdateOptions.UpdateTableName = table;
    ds->AutoUpdateOptions.KeyFields = "ID";
    ds->AutoUpdateOptions.GeneratorName = generator;
    ds->AutoCommit = true;
    return ds;
}

// A captioned grid of a panel.
TeDBGrid *panelGrid(QWidget *parent, QBoxLayout *into, const char *name, const QString &caption)
{
    auto *box = new QWidget(parent);
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(caption, box));
    auto *grid = new TeDBGrid(box);
    grid->setObjectName(name);
    l->addWidget(grid, 1);
    // Equal stretch for the grids of a row; a caller that wants one of them wider changes it
    // afterwards with setStretch.
    into->addWidget(box, 1);
    return grid;
}

// Reopens a detail dataset with one integer parameter, reporting a database error.
void reopenWith(TeFibDataSet *ds, const char *param, int value)
{
    try {
        // The parameter changes between Close and Open, so the rows on show come from the new
        // value. If the open fails, the error is shown here and does not reach the caller, which
        // carries on with its next dataset.
        ds->Close();
        ds->ParamByName(param)->setValue(value);
        ds->Open();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Gives 0 when the dataset is closed, empty or on a row still being inserted, so callers can test
// for a usable parent with a plain "> 0". A row in insert state counts as 0 even if its ID field
// already holds a value, because child rows must not refer to a parent that has not been posted.
int panelCurrentId(const TeFibDataSet *ds)
{
    if (!ds->Active() || ds->IsEmpty() || ds->State() == TeFibDataSet::dsInsert)
        return 0;
    return ds->FieldByName("ID")->value().toInt();
}
} // namespace

TAssortDetailPanel::TAssortDetailPanel(TCurrentItem currentItem, QWidget *parent)
    : QWidget(parent), m_current(std::move(currentItem))
{
    setObjectName("pnHistory");
    qrArticles =
        panelDataSet(this, "qrArticles",
                     "select id, article, assort_id from dict_articles where assort_id=:assort order by id",
                     "DICT_ARTICLES", "GEN_ID_DICT_ARTICLES");
    // The type and currency names come from left joins, so a price without either one still
    // appears. Rows run from the newest date down, and the higher id comes first among prices of
    // the same date.
    qrAssortPrices = panelDataSet(this, "qrAssortPrices",
                                  "select p.id, p.assort_id, p.dat, p.type_price_id, tp.name as "
                                  "type_price_name, p.price, p.portion_price,"
                                  " p.currency_id, c.name as currency_name, p.unused from dict_price_list p"
                                  " left join dict_types_prices tp on tp.id=p.type_price_id left join "
                                  "dict_currency c on c.id=p.currency_id"
                                  " where p.assort_id=:assort order by p.dat desc, p.id desc",
                                  "DICT_PRICE_LIST", "GEN_ID_DICT_PRICE_LIST");
    qrDictUnits =
        panelDataSet(this, "qrDictUnits",
                     "select id, name, koeff, assort_id from dict_units where assort_id=:assort order by id",
                     "DICT_UNITS", "GEN_ID_DICT_UNITS");

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    grArticles = panelGrid(this, row, "grArticles", "Артикулы, штрих-коды");
    grAssortPrices = panelGrid(this, row, "grAssortPrices", "История цен");
    grDictUnits = panelGrid(this, row, "grDictUnits", "Доп.единицы измерения");
    // Index 1 is the price history. The stretches become 1:2:1, so out of 800 pixels it gets about
    // 400 and its neighbours about 200 each, spacing aside.
    row->setStretch(1, 2);

    SetupDictGrid(grArticles, qrArticles, {DictColumn("ARTICLE", "Артикул", EditAttr::Required, 150)});
    QVector<TDictColumn> prices = {
        DictColumn("DAT", "Дата", EditAttr::Required | EditAttr::CalendarDate, 80),
        DictColumn("TYPE_PRICE_NAME", "Тип цены", 0, 110),
        DictColumn("PRICE", "Цена", EditAttr::Number, 80),
        DictColumn("PORTION_PRICE", "Цена за|порцию", EditAttr::Number, 80),
        DictColumn("CURRENCY_NAME", "Валюта", 0, 70),
        DictColumn("UNUSED", "Не исп.", EditAttr::CheckBox, 50),
    };
    // The settings below go by position in the list above: 1 and 4 are the joined type and
    // currency names, 2 and 3 the two prices. Moving a column means changing these indexes too.
    // The format asks for at least two decimals and at most five, so 12.5 reads as 12.50.
    prices[1].readOnly = prices[4].readOnly = true;
    prices[2].displayFormat = prices[3].displayFormat = "######0.00###";
    SetupDictGrid(grAssortPrices, qrAssortPrices, prices);
    // Added with OR after the grid is set up, so the attributes it already has are kept.
    grAssortPrices->GridAttr |= GridAttr::NoInsert;
    QVector<TDictColumn> units = {DictColumn("NAME", "Название", EditAttr::Required, 120),
                                  DictColumn("KOEFF", "Коэфф.", EditAttr::Number, 70)};
    units[1].displayFormat = "#####0.###";
    SetupDictGrid(grDictUnits, qrDictUnits, units);

    // None of the grids has an ASSORT_ID column, so the key has to be filled in here. It is read
    // from m_current when the row is posted, not from the id last given to reopen, and it is
    // written on updates as well as on inserts.
    for (TeFibDataSet *ds : {qrArticles, qrAssortPrices, qrDictUnits})
        ds->BeforePost = [this](TeFibDataSet &d) { d.FieldByName("ASSORT_ID")->setValue(m_current()); };
    // Without a current item the callback gives 0, and a row posted then would carry ASSORT_ID 0,
    // so editing is refused before it starts.
    for (TeDBGrid *g : {grArticles, grAssortPrices, grDictUnits})
        g->OnBegEdit = [this](TeDBGrid *, const QString &) { return m_current() > 0; };
}

void TAssortDetailPanel::loaded()
{
    for (TeDBGrid *g : {grArticles, grAssortPrices, grDictUnits})
        g->Loaded();
}

void TAssortDetailPanel::reopen(int assortId)
{
    // The barcodes are read even while the panel is hidden. The early return below leaves the
    // other two datasets as they were, possibly with the rows of an earlier item, so reopen has to
    // be called again once the panel is shown.
    reopenWith(qrArticles, "assort", assortId);
    // isHidden tells whether the panel itself was hidden; a panel that is out of sight just
    // because its parent is not visible does not count as hidden.
    if (isHidden())
        return;
    reopenWith(qrAssortPrices, "assort", assortId);
    reopenWith(qrDictUnits, "assort", assortId);
}

void TAssortDetailPanel::closeData()
{
    for (TeFibDataSet *ds : {qrArticles, qrAssortPrices, qrDictUnits})
        ds->Close();
}

TAssortCompositionPanel::TAssortCompositionPanel(TCurrentItem currentItem, QWidget *parent)
    : QWidget(parent), m_current(std::move(currentItem))
{
    setObjectName("pnCalc");
    qrHdCalc = panelDataSet(this, "qrHdCalc",
                            "select h.id, h.dat, h.assort_id, h.department_id, d.name as department_name"
                            " from jrn_hd_calc h left join dict_partners d on d.id=h.department_id"
                            " where h.assort_id=:assort order by h.dat, h.id",
                            "JRN_HD_CALC", "GEN_ID_JRN_HD_CALC");
    // The lines depend on a calculation, not on the item: the parameter is doc, which reopenLines
    // fills from currentCalc. The name and unit come from the ingredient's own record through the
    // join.
    qrRcCalc = panelDataSet(this, "qrRcCalc",
                            "select r.id, r.doc_id, r.assort_id, a.name as assort_name, r.norm, a.unit_name"
                            " from jrn_rc_calc r left join dict_assortment a on a.id=r.assort_id"
                            " where r.doc_id=:doc order by r.id",
                            "JRN_RC_CALC", "GEN_ID_JRN_RC_CALC");
    // The item takes the role of the ingredient here: ingr_id is the item itself, and repl_ingr_id
    // is the item that replaces it, whose name is joined in.
    qrSeasonNormDiff =
        panelDataSet(this, "qrSeasonNormDiff",
                     "select s.id, s.ingr_id, s.date_start, s.date_stop, s.diff, s.repl_ingr_id, a.name as "
                     "repl_name, s.norma"
                     " from dict_season_norm_diff s left join dict_assortment a on a.id=s.repl_ingr_id"
                     " where s.ingr_id=:ingr order by s.date_start, s.id",
                     "DICT_SEASON_NORM_DIFF", "GEN_ID_SEASON_NORM_DIFF");

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    pcCalc = new QTabWidget(this);
    pcCalc->setObjectName("pcCalc");
    row->addWidget(pcCalc, 1);
    auto *tsCalc = new QWidget(pcCalc);
    tsCalc->setObjectName("tsCalc");
    auto *calcRow = new QHBoxLayout(tsCalc);
    calcRow->setContentsMargins(2, 2, 2, 2);
    grHdCalc = panelGrid(tsCalc, calcRow, "grHdCalc", "Калькуляции по датам");
    grRcCalc = panelGrid(tsCalc, calcRow, "grRcCalc", "Нормы расхода");
    calcRow->setStretch(1, 2);
    pcCalc->addTab(tsCalc, "Калькуляции");
    auto *tsSeason = new QWidget(pcCalc);
    tsSeason->setObjectName("tsSeasonNormDiff");
    auto *seasonRow = new QHBoxLayout(tsSeason);
    seasonRow->setContentsMargins(2, 2, 2, 2);
    grSeasonNormDiff = new TeDBGrid(tsSeason);
    grSeasonNormDiff->setObjectName("grSeasonNormDiff");
    seasonRow->addWidget(grSeasonNormDiff);
    pcCalc->addTab(tsSeason, "Сезонные изменения");

    auto *buttons = new QVBoxLayout;
    row->addLayout(buttons);
    btCalcByGroup = new QPushButton("Калькуляционные\nкарты по группе", this);
    btCalcByGroup->setObjectName("btCalcByGroup");
    btCalcByAssort = new QPushButton("Калькуляционные\nкарты по списку\nассортимента", this);
    btCalcByAssort->setObjectName("btCalcByAssort");
    buttons->addWidget(btCalcByGroup);
    buttons->addWidget(btCalcByAssort);
    buttons->addStretch(1);

    // A lookup column shows the joined name while the choice is stored in the id field beside it,
    // here DEPARTMENT_NAME over DEPARTMENT_ID.
    SetupDictGrid(
        grHdCalc, qrHdCalc,
        {DictColumn("DAT", "Дата", EditAttr::Required | EditAttr::CalendarDate, 80),
         DictLookup("DEPARTMENT_NAME", "Подразделение", "DEPARTMENT_ID", "DICT_PARTNERS", 3, 0, 140)});
    QVector<TDictColumn> lines = {
        DictLookup("ASSORT_NAME", "Ингредиент", "ASSORT_ID", "DICT_ASSORTMENT", 18, EditAttr::Required, 200),
        DictColumn("NORM", "Норма", EditAttr::Number, 80), DictColumn("UNIT_NAME", "Ед.", 0, 50)};
    lines[1].displayFormat = "#####0.000";
    lines[2].readOnly = true; // the ingredient's own unit
    SetupDictGrid(grRcCalc, qrRcCalc, lines);
    QVector<TDictColumn> season = {
        DictColumn("DATE_START", "Дата с", EditAttr::Required | EditAttr::CalendarDate, 80),
        DictColumn("DATE_STOP", "Дата по", EditAttr::CalendarDate, 80),
        DictColumn("DIFF", "%|отклонения", EditAttr::Number, 80),
        DictLookup("REPL_NAME", "Заменить на", "REPL_INGR_ID", "DICT_ASSORTMENT", 18, 0, 200),
        DictColumn("NORMA", "В кол-ве", EditAttr::Number, 80)};
    season[4].displayFormat = "#####0.000##";
    SetupDictGrid(grSeasonNormDiff, qrSeasonNormDiff, season);

    // the keys that tie a row to its item or calculation are set before every post, whatever the row holds
    qrHdCalc->BeforePost = [this](TeFibDataSet &d) { d.FieldByName("ASSORT_ID")->setValue(m_current()); };
    qrSeasonNormDiff->BeforePost = [this](TeFibDataSet &d) {
        d.FieldByName("INGR_ID")->setValue(m_current());
    };
    // The calculation is asked for at the moment of posting. The OnBegEdit handler of this grid
    // keeps currentCalc from being 0 when an edit begins, so a calculation has to be posted before
    // lines can be entered under it.
    qrRcCalc->BeforePost = [this](TeFibDataSet &d) { d.FieldByName("DOC_ID")->setValue(currentCalc()); };
    grHdCalc->OnBegEdit = [this](TeDBGrid *, const QString &) { return m_current() > 0; };
    grSeasonNormDiff->OnBegEdit = [this](TeDBGrid *, const QString &) { return m_current() > 0; };
    grRcCalc->OnBegEdit = [this](TeDBGrid *, const QString &) { return currentCalc() > 0; };
    grRcCalc->OnEndEdit = [this](TeDBGrid *, const QString &field, bool &) {
        // a line without a unit takes its ingredient's, whether the cell or the whole row was edited
        if (field.compare("ASSORT_NAME", Qt::CaseInsensitive) == 0 ||
            field.compare("ALL", Qt::CaseInsensitive) == 0)
            unitOfLine();
        return true;
    };
    // rows copied or loaded as fixed values join the current calculation as new rows
    grRcCalc->OnGetFixedClmValue = [this](TeDBGrid *, const QString &field, const QVariant &v) -> QVariant {
        // A copied row brings the DOC_ID of the calculation it came from; keeping that value would
        // attach the copy to the old calculation.
        if (field.compare("DOC_ID", Qt::CaseInsensitive) == 0)
            return currentCalc();
        if (field.compare("ID", Qt::CaseInsensitive) == 0)
            return QVariant(); // a new key from the generator
        return v;
    };
    // Three signals lead to reopenLines because the current calculation can change by moving to
    // another row, by opening the list, or by posting a new row, whose id becomes usable without a
    // move. Several may fire for one action, and reopenLines ignores the repeats.
    connect(qrHdCalc, &TeFibDataSet::currentRowChanged, this, [this] { reopenLines(); });
    connect(qrHdCalc, &TeFibDataSet::opened, this, [this] { reopenLines(); });
    connect(qrHdCalc, &TeFibDataSet::stateChanged, this, [this] {
        // Other states are skipped, so starting to edit a calculation does not touch its lines.
        if (qrHdCalc->State() == TeFibDataSet::dsBrowse)
            reopenLines(); // a calculation just posted has its id now
    });
}

void TAssortCompositionPanel::loaded()
{
    for (TeDBGrid *g : {grHdCalc, grRcCalc, grSeasonNormDiff})
        g->Loaded();
}

int TAssortCompositionPanel::currentCalc() const
{
    return panelCurrentId(qrHdCalc);
}

void TAssortCompositionPanel::reopen(int assortId)
{
    // Opening the list already brings in the lines through the opened signal. The rows are sorted
    // by date ascending, so First settles on the oldest calculation.
    reopenWith(qrHdCalc, "assort", assortId);
    qrHdCalc->First();
    reopenWith(qrSeasonNormDiff, "ingr", assortId);
}

void TAssortCompositionPanel::reopenLines()
{
    // For example, going from calculation 7 to a new row gives 0, and the lines are reopened with
    // doc 0, which takes those of 7 off the screen. When the new row is posted as 8, the change to
    // dsBrowse calls this again and the lines are read for 8.
    const int doc = currentCalc();
    // Lines already open for the same calculation are not read again, which spares a query and
    // leaves the cursor in place. To force a fresh read for the same id, close qrRcCalc first.
    if (qrRcCalc->Active() && qrRcCalc->ParamByName("doc")->value().toInt() == doc &&
        qrRcCalc->State() != TeFibDataSet::dsInactive)
        return;
    reopenWith(qrRcCalc, "doc", doc);
}

// UNIT_NAME comes from the join in the select, so a line just typed has none until it is read
// again. This fills it from the ingredient's record in the meantime. A unit already present is
// left alone, and so is a line with no ingredient chosen.
void TAssortCompositionPanel::unitOfLine()
{
    TFibField *unit = qrRcCalc->FieldByName("UNIT_NAME");
    const int ingredient = qrRcCalc->FieldByName("ASSORT_ID")->value().toInt();
    if (!unit->value().toString().isEmpty() || ingredient <= 0)
        return;
    try {
        const auto row =
            Db::SelectOne("select unit_name from dict_assortment where id=" + QString::number(ingredient));
        // If the ingredient has no record, the unit simply stays empty.
        if (row)
            unit->setValue(row->value("unit_name"));
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

void TAssortCompositionPanel::closeData()
{
    for (TeFibDataSet *ds : {qrRcCalc, qrHdCalc, qrSeasonNormDiff})
        ds->Close();
}
