#include "tests/support/Desktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// A desktop test whose scenario skips in its child (no print server, say) is never reported as passed: it is
// skipped, with the child's reason, only where the run allows skipped scenarios, and fails otherwise. A
// desktop that cannot start fails the test.
TEST(DesktopChildren, ASkippedScenarioOrAMissingDesktopIsNeverAPass)
{
    TestDesktop probe;
    QString why;
    ASSERT_TRUE(probe.start(&why)) << "no desktop: " << why.toStdString();
    QTemporaryDir noTools;
    const struct {
        const char *name;
        bool allowSkips;
        bool desktop;
        int exitCode; // of the test program run as the parent
        const char *verdict;
        const char *said;
    } cases[] = {
        {"skip allowed", true, true, 0, "[  SKIPPED ] DesktopSkippingScenario.OnTheDesktop",
         "no print server here"},
        {"skip not allowed", false, true, 1, "[  FAILED  ] DesktopSkippingScenario.OnTheDesktop",
         "no print server here"},
        {"no desktop", true, false, 1, "[  FAILED  ] DesktopSkippingScenario.OnTheDesktop", "no desktop"},
    };
    for (const auto &c : cases) {
        QProcess parent;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TL_DESKTOP_SKIP_PARENT"), QStringLiteral("1"));
        env.remove(QStringLiteral("TL_DESKTOP_CHILD"));
        if (c.allowSkips)
            env.insert(QString::fromLatin1(kDesktopSkipsAllowedVariable), QStringLiteral("1"));
        else
            env.remove(QString::fromLatin1(kDesktopSkipsAllowedVariable));
        if (!c.desktop)
            env.insert(QStringLiteral("PATH"), noTools.path()); // no Xvfb to start
        parent.setProcessEnvironment(env);
        parent.setProcessChannelMode(QProcess::MergedChannels);
        parent.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=DesktopSkippingScenario.OnTheDesktop")});
        ASSERT_TRUE(parent.waitForFinished(120000)) << c.name;
        const QString out = QString::fromLocal8Bit(parent.readAll());
        EXPECT_EQ(parent.exitCode(), c.exitCode) << c.name << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromLatin1(c.verdict))) << c.name << "\n" << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("[       OK ] DesktopSkippingScenario.OnTheDesktop")))
            << c.name << "\n"
            << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromLatin1(c.said))) << c.name << "\n" << out.toStdString();
    }
}

// The desktop test DesktopChildren.ASkippedScenarioOrAMissingDesktopIsNeverAPass runs: its scenario skips on
// the desktop.
TEST(DesktopSkippingScenario, OnTheDesktop)
{
    if (!qEnvironmentVariableIsSet("TL_DESKTOP_SKIP_PARENT"))
        GTEST_SKIP() << "run by DesktopChildren.ASkippedScenarioOrAMissingDesktopIsNeverAPass";
    if (!RunOnDesktop("DesktopSkippingScenario.OnTheDesktop"))
        return;
    GTEST_SKIP() << "no print server here";
}
