/*
 * Sends damaged replies through the simulator to one client and compares the row count of
 * dict_price_list after each. The list holds 8 handmade replies and 60 random ones, all played by
 * the same loop. Blob requests with wrong announced lengths follow on the same client, and the
 * photo must still be null at the end.
 */
#include "ExchangeFixture.h"

#include "core/UnitOfWork.h"

#include <QRandomGenerator>
#include <QtEndian>

namespace
{
// Keeps the base default of database = true, which client(true) and the queries below depend on.
class ReplyFuzz : public ExchangeFixture
{
};
} // namespace

// Replies cut, unframed, random, malformed, with bad marks or huge attributes: no crash, and a reply that
// fails leaves its table as it was.
TEST_F(ReplyFuzz, BrokenRepliesNeverChangeTheTable)
{
    auto c = client(true);
    c->ReadTimeoutMs = 1000;
    const int rows = Db::Select(QStringLiteral("select id from dict_price_list")).size();
    // With no rows to begin with, a wiped table would pass the comparison.
    ASSERT_GT(rows, 0);
    const QByteArray good =
        "\xEF\xBB\xBF<dict_price_list><r id=\"1\" assort_id=\"1\" price=\"2\"/></dict_price_list>";
    QList<QByteArray> replies{
        QByteArray(1, 0x02) + good.left(40),                                      // cut
        good + QByteArray(1, 0x03),                                               // no STX
        QByteArray(1, 0x02) + good,                                               // no ETX
        QByteArray(1, 0x02) + good.left(good.size() - 5) + QByteArray(1, 0x03),   // broken XML
        QByteArray(1, 0x02) + "\xEF\xBB<dict_price_list/>" + QByteArray(1, 0x03), // half a mark
        QByteArray(1, 0x02) + "\xFF\xFE<\0d\0" + QByteArray(1, 0x03),             // UTF-16 cut
        QByteArray(1, 0x02) + "\xFE\xFF\xD8\x00" + QByteArray(1, 0x03),           // lone surrogate
        QByteArray(1, 0x02) + "<dict_price_list><r id=\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"/>" +
            QByteArray(1, 0x03), // huge attribute, unfinished document
    };
    // The fixed seed yields the same replies in each run, so a traced index identifies the same
    // bytes again.
    QRandomGenerator rng(28);
    for (int i = 0; i < 60; ++i) {
        QByteArray r(int(rng.bounded(1, 400)), Qt::Uninitialized);
        for (char &ch : r)
            ch = char(rng.bounded(256));
        // Odd replies get the 0x02 and 0x03 frame, even ones stay bare. A random 0x03 may also
        // fall inside the frame.
        if (i % 2)
            r = QByteArray(1, 0x02) + r + QByteArray(1, 0x03);
        replies << r;
    }
    for (int i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(i);
        // No table file may carry over from the previous round.
        QFile::remove(dataFile(QStringLiteral("dict_price_list.txt")));
        sim.clearFaults();
        // Reading requestCount() afresh aims the fault at the coming request, however many went
        // before.
        sim.setFault(SyncSimulator::Fault::Raw, {}, sim.requestCount(), 1, replies[i]);
        // Either call may refuse the reply; the results are not asserted, only the row count is.
        if (c->SendRequest(QStringLiteral("get_table"), QStringLiteral("dict_price_list"), QString()))
            c->UpdateTable(QStringLiteral("dict_price_list"), QString(), true);
        ASSERT_EQ(Db::Select(QStringLiteral("select id from dict_price_list")).size(), rows);
    }
    // Blob lengths: negative, absurd, longer than sent.
    const int id =
        Db::SelectOne(QStringLiteral("select min(id) as id from dict_assortment"))->value("id").toInt();
    // Three bytes are sent, so 4 announces one too many, and 0 must fail as well.
    for (qint32 announced : {-5, 0, 0x7FFFFFFF, 4}) {
        sim.setBlob(QStringLiteral("dict_assortment"), QString::number(id), "abc", announced);
        EXPECT_FALSE(c->GetRowData(QStringLiteral("dict_assortment"), QStringLiteral("id"),
                                   QStringLiteral("photo"), QString::number(id)));
    }
    // The photo is read once the client is gone, so its teardown is covered too.
    c.reset();
    EXPECT_TRUE(Db::SelectOne(QStringLiteral("select photo from dict_assortment where id = %1").arg(id))
                    ->value("photo")
                    .isNull());
}
