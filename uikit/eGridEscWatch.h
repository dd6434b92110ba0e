#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include "core/LocaleText.h"
#include "core/UiServices.h"

// While a long pass over a grid's rows runs (an export), the events waiting are taken every few
// milliseconds so the program keeps painting; the user's input is held back, except that an Esc marks
// the pass to be asked about.
class TGridEscWatch : public QObject
{
public:
    TGridEscWatch() { qApp->installEventFilter(this); }
    ~TGridEscWatch() override { qApp->removeEventFilter(this); }
    TGridEscWatch(const TGridEscWatch &) = delete;
    TGridEscWatch &operator=(const TGridEscWatch &) = delete;

    // True when an Esc came since the last call. Takes the waiting events after the first row and then
    // every 30 ms.
    bool escPressed()
    {
        if (!m_pumped.isValid() || m_pumped.elapsed() >= 30) {
            QCoreApplication::processEvents();
            m_pumped.start();
        }
        const bool r = m_esc;
        m_esc = false;
        return r;
    }

    // Asks question 27 with the user's input let through; true: stop the pass.
    bool confirmStop();

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
                m_esc = true;
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }

private:
    QElapsedTimer m_pumped;
    bool m_esc = false;
};

inline bool TGridEscWatch::confirmStop()
{
    qApp->removeEventFilter(this);
    const bool stop =
        MessageBoxes().show(MsgKind::Question,
                            GetLocaleText("system", 27, QString::fromUtf8("Отменить операцию?")), QString(),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    qApp->installEventFilter(this);
    return stop;
}
