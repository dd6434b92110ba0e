/*
 * Exchanges data directly with the sync server through a TSockSync client that SetUpSyncClient
 * prepares from the settings. Downloading first fetches every dictionary reply and then applies
 * them to the database in a single unit of work, with checks that keep the venue able to sell.
 * Uploading walks the table definitions, sends each row followed by its detail rows, and marks a
 * row as sent after its details have gone through. A third operation moves the id generators past
 * the ids already used on the server and here. The functions turn an EAppError into a log line, a
 * message where allowed and a false result, and TExchangeService offers them without the result.
 */
#include "exchange/DirectSync.h"

#include "core/Errors.h"
#include "core/ExitSignals.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/Session.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "exchange/SockSync.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace
{
const QString ExchangeCaption = QStringLiteral("Обмен данными");

// The client is null when its set-up failed. A temporary one then writes to the same log file, so
// the reason is not lost.
void logError(TSockSync *client, const QString &line)
{
    if (client) {
        client->WriteLog(line);
    } else {
        TSockSync log;
        log.LogFileName = ProgramFile(QStringLiteral("sync_log.txt"));
        log.WriteLog(line);
    }
}

// Turns the parameter names of a dictionary into attributes with the current values: workstation 3
// and wallet 1 give ws_id="3" wallet="1". A name not listed here adds nothing, so a new one needs
// its own branch.
QString requestParameters(const TSyncDictionary &d)
{
    QStringList attrs;
    for (const QString &a : d.extra) {
        if (a == QLatin1String("ws_id"))
            attrs << QStringLiteral("ws_id=\"%1\"").arg(Settings::WorkStationID);
        else if (a == QLatin1String("wallet"))
            attrs << QStringLiteral("wallet=\"%1\"").arg(CurrentSession().WalletID);
    }
    return attrs.join(QLatin1Char(' '));
}

// Reads every row of an open query into memory.
QList<TSyncRow> readRows(TeFIBQuery &q)
{
    // The query must be executed already. It is read to the end and closed, so no cursor stays
    // open while rows are sent and marked.
    QList<TSyncRow> rows;
    QVector<FibColumnInfo> cols;
    for (int i = 0; i < q.FieldCount(); ++i)
        cols << q.Fields(i)->info();
    while (!q.Eof()) {
        rows.append({cols, q.currentRow()});
        q.Next();
    }
    q.Close();
    return rows;
}
} // namespace

// The order of this list is the order of download and of application. The first name is what the
// server is asked for and the third is the local table; they differ for dict_time_dicsounts and
// dict_artciles, and the request names must stay as they are for the server to know them. The flag
// tells whether rows are matched by id; tables without it are handled with no key.
const QVector<TSyncDictionary> &SyncDictionaries()
{
    static const QStringList ws{QStringLiteral("ws_id")};
    static const QVector<TSyncDictionary> list{
        {"dict_groups", ws, "dict_groups", true, 2, "групп товаров", "групп товаров"},
        {"dict_assortment", ws, "dict_assortment", true, 3, "товаров", "товаров"},
        {"dict_posts", {}, "dict_posts", true, 36, "должностей", "должностей"},
        {"dict_partners", {}, "dict_partners", true, 5, "контаргентов", "контрагентов"},
        {"dict_types_prices", {}, "dict_types_prices", true, 37, "типов цен", "типов цен"},
        {"dict_halls", {}, "dict_halls", true, 6, "залов", "залов"},
        {"dict_tables", {}, "dict_tables", true, 7, "столов", "столов"},
        {"dict_modifiers", ws, "dict_modifiers", true, 8, "модификаторов", "модификаторов"},
        {"dict_reject_types", {}, "dict_reject_types", true, 10, "причин отказов", "причин отказов"},
        {"dict_time_dicsounts",
         {QStringLiteral("ws_id"), QStringLiteral("wallet")},
         "dict_time_discounts",
         false,
         13,
         "скидок по времени",
         "скидок по времени"},
        {"dict_sum_diap_discounts",
         {},
         "dict_sum_diap_discounts",
         false,
         15,
         "скидок по суммам",
         "скидок по суммам"},
        {"dict_ws_groups", ws, "dict_ws_groups", false, 26, "настроек групп", "настроек групп"},
        {"dict_currency", {}, "dict_currency", true, 38, "валют", "валют"},
        {"dict_exchange_rate", {}, "dict_exchange_rate", false, 39, "курсов валют", "курсов валют"},
        {"dict_price_list", ws, "dict_price_list", false, 27, "цен", "цен"},
        {"dict_artciles", ws, "dict_articles", false, 30, "штрих-кодов", "штрих-кодов"},
        {"dict_quick_menu", ws, "dict_quick_menu", false, 31, "топ-меню", "топ_меню"},
    };
    return list;
}

// A definition is a select, optionally followed by @ and the statement that marks a row as sent;
// the last field names the detail tables, separated by semicolons. Work days come before checks
// because the checks' select takes only those up to the last day already marked sent. Detail
// selects depend on :doc_id, which is the id of the row above: a check for jrn_rc_checks, a check
// line for jrn_ingr_repl.
const QVector<TUploadDefinition> &UploadDefinitions()
{
    static const QVector<TUploadDefinition> list{
        {"jrn_work_days",
         "select id, sended, date_start, date_stop, employee_id, wallet_id from jrn_work_days "
         "where date_stop<='now' and coalesce(sended,0)=0 order by id"
         "@update jrn_work_days set sended=1 where id=?old_id",
         ""},
        {"jrn_hd_checks",
         "select id, open_time, work_day_id, employee_id, client_id, discount, table_id, print_time, "
         "print_cnt, "
         "cash_print_cnt, cash_print_time, prev_print_cnt, prev_print_time, type_price_id, notes, fiscal, "
         "num, "
         "card_key, auto_discount, closed, temp_key, no_discount, persons, returned, currency_id, wallet_id, "
         "ws_id, doc_type, is_cost_price, work_day_date, sended from jrn_hd_checks "
         "where work_day_date <= (select max(date_stop) from jrn_work_days where date_stop is not null and "
         "sended=1) and doc_type=0 and closed=1 and coalesce(sended,0)=0 order by id"
         "@update jrn_hd_checks set sended=1 where id=?old_id",
         "jrn_rc_checks;jrn_check_payments"},
        {"jrn_rc_checks",
         "select id, cnt, price, summa, origin_price, notes, doc_id, assort_id, employee_id, time_start, "
         "time_stop, discount, type_price_id, department_id, reject_type_id, reject, tax_group, print_cnt, "
         "print_time, to_print, print_to_depart_id, time_stop_plan, ord, time_ins, reject_time "
         "from jrn_rc_checks where doc_id=:doc_id order by id",
         "jrn_ingr_repl"},
        {"jrn_check_payments",
         "select id, summa, payment_type, exchange_rate, doc_id, currency_id, partner_id "
         "from jrn_check_payments where doc_id=:doc_id order by id",
         ""},
        {"jrn_ingr_repl",
         "select id, rec_id, calc_id, norm, assort_id, notes from jrn_ingr_repl where rec_id=:doc_id order "
         "by id",
         ""},
    };
    return list;
}

// Letter case is ignored, since the database reports unquoted names in upper case while the
// callers use lower case. Answers -1 when the column is absent.
int TSyncRow::indexOf(const QString &column) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Writes one value in the form the server gets, independent of the locale. Null becomes the word
// null, dates and times lose their seconds, and floating and fixed-point numbers keep up to 15
// significant digits.
QString FormatSyncValue(const QVariant &value, FibFieldType type)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    static const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm");
    switch (type) {
    case FibFieldType::Date:
        return QDateTime(value.toDate(), QTime(0, 0)).toString(fmt);
    case FibFieldType::Time:
        // A bare time is put on the day 1899-12-30, so 08:05 is sent as "1899-12-30 08:05" in the
        // same format as a timestamp.
        return QDateTime(QDate(1899, 12, 30), value.toTime()).toString(fmt);
    case FibFieldType::TimeStamp:
        return value.toDateTime().toString(fmt);
    case FibFieldType::Float:
    case FibFieldType::Double:
        return QString::number(value.toDouble(), 'g', 15);
    default:
        break;
    }
    // Numbers with a point whatever the workstation's locale: the server must not get "12,50" on one
    // workstation and "12.50" on another.
    QString text =
        type == FibFieldType::Numeric ? QString::number(value.toDouble(), 'g', 15) : value.toString();
    // A quote inside the text would end the attribute early, so it is dropped with the other
    // listed characters and not escaped. The text A "B" #1 arrives as A B 1.
    static const QRegularExpression removed(QStringLiteral("[\"#$%&@^]"));
    text.remove(removed);
    // Cuts spaces and control characters at both ends. QString::trimmed would also cut other
    // Unicode spaces, such as the non-breaking one, which stay here.
    int b = 0, e = int(text.size());
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

// A row with id 5 and name Tea gives id="5" name="Tea" with a space after each pair. A value
// missing at the end of the row is sent as null, because value(i) answers an invalid variant
// beyond the end.
QString FormatRowAttributes(const TSyncRow &row)
{
    QString out;
    for (int i = 0; i < row.columns.size(); ++i)
        out += row.columns[i].name.toLower() + QStringLiteral("=\"") +
               FormatSyncValue(row.values.value(i), row.columns[i].type) + QStringLiteral("\" ");
    return out;
}

// Raises EAppError before a client exists if the port is no integer; spaces around it are
// accepted. Init comes last because the address, database and employee must be set by then. The
// cancel test is left for the caller to set.
std::unique_ptr<TSockSync> SetUpSyncClient()
{
    bool ok = false;
    const int port = Settings::SyncPort.trimmed().toInt(&ok);
    if (!ok)
        throw EAppError(ErrorKind::BadInput,
                        SyncText(65, QStringLiteral("порт сервера обмена \"%1\" не целое число"))
                            .arg(Settings::SyncPort));
    auto client = std::make_unique<TSockSync>();
    client->RemoteIP = Settings::SyncURL;
    client->Port = port;
    client->DbName = Settings::DatabaseName;
    client->DbPassword = Settings::AutorunPassword;
    client->LogFileName = ProgramFile(QStringLiteral("sync_log.txt"));
    client->EmployeeID = QString::number(CurrentSession().CurrentEmployeeID);
    client->Init();
    return client;
}

namespace
{
// The non-national currencies that have no rate either way, by id with their names.
QMap<int, QString> currenciesWithoutRates(TUnitOfWork &uow)
{
    QMap<int, QString> out;
    // A currency counts as having a rate if it stands on either side of one. A null in
    // attr_national is read as not national.
    for (const DbRow &r : uow.Select(
             QStringLiteral("select c.id, c.name from dict_currency c where coalesce(c.attr_national, 0) = 0 "
                            "and not exists (select 1 from dict_exchange_rate r where "
                            "r.currency_from_id = c.id or r.currency_to_id = c.id)")))
        out.insert(r.value(QStringLiteral("id")).toInt(), r.value(QStringLiteral("name")).toString());
    return out;
}

// The rows of a table the venue cannot sell without: all the prices, and this workstation's groups (its
// order screen shows no group without them).
QString sellingRowsFilter(const QString &table)
{
    // The condition is always true, but it makes the answer non-empty: sellingCheck takes an empty
    // filter as the sign that a table needs no check.
    if (table == QLatin1String("dict_price_list"))
        return QStringLiteral(" where 1 = 1");
    if (table == QLatin1String("dict_ws_groups"))
        return QStringLiteral(" where ws_id = %1 and exists (select 1 from dict_groups g where g.id = "
                              "dict_ws_groups.grp_id)")
            .arg(Settings::WorkStationID);
    return {};
}

// Reads through the unit of work, so rows of the current run that are not yet committed are taken
// into account.
bool hasSellingRows(TUnitOfWork &uow, const QString &table)
{
    return uow.SelectOne(QStringLiteral("select first 1 1 as x from ") + table + sellingRowsFilter(table))
        .has_value();
}

// What a table's new content may not do, because the venue could no longer sell: a price list left without
// a price, or this workstation left without its groups. Empty when the new content may be kept.
std::function<QString()> sellingCheck(TUnitOfWork &uow, const QString &table)
{
    // A check is returned only if the table has selling rows now. A workstation that starts with
    // no prices or groups therefore is not stopped by a reply that brings none.
    if (!sellingRowsFilter(table).isEmpty() && hasSellingRows(uow, table))
        return [&uow, table] {
            if (hasSellingRows(uow, table))
                return QString();
            return table == QLatin1String("dict_price_list")
                       ? SyncText(62, QStringLiteral(
                                          "в ответе сервера нет ни одной цены, продавать было бы нечем"))
                       : SyncText(
                             71, QStringLiteral("в ответе сервера нет ни одной группы товаров этого рабочего "
                                                "места, продавать было бы нечем"));
        };
    return nullptr;
}

// The rates reply is applied as the server sent it: every rate it holds arrives. A currency it leaves without
// any rate (retired on the server, or not sent) would make its payments impossible: that currency keeps its
// own last rate (the newest row of each direction it had), and is named in `kept`.
std::function<QString()> ratesKeeper(TUnitOfWork &uow, QStringList &kept)
{
    // This must run before the reply is applied, since the old rates may be gone afterwards. For
    // each direction the query takes the rate above zero with the latest date and, on equal dates,
    // the highest id: of ids 7 and 9 with the same date it is 9. A rate between two non-national
    // currencies is listed under both.
    QMap<int, QList<DbRow>> last; // by currency: its newest rates before the reply
    for (const DbRow &r : uow.Select(QStringLiteral(
             "select c.id as currency, r.id, r.dat, r.currency_from_id, r.currency_to_id, r.rate "
             "from dict_currency c join dict_exchange_rate r on r.currency_from_id = c.id or "
             "r.currency_to_id = c.id where coalesce(c.attr_national, 0) = 0 and r.rate > 0 and not exists "
             "(select 1 from dict_exchange_rate n where n.currency_from_id = r.currency_from_id and "
             "n.currency_to_id = r.currency_to_id and n.rate > 0 and (n.dat > r.dat or (n.dat = r.dat and "
             "n.id > r.id)))")))
        last[r.value(QStringLiteral("currency")).toInt()] << r;
    // The old rates are copied into the function, while the unit of work and the list of names are
    // held by reference and must live until it has run.
    return [&uow, &kept, last] {
        const QMap<int, QString> without = currenciesWithoutRates(uow);
        QSet<int> restored; // a rate between two such currencies comes back once
        for (auto it = without.cbegin(); it != without.cend(); ++it) {
            // A currency that had no usable rate before has nothing to restore and is not named in
            // kept.
            if (!last.contains(it.key()))
                continue;
            for (const DbRow &r : last.value(it.key())) {
                // The rate's own id, unless the reply gave it to another rate.
                const QVariant id = r.value(QStringLiteral("id"));
                // If currencies 2 and 3 both lost their rates, the rate between them is listed
                // twice but inserted once. Both are still named in kept, because the set of
                // currencies without rates was taken before any insert.
                if (restored.contains(id.toInt()))
                    continue;
                restored.insert(id.toInt());
                const bool idFree = !uow.SelectOne(
                    QStringLiteral("select first 1 1 as x from dict_exchange_rate where id = :id"),
                    {{"id", id}});
                uow.Exec(QStringLiteral(
                             "insert into dict_exchange_rate (id, dat, currency_from_id, currency_to_id, "
                             "rate) values (:id, :dat, :f, :t, :rate)"),
                         {{"id", idFree ? id : QVariant()},
                          {"dat", r.value(QStringLiteral("dat"))},
                          {"f", r.value(QStringLiteral("currency_from_id"))},
                          {"t", r.value(QStringLiteral("currency_to_id"))},
                          {"rate", r.value(QStringLiteral("rate"))}});
            }
            kept << it.value();
        }
        kept.sort();
        // The empty text accepts the table: this check repairs the content and does not refuse it.
        return QString();
    };
}

// A rate the tills could use: a number above zero. Any other (0 would charge at par, a negative one pay the
// guest) is left out as if the server had not sent it.
QString rateRowCheck(const TSyncAttributes &row, QString *column)
{
    // A row without the attribute leaves the text empty, which fails as a number and is refused
    // too.
    QString rate;
    for (const auto &[name, value] : row)
        if (name.compare(QLatin1String("rate"), Qt::CaseInsensitive) == 0)
            rate = value;
    bool ok = false;
    // A comma is accepted as the decimal sign, so "27,5" is read as 27.5. The parser also accepts
    // nan and inf, which is why the value must be finite as well as above zero.
    const double r = QString(rate).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    if (ok && std::isfinite(r) && r > 0)
        return {};
    *column = QStringLiteral("rate");
    return SyncText(80, QStringLiteral("курс должен быть числом больше нуля"));
}

// The reply files a dictionary download writes.
QStringList replyNames()
{
    // Replies are kept under the request name, not the table name, so the request names are what
    // must be removed.
    QStringList names;
    for (const TSyncDictionary &d : SyncDictionaries())
        names << d.request;
    return names;
}
} // namespace

// Fetches the replies one after another and stops at the first that fails. No dictionary is
// changed here, so a failed download leaves nothing to undo in the tables.
bool DownloadDictionaries(IProgressWindow &window, TSockSync &client)
{
    window.setCaption(ExchangeCaption);
    const QString start = SyncText(1, QStringLiteral("Копируется справочник")) + QLatin1Char(' ');
    bool result = true;
    for (const TSyncDictionary &d : SyncDictionaries()) {
        window.setLabel(start + SyncText(d.labelId, d.downloadLabel));
        result = client.SendRequest(QStringLiteral("get_table"), d.request, requestParameters(d));
        if (!result)
            return false;
    }
    return result;
}

// Runs in two stages: all replies are downloaded, then applied inside one unit of work. True means
// that every table and every row was accepted; a cancelled run, a failed table or a single refused
// row gives false, even when the rest was committed.
bool UpdateDictionaries()
{
    auto window = OpenProgressWindow();
    window->setCaption(ExchangeCaption);
    window->setLabel(QString());
    std::unique_ptr<TSockSync> client;
    // Stays false when the download fails or the user cancels, since those paths do not set it.
    bool result = false;
    try {
        client = SetUpSyncClient();
        // The progress window's Cancel, or the program asked to end (its exit path runs from the event loop
        // the window lets run).
        client->Cancelled = [w = window.get()] { return w->cancelRequested() || ExitRequested(); };
        if (!DownloadDictionaries(*window, *client)) {
            TSockSync::RemoveReplyFiles(replyNames());
        } else {
            // The whole run is one unit of work that never waits for rows another workstation holds: a lost
            // connection or a killed program leaves every dictionary as it was; a table whose document fails
            // goes back to how it was before it.
            TUnitOfWork uow(client->Db(), false);
            QStringList failed, emptied, counts, keptRates, refused;
            bool cancelled = false;
            for (const TSyncDictionary &d : SyncDictionaries()) {
                // A table of few rows is applied before its own rows ask for Cancel: it is asked here too.
                if (client->Cancelled()) {
                    cancelled = true;
                    break;
                }
                const QString label = SyncText(d.labelId, d.applyLabel);
                window->setLabel(SyncText(16, QStringLiteral("Обновляется справочник")) + QLatin1Char(' ') +
                                 label);
                const QString named = label + QStringLiteral(" (") + d.table + QLatin1Char(')');
                const bool rates = d.table == QLatin1String("dict_exchange_rate");
                // The checks must be made before UpdateTable, because they look at the rows the
                // table holds now. The rates table has its own pair: one restores lost rates, the
                // other refuses unusable rows.
                client->TableCheck = rates ? ratesKeeper(uow, keptRates) : sellingCheck(uow, d.table);
                client->RowCheck = rates ? rateRowCheck : nullptr;
                // The reply is stored under the name that was sent; its element may carry either name.
                QStringList names{d.table};
                if (d.request != d.table)
                    names << d.request;
                // Keyed tables are matched by id. For the others the key is empty and the flag is
                // true; these are the tables that an empty reply can clear.
                client->UpdateTable(d.table, d.keyed ? QStringLiteral("id") : QString(), !d.keyed, names,
                                    d.request);
                // Both checks belong to this table alone. Left in place they would be applied to
                // the next one, and they hold references to locals of this block.
                client->TableCheck = nullptr;
                client->RowCheck = nullptr;
                const TSockSync::TTableOutcome &o = client->LastOutcome;
                if (o.cancelled) {
                    cancelled = true;
                    break;
                }
                // One failed table does not end the run: it is noted with its reason and the next
                // is tried.
                if (o.failed) {
                    failed << named + QStringLiteral(": ") + o.why;
                    continue;
                }
                // The outcome carries the number of refused rows and a list that may be shorter.
                // With 12 refused and 5 listed, those 5 lines are followed by dots.
                if (o.refused > 0) {
                    QString line =
                        named + QStringLiteral(": ") +
                        SyncText(82, QStringLiteral("не принято строк: %1 из %2")).arg(o.refused).arg(o.rows);
                    for (const QString &r : o.refusedRows)
                        line += QStringLiteral("\n    ") + r;
                    if (o.refused > o.refusedRows.size())
                        line += QStringLiteral("\n    ...");
                    refused << line;
                }
                // A negative count means that there is nothing to compare, so no line is written
                // for the table.
                if (o.before >= 0)
                    counts << named + QStringLiteral(": %1 -> %2").arg(o.before).arg(o.after);
                // Only a table that had rows and now has none is reported: 12 -> 0 is, 0 -> 0 is
                // not.
                if (!d.keyed && o.before > 0 && o.after == 0)
                    emptied << named;
            }
            // Cancel pressed while the last tables were applied still keeps nothing.
            cancelled = cancelled || client->Cancelled();
            if (cancelled) {
                // Nothing of the run is kept: the dictionaries stay as they were before it.
                uow.Rollback();
                TSockSync::RemoveReplyFiles(replyNames());
                // No message box is opened while the program is ending, as it would hold up the
                // exit waiting for an answer.
                if (!ExitRequested())
                    MessageBoxes().show(MsgKind::Information,
                                        SyncText(81, QStringLiteral("Обновление справочников прервано, "
                                                                    "справочники остались как были.")),
                                        QString(), QMessageBox::Ok, QMessageBox::Ok);
            } else {
                // The commit comes before the report is built. If it fails, the exception leads to
                // the error message below and the user does not read that the dictionaries were
                // updated.
                uow.Commit();
                // A currency that keeps its last rate lost nothing: it is named, but the run is complete.
                result = failed.isEmpty() && refused.isEmpty();
                QString text = result ? SyncText(17, QStringLiteral("Справочники обновлены."))
                                      : SyncText(59, QStringLiteral("Справочники обновлены не полностью."));
                // Adds a heading with its lines, or nothing when the list is empty, so the message
                // shows just the sections that apply.
                auto section = [&text](const QString &head, const QStringList &lines) {
                    if (!lines.isEmpty())
                        text += QStringLiteral("\n\n") + head + QStringLiteral("\n- ") +
                                lines.join(QStringLiteral("\n- "));
                };
                section(SyncText(45, QStringLiteral("Не обновлены справочники (остались как были):")),
                        failed);
                section(SyncText(58, QStringLiteral("Не приняты строки справочников (пропущены, остальные "
                                                    "строки приняты):")),
                        refused);
                section(SyncText(61, QStringLiteral("Сервер прислал пустые справочники, они очищены:")),
                        emptied);
                section(SyncText(73, QStringLiteral("В ответе сервера нет курса этих валют, оставлен их "
                                                    "последний курс:")),
                        keptRates);
                // What the server sent is the server's to decide (a price list of one price is one): the
                // counts let whoever ran the download see what it did.
                section(SyncText(72, QStringLiteral("Строк в справочниках (было -> стало):")), counts);
                // A complete run is still shown as a warning when a table was emptied or a
                // currency kept its old rate, as both deserve a look.
                MessageBoxes().show(result && emptied.isEmpty() && keptRates.isEmpty() ? MsgKind::Information
                                                                                       : MsgKind::Warning,
                                    text, QString(), QMessageBox::Ok, QMessageBox::Ok);
            }
        }
    } catch (const EAppError &e) {
        // The unit of work has left its scope uncommitted by now, and the downloaded replies are
        // deleted so that a later run does not find them.
        TSockSync::RemoveReplyFiles(replyNames());
        if (!ExitRequested())
            ShowError(SyncText(18, QStringLiteral("Ошибка обновления справочников")) + e.message());
        logError(client.get(), QStringLiteral("Error while updating table:") + e.message());
        result = false;
    }
    // The client goes first because its cancel test holds a bare pointer to the window.
    client.reset();
    window.reset();
    return result;
}

// Sends one row, then its details, then marks it as sent. The order matters: a row whose details
// failed stays unmarked and is selected again next time. Errors are logged in both modes;
// interactive decides whether they are also shown.
bool SendRecord(TSockSync &client, const TSyncRow &row, const QString &tableName, bool interactive,
                const QString &details, const QString &markSql)
{
    try {
        if (!client.SendRequest(QStringLiteral("update_record"), tableName, FormatRowAttributes(row))) {
            if (!client.LastError.isEmpty()) {
                if (interactive)
                    ShowError(SyncText(35, QStringLiteral("Ошибка отправки таблицы: ")) + tableName +
                              QStringLiteral(" - ") + client.LastError);
                client.WriteLog(QStringLiteral("Error while sending table:") + tableName +
                                QStringLiteral(" - ") + client.LastError);
            }
            return false;
        }
        const int idIndex = row.indexOf(QStringLiteral("id"));
        // Without an id column the number is 0, which SendTableRows turns into a null parent, so
        // no details would be found.
        const int id = idIndex >= 0 ? row.values[idIndex].toInt() : 0;
        if (!details.isEmpty()) {
            // Takes the first ten names at most. Each one calls SendTableRows, which calls back
            // here for every detail row: a check leads to its lines and a line to its ingredients.
            // The recursion ends at jrn_ingr_repl, which names no details.
            const QStringList names = details.split(QLatin1Char(';')).mid(0, 10);
            for (const QString &name : names)
                for (const TUploadDefinition &d : UploadDefinitions())
                    if (d.table == name &&
                        !SendTableRows(client, d.table, d.definition, d.details, id, false, interactive))
                        return false;
        }
        // A row is marked only if its select includes the sended column and its definition has a
        // statement after the @. Detail tables have neither and depend on the mark of the row
        // above them.
        if (row.indexOf(QStringLiteral("sended")) >= 0 && !markSql.isEmpty()) {
            QString sql = markSql;
            // The definitions write the parameter with a question mark; here it becomes a named
            // one that takes the row's id.
            sql.replace(QStringLiteral("?old_id"), QStringLiteral(":old_id"));
            TUnitOfWork uow(client.Db(), false);
            uow.Exec(sql, {{QStringLiteral("old_id"), id}});
            uow.Commit();
        }
        return true;
    } catch (const EAppError &e) {
        if (interactive)
            ShowError(SyncText(44, QStringLiteral("Ошибка отправки записи таблицы: ")) + tableName +
                      QStringLiteral(" - ") + e.message());
        client.WriteLog(QStringLiteral("Error while sending record of table:") + tableName +
                        QStringLiteral(" - ") + e.message());
        return false;
    }
}

// Reads the rows of one table and passes each to SendRecord. commitEachRow tells the top level
// from details: at the top each row has its own unit of work, while details run inside the one of
// their parent row.
bool SendTableRows(TSockSync &client, const QString &tableName, const QString &definition,
                   const QString &details, int docId, bool commitEachRow, bool interactive)
{
    try {
        // The part before the @ is the select and the one after it the mark statement; value(1) is
        // empty when the definition has no @.
        const QStringList parts = definition.split(QLatin1Char('@')).mid(0, 10);
        const QString markSql = parts.value(1);
        QList<TSyncRow> rows;
        {
            TeFIBQuery q;
            q.setDatabase(client.Db());
            // The top level reads in the client's transaction; details read inside the check's unit of work.
            if (commitEachRow)
                q.setTransaction(client.Tr());
            q.setSQL(parts.value(0));
            // SendChecks walks the detail tables at the top level too, with docId 0. The parameter
            // is then null, a comparison with null matches no row, and so details are sent only
            // through their parents. Selects without the parameter are left alone.
            if (auto *p = q.ParamByName(QStringLiteral("doc_id")))
                p->setValue(docId > 0 ? QVariant(docId) : QVariant());
            q.ExecQuery();
            rows = readRows(q);
        }
        bool failed = false;
        for (const TSyncRow &row : std::as_const(rows)) {
            if (commitEachRow) {
                // A row and all its details are marked sent together or not at all.
                TUnitOfWork uow(client.Db(), false);
                // A failed row at the top level does not hold back those after it, but the table
                // as a whole then answers false.
                if (SendRecord(client, row, tableName, interactive, details, markSql))
                    uow.Commit();
                else
                    failed = true;
            } else if (!SendRecord(client, row, tableName, interactive, details, markSql)) {
                // A detail stops at the first failure, because its parent must not be marked as
                // sent with a part missing.
                return false;
            }
        }
        return !failed;
    } catch (const EAppError &e) {
        if (interactive)
            ShowError(SyncText(35, QStringLiteral("Ошибка отправки таблицы: ")) + tableName +
                      QStringLiteral(" - ") + e.message());
        client.WriteLog(QStringLiteral("Error while sending table:") + tableName + QStringLiteral(" - ") +
                        e.message());
        return false;
    }
}

// Sends the tables in the order of their definitions and stops after the first one that was not
// sent completely. If a work day fails, the checks are therefore not tried in this run. Rows
// marked before the stop stay marked, so the next run continues with what is left.
bool SendChecks(bool interactive)
{
    auto window = OpenProgressWindow();
    window->setCaption(ExchangeCaption);
    window->setLabel(QString());
    std::unique_ptr<TSockSync> client;
    bool result = false;
    try {
        client = SetUpSyncClient();
        client->Cancelled = [w = window.get()] { return w->cancelRequested(); };
        window->setLabel(SyncText(42, QStringLiteral("Передаются счета...")));
        result = true;
        for (const TUploadDefinition &d : UploadDefinitions())
            if (!SendTableRows(*client, d.table, d.definition, d.details, 0, true, interactive)) {
                result = false;
                break;
            }
        // Success is reported only in interactive mode; a silent run tells its outcome by the
        // return value and the log.
        if (result && interactive)
            MessageBoxes().show(MsgKind::Information, SyncText(33, QStringLiteral("Счета отправлены.")),
                                QString(), QMessageBox::Ok, QMessageBox::Ok);
    } catch (const EAppError &e) {
        if (interactive)
            ShowError(SyncText(34, QStringLiteral("Ошибка отправки данных: ")) + e.message());
        logError(client.get(), QStringLiteral("Error while sending data:") + e.message());
        result = false;
    }
    client.reset();
    window.reset();
    return result;
}

// Gives each database its own range of a million ids and sets every generator to the highest id
// used in it, on the server or here. True needs all tables done; one skipped table gives false
// with a warning that names it.
bool ResetGenerators(int databaseId)
{
    // Ids are 32-bit: a database number above 2146 would make the range overflow.
    if (databaseId < 0 || databaseId > 2146) {
        ShowError(SyncText(46, QStringLiteral("Номер базы данных должен быть от 0 до 2146: ")) +
                  QString::number(databaseId));
        return false;
    }
    std::unique_ptr<TSockSync> client;
    QStringList skipped;
    QString current;
    try {
        client = SetUpSyncClient();
        static const QStringList tables{QStringLiteral("jrn_work_days"), QStringLiteral("jrn_hd_checks"),
                                        QStringLiteral("jrn_rc_checks"), QStringLiteral("jrn_check_payments"),
                                        QStringLiteral("jrn_ingr_repl")};
        for (const QString &t : tables) {
            // Kept outside the try block so that the error message can name the table at which the
            // work stopped.
            current = t;
            // For database 5 the range is 5000000 to 6000000, both ends excluded by the query. The
            // multiplication is done in 64 bits.
            const qint64 lo = qint64(databaseId) * 1000000;
            const qint64 hi = lo + 1000000;
            const QString s =
                QStringLiteral("select max(id) as val from %1 where(id>%2)and(id<%3)").arg(t).arg(lo).arg(hi);
            // Without the server's answer the highest used id is unknown, so the generator is left
            // as it is and the table is reported as skipped.
            if (!client->GetQueryResult(QStringLiteral("sql=\"%1\"").arg(s))) {
                skipped << t;
                continue;
            }
            // The result is the largest of three numbers. With 5000120 on the server and 5000150
            // here the generator restarts with 5000150; if the range is unused on both sides, the
            // server's answer does not exceed the lower bound and 5000000 is taken.
            qint64 n = std::max<qint64>(client->QryResult, lo);
            TeFIBQuery q;
            q.setDatabase(client->Db());
            q.setTransaction(client->Tr());
            q.setSQL(s);
            q.ExecQuery();
            // max over no rows still returns one row holding null, hence the test for null besides
            // the end of the query.
            if (!q.Eof() && !q.Fields(0)->isNull() && q.Fields(0)->asInt64() > n)
                n = q.Fields(0)->asInt64();
            q.Close();
            client->Db()->ExecuteImmediate(
                QStringLiteral("alter sequence gen_id_%1 restart with %2").arg(t).arg(n));
        }
    } catch (const EAppError &e) {
        ShowError(SyncText(40, QStringLiteral("Ошибка обновления генератора таблицы: ")) + current +
                  QStringLiteral(" - ") + e.message());
        logError(client.get(), QStringLiteral("Error while alter generator of table:") + current +
                                   QStringLiteral(" - ") + e.message());
        return false;
    }
    client.reset();
    if (!skipped.isEmpty()) {
        MessageBoxes().show(MsgKind::Warning,
                            SyncText(47, QStringLiteral("Генераторы не обновлены для таблиц:")) +
                                QLatin1Char(' ') + skipped.join(QStringLiteral(", ")),
                            QString(), QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    MessageBoxes().show(MsgKind::Information, SyncText(41, QStringLiteral("Генераторы обновлены.")),
                        QString(), QMessageBox::Ok, QMessageBox::Ok);
    return true;
}

// The leading :: is needed in these three methods: without it the name would mean the method
// itself and the call would recurse. The results are dropped, since the functions show or log
// their outcome themselves.
void TExchangeService::UpdateDictionaries()
{
    ::UpdateDictionaries();
}

// With report false nothing is shown about the sending, and a failure can be found only in the
// log.
void TExchangeService::SendChecks(bool report)
{
    ::SendChecks(report);
}

void TExchangeService::ResetGenerators(int databaseId)
{
    ::ResetGenerators(databaseId);
}
