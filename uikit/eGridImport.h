#pragma once

#include "uikit/eDbGrid.h"
#include "uikit/eXlsReader.h"

#include <QPointer>
#include <QVariantMap>

#include <map>
#include <optional>

class TUnitOfWork;
class TeFIBQuery;

// Imports a workbook into grids' tables, without a window. With a mapping the first sheet goes into
// the grid through the mapping (template import); without one the first sheet goes into the grid and
// every further sheet "<name>_<Id>" into the grid with that Id (exchange import).
//
// Check() resolves the sheets and the mapped columns before the first row is written; a workbook that
// does not fit raises EAppError (BadInput) and nothing is imported. Run() then writes row by row in
// units of work of its own, committed every CommitAfter loaded rows and at the end; a row the database
// (or the grid) refuses is struck out and annotated in the workbook, the others are imported.
class TGridImport
{
public:
    TGridImport(TeDBGrid *grid, TWorkbook workbook, std::vector<TImportClm> mapping = {});
    ~TGridImport();
    TGridImport(const TGridImport &) = delete;
    TGridImport &operator=(const TGridImport &) = delete;

    void Check();
    void Run();

    bool HasErrors() const { return m_failed > 0; }
    int Loaded() const { return m_loaded; }
    int Failed() const { return m_failed; }
    // The loaded-row totals at which rows were committed, the final commit included.
    const std::vector<int> &CommitPoints() const { return m_commits; }
    // The workbook with the keys given to new rows and the refused rows annotated.
    const TWorkbook &Workbook() const { return m_wb; }
    QString RowError(int sheet, int row) const;
    // Writes the workbook with the refused rows struck out in red and their reasons after the last column.
    bool SaveErrors(const QString &file, QString *error = nullptr) const;
    // "<name>_err.xlsx" beside the imported file.
    static QString ErrorFileName(const QString &file);

    // The commit interval (CommitAfter; 0 counts as 1).
    int CommitAfter = 1;

private:
    struct Job;
    struct Pair {
        QString column; // column of the table written to
        QVariant value;
    };
    void importSheet(Job &job);
    // The keys of the table rows written.
    QVariantList writeRow(Job &job, int r, std::vector<Pair> &pairs, std::vector<Pair> &match,
                          bool keyPresent, const QVariant &key, int keyCell);
    QVariant lookup(Job &job, TeColumn *c, const QString &value, const QString &display, int context,
                    bool exchange);
    QVariant cellValue(Job &job, int f, const QVariant &cell, QString *display, bool split) const;
    void commitBatch(bool last);
    // Statements of the running unit, each prepared once per text: rows repeat the same few statements.
    std::optional<QVariantMap> selectOne(const QString &sql, const QVariantMap &params);
    void exec(const QString &sql, const QVariantMap &params);
    TeFIBQuery &statement(const QString &sql, const QVariantMap &params);
    // The same for a statement whose parameters are bound in the order they appear.
    void execInOrder(const QString &sql, const QVector<QVariant> &values);
    TeFIBQuery &prepared(const QString &sql);

    QPointer<TeDBGrid> m_grid;
    TWorkbook m_wb;
    std::vector<TImportClm> m_mapping;
    std::vector<Job> m_jobs;
    std::unique_ptr<TUnitOfWork> m_unit;
    std::map<QString, std::unique_ptr<TeFIBQuery>> m_statements;
    QHash<QPair<int, int>, QString> m_errors;
    std::vector<int> m_commits;
    std::vector<int> m_lastCols; // each sheet's last used column as read
    int m_loaded = 0, m_failed = 0, m_sinceCommit = 0;
    bool m_checked = false;
};

// Field names listed with ";" or ",", blanks trimmed, empty ones left out.
QStringList SplitNameList(const QString &s);
