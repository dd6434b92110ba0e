/*
 * Runs SQL on Firebird in two ways: a query that steps through one statement's cursor, and a
 * dataset that reads its whole result into memory and writes edited rows back one at a time. Both
 * choose connection and transaction through the same helpers, so an open unit of work takes in any
 * statement without an explicit transaction. In the dataset the select text, conditions and macros
 * become a prepared statement, its rows fill m_rows, and m_view lists the visible ones. An edit
 * lives in m_editRow until Post() writes it and puts it back into m_rows. Open() must come before
 * moving or editing.
 */
#include "core/eFibQuery.h"

#include "core/UnitOfWork.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace
{
// The separators of a key field list, compiled once: the list is split on every post.
const QRegularExpression &keySeparators()
{
    // Either sign separates: "ID;DAY" and "ID,DAY" both give two names. The blanks around a name
    // stay, so the callers trim.
    static const QRegularExpression re(QStringLiteral("[;,]"));
    return re;
}

// A variant without a value and a typed null count alike. Zero or an empty text held as a value is
// not null, and the key tests further down depend on that difference.
bool nullish(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Callers use a pointer right after the check that calls this, without an else branch, so it has
// to leave by an exception.
[[noreturn]] void fail(const QString &text)
{
    FibDetail::raise(text);
}

// First identifier of a text: leading non-identifier characters skipped; rest is what follows it.
void splitFirstIdentifier(const QString &text, QString &first, QString &rest)
{
    // For " dict_wallets w, x" first becomes "dict_wallets" and rest " w, x", with its leading
    // blank, which callers trim. A text without any identifier gives an empty first and comes back
    // whole in rest.
    int i = 0;
    while (i < text.size() && !FibSql::isIdentChar(text[i]))
        ++i;
    if (i >= text.size()) {
        first.clear();
        rest = text;
        return;
    }
    int j = i;
    while (j < text.size() && FibSql::isIdentChar(text[j]))
        ++j;
    first = text.mid(i, j - i);
    rest = text.mid(j);
}

QString firstIdentifier(const QString &text)
{
    QString f, r;
    splitFirstIdentifier(text, f, r);
    return f;
}

// Compares a table name as written in SQL with the name the server reports. A quoted name must
// match exactly once its doubled quotes are undone; an unquoted one matches in any case, because
// Firebird stores it in upper case: jrn_work_days equals JRN_WORK_DAYS.
bool sameName(const QString &written, const QString &meta)
{
    QString w = written.trimmed();
    if (w.startsWith(QLatin1Char('"')) && w.endsWith(QLatin1Char('"')) && w.size() >= 2)
        return w.mid(1, w.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\"")) == meta;
    return w.compare(meta, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool TFibValue::isNull() const
{
    return nullish(value());
}
// A floating value is rounded half away from zero, not cut: 2.5 gives 3 and -2.5 gives -3. Null,
// or text that is no number, gives 0.
int TFibValue::asInteger() const
{
    QVariant v = value();
    if (v.typeId() == QMetaType::Double)
        return int(std::llround(v.toDouble()));
    return v.toInt();
}
// Whole numbers go through toLongLong() and not through double, so a key above 2^53 keeps all its
// digits.
qint64 TFibValue::asInt64() const
{
    QVariant v = value();
    if (v.typeId() == QMetaType::Double)
        return std::llround(v.toDouble());
    return v.toLongLong();
}
double TFibValue::asDouble() const
{
    return value().toDouble();
}
// Text is true just for "1" and for "true" in any case. QVariant's own rule would take every text
// except an empty one, "0" and "false" as true, so a stored "N" would read as true.
bool TFibValue::asBoolean() const
{
    QVariant v = value();
    if (v.typeId() == QMetaType::QString)
        return v.toString() == QLatin1String("1") ||
               v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return v.toBool();
}
QString TFibValue::asString() const
{
    QVariant v = value();
    if (nullish(v))
        return QString();
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}
// A timestamp gives its date part; a value that cannot be converted gives an invalid date, not an
// exception.
QDate TFibValue::asDate() const
{
    QVariant v = value();
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}
QTime TFibValue::asTime() const
{
    QVariant v = value();
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().time() : v.toTime();
}
// A plain date becomes midnight at the start of that day, so that it can be compared with
// timestamps.
QDateTime TFibValue::asDateTime() const
{
    QVariant v = value();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}
QByteArray TFibValue::asBytes() const
{
    return value().toByteArray();
}

// ---------------------------------------------------------------------------------------------

int TFibParams::IndexOf(const QString &name) const
{
    // While rebuild() moves parameters over, entries already taken are empty.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] && m_items[i]->Name().compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Null when the name is unknown; the binding code turns that into a null value and does not raise.
TFibParam *TFibParams::ByName(const QString &name) const
{
    int i = IndexOf(name);
    return i < 0 ? nullptr : m_items[size_t(i)].get();
}

// Fits the list to a new statement text. A parameter whose name and kind are still wanted is moved
// over as the same object, so its value and the pointers callers hold to it survive the change of
// text.
void TFibParams::rebuild(const QStringList &names, const QStringList &macroNames)
{
    std::vector<std::unique_ptr<TFibParam>> next;
    // Adds one name, once in any case: "id" and "ID" give a single parameter. Plain names are
    // taken before macros, so a macro that shares a plain parameter's name adds no entry. A moved
    // entry leaves an empty slot in m_items, which IndexOf() has to step over.
    auto take = [&](const QString &n, bool macro) {
        for (auto &p : next)
            if (p->Name().compare(n, Qt::CaseInsensitive) == 0)
                return;
        int i = IndexOf(n);
        if (i >= 0 && m_items[size_t(i)] && m_items[size_t(i)]->isMacro() == macro)
            next.push_back(std::move(m_items[size_t(i)]));
        else
            next.push_back(std::make_unique<TFibParam>(n, macro));
    };
    for (const QString &n : names)
        take(n, false);
    for (const QString &n : macroNames)
        take(n, true);
    // The parameters that were not taken over are destroyed here, and pointers to them end with
    // them.
    m_items = std::move(next);
}

// ---------------------------------------------------------------------------------------------

TeFIBQuery::TeFIBQuery(QObject *owner) : QObject(owner) {}
TeFIBQuery::~TeFIBQuery() = default;

// A prepared statement belongs to its connection, so another database drops it together with its
// cursor. The SQL text and the parameter values stay and serve the next execution.
void TeFIBQuery::setDatabase(TFibDatabase *db)
{
    if (db != m_db) {
        Close();
        m_stmt.reset();
    }
    m_db = db;
}

// An open cursor lives in the transaction that opened it, so it is closed first. The prepared
// statement can stay: each execution hands it the transaction anew.
void TeFIBQuery::setTransaction(TFibTransaction *tr)
{
    if (tr != m_tr)
        Close();
    m_tr = tr;
}

namespace
{

// A query or dataset works on its own database, else its transaction's, else the program's default one;
// in its own transaction, else that database's default transaction.
TFibDatabase *resolveDatabase(TFibDatabase *db, TFibTransaction *tr)
{
    if (db)
        return db;
    if (tr && tr->DefaultDatabase())
        return tr->DefaultDatabase();
    return TFibDatabase::defaultDatabase();
}

// The transaction a statement or dataset runs in: its own explicit one, else the unit of work open on its
// database, else a private transaction made on first use (and made again when the database changed).
TFibTransaction *resolveTransaction(TFibDatabase *db, TFibTransaction *tr,
                                    std::unique_ptr<TFibTransaction> &own)
{
    // An explicit transaction wins even while a unit of work is open, so such a statement stands
    // outside the unit.
    if (tr)
        return tr;
    TFibDatabase *d = resolveDatabase(db, tr);
    if (!d)
        return nullptr;
    // Asked at each call and not remembered: a query made before a unit was opened runs in the
    // unit while it lasts and goes back to its private transaction afterwards.
    if (TFibTransaction *unit = d->unitTransaction())
        return unit;
    // The private transaction is kept from call to call. A change of database replaces it, and a
    // pointer taken from an earlier call then no longer holds.
    if (!own || own->DefaultDatabase() != d) {
        own = std::make_unique<TFibTransaction>();
        own->setObjectName(QStringLiteral("trOwn"));
        own->setDefaultDatabase(d);
    }
    return own.get();
}

// Commit-after-post and after a standalone statement: never the transaction of a unit of work, which only
// the unit commits.
void commitRetainingUnlessUnit(TFibTransaction *tr)
{
    // A retaining commit writes the work but keeps the transaction context, so a cursor that is
    // still open can go on fetching and the next statement needs no new start.
    if (tr && tr->Active() && !tr->unitOfWork)
        tr->CommitRetaining();
}

} // namespace

TFibDatabase *TeFIBQuery::effectiveDatabase() const
{
    return resolveDatabase(m_db, m_tr);
}

// Though const, this may create the private transaction on first use.
TFibTransaction *TeFIBQuery::effectiveTransaction() const
{
    return resolveTransaction(m_db, m_tr, m_ownTr);
}

// Setting the same text again costs nothing and keeps the prepared statement, the open cursor and
// the parameters, so callers may set it before each run.
void TeFIBQuery::setSQL(const QString &sql)
{
    if (sql == m_sql)
        return;
    Close();
    m_sql = sql;
    m_stmt.reset();
    QStringList macroNames;
    for (const FibSql::Macro &m : FibSql::macros(sql))
        macroNames << m.name;
    // Values already set carry over to the new text by name; names it no longer has are dropped.
    m_params.rebuild(FibSql::paramNames(sql), macroNames);
}

// A statement that cannot reach its database must not look as if it ran: connecting and starting the
// transaction raise like the execution itself.
std::pair<TFibDatabase *, TFibTransaction *> TeFIBQuery::connectForExecution()
{
    TFibDatabase *db = effectiveDatabase();
    if (!db)
        fail(QStringLiteral("No database: the statement was not executed"));
    TFibTransaction *tr = effectiveTransaction();
    if (!tr)
        fail(QStringLiteral("No transaction: the statement was not executed"));
    // A transaction without a database takes this one before it starts, since it has to know the
    // connection it starts on.
    if (!tr->DefaultDatabase())
        tr->setDefaultDatabase(db);
    // The connection comes first: a transaction can start only on an open one. Both calls may
    // raise, and then nothing has been executed.
    db->Open();
    tr->ensureActive();
    return {db, tr};
}

// Makes the statement ready in a fixed order: macros are replaced first, as they are pieces of SQL
// text, then named parameters become positions, then the server prepares the result. A macro
// without a value is passed on as an empty variant.
void TeFIBQuery::Prepare()
{
    auto [db, tr] = connectForExecution();
    QString text = FibSql::expandMacros(m_sql, [this](const QString &n) {
        TFibParam *p = m_params.ByName(n);
        return p && p->isMacro() ? p->value() : QVariant();
    });
    m_parsed = FibSql::parseParams(text);
    // The statement object is reused for a new text on the same connection and made again when the
    // connection is another one.
    if (!m_stmt || m_stmt->database() != db)
        m_stmt = std::make_unique<FibStatement>(db, tr);
    m_stmt->setTransaction(tr);
    m_stmt->prepare(m_parsed.sql);
    makeFields();
}

// Field objects are kept when the column names and their order are unchanged, so pointers from
// FieldByName() outlive a repeated Prepare(). Otherwise all of them are replaced.
void TeFIBQuery::makeFields()
{
    const QVector<FibColumnInfo> &cols = m_stmt->columns();
    bool same = int(m_fields.size()) == cols.size();
    for (int i = 0; same && i < cols.size(); ++i)
        same = m_fields[size_t(i)]->FieldName() == cols[i].name;
    if (same)
        return;
    m_fields.clear();
    for (int i = 0; i < cols.size(); ++i)
        m_fields.push_back(std::make_unique<TFibField>(this, i, cols[i]));
}

// Executes through execOnce() and allows one second run in a narrow case. The second run is
// outside the try block, so its error goes to the caller and there is no third.
void TeFIBQuery::ExecQuery()
{
    TFibDatabase *db0 = effectiveDatabase();
    // Read before the run, because execOnce() opens the connection itself. A connection that was
    // not open beforehand cannot have been lost while idle, so its failure is final.
    const bool wasConnected = db0 && db0->Connected();
    try {
        execOnce();
    } catch (const EAppError &e) {
        // A statement standing alone in a transaction of its own, on a connection reset while it stood idle
        // (the loss shows only at this call), runs once more on a new connection when the server answers:
        // its transaction died with the connection, so nothing of it was written.
        const bool alone = db0 && !m_tr && !db0->unitTransaction();
        // All of these must hold for a second run: the connection was lost, the outcome is known,
        // it was connected before, nobody else's transaction is involved, and the server answers
        // now. Otherwise the first error goes up unchanged.
        if (e.kind() != ErrorKind::ConnectionLost || e.outcomeUnknown() || !wasConnected || !alone ||
            !db0->reconnectNow())
            throw;
        execOnce();
    }
}

void TeFIBQuery::execOnce()
{
    auto [db, tr] = connectForExecution();
    // The cursor of the previous run must be closed before the same prepared statement is executed
    // again.
    Close();
    // True when the query has any macro at all, whether its value changed or not. A macro's value
    // is part of the SQL text, so such a query is prepared anew on each run, while one with plain
    // parameters keeps its prepared statement.
    bool macrosChanged = false;
    for (int i = 0; i < m_params.Count(); ++i)
        macrosChanged = macrosChanged || m_params[i]->isMacro();
    if (!m_stmt || !m_stmt->prepared() || m_stmt->database() != db || macrosChanged)
        Prepare();
    m_stmt->setTransaction(tr);
    QVector<QVariant> values;
    values.reserve(m_parsed.names.size());
    // There is one value for each position, in the order of the text: a name used twice is bound
    // twice. A name without a parameter is bound as null.
    for (const QString &n : m_parsed.names) {
        TFibParam *p = m_params.ByName(n);
        values << (p ? p->value() : QVariant());
    }
    m_stmt->execute(values);
    m_open = m_stmt->cursorOpen();
    // A statement without a cursor, such as an update, has no rows and is at its end at once. With
    // the first row wanted, the fetch decides.
    m_eof = true;
    if (m_open && GoToFirstRecordOnExecute)
        m_eof = !m_stmt->fetch(m_row);
    // A statement in a transaction of its own stands alone: it is written at once.
    if (AutoCommit || (tr == m_ownTr.get() && !m_tr))
        commitRetainingUnlessUnit(tr);
    // Comes after the commit and empties the current row, so a query with AutoClose leaves no
    // values to read.
    if (AutoClose)
        Close();
}

// Ends the cursor and forgets the row. The prepared statement, fields and parameters stay, so the
// next execution is cheap.
void TeFIBQuery::Close()
{
    if (m_stmt)
        m_stmt->closeCursor();
    m_open = false;
    m_eof = true;
    m_row.clear();
}

// Reads one row further; once the end is reached, more calls do nothing.
void TeFIBQuery::Next()
{
    if (!m_stmt || m_eof)
        return;
    if (!m_stmt->fetch(m_row))
        m_eof = true;
}

// Zero while there is no statement.
qint64 TeFIBQuery::RowsAffected() const
{
    return m_stmt ? m_stmt->rowsAffected() : 0;
}

// Gives null for an unknown name, where the dataset's method of the same name raises.
TFibField *TeFIBQuery::FieldByName(const QString &name) const
{
    for (auto &f : m_fields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

void TeFIBQuery::GetFieldNames(QStringList &list)
{
    list.clear();
    // The columns are known once the statement is prepared, so this may connect and start a
    // transaction, but it does not execute the statement.
    if (!m_stmt || !m_stmt->prepared())
        Prepare();
    for (auto &f : m_fields)
        list << f->FieldName();
}

// Changes the value in the fetched row alone; nothing goes to the database. Before a row is read
// the buffer is empty and the call has no effect.
void TeFIBQuery::setFieldValue(int index, const QVariant &v)
{
    if (index >= 0 && index < m_row.size())
        m_row[index] = v;
}

void FibExecQuery(const QString &sql, QVariant &out)
{
    // Cleared first, so that after an error or an empty result the caller does not find the value
    // of an earlier call.
    out = QVariant();
    TFibDatabase *db = TFibDatabase::defaultDatabase();
    // The data layer shows nothing: the caller's window reports the error.
    if (!db)
        FibDetail::raise(QStringLiteral("Can not find the TDatabase component"));
    TeFIBQuery q; // in the open unit of work, else standing alone
    q.setDatabase(db);
    q.GoToFirstRecordOnExecute = true;
    q.setSQL(sql);
    q.ExecQuery();
    // Takes the first column of the first row. Without a row, out stays invalid; a null in the row
    // comes back as that null.
    if (q.FieldCount() > 0 && !q.currentRow().isEmpty())
        out = q.currentRow().value(0);
}

QVariant FibExecQuery(const QString &sql)
{
    QVariant v;
    FibExecQuery(sql, v);
    return v;
}

// ---------------------------------------------------------------------------------------------

TFibCondition *TFibConditions::FindByName(const QString &name)
{
    // The first match wins when two conditions share a name. The pointer leads into the list, so
    // use it before the next Add().
    for (TFibCondition &c : m_items)
        if (c.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// For names the caller relies on: an unknown one raises, where FindByName() gives null.
TFibCondition &TFibConditions::ByName(const QString &name)
{
    TFibCondition *c = FindByName(name);
    if (!c)
        fail(QStringLiteral("Condition %1 not found").arg(name));
    return *c;
}

// Names are not checked for duplicates. The returned reference points into the list and may go
// stale at the next Add().
TFibCondition &TFibConditions::Add(const QString &name, const QString &value, bool enabled)
{
    m_items.append({name, value, enabled});
    return m_items.last();
}

// ---------------------------------------------------------------------------------------------

struct TeFibDataSet::Prepared {
    // The connection the cached statements were prepared on. get() empties the cache when it is
    // asked for another one.
    TFibDatabase *db = nullptr;
    // Prepared statements by their final SQL text, so posting many rows with the same text
    // prepares once.
    QHash<QString, std::shared_ptr<FibStatement>> stmts;
    // Generated statements (by kind: 1 update, 2 delete, 3 refresh) with what they were made from, so
    // that a run of posts over many rows does not parse the select text for every row. The columns
    // count as changed at every open.
    int columnsGen = 0;
    // One entry for each kind, with the signature it was made from; a new signature replaces the
    // old entry.
    QHash<int, std::pair<QString, FibSql::ParsedSql>> generated;
    // Results of keyFields() and keyFieldName() with the signatures they hold for. A changed key
    // list or a new columnsGen makes them be worked out again.
    QString keysSig, keyNameSig, keyName;
    QStringList keys;
    // Null when nothing is stored for the kind or its signature differs. The pointer leads into
    // the hash and holds until the next insert, so callers copy the value at once.
    const FibSql::ParsedSql *cached(int kind, const QString &sig) const
    {
        auto it = generated.constFind(kind);
        return it != generated.cend() && it->first == sig ? &it->second : nullptr;
    }
    // Gives the statement for a text, preparing it on first use or when the stored one is no
    // longer prepared. The reference lives as long as the cache entry.
    FibStatement &get(TFibDatabase *d, TFibTransaction *tr, const QString &sql)
    {
        if (d != db) {
            stmts.clear();
            db = d;
        }
        auto it = stmts.find(sql);
        if (it == stmts.end() || !it.value()->prepared()) {
            auto s = std::make_shared<FibStatement>(d, tr);
            s->prepare(sql);
            it = stmts.insert(sql, s);
        }
        // The cached statement may have been made in another transaction, for instance in a unit
        // of work that has ended, so the present one is set on each use.
        it.value()->setTransaction(tr);
        return *it.value();
    }
};

TeFibDataSet::TeFibDataSet(QObject *owner) : QObject(owner), m_prep(std::make_unique<Prepared>()) {}
// Stands here and not in the class because Prepared is complete only in this source, and the
// unique_ptr needs the complete type to delete it.
TeFibDataSet::~TeFibDataSet() = default;

TFibDatabase *TeFibDataSet::effectiveDatabase() const
{
    return resolveDatabase(m_db, m_tr);
}

TFibTransaction *TeFibDataSet::effectiveTransaction() const
{
    return resolveTransaction(m_db, m_tr, m_ownTr);
}

// Stores the text and nothing more: an open dataset keeps its rows until it is reopened, and the
// parameters follow at the next Params() or Open().
void TeFibDataSet::setSelectSQL(const QString &sql)
{
    m_selectSql = sql;
}

// Takes a copy of the enabled, non-blank condition texts. The copy is what the select uses, so
// changing Enabled or Value later has no effect on it until this runs again, and the rows change
// at the next open.
void TeFibDataSet::ApplyConditions()
{
    m_appliedConditions.clear();
    for (int i = 0; i < Conditions.Count(); ++i)
        if (Conditions[i].Enabled && !Conditions[i].Value.trimmed().isEmpty())
            m_appliedConditions << Conditions[i].Value;
}

// Switches the conditions off but keeps them with their texts; the rows on show stay until the
// next open.
void TeFibDataSet::CancelConditions()
{
    for (int i = 0; i < Conditions.Count(); ++i)
        Conditions[i].Enabled = false;
    m_appliedConditions.clear();
}

// Rewrites the stored select text itself, so unlike a condition it cannot be switched off again.
void TeFibDataSet::setMainWhereClause(const QString &where)
{
    m_selectSql = FibSql::setMainWhereClause(m_selectSql, where);
}
void TeFibDataSet::setOrderClause(const QString &order)
{
    m_selectSql = FibSql::setOrderClause(m_selectSql, order);
}

// Builds the text to run from a copy, leaving m_selectSql as it was, so conditions can be put on
// and taken off freely. Macros are replaced last, in the finished text.
QString TeFibDataSet::effectiveSelectSQL() const
{
    QString text = m_selectSql;
    for (const QString &c : m_appliedConditions)
        text = FibSql::addCondition(text, c);
    return FibSql::expandMacros(text, [this](const QString &n) {
        TFibParam *p = m_params.ByName(n);
        return p && p->isMacro() ? p->value() : QVariant();
    });
}

void TeFibDataSet::rebuildParams()
{
    // The signature holds the select and the text of each condition, enabled or not, so a
    // parameter can be set before its condition is switched on. The separator keeps "ab" with "c"
    // apart from "a" with "bc".
    QString sig = m_selectSql;
    for (int i = 0; i < Conditions.Count(); ++i)
        sig += QChar(1) + Conditions[i].Value;
    if (sig == m_paramsSig)
        return;
    m_paramsSig = sig;
    QStringList names = FibSql::paramNames(m_selectSql);
    QStringList macroNames;
    for (const FibSql::Macro &m : FibSql::macros(m_selectSql))
        macroNames << m.name;
    // A parameter used both in the select and in a condition is one parameter, found without
    // regard to case, so setting it once serves both places.
    for (int i = 0; i < Conditions.Count(); ++i)
        for (const QString &n : FibSql::paramNames(Conditions[i].Value))
            if (!names.contains(n, Qt::CaseInsensitive))
                names << n;
    m_params.rebuild(names, macroNames);
}

// Brings the list up to date before handing it out. Values carry over by name, but a pointer to a
// parameter the new text lacks ends here.
TFibParams &TeFibDataSet::Params()
{
    rebuildParams();
    return m_params;
}

TFibParam *TeFibDataSet::ParamByName(const QString &name)
{
    return Params().ByName(name);
}

void TeFibDataSet::createFields(const QVector<FibColumnInfo> &cols)
{
    // Counts up at each call, even for equal columns: the signatures of generated statements and
    // keys contain this number, so everything derived from the old columns is made again.
    ++m_prep->columnsGen;
    bool same = int(m_fields.size()) == cols.size();
    for (int i = 0; same && i < cols.size(); ++i)
        same = m_fields[size_t(i)]->FieldName() == cols[i].name;
    m_columns = cols;
    if (same) {
        // Field objects survive a reopen so that callers may keep them.
        for (int i = 0; i < cols.size(); ++i)
            *m_fields[size_t(i)] = TFibField(this, i, cols[i]);
        return;
    }
    // Different columns: the old field objects are destroyed, and pointers to them end here.
    m_fields.clear();
    for (int i = 0; i < cols.size(); ++i)
        m_fields.push_back(std::make_unique<TFibField>(this, i, cols[i]));
}

// Prepares the select without executing it, just to learn its columns. Null parameters need no
// rewriting here, since no row is read.
void TeFibDataSet::describeSelect()
{
    TFibDatabase *db = effectiveDatabase();
    TFibTransaction *tr = effectiveTransaction();
    if (!db || !tr)
        fail(QStringLiteral("No database: the dataset cannot be opened"));
    if (!tr->DefaultDatabase())
        tr->setDefaultDatabase(db);
    db->Open();
    tr->ensureActive();
    rebuildParams();
    FibStatement &st = m_prep->get(db, tr, FibSql::parseParams(effectiveSelectSQL()).sql);
    createFields(st.columns());
}

void TeFibDataSet::Open()
{
    // An open dataset is not read again by this call; Reopen() and FullRefresh() do that.
    if (Active())
        return;
    if (BeforeOpen)
        BeforeOpen(*this);
    TFibDatabase *db = effectiveDatabase();
    TFibTransaction *tr = effectiveTransaction();
    if (!db || !tr)
        fail(QStringLiteral("No database: the dataset cannot be opened"));
    if (!tr->DefaultDatabase())
        tr->setDefaultDatabase(db);
    // Read before the loop, as db->Open() inside it changes the answer.
    const bool wasConnected = db->Connected();
    // Rows are gathered here and handed to the dataset after a complete read, so an error in the
    // middle leaves no half-filled dataset.
    QVector<QVector<QVariant>> rows;
    // Makes at most two passes: the second follows a lost idle connection that could be opened
    // again.
    for (int attempt = 1;; ++attempt) {
        try {
            db->Open();
            rereadOnRestore(db);
            tr->ensureActive();
            rebuildParams();
            // In SQL "wallet_id = null" is true for no row, so a comparison with a null parameter
            // is rewritten to "is null". The text therefore depends on which parameters are null,
            // and each variant has its own prepared statement.
            FibSql::ParsedSql parsed =
                FibSql::parseParams(FibSql::nullParamsToIsNull(effectiveSelectSQL(), [this](const QString &n) {
                    TFibParam *p = m_params.ByName(n);
                    return p && !p->isMacro() && p->isNull();
                }));
            FibStatement &st = m_prep->get(db, tr, parsed.sql);
            QVector<QVariant> values;
            for (const QString &n : parsed.names) {
                TFibParam *p = m_params.ByName(n);
                values << (p ? p->value() : QVariant());
            }
            st.execute(values);
            // On the second pass this drops what the first one had read: 40 rows fetched before
            // the loss would otherwise appear twice.
            rows.clear();
            QVector<QVariant> row;
            // The whole result goes into memory and the cursor is closed at once, so moving
            // through the dataset needs no further reads.
            while (st.fetch(row))
                rows.append(row);
            st.closeCursor();
            createFields(st.columns());
            break;
        } catch (const EAppError &e) {
            if (e.kind() != ErrorKind::ConnectionLost)
                throw;
            // A read in a transaction of its own on a connection that was reset while it stood idle (the
            // loss shows only at this call) is read once more on a new connection when the server answers:
            // nothing was written, and the person's tap goes through.
            if (attempt == 1 && wasConnected && !tr->unitOfWork && db->reconnectNow()) {
                // The transaction may be without its database after the connection was made anew,
                // and it needs one to start on the next pass.
                if (!tr->DefaultDatabase())
                    tr->setDefaultDatabase(db);
                continue;
            }
            // A window whose rows cannot be read while the connection is away shows none, and its rows when
            // the connection is back.
            rereadOnRestore(db);
            // Tells the restore handler that this closed dataset was meant to be open. The
            // subscription is repeated just before because db->Open() may have failed ahead of the
            // one inside the try block.
            m_openWhenRestored = true;
            throw;
        }
    }
    m_rows = std::move(rows);
    m_state = dsBrowse;
    rebuildView();
    // The position counts visible rows from 0; -1 means there is no current row. It is set before
    // the signals go out, so listeners already read the right row.
    m_pos = m_view.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.isEmpty();
    emit opened();
    emit rowsReset();
    emit stateChanged();
    if (AfterOpen)
        AfterOpen(*this);
    scrolled();
}

void TeFibDataSet::rereadOnRestore(TFibDatabase *db)
{
    // One subscription for each database: a second one would read the rows twice at each return of
    // the connection.
    if (m_restoreDb == db)
        return;
    QObject::disconnect(m_restoreConnection);
    m_restoreDb = db;
    // Rows read before a lost connection may be stale: a dataset that is browsing reads them again when the
    // connection is back (one with a pending edit keeps it for the window to post or cancel).
    m_restoreConnection = connect(db, &TFibDatabase::connectionRestored, this, [this] {
        // A write waiting for the connection still needs the rows it stands on: they are read afterwards.
        if (m_writing)
            m_rereadDue = true;
        // Serves a dataset whose Open() failed for want of a connection.
        if (m_state == dsInactive && m_openWhenRestored && !m_writing) {
            // Cleared before the attempt, because Open() sets it again if the connection is lost
            // once more, and the next return then tries again.
            m_openWhenRestored = false;
            try {
                Open();
            } catch (const EAppError &) {
            }
            return;
        }
        // An edit or insert in progress keeps its values, and a running write still needs m_rows
        // as they are.
        if (m_state != dsBrowse || m_writing)
            return;
        try {
            FullRefresh();
        } catch (const EAppError &) {
            // the window finds the dataset closed and opens it when it acts
        }
    });
}

// A pending edit is dropped here, not posted. Fields and columns stay, so field pointers remain
// valid while the dataset is closed.
void TeFibDataSet::Close()
{
    if (!Active())
        return;
    if (BeforeClose)
        BeforeClose(*this);
    m_openWhenRestored = false;
    m_state = dsInactive;
    m_rows.clear();
    m_view.clear();
    m_editRow.clear();
    m_oldRow.clear();
    m_pos = -1;
    m_eof = m_bof = true;
    emit closed();
    emit rowsReset();
    emit stateChanged();
    if (AfterClose)
        AfterClose(*this);
}

void TeFibDataSet::FullRefresh()
{
    QString key = keyFieldName();
    // The key is read before the rows go. With a closed dataset or no current row it stays empty
    // and the position is the one Open() gives.
    QVariant keyValue = (!key.isEmpty() && Active() && m_pos >= 0) ? FieldByName(key)->value() : QVariant();
    Reopen();
    // If the row is gone from the new result, Locate() finds nothing and the first row stays
    // current.
    if (!nullish(keyValue))
        Locate(key, keyValue);
}

// Reads the rows again. On a lost connection a browsing dataset gets its old rows and position
// back, and the error still goes up, so the caller knows they are not fresh.
void TeFibDataSet::Reopen()
{
    if (!Active() || m_state != dsBrowse) {
        Close();
        Open();
        return;
    }
    // Kept for the case that the read fails. Qt containers share their data, so these copies cost
    // little.
    auto rows = m_rows;
    auto view = m_view;
    const int pos = m_pos;
    const bool bof = m_bof, eof = m_eof;
    Close();
    try {
        Open();
    } catch (const EAppError &e) {
        // After any other error the dataset stays closed.
        if (e.kind() != ErrorKind::ConnectionLost)
            throw;
        // The rows stay as they were shown, and are read again when the connection is back.
        m_openWhenRestored = false;
        m_rows = std::move(rows);
        m_view = std::move(view);
        m_pos = pos;
        m_bof = bof;
        m_eof = eof;
        m_state = dsBrowse;
        emit opened();
        emit rowsReset();
        emit stateChanged();
        throw;
    }
}

// m_view holds, for each visible row, its index in m_rows: with four rows of which the filter
// drops the second, it is 0, 2, 3. Any insertion or removal in m_rows shifts these indexes and
// calls for a rebuild.
void TeFibDataSet::rebuildView()
{
    m_view.clear();
    m_view.reserve(m_rows.size());
    bool filter = m_filtered && OnFilterRecord;
    for (int r = 0; r < m_rows.size(); ++r) {
        if (filter) {
            // While the filter runs, fieldValue() reads row r and not the current one, so the
            // handler can use the ordinary fields. It must return to -1 even after an exception,
            // or every field would keep showing this row.
            m_evalRow = r;
            bool keep = false;
            try {
                keep = OnFilterRecord(*this);
            } catch (...) {
                m_evalRow = -1;
                throw;
            }
            m_evalRow = -1;
            if (!keep)
                continue;
        }
        m_view.append(r);
    }
}

void TeFibDataSet::setFiltered(bool on)
{
    m_filtered = on;
    if (!Active())
        return;
    checkBrowse("filter");
    // Visible positions shift with the filter, so the row is remembered by its index in m_rows.
    // With position 2 in 0,1,2,3 and a filter that leaves 0,2,3, the same row is found at position
    // 1.
    int raw = m_pos >= 0 ? m_view[m_pos] : -1;
    rebuildView();
    int p = int(m_view.indexOf(raw));
    // When the filter hides the current row, the first visible one takes its place, or none if
    // nothing is left.
    m_pos = p >= 0 ? p : (m_view.isEmpty() ? -1 : 0);
    m_bof = m_pos <= 0;
    m_eof = m_view.isEmpty();
    emit rowsReset();
    scrolled();
}

void TeFibDataSet::scrolled()
{
    emit currentRowChanged(m_pos);
    if (AfterScroll)
        AfterScroll(*this);
}

// A move posts a pending edit and does not drop it. If Post() raises, the exception also stops the
// move and the edit stays open.
void TeFibDataSet::checkBrowse(const char *)
{
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
}

void TeFibDataSet::setCurrentRow(int row)
{
    if (!Active())
        return;
    checkBrowse("move");
    // Tested after the post, which may itself have changed the visible rows. The clamp below also
    // needs at least one row for its bounds to be in order.
    if (m_view.isEmpty()) {
        m_pos = -1;
        m_eof = m_bof = true;
        scrolled();
        return;
    }
    if (BeforeScroll)
        BeforeScroll(*this);
    // A position outside the range goes to the nearest end: with 10 rows, -3 becomes 0 and 50
    // becomes 9.
    m_pos = std::clamp(row, 0, int(m_view.size()) - 1);
    // An ordinary move is at neither end; First() and MoveBy() set their flag after this call for
    // that reason.
    m_bof = false;
    m_eof = false;
    scrolled();
}

void TeFibDataSet::First()
{
    setCurrentRow(0);
    m_bof = true;
}

void TeFibDataSet::Last()
{
    setCurrentRow(int(m_view.size()) - 1);
    // Standing on the last row is not yet the end: m_eof turns true when Next() finds nothing
    // further.
    m_eof = m_view.isEmpty();
}

void TeFibDataSet::Next()
{
    if (!Active())
        return;
    checkBrowse("next");
    // At the last row the position stays and just the flag changes: with three rows and position
    // 2, 3 >= 3 holds and m_eof is set. A loop thus handles the last row before it ends.
    if (m_pos + 1 >= m_view.size()) {
        m_eof = true;
        return;
    }
    setCurrentRow(m_pos + 1);
}

void TeFibDataSet::Prior()
{
    if (!Active())
        return;
    checkBrowse("prior");
    // The same rule at the other end: the first row stays current and m_bof is set.
    if (m_pos <= 0) {
        m_bof = true;
        return;
    }
    setCurrentRow(m_pos - 1);
}

void TeFibDataSet::MoveBy(int n)
{
    if (!Active() || m_view.isEmpty())
        return;
    // Kept unclamped to tell whether the move ran past an end: with 10 rows, position 8 and n = 5
    // the target is 13, the position becomes 9 and m_eof is set.
    int target = m_pos + n;
    setCurrentRow(target);
    if (target >= m_view.size())
        m_eof = true;
    if (target < 0)
        m_bof = true;
}

// Gives null for an unknown name and ignores case; FieldByName() is the form that raises.
TFibField *TeFibDataSet::FindField(const QString &name) const
{
    for (auto &f : m_fields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TFibField *TeFibDataSet::FieldByName(const QString &name) const
{
    TFibField *f = FindField(name);
    if (!f)
        fail(QStringLiteral("Field %1 not found").arg(name));
    return f;
}

QStringList TeFibDataSet::FieldNames() const
{
    QStringList out;
    for (auto &f : m_fields)
        out << f->FieldName();
    return out;
}

QVariant TeFibDataSet::fieldValue(int index) const
{
    // The order of sources matters: the row under the filter comes first, then the edit buffer,
    // then the current row. A closed or empty dataset gives an invalid variant.
    if (m_evalRow >= 0)
        return m_rows[m_evalRow].value(index);
    if (m_state == dsEdit || m_state == dsInsert)
        return m_editRow.value(index);
    if (m_pos < 0 || m_pos >= m_view.size())
        return QVariant();
    return m_rows[m_view[m_pos]].value(index);
}

void TeFibDataSet::setFieldValue(int index, const QVariant &v)
{
    // Values can be set only after Edit() or Insert(). They go into the edit buffer and reach the
    // database with Post().
    if (m_state != dsEdit && m_state != dsInsert)
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    if (index >= 0 && index < m_editRow.size())
        m_editRow[index] = v;
}

QVariant TeFibDataSet::valueAt(int row, int column) const
{
    if (row < 0 || row >= m_view.size())
        return QVariant();
    // The edited row shows its unsaved values. A row being inserted has no visible position until
    // it is posted, so the rows here are unaffected by it.
    if (row == m_pos && (m_state == dsEdit))
        return m_editRow.value(column);
    return m_rows[m_view[row]].value(column);
}

void TeFibDataSet::Insert()
{
    if (!Active())
        fail(QStringLiteral("Dataset is closed"));
    checkBrowse("insert");
    if (BeforeInsert)
        BeforeInsert(*this);
    // The new row will go in front of the current one, or at the end when no row is visible.
    m_insertRaw = m_pos >= 0 ? m_view[m_pos] : int(m_rows.size());
    // All values start empty. Those still empty at the post are left out of a generated insert.
    m_editRow = QVector<QVariant>(m_columns.size());
    m_oldRow = m_editRow;
    // Set before OnNewRecord, so that the handler may fill in starting values.
    m_state = dsInsert;
    emit stateChanged();
    if (OnNewRecord)
        OnNewRecord(*this);
    if (AfterInsert)
        AfterInsert(*this);
}

void TeFibDataSet::Append()
{
    Insert();
    // Insert() has chosen the place before the current row; this moves it behind the last one.
    m_insertRaw = int(m_rows.size());
}

void TeFibDataSet::Edit()
{
    if (!Active())
        fail(QStringLiteral("Dataset is closed"));
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (m_pos < 0)
        fail(QStringLiteral("Cannot edit: the dataset is empty"));
    if (BeforeEdit)
        BeforeEdit(*this);
    // m_rows keeps the stored values during the edit, so Cancel() has nothing to put back.
    // m_oldRow holds the old key as well, by which the update finds the row even when the key
    // itself was edited.
    m_editRow = m_rows[m_view[m_pos]];
    m_oldRow = m_editRow;
    m_state = dsEdit;
    emit stateChanged();
    if (AfterEdit)
        AfterEdit(*this);
}

void TeFibDataSet::Cancel()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    if (BeforeCancel)
        BeforeCancel(*this);
    bool wasEdit = m_state == dsEdit;
    m_state = dsBrowse;
    m_editRow.clear();
    m_oldRow.clear();
    emit stateChanged();
    // Views go back from the edited to the stored values. A cancelled insert had no visible row,
    // so there is nothing to redraw.
    if (wasEdit && m_pos >= 0)
        emit rowChanged(m_pos);
    if (AfterCancel)
        AfterCancel(*this);
}

QStringList TeFibDataSet::keyFields() const
{
    // Asked several times for every posted row: kept while the key list and the columns stay.
    const QString sig = AutoUpdateOptions.KeyFields + QChar(1) + QString::number(m_prep->columnsGen);
    if (m_prep->keysSig == sig)
        return m_prep->keys;
    QStringList out;
    for (QString k : AutoUpdateOptions.KeyFields.split(keySeparators(), Qt::SkipEmptyParts))
        if (!k.trimmed().isEmpty())
            out << k.trimmed();
    // Without a usable key list the single key found by keyFieldName() serves. The result may
    // still be empty, and then a generated update or delete raises.
    if (out.isEmpty()) {
        QString k = keyFieldName();
        if (!k.isEmpty())
            out << k;
    }
    m_prep->keysSig = sig;
    m_prep->keys = out;
    return out;
}

QString TeFibDataSet::keyFieldName() const
{
    const QString sig = AutoUpdateOptions.KeyFields + QChar(1) + QString::number(m_prep->columnsGen);
    if (m_prep->keyNameSig == sig)
        return m_prep->keyName;
    QString first = AutoUpdateOptions.KeyFields.section(keySeparators(), 0, 0).trimmed();
    QString name;
    // Candidates in order: the first name of the key list, then "kod", then "id". The first that
    // is a column wins and is returned in the column's own spelling.
    for (const QString &n : {first, QStringLiteral("kod"), QStringLiteral("id")})
        if (!n.isEmpty() && name.isEmpty())
            if (TFibField *f = FindField(n))
                name = f->FieldName();
    m_prep->keyNameSig = sig;
    m_prep->keyName = name;
    return name;
}

// A table set by the user of the dataset goes before the main table of the select.
QString TeFibDataSet::updateTable() const
{
    if (!AutoUpdateOptions.UpdateTableName.trimmed().isEmpty())
        return AutoUpdateOptions.UpdateTableName.trimmed();
    QString table;
    FibSql::mainTable(m_selectSql, &table, nullptr);
    return table;
}

// Generated statements name their values by markers: "\1N<i>"/"\1O<i>" the new/old value of field
// i, "TL$KEY<i>" the old value of key i.
FibSql::ParsedSql TeFibDataSet::generatedModify(int kind) const
{
    // An update or a delete depends only on the table, the keys and the columns; an insert also on
    // which values are empty, so it is made each time.
    QString sig;
    // Kind 0 is the insert and has no signature, since its text depends on the values of the row.
    if (kind != 0) {
        sig = AutoUpdateOptions.UpdateTableName + QChar(1) + AutoUpdateOptions.KeyFields + QChar(1) +
              QString::number(m_prep->columnsGen);
        // The select text matters here only when the table name is taken from it.
        if (AutoUpdateOptions.UpdateTableName.trimmed().isEmpty())
            sig += QChar(1) + m_selectSql;
        if (const FibSql::ParsedSql *known = m_prep->cached(kind, sig))
            return *known;
    }
    const FibSql::ParsedSql r = makeModify(kind);
    if (kind != 0)
        m_prep->generated.insert(kind, {sig, r});
    return r;
}

// Builds the statement text together with r.names, the list that says which value goes to each
// question mark. The two must grow in the same order, or values would land in the wrong columns.
FibSql::ParsedSql TeFibDataSet::makeModify(int kind) const
{
    QString table = updateTable();
    if (table.isEmpty())
        fail(QStringLiteral("No table to write: the dataset has no update table"));
    FibSql::ParsedSql r;
    QStringList keys = keyFields();
    // Uses the table's real column name and not the alias in the select: for "select id as kod"
    // the condition is on ID. A column from elsewhere keeps the name given in the key list.
    auto keyColumn = [&](const QString &k, int *index) {
        TFibField *f = FindField(k);
        if (!f)
            fail(QStringLiteral("Key field %1 not found").arg(k));
        *index = f->Index();
        const FibColumnInfo &c = f->info();
        return (!c.field.isEmpty() && sameName(table, c.relation)) ? FibSql::quoteIdent(c.field) : k;
    };
    // The row is named by its old key values, so an edited key still finds the stored row.
    auto where = [&] {
        if (keys.isEmpty())
            fail(QStringLiteral("No key field: cannot write the row"));
        QStringList parts;
        for (const QString &k : keys) {
            int idx;
            parts << keyColumn(k, &idx) + QLatin1String(" = ?");
            r.names << QStringLiteral("\1O%1").arg(idx);
        }
        return QLatin1String(" where ") + parts.join(QLatin1String(" and "));
    };
    // Columns that come from the written table; joined and computed ones are shown but not
    // written.
    QList<int> writable;
    for (int i = 0; i < m_columns.size(); ++i)
        if (!m_columns[i].field.isEmpty() && sameName(table, m_columns[i].relation))
            writable << i;
    if (kind == 0) {
        QStringList cols, marks;
        for (int i : writable) {
            if (nullish(m_editRow.value(i)))
                continue; // leaves the column's default in force
            cols << FibSql::quoteIdent(m_columns[i].field);
            marks << QStringLiteral("?");
            r.names << QStringLiteral("\1N%1").arg(i);
        }
        // With all values empty there is no column to name, and the server fills the whole row
        // from its defaults.
        if (cols.isEmpty())
            r.sql = QStringLiteral("insert into %1 default values").arg(table);
        else
            r.sql =
                QStringLiteral("insert into %1 (%2) values (%3)").arg(table, cols.join(','), marks.join(','));
    } else if (kind == 1) {
        // Sets every writable column, changed or not, so a value that was emptied is written as
        // null.
        QStringList sets;
        for (int i : writable) {
            sets << FibSql::quoteIdent(m_columns[i].field) + QLatin1String(" = ?");
            r.names << QStringLiteral("\1N%1").arg(i);
        }
        if (sets.isEmpty())
            fail(QStringLiteral("No column of %1 to write").arg(table));
        r.sql = QStringLiteral("update %1 set %2").arg(table, sets.join(QLatin1String(", ")));
        // Must follow the set list. With key field 0 and columns 1 and 2 the names are new 1, new
        // 2, old 0 for an update, in the order of the question marks.
        r.sql += where();
    } else {
        r.sql = QStringLiteral("delete from %1").arg(table);
        r.sql += where();
    }
    return r;
}

FibSql::ParsedSql TeFibDataSet::generatedRefresh() const
{
    // The refresh depends on the select text, its conditions, the macros' values and which parameters
    // are empty (they become "is null"), the keys and the columns.
    QString sig =
        m_selectSql + QChar(1) + AutoUpdateOptions.KeyFields + QChar(1) + QString::number(m_prep->columnsGen);
    for (const QString &c : m_appliedConditions)
        sig += QChar(2) + c;
    // A macro enters with its value, because the value becomes SQL text. A plain parameter enters
    // only as null or not null, so another value reuses the same statement.
    for (int i = 0; i < m_params.Count(); ++i) {
        const TFibParam *p = m_params[i];
        sig += QChar(3) + p->Name() + QChar(4);
        if (p->isMacro())
            sig += p->value().toString();
        else if (p->isNull())
            sig += QChar(5);
    }
    if (const FibSql::ParsedSql *known = m_prep->cached(3, sig))
        return *known;
    const FibSql::ParsedSql r = makeRefresh();
    m_prep->generated.insert(3, {sig, r});
    return r;
}

// Derives the one-row select from the dataset's own, with the key as a further condition, so the
// fresh row has the same columns, joins and conditions.
FibSql::ParsedSql TeFibDataSet::makeRefresh() const
{
    QString text = m_selectSql;
    for (const QString &c : m_appliedConditions)
        text = FibSql::addCondition(text, c);
    QString table, alias;
    FibSql::mainTable(text, &table, &alias);
    // Once a table has an alias, its columns must be named through the alias. The prefix also
    // keeps a key apart from a column of the same name in a joined table.
    QString qual = alias.isEmpty() ? table : alias;
    QStringList keys = keyFields();
    if (keys.isEmpty() || qual.isEmpty())
        fail(QStringLiteral("No key field: cannot refresh the row"));
    QStringList parts;
    for (int k = 0; k < keys.size(); ++k) {
        TFibField *f = FindField(keys[k]);
        if (!f)
            fail(QStringLiteral("Key field %1 not found").arg(keys[k]));
        const FibColumnInfo &c = f->info();
        QString col =
            (!c.field.isEmpty() && sameName(table, c.relation)) ? FibSql::quoteIdent(c.field) : keys[k];
        // For the alias c and a single key ID this gives "c.ID = :TL$KEY0"; the number is the
        // place in the key list.
        parts << QStringLiteral("%1.%2 = :TL$KEY%3").arg(qual, col).arg(k);
    }
    text = FibSql::addCondition(text, parts.join(QLatin1String(" and ")));
    text = FibSql::expandMacros(text, [this](const QString &n) {
        TFibParam *p = m_params.ByName(n);
        return p && p->isMacro() ? p->value() : QVariant();
    });
    // The key markers are not among the dataset's parameters, so they are never taken for null and
    // keep their comparison.
    text = FibSql::nullParamsToIsNull(text, [this](const QString &n) {
        TFibParam *p = m_params.ByName(n);
        return p && !p->isMacro() && p->isNull();
    });
    return FibSql::parseParams(text);
}

// Finds a value for each name of a statement, generated or hand-written. Old and new row are
// separate so that one statement can set new values and still search by the old key.
QVector<QVariant> TeFibDataSet::bindValues(const QStringList &names, const QVector<QVariant> &newRow,
                                           const QVector<QVariant> &oldRow) const
{
    QVector<QVariant> out;
    out.reserve(names.size());
    const QStringList keys = keyFields();
    for (const QString &n : names) {
        if (n.startsWith(QChar(1))) {
            // The index starts after the two leading characters, so a marker ending in N12 takes
            // field 12 of the new row.
            int idx = n.mid(2).toInt();
            out << (n[1] == QLatin1Char('N') ? newRow.value(idx) : oldRow.value(idx));
            continue;
        }
        if (n.startsWith(QLatin1String("TL$KEY"))) {
            // The digits after the six characters of the prefix are the place in the key list, not
            // the column's index.
            TFibField *f = FindField(keys.value(n.mid(6).toInt()));
            out << (f ? oldRow.value(f->Index()) : QVariant());
            continue;
        }
        QString up = n.toUpper();
        // A field of exactly this name comes first and gives its new value; then the NEW_ and OLD_
        // prefixes are tried, then the dataset's parameters. A name nobody knows is bound as null.
        if (TFibField *f = FindField(n)) {
            out << newRow.value(f->Index());
        } else if (up.startsWith(QLatin1String("NEW_")) && FindField(n.mid(4))) {
            out << newRow.value(FindField(n.mid(4))->Index());
        } else if (up.startsWith(QLatin1String("OLD_")) && FindField(n.mid(4))) {
            out << oldRow.value(FindField(n.mid(4))->Index());
        } else if (TFibParam *p = m_params.ByName(n)) {
            out << p->value();
        } else {
            out << QVariant();
        }
    }
    return out;
}

// Executes one write for the row. rowMustExist is passed for generated updates and deletes;
// inserts and hand-written statements are not checked for touched rows.
void TeFibDataSet::runModify(const FibSql::ParsedSql &sql, const QVector<QVariant> &newRow,
                             const QVector<QVariant> &oldRow, bool rowMustExist)
{
    TFibDatabase *db = effectiveDatabase();
    // When writeRow() has opened a unit of work, this gives the unit's transaction, and so the
    // write becomes part of the unit.
    TFibTransaction *tr = effectiveTransaction();
    if (!db || !tr)
        fail(QStringLiteral("No database: the row was not written"));
    db->Open();
    tr->ensureActive();
    FibStatement &st = m_prep->get(db, tr, sql.sql);
    st.execute(bindValues(sql.names, newRow, oldRow));
    // Read before the cursor is closed, while the statement still holds the result of this
    // execution.
    const qint64 touched = st.rowsAffected();
    st.closeCursor();
    // A generated update or delete names its row by key: touching nothing means another user deleted
    // the row (or changed its key), and the change must not pass for written.
    if (rowMustExist && touched == 0)
        throw EFIBError(100, 0,
                        QStringLiteral("Запись не найдена: ее удалил или изменил другой пользователь."));
}

// Reads the row again by its key. False means the select no longer returns it, because it was
// deleted or falls outside the conditions; row is then left unchanged.
bool TeFibDataSet::refreshInto(QVector<QVariant> &row)
{
    FibSql::ParsedSql sql;
    QVector<QVariant> values;
    if (RefreshSQL.trimmed().isEmpty()) {
        rebuildParams();
        sql = generatedRefresh();
        // The select's own parameters come from the dataset; the key markers from the row.
        const QStringList keys = keyFields();
        for (const QString &n : sql.names) {
            if (n.startsWith(QLatin1String("TL$KEY"))) {
                TFibField *f = FindField(keys.value(n.mid(6).toInt()));
                values << (f ? row.value(f->Index()) : QVariant());
            } else {
                TFibParam *p = m_params.ByName(n);
                values << (p ? p->value() : QVariant());
            }
        }
    } else {
        sql = FibSql::parseParams(RefreshSQL);
        // A hand-written refresh sees the same values as old and as new, so either prefix works in
        // it.
        values = bindValues(sql.names, row, row);
    }
    TFibDatabase *db = effectiveDatabase();
    TFibTransaction *tr = effectiveTransaction();
    if (!db || !tr)
        fail(QStringLiteral("No database: the row was not read"));
    db->Open();
    tr->ensureActive();
    FibStatement &st = m_prep->get(db, tr, sql.sql);
    st.execute(values);
    QVector<QVariant> fresh;
    bool got = st.fetch(fresh);
    st.closeCursor();
    if (!got)
        return false;
    const QVector<FibColumnInfo> &cols = st.columns();
    // With an equal number of columns the row is taken over whole, so a hand-written RefreshSQL
    // must list them in the order of the select. With another number they are matched by name, and
    // columns it lacks keep their values.
    if (cols.size() == m_columns.size()) {
        row = fresh;
    } else {
        for (int i = 0; i < cols.size(); ++i)
            if (TFibField *f = FindField(cols[i].name))
                row[f->Index()] = fresh[i];
    }
    return true;
}

void TeFibDataSet::refreshAfterWrite(QVector<QVariant> &row)
{
    // The row is written: a refresh that cannot run leaves the posted values in the buffer rather
    // than an edit that would write the row a second time.
    QVector<QVariant> fresh = row;
    try {
        if (refreshInto(fresh))
            row = fresh;
    } catch (const EFIBError &) {
    }
}

// Runs a row's write either in the transaction that already surrounds it or in a unit of work of
// its own. stored answers whether the effect is in the database after a lost commit reply; an
// empty one lets the loss go up. write may be called more than once and must allow that.
void TeFibDataSet::writeRow(const std::function<void()> &write, const std::function<bool()> &stored)
{
    TFibDatabase *db = effectiveDatabase();
    // Here someone else decides on the commit, or the dataset has an explicit transaction: the
    // write runs once, without any retry.
    if (!AutoCommit || m_tr || !db || db->unitTransaction()) {
        TFibTransaction *tr = effectiveTransaction();
        write();
        if (AutoCommit)
            commitRetainingUnlessUnit(tr);
        return;
    }
    UnitRetry retry;
    // Another workstation's change to the same row must reach the user as an error and not be
    // overwritten by a second run.
    retry.rerunOnConflict = false;
    retry.alreadyDone = stored;
    // Keeps the restore handler from reading the rows anew while the unit waits for the
    // connection, as write still uses the edit buffer and m_rows.
    m_writing = true;
    try {
        RunUnitOfWork([&](TUnitOfWork &) { write(); }, retry, db);
    } catch (...) {
        m_writing = false;
        rereadIfDue();
        throw;
    }
    // A reread that fell due is left to Post() and Delete(), which must first bring m_rows in line
    // with what was written.
    m_writing = false;
}

void TeFibDataSet::rereadIfDue()
{
    // With an edit still open the request stays noted and is met after a later write, once the
    // dataset browses again.
    if (!m_rereadDue || m_state != dsBrowse)
        return;
    m_rereadDue = false;
    try {
        FullRefresh();
    } catch (const EAppError &) {
        // the window finds the dataset closed and opens it when it acts
    }
}

// Prepares the question "is this row in the table?" for later. Key values, SQL and database are
// copied into the function now, so it does not depend on the edit buffer when it is asked. It is
// empty when the key is unknown.
std::function<bool()> TeFibDataSet::keyLookup(const QVector<QVariant> &row) const
{
    const QString table = updateTable();
    const QStringList keys = keyFields();
    if (table.isEmpty() || keys.isEmpty())
        return {};
    QStringList parts;
    DbParams params;
    for (int k = 0; k < keys.size(); ++k) {
        const TFibField *f = FindField(keys[k]);
        // A null key cannot be found by "=", so without a full key there is no answer to give.
        if (!f || nullish(row.value(f->Index())))
            return {};
        const FibColumnInfo &c = f->info();
        const QString col =
            (!c.field.isEmpty() && sameName(table, c.relation)) ? FibSql::quoteIdent(c.field) : keys[k];
        parts << QStringLiteral("%1 = :k%2").arg(col).arg(k);
        params.insert(QStringLiteral("k%1").arg(k), row.value(f->Index()));
    }
    const QString sql =
        QStringLiteral("select 1 as found from %1 where %2").arg(table, parts.join(QLatin1String(" and ")));
    TFibDatabase *db = effectiveDatabase();
    // Asks in a unit of its own that ends without a commit: it only reads.
    return [db, sql, params] { return TUnitOfWork(db).SelectOne(sql, params).has_value(); };
}

// Writes the pending row and then puts it into m_rows. If anything raises on the way to the end of
// writeRow(), the dataset stays in edit or insert with its values, and the user can correct and
// post again.
void TeFibDataSet::Post()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // Runs before the key and the statement are made, so a handler can still change values or stop
    // the post by raising.
    if (BeforePost)
        BeforePost(*this);
    if (m_state == dsInsert) {
        QStringList keys = keyFields();
        if (!AutoUpdateOptions.GeneratorName.trimmed().isEmpty() && !keys.isEmpty()) {
            TFibField *kf = FindField(keys.first());
            // A key that was already filled in is kept. Taking the number before the insert makes
            // the new row recognisable by its key afterwards.
            if (kf && nullish(m_editRow.value(kf->Index()))) {
                TFibDatabase *db = effectiveDatabase();
                if (!db)
                    fail(QStringLiteral("No database: the row was not written"));
                m_editRow[kf->Index()] =
                    db->Gen_Id(AutoUpdateOptions.GeneratorName, AutoUpdateOptions.GeneratorStep);
            }
        }
        FibSql::ParsedSql sql = InsertSQL.trimmed().isEmpty()
                                    ? generatedModify(0)
                                    : FibSql::parseParams(FibSql::expandMacros(InsertSQL, {}));
        // A new row is found by its key (taken before the insert) when the commit's reply is lost.
        writeRow(
            [&] {
                runModify(sql, m_editRow, m_oldRow);
                // Called before the commit, so what the handler writes in the same transaction
                // stands or falls with the row. When the unit is run again, the handler is called
                // again too.
                if (OnPostWrite)
                    OnPostWrite(*this);
                if (RefreshAfterPost && !keyFieldName().isEmpty() &&
                    !nullish(FieldByName(keyFieldName())->value()))
                    refreshAfterWrite(m_editRow);
            },
            keyLookup(m_editRow));
        int raw = std::clamp(m_insertRaw, 0, int(m_rows.size()));
        // The indexes of the following rows move up by one, so the view is rebuilt before the
        // position is looked up.
        m_rows.insert(raw, m_editRow);
        m_state = dsBrowse;
        m_editRow.clear();
        rebuildView();
        m_pos = int(m_view.indexOf(raw));
        // The filter may hide the new row; then the first visible row becomes current.
        if (m_pos < 0)
            m_pos = m_view.isEmpty() ? -1 : std::min(int(m_view.size()) - 1, 0);
        m_eof = m_bof = false;
        emit rowInserted(m_pos);
    } else {
        // A generated update must touch its row; a hand-written UpdateSQL is not held to that.
        const bool generated = UpdateSQL.trimmed().isEmpty();
        FibSql::ParsedSql sql =
            generated ? generatedModify(1) : FibSql::parseParams(FibSql::expandMacros(UpdateSQL, {}));
        // Setting the row's values again writes them once: a lost commit reply runs the update again.
        writeRow(
            [&] {
                runModify(sql, m_editRow, m_oldRow, generated);
                if (OnPostWrite)
                    OnPostWrite(*this);
                if (RefreshAfterPost && !keyFieldName().isEmpty())
                    refreshAfterWrite(m_editRow);
            },
            [] { return false; });
        // The view is not rebuilt here: a row that no longer passes the filter stays visible until
        // the next refresh or filter change.
        m_rows[m_view[m_pos]] = m_editRow;
        m_state = dsBrowse;
        m_editRow.clear();
        emit rowChanged(m_pos);
    }
    m_oldRow.clear();
    // Has its place here because the row is stored in m_rows and the dataset browses again, which
    // the reread requires.
    rereadIfDue();
    emit stateChanged();
    if (AfterPost)
        AfterPost(*this);
    scrolled();
}

void TeFibDataSet::Delete()
{
    if (!Active())
        fail(QStringLiteral("Dataset is closed"));
    // A row that was not posted does not exist in the database, so cancelling it is all there is
    // to delete.
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    // Unsaved changes are dropped, and the stored row with its original key is what gets deleted.
    if (m_state == dsEdit)
        Cancel();
    if (m_pos < 0)
        fail(QStringLiteral("Cannot delete: the dataset is empty"));
    if (BeforeDelete)
        BeforeDelete(*this);
    int raw = m_view[m_pos];
    const bool generated = DeleteSQL.trimmed().isEmpty();
    FibSql::ParsedSql sql =
        generated ? generatedModify(2) : FibSql::parseParams(FibSql::expandMacros(DeleteSQL, {}));
    // A lost commit reply: the row is deleted when its key is gone.
    const std::function<bool()> lookup = keyLookup(m_rows[raw]);
    // The lookup is turned round: the delete is done when the key is not found. An empty lookup
    // must stay empty, because calling it inside the wrapper would raise.
    writeRow([&] { runModify(sql, m_rows[raw], m_rows[raw], generated); },
             lookup ? std::function<bool()>([lookup] { return !lookup(); }) : std::function<bool()>());
    // The signal needs the position the row had, before the position is corrected below.
    int removedAt = m_pos;
    m_rows.removeAt(raw);
    rebuildView();
    // After deleting the last of three rows position 2 becomes 1; after deleting the sole row it
    // becomes -1.
    if (m_pos >= m_view.size())
        m_pos = int(m_view.size()) - 1;
    m_eof = m_view.isEmpty();
    m_bof = m_view.isEmpty();
    emit rowRemoved(removedAt);
    rereadIfDue();
    if (AfterDelete)
        AfterDelete(*this);
    scrolled();
}

// Searches the visible rows from the top, makes the first match current and returns true. Without
// a match the position stays. A pending edit is posted first, and an unknown field name raises.
bool TeFibDataSet::Locate(const QString &keyFields, const QVariant &keyValues, LocateOptions options)
{
    if (!Active())
        return false;
    checkBrowse("locate");
    QStringList names = keyFields.split(keySeparators(), Qt::SkipEmptyParts);
    QVariantList values;
    // Several key fields take their values from a list in the same order. A value missing from the
    // list counts as null.
    if (names.size() > 1 && keyValues.typeId() == QMetaType::QVariantList)
        values = keyValues.toList();
    else
        values << keyValues;
    QVector<int> idx;
    for (const QString &n : names)
        idx << FieldByName(n.trimmed())->Index();
    Qt::CaseSensitivity cs = options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Unlike SQL, a null key matches a null cell here, and nothing else.
    auto matches = [&](const QVariant &cell, const QVariant &key) {
        if (nullish(key))
            return nullish(cell);
        if (nullish(cell))
            return false;
        // If either side is text both are compared as text, so the key "5" finds the number 5. A
        // partial key matches the beginning of the cell.
        bool textual = key.typeId() == QMetaType::QString || cell.typeId() == QMetaType::QString;
        if (textual || options.testFlag(loPartialKey)) {
            QString a = cell.toString(), b = key.toString();
            return options.testFlag(loPartialKey) ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
        }
        bool okA = false, okB = false;
        // Numbers are compared by value whatever their types, so an integer 3 matches 3.0. Dates
        // are left to QVariant's own comparison.
        double x = cell.toDouble(&okA), y = key.toDouble(&okB);
        if (okA && okB && cell.typeId() != QMetaType::QDate && cell.typeId() != QMetaType::QDateTime)
            return x == y;
        return cell == key;
    };
    for (int r = 0; r < m_view.size(); ++r) {
        const QVector<QVariant> &row = m_rows[m_view[r]];
        bool ok = true;
        for (int k = 0; ok && k < idx.size(); ++k)
            ok = matches(row.value(idx[k]), values.value(k));
        if (ok) {
            setCurrentRow(r);
            return true;
        }
    }
    return false;
}

void TeFibDataSet::RefreshRow()
{
    // A row with an empty key cannot be read by key, and a row being edited must not change
    // beneath the user.
    if (isEof() || m_state != dsBrowse || m_pos < 0)
        return;
    const int pos = m_pos, raw = m_view[m_pos];
    // The copy is compared after the read, since a restored connection can replace m_rows in the
    // meantime.
    const QVector<QVariant> shown = m_rows[raw];
    QVector<QVariant> fresh = shown;
    // A row the select no longer returns stays as shown; this method does not remove it.
    if (!refreshInto(fresh))
        return;
    // Reading may have opened a lost connection again, whose return reads the rows anew: the row read here
    // goes only where the row it was read for still stands as it was.
    if (m_state != dsBrowse || pos >= m_view.size() || m_view[pos] != raw || raw >= m_rows.size() ||
        m_rows[raw] != shown)
        return;
    m_rows[raw] = fresh;
    emit rowChanged(pos);
}

// Remembers which conditions are enabled and the values of parameters and macros. One state is
// kept: a second call replaces the first.
void TeFibDataSet::SaveState()
{
    m_savedEnabled.clear();
    m_savedParams.clear();
    for (int i = 0; i < Conditions.Count(); ++i)
        m_savedEnabled << Conditions[i].Enabled;
    TFibParams &ps = Params();
    for (int i = 0; i < ps.Count(); ++i)
        m_savedParams.append({ps[i]->Name(), ps[i]->value()});
}

void TeFibDataSet::LoadState()
{
    // Conditions are matched by place, not by name, so their order must be the same as when the
    // state was saved. Later ones keep their setting.
    for (int i = 0; i < m_savedEnabled.size() && i < Conditions.Count(); ++i)
        Conditions[i].Enabled = m_savedEnabled[i];
    // Makes the restored conditions part of the select; the rows follow at the next open.
    ApplyConditions();
    TFibParams &ps = Params();
    // Restored by name: a parameter the statement no longer has is dropped, and none takes another's value.
    for (const auto &[name, value] : std::as_const(m_savedParams))
        if (TFibParam *p = ps.ByName(name))
            p->setValue(value);
}

// Gives the name by which the select refers to its table: the alias in upper case if there is one,
// otherwise the table name as written. The text of a "From" parameter goes before the select.
QString TeFibDataSet::GetTableName()
{
    TFibParam *fromParam = ParamByName(QStringLiteral("From"));
    QString text = fromParam ? fromParam->asString() : m_selectSql;
    // "from" counts only as a word of its own outside literals: date_from or 'from' are not it.
    int p = FibSql::lastFromWord(text);
    if (p < 0)
        return QString();
    // Skips the four letters of "from" and the separator after it: in "select * from dict a" the
    // word is at 9 and the rest starts at 14 with "dict a", which gives "A".
    QString rest = text.mid(p + 5);
    QString result, tail;
    splitFirstIdentifier(rest, result, tail);
    tail = tail.trimmed();
    // The table stands in a macro: the macro's own text supplies both the name and a possible
    // alias.
    if (rest.startsWith(QLatin1Char('%'))) {
        if (TFibParam *m = ParamByName(result)) {
            splitFirstIdentifier(m->asString(), result, tail);
            tail = tail.trimmed();
        }
    }
    // A comma, a macro or a bracket after the name starts something else, so there is no alias to
    // look for.
    if (!tail.isEmpty() && !tail.startsWith(QLatin1Char(',')) && !tail.startsWith(QLatin1Char('%')) &&
        !tail.startsWith(QLatin1Char('('))) {
        QString word = firstIdentifier(tail).toUpper();
        // A clause or a join that follows the table is no alias (a reserved word cannot be one).
        static const QStringList clauses = {"WHERE", "ORDER",  "GROUP", "FILTER", "SORTS", "LEFT",
                                            "RIGHT", "INNER",  "FULL",  "OUTER",  "CROSS", "NATURAL",
                                            "JOIN",  "HAVING", "PLAN",  "ROWS",   "UNION", "FOR"};
        if (!word.isEmpty() && !clauses.contains(word))
            result = word;
    }
    return result;
}

// Judges by the key value of the current row and not by m_eof: an empty dataset has no value and
// counts as the end, and so does a new row whose key is not set yet.
bool TeFibDataSet::isEof() const
{
    if (!Active())
        return true; // a closed dataset has no current row
    QString key = AutoUpdateOptions.KeyFields.section(keySeparators(), 0, 0).trimmed();
    // Without a key list "kod" is tried first and "id" after it, also when the named key is no
    // column of the result.
    if (key.isEmpty())
        key = QStringLiteral("kod");
    TFibField *f = FindField(key);
    if (!f)
        f = FindField(QStringLiteral("id"));
    if (!f)
        return false;
    // Only a missing value is the end: a key stored as an empty text is a real row.
    return nullish(f->value());
}

// Takes over connection, SQL texts, write options and columns, but no rows: this dataset ends up
// closed. An explicit transaction is then shared by both, while a private one stays with its
// owner. Another kind of object, or the dataset itself, changes nothing.
void TeFibDataSet::Assign(QObject *source)
{
    auto *src = qobject_cast<TeFibDataSet *>(source);
    if (!src || src == this)
        return;
    Close();
    m_db = src->m_db;
    m_tr = src->m_tr;
    m_selectSql = src->m_selectSql;
    RefreshSQL = src->RefreshSQL;
    UpdateSQL = src->UpdateSQL;
    InsertSQL = src->InsertSQL;
    DeleteSQL = src->DeleteSQL;
    // A source that was never opened has no columns yet; preparing its select supplies them and
    // needs a connection.
    if (src->m_columns.isEmpty())
        src->describeSelect();
    createFields(src->m_columns);
    AutoCommit = src->AutoCommit;
    AutoUpdateOptions = src->AutoUpdateOptions;
    if (src->FieldCount() < FieldCount())
        src->createFields(m_columns);
}
