/*
  Demo venue: the report forms of the documents - order ticket, preliminary bill,
  bill and reject ticket - with their saved queries and parameters. The queries run in name
  order: the selects feed the datasets of the same name, the update after them
  marks what was printed.
*/

update rep_items set report_form = '<report name="Заказ">
  <page paper="80mm" margins="4 3 4 4">
    <reportTitle height="26">
      <text x="0" y="0" w="72" h="7" align="center" bold="true" size="14">[Dep."NAME"]</text>
      <text x="0" y="7" w="72" h="6" align="center" bold="true" size="12">ЗАКАЗ № [Doc."NUM"]</text>
      <text x="0" y="13" w="44" h="4.5" size="10">Стол [Doc."TABLE_NAME"]</text>
      <text x="44" y="13" w="28" h="4.5" align="right" size="10">[Time:hh:mm]</text>
      <text x="0" y="17.5" w="72" h="4.5" size="10">Официант: [Doc."WAITER"]</text>
      <line x1="0" y1="23" x2="72" y2="23" width="0.3"/>
    </reportTitle>
    <masterData dataset="Items" height="6" stretch="true">
      <text x="0" y="0.5" w="58" h="5.5" wrap="true" stretch="true" bold="true" size="11">[Items."NAME"]</text>
      <text x="58" y="0.5" w="14" h="5.5" align="right" bold="true" size="11" format="0.###">[Items."CNT"]</text>
      <detailData dataset="Mods" height="5" stretch="true">
        <text x="4" y="0" w="68" h="5" wrap="true" stretch="true" size="11">[Mods."TEXT"]</text>
      </detailData>
    </masterData>
    <reportSummary height="8">
      <line x1="0" y1="1" x2="72" y2="1" width="0.3"/>
      <text x="0" y="2" w="72" h="4.5" size="9">Позиций: [COUNT()]   [Date] [Time:hh:mm:ss]</text>
    </reportSummary>
  </page>
</report>
',
  modify_date = '2024-01-01 00:00:00' where id = 2;
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Dep',
  'select name from dict_partners where id = :depart_id', 2);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Doc',
  'select h.id, h.num, h.open_time, h.persons, iif(coalesce(h.persons, 0) > 0, ''Гостей: '' || h.persons, '''') as guests, h.discount, h.sum_origin, h.sum_discount, h.summa, t.name as table_name, hl.name as hall_name, e.name as waiter, c.name as currency from jrn_hd_checks h left join dict_tables t on t.id = h.table_id left join dict_halls hl on hl.id = t.hall_id left join dict_partners e on e.id = h.employee_id left join dict_currency c on c.id = h.currency_id where h.id = :doc_id', 2);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Items',
  'select r.id as line_id, a.name, r.cnt, r.notes from jrn_rc_checks r join dict_assortment a on a.id = r.assort_id where r.doc_id = :doc_id and coalesce(r.reject, 0) = 0 and ((r.print_to_depart_id = :depart_id and r.to_print = 1 and :rec_id = 0) or r.id = :rec_id) order by r.ord', 2);
/* Under each line of a ticket: its modifiers and notes, additions ("+ Сметана"), replacements and the
   line's own note. */
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Mods',
  'select i.id as ord, iif(i.calc_id is null and i.assort_id is null, i.notes, iif(i.calc_id is not null, coalesce((select a.name from jrn_rc_calc c join dict_assortment a on a.id = c.assort_id where c.id = i.calc_id), '''') || '' -> '', ''+ '') || coalesce((select a.name from dict_assortment a where a.id = i.assort_id), '''')) as text from jrn_ingr_repl i where i.rec_id = :line_id union all select 2147483647, r.notes from jrn_rc_checks r where r.id = :line_id and trim(coalesce(r.notes, '''')) <> '''' order by 1', 2);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'z_mark',
  'update jrn_rc_checks set to_print = 0, print_cnt = coalesce(print_cnt, 0) + 1, print_time = current_timestamp where doc_id = :doc_id and coalesce(reject, 0) = 0 and ((print_to_depart_id = :depart_id and to_print = 1 and :rec_id = 0) or id = :rec_id)', 2);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Чек', 2, 1, 'doc_id', 16, 6);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Отдел', 2, 2, 'depart_id', 16, 6);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Строка', 2, 3, 'rec_id', 16, 6);

update rep_items set report_form = '<report name="Предварительный счет">
  <page paper="80mm" margins="4 3 4 4">
    <reportTitle height="45">
      <text x="0" y="0" w="72" h="6" align="center" bold="true" size="12">Демо-кафе</text>
      <text x="0" y="6" w="72" h="4" align="center" size="8">ул. Набережная, 1 · тел. 0 800 000 000</text>
      <line x1="0" y1="11" x2="72" y2="11" width="0.2"/>
      <text x="0" y="12.5" w="72" h="6" align="center" bold="true" size="11">ПРЕДВАРИТЕЛЬНЫЙ СЧЕТ</text>
      <text x="0" y="18.5" w="72" h="6" align="center" bold="true" size="11">№ [Doc."NUM"]</text>
      <text x="0" y="25" w="44" h="4" size="9">[Doc."HALL_NAME"], стол [Doc."TABLE_NAME"]</text>
      <text x="44" y="25" w="28" h="4" align="right" size="9">[Doc."GUESTS"]</text>
      <text x="0" y="29" w="72" h="4" size="9">Официант: [Doc."WAITER"]</text>
      <text x="0" y="33" w="72" h="4" size="9">Открыт: [Doc."OPEN_TIME":dd.MM.yyyy hh:mm]</text>
      <line x1="0" y1="38" x2="72" y2="38" width="0.2"/>
      <text x="0" y="39" w="36" h="4" bold="true" size="8">Наименование</text>
      <text x="36" y="39" w="8" h="4" align="right" bold="true" size="8">Кол.</text>
      <text x="44" y="39" w="13" h="4" align="right" bold="true" size="8">Цена</text>
      <text x="57" y="39" w="15" h="4" align="right" bold="true" size="8">Сумма</text>
      <line x1="0" y1="44" x2="72" y2="44" width="0.1"/>
    </reportTitle>
    <masterData dataset="Items" height="4.5" stretch="true">
      <text x="0" y="0" w="36" h="4.5" wrap="true" stretch="true" size="9">[Items."NAME"]</text>
      <text x="36" y="0" w="8" h="4.5" align="right" size="9" format="0.###">[Items."CNT"]</text>
      <text x="44" y="0" w="13" h="4.5" align="right" size="9" format="0.00">[Items."PRICE"]</text>
      <text x="57" y="0" w="15" h="4.5" align="right" size="9" format="0.00">[Items."SUM_ORIGIN"]</text>
    </masterData>
    <reportSummary height="46">
      <line x1="0" y1="1" x2="72" y2="1" width="0.2"/>
      <text x="0" y="2" w="50" h="4.5" size="9">Сумма без скидки</text>
      <text x="50" y="2" w="22" h="4.5" align="right" size="9">[Doc."SUM_ORIGIN":#,##0.00]</text>
      <text x="0" y="6.5" w="50" h="4.5" size="9">Скидка [Doc."DISCOUNT":0.##] %</text>
      <text x="50" y="6.5" w="22" h="4.5" align="right" size="9">[Doc."SUM_DISCOUNT":#,##0.00]</text>
      <text x="0" y="12" w="40" h="6" bold="true" size="12">К ОПЛАТЕ</text>
      <text x="40" y="12" w="32" h="6" align="right" bold="true" size="12">[Doc."SUMMA":#,##0.00] [Doc."CURRENCY"]</text>
      <text x="0" y="19" w="72" h="9" wrap="true" italic="true" size="8">[NumToStrRus(Doc."SUMMA", ''грн.'')]</text>
      <line x1="0" y1="29" x2="72" y2="29" width="0.2"/>
      <text x="0" y="31" w="72" h="5" align="center" bold="true" size="10">Спасибо за визит!</text>
      <text x="0" y="36" w="72" h="4" align="center" size="7">Счет не является фискальным чеком</text>
      <text x="0" y="40" w="72" h="4" align="center" size="7">Напечатан [Date] [Time]</text>
    </reportSummary>
  </page>
</report>
',
  modify_date = '2024-01-01 00:00:00' where id = 3;
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Doc',
  'select h.id, h.num, h.open_time, h.persons, iif(coalesce(h.persons, 0) > 0, ''Гостей: '' || h.persons, '''') as guests, h.discount, h.sum_origin, h.sum_discount, h.summa, t.name as table_name, hl.name as hall_name, e.name as waiter, c.name as currency from jrn_hd_checks h left join dict_tables t on t.id = h.table_id left join dict_halls hl on hl.id = t.hall_id left join dict_partners e on e.id = h.employee_id left join dict_currency c on c.id = h.currency_id where h.id = :doc_id', 3);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Items',
  'select a.name, a.unit_name, r.cnt, r.origin_price as price, case when r.price <> 0 then round(r.summa * r.origin_price / r.price, 2) else round(r.origin_price * r.cnt, 2) end as sum_origin, r.summa from jrn_rc_checks r join dict_assortment a on a.id = r.assort_id where r.doc_id = :doc_id and coalesce(r.reject, 0) = 0 and r.cnt <> 0 order by r.ord', 3);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'z_mark',
  'update jrn_hd_checks set prev_print_cnt = coalesce(prev_print_cnt, 0) + 1, prev_print_time = current_timestamp where id = :doc_id', 3);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Чек', 3, 1, 'doc_id', 16, 6);

update rep_items set report_form = '<report name="Счет">
  <page paper="80mm" margins="4 3 4 4">
    <reportTitle height="39">
      <text x="0" y="0" w="72" h="6" align="center" bold="true" size="12">Демо-кафе</text>
      <text x="0" y="6" w="72" h="4" align="center" size="8">ул. Набережная, 1 · тел. 0 800 000 000</text>
      <line x1="0" y1="11" x2="72" y2="11" width="0.2"/>
      <text x="0" y="12.5" w="72" h="6" align="center" bold="true" size="13">СЧЕТ № [Doc."NUM"]</text>
      <text x="0" y="19" w="44" h="4" size="9">[Doc."HALL_NAME"], стол [Doc."TABLE_NAME"]</text>
      <text x="44" y="19" w="28" h="4" align="right" size="9">[Doc."GUESTS"]</text>
      <text x="0" y="23" w="72" h="4" size="9">Официант: [Doc."WAITER"]</text>
      <text x="0" y="27" w="72" h="4" size="9">Открыт: [Doc."OPEN_TIME":dd.MM.yyyy hh:mm]</text>
      <line x1="0" y1="32" x2="72" y2="32" width="0.2"/>
      <text x="0" y="33" w="36" h="4" bold="true" size="8">Наименование</text>
      <text x="36" y="33" w="8" h="4" align="right" bold="true" size="8">Кол.</text>
      <text x="44" y="33" w="13" h="4" align="right" bold="true" size="8">Цена</text>
      <text x="57" y="33" w="15" h="4" align="right" bold="true" size="8">Сумма</text>
      <line x1="0" y1="38" x2="72" y2="38" width="0.1"/>
    </reportTitle>
    <masterData dataset="Items" height="4.5" stretch="true">
      <text x="0" y="0" w="36" h="4.5" wrap="true" stretch="true" size="9">[Items."NAME"]</text>
      <text x="36" y="0" w="8" h="4.5" align="right" size="9" format="0.###">[Items."CNT"]</text>
      <text x="44" y="0" w="13" h="4.5" align="right" size="9" format="0.00">[Items."PRICE"]</text>
      <text x="57" y="0" w="15" h="4.5" align="right" size="9" format="0.00">[Items."SUM_ORIGIN"]</text>
    </masterData>
    <reportSummary height="46">
      <line x1="0" y1="1" x2="72" y2="1" width="0.2"/>
      <text x="0" y="2" w="50" h="4.5" size="9">Сумма без скидки</text>
      <text x="50" y="2" w="22" h="4.5" align="right" size="9">[Doc."SUM_ORIGIN":#,##0.00]</text>
      <text x="0" y="6.5" w="50" h="4.5" size="9">Скидка [Doc."DISCOUNT":0.##] %</text>
      <text x="50" y="6.5" w="22" h="4.5" align="right" size="9">[Doc."SUM_DISCOUNT":#,##0.00]</text>
      <text x="0" y="12" w="40" h="6" bold="true" size="12">К ОПЛАТЕ</text>
      <text x="40" y="12" w="32" h="6" align="right" bold="true" size="12">[Doc."SUMMA":#,##0.00] [Doc."CURRENCY"]</text>
      <text x="0" y="19" w="72" h="9" wrap="true" italic="true" size="8">[NumToStrRus(Doc."SUMMA", ''грн.'')]</text>
      <line x1="0" y1="29" x2="72" y2="29" width="0.2"/>
      <text x="0" y="31" w="72" h="5" align="center" bold="true" size="10">Спасибо за визит!</text>
      <text x="0" y="36" w="72" h="4" align="center" size="7">Счет не является фискальным чеком</text>
      <text x="0" y="40" w="72" h="4" align="center" size="7">Напечатан [Date] [Time]</text>
    </reportSummary>
  </page>
</report>
',
  modify_date = '2024-01-01 00:00:00' where id = 4;
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Doc',
  'select h.id, h.num, h.open_time, h.persons, iif(coalesce(h.persons, 0) > 0, ''Гостей: '' || h.persons, '''') as guests, h.discount, h.sum_origin, h.sum_discount, h.summa, t.name as table_name, hl.name as hall_name, e.name as waiter, c.name as currency from jrn_hd_checks h left join dict_tables t on t.id = h.table_id left join dict_halls hl on hl.id = t.hall_id left join dict_partners e on e.id = h.employee_id left join dict_currency c on c.id = h.currency_id where h.id = :doc_id', 4);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Items',
  'select a.name, a.unit_name, r.cnt, r.origin_price as price, case when r.price <> 0 then round(r.summa * r.origin_price / r.price, 2) else round(r.origin_price * r.cnt, 2) end as sum_origin, r.summa from jrn_rc_checks r join dict_assortment a on a.id = r.assort_id where r.doc_id = :doc_id and coalesce(r.reject, 0) = 0 and r.cnt <> 0 order by r.ord', 4);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'z_mark',
  'update jrn_hd_checks set print_cnt = coalesce(print_cnt, 0) + 1, print_time = current_timestamp where id = :doc_id', 4);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Чек', 4, 1, 'doc_id', 16, 6);

update rep_items set report_form = '<report name="Отказ">
  <page paper="80mm" margins="4 3 4 4">
    <reportTitle height="26">
      <text x="0" y="0" w="72" h="7" align="center" bold="true" size="14">[Dep."NAME"]</text>
      <text x="0" y="7" w="72" h="6" align="center" bold="true" size="12">ОТКАЗ № [Doc."NUM"]</text>
      <text x="0" y="13" w="44" h="4.5" size="10">Стол [Doc."TABLE_NAME"]</text>
      <text x="44" y="13" w="28" h="4.5" align="right" size="10">[Time:hh:mm]</text>
      <text x="0" y="17.5" w="72" h="4.5" size="10">Официант: [Doc."WAITER"]</text>
      <line x1="0" y1="23" x2="72" y2="23" width="0.3"/>
    </reportTitle>
    <masterData dataset="Items" height="10" stretch="true">
      <text x="0" y="0.5" w="58" h="5.5" wrap="true" stretch="true" bold="true" size="11">[Items."NAME"]</text>
      <text x="58" y="0.5" w="14" h="5.5" align="right" bold="true" size="11" format="0.###">[Items."CNT"]</text>
      <text x="4" y="6" w="68" h="4" size="9" italic="true">[Items."REASON"]</text>
    </masterData>
    <reportSummary height="8">
      <line x1="0" y1="1" x2="72" y2="1" width="0.3"/>
      <text x="0" y="2" w="72" h="4.5" size="9">Позиций: [COUNT()]   [Date] [Time:hh:mm:ss]</text>
    </reportSummary>
  </page>
</report>
',
  modify_date = '2024-01-01 00:00:00' where id = 5;
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Dep',
  'select name from dict_partners where id = :depart_id', 5);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Doc',
  'select h.id, h.num, h.open_time, h.persons, iif(coalesce(h.persons, 0) > 0, ''Гостей: '' || h.persons, '''') as guests, h.discount, h.sum_origin, h.sum_discount, h.summa, t.name as table_name, hl.name as hall_name, e.name as waiter, c.name as currency from jrn_hd_checks h left join dict_tables t on t.id = h.table_id left join dict_halls hl on hl.id = t.hall_id left join dict_partners e on e.id = h.employee_id left join dict_currency c on c.id = h.currency_id where h.id = :doc_id', 5);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Items',
  'select a.name, r.cnt, t.name as reason from jrn_rc_checks r join dict_assortment a on a.id = r.assort_id left join dict_reject_types t on t.id = r.reject_type_id where r.doc_id = :doc_id and r.print_to_depart_id = :depart_id and r.reject = 1 and r.to_print = 1 order by r.ord', 5);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'z_mark',
  'update jrn_rc_checks set to_print = 0, print_time = current_timestamp where doc_id = :doc_id and print_to_depart_id = :depart_id and reject = 1 and to_print = 1', 5);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Чек', 5, 1, 'doc_id', 16, 6);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Отдел', 5, 2, 'depart_id', 16, 6);

/* Management reports: prices by group at a date. */
insert into rep_items (id, name, parentid, modify_date) values (6, 'Отчеты', 0, '2024-01-01 00:00:00');
insert into rep_items (id, name, parentid, file_name, modify_date, report_form)
values (7, 'Цены по группам', 6, 'prices.pdf', '2024-01-01 00:00:00', '<report name="Цены по группам">
  <page paper="A4" margins="15 10 10 10">
    <reportTitle height="18">
      <text x="0" y="0" w="185" h="8" align="center" bold="true" size="14">Цены по группам</text>
      <text x="0" y="9" w="185" h="6" align="center" size="10">на [dBeg:dd.MM.yyyy]   [grp_id_name]</text>
    </reportTitle>
    <masterData dataset="Prices" height="6">
      <dataHeader height="7">
        <text x="0" y="0" w="120" h="6" bold="true" frame="true">Наименование</text>
        <text x="120" y="0" w="30" h="6" bold="true" frame="true" align="center">Ед.</text>
        <text x="150" y="0" w="35" h="6" bold="true" frame="true" align="right">Цена</text>
      </dataHeader>
      <group condition="[Prices.&quot;GRP&quot;]">
        <groupHeader height="7">
          <text x="0" y="1" w="185" h="6" bold="true" fill="#E8EEF4">[Prices."GRP"]</text>
        </groupHeader>
        <groupFooter height="6">
          <text x="0" y="0" w="150" h="6" italic="true" align="right">Позиций: [COUNT()]</text>
        </groupFooter>
      </group>
      <text x="0" y="0" w="120" h="6">[Prices."NAME"]</text>
      <text x="120" y="0" w="30" h="6" align="center">[Prices."UNIT_NAME"]</text>
      <text x="150" y="0" w="35" h="6" align="right" format="#,##0.00">[Prices."PRICE"]</text>
    </masterData>
    <pageFooter height="6">
      <text x="0" y="0" w="185" h="5" align="right" size="8">Страница [Page#] из [TotalPages#]</text>
    </pageFooter>
  </page>
</report>
');
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Prices',
  'select g.name as grp, a.name, a.unit_name, (select first 1 pl.price from dict_price_list pl where pl.assort_id = a.id and pl.dat <= :dBeg and pl.type_price_id = :tp_id and pl.currency_id = (select first 1 c.id from dict_currency c where c.attr_national = 1 order by c.id) order by pl.dat desc, pl.id desc) as price from dict_assortment a join dict_groups g on g.id = a.grp_id where (:grp_id = 0 or a.grp_id = :grp_id or g.parent_id = :grp_id) and (:only_priced <> 2 or exists (select 1 from dict_price_list pl where pl.assort_id = a.id and pl.dat <= :dBeg and pl.type_price_id = :tp_id and pl.price > 0)) order by g.name, a.name', 7);
/* The prices of today unless another day is typed: the administrator panel runs it for the work day's start. */
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Цены на дату', 7, 1, 'dBeg', 3, 1);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, ref_key_fields, ref_table_name, ref_result_field, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Группа', 7, 2, 'grp_id', 0, 'ID', 'DICT_GROUPS', 'NAME', 2);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, ch_list, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Товары', 7, 3, 'only_priced', 0, 'Все товары
Только с ценой', 3);
/* The sale price of the main price type unless another is chosen (cost prices are a price type too). */
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, def_expr, ref_key_fields, ref_table_name, ref_result_field, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Тип цены', 7, 4, 'tp_id', 0, '3', 'ID', 'DICT_TYPES_PRICES', 'NAME', 2);
/* The captions the cube shows for the price list's fields. */
insert into rep_qry_columns (fld_name, clm_name, qry_id) select 'GRP', 'Группа', id from rep_queries where rep_item_id = 7 and name = 'Prices';
insert into rep_qry_columns (fld_name, clm_name, qry_id) select 'NAME', 'Наименование', id from rep_queries where rep_item_id = 7 and name = 'Prices';
insert into rep_qry_columns (fld_name, clm_name, qry_id) select 'UNIT_NAME', 'Ед.', id from rep_queries where rep_item_id = 7 and name = 'Prices';
insert into rep_qry_columns (fld_name, clm_name, qry_id) select 'PRICE', 'Цена', id from rep_queries where rep_item_id = 7 and name = 'Prices';

commit;

/* The cash order of an employee's cash movement (jrn_cash row doc_id). */
insert into rep_items (id, name, parentid, modify_date, report_form)
values (90, 'Кассовый ордер', 6, '2024-01-01 00:00:00', '<report name="Кассовый ордер">
  <page paper="80mm" margins="4 3 4 4">
    <reportTitle height="40">
      <text x="0" y="0" w="72" h="7" align="center" bold="true" size="13">КАССОВЫЙ ОРДЕР № [Doc."ID"]</text>
      <text x="0" y="8" w="72" h="5" size="10">[Doc."DAT"]</text>
      <text x="0" y="13" w="72" h="5" size="10">Сотрудник: [Doc."NAME"]</text>
      <text x="0" y="18" w="72" h="5" size="10">Статья: [Doc."BUDGET_ITEM"]</text>
      <text x="0" y="23" w="72" h="5" size="10">Приход: [Doc."SUM_IN"]   Расход: [Doc."SUM_OUT"] [Doc."CURRENCY"]</text>
      <text x="0" y="28" w="72" h="10" wrap="true" size="10">[Doc."NOTES"]</text>
    </reportTitle>
  </page>
</report>
');
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Doc',
  'select c.id, c.dat, c.sum_in, c.sum_out, c.notes, p.name, b.name as budget_item, cu.name as currency from jrn_cash c left join dict_partners p on p.id = c.partner_id left join dict_budget_items b on b.id = c.budget_item_id left join dict_currency cu on cu.id = c.currency_id where c.id = :doc_id', 90);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Ордер', 90, 1, 'doc_id', 16, 6);
/* Cash orders (deposits and card payments) print on the till's printer. */
insert into dict_ws_printers (id, operation, printer_name, ws_id, department_id, report_id)
values (7, 4, 'Касса', 1, null, 90);
insert into dict_ws_printers (id, operation, printer_name, ws_id, department_id, report_id)
values (8, 5, 'Касса', 1, null, 90);

/* The calculation cards of the assortment window: the cards of a group (grp_id, its sub-groups too) or of a
   list of items (assort_list: the ids each followed by ";", in double quotes); each card lists the
   ingredient lines of one calculation. Run from the catalogue it asks for the group; no group and no list
   give every card. */
insert into rep_items (id, name, parentid, modify_date, report_form)
values (8, 'Калькуляционная карта', 6, '2024-01-01 00:00:00', '<report name="Калькуляционная карта">
  <page paper="A4" margins="15 10 10 10">
    <pageHeader height="10">
      <text x="0" y="0" w="185" h="8" align="center" bold="true" size="14">КАЛЬКУЛЯЦИОННЫЕ КАРТЫ</text>
    </pageHeader>
    <masterData dataset="Calcs" height="14">
      <group condition="[Calcs.&quot;GRP&quot;]">
        <groupHeader height="8">
          <text x="0" y="1" w="185" h="7" bold="true" size="12">[Calcs."GRP"]</text>
        </groupHeader>
      </group>
      <text x="0" y="1" w="110" h="6" bold="true" size="11">[Calcs."NAME"], [Calcs."UNIT_NAME"]</text>
      <text x="110" y="1" w="75" h="6" align="right" size="10">с [Calcs."DAT":dd.MM.yyyy] [Calcs."DEPARTMENT"]</text>
      <text x="5" y="8" w="110" h="5" bold="true" size="9">Ингредиент</text>
      <text x="115" y="8" w="35" h="5" align="right" bold="true" size="9">Норма</text>
      <text x="155" y="8" w="30" h="5" bold="true" size="9">Ед.</text>
      <detailData dataset="Lines" height="5" stretch="true">
        <text x="5" y="0" w="110" h="5" wrap="true" stretch="true" size="9">[Lines."NAME"]</text>
        <text x="115" y="0" w="35" h="5" align="right" size="9" format="0.000">[Lines."NORM"]</text>
        <text x="155" y="0" w="30" h="5" size="9">[Lines."UNIT_NAME"]</text>
      </detailData>
    </masterData>
    <pageFooter height="6">
      <text x="0" y="0" w="185" h="5" align="right" size="8">Страница [Page#] из [TotalPages#]</text>
    </pageFooter>
  </page>
</report>
');
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Calcs',
  'select h.id as calc_id, h.dat, a.name, a.unit_name, g.name as grp, d.name as department from jrn_hd_calc h join dict_assortment a on a.id = h.assort_id left join dict_groups g on g.id = a.grp_id left join dict_partners d on d.id = h.department_id where (a.grp_id = cast(:grp_id as integer) or g.parent_id = cast(:grp_id as integer)) or (cast(:grp_id as integer) = 0 and coalesce(cast(:assort_list as varchar(8000)), '''') in ('''', '''''''''''')) or position('';'' || a.id || '';'' in '';'' || replace(cast(:assort_list as varchar(8000)), ''"'', '''')) > 0 order by g.name, a.name, h.dat', 8);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Lines',
  'select a.name, a.unit_name, r.norm from jrn_rc_calc r join dict_assortment a on a.id = r.assort_id where r.doc_id = :calc_id order by r.id', 8);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, ref_key_fields, ref_table_name, ref_result_field, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Группа', 8, 1, 'grp_id', 0, 'ID', 'DICT_GROUPS', 'NAME', 2);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Список товаров', 8, 2, 'assort_list', 16, 5);
insert into rep_qry_columns (fld_name, clm_name, qry_id) select 'DAT', 'Дата', id from rep_queries where rep_item_id = 8 and name = 'Calcs';
insert into rep_qry_columns (fld_name, clm_name, qry_id) select 'NAME', 'Наименование', id from rep_queries where rep_item_id = 8 and name = 'Calcs';
insert into rep_qry_columns (fld_name, clm_name, qry_id) select 'UNIT_NAME', 'Ед.', id from rep_queries where rep_item_id = 8 and name = 'Calcs';
insert into rep_qry_columns (fld_name, clm_name, qry_id) select 'GRP', 'Группа', id from rep_queries where rep_item_id = 8 and name = 'Calcs';
insert into rep_qry_columns (fld_name, clm_name, qry_id) select 'DEPARTMENT', 'Отдел', id from rep_queries where rep_item_id = 8 and name = 'Calcs';
commit;

/* The sales of a work day (work_day_id; the administrator panel sets it to the current day): by waiter and
   by item, checks closed or billed only (rejected lines left out), and by payment kind the money taken in the
   day, whatever day its check is of. */
insert into rep_items (id, name, parentid, modify_date, report_form)
values (9, 'Продажи за смену', 6, '2024-01-01 00:00:00', '<report name="Продажи за смену">
  <page paper="A4" margins="15 10 10 10">
    <reportTitle height="16">
      <text x="0" y="0" w="185" h="8" align="center" bold="true" size="14">Продажи за смену</text>
      <text x="0" y="9" w="185" h="6" align="center" size="10">[Day."TITLE"]</text>
    </reportTitle>
    <masterData dataset="Waiters" height="6">
      <dataHeader height="14">
        <text x="0" y="1" w="185" h="6" bold="true" size="11">По официантам</text>
        <text x="0" y="8" w="105" h="6" bold="true" frame="true">Сотрудник</text>
        <text x="105" y="8" w="35" h="6" bold="true" frame="true" align="right">Счетов</text>
        <text x="140" y="8" w="45" h="6" bold="true" frame="true" align="right">Сумма</text>
      </dataHeader>
      <text x="0" y="0" w="105" h="6" frame="true">[Waiters."NAME"]</text>
      <text x="105" y="0" w="35" h="6" frame="true" align="right">[Waiters."CHECKS"]</text>
      <text x="140" y="0" w="45" h="6" frame="true" align="right" format="#,##0.00">[Waiters."SUMMA"]</text>
      <dataFooter height="8">
        <text x="0" y="0" w="140" h="6" bold="true" align="right">Итого:</text>
        <text x="140" y="0" w="45" h="6" bold="true" align="right" format="#,##0.00">[SUM(Waiters."SUMMA")]</text>
      </dataFooter>
    </masterData>
    <masterData dataset="Items" height="6">
      <dataHeader height="14">
        <text x="0" y="1" w="185" h="6" bold="true" size="11">По товарам</text>
        <text x="0" y="8" w="105" h="6" bold="true" frame="true">Наименование</text>
        <text x="105" y="8" w="35" h="6" bold="true" frame="true" align="right">Кол-во</text>
        <text x="140" y="8" w="45" h="6" bold="true" frame="true" align="right">Сумма</text>
      </dataHeader>
      <text x="0" y="0" w="105" h="6" frame="true">[Items."NAME"]</text>
      <text x="105" y="0" w="35" h="6" frame="true" align="right" format="0.###">[Items."CNT"]</text>
      <text x="140" y="0" w="45" h="6" frame="true" align="right" format="#,##0.00">[Items."SUMMA"]</text>
      <dataFooter height="8">
        <text x="0" y="0" w="140" h="6" bold="true" align="right">Итого:</text>
        <text x="140" y="0" w="45" h="6" bold="true" align="right" format="#,##0.00">[SUM(Items."SUMMA")]</text>
      </dataFooter>
    </masterData>
    <masterData dataset="Payments" height="6">
      <dataHeader height="14">
        <text x="0" y="1" w="185" h="6" bold="true" size="11">По видам оплаты</text>
        <text x="0" y="8" w="140" h="6" bold="true" frame="true">Вид оплаты</text>
        <text x="140" y="8" w="45" h="6" bold="true" frame="true" align="right">Сумма</text>
      </dataHeader>
      <text x="0" y="0" w="140" h="6" frame="true">[Payments."KIND"]</text>
      <text x="140" y="0" w="45" h="6" frame="true" align="right" format="#,##0.00">[Payments."SUMMA"]</text>
      <dataFooter height="8">
        <text x="0" y="0" w="140" h="6" bold="true" align="right">Итого:</text>
        <text x="140" y="0" w="45" h="6" bold="true" align="right" format="#,##0.00">[SUM(Payments."SUMMA")]</text>
      </dataFooter>
    </masterData>
    <pageFooter height="6">
      <text x="0" y="0" w="185" h="5" align="right" size="8">Страница [Page#] из [TotalPages#]</text>
    </pageFooter>
  </page>
</report>
');
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Day',
  'select ''Смена № '' || d.id || '' с '' || substring(cast(d.date_start as varchar(24)) from 1 for 16) || coalesce('' по '' || substring(cast(d.date_stop as varchar(24)) from 1 for 16), '''') as title from jrn_work_days d where d.id = :work_day_id', 9);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Items',
  'select a.name, sum(r.cnt) as cnt, sum(r.summa) as summa from jrn_rc_checks r join jrn_hd_checks hd on hd.id = r.doc_id join dict_assortment a on a.id = r.assort_id where hd.work_day_id = :work_day_id and (hd.closed = 1 or hd.print_cnt > 0) and coalesce(r.reject, 0) = 0 group by a.name order by a.name', 9);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Payments',
  'select (select g.payment_name from get_payment_name(t.payment_type) g) as kind, t.summa from (select p.payment_type, sum(p.summa * coalesce(p.exchange_rate, 1)) as summa from jrn_check_payments p where p.work_day_id = :work_day_id group by p.payment_type) t order by t.payment_type', 9);
insert into rep_queries (id, name, qry_text, rep_item_id)
values (next value for GEN_ID_REP_QUERIES, 'Waiters',
  'select coalesce(e.name, ''-'') as name, count(*) as checks, sum(hd.summa) as summa from jrn_hd_checks hd left join dict_partners e on e.id = hd.employee_id where hd.work_day_id = :work_day_id and (hd.closed = 1 or hd.print_cnt > 0) group by 1 order by 1', 9);
insert into rep_params (id, name, rep_item_id, ord, param_name, param_attr, param_type)
values (next value for GEN_ID_REP_PARAMS, 'Смена', 9, 1, 'work_day_id', 16, 6);
commit;
