#pragma once

#include "exchange/scriptUtil.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class QIODevice;
class TFibDatabase;
class TFibTransaction;
class TFibField;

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
};

// Makes export scripts from a database: every exported value is written as a literal the script runner reads
// back exactly (texts in double quotes with inner ones doubled, moments as dd.MM.yyyy hh:mm:ss, numbers with
// "."). Table and column names that settings give are checked against the database's own before use; the
// conditions and queries of the settings are the administrator's SQL and run as written.
class TScriptMaster
{
public:
    TScriptMaster(TFibDatabase &db, TFibTransaction &tr);

    QString ScriptName;       // the script being written (its folder and extension name per-record files)
    QString last_export_date; // start of the export period, "dd.MM.yyyy hh:mm:ss"
    QDateTime cur_date;       // end of the export period

    // The literal of a column of the current row ("null" for null or empty). A text that Windows-1251 cannot
    // hold raises an error naming the table and the column.
    static QString FieldLiteral(const TFibField &field, const QString &table);

    // Writes the inserts and updates of one table to out (Windows-1251). Raises EAppError for a table or
    // column the database does not have, or a value the script cannot hold.
    void ExportTable(QIODevice &out, const QString &table, const TTableExport &settings);

    // Writes an export script from a scenario file: "Preprocess", the tables of the sections in file order,
    // "PostOperations" (section "System"). An empty script is deleted. Exports of changes ("REPL"), report
    // parameters ("ParamOper") and child sections are not available yet and raise an error.
    bool ScCreateScript(const QString &SrcName, const QString &ScenarioName);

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
    void exportTable(QIODevice &out, const QString &table, const TTableExport &settings);
    TFibDatabase &m_db;
    TFibTransaction &m_tr;
};
