/*
 * Turns a descriptor into a working dictionary window. The constructor builds what never changes:
 * the data set, either a grid or a tree on it, and the column of buttons. What depends on the
 * user's rights or on whether a row is being chosen is settled in showEvent, each time the window
 * appears, along with opening the data. Exactly one of m_grid and m_tree is set, so code that uses
 * them has to test which.
 */
#include "dictionaries/DictFrame.h"

#include "core/DbErrorText.h"
#include "core/Session.h"
#include "core/eFibQuery.h"
#include "dictionaries/PartnerCardFrm.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbTree.h"
#include "uikit/eEdit.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

// Each side is limited separately and nothing is ever enlarged: a window of 1000 by 560 on an
// available area of 800 by 600 becomes 800 by 560. The position is left alone.
void ShrinkToScreen(QWidget *w)
{
    QScreen *s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect avail = s->availableGeometry();
    if (w->width() > avail.width() || w->height() > avail.height())
        w->resize(std::min(w->width(), avail.width()), std::min(w->height(), avail.height()));
}

void SetupDictGrid(TeDBGrid *grid, TeFibDataSet *ds, const QVector<TDictColumn> &columns)
{
    for (const TDictColumn &dc : columns) {
        TeColumn *c = grid->AddColumn(dc.field, dc.title, dc.width);
        c->EditAttr = dc.editAttr;
        c->PickList = dc.pickList;
        c->ReadOnly = dc.readOnly;
        c->Visible = dc.visible;
        if (!dc.sourceField.isEmpty()) {
            c->SourceField = dc.sourceField;
            c->RefDescr.TableName = dc.refTable;
            c->RefDescr.KeyFields = dc.refKey;
            c->RefDescr.ResultField = dc.refResult;
            c->RefDescr.RefObjId = dc.refObjId;
            // Added with OR after the descriptor's attributes were assigned above; the other way
            // round, the assignment would wipe it out.
            if (dc.refObjId)
                c->EditAttr |= EditAttr::RefWindow;
        }
        if (!dc.displayFormat.isEmpty())
            grid->FieldProps(dc.field).DisplayFormat = dc.displayFormat;
    }
    grid->iniFileName = QStringLiteral("-");
    grid->SetDataSet(ds);
}

void SetBigFont(TeDBGrid *grid)
{
    QFont f = grid->font();
    f.setPointSize(12);
    grid->setFont(f);
    for (int i = 0; i < grid->ColumnCount(); ++i)
        grid->Column(i)->Font = f;
    grid->RowHeight = 30;
    grid->LoadUserFonts();
}

TDictFrm::TDictFrm(const TDictDescriptor &d, QWidget *parent) : TeForm(parent), m_d(d)
{
    setObjectName(d.className.mid(1));
    setWindowTitle(d.caption);
    resize(640, 480);
    m_ds = new TeFibDataSet(this);
    m_ds->setObjectName(QStringLiteral("qrDict"));
    m_ds->setSelectSQL(d.selectSql);
    // Table, key and generator let the data set make its own statements where the descriptor
    // leaves the SQL below empty.
    m_ds->AutoUpdateOptions.UpdateTableName = d.updateTable;
    m_ds->AutoUpdateOptions.KeyFields = QStringLiteral("ID");
    m_ds->AutoUpdateOptions.GeneratorName = d.generator;
    m_ds->InsertSQL = d.insertSql;
    m_ds->UpdateSQL = d.updateSql;
    m_ds->DeleteSQL = d.deleteSql;
    m_ds->RefreshSQL = d.refreshSql;
    m_ds->AutoCommit = true;
    if (d.beforePost)
        m_ds->BeforePost = d.beforePost;

    auto *root = new QHBoxLayout(this);
    m_body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_body, 1);
    if (d.tree) {
        m_tree = new TeDbTree(m_body);
        m_tree->setObjectName(d.controlName);
        m_tree->Id = d.pickerId;
        m_tree->TableName = d.updateTable;
        m_tree->FieldId = QStringLiteral("ID");
        m_tree->FieldParentId = QStringLiteral("PARENT_ID");
        m_tree->FieldName = QStringLiteral("NAME");
        m_tree->DataSet = m_ds;
        bodyLayout->addWidget(m_tree);
    } else {
        m_grid = new TeDBGrid(m_body);
        m_grid->setObjectName(d.controlName);
        m_grid->Id = d.pickerId;
        SetupDictGrid(m_grid, m_ds, d.columns);
        if (d.readOnlyGrid)
            m_grid->ReadOnly = true;
        bodyLayout->addWidget(m_grid);
    }
    m_buttons = new QVBoxLayout;
    root->addLayout(m_buttons);
    btOk = addButton(QStringLiteral("btOk"), QStringLiteral("OK"));
    btClose = addButton(QStringLiteral("btClose"), QStringLiteral("Закрыть"));
    m_buttons->addStretch(1);
    // the window's own buttons go above the stretch, btOk and btClose stay at the top
    connect(btOk, &QPushButton::clicked, this, &TDictFrm::btOkClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    if (d.globalName == QLatin1String("DictPartnersFrm")) {
        btCard = addButton(QStringLiteral("btCard"), QStringLiteral("Карточка"));
        // The card works on the window's own data set, not on a copy. Using m_grid unchecked
        // relies on the organizations' descriptor not asking for a tree.
        connect(btCard, &QPushButton::clicked, this, [this] {
            TPartnerCardFrm card(m_ds, this);
            card.exec();
            m_grid->setFocus();
        });
    }
    if (m_grid)
        m_grid->Loaded();
    Loaded();
}

TDictFrm::~TDictFrm() = default;

QPushButton *TDictFrm::addButton(const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setMinimumSize(110, 48);
    // Keeps the keyboard focus in the grid or tree when a button is clicked.
    b->setFocusPolicy(Qt::NoFocus);
    // A button goes just before a trailing stretch, if there is one. With OK, close and the
    // stretch in place the count is 3, so the card button is inserted at 2 and the stretch moves
    // to 3.
    const int stretchAt = m_buttons->count() > 0 ? m_buttons->count() - 1 : 0;
    if (m_buttons->count() > 0 && m_buttons->itemAt(m_buttons->count() - 1)->spacerItem())
        m_buttons->insertWidget(stretchAt, b);
    else
        m_buttons->addWidget(b);
    return b;
}

bool TDictFrm::inChoice() const
{
    if (m_grid)
        return m_grid->State & stIsChoice;
    return m_tree && (m_tree->EnhState & TeDbTree::tsIsChoice);
}

// The user's permissions are looked up only for descriptors with rightsReadOnly; a read-only grid
// wins over any right.
bool TDictFrm::editable() const
{
    if (m_d.readOnlyGrid)
        return false;
    return !m_d.rightsReadOnly || Rights::Has(CurrentPermissions, Rights::Dictionaries);
}

void TDictFrm::reopen()
{
    if (m_ds->Active())
        m_ds->Close();
    m_ds->Open();
}

void TDictFrm::showEvent(QShowEvent *e)
{
    ShrinkToScreen(this);
    // Has to precede the opening below, as it changes the query. In a choice the condition is not
    // set, so rows it would hide can be picked.
    if (!m_d.mainCondition.isEmpty() && !inChoice())
        m_ds->setMainWhereClause(m_d.mainCondition);
    try {
        if (m_tree) {
            m_tree->ReadOnly = !editable();
            m_tree->EnhState &= ~TeDbTree::tsIsShow; // built again with the rows of now
            m_ds->Close();
            m_ds->Open();
        } else {
            reopen();
        }
    } catch (const EFIBError &err) {
        // The error is shown and the method carries on, so the window still appears, possibly
        // without data.
        ShowDbError(err);
    }
    if (m_grid) {
        // In a choice, a grid already set to read-only stays so even for a user with the right to
        // edit; otherwise the rights alone decide. Grids with neither flag are not touched.
        if (m_d.rightsReadOnly || m_d.readOnlyGrid)
            m_grid->ReadOnly = !editable() || (inChoice() && m_grid->ReadOnly);
        if (m_d.bigFont)
            SetBigFont(m_grid);
    }
    // Clears the result of an earlier showing, so an old acceptance is not taken for a new one.
    if (m_d.modalCancel)
        setResult(QDialog::Rejected);
    btOk->setVisible(m_d.hasOk && (m_d.okAlways || inChoice()));
    // Must follow the read-only decision above, on which it depends.
    if (btCard)
        btCard->setVisible(m_grid && !m_grid->ReadOnly);
    // Derived windows adjust themselves here, with the data opened and the buttons' visibility
    // already decided.
    afterShow();
    TeForm::showEvent(e);
    if (m_grid)
        m_grid->setFocus();
    else if (m_tree)
        m_tree->setFocus();
}

// With no current tree item, or no rows in the grid's data set, the click does nothing and the
// window stays open, so an accepted window had something to choose.
void TDictFrm::btOkClick()
{
    if (m_tree ? m_tree->currentItem() == nullptr : m_ds->IsEmpty())
        return;
    accept();
}
