/*
 * Runs each exchange test against a live local simulator, with process-wide state pointed at a
 * temporary folder. The constructor starts the simulator before filling in Settings, because the
 * port is known only from start(). client() then copies that port into every TSockSync it builds,
 * so tests never pass addresses around. The destructor puts the globals back before the members
 * they refer to are destroyed.
 */
#pragma once

#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/UiServices.h"
#include "exchange/SockSync.h"
#include "tests/exchange/sim/SyncSimulator.h"
#include "tests/support/TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A program folder with its "data" folder, the simulator on loopback, scripted message boxes, and settings
// that point the exchange at both; with a database, the demo venue in a fresh embedded database.
class ExchangeFixture : public ::testing::Test
{
protected:
    explicit ExchangeFixture(bool database = true)
    {
        QDir(m_dir.path()).mkdir(QStringLiteral("data"));
        setProgramFolder(m_dir.path());
        m_port = sim.start();
        Settings::SyncURL = QStringLiteral("127.0.0.1");
        Settings::SyncPort = QString::number(m_port);
        if (database) {
            m_db = std::make_unique<TempDatabase>(TempDatabase::SchemaAndDemo);
            Settings::DatabaseName = m_db->path();
        }
    }
    ~ExchangeFixture() override
    {
        sim.stop();
        setProgramFolder(QString());
        Settings::SyncURL.clear();
        Settings::SyncPort = QStringLiteral("1024");
        Settings::DatabaseName.clear();
    }

    // Init() needs both init and a database; without either, the client comes back with DbName
    // unset and no error. The caller owns the result.
    std::unique_ptr<TSockSync> client(bool init = false)
    {
        auto c = std::make_unique<TSockSync>();
        c->RemoteIP = QStringLiteral("127.0.0.1");
        c->Port = m_port;
        c->EmployeeID = QStringLiteral("7");
        c->ReadTimeoutMs = 1500;
        c->LogFileName = QDir(m_dir.path()).filePath(QStringLiteral("sync_log.txt"));
        if (init && m_db) {
            c->DbName = m_db->path();
            c->Init();
        }
        return c;
    }
    QString dataFile(const QString &name) const
    {
        return QDir(m_dir.path()).filePath(QStringLiteral("data/") + name);
    }
    // A missing file and an empty one both give an empty array, so test for existence separately
    // where it matters.
    QByteArray readFile(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString log() const
    {
        return QString::fromLatin1(readFile(QDir(m_dir.path()).filePath(QStringLiteral("sync_log.txt"))));
    }
    // Only for a fixture built with database = true; otherwise m_db is null.
    TempDatabase &db() { return *m_db; }

    QTemporaryDir m_dir;
    SyncSimulator sim;
    quint16 m_port = 0;
    std::unique_ptr<TempDatabase> m_db;
    ScriptedMessageBoxes boxes;
    // Declared after boxes, whose address it holds, so it is destroyed first.
    ScopedMessageBoxes scopedBoxes{&boxes};
};
