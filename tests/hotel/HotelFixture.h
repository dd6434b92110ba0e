/*
 * Gives hotel tests a simulated service, a settings file that points at it and a fixed clock. The
 * simulator has to listen before the file is written, because its address goes into the file, and
 * the calls under test find the file through the folder in HotelOptions(). Simulator and folder
 * are shared by a whole suite, so a test that alters the file, or the simulator beyond what SetUp
 * resets, must put it back.
 */
#pragma once

#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "hotel/OperaItf.h"
#include "tests/support/hotelsim/HotelSimulator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

// The hotel link's settings file as the hotel program would keep it: the settings store's format under that
// program's key (or the key given).
inline bool WriteHotelSettings(const QString &path, const QString &url, const THotelSimulator::Config &c,
                               const QString &key = QString())
{
    TeProgramSettings store;
    store.DbName = path;
    // With no key given, the file is written under the key the link reads with, so
    // ReadHotelSettings can open it.
    store.Key = key.isEmpty() ? QString::fromLatin1(kHotelSettingsKey) : key;
    store.Open();
    const QString comm = QStringLiteral("Communication");
    return store.SaveParam(comm, QStringLiteral("ServiceName"), url, QStringLiteral("x")) &&
           store.SaveParam(comm, QStringLiteral("SyncUserName"), c.user, QStringLiteral("x")) &&
           store.SaveParam(comm, QStringLiteral("SyncPassword"), c.password, QStringLiteral("x")) &&
           store.SaveParam(comm, QStringLiteral("SendFromName"), c.fromName, QStringLiteral("x")) &&
           store.SaveParam(QStringLiteral("Defaults"), QStringLiteral("DefaultHotel"), c.resortId,
                           QStringLiteral("x"));
}

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One simulator and one settings file for each test suite; every test starts with a normal service,
// no records, fresh dump and log folders, the clock at 14:07:09 on 5 March 2024 in a zone of UTC+2.
class HotelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        sim = new THotelSimulator;
        ASSERT_TRUE(sim->listen());
        // The &, < and > make the password need escaping in the request's XML.
        sim->config.password = QStringLiteral("s3cr&t<pw>");
        const QString longId = QStringLiteral("R").repeated(80);
        const QString longName = QStringLiteral("Ж").repeated(300);
        // The checked-out guest stands between the other two, so a lookup of 101 must give two
        // guests, R101-1 and then R101-2.
        sim->rooms[QStringLiteral("101")] = {
            {QStringLiteral("R101-1"), QStringLiteral("John"), QStringLiteral("Smith")},
            {QStringLiteral("R101-0"), QStringLiteral("Петр"), QStringLiteral("Сидоров"),
             QStringLiteral("CHECKED_OUT")},
            {QStringLiteral("R101-2"), QStringLiteral("Анна"), QStringLiteral("Кузнецова")}};
        sim->rooms[QStringLiteral("102")] = {{QStringLiteral("R102-1"), QString(), QStringLiteral("Smith")}};
        sim->rooms[QStringLiteral("103")] = {{longId, longName, QStringLiteral("Long")}};
        ASSERT_TRUE(WriteHotelSettings(dir->filePath(QStringLiteral("qz7.cfg")), sim->url(), sim->config));
    }

    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        sim->clearRecords();
        sim->reply = THotelSimulator::Reply::Normal;
        // The clock's 14:07:09 less the two hours of the zone set below.
        sim->config.expectedCreated = QDateTime(QDate(2024, 3, 5), QTime(11, 7, 9), Qt::UTC);
        sim->config.expectedToday = QDate(2024, 3, 5);
        HotelOptions() = THotelOptions{};
        HotelOptions().folder = dir->path();
        HotelOptions().timeoutMs = 5000;
        HotelOptions().zone = QTimeZone(2 * 3600);
        // The fixed clock gives tests the same dump and log names, so files left by one test would
        // mix with those of the next.
        for (const char *sub : {"rq_xml", "rs_xml", "logs"})
            QDir(dir->filePath(QLatin1String(sub))).removeRecursively();
    }
    void TearDown() override
    {
        HotelOptions() = THotelOptions{};
        // A test that provokes rejections on purpose has to clear the list before it ends.
        EXPECT_TRUE(sim->rejections.isEmpty()) << sim->rejections.join(QLatin1Char('\n')).toStdString();
    }

    static QString path(const QString &name) { return dir->filePath(name); }
    // Today's error log.
    static QString logText()
    {
        return QString::fromUtf8(ReadAll(path(QStringLiteral("logs/err_05_03_24.txt"))));
    }

    // Declared before its scope object, which takes its address and so must be destroyed first.
    FixedClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))};
    ScopedClock scopedClock{&clock};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};

    inline static THotelSimulator *sim = nullptr;
    inline static QTemporaryDir *dir = nullptr;
};
