#pragma once

#include "core/UiServices.h"

// The shell's workstation as the subsystems reach it (IWorkstationHost).
class TShellWorkstationHost : public IWorkstationHost
{
public:
    bool wsReady() const override;
    bool InitWSParams() override;
    bool saveWorkStationId(int id) override;
    QString waitForCard() override;
    QString GetCardInfo(QWidget *window, int ms) override;
};
