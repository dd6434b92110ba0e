/*
 * Lets the grid work on a Firebird dataset: calls are handed on to it, and its signals come back
 * as the grid's own. What the adapter adds is the row being inserted, which the dataset does not
 * yet count among its rows. While the dataset is in dsInsert, m_insertPos holds that row's place,
 * and row counts, values and the current row are worked out around it. insert() sets the position;
 * cancel() and a posted insert clear it before the grid is told.
 */
#include "uikit/eDbGridFib.h"

#include "core/Errors.h"
#include "core/eFibQuery.h"

TeFibGridDataSet::TeFibGridDataSet(TeFibDataSet *ds, QObject *parent) : TeGridDataSet(parent), m_ds(ds)
{
    connect(ds, &TeFibDataSet::rowsReset, this, &TeGridDataSet::dataReset);
    // Row numbers here are the dataset's own, while during an insert the grid's rows from the
    // insert position down stand one lower. They are therefore not passed on then; setValue()
    // reports the edited row by its grid position.
    connect(ds, &TeFibDataSet::rowChanged, this, [this](int r) {
        if (m_ds->State() != TeFibDataSet::dsInsert)
            emit rowUpdated(r);
    });
    // A posted insert: the row held by the grid at the insert position is now the dataset's own.
    connect(ds, &TeFibDataSet::rowInserted, this, [this](int) {
        m_insertPos = -1;
        emit dataReset();
    });
    connect(ds, &TeFibDataSet::rowRemoved, this, [this](int r) { emit rowsRemovedAt(r, 1); });
    connect(ds, &TeFibDataSet::currentRowChanged, this, [this](int r) { emit currentRowChanged(r); });
    connect(ds, &TeFibDataSet::stateChanged, this, &TeGridDataSet::stateChanged);
}

bool TeFibGridDataSet::isActive() const
{
    return m_ds->Active();
}
void TeFibGridDataSet::open()
{
    m_ds->Open();
}
void TeFibGridDataSet::close()
{
    m_ds->Close();
}
int TeFibGridDataSet::fieldCount() const
{
    return m_ds->Active() ? m_ds->FieldCount() : 0;
}
QString TeFibGridDataSet::fieldName(int f) const
{
    return m_ds->Fields(f)->FieldName();
}

// Numeric counts as Float whatever its scale, and Boolean as Integer. The exchange export writes
// Float fields as number cells, so moving a type between the groups changes the exported workbook
// too.
TeFieldKind TeFibGridDataSet::fieldKind(int f) const
{
    switch (m_ds->Fields(f)->DataType()) {
    case FibFieldType::SmallInt:
    case FibFieldType::Integer:
    case FibFieldType::BigInt:
    case FibFieldType::Boolean:
        return TeFieldKind::Integer;
    case FibFieldType::Numeric:
    case FibFieldType::Float:
    case FibFieldType::Double:
        return TeFieldKind::Float;
    case FibFieldType::Date:
        return TeFieldKind::Date;
    case FibFieldType::TimeStamp:
        return TeFieldKind::DateTime;
    case FibFieldType::Char:
    case FibFieldType::VarChar:
    case FibFieldType::TextBlob:
        return TeFieldKind::Text;
    default:
        return TeFieldKind::Other;
    }
}

// Gives 0 where no character limit applies. A 20 character VARCHAR in UTF8 arrives with length 80,
// and 80 / 4 gives 20 again.
int TeFibGridDataSet::fieldMaxChars(int f) const
{
    const FibColumnInfo &info = m_ds->Fields(f)->info();
    if (info.type != FibFieldType::Char && info.type != FibFieldType::VarChar)
        return 0;
    // The wire gives the length in bytes of the connection's character set: UTF8 takes four a character,
    // UNICODE_FSS three, the one-byte sets one.
    const int bytesPerChar = info.charSet == 4 ? 4 : info.charSet == 3 ? 3 : 1;
    return int(info.length) / bytesPerChar;
}

// The form is relation, dot, source field. A field without a relation gives an empty string, which
// keeps it out of the exported fields chosen by table.
QString TeFibGridDataSet::fieldOrigin(int f) const
{
    const TFibField *fld = m_ds->Fields(f);
    return fld->RelationName().isEmpty() ? QString() : fld->RelationName() + "." + fld->SourceField();
}

int TeFibGridDataSet::rowCount() const
{
    if (!m_ds->Active())
        return 0;
    return m_ds->rowCount() + (m_ds->State() == TeFibDataSet::dsInsert ? 1 : 0);
}

QVariant TeFibGridDataSet::value(int row, int f) const
{
    if (!m_ds->Active() || f < 0 || f >= m_ds->FieldCount())
        return {};
    // With m_insertPos 2, row 1 is read as it is, row 2 comes from the field buffers, and row 3 is
    // the dataset's row 2.
    if (m_ds->State() == TeFibDataSet::dsInsert) {
        if (row == m_insertPos)
            return m_ds->Fields(f)->value();
        if (row > m_insertPos)
            --row;
    }
    return m_ds->valueAt(row, f);
}

int TeFibGridDataSet::currentRow() const
{
    if (m_ds->State() == TeFibDataSet::dsInsert)
        return m_insertPos;
    return m_ds->currentRow();
}

// Moves are ignored outside browse state, so an edit or insert under way keeps its row. The
// comparison avoids a needless move to the row already current.
void TeFibGridDataSet::setCurrentRow(int row)
{
    if (m_ds->State() == TeFibDataSet::dsBrowse && row != m_ds->currentRow())
        m_ds->setCurrentRow(row);
}

TeGridDataSet::DsState TeFibGridDataSet::state() const
{
    switch (m_ds->State()) {
    case TeFibDataSet::dsBrowse:
        return DsState::Browse;
    case TeFibDataSet::dsEdit:
        return DsState::Edit;
    case TeFibDataSet::dsInsert:
        return DsState::Insert;
    default:
        return DsState::Inactive;
    }
}

void TeFibGridDataSet::insert()
{
    // An empty dataset may have no current row, so the position is raised to 0 at least. It is set
    // before Insert(), so a listener called from there already finds the new row's place.
    m_insertPos = std::max(0, m_ds->currentRow());
    m_ds->Insert();
    emit rowsInsertedAt(m_insertPos, 1);
    emit currentRowChanged(m_insertPos);
}

void TeFibGridDataSet::edit()
{
    m_ds->Edit();
}

void TeFibGridDataSet::setValue(int f, const QVariant &v)
{
    m_ds->Fields(f)->setValue(v);
    emit rowUpdated(currentRow());
}

void TeFibGridDataSet::post()
{
    m_ds->Post();
}

void TeFibGridDataSet::cancel()
{
    // State and position are read first, because after Cancel() the dataset no longer shows that
    // it was inserting. The extra row is reported as removed only once it has stopped counting;
    // cancelling an edit emits nothing here.
    const bool inserting = m_ds->State() == TeFibDataSet::dsInsert;
    const int at = m_insertPos;
    m_ds->Cancel();
    if (inserting) {
        m_insertPos = -1;
        emit rowsRemovedAt(at, 1);
        emit currentRowChanged(m_ds->currentRow());
    }
}

// The removal itself reaches the grid through the rowRemoved connection; only the new current row
// is announced here.
void TeFibGridDataSet::deleteCurrent()
{
    m_ds->Delete();
    emit currentRowChanged(m_ds->currentRow());
}

void TeFibGridDataSet::refreshRow()
{
    m_ds->RefreshRow();
}
QString TeFibGridDataSet::mainWhere() const
{
    return m_ds->MainWhereClause();
}
void TeFibGridDataSet::setMainWhere(const QString &where)
{
    m_ds->setMainWhereClause(where);
}
QString TeFibGridDataSet::orderClause() const
{
    return m_ds->OrderClause();
}
void TeFibGridDataSet::setOrderClause(const QString &order)
{
    m_ds->setOrderClause(order);
}
void TeFibGridDataSet::setAutoCommit(bool on)
{
    m_ds->AutoCommit = on;
}

void TeFibGridDataSet::commitRetaining()
{
    TFibTransaction *tr = m_ds->effectiveTransaction();
    if (!tr)
        return;
    tr->CommitRetaining(); // a lost reply leaves the rows written since the last commit of unknown outcome
}

QString TeFibGridDataSet::tableName() const
{
    return m_ds->GetTableName();
}
void TeFibGridDataSet::setParam(const QString &name, const QVariant &v)
{
    // A name the statement does not have is passed over silently.
    if (TFibParam *p = m_ds->ParamByName(name))
        p->setValue(v);
}
void TeFibGridDataSet::saveState()
{
    m_ds->SaveState();
}
void TeFibGridDataSet::loadState()
{
    m_ds->LoadState();
}

int TeFibGridDataSet::fieldSqlType(int f) const
{
    if (f < 0 || f >= m_ds->columns().size())
        return TeGridDataSet::fieldSqlType(f);
    return m_ds->columns()[f].rdbFieldType();
}

void TeFibGridDataSet::setRecordFilter(RecordFilter filter)
{
    // The dataset's own filter is saved only when the first grid filter comes in. Replacing one
    // grid filter by another must not save again, or the grid's own lambda would be kept as the
    // dataset's filter.
    if (!m_ownFilterSaved) {
        m_ownFilter = m_ds->OnFilterRecord;
        m_ownFiltered = m_ds->Filtered();
        m_ownFilterSaved = true;
    }
    m_recordFilter = std::move(filter);
    if (m_recordFilter) {
        m_ds->OnFilterRecord = [this](TeFibDataSet &ds) {
            return m_recordFilter([&ds](int f) { return ds.fieldValue(f); });
        };
        m_ds->setFiltered(true);
    } else {
        // An empty filter puts back both the function and the on/off state, and clears the flag so
        // that the next grid filter saves them afresh.
        m_ds->OnFilterRecord = m_ownFilter;
        m_ds->setFiltered(m_ownFiltered);
        m_ownFilterSaved = false;
    }
}
