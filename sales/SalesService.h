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
    // Whether the workstation reads barcodes (the order entry then shows its barcode field).
    std::function<bool()> useBarcodes;

    void createWindows() override;
    QWidget *orderEntryWindow() override;
    void showOrderEntry(const QString &employeeName) override;
    // The order entry, the hall map and the checks journal are built.
    bool provides(const QString &globalName) const override
    {
        return globalName == QLatin1String("MakeSalesFrm") || globalName == QLatin1String("TablesMapFrm") ||
               globalName == QLatin1String("ChecksJournalFrm");
    }
    // "Реестр чеков" (sales/ChecksJournal), modal.
    void showChecksJournal() override;
    // The hall map (sales/TablesMap): the table of a new check, or the search's table.
    bool chooseTable(int mode, const QString &condition, const QString &prefix, int &tableId,
                     QString &tableName) override;
    // The hall map in reservation mode; the window stays alive with its calendar's date.
    void showReservations() override;
    // The splitting window over the order entry's current check ("MakeSales") or over checkId.
    void showSplitCheck(const QString &callModuleName, int checkId = 0) override;
    bool hasCurrentRow() override;
    void setAssortCount(double count) override { m_count = count; }
    void btInsertRowClick() override;
    void RefreshSchInfo() override;
    void refreshOpenChecks() override;
    // A barcode read on a serial reader while the order entry is shown.
    bool BarcodeHandle(const QString &code) override;
    void ProximityHandle(const QString &card) override;
    void refreshCheckRows(QWidget *active) override;

    TMakeSalesFrm *window() const { return m_window; }

private:
    QPointer<TMakeSalesFrm> m_window;
    QPointer<QWidget> m_reservMap;
    double m_count = 1;
};
