#include "eStEdit.h"

#include <gtest/gtest.h>

TEST(TeStateEdit, ValueMapsLinesToBitsModulo32)
{
    TeStateEdit dlg;
    dlg.AttrList()->addItems({"A", "B", "C"});
    dlg.SetValue(5);
    EXPECT_TRUE(dlg.LineChecked(0));
    EXPECT_FALSE(dlg.LineChecked(1));
    EXPECT_TRUE(dlg.LineChecked(2));
    EXPECT_EQ(dlg.GetValue(), 5);

    // Line 33 shares bit 1 with line 1; the high half of the value carries nothing.
    TeStateEdit wide;
    for (int i = 0; i < 40; ++i)
        wide.AttrList()->addItem(QString::number(i));
    wide.SetValue((qint64(1) << 40) | 2);
    EXPECT_TRUE(wide.LineChecked(1));
    EXPECT_TRUE(wide.LineChecked(33));
    EXPECT_FALSE(wide.LineChecked(8));
    EXPECT_EQ(wide.GetValue(), 2);
}

TEST(TeStateEdit, ToggleAllFollowsTheFirstLine)
{
    TeStateEdit dlg;
    dlg.AttrList()->addItems({"A", "B", "C"});
    dlg.SetLineChecked(1, true);
    dlg.ToggleAll(); // first unchecked: all on
    EXPECT_EQ(dlg.GetValue(), 7);
    dlg.ToggleAll(); // first checked: all off
    EXPECT_EQ(dlg.GetValue(), 0);
}

TEST(TeStateEdit, ChoiceOnlyByChoosing)
{
    TeStateEdit dlg;
    dlg.AttrList()->addItems({"A"});
    dlg.show();
    dlg.close(); // the close box
    EXPECT_FALSE(dlg.IsChoice());
    dlg.show();
    dlg.Choose();
    EXPECT_TRUE(dlg.IsChoice());
    dlg.show();
    dlg.Cancel();
    EXPECT_FALSE(dlg.IsChoice());
}
