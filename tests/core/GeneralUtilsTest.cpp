/*
 * Covers the general helpers: the font settings file, folder creation, waiting, the
 * single-instance lock, colours, images and scaling of controls. The font and folder tests run in
 * a temporary working folder, so they touch no real settings. The working folder, the application
 * name and the clock are shared by the whole process, so a test that changes one of them puts it
 * back for the tests that follow.
 */
#include "core/GeneralUtils.h"
#include "core/UiServices.h"
#include "core/eForms.h"
#include "tests/core/FontTestWidgets.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// Runs a test in a fresh working folder (where "fonts.txt" lives).
class InTempFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    // Leaves the temporary folder before the dir member deletes it, since some systems refuse to
    // remove the current folder.
    void TearDown() override { QDir::setCurrent(previous); }
    // A file that cannot be opened reads as an empty text.
    QString readFonts() const
    {
        QFile f(FontsFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Opening for writing alone empties the file first, so each call replaces the whole content.
    void writeFonts(const QString &text) const
    {
        QFile f(FontsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    QTemporaryDir dir;
    QString previous;
};
} // namespace

TEST_F(InTempFolder, FontFileRoundTrip)
{
    QWidget form;
    form.setObjectName("OrdersForm");
    FakeFrm frame;
    // Form is declared before its children here, so the children are destroyed first and detach
    // themselves. In the opposite order the form would try to delete objects that live on the
    // stack.
    frame.setParent(&form);
    frame.setObjectName("CalcFrm");
    QWidget grid(&frame);
    grid.setObjectName("grid1");

    QFont f("DejaVu Sans", 12);
    f.setBold(true);
    f.setUnderline(true);
    SaveControlFont(&grid, f, 255);
    SaveControlFont(&grid, QFont("DejaVu Serif", 9), -16777208, "_alt");
    SaveClassDefaultFont(&grid, QFont("Mono", 8), 0);
    const QString text = readFonts();
    // An entry is family;size;colour;styles, with B for bold, U for underline and nothing for a
    // plain font. The section is the enclosing frame, CalcFrm, not the top window OrdersForm, and
    // the suffix becomes part of the key.
    EXPECT_TRUE(
        text.contains("[CalcFrm]\ngrid1=DejaVu Sans;12;255;BU\ngrid1_alt=DejaVu Serif;9;-16777208;\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("[Defaults]\nQWidget=Mono;8;0;\n")) << text.toStdString();

    QFont loaded;
    // Set beforehand to prove that loading clears styles the entry lacks as well as setting those
    // it has.
    loaded.setItalic(true);
    int color = 0;
    ASSERT_TRUE(LoadControlFont(&grid, loaded, color));
    EXPECT_EQ(loaded.family(), "DejaVu Sans");
    EXPECT_EQ(loaded.pointSize(), 12);
    EXPECT_EQ(color, 255);
    EXPECT_TRUE(loaded.bold());
    EXPECT_TRUE(loaded.underline());
    EXPECT_FALSE(loaded.italic());
    ASSERT_TRUE(LoadControlFont(&grid, loaded, color, "_alt"));
    EXPECT_EQ(color, -16777208);
    EXPECT_FALSE(loaded.bold());
    ASSERT_TRUE(LoadClassDefaultFont(&grid, loaded, color));
    EXPECT_EQ(loaded.family(), "Mono");

    // A second save replaces the value in place.
    SaveControlFont(&grid, QFont("X", 10), 1);
    EXPECT_EQ(readFonts().count("grid1="), 1);
}

TEST_F(InTempFolder, BadFontEntriesAreRefused)
{
    QWidget form;
    form.setObjectName("F");
    QWidget c(&form);
    c.setObjectName("c");
    // Two fields are too few. A refused entry must leave both the font and the colour as the
    // caller had them, here "Keep" and 3.
    writeFonts("[F]\nc=Arial;10\n");
    QFont font("Keep", 7);
    int color = 3;
    EXPECT_FALSE(LoadControlFont(&c, font, color));
    EXPECT_EQ(font.family(), "Keep");
    writeFonts("[F]\nc=Arial;big;0;B\n");
    EXPECT_FALSE(LoadControlFont(&c, font, color));
    EXPECT_EQ(color, 3);
    writeFonts("[F]\nc=\n");
    EXPECT_FALSE(LoadControlFont(&c, font, color));
    EXPECT_FALSE(LoadClassDefaultFont(&c, font, color));
    // A size no screen can show is kept within the sizes the font dialog offers.
    writeFonts("[F]\nc=Arial;3000;0;\n");
    ASSERT_TRUE(LoadControlFont(&c, font, color));
    EXPECT_EQ(font.pointSize(), 72);
    writeFonts("[F]\nc=Arial;1;0;\n");
    ASSERT_TRUE(LoadControlFont(&c, font, color));
    EXPECT_EQ(font.pointSize(), 6);
}

TEST_F(InTempFolder, CreateDirPathStopsAtTheFileName)
{
    CreateDirPath(dir.path() + "/a/b/report.xls");
    EXPECT_TRUE(QDir(dir.path() + "/a/b").exists());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/a/b/report.xls"));
}

TEST(GeneralUtils, DelayRunsItsFullTimeAcrossMidnight)
{
    FixedClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 500)));
    ScopedClock scope(&clock);
    QTimer advance;
    // The fixed clock does not move by itself. This timer adds 50 ms whenever events are
    // processed, so the delay ends only if it keeps processing them, after about 40 ticks.
    // Starting at 23:59:59.5, two seconds lead to 00:00:01.5 the next day, where a wait measured
    // by time of day would go wrong.
    QObject::connect(&advance, &QTimer::timeout, [&] { clock.advanceMs(50); });
    advance.start(0);
    DelayWithMessages(2000);
    advance.stop();
    EXPECT_GE(clock.monotonicMs(), 2000);
    EXPECT_GT(clock.now(), QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1)));
}

TEST(GeneralUtils, SingleInstanceLock)
{
    // A name of this process's own, so that test runs side by side do not see each other's lock.
    const QString savedName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(savedName + u'-' +
                                         QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(CountRunningInstances(), 1);
    // Asking again from the same process must not count its own lock as a second copy.
    EXPECT_EQ(CountRunningInstances(), 1);
    QLockFile other(RunningInstanceLockPath()); // what a second copy of the program would try
    EXPECT_FALSE(other.tryLock(0));
    QCoreApplication::setApplicationName(savedName);
}

TEST(GeneralUtils, SmallHelpers)
{
    // The characters at even positions come first, then those at odd ones: 2 4 6, then 1 3 5. For
    // "abc" that is b, then a and c.
    EXPECT_EQ(MakeDbPassword("123456"), "246135");
    EXPECT_EQ(MakeDbPassword("abc"), "bac");
    EXPECT_EQ(MakeDbPassword(""), "");
    // Each channel moves by 64 and stops at its limit: 200 + 64 becomes 255, 10 becomes 74;
    // darkening takes 30 to 0 and 100 to 36.
    EXPECT_EQ(LightenColor(QColor(200, 10, 100)), QColor(255, 74, 164));
    EXPECT_EQ(DarkenColor(QColor(30, 100, 255)), QColor(0, 36, 191));
    // The position is returned as text and counts from 1, so "0" is free to mean not found.
    EXPECT_EQ(IndexOfTextCI({"Alpha", "Beta", "Gamma"}, "BETA"), "2");
    EXPECT_EQ(IndexOfTextCI({"Alpha"}, "x"), "0");
    EXPECT_EQ(VarIIf(false, 1, "b"), QVariant("b"));
    EXPECT_EQ(IntMin(2, -3), -3);
    EXPECT_EQ(IntMax(2, -3), 2);
    // Colour numbers keep red in the lowest byte and blue in the highest, the reverse of the usual
    // RRGGBB notation.
    EXPECT_EQ(ColorFromColorNumber(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorNumberFromColor(QColor(0, 0, 255)), 0xFF0000);
    EXPECT_EQ(GetFileVersionValue(GetModuleFileNameStr(), "FileVersion"),
              QStringLiteral(TAVERNALINK_VERSION));
    EXPECT_EQ(GetFileVersionValue("/bin/sh", "FileVersion"), QString());

    QLabel image;
    QImage img(2, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    img.save(&buf, "JPEG");
    LoadImageFromBlob(&image, jpeg);
    EXPECT_FALSE(image.pixmap().isNull());
    LoadImageFromBlob(&image, QByteArray("GIF89a"));
    EXPECT_TRUE(image.pixmap().isNull());
    // Loads a picture again so that the null value below has something to clear.
    LoadImageFromBlob(&image, jpeg);
    LoadImageFromBlob(&image, QVariant());
    EXPECT_TRUE(image.pixmap().isNull());
}

TEST(GeneralUtils, ScaleControlTree)
{
    QWidget top;
    top.setGeometry(0, 0, 200, 100);
    QWidget child(&top);
    child.setGeometry(10, 20, 101, 30);
    QWidget header(&top);
    header.setProperty("align", "top");
    header.setGeometry(0, 0, 200, 15);
    // Horizontal values are multiplied by 1.5 and vertical ones by 2: 10 becomes 15, 20 becomes
    // 40, and the width 101 gives 151.5, rounded to 152.
    ScaleControlTree(&top, 1.5, 2);
    EXPECT_EQ(child.geometry(), QRect(15, 40, 152, 60));
    EXPECT_EQ(header.width(), 200); // a top-aligned control keeps its width
    EXPECT_EQ(header.height(), 30);
    ScaleControlTree(&child, 1, 1); // nothing to do
    EXPECT_EQ(child.width(), 152);
}
