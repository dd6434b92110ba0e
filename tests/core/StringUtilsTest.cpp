/*
 * Fixes the edge behaviour of the string helpers by literal examples: padding, check digits,
 * lists, splitting, searching, replacing and counting characters. Each call stands alone except in
 * the splitting and identifier tests, where output variables are reused, so a later expectation
 * can depend on what an earlier call left there. Positions are not uniform: some helpers count
 * from 1 and others from 0, as the expected numbers show.
 */
#include "core/StringUtils.h"

#include <gtest/gtest.h>

TEST(StringUtils, Padding)
{
    // Text that is too long is cut to the width: StrPadL keeps the right end, StrPadR and StrPadC
    // the left.
    EXPECT_EQ(StrPadL("abcde", u'*', 3), "cde");
    EXPECT_EQ(StrPadL("ab", u'0', 5), "000ab");
    EXPECT_EQ(StrPadR("abcde", u'*', 3), "abc");
    EXPECT_EQ(StrPadR("ab", u'.', 4), "ab..");
    // Five fill characters cannot be halved, so two go left and the extra one goes right.
    EXPECT_EQ(StrPadC("ab", u'*', 7), "**ab***");
    EXPECT_EQ(StrPadC("abc", u'*', 7), "**abc**");
    EXPECT_EQ(StrPadC("abcdefgh", u'*', 3), "abc");
    EXPECT_EQ(StrPadL("abc", u' ', -1), "");
    // The width counts bytes here: two spaces plus two bytes make four.
    EXPECT_EQ(StrPadLAnsi(QByteArray("\xc0\xc1", 2), ' ', 4), QByteArray("  \xc0\xc1", 4));
    EXPECT_EQ(StrPadLAnsi("12345", ' ', 2), QByteArray("45"));
}

TEST(StringUtils, Ean13)
{
    // Weights 1 and 3 alternate from the left; the sum is 89, so the check digit is 1, which
    // brings it to 90.
    EXPECT_EQ(StrEan13("400638133393"), "4006381333931");
    EXPECT_EQ(StrEan13("1"), "0000000000017");
    // A sum already divisible by ten must give 0, not a two-digit 10.
    EXPECT_EQ(StrEan13("000000000055"), "0000000000550");   // weighted sum 20
    EXPECT_EQ(StrEan13("99400638133393"), "4006381333931"); // longer: rightmost 12
}

TEST(StringUtils, FieldsAndLists)
{
    // Fields count from 1; an index outside the range yields the nearest end field, not an empty
    // string.
    EXPECT_EQ(StrFieldByIndex("a;b;c", 2), "b");
    EXPECT_EQ(StrFieldByIndex("a;b;c", 5), "c");
    EXPECT_EQ(StrFieldByIndex("a;b;c", 0), "a");
    EXPECT_EQ(StrFieldByIndex("abc", 3), "abc");
    EXPECT_EQ(StrTokenByIndex("1#2#3", 3, u'#'), "3");

    EXPECT_TRUE(StrListContains("30", "10;20;30"));
    EXPECT_TRUE(StrListContains("7", "7"));
    EXPECT_FALSE(StrListContains("1", "10;20;30"));     // prefix of an item
    EXPECT_FALSE(StrListContains("10;20", "10;20;30")); // concatenation of items
    EXPECT_FALSE(StrListContains("20", "10;;20"));      // an empty item ends the scan
    EXPECT_FALSE(StrListContains("10", ";10"));
    EXPECT_FALSE(StrListContains("a", "A;B"));
}

TEST(StringUtils, SplitNeverWritesPastTheHighestIndex)
{
    QStringList parts{"old0", "old1", "old2", "old3"};
    EXPECT_EQ(StrSplitToArray("a;;b", u';', parts, 3), 3);
    EXPECT_EQ(parts, QStringList({"a", "", "b", ""}));     // entries 0..h cleared first
    EXPECT_EQ(StrSplitToArray("a;b;", u';', parts, 3), 2); // trailing separator: no part
    EXPECT_EQ(StrSplitToArray("", u';', parts, 3), 0);
    EXPECT_EQ(parts, QStringList({"", "", "", ""}));

    QStringList small;
    // The result is the number of parts stored, 3, not the five present in the text, and the empty
    // list grows to fit.
    EXPECT_EQ(StrSplitToArray("1;2;3;4;5", u';', small, 2), 3); // only h + 1 parts stored
    EXPECT_EQ(small, QStringList({"1", "2", "3"}));

    QStringList pairs{"x", "x", "x", "x"};
    // The comma inside the parentheses does not separate, so only the second one splits the text.
    EXPECT_EQ(StrSplitOutsidePairs("f(a,b),c", u',', u'(', u')', pairs, 3), 2);
    EXPECT_EQ(pairs, QStringList({"f(a,b)", "c", "x", "x"})); // no clearing beyond the parts
    // Opening and closing marks may be the same character, as with quotes.
    EXPECT_EQ(StrSplitOutsidePairs("'a;b';c;d", u';', u'\'', u'\'', pairs, 1), 2);
    EXPECT_EQ(pairs.mid(0, 2), QStringList({"'a;b'", "c"}));
    // Without a closing mark the comma still counts as enclosed, leaving one part.
    EXPECT_EQ(StrSplitOutsidePairs("(a,b", u',', u'(', u')', pairs, 3), 1); // unclosed pair
}

TEST(StringUtils, IdentifiersAndSearch)
{
    EXPECT_EQ(StrFirstIdentifier("  (name_1 + x"), "name_1");
    QString first, rest;
    StrSplitFirstIdentifier("select a", first, rest);
    EXPECT_EQ(first, "select");
    EXPECT_EQ(rest, " a");
    // With no identifier found, the rest is the whole input, leading separators included.
    StrSplitFirstIdentifier(" ,; ", first, rest);
    EXPECT_EQ(first, "");
    EXPECT_EQ(rest, " ,; ");
    EXPECT_EQ(StrFirstIdentifier(QStringLiteral("имя abc")), "abc"); // Cyrillic is no identifier char
    // Unlike a plain identifier, this name runs through the dot and the space, and stops at the
    // parenthesis.
    EXPECT_EQ(StrFirstQualifiedName(" (s.tab x)"), "s.tab x");

    QString word;
    // The word ends just before offset 8, and the result is its start counted from 0; with no word
    // there, the offset itself comes back.
    EXPECT_EQ(StrIdentifierBefore("a + col1", 8, word), 4);
    EXPECT_EQ(word, "col1");
    EXPECT_EQ(StrIdentifierBefore("col1", 4, word), 0);
    EXPECT_EQ(StrIdentifierBefore("a +", 3, word), 3);
    EXPECT_EQ(word, "");

    // The last argument picks the occurrence; positions count from 1, so 0 is free to mean not
    // found.
    EXPECT_EQ(StrFindPos("select x from a from b", "from", 2), 17);
    EXPECT_EQ(StrFindPos("select x from a from b", "from", 1), 10);
    EXPECT_EQ(StrFindPos("abc", "", 1), 0);
    EXPECT_EQ(StrFindPos("abc", "x", 2), 0);
    // When every character is a digit the result is length + 1, so "123" and "123a" both give 4;
    // compare it with the length to tell them apart.
    EXPECT_EQ(StrFirstNonDigitPos("123a"), 4);
    EXPECT_EQ(StrFirstNonDigitPos("123"), 4);
    EXPECT_EQ(StrFirstIdentCharPos(" +"), 3);
}

TEST(StringUtils, Replacement)
{
    EXPECT_EQ(StrWordReplace("aaa", "a", "aa"), "aaaaaa"); // replaced parts not scanned again
    EXPECT_EQ(StrWordReplace("abc", "", "x"), "abc");
    EXPECT_EQ(WideStrWordReplace(QStringLiteral("ёлка"), QStringLiteral("ё"), QStringLiteral("е")),
              QStringLiteral("елка"));
    EXPECT_EQ(StrChReplace("a|b|c", u'|', u' '), "a b c");
    EXPECT_EQ(StrDeleteChar("1 000 000", u' '), "1000000");
    // The second argument is a set of characters, each removed wherever it occurs, not a sequence
    // to match.
    EXPECT_EQ(StrDeleteChars(QStringLiteral("a-b.cя"), QStringLiteral("-.я")), QStringLiteral("abcя"));
    // The last argument decides what a missing separator yields: the whole text for 1, nothing for
    // 0.
    EXPECT_EQ(StrBeforeChar("key=value", u'=', 0), "key");
    EXPECT_EQ(StrBeforeChar("key", u'=', 1), "key");
    EXPECT_EQ(StrBeforeChar("key", u'=', 0), "");
    // Left to right without overlaps, every occurrence, the inserted text never scanned again; letter case
    // counts.
    const struct {
        // In "aaa" the first two letters are consumed as one match, so the third stays and the
        // result is "ba".
        const char *text, *oldText, *newText, *result;
    } cases[] = {
        {"aaaa", "aa", "b", "bb"},        {"aaa", "aa", "b", "ba"},
        {"ab", "a", "ba", "bab"},         {"Счет № 5, счет № 6", "счет", "чек", "Счет № 5, чек № 6"},
        {"1,5;2,5", ",", ".", "1.5;2.5"}, {"без замены", "x", "y", "без замены"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StrWordReplace(QString::fromUtf8(c.text), QString::fromUtf8(c.oldText),
                                 QString::fromUtf8(c.newText)),
                  QString::fromUtf8(c.result))
            << c.text;
        // Both replacement functions must give the same result for every row.
        EXPECT_EQ(WideStrWordReplace(QString::fromUtf8(c.text), QString::fromUtf8(c.oldText),
                                     QString::fromUtf8(c.newText)),
                  QString::fromUtf8(c.result))
            << c.text;
    }
}

// A length is counted as the database counts it: a character outside the basic plane is one.
TEST(StringUtils, CharCountCountsCharactersNotUtf16Units)
{
    EXPECT_EQ(CharCount(QString()), 0);
    EXPECT_EQ(CharCount(QStringLiteral("Чай")), 3);
    // The last character takes two UTF-16 units, so size() would be 10001 here.
    EXPECT_EQ(CharCount(QString(9999, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x8D\xB5")), 10000);
    // A lone surrogate is a unit of its own.
    EXPECT_EQ(CharCount(QString(QChar(0xD83C)) + QStringLiteral("a")), 2);
}
