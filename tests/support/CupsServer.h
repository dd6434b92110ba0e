#pragma once

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A print scheduler of the test's own: cupsd with its configuration, spool and socket in a temporary folder,
// reached by the program through CUPS_SERVER (set while the server lives). Each queue is raw and its backend
// writes every job to a file of its own, so a test reads back what reached the queue.
class CupsServer
{
public:
    CupsServer() = default;
    ~CupsServer();
    CupsServer(const CupsServer &) = delete;
    CupsServer &operator=(const CupsServer &) = delete;

    // Starts the scheduler; false with the reason when it cannot run here.
    bool start(QString *why);
    // Adds an enabled queue accepting jobs; false with lpadmin's complaint.
    bool addQueue(const QString &name, QString *why = nullptr);
    // The queue refuses new jobs from now on.
    bool rejectJobs(const QString &name);
    // The files of the jobs the queue printed, oldest first (waits up to timeoutMs for at least count).
    QStringList jobs(const QString &name, int count = 1, int timeoutMs = 10000) const;
    // The text of a printed job (a PDF document), laid out as on paper.
    static QString jobText(const QString &file);
    QString socket() const { return m_dir.filePath(QStringLiteral("cups.sock")); }

private:
    bool admin(const QString &program, const QStringList &args, QString *why = nullptr) const;
    QString jobPrefix(const QString &name) const;
    QTemporaryDir m_dir{QStringLiteral("/tmp/tlcups-XXXXXX")};
    QProcess m_cupsd;
    QHash<QString, int> m_queues;
};
