#pragma once

#include "core/DbError.h"

#include <QAbstractTableModel>
#include <QPointer>

class TeFibDataSet;

// A table model over a dataset's client-held rows: one row per visible record, one column per field.
// Edits go through the dataset (Edit, value, Post); a failed post is cancelled and reported by
// writeFailed, so the window can show the server's message.
class TFibDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Roles {
        ValueRole = Qt::UserRole + 1, // the raw value (QVariant, invalid for NULL)
        KeyRole,                      // the row's key text (key field, else KOD, else ID)
    };

    explicit TFibDataSetModel(TeFibDataSet *dataSet, QObject *parent = nullptr);
    TeFibDataSet *dataSet() const { return m_ds; }
    void setReadOnly(bool on) { m_readOnly = on; }
    bool readOnly() const { return m_readOnly; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Text of a value as a grid shows it (numbers with their scale, dates in the locale's short form).
    static QString displayText(const QVariant &value, int scale);

signals:
    void writeFailed(const EFIBError &error);
    void currentRowChanged(int row);

private:
    QPointer<TeFibDataSet> m_ds;
    bool m_readOnly = false;
};
