/*
 * Checks how the hotel calls treat server certificates, using simulators that serve https with
 * certificates made on the spot. Two settings in HotelOptions() steer the link: the folder, whose
 * settings file names the simulator to call, and trustedExtra, which holds additional certificates
 * to accept. The test goes from a trusted certificate to an untrusted one and then to one for
 * another host, and the simulators' records show which calls got through.
 */
#include "tests/hotel/HotelFixture.h"

#include <QProcess>
#include <QUuid>

namespace
{

// A self-signed certificate and its key for 127.0.0.1 (or another name), made by the openssl command.
bool MakeCertificate(const QString &folder, const QString &altName, QSslCertificate &cert, QSslKey &key)
{
    const QString certFile = folder + QStringLiteral("/cert.pem");
    const QString keyFile = folder + QStringLiteral("/key.pem");
    QProcess p;
    // The key is written without a passphrase (-nodes), so QSslKey can load it as it is; the
    // address to be matched goes into subjectAltName.
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), certFile,
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=hotel-test"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=") + altName});
    // Also false when openssl cannot be started, so the test fails on a machine without it.
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return false;
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(certFile);
    if (certs.isEmpty())
        return false;
    cert = certs.first();
    key = QSslKey(ReadAll(keyFile), QSsl::Ec);
    return !key.isNull();
}

} // namespace

using HotelTls = HotelTest;

// Over https the certificate and the host name are checked: a certificate the workstation trusts for that
// address is served; one it does not trust, or one for another host, refuses the call before anything is
// sent.
TEST_F(HotelTls, ATrustedCertificateIsServedAndAnUntrustedOneRefused)
{
    QTemporaryDir forIp, forName, settings;
    QSslCertificate ipCert, nameCert;
    QSslKey ipKey, nameKey;
    ASSERT_TRUE(MakeCertificate(forIp.path(), QStringLiteral("IP:127.0.0.1"), ipCert, ipKey));
    ASSERT_TRUE(MakeCertificate(forName.path(), QStringLiteral("DNS:hotel.test"), nameCert, nameKey));

    THotelSimulator tls;
    tls.config = sim->config;
    tls.rooms = sim->rooms;
    ASSERT_TRUE(tls.listen(0, ipCert, ipKey));
    ASSERT_TRUE(tls.url().startsWith(QLatin1String("https://127.0.0.1:")));
    ASSERT_TRUE(WriteHotelSettings(settings.filePath(QStringLiteral("qz7.cfg")), tls.url(), tls.config));
    HotelOptions().folder = settings.path();

    HotelOptions().trustedExtra = {ipCert};
    const auto guests = OperaLookupRoom(QStringLiteral("101"), false);
    ASSERT_TRUE(guests.has_value()) << boxes.lastText().toStdString();
    ASSERT_EQ(guests->size(), 2);
    EXPECT_EQ(guests->at(1).name, QStringLiteral("Анна Кузнецова"));

    HotelOptions().trustedExtra.clear();
    EXPECT_FALSE(OperaLookupRoom(QStringLiteral("101"), true).has_value());
    EXPECT_TRUE(
        boxes.lastText().startsWith(QStringLiteral("Нет связи со службой гостиницы по адресу https://")))
        << boxes.lastText().toStdString();
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << boxes.lastText().toStdString();
    // Refused, not Unknown: the connection failed before the posting was sent, so it cannot have
    // been booked.
    EXPECT_EQ(OperaPostCheckAs(QUuid::createUuid(), QStringLiteral("R101-1"), QStringLiteral("1"),
                               QStringLiteral("2"), QStringLiteral("101"), 1, 1, 1,
                               {{1, QStringLiteral("Bar"), 100}}, true),
              HotelPosting::Refused);
    // The one entry is the trusted lookup at the start; the two refused calls left none.
    EXPECT_EQ(tls.operations, QStringList{QStringLiteral("ReservationLookup 101")}) << "nothing else arrived";

    // Trusted, but made out to another host.
    THotelSimulator other;
    other.config = sim->config;
    ASSERT_TRUE(other.listen(0, nameCert, nameKey));
    // Replaces the settings in the folder already set; the next call reads them afresh and goes to
    // the new address.
    ASSERT_TRUE(WriteHotelSettings(settings.filePath(QStringLiteral("qz7.cfg")), other.url(), other.config));
    HotelOptions().trustedExtra = {nameCert};
    EXPECT_FALSE(OperaLookupRoom(QStringLiteral("101"), true).has_value());
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("host name"), Qt::CaseInsensitive))
        << boxes.lastText().toStdString();
    EXPECT_TRUE(other.operations.isEmpty());
    // TearDown looks only at the fixture's own simulator, so these two are checked here.
    EXPECT_TRUE(tls.rejections.isEmpty() && other.rejections.isEmpty());
}
