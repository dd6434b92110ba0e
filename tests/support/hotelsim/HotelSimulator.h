#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

// A stand-in for the hotel's guest itinerary web service, on loopback, over http or https. It checks every
// request as the hotel's service does and answers 400 with the reason when anything is wrong (method, path,
// content type and action, byte-order mark and CR LF, envelope, addressing block, security header, body). It
// knows rooms with their guests and books each posting once per posting GUID; `reply` makes it answer in
// other ways: FAIL with texts, a SOAP fault, HTTP 500, broken XML, another posting GUID, an answer later than
// the client waits, or no answer at all (the connection closed once the request was read).
class THotelSimulator : public QObject
{
public:
    enum class Reply { Normal, Fail, Fault, Http500, BrokenXml, OtherGuid, Late, CloseAfterRequest, Raw };

    struct Guest {
        QString reservationId;
        QString firstName;
        QString lastName;
        QString status = QStringLiteral("CHECKED_IN");
    };
    struct Item {
        quint32 id = 0;
        QString name;
        qint32 amount = 0;
    };
    struct Posting {
        QString guid;
        QString reservationId;
        QString clientId;
        QString checkId;
        QString room;
        quint32 checkNumber = 0;
        qint64 employeeId = 0;
        qint64 revenueCenterId = 0;
        qint32 amount = 0;
        QList<Item> items;
    };
    struct Config {
        QString path = QStringLiteral("/HTNG2008B/ActivityService.asmx");
        QString user = QStringLiteral("POS");
        QString password = QStringLiteral("hotel");
        QString fromName = QStringLiteral("POS");
        QString resortId = QStringLiteral("HOTEL1");
        QString namespaceHost = QStringLiteral("htng.org");
        QString vendorHost = QStringLiteral("localhost");
        // The Created time the requests must carry (UTC), when the client's clock is fixed; otherwise it must
        // lie within the last hour and five minutes of the simulator's clock.
        std::optional<QDateTime> expectedCreated;
        // The lookup's day, when the client's clock is fixed.
        std::optional<QDate> expectedToday;
    };

    explicit THotelSimulator(QObject *parent = nullptr);
    ~THotelSimulator() override;

    // Listens on 127.0.0.1 (port 0: any free port); with a certificate and key it speaks TLS only.
    bool listen(quint16 port = 0, const QSslCertificate &cert = QSslCertificate(),
                const QSslKey &key = QSslKey());
    quint16 port() const;
    QString url() const;

    Config config;
    QMap<QString, QList<Guest>> rooms;
    Reply reply = Reply::Normal;
    // The reply to postings when it differs from the lookups' one.
    std::optional<Reply> postingReply;
    QStringList failTexts{QStringLiteral("Room is not in house"), QStringLiteral("Posting refused")};
    int lateMs = 3000;
    int rawStatus = 200;
    QByteArray rawBody;

    // What happened: the reasons of the 400 answers, the booked postings (one per GUID), the operations
    // asked for, and the number of connections that sent a request.
    QStringList rejections;
    QList<Posting> postings;
    QStringList operations;
    // Called with a line for every request: the operation, or the reason it was refused.
    std::function<void(const QString &)> log;
    // Forgets what happened (not the rooms and the configuration).
    void clearRecords();

    // An answer as the service writes it (for the client's reader tests).
    QByteArray lookupAnswer(const QString &room, bool success) const;

private:
    struct Connection;
    void onIncoming(QTcpSocket *socket);
    void onData(Connection *c);
    void handle(Connection *c, const QByteArray &method, const QByteArray &path,
                const QHash<QByteArray, QByteArray> &headers, const QByteArray &body);
    void answer(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body);

    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    QSet<QString> m_messageIds;
};
