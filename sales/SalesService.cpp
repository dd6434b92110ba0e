#include "sales/SalesService.h"

#include "sales/CheckReports.h"
#include "sales/ChecksJournal.h"
#include "sales/ChoiceCheck.h"
#include "sales/MakeSales.h"
#include "sales/SplitCheck.h"
#include "sales/TablesMap.h"

void TSalesService::createWindows()
{
    if (m_window)
        return;
    m_window = new TMakeSalesFrm;
    if (!ChoiceCheckFrm)
        ChoiceCheckFrm = new TChoiceCheckFrm;
    m_window->ops.hooks.checkWorkDay = [this] { return checkWorkDay ? checkWorkDay() : true; };
    m_window->ops.hooks.readCard = [this] { return readCard ? readCard() : QString(); };
    m_window->ops.hooks.checkAdminAccess = [this](const QString &card) {
        if (checkAdminAccess)
            checkAdminAccess(card);
    };
}

QWidget *TSalesService::orderEntryWindow()
{
    return m_window;
}

void TSalesService::showOrderEntry(const QString &employeeName)
{
    createWindows();
    m_window->lbEmployee->setText(employeeName);
    m_window->show();
    m_window->FormShow();
    m_window->raise();
    m_window->activateWindow();
}

bool TSalesService::hasCurrentRow()
{
    return m_window && m_window->ops.qrJrnRcChecks.Active() && !m_window->ops.qrJrnRcChecks.IsEmpty();
}

// The numeric pad sets the quantity of the current line.
void TSalesService::btInsertRowClick()
{
    if (!m_window)
        return;
    TCheckOperations::AddItem item;
    item.cnt = m_count;
    item.changeMode = true;
    item.fromEditor = true;
    m_window->ops.InsertRow(item);
}

void TSalesService::RefreshSchInfo()
{
    if (m_window)
        m_window->ops.RefreshSchInfo();
}

void TSalesService::refreshOpenChecks()
{
    if (m_window && m_window->ops.qrJrnHdChecks.Active())
        m_window->ops.qrJrnHdChecks.FullRefresh();
}

bool TSalesService::chooseTable(int mode, const QString &condition, const QString &prefix, int &tableId,
                                QString &tableName)
{
    return RunTablesMap(mode, condition, prefix, tableId, tableName, m_window);
}

void TSalesService::showReservations()
{
    auto *map = qobject_cast<TTablesMapFrm *>(m_reservMap.data());
    if (!map) {
        map = new TTablesMapFrm;
        m_reservMap = map;
    }
    map->TablesMapMode = 1;
    map->FormShow();
    map->exec();
}

void TSalesService::showSplitCheck(const QString &callModuleName, int checkId)
{
    createWindows();
    TCheckOperations &ops = m_window->ops;
    const bool fromOrderEntry = callModuleName == QLatin1String("MakeSales");
    const int source = fromOrderEntry ? ops.currentCheckId() : checkId;
    if (source <= 0)
        return;
    // A new target from the order entry is its own new check, as its button makes one.
    RunSplitCheck(ops, source, callModuleName, [&ops, fromOrderEntry]() -> int {
        if (!fromOrderEntry || ops.NewCheck() != TCheckOperations::Result::Done)
            return 0;
        return ops.currentCheckId();
    });
    if (fromOrderEntry) {
        if (ops.qrJrnHdChecks.Active())
            ops.qrJrnHdChecks.FullRefresh();
        ops.LocateCheck(source);
        ops.ReloadLines();
    }
}

void TSalesService::showChecksJournal()
{
    ShowChecksJournal(m_window);
}
