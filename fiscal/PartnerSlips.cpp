/*
 * Builds and prints the non-fiscal slips for goods sold on behalf of partners. After a sale, one
 * PartnerSlipsAfterSale turns the printer object into a TSlipDevice and hands over to the other,
 * which decides from the receipt's rows whether slips are needed. PrintPartnerSlips then sends
 * each document to the device as open, lines, close. The text comes from slipsOfCheck, which reads
 * the check's rows from the database by check id; PartnerSlipDocuments returns the same text
 * without printing it.
 */
#include "fiscal/PartnerSlips.h"

#include "core/DebugLog.h"
#include "core/Messages.h"
#include "core/Rounding.h"
#include "core/UnitOfWork.h"
#include "fiscal/ArticleModels.h"
#include "fiscal/DatecsReceipts.h"
#include "fiscal/Mariya301Model.h"
#include "fiscal/MiniFpModels.h"
#include "fiscal/ReceiptMath.h"
#include "fiscal/ReceiptSteps.h"

#include <algorithm>

#include <QLocale>

using namespace ReceiptMath;

namespace
{

const QString kSeparator = QString(34, QLatin1Char('-'));

// "####0.###": up to the given decimals, no trailing zeros, the local separator.
QString shortNumber(double value, int decimals)
{
    QString text = LocalNumber(value, decimals);
    const QChar point = QLocale().decimalPoint().at(0);
    if (text.contains(point)) {
        // Zeros are cut only behind a decimal point, so a whole number such as 100 keeps its own.
        // With three decimals 1.500 becomes 1.5, and 2.000 loses its zeros and then the bare point
        // to become 2.
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(1);
    }
    return text;
}

// A slip's lines and the line counts after which the printer's status is asked (the heading, each row).
struct TSlipLines {
    QStringList lines;
    // Counts, not indexes: 5 means the status is asked once the fifth line is out.
    QList<int> statusAfter;
};

// Composes every document before anything is printed. Each partner with rows in the check gets a
// slip, and the amount to pay follows as the last document.
QList<TSlipLines> slipsOfCheck(const TCheckData &check, double receiptTotal)
{
    QList<TSlipLines> documents;
    // Grouping gives one record per partner, however many goods groups it has, so no partner gets
    // two slips.
    const auto partners = Db::Select(QStringLiteral(
        "select partner_id,(select name from dict_partners where id=g.partner_id) as name from "
        "dict_groups g where (partner_id is not null)and(trim(tax_group)='') group by partner_id"));
    // Without partners there is nothing to add to the receipt, so the amount to pay is left out
    // too.
    if (partners.isEmpty())
        return documents;
    double total = receiptTotal;
    for (const DbRow &partner : partners) {
        const auto rows = Db::Select(
            QStringLiteral(
                "select coalesce(a.name, '') as name, coalesce(a.portion_sz, 0) as portion_sz, "
                "coalesce(r.cnt, 0) as cnt, coalesce(r.price, 0) as price, coalesce(r.origin_price, 0) "
                "as origin_price, coalesce(r.summa, 0) as summa, coalesce(r.reject, 0) as reject "
                "from jrn_rc_checks r join dict_assortment a on a.id = r.assort_id where r.doc_id = :doc "
                "and (select partner_id from dict_groups where id = a.grp_id) = :partner "
                "order by r.ord, r.id"),
            {{"doc", check.id}, {"partner", partner.value("partner_id")}});
        if (rows.isEmpty())
            continue;
        TSlipLines slip;
        QStringList &doc = slip.lines;
        doc << QString() << partner.value("name").toString() << kSeparator << GetMessageText(1104) + check.num
            << kSeparator;
        // The heading is five lines long, so the first status check falls before any row is sent.
        slip.statusAfter << doc.size();
        double sum = 0;
        for (const DbRow &r : rows) {
            // A rejected row is left out of both the lines and the sum.
            if (r.value("reject").toInt() == 1)
                continue;
            const double portion = Portion(r.value("portion_sz").toDouble());
            const double cnt = r.value("cnt").toDouble(), price = r.value("price").toDouble();
            const double origin = r.value("origin_price").toDouble(), summa = r.value("summa").toDouble();
            doc << r.value("name").toString().left(25).leftJustified(25) + QLatin1Char(' ') +
                       LocalNumber(summa, 2);
            // Quantity and price are both turned into portions, which leaves their product
            // unchanged: a count of 100 at 0.40 with a portion of 50 prints as 2 X 20.00.
            const QString quantity = shortNumber(cnt / portion, 3);
            // The padding shrinks as the quantity grows, so the price ends in the same column: for
            // "1.5" it is 3 + 2 + 30 = 35 characters.
            doc << quantity + QStringLiteral(" X") +
                       LocalNumber(origin * portion, 2).rightJustified(33 - quantity.size());
            // The original price is the base of the percentage; a row without one gets no discount
            // line.
            const double percent = origin > 0 ? Percentage(price, origin, cnt) : 0;
            if (percent != 0) {
                const QString head = GetMessageText(1105) + shortNumber(percent, 2);
                // Each amount is rounded before the subtraction. Price 9 against 10 for a count of
                // 2 gives 18 - 20 = -2.00, so a discount shows as negative and a surcharge as
                // positive.
                doc << head + QStringLiteral(" %") +
                           LocalNumber(NumRound(price * cnt, 2) - NumRound(origin * cnt, 2), 2)
                               .rightJustified(33 - head.size());
            }
            sum += summa;
            // Counted after the optional discount line, so a status check never splits a row.
            slip.statusAfter << doc.size();
        }
        doc << kSeparator << GetMessageText(1106) + LocalNumber(sum, 2) << kSeparator;
        documents << slip;
        total += sum;
    }
    // With a receipt of 100 and partner sums of 30 and 20 this shows 150. Its empty count list
    // means no status is asked during this document.
    documents << TSlipLines{{kSeparator, GetMessageText(1114) + LocalNumber(total, 2), kSeparator}, {}};
    return documents;
}

} // namespace

// The object's type and the configured name must both match; otherwise, or for a null printer, the
// device is empty and tests false. The callbacks hold the bare pointer, so the printer must
// outlive the device.
TSlipDevice SlipDeviceOf(IFiscalPrinter *prn, const QString &model)
{
    if (auto *p = dynamic_cast<TMariya301Object *>(prn); p && model == QLatin1String("Mariya301"))
        return {[p] { p->OpenTextDocument(); },
                [p](const QString &l) { p->FreeTextLine(1, 1, 0, l); },
                [p] { p->CloseTextDocument(0); },
                {}};
    if (auto *p = dynamic_cast<TMiniFpObject *>(prn); p && model == QLatin1String("MiniFP"))
        return {[p] { p->ExecProcFP(QStringLiteral("OpenComment"), 0, QStringLiteral("0"), QString()); },
                [p](const QString &l) { p->PrintComment(l); },
                [p] { p->ExecProcFP(QStringLiteral("CloseComment"), 0, QStringLiteral("0"), QString()); },
                {}};
    if (auto *p = dynamic_cast<TFpu550Object *>(prn); p && model == QLatin1String("FPU550"))
        return {[p] { p->OpenNonFiscalReceipt(); },
                [p](const QString &l) { p->PrintNonFiscalText(l); },
                [p] { p->CloseNonFiscalReceipt(); },
                {}};
    if (auto *p = dynamic_cast<TElite777Object *>(prn); p && model == QLatin1String("Elite777"))
        return {[p] { p->OpenNonFiscalReceipt(); },
                [p](const QString &l) { p->PrintNonFiscalText(l); },
                [p] { p->CloseNonFiscalReceipt(); },
                {}};
    return {};
}

QList<QStringList> PartnerSlipDocuments(const TCheckData &check, double receiptTotal)
{
    QList<QStringList> documents;
    for (const TSlipLines &slip : slipsOfCheck(check, receiptTotal))
        documents << slip.lines;
    return documents;
}

bool PrintPartnerSlips(const TSlipDevice &device, const TCheckData &check, double receiptTotal)
{
    // A model that prints no slips counts as success.
    if (!device)
        return true;
    QList<TSlipLines> documents;
    try {
        documents = slipsOfCheck(check, receiptTotal);
    } catch (const std::exception &e) {
        WriteDebug(QStringLiteral("partner slips of check %1: %2")
                       .arg(check.id)
                       .arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
    for (const TSlipLines &doc : documents) {
        // Calling an empty std::function throws, so the optional callbacks are tested first; line
        // was already proved by the device test above.
        if (device.open)
            device.open();
        for (qsizetype i = 0; i < doc.lines.size(); ++i) {
            device.line(doc.lines[i]);
            // A status error the operator does not retry ends the slips where they stand; the document is
            // still closed, so the printer is not left in it for the next receipt.
            if (device.status && doc.statusAfter.contains(i + 1) && !device.status()) {
                if (device.close)
                    device.close();
                return false;
            }
        }
        if (device.close)
            device.close();
    }
    return true;
}

void PrintTextLine(IFiscalPrinter *prn, const QString &model, const QString &line)
{
    // The Datecs models print through the open port's device, whatever object the caller holds.
    if (TDatecsDevice *dev = ActiveDatecsDevice(); dev && IsDatecsModel(model) && dev->model() == model) {
        if (const TSlipDevice device = DatecsSlipDevice(*dev))
            device.line(line);
        // Returns even when the device prints no lines, so the text never goes to the caller's
        // object as well.
        return;
    }
    if (const TSlipDevice device = SlipDeviceOf(prn, model))
        device.line(line);
}

void PartnerSlipsAfterSale(IFiscalPrinter *prn, const QString &model, const TCheckData &check, bool singleRow,
                           bool toSale, double receiptTotal, const TReceiptOptions &options, int currentRow)
{
    // Checked before the printer object is touched. The overload's result is dropped, so this
    // caller does not learn of a failure.
    if (!toSale || options.mark.printMode != QLatin1String("Fiscal"))
        return;
    PartnerSlipsAfterSale(SlipDeviceOf(prn, model), check, singleRow, toSale, receiptTotal,
                          options.mark.printMode, currentRow);
}

bool PartnerSlipsAfterSale(const TSlipDevice &device, const TCheckData &check, bool singleRow, bool toSale,
                           double receiptTotal, const QString &printMode, int currentRow)
{
    if (!toSale || printMode != QLatin1String("Fiscal"))
        return true;
    // These rows only decide whether slips are printed.
    const QList<TCheckRow> rows = ReceiptSteps::Rows(check, singleRow, currentRow);
    const bool partner = std::any_of(rows.cbegin(), rows.cend(), [&](const TCheckRow &r) {
        // A row counts when it has no tax group and a positive sum. Rejection is ignored for a
        // single-row receipt.
        return (singleRow || r.reject != 1) && !ReceiptSteps::HasTaxGroup(r) && r.summa > 0;
    });
    // True also when no row called for a slip, so it does not prove that anything was printed.
    return !partner || PrintPartnerSlips(device, check, receiptTotal);
}
