/*
  UI kit and reports: the report catalogue (a tree of folders and report
  forms), the parameters and saved queries of each report, the cube's result
  columns and its saved layouts.
*/

create generator GEN_ID_REP_ITEMS;
create generator GEN_ID_REP_PARAMS;
create generator GEN_ID_REP_QUERIES;
create generator GEN_ID_REP_QRY_COLUMNS;
create generator GEN_ID_REP_SLICES;

/* parentid 0 or null is the root; a row with children is a folder. No key on
   parentid: a report transfer file may bring a folder after its reports. */
create table rep_items (
  id          integer not null,
  name        varchar(250) not null,
  parentid    integer default 0,
  report_form blob sub_type 0,
  file_name   varchar(250),
  modify_date timestamp,
  constraint pk_rep_items primary key (id)
);

create index ix_rep_items_parent on rep_items (parentid);
create index ix_rep_items_name on rep_items (name);

/* param_type: 1 date, 2 reference, 3 list, 4 check box, 5 string, 6 number.
   param_attr bits: 1 today as default, 2 required, 4 key typing,
   8 multiple choice, 16 hidden. */
create table rep_params (
  id               integer not null,
  name             varchar(250),
  rep_item_id      integer not null,
  ord              integer,
  param_name       varchar(250),
  param_attr       integer default 0,
  ref_key_fields   varchar(50),
  ref_table_name   varchar(50),
  ref_result_field varchar(50),
  def_expr         varchar(250),
  ref_filter       varchar(250),
  param_mask       varchar(50),
  ch_list          varchar(1024),
  param_type       integer,
  constraint pk_rep_params primary key (id),
  constraint fk_rep_params_item foreign key (rep_item_id) references rep_items (id) on delete cascade
);

create table rep_queries (
  id          integer not null,
  name        varchar(50),
  qry_text    varchar(1024),
  rep_item_id integer not null,
  constraint pk_rep_queries primary key (id),
  constraint fk_rep_queries_item foreign key (rep_item_id) references rep_items (id) on delete cascade
);

create table rep_qry_columns (
  id       integer not null,
  fld_name varchar(50),
  clm_name varchar(50),
  qry_id   integer not null,
  constraint pk_rep_qry_columns primary key (id),
  constraint fk_rep_qry_columns_qry foreign key (qry_id) references rep_queries (id) on delete cascade
);

create table rep_slices (
  id    integer not null,
  name  varchar(250),
  slice blob sub_type 0,
  item  integer not null,
  constraint pk_rep_slices primary key (id),
  constraint fk_rep_slices_item foreign key (item) references rep_items (id) on delete cascade
);

set term ^ ;

create trigger rep_items_bi for rep_items
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_REP_ITEMS, 1);
  if (new.modify_date is null) then new.modify_date = current_timestamp;
end^

create trigger rep_params_bi for rep_params
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_REP_PARAMS, 1);
end^

create trigger rep_queries_bi for rep_queries
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_REP_QUERIES, 1);
end^

create trigger rep_qry_columns_bi for rep_qry_columns
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_REP_QRY_COLUMNS, 1);
end^

create trigger rep_slices_bi for rep_slices
active before insert position 0
as
begin
  if (new.id is null) then new.id = gen_id(GEN_ID_REP_SLICES, 1);
end^

set term ; ^

commit;
