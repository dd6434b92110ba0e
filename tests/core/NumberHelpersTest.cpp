/*
 * Checks the number helpers: rounding, evaluating typed arithmetic, cleaning up number text,
 * spelling an amount in words and telling whole cents from finer amounts. Helpers that can refuse
 * their input report it in a message box, so those tests install scripted boxes first and count
 * what was shown, which makes the order of the checks matter. The separators come from
 * process-wide format settings, which one test changes and puts back.
 */
#include "core/NumberHelpers.h"
#include "core/GeneralUtils.h"
#include "core/UiServices.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(NumberHelpers, NumRound)
{
    // With no decimals a half goes to the even neighbour (2.5 to 2, 3.5 to 4); with decimals it
    // goes up, also below zero (-2.345 to -2.34). A half is judged as typed, so 1.005 gives 1.01
    // though its binary value lies just below. A negative digit count acts as 0, and 15 digits
    // give no more than 10 would.
    const struct {
        double x;
        int digits;
        double result;
    } cases[] = {
        {2.5, 0, 2},
        {3.5, 0, 4},
        {-2.5, 0, -2},
        {-3.5, 0, -4},
        {2.345, 2, 2.35},
        {-2.345, 2, -2.34},
        {1.005, 2, 1.01},
        {2.344, 2, 2.34},
        {1.25, 1, 1.3},
        {-1.25, 1, -1.2},
        {0.123456789012, 15, 0.123456789},
        {7.6, -3, 8},
        {0.00000000005, 10, 0.0000000001},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(NumRound(c.x, c.digits), c.result) << c.x << " " << c.digits;
    // The sign counts: by magnitude -4 would be the greater.
    EXPECT_EQ(NumIntMax(3, -4), 3);
}

TEST(NumberHelpers, EvalAndNormalizeNumberText)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scope(&boxes);
    // A comma is read as the decimal point, and the result is written with a point: 1.5 + 2.25 =
    // 3.75.
    EXPECT_EQ(EvalNumberText("1,5+2,25"), "3.75");
    // Empty input counts as zero and is no error, so no box appears.
    EXPECT_EQ(EvalNumberText(""), "0");
    EXPECT_EQ(EvalNumberText("(2+3)*4"), "20");
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(EvalNumberText("abc"), "0");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Неверный формат числа."));
    EXPECT_EQ(EvalNumberText("5/0"), "0");
    EXPECT_EQ(boxes.shown().size(), 2u);
    // Whatever the evaluator accepts, only a number comes back.
    const struct {
        const char *text;
        const char *result;
    } typed[] = {{"'abc'", "0"}, {"UPPER('x')", "0"},  {"1e400", "0"},
                 {"((((1", "0"}, {"'12,5' * 2", "25"}, {"'7'", "7"}};
    for (const auto &c : typed)
        EXPECT_EQ(EvalNumberText(c.text), c.result) << c.text;
    // Two boxes from before plus four from the table: the two texts, the number too large for a
    // double and the unclosed brackets. The quoted numbers are accepted silently.
    EXPECT_EQ(boxes.shown().size(), 6u);

    // The settings outlive the test, so they are restored below. The checks in between are
    // EXPECTs, which do not leave the function; a failing ASSERT there would skip the restoring.
    const FormatSettings saved = ProgramFormatSettings();
    FormatSettings fs = saved;
    fs.thousandSeparator = u' ';
    SetProgramFormatSettings(fs);
    EXPECT_EQ(EvalNumberText("1 000,5"), "1000.5");
    EXPECT_EQ(NormalizeNumberText("1 234,5 kg"), "1234.5");
    fs.thousandSeparator = u'.'; // a '.' separator must not swallow the decimal point
    SetProgramFormatSettings(fs);
    EXPECT_EQ(EvalNumberText("1,5"), "1.5");
    SetProgramFormatSettings(saved);

    // The leading number is kept and the rest dropped; without a leading number the result is "0".
    EXPECT_EQ(NormalizeNumberText("12.5abc"), "12.5");
    EXPECT_EQ(NormalizeNumberText("-3,25"), "-3.25");
    EXPECT_EQ(NormalizeNumberText("abc"), "0");
}

TEST(NumberHelpers, AmountInWords)
{
    // An empty currency means the hryvnia in Ukrainian, declined by the number (1, 2 and 5 take
    // three forms, 11 goes with 5, 21 with 1). In Russian it means no unit, which leaves two
    // blanks before the cents. A given currency is put in unchanged. Units are feminine in both
    // languages, and zero units are not spelled.
    const struct {
        double amount;
        bool ukrainian;
        const char *currency;
        const char *words;
    } cases[] = {
        {1, true, "", "Одна гривня 00 коп"},
        {2, true, "", "Двi гривнi 00 коп"},
        {5, true, "", "П'ять гривень 00 коп"},
        {11, true, "", "Одинадцять гривень 00 коп"},
        {21, true, "", "Двадцять одна гривня 00 коп"},
        {112, true, "", "Сто дванадцять гривень 00 коп"},
        {1000, true, "", "Одна тисяча гривень 00 коп"},
        {2021, true, "", "Двi тисячi двадцять одна гривня 00 коп"},
        {0.5, true, "", "Гривень 50 коп"},
        {1000000, false, "", "Один миллион  00 коп"},
        {2000000000, false, "", "Два миллиарда  00 коп"},
        {2000000000, true, "", "Два мiлiарда гривень 00 коп"},
        {1, false, "руб.", "Одна руб. 00 коп"},
        {5, false, "руб.", "Пять руб. 00 коп"},
        {11, false, "", "Одиннадцать  00 коп"},
        {2021, false, "", "Две тысячи двадцать одна  00 коп"},
        {1002003.45, false, "руб.", "Один миллион две тысячи три руб. 45 коп"},
        {14000, false, "", "Четырнадцать тысяч  00 коп"},
        {999999999999.0, false, "",
         "Девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов девятьсот девяносто "
         "девять тысяч девятьсот девяносто девять  00 коп"},
        {-5.5, false, "руб.", "Минус пять руб. 50 коп"},
        // Two decimals after 15 significant digits, a half up: what was typed, not its binary shadow.
        {1.005, false, "руб.", "Одна руб. 01 коп"},
        {2.675, false, "руб.", "Две руб. 68 коп"},
        {0.125, true, "", "Гривень 13 коп"},
        {19.994, true, "", "Дев'ятнадцять гривень 99 коп"},
        {99.995, true, "", "Сто гривень 00 коп"},
        {999999999999.99, false, "",
         "Девятьсот девяносто девять миллиардов девятьсот девяносто девять "
         "миллионов девятьсот девяносто девять тысяч девятьсот девяносто девять  99 коп"},
    };
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scope(&boxes);
    for (const auto &c : cases)
        EXPECT_EQ(AmountInWords(c.amount, QString::fromUtf8(c.currency), QStringLiteral("коп"), c.ukrainian),
                  QString::fromUtf8(c.words))
            << c.amount;
    EXPECT_TRUE(boxes.shown().empty());

    // Thirteen integer digits are too many: the result is an empty string and one box tells the
    // user.
    EXPECT_EQ(AmountInWords(1234567890123.0, QString(), QStringLiteral("коп"), false), QString());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].kind, MsgKind::Information);
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("  Слишком большое число "));
    EXPECT_EQ(boxes.shown()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));

    // 13 integer digits, also when only the rounding makes them, and values that are no amount at all.
    const double tooLarge[] = {1e12, 999999999999.996, -1e15, 1e300, HUGE_VAL, -HUGE_VAL, std::nan("")};
    for (double v : tooLarge)
        EXPECT_EQ(AmountInWords(v, QString(), QStringLiteral("коп"), true), QString()) << v;
    // The box from the check before plus one for each refused value.
    EXPECT_EQ(boxes.shown().size(), 1u + std::size(tooLarge));
}

// Every amount typed with two decimals is whole cents, however large (up to the most a field takes); a third
// decimal is finer than a cent.
TEST(NumberHelpers, AmountsTypedWithTwoDecimalsAreWholeCents)
{
    EXPECT_TRUE(AmountInCents(QStringLiteral("634519061.43").toDouble()));
    EXPECT_TRUE(AmountInCents(999999999.99));
    EXPECT_TRUE(AmountInCents(-150.5));
    // It would round to 0.00, yet it is not a whole number of cents.
    EXPECT_FALSE(AmountInCents(0.004));
    EXPECT_FALSE(AmountInCents(std::nan("")));
    // A fixed seed gives the same amounts in each run, so a failure can be repeated.
    quint64 seed = 12345;
    auto next = [&seed] {
        // The product wraps modulo 2^64, which is defined for unsigned types. The upper 31 bits
        // are returned because the low bits of such a generator repeat after short periods.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    int refusedWhole = 0, takenFiner = 0;
    for (int i = 0; i < 200000; ++i) {
        // Units run from 2^27 to 999999998. Doubles this large lie at least 2^-25 (about 3e-8)
        // apart, so typed cents are stored with a visible error that the check has to tolerate.
        const quint64 units = 134217728 + next() % (999999999 - 134217728);
        // Cents are padded to two digits: 7 must become .07, not .7.
        const QString whole = QStringLiteral("%1.%2").arg(units).arg(next() % 100, 2, 10, QLatin1Char('0'));
        if (!AmountInCents(whole.toDouble()))
            ++refusedWhole;
        // The third decimal is 1 to 9; a 0 would leave the amount at whole cents.
        const QString finer = whole + QString::number(1 + next() % 9);
        if (AmountInCents(finer.toDouble()))
            ++takenFiner;
    }
    EXPECT_EQ(refusedWhole, 0);
    EXPECT_EQ(takenFiner, 0);
}
