/*
 * Moves reports between the catalogue and transfer files that hold a list of braced insert and
 * update statements in two-byte characters, closed by "{^", with the raw template bytes after it.
 * Export loads a row's parameters, queries and template and turns them into such bytes, walking
 * down the tree for a folder. Import reads the statements back as data: each must fit one of three
 * fixed shapes, and the values taken from it are bound to the importer's own SQL. Before a report
 * is stored, the user confirms replacing a namesake and accepts queries that may change data, and
 * the template is test-loaded. The writes then share one transaction, so a database error undoes
 * them together.
 */
#include "uikit/eReportsRm3.h"

#include "core/DbError.h"
#include "core/FibDatabase.h"
#include "core/GeneralUtils.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "uikit/ReportDbDataSet.h"
#include "uikit/ReportExpr.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

namespace
{

// Line breaks are put between tokens or after a closing brace, where the reader skips blanks, so
// they do not affect matching.
const QString kEol = QStringLiteral("\n\r");
// Counts two-byte characters of one statement, quotes included, not bytes: 65536 pass, the next
// one makes Rm3Parse throw.
constexpr int kMaxStatement = 64 * 1024; // a statement the writer makes stays far below this

// Doubled apostrophes are what both Rm3Parse and tokenize undo: a caption O'K goes out as 'O''K'
// and comes back as O'K.
QString lit(const QString &s)
{
    return QuotedSqlText(s);
}

// With null the column stays empty between its commas, a form that "?n" in match accepts as a
// missing value; a plain 0 is written as "0".
QString bare(int v, bool null = false)
{
    return null ? QString() : QString::number(v);
}

// ---- reading ----

struct Token {
    enum Kind { Word, Number, Text, Punct } kind;
    // For Text, the content without its outer quotes and with doubled apostrophes made single; for
    // Word, the upper-cased name. The kind must be checked as well, since a literal can hold the
    // same characters as a key word.
    QString text;
};

// Splits one statement into tokens and drops the blanks between them. A character that starts no
// literal, number or word becomes a one-character Punct, which is how "&", commas and brackets
// arrive. For example, ORD=-5 gives the word ORD, the punctuation = and the number -5. Throws when
// a literal is not closed.
std::vector<Token> tokenize(const QString &s)
{
    std::vector<Token> out;
    const int n = int(s.size());
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('\'')) {
            QString t;
            int j = i + 1;
            for (;;) {
                if (j >= n)
                    throw ReportError(QStringLiteral("незакрытая строка"));
                if (s[j] == QLatin1Char('\'')) {
                    // Of a doubled pair one apostrophe is kept and both are skipped; a single one
                    // ends the literal. So 'a''b' yields a'b.
                    if (j + 1 < n && s[j + 1] == QLatin1Char('\'')) {
                        t += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                t += s[j++];
            }
            out.push_back({Token::Text, t});
            i = j + 1;
        } else if (c.isDigit() || (c == QLatin1Char('-') && i + 1 < n && s[i + 1].isDigit())) {
            // A minus gets here only when a digit follows it, so the scan can start one character
            // on; a lone minus becomes punctuation.
            int j = i + 1;
            while (j < n && s[j].isDigit())
                ++j;
            out.push_back({Token::Number, s.mid(i, j - i)});
            i = j;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            int j = i + 1;
            // "$" may continue a word but not begin one.
            while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_') || s[j] == QLatin1Char('$')))
                ++j;
            // match compares an unquoted NULL exactly, so this upper-casing is what lets a
            // lower-case null be recognised.
            out.push_back({Token::Word, s.mid(i, j - i).toUpper()});
            i = j;
        } else {
            out.push_back({Token::Punct, QString(c)});
            ++i;
        }
    }
    return out;
}

// Matches tokens against a pattern of words and punctuation; "?t" takes a literal, "?n" a number
// (or nothing: an empty column), "&" the report key. Returns the taken values in order.
bool match(const std::vector<Token> &toks, const QStringList &pattern, QVariantList &values)
{
    size_t i = 0;
    for (const QString &p : pattern) {
        // Tested before the check for running out of tokens, because an empty column consumes
        // nothing. For ",&,,'P'" against ", & , ?n , ?t" a null is recorded and the second comma
        // is left for the next pattern item.
        if (p == QStringLiteral("?n")) {
            if (i < toks.size() && toks[i].kind == Token::Number) {
                // Digits that do not fit an int become 0, as toInt returns on failure.
                values << toks[i++].text.toInt();
            } else if (i < toks.size() && toks[i].kind == Token::Word &&
                       toks[i].text == QStringLiteral("NULL")) {
                values << QVariant();
                ++i;
            } else {
                values << QVariant(); // written bare from an empty column
            }
            continue;
        }
        if (i >= toks.size())
            return false;
        const Token &t = toks[i++];
        if (p == QStringLiteral("?t")) {
            if (t.kind != Token::Text)
                return false;
            // A literal is taken here whatever it contains; in the branch below it is refused even
            // if its text equals the expected word, so quoted 'VALUES' cannot stand for the key
            // word.
            values << t.text;
        } else if (t.text.compare(p, Qt::CaseInsensitive) != 0 || t.kind == Token::Text) {
            return false;
        }
    }
    // Tokens left over make the match fail, so a known shape with anything appended to it is
    // refused. On failure values may already hold what was taken before the mismatch.
    return i == toks.size();
}

QStringList words(const QString &pattern)
{
    // a pattern is written with blanks between its tokens
    return pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The list is built on the first call and kept. Column order is part of the shape: the two
// literals are the name and then the text, the order in which takeStatement indexes them.
const QStringList &queryShape()
{
    static const QStringList p = words(QStringLiteral("INSERT INTO REP_QUERIES ( ID , NAME , QRY_TEXT , "
                                                      "REP_ITEM_ID ) VALUES ( GEN_ID ( GEN_ID_REP_QUERIES , "
                                                      "1 ) , ?t , ?t , & )"));
    return p;
}

// Yields twelve values, indexes 0 to 11, because "&" is matched without adding one. Changing a
// column here means changing the indexes in takeStatement and the text made by Rm3Write as well.
const QStringList &paramShape()
{
    static const QStringList p = words(QStringLiteral(
        "INSERT INTO REP_PARAMS ( ID , NAME , REP_ITEM_ID , ORD , PARAM_NAME , PARAM_ATTR , REF_KEY_FIELDS , "
        "REF_TABLE_NAME , REF_RESULT_FIELD , DEF_EXPR , REF_FILTER , PARAM_MASK , CH_LIST , PARAM_TYPE ) "
        "VALUES ( "
        "GEN_ID ( GEN_ID_REP_PARAMS , 1 ) , ?t , & , ?n , ?t , ?n , ?t , ?t , ?t , ?t , ?t , ?t , ?t , ?n "
        ")"));
    return p;
}

const QStringList &dateShape()
{
    static const QStringList p = words(QStringLiteral("UPDATE REP_ITEMS SET MODIFY_DATE = ?t WHERE ID = &"));
    return p;
}

// Recognises one statement and appends its values to the report; nothing is sent to the database
// here. Statements keep their order in the file. One that fits no shape throws, which rejects the
// whole file rather than importing part of it.
void takeStatement(const QString &stmt, TRm3Report &r)
{
    const std::vector<Token> toks = tokenize(stmt);
    QVariantList v;
    if (match(toks, queryShape(), v)) {
        // The key stays 0, since the import draws new keys from the generators.
        r.queries.push_back({0, v[0].toString(), v[1].toString()});
        return;
    }
    // A failed match can leave values behind, which would shift the indexes used below.
    v.clear();
    if (match(toks, paramShape(), v)) {
        TRepParam p;
        p.name = v[0].toString();
        // An empty column arrives as a null variant, which toInt turns into 0; the attribute and
        // the type behave the same way.
        p.ord = v[1].toInt();
        p.paramName = v[2].toString();
        p.attr = v[3].toInt();
        p.refKeyFields = v[4].toString();
        p.refTableName = v[5].toString();
        p.refResultField = v[6].toString();
        p.defExpr = v[7].toString();
        p.refFilter = v[8].toString();
        p.mask = v[9].toString();
        p.chList = v[10].toString();
        p.type = v[11].toInt();
        r.params.push_back(p);
        return;
    }
    v.clear();
    if (match(toks, dateShape(), v)) {
        // Only the first ten characters are read, so a time following the date is dropped.
        const QDate d = QDate::fromString(v[0].toString().left(10), QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid())
            throw ReportError(QStringLiteral("неверная дата %1").arg(v[0].toString()));
        r.modifyDate = d;
        return;
    }
    // Blanks are collapsed and the text is cut to 80 characters to keep the message short.
    throw ReportError(QStringLiteral("недопустимая инструкция: %1").arg(stmt.simplified().left(80)));
}

} // namespace

// Makes a catalogue name usable as a single path component: separators, colons and control
// characters become "_", so "A/B: x" gives "A_B_ x". Names that end up empty, "." or ".." become
// "_", because the last two would designate directories instead of a new file.
QString Rm3SafeFileName(const QString &name)
{
    QString s = name;
    for (QChar &c : s)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32 || c == QLatin1Char(':'))
            c = QLatin1Char('_');
    s = s.trimmed();
    if (s.isEmpty() || s == QStringLiteral(".") || s == QStringLiteral(".."))
        s = QStringLiteral("_");
    return s;
}

// The extension is what follows the last dot, compared without case: "Stock.RM3" stays as it is,
// while "Stock.2" becomes "Stock.2.rm3".
QString Rm3WithExtension(const QString &path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("rm3"), Qt::CaseInsensitive) == 0
               ? path
               : path + QStringLiteral(".rm3");
}

// The four characters cut off are the dot and the three letters; a path with another extension is
// returned whole.
QString Rm3WithoutExtension(const QString &path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("rm3"), Qt::CaseInsensitive) == 0 ? path.chopped(4)
                                                                                             : path;
}

// Builds the statements as text, then encodes them and appends the template. The wording must keep
// to queryShape, paramShape and dateShape, or Rm3Parse refuses the result. Braces and "^" inside a
// value need no escaping, because the reader ignores their meaning within a literal.
QByteArray Rm3Write(const TRm3Report &r)
{
    QString t;
    for (const TRepQuery &q : r.queries)
        t += QStringLiteral("{insert into rep_queries") + kEol +
             QStringLiteral("(ID,NAME,QRY_TEXT,REP_ITEM_ID)") + kEol + QStringLiteral("values(") + kEol +
             QStringLiteral("GEN_ID(gen_id_rep_queries,1),") + lit(q.name) + QLatin1Char(',') + kEol +
             lit(q.text) + QStringLiteral(",&)}") + kEol;
    for (const TRepParam &p : r.params)
        t += QStringLiteral("{insert into rep_params(ID,NAME,REP_ITEM_ID,ORD,PARAM_NAME,PARAM_ATTR,") + kEol +
             QStringLiteral("REF_KEY_FIELDS,REF_TABLE_NAME,REF_RESULT_FIELD,DEF_EXPR,REF_FILTER,") + kEol +
             QStringLiteral("PARAM_MASK,CH_LIST,PARAM_TYPE)") + kEol +
             QStringLiteral("values(GEN_ID(gen_id_rep_params,1),") + kEol + lit(p.name) +
             QStringLiteral(",&,") + bare(p.ord) + QLatin1Char(',') + kEol + lit(p.paramName) +
             QLatin1Char(',') + bare(p.attr) + QLatin1Char(',') + kEol + lit(p.refKeyFields) +
             QLatin1Char(',') + lit(p.refTableName) + QLatin1Char(',') + lit(p.refResultField) +
             QLatin1Char(',') + lit(p.defExpr) + QLatin1Char(',') + kEol + lit(p.refFilter) +
             QLatin1Char(',') + lit(p.mask) + QLatin1Char(',') + lit(p.chList) + QLatin1Char(',') +
             bare(p.type) + QStringLiteral(")}") + kEol;
    // An invalid date leaves the statement out, and the imported row then keeps the time of its
    // import.
    if (r.modifyDate.isValid())
        t += QStringLiteral("{update rep_items set MODIFY_DATE='") +
             r.modifyDate.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("' where ID=&}") + kEol;
    // The reader stops at "^"; the brace before it merely opens a statement that is dropped.
    t += QStringLiteral("{^");
    QByteArray out;
    out.reserve(t.size() * 2 + r.form.size());
    // Low byte first, whatever the machine's own byte order: "A" (0x0041) is written as 41 00, and
    // U+042F as 2F 04.
    for (QChar c : t) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    // Needs no length field, since the template runs to the end of the file and is not re-encoded.
    out.append(r.form);
    return out;
}

// Reads two bytes at a time and tracks whether it stands in a statement and in a literal; braces
// and "^" count only outside literals. Characters between statements are ignored. Throws on a file
// that ends in half a character, an overlong statement, an unknown one or a missing "^", so the
// caller gets a complete report or none.
TRm3Report Rm3Parse(const QByteArray &bytes)
{
    TRm3Report r;
    QString stmt;
    bool inStatement = false, inLiteral = false, done = false;
    qsizetype pos = 0;
    const qsizetype n = bytes.size();
    while (pos < n) {
        if (pos + 1 >= n)
            throw ReportError(QStringLiteral("файл оборван посреди символа"));
        // The casts to uchar matter where char is signed: a byte such as 0xD0 would otherwise
        // extend its sign into the high byte.
        const QChar c(ushort(uchar(bytes[pos]) | (uchar(bytes[pos + 1]) << 8)));
        pos += 2;
        if (inLiteral) {
            stmt += c;
            if (c == QLatin1Char('\''))
                inLiteral = false; // a doubled apostrophe closes and reopens at once
        } else if (c == QLatin1Char('\'') && inStatement) {
            // The quotes are kept in the statement text because tokenize needs them to tell a
            // literal from words.
            stmt += c;
            inLiteral = true;
        } else if (c == QLatin1Char('{')) {
            stmt.clear();
            inStatement = true;
        } else if (c == QLatin1Char('}')) {
            if (inStatement)
                takeStatement(stmt, r);
            stmt.clear();
            inStatement = false;
        } else if (c == QLatin1Char('^')) {
            // pos is already past both bytes of "^", so it points at the first byte of the
            // template.
            done = true;
            break;
        } else if (inStatement) {
            stmt += c; // "&" stays: the shapes take it as the report key
        }
        if (stmt.size() > kMaxStatement)
            throw ReportError(QStringLiteral("слишком длинная инструкция"));
    }
    // Without this check a file cut off between two statements would pass as a shorter report.
    if (!done)
        throw ReportError(QStringLiteral("нет конца инструкций (\"^\")"));
    // An empty result is valid and means that the report has no template.
    r.form = bytes.mid(pos);
    return r;
}

// ---- the manager's commands ----

void TReportsFrm::ExportReport(int repId, const QString &repName)
{
    // Writes one row, and calls itself for the children when it has any. A failed write throws,
    // which ends the whole export; files written before it stay on the disk.
    if (repId == 0)
        return;
    TFibDatabase *db = database();
    TeFIBQuery q;
    q.setDatabase(db);
    q.setSQL(QStringLiteral("select name, modify_date from rep_items where id = :id"));
    q.ParamByName("id")->setValue(repId);
    q.ExecQuery();
    if (q.Eof()) {
        q.Close();
        ShowInfo(
            GetLocaleText(QStringLiteral("report"), 150, QStringLiteral("Отчет не найден в базе данных.")));
        return;
    }
    // Taken before Close, while the query still stands on the row.
    const QDateTime changed = q.FieldByName("MODIFY_DATE")->value().toDateTime();
    q.Close();

    CreateDirPath(repName); // every directory up to the last separator

    // The children are gathered first, so that the recursion runs with this query closed.
    std::vector<std::pair<int, QString>> children;
    q.setSQL(QStringLiteral("select id, name from rep_items where parentid = :id order by name"));
    q.ParamByName("id")->setValue(repId);
    for (q.ExecQuery(); !q.Eof(); q.Next())
        children.emplace_back(q.Fields(0)->value().toInt(), q.Fields(1)->asString().trimmed());
    q.Close();
    if (!children.empty()) {
        // A folder becomes the directory of the chosen name (the report extension a save dialog may have put
        // on it aside), its reports the files named after them.
        const QString folder = Rm3WithoutExtension(repName);
        // Each child is named as a file even if it is a folder, because the call for it takes the
        // extension off again. With "Sales.rm3" chosen, child "Day" becomes Sales/Day.rm3, or the
        // directory Sales/Day when it has children itself.
        for (const auto &[id, childName] : children)
            ExportReport(id, QDir(folder).filePath(Rm3SafeFileName(childName) + QStringLiteral(".rm3")));
        return;
    }

    // Reached by a row without children, which is treated as a report.
    ReportState st;
    loadState(st, repId);
    TRm3Report r;
    r.queries = st.queries;
    r.params = st.params;
    r.modifyDate = changed.date();
    r.form = ReportLoadForm(repId, db);
    // A template of nothing but blanks counts as none, so the import will not try to load it.
    if (QString::fromUtf8(r.form).trimmed().isEmpty())
        r.form.clear();
    // A report is written under the name chosen for it, with the report extension when the name has none.
    QFile f(Rm3WithExtension(repName));
    if (f.exists())
        f.remove();
    // Written data may still sit in the file's buffer, so flush is needed to notice a failure such
    // as a full disk.
    if (!f.open(QIODevice::WriteOnly) || f.write(Rm3Write(r)) < 0 || !f.flush())
        throw ReportError(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
}

namespace
{

// Finds a row by name under a parent and returns its key, or 0 when there is none. Root rows are
// stored with a null parent, which coalesce makes equal to parentId 0. It does not tell folders
// from reports, and of several rows with the same name the first one fetched counts.
int folderRow(TFibDatabase *db, TFibTransaction *tr, const QString &name, int parentId, bool caseless)
{
    TeFIBQuery q;
    q.setDatabase(db);
    q.setTransaction(tr);
    q.setSQL(caseless
                 ? QStringLiteral("select id from rep_items where upper(name) = upper(:name) and "
                                  "coalesce(parentid, 0) = :parent")
                 : QStringLiteral(
                       "select id from rep_items where name = :name and coalesce(parentid, 0) = :parent"));
    q.ParamByName("name")->setValue(name);
    q.ParamByName("parent")->setValue(parentId);
    q.ExecQuery();
    const int id = q.Eof() ? 0 : q.Fields(0)->value().toInt();
    q.Close();
    return id;
}

// Adds a row in the caller's transaction and leaves the commit to the caller. The key is drawn
// beforehand so that it can be returned and used for the dependent rows; a rollback does not give
// it back, which leaves a gap in the numbering.
int insertItem(TFibDatabase *db, TFibTransaction *tr, const QString &name, int parentId)
{
    const int id = int(db->Gen_Id(QStringLiteral("GEN_ID_REP_ITEMS")));
    TeFIBQuery q;
    q.setDatabase(db);
    q.setTransaction(tr);
    q.setSQL(QStringLiteral(
        "insert into rep_items (id, name, parentid, modify_date) values (:id, :name, :parent, :dat)"));
    q.ParamByName("id")->setValue(id);
    q.ParamByName("name")->setValue(name);
    // The root is stored as null, not 0, the form that folderRow expects.
    q.ParamByName("parent")->setValue(parentId ? QVariant(parentId) : QVariant());
    q.ParamByName("dat")->setValue(Clock().now());
    q.ExecQuery();
    return id;
}

// Runs one statement in the caller's transaction without committing, binding each map entry to the
// parameter of that name. Values from a file thus reach the database as data and not as SQL text.
void execIn(TFibDatabase *db, TFibTransaction *tr, const QString &sql, const QVariantMap &params)
{
    TeFIBQuery q;
    q.setDatabase(db);
    q.setTransaction(tr);
    q.setSQL(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.ParamByName(it.key())->setValue(it.value());
    q.ExecQuery();
    q.Close();
}

// Empty texts of a parameter row are stored as NULL.
QVariant textOrNull(const QString &s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

} // namespace

namespace
{
// The statement with its comments removed and every quoted text (a literal, a quoted name) emptied, so that
// what is inside quotes is never taken for a separator, a comment or a key word.
QString WithoutQuotedText(const QString &sql)
{
    QString out;
    out.reserve(sql.size());
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Up to the closing quote; a doubled quote is one quote inside.
            qsizetype j = i + 1;
            for (; j < sql.size(); ++j) {
                if (sql[j] != c)
                    continue;
                // A doubled quote is stepped over as a pair: 'it''s; x' is one text and comes out
                // as '', its semicolon gone.
                if (j + 1 < sql.size() && sql[j + 1] == c)
                    ++j;
                else
                    break;
            }
            // The empty pair holds the place of the text, so the words on either side do not run
            // together.
            out += c;
            out += c;
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('-')) {
            // Stops at the line break, which the next pass copies; the blank put in for the
            // comment keeps neighbouring words apart.
            while (i < sql.size() && sql[i] != QLatin1Char('\n'))
                ++i;
            out += QLatin1Char(' ');
        } else if (c == QLatin1Char('/') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            // A comment that is not closed swallows the rest of the statement.
            i = end < 0 ? sql.size() : end + 2;
            out += QLatin1Char(' ');
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Whether a select moves a generator: gen_id with a step that is not a plain 0, or next value for.
bool MovesGenerator(const QString &t)
{
    // The argument must have been through WithoutQuotedText, or words inside literals and comments
    // would count too.
    static const QRegularExpression next(QStringLiteral("\\bnext\\s+value\\s+for\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (t.contains(next))
        return true;
    static const QRegularExpression genId(QStringLiteral("\\bgen_id\\s*\\("),
                                          QRegularExpression::CaseInsensitiveOption);
    for (auto it = genId.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        // The second argument, up to the closing bracket of the call.
        int depth = 0;
        // The match ends just behind the opening bracket of the call, so depth 0 means directly
        // among its arguments.
        qsizetype comma = -1, i = m.capturedEnd();
        for (; i < t.size(); ++i) {
            const QChar c = t[i];
            // Brackets are counted so that commas of inner calls are skipped: in gen_id(G,
            // coalesce(a, 0)) the separator is the comma after G. The bracket met at depth 0
            // closes the call itself.
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')') && depth-- == 0)
                break;
            else if (c == QLatin1Char(',') && depth == 0 && comma < 0)
                comma = i;
        }
        // No second argument could be found, so the step is unknown and is taken to move the
        // generator.
        if (comma < 0)
            return true;
        static const QRegularExpression zero(QStringLiteral("^[+-]?\\s*0+(\\.0*)?$"));
        // gen_id(G, 0) merely reads the current value and passes, as do "-0" and "0.0". An
        // expression such as "1 - 1" counts as moving, since nothing is calculated here.
        if (!zero.match(t.mid(comma + 1, i - comma - 1).trimmed()).hasMatch())
            return true;
    }
    return false;
}
} // namespace

namespace
{
// Whether a statement (its quoted texts emptied) calls one of the writing routines: in its sources (a name
// followed by "(" after from or join) or anywhere else, as a word or as a quoted name.
bool CallsRoutine(const QString &t, const QString &statement, const QStringList &routines)
{
    // "$" belongs to a word, so a name containing it is compared whole. The words are upper-cased
    // before the lookup, so routines must hold upper-case names.
    static const QRegularExpression word(QStringLiteral("[\\w$]+"));
    for (auto it = word.globalMatch(t); it.hasNext();)
        if (routines.contains(it.next().captured().toUpper()))
            return true;
    // Searched in the original statement, because quoted names have been emptied in t. The same
    // quoted name inside a literal or a comment also counts, which errs towards reporting a call.
    for (const QString &r : routines)
        if (statement.contains(QLatin1Char('"') + r + QLatin1Char('"'), Qt::CaseInsensitive))
            return true;
    return false;
}
} // namespace

// True only for a single select, or a with query, in which no sign of a write is found; doubtful
// cases give false. routines is the list made by SchemaWritingRoutines, and a select that mentions
// one of those names is not plain.
bool IsPlainSelect(const QString &statement, const QStringList &routines)
{
    // Comments, quoted texts and blanks are set aside first; a second statement after ";" counts as one
    // that may change data.
    QString t = WithoutQuotedText(statement).trimmed();
    // Trailing separators do not start a second statement; trimming each time also handles "; ;".
    while (t.endsWith(QLatin1Char(';')))
        t = t.chopped(1).trimmed();
    if (t.contains(QLatin1Char(';')) || CallsRoutine(t, statement, routines))
        return false;
    // Opening brackets before the first word are skipped, so "(select ..." is still seen as a
    // select.
    static const QRegularExpression first(QStringLiteral("^\\(*\\s*(\\w+)"));
    const QString word = first.match(t).captured(1).toLower();
    // A select that moves a generator changes what every till numbers next.
    if (word == QLatin1String("select"))
        return !MovesGenerator(t);
    // A common table expression ends in a select in this engine.
    if (word == QLatin1String("with")) {
        static const QRegularExpression change(
            QStringLiteral("\\b(insert|update|delete|merge|execute|alter|drop|create|grant|revoke)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        // The words are looked for anywhere outside quotes, so a column that is named like one of
        // them also makes the answer false.
        return !t.contains(change) && !MovesGenerator(t);
    }
    // Reached by empty text, action statements and blocks alike.
    return false;
}

// Judges a body by its own words only. "execute procedure" is deliberately not a sign of writing
// here: whether the called routine writes is settled by SchemaWritingRoutines, which follows the
// calls.
bool RoutineBodyWrites(const QString &source)
{
    // A routine whose body the database does not show (an external one) may do anything.
    if (source.trimmed().isEmpty())
        return true;
    const QString t = WithoutQuotedText(source);
    static const QRegularExpression change(
        QStringLiteral("\\b(insert|update|delete|merge|execute\\s+statement|autonomous|set\\s+generator|"
                       "alter\\s+sequence|alter|create|drop|grant|revoke)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return t.contains(change) || MovesGenerator(t);
}

// Collects the upper-case names of the stored procedures and functions that may change data,
// directly or through others. Bodies with a sign of writing go straight into the result; the rest
// are compared with the result until a pass adds nothing.
QStringList SchemaWritingRoutines(TFibDatabase *db)
{
    QMap<QString, QString> bodies; // the routines not known to write yet: upper-case name -> body
    QStringList writing;
    TeFIBQuery q;
    q.setDatabase(db);
    // Both queries return a name and a body in the same order, so one loop serves them; the
    // engine's own routines are filtered out.
    for (const char *sql : {"select trim(rdb$procedure_name), rdb$procedure_source from rdb$procedures "
                            "where coalesce(rdb$system_flag, 0) = 0",
                            "select trim(rdb$function_name), rdb$function_source from rdb$functions "
                            "where coalesce(rdb$system_flag, 0) = 0"}) {
        q.setSQL(QString::fromLatin1(sql));
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            const QString name = q.Fields(0)->asString().trimmed().toUpper();
            const QString source = q.Fields(1)->asString();
            if (RoutineBodyWrites(source))
                writing << name;
            else
                bodies.insert(name, source);
        }
        q.Close();
    }
    // A routine that calls a writing one writes too.
    for (bool grew = true; grew;) {
        // If A calls B and B calls C, which writes, the first pass may add only B, and A follows
        // in the next one. Each further pass needs at least one routine moved out of bodies, so
        // the loop ends even when routines call each other.
        grew = false;
        for (auto it = bodies.begin(); it != bodies.end();) {
            if (CallsRoutine(WithoutQuotedText(it.value()), it.value(), writing)) {
                writing << it.key();
                // erase returns the next entry, so the iterator is not advanced again.
                it = bodies.erase(it);
                grew = true;
            } else {
                ++it;
            }
        }
    }
    return writing;
}

// Returns the key of the row with exactly this name under the parent, creating it when there is
// none, so importing a directory again adds to the same folder. It commits by itself: the folder
// remains even if the files in it are refused later.
int TReportsFrm::ImportFolder(const QString &name, int parentId)
{
    TFibTransaction tr;
    tr.setDefaultDatabase(database());
    tr.StartTransaction();
    try {
        int id = folderRow(database(), &tr, name, parentId, false);
        if (!id)
            id = insertItem(database(), &tr, name, parentId);
        tr.Commit();
        return id;
    } catch (...) {
        if (tr.Active())
            tr.Rollback();
        throw;
    }
}

bool TReportsFrm::ImportReportFile(int parentId, const QString &file)
{
    // The report is named after the file, up to the last dot: "Day.v2.rm3" becomes "Day.v2".
    // Parsing, questions and the template test all come before the transaction, so a refusal up to
    // there leaves the catalogue untouched. The result is false also when the report was stored
    // without its unreadable template.
    const QString name = QFileInfo(file).completeBaseName();
    // Shows the reason and returns false, so a failing step can end the import with a single
    // return.
    auto fail = [&](const QString &why) {
        ShowError(GetLocaleText(QStringLiteral("report"), 258, QStringLiteral("Ошибка загрузки отчета")) +
                  QStringLiteral(" \"%1\" (%2)").arg(name, why));
        return false;
    };
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    TRm3Report r;
    try {
        r = Rm3Parse(f.readAll());
    } catch (const EAppError &e) {
        return fail(e.message());
    }
    f.close();

    // A report of the same name in the same folder is replaced only when the administrator says so.
    if (folderRow(database(), nullptr, name, parentId, false)) {
        const auto answer = AskDecision(
            QStringLiteral("Отчет \"%1\" уже есть в этой папке. Заменить его загружаемым?").arg(name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }

    // Statements that change data run with the rights of whoever runs the report: shown, and taken only on
    // an explicit yes.
    QStringList changing;
    // Read once per file rather than once per query, because it goes through every user routine of
    // the database.
    const QStringList routines = SchemaWritingRoutines(database());
    for (const TRepQuery &q : r.queries)
        if (!IsPlainSelect(q.text, routines))
            changing << q.name + QStringLiteral(": ") + q.text.simplified().left(300);
    if (!changing.isEmpty()) {
        const auto answer = MessageBoxes().show(
            MsgKind::Warning,
            QStringLiteral("Отчет \"%1\" содержит запросы, которые изменяют данные или выполняют блок "
                           "действий:\n\n%2\n\nОни будут выполняться с правами того, кто запускает отчет. "
                           "Загрузить отчет?")
                .arg(name, changing.join(QStringLiteral("\n\n"))),
            QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }

    TFibDatabase *db = database();
    // a template our engine cannot read is refused; what the file says besides is still taken, but
    // never in place of a report that exists
    bool formOk = true;
    if (!r.form.isEmpty()) {
        // A throwaway report that only tests whether the template loads.
        TfrxReport probe;
        if (!probe.LoadFromStream(r.form)) {
            fail(probe.lastError());
            formOk = false;
            // Going on would delete the existing report below. A new one is stored without a
            // template, and formOk carries the failure to the result.
            if (folderRow(db, nullptr, name, parentId, false))
                return false;
        }
    }

    TFibTransaction tr;
    tr.setDefaultDatabase(db);
    tr.StartTransaction();
    try {
        // the old report goes with its parameters, queries and layouts: one transaction, whole or not at all
        execIn(db, &tr,
               QStringLiteral("delete from rep_items where name = :name and coalesce(parentid, 0) = :parent"),
               {{"name", name}, {"parent", parentId}});
        // The insert must follow the delete, which goes by name and parent and would otherwise
        // remove the new row. A replaced report therefore gets a new key.
        const int id = insertItem(db, &tr, name, parentId);
        for (const TRepQuery &q : r.queries)
            execIn(db, &tr,
                   QStringLiteral(
                       "insert into rep_queries (id, name, qry_text, rep_item_id) "
                       "values ((select id from sys_next_id('GEN_ID_REP_QUERIES')), :name, :text, :rep)"),
                   {{"name", q.name}, {"text", q.text}, {"rep", id}});
        for (const TRepParam &p : r.params)
            execIn(db, &tr,
                   QStringLiteral(
                       "insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, "
                       "ref_key_fields, ref_table_name, ref_result_field, def_expr, ref_filter, param_mask, "
                       "ch_list, param_type) values ((select id from sys_next_id('GEN_ID_REP_PARAMS')), "
                       ":name, :rep, :ord, :pname, "
                       ":attr, :rkey, :rtab, :rres, :def, :flt, :mask, :list, :kind)"),
                   {{"name", textOrNull(p.name)},
                    {"rep", id},
                    {"ord", p.ord},
                    {"pname", textOrNull(p.paramName)},
                    {"attr", p.attr},
                    {"rkey", textOrNull(p.refKeyFields)},
                    {"rtab", textOrNull(p.refTableName)},
                    {"rres", textOrNull(p.refResultField)},
                    {"def", textOrNull(p.defExpr)},
                    {"flt", textOrNull(p.refFilter)},
                    {"mask", textOrNull(p.mask)},
                    {"list", textOrNull(p.chList)},
                    {"kind", p.type}});
        // Replaces the import time set by insertItem with the date from the file, at midnight.
        if (r.modifyDate.isValid())
            execIn(db, &tr, QStringLiteral("update rep_items set modify_date = :dat where id = :id"),
                   {{"dat", QDateTime(r.modifyDate, QTime(0, 0))}, {"id", id}});
        if (formOk && !r.form.isEmpty())
            execIn(db, &tr, QStringLiteral("update rep_items set report_form = :form where id = :id"),
                   {{"form", r.form}, {"id", id}});
        tr.Commit();
        // Set after the commit, so a failed import leaves the current report as it was.
        m_currentId = id;
        return formOk;
    } catch (const EAppError &e) {
        if (tr.Active())
            tr.Rollback();
        return fail(e.message());
    }
}

void TReportsFrm::ImportReport(int repId, const QString &repName)
{
    // Each level of the recursion sets its own override cursor; the destructor below takes it off
    // again on every way out, exceptions included.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    const QFileInfo fi(repName);
    QDir dir = fi.absoluteDir();
    // The name works as a pattern. "*.rm3" has the base "*" and takes everything in the directory;
    // a bare ".rm3" has an empty base and is treated likewise.
    const QString base = fi.completeBaseName().isEmpty() ? QStringLiteral("*") : fi.completeBaseName();
    // For "Sales.rm3" this finds the directories "Sales" and "Sales.old", for instance.
    // Directories come before files, each group in name order.
    for (const QFileInfo &sub : dir.entryInfoList({base + QStringLiteral(".*"), base},
                                                  QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const int folder = ImportFolder(sub.fileName(), repId);
        // The contents go under the key of the folder just found or created, which rebuilds the
        // directory tree in the catalogue.
        ImportReport(folder, QDir(sub.absoluteFilePath()).filePath(QStringLiteral("*.rm3")));
    }
    // The result is not looked at, so a refused file does not stop those after it.
    for (const QFileInfo &file : dir.entryInfoList({base + QStringLiteral(".rm3")}, QDir::Files, QDir::Name))
        ImportReportFile(repId, file.absoluteFilePath());
}
