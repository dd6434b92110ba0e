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
    bool provides(const QString &globalName) const override
    {
        return globalName == QLatin1String("MakeSalesFrm");
    }

private:
    QPointer<TMakeSalesFrm> m_window;
};
