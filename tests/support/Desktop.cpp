#include "tests/support/Desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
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

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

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

// How long the server may take to take a display, and the window manager to announce itself, on a loaded
// machine: a bound that catches a hang, not a slow start (sixteen starting at once beside builds took up to
// 22 s each).
constexpr int kStartPhaseMs = 30000;

// A place among the few desktops that may start at the same moment on this machine: an flock on one of a
// few files in the temporary folder. The kernel releases it when its holder ends, however it ends.
class StartSlot
{
public:
    StartSlot()
    {
        const int places = qMax(2, QThread::idealThreadCount() / 2);
        // Another test's hang must not stop this one: after the wait it starts without a place.
        const QDeadlineTimer deadline(4 * kStartPhaseMs);
        while (!deadline.hasExpired()) {
            for (int i = 0; i < places; ++i) {
                const QByteArray path = QFile::encodeName(
                    QDir::temp().filePath(QStringLiteral("tavernalink-desktop-start-%1.lock").arg(i)));
                // O_CLOEXEC: the server and the window manager started under it must not hold it on.
                int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
                if (fd < 0)
                    fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC); // another user's file
                if (fd < 0)
                    return; // no lock files here: start unlimited
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    m_fd = fd;
                    return;
                }
                ::close(fd);
            }
            QThread::msleep(100);
        }
    }
    ~StartSlot()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StartSlot(const StartSlot &) = delete;
    StartSlot &operator=(const StartSlot &) = delete;

private:
    int m_fd = -1;
};

// The end of what a program printed into its log file, without fluxbox's lines about each setting it took
// the default of.
QString logTail(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(no log)");
    QStringList kept;
    for (const QString &line : QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1String("Failed to read: ")) &&
            line != QLatin1String("Setting default value"))
            kept << line;
    const QString text = kept.join(QLatin1Char('\n'));
    return text.isEmpty() ? QStringLiteral("(nothing)") : text.right(2000);
}

QString exitState(const QProcess &p)
{
    if (p.state() != QProcess::NotRunning)
        return QStringLiteral("still running");
    if (p.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("killed by a signal");
    return QStringLiteral("exited with code %1").arg(p.exitCode());
}

// The server and the window manager end with the test program that started them, also when it is killed.
void endWithParent(QProcess &p)
{
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// The window manager's own home: made here, so that it does not run its first-time setup, which overwrites
// the configuration given to it with its defaults and then syncs every file system of the machine (seconds
// on a machine that writes a lot). The defaults it would copy are taken as they are, except: no toolbar, one
// workspace, and no wallpaper (its wallpaper setter shows a message window in the middle of the screen,
// which takes the focus whenever it comes up).
bool writeWindowManagerHome(const QString &home, QString *rcFile)
{
    const QDir dir(home + QStringLiteral("/.fluxbox"));
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    auto defaults = [](const char *name) {
        for (const char *folder : {"/etc/X11/fluxbox/", "/usr/share/fluxbox/"}) {
            QFile f(QString::fromLatin1(folder) + QString::fromLatin1(name));
            if (f.open(QIODevice::ReadOnly))
                return f.readAll();
        }
        return QByteArray();
    };
    auto write = [&dir](const QString &name, const QByteArray &text) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    *rcFile = dir.filePath(QStringLiteral("init"));
    // (The later line of a setting wins; the files named by default are those in this home.)
    const QByteArray own = "\nsession.configVersion: 13\n"
                           "session.screen0.toolbar.visible: false\n"
                           "session.screen0.workspaces: 1\n";
    return write(QStringLiteral("init"), defaults("init") + own) &&
           write(QStringLiteral("keys"), defaults("keys")) && write(QStringLiteral("menu"), QByteArray()) &&
           write(QStringLiteral("apps"), QByteArray()) &&
           write(QStringLiteral("windowmenu"), defaults("window.menu")) &&
           write(QStringLiteral("overlay"), "background: unset\n");
}

} // namespace

struct TestDesktop::Attempt {
    QTemporaryDir dir{QDir::temp().filePath(QStringLiteral("tldesk-XXXXXX"))};
    QProcess xvfb, wm;
    QString display;
    bool up = false;

    ~Attempt()
    {
        stop(wm);
        stop(xvfb);
    }
    QString xvfbLog() const { return dir.filePath(QStringLiteral("xvfb.log")); }
    QString wmLog() const { return dir.filePath(QStringLiteral("fluxbox.log")); }
    QString said() const
    {
        return QStringLiteral("\nXvfb (%1) printed:\n%2\nfluxbox (%3) printed:\n%4")
            .arg(exitState(xvfb), logTail(xvfbLog()), exitState(wm), logTail(wmLog()));
    }
};

TestDesktop::TestDesktop() = default;

TestDesktop::~TestDesktop() = default;

std::unique_ptr<TestDesktop::Attempt> TestDesktop::startOnce(QSize size, QString *why)
{
    auto a = std::make_unique<Attempt>();
    // The server picks a free display and writes its number to the descriptor named: its output. It stays as
    // it is when its last client leaves (no reset): a reset while the window manager connects drops it.
    // What it says goes to a file: a pipe nobody reads would stop it once full.
    a->xvfb.setStandardErrorFile(a->xvfbLog());
    endWithParent(a->xvfb);
    a->xvfb.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                   QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    const QDeadlineTimer deadline(kStartPhaseMs);
    while (!number.contains('\n') && !deadline.hasExpired() && a->xvfb.state() != QProcess::NotRunning) {
        a->xvfb.waitForReadyRead(200);
        number += a->xvfb.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        *why = QStringLiteral("Xvfb took no display within %1 s").arg(kStartPhaseMs / 1000) + a->said();
        return a;
    }
    a->display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    QString rc;
    if (!writeWindowManagerHome(a->dir.path(), &rc)) {
        *why = QStringLiteral("cannot write the window manager's files in ") + a->dir.path();
        return a;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), a->display);
    env.insert(QStringLiteral("HOME"), a->dir.path());
    a->wm.setProcessEnvironment(env);
    a->wm.setProcessChannelMode(QProcess::MergedChannels);
    a->wm.setStandardOutputFile(a->wmLog());
    endWithParent(a->wm);
    a->wm.start(QStringLiteral("fluxbox"), {QStringLiteral("-rc"), rc});
    // The window manager is up when it has announced itself on the root window.
    const QDeadlineTimer wmDeadline(kStartPhaseMs);
    while (!wmDeadline.hasExpired() && a->wm.state() != QProcess::NotRunning &&
           a->xvfb.state() != QProcess::NotRunning) {
        QString out;
        if (runTool(a->display, QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, &out,
                    int(qMax<qint64>(1000, wmDeadline.remainingTime()))) &&
            out.contains(QLatin1String("window id"))) {
            a->up = true;
            return a;
        }
        a->wm.waitForFinished(100); // a pause that sees the window manager end at once
    }
    *why = (a->wm.state() == QProcess::NotRunning || a->xvfb.state() == QProcess::NotRunning
                ? QStringLiteral("fluxbox did not announce itself on %1: a program ended").arg(a->display)
                : QStringLiteral("fluxbox did not announce itself on %1 within %2 s")
                      .arg(a->display)
                      .arg(kStartPhaseMs / 1000)) +
           a->said();
    return a;
}

bool TestDesktop::start(QString *why, QSize size)
{
    for (const char *tool : {"Xvfb", "fluxbox", "xdotool", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            *why =
                QStringLiteral("%1 is not installed (scripts/packages.txt)").arg(QString::fromLatin1(tool));
            return false;
        }
    const StartSlot slot;
    QString first;
    m_desk = startOnce(size, &first);
    if (!m_desk->up) {
        // Once more on a fresh display: the first one's server keeps its number until the second has one.
        QString second;
        std::unique_ptr<Attempt> failed = std::move(m_desk);
        m_desk = startOnce(size, &second);
        failed.reset();
        if (!m_desk->up) {
            m_desk.reset();
            *why = QStringLiteral("no desktop started, twice.\nFirst: ") + first +
                   QStringLiteral("\nThen: ") + second;
            return false;
        }
        qWarning("TestDesktop: the first desktop did not start; the second did on %s. The first: %s",
                 qPrintable(m_desk->display), qPrintable(first));
    }
    m_display = m_desk->display;
    return true;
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
