#include "fiscal/CheckData.h"
#include "fiscal/ReceiptMath.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace ReceiptMath;

TEST(ReceiptMath, RowArithmetic)
{
    struct Case {
        double cnt, portion, originPrice, price, summa;
        double quantity, unitPrice, amount, discount, percent;
    };
    const Case cases[] = {
        // portion 0 counts as 1
        {3, 0, 2.5, 2.5, 7.5, 3, 2.5, 7.5, 0, 0},
        // half portions: two portions at half the list price
        {1, 0.5, 100, 100, 100, 2, 50, 100, 0, 0},
        // a discount of 5 on 95
        {1, 1, 95, 90, 90, 1, 95, 95, 5, -5.26},
        // a surcharge
        {2, 1, 10, 11, 22, 2, 10, 20, -2, 10},
        // quantity to three decimals
        {0.333, 0.1, 20, 20, 6.66, 3.33, 2, 6.66, 0, 0},
        // cnt 0 and an amount that rounds to 0 have no percentage (no division by zero)
        {0, 1, 5, 4, 0, 0, 5, 0, 0, 0},
        {1, 1, 0.001, 0.0005, 0, 1, 0, 0, 0, 0},
        // a free row (list price 0)
        {1, 1, 0, 0, 0, 1, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "cnt " << c.cnt << " portion " << c.portion << " origin " << c.originPrice);
        const double q = Quantity(c.cnt, c.portion);
        const double u = UnitPrice(c.originPrice, c.portion);
        EXPECT_DOUBLE_EQ(q, c.quantity);
        EXPECT_DOUBLE_EQ(u, c.unitPrice);
        EXPECT_DOUBLE_EQ(LineAmount(q, u), c.amount);
        EXPECT_DOUBLE_EQ(LineDiscount(c.originPrice, c.cnt, c.summa), c.discount);
        EXPECT_DOUBLE_EQ(Percentage(c.price, c.originPrice, c.cnt), c.percent);
    }
    EXPECT_DOUBLE_EQ(PercentDiscount(-10, 100), 10);
    EXPECT_DOUBLE_EQ(PercentDiscount(5, 20), -1);
    EXPECT_DOUBLE_EQ(PercentDiscount(0, 20), 0);
}

TEST(ReceiptMath, PaymentsAreCappedAtTheTotal)
{
    auto amounts = [](const QList<TPayment> &sent) {
        QList<double> a;
        for (const TPayment &p : sent)
            a.append(p.summa);
        return a;
    };
    // 100 and 50 against 120 send 100 and 20
    EXPECT_EQ(amounts(CapPayments({{100, 1, 1}, {50, 1, 3}}, 120)), (QList<double>{100, 20}));
    // a foreign currency counts at its rate and is cut to the total
    EXPECT_EQ(amounts(CapPayments({{10, 40, 3}}, 300)), (QList<double>{300}));
    // the walk stops at the first amount not above 0 (a payment past the total is one)
    EXPECT_EQ(amounts(CapPayments({{50, 1, 1}, {0, 1, 1}, {30, 1, 3}}, 100)), (QList<double>{50}));
    EXPECT_EQ(amounts(CapPayments({{100, 1, 1}, {50, 1, 3}}, 100)), (QList<double>{100}));
    // the models that stop only below 0 go on past a zero
    EXPECT_EQ(amounts(CapPayments({{50, 1, 1}, {0, 1, 1}, {30, 1, 3}}, 100, true)),
              (QList<double>{50, 0, 30}));
    // a payment taken back later (an amount below 0) nets against its kind: the register gets what each kind
    // came to, and a kind taken back whole is not sent
    EXPECT_EQ(amounts(CapPayments({{50, 1, 1}, {-5, 1, 1}, {30, 1, 3}}, 100, true)), (QList<double>{45, 30}));
    EXPECT_EQ(amounts(CapPayments({{15, 1, 3}, {-15, 1, 3}, {40, 1, 1}}, 40)), (QList<double>{40}));
    EXPECT_EQ(CapPayments({{15, 1, 3}, {-15, 1, 3}, {40, 1, 1}}, 40).first().paymentType, 1);
    EXPECT_EQ(CapPayments({{20, 1, 3}}, 100).first().paymentType, 3);

    EXPECT_TRUE(PaymentKindsKnown({{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 1, 4}}));
    EXPECT_FALSE(PaymentKindsKnown({{1, 1, 1}, {1, 1, 5}}));
    EXPECT_FALSE(PaymentKindsKnown({{1, 1, 0}}));
}

TEST(ReceiptMath, ArticleTextsAndIntegerEncodings)
{
    const QString thirty = QStringLiteral("Салат из свежих овощей с сыром"); // 30 characters
    ASSERT_EQ(thirty.size(), 30);
    EXPECT_EQ(ArticleText23(thirty), thirty.left(23) + '\t' + thirty.mid(23));
    EXPECT_EQ(ArticleText23(QStringLiteral("Чай")), QStringLiteral("Чай"));
    EXPECT_EQ(ArticleText23(QString(23, 'x')), QString(23, 'x'));
    EXPECT_EQ(ArticleText23(QString(60, 'y')), QString(23, 'y') + '\t' + QString(23, 'y'));
    EXPECT_EQ(ArticleText23(QStringLiteral("Чай"), QStringLiteral("17")), QStringLiteral("Чай\t17"));

    struct IntCase {
        double originPrice, cnt;
        int attributes;
        qint64 price, quantity;
    };
    const IntCase iks[] = {
        {0.35, 3, 0, 35, 3000},          // pieces: hundredths and thousandths
        {12.5, 0.25, 1 << 1, 1250, 250}, // weighed
        {0.05, 10, 1 << 5, 5000, 10},    // a whole count at its price in hundred-thousandths
        {0.333, 1.5, 0, 50, 1000},       // price x quantity would lose the line's value: one line of it
    };
    for (const IntCase &c : iks) {
        const TIntLine l = IksLine(c.originPrice, c.cnt, c.attributes);
        EXPECT_EQ(l.price, c.price) << c.originPrice;
        EXPECT_EQ(l.quantity, c.quantity) << c.originPrice;
        EXPECT_EQ(l.whole, c.attributes == 1 << 5) << c.originPrice;
    }
    EXPECT_EQ(IksDiscount(90, 100, 1), -1000);
    EXPECT_EQ(IksDiscount(110, 100, 1), 1000);

    struct MariyaCase {
        double originPrice, cnt;
        int attributes;
        double portion;
        qint64 price, quantity;
        int fraction;
        bool whole = false;
    };
    const MariyaCase mariya[] = {
        {12.5, 0.25, 1 << 1, 1, 1250, 250, 1},        // weighed
        {30, 1.5, 1 << 2, 1, 3000, 1500, 1},          // billed by time
        {0.05, 100, 0, 10, 5000, 100, 1, true},       // sold by tens: a whole count at its unit price
        {0.366667, 150, 0, 50, 36667, 150, 1, false}, // a unit price below a cent: per thousand
        {45, 2, 0, 1, 4500, 2, 0},                    // pieces
    };
    for (const MariyaCase &c : mariya) {
        const TIntLine l = Mariya301Line(c.originPrice, c.cnt, c.attributes, c.portion);
        EXPECT_EQ(l.price, c.price) << c.originPrice;
        EXPECT_EQ(l.quantity, c.quantity) << c.originPrice;
        EXPECT_EQ(l.fraction, c.fraction) << c.originPrice;
        EXPECT_EQ(l.whole, c.whole) << c.originPrice;
    }
    EXPECT_EQ(Hundredths(12.346), 1235);
    EXPECT_EQ(Hundredths(-0.5), -50);
}

TEST(ReceiptMath, NumberTextsAndCodePage)
{
    EXPECT_EQ(DotNumber(1234.5, 2), "1234.50");
    EXPECT_EQ(DotNumber(-0.001, 2), "0.00");
    EXPECT_EQ(DotNumber(2.0005, 3), "2.001");
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(LocalNumber(1234.5, 2), "1234,50");
    EXPECT_EQ(DotNumber(1234.5, 2), "1234.50");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(LocalNumber(1234.5, 2), "1234.50");
    QLocale::setDefault(previous);

    EXPECT_EQ(ToCp1251(QStringLiteral("Аяa1")), QByteArray("\xC0\xFF"
                                                           "a1"));
    EXPECT_EQ(ToCp1251(QStringLiteral("№ЁёІіЇїЄєҐґ€")),
              QByteArray("\xB9\xA8\xB8\xB2\xB3\xAF\xBF\xAA\xBA\xA5\xB4\x88"));
    EXPECT_EQ(ToCp1251(QStringLiteral("中")), QByteArray("?"));
    const QString text = QStringLiteral("Чек №12: борщ, ёж, їжак — 5,00");
    EXPECT_EQ(FromCp1251(ToCp1251(text)), text);
}

// The demo's groups carry letters: the numbering models take them by the alphabet's order, not as group 0.
TEST(ReceiptMath, TaxGroupLettersAreNumbered)
{
    const std::pair<const char *, int> cases[] = {{"1", 1},  {" 2 ", 2}, {"А", 1}, {"Б", 2}, {"б", 2},
                                                  {"A", 1},  {"D", 4},   {"З", 8}, {"", 0},  {"АБ", 0},
                                                  {"Я", 0}, {"x", 0}};
    for (const auto &[text, number] : cases)
        EXPECT_EQ(TaxGroupNumber(QString::fromUtf8(text)), number) << text;
}
