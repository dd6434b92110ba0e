/*
  Money rules kept by the database itself, so that no window, undo, paste,
  import or other program can get round them:
  - a cash order printed on the fiscal register keeps its amount, currency,
    "На кассу" flag and register mark, and is not deleted: the register's
    tape holds it; a mistake is put right by a correcting order;
  - the items of cash operations are no goods: the cash order's item never
    goes on a check, and the deposit and its return go only on a check that
    has an account to hold the money (a client's, or a card's key). Other
    items kept in the cash order's group (a service charge, say) stay goods.
*/

set term ^ ;

/* What an item is to the till: 0 goods; 1 the cash order's item ('INCOME
   ID'); 2 the deposit ('DEPOSIT ID') or its return ('RETURN SERV ID'). */
create function cash_operation_item (assort_id integer)
returns smallint
as
begin
  if (assort_id is null) then return 0;
  if (assort_id = cfg_param_int('DEPOSIT ID') or assort_id = cfg_param_int('RETURN SERV ID')) then
    return 2;
  if (assort_id = cfg_param_int('INCOME ID')) then return 1;
  return 0;
end^

create trigger jrn_cash_printed_bu for jrn_cash
active before update position 10
as
begin
  if (coalesce(old.cash_print_cnt, 0) > 0 and (
        coalesce(round(new.sum_in * 100), 0) <> coalesce(round(old.sum_in * 100), 0)
        or coalesce(round(new.sum_out * 100), 0) <> coalesce(round(old.sum_out * 100), 0)
        or new.currency_id is distinct from old.currency_id
        or new.rate is distinct from old.rate
        or new.payment_type is distinct from old.payment_type
        or coalesce(new.fiscal, 0) <> coalesce(old.fiscal, 0)
        or coalesce(new.cash_print_cnt, 0) < old.cash_print_cnt)) then
    exception e_tavernalink 'Tavernalink|Ордер уже напечатан на кассовом аппарате: его сумму, валюту, '
      || 'отметку «На кассу» и отметку печати изменить нельзя. Чтобы исправить сумму, проведите '
      || 'корректирующий ордер на разницу.|';
end^

/* Only deleting the data of past periods (delete_data, the administrator's)
   removes a printed order. */
create trigger jrn_cash_printed_bd for jrn_cash
active before delete position 10
as
begin
  if (coalesce(old.cash_print_cnt, 0) > 0 and not exists(select 1 from sys_data_deletion)) then
    exception e_tavernalink 'Tavernalink|Ордер уже напечатан на кассовом аппарате: удалить его нельзя. '
      || 'Чтобы отменить его, проведите корректирующий ордер на ту же сумму в обратную сторону.|';
end^

create trigger jrn_rc_checks_cash_items for jrn_rc_checks
active before insert or update position 20
as
declare variable kind smallint;
declare variable name varchar(250);
begin
  if (new.assort_id is null or (updating and new.assort_id is not distinct from old.assort_id)) then
    exit;
  kind = cash_operation_item(new.assort_id);
  if (kind = 0) then exit;
  if (kind = 2 and exists(select 1 from jrn_hd_checks h where h.id = new.doc_id
                          and (h.client_id is not null or coalesce(trim(h.temp_key), '') <> ''))) then
    exit;
  select trim(name) from dict_assortment where id = new.assort_id into :name;
  if (kind = 1) then
    exception e_tavernalink 'Tavernalink|«' || coalesce(name, '') || '» — кассовая операция: '
      || 'по счету она не продается, ордера проводят в окне «Кассовые операции».|';
  exception e_tavernalink 'Tavernalink|«' || coalesce(name, '') || '» — кассовая операция: '
    || 'на счет гостя она не ставится; депозит принимают и возвращают по счету клиента или по карте.|';
end^

/* A check that holds a deposit or its return keeps an account for the money:
   its client, or a card's key. Taking both away would leave the deposit on a
   guest's check (and out of the client's balance); the line goes first. */
create trigger jrn_hd_checks_cash_items for jrn_hd_checks
active before update position 20
as
declare variable name varchar(250);
begin
  if (new.client_id is not null or coalesce(trim(new.temp_key), '') <> '') then
    exit;
  if (old.client_id is null and coalesce(trim(old.temp_key), '') = '') then
    exit;
  select first 1 trim(a.name) from jrn_rc_checks r join dict_assortment a on a.id = r.assort_id
   where r.doc_id = new.id and coalesce(r.reject, 0) = 0 and cash_operation_item(r.assort_id) = 2
    into :name;
  if (name is not null) then
    exception e_tavernalink 'Tavernalink|На счете есть «' || name || '»: депозит стоит только на счете '
      || 'клиента или карты. Чтобы убрать клиента, сначала удалите строку «' || name || '».|';
end^

/* A till still logged on in a work day that another till of its wallet has
   closed writes nothing more into it: the closed day's figures are those its
   close showed. A payment booked into a closed day, and a check put into one
   (made there, or written back with the old day after it moved into the new
   day), are refused; the person logs on again, or opens the new day. */
create trigger jrn_check_payments_closed_day for jrn_check_payments
active before insert position 10
as
begin
  if (exists(select 1 from jrn_work_days d where d.id = new.work_day_id and d.date_stop is not null)) then
    exception e_tavernalink 'Tavernalink|Смена закрыта: оплату в закрытую смену записать нельзя. '
      || 'Войдите в программу заново (или откройте новую смену) и повторите оплату.|';
end^

create trigger jrn_hd_checks_closed_day for jrn_hd_checks
active before insert or update position 20
as
begin
  if ((inserting or new.work_day_id is distinct from old.work_day_id)
      and exists(select 1 from jrn_work_days d where d.id = new.work_day_id and d.date_stop is not null)) then
    exception e_tavernalink 'Tavernalink|Смена закрыта: счет в закрытую смену записать нельзя. '
      || 'Войдите в программу заново (или откройте новую смену) и повторите.|';
end^

set term ; ^

grant select on sys_data_deletion to trigger jrn_cash_printed_bd;
grant insert on sys_data_deletion to procedure delete_data;

commit;
