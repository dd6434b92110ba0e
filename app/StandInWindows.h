#pragma once

#include "core/UiServices.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;

// The administrator panel until it is built: names the employee and lets him close it.
class StandInAdminPanel : public IAdminPanelService
{
public:
    bool exists() const override { return m_open; }
    void showModal(int tag) override;

private:
    bool m_open = false;
};
