#pragma once

#include "uikit/ReportEngine.h"

#include <QObject>

class TeFibDataSet;
class TFibDatabase;

// The report's link to an SQL dataset of the data layer: the report reads its buffered rows, a detail
// link re-opens it with the master row's values as parameters.
class TfrxDBDataset : public QObject, public ReportDataSet
{
    Q_OBJECT
public:
    TfrxDBDataset(TeFibDataSet *dataSet, const QString &userName, QObject *owner = nullptr);
    TeFibDataSet *DataSet() const { return m_ds; }

    void open() override;
    void close() override;
    bool isOpen() const override;
    int fieldCount() const override;
    QString fieldName(int i) const override;
    int rowCount() const override;
    QVariant value(int row, int field) const override;
    QStringList paramNames() const override;
    void setParam(const QString &name, const QVariant &v) override;

private:
    TeFibDataSet *m_ds;
};

// The saved queries (rep_queries) of a report in name order: for each an SQL dataset "_" + name and
// its link named after the query, both owned by dataModule; the links are given to the report.
std::vector<TfrxDBDataset *> CreateReportQueryDataSets(TfrxReport &report, QObject *dataModule, int repItemId,
                                                       TFibDatabase *db = nullptr);
// Every dataset parameter that has a report variable of its name gets the variable's value.
void BindReportVariables(TfrxReport &report);

// The template of a catalogue report (rep_items.REPORT_FORM); empty when it has none.
QByteArray ReportLoadForm(int repItemId, TFibDatabase *db = nullptr);
// Stores a template with its change time, in a transaction of its own; throws EFIBError.
void ReportSaveForm(int repItemId, const QByteArray &form, TFibDatabase *db = nullptr);

// The report function fibExecQuery: the first field of the first row of a statement, read in a
// read-only transaction of its own, so that a template can neither change data nor commit the
// program's pending work. Throws EFIBError.
QVariant ReportFibExecQuery(const QString &sql);
