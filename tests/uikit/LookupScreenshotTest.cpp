// The editor's choice windows as a person sees them: the choice grid opened below the group cell of
// the assortment grid, filtered by the typed text, and the calendar of a date cell. With
// TL_SCREENSHOT_DIR set the pictures are saved there (choice-grid.png, calendar.png).
#include "tests/uikit/GridDemoSupport.h"
#include "tests/uikit/GridTestSupport.h"

#include "tests/support/TempDatabase.h"
#include "uikit/eChcForm.h"

#include <QCalendarWidget>
#include <QMainWindow>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// The main window with the pop-up drawn where it stands on the screen.
QImage composed(QWidget *main, QWidget *popup)
{
    const QRect mainRect(main->mapToGlobal(QPoint(0, 0)), main->size());
    const QRect popRect(popup->mapToGlobal(QPoint(0, 0)), popup->size());
    // The pop-up may reach past the window's edge, so the picture covers both rectangles, and
    // positions are taken from their common top left corner. With the window at (40, 40) and the
    // pop-up at (60, 420), the pop-up is drawn at (20, 380).
    const QRect all = mainRect.united(popRect);
    QImage img(all.size(), QImage::Format_ARGB32);
    img.fill(Qt::darkGray);
    QPainter p(&img);
    p.drawPixmap(mainRect.topLeft() - all.topLeft(), main->grab());
    p.drawPixmap(popRect.topLeft() - all.topLeft(), popup->grab());
    p.setPen(Qt::black);
    // A one-pixel outline of a QRect comes out one pixel wider and higher than the rectangle, so
    // the size is cut by one to keep the right and bottom edges in the picture.
    p.drawRect(QRect(popRect.topLeft() - all.topLeft(), popRect.size()).adjusted(0, 0, -1, -1));
    return img;
}

void save(const QImage &img, const char *name)
{
    const QString out = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (!out.isEmpty())
        img.save(out + "/" + name);
}
} // namespace

TEST(LookupScreenshot, ChoiceGridBelowTheGroupCell)
{
    TempDatabase t(TempDatabase::SchemaAndDemo);
    const int savedCase = Settings::CaseSensitive;
    // The setting is shared by the whole program. The old value is put back before the ASSERT
    // below, which would leave the test at once.
    Settings::CaseSensitive = 0;
    TeFibDataSet ds;
    QMainWindow win;
    win.setObjectName("AssortmentForm");
    win.setWindowTitle(QString::fromUtf8("Ассортимент"));
    win.resize(720, 400);
    win.move(40, 40);
    auto *grid = new TeDBGrid(&win);
    grid->setObjectName("Grid1");
    grid->iniFileName = "-";
    win.setCentralWidget(grid);
    SetupAssortmentGrid(grid, ds);
    grid->Column(2)->RefDescr.ResultField = "NAME,TAX_GROUP";
    ds.Open();
    grid->Loaded();
    win.show();
    QCoreApplication::processEvents();
    ds.setCurrentRow(4);
    grid->SetSelectedIndex(2);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Space);
    TeEdit *ed = grid->Column(2)->eEditor;
    ed->setText(QString::fromUtf8("б"));
    // In a Qt line edit setText clears the modified flag, so the flag is set after the text to
    // make it count as typed.
    ed->setModified(true);
    QImage img;
    int rows = 0;
    // The hook receives the dialog in place of a modal run, which would wait for a person, and
    // Rejected ends it with nothing chosen. It refers to locals of the test, so it is cleared
    // before they go out of scope.
    TeEdit::ExecHook = [&](QDialog *dlg) {
        dlg->show();
        QCoreApplication::processEvents();
        rows = qobject_cast<TeDBGrid *>(qobject_cast<TeChoiceFrm *>(dlg)->grid)->DataSet()->rowCount();
        img = composed(&win, dlg);
        return int(QDialog::Rejected);
    };
    ed->EditButtonClick(false);
    TeEdit::ExecHook = nullptr;
    Settings::CaseSensitive = savedCase;
    // rows starts at 0 and img empty, so a hook that was not called fails here as well.
    EXPECT_EQ(rows, 2);
    ASSERT_FALSE(img.isNull());
    save(img, "choice-grid.png");
}

TEST(LookupScreenshot, CalendarOfADateCell)
{
    MemGridFixture f;
    f.standardRows(3);
    f.makeGrid("-");
    f.grid->AddColumn("NAME", QString::fromUtf8("Наименование"), 160);
    f.grid->AddColumn("DT", QString::fromUtf8("Дата"), 110)->EditAttr = EditAttr::CalendarDate;
    f.open();
    f.window.move(40, 40);
    f.window.show();
    QCoreApplication::processEvents();
    f.ds.setCurrentRow(1);
    f.grid->SetSelectedIndex(1);
    f.grid->setFocus();
    QTest::keyClick(f.grid, Qt::Key_Space);
    TeEdit *ed = f.grid->Column(1)->eEditor;
    ASSERT_TRUE(ed->isVisible());
    QImage img;
    QDate shown;
    TeEdit::ExecHook = [&](QDialog *dlg) {
        dlg->show();
        QCoreApplication::processEvents();
        shown = dlg->findChild<QCalendarWidget *>()->selectedDate();
        img = composed(&f.window, dlg);
        return int(QDialog::Rejected);
    };
    ed->EditButtonClick(false);
    TeEdit::ExecHook = nullptr;
    // The calendar must open on the date in row 1, made current above, and not on today's.
    EXPECT_EQ(shown, QDate(2026, 1, 2));
    ASSERT_FALSE(img.isNull());
    save(img, "calendar.png");
}
