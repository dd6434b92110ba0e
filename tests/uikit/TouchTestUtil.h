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
inline void WhenModal(std::function<void(QWidget *)> action, int attempts = 200,
                      std::function<bool(QWidget *)> accept = {})
{
    QTimer::singleShot(10, [action, attempts, accept] {
        QWidget *m = QApplication::activeModalWidget();
        if (!m || !m->isVisible() || (accept && !accept(m))) {
            if (attempts > 0)
                WhenModal(action, attempts - 1, accept);
            return;
        }
        action(m);
    });
}

// The same for the modal window that holds a child of the given object name (a dialog opened from another).
inline void WhenModalWith(const char *childName, std::function<void(QWidget *)> action)
{
    const QString name = QString::fromLatin1(childName);
    WhenModal(action, 200, [name](QWidget *m) { return m->findChild<QWidget *>(name) != nullptr; });
}

inline void ShowAndWait(QWidget *w)
{
    w->show();
    (void)QTest::qWaitForWindowExposed(w);
    QApplication::processEvents();
}
