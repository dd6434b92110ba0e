/*
  Fiscal printing and cash: cash orders (money put in or taken out of a
  wallet), printed on the fiscal register like a check.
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
