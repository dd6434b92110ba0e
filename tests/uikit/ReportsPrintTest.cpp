#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/ReportTestUtil.h"
#include "uikit/eReports.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A CUPS scheduler of the test's own: its configuration, spool and socket in a temporary folder, and one
// raw queue whose backend writes every job to a file.
class CupsServer
{
public:
    bool start(QString *why)
    {
        if (QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/usr/bin"}).isEmpty() ||
            QStandardPaths::findExecutable("lpadmin").isEmpty()) {
            *why = "cupsd or lpadmin is not installed";
            return false;
        }
        if (geteuid() != 0) {
            *why = "the scheduler of the test runs as root";
            return false;
        }
        const QString d = m_dir.path();
        // the backend runs as an unprivileged user: it must reach the folder
        ::chmod(d.toLocal8Bit().constData(), 0777);
        for (const char *sub : {"root", "spool", "cache", "state", "log", "bin/backend"})
            QDir(d).mkpath(sub);
        ::chmod(QDir(d).filePath("spool").toLocal8Bit().constData(), 0777);
        for (const char *link : {"filter", "daemon", "notifier"})
            QFile::link(QStringLiteral("/usr/lib/cups/") + link,
                        QDir(d).filePath(QStringLiteral("bin/") + link));
        write("bin/backend/tofile",
              "#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct tofile \"Unknown\" \"File\"'; exit 0; }\n"
              "out=\"${DEVICE_URI#tofile:}\"\n"
              "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
              "mv \"$out.part\" \"$out\"\n");
        ::chmod(QDir(d).filePath("bin/backend/tofile").toLocal8Bit().constData(), 0755);
        write("cupsd.conf",
              QStringLiteral("Listen %1\nLogLevel warn\nErrorLog %2/log/error_log\nWebInterface No\n"
                             "Browsing No\nDefaultAuthType None\n<Location />\n  Order allow,deny\n"
                             "  Allow all\n</Location>\n<Location /admin>\n  Order allow,deny\n"
                             "  Allow all\n</Location>\n")
                  .arg(socket(), d));
        write("cups-files.conf",
              QStringLiteral(
                  "FileDevice Yes\nServerRoot %1/root\nServerBin %1/bin\nRequestRoot %1/spool\n"
                  "CacheDir %1/cache\nStateDir %1/state\nTempDir %1/spool\nErrorLog %1/log/error_log\n"
                  "AccessLog %1/log/access_log\nPageLog %1/log/page_log\nUser nobody\nGroup nogroup\n"
                  "SystemGroup root\n")
                  .arg(d));
        m_cupsd.start(
            "cupsd", {"-f", "-c", QDir(d).filePath("cupsd.conf"), "-s", QDir(d).filePath("cups-files.conf")});
        if (!m_cupsd.waitForStarted(5000)) {
            *why = "cupsd did not start";
            return false;
        }
        // ready once the socket answers
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(socket()) && !deadline.hasExpired())
            QThread::msleep(50);
        QProcess lpadmin;
        lpadmin.start("lpadmin",
                      {"-h", socket(), "-p", "tl_test", "-E", "-v", "tofile:" + jobFile(), "-m", "raw"});
        lpadmin.waitForFinished(10000);
        if (lpadmin.exitCode() != 0) {
            *why = "lpadmin: " + QString::fromLocal8Bit(lpadmin.readAllStandardError());
            return false;
        }
        qputenv("CUPS_SERVER", socket().toLocal8Bit());
        return true;
    }
    ~CupsServer()
    {
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(5000))
                m_cupsd.kill();
        }
        qunsetenv("CUPS_SERVER");
    }
    QString socket() const { return m_dir.filePath("cups.sock"); }
    QString jobFile() const { return m_dir.filePath("job.out"); }

private:
    void write(const QString &name, const QString &text)
    {
        QFile f(m_dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    QTemporaryDir m_dir{QStringLiteral("/tmp/tlcups-XXXXXX")};
    QProcess m_cupsd;
};

// Output kind 2: the bill prints on the report's printer without a dialog, and the job reaches the queue.
TEST(ReportsPrint, BillPrintsThroughCups)
{
    CupsServer cups;
    QString why;
    if (!cups.start(&why))
        GTEST_SKIP() << why.toStdString();
    TempDatabase db(TempDatabase::SchemaAndDemo);
    db.exec(R"(
insert into jrn_hd_checks (id, doc_type, num, open_time, ws_id, currency_id, employee_id, table_id, persons, discount, type_price_id)
  values (1, 0, '1042', '2026-12-17 19:05:00', 1, 1, 22, 5, 3, 0, 3);
insert into jrn_rc_checks (id, doc_id, assort_id, ord, cnt, origin_price, price, summa, discount, print_to_depart_id, department_id, to_print)
  values (1, 1, 101, 1, 2, 85, 85, 170, 0, 10, 10, 1);
commit;
)");
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    TReportsFrm frm;
    frm.Connect(&db.db());
    TfrxReport *rep = frm.Prepare(nullptr, frm.ReportByName("Счет"));
    ASSERT_NE(rep, nullptr);
    rep->PrinterName = "tl_test";
    frm.InitParamByName(rep, "doc_id", 1);
    ASSERT_TRUE(frm.Execute(rep, 2)) << boxes.lastText().toStdString();
    EXPECT_EQ(frm.reportList().Count(), 0); // printed and released
    EXPECT_EQ(Db::SelectOne("select print_cnt from jrn_hd_checks where id = 1")->value("print_cnt").toInt(),
              1);

    QDeadlineTimer deadline(30000);
    while (!QFile::exists(cups.jobFile()) && !deadline.hasExpired())
        QThread::msleep(100);
    ASSERT_TRUE(QFile::exists(cups.jobFile())) << "no job reached the queue";
    const QString text = PdfText(cups.jobFile());
    EXPECT_TRUE(text.contains("1042")) << text.toStdString();
    EXPECT_TRUE(text.contains("170,00") || text.contains("170.00")) << text.toStdString();
}

} // namespace
