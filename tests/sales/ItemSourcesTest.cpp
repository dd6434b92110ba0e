#include "sales/ItemSources.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/Messages.h"
#include "core/Rounding.h"
#include "sales/AssortSearchState.h"
#include "tests/sales/SalesDemo.h"

// The item panels, quick menu, stop list and barcodes of the order entry on the demo venue: group 2 hot
// dishes (101-104), 3 drinks (111-114), 4 bar (121, 122); quick menu 111, 112, 121; barcodes of 111, 121
// and 114.

namespace
{

struct Sources : Demo {
    TItemSources src{ops};

    QList<int> listed()
    {
        QList<int> ids;
        for (int r = 0; r < src.qrDictAssort.rowCount(); ++r)
            ids << src.qrDictAssort.valueAt(r, 0).toInt();
        return ids;
    }
    int lines(int doc, int assort)
    {
        return scalar(QStringLiteral("select count(*) from jrn_rc_checks where doc_id=:d and assort_id=:a"),
                      {{"d", doc}, {"a", assort}})
            .toInt();
    }
    double lastCnt(int doc)
    {
        return scalar(
                   QStringLiteral("select first 1 cnt from jrn_rc_checks where doc_id=:d order by id desc"),
                   {{"d", doc}})
            .toDouble();
    }
    int stopped(int assort)
    {
        return scalar(QStringLiteral("select count(*) from jrn_assort_stop_list where assort_id=:a "
                                     "and date_stop is null"),
                      {{"a", assort}})
            .toInt();
    }
};

} // namespace

TEST(ItemSourcesQuantity, DefaultQuantityAsATable)
{
    struct Case {
        double portion;
        const char *unit;
        qint64 attrs;
        double expected;
    } cases[] = {
        {0.25, "порц", 0, 0.25}, {0, "г", 0, 50},         {0, "гр", 0, 50},  {0, "-", 0, 0},
        {0, "шт", 0, 1},         {0.25, "порц", 1024, 1}, {0, "г", 8192, 1}, {0, "-", 1024, 1},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(TItemSources::DefaultQuantity(c.portion, QString::fromUtf8(c.unit), c.attrs),
                         c.expected)
            << c.unit << " " << c.portion;
}

TEST_F(Sources, GroupListQuickMenuAndTheNewestUnusedPrice)
{
    src.GroupChosen(QStringLiteral("2"));
    EXPECT_EQ(listed(), (QList<int>{101, 102, 103, 104}));
    ASSERT_TRUE(src.qrDictAssort.Locate(QStringLiteral("ID"), 101));
    EXPECT_DOUBLE_EQ(src.qrDictAssort.FieldByName(QStringLiteral("PRICE"))->value().toDouble(), 85.0);

    // A newer price row marked unused hides the item though older rows exist; a newer one in use does not.
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price, "
                            "unused) values (102, 3, 1, '2025-06-01', 75, 1)"));
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price, "
                            "portion_price) values (103, 3, 1, '2025-06-01', 160, 80)"));
    src.GroupChosen(QStringLiteral("2"));
    EXPECT_EQ(listed(), (QList<int>{101, 103, 104}));
    ASSERT_TRUE(src.qrDictAssort.Locate(QStringLiteral("ID"), 103));
    EXPECT_DOUBLE_EQ(src.qrDictAssort.FieldByName(QStringLiteral("PRICE"))->value().toDouble(), 160.0);
    EXPECT_DOUBLE_EQ(src.qrDictAssort.FieldByName(QStringLiteral("PORTION_PRICE"))->value().toDouble(), 80.0);

    // The quick menu lists this workstation's favourites whatever their group; a group switches it off.
    EXPECT_TRUE(TItemSources::HasQuickMenu());
    src.QuickMenuClick();
    EXPECT_TRUE(src.quickMenu);
    EXPECT_EQ(listed(), (QList<int>{112, 111, 121}));
    Settings::WorkStationID = 2;
    src.QuickMenuClick();
    src.QuickMenuClick();
    EXPECT_TRUE(listed().isEmpty());
    Settings::WorkStationID = 1;
    src.GroupChosen(QStringLiteral("4"));
    EXPECT_FALSE(src.quickMenu);
    EXPECT_EQ(listed(), (QList<int>{122, 121}));
}

TEST_F(Sources, ItemTouchTakesTheDefaultQuantityAndRestoresTheList)
{
    Db::Exec(QStringLiteral("update dict_assortment set portion_sz=0.25 where id=102"));
    Db::Exec(QStringLiteral("update dict_assortment set portion_sz=0, unit_name='-' where id=104"));
    const int doc = openCheck();
    src.GroupChosen(QStringLiteral("2"));
    EXPECT_EQ(src.ItemClick(102), TItemSources::Outcome::Added);
    EXPECT_DOUBLE_EQ(lastCnt(doc), 0.25);
    EXPECT_EQ(listed(), (QList<int>{101, 102, 103, 104}));
    // A unit beginning with "-" gives 0, and the line goes in with 0.
    EXPECT_EQ(src.ItemClick(104), TItemSources::Outcome::Added) << lastText().toStdString();
    EXPECT_DOUBLE_EQ(lastCnt(doc), 0.0);
    // A quantity the caller gives (the item search's) stands.
    EXPECT_EQ(src.ItemClick(0, 3, 101), TItemSources::Outcome::Added);
    EXPECT_DOUBLE_EQ(lastCnt(doc), 3.0);
    // The quick menu is shown again after a touch on one of its items.
    src.QuickMenuClick();
    EXPECT_EQ(src.ItemClick(121), TItemSources::Outcome::Added);
    EXPECT_TRUE(src.quickMenu);
    EXPECT_EQ(listed(), (QList<int>{112, 111, 121}));
}

TEST_F(Sources, AutoModeGivesEveryTicketItsCheckAndRestoresTheMode)
{
    Db::Exec(QStringLiteral("insert into dict_groups (id, name, parent_id, attributes) values "
                            "(7, 'Билеты', 1, 1024)"));
    Db::Exec(QStringLiteral("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values "
                            "(151, 'Входной билет', 7, 'шт', 1)"));
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
                            "values (151, 3, 1, '2024-01-01', 100)"));
    Settings::NewCheckMode = QStringLiteral("Auto");
    const auto checks = [] { return scalar(QStringLiteral("select count(*) from jrn_hd_checks")).toInt(); };
    const int before = checks();
    EXPECT_EQ(src.ItemClick(151), TItemSources::Outcome::Added);
    EXPECT_EQ(src.ItemClick(151), TItemSources::Outcome::Added);
    EXPECT_EQ(checks(), before + 2);
    EXPECT_EQ(scalar(QStringLiteral("select max(c) from (select count(*) as c from jrn_rc_checks "
                                    "group by doc_id)"))
                  .toInt(),
              1);
    EXPECT_EQ(Settings::NewCheckMode, QStringLiteral("Auto"));
    // A new check that ends in an error gives the mode back too.
    ops.hooks.checkWorkDay = []() -> bool { throw EAppError(ErrorKind::Internal, QStringLiteral("сбой")); };
    EXPECT_EQ(src.ItemClick(151), TItemSources::Outcome::Refused);
    EXPECT_EQ(Settings::NewCheckMode, QStringLiteral("Auto"));
    EXPECT_EQ(checks(), before + 2);
}

TEST_F(Sources, StopListNeedsTheAdminRightAndHoldsAnItemOnce)
{
    const int doc = openCheck();
    src.stopListMode = true;
    const QString refusal = GetMessageText(1022) +
                            QStringLiteral("\nНужно право «Функции администратора» в должности сотрудника.");
    EXPECT_EQ(src.ItemClick(101), TItemSources::Outcome::Refused);
    EXPECT_EQ(lastText(), refusal);
    EXPECT_EQ(stopped(101), 0);
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::Admin);
    // A touch on a stopped item releases it; the next stops it again, never twice at once.
    EXPECT_EQ(src.ItemClick(101), TItemSources::Outcome::StopListed);
    EXPECT_EQ(src.ItemClick(101), TItemSources::Outcome::Released);
    EXPECT_EQ(stopped(101), 0);
    EXPECT_TRUE(src.qrStopList.IsEmpty());
    EXPECT_EQ(src.ItemClick(101), TItemSources::Outcome::StopListed);
    EXPECT_EQ(stopped(101), 1);
    EXPECT_EQ(src.qrStopList.rowCount(), 1);
    EXPECT_EQ(lines(doc, 101), 0);

    // A stopped item is refused on the check, also by barcode.
    src.stopListMode = false;
    Db::Exec(QStringLiteral("insert into dict_articles (id, article, assort_id) values (9, '777', 101)"));
    EXPECT_EQ(src.ItemClick(101), TItemSources::Outcome::Refused);
    EXPECT_EQ(src.ConfirmBarcode(QStringLiteral("777")), TItemSources::BarcodeResult::Inserted);
    EXPECT_EQ(lines(doc, 101), 0);

    // Only the right takes it off the list; then it sells again.
    CurrentSession().CurrentPermissions &= ~Rights::Bit(Rights::Admin);
    boxes.clear();
    EXPECT_EQ(src.StopListDelete(), TItemSources::Outcome::Refused);
    EXPECT_EQ(lastText(), refusal);
    CurrentSession().CurrentPermissions |= Rights::Bit(Rights::Admin);
    EXPECT_EQ(src.StopListDelete(), TItemSources::Outcome::Released);
    EXPECT_EQ(stopped(101), 0);
    EXPECT_TRUE(src.qrStopList.IsEmpty());
    EXPECT_EQ(src.ItemClick(101), TItemSources::Outcome::Added);
    EXPECT_EQ(lines(doc, 101), 1);
}

TEST_F(Sources, Barcodes)
{
    // No check: 1031 and the field keeps its text; an unknown code in the field is dropped silently.
    EXPECT_EQ(src.ConfirmBarcode(QStringLiteral("4820000000011")), TItemSources::BarcodeResult::NoCheck);
    EXPECT_EQ(lastText(), GetMessageText(1031));
    boxes.clear();
    EXPECT_EQ(src.ConfirmBarcode(QStringLiteral("000")), TItemSources::BarcodeResult::Unknown);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(src.ConfirmBarcode(QStringLiteral("  ")), TItemSources::BarcodeResult::Empty);
    EXPECT_FALSE(src.CanStartScan());

    const int doc = openCheck();
    EXPECT_EQ(src.ConfirmBarcode(QStringLiteral("4820000000011")), TItemSources::BarcodeResult::Inserted);
    EXPECT_EQ(lines(doc, 111), 1);
    EXPECT_TRUE(src.CanStartScan());
    // The scanner's unknown code is named; a known one goes on the check as a new line.
    EXPECT_EQ(src.WedgeCode(QStringLiteral("12'3")), TItemSources::BarcodeResult::Unknown);
    EXPECT_EQ(lastText(), GetMessageText(1053) + QStringLiteral("(12'3)"));
    EXPECT_EQ(src.WedgeCode(QStringLiteral("4820000000011")), TItemSources::BarcodeResult::Inserted);
    EXPECT_EQ(lines(doc, 111), 2);

    // Two items on one code: the chooser decides, none chosen adds nothing.
    Db::Exec(QStringLiteral(
        "insert into dict_articles (id, article, assort_id) values (9, '4820000000028', 122)"));
    TReadCodeBar &reader = src.ReadCodeBar;
    reader.chooser = [](const QStringList &names, int, int) {
        return names.indexOf(QStringLiteral("Вино красное 150 мл")) + 1;
    };
    reader.Decode(QStringLiteral("4820000000028"));
    EXPECT_EQ(reader.CodeTov, 122);
    reader.chooser = [](const QStringList &, int, int) { return 0; };
    reader.Decode(QStringLiteral("4820000000028"));
    EXPECT_FALSE(reader.CodeExist);
    boxes.clear();
    EXPECT_EQ(src.WedgeCode(QStringLiteral("4820000000028")), TItemSources::BarcodeResult::Unknown);
    EXPECT_TRUE(boxes.shown().empty()); // the dismissed choice is not "not found"

    // A weight code's quantity is its weight; a weight that is not a number leaves 1.
    Db::Exec(QStringLiteral("update dict_groups set attributes=2 where id=2"));
    reader.Decode(QStringLiteral("777"));
    EXPECT_EQ(reader.CodeBarType, cbtNone);
    Db::Exec(QStringLiteral("insert into dict_articles (id, article, assort_id) values (10, '21001', 103)"));
    reader.Decode(QStringLiteral("21001"));
    EXPECT_EQ(reader.CodeBarType, cbtWeight);
    struct Case {
        const char *weight;
        TCodeBarType kind;
        double cnt;
    } cases[] = {
        {"0,350", cbtWeight, 0.35}, {"1.2", cbtWeight, 1.2}, {"abc", cbtWeight, 1}, {"0.5", cbtNone, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(src.InsertRecord(103, QString::fromUtf8(c.weight), QString(), c.kind),
                  TCheckOperations::Result::Done);
        EXPECT_DOUBLE_EQ(lastCnt(doc), c.cnt) << c.weight;
    }

    // A scales label: the item under its first seven digits, the weight in grams from the next five; only
    // for a weighed item and with a sound check digit.
    Db::Exec(
        QStringLiteral("insert into dict_articles (id, article, assort_id) values (11, '2100103', 103)"));
    Db::Exec(
        QStringLiteral("insert into dict_articles (id, article, assort_id) values (12, '2100121', 121)"));
    reader.Decode(QStringLiteral("2100103003507"));
    EXPECT_TRUE(reader.CodeExist && reader.CodeTov == 103 && reader.CodeBarType == cbtWeight);
    EXPECT_EQ(reader.Weight, QStringLiteral("350"));
    for (const char *bad : {"2100103003508", "2100121005002"}) {
        reader.Decode(QString::fromLatin1(bad));
        EXPECT_FALSE(reader.CodeExist) << bad;
        EXPECT_TRUE(reader.Weight.isEmpty()) << bad;
    }
    EXPECT_EQ(src.ConfirmBarcode(QStringLiteral("2100103003507")), TItemSources::BarcodeResult::Inserted);
    EXPECT_DOUBLE_EQ(lastCnt(doc), 350);
}

// The demo switches to the evening price type ("Вечерняя", 4) at 19:00. The item list, the quick menu and
// the search show the prices a line is charged at that moment; an item without an evening price is refused
// by name rather than put on the check at 0,00.
TEST_F(Sources, TheEveningPriceTypeIsShownChargedAndAnItemWithoutItIsRefused)
{
    Db::Exec(QStringLiteral("insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) "
                            "values (150, 'Морс', 3, 'шт', 1)"));
    Db::Exec(QStringLiteral("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) "
                            "values (150, 3, 1, '2024-01-01', 60)"));
    const int doc = openCheck();
    const auto shownPrice = [this](int item) {
        EXPECT_TRUE(src.qrDictAssort.Locate(QStringLiteral("ID"), item)) << item;
        return src.qrDictAssort.FieldByName(QStringLiteral("PORTION_PRICE"))->value();
    };
    const auto charged = [&](int item) {
        return scalar(QStringLiteral("select first 1 origin_price from jrn_rc_checks where doc_id=:d and "
                                     "assort_id=:a order by id desc"),
                      {{"d", doc}, {"a", item}})
            .toDouble();
    };
    src.GroupChosen(QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(shownPrice(101).toDouble(), 85.0);
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(18, 59)));
    EXPECT_FALSE(src.FollowPriceType());
    EXPECT_EQ(src.ItemClick(101), TItemSources::Outcome::Added);
    EXPECT_DOUBLE_EQ(charged(101), 85.0);

    clock.set(QDateTime(QDate(2026, 12, 16), QTime(19, 10)));
    EXPECT_TRUE(src.FollowPriceType());
    EXPECT_FALSE(src.FollowPriceType()); // once per switch
    EXPECT_DOUBLE_EQ(shownPrice(101).toDouble(), 95.0);
    EXPECT_EQ(src.ItemClick(101), TItemSources::Outcome::Added);
    EXPECT_DOUBLE_EQ(charged(101), 95.0);

    // The item sold only at the main price shows none now and is refused from the panel and by barcode.
    src.GroupChosen(QStringLiteral("3"));
    EXPECT_TRUE(shownPrice(150).isNull());
    boxes.clear();
    EXPECT_EQ(src.ItemClick(150), TItemSources::Outcome::Refused);
    EXPECT_TRUE(lastText().contains(QStringLiteral("«Морс»")) &&
                lastText().contains(QStringLiteral("«Вечерняя»")))
        << lastText().toStdString();
    EXPECT_EQ(src.InsertRecord(150, QString(), QString(), cbtNone), TCheckOperations::Result::Refused);
    EXPECT_EQ(lines(doc, 150), 0);

    // The quick menu and the item search show the evening prices too.
    src.QuickMenuClick();
    EXPECT_DOUBLE_EQ(shownPrice(111).toDouble(), 45.0);
    AssortSearch::SearchByName(src.qrDictAssort, QStringLiteral("борщ"), false, 3, 1, 1);
    EXPECT_DOUBLE_EQ(src.qrDictAssort.FieldByName(QStringLiteral("PRICE"))->value().toDouble(), 95.0);
    AssortSearch::Restore(src.qrDictAssort);
}

// The cash order's item ("Приходный ордер", group "Кассовые операции"), the deposit and its return are no
// goods: no panel, search or quick menu lists them, a touch, a search's choice or a barcode of one is refused
// with words, and the database refuses a line of one on a guest's check whatever wrote it.
TEST_F(Sources, CashOperationItemsAreNeverOfferedNorPutOnAGuestsCheck)
{
    const QList<int> cashItems{132, 133, 134};
    const auto noneListed = [&] {
        for (int id : listed())
            if (cashItems.contains(id))
                return false;
        return true;
    };
    // "Услуги" holds the service charge, the deposit and its return: only the service charge is offered.
    src.GroupChosen(QStringLiteral("5"));
    EXPECT_EQ(listed(), (QList<int>{131}));
    // Opened without a group: the items of the groups the workstation sells, no cash operation.
    src.GroupChosen(QString());
    EXPECT_TRUE(listed().contains(101) && listed().contains(121) && listed().contains(131));
    EXPECT_TRUE(noneListed()) << "cash operation listed without a group";
    // The search and the quick menu (even with the items put into it) list none of them.
    AssortSearch::SearchByName(src.qrDictAssort, QStringLiteral("ордер"), false, 3, 1, 1);
    EXPECT_TRUE(listed().isEmpty());
    AssortSearch::SearchByName(src.qrDictAssort, QStringLiteral("епозит"), false, 3, 1, 1);
    EXPECT_TRUE(listed().isEmpty());
    AssortSearch::Restore(src.qrDictAssort); // the search window closed
    Db::Exec(QStringLiteral("insert into dict_quick_menu (id, assort_id, ws_id) values (90, 134, 1)"));
    Db::Exec(QStringLiteral("insert into dict_quick_menu (id, assort_id, ws_id) values (91, 132, 1)"));
    src.QuickMenuClick();
    EXPECT_EQ(listed(), (QList<int>{112, 111, 121}));

    // A touch, a search's choice or a barcode of one puts nothing on the check and says why.
    const int doc = openCheck();
    EXPECT_EQ(src.ItemClick(134), TItemSources::Outcome::Refused);
    EXPECT_EQ(lastText(), TItemSources::CashOperationItemText(QStringLiteral("Приходный ордер")));
    boxes.clear();
    EXPECT_EQ(src.ItemClick(0, 1, 132), TItemSources::Outcome::Refused);
    EXPECT_EQ(lastText(), TItemSources::CashOperationItemText(QStringLiteral("Депозит")));
    Db::Exec(QStringLiteral(
        "insert into dict_articles (id, article, assort_id) values (9, '4820000000099', 133)"));
    boxes.clear();
    src.ConfirmBarcode(QStringLiteral("4820000000099"));
    EXPECT_EQ(lastText(), TItemSources::CashOperationItemText(QStringLiteral("Возврат депозита")));
    for (int item : cashItems)
        EXPECT_EQ(lines(doc, item), 0) << item;

    // Written past the program, the database refuses the line on the guest's check, in words.
    const auto insertLine = [&](int item) {
        try {
            Db::Exec(QStringLiteral("insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, "
                                    "summa) values (:d, :a, 1, 5, 5, 5)"),
                     {{"d", doc}, {"a", item}});
            return QString();
        } catch (const EFIBError &e) {
            return DbErrorExplanation(e.sqlCode(), e.message());
        }
    };
    EXPECT_EQ(insertLine(134).toStdString(),
              "«Приходный ордер» — кассовая операция: по счету она не продается, ордера проводят в окне "
              "«Кассовые операции».");
    EXPECT_EQ(insertLine(132).toStdString(),
              "«Депозит» — кассовая операция: на счет гостя она не ставится; депозит принимают и возвращают "
              "по счету клиента или по карте.");
    EXPECT_FALSE(insertLine(133).isEmpty());
    // A line of goods changed into one is refused alike.
    ASSERT_EQ(add(101), TCheckOperations::Result::Done);
    EXPECT_THROW(
        Db::Exec(QStringLiteral("update jrn_rc_checks set assort_id=133 where doc_id=:d"), {{"d", doc}}),
        EFIBError);
    for (int item : cashItems)
        EXPECT_EQ(lines(doc, item), 0) << item;
    // A client's check holds his deposit (the card's and the settlement's steps put it there); never a
    // cash order's line.
    Db::Exec(QStringLiteral("update jrn_hd_checks set client_id=31 where id=:d"), {{"d", doc}});
    EXPECT_TRUE(insertLine(132).isEmpty());
    EXPECT_FALSE(insertLine(134).isEmpty());
    EXPECT_EQ(lines(doc, 132), 1);
    EXPECT_EQ(lines(doc, 134), 0);
}

// The deposit and its return are the money of a client's account: on a check with a client or a card's key
// the panel and the search list them and a touch puts one on; on a guest's check (neither) they are neither
// listed nor accepted. The cash order's item is on no check. The lists follow the check the screen stands on.
TEST_F(Sources, DepositItemsAreOfferedOnAClientsCheckOnly)
{
    const int guest = openCheck();
    const int client = openCheck();
    Db::Exec(QStringLiteral("update jrn_hd_checks set client_id=31 where id=:d"), {{"d", client}});
    const int card = openCheck();
    Db::Exec(QStringLiteral("update jrn_hd_checks set temp_key='K77' where id=:d"), {{"d", card}});
    const auto searched = [&](const QString &text) {
        AssortSearch::SearchByName(src.qrDictAssort, text, false, 3, 1, 1);
        const QList<int> ids = listed();
        AssortSearch::Restore(src.qrDictAssort);
        return ids;
    };
    struct Case {
        int doc;
        bool account;
    } cases[] = {{client, true}, {guest, false}, {card, true}};
    for (const Case &c : cases) {
        ASSERT_TRUE(ops.LocateCheck(c.doc)) << c.doc;
        src.FollowCheck();
        src.GroupChosen(QStringLiteral("5"));
        EXPECT_EQ(listed(), c.account ? (QList<int>{133, 132, 131}) : (QList<int>{131})) << c.doc;
        EXPECT_EQ(searched(QStringLiteral("епозит")), c.account ? (QList<int>{133, 132}) : QList<int>{})
            << c.doc;
        EXPECT_TRUE(searched(QStringLiteral("ордер")).isEmpty()) << c.doc;
        boxes.clear();
        EXPECT_EQ(src.ItemClick(132),
                  c.account ? TItemSources::Outcome::Added : TItemSources::Outcome::Refused)
            << c.doc;
        EXPECT_EQ(src.ItemClick(0, 1, 133),
                  c.account ? TItemSources::Outcome::Added : TItemSources::Outcome::Refused)
            << c.doc;
        EXPECT_EQ(src.ItemClick(134), TItemSources::Outcome::Refused) << c.doc;
        EXPECT_EQ(lines(c.doc, 132), c.account ? 1 : 0) << c.doc;
        EXPECT_EQ(lines(c.doc, 133), c.account ? 1 : 0) << c.doc;
        EXPECT_EQ(lines(c.doc, 134), 0) << c.doc;
    }
    EXPECT_EQ(lastText(), TItemSources::CashOperationItemText(QStringLiteral("Приходный ордер")));
}

// Only the cash order's item is a cash operation: a venue that keeps the service charge in the cash order's
// group still charges the service, and the group is on the panel with it.
TEST_F(Sources, GoodsInTheCashOrdersGroupStayGoods)
{
    Db::Exec(QStringLiteral("update dict_assortment set grp_id=50 where id=131"));
    Db::Exec(QStringLiteral("update dict_wallets set service_prc=10"));
    const int doc = openCheck();
    ASSERT_EQ(add(101, 2), TCheckOperations::Result::Done);
    const double goods =
        scalar(QStringLiteral("select sum(summa) from jrn_rc_checks where doc_id=:d"), {{"d", doc}})
            .toDouble();
    ASSERT_GT(goods, 0);
    EXPECT_NO_THROW(Db::Exec(QStringLiteral("execute procedure add_service_sum(:d)"), {{"d", doc}}));
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select sum(summa) from jrn_rc_checks where doc_id=:d and "
                                           "assort_id=131"),
                            {{"d", doc}})
                         .toDouble(),
                     NumRound(goods * 0.1, 2));
    // The group is on the panel now that it holds goods.
    Db::Exec(QStringLiteral("insert into dict_ws_groups (id, ws_id, grp_id) values (90, 1, 50)"));
    EXPECT_EQ(TItemSources::StartGroupOf(50, 1).current.toStdString(), "50");
    src.GroupChosen(QStringLiteral("50"));
    EXPECT_EQ(listed(), (QList<int>{131}));
    EXPECT_EQ(src.ItemClick(134), TItemSources::Outcome::Refused);
}

// Where the group panel starts: a start group with groups beneath it is the home; a leaf is chosen among the
// groups of its level; one the workstation does not sell (the group of cash operations, linked to it or not),
// or none, starts from the top.
TEST_F(Sources, StartGroupOfTheGroupPanel)
{
    Db::Exec(QStringLiteral("insert into dict_ws_groups (id, ws_id, grp_id) values (90, 1, 50)"));
    Db::Exec(
        QStringLiteral("insert into dict_groups (id, name, parent_id, attributes, tax_group) values (60, "
                       "'Склад', null, 0, 'А')"));
    struct Case {
        int root;
        const char *home, *current;
    } cases[] = {{0, "0", ""}, {1, "1", ""}, {2, "1", "2"}, {50, "0", ""}, {60, "0", ""}, {999, "0", ""}};
    for (const Case &c : cases) {
        const TItemSources::StartGroup start = TItemSources::StartGroupOf(c.root, 1);
        EXPECT_EQ(start.home.toStdString(), c.home) << c.root;
        EXPECT_EQ(start.current.toStdString(), c.current) << c.root;
    }
}

// A client's check holding his deposit keeps its account: taking the client off (the card's removal, the
// journal's client cell, or any statement) is refused while the deposit line stands, naming it; another
// client, a card's key, or the line deleted first, and the client goes.
TEST_F(Sources, TheClientOfACheckWithADepositStaysUntilTheDepositGoes)
{
    const int doc = openCheck();
    Db::Exec(QStringLiteral("update jrn_hd_checks set client_id=31 where id=:d"), {{"d", doc}});
    Db::Exec(QStringLiteral("insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) "
                            "values (:d, 132, 200, 1, 1, 200)"),
             {{"d", doc}});
    const auto setHeader = [&](const QString &set) {
        try {
            Db::Exec(QStringLiteral("update jrn_hd_checks set %1 where id=:d").arg(set), {{"d", doc}});
            return QString();
        } catch (const EFIBError &e) {
            return DbErrorExplanation(e.sqlCode(), e.message());
        }
    };
    EXPECT_EQ(
        setHeader(QStringLiteral("client_id=null, auto_discount=0")).toStdString(),
        "На счете есть «Депозит»: депозит стоит только на счете клиента или карты. Чтобы убрать клиента, "
        "сначала удалите строку «Депозит».");
    EXPECT_EQ(scalar(QStringLiteral("select client_id from jrn_hd_checks where id=:d"), {{"d", doc}}).toInt(),
              31);
    EXPECT_TRUE(setHeader(QStringLiteral("client_id=32")).isEmpty());
    EXPECT_TRUE(setHeader(QStringLiteral("temp_key='K7'")).isEmpty());
    EXPECT_TRUE(setHeader(QStringLiteral("client_id=null")).isEmpty()); // the key holds it
    EXPECT_FALSE(setHeader(QStringLiteral("temp_key=null")).isEmpty());
    Db::Exec(QStringLiteral("delete from jrn_rc_checks where doc_id=:d and assort_id=132"), {{"d", doc}});
    EXPECT_TRUE(setHeader(QStringLiteral("temp_key=null")).isEmpty());
}
