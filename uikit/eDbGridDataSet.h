#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

#include <vector>

// What the grid needs of a dataset: typed fields, client-buffered rows addressed by index, one
// current row, the edit cycle and the parts of the select statement the grid rewrites (its main
// WHERE and ORDER BY clauses). The database dataset and the in-memory one both stand behind it.

enum class TeFieldKind { Text, Integer, Float, Date, DateTime, Other };

class TeGridDataSet : public QObject
{
    Q_OBJECT
public:
    enum class DsState { Inactive, Browse, Edit, Insert };

    using QObject::QObject;

    virtual bool isActive() const = 0;
    virtual void open() = 0;
    virtual void close() = 0;

    virtual int fieldCount() const = 0;
    virtual QString fieldName(int f) const = 0;
    virtual TeFieldKind fieldKind(int f) const = 0;
    // "RELATION.COLUMN" for a table column, empty for a computed column of the select list.
    virtual QString fieldOrigin(int f) const = 0;
    virtual bool fieldReadOnly(int) const { return false; }
    // The most characters a text field's column holds; 0 when unknown or not a text.
    virtual int fieldMaxChars(int) const { return 0; }
    // Case-insensitive like field lookup by name everywhere in the system; -1 when absent.
    int fieldIndex(const QString &name) const;

    // Rows held on the client; while inserting, the new row counts too.
    virtual int rowCount() const = 0;
    // The value of a row's field; for the row being edited or inserted, its edit buffer.
    virtual QVariant value(int row, int f) const = 0;
    virtual int currentRow() const = 0; // -1 without rows
    virtual void setCurrentRow(int row) = 0;
    bool isEof() const { return !isActive() || rowCount() == 0; } // "the dataset has no row"
    QVariant currentValue(int f) const { return value(currentRow(), f); }

    virtual DsState state() const = 0;
    virtual void insert() = 0; // appends an empty row after the current one and edits it
    virtual void edit() = 0;
    virtual void setValue(int f, const QVariant &v) = 0; // into the edit buffer
    virtual void post() = 0;                             // throws EFIBError when the database refuses
    virtual void cancel() = 0;
    virtual void deleteCurrent() = 0; // throws EFIBError when the database refuses
    virtual void refreshRow() = 0;    // re-reads the current row from the database
    virtual bool hasRefreshStatement() const { return true; }

    virtual QString mainWhere() const = 0;
    virtual void setMainWhere(const QString &where) = 0; // takes effect at the next open
    virtual QString orderClause() const = 0;
    virtual void setOrderClause(const QString &order) = 0;

    // The main table of the select (its alias when it has one); empty when unknown.
    virtual QString tableName() const { return QString(); }
    // A parameter of the select, bound at the next open (a statement without it ignores it).
    virtual void setParam(const QString &, const QVariant &) {}

    // Conditions and parameters kept over a close and re-open with another statement.
    virtual void saveState() {}
    virtual void loadState() {}

    virtual void setAutoCommit(bool on) = 0;
    virtual void commitRetaining() = 0;

    // Moves to the first row whose field text equals `text` exactly (case counts); false when none.
    virtual bool locateExact(int f, const QString &text);

    // Locating by a field's text with options: from the first row (ExtLocate), after the current row
    // (ExtLocateNext) or before it, backwards (ExtLocatePrior). A value that matches nothing leaves the
    // current row where it was. Dates compare as "dd.mm.yyyy".
    enum LocateOption {
        loCaseInsensitive = 0x1,
        loPartialKey = 0x2, // the field's text starts with the value
        loWildcards = 0x4,  // "%" any run of characters, "_" any one character
        loSorted = 0x8      // the rows are sorted by the field (a hint; the result is the same)
    };
    bool ExtLocate(const QString &fieldName, const QString &value, int options);
    bool ExtLocateNext(const QString &fieldName, const QString &value, int options);
    bool ExtLocatePrior(const QString &fieldName, const QString &value, int options);
    QString fieldText(int row, int f) const; // the text a search compares

    // The field's database type number as the system tables give it (37 VARCHAR, 35 TIMESTAMP, 12 DATE,
    // 8 INTEGER, 27 DOUBLE ...); 0 when unknown.
    virtual int fieldSqlType(int f) const;
    // A client-side condition on each row (the row's field values by index); nullptr ends it and gives
    // the dataset its own condition back. Takes effect at the next open.
    using RecordFilter = std::function<bool(const std::function<QVariant(int f)> &value)>;
    virtual void setRecordFilter(RecordFilter filter) { m_recordFilter = std::move(filter); }
    const RecordFilter &recordFilter() const { return m_recordFilter; }

protected:
    RecordFilter m_recordFilter;

public:
signals:
    void dataReset(); // opened, closed or re-read as a whole
    void rowsInsertedAt(int row, int count);
    void rowsRemovedAt(int row, int count);
    void rowUpdated(int row);
    void currentRowChanged(int row);
    void stateChanged();
};

// A dataset held in memory: tests, previews and benchmarks. Rows are vectors of values in field
// order. A `failDelete`/`failPost` hook lets tests play a database that refuses.
class TeMemDataSet : public TeGridDataSet
{
    Q_OBJECT
public:
    struct Field {
        QString name;
        TeFieldKind kind = TeFieldKind::Text;
        QString origin;
        bool readOnly = false;
    };
    using Row = std::vector<QVariant>;

    explicit TeMemDataSet(QObject *parent = nullptr) : TeGridDataSet(parent) {}
    void setFields(std::vector<Field> fields) { m_fields = std::move(fields); }
    void addRow(Row r) { m_rows.push_back(std::move(r)); }
    const std::vector<Row> &rows() const { return m_rows; }

    bool isActive() const override { return m_active; }
    void open() override;
    void close() override;
    int fieldCount() const override { return int(m_fields.size()); }
    QString fieldName(int f) const override { return m_fields.at(f).name; }
    TeFieldKind fieldKind(int f) const override { return m_fields.at(f).kind; }
    QString fieldOrigin(int f) const override { return m_fields.at(f).origin; }
    bool fieldReadOnly(int f) const override { return m_fields.at(f).readOnly; }
    int rowCount() const override;
    QVariant value(int row, int f) const override;
    int currentRow() const override { return m_cur; }
    void setCurrentRow(int row) override;
    DsState state() const override { return m_state; }
    void insert() override;
    void edit() override;
    void setValue(int f, const QVariant &v) override;
    void post() override;
    void cancel() override;
    void deleteCurrent() override;
    void refreshRow() override
    {
        if (failRefresh)
            failRefresh();
    }
    QString mainWhere() const override { return m_where; }
    void setMainWhere(const QString &w) override { m_where = w; }
    QString orderClause() const override { return m_order; }
    void setOrderClause(const QString &o) override { m_order = o; }
    void setAutoCommit(bool on) override { m_autoCommit = on; }
    void commitRetaining() override { ++commits; }

    // Test hooks and counters.
    std::function<void(const Row &)> failDelete; // throw from it to refuse the delete
    std::function<void(const Row &)> failPost;
    std::function<void(const QString &where)> failOpen;
    std::function<void(int f, const QVariant &v)> failSetValue; // throw from it: a value refused
    std::function<void()> failRefresh;                          // throw from it: the row cannot be read again
    int commits = 0;
    int opens = 0;
    bool autoCommit() const { return m_autoCommit; }

private:
    void sortRows();

    std::vector<Field> m_fields;
    std::vector<Row> m_rows;
    std::vector<Row> m_hidden; // rows a client-side condition hides while open
    Row m_buffer;
    bool m_active = false;
    int m_cur = -1;
    int m_insertAt = -1;
    DsState m_state = DsState::Inactive;
    QString m_where, m_order;
    bool m_autoCommit = true;
};
