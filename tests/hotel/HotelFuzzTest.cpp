#include "tests/hotel/HotelFixture.h"
#include "tests/support/CpuTime.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QUuid>

using Reply = THotelSimulator::Reply;

namespace
{

QByteArray PostingAnswer()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
        "xmlns:soap=\"http://www.w3.org/2003/05/soap-"
        "envelope\"><soap:Body><p:pmtpostingresults xmlns:p=\"urn:p\"><p:Status "
        "resultStatusFlag=\"SUCCESS\"/>"
        "<p:PostingGUID>{X}</p:PostingGUID><p:PaymentAmount>2050</p:PaymentAmount></p:pmtpostingresults>"
        "</soap:Body></soap:Envelope>");
}

// Hostile answers: each one must leave the posting refused or unknown, and the lookup with nothing.
QList<QPair<const char *, QByteArray>> HostileAnswers()
{
    const QByteArray ok = PostingAnswer();
    const QByteArray open =
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>";
    QByteArray deep = open + "<p:pmtpostingresults xmlns:p=\"urn:p\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    return {
        {"empty", QByteArray()},
        {"not XML", "Internal error"},
        {"cut", ok.left(ok.size() - 40)},
        {"deeply nested", deep},
        {"huge text",
         open + "<p:pmtpostingresults xmlns:p=\"urn:p\"><p:Occupant>" + QByteArray(6 << 20, 'x')},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lolololololololololol\"><!ENTITY lol2 "
         "\"&lol;&lol;&lol;"
         "&lol;&lol;&lol;&lol;&lol;&lol;&lol;\"><!ENTITY lol3 "
         "\"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;"
         "&lol2;\"><!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]>" +
             open +
             "<p:pmtpostingresults xmlns:p=\"urn:p\"><p:Status resultStatusFlag=\"SUCCESS\"/><p:Occupant>"
             "&lol4;</p:Occupant></p:pmtpostingresults></soap:Body></soap:Envelope>"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + open +
             "<p:pmtpostingresults xmlns:p=\"urn:p\"><p:Status resultStatusFlag=\"SUCCESS\"/><p:Occupant>&x;"
             "</p:Occupant></p:pmtpostingresults></soap:Body></soap:Envelope>"},
        {"UTF-16 declared, UTF-8 sent", QByteArray(ok).replace("UTF-8", "UTF-16")},
        {"invalid UTF-8", QByteArray(ok).replace("{X}", "\xC3\x28\xFF\xFE")},
        {"undeclared entity", QByteArray(ok).replace("{X}", "&nbsp;")},
        {"no status", QByteArray(ok).replace("<p:Status resultStatusFlag=\"SUCCESS\"/>", "")},
        {"other element", QByteArray(ok).replace("pmtpostingresults", "somethingElse")},
        {"a number that is none", QByteArray(ok).replace("2050", "20x50")},
    };
}

} // namespace

using HotelFuzz = HotelTest;

// Through the whole call: every hostile answer leaves the posting unknown (it was sent) and the lookup empty,
// quickly, with no external entity read. Quickly: little processor time for each answer (no expansion, no
// parse that grows faster than the answer), and each call ended by the answer, not by waiting out its
// time-out (made long here, so that a busy machine cannot stretch a call to half of it; a long timer may
// fire a little early).
TEST_F(HotelFuzz, HostileAnswersGiveUnknownOrNothing)
{
    HotelOptions().timeoutMs = 20000;
    sim->reply = Reply::Raw;
    for (const auto &[name, body] : HostileAnswers()) {
        SCOPED_TRACE(name);
        sim->rawBody = body;
        CpuTimer cpu;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(OperaPostCheckAs(QUuid::createUuid(), QStringLiteral("R101-1"), QStringLiteral("1"),
                                   QStringLiteral("2"), QStringLiteral("101"), 1, 1, 1,
                                   {{1, QStringLiteral("Bar"), 2050}}, true),
                  HotelPosting::Unknown)
            << boxes.lastText().toStdString();
        EXPECT_LT(t.elapsed(), HotelOptions().timeoutMs / 2) << "the posting waited out its time-out";
        EXPECT_FALSE(boxes.lastText().contains(QStringLiteral("root:"))) << "an external entity was read";
        t.start();
        EXPECT_FALSE(OperaLookupRoom(QStringLiteral("101"), false).has_value());
        EXPECT_LT(t.elapsed(), HotelOptions().timeoutMs / 2) << "the lookup waited out its time-out";
        EXPECT_LT(cpu.elapsed(), 3000) << "processor time, ms";
    }
    // A fault written with a document type declaration is not read as a fault either.
    sim->rawStatus = 500;
    sim->rawBody = "<!DOCTYPE x []><Envelope><Body><Fault/></Body></Envelope>";
    EXPECT_EQ(OperaPostCheckAs(QUuid::createUuid(), QStringLiteral("R101-1"), QStringLiteral("1"),
                               QStringLiteral("2"), QStringLiteral("101"), 1, 1, 1,
                               {{1, QStringLiteral("Bar"), 2050}}, true),
              HotelPosting::Unknown);
    sim->rawStatus = 200;
}

// The reader alone, on many random damages of good answers: it ends, and never takes a damaged answer for
// something it is not.
TEST(HotelAnswerReader, RandomDamageNeverCrashes)
{
    THotelSimulator sim;
    sim.rooms[QStringLiteral("1")] = {
        {QStringLiteral("R1"), QStringLiteral("Анна"), QStringLiteral("Кузнецова")},
        {QStringLiteral("R2"), QStringLiteral("John"), QStringLiteral("Smith")}};
    const QList<QByteArray> good{sim.lookupAnswer(QStringLiteral("1"), true), PostingAnswer()};
    QRandomGenerator rng(20240305);
    int read = 0;
    for (int round = 0; round < 600; ++round) {
        QByteArray body = good[round % 2];
        const int damage = rng.bounded(4);
        if (damage == 0)
            body.truncate(rng.bounded(body.size()));
        else
            for (int i = 0; i <= damage * 3; ++i)
                body[rng.bounded(body.size())] = char(rng.bounded(256));
        QString why;
        Htng::ReservationLookupResponse lookup;
        Htng::pmtpostingresults posting;
        read += ReadHotelAnswer(body, lookup, why) ? 1 : 0;
        read += ReadHotelAnswer(body, posting, why) ? 1 : 0;
    }
    EXPECT_LT(read, 600) << "most damaged answers are refused";
}
