/*
 * Builds change logging for a Firebird table by reading its columns from the system tables and
 * generating the statements that add date columns, a log table and two triggers. The work for a
 * table runs in one transaction with two stages: the tables are changed and committed first, then
 * the triggers that name the new columns are created. Each stage adds or replaces just what is
 * needed, so a repeated run brings an existing log up to date. The list of tables for a whole data
 * flow comes from cfg_repl_tables, and each of them gets its own transaction.
 */
#include "exchange/ChangeLog.h"

#include "core/Errors.h"
#include "core/FibDatabase.h"
#include "core/eFibQuery.h"

namespace
{
struct TLogColumn {
    QString name;
    QString type; // the column's type as a definition names it
};

// Reads a select of the system tables in a transaction of the caller.
template <class F>
void EachRow(TFibDatabase &db, TFibTransaction &tr, const QString &sql, const QString &table, F f)
{
    // Every statement passed here must contain :t, since the parameter is set without a test for
    // its presence.
    TeFIBQuery q;
    q.setDatabase(&db);
    q.setTransaction(&tr);
    q.setSQL(sql);
    q.ParamByName(QStringLiteral("t"))->setValue(table);
    for (q.ExecQuery(); !q.Eof(); q.Next())
        f(q);
}

// Rebuilds a column's type as text from the system tables. The field numbers follow the order of
// columnsSql in PutTableUnderChangeLog, so the two must change together. An empty answer means
// that the column is not logged.
QString LoggedType(const TeFIBQuery &q)
{
    const int type = q.Fields(1)->asInteger();
    const int sub = q.Fields(2)->asInteger();
    // Firebird stores the scale as a negative power of ten: -2 means two decimals.
    const int scale = -q.Fields(4)->asInteger();
    const int precision = q.Fields(5)->asInteger();
    // The field length counts bytes and the character length counts characters. A UTF8 varchar(20)
    // has 80 and 20, so the character length is taken when it is present.
    const int chars = q.Fields(6)->isNull() ? q.Fields(3)->asInteger() : q.Fields(6)->asInteger();
    const QString charset =
        q.Fields(7)->isNull() ? QString() : QStringLiteral(" character set ") + q.Fields(7)->asString();
    // Fixed-point numbers are stored as integers with a subtype or a scale. Type 8 with subtype 1,
    // scale -2 and precision 9 gives numeric(9,2); with precision 0 the largest for the storage is
    // used, 9 here. With neither subtype nor scale the plain name is returned.
    auto exact = [&](const char *plain, int maxPrecision) {
        if (sub == 1 || sub == 2 || scale > 0)
            return QStringLiteral("%1(%2,%3)")
                .arg(sub == 2 ? QStringLiteral("decimal") : QStringLiteral("numeric"))
                .arg(precision > 0 ? precision : maxPrecision)
                .arg(scale);
        return QString::fromLatin1(plain);
    };
    switch (type) {
    case 7:
        return exact("smallint", 4);
    case 8:
        return exact("integer", 9);
    case 16:
        return exact("bigint", 18);
    case 10:
        return QStringLiteral("float");
    case 27:
        return QStringLiteral("double precision");
    case 12:
        return QStringLiteral("date");
    case 13:
        return QStringLiteral("time");
    case 35:
        return QStringLiteral("timestamp");
    case 23:
        return QStringLiteral("boolean");
    case 14:
        return QStringLiteral("char(%1)").arg(chars) + charset;
    case 37:
        return QStringLiteral("varchar(%1)").arg(chars) + charset;
    default:
        return QString(); // blobs and types the export does not carry
    }
}
} // namespace

void PutTableUnderChangeLog(TFibDatabase &db, const QString &tableName)
{
    // Unquoted names are stored in upper case, so the name is brought to that form before it is
    // compared with the system tables.
    const QString table = tableName.trimmed().toUpper();
    const QString logTable = QStringLiteral("LOG_") + table;
    TFibTransaction tr;
    tr.setDefaultDatabase(&db);
    tr.StartTransaction();
    try {
        int relationId = -1;
        QStringList existing;
        QList<TLogColumn> columns;
        const QString columnsSql = QStringLiteral(
            "select trim(rf.rdb$field_name), f.rdb$field_type, f.rdb$field_sub_type, f.rdb$field_length, "
            "f.rdb$field_scale, f.rdb$field_precision, f.rdb$character_length, "
            "trim(cs.rdb$character_set_name), "
            "f.rdb$computed_blr from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = "
            "rf.rdb$field_source left join rdb$character_sets cs on cs.rdb$character_set_id = "
            "f.rdb$character_set_id where rf.rdb$relation_name = :t order by rf.rdb$field_position");
        // existing receives every column name, columns just those to be logged. The two date
        // columns are left out because the log's own trigger sets them; otherwise a second run
        // would start logging them.
        auto readColumns = [&] {
            existing.clear();
            columns.clear();
            EachRow(db, tr, columnsSql, table, [&](const TeFIBQuery &q) {
                const QString name = q.Fields(0)->asString();
                existing << name;
                const QString type = q.Fields(8)->isNull() ? LoggedType(q) : QString();
                if (!type.isEmpty() && name != QLatin1String("LOG_INSERT_DATE") &&
                    name != QLatin1String("LOG_UPDATE_DATE"))
                    columns << TLogColumn{name, type};
            });
        };
        // System tables and views do not match, so relationId stays -1 and the name is refused
        // like an unknown one.
        EachRow(db, tr,
                QStringLiteral("select rdb$relation_id from rdb$relations where rdb$relation_name = :t and "
                               "coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null"),
                table, [&](const TeFIBQuery &q) { relationId = q.Fields(0)->asInteger(); });
        if (relationId < 0)
            throw EAppError(ErrorKind::BadInput, QStringLiteral("В базе данных нет таблицы %1").arg(table));
        readColumns();
        for (const char *c : {"LOG_INSERT_DATE", "LOG_UPDATE_DATE"})
            if (!existing.contains(QString::fromLatin1(c)))
                db.ExecuteImmediate(
                    QStringLiteral("alter table %1 add %2 timestamp").arg(table, QLatin1String(c)), &tr);
        // Names may have 31 characters and the prefix OLD_ or NEW_ takes 4. A column name of 27
        // characters just fits, one of 28 would give 32 and is refused. The exception also rolls
        // back the date columns added above.
        for (const TLogColumn &c : columns)
            if (c.name.size() + 4 > 31)
                throw EAppError(
                    ErrorKind::BadInput,
                    QStringLiteral("Имя колонки %1 таблицы %2 слишком длинно для журнала изменений")
                        .arg(c.name, table));
        if (logTable.size() > 31)
            throw EAppError(ErrorKind::BadInput,
                            QStringLiteral("Имя таблицы %1 слишком длинно для журнала изменений").arg(table));

        QStringList logged;
        EachRow(db, tr,
                QStringLiteral(
                    "select trim(rdb$field_name) from rdb$relation_fields where rdb$relation_name = :t"),
                logTable, [&](const TeFIBQuery &q) { logged << q.Fields(0)->asString(); });
        // An empty list means that the log table does not exist yet. If it does, the missing
        // halves of each OLD_/NEW_ pair are added; a column already there keeps its type even if
        // the source column has changed.
        if (logged.isEmpty()) {
            QStringList defs{QStringLiteral("LOG_KOD integer not null primary key")};
            for (const TLogColumn &c : columns)
                defs << QStringLiteral("OLD_%1 %2").arg(c.name, c.type)
                     << QStringLiteral("NEW_%1 %2").arg(c.name, c.type);
            db.ExecuteImmediate(
                QStringLiteral("create table %1 (%2)").arg(logTable, defs.join(QStringLiteral(", "))), &tr);
        } else {
            for (const TLogColumn &c : columns)
                for (const QString &prefix : {QStringLiteral("OLD_"), QStringLiteral("NEW_")})
                    if (!logged.contains(prefix + c.name))
                        db.ExecuteImmediate(QStringLiteral("alter table %1 add %2%3 %4")
                                                .arg(logTable, prefix, c.name, c.type),
                                            &tr);
        }
        // The triggers below are compiled against these columns and the log table, so they are
        // committed first, with the transaction kept open. A later failure undoes the trigger work
        // but leaves the extended tables, and the next run continues from them.
        tr.CommitRetaining();

        // The relation id stands in the trigger name instead of the table name, which keeps the
        // name short for any table. The high position makes the trigger run after those with lower
        // positions.
        db.ExecuteImmediate(
            QStringLiteral("create or alter trigger LOG_DATES_%1 for %2 active before insert or update "
                           "position 32000 as begin if (inserting) then new.log_insert_date = "
                           "current_timestamp; else new.log_update_date = current_timestamp; end")
                .arg(relationId)
                .arg(table),
            &tr);
        // These four lists must stay equal in length and order, since they become the column list
        // and the value lists of one insert. For PRICE, names gets OLD_PRICE and NEW_PRICE; an
        // insert gives new.PRICE twice, an update old.PRICE and new.PRICE, a delete old.PRICE and
        // null.
        QStringList names{QStringLiteral("log_kod")}, ofInsert{QStringLiteral("k")},
            ofUpdate{QStringLiteral("k")}, ofDelete{QStringLiteral("k")};
        for (const TLogColumn &c : columns) {
            names << QStringLiteral("OLD_") + c.name << QStringLiteral("NEW_") + c.name;
            ofInsert << QStringLiteral("new.") + c.name << QStringLiteral("new.") + c.name;
            ofUpdate << QStringLiteral("old.") + c.name << QStringLiteral("new.") + c.name;
            ofDelete << QStringLiteral("old.") + c.name << QStringLiteral("null");
        }
        auto insert = [&](const QStringList &values) {
            return QStringLiteral("insert into %1 (%2) values (%3);")
                .arg(logTable, names.join(QLatin1Char(',')), values.join(QLatin1Char(',')));
        };
        // One generator value k goes into both log_operations and the log row, which ties the two
        // together. Inside a statement of the trigger body a local variable needs a colon, so the
        // leading (k, of each value list is turned into (:k, here.
        db.ExecuteImmediate(
            QStringLiteral(
                "create or alter trigger LOG_ROWS_%1 for %2 active after insert or update or delete "
                "position 32000 as declare k integer; begin k = gen_id(GEN_ID_LOG_OPERATIONS, 1); "
                "insert into log_operations (log_kod, table_name, oper) values (:k, '%2', case when "
                "inserting then 'I' when updating then 'U' else 'D' end); if (inserting) then %3 else if "
                "(updating) then %4 else %5 end")
                .arg(relationId)
                .arg(table, insert(ofInsert).replace(QLatin1String("(k,"), QLatin1String("(:k,")),
                     insert(ofUpdate).replace(QLatin1String("(k,"), QLatin1String("(:k,")),
                     insert(ofDelete).replace(QLatin1String("(k,"), QLatin1String("(:k,"))),
            &tr);
        // The workstation login holds no right to the generators: the trigger holds its own.
        db.ExecuteImmediate(
            QStringLiteral("grant usage on sequence GEN_ID_LOG_OPERATIONS to trigger LOG_ROWS_%1")
                .arg(relationId),
            &tr);
        tr.Commit();
    } catch (...) {
        // The commit may already have ended the transaction, so it is rolled back only while
        // active. The exception then goes on to the caller unchanged.
        if (tr.Active())
            tr.Rollback();
        throw;
    }
}

// The names are read and their transaction is ended before any table is altered. Each table
// commits for itself: an exception at the third leaves the first two done and the rest untouched.
QStringList PutFlowTablesUnderChangeLog(TFibDatabase &db)
{
    QStringList tables;
    {
        TFibTransaction tr;
        tr.setDefaultDatabase(&db);
        tr.StartTransaction();
        TeFIBQuery q;
        q.setDatabase(&db);
        q.setTransaction(&tr);
        // A table named by several flows, or in different letter case, is handled once.
        q.setSQL(QStringLiteral("select distinct upper(trim(table_name)) from cfg_repl_tables order by 1"));
        for (q.ExecQuery(); !q.Eof(); q.Next())
            tables << q.Fields(0)->asString();
        q.Close();
        tr.Commit();
    }
    for (const QString &t : tables)
        PutTableUnderChangeLog(db, t);
    return tables;
}
