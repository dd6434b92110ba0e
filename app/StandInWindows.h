#pragma once

#include "core/UiServices.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;

// The order-entry window until the sales subsystem brings its own: names the employee logged on.
class TMakeSalesFrm : public QWidget
{
    Q_OBJECT
public:
    explicit TMakeSalesFrm(QWidget *parent = nullptr);
    QLabel *lbEmployee;
};

class StandInSalesService : public ISalesService
{
public:
    void createWindows() override;
    QWidget *orderEntryWindow() override { return m_window; }
    void showOrderEntry(const QString &employeeName) override;

private:
    QPointer<TMakeSalesFrm> m_window;
};

// The administrator panel until it is built: names the employee and lets him close it.
class StandInAdminPanel : public IAdminPanelService
{
public:
    bool exists() const override { return m_open; }
    void showModal(int tag) override;

private:
    bool m_open = false;
};
