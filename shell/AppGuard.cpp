#include "shell/AppGuard.h"

#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/Errors.h"
#include "core/FibDatabase.h"
#include "core/UiServices.h"

#include <QThread>
#include <QTimer>

#include <cstdio>

TGuardedApplication::TGuardedApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    TFibDatabase::setLongCallHook([this](qint64) {
        if (QThread::currentThread() == thread())
            dropQueuedInput();
    });
}

TGuardedApplication::~TGuardedApplication()
{
    TFibDatabase::setLongCallHook({});
}

void TGuardedApplication::dropQueuedInput(int ms)
{
    m_dropping = true;
    QTimer::singleShot(ms, this, [this] { m_dropping = false; });
}

bool TGuardedApplication::notify(QObject *receiver, QEvent *event)
{
    if (m_dropping && IsUserInput(event->type()))
        return true;
    try {
        return QApplication::notify(receiver, event);
    } catch (const EAppError &e) {
        escaped(e);
    } catch (const std::exception &e) {
        escaped(EAppError(ErrorKind::Internal, QString::fromLocal8Bit(e.what())));
    } catch (...) {
        escaped(EAppError(ErrorKind::Internal, QStringLiteral("Непредвиденная ошибка программы.")));
    }
    return false;
}

QString TGuardedApplication::escapedErrorText(const EAppError &e)
{
    if (e.kind() == ErrorKind::ConnectionLost)
        return e.outcomeUnknown()
                   ? ConnectionLostUnknownText()
                   : QStringLiteral("Связь с базой данных потеряна; действие прервано. Когда связь "
                                    "восстановится, проверьте его результат, прежде чем повторять.");
    return e.fullText();
}

void TGuardedApplication::escaped(const EAppError &e)
{
    const QString line = QStringLiteral("error at the event loop: ") + e.fullText();
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    WriteDebug(line);
    // Shown once the event that failed has unwound; errors that follow while the box is up are only logged.
    if (m_showing)
        return;
    m_showing = true;
    const EAppError copy = e;
    QTimer::singleShot(0, this, [this, copy] {
        if (copy.kind() == ErrorKind::ConnectionLost)
            MessageBoxes().show(MsgKind::Information, escapedErrorText(copy), QString(), QMessageBox::Ok,
                                QMessageBox::Ok);
        else
            ShowAppError(copy);
        m_showing = false;
    });
}
