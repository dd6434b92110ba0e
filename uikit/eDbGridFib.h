#pragma once

#include "uikit/eDbGridDataSet.h"

#include <functional>

class TeFibDataSet;

// The grid's view of a Firebird dataset. While a row is being inserted it stands at the current
// position (where the dataset will put it) and counts as a row of its own.
class TeFibGridDataSet : public TeGridDataSet
{
    Q_OBJECT
public:
    explicit TeFibGridDataSet(TeFibDataSet *ds, QObject *parent = nullptr);
    TeFibDataSet *fibDataSet() const { return m_ds; }

    bool isActive() const override;
    void open() override;
    void close() override;
    int fieldCount() const override;
    QString fieldName(int f) const override;
    TeFieldKind fieldKind(int f) const override;
    QString fieldOrigin(int f) const override;
    int fieldMaxChars(int f) const override;
    int rowCount() const override;
    QVariant value(int row, int f) const override;
    int currentRow() const override;
    void setCurrentRow(int row) override;
    DsState state() const override;
    void insert() override;
    void edit() override;
    void setValue(int f, const QVariant &v) override;
    void post() override;
    void cancel() override;
    void deleteCurrent() override;
    void refreshRow() override;
    QString mainWhere() const override;
    void setMainWhere(const QString &where) override;
    QString orderClause() const override;
    void setOrderClause(const QString &order) override;
    void setAutoCommit(bool on) override;
    void commitRetaining() override;
    QString tableName() const override;
    void setParam(const QString &name, const QVariant &v) override;
    void saveState() override;
    void loadState() override;
    int fieldSqlType(int f) const override;
    void setRecordFilter(RecordFilter filter) override;

private:
    TeFibDataSet *m_ds;
    int m_insertPos = -1;
    bool m_posting = false;
    bool m_ownFilterSaved = false; // the dataset's own record filter, kept while the grid's is in force
    bool m_ownFiltered = false;
    std::function<bool(TeFibDataSet &)> m_ownFilter;
};
