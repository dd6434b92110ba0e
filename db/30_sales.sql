/*
  Sales: check headers (a table reservation is a header of doc_type 1), check
  rows, payments, the modifications of a row, the stop list and the bonuses
  booked on a client's checks.

  time_open repeats open_time for the look-ups that order by that name.

  The header's sum_origin, summa and sum_discount are kept by the database
  from the rows: every header write recomputes them, and every change of a
  row touches its header, so the program may write back whatever it last
  read without undoing a later change.
*/

create generator GEN_ID_JRN_HD_CHECKS;
create generator GEN_ID_JRN_RC_CHECKS;
create generator GEN_ID_JRN_CHECK_PAYMENTS;
create generator GEN_ID_JRN_INGR_REPL;
create generator GEN_JRN_ASSORT_STOP_LIST_ID;
create generator GEN_ID_JRN_CLIENT_BONUSES;

create table jrn_hd_checks (
  id              integer not null,
  doc_type        smallint,
  num             varchar(50),
  open_time       timestamp default current_timestamp,
  work_day_id     integer,
  wallet_id       integer,
  ws_id           integer,
  currency_id     integer,
  employee_id     integer,
  table_id        integer,
  client_id       integer,
  card_key        varchar(100),
  temp_key        varchar(100),
  persons         integer,
  type_price_id   integer,
  discount        double precision default 0,
  auto_discount   smallint default 0,
  no_discount     smallint default 0,
  sum_origin      double precision default 0,
  summa           double precision default 0,
  sum_discount    double precision default 0,
  fiscal          smallint,
  prev_print_cnt  integer default 0,
  prev_print_time timestamp,
  print_cnt       double precision default 0,
  print_time      timestamp,
  cash_print_cnt  integer default 0,
  cash_print_time timestamp,
  closed          smallint default 0,
  returned        smallint default 0,
  is_cost_price   smallint default 0,
  notes           varchar(250),
  reserv_id       integer,
  reserved_for    varchar(250),
  work_day_date   date,
  sended          smallint default 0,
  time_open       timestamp,
  constraint pk_jrn_hd_checks primary key (id),
  constraint ck_jrn_hd_checks_doc_type check (doc_type is null or doc_type in (0, 1)),
  constraint ck_jrn_hd_checks_closed check (closed is null or closed in (0, 1))
);

create index ix_jrn_hd_checks_work_day on jrn_hd_checks (work_day_id);
create index ix_jrn_hd_checks_table on jrn_hd_checks (table_id);
create index ix_jrn_hd_checks_client on jrn_hd_checks (client_id);
create index ix_jrn_hd_checks_reserv on jrn_hd_checks (reserv_id);
create index ix_jrn_hd_checks_open_time on jrn_hd_checks (open_time);
create index ix_jrn_hd_checks_num on jrn_hd_checks (num);
create index ix_jrn_hd_checks_temp_key on jrn_hd_checks (temp_key);

create table jrn_rc_checks (
  id                 integer not null,
  doc_id             integer not null,
  assort_id          integer,
  ord                double precision,
  cnt                double precision default 0,
  origin_price       double precision default 0,
  price              double precision default 0,
  summa              double precision default 0,
  discount           double precision default 0,
  type_price_id      integer,
  department_id      integer,
  print_to_depart_id integer,
  to_print           smallint default 1,
  print_cnt          integer default 0,
  print_time         timestamp,
  reject             smallint default 0,
  reject_type_id     integer,
  tax_group          varchar(1),
  employee_id        integer,
  time_start         timestamp,
  time_stop          timestamp,
  time_stop_plan     timestamp,
  notes              varchar(250),
  time_ins           timestamp default current_timestamp,
  reject_time        timestamp,
  time_ready         varchar(8),
  constraint pk_jrn_rc_checks primary key (id),
  constraint fk_jrn_rc_checks_doc foreign key (doc_id) references jrn_hd_checks (id)
    on delete cascade
);

create index ix_jrn_rc_checks_assort on jrn_rc_checks (assort_id);

create table jrn_check_payments (
  id            integer not null,
  doc_id        integer not null,
  payment_type  smallint not null,
  summa         double precision default 0,
  exchange_rate double precision default 1,
  currency_id   integer,
  partner_id    integer,
  work_day_id   integer,
  constraint pk_jrn_check_payments primary key (id),
  constraint fk_jrn_check_payments_doc foreign key (doc_id) references jrn_hd_checks (id)
    on delete cascade,
  constraint ck_jrn_check_payments_type check (payment_type >= 1)
);

create index ix_jrn_check_payments_work_day on jrn_check_payments (work_day_id);

/* Room charges of checks: a posting is recorded under its GUID before the hotel
   is called (state 0 sent), then marked 1 accepted (with the kind-4 payment it
   brought), 2 refused or 3 unknown (the hotel's answer never came). items: the
   sales groups sent, one "id;amount in cents;name" line each. A posting left
   sent or unknown is sent again as recorded (guest, check number, wallet,
   waiter and items) under the same GUID. */
create table jrn_hotel_postings (
  id            integer not null,
  doc_id        integer not null,
  posting_guid  varchar(38) not null,
  room          varchar(50),
  reservation_id varchar(50),
  items         blob sub_type text,
  state         smallint default 0 not null,
  payment_id    integer,
  posting_id    varchar(100),
  guest_id      integer,
  check_num     varchar(20),
  wallet_id     integer,
  employee_id   integer,
  created       timestamp,
  constraint pk_jrn_hotel_postings primary key (id),
  constraint uq_jrn_hotel_postings_guid unique (posting_guid),
  constraint fk_jrn_hotel_postings_doc foreign key (doc_id) references jrn_hd_checks (id)
    on delete cascade
);

create generator GEN_ID_JRN_HOTEL_POSTINGS;

/* Modifications of a check row: both calc_id and assort_id null = a modifier
   or note; only assort_id = an addition; both = a replacement of the recipe
   row calc_id. */
create table jrn_ingr_repl (
  id        integer not null,
  rec_id    integer not null,
  calc_id   integer,
  assort_id integer,
  notes     varchar(250),
  norm      double precision,
  constraint pk_jrn_ingr_repl primary key (id),
  constraint fk_jrn_ingr_repl_rec foreign key (rec_id) references jrn_rc_checks (id)
    on delete cascade
);

/* Items taken off sale: date_stop null while stopped. */
create table jrn_assort_stop_list (
  id         integer not null,
  date_start timestamp default current_timestamp,
  date_stop  timestamp,
  assort_id  integer not null,
  constraint pk_jrn_assort_stop_list primary key (id)
);

create index ix_jrn_assort_stop_list_assort on jrn_assort_stop_list (assort_id, date_stop);

/* Bonuses credited to a bonus client by a check (one row per check, rewritten
   whenever the check is recalculated). */
create table jrn_client_bonuses (
  id        integer not null,
  doc_id    integer not null,
  client_id integer not null,
  dat       timestamp default current_timestamp,
  summa     double precision default 0,
  constraint pk_jrn_client_bonuses primary key (id),
  constraint uq_jrn_client_bonuses_doc unique (doc_id),
  constraint fk_jrn_client_bonuses_doc foreign key (doc_id) references jrn_hd_checks (id)
    on delete cascade
);

create index ix_jrn_client_bonuses_client on jrn_client_bonuses (client_id);

set term ^ ;

/* Header: key, opening time, work day date and the totals of its rows. */
create trigger jrn_hd_checks_biu for jrn_hd_checks
active before insert or update position 0
as
declare variable s_origin double precision;
declare variable s_summa double precision;
begin
  if (inserting) then
  begin
    if (new.id is null) then new.id = gen_id(GEN_ID_JRN_HD_CHECKS, 1);
    if (new.open_time is null) then new.open_time = current_timestamp;
  end
  /* Readers select "doc_type=0" and "closed=0" as well as with coalesce. */
  if (new.doc_type is null) then new.doc_type = 0;
  if (new.closed is null) then new.closed = 0;
  /* Statements price rows with the header's discount directly. */
  if (new.discount is null) then new.discount = 0;
  /* time_open is the name some look-ups order by: always the opening time. */
  new.time_open = new.open_time;
  if (new.work_day_id is null) then
    new.work_day_date = null;
  else if (inserting or new.work_day_date is null or
           new.work_day_id is distinct from old.work_day_id) then
    new.work_day_date = (select cast(w.date_start as date) from jrn_work_days w
                         where w.id = new.work_day_id);

  /* A rejected row is left out; the list-price sum of a row follows its own
     summa so that any unit of quantity (pieces, grams, minutes) adds up. */
  select coalesce(sum(case
                        when r.price is not null and r.price <> 0
                          then r.summa * r.origin_price / r.price
                        else round(coalesce(r.origin_price, 0) * coalesce(r.cnt, 0), 2)
                      end), 0),
         coalesce(sum(r.summa), 0)
    from jrn_rc_checks r
   where r.doc_id = new.id and coalesce(r.reject, 0) = 0
    into :s_origin, :s_summa;
  new.sum_origin = round(s_origin, 2);
  new.summa = round(s_summa, 2);
  new.sum_discount = round(s_origin - s_summa, 2);
end^

/* Rows: key and insertion time. A row inserted without a position goes after
   the check's last row (ord one above the largest), so that rows keep the
   order they were added in and a row can later be put between two others by
   the mean of their ord. */
create trigger jrn_rc_checks_bi for jrn_rc_checks
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_JRN_RC_CHECKS, 1);
  if (new.time_ins is null) then new.time_ins = current_timestamp;
  if (new.reject is null) then new.reject = 0;
  if (new.reject = 1 and new.reject_time is null) then new.reject_time = current_timestamp;
  if (new.ord is null) then
    new.ord = floor(coalesce((select max(r.ord) from jrn_rc_checks r where r.doc_id = new.doc_id), 0)) + 1;
end^

/* The time a row was rejected, which the upload reports: set when reject
   becomes 1, cleared when the reject is withdrawn. */
create trigger jrn_rc_checks_bu for jrn_rc_checks
active before update position 0
as
begin
  if (new.reject is null) then new.reject = 0;
  if (new.reject = 1 and coalesce(old.reject, 0) = 0) then
    new.reject_time = current_timestamp;
  else if (new.reject = 0 and coalesce(old.reject, 0) = 1) then
    new.reject_time = null;
end^

/* Any row change touches its header, whose trigger recomputes the totals. */
create trigger jrn_rc_checks_aiud for jrn_rc_checks
active after insert or update or delete position 0
as
begin
  if (inserting or updating) then
    update jrn_hd_checks set summa = summa where id = new.doc_id;
  if (deleting or (updating and new.doc_id is distinct from old.doc_id)) then
    update jrn_hd_checks set summa = summa where id = old.doc_id;
end^

/* Money is counted in the work day it is taken, which need not be its
   check's (a check left open when its day closed, paid later): a payment
   written without its day takes the open day of its check's wallet, else the
   check's own. */
create trigger jrn_check_payments_bi for jrn_check_payments
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_JRN_CHECK_PAYMENTS, 1);
  if (new.exchange_rate is null or new.exchange_rate = 0) then new.exchange_rate = 1;
  if (new.work_day_id is null) then
  begin
    new.work_day_id = (select first 1 d.id from jrn_hd_checks h
                         join jrn_work_days d on d.wallet_id = h.wallet_id and d.date_stop is null
                        where h.id = new.doc_id
                        order by d.date_start desc, d.id desc);
    if (new.work_day_id is null) then
      new.work_day_id = (select h.work_day_id from jrn_hd_checks h where h.id = new.doc_id);
  end
end^

create trigger jrn_ingr_repl_bi for jrn_ingr_repl
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_JRN_INGR_REPL, 1);
end^

create trigger jrn_assort_stop_list_bi for jrn_assort_stop_list
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_JRN_ASSORT_STOP_LIST_ID, 1);
  if (new.date_start is null) then new.date_start = current_timestamp;
end^

create trigger jrn_client_bonuses_bi for jrn_client_bonuses
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_JRN_CLIENT_BONUSES, 1);
end^

set term ; ^

commit;
