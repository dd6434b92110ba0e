/*
 * Writes SQL scripts that carry rows and changes of this database to a receiving one.
 * ScCreateScript takes its settings from a scenario file, ScCreateDbScript from the configuration
 * tables of a data flow, and both turn them into TTableExport records for exportTable, which
 * writes inserts, child tables and updates. The flow variant first replays the change log through
 * WriteChangeStatement. The members for the settings source, period, script name and dialog
 * answers are shared state and must be set before a table is exported. References to other tables
 * can be written as subselects that find the receiver's own key.
 */
#include "exchange/ScriptMake.h"

#include "core/DebugLog.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/eFibQuery.h"
#include "exchange/scriptUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>

#include <QHash>

#include <algorithm>
#include <memory>
#include <optional>

namespace
{
// Blank items are dropped, so unlike the lists of a load, positions carry no meaning here.
QStringList SplitList(const QString &list)
{
    QStringList out;
    for (const QString &item : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty())
            out << item.trimmed();
    return out;
}

// Throws instead of writing a replacement character, because altered text would reach the receiver
// unnoticed. The encoder is created per call, so its error state belongs to this text alone.
QByteArray Cp1251Checked(const QString &text, const QString &what)
{
    QStringEncoder enc("windows-1251");
    const QByteArray bytes = enc.encode(text);
    if (enc.hasError())
        throw EAppError(
            ErrorKind::BadInput,
            QStringLiteral("%1: в тексте есть символы вне кодовой страницы Windows-1251").arg(what));
    return bytes;
}

// Decides where a ":name" in an answer operation ends.
bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Gives the unquoted script text of a value. The formats are fixed and do not follow the user's
// locale. Seconds are the finest time unit, so milliseconds of a stored value do not reach the
// script.
QString ValueText(const TFibField &f)
{
    const QVariant v = f.value();
    switch (f.DataType()) {
    case FibFieldType::TimeStamp:
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case FibFieldType::Date:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case FibFieldType::Time:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case FibFieldType::Numeric:
        // The scale is negative for decimals: -2 gives two digits after the point, so 12.5 is
        // written as 12.50. Format 'f' keeps exponents out.
        return QString::number(v.toDouble(), 'f', -f.info().scale);
    case FibFieldType::Float:
    case FibFieldType::Double:
        // 17 significant digits are enough to read back exactly the same double, at the price of
        // texts such as 0.10000000000000001.
        return QString::number(v.toDouble(), 'g', 17);
    default:
        return v.toString();
    }
}

// Types whose literals need quotes. Numbers and the rest are written bare.
bool Quoted(FibFieldType t)
{
    return t == FibFieldType::Char || t == FibFieldType::VarChar || t == FibFieldType::TimeStamp ||
           t == FibFieldType::Date || t == FibFieldType::Time;
}
} // namespace

TScriptMaster::TScriptMaster(TFibDatabase &db, TFibTransaction &tr) : m_db(db), m_tr(tr) {}

// Null and the empty string both come out as null, so the receiver cannot tell them apart.
QString TScriptMaster::FieldLiteral(const TFibField &field, const QString &table)
{
    if (field.isNull())
        return QStringLiteral("null");
    QString text = ValueText(field);
    if (text.isEmpty())
        return QStringLiteral("null");
    // Checked here although the whole statement is checked again when written, because only here
    // can the message name the column.
    Cp1251Checked(text, QStringLiteral("Колонка %1 таблицы %2").arg(field.FieldName(), table));
    if (!Quoted(field.DataType()))
        return text;
    // Each CR and LF becomes one blank, so a CRLF leaves two. The literal stays on one script
    // line.
    text.replace(QLatin1String("\r"), QLatin1String(" ")).replace(QLatin1String("\n"), QLatin1String(" "));
    return ScriptQuote(text);
}

// Dots and slashes are among the characters dropped, so the result cannot name another folder.
// Different values can give the same part: "a.b" and "ab" both become "ab".
QString TScriptMaster::SafeFilePart(const QString &value)
{
    QString out;
    for (const QChar c : value)
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            out += c;
    return out;
}

// The name must match the system tables exactly, in practice in upper case. An unknown table
// throws, and some callers use this only to prove that a table exists before its name goes into a
// statement.
QStringList TScriptMaster::columnsOf(const QString &table)
{
    TeFIBQuery q;
    q.setDatabase(&m_db);
    q.setTransaction(&m_tr);
    q.setSQL(QStringLiteral("select trim(rdb$field_name) as name from rdb$relation_fields "
                            "where rdb$relation_name = :t order by rdb$field_position"));
    q.ParamByName(QStringLiteral("t"))->setValue(table);
    q.ExecQuery();
    QStringList cols;
    for (; !q.Eof(); q.Next())
        cols << q.Fields(0)->asString();
    q.Close();
    if (cols.isEmpty())
        throw EAppError(ErrorKind::BadInput, QStringLiteral("В базе данных нет таблицы %1").arg(table));
    return cols;
}

void TScriptMaster::ExportTable(QIODevice &out, const QString &tableName, const TTableExport &s)
{
    // A row the connection's code page cannot carry is refused by the database while it is read; the error
    // then names the table.
    WithErrorContext(QStringLiteral("Выгрузка таблицы %1").arg(tableName.trimmed().toUpper()),
                     [&] { exportTable(out, tableName, s, QString(), nullptr); });
}

namespace
{
// Splits text at sep where it is not inside angle brackets (nested rules of a foreign-field item).
QStringList SplitOutside(const QString &text, QChar sep)
{
    // Split at ":", the item "CITY:CITIES:KOD:CODE+REG<REGIONS:KOD:CODE>" gives four parts, with
    // the nested rule whole in the last one. The result has at least one element, even for empty
    // text.
    QStringList out;
    QString cur;
    int depth = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>') && depth > 0)
            --depth;
        if (c == sep && depth == 0) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

// A name written into a script for the receiving side (a remote table, a key column, a function).
bool IsPlainName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    return re.match(name).hasMatch();
}

// Period bounds keep their milliseconds: a row written in the second an export started must fall on
// exactly one side of the bound, in this export or in the next.
QString MomentText(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
}

// A moment written as dd.MM.yyyy with or without the time of day.
QDateTime ParseMoment(const QString &text)
{
    // The text must fit a form completely, so trying several cannot cut a time off. A form without
    // a time gives midnight.
    for (const char *f : {"dd.MM.yyyy hh:mm:ss.zzz", "dd.MM.yyyy hh:mm:ss", "dd.MM.yyyy hh:mm", "dd.MM.yyyy",
                          "d.M.yyyy h:m:s", "d.M.yyyy"}) {
        const QDateTime m = QDateTime::fromString(text.trimmed(), QString::fromLatin1(f));
        if (m.isValid())
            return m;
    }
    // An invalid moment tells that no form fitted. Callers have to test for it.
    return {};
}

// Only sets the query up. The caller binds the parameters and executes it.
std::unique_ptr<TeFIBQuery> OpenQuery(TFibDatabase &db, TFibTransaction &tr, const QString &sql)
{
    auto q = std::make_unique<TeFIBQuery>();
    q->setDatabase(&db);
    q->setTransaction(&tr);
    q->setSQL(sql);
    return q;
}

// Items of a foreign-field list: FIELD, TABLE, KEYFIELD, COLUMNS.
struct TForeignRule {
    QString field, table, keyField, columns;
};

// Items are separated by ";" without regard to brackets, so nested rules cannot contain one. Only
// the first 11 items are searched, and an item with fewer than four parts is passed over.
std::optional<TForeignRule> ForeignRuleFor(const QString &list, const QString &field)
{
    const QStringList items = list.split(QLatin1Char(';'));
    for (int i = 0; i < items.size() && i < 11; ++i) {
        const QStringList parts = SplitOutside(items[i], QLatin1Char(':'));
        if (parts.size() >= 4 && parts[0].trimmed().compare(field, Qt::CaseInsensitive) == 0)
            return TForeignRule{parts[0].trimmed(), parts[1].trimmed(), parts[2].trimmed(),
                                parts[3].trimmed()};
    }
    return std::nullopt;
}
} // namespace

// Returns the first column of the key even if the key has several, and an empty string if the
// table has none.
QString TScriptMaster::GetPrimaryKeyField(const QString &table)
{
    auto q =
        OpenQuery(m_db, m_tr,
                  QStringLiteral("select trim(s.rdb$field_name) from rdb$relation_constraints c "
                                 "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
                                 "where c.rdb$constraint_type = 'PRIMARY KEY' and c.rdb$relation_name = :t "
                                 "order by s.rdb$field_position"));
    q->ParamByName(QStringLiteral("t"))->setValue(table.trimmed().toUpper());
    q->ExecQuery();
    return q->Eof() ? QString() : q->Fields(0)->asString();
}

// Key values differ between databases, so the referenced row is described by other columns, and
// the receiver looks up its own key. With rule CITY:CITIES:KOD:CODE and value 7, the local row
// with KOD = 7 is read, and if its CODE is 15 the result is "(select KOD from CITIES where
// (CODE=15))".
QString TScriptMaster::MakeKeySubselect(const QString &field, const QString &tableRule,
                                        const QString &keyField, const QString &columns,
                                        const QVariant &value, int depth)
{
    // Depth starts at 0, so a rule may go down to depth 8 before it is refused.
    if (depth > 8)
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Правило ссылки %1 вложено слишком глубоко").arg(field));
    // "LOCAL/REMOTE" reads from the first table here and writes the second name into the script.
    // Without a slash both are the same.
    const QStringList tables = tableRule.split(QLatin1Char('/'));
    const QString local = tables.value(0).trimmed().toUpper();
    const QString remote = (tables.size() > 1 ? tables[1] : tables[0]).trimmed();
    const QString key = keyField.trimmed().toUpper();
    // The names run on this side are the database's own; the ones only written for the receiver must
    // at least be names, so that a rule cannot smuggle a statement into the script.
    if (!columnsOf(local).contains(key) || !IsPlainName(remote))
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Правило ссылки %1 называет %2, а это не таблица с колонкой %3")
                            .arg(field, tableRule, keyField));
    QString text = QStringLiteral("(select %1 from %2 where ").arg(key, remote);
    // Local table and key were checked above and may be spliced in, while the value is bound.
    auto ref = OpenQuery(m_db, m_tr, QStringLiteral("select * from %1 where %2 = :v").arg(local, key));
    ref->Params()[0]->setValue(value);
    ref->ExecQuery();
    const QStringList localCols = columnsOf(local);
    bool first = true;
    // "+" joins the columns that together identify the row. Inside angle brackets it belongs to a
    // nested rule.
    for (const QString &rawTerm : SplitOutside(columns, QLatin1Char('+'))) {
        QString term = rawTerm.trimmed();
        if (term.isEmpty())
            continue;
        QString function, nested;
        const qsizetype lt = term.indexOf(QLatin1Char('<'));
        // The last ">" is taken so that deeper brackets stay inside the nested rule, which is
        // handed on whole.
        if (lt >= 0) {
            nested = term.mid(lt + 1, term.lastIndexOf(QLatin1Char('>')) - lt - 1);
            term = term.left(lt).trimmed();
        }
        // "UPPER(NAME)" compares the column with the function applied to the literal:
        // "(NAME=UPPER(...))". The function runs at the receiver, so only the form of its name can
        // be checked.
        const qsizetype paren = term.indexOf(QLatin1Char('('));
        if (paren >= 0) {
            function = term.left(paren).trimmed();
            term = term.mid(paren + 1, term.indexOf(QLatin1Char(')')) - paren - 1).trimmed();
        }
        const QString col = term.toUpper();
        if (!localCols.contains(col) || (!function.isEmpty() && !IsPlainName(function)))
            throw EAppError(ErrorKind::BadInput,
                            QStringLiteral("Правило ссылки %1 называет %2, а в таблице %3 такой колонки нет")
                                .arg(field, rawTerm.trimmed(), local));
        // No blanks are needed around "and", since each term is in parentheses.
        if (!first)
            text += QStringLiteral("and");
        first = false;
        // If the local row does not exist, all terms become "is null". An empty string is treated
        // like null, in line with FieldLiteral.
        const TFibField *f = ref->Eof() ? nullptr : ref->FieldByName(col);
        if (!f || f->isNull() || f->asString().isEmpty()) {
            text += QStringLiteral("(%1 is null)").arg(col);
            continue;
        }
        QString lit = FieldLiteral(*f, local);
        // A nested rule has only table, key and columns, since the column it hangs on is already
        // known. Its subselect takes the place of the literal, for a column that is itself a
        // reference.
        if (!nested.isEmpty()) {
            const QStringList r = SplitOutside(nested, QLatin1Char(':'));
            if (r.size() < 3)
                throw EAppError(ErrorKind::BadInput,
                                QStringLiteral("Правило ссылки %1 неполно: %2").arg(col, nested));
            lit = MakeKeySubselect(col, r[0], r[1], r[2], f->value(), depth + 1);
        }
        text += function.isEmpty() ? QStringLiteral("(%1=%2)").arg(col, lit)
                                   : QStringLiteral("(%1=%2(%3))").arg(col, function, lit);
    }
    return text + QLatin1Char(')');
}

// The prefix picks the old or new value in a change log row and is empty for table rows. Rules are
// looked up by the plain column name. Null is returned before any rule is applied, so an empty
// reference does not become a subselect.
QString TScriptMaster::foreignValue(const TeFIBQuery &q, const QString &field, const QString &prefix,
                                    const QString &foreignFields, const QString &table)
{
    const TFibField *f = q.FieldByName(prefix + field);
    if (!f)
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("В таблице %1 нет колонки %2").arg(table, prefix + field));
    const QString lit = FieldLiteral(*f, table);
    if (lit == QLatin1String("null") || foreignFields.trimmed().isEmpty())
        return lit;
    const auto rule = ForeignRuleFor(foreignFields, field);
    if (!rule)
        return lit;
    return MakeKeySubselect(field, rule->table, rule->keyField, rule->columns, f->value(), 0);
}

// The parent row's column is set first and a dialog answer of the same name replaces it. Among
// several answers with one name the last one counts.
void TScriptMaster::bindAnswers(TeFIBQuery &q, const TeFIBQuery *parent)
{
    for (int i = 0; i < q.Params().Count(); ++i) {
        TFibParam *p = q.Params()[i];
        const QString name = p->Name().toUpper();
        if (parent)
            if (const TFibField *f = parent->FieldByName(name))
                p->setValue(f->value());
        for (const QString &a : varArray) {
            const qsizetype colon = a.indexOf(QLatin1Char(':'));
            if (colon > 0 && a.left(colon).trimmed().toUpper() == name)
                p->setValue(a.mid(colon + 1));
        }
    }
}

// Runs a statement of the settings on the sending database, with its parameters taken from the
// exported row, or from the parent row for ":*NAME".
void TScriptMaster::runOnSender(const QString &statement, const TeFIBQuery *row, const TeFIBQuery *parent)
{
    static const QRegularExpression parentRef(QStringLiteral(":\\*([A-Za-z0-9_$]+)"));
    QString sql = statement.trimmed();
    if (sql.isEmpty())
        return;
    // An asterisk cannot stand in a parameter name, so ":*KOD" becomes ":TLPARENT__KOD". The
    // prefix has 10 characters, which mid(10) below removes again.
    sql.replace(parentRef, QStringLiteral(":TLPARENT__\\1"));
    auto q = OpenQuery(m_db, m_tr, sql);
    for (int i = 0; i < q->Params().Count(); ++i) {
        TFibParam *p = q->Params()[i];
        const QString name = p->Name().toUpper();
        const bool ofParent = name.startsWith(QLatin1String("TLPARENT__"));
        const TeFIBQuery *src = ofParent ? parent : row;
        const TFibField *f = src ? src->FieldByName(ofParent ? name.mid(10) : name) : nullptr;
        // A parameter without a matching column stops the export, since running the statement with
        // null could change the wrong rows. With neither row nor parent given, a statement with
        // any parameter is refused.
        if (!f)
            throw EAppError(
                ErrorKind::BadInput,
                QStringLiteral("Последующий оператор \"%1\" называет колонку, которой у строки нет")
                    .arg(statement.trimmed()));
        p->setValue(f->value());
    }
    q->ExecQuery();
    q->Close();
    // The change is made permanent while the transaction stays open, because the caller may still
    // be reading rows from a cursor in it.
    m_tr.CommitRetaining();
}

// Works in a fixed order: check the names, collect the children, write inserts with their child
// rows, write updates, run the statements that follow the table. For a child table the whole
// sequence runs once per parent row, with that row as parent.
void TScriptMaster::exportTable(QIODevice &out, const QString &tableName, const TTableExport &s,
                                const QString &prefix, const TeFIBQuery *parent)
{
    Q_UNUSED(prefix);
    const QString table = tableName.trimmed().toUpper();
    const QStringList cols = columnsOf(table);
    // Column names from the settings go into SQL unquoted, so each must be one of the table's own
    // columns. They are returned in upper case.
    auto checked = [&](const QString &list, const char *key) {
        const QStringList items = SplitList(list.toUpper());
        for (const QString &c : items)
            if (!cols.contains(c))
                throw EAppError(ErrorKind::BadInput,
                                QStringLiteral("%1 names %2, which table %3 does not have")
                                    .arg(QLatin1String(key), c, table));
        return items;
    };
    const QStringList include = checked(s.IncludeFields, "IncludeFields");
    const QStringList exclude = checked(s.ExcludeFields, "ExcludeFields");
    const QStringList unique = checked(s.UniqueFields, "UniqueFields");
    const QStringList updateFields = checked(s.UpdateFields, "UpdateFields");
    for (const QString &item : s.ForeignFields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        checked(SplitOutside(item, QLatin1Char(':')).value(0), "ForeignFields");
    // Column name to replacement, from items like "STATE=1". Only the first "=" separates, so the
    // expression may contain others. Items without a name or without "=" are passed over.
    QHash<QString, QString> defaults;
    for (const QString &item : s.DefaultExpressions.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq > 0)
            defaults.insert(checked(item.left(eq), "DefaultExpressions").value(0),
                            item.mid(eq + 1).trimmed());
    }
    const QString resultTable = s.ResultTable.trimmed().isEmpty() ? table : s.ResultTable.trimmed();
    // The result table is the receiver's, not necessarily one of ours: it must at least be a name.
    if (!IsPlainName(resultTable))
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("ResultTable таблицы %1 не имя таблицы: %2").arg(table, resultTable));
    const bool repl = s.SyncType.trimmed().toUpper() == QLatin1String("REPL");
    const QString props = s.TableProperties.toUpper();
    const bool separate = s.TransactionType.trimmed().toUpper() == QLatin1String("SEPARATE");
    // "KIND=1;STATE=2" limits inserts by the first condition and updates by the second. Without a
    // ";" the whole text applies to inserts.
    const QStringList conds = s.ExportConditions.split(QLatin1Char(';'));
    const QString insertCond = conds.size() >= 2 ? conds[0].trimmed() : s.ExportConditions.trimmed();
    const QString updateCond = conds.size() >= 2 ? conds[1].trimmed() : QString();
    // Required only for REPL. Other exports do not use the period and may run without a valid
    // start.
    const QDateTime start = ParseMoment(last_export_date);
    if (repl && !start.isValid())
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Начало периода выгрузки не дата и время: %1").arg(last_export_date));
    // The bounds are built from parsed moments and not from the given text, so nothing but digits
    // and punctuation gets between the quotes.
    const QString from = QStringLiteral("'%1'").arg(MomentText(start));
    const QString to = QStringLiteral("'%1'").arg(MomentText(cur_date));

    // The children of this table: scenario sections "T->C" in file order, or the flow's tables naming it
    // as their parent.
    std::vector<std::pair<QString, TTableExport>> children;
    // Only direct children are collected. For ORDERS, the section "ORDERS->ITEMS" gives the child
    // ITEMS, and the call for ITEMS then looks for its own "ITEMS->" sections.
    if (m_ini) {
        for (const QString &sec : m_sections)
            if (sec.toUpper().startsWith(table + QStringLiteral("->")))
                children.emplace_back(sec.mid(table.size() + 2).trimmed(), scenarioSettings(sec));
    } else if (df_id > 0) {
        auto q = OpenQuery(m_db, m_tr,
                           QStringLiteral("select * from cfg_repl_tables where dataflow_id = %1 and "
                                          "upper(trim(parent_table)) = :t order by id")
                               .arg(df_id));
        q->ParamByName(QStringLiteral("t"))->setValue(table);
        for (q->ExecQuery(); !q->Eof(); q->Next())
            children.emplace_back(q->FieldByName(QStringLiteral("TABLE_NAME"))->asString().trimmed(),
                                  flowSettings(*q));
    }

    // SC_ columns and blobs are left out even when IncludeFields names them. If IncludeFields is
    // given, ExcludeFields has no effect.
    auto exported = [&](const TFibField &f) {
        const QString name = f.FieldName().toUpper();
        if (name.startsWith(QLatin1String("SC_")) || f.DataType() == FibFieldType::Blob ||
            f.DataType() == FibFieldType::TextBlob)
            return false;
        return include.isEmpty() ? !exclude.contains(name) : include.contains(name);
    };
    // A default replaces the row's value. For text and date columns it is written as a quoted
    // constant, for the others as it stands, so the receiver evaluates it as an expression. It
    // also goes before a foreign-field rule.
    auto literal = [&](const TeFIBQuery &q, const TFibField &f) {
        const auto d = defaults.constFind(f.FieldName().toUpper());
        if (d != defaults.constEnd())
            return Quoted(f.DataType()) ? ScriptQuote(*d) : *d;
        return foreignValue(q, f.FieldName(), QString(), s.ForeignFields, table);
    };
    auto write = [&](QIODevice &dev, const QString &text) {
        dev.write(Cp1251Checked(text, QStringLiteral("Таблица %1").arg(table)));
    };
    // Binding the parent row is what ties a child to it: with "select * from ITEMS where ORDER_ID
    // = :KOD", :KOD is the parent's KOD.
    auto open = [&](const QString &sql) {
        auto q = OpenQuery(m_db, m_tr, sql);
        bindAnswers(*q, parent);
        WriteDebug(sql);
        q->ExecQuery();
        return q;
    };
    // ":name" takes the value of the row's column, ":*name" the parent row's, and a blank (the character
    // after the name is dropped). Values lose what could end the block or add a statement on the sending
    // side.
    auto answerText = [&](const TeFIBQuery &q) {
        QString answer;
        const QString &t = s.AnswerOperation;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t.at(i) != QLatin1Char(':')) {
                answer += t.at(i);
                continue;
            }
            const bool ofParent = i + 1 < t.size() && t.at(i + 1) == QLatin1Char('*');
            qsizetype j = i + 1 + (ofParent ? 1 : 0);
            const qsizetype nameStart = j;
            while (j < t.size() && IsNameChar(t.at(j)))
                ++j;
            const QString name = t.mid(nameStart, j - nameStart);
            const TeFIBQuery *src = ofParent ? parent : &q;
            const TFibField *f = src ? src->FieldByName(name) : nullptr;
            // A missing column or a null gives no text, only the blank that follows.
            const QString v = f && !f->isNull() ? ValueText(*f) : QString();
            const QString clean = QString(v).remove(QRegularExpression(QStringLiteral("[{};\"]")));
            if (clean != v)
                WriteDebug(QStringLiteral("Значение ответа %1 в таблице %2 потеряло {, }, ; или \"")
                               .arg(name, table));
            answer += clean + QLatin1Char(' ');
            i = j; // the character after the name goes
        }
        return answer;
    };

    if (!props.contains(QLatin1String("NO_INSERT"))) {
        QString sql;
        // With REPL the period selects the rows and SelectQuery is not used. Both bounds are
        // inclusive.
        if (repl)
            sql = QStringLiteral("select * from %1 where log_insert_date between %2 and %3")
                      .arg(table, from, to);
        else if (!s.SelectQuery.trimmed().isEmpty())
            sql = s.SelectQuery.trimmed();
        else
            sql = QStringLiteral("select * from %1").arg(table);
        // The condition is joined with "and" to a period query or a SelectQuery, so a SelectQuery
        // combined with one must end in a where clause. The plain query has none and gets its own.
        if (!insertCond.isEmpty())
            sql += (repl || !s.SelectQuery.trimmed().isEmpty())
                       ? QStringLiteral(" and(%1)").arg(insertCond)
                       : QStringLiteral(" where (%1)").arg(insertCond);
        auto q = open(sql);
        for (; !q->Eof(); q->Next()) {
            QStringList names, values;
            for (int i = 0; i < q->FieldCount(); ++i) {
                const TFibField &f = *q->Fields(i);
                if (!exported(f))
                    continue;
                names << f.FieldName();
                values << literal(*q, f);
            }
            const QString insert =
                QStringLiteral("insert into %1(%2)values(%3);\r\n")
                    .arg(resultTable, names.join(QLatin1Char(',')), values.join(QLatin1Char(',')));
            QFile rec;
            // Child rows follow their parent into the same file, be it the common script or the
            // record's own.
            QIODevice *cur = &out;
            if (separate) {
                // A record file of its own, named by the row's key: only name-safe characters, so that a
                // value can never lead outside the script's folder.
                QString key;
                // With UniqueFields = KOD, KOD = 15 and script out/day.sql, the record goes to
                // out/15.sql. Timestamp keys contribute only month and day.
                for (const QString &u : unique) {
                    const TFibField *f = q->FieldByName(u);
                    key += f->DataType() == FibFieldType::TimeStamp
                               ? f->asDateTime().toString(QStringLiteral("MM-dd"))
                               : SafeFilePart(f->asString());
                }
                const QFileInfo fi(ScriptName);
                rec.setFileName(fi.dir().filePath(
                    key + (fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix())));
                // Opened for appending, so rows that lead to the same name add further blocks and
                // do not overwrite each other.
                if (!rec.open(QIODevice::WriteOnly | QIODevice::Append))
                    throw EAppError(
                        ErrorKind::BadInput,
                        QStringLiteral("Не удалось записать %1: %2").arg(rec.fileName(), rec.errorString()));
                write(rec, QStringLiteral("[start_tran]\r\n"));
                cur = &rec;
            }
            write(*cur, insert);
            // Children come after the parent's insert, so that their references find the row at
            // the receiver.
            for (const auto &[child, settings] : children)
                exportTable(*cur, child, settings, table + QStringLiteral("->"), q.get());
            if (separate) {
                // The commit mark comes after the child rows, which puts the record and its
                // children into one block. The answer operation follows in braces.
                write(rec, QStringLiteral("[commit]\r\n"));
                if (!s.AnswerOperation.isEmpty())
                    write(rec, QLatin1Char('{') + answerText(*q) + QStringLiteral("}\r\n"));
                rec.close();
            }
            // Run on this side only after the row and its children have been written, so a failure
            // while writing does not leave the row marked as sent.
            for (const QString &op : s.PostRecOperations.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                runOnSender(op, q.get(), parent);
        }
    }

    const bool updates = (repl || !updateFields.isEmpty()) && !props.contains(QLatin1String("NO_UPDATE"));
    // Outside REPL a list of columns is not enough: without an update condition no updates are
    // written.
    if (updates && (repl || !updateCond.isEmpty())) {
        // Takes rows changed since the start that already existed then. Rows inserted later belong
        // to the insert pass, which writes them whole.
        QString sql =
            repl ? QStringLiteral("select * from %1 where log_update_date > %2 and log_insert_date <= %2")
                       .arg(table, from)
                 : QStringLiteral("select * from %1 where %2").arg(table, updateCond);
        if (repl && !insertCond.isEmpty())
            sql += QStringLiteral(" and(%1)").arg(insertCond);
        auto q = open(sql);
        for (; !q->Eof(); q->Next()) {
            QStringList sets, keys;
            for (int i = 0; i < q->FieldCount(); ++i) {
                const TFibField &f = *q->Fields(i);
                const QString name = f.FieldName().toUpper();
                // REPL sets all exported columns, the other mode only those listed in
                // UpdateFields.
                if (!exported(f) || (!repl && !updateFields.contains(name)))
                    continue;
                sets << f.FieldName() + QLatin1Char('=') + literal(*q, f);
            }
            for (const QString &u : unique) {
                // Key columns can be references too, so the same rules turn them into subselects.
                // Null needs "is null", since "= null" matches no row.
                const QString lit = foreignValue(*q, u, QString(), s.ForeignFields, table);
                keys << (lit == QLatin1String("null") ? QStringLiteral("(%1 is null)").arg(u)
                                                      : QStringLiteral("(%1=%2)").arg(u, lit));
            }
            // Without keys the statement would change all rows of the receiver's table, and
            // without columns it would not be valid SQL.
            if (sets.isEmpty() || keys.isEmpty())
                continue;
            write(out, QStringLiteral("update %1 set %2 where %3;\r\n")
                           .arg(table, sets.join(QLatin1Char(',')), keys.join(QStringLiteral("and"))));
        }
    }
    // No row is passed on, so these statements cannot use column parameters.
    for (const QString &op : s.PostTblOperations.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        runOnSender(op, nullptr, nullptr);
}

namespace
{
// The section names of a scenario in file order (the ini reader answers by name only).
QStringList SectionNames(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Не удалось прочитать %1: %2").arg(fileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    // Windows-1251 text with Cyrillic letters is rarely valid UTF-8, so a decoding error serves as
    // the sign to take the other code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QStringDecoder("windows-1251").decode(bytes);
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the CR that splitting at LF leaves behind.
        line = line.trimmed();
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        if (line.startsWith(QLatin1Char('[')) && close > 0)
            out << line.mid(1, close - 1).trimmed();
    }
    return out;
}
} // namespace

namespace
{
// One service for the whole process, not owned here. While it is null, exports run without asking.
IReportParams *g_reportParams = nullptr;

// Closes the script at the end of an export and deletes it when nothing was written.
struct TDropEmptyScript {
    // Refers to the caller's file, so it must be declared after it and is then destroyed first. It
    // also runs when an exception ends the export: an empty script disappears, a partly written
    // one stays.
    QFile &f;
    ~TDropEmptyScript()
    {
        // Closing writes out the buffer. Before that, the size on disk could still be 0 for a
        // script that has content.
        f.close();
        if (QFileInfo(f.fileName()).size() == 0)
            QFile::remove(f.fileName());
    }
};
} // namespace

void SetReportParams(IReportParams *service)
{
    g_reportParams = service;
}

IReportParams *ReportParams()
{
    return g_reportParams;
}

// Returns false only when the dialog was cancelled. No report name or no service counts as
// agreement with no answers.
bool TScriptMaster::askParams(const QString &report)
{
    // Cleared first, so that answers of an earlier run cannot slip into this one.
    varArray.clear();
    if (report.trimmed().isEmpty() || !g_reportParams)
        return true;
    QStringList answers;
    const int n = g_reportParams->AskParams(report.trimmed(), answers);
    if (n < 0)
        return false;
    // The returned count limits the list: a count of 3 with 5 strings keeps the first 3. More than
    // 256 are not kept.
    varArray = answers.mid(0, std::min<qsizetype>(qsizetype(n), 256));
    return true;
}

void TScriptMaster::writeFile(QIODevice &out, const QString &text, const QString &what)
{
    out.write(Cp1251Checked(text, what));
}

// Relies on m_ini and m_syncType, so both must be set before it is called.
TTableExport TScriptMaster::scenarioSettings(const QString &sec)
{
    auto key = [&](const char *k, const QString &def = QString()) {
        return m_ini->readString(sec, QString::fromLatin1(k), def);
    };
    TTableExport t;
    // A section that names no key columns is taken to have the key KOD.
    t.UniqueFields = key("UniqueFields", QStringLiteral("KOD"));
    t.ExcludeFields = key("ExcludeFields");
    t.IncludeFields = key("IncludeFields");
    t.ExportConditions = key("ExportConditions");
    t.SelectQuery = key("SelectQuery");
    t.ResultTable = key("ResultTable");
    t.AnswerOperation = key("AnswerOperation");
    t.TransactionType = key("TransactionType");
    t.TableProperties = key("TableProperties");
    // A section without its own SyncType follows the one in [System].
    t.SyncType = key("SyncType", m_syncType);
    t.UpdateFields = key("UpdateFields");
    t.ForeignFields = key("ForeignFields").toUpper();
    // Upper-casing takes in the expressions as well, so a text default reaches the receiver in
    // capitals.
    t.DefaultExpressions = key("DefaultExpressions").toUpper();
    t.PostTblOperations = key("PostTblOperations");
    t.PostRecOperations = key("PostRecOperations");
    return t;
}

// Brings one cfg_repl_tables row and its cfg_repl_fields rows into the same form as a scenario
// section, so that exportTable need not know the source. The key, update and foreign lists come
// from the field rows.
TTableExport TScriptMaster::flowSettings(const TeFIBQuery &row)
{
    // A null or absent column counts as empty text, and toInt then gives 0.
    auto text = [&](const char *col) {
        const TFibField *f = row.FieldByName(QString::fromLatin1(col));
        return f && !f->isNull() ? f->asString().trimmed() : QString();
    };
    const QString table = text("TABLE_NAME").toUpper();
    // A bit mask: 9, for example, is 1 + 8, no inserts and a separate file per record. Bit 16 is
    // left to WriteChangeStatement.
    const int attr = text("ATTR").toInt();
    TTableExport t;
    t.ResultTable = text("RESULT_TABLE");
    t.PostTblOperations = text("POST_TBL_OPER");
    t.PostRecOperations = text("POST_REC_OPER");
    t.SelectQuery = text("SQL_TEXT");
    t.AnswerOperation = text("ANSWER_OPER");
    t.ExportConditions = text("WHERE_CASE");
    t.SyncType = text("EXPORT_TYPE").toInt() == 2 ? QStringLiteral("REPL") : QString();
    if (attr & 1)
        t.TableProperties += QStringLiteral("NO_INSERT ");
    if (attr & 2)
        t.TableProperties += QStringLiteral("NO_UPDATE ");
    if (attr & 8)
        t.TransactionType = QStringLiteral("SEPARATE");
    QStringList include, unique, defaults, foreign;
    auto q =
        OpenQuery(m_db, m_tr,
                  QStringLiteral("select trim(field_name), attr, trim(fk_table_name), trim(fk_id_field), "
                                 "trim(fk_2id_fields), def_value from cfg_repl_fields where dataflow_id = "
                                 "%1 and upper(trim(table_name)) = :t order by id")
                      .arg(df_id));
    q->ParamByName(QStringLiteral("t"))->setValue(table);
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        const QString name = q->Fields(0)->asString().toUpper();
        // All configured columns form the include list. If a table has none configured, the list
        // stays empty and exportTable takes all its columns except SC_ ones and blobs.
        include << name;
        if (q->Fields(1)->asInteger() & 1)
            unique << name;
        if (!q->Fields(5)->isNull() && !q->Fields(5)->asString().isEmpty())
            defaults << name + QLatin1Char('=') + q->Fields(5)->asString();
        // A column becomes a reference only if the columns that identify the foreign row are
        // given. The parts are joined as ForeignRuleFor expects them, such as
        // "CITY:CITIES:KOD:CODE".
        if (!q->Fields(4)->asString().isEmpty())
            foreign << QStringList{name, q->Fields(2)->asString(), q->Fields(3)->asString(),
                                   q->Fields(4)->asString()}
                           .join(QLatin1Char(':'));
    }
    t.IncludeFields = include.join(QLatin1Char(';'));
    // With no column flagged as key, the first column of the primary key is used. The result is
    // empty if there is none.
    t.UniqueFields = unique.isEmpty() ? GetPrimaryKeyField(table) : unique.join(QLatin1Char(';'));
    t.UpdateFields = unique.join(QLatin1Char(';'));
    t.DefaultExpressions = defaults.join(QLatin1Char(';'));
    t.ForeignFields = foreign.join(QLatin1Char(';'));
    return t;
}

// Exports by a scenario file. False means only that the user cancelled the parameter dialog, and
// errors are thrown.
bool TScriptMaster::ScCreateScript(const QString &SrcName, const QString &ScenarioName)
{
    if (!QFileInfo::exists(ScenarioName))
        throw EAppError(ErrorKind::BadInput, QStringLiteral("Сценарий %1 не найден").arg(ScenarioName));
    m_ini = std::make_shared<TIniFile>(ScenarioName);
    m_sections = SectionNames(ScenarioName);
    // The loaded ini and a zero flow number make exportTable take child tables from the scenario's
    // sections.
    df_id = 0;
    const QString sys = QStringLiteral("System");
    m_syncType = m_ini->readString(sys, QStringLiteral("SyncType"), QString()).trimmed().toUpper();
    const bool repl = m_syncType == QLatin1String("REPL");
    if (!askParams(m_ini->readString(sys, QStringLiteral("ParamOper"), QString())))
        return false;

    // The history table is optional, so its presence decides where the period is read from and
    // stored.
    auto exists = [&](const char *relation) {
        auto q =
            OpenQuery(m_db, m_tr, QStringLiteral("select 1 from rdb$relations where rdb$relation_name = :r"));
        q->Params()[0]->setValue(QString::fromLatin1(relation));
        q->ExecQuery();
        return !q->Eof();
    };
    const bool history = exists("CFG_REPL_HISTORY");
    QDateTime start = QDateTime::currentDateTime();
    if (repl) {
        // Only the scenario exports' own rows: a data flow's history is the flow's.
        last_export_date.clear();
        if (history) {
            auto q = OpenQuery(m_db, m_tr,
                               QStringLiteral("select first 1 date_stop from cfg_repl_history where "
                                              "dataflow_id is null order by dat desc, id desc"));
            q->ExecQuery();
            if (!q->Eof() && !q->Fields(0)->isNull())
                last_export_date = MomentText(q->Fields(0)->asDateTime());
        }
        // Without the history table, or without a usable row in it, the start comes from the
        // parameter table. If that gives no valid moment either, the first REPL table stops the
        // export.
        if (last_export_date.isEmpty()) {
            auto q = OpenQuery(m_db, m_tr,
                               QStringLiteral("select param_value from cfg_parameters where param_name = "
                                              "'LAST_EXPORT_DATE'"));
            q->ExecQuery();
            if (!q->Eof())
                last_export_date = q->Fields(0)->asString().trimmed();
        }
        if (ParseMoment(last_export_date).isValid())
            start = ParseMoment(last_export_date);
    }

    // A name without an extension gets ".sql". Record files later take their folder and extension
    // from this name.
    ScriptName = QFileInfo(SrcName).suffix().isEmpty() ? SrcName + QStringLiteral(".sql") : SrcName;
    // Taken once before the tables are read, so that all of them share one upper bound. It is
    // stored as the next start, and rows written during the export fall into the next one.
    cur_date = QDateTime::currentDateTime();
    QFile out(ScriptName);
    // An existing script is extended, not replaced.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Не удалось записать %1: %2").arg(ScriptName, out.errorString()));
    TDropEmptyScript dropEmpty{out};
    // The text is cut at each ";" and the separator put back, so a ";" inside a literal would
    // split a statement. Blank parts are dropped, and at most 256 parts are looked at.
    auto statements = [&](const QString &key) {
        for (const QString &part : m_ini->readString(sys, key, QString()).split(QLatin1Char(';')).mid(0, 256))
            if (!part.trimmed().isEmpty())
                writeFile(out, part + QStringLiteral(";\r\n"), QStringLiteral("Ключ сценария ") + key);
    };
    statements(QStringLiteral("Preprocess"));
    // Child sections are left out here because exportTable reaches them through their parent row.
    for (const QString &sec : m_sections)
        if (sec.compare(sys, Qt::CaseInsensitive) != 0 && !sec.contains(QLatin1String("->")))
            ExportTable(out, sec, scenarioSettings(sec));
    statements(QStringLiteral("PostOperations"));

    // The period moves on only after the whole script has been produced. If an exception ends the
    // export earlier, the next run starts from the same moment and repeats it.
    if (repl && !m_ini->readString(sys, QStringLiteral("Options"), QString())
                     .contains(QLatin1String("NO_FINALIZE"))) {
        const QDateTime now = QDateTime::currentDateTime();
        std::unique_ptr<TeFIBQuery> q;
        if (history) {
            q = OpenQuery(m_db, m_tr,
                          QStringLiteral("insert into cfg_repl_history (dat, date_stop) values (:d, :s)"));
            q->ParamByName(QStringLiteral("d"))->setValue(now);
            q->ParamByName(QStringLiteral("s"))->setValue(cur_date);
        } else if (now > start) {
            q = OpenQuery(m_db, m_tr,
                          QStringLiteral("update cfg_parameters set param_value = :s where param_name = "
                                         "'LAST_EXPORT_DATE'"));
            q->ParamByName(QStringLiteral("s"))->setValue(MomentText(cur_date));
        }
        if (q) {
            q->ExecQuery();
            m_tr.CommitRetaining();
        }
    }
    return true;
}

// Exports a data flow: the logged changes first, then the tables marked for export as a whole. An
// unknown flow or a cancelled dialog returns false with last_error set, other problems throw.
bool TScriptMaster::ScCreateDbScript(const QString &SrcName, int flowId, const QString &start_date,
                                     const QString &stop_date, int start_id, int stop_id)
{
    df_id = flowId;
    // Dropping the scenario of an earlier run makes exportTable look for child tables in the
    // flow's configuration.
    m_ini.reset();
    m_sections.clear();
    last_error.clear();
    ScriptName = QFileInfo(SrcName).suffix().isEmpty() ? SrcName + QStringLiteral(".sql") : SrcName;

    auto flow =
        OpenQuery(m_db, m_tr, QStringLiteral("select * from cfg_repl_data_flows where id = %1").arg(flowId));
    flow->ExecQuery();
    if (flow->Eof()) {
        last_error = QStringLiteral("Не найдено описание потока данных %1").arg(flowId);
        return false;
    }
    auto flowText = [&](const char *col) {
        const TFibField *f = flow->FieldByName(QString::fromLatin1(col));
        return f && !f->isNull() ? f->asString() : QString();
    };
    const int paramOper = flowText("PARAM_OPER_ID").toInt();
    if (!askParams(paramOper > 0 ? QString::number(paramOper) : QString())) {
        last_error = QStringLiteral("Отменено пользователем при выборе параметров");
        return false;
    }

    last_repl_id = 0;
    last_export_date.clear();
    {
        auto q = OpenQuery(m_db, m_tr,
                           QStringLiteral("select first 1 date_stop, repl_id from cfg_repl_history where "
                                          "dataflow_id = %1 order by dat desc, id desc")
                               .arg(flowId));
        q->ExecQuery();
        if (!q->Eof()) {
            // A start moment or entry number passed by the caller goes before the one recorded for
            // the last export.
            last_export_date = !start_date.isEmpty() ? start_date : MomentText(q->Fields(0)->asDateTime());
            last_repl_id = start_id >= 0 ? start_id : q->Fields(1)->asInteger();
        }
    }
    if (last_export_date.isEmpty())
        last_export_date = QStringLiteral("01.01.2000");
    // Without a given end the current time is used. An unreadable one is refused instead of being
    // replaced, since the export would then cover the wrong period.
    cur_date = stop_date.isEmpty() ? QDateTime::currentDateTime() : ParseMoment(stop_date);
    if (!cur_date.isValid())
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Конец периода выгрузки не дата и время: %1").arg(stop_date));

    QFile out(ScriptName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Не удалось записать %1: %2").arg(ScriptName, out.errorString()));
    TDropEmptyScript dropEmpty{out};
    auto statements = [&](const char *col) {
        for (const QString &part : flowText(col).split(QLatin1Char(';')).mid(0, 256))
            if (!part.trimmed().isEmpty())
                writeFile(out, part + QStringLiteral(";\r\n"),
                          QStringLiteral("Поток данных %1, %2").arg(flowId).arg(QLatin1String(col)));
    };
    statements("PREV_OPER");

    // The change log in entry order, so that the receiver applies the changes in the order they were made.
    int lastEntry = last_repl_id;
    {
        // The last exported entry itself is left out and stop_id is included: with 100 and 120,
        // entries 101 to 120 are taken.
        QString sql =
            QStringLiteral("select log_kod, trim(table_name), oper from log_operations where log_kod > %1")
                .arg(last_repl_id);
        if (stop_id >= 0)
            sql += QStringLiteral(" and log_kod <= %1").arg(stop_id);
        auto entries = OpenQuery(m_db, m_tr, sql + QStringLiteral(" order by log_kod"));
        for (entries->ExecQuery(); !entries->Eof(); entries->Next()) {
            const int kod = entries->Fields(0)->asInteger();
            const QString table = entries->Fields(1)->asString().toUpper();
            const QString oper = entries->Fields(2)->asString().trimmed().toUpper();
            // Noted before the entry is examined, so that entries which write nothing are also
            // passed and do not come up again.
            lastEntry = kod;
            // A name the log holds must be one of the database's tables, and a plain one: it is written into
            // the statements.
            if (!IsPlainName(table))
                throw EAppError(ErrorKind::BadInput,
                                QStringLiteral("Запись журнала изменений %1 не называет таблицу: %2")
                                    .arg(kod)
                                    .arg(table));
            // Called only for the exception: both the table and its LOG_ table must exist before
            // the name is spliced into the query below.
            columnsOf(table);
            columnsOf(QStringLiteral("LOG_") + table);
            auto log = OpenQuery(
                m_db, m_tr, QStringLiteral("select * from LOG_%1 where log_kod = %2").arg(table).arg(kod));
            log->ExecQuery();
            // An entry whose log row is gone, or which has no operation, writes nothing. Only the
            // first letter of the operation is used.
            if (!log->Eof() && !oper.isEmpty())
                WithErrorContext(QStringLiteral("Запись журнала изменений %1 таблицы %2").arg(kod).arg(table),
                                 [&] { WriteChangeStatement(out, oper.at(0), *log, table); });
        }
    }

    {
        auto tables = OpenQuery(m_db, m_tr,
                                QStringLiteral("select * from cfg_repl_tables where (dataflow_id = %1) and "
                                               "(export_type > 1) order by ord, id")
                                    .arg(flowId));
        for (tables->ExecQuery(); !tables->Eof(); tables->Next()) {
            // A table with a parent is written together with the parent's rows, so exporting it
            // here would send it twice.
            const TFibField *parent = tables->FieldByName(QStringLiteral("PARENT_TABLE"));
            if (parent && !parent->isNull() && !parent->asString().trimmed().isEmpty())
                continue;
            ExportTable(out, tables->FieldByName(QStringLiteral("TABLE_NAME"))->asString().trimmed(),
                        flowSettings(*tables));
        }
    }
    statements("POST_OPER");

    // The history advances only in a regular run. If the caller set any bound, or bit 1 of ATTR is
    // on, a repeat of an old period leaves the next regular start where it was.
    if (!(flowText("ATTR").toInt() & 1) && start_date.isEmpty() && stop_date.isEmpty() && start_id < 0 &&
        stop_id < 0) {
        auto q =
            OpenQuery(m_db, m_tr,
                      QStringLiteral("insert into cfg_repl_history (dat, date_stop, repl_id, dataflow_id) "
                                     "values (:d, :s, :r, :f)"));
        q->ParamByName(QStringLiteral("d"))->setValue(QDateTime::currentDateTime());
        q->ParamByName(QStringLiteral("s"))->setValue(cur_date);
        // With no new log entries this is still the number the run began with, so the position is
        // not lost.
        q->ParamByName(QStringLiteral("r"))->setValue(lastEntry);
        q->ParamByName(QStringLiteral("f"))->setValue(flowId);
        q->ExecQuery();
        m_tr.CommitRetaining();
    }
    return true;
}

// Turns one log row into one statement for the receiver. The row carries each column as OLD_ and
// NEW_ values: the old ones locate the record, the new ones fill it. Tables that do not belong to
// the flow write nothing.
void TScriptMaster::WriteChangeStatement(QIODevice &out, QChar oper, const TeFIBQuery &log,
                                         const QString &table)
{
    auto cfg = OpenQuery(m_db, m_tr,
                         QStringLiteral("select * from cfg_repl_tables where dataflow_id = %1 and "
                                        "upper(trim(table_name)) = :t order by id")
                             .arg(df_id));
    cfg->Params()[0]->setValue(table);
    cfg->ExecQuery();
    if (cfg->Eof())
        return; // a table outside the flow
    const int attr = cfg->FieldByName(QStringLiteral("ATTR"))->asInteger();
    const TFibField *where = cfg->FieldByName(QStringLiteral("WHERE_CASE"));
    const QString whereCase = where->isNull() ? QString() : where->asString().trimmed();
    const TTableExport settings = flowSettings(*cfg);
    const QStringList unique = SplitList(settings.UniqueFields.toUpper());
    // Without a key an update or delete would reach the receiver's whole table, so the export
    // stops.
    if (unique.isEmpty())
        throw EAppError(
            ErrorKind::BadInput,
            QStringLiteral("У таблицы %1 нет ни ключевых колонок в потоке данных, ни первичного ключа")
                .arg(table));
    const QStringList tableCols = columnsOf(table);
    // Two forms of the same condition: keys is text for the receiver and may contain subselects,
    // localKeys is run here with bound values.
    QStringList keys, localKeys;
    QVariantList localValues;
    for (const QString &u : unique) {
        if (!tableCols.contains(u))
            throw EAppError(
                ErrorKind::BadInput,
                QStringLiteral("Поток данных называет %1, а в таблице %2 такой колонки нет").arg(u, table));
        const QString lit = foreignValue(log, u, QStringLiteral("OLD_"), settings.ForeignFields, table);
        keys << (lit == QLatin1String("null") ? QStringLiteral("(%1 is null)").arg(u)
                                              : QStringLiteral("(%1=%2)").arg(u, lit));
        const TFibField *old = log.FieldByName(QStringLiteral("OLD_") + u);
        // The pointer can be used directly, because foreignValue has just thrown if the OLD_
        // column were missing.
        if (old->isNull()) {
            localKeys << QStringLiteral("(%1 is null)").arg(u);
        } else {
            // Numbered by bound values, not by keys: if A is null and B is 5, the condition is "(A
            // is null)and(B = :k0)". Parameter positions thus match localValues.
            localKeys << QStringLiteral("(%1 = :k%2)").arg(u).arg(localValues.size());
            localValues << old->value();
        }
    }
    const QString keyCondition = QStringLiteral(" where ") + keys.join(QStringLiteral("and"));

    QStringList cols, values;
    for (int i = 0; i < log.FieldCount(); ++i) {
        const TFibField &f = *log.Fields(i);
        const QString name = f.FieldName().toUpper();
        // Blob columns are left out, so their changes do not reach the receiver through the log.
        if (!name.startsWith(QLatin1String("NEW_")) || f.DataType() == FibFieldType::Blob ||
            f.DataType() == FibFieldType::TextBlob)
            continue;
        // Removes the "NEW_" prefix, leaving the column name of the real table.
        cols << name.mid(4);
    }
    // A deleted row can no longer be tested here, so deletes are written whatever the condition
    // says.
    if (!whereCase.isEmpty() && oper != QLatin1Char('D')) {
        // The sender's own row decides, found by its own old key values (bound, never spliced).
        auto q = OpenQuery(m_db, m_tr,
                           QStringLiteral("select 1 from %1 where %2 and(%3)")
                               .arg(table, localKeys.join(QStringLiteral("and")), whereCase));
        // Binding by position works because the key condition stands before the flow's own
        // condition in the query.
        for (int i = 0; i < localValues.size(); ++i)
            q->Params()[i]->setValue(localValues[i]);
        q->ExecQuery();
        // An empty column list makes the branches below return without writing, which keeps rows
        // outside the condition from being sent.
        if (q->Eof())
            cols.clear();
    }
    for (const QString &c : cols)
        values << foreignValue(log, c, QStringLiteral("NEW_"), settings.ForeignFields, table);

    QString statement;
    if (oper == QLatin1Char('D')) {
        statement = QStringLiteral("delete from %1%2").arg(table, keyCondition);
    } else if (cols.isEmpty()) {
        return;
    } else if (oper == QLatin1Char('I') || (oper == QLatin1Char('U') && (attr & 16))) {
        // With bit 16 an update also creates the record if the receiver lacks it: "update or
        // insert into T(KOD,N)values(5,1)matching(KOD)". This form matches by the new key values,
        // while a plain update searches by the old ones.
        statement = QStringLiteral("%1insert into %2(%3)values(%4)")
                        .arg(oper == QLatin1Char('U') ? QStringLiteral("update or ") : QString(), table,
                             cols.join(QLatin1Char(',')), values.join(QLatin1Char(',')));
        if (oper == QLatin1Char('U'))
            statement += QStringLiteral("matching(%1)").arg(unique.join(QLatin1Char(',')));
    } else if (oper == QLatin1Char('U')) {
        QStringList sets;
        // Columns and values were built in the same order, so index i belongs to one pair.
        for (int i = 0; i < cols.size(); ++i)
            sets << cols[i] + QLatin1Char('=') + values[i];
        statement =
            QStringLiteral("update %1 set %2%3").arg(table, sets.join(QLatin1Char(',')), keyCondition);
    } else {
        // Letters other than I, U and D write nothing.
        return;
    }
    writeFile(out, statement + QStringLiteral(";\r\n"), QStringLiteral("Таблица %1").arg(table));
}
