// The client and employee card without its window: PINs, routed cards, saving in one unit of work; and the
// stored photo rule.
#include "tests/dictionaries/DictTestSupport.h"

#include "core/UnitOfWork.h"
#include "dictionaries/PartnerCard.h"
#include "dictionaries/Photo.h"

#include <QBuffer>

namespace
{
using PartnerCardTest = DictFixture;

TEST_F(PartnerCardTest, PinsAreUniqueButMayBeEmpty)
{
    TPartnerCard a(3), b(3);
    a.clear();
    a.set("name", "Первый");
    ASSERT_EQ(a.save(), TPartnerCard::Saved);
    b.clear();
    b.set("name", "Второй");
    EXPECT_EQ(b.save(), TPartnerCard::Saved); // two empty PINs

    TPartnerCard c(3);
    c.clear();
    c.set("name", "Третий");
    c.set("pass_key", "1111"); // the administrator's
    EXPECT_EQ(c.save(), TPartnerCard::DuplicatePin);
    EXPECT_EQ(scalar("select count(*) from dict_partners where name = 'Третий'").toInt(), 0);

    TPartnerCard admin(2);
    admin.load(20);
    admin.set("notes", "старший смены");
    EXPECT_EQ(admin.save(), TPartnerCard::Saved); // its own PIN does not collide
    EXPECT_EQ(scalar("select pass_key || ';' || notes || ';' || post_id from dict_partners where id = 20")
                  .toString()
                  .toStdString(),
              "1111;старший смены;1");
}

// A card another partner holds, or a discount outside 0..100 %, is refused with nothing written and a
// text naming why; the holder's own card and a closed partner's card are no duplicates.
TEST_F(PartnerCardTest, DuplicateCardAndDiscountOverAHundredAreRefused)
{
    const struct {
        const char *card, *discount;
        TPartnerCard::SaveResult want;
    } cases[] = {
        {"1000001", "0", TPartnerCard::DuplicateCard}, // the administrator's card
        {"", "150", TPartnerCard::BadDiscount},
        {"", "-5", TPartnerCard::BadDiscount},
        {"", "100", TPartnerCard::Saved},
        {"7777777", "10", TPartnerCard::Saved},
    };
    int saved = 0;
    for (const auto &c : cases) {
        TPartnerCard emp(2);
        emp.clear();
        emp.set("name", QString("Новый %1").arg(saved + 1));
        emp.set("card_key", c.card);
        emp.set("discount", c.discount);
        const TPartnerCard::SaveResult r = emp.save();
        EXPECT_EQ(r, c.want) << c.card << " " << c.discount;
        if (r == TPartnerCard::Saved)
            ++saved;
        else
            EXPECT_FALSE(emp.refusalText(r).isEmpty());
    }
    EXPECT_EQ(scalar("select count(*) from dict_partners where name starting with 'Новый '").toInt(), saved);
    TPartnerCard dup(2);
    dup.clear();
    dup.set("name", "Двойник");
    dup.set("card_key", "1000001");
    ASSERT_EQ(dup.save(), TPartnerCard::DuplicateCard);
    EXPECT_TRUE(dup.refusalText(TPartnerCard::DuplicateCard).contains("Петров Иван"));
    TPartnerCard admin(2);
    admin.load(20);
    admin.set("notes", "x");
    EXPECT_EQ(admin.save(), TPartnerCard::Saved);
    t.exec("update dict_partners set date_term = '2020-01-01' where id = 20;");
    EXPECT_EQ(dup.save(), TPartnerCard::Saved);
}

// A client card never writes post_id; an employee card writes it (NULL for "0"); numbers go through the
// number rules.
// A text longer than its column, a date that is no calendar date and an amount beyond a till's sums are
// refused with the field named, and nothing is written (not the text cut, not the date left empty).
TEST_F(PartnerCardTest, ValuesTheColumnsCannotHoldAreRefusedNamingTheField)
{
    const struct {
        const char *column;
        QVariant value;
        const char *field;
    } cases[] = {
        {"name", QString(251, u'Я'), "Фамилия, Имя, Отчество"},
        {"birthday", QStringLiteral("31.02.2026"), "Дата рождения"},
        {"date_term", QStringLiteral("99.99.9999"), "Дата закрытия карты"},
        {"credit_limit", QStringLiteral("100000000000000000000"), "Ограничение кредита"},
        {"fixed_discount", QStringLiteral("-2000000000000"), "Нижняя граница скидки"},
    };
    for (const auto &c : cases) {
        TPartnerCard card(3);
        card.clear();
        card.set("name", "Проверка полей");
        card.set(c.column, c.value);
        EXPECT_EQ(card.save(), TPartnerCard::BadValue) << c.column;
        EXPECT_TRUE(card.refusalText(TPartnerCard::BadValue).contains(QString::fromUtf8(c.field)))
            << card.refusalText(TPartnerCard::BadValue).toStdString();
        EXPECT_EQ(scalar("select count(*) from dict_partners where name starting with 'Проверка'").toInt(),
                  0);
    }
    // At the bounds the card is written.
    TPartnerCard card(3);
    card.clear();
    card.set("name", QString(250, u'Я'));
    card.set("birthday", QDate(2000, 2, 29));
    card.set("credit_limit", "999999999,99");
    EXPECT_EQ(card.save(), TPartnerCard::Saved) << card.refusalText(TPartnerCard::BadValue).toStdString();
}

TEST_F(PartnerCardTest, ClientCardHasNoPost)
{
    t.exec("update dict_partners set post_id = 3 where id = 31;");
    TPartnerCard client(3);
    client.load(31);
    client.set("post_id", "1");
    client.set("credit_limit", "2000.5");
    ASSERT_EQ(client.save(), TPartnerCard::Saved);
    EXPECT_EQ(scalar("select post_id from dict_partners where id = 31").toInt(), 3);
    EXPECT_DOUBLE_EQ(scalar("select credit_limit from dict_partners where id = 31").toDouble(), 2000.5);
    TPartnerCard emp(2);
    emp.clear();
    emp.set("name", "Новый официант");
    emp.set("post_id", "3");
    emp.set("discount", "abc");
    ASSERT_EQ(emp.save(), TPartnerCard::Saved);
    EXPECT_EQ(scalar("select post_id || ';' || attr_employee || ';' || partner_type || ';' || cast(discount "
                     "as integer)"
                     " from dict_partners where id = " +
                     QString::number(emp.id()))
                  .toString()
                  .toStdString(),
              "3;1;2;0");
}

// Routed cards: a closed partner's card and one's own are taken without a question; another's asks 1137,
// No changes nothing, Yes takes it only when the card is saved.
TEST_F(PartnerCardTest, RoutedCards)
{
    t.exec("update dict_partners set date_term = current_date - 1 where id = 32;"
           "update dict_partners set temp_key = '3000001', date_term = current_date + 30 where id = 21;");
    TPartnerCard card(3);
    card.load(31);
    EXPECT_TRUE(card.ProximityHandle("2000002")); // Гончаренко's, closed
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(card.ProximityHandle("2000001")); // her own
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(card.pendingTakeFrom(), 0);

    card.changed = false;
    boxes.answer(QMessageBox::No);
    EXPECT_FALSE(card.ProximityHandle("3000001"));
    EXPECT_EQ(boxes.lastText().toStdString(), "Эта карточка выдана другому лицу. Перезаписать?");
    EXPECT_EQ(card.value("card_key").toStdString(), "2000001");
    EXPECT_FALSE(card.changed);

    boxes.answer(QMessageBox::Yes);
    EXPECT_TRUE(card.ProximityHandle("3000001"));
    EXPECT_TRUE(card.changed);
    EXPECT_EQ(scalar("select temp_key from dict_partners where id = 21").toString().toStdString(), "3000001");
    ASSERT_EQ(card.save(), TPartnerCard::Saved);
    EXPECT_EQ(scalar("select temp_key from dict_partners where id = 21").toString().toStdString(), "");
    EXPECT_EQ(scalar("select card_key from dict_partners where id = 31").toString().toStdString(), "3000001");
}

// A save that fails leaves both partners as they were, seen from another connection.
TEST_F(PartnerCardTest, FailedSaveChangesNobody)
{
    TPartnerCard card(3);
    card.load(31);
    boxes.answer(QMessageBox::Yes);
    ASSERT_TRUE(card.ProximityHandle("1000003")); // the waiter's
    card.set("discount_type", 100000);            // beyond its column: the database refuses it
    EXPECT_THROW(card.save(), EFIBError);
    EXPECT_EQ(scalar("select card_key from dict_partners where id = 22").toString().toStdString(), "1000003");
    EXPECT_EQ(scalar("select card_key from dict_partners where id = 31").toString().toStdString(), "2000001");
    EXPECT_EQ(card.pendingTakeFrom(), 22);
}

TEST_F(PartnerCardTest, DepositOrCreditText)
{
    EXPECT_EQ(TPartnerCard::creditText(31, 1).toStdString(), "0.00");
}

QByteArray jpeg(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG");
    return out;
}

TEST(StoredPhoto, AlwaysJpegOf320By240)
{
    for (QSize s : {QSize(640, 480), QSize(100, 100), QSize(2000, 50)}) {
        const QImage stored =
            StoredPhotoImage(StoredPhotoJpeg(QImage::fromData(jpeg(s.width(), s.height()))));
        EXPECT_EQ(stored.size(), QSize(320, 240));
    }
    EXPECT_TRUE(StoredPhotoJpeg(QImage()).isEmpty());
    for (const QByteArray &bad : {QByteArray(), QByteArray("not a picture"),
                                  QByteArray("\xFF\xD8\xFF\x00junk", 8), jpeg(10, 10).left(40)})
        EXPECT_TRUE(StoredPhotoImage(bad).isNull());
}
} // namespace
