#include "dictionaries/SizeRect.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace SizeRectGeometry;

TEST(SizeRectGeometry, InsetsZonesAndCursors)
{
    EXPECT_EQ(innerRect({100, 100}, 5, TDragBoxPos::dbpInside), QRect(0, 0, 100, 100));
    EXPECT_EQ(innerRect({100, 100}, 6, TDragBoxPos::dbpMiddle), QRect(3, 3, 94, 94));
    EXPECT_EQ(innerRect({100, 100}, 5, TDragBoxPos::dbpOutside), QRect(5, 5, 90, 90));

    const QRect r(0, 0, 100, 100);
    struct Case {
        QPoint p;
        TSizePos zone;
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {{2, 3}, TSizePos::spTopLeft, Qt::SizeFDiagCursor},
        {{97, 98}, TSizePos::spBottomRight, Qt::SizeFDiagCursor},
        {{1, 99}, TSizePos::spBottomLeft, Qt::SizeBDiagCursor},
        {{99, 0}, TSizePos::spTopRight, Qt::SizeBDiagCursor},
        {{0, 50}, TSizePos::spLeft, Qt::SizeHorCursor},
        {{99, 46}, TSizePos::spRight, Qt::SizeHorCursor},
        {{54, 0}, TSizePos::spTop, Qt::SizeVerCursor},
        {{50, 99}, TSizePos::spBottom, Qt::SizeVerCursor},
        {{50, 50}, TSizePos::spNone, Qt::SizeAllCursor},
        {{6, 6}, TSizePos::spNone, Qt::SizeAllCursor},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zoneAt(r, 5, c.p), c.zone) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(cursorOf(zoneAt(r, 5, c.p)), c.cursor);
    }
    // a control so small that its handles overlap: the order decides (top-left before bottom-right, then
    // bottom-left before top-right, corners before edges)
    const QRect tiny(0, 0, 10, 10);
    EXPECT_EQ(zoneAt(tiny, 5, {5, 5}), TSizePos::spTopLeft);
    EXPECT_EQ(zoneAt(tiny, 5, {9, 9}), TSizePos::spBottomRight);
    EXPECT_EQ(zoneAt(tiny, 5, {2, 9}), TSizePos::spBottomLeft);
    EXPECT_EQ(zoneAt(tiny, 5, {9, 1}), TSizePos::spTopRight);
    EXPECT_EQ(cursorOf(TSizePos::spNone, Qt::PointingHandCursor), Qt::PointingHandCursor);
}

TEST(SizeRectGeometry, CaptionAndDrags)
{
    EXPECT_EQ(caption("w: %w h: %H l: %l t: %T\n%W", QRect(7, 8, 40, 30)), "w: 40 h: 30 l: 7 t: 8\n40");
    EXPECT_EQ(captionRect({100, 100}, {40, 12}, 5, 1), QRect(12, 7, 40, 12));
    EXPECT_TRUE(captionRect({100, 100}, {87, 12}, 5, 1).isNull()); // 87 + 10 + 4 > 100
    EXPECT_FALSE(captionRect({100, 100}, {86, 86}, 5, 1).isNull());
    EXPECT_TRUE(captionRect({100, 100}, {40, 87}, 5, 1).isNull());

    const QRect start(100, 100, 12, 40);
    struct Case {
        TSizePos zone;
        QPoint to; // from (0, 0)
        QRect want;
    };
    const Case cases[] = {
        {TSizePos::spNone, {5, 3}, QRect(105, 103, 12, 40)},
        {TSizePos::spLeft, {2, 9}, QRect(102, 100, 10, 40)}, // down to two handles
        {TSizePos::spLeft, {3, 0}, QRect(100, 100, 12, 40)}, // not narrower
        {TSizePos::spRight, {-3, 0}, QRect(100, 100, 12, 40)},
        {TSizePos::spRight, {8, 0}, QRect(100, 100, 20, 40)},
        {TSizePos::spTopLeft, {-4, 31}, QRect(96, 100, 16, 40)}, // width applies, height refused
        {TSizePos::spBottom, {50, -30}, QRect(100, 100, 12, 10)},
        {TSizePos::spTop, {7, -6}, QRect(100, 94, 12, 46)},
        {TSizePos::spBottomRight, {1, 1}, QRect(100, 100, 13, 41)},
    };
    // a step refused after an accepted one keeps the accepted bounds
    EXPECT_EQ(dragged(start, QRect(102, 100, 10, 40), TSizePos::spLeft, {0, 0}, {4, 0}, 5),
              QRect(102, 100, 10, 40));
    for (const Case &c : cases)
        EXPECT_EQ(dragged(start, start, c.zone, {0, 0}, c.to, 5), c.want) << int(c.zone);
}

// Drags by the mouse on the widget: a move of 5 right and 3 down reports -5 and -3, a side handle cannot
// make a 12-pixel control narrower than 10, and with AutoHideBoxes the handles show only under the mouse.
TEST(SizeRectControl, MouseDragsAndHandles)
{
    QWidget plan;
    plan.resize(300, 300);
    TSizeRect r(&plan);
    r.setGeometry(50, 60, 40, 40);
    plan.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plan));
    QSignalSpy spy(&r, &TSizeRect::OnSetSize);

    const QPoint body(6, 20);
    QTest::mouseMove(&r, body);
    EXPECT_EQ(r.zone(), TSizePos::spNone);
    QTest::mousePress(&r, Qt::LeftButton, {}, body);
    QMouseEvent move(QEvent::MouseMove, QPointF(body + QPoint(5, 3)),
                     r.mapToGlobal(QPointF(body + QPoint(5, 3))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&r, &move);
    QTest::mouseRelease(&r, Qt::LeftButton, {}, body + QPoint(5, 3));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0].mid(1), (QVariantList{-5, 0, 0, -3}));
    EXPECT_EQ(r.geometry(), QRect(55, 63, 40, 40));

    spy.clear();
    r.setGeometry(55, 63, 12, 40);
    const QPoint leftHandle(0, 20);
    QTest::mouseMove(&r, leftHandle);
    ASSERT_EQ(r.zone(), TSizePos::spLeft);
    EXPECT_TRUE(r.MouseOverSizeBox());
    QTest::mousePress(&r, Qt::LeftButton, {}, leftHandle);
    // two steps of 2 pixels right (the second in the moved control's own coordinates): 12 -> 10, then refused
    for (int step = 0; step < 2; ++step) {
        const QPointF at(2, 20);
        QMouseEvent m(QEvent::MouseMove, at, r.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&r, &m);
    }
    QTest::mouseRelease(&r, Qt::LeftButton, {}, leftHandle);
    EXPECT_EQ(r.width(), 10);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0].mid(1), (QVariantList{-2, 0, 2, 0}));

    r.setAutoHideBoxes(true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&r, &leave);
    EXPECT_FALSE(r.boxesDrawn());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&r, &enter);
    EXPECT_TRUE(r.boxesDrawn());
    r.HideBoxesPermanently();
    EXPECT_FALSE(r.boxesDrawn());
    r.ShowBoxes();
    EXPECT_TRUE(r.boxesDrawn());

    // the caption is drawn only where it fits
    r.setDisplayInfo(true);
    EXPECT_FALSE(r.captionDrawn());
    r.resize(200, 120);
    EXPECT_TRUE(r.captionDrawn());
    // the handles are painted at the corners: the top-left pixel is the box colour
    const QImage shot = r.grab().toImage();
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::black));
}
