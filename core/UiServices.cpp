#include "core/UiServices.h"

#include "core/ProgramLog.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QWidget>

#include <QApplication>
#include <QElapsedTimer>

namespace
{

std::function<void(bool)> &modalBoxInputHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

class SystemClock : public IClock
{
public:
    // Milliseconds count from this construction, which happens at the first Clock() call, even if
    // another clock is installed then.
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
        case MsgKind::Information:
            icon = QMessageBox::Information;
            break;
        case MsgKind::Warning:
            icon = QMessageBox::Warning;
            break;
        case MsgKind::Error:
            icon = QMessageBox::Critical;
            break;
        case MsgKind::Question:
            icon = QMessageBox::Question;
            break;
        }
        // What a user is told goes to the program log as well (questions aside: they are no faults),
        // written before the box opens, with the window it opens over.
        static const char *const kinds[] = {"INFO", "WARNING", "ERROR", "QUESTION"};
        // The enum value indexes the table, so the names must stay in the order of MsgKind.
        if (kind != MsgKind::Question)
            WriteProgramLog(QString::fromLatin1(kinds[int(kind)]),
                            caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
        QMessageBox box(icon, caption.isEmpty() ? QApplication::applicationName() : caption, text, buttons,
                        QApplication::activeWindow());
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        // The hook is looked up on each call and may be empty, in which case nothing is told.
        const auto tell = [](bool opening) {
            if (modalBoxInputHook())
                modalBoxInputHook()(opening);
        };
        tell(true);
        // Scope guards also run if exec() throws, so the hook's true is matched by a false. They
        // run in reverse order: the cursor is restored first, then the hook hears that the box has
        // closed.
        const auto closed = qScopeGuard([&] { tell(false); });
        // A box asked while the program shows that it waits (inside a write) waits for the person instead.
        const bool waiting = QGuiApplication::overrideCursor() != nullptr;
        // Override cursors form a stack: the arrow is pushed over the wait cursor, and one restore
        // brings the wait cursor back. The captured flag makes sure only a cursor pushed here is
        // popped.
        if (waiting)
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
        const auto answered = qScopeGuard([waiting] {
            if (waiting)
                QGuiApplication::restoreOverrideCursor();
        });
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
};

IClock *g_clock = nullptr;
IMessageBoxService *g_boxes = nullptr;

} // namespace

void SetModalBoxInputHook(std::function<void(bool)> hook)
{
    modalBoxInputHook() = std::move(hook);
}

namespace
{
// A plain flag, not a counter: in nested replays the inner false would end the outer one too.
bool g_replayingHeldInput = false;
}

bool IsPersonsInput(const QEvent *e)
{
    // Qt marks only window system events as spontaneous. Held events sent again by the program are
    // not, so the flag has to vouch for them.
    return e->spontaneous() || g_replayingHeldInput;
}

void SetReplayingHeldInput(bool on)
{
    g_replayingHeldInput = on;
}

IClock &Clock()
{
    static SystemClock systemClock;
    return g_clock ? *g_clock : systemClock;
}

void setClock(IClock *clock)
{
    g_clock = clock;
}

IMessageBoxService &MessageBoxes()
{
    static DialogMessageBoxes dialogs;
    return g_boxes ? *g_boxes : dialogs;
}

void setMessageBoxService(IMessageBoxService *service)
{
    g_boxes = service;
}

void ShowInfo(const QString &text, const QString &caption)
{
    MessageBoxes().show(MsgKind::Information, text, caption, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowError(const QString &text, const QString &caption)
{
    MessageBoxes().show(MsgKind::Error, text, caption, QMessageBox::Ok, QMessageBox::Ok);
}

// No is the default button, and any result other than Yes counts as a refusal. Unlike AskDecision,
// the answer is not logged here.
bool AskYesNo(const QString &text, const QString &caption)
{
    return MessageBoxes().show(MsgKind::Question, text, caption, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

QMessageBox::StandardButton AskDecision(const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton, MsgKind kind)
{
    // The empty caption makes the real box use the application name as its title. For a kind other
    // than Question that box also logs the text itself, so the log gets two entries.
    const QMessageBox::StandardButton answer = MessageBoxes().show(kind, text, QString(), buttons, defaultButton);
    QString said;
    switch (answer) {
    case QMessageBox::Yes:
        said = QStringLiteral("Да");
        break;
    case QMessageBox::No:
        said = QStringLiteral("Нет");
        break;
    case QMessageBox::Ok:
        said = QStringLiteral("OK");
        break;
    case QMessageBox::Cancel:
        said = QStringLiteral("Отмена");
        break;
    default:
        said = QStringLiteral("окно закрыто");
    }
    WriteProgramLog(QStringLiteral("QUESTION"), text + QStringLiteral(" - ответ: ") + said);
    return answer;
}

QMessageBox::StandardButton ScriptedMessageBoxes::show(MsgKind kind, const QString &text, const QString &,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    // The message is recorded before an answer is picked, without its caption. Queued answers are
    // used in the order given and are not checked against the offered buttons. With Yes queued and
    // No as default, the first call returns Yes and the second No.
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

// ---- services of the higher subsystems ----

bool CanAdjustLayout = false;

namespace
{
// Swallows captions and labels; cancelRequested() keeps the interface's false, so a long operation
// simply runs on.
class NoProgressWindow : public IProgressWindow
{
public:
    void setCaption(const QString &) override {}
    void setLabel(const QString &) override {}
};
ProgressWindowFactory &progressWindowFactory()
{
    static ProgressWindowFactory factory;
    return factory;
}
} // namespace

void setProgressWindowFactory(ProgressWindowFactory factory)
{
    progressWindowFactory() = std::move(factory);
}

std::unique_ptr<IProgressWindow> OpenProgressWindow()
{
    // A missing factory and a factory that returns null both end in the do-nothing window, so the
    // result is never null.
    if (progressWindowFactory())
        if (auto w = progressWindowFactory()())
            return w;
    return std::make_unique<NoProgressWindow>();
}

void IExchangeService::Init(const QString &logType)
{
    if (logType.isEmpty() || logType == QLatin1String("none"))
        return;
    static QFile *log = nullptr;
    // The log is shared by the whole process: once it is open, later calls change nothing, even
    // with another log type. If it did not open, the next call discards the file object and tries
    // again.
    if (log && log->isOpen())
        return;
    delete log;
    log = new QFile(QDir::current().filePath(QStringLiteral("tm.log")));
    // "replace" empties the existing file; any other type that gets this far appends to it.
    const auto mode = logType == QLatin1String("replace") ? (QIODevice::WriteOnly | QIODevice::Truncate)
                                                          : (QIODevice::WriteOnly | QIODevice::Append);
    OpenPrivateLog(*log, mode | QIODevice::Text);
}

namespace
{

TShellServices g_services;

template <class T> T &serviceOr(T *registered)
{
    static T standIn;
    return registered ? *registered : standIn;
}

QHash<QWidget *, CardHandler> &cardWindows()
{
    static QHash<QWidget *, CardHandler> h;
    return h;
}

} // namespace

ISalesService &SalesService()
{
    return serviceOr(g_services.sales);
}
IFiscalService &FiscalService()
{
    return serviceOr(g_services.fiscal);
}
IDictionaryService &DictionaryService()
{
    return serviceOr(g_services.dictionaries);
}
IExchangeService &ExchangeService()
{
    return serviceOr(g_services.exchange);
}
IAdminPanelService &AdminPanelService()
{
    return serviceOr(g_services.adminPanel);
}

namespace
{
IWorkstationHost *g_host = nullptr;
}

IWorkstationHost &WorkstationHost()
{
    static IWorkstationHost standIn;
    return g_host ? *g_host : standIn;
}

void setWorkstationHost(IWorkstationHost *host)
{
    g_host = host;
}

void RegisterShellServices(const TShellServices &services)
{
    g_services = services;
}

void RegisterCardWindow(QWidget *window, CardHandler handler)
{
    if (!window)
        return;
    if (!handler) {
        cardWindows().remove(window);
        return;
    }
    // A window already in the table has its clean-up connected, so a new handler just replaces the
    // old one. Without the clean-up, a later window at the same address could inherit a dead
    // window's handler. The pointer serves only as a key there, as the widget part is already gone
    // when destroyed is emitted.
    if (!cardWindows().contains(window))
        QObject::connect(window, &QObject::destroyed, [window] { cardWindows().remove(window); });
    cardWindows().insert(window, std::move(handler));
}

// Only the exact registered pointer matches; a child widget of a registered window is not traced
// up to it.
bool RouteCardToWindow(QWidget *active, const QString &card)
{
    if (!active)
        return false;
    const auto it = cardWindows().constFind(active);
    if (it == cardWindows().constEnd())
        return false;
    // Destroying the window removes its table entry, and with it the stored function; the copy
    // keeps the running one alive.
    const CardHandler handler = it.value(); // a handler may close its window
    handler(card);
    return true;
}
