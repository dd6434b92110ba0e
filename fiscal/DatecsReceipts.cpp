#include "fiscal/DatecsReceipts.h"

#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Rounding.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "fiscal/PartnerSlips.h"

using namespace ReceiptMath;

TDatecsReceiptOptions DatecsReceiptOptionsFromSettings()
{
    TDatecsReceiptOptions o;
    o.printArticle = Settings::PrintArticle == QLatin1String("Yes");
    o.printSubTotal = Settings::PrintSubTotal == QLatin1String("Yes");
    o.waitForPriceChange = Settings::WaitForPriceChange == QLatin1String("Yes");
    o.mark = MarkOptionsFromSettings();
    // The price of the workstation's price type and currency at today's date for the quantity.
    o.listPrice = [](int assortId, double cnt) -> std::optional<double> {
        const auto r = Db::SelectOne(
            QStringLiteral(
                "select first 1 price from dict_price_list where (assort_id = :assort) and "
                "(type_price_id = :type_price) and (currency_id = :currency) and (dat <= :dat) and "
                "(coalesce(min_cnt, 0) <= :cnt) order by dat desc, min_cnt desc"),
            {{QStringLiteral("assort"), assortId},
             {QStringLiteral("type_price"), CurrentSession().TypePriceID},
             {QStringLiteral("currency"), CurrentSession().CurrencyID},
             {QStringLiteral("dat"), QDate::currentDate()},
             {QStringLiteral("cnt"), cnt}});
        if (!r)
            return std::nullopt;
        return r->value("price").toDouble();
    };
    return o;
}

namespace
{

bool askGoOn(const QString &text)
{
    return MessageBoxes().show(MsgKind::Question, text, QString(), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

// The rows a receipt walks: the row at currentRow alone, or every row not rejected.
QList<TCheckRow> receiptRows(const TCheckData &check, bool singleRow, int currentRow)
{
    QList<TCheckRow> rows;
    if (singleRow) {
        if (currentRow >= 0 && currentRow < check.rows.size())
            rows.append(check.rows[currentRow]);
        return rows;
    }
    for (const TCheckRow &r : check.rows)
        if (r.reject != 1)
            rows.append(r);
    return rows;
}

bool fiscalRow(const TCheckRow &r)
{
    return !r.taxGroup.trimmed().isEmpty();
}

// The payment letter of the fpl and fplnd families.
QChar paymentLetter(int paymentType)
{
    switch (paymentType) {
    case 1:
        return QLatin1Char('P');
    case 3:
        return QLatin1Char('C');
    default:
        return QLatin1Char('N');
    }
}

// The payment index of the FPRegT family.
int paymentIndex(int paymentType)
{
    switch (paymentType) {
    case 2:
        return 4;
    case 3:
        return 1;
    case 4:
        return 3;
    default:
        return 0;
    }
}

int checkEmployee(const TDatecsReceiptOptions &options, int checkId)
{
    if (options.employee > 0)
        return options.employee;
    try {
        const auto r = Db::SelectOne(QStringLiteral("select employee_id from jrn_hd_checks where id = ") +
                                     QString::number(checkId));
        const int e = r ? r->value("employee_id").toInt() : 0;
        return e > 0 ? e : 1;
    } catch (const EFIBError &) {
        return 1;
    }
}

// A payment kind the printer has no code for would leave a receipt half paid: it is refused up front.
bool refuseUnknownPayments(const TCheckData &check)
{
    if (PaymentKindsKnown(check.payments))
        return false;
    ShowError(GetMessageText(1144) + QStringLiteral(": неизвестный вид оплаты"));
    return true;
}

// A return receipt names the sale it reverses: without it the printer would refuse the opening, so the
// receipt is refused here with the reason, before anything is sent.
bool refuseUnknownOriginal(bool toSale, const TDatecsReceiptOptions &options)
{
    if (toSale || (options.storno && options.storno->original.known()))
        return false;
    ShowError(GetMessageText(1144) + QStringLiteral(": возврат не напечатан, неизвестен фискальный "
                                                    "документ продажи, которую он возвращает"));
    return true;
}

// A whole check's sale: the identity of its document, for the returns of its rows later.
void keepSaleDocument(TDatecsDevice &dev, const TCheckData &check, bool singleRow, bool toSale)
{
    if (toSale && !singleRow && check.id > 0)
        AttachFiscalDocument(check.id, dev.LastDocument());
}

// The subtotal lines: the gross total and the difference to the net one.
QStringList subTotalLines(double gross, double net)
{
    QStringList lines{GetMessageText(1106) + LocalNumber(gross, 2)};
    if (net < gross)
        lines << GetMessageText(1105) + LocalNumber(gross - net, 2);
    else
        lines << QStringLiteral("наценка: ") + LocalNumber(net - gross, 2);
    return lines;
}

struct TLine {
    double portion = 1, quantity = 0, unitPrice = 0, amount = 0, charged = 0, adjustment = 0;
};

// A line as the printer registers it: quantity x unit price rounded to the cent, then the signed amount
// (negative a discount) that brings it to what the check charged for the row. A percentage on the wire
// carries only two decimals, so 3.33 % of 300.00 comes to 9.99, not 10.00; the amount is exact.
TLine printerLine(const TCheckRow &row, double portion, double unitPrice)
{
    TLine l;
    l.portion = portion;
    l.quantity = NumRound(row.cnt / portion, 3);
    l.unitPrice = unitPrice;
    l.amount = NumRound(l.quantity * l.unitPrice, 2);
    l.charged = NumRound(row.summa, 2);
    l.adjustment = NumRound(l.charged - l.amount, 2);
    if (l.adjustment == 0)
        l.adjustment = 0; // no "-0" on the wire
    return l;
}

// The printer's subtotal against the check before anything is paid: a payment taken on a receipt whose
// total differs from the check would leave a cent unpaid (the closing refused, the receipt no longer
// cancellable) or book a sum the guest did not pay. False, with the operator told, on a mismatch or an
// unreadable subtotal; the caller then cancels the receipt.
bool subtotalMatches(bool read, qint64 printerHundredths, double net)
{
    if (read && printerHundredths == Hundredths(net))
        return true;
    ShowError(GetMessageText(1144) + QStringLiteral(": сумма чека на регистраторе ") +
              (read ? LocalNumber(double(printerHundredths) / 100, 2) : QStringLiteral("не прочитана")) +
              QStringLiteral(" не равна сумме чека ") + LocalNumber(net, 2) +
              QStringLiteral("; чек аннулирован, оплата не проведена"));
    return false;
}

// An article placed in the printer's memory: its number and the price the printer holds for it.
struct TPlacedArticle {
    int number = 0;
    double price = 0;
};

// The article of every row the receipt sells (include), placed in the printer's memory before the receipt
// opens: row id -> its article. A failure asks the family's question (retry: true tries the row again);
// nothing when the operator gave up.
std::optional<QHash<int, TPlacedArticle>>
placeArticles(TDatecsDevice &dev, const QList<TCheckRow> &rows,
              const std::function<bool(const TCheckRow &)> &include,
              const std::function<TDatecsArticle(const TCheckRow &)> &articleOf,
              const std::function<bool(const QString &text, const QString &error)> &retry)
{
    const TDatecsArticleOps ops = dev.articleOps();
    TDatecsArticleMemory::Claims claims;
    bool freed = false;
    QHash<int, TPlacedArticle> placed;
    for (qsizetype i = 0; i < rows.size();) {
        const TCheckRow &row = rows[i];
        if (!include(row)) {
            ++i;
            continue;
        }
        const TDatecsArticle article = articleOf(row);
        dev.articleError.clear();
        const int n = dev.articles().place(article, ops, claims, freed);
        if (n == TDatecsArticleMemory::StartOver) {
            placed.clear();
            i = 0;
            continue;
        }
        if (n == TDatecsArticleMemory::Failed) {
            const QString error = dev.articleError.isEmpty()
                                      ? QStringLiteral("Нет места в памяти артикулов регистратора. ")
                                      : dev.articleError;
            if (retry(article.text, error))
                continue;
            return std::nullopt;
        }
        placed.insert(row.id, {n, article.price});
        ++i;
    }
    return placed;
}

// The article's name on the FP-3530T: up to 24 characters, no TAB (its driver cuts names so); with
// PrintArticle the item code ends it after a blank.
QString articleText24(const QString &name, const QString &code)
{
    const QString n = name.simplified();
    if (code.isEmpty())
        return n.left(24);
    return n.left(qMax(0, 24 - int(code.size()) - 1)).trimmed() + QLatin1Char(' ') + code.right(24);
}

} // namespace

// ---- DatecsFP3530T (fpl) ----

namespace
{

// The status loop: the error the last command left (or, when it left none and ask is set, the one a
// status request reports) is shown with " Продолжить?"; Yes asks the status again, No gives false.
bool statusLoop(TFplLibrary &fpl, bool askStatus = false)
{
    if (askStatus && fpl.DatecsLastError.isEmpty())
        fpl.GetStatus();
    while (!fpl.DatecsLastError.isEmpty()) {
        if (!askGoOn(fpl.DatecsLastError + GetMessageText(1047)))
            return false;
        fpl.GetStatus();
    }
    return true;
}

} // namespace

TSlipDevice DatecsSlipDevice(TDatecsDevice &dev)
{
    if (dev.model() == QLatin1String("DatecsFP3530T")) {
        TFplLibrary *fpl = &dev.fpl();
        // The printer is asked for its state after the heading and after each row: an error stands until
        // the operator clears it or gives up.
        return {[fpl] { fpl->OpenNonfiscalReceipt(); },
                [fpl](const QString &l) { fpl->PrintNonfiscalText(l); },
                [fpl] { fpl->CloseNonfiscalReceipt(); },
                [fpl] {
                    fpl->GetStatus();
                    return statusLoop(*fpl);
                }};
    }
    if (dev.model() == QLatin1String("DatecsFP3141T")) {
        TFPRegTLibrary *lib = &dev.regt();
        return {[lib] { lib->OpenNonFiscalReceipt(); },
                [lib](const QString &l) { lib->PrintText(l); },
                [lib] { lib->CloseNonFiscalReceipt(); },
                {}};
    }
    return {};
}

bool PrintReceiptDatecsFP3530T(TDatecsDevice &dev, const TCheckData &check, bool singleRow, bool toSale,
                               const TDatecsReceiptOptions &options, int currentRow)
{
    TFplLibrary &fpl = dev.fpl();
    const QByteArray &password = dev.passwords().operator4;
    FlushPendingReceipts(options.mark);
    // The FP-3530T opens a return receipt (55h) without naming the sale it reverses.
    fpl.DatecsLastError.clear();
    if (!statusLoop(fpl, true))
        return false;
    fpl.ClearDisplay();
    if (RefuseAlreadyPrinted(check.id, check.cashPrintCnt, singleRow) || refuseUnknownPayments(check))
        return false;
    const int till = checkEmployee(options, check.id);
    const QList<TCheckRow> rows = receiptRows(check, singleRow, currentRow);

    // Programming: every row the receipt sells has its article (its item's text, tax group and price).
    const auto placed = placeArticles(
        dev, rows, fiscalRow,
        [&](const TCheckRow &row) {
            double price = UnitPrice(row.originPrice, row.portion);
            if (options.waitForPriceChange && options.listPrice)
                if (const auto lp = options.listPrice(row.assortId, row.cnt))
                    price = NumRound(*lp * Portion(row.portion), 2);
            return TDatecsArticle{
                row.assortId, DatecsTaxLetter(row.taxGroup), price,
                articleText24(row.name, options.printArticle ? QString::number(row.assortId) : QString())};
        },
        [&](const QString &, const QString &error) {
            if (!askGoOn(error + GetMessageText(1047)))
                return false;
            fpl.GetStatus();
            return statusLoop(fpl);
        });
    if (!placed)
        return false;

    if (toSale)
        fpl.OpenFiscalReceipt(1, password, till);
    else
        fpl.OpenRepaymentReceipt(1, password, till);
    if (fpl.DatecsLastError.isEmpty())
        fpl.PrintFiscalText(GetMessageText(1104) + check.num);
    if (!statusLoop(fpl)) {
        fpl.ResetReceipt();
        return false;
    }

    double gross = 0, net = 0;
    bool anyAdjusted = false, ok = true;
    for (const TCheckRow &row : rows) {
        if (!fiscalRow(row))
            continue; // a partner's row goes on its slip
        // The portion the article was programmed with: a line sold in other units than its price would
        // register a fraction of the sale (0.15 portions at a portion's price for 3 portions).
        const double portion = Portion(row.portion);
        // The printer sells at the price its article holds (the hour's price with WaitForPriceChange): the
        // line's adjustment is taken from that price.
        const auto [article, price] = placed->value(row.id);
        const TLine l = printerLine(row, portion, price);
        anyAdjusted = anyAdjusted || l.adjustment != 0;
        gross = NumRound(gross + l.amount, 2);
        net = NumRound(net + l.charged, 2);
        fpl.SaleArticleAndDisplay(article, l.quantity, 0, l.adjustment);
        // Recovery: when the line did not reach the subtotal it is sent again; a subtotal that cannot be
        // read never sends it again (a line registered twice is worse than a question asked twice).
        while (ok) {
            if (fpl.DatecsLastError.isEmpty())
                break;
            if (!askGoOn(fpl.DatecsLastError + GetMessageText(1047))) {
                ok = false;
                break;
            }
            fpl.SubTotal();
            bool read = false;
            const qint64 sub = fpl.DatecsStatusRecord.fields.value(0).toLongLong(&read);
            if (fpl.DatecsLastError.isEmpty() && read && sub < Hundredths(net))
                fpl.SaleArticleAndDisplay(article, l.quantity, 0, l.adjustment);
            else
                fpl.GetStatus();
        }
        if (!ok)
            break;
    }
    if (ok && options.printSubTotal && NumRound(gross, 2) != NumRound(net, 2) && anyAdjusted)
        for (const QString &line : subTotalLines(gross, net))
            fpl.PrintFiscalText(line);
    if (ok) {
        fpl.SubTotal();
        bool read = false;
        const qint64 sub = fpl.DatecsStatusRecord.fields.value(0).toLongLong(&read);
        if (!subtotalMatches(read && fpl.DatecsLastError.isEmpty(), sub, net)) {
            fpl.ResetReceipt();
            PartnerSlipsAfterSale(DatecsSlipDevice(dev), check, singleRow, toSale, net,
                                  options.mark.printMode, currentRow);
            return false;
        }
    }
    if (ok) {
        const QList<TPayment> payments = CapPayments(check.payments, net);
        for (const TPayment &p : payments) {
            fpl.Total(QString(), paymentLetter(p.paymentType), p.summa);
            if (!fpl.DatecsLastError.isEmpty())
                break;
        }
        // The printer closes a receipt only after a payment, one of 0.00 too.
        if (payments.isEmpty())
            fpl.Total(QString(), QLatin1Char('P'), 0);
        ok = statusLoop(fpl);
    }
    QString receiptNo;
    if (ok) {
        fpl.CloseFiscalReceipt();
        receiptNo = fpl.DatecsStatusRecord.fields.value(1);
        // A refused closing leaves the receipt as the printer holds it; the partners' slips are still tried
        // (the printer refuses them while its receipt stays open, and the operator is asked as for any
        // error).
        if (!statusLoop(fpl)) {
            const QString error = fpl.DatecsLastError;
            PartnerSlipsAfterSale(DatecsSlipDevice(dev), check, singleRow, toSale, net,
                                  options.mark.printMode, currentRow);
            fpl.DatecsLastError = error;
            return false;
        }
    } else {
        // No half receipt stays open on the printer; the partners' slips still follow.
        const QString error = fpl.DatecsLastError;
        fpl.ResetReceipt();
        PartnerSlipsAfterSale(DatecsSlipDevice(dev), check, singleRow, toSale, net, options.mark.printMode,
                              currentRow);
        fpl.DatecsLastError = error;
        return false;
    }
    if (toSale)
        RecordPrintedReceipt({check.id, net, receiptNo, Clock().now()}, options.mark);
    keepSaleDocument(dev, check, singleRow, toSale);
    PartnerSlipsAfterSale(DatecsSlipDevice(dev), check, singleRow, toSale, net, options.mark.printMode, currentRow);
    fpl.OpenDrawer(20);
    return true;
}

// ---- DatecsFP77 (fplnd) ----

namespace
{

// Repeats a step while it fails and the operator answers Yes. guard (for the sales) tells, after a failure
// without an answer, whether the step got through all the same; then it is not sent again.
template <class Step> bool fp77Step(Step step, const QString &prefix, const std::function<bool()> &guard = {})
{
    for (;;) {
        const int r = step();
        if (r >= 0)
            return true;
        if (-r == kDatecsFP77NoAnswer && guard && guard())
            return true;
        if (!askGoOn(prefix + ErrorTextDatecsFP77(-r) + QStringLiteral(". ") + GetMessageText(1047)))
            return false;
    }
}

bool rule3Row(const TCheckRow &r)
{
    return fiscalRow(r) && r.summa > 0;
}

} // namespace

bool PrintReceiptDatecsFP77(TDatecsDevice &dev, const TCheckData &check, bool singleRow, bool toSale,
                            const TDatecsReceiptOptions &options, int currentRow)
{
    TFplndLibrary &lib = dev.fplnd();
    const QByteArray &password = dev.passwords().operator4;
    FlushPendingReceipts(options.mark);
    if (refuseUnknownOriginal(toSale, options))
        return false;
    lib.ClearDisplay();
    if (RefuseAlreadyPrinted(check.id, check.cashPrintCnt, singleRow) || refuseUnknownPayments(check))
        return false;
    // The employee is the operator when the printer has such an operator (1-16); any other is operator 1.
    int oper = checkEmployee(options, check.id);
    if (oper < 1 || oper > 16)
        oper = 1;
    const QList<TCheckRow> rows = receiptRows(check, singleRow, currentRow);
    // "Ошибка печати" and the printer's text, told apart.
    const QString printError = GetMessageText(1126) + QStringLiteral(": ");

    const auto placed = placeArticles(
        dev, rows, rule3Row,
        [&](const TCheckRow &row) {
            return TDatecsArticle{row.assortId, DatecsTaxLetter(row.taxGroup),
                                  UnitPrice(row.originPrice, row.portion), ArticleText23(row.name).left(36)};
        },
        [&](const QString &text, const QString &error) {
            return askGoOn(QStringLiteral("Ошибка программирования артикула ") + text + QStringLiteral(": ") +
                           error + QStringLiteral(". ") + GetMessageText(1047));
        });
    if (!placed)
        return false;

    if (!fp77Step(
            [&] {
                return toSale ? lib.OpenFiscalReceipt(oper, password, 1)
                              : lib.OpenRepaymentReceipt(oper, password, 1, *options.storno);
            },
            QStringLiteral("Ошибка открытия чека. ")))
        return false;
    auto cancel = [&] {
        lib.ResetReceipt();
        return false;
    };
    if (!fp77Step([&] { return lib.PrintFiscalText(GetMessageText(1104) + check.num); }, printError))
        return cancel();
    double net = 0;
    for (const TCheckRow &row : rows) {
        if (!rule3Row(row))
            continue;
        const double portion = Portion(row.portion);
        const TLine l = printerLine(row, portion, NumRound(row.originPrice * portion, 2));
        const double before = net;
        net = NumRound(net + l.charged, 2);
        const auto registered = [&] {
            // The reply was lost: the subtotal tells whether the line got through.
            const int r = lib.SubTotal();
            return r >= 0 && lib.GetResultData().toLongLong() > Hundredths(before);
        };
        const int article = placed->value(row.id).number;
        if (!fp77Step([&] { return lib.SaleArticleAndDisplay(article, l.quantity, 0, l.adjustment); },
                      printError, registered))
            return cancel();
    }
    {
        const int r = lib.SubTotal();
        bool read = false;
        const qint64 sub = lib.GetResultData().toLongLong(&read);
        if (!subtotalMatches(r >= 0 && read, sub, net))
            return cancel();
    }
    const QList<TPayment> payments = CapPayments(check.payments, net);
    for (const TPayment &p : payments)
        if (!fp77Step([&] { return lib.Total(QString(), paymentLetter(p.paymentType), p.summa); },
                      printError))
            return cancel();
    // The printer closes a receipt only after a payment, one of 0.00 too.
    if (payments.isEmpty() &&
        !fp77Step([&] { return lib.Total(QString(), QLatin1Char('P'), 0); }, printError))
        return cancel();
    if (!fp77Step([&] { return lib.CloseFiscalReceipt(); }, printError))
        return false; // a refused closing: the receipt stays as the printer holds it
    if (toSale)
        RecordPrintedReceipt({check.id, net, lib.GetResultData(), Clock().now()}, options.mark);
    keepSaleDocument(dev, check, singleRow, toSale);
    return true;
}

// ---- DatecsFP3141T (FPRegT) ----

bool PrintReceiptDatecsFP3141T(TDatecsDevice &dev, const TCheckData &check, bool singleRow, bool toSale,
                               const TDatecsReceiptOptions &options, int currentRow)
{
    TFPRegTLibrary &lib = dev.regt();
    FlushPendingReceipts(options.mark);
    if (refuseUnknownOriginal(toSale, options))
        return false;
    if (RefuseAlreadyPrinted(check.id, check.cashPrintCnt, singleRow) || refuseUnknownPayments(check))
        return false;
    const QList<TCheckRow> rows = receiptRows(check, singleRow, currentRow);
    double net = 0;
    // Repeats a step while its code is not "0000" and the operator answers Yes; No cancels the receipt
    // (but for the closing, which leaves it as the printer holds it).
    auto step = [&](const std::function<TFPRegTResult()> &call, const std::function<bool()> &guard = {},
                    bool cancelOnNo = true) {
        for (;;) {
            const TFPRegTResult r = call();
            if (r.ok())
                return true;
            if (r.code == kDatecsFP3141TNoAnswer && guard && guard())
                return true;
            if (!askGoOn(GetMessageText(1126) + QStringLiteral(": ") + ErrorTextDatecsFP3141T(r.code) +
                         GetMessageText(1047))) {
                if (cancelOnNo)
                    lib.OperationCancel(0);
                return false;
            }
        }
    };

    // The articles with their prices before the receipt opens: the printer sells an article at the price
    // it holds, and one is not repriced while its receipt is open.
    const auto placed = placeArticles(
        dev, rows, rule3Row,
        [&](const TCheckRow &row) {
            const int tax = TaxGroupNumber(row.taxGroup);
            const double portion = row.portion < 1 ? 1 : row.portion;
            return TDatecsArticle{row.assortId, DatecsTaxLetter(QString::number(tax > 0 ? tax : 1)),
                                  NumRound(row.originPrice * portion, 2), ArticleText23(row.name).left(36)};
        },
        [&](const QString &, const QString &error) {
            ShowError(GetMessageText(1126) + QStringLiteral(": ") + error);
            return false;
        });
    if (!placed)
        return false;

    lib.OpenFiscalReceipt(1, 1, toSale ? 0 : 1, toSale ? TDatecsStorno() : *options.storno);
    if (!step([&] { return lib.PrintText(GetMessageText(1104) + check.num); }))
        return false;
    double gross = 0;
    bool anyAdjusted = false;
    for (const TCheckRow &row : rows) {
        if (!rule3Row(row))
            continue;
        const int article = placed->value(row.id).number;
        const double portion = row.portion < 1 ? 1 : row.portion;
        const TLine l = printerLine(row, portion, NumRound(row.originPrice * portion, 2));
        const double before = net;
        gross = NumRound(gross + l.amount, 2);
        net = NumRound(net + l.charged, 2);
        anyAdjusted = anyAdjusted || l.adjustment != 0;
        const auto registered = [&] {
            // The subtotal read without printing it (33h "00"): a lost reply leaves no line on the receipt.
            const TFPRegTResult r = lib.PrintTotal(0);
            return r.ok() && r.answer.toLongLong() > Hundredths(before);
        };
        if (!step(
                [&] {
                    return lib.SellItem(article, DotNumber(l.quantity, 3), DotNumber(l.unitPrice, 2), 0,
                                        l.adjustment);
                },
                registered))
            return false;
    }
    if (options.printSubTotal && NumRound(gross, 2) != NumRound(net, 2) && anyAdjusted)
        for (const QString &line : subTotalLines(gross, net))
            if (!step([&] { return lib.PrintText(line); }))
                return false;
    TFPRegTResult subtotal;
    if (!step([&] { return subtotal = lib.PrintTotal(1); }))
        return false;
    {
        bool read = false;
        const qint64 sub = subtotal.answer.toLongLong(&read);
        if (!subtotalMatches(read, sub, net)) {
            lib.OperationCancel(0);
            return false;
        }
    }
    const QList<TPayment> payments = CapPayments(check.payments, net);
    for (const TPayment &p : payments)
        if (!step([&] { return lib.Total(paymentIndex(p.paymentType), p.summa); }))
            return false;
    // The printer closes a receipt only after a payment, one of 0.00 too.
    if (payments.isEmpty() && !step([&] { return lib.Total(0, 0); }))
        return false;
    TFPRegTResult closed;
    if (!step([&] { return closed = lib.CloseFiscalReceipt(1); }, {}, false))
        return false;
    bool isNumber = false;
    const int no = closed.answer.trimmed().toInt(&isNumber);
    if (isNumber)
        dev.LastReceiptNumFP3141T = no;
    if (toSale)
        RecordPrintedReceipt({check.id, net, closed.answer, Clock().now()}, options.mark);
    keepSaleDocument(dev, check, singleRow, toSale);
    PartnerSlipsAfterSale(DatecsSlipDevice(dev), check, singleRow, toSale, net, options.mark.printMode, currentRow);
    lib.OpenDrawer();
    return true;
}
