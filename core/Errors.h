#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <utility>

// The root of the program's own errors. Every layer raises a descendant of EAppError, so a window catches one
// type where the user acted and shows one kind of message (ShowAppError); the kind says what the user or the
// program can do about it. On its way up an error collects context ("Закрытие чека 12") without losing the
// original text.
enum class ErrorKind {
    Database,       // the database refused a statement (constraint, procedure exception, syntax)
    Conflict,       // another workstation holds or changed the same rows: retrying may succeed
    ConnectionLost, // the connection to the database is gone: the work did not commit (or its outcome is
                    // unknown)
    BadInput,       // a value, file or expression that cannot be used as given
    Device,         // a printer, scales, reader or port failed
    Internal        // anything else: a fault of the program
};

class EAppError : public std::runtime_error
{
public:
    EAppError(ErrorKind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
    {
    }

    ErrorKind kind() const { return m_kind; }
    // The original text, as the layer that failed wrote it.
    const QString &message() const { return m_message; }
    // What was being done, innermost first.
    const QStringList &context() const { return m_context; }
    void addContext(const QString &what)
    {
        if (!what.isEmpty())
            m_context << what;
    }
    // A lost connection at a commit: the work may or may not have been written.
    bool outcomeUnknown() const { return m_outcomeUnknown; }
    void setOutcomeUnknown(bool on = true)
    {
        m_outcomeUnknown = on;
        if (on)
            m_notWritten = false;
    }
    // A lost connection while a unit of work was open and before its commit was sent: the server undid the
    // unit with the connection, so its change is known not to be written. A lost connection without this
    // mark (a read, a refresh after a commit) says nothing of any write.
    bool notWritten() const { return m_notWritten && !m_outcomeUnknown; }
    void setNotWritten(bool on = true) { m_notWritten = on; }
    // Of a conflict: who holds the rows ("рабочее место 2"), when the server could tell; empty otherwise.
    const QString &holder() const { return m_holder; }
    void setHolder(const QString &who) { m_holder = who; }
    // The context, outermost first, then the message: one line each.
    QString fullText() const
    {
        QStringList lines;
        for (auto it = m_context.crbegin(); it != m_context.crend(); ++it)
            lines << *it;
        lines << m_message;
        return lines.join(QLatin1Char('\n'));
    }

private:
    ErrorKind m_kind;
    QString m_message;
    QStringList m_context;
    bool m_outcomeUnknown = false;
    bool m_notWritten = false;
    QString m_holder;
};

// Runs f; an EAppError leaving it gets `what` added to its context and goes on up.
template <class F> decltype(auto) WithErrorContext(const QString &what, F &&f)
{
    try {
        return std::forward<F>(f)();
    } catch (EAppError &e) {
        e.addContext(what);
        throw;
    }
}
