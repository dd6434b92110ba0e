#include "sales/SalesService.h"

#include "sales/CheckPayments.h"
#include "sales/CheckReports.h"
#include "sales/ChecksJournal.h"
#include "sales/ChoiceCheck.h"
#include "sales/MakeSales.h"
#include "sales/SplitCheck.h"
#include "sales/TablesMap.h"

#include "core/DebugLog.h"
#include "core/UnitOfWork.h"

#include <QLineEdit>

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
    // The closing window's split button splits the order entry's current check.
    SplitCheckHook = [this] { showSplitCheck(QStringLiteral("MakeSales"), 0); };
}

QWidget *TSalesService::orderEntryWindow()
{
    return m_window;
}

void TSalesService::showOrderEntry(const QString &employeeName)
{
    createWindows();
    m_window->lbEmployee->setText(employeeName);
    m_window->SetUseBarcodes(useBarcodes && useBarcodes());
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

// Other workstations' changes: the list, the header and the lines are read again on the same check and line
// (the rows editor shows the same lines). A failure waits for the next round.
void TSalesService::refreshOpenChecks()
{
    if (!m_window || !m_window->ops.qrJrnHdChecks.Active())
        return;
    try {
        m_window->ops.RefreshCheck();
    } catch (const EAppError &e) {
        WriteDebug(QStringLiteral("refresh of the open checks: ") + e.message());
    }
}

// The minute clock stopped or re-priced rows: the order entry and the rows editor show its lines, so both
// re-read them and stay on the row they were on.
void TSalesService::refreshCheckRows(QWidget *active)
{
    if (!m_window || !active || !m_window->ops.qrJrnRcChecks.Active())
        return;
    if (active != m_window && !active->inherits("TCheckEditFrm"))
        return;
    TeFibDataSet &lines = m_window->ops.qrJrnRcChecks;
    const QVariant keep = lines.IsEmpty() ? QVariant() : lines.FieldByName(QStringLiteral("ID"))->value();
    try {
        lines.FullRefresh();
    } catch (const EAppError &e) {
        // A timer's work: nothing is shown (the lines stay as they were and are read again when the
        // connection is back).
        WriteDebug(QStringLiteral("refresh of the check's lines: ") + e.message());
    }
    if (!keep.isNull())
        lines.Locate(QStringLiteral("ID"), keep);
}

bool TSalesService::chooseTable(int mode, const QString &condition, const QString &prefix, int &tableId,
                                QString &tableName)
{
    // The search sets its condition on the order screen's check list.
    if (mode == 2 && m_window)
        return RunTableSearch(m_window->ops.qrJrnHdChecks, m_window);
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

bool TSalesService::BarcodeHandle(const QString &code)
{
    if (!m_window)
        return false;
    m_window->edBarcode->setText(code);
    return m_window->edBarcodeEndEdit();
}

void TSalesService::ProximityHandle(const QString &card)
{
    if (m_window)
        m_window->ProximityHandle(card);
}

void TSalesService::showSplitCheck(const QString &callModuleName, int checkId)
{
    createWindows();
    TCheckOperations &ops = m_window->ops;
    const bool fromOrderEntry = callModuleName == QLatin1String("MakeSales");
    const int source = fromOrderEntry ? ops.currentCheckId() : checkId;
    if (source <= 0)
        return;
    // A new target from the order entry is its own new check, as its button makes one, but the source
    // check's employee's: the part split off stays the waiter's sale.
    const auto src =
        Db::SelectOne(QStringLiteral("select employee_id from jrn_hd_checks where id=:id"), {{"id", source}});
    const int owner = src ? src->value(QStringLiteral("employee_id")).toInt() : 0;
    RunSplitCheck(ops, source, callModuleName, [&ops, fromOrderEntry, owner]() -> int {
        if (!fromOrderEntry || ops.NewCheck(false, owner) != TCheckOperations::Result::Done)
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
    // The journal confirms rights by the same card reading as the order entry.
    TCheckOperations::Hooks hooks;
    hooks.readCard = [this] { return readCard ? readCard() : QString(); };
    hooks.checkAdminAccess = [this](const QString &card) {
        if (checkAdminAccess)
            checkAdminAccess(card);
    };
    ShowChecksJournal(m_window, &hooks);
}
