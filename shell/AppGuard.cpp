#include "shell/AppGuard.h"

#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/Errors.h"
#include "core/FibDatabase.h"
#include "core/ProgramLog.h"
#include "core/UiServices.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QScopeGuard>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <optional>

TGuardedApplication::TGuardedApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    SetModalBoxInputHook([this](bool opening) { holdPendingInput(opening); });
}

TGuardedApplication::~TGuardedApplication()
{
    SetModalBoxInputHook({});
}

namespace
{
bool isTapOrKey(const QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

// What is kept of a held tap or key: a mouse event by its values, made afresh when it is carried out. A clone
// of a mouse event shares its point with the pointing device, which every later tap moves (the tap on the
// box's button, say): the held release would land beside its button and its tap would be lost.
std::function<std::unique_ptr<QEvent>()> heldEvent(const QEvent *e)
{
    const auto *me = dynamic_cast<const QMouseEvent *>(e);
    if (!me) {
        std::shared_ptr<QEvent> copy(e->clone());
        return [copy] { return std::unique_ptr<QEvent>(copy->clone()); };
    }
    const QEvent::Type type = me->type();
    const QPointF local = me->position(), scene = me->scenePosition(), global = me->globalPosition();
    const Qt::MouseButton button = me->button();
    const Qt::MouseButtons buttons = me->buttons();
    const Qt::KeyboardModifiers modifiers = me->modifiers();
    const QPointer<const QPointingDevice> device = me->pointingDevice();
    const quint64 timestamp = me->timestamp();
    return [=]() -> std::unique_ptr<QEvent> {
        auto made =
            std::make_unique<QMouseEvent>(type, local, scene, global, button, buttons, modifiers,
                                          device ? device.data() : QPointingDevice::primaryPointingDevice());
        made->setTimestamp(timestamp);
        return made;
    };
}
} // namespace

void TGuardedApplication::holdPendingInput(bool opening)
{
    if (opening) {
        // Taps made while the window waited (on a server that froze, say) are still queued: once the box is
        // up the window they were meant for is blocked and they would vanish. They are taken off the queue
        // now and wait for the box to close.
        if (m_boxes++ == 0) {
            m_collecting = true;
            processEvents(QEventLoop::ExcludeSocketNotifiers);
            m_collecting = false;
        }
        return;
    }
    if (--m_boxes > 0)
        return;
    // Carried out in order once the action that showed the box is done, each with its own result, each made
    // when its turn comes.
    for (auto &[receiver, make] : std::exchange(m_held, {}))
        QMetaObject::invokeMethod(
            this,
            [this, receiver, make] {
                if (!receiver)
                    return;
                const std::unique_ptr<QEvent> event = make();
                SetReplayingHeldInput(true);
                const auto done = qScopeGuard([] { SetReplayingHeldInput(false); });
                sendEvent(receiver, event.get());
            },
            Qt::QueuedConnection);
}

bool TGuardedApplication::notify(QObject *receiver, QEvent *event)
{
    if (m_collecting && receiver && receiver->isWindowType() && isTapOrKey(event)) {
        m_held.emplace_back(receiver, heldEvent(event));
        return true;
    }
    // Taps and keys that arrive while a window waits on the database queue up and are carried out in order
    // when it is done: each is something the person did, and none is dropped unseen.
    std::optional<TPersonsAction> action;
    if (isTapOrKey(event))
        action.emplace();
    try {
        return QApplication::notify(receiver, event);
    } catch (EAppError &e) {
        // Worded while the action is still known: a lost connection before it sent any write wrote nothing.
        if (e.kind() == ErrorKind::ConnectionLost && TPersonsAction::nothingSent())
            e.setNotWritten();
        escaped(e, std::current_exception());
    } catch (const std::exception &e) {
        const EAppError error(ErrorKind::Internal, QString::fromLocal8Bit(e.what()));
        escaped(error, std::make_exception_ptr(error));
    } catch (...) {
        const EAppError error(ErrorKind::Internal, QStringLiteral("Непредвиденная ошибка программы."));
        escaped(error, std::make_exception_ptr(error));
    }
    return false;
}

QString TGuardedApplication::escapedErrorText(const EAppError &e)
{
    if (e.kind() == ErrorKind::ConnectionLost)
        return ConnectionLostText(e);
    return e.fullText();
}

void TGuardedApplication::escaped(const EAppError &e, std::exception_ptr thrown)
{
    const QString line = QStringLiteral("error at the event loop: ") + e.fullText();
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    WriteDebug(line);
    // Shown once the event that failed has unwound (the box writes the program log); errors that follow while
    // the box is up are not shown, so they go to the program log here.
    if (m_showing) {
        WriteProgramLog(QStringLiteral("ERROR"), line);
        return;
    }
    m_showing = true;
    // The error is kept as thrown, not as a copy of its base: a database error is shown as one.
    QTimer::singleShot(0, this, [this, thrown] {
        try {
            std::rethrow_exception(thrown);
        } catch (const EAppError &error) {
            if (error.kind() == ErrorKind::ConnectionLost)
                MessageBoxes().show(MsgKind::Information, escapedErrorText(error), QString(), QMessageBox::Ok,
                                    QMessageBox::Ok);
            else
                ShowAppError(error);
        }
        m_showing = false;
    });
}
