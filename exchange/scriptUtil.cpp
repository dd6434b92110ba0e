#include "exchange/scriptUtil.h"

#include "core/DbError.h"
#include "core/FibDatabase.h"
#include "core/PrgSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace
{
QString FromCp1251(const QByteArray &bytes)
{
    QStringDecoder dec("windows-1251");
    if (!dec.isValid())
        throw EAppError(ErrorKind::Internal, QStringLiteral("Кодовая страница Windows-1251 недоступна"));
    return dec.decode(bytes);
}

QByteArray ToCp1251(const QString &text)
{
    QStringEncoder enc("windows-1251");
    if (!enc.isValid())
        throw EAppError(ErrorKind::Internal, QStringLiteral("Кодовая страница Windows-1251 недоступна"));
    return enc.encode(text);
}

int LineAt(const QString &text, qsizetype pos)
{
    return int(QStringView(text).left(pos).count(QLatin1Char('\n'))) + 1;
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}

QString WithoutLeadingBlanks(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && IsBlank(s.at(i)))
        ++i;
    return s.mid(i);
}

// The name of the script with another extension (".err", ".ans").
QString Twin(const QString &fileName, const QString &ext)
{
    const QFileInfo fi(fileName);
    return fi.dir().filePath((fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName()) + ext);
}
} // namespace

TScriptParse ParseSqlScript(const QByteArray &bytes)
{
    TScriptParse out;
    const QString text = FromCp1251(bytes);
    QChar term = QLatin1Char(';');
    QString stmt;
    int ordinal = 0;
    bool inBlock = false;
    int answersBeforeBlock = 0;
    const qsizetype n = text.size();
    auto fail = [&](const QString &what, qsizetype pos) {
        out.items.clear();
        out.answers.clear();
        out.error = QStringLiteral("%1 (строка %2)").arg(what).arg(LineAt(text, pos));
        return out;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            const qsizetype j = text.indexOf(QLatin1Char('"'), i + 1);
            if (j < 0)
                return fail(QStringLiteral("У текста в кавычках нет закрывающей кавычки"), i);
            stmt += QStringView(text).mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char('{')) {
            const qsizetype j = text.indexOf(QLatin1Char('}'), i + 1);
            if (j < 0)
                return fail(QStringLiteral("У блока ответа нет закрывающей скобки }"), i);
            out.answers << text.mid(i + 1, j - i - 1);
            i = j;
        } else if (c == QLatin1Char('[')) {
            const qsizetype j = text.indexOf(QLatin1Char(']'), i + 1);
            if (j < 0)
                return fail(QStringLiteral("У тега нет закрывающей скобки ]"), i);
            const QString tag = text.mid(i + 1, j - i - 1).trimmed();
            if (tag.compare(QLatin1String("start_tran"), Qt::CaseInsensitive) == 0) {
                out.items.push_back({TScriptItem::BlockStart, tag, 0, j + 1});
                if (!inBlock)
                    answersBeforeBlock = int(out.answers.size());
                inBlock = true;
            } else if (tag.compare(QLatin1String("commit"), Qt::CaseInsensitive) == 0) {
                out.items.push_back({TScriptItem::BlockEnd, tag, 0, j + 1});
                inBlock = false;
            }
            i = j;
        } else if (c == term) {
            const QString s = WithoutLeadingBlanks(stmt);
            const QString upper = s.toUpper();
            ++ordinal;
            if (upper.startsWith(QLatin1String("SET TERM"))) {
                if (s.size() < 10 || IsBlank(s.at(9)))
                    return fail(QStringLiteral("В SET TERM не указан знак конца"), i);
                term = s.at(9);
                out.items.push_back({TScriptItem::SetTerm, stmt, ordinal, i + 1});
            } else if (upper.startsWith(QLatin1String("COMMIT"))) {
                out.items.push_back({TScriptItem::Commit, stmt, ordinal, i + 1});
            } else {
                out.items.push_back({TScriptItem::Statement, stmt, ordinal, i + 1});
            }
            stmt.clear();
        } else {
            stmt += c;
        }
    }
    // Text after the last terminator is no statement, and a block without its [commit] tag is not applied
    // (the runner rolls it back): neither is an error. The answers given inside such a block go with it, so
    // that the sender does not take its record for delivered.
    if (inBlock)
        out.answers = out.answers.mid(0, answersBeforeBlock);
    return out;
}

namespace
{
bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The first significant character at or after pos, and the word that starts there (upper case; empty when
// none does).
QChar NextSignificant(const QString &s, qsizetype pos, QString *word)
{
    while (pos < s.size() && s.at(pos).isSpace())
        ++pos;
    word->clear();
    if (pos >= s.size())
        return QChar();
    qsizetype end = pos;
    while (end < s.size() && IsWordChar(s.at(end)))
        ++end;
    *word = s.mid(pos, end - pos).toUpper();
    return s.at(pos);
}
} // namespace

QString ConvertScriptLiterals(const QString &statement)
{
    // Words after which a quoted run names a table or a column.
    static const QStringList namesFollow = {
        QStringLiteral("INTO"),  QStringLiteral("UPDATE"), QStringLiteral("FROM"), QStringLiteral("JOIN"),
        QStringLiteral("TABLE"), QStringLiteral("SET"),    QStringLiteral("ON"),   QStringLiteral(".")};
    // Words that follow a column in a condition.
    static const QStringList conditionFollows = {QStringLiteral("IS"),       QStringLiteral("IN"),
                                                 QStringLiteral("LIKE"),     QStringLiteral("BETWEEN"),
                                                 QStringLiteral("STARTING"), QStringLiteral("CONTAINING"),
                                                 QStringLiteral("SIMILAR"),  QStringLiteral("NOT")};
    QString out;
    out.reserve(statement.size() + 8);
    const qsizetype n = statement.size();
    QString prev, beforePrev;      // the last two significant tokens, words in upper case
    int depth = 0, listDepth = -1; // the bracket depth of an insert's or matching's column list
    auto token = [&](const QString &t) {
        beforePrev = prev;
        prev = t;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = statement.at(i);
        if (c == QLatin1Char('\'')) {
            // A single-quoted literal as it stands ('' inside it is an apostrophe).
            qsizetype j = i + 1;
            while (j < n) {
                if (statement.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && statement.at(j + 1) == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += QStringView(statement).mid(i, std::min(j, n - 1) - i + 1);
            i = j;
            token(QStringLiteral("'"));
        } else if (c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n) {
                if (statement.at(j) == QLatin1Char('"')) {
                    if (j + 1 < n && statement.at(j + 1) == QLatin1Char('"')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // The scripts write their values in double quotes; a double-quoted run stays a name where only a
            // name can stand: after a word that names a table or a column, in an insert's column list, as a
            // qualifier, or before a comparison.
            QString nextWord;
            const QChar next = NextSignificant(statement, j + 1, &nextWord);
            const bool name = namesFollow.contains(prev) || (listDepth >= 0 && depth == listDepth + 1) ||
                              next == QLatin1Char('.') || next == QLatin1Char('=') ||
                              next == QLatin1Char('<') || next == QLatin1Char('>') ||
                              next == QLatin1Char('!') || conditionFollows.contains(nextWord);
            if (name) {
                out += QStringView(statement).mid(i, std::min(j, n - 1) - i + 1);
            } else {
                out += QLatin1Char('\'');
                for (qsizetype k = i + 1; k < j && k < n; ++k) {
                    const QChar d = statement.at(k);
                    if (d == QLatin1Char('"')) {
                        out += d; // a doubled double quote stands for one
                        ++k;
                        continue;
                    }
                    if (d == QLatin1Char('\''))
                        out += QLatin1Char('\'');
                    out += d;
                }
                out += QLatin1Char('\'');
            }
            i = j;
            token(name ? QStringLiteral("\"") : QStringLiteral("'"));
        } else if (IsWordChar(c)) {
            qsizetype j = i;
            while (j < n && IsWordChar(statement.at(j)))
                ++j;
            out += QStringView(statement).mid(i, j - i);
            token(statement.mid(i, j - i).toUpper());
            i = j - 1;
        } else if (c.isSpace()) {
            out += c;
        } else {
            out += c;
            if (c == QLatin1Char('(')) {
                // The column list of "insert into T (...)" and of "matching (...)".
                if (listDepth < 0 && ((beforePrev == QLatin1String("INTO") && prev != QLatin1String("'")) ||
                                      prev == QLatin1String("MATCHING")))
                    listDepth = depth;
                ++depth;
            } else if (c == QLatin1Char(')')) {
                --depth;
                if (depth == listDepth)
                    listDepth = -1;
            }
            token(QString(c));
        }
    }
    return out;
}

QString ScriptQuote(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

bool ExecSqlScriptFile(TFibDatabase &db, TFibTransaction &tr, const QString &fileName,
                       const TProgressHandle &progress, QString *failure, int commitAfter)
{
    if (commitAfter < 0)
        commitAfter = Settings::CommitAfter;
    if (commitAfter < 1)
        commitAfter = 1;
    auto setFailure = [&](const QString &why) {
        if (failure)
            *failure = why;
    };
    if (!QFileInfo::exists(fileName)) {
        setFailure(QStringLiteral("Файл %1 не найден. Выполнение скрипта прервано").arg(fileName));
        return false;
    }
    QFile script(fileName);
    if (!script.open(QIODevice::ReadOnly))
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Не удалось прочитать %1: %2").arg(fileName, script.errorString()));
    const QByteArray bytes = script.readAll();
    script.close();

    const QString errName = Twin(fileName, QStringLiteral(".err"));
    QFile err(errName);
    if (!err.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("Не удалось записать %1: %2").arg(errName, err.errorString()));
    auto writeEntry = [&](int ordinal, const QString &message, const QString &text) {
        err.write(ToCp1251(QStringLiteral("/*строка %1 - %2*/\r\n%3;\r\n").arg(ordinal).arg(message, text)));
        err.flush();
    };

    const TScriptParse parsed = ParseSqlScript(bytes);
    if (!parsed.error.isEmpty()) {
        // Nothing of a damaged file runs: a file cut short would otherwise be applied in part.
        err.write(ToCp1251(QStringLiteral("/*%1*/\r\n").arg(parsed.error)));
        err.close();
        setFailure(QStringLiteral("%1: %2").arg(QFileInfo(fileName).fileName(), parsed.error));
        return false;
    }

    const QString shortName = QFileInfo(fileName).fileName();
    bool result = true;
    bool inBlock = false;
    int counter = 0;
    std::vector<const TScriptItem *> pending; // run outside a block since the last commit
    std::vector<const TScriptItem *> block;   // run inside the open block

    auto restart = [&] {
        tr.Rollback();
        tr.StartTransaction();
    };
    // Commits what ran since the last commit. A commit the database refuses takes those statements with it:
    // each goes to the error file (they were lost without a word before).
    auto commit = [&](std::vector<const TScriptItem *> &done) {
        try {
            // A full commit, not a retaining one: the database's own commit checks run, and the caller gets
            // an active transaction again as before.
            tr.Commit();
        } catch (const EAppError &e) {
            for (const TScriptItem *it : done)
                writeEntry(it->ordinal, e.message(), it->text);
            result = false;
            setFailure(e.message());
            done.clear();
            counter = 0;
            restart();
            return false;
        }
        tr.StartTransaction();
        done.clear();
        counter = 0;
        return true;
    };

    bool stopped = false;
    for (const TScriptItem &item : parsed.items) {
        switch (item.kind) {
        case TScriptItem::BlockStart:
            // What ran before the block is committed first, so that a failing block rolls back only itself.
            if (!pending.empty())
                commit(pending);
            inBlock = true;
            continue;
        case TScriptItem::BlockEnd:
            inBlock = false;
            if (!commit(block))
                stopped = true;
            break;
        case TScriptItem::SetTerm:
            break;
        case TScriptItem::Commit:
            if (inBlock)
                commit(block);
            else
                commit(pending);
            break;
        case TScriptItem::Statement:
            try {
                db.ExecuteImmediate(ConvertScriptLiterals(item.text), &tr);
            } catch (const EAppError &e) {
                writeEntry(item.ordinal, e.message(), item.text);
                result = false;
                setFailure(e.message());
                if (e.kind() == ErrorKind::ConnectionLost)
                    throw;
                if (inBlock) {
                    restart();
                    block.clear();
                    stopped = true;
                }
                break;
            }
            if (inBlock) {
                block.push_back(&item);
            } else {
                pending.push_back(&item);
                if (++counter >= commitAfter)
                    commit(pending);
            }
            break;
        }
        if (stopped)
            break;
        if (progress && !progress(shortName, item.end, bytes.size()))
            return result;
    }
    if (!stopped) {
        if (inBlock)
            restart();
        else if (!pending.empty())
            commit(pending);
    }
    err.close();
    if (result) {
        QFile::remove(errName);
        if (!parsed.answers.isEmpty()) {
            QFile ans(Twin(fileName, QStringLiteral(".ans")));
            if (!ans.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EAppError(
                    ErrorKind::BadInput,
                    QStringLiteral("Не удалось записать %1: %2").arg(ans.fileName(), ans.errorString()));
            ans.write(ToCp1251(parsed.answers.join(QLatin1Char(';')) + QStringLiteral(";\r\n")));
        }
    }
    return result;
}
