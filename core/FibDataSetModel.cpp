/*
 * Presents a dataset to Qt views without keeping a copy of its rows: counts, cells and headers are
 * read from the dataset on each request. Change signals travel the other way, turned in the
 * constructor into the model notifications that make views ask again. A write goes through the
 * dataset's current row, and setData announces no change itself, leaving that to the dataset's own
 * signals. The dataset pointer becomes null when the dataset is destroyed, so the methods that
 * read through it test it first and then answer as an empty table.
 */
#include "core/FibDataSetModel.h"

#include "core/eFibQuery.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

TFibDataSetModel::TFibDataSetModel(TeFibDataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent), m_ds(dataSet)
{
    // The dataset reports its changes after making them; views re-read what they show.
    connect(m_ds, &TeFibDataSet::rowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(m_ds, &TeFibDataSet::rowInserted, this, [this](int row) {
        if (row < 0)
            return;
        beginInsertRows(QModelIndex(), row, row);
        endInsertRows();
    });
    connect(m_ds, &TeFibDataSet::rowRemoved, this, [this](int row) {
        if (row < 0)
            return;
        beginRemoveRows(QModelIndex(), row, row);
        endRemoveRows();
    });
    connect(m_ds, &TeFibDataSet::rowChanged, this, [this](int row) {
        // Without columns there is no last cell to name: the second index would be built from
        // column -1.
        if (row >= 0 && columnCount() > 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    connect(m_ds, &TeFibDataSet::currentRowChanged, this, &TFibDataSetModel::currentRowChanged);
}

int TFibDataSetModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent gets 0; a tree view would otherwise nest the whole
    // table under each cell.
    return parent.isValid() || !m_ds ? 0 : m_ds->rowCount();
}

int TFibDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_ds ? 0 : m_ds->FieldCount();
}

QString TFibDataSetModel::displayText(const QVariant &v, int scale)
{
    if (!v.isValid() || v.isNull())
        return QString();
    QLocale loc;
    switch (v.typeId()) {
    case QMetaType::Double:
        // A negative scale is the number of decimals negated: with -2, 1234.5 shows as 1,234.50 in
        // an English locale. Otherwise 15 significant digits hide binary rounding, so 0.1 + 0.2
        // shows as 0.3.
        if (scale < 0)
            return loc.toString(v.toDouble(), 'f', -scale);
        return loc.toString(v.toDouble(), 'g', 15);
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Whole numbers bypass the locale and so get no group separators: 12345 stays 12345.
        return QString::number(v.toLongLong());
    case QMetaType::QDate:
        return loc.toString(v.toDate(), QLocale::ShortFormat);
    case QMetaType::QTime:
        return loc.toString(v.toTime(), QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime:
        return loc.toString(v.toDateTime(), QLocale::ShortFormat);
    case QMetaType::QByteArray:
        return QStringLiteral("(BLOB)");
    default:
        return v.toString();
    }
}

QVariant TFibDataSetModel::data(const QModelIndex &index, int role) const
{
    // An index can outlive the row or field it was made for, so its position is checked against
    // the dataset's present size.
    if (!m_ds || !index.isValid() || index.row() >= m_ds->rowCount() || index.column() >= m_ds->FieldCount())
        return QVariant();
    const FibColumnInfo &info = m_ds->Fields(index.column())->info();
    const QVariant v = m_ds->valueAt(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        return displayText(v, info.scale);
    case Qt::EditRole:
    case ValueRole:
        return v;
    case KeyRole: {
        QString key = m_ds->keyFieldName();
        TFibField *f = key.isEmpty() ? nullptr : m_ds->FindField(key);
        // Without a usable key field the answer is an empty string, not an invalid value.
        return f ? m_ds->valueAt(index.row(), f->Index()).toString() : QString();
    }
    case Qt::TextAlignmentRole:
        switch (info.type) {
        case FibFieldType::SmallInt:
        case FibFieldType::Integer:
        case FibFieldType::BigInt:
        case FibFieldType::Numeric:
        case FibFieldType::Float:
        case FibFieldType::Double:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default:
        return QVariant();
    }
}

QVariant TFibDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_ds)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section < m_ds->FieldCount() ? m_ds->Fields(section)->FieldName() : QVariant();
    return section + 1;
}

Qt::ItemFlags TFibDataSetModel::flags(const QModelIndex &index) const
{
    // The base flags stay in a read-only model, so its cells can still be selected.
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!m_ds || !index.isValid() || m_readOnly || index.column() >= m_ds->FieldCount())
        return f;
    const FibColumnInfo &info = m_ds->Fields(index.column())->info();
    // Expressions and columns of other tables cannot be written through the dataset's table.
    if (!info.relation.isEmpty() && !info.field.isEmpty())
        f |= Qt::ItemIsEditable;
    return f;
}

bool TFibDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_ds || !index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    try {
        // Edit works on the current row, so the row must be selected before it; the user's
        // position therefore moves to the edited cell's row.
        m_ds->setCurrentRow(index.row());
        m_ds->Edit();
        m_ds->Fields(index.column())->setValue(value);
        m_ds->Post();
    } catch (const EFIBError &e) {
        // Cancelled before the signal, so that a slot showing the message finds the edit already
        // ended.
        m_ds->Cancel();
        emit writeFailed(e);
        return false;
    }
    return true;
}
