// The grid's font as the administrator chooses it through the grid's menu on a desktop of the test's own, and
// what the next start of the program shows.
#include "core/GeneralUtils.h"
#include "core/ProgramFolder.h"
#include "core/Session.h"
#include "dictionaries/DictionaryService.h"
#include "tests/support/Desktop.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eDbGrid.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using D = DesktopDriver;

// The font dialog on top, its size field (the one field it lets you type in).
QLineEdit *fontSizeField()
{
    auto *dialog = qobject_cast<QFontDialog *>(D::activeModal());
    if (!dialog)
        return nullptr;
    for (QLineEdit *e : dialog->findChildren<QLineEdit *>())
        if (!e->isReadOnly() && e->isVisible())
            return e;
    return nullptr;
}

TeDBGrid *gridOf(QWidget *window)
{
    return window ? window->findChild<TeDBGrid *>() : nullptr;
}

} // namespace

// The administrator makes the rows of a dictionary's grid 16 points and saves that font as every grid's
// default; after a restart the rows of that grid and of every other grid show 16 points in rows that fit
// them, and the header keeps its size.
TEST(GridFontDesk, TheFontSavedAsEveryGridsDefaultHoldsAfterARestart)
{
    if (!RunOnDesktop("GridFontDesk.TheFontSavedAsEveryGridsDefaultHoldsAfterARestart"))
        return;
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir folder;
    setProgramFolder(folder.path()); // where the font file lives
    const quint64 savedRights = CurrentPermissions;
    const QString savedUser = DbUserName;
    CurrentPermissions = Rights::DatabaseAdmin;
    CurrentSession().CurrentPermissions = Rights::DatabaseAdmin;
    DbUserName = QStringLiteral("SYSDBA");
    int titleBefore = 0;
    {
        TDictionaryService service;
        service.createWindows();
        QWidget *w = service.window(QStringLiteral("DictRejectTypesFrm"));
        ASSERT_TRUE(w);
        w->show();
        titleBefore = gridOf(w)->TitleFont.pointSize();
        DesktopDriver driver;
        driver.run([&](DesktopDriver &d) {
            ASSERT_TRUE(d.click([w] { return gridOf(w)->viewport(); }));
            ASSERT_TRUE(d.key("F12"));
            ASSERT_TRUE(d.tapMenuItem("Шрифт"));
            ASSERT_TRUE(d.tapMenuItem("Выбрать шрифт"));
            ASSERT_TRUE(d.click([] { return fontSizeField(); })) << "no font dialog";
            ASSERT_TRUE(d.key("ctrl+a"));
            ASSERT_TRUE(d.typeText("16"));
            ASSERT_TRUE(d.click([] {
                auto *box = D::activeModal() ? D::activeModal()->findChild<QDialogButtonBox *>() : nullptr;
                return box ? box->button(QDialogButtonBox::Ok) : nullptr;
            }));
            ASSERT_TRUE(d.waitFor([w] { return !D::activeModal() && gridOf(w)->font().pointSize() == 16; }));
            ASSERT_TRUE(d.key("F12"));
            ASSERT_TRUE(d.tapMenuItem("Шрифт"));
            ASSERT_TRUE(d.tapMenuItem("Сохранить шрифт по-умолчанию"));
            ASSERT_TRUE(d.waitFor([] { return !QApplication::activePopupWidget(); }));
            ASSERT_TRUE(d.click([w] { return D::child(w, "btClose"); }));
            ASSERT_TRUE(d.waitFor([w] { return !w->isVisible(); }));
        });
    }
    // The next start: the windows are made anew from what the program keeps.
    TDictionaryService service;
    service.createWindows();
    for (const char *name : {"DictRejectTypesFrm", "DictPartnersFrm"}) {
        SCOPED_TRACE(name);
        QWidget *w = service.window(QString::fromLatin1(name));
        ASSERT_TRUE(w);
        w->show();
        DesktopDriver driver;
        driver.run([&](DesktopDriver &d) {
            ASSERT_TRUE(d.waitFor([w] { return w->isVisible(); }));
            d.gui([&] {
                TeDBGrid *g = gridOf(w);
                EXPECT_EQ(g->font().pointSize(), 16);
                EXPECT_GE(g->verticalHeader()->defaultSectionSize(), QFontMetrics(g->font()).height());
                EXPECT_GE(g->TitleFont.pointSize(), titleBefore);
                EXPECT_GE(g->horizontalHeader()->height(), QFontMetrics(g->TitleFont).height());
            });
            ASSERT_TRUE(d.click([w] { return D::child(w, "btClose"); }));
        });
    }
    CurrentPermissions = savedRights;
    DbUserName = savedUser;
    CurrentSession() = TSession();
    setProgramFolder(QString());
}
