#include "tests/support/Desktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

// A desktop test whose scenario skips in its child (no print server, say) is reported as skipped by its
// parent, never as passed.
TEST(DesktopChildren, AScenarioThatSkipsIsReportedAsSkipped)
{
    TestDesktop probe;
    QString why;
    if (!probe.start(&why))
        GTEST_SKIP() << "no desktop: " << why.toStdString();
    QProcess parent;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TL_DESKTOP_SKIP_PARENT"), QStringLiteral("1"));
    env.remove(QStringLiteral("TL_DESKTOP_CHILD"));
    parent.setProcessEnvironment(env);
    parent.setProcessChannelMode(QProcess::MergedChannels);
    parent.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=DesktopSkippingScenario.OnTheDesktop")});
    ASSERT_TRUE(parent.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(parent.readAll());
    EXPECT_EQ(parent.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  SKIPPED ] DesktopSkippingScenario.OnTheDesktop")))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("[       OK ] DesktopSkippingScenario.OnTheDesktop")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("no print server here"))) << out.toStdString();
}

// The desktop test DesktopChildren.AScenarioThatSkipsIsReportedAsSkipped runs: its scenario skips on the
// desktop.
TEST(DesktopSkippingScenario, OnTheDesktop)
{
    if (!qEnvironmentVariableIsSet("TL_DESKTOP_SKIP_PARENT"))
        GTEST_SKIP() << "run by DesktopChildren.AScenarioThatSkipsIsReportedAsSkipped";
    if (!RunOnDesktop("DesktopSkippingScenario.OnTheDesktop"))
        return;
    GTEST_SKIP() << "no print server here";
}
