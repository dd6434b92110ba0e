#pragma once

#include "tests/support/QtPrinters.h"

#include "core/DbErrorText.h"
#include "core/LocaleText.h"
#include "core/Messages.h"
#include "core/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <ostream>

// A temporary program folder with an optional "locale.s3db" holding language tables; the process-wide
// localisation state is restored after each test.
class LocaleStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Start from the program's initial state whatever a test before this one left behind.
        CloseLocaleStore();
        SetLocaleLanguage(QStringLiteral("RU"));
        setProgramFolder(m_dir.path());
    }
    void TearDown() override
    {
        CloseLocaleStore();
        SetLocaleLanguage(QStringLiteral("RU"));
        setProgramFolder(QString());
        ResetMessages();
        LoadDbErrorTexts();
    }

    QString storePath() const { return m_dir.filePath(QStringLiteral("locale.s3db")); }

    // Creates the store with one table per language, as a translator's tool would.
    void createStore(const QStringList &languages)
    {
        for (const QString &lang : languages)
            exec(QStringLiteral("create table %1 (module text, string_id integer, string_nm text, text text, "
                                "origin text, object_type text)")
                     .arg(lang));
    }

    // Runs a statement on the store through a connection of the test's own.
    QList<QVariantList> exec(const QString &sql, const QVariantList &binds = {})
    {
        QList<QVariantList> rows;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test_locale"));
            db.setDatabaseName(storePath());
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant &b : binds)
                q.addBindValue(b);
            EXPECT_TRUE(q.exec()) << sql.toStdString();
            while (q.next()) {
                QVariantList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i);
                rows << row;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("test_locale"));
        return rows;
    }

    int count(const QString &table, const QString &where = QStringLiteral("1=1"),
              const QVariantList &binds = {})
    {
        return exec(QStringLiteral("select count(*) from %1 where %2").arg(table, where), binds)
            .value(0)
            .value(0)
            .toInt();
    }

    QTemporaryDir m_dir;
};
