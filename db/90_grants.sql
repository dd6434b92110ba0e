/*
  Rights of the workstation login. Every workstation works as one database
  user (the login of the workstation settings, CASHIER unless a venue chose
  another). It gets what the sales floor needs: every table, view, procedure,
  function and exception of the schema, but of the posts only reading, of an
  employee's post not the writing (a trigger refuses it to everyone who may
  not write the posts), no generator of its own (it takes new keys through
  sys_next_id, which only moves a generator forward, and the triggers and
  procedures that use a generator hold the right to it themselves), and not
  the administrator's procedures (deleting the data, the grants themselves).
  The administrator's part is a procedure of its own: the bootstrap gives it
  to the login of a database file opened in-process (one program, one user,
  no server to ask), while on a server it stays with the database
  administrator, who logs on with the server's password. The bootstrap runs
  this file for every database it makes and calls the procedures again for a
  login of another name.
*/

/* The refusals of the rights below (this file needs no other of the schema's
   files but the tables). */
create exception e_tavernalink_rights 'Tavernalink|Операция не разрешена.|';

set term ^ ;

/* The next key of one of the schema's generators, moved forward by a step of
   1 to 1000: the only way to a generator for a user that holds no right to
   it. Nobody can move a generator back or far ahead through it, nor past
   2147000000, where the highest database number's range of keys ends: a
   key is a 32-bit number, and a generator that reached 2^31 would leave no
   till able to number a check. */
create procedure sys_next_id (generator_name varchar(63), step integer = 1)
returns (id bigint)
as
  declare variable gen varchar(63);
begin
  gen = upper(trim(generator_name));
  if (step is null or step < 1 or step > 1000) then
    exception e_tavernalink_rights 'Tavernalink|Шаг генератора должен быть от 1 до 1000.|';
  if (not exists(select 1 from rdb$generators where rdb$generator_name = :gen
                 and coalesce(rdb$system_flag, 0) = 0)) then
    exception e_tavernalink_rights 'Tavernalink|Генератор ' || coalesce(gen, '') || ' не найден.|';
  /* The name is quoted as an identifier; the statement runs with this
     procedure's rights to the generators. */
  execute statement 'select gen_id("' || replace(gen, '"', '""') || '", 0) from rdb$database'
    with caller privileges into :id;
  if (id + step > 2147000000) then
    exception e_tavernalink_rights 'Tavernalink|Генератор ' || gen || ' дошел до предела ключей 2147000000: '
      || 'новых ключей он не дает. Обратитесь к администратору базы данных.|';
  execute statement 'select gen_id("' || replace(gen, '"', '""') || '", ' || step || ') from rdb$database'
    with caller privileges into :id;
  suspend;
end^

/* Whether the current user may write the posts and so an employee's post:
   the server's administrator, the database's owner, or a user granted the
   administrator's part (sys_grant_administration). */
create procedure sys_may_write_posts
returns (allowed smallint)
as
begin
  allowed = 0;
  if (current_user = 'SYSDBA' or current_role = 'RDB$ADMIN' or exists(
        select 1 from rdb$relations where rdb$relation_name = 'DICT_POSTS'
        and rdb$owner_name = current_user) or exists(
        select 1 from rdb$user_privileges where rdb$relation_name = 'DICT_POSTS'
        and rdb$privilege = 'U' and rdb$user = current_user and rdb$user_type = 8)) then
    allowed = 1;
  suspend;
end^

/* An employee's post is written only by whoever may write the posts: a post
   carries the rights of everyone who holds it. */
create trigger dict_partners_post for dict_partners
active before insert or update position 0
as
begin
  if (((inserting and new.post_id is not null) or (updating and new.post_id is distinct from old.post_id))
      and (select allowed from sys_may_write_posts) = 0) then
    exception e_tavernalink_rights 'Tavernalink|Должность сотрудника может изменить только администратор базы данных.|';
end^

/* The generators' rights of the triggers and procedures that use them, and of
   sys_next_id; run again after triggers that use a generator were added. */
create procedure sys_grant_generators
as
  declare variable obj varchar(63);
  declare variable gen varchar(63);
  declare variable kind smallint;
begin
  for select distinct trim(rdb$dependent_name), rdb$dependent_type, trim(rdb$depended_on_name)
      from rdb$dependencies where rdb$depended_on_type = 14 and rdb$dependent_type in (2, 5)
      into :obj, :kind, :gen do
    execute statement 'grant usage on sequence "' || gen || '" to '
      || iif(kind = 2, 'trigger', 'procedure') || ' "' || obj || '"';
  for select trim(rdb$generator_name) from rdb$generators
      where coalesce(rdb$system_flag, 0) = 0 into :gen do
    execute statement 'grant usage on sequence "' || gen || '" to procedure SYS_NEXT_ID';
end^

create procedure sys_grant_workstation (login varchar(63))
as
  declare variable obj varchar(63);
  declare variable who varchar(140);
begin
  /* The login is quoted as an identifier, so no text of it can change the statement. */
  who = '"' || replace(upper(trim(login)), '"', '""') || '"';
  for select trim(rdb$relation_name) from rdb$relations
      where coalesce(rdb$system_flag, 0) = 0 into :obj do
    if (obj in ('DICT_POSTS', 'DICT_POST_PAYMENTS')) then
      execute statement 'grant select on "' || obj || '" to user ' || who;
    /* The mark of delete_data's deletion is delete_data's alone. */
    else if (obj = 'SYS_DATA_DELETION') then
      obj = null;
    else
      execute statement 'grant all on "' || obj || '" to user ' || who;
  for select trim(rdb$procedure_name) from rdb$procedures
      where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null
        and rdb$procedure_name not in ('SYS_GRANT_WORKSTATION', 'SYS_GRANT_ADMINISTRATION',
                                       'SYS_GRANT_GENERATORS', 'DELETE_DATA')
      into :obj do
    execute statement 'grant execute on procedure "' || obj || '" to user ' || who;
  for select trim(rdb$function_name) from rdb$functions
      where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null
        and rdb$module_name is null into :obj do
    execute statement 'grant execute on function "' || obj || '" to user ' || who;
  /* No generator: new keys come from sys_next_id and the triggers. */
  execute procedure sys_grant_generators;
  /* Triggers and procedures raise the schema's exceptions in the caller's name. */
  for select trim(rdb$exception_name) from rdb$exceptions
      where coalesce(rdb$system_flag, 0) = 0 into :obj do
    execute statement 'grant usage on exception "' || obj || '" to user ' || who;
  /* A till that lost its power leaves its connection on the server; the program started again there ends
     it. A login sees and ends only connections of its own. */
  execute statement 'grant delete on mon$attachments to user ' || who;
end^

/* The administrator's part: the posts and their rights, deleting the data. */
create procedure sys_grant_administration (login varchar(63))
as
  declare variable obj varchar(63);
  declare variable who varchar(140);
begin
  who = '"' || replace(upper(trim(login)), '"', '""') || '"';
  for select trim(rdb$relation_name) from rdb$relations
      where rdb$relation_name in ('DICT_POSTS', 'DICT_POST_PAYMENTS') into :obj do
    execute statement 'grant all on "' || obj || '" to user ' || who;
  for select trim(rdb$procedure_name) from rdb$procedures
      where rdb$procedure_name = 'DELETE_DATA' and rdb$package_name is null into :obj do
    execute statement 'grant execute on procedure "' || obj || '" to user ' || who;
end^

set term ; ^

execute procedure sys_grant_workstation('CASHIER');
