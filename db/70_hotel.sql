/*
  Hotel link: the room charge keeps no tables of its own. It posts a check's
  sales groups (sel_sales_groups, in 80_procedures.sql) to the hotel's
  service and pays the check with an ordinary payment; the price types and
  reject reasons reserved for the hotel carry use4hotel = 1 (see
  dict_types_prices and dict_reject_types).
*/

commit;
