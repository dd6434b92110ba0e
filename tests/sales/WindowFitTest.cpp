#include "core/IniFile.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "sales/CheckEdit.h"
#include "sales/ChecksJournal.h"
#include "sales/CloseCheck.h"
#include "sales/MakeSales.h"
#include "sales/SplitCheck.h"
#include "tests/sales/SalesDemo.h"
#include "tests/support/TempDatabase.h"
#include "uikit/digits.h"
#include "uikit/eButtonPanel.h"
#include "uikit/eDbButtonPanel.h"
#include "uikit/eDbGrid.h"
#include "uikit/keyb.h"

#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

// The sales windows on the screen they get: each one whole on the screen with its title bar, its buttons
// wide enough for their captions and inside the window, the money column of its grids in sight. On the
// offscreen platform the screen is 800 x 600; run on a display (a window manager's) it is that display's,
// and with TL_SCREENSHOT_DIR set the whole screen is saved for each window.
namespace
{

QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The window with its frame (the window manager's, or a title bar's worth when there is none) on the screen.
void expectOnScreen(QWidget *w)
{
    const QSize frame = WindowFrameSize(w);
    // A borderless window (the order screen) covers the screen as it is designed to.
    const QRect avail = (w->windowFlags() & Qt::FramelessWindowHint)
                            ? QGuiApplication::primaryScreen()->geometry()
                            : availableArea();
    // A border's pixel or two may lie outside.
    EXPECT_LE(frame.width(), avail.width() + 2) << w->objectName().toStdString();
    EXPECT_LE(frame.height(), avail.height() + 2) << w->objectName().toStdString();
    const QRect placed = w->frameGeometry();
    if (placed.height() > w->height()) { // framed by a window manager: where it put it
        EXPECT_TRUE(avail.adjusted(-2, -2, 2, 2).contains(placed))
            << w->objectName().toStdString() << " at " << placed.x() << "," << placed.y() << " "
            << placed.width() << "x" << placed.height();
    }
}

// Every visible button inside its window and wide enough for the longest line of its caption.
void expectButtonsWhole(QWidget *w)
{
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
        if (!b->isVisibleTo(w) || b->text().isEmpty() || b->window() != w)
            continue;
        bool scrolls = false; // a panel that scrolls brings its buttons into sight
        for (QWidget *p = b->parentWidget(); p && p != w; p = p->parentWidget())
            scrolls = scrolls || qobject_cast<QScrollArea *>(p);
        const QRect in(b->mapTo(w, QPoint(0, 0)), b->size());
        EXPECT_TRUE(scrolls || w->rect().contains(in))
            << w->objectName().toStdString() << ": " << b->text().toStdString() << " cut by the window";
        // A touch panel's button wraps its caption and draws it smaller to fit, but still readable.
        if (auto *touch = qobject_cast<TeSpeedButton *>(b)) {
            const QFont f = touch->captionFont();
            EXPECT_GE(QFontInfo(f).pointSizeF(), 7) << touch->text().toStdString();
            const QRect need = QFontMetrics(f).boundingRect(
                touch->captionRect(), Qt::AlignCenter | Qt::TextWordWrap, touch->text());
            EXPECT_LE(need.height(), touch->captionRect().height()) << touch->text().toStdString();
            continue;
        }
        int text = 0;
        for (const QString &line : b->text().split(QLatin1Char('\n')))
            text = std::max(text, b->fontMetrics().horizontalAdvance(line.trimmed()));
        EXPECT_LE(text + 4, b->width())
            << w->objectName().toStdString() << ": \"" << b->text().toStdString() << "\" clipped";
    }
}

// A grid's columns up to the named one in sight without scrolling sideways.
void expectColumnInSight(TeDBGrid *g, const QString &field)
{
    for (int i = 0; i < g->ColumnCount(); ++i)
        if (g->Column(i)->FieldName.compare(field, Qt::CaseInsensitive) == 0) {
            const int right = g->columnViewportPosition(i) + g->columnWidth(i);
            EXPECT_LE(right, g->viewport()->width())
                << g->objectName().toStdString() << " " << field.toStdString();
            return;
        }
    ADD_FAILURE() << g->objectName().toStdString() << " has no " << field.toStdString();
}

void shot(const char *name)
{
    const QString dir = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(300); // the window manager's frame and the first paint
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath(
        QStringLiteral("%1-%2x%3.png").arg(QLatin1String(name)).arg(s.width()).arg(s.height())));
}

struct Fit : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    QTemporaryDir dir;
    std::unique_ptr<TMakeSalesFrm> f;

    void SetUp() override
    {
        TSession &s = StartWaitersDay();
        s.CurrentEmployeeName = QStringLiteral("Ковалев Олег");
        s.CurrentPermissions |= Rights::Bit(Rights::CloseCheck) | Rights::Bit(Rights::FiscalFlag);
        f = std::make_unique<TMakeSalesFrm>();
        f->iniFile = dir.filePath(QStringLiteral("config.ini"));
        f->ops.hooks.chooseTable = [](int &t) {
            t = 2;
            return true;
        };
        f->Prepare(QGuiApplication::primaryScreen()->size());
        f->show();
        f->FormShow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        QTest::mouseClick(f->btNewCheck, Qt::LeftButton);
        for (int item : {101, 102, 103, 114, 122})
            f->AddAssortItem(item);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        f.reset();
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
};

} // namespace

TEST_F(Fit, OrderScreen)
{
    f->btplGroups->OnNewRow(f->btplGroups, QStringLiteral("2")); // the hot dishes, the longest names
    QApplication::processEvents();
    expectOnScreen(f.get());
    expectButtonsWhole(f.get());
    expectColumnInSight(f->grJrnRcChecks, QStringLiteral("SUMMA"));
    expectColumnInSight(f->grJrnHdChecks, QStringLiteral("SUMMA"));
    shot("order-entry");
}

TEST_F(Fit, RowsEditor)
{
    TCheckEditFrm e(f->ops);
    e.iniFile = dir.filePath(QStringLiteral("config.ini"));
    e.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
    QApplication::processEvents();
    expectOnScreen(&e);
    expectButtonsWhole(&e);
    expectColumnInSight(e.grJrnRcChecks, QStringLiteral("SUMMA"));
    shot("rows-editor");
}

TEST_F(Fit, ClosingWindow)
{
    TCloseCheckFrm w(f->ops, nullptr, {});
    w.iniFile = dir.filePath(QStringLiteral("config.ini"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    expectOnScreen(&w);
    expectButtonsWhole(&w);
    shot("closing");
}

TEST_F(Fit, Journal)
{
    TChecksJournalFrm w;
    w.FormShow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    expectOnScreen(&w);
    expectButtonsWhole(&w);
    shot("journal");
}

TEST_F(Fit, SplitWindow)
{
    auto *w = new TSplitCheckFrm(f->ops);
    w->FormShow(f->ops.currentCheckId());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::processEvents();
    expectOnScreen(w);
    expectButtonsWhole(w);
    expectColumnInSight(w->grSourceCheck, QStringLiteral("SUMMA"));
    shot("split");
    w->close();
}

TEST_F(Fit, KeyboardsUnderAFieldLowOnTheScreen)
{
    TCloseCheckFrm w(f->ops, nullptr, {});
    w.iniFile = dir.filePath(QStringLiteral("config.ini"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TKeyboard_fm kb(&w); // over the window it types for, as its modal use puts it
    kb.ParentControl = w.edPersCnt;
    kb.InitCoord();
    kb.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&kb));
    kb.InitCoord();
    expectOnScreen(&kb);
    shot("keyboard");
    kb.close();
    Tdigits_fm pad(&w);
    pad.ParentControl = w.edPersCnt;
    pad.InitCoord();
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    pad.InitCoord();
    expectOnScreen(&pad);
    shot("numeric-pad");
}
