/*
 * Uploads closed work days and their checks to a simulated server, then compares what the server
 * stored, the order of the frames and the local sended flags. The fixture fills the local database
 * once for each test; SendChecks reads it, and the simulator can refuse a row or cut a reply to
 * show what stays unsent. The remaining tests cover the id generators, which are set from the
 * larger of the local and the server maximum, and the text form in which values travel.
 */
#include "ExchangeFixture.h"

#include "core/UnitOfWork.h"
#include "exchange/DirectSync.h"

namespace
{
using Row = SyncSimulator::Row;

class UploadTest : public ExchangeFixture
{
protected:
    UploadTest()
    {
        // Day 101 closed (once its checks are in it), day 102 still open. Checks of day 101: 201 and 205 closed, 202 a reservation,
        // 203 open; 204 closed but of the later day 102.
        db().exec(QStringLiteral(
            "insert into jrn_work_days (id, date_start, date_stop, wallet_id, employee_id) "
            "values (101, '2024-03-05 08:00', null, 1, 1);\n"
            "insert into jrn_work_days (id, date_start, date_stop, wallet_id, employee_id) "
            "values (102, '2024-03-07 10:00', null, 1, 1);\n"
            "insert into jrn_hd_checks (id, work_day_id, doc_type, closed, num, notes) values (201, 101, 0, "
            "1, '1', 'Стол #5');\n"
            "insert into jrn_hd_checks (id, work_day_id, doc_type, closed, num) values (202, 101, 1, 1, "
            "'2');\n"
            "insert into jrn_hd_checks (id, work_day_id, doc_type, closed, num) values (203, 101, 0, 0, "
            "'3');\n"
            "insert into jrn_hd_checks (id, work_day_id, doc_type, closed, num) values (204, 102, 0, 1, "
            "'4');\n"
            "insert into jrn_hd_checks (id, work_day_id, doc_type, closed, num) values (205, 101, 0, 1, "
            "'5');\n"
            "insert into jrn_rc_checks (id, doc_id, cnt, price, summa, notes, time_start) "
            "values (301, 201, 1, 12.5, 12.5, 'Salad & soup', '2024-03-05 14:07:59');\n"
            "insert into jrn_ingr_repl (id, rec_id, norm, notes) values (401, 301, 0.25, null);\n"
            "insert into jrn_check_payments (id, doc_id, payment_type, summa) values (501, 201, 1, 12.5);\n"
            "insert into jrn_rc_checks (id, doc_id, cnt, price, summa) values (302, 205, 2, 3, 6);\n"
            "update jrn_work_days set date_stop = '2024-03-06 02:00' where id = 101;\n"));
    }
    // Keeps the order and the repeats of the simulator's rows, so a caller can both compare the
    // sequence and count an id.
    QStringList storedIds(const QString &table)
    {
        QStringList ids;
        for (const Row &r : sim.stored(table))
            for (const auto &a : r)
                if (a.first == QLatin1String("id"))
                    ids << a.second;
        return ids;
    }
    QString attribute(const QString &table, const QString &id, const QString &name)
    {
        for (const Row &r : sim.stored(table))
            if (r.contains({QStringLiteral("id"), id}))
                for (const auto &a : r)
                    if (a.first == name)
                        return a.second;
        return QStringLiteral("<none>");
    }
    // Reads the local flags and not the simulator, because the two may disagree: a header can
    // reach the server while its check stays unsent here.
    QStringList sentChecks()
    {
        QStringList ids;
        for (const DbRow &r :
             Db::Select(QStringLiteral("select id from jrn_hd_checks where sended = 1 order by id")))
            ids << r.value("id").toString();
        return ids;
    }
};
} // namespace

TEST_F(UploadTest, ClosedDaysGoFirstThenTheirChecksWithDetails)
{
    ASSERT_TRUE(SendChecks(true));
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Счета отправлены."));
    EXPECT_EQ(storedIds(QStringLiteral("jrn_work_days")), QStringList{QStringLiteral("101")});
    EXPECT_EQ(storedIds(QStringLiteral("jrn_hd_checks")),
              (QStringList{QStringLiteral("201"), QStringLiteral("205")}));
    QStringList order;
    for (const auto &f : sim.frames())
        order << f.table;
    EXPECT_EQ(order.join(QLatin1Char(' ')),
              QStringLiteral("jrn_work_days jrn_hd_checks jrn_rc_checks jrn_ingr_repl jrn_check_payments "
                             "jrn_hd_checks jrn_rc_checks"));
    // Values as the server expects them: characters removed, minutes without seconds, points, null.
    EXPECT_EQ(attribute(QStringLiteral("jrn_rc_checks"), QStringLiteral("301"), QStringLiteral("notes")),
              QStringLiteral("Salad  soup"));
    EXPECT_EQ(attribute(QStringLiteral("jrn_rc_checks"), QStringLiteral("301"), QStringLiteral("time_start")),
              QStringLiteral("2024-03-05 14:07"));
    EXPECT_EQ(attribute(QStringLiteral("jrn_rc_checks"), QStringLiteral("301"), QStringLiteral("price")),
              QStringLiteral("12.5"));
    EXPECT_EQ(attribute(QStringLiteral("jrn_ingr_repl"), QStringLiteral("401"), QStringLiteral("norm")),
              QStringLiteral("0.25"));
    EXPECT_EQ(attribute(QStringLiteral("jrn_ingr_repl"), QStringLiteral("401"), QStringLiteral("notes")),
              QStringLiteral("null"));
    EXPECT_EQ(attribute(QStringLiteral("jrn_hd_checks"), QStringLiteral("201"), QStringLiteral("notes")),
              QStringLiteral("Стол 5"));
    // The day began at 08:00, but the check carries its date alone, with the time set to 00:00.
    EXPECT_EQ(
        attribute(QStringLiteral("jrn_hd_checks"), QStringLiteral("201"), QStringLiteral("work_day_date")),
        QStringLiteral("2024-03-05 00:00"));
    EXPECT_EQ(attribute(QStringLiteral("jrn_work_days"), QStringLiteral("101"), QStringLiteral("date_stop")),
              QStringLiteral("2024-03-06 02:00"));
    EXPECT_EQ(sentChecks(), (QStringList{QStringLiteral("201"), QStringLiteral("205")}));
    // Day 102 has no date_stop, so it stays unsent and holds back check 204, although that check
    // is closed.
    EXPECT_EQ(Db::SelectOne(QStringLiteral("select sended from jrn_work_days where id = 102"))
                  ->value("sended")
                  .toInt(),
              0);

    // Nothing is sent twice.
    const int before = sim.requestCount();
    ASSERT_TRUE(SendChecks(false));
    EXPECT_EQ(sim.requestCount(), before);
}

TEST_F(UploadTest, FailuresLeaveTheirRowsUnsentAndTheNextUploadSendsThem)
{
    // The day refused: no check goes while no day has been sent.
    sim.refuseRow(QStringLiteral("jrn_work_days"), QStringLiteral("101"), QStringLiteral("ERROR day"));
    EXPECT_FALSE(SendChecks(true));
    EXPECT_TRUE(storedIds(QStringLiteral("jrn_hd_checks")).isEmpty());
    // The literal is split after \x02 because a hex escape takes in the hex digits that follow,
    // and the E of ERROR is one.
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Ошибка отправки таблицы: jrn_work_days - \x02"
                                               "ERROR day\x03"));

    // A refused line rolls its check back; the later check still goes.
    sim.clearRefusals();
    sim.refuseRow(QStringLiteral("jrn_rc_checks"), QStringLiteral("301"));
    boxes.clear();
    EXPECT_FALSE(SendChecks(false));
    // With false the upload shows no message box; the failure is found in the log instead.
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(sentChecks(), QStringList{QStringLiteral("205")});
    EXPECT_TRUE(log().contains(QStringLiteral("Error while sending table:jrn_rc_checks - ")));

    // The connection cut in the middle of the check: it stays unsent.
    sim.clearRefusals();
    int lineRequest = sim.requestCount() + 1; // the check header, then its line
    // Day 101 went in the previous upload, so this one begins with the header of check 201. If the
    // day were sent again, the fault would hit another request.
    sim.setFault(SyncSimulator::Fault::DropMidReply, {}, lineRequest, 1);
    EXPECT_FALSE(SendChecks(false));
    EXPECT_EQ(sentChecks(), QStringList{QStringLiteral("205")});

    // The next upload sends it; the server holds it once.
    sim.clearFaults();
    ASSERT_TRUE(SendChecks(false));
    EXPECT_EQ(sentChecks(), (QStringList{QStringLiteral("201"), QStringLiteral("205")}));
    EXPECT_EQ(storedIds(QStringLiteral("jrn_hd_checks")).count(QStringLiteral("201")), 1);
    // Headers stored so far: 201 and 205 in the second upload, 201 in the cut one and 201 in the
    // last, which makes 4. The server still lists 201 once, so a repeated header replaces the
    // earlier one.
    EXPECT_GE(sim.storeCount(QStringLiteral("jrn_hd_checks")), 4);
}

TEST_F(UploadTest, GeneratorReset)
{
    // Database 3 owns the ids above 3,000,000 and below 4,000,000.
    db().exec(QStringLiteral(
        "insert into jrn_work_days (id, date_start) values (3000200, '2024-03-05 08:00');\n"
        "insert into jrn_work_days (id, date_start) values (4000005, '2024-03-05 08:00');\n"
        "insert into jrn_check_payments (id, doc_id, payment_type, summa, work_day_id) "
        "values (3000100, 201, 1, 1, 102);\n"));
    // For days the local 3000200 is above the server's 3000120; for payments the server's 3000500
    // is above the local 3000100. The local day 4000005 lies outside the range and must not count.
    sim.store(QStringLiteral("jrn_work_days"), {{"id", "3000120"}});
    sim.store(QStringLiteral("jrn_check_payments"), {{"id", "3000500"}});
    sim.setQueryResult(QStringLiteral("3000x"), QStringLiteral("jrn_ingr_repl"));
    auto next = [](const QString &t) {
        return Db::SelectOne(QStringLiteral("select gen_id(gen_id_%1, 1) as v from rdb$database").arg(t))
            ->value("v")
            .toLongLong();
    };
    // Reading a generator this way also advances it by one, so an untouched generator gives
    // ingrBefore + 1 at the next call.
    const qint64 ingrBefore = next(QStringLiteral("jrn_ingr_repl"));
    // One bad answer makes the result false, yet the generators of the other tables are still set,
    // as the figures below show.
    EXPECT_FALSE(ResetGenerators(3));
    // Local above server; neither; server above local. Firebird 3 hands out n + 1 after "restart with n":
    // an engine that handed out n itself would reuse a held id, and these figures would show it.
    EXPECT_EQ(next(QStringLiteral("jrn_work_days")), 3000201);
    // With no id on either side the generator starts from the lower bound 3000000, so the first id
    // is 3000001.
    EXPECT_EQ(next(QStringLiteral("jrn_hd_checks")), 3000001);
    EXPECT_EQ(next(QStringLiteral("jrn_rc_checks")), 3000001);
    EXPECT_EQ(next(QStringLiteral("jrn_check_payments")), 3000501);
    // A server maximum that is there but not a number: that generator is left alone and named.
    EXPECT_EQ(next(QStringLiteral("jrn_ingr_repl")), ingrBefore + 1);
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Генераторы не обновлены для таблиц: jrn_ingr_repl"));
    EXPECT_EQ(sim.frames()[0].attributes.last().second,
              QStringLiteral("select max(id) as val from jrn_work_days where(id>3000000)and(id<4000000)"));

    // All answered: the success message; out-of-range database numbers refused before anything is sent.
    sim.setQueryResult(QStringLiteral("null"), QStringLiteral("jrn_ingr_repl"));
    // "null" is what max(id) gives over no rows. It counts as an answer without ids and not as a
    // failure.
    EXPECT_TRUE(ResetGenerators(3));
    EXPECT_EQ(boxes.lastText(), QStringLiteral("Генераторы обновлены."));
    const int requests = sim.requestCount();
    // Number 2146 has the upper bound 2,147,000,000, which fits a signed 32-bit integer (at most
    // 2,147,483,647); 2147 would need 2,148,000,000.
    for (int bad : {-1, 2147}) {
        EXPECT_FALSE(ResetGenerators(bad));
        EXPECT_TRUE(
            boxes.lastText().startsWith(QStringLiteral("Номер базы данных должен быть от 0 до 2146")));
    }
    EXPECT_EQ(sim.requestCount(), requests);
}

TEST(SyncValues, FormattedAlikeOnEveryWorkstation)
{
    // The tests run with a Russian locale (decimal comma): the server still gets points and colons.
    const QDateTime ts(QDate(2024, 3, 5), QTime(14, 7, 59));
    // Seconds are cut and not rounded: 14:07:59 gives 14:07. 0.1 + 0.2 is slightly more than 0.3
    // as a double and must still be sent as 0.3. Removed characters leave nothing in their place,
    // so "Salad & soup" keeps two spaces, while blanks at the ends of a text go.
    struct Case {
        QVariant value;
        FibFieldType type;
        const char *text;
    } cases[] = {
        {QVariant(), FibFieldType::VarChar, "null"},
        {QVariant(), FibFieldType::Integer, "null"},
        {ts, FibFieldType::TimeStamp, "2024-03-05 14:07"},
        {QDate(2024, 3, 5), FibFieldType::Date, "2024-03-05 00:00"},
        {12.5, FibFieldType::Double, "12.5"},
        {0.1 + 0.2, FibFieldType::Double, "0.3"},
        {12.5, FibFieldType::Numeric, "12.5"},
        {42, FibFieldType::Integer, "42"},
        {QStringLiteral("Salad & soup"), FibFieldType::VarChar, "Salad  soup"},
        {QStringLiteral(" \t\"Bar\" #1 $2 %3 @4 ^5\r\n"), FibFieldType::VarChar, "Bar 1 2 3 4 5"},
        {QStringLiteral("Щи, борщ"), FibFieldType::VarChar, "Щи, борщ"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatSyncValue(c.value, c.type), QString::fromUtf8(c.text)) << c.text;
}
