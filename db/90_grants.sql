/*
  Rights of the workstation login. Every workstation works as one database
  user (the login of the workstation settings, CASHIER unless a venue chose
  another). It gets what the sales floor needs: every table, view, procedure,
  function, generator and exception of the schema, but of the posts only
  reading, and not the administrator's procedures (deleting the data, the
  grants themselves). The administrator's part is a procedure of its own:
  the bootstrap gives it to the login of a database file opened in-process
  (one program, one user, no server to ask), while on a server it stays with
  the database administrator, who logs on with the server's password. The
  bootstrap runs this file for every database it makes and calls the
  procedures again for a login of another name.
*/

set term ^ ;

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
    else
      execute statement 'grant all on "' || obj || '" to user ' || who;
  for select trim(rdb$procedure_name) from rdb$procedures
      where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null
        and rdb$procedure_name not in ('SYS_GRANT_WORKSTATION', 'SYS_GRANT_ADMINISTRATION', 'DELETE_DATA')
      into :obj do
    execute statement 'grant execute on procedure "' || obj || '" to user ' || who;
  for select trim(rdb$function_name) from rdb$functions
      where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null
        and rdb$module_name is null into :obj do
    execute statement 'grant execute on function "' || obj || '" to user ' || who;
  for select trim(rdb$generator_name) from rdb$generators
      where coalesce(rdb$system_flag, 0) = 0 into :obj do
    execute statement 'grant usage on generator "' || obj || '" to user ' || who;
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
