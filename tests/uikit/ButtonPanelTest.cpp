/*
 * Checks how TeButtonPanel pages, selects and lays out its buttons, using touch taps, mouse clicks
 * and direct calls of its key handler. Most tests build a shown panel through PanelFixture and
 * compare the indices of the buttons on the current page with a literal list; two make a bare
 * panel to watch the steps before and after loading. Three positions are kept apart throughout:
 * the first button of the page, the button selected by a click, and the highlight moved by the
 * keys. Loaded() has to come before the button count, which is ignored until then.
 */
#include "core/GeneralUtils.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/eButtonPanel.h"

#include <gtest/gtest.h>

namespace
{

// A panel in a shown window, with count buttons of which visible fit on a line; columns is the
// number of lines. The window is the panel's parent and deletes it, so the pointer is good only as
// long as the fixture lives.
struct PanelFixture {
    QWidget window;
    TeButtonPanel *panel;
    explicit PanelFixture(int count, int visible, int columns = 1)
    {
        window.resize(800, 200);
        panel = new TeButtonPanel(&window);
        panel->setObjectName("pnlTest");
        panel->SetFixedBtnCount(true);
        panel->SetColumns(columns);
        panel->SetCtrlButtonsSize(40);
        // Room for two control buttons of 40, 100 for each visible button and one pixel more: 5
        // visible buttons give 40 * 2 + 500 + 1 = 581. Each line gets a height of 60.
        panel->setGeometry(0, 0, 40 * 2 + 100 * visible + 1, 60 * columns);
        QStringList captions;
        for (int i = 0; i < count; ++i)
            captions << QString("Кнопка %1").arg(i);
        panel->SetCaptions(captions);
        // Must precede SetButtonCount, or the count would be dropped and the panel would stay
        // empty.
        panel->Loaded();
        panel->SetVisibleCount(visible);
        panel->SetButtonCount(count);
        panel->Build("0");
        ShowAndWait(&window);
    }
    // A button counts as on the page when it is shown and its top left corner is not left of or
    // above the panel's origin. An index without a button gives false.
    bool onPage(int i) const
    {
        QToolButton *b = panel->GetButton(i);
        return b && b->isVisible() && b->x() >= 0 && b->y() >= 0;
    }
    // Indices come out in ascending order, so a test can compare the whole page with a literal
    // vector.
    std::vector<int> page() const
    {
        std::vector<int> r;
        for (int i = 0; i < panel->ButtonCount(); ++i)
            if (onPage(i))
                r.push_back(i);
        return r;
    }
};

} // namespace

// Lowering the count hides the surplus buttons but keeps the objects, so pointers taken earlier
// stay usable when the count rises again.
TEST(ButtonPanel, CountIgnoredBeforeLoadThenButtonsReused)
{
    TeButtonPanel panel;
    panel.resize(500, 60);
    panel.SetButtonCount(10);
    EXPECT_EQ(panel.ButtonCount(), 0);
    panel.Loaded();
    panel.SetButtonCount(10);
    EXPECT_EQ(panel.ButtonCount(), 10);
    QToolButton *b5 = panel.GetButton(5);
    panel.SetButtonCount(4);
    EXPECT_EQ(panel.ButtonCount(), 4);
    for (int i = 4; i < 10; ++i)
        EXPECT_TRUE(panel.GetButton(i)->isHidden()) << i;
    panel.SetButtonCount(7);
    EXPECT_EQ(panel.GetButton(5), b5); // shown again, not made anew
    EXPECT_FALSE(panel.GetButton(5)->isHidden());
    EXPECT_TRUE(panel.GetButton(7)->isHidden());
    // GetButton goes by the buttons made so far, not by the current count: with a count of 7,
    // index 7 still gives a hidden button, while 10 was never made.
    EXPECT_EQ(panel.GetButton(10), nullptr);
    EXPECT_EQ(panel.GetButton(-1), nullptr);
}

// Next page moves one line on but never past the last button: 12 buttons, 5 a page give pages
// at 0, 5 and 10 (the last showing buttons 10 and 11) and no empty page.
TEST(ButtonPanel, PagingByTouchShowsEveryButtonAndNoEmptyPage)
{
    PanelFixture f(12, 5);
    EXPECT_EQ(f.panel->VisibleCount(), 5);
    EXPECT_EQ(f.page(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(f.panel->PrevArrow()->isEnabled());
    TouchTap(f.panel->NextArrow());
    EXPECT_EQ(f.panel->FirstVisible(), 5);
    TouchTap(f.panel->NextArrow());
    EXPECT_EQ(f.panel->FirstVisible(), 10);
    EXPECT_EQ(f.page(), (std::vector<int>{10, 11}));
    EXPECT_FALSE(f.panel->NextArrow()->isEnabled());
    f.panel->NextArrow()->click(); // even when forced, it stays on the last page
    EXPECT_EQ(f.panel->FirstVisible(), 10);
    TouchTap(f.panel->PrevArrow());
    EXPECT_EQ(f.panel->FirstVisible(), 5);
    TouchTap(f.panel->PrevArrow());
    EXPECT_EQ(f.panel->FirstVisible(), 0);
    EXPECT_FALSE(f.panel->PrevArrow()->isEnabled());
}

// Ten buttons in two lines of three start their pages at 0, 3 and 6. The page at 6 already reaches
// button 9, so there is no further step to 9.
TEST(ButtonPanel, TwoLinesShowTwiceTheButtonsButPageByOneLine)
{
    PanelFixture f(10, 3, 2);
    EXPECT_EQ(f.page(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // the second line sits under the first
    EXPECT_EQ(f.panel->GetButton(3)->x(), f.panel->GetButton(0)->x());
    EXPECT_GT(f.panel->GetButton(3)->y(), f.panel->GetButton(0)->y());
    f.panel->NextArrow()->click();
    EXPECT_EQ(f.panel->FirstVisible(), 3);
    f.panel->NextArrow()->click();
    EXPECT_EQ(f.panel->FirstVisible(), 6);
    EXPECT_EQ(f.page(), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_FALSE(f.panel->NextArrow()->isEnabled());
    f.panel->NextArrow()->click();
    EXPECT_EQ(f.panel->FirstVisible(), 6);
}

TEST(ButtonPanel, TouchAndMouseSelectOneButtonAndReportIt)
{
    PanelFixture f(4, 5);
    std::vector<int> clicks;
    f.panel->OnClick = [&](QObject *, int i) { clicks.push_back(i); };
    TouchTap(f.panel->GetButton(2));
    QTest::mouseClick(f.panel->GetButton(1), Qt::LeftButton);
    EXPECT_EQ(clicks, (std::vector<int>{2, 1}));
    // SPEEDBUTTON is the look of the selected button and BUTTON that of the others; selecting 1
    // has to give 2 its plain look back.
    EXPECT_EQ(SkinSection(f.panel->GetButton(1)), "SPEEDBUTTON");
    EXPECT_EQ(SkinSection(f.panel->GetButton(2)), "BUTTON");
    EXPECT_TRUE(f.panel->GetButton(1)->isChecked());
    EXPECT_FALSE(f.panel->GetButton(2)->isChecked());
    // a click on the already selected button changes no look but still reports
    TouchTap(f.panel->GetButton(1));
    EXPECT_EQ(clicks.back(), 1);
    EXPECT_EQ(clicks.size(), 3u);
    EXPECT_TRUE(f.panel->GetButton(1)->isChecked());
    EXPECT_EQ(f.panel->CurrentItem(), 0); // a click does not move the keyboard highlight
    // buttons are big enough for a finger
    EXPECT_GE(f.panel->GetButton(0)->width(), 40);
    EXPECT_GE(f.panel->GetButton(0)->height(), 40);
}

TEST(ButtonPanel, ArrowKeysMoveHighlightAndScrollAsymmetrically)
{
    PanelFixture f(8, 3);
    // SetCurrent counts from 1 while CurrentItem and GetButton count from 0, so this puts the
    // highlight on button 0.
    f.panel->SetCurrent(1);
    f.panel->SetFirstVisible(0);
    int key = Qt::Key_Up;
    f.panel->PlKeyDown(nullptr, key, {});
    EXPECT_EQ(f.panel->CurrentItem(), 0);
    f.panel->PlKeyDown(nullptr, key, {}); // on button 0: nothing
    EXPECT_EQ(f.panel->CurrentItem(), 0);
    key = Qt::Key_Down;
    // Three presses take the highlight from 0 to 3, while the page still shows 0, 1 and 2. The
    // fourth press leaves it on 3 and moves the page to start at 1.
    for (int i = 0; i < 3; ++i)
        f.panel->PlKeyDown(nullptr, key, {});
    // the highlight steps onto the button just past the page, scrolling on the next press
    EXPECT_EQ(f.panel->CurrentItem(), 3);
    EXPECT_EQ(f.panel->FirstVisible(), 0);
    f.panel->PlKeyDown(nullptr, key, {});
    EXPECT_EQ(f.panel->CurrentItem(), 3);
    EXPECT_EQ(f.panel->FirstVisible(), 1);
    EXPECT_EQ(SkinSection(f.panel->GetButton(3)), "SPEEDBUTTON");
    EXPECT_EQ(key, int(Qt::Key_Down)); // never consumed
    f.panel->SetCurrent(8);
    f.panel->PlKeyDown(nullptr, key, {}); // on the last button: nothing
    EXPECT_EQ(f.panel->CurrentItem(), 7);
    f.panel->SetCurrent(9); // outside 1..count: ignored
    EXPECT_EQ(f.panel->CurrentItem(), 7);
}

TEST(ButtonPanel, FontMenuOnlyForDatabaseAdministrator)
{
    PanelFixture f(3, 3);
    // DbUserName is global and shared with the other tests, so it is put back at the end.
    const QString saved = DbUserName;
    DbUserName = "CASHIER";
    QTest::mouseClick(f.panel, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    DbUserName = "SYSDBA";
    QTest::mouseClick(f.panel, Qt::RightButton, {}, QPoint(5, 5));
    // The menu is still open once mouseClick has returned, so it is shown without blocking and the
    // test has to close it.
    QWidget *popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    auto *menu = qobject_cast<QMenu *>(popup);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions()[0]->text(), "Выбрать шрифт");
    // The name is made of "it", the panel's object name and the item's index, hence the
    // setObjectName in the fixture.
    EXPECT_EQ(menu->actions()[0]->objectName(), "itpnlTest_0");
    menu->close();
    DbUserName = saved;
}

// With a button width of 0 a page must still hold at least one button, and two steps forward must
// not carry the first visible index past the last of the three.
TEST(ButtonPanel, ZeroSizesDoNotBreakLayout)
{
    TeButtonPanel panel;
    panel.SetButtonWidth(0);
    panel.resize(10, 10);
    panel.Loaded();
    panel.SetButtonCount(3);
    EXPECT_GE(panel.VisibleCount(), 1);
    panel.NextArrow()->click();
    panel.NextArrow()->click();
    EXPECT_LT(panel.FirstVisible(), 3);
}

TEST(ButtonPanel, RecreateKeepsCountAndSelectsFirst)
{
    PanelFixture f(4, 5);
    QToolButton *old = f.panel->GetButton(0);
    (void)old;
    // Changing the orientation must keep the count and the captions and leave the first button
    // selected, without another Build.
    f.panel->SetOrientation(poVertical);
    EXPECT_EQ(f.panel->ButtonCount(), 4);
    EXPECT_TRUE(f.panel->GetButton(0)->isChecked());
    EXPECT_EQ(f.panel->GetButton(2)->text(), "Кнопка 2");

    // flat: the arrows at once, the buttons made from then on
    f.panel->SetFlatButtons(true);
    EXPECT_TRUE(f.panel->PrevArrow()->autoRaise());
    EXPECT_TRUE(f.panel->NextArrow()->autoRaise());
    EXPECT_FALSE(f.panel->GetButton(3)->autoRaise());
    // Going from 4 to 6 makes buttons 4 and 5 anew, so they take the flat look that button 3, made
    // earlier, lacks.
    f.panel->SetButtonCount(6);
    EXPECT_TRUE(f.panel->GetButton(5)->autoRaise());
}
