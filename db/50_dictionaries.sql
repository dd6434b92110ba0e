/*
  Dictionaries: assortment groups and items with their barcodes, attributes,
  units and prices; halls and tables; modifiers and ingredient replacements;
  reject reasons; discounts by time and by sum; workstation groups and the
  quick menu; exchange rates; budget items; posts' pay rules; compositions
  (calculation cards) and their seasonal changes.

  The data exchange applies these tables one by one, some by replacing the
  whole table, so references between dictionaries carry no foreign key;
  only rows that belong to one owner (an item's attributes and units, a
  calculation's rows, a post's pay rules) go with it.
*/

create generator GEN_ID_DICT_GROUPS;
create generator GEN_ID_DICT_ASSORTMENT;
create generator GEN_ID_DICT_ARTICLES;
create generator GEN_ID_DICT_ATTRIBUTES;
create generator GEN_ID_DICT_ATTRIB_VALUES;
create generator GEN_ID_DICT_UNITS;
create generator GEN_ID_DICT_PRICE_LIST;
create generator GEN_ID_DICT_HALLS;
create generator GEN_ID_DICT_TABLES;
create generator GEN_ID_DICT_MODIFIERS;
create generator GEN_DICT_NORM_REPLACEMENT_ID;
create generator GEN_ID_DICT_REJECT_TYPES;
create generator GEN_ID_TIME_DISCOUNTS;
create generator GEN_ID_DICT_SUM_DISCOUNTS;
create generator GEN_ID_DICT_WS_GROUPS;
create generator GEN_ID_DICT_EXCHANGE_RATE;
create generator GEN_ID_DICT_BUDGET_ITEMS;
create generator GEN_ID_DICT_POST_PAYMENTS;
create generator GEN_ID_JRN_HD_CALC;
create generator GEN_ID_JRN_RC_CALC;
create generator GEN_ID_SEASON_NORM_DIFF;

/* Assortment groups: a tree. attributes holds the group flags (bit 1 sold by
   weight, 2 billed by time, 3 no discounts, 4 left out of the service
   charge, 5 whole quantities, 6 services, ...). */
create table dict_groups (
  id               integer not null,
  name             varchar(250) not null,
  parent_id        integer,
  currency_id      integer,
  attributes       numeric(18, 0) default 0,
  max_whole_modif  integer,
  max_weight_modif double precision,
  tax_group        varchar(1) default '',
  partner_id       integer,
  uid              integer,
  icon             blob sub_type 0,
  constraint pk_dict_groups primary key (id)
);

create index ix_dict_groups_parent on dict_groups (parent_id);

create table dict_assortment (
  id            integer not null,
  name          varchar(250) not null,
  grp_id        integer,
  unit_name     varchar(20),
  article       varchar(50),
  weight        double precision,
  text_info     varchar(1024),
  notes         varchar(1024),
  attributes    integer default 0,
  photo         blob sub_type 0,
  make_time     integer,
  channel       integer default 0,
  portion_sz    double precision default 1,
  time_interval integer,
  constraint pk_dict_assortment primary key (id)
);

create index ix_dict_assortment_grp on dict_assortment (grp_id);
create index ix_dict_assortment_article on dict_assortment (article);

/* Barcodes; one code may sit on several items. */
create table dict_articles (
  id        integer not null,
  article   varchar(50) not null,
  assort_id integer not null,
  constraint pk_dict_articles primary key (id)
);

create index ix_dict_articles_article on dict_articles (article);

/* User attributes of items: attrib_type 2 number, 3 date, 4 check box,
   5 pick list, other text. */
create table dict_attributes (
  id          integer not null,
  name        varchar(250) not null,
  attrib_type smallint,
  constraint pk_dict_attributes primary key (id)
);

create table dict_attrib_values (
  id           integer not null,
  attribute_id integer not null,
  attr_value   varchar(250),
  constraint pk_dict_attrib_values primary key (id),
  constraint fk_dict_attrib_values_attr foreign key (attribute_id)
    references dict_attributes (id) on delete cascade
);

create table dict_assort_attr (
  attribute_id integer not null,
  assort_id    integer not null,
  attr_value   varchar(250),
  constraint pk_dict_assort_attr primary key (attribute_id, assort_id),
  constraint fk_dict_assort_attr_attr foreign key (attribute_id)
    references dict_attributes (id) on delete cascade,
  constraint fk_dict_assort_attr_assort foreign key (assort_id)
    references dict_assortment (id) on delete cascade
);

create index ix_dict_assort_attr_assort on dict_assort_attr (assort_id);

create table dict_units (
  id        integer not null,
  name      varchar(50) not null,
  koeff     double precision,
  assort_id integer,
  constraint pk_dict_units primary key (id),
  constraint fk_dict_units_assort foreign key (assort_id)
    references dict_assortment (id) on delete cascade
);

/* Prices by valid-from date, price type, currency and least quantity. A row
   without a least quantity holds from any quantity: min_cnt 0, which the item
   lists look for ("min_cnt = 0"); the price-list window never writes it. */
create table dict_price_list (
  id            integer not null,
  assort_id     integer not null,
  type_price_id integer,
  currency_id   integer,
  dat           date,
  price         double precision default 0,
  portion_price double precision,
  min_cnt       double precision default 0,
  unused        smallint default 0,
  constraint pk_dict_price_list primary key (id)
);

create index ix_dict_price_list_find on dict_price_list (assort_id, type_price_id, currency_id, dat);

create table dict_halls (
  id            integer not null,
  name          varchar(50) not null,
  photo         blob sub_type 0,
  type_price_id integer,
  constraint pk_dict_halls primary key (id)
);

/* Tables: a table with a zero coordinate or size is not on the map. */
create table dict_tables (
  id        integer not null,
  name      varchar(50) not null,
  hall_id   integer,
  x_coord   integer default 0,
  y_coord   integer default 0,
  width     integer default 0,
  height    integer default 0,
  assort_id integer,
  constraint pk_dict_tables primary key (id)
);

create index ix_dict_tables_hall on dict_tables (hall_id);
create index ix_dict_tables_name on dict_tables (name);

/* Modifiers that are not written off; grp_id null fits every item. */
create table dict_modifiers (
  id     integer not null,
  name   varchar(250) not null,
  grp_id integer,
  constraint pk_dict_modifiers primary key (id)
);

/* Additions (rec_id null) and replacements of the recipe row rec_id.
   ingr_repl repeats ingr_id (kept by the trigger) for the replacement list. */
create table dict_norm_replacement (
  id        integer not null,
  ingr_id   integer not null,
  norm      double precision,
  grp_id    integer,
  rec_id    integer,
  ingr_repl integer,
  constraint pk_dict_norm_replacement primary key (id)
);

create index ix_dict_norm_replacement_rec on dict_norm_replacement (rec_id);

/* attributes 1: a reject of this reason writes the item off. */
create table dict_reject_types (
  id         integer not null,
  name       varchar(250) not null,
  attributes smallint default 0,
  use4hotel  smallint default 0 not null,
  constraint pk_dict_reject_types primary key (id)
);

/* Discounts and price types by time of day: days_of_week bits Monday 1 to
   Sunday 64; time_from and time_to are "HH:MM" texts compared as text. */
create table dict_time_discounts (
  id              integer not null,
  date_start      date,
  date_stop       date,
  time_from       varchar(10),
  time_to         varchar(10),
  days_of_week    integer,
  discount        double precision default 0,
  client_category integer,
  type_price_id   integer,
  wallet_id       integer,
  grp_id          integer,
  constraint pk_dict_time_discounts primary key (id)
);

/* Discounts by the check's sum: discount_type 0 automatic, 1 cumulative
   (not applied to a check), 2 announced only. */
create table dict_sum_diap_discounts (
  id            integer not null,
  summa_from    double precision not null,
  summa_to      double precision not null,
  discount      double precision default 0,
  discount_type smallint default 0,
  type_price_id integer,
  constraint pk_dict_sum_diap_discounts primary key (id)
);

/* Groups sold at a workstation with their write-off and ticket departments. */
create table dict_ws_groups (
  id                 integer not null,
  ws_id              integer not null,
  grp_id             integer not null,
  department_id      integer,
  print_to_depart_id integer,
  constraint pk_dict_ws_groups primary key (id)
);

create index ix_dict_ws_groups_ws on dict_ws_groups (ws_id, grp_id);

/* Quick menu of a workstation (keys from the workstation groups' generator). */
create table dict_quick_menu (
  id        integer not null,
  assort_id integer not null,
  ws_id     integer,
  constraint pk_dict_quick_menu primary key (id)
);

create index ix_dict_quick_menu_ws on dict_quick_menu (ws_id);

/* One unit of currency_from_id is worth rate units of currency_to_id from dat. */
create table dict_exchange_rate (
  id               integer not null,
  dat              date not null,
  currency_from_id integer not null,
  currency_to_id   integer not null,
  rate             double precision not null,
  constraint pk_dict_exchange_rate primary key (id),
  /* A rate of 0 would charge a foreign payment at par, a negative one pay the guest: never stored, whoever
     writes it (the exchange, the dictionary window, a script). */
  constraint ck_dict_exchange_rate_rate check (rate > 0)
);

create index ix_dict_exchange_rate_find on dict_exchange_rate (currency_from_id, currency_to_id, dat);

/* calc_attr: 1 suppliers, 2 clients, 3 employees. */
create table dict_budget_items (
  id        integer not null,
  name      varchar(250) not null,
  calc_attr smallint,
  constraint pk_dict_budget_items primary key (id)
);

/* Pay rules of a post: pay_type bits 1 from checks, 2 from services. */
create table dict_post_payments (
  id         integer not null,
  post_id    integer not null,
  date_start date not null,
  date_stop  date,
  grp_id     integer,
  pay_prc    double precision,
  pay_type   integer,
  constraint pk_dict_post_payments primary key (id),
  constraint fk_dict_post_payments_post foreign key (post_id)
    references dict_posts (id) on delete cascade
);

/* Calculation cards: the composition of an item valid from dat. */
create table jrn_hd_calc (
  id            integer not null,
  dat           date not null,
  assort_id     integer not null,
  department_id integer,
  constraint pk_jrn_hd_calc primary key (id)
);

create index ix_jrn_hd_calc_assort on jrn_hd_calc (assort_id, dat);

/* A recipe row: assort_id is the ingredient and its norm per unit of the
   item; ingr_id repeats it (kept by the trigger) for the statements that
   name the ingredient so. */
create table jrn_rc_calc (
  id        integer not null,
  doc_id    integer not null,
  assort_id integer not null,
  norm      double precision,
  ingr_id   integer,
  constraint pk_jrn_rc_calc primary key (id),
  constraint fk_jrn_rc_calc_doc foreign key (doc_id) references jrn_hd_calc (id)
    on delete cascade
);

/* Seasonal changes of an ingredient's norm (diff, percent) or its
   replacement by repl_ingr_id in the quantity norma. */
create table dict_season_norm_diff (
  id           integer not null,
  ingr_id      integer not null,
  date_start   date not null,
  date_stop    date,
  diff         double precision,
  repl_ingr_id integer,
  norma        double precision,
  constraint pk_dict_season_norm_diff primary key (id)
);

set term ^ ;

create trigger dict_groups_bi for dict_groups active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_GROUPS, 1);
  if (new.tax_group is null) then new.tax_group = '';
  if (new.attributes is null) then new.attributes = 0;
end^

/* The tax group of a check row is its goods group's, taken when the row is added. Until the check's
   receipt is printed the row follows its group, so a tax group set (or corrected) later reaches the rows
   already on open checks and the receipt leaves none of them out. */
create trigger dict_groups_au for dict_groups active after update position 0 as
begin
  if (coalesce(new.tax_group, '') is distinct from coalesce(old.tax_group, '')) then
    update jrn_rc_checks rc set rc.tax_group = coalesce(new.tax_group, '')
     where rc.assort_id in (select a.id from dict_assortment a where a.grp_id = new.id)
       and exists (select 1 from jrn_hd_checks h where h.id = rc.doc_id
                   and coalesce(h.cash_print_cnt, 0) = 0 and coalesce(h.closed, 0) = 0);
end^

/* An item moved to another group takes that group's tax group on the rows of open, unprinted checks. */
create trigger dict_assortment_au for dict_assortment active after update position 0 as
begin
  if (new.grp_id is distinct from old.grp_id) then
    update jrn_rc_checks rc
       set rc.tax_group = coalesce((select g.tax_group from dict_groups g where g.id = new.grp_id), '')
     where rc.assort_id = new.id
       and exists (select 1 from jrn_hd_checks h where h.id = rc.doc_id
                   and coalesce(h.cash_print_cnt, 0) = 0 and coalesce(h.closed, 0) = 0);
end^

create trigger dict_assortment_bi for dict_assortment active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_ASSORTMENT, 1);
end^

/* An item deleted takes its prices with it: a price row of no item is never shown nor sold, and would
   stand in the way of a new item given the same key. */
create trigger dict_assortment_ad for dict_assortment active after delete position 0 as
begin
  delete from dict_price_list where assort_id = old.id;
end^

create trigger dict_articles_bi for dict_articles active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_ARTICLES, 1);
end^

create trigger dict_attributes_bi for dict_attributes active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_ATTRIBUTES, 1);
end^

create trigger dict_attrib_values_bi for dict_attrib_values active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_ATTRIB_VALUES, 1);
end^

create trigger dict_units_bi for dict_units active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_UNITS, 1);
end^

create trigger dict_price_list_biu for dict_price_list active before insert or update position 0 as
begin
  if (inserting and new.id is null) then new.id = gen_id(GEN_ID_DICT_PRICE_LIST, 1);
  if (new.min_cnt is null) then new.min_cnt = 0;
end^

create trigger dict_halls_bi for dict_halls active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_HALLS, 1);
end^

create trigger dict_tables_bi for dict_tables active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_TABLES, 1);
end^

create trigger dict_modifiers_bi for dict_modifiers active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_MODIFIERS, 1);
end^

create trigger dict_norm_replacement_biu for dict_norm_replacement
active before insert or update position 0 as
begin
  if (inserting and new.id is null) then new.id = gen_id(GEN_DICT_NORM_REPLACEMENT_ID, 1);
  new.ingr_repl = new.ingr_id;
end^

create trigger dict_reject_types_bi for dict_reject_types active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_REJECT_TYPES, 1);
  if (new.use4hotel is null) then new.use4hotel = 0;
end^

create trigger dict_time_discounts_bi for dict_time_discounts active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_TIME_DISCOUNTS, 1);
end^

create trigger dict_sum_diap_discounts_bi for dict_sum_diap_discounts active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_SUM_DISCOUNTS, 1);
end^

create trigger dict_ws_groups_bi for dict_ws_groups active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_WS_GROUPS, 1);
end^

create trigger dict_quick_menu_bi for dict_quick_menu active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_WS_GROUPS, 1);
end^

create trigger dict_exchange_rate_bi for dict_exchange_rate active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_EXCHANGE_RATE, 1);
end^

create trigger dict_budget_items_bi for dict_budget_items active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_BUDGET_ITEMS, 1);
end^

create trigger dict_post_payments_bi for dict_post_payments active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_POST_PAYMENTS, 1);
end^

create trigger jrn_hd_calc_bi for jrn_hd_calc active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_JRN_HD_CALC, 1);
end^

create trigger jrn_rc_calc_biu for jrn_rc_calc
active before insert or update position 0 as
begin
  if (inserting and new.id is null) then new.id = gen_id(GEN_ID_JRN_RC_CALC, 1);
  if (new.assort_id is null or
      (updating and new.assort_id is not distinct from old.assort_id and
       new.ingr_id is distinct from old.ingr_id)) then
    new.assort_id = new.ingr_id;
  new.ingr_id = new.assort_id;
end^

create trigger dict_season_norm_diff_bi for dict_season_norm_diff active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_SEASON_NORM_DIFF, 1);
end^

set term ; ^

commit;
