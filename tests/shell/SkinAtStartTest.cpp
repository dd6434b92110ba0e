/*
 * Points the program folder at a temporary directory, writes a style sheet and a config.ini there,
 * then makes a main window and reads the sheet left on the application. Two passes run, one with
 * SkinName naming the file just written, one naming Gone.qss, which is not created.
 */
#include "core/ProgramFolder.h"
#include "core/UiServices.h"
#include "shell/Main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The skin the settings wrote into config.ini is the program's look from its next start; a missing file
// leaves the plain look.
TEST(SkinAtStart, TheChosenSkinIsAppliedWhenTheMainWindowIsMade)
{
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped{&boxes};
    const QString skin = QDir(dir.path()).filePath(QStringLiteral("skins/Blue.qss"));
    QDir(dir.path()).mkdir(QStringLiteral("skins"));
    const QByteArray sheet = "QWidget { background: rgb(10, 20, 30); }";
    for (const auto &[file, wanted] :
         {std::pair{skin, QString::fromUtf8(sheet)},
          std::pair{QDir(dir.path()).filePath(QStringLiteral("skins/Gone.qss")), QString()}}) {
        QFile f(skin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sheet);
        f.close();
        QFile ini(QDir(dir.path()).filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[System]\nSkinName=%1\n").arg(file).toUtf8());
        ini.close();
        // Cleared before each window, or the second pass would still see the first pass's sheet.
        qApp->setStyleSheet(QString());
        {
            TMainForm f;
        }
        EXPECT_EQ(qApp->styleSheet(), wanted) << file.toStdString();
    }
    qApp->setStyleSheet(QString());
    // The folder and the style sheet outlast this test, so both are put back.
    setProgramFolder(QString());
}
