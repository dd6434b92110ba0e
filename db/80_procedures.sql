/*
  Functions and procedures that the program calls and that its statements
  use. They come last: they read the tables of every subsystem.

  Conventions of the data they keep:
  - A check's rows are repriced from their list price (origin_price) and the
    discount percent: price = origin_price * (1 - d / 100) and
    summa = round(round(origin_price * cnt, 2) * (1 - d / 100), 2), the same
    rule the order-entry screen uses when it adds a row.
  - The service-charge row (item 'SERVICE ID'), the deposit item
    ('DEPOSIT ID') and the return service ('RETURN SERV ID') never take a
    discount.
  - A client's credit (get_client_credit) is the credit used: positive when
    the client owes, negative when the client has money on deposit.
*/

create exception e_tavernalink 'Tavernalink|Операция не выполнена.|';

set term ^ ;

/* ---------------------------------------------------------------- functions */

/* Position (1-based) of the value among the ";"-separated entries of the list;
   0 when it is not there. Entries and value are compared trimmed. */
create function CheckEntry (val varchar(100), list varchar(4000))
returns integer
as
declare variable rest varchar(4000);
declare variable item varchar(4000);
declare variable p integer;
declare variable n integer = 0;
declare variable v varchar(100);
begin
  if (val is null or list is null) then return 0;
  v = trim(val);
  rest = list;
  while (char_length(rest) > 0) do
  begin
    p = position(';' in rest);
    if (p = 0) then
    begin
      item = rest;
      rest = '';
    end
    else
    begin
      item = substring(rest from 1 for p - 1);
      rest = substring(rest from p + 1);
    end
    n = n + 1;
    if (trim(item) = v) then return n;
  end
  return 0;
end^

/* Above 0 when the value is an entry of the list; entries are separated by
   ";" or ",". */
create function GetListEntry (val varchar(100), list varchar(4000))
returns integer
as
begin
  if (list is null) then return 0;
  return CheckEntry(val, replace(list, ',', ';'));
end^

/* Bitwise and of two integers under the name the older report tables use. */
create function isbit (a bigint, b bigint)
returns bigint
as
begin
  return bin_and(a, b);
end^

/* The time of day as "hh:mm:ss". */
create function timetostr (t timestamp)
returns varchar(8)
as
begin
  if (t is null) then return null;
  return lpad(extract(hour from t), 2, '0') || ':' ||
         lpad(extract(minute from t), 2, '0') || ':' ||
         lpad(cast(floor(extract(second from t)) as integer), 2, '0');
end^

/* The date as "dd.mm.yyyy". */
create function datetostr (t timestamp)
returns varchar(10)
as
begin
  if (t is null) then return null;
  return lpad(extract(day from t), 2, '0') || '.' ||
         lpad(extract(month from t), 2, '0') || '.' ||
         extract(year from t);
end^

/* Characters from position f to position t (both 1-based, inclusive). */
create function substr (s varchar(4000), f integer, t integer)
returns varchar(4000)
as
begin
  if (s is null or f is null or t is null or t < f) then return '';
  if (f < 1) then f = 1;
  return substring(s from f for t - f + 1);
end^

/* Integer value of a cfg_parameters row; 0 when missing or not a number. A
   value written from a floating-point field ("131.000000000000000") counts
   as its whole number. */
create function cfg_param_int (pname varchar(100))
returns integer
as
declare variable v varchar(1024);
declare variable r integer = 0;
begin
  select trim(param_value) from cfg_parameters where param_name = :pname into :v;
  if (v is null or v = '') then return 0;
  begin
    r = cast(cast(v as double precision) as integer);
    when any do r = 0;
  end
  return r;
end^

/* Text value of a cfg_parameters row, trimmed; '' when missing. */
create function cfg_param_text (pname varchar(100))
returns varchar(1024)
as
declare variable v varchar(1024);
begin
  select trim(param_value) from cfg_parameters where param_name = :pname into :v;
  return coalesce(v, '');
end^

/* Rounds an amount by the database-wide 'ROUND TYPE' ("ROUND" or "TRUNC")
   and 'ROUND DIGITS' (default 2; the settings form stores the digits from a
   number field, so "0.000000000000000" means 0). */
create function round_amount (a double precision)
returns double precision
as
declare variable digits integer;
declare variable v varchar(1024);
begin
  if (a is null) then return null;
  v = cfg_param_text('ROUND DIGITS');
  digits = 2;
  if (v <> '') then
  begin
    digits = cast(cast(v as double precision) as integer);
    when any do digits = 2;
  end
  if (digits < 0 or digits > 10) then digits = 2;
  if (upper(cfg_param_text('ROUND TYPE')) = 'TRUNC') then
    return trunc(a, digits);
  return round(a, digits);
end^

/* ------------------------------------------------------- selectable procedures */

/* Name of a kind of payment. */
create procedure get_payment_name (payment_type integer)
returns (payment_name varchar(50))
as
begin
  payment_name = case payment_type
                   when 1 then 'наличный'
                   when 2 then 'безналичный'
                   when 3 then 'кредитка'
                   when 4 then 'депозит/кредит'
                   else 'оплата ' || coalesce(payment_type, '')
                 end;
  suspend;
end^

/* The newest rate from one currency to another valid on the date, or the
   inverse of the newest rate the other way; 0 when there is neither. A rate
   at or below zero is no rate (a database made before such rates were refused
   may hold one): the currency keeps its last rate above zero. */
create procedure get_direct_rate (dat date, currency_from integer, currency_to integer)
returns (rate double precision)
as
declare variable d1 date;
declare variable r1 double precision;
declare variable d2 date;
declare variable r2 double precision;
begin
  rate = 0;
  select first 1 dat, rate from dict_exchange_rate
   where currency_from_id = :currency_from and currency_to_id = :currency_to and dat <= :dat and rate > 0
   order by dat desc, id desc
    into :d1, :r1;
  select first 1 dat, rate from dict_exchange_rate
   where currency_from_id = :currency_to and currency_to_id = :currency_from and dat <= :dat and rate > 0
   order by dat desc, id desc
    into :d2, :r2;
  if (r2 is not null and r2 <> 0 and (d1 is null or d2 > d1)) then
    rate = 1 / r2;
  else if (r1 is not null) then
    rate = r1;
  suspend;
end^

/* How many units of base_currency one unit of currency is worth on the date:
   1 for the same currency, else the direct rate, else the cross rate through
   the national currency; 0 when no rate is known (callers read 0 as 1). */
create procedure get_exchange_rate (dat date, currency_id integer, base_currency_id integer)
returns (rate double precision)
as
declare variable nat integer;
declare variable r1 double precision;
declare variable r2 double precision;
begin
  dat = coalesce(dat, current_date);
  if (currency_id is null or base_currency_id is null or currency_id = base_currency_id) then
  begin
    rate = 1;
    suspend;
    exit;
  end
  select rate from get_direct_rate(:dat, :currency_id, :base_currency_id) into :rate;
  if (rate = 0) then
  begin
    select first 1 id from dict_currency where attr_national = 1 order by id into :nat;
    if (nat is not null and nat <> currency_id and nat <> base_currency_id) then
    begin
      select rate from get_direct_rate(:dat, :currency_id, :nat) into :r1;
      select rate from get_direct_rate(:dat, :nat, :base_currency_id) into :r2;
      rate = r1 * r2;
    end
  end
  suspend;
end^

/* ok above 0 when grp_id is parent_id or lies under it (the level counted
   from grp_id, 1 for the group itself); 0 otherwise. */
create procedure check_parent_group (parent_id integer, grp_id integer)
returns (ok integer)
as
declare variable cur integer;
declare variable lvl integer = 1;
begin
  ok = 0;
  cur = grp_id;
  while (cur is not null and lvl <= 100 and ok = 0) do
  begin
    if (cur = parent_id) then
      ok = lvl;
    else
    begin
      lvl = lvl + 1;
      select parent_id from dict_groups where id = :cur into :cur;
      if (row_count = 0) then cur = null;
    end
  end
  suspend;
end^

/* ok above 0 when partner_id is category_id or lies under it in the tree of
   parent_id; 0 otherwise. */
create procedure partner_under (partner_id integer, category_id integer)
returns (ok integer)
as
declare variable cur integer;
declare variable lvl integer = 1;
begin
  ok = 0;
  cur = partner_id;
  while (cur is not null and category_id is not null and lvl <= 100 and ok = 0) do
  begin
    if (cur = category_id) then
      ok = lvl;
    else
    begin
      lvl = lvl + 1;
      select parent_id from dict_partners where id = :cur into :cur;
      if (row_count = 0) then cur = null;
    end
  end
  suspend;
end^

/* ok above 0 when the partner lies under the category. Callers pass the two
   in either order: the argument that is a category is taken as the
   category, the first one when both are; when neither is, either lying
   under the other counts. A category is a partner with the category flag
   (attributes bit 0) or one that other partners have as their parent: the
   client categories window makes categories without the flag. */
create procedure check_parent_partner (partner1 integer, partner2 integer)
returns (ok integer)
as
declare variable cat1 integer = 0;
declare variable cat2 integer = 0;
declare variable ok2 integer;
begin
  ok = 0;
  if (partner1 is null or partner2 is null) then
  begin
    suspend;
    exit;
  end
  select iif(bin_and(coalesce(p.attributes, 0), 1) = 1
             or exists(select 1 from dict_partners c where c.parent_id = p.id and c.id <> p.id), 1, 0)
    from dict_partners p where p.id = :partner1 into :cat1;
  select iif(bin_and(coalesce(p.attributes, 0), 1) = 1
             or exists(select 1 from dict_partners c where c.parent_id = p.id and c.id <> p.id), 1, 0)
    from dict_partners p where p.id = :partner2 into :cat2;
  if (cat1 = 1) then
    select ok from partner_under(:partner2, :partner1) into :ok;
  else if (cat2 = 1) then
    select ok from partner_under(:partner1, :partner2) into :ok;
  else
  begin
    select ok from partner_under(:partner1, :partner2) into :ok;
    select ok from partner_under(:partner2, :partner1) into :ok2;
    if (ok2 > ok) then ok = ok2;
  end
  suspend;
end^

/* The path of the group from the root: names joined by " / ". */
create procedure get_parent_groups (grp_id integer)
returns (parent_name varchar(4000))
as
declare variable cur integer;
declare variable nm varchar(250);
declare variable lvl integer = 0;
begin
  parent_name = null;
  cur = grp_id;
  while (cur is not null and lvl < 100) do
  begin
    nm = null;
    select name, parent_id from dict_groups where id = :cur into :nm, :cur;
    if (row_count = 0) then
      cur = null;
    else
      parent_name = iif(parent_name is null, nm, nm || ' / ' || parent_name);
    lvl = lvl + 1;
  end
  if (parent_name is not null) then suspend;
end^

/* The item's calculation card valid on the date (newest first); no row when
   the item has none. */
create procedure get_last_calc (dat date, assort_id integer)
returns (id integer, doc_id integer)
as
begin
  select first 1 id from jrn_hd_calc
   where assort_id = :assort_id and dat <= coalesce(:dat, current_date)
   order by dat desc, id desc
    into :id;
  if (id is not null) then
  begin
    doc_id = id;
    suspend;
  end
end^

/* First-level composition of a check row's item: each recipe row of the
   valid card (replaced by the row's replacement of it, when there is one),
   then the row's additions. ingr_cnt is the quantity for the row's cnt. */
create procedure get_1st_level_calc (dat date, assort_id integer, cnt double precision,
                                     rec_id integer, lvl integer)
returns (id integer, ingr_id integer, norm double precision, orig_assort integer,
         orig_norm double precision, unit_name varchar(20), ingr_cnt double precision)
as
declare variable calc integer;
declare variable r_ingr integer;
declare variable r_norm double precision;
begin
  cnt = coalesce(cnt, 1);
  select id from get_last_calc(:dat, :assort_id) into :calc;
  if (calc is not null) then
    for select c.id, c.assort_id, c.norm from jrn_rc_calc c where c.doc_id = :calc
          order by c.id
         into :id, :orig_assort, :orig_norm do
    begin
      r_ingr = null;
      r_norm = null;
      if (rec_id is not null) then
        select first 1 m.assort_id, m.norm from jrn_ingr_repl m
         where m.rec_id = :rec_id and m.calc_id = :id
          into :r_ingr, :r_norm;
      ingr_id = coalesce(r_ingr, orig_assort);
      norm = coalesce(iif(r_ingr is null, orig_norm, r_norm), 0);
      unit_name = (select a.unit_name from dict_assortment a where a.id = :ingr_id);
      ingr_cnt = norm * cnt;
      suspend;
    end
  if (rec_id is not null) then
    for select 0, m.assort_id, coalesce(m.norm, 0) from jrn_ingr_repl m
         where m.rec_id = :rec_id and m.calc_id is null and m.assort_id is not null
         order by m.id
        into :id, :ingr_id, :norm do
    begin
      orig_assort = null;
      orig_norm = null;
      unit_name = (select a.unit_name from dict_assortment a where a.id = :ingr_id);
      ingr_cnt = norm;
      suspend;
    end
end^

/* The check's sales by assortment group, one row per sold (not rejected)
   row; the caller groups and sums them. */
create procedure sel_sales_groups (doc_id integer)
returns (id integer, name varchar(250), summa double precision)
as
begin
  for select coalesce(g.id, 0), coalesce(g.name, a.name, ''), coalesce(r.summa, 0)
        from jrn_rc_checks r
        left join dict_assortment a on a.id = r.assort_id
        left join dict_groups g on g.id = a.grp_id
       where r.doc_id = :doc_id and coalesce(r.reject, 0) = 0
       order by r.ord, r.id
      into :id, :name, :summa do
    suspend;
end^

/* The credit the client has used on the date, in the given currency:
   payments of kind 4 (deposit or credit) on the client's checks, less the
   deposit-item rows and the bonuses of the client's settled checks, plus the
   deposit returned to the client by return-service rows of settled checks.
   A check is settled from the moment it is paid: closed, its final bill
   printed (the bill takes the rest as a payment; only fiscal printing closes
   a check), or its payments covering its sum (check_paid_up).
   Positive: the client owes; negative: money on deposit. */
create procedure get_client_credit (dat date, client_id integer, currency_id integer)
returns (credit double precision)
as
declare variable dep integer;
declare variable ret integer;
declare variable h_cur integer;
declare variable amt double precision;
declare variable rate double precision;
declare variable nat integer;
begin
  credit = 0;
  dat = coalesce(dat, current_date);
  dep = cfg_param_int('DEPOSIT ID');
  ret = cfg_param_int('RETURN SERV ID');
  if (currency_id is null) then
    select first 1 id from dict_currency where attr_national = 1 order by id into :currency_id;
  for select h.currency_id,
             coalesce((select sum(p.summa * coalesce(p.exchange_rate, 1)) from jrn_check_payments p
                        where p.doc_id = h.id and p.payment_type = 4), 0)
             - iif(coalesce(h.closed, 0) = 1 or coalesce(h.print_cnt, 0) >= 1
                   or check_paid_up(h.id, h.summa) = 1,
                   coalesce((select sum(r.summa) from jrn_rc_checks r
                              where r.doc_id = h.id and r.assort_id = :dep and :dep > 0
                                and coalesce(r.reject, 0) = 0), 0)
                   - coalesce((select sum(abs(r.summa)) from jrn_rc_checks r
                                where r.doc_id = h.id and r.assort_id = :ret and :ret > 0
                                  and coalesce(r.reject, 0) = 0), 0)
                   + coalesce((select sum(b.summa) from jrn_client_bonuses b
                                where b.doc_id = h.id and b.client_id = :client_id), 0),
                   0)
        from jrn_hd_checks h
       where h.client_id = :client_id and coalesce(h.doc_type, 0) = 0
         and h.open_time < dateadd(1 day to :dat)
       into :h_cur, :amt do
  begin
    if (amt <> 0) then
    begin
      rate = 1;
      if (h_cur is not null and currency_id is not null and h_cur <> currency_id) then
      begin
        select rate from get_exchange_rate(:dat, :h_cur, :currency_id) into :rate;
        if (rate is null or rate = 0) then rate = 1;
      end
      credit = credit + amt * rate;
    end
  end
  credit = round(credit, 2);
  suspend;
end^

/* Check number as the order-entry screen builds it: the workstation id, then
   the employee id and the counter, each right-aligned in four places with
   zeros (wider when above 9999). The counter follows the largest counter of
   this workstation's checks of the employee in the work day, compared as a
   number (another workstation's numbers and wide counters never repeat one). */
create procedure make_check_num (ws_id integer, employee_id integer, work_day_id integer)
returns (num varchar(50))
as
declare variable ws_txt varchar(11);
declare variable emp_txt varchar(11);
declare variable prefix varchar(30);
declare variable last_num varchar(50);
declare variable counter integer = 0;
declare variable c integer;
declare variable cnt_txt varchar(11);
begin
  ws_txt = coalesce(ws_id, 0);
  emp_txt = coalesce(employee_id, 0);
  if (char_length(emp_txt) < 4) then emp_txt = lpad(emp_txt, 4, '0');
  prefix = ws_txt || emp_txt;
  for select h.num from jrn_hd_checks h
       where h.work_day_id = :work_day_id and h.employee_id = :employee_id
         and h.ws_id = :ws_id and coalesce(h.doc_type, 0) = 0
         and h.num starting with :prefix
        into :last_num do
  begin
    c = 0;
    if (char_length(last_num) >= char_length(prefix) + 4) then
    begin
      c = cast(substring(last_num from char_length(prefix) + 1) as integer);
      when any do c = 0;
    end
    if (c > counter) then counter = c;
  end
  counter = counter + 1;
  cnt_txt = counter;
  if (char_length(cnt_txt) < 4) then cnt_txt = lpad(cnt_txt, 4, '0');
  num = prefix || cnt_txt;
  suspend;
end^

/* --------------------------------------------------------- executed procedures */

/* Adds the service-charge row to the check, or brings an existing one up to
   date: the wallet's service_prc percent of the rows that take part (not
   rejected, not the deposit or return items, groups without bit 4), of their
   list-price sums when 'SERVICE FROM ORIGIN' is "YES", else of their sums. */
create procedure add_service_sum (doc_id integer)
as
declare variable serv integer;
declare variable dep integer;
declare variable ret integer;
declare variable prc double precision;
declare variable base double precision;
declare variable amount double precision;
declare variable from_origin integer;
declare variable rid integer;
declare variable h_wallet integer;
declare variable h_ws integer;
declare variable h_emp integer;
declare variable h_tp integer;
declare variable grp integer;
declare variable tax varchar(1);
declare variable dept integer;
declare variable pdept integer;
declare variable max_ord double precision;
begin
  serv = cfg_param_int('SERVICE ID');
  if (serv <= 0) then
    exception e_tavernalink 'Tavernalink|Не задан товар обслуживания (SERVICE ID).|';
  select wallet_id, ws_id, employee_id, type_price_id from jrn_hd_checks where id = :doc_id
    into :h_wallet, :h_ws, :h_emp, :h_tp;
  if (row_count = 0) then
    exception e_tavernalink 'Tavernalink|Счет не найден.|';
  if (h_wallet is null) then
    select wallet_id from dict_workstations where id = :h_ws into :h_wallet;
  prc = coalesce((select service_prc from dict_wallets where id = :h_wallet), 0);
  dep = cfg_param_int('DEPOSIT ID');
  ret = cfg_param_int('RETURN SERV ID');
  from_origin = iif(upper(cfg_param_text('SERVICE FROM ORIGIN')) = 'YES', 1, 0);

  select coalesce(sum(iif(:from_origin = 1,
                          round(coalesce(r.origin_price, 0) * coalesce(r.cnt, 0), 2),
                          coalesce(r.summa, 0))), 0)
    from jrn_rc_checks r
    left join dict_assortment a on a.id = r.assort_id
    left join dict_groups g on g.id = a.grp_id
   where r.doc_id = :doc_id and coalesce(r.reject, 0) = 0
     and r.assort_id is distinct from :serv
     and r.assort_id is distinct from :dep
     and r.assort_id is distinct from :ret
     and bin_and(coalesce(g.attributes, 0), 16) = 0
    into :base;
  amount = coalesce(round_amount(base * prc / 100), 0);

  select first 1 id from jrn_rc_checks
   where doc_id = :doc_id and assort_id = :serv and coalesce(reject, 0) = 0
   order by id
    into :rid;
  if (rid is not null) then
    update jrn_rc_checks
       set cnt = 1, origin_price = :amount, price = :amount, summa = :amount, discount = 0
     where id = :rid;
  else
  begin
    select a.grp_id, g.tax_group from dict_assortment a
      left join dict_groups g on g.id = a.grp_id
     where a.id = :serv
      into :grp, :tax;
    select first 1 department_id, print_to_depart_id from dict_ws_groups
     where ws_id = :h_ws and grp_id = :grp
      into :dept, :pdept;
    if (dept is null) then
      select partner_id from dict_groups where id = :grp into :dept;
    select max(ord) from jrn_rc_checks where doc_id = :doc_id into :max_ord;
    insert into jrn_rc_checks (doc_id, assort_id, ord, cnt, origin_price, price, summa,
                               discount, type_price_id, department_id, print_to_depart_id,
                               to_print, tax_group, employee_id)
    values (:doc_id, :serv, coalesce(:max_ord, 0) + 1, 1, :amount, :amount, :amount,
            0, :h_tp, :dept, coalesce(:pdept, :dept), 0, coalesce(:tax, ''), :h_emp);
  end
end^

/* Reprices the check at cost: each row's price becomes the item's price in the
   price type 'COST TYPE PRICE ID' (or, without one, the sum of its
   composition's ingredients at that price type), without discount; rows
   without a cost price keep their list price. Marks the header. */
create procedure set_cost_prices (doc_id integer)
as
declare variable cost_tp integer;
declare variable h_cur integer;
declare variable serv integer;
declare variable dep integer;
declare variable ret integer;
declare variable rid integer;
declare variable aid integer;
declare variable orig double precision;
declare variable cost double precision;
declare variable calc integer;
begin
  select currency_id from jrn_hd_checks where id = :doc_id into :h_cur;
  if (row_count = 0) then
    exception e_tavernalink 'Tavernalink|Счет не найден.|';
  cost_tp = cfg_param_int('COST TYPE PRICE ID');
  serv = cfg_param_int('SERVICE ID');
  dep = cfg_param_int('DEPOSIT ID');
  ret = cfg_param_int('RETURN SERV ID');
  update jrn_hd_checks set is_cost_price = 1 where id = :doc_id;
  for select r.id, r.assort_id, r.origin_price from jrn_rc_checks r
       where r.doc_id = :doc_id
         and r.assort_id is distinct from :serv
         and r.assort_id is distinct from :dep
         and r.assort_id is distinct from :ret
        into :rid, :aid, :orig do
  begin
    cost = null;
    if (cost_tp > 0) then
    begin
      select first 1 price from dict_price_list
       where assort_id = :aid and type_price_id = :cost_tp
         and (currency_id = :h_cur or :h_cur is null) and dat <= current_date
       order by dat desc, min_cnt desc nulls last
        into :cost;
      if (cost is null) then
      begin
        calc = null;
        select id from get_last_calc(current_date, :aid) into :calc;
        if (calc is not null) then
          select sum(c.norm * (select first 1 p.price from dict_price_list p
                                where p.assort_id = c.assort_id and p.type_price_id = :cost_tp
                                  and (p.currency_id = :h_cur or :h_cur is null)
                                  and p.dat <= current_date
                                order by p.dat desc))
            from jrn_rc_calc c where c.doc_id = :calc
            into :cost;
      end
    end
    cost = coalesce(cost, orig, 0);
    update jrn_rc_checks
       set price = :cost, discount = 0, summa = round(:cost * coalesce(cnt, 0), 2)
     where id = :rid;
  end
  if (exists(select 1 from jrn_rc_checks where doc_id = :doc_id and assort_id = :serv
               and coalesce(reject, 0) = 0)) then
    execute procedure add_service_sum(:doc_id);
end^

/* Reprices the check's rows and header for the discount percent (positive
   lowers prices). Rows of groups with bit 3 and the special items keep their
   list price; a check marked as priced at cost stays at cost; a check with
   no_discount takes 0. The service-charge row follows the new sum. The price
   type is given to the header when it has none. */
create procedure set_discount (doc_id integer, discount double precision, type_price_id integer)
as
declare variable d double precision;
declare variable rd double precision;
declare variable no_disc integer;
declare variable is_cost integer;
declare variable serv integer;
declare variable dep integer;
declare variable ret integer;
declare variable rid integer;
declare variable grp_attr bigint;
begin
  select coalesce(no_discount, 0), coalesce(is_cost_price, 0) from jrn_hd_checks where id = :doc_id
    into :no_disc, :is_cost;
  if (row_count = 0) then exit;
  d = coalesce(discount, 0);
  if (no_disc = 1) then d = 0;
  update jrn_hd_checks
     set discount = :d, type_price_id = coalesce(type_price_id, :type_price_id)
   where id = :doc_id;
  if (is_cost = 1) then
  begin
    execute procedure set_cost_prices(:doc_id);
    exit;
  end
  serv = cfg_param_int('SERVICE ID');
  dep = cfg_param_int('DEPOSIT ID');
  ret = cfg_param_int('RETURN SERV ID');
  for select r.id, coalesce(g.attributes, 0) from jrn_rc_checks r
        left join dict_assortment a on a.id = r.assort_id
        left join dict_groups g on g.id = a.grp_id
       where r.doc_id = :doc_id and r.assort_id is distinct from :serv
      into :rid, :grp_attr do
  begin
    rd = d;
    if (bin_and(grp_attr, 8) <> 0) then rd = 0;
    /* Only rows whose values change are written: every written row makes the
       header add up all its rows again, so rewriting unchanged rows made each
       added item cost as much as the whole check. */
    update jrn_rc_checks
       set discount = iif(assort_id in (:dep, :ret), 0, :rd),
           price = coalesce(origin_price, 0) * (1 - iif(assort_id in (:dep, :ret), 0, :rd) / 100),
           summa = round(round(coalesce(origin_price, 0) * coalesce(cnt, 0), 2)
                         * (1 - iif(assort_id in (:dep, :ret), 0, :rd) / 100), 2)
     where id = :rid
       and (discount is distinct from iif(assort_id in (:dep, :ret), 0, :rd)
            or price is distinct from coalesce(origin_price, 0) * (1 - iif(assort_id in (:dep, :ret), 0, :rd) / 100)
            or summa is distinct from round(round(coalesce(origin_price, 0) * coalesce(cnt, 0), 2)
                                            * (1 - iif(assort_id in (:dep, :ret), 0, :rd) / 100), 2));
  end
  if (exists(select 1 from jrn_rc_checks where doc_id = :doc_id and assort_id = :serv
               and coalesce(reject, 0) = 0)) then
    execute procedure add_service_sum(:doc_id);
end^

/* Books the bonuses of the check's client: a bonus client (discount_type 2)
   earns its discount percent of the check's purchases (not the service
   charge, deposit or return items). discount_stop_at ends only the client's
   discount on the check: a bonus client whose discount has run out still
   earns bonuses. One
   row per check, rewritten at every call; removed when the check has no such
   client. The bonuses count towards the client's deposit once the check is
   settled (get_client_credit). */
create procedure add_bonus_sum (doc_id integer)
as
declare variable client integer;
declare variable kind integer;
declare variable prc double precision;
declare variable base double precision;
declare variable serv integer;
declare variable dep integer;
declare variable ret integer;
begin
  select client_id from jrn_hd_checks where id = :doc_id into :client;
  if (client is not null) then
    select coalesce(discount_type, 0), coalesce(discount, 0)
      from dict_partners where id = :client
      into :kind, :prc;
  if (client is null or kind is distinct from 2) then
  begin
    delete from jrn_client_bonuses where doc_id = :doc_id;
    exit;
  end
  serv = cfg_param_int('SERVICE ID');
  dep = cfg_param_int('DEPOSIT ID');
  ret = cfg_param_int('RETURN SERV ID');
  select coalesce(sum(summa), 0) from jrn_rc_checks
   where doc_id = :doc_id and coalesce(reject, 0) = 0
     and assort_id is distinct from :serv and assort_id is distinct from :dep
     and assort_id is distinct from :ret
    into :base;
  update or insert into jrn_client_bonuses (doc_id, client_id, dat, summa)
  values (:doc_id, :client, current_timestamp, round(:base * :prc / 100, 2))
  matching (doc_id);
end^

/* Makes an open check from a reservation on its table, numbered for the
   workstation like every check, and moves the reservation's rows and
   payments to it. Without a work day the wallet's open work day is taken;
   without a workstation the reservation's own, and when the reservation has
   none (the reservation window does not write it) the first workstation of
   the reservation's wallet. */
create procedure create_check_from_reserv (reserv_id integer, work_day_id integer = null,
                                           ws_id integer = null)
returns (check_id integer)
as
declare variable r_type integer;
declare variable r_returned integer;
declare variable r_wd integer;
declare variable r_wallet integer;
declare variable r_ws integer;
declare variable r_cur integer;
declare variable r_emp integer;
declare variable r_table integer;
declare variable r_client integer;
declare variable r_card varchar(100);
declare variable r_temp varchar(100);
declare variable r_persons integer;
declare variable r_tp integer;
declare variable r_disc double precision;
declare variable r_auto integer;
declare variable r_nodisc integer;
declare variable r_fiscal integer;
declare variable r_notes varchar(250);
declare variable wallet integer;
declare variable cur integer;
declare variable num varchar(50);
begin
  select coalesce(doc_type, 0), coalesce(returned, 0), work_day_id, wallet_id, ws_id, currency_id,
         employee_id, table_id, client_id, card_key, temp_key, persons, type_price_id,
         discount, auto_discount, no_discount, fiscal, notes
    from jrn_hd_checks where id = :reserv_id
    into :r_type, :r_returned, :r_wd, :r_wallet, :r_ws, :r_cur, :r_emp, :r_table, :r_client,
         :r_card, :r_temp, :r_persons, :r_tp, :r_disc, :r_auto, :r_nodisc, :r_fiscal, :r_notes;
  if (row_count = 0 or r_type <> 1) then
    exception e_tavernalink 'Tavernalink|Резерв не найден.|';
  if (r_returned = 1) then
    exception e_tavernalink 'Tavernalink|Резерв отменен.|';
  if (exists(select 1 from jrn_hd_checks where reserv_id = :reserv_id)) then
    exception e_tavernalink 'Tavernalink|По этому резерву уже создан счет.|';

  ws_id = coalesce(ws_id, r_ws);
  if (ws_id is null) then
    select first 1 id from dict_workstations where wallet_id = :r_wallet order by id into :ws_id;
  select wallet_id, currency_id from dict_workstations where id = :ws_id into :wallet, :cur;
  wallet = coalesce(wallet, r_wallet);
  cur = coalesce(cur, r_cur);
  if (work_day_id is null) then
    select first 1 id from jrn_work_days
     where wallet_id = :wallet and date_stop is null
     order by date_start desc
      into :work_day_id;
  work_day_id = coalesce(work_day_id, r_wd);
  if (work_day_id is null) then
    exception e_tavernalink 'Tavernalink|Смена не открыта.|';

  select num from make_check_num(:ws_id, :r_emp, :work_day_id) into :num;
  check_id = gen_id(GEN_ID_JRN_HD_CHECKS, 1);
  insert into jrn_hd_checks (id, doc_type, num, open_time, work_day_id, wallet_id, ws_id,
                             currency_id, employee_id, table_id, client_id, card_key, temp_key,
                             persons, type_price_id, discount, auto_discount, no_discount,
                             fiscal, closed, returned, is_cost_price, notes, reserv_id)
  values (:check_id, 0, :num, current_timestamp, :work_day_id, :wallet, :ws_id, :cur, :r_emp,
          :r_table, :r_client, :r_card, :r_temp, :r_persons, :r_tp, coalesce(:r_disc, 0),
          coalesce(:r_auto, 0), coalesce(:r_nodisc, 0), :r_fiscal, 0, 0, 0, :r_notes, :reserv_id);
  update jrn_rc_checks set doc_id = :check_id where doc_id = :reserv_id;
  update jrn_check_payments set doc_id = :check_id where doc_id = :reserv_id;
end^

/* Settles the client's deposit or credit into a new check numbered num:
   money left on deposit is paid back by a row of the return service (or of
   the deposit item, without one) with a negative sum; a debt becomes a row
   of the deposit item that the client pays. Nothing is made when the
   balance is 0. */
create procedure return_deposit (work_day_id integer, client_id integer, wallet_id integer,
                                 employee_id integer, num varchar(50))
returns (check_id integer)
as
declare variable nat integer;
declare variable ws integer;
declare variable cur integer;
declare variable tp integer;
declare variable bal double precision;
declare variable item integer;
declare variable grp integer;
declare variable tax varchar(1);
declare variable dept integer;
begin
  check_id = null;
  if (client_id is null) then
    exception e_tavernalink 'Tavernalink|Не указан клиент.|';
  select first 1 id, currency_id, type_price_id from dict_workstations
   where wallet_id = :wallet_id order by id
    into :ws, :cur, :tp;
  select first 1 id from dict_currency where attr_national = 1 order by id into :nat;
  cur = coalesce(cur, nat);
  select credit from get_client_credit(current_date, :client_id, :cur) into :bal;
  if (bal is null or bal = 0) then exit;
  if (bal < 0) then
    item = cfg_param_int('RETURN SERV ID');
  if (item is null or item <= 0) then
    item = cfg_param_int('DEPOSIT ID');
  if (item <= 0) then
    exception e_tavernalink 'Tavernalink|Не задан товар депозита (DEPOSIT ID).|';

  check_id = gen_id(GEN_ID_JRN_HD_CHECKS, 1);
  insert into jrn_hd_checks (id, doc_type, num, open_time, work_day_id, wallet_id, ws_id,
                             currency_id, employee_id, client_id, type_price_id, discount,
                             auto_discount, no_discount, fiscal, closed, returned, is_cost_price)
  values (:check_id, 0, :num, current_timestamp, :work_day_id, :wallet_id, :ws, :cur,
          :employee_id, :client_id, :tp, 0, 0, 1, 0, 0, 0, 0);
  select a.grp_id, g.tax_group from dict_assortment a
    left join dict_groups g on g.id = a.grp_id
   where a.id = :item
    into :grp, :tax;
  select first 1 department_id from dict_ws_groups where ws_id = :ws and grp_id = :grp into :dept;
  if (bal < 0) then
    insert into jrn_rc_checks (doc_id, assort_id, ord, cnt, origin_price, price, summa, discount,
                               type_price_id, department_id, print_to_depart_id, to_print,
                               tax_group, employee_id)
    values (:check_id, :item, 1, -:bal, -1, -1, :bal, 0, :tp, :dept, :dept, 0,
            coalesce(:tax, ''), :employee_id);
  else
    insert into jrn_rc_checks (doc_id, assort_id, ord, cnt, origin_price, price, summa, discount,
                               type_price_id, department_id, print_to_depart_id, to_print,
                               tax_group, employee_id)
    values (:check_id, :item, 1, 1, :bal, :bal, :bal, 0, :tp, :dept, :dept, 0,
            coalesce(:tax, ''), :employee_id);
end^

/* Copies the group's flags, modifier limits, tax group and write-off
   department to every group beneath it. */
create procedure apply_group_params (grp_id integer)
as
declare variable attrs numeric(18, 0);
declare variable mwhole integer;
declare variable mweight double precision;
declare variable tax varchar(1);
declare variable partner integer;
declare variable gid integer;
begin
  select attributes, max_whole_modif, max_weight_modif, tax_group, partner_id
    from dict_groups where id = :grp_id
    into :attrs, :mwhole, :mweight, :tax, :partner;
  if (row_count = 0) then exit;
  for with recursive sub as (
        select id from dict_groups where parent_id = :grp_id and id <> :grp_id
        union all
        select g.id from dict_groups g join sub on g.parent_id = sub.id
      )
      select id from sub into :gid do
    update dict_groups
       set attributes = :attrs, max_whole_modif = :mwhole, max_weight_modif = :mweight,
           tax_group = :tax, partner_id = :partner
     where id = :gid;
end^

/* Prepares the workstation's printer rows: an order ticket and a reject
   ticket row for every department its groups print to, and one row for each
   bill and receipt, where missing. Existing rows are kept. */
create procedure create_print_config (ws_id integer)
as
declare variable dept integer;
declare variable op integer;
begin
  if (ws_id is null) then exit;
  for select distinct coalesce(print_to_depart_id, department_id) from dict_ws_groups
       where ws_id = :ws_id and coalesce(print_to_depart_id, department_id) is not null
      into :dept do
  begin
    if (not exists(select 1 from dict_ws_printers
                    where ws_id = :ws_id and operation = 1 and department_id = :dept)) then
      insert into dict_ws_printers (operation, printer_name, ws_id, department_id)
      values (1, '', :ws_id, :dept);
    if (not exists(select 1 from dict_ws_printers
                    where ws_id = :ws_id and operation = 6 and department_id = :dept)) then
      insert into dict_ws_printers (operation, printer_name, ws_id, department_id)
      values (6, '', :ws_id, :dept);
  end
  op = 2;
  while (op <= 5) do
  begin
    if (not exists(select 1 from dict_ws_printers where ws_id = :ws_id and operation = :op)) then
      insert into dict_ws_printers (operation, printer_name, ws_id) values (:op, '', :ws_id);
    op = op + 1;
  end
end^

/* Deletes the movement data up to the date (all of it when the date is
   null): checks with their rows and payments, cash orders, closed work days,
   work-time rows, ended stop-list rows, the change log. With with_dicts = 1
   the dictionaries go as well (reports and cfg_parameters stay). */
create procedure delete_data (dat date, with_dicts integer)
as
declare variable lim timestamp;
begin
  if (dat is null) then
    lim = null;
  else
    lim = dateadd(1 day to cast(dat as timestamp));
  /* Orders printed on the register go with the rest of their period. */
  insert into sys_data_deletion (started) values (current_timestamp);
  delete from jrn_hd_checks where :lim is null or open_time < :lim;
  delete from jrn_cash where :lim is null or dat < :lim;
  delete from jrn_work_days where date_stop is not null and (:lim is null or date_stop < :lim);
  delete from jrn_work_time_registry
   where (:lim is null or date_start < :lim) and (date_stop is not null or :lim is null);
  delete from jrn_assort_stop_list where date_stop is not null and (:lim is null or date_stop < :lim);
  if (lim is null) then
    delete from log_operations;
  if (with_dicts = 1) then
  begin
    delete from dict_assort_attr;
    delete from dict_attrib_values;
    delete from dict_attributes;
    delete from dict_units;
    delete from dict_articles;
    delete from dict_price_list;
    delete from dict_quick_menu;
    delete from dict_ws_groups;
    delete from dict_norm_replacement;
    delete from dict_modifiers;
    delete from dict_season_norm_diff;
    delete from jrn_hd_calc;
    delete from dict_assortment;
    delete from dict_groups;
    delete from dict_tables;
    delete from dict_halls;
    delete from dict_time_discounts;
    delete from dict_sum_diap_discounts;
    delete from dict_reject_types;
    delete from dict_exchange_rate;
    delete from dict_budget_items;
    delete from dict_post_payments;
    delete from dict_ws_printers;
    delete from dict_partners;
    delete from dict_posts;
    delete from dict_types_prices;
    delete from dict_currency;
    delete from dict_wallets;
    delete from dict_workstations;
  end
end^

set term ; ^

commit;

/* A check takes its id from the generator. A generator moved below zero (by hand or by a report) would make
   checks that every sale then refuses to find: such an id is refused where the check is made. */
set term ^ ;
create trigger jrn_hd_checks_bi_positive_id for jrn_hd_checks
active before insert position 10
as
begin
  if (new.id <= 0) then
    exception e_tavernalink 'Tavernalink|Счет не создан: счетчик номеров счетов выдал ' || new.id ||
      '. Обратитесь к администратору (сброс счетчиков).|';
end^
set term ; ^

commit;

/* A group switched to whole quantities (bit 5, not a ticket or time-extension group, bits 10 and 13) while
   items of it have a fractional portion: every tap on such an item would order its portion and be refused.
   Refused here, whatever changes the group (its parameters window, the parameters applied to nested
   groups, a download), naming the items it would strand. */
set term ^ ;
create trigger dict_groups_bu_whole_cnt for dict_groups
active before update position 10
as
declare variable names varchar(1000);
declare variable cnt integer;
begin
  if (bin_and(coalesce(new.attributes, 0), 32) <> 0 and bin_and(coalesce(new.attributes, 0), 9216) = 0
      and not (bin_and(coalesce(old.attributes, 0), 32) <> 0
               and bin_and(coalesce(old.attributes, 0), 9216) = 0)) then
  begin
    select count(*) from dict_assortment a
     where a.grp_id = new.id and a.portion_sz > 0 and abs(a.portion_sz - round(a.portion_sz)) >= 0.0005
      into :cnt;
    if (cnt > 0) then
    begin
      select list('«' || trim(name) || '»', ', ') from (
        select first 5 a.name from dict_assortment a
         where a.grp_id = new.id and a.portion_sz > 0 and abs(a.portion_sz - round(a.portion_sz)) >= 0.0005
         order by a.name)
        into :names;
      if (cnt > 5) then names = names || ' и еще ' || (cnt - 5);
      exception e_tavernalink 'Tavernalink|Группа «' || trim(new.name) ||
        '» не может продаваться целым количеством: размер порции не целый у товаров ' || names ||
        ', их нельзя будет продать. Укажите им целый размер порции.|';
    end
  end
end^
set term ; ^

commit;
