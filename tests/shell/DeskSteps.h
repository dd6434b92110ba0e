#pragma once

// Steps a person takes at the till, for scenarios on a TestDesktop over the EveningVenue: the message on top,
// its buttons, the log-on keypad.
#include "tests/support/Desktop.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace DeskSteps
{

// The text of the message box on top (empty when none is).
inline QString messageText()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box ? box->text() : QString();
}

inline QWidget *messageButton(QMessageBox::StandardButton which)
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box ? box->button(which) : nullptr;
}

inline bool isActive(const char *name)
{
    QWidget *w = DesktopDriver::window(QString::fromLatin1(name));
    return w && QApplication::activeWindow() == w;
}

// Taps the log-on window's keypad button, the code on the keypad and its OK.
inline void logOn(DesktopDriver &d, const QString &code)
{
    using D = DesktopDriver;
    ASSERT_TRUE(d.click([] { return D::child(D::window("MainForm"), "btCalc"); }));
    for (const QChar c : code)
        ASSERT_TRUE(
            d.click([c] { return D::child(D::window("EmpEnterFrm"), QStringLiteral("key_%1_bt").arg(c)); }));
    ASSERT_TRUE(d.click([] { return D::child(D::window("EmpEnterFrm"), "btOk"); }));
}

// Logs on with the code of someone who may open the work day and answers "Открыть?" with "Да" (when asked);
// the administrator panel is then on top.
inline void logOnToThePanel(DesktopDriver &d, const QString &code)
{
    logOn(d, code);
    ASSERT_TRUE(d.waitFor([] { return messageText().contains("Открыть?") || isActive("MonitoringFrm"); }));
    if (d.gui<bool>([] { return messageButton(QMessageBox::Yes) != nullptr; }))
        ASSERT_TRUE(d.click([] { return messageButton(QMessageBox::Yes); }));
    ASSERT_TRUE(d.waitFor([] { return isActive("MonitoringFrm"); }));
}

} // namespace DeskSteps
