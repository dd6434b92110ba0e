#include "core/IniFile.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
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
