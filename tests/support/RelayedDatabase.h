#pragma once

#include "core/ConnectionWatch.h"
#include "core/FibDatabase.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/TcpRelay.h"
#include "tests/support/TempDatabase.h"

#include <QFile>

#include <memory>

// A workstation on the test server: a copy of a fixture database in the server's folder, reached through a
// relay that cuts the connection at chosen moments, watched as the program watches its connection, and the
// program's database while it lives. ok() is false when the server could not start.
class RelayedDatabase
{
public:
    RelayedDatabase(TempDatabase::Content content, const QString &file)
    {
        FirebirdTestServer &server = FirebirdTestServer::instance();
        if (!server.running() && !server.start())
            return;
        {
            TempDatabase source(content);
            source.db().Close();
            QFile::remove(server.localPath(file));
            if (!QFile::copy(source.path(), server.localPath(file)))
                return;
        }
        relay = std::make_unique<TcpRelay>(server.port());
        db.DataBaseName = QString::fromStdString(relay->databaseName(server.localPath(file).toStdString()));
        db.UserName = server.adminUser();
        db.Password = server.adminPassword();
        db.Open();
        watch = std::make_unique<TConnectionWatch>(&db);
        m_previous = TFibDatabase::defaultDatabase();
        TFibDatabase::setDefaultDatabase(&db);
        m_ok = true;
    }
    ~RelayedDatabase()
    {
        if (m_ok)
            TFibDatabase::setDefaultDatabase(m_previous);
    }
    RelayedDatabase(const RelayedDatabase &) = delete;
    RelayedDatabase &operator=(const RelayedDatabase &) = delete;

    bool ok() const { return m_ok; }
    // The commit of the next unit of work begun on the connection reaches the server; its reply is lost and
    // the connection reset cutAfterMs after the reply was held back. Once.
    void loseNextCommitReply(int cutAfterMs = 150)
    {
        QObject::connect(
            &db, &TFibDatabase::unitBegun, &db,
            [this, cutAfterMs] {
                QObject::connect(db.unitTransaction(), &TFibTransaction::beforeEnd,
                                 [this, cutAfterMs] { relay->dropNextReplyAndCut(cutAfterMs); });
                ++commitsLost;
            },
            Qt::SingleShotConnection);
    }
    int commitsLost = 0;

    std::unique_ptr<TcpRelay> relay;
    TFibDatabase db;
    std::unique_ptr<TConnectionWatch> watch;

private:
    bool m_ok = false;
    TFibDatabase *m_previous = nullptr;
};
