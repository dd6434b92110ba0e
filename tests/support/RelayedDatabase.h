#pragma once

#include "core/ConnectionWatch.h"
#include "core/DbBootstrap.h"
#include "core/FibDatabase.h"
#include "core/GeneralUtils.h"
#include "tests/support/FirebirdTestServer.h"
#include "tests/support/TcpRelay.h"
#include "tests/support/TempDatabase.h"

#include <QFile>

#include <functional>
#include <memory>

// A workstation on the test server: a copy of a fixture database in the server's folder, reached through a
// relay that cuts the connection at chosen moments, watched as the program watches its connection, and the
// program's database while it lives. ok() is false when the server could not start.
class RelayedDatabase
{
public:
    // workstationLogin: connected as a till is, with the workstation login (made a user of the server with
    // the rights the database grants it), not as the server's administrator.
    RelayedDatabase(TempDatabase::Content content, const QString &file, bool workstationLogin = false)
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
        if (workstationLogin) {
            db.UserName = QStringLiteral("CASHIER");
            db.Password = MakeDbPassword(QStringLiteral("cashier"));
            DbBootstrap::ensureServerLogin(server.databaseName(file), server.adminUser(), server.adminPassword(),
                                           db.UserName, db.Password);
        }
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
        atNextCommit([this, cutAfterMs] { relay->dropNextReplyAndCut(cutAfterMs); }, &commitsLost);
    }
    int commitsLost = 0;
    // The commit of the next unit of work begun on the connection never reaches the server; the connection is
    // reset cutAfterMs after it was held back. Once.
    void dropNextCommit(int cutAfterMs = 150)
    {
        atNextCommit([this, cutAfterMs] { relay->dropNextRequestAndCut(cutAfterMs); });
    }
    // The commit of the next unit of work and its reply pass; the connection is reset cutAfterMs after the
    // reply came, whatever the program reads meanwhile. Once.
    void cutAfterNextCommit(int cutAfterMs)
    {
        atNextCommit([this, cutAfterMs] { relay->passNextReplyAndCut(cutAfterMs); });
    }

    std::unique_ptr<TcpRelay> relay;
    TFibDatabase db;
    std::unique_ptr<TConnectionWatch> watch;

private:
    // counted: incremented when the unit begins (the arming was used).
    void atNextCommit(const std::function<void()> &arm, int *counted = nullptr)
    {
        QObject::connect(
            &db, &TFibDatabase::unitBegun, &db,
            [this, arm, counted] {
                QObject::connect(db.unitTransaction(), &TFibTransaction::beforeEnd, arm);
                if (counted)
                    ++*counted;
            },
            Qt::SingleShotConnection);
    }
    bool m_ok = false;
    TFibDatabase *m_previous = nullptr;
};
