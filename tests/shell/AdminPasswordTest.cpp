#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "shell/AdminPassword.h"
#include "shell/AdminPasswordFrm.h"
#include "shell/Monitoring.h"
#include "shell/ShellSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

// A working folder of its own (the settings store is written there) and no password set.
struct AdminPasswordSetup : ::testing::Test {
    QTemporaryDir work;
    QString savedHash = Settings::AdminPasswordHash;
    quint64 savedRights = CurrentPermissions;
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};

    void SetUp() override
    {
        setProgramFolder(work.path());
        MainSettingsStore().Close();
        Settings::AdminPasswordHash.clear();
        qunsetenv(kAdminPasswordEnv);
    }
    void TearDown() override
    {
        MainSettingsStore().Close();
        setProgramFolder(QString());
        Settings::AdminPasswordHash = savedHash;
        CurrentPermissions = savedRights;
        qunsetenv(kAdminPasswordEnv);
    }
    // The hash as a fresh start reads it back from the store.
    QString storedHash()
    {
        TeProgramSettings sts;
        sts.Loaded();
        sts.Open();
        return sts.LoadParam("Privilages", "AdminPasswordHash", QString(), QString());
    }
    // The password window once it is up.
    static TAdminPasswordFrm *form()
    {
        TAdminPasswordFrm *found = nullptr;
        QTest::qWaitFor(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *f = qobject_cast<TAdminPasswordFrm *>(w); f && f->isVisible())
                        found = f;
                return found != nullptr;
            },
            5000);
        return found;
    }
    // Types into the modal password window once it is up and presses its OK.
    static void answer(const QString &current, const QString &first, const QString &second)
    {
        QTimer::singleShot(0, [=] {
            auto *f = form();
            ASSERT_TRUE(f);
            if (f->edCurrent->isVisible())
                QTest::keyClicks(f->edCurrent, current);
            QTest::keyClicks(f->edNew, first);
            QTest::keyClicks(f->edRepeat, second);
            QTest::mouseClick(f->btOk, Qt::LeftButton);
        });
    }
};

} // namespace

TEST(AdminPassword, NoDefaultPasswordOpensTheLogIn)
{
    // Empty, and the engine's default word stored as the default by earlier versions, are no password.
    const QString retired =
        "pbkdf2-sha256$100000$VGF2ZXLigG5saW5rLXNhAA==$DYU4BjV2LEyVAGsNGoW1BzNc/AlAaMOSNiSEVCW6NjY=";
    for (const QString &stored : {QString(), retired}) {
        EXPECT_FALSE(AdminPasswordIsSet(stored));
        EXPECT_FALSE(CheckAdminPassword("masterkey", stored));
        EXPECT_FALSE(CheckAdminPassword("", stored));
    }
    EXPECT_TRUE(AdminPasswordIsSet(HashAdminPassword("masterkey")));
}

TEST_F(AdminPasswordSetup, FirstStartTakesItFromTheEnvironmentOrAsks)
{
    // A server checks the password itself: nothing asked.
    SetUpAdminPasswordAtStart("dbhost:/srv/venue.fdb");
    EXPECT_TRUE(Settings::AdminPasswordHash.isEmpty());

    qputenv(kAdminPasswordEnv, "из-окружения");
    SetUpAdminPasswordAtStart(work.filePath("venue.fdb"));
    EXPECT_TRUE(CheckAdminPassword("из-окружения", Settings::AdminPasswordHash));
    EXPECT_TRUE(CheckAdminPassword("из-окружения", storedHash()));
    qunsetenv(kAdminPasswordEnv);

    // Set once, the next start asks nothing.
    const QString before = Settings::AdminPasswordHash;
    SetUpAdminPasswordAtStart(work.filePath("venue.fdb"));
    EXPECT_EQ(Settings::AdminPasswordHash, before);

    // Without the environment the start asks: a mismatch keeps the window, then the password is taken.
    Settings::AdminPasswordHash.clear();
    QString firstError;
    QTimer::singleShot(0, [&] {
        auto *f = form();
        ASSERT_TRUE(f);
        EXPECT_FALSE(f->edCurrent->isVisible());
        QTest::keyClicks(f->edNew, "one");
        QTest::keyClicks(f->edRepeat, "two");
        QTest::mouseClick(f->btOk, Qt::LeftButton);
        firstError = f->lbError->text();
        answer(QString(), "new-pass", "new-pass");
    });
    SetUpAdminPasswordAtStart(work.filePath("venue.fdb"));
    EXPECT_EQ(firstError, TAdminPasswordFrm::MismatchText());
    EXPECT_TRUE(CheckAdminPassword("new-pass", Settings::AdminPasswordHash));
    EXPECT_TRUE(CheckAdminPassword("new-pass", storedHash()));
}

TEST_F(AdminPasswordSetup, ThePanelChangesItAfterTheCurrentOne)
{
    ASSERT_TRUE(StoreAdminPassword("old-pass", nullptr));
    CurrentPermissions = Rights::Bit(Rights::Settings);
    TMonitoringFrm panel;
    panel.show();
    auto *button = panel.findChild<QToolButton *>("btAdminPass");
    ASSERT_TRUE(button);

    QString firstError;
    QTimer::singleShot(0, [&] {
        auto *f = form();
        ASSERT_TRUE(f);
        QTest::keyClicks(f->edCurrent, "guess");
        QTest::keyClicks(f->edNew, "new-pass");
        QTest::keyClicks(f->edRepeat, "new-pass");
        QTest::mouseClick(f->btOk, Qt::LeftButton);
        firstError = f->lbError->text();
        answer("old-pass", "new-pass", "new-pass");
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(firstError, TAdminPasswordFrm::WrongCurrentText());
    EXPECT_TRUE(CheckAdminPassword("new-pass", storedHash()));
    EXPECT_FALSE(CheckAdminPassword("old-pass", Settings::AdminPasswordHash));
}
