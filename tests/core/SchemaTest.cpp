// The schema of db/ and the demo venue: every table, column and generator the program's statements
// name exists, the keys and triggers keep a check consistent, and the program's fixed statements run.
#include "core/Errors.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

namespace
{

// Asks the system catalogue for the table's columns. An unknown table gives an empty set, not an
// error, and the caller tells a missing table from a missing column by that. Names come back
// trimmed, because the catalogue pads them with blanks, and in lower case, to compare directly
// with the lists in kColumns.
QSet<QString> columnsOf(const QString &table)
{
    TeFIBQuery q;
    q.setSQL("select trim(rdb$field_name) from rdb$relation_fields where rdb$relation_name = :t");
    // Firebird stores unquoted names in upper case, so the lower-case spelling used in kColumns
    // would match nothing here.
    q.ParamByName("t")->setValue(table.toUpper());
    q.ExecQuery();
    QSet<QString> out;
    while (!q.Eof()) {
        out.insert(q.Fields(0)->asString().toLower());
        q.Next();
    }
    q.Close();
    return out;
}

// Returns the values of the first row in the order of the select list; further rows are ignored.
// No row gives an empty vector, so callers check the size before they index into it.
QVector<QVariant> row(const QString &sql)
{
    TeFIBQuery q;
    q.setSQL(sql);
    q.ExecQuery();
    // The row is taken while the query is still open, and r keeps the values after Close.
    QVector<QVariant> r = q.Eof() ? QVector<QVariant>() : q.currentRow();
    q.Close();
    return r;
}

// table: columns that the program's statements read or write
const std::pair<const char *, const char *> kColumns[] = {
    {"cfg_parameters", "param_name param_value"},
    {"dict_currency", "id name cash attr_national"},
    {"dict_types_prices", "id name use4hotel use4shorttime"},
    {"dict_wallets", "id name payment_type service_prc"},
    {"dict_workstations", "id name currency_id wallet_id type_price_id"},
    {"dict_posts", "id name access_rights ws_list rep_item_id"},
    {"dict_partners",
     "id name parent_id attr_client attr_guest attr_employee attr_org attr_department partner_type "
     "attributes "
     "notes address contacts email okpo bank_details gender birthday date_term card_key temp_key pass_key "
     "discount_type discount discount_stop_at fixed_discount credit_limit post_id photo table_id conn_id"},
    {"jrn_work_days", "id date_start date_stop wallet_id employee_id sended"},
    {"jrn_work_time_registry", "id employee_id post_id date_start date_stop notes work_day_id"},
    {"dict_ws_printers", "id operation printer_name ws_id department_id report_id"},
    {"rep_items", "id name parentid report_form file_name modify_date"},
    {"rep_params",
     "id name rep_item_id ord param_name param_attr ref_key_fields ref_table_name ref_result_field def_expr "
     "ref_filter param_mask ch_list param_type"},
    {"rep_queries", "id name qry_text rep_item_id"},
    {"rep_qry_columns", "id fld_name clm_name qry_id"},
    {"rep_slices", "id name slice item"},
    {"jrn_hd_checks",
     "id doc_type num open_time work_day_id wallet_id ws_id currency_id employee_id table_id client_id "
     "card_key "
     "temp_key persons type_price_id discount auto_discount no_discount sum_origin summa sum_discount fiscal "
     "prev_print_cnt prev_print_time print_cnt print_time cash_print_cnt cash_print_time closed returned "
     "is_cost_price notes reserv_id reserved_for work_day_date sended time_open"},
    {"jrn_rc_checks",
     "id doc_id assort_id ord cnt origin_price price summa discount type_price_id department_id "
     "print_to_depart_id to_print print_cnt print_time reject reject_type_id tax_group employee_id "
     "time_start "
     "time_stop time_stop_plan notes time_ins reject_time time_ready"},
    {"jrn_check_payments", "id doc_id payment_type summa exchange_rate currency_id partner_id"},
    {"jrn_ingr_repl", "id rec_id calc_id assort_id notes norm"},
    {"jrn_assort_stop_list", "id date_start date_stop assort_id"},
    {"jrn_cash",
     "id dat sum_in sum_out wallet_id currency_id notes partner_id articles_doc_id budget_item_id rate "
     "payment_type num work_day_id fiscal cash_print_cnt cash_print_time print_cnt print_time"},
    {"jrn_check_fiscal_docs", "check_id doc_no doc_time fm_id device_id unp"},
    {"dict_groups", "id name parent_id currency_id attributes max_whole_modif max_weight_modif tax_group "
                    "partner_id uid icon"},
    {"dict_assortment",
     "id name grp_id unit_name article weight text_info notes attributes photo make_time channel portion_sz "
     "time_interval"},
    {"dict_articles", "id article assort_id"},
    {"dict_attributes", "id name attrib_type"},
    {"dict_attrib_values", "attribute_id attr_value"},
    {"dict_assort_attr", "attribute_id assort_id attr_value"},
    {"dict_units", "id name koeff assort_id"},
    {"dict_price_list", "id assort_id type_price_id currency_id dat price portion_price min_cnt unused"},
    {"dict_halls", "id name photo type_price_id"},
    {"dict_tables", "id name hall_id x_coord y_coord width height assort_id"},
    {"dict_modifiers", "id name grp_id"},
    {"dict_norm_replacement", "id ingr_id norm grp_id rec_id ingr_repl"},
    {"dict_reject_types", "id name attributes use4hotel"},
    {"dict_time_discounts", "id date_start date_stop time_from time_to days_of_week discount client_category "
                            "type_price_id wallet_id "
                            "grp_id"},
    {"dict_sum_diap_discounts", "id summa_from summa_to discount discount_type type_price_id"},
    {"dict_ws_groups", "id ws_id grp_id department_id print_to_depart_id"},
    {"dict_quick_menu", "id assort_id ws_id"},
    {"dict_exchange_rate", "id dat currency_from_id currency_to_id rate"},
    {"dict_budget_items", "id name calc_attr"},
    {"dict_post_payments", "id post_id date_start date_stop grp_id pay_prc pay_type"},
    {"dict_season_norm_diff", "id ingr_id date_start date_stop diff repl_ingr_id norma"},
    {"jrn_hd_calc", "id dat assort_id department_id"},
    {"jrn_rc_calc", "id doc_id assort_id ingr_id norm"},
    {"cfg_repl_data_flows", "id param_oper_id prev_oper post_oper attr"},
    {"cfg_repl_tables",
     "dataflow_id table_name attr where_case export_type ord parent_table result_table post_tbl_oper "
     "post_rec_oper sql_text answer_oper"},
    {"cfg_repl_fields",
     "dataflow_id table_name field_name attr fk_table_name fk_id_field fk_2id_fields def_value"},
    {"cfg_repl_history", "dat date_stop repl_id dataflow_id"},
    {"log_operations", "log_kod table_name oper"},
};

// These are compared as written with rdb$generator_name, so an entry has to be in upper case; a
// lower-case one would count 0. The names follow no single pattern (GEN_ID_JRN_CASH, but
// GEN_JRN_ASSORT_STOP_LIST_ID), so they are listed rather than built from the table names.
const char *kGenerators[] = {
    "GEN_ID_JRN_WORK_DAYS",      "GEN_ID_JRN_HD_CHECKS",      "GEN_ID_JRN_RC_CHECKS",
    "GEN_ID_JRN_CHECK_PAYMENTS", "GEN_ID_JRN_INGR_REPL",      "GEN_JRN_ASSORT_STOP_LIST_ID",
    "GEN_ID_JRN_CASH",           "GEN_ID_DICT_WS_PRINTERS",   "GEN_ID_REP_ITEMS",
    "GEN_ID_REP_PARAMS",         "GEN_ID_REP_QUERIES",        "GEN_DICT_NORM_REPLACEMENT_ID",
    "GEN_ID_DICT_ARTICLES",      "GEN_ID_DICT_ASSORTMENT",    "GEN_ID_DICT_BUDGET_ITEMS",
    "GEN_ID_DICT_CURRENCY",      "GEN_ID_DICT_EXCHANGE_RATE", "GEN_ID_DICT_GROUPS",
    "GEN_ID_DICT_HALLS",         "GEN_ID_DICT_MODIFIERS",     "GEN_ID_DICT_PARTNERS",
    "GEN_ID_DICT_POSTS",         "GEN_ID_DICT_POST_PAYMENTS", "GEN_ID_DICT_PRICE_LIST",
    "GEN_ID_DICT_REJECT_TYPES",  "GEN_ID_DICT_SUM_DISCOUNTS", "GEN_ID_DICT_TABLES",
    "GEN_ID_DICT_UNITS",         "GEN_ID_DICT_WALLETS",       "GEN_ID_DICT_WORKSTATIONS",
    "GEN_ID_DICT_WS_GROUPS",     "GEN_ID_JRN_HD_CALC",        "GEN_ID_JRN_RC_CALC",
    "GEN_ID_SEASON_NORM_DIFF",   "GEN_ID_TIME_DISCOUNTS",     "GEN_JRN_WORK_TIME_REGISTRY_ID",
};

// The check runs one way: what the lists name must exist, while extra tables, columns or
// generators in the schema pass unnoticed. A statement that starts to use a new column is covered
// once the column is added to kColumns.
TEST(Schema, EveryNamedTableColumnAndGeneratorExists)
{
    // The queries in these tests name no database, so t is created before the first of them and
    // has to live until the last.
    TempDatabase t(TempDatabase::Schema);
    for (const auto &[table, cols] : kColumns) {
        const QSet<QString> have = columnsOf(QString::fromLatin1(table));
        // Ends the test at the first absent table; going on would report each of its columns as
        // missing too.
        ASSERT_FALSE(have.isEmpty()) << "no table " << table;
        // Splits at single spaces. A doubled or trailing space in a kColumns entry would give an
        // empty name, which no table has, so literals continued on the next line must end in
        // exactly one space.
        for (const QString &c : QString::fromLatin1(cols).split(' '))
            EXPECT_TRUE(have.contains(c)) << table << "." << c.toStdString();
    }
    // Each generator is looked up on its own, so one run reports all the absent ones by name.
    for (const char *g : kGenerators)
        EXPECT_EQ(
            FibExecQuery(QStringLiteral("select count(*) from rdb$generators where rdb$generator_name = '%1'")
                             .arg(QLatin1String(g)))
                .toInt(),
            1)
            << g;
}

// Works through the life of a check: rows and a payment are added, stale totals are written over
// the header, a row moves to a second check, and the first check is deleted. No statement here
// computes a total, so the right sums can come only from the database itself.
TEST(Schema, HeaderKeepsItsTotalsAndLosesItsRowsWithIt)
{
    TempDatabase t(TempDatabase::Schema);
    // The program inserts a header without opening time and may write stale totals back.
    t.exec("insert into jrn_work_days (id, wallet_id, date_start) values (7, 1, '2026-03-01 08:00');\n"
           "insert into jrn_hd_checks (id, work_day_id, summa, doc_type, closed, discount) "
           "values (1, 7, 999, null, null, null);\n"
           "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) values (1, 5, 2, "
           "10, 9, 18);\n"
           "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa) values (1, 6, 1, "
           "30, 27, 27);\n"
           "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa, reject) "
           "values (1, 6, 1, 30, 30, 30, 1);\n"
           "insert into jrn_check_payments (doc_id, payment_type, summa, exchange_rate) values (1, 1, 45, "
           "null);\n"
           "update jrn_hd_checks set summa = 1, sum_origin = 1 where id = 1;\n");
    // The indexes into h below follow the order of this select list; a column put in the middle
    // shifts them all.
    QVector<QVariant> h =
        row("select sum_origin, summa, sum_discount, doc_type, closed, discount, work_day_date, "
            "open_time, time_open from jrn_hd_checks where id = 1");
    // With no header found h is empty, and the indexing below would run past its end.
    ASSERT_EQ(h.size(), 9);
    // 2 x 10 + 1 x 30 = 50 from origin_price. The third row, another 30, has reject = 1; counting
    // it would give 80.
    EXPECT_DOUBLE_EQ(h[0].toDouble(), 50.0); // the rejected row is left out
    // 18 + 27 = 45 from the rows' summa. Neither the 999 of the insert nor the 1 of the later
    // update survives.
    EXPECT_DOUBLE_EQ(h[1].toDouble(), 45.0);
    // The difference of the two totals, 50 - 45.
    EXPECT_DOUBLE_EQ(h[2].toDouble(), 5.0);
    EXPECT_EQ(h[3].toInt(), 0);
    EXPECT_EQ(h[4].toInt(), 0);
    EXPECT_EQ(h[5].toInt(), 0);
    // The insert gave only work_day_id = 7; the date is that of the work day's date_start,
    // 2026-03-01 08:00, without its time.
    EXPECT_EQ(h[6].toDate(), QDate(2026, 3, 1));
    // Neither time was in the insert. This check is needed before the next one, since two nulls
    // would also compare equal.
    EXPECT_FALSE(h[7].isNull());
    EXPECT_EQ(h[7], h[8]);
    // The payment was inserted with an explicit null, which a column default does not replace, yet
    // it has to read back as a rate of 1.
    EXPECT_DOUBLE_EQ(FibExecQuery("select exchange_rate from jrn_check_payments where doc_id = 1").toDouble(),
                     1.0);

    // Moving a row to another check (splitting) updates both headers.
    t.exec("insert into jrn_hd_checks (id) values (2);\n"
           "update jrn_rc_checks set doc_id = 2 where doc_id = 1 and assort_id = 6 and reject = 0;\n");
    // 45 - 27 = 18 remains. The update picks its row by reject = 0 although the row was inserted
    // without a reject value: were that stored as null, the comparison would match nothing and
    // both sums here would be wrong. The rejected row of the same item stays behind with check 1.
    EXPECT_DOUBLE_EQ(FibExecQuery("select summa from jrn_hd_checks where id = 1").toDouble(), 18.0);
    EXPECT_DOUBLE_EQ(FibExecQuery("select summa from jrn_hd_checks where id = 2").toDouble(), 27.0);

    // Only the header is deleted; its rows and payments have to go with it, without statements of
    // their own.
    t.exec("delete from jrn_hd_checks where id = 1;");
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_rc_checks where doc_id = 1").toInt(), 0);
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_check_payments where doc_id = 1").toInt(), 0);
    // A row without its check is refused.
    EXPECT_THROW(t.exec("insert into jrn_rc_checks (doc_id, assort_id) values (12345, 1);"), EFIBError);
}

// Covers two things the database fills in on check rows: the place in the order when ord is left
// out, and the time of a reject.
TEST(Schema, RowsKeepTheirOrderAndRejectTime)
{
    TempDatabase t(TempDatabase::Schema);
    // The order entry leaves ord empty for a row added at the end and gives a row put between two others
    // the mean of their ord.
    t.exec("insert into jrn_hd_checks (id) values (1);\n"
           "insert into jrn_hd_checks (id) values (2);\n"
           "insert into jrn_rc_checks (doc_id, assort_id) values (1, 10);\n"
           "insert into jrn_rc_checks (doc_id, assort_id) values (1, 11);\n"
           "insert into jrn_rc_checks (doc_id, assort_id, ord) "
           "select 1, 12, avg(ord) from jrn_rc_checks where doc_id = 1;\n"
           "insert into jrn_rc_checks (doc_id, assort_id) values (1, 13);\n"
           "insert into jrn_rc_checks (doc_id, assort_id) values (2, 14);\n");
    TeFIBQuery q;
    q.setSQL("select assort_id, ord from jrn_rc_checks order by doc_id, ord");
    // Sorting by doc_id first keeps the rows of the two checks apart, and sorting by ord shows row
    // 12 between 10 and 11 although it was inserted after both.
    q.ExecQuery();
    QStringList got;
    while (!q.Eof()) {
        // Item and ord are joined into one text so that a single comparison covers both values and
        // the sequence. A whole ord prints without decimals, giving 10:1 and not 10:1.0.
        got << QStringLiteral("%1:%2").arg(q.Fields(0)->asInteger()).arg(q.Fields(1)->asDouble());
        q.Next();
    }
    q.Close();
    // Items 10 and 11 get 1 and 2, and item 12 gets their mean, (1 + 2) / 2 = 1.5. Item 13 then
    // gets 3, one above the highest ord so far, not 4 for being the fourth row. Item 14 starts
    // again at 1 because the numbering is separate for each check.
    EXPECT_EQ(got, (QStringList{"10:1", "12:1.5", "11:2", "13:3", "14:1"}));

    // A reject records its time for the upload; withdrawing it clears the time.
    t.exec("update jrn_rc_checks set reject = 1, reject_type_id = 1 where assort_id = 10;");
    // The update did not mention reject_time. The next check makes sure that the neighbouring row
    // of the same check was not stamped along with it.
    EXPECT_FALSE(FibExecQuery("select reject_time from jrn_rc_checks where assort_id = 10").isNull());
    EXPECT_TRUE(FibExecQuery("select reject_time from jrn_rc_checks where assort_id = 11").isNull());
    t.exec("update jrn_rc_checks set reject = 0, reject_type_id = null where assort_id = 10;");
    EXPECT_TRUE(FibExecQuery("select reject_time from jrn_rc_checks where assort_id = 10").isNull());
}

// Two readers look at the same rows in different ways: one compares min_cnt with 0 directly, the
// other wraps it in coalesce. A null would satisfy only the second, so a price written without a
// least quantity has to be stored with 0.
TEST(Schema, PriceRowsWithoutALeastQuantityHoldForTheItemList)
{
    TempDatabase t(TempDatabase::SchemaAndDemo);
    // The price-list window writes no least quantity; the item list looks for the rows whose least
    // quantity is 0, the order entry for the newest row whose least quantity is reached.
    t.exec("insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price, min_cnt) "
           "values (102, 3, 1, 'yesterday', 72, null);\n"
           "insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price, min_cnt) "
           "values (102, 3, 1, 'yesterday', 65, 10);\n");
    // In SQL null = 0 is not true, so the price of 72 is found only if its null became 0. The row
    // at 65 has a least quantity of 10 and is left out.
    EXPECT_DOUBLE_EQ(
        FibExecQuery("select (select first 1 p.price from dict_price_list p where p.assort_id = t.id "
                     "and p.type_price_id = 3 and p.currency_id = 1 and p.min_cnt = 0 and p.dat <= "
                     "'today' order by p.dat desc) from dict_assortment t where t.id = 102")
            .toDouble(),
        72.0);
    // Both new rows carry the same date, so min_cnt desc decides between them. For 1 piece only
    // the row with 0 is reached, giving 72; for 10 pieces both are, and the one with 10 comes
    // first, giving 65. This needs the demo to hold no newer price for item 102 with this price
    // type and currency.
    for (const auto &[cnt, price] : {std::pair{1.0, 72.0}, std::pair{10.0, 65.0}}) {
        TeFIBQuery q;
        q.setSQL("select first 1 price from dict_price_list where "
                 "(assort_id=:assort)and(type_price_id=:type_price)"
                 "and(currency_id=:currency)and(dat<=:dat)and(coalesce(min_cnt,0)<=:cnt) order by dat "
                 "desc,min_cnt desc");
        q.ParamByName("assort")->setValue(102);
        q.ParamByName("type_price")->setValue(3);
        q.ParamByName("currency")->setValue(1);
        q.ParamByName("dat")->setValue(QDate::currentDate());
        q.ParamByName("cnt")->setValue(cnt);
        q.ExecQuery();
        EXPECT_DOUBLE_EQ(q.Fields(0)->asDouble(), price) << cnt;
        q.Close();
    }
    // The demo's own rows, loaded without a least quantity, are found too.
    EXPECT_EQ(FibExecQuery("select count(*) from dict_price_list where min_cnt is null").toInt(), 0);
}

// The steps build on each other and cannot be reordered freely: the work day is used by the check,
// the check by the re-pricing, the look-up and the closing, and the generator is moved last
// because no check can be numbered normally after that.
TEST(Schema, ProgramStatementsRun)
{
    TempDatabase t(TempDatabase::SchemaAndDemo);
    // Work day opened by the database (log-on), employee marked with the connection.
    TeFIBQuery wd;
    // The insert gives no id; the database assigns one, and the returning clause hands it back as
    // field 0.
    wd.setSQL("insert into jrn_work_days(date_start,date_stop,wallet_id,employee_id) values('now',null,1,21) "
              "returning id,date_start");
    wd.ExecQuery();
    // Kept in a variable because the later statements need the work day's key after this query is
    // closed.
    const int day = wd.Fields(0)->asInteger();
    EXPECT_GT(day, 0);
    wd.Close();
    t.exec("update dict_partners set conn_id=case when id=21 then current_connection else 0 end "
           "where id=21 or conn_id=current_connection;");
    // The update marks employee 21 and sets any other row that held this connection to 0, so
    // exactly one is left. The count also depends on both statements running over the same
    // connection, as current_connection differs between connections.
    EXPECT_EQ(FibExecQuery("select count(*) from dict_partners where conn_id = current_connection").toInt(),
              1);

    // The room charge records its guest by room number and name, once.
    for (int i = 0; i < 2; ++i) {
        TeFIBQuery g;
        // The first pass finds no partner with this card_key and name and inserts one; the second
        // matches that row and updates it. The returning clause yields an id either way, so the
        // caller need not know which happened.
        g.setSQL("update or insert into dict_partners (card_key, name, attr_client) values (:room, :name, 1) "
                 "matching (card_key, name) returning id");
        g.ParamByName("room")->setValue("305");
        g.ParamByName("name")->setValue("John Smith");
        g.ExecQuery();
        EXPECT_GT(g.Fields(0)->asInteger(), 0);
        g.Close();
    }
    EXPECT_EQ(FibExecQuery("select count(*) from dict_partners where card_key = '305'").toInt(), 1);

    // A check with a running timed service, then the minute clock's re-pricing insert.
    t.exec(
        QStringLiteral("insert into jrn_hd_checks (id, num, work_day_id, temp_key, discount) "
                       "values (gen_id(gen_id_jrn_hd_checks, 1), '100210001', %1, 'K1', 10);\n"
                       "insert into jrn_rc_checks (doc_id, assort_id, cnt, origin_price, price, summa, "
                       "time_start, time_stop_plan, to_print) select max(id), 141, 60, 2, 1.8, 108, "
                       "dateadd(-30 minute to current_timestamp), current_timestamp, 0 from jrn_hd_checks;\n")
            .arg(day));
    // Takes the highest key as the row just inserted, which holds as long as the row keys grow.
    const int rec = FibExecQuery("select max(id) from jrn_rc_checks").toInt();
    // The new row is copied from the running one. Adding 0.001 to ord puts it directly behind its
    // source and before the next whole number; cnt and summa start at 0 and the time starts now,
    // while the planned end is carried over.
    t.exec(QStringLiteral(
               "insert into jrn_rc_checks(doc_id,department_id,print_to_depart_id,assort_id,ord,"
               "employee_id,type_price_id,origin_price,price,to_print,cnt,summa,time_start,time_stop_plan)"
               "select doc_id,department_id,print_to_depart_id,assort_id,ord+0.001,employee_id,4,3,"
               "3*(1-((select discount from jrn_hd_checks where id=rec.doc_id))/100),to_print,0,0,'now',"
               "time_stop_plan from jrn_rc_checks rec where id = %1;")
               .arg(rec));
    // 3 * (1 - 10 / 100) = 2.7, with the discount of 10 taken from the check's header. The
    // division has to keep its fraction: cut down to a whole number it would be 0 and the price
    // would stay 3.
    EXPECT_DOUBLE_EQ(
        FibExecQuery("select price from jrn_rc_checks where id = (select max(id) from jrn_rc_checks)")
            .toDouble(),
        2.7);

    // The client-information look-up with its text functions and ordering.
    TeFIBQuery ci;
    // DateToStr, SubStr and TimeToStr are not built into Firebird under these names, so the schema
    // has to supply them. The condition closed=0 also needs the check, inserted without a closed
    // value, to hold 0 and not null.
    ci.setSQL(
        QStringLiteral("select first 1 id,DateToStr(open_time)||' '||SubStr(TimeToStr(open_time),1,5) as "
                       "time_start from jrn_hd_checks where temp_key=:card and closed=0 and work_day_id=%1 "
                       "order by time_open desc")
            .arg(day));
    ci.ParamByName("card")->setValue("K1");
    ci.ExecQuery();
    ASSERT_FALSE(ci.Eof());
    // 10 characters of date, a space, and the first 5 of the time, which drops the seconds.
    EXPECT_EQ(ci.Fields(1)->asString().size(), 16); // dd.mm.yyyy hh:mm
    ci.Close();

    // The journal's removal of the service charge, and the upload's selection of closed checks.
    t.exec("execute procedure add_service_sum((select max(id) from jrn_hd_checks));");
    // The service item is found through the SERVICE ID setting, whose value is stored as text and
    // therefore cast before it is compared with assort_id. The count below names the item as 131,
    // so the setting in the demo and this number have to change together.
    t.exec(
        "delete from jrn_rc_checks where (doc_id=(select max(id) from jrn_hd_checks))and(assort_id=(select "
        "cast(param_value as integer) from cfg_parameters where param_name='SERVICE ID'));");
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_rc_checks where assort_id = 131").toInt(), 0);
    // Sets sended on the work day but not on the check; the selection below relies on these being
    // two separate marks, taking closed checks of days already sent that are not yet sent
    // themselves.
    t.exec(QStringLiteral(
               "update jrn_hd_checks set closed = 1; update jrn_work_days set date_stop = 'now', sended = 1 "
               "where id = %1;")
               .arg(day));
    // The check's doc_type was never given, so it must have been stored as 0 to be selected. The
    // closing update had no condition, so a count of 1 also means that the demo brings no such
    // checks of its own.
    EXPECT_EQ(FibExecQuery(
                  "select count(*) from jrn_hd_checks where work_day_date <= (select max(date_stop) from "
                  "jrn_work_days where date_stop is not null and sended = 1) and doc_type = 0 and closed = 1 "
                  "and coalesce(sended, 0) = 0")
                  .toInt(),
              1);
    // The data exchange restarts the journal generators.
    t.exec("alter sequence gen_id_jrn_hd_checks restart with 1000000;");
    // The restart value counts as already used: gen_id adds its step of 1 first and then returns
    // 1000001.
    EXPECT_EQ(FibExecQuery("select gen_id(gen_id_jrn_hd_checks, 1) from rdb$database").toInt(), 1000001);

    // A generator moved below zero makes no check: the id is refused, by whatever path the check is made.
    t.exec("alter sequence gen_id_jrn_hd_checks restart with -1296;");
    // The first statement leaves the id to the generator, which is still negative after one step;
    // the second brings its own id, 0, and so passes the generator by. Both have to be refused.
    for (const char *sql :
         {"insert into jrn_hd_checks (work_day_id, doc_type, num) values (%1, 0, 'N1')",
          "insert into jrn_hd_checks (id, work_day_id, doc_type, num) values (0, %1, 0, 'N2')"}) {
        try {
            t.exec(QString::fromLatin1(sql).arg(day) + QStringLiteral(";"));
            // Reached only when the insert went through. The failure is recorded without ending
            // the loop, so the other statement is still tried.
            ADD_FAILURE() << sql;
        } catch (const EAppError &e) {
            // The wording is checked as well, since an insert refused for some other reason, such
            // as a broken key, would otherwise pass for the expected refusal.
            EXPECT_TRUE(e.message().contains(QStringLiteral("счетчик номеров счетов")))
                << e.message().toStdString();
        }
    }
    // Zero is included because the second statement tried exactly that id.
    EXPECT_EQ(FibExecQuery("select count(*) from jrn_hd_checks where id <= 0").toInt(), 0);
}

// The counts and ids here are fixed figures of the demo data, so a change to the demo has to be
// followed by a change here.
TEST(Schema, DemoVenueIsComplete)
{
    TempDatabase t(TempDatabase::SchemaAndDemo);
    // The first-run test: employees with a log-on code and a post exist.
    EXPECT_EQ(FibExecQuery(
                  "select count(*) from dict_partners where coalesce(trim(pass_key),'') <> '' and post_id is "
                  "not null")
                  .toInt(),
              3);
    // Looks up each code together with the rights of its post. A partner without date_term counts
    // as valid today, and one without a post still gives a row, but with rights 0, which fails the
    // check on the rights below.
    for (const char *code : {"1111", "2222", "3333"}) {
        TeFIBQuery q;
        q.setSQL("select p.id, coalesce(s.access_rights, 0), s.ws_list from dict_partners p left join "
                 "dict_posts s on "
                 "s.id = p.post_id where p.pass_key = :code and coalesce(p.date_term, 'today') >= 'today'");
        q.ParamByName("code")->setValue(QString::fromLatin1(code));
        q.ExecQuery();
        // Field 1 is read next, so a code that finds nobody stops the test here and is named in
        // the message.
        ASSERT_FALSE(q.Eof()) << code;
        // Read as 64 bits because the rights can include bit 33, 8589934592, which is above the
        // 32-bit limit of 2147483647.
        EXPECT_GT(q.Fields(1)->asInt64(), 0);
        q.Close();
    }
    // The administrator's functions (bit 33) for the administrator and the cashier, who reaches the checks
    // journal with them; never for the waiter.
    EXPECT_EQ(
        FibExecQuery(
            "select list(id) from (select id from dict_posts where bin_and(access_rights, 8589934592) <> 0 "
            "order by id)")
            .toString(),
        "1,2");
    // Start-up reads: workstation 1, the national currency, service ids.
    QVector<QVariant> ws =
        row("select currency_id, wallet_id, type_price_id from dict_workstations where id = 1");
    // ws[0] is used below and does not exist if workstation 1 is missing.
    ASSERT_EQ(ws.size(), 3);
    // The workstation's own currency has to be the one marked as national, not merely some
    // existing currency.
    EXPECT_EQ(FibExecQuery("select first 1 id from dict_currency where attr_national = 1").toInt(),
              ws[0].toInt());
    // The values are stored as text, so each is trimmed and cast; the result must be above 0 to
    // serve as an id.
    for (const char *name : {"SERVICE ID", "DEPOSIT ID", "RETURN SERV ID"})
        EXPECT_GT(
            FibExecQuery(QStringLiteral("select cast(trim(param_value) as integer) from cfg_parameters where "
                                        "param_name = '%1'")
                             .arg(QLatin1String(name)))
                .toInt(),
            0)
            << name;
    EXPECT_EQ(FibExecQuery("select count(*) from dict_halls").toInt(), 2);
    // Counts distinct price types, so several prices of item 101 under one type, such as older
    // dates, do not satisfy it.
    EXPECT_GE(FibExecQuery("select count(distinct type_price_id) from dict_price_list where assort_id = 101")
                  .toInt(),
              2);
    EXPECT_EQ(FibExecQuery("select count(*) from dict_currency").toInt(), 2);
    // A new dictionary row gets a key above the demo's own.
    t.exec("insert into dict_partners (name, attr_client) values ('Новый клиент', 1);");
    // The insert names no id, so the database draws one. This requires the generator to have been
    // moved past the keys that the demo rows use; otherwise a new row could collide with one of
    // them.
    EXPECT_GT(FibExecQuery("select max(id) from dict_partners").toInt(), 100);
}

} // namespace
