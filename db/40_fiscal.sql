/*
  Fiscal printing and cash: cash orders (money put in or taken out of a
  wallet), printed on the fiscal register like a check, and the fiscal
  documents of checks' sale receipts.
*/

create generator GEN_ID_JRN_CASH;

/* payment_type: 1 cash, 3 card (num holds the card number then). */
create table jrn_cash (
  id              integer not null,
  dat             timestamp default current_timestamp,
  sum_in          double precision default 0,
  sum_out         double precision default 0,
  wallet_id       integer,
  currency_id     integer,
  notes           varchar(250),
  partner_id      integer,
  articles_doc_id integer,
  budget_item_id  integer,
  rate            double precision default 1,
  payment_type    smallint default 1,
  num             varchar(50),
  work_day_id     integer,
  fiscal          smallint default 0,
  cash_print_cnt  integer default 0,
  cash_print_time timestamp,
  print_cnt       integer default 0,
  print_time      timestamp,
  constraint pk_jrn_cash primary key (id)
);

create index ix_jrn_cash_work_day on jrn_cash (work_day_id);
create index ix_jrn_cash_dat on jrn_cash (dat);

/* A row here, for the transaction that wrote it, says that the data of past
   periods is being deleted (delete_data): the one deletion that may take
   orders printed on the register with it. Only delete_data writes it. */
create global temporary table sys_data_deletion (
  started timestamp
) on commit delete rows;

/* The fiscal document of a check's sale receipt, as the register gave it when
   the receipt closed: its global number, date and time, fiscal memory id,
   the register's serial number and the unique sale number (when the register
   keeps one). A return receipt of the check names this document. Written in
   a unit of its own after the check's marks: a check without a row here was
   printed before the register was asked, or the register could not tell. */
create table jrn_check_fiscal_docs (
  check_id  integer not null,
  doc_no    varchar(20) not null,
  doc_time  timestamp not null,
  fm_id     varchar(20) not null,
  device_id varchar(20),
  unp       varchar(30),
  constraint pk_jrn_check_fiscal_docs primary key (check_id),
  constraint fk_jrn_check_fiscal_docs_check foreign key (check_id)
    references jrn_hd_checks (id) on delete cascade
);

set term ^ ;

create trigger jrn_cash_bi for jrn_cash
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_JRN_CASH, 1);
  if (new.dat is null) then new.dat = current_timestamp;
end^

set term ; ^

commit;
