#include "shell/AppGuard.h"

#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/Errors.h"
#include "core/ProgramLog.h"
#include "core/UiServices.h"

#include <QTimer>

#include <cstdio>
#include <exception>

TGuardedApplication::TGuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

TGuardedApplication::~TGuardedApplication() = default;

bool TGuardedApplication::notify(QObject *receiver, QEvent *event)
{
    // Taps and keys that arrive while a window waits on the database queue up and are carried out in order
    // when it is done: each is something the person did, and none is dropped unseen.
    try {
        return QApplication::notify(receiver, event);
    } catch (const EAppError &e) {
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
        return e.outcomeUnknown()
                   ? ConnectionLostUnknownText()
                   : QStringLiteral("Связь с базой данных потеряна; действие прервано. Когда связь "
                                    "восстановится, проверьте его результат, прежде чем повторять.");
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
