#pragma once

#include <QApplication>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class EAppError;

// The program's application object: the last guard at the event loop's edge. An error that a window did not
// catch is logged and shown, and the program goes on (a lost connection among them: the notice is up and the
// watch reconnects). Taps and keys that queued up while the window waited on the database are carried out
// in order afterwards.
class TGuardedApplication : public QApplication
{
    Q_OBJECT
public:
    TGuardedApplication(int &argc, char **argv);
    ~TGuardedApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // What an error that reached the event loop shows.
    static QString escapedErrorText(const EAppError &e);

private:
    void escaped(const EAppError &e, std::exception_ptr thrown);
    // A message box opens (true) or closed (false): the taps and keys already waiting are held while it is
    // up and carried out, in order, after it.
    void holdPendingInput(bool opening);
    bool m_showing = false;
    int m_boxes = 0;
    bool m_collecting = false;
    std::vector<std::pair<QPointer<QObject>, std::function<std::unique_ptr<QEvent>()>>> m_held;
};
