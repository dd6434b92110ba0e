/*
 * Loads the rows of a workbook into the database tables behind grids. Check turns the column
 * mapping, or the field names in the sheet titles, into one Job per sheet, and Run passes each Job
 * to importSheet. There each row goes through cellValue, lookup and writeRow, whose statements
 * share the prepared queries in m_statements and the open transaction in m_unit. commitBatch
 * closes that transaction every CommitAfter rows, while a failed row is noted in m_errors under
 * its sheet and row and the pass goes on. SaveErrors then writes the workbook out again with those
 * messages, and LoadGrid leads the user through the whole sequence.
 */
#include "uikit/eGridImport.h"

#include "core/DbErrorText.h"
#include "core/Errors.h"
#include "core/ExprEval.h"
#include "core/FibSql.h"
#include "core/LocaleText.h"
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "uikit/eDbGridFib.h"
#include "uikit/eXlsWriter.h"

#include <QDateTime>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

// One sheet bound to the grid that receives it. Check fills it; of cols and entries just one is
// used, depending on whether a mapping was given. keyColumn, writeColumns and writeSql stay empty
// until writeRow needs them and are then kept from row to row.
struct TGridImport::Job {
    int sheet = 0;
    // Guarded because the grid can go between Check and Run; Run skips a job whose grid is gone.
    QPointer<TeDBGrid> grid;
    TeFibDataSet *fib = nullptr;
    QString table;
    QString key;                              // the key field's name, upper-cased
    QString keyColumn;                        // the table column behind it
    QStringList writeColumns;                 // the columns of writeSql, as the last row wrote them
    QString writeSql;                         // the update-or-insert of those columns
    std::vector<std::pair<int, int>> cols;    // exchange: sheet column, dataset field
    std::vector<std::pair<int, int>> entries; // template: mapping entry, sheet column
    // Widest row of the sheet as it was read, -1 for an empty sheet. A key the database gives is
    // stored one column further right when the sheet has no key cell.
    int lastCol = -1;
};

namespace
{

// Raised from Check it ends the import before anything is written; raised from writeRow it becomes
// the error of that one row.
[[noreturn]] void refuse(const QString &text)
{
    throw EAppError(ErrorKind::BadInput, text);
}

// What a cell holds as the text the import reads: whole numbers without a fraction, dates as the
// database reads them.
QString cellText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Below 1e15 a whole double is exact and fits qint64, so 12.0 gives "12". Other numbers
        // get 15 significant digits, which hides binary noise: 0.1 + 0.2 reads "0.3".
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::QDate:
        return v.toDate().toString("dd.MM.yyyy");
    case QMetaType::QDateTime:
        return v.toDateTime().toString("dd.MM.yyyy hh:mm:ss");
    default:
        return v.toString();
    }
}

// Column letters ("B", "AA") as a 0-based column; -1 when they are no column.
int columnOfLetters(const QString &letters)
{
    const QString s = letters.trimmed().toUpper();
    if (s.isEmpty() || s.size() > 3)
        return -1;
    int c = 0;
    for (const QChar ch : s) {
        if (ch < 'A' || ch > 'Z')
            return -1;
        // Base 26 with digits 1 to 26 and no zero, hence the minus one at the end: "AA" is 1, then
        // 1 * 26 + 1 = 27, so column 26. The limit of three letters keeps the number small.
        c = c * 26 + (ch.unicode() - 'A' + 1);
    }
    return c - 1;
}

// Natural key parts: split at ";" outside quoted texts; a quoted part gives the text inside it.
QStringList keyParts(const QString &value)
{
    // "12; 'a;b'" gives "12" and "a;b". A doubled quote inside a quoted part stands for one quote.
    // An empty value still gives one empty part, so the result has at least one element.
    QStringList parts;
    QString cur;
    bool quoted = false, wasQuoted = false;
    for (int i = 0; i < value.size(); ++i) {
        const QChar ch = value[i];
        if (quoted) {
            if (ch == '\'') {
                if (i + 1 < value.size() && value[i + 1] == '\'') {
                    cur += '\'';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cur += ch;
            }
        } else if (ch == '\'' && cur.trimmed().isEmpty()) {
            quoted = wasQuoted = true;
            cur.clear();
        } else if (ch == ';') {
            parts << (wasQuoted ? cur : cur.trimmed());
            cur.clear();
            // Until this reset, text between a closing quote and the next ";" is dropped.
            wasQuoted = false;
        } else if (!wasQuoted) {
            cur += ch;
        }
    }
    parts << (wasQuoted ? cur : cur.trimmed());
    return parts;
}

// The column of the written table behind a dataset field (an aliased field writes its own column).
QString tableColumn(TeGridDataSet *ds, int f, const QString &table)
{
    // An origin reads "TABLE.COLUMN". When its table is the written one, ignoring case, the part
    // after the first dot is used; a field without an origin or from another table falls back to
    // its own name in upper case.
    const QString origin = ds->fieldOrigin(f);
    if (!origin.isEmpty() && origin.section('.', 0, 0).compare(table, Qt::CaseInsensitive) == 0)
        return FibSql::quoteIdent(origin.section('.', 1));
    return FibSql::quoteIdent(ds->fieldName(f).toUpper());
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}
} // namespace

TGridImport::TGridImport(TeDBGrid *grid, TWorkbook workbook, std::vector<TImportClm> mapping)
    : m_grid(grid), m_wb(std::move(workbook)), m_mapping(std::move(mapping))
{
    // Measured before any row is loaded, because writeRow can widen a row when it stores a new
    // key, and the error column of SaveErrors must not shift with that.
    for (const TWorkbookSheet &sh : m_wb.sheets) {
        int last = -1;
        for (const auto &row : sh.rows)
            last = std::max(last, int(row.size()) - 1);
        m_lastCols.push_back(last);
    }
}

TGridImport::~TGridImport() = default;

QString TGridImport::ErrorFileName(const QString &file)
{
    const QFileInfo fi(file);
    // The suffix is what follows the last dot: "a.b.xls" becomes "a.b_err.xlsx", and a name
    // without a suffix just gets the ending added.
    const QString base = fi.suffix().isEmpty() ? file : file.left(file.size() - fi.suffix().size() - 1);
    return base + "_err.xlsx";
}

QString TGridImport::RowError(int sheet, int row) const
{
    // A null string for a row that did not fail or was not loaded.
    return m_errors.value({sheet, row});
}

// Validates everything that can be known before the first write and throws on the first problem,
// so a wrong sheet stops the import while the tables are still untouched. Jobs are built in sheet
// order, which is the order Run loads them in.
void TGridImport::Check()
{
    m_jobs.clear();
    if (!m_grid || !m_grid->DataSet() || !m_grid->DataSet()->isActive())
        refuse(SystemText(289, "Таблица не открыта."));
    if (m_wb.sheets.empty() || m_wb.sheets[0].rows.empty())
        refuse(SystemText(290, "В книге нет данных для загрузки."));
    auto makeJob = [this](int sheet, TeDBGrid *g) {
        Job j;
        j.sheet = sheet;
        j.grid = g;
        auto *fds = qobject_cast<TeFibGridDataSet *>(g->DataSet());
        // Stays null for a dataset of another kind, which the test below turns into a refusal.
        j.fib = fds ? fds->fibDataSet() : nullptr;
        j.table = g->GetOriginTableName();
        if (!j.fib || j.table.isEmpty() || !g->DataSet()->isActive())
            refuse(SystemText(291, "Таблица \"%1\" не связана с таблицей базы данных.").arg(g->objectName()));
        // A grid that takes neither new nor changed rows takes none from a workbook.
        if (g->ReadOnly || ((g->GridAttr & GridAttr::NoInsert) && (g->GridAttr & GridAttr::NoEdit)))
            refuse(SystemText(13, "Вы не имеете прав для модификации таблицы"));
        j.key = g->KeyFieldName();
        j.lastCol = m_lastCols[size_t(sheet)];
        return j;
    };
    if (!m_mapping.empty()) {
        // With a mapping the first sheet alone is loaded, into this grid. Entries that name an
        // unknown field or leave the column blank are passed over, but letters that form no column
        // stop the import.
        Job j = makeJob(0, m_grid);
        for (int i = 0; i < int(m_mapping.size()); ++i) {
            const TImportClm &e = m_mapping[size_t(i)];
            if (m_grid->DataSet()->fieldIndex(e.FieldName) < 0 || e.XlsClm.trimmed().isEmpty())
                continue;
            const int c = columnOfLetters(e.XlsClm);
            if (c < 0)
                refuse(SystemText(292, "Неверная колонка XLS \"%1\".").arg(e.XlsClm));
            j.entries.emplace_back(i, c);
        }
        if (j.entries.empty())
            refuse(SystemText(293, "Ни одна колонка таблицы не сопоставлена колонке XLS."));
        m_jobs.push_back(std::move(j));
    } else {
        for (int s = 0; s < int(m_wb.sheets.size()); ++s) {
            const TWorkbookSheet &sh = m_wb.sheets[size_t(s)];
            TeDBGrid *g = m_grid;
            if (s > 0) {
                // The first sheet belongs to this grid; a later one names its grid by the number
                // after the last underscore, so "Orders_12" goes to grid 12. Without an
                // underscore, or when no grid has that number, the sheet is skipped; an ending
                // that is no number is refused.
                const int us = int(sh.name.lastIndexOf('_'));
                if (us < 0)
                    continue;
                bool ok = false;
                const int id = sh.name.mid(us + 1).trimmed().toInt(&ok);
                if (!ok)
                    refuse(SystemText(294, "Лист \"%1\": после \"_\" нет номера таблицы.").arg(sh.name));
                g = FindGridById(id);
                if (!g)
                    continue;
            }
            Job j = makeJob(s, g);
            // The conditional yields a temporary vector, kept alive by the reference until the end
            // of this turn of the loop.
            const auto &titles = sh.rows.empty() ? std::vector<QVariant>() : sh.rows[0];
            bool named = false; // a title names a field: the sheet was written for data exchange
            for (int c = 0; c < int(titles.size()); ++c) {
                const QString t = cellText(titles[size_t(c)]);
                const int hash = int(t.indexOf('#'));
                if (hash < 0)
                    continue;
                // Set even when the field is unknown to the grid. This separates a sheet with no
                // field names at all from one whose names all belong to something else, and each
                // gets its own message.
                named = true;
                // A title reads "caption#FIELD"; what follows the first "#" is the field name.
                const int f = g->DataSet()->fieldIndex(t.mid(hash + 1).trimmed());
                if (f >= 0)
                    j.cols.emplace_back(c, f);
            }
            // A sheet exported plainly has titles only: it cannot say which field a column is.
            if (j.cols.empty() && !named)
                refuse(SystemText(298,
                                  "Лист \"%1\" выгружен без имен полей и не может быть загружен. Выгрузите "
                                  "таблицу с отметкой \"Экспорт для обмена данными\" и загрузите этот файл.")
                           .arg(sh.name));
            if (j.cols.empty())
                refuse(SystemText(295, "Лист \"%1\": нет колонок таблицы \"%2\".")
                           .arg(sh.name, g->objectName()));
            m_jobs.push_back(std::move(j));
        }
    }
    // Set last, so that Run checks by itself after a first Check that threw.
    m_checked = true;
}

// Converts one cell for field f without rejecting anything: text that does not fit the field's
// kind is passed on as text. With split, "5#Red" gives the value "5" and puts "Red" into display.
QVariant TGridImport::cellValue(Job &job, int f, const QVariant &cell, QString *display, bool split) const
{
    TeGridDataSet *ds = job.grid->DataSet();
    QString text = cellText(cell);
    if (split) {
        const int hash = int(text.indexOf('#'));
        if (hash >= 0) {
            if (display)
                *display = text.mid(hash + 1);
            text = text.left(hash);
        }
    }
    const TeFieldKind kind = ds->fieldKind(f);
    // A text field keeps an empty cell as empty text; for the other kinds an empty cell becomes
    // null.
    if (kind == TeFieldKind::Text)
        return text;
    if (text.isEmpty())
        return QVariant();
    // A split cell is a code with a caption, so the value is taken from the cut text and not from
    // the cell.
    const bool number = cell.typeId() == QMetaType::Double && !split;
    switch (kind) {
    case TeFieldKind::Float:
        if (number)
            return cell.toDouble();
        // The first decimal comma becomes a point, "12,5" to "12.5". Without a comma the position
        // is -1, which replace takes as out of range and leaves the text alone.
        return QString(text).replace(int(text.indexOf(',')), text.contains(',') ? 1 : 0, ".");
    case TeFieldKind::Integer:
        // 3.0 goes as the integer 3, while 3.5 is not rounded but passed on as text.
        if (number && cell.toDouble() == std::floor(cell.toDouble()))
            return qint64(cell.toDouble());
        return text;
    case TeFieldKind::Date:
    case TeFieldKind::DateTime:
        if (!split && (cell.typeId() == QMetaType::QDate || cell.typeId() == QMetaType::QDateTime))
            return cell;
        return text;
    default:
        return text;
    }
}

// Finds the key of the referenced row that a cell means. With secondary keys the value is split
// into parts and matched against them; otherwise it is compared with the key column, or, for a
// mapping of context 0, with the first result field, so the cell may hold a name instead of a key.
// A missing row is added in an exchange or from context 2 on; else the result is null.
QVariant TGridImport::lookup(Job &, TeColumn *c, const QString &value, const QString &display, int context,
                             bool exchange)
{
    const TeRefDescr &rd = c->RefDescr;
    const QStringList keys = SplitNameList(rd.KeyFields);
    const QStringList sec = SplitNameList(rd.SecondaryKeys);
    const QStringList results = rd.ResultFieldNames();
    // Without a table and a key field there is nothing to search, so the cell's value is written
    // as it is.
    if (rd.TableName.isEmpty() || keys.isEmpty())
        return value;
    const QString keyCol = FibSql::quoteIdent(keys[0].toUpper());
    const QStringList parts = sec.isEmpty() ? QStringList() : keyParts(value);
    auto find = [&]() -> QVariant {
        QStringList cond;
        DbParams params;
        if (!sec.isEmpty()) {
            for (int k = 0; k < sec.size() && k < parts.size(); ++k) {
                // An empty part sets no condition, so the remaining parts alone pick the row. When
                // all are empty nothing is searched, as a query without conditions would match an
                // arbitrary row.
                if (parts[k].isEmpty())
                    continue;
                cond << FibSql::quoteIdent(sec[k].toUpper()) + QString(" = :k%1").arg(k);
                params.insert(QString("k%1").arg(k), parts[k]);
            }
            if (cond.isEmpty())
                return QVariant();
        } else {
            const QString by = exchange || context > 0 || results.isEmpty()
                                   ? keyCol
                                   : FibSql::quoteIdent(results[0].toUpper());
            cond << by + " = :v";
            params.insert("v", value);
        }
        const auto row = selectOne(
            QString("select first 1 %1 from %2 where %3").arg(keyCol, rd.TableName, cond.join(" and ")),
            params);
        // selectOne stores its names in lower case, hence the conversion.
        return row ? row->value(keys[0].toLower()) : QVariant();
    };
    QVariant found = find();
    // An exchange without secondary keys searched by the key itself, so the value already is the
    // key; in the other cases the key just read replaces it.
    if (!isNull(found))
        return exchange && sec.isEmpty() ? QVariant(value) : found;
    if (!exchange && context <= 1)
        return QVariant();
    // A missing referenced row is added; a row the database refuses is left out in silence.
    try {
        QStringList cols, marks;
        DbParams params;
        // Secondary keys are written without the primary key, which the second search below reads
        // back. Without them the value becomes the key and the display text fills the result
        // fields: "5#Red" inserts key 5 with "Red" in each result field, or, for a mapping, in the
        // first one.
        if (!sec.isEmpty()) {
            for (int k = 0; k < sec.size() && k < parts.size(); ++k) {
                if (parts[k].isEmpty())
                    continue;
                cols << FibSql::quoteIdent(sec[k].toUpper());
                marks << QString(":k%1").arg(k);
                params.insert(QString("k%1").arg(k), parts[k]);
            }
        } else {
            cols << keyCol;
            marks << ":v";
            params.insert("v", value);
            const int n = exchange ? int(results.size()) : std::min<int>(1, int(results.size()));
            for (int i = 0; i < n; ++i) {
                // A result field that is the key itself is already in the list, and an insert may
                // name a column once.
                if (results[i].compare(keys[0], Qt::CaseInsensitive) == 0)
                    continue;
                cols << FibSql::quoteIdent(results[i].toUpper());
                marks << QString(":r%1").arg(i);
                params.insert(QString("r%1").arg(i), display);
            }
        }
        if (!cols.isEmpty())
            exec(QString("insert into %1 (%2) values (%3)")
                     .arg(rd.TableName, cols.join(", "), marks.join(", ")),
                 params);
    } catch (const EAppError &) {
    }
    // Returned even when the insert was refused, so the row is still tried with the value the
    // sheet gave.
    if (exchange && sec.isEmpty())
        return value;
    // Searching again shows whether the insert worked: null when the row still is not there.
    found = find();
    return found;
}

// Writes one row and returns the keys it reached, for OnIncomingRowWritten. A row identified by
// its key alone can take the combined statement; otherwise a select decides between insert and
// update. The list is empty when an insert returned no row, or after an update that no handler
// waits for.
QVariantList TGridImport::writeRow(Job &job, int r, std::vector<Pair> &pairs, std::vector<Pair> &match,
                                   bool keyPresent, const QVariant &key, int keyCell)
{
    TeDBGrid *g = job.grid;
    TeGridDataSet *ds = g->DataSet();
    if (job.keyColumn.isEmpty()) {
        const int kf = ds->fieldIndex(job.key);
        job.keyColumn = kf >= 0 ? tableColumn(ds, kf, job.table) : FibSql::quoteIdent(job.key);
    }
    const QString &keyColumn = job.keyColumn;
    const bool keyNull = !keyPresent || isNull(key);
    // Has to be read before the key is added to match below, or it would be false for the very
    // rows it describes.
    const bool byKeyOnly = match.empty();
    if (match.empty() && keyPresent && !keyNull)
        match.push_back({keyColumn, key});
    // A row matched by its key alone, in a grid that takes both new and changed rows, is written by one
    // statement that updates the row holding the key or inserts it: the same effect as looking the key
    // up first, at half the statements.
    if (byKeyOnly && !keyNull && !(g->GridAttr & (GridAttr::NoInsert | GridAttr::NoEdit))) {
        auto it =
            std::find_if(pairs.begin(), pairs.end(), [&](const Pair &p) { return p.column == keyColumn; });
        // The key was noted before lookup or an expression could change the column's value. When
        // the two differ, the row to find and the value to write are not the same, and the
        // combined statement cannot express that.
        if (it != pairs.end() && it->value == key) {
            // Rows of a sheet write the same columns: the statement's text is made again only when
            // they change.
            bool same = job.writeColumns.size() == qsizetype(pairs.size());
            for (size_t i = 0; same && i < pairs.size(); ++i)
                same = job.writeColumns[qsizetype(i)] == pairs[i].column;
            if (!same) {
                QStringList marks;
                job.writeColumns.clear();
                for (size_t i = 0; i < pairs.size(); ++i) {
                    job.writeColumns << pairs[i].column;
                    marks << QString(":p%1").arg(i);
                }
                job.writeSql = QString("update or insert into %1 (%2) values (%3) matching (%4)")
                                   .arg(job.table, job.writeColumns.join(", "), marks.join(", "), keyColumn);
            }
            QVector<QVariant> values;
            values.reserve(qsizetype(pairs.size()));
            for (const Pair &p : pairs)
                values << p.value;
            // Values go by position: marker :p0 belongs to the first pair, :p1 to the second, in
            // the order the columns were listed.
            execInOrder(job.writeSql, values);
            return {key};
        }
    }
    bool exists = false;
    DbParams mp;
    QStringList cond;
    for (size_t i = 0; i < match.size(); ++i) {
        // In SQL a comparison with null is not true for any row, so a null match value needs its
        // own condition.
        if (isNull(match[i].value)) {
            cond << match[i].column + " is null";
        } else {
            cond << match[i].column + QString(" = :m%1").arg(i);
            mp.insert(QString("m%1").arg(i), match[i].value);
        }
    }
    // A row without a key counts as new and is not searched for, even when it has match columns.
    if (!keyNull)
        exists = bool(
            selectOne(QString("select first 1 1 from %1 where %2").arg(job.table, cond.join(" and ")), mp));
    DbParams params;
    QStringList cols, marks, sets;
    for (size_t i = 0; i < pairs.size(); ++i) {
        // A new row without a key takes the one the database gives it.
        if (!exists && keyNull && pairs[i].column == keyColumn)
            continue;
        // Values are named p0, p1 and the match values m0, m1, so the update further down can
        // merge both sets without a clash.
        const QString name = QString("p%1").arg(i);
        cols << pairs[i].column;
        marks << ":" + name;
        sets << pairs[i].column + " = :" + name;
        params.insert(name, pairs[i].value);
    }
    if (!exists) {
        if (g->GridAttr & GridAttr::NoInsert)
            refuse(SystemText(296, "В эту таблицу нельзя добавлять записи."));
        // No columns remain when the empty key was the only one; the row then consists of the
        // table's defaults.
        const QString sql =
            cols.isEmpty() ? QString("insert into %1 default values returning %2").arg(job.table, keyColumn)
                           : QString("insert into %1 (%2) values (%3) returning %4")
                                 .arg(job.table, cols.join(", "), marks.join(", "), keyColumn);
        const auto ret = selectOne(sql, params);
        if (!ret)
            return {};
        // The returned column carries the table's name for it, which can differ from the field
        // name of an aliased key; the first and only value is taken then.
        const QVariant newKey = ret->value(job.key.toLower(), ret->isEmpty() ? QVariant() : ret->first());
        if (keyNull) {
            // The new key goes into the workbook in memory. Rows of later sheets that link to this
            // row can read it there, and a saved result shows it. Without a key cell it lands
            // right of the widest row, for which this row is lengthened.
            auto &row = m_wb.sheets[size_t(job.sheet)].rows[size_t(r)];
            const int at = keyCell >= 0 ? keyCell : job.lastCol + 1;
            if (int(row.size()) <= at)
                row.resize(size_t(at) + 1);
            row[size_t(at)] = newKey.toString();
        }
        return {newKey};
    }
    if (g->GridAttr & GridAttr::NoEdit)
        refuse(SystemText(297, "В этой таблице нельзя изменять записи."));
    for (auto it = mp.begin(); it != mp.end(); ++it)
        params.insert(it.key(), it.value());
    exec(QString("update %1 set %2 where %3").arg(job.table, sets.join(", "), cond.join(" and ")), params);
    // Nobody uses the keys without a handler, so the extra select is saved.
    if (!g->OnIncomingRowWritten)
        return {};
    if (byKeyOnly)
        return {key};
    // Matched by the match columns: the keys of the rows the update reached.
    QVariantList keys;
    TeFIBQuery &q =
        statement(QString("select %1 from %2 where %3").arg(keyColumn, job.table, cond.join(" and ")), mp);
    for (; !q.Eof(); q.Next())
        keys << q.Fields(0)->value();
    // The query stays in the cache, so its cursor is closed before the same text runs for another
    // row.
    q.Close();
    return keys;
}

// One query per SQL text, made at first use and kept for the import, so a statement repeated for
// thousands of rows is set up once.
TeFIBQuery &TGridImport::prepared(const QString &sql)
{
    std::unique_ptr<TeFIBQuery> &q = m_statements[sql];
    if (!q) {
        q = std::make_unique<TeFIBQuery>();
        q->setDatabase(m_unit->database());
        q->setSQL(sql);
    }
    // Set on every call, since commitBatch replaces the unit and its transaction while the queries
    // live on.
    q->setTransaction(m_unit->transaction());
    return *q;
}

// Fills the parameters by name, with null for a name missing from params, and runs the query. It
// comes back open: the caller reads it if needed and must close it.
TeFIBQuery &TGridImport::statement(const QString &sql, const QVariantMap &params)
{
    TeFIBQuery &q = prepared(sql);
    for (int i = 0; i < q.Params().Count(); ++i)
        q.Params()[i]->setValue(params.value(q.Params()[i]->Name()));
    try {
        q.ExecQuery();
    } catch (const EAppError &e) {
        // The error is noted with the database and then passed on; importSheet decides whether it
        // costs one row or the whole import.
        m_unit->database()->noteError(e);
        throw;
    }
    return q;
}

void TGridImport::execInOrder(const QString &sql, const QVector<QVariant> &values)
{
    TeFIBQuery &q = prepared(sql);
    for (int i = 0; i < q.Params().Count(); ++i)
        q.Params()[i]->setValue(values.value(i));
    try {
        q.ExecQuery();
    } catch (const EAppError &e) {
        m_unit->database()->noteError(e);
        throw;
    }
    q.Close();
}

// Reads the first row alone, with the column names in lower case. No value means that no row came;
// a row holding a null still gives a map.
std::optional<QVariantMap> TGridImport::selectOne(const QString &sql, const QVariantMap &params)
{
    TeFIBQuery &q = statement(sql, params);
    std::optional<QVariantMap> row;
    if (q.FieldCount() > 0 && !q.Eof()) {
        row.emplace();
        for (int i = 0; i < q.FieldCount(); ++i)
            row->insert(q.Fields(i)->FieldName().toLower(), q.Fields(i)->value());
    }
    q.Close();
    return row;
}

void TGridImport::exec(const QString &sql, const QVariantMap &params)
{
    statement(sql, params).Close();
}

// Ends the open transaction and, unless last is set, starts the next on the same database.
void TGridImport::commitBatch(bool last)
{
    if (!m_unit)
        return;
    TFibDatabase *db = m_unit->database();
    // Open cursors belong to the transaction that is about to end, so they are closed first.
    for (auto &[sql, q] : m_statements)
        q->Close();
    m_unit->Commit();
    m_unit.reset();
    // Keeps the running total at each commit, leaving out commits without new rows. With
    // CommitAfter 100 and 250 good rows the list is 100, 200, 250.
    if (m_sinceCommit > 0)
        m_commits.push_back(m_loaded);
    m_sinceCommit = 0;
    if (!last)
        m_unit = std::make_unique<TUnitOfWork>(db);
}

// Loads one sheet in two stages: the meaning of each column is settled first, then every row below
// the titles is converted, checked and written. A failing row is recorded and skipped, while a
// lost connection leaves the method.
void TGridImport::importSheet(Job &job)
{
    TeDBGrid *g = job.grid;
    TeGridDataSet *ds = g->DataSet();
    TWorkbookSheet &sh = m_wb.sheets[size_t(job.sheet)];
    if (g->OnBeforeExport)
        g->OnBeforeExport(g);
    TFibDatabase *db = job.fib->effectiveDatabase();
    // Sheets of the same database share the open batch; a sheet of another one forces a commit, as
    // a unit holds a single database.
    if (m_unit && m_unit->database() != db)
        commitBatch(true);
    if (!m_unit)
        m_unit = std::make_unique<TUnitOfWork>(db);
    const bool exchange = m_mapping.empty();
    // Matches a link such as 'Orders_12'!$A$5:$D$5 and captures the sheet name and the last row,
    // here 5.
    static const QRegularExpression linkRe("^'(.+)'!\\$?[A-Z]+\\$?\\d+:\\$?[A-Z]+\\$?(\\d+)$");
    // What each column of the sheet means, worked out once for all rows.
    struct Col {
        int cell = 0, field = 0;
        QString name, column;
        TeColumn *shown = nullptr, *ref = nullptr;
        bool split = false, isKey = false;
        bool extra = false; // not a column of the table: handed to OnIncomingRowWritten only
        const TImportClm *entry = nullptr;
    };
    const auto isExtra = [g](const QString &name) {
        return g->IncomingExtraFields.contains(name, Qt::CaseInsensitive);
    };
    std::vector<Col> cols;
    if (exchange) {
        for (const auto &[c, f] : job.cols) {
            Col k;
            k.cell = c;
            k.field = f;
            k.name = ds->fieldName(f);
            k.column = tableColumn(ds, f, job.table);
            k.shown = g->FindColumn(k.name);
            k.ref = g->FindRefColumn(k.name);
            // A reference column without the Lookup attribute gets its cell value written
            // directly.
            if (k.ref && !(k.ref->EditAttr & EditAttr::Lookup))
                k.ref = nullptr;
            // Only the cells the export writes with "#" are split: pick lists and references.
            k.split = k.ref || (k.shown && (k.shown->EditAttr & EditAttr::PickList));
            k.isKey = k.name.toUpper() == job.key;
            k.extra = isExtra(k.name);
            cols.push_back(k);
        }
    } else {
        for (const auto &[i, c] : job.entries) {
            Col k;
            k.entry = &m_mapping[size_t(i)];
            k.cell = c;
            k.field = ds->fieldIndex(k.entry->FieldName);
            k.name = ds->fieldName(k.field);
            k.shown = g->FindColumn(k.entry->FieldName);
            if (k.shown && (k.shown->EditAttr & EditAttr::Lookup))
                k.ref = k.shown;
            k.split = k.ref || (k.shown && (k.shown->EditAttr & EditAttr::PickList));
            k.isKey = k.name.toUpper() == job.key;
            int target = k.field;
            // A lookup column shows one field but stores its key in another, so the key goes to
            // the column behind SourceField when the dataset has that field.
            if (k.ref && !k.ref->SourceField.isEmpty() && ds->fieldIndex(k.ref->SourceField) >= 0)
                target = ds->fieldIndex(k.ref->SourceField);
            k.column = tableColumn(ds, target, job.table);
            k.extra = isExtra(k.name);
            cols.push_back(k);
        }
    }
    // Row 0 holds the titles.
    for (int r = 1; r < int(sh.rows.size()); ++r) {
        std::vector<Pair> pairs, match;
        QVariantMap incoming;
        bool keyPresent = false;
        QVariant key;
        int keyCell = -1;
        // Notes the key and the match values as the sheet or the fixed value gives them. It must
        // run before lookup and the expression, which may put another value into v.
        auto take = [&](const Col &k, QVariant v) {
            if (k.isKey) {
                keyPresent = true;
                key = v;
            }
            if (k.shown && (k.shown->EditAttr & EditAttr::PasteKey))
                match.push_back({tableColumn(ds, k.field, job.table), v});
            return v;
        };
        for (const Col &k : cols) {
            QString display;
            QVariant v = cellValue(job, k.field, sh.cell(r, k.cell), &display, k.split);
            if (exchange) {
                if (g->OnGetFixedClmValue) {
                    const QVariant fixed = g->OnGetFixedClmValue(g, k.name, v);
                    if (fixed.toString() == "@") {
                        // The parent row this row links to: its first cell holds the parent's key. The
                        // first link after the fields is the one back to the parent; links to children
                        // follow it.
                        v = QVariant();
                        // The search starts right of the last field column, so field texts cannot
                        // be taken for links.
                        for (int lc = job.cols.back().first + 1; lc < int(sh.rows[size_t(r)].size()); ++lc) {
                            const auto m = linkRe.match(cellText(sh.cell(r, lc)));
                            if (!m.hasMatch())
                                continue;
                            const TWorkbookSheet *ps = &m_wb.sheets[0];
                            // The first sheet stands in when no sheet has the captured name.
                            for (const auto &s : m_wb.sheets)
                                if (s.name == m.captured(1))
                                    ps = &s;
                            // The link counts rows from 1, the workbook from 0. A parent row
                            // inserted earlier in this import already has its new key in the cell,
                            // which is why parent sheets must come before their children.
                            v = cellValue(job, k.field, ps->cell(m.captured(2).toInt() - 1, 0), nullptr,
                                          false);
                            break;
                        }
                    } else {
                        v = fixed;
                    }
                }
                v = take(k, v);
                if (k.isKey)
                    keyCell = k.cell;
                if (k.ref && !isNull(v))
                    v = lookup(job, k.ref, v.toString(), display, 1, true);
            } else {
                if (g->OnGetFixedClmValue)
                    v = g->OnGetFixedClmValue(g, k.name, v);
                v = take(k, v);
                if (k.ref && !isNull(v))
                    v = lookup(job, k.ref, v.toString(), display, k.entry->Context, false);
                // An expression replaces whatever the cell gave; one that cannot be evaluated
                // leaves that value in place.
                if (!k.entry->Expr.trimmed().isEmpty()) {
                    try {
                        const ExprValue x = EvaluateExpression(k.entry->Expr);
                        v = x.isNumber() ? QVariant(x.number) : QVariant(x.text);
                    } catch (const EAppError &) {
                    }
                }
            }
            // Takes the final value under the upper-cased field name, extra columns included, so
            // the handlers see more than what is written to the table.
            incoming.insert(k.name.toUpper(), v);
            if (!k.extra)
                pairs.push_back({k.column, v});
        }
        if (!exchange) {
            // The select's parameters that name fields hold the rows to the grid's current selection.
            TFibParams &ps = job.fib->Params();
            for (int p = 0; p < ps.Count(); ++p) {
                const int f = ds->fieldIndex(ps[p]->Name());
                // A macro is a piece of the SQL text and not a value, so it cannot fill a column.
                if (f >= 0 && !ps[p]->isMacro())
                    pairs.push_back({tableColumn(ds, f, job.table), ps[p]->value()});
            }
        }
        if (pairs.empty())
            continue;
        // A row that writes more than its table row is written whole or not at all: a savepoint holds
        // the rows loaded before it in the batch.
        const bool whole = bool(g->OnIncomingRowWritten);
        bool marked = false;
        try {
            // Asked before the savepoint and the write, so a row turned down here has touched
            // nothing. r + 1 is the number the user sees in the sheet.
            if (g->OnCheckIncomingRow) {
                const QString why = g->OnCheckIncomingRow(g, incoming);
                if (!why.isEmpty())
                    throw EAppError(ErrorKind::BadInput, QStringLiteral("Строка %1: %2").arg(r + 1).arg(why));
            }
            if (whole) {
                exec(QStringLiteral("savepoint grid_import_row"), {});
                // Set after the savepoint exists; if creating it fails, the handler below does not
                // roll back to a name the transaction lacks.
                marked = true;
            }
            const QVariantList keys =
                writeRow(job, r, pairs, match, keyPresent, key, exchange ? keyCell : -1);
            if (whole) {
                for (const QVariant &k : keys)
                    g->OnIncomingRowWritten(g, k, incoming);
                // Cleared before the release, so an error from the release itself does not lead to
                // a rollback to that savepoint.
                marked = false;
                exec(QStringLiteral("release savepoint grid_import_row only"), {});
            }
            // Counted before the commit, so that the total recorded there includes this row.
            ++m_loaded;
            if (++m_sinceCommit >= std::max(1, CommitAfter))
                commitBatch(false);
        } catch (const EAppError &e) {
            // Without a connection the remaining rows would fail as well, so the error goes up to
            // Run.
            if (e.kind() == ErrorKind::ConnectionLost)
                throw;
            if (marked)
                exec(QStringLiteral("rollback to savepoint grid_import_row"), {});
            ++m_failed;
            // The cast relies on errors of kind Database being EFIBError objects; a new exception
            // type must not reuse that kind.
            QString msg = e.kind() == ErrorKind::Database
                              ? FormatDbError(static_cast<const EFIBError &>(e).sqlCode(), e.message(), false)
                              : e.message();
            // Line breaks become blanks, as the message ends up in a single cell.
            m_errors.insert({job.sheet, r}, msg.replace("\r\n", " ").replace('\n', ' '));
        }
    }
}

// Loads the jobs in order and refreshes the grids it reached, on success and on failure alike,
// because batches committed before an error are already in the tables.
void TGridImport::Run()
{
    if (!m_checked)
        Check();
    QList<QPointer<TeDBGrid>> grids;
    try {
        for (Job &j : m_jobs) {
            if (!j.grid)
                continue;
            grids << j.grid;
            importSheet(j);
        }
        // Commits the rows left over since the last full batch; it does nothing when no unit was
        // opened.
        commitBatch(true);
    } catch (...) {
        // What was committed stays; the open batch is rolled back with its unit.
        m_unit.reset();
        for (const auto &g : grids)
            if (g)
                g->RefreshData();
        throw;
    }
    for (const auto &g : grids)
        if (g)
            g->RefreshData();
}

// Writes every sheet again, loaded or not, with failed rows struck through and their message in
// the first column right of the widest row: with five columns that is column index 5. The rows
// come from memory and so include keys stored during the load.
bool TGridImport::SaveErrors(const QString &file, QString *error) const
{
    TXlsxWriter w(file);
    for (int s = 0; s < int(m_wb.sheets.size()); ++s) {
        const TWorkbookSheet &sh = m_wb.sheets[size_t(s)];
        const int sheet = w.addSheet(sh.name);
        const int lastCol = m_lastCols[size_t(s)];
        for (int r = 0; r < int(sh.rows.size()); ++r) {
            const QString err = m_errors.value({s, r});
            // Tests for null and not for empty, so a failure with an empty message still counts as
            // one.
            const bool failed = !err.isNull();
            for (int c = 0; c < int(sh.rows[size_t(r)].size()); ++c) {
                const QVariant &v = sh.rows[size_t(r)][size_t(c)];
                const auto style =
                    failed ? TXlsxWriter::stStruck : (r == 0 ? TXlsxWriter::stTitle : TXlsxWriter::stText);
                // Numbers stay numbers, other values go out as text. An empty cell is written just
                // in title and failed rows, where its style has to show.
                if (v.typeId() == QMetaType::Double)
                    w.number(sheet, r, c, v.toDouble(), style);
                else if (v.isValid() || failed || r == 0)
                    w.text(sheet, r, c, cellText(v), style);
            }
            if (failed)
                w.text(sheet, r, lastCol + 1, err);
        }
    }
    return w.close(error);
}

// --- the grid's commands

std::function<QString(TeDBGrid *)> TeDBGrid::OpenWorkbookHook;

// Asks for a workbook, loads it and offers to save the result when rows failed. Missing rights are
// reported before the file is chosen. An EAppError from reading, checking or loading ends in
// ShowAppError, so callers do not see it.
void TeDBGrid::LoadGrid(const std::vector<TImportClm> &mapping)
{
    if (!m_ds || !m_ds->isActive())
        return;
    if (ReadOnly || ((GridAttr & GridAttr::NoInsert) && (GridAttr & GridAttr::NoEdit))) {
        MessageBoxes().show(MsgKind::Information, SystemText(13, "Вы не имеете прав для модификации таблицы"),
                            QString(), QMessageBox::Cancel, QMessageBox::Cancel);
        return;
    }
    const QString file =
        OpenWorkbookHook ? OpenWorkbookHook(this)
                         : QFileDialog::getOpenFileName(this, QString(), QString(), "Excel (*.xlsx *.xls)");
    if (file.isEmpty())
        return;
    try {
        TGridImport imp(this, ReadWorkbook(file), mapping);
        imp.CommitAfter = Settings::CommitAfter <= 0 ? 1 : Settings::CommitAfter;
        imp.Check();
        // Set up after Check, so the handler runs just for an import that was started. It fires
        // when the block is left, also through an exception from Run, and after the questions
        // about saving the result.
        const auto done = qScopeGuard([this] {
            if (OnIncomingRowsDone)
                OnIncomingRowsDone(this, true);
        });
        imp.Run();
        if (imp.HasErrors() &&
            AskDecision(SystemText(26, "Данные загружены не полностью. Сохранить результат в файл?"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes) {
            QString error;
            const QString results = TGridImport::ErrorFileName(file);
            if (!imp.SaveErrors(results, &error))
                ShowError(error);
            else
                ShowInfo(QString::fromUtf8("Результат загрузки сохранен в файл:\n") +
                         QDir::toNativeSeparators(QFileInfo(results).absoluteFilePath()));
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Splits at ";" or "," and drops blank parts: "ID; NAME,,CODE" gives ID, NAME and CODE. Blank
// input gives an empty list, which lookup reads as no keys.
QStringList SplitNameList(const QString &s)
{
    QStringList out;
    for (const QString &p : s.split(QRegularExpression("[;,]"), Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty())
            out << p.trimmed();
    return out;
}
