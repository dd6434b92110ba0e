/*
 * Drives the number pad and the on-screen keyboards with simulated taps and checks what reaches
 * the parent editor, the order entry or the focused field. A pad or keyboard window blocks in
 * exec(), so its steps are handed to WhenModal beforehand and run while the window is open; exec()
 * then gives 1 after a confirmation and 2 after Close. The keyboards share one layout switch for
 * the whole process, so a test that changes the layout puts layout 0 back at its end. Window
 * placement, key sizes and the reading of typed quantities are checked without a modal run.
 */
#include "core/UiServices.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/QuantityInput.h"
#include "uikit/digits.h"
#include "uikit/eMenu.h"
#include "uikit/ePanel.h"
#include "uikit/eTouchKeyb.h"
#include "uikit/keyb.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

// Stands in for the order entry and records what the pad does to it. The quantity is set first and
// the insert then copies it, so inserted keeps the value even after the pad has reset cnt to 0.
struct FakeOrderEntry : IOrderEntryQuantity {
    bool hasRow = true;
    bool throwOnInsert = false;
    double cnt = 0;
    std::vector<double> inserted;
    int refreshed = 0;
    bool HasCurrentCheckRow() const override { return hasRow; }
    void SetAssortCnt(double q) override { cnt = q; }
    void btInsertRowClick() override
    {
        // The throw comes before the row is recorded, so a failed insert leaves inserted as it
        // was.
        if (throwOnInsert)
            throw std::runtime_error("Нет связи с базой");
        inserted.push_back(cnt);
    }
    void RefreshSchInfo() override { ++refreshed; }
};

// Registers the fake for the length of a test. The destructor unregisters it while the member is
// still alive, so no later test meets a pointer to a dead object.
struct OrderEntryScope {
    FakeOrderEntry fake;
    OrderEntryScope() { SetOrderEntryQuantity(&fake); }
    ~OrderEntryScope() { SetOrderEntryQuantity(nullptr); }
};

void Tap(QAbstractButton *b)
{
    // A failed ASSERT leaves only this helper: a missing key marks the test as failed, but the
    // remaining taps still run.
    ASSERT_NE(b, nullptr);
    TouchTap(b);
}

} // namespace

TEST(NumericPad, ValueModeTypesIntoParentEditor)
{
    QWidget form;
    auto *edit = new QLineEdit("старое", &form);
    ShowAndWait(&form);
    Tdigits_fm pad;
    pad.ParentControl = edit;
    // Tag chooses the mode: 1 edits the parent control's value, 0 in the next test sends a
    // quantity to the order entry.
    pad.Tag = 1;
    // Leftover text, put there to prove that opening the pad clears it.
    pad.Calc_ed->setText("99");
    WhenModal([&](QWidget *) {
        EXPECT_TRUE(pad.Calc_ed->text().isEmpty()); // value mode opens empty
        Tap(pad.Key("7"));
        Tap(pad.Key("5"));
        Tap(pad.Key(","));
        Tap(pad.Key("2"));
        Tap(pad.Key("<-"));
        Tap(pad.btOk);
    });
    EXPECT_EQ(pad.exec(), 1);
    // The 2 is erased again and the comma stays: the text is handed over as typed, without being
    // tidied into a number.
    EXPECT_EQ(edit->text(), "75,");

    WhenModal([&](QWidget *) { Tap(pad.Key("100")); }); // fills and confirms at once
    EXPECT_EQ(pad.exec(), 1);
    EXPECT_EQ(edit->text(), "100");

    // Close drops the typed 3, so the editor keeps the 100 from the run before.
    WhenModal([&](QWidget *) {
        Tap(pad.Key("3"));
        Tap(pad.btClose);
    });
    EXPECT_EQ(pad.exec(), 2);
    EXPECT_EQ(edit->text(), "100");
}

TEST(NumericPad, QuantityModeFeedsOrderEntry)
{
    OrderEntryScope oe;
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes boxScope(&boxes);
    Tdigits_fm pad;
    pad.Tag = 0;
    WhenModal([&](QWidget *) {
        Tap(pad.btOk); // empty: nothing happens, the pad stays open
        EXPECT_TRUE(pad.isVisible());
        Tap(pad.Key(","));
        Tap(pad.Key("5"));
        Tap(pad.btOk);
    });
    EXPECT_EQ(pad.exec(), 1);
    // A quantity typed without its leading zero, ",5", is accepted and inserted as 0.5.
    EXPECT_EQ(oe.fake.inserted, std::vector<double>{0.5});
    EXPECT_EQ(oe.fake.refreshed, 1);
    EXPECT_EQ(oe.fake.cnt, 0); // reset after use
    EXPECT_TRUE(pad.QuantityApplied());
    EXPECT_TRUE(pad.Calc_ed->text().isEmpty());

    // not a number: the field is emptied, no row command, the pad stays open
    WhenModal([&](QWidget *) {
        pad.Calc_ed->setText("абв");
        Tap(pad.btOk);
        EXPECT_TRUE(pad.isVisible());
        EXPECT_TRUE(pad.Calc_ed->text().isEmpty());
        Tap(pad.btClose);
    });
    EXPECT_EQ(pad.exec(), 2);
    // Still the single row from the first run.
    EXPECT_EQ(oe.fake.inserted.size(), 1u);

    // a failing row command resets the pad, says why and applies nothing
    oe.fake.throwOnInsert = true;
    WhenModal([&](QWidget *) {
        Tap(pad.Key("2"));
        Tap(pad.btOk);
        EXPECT_TRUE(pad.isVisible());
        EXPECT_TRUE(pad.Calc_ed->text().isEmpty());
        Tap(pad.btClose);
    });
    EXPECT_EQ(pad.exec(), 2);
    EXPECT_EQ(oe.fake.cnt, 0);
    // The text of the exception thrown by the insert is what the message box shows.
    EXPECT_EQ(boxes.lastText(), "Нет связи с базой");

    // no current check row: the pad closes but applies nothing
    oe.fake.throwOnInsert = false;
    oe.fake.hasRow = false;
    WhenModal([&](QWidget *) {
        Tap(pad.Key("4"));
        Tap(pad.btOk);
    });
    EXPECT_EQ(pad.exec(), 1);
    // exec() gives 1 here too, so its result alone does not tell whether a quantity was taken;
    // this call does.
    EXPECT_FALSE(pad.QuantityApplied());
    EXPECT_EQ(oe.fake.inserted.size(), 1u);
}

TEST(NumericPad, SignKeyAndPlacement)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes boxScope(&boxes);
    Tdigits_fm pad;
    pad.btNeg->show();
    pad.Calc_ed->setText("12,5");
    pad.btNegClick();
    // The sign key reads the text as a number and writes it back with two decimals, so "12,5"
    // becomes "-12,50" and not just "-12,5".
    EXPECT_EQ(pad.Calc_ed->text(), "-12,50");
    pad.Calc_ed->setText("x1");
    pad.btNegClick();
    EXPECT_EQ(pad.Calc_ed->text(), "x1"); // not a number: reported, text kept
    // One message in all: the valid number before it was changed without any.
    EXPECT_EQ(boxes.shown().size(), 1u);

    const QRect screen(0, 0, 1024, 768);
    // The normal place is the control's left edge and just below it: 100 + 30 = 130.
    EXPECT_EQ(PlaceUnderControl(QRect(100, 100, 80, 30), QSize(366, 138), screen), QPoint(100, 130));
    // near the bottom-right corner the pad stays wholly on the screen
    const QPoint p = PlaceUnderControl(QRect(1000, 740, 20, 20), QSize(366, 138), screen);
    // Directly below would be (1000, 760), which runs over both edges, so the pad is pulled back
    // to (658, 630).
    EXPECT_EQ(p, QPoint(1024 - 366, 768 - 138));
}

// Under a field at the bottom of the screen the keyboard goes above it with room for its title bar: the
// window manager's frame would otherwise push its last row of keys off the screen.
TEST(TextKeyboard, AtTheScreensBottomKeepsItsLastRowWithTheTitleBar)
{
    QWidget form;
    auto *edit = new QLineEdit(&form);
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // The form takes the last 40 pixels of the screen, which leaves no room for a keyboard below
    // the field.
    form.setGeometry(avail.left(), avail.bottom() - 40, 300, 40);
    ShowAndWait(&form);
    TKeyboard_fm kb;
    kb.ParentControl = edit;
    kb.InitCoord();
    const QSize frame = WindowFrameSize(&kb);
    // Makes sure that the measured size includes a title bar; without one the next check would say
    // nothing about it.
    EXPECT_GT(frame.height(), kb.height());
    // QRect::bottom() is the last row inside the area, while y plus height is the first row after
    // the window, hence the one added.
    EXPECT_LE(kb.y() + frame.height(), avail.bottom() + 1);
    EXPECT_GE(kb.y(), avail.top());
}

TEST(TextKeyboard, TypesRussianAndSwitchesItsOwnLayout)
{
    QWidget form;
    auto *edit = new QLineEdit("Борщ", &form);
    ShowAndWait(&form);
    TKeyboard_fm kb;
    kb.ParentControl = edit;
    EXPECT_EQ(kb.windowTitle(), "Клавиатура");
    WhenModal([&](QWidget *) {
        EXPECT_EQ(kb.edText->text(), "Борщ");
        // The cursor starts after the last of the four letters, so the keys add to the text.
        EXPECT_EQ(kb.edText->cursorPosition(), 4);
        Tap(kb.Key(" "));
        Tap(kb.Key("Д"));
        Tap(kb.Key("Ж"));
        // Moves the cursor between Д and Ж, so the erase key that follows removes the Д: "Борщ ДЖ"
        // becomes "Борщ Ж".
        Tap(kb.Key("<"));
        Tap(kb.Key("<-"));
        Tap(kb.btOk);
    });
    EXPECT_EQ(kb.exec(), 1);
    EXPECT_EQ(edit->text(), "Борщ Ж");

    // Shift gives the small letters, again the capitals.
    WhenModal([&](QWidget *) {
        Tap(kb.Key(" "));
        Tap(kb.Key("Д"));
        Tap(kb.btShift);
        // Keys are looked up by the caption they show now, so a capital cannot be found while the
        // small letters are on.
        EXPECT_EQ(kb.Key("Д"), nullptr);
        Tap(kb.Key("о"));
        Tap(kb.Key("м"));
        Tap(kb.btShift);
        Tap(kb.Key("А"));
        Tap(kb.btOk);
    });
    EXPECT_EQ(kb.exec(), 1);
    EXPECT_EQ(edit->text(), "Борщ Ж ДомА");
    // Puts the field back so that the next part starts from a known text.
    edit->setText("Борщ Ж");

    // Close leaves the field unchanged
    WhenModal([&](QWidget *) {
        Tap(kb.Key("1"));
        Tap(kb.btClose);
    });
    EXPECT_EQ(kb.exec(), 2);
    EXPECT_EQ(edit->text(), "Борщ Ж");

    // the layout switch offers the program's own layouts and re-labels the keys
    QStringList offered;
    WhenModal([&](QWidget *) {
        // Tapping the switch opens a modal list and blocks, so the choice in that list has to be
        // queued before the tap.
        WhenModalWith("StrList", [&](QWidget *list) { // the pick list opened by the switch
            auto *lw = list->findChild<QListWidget *>("StrList");
            for (int i = 0; i < lw->count(); ++i)
                offered << lw->item(i)->text();
            // Rows count from 0, so this is the third entry, English.
            lw->setCurrentRow(2);
            QTest::keyClick(lw, Qt::Key_Return);
        });
        Tap(kb.btLang);
        EXPECT_EQ(kb.btLang->text(), "English");
        Tap(kb.Key("Q"));
        Tap(kb.btClose);
    });
    kb.exec();
    EXPECT_EQ(offered, (QStringList{"Русский", "Українська", "English", "Отменить"}));
    EXPECT_EQ(kb.edText->text().right(1), "Q");
    // The switch outlives this window, so Russian is restored for the tests that follow. The
    // closed keyboard must take the new captions as well.
    TouchKeyboardLayoutSwitch::instance().activate(0);
    EXPECT_NE(kb.Key("Й"), nullptr);
}

TEST(TouchKeyboard, TypesIntoFocusedEditorWithShiftAndKeysOfItsOwn)
{
    QWidget form;
    form.resize(800, 400);
    auto *edit = new QLineEdit(&form);
    edit->setGeometry(10, 10, 300, 30);
    auto *kb = new TeTouchKeyboard(&form);
    kb->setGeometry(0, 60, 780, 300);
    ShowAndWait(&form);
    // This keyboard has no parent control set; it types into whichever field has the focus.
    edit->setFocus();
    TouchTap(kb->FindKeyByCode(1)); // shift, for one letter
    EXPECT_TRUE(kb->ShiftDown());
    TouchTap(kb->FindKey("п"));
    TouchTap(kb->FindKey("и"));
    TouchTap(kb->FindKey("р"));
    TouchTap(kb->FindKey(" "));
    TouchTap(kb->FindKey("2"));
    TouchTap(kb->FindKeyByCode(3)); // backspace
    TouchTap(kb->FindKeyByCode(6)); // left
    TouchTap(kb->FindKey("ё"));
    // Shift affects only the first letter. "Пир 2" loses its 2, the cursor steps left over the
    // space, and ё goes in before it.
    EXPECT_EQ(edit->text(), "Пирё ");
    EXPECT_TRUE(edit->hasFocus()); // the keys never take the focus

    // The index follows the order in which the layouts are offered: 0 Russian, 1 Ukrainian, 2
    // English. A letter found in just one of them shows that the keys were relabelled.
    TouchKeyboardLayoutSwitch::instance().activate(1);
    ASSERT_NE(kb->FindKey("ї"), nullptr);
    TouchKeyboardLayoutSwitch::instance().activate(2);
    EXPECT_EQ(kb->FindKey("ї"), nullptr);
    ASSERT_NE(kb->FindKey("w"), nullptr);
    TouchKeyboardLayoutSwitch::instance().activate(0);

    // a key held down is drawn pressed
    TeKeybButton *key = kb->FindKey("а");
    QTest::mousePress(key, Qt::LeftButton);
    // The skin section tells how the key is drawn: one while it is held down, the other once it is
    // released.
    EXPECT_EQ(SkinSection(key), "EXTRALINE");
    QTest::mouseRelease(key, Qt::LeftButton);
    EXPECT_EQ(SkinSection(key), "BUTTON");
}

TEST(TouchKeyboard, KeysStayFingerSizedAndInsideAtTheSmallestSize)
{
    for (int layout = 0; layout < TouchKeyboardLayouts().size(); ++layout) {
        TouchKeyboardLayoutSwitch::instance().activate(layout);
        QWidget form;
        auto *kb = new TeTouchKeyboard(&form);
        // The minimum size is the worst case a form can lay out. It has to leave 44 pixels for
        // each key, in every layout.
        kb->resize(kb->minimumSize());
        ShowAndWait(&form);
        for (QToolButton *key : kb->findChildren<QToolButton *>()) {
            // Names the layout and the key in a failure, since the checks below run for many keys.
            SCOPED_TRACE(QString("%1 key '%2'").arg(layout).arg(key->text()).toStdString());
            EXPECT_GE(key->width(), 44);
            EXPECT_GE(key->height(), 44);
            EXPECT_TRUE(kb->rect().contains(key->geometry()));
        }
    }
    TouchKeyboardLayoutSwitch::instance().activate(0);
}

TEST(TouchKeyboard, PadAndKeyboardWindowsKeepTheirKeySizes)
{
    Tdigits_fm pad;
    EXPECT_EQ(pad.size(), QSize(366, 138));
    EXPECT_EQ(pad.Calc_ed->width(), 124);
    for (const char *caption : {"0", "5", "9", ",", "<-", "0,5", "50", "100", "-/+"})
        EXPECT_EQ(pad.Key(caption)->size(), QSize(42, 42)) << caption;
    EXPECT_EQ(pad.btOk->size(), QSize(50, 50));
    EXPECT_EQ(pad.btClose->size(), QSize(50, 50));

    TKeyboard_fm kb;
    EXPECT_EQ(kb.size(), QSize(573, 219));
    EXPECT_EQ(kb.edText->width(), 465);
    for (const char *caption : {"1", "0", "Й", "Х", "Ф", "Э", "Я", "Ю", ",", " ", "<", " >"}) {
        QToolButton *key = kb.Key(caption);
        // Ends the test on an unknown caption, because the key is dereferenced right after.
        ASSERT_NE(key, nullptr) << caption;
        EXPECT_EQ(key->size(), QSize(42, 42)) << caption;
        EXPECT_FALSE(key->geometry().intersects(kb.edText->geometry())) << caption;
    }
    EXPECT_FALSE(kb.edText->geometry().intersects(kb.btOk->geometry()));
}

// A typed quantity: a number within its bounds, negative only on a return check, and a clear word otherwise.
TEST(TypedQuantity, BoundsSignAndText)
{
    const struct {
        const char *text;
        bool returnCheck;
        // Zero can mark a refusal because it lies outside the bounds and is never a valid result
        // itself.
        double value; // 0: refused
        // Only a part of the message is needed here, since it is searched for inside the full
        // text.
        const char *error;
    } cases[] = {
        {"2,5", false, 2.5, ""},
        {" 3 ", false, 3, ""},
        {"0,001", false, 0.001, ""},
        {"-5", true, -5, ""},
        {"-5", false, 0, "Отрицательное количество допустимо только в чеке возврата"},
        {"0,0001", false, 0, "Количество должно быть от 0,001 до 99999."},
        {"0", false, 0, "Количество должно быть от 0,001"},
        {"12345678901234567890", false, 0, "Количество должно быть от 0,001 до 99999."},
        {"abc", false, 0, "\"abc\" — не число. Введите количество цифрами."},
        {"", false, 0, "не число"},
        {"inf", false, 0, "не число"},
    };
    for (const auto &c : cases) {
        // The same "-5" is read with both values of returnCheck: taken as -5 on a return check,
        // refused otherwise. The lowest accepted quantity is 0,001, and 0,0001 falls just below
        // it.
        const TQuantityInput q = ReadQuantity(QString::fromUtf8(c.text), c.returnCheck);
        if (c.value != 0) {
            // Stops before an empty optional is dereferenced on the next line.
            ASSERT_TRUE(q.value.has_value()) << c.text;
            EXPECT_DOUBLE_EQ(*q.value, c.value) << c.text;
        } else {
            // "inf" has to end up here with the wording for something that is not a number, not
            // with the one about bounds.
            EXPECT_FALSE(q.value.has_value()) << c.text;
            EXPECT_TRUE(q.error.contains(QString::fromUtf8(c.error))) << c.text << ": " << q.error.toStdString();
        }
    }
}
