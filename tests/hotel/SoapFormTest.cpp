/*
 * Checks the hotel interface's XML in both directions, and the texts and times that go into its
 * request headers. Written() serializes one message inside a root element; the tests compare the
 * bytes with literal XML or parse them back with Htng::read. Answers built by the simulator are
 * read through ReadHotelAnswer, a successful one and a failed one. The header tests use fixed
 * clocks, zones and identifiers so that expected values can be spelled out, except for the nonce,
 * which is made from a random GUID and decoded again.
 */
#include "hotel/ActivityService.h"
#include "hotel/OperaItf.h"
#include "hotel/WSSE.h"
#include "tests/support/hotelsim/HotelSimulator.h"

#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

namespace
{

// The writer and the expected texts both take their URIs from here, so the comparisons pin
// prefixes, structure and order, not the URI strings themselves.
const Htng::TNamespaces ns;

// A message written inside a root that declares the type namespaces, as the envelope does.
template <class T> QByteArray Written(const T &v)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // QXmlStreamWriter holds declarations made before any element is open and puts them on the
    // next start tag, here root. The message inside then uses the prefixes r, c and p without
    // declaring them again.
    w.writeNamespace(ns.reservation(), QStringLiteral("r"));
    w.writeNamespace(ns.common(), QStringLiteral("c"));
    w.writeNamespace(ns.posting(), QStringLiteral("p"));
    w.writeStartElement(QStringLiteral("root"));
    Htng::write(w, ns, v);
    w.writeEndElement();
    return out;
}

} // namespace

TEST(HotelSerializer, OptionalMembersOnlyWhenSetRequiredOnesAlways)
{
    // Nothing is set, so just the thirteen required members may appear, as false or 0. The whole
    // document is compared, because a search for fragments would miss an optional member written
    // by mistake.
    const QByteArray bare = Written(Htng::pmtpostingupdate{});
    EXPECT_EQ(
        bare,
        "<root xmlns:r=\"" + ns.reservation().toUtf8() + "\" xmlns:c=\"" + ns.common().toUtf8() +
            "\" xmlns:p=\"" + ns.posting().toUtf8() +
            "\"><p:pmtpostingupdate><p:VoidFlag>false</p:VoidFlag><p:PostPropertyId>0</p:PostPropertyId>"
            "<p:RegisterId>0</p:RegisterId><p:CashierEmpId>0</p:CashierEmpId><p:ServerEmpId>0</p:ServerEmpId>"
            "<p:RevenueCenterId>0</p:RevenueCenterId><p:CheckNumber>0</p:CheckNumber><p:Covers>0</p:Covers>"
            "<p:MealPeriod>0</p:MealPeriod><p:PaymentId>0</p:PaymentId><p:TipAmount>0</p:TipAmount>"
            "<p:PaymentAmount>0</p:PaymentAmount><p:CheckAmount>0</p:CheckAmount></p:pmtpostingupdate></"
            "root>");

    // Renamed members: type_ -> type, Unit_ -> Unit, class_ -> class, name_ -> name, End_ -> End.
    Htng::pmtpostingupdate p;
    p.Number = Htng::Number{QStringLiteral("R1"), QStringLiteral("resno")};
    // The first member is unset and must leave no empty element: Unit is the only child expected
    // below.
    p.AccountDetail = Htng::AccountDetailType{std::nullopt, QStringLiteral("101")};
    // The first value of an item becomes the element's text and the others its attributes. The
    // second item shows that an amount of 0 is still written, while an unset name drops the whole
    // attribute.
    p.Itemizers = QList<Htng::ItemizerType>{{1250, QStringLiteral("sales"), 7, QStringLiteral("Bar")},
                                            {0, QStringLiteral("sales"), 8, std::nullopt}};
    const QByteArray posting = Written(p);
    EXPECT_TRUE(posting.contains("<p:Number type=\"resno\">R1</p:Number>"));
    EXPECT_TRUE(posting.contains("<p:AccountDetail><p:Unit>101</p:Unit></p:AccountDetail>"));
    EXPECT_TRUE(
        posting.contains("<p:Itemizers><p:Itemizer class=\"sales\" id=\"7\" name=\"Bar\">1250</p:Itemizer>"
                         "<p:Itemizer class=\"sales\" id=\"8\">0</p:Itemizer></p:Itemizers>"));

    Htng::ReservationLookupRequest rq;
    rq.ReservationLookupData.emplace().reservationStatus = Htng::ReservationStatusType::CHECKED_IN;
    // A fixed offset of 7200 seconds makes the expected +02:00 independent of the zone of the
    // machine running the test.
    const QDateTime day(QDate(2024, 3, 5), QTime(0, 0), QTimeZone(7200));
    rq.ReservationLookupData->DateRange = Htng::TimeSpan{day, day};
    // Set after DateRange but expected before it: the order of elements comes from the serializer,
    // not from the order of assignment.
    rq.ReservationLookupData->RoomNumber = QStringLiteral("101");
    const QByteArray lookup = Written(rq);
    EXPECT_TRUE(lookup.contains(
        "<r:ReservationLookupRequest><r:ReservationLookupData c:reservationStatus=\"CHECKED_IN\">"
        "<r:RoomNumber>101</r:RoomNumber><r:DateRange><c:Start>2024-03-05T00:00:00+02:00"
        "</c:Start><c:End>2024-03-05T00:00:00+02:00</c:End></r:DateRange>"
        "</r:ReservationLookupData></r:ReservationLookupRequest>"))
        << lookup.toStdString();
}

// Two reservations: one wrapper holding two items; the status attribute in the Common namespace; and the
// answer reads back, as does the simulator's.
TEST(HotelSerializer, ArraysAndQualifiedStatusWriteAndReadBack)
{
    Htng::ReservationLookupResponse rs;
    rs.Result = Htng::ResultStatus{Htng::ResultStatusFlag::SUCCESS, std::nullopt, std::nullopt, std::nullopt};
    Htng::ReservationLookup a, b;
    a.reservationStatus = Htng::ReservationStatusType::CHECKED_IN;
    a.ReservationID = Htng::UniqueID{QStringLiteral("R1"), std::nullopt};
    a.ProfileInfo =
        Htng::PersonName{std::nullopt, std::nullopt, QStringLiteral("Анна"), QStringLiteral("Кузнецова")};
    b.reservationStatus = Htng::ReservationStatusType::CHECKED_OUT;
    rs.ReservationLookups = QList<Htng::ReservationLookup>{a, b};
    const QByteArray xml = Written(rs);
    EXPECT_EQ(xml.count("<ReservationLookups>"), 1);
    // The trailing space keeps the wrapper, whose name only adds an s, out of the count; it
    // matches because each item's tag goes on with its status attribute.
    EXPECT_EQ(xml.count("<ReservationLookup "), 2);

    QXmlStreamReader r(xml);
    // Stops on the first item. If there is none, the loop ends at the end of the document or on a
    // parse error, and the assertion below fails instead of reading attributes of nothing.
    while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("ReservationLookup")))
        r.readNext();
    ASSERT_TRUE(r.isStartElement());
    // The reader resolves the prefix, so this checks the namespace the attribute belongs to,
    // whatever prefix was written.
    EXPECT_EQ(r.attributes()[0].namespaceUri(), ns.common());
    EXPECT_EQ(r.attributes()[0].name(), QLatin1String("reservationStatus"));

    // The reader above has already moved past the answer's start, so reading back needs a fresh
    // one. Htng::read is called with the reader standing on the answer's own start tag, hence the
    // two steps down.
    QXmlStreamReader back(xml);
    back.readNextStartElement(); // root
    back.readNextStartElement(); // the answer
    Htng::ReservationLookupResponse read;
    ASSERT_TRUE(Htng::read(back, read)) << back.errorString().toStdString();
    // Both members are optional and are dereferenced below, so their presence has to be asserted
    // first.
    ASSERT_TRUE(read.Result && read.ReservationLookups);
    EXPECT_EQ(read.Result->resultStatusFlag, Htng::ResultStatusFlag::SUCCESS);
    ASSERT_EQ(read.ReservationLookups->size(), 2);
    EXPECT_EQ(read.ReservationLookups->at(0).ProfileInfo->LastName, QStringLiteral("Кузнецова"));
    EXPECT_EQ(read.ReservationLookups->at(1).reservationStatus, Htng::ReservationStatusType::CHECKED_OUT);

    THotelSimulator sim;
    sim.rooms[QStringLiteral("7")] = {
        {QStringLiteral("R7"), QStringLiteral("John"), QStringLiteral("Smith")}};
    Htng::ReservationLookupResponse fromSim;
    QString why;
    ASSERT_TRUE(ReadHotelAnswer(sim.lookupAnswer(QStringLiteral("7"), true), fromSim, why))
        << why.toStdString();
    ASSERT_EQ(fromSim.ReservationLookups->size(), 1);
    EXPECT_EQ(fromSim.ReservationLookups->at(0).ReservationID->Text, QStringLiteral("R7"));
    EXPECT_EQ(fromSim.ReservationLookups->at(0).ProfileInfo->FirstName, QStringLiteral("John"));
    Htng::ReservationLookupResponse failed;
    // A lookup the hotel fails is still a readable answer: ReadHotelAnswer returns true and the
    // failure shows only in the result flag and its two texts.
    ASSERT_TRUE(ReadHotelAnswer(sim.lookupAnswer(QStringLiteral("7"), false), failed, why));
    EXPECT_EQ(failed.Result->resultStatusFlag, Htng::ResultStatusFlag::FAIL);
    ASSERT_TRUE(failed.Result->Text);
    EXPECT_EQ(failed.Result->Text->size(), 2);
}

// The header's time: the wall clock plus the standard-time bias minus an hour, daylight saving not applied.
TEST(HotelSecurityHeader, TimesForAFixedClockAndZone)
{
    // First row: 12:00 at +02:00 is 10:00 UTC, less an hour 09:00. Second: 00:30:15 less an hour
    // falls on the previous day, and expiry follows that day. Expiry is midnight ten years after
    // the created date; 29 February becomes 28 February, as 2034 is no leap year. In Berlin 12:00
    // less the standard hour and the extra hour gives 10:00; with summer time it would be 09:00.
    const struct {
        QDateTime wall;
        QTimeZone zone;
        QDateTime created;
        QDateTime expires;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(12, 0, 0)), QTimeZone(7200),
         QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0), Qt::UTC),
         QDateTime(QDate(2034, 3, 5), QTime(0, 0), Qt::UTC)},
        {QDateTime(QDate(2024, 2, 29), QTime(0, 30, 15)), QTimeZone(0),
         QDateTime(QDate(2024, 2, 28), QTime(23, 30, 15), Qt::UTC),
         QDateTime(QDate(2034, 2, 28), QTime(0, 0), Qt::UTC)},
        {QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0)), QTimeZone(-5 * 3600),
         QDateTime(QDate(2024, 2, 29), QTime(16, 0, 0), Qt::UTC),
         QDateTime(QDate(2034, 2, 28), QTime(0, 0), Qt::UTC)},
        // Summer in a zone with daylight saving: the standard bias only.
        {QDateTime(QDate(2024, 7, 1), QTime(12, 0, 0)), QTimeZone("Europe/Berlin"),
         QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0), Qt::UTC),
         QDateTime(QDate(2034, 7, 1), QTime(0, 0), Qt::UTC)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wall.toString(Qt::ISODate).toStdString());
        // A named zone is looked up in the system's time zone data; where that lacks it, the test
        // stops here rather than comparing meaningless times.
        ASSERT_TRUE(c.zone.isValid());
        const QDateTime t = Wsse::SecurityTime(c.wall, c.zone);
        EXPECT_EQ(t, c.created);
        EXPECT_EQ(Wsse::ExpiresOf(t), c.expires);
    }

    const QUuid g = QUuid::createUuid();
    const QString nonce = Wsse::NonceOf(g);
    // The nonce encodes the GUID's text, not its 16 raw bytes: 38 characters with braces make 13
    // groups of three, the last one padded, and 13 times 4 is 52.
    EXPECT_EQ(nonce.size(), 52);
    EXPECT_EQ(QByteArray::fromBase64(nonce.toLatin1()), g.toString(QUuid::WithBraces).toUpper().toLatin1());
}

// The addressing block goes right after the header's start tag, its namespace onto the envelope; the bytes
// sent carry a byte-order mark and CR LF line ends.
TEST(HotelSecurityHeader, AddressingBlockAndWireForm)
{
    const QByteArray rq =
        "<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"e\"><SOAP-ENV:Header><x/>"
        "</SOAP-ENV:Header></SOAP-ENV:Envelope>";
    // The ampersand must come out escaped in the From address, and the lower-case GUID in upper
    // case with its braces.
    TAddressing a{QStringLiteral("http://v/htng#UpdateRoomStatus"), QStringLiteral("urn:POS&1"),
                  QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}")),
                  QStringLiteral("http://v/HTNGActivity/")};
    // WireForm comes last, so its line-end conversion and the mark at the front cover the finished
    // text, addressing included. The x element, first in the header before, now follows the block.
    const QByteArray out = WireForm(InsertAddressing(rq, a));
    EXPECT_EQ(
        out,
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"e\" xmlns:wsa=\""
        "http://schemas.xmlsoap.org/ws/2004/08/addressing\"><SOAP-ENV:Header><wsa:Action>http://v/htng#"
        "UpdateRoomStatus</wsa:Action><wsa:From><wsa:Address>urn:POS&amp;1</wsa:Address></wsa:From>"
        "<wsa:MessageID>urn:uuid:{0F8FAD5B-D9CB-469F-A165-70867728950E}</wsa:MessageID><wsa:ReplyTo>"
        "<wsa:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:Address>"
        "</wsa:ReplyTo><wsa:To>http://v/HTNGActivity/</wsa:To><x/></SOAP-ENV:Header></SOAP-ENV:Envelope>");
    // Without the header's start tag the request goes as it is.
    EXPECT_EQ(InsertAddressing("<a/>", a), QByteArray("<a/>"));
    // Day, month and two-digit year, then the time, each padded to two digits: 5 March 2024,
    // 14:07:09 gives 050324_140709.
    EXPECT_EQ(DumpFileName(QStringLiteral("/x/rq_xml"), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
              QStringLiteral("/x/rq_xml/050324_140709.txt"));
    // The tag and its attribute stay, and only the content is replaced. Eight stars stand for
    // seven characters here, so the mask does not show the password's length.
    EXPECT_EQ(Wsse::MaskPassword("<wsse:Password Type=\"t\">a&amp;b</wsse:Password>"),
              QByteArray("<wsse:Password Type=\"t\">********</wsse:Password>"));
}
