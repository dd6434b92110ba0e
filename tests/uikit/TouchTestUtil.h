#pragma once

#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// Presses and releases a finger at a point of a widget (its centre by default), the way a touch
// screen does: the press goes through the window system as a touch, not as a mouse click.
inline void TouchTap(QWidget *w, QPoint pos = QPoint(-1, -1))
{
    static QPointingDevice *device = QTest::createTouchDevice();
    if (pos.x() < 0)
        pos = w->rect().center();
    QWidget *win = w->window();
    const QPoint p = w->mapTo(win, pos);
    QTest::touchEvent(win, device).press(0, p, win);
    QTest::touchEvent(win, device).release(0, p, win);
    QApplication::processEvents();
}

// Runs `action` on the next modal window once it is shown (modal windows block the test's call).
inline void WhenModal(std::function<void(QWidget *)> action, int attempts = 200)
{
    QTimer::singleShot(10, [action, attempts] {
        QWidget *m = QApplication::activeModalWidget();
        if (!m || !m->isVisible()) {
            if (attempts > 0)
                WhenModal(action, attempts - 1);
            return;
        }
        action(m);
    });
}

inline void ShowAndWait(QWidget *w)
{
    w->show();
    (void)QTest::qWaitForWindowExposed(w);
    QApplication::processEvents();
}
