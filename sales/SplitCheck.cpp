/*
 * Shows two checks side by side and moves rows between them, leaving the database changes to the
 * TSplitCheckService member. The ids held there, sourceId and targetId, decide what each grid
 * shows, so FormShow has to set the source before the buttons have anything to work on. Choosing
 * or making a target ends in setTarget, which stores the id and loads the right side. Both move
 * buttons go through move(), which hands the selected row and the typed quantity to the service
 * and then reloads both grids with reopen(). The quantity stays plain text here; the service
 * interprets it.
 */
#include "sales/SplitCheck.h"
#include "sales/SalesButton.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/CheckOperations.h"
#include "sales/ChoiceCheck.h"
#include "uikit/digits.h"
#include "uikit/eDbGrid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

QPushButton *splitButton(const QString &caption, QWidget *parent, const char *name, int w = 64)
{
    return SalesButton(caption, parent, name, QSize(w, 48));
}

// The colour callback keeps a reference to ds, so the data set has to be alive whenever the grid
// paints. The two callers pass members of the form that owns the grid.
TeDBGrid *splitRowsGrid(QWidget *parent, const char *name, TeFibDataSet &ds)
{
    auto *g = new TeDBGrid(parent);
    g->setObjectName(QLatin1String(name));
    g->AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование товара"), 220);
    g->AddColumn(QStringLiteral("UNIT_NAME"), QStringLiteral("Ед."), 50);
    g->AddColumn(QStringLiteral("CNT"), QStringLiteral("Кол"), 70);
    g->AddColumn(QStringLiteral("SUMMA"), QStringLiteral("Сумма"), 80);
    g->FieldProps(QStringLiteral("CNT")).DisplayFormat = QStringLiteral("######0.0###");
    g->FieldProps(QStringLiteral("SUMMA")).DisplayFormat = QStringLiteral("0.00");
    g->ReadOnly = true;
    g->RowHeight = 30;
    // On a small screen the name column is narrow: a long name wraps onto more lines instead of being cut.
    g->RowsFitText = true;
    g->GridAttr = GridAttr::NoEdit | GridAttr::NoDelete | GridAttr::NoInsert;
    g->iniFileName = QStringLiteral("-");
    // A rejected row is struck out in grey.
    g->OnGetCellColor = [&ds](TeDBGrid *grid, const QString &, QColor &font, QFont &style) {
        // The row being painted is used, not the current one: the callback runs for cells of other
        // rows too, and the cursor row would give them all the same look.
        const int row = grid->PaintingRow();
        const auto &cols = ds.columns();
        for (int i = 0; i < cols.size(); ++i)
            if (cols[i].name.compare(QLatin1String("reject"), Qt::CaseInsensitive) == 0 &&
                ds.valueAt(row, i).toInt() == 1) {
                font = QColor(128, 128, 128);
                style.setStrikeOut(true);
            }
    };
    g->SetDataSet(&ds);
    g->Loaded();
    return g;
}

// Answers the id of the row under the cursor, or 0 when the data set is closed or empty, has no
// current row or has no id column. Callers treat 0 as "nothing selected". It serves both the check
// rows and the list of checks in the picker.
int splitCurrentId(const TeFibDataSet &ds)
{
    if (!ds.Active() || ds.IsEmpty() || ds.currentRow() < 0)
        return 0;
    const auto &cols = ds.columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
            return ds.valueAt(ds.currentRow(), i).toInt();
    return 0;
}

} // namespace

TSplitCheckFrm::TSplitCheckFrm(TCheckOperations &ops, QWidget *parent)
    : TeForm(parent), service(ops), m_ops(ops)
{
    setObjectName(QStringLiteral("SplitCheckFrm"));
    setWindowTitle(QStringLiteral("Разделение счета"));
    // The window deletes itself on closing, so it must be created with new and not touched after
    // it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    Position = TPosition::poScreenCenter;
    // The same 1024 by 688 are the divisors of ScaleX and ScaleY in event() and the size given to
    // FitToScreenRoom; a new design size has to be changed in all these places.
    resize(1024, 688);
    // Both sides run the same query and differ in :doc, which reopen() sets before opening. The
    // left joins keep a row whose goods, group or reject type is not found, and jrn.id settles the
    // order of rows with equal ord, so a reload doesn't shuffle them.
    for (TeFibDataSet *ds : {&qrSourceCheck, &qrTargetCheck})
        ds->setSelectSQL(QStringLiteral(
            "select jrn.*, t.name, t.unit_name, t.portion_sz, g.attributes, r.name as reject_name "
            "from jrn_rc_checks jrn left join dict_assortment t on t.id=jrn.assort_id "
            "left join dict_groups g on g.id=t.grp_id left join dict_reject_types r on "
            "r.id=jrn.reject_type_id "
            "where jrn.doc_id=:doc order by jrn.ord, jrn.id"));

    auto *root = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    edSourceSch = new QLineEdit(this);
    edSourceSch->setObjectName(QStringLiteral("edSourceSch"));
    edSourceSch->setReadOnly(true);
    btSchChoice = splitButton(QStringLiteral("переместить в"), this, "btSchChoice", 130);
    edTargetSch = new QLineEdit(this);
    edTargetSch->setObjectName(QStringLiteral("edTargetSch"));
    edTargetSch->setReadOnly(true);
    btNew = splitButton(QStringLiteral("новый счет"), this, "btNew", 120);
    btClose = splitButton(QStringLiteral("закрыть"), this, "btClose", 100);
    top->addWidget(new QLabel(QStringLiteral("счет"), this));
    top->addWidget(edSourceSch, 1);
    top->addWidget(btSchChoice);
    top->addWidget(edTargetSch, 1);
    top->addWidget(btNew);
    top->addStretch();
    top->addWidget(btClose);
    root->addLayout(top);

    auto *centre = new QHBoxLayout;
    grSourceCheck = splitRowsGrid(this, "grSourceCheck", qrSourceCheck);
    grTargetCheck = splitRowsGrid(this, "grTargetCheck", qrTargetCheck);
    // The pad keeps its own width; the two checks' rows share the rest.
    auto *padPanel = new QWidget(this);
    padPanel->setObjectName(QStringLiteral("plPad"));
    auto *pad = new QVBoxLayout(padPanel);
    pad->setContentsMargins(0, 0, 0, 0);
    edCnt = new QLineEdit(this);
    edCnt->setObjectName(QStringLiteral("edCnt"));
    edCnt->setAlignment(Qt::AlignRight);
    QFont big = edCnt->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    edCnt->setFont(big);
    pad->addWidget(edCnt);
    auto *digits = new QGridLayout;
    // The two arrays run in parallel: the name and the caption of a button share an index, and the
    // loop below counts on eleven entries in each.
    const char *names[] = {"bt_7", "bt_8", "bt_9", "bt_4", "bt_5", "bt_6",
                           "bt_1", "bt_2", "bt_3", "bt_0", "bt_pt"};
    const QString captions[] = {"7", "8", "9", "4", "5", "6", "1", "2", "3", "0", ","};
    for (int i = 0; i < 11; ++i) {
        QPushButton *b = splitButton(captions[i], this, names[i], 56);
        const QString c = captions[i];
        // The caption is captured by value because the array is gone once the constructor returns.
        connect(b, &QPushButton::clicked, this, [this, c] { bt_1Click(c); });
        digits->addWidget(b, i / 3, i % 3);
    }
    bt_bs = splitButton(QStringLiteral("<-"), this, "bt_bs", 56);
    digits->addWidget(bt_bs, 3, 2);
    pad->addLayout(digits);
    bt05 = splitButton(QStringLiteral("0,5"), this, "bt05");
    pad->addWidget(bt05);
    btAdd = splitButton(QStringLiteral(">>"), this, "btAdd");
    btRemove = splitButton(QStringLiteral("<<"), this, "btRemove");
    pad->addWidget(btAdd);
    pad->addWidget(btRemove);
    pad->addStretch();
    // Each check's rows with its total under them.
    auto side = [this](TeDBGrid *grid, QLabel *&total, const char *name) {
        auto *v = new QVBoxLayout;
        // total is a reference to the member pointer, so this assignment is what fills lbSourceSum
        // or lbTargetSum. reopen() uses both labels without testing them.
        total = new QLabel(this);
        total->setObjectName(QLatin1String(name));
        QFont f = total->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        total->setFont(f);
        total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->addWidget(grid, 1);
        v->addWidget(total);
        return v;
    };
    centre->addLayout(side(grSourceCheck, lbSourceSum, "lbSourceSum"), 1);
    padPanel->setFixedWidth(200);
    centre->addWidget(padPanel);
    centre->addLayout(side(grTargetCheck, lbTargetSum, "lbTargetSum"), 1);
    root->addLayout(centre, 1);

    connect(btSchChoice, &QPushButton::clicked, this, [this] { btSchChoiceClick(); });
    connect(btNew, &QPushButton::clicked, this, [this] { btNewClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { close(); });
    connect(btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
    connect(btRemove, &QPushButton::clicked, this, [this] { btRemoveClick(); });
    connect(bt_bs, &QPushButton::clicked, this, [this] { bt_bsClick(); });
    connect(bt05, &QPushButton::clicked, this, [this] { bt05Click(); });

    // Set as a replaceable function, so an opener can supply another way to choose. The picker
    // lives on the stack, so the id is read from its data set before it goes out of scope.
    chooseTarget = [this]() -> int {
        TChoiceCheckFrm picker(this);
        DbParams params;
        // The condition text and its parameters are produced together: without the right to
        // others' checks the text names two more parameters, and params holds their values.
        const QString where = service.targetCondition(params);
        picker.qrJrnHdChecks.Close();
        picker.qrJrnHdChecks.Conditions.ByName(QStringLiteral("filter")).Value = where;
        picker.qrJrnHdChecks.Conditions.ByName(QStringLiteral("filter")).Enabled = true;
        picker.qrJrnHdChecks.ApplyConditions();
        // Values are set once ApplyConditions has put the filter into the statement, as parameters
        // like :split_wd come from the filter text. A name the statement doesn't have is skipped.
        for (auto it = params.begin(); it != params.end(); ++it)
            if (TFibParam *p = picker.qrJrnHdChecks.ParamByName(it.key()))
                p->setValue(it.value());
        picker.qrJrnHdChecks.Open();
        if (picker.exec() != QDialog::Accepted)
            return 0;
        return splitCurrentId(picker.qrJrnHdChecks);
    };
    Loaded();
}

bool TSplitCheckFrm::event(QEvent *e)
{
    if (e->type() == QEvent::Show) {
        // The controls are scaled to a small screen, but the window keeps the screen's room (scaling it
        // too would leave it smaller than the screen it was fitted to).
        FitToScreenRoom(this, QSize(1024, 688));
        // The name takes what the unit, the quantity and the sum leave (each as wide as its texts), so the
        // sum is always in sight and a small screen still has room for the names.
        for (TeDBGrid *g : {grSourceCheck, grTargetCheck}) {
            QHeaderView *h = g->horizontalHeader();
            h->setSectionResizeMode(0, QHeaderView::Stretch);
            const QFontMetrics fm(g->font());
            // Sample texts for columns 1 to 3, hence the index c - 1. Each column gets the wider
            // of its sample and its header caption, plus 14 pixels of margin.
            const char *widest[] = {"порц.", "999,000", "99999,00"};
            for (int c = 1; c < g->model()->columnCount() && c <= 3; ++c)
                h->resizeSection(c, std::max(fm.horizontalAdvance(QString::fromUtf8(widest[c - 1])),
                                             QFontMetrics(h->font()).horizontalAdvance(
                                                 g->model()->headerData(c, Qt::Horizontal).toString())) +
                                        14);
        }
    }
    // The window is only ever shrunk here, each direction by itself. With 800 pixels available,
    // ScaleX becomes 800 / 1024 = 0.78125, while a screen of 1024 or more leaves it alone. The
    // scale is computed from width() after the resize, so it follows the size really reached.
    if (e->type() == WM_FORM_PREPARE) {
        const QSize avail = ClientAreaOnScreen(this);
        if (width() > avail.width()) {
            resize(avail.width(), height());
            ScaleX = width() / 1024.0;
        }
        if (height() > avail.height()) {
            resize(width(), avail.height());
            ScaleY = height() / 688.0;
        }
    }
    return TeForm::event(e);
}

// Reloads one side for the check doc and puts the cursor back. With doc 0 the data set stays
// closed and the total blank, which move() later recognises as a missing check.
void TSplitCheckFrm::reopen(TeFibDataSet &ds, int doc)
{
    // The id and the position have to be read before Close, which ends access to the current row.
    const int keep = splitCurrentId(ds);
    const int keepRow = ds.Active() ? ds.currentRow() : 0;
    QLabel *total = &ds == &qrSourceCheck ? lbSourceSum : lbTargetSum;
    ds.Close();
    total->clear();
    if (doc <= 0)
        return;
    ds.ParamByName(QStringLiteral("doc"))->setValue(doc);
    ds.Open();
    // The same row after a move; a row moved whole leaves the cursor where it stood, on the next one.
    if (keep <= 0 || !ds.Locate(QStringLiteral("ID"), keep)) {
        ds.First();
        // If the last of three rows (position 2) was moved whole, two rows remain and the clamp
        // gives position 1, the new last row.
        if (keep > 0 && ds.rowCount() > 0)
            ds.setCurrentRow(std::clamp(keepRow, 0, int(ds.rowCount()) - 1));
    }
    // The total is the sum stored in the check header, not an addition of the rows shown.
    const auto hd =
        Db::SelectOne(QStringLiteral("select summa from jrn_hd_checks where id=:id"), {{"id", doc}});
    total->setText(QStringLiteral("Итого: ") +
                   QLocale().toString(hd ? hd->value(QStringLiteral("summa")).toDouble() : 0.0, 'f', 2));
}

void TSplitCheckFrm::FormShow(int sourceCheckId)
{
    service.setSource(sourceCheckId);
    const auto hd =
        Db::SelectOne(QStringLiteral("select num from jrn_hd_checks where id=:id"), {{"id", sourceCheckId}});
    edSourceSch->setText(hd ? hd->value(QStringLiteral("num")).toString() : QString());
    // The service's id is used, not the argument: setSource leaves 0 for a check that isn't found,
    // and the left side then stays closed.
    reopen(qrSourceCheck, service.sourceId);
    setTarget(0);
}

// Also accepts 0, which forgets the target: the number is blanked without a query and reopen()
// closes the right side.
void TSplitCheckFrm::setTarget(int checkId)
{
    service.targetId = checkId;
    const auto hd = checkId > 0 ? Db::SelectOne(QStringLiteral("select num from jrn_hd_checks where id=:id"),
                                                {{"id", checkId}})
                                : std::nullopt;
    edTargetSch->setText(hd ? hd->value(QStringLiteral("num")).toString() : QString());
    reopen(qrTargetCheck, checkId);
}

void TSplitCheckFrm::btSchChoiceClick()
{
    if (service.sourceId <= 0 || !chooseTarget)
        return;
    const int id = chooseTarget();
    // A cancelled choice answers 0 and keeps the target that was already set.
    if (id > 0)
        setTarget(id);
}

void TSplitCheckFrm::btNewClick()
{
    int id = 0;
    // Opened from the order entry, the new check is made by its callback, so the discount basis
    // has to be copied afterwards as a separate step. NewTargetCheck does both in one unit of
    // work. An empty callback leaves id at 0 and the target unchanged.
    if (CallModuleName == QLatin1String("MakeSales")) {
        if (newOrderEntryCheck)
            id = newOrderEntryCheck();
        if (id > 0)
            service.AdoptDiscountBasis(id);
    } else {
        id = service.NewTargetCheck();
    }
    if (id > 0)
        setTarget(id);
}

// from only tells which grid's current row is meant. The direction isn't passed on: MoveRow works
// it out from the check the row belongs to.
void TSplitCheckFrm::move(TeFibDataSet &from)
{
    if (!qrSourceCheck.Active() || !qrTargetCheck.Active() || service.targetId <= 0) {
        MessageBoxes().show(MsgKind::Information, QStringLiteral("Укажите счет."), QString(),
                            QMessageBox::Cancel, QMessageBox::Cancel);
        return;
    }
    const int rowId = splitCurrentId(from);
    if (rowId <= 0)
        return;
    // Whatever the result, the entry is cleared and both sides are reloaded, so after a refusal
    // because of a change at another workstation the grids show the rows as they now stand.
    service.MoveRow(rowId, edCnt->text());
    edCnt->clear();
    reopen(qrTargetCheck, service.targetId);
    reopen(qrSourceCheck, service.sourceId);
    emit m_ops.refreshCheck(this);
}

void TSplitCheckFrm::btAddClick()
{
    move(qrSourceCheck);
}

void TSplitCheckFrm::btRemoveClick()
{
    move(qrTargetCheck);
}

// Shared by the ten digits and the comma. The character goes in at the cursor and replaces any
// selected text.
void TSplitCheckFrm::bt_1Click(const QString &caption)
{
    edCnt->insert(caption.left(1));
}

void TSplitCheckFrm::bt_bsClick()
{
    edCnt->backspace();
}

// Replaces the entry instead of adding to it. With the cursor at the end, a following 5 gives
// 0,55.
void TSplitCheckFrm::bt05Click()
{
    edCnt->setText(QStringLiteral("0,5"));
    edCnt->setCursorPosition(edCnt->text().size());
}

// The module name and the callback are set before the window runs because btNewClick reads them on
// each press. exec() returns when the window is closed.
void RunSplitCheck(TCheckOperations &ops, int sourceCheckId, const QString &callModuleName,
                   std::function<int()> newOrderEntryCheck, QWidget *parent)
{
    auto *w = new TSplitCheckFrm(ops, parent);
    w->CallModuleName = callModuleName;
    w->newOrderEntryCheck = std::move(newOrderEntryCheck);
    w->FormShow(sourceCheckId);
    w->exec();
}
