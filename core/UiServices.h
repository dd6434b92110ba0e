#pragma once

#include <QDateTime>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>

// Process-wide services that logic calls instead of the system clock and QMessageBox directly, so
// that it runs headless in tests with a fixed time and scripted answers.

class IClock
{
public:
    virtual ~IClock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds from an arbitrary start, never going backwards (for waits and time-outs).
    virtual qint64 monotonicMs() const = 0;
};

// The clock in use; the system clock unless a test installs another.
IClock &Clock();
void setClock(IClock *clock); // nullptr restores the system clock

class FixedClock : public IClock
{
public:
    explicit FixedClock(const QDateTime &t) : m_now(t) {}
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_mono; }
    void set(const QDateTime &t) { m_now = t; }
    void advanceMs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_mono += ms;
    }

private:
    QDateTime m_now;
    qint64 m_mono = 0;
};

enum class MsgKind { Information, Warning, Error, Question };

class IMessageBoxService
{
public:
    virtual ~IMessageBoxService() = default;
    // Shows a message and returns the button pressed.
    virtual QMessageBox::StandardButton show(MsgKind kind, const QString &text, const QString &caption,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) = 0;
};

IMessageBoxService &MessageBoxes();
void setMessageBoxService(IMessageBoxService *service); // nullptr restores the real dialogs

// Convenience calls through the service in use.
void ShowInfo(const QString &text, const QString &caption = QString());
void ShowError(const QString &text, const QString &caption = QString());
bool AskYesNo(const QString &text, const QString &caption = QString());

// Records every message and answers from a script (default: the default button, else Ok).
class ScriptedMessageBoxes : public IMessageBoxService
{
public:
    struct Shown {
        MsgKind kind;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    QMessageBox::StandardButton show(MsgKind kind, const QString &text, const QString &caption,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) override;
    void answer(QMessageBox::StandardButton b) { m_answers.push_back(b); }
    const std::vector<Shown> &shown() const { return m_shown; }
    QString lastText() const { return m_shown.empty() ? QString() : m_shown.back().text; }
    void clear() { m_shown.clear(); m_answers.clear(); }

private:
    std::deque<QMessageBox::StandardButton> m_answers;
    std::vector<Shown> m_shown;
};

// Installs a service for the lifetime of a scope (tests).
template <class Service, void (*Install)(Service *)> class ScopedService
{
public:
    explicit ScopedService(Service *s) { Install(s); }
    ~ScopedService() { Install(nullptr); }
    ScopedService(const ScopedService &) = delete;
    ScopedService &operator=(const ScopedService &) = delete;
};
using ScopedClock = ScopedService<IClock, &setClock>;
using ScopedMessageBoxes = ScopedService<IMessageBoxService, &setMessageBoxService>;
