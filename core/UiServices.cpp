#include "UiServices.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

class SystemClock : public IClock
{
public:
    SystemClock() { m_timer.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};

class DialogMessageBoxes : public IMessageBoxService
{
public:
    QMessageBox::StandardButton show(MsgKind kind, const QString &text, const QString &caption,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) override
    {
        QMessageBox::Icon icon = QMessageBox::Information;
        switch (kind) {
        case MsgKind::Information: icon = QMessageBox::Information; break;
        case MsgKind::Warning: icon = QMessageBox::Warning; break;
        case MsgKind::Error: icon = QMessageBox::Critical; break;
        case MsgKind::Question: icon = QMessageBox::Question; break;
        }
        QMessageBox box(icon, caption.isEmpty() ? QApplication::applicationName() : caption, text, buttons,
                        QApplication::activeWindow());
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
};

IClock *g_clock = nullptr;
IMessageBoxService *g_boxes = nullptr;

} // namespace

IClock &Clock()
{
    static SystemClock systemClock;
    return g_clock ? *g_clock : systemClock;
}

void setClock(IClock *clock) { g_clock = clock; }

IMessageBoxService &MessageBoxes()
{
    static DialogMessageBoxes dialogs;
    return g_boxes ? *g_boxes : dialogs;
}

void setMessageBoxService(IMessageBoxService *service) { g_boxes = service; }

void ShowInfo(const QString &text, const QString &caption)
{
    MessageBoxes().show(MsgKind::Information, text, caption, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowError(const QString &text, const QString &caption)
{
    MessageBoxes().show(MsgKind::Error, text, caption, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskYesNo(const QString &text, const QString &caption)
{
    return MessageBoxes().show(MsgKind::Question, text, caption, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

QMessageBox::StandardButton ScriptedMessageBoxes::show(MsgKind kind, const QString &text, const QString &,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    m_shown.push_back({kind, text, buttons});
    if (!m_answers.empty()) {
        auto a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    return QMessageBox::Ok;
}
