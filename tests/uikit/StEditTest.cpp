#include "uikit/eStEdit.h"

#include "core/UiServices.h"
#include "uikit/eEdit.h"

#include <gtest/gtest.h>

TEST(TeStateEdit, ValueMapsLinesToBitsAndLinesPast32ShareNone)
{
    TeStateEdit dlg;
    dlg.AttrList()->addItems({"A", "B", "C"});
    // 5 is 4 + 1, so bits 0 and 2 are set.
    dlg.SetValue(5);
    EXPECT_TRUE(dlg.LineChecked(0));
    EXPECT_FALSE(dlg.LineChecked(1));
    EXPECT_TRUE(dlg.LineChecked(2));
    EXPECT_EQ(dlg.GetValue(), 5);

    // Line 33 has no bit of its own: it neither follows bit 1 nor adds to the value; the high half of
    // the value carries nothing.
    TeStateEdit wide;
    for (int i = 0; i < 40; ++i)
        wide.AttrList()->addItem(QString::number(i));
    wide.SetValue((qint64(1) << 40) | 2);
    EXPECT_TRUE(wide.LineChecked(1));
    EXPECT_FALSE(wide.LineChecked(33));
    EXPECT_FALSE(wide.LineChecked(8));
    wide.SetLineChecked(33, true);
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
    // The dialog is reused after a choice, so cancelling has to clear the earlier result.
    dlg.show();
    dlg.Cancel();
    EXPECT_FALSE(dlg.IsChoice());
}

TEST(TeStateEdit, FlagSetEditorRefusesMoreLinesThanTheValueHolds)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scope(&boxes);
    bool opened = false;
    TeStateEdit::ExecHook = [&](TeStateEdit *dlg) {
        opened = true;
        dlg->Choose();
    };
    TeEdit ed;
    ed.EditAttr = 0x400;
    for (int i = 0; i < 33; ++i)
        ed.PickList << QString::number(i);
    ed.RefDescr.KeyValue = QStringLiteral("3");
    // 33 lines are one more than the bits available, so the click fails with a single message
    // before the dialog opens, and the key value is kept.
    EXPECT_FALSE(ed.EditButtonClick());
    EXPECT_FALSE(opened);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(ed.RefDescr.KeyValue.toInt(), 3);

    ed.PickList.removeLast(); // 32 lines fit
    EXPECT_TRUE(ed.EditButtonClick());
    EXPECT_TRUE(opened);
    // The hook is static and refers to the local flag, so it must not outlive this test.
    TeStateEdit::ExecHook = nullptr;
}
