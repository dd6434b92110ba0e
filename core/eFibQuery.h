#pragma once

#include "core/FibDatabase.h"
#include "core/FibSql.h"

#include <QDate>
#include <QDateTime>
#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// A value with the usual typed readings (a parameter, or a column of the current row).
class TFibValue
{
public:
    virtual ~TFibValue() = default;
    virtual QVariant value() const = 0;
    virtual void setValue(const QVariant &v) = 0;

    bool isNull() const;
    void clear() { setValue(QVariant()); }
    int asInteger() const;
    qint64 asInt64() const;
    double asDouble() const;
    bool asBoolean() const;
    QString asString() const;
    QDate asDate() const;
    QTime asTime() const;
    QDateTime asDateTime() const;
    QByteArray asBytes() const;
};

// A statement parameter (":name"), or a macro ("@@name%default@") whose value is spliced as text.
class TFibParam : public TFibValue
{
public:
    TFibParam(const QString &name, bool macro = false) : m_name(name), m_macro(macro) {}
    const QString &Name() const { return m_name; }
    bool isMacro() const { return m_macro; }
    QVariant value() const override { return m_value; }
    void setValue(const QVariant &v) override { m_value = v; }

private:
    QString m_name;
    bool m_macro;
    QVariant m_value;
};

// The parameters of a statement or dataset, in order of first occurrence; names compare without case.
class TFibParams
{
public:
    int Count() const { return int(m_items.size()); }
    TFibParam *operator[](int i) const { return m_items[size_t(i)].get(); }
    TFibParam *ByName(const QString &name) const; // nullptr when there is none
    int IndexOf(const QString &name) const;
    // Re-creates the list for new names; values of names that remain are kept.
    void rebuild(const QStringList &names, const QStringList &macroNames);

private:
    std::vector<std::unique_ptr<TFibParam>> m_items;
};

class FibRowSource
{
public:
    virtual ~FibRowSource() = default;
    virtual QVariant fieldValue(int index) const = 0;
    virtual void setFieldValue(int index, const QVariant &v) = 0;
};

// A result column of a query or dataset; reads and writes the current row of its owner.
class TFibField : public TFibValue
{
public:
    TFibField(FibRowSource *src, int index, const FibColumnInfo &info)
        : m_src(src), m_index(index), m_info(info)
    {
    }
    const QString &FieldName() const { return m_info.name; }
    const FibColumnInfo &info() const { return m_info; }
    int Index() const { return m_index; }
    FibFieldType DataType() const { return m_info.type; }
    const QString &RelationName() const { return m_info.relation; } // source table
    const QString &SourceField() const { return m_info.field; }     // column in the source table
    QVariant value() const override { return m_src->fieldValue(m_index); }
    void setValue(const QVariant &v) override { m_src->setFieldValue(m_index, v); }

private:
    FibRowSource *m_src;
    int m_index;
    FibColumnInfo m_info;
};

// One-shot statement: executes, optionally commits retaining and closes (see ExecQuery).
class TeFIBQuery : public QObject, public FibRowSource
{
    Q_OBJECT
public:
    explicit TeFIBQuery(QObject *owner = nullptr);
    ~TeFIBQuery() override;

    // Database and transaction. No database: the process's default database. No transaction: the unit of
    // work open on that database, else a transaction of the query's own that is committed (retaining) after
    // every execution, so a statement standing alone is written at once and commits nobody else's work.
    TFibDatabase *Database() const { return m_db; }
    void setDatabase(TFibDatabase *db);
    TFibTransaction *Transaction() const { return m_tr; }
    void setTransaction(TFibTransaction *tr);
    TFibDatabase *effectiveDatabase() const;
    TFibTransaction *effectiveTransaction() const;

    QString SQL() const { return m_sql; }
    void setSQL(const QString &sql);

    bool AutoCommit = false;
    bool AutoClose = false;
    bool UseNativeMsg = false;
    bool GoToFirstRecordOnExecute = true;

    // Connects and starts the transaction when needed (a failure raises EFIBError), executes, then
    // commits retaining (AutoCommit) and releases the result (AutoClose).
    void ExecQuery();
    void Prepare();
    void Close();
    bool Open() const { return m_open; } // a result row set is available
    bool Eof() const { return m_eof; }
    void Next();
    qint64 RowsAffected() const;

    TFibParams &Params() { return m_params; }
    TFibParam *ParamByName(const QString &name) const { return m_params.ByName(name); }
    int FieldCount() const { return int(m_fields.size()); }
    TFibField *Fields(int i) const { return m_fields[size_t(i)].get(); }
    TFibField *FieldByName(const QString &name) const; // nullptr when there is none
    TFibField *FindField(const QString &name) const { return FieldByName(name); }
    void GetFieldNames(QStringList &list);
    // The current row (after ExecQuery of a select, or the output of a procedure / RETURNING).
    const QVector<QVariant> &currentRow() const { return m_row; }

    QVariant fieldValue(int index) const override { return m_row.value(index); }
    void setFieldValue(int index, const QVariant &v) override;

private:
    std::pair<TFibDatabase *, TFibTransaction *> connectForExecution();
    void execOnce();
    void makeFields();

    QPointer<TFibDatabase> m_db;
    QPointer<TFibTransaction> m_tr;
    mutable std::unique_ptr<TFibTransaction> m_ownTr;
    QString m_sql;
    FibSql::ParsedSql m_parsed;
    TFibParams m_params;
    std::unique_ptr<FibStatement> m_stmt;
    std::vector<std::unique_ptr<TFibField>> m_fields;
    QVector<QVariant> m_row;
    bool m_open = false;
    bool m_eof = true;
};

// Runs a statement that yields one value on the default database (committing retaining after it) and
// returns the first column of its first row; Null when there is no row. Without a default database
// it shows "Can not find the TDatabase component" and leaves out Null.
void FibExecQuery(const QString &sql, QVariant &out);
QVariant FibExecQuery(const QString &sql);

// A named condition of a dataset, added to the select's WHERE clause with "and" when enabled and applied.
struct TFibCondition {
    QString Name;
    QString Value;
    bool Enabled = false;
};

class TFibConditions
{
public:
    int Count() const { return int(m_items.size()); }
    TFibCondition &operator[](int i) { return m_items[i]; }
    const TFibCondition &operator[](int i) const { return m_items[i]; }
    TFibCondition *FindByName(const QString &name);
    TFibCondition &ByName(const QString &name); // raises EFIBError when missing
    TFibCondition &Add(const QString &name, const QString &value, bool enabled = false);
    void Clear() { m_items.clear(); }

private:
    QVector<TFibCondition> m_items;
};

struct TAutoUpdateOptions {
    QString KeyFields;       // ';'-separated key fields of the update table
    QString GeneratorName;   // gives the key just before a new row is posted
    QString UpdateTableName; // table written by the generated statements
    int GeneratorStep = 1;
};

// A dataset whose rows are all held on the client: commits (hard or retaining) never break it.
class TeFibDataSet : public QObject, public FibRowSource
{
    Q_OBJECT
public:
    enum DataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
    enum LocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
    Q_DECLARE_FLAGS(LocateOptions, LocateOption)
    using Event = std::function<void(TeFibDataSet &)>;

    explicit TeFibDataSet(QObject *owner = nullptr);
    ~TeFibDataSet() override;

    TFibDatabase *Database() const { return m_db; }
    void setDatabase(TFibDatabase *db) { m_db = db; }
    TFibTransaction *Transaction() const { return m_tr; }
    void setTransaction(TFibTransaction *tr) { m_tr = tr; }
    // No transaction given: the unit of work open on the database, else a transaction of the dataset's own,
    // so that its commit-after-post (AutoCommit) commits its own rows and nobody else's.
    TFibDatabase *effectiveDatabase() const;
    TFibTransaction *effectiveTransaction() const;

    QString SelectSQL() const { return m_selectSql; }
    void setSelectSQL(const QString &sql);
    QString RefreshSQL, InsertSQL, UpdateSQL, DeleteSQL; // generated when empty
    TAutoUpdateOptions AutoUpdateOptions;
    bool AutoCommit = false; // commit retaining after each post and delete
    bool UseNativeMsg = false;
    // Re-read the posted row through the refresh statement (defaults, triggers, computed columns).
    bool RefreshAfterPost = true;

    // Named switchable conditions: ApplyConditions makes the enabled ones part of the next open.
    TFibConditions Conditions;
    void ApplyConditions();
    void CancelConditions();
    QString MainWhereClause() const { return FibSql::mainWhereClause(m_selectSql); }
    void setMainWhereClause(const QString &where);
    QString OrderClause() const { return FibSql::orderClause(m_selectSql); }
    void setOrderClause(const QString &order);
    QString effectiveSelectSQL() const; // with applied conditions and macros expanded

    TFibParams &Params();
    TFibParam *ParamByName(const QString &name);

    void Open();
    void Close();
    void FullRefresh(); // reopen, keeping the current key when possible
    // Close() and Open(), except that rows that cannot be read because the connection went stay as they
    // were shown (and are read again when it is back); the error still goes up.
    void Reopen();
    bool Active() const { return m_state != dsInactive; }
    DataSetState State() const { return m_state; }

    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(int n);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return m_view.isEmpty(); }
    int RecordCount() const { return int(m_view.size()); }
    int RecNo() const { return m_pos + 1; }
    void setRecNo(int recNo) { setCurrentRow(recNo - 1); }

    int FieldCount() const { return int(m_fields.size()); }
    TFibField *Fields(int i) const { return m_fields[size_t(i)].get(); }
    TFibField *FindField(const QString &name) const;
    TFibField *FieldByName(const QString &name) const; // raises EFIBError when missing
    QStringList FieldNames() const;

    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();

    bool Locate(const QString &keyFields, const QVariant &keyValues, LocateOptions options = {});
    void RefreshRow();
    void SaveState();
    void LoadState();
    QString GetTableName();
    bool isEof() const;
    void Assign(QObject *source);

    // Client-side record filter: rows for which it answers false are hidden while Filtered is set.
    std::function<bool(TeFibDataSet &)> OnFilterRecord;
    bool Filtered() const { return m_filtered; }
    void setFiltered(bool on);

    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeScroll, AfterScroll, BeforeInsert,
        AfterInsert, OnNewRecord, BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel,
        BeforeDelete, AfterDelete;
    // Runs inside a post's write, in its transaction, after the row's statement and before the row is read
    // back: what it writes is committed with the row or not at all, and an error it raises fails the post
    // (the row stays in edit, as a refused statement leaves it). It runs again whenever the write runs again
    // (a lost connection), so it sets values rather than adds them.
    Event OnPostWrite;

    // Row access for views (0-based visible rows).
    int rowCount() const { return int(m_view.size()); }
    int currentRow() const { return m_pos; }
    void setCurrentRow(int row);
    QVariant valueAt(int row, int column) const;
    const QVector<FibColumnInfo> &columns() const { return m_columns; }
    QString keyFieldName() const; // KeyFields' first, else "kod", else "id" (as present); empty when none

    QVariant fieldValue(int index) const override;
    void setFieldValue(int index, const QVariant &v) override;

signals:
    void opened();
    void closed();
    void rowsReset();
    void rowChanged(int row);
    void rowInserted(int row);
    void rowRemoved(int row);
    void currentRowChanged(int row);
    void stateChanged();

private:
    struct Prepared;
    void rebuildParams();
    void createFields(const QVector<FibColumnInfo> &cols);
    void rebuildView();
    void scrolled();
    void checkBrowse(const char *op);
    QString updateTable() const;
    QStringList keyFields() const;
    FibSql::ParsedSql generatedRefresh() const;
    FibSql::ParsedSql generatedModify(int kind) const; // 0 insert, 1 update, 2 delete
    FibSql::ParsedSql makeRefresh() const;
    FibSql::ParsedSql makeModify(int kind) const;
    QVector<QVariant> bindValues(const QStringList &names, const QVector<QVariant> &newRow,
                                 const QVector<QVariant> &oldRow) const;
    void runModify(const FibSql::ParsedSql &sql, const QVector<QVariant> &newRow,
                   const QVector<QVariant> &oldRow, bool rowMustExist = false);
    bool refreshInto(QVector<QVariant> &row);
    void refreshAfterWrite(QVector<QVariant> &row);
    // Runs a post's or a delete's statements and their commit-after-post. Standing alone (AutoCommit, no
    // transaction given, no unit of work open) they run in a unit of work of their own, so that a commit
    // whose reply is lost is settled: stored says whether the write is in the database (false: it runs
    // again; empty: the outcome cannot be told and the error goes up as unknown). Errors go up; the
    // dataset's buffers are left to the caller.
    void writeRow(const std::function<void()> &write, const std::function<bool()> &stored);
    // Whether a row with the key values of row is in the update table; empty when it cannot be asked (no
    // table, no key, an empty key value).
    std::function<bool()> keyLookup(const QVector<QVariant> &row) const;
    // Reads the rows again when the connection came back during a write (browsing only).
    void rereadIfDue();
    void describeSelect();

    QPointer<TFibDatabase> m_db;
    QPointer<TFibTransaction> m_tr;
    mutable std::unique_ptr<TFibTransaction> m_ownTr;
    QString m_selectSql;
    QStringList m_appliedConditions;
    TFibParams m_params;
    QVector<FibColumnInfo> m_columns;
    std::vector<std::unique_ptr<TFibField>> m_fields;
    QVector<QVector<QVariant>> m_rows;
    QVector<int> m_view;
    int m_pos = -1;
    bool m_eof = true, m_bof = true;
    DataSetState m_state = dsInactive;
    void rereadOnRestore(TFibDatabase *db);
    QPointer<TFibDatabase> m_restoreDb;
    QMetaObject::Connection m_restoreConnection;
    bool m_writing = false;   // a standalone write is waiting for its connection
    bool m_rereadDue = false; // the connection came back meanwhile: the rows are read again afterwards
    bool m_openWhenRestored = false; // an Open() failed on a lost connection: it opens when it is back
    QVector<QVariant> m_editRow, m_oldRow;
    int m_evalRow = -1;
    bool m_filtered = false;
    QVector<bool> m_savedEnabled;
    QVector<QPair<QString, QVariant>> m_savedParams; // by name: the statement may change between the two
    QString m_paramsSig;
    int m_insertRaw = -1;
    std::unique_ptr<Prepared> m_prep;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TeFibDataSet::LocateOptions)
