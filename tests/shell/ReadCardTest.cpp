#include "shell/ReadCard.h"
#include "core/UiServices.h"
#include "shell/Pass.h"
#include "shell/ShellSettings.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

TEST(ReadCard, CollectsWedgeKeysAndNormalisesOnClose)
{
    ShellSettings saved = ShellConfig();
    ShellConfig().clubName = "CL";
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    TReadCard_fm w;
    w.show();
    QTest::keyClick(&w, Qt::Key_C);
    QTest::keyClick(&w, Qt::Key_L);
    QTest::keyClick(&w, Qt::Key_1, Qt::ShiftModifier);  // not collected
    QTest::keyClick(&w, Qt::Key_2, Qt::KeypadModifier); // keypad: not collected
    QTest::keyClick(&w, Qt::Key_4);
    QTest::keyClick(&w, Qt::Key_2);
    EXPECT_EQ(w.CardStr, "CL42");
    w.close();
    EXPECT_EQ(w.CardStr, "42");

    w.show();
    EXPECT_EQ(w.CardStr, "");
    QTest::keyClick(&w, Qt::Key_9);
    w.CardHandle("777"); // a serial card replaces the typed keys and carries the club name
    w.close();
    EXPECT_EQ(w.CardStr, "777");
    EXPECT_TRUE(boxes.shown().empty());
    ShellConfig() = saved;
}

TEST(ReadCard, ScriptedWait)
{
    ScriptedCardWait wait;
    wait.cards.push_back("123");
    setCardWaitService(&wait);
    EXPECT_EQ(CardWait().readCard(), "123");
    EXPECT_EQ(CardWait().readCard(), "");
    setCardWaitService(nullptr);
}

TEST(PassFrm, EnterConfirmsAndCancelRejects)
{
    TPassFrm f;
    f.show();
    QTest::keyClicks(f.edPass, "secret");
    QTest::keyClick(f.edPass, Qt::Key_Return);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.edPass->text(), "secret");
    f.show();
    f.btClose->click();
    EXPECT_EQ(f.result(), QDialog::Rejected);
}

TEST(ReadCard, GetCardInfoTakesTheWindowsKeys)
{
    ShellSettings saved = ShellConfig();
    ShellConfig().clubName.clear();
    QWidget w;
    auto *edit = new QLineEdit(&w);
    w.show();
    edit->setFocus();
    QTimer::singleShot(20, [edit] { QTest::keyClicks(edit, "1000003"); });
    EXPECT_EQ(GetCardInfo(&w, 200), "1000003");
    EXPECT_TRUE(edit->text().isEmpty());
    ShellConfig() = saved;
}

// A card waited for from a modal window (the closing window): the card window comes up over it and takes
// the reader's keys, which the window system would drop for a window behind a modal one.
TEST(ReadCard, WaitFromAModalWindowTakesTheReadersKeys)
{
    ShellSettings saved = ShellConfig();
    ShellConfig().clubName.clear();
    ShellConfig().timeOutInputInterval = 400;
    QDialog closing;
    closing.setWindowTitle(QStringLiteral("Закрытие счета"));
    QString card;
    bool wasModal = false;
    QTimer::singleShot(0, &closing, [&] {
        QTimer::singleShot(100, [&] {
            ASSERT_TRUE(ReadCard_fm && ReadCard_fm->isVisible());
            wasModal = QApplication::activeModalWidget() == ReadCard_fm;
            for (const Qt::Key k :
                 {Qt::Key_2, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_1})
                QTest::keyClick(ReadCard_fm->windowHandle(), k);
        });
        card = CardWait().readCard();
        closing.accept();
    });
    closing.exec();
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(card, "2000001");
    // The card window outlives the window it stood over.
    EXPECT_EQ(ReadCard_fm->parentWidget(), nullptr);
    ShellConfig() = saved;
}
