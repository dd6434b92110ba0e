#include "ExchangeFixture.h"

#include "core/DbErrorText.h"
#include "core/ExitSignals.h"
#include "core/UnitOfWork.h"
#include "exchange/DirectSync.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <ctime>
#include <functional>

namespace
{
using SimRow = SyncSimulator::Row;

class DirectSyncTest : public ExchangeFixture
{
protected:
    // A fingerprint of the dictionaries the tests change.
    QString snapshot()
    {
        QString s;
        for (const char *sql :
             {"select id, name, max_weight_modif from dict_groups order by id",
              "select id, assort_id, price from dict_price_list order by id",
              "select id, article from dict_articles order by id",
              "select id, name, ws_list from dict_posts order by id",
              "select id from dict_quick_menu order by id", "select id from dict_halls order by id"})
            for (const DbRow &r : Db::Select(QString::fromLatin1(sql)))
                for (auto it = r.begin(); it != r.end(); ++it)
                    s += it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char(';');
        return s;
    }
    int anyAssortId()
    {
        return Db::SelectOne(QStringLiteral("select min(id) as id from dict_assortment"))
            ->value("id")
            .toInt();
    }
    int anyGroupId()
    {
        return Db::SelectOne(QStringLiteral("select min(id) as id from dict_groups"))->value("id").toInt();
    }

    // The server's copy of the dictionaries: a changed group, a new one, one without id, prices, barcodes
    // under the request name, an empty quick menu.
    void serveDictionaries()
    {
        const QString a = QString::number(anyAssortId());
        const QString g = QString::number(anyGroupId());
        sim.setTable(QStringLiteral("dict_groups"),
                     {{{"id", g}, {"name", "Smith, John"}, {"max_weight_modif", "12,50"}},
                      {{"id", "900001"}, {"name", "Новая группа"}, {"max_weight_modif", "null"}},
                      {{"name", "Без кода"}}});
        sim.setTable(QStringLiteral("dict_posts"),
                     {{{"id", "900001"}, {"name", "Бармен"}, {"ws_list", "null"}},
                      {{"id", "900002"}, {"name", "Повар"}, {"ws_list", "NULL"}}});
        QList<SimRow> prices;
        for (int i = 0; i < 3; ++i)
            prices.append({{"id", QString::number(800000 + i)},
                           {"assort_id", a},
                           {"price", QStringLiteral("12,5%1").arg(i)}});
        sim.setTable(QStringLiteral("dict_price_list"), prices);
        sim.setTable(QStringLiteral("dict_artciles"),
                     {{{"id", "700001"}, {"article", "4600000000017"}, {"assort_id", a}}});
        sim.setTable(QStringLiteral("dict_quick_menu"), {});
        QList<SimRow> rates;
        for (const DbRow &r : Db::Select(QStringLiteral(
                 "select id, dat, currency_from_id, currency_to_id, rate from dict_exchange_rate")))
            rates.append({{"id", r.value("id").toString()},
                          {"dat", r.value("dat").toDate().toString(Qt::ISODate)},
                          {"currency_from_id", r.value("currency_from_id").toString()},
                          {"currency_to_id", r.value("currency_to_id").toString()},
                          {"rate", r.value("rate").toString()}});
        sim.setTable(QStringLiteral("dict_exchange_rate"), rates);
        // The workstations' groups as they are: a reply without this workstation's would be refused.
        QList<SimRow> wsGroups;
        for (const DbRow &r : Db::Select(QStringLiteral("select id, ws_id, grp_id from dict_ws_groups")))
            wsGroups.append({{"id", r.value("id").toString()},
                             {"ws_id", r.value("ws_id").toString()},
                             {"grp_id", r.value("grp_id").toString()}});
        sim.setTable(QStringLiteral("dict_ws_groups"), wsGroups);
        // Every other dictionary answers with a document without rows.
        for (const TSyncDictionary &d : SyncDictionaries())
            if (!sim.hasTable(d.request))
                sim.setTable(d.request, {}, d.table);
    }
};
} // namespace

TEST_F(DirectSyncTest, DictionariesDownloadedAndApplied)
{
    serveDictionaries();
    const int halls = Db::Select(QStringLiteral("select id from dict_halls")).size();
    ASSERT_TRUE(UpdateDictionaries());

    // Seventeen requests in order, the two misspelt names as the server knows them, ws_id and wallet.
    const auto frames = sim.frames();
    ASSERT_EQ(frames.size(), 17);
    EXPECT_EQ(frames[9].table, QStringLiteral("dict_time_dicsounts"));
    EXPECT_TRUE(
        frames[9].text.contains(QStringLiteral("\" ws_id=\"%1\" wallet=\"").arg(Settings::WorkStationID)));
    EXPECT_EQ(frames[15].table, QStringLiteral("dict_artciles"));
    EXPECT_TRUE(frames[2].text.endsWith(QStringLiteral("table_name=\"dict_posts\" ></get_table>")));

    const int g = anyGroupId();
    auto group =
        Db::SelectOne(QStringLiteral("select name, max_weight_modif from dict_groups where id = %1").arg(g));
    EXPECT_EQ(group->value("name").toString(), QStringLiteral("Smith, John")); // text keeps its comma
    EXPECT_DOUBLE_EQ(group->value("max_weight_modif").toDouble(), 12.5);
    auto added =
        Db::SelectOne(QStringLiteral("select name, max_weight_modif from dict_groups where id = 900001"));
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->value("max_weight_modif").isNull());
    EXPECT_TRUE(Db::SelectOne(QStringLiteral("select id from dict_groups where name = 'Без кода'")));
    EXPECT_TRUE(Db::SelectOne(QStringLiteral("select ws_list from dict_posts where id = 900001"))
                    ->value("ws_list")
                    .isNull());
    EXPECT_EQ(
        Db::SelectOne(QStringLiteral("select ws_list from dict_posts where id = 900002"))->value("ws_list"),
        QStringLiteral("NULL"));
    // Replaced tables: exactly the server's rows; the empty quick menu emptied; tables not served untouched.
    const auto prices = Db::Select(QStringLiteral("select id, price from dict_price_list order by id"));
    ASSERT_EQ(prices.size(), 3);
    EXPECT_DOUBLE_EQ(prices[1].value("price").toDouble(), 12.51);
    EXPECT_EQ(Db::Select(QStringLiteral("select id from dict_articles")).size(), 1);
    EXPECT_TRUE(Db::Select(QStringLiteral("select id from dict_quick_menu")).isEmpty());
    EXPECT_EQ(Db::Select(QStringLiteral("select id from dict_halls")).size(), halls);
    // The emptied dictionaries are named in the one message of the run.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().startsWith(
        QStringLiteral("Справочники обновлены.\n\nСервер прислал пустые справочники, они очищены:\n- ")))
        << boxes.lastText().toStdString();
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("- топ_меню (dict_quick_menu)")));
    const QString emptied =
        boxes.lastText().section(QStringLiteral("очищены:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    EXPECT_FALSE(emptied.contains(QStringLiteral("dict_price_list"))) << emptied.toStdString();
    // Each table applied with its rows before and after.
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("\n- цен (dict_price_list): 36 -> 3\n")));
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("\n- топ_меню (dict_quick_menu): 3 -> 0")));
}

// A reply that would leave the venue unable to sell changes nothing and says so; a dictionary it empties
// otherwise is named; a reply that is no document at all gives one message naming every table.
TEST_F(DirectSyncTest, EmptyPricesAreRefusedAndEmptiedTablesNamed)
{
    serveDictionaries();
    sim.setBody(QStringLiteral("dict_price_list"), "<dict_price_list></dict_price_list>");
    const int prices = Db::Select(QStringLiteral("select id from dict_price_list")).size();
    ASSERT_GT(prices, 0);
    ASSERT_FALSE(Db::Select(QStringLiteral("select id from dict_quick_menu")).isEmpty());

    EXPECT_FALSE(UpdateDictionaries());
    EXPECT_EQ(Db::Select(QStringLiteral("select id from dict_price_list")).size(), prices);
    EXPECT_TRUE(Db::Select(QStringLiteral("select id from dict_quick_menu")).isEmpty());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].kind, MsgKind::Warning);
    const QString text = boxes.lastText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Справочники обновлены не полностью.\n\n"
                                               "Не обновлены справочники (остались как были):\n"
                                               "- цен (dict_price_list): в ответе сервера нет ни одной цены, "
                                               "продавать было бы нечем\n\n"
                                               "Сервер прислал пустые справочники, они очищены:\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("- топ_меню (dict_quick_menu)"))) << text.toStdString();

    // Garbage for every table: one message naming all seventeen, nothing changed.
    const QString before = snapshot();
    for (const TSyncDictionary &d : SyncDictionaries())
        sim.setBody(d.request, "garbage <<");
    boxes.clear();
    EXPECT_FALSE(UpdateDictionaries());
    EXPECT_EQ(snapshot().toStdString(), before.toStdString());
    ASSERT_EQ(boxes.shown().size(), 1u);
    for (const TSyncDictionary &d : SyncDictionaries())
        EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("(%1): ответ сервера поврежден").arg(d.table)))
            << d.table.toStdString();
}

// A table is taken whole or not at all: a refused row keeps the whole price list, a reply without this
// workstation's groups is refused, and a thin reply the server means is taken and its counts named.
TEST_F(DirectSyncTest, ATableIsTakenWholeOrNotAtAllAndItsCountsNamed)
{
    serveDictionaries();
    const QString a = QString::number(anyAssortId());
    const auto pricesOf = [] {
        QString s;
        for (const DbRow &r : Db::Select(QStringLiteral("select id, price from dict_price_list order by id")))
            s += r.value("id").toString() + QLatin1Char('=') + r.value("price").toString() + QLatin1Char(';');
        return s;
    };
    const QString prices = pricesOf();
    ASSERT_EQ(Db::Select(QStringLiteral("select id from dict_price_list")).size(), 36);
    QList<SimRow> five;
    for (const char *price : {"-5.00", "1.0e+20", "не число", "12", "13"})
        five.append({{"id", QString::number(800000 + int(five.size()))}, {"assort_id", a}, {"price", price}});
    sim.setTable(QStringLiteral("dict_price_list"), five);
    // Groups of another workstation only: this one would have none.
    sim.setTable(QStringLiteral("dict_ws_groups"), {{{"id", "900001"}, {"ws_id", "99"}, {"grp_id", "2"}}});
    const int ownGroups = Db::Select(QStringLiteral("select id from dict_ws_groups where ws_id = 1")).size();
    ASSERT_GT(ownGroups, 0);
    const int allGroups = Db::Select(QStringLiteral("select id from dict_ws_groups")).size();

    EXPECT_FALSE(UpdateDictionaries());
    EXPECT_EQ(pricesOf().toStdString(), prices.toStdString());
    EXPECT_EQ(Db::Select(QStringLiteral("select id from dict_ws_groups where ws_id = 1")).size(), ownGroups);
    EXPECT_FALSE(Db::SelectOne(QStringLiteral("select id from dict_ws_groups where id = 900001")));
    ASSERT_EQ(boxes.shown().size(), 1u);
    QString text = boxes.lastText();
    EXPECT_TRUE(
        text.contains(QStringLiteral("- цен (dict_price_list): строка 3 из 5 (id=800002): колонка price: не "
                                     "число: \"не число\"\n")))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("- настроек групп (dict_ws_groups): в ответе сервера нет ни одной "
                                     "группы товаров этого рабочего места, продавать было бы нечем")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("dict_price_list): 36 ->"))) << text.toStdString();

    // One valid price: the server's to send. The message names the counts before and after.
    sim.setTable(QStringLiteral("dict_price_list"), {{{"id", "800000"}, {"assort_id", a}, {"price", "12"}}});
    sim.setTable(QStringLiteral("dict_ws_groups"), {{{"id", "900001"}, {"ws_id", "1"}, {"grp_id", "2"}}});
    boxes.clear();
    EXPECT_TRUE(UpdateDictionaries());
    EXPECT_EQ(Db::Select(QStringLiteral("select id from dict_price_list")).size(), 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    text = boxes.lastText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Справочники обновлены.\n\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n\nСтрок в справочниках (было -> стало):\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n- цен (dict_price_list): 36 -> 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n- настроек групп (dict_ws_groups): %1 -> 1").arg(allGroups)))
        << text.toStdString();
}

// The rates reply is applied as the server sent it: a currency it leaves without any rate keeps only its own
// last rate and is named, and the other currencies' new rates arrive all the same.
TEST_F(DirectSyncTest, ARateReplyRetiringACurrencyStillBringsTheOtherRates)
{
    serveDictionaries();
    // EUR has had two rates here; the server retired it and sends USD's rates with a new one, under the id
    // EUR's last rate had here.
    Db::Exec("insert into dict_currency (id, name, cash, attr_national) values (3, 'EUR', 1, 0)");
    Db::Exec("insert into dict_exchange_rate (id, dat, currency_from_id, currency_to_id, rate) values "
             "(50, '2024-01-01', 3, 1, 44.0)");
    Db::Exec("insert into dict_exchange_rate (id, dat, currency_from_id, currency_to_id, rate) values "
             "(51, '2024-02-01', 3, 1, 45.5)");
    const SimRow oldUsd{{"id", "1"},
                        {"dat", "2024-01-01"},
                        {"currency_from_id", "2"},
                        {"currency_to_id", "1"},
                        {"rate", "41,5"}};
    const SimRow newUsd{{"id", "51"},
                        {"dat", "2024-06-01"},
                        {"currency_from_id", "2"},
                        {"currency_to_id", "1"},
                        {"rate", "42,25"}};
    sim.setTable(QStringLiteral("dict_exchange_rate"), {oldUsd, newUsd});
    const auto rates = [](int currency) {
        QStringList out;
        for (const DbRow &r : Db::Select(QStringLiteral("select dat, rate from dict_exchange_rate where "
                                                        "currency_from_id = %1 order by dat")
                                             .arg(currency)))
            out << r.value("dat").toDate().toString(Qt::ISODate) + QLatin1Char(' ') +
                       QString::number(r.value("rate").toDouble(), 'f', 2);
        return out.join(QStringLiteral(", ")).toStdString();
    };
    const QString kept =
        QStringLiteral("В ответе сервера нет курса этих валют, оставлен их последний курс:\n- ");

    // Nothing was lost: the run is complete, the kept rate named.
    EXPECT_TRUE(UpdateDictionaries());
    EXPECT_EQ(rates(2), "2024-01-01 41.50, 2024-06-01 42.25");
    EXPECT_EQ(rates(3), "2024-02-01 45.50");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].kind, MsgKind::Warning);
    EXPECT_TRUE(boxes.lastText().startsWith(QStringLiteral("Справочники обновлены.\n\n")))
        << boxes.lastText().toStdString();
    EXPECT_TRUE(boxes.lastText().contains(kept + QStringLiteral("EUR")) &&
                !boxes.lastText().contains(QStringLiteral("USD")))
        << boxes.lastText().toStdString();

    // The next run, the same: EUR keeps that one rate. A reply without any rate: each keeps its last one.
    boxes.clear();
    EXPECT_TRUE(UpdateDictionaries());
    EXPECT_EQ(rates(3), "2024-02-01 45.50");
    sim.setTable(QStringLiteral("dict_exchange_rate"), {});
    boxes.clear();
    EXPECT_TRUE(UpdateDictionaries());
    EXPECT_EQ(rates(2), "2024-06-01 42.25");
    EXPECT_EQ(rates(3), "2024-02-01 45.50");
    EXPECT_TRUE(boxes.lastText().contains(kept + QStringLiteral("EUR\n- USD")))
        << boxes.lastText().toStdString();
}

TEST_F(DirectSyncTest, BrokenTablesAndRowsLeaveTheirTablesAsTheyWere)
{
    serveDictionaries();
    const QString before = snapshot();
    const int pricesBefore =
        Db::Select(QStringLiteral("select id, price from dict_price_list order by id")).size();

    // The connection dropped at each point of the download: nothing applied at all.
    for (int k = 0; k < 17; ++k) {
        SCOPED_TRACE(k);
        sim.clearFaults();
        sim.setFault(SyncSimulator::Fault::DropMidReply, {}, sim.requestCount() + k, 1);
        boxes.clear();
        EXPECT_FALSE(UpdateDictionaries());
        EXPECT_EQ(snapshot().toStdString(), before.toStdString());
    }
    sim.clearFaults();

    // A malformed price list and a refused barcode row: both tables stay as they were, the others apply,
    // and the final message names the tables that failed and why.
    const QString a = QString::number(anyAssortId());
    const int articlesBefore = Db::Select(QStringLiteral("select id from dict_articles")).size();
    sim.setBody(QStringLiteral("dict_price_list"),
                "<dict_price_list><row id=\"1\" price=\"2\"></dict_price_list>");
    sim.setTable(QStringLiteral("dict_artciles"), {{{"id", "700001"}, {"article", "A1"}, {"assort_id", a}},
                                                   {{"id", "700002"}, {"article", "A2"}},
                                                   {{"id", "700003"}, {"article", "A3"}, {"assort_id", a}}});
    boxes.clear();
    EXPECT_FALSE(UpdateDictionaries());
    EXPECT_EQ(Db::Select(QStringLiteral("select id, price from dict_price_list order by id")).size(),
              pricesBefore);
    EXPECT_EQ(Db::Select(QStringLiteral("select id from dict_articles order by id")).size(), articlesBefore);
    EXPECT_TRUE(Db::SelectOne(QStringLiteral("select id from dict_groups where id = 900001")));
    // One message, in Russian: the engine's own text stays in the log.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().startsWith(QStringLiteral(
        "Справочники обновлены не полностью.\n\nНе обновлены справочники (остались как "
        "были):\n- цен (dict_price_list): ответ сервера поврежден, подробности в "
        "sync_log.txt\n- штрих-кодов (dict_articles): строка 2 из 3 (id=700002): колонка assort_id: ")))
        << boxes.lastText().toStdString();
    EXPECT_FALSE(boxes.lastText().contains(QStringLiteral("error"), Qt::CaseInsensitive));
    EXPECT_TRUE(log().contains(QStringLiteral(": XML parse error - ")));
    EXPECT_TRUE(log().contains(
        QStringLiteral("\r\nsql: insert into dict_articles (id, article) values (:id, :article)")));

    // A missing reply file leaves its table alone; a row with a name that is not an identifier is refused.
    QFile::remove(dataFile(QStringLiteral("dict_halls.txt")));
    auto c = client(true);
    EXPECT_TRUE(c->UpdateTable(QStringLiteral("dict_halls"), QStringLiteral("id"), true));
    sim.setTable(QStringLiteral("dict_groups"), {{{"id", "1"}, {"name-1", "x"}}});
    ASSERT_TRUE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_groups"), QString()));
    boxes.clear();
    EXPECT_FALSE(c->UpdateTable(QStringLiteral("dict_groups"), QStringLiteral("id"), false));
    EXPECT_FALSE(c->LastOutcome.failed);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(c->LastOutcome.refused, 1);
    EXPECT_EQ(c->LastOutcome.rowError,
              QStringLiteral("строка 1 из 1 (id=1): недопустимое имя колонки \"name-1\""));

    // A reply of more rows than may be held is refused as it is read, the table left as it was.
    sim.setTable(QStringLiteral("dict_groups"), {{{"id", "900101"}}, {{"id", "900102"}}, {{"id", "900103"}}});
    ASSERT_TRUE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_groups"), QString()));
    c->MaxReplyRows = 2;
    EXPECT_FALSE(c->UpdateTable(QStringLiteral("dict_groups"), QStringLiteral("id"), false));
    EXPECT_EQ(c->LastOutcome.why.simplified(),
              QStringLiteral("в ответе сервера больше 2 строк или 8 000 000 значений"));
    EXPECT_FALSE(Db::SelectOne(QStringLiteral("select id from dict_groups where id = 900101")));
}

TEST_F(DirectSyncTest, AmbiguousKeysWarnOncePerTable)
{
    auto c = client(true);
    const auto groups = Db::Select(QStringLiteral("select id, name from dict_groups order by id"));
    ASSERT_GE(groups.size(), 3);
    // Each row's key matches one group and its secondary key another: two rows, one warning.
    QList<SimRow> rows;
    for (int i = 0; i < 2; ++i)
        rows.append({{"id", groups[i].value("id").toString()}, {"name", groups[2].value("name").toString()}});
    sim.setTable(QStringLiteral("dict_groups"), rows);
    ASSERT_TRUE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_groups"), QString()));
    EXPECT_TRUE(c->UpdateTable(QStringLiteral("dict_groups"), QStringLiteral("id;name"), false));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].kind, MsgKind::Warning);
    EXPECT_EQ(boxes.lastText(),
              QStringLiteral("Обнаружены некритичные ошибки при обновлении таблицы dict_groups"));
    EXPECT_EQ(
        log().count(QStringLiteral(": Ambiguous primary/seconrady keys found on table dict_groups; prim=")),
        2);
}

TEST_F(DirectSyncTest, ProgramKilledWhileApplyingChangesNothing)
{
    // The child applies the downloaded dictionaries and dies while the price list is being applied.
    serveDictionaries();
    db().db().Close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TL_EXCHANGE_CHILD_DB"), db().path());
    env.insert(QStringLiteral("TL_EXCHANGE_CHILD_PORT"), QString::number(m_port));
    env.insert(QStringLiteral("TL_EXCHANGE_CHILD_FOLDER"), m_dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ExchangeChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 77) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(sim.requestCount(), 17);
    db().db().Open();
    EXPECT_FALSE(Db::SelectOne(QStringLiteral("select id from dict_groups where id = 900001")));
    EXPECT_FALSE(Db::SelectOne(QStringLiteral("select id from dict_posts where id = 900001")));
    // The next run completes.
    db().db().Close();
    ASSERT_TRUE(UpdateDictionaries());
    db().db().Open();
    EXPECT_TRUE(Db::SelectOne(QStringLiteral("select id from dict_groups where id = 900001")));
    EXPECT_EQ(Db::Select(QStringLiteral("select id from dict_price_list")).size(), 3);
}

// Runs only inside the child process of the test above.
TEST(ExchangeChild, ApplyAndDie)
{
    const QString path = qEnvironmentVariable("TL_EXCHANGE_CHILD_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "run by DirectSyncTest.ProgramKilledWhileApplyingChangesNothing";
    setProgramFolder(qEnvironmentVariable("TL_EXCHANGE_CHILD_FOLDER"));
    Settings::DatabaseName = path;
    Settings::SyncURL = QStringLiteral("127.0.0.1");
    Settings::SyncPort = qEnvironmentVariable("TL_EXCHANGE_CHILD_PORT");
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    class Killer : public IProgressWindow
    {
    public:
        void setCaption(const QString &) override {}
        void setLabel(const QString &text) override
        {
            if (text == QStringLiteral("Обновляется справочник цен"))
                std::_Exit(77);
        }
    };
    setProgressWindowFactory([] { return std::make_unique<Killer>(); });
    UpdateDictionaries();
    setProgressWindowFactory({});
    FAIL() << "the price list was never applied";
}

TEST_F(DirectSyncTest, RowsHeldByAnotherWorkstationAreReportedNotWaitedFor)
{
    serveDictionaries();
    const int g = anyGroupId();
    auto other = db().connect();
    TFibTransaction tr;
    tr.setDefaultDatabase(other.get());
    tr.StartTransaction();
    other->ExecuteImmediate(QStringLiteral("update dict_groups set name = 'held' where id = %1").arg(g), &tr);
    EXPECT_FALSE(UpdateDictionaries());
    tr.Rollback();
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The held row is skipped and named; the table's other rows and the other tables are applied.
    EXPECT_TRUE(boxes.lastText().contains(
        QStringLiteral("Не приняты строки справочников (пропущены, остальные строки приняты):\n- групп "
                       "товаров (dict_groups): не принято строк: 1 из 3\n    строка 1 из 3 (id=%1): Данные "
                       "заняты другим пользователем.")
            .arg(g)))
        << boxes.lastText().toStdString();
    EXPECT_TRUE(Db::SelectOne(QStringLiteral("select id from dict_groups where id = 900001")));
    EXPECT_EQ(Db::Select(QStringLiteral("select id from dict_price_list")).size(), 3);
}

// What each hostile or broken reply applies, and what the run's one message says of it. A replaced table is
// taken whole or not at all; a keyed table skips a refused row and takes the others; a rate that is not a
// number above zero is left out, and a currency left without a rate keeps its last one.
TEST_F(DirectSyncTest, HostileRepliesTable)
{
    const auto longText = QString(30, QLatin1Char('x'));
    const auto ratesOfUsd = [] {
        QStringList out;
        for (const DbRow &r : Db::Select(QStringLiteral(
                 "select rate from dict_exchange_rate where currency_from_id = 2 order by dat, id")))
            out << QString::number(r.value("rate").toDouble(), 'f', 2);
        return out.join(QStringLiteral(", "));
    };
    const auto rateRow = [](const char *rate) {
        return QList<SimRow>{{{"id", "2"},
                              {"dat", QDate::currentDate().toString(Qt::ISODate)},
                              {"currency_from_id", "2"},
                              {"currency_to_id", "1"},
                              {"rate", rate}}};
    };
    const QString rateRefused = QStringLiteral("курсов валют (dict_exchange_rate): не принято строк: 1 из "
                                               "1\n    строка 1 из 1 (id=2): колонка rate: курс "
                                               "должен быть числом больше нуля");
    const QString usdKept = QStringLiteral("оставлен их последний курс:\n- USD");
    struct Case {
        const char *name;
        std::function<void()> serve; // the replies that differ from the server's usual copy
        std::function<QString()> applied;
        QString expectedApplied;
        QStringList message; // texts the run's message holds
        bool complete; // "Справочники обновлены." rather than "... не полностью."
    };
    const QList<Case> cases{
        {"a keyed table's row too long for its column",
         [&] {
             sim.setTable(QStringLiteral("dict_assortment"),
                          {{{"id", "101"}, {"name", "Переименован"}},
                           {{"id", "900001"}, {"name", "Новый"}},
                           {{"id", "900002"}, {"name", "Длинный"}, {"unit_name", longText}}});
         },
         [] {
             QStringList out;
             for (const DbRow &r : Db::Select(QStringLiteral(
                      "select id, name from dict_assortment where id in (101, 900001, 900002) order by id")))
                 out << r.value("id").toString() + QLatin1Char('=') + r.value("name").toString();
             return out.join(QStringLiteral(", "));
         },
         QStringLiteral("101=Переименован, 900001=Новый"),
         {QStringLiteral(
             "Не приняты строки справочников (пропущены, остальные строки приняты):\n- товаров "
             "(dict_assortment): не принято строк: 1 из 3\n    строка 3 из 3 (id=900002): колонка "
             "unit_name: текст длиннее 20 знаков (30)")},
         false},
        {"a keyed table's row with a column the table has not",
         [&] {
             sim.setTable(QStringLiteral("dict_posts"),
                          {{{"id", "900001"}, {"name", "Бармен"}},
                           {{"id", "900003"}, {"name", "Повар"}, {"bogus", "1"}}});
         },
         [] {
             QStringList out;
             for (const DbRow &r : Db::Select(
                      QStringLiteral("select id from dict_posts where id in (900001, 900003) order by id")))
                 out << r.value("id").toString();
             return out.join(QStringLiteral(", "));
         },
         QStringLiteral("900001"),
         {QStringLiteral("должностей (dict_posts): не принято строк: 1 из 2\n    строка 2 из 2 (id=900003): "
                         "колонка bogus: такой колонки нет в таблице")},
         false},
        {"a keyed table's row naming its key twice, in another case",
         [&] {
             sim.setBody(QStringLiteral("dict_posts"),
                         "<dict_posts><row id=\"900001\" name=\"Бармен\"/><row id=\"900003\" "
                         "ID=\"900004\" name=\"Повар\"/></dict_posts>");
         },
         [] {
             QStringList out;
             for (const DbRow &r : Db::Select(QStringLiteral(
                      "select id from dict_posts where id in (900001, 900003, 900004) order by id")))
                 out << r.value("id").toString();
             return out.join(QStringLiteral(", "));
         },
         QStringLiteral("900001"),
         {QStringLiteral("должностей (dict_posts): не принято строк: 1 из 2\n    строка 2 из 2 (id=900003): "
                         "колонка ID: колонка названа дважды")},
         false},
        {"a reply declaring an entity that adds a row before one of too many attributes",
         [&] {
             sim.setBody(QStringLiteral("dict_posts"),
                         "<!DOCTYPE dict_posts [<!ENTITY r \"<row id='900011' name='Бармен'/>\">]><dict_posts>"
                         "&r;<row id=\"900012\" name=\"Широкая\" access_rights=\"null\" ws_list=\"null\" "
                         "rep_item_id=\"null\" x0=\"1\" x1=\"1\"/></dict_posts>");
         },
         [] {
             QStringList out;
             for (const DbRow &r : Db::Select(
                      QStringLiteral("select id from dict_posts where id in (900011, 900012) order by id")))
                 out << r.value("id").toString();
             return out.join(QStringLiteral(", "));
         },
         QString(),
         {QStringLiteral("- должностей (dict_posts): ответ сервера поврежден")},
         false},
        {"a keyed table's row of a thousand unknown attributes",
         [&] {
             QByteArray wide = "<dict_halls><row id=\"900001\" name=\"Терраса\"/><row id=\"900002\"";
             for (int i = 0; i < 1000; ++i)
                 wide += " a" + QByteArray::number(i) + "=\"1\"";
             sim.setBody(QStringLiteral("dict_halls"), wide + "/></dict_halls>");
         },
         [] {
             QStringList out;
             for (const DbRow &r : Db::Select(
                      QStringLiteral("select id from dict_halls where id in (900001, 900002) order by id")))
                 out << r.value("id").toString();
             return out.join(QStringLiteral(", "));
         },
         QStringLiteral("900001"),
         {QStringLiteral(
             "залов (dict_halls): не принято строк: 1 из 2\n    строка 2 из 2 (id=900002): колонка "
             "a0: такой колонки нет в таблице")},
         false},
        {"a replaced table's row with a column the table has not",
         [&] {
             sim.setTable(QStringLiteral("dict_price_list"),
                          {{{"id", "800000"}, {"assort_id", "101"}, {"price", "12"}},
                           {{"id", "800001"}, {"assort_id", "101"}, {"price", "13"}, {"bogus", "1"}}});
         },
         [] {
             return Db::SelectOne(QStringLiteral("select count(*) as n from dict_price_list"))
                 ->value("n")
                 .toString();
         },
         QStringLiteral("3"), // as the run before left it
         {QStringLiteral(
             "- цен (dict_price_list): строка 2 из 2 (id=800001): колонка bogus: такой колонки нет в "
             "таблице\n")},
         false},
        {"a rate of 0",
         [&] { sim.setTable(QStringLiteral("dict_exchange_rate"), rateRow("0")); },
         ratesOfUsd,
         QStringLiteral("41.50"),
         {rateRefused, usdKept},
         false},
        {"a rate of -41.5",
         [&] { sim.setTable(QStringLiteral("dict_exchange_rate"), rateRow("-41,5")); },
         ratesOfUsd,
         QStringLiteral("41.50"),
         {rateRefused, usdKept},
         false},
        {"a rate that is no number",
         [&] { sim.setTable(QStringLiteral("dict_exchange_rate"), rateRow("null")); },
         ratesOfUsd,
         QStringLiteral("41.50"),
         {rateRefused, usdKept},
         false},
        {"groups of this workstation that name no existing group",
         [&] {
             sim.setTable(QStringLiteral("dict_ws_groups"),
                          {{{"id", "900001"}, {"ws_id", "1"}, {"grp_id", "999999"}},
                           {{"id", "900002"}, {"ws_id", "99"}, {"grp_id", "2"}}});
         },
         [] {
             return Db::SelectOne(
                        QStringLiteral("select count(*) as n from dict_ws_groups where id >= 900001"))
                 ->value("n")
                 .toString();
         },
         QStringLiteral("0"),
         {QStringLiteral(
             "- настроек групп (dict_ws_groups): в ответе сервера нет ни одной группы товаров этого "
             "рабочего места, продавать было бы нечем")},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serveDictionaries();
        c.serve();
        boxes.clear();
        EXPECT_EQ(UpdateDictionaries(), c.complete);
        EXPECT_EQ(c.applied().toStdString(), c.expectedApplied.toStdString());
        ASSERT_EQ(boxes.shown().size(), 1u);
        const QString text = boxes.lastText();
        EXPECT_TRUE(text.startsWith(c.complete ? QStringLiteral("Справочники обновлены.\n")
                                               : QStringLiteral("Справочники обновлены не полностью.\n")))
            << text.toStdString();
        for (const QString &m : c.message)
            EXPECT_TRUE(text.contains(m)) << m.toStdString() << "\n--- in ---\n" << text.toStdString();
        // Each refusal is named once, without the database's words twice.
        EXPECT_LE(text.count(QStringLiteral("база данных отказала")), 1) << text.toStdString();
    }
}

namespace
{
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
} // namespace

// A small reply of one row with very many attributes is refused at once, in time linear in their number.
TEST_F(DirectSyncTest, ARowOfManyUnknownAttributesIsRefusedInLinearTime)
{
    auto c = client(true);
    const QByteArray a = QByteArray::number(anyAssortId());
    const auto refuse = [&](int n, int times) {
        QByteArray body = "<dict_price_list><row id=\"800000\" assort_id=\"" + a +
                          "\" price=\"12\"/><row id=\"800001\" assort_id=\"" + a + "\"";
        for (int i = 0; i < n; ++i)
            body += " x" + QByteArray::number(i) + "=\"1\"";
        sim.setBody(QStringLiteral("dict_price_list"), body + "/></dict_price_list>");
        double best = 1e9;
        for (int k = 0; k < times; ++k) {
            EXPECT_TRUE(c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_price_list"), {}));
            const double t0 = cpuSeconds();
            EXPECT_FALSE(c->UpdateTable(QStringLiteral("dict_price_list"), QString(), true));
            best = std::min(best, cpuSeconds() - t0);
            EXPECT_EQ(c->LastOutcome.why,
                      QStringLiteral("строка 2 из 2 (id=800001): колонка x0: такой колонки нет в таблице"));
        }
        return best;
    };
    EXPECT_LT(refuse(150000, 1), 2.0);
    const double t10 = refuse(10000, 3), t40 = refuse(40000, 3);
    // Four times the attributes, at most eight times the time (the square would be sixteen), beyond the
    // clock's grain.
    EXPECT_LT(t40, 8 * t10 + 0.02) << t10 << " s for 10 000, " << t40 << " s for 40 000";
    EXPECT_EQ(Db::SelectOne(QStringLiteral("select count(*) as n from dict_price_list"))->value("n").toInt(),
              36);
}

namespace
{
// The progress window of a run: records when each label came and, once asked to, answers Cancel while the
// price list is applied.
struct ProgressRecord {
    bool cancel = false;
    QElapsedTimer sincePrices; // started at the price list's label
    qint64 pricesMs = -1;      // how long the price list took to apply, when it was not cancelled
    QElapsedTimer sinceCancel; // started at the first Cancel answered
};
class RecordingWindow : public IProgressWindow
{
public:
    explicit RecordingWindow(ProgressRecord *r) : m_r(r) {}
    void setCaption(const QString &) override {}
    void setLabel(const QString &text) override
    {
        m_prices = text == QStringLiteral("Обновляется справочник цен");
        if (m_prices)
            m_r->sincePrices.start();
        else if (m_r->sincePrices.isValid() && m_r->pricesMs < 0)
            m_r->pricesMs = m_r->sincePrices.elapsed();
    }
    bool cancelRequested() override
    {
        if (!m_r->cancel || !m_prices)
            return false;
        if (!m_r->sinceCancel.isValid())
            m_r->sinceCancel.start();
        return true;
    }

private:
    ProgressRecord *m_r;
    bool m_prices = false;
};
} // namespace

// Cancel, pressed while a long price list is applied, ends the run in less than half the time the list takes
// to apply, and leaves every dictionary as it was.
TEST_F(DirectSyncTest, CancelEndsARunningDownloadAtOnce)
{
    serveDictionaries();
    QList<SimRow> prices;
    const QString a = QString::number(anyAssortId());
    for (int i = 0; i < 40000; ++i)
        prices.append({{"id", QString::number(800000 + i)}, {"assort_id", a}, {"price", "12"}});
    sim.setTable(QStringLiteral("dict_price_list"), prices);
    ProgressRecord record;
    setProgressWindowFactory([&record] { return std::make_unique<RecordingWindow>(&record); });
    // The reference: the same price list applied to the end.
    ASSERT_TRUE(UpdateDictionaries());
    const qint64 pricesMs = record.pricesMs;
    ASSERT_GT(pricesMs, 0);
    // The usual small price list again, so that what Cancel puts back is small and the wait measured is the
    // wait for Cancel to be heard.
    serveDictionaries();
    ASSERT_TRUE(UpdateDictionaries());
    const QString before = snapshot();

    sim.setTable(QStringLiteral("dict_price_list"), prices);
    sim.setTable(QStringLiteral("dict_groups"), {{{"id", "900005"}, {"name", "Отменённая"}}});
    record = ProgressRecord();
    record.cancel = true;
    boxes.clear();
    EXPECT_FALSE(UpdateDictionaries());
    ASSERT_TRUE(record.sinceCancel.isValid()) << "Cancel was never asked while the price list was applied";
    const qint64 latency = record.sinceCancel.elapsed();
    setProgressWindowFactory({});
    EXPECT_LT(latency * 2, pricesMs) << latency << " ms after Cancel; the list takes " << pricesMs;
    EXPECT_EQ(snapshot().toStdString(), before.toStdString());
    EXPECT_FALSE(Db::SelectOne(QStringLiteral("select id from dict_groups where id = 900005")));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(),
              QStringLiteral("Обновление справочников прервано, справочники остались как были."));
}

// One log entry keeps the start of a statement however long it is, and its length.
TEST_F(DirectSyncTest, ALogEntryIsCutToItsBound)
{
    auto c = client();
    const QString head =
        QStringLiteral(": Update error on table dict_price_list - refused\r\nsql: insert into "
                       "dict_price_list (");
    QString entry(64 * 1024 * 1024, QLatin1Char('x')); // a statement of 64 MB
    entry.replace(0, head.size(), head);
    c->WriteLog(entry);
    c.reset();
    const QString text = log();
    EXPECT_LT(text.size(), 4000 + 200);
    EXPECT_TRUE(text.contains(QStringLiteral("sql: insert into dict_price_list (xxx")));
    EXPECT_TRUE(text.contains(QStringLiteral(" ... (67108864 characters in all)\r\n")))
        << text.right(100).toStdString();
}

// SIGTERM while the dictionaries are applied ends the run as it ends the program anywhere else: the exit path
// runs, the run stops without keeping anything of it.
TEST_F(DirectSyncTest, TermSignalEndsABusyDownload)
{
    serveDictionaries();
    QList<SimRow> prices;
    const QString a = QString::number(anyAssortId());
    for (int i = 0; i < 6000; ++i)
        prices.append({{"id", QString::number(800000 + i)}, {"assort_id", a}, {"price", "12"}});
    sim.setTable(QStringLiteral("dict_price_list"), prices);
    const QString before = snapshot();
    db().db().Close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TL_EXCHANGE_TERM_DB"), db().path());
    env.insert(QStringLiteral("TL_EXCHANGE_CHILD_PORT"), QString::number(m_port));
    env.insert(QStringLiteral("TL_EXCHANGE_CHILD_FOLDER"), m_dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ExchangeTermChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    while (!out.contains("applying prices") && child.waitForReadyRead(60000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("applying prices")) << out.data();
    child.terminate();
    // A hang of minutes is what this catches; the run stops within a tenth of a second of the signal.
    const bool ended = child.waitForFinished(30000);
    if (!ended)
        child.kill(), child.waitForFinished();
    out += child.readAllStandardOutput();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(out.contains("exit path")) << out.data();
    EXPECT_TRUE(out.contains("run stopped: 0")) << out.data();
    db().db().Open();
    EXPECT_EQ(snapshot().toStdString(), before.toStdString());
}

// Runs only inside the child process of the test above.
TEST(ExchangeTermChild, ApplyUntilTerminated)
{
    const QString path = qEnvironmentVariable("TL_EXCHANGE_TERM_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "run by DirectSyncTest.TermSignalEndsABusyDownload";
    InstallExitSignals([] {
        std::puts("exit path");
        std::fflush(stdout);
    });
    setProgramFolder(qEnvironmentVariable("TL_EXCHANGE_CHILD_FOLDER"));
    Settings::DatabaseName = path;
    Settings::SyncURL = QStringLiteral("127.0.0.1");
    Settings::SyncPort = qEnvironmentVariable("TL_EXCHANGE_CHILD_PORT");
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    // As the program's progress window: it lets the event loop run when asked for Cancel.
    class Window : public IProgressWindow
    {
    public:
        void setCaption(const QString &) override {}
        void setLabel(const QString &text) override
        {
            if (text == QStringLiteral("Обновляется справочник цен")) {
                std::puts("applying prices");
                std::fflush(stdout);
            }
        }
        bool cancelRequested() override
        {
            QCoreApplication::processEvents();
            return false;
        }
    };
    setProgressWindowFactory([] { return std::make_unique<Window>(); });
    const bool result = UpdateDictionaries();
    setProgressWindowFactory({});
    std::printf("run stopped: %d\n", int(result));
    std::fflush(stdout);
    std::_Exit(0);
}

namespace
{
// A progress window whose Cancel is pressed as soon as the dictionaries are being applied.
class CancelWhileApplying : public IProgressWindow
{
public:
    void setCaption(const QString &) override {}
    void setLabel(const QString &text) override
    {
        m_applying = m_applying || text.startsWith(QStringLiteral("Обновляется справочник"));
    }
    bool cancelRequested() override { return m_applying; }

private:
    bool m_applying = false;
};
} // namespace

// Cancel pressed while small dictionaries are applied (each quicker than the wait between two askings of
// its rows) is heard all the same: nothing of the run is kept.
TEST_F(DirectSyncTest, CancelWhileSmallDictionariesApplyKeepsNothing)
{
    serveDictionaries();
    sim.setTable(QStringLiteral("dict_groups"), {{{"id", "900005"}, {"name", "Отменённая"}}});
    const QString before = snapshot();
    setProgressWindowFactory([] { return std::make_unique<CancelWhileApplying>(); });
    boxes.clear();
    EXPECT_FALSE(UpdateDictionaries());
    setProgressWindowFactory({});
    EXPECT_FALSE(Db::SelectOne(QStringLiteral("select id from dict_groups where id = 900005")));
    EXPECT_EQ(snapshot().toStdString(), before.toStdString());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(),
              QStringLiteral("Обновление справочников прервано, справочники остались как были."));
}

// The database itself refuses a rate of 0 or below from any writer (the rates window, a script), and the
// person is told in plain words that the value is not allowed, not asked to write down the server's text.
TEST_F(DirectSyncTest, ARateNotAboveZeroFromAnyWriterIsRefusedInPlainWords)
{
    for (const char *rate : {"0", "-41.5"}) {
        SCOPED_TRACE(rate);
        try {
            Db::Exec(QStringLiteral("insert into dict_exchange_rate (id, dat, currency_from_id, currency_to_id, "
                                    "rate) values (99999, current_date, 2, 1, %1)")
                         .arg(QLatin1String(rate)));
            ADD_FAILURE() << "the rate was stored";
        } catch (const EFIBError &e) {
            EXPECT_TRUE(FormatDbError(e.sqlCode(), e.message(), false)
                            .startsWith(QStringLiteral(
                                "Вы попытались ввести в одну из колонок недопустимое значение.")))
                << FormatDbError(e.sqlCode(), e.message(), false).toStdString();
        }
    }
}
