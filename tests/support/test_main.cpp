#include "tests/support/TestMain.h"

#include "tests/support/Desktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

TestApplicationMaker g_testApplicationMaker = nullptr;

// Widget tests need a QApplication; the offscreen platform is set by CTest's environment and
// defaulted here so a test binary run by hand behaves the same.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The embedded engine keeps its lock tables in FIREBIRD_LOCK, named after the database file's inode. A
    // test that kills a process in the middle of its work leaves its tables there with a dead owner, and an
    // unrelated test whose temporary database reuses the inode would wait on that owner. Each test process
    // gets a lock folder of its own; the processes it starts inherit it, so they still share one engine view.
    std::unique_ptr<QTemporaryDir> lockDir;
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        lockDir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("tl-fblock-XXXXXX")));
        if (lockDir->isValid())
            qputenv("FIREBIRD_LOCK", QFile::encodeName(lockDir->path()));
    }
    // The settings stores' key lives in the user's configuration folder; each test process (and the programs
    // it starts) gets one of its own, so no test reads or makes the key of the user who runs the tests.
    std::unique_ptr<QTemporaryDir> configDir;
    if (qEnvironmentVariableIsEmpty("TL_TEST_KEEP_CONFIG_HOME")) {
        configDir =
            std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("tl-config-XXXXXX")));
        if (configDir->isValid()) {
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir->path()));
            // Children started by this process find it set and keep it.
            qputenv("TL_TEST_KEEP_CONFIG_HOME", "1");
        }
    }
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const std::unique_ptr<QApplication> app(g_testApplicationMaker ? g_testApplicationMaker(argc, argv)
                                                                   : new QApplication(argc, argv));
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // A desktop child whose scenario skipped tells its parent so (TestDesktop, RunOnDesktop): its exit code
    // alone would read as a pass.
    const ::testing::UnitTest &run = *::testing::UnitTest::GetInstance();
    if (rc == 0 && qEnvironmentVariableIsSet("TL_DESKTOP_CHILD") && run.skipped_test_count() > 0 &&
        run.successful_test_count() == 0) {
        // Why, for the parent: a skip that says nothing is no skip it accepts.
        for (int s = 0; s < run.total_test_suite_count(); ++s) {
            const ::testing::TestSuite &suite = *run.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const ::testing::TestResult &result = *suite.GetTestInfo(t)->result();
                for (int p = 0; p < result.total_part_count(); ++p)
                    if (result.GetTestPartResult(p).skipped())
                        std::printf("%s%s\n", kDesktopSkipReasonTag,
                                    QString::fromUtf8(result.GetTestPartResult(p).message())
                                        .simplified()
                                        .toUtf8()
                                        .constData());
            }
        }
        std::fflush(stdout);
        return kDesktopChildSkipped;
    }
    return rc;
}
