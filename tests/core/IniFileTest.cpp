#include "core/IniFile.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

TEST(IniFile, FirstOfRepeatedKeysWinsAndALongSectionReadsInLinearTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    QByteArray text = "[System]\nLang=ru\nlang=en\nLANG = de\n[Big]\n";
    for (int i = 0; i < 50000; ++i)
        text += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
    text += "key7=again\n[system]\nSkinName=Blue\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QElapsedTimer t;
    t.start();
    const TIniFile ini(path);
    EXPECT_LT(t.elapsed(), 2000); // was 14 s when every key was compared with every earlier one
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
    QElapsedTimer t;
    t.start();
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
