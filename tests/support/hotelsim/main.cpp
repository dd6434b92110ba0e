// The hotel service simulator as a program, for trying the room charge by hand:
//   tl_hotel_simulator [--port N] [--tls CERT.pem KEY.pem] [--write-settings FOLDER/qz7.cfg]
// It serves room 101 (two guests checked in, one checked out) and room 102 on 127.0.0.1 until it is
// stopped. --write-settings writes the hotel link's settings file pointing at it as the hotel program writes
// it (the settings store's format under that program's key; another key with --key).
#include "HotelSimulator.h"

#include "core/CheckSeams.h"
#include "core/PrgSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <cstdio>

namespace
{

// Stores the address and logins the simulator itself holds, so a client reading the file and the
// simulator agree on them. Call it after listen(): sim.url() is read here, and with --port 0 the
// port is not chosen before that. Returns false when the store can't be opened or a value can't be
// saved.
bool writeSettings(const QString &path, const QString &key, const THotelSimulator &sim)
{
    TeProgramSettings store;
    store.DbName = path;
    // The key and the opening share one try block, so an ESettingsStoreError from either is
    // printed and becomes a plain false, which main turns into exit code 1.
    try {
        store.Key = key.isEmpty() ? QString::fromLatin1(kHotelSettingsKey) : key;
        store.Open();
    } catch (const ESettingsStoreError &e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return false;
    }
    const QString c = QStringLiteral("Communication");
    // The && chain stops at the first save that fails; the values after it are then not written,
    // while those before it have already been passed to the store.
    return store.SaveParam(c, QStringLiteral("ServiceName"), sim.url(), QStringLiteral("endpoint")) &&
           store.SaveParam(c, QStringLiteral("SyncUserName"), sim.config.user, QStringLiteral("user")) &&
           store.SaveParam(c, QStringLiteral("SyncPassword"), sim.config.password,
                           QStringLiteral("password")) &&
           store.SaveParam(c, QStringLiteral("SendFromName"), sim.config.fromName,
                           QStringLiteral("sender")) &&
           store.SaveParam(QStringLiteral("Defaults"), QStringLiteral("DefaultHotel"), sim.config.resortId,
                           QStringLiteral("hotel"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    quint16 port = 8081;
    QString certFile, keyFile, settingsFile;
    QString key;
    // An option takes its values by moving i past them. One that lacks a value fails its bounds
    // check and falls through to the usage text: with "--tls a.pem" alone, args.size() is 3 and i
    // + 2 is 3, so the program ends with 2.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--port") && i + 1 < args.size())
            port = quint16(args[++i].toUInt());
        else if (args[i] == QLatin1String("--tls") && i + 2 < args.size()) {
            certFile = args[++i];
            keyFile = args[++i];
        } else if (args[i] == QLatin1String("--write-settings") && i + 1 < args.size())
            settingsFile = args[++i];
        else if (args[i] == QLatin1String("--key") && i + 1 < args.size())
            key = args[++i];
        else {
            std::fprintf(stderr,
                         "usage: tl_hotel_simulator [--port N] [--tls CERT KEY] [--write-settings FILE] "
                         "[--key KEY]\n");
            return 2;
        }
    }

    THotelSimulator sim;
    // Flushed after each line, because stdout is buffered in blocks when it goes to a file or a
    // pipe and the requests would show up late.
    sim.log = [](const QString &line) {
        std::printf("%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    };
    // A guest given with three values keeps the default status CHECKED_IN; only the second one
    // here sets another.
    sim.rooms[QStringLiteral("101")] = {
        {QStringLiteral("R101-1"), QStringLiteral("John"), QStringLiteral("Smith")},
        {QStringLiteral("R101-0"), QStringLiteral("Петр"), QStringLiteral("Сидоров"),
         QStringLiteral("CHECKED_OUT")},
        {QStringLiteral("R101-2"), QStringLiteral("Анна"), QStringLiteral("Кузнецова")}};
    sim.rooms[QStringLiteral("102")] = {
        {QStringLiteral("R102-1"), QStringLiteral("Мария"), QStringLiteral("Иванова")}};

    QSslCertificate cert;
    QSslKey sslKey;
    // Without --tls both objects stay null, and listen() then serves plain http.
    if (!certFile.isEmpty()) {
        QFile c(certFile), k(keyFile);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "tl_hotel_simulator: cannot read %s or %s\n", qPrintable(certFile),
                         qPrintable(keyFile));
            return 1;
        }
        cert = QSslCertificate(&c, QSsl::Pem);
        const QByteArray keyPem = k.readAll();
        // QSslKey has to be told the algorithm, so the same bytes are tried as an EC key and then
        // as an RSA key. They are read into memory first because a second attempt on the file
        // itself would start at its end.
        sslKey = QSslKey(keyPem, QSsl::Ec);
        if (sslKey.isNull())
            sslKey = QSslKey(keyPem, QSsl::Rsa);
    }
    if (!sim.listen(port, cert, sslKey)) {
        std::fprintf(stderr, "tl_hotel_simulator: cannot listen on port %u\n", port);
        return 1;
    }
    // A failed write ends the program here, before the event loop runs, so no request is answered.
    if (!settingsFile.isEmpty() && !writeSettings(settingsFile, key, sim))
        return 1;
    std::printf("Hotel service simulator on %s\n", qPrintable(sim.url()));
    std::fflush(stdout);
    return app.exec();
}
