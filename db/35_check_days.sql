/*
  The work days a check's money story belongs to, kept by the database so
  that every path (the order screen, the journal, the cash window, a replayed
  receipt, another program) records them alike, and a closed day's figures
  never change afterwards:

  settle_work_day_id  the day in which the check was first settled (closed,
                      billed, given its receipt, or its payments covering
                      its sum: check_paid_up): money taken on it in an
                      earlier day was taken on a check still open then;
  receipt_work_day_id the day in which the register printed its receipt;
  receipt_sum         what that receipt came to (the check's sum then; a
                      check inserted with its receipt counts its sum).

  Each is the open work day of the check's wallet at that moment (the
  check's own day when the wallet has none open), set once and never
  written over: a window writing back a header it read before cannot undo
  it. A check inserted already settled (the demo, an import) takes its own
  day.
*/

alter table jrn_hd_checks add settle_work_day_id integer;
alter table jrn_hd_checks add receipt_work_day_id integer;
alter table jrn_hd_checks add receipt_sum double precision;

commit;

create index ix_jrn_hd_checks_settle_day on jrn_hd_checks (settle_work_day_id);
create index ix_jrn_hd_checks_receipt_day on jrn_hd_checks (receipt_work_day_id);

set term ^ ;

/* Whether a check's payments cover its sum (1) or not (0): at least the sum
   of a sale, exactly what a settlement of a negative sum hands back (a
   deposit given back). Such a check is settled whatever became of its bill
   or receipt: the client's account, the day figures, the open checks of a
   day and the search for an unpaid settlement all use this one meaning. */
create function check_paid_up (doc integer, total double precision)
returns smallint
as
declare variable paid double precision;
begin
  if (doc is null or total is null or total = 0) then return 0;
  select coalesce(sum(p.summa * coalesce(p.exchange_rate, 1)), 0) from jrn_check_payments p
   where p.doc_id = :doc
    into :paid;
  if (total > 0 and paid >= total - 0.005 or total < 0 and paid <= total + 0.005) then return 1;
  return 0;
end^

create trigger jrn_hd_checks_days for jrn_hd_checks
active before insert or update position 10
as
declare variable cur_day integer;
begin
  if (updating) then
  begin
    new.settle_work_day_id = old.settle_work_day_id;
    new.receipt_work_day_id = old.receipt_work_day_id;
    new.receipt_sum = old.receipt_sum;
  end
  else
  begin
    new.settle_work_day_id = null;
    new.receipt_work_day_id = null;
    new.receipt_sum = null;
  end
  if (new.settle_work_day_id is null
      and (coalesce(new.closed, 0) = 1 or coalesce(new.print_cnt, 0) >= 1
           or coalesce(new.cash_print_cnt, 0) > 0 or check_paid_up(new.id, new.summa) = 1)
      or new.receipt_work_day_id is null and coalesce(new.cash_print_cnt, 0) > 0) then
  begin
    cur_day = new.work_day_id;
    if (updating) then
      cur_day = coalesce((select first 1 d.id from jrn_work_days d
                         where d.wallet_id = new.wallet_id and d.date_stop is null
                         order by d.date_start desc, d.id desc), new.work_day_id);
    if (new.settle_work_day_id is null
        and (coalesce(new.closed, 0) = 1 or coalesce(new.print_cnt, 0) >= 1
             or coalesce(new.cash_print_cnt, 0) > 0 or check_paid_up(new.id, new.summa) = 1)) then
      new.settle_work_day_id = cur_day;
    if (new.receipt_work_day_id is null and coalesce(new.cash_print_cnt, 0) > 0) then
    begin
      new.receipt_work_day_id = cur_day;
      if (updating) then new.receipt_sum = new.summa;
    end
  end
end^

/* A payment may be what settles its check: the header is touched so that
   its trigger records the day. */
create trigger jrn_check_payments_settle for jrn_check_payments
active after insert or update position 10
as
begin
  update jrn_hd_checks set summa = summa where id = new.doc_id and settle_work_day_id is null;
end^

set term ; ^

commit;
