/*
 * Loads a delimited text file or a DBF table into one database table, as described by the scenario
 * section named after the data file. Both public entry points lead to loadFile, which checks the
 * scenario and its names against the database, reads the whole file into TLoadRow records, and
 * only then applies them. Per row, column values may be recomputed by a query or an expression,
 * and rules turn the row into an insert or update, a delete, another statement or nothing. A
 * savepoint isolates each applied row, failures go to an error file, and commits come in batches.
 */
#include "core/Errors.h"
#include "core/ExprEval.h"
#include "core/IniFile.h"
#include "core/PrgSettings.h"
#include "core/Rounding.h"
#include "core/eFibQuery.h"
#include "exchange/ScriptMake.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <shapefil.h>

#include <map>
#include <memory>
#include <optional>

namespace
{
// Column types of the system tables that change how a value is handled.
constexpr int kTypeInteger = 8;
// Type codes outside these four get no conversion: expressions for such a column work on text, and
// an empty value is bound as null.
constexpr int kTypeDouble = 27;
constexpr int kTypeVarChar = 37;
constexpr int kTypeChar = 14;

// Empty items are dropped before trimming, blank ones are kept as empty strings. In ImportFields
// this matters for text files: "A; ;B" keeps B at position 2 and passes over the column at
// position 1, while "A;;B" moves B to position 1. At most 256 items are taken.
QStringList LoadList(const QString &value)
{
    QStringList out;
    for (const QString &item : value.split(QLatin1Char(';'), Qt::SkipEmptyParts).mid(0, 256))
        out << item.trimmed();
    return out;
}

// "FIELD:VALUE[:REST]": the rule's field, value and the rest (which may hold ":" of its own, such as the
// parameters of a statement).
struct TLoadRule {
    QString field;
    QString value;
    QString rest;
};

// With parts == 2 all that follows the first colon is the rest, so a query keeps its ":X"
// parameters. Otherwise "STATUS:D" gives field STATUS, value D and an empty rest. Items are cut at
// ";" first, so a statement in a rule cannot contain one. An item without a field name is dropped.
std::vector<TLoadRule> LoadRules(const QString &value, int parts)
{
    std::vector<TLoadRule> out;
    for (const QString &item : LoadList(value)) {
        const QStringList p = item.split(QLatin1Char(':'));
        TLoadRule r;
        r.field = p.value(0).trimmed();
        if (parts == 2) {
            r.rest = p.mid(1).join(QLatin1Char(':')).trimmed();
        } else {
            r.value = p.value(1);
            r.rest = p.mid(2).join(QLatin1Char(':')).trimmed();
        }
        if (!r.field.isEmpty())
            out.push_back(r);
    }
    return out;
}

// The first matching rule wins, and without a value the field alone decides. The comparison is
// exact, case included. The pointer refers into the vector and is good only while that vector is
// unchanged.
const TLoadRule *LoadRuleFor(const std::vector<TLoadRule> &rules, const QString &field,
                             const QString *value = nullptr)
{
    for (const TLoadRule &r : rules)
        if (r.field == field && (!value || r.value == *value))
            return &r;
    return nullptr;
}

// A DBF file's header, field descriptors and record count must agree with its size; shapelib trusts them.
QString DbfHeaderFault(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("не читается: %1").arg(f.errorString());
    const qint64 size = f.size();
    const QByteArray h = f.read(32);
    if (h.size() < 32)
        return QStringLiteral("без заголовка таблицы");
    // DBF numbers are stored low byte first, so they are put together by hand and do not depend on
    // the machine's byte order.
    auto u16 = [&](int o) { return quint32(quint8(h[o])) | quint32(quint8(h[o + 1])) << 8; };
    const quint32 records = u16(4) | u16(6) << 16, headerLen = u16(8), recordLen = u16(10);
    // The header is 32 fixed bytes, 32 per field and one end mark: a length of 97 gives (97 - 33)
    // / 32 = 2 fields. The test for 33 keeps the unsigned subtraction from wrapping round.
    const quint32 fields = headerLen >= 33 ? (headerLen - 33) / 32 : 0;
    // 65 is the shortest header with one field, and a record needs its deletion flag plus at least
    // one byte. The product is taken in 64 bits so that a huge record count cannot overflow into a
    // plausible size. Extra bytes after the last record are accepted.
    if (headerLen < 65 || recordLen < 2 || fields == 0 || headerLen > size ||
        quint64(headerLen) + quint64(records) * recordLen > quint64(size))
        return QStringLiteral("поврежден: заголовок не соответствует размеру");
    const QByteArray desc = f.read(qint64(fields) * 32);
    // Counting starts at 1 for the deletion flag in front of each record: fields of 10 and 5 bytes
    // need a record length of 16.
    quint32 total = 1;
    for (quint32 i = 0; i < fields && int(i * 32 + 17) < desc.size(); ++i) {
        // The end mark may come before the computed field count is reached, when the header has
        // room to spare after the descriptors.
        if (quint8(desc[int(i * 32)]) == 0x0D)
            break;
        total += quint8(desc[int(i * 32 + 16)]);
    }
    if (total != recordLen)
        return QStringLiteral("поврежден: поля не соответствуют длине записи");
    return QString();
}

// One row of a data file: its number (line or record), the values of a text line by position, and the
// fields of a DBF record by name.
struct TLoadRow {
    // Positive for a row to load. A negative number marks a line or record that is only counted
    // for progress, such as a deleted record.
    qint64 number = 0;
    QStringList fields;
    // Keyed by the upper-cased DBF field name, which is how scenario names are looked up.
    QHash<QString, QString> named;
    qint64 done = 0; // progress: bytes read or record number
};

QString LoadDecode(const QByteArray &bytes)
{
    return QStringDecoder("windows-1251").decode(bytes);
}

// The encoder's error state is not looked at: this is used for the error file, where a character
// outside the code page must not stop the load.
QByteArray LoadEncode(const QString &text)
{
    return QStringEncoder("windows-1251").encode(text);
}
} // namespace

// Takes the first run of letters, digits, "_" and "$" in the file name without its folder:
// "#CLIENTS-01.txt" gives CLIENTS, so numbered deliveries share one section. A name with no such
// character gives an empty string, which loadFile refuses.
QString TScriptMaster::LoadSectionName(const QString &dataFile)
{
    const QString name = QFileInfo(dataFile).fileName();
    auto inSet = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
    };
    qsizetype i = 0;
    while (i < name.size() && !inSet(name.at(i)))
        ++i;
    qsizetype j = i;
    while (j < name.size() && inSet(name.at(j)))
        ++j;
    return name.mid(i, j - i);
}

// True means that all rows were applied and committed. After false, rows that succeeded may still
// be in the database, and failure holds the last message.
bool TScriptMaster::ScLoadTextScript(const QString &dataFile, const QString &ScenarioName,
                                     const TProgressHandle &progress, QString *failure, int commitAfter)
{
    return loadFile(dataFile, ScenarioName, false, progress, failure, commitAfter);
}

bool TScriptMaster::ScLoadDbfScript(const QString &dataFile, const QString &ScenarioName,
                                    const TProgressHandle &progress, QString *failure, int commitAfter)
{
    return loadFile(dataFile, ScenarioName, true, progress, failure, commitAfter);
}

// Returns false both when the load is refused before the table is changed and when single rows
// failed. A lost connection is thrown to the caller instead, since neither the remaining rows nor
// a rollback could work. After the row loop the transaction has been started anew, so it is left
// active.
bool TScriptMaster::loadFile(const QString &dataFile, const QString &ScenarioName, bool dbf,
                             const TProgressHandle &progress, QString *failure, int commitAfter)
{
    // A negative argument asks for the configured batch size, and a result below 1 means a commit
    // after each data row.
    if (commitAfter < 0)
        commitAfter = Settings::CommitAfter;
    if (commitAfter < 1)
        commitAfter = 1;
    const QString shortName = QFileInfo(dataFile).fileName();
    auto fail = [&](const QString &why) {
        if (failure)
            *failure = why;
        return false;
    };

    // The scenario first: nothing is touched for a file the scenario does not describe.
    if (!QFileInfo(ScenarioName).isFile())
        return fail(QStringLiteral("Сценарий %1 не найден").arg(ScenarioName));
    const TIniFile ini(ScenarioName);
    const QString sec = LoadSectionName(dataFile);
    // Upper-casing makes names comparable with the system tables, which hold unquoted names in
    // capitals. It also reaches rule values, queries and expressions, including text literals
    // inside them.
    auto key = [&](const char *k) {
        return ini.readString(sec, QString::fromLatin1(k), QString()).toUpper();
    };
    // For a text file the position in this list is the position of the value in the line, for a
    // DBF file only the name counts.
    const QStringList importFields = LoadList(key("ImportFields"));
    if (sec.isEmpty() || importFields.isEmpty())
        return fail(QStringLiteral("Не найдено описание загрузки для файла %1").arg(shortName));
    if (!askParams(ini.readString(sec, QStringLiteral("ParamOper"), QString())))
        return fail(QStringLiteral("Отменено пользователем при выборе параметров"));
    // The dialog's answers by name ("NAME:value").
    QHash<QString, QString> answers;
    // Only the first colon separates, so "T:10:30" is the answer "10:30" for T. If a name occurs
    // twice, the first answer is kept.
    for (const QString &a : varArray) {
        const qsizetype colon = a.indexOf(QLatin1Char(':'));
        if (colon > 0 && !answers.contains(a.left(colon).trimmed().toUpper()))
            answers.insert(a.left(colon).trimmed().toUpper(), a.mid(colon + 1));
    }
    const QString table = key("TableName").trimmed();
    const QStringList unique = LoadList(key("UniqueFields"));
    // The separator is given as a character code, with tab (9) as the default.
    const int separator = ini.readInteger(sec, QStringLiteral("Separator"), 9);
    const int skipFirst = ini.readInteger(sec, QStringLiteral("SkipFirst"), 0);
    const std::vector<TLoadRule> deleteOper = LoadRules(key("DeleteOper"), 3);
    const std::vector<TLoadRule> ignoreOper = LoadRules(key("IgnoreOper"), 3);
    const std::vector<TLoadRule> otherOper = LoadRules(key("OtherOper"), 3);
    const std::vector<TLoadRule> fieldsQry = LoadRules(key("FieldsQry"), 2);
    const std::vector<TLoadRule> fieldsExpr = LoadRules(key("FieldsExpr"), 2);
    // The code is compared with decoded text, so above 127 it means a Unicode character and not a
    // windows-1251 byte.
    if (separator < 1 || separator > 255)
        return fail(QStringLiteral("Раздел %1: разделитель %2 не символ").arg(sec).arg(separator));
    if (table.isEmpty())
        return fail(QStringLiteral("В разделе %1 не указана таблица").arg(sec));

    // Names from the scenario reach SQL only once the table is known to have them.
    QHash<QString, int> types;
    {
        TeFIBQuery q;
        q.setDatabase(&m_db);
        q.setTransaction(&m_tr);
        q.setSQL(
            QStringLiteral("select trim(rf.rdb$field_name), f.rdb$field_type from rdb$relation_fields rf "
                           "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                           "where rf.rdb$relation_name = :t"));
        // The table name is bound as a value here because it has not yet been shown to exist. From
        // the check below on it may be spliced into statements.
        q.ParamByName(QStringLiteral("t"))->setValue(table);
        q.ExecQuery();
        for (; !q.Eof(); q.Next())
            types.insert(q.Fields(0)->asString(), q.Fields(1)->asInteger());
        q.Close();
    }
    if (types.isEmpty())
        return fail(QStringLiteral("В базе данных нет таблицы %1 (раздел %2)").arg(table, sec));
    // Blank entries pass, since they are placeholders for file columns that are not loaded.
    for (const QStringList *list : {&importFields, &unique})
        for (const QString &c : *list)
            if (!c.isEmpty() && !types.contains(c))
                return fail(QStringLiteral("В таблице %1 нет колонки %2 (раздел %3)").arg(table, c, sec));

    // The whole file is read and checked before any row: a damaged file loads nothing.
    std::vector<TLoadRow> rows;
    qint64 total = 0;
    if (!QFileInfo(dataFile).isFile())
        return fail(QStringLiteral("Файл %1 не найден").arg(dataFile));
    if (!dbf) {
        QFile f(dataFile);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Не удалось прочитать %1: %2").arg(dataFile, f.errorString()));
        const QByteArray bytes = f.readAll();
        total = bytes.size();
        // Windows-1251 text has no zero bytes, so one of them points to a binary file or to
        // UTF-16.
        if (bytes.contains('\0'))
            return fail(QStringLiteral("%1 не текстовый файл: в нем есть нулевые байты").arg(shortName));
        const QChar sep(separator);
        qint64 pos = 0, number = 0;
        // Line ends are searched in the raw bytes, which works because the code page uses one byte
        // per character. CR, LF and CRLF each end a line, and blank lines are numbered too, so
        // error messages give the line as an editor shows it.
        while (pos < bytes.size()) {
            qint64 end = pos;
            while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
                ++end;
            const bool ended = end < bytes.size();
            const QString line = LoadDecode(bytes.mid(pos, end - pos));
            ++number;
            qint64 next = end;
            if (ended)
                next += (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1;
            if (!ended) {
                // A line ends at its line end: text after the last one is no row of the file (it may be a row
                // cut short in transfer, whose values must not be stored), and is passed over.
            } else if (!line.trimmed().isEmpty() && !line.startsWith(sep) && number > skipFirst) {
                TLoadRow r;
                r.number = number;
                // There is no quoting: a separator inside quotes still splits the value. Columns
                // beyond 256 are dropped.
                r.fields = line.split(sep).mid(0, 256);
                r.done = next;
                rows.push_back(std::move(r));
            } else {
                TLoadRow r; // counted for progress only
                r.number = -number;
                r.done = next;
                rows.push_back(std::move(r));
            }
            pos = next;
        }
    } else {
        // This has to come before DBFOpen, which would take the sizes from the header as they are.
        const QString fault = DbfHeaderFault(dataFile);
        if (!fault.isEmpty())
            return fail(QStringLiteral("%1 %2").arg(shortName, fault));
        DBFHandle h = DBFOpen(QFile::encodeName(dataFile).constData(), "rb");
        if (!h)
            return fail(QStringLiteral("%1 не читается как таблица").arg(shortName));
        const int count = DBFGetRecordCount(h);
        const int nFields = DBFGetFieldCount(h);
        total = count;
        QStringList names;
        for (int i = 0; i < nFields; ++i) {
            char name[64] = {};
            DBFGetFieldInfo(h, i, name, nullptr, nullptr);
            // Upper case lets the names match ImportFields, query parameters and expression
            // identifiers.
            names << LoadDecode(QByteArray(name)).trimmed().toUpper();
        }
        for (int rec = 0; rec < count; ++rec) {
            TLoadRow r;
            r.number = rec + 1;
            r.done = rec + 1;
            // Deleted records stay in the list with a negative number, so that progress still runs
            // through all record numbers.
            if (DBFIsRecordDeleted(h, rec)) {
                r.number = -r.number;
            } else {
                for (int i = 0; i < nFields; ++i) {
                    // shapelib returns a pointer into its own buffer, which the next read
                    // overwrites, so the text is decoded into a string at once. Trimming removes
                    // the blanks that pad DBF fields.
                    const char *s = DBFReadStringAttribute(h, rec, i);
                    r.named.insert(names[i], s ? LoadDecode(QByteArray(s)).trimmed() : QString());
                }
            }
            rows.push_back(std::move(r));
        }
        DBFClose(h);
    }

    // The error file: created empty, kept when a row failed.
    const QString errName = dataFile + QStringLiteral("err");
    // Opened before the first change to the table: if failures could not be recorded, nothing is
    // loaded. Entries of an earlier load are cleared.
    QFile err(errName);
    if (!err.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("Не удалось записать %1: %2").arg(errName, err.errorString()));
    // For a DBF file an entry is a comment with the record number and message, followed by the
    // statement with its placeholders. For a text file it has no statement, and line breaks in the
    // message become blanks. Message and statement go into one arg call, so a "%3" inside the
    // message is not taken for a placeholder.
    auto entry = [&](qint64 number, const QString &message, const QString &statement) {
        err.write(LoadEncode(
            dbf ? QStringLiteral("/*строка %1 - %2*/\r\n%3;\r\n").arg(number).arg(message, statement)
                : QStringLiteral("строка %1 - %2")
                      .arg(number)
                      .arg(QString(message)
                               .replace(QLatin1String("\r\n"), QLatin1String(" "))
                               .replace(QLatin1Char('\n'), QLatin1Char(' ')))));
        // Flushed per entry, so that the entries written so far are on file if a lost connection
        // ends the load.
        err.flush();
    };

    if (!m_tr.Active())
        m_tr.StartTransaction();
    // Rows mostly repeat the same statement text, so each text gets one query that is reused. The
    // queries are held by pointer, and a reference returned earlier stays good when others are
    // added.
    std::map<QString, std::unique_ptr<TeFIBQuery>> prepared;
    auto query = [&](const QString &sql) -> TeFIBQuery & {
        auto &q = prepared[sql];
        if (!q) {
            q = std::make_unique<TeFIBQuery>();
            q->setDatabase(&m_db);
            q->setTransaction(&m_tr);
            q->setSQL(sql);
        }
        return *q;
    };
    // An empty value becomes null for numbers, dates and other non-text types, which have no empty
    // value. CHAR and VARCHAR keep the empty string. A parameter the statement lacks is passed
    // over.
    auto bind = [](TeFIBQuery &q, const QString &name, const QString &value, int type) {
        TFibParam *p = q.ParamByName(name);
        if (!p)
            return;
        const bool text = type == kTypeVarChar || type == kTypeChar;
        p->setValue(value.isEmpty() && !text ? QVariant() : QVariant(value));
    };

    bool result = true;
    // Counts all data rows, including skipped and failed ones, whereas pending holds only the
    // applied rows.
    int counter = 0;
    std::vector<qint64> pending; // rows applied since the last commit
    auto restart = [&] {
        m_tr.Rollback();
        m_tr.StartTransaction();
    };
    // A failed commit loses the whole batch, not one row. Each row in pending therefore gets its
    // own entry with the same message before the transaction is rolled back and started again, and
    // loading goes on with the next batch.
    auto commit = [&] {
        try {
            m_tr.Commit();
            m_tr.StartTransaction();
        } catch (const EAppError &e) {
            if (e.kind() == ErrorKind::ConnectionLost)
                throw;
            for (qint64 n : pending)
                entry(n, e.message(), QString());
            result = false;
            if (failure)
                *failure = e.message();
            restart();
        }
        pending.clear();
        counter = 0;
    };

    for (const TLoadRow &row : rows) {
        if (row.number > 0) {
            // Stays Normal until a column value meets a rule. The first match settles it for the
            // row.
            enum class Kind { Normal, Delete, Skip, Other } kind = Kind::Normal;
            QString statement;
            QStringList cols, colValues, keys, keyValues;
            // These lists run in parallel: entry c of cols, colValues and colTypes belongs to
            // parameter :Vc, entry k of the key lists to :Kk.
            std::vector<int> colTypes, keyTypes;
            // The statement last attempted, for the error entry. It is empty if the row failed
            // while its values were being worked out.
            QString current;
            try {
                for (int i = 0; i < importFields.size() && kind != Kind::Skip; ++i) {
                    const QString &name = importFields[i];
                    if (name.isEmpty())
                        continue;
                    const int type = types.value(name);
                    // A short line or an absent DBF field gives an empty string, not an error.
                    QString x = dbf ? row.named.value(name) : row.fields.value(i);
                    // The file value is replaced by the first column of the query's first row, or
                    // by an empty string when there is no row.
                    if (const TLoadRule *r = LoadRuleFor(fieldsQry, name)) {
                        TeFIBQuery &q = query(r->rest);
                        q.Prepare();
                        bool answered = false;
                        // A dialog answer goes before a DBF field of the same name.
                        for (int p = 0; p < q.Params().Count(); ++p) {
                            TFibParam *param = q.Params()[p];
                            if (answers.contains(param->Name().toUpper())) {
                                param->setValue(answers.value(param->Name().toUpper()));
                                answered = true;
                            } else if (dbf && row.named.contains(param->Name().toUpper())) {
                                param->setValue(row.named.value(param->Name().toUpper()));
                                answered = true;
                            }
                        }
                        // Only when no parameter could be filled by name does the first one take
                        // the file value: for "SELECT ID FROM T WHERE CODE = :Q" and value 15,
                        // with no answer or field called Q, :Q becomes 15.
                        if (!answered && q.Params().Count() > 0)
                            q.Params()[0]->setValue(x);
                        q.ExecQuery();
                        x = q.Eof() ? QString() : q.Fields(0)->asString();
                        q.Close();
                    }
                    // Runs after the query, so "x" in the expression is the looked-up value if the
                    // column has both rules.
                    if (const TLoadRule *r = LoadRuleFor(fieldsExpr, name)) {
                        const bool numeric = type == kTypeInteger || type == kTypeDouble;
                        auto asNumber = [&](const QString &text, const QString &what) {
                            bool ok = false;
                            const double v = QString(text)
                                                 .replace(QLatin1Char(','), QLatin1Char('.'))
                                                 .trimmed()
                                                 .toDouble(&ok);
                            if (!ok)
                                throw EExpression(
                                    QStringLiteral("%1 \"%2\" is not a number").arg(what, text));
                            return ExprValue::fromNumber(v);
                        };
                        // Names are resolved in this order: x, the two functions, DBF fields,
                        // dialog answers. A DBF field called X is therefore hidden by the current
                        // value. For integer and double columns values enter as numbers, and text
                        // that is no number fails the row.
                        const ExprHandler handler =
                            [&](const QString &id,
                                const std::vector<ExprValue> *params) -> std::optional<ExprValue> {
                            const QString lower = id.toLower();
                            if (lower == QLatin1String("x"))
                                return numeric ? asNumber(x, QStringLiteral("Значение %1").arg(name))
                                               : ExprValue::fromText(x);
                            if (lower == QLatin1String("_round")) {
                                if (!params || params->size() < 2)
                                    RaiseParamCountError();
                                return ExprValue::fromNumber(
                                    NumRound((*params)[0].toNumber(), int((*params)[1].toNumber())));
                            }
                            // Accepts only text that is already a whole number: "12" passes,
                            // "12.5" raises an error and is not rounded.
                            if (lower == QLatin1String("_int")) {
                                if (!params || params->empty())
                                    RaiseParamCountError();
                                bool ok = false;
                                const qlonglong v = (*params)[0].toText().trimmed().toLongLong(&ok);
                                if (!ok)
                                    throw EExpression(QStringLiteral("\"%1\" is not an integer")
                                                          .arg((*params)[0].toText()));
                                return ExprValue::fromNumber(double(v));
                            }
                            if (dbf && row.named.contains(id.toUpper())) {
                                const QString v = row.named.value(id.toUpper());
                                return numeric ? asNumber(v, QStringLiteral("Field %1").arg(id))
                                               : ExprValue::fromText(v);
                            }
                            if (answers.contains(id.toUpper())) {
                                const QString v = answers.value(id.toUpper());
                                return numeric ? asNumber(v, QStringLiteral("Parameter %1").arg(id))
                                               : ExprValue::fromText(v);
                            }
                            return std::nullopt;
                        };
                        x = EvaluateExpression(r->rest, handler).toText();
                    }
                    // Double columns need a decimal point, while files may use a comma. In text
                    // files a double quote in a VARCHAR value becomes an apostrophe, and DBF
                    // values keep theirs.
                    if (type == kTypeDouble)
                        x.replace(QLatin1Char(','), QLatin1Char('.'));
                    else if (type == kTypeVarChar && !dbf)
                        x.replace(QLatin1Char('"'), QLatin1Char('\''));
                    // Keys are collected before the kind is tested, because a delete or other
                    // statement still needs the key columns that follow the matching one. A unique
                    // field missing from ImportFields adds no condition.
                    if (unique.contains(name)) {
                        keys << name;
                        keyValues << x;
                        keyTypes.push_back(type);
                    }
                    if (kind != Kind::Normal)
                        continue;
                    // Rules see the final value, after query, expression and character
                    // replacement. For the same column, delete goes before ignore and ignore
                    // before other. The matching column itself is not stored.
                    if (const TLoadRule *r = LoadRuleFor(deleteOper, name, &x)) {
                        Q_UNUSED(r);
                        kind = Kind::Delete;
                    } else if (LoadRuleFor(ignoreOper, name, &x)) {
                        kind = Kind::Skip;
                    } else if (const TLoadRule *o = LoadRuleFor(otherOper, name, &x)) {
                        kind = Kind::Other;
                        statement = o->rest;
                    } else {
                        cols << name;
                        colValues << x;
                        colTypes.push_back(type);
                    }
                }

                // For keys KOD and FIL this gives "KOD = :K0 and FIL = :K1". An empty numeric key
                // is bound as null, which equals nothing in SQL, so such a row finds no match and
                // is inserted.
                QStringList cond;
                for (int k = 0; k < keys.size(); ++k)
                    cond << QStringLiteral("%1 = :K%2").arg(keys[k]).arg(k);
                const QString where = cond.join(QStringLiteral(" and "));
                auto bindKeys = [&](TeFIBQuery &q) {
                    for (int k = 0; k < keys.size(); ++k)
                        bind(q, QStringLiteral("K%1").arg(k), keyValues[k], keyTypes[size_t(k)]);
                };
                auto run = [&](const QString &sql, bool withValues) {
                    current = sql;
                    TeFIBQuery &q = query(sql);
                    if (withValues)
                        for (int c = 0; c < cols.size(); ++c)
                            bind(q, QStringLiteral("V%1").arg(c), colValues[c], colTypes[size_t(c)]);
                    bindKeys(q);
                    q.ExecQuery();
                    // Only a statement with a result set can report a row. For inserts, updates
                    // and deletes the return value has no use.
                    const bool found = q.Open() && !q.Eof();
                    q.Close();
                    return found;
                };
                if (kind != Kind::Skip) {
                    // The savepoint lets one bad row be undone, with whatever its triggers did,
                    // while the earlier rows of the batch stay. Using the same name again replaces
                    // the previous savepoint.
                    m_db.ExecuteImmediate(QStringLiteral("savepoint tl_load_row"), &m_tr);
                    try {
                        if (kind == Kind::Normal) {
                            QStringList values, sets;
                            for (int c = 0; c < cols.size(); ++c) {
                                values << QStringLiteral(":V%1").arg(c);
                                sets << QStringLiteral("%1 = :V%2").arg(cols[c]).arg(c);
                            }
                            // Without key columns there is nothing to look for, and the row is
                            // inserted.
                            const bool exists =
                                !where.isEmpty() &&
                                run(QStringLiteral("select first 1 1 from %1 where %2").arg(table, where),
                                    false);
                            if (!exists)
                                run(QStringLiteral("insert into %1 (%2) values (%3)")
                                        .arg(table, cols.join(QLatin1Char(',')),
                                             values.join(QLatin1Char(','))),
                                    true);
                            else if (!sets.isEmpty())
                                run(QStringLiteral("update %1 set %2 where %3")
                                        .arg(table, sets.join(QLatin1Char(',')), where),
                                    true);
                        } else if (dbf && kind == Kind::Other &&
                                   statement.startsWith(QLatin1String("EXECUTE"))) {
                            // A DBF rule that begins with EXECUTE is run as written, with no key
                            // condition added. Its parameters are filled by name from the answers,
                            // then from the record.
                            current = statement;
                            TeFIBQuery &q = query(statement);
                            q.Prepare();
                            for (int p = 0; p < q.Params().Count(); ++p)
                                q.Params()[p]->setValue(
                                    answers.value(q.Params()[p]->Name().toUpper(),
                                                  row.named.value(q.Params()[p]->Name().toUpper())));
                            q.ExecQuery();
                            q.Close();
                        } else {
                            // Without a key condition a delete or statement would reach every row of the
                            // table.
                            current = kind == Kind::Delete ? QStringLiteral("delete from %1").arg(table)
                                                           : statement;
                            if (where.isEmpty())
                                throw EAppError(
                                    ErrorKind::BadInput,
                                    QStringLiteral(
                                        "у строки нет ключа (UniqueFields), по которому ее применить"));
                            // For a delete with one key this becomes "delete from T where KOD =
                            // :K0". Another statement gets the same ending, so it must not bring a
                            // where clause of its own.
                            run(QStringLiteral("%1 where %2").arg(current, where), false);
                        }
                    } catch (const EAppError &e) {
                        if (e.kind() == ErrorKind::ConnectionLost)
                            throw;
                        // The row is undone here and the error passed on, so that the outer
                        // handler writes the entry. After a lost connection there would be no
                        // savepoint to return to.
                        m_db.ExecuteImmediate(QStringLiteral("rollback to savepoint tl_load_row"), &m_tr);
                        throw;
                    }
                    // Reached only when the row was applied, so a failed commit does not report
                    // rows that already have an entry.
                    pending.push_back(row.number);
                }
            } catch (const EAppError &e) {
                if (e.kind() == ErrorKind::ConnectionLost)
                    throw;
                entry(row.number, e.message(), current);
                result = false;
                if (failure)
                    *failure = e.message();
            }
        }
        if (row.number > 0 && ++counter >= commitAfter)
            commit();
        // A false answer from the callback cancels the load. Rows applied so far are committed,
        // the error file stays, and the result is false.
        if (progress && !progress(shortName, row.done, total)) {
            commit();
            err.close();
            return fail(QStringLiteral("Загрузка %1 прервана").arg(shortName));
        }
    }
    commit();
    err.close();
    // Removed only after a load without failures, so its presence tells that there is something to
    // look at.
    if (result)
        QFile::remove(errName);
    return result;
}
