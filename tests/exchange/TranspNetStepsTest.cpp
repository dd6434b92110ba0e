/*
 * Drives the FTP, SMTP and POP3 steps of a transport script against real server processes on the
 * loopback address, then checks the files on both sides and the texts shown to the user. Each
 * server helper picks its port on construction and has to be started before a step can reach it. A
 * test fills a script row and wraps it in a TNetRun, which adds recording child rows; after run()
 * the recordings tell which files were handled and with what outcome. Server logs and folders
 * accumulate within a test, so later checks build on what earlier runs left behind. The listing
 * and message parsers are also fed directly, without a server.
 */
#include "TransportFixtures.h"

#include "exchange/TranspFiles.h"
#include "exchange/TranspNet.h"

#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
const QString Python = QStringLiteral("/usr/bin/python3");

// A manager with recorders for the success and failure children of row id 1.
struct TNetRun {
    TTestManager t;
    QStringList children;
    std::vector<TScriptRow> rows;
    // Both recorder rows have the step's id as parent. The one with action 0 and type 12 runs on
    // success, the one with action 1 and type 13 on failure. The recorders are installed under
    // those two type numbers and capture this, so the object must stay where it was constructed
    // until the run is over.
    explicit TNetRun(const TScriptRow &step)
    {
        rows = {step, Row(1, 100, step.id, 0, 12), Row(1, 101, step.id, 1, 13)};
        const auto record = [this](const char *kind) {
            return [this, kind](TTranspManager &m, const QString &, const QString &) {
                // last() is the innermost file pair, the one the step is working on. It needs a
                // non-empty list, so a step has to push a pair before it runs its children, even
                // when it failed before reaching a file; that case is recorded as "fail  -> " with
                // two empty names.
                children << QStringLiteral("%1 %2 -> %3")
                                .arg(QLatin1String(kind), m.src_files.last(), m.tgt_files.last());
                return true;
            };
        };
        t.tm.Steps[12] = record("ok");
        t.tm.Steps[13] = record("fail");
    }
    bool run()
    {
        // The rows are handed over here and not in the constructor, so a test can still append
        // children to rows before it calls run().
        t.tm.ScriptDataSet().SetRows(rows);
        return t.tm.ExecuteScript();
    }
    QString shown() const { return t.view.texts.join(QLatin1Char('\n')); }
};

// The port is chosen when the object is built, so host() can go into a script row at any time.
// Members are destroyed in reverse order, which puts peer before the folder it serves.
struct TFtpServer {
    QTemporaryDir dir;
    TTestPeer peer;
    int port = FreePort();
    QString root() const { return dir.filePath(QStringLiteral("root")); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    bool start()
    {
        // The served folder has to exist before the server starts; mkpath creates root and its
        // subfolder in one call. The -D option turns on debug logging, and the command lines it
        // writes, such as "<- EPSV", are what count() looks for. Uploads and deletions need -w,
        // which grants write access.
        QDir().mkpath(root() + QStringLiteral("/in"));
        return peer.Start(Python,
                          {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-D"),
                           QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                           QString::number(port), QStringLiteral("-d"), root(), QStringLiteral("-w"),
                           QStringLiteral("-u"), QStringLiteral("tl"), QStringLiteral("-P"),
                           QStringLiteral("pw-ftp")},
                          port);
    }
    // Counts over the whole log since the server started, so a test that wants the commands of one
    // run has to take the count before it and compare the difference.
    int count(const QString &what) { return peer.Output().count(what); }
};

TScriptRow FtpRow(int type, const QString &host, const QString &src, const QString &dst, int attr)
{
    TScriptRow r = Row(10, 1, 0, 0, type);
    r.Host = host;
    r.Src_Path = src;
    r.Dst_Path = dst;
    r.User_Name = QStringLiteral("tl");
    r.Password = QStringLiteral("pw-ftp");
    r.Attr = attr;
    return r;
}
} // namespace

TEST(TranspFtp, ListingNames)
{
    struct Case {
        const char *line, *name;
        bool dir;
    };
    // Unix lines may lack the group column, and exactly one blank separates the time or year from
    // the name: "2023  lead.txt" therefore yields " lead.txt" with its own leading blank. A link
    // loses its " -> target" part and is not reported as a folder. DOS lines lose a trailing
    // carriage return. A line of unknown form falls back to its last word, which is why "my
    // file.sql" shrinks to "file.sql" there.
    const Case cases[] = {
        {"-rw-r--r--   1 root     root            5 Dec 17 04:00 my file.sql", "my file.sql", false},
        {"-rw-r--r--   1 owner group 5 Jan  2  2023  lead.txt", " lead.txt", false},
        {"drwxr-xr-x 2 ftp 4096 Mar 05 10:00 sub dir", "sub dir", true},
        {"lrwxrwxrwx 1 a b 4 Mar 05 10:00 link name -> target", "link name", false},
        {"03-05-24  10:00AM                 1234 my file.sql\r", "my file.sql", false},
        {"03-05-2024  10:00PM       <DIR>          New Folder", "New Folder", true},
        {"some other form my file.sql", "file.sql", false},
        {"single", "single", false},
        {"", "", false},
    };
    for (const Case &c : cases) {
        bool dir = false;
        EXPECT_EQ(FtpListName(QString::fromUtf8(c.line), &dir), QString::fromUtf8(c.name)) << c.line;
        EXPECT_EQ(dir, c.dir) << c.line;
    }
    // A fixed seed repeats the same 2000 lines on each run, so a failure can be reproduced.
    QRandomGenerator rng(5);
    for (int i = 0; i < 2000; ++i) {
        QString s;
        // Lengths run from 0 to 79. About half of the characters come from the 31 that listings
        // are made of, to get past the first checks of the parser; the rest are arbitrary code
        // units below the surrogate range. The bound 31 has to match the length of the literal.
        for (int k = int(rng.bounded(80)); k > 0; --k)
            s += QChar(char16_t(rng.bounded(2) ? u" -rwxd0123456789:<DIR>AMPJanDec"[rng.bounded(31)]
                                               : char16_t(rng.bounded(1, 0xD7FF))));
        FtpListName(s); // garbage never crashes
    }
}

// The parts depend on each other: the uploads put "my file.sql" on the server, the download
// fetches it while its child deletes it there, and the folder emptied that way serves the next
// case.
TEST(TranspFtp, UploadPassiveAndActiveDownloadWithBlanksAndAHostlessChildOnTheSameLogin)
{
    TFtpServer srv;
    ASSERT_TRUE(srv.start()) << srv.peer.error.toStdString();
    QTemporaryDir local;
    const QString l = local.path();
    WriteFile(l + QStringLiteral("/my file.sql"), "select 1;");
    WriteFile(l + QStringLiteral("/b.txt"), "bbb");

    // Upload: passive with Attr bit 1, active without.
    for (int attr : {2, 0}) {
        // The log still holds the commands of the previous round, so the counts before the run
        // serve as a baseline.
        const int pasv = srv.count(QStringLiteral("<- EPSV")), port = srv.count(QStringLiteral("<- PORT"));
        TNetRun up(FtpRow(6, srv.host(), l + QStringLiteral("\\*.*"), QStringLiteral("/in/"), attr));
        EXPECT_TRUE(up.run()) << up.shown().toStdString();
        EXPECT_EQ(ReadAll(srv.root() + QStringLiteral("/in/my file.sql")), "select 1;");
        EXPECT_EQ(up.children.size(), 2);
        // Membership is checked instead of position, so the order in which the two files are sent
        // does not matter.
        EXPECT_TRUE(up.children.contains(QStringLiteral("ok %1/b.txt -> /in/b.txt").arg(l)));
        // Each of the two files needs one data connection. With attr 2 the log must gain two EPSV
        // and no PORT, with attr 0 the reverse. WaitCount gives the server time to write its log;
        // where no new entry is expected, the baseline is already reached and it returns at once.
        EXPECT_EQ(srv.peer.WaitCount(QStringLiteral("<- EPSV"), pasv + (attr ? 2 : 0)) - pasv, attr ? 2 : 0);
        EXPECT_EQ(srv.peer.WaitCount(QStringLiteral("<- PORT"), port + (attr ? 0 : 2)) - port, attr ? 0 : 2);
        EXPECT_TRUE(up.shown().contains(QStringLiteral("FTP: Uploading file b.txt")));
        EXPECT_FALSE(up.shown().contains(QStringLiteral("pw-ftp")));
        // Leaves "my file.sql" as the only file on the server. The second round thus creates b.txt
        // anew but uploads "my file.sql" over an existing copy, and the download below finds a
        // single file.
        QFile::remove(srv.root() + QStringLiteral("/in/b.txt"));
    }

    // Download with a mask matched here, the whole name kept; a host-less child deletes each file on the
    // parent's connection.
    const int logins = srv.peer.WaitCount(QStringLiteral("logged in"), 2);
    // The mask is in upper case and the file name in lower case, so matching has to ignore case.
    // The backslash turns into a slash, giving "in/my file.sql", and the target counts as a folder
    // although it has no trailing separator.
    TNetRun down(FtpRow(7, srv.host(), QStringLiteral("in\\*.SQL"), l + QStringLiteral("\\got"), 2));
    // %SourceFile1 stands for the innermost source file, here "in/my file.sql". The empty host
    // makes the row use the connection its parent has open.
    TScriptRow del = FtpRow(11, QString(), QStringLiteral("%SourceFile1"), QString(), 2);
    // Parent 1 and the unchanged action 0 make this a success child. Its num 2 places it after the
    // recorder, which has num 1.
    del.num = 2;
    del.id = 5;
    del.parent = 1;
    down.rows.push_back(del);
    EXPECT_TRUE(down.run()) << down.shown().toStdString();
    EXPECT_EQ(ReadAll(l + QStringLiteral("/got/my file.sql")), "select 1;");
    EXPECT_EQ(down.children, QStringList{QStringLiteral("ok in/my file.sql -> %1/got/my file.sql").arg(l)});
    EXPECT_FALSE(QFile::exists(srv.root() + QStringLiteral("/in/my file.sql")));
    // Asks for one login more than allowed, so the call waits the full 300 ms for a second login
    // that must not come. A difference of 1 then shows that the child did not log in by itself.
    EXPECT_EQ(srv.peer.WaitCount(QStringLiteral("logged in"), logins + 2, 300) - logins, 1);
    // Hidden files are listed as well, so a temporary file left by the download would fail the
    // comparison.
    EXPECT_EQ(QDir(l + QStringLiteral("/got")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"my file.sql"});

    // No file part: the mask "*.*"; an empty folder downloads nothing and succeeds.
    TNetRun all(FtpRow(7, srv.host(), QStringLiteral("/in/"), l + QStringLiteral("/all/"), 2));
    EXPECT_TRUE(all.run()) << all.shown().toStdString();
    EXPECT_TRUE(all.children.isEmpty());

    // A folder the server does not have: the step fails with the server's text and the failure children.
    TNetRun missing(FtpRow(7, srv.host(), QStringLiteral("/nowhere/*.*"), l + QStringLiteral("/m/"), 2));
    EXPECT_FALSE(missing.run());
    EXPECT_TRUE(missing.shown().contains(QStringLiteral("FTP: "))) << missing.shown().toStdString();
    // Only the failure recorder may run; a success child next to it would make the size 2.
    EXPECT_EQ(missing.children.size(), 1);

    // A server that is not there fails the connection with a text and the failure children.
    TNetRun refused(FtpRow(6, QStringLiteral("127.0.0.1:%1").arg(FreePort()), l + QStringLiteral("/b.txt"),
                           QStringLiteral("/in"), 2));
    EXPECT_FALSE(refused.run());
    EXPECT_EQ(refused.children, QStringList{QStringLiteral("fail  -> ")});
    EXPECT_TRUE(refused.shown().contains(QStringLiteral("FTP: Connecting to host")));
}

TEST(TranspFtp, AKilledDownloadLeavesNoFileUnderItsFinalNameAndTheNextRunSucceeds)
{
    TFtpServer srv;
    ASSERT_TRUE(srv.start()) << srv.peer.error.toStdString();
    // 8 MiB keep the transfer going long enough for the watcher to catch it between the first
    // bytes and the end.
    WriteFile(srv.root() + QStringLiteral("/in/big.bin"), QByteArray(8 * 1024 * 1024, 'z'));
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("big.bin"));
    // Builds a fresh run on each call, because it is executed twice: first in the forked child
    // that gets killed, then in the test process itself.
    const auto download = [&] {
        TNetRun r(FtpRow(7, srv.host(), QStringLiteral("in/big.bin"), local.path(), 2));
        return r.run();
    };
    const QString temp = TransportTempName(target);
    // A temporary file larger than zero proves that data was arriving when the child was killed. A
    // kill before that moment would pass the next check without testing anything.
    EXPECT_TRUE(KillChildWhen([&] { download(); }, [&] { return QFileInfo(temp).size() > 0; }, 20000));
    EXPECT_FALSE(QFile::exists(target));
    // The repeat starts with whatever the killed run left on disk, so a partial temporary file
    // must not block it or end up in the result. The size check afterwards confirms the complete 8
    // MiB.
    EXPECT_TRUE(download());
    EXPECT_EQ(QFileInfo(target).size(), 8 * 1024 * 1024);
}

namespace
{
// The Mailbox handler stores each accepted message as one file in a Maildir, so a test can read
// back exactly what was sent. The -n option keeps the server from trying to change its user, which
// would need root.
struct TSmtpServer {
    QTemporaryDir dir;
    TTestPeer peer;
    int port = FreePort();
    QString maildir() const { return dir.filePath(QStringLiteral("maildir")); }
    bool start()
    {
        return peer.Start(Python,
                          {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"),
                           QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(port),
                           QStringLiteral("-c"), QStringLiteral("aiosmtpd.handlers.Mailbox"), maildir()},
                          port);
    }
    // Gives the paths in whatever order the directory iterator finds them, and an empty list while
    // the folder does not exist yet. Callers must not rely on the order.
    QStringList messages() const
    {
        QStringList out;
        QDirIterator it(maildir() + QStringLiteral("/new"), QDir::Files);
        while (it.hasNext())
            out << it.next();
        return out;
    }
};
} // namespace

TEST(TranspMail, SendOneMessagePerFileWithItsAttachment)
{
    TSmtpServer srv;
    ASSERT_TRUE(srv.start()) << srv.peer.error.toStdString();
    QTemporaryDir local;
    const QString l = local.path();
    WriteFile(l + QStringLiteral("/1.cab"), QByteArray(3000, '\x01'));
    WriteFile(l + QStringLiteral("/2.cab"), "two");
    WriteFile(l + QStringLiteral("/отчёт.cab"), "three");
    TScriptRow r = Row(10, 1, 0, 0, 4);
    r.Host = QStringLiteral("127.0.0.1");
    r.Port = srv.port;
    r.Src_Path = l + QStringLiteral("\\*.CAB");
    r.Send_Addr = QStringLiteral("venue@example.org");
    r.Send_Name = QStringLiteral("Кафе");
    r.Recv_Addr = QStringLiteral("office@example.org");
    TNetRun run(r);
    EXPECT_TRUE(run.run()) << run.shown().toStdString();
    EXPECT_EQ(run.children.size(), 3);
    // Sending has no target file, so the right side of the recorded pair stays empty.
    EXPECT_TRUE(run.children.contains(QStringLiteral("ok %1/2.cab -> ").arg(l)));

    QStringList got;
    // The server may still be writing when the run returns, so this polls for up to 2 s, 200
    // rounds of 10 ms.
    for (int waited = 0; waited < 2000 && srv.messages().size() < 3; waited += 10)
        QThread::msleep(10);
    for (const QString &m : srv.messages()) {
        const QByteArray raw = ReadAll(m);
        EXPECT_TRUE(raw.contains("Subject: Kerrovane auto e-mail"));
        std::vector<TMailAttachment> parts;
        QString error;
        ASSERT_TRUE(ParseMailAttachments(raw, parts, &error)) << error.toStdString();
        ASSERT_EQ(parts.size(), 1u);
        got << parts[0].name;
        // The name taken from the message selects the local file to compare with, which ties name
        // and content together: an attachment sent under another file's name would fail here.
        EXPECT_EQ(parts[0].data, ReadAll(l + QLatin1Char('/') + parts[0].name));
    }
    // Sorting makes the comparison independent of the order in which the folder lists the
    // messages.
    got.sort();
    EXPECT_EQ(got, (QStringList{"1.cab", "2.cab", "отчёт.cab"}));

    // No server: the connection fails with a text and the failure children.
    TScriptRow down = r;
    down.Port = FreePort();
    TNetRun failed(down);
    EXPECT_FALSE(failed.run());
    EXPECT_EQ(failed.children, QStringList{QStringLiteral("fail  -> ")});
    EXPECT_TRUE(failed.shown().contains(QStringLiteral("SMTP: Connecting to host 127.0.0.1")));
}

namespace
{
// dovecot's POP3 service with a private configuration in a temporary folder, as the test's user; under root
// with the package's unprivileged users.
struct TPop3Server {
    QTemporaryDir dir;
    TTestPeer peer;
    int port = FreePort();
    QString mailbox() const { return dir.filePath(QStringLiteral("mail/tl")); }
    // Writes a configuration, a password file and an empty Maildir into the temporary folder, then
    // runs the server on them. The accounts depend on who runs the test, because only root can
    // switch to other users.
    bool start()
    {
        const QString d = dir.path();
        // A temporary folder is created for its owner alone. Under root the server's processes run
        // as other users and could not reach the configuration's paths without these read and
        // search rights.
        QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        for (const char *sub : {"run", "mail/tl/new", "mail/tl/cur", "mail/tl/tmp"})
            QDir().mkpath(d + QLatin1Char('/') + QLatin1String(sub));
        QString user = QString::fromLocal8Bit(qgetenv("USER"));
        uint uid = ::getuid(), gid = ::getgid();
        QString internalUser, loginUser, internalGroup = QStringLiteral("dovecot");
        // From here on uid and gid mean the owner of the mail and no longer the user running the
        // test, which is why ::getuid() is asked again further down.
        if (uid == 0) {
            internalUser = QStringLiteral("dovecot");
            loginUser = QStringLiteral("dovenull");
            // Joins the two outputs with a blank, so "101 103" would give uid 101 and gid 103
            // below.
            const QByteArray id = [] {
                QProcess p;
                p.start(QStringLiteral("id"), {QStringLiteral("-u"), QStringLiteral("dovecot")});
                p.waitForFinished(3000);
                const QByteArray u = p.readAll().trimmed();
                p.start(QStringLiteral("id"), {QStringLiteral("-g"), QStringLiteral("dovecot")});
                p.waitForFinished(3000);
                return u + ' ' + p.readAll().trimmed();
            }();
            uid = id.split(' ').value(0).toUInt();
            gid = id.split(' ').value(1).toUInt();
        } else {
            // Without root no user change is possible, so the current user and group take over
            // each role the server wants to fill.
            QProcess p;
            p.start(QStringLiteral("id"), {QStringLiteral("-un")});
            p.waitForFinished(3000);
            user = QString::fromLocal8Bit(p.readAll().trimmed());
            internalUser = loginUser = user;
            p.start(QStringLiteral("id"), {QStringLiteral("-gn")});
            p.waitForFinished(3000);
            internalGroup = QString::fromLocal8Bit(p.readAll().trimmed());
        }
        // The first arg call fills %1 to %3, and each later call fills the lowest number left: uid
        // %4, gid %5, port %6 and the group %7. The %u is no marker for arg and reaches dovecot,
        // which puts the login name there. The empty chroot lines are needed because chroot
        // requires root, first_valid_uid admits low system ids, and the zero failure delay keeps
        // the wrong-password case quick.
        const QString conf =
            QStringLiteral(
                "base_dir = %1/run\nlog_path = %1/dovecot.log\nprotocols = pop3\nlisten = 127.0.0.1\n"
                "ssl = no\ndisable_plaintext_auth = no\nauth_mechanisms = plain login\nauth_failure_delay = "
                "0\n"
                "default_internal_user = %2\ndefault_internal_group = %7\ndefault_login_user = %3\n"
                "first_valid_uid = 1\nmail_location = maildir:%1/mail/%u\n"
                "passdb {\n driver = passwd-file\n args = %1/passwd\n}\n"
                "userdb {\n driver = static\n args = uid=%4 gid=%5 home=%1/mail/%u\n}\n"
                "service pop3-login {\n chroot =\n inet_listener pop3 {\n  address = 127.0.0.1\n"
                "  port = %6\n }\n}\nservice anvil {\n chroot =\n}\nservice imap-login {\n chroot =\n}\n")
                .arg(d, internalUser, loginUser)
                .arg(uid)
                .arg(gid)
                .arg(port)
                .arg(internalGroup);
        WriteFile(d + QStringLiteral("/dovecot.conf"), conf.toUtf8());
        // Only the name and password are filled in; uid, gid and home come from the static userdb
        // entry.
        WriteFile(d + QStringLiteral("/passwd"), "tl:{PLAIN}pw-pop::::::\n");
        // Root created the folders, but the mail process runs under uid and gid and has to move
        // and delete messages in them.
        if (::getuid() == 0) {
            QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(uid).arg(gid),
                               d + QStringLiteral("/mail")});
        }
        // With -F dovecot stays in the foreground, so the process held by peer is the server
        // itself and a signal sent to it ends the service.
        return peer.Start(QStringLiteral("/usr/sbin/dovecot"),
                          {QStringLiteral("-F"), QStringLiteral("-c"), d + QStringLiteral("/dovecot.conf")},
                          port);
    }
    // Delivers by placing a file straight into the Maildir's new folder. Names must differ between
    // messages, since an existing file would be overwritten.
    void put(const QString &name, const QByteArray &message)
    {
        const QString f = mailbox() + QStringLiteral("/new/") + name;
        WriteFile(f, message);
        if (::getuid() == 0)
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("dovecot:dovecot"), f});
    }
    // Looks in both folders because the server moves a message from new to cur once it has seen
    // it; counting new alone would take such a message for a deleted one.
    int waiting() const
    {
        return QDir(mailbox() + QStringLiteral("/new")).entryList(QDir::Files).size() +
               QDir(mailbox() + QStringLiteral("/cur")).entryList(QDir::Files).size();
    }
};

// Expects the concatenated results of Attachment(), each opening with its own "--BB" line, and
// adds the closing "--BB--". Empty parts give a plain text message that is not multipart at all.
QByteArray Mail(const QByteArray &parts)
{
    QByteArray m =
        "From: office@example.org\r\nTo: venue@example.org\r\nSubject: data\r\nMIME-Version: 1.0\r\n";
    if (parts.isEmpty())
        return m + "Content-Type: text/plain\r\n\r\nno files today\r\n";
    return m +
           "Content-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n--BB\r\nContent-Type: "
           "text/plain\r\n\r\nhello\r\n" +
           parts + "--BB--\r\n";
}

// The disposition goes into the header unchanged, so a test controls the quoting, the encoding and
// any path inside the file name.
QByteArray Attachment(const QByteArray &disposition, const QByteArray &data)
{
    return "--BB\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; " +
           disposition + "\r\n\r\n" + data.toBase64() + "\r\n";
}

TScriptRow Pop3Row(const TPop3Server &srv, const QString &dst)
{
    TScriptRow r = Row(10, 1, 0, 0, 5);
    r.Host = QStringLiteral("127.0.0.1");
    r.Port = srv.port;
    r.Dst_Path = dst;
    r.User_Name = QStringLiteral("tl");
    r.Password = QStringLiteral("pw-pop");
    return r;
}
} // namespace

TEST(TranspMail, ReceiveSavesAttachmentsByBareNamesAndRemovesOnlyHandledMessages)
{
    TPop3Server srv;
    ASSERT_TRUE(srv.start()) << srv.peer.error.toStdString()
                             << ReadAll(srv.dir.filePath("dovecot.log")).data();
    QTemporaryDir local;
    const QString l = local.path();

    // An empty mailbox: success without children.
    TNetRun empty(Pop3Row(srv, l + QStringLiteral("\\in")));
    EXPECT_TRUE(empty.run()) << empty.shown().toStdString();
    EXPECT_TRUE(empty.children.isEmpty());

    // In the header the first name reads ..\\..\\evil/report.cab in quotes, with each backslash
    // escaped. Both kinds of separator have to be cut off to leave report.cab. The second name
    // uses the percent-encoded UTF-8 form and must come out as отчёт.txt.
    srv.put(QStringLiteral("1.m"),
            Mail(Attachment("filename=\"..\\\\..\\\\evil/report.cab\"", "R1") +
                 Attachment("filename*=utf-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.txt", "R2")));
    srv.put(QStringLiteral("2.m"), Mail(QByteArray()));
    TNetRun run(Pop3Row(srv, l + QStringLiteral("\\in")));
    EXPECT_TRUE(run.run()) << run.shown().toStdString();
    EXPECT_EQ(ReadAll(l + QStringLiteral("/in/report.cab")), "R1");
    EXPECT_EQ(ReadAll(l + QStringLiteral("/in/отчёт.txt")), "R2");
    EXPECT_EQ(QDir(l + QStringLiteral("/in")).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // The children follow the order of the parts in the message. Their source side is empty, as an
    // attachment has no source file.
    EXPECT_EQ(run.children, (QStringList{QStringLiteral("ok  -> %1/in/report.cab").arg(l),
                                         QStringLiteral("ok  -> %1/in/отчёт.txt").arg(l)}));
    EXPECT_EQ(srv.waiting(), 0); // both removed, the one without attachments too
    EXPECT_FALSE(run.shown().contains(QStringLiteral("pw-pop")));

    // A message whose attachment cannot be saved stays on the server; so does one whose name is refused.
    srv.put(QStringLiteral("3.m"), Mail(Attachment("filename=\"x.cab\"", "X")));
    WriteFile(l + QStringLiteral("/blocked"), "a file where the folder should be");
    TNetRun blocked(Pop3Row(srv, l + QStringLiteral("/blocked")));
    EXPECT_FALSE(blocked.run());
    EXPECT_EQ(srv.waiting(), 1);
    srv.put(QStringLiteral("4.m"), Mail(Attachment("filename=\"..\"", "Y")));
    // Both messages wait at this point. The run has to save and remove 3.m and still report
    // failure because of 4.m.
    TNetRun refused(Pop3Row(srv, l + QStringLiteral("/ok")));
    EXPECT_FALSE(refused.run());
    EXPECT_TRUE(refused.shown().contains(QStringLiteral("attachment name refused")))
        << refused.shown().toStdString();
    EXPECT_EQ(srv.waiting(), 1); // 3.m was handled by this run, 4.m stays
    EXPECT_EQ(ReadAll(l + QStringLiteral("/ok/x.cab")), "X");

    // A wrong password: the connection error and the failure children.
    TScriptRow wrong = Pop3Row(srv, l + QStringLiteral("/w"));
    wrong.Password = QStringLiteral("nope-nope");
    TNetRun denied(wrong);
    EXPECT_FALSE(denied.run());
    EXPECT_TRUE(denied.shown().contains(QStringLiteral("POP3: Connecting error. ")))
        << denied.shown().toStdString();
    EXPECT_EQ(denied.children, QStringList{QStringLiteral("fail  -> ")});
}

TEST(TranspMail, MalformedMessagesNeverCrashTheParser)
{
    // The undamaged message is parsed first, to be sure that the rounds below start from input the
    // parser accepts.
    const QByteArray good = Mail(Attachment("filename=\"a.cab\"", QByteArray(500, 'q')));
    std::vector<TMailAttachment> parts;
    QString error;
    ASSERT_TRUE(ParseMailAttachments(good, parts, &error));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].data, QByteArray(500, 'q'));
    QRandomGenerator rng(9);
    for (int round = 0; round < 500; ++round) {
        QByteArray bad = good;
        if (round % 3 == 0)
            bad.truncate(int(rng.bounded(bad.size())));
        for (int k = 0; k < 6; ++k)
            bad[int(rng.bounded(bad.size()))] = char(rng.bounded(256));
        // The result is ignored on purpose: a changed byte in the text "hello" leaves a readable
        // message, while one in a header may not. What counts is that the call returns.
        ParseMailAttachments(bad, parts, &error);
    }
    // Empty input may be accepted or rejected, but not accepted with attachments. The vector is
    // reused from the rounds above, so leftovers would show if the parser reported success without
    // clearing it.
    EXPECT_FALSE(ParseMailAttachments(QByteArray(), parts, &error) && !parts.empty());
}
