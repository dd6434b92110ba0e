#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

// The rows a report walks: one data source per dataset name. The report engine only reads named,
// typed fields of buffered rows; how a source gets them (SQL, a grid's rows, a test table) is its own
// business. A detail source is re-opened for each master row with the master's values as parameters.
class ReportDataSet
{
public:
    virtual ~ReportDataSet() = default;

    const QString &name() const { return m_name; }
    void setName(const QString &n) { m_name = n; }

    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual int fieldCount() const = 0;
    virtual QString fieldName(int i) const = 0;
    virtual int rowCount() const = 0;
    virtual QVariant value(int row, int field) const = 0;
    // A blob field's bytes (pictures); by default the value as bytes.
    virtual QByteArray blob(int row, int field) const { return value(row, field).toByteArray(); }

    // Parameters that a master row or a report variable fills before open().
    virtual QStringList paramNames() const { return {}; }
    virtual bool hasParam(const QString &n) const;
    virtual void setParam(const QString &, const QVariant &) {}

    // Field position by name, case-insensitive; -1 when absent.
    int fieldIndex(const QString &field) const;

    // The cursor the engine moves while it renders.
    int current() const { return m_current; }
    void setCurrent(int row) { m_current = row; }
    bool eof() const { return m_current >= rowCount(); }
    QVariant currentValue(int field) const
    {
        return (m_current >= 0 && m_current < rowCount()) ? value(m_current, field) : QVariant();
    }

private:
    QString m_name;
    int m_current = 0;
};

// Rows held in memory. Parameters filter the rows: with a parameter set, open() keeps the rows whose
// field named for it equals it (how a detail table follows its master in tests and grid reports).
class ReportMemoryDataSet : public ReportDataSet
{
public:
    ReportMemoryDataSet(const QString &name, const QStringList &fields);
    void addRow(const QVariantList &row) { m_all.push_back(row); }
    // A parameter that keeps the rows whose field (by default the one of the same name) equals it.
    void declareParam(const QString &n, const QString &field = QString())
    {
        m_params.insert(n.toUpper(), QVariant());
        m_paramFields.insert(n.toUpper(), field.isEmpty() ? n : field);
    }

    void open() override;
    void close() override
    {
        m_open = false;
        m_rows.clear();
    }
    bool isOpen() const override { return m_open; }
    int fieldCount() const override { return m_fields.size(); }
    QString fieldName(int i) const override { return m_fields.value(i); }
    int rowCount() const override { return m_open ? int(m_rows.size()) : 0; }
    QVariant value(int row, int field) const override { return m_all[m_rows[row]].value(field); }
    QStringList paramNames() const override { return m_params.keys(); }
    void setParam(const QString &n, const QVariant &v) override
    {
        if (m_params.contains(n.toUpper()))
            m_params[n.toUpper()] = v;
    }

private:
    QStringList m_fields;
    QVector<QVariantList> m_all;
    QVector<int> m_rows;
    QMap<QString, QVariant> m_params;
    QMap<QString, QString> m_paramFields;
    bool m_open = false;
};
