#pragma once

#include <QString>
#include <QTemporaryDir>

// A private Firebird server on loopback for the tests of one program (scripts/firebird-test-server.sh): its
// own folder, port, lock folder and security database. Started on first use, stopped when the program ends.
class FirebirdTestServer
{
public:
    static FirebirdTestServer &instance();

    bool running() const { return m_running; }
    const QString &error() const { return m_error; }
    int port() const { return m_port; }
    QString adminUser() const { return QStringLiteral("SYSDBA"); }
    QString adminPassword() const { return QStringLiteral("test-admin-13"); }
    // The server-side path of a database file in the server's data folder, and its name for a client.
    QString localPath(const QString &file) const;
    QString databaseName(const QString &file) const;

    // Removes a user of the server when it has one (a login that an earlier test made with its own password).
    void dropUser(const QString &user);

    // Kills the server at once (as a crash would) / starts it again on the same port.
    void kill();
    // Stops the server process without ending it (SIGSTOP: its sockets stay open and never answer) / lets it
    // go on (SIGCONT).
    void pause();
    void resume();
    bool start();
    void stop();

    ~FirebirdTestServer();

private:
    FirebirdTestServer();
    int pid() const;
    bool script(const QStringList &args);
    QTemporaryDir m_dir;
    int m_port = 0;
    bool m_running = false;
    QString m_error;
};
