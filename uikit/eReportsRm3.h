#pragma once

#include "uikit/eReports.h"

#include <QByteArray>
#include <QDate>

// A report as a ".rm3" transfer file carries it: its saved queries, its parameters, the day of its
// last change and its template. The file is UTF-16 little-endian text of "{...}" statements (line
// ends LF CR, "&" for the key of the report row being imported), "^", then the template's bytes.
struct TRm3Report {
    std::vector<TRepQuery> queries;
    std::vector<TRepParam> params;
    QDate modifyDate; // invalid: the file sets none
    QByteArray form;
};

// The file's bytes. Every literal has its apostrophes doubled.
QByteArray Rm3Write(const TRm3Report &report);
// Reads a file. Only the three statement shapes the writer makes are accepted; "{", "}", "&" and "^"
// inside a literal belong to it. Raises ReportError on anything else (a truncated character, no "^",
// a statement of another shape, an overlong statement).
TRm3Report Rm3Parse(const QByteArray &bytes);

// A name from the catalogue as the name of a file or directory: no path separators, not "." or "..".
QString Rm3SafeFileName(const QString &name);

// The path of a report's file: the chosen name, with ".rm3" put on when it has no such extension.
QString Rm3WithExtension(const QString &path);
// The path of a folder's directory: the chosen name without a ".rm3" extension.
QString Rm3WithoutExtension(const QString &path);

// Whether a saved query only reads: one select (or a common table expression), nothing after it, that moves
// no generator and calls none of `routines` (the schema's writing routines, upper case), named anywhere in
// the statement, bare or quoted.
bool IsPlainSelect(const QString &statement, const QStringList &routines = {});
// Whether a routine's body (as the database keeps it) can change data: it writes rows, runs a statement it
// builds, moves a generator or changes the schema; a routine without a body shown may do anything.
bool RoutineBodyWrites(const QString &source);
// The database's own procedures and functions that can change data, upper case: those whose body does
// (the key procedure sys_next_id moves a generator) and those that call one that does.
QStringList SchemaWritingRoutines(TFibDatabase *db);
