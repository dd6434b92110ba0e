#include "core/IniFile.h"
#include "tests/support/CpuTime.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

TEST(IniFile, FirstOfRepeatedKeysWinsAndALongSectionReadsInLinearTime)
{
    QTemporaryDir dir;
    // A file whose section [Big] holds this many keys, and the processor time its reading takes.
    const auto written = [&](int keys, const char *name) {
        const QString path = dir.filePath(QLatin1String(name));
        QByteArray text = "[System]\nLang=ru\nlang=en\nLANG = de\n[Big]\n";
        for (int i = 0; i < keys; ++i)
            text += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
        text += "key7=again\n[system]\nSkinName=Blue\n";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    };
    const QString small = written(12500, "quarter.ini"), path = written(50000, "config.ini");
    TIniFile{small}; // what a first reading sets up once is not counted
    CpuTimer t;
    TIniFile{small};
    const qint64 quarter = t.elapsed();
    t.start();
    const TIniFile ini(path);
    const qint64 whole = t.elapsed();
    // Four times the keys take about four times as long; when every key was compared with every earlier one
    // they took sixteen times as long (14 s for the larger file).
    EXPECT_LT(whole, 8 * quarter + 20) << "12,500 keys: " << quarter << " ms, 50,000 keys: " << whole << " ms";
    EXPECT_EQ(ini.readString("System", "Lang", ""), "ru");
    EXPECT_EQ(ini.readString("SYSTEM", "SkinName", ""), "Blue"); // a repeated section adds to the first
    EXPECT_EQ(ini.readString("Big", "KEY7", ""), "7");
    EXPECT_EQ(ini.readSection("Big").size(), 50000);
    EXPECT_EQ(ini.readSection("System"), QStringList({"Lang", "SkinName"}));
}

// A start-up file of 100 MB is read only up to its bound, whole lines, at once, and never written back cut;
// other files are read whole.
TEST(IniFile, AHugeStartupFileIsReadOnlyUpToItsBound)
{
    QTemporaryDir dir;
    const QByteArray head = "[System]\nDataBaseName=/srv/venue.fdb\n[Filler]\n";
    QByteArray filler;
    for (int i = 0; filler.size() < 3 * TIniFile::kStartupFileMaxBytes; ++i)
        filler += "Key" + QByteArray::number(i) + "=" + QByteArray(60, 'x') + "\n";
    for (const char *name : {"config.ini", "layout.ini"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(head + filler + "[Tail]\nLast=1\n");
    }
    CpuTimer t; // processor time: this is computation, which a busy machine does not stretch
    TIniFile config(dir.filePath("config.ini"));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(config.truncated());
    EXPECT_EQ(config.readString("System", "DataBaseName", ""), "/srv/venue.fdb");
    EXPECT_EQ(config.readString("Tail", "Last", ""), "");
    // The last line read is whole: no key holds a cut value.
    const QStringList keys = config.readSection("Filler");
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(config.readString("Filler", keys.last(), "").size(), 60);
    config.writeString("System", "Skin", "x");
    EXPECT_FALSE(config.save());
    EXPECT_GT(QFileInfo(dir.filePath("config.ini")).size(), 3 * TIniFile::kStartupFileMaxBytes);

    TIniFile other(dir.filePath("layout.ini"));
    EXPECT_FALSE(other.truncated());
    EXPECT_EQ(other.readString("Tail", "Last", ""), "1");
}
