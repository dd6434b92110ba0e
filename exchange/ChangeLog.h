#pragma once

#include <QString>
#include <QStringList>

class TFibDatabase;

// Puts a table under the change log that the data-flow export reads: the columns log_insert_date and
// log_update_date, set by a trigger; a table LOG_<table> with log_kod and OLD_<c> / NEW_<c> for every column
// (blobs and computed columns left out); and an after-trigger that writes the entry of log_operations and the
// log row in the writer's own transaction. An insert's OLD_ values repeat its new ones (the export keys every
// entry by its old values); a delete leaves NEW_ empty. Running it again adds what a table gained since.
// Raises EAppError for a table the database does not have or a column whose log name would be too long.
void PutTableUnderChangeLog(TFibDatabase &db, const QString &table);

// Puts every table that a data flow names under the change log; answers their names.
QStringList PutFlowTablesUnderChangeLog(TFibDatabase &db);
