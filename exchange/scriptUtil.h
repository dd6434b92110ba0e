#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TFibDatabase;
class TFibTransaction;

// Progress of a long exchange operation: the file's name without its folder, the work done so far and the
// whole (bytes of a script file, rows of a data file). Answers true to go on.
using TProgressHandle = std::function<bool(const QString &file_name, qint64 oper_num, qint64 oper_cnt)>;

// One element of an SQL script file, in file order.
struct TScriptItem {
    enum Kind {
        Statement,  // run on the database
        SetTerm,    // "SET TERM x": the terminator changes (counted, not run)
        Commit,     // a "COMMIT" statement (counted, committed)
        BlockStart, // tag "[start_tran]"
        BlockEnd,   // tag "[commit]"
    };
    Kind kind = Statement;
    QString text;    // the statement as written (without its terminator)
    int ordinal = 0; // number of the statement in the file (SET TERM and COMMIT counted); 0 for tags
    qint64 end = 0;  // bytes of the file read when the item ends
};

// A script file split into its elements. A damaged file (a quoted run, answer block or tag without its end,
// or a "SET TERM" without its terminator) has `error` set: a file cut short must be refused whole, not run in
// part. Text after the last terminator is no statement and a transaction block without its "[commit]" tag is
// not applied (the runner rolls it back, its answers dropped); neither is an error.
struct TScriptParse {
    std::vector<TScriptItem> items;
    QStringList answers; // contents of the answer blocks, in file order
    QString error;
};

// Splits the text of a script file (Windows-1251 bytes). Pure: touches neither files nor the database.
TScriptParse ParseSqlScript(const QByteArray &bytes);

// The scripts' literals are written in double quotes (the makers write them so and peers send them); the
// databases are dialect 3, where double quotes name identifiers. A double-quoted run becomes a single-quoted
// literal (a doubled double quote inside it stands for one, an apostrophe is doubled), except where it quotes
// a table or column name: after INTO, UPDATE, FROM, JOIN, TABLE, SET, ON or a point, in the column list of an
// insert or of MATCHING, before a point, a comparison or a condition word (IS, IN, LIKE ...). Text in single
// quotes is left as it is.
QString ConvertScriptLiterals(const QString &statement);

// A value written as a literal of a script: in double quotes, an inner double quote doubled.
QString ScriptQuote(const QString &value);

// Applies an SQL script file to a database in the caller's active transaction, statement by statement, as
// the sending database wrote it. Failed statements go to the file's ".err" twin (deleted again when all
// succeeded); the answer blocks go to its ".ans" twin when all succeeded. commitAfter: statements outside a
// transaction block are committed after every so many (below 1: 1). False when a statement or a commit
// failed, the file is damaged or missing (failure then says why). Statement texts run only as SQL on the
// connection, with ":" as plain text.
bool ExecSqlScriptFile(TFibDatabase &db, TFibTransaction &tr, const QString &fileName,
                       const TProgressHandle &progress = {}, QString *failure = nullptr,
                       int commitAfter = -1);
