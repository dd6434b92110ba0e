/*
  Core: database-wide parameters, currencies and price types, wallets and
  workstations, posts and partners (employees, clients, guests, departments,
  organisations, client categories), work days, the work-time registry and
  the printers of each workstation.

  Files run in name order. Tables here refer to nothing defined later; the
  journals of later files refer back to these rows by id only (no foreign key),
  because the data exchange replaces dictionary rows in an order of its own
  and a journal row must never be lost with a dictionary row.
*/

/* One value per name for the whole database. */
create table cfg_parameters (
  param_name  varchar(100) not null,
  param_value varchar(1024),
  constraint pk_cfg_parameters primary key (param_name)
);

/* Currencies. Price types share the currencies' generator. */
create generator GEN_ID_DICT_CURRENCY;

create table dict_currency (
  id            integer not null,
  name          varchar(100) not null,
  cash          smallint default 1,
  attr_national smallint default 0,
  constraint pk_dict_currency primary key (id)
);

create table dict_types_prices (
  id            integer not null,
  name          varchar(100) not null,
  use4hotel     smallint default 0 not null,
  use4shorttime smallint default 0,
  constraint pk_dict_types_prices primary key (id)
);

/* Wallets (cash desks); service_prc is the percent of the service charge. */
create generator GEN_ID_DICT_WALLETS;

create table dict_wallets (
  id           integer not null,
  name         varchar(250) not null,
  payment_type smallint default 1,
  service_prc  double precision default 0,
  constraint pk_dict_wallets primary key (id),
  constraint ck_dict_wallets_payment_type check (payment_type is null or payment_type in (1, 2))
);

create generator GEN_ID_DICT_WORKSTATIONS;

create table dict_workstations (
  id            integer not null,
  name          varchar(250) not null,
  currency_id   integer,
  wallet_id     integer,
  type_price_id integer,
  constraint pk_dict_workstations primary key (id)
);

/* Posts: the 64-bit rights mask (never negative), allowed workstations and
   the root of the post's report menu. */
create generator GEN_ID_DICT_POSTS;

create table dict_posts (
  id            integer not null,
  name          varchar(250) not null,
  access_rights numeric(18, 0) default 0,
  ws_list       varchar(50),
  rep_item_id   integer,
  constraint pk_dict_posts primary key (id),
  constraint ck_dict_posts_rights check (access_rights is null or access_rights >= 0)
);

/* Partners: one table for clients, guests, employees, organisations,
   departments and client categories (attributes bit 0). */
create generator GEN_ID_DICT_PARTNERS;

create table dict_partners (
  id               integer not null,
  name             varchar(250),
  parent_id        integer,
  attr_client      smallint default 0,
  attr_guest       smallint default 0,
  attr_employee    smallint default 0,
  attr_org         smallint default 0,
  attr_department  smallint default 0,
  partner_type     smallint,
  attributes       integer default 0,
  notes            varchar(1024),
  address          varchar(250),
  contacts         varchar(250),
  email            varchar(100),
  okpo             varchar(20),
  bank_details     varchar(1024),
  gender           varchar(20),
  birthday         date,
  date_term        date,
  card_key         varchar(100),
  temp_key         varchar(100),
  pass_key         varchar(50),
  discount_type    smallint default 0,
  discount         double precision default 0,
  discount_stop_at date,
  fixed_discount   double precision default 0,
  credit_limit     double precision default 0,
  post_id          integer,
  photo            blob sub_type 0,
  table_id         integer,
  conn_id          bigint,
  constraint pk_dict_partners primary key (id)
);

create index ix_dict_partners_parent on dict_partners (parent_id);
create index ix_dict_partners_card on dict_partners (card_key);
create index ix_dict_partners_temp_key on dict_partners (temp_key);
create index ix_dict_partners_pass_key on dict_partners (pass_key);
create index ix_dict_partners_conn on dict_partners (conn_id);
create index ix_dict_partners_table on dict_partners (table_id);

/* Work days: one open row (date_stop null) per wallet. */
create generator GEN_ID_JRN_WORK_DAYS;

create table jrn_work_days (
  id          integer not null,
  date_start  timestamp default current_timestamp,
  date_stop   timestamp,
  wallet_id   integer,
  employee_id integer,
  sended      smallint default 0,
  constraint pk_jrn_work_days primary key (id)
);

create index ix_jrn_work_days_wallet on jrn_work_days (wallet_id, date_stop);
create descending index ix_jrn_work_days_start on jrn_work_days (date_start);

/* Employees' arrivals and departures; work_day_id is the session's work day
   when the row was written through the time sheet. */
create generator GEN_JRN_WORK_TIME_REGISTRY_ID;

create table jrn_work_time_registry (
  id          integer not null,
  employee_id integer,
  post_id     integer,
  date_start  timestamp default current_timestamp,
  date_stop   timestamp,
  notes       varchar(1024),
  work_day_id integer,
  constraint pk_jrn_work_time_registry primary key (id)
);

create index ix_jrn_work_time_employee on jrn_work_time_registry (employee_id, date_start);

/* Printers of a workstation per document operation and department:
   1 order ticket, 2 preliminary bill, 3 final bill, 4 deposit receipt,
   5 card payment receipt, 6 reject ticket. */
create generator GEN_ID_DICT_WS_PRINTERS;

create table dict_ws_printers (
  id            integer not null,
  operation     integer not null,
  printer_name  varchar(250),
  ws_id         integer,
  department_id integer,
  report_id     integer,
  constraint pk_dict_ws_printers primary key (id),
  constraint ck_dict_ws_printers_operation check (operation between 1 and 6)
);

create index ix_dict_ws_printers_ws on dict_ws_printers (ws_id, operation);

set term ^ ;

create trigger dict_currency_bi for dict_currency
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_CURRENCY, 1);
end^

create trigger dict_types_prices_bi for dict_types_prices
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_CURRENCY, 1);
  if (new.use4hotel is null) then new.use4hotel = 0;
end^

create trigger dict_wallets_bi for dict_wallets
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_WALLETS, 1);
end^

create trigger dict_workstations_bi for dict_workstations
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_WORKSTATIONS, 1);
end^

create trigger dict_posts_bi for dict_posts
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_POSTS, 1);
end^

/* attributes is never null: the client list keeps the partners whose bit 0
   (the category flag) is clear, a test an empty value would fail. */
create trigger dict_partners_biu for dict_partners
active before insert or update position 0
as
begin
  if (inserting and new.id is null) then new.id = gen_id(GEN_ID_DICT_PARTNERS, 1);
  if (new.attributes is null) then new.attributes = 0;
end^

/* A partner that others have as their parent is a client category: it gets
   the category flag (attributes bit 0), which the client list leaves out and
   the discount rules test. The client categories window does not set it. */
create trigger dict_partners_aiu for dict_partners
active after insert or update position 0
as
begin
  if (new.parent_id is not null and new.parent_id <> new.id and
      (inserting or new.parent_id is distinct from old.parent_id)) then
    update dict_partners set attributes = bin_or(coalesce(attributes, 0), 1)
     where id = new.parent_id and bin_and(coalesce(attributes, 0), 1) = 0;
end^

create trigger jrn_work_days_bi for jrn_work_days
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_JRN_WORK_DAYS, 1);
  if (new.date_start is null) then new.date_start = current_timestamp;
end^

create trigger jrn_work_time_registry_bi for jrn_work_time_registry
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_JRN_WORK_TIME_REGISTRY_ID, 1);
  if (new.date_start is null) then new.date_start = current_timestamp;
end^

create trigger dict_ws_printers_bi for dict_ws_printers
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_DICT_WS_PRINTERS, 1);
end^

set term ; ^

commit;
