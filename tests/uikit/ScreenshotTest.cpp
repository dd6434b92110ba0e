/*
 * One test drives the touch widgets from tap to result. A tap on a group button makes the groups
 * panel report a new current row, and that callback sets the goods panel's filter and rebuilds it
 * from the same temporary database. The two keypads then take turns on one line edit, and the last
 * keyboard has no target at all. Without the output folder the expectations still run and no
 * picture is saved.
 */
#include "core/eFibQuery.h"
#include "tests/uikit/TouchDbFixture.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/digits.h"
#include "uikit/eDbButtonPanel.h"
#include "uikit/eTouchKeyb.h"
#include "uikit/keyb.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Renders the touch menu and the keypads; with TL_SCREENSHOT_DIR set (e.g. under Xvfb) the
// pictures are written there for a look.
TEST(TouchScreens, MenuAndKeypadsRender)
{
    // Declared ahead of the window, so the panels, which are its children, are destroyed while the
    // database still exists.
    TempDatabase db;
    CreateTouchTables(db);
    QWidget window;
    window.setWindowTitle("Меню");
    window.resize(1024, 420);
    window.setStyleSheet("background: #2b3a4a;");
    auto *lay = new QVBoxLayout(&window);
    auto *groups = new TeDbButtonPanel(&window);
    groups->setObjectName("GroupsPanel");
    groups->setFixedHeight(140);
    groups->SetCtrlButtonsSize(56);
    groups->SetColumns(2);
    groups->SetButtonWidth(150);
    groups->TableName = "tgroups";
    groups->IdFld = "id";
    groups->NameFld = "name";
    groups->ParentIdFld = "parent_id";
    auto *goods = new TeDbButtonPanel(&window);
    goods->setObjectName("GoodsPanel");
    goods->setFixedHeight(200);
    goods->SetOneLevel(true);
    goods->SetCtrlButtonsSize(56);
    goods->SetColumns(2);
    goods->SetButtonWidth(150);
    goods->TableName = "tgoods";
    goods->IdFld = "id";
    goods->NameFld = "name";
    // In one-level mode these columns name no parent: price and unit are shown on the button below
    // the goods' name.
    goods->ParentIdFld = "price,unit_name";
    lay->addWidget(groups);
    lay->addWidget(goods);
    groups->OnNewRow = [&](QObject *, const QString &id) {
        goods->Filter = "grp_id = " + QString::number(id.toInt());
        goods->Build("0");
    };
    groups->Loaded();
    goods->Loaded();
    ShowAndWait(&window);
    // This makes Кухня (id 2) current, and no goods have grp_id = 2, so the count below can rise
    // above zero only through the tap. The tap opens the level of Кухня, its subgroup Супы (id 5)
    // becomes current, and goods 4 to 23 match.
    groups->Build("0");
    TouchTap(groups->GetButton(0)); // Кухня
    QApplication::processEvents();
    EXPECT_GT(goods->ButtonCount(), 0);

    const QString dir = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    const QPixmap menu = window.grab();
    EXPECT_FALSE(menu.isNull());
    if (!dir.isEmpty())
        menu.save(QDir(dir).filePath("touch_menu.png"));

    QLineEdit edit;
    Tdigits_fm pad;
    pad.ParentControl = &edit;
    pad.btNeg->show();
    ShowAndWait(&pad);
    TouchTap(pad.Key("1"));
    TouchTap(pad.Key("2"));
    TouchTap(pad.Key(","));
    TouchTap(pad.Key("5"));
    if (!dir.isEmpty())
        pad.grab().save(QDir(dir).filePath("numeric_pad.png"));
    EXPECT_EQ(pad.Calc_ed->text(), "12,5");
    pad.hide();

    TKeyboard_fm kb;
    kb.ParentControl = &edit;
    edit.setText("Борщ");
    ShowAndWait(&kb);
    if (!dir.isEmpty())
        kb.grab().save(QDir(dir).filePath("text_keyboard.png"));
    kb.hide();

    // the embeddable keyboard at the smallest size a window can give it
    TeTouchKeyboard touch;
    touch.resize(touch.minimumSize());
    ShowAndWait(&touch);
    if (!dir.isEmpty())
        touch.grab().save(QDir(dir).filePath("touch_keyboard.png"));
}
