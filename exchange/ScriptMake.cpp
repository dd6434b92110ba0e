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

#include <memory>

namespace
{
QStringList SplitList(const QString &list)
{
    QStringList out;
    for (const QString &item : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty())
            out << item.trimmed();
    return out;
}

QByteArray Cp1251Checked(const QString &text, const QString &what)
{
    QStringEncoder enc("windows-1251");
    const QByteArray bytes = enc.encode(text);
    if (enc.hasError())
        throw EAppError(
            ErrorKind::BadInput,
            QStringLiteral("%1 holds characters the Windows-1251 code page cannot hold").arg(what));
    return bytes;
}

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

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
        return QString::number(v.toDouble(), 'f', -f.info().scale);
    case FibFieldType::Float:
    case FibFieldType::Double:
        return QString::number(v.toDouble(), 'g', 17);
    default:
        return v.toString();
    }
}

bool Quoted(FibFieldType t)
{
    return t == FibFieldType::Char || t == FibFieldType::VarChar || t == FibFieldType::TimeStamp ||
           t == FibFieldType::Date || t == FibFieldType::Time;
}
} // namespace

TScriptMaster::TScriptMaster(TFibDatabase &db, TFibTransaction &tr) : m_db(db), m_tr(tr) {}

QString TScriptMaster::FieldLiteral(const TFibField &field, const QString &table)
{
    if (field.isNull())
        return QStringLiteral("null");
    QString text = ValueText(field);
    if (text.isEmpty())
        return QStringLiteral("null");
    Cp1251Checked(text, QStringLiteral("Column %1 of table %2").arg(field.FieldName(), table));
    if (!Quoted(field.DataType()))
        return text;
    text.replace(QLatin1String("\r"), QLatin1String(" ")).replace(QLatin1String("\n"), QLatin1String(" "));
    return ScriptQuote(text);
}

QString TScriptMaster::SafeFilePart(const QString &value)
{
    QString out;
    for (const QChar c : value)
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            out += c;
    return out;
}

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
        throw EAppError(ErrorKind::BadInput, QStringLiteral("The database has no table %1").arg(table));
    return cols;
}

void TScriptMaster::ExportTable(QIODevice &out, const QString &tableName, const TTableExport &s)
{
    // A row the connection's code page cannot carry is refused by the database while it is read; the error
    // then names the table.
    WithErrorContext(QStringLiteral("Export of table %1").arg(tableName.trimmed().toUpper()),
                     [&] { exportTable(out, tableName, s); });
}

void TScriptMaster::exportTable(QIODevice &out, const QString &tableName, const TTableExport &s)
{
    const QString table = tableName.trimmed().toUpper();
    const QStringList cols = columnsOf(table);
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
    const QString resultTable = s.ResultTable.trimmed().isEmpty() ? table : s.ResultTable.trimmed();
    const bool repl = s.SyncType.trimmed().toUpper() == QLatin1String("REPL");
    const QString props = s.TableProperties.toUpper();
    const bool separate = s.TransactionType.trimmed().toUpper() == QLatin1String("SEPARATE");
    const QStringList conds = s.ExportConditions.split(QLatin1Char(';'));
    const QString insertCond = conds.size() >= 2 ? conds[0].trimmed() : s.ExportConditions.trimmed();
    const QString updateCond = conds.size() >= 2 ? conds[1].trimmed() : QString();
    const QDateTime start = QDateTime::fromString(last_export_date, QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (repl && !start.isValid())
        throw EAppError(
            ErrorKind::BadInput,
            QStringLiteral("The start of the export period is not a moment: %1").arg(last_export_date));
    const QString from = QStringLiteral("'%1'").arg(start.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    const QString to = QStringLiteral("'%1'").arg(cur_date.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));

    auto exported = [&](const TFibField &f) {
        const QString name = f.FieldName().toUpper();
        if (name.startsWith(QLatin1String("SC_")) || f.DataType() == FibFieldType::Blob ||
            f.DataType() == FibFieldType::TextBlob)
            return false;
        return include.isEmpty() ? !exclude.contains(name) : include.contains(name);
    };
    auto write = [&](QIODevice &dev, const QString &text) {
        dev.write(Cp1251Checked(text, QStringLiteral("Table %1").arg(table)));
    };
    auto open = [&](const QString &sql) {
        auto q = std::make_unique<TeFIBQuery>();
        q->setDatabase(&m_db);
        q->setTransaction(&m_tr);
        q->setSQL(sql);
        WriteDebug(QStringLiteral("%1: %2").arg(
            QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), sql));
        q->ExecQuery();
        return q;
    };

    if (!props.contains(QLatin1String("NO_INSERT"))) {
        QString sql;
        if (repl)
            sql = QStringLiteral("select * from %1 where log_insert_date between %2 and %3")
                      .arg(table, from, to);
        else if (!s.SelectQuery.trimmed().isEmpty())
            sql = s.SelectQuery.trimmed();
        else
            sql = QStringLiteral("select * from %1").arg(table);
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
                values << FieldLiteral(f, table);
            }
            const QString insert =
                QStringLiteral("insert into %1(%2)values(%3);\r\n")
                    .arg(resultTable, names.join(QLatin1Char(',')), values.join(QLatin1Char(',')));
            if (!separate) {
                write(out, insert);
                continue;
            }
            // A record file of its own, named by the row's key: only name-safe characters, so that a value
            // can never lead outside the script's folder.
            QString key;
            for (const QString &u : unique) {
                const TFibField *f = q->FieldByName(u);
                key += f->DataType() == FibFieldType::TimeStamp
                           ? f->asDateTime().toString(QStringLiteral("MM-dd"))
                           : SafeFilePart(f->asString());
            }
            const QFileInfo fi(ScriptName);
            QFile rec(fi.dir().filePath(
                key + (fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix())));
            if (!rec.open(QIODevice::WriteOnly | QIODevice::Append))
                throw EAppError(ErrorKind::BadInput,
                                QStringLiteral("Cannot write %1: %2").arg(rec.fileName(), rec.errorString()));
            write(rec, QStringLiteral("[start_tran]\r\n") + insert + QStringLiteral("[commit]\r\n"));
            if (!s.AnswerOperation.isEmpty()) {
                // ":name" takes the row's value and a blank (the character after the name is dropped). Values
                // lose what could end the block or add a statement on the sending side.
                QString answer;
                const QString &t = s.AnswerOperation;
                for (qsizetype i = 0; i < t.size(); ++i) {
                    if (t.at(i) != QLatin1Char(':')) {
                        answer += t.at(i);
                        continue;
                    }
                    qsizetype j = i + 1;
                    while (j < t.size() && IsNameChar(t.at(j)))
                        ++j;
                    const TFibField *f = q->FieldByName(t.mid(i + 1, j - i - 1));
                    QString v = f && !f->isNull() ? ValueText(*f) : QString();
                    const QString clean = QString(v).remove(QRegularExpression(QStringLiteral("[{};\"]")));
                    if (clean != v)
                        WriteDebug(QStringLiteral("Answer value of %1 in table %2 lost {, }, ; or \"")
                                       .arg(t.mid(i + 1, j - i - 1), table));
                    answer += clean + QLatin1Char(' ');
                    i = j; // the character after the name goes
                }
                write(rec, QLatin1Char('{') + answer + QStringLiteral("}\r\n"));
            }
        }
    }

    const bool updates = (repl || !updateFields.isEmpty()) && !props.contains(QLatin1String("NO_UPDATE"));
    if (!updates || (!repl && updateCond.isEmpty()))
        return;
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
            if (!exported(f) || (!repl && !updateFields.contains(name)))
                continue;
            sets << f.FieldName() + QLatin1Char('=') + FieldLiteral(f, table);
        }
        for (const QString &u : unique) {
            const QString lit = FieldLiteral(*q->FieldByName(u), table);
            keys << (lit == QLatin1String("null") ? QStringLiteral("(%1 is null)").arg(u)
                                                  : QStringLiteral("(%1=%2)").arg(u, lit));
        }
        if (sets.isEmpty() || keys.isEmpty())
            continue;
        write(out, QStringLiteral("update %1 set %2 where %3;\r\n")
                       .arg(table, sets.join(QLatin1Char(',')), keys.join(QStringLiteral("and"))));
    }
}

namespace
{
// The section names of a scenario in file order (the ini reader answers by name only).
QStringList SectionNames(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Cannot read %1: %2").arg(fileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QStringDecoder("windows-1251").decode(bytes);
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        if (line.startsWith(QLatin1Char('[')) && close > 0)
            out << line.mid(1, close - 1).trimmed();
    }
    return out;
}
} // namespace

bool TScriptMaster::ScCreateScript(const QString &SrcName, const QString &ScenarioName)
{
    if (!QFileInfo::exists(ScenarioName))
        throw EAppError(ErrorKind::BadInput, QStringLiteral("Scenario %1 not found").arg(ScenarioName));
    const TIniFile ini(ScenarioName);
    const QString sys = QStringLiteral("System");
    const QString syncType = ini.readString(sys, QStringLiteral("SyncType"), QString()).trimmed().toUpper();
    if (syncType == QLatin1String("REPL"))
        throw EAppError(ErrorKind::BadInput, QStringLiteral("Exports of changes are not available yet"));
    if (!ini.readString(sys, QStringLiteral("ParamOper"), QString()).trimmed().isEmpty())
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Report parameters of an export are not available yet"));
    const QStringList sections = SectionNames(ScenarioName);
    for (const QString &sec : sections)
        if (sec.contains(QLatin1String("->")))
            throw EAppError(ErrorKind::BadInput,
                            QStringLiteral("Child tables of an export are not available yet"));

    ScriptName = QFileInfo(SrcName).suffix().isEmpty() ? SrcName + QStringLiteral(".sql") : SrcName;
    cur_date = QDateTime::currentDateTime();
    QFile out(ScriptName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Cannot write %1: %2").arg(ScriptName, out.errorString()));
    struct TDropEmpty {
        QFile &f;
        ~TDropEmpty()
        {
            f.close();
            if (QFileInfo(f.fileName()).size() == 0)
                QFile::remove(f.fileName());
        }
    } dropEmpty{out};
    auto statements = [&](const QString &key) {
        for (const QString &part :
             ini.readString(sys, key, QString()).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!part.trimmed().isEmpty())
                out.write(
                    Cp1251Checked(part + QStringLiteral(";\r\n"), QStringLiteral("Scenario key ") + key));
    };
    statements(QStringLiteral("Preprocess"));
    for (const QString &sec : sections) {
        if (sec.compare(sys, Qt::CaseInsensitive) == 0)
            continue;
        auto key = [&](const char *k, const QString &def = QString()) {
            return ini.readString(sec, QString::fromLatin1(k), def);
        };
        TTableExport t;
        t.UniqueFields = key("UniqueFields", QStringLiteral("KOD"));
        t.ExcludeFields = key("ExcludeFields");
        t.IncludeFields = key("IncludeFields");
        t.ExportConditions = key("ExportConditions");
        t.SelectQuery = key("SelectQuery");
        t.ResultTable = key("ResultTable");
        t.AnswerOperation = key("AnswerOperation");
        t.TransactionType = key("TransactionType");
        t.TableProperties = key("TableProperties");
        t.SyncType = key("SyncType", syncType);
        t.UpdateFields = key("UpdateFields");
        if (!key("ForeignFields").trimmed().isEmpty() || !key("DefaultExpressions").trimmed().isEmpty() ||
            !key("PostTblOperations").trimmed().isEmpty() || !key("PostRecOperations").trimmed().isEmpty())
            throw EAppError(ErrorKind::BadInput,
                            QStringLiteral("Section %1 uses keys that are not available yet").arg(sec));
        ExportTable(out, sec, t);
    }
    statements(QStringLiteral("PostOperations"));
    return true;
}
