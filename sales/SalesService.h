#pragma once

#include "core/UiServices.h"
#include "sales/CheckOperations.h"
#include "sales/MakeSales.h"

#include <QPointer>

// The order entry as the shell reaches it: the program registers it (RegisterShellServices) and gives it
// what only the shell can do (the work day test, the confirming card and its rights).
class TSalesService : public ISalesService
{
public:
    std::function<bool()> checkWorkDay;
    std::function<QString()> readCard;
    std::function<void(const QString &card)> checkAdminAccess;

    void createWindows() override;
    QWidget *orderEntryWindow() override;
    void showOrderEntry(const QString &employeeName) override;
    // The order entry is built; the journal and the hall map come with their issues.
    bool provides(const QString &globalName) const override
    {
        return globalName == QLatin1String("MakeSalesFrm");
    }
    bool hasCurrentRow() override;
    void setAssortCount(double count) override { m_count = count; }
    void btInsertRowClick() override;
    void RefreshSchInfo() override;
    void refreshOpenChecks() override;

    TMakeSalesFrm *window() const { return m_window; }

private:
    QPointer<TMakeSalesFrm> m_window;
    double m_count = 1;
};
