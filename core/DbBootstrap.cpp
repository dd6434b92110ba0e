#include "core/DbBootstrap.h"

#include "core/FibDatabase.h"
#include "core/FibSql.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace DbBootstrap
{

namespace
{

int lineAt(const QString &s, int pos, int &lastPos, int &lastLine)
{
    for (int i = lastPos; i < pos; ++i)
        if (s[i] == QLatin1Char('\n'))
            ++lastLine;
    lastPos = pos;
    return lastLine;
}

bool onlyComments(const QString &text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        if (text[i].isSpace()) {
            ++i;
        } else if (text.mid(i, 2) == QLatin1String("--")) {
            int j = int(text.indexOf(QLatin1Char('\n'), i));
            i = j < 0 ? n : j + 1;
        } else if (text.mid(i, 2) == QLatin1String("/*")) {
            int j = int(text.indexOf(QLatin1String("*/"), i + 2));
            i = j < 0 ? n : j + 2;
        } else {
            return false;
        }
    }
    return true;
}

// Leading comments and blanks removed (so that the statement's first word can be read).
QString stripLeadingComments(const QString &text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        if (text[i].isSpace()) {
            ++i;
        } else if (text.mid(i, 2) == QLatin1String("--")) {
            int j = int(text.indexOf(QLatin1Char('\n'), i));
            i = j < 0 ? n : j + 1;
        } else if (text.mid(i, 2) == QLatin1String("/*")) {
            int j = int(text.indexOf(QLatin1String("*/"), i + 2));
            i = j < 0 ? n : j + 2;
        } else {
            break;
        }
    }
    return text.mid(i);
}

} // namespace

QList<ScriptStatement> splitScript(const QString &s)
{
    QList<ScriptStatement> out;
    QString term = QStringLiteral(";");
    const int n = int(s.size());
    int start = 0, i = 0;
    int lastPos = 0, lastLine = 1;
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    while (i < n) {
        if (const int past = FibSql::skipNonCode(s, i); past != i) {
            i = past;
            continue;
        }
        if (QStringView(s).mid(i).startsWith(term)) {
            const int termLen = int(term.size());
            QString text = s.mid(start, i - start);
            if (!onlyComments(text)) {
                QString body = stripLeadingComments(text);
                int line = lineAt(s, start + int(text.size() - body.size()), lastPos, lastLine);
                body = body.trimmed();
                QRegularExpressionMatch m = setTerm.match(body);
                if (m.hasMatch())
                    term = m.captured(1);
                else
                    out.append({body, line});
            }
            i += termLen;
            start = i;
            continue;
        }
        ++i;
    }
    QString rest = s.mid(start);
    if (!onlyComments(rest)) {
        QString body = stripLeadingComments(rest);
        int line = lineAt(s, start + int(rest.size() - body.size()), lastPos, lastLine);
        out.append({body.trimmed(), line});
    }
    return out;
}

namespace
{

QString firstWords(const QString &text, int count)
{
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    return stripLeadingComments(text).section(ws, 0, count - 1).toUpper();
}

bool isDdl(const QString &text)
{
    static const QStringList ddl = {"CREATE",  "ALTER", "DROP",   "RECREATE",
                                    "DECLARE", "GRANT", "REVOKE", "COMMENT"};
    QString w = firstWords(text, 1);
    if (ddl.contains(w))
        return true;
    return firstWords(text, 2) == QLatin1String("SET GENERATOR");
}

} // namespace

void applyScript(TFibDatabase &db, const QString &script, const QString &scriptName)
{
    const QList<ScriptStatement> statements = splitScript(script);
    TFibTransaction tr;
    tr.setDefaultDatabase(&db);
    db.Open();
    tr.StartTransaction();
    for (const ScriptStatement &st : statements) {
        const QString head = firstWords(st.text, 2);
        const QString first = head.section(QLatin1Char(' '), 0, 0);
        try {
            if (first == QLatin1String("COMMIT")) {
                tr.CommitRetaining();
            } else if (first == QLatin1String("ROLLBACK")) {
                tr.RollbackRetaining();
            } else if (head == QLatin1String("SET AUTODDL") || head == QLatin1String("SET NAMES") ||
                       head == QLatin1String("SET SQL") || head == QLatin1String("SET ECHO") ||
                       head == QLatin1String("SET LIST") || head == QLatin1String("SET BAIL")) {
                // isql session settings: nothing to do here
            } else if ((head == QLatin1String("CREATE DATABASE") || first == QLatin1String("CONNECT") ||
                        head == QLatin1String("CREATE SCHEMA"))) {
                FibDetail::raise(QStringLiteral("The script must not create or connect a database"));
            } else {
                db.ExecuteImmediate(st.text, &tr);
                if (isDdl(st.text))
                    tr.CommitRetaining(); // later statements of the script see the new objects
            }
        } catch (const EFIBError &e) {
            try {
                tr.Rollback();
            } catch (...) {
            }
            QString where = scriptName.isEmpty() ? QStringLiteral("line %1").arg(st.line)
                                                 : QStringLiteral("%1, line %2").arg(scriptName).arg(st.line);
            throw EFIBError(e.sqlCode(), e.ibErrorCode(), where + QLatin1String(": ") + e.message());
        }
    }
    tr.Commit();
}

void applyScriptFile(TFibDatabase &db, const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        FibDetail::raise(QStringLiteral("Cannot read the script %1: %2").arg(fileName, f.errorString()));
    applyScript(db, QString::fromUtf8(f.readAll()), QFileInfo(fileName).fileName());
}

namespace
{
QStringList sqlFiles(const QString &dir)
{
    QStringList out;
    QDir d(dir);
    const QStringList names = d.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (const QString &n : names)
        out << d.absoluteFilePath(n);
    return out;
}
} // namespace

QStringList schemaFiles(const QString &dbDir)
{
    return sqlFiles(dbDir);
}
QStringList demoFiles(const QString &dbDir)
{
    return sqlFiles(QDir(dbDir).filePath(QStringLiteral("demo")));
}

QString defaultScriptDir()
{
    QString env = qEnvironmentVariable("TL_DB_DIR");
    if (!env.isEmpty())
        return env;
    QStringList candidates;
    if (QCoreApplication::instance()) {
        QString app = QCoreApplication::applicationDirPath();
        candidates << app + QLatin1String("/db") << app + QLatin1String("/../share/tavernalink/db")
                   << app + QLatin1String("/../db");
    }
#ifdef TAVERNALINK_SOURCE_DB_DIR
    candidates << QStringLiteral(TAVERNALINK_SOURCE_DB_DIR);
#endif
    for (const QString &c : candidates)
        if (QDir(c).exists() && !sqlFiles(c).isEmpty())
            return QDir(c).absolutePath();
    return candidates.isEmpty() ? QString() : candidates.last();
}

void createDatabase(const QString &path, bool withDemo, const QString &dbDir)
{
    if (QFileInfo::exists(path))
        FibDetail::raise(QStringLiteral("The database file %1 already exists").arg(path));
    const QString dir = dbDir.isEmpty() ? defaultScriptDir() : dbDir;
    QStringList files = schemaFiles(dir);
    if (withDemo)
        files += demoFiles(dir);
    TFibDatabase::CreateDatabase(path);
    try {
        TFibDatabase db;
        db.DataBaseName = path;
        db.CharSet = QStringLiteral("UTF8");
        db.Open();
        for (const QString &f : files)
            applyScriptFile(db, f);
        db.Close();
    } catch (...) {
        // A half-built database is of no use and would stop the next attempt.
        QFile::remove(path);
        throw;
    }
}

} // namespace DbBootstrap
