#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class TTranspManager;
typedef void CURL;

// The SMTP, POP3 and FTP connections of the transport manager: one libcurl handle per protocol, held open
// between steps so that a child row without a Host works on its parent's connection.
class TNetClients
{
public:
    explicit TNetClients(TTranspManager &manager);
    ~TNetClients();
    TNetClients(const TNetClients &) = delete;
    TNetClients &operator=(const TNetClients &) = delete;

    enum Proto { Smtp, Pop3, Ftp };
    struct Conn {
        CURL *h = nullptr;
        bool connected = false;
        QString base;      // "ftp://host/" ...
        QString entryPath; // the FTP login folder
    };
    Conn conn[3];
    QStringList ftpItems; // the listing of the FTP step at hand

    void Disconnect(Proto p);
    void DisconnectAll();

    TTranspManager &m;
};

// The name of an entry in a line of an FTP listing. Unix and DOS style lines give the whole name (blanks
// included); other lines the text after the last blank (the whole line when it has none). isDir tells a
// folder where the line says so.
QString FtpListName(const QString &line, bool *isDir = nullptr);

// The attachments of a mail message (parts with a file name or marked as attachments), names decoded.
struct TMailAttachment {
    QString name;
    QByteArray data;
};
bool ParseMailAttachments(const QByteArray &raw, std::vector<TMailAttachment> &out, QString *error);
