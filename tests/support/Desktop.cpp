#include "tests/support/Desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <thread>

namespace
{

bool runTool(const QString &display, const QString &program, const QStringList &args, QString *out = nullptr,
             int timeoutMs = 10000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(1000);
    }
}

} // namespace

TestDesktop::~TestDesktop()
{
    stop(m_wm);
    stop(m_xvfb);
}

bool TestDesktop::start(QString *why, QSize size)
{
    for (const char *tool : {"Xvfb", "fluxbox", "xdotool", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            *why =
                QStringLiteral("%1 is not installed (scripts/packages.txt)").arg(QString::fromLatin1(tool));
            return false;
        }
    // The server picks a free display and writes its number to the descriptor named: its output.
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    const QDeadlineTimer deadline(10000);
    while (!number.contains('\n') && !deadline.hasExpired() && m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.waitForReadyRead(200);
        number += m_xvfb.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        *why = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_xvfb.readAllStandardError());
        return false;
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    const QString rc = m_dir.filePath(QStringLiteral("fluxbox.init"));
    QFile f(rc);
    if (f.open(QIODevice::WriteOnly))
        f.write("session.screen0.toolbar.visible: false\nsession.screen0.workspaces: 1\n");
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("HOME"), m_dir.path());
    m_wm.setProcessEnvironment(env);
    m_wm.setProcessChannelMode(QProcess::MergedChannels);
    m_wm.start(QStringLiteral("fluxbox"), {QStringLiteral("-rc"), rc});
    // The window manager is up when it has announced itself on the root window.
    const QDeadlineTimer wmDeadline(10000);
    while (!wmDeadline.hasExpired()) {
        QString out;
        if (runTool(m_display, QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, &out) &&
            out.contains(QLatin1String("window id")))
            return true;
        QThread::msleep(100);
    }
    *why = QStringLiteral("fluxbox did not start: ") + QString::fromLocal8Bit(m_wm.readAll());
    return false;
}

bool TestDesktop::inChild()
{
    return qEnvironmentVariableIsSet("TL_DESKTOP_CHILD");
}

int TestDesktop::runChild(const QString &gtestFilter, QString *output, int timeoutMs) const
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TL_DESKTOP_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("--gtest_filter=") + gtestFilter};
    // A disabled scenario asked for by name runs in the child too, or the child runs nothing and passes.
    if (GTEST_FLAG_GET(also_run_disabled_tests))
        args << QStringLiteral("--gtest_also_run_disabled_tests");
    child.start(QCoreApplication::applicationFilePath(), args);
    const bool finished = child.waitForFinished(timeoutMs);
    if (!finished) {
        child.kill();
        child.waitForFinished(2000);
    }
    *output = QString::fromLocal8Bit(child.readAll());
    if (!finished)
        *output += QStringLiteral("\n(the child did not finish in time)");
    return finished && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

namespace
{

// The reasons a desktop child gave for its skipped tests (the lines test_main writes), empty when it gave
// none.
QStringList childSkipReasons(const QString &output)
{
    QStringList reasons;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String(kDesktopSkipReasonTag))) {
            const QString reason = line.mid(int(qstrlen(kDesktopSkipReasonTag))).trimmed();
            if (!reason.isEmpty())
                reasons << reason;
        }
    return reasons;
}

// The parent's report of a desktop child. A desktop that cannot start fails the test: a run that passes
// must have run its scenarios. A skip recorded here (it marks the calling test skipped) only where the
// child said why and the run allows skipped scenarios.
void runOnDesktopAndReport(const char *gtestFilter, QSize size)
{
    TestDesktop desk;
    QString why;
    if (!desk.start(&why, size)) {
        ADD_FAILURE() << "no desktop for " << gtestFilter << ": " << why.toStdString();
        return;
    }
    QString output;
    const int rc = desk.runChild(QString::fromLatin1(gtestFilter), &output);
    if (rc == kDesktopChildSkipped) {
        const QStringList reasons = childSkipReasons(output);
        if (reasons.isEmpty()) {
            ADD_FAILURE() << "the scenario skipped on the desktop without saying why:\n"
                          << output.toStdString();
            return;
        }
        if (!DesktopSkipsAllowed()) {
            ADD_FAILURE() << "the scenario skipped on the desktop ("
                          << reasons.join(QStringLiteral("; ")).toStdString()
                          << "), and this run allows no skipped scenario (" << kDesktopSkipsAllowedVariable
                          << "=1 allows it)";
            return;
        }
        GTEST_SKIP() << "the scenario skipped on the desktop: "
                     << reasons.join(QStringLiteral("; ")).toStdString();
    }
    EXPECT_EQ(rc, 0) << output.toStdString();
}

} // namespace

bool DesktopSkipsAllowed()
{
    return qEnvironmentVariable(kDesktopSkipsAllowedVariable) == QLatin1String("1");
}

bool RunOnDesktop(const char *gtestFilter, QSize size)
{
    if (TestDesktop::inChild())
        return true;
    runOnDesktopAndReport(gtestFilter, size);
    return false;
}

// ---- the driver ----

void DesktopDriver::run(const std::function<void(DesktopDriver &)> &scenario)
{
    QEventLoop loop;
    std::thread t([&] {
        scenario(*this);
        // A scenario that stopped half-way leaves its modal windows and menus: they go, so that the
        // loop here can end.
        for (int i = 0; i < 20; ++i) {
            const bool left = gui<bool>([] {
                if (QWidget *popup = QApplication::activePopupWidget()) {
                    popup->close();
                    return true;
                }
                if (QWidget *modal = QApplication::activeModalWidget()) {
                    if (auto *dialog = qobject_cast<QDialog *>(modal))
                        dialog->reject();
                    else
                        modal->close();
                    return true;
                }
                return false;
            });
            if (!left)
                break;
            pause(100);
        }
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    t.join();
}

void DesktopDriver::gui(const std::function<void()> &f) const
{
    QMetaObject::invokeMethod(qApp, f, Qt::BlockingQueuedConnection);
}

bool DesktopDriver::waitFor(const std::function<bool()> &condition, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs > 0 ? timeoutMs : m_timeout);
    for (;;) {
        if (gui<bool>(condition))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

bool DesktopDriver::xdotool(const QStringList &args) const
{
    return runTool(qEnvironmentVariable("DISPLAY"), QStringLiteral("xdotool"), args);
}

bool DesktopDriver::click(const std::function<QWidget *()> &find, QPoint at) const
{
    // The widget shown, exposed, and where the window manager put it: the same place twice in a row.
    QPoint global, previous(-100000, -100000);
    int stillFor = 0;
    const bool placed = waitFor([&] {
        QWidget *w = find();
        if (!w || !w->isVisible() || !w->isEnabled() || !w->window()->windowHandle() ||
            !w->window()->windowHandle()->isExposed())
            return false;
        global = w->mapToGlobal(at.x() < 0 ? w->rect().center() : at);
        stillFor = global == previous ? stillFor + 1 : 0;
        previous = global;
        return stillFor >= 3;
    });
    if (!placed) {
        gui([&] {
            QWidget *w = find();
            qWarning("DesktopDriver: nothing to click: %s",
                     !w ? "not found"
                        : QStringLiteral("%1 visible %2 enabled %3 exposed %4 at %5,%6")
                              .arg(w->objectName())
                              .arg(w->isVisible())
                              .arg(w->isEnabled())
                              .arg(w->window()->windowHandle() && w->window()->windowHandle()->isExposed())
                              .arg(global.x())
                              .arg(global.y())
                              .toLocal8Bit()
                              .constData());
        });
        // What the screen showed instead, for the one who reads the failure.
        if (const QString dir = qEnvironmentVariable("TL_SCREENSHOT_DIR"); !dir.isEmpty())
            shot(dir + QStringLiteral("/failed-click.png"));
        return false;
    }
    // (no --sync: it waits for ever when the pointer is already there)
    const bool ok = xdotool({QStringLiteral("mousemove"), QString::number(global.x()),
                             QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
    pause(250);
    return ok;
}

bool DesktopDriver::clickAt(QPoint global) const
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool DesktopDriver::tapMenuItem(const QString &words) const
{
    QPoint item;
    QPointer<QWidget> menu;
    const bool found = waitFor([&] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        for (QAction *a : popup ? popup->actions() : QList<QAction *>())
            if (a->isVisible() && a->isEnabled() && a->text().contains(words)) {
                item = popup->actionGeometry(a).center();
                menu = popup;
                return true;
            }
        return false;
    });
    return found && click([&menu] { return menu.data(); }, item);
}

bool DesktopDriver::typeText(const QString &text) const
{
    const bool ok = xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    pause(150);
    return ok;
}

bool DesktopDriver::key(const QString &keysym) const
{
    const bool ok = xdotool({QStringLiteral("key"), keysym});
    pause(200);
    return ok;
}

bool DesktopDriver::shot(const QString &file) const
{
    return runTool(qEnvironmentVariable("DISPLAY"), QStringLiteral("import"),
                   {QStringLiteral("-window"), QStringLiteral("root"), file});
}

void DesktopDriver::pause(int ms)
{
    QThread::msleep(ulong(ms));
}

QWidget *DesktopDriver::window(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == objectName)
            return w;
    return nullptr;
}

QWidget *DesktopDriver::child(QWidget *window, const QString &objectName)
{
    const QList<QWidget *> tops = window ? QList<QWidget *>{window} : QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == objectName)
            return top;
        for (QWidget *w : top->findChildren<QWidget *>(objectName))
            if (w->isVisible())
                return w;
    }
    return nullptr;
}

QWidget *DesktopDriver::buttonWithText(QWidget *window, const QString &text)
{
    const QList<QWidget *> tops = window ? QList<QWidget *>{window} : QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (!top->isVisible())
            continue;
        for (QAbstractButton *b : top->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->text().simplified().contains(text, Qt::CaseInsensitive))
                return b;
    }
    return nullptr;
}

QWidget *DesktopDriver::activeModal()
{
    return QApplication::activeModalWidget();
}
