/*
 * Runs the transport's network steps over libcurl: mailing files, collecting mail attachments, and
 * downloading, deleting or uploading over FTP. TNetClients holds one connection slot per protocol;
 * the CheckConnect methods fill it, and TRequest runs single requests on its handle. A step with
 * an empty Host uses whatever connection the slot already holds, while a step with its own Host
 * disconnects when its work ends. After a file is handled, DoFinalActions runs the children, and
 * the connection is checked again before the next file. Received files are written under a
 * temporary name and then renamed.
 */
#include "exchange/TranspNet.h"

#include "core/UiServices.h"
#include "exchange/TranspFiles.h"
#include "exchange/Transport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <curl/curl.h>

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <cstdio>

namespace
{
struct TCurlGlobal {
    TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void EnsureCurl()
{
    // A function-local static is built on the first call only, so the global setup runs once and
    // before the first handle is created.
    static TCurlGlobal once;
    (void)once;
}

const char *Prefix(TNetClients::Proto p)
{
    return p == TNetClients::Smtp ? "SMTP: " : p == TNetClients::Pop3 ? "POP3: " : "FTP: ";
}

// Byte counts of a transfer, reported as they come (at most every 100 ms, and the last one).
struct TWork {
    TTranspManager *m;
    QString prefix;
    qint64 lastMs = 0;
    // Starts at a value no transfer reports, so the first count is not taken for a repeat.
    curl_off_t lastCount = -1;
    bool upload = false;
    void report(curl_off_t n, bool force)
    {
        const qint64 now = Clock().monotonicMs();
        // An unchanged count is dropped even when forced, so the closing report does not print the
        // same line twice. After a report at 1000 ms, a new count at 1060 is skipped and one at
        // 1100 passes.
        if (n == lastCount || (!force && now - lastMs < 100))
            return;
        lastMs = now;
        lastCount = n;
        m->Progress(prefix + (upload ? QStringLiteral("send ") : QStringLiteral("receive ")) +
                    QString::number(n) + QStringLiteral(" bytes"));
    }
};

// libcurl calls this again and again during a transfer, also before the first byte has moved; zero
// counts are not reported.
int OnXfer(void *p, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    (void)dltotal, (void)ultotal;
    auto *w = static_cast<TWork *>(p);
    const curl_off_t n = w->upload ? ulnow : dlnow;
    if (n > 0)
        w->report(n, false);
    // Any other result would make libcurl break off the transfer.
    return 0;
}

// libcurl may deliver one response in several pieces, hence the append. Returning fewer bytes than
// were given would fail the request.
size_t ToByteArray(char *data, size_t size, size_t n, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * n));
    return size * n;
}

// The default sink of a request. Without a write function libcurl would print the response to
// standard output.
size_t Discard(char *, size_t size, size_t n, void *)
{
    return size * n;
}

// Segments are escaped one by one so that the slashes between them stay separators: "in/a b#1.txt"
// becomes "in/a%20b%231.txt". An unescaped "#" would end the path part of the URL.
QString Escaped(CURL *h, const QString &path)
{
    QStringList parts;
    for (const QString &seg : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QByteArray u = seg.toUtf8();
        char *e = curl_easy_escape(h, u.constData(), int(u.size()));
        parts << QString::fromLatin1(e);
        curl_free(e);
    }
    return parts.join(QLatin1Char('/'));
}

// Separates errors that put the connection itself in doubt from a refusal on a working one, such
// as a missing file. Only the former make the next CheckConnect build a new handle.
bool ConnectionTrouble(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_LOGIN_DENIED:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return true;
    default:
        return false;
    }
}

// One request on a protocol's handle: options of an earlier request are cleared, the connection stays.
struct TRequest {
    TNetClients &c;
    TNetClients::Proto p;
    CURL *h;
    // libcurl writes its detailed message here. Zeroed so that perform can see when there is none
    // and fall back on the general text for the code.
    char err[CURL_ERROR_SIZE] = {};
    TWork work;
    // The slot's handle must exist before a request is constructed, and options special to the
    // request must be set afterwards, since they are reset here. Login, FTP mode and timeouts are
    // not touched and last as long as the handle.
    TRequest(TNetClients &clients, TNetClients::Proto proto, const QString &url)
        : c(clients), p(proto), h(clients.conn[proto].h), work{&clients.m, QLatin1String(Prefix(proto))}
    {
        // libcurl copies string options, so the temporary byte array may go away after the call.
        curl_easy_setopt(h, CURLOPT_URL, url.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
        curl_easy_setopt(h, CURLOPT_MIMEPOST, nullptr);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, nullptr);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, nullptr);
        curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    }
    bool tracking = false;
    // Call between construction and perform. libcurl gets the address of work, so the request
    // object must stay in place while it runs.
    void trackWork(bool upload)
    {
        tracking = true;
        work.upload = upload;
        // The progress function is called only while NOPROGRESS is off.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnXfer);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &work);
    }
    // Runs the request; false with the error's text. A broken connection marks the protocol disconnected.
    bool perform(QString *error)
    {
        const CURLcode rc = curl_easy_perform(h);
        // The handle outlives this object, so it must not keep a pointer to err. Text already
        // written there can still be read below.
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        if (rc == CURLE_OK) {
            if (tracking) {
                curl_off_t n = 0;
                // The final count comes from libcurl, because the 100 ms limit may have swallowed
                // the last progress call.
                curl_easy_getinfo(h, work.upload ? CURLINFO_SIZE_UPLOAD_T : CURLINFO_SIZE_DOWNLOAD_T, &n);
                if (n > 0)
                    work.report(n, true);
            }
            return true;
        }
        *error = QString::fromUtf8(err[0] ? err : curl_easy_strerror(rc)).trimmed();
        // Only the mark is cleared; the handle stays in the slot until the next CheckConnect or
        // Disconnect replaces it.
        if (ConnectionTrouble(rc))
            c.conn[p].connected = false;
        return false;
    }
};

CURL *NewHandle(const TNetTimeouts &t)
{
    EnsureCurl();
    CURL *h = curl_easy_init();
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(t.connectMs));
    // This option counts whole seconds: 2500 ms becomes 2, and 400 ms is raised from 0 to 1.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::max(1, t.responseMs / 1000)));
    // For active FTP: how long to wait for the server to open the data connection back to us.
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, long(t.responseMs));
    // Gives up only when the speed stays under 1 byte per second for lowSpeedSeconds. There is no
    // limit on total time, so a slow but moving transfer of a large file is not cut off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(t.lowSpeedSeconds));
    // The handle refuses URLs of other schemes.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp,smtp,pop3");
    return h;
}

// A port written in the host wins: "mail" with 2525 gives "mail:2525", "mail:26" stays as it is.
// With port 0 libcurl uses the protocol's default.
QString HostPort(const QString &host, int port)
{
    return port > 0 && !host.contains(QLatin1Char(':')) ? host + QLatin1Char(':') + QString::number(port)
                                                        : host;
}

// A display name in a header: RFC 2047 when it is not plain ASCII.
QByteArray HeaderWord(const QString &s)
{
    // A quote would end the quoted form early and a control character could break the header line,
    // so a name with either is sent as base64 too.
    bool ascii = true;
    for (QChar c : s)
        ascii = ascii && c.unicode() >= 32 && c.unicode() < 127 && c != QLatin1Char('"');
    if (ascii)
        return '"' + s.toLatin1() + '"';
    return "=?UTF-8?B?" + s.toUtf8().toBase64() + "?=";
}
} // namespace

TNetClients::TNetClients(TTranspManager &manager) : m(manager) {}

TNetClients::~TNetClients()
{
    DisconnectAll();
}

// Does nothing harmful to an empty slot. The slot is reset in place, so references to it that
// callers hold stay valid, but the handle they read from it becomes null.
void TNetClients::Disconnect(Proto p)
{
    if (conn[p].h)
        curl_easy_cleanup(conn[p].h); // says QUIT on a connection still open
    conn[p] = Conn{};
}

void TNetClients::DisconnectAll()
{
    for (Proto p : {Smtp, Pop3, Ftp})
        Disconnect(p);
}

// ---------------------------------------------------------------------------------------------------------
// Connections

bool TTranspManager::SmtpCheckConnect()
{
    // connected is our own note, set after a successful request and cleared by perform or
    // Disconnect; the socket itself is not tested here.
    auto &c = m_net->conn[TNetClients::Smtp];
    if (c.connected)
        return true;
    // Frees the handle of a broken connection, which would leak when c.h is overwritten.
    m_net->Disconnect(TNetClients::Smtp);
    c.h = NewHandle(Timeouts);
    c.base = QStringLiteral("smtp://") + HostPort(Host, Port);
    Progress(QStringLiteral("SMTP: Connecting to host ") + Host);
    TRequest r(*m_net, TNetClients::Smtp, c.base);
    // Sent in place of libcurl's default command, so the server is reached and greeted without a
    // mail being started.
    curl_easy_setopt(c.h, CURLOPT_CUSTOMREQUEST, "NOOP");
    QString why;
    if (!r.perform(&why)) {
        Progress(QStringLiteral("SMTP: ") + why);
        // No file is involved yet, so the failure children get empty names. Callers that see false
        // must not run them again for the same failure.
        DoFinalActions(CurrentRow().id, false, QString(), QString());
        return false;
    }
    c.connected = true;
    return true;
}

bool TTranspManager::Pop3CheckConnect()
{
    auto &c = m_net->conn[TNetClients::Pop3];
    if (c.connected)
        return true;
    m_net->Disconnect(TNetClients::Pop3);
    c.h = NewHandle(Timeouts);
    // The closing slash matters: message numbers are appended directly, so base + "3" addresses
    // message 3.
    c.base = QStringLiteral("pop3://") + HostPort(Host, Port) + QLatin1Char('/');
    // Set on the handle before the request object is made; its constructor leaves the login alone.
    curl_easy_setopt(c.h, CURLOPT_USERNAME, UserName.toUtf8().constData());
    curl_easy_setopt(c.h, CURLOPT_PASSWORD, Password.toUtf8().constData());
    Progress(QStringLiteral("POP3: Connecting to host ") + Host);
    TRequest r(*m_net, TNetClients::Pop3, c.base);
    curl_easy_setopt(c.h, CURLOPT_CUSTOMREQUEST, "NOOP");
    // NOOP is answered by a single line, so libcurl must not wait for a body.
    curl_easy_setopt(c.h, CURLOPT_NOBODY, 1L);
    QString why;
    if (!r.perform(&why)) {
        Progress(QStringLiteral("POP3: Connecting error. ") + why);
        DoFinalActions(CurrentRow().id, false, QString(), QString());
        return false;
    }
    c.connected = true;
    return true;
}

bool TTranspManager::FtpCheckConnect()
{
    auto &c = m_net->conn[TNetClients::Ftp];
    // The body runs at most once: it either returns or sets connected. In an aborted run it is
    // skipped and the result is still true, so callers have to check c.h or Aborted before using
    // the connection.
    while (!c.connected && !Aborted()) {
        m_net->Disconnect(TNetClients::Ftp);
        c.h = NewHandle(Timeouts);
        c.base = QStringLiteral("ftp://") + Host + QLatin1Char('/');
        curl_easy_setopt(c.h, CURLOPT_USERNAME, UserName.toUtf8().constData());
        curl_easy_setopt(c.h, CURLOPT_PASSWORD, Password.toUtf8().constData());
        // Bit 2 of Attr selects passive mode: 3 & 2 is 2, passive; 1 & 2 is 0, active. For active
        // mode "-" lets libcurl pick the local address, and switching EPRT off makes it use the
        // older PORT command.
        if (Attr & 2) {
            curl_easy_setopt(c.h, CURLOPT_FTPPORT, nullptr);
        } else {
            curl_easy_setopt(c.h, CURLOPT_FTPPORT, "-");
            curl_easy_setopt(c.h, CURLOPT_FTP_USE_EPRT, 0L);
        }
        // One CWD with the whole folder instead of one per level. It moves the server's current
        // folder, which the delete branch of FtpCopyFiles has to allow for.
        curl_easy_setopt(c.h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
        Progress(QStringLiteral("FTP: Connecting to host ") + Host);
        TRequest r(*m_net, TNetClients::Ftp, c.base);
        // Logs in without fetching a listing.
        curl_easy_setopt(c.h, CURLOPT_NOBODY, 1L);
        QString why;
        if (!r.perform(&why)) {
            Progress(QStringLiteral("FTP: ") + why);
            DoFinalActions(CurrentRow().id, false, QString(), QString());
            return false;
        }
        char *entry = nullptr;
        // The text belongs to the handle, so it is copied. This is the login folder, from which
        // delete commands build full paths.
        curl_easy_getinfo(c.h, CURLINFO_FTP_ENTRY_PATH, &entry);
        c.entryPath = entry && *entry ? QString::fromUtf8(entry) : QStringLiteral("/");
        c.connected = true;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Mail

bool TTranspManager::SendEmail(const QString &src, const QString &toAddr)
{
    bool ok = false;
    const QString source = LocalPath(src, &ok);
    if (!ok)
        return false;
    const std::vector<TFileEntry> entries = EnumerateMatches(source);
    // Nothing to send counts as success, and no connection is made.
    if (entries.empty())
        return true;
    const bool own = !Host.isEmpty();
    if (own && !SmtpCheckConnect())
        return false;
    auto &c = m_net->conn[TNetClients::Smtp];
    const int id = CurrentRow().id;
    bool result = true;
    for (const TFileEntry &e : entries) {
        if (Aborted())
            break;
        // Reached when the step has no host of its own and the slot holds no handle.
        if (!c.h) {
            Progress(QStringLiteral("SMTP: нет соединения"));
            DoFinalActions(id, false, e.fullName, QString());
            result = false;
            break;
        }
        TRequest r(*m_net, TNetClients::Smtp, c.base);
        curl_mime *mime = curl_mime_init(c.h);
        curl_mimepart *part = curl_mime_addpart(mime);
        // Only the name is stored here; the file is read while the request runs. This call also
        // sets the part's file name, so curl_mime_filename has to come after it.
        curl_mime_filedata(part, QFile::encodeName(e.fullName).constData());
        curl_mime_filename(part, e.name.toUtf8().constData());
        curl_mime_type(part, "application/octet-stream");
        // Base64 carries arbitrary bytes through mail servers unchanged.
        curl_mime_encoder(part, "base64");
        curl_slist *headers = nullptr;
        headers = curl_slist_append(headers, "Subject: Kerrovane auto e-mail");
        // Without FromName the header holds just the address in angle brackets.
        const QByteArray from = "From: " + (FromName.isEmpty() ? QByteArray() : HeaderWord(FromName) + ' ') +
                                '<' + FromAddr.toUtf8() + '>';
        const QByteArray to = "To: <" + toAddr.toUtf8() + '>';
        headers = curl_slist_append(headers, from.constData());
        headers = curl_slist_append(headers, to.constData());
        // Delivery follows this list and MAIL_FROM; the From and To headers are only text inside
        // the message.
        curl_slist *rcpt = curl_slist_append(nullptr, ('<' + toAddr.toUtf8() + '>').constData());
        curl_easy_setopt(c.h, CURLOPT_MAIL_FROM, ('<' + FromAddr.toUtf8() + '>').constData());
        curl_easy_setopt(c.h, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c.h, CURLOPT_MIMEPOST, mime);
        r.trackWork(true);
        Progress(QStringLiteral("SMTP: Sending file ") + e.name);
        QString why;
        const bool sent = r.perform(&why);
        // Detached before being freed, because the handle lives on and would otherwise keep
        // pointers to released memory.
        curl_easy_setopt(c.h, CURLOPT_MIMEPOST, nullptr);
        curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(c.h, CURLOPT_MAIL_RCPT, nullptr);
        curl_mime_free(mime);
        curl_slist_free_all(headers);
        curl_slist_free_all(rcpt);
        if (!sent) {
            Progress(QStringLiteral("SMTP: ") + why);
            DoFinalActions(id, false, e.fullName, QString());
            result = false;
            break;
        }
        const bool children = DoFinalActions(id, true, e.fullName, QString());
        if (!SmtpCheckConnect()) {
            // SmtpCheckConnect has already run the failure children, so the step only passes on
            // what the success children returned.
            result = children;
            break;
        }
        if (!children) {
            DoFinalActions(id, false, e.fullName, QString());
            result = false;
            break;
        }
    }
    // A connection taken over from the slot is left open for the step that made it.
    if (own)
        m_net->Disconnect(TNetClients::Smtp);
    return result;
}

namespace
{
// GMime calls this for each object in the message tree; containers and embedded messages are
// passed over, leaving the leaf parts.
void CollectPart(GMimeObject *, GMimeObject *part, gpointer data)
{
    auto *out = static_cast<std::vector<TMailAttachment> *>(data);
    if (!GMIME_IS_PART(part))
        return;
    GMimePart *p = GMIME_PART(part);
    const char *fn = g_mime_part_get_filename(p);
    // A part with a file name is taken even when it is marked inline. An attachment without one is
    // taken with an empty name, which ReceiveEmail refuses.
    if (!fn && !g_mime_part_is_attachment(p))
        return;
    TMailAttachment a;
    a.name = QString::fromUtf8(fn ? fn : "");
    // The content still belongs to the part, so it is not released here. Writing it out also
    // undoes the transfer encoding, such as base64.
    if (GMimeDataWrapper *w = g_mime_part_get_content(p)) {
        GMimeStream *mem = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(w, mem);
        GByteArray *ba = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
        // Copied before the stream goes, since the stream owns the bytes.
        if (ba)
            a.data = QByteArray(reinterpret_cast<const char *>(ba->data), qsizetype(ba->len));
        g_object_unref(mem);
    }
    out->push_back(a);
}
} // namespace

// Takes one whole message. Earlier contents of out are dropped, and a readable message without
// attachments returns true with out empty.
bool ParseMailAttachments(const QByteArray &raw, std::vector<TMailAttachment> &out, QString *error)
{
    static const bool initialised = [] {
        g_mime_init();
        return true;
    }();
    (void)initialised;
    out.clear();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    // The parser holds its own reference to the stream, so ours can go now.
    g_object_unref(stream);
    GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!msg || !g_mime_message_get_mime_part(msg)) {
        if (msg)
            g_object_unref(msg);
        if (error)
            *error = QStringLiteral("письмо не читается");
        return false;
    }
    g_mime_message_foreach(msg, CollectPart, &out);
    g_object_unref(msg);
    return true;
}

bool TTranspManager::ReceiveEmail(const QString &dest)
{
    const bool own = !Host.isEmpty();
    if (own && !Pop3CheckConnect())
        return false;
    auto &c = m_net->conn[TNetClients::Pop3];
    const int id = CurrentRow().id;
    // Becomes true once one message has been fully handled and deleted. A later request that fails
    // then ends the step with success for the work already done.
    bool result = false;
    QString why;
    bool ok = false;
    const QString folder = LocalPath(dest, &ok);
    // The way out once the connection is up. POP3 carries out deletions only when the session ends
    // with QUIT, which closing the handle sends.
    auto finish = [&](bool r) {
        if (own)
            m_net->Disconnect(TNetClients::Pop3);
        return r;
    };
    if (!ok)
        return finish(false);
    if (!c.h) {
        Progress(QStringLiteral("POP3: нет соединения"));
        return finish(false);
    }
    // Without a message number the request returns the list of messages, one per line.
    QByteArray listing;
    {
        TRequest r(*m_net, TNetClients::Pop3, c.base);
        curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, ToByteArray);
        curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &listing);
        if (!r.perform(&why)) {
            Progress(QStringLiteral("POP3: ") + why);
            return finish(false);
        }
    }
    QStringList ids;
    for (const QByteArray &line : listing.split('\n')) {
        const QByteArray t = line.trimmed();
        // "1 1205" gives "1"; the size is not needed.
        if (!t.isEmpty() && t != ".")
            ids << QString::fromLatin1(t.split(' ').value(0));
    }
    if (ids.isEmpty())
        return finish(true);
    const QString dir = folder.isEmpty() ? QStringLiteral(".") : folder;
    QDir().mkpath(dir);
    // POP3 keeps message numbers fixed within a session, so a deletion does not shift the numbers
    // still to come.
    for (int i = 0; i < ids.size(); ++i) {
        // Declared outside the try so that the handler can name the file that was being written.
        QString target;
        try {
            Progress(QStringLiteral("POP3: Receiving message %1 from %2").arg(i + 1).arg(ids.size()));
            QByteArray raw;
            {
                TRequest r(*m_net, TNetClients::Pop3, c.base + ids[i]);
                curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, ToByteArray);
                curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &raw);
                if (!r.perform(&why)) {
                    Progress(QStringLiteral("POP3: ") + why);
                    return finish(result);
                }
            }
            std::vector<TMailAttachment> parts;
            if (!ParseMailAttachments(raw, parts, &why)) {
                Progress(QStringLiteral("POP3: message %1: %2").arg(i + 1).arg(why));
                return finish(false);
            }
            for (const TMailAttachment &a : parts) {
                // The name comes from the mail, so folder parts are cut and the file stays inside
                // dir: "..\a.txt" is saved as "a.txt".
                const QString bare = BareFileName(a.name);
                if (bare.isEmpty()) {
                    Progress(QStringLiteral("POP3: attachment name refused: \"%1\"").arg(a.name));
                    DoFinalActions(id, false, QString(), QString());
                    return finish(false);
                }
                target = dir + QLatin1Char('/') + bare;
                const QString temp = TransportTempName(target);
                QFile f(temp);
                // The flush pushes buffered data out, so a full disk shows up here and not after
                // the rename.
                const bool written = f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                                     f.write(a.data) == a.data.size() && f.flush();
                // Read before close, which resets the error text.
                const QString fileError = f.errorString();
                f.close();
                if (!written || !CommitTransportFile(temp, target, true, &why)) {
                    QFile::remove(temp);
                    Progress(QStringLiteral("POP3: не удалось сохранить %1: %2")
                                 .arg(target, written ? why : fileError));
                    DoFinalActions(id, false, QString(), target);
                    return finish(false);
                }
                const bool children = DoFinalActions(id, true, QString(), target);
                // On failure Pop3CheckConnect has already run the failure children.
                if (!Pop3CheckConnect())
                    return finish(false);
                // The message stays on the server, so a later run receives it again with all its
                // attachments, including those already saved.
                if (!children) {
                    DoFinalActions(id, false, QString(), target);
                    return finish(false);
                }
            }
            // Only a message whose attachments are saved and whose children ran is removed from the server.
            TRequest del(*m_net, TNetClients::Pop3, c.base + ids[i]);
            // libcurl adds the message number from the URL to the command.
            curl_easy_setopt(c.h, CURLOPT_CUSTOMREQUEST, "DELE");
            curl_easy_setopt(c.h, CURLOPT_NOBODY, 1L);
            if (!del.perform(&why)) {
                Progress(QStringLiteral("POP3: ") + why);
                return finish(result);
            }
            result = true;
        } catch (const std::exception &ex) {
            Progress(QString::fromLocal8Bit(ex.what()));
            DoFinalActions(id, false, QString(), target);
            return finish(false);
        }
        // Checked between messages, so one that has been started is finished first.
        if (Aborted())
            break;
    }
    return finish(true);
}

// ---------------------------------------------------------------------------------------------------------
// FTP

QString FtpListName(const QString &line, bool *isDir)
{
    // Tries a Unix listing line, then a DOS one, then falls back on the last word. "-rw-r--r-- 1
    // ftp ftp 120 Mar 3 10:15 my file.txt" gives "my file.txt": the name is the rest of the line,
    // blanks included. The group column may be absent.
    static const QRegularExpression unix(QStringLiteral(
        R"(^([-dlbcps])[-rwxsStTl]{9}[+.@]?\s+\d+\s+\S+\s+(?:\S+\s+)?\d+\s+\w{3}\s+\d{1,2}\s+(?:\d{1,2}:\d{2}|\d{4}) (.+)$)"));
    static const QRegularExpression dos(
        QStringLiteral(R"(^\d{2}-\d{2}-\d{2,4}\s+\d{1,2}:\d{2}(?:[AaPp][Mm])?\s+(<DIR>|\d+)\s+(.+)$)"));
    if (isDir)
        *isDir = false;
    const QString l = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
    auto m = unix.match(l);
    if (m.hasMatch()) {
        QString name = m.captured(2);
        if (m.captured(1) == QLatin1String("l")) {
            // A link is listed as "cur -> v2"; only "cur" is its name. Links are not reported as
            // folders, whatever they point to.
            const int arrow = name.indexOf(QLatin1String(" -> "));
            if (arrow > 0)
                name = name.left(arrow);
        }
        if (isDir)
            *isDir = m.captured(1) == QLatin1String("d");
        return name;
    }
    m = dos.match(l);
    if (m.hasMatch()) {
        if (isDir)
            *isDir = m.captured(1) == QLatin1String("<DIR>");
        return m.captured(2);
    }
    // A line that is just a name without blanks is returned whole; in an unknown format only the
    // text after the last blank is kept.
    const int blank = l.lastIndexOf(QLatin1Char(' '));
    return blank < 0 ? l : l.mid(blank + 1);
}

bool TTranspManager::FtpCopyFiles(const QString &src, const QString &dst, QChar oper)
{
    // oper is "D" to download, "X" to delete; other values upload. The target is a remote path
    // only for "U", hence the separator.
    const QChar sep = oper == QLatin1Char('U') ? QLatin1Char('/') : QLatin1Char('\\');
    QString d = dst;
    // Leaves exactly one separator at the end, so a file name can be appended directly.
    while (d.endsWith(QLatin1Char('\\')) || d.endsWith(QLatin1Char('/')))
        d.chop(1);
    if (!d.isEmpty())
        d += sep;
    // A child may be an FTP step that fills ftpItems while an outer step is looping over it. The
    // saved copy shares the outer list's data and keeps it alive, and finish puts it back.
    const QStringList outerItems = m_net->ftpItems;
    m_net->ftpItems.clear();
    const bool own = !Host.isEmpty();
    auto finish = [&](bool r) {
        if (own)
            m_net->Disconnect(TNetClients::Ftp);
        m_net->ftpItems = outerItems;
        return r;
    };
    if (own && !FtpCheckConnect())
        return finish(false);
    auto &c = m_net->conn[TNetClients::Ftp];
    const int id = CurrentRow().id;
    QString why;
    if (!c.h) {
        Progress(QStringLiteral("FTP: нет соединения"));
        return finish(false);
    }
    if (oper == QLatin1Char('D') || oper == QLatin1Char('X')) {
        QString remote = src;
        remote.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString folder = ScriptFolderPart(remote);
        QString mask = ScriptNamePart(remote);
        if (mask.isEmpty())
            mask = QStringLiteral("*.*");
        bool ok = true;
        // Only a download writes locally; when deleting, the local name serves just for progress
        // and the children.
        const QString localFolder = oper == QLatin1Char('D') ? LocalPath(d, &ok) : d;
        if (!ok)
            return finish(false);
        QByteArray listing;
        {
            const QString esc = Escaped(c.h, folder);
            // The closing slash makes libcurl list the folder instead of fetching a file of that
            // name; base already ends in one.
            TRequest r(*m_net, TNetClients::Ftp,
                       c.base + esc + (esc.isEmpty() ? QString() : QStringLiteral("/")));
            curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, ToByteArray);
            curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &listing);
            if (!r.perform(&why)) {
                Progress(QStringLiteral("FTP: ") + why);
                DoFinalActions(id, false, folder, QString());
                return finish(false);
            }
        }
        // The mask is matched here: servers differ on masks in a listing request.
        for (const QByteArray &raw : listing.split('\n')) {
            const QString line = QString::fromUtf8(raw).remove(QLatin1Char('\r'));
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1String("total ")))
                continue;
            // Some servers send this text as the listing itself, so it is taken as the end of the
            // list and not as a failure.
            if (line.contains(QLatin1String("No such file")))
                break;
            bool isDir = false;
            const QString name = FtpListName(line, &isDir);
            if (name == QLatin1String(".") || name == QLatin1String("..") || !MatchesMask(name, mask))
                continue;
            m_net->ftpItems << line;
        }
        // The list is complete before the first file is handled, which leaves the connection free
        // for the transfers and deletions.
        for (const QString &line : std::as_const(m_net->ftpItems)) {
            if (Aborted())
                break;
            const QString remoteName = FtpListName(line);
            const QString remotePath = folder.isEmpty() ? remoteName : folder + QLatin1Char('/') + remoteName;
            // A remote name could carry folder parts; only its last part is used locally.
            const QString bare = BareFileName(remoteName);
            QString local;
            try {
                if (bare.isEmpty()) {
                    Progress(QStringLiteral("FTP: file name refused: \"%1\"").arg(remoteName));
                    DoFinalActions(id, false, remoteName, QString());
                    return finish(false);
                }
                local = (oper == QLatin1Char('D') ? localFolder : d) + bare;
                if (oper == QLatin1Char('D')) {
                    Progress(QStringLiteral("FTP: Downloading file ") + local);
                    const QString localFolderPart = ScriptFolderPart(local);
                    if (!localFolderPart.isEmpty())
                        QDir().mkpath(localFolderPart);
                    const QString temp = TransportTempName(local);
                    FILE *f = std::fopen(QFile::encodeName(temp).constData(), "wb");
                    if (!f) {
                        Progress(QStringLiteral("FTP: не удалось записать ") + local);
                        DoFinalActions(id, false, remoteName, local);
                        return finish(false);
                    }
                    TRequest r(*m_net, TNetClients::Ftp, c.base + Escaped(c.h, remotePath));
                    // With no function set, libcurl writes straight to the FILE given as data;
                    // otherwise the constructor's Discard would stay in force.
                    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, nullptr);
                    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, f);
                    r.trackWork(false);
                    const bool got = r.perform(&why);
                    // Closing writes the last buffered bytes, so its result counts before the file
                    // may take its final name.
                    const bool closed = std::fclose(f) == 0;
                    if (!got || !closed || !CommitTransportFile(temp, local, true, &why)) {
                        QFile::remove(temp);
                        Progress(QStringLiteral("FTP: ") + why);
                        DoFinalActions(id, false, remoteName, local);
                        return finish(false);
                    }
                } else {
                    Progress(QStringLiteral("FTP: Deleting file ") + local);
                    TRequest r(*m_net, TNetClients::Ftp, c.base);
                    // A command runs in the folder the last transfer left; the path is given from the login
                    // folder.
                    QString path = remotePath;
                    // With login folder "/home/ftp", "out/a.txt" is deleted as
                    // "/home/ftp/out/a.txt".
                    if (!path.startsWith(QLatin1Char('/')))
                        path = c.entryPath +
                               (c.entryPath.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                               path;
                    const QByteArray cmd = "DELE " + path.toUtf8();
                    curl_slist *quote = curl_slist_append(nullptr, cmd.constData());
                    curl_easy_setopt(c.h, CURLOPT_QUOTE, quote);
                    // The command in the quote list is the whole purpose of the request; no
                    // listing is fetched after it.
                    curl_easy_setopt(c.h, CURLOPT_NOBODY, 1L);
                    const bool done = r.perform(&why);
                    curl_easy_setopt(c.h, CURLOPT_QUOTE, nullptr);
                    curl_slist_free_all(quote);
                    if (!done) {
                        Progress(QStringLiteral("FTP: ") + why);
                        DoFinalActions(id, false, remoteName, local);
                        return finish(false);
                    }
                }
                // Children get the remote name with its folder: they do not share this step's current folder.
                const bool children = DoFinalActions(id, true, remotePath, local);
                // If reconnecting fails, its failure children have already run, so only the
                // children's own result is passed on.
                if (!FtpCheckConnect())
                    return finish(children);
                if (!children) {
                    DoFinalActions(id, false, remotePath, local);
                    return finish(false);
                }
            } catch (const std::exception &ex) {
                Progress(QString::fromLocal8Bit(ex.what()));
                DoFinalActions(id, false, remoteName, local);
                return finish(false);
            }
        }
        return finish(true);
    }
    // Upload.
    bool ok = false;
    const QString source = LocalPath(src, &ok);
    if (!ok)
        return finish(false);
    for (const TFileEntry &e : EnumerateMatches(source)) {
        if (Aborted())
            break;
        // "in/" and "a.txt" give "in/a.txt"; with an empty target the file goes to the login
        // folder.
        const QString remote = d + e.name;
        try {
            Progress(QStringLiteral("FTP: Uploading file ") + e.name);
            FILE *f = std::fopen(QFile::encodeName(e.fullName).constData(), "rb");
            if (!f) {
                Progress(QStringLiteral("FTP: не удалось прочитать ") + e.fullName);
                DoFinalActions(id, false, e.fullName, remote);
                return finish(false);
            }
            TRequest r(*m_net, TNetClients::Ftp, c.base + Escaped(c.h, remote));
            curl_easy_setopt(c.h, CURLOPT_UPLOAD, 1L);
            // With no read function libcurl reads from the FILE given as data.
            curl_easy_setopt(c.h, CURLOPT_READFUNCTION, nullptr);
            curl_easy_setopt(c.h, CURLOPT_READDATA, f);
            curl_easy_setopt(c.h, CURLOPT_INFILESIZE_LARGE, curl_off_t(QFileInfo(e.fullName).size()));
            r.trackWork(true);
            const bool sent = r.perform(&why);
            std::fclose(f);
            // -1 means unknown size. The request constructor does not reset this option, so the
            // next request on the handle would inherit the old size.
            curl_easy_setopt(c.h, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
            if (!sent) {
                Progress(QStringLiteral("FTP: ") + why);
                DoFinalActions(id, false, e.fullName, remote);
                return finish(false);
            }
            const bool children = DoFinalActions(id, true, e.fullName, remote);
            if (!FtpCheckConnect())
                return finish(children);
            // The file is already on the server at this point; the failure children are told, and
            // the remaining files are not sent.
            if (!children) {
                DoFinalActions(id, false, e.fullName, remote);
                return finish(false);
            }
        } catch (const std::exception &ex) {
            Progress(QString::fromLocal8Bit(ex.what()));
            DoFinalActions(id, false, e.fullName, remote);
            return finish(false);
        }
    }
    return finish(true);
}
