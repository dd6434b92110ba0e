#include "shell/ReadCodeBar.h"
#include "shell/ShellSettings.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

// Types the keys of a scan into the window after Read has started.
void typeLater(QWidget *target, const QString &text, bool terminate)
{
    QTimer::singleShot(10, target, [=] {
        for (QChar c : text)
            QTest::keyClick(target, c.toLatin1());
        if (terminate)
            QTest::keyClick(target, Qt::Key_Tab);
    });
}

} // namespace

TEST(ReadCodeBar, ScanEndsAtTerminatorOrTimeOut)
{
    ShellSettings saved = ShellConfig();
    ShellConfig().dataTerminator = 9;
    QWidget w;
    auto *edit = new QLineEdit(&w);
    w.show();
    edit->setFocus();
    TReadCodeBar reader(&w);
    reader.scanTimeoutMs = 300;
    std::vector<QString> decoded;

    typeLater(edit, "60-01", true);
    QElapsedTimer t;
    t.start();
    // Decode needs the database; what Read collected is left in Origin even when the look-up fails.
    try {
        reader.Read(&w, Qt::Key_4, Qt::NoModifier, "4");
    } catch (...) {
    }
    EXPECT_LT(t.elapsed(), 250);
    EXPECT_EQ(reader.Origin, "460-01");  // punctuation arrives as typed
    EXPECT_TRUE(edit->text().isEmpty()); // the scan never reached the focused control

    typeLater(edit, "77", false);
    t.restart();
    try {
        reader.Read(&w, Qt::Key_1, Qt::NoModifier, "1");
    } catch (...) {
    }
    EXPECT_GE(t.elapsed(), 290);
    EXPECT_EQ(reader.Origin, "177");

    // The focus moves to another control during a scan: afterwards both controls take their keys again.
    auto *other = new QLineEdit(&w);
    other->show();
    QTimer::singleShot(10, other, [other] { other->setFocus(); });
    t.restart();
    try {
        reader.Read(&w, Qt::Key_2, Qt::NoModifier, "2");
    } catch (...) {
    }
    QTest::keyClicks(edit, "12");
    QTest::keyClicks(other, "34");
    EXPECT_EQ(edit->text(), "12");
    EXPECT_EQ(other->text(), "34");

    // a key outside 43-90 starts no scan: a blank code
    EXPECT_FALSE(reader.Read(&w, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(reader.CodeBar.isEmpty());
    ShellConfig() = saved;
}
