/*
 * Checks how raw reader input becomes a card number. PrepareCardInfo runs over a table of settings
 * and raw texts, and scripted message boxes show whether it refused the card. The keyboard side is
 * checked by which keys are collected and which end a card line, and ReaderPacketAssembler by
 * feeding it chunks of bytes. The tests share no state: settings, boxes and assemblers are built
 * anew where they are used.
 */
#include "shell/CardInfo.h"
#include "core/UiServices.h"
#include "shell/ShellSettings.h"

#include <gtest/gtest.h>

TEST(PrepareCardInfo, NormalisesCardTexts)
{
    struct Case {
        const char *name;
        ShellSettings s;
        QString raw, card;
        bool refused;
    };
    // Starts from default settings and lets a row change just the fields it is about, so a failing
    // row points at its own setting.
    auto with = [](auto f) {
        ShellSettings s;
        f(s);
        return s;
    };
    const Case cases[] = {
        {"club in capitals", with([](ShellSettings &s) { s.clubName = "CLUB"; }), "club12345", "12345",
         false},
        {"foreign card", with([](ShellSettings &s) { s.clubName = "CLUB"; }), "XX12345", "", true},
        {"hex", with([](ShellSettings &s) { s.decodeMatrixSrc = "hex_to_dec"; }), "00FF", "255", false},
        {"not hex", with([](ShellSettings &s) { s.decodeMatrixSrc = "hex_to_dec"; }), "ZZ", "ZZ", false},
        {"too long for 64 bits", with([](ShellSettings &s) { s.decodeMatrixSrc = "hex_to_dec"; }),
         "1FFFFFFFFFFFFFFFF", "1FFFFFFFFFFFFFFFF", false},
        {"two prefixes", with([](ShellSettings &s) { s.cardPrefix = "%;B"; }), "%B1234", "1234", false},
        {"semicolon prefix", with([](ShellSettings &s) { s.cardPrefix = ";"; }), ";1234", "1234", false},
        {"postfix", with([](ShellSettings &s) {
             // prefixTerm splits the postfix list too, so "?|E" is two endings: "1234e?" loses "?"
             // and then "e", matched without regard to case.
             s.cardPostfix = "?|E";
             s.prefixTerm = '|';
         }),
         "1234e?", "1234", false},
        {"skip", with([](ShellSettings &s) {
             s.cardSkipFirst = 2;
             s.cardSkipLast = 1;
         }),
         "AB12345Z", "12345", false},
        {"no club", {}, "777", "777", false},
    };
    for (const auto &c : cases) {
        // New boxes for each row, so the count below covers this row's message alone.
        ScriptedMessageBoxes boxes;
        ScopedMessageBoxes scoped(&boxes);
        EXPECT_EQ(PrepareCardInfo(c.raw, c.s), c.card) << c.name;
        EXPECT_EQ(boxes.shown().size(), c.refused ? 1u : 0u) << c.name;
    }
}

TEST(PrepareCardInfo, RefusalNeverShowsWhatWasRead)
{
    ShellSettings s;
    s.clubName = "club";
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    EXPECT_EQ(PrepareCardInfo("XX1234567", s), "");
    // The club name appears in capitals although the setting is "club", and the double space
    // belongs to the expected text.
    EXPECT_EQ(boxes.lastText(), "То, что Вы вставили в ридер, не является картой клуба  CLUB.");
}

TEST(WedgeKeys, OnlyPlainDigitsAndCapitalsAreCollected)
{
    EXPECT_EQ(WedgeKeyChar(Qt::Key_7, Qt::NoModifier), QChar('7'));
    EXPECT_EQ(WedgeKeyChar(Qt::Key_A, Qt::NoModifier), QChar('A'));
    EXPECT_FALSE(WedgeKeyChar(Qt::Key_A, Qt::ShiftModifier));
    EXPECT_FALSE(WedgeKeyChar(Qt::Key_Return, Qt::NoModifier));
    EXPECT_FALSE(WedgeKeyChar(Qt::Key_5, Qt::KeypadModifier));
    EXPECT_FALSE(WedgeKeyChar(Qt::Key_Space, Qt::NoModifier));
}

TEST(ReaderPackets, TerminatorLengthAndBlanks)
{
    ReaderPacketAssembler a;
    a.setTerminator(13);
    // A chunk without the terminator is held back; its "12" joins the "34" of the next feed.
    EXPECT_FALSE(a.feed(QByteArray("\x31\x32", 2)));
    EXPECT_EQ(*a.feed("34\r"), "1234");

    EXPECT_EQ(*a.feed("12 34\r"), "1234");

    ReaderPacketAssembler fixed;
    fixed.setTerminator(13);
    // With a length set, ten bytes complete a packet without waiting for the terminator.
    fixed.setFixedLength(10);
    EXPECT_EQ(*fixed.feed("12345678901"), "1234567890"); // the eleventh byte is dropped
    EXPECT_TRUE(fixed.pending().isEmpty());
    EXPECT_FALSE(fixed.feed("12345"));
    EXPECT_EQ(*fixed.feed("67890"), "1234567890");
}

TEST(WedgeKeys, TheLineEndIsEnterOrTheReadersTerminator)
{
    // Enter ends the line whatever the terminator; another key does so when its text has the
    // terminator's code, as Tab does for 9 but not for 32.
    struct Case {
        int key;
        QString text;
        int terminator;
        bool end;
    } cases[] = {
        {Qt::Key_Return, "\r", 32, true},  {Qt::Key_Enter, "\r", 9, true}, {Qt::Key_Tab, "\t", 9, true},
        {Qt::Key_Tab, "\t", 32, false},    {Qt::Key_Space, " ", 32, true}, {Qt::Key_Space, " ", 9, false},
        {Qt::Key_Question, "?", 63, true}, {Qt::Key_5, "5", 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsCardLineEnd(c.key, c.text, c.terminator), c.end) << c.key << " with " << c.terminator;
}
