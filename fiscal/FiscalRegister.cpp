/*
 * Carries out the commands of a simulated cash register and keeps its money totals.
 * TRegisterLink::call numbers a command and passes it to handle, which lets act do the work, saves
 * the memory and then writes the paper. Amounts move through three levels: the open receipt's
 * sums, the day totals they join in closeReceipt, and the fiscal memory record a Z report makes of
 * the day. A receipt therefore runs begin, item and discount, then pay, and the payment that
 * covers the total closes it. A refused command answers with a non-zero code.
 */
#include "fiscal/FiscalRegister.h"

#include "core/Rounding.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

namespace
{

QString money(double v)
{
    // Rounding a tiny negative amount such as -0.001 can give negative zero, which would print as
    // "-0.00". It compares equal to 0, so the next line swaps in a plain zero.
    const double r = NumRound(v, 2);
    return QString::number(r == 0 ? 0.0 : r, 'f', 2);
}

} // namespace

// The date is read once, here. Z records are stamped with this public field and not with the
// clock, so a caller can set another day before a report.
TFiscalRegister::TFiscalRegister(const QString &model) : today(QDate::currentDate()), m_model(model)
{
    // The drawer follows only the payment kind held in cashKind, so a wrong index here would leave
    // cash sales out of the drawer total.
    if (model == QLatin1String("IKS"))
        cashKind = 3;
}

// Sums the tax groups after discounts and surcharges. An open receipt is not included, because its
// lines join m_byTax only in closeReceipt.
double TFiscalRegister::daySales() const
{
    double s = 0;
    for (double v : m_byTax)
        s += v;
    return NumRound(s, 2);
}

double TFiscalRegister::dayReturns() const
{
    double s = 0;
    for (double v : m_returnsByTax)
        s += v;
    return NumRound(s, 2);
}

// Runs a new request once and remembers its reply, refusals included, so a repeat gets the same
// answer. Repeats skip the fault counters as well as the work, but they do use up m_lostLeft,
// since each repeat's reply can be dropped too.
TRegReply TFiscalRegister::handle(const TRegRequest &request, bool *replyLost)
{
    if (replyLost)
        *replyLost = false;
    TRegReply reply;
    // Only the sequence number is compared, not the member or arguments, so a sender must give a
    // new request a number different from the one before. m_haveLast keeps a first request
    // numbered 0 from matching the initial m_lastSeq.
    if (m_haveLast && request.seq == m_lastSeq) {
        reply = m_lastReply; // a repeated request: the register already acted on it
    } else {
        // The paper follows the memory: the lines a request prints reach the tape file only after the
        // memory holding them is saved, so a register stopped between the two never shows a line twice.
        m_holdTape = true;
        // Counts down to the failing request: with failOnCall at 2, the first request leaves 1 and
        // is carried out, the second reaches 0 and is refused without calling act.
        if (failOnCall > 0 && --failOnCall == 0)
            reply = refuse(InjectedFault, QStringLiteral("Сбой регистратора"));
        else
            reply = act(request);
        m_lastSeq = request.seq;
        m_lastReply = reply;
        m_haveLast = true;
        if (!stateFile.isEmpty())
            saveState();
        if (afterStep)
            afterStep(Step::MemorySaved);
        m_holdTape = false;
        appendTapeFile(m_heldTape);
        m_heldTape.clear();
        if (afterStep)
            afterStep(Step::PaperWritten);
        // The reply is dropped only after the work is done and stored. With loseReplies at 1, the
        // first answer is lost and the repeat gets the remembered one; with 3, all attempts of
        // TRegisterLink::call are used up.
        if (loseReplyOnCall > 0 && --loseReplyOnCall == 0)
            m_lostLeft = loseReplies;
    }
    if (m_lostLeft > 0) {
        --m_lostLeft;
        if (replyLost)
            *replyLost = true;
    }
    return reply;
}

TRegReply TFiscalRegister::refuse(int code, const QString &text)
{
    TRegReply r;
    r.code = code;
    r.text = text;
    return r;
}

// Opens the file anew for each batch and ends each line with a newline, so later batches start on
// a fresh line. If the file can't be opened the lines stay only in m_tape, and the request still
// succeeds.
void TFiscalRegister::appendTapeFile(const QStringList &lines) const
{
    if (tapeFile.isEmpty() || lines.isEmpty())
        return;
    QFile f(tapeFile);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

// A line goes to the tape in memory, to the paper (held back while handle runs a request) and,
// while a receipt or text document is open, to m_current. Callers therefore set m_receipt before
// or after printing depending on whether the line belongs to the document.
void TFiscalRegister::print(const QString &line)
{
    m_tape.append(line);
    if (m_holdTape)
        m_heldTape.append(line);
    else
        appendTapeFile({line});
    if (m_receipt != Receipt::None)
        m_current.append(line);
}

// Moves the open receipt into the day totals; until this point nothing of it has touched them,
// which is why cancel has nothing to undo. m_total and m_paid are left standing because pay still
// works out the change from them afterwards.
void TFiscalRegister::closeReceipt()
{
    const bool sale = m_receipt == Receipt::Sale;
    for (auto it = m_lineTax.cbegin(); it != m_lineTax.cend(); ++it)
        (sale ? m_byTax : m_returnsByTax)[it.key()] += it.value();
    for (auto it = m_linePay.cbegin(); it != m_linePay.cend(); ++it) {
        // A return pays money out, so its payments lower the day's sums by kind and, for cash, the
        // drawer.
        m_byPayment[it.key()] += sale ? it.value() : -it.value();
        if (it.key() == cashKind)
            m_drawer += sale ? it.value() : -it.value();
    }
    // The change goes back to the guest out of the drawer: only the cash the sale kept stays in it.
    if (sale && m_linePay.contains(cashKind))
        m_drawer -= qBound(0.0, NumRound(m_paid - m_total, 2), m_linePay.value(cashKind));
    m_discounts += m_lineDiscounts;
    ++m_receiptNo;
    // Printed while the receipt still counts as open, so the number line enters m_current and
    // appears on a later copy.
    print(QStringLiteral("ЧЕК № %1").arg(m_receiptNo));
    m_lastReceipt = m_current;
    m_receipt = Receipt::None;
    m_current.clear();
    m_justClosed = true;
}

// Picks the command by name and checks it before changing state. payRest and sellArticle call act
// again directly rather than handle, so the pair counts as one request with one remembered reply.
TRegReply TFiscalRegister::act(const TRegRequest &r)
{
    const QString &m = r.member;
    // A missing argument becomes an invalid QVariant, which reads as 0, false or an empty string,
    // so commands may be sent with trailing arguments left off.
    auto arg = [&](int i) { return i < r.args.size() ? r.args[i] : QVariant(); };
    // Reading the state and the article table prints nothing, so works without paper.
    static const QStringList silent = {QStringLiteral("status"), QStringLiteral("display"),
                                       QStringLiteral("getArticle"), QStringLiteral("setArticle"),
                                       QStringLiteral("articlePrice")};
    const bool printing = !silent.contains(m);
    // The check comes before any command, so running out of paper leaves an open receipt as it was
    // and the command can be sent again later. Even cancel and drawer are refused.
    if (printing && paperOut)
        return refuse(PaperOut, QStringLiteral("Нет бумаги"));

    if (m == QLatin1String("begin")) {
        if (m_receipt != Receipt::None)
            return refuse(ReceiptOpen, QStringLiteral("Чек уже открыт"));
        // Set before the heading is printed, so that the heading becomes the first line of
        // m_current.
        m_receipt = arg(0).toBool() ? Receipt::Sale : Receipt::Return;
        m_justClosed = false;
        m_total = m_paid = m_lineDiscounts = 0;
        m_lineTax.clear();
        m_linePay.clear();
        m_current.clear();
        print(m_receipt == Receipt::Sale ? QStringLiteral("ПРОДАЖА") : QStringLiteral("ВОЗВРАТ"));
        if (!arg(1).toString().isEmpty())
            print(arg(1).toString());
        return {};
    }
    if (m == QLatin1String("item")) {
        if (m_receipt != Receipt::Sale && m_receipt != Receipt::Return)
            return refuse(NoReceipt, QStringLiteral("Чек не открыт"));
        // Lines are fixed once money has been taken; a payment of 0 does not count as taken.
        if (m_paid > 0)
            return refuse(BadArgument, QStringLiteral("Оплата уже начата"));
        const int tax = arg(1).toInt();
        const double price = arg(2).toDouble(), qty = arg(3).toDouble();
        if (price < 0 || qty <= 0)
            return refuse(BadArgument, QStringLiteral("Неверная цена или количество"));
        // Each line is rounded before it is added, so the total equals the sum of the printed
        // lines. A price of 33.33 for 0.150 gives 4.9995, registered as 5.00.
        const double amount = NumRound(price * qty, 2);
        m_total = NumRound(m_total + amount, 2);
        m_lineTax[tax] += amount;
        // The strings go into one arg call, which fills all their places in a single pass, so a
        // "%1" inside an item's name is printed as it stands.
        print(QStringLiteral("%1 %2 x %3 = %4 %5")
                  .arg(arg(0).toString(), QString::number(qty, 'f', 3), money(price), money(amount),
                       QString::number(tax)));
        TRegReply reply;
        reply.values = {amount};
        return reply;
    }
    if (m == QLatin1String("discount")) { // positive: a discount, negative: a surcharge, on the last line
        if (m_receipt != Receipt::Sale && m_receipt != Receipt::Return)
            return refuse(NoReceipt, QStringLiteral("Чек не открыт"));
        const double amount = NumRound(arg(0).toDouble(), 2);
        const int tax = arg(1).toInt();
        // The limit is the receipt's sum for the tax group. With 50.00 in the group, a discount of
        // 60.00 is refused and one of 50.00 leaves 0. A group without lines holds 0, so it takes
        // no discount, though a surcharge passes.
        if (amount > m_lineTax.value(tax))
            return refuse(BadArgument, QStringLiteral("Скидка больше суммы"));
        m_total = NumRound(m_total - amount, 2);
        m_lineTax[tax] -= amount;
        // Surcharges are negative here and lower the day's discount figure.
        m_lineDiscounts += amount;
        print((amount >= 0 ? QStringLiteral("СКИДКА ") : QStringLiteral("НАЦЕНКА ")) +
              money(std::abs(amount)));
        return {};
    }
    if (m == QLatin1String("pay")) {
        if (m_receipt != Receipt::Sale && m_receipt != Receipt::Return)
            return refuse(NoReceipt, QStringLiteral("Чек не открыт"));
        const int kind = arg(0).toInt();
        const double amount = NumRound(arg(1).toDouble(), 2);
        if (amount < 0 || kind < 0 || kind > 4)
            return refuse(BadArgument, QStringLiteral("Неверная оплата"));
        m_linePay[kind] += amount;
        m_paid = NumRound(m_paid + amount, 2);
        print(QStringLiteral("ОПЛАТА %1 %2").arg(kind).arg(money(amount)));
        // There is no separate closing step: the payment that reaches the total closes the
        // receipt. A receipt with a total of 0 still needs a payment of 0 to get here.
        if (m_paid >= m_total) {
            print(QStringLiteral("ИТОГО %1").arg(money(m_total)));
            closeReceipt();
        }
        TRegReply reply;
        // Negative while money is still owed, otherwise the change. On a total of 80.00, a first
        // payment of 50.00 answers -30.00 and a second of 50.00 answers 20.00.
        reply.values = {NumRound(m_paid - m_total, 2)};
        return reply;
    }
    if (m == QLatin1String("payRest")) { // the rest of the total under one kind
        if (m_receipt != Receipt::Sale && m_receipt != Receipt::Return)
            return refuse(NoReceipt, QStringLiteral("Чек не открыт"));
        return act({QStringLiteral("pay"), {arg(0), NumRound(m_total - m_paid, 2)}, r.seq});
    }
    if (m == QLatin1String("display")) { // the customer display
        m_display = arg(0).toString();
        return {};
    }
    if (m == QLatin1String("openText")) { // a non-fiscal document
        if (m_receipt != Receipt::None)
            return refuse(ReceiptOpen, QStringLiteral("Чек уже открыт"));
        m_receipt = Receipt::NonFiscal;
        return {};
    }
    if (m == QLatin1String("closeText")) {
        if (m_receipt != Receipt::NonFiscal)
            return refuse(NoReceipt, QStringLiteral("Документ не открыт"));
        m_receipt = Receipt::None;
        m_current.clear();
        return {};
    }
    if (m == QLatin1String("close")) { // the models whose receipt ends with its own command
        // A paid receipt was already closed by pay, so the model's own closing command finds none
        // open and must still succeed. The flag holds until the next begin.
        if (m_receipt == Receipt::None && m_justClosed)
            return {};
        if (m_receipt == Receipt::None)
            return refuse(NoReceipt, QStringLiteral("Чек не открыт"));
        return refuse(PaymentBelowTotal, QStringLiteral("Оплата меньше суммы чека"));
    }
    if (m == QLatin1String("getArticle")) {
        TRegReply reply;
        const auto it = m_articles.constFind(arg(0).toInt());
        if (it == m_articles.cend())
            reply.values = {false, QString(), 0, 0.0, 0.0};
        else
            reply.values = {true, it->name, it->taxGroup, it->price, it->turnover};
        return reply;
    }
    if (m == QLatin1String("setArticle")) { // number, tax group, price, name
        const int number = arg(0).toInt();
        const TArticle a{arg(3).toString(), arg(1).toInt(), NumRound(arg(2).toDouble(), 2), 0};
        if (number <= 0 || a.price < 0)
            return refuse(BadArgument, QStringLiteral("Неверный артикул"));
        const auto it = m_articles.constFind(number);
        // An article with sales since the last Z report is locked, but sending the same name,
        // group and price again is accepted. That case returns below without a write, so the
        // turnover and the count of writes stay unchanged.
        if (it != m_articles.cend() && it->turnover != 0 &&
            (it->name != a.name || it->taxGroup != a.taxGroup || it->price != a.price))
            return refuse(ArticleRefused, QStringLiteral("Артикул продавался после Z-отчета"));
        if (it != m_articles.cend() && it->name == a.name && it->taxGroup == a.taxGroup &&
            it->price == a.price)
            return {};
        m_articles[number] = a;
        ++m_articleWrites;
        return {};
    }
    if (m == QLatin1String("articlePrice")) { // number, price
        auto it = m_articles.find(arg(0).toInt());
        if (it == m_articles.end() || it->turnover != 0)
            return refuse(ArticleRefused, QStringLiteral("Цену артикула нельзя изменить до Z-отчета"));
        it->price = NumRound(arg(1).toDouble(), 2);
        ++m_articleWrites;
        return {};
    }
    if (m == QLatin1String("sellArticle")) { // number, quantity, line amount (below 0: at its price)
        const auto it = m_articles.find(arg(0).toInt());
        if (it == m_articles.end())
            return refuse(ArticleRefused, QStringLiteral("Артикул не запрограммирован"));
        const double qty = arg(1).toDouble(), amount = arg(2).toDouble();
        // The price is kept unrounded so that the line comes to the amount asked for: 10.00 for 3
        // gives 3.333..., and the item is 10.00, where 3.33 x 3 would make 9.99. The printed price
        // is still rounded.
        const double price = amount >= 0 && qty > 0 ? amount / qty : it->price;
        // The iterator is used again after this call, which holds only because item does not
        // change m_articles.
        TRegReply reply = act({QStringLiteral("item"), {it->name, it->taxGroup, price, qty}, r.seq});
        // A refused line must not add turnover, as that would lock the article until the next Z
        // report.
        if (reply.code == 0)
            it->turnover = NumRound(it->turnover + reply.values.value(0).toDouble(), 2);
        return reply;
    }
    if (m == QLatin1String("cancel")) {
        // Succeeds with nothing open, so a caller can send it without first asking for the state.
        if (m_receipt == Receipt::None)
            return {};
        m_receipt = Receipt::None;
        m_current.clear();
        print(QStringLiteral("ЧЕК АННУЛИРОВАН"));
        return {};
    }
    if (m == QLatin1String("text")) {
        print(arg(0).toString());
        return {};
    }
    if (m == QLatin1String("drawer"))
        return {};
    if (m == QLatin1String("cash")) { // positive in, negative out
        if (m_receipt != Receipt::None)
            return refuse(ReceiptOpen, QStringLiteral("Чек открыт"));
        const double amount = NumRound(arg(0).toDouble(), 2);
        // The drawer can't go below zero: with 100.00 in it, -150.00 is refused and -100.00
        // empties it.
        if (m_drawer + amount < 0)
            return refuse(BadArgument, QStringLiteral("Недостаточно наличных"));
        m_drawer += amount;
        print((amount >= 0 ? QStringLiteral("СЛУЖЕБНЫЙ ВНОС ") : QStringLiteral("СЛУЖЕБНАЯ ВЫДАЧА ")) +
              money(std::abs(amount)));
        return {};
    }
    // Both reports print the same totals; only Z stores them and starts a new day. An open receipt
    // blocks both, since its amounts are not in the totals yet.
    if (m == QLatin1String("xreport") || m == QLatin1String("zreport")) {
        if (m_receipt != Receipt::None)
            return refuse(ReceiptOpen, QStringLiteral("Чек открыт"));
        const bool z = m == QLatin1String("zreport");
        print(z ? QStringLiteral("Z-ОТЧЕТ") : QStringLiteral("X-ОТЧЕТ"));
        for (auto it = m_byTax.cbegin(); it != m_byTax.cend(); ++it)
            print(QStringLiteral("ГРУППА %1: %2").arg(it.key()).arg(money(it.value())));
        print(QStringLiteral("ПРОДАЖИ: %1").arg(money(daySales())));
        print(QStringLiteral("ВОЗВРАТЫ: %1").arg(money(dayReturns())));
        print(QStringLiteral("СКИДКИ: %1").arg(money(m_discounts)));
        print(QStringLiteral("В КАССЕ: %1").arg(money(m_drawer)));
        if (z) {
            TZRecord rec;
            // Numbers follow the count of stored records, from 1 without gaps, so records must not
            // be removed from m_memory.
            rec.number = m_memory.size() + 1;
            rec.date = today;
            // The record has to be filled before the totals below are cleared, or it would store
            // zeros.
            rec.sales = daySales();
            rec.returns = dayReturns();
            rec.byTaxGroup = m_byTax;
            m_memory.append(rec);
            print(QStringLiteral("Z № %1").arg(rec.number));
            m_byTax.clear();
            m_returnsByTax.clear();
            m_byPayment.clear();
            m_discounts = 0;
            m_drawer = 0;
            // Clearing the turnover unlocks the articles for new prices, names and tax groups.
            for (TArticle &a : m_articles)
                a.turnover = 0;
        }
        return {};
    }
    if (m == QLatin1String("zeroZReport")) {
        // Closes a day in which nothing was sold: a day with sales or returns needs the ordinary Z report.
        if (m_receipt != Receipt::None)
            return refuse(ReceiptOpen, QStringLiteral("Чек открыт"));
        if (daySales() != 0 || dayReturns() != 0)
            return refuse(BadArgument, QStringLiteral("За смену есть продажи: нужен обычный Z-отчет"));
        // Sales and returns keep their default of 0. The record takes the next number in the same
        // series as ordinary Z reports.
        TZRecord rec;
        rec.number = m_memory.size() + 1;
        rec.date = today;
        m_memory.append(rec);
        print(QStringLiteral("НУЛЕВОЙ Z-ОТЧЕТ"));
        print(QStringLiteral("Z № %1").arg(rec.number));
        m_drawer = 0;
        return {};
    }
    if (m == QLatin1String("reportByDate")) {
        const QDate from = arg(0).toDate(), to = arg(1).toDate();
        if (!from.isValid() || !to.isValid())
            return refuse(BadArgument, QStringLiteral("Неверная дата"));
        print(
            QStringLiteral("ОТЧЕТ С %1 ПО %2").arg(from.toString(u"dd.MM.yyyy"), to.toString(u"dd.MM.yyyy")));
        int found = 0;
        for (const TZRecord &z : m_memory)
            if (z.date >= from && z.date <= to) {
                print(QStringLiteral("Z № %1 %2: %3")
                          .arg(z.number)
                          .arg(z.date.toString(u"dd.MM.yyyy"), money(z.sales)));
                ++found;
            }
        TRegReply reply;
        reply.values = {found};
        return reply;
    }
    if (m == QLatin1String("articleReport")) { // the articles sold since Z; nothing is reset
        if (m_receipt != Receipt::None)
            return refuse(ReceiptOpen, QStringLiteral("Чек открыт"));
        print(QStringLiteral("ОТЧЕТ ПО АРТИКУЛАМ"));
        double sum = 0;
        for (auto it = m_articles.cbegin(); it != m_articles.cend(); ++it)
            if (it.value().turnover != 0) {
                print(QStringLiteral("%1 %2: %3")
                          .arg(it.key())
                          .arg(it.value().name, money(it.value().turnover)));
                sum += it.value().turnover;
            }
        print(QStringLiteral("ИТОГО: %1").arg(money(sum)));
        return {};
    }
    if (m == QLatin1String("reportByNumber")) { // Z records from..to; 0 leaves that end open
        if (m_receipt != Receipt::None)
            return refuse(ReceiptOpen, QStringLiteral("Чек открыт"));
        const int from = arg(0).toInt(), to = arg(1).toInt();
        print(QStringLiteral("ОТЧЕТ ПО НОМЕРАМ"));
        int found = 0;
        for (const TZRecord &z : m_memory)
            if (z.number >= from && (to <= 0 || z.number <= to)) {
                print(QStringLiteral("Z № %1 %2: %3")
                          .arg(z.number)
                          .arg(z.date.toString(u"dd.MM.yyyy"), money(z.sales)));
                ++found;
            }
        TRegReply reply;
        reply.values = {found};
        return reply;
    }
    if (m == QLatin1String("copy")) {
        // The last closed receipt is kept through cancels and Z reports. Copying it changes no
        // totals and uses no receipt number.
        if (m_lastReceipt.isEmpty())
            return refuse(NoReceipt, QStringLiteral("Нет чека"));
        print(QStringLiteral("КОПИЯ"));
        for (const QString &l : m_lastReceipt)
            print(l);
        return {};
    }
    if (m == QLatin1String("status")) {
        TRegReply reply;
        // The receipt kind goes out as its enum position, 0 for none up to 3 for a text document,
        // so the order of Receipt matters to readers of this reply and of the state file. After
        // closing, the total stays that of the last receipt until the next begin.
        reply.values = {int(m_receipt), m_receiptNo, m_total}; // the open receipt's total so far
        return reply;
    }
    return refuse(UnknownMember, QStringLiteral("Неизвестная команда ") + m);
}

TRegisterLink::TRegisterLink(TFiscalRegister &reg, int noAnswerCode, const QString &noAnswerText)
    : m_reg(reg), m_noAnswerCode(noAnswerCode), m_noAnswerText(noAnswerText)
{
}

// Returns the first reply that arrives, a refusal included. After three lost replies it returns
// the no-answer code, which does not mean that nothing happened: the register may have carried out
// the request.
TRegReply TRegisterLink::call(const QString &member, const QVariantList &args)
{
    // The number is raised once, before the loop, so that all attempts carry the same one. A new
    // number for each attempt would make the register sell the line again.
    const TRegRequest request{member, args, ++m_seq};
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool lost = false;
        TRegReply reply = m_reg.handle(request, &lost);
        if (!lost)
            return reply;
    }
    TRegReply none;
    none.code = m_noAnswerCode;
    none.text = m_noAnswerText;
    return none;
}

namespace
{
constexpr quint32 kStateMagic = 0x54524547; // "TREG", version 1
}

// Writes through QSaveFile, which replaces the old file only at commit, so a stop halfway leaves
// the previous state whole. A file that can't be opened is passed over and the register works on
// from memory.
void TFiscalRegister::saveState() const
{
    QSaveFile f(stateFile);
    if (!f.open(QIODevice::WriteOnly))
        return;
    QDataStream out(&f);
    // loadState reads these fields in exactly this order and with these types. The record count
    // comes last because the records follow it.
    out << kStateMagic << int(m_receipt) << m_tape << m_current << m_receiptNo << m_total << m_paid
        << m_lineTax << m_linePay << m_lineDiscounts << m_byTax << m_returnsByTax << m_byPayment
        << m_discounts << m_drawer << m_lastReceipt << qint32(m_memory.size());
    for (const TZRecord &z : m_memory)
        out << z.number << z.date << z.sales << z.returns << z.byTaxGroup;
    f.commit();
}

// Restores what saveState wrote, and is meant to run before the first request. A missing file or a
// wrong leading mark returns false before any member is changed.
bool TFiscalRegister::loadState()
{
    QFile f(stateFile);
    if (stateFile.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&f);
    quint32 magic = 0;
    int receipt = 0;
    qint32 records = 0;
    in >> magic;
    if (magic != kStateMagic)
        return false;
    in >> receipt >> m_tape >> m_current >> m_receiptNo >> m_total >> m_paid >> m_lineTax >> m_linePay >>
        m_lineDiscounts >> m_byTax >> m_returnsByTax >> m_byPayment >> m_discounts >> m_drawer >>
        m_lastReceipt >> records;
    m_memory.clear();
    // The stream status is checked on each pass, so a file that ends early stops the loop instead
    // of running up to the stored count.
    for (qint32 i = 0; i < records && in.status() == QDataStream::Ok; ++i) {
        TZRecord z;
        in >> z.number >> z.date >> z.sales >> z.returns >> z.byTaxGroup;
        m_memory.append(z);
    }
    m_receipt = Receipt(receipt);
    // A new program numbers its requests afresh.
    m_haveLast = false;
    return in.status() == QDataStream::Ok;
}
