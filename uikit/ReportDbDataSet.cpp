/*
 * Connects reports to the database: SQL datasets serve as report sources, and templates are read
 * from and written to the report catalogue. The saved queries of a report become pairs of dataset
 * and link, report variables are copied into their parameters, and open() then runs whatever is
 * not active yet. Setting a parameter closes an active dataset, so parameters have to be filled
 * before open().
 */
#include "uikit/ReportDbDataSet.h"

#include "core/UiServices.h"
#include "core/eFibQuery.h"

TfrxDBDataset::TfrxDBDataset(TeFibDataSet *dataSet, const QString &userName, QObject *owner)
    : QObject(owner), m_ds(dataSet)
{
    setObjectName(userName);
    setName(userName);
}

// An active dataset keeps its buffered rows and only the cursor returns to the first one. A
// changed master value still leads to a new read, because setParam() has closed the dataset by
// then.
void TfrxDBDataset::open()
{
    if (!m_ds->Active())
        m_ds->Open();
    setCurrent(0);
}

void TfrxDBDataset::close()
{
    m_ds->Close();
}

bool TfrxDBDataset::isOpen() const
{
    return m_ds->Active();
}

// Like rowCount(), gives 0 while the dataset is closed, so fieldIndex() finds nothing and eof() is
// true until open().
int TfrxDBDataset::fieldCount() const
{
    return m_ds->Active() ? m_ds->FieldCount() : 0;
}

QString TfrxDBDataset::fieldName(int i) const
{
    return m_ds->Fields(i)->FieldName();
}

int TfrxDBDataset::rowCount() const
{
    return m_ds->Active() ? m_ds->rowCount() : 0;
}

QVariant TfrxDBDataset::value(int row, int field) const
{
    return m_ds->valueAt(row, field);
}

QStringList TfrxDBDataset::paramNames() const
{
    QStringList out;
    TFibParams &params = m_ds->Params();
    for (int i = 0; i < params.Count(); ++i)
        out << params[i]->Name();
    return out;
}

void TfrxDBDataset::setParam(const QString &name, const QVariant &v)
{
    if (TFibParam *p = m_ds->ParamByName(name)) {
        // rows read with the old value must not stand for the new one: the next open reads again
        if (m_ds->Active())
            m_ds->Close();
        p->setValue(v);
    }
}

std::vector<TfrxDBDataset *> CreateReportQueryDataSets(TfrxReport &report, QObject *dataModule, int repItemId,
                                                       TFibDatabase *db)
{
    TeFIBQuery q;
    q.setDatabase(db);
    q.setSQL(QStringLiteral("select name, qry_text from rep_queries where rep_item_id = :id order by name"));
    q.ParamByName("id")->setValue(repItemId);
    q.ExecQuery();
    std::vector<TfrxDBDataset *> out;
    for (; !q.Eof(); q.Next()) {
        const QString name = q.FieldByName("NAME")->asString().trimmed();
        auto *ds = new TeFibDataSet(dataModule);
        // Dataset and link share an owner, so the prefix keeps their object names apart: a query
        // "Items" gives "_Items" and "Items".
        ds->setObjectName('_' + name);
        ds->setDatabase(db);
        ds->AutoCommit = true;
        ds->setSelectSQL(q.FieldByName("QRY_TEXT")->asString());
        auto *link = new TfrxDBDataset(ds, name, dataModule);
        report.AddDataSet(link);
        out.push_back(link);
    }
    q.Close();
    return out;
}

// A match closes an active dataset through setParam(), so rows read earlier are dropped.
// Parameters without a variable keep the value they have.
void BindReportVariables(TfrxReport &report)
{
    for (ReportDataSet *ds : report.DataSets())
        for (const QString &p : ds->paramNames())
            if (report.Variables.contains(p))
                ds->setParam(p, report.Variables.value(p));
}

QByteArray ReportLoadForm(int repItemId, TFibDatabase *db)
{
    TeFIBQuery q;
    q.setDatabase(db);
    q.setSQL(QStringLiteral("select report_form from rep_items where id = :id"));
    q.ParamByName("id")->setValue(repItemId);
    q.ExecQuery();
    // An unknown id and an empty form both give empty bytes, so the caller cannot tell them apart.
    QByteArray form = q.Eof() ? QByteArray() : q.Fields(0)->asBytes();
    q.Close();
    return form;
}

void ReportSaveForm(int repItemId, const QByteArray &form, TFibDatabase *db)
{
    TFibTransaction tr;
    tr.setDefaultDatabase(db ? db : TFibDatabase::defaultDatabase());
    TeFIBQuery q;
    q.setDatabase(tr.DefaultDatabase());
    q.setTransaction(&tr);
    q.setSQL(QStringLiteral("update rep_items set report_form = :form, modify_date = :dat where id = :id"));
    q.ParamByName("form")->setValue(form);
    q.ParamByName("dat")->setValue(Clock().now());
    q.ParamByName("id")->setValue(repItemId);
    try {
        q.ExecQuery();
        // An update with an unknown id changes no row and raises no SQL error, so the count is
        // checked before the commit. The throw passes through the catch below, which rolls back
        // first.
        if (q.RowsAffected() != 1)
            throw EFIBError(0, 0, QStringLiteral("Отчет не найден в базе данных."));
        tr.Commit();
    } catch (...) {
        if (tr.Active())
            tr.Rollback();
        throw;
    }
}

QVariant ReportFibExecQuery(const QString &sql)
{
    TFibTransaction tr;
    tr.setDefaultDatabase(TFibDatabase::defaultDatabase());
    tr.readOnly = true;
    TeFIBQuery q;
    q.setDatabase(tr.DefaultDatabase());
    q.setTransaction(&tr);
    q.setSQL(sql);
    QVariant v;
    try {
        q.ExecQuery();
        // Without a row or a field the result stays an invalid QVariant, which is not treated as
        // an error.
        if (!q.Eof() && q.FieldCount() > 0)
            v = q.Fields(0)->value();
        q.Close();
        tr.Commit();
    } catch (...) {
        if (tr.Active())
            tr.Rollback();
        throw;
    }
    return v;
}
