// Rights as the staff meet them on the screen: a desktop with a window manager, input through the X server,
// the demo venue's posts.
#include "core/DebugLog.h"
#include "core/ProgramLog.h"
#include "core/UnitOfWork.h"
#include "shell/AdminPassword.h"
#include "tests/shell/EveningVenue.h"
#include "tests/support/Desktop.h"
#include "uikit/digits.h"
#include "uikit/eDbGrid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

using RD = DesktopDriver;

QMessageBox *rsBox()
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

QString rsBoxText()
{
    QMessageBox *box = rsBox();
    return box ? box->text() : QString();
}

QWidget *rsBoxButton(QMessageBox::StandardButton which)
{
    QMessageBox *box = rsBox();
    return box ? box->button(which) : nullptr;
}

bool rsActive(const char *name)
{
    QWidget *w = RD::window(QString::fromLatin1(name));
    return w && QApplication::activeWindow() == w;
}

QString rsLog()
{
    QFile log(ProgramLogFile());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void rsLogOn(DesktopDriver &d, const QString &code)
{
    ASSERT_TRUE(d.click([] { return RD::child(RD::window("MainForm"), "btCalc"); }));
    for (const QChar c : code)
        ASSERT_TRUE(d.click(
            [c] { return RD::child(RD::window("EmpEnterFrm"), QStringLiteral("key_%1_bt").arg(c)); }));
    ASSERT_TRUE(d.click([] { return RD::child(RD::window("EmpEnterFrm"), "btOk"); }));
}

} // namespace

// Runs the test's scenario in a child process on a desktop of its own; in that child it goes on below.
#define RS_ON_DESKTOP(name)                                                                                  \
    if (!RunOnDesktop(name))                                                                                 \
        return;

// The demo's cashier reaches the checks journal from her panel; the buttons of rights her post lacks look
// switched off and, tapped, name the right; the refusal goes to the program log under her name. Her cash pad
// says what to type, and its sign key on an empty field does nothing.
TEST(RightsOnScreen, CashierPanelNamesMissingRightsAndOpensTheJournal)
{
    RS_ON_DESKTOP("RightsOnScreen.CashierPanelNamesMissingRightsAndOpensTheJournal")
    EveningVenue venue;
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        rsLogOn(d, "2222");
        ASSERT_TRUE(d.waitFor([] { return rsBoxText().contains("Открыть?"); }));
        ASSERT_TRUE(d.click([] { return rsBoxButton(QMessageBox::Yes); }));
        ASSERT_TRUE(d.waitFor([] { return rsActive("MonitoringFrm"); }));
        EXPECT_TRUE(d.gui<bool>([] {
            QWidget *panel = RD::window("MonitoringFrm");
            return RD::child(panel, "btDict")->property("refused").toBool() &&
                   RD::child(panel, "btConfig")->property("refused").toBool() &&
                   !RD::child(panel, "Sch_bt")->property("refused").toBool();
        })) << "the buttons she may not use do not look so";

        ASSERT_TRUE(d.click([] { return RD::child(RD::window("MonitoringFrm"), "btDict"); }));
        ASSERT_TRUE(d.waitFor([] { return rsBox() != nullptr; })) << "no refusal";
        EXPECT_TRUE(d.gui<bool>([] { return rsBoxText().contains("«Ввод справочников»"); }))
            << d.gui<QString>([] { return rsBoxText(); }).toStdString();
        ASSERT_TRUE(d.click([] { return rsBoxButton(QMessageBox::Cancel); }));
        const QString log = d.gui<QString>([] { return rsLog(); });
        EXPECT_TRUE(log.contains("| 21 Сидорова Анна |") && log.contains("Ввод справочников"))
            << log.toStdString();

        ASSERT_TRUE(d.waitFor([] { return rsActive("MonitoringFrm"); }));
        ASSERT_TRUE(d.click([] { return RD::child(RD::window("MonitoringFrm"), "Sch_bt"); }));
        ASSERT_TRUE(d.waitFor([] { return rsActive("ChecksJournalFrm"); })) << "no journal for the cashier";
        d.key("Escape");
        ASSERT_TRUE(d.waitFor([] { return rsActive("MonitoringFrm"); }));

        ASSERT_TRUE(d.click([] { return RD::child(RD::window("MonitoringFrm"), "btShowCash"); }));
        ASSERT_TRUE(d.click([] { return RD::child(RD::window("MonitoringFrm"), "btIncass"); }));
        ASSERT_TRUE(d.waitFor([] { return qobject_cast<Tdigits_fm *>(RD::activeModal()) != nullptr; }));
        EXPECT_TRUE(d.gui<bool>([] {
            auto *caption = RD::activeModal()->findChild<QLabel *>("lbCaption");
            return caption && caption->isVisible() && caption->text().contains("-/+");
        })) << "the pad does not say what to type";
        ASSERT_TRUE(d.click([] { return RD::child(RD::activeModal(), "btNeg"); }));
        RD::pause(300);
        EXPECT_TRUE(d.gui<bool>([] { return qobject_cast<Tdigits_fm *>(RD::activeModal()) != nullptr; }))
            << "the sign key on an empty field said: "
            << d.gui<QString>([] { return rsBoxText(); }).toStdString();
        ASSERT_TRUE(d.click([] { return RD::child(RD::activeModal(), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return rsActive("MonitoringFrm"); }));
    });
}

// F12 opens a grid's menu as the right button does; saving the table from it needs the right, so the
// waiter on the order screen gets a refusal naming it instead of a file dialog.
TEST(RightsOnScreen, WaiterCannotSaveAGridThroughF12)
{
    RS_ON_DESKTOP("RightsOnScreen.WaiterCannotSaveAGridThroughF12")
    EveningVenue venue;
    Db::Exec("insert into jrn_work_days (date_start, wallet_id, employee_id) values ('now', 1, 20)");
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        rsLogOn(d, "3333");
        ASSERT_TRUE(d.waitFor([] { return rsActive("MakeSalesFrm"); })) << "no order screen for the waiter";
        ASSERT_TRUE(d.click([] { return RD::child(RD::window("MakeSalesFrm"), "grJrnHdChecks"); }));
        d.key("F12");
        ASSERT_TRUE(d.tapMenuItem(QStringLiteral("Сохранить таблицу"))) << "F12 opened no menu";
        ASSERT_TRUE(d.waitFor([] { return RD::activeModal() != nullptr; }));
        EXPECT_FALSE(d.gui<bool>([] { return qobject_cast<QFileDialog *>(RD::activeModal()) != nullptr; }))
            << "a file dialog opened for the waiter";
        EXPECT_TRUE(d.gui<bool>([] { return rsBoxText().contains("«Функции администратора»"); }))
            << d.gui<QString>([] { return rsBoxText(); }).toStdString();
        if (QWidget *dialog = d.gui<QWidget *>([] { return RD::activeModal(); }))
            d.gui([dialog] { dialog->close(); });
    });
}

// The administrator's password window asks afresh each time it opens: closed with its ✕ (from the
// administrator's log-on, Ctrl+Shift+Tab, and from quitting), it opens again with the cursor in its field,
// and the password typed then is taken: the program closes.
TEST(RightsOnScreen, PasswordWindowTakesThePasswordAfterItWasClosedWithItsCross)
{
    RS_ON_DESKTOP("RightsOnScreen.PasswordWindowTakesThePasswordAfterItWasClosedWithItsCross")
    EveningVenue venue;
    Settings::AdminPasswordHash = HashAdminPassword("s3cret-admin");
    MainForm->databaseName = venue.db.path();
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        auto askToQuit = [&d] {
            EXPECT_TRUE(d.click([] { return RD::child(RD::window("MainForm"), "btExit"); }));
            EXPECT_TRUE(
                d.waitFor([] { return rsBoxText() == QStringLiteral("Вы хотите выйти из программы?"); }));
            EXPECT_TRUE(d.click([] { return rsBoxButton(QMessageBox::Yes); }));
        };
        ASSERT_TRUE(d.waitFor([] { return rsActive("MainForm"); }));
        ASSERT_TRUE(d.key("ctrl+shift+Tab"));
        ASSERT_TRUE(d.waitFor([] { return rsActive("PassFrm"); }));
        ASSERT_TRUE(d.click([] { return RD::child(RD::window("PassFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return rsActive("MainForm"); }));
        askToQuit();
        ASSERT_TRUE(d.waitFor([] { return rsActive("PassFrm"); }));
        ASSERT_TRUE(d.click([] { return RD::child(RD::window("PassFrm"), "btClose"); }));
        ASSERT_TRUE(d.waitFor([] { return rsActive("MainForm"); }));

        askToQuit();
        ASSERT_TRUE(d.waitFor([] { return rsActive("PassFrm"); }));
        ASSERT_TRUE(d.typeText("s3cret-admin"));
        ASSERT_TRUE(d.key("Return"));
        EXPECT_TRUE(d.waitFor([] { return !MainForm->isVisible(); }))
            << "the typed password was not taken; shown: "
            << d.gui<QString>([] { return rsBoxText(); }).toStdString();
    });
}

// A log-on code typed on the log-on window without its keypad (3333 and Enter) reads as a card nobody holds:
// the refusal shows no part of it, and neither the program log nor the debug log keeps it; the logs are the
// program user's alone.
TEST(RightsOnScreen, ACodeTypedOnTheLogOnWindowIsNeitherShownNorLogged)
{
    RS_ON_DESKTOP("RightsOnScreen.ACodeTypedOnTheLogOnWindowIsNeitherShownNorLogged")
    EveningVenue venue;
    SetDebugLogFolder(venue.folder.path());
    SetDebugLogEnabled(true);
    QString shown;
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        ASSERT_TRUE(d.click([] { return RD::child(RD::window("MainForm"), "lbTime"); }));
        ASSERT_TRUE(d.waitFor([] { return rsActive("MainForm"); }));
        ASSERT_TRUE(d.typeText("3333"));
        ASSERT_TRUE(d.key("Return"));
        ASSERT_TRUE(d.waitFor([] { return rsBoxText().contains("сотрудником клуба"); }))
            << "no refusal: " << d.gui<QString>([] { return rsBoxText(); }).toStdString();
        shown = d.gui<QString>([] { return rsBoxText(); });
        ASSERT_TRUE(d.click([] { return rsBoxButton(QMessageBox::Cancel); }));
        ASSERT_TRUE(d.waitFor([] { return rsBox() == nullptr; }));
    });
    SetDebugLogEnabled(false);
    SetDebugLogFolder(QString());
    EXPECT_EQ(shown, "Вы не являетесь сотрудником клуба");
    const QString log = rsLog();
    EXPECT_TRUE(log.contains("Вы не являетесь сотрудником клуба")) << log.toStdString();
    EXPECT_TRUE(log.contains("Неудачная попытка входа")) << log.toStdString();
    EXPECT_FALSE(log.contains("3333")) << log.toStdString();
    QFile debug(QDir(venue.folder.path()).filePath("debug_log.txt"));
    ASSERT_TRUE(debug.open(QIODevice::ReadOnly));
    const QString debugText = QString::fromUtf8(debug.readAll());
    EXPECT_TRUE(debugText.contains("считано **** .")) << debugText.toStdString();
    EXPECT_FALSE(debugText.contains("3333")) << debugText.toStdString();
    for (const QString &file : {ProgramLogFile(), debug.fileName()})
        EXPECT_EQ(QFile::permissions(file),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
            << file.toStdString();
}
