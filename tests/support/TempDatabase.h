#pragma once

#include "core/FibDatabase.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A fresh embedded database in a temporary folder, connected as the process's default database
// for the fixture's life (the previous default comes back afterwards).
class TempDatabase
{
public:
    enum Content { Empty, Schema, SchemaAndDemo };
    explicit TempDatabase(Content content = Empty, const QString &charSet = QStringLiteral("UTF8"));
    ~TempDatabase();
    TempDatabase(const TempDatabase &) = delete;
    TempDatabase &operator=(const TempDatabase &) = delete;

    TFibDatabase &db() { return *m_db; }
    TFibTransaction &tr() { return *m_db->DefaultTransaction(); }
    const QString &path() const { return m_path; }
    // Another connection to the same file (closed with the fixture unless the caller frees it first).
    std::unique_ptr<TFibDatabase> connect(const QString &charSet = QStringLiteral("UTF8")) const;
    // Runs script text (isql syntax) on the database.
    void exec(const QString &script);

    // The project's db/ folder.
    static QString scriptDir();

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<TFibDatabase> m_db;
    TFibDatabase *m_previous = nullptr;
};
