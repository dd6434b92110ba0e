/*
  Data exchange: the data flows of the change-log export, their tables and
  columns, the history of exports and the change log itself.
*/

create generator GEN_ID_CFG_REPL_DATA_FLOWS;
create generator GEN_ID_CFG_REPL_TABLES;
create generator GEN_ID_CFG_REPL_FIELDS;
create generator GEN_ID_CFG_REPL_HISTORY;
create generator GEN_ID_LOG_OPERATIONS;

/* attr bit 0: the export is not recorded in the history. */
create table cfg_repl_data_flows (
  id            integer not null,
  name          varchar(250),
  param_oper_id integer default 0,
  prev_oper     varchar(4000),
  post_oper     varchar(4000),
  attr          integer default 0,
  constraint pk_cfg_repl_data_flows primary key (id)
);

/* attr bits: 0 no insert section, 1 no update section, 3 one file per
   record, 4 changes written as update or insert; export_type 2 exports by
   dates, above 1 also by the per-table export. */
create table cfg_repl_tables (
  id            integer not null,
  dataflow_id   integer not null,
  table_name    varchar(63) not null,
  attr          integer default 0,
  where_case    varchar(1024),
  export_type   integer default 0,
  ord           integer default 0,
  parent_table  varchar(63),
  result_table  varchar(63),
  post_tbl_oper varchar(2000),
  post_rec_oper varchar(2000),
  sql_text      blob sub_type text,
  answer_oper   varchar(2000),
  constraint pk_cfg_repl_tables primary key (id)
);

create index ix_cfg_repl_tables_flow on cfg_repl_tables (dataflow_id, ord);

/* attr bit 0: a unique (key) column. */
create table cfg_repl_fields (
  id            integer not null,
  dataflow_id   integer not null,
  table_name    varchar(63) not null,
  field_name    varchar(63) not null,
  attr          integer default 0,
  fk_table_name varchar(63),
  fk_id_field   varchar(63),
  fk_2id_fields varchar(250),
  def_value     varchar(1024),
  constraint pk_cfg_repl_fields primary key (id)
);

create index ix_cfg_repl_fields_table on cfg_repl_fields (dataflow_id, table_name);

create table cfg_repl_history (
  id          integer not null,
  dat         timestamp default current_timestamp,
  date_stop   timestamp,
  repl_id     integer,
  dataflow_id integer,
  constraint pk_cfg_repl_history primary key (id)
);

create descending index ix_cfg_repl_history_dat on cfg_repl_history (dat);

/* Change log: oper is "I", "U" or "D". The per-table logs (log_<table>,
   columns OLD_<c> and NEW_<c>) are made when a table is put under the log. */
create table log_operations (
  log_kod    integer not null,
  table_name varchar(63) not null,
  oper       varchar(1) not null,
  constraint pk_log_operations primary key (log_kod)
);

set term ^ ;

create trigger cfg_repl_data_flows_bi for cfg_repl_data_flows active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_CFG_REPL_DATA_FLOWS, 1);
end^

create trigger cfg_repl_tables_bi for cfg_repl_tables active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_CFG_REPL_TABLES, 1);
end^

create trigger cfg_repl_fields_bi for cfg_repl_fields active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_CFG_REPL_FIELDS, 1);
end^

create trigger cfg_repl_history_bi for cfg_repl_history active before insert position 0 as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_CFG_REPL_HISTORY, 1);
  if (new.dat is null) then new.dat = current_timestamp;
end^

create trigger log_operations_bi for log_operations active before insert position 0 as
begin
  if (new.log_kod is null) then new.log_kod = gen_id(GEN_ID_LOG_OPERATIONS, 1);
end^

set term ; ^

commit;
