/*
  The schema's marker, written last when a database is made: a database
  without this row was not finished (or is not this program's) and the
  program refuses it with a plain message.
*/

create table sys_schema_version (
  version    integer not null,
  created_at timestamp default current_timestamp not null,
  constraint pk_sys_schema_version primary key (version)
);

grant select on sys_schema_version to public;

insert into sys_schema_version (version) values (1);
