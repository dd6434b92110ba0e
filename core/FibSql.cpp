/*
 * Edits SQL text without a full parser: it finds parameters, macros and the clauses of the main
 * select, and cuts or splices the text at those places. skipNonCode decides what is a literal,
 * quoted name or comment, and scan uses it to show visitors code positions only. words builds on
 * scan, and clauses on words, to give the offsets on which the where, order and table functions
 * work. Nothing is kept between calls, so offsets hold only for the text they were taken from.
 * parseParams turns named parameters into question marks, so any rewriting by parameter name must
 * come before it.
 */
#include "core/FibSql.h"

#include <QRegularExpression>
#include <QSet>

namespace FibSql
{

// Digits count from the first character on, so a number such as 10 also forms a word. Besides
// ASCII, the code units 192 to 255 are accepted.
bool isIdentChar(QChar c)
{
    ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '$' || (u >= 192 && u <= 255);
}

namespace
{

// Calls visit(i) for every position of code (outside literals, quoted names, comments); the visitor
// may return a new position to continue from. Returns nothing; a skipped span is passed to skipped.
template <class Visit> void scan(const QString &s, Visit visit)
{
    const int n = int(s.size());
    int i = 0;
    while (i < n) {
        const int past = skipNonCode(s, i);
        // The visitor must return a position beyond i, or the loop would not end.
        i = past != i ? past : visit(i);
    }
}

// pos is an offset into the original text, so callers can cut there and keep its spelling; upper
// serves comparison only.
struct Word {
    int pos;
    int depth;
    QString upper;
};

// The bare words of the text with their parenthesis depth.
QList<Word> words(const QString &s)
{
    QList<Word> out;
    int depth = 0;
    scan(s, [&](int i) {
        QChar c = s[i];
        if (c == QLatin1Char('(')) {
            ++depth;
            return i + 1;
        }
        if (c == QLatin1Char(')')) {
            --depth;
            return i + 1;
        }
        if (isIdentChar(c)) {
            int j = i;
            while (j < s.size() && isIdentChar(s[j]))
                ++j;
            out.append({i, depth, s.mid(i, j - i).toUpper()});
            return j;
        }
        return i + 1;
    });
    return out;
}

// Offsets of the main select's clauses, -1 for one that is absent. The plain fields point at the
// keyword; whereBody and orderBody point just past "where" and "by".
struct Clauses {
    int from = -1, where = -1, group = -1, having = -1, plan = -1, order = -1, rows = -1, tail = -1;
    int whereBody = -1, orderBody = -1;
};

// Walks the words once and keeps the first match of each clause, so later repeats do not move an
// offset.
Clauses clauses(const QString &s)
{
    Clauses c;
    QList<Word> ws = words(s);
    bool seenSelect = false;
    for (int k = 0; k < ws.size(); ++k) {
        const Word &w = ws[k];
        // Words in parentheses belong to subselects, common table expressions or calls: the "from"
        // in extract(year from d) must not pass for the main one.
        if (w.depth != 0)
            continue;
        const QString &u = w.upper;
        auto nextIs = [&](const char *word) {
            return k + 1 < ws.size() && ws[k + 1].depth == 0 && ws[k + 1].upper == QLatin1String(word);
        };
        if (u == QLatin1String("SELECT")) {
            if (seenSelect && c.from >= 0)
                break; // a second select (after UNION): the main statement ends before it
            seenSelect = true;
        } else if (u == QLatin1String("FROM") && c.from < 0) {
            c.from = w.pos;
        } else if (c.from < 0) {
            // Until the main FROM is found, a clause word in the select list is not taken for the
            // start of a clause.
            continue;
        } else if (u == QLatin1String("WHERE") && c.where < 0 && c.group < 0 && c.order < 0) {
            c.where = w.pos;
            c.whereBody = w.pos + 5;
        } else if (u == QLatin1String("GROUP") && nextIs("BY") && c.group < 0) {
            c.group = w.pos;
        } else if (u == QLatin1String("HAVING") && c.having < 0) {
            c.having = w.pos;
        } else if (u == QLatin1String("PLAN") && c.plan < 0) {
            c.plan = w.pos;
        } else if (u == QLatin1String("ORDER") && nextIs("BY") && c.order < 0) {
            c.order = w.pos;
            // Taken from the position of BY itself, as any amount of space or a comment may stand
            // between the two words.
            c.orderBody = ws[k + 1].pos + 2;
        } else if (u == QLatin1String("ROWS") && c.rows < 0) {
            c.rows = w.pos;
        } else if ((u == QLatin1String("UNION") || (u == QLatin1String("FOR") && nextIs("UPDATE"))) &&
                   c.tail < 0) {
            c.tail = w.pos;
        }
    }
    return c;
}

// The smallest offset that is present; absent clauses (-1) are passed over. With the text's length
// as fallback, a clause with nothing after it runs to the end.
int firstOf(std::initializer_list<int> ps, int fallback)
{
    int best = fallback;
    for (int p : ps)
        if (p >= 0 && p < best)
            best = p;
    return best;
}

QString trimmedEnd(const QString &s)
{
    int n = int(s.size());
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.left(n);
}

} // namespace

// Names are listed once per question mark, in order and with repeats, so values can be bound by
// position: "a = :x or b = :x" gives "a = ? or b = ?" and the names x, x.
ParsedSql parseParams(const QString &text)
{
    ParsedSql r;
    QString &out = r.sql;
    out.reserve(text.size());
    int copied = 0;
    scan(text, [&](int i) {
        if (text[i] != QLatin1Char(':'))
            return i + 1;
        int j = i + 1;
        QString name;
        // A quoted parameter name has to be read here, from the colon: left to scan, the quotes
        // would be skipped as non-code.
        if (j < text.size() && text[j] == QLatin1Char('"')) {
            int k = int(text.indexOf(QLatin1Char('"'), j + 1));
            if (k < 0)
                return i + 1;
            name = text.mid(j + 1, k - j - 1);
            j = k + 1;
        } else {
            while (j < text.size() && isIdentChar(text[j]))
                ++j;
            name = text.mid(i + 1, j - i - 1);
        }
        // A colon with no name after it stays in the text as it is.
        if (name.isEmpty())
            return i + 1;
        out += QStringView(text).mid(copied, i - copied);
        out += QLatin1Char('?');
        copied = j;
        r.names << name;
        return j;
    });
    out += QStringView(text).mid(copied);
    return r;
}

// The first spelling wins: for :Id and a later :ID only Id is returned.
QStringList paramNames(const QString &text)
{
    // Names compare without case; a set keeps this linear in the number of parameters.
    QStringList out;
    QSet<QString> seen;
    for (const QString &n : parseParams(text).names) {
        const QString folded = n.toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        out << n;
    }
    return out;
}

// Replaces "= :name" by "is null" where isNull says so, because in SQL a comparison with null is
// never true. The parameter disappears from the text, so the result has fewer parameters to bind.
QString nullParamsToIsNull(const QString &text, const std::function<bool(const QString &)> &isNull)
{
    QString out;
    int copied = 0;
    scan(text, [&](int i) {
        if (text[i] != QLatin1Char(':'))
            return i + 1;
        int j = i + 1;
        while (j < text.size() && isIdentChar(text[j]))
            ++j;
        QString name = text.mid(i + 1, j - i - 1);
        if (name.isEmpty() || !isNull(name))
            return j;
        int k = i - 1;
        while (k >= 0 && text[k].isSpace())
            --k;
        // Only an equals sign directly before the parameter, spaces aside, is rewritten; after
        // "like" or "+" the parameter stays.
        if (k < 0 || text[k] != QLatin1Char('=') || k < copied)
            return j;
        // Here the equals sign is the second half of an operator such as <= or !=, which "is null"
        // cannot replace.
        if (k > 0 && (text[k - 1] == QLatin1Char('<') || text[k - 1] == QLatin1Char('>') ||
                      text[k - 1] == QLatin1Char('!') || text[k - 1] == QLatin1Char('^') ||
                      text[k - 1] == QLatin1Char('~')))
            return j;
        // Copies up to the equals sign and drops it with the parameter: "a = :x" becomes "a is
        // null". In "a=:x" no space precedes the sign, so one is added.
        out += QStringView(text).mid(copied, k - copied);
        out += (k > 0 && !text[k - 1].isSpace()) ? QLatin1String(" is null") : QLatin1String("is null");
        copied = j;
        return j;
    });
    out += QStringView(text).mid(copied);
    return out;
}

namespace
{
// Replaces each @@name@ or @@name%default@ by what f returns. The search goes on after the closing
// sign in the original text, so macros inside a replacement are not expanded.
template <class F> QString forEachMacro(const QString &text, F f)
{
    QString out;
    int copied = 0;
    scan(text, [&](int i) {
        if (text[i] != QLatin1Char('@') || i + 1 >= text.size() || text[i + 1] != QLatin1Char('@'))
            return i + 1;
        int end = int(text.indexOf(QLatin1Char('@'), i + 2));
        // Without a closing sign the two characters stay as plain text.
        if (end < 0)
            return i + 2;
        QString body = text.mid(i + 2, end - i - 2);
        int pct = int(body.indexOf(QLatin1Char('%')));
        // Only the first percent sign separates: "@@F%a like 'x%'@" has the name F and the default
        // "a like 'x%'". The name is trimmed, the default keeps its spaces.
        Macro m{pct < 0 ? body.trimmed() : body.left(pct).trimmed(), pct < 0 ? QString() : body.mid(pct + 1)};
        out += QStringView(text).mid(copied, i - copied);
        out += f(m);
        copied = end + 1;
        return end + 1;
    });
    out += QStringView(text).mid(copied);
    return out;
}
} // namespace

// Lists macros in text order, repeats included. It runs the replacement only for its visits and
// drops the text that comes out.
QList<Macro> macros(const QString &text)
{
    QList<Macro> out;
    forEachMacro(text, [&](const Macro &m) {
        out << m;
        return QString();
    });
    return out;
}

QString expandMacros(const QString &text, const std::function<QVariant(const QString &)> &lookup)
{
    if (!text.contains(QLatin1String("@@")))
        return text;
    return forEachMacro(text, [&](const Macro &m) {
        QVariant v = lookup(m.name);
        // An invalid or null value falls back to the default, which is empty when the macro has
        // none; an empty but non-null string counts as a value and replaces the default.
        return (!v.isValid() || v.isNull()) ? m.defaultText : v.toString();
    });
}

// Returns the condition without the keyword, or an empty string when the main select has no where.
QString mainWhereClause(const QString &select)
{
    Clauses c = clauses(select);
    if (c.where < 0)
        return QString();
    int end = firstOf({c.group, c.having, c.plan, c.order, c.rows, c.tail}, int(select.size()));
    return select.mid(c.whereBody, end - c.whereBody).trimmed();
}

// Replaces the main condition, adds one where there was none, or removes the clause when where is
// blank. Text without a main FROM comes back unchanged.
QString setMainWhereClause(const QString &select, const QString &where)
{
    Clauses c = clauses(select);
    if (c.from < 0)
        return select;
    int end = firstOf({c.group, c.having, c.plan, c.order, c.rows, c.tail}, int(select.size()));
    // With no where present, start equals end and nothing is cut: "select a from t order by a"
    // with "b=1" gets the new line between "t" and "order by a".
    int start = c.where >= 0 ? c.where : end;
    QString head = trimmedEnd(select.left(start));
    QString rest = select.mid(end);
    QString w = where.trimmed();
    QString out = head;
    // The line break matters: if the head ends in a "--" comment, a clause added on the same line
    // would become part of it.
    if (!w.isEmpty())
        out += QLatin1String("\nwhere ") + w;
    if (!rest.trimmed().isEmpty())
        out += QLatin1Char('\n') + rest;
    return out;
}

// Finds the expression behind a result column by its alias or, lacking one, its column name,
// ignoring case. Empty when no item matches, as for a column that comes from "*".
QString selectItemExpression(const QString &select, const QString &field)
{
    const QList<Word> ws = words(select);
    int start = -1;
    for (const Word &w : ws)
        if (w.depth == 0 && w.upper == QLatin1String("SELECT")) {
            start = w.pos + 6;
            break;
        }
    const Clauses c = clauses(select);
    // Also covers a missing FROM, whose offset is -1.
    if (start < 0 || c.from < start)
        return QString();
    // The items: split at commas outside parentheses, literals and comments.
    QStringList items;
    int depth = 0, itemStart = start;
    int i = start;
    while (i < c.from) {
        const int past = skipNonCode(select, i);
        if (past != i) {
            i = past;
            continue;
        }
        const QChar ch = select[i];
        if (ch == QLatin1Char('('))
            ++depth;
        else if (ch == QLatin1Char(')'))
            --depth;
        else if (ch == QLatin1Char(',') && depth == 0) {
            items << select.mid(itemStart, i - itemStart);
            itemStart = i + 1;
        }
        ++i;
    }
    // The last item has no comma after it; it ends at FROM.
    items << select.mid(itemStart, c.from - itemStart);
    if (!items.isEmpty()) {
        // "distinct", "first n" and "skip n" before the first item are no part of it.
        static const QRegularExpression lead(
            QStringLiteral("^\\s*(?:(?:distinct|all)\\s+|(?:first|skip)\\s+(?:\\d+|:\\w+|\\([^)]*\\))\\s+)*"),
            QRegularExpression::CaseInsensitiveOption);
        items[0].remove(lead);
    }
    static const QRegularExpression aliased(QStringLiteral("^(.*?\\S)\\s+(?:as\\s+)?(\"?[A-Za-z_][A-Za-z0-9_$]*\"?)$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression column(QStringLiteral("^(?:[A-Za-z_][A-Za-z0-9_$]*\\.)?\"?([A-Za-z_][A-Za-z0-9_$]*)\"?$"));
    for (const QString &raw : std::as_const(items)) {
        const QString item = raw.trimmed();
        // What a macro will put here is unknown before expansion, so the item cannot be matched.
        if (item.contains(QLatin1String("@@")))
            continue;
        QString expr = item, name;
        const QRegularExpressionMatch a = aliased.match(item);
        // "x.col alias" or "(...) as alias"; a lone "a.col" has no alias.
        const QString before = a.hasMatch() ? a.captured(1).trimmed() : QString();
        const QChar last = before.isEmpty() ? QChar() : before.back();
        // The pattern alone would read "a + b" as "a +" with alias b. An alias is accepted only
        // after something that can end an expression: a name or number, a closing parenthesis or a
        // quote.
        if (a.hasMatch() && (isIdentChar(last) || last == QLatin1Char(')') || last == QLatin1Char('"') ||
                             last == QLatin1Char('\''))) {
            expr = before;
            name = a.captured(2);
        } else if (const QRegularExpressionMatch m = column.match(item); m.hasMatch()) {
            name = m.captured(1);
        }
        if (name.startsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
        if (!name.isEmpty() && name.compare(field, Qt::CaseInsensitive) == 0)
            return expr;
    }
    return QString();
}

// Narrows the select by one more condition; a blank one changes nothing.
QString addCondition(const QString &select, const QString &condition)
{
    QString cond = condition.trimmed();
    if (cond.isEmpty())
        return select;
    QString where = mainWhereClause(select);
    // Both sides get parentheses because AND binds tighter than OR: "a=1 or b=2" with "c=3" gives
    // "(a=1 or b=2) and (c=3)". Passing both texts in one arg call keeps a "%1" or "%2" inside the
    // old condition from being filled in.
    QString w =
        where.isEmpty() ? QStringLiteral("(%1)").arg(cond) : QStringLiteral("(%1) and (%2)").arg(where, cond);
    return setMainWhereClause(select, w);
}

// Returns the sort list without "order by", or an empty string when there is none.
QString orderClause(const QString &select)
{
    Clauses c = clauses(select);
    if (c.order < 0)
        return QString();
    int end = firstOf({c.rows, c.tail}, int(select.size()));
    return select.mid(c.orderBody, end - c.orderBody).trimmed();
}

// Works like setMainWhereClause: a blank order removes the clause, and text without a main FROM is
// returned as it is.
QString setOrderClause(const QString &select, const QString &order)
{
    Clauses c = clauses(select);
    if (c.from < 0)
        return select;
    int end = firstOf({c.rows, c.tail}, int(select.size()));
    // A new clause goes before ROWS or FOR UPDATE, which must follow it, or else at the end.
    int start = c.order >= 0 ? c.order : end;
    QString out = trimmedEnd(select.left(start));
    if (!order.trimmed().isEmpty())
        out += QLatin1String("\norder by ") + order.trimmed();
    QString rest = select.mid(end);
    if (!rest.trimmed().isEmpty())
        out += QLatin1Char('\n') + rest;
    return out;
}

// Reads the first table after the main FROM and its alias, empty when it has none. Quoted names
// keep their quotes. Either output pointer may be null.
bool mainTable(const QString &select, QString *table, QString *alias)
{
    Clauses c = clauses(select);
    if (c.from < 0)
        return false;
    int i = c.from + 4;
    const int n = int(select.size());
    auto skipSpace = [&] {
        while (i < n && select[i].isSpace())
            ++i;
    };
    auto readName = [&]() -> QString {
        skipSpace();
        if (i < n && select[i] == QLatin1Char('"')) {
            int k = int(select.indexOf(QLatin1Char('"'), i + 1));
            if (k < 0)
                return QString();
            QString q = select.mid(i, k - i + 1);
            i = k + 1;
            return q;
        }
        int j = i;
        while (j < n && isIdentChar(select[j]))
            ++j;
        QString w = select.mid(i, j - i);
        i = j;
        return w;
    };
    QString t = readName();
    // A derived table starts with a parenthesis, so no name is read and the call fails with the
    // outputs untouched.
    if (t.isEmpty())
        return false;
    int save = i;
    QString a = readName();
    if (a.compare(QLatin1String("as"), Qt::CaseInsensitive) == 0)
        a = readName();
    // Words that may follow a table without an alias: in "from t where x = 1" the second word read
    // is "where", which is no alias.
    static const QStringList stop = {"WHERE", "ORDER",  "GROUP", "JOIN",  "LEFT",    "RIGHT",
                                     "INNER", "FULL",   "OUTER", "CROSS", "NATURAL", "PLAN",
                                     "ROWS",  "HAVING", "UNION", "ON",    "FOR"};
    if (stop.contains(a.toUpper()))
        a.clear(), i = save;
    if (table)
        *table = t;
    if (alias)
        *alias = a;
    return true;
}

// Unlike clauses, this counts words at any parenthesis depth, so the result may lie in a
// subselect. Returns -1 when there is none.
int lastFromWord(const QString &text)
{
    int last = -1;
    scan(text, [&](int i) {
        if (!isIdentChar(text[i]))
            return i + 1;
        int j = i;
        while (j < text.size() && isIdentChar(text[j]))
            ++j;
        // The whole word is measured first, so from_date does not count.
        if (j - i == 4 &&
            QStringView(text).mid(i, 4).compare(QLatin1String("from"), Qt::CaseInsensitive) == 0)
            last = i;
        return j;
    });
    return last;
}

// Firebird folds unquoted names to upper case, so a name with lower-case letters must be quoted to
// keep its spelling. A quote inside is doubled: a"b becomes "a""b".
QString quoteIdent(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    if (plain.match(name).hasMatch())
        return name;
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Returns the position after the literal, quoted name or comment that starts at i, or i itself
// when code stands there. i must be a code position or such a start: from the middle of a literal,
// its closing quote would be taken for an opening one.
int skipNonCode(const QString &s, int i)
{
    const int n = int(s.size());
    if (i >= n)
        return i;
    const QChar c = s[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        // a doubled quote stands for itself inside
        int j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        // An unclosed literal runs to the end of the text; min keeps the result from passing it.
        return std::min(j + 1, n);
    }
    if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
        const int j = int(s.indexOf(QLatin1Char('\n'), i));
        return j < 0 ? n : j + 1;
    }
    if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
        const int j = int(s.indexOf(QLatin1String("*/"), i + 2));
        return j < 0 ? n : j + 2;
    }
    return i;
}

} // namespace FibSql
