/*
  Demo venue: a café with two halls. Log-on codes (pass_key) and cards:
    administrator  1111  card 1000001
    cashier        2222  card 1000002
    waiter         3333  card 1000003
  Client cards: 2000001 (5 % discount, credit up to 1000), 2000002 (bonuses).
*/

/* Currencies, price types (they share one generator), rate */
insert into dict_currency (id, name, cash, attr_national) values (1, 'грн', 1, 1);
insert into dict_currency (id, name, cash, attr_national) values (2, 'USD', 1, 0);
insert into dict_types_prices (id, name, use4hotel, use4shorttime) values (3, 'Основная', 0, 0);
insert into dict_types_prices (id, name, use4hotel, use4shorttime) values (4, 'Вечерняя', 0, 0);
insert into dict_types_prices (id, name, use4hotel, use4shorttime) values (5, 'Себестоимость', 0, 0);
insert into dict_exchange_rate (id, dat, currency_from_id, currency_to_id, rate)
values (1, '2024-01-01', 2, 1, 41.50);

/* Wallet and workstation */
insert into dict_wallets (id, name, payment_type, service_prc) values (1, 'Касса кафе', 1, 10);
insert into dict_workstations (id, name, currency_id, wallet_id, type_price_id)
values (1, 'Касса 1', 1, 1, 3);

/* Posts: rights masks (bits of the access-rights set) */
/* The administrator's report menu starts at the management reports (rep_items 6). */
insert into dict_posts (id, name, access_rights, ws_list, rep_item_id) values (1, 'Администратор', 809548566307108, '', 6);
/* The cashier looks up and reprints checks in the journal during service: it needs the administrator's
   functions (bit 33) beside the cash operations (bit 31). */
insert into dict_posts (id, name, access_rights, ws_list) values (2, 'Кассир', 290819997988, '');
/* The waiter needs an administrator's or the cashier's card to change a check once its preliminary bill is
   printed (bit 18). */
insert into dict_posts (id, name, access_rights, ws_list) values (3, 'Официант', 4295246409, '');

/* Departments */
insert into dict_partners (id, name, attr_department, partner_type) values (10, 'Кухня', 1, 1);
insert into dict_partners (id, name, attr_department, partner_type) values (11, 'Бар', 1, 1);

/* Employees */
insert into dict_partners (id, name, attr_employee, partner_type, post_id, pass_key, card_key)
values (20, 'Петров Иван', 1, 2, 1, '1111', '1000001');
insert into dict_partners (id, name, attr_employee, partner_type, post_id, pass_key, card_key)
values (21, 'Сидорова Анна', 1, 2, 2, '2222', '1000002');
insert into dict_partners (id, name, attr_employee, partner_type, post_id, pass_key, card_key)
values (22, 'Ковалев Олег', 1, 2, 3, '3333', '1000003');

/* A client category, clients and an organisation */
insert into dict_partners (id, name, attributes, attr_client, partner_type)
values (30, 'Постоянные гости', 1, 1, 3);
insert into dict_partners (id, name, parent_id, attr_client, partner_type, card_key,
                           discount_type, discount, credit_limit)
values (31, 'Иванова Мария', 30, 1, 3, '2000001', 3, 5, 1000);
insert into dict_partners (id, name, parent_id, attr_client, partner_type, card_key,
                           discount_type, discount, credit_limit)
values (32, 'Гончаренко Павел', 30, 1, 3, '2000002', 2, 3, 0);
insert into dict_partners (id, name, attr_org, partner_type, okpo)
values (33, 'ООО "Ромашка"', 1, 0, '12345678');

/* Halls and tables */
insert into dict_halls (id, name, type_price_id) values (1, 'Основной зал', 3);
insert into dict_halls (id, name, type_price_id) values (2, 'Терраса', 3);
insert into dict_tables (id, name, hall_id, x_coord, y_coord, width, height) values (1, '1', 1, 40, 40, 80, 80);
insert into dict_tables (id, name, hall_id, x_coord, y_coord, width, height) values (2, '2', 1, 160, 40, 80, 80);
insert into dict_tables (id, name, hall_id, x_coord, y_coord, width, height) values (3, '3', 1, 280, 40, 80, 80);
insert into dict_tables (id, name, hall_id, x_coord, y_coord, width, height) values (4, '4', 1, 40, 180, 80, 80);
insert into dict_tables (id, name, hall_id, x_coord, y_coord, width, height) values (5, '5', 1, 160, 180, 120, 80);
insert into dict_tables (id, name, hall_id, x_coord, y_coord, width, height) values (6, '6', 1, 320, 180, 120, 80);
insert into dict_tables (id, name, hall_id, x_coord, y_coord, width, height) values (7, 'Т1', 2, 40, 40, 60, 60);
insert into dict_tables (id, name, hall_id, x_coord, y_coord, width, height) values (8, 'Т2', 2, 140, 40, 60, 60);
insert into dict_tables (id, name, hall_id, x_coord, y_coord, width, height) values (9, 'Т3', 2, 240, 40, 60, 60);
insert into dict_tables (id, name, hall_id, x_coord, y_coord, width, height) values (10, 'Т4', 2, 340, 40, 60, 60);

/* Assortment groups (tax groups: food and services А, drinks Б; every group has one, so no sold row is
   left out of the fiscal receipt): attributes 4 billed by time, 16 left out of the
   service charge, 64 services, 4096 time starts when put into a check */
insert into dict_groups (id, name, parent_id, attributes, tax_group) values (1, 'Меню', null, 0, 'А');
insert into dict_groups (id, name, parent_id, attributes, tax_group, max_whole_modif, max_weight_modif)
values (2, 'Горячие блюда', 1, 0, 'А', 3, 0.5);
insert into dict_groups (id, name, parent_id, attributes, tax_group) values (3, 'Напитки', 1, 32, 'Б');
insert into dict_groups (id, name, parent_id, attributes, tax_group) values (4, 'Бар', 1, 32, 'Б');
insert into dict_groups (id, name, parent_id, attributes, tax_group) values (5, 'Услуги', 1, 88, 'А');
insert into dict_groups (id, name, parent_id, attributes, tax_group) values (6, 'Бильярд', 1, 4180, 'А');
/* Cash orders' item: a taxed group of its own outside the menu, so no workstation sells it. */
insert into dict_groups (id, name, parent_id, attributes, tax_group) values (50, 'Кассовые операции', null, 80, 'А');

/* Items */
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (101, 'Борщ', 2, 'порц', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (102, 'Вареники с картофелем', 2, 'порц', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (103, 'Котлета по-киевски', 2, 'порц', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (104, 'Сметана', 2, 'порц', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (111, 'Кофе американо', 3, 'шт', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (112, 'Капучино', 3, 'шт', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (113, 'Чай черный', 3, 'шт', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (114, 'Сок апельсиновый 0,25', 3, 'шт', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (121, 'Пиво светлое 0,5', 4, 'шт', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (122, 'Вино красное 150 мл', 4, 'шт', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (131, 'Обслуживание', 5, '-', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (132, 'Депозит', 5, '-', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (133, 'Возврат депозита', 5, '-', 1);
/* The "INCOME ID" item: cash orders print on the register as a line of it, so its group is taxed. */
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz) values (134, 'Приходный ордер', 50, '-', 1);
insert into dict_assortment (id, name, grp_id, unit_name, portion_sz, channel, time_interval)
values (141, 'Бильярдный стол', 6, 'мин', 60, 1, 1);

insert into dict_articles (id, article, assort_id) values (1, '4820000000011', 111);
insert into dict_articles (id, article, assort_id) values (2, '4820000000028', 121);
insert into dict_articles (id, article, assort_id) values (3, '4820000000035', 114);

/* Prices: the main and the evening price type, and cost prices */
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (101, 3, 1, '2024-01-01', 85);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (102, 3, 1, '2024-01-01', 70);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (103, 3, 1, '2024-01-01', 150);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (104, 3, 1, '2024-01-01', 15);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (111, 3, 1, '2024-01-01', 40);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (112, 3, 1, '2024-01-01', 55);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (113, 3, 1, '2024-01-01', 30);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (114, 3, 1, '2024-01-01', 45);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (121, 3, 1, '2024-01-01', 60);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (122, 3, 1, '2024-01-01', 90);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (131, 3, 1, '2024-01-01', 0);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (132, 3, 1, '2024-01-01', 1);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (133, 3, 1, '2024-01-01', -1);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (134, 3, 1, '2024-01-01', 0);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (141, 3, 1, '2024-01-01', 2);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (101, 4, 1, '2024-01-01', 95);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (102, 4, 1, '2024-01-01', 80);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (103, 4, 1, '2024-01-01', 165);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (104, 4, 1, '2024-01-01', 15);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (111, 4, 1, '2024-01-01', 45);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (112, 4, 1, '2024-01-01', 60);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (113, 4, 1, '2024-01-01', 35);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (114, 4, 1, '2024-01-01', 50);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (121, 4, 1, '2024-01-01', 70);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (122, 4, 1, '2024-01-01', 100);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (131, 4, 1, '2024-01-01', 0);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (132, 4, 1, '2024-01-01', 1);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (133, 4, 1, '2024-01-01', -1);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (134, 4, 1, '2024-01-01', 0);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (141, 4, 1, '2024-01-01', 3);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (101, 5, 1, '2024-01-01', 30);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (102, 5, 1, '2024-01-01', 25);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (103, 5, 1, '2024-01-01', 60);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (111, 5, 1, '2024-01-01', 12);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (112, 5, 1, '2024-01-01', 18);
insert into dict_price_list (assort_id, type_price_id, currency_id, dat, price) values (121, 5, 1, '2024-01-01', 28);

/* Modifiers (not written off) and an addition written off (sour cream) */
insert into dict_modifiers (id, name, grp_id) values (1, 'С собой', null);
insert into dict_modifiers (id, name, grp_id) values (2, 'Без лука', 2);
insert into dict_modifiers (id, name, grp_id) values (3, 'Хорошо прожарить', 2);
insert into dict_modifiers (id, name, grp_id) values (4, 'Без сахара', 3);
insert into dict_modifiers (id, name, grp_id) values (5, 'Без льда', 4);
insert into dict_norm_replacement (id, ingr_id, norm, grp_id, rec_id) values (1, 104, 1, 2, null);

/* Reject reasons, budget items */
insert into dict_reject_types (id, name, attributes, use4hotel) values (1, 'Ошибка официанта', 0, 0);
insert into dict_reject_types (id, name, attributes, use4hotel) values (2, 'Возврат блюда', 1, 0);
insert into dict_budget_items (id, name, calc_attr) values (1, 'Инкассация', 3);
insert into dict_budget_items (id, name, calc_attr) values (2, 'Размен', 3);

/* Discount by time: "happy hours" on weekdays (Monday 1 ... Friday 16),
   the evening price type every day; an automatic discount by sum */
insert into dict_time_discounts (id, date_start, date_stop, time_from, time_to, days_of_week,
                                 discount, client_category, type_price_id, wallet_id, grp_id)
values (1, '2024-01-01', null, '15:00', '17:00', 31, 10, null, null, null, null);
insert into dict_time_discounts (id, date_start, date_stop, time_from, time_to, days_of_week,
                                 discount, client_category, type_price_id, wallet_id, grp_id)
values (2, '2024-01-01', null, '19:00', '23:59', 127, 0, null, 4, null, null);
insert into dict_sum_diap_discounts (id, summa_from, summa_to, discount, discount_type)
values (1, 2000, 999999, 5, 0);

/* The workstation's groups and departments, quick menu and printers */
insert into dict_ws_groups (id, ws_id, grp_id, department_id, print_to_depart_id) values (1, 1, 2, 10, 10);
insert into dict_ws_groups (id, ws_id, grp_id, department_id, print_to_depart_id) values (2, 1, 3, 11, 11);
insert into dict_ws_groups (id, ws_id, grp_id, department_id, print_to_depart_id) values (3, 1, 4, 11, 11);
insert into dict_ws_groups (id, ws_id, grp_id, department_id, print_to_depart_id) values (4, 1, 5, 10, null);
insert into dict_ws_groups (id, ws_id, grp_id, department_id, print_to_depart_id) values (5, 1, 6, 11, null);
insert into dict_ws_groups (id, ws_id, grp_id, department_id, print_to_depart_id) values (9, 1, 1, null, null);
insert into dict_quick_menu (id, assort_id, ws_id) values (6, 111, 1);
insert into dict_quick_menu (id, assort_id, ws_id) values (7, 112, 1);
insert into dict_quick_menu (id, assort_id, ws_id) values (8, 121, 1);

/* Report forms of the documents (the templates are added by the report
   manager) and the printers of the workstation */
insert into rep_items (id, name, parentid) values (1, 'Документы', 0);
insert into rep_items (id, name, parentid) values (2, 'Заказ', 1);
insert into rep_items (id, name, parentid) values (3, 'Предварительный счет', 1);
insert into rep_items (id, name, parentid) values (4, 'Счет', 1);
insert into rep_items (id, name, parentid) values (5, 'Отказ', 1);
insert into dict_ws_printers (id, operation, printer_name, ws_id, department_id, report_id)
values (1, 1, 'Кухня', 1, 10, 2);
insert into dict_ws_printers (id, operation, printer_name, ws_id, department_id, report_id)
values (2, 1, 'Бар', 1, 11, 2);
insert into dict_ws_printers (id, operation, printer_name, ws_id, department_id, report_id)
values (3, 2, 'Касса', 1, null, 3);
insert into dict_ws_printers (id, operation, printer_name, ws_id, department_id, report_id)
values (4, 3, 'Касса', 1, null, 4);
insert into dict_ws_printers (id, operation, printer_name, ws_id, department_id, report_id)
values (5, 6, 'Кухня', 1, 10, 5);
insert into dict_ws_printers (id, operation, printer_name, ws_id, department_id, report_id)
values (6, 6, 'Бар', 1, 11, 5);

/* Database-wide parameters read at start-up and by the procedures */
insert into cfg_parameters (param_name, param_value) values ('DB_ID', '1');
insert into cfg_parameters (param_name, param_value) values ('SERVICE ID', '131');
insert into cfg_parameters (param_name, param_value) values ('DEPOSIT ID', '132');
insert into cfg_parameters (param_name, param_value) values ('RETURN SERV ID', '133');
insert into cfg_parameters (param_name, param_value) values ('TICKET ID', '0');
insert into cfg_parameters (param_name, param_value) values ('INCOME ID', '134');
insert into cfg_parameters (param_name, param_value) values ('COST TYPE PRICE ID', '5');
/* The tax group a new goods group starts with. */
insert into cfg_parameters (param_name, param_value) values ('DEFAULT TAX GROUP', 'А');
insert into cfg_parameters (param_name, param_value) values ('ROUND TYPE', 'ROUND');
insert into cfg_parameters (param_name, param_value) values ('ROUND DIGITS', '2');
insert into cfg_parameters (param_name, param_value) values ('SERVICE FROM ORIGIN', '');
insert into cfg_parameters (param_name, param_value)
values ('PAYMENT FORMULA', '(:SUM_DOC-:SUM_SERV)*:PAY_PRC/100+:SUM_SERV');
insert into cfg_parameters (param_name, param_value) values ('TABLE COLORS', '32768;16711680;255');

/* New rows of the dictionaries get ids above the demo's own */
alter sequence GEN_ID_DICT_CURRENCY restart with 100;
alter sequence GEN_ID_DICT_WALLETS restart with 100;
alter sequence GEN_ID_DICT_WORKSTATIONS restart with 100;
alter sequence GEN_ID_DICT_POSTS restart with 100;
alter sequence GEN_ID_DICT_PARTNERS restart with 1000;
alter sequence GEN_ID_DICT_HALLS restart with 100;
alter sequence GEN_ID_DICT_TABLES restart with 1000;
alter sequence GEN_ID_DICT_GROUPS restart with 1000;
alter sequence GEN_ID_DICT_ASSORTMENT restart with 1000;
alter sequence GEN_ID_DICT_ARTICLES restart with 1000;
alter sequence GEN_ID_DICT_EXCHANGE_RATE restart with 100;
alter sequence GEN_ID_DICT_MODIFIERS restart with 100;
alter sequence GEN_DICT_NORM_REPLACEMENT_ID restart with 100;
alter sequence GEN_ID_DICT_REJECT_TYPES restart with 100;
alter sequence GEN_ID_DICT_BUDGET_ITEMS restart with 100;
alter sequence GEN_ID_TIME_DISCOUNTS restart with 100;
alter sequence GEN_ID_DICT_SUM_DISCOUNTS restart with 100;
alter sequence GEN_ID_DICT_WS_GROUPS restart with 1000;
alter sequence GEN_ID_REP_ITEMS restart with 100;
alter sequence GEN_ID_DICT_WS_PRINTERS restart with 100;

commit;
