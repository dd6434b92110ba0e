#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

// One HTTP/1.1 POST and its answer over a connection of its own, waited for in place (input to the windows
// is held back meanwhile). Written on the socket directly so that nothing is sent twice behind the caller's
// back, no redirect is followed, and the caller learns whether the request left: an answer that is lost
// after the request was sent leaves its effect unknown. For https the certificate and the host name are
// always checked; the system's trusted certificates apply, with `extraCa` besides.
struct THttpResult {
    enum Kind {
        NotSent,  // no connection, TLS refused, or the request had not been sent when the time ran out
        Answered, // an HTTP answer arrived whole (any status)
        Lost      // the request was sent, and no whole answer arrived (time-out, closed, too large)
    };
    Kind kind = NotSent;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QByteArray received; // every byte that came back, also of an answer that was cut off
    QString error;       // why, when not answered
};

struct THttpRequest {
    QUrl url;
    QByteArray contentType;
    QByteArray body;
    int timeoutMs = 30000;
    qint64 maxAnswerBytes = 8 * 1024 * 1024;
    QList<QSslCertificate> extraCa;
};

THttpResult HttpPost(const THttpRequest &request);
