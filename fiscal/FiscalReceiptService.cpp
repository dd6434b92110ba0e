#include "fiscal/FiscalReceiptService.h"

#include "core/DebugLog.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"

TFiscalDispatchSettings FiscalDispatchSettingsFromProgram()
{
    TFiscalDispatchSettings s;
    s.printMode = Settings::PrintMode;
    s.cashPrinter = Settings::CashPrinter;
    s.confirmEach = Settings::CashPrintConfirm == QLatin1String("Yes");
    s.receipt.printArticle = Settings::PrintArticle == QLatin1String("Yes");
    s.receipt.mark = MarkOptionsFromSettings();
    return s;
}

TFiscalReceiptService::TFiscalReceiptService(PrinterFn printer, SettingsFn settings)
    : m_printer(std::move(printer)), m_settings(std::move(settings))
{
}

namespace
{

bool ask(int message)
{
    return MessageBoxes().show(MsgKind::Question, GetMessageText(message), QString(),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void clearFiscalFlag(int checkId)
{
    TUnitOfWork uow;
    uow.Exec(QStringLiteral("update jrn_hd_checks set fiscal = 0 where id = ") + QString::number(checkId));
    uow.Commit();
}

bool clientExcluded(int clientId)
{
    if (clientId <= 0)
        return false;
    const auto row =
        Db::SelectOne(QStringLiteral("select coalesce(attributes, 0) as a from dict_partners where id = ") +
                      QString::number(clientId));
    return row && (row->value("a").toLongLong() & 4);
}

} // namespace

FiscalOutcome TFiscalReceiptService::printReceipt(int checkId, double)
{
    return printCheck(checkId, true);
}

FiscalOutcome TFiscalReceiptService::runModel(const TCheckData &check, bool toSale,
                                              const TFiscalDispatchSettings &s, int singleRow)
{
    IFiscalPrinter *printer = m_printer ? m_printer() : nullptr;
    if (s.cashPrinter == QLatin1String("IKS")) {
        auto *iks = dynamic_cast<TIksObject *>(printer);
        if (!iks)
            throw EDeviceError(QStringLiteral("Фискальный регистратор IKS не открыт"));
        return PrintReceiptIKS(*iks, check, singleRow >= 0, toSale, s.receipt, std::max(singleRow, 0))
                   ? FiscalOutcome::Printed
                   : FiscalOutcome::Failed;
    }
    throw EDeviceError(QStringLiteral("Печать чеков на модели ") + s.cashPrinter +
                       QStringLiteral(" не поддерживается"));
}

FiscalOutcome TFiscalReceiptService::printCheck(int checkId, bool toSale)
{
    const TFiscalDispatchSettings s = m_settings ? m_settings() : FiscalDispatchSettingsFromProgram();
    if (s.printMode != QLatin1String("Fiscal") && s.printMode != QLatin1String("Double"))
        return FiscalOutcome::NotNeeded;
    // Models that print no receipt at all leave the check as it is.
    static const QStringList served = {QStringLiteral("Mini500"),  QStringLiteral("MiniFP"),
                                       QStringLiteral("MiniFP4"),  QStringLiteral("FPU550"),
                                       QStringLiteral("Elite777"), QStringLiteral("Mariya301"),
                                       QStringLiteral("MiniFP54"), QStringLiteral("IKS")};
    if (!served.contains(s.cashPrinter))
        return FiscalOutcome::NotNeeded;
    FlushPendingReceipts(s.receipt.mark);
    const TCheckData check = LoadCheck(checkId);
    if (check.id == 0 || check.fiscal != 1 || check.cashPrintCnt != 0)
        return FiscalOutcome::NotNeeded;
    const bool excluded = clientExcluded(check.clientId);
    if (s.confirmEach && !ask(1050))
        return FiscalOutcome::NotNeeded;
    bool needed = false;
    if (check.rows.isEmpty()) {
        // An empty receipt on the models that print one comes with those models; the check needs none.
        ask(1051);
    } else {
        for (const TCheckRow &r : check.rows)
            if (!r.taxGroup.trimmed().isEmpty() && r.reject == 0 && r.summa > 0)
                needed = true;
    }
    if (needed && !excluded) {
        try {
            return runModel(check, toSale, s);
        } catch (const std::exception &e) {
            // The receipt was not printed: the final bill goes on (the standard check may follow).
            const auto *app = dynamic_cast<const EAppError *>(&e);
            const QString text = app ? app->message() : QString::fromLocal8Bit(e.what());
            WriteDebug(QStringLiteral("fiscal receipt of check %1: %2").arg(checkId).arg(text));
            ShowError(GetMessageText(1144) + QStringLiteral("; ") + text);
            return FiscalOutcome::Failed;
        }
    }
    clearFiscalFlag(checkId);
    return FiscalOutcome::NotNeeded;
}

bool TFiscalReceiptService::MarkCheckPrinted(int checkId)
{
    const TFiscalDispatchSettings s = m_settings ? m_settings() : FiscalDispatchSettingsFromProgram();
    return ::MarkCheckPrinted(checkId, s.receipt.mark);
}

FiscalOutcome TFiscalReceiptService::printRow(int checkId, int rowId, bool toSale)
{
    const TFiscalDispatchSettings s = m_settings ? m_settings() : FiscalDispatchSettingsFromProgram();
    if (s.printMode != QLatin1String("Fiscal") && s.printMode != QLatin1String("Double"))
        return FiscalOutcome::NotNeeded;
    static const QStringList served = {QStringLiteral("Mini500"),       QStringLiteral("Mariya301"),
                                       QStringLiteral("MiniFP54"),      QStringLiteral("MiniFP"),
                                       QStringLiteral("IKS"),           QStringLiteral("Elite777"),
                                       QStringLiteral("FPU550"),        QStringLiteral("ShtrihM-FR-K"),
                                       QStringLiteral("DatecsFP3530T"), QStringLiteral("DatecsFP77")};
    if (!served.contains(s.cashPrinter))
        return FiscalOutcome::NotNeeded;
    if (IsDatecsModel(s.cashPrinter) && !DatecsLibraryHandle(s.cashPrinter))
        return FiscalOutcome::NotNeeded;
    const TCheckData check = LoadCheck(checkId);
    for (int i = 0; i < check.rows.size(); ++i)
        if (check.rows[i].id == rowId)
            return runModel(check, toSale, s, i);
    throw EDeviceError(QStringLiteral("Строка чека не найдена"));
}
