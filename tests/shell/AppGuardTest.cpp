#include "shell/AppGuard.h"
#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/Errors.h"
#include "core/ProgramLog.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

namespace
{

// A test program has one application object, made before its tests run; the child process of the test below
// makes the program's own instead.
const bool guardChildApplication = [] {
    if (qEnvironmentVariableIsSet("TL_GUARD_CHILD"))
        g_testApplicationMaker = [](int &argc, char **argv) -> QApplication * {
            return new TGuardedApplication(argc, argv);
        };
    return true;
}();

QString readLog(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(AppGuard, ErrorsEscapingAClickAreShownLoggedAndTheProgramGoesOn)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TL_GUARD_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=AppGuardChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
    }
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test."))) << out.toStdString();
    // Each error that reached the event loop is reported once on the way (four: the three clicks and the one
    // raised while a message was up).
    EXPECT_EQ(out.count(QLatin1String("error at the event loop: ")), 4) << out.toStdString();
}

// Runs only inside the child process of the test above, under the program's own application object.
TEST(AppGuardChild, ClicksThatThrow)
{
    if (!qEnvironmentVariableIsSet("TL_GUARD_CHILD"))
        GTEST_SKIP() << "run by AppGuard.ErrorsEscapingAClickAreShownLoggedAndTheProgramGoesOn";
    ASSERT_NE(qobject_cast<TGuardedApplication *>(QCoreApplication::instance()), nullptr);
    QTemporaryDir logDir;
    SetProgramLogFolder(logDir.path());

    std::function<void()> action;
    int clicks = 0;
    QWidget window;
    window.setObjectName(QStringLiteral("GuardWindow"));
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Действие"), &window);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, [&] {
        ++clicks;
        action();
    });
    window.resize(240, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Messages are answered as a user does (Return on the box); an error raised while one is up must be
    // logged, not lost.
    QStringList shownTexts;
    QList<QMessageBox::Icon> shownIcons;
    std::function<void()> whileShown;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        if (whileShown) {
            const auto f = std::exchange(whileShown, {});
            f();
        }
        shownTexts << box->text();
        shownIcons << box->icon();
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    });
    answer.start();

    EAppError lost(ErrorKind::ConnectionLost, QStringLiteral("connection reset by peer"));
    lost.setOutcomeUnknown();
    const EFIBError refused(-836, 335544517, QStringLiteral("E_CHECK_CLOSED|Чек уже закрыт|"));
    struct Case {
        const char *what;
        std::function<void()> thrower;
        QString shown;
        QMessageBox::Icon icon;
        std::function<void()> whileShown;
        QString loggedMeanwhile;
    };
    const Case cases[] = {
        {"a lost connection, outcome unknown",
         [&] { throw lost; },
         ConnectionLostUnknownText(),
         QMessageBox::Information,
         {},
         {}},
        {"a plain exception", [] { throw std::runtime_error("Сбой расчёта суммы"); },
         QStringLiteral("Сбой расчёта суммы"), QMessageBox::Critical,
         [] { throw std::runtime_error("Второй сбой при открытом сообщении"); },
         QStringLiteral("Второй сбой при открытом сообщении")},
        {"a database refusal",
         [&] { throw refused; },
         QStringLiteral("Чек уже закрыт"),
         QMessageBox::Information,
         {},
         {}},
    };
    const QPoint centre = button->mapTo(&window, button->rect().center());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        shownTexts.clear();
        shownIcons.clear();
        action = c.thrower;
        whileShown = c.whileShown;
        const int before = clicks;
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
        EXPECT_EQ(clicks, before + 1);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !shownTexts.isEmpty() && !QApplication::activeModalWidget(); }, 5000));
        QTest::qWait(30); // a second message would be up by now
        ASSERT_EQ(shownTexts.size(), 1) << shownTexts.join(QLatin1String(" / ")).toStdString();
        EXPECT_EQ(shownTexts.first(), c.shown);
        EXPECT_EQ(shownIcons.first(), c.icon);
        const QString log = readLog(ProgramLogFile());
        EXPECT_TRUE(log.contains(c.shown.simplified())) << log.toStdString();
        if (!c.loggedMeanwhile.isEmpty()) {
            EXPECT_TRUE(log.contains(c.loggedMeanwhile)) << log.toStdString();
        }

        // The program goes on: the window is up and a click that does not throw does its work.
        EXPECT_TRUE(window.isVisible());
        bool done = false;
        action = [&] { done = true; };
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
        EXPECT_TRUE(done);
        QTest::qWait(30);
        EXPECT_TRUE(shownTexts.size() == 1);
    }
    SetProgramLogFolder(QString());
}
