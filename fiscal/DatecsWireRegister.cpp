#include "fiscal/DatecsWireRegister.h"

#include "core/Rounding.h"
#include "core/UiServices.h"
#include "fiscal/ReceiptMath.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace DatecsWire;

namespace
{

QString text(const QByteArray &bytes)
{
    return ReceiptMath::FromCp1251(bytes);
}

// A tax group letter (Cyrillic А-З) as the register's group number.
int taxNumber(const QString &group)
{
    const QString g = group.trimmed().toUpper();
    if (g.isEmpty())
        return 0;
    const int i = QStringLiteral("АБВГДЕЖЗ").indexOf(g.at(0));
    return i < 0 ? 0 : i + 1;
}

int paymentKind(QChar letter)
{
    switch (letter.toLatin1()) {
    case 'P':
        return 1;
    case 'N': // credit
    case 'C': // cheque
        return 2;
    case 'D': // debit card
        return 3;
    default:
        return 0;
    }
}

QDate ddmmyy(const QByteArray &t)
{
    const QDate d = QDate::fromString(QString::fromLatin1(t.trimmed()), QStringLiteral("ddMMyy"));
    return d.isValid() && d.year() < 2000 ? d.addYears(100) : d;
}

// The count of decimals of a number as written (the printers take amounts and percentages to 2).
int decimalsOf(const QByteArray &t)
{
    const qsizetype dot = t.indexOf('.');
    return dot < 0 ? 0 : int(t.size() - dot - 1);
}

} // namespace

TDatecsWireRegister::TDatecsWireRegister(TFiscalRegister &reg, const QString &model)
    : m_reg(reg), m_model(model), m_cis(model == QLatin1String("DatecsFP3530T"))
{
    if (model == QLatin1String("DatecsFP3141T"))
        operatorPassword = "839517";
    if (m_cis) {
        articleCapacity = 11800;
        articleNameLength = 24;
    }
}

QByteArray TDatecsWireRegister::money(double v) const
{
    if (amountsInHundredths)
        return QByteArray::number(qRound64(v * 100));
    return ReceiptMath::DotNumber(v, 2).toLatin1();
}

void TDatecsWireRegister::deleteArticles(int from, int to)
{
    for (auto it = m_articles.begin(); it != m_articles.end();)
        if (it.key() >= from && it.key() <= to && it->turnover == 0 && !m_pending.contains(it.key()))
            it = m_articles.erase(it);
        else
            ++it;
}

QByteArray TDatecsWireRegister::feed(const QByteArray &bytes)
{
    m_in.append(bytes);
    QByteArray out;
    for (;;) {
        LeadingBytes(m_in); // noise between frames
        TFrame f;
        const Scan s = TakeRequest(m_in, f);
        if (s == Scan::Incomplete)
            break;
        if (s == Scan::Bad) {
            out.append(Nak);
            continue;
        }
        if (nakOnFrame > 0 && --nakOnFrame == 0) {
            out.append(Nak);
            continue;
        }
        if (!m_lastReply.isEmpty() && f.seq == m_lastSeq) {
            out.append(m_lastReply); // a repeat: the command was carried out already
            continue;
        }
        QByteArray status = FiscalisedStatus();
        if (m_cis)
            status[IdsSet.byte] = char(quint8(status[IdsSet.byte]) & ~(1 << IdsSet.bit)); // 4.2: no FM block
        bool lost = false;
        QByteArray data;
        const auto refusal = std::find_if(refusals.begin(), refusals.end(), [&](const TRefusal &r) {
            return r.cmd == f.cmd && r.count != 0 && f.data.startsWith(r.dataPrefix);
        });
        if (refusal != refusals.end()) {
            for (const TStatusBit b : refusal->bits)
                SetStatusBit(status, b);
            if (refusal->count > 0)
                --refusal->count;
        } else {
            data = perform(f, status, lost);
        }
        for (const TStatusBit b : standingBits)
            SetStatusBit(status, b);
        if (m_reg.receipt() != TFiscalRegister::Receipt::None || m_paid)
            SetStatusBit(status, FiscalReceiptOpen);
        if (m_reg.receipt() == TFiscalRegister::Receipt::Return)
            SetStatusBit(status, m_cis ? CisReturnOpen : RefundOpen);
        if (m_nonFiscal)
            SetStatusBit(status, ServiceReceiptOpen);
        ++m_framesDone;
        m_lastSeq = f.seq;
        m_lastReply = EncodeReply(f.seq, f.cmd, data, status);
        for (int i = 0; i < synBeforeReply; ++i)
            out.append(Syn);
        if (!lost)
            out.append(m_lastReply);
    }
    if (paceBaud > 0)
        std::this_thread::sleep_for(
            std::chrono::microseconds(qint64(bytes.size() + out.size()) * 10 * 1000000 / paceBaud));
    // A buffer that grows without a frame is noise: keep only its tail.
    if (m_in.size() > 4096)
        m_in = m_in.right(300);
    return out;
}

int TDatecsWireRegister::lastDocument() const
{
    return m_reg.lastReceiptNo() + m_serviceReceipts;
}

bool TDatecsWireRegister::stornoFields(const QByteArray &data, QByteArray &status) const
{
    // <op>,<password>,<till>[,I<invoice>][,<UNP>],<type><document>[,<UNP>,<DDMMYYhhmmss>,<FM id>][#<reason>]
    auto refused = [&](TStatusBit bit) {
        SetStatusBit(status, bit);
        SetStatusBit(status, GeneralError);
        return false;
    };
    const qsizetype hash = data.indexOf('#');
    if (hash >= 0 && ReceiptMath::FromCp1251(data.mid(hash + 1)).size() > 30)
        return refused(SyntaxError);
    const QList<QByteArray> f = (hash >= 0 ? data.left(hash) : data).split(',');
    const auto isDocument = [](const QByteArray &t) {
        if (t.size() < 2 || !QByteArray("ERT").contains(t[0]))
            return false;
        for (qsizetype i = 1; i < t.size(); ++i)
            if (t[i] < '0' || t[i] > '9')
                return false;
        return true;
    };
    qsizetype at = -1;
    for (qsizetype i = 3; i < f.size() && at < 0; ++i)
        if (isDocument(f[i]))
            at = i;
    if (at < 0)
        return refused(SyntaxError); // no reversal type and document number
    const int document = f[at].mid(1).toInt();
    if (document < 1 || document > lastDocument())
        return refused(NotAllowed); // no such document
    const QList<QByteArray> group = f.mid(at + 1);
    // The document alone asks the printer to reverse it whole from its journal, which this printer does
    // not keep: only the opening of a receipt filled row by row is taken.
    if (group.size() != 3)
        return refused(group.isEmpty() ? NotAllowed : SyntaxError);
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(group[1]), QStringLiteral("ddMMyyHHmmss"));
    bool fmNumber = false;
    group[2].toLongLong(&fmNumber);
    if (!dt.isValid() || !fmNumber || group[2].size() != 8)
        return refused(SyntaxError);
    return true;
}

TRegReply TDatecsWireRegister::call(const QString &member, const QVariantList &args, bool &replyLost)
{
    bool lost = false;
    const TRegReply r = m_reg.handle({member, args, ++m_regSeq}, &lost);
    replyLost = replyLost || lost;
    return r;
}

void TDatecsWireRegister::refusalStatus(const TRegReply &r, QByteArray &status)
{
    if (r.code == 0)
        return;
    switch (r.code) {
    case TFiscalRegister::PaperOut:
        SetStatusBit(status, NoPaper);
        break;
    case TFiscalRegister::InjectedFault:
        SetStatusBit(status, PrintFault);
        break;
    case TFiscalRegister::UnknownMember:
        SetStatusBit(status, InvalidCommand);
        break;
    case TFiscalRegister::BadArgument:
        SetStatusBit(status, SyntaxError);
        break;
    default:
        SetStatusBit(status, NotAllowed);
    }
    SetStatusBit(status, GeneralError);
}

QByteArray TDatecsWireRegister::perform(const TFrame &request, QByteArray &status, bool &lost)
{
    // The FP-3530T's dialect (the maker's CIS family) as P's commands: its return opening (55h), its
    // cancellation (39h), and the password leading its reports and filling the 4th field of an article.
    TFrame f = request;
    if (m_cis) {
        const auto withPassword = [&](QByteArray &data) {
            if (!data.startsWith(operatorPassword + ','))
                return false;
            data.remove(0, operatorPassword.size() + 1);
            return true;
        };
        switch (f.cmd) {
        case 0x2E: // the time left in the shift
            return "0";
        case 0x3C: // P's cancellation: this family cancels with 39h
            SetStatusBit(status, InvalidCommand);
            SetStatusBit(status, GeneralError);
            return {};
        case 0x39:
            f.cmd = 0x3C;
            break;
        case 0x45:
        case 0x4F:
        case 0x5E:
        case 0x6F:
            if (!withPassword(f.data)) {
                SetStatusBit(status, f.data.contains(',') ? NotAllowed : SyntaxError);
                SetStatusBit(status, GeneralError);
                return {};
            }
            if (f.cmd == 0x45 && f.data.endsWith('A'))
                f.data.chop(1);
            break;
        case 0x6B:
            if (f.data.startsWith('P') && f.data.split(',').value(3) != operatorPassword) {
                SetStatusBit(status, NotAllowed);
                SetStatusBit(status, GeneralError);
                return {};
            }
            // Its deletion ends with the password ("DA,<password>" after the Z report in its driver).
            if (f.data.startsWith('D')) {
                if (!f.data.endsWith(',' + operatorPassword)) {
                    SetStatusBit(status, NotAllowed);
                    SetStatusBit(status, GeneralError);
                    return {};
                }
                f.data.chop(operatorPassword.size() + 1);
            }
            break;
        default:
            break;
        }
    } else if (f.cmd == 0x55 || f.cmd == 0x39) {
        SetStatusBit(status, InvalidCommand); // the CIS family's commands
        SetStatusBit(status, GeneralError);
        return {};
    }
    const QList<QByteArray> args = f.data.split(',');
    auto arg = [&](int i) { return i < args.size() ? args[i] : QByteArray(); };
    auto refuse = [&](TStatusBit bit) {
        SetStatusBit(status, bit);
        SetStatusBit(status, GeneralError);
        return QByteArray();
    };
    auto run = [&](const QString &member, const QVariantList &a = {}) {
        const TRegReply r = call(member, a, lost);
        refusalStatus(r, status);
        return r;
    };
    if (f.data.size() > MaxRequestData)
        return refuse(SyntaxError);
    switch (f.cmd) {
    case 0x21: // clear the display
    case 0x6A: // open the drawer
        return {};
    case 0x4A: { // status: a printer without paper says so whatever it was asked last
        const TRegReply r = run(QStringLiteral("status"));
        if (m_reg.paperOut) {
            SetStatusBit(status, NoPaper);
            SetStatusBit(status, GeneralError);
        }
        return QByteArray::number(r.values.value(1).toInt());
    }
    case 0x26: // open a non-fiscal receipt
        if (m_reg.receipt() != TFiscalRegister::Receipt::None || m_nonFiscal)
            return refuse(NotAllowed);
        m_nonFiscal = true;
        run(QStringLiteral("text"), {QStringLiteral("НЕФИСКАЛЬНЫЙ ЧЕК")});
        return {};
    case 0x27: // close it
        if (!m_nonFiscal)
            return refuse(NotAllowed);
        m_nonFiscal = false;
        ++m_serviceReceipts;
        run(QStringLiteral("text"), {QStringLiteral("----")});
        return {};
    case 0x2A: // non-fiscal text
    case 0x36: // fiscal text
        run(QStringLiteral("text"), {text(f.data)});
        return {};
    case 0x30:   // open a sale receipt: operator (1-16), password, till (1-99999)
    case 0x55:   // CIS: open a return receipt: operator, password, till
    case 0x2E: { // open a return receipt of a document issued before
        const int oper = arg(0).toInt(), till = arg(2).toInt();
        if (f.cmd == 0x2E && !stornoFields(f.data, status))
            return {};
        if (oper < 1 || oper > 16 || till < 1 || till > 99999)
            return refuse(SyntaxError);
        if (arg(1) != operatorPassword)
            return refuse(NotAllowed);
        if (m_nonFiscal)
            return refuse(NotAllowed);
        const TRegReply r = run(QStringLiteral("begin"), {f.cmd == 0x30, QString()});
        if (r.code != 0)
            return {};
        m_receiptTotal = 0;
        m_paid = false;
        m_totalDone = false;
        m_taxSums.fill(0);
        m_pending.clear();
        m_lastPlu = 0;
        m_items = 0;
        m_tender = 0;
        return QByteArray::number(m_reg.lastReceiptNo() + m_serviceReceipts + 1) + ',' +
               QByteArray::number(m_reg.lastReceiptNo() + 1);
    }
    case 0x31:   // sale by tax group: [<L1>][<Lf><L2>]<Tab><TaxCd><[Sign]Price>[*<Qwan>[#UN]][,Perc|;Abs]
    case 0x3A: { // sale of a programmed article: [-]PLU[*qty[#unit]][,percent|;amount]
        // Refused after the total (35h) as the printer refuses it.
        if (m_reg.receipt() == TFiscalRegister::Receipt::None || m_totalDone)
            return refuse(NotAllowed);
        QByteArray d = f.data;
        QString name;
        int tax = 0, plu = 0;
        double price = 0;
        if (f.cmd == 0x31) {
            const qsizetype tab = d.indexOf('\t');
            if (tab < 0 || tab + 2 >= d.size())
                return refuse(SyntaxError);
            name = text(d.left(tab)).section(QLatin1Char('\n'), 0, 0);
            const quint8 letter = quint8(d[tab + 1]);
            if (letter < 0xC0 || letter > 0xC7)
                return refuse(SyntaxError); // the Cyrillic letters А-З
            tax = letter - 0xC0 + 1;
            d = d.mid(tab + 2);
        }
        double percent = 0, absolute = 0;
        bool hasPercent = false, hasAbsolute = false;
        if (const qsizetype semi = d.indexOf(';'); semi >= 0) {
            absolute = d.mid(semi + 1).toDouble(&hasAbsolute);
            if (!hasAbsolute || decimalsOf(d.mid(semi + 1)) > 2)
                return refuse(SyntaxError);
            d.truncate(semi);
        } else if (const qsizetype comma = d.indexOf(','); comma >= 0) {
            // A percentage of -99.00 to 99.00 with at most two decimals.
            percent = d.mid(comma + 1).toDouble(&hasPercent);
            if (!hasPercent || decimalsOf(d.mid(comma + 1)) > 2 || std::abs(percent) > 99)
                return refuse(SyntaxError);
            d.truncate(comma);
        }
        if (const qsizetype hash = d.indexOf('#'); hash >= 0)
            d.truncate(hash); // the unit's name, printed beside the quantity
        double qty = 1;
        if (const qsizetype star = d.indexOf('*'); star >= 0) {
            bool ok = false;
            qty = d.mid(star + 1).toDouble(&ok);
            if (!ok || decimalsOf(d.mid(star + 1)) > 3)
                return refuse(SyntaxError);
            d.truncate(star);
        }
        if (f.cmd == 0x31) {
            bool okPrice = false;
            price = d.toDouble(&okPrice);
            if (!okPrice || price < 0 || decimalsOf(d) > 2)
                return refuse(SyntaxError);
        } else {
            bool okPlu = false;
            plu = d.startsWith('-') ? d.mid(1).toInt(&okPlu) : d.toInt(&okPlu);
            if (!okPlu || !m_articles.contains(plu))
                return refuse(NotAllowed);
            const TArticle &a = m_articles[plu];
            tax = taxNumber(a.taxGroup);
            price = a.price;
            name = a.name.section(QLatin1Char('\t'), 0, 0);
        }
        // The printer's arithmetic: price x quantity rounded to the cent, then the line's own discount or
        // surcharge, a percentage rounded to the cent on this line alone; a discount above the sale is
        // refused before anything is registered.
        const double amount = NumRound(price * qty, 2);
        double discount = 0;
        if (hasAbsolute)
            discount = -absolute;
        else if (hasPercent)
            discount = NumRound(-percent * amount / 100, 2);
        discount = NumRound(discount, 2);
        if (discount > amount)
            return refuse(NotAllowed);
        const TRegReply r = run(QStringLiteral("item"), {name, tax, price, qty});
        if (r.code != 0)
            return {};
        if (discount != 0) {
            const TRegReply rd = run(QStringLiteral("discount"), {discount, tax});
            if (rd.code != 0)
                discount = 0;
        }
        m_lastTax = tax;
        m_lastAmount = amount;
        m_lastPlu = plu;
        ++m_items;
        const double net = NumRound(amount - discount, 2);
        m_receiptTotal = NumRound(m_receiptTotal + net, 2);
        if (plu > 0) {
            m_pending[plu].sum = NumRound(m_pending[plu].sum + net, 2);
            m_pending[plu].quantity += qty;
        }
        if (tax >= 1 && tax <= 8)
            m_taxSums[tax - 1] = NumRound(m_taxSums[tax - 1] + net, 2);
        return {};
    }
    case 0x4C: { // the fiscal transaction: Open,Items,Amount[,Tender] (T: with what was paid)
        const bool open = m_reg.receipt() != TFiscalRegister::Receipt::None || m_paid;
        // The amount is 9 bytes with a sign: hundredths with their sign, or a decimal number.
        const auto signedMoney = [&](double v) {
            return amountsInHundredths ? (v < 0 ? "-" : "+") + money(std::abs(v)) : money(v);
        };
        QByteArray answer = QByteArray(open ? "1" : "0") + ',' + QByteArray::number(m_items) + ',' +
                            signedMoney(m_receiptTotal);
        if (f.data == "T")
            answer += ',' + signedMoney(m_tender);
        else if (!f.data.isEmpty())
            return refuse(SyntaxError);
        return answer;
    }
    case 0x33: { // subtotal: <print><display>; answer the sum and the sums by tax group A-H
        if (f.data.size() < 2 || !QByteArray("01").contains(f.data[0]) || !QByteArray("01").contains(f.data[1]))
            return refuse(SyntaxError);
        if (m_reg.receipt() == TFiscalRegister::Receipt::None || m_totalDone)
            return refuse(NotAllowed);
        if (f.data[0] == '1')
            run(QStringLiteral("text"), {QStringLiteral("ПОДЫТОГ ") + ReceiptMath::DotNumber(m_receiptTotal, 2)});
        QByteArray answer = money(m_receiptTotal);
        for (double t : m_taxSums)
            answer += ',' + money(t);
        return answer;
    }
    case 0x35: { // total: [text]\t<letter><amount>
        const qsizetype tab = f.data.indexOf('\t');
        const QByteArray pay = tab >= 0 ? f.data.mid(tab + 1) : f.data;
        if (pay.isEmpty())
            return refuse(SyntaxError);
        const int kind = paymentKind(QLatin1Char(pay[0]));
        bool ok = false;
        const double amount = pay.mid(1).toDouble(&ok);
        if (!ok || amount < 0)
            return refuse(SyntaxError);
        if (decimalsOf(pay.mid(1)) > 2)
            return refuse(SyntaxError);
        const TRegReply r = run(QStringLiteral("pay"), {kind, amount});
        if (r.code != 0)
            return {};
        m_totalDone = true;
        m_tender = NumRound(m_tender + amount, 2);
        const double rest = r.values.value(0).toDouble();
        if (m_reg.receipt() == TFiscalRegister::Receipt::None) {
            m_paid = true;
            for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
                m_articles[it.key()].turnover = NumRound(m_articles[it.key()].turnover + it->sum, 2);
                m_articles[it.key()].sold += it->quantity;
            }
            m_pending.clear();
        }
        return (rest < 0 ? QByteArray("D") : QByteArray("R")) + money(std::abs(rest));
    }
    case 0x38: { // close the receipt
        // Closed only after a payment (35h) that paid the whole sum, as P and C say: a receipt of no sale at
        // 0.00 too needs its payment first.
        if (!m_paid)
            return refuse(NotAllowed);
        m_paid = m_totalDone = false;
        return QByteArray::number(m_reg.lastReceiptNo() + m_serviceReceipts) + ',' +
               QByteArray::number(m_reg.lastReceiptNo());
    }
    case 0x3C: // cancel the open receipt: only one that is open and has not been totalled (35h)
        if (m_reg.receipt() == TFiscalRegister::Receipt::None || m_totalDone || m_paid)
            return refuse(NotAllowed);
        run(QStringLiteral("cancel"));
        m_pending.clear();
        m_receiptTotal = 0;
        return {};
    case 0x45: { // daily report: '0' Z, '2' X ('N' after it keeps the operators' sums)
        QByteArray option = f.data;
        if (option.endsWith('N'))
            option.chop(1);
        // The option may be left out: the report with reset (the public drivers send the Z so).
        const bool z = option == "0" || option.isEmpty();
        if (!z && option != "2")
            return refuse(SyntaxError);
        const TRegReply r = run(z ? QStringLiteral("zreport") : QStringLiteral("xreport"));
        if (r.code == 0 && z) {
            for (TArticle &a : m_articles)
                a.turnover = a.sold = 0;
            m_servIn = m_servOut = 0;
        }
        return QByteArray::number(m_reg.fiscalMemory().size());
    }
    case 0x46: { // cash in (positive) or out (negative)
        bool ok = false;
        const double amount = f.data.toDouble(&ok);
        if (!ok)
            return refuse(SyntaxError);
        // Denied (a withdrawal above the cash held, a receipt open) with "F" and no status bit, as P and C
        // answer; ExitCode,CashSum,ServIn,ServOut.
        if (m_nonFiscal)
            return "F," + money(m_reg.drawerCash()) + ',' + money(m_servIn) + ',' + money(m_servOut);
        const TRegReply r = call(QStringLiteral("cash"), {amount}, lost);
        if (r.code == TFiscalRegister::PaperOut || r.code == TFiscalRegister::InjectedFault) {
            refusalStatus(r, status);
            return {};
        }
        if (r.code == 0)
            (amount >= 0 ? m_servIn : m_servOut) += std::abs(amount);
        return (r.code == 0 ? QByteArray("P,") : QByteArray("F,")) + money(m_reg.drawerCash()) + ',' +
               money(m_servIn) + ',' + money(m_servOut);
    }
    case 0x4F:   // report by dates, short
    case 0x5E: { // the fiscal memory by dates, full
        const QDate from = ddmmyy(arg(0)), to = ddmmyy(arg(1));
        if (!from.isValid() || !to.isValid())
            return refuse(SyntaxError);
        const TRegReply r = run(QStringLiteral("reportByDate"), {from, to});
        return QByteArray::number(r.values.value(0).toInt());
    }
    case 0x6B: { // articles: R<plu> read; P<tax><plu>,<group>,<price>,[A]<available>,<name>; C<plu>,<price>
        if (f.data.isEmpty())
            return refuse(SyntaxError);
        const char op = f.data[0];
        const QList<QByteArray> a = f.data.mid(1).split(',');
        if (op == 'R') {
            bool ok = false;
            const int plu = a.value(0).toInt(&ok);
            if (!ok)
                return refuse(SyntaxError);
            if (!m_articles.contains(plu))
                return "F";
            const TArticle &t = m_articles[plu];
            const QByteArray head = "P" + QByteArray::number(plu) + ',' + ReceiptMath::ToCp1251(t.taxGroup) +
                                    ',' + QByteArray::number(t.group) + ',' + money(t.price) + ',';
            const auto count = [](double v) { return ReceiptMath::DotNumber(v, 3).toLatin1(); };
            if (m_cis) {
                // The FP-3530T's layout, as its driver reads it: the count and the sum sold since the Z
                // report, then the count and the sum in the open receipt, the name last.
                const TPending p = m_pending.value(plu);
                return head + count(t.sold) + ',' + money(t.turnover) + ',' + count(p.quantity) + ',' +
                       money(p.sum) + ',' + ReceiptMath::ToCp1251(t.name);
            }
            // P's: the sums (turnover), the count sold, the count available.
            return head + money(t.turnover) + ',' + count(t.sold) + ",0.000," + ReceiptMath::ToCp1251(t.name);
        }
        if (op == 'P' && a.size() >= 5 && !a[0].isEmpty()) {
            // The tax group is a Cyrillic letter А-З (Windows-1251 C0h-C7h); a Latin one is refused.
            const quint8 tax = quint8(a[0][0]);
            bool okPlu = false, okPrice = false, okGroup = false;
            const int plu = a[0].mid(1).toInt(&okPlu);
            const int group = a[1].toInt(&okGroup);
            const double price = a[2].toDouble(&okPrice);
            QByteArray avail = a[3];
            if (avail.startsWith('A'))
                avail.remove(0, 1);
            bool okAvail = false;
            avail.toDouble(&okAvail);
            const QString name = text(a.mid(4).join(','));
            if (tax < 0xC0 || tax > 0xC7 || !okPlu || plu < 1 || plu > 999999999 || !okGroup || group < 1 ||
                group > 99 || !okPrice || price < 0 || !okAvail || name.size() > articleNameLength)
                return refuse(SyntaxError);
            // The article memory full, or a programmed article with sales (it keeps its data until the Z
            // report): refused.
            if ((!m_articles.contains(plu) && m_articles.size() >= articleCapacity) ||
                m_articles.value(plu).turnover != 0) {
                if (!articleRefusalInAnswerOnly) {
                    SetStatusBit(status, NotAllowed);
                    SetStatusBit(status, GeneralError);
                }
                return "F";
            }
            TArticle &t = m_articles[plu];
            t.taxGroup = ReceiptMath::FromCp1251(QByteArray(1, char(tax)));
            t.group = group;
            t.price = price;
            t.name = name;
            return "P";
        }
        if (op == 'C' && a.size() >= 2) {
            bool okPlu = false, okPrice = false;
            const int plu = a[0].toInt(&okPlu);
            const double price = a[1].toDouble(&okPrice);
            if (!okPlu || !okPrice || price < 0)
                return refuse(SyntaxError);
            if (!m_articles.contains(plu)) {
                SetStatusBit(status, NotAllowed);
                SetStatusBit(status, GeneralError);
                return "F";
            }
            m_articles[plu].price = price;
            return "P";
        }
        if (op == 'D') {
            // A, one article or a range: those without sums are deleted (after a Z report, all).
            if (a.value(0) == "A" && a.size() == 1) {
                deleteArticles(1, 999999999);
                return "P";
            }
            bool okFrom = false, okTo = true;
            const int from = a.value(0).toInt(&okFrom);
            const int to = a.size() > 1 ? a[1].toInt(&okTo) : from;
            if (!okFrom || !okTo || a.size() > 2 || from < 1 || to < from)
                return refuse(SyntaxError);
            deleteArticles(from, to);
            return "P";
        }
        if (op == 'I' && f.data.size() == 1) // Total,Prog,Len
            return "P" + QByteArray::number(articleCapacity) + ',' + QByteArray::number(m_articles.size()) +
                   ',' + QByteArray::number(articleNameLength);
        return refuse(SyntaxError);
    }
    case 0x71: // the last document's number, seven digits
        return QByteArray::number(lastDocument()).rightJustified(7, '0');
    case 0x77: { // the electronic journal: only W<document>, its structured record's first line
        const QList<QByteArray> a = f.data.split(',');
        const int document = a.value(1).toInt();
        if (a.value(0) != "W" || a.size() != 2)
            return refuse(SyntaxError);
        if (document < 1 || document > lastDocument())
            return "F";
        return "U," + uniqueSaleNumber + ",1,1,0," + QByteArray::number(document).rightJustified(7, '0');
    }
    case 0x3E: // the clock
        return Clock().now().toString(QStringLiteral("dd-MM-yy HH:mm:ss")).toLatin1();
    case 0x5A: // diagnostic information: name, firmware, checksum, switches, serial number, fiscal memory id
        return "FP-550,1.00BG 01JAN25 1200,FFFF,00000000," + serialNumber + ',' + fiscalMemoryId;
    case 0x6D: // a copy of the last receipt
        run(QStringLiteral("copy"));
        return {};
    case 0x6F: { // article report
        run(QStringLiteral("text"), {QStringLiteral("ОТЧЕТ ПО АРТИКУЛАМ")});
        QList<int> plus = m_articles.keys();
        std::sort(plus.begin(), plus.end());
        for (int plu : plus)
            run(QStringLiteral("text"), {QStringLiteral("%1 %2: %3")
                                             .arg(plu)
                                             .arg(m_articles[plu].name.section(QLatin1Char('\t'), 0, 0),
                                                  QString::fromLatin1(money(m_articles[plu].turnover)))});
        return {};
    }
    default:
        return refuse(InvalidCommand);
    }
}
