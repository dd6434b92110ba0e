// The statements, conditions, masks and placements of the value editor: pure functions of their
// inputs. Table and field names come from code or from the report catalogue; what the user types
// reaches a statement only as the bound parameters ":par" and ":Key".
#include "core/GeneralUtils.h"
#include "uikit/eEdit.h"

#include <QDateTime>

#include <cmath>

// Splits ResultField at the commas and trims the names. Names after the eleventh are dropped, and
// an empty ResultField still gives one name, an empty one, so the list is not empty.
QStringList TeRefDescr::ResultFieldNames() const
{
    QStringList out;
    for (const QString &n : ResultField.split(','))
        if (out.size() < 11)
            out << n.trimmed();
    return out;
}

// The key comes first and the result after it, and callers can rely on that order. The two texts
// are compared as a whole without regard to case: "ID" and "id" give "ID", while "ID" and
// "ID,NAME" give "ID,ID,NAME".
QString LookupSelectList(const TeRefDescr &r)
{
    QString s = r.KeyFields;
    if (r.ResultField.compare(r.KeyFields, Qt::CaseInsensitive) != 0)
        s += "," + r.ResultField;
    return s;
}

namespace
{
// Starts with " and", so it can only follow a where clause that already has a condition. The
// parentheses keep an "or" inside the filter from loosening the condition before it.
QString filterTail(const TeRefDescr &r)
{
    return r.Filter.trimmed().isEmpty() ? QString() : " and (" + r.Filter + ")";
}
QString upperOf(const QString &field, bool upper)
{
    return upper ? "upper(" + field + ")" : field;
}
} // namespace

// Leaves the reference filter out, so a stored key is found even when the filter no longer admits
// its row.
QString LookupKeySql(const TeRefDescr &r)
{
    return "select " + LookupSelectList(r) + " from " + r.TableName + " tbl where " + r.KeyFields + " = :Key";
}

// Finds a row by its key as LookupKeySql does, but through ":par" and within the reference filter:
// a key outside the filter gives no row.
QString LookupByKeySql(const TeRefDescr &r)
{
    return "select " + LookupSelectList(r) + " from " + r.TableName + " where " + r.KeyFields + " = :par" +
           filterTail(r);
}

// Prefix search. With upper set just the field is wrapped in upper(), so the caller has to bind a
// value that is already in upper case.
QString LookupByNameSql(const TeRefDescr &r, const QString &resField, bool upper, const QString &eventCond)
{
    QString sql = "select " + LookupSelectList(r) + " from " + r.TableName + " where (" +
                  upperOf(resField, upper) + " starting with :par)";
    if (!eventCond.trimmed().isEmpty())
        sql += " and (" + eventCond + ")";
    return sql + filterTail(r) + " order by " + resField;
}

// Exact match on the shown text, with no reference filter applied. As in LookupByNameSql, upper
// changes the field and not the bound value.
QString LookupByDisplaySql(const TeRefDescr &r, const QString &resField, bool upper)
{
    return "select " + LookupSelectList(r) + " from " + r.TableName + " where " + upperOf(resField, upper) +
           " = :par order by " + resField;
}

QString ChoiceGridSql(const TeRefDescr &r)
{
    // The filter is the whole where clause here, so it needs neither filterTail nor parentheses.
    QString sql = "select " + LookupSelectList(r) + " from " + r.TableName;
    if (!r.Filter.trimmed().isEmpty())
        sql += " where " + r.Filter;
    return sql;
}

namespace
{
// The non-empty conditions joined by "and"; with more than one, each stands in its own parentheses.
// A condition given twice (the reference filter that is also the statement's own) is used once.
QString andJoin(const QStringList &terms)
{
    QStringList t;
    // Terms are compared trimmed but with regard to case, so the same condition written in another
    // case stays in twice.
    for (const QString &s : terms)
        if (!s.trimmed().isEmpty() && !t.contains(s.trimmed()))
            t << s.trimmed();
    if (t.size() == 1)
        return t.front();
    for (QString &s : t)
        s = "(" + s + ")";
    return t.join(" and ");
}
} // namespace

// Builds three conditions from the same parts. where is the full one and is the only one that can
// hold ":par"; fallback leaves the typed text out, and saved leaves out the reference filter as
// well. Base "A=1" and typed text on T.NAME give "(A=1) and (T.NAME starting with :par)".
TeChoiceFilter BuildChoiceFilter(const TeChoiceFilterInput &in)
{
    const QString field = in.table.isEmpty() ? in.resField : in.table + "." + in.resField;
    const QString typedCond = upperOf(field, in.upper) + " starting with :par";
    // textAlone drops the base condition only when there is typed text to replace it; otherwise
    // the choice would be left without its base.
    const bool baseKept = !(in.typed && in.textAlone);
    TeChoiceFilter f;
    f.where =
        andJoin({baseKept ? in.base : QString(), in.typed ? typedCond : QString(), in.eventCond, in.filter});
    f.fallback = andJoin({in.base, in.eventCond, in.filter});
    f.saved = andJoin({in.base, in.eventCond});
    return f;
}

// ---------------------------------------------------------------------------------------------
// Input masks. The stored form has up to three fields: the mask, whether literals are kept in the
// value ("0" no, else yes) and the character shown for a blank position.

std::optional<TeInputMask> ConvertEditMask(const QString &stored, QChar dateSeparator, QChar timeSeparator)
{
    QStringList fields{QString()};
    for (int i = 0; i < stored.size(); ++i) {
        // An escaped pair stays whole in the mask field, so "\;" is no field separator and the
        // conversion below still sees the backslash. In the later fields a backslash is an
        // ordinary character.
        if (stored[i] == '\\' && i + 1 < stored.size() && fields.size() == 1) {
            fields.back() += stored.mid(i, 2);
            // Once there are three fields a further ";" is data, which lets the blank character
            // itself be ";".
            ++i;
        } else if (stored[i] == ';' && fields.size() < 3) {
            fields << QString();
        } else {
            fields.back() += stored[i];
        }
    }
    TeInputMask conv;
    if (fields.size() > 1) {
        const QString save = fields[1].trimmed();
        if (save != "0" && save != "1" && !save.isEmpty())
            return std::nullopt;
        // An empty second field counts as yes, like "1".
        conv.saveLiterals = save != "0";
    }
    if (fields.size() > 2) {
        if (fields[2].size() != 1)
            return std::nullopt;
        conv.blank = fields[2][0];
    }
    const QString m = fields[0];
    if (m.isEmpty())
        return std::nullopt;
    // Characters with a meaning of their own in a Qt input mask; as literals they need a
    // backslash.
    static const QString qtSpecial = QStringLiteral("AaNnXx90DdHhBb#><!\\");
    auto literal = [&](QChar c) -> std::optional<QString> {
        if (c == '[' || c == ']' || c == '{' || c == '}')
            return std::nullopt; // reserved by the input mask syntax, not even escapable
        return qtSpecial.contains(c) ? QString('\\') + c : QString(c);
    };
    QString out;
    // Tested only against zero: a mask made of nothing but "!", "<" and ">" has no place for text
    // and is refused.
    int positions = 0;
    for (int i = 0; i < m.size(); ++i) {
        const QChar c = m[i];
        std::optional<QString> piece;
        switch (c.unicode()) {
        case '!': // which end of the text blanks are trimmed from: nothing to convert
            piece = QString();
            break;
        case '>':
        case '<':
            // "<>" ends case conversion, which Qt writes as "!". It is tested as a pair, or the
            // "<" would be taken for a switch to lower case.
            if (c == '<' && i + 1 < m.size() && m[i + 1] == '>') {
                piece = QStringLiteral("!");
                ++i;
            } else {
                piece = QString(c);
            }
            break;
        case '\\':
            if (i + 1 >= m.size())
                return std::nullopt;
            piece = literal(m[++i]);
            ++positions;
            break;
        case 'L':
            piece = QStringLiteral("A");
            break;
        case 'l':
            piece = QStringLiteral("a");
            break;
        case 'A':
            piece = QStringLiteral("N");
            break;
        case 'a':
            piece = QStringLiteral("n");
            break;
        case 'C':
            piece = QStringLiteral("X");
            break;
        case 'c':
            piece = QStringLiteral("x");
            break;
        // The digit codes trade places: in Qt "9" demands a digit and "0" allows a blank. So
        // "00/00/0000;1;_" with "." as the date separator becomes "99.99.9999;_".
        case '0':
            piece = QStringLiteral("9");
            break;
        case '9':
            piece = QStringLiteral("0");
            break;
        case '#':
            piece = QStringLiteral("#");
            break;
        case '/':
            piece = literal(dateSeparator);
            break;
        case ':':
            piece = literal(timeSeparator);
            break;
        case '_':
            piece = QStringLiteral(" ");
            break;
        default:
            piece = literal(c);
            break;
        }
        if (!piece)
            return std::nullopt;
        if (!QStringLiteral("!<>").contains(c))
            ++positions;
        out += *piece;
    }
    if (positions == 0)
        return std::nullopt;
    conv.inputMask = out + ";" + conv.blank;
    return conv;
}

// Walks mask and text side by side and keeps the characters at editable positions: "12.05.2024"
// under "99.99.9999;_" gives "12052024". It stops at the end of the shorter one.
QString StripMaskLiterals(const QString &text, const QString &inputMask)
{
    QString mask = inputMask;
    // the blank-character field is not part of the positions
    for (int i = 0; i < mask.size(); ++i) {
        // Steps over the escaped character, so an escaped ";" does not cut the mask short.
        if (mask[i] == '\\') {
            ++i;
        } else if (mask[i] == ';') {
            mask.truncate(i);
            break;
        }
    }
    static const QString editable = QStringLiteral("AaNnXx90DdHhBb#");
    QString out;
    int pos = 0;
    for (int i = 0; i < mask.size() && pos < text.size(); ++i) {
        const QChar c = mask[i];
        // Case switches take up no place in the text, so pos stays where it is.
        if (c == '>' || c == '<' || c == '!')
            continue;
        if (c == '\\') {
            ++i;
            ++pos; // an escaped literal
            continue;
        }
        if (editable.contains(c))
            out += text[pos];
        ++pos;
    }
    return out;
}

// The result begins with a space, ready to be appended to a date. With the format "dd.MM.yyyy",
// "05.03.2024 7:05:30" gives " 07:05", a date alone gives " 00:00", and other text gives a null
// string.
QString TimePartOfText(const QString &text)
{
    const QString t = text.trimmed();
    const QString fmt = ProgramFormatSettings().shortDateFormat;
    for (const QString &tf : {QStringLiteral(" H:mm"), QStringLiteral(" H:mm:ss")}) {
        const QDateTime dt = QDateTime::fromString(t, fmt + tf);
        if (dt.isValid())
            return dt.time().toString(" HH:mm");
    }
    if (QDate::fromString(t, fmt).isValid())
        return QStringLiteral(" 00:00");
    return QString();
}

// Shifts the popup left and up until it fits. With narrowBy given, what then sticks out on the
// left is cut off and reported: 1200 wide on a screen from 0 to 999 moves to -200, so it starts at
// 0 and narrowBy is 200.
QRect PlacePopup(const QRect &wanted, const QRect &screen, int *narrowBy)
{
    QRect r = wanted;
    if (r.right() > screen.right())
        r.moveRight(screen.right());
    if (r.bottom() > screen.bottom())
        r.moveBottom(screen.bottom());
    int n = 0;
    if (narrowBy && r.left() < screen.left()) {
        n = screen.left() - r.left();
        r.setLeft(screen.left());
    }
    if (narrowBy)
        *narrowBy = n;
    return r;
}

QString MultiPickValue(const QList<int> &checkedLines)
{
    QString out;
    for (int n : checkedLines)
        out += QString::number(n) + ";";
    return out;
}

// Reads what MultiPickValue writes. The empty piece after the last ";" is no number and drops out,
// as do zero and negative numbers.
QList<int> MultiPickLines(const QString &keyValue)
{
    QList<int> out;
    for (const QString &piece : keyValue.split(';')) {
        bool ok = false;
        const int n = piece.trimmed().toInt(&ok);
        if (ok && n > 0)
            out << n;
    }
    return out;
}

QString FormatCalcNumber(double v)
{
    QString s = QString::number(v, 'f', 5);
    // Zeros may be cut only behind a decimal point. 2.50000 becomes "2.5" and 3.00000 becomes "3".
    if (s.contains('.')) {
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.'))
            s.chop(1);
    }
    // A tiny negative such as -0.000001 rounds to "-0.00000" and is trimmed to "-0", so this test
    // has to follow the trimming.
    if (s == "-0")
        s = "0";
    // The separator is replaced last, because the steps above look for ".".
    const QChar dec = ProgramFormatSettings().decimalSeparator;
    if (!dec.isNull())
        s.replace('.', dec);
    return s;
}
