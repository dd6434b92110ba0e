#pragma once

#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QWidget;

// A desktop of the test's own, as a venue's till has one: Xvfb on a free display (chosen by the server,
// -displayfd) with the fluxbox window manager (title bars, focus, stacking). A test that must see what a
// person sees runs its scenario in a child process of the same test program on that display.
//
// Many test programs start desktops at the same moment: only a few start at once across the machine (a
// lock file each, held while a desktop starts, released by the kernel if its test dies), each start may
// take as long as a loaded machine needs, and a desktop that did not come up is tried once more on a fresh
// display before the test is told why, with what the server and the window manager printed.
class TestDesktop
{
public:
    TestDesktop();
    ~TestDesktop();
    TestDesktop(const TestDesktop &) = delete;
    TestDesktop &operator=(const TestDesktop &) = delete;

    // Starts the server and the window manager; false with the reason when they cannot run here.
    bool start(QString *why, QSize size = QSize(1024, 768));
    QString display() const { return m_display; }

    // True in the child process that runs a scenario on a desktop.
    static bool inChild();
    // Runs this program's tests named by the filter in a child process on this desktop (the xcb platform);
    // returns its exit code, its output in *output. The child's time limit is timeoutMs.
    int runChild(const QString &gtestFilter, QString *output, int timeoutMs = 240000) const;

private:
    struct Attempt;
    static std::unique_ptr<Attempt> startOnce(QSize size, QString *why);

    std::unique_ptr<Attempt> m_desk;
    QString m_display;
};

// The exit code of a desktop child whose test skipped (no print server, say): its parent never reports the
// test as passed (test_main returns it in a child whose tests all skipped, each reason on a line of its own
// that begins with the tag).
inline constexpr int kDesktopChildSkipped = 77;
inline constexpr char kDesktopSkipReasonTag[] = "desktop scenario skipped: ";
// A run where a scenario may skip (a machine without a print server, say) sets this variable to 1; without
// it, as in CI, a scenario that skips fails its test.
inline constexpr char kDesktopSkipsAllowedVariable[] = "TL_ALLOW_DESKTOP_SKIPS";
bool DesktopSkipsAllowed();

// The parent's side of a test whose scenario runs on a desktop: starts one of the given size, runs the named
// test of this program there and reports what the child did in the calling test: a failure with the child's
// output, and a failure too when no desktop can start. A scenario that skipped is reported as skipped only
// where the child said why and the run allows it (DesktopSkipsAllowed); otherwise it fails. True only in
// the child, where the scenario goes on; the parent returns at once:
//     if (!RunOnDesktop("Suite.Name")) return;
bool RunOnDesktop(const char *gtestFilter, QSize size = QSize(1024, 768));

// Input as a person gives it, through the X server (xdotool), driven from a thread of its own so that the
// program's modal windows (their event loops) never block the scenario. Every look at a widget runs on the
// program's thread. Used in the child process of a TestDesktop.
class DesktopDriver
{
public:
    explicit DesktopDriver(int stepTimeoutMs = 10000) : m_timeout(stepTimeoutMs) {}

    // Runs the scenario on a thread of its own while the program's event loop runs here; returns when it
    // ends.
    void run(const std::function<void(DesktopDriver &)> &scenario);

    // Runs f on the program's thread and returns its result.
    void gui(const std::function<void()> &f) const;
    template <class T> T gui(const std::function<T()> &f) const
    {
        T result{};
        gui([&] { result = f(); });
        return result;
    }
    // Waits until the condition (looked at on the program's thread) holds; false after the step time-out.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs = 0) const;
    // Moves the pointer to the widget's centre (or the point in it) and clicks the left button; false when
    // the widget did not show within the step time-out.
    bool click(const std::function<QWidget *()> &find, QPoint at = QPoint(-1, -1)) const;
    // Clicks a point of the screen without looking at the program first (which may be busy: the click
    // waits in the window system's queue as a person's would).
    bool clickAt(QPoint global) const;
    // Taps the enabled item of the popup menu on top whose text holds the words (a submenu opens).
    bool tapMenuItem(const QString &words) const;
    bool typeText(const QString &text) const;
    bool key(const QString &keysym) const; // "Return", "Escape", "ctrl+a"
    // A screenshot of the whole screen into the file (png).
    bool shot(const QString &file) const;
    // Pauses the scenario (the program runs on).
    static void pause(int ms);

    // Lookups for find functions (program's thread): a visible top-level window by object name, a visible
    // widget by object name inside a window (any window when null), the active modal window.
    static QWidget *window(const QString &objectName);
    static QWidget *child(QWidget *window, const QString &objectName);
    static QWidget *buttonWithText(QWidget *window, const QString &text);
    static QWidget *activeModal();

private:
    bool xdotool(const QStringList &args) const;
    int m_timeout;
};
