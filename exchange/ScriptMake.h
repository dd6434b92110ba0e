#pragma once

#include "exchange/scriptUtil.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QIODevice;
class TFibDatabase;
class TFibTransaction;
class TFibField;
class TeFIBQuery;

// How one table is exported into a script (the keys of a scenario section, or a data flow's rows).
struct TTableExport {
    QString UniqueFields = QStringLiteral("KOD"); // ";"-separated: the update key, the per-record file name
    QString ExcludeFields;
    QString IncludeFields;    // when given, only these columns (ExcludeFields is not consulted)
    QString ExportConditions; // insert condition[;update condition]
    QString SelectQuery;      // own select of the insert section of a full export
    QString ResultTable;      // the table named in the inserts (empty: the table itself)
    QString AnswerOperation;  // answer block template of a per-record file (":col", ":*col" of the parent)
    QString TransactionType;  // "SEPARATE": every row to a file of its own as a transaction block
    QString TableProperties;  // "NO_INSERT", "NO_UPDATE"
    QString SyncType;         // "REPL": the rows changed in the export period; else a full export
    QString UpdateFields;     // the columns a full export's updates set
    QString ForeignFields; // FIELD:TABLE[/REMOTE]:KEYFIELD:COLUMNS items: references sent as key sub-selects
    QString DefaultExpressions; // column=expression items written in place of the column's value
    QString PostTblOperations;  // statements run on the sending database after the table
    QString PostRecOperations;  // statements run after each exported row (":col", ":*col" of the parent)
};

// The parameter dialog of a report that an export or a load asks before it works. The answers come as
// "NAME:value", which the makers bind to the query parameters and expression names of that name.
class IReportParams
{
public:
    virtual ~IReportParams() = default;
    // report: the report's name, or its identifier in decimal. Answers the number of answers, negative when
    // the user cancelled; a report that cannot be prepared answers 0 and leaves answers empty.
    virtual int AskParams(const QString &report, QStringList &answers) = 0;
};
// The program registers its adapter; without one, no dialog is shown and no answer is given.
void SetReportParams(IReportParams *service);
IReportParams *ReportParams();

// Makes export scripts from a database: every exported value is written as a literal the script runner reads
// back exactly (texts in double quotes with inner ones doubled, moments as dd.MM.yyyy hh:mm:ss, numbers with
// "."). Table and column names that settings give are checked against the database's own before use; the
// conditions and queries of the settings are the administrator's SQL and run as written.
class TScriptMaster
{
public:
    TScriptMaster(TFibDatabase &db, TFibTransaction &tr);

    QString ScriptName;       // the script being written (its folder and extension name per-record files)
    QString last_export_date; // start of the export period, "dd.MM.yyyy hh:mm:ss[.zzz]"
    QDateTime cur_date;       // end of the export period
    int last_repl_id = 0;     // last change-log entry already exported
    int df_id = 0;            // the data flow being exported
    QString last_error;       // why the data-flow export answered false
    QStringList varArray;     // the parameter dialog's answers, "NAME:value"

    // The literal of a column of the current row ("null" for null or empty). A text that Windows-1251 cannot
    // hold raises an error naming the table and the column.
    static QString FieldLiteral(const TFibField &field, const QString &table);

    // Writes the inserts and updates of one table to out (Windows-1251). Raises EAppError for a table or
    // column the database does not have, or a value the script cannot hold.
    void ExportTable(QIODevice &out, const QString &table, const TTableExport &settings);

    // Writes an export script from a scenario file: "Preprocess", the tables of the sections in file order
    // (a section "P->C" exports C under every exported row of P), "PostOperations" (section "System"). An
    // export of changes ("REPL") covers the period since the previous one and records its end unless
    // "Options" holds NO_FINALIZE. An empty script is deleted. False when the parameter dialog of
    // "ParamOper" was cancelled.
    bool ScCreateScript(const QString &SrcName, const QString &ScenarioName);

    // Writes the export script of a data flow: its "prev_oper", one statement per change-log entry since the
    // previous export (in entry order, tables of the flow only), the tables it exports whole or by dates,
    // its "post_oper"; then records the export in the history (not with explicit bounds or bit 0 of the
    // flow's attr). Empty bounds and -1 mean "not given". False with last_error for a flow that is not
    // configured or a cancelled parameter dialog.
    bool ScCreateDbScript(const QString &SrcName, int flowId, const QString &start_date = QString(),
                          const QString &stop_date = QString(), int start_id = -1, int stop_id = -1);

    // The first column of the table's primary key; empty when it has none.
    QString GetPrimaryKeyField(const QString &table);

    // Load a delimited text file (Windows-1251, lines ending in CR LF, LF or CR) or a DBF file into the table
    // that the scenario's section of the file names (the first name in the file's name). Every row is
    // applied whole or not at all: a row the database refuses is rolled back alone, gets its entry in the
    // file's "err" twin and makes the result false; the other rows load. Rows are committed every
    // commitAfter rows (below 0: the program's setting) and at the end. A damaged file (NUL bytes in a text
    // file, a DBF whose header disagrees with its size), a missing file, a file without its section, or
    // table and column names the database does not have, load nothing: the result is false and failure
    // says why. Values reach the database only as parameters.
    bool ScLoadTextScript(const QString &dataFile, const QString &ScenarioName,
                          const TProgressHandle &progress = {}, QString *failure = nullptr,
                          int commitAfter = -1);
    bool ScLoadDbfScript(const QString &dataFile, const QString &ScenarioName,
                         const TProgressHandle &progress = {}, QString *failure = nullptr,
                         int commitAfter = -1);

    // The scenario section of a data file: the first run of letters, digits, "_" and "$" in its name.
    static QString LoadSectionName(const QString &dataFile);

    // The file name part of a value: only letters, digits, "-" and "_" are kept.
    static QString SafeFilePart(const QString &value);

private:
    bool loadFile(const QString &dataFile, const QString &ScenarioName, bool dbf,
                  const TProgressHandle &progress, QString *failure, int commitAfter);
    QStringList columnsOf(const QString &table);
    void exportTable(QIODevice &out, const QString &table, const TTableExport &settings,
                     const QString &prefix, const TeFIBQuery *parent);
    TTableExport flowSettings(const TeFIBQuery &row);
    QString foreignValue(const TeFIBQuery &q, const QString &field, const QString &prefix,
                         const QString &foreignFields, const QString &table);
    QString MakeKeySubselect(const QString &field, const QString &table, const QString &keyField,
                             const QString &columns, const QVariant &value, int depth);
    void WriteChangeStatement(QIODevice &out, QChar oper, const TeFIBQuery &log, const QString &table);
    bool askParams(const QString &report);
    void bindAnswers(TeFIBQuery &q, const TeFIBQuery *parent);
    void runOnSender(const QString &sql, const TeFIBQuery *row, const TeFIBQuery *parent);
    TTableExport scenarioSettings(const QString &section);
    void writeFile(QIODevice &out, const QString &text, const QString &what);
    std::shared_ptr<class TIniFile> m_ini; // the scenario of a scenario export
    QStringList m_sections;                // its section names in file order
    QString m_syncType;                    // its sync type
    TFibDatabase &m_db;
    TFibTransaction &m_tr;
};
