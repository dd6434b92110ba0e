#include "tests/uikit/TouchTestUtil.h"
#include "uikit/TxtForm.h"
#include "uikit/eChcForm.h"
#include "uikit/eMenu.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

QListWidget *ListOf(QWidget *dlg)
{
    return dlg->findChild<QListWidget *>("StrList");
}

// Touches line `row` (0-based) of the open pick list.
void TouchLine(QWidget *dlg, int row)
{
    QListWidget *list = ListOf(dlg);
    const QRect r = list->visualItemRect(list->item(row));
    TouchTap(list->viewport(), r.center());
}

} // namespace

TEST(ChoiceDialogs, ChooseFromListAddsCancelLineAndAnswersByTouch)
{
    const QStringList lines{"Первый", "Второй", "Третий"};
    int lineCount = 0;
    WhenModal([&](QWidget *dlg) {
        lineCount = ListOf(dlg)->count();
        EXPECT_EQ(ListOf(dlg)->item(3)->text(), "Отменить");
        TouchLine(dlg, 1);
    });
    EXPECT_EQ(ChooseFromList(lines, 100, 100), 2);
    EXPECT_EQ(lineCount, 4);

    WhenModal([&](QWidget *dlg) { TouchLine(dlg, 3); });
    EXPECT_EQ(ChooseFromList(lines, 100, 100), 0); // the cancel line is no choice

    WhenModal([&](QWidget *dlg) { QTest::keyClick(ListOf(dlg), Qt::Key_Escape); });
    EXPECT_EQ(ChooseFromArray({"a", "b"}, 0, 0, 1), 0);

    // keys: the preselected default, then Down and Enter
    WhenModal([&](QWidget *dlg) {
        EXPECT_EQ(ListOf(dlg)->currentRow(), 0);
        QTest::keyClick(ListOf(dlg), Qt::Key_Down);
        QTest::keyClick(ListOf(dlg), Qt::Key_Return);
    });
    EXPECT_EQ(ChooseFromArray({"a", "b", "c"}, 0, 0, 1), 2);
}

TEST(ChoiceDialogs, ShowPopupListKeepsOnScreenAndPreselects)
{
    const QRect scr = QGuiApplication::primaryScreen()->geometry();
    QRect shown;
    bool selectedNothing = false;
    WhenModal([&](QWidget *dlg) {
        shown = dlg->geometry();
        selectedNothing = ListOf(dlg)->selectedItems().isEmpty();
        QTest::keyClick(ListOf(dlg), Qt::Key_Escape);
    });
    // near the bottom the list opens upwards from the point
    EXPECT_EQ(ShowPopupList({"Один", "Два", "Три"}, 50, scr.height() - 10, 7), 0);
    EXPECT_LE(shown.bottom(), scr.height() - 10);
    EXPECT_TRUE(selectedNothing); // a default past the lines preselects nothing

    WhenModal([&](QWidget *dlg) {
        shown = dlg->geometry();
        TouchLine(dlg, 2);
    });
    EXPECT_EQ(ChooseFromList({"Один", "Два", "Три"}, scr.width() - 20, scr.height() - 20), 3);
    EXPECT_LE(shown.right(), scr.width());
    EXPECT_LE(shown.bottom(), scr.height());
}

TEST(ChoiceDialogs, EmptyListsShowAnEmptyDialog)
{
    int count = -1;
    WhenModal([&](QWidget *dlg) {
        count = ListOf(dlg)->count();
        QTest::keyClick(ListOf(dlg), Qt::Key_Return); // nothing to take
    });
    EXPECT_EQ(ShowPopupList({}, 10, 10, 1), 0);
    EXPECT_EQ(count, 0);
    WhenModal([&](QWidget *dlg) {
        count = ListOf(dlg)->count();
        TouchLine(dlg, 0);
    });
    EXPECT_EQ(ChooseFromList({}, 10, 10, 0, QColor(), nullptr, "Выбор"), 0);
    EXPECT_EQ(count, 1); // only "Отменить"
}

TEST(ChoiceDialogs, ChoiceFrameAsksCardBeforeClosing)
{
    TeChoiceFrm frm;
    auto *edit1 = new QLineEdit(frm.panel1);
    auto *edit2 = new QLineEdit(frm.panel1);
    frm.panel1->layout()->addWidget(edit1);
    frm.panel1->layout()->addWidget(edit2);
    bool allow = false;
    std::vector<bool> asked;
    frm.OnCardEndEdit = [&](QObject *, bool modify) {
        asked.push_back(modify);
        return allow;
    };
    WhenModal([&](QWidget *) {
        TouchTap(frm.btOk); // the card refuses: stays open
        EXPECT_TRUE(frm.isVisible());
        edit1->setFocus();
        frm.GoForward(edit1); // an editor follows: the focus moves on
        EXPECT_TRUE(edit2->hasFocus());
        allow = true;
        frm.GoForward(edit2); // the last editor: OK
    });
    EXPECT_EQ(frm.exec(), QDialog::Accepted);
    EXPECT_EQ(asked, (std::vector<bool>{true, true}));
    EXPECT_FALSE(frm.btClearFlt->isVisible()); // no grid: no "show all"

    WhenModal([&](QWidget *) { QTest::keyClick(&frm, Qt::Key_Escape); });
    EXPECT_EQ(frm.exec(), QDialog::Rejected);
    EXPECT_EQ(asked.back(), false);
}

TEST(ChoiceDialogs, ChoiceFrameGoesForwardPastLabels)
{
    // a card of captioned editors: the caption of the next field is not where Enter stops
    TeChoiceFrm frm;
    QList<QLineEdit *> edits;
    for (const char *caption : {"Имя", "Телефон"}) {
        auto *row = new QWidget(frm.panel1);
        auto *lay = new QHBoxLayout(row);
        lay->addWidget(new QLabel(QString::fromUtf8(caption), row));
        edits << new QLineEdit(row);
        lay->addWidget(edits.back());
        frm.panel1->layout()->addWidget(row);
    }
    auto *check = new QCheckBox("Постоянный", frm.panel1);
    frm.panel1->layout()->addWidget(check);
    WhenModal([&](QWidget *) {
        // The dialog's focus child, not hasFocus(): the window may not be active yet on a busy machine.
        edits[0]->setFocus();
        frm.GoForward(edits[0]);
        EXPECT_EQ(frm.focusWidget(), edits[1]);
        EXPECT_TRUE(frm.isVisible());
        frm.GoForward(edits[1]);
        EXPECT_EQ(frm.focusWidget(), check);
        frm.GoForward(check); // the last control: OK
    });
    EXPECT_EQ(frm.exec(), QDialog::Accepted);
}

TEST(ChoiceDialogs, TextFormEditsAndAnswers)
{
    TeTxtForm frm;
    EXPECT_EQ(frm.windowTitle(), "Редактор текста");
    WhenModal([&](QWidget *) {
        frm.editor1->setFocus();
        QTest::keyClicks(frm.editor1, "line 1");
        TouchTap(frm.btOk);
    });
    EXPECT_EQ(frm.exec(), QDialog::Accepted);
    EXPECT_EQ(frm.editor1->toPlainText(), "line 1");
    WhenModal([&](QWidget *) { TouchTap(frm.btExit); });
    EXPECT_EQ(frm.exec(), QDialog::Rejected);
}
