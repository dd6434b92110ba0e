#include "shell/ConnectionBanner.h"

#include "core/ConnectionWatch.h"
#include "core/UnitOfWork.h"

#include <QCoreApplication>

#include <QGuiApplication>
#include <QScreen>

TConnectionBanner::TConnectionBanner(TConnectionWatch *watch, QWidget *parent)
    : QLabel(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint)
{
    // A notice only: a tap on it reaches the window below (its answer says what became of the action). It
    // lies over the top of the screen, where the order screen has "новый счет": a window manager that framed
    // it would take the tap in its frame, so it is not handed to one.
    setObjectName(QStringLiteral("ConnectionBanner"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setText(waitingText());
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setMargin(16);
    setStyleSheet(QStringLiteral("QLabel { background: #b3261e; color: white; font-size: 16pt; }"));
    connect(watch, &TConnectionWatch::lost, this, [this] {
        place();
        show();
        raise();
    });
    connect(watch, &TConnectionWatch::restored, this, &QWidget::hide);
    // A window that waits for the connection to come back before it can say how its write went: the notice
    // is shown and kept painted meanwhile (taps wait for the window, as they do behind a message).
    SetServerWaitHook([this](bool waiting) {
        if (!waiting)
            return;
        if (!isVisible()) {
            place();
            show();
            raise();
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}

TConnectionBanner::~TConnectionBanner()
{
    SetServerWaitHook({});
}

QString TConnectionBanner::waitingText()
{
    return QStringLiteral("Связь с базой данных потеряна. Ожидание восстановления связи…");
}

void TConnectionBanner::place()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const int w = std::min(area.width(), 640);
    setFixedWidth(w);
    adjustSize();
    move(area.x() + (area.width() - w) / 2, area.y() + 24);
}
