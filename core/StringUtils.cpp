/*
 * Text helpers built on a few shared scanners. The identifier routines find their start with
 * StrFirstIdentCharPos and run forward from there, and the two splitters fill a list of bounded
 * size through storePart. Positions handed between routines are 1-based, so each one subtracts 1
 * before it indexes a QString. Nothing is kept between calls.
 */
#include "core/StringUtils.h"

#include <algorithm>

bool IsIdentChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '$' || (u >= 192 && u <= 255);
}

namespace
{
bool isQualifiedChar(QChar c)
{
    return IsIdentChar(c) || c == u' ' || c == u'.';
}
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// With no identifier character in the text, start equals its length, the loop does not run and the
// result is empty. The first character is always an identifier character, even when inRun accepts
// more: StrFirstQualifiedName of "(dict_posts p, x" gives "dict_posts p", since blanks only count
// once the run has begun.
template <class Pred> QString firstRun(const QString &text, Pred inRun)
{
    const int start = StrFirstIdentCharPos(text) - 1;
    int end = start;
    while (end < text.size() && inRun(text[end]))
        ++end;
    return text.mid(start, end - start);
}
} // namespace

QString StrPadL(const QString &text, QChar pad, int n)
{
    // A negative width becomes 0 and gives an empty text; right() would return the whole text for
    // a negative count.
    n = std::max(n, 0);
    if (text.size() < n)
        return QString(n - text.size(), pad) + text;
    return text.right(n);
}

QByteArray StrPadLAnsi(const QByteArray &text, char pad, int n)
{
    n = std::max(n, 0);
    if (text.size() < n)
        return QByteArray(n - text.size(), pad) + text;
    return text.right(n);
}

QString StrPadR(const QString &text, QChar pad, int n)
{
    n = std::max(n, 0);
    if (text.size() < n)
        return text + QString(n - text.size(), pad);
    return text.left(n);
}

QString StrPadC(const QString &text, QChar pad, int n)
{
    n = std::max(n, 0);
    // The left side gets half the shortfall rounded down, and StrPadR fills up the rest. "ab" to 5
    // is 3 short: one pad char in front, two behind.
    if (text.size() < n)
        return StrPadR(StrPadL(text, pad, text.size() + (n - text.size()) / 2), pad, n);
    return text.left(n);
}

int StrFirstNonDigitPos(const QString &text)
{
    // An empty text gives 1, which is also the answer when the first character is not a digit.
    for (int i = 0; i < text.size(); ++i)
        if (!isDigit(text[i]))
            return i + 1;
    return text.size() + 1;
}

int StrFirstIdentCharPos(const QString &text)
{
    for (int i = 0; i < text.size(); ++i)
        if (IsIdentChar(text[i]))
            return i + 1;
    return text.size() + 1;
}

QString StrBeforeChar(const QString &text, QChar ch, int mode)
{
    const int i = text.indexOf(ch);
    if (i < 0)
        return mode == 1 ? text : QString();
    return text.left(i);
}

QString StrChReplace(const QString &text, QChar a, QChar b)
{
    QString r = text;
    return r.replace(a, b);
}

QString StrDeleteChar(const QString &text, QChar ch)
{
    QString r = text;
    return r.remove(ch);
}

QString StrDeleteChars(const QString &text, const QString &charSet)
{
    QString r;
    r.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() > 255 || !charSet.contains(c))
            r += c;
    return r;
}

QString StrFirstIdentifier(const QString &text)
{
    return firstRun(text, IsIdentChar);
}

void StrSplitFirstIdentifier(const QString &text, QString &first, QString &rest)
{
    const int start = StrFirstIdentCharPos(text) - 1;
    if (start >= text.size()) {
        first.clear();
        rest = text;
        return;
    }
    int end = start;
    while (end < text.size() && IsIdentChar(text[end]))
        ++end;
    first = text.mid(start, end - start);
    rest = text.mid(end);
}

QString StrFirstQualifiedName(const QString &text)
{
    return firstRun(text, isQualifiedChar);
}

// Walks back from p while the characters belong to an identifier. For "a.bcd" and p = 5 it stops
// at the dot, position 2, so word is "bcd" and the result 2. If the character at p is not an
// identifier character, word is empty and p itself comes back.
int StrIdentifierBefore(const QString &text, int p, QString &word)
{
    p = std::clamp(p, 0, int(text.size()));
    int i = p; // 1-based position of the char examined
    while (i >= 1 && IsIdentChar(text[i - 1]))
        --i;
    // i is the 1-based position of the character before the word, which is also the 0-based index
    // of the word's first character.
    word = text.mid(i, p - i);
    return i;
}

int StrFindPos(const QString &text, const QString &sub, int mode)
{
    // Qt finds an empty text at a valid index, so without this test the result would be a position
    // instead of 0.
    if (sub.isEmpty())
        return 0;
    const qsizetype i = mode == 2 ? text.lastIndexOf(sub) : text.indexOf(sub);
    return int(i) + 1; // -1 (absent) becomes 0
}

bool StrListContains(const QString &text, const QString &list)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype sep = list.indexOf(u';', from);
        const QString item = list.mid(from, sep < 0 ? -1 : sep - from);
        // Compared before the empty item ends the scan, so an empty text is found in "3;", while
        // "5" is not found in "3;;5".
        if (item == text)
            return true;
        if (item.isEmpty() || sep < 0)
            return false;
        from = sep + 1;
    }
}

QString StrWordReplace(const QString &text, const QString &oldText, const QString &newText)
{
    // Qt's replace() with an empty search text would insert newText between the characters.
    if (oldText.isEmpty())
        return text;
    QString r = text;
    return r.replace(oldText, newText); // left to right, the inserted text is not scanned again
}

QString WideStrWordReplace(const QString &text, const QString &oldText, const QString &newText)
{
    return StrWordReplace(text, oldText, newText);
}

QString StrTokenByIndex(const QString &text, int n, QChar separator)
{
    if (!text.contains(separator))
        return text;
    const QStringList fields = text.split(separator);
    // The text holds a separator here, so there are at least two fields and the clamp has a valid
    // range. For "a;b;c", n = 0 gives "a" and n = 7 gives "c".
    return fields[std::clamp(n, 1, int(fields.size())) - 1];
}

QString StrFieldByIndex(const QString &text, int n)
{
    return StrTokenByIndex(text, n, u';');
}

namespace
{
// Stores part into parts[count] while there is room; returns the new count.
int storePart(QStringList &parts, int h, int count, const QString &part)
{
    if (count <= h)
        parts[count] = part;
    return count <= h ? count + 1 : count;
}

void growTo(QStringList &parts, int h)
{
    while (parts.size() < h + 1)
        parts.append(QString());
}
} // namespace

int StrSplitToArray(const QString &text, QChar separator, QStringList &parts, int h)
{
    // With a negative h the list is left untouched, neither grown nor cleared.
    if (h < 0)
        return 0;
    growTo(parts, h);
    for (int i = 0; i <= h; ++i)
        parts[i].clear();
    int count = 0;
    qsizetype from = 0;
    // The test against the text's length is what drops an empty part at the end: "a;;b;" gives
    // "a", an empty part and "b", so 3. Testing count as well ends the scan once the list is full.
    while (from < text.size() && count <= h) {
        qsizetype sep = text.indexOf(separator, from);
        // The last part has no separator after it; taking the end of the text instead puts from
        // past the end and stops the loop.
        if (sep < 0)
            sep = text.size();
        count = storePart(parts, h, count, text.mid(from, sep - from));
        from = sep + 1;
    }
    return count;
}

int StrSplitOutsidePairs(const QString &text, QChar separator, QChar open, QChar close, QStringList &parts,
                         int h)
{
    if (h < 0)
        return 0;
    growTo(parts, h);
    int count = 0;
    qsizetype from = 0;
    while (from < text.size() && count <= h) {
        bool inPair = false;
        qsizetype i = from;
        for (; i < text.size(); ++i) {
            const QChar c = text[i];
            // Inside a pair only the closing char is looked for, so open and close may be the same
            // char, such as a quote. An unclosed pair takes the rest of the text into its part.
            if (inPair) {
                if (c == close)
                    inPair = false;
            } else if (c == separator) {
                break;
            } else if (c == open) {
                inPair = true;
            }
        }
        // The pair's own chars stay in the part: "a,(b,c),d" split at commas with round brackets
        // gives "a", "(b,c)" and "d".
        count = storePart(parts, h, count, text.mid(from, i - from));
        from = i + 1;
    }
    return count;
}

QString StrEan13(const QString &code)
{
    const QString digits = StrPadL(code, u'0', 12);
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
        // digitValue() gives -1 for a char that is not a digit, which would lower the sum.
        const int d = std::max(digits[i].digitValue(), 0);
        sum += (i % 2 == 1) ? d * 3 : d; // 1-based even positions weigh 3
    }
    // The outer remainder turns 10 into 0 when the sum ends in 0. For "123" the filled code ends
    // in 1, 2, 3, the sum is 3 + 2 + 9 = 14 and the check digit 6.
    return digits + QString::number((10 - sum % 10) % 10);
}

QStringList *FindHeldStrings(int)
{
    return nullptr;
}

qsizetype CharCount(const QString &text)
{
    qsizetype n = text.size();
    // Only a high surrogate followed by a low one counts as a single character; a lone half still
    // counts as one.
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) {
            --n;
            // Steps over the low half, which has been counted with its pair.
            ++i;
        }
    return n;
}
