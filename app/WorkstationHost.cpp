/*
 * Forwards the subsystems' workstation requests to the main window, the settings store and the
 * card reader. Without a main window the workstation counts as not ready.
 */
#include "app/WorkstationHost.h"

#include "core/PrgSettings.h"
#include "shell/Main.h"
#include "shell/ReadCard.h"
#include "shell/ShellSettings.h"

bool TShellWorkstationHost::wsReady() const
{
    return MainForm && MainForm->WSReady;
}

bool TShellWorkstationHost::InitWSParams()
{
    if (!MainForm || !MainForm->InitWSParams())
        return false;
    MainForm->WSReady = true;
    return true;
}

bool TShellWorkstationHost::saveWorkStationId(int id)
{
    if (!MainSettingsStore().SaveParam(QStringLiteral("System"), QStringLiteral("WorkStationID"),
                                       QString::number(id), QString()))
        return false;
    // Changed only after the store accepted the id, so memory does not run ahead of it.
    Settings::WorkStationID = id;
    ShellConfig().workStationID = id;
    return true;
}

QString TShellWorkstationHost::waitForCard()
{
    return CardWait().readCard();
}

QString TShellWorkstationHost::GetCardInfo(QWidget *window, int ms)
{
    // Without the leading :: the method would call itself.
    return ::GetCardInfo(window, ms);
}
