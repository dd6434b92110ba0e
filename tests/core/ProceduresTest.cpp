// The database's procedures and functions on small checks of the demo venue: the results the
// order-taking, closing, journal, hall-map and dictionary windows rely on.
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

namespace
{

double num(const QString &sql)
{
    return FibExecQuery(sql).toDouble();
}

class Procedures : public ::testing::Test
{
protected:
    // Demo ids: workstation 1, wallet 1 (service 10 %), cashier 21, waiter 22, clients 31 (category 30,
    // credit limit 1000) and 32 (bonus client, 3 %); items 101 (85), 111 (40), 141 billiards (group without
    // service charge), 131 service, 132 deposit, 133 return of deposit; dishes' group 2 is under group 1.
    void SetUp() override
    {
        t.exec("insert into jrn_work_days (id, wallet_id, employee_id) values (1, 1, 21);\n"
               "insert into jrn_hd_checks (id, num, work_day_id, wallet_id, ws_id, currency_id, employee_id, "
               "table_id, type_price_id) values (1, '100210001', 1, 1, 1, 1, 21, 1, 3);\n"
               "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) "
               "values (1, 101, 2, 85, 85, 170);\n"
               "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) "
               "values (1, 111, 1, 40, 40, 40);\n"
               "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) "
               "values (1, 141, 30, 2, 2, 60);\n"
               "alter sequence gen_id_jrn_hd_checks restart with 100;\n");
    }
    // A closed check of the client with one row and, optionally, a payment of the given kind.
    void closedCheck(int id, int client, int item, double summa, int payKind = 0, double paid = 0)
    {
        t.exec(
            QStringLiteral("insert into jrn_hd_checks (id, work_day_id, currency_id, client_id, closed) "
                           "values (%1, 1, 1, %2, 1);\n"
                           "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) "
                           "values (%1, %3, %4, 1, 1, %4);\n")
                .arg(id)
                .arg(client)
                .arg(item)
                .arg(summa));
        if (payKind > 0)
            t.exec(
                QStringLiteral("insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate, "
                               "currency_id) values (%1, %2, %3, 1, 1);")
                    .arg(id)
                    .arg(payKind)
                    .arg(paid));
    }
    TempDatabase t{TempDatabase::SchemaAndDemo};
};

TEST_F(Procedures, SetDiscountRepricesRowsAndHeader)
{
    t.exec("execute procedure set_discount(1, 10, 3);");
    EXPECT_DOUBLE_EQ(num("select price from jrn_rc_checks where doc_id = 1 and assort_id = 101"), 76.5);
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 101"), 153.0);
    EXPECT_DOUBLE_EQ(num("select discount from jrn_rc_checks where doc_id = 1 and assort_id = 141"), 10.0);
    EXPECT_DOUBLE_EQ(num("select summa from jrn_hd_checks where id = 1"), 243.0);
    EXPECT_DOUBLE_EQ(num("select sum_discount from jrn_hd_checks where id = 1"), 27.0);
    EXPECT_DOUBLE_EQ(num("select discount from jrn_hd_checks where id = 1"), 10.0);

    // A group without discounts keeps its prices; the deposit item (on a client's check) never takes one.
    t.exec("update dict_groups set attributes = 8 where id = 3;\n"
           "update jrn_hd_checks set client_id = 31 where id = 1;\n"
           "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) values (1, 132, "
           "100, 1, 1, 100);\n"
           "execute procedure set_discount(1, 20, 3);");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 111"), 40.0);
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 132"), 100.0);
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 101"), 136.0);

    // Back to no discount: list prices again; a check marked "no discount" takes none.
    t.exec("execute procedure set_discount(1, null, 3);");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_hd_checks where id = 1"), 370.0);
    t.exec(
        "update jrn_hd_checks set no_discount = 1 where id = 1; execute procedure set_discount(1, 15, 3);");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_hd_checks where id = 1"), 370.0);
}

TEST_F(Procedures, ServiceChargeRowFollowsTheCheck)
{
    t.exec("execute procedure add_service_sum(1);");
    // 10 % of the dishes and coffee (210); billiards' group is left out of the service charge.
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 131"), 21.0);
    EXPECT_DOUBLE_EQ(num("select summa from jrn_hd_checks where id = 1"), 291.0);
    t.exec("execute procedure add_service_sum(1);");
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_rc_checks where doc_id = 1 and assort_id = 131").toInt(),
              1);
    // A discount lowers the service charge with the sum; it is taken from list prices when configured.
    t.exec("execute procedure set_discount(1, 10, 3);");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 131"), 18.9);
    t.exec("update cfg_parameters set param_value = 'YES' where param_name = 'SERVICE FROM ORIGIN';\n"
           "execute procedure add_service_sum(1);");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 131"), 21.0);
    t.exec("update cfg_parameters set param_value = 'TRUNC' where param_name = 'ROUND TYPE';\n"
           "update cfg_parameters set param_value = '0' where param_name = 'ROUND DIGITS';\n"
           "execute procedure add_service_sum(1);");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 131"), 21.0);
    // Without a service item configured the call fails with the database's own message.
    t.exec("delete from cfg_parameters where param_name = 'SERVICE ID';");
    try {
        t.exec("execute procedure add_service_sum(1);");
        FAIL() << "no error";
    } catch (const EFIBError &e) {
        EXPECT_EQ(e.sqlCode(), -836);
        // The cashier sees the message alone, without where the server raised it.
        EXPECT_EQ(FormatDbError(e.sqlCode(), e.message(), false).toStdString(),
                  "Не задан товар обслуживания (SERVICE ID).");
    }
}

TEST_F(Procedures, BonusesBookedOncePerCheckAndCountAsDeposit)
{
    t.exec("update jrn_hd_checks set client_id = 32 where id = 1; execute procedure add_bonus_sum(1);");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_client_bonuses where doc_id = 1"), 8.1); // 3 % of 270
    t.exec("execute procedure add_bonus_sum(1);");
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_client_bonuses").toInt(), 1);
    // Not yet settled: no deposit; settled: the bonus is money on deposit (a negative credit).
    EXPECT_DOUBLE_EQ(num("select credit from get_client_credit('today', 32, 1)"), 0.0);
    t.exec("update jrn_hd_checks set closed = 1 where id = 1;");
    EXPECT_DOUBLE_EQ(num("select credit from get_client_credit('today', 32, 1)"), -8.1);
    // Another client (not a bonus client) takes the bonus away.
    t.exec("update jrn_hd_checks set client_id = 31 where id = 1; execute procedure add_bonus_sum(1);");
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_client_bonuses").toInt(), 0);
}

TEST_F(Procedures, BonusClientEarnsBonusesAfterItsDiscountRanOut)
{
    // The card binds the client with no discount once discount_stop_at has passed, but the bonus scheme
    // goes on: the bonus is still the client's percent of the purchases.
    t.exec("update dict_partners set discount_stop_at = dateadd(-1 day to current_date) where id = 32;\n"
           "update jrn_hd_checks set client_id = 32 where id = 1;\n"
           "execute procedure set_discount(1, 0, 3);\n"
           "execute procedure add_bonus_sum(1);");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_hd_checks where id = 1"), 270.0);
    EXPECT_DOUBLE_EQ(num("select summa from jrn_client_bonuses where doc_id = 1"), 8.1);
}

TEST_F(Procedures, NumbersWrittenFromNumberFieldsAreRead)
{
    // The settings form writes the rounding digits (and may write an item key) from a number field.
    t.exec("execute procedure set_discount(1, 10, 3);\n"
           "update cfg_parameters set param_value = '131.000000000000000' where param_name = 'SERVICE ID';\n"
           "update cfg_parameters set param_value = 'TRUNC' where param_name = 'ROUND TYPE';\n"
           "update cfg_parameters set param_value = '0.000000000000000' where param_name = 'ROUND DIGITS';\n"
           "execute procedure add_service_sum(1);");
    // 10 % of 189 is 18.9, cut to whole units.
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 131"), 18.0);
}

TEST_F(Procedures, ClientCreditIsPositiveWhenOwedAndNegativeForADeposit)
{
    EXPECT_DOUBLE_EQ(num("select credit from get_client_credit('today', 31, 1)"), 0.0);
    closedCheck(10, 31, 101, 150, 4, 150); // charged to the client's account
    EXPECT_DOUBLE_EQ(num("select credit from get_client_credit('today', 31, 1)"), 150.0);
    closedCheck(11, 31, 132, 500, 1, 500); // a deposit paid in cash
    EXPECT_DOUBLE_EQ(num("select credit from get_client_credit('today', 31, 1)"), -350.0);
    // In dollars at 41.50.
    EXPECT_NEAR(num("select credit from get_client_credit('today', 31, 2)"), -350.0 / 41.5, 0.01);
    // Checks opened after the date do not count.
    EXPECT_DOUBLE_EQ(num("select credit from get_client_credit(dateadd(-1 day to current_date), 31, 1)"),
                     0.0);
    // The return service's quantity (minus the credit) is the deposit left.
    EXPECT_DOUBLE_EQ(-num("select credit from get_client_credit('today', 31, 1)"), 350.0);

    // Settling the deposit: a new check pays the 350 back; once settled, the balance is 0.
    t.exec("execute procedure return_deposit(1, 31, 1, 21, '100210007');");
    const int id = FibExecQuery("select id from jrn_hd_checks where num = '100210007'").toInt();
    ASSERT_GT(id, 0);
    EXPECT_DOUBLE_EQ(num(QStringLiteral("select summa from jrn_hd_checks where id = %1").arg(id)), -350.0);
    EXPECT_EQ(
        FibExecQuery(QStringLiteral("select client_id from jrn_hd_checks where id = %1").arg(id)).toInt(),
        31);
    t.exec(QStringLiteral("update jrn_hd_checks set closed = 1 where id = %1;").arg(id));
    EXPECT_DOUBLE_EQ(num("select credit from get_client_credit('today', 31, 1)"), 0.0);
    // A debt is settled by a check of the deposit item that the client pays.
    closedCheck(12, 32, 101, 80, 4, 80);
    t.exec("execute procedure return_deposit(1, 32, 1, 21, '100210008');");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_hd_checks where num = '100210008'"), 80.0);
}

TEST_F(Procedures, ExchangeRateByDate)
{
    t.exec("insert into dict_exchange_rate (dat, currency_from_id, currency_to_id, rate) "
           "values (dateadd(1 day to current_date), 2, 1, 45);\n"
           "insert into dict_exchange_rate (dat, currency_from_id, currency_to_id, rate) "
           "values ('2025-06-01', 2, 1, 40);");
    EXPECT_DOUBLE_EQ(num("select rate from get_exchange_rate('today', 2, 1)"), 40.0);
    EXPECT_DOUBLE_EQ(num("select rate from get_exchange_rate('2024-06-01', 2, 1)"), 41.5);
    EXPECT_DOUBLE_EQ(num("select rate from get_exchange_rate(dateadd(2 day to current_date), 2, 1)"), 45.0);
    EXPECT_DOUBLE_EQ(num("select rate from get_exchange_rate('today', 1, 2)"), 1.0 / 40.0);
    EXPECT_DOUBLE_EQ(num("select rate from get_exchange_rate('today', 1, 1)"), 1.0);
    EXPECT_DOUBLE_EQ(num("select rate from get_exchange_rate('2023-01-01', 2, 1)"),
                     0.0); // unknown: callers use 1

    // A database made before rates at or below zero were refused may hold them: they are no rate, and the
    // currency keeps its last one above zero, in both directions and in a client's credit.
    t.exec("alter table dict_exchange_rate drop constraint ck_dict_exchange_rate_rate;");
    t.exec("insert into dict_exchange_rate (dat, currency_from_id, currency_to_id, rate) "
           "values (dateadd(3 day to current_date), 2, 1, 0);\n"
           "insert into dict_exchange_rate (dat, currency_from_id, currency_to_id, rate) "
           "values (dateadd(4 day to current_date), 2, 1, -41.5);");
    EXPECT_DOUBLE_EQ(num("select rate from get_exchange_rate(dateadd(3 day to current_date), 2, 1)"), 45.0);
    EXPECT_DOUBLE_EQ(num("select rate from get_exchange_rate(dateadd(5 day to current_date), 2, 1)"), 45.0);
    EXPECT_DOUBLE_EQ(num("select rate from get_exchange_rate(dateadd(5 day to current_date), 1, 2)"),
                     1.0 / 45.0);
}

TEST_F(Procedures, CheckFromReservation)
{
    t.exec(
        "insert into jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, ws_id, employee_id, table_id, "
        "client_id, open_time) values (5, 1, 'Заказ', 1, 1, 1, 22, 3, 31, dateadd(2 hour to "
        "current_timestamp));\n"
        "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) values (5, 122, 2, "
        "90, 90, 180);\n"
        "insert into jrn_check_payments (doc_id, payment_type, summa, currency_id) values (5, 1, 100, 1);\n"
        "insert into jrn_hd_checks (id, num, work_day_id, ws_id, employee_id, doc_type) "
        "values (6, '100220004', 1, 1, 22, 0);\n");
    // The hall map passes the reservation alone: the wallet's open work day and the reservation's station.
    t.exec("execute procedure create_check_from_reserv(5);");
    TeFIBQuery q;
    q.setSQL(
        "select id, num, doc_type, table_id, client_id, summa, work_day_id, employee_id from jrn_hd_checks "
        "where reserv_id = 5");
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    const int id = q.Fields(0)->asInteger();
    EXPECT_EQ(q.Fields(1)->asString(), "100220005");
    EXPECT_EQ(q.Fields(2)->asInteger(), 0);
    EXPECT_EQ(q.Fields(3)->asInteger(), 3);
    EXPECT_EQ(q.Fields(4)->asInteger(), 31);
    EXPECT_DOUBLE_EQ(q.Fields(5)->asDouble(), 180.0);
    EXPECT_EQ(q.Fields(6)->asInteger(), 1);
    q.Close();
    EXPECT_EQ(
        FibExecQuery(QStringLiteral("select count(*) from jrn_check_payments where doc_id = %1").arg(id))
            .toInt(),
        1);
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_rc_checks where doc_id = 5").toInt(), 0);
    // A used reservation is refused.
    EXPECT_THROW(t.exec("execute procedure create_check_from_reserv(5, 1, 1);"), EFIBError);

    // The reservation window passes the work day and the workstation.
    t.exec("insert into jrn_work_days (id, wallet_id) values (2, 1);\n"
           "insert into dict_workstations (id, name, currency_id, wallet_id, type_price_id) values (7, "
           "'Бар', 1, 1, 3);\n"
           "insert into jrn_hd_checks (id, doc_type, num, work_day_id, ws_id, employee_id, table_id) "
           "values (8, 1, 'Заказ', 1, 1, 22, 4);\n"
           "execute procedure create_check_from_reserv(8, 2, 7);");
    EXPECT_EQ(FibExecQuery("select num from jrn_hd_checks where reserv_id = 8").toString(), "700220001");
    EXPECT_EQ(FibExecQuery("select work_day_id from jrn_hd_checks where reserv_id = 8").toInt(), 2);
    // The reservation window writes no workstation: the hall map's call numbers the check for the first
    // workstation of the reservation's wallet.
    t.exec("insert into jrn_hd_checks (id, doc_type, num, work_day_id, wallet_id, currency_id, employee_id, "
           "table_id, type_price_id) values (10, 1, 'Заказ', 1, 1, 1, 22, 5, 3);\n"
           "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) "
           "values (10, 111, 1, 40, 40, 40);\n"
           "execute procedure create_check_from_reserv(10);");
    EXPECT_EQ(FibExecQuery("select ws_id from jrn_hd_checks where reserv_id = 10").toInt(), 1);
    EXPECT_EQ(FibExecQuery("select num from jrn_hd_checks where reserv_id = 10").toString(), "100220001");
    // A cancelled reservation is refused.
    t.exec("insert into jrn_hd_checks (id, doc_type, work_day_id, returned) values (9, 1, 1, 1);");
    EXPECT_THROW(t.exec("execute procedure create_check_from_reserv(9);"), EFIBError);
}

TEST_F(Procedures, TreesAndParentTests)
{
    t.exec("insert into dict_groups (id, name, parent_id) values (20, 'Супы', 2);");
    EXPECT_EQ(FibExecQuery("select parent_name from get_parent_groups(20)").toString(),
              "Меню / Горячие блюда / Супы");
    EXPECT_GT(FibExecQuery("select ok from check_parent_group(1, 20)").toInt(), 0);
    EXPECT_GT(FibExecQuery("select ok from check_parent_group(20, 20)").toInt(), 0);
    EXPECT_EQ(FibExecQuery("select ok from check_parent_group(20, 1)").toInt(), 0);
    EXPECT_EQ(FibExecQuery("select ok from check_parent_group(3, 20)").toInt(), 0);

    // Category 40 under category 30; client 41 in 40; client 31 in 30.
    t.exec("insert into dict_partners (id, name, parent_id, attributes, attr_client) values (40, 'VIP', 30, "
           "1, 1);\n"
           "insert into dict_partners (id, name, parent_id, attr_client) values (41, 'Клиент VIP', 40, 1);");
    struct Case {
        const char *args;
        bool under;
    } cases[] = {
        {"31, 30", true},  // the discount rule: client, then category
        {"41, 30", true},  // through a nested category
        {"31, 40", false}, // a client of the upper category is not in the lower one
        {"30, 31", true},  // the client list: category, then partner
        {"30, 40", true},  // category, then a partner's parent
        {"40, 30", false}, // a lower category, then an upper parent
        {"40, 40", true},  {"30, null", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            FibExecQuery(QStringLiteral("select ok from check_parent_partner(%1)").arg(QLatin1String(c.args)))
                    .toInt() > 0,
            c.under)
            << c.args;

    // The client categories window sets no flag: the database flags a partner once another has it as its
    // parent. Category 50 holds category 51; client 52 is in 51, clients 53 in 50 and 54 in 51, 54 written
    // with an empty attributes value.
    t.exec(
        "insert into dict_partners (id, name, attr_client) values (50, 'Гости', 1);\n"
        "insert into dict_partners (id, name, parent_id, attr_client) values (51, 'Гости VIP', 50, 1);\n"
        "insert into dict_partners (id, name, parent_id, attr_client) values (52, 'Клиент 52', 51, 1);\n"
        "insert into dict_partners (id, name, parent_id, attr_client) values (53, 'Клиент 53', 50, 1);\n"
        "insert into dict_partners (id, name, attr_client, attributes) values (54, 'Клиент 54', 1, null);\n"
        "update dict_partners set parent_id = 51 where id = 54;");
    // The client list's base condition: not closed, not a category, under the chosen category.
    TeFIBQuery list;
    list.setSQL("select id from dict_partners where (date_term is null or date_term >= 'today') and "
                "bin_and(attributes, 1) = 0 and (:category = 0 or (select ok from "
                "check_parent_partner(:category, parent_id)) <> 0) and ((attr_client=1)or(attr_guest=1)) "
                "order by id");
    list.ParamByName("category")->setValue(50);
    list.ExecQuery();
    QStringList listed;
    while (!list.Eof()) {
        listed << list.Fields(0)->asString();
        list.Next();
    }
    list.Close();
    EXPECT_EQ(listed, (QStringList{"52", "53", "54"}));

    // Categories whose flag was lost (a dictionary row replaced by the data exchange) still count as
    // categories: a partner that others have as their parent.
    t.exec("update dict_partners set attributes = 0 where id in (50, 51);");
    const Case unflagged[] = {
        {"52, 50", true},  // the discount rule through a nested category
        {"53, 51", false}, // a client of the upper category is not in the lower one
        {"50, 51", true},  // the client list: category, then the parent of a client of 51
        {"51, 50", false}, // the client list: the lower category, then the parent of a client of 50
        {"51, 51", true},
    };
    for (const Case &c : unflagged)
        EXPECT_EQ(
            FibExecQuery(QStringLiteral("select ok from check_parent_partner(%1)").arg(QLatin1String(c.args)))
                    .toInt() > 0,
            c.under)
            << c.args;

    // Group parameters go down the whole tree.
    t.exec("update dict_groups set attributes = 40, tax_group = 'В', max_whole_modif = 2 where id = 2;\n"
           "execute procedure apply_group_params(2);");
    EXPECT_EQ(FibExecQuery("select attributes from dict_groups where id = 20").toInt(), 40);
    EXPECT_EQ(FibExecQuery("select tax_group from dict_groups where id = 20").toString(), "В");
    EXPECT_EQ(FibExecQuery("select attributes from dict_groups where id = 3").toInt(), 32);
}

TEST_F(Procedures, FunctionsOfStatements)
{
    struct Case {
        const char *expr;
        QVariant expected;
    } cases[] = {
        {"CheckEntry(3, '1;3;7;')", 2},
        {"CheckEntry(7, '7')", 1},
        {"CheckEntry(5, '1;3;7;')", 0},
        {"CheckEntry(1, '11;21;')", 0},
        {"CheckEntry(1, null)", 0},
        {"GetListEntry(3, '1;3')", 2},
        {"GetListEntry(3, '1,3')", 2},
        {"GetListEntry(0, '1;3')", 0},
        {"timetostr(timestamp '2026-01-02 09:05:07')", "09:05:07"},
        {"SubStr(TimeToStr(timestamp '2026-01-02 21:45:00'),1,5)", "21:45"},
        {"DateToStr(timestamp '2026-03-04 10:00')", "04.03.2026"},
        {"bin_and(13, 4)", 4},
        {"isbit(13, 4)", 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            FibExecQuery(QStringLiteral("select %1 from rdb$database").arg(QLatin1String(c.expr))).toString(),
            c.expected.toString())
            << c.expr;
    // A workstation filter in a statement, the list bound as a parameter.
    TeFIBQuery q;
    q.setSQL("select count(*) from jrn_hd_checks hd where CheckEntry(hd.ws_id, :list) > 0");
    q.ParamByName("list")->setValue("2;1;");
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0)->asInteger(), 1);
}

TEST_F(Procedures, SalesGroupsPaymentNamesCostAndComposition)
{
    TeFIBQuery q;
    q.setSQL("select id, name, sum(summa) from sel_sales_groups(:doc_id) group by id, name order by id");
    q.ParamByName("doc_id")->setValue(1);
    q.ExecQuery();
    QStringList got;
    while (!q.Eof()) {
        got << QStringLiteral("%1 %2 %3")
                   .arg(q.Fields(0)->asInteger())
                   .arg(q.Fields(1)->asString())
                   .arg(q.Fields(2)->asDouble());
        q.Next();
    }
    q.Close();
    EXPECT_EQ(got, (QStringList{"2 Горячие блюда 170", "3 Напитки 40", "6 Бильярд 60"}));

    EXPECT_EQ(FibExecQuery("select payment_name from get_payment_name(1)").toString(), "наличный");
    EXPECT_EQ(FibExecQuery("select payment_name from get_payment_name(4)").toString(), "депозит/кредит");
    EXPECT_FALSE(FibExecQuery("select payment_name from get_payment_name(7)").toString().isEmpty());

    // At cost: the cost price type of the demo; back with a discount recalculation after clearing the mark.
    t.exec("execute procedure set_cost_prices(1);");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 101"), 60.0);
    EXPECT_EQ(FibExecQuery("select is_cost_price from jrn_hd_checks where id = 1").toInt(), 1);
    t.exec("execute procedure set_discount(1, 0, 3);");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 101"), 60.0);
    t.exec(
        "update jrn_hd_checks set is_cost_price = 0 where id = 1; execute procedure set_discount(1, 0, 3);");
    EXPECT_DOUBLE_EQ(num("select summa from jrn_rc_checks where doc_id = 1 and assort_id = 101"), 170.0);

    // Composition of the borscht with sour cream replaced by coffee and an addition.
    t.exec("insert into jrn_hd_calc (id, dat, assort_id) values (1, '2024-01-01', 101);\n"
           "insert into jrn_hd_calc (id, dat, assort_id) values (2, '2099-01-01', 101);\n"
           "insert into jrn_rc_calc (id, doc_id, assort_id, norm) values (1, 1, 104, 0.5);\n"
           "insert into jrn_rc_calc (id, doc_id, assort_id, norm) values (2, 1, 113, 1);\n"
           "insert into jrn_ingr_repl (rec_id, calc_id, assort_id, norm) "
           "select min(id), 1, 111, 2 from jrn_rc_checks where doc_id = 1 and assort_id = 101;\n"
           "insert into jrn_ingr_repl (rec_id, assort_id, norm) "
           "select min(id), 104, 1 from jrn_rc_checks where doc_id = 1 and assort_id = 101;\n");
    EXPECT_EQ(FibExecQuery("select id from get_last_calc('today', 101)").toInt(), 1);
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_rc_calc where ingr_id = 113").toInt(), 1);
    const int rec =
        FibExecQuery("select min(id) from jrn_rc_checks where doc_id = 1 and assort_id = 101").toInt();
    TeFIBQuery c;
    c.setSQL(QStringLiteral(
                 "select ingr_id, orig_assort, ingr_cnt from get_1st_level_calc('today', 101, 2, %1, 0) "
                 "order by ingr_id")
                 .arg(rec));
    c.ExecQuery();
    QStringList comp;
    while (!c.Eof()) {
        comp << QStringLiteral("%1<%2:%3")
                    .arg(c.Fields(0)->asInteger())
                    .arg(c.Fields(1)->asInteger())
                    .arg(c.Fields(2)->asDouble());
        c.Next();
    }
    c.Close();
    EXPECT_EQ(comp, (QStringList{"104<0:1", "111<104:4", "113<113:2"}));
}

TEST_F(Procedures, PrintConfigAndDataDeletion)
{
    t.exec("execute procedure create_print_config(1); execute procedure create_print_config(1);");
    // Demo rows kept; missing bills and receipts added once.
    EXPECT_EQ(FibExecQuery("select count(*) from dict_ws_printers where ws_id = 1 and operation = 1").toInt(),
              2);
    EXPECT_EQ(FibExecQuery("select count(*) from dict_ws_printers where ws_id = 1 and operation = 4").toInt(),
              1);

    t.exec("insert into jrn_hd_checks (id, open_time) values (50, dateadd(5 day to current_timestamp));\n"
           "execute procedure delete_data(current_date, 0);");
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_hd_checks").toInt(), 1);
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_rc_checks").toInt(), 0);
    EXPECT_GT(FibExecQuery("select count(*) from dict_assortment").toInt(), 0);
    t.exec("execute procedure delete_data(null, 1);");
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_hd_checks").toInt(), 0);
    EXPECT_EQ(FibExecQuery("select count(*) from dict_assortment").toInt(), 0);
    EXPECT_EQ(FibExecQuery("select count(*) from dict_partners").toInt(), 0);
    EXPECT_GT(FibExecQuery("select count(*) from rep_items").toInt(), 0);
}

} // namespace

// The schema's key procedure stops before a key could pass the 32-bit range: a generator moved near it (a
// report selecting it over many rows) gives no further key, with a message, and is not moved on.
TEST(KeyProcedure, RefusesToPassItsBound)
{
    TempDatabase t(TempDatabase::Schema);
    t.exec("alter sequence gen_id_jrn_hd_checks restart with 2146999000;\n");
    EXPECT_EQ(FibExecQuery("select id from sys_next_id('GEN_ID_JRN_HD_CHECKS', 1000)").toLongLong(),
              2147000000ll);
    for (const char *sql : {"select id from sys_next_id('GEN_ID_JRN_HD_CHECKS', 1)",
                            "select id from sys_next_id('GEN_ID_JRN_HD_CHECKS', 1000)"}) {
        try {
            FibExecQuery(QString::fromLatin1(sql));
            ADD_FAILURE() << sql;
        } catch (const EFIBError &e) {
            EXPECT_EQ(
                FormatDbError(e.sqlCode(), e.message(), false),
                QStringLiteral("Генератор GEN_ID_JRN_HD_CHECKS дошел до предела ключей 2147000000: новых "
                               "ключей он не дает. Обратитесь к администратору базы данных."))
                << sql;
        }
    }
    EXPECT_EQ(FibExecQuery("select gen_id(gen_id_jrn_hd_checks, 0) from rdb$database").toLongLong(),
              2147000000ll);
}
