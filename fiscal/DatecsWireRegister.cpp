#include "fiscal/DatecsWireRegister.h"

#include "core/Rounding.h"
#include "fiscal/ReceiptMath.h"

#include <chrono>
#include <thread>

using namespace DatecsWire;

namespace
{

// The register's refusal for a wrong password (beyond its own codes).
constexpr int kBadPassword = 8;

QString text(const QByteArray &bytes)
{
    return ReceiptMath::FromCp1251(bytes);
}

// A tax group letter (Latin or Cyrillic A-D) or digit as the register's group number.
int taxNumber(const QString &group)
{
    const QString g = group.trimmed().toUpper();
    if (g.isEmpty())
        return 0;
    bool ok = false;
    const int n = g.toInt(&ok);
    if (ok)
        return n;
    static const QString latin = QStringLiteral("ABCD"), cyrillic = QStringLiteral("АБВГ");
    int i = latin.indexOf(g.at(0));
    if (i < 0)
        i = cyrillic.indexOf(g.at(0));
    return i < 0 ? 0 : i + 1;
}

int paymentKind(QChar letter)
{
    switch (letter.toLatin1()) {
    case 'P':
        return 1;
    case 'N':
        return 2;
    case 'C':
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

QByteArray wireMoney(double v)
{
    return ReceiptMath::DotNumber(v, 2).toLatin1();
}

} // namespace

TDatecsWireRegister::TDatecsWireRegister(TFiscalRegister &reg, const QString &model)
    : m_reg(reg), m_model(model)
{
    if (model == QLatin1String("DatecsFP3141T"))
        operatorPassword = "839517";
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
        QByteArray status(StatusSize, '\0');
        bool lost = false;
        const QByteArray data = perform(f, status, lost);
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
        SetStatusBit(status, PrintFault);
        SetStatusBit(status, PaperOut);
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
    status[4] = char(r.code & 0x7F);
}

QByteArray TDatecsWireRegister::perform(const TFrame &f, QByteArray &status, bool &lost)
{
    const QList<QByteArray> args = f.data.split(',');
    auto arg = [&](int i) { return i < args.size() ? args[i] : QByteArray(); };
    auto refuse = [&](TStatusBit bit, int code) {
        SetStatusBit(status, bit);
        status[4] = char(code);
        return QByteArray();
    };
    auto run = [&](const QString &member, const QVariantList &a = {}) {
        const TRegReply r = call(member, a, lost);
        refusalStatus(r, status);
        return r;
    };
    switch (f.cmd) {
    case 0x21: // clear the display
    case 0x6A: // open the drawer
        return {};
    case 0x4A: { // status: a printer without paper says so whatever it was asked last
        const TRegReply r = run(QStringLiteral("status"));
        if (m_reg.paperOut) {
            SetStatusBit(status, PrintFault);
            SetStatusBit(status, PaperOut);
        }
        return QByteArray::number(r.values.value(1).toInt());
    }
    case 0x26: // open a non-fiscal receipt
        if (m_reg.receipt() != TFiscalRegister::Receipt::None || m_nonFiscal)
            return refuse(NotAllowed, TFiscalRegister::ReceiptOpen);
        m_nonFiscal = true;
        run(QStringLiteral("text"), {QStringLiteral("НЕФИСКАЛЬНЫЙ ЧЕК")});
        return {};
    case 0x27: // close it
        if (!m_nonFiscal)
            return refuse(NotAllowed, TFiscalRegister::NoReceipt);
        m_nonFiscal = false;
        run(QStringLiteral("text"), {QStringLiteral("----")});
        return {};
    case 0x2A: // non-fiscal text
    case 0x36: // fiscal text
        run(QStringLiteral("text"), {text(f.data)});
        return {};
    case 0x30:   // open a sale receipt: operator, password, till
    case 0x2E: { // open a return receipt
        if (arg(1) != operatorPassword)
            return refuse(NotAllowed, kBadPassword);
        if (m_nonFiscal)
            return refuse(NotAllowed, TFiscalRegister::ReceiptOpen);
        const TRegReply r = run(QStringLiteral("begin"), {f.cmd == 0x30, QString()});
        if (r.code == 0) {
            m_receiptTotal = 0;
            m_pending.clear();
            m_lastPlu = 0;
        }
        return {};
    }
    case 0x3A: { // sale of a programmed article: [-]PLU[*qty][,percent|;amount]
        QByteArray d = f.data;
        double percent = 0, absolute = 0;
        bool hasPercent = false, hasAbsolute = false;
        if (const qsizetype semi = d.indexOf(';'); semi >= 0) {
            absolute = d.mid(semi + 1).toDouble(&hasAbsolute);
            d.truncate(semi);
        } else if (const qsizetype comma = d.indexOf(','); comma >= 0) {
            percent = d.mid(comma + 1).toDouble(&hasPercent);
            d.truncate(comma);
        }
        double price = -1; // an explicit price (the FP3141T family sells with its own price)
        if (const qsizetype hash = d.indexOf('#'); hash >= 0) {
            bool ok = false;
            price = d.mid(hash + 1).toDouble(&ok);
            if (!ok)
                return refuse(SyntaxError, TFiscalRegister::BadArgument);
            d.truncate(hash);
        }
        double qty = 1;
        if (const qsizetype star = d.indexOf('*'); star >= 0) {
            bool ok = false;
            qty = d.mid(star + 1).toDouble(&ok);
            if (!ok)
                return refuse(SyntaxError, TFiscalRegister::BadArgument);
            d.truncate(star);
        }
        bool okPlu = false;
        const int plu = d.startsWith('-') ? d.mid(1).toInt(&okPlu) : d.toInt(&okPlu);
        if (!okPlu || !m_articles.contains(plu))
            return refuse(NotAllowed, TFiscalRegister::BadArgument);
        const TArticle &a = m_articles[plu];
        const int tax = taxNumber(a.taxGroup);
        const TRegReply r = run(QStringLiteral("item"), {a.name.section(QLatin1Char('\t'), 0, 0), tax,
                                                         price >= 0 ? price : a.price, qty});
        if (r.code != 0)
            return {};
        const double amount = r.values.value(0).toDouble();
        double discount = 0;
        if (hasAbsolute)
            discount = -absolute;
        else if (hasPercent)
            discount = NumRound(-percent * amount / 100, 2);
        discount = NumRound(discount, 2);
        if (discount != 0) {
            const TRegReply rd = run(QStringLiteral("discount"), {discount, tax});
            if (rd.code != 0)
                discount = 0;
        }
        m_lastTax = tax;
        m_lastAmount = amount;
        m_lastPlu = plu;
        const double net = NumRound(amount - discount, 2);
        m_receiptTotal = NumRound(m_receiptTotal + net, 2);
        m_pending[plu] += net;
        return wireMoney(net);
    }
    case 0x3B: { // a percentage on the last sold line (negative: a discount)
        bool ok = false;
        const double percent = f.data.toDouble(&ok);
        if (!ok || m_lastPlu == 0)
            return refuse(SyntaxError, TFiscalRegister::BadArgument);
        const double discount = NumRound(-percent * m_lastAmount / 100, 2);
        const TRegReply r = run(QStringLiteral("discount"), {discount, m_lastTax});
        if (r.code != 0)
            return {};
        m_receiptTotal = NumRound(m_receiptTotal - discount, 2);
        m_pending[m_lastPlu] -= discount;
        return wireMoney(-discount);
    }
    case 0x33: // subtotal, in hundredths
        if (m_reg.receipt() == TFiscalRegister::Receipt::None)
            return refuse(NotAllowed, TFiscalRegister::NoReceipt);
        return QByteArray::number(qRound64(m_receiptTotal * 100));
    case 0x35: { // total: [text]\t<letter><amount>
        const qsizetype tab = f.data.indexOf('\t');
        const QByteArray pay = tab >= 0 ? f.data.mid(tab + 1) : f.data;
        if (pay.isEmpty())
            return refuse(SyntaxError, TFiscalRegister::BadArgument);
        const int kind = paymentKind(QLatin1Char(pay[0]));
        bool ok = false;
        const double amount = pay.mid(1).toDouble(&ok);
        if (!ok || amount < 0)
            return refuse(SyntaxError, TFiscalRegister::BadArgument);
        const TRegReply r = run(QStringLiteral("pay"), {kind, amount});
        if (r.code != 0)
            return {};
        const double rest = r.values.value(0).toDouble();
        if (m_reg.receipt() == TFiscalRegister::Receipt::None) {
            for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
                m_articles[it.key()].turnover = NumRound(m_articles[it.key()].turnover + it.value(), 2);
                m_articles[it.key()].sold += 1;
            }
            m_pending.clear();
        }
        return (rest < 0 ? QByteArray("D") : QByteArray("R")) + wireMoney(std::abs(rest));
    }
    case 0x38: { // close the receipt
        if (m_reg.receipt() != TFiscalRegister::Receipt::None) {
            if (m_receiptTotal > 0)
                return refuse(NotAllowed, TFiscalRegister::PaymentBelowTotal); // not paid
            const TRegReply r = run(QStringLiteral("payRest"), {1});
            if (r.code != 0)
                return {};
        }
        return QByteArray::number(m_reg.lastReceiptNo());
    }
    case 0x3C: // cancel the open receipt
        run(QStringLiteral("cancel"));
        m_pending.clear();
        m_receiptTotal = 0;
        return {};
    case 0x45: { // daily report: '0' Z, '1' or '2' X
        const char item = f.data.isEmpty() ? '2' : f.data.back();
        const bool z = item == '0';
        if (!z && item != '1' && item != '2')
            return refuse(SyntaxError, TFiscalRegister::BadArgument);
        const TRegReply r = run(z ? QStringLiteral("zreport") : QStringLiteral("xreport"));
        if (r.code == 0 && z)
            for (TArticle &a : m_articles)
                a.turnover = a.sold = 0;
        return QByteArray::number(m_reg.fiscalMemory().size());
    }
    case 0x46: { // cash in (positive) or out (negative)
        bool ok = false;
        const double amount = f.data.toDouble(&ok);
        if (!ok)
            return refuse(SyntaxError, TFiscalRegister::BadArgument);
        const TRegReply r = run(QStringLiteral("cash"), {amount});
        return r.code == 0 ? QByteArray("P,") + wireMoney(m_reg.drawerCash()) : QByteArray("F");
    }
    case 0x4F:   // report by dates, short
    case 0x5E: { // the fiscal memory by dates, full
        const QDate from = ddmmyy(arg(0)), to = ddmmyy(arg(1));
        if (!from.isValid() || !to.isValid())
            return refuse(SyntaxError, TFiscalRegister::BadArgument);
        const TRegReply r = run(QStringLiteral("reportByDate"), {from, to});
        return QByteArray::number(r.values.value(0).toInt());
    }
    case 0x6B: { // articles: I<plu> info; P<tax>,<plu>,<group>,<price>,<name> program; C<plu>,<price> price
        if (f.data.isEmpty())
            return refuse(SyntaxError, TFiscalRegister::BadArgument);
        const char op = f.data[0];
        const QList<QByteArray> a = f.data.mid(1).split(',');
        if (op == 'I') {
            const int plu = a.value(0).toInt();
            if (!m_articles.contains(plu))
                return "F";
            const TArticle &t = m_articles[plu];
            return "P," + QByteArray::number(plu) + ',' + ReceiptMath::ToCp1251(t.taxGroup) + ',' +
                   QByteArray::number(t.group) + ',' + wireMoney(t.price) + ',' + wireMoney(t.turnover) +
                   ',' + QByteArray::number(t.sold) + ',' + ReceiptMath::ToCp1251(t.name);
        }
        if (op == 'P' && a.size() >= 6) {
            if (a[4] != operatorPassword)
                return refuse(NotAllowed, kBadPassword);
            bool okPlu = false, okPrice = false;
            const int plu = a[1].toInt(&okPlu);
            const double price = a[3].toDouble(&okPrice);
            if (!okPlu || !okPrice || price < 0 || taxNumber(text(a[0])) == 0)
                return refuse(SyntaxError, TFiscalRegister::BadArgument);
            TArticle &t = m_articles[plu];
            if (t.turnover != 0 && t.price != price)
                return refuse(NotAllowed, TFiscalRegister::BadArgument);
            t.taxGroup = text(a[0]);
            t.group = a[2].toInt();
            t.price = price;
            t.name = text(a.mid(5).join(','));
            return {};
        }
        if (op == 'C' && a.size() >= 3) {
            if (a[2] != operatorPassword)
                return refuse(NotAllowed, kBadPassword);
            const int plu = a[0].toInt();
            bool ok = false;
            const double price = a[1].toDouble(&ok);
            if (!m_articles.contains(plu) || !ok)
                return refuse(SyntaxError, TFiscalRegister::BadArgument);
            // A sold article keeps its price until the Z report.
            if (m_articles[plu].turnover != 0)
                return refuse(NotAllowed, TFiscalRegister::BadArgument);
            m_articles[plu].price = price;
            return {};
        }
        return refuse(SyntaxError, TFiscalRegister::BadArgument);
    }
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
                                                  QString::fromLatin1(wireMoney(m_articles[plu].turnover)))});
        return {};
    }
    default:
        return refuse(InvalidCommand, TFiscalRegister::UnknownMember);
    }
}
