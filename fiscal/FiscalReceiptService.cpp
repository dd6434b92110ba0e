/*
 * Decides whether a check, a single journal row or a cash order gets a receipt on the fiscal
 * register, and drives the configured model to print it. The public methods take a fresh settings
 * snapshot, filter by print mode and model, load the document and hand it to runModel, which picks
 * the routine by the model name. runModel reports failure in two ways, a Failed result or an
 * exception, and its callers turn the exception into a message and an outcome. The check's fiscal
 * flag and print count in the database steer what is printed next, so the order of loading,
 * printing and recording matters.
 */
#include "fiscal/FiscalReceiptService.h"

#include "core/DebugLog.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/ArticleModels.h"
#include "fiscal/DatecsReceipts.h"
#include "fiscal/Mariya301Model.h"
#include "fiscal/Mini500Model.h"
#include "fiscal/MiniFP54Model.h"
#include "fiscal/MiniFpModels.h"
#include "fiscal/ShtrihReceipt.h"

// Takes a snapshot of the program settings and the current session, so that one printing run works
// with the same values from start to end. The switches hold only on the exact text "Yes", and any
// other value counts as off; printerAttr is on for any text that is not empty.
TFiscalDispatchSettings FiscalDispatchSettingsFromProgram()
{
    TFiscalDispatchSettings s;
    s.printMode = Settings::PrintMode;
    s.cashPrinter = Settings::CashPrinter;
    s.confirmEach = Settings::CashPrintConfirm == QLatin1String("Yes");
    s.receipt.printArticle = Settings::PrintArticle == QLatin1String("Yes");
    s.receipt.mark = MarkOptionsFromSettings();
    s.receipt.printSubTotal = Settings::PrintSubTotal == QLatin1String("Yes");
    s.receipt.waitForPriceChange = Settings::WaitForPriceChange == QLatin1String("Yes");
    s.receipt.printerAttr = !Settings::PrinterAttr.isEmpty();
    s.receipt.operatorPassword = Settings::FiscalOperatorPassword;
    s.receipt.operatorCode = Settings::FiscalOperatorCode;
    s.receipt.accessCode = Settings::FiscalReportCode;
    s.receipt.port = Settings::CashPort;
    s.receipt.speed = Settings::PrinterBaudRate;
    s.receipt.typePriceId = CurrentSession().TypePriceID;
    s.receipt.currencyId = CurrentSession().CurrencyID;
    return s;
}

// Both functions may be empty: without a settings function the program's own settings are used,
// and without a printer function there is no printer object, which runModel reports as a register
// that is not open. The registered counter captures this, so it must not outlive the service.
TFiscalReceiptService::TFiscalReceiptService(PrinterFn printer, SettingsFn settings)
    : m_printer(std::move(printer)), m_settings(std::move(settings))
{
    // A closing asks the register how many receipts it closed, so that after a crash the register tells
    // whether the check's receipt was printed. Models that cannot tell leave it unanswered.
    setRegisterCounter([this]() -> std::optional<int> {
        // Read at each call, not once at construction, so a model or mode changed while the
        // program runs is respected.
        const TFiscalDispatchSettings s = m_settings ? m_settings() : FiscalDispatchSettingsFromProgram();
        if (s.printMode != QLatin1String("Fiscal") && s.printMode != QLatin1String("Double"))
            return std::nullopt;
        // A dynamic_cast of a null pointer gives null, so a missing printer and an object of
        // another family both end in "no answer" below. The setting has to name the same model as
        // well.
        auto *iks = dynamic_cast<TIksObject *>(m_printer ? m_printer() : nullptr);
        if (s.cashPrinter != QLatin1String("IKS") || !iks)
            return std::nullopt;
        iks->Reset(); // a receipt left open by a crash is cancelled: its check was not paid
        return iks->lastReceiptNo();
    });
}

TFiscalReceiptService::~TFiscalReceiptService()
{
    // Replaces the counter that captured this; left in place, a later closing would call into a
    // destroyed object.
    setRegisterCounter({});
}

namespace
{

// Yes is the default button, and whatever else the box returns counts as No.
bool ask(int message)
{
    return MessageBoxes().show(MsgKind::Question, GetMessageText(message), QString(),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

// Runs in its own unit of work and commits at once, so the change does not wait for the caller.
// Afterwards printCheck stops at its fiscal != 1 test and RowsLeftOutOfReceipt gives an empty
// result for this check.
void clearFiscalFlag(int checkId)
{
    TUnitOfWork uow;
    uow.Exec(QStringLiteral("update jrn_hd_checks set fiscal = 0 where id = ") + QString::number(checkId));
    uow.Commit();
}

// The names must match the CashPrinter setting exactly, letter case included. A model added here
// also needs a branch in runModel, or its checks end in the "not supported" error there.
bool servedModel(const QString &model)
{
    static const QStringList served = {
        QStringLiteral("Mini500"),    QStringLiteral("MiniFP"),        QStringLiteral("MiniFP4"),
        QStringLiteral("FPU550"),     QStringLiteral("Elite777"),      QStringLiteral("Mariya301"),
        QStringLiteral("MiniFP54"),   QStringLiteral("IKS"),           QStringLiteral("DatecsFP3530T"),
        QStringLiteral("DatecsFP77"), QStringLiteral("DatecsFP3141T"), QStringLiteral("ShtrihM-FR-K")};
    return served.contains(model);
}

// Tests one bit of the partner's attributes: 6 (binary 110) & 4 is non-zero and excludes the
// client, 3 (binary 011) & 4 is zero and does not. A check without a client, or a client id with
// no row, is not excluded.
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

// Lists the sold rows that a receipt will not carry because they have no tax group, with their
// total. It repeats the conditions printCheck applies (mode, model, fiscal flag, nothing printed
// yet, client not excluded), so the two must be changed together; when one fails, the result is
// empty. It only reads, and asks the operator nothing.
TRowsLeftOut RowsLeftOutOfReceipt(int checkId, const TFiscalDispatchSettings &s)
{
    TRowsLeftOut out;
    if ((s.printMode != QLatin1String("Fiscal") && s.printMode != QLatin1String("Double")) ||
        !servedModel(s.cashPrinter))
        return out;
    const auto hd = Db::SelectOne(QStringLiteral("select coalesce(fiscal, 0) as fiscal, "
                                                 "coalesce(cash_print_cnt, 0) as printed, client_id "
                                                 "from jrn_hd_checks where id = :id"),
                                  {{QStringLiteral("id"), checkId}});
    if (!hd || hd->value(QStringLiteral("fiscal")).toInt() != 1 ||
        hd->value(QStringLiteral("printed")).toInt() != 0 ||
        clientExcluded(hd->value(QStringLiteral("client_id")).toInt()))
        return out;
    // A tax group of null or only spaces counts as missing. Because the joins are left joins, a
    // row whose article or group is not found has a null partner_id too and stays in the list;
    // rows of a group with a partner are dropped.
    const QList<DbRow> rows =
        Db::Select(QStringLiteral("select a.name, g.name as grp, rc.summa from jrn_rc_checks rc "
                                  "left join dict_assortment a on a.id = rc.assort_id "
                                  "left join dict_groups g on g.id = a.grp_id "
                                  "where rc.doc_id = :doc and coalesce(rc.reject, 0) = 0 and rc.summa > 0 "
                                  "and trim(coalesce(rc.tax_group, '')) = '' and g.partner_id is null "
                                  "order by rc.ord, rc.id"),
                   {{QStringLiteral("doc"), checkId}});
    for (const DbRow &r : rows) {
        const double summa = r.value(QStringLiteral("summa")).toDouble();
        out.sum += summa;
        // The three texts go in through a single arg call, so a "%1" or "%2" inside an article's
        // name is printed as it stands instead of being filled in. The sum is shown with two
        // decimals, 45.5 as "45.50", while the total above adds the unrounded values.
        out.rows << QStringLiteral("%1 (группа «%2»): %3")
                        .arg(r.value(QStringLiteral("name")).toString().trimmed(),
                             r.value(QStringLiteral("grp")).toString().trimmed(),
                             QString::number(summa, 'f', 2));
    }
    return out;
}

// The second argument is ignored: the sums come from the check as printCheck loads it.
FiscalOutcome TFiscalReceiptService::printReceipt(int checkId, double, bool toSale)
{
    return printCheck(checkId, toSale);
}

// Sends a loaded document to the routine of the configured model. currentRow is an index into
// check.rows, not a row id, and counts when singleRow is set. An unopened register, a row out of
// range or an unknown model throws EDeviceError, so callers need a try block around it.
FiscalOutcome TFiscalReceiptService::runModel(const TCheckData &check, bool toSale,
                                              const TFiscalDispatchSettings &s, bool singleRow,
                                              int currentRow, const QString &reason)
{
    IFiscalPrinter *printer = m_printer ? m_printer() : nullptr;
    auto outcome = [](bool printed) { return printed ? FiscalOutcome::Printed : FiscalOutcome::Failed; };
    // Turns a failed cast into a readable error before the pointer is dereferenced in the calls
    // below. The cast fails when no printer is open and also when the open object belongs to
    // another model than the setting names.
    auto object = [&](auto *prn) {
        if (!prn)
            throw EDeviceError(QStringLiteral("Фискальный регистратор ") + s.cashPrinter +
                               QStringLiteral(" не открыт"));
        return prn;
    };
    const QString &m = s.cashPrinter;
    if (m == QLatin1String("Mini500")) {
        // A failure has been told to the operator ("Чек не распечатан") and the receipt annulled: the check
        // stays as it was, unpaid, to be printed again, as with every other model. Taken as needing no
        // receipt it would close without one, under a message that says it needs none.
        return outcome(PrintReceiptMini500(*object(dynamic_cast<TMini500Object *>(printer)), check,
                                           toSale ? QString() : QStringLiteral("-"), singleRow, s.receipt,
                                           s.receipt.port, currentRow));
    }
    if (m == QLatin1String("MiniFP"))
        return outcome(PrintReceiptMiniFP(*object(dynamic_cast<TMiniFpObject *>(printer)), check, singleRow,
                                          toSale, s.receipt, currentRow));
    if (m == QLatin1String("MiniFP4"))
        return outcome(PrintReceiptMiniFP4(*object(dynamic_cast<TMiniFp4Object *>(printer)), check, singleRow,
                                           toSale, s.receipt, currentRow));
    if (m == QLatin1String("FPU550"))
        return outcome(PrintReceiptFPU550(*object(dynamic_cast<TFpu550Object *>(printer)), check, singleRow,
                                          toSale, s.receipt, currentRow));
    if (m == QLatin1String("Elite777"))
        return outcome(PrintReceiptElite777(*object(dynamic_cast<TElite777Object *>(printer)), check,
                                            singleRow, toSale, s.receipt, currentRow));
    if (m == QLatin1String("Mariya301"))
        return outcome(PrintReceiptMariya301(*object(dynamic_cast<TMariya301Object *>(printer)), check,
                                             singleRow, toSale, s.receipt, currentRow));
    if (m == QLatin1String("MiniFP54"))
        return outcome(PrintReceiptMiniFP54(*object(dynamic_cast<TMiniFp54Object *>(printer)), check,
                                            singleRow, toSale, s.receipt, currentRow));
    if (m == QLatin1String("IKS"))
        return outcome(PrintReceiptIKS(*object(dynamic_cast<TIksObject *>(printer)), check, singleRow, toSale,
                                       s.receipt, currentRow));
    // The serial models take the journal's single row as a check of that row alone.
    TCheckData one = check;
    // The copy keeps the check's header and only its rows are replaced. With 3 rows, indexes 0 to
    // 2 pass, while -1 and 3 throw before anything is sent to the printer.
    if (singleRow) {
        if (currentRow < 0 || currentRow >= check.rows.size())
            throw EDeviceError(QStringLiteral("Строка чека для печати не найдена"));
        one.rows = {check.rows[currentRow]};
    }
    // These models work through the active device and not through m_printer. Its model is compared
    // with the setting, so that a device opened for one model is not driven by the routine of
    // another.
    if (IsDatecsModel(s.cashPrinter)) {
        TDatecsDevice *dev = ActiveDatecsDevice();
        if (!dev || dev->model() != s.cashPrinter)
            throw EDeviceError(QStringLiteral("Порт фискального регистратора ") + s.cashPrinter +
                               QStringLiteral(" не открыт"));
        // Starts from the program's settings, then overwrites the article and marking options with
        // those of the snapshot, so a settings function given to the constructor decides them here
        // too.
        TDatecsReceiptOptions o = DatecsReceiptOptionsFromSettings();
        o.printArticle = s.receipt.printArticle;
        o.mark = s.receipt.mark;
        // A return reverses the check's own sale receipt (a return or claim), when its document is known;
        // the routine refuses it otherwise.
        if (!toSale)
            if (const std::optional<TFiscalDocument> sale = LoadFiscalDocument(check.id))
                o.storno = TDatecsStorno{'R', *sale, reason};
        bool printed = false;
        // The last branch takes any Datecs model other than the two named, so a new one would be
        // printed by the FP3141T routine unless it gets its own branch.
        if (s.cashPrinter == QLatin1String("DatecsFP3530T"))
            printed = PrintReceiptDatecsFP3530T(*dev, one, singleRow, toSale, o);
        else if (s.cashPrinter == QLatin1String("DatecsFP77"))
            printed = PrintReceiptDatecsFP77(*dev, one, singleRow, toSale, o);
        else
            printed = PrintReceiptDatecsFP3141T(*dev, one, singleRow, toSale, o);
        return printed ? FiscalOutcome::Printed : FiscalOutcome::Failed;
    }
    if (s.cashPrinter == QLatin1String("ShtrihM-FR-K"))
        return PrintReceiptShtrihM(GetDriver(), one, singleRow, toSale, s.receipt.mark)
                   ? FiscalOutcome::Printed
                   : FiscalOutcome::Failed;
    throw EDeviceError(QStringLiteral("Печать чеков на модели ") + s.cashPrinter +
                       QStringLiteral(" не поддерживается"));
}

// Prints an empty receipt on Mariya301 or MiniFP54 and does nothing for other models. An error is
// shown and goes no further, so printCheck still clears the fiscal flag afterwards.
void TFiscalReceiptService::printEmptyReceipt(const TFiscalDispatchSettings &s)
{
    IFiscalPrinter *printer = m_printer ? m_printer() : nullptr;
    try {
        // Both the object and the setting must name the model; if they disagree, nothing is
        // printed.
        if (auto *m = dynamic_cast<TMariya301Object *>(printer);
            m && s.cashPrinter == QLatin1String("Mariya301"))
            m->NullCheck();
        else if (auto *p = dynamic_cast<TMiniFp54Object *>(printer);
                 p && s.cashPrinter == QLatin1String("MiniFP54"))
            PrintEmptyReceiptMiniFP54(*p, s.receipt);
    } catch (const std::exception &e) {
        // An EAppError, which EDeviceError derives from, carries its text as a QString; other
        // exceptions give only what(), read here in the local 8-bit encoding.
        const auto *app = dynamic_cast<const EAppError *>(&e);
        ShowError(GetMessageText(1144) + QStringLiteral("; ") +
                  (app ? app->message() : QString::fromLocal8Bit(e.what())));
    }
}

// Prints the receipt of a whole check, or settles that it needs none. NotNeeded has two forms:
// after clearFiscalFlag the check is settled as having no receipt, while the other exits leave its
// flag untouched. Failed and Raised also leave the flag, so the check can be tried again.
FiscalOutcome TFiscalReceiptService::printCheck(int checkId, bool toSale)
{
    const TFiscalDispatchSettings s = m_settings ? m_settings() : FiscalDispatchSettingsFromProgram();
    if (s.printMode != QLatin1String("Fiscal") && s.printMode != QLatin1String("Double"))
        return FiscalOutcome::NotNeeded;
    // Models that print no receipt at all leave the check as it is.
    if (!servedModel(s.cashPrinter))
        return FiscalOutcome::NotNeeded;
    // Comes before LoadCheck so that the print count tested below already includes whatever the
    // flush has written.
    FlushPendingReceipts(s.receipt.mark);
    const TCheckData check = LoadCheck(checkId);
    // A print count other than 0 ends the call, which keeps a repeated closing from printing a
    // second receipt.
    if (check.id == 0 || check.fiscal != 1 || check.cashPrintCnt != 0)
        return FiscalOutcome::NotNeeded;
    // A client excluded from receipts is settled without asking anything: the check is recorded as
    // one without a receipt, so the day's non-fiscal sum counts it.
    if (clientExcluded(check.clientId)) {
        clearFiscalFlag(checkId);
        return FiscalOutcome::NotNeeded;
    }
    // The question is asked only when confirmation is switched on. A No keeps the fiscal flag at
    // 1, so the receipt can still be printed later.
    if (s.confirmEach && !ask(1050))
        return FiscalOutcome::NotNeeded;
    bool needed = false;
    if (check.rows.isEmpty()) {
        // Mariya301 and MiniFP54 print an empty receipt on Yes, DatecsFP3530T as a receipt of its own
        // (opened, numbered and closed); the check needs no receipt otherwise.
        if (ask(1051)) {
            if (s.cashPrinter == QLatin1String("DatecsFP3530T"))
                needed = true;
            else
                printEmptyReceipt(s);
        }
    } else {
        // One row with a tax group, not rejected and with a positive sum is enough. A check with a
        // rejected row in group "A" and a 50.00 row without a group needs no receipt, and its flag
        // is cleared below.
        for (const TCheckRow &r : check.rows)
            if (!r.taxGroup.trimmed().isEmpty() && r.reject == 0 && r.summa > 0)
                needed = true;
    }
    if (needed) {
        try {
            // Returning from here skips clearFiscalFlag, whether the routine printed or failed.
            return runModel(check, toSale, s);
        } catch (const std::exception &e) {
            // The receipt was not printed: the final bill goes on (the standard check may follow).
            const auto *app = dynamic_cast<const EAppError *>(&e);
            const QString text = app ? app->message() : QString::fromLocal8Bit(e.what());
            WriteDebug(QStringLiteral("fiscal receipt of check %1: %2").arg(checkId).arg(text));
            ShowError(GetMessageText(1144) + QStringLiteral("; ") + text);
            return FiscalOutcome::Raised;
        }
    }
    // Reached when no row calls for a receipt, or when the question about an empty check was
    // answered, unless a Yes on DatecsFP3530T sent it to runModel.
    clearFiscalFlag(checkId);
    return FiscalOutcome::NotNeeded;
}

// Prints a receipt for one row of a check whose own receipt is already out: a sale, or a return
// when the row was rejected. The print count must therefore be above 0, the opposite of what
// printCheck asks. Exceptions, including those from loading the check, are shown and become
// Failed.
FiscalOutcome TFiscalReceiptService::printJournalRow(int checkId, int rowId, bool rejected, int rejectTypeId)
{
    const TFiscalDispatchSettings s = m_settings ? m_settings() : FiscalDispatchSettingsFromProgram();
    // Shorter than the list in servedModel: MiniFP4 and DatecsFP3141T are absent, so their rows
    // end in NotNeeded.
    static const QStringList served = {QStringLiteral("Mini500"),  QStringLiteral("Mariya301"),
                                       QStringLiteral("MiniFP54"), QStringLiteral("MiniFP"),
                                       QStringLiteral("IKS"),      QStringLiteral("Elite777"),
                                       QStringLiteral("FPU550")};
    // The Datecs models with their port open, and the Shtrih-M model, print the row's receipt too.
    const TDatecsDevice *datecs = ActiveDatecsDevice();
    const bool datecsOpen = (s.cashPrinter == QLatin1String("DatecsFP3530T") ||
                             s.cashPrinter == QLatin1String("DatecsFP77")) &&
                            datecs && datecs->model() == s.cashPrinter;
    if (s.printMode == QLatin1String("Standard") ||
        (!served.contains(s.cashPrinter) && !datecsOpen && s.cashPrinter != QLatin1String("ShtrihM-FR-K")))
        return FiscalOutcome::NotNeeded;
    try {
        const TCheckData check = LoadCheck(checkId);
        // runModel wants the row's position, so the id is looked up here; -1 means the check has
        // no such row.
        int row = -1;
        for (int i = 0; i < check.rows.size(); ++i)
            if (check.rows[i].id == rowId)
                row = i;
        // The row < 0 test has to stand before check.rows[row], which would otherwise be read at
        // index -1.
        if (check.cashPrintCnt <= 0 || row < 0 || check.rows[row].taxGroup.trimmed().isEmpty())
            return FiscalOutcome::NotNeeded;
        // Used only for the return document of the Datecs models; it stays empty for a sale,
        // without a reject type, or when the type is not found.
        QString reason;
        if (rejected && rejectTypeId > 0)
            if (const auto r =
                    Db::SelectOne(QStringLiteral("select name from dict_reject_types where id = :id"),
                                  {{QStringLiteral("id"), rejectTypeId}}))
                reason = r->value(QStringLiteral("name")).toString();
        return runModel(check, !rejected, s, true, row, reason);
    } catch (const std::exception &e) {
        const auto *app = dynamic_cast<const EAppError *>(&e);
        ShowError(GetMessageText(1144) + QStringLiteral("; ") +
                  (app ? app->message() : QString::fromLocal8Bit(e.what())));
        return FiscalOutcome::Failed;
    }
}

// The leading :: is needed: inside the class the plain name finds this one-argument method, which
// hides the free function.
bool TFiscalReceiptService::MarkCheckPrinted(int checkId)
{
    const TFiscalDispatchSettings s = m_settings ? m_settings() : FiscalDispatchSettingsFromProgram();
    return ::MarkCheckPrinted(checkId, s.receipt.mark);
}

// Prints the receipt of a cash order, with toSale false for money paid out. There is no question
// to the operator and no check for a tax group, and an exception gives Failed where printCheck
// gives Raised.
FiscalOutcome TFiscalReceiptService::printCashOrder(int cashId, bool toSale)
{
    const TFiscalDispatchSettings s = m_settings ? m_settings() : FiscalDispatchSettingsFromProgram();
    if (s.printMode != QLatin1String("Fiscal") && s.printMode != QLatin1String("Double"))
        return FiscalOutcome::NotNeeded;
    if (!servedModel(s.cashPrinter))
        return FiscalOutcome::NotNeeded;
    FlushPendingReceipts(s.receipt.mark);
    const TCheckData order = LoadCashOrder(cashId);
    if (order.id == 0 || order.fiscal != 1 || order.rows.isEmpty() || order.summa <= 0)
        return FiscalOutcome::NotNeeded;
    // An order already printed gives Failed and not NotNeeded, so the caller does not take it as
    // settled without a receipt.
    if (RefuseAlreadyPrinted(order.id, order.cashPrintCnt, false))
        return FiscalOutcome::Failed;
    try {
        // Money paid out reverses no sale, and a Datecs printer opens a return only for a sale it issued:
        // it goes as the printer's own cash withdrawal (46h). A withdrawal the printer denies (less cash
        // in the drawer than asked) raises its error and leaves the order unmarked.
        if (!toSale && IsDatecsModel(s.cashPrinter)) {
            TDatecsDevice *dev = ActiveDatecsDevice();
            if (!dev || dev->model() != s.cashPrinter)
                throw EDeviceError(QStringLiteral("Порт фискального регистратора ") + s.cashPrinter +
                                   QStringLiteral(" не открыт"));
            // The minus makes it a withdrawal: an order of 150.00 is sent as -150.00. The sum was
            // tested to be above 0, so the sign cannot turn into a deposit.
            dev->ServiceInputOutput(-order.summa);
            // Recorded only after the withdrawal returned without an exception. Failed here means
            // that the record was not made, although the register has already carried out the
            // withdrawal.
            return RecordPrintedReceipt({order.id, order.summa, QString(), Clock().now()}, s.receipt.mark)
                       ? FiscalOutcome::Printed
                       : FiscalOutcome::Failed;
        }
        // Takes sales on any served model, and pay-outs on those that are not Datecs.
        const FiscalOutcome outcome = runModel(order, toSale, s);
        // The routines record a sale receipt only (a check's return leaves the check as it was printed), but
        // a pay-out's return receipt is the order itself: recorded once printed, so that a second press is
        // refused instead of paying the money out on the register again.
        if (outcome == FiscalOutcome::Printed && !toSale &&
            !RecordPrintedReceipt({order.id, order.summa, QString(), Clock().now()}, s.receipt.mark))
            return FiscalOutcome::Failed;
        return outcome;
    } catch (const std::exception &e) {
        const auto *app = dynamic_cast<const EAppError *>(&e);
        const QString text = app ? app->message() : QString::fromLocal8Bit(e.what());
        WriteDebug(QStringLiteral("cash order %1: %2").arg(cashId).arg(text));
        ShowError(GetMessageText(1144) + QStringLiteral("; ") + text);
        return FiscalOutcome::Failed;
    }
}
