#include "fiscal/DatecsLibraries.h"

#include "core/PrgSettings.h"
#include "core/Rounding.h"
#include "fiscal/FiscalRegister.h"
#include "fiscal/ReceiptMath.h"

using ReceiptMath::DotNumber;
using ReceiptMath::ToCp1251;

namespace
{

QByteArray datecsNum(double v, int decimals = 2)
{
    return DotNumber(v, decimals).toLatin1();
}

QByteArray qty(double v)
{
    QByteArray t = datecsNum(v, 3);
    while (t.endsWith('0'))
        t.chop(1);
    if (t.endsWith('.'))
        t.chop(1);
    return t;
}

// The article-sale request (3Ah): article, quantity, then a percentage or a signed amount.
QByteArray saleData(int article, double quantity, double percent, double absolute)
{
    QByteArray d = QByteArray::number(article) + '*' + qty(quantity);
    if (percent != 0)
        d += ',' + datecsNum(percent);
    else if (absolute != 0)
        d += ';' + datecsNum(absolute);
    return d;
}

// The tax group as the printers letter it: the Cyrillic letters А-З (Windows-1251 C0h-C7h), as the maker's
// original descriptions give them (only their English translation prints Latin letters). A Latin or
// Cyrillic letter or the group's number 1-8 goes as the letter of its place.
char wireTaxGroup(const QString &taxGroup)
{
    const QString t = taxGroup.trimmed().toUpper();
    if (t.isEmpty())
        return '?';
    bool isNumber = false;
    const int n = t.toInt(&isNumber);
    int i = isNumber ? n - 1 : QStringLiteral("ABCDEFGH").indexOf(t.at(0));
    if (!isNumber && i < 0)
        i = QStringLiteral("АБВГДЕЖЗ").indexOf(t.at(0));
    return i >= 0 && i < 8 ? char(0xC0 + i) : '?';
}

// An article's name as P's printers take it: up to 36 bytes of Windows-1251 ("?" for a letter outside it).
QByteArray pArticleName(const QString &text)
{
    return ToCp1251(text.left(36));
}

// Programming an article (6Bh P): tax group, article, group, price, the stock added (none), name. The
// operator password is not part of the command.
QByteArray articleData(const QString &taxGroup, int article, int group, double price, const QString &text)
{
    return QByteArray("P") + wireTaxGroup(taxGroup) + QByteArray::number(article) + ',' + QByteArray::number(group) +
           ',' + datecsNum(price) + ",0," + pArticleName(text);
}

QByteArray priceData(int article, double price)
{
    return 'C' + QByteArray::number(article) + ',' + datecsNum(price);
}

// The subtotal's answer (33h: sum, then the sums by tax group) as hundredths; empty when unreadable.
QString subtotalHundredths(const QString &answer)
{
    const std::optional<qint64> sum = DatecsHundredths(answer.section(QLatin1Char(','), 0, 0));
    return sum ? QString::number(*sum) : QString();
}

// A number as the FP-3530T's driver writes it: no more decimals than it has ("45", "33.5").
QByteArray shortNumber(double v)
{
    return QByteArray::number(NumRound(v, 2), 'g', 15);
}

// An article's name as the FP-3530T takes it: up to 24 characters, no TAB inside.
QString cisArticleName(const QString &text)
{
    QString t = text;
    t.replace(QChar(9), QLatin1Char(' '));
    return t.left(24);
}

// The payment letter on the wire: the libraries' 'C' (card) is the printers' 'D' (debit card); 'C' is a
// cheque there.
char wirePayment(QChar letter)
{
    return letter == QLatin1Char('C') ? 'D' : char(letter.toLatin1());
}

// Field 1 of the closing answer (all receipts, fiscal receipts): the fiscal receipt's number.
QString closedReceipt(const QString &answer)
{
    return answer.section(QLatin1Char(','), 1, 1);
}

QByteArray dates(const QString &from, const QString &to)
{
    return from.toLatin1() + ',' + to.toLatin1();
}

QByteArray operatorData(int oper, const QByteArray &password, int till)
{
    return QByteArray::number(oper) + ',' + password + ',' + QByteArray::number(till);
}

// An article's name as the FP-3530T takes it, in Windows-1251.
QByteArray cisArticleNameBytes(const QString &text)
{
    return ToCp1251(cisArticleName(text));
}

} // namespace

QString DatecsHeldArticleName(bool cis, const QString &text)
{
    return ReceiptMath::FromCp1251(cis ? cisArticleNameBytes(text) : pArticleName(text));
}

QByteArray DatecsStornoData(int oper, const QByteArray &password, int till, const TDatecsStorno &storno)
{
    const TFiscalDocument &o = storno.original;
    const QString reason = storno.reason.simplified().left(30);
    return operatorData(oper, password, till) + ',' + storno.type + o.docNo.toLatin1() + ',' +
           o.unp.toLatin1() + ',' + o.time.toString(QStringLiteral("ddMMyyHHmmss")).toLatin1() + ',' +
           o.fmId.toLatin1() + (reason.isEmpty() ? QByteArray() : '#' + ToCp1251(reason));
}

QString DatecsStatusText(const QByteArray &status)
{
    struct Bit {
        int byte, bit;
        const char16_t *text;
    };
    static const Bit bits[] = {
        {0, 0, u"Синтаксическая ошибка. "},
        {0, 1, u"Неверная команда. "},
        {0, 2, u"Дата и время неверны. "},
        {0, 3, u"Ошибка печати. "},
        {0, 4, u"Арифметическое переполнение. "},
        {0, 5, u"Команда не разрешена. "},
        {0, 6, u"Обнуление ОЗУ. "},
        {1, 0, u"Разрушение информации в ОЗУ. "},
        {1, 1, u"Нет бумаги. "},
        {1, 5, u"Не обнаружен модуль фиск. памяти. "},
        {2, 0, u"Ошибка записи в фиск. память. "},
        {2, 1, u"Фиск. память переполнена. "},
        {2, 2, u"Запись в фиск. память запрещена. "},
        {2, 3, u"Ошибка последнего Z-отчета. "},
        {2, 4, u"В фиск. памяти мало свободного пространства. "},
        {3, 0, u"Ошибка протокола. "},
        {3, 2, u"Таймаут (нет ответа от регистратора). "},
        // Last: a state beside the failure that it never explains.
        {1, 2, u"Дисплей покупателя не подключен. "},
    };
    QString out;
    for (const Bit &b : bits)
        if (b.byte < status.size() && (quint8(status[b.byte]) >> b.bit & 1))
            out += QString::fromUtf16(b.text);
    return out;
}

namespace
{

// Whether a fiscal, service or refund receipt is open after the command.
bool receiptOpen(const TDatecsAnswer &a)
{
    using namespace DatecsWire;
    return a.statusBit(FiscalReceiptOpen) || a.statusBit(ServiceReceiptOpen) || a.statusBit(RefundOpen);
}

bool opensReceipt(quint8 cmd)
{
    return cmd == 0x30 || cmd == 0x2E || cmd == 0x26;
}

// Commands that need an open fiscal receipt.
bool inReceipt(quint8 cmd)
{
    return (cmd >= 0x31 && cmd <= 0x3C && cmd != 0x37 && cmd != 0x39) || cmd == 0x2A || cmd == 0x27;
}

bool fiscalMemoryError(const TDatecsAnswer &a)
{
    using namespace DatecsWire;
    return a.statusBit(FmStoreError) || a.statusBit(FmFull) || a.statusBit(FmGeneralError) ||
           a.statusBit(FmReadOnly) || a.statusBit(FmLastStoreFailed);
}

} // namespace

QByteArray DatecsRecordStatus(const TDatecsAnswer &a)
{
    using namespace DatecsWire;
    QByteArray rec(StatusSize, '\0');
    auto set = [&](int byte, int bit) { rec[byte] = char(quint8(rec[byte]) | (1 << bit)); };
    if (!a.answered) {
        set(3, 2);
        return rec;
    }
    if (!a.failed())
        return rec;
    const struct {
        TStatusBit wire;
        int byte, bit;
    } map[] = {{SyntaxError, 0, 0}, {InvalidCommand, 0, 1}, {PrintFault, 0, 3},   {CoverOpen, 0, 3},
               {Overflow, 0, 4},    {NotAllowed, 0, 5},     {RamReset, 0, 6},     {LowBattery, 1, 0},
               {NoPaper, 1, 1},     {FmStoreError, 2, 0},   {FmLastStoreFailed, 2, 0},
               {FmFull, 2, 1},      {FmReadOnly, 2, 2}};
    const auto cisOnly = [](TStatusBit b) {
        return (b.byte == 1 && b.bit == 3) || (b.byte == 5 && b.bit == 2);
    };
    for (const auto &m : map)
        if (a.statusBit(m.wire) && !(a.cis && cisOnly(m.wire)))
            set(m.byte, m.bit);
    if (a.cis) {
        // The CIS family's own failing bits: the RAM's content crashed, the cover open, the journal tape
        // ended (paper). No customer display fails nothing and adds its text to a failed command only; 4.2
        // (no fiscal memory block) fails nothing and adds no text.
        if (a.statusBit(CisRamCrash))
            set(1, 0);
        if (a.statusBit(CisCoverOpen))
            set(0, 3);
        if (a.statusBit(CisNoJournalTape))
            set(1, 1);
    }
    // An error the layout gives no detail of (the general bits alone). The states that fail nothing (the
    // clock, the fiscal memory nearly full, no customer display) are added after this test: a state beside
    // such an error would otherwise be read as its cause.
    if (rec == QByteArray(StatusSize, '\0'))
        set(3, 0);
    if (a.statusBit(ClockNotSet))
        set(0, 2);
    if (a.statusBit(FmNearlyFull))
        set(2, 4);
    if (a.cis && a.statusBit(NoDisplay))
        set(1, 2);
    return rec;
}

int DatecsFP77Code(quint8 cmd, const TDatecsAnswer &a)
{
    using namespace DatecsWire;
    if (!a.answered)
        return kDatecsFP77NoAnswer;
    if (!a.failed())
        return 0;
    if (a.statusBit(NoPaper))
        return 203;
    if (a.statusBit(CoverOpen))
        return 204;
    if (a.statusBit(PrintFault))
        return 12;
    if (a.statusBit(SyntaxError))
        return 1;
    if (a.statusBit(InvalidCommand))
        return 43;
    if (fiscalMemoryError(a))
        return 206;
    if (a.statusBit(RamReset) || a.statusBit(LowBattery))
        return 100;
    if (a.statusBit(Overflow))
        return 37;
    if (a.statusBit(NotAllowed)) {
        if (opensReceipt(cmd)) {
            if (receiptOpen(a))
                return 10;
            return a.statusBit(ClockNotSet) ? 210 : 13;
        }
        if (cmd == 0x38 && receiptOpen(a))
            return 40;
        if (inReceipt(cmd) && !receiptOpen(a))
            return 9;
        return 14;
    }
    return 1;
}

QString DatecsFP3141TCode(quint8 cmd, const TDatecsAnswer &a)
{
    using namespace DatecsWire;
    if (!a.answered)
        return kDatecsFP3141TNoAnswer;
    if (!a.failed())
        return QStringLiteral("0000");
    if (a.statusBit(NoPaper) || a.statusBit(PrintFault) || a.statusBit(CoverOpen))
        return QStringLiteral("0101");
    if (a.statusBit(InvalidCommand))
        return QStringLiteral("0002");
    if (a.statusBit(SyntaxError))
        return QStringLiteral("0004");
    if (fiscalMemoryError(a))
        return QStringLiteral("0505");
    if (a.statusBit(RamReset) || a.statusBit(LowBattery))
        return QStringLiteral("0201");
    if (a.statusBit(Overflow))
        return QStringLiteral("0008");
    if (a.statusBit(NotAllowed) && opensReceipt(cmd) && !receiptOpen(a))
        return a.statusBit(ClockNotSet) ? QStringLiteral("0601") : QStringLiteral("0006");
    return QStringLiteral("000B");
}

QString DatecsTaxLetter(const QString &taxGroup)
{
    const char c = wireTaxGroup(taxGroup);
    return c == '?' ? QString() : ReceiptMath::FromCp1251(QByteArray(1, c));
}

QString DatecsDateText(const QDate &date)
{
    return date.toString(QStringLiteral("ddMMyy"));
}

// fpl.dll

void TFplLibrary::run(quint8 cmd, const QByteArray &data)
{
    const TDatecsAnswer a = m_link.execute(cmd, data);
    DatecsStatusRecord.status = DatecsRecordStatus(a);
    DatecsStatusRecord.fields = a.answered ? a.fields() : QStringList();
    DatecsLastError = DatecsStatusText(DatecsStatusRecord.status);
}

// The fpl layer drives the FP-3530T, a printer of the maker's CIS family: its commands differ from P where
// its public driver and question-and-answer page say so (docs/fiscal-serial-protocol.md).
void TFplLibrary::GetStatus()
{
    run(0x4A);
}
void TFplLibrary::ClearDisplay()
{
    run(0x21);
}
void TFplLibrary::GetArticleInfo(int article)
{
    // The FP-3530T answers in its own layout, as its driver reads it (P's has 8 fields, the sums elsewhere):
    // P<article>,<tax>,<group>,<price>,<sales count>,<sales sum>,<count in the receipt>,<sum in the
    // receipt>,<name>, or F. The name is the last field and may hold commas.
    run(0x6B, 'R' + QByteArray::number(article));
    QStringList &f = DatecsStatusRecord.fields;
    if (f.value(0).startsWith(QLatin1Char('P')) && f.size() >= 9) {
        // The library's fields: 0 flag, 1 article, 2 tax group, 3 group, 4 price, 5 turnover (the sales
        // sum), 6 sales count, 7 count and 8 sum in the receipt, 9 name.
        const QString tax = ReceiptMath::FromCp1251(f[1].toLatin1());
        const QString name = ReceiptMath::FromCp1251(QStringList(f.mid(8)).join(QLatin1Char(',')).toLatin1());
        f = QStringList{QStringLiteral("P"), f[0].mid(1), tax, f[2], f[3], f[5], f[4], f[6], f[7], name};
    } else if (DatecsLastError.isEmpty() && f.value(0).startsWith(QLatin1Char('P'))) {
        // An answer of another layout: its fields cannot be told apart.
        DatecsStatusRecord.status[3] = char(quint8(DatecsStatusRecord.status[3]) | 1);
        DatecsLastError = DatecsStatusText(DatecsStatusRecord.status);
    }
}
void TFplLibrary::ProgrammingArticle(const QString &taxGroup, int article, int group, double price,
                                     const QByteArray &password, const QString &text)
{
    // P<tax><article>,<group>,<price>,<password>,<name>: the operator password is the 4th field, the price
    // without trailing zeros and the name of up to 24 characters, as its driver sends them.
    run(0x6B, QByteArray("P") + wireTaxGroup(taxGroup) + QByteArray::number(article) + ',' +
                  QByteArray::number(group) + ',' + shortNumber(price) + ',' + password + ',' +
                  cisArticleNameBytes(text));
    articleRefusal();
}
void TFplLibrary::ChangeArticlePrice(int article, double price, const QByteArray &)
{
    run(0x6B, priceData(article, price));
    articleRefusal();
}
void TFplLibrary::articleRefusal()
{
    // The printer refuses an article command by "F" in its answer, its status bits possibly clear (a full
    // memory, an article with sales): the command failed all the same.
    if (DatecsLastError.isEmpty() && DatecsStatusRecord.fields.value(0) == QLatin1String("F"))
        DatecsLastError = kDatecsArticleRefused;
}
void TFplLibrary::OpenFiscalReceipt(int oper, const QByteArray &password, int till)
{
    // Operator, password, till and "I", as the FP-3530T's driver opens every receipt.
    run(0x30, operatorData(oper, password, till) + ",I");
}
void TFplLibrary::OpenRepaymentReceipt(int oper, const QByteArray &password, int till)
{
    // 55h opens a return receipt: operator, password, till, "I" (no sale document is named).
    run(0x55, operatorData(oper, password, till) + ",I");
}
void TFplLibrary::PrintFiscalText(const QString &text)
{
    run(0x36, ToCp1251(text));
}
void TFplLibrary::SaleArticleAndDisplay(int article, double quantity, double percent, double absolute)
{
    // The quantity with its three decimals ("2.000"), as the FP-3530T's driver sends it.
    QByteArray d = QByteArray::number(article) + '*' + datecsNum(quantity, 3);
    if (percent != 0)
        d += ',' + datecsNum(percent);
    else if (absolute != 0)
        d += ';' + datecsNum(absolute);
    run(0x3A, d);
}
void TFplLibrary::SubTotal()
{
    run(0x33, "00");
    if (!DatecsStatusRecord.fields.isEmpty())
        DatecsStatusRecord.fields[0] = subtotalHundredths(DatecsStatusRecord.fields.join(QLatin1Char(',')));
}
void TFplLibrary::Total(const QString &text, QChar payment, double amount)
{
    run(0x35, ToCp1251(text) + '\t' + wirePayment(payment) + datecsNum(amount));
}
void TFplLibrary::CloseFiscalReceipt()
{
    run(0x38);
}
void TFplLibrary::ResetReceipt()
{
    run(0x39);
}
void TFplLibrary::OpenDrawer(int)
{
    // Without data, as the FP-3530T's driver opens the drawer: the printer's own pulse length.
    run(0x6A);
}
void TFplLibrary::OpenNonfiscalReceipt()
{
    run(0x26);
}
void TFplLibrary::CloseNonfiscalReceipt()
{
    run(0x27);
}
void TFplLibrary::PrintNonfiscalText(const QString &text)
{
    run(0x2A, ToCp1251(text));
}
void TFplLibrary::MakeReceiptCopy(char count)
{
    // One copy goes without data, more with their count, as the FP-3530T's driver asks them.
    run(0x6D, count == '1' ? QByteArray() : QByteArray(1, count));
}
void TFplLibrary::FiscalClosure(const QByteArray &password, char item)
{
    run(0x45, password + (item == '0' ? ",0" : ",2"));
}
void TFplLibrary::PrintReportByDate(const QByteArray &password, const QString &from, const QString &to)
{
    run(0x4F, password + ',' + dates(from, to));
}
void TFplLibrary::PrintFiscalMemoryByDate(const QByteArray &password, const QString &from, const QString &to)
{
    run(0x5E, password + ',' + dates(from, to));
}
int TFplLibrary::ServiceInputOutput(double amount)
{
    // A deposit with its plus sign ("+100"), a withdrawal with its minus, as the FP-3530T's driver sends
    // them.
    run(0x46, (amount > 0 ? "+" : "") + shortNumber(amount));
    // The printer denies a withdrawal above the cash it holds (or any amount with a receipt open) by an
    // "F" in its answer, with no status bit set.
    if (DatecsLastError.isEmpty() && DatecsStatusRecord.fields.value(0) == QLatin1String("F"))
        DatecsLastError = kDatecsCashDenied;
    return DatecsLastError.isEmpty() ? 0 : -1;
}
int TFplLibrary::ArticulsReport(const QByteArray &password, char kind)
{
    run(0x6F, password + ',' + QByteArray(1, kind));
    return DatecsLastError.isEmpty() ? 0 : -1;
}
void TFplLibrary::DeleteAllArticles(const QByteArray &password)
{
    run(0x6B, "DA," + password);
}
void TFplLibrary::DeleteArticles(int from, int to, const QByteArray &password)
{
    run(0x6B, 'D' + QByteArray::number(from) + ',' + QByteArray::number(to) + ',' + password);
    articleRefusal();
}

// fplnd.dll

namespace
{

QString fplndAnswer(const TDatecsAnswer &a)
{
    return ReceiptMath::FromCp1251(a.data);
}

} // namespace

int TFplndLibrary::run(quint8 cmd, const QByteArray &data)
{
    const TDatecsAnswer a = m_link.execute(cmd, data);
    m_result = a.answered ? fplndAnswer(a) : QString();
    return -DatecsFP77Code(cmd, a);
}

int TFplndLibrary::ClearDisplay()
{
    return run(0x21);
}
int TFplndLibrary::GetArticleInfo(int article)
{
    const int r = run(0x6B, 'R' + QByteArray::number(article));
    if (r < 0)
        return r;
    if (m_result == QLatin1String("F")) {
        m_result.clear();
        return -19; // no such article
    }
    // The library's answer: 0 article, 1 tax group, 2 group, 3 price, 4 turnover, 5 sold, 6 available,
    // 8 name.
    const QStringList f = m_result.mid(1).split(QLatin1Char(','));
    if (f.size() >= 8)
        m_result = QStringList{f[0], f[1], f[2], f[3], f[4], f[5], f[6], QString(),
                               QStringList(f.mid(7)).join(QLatin1Char(','))}
                       .join(QLatin1Char(','));
    return r;
}
int TFplndLibrary::ProgrammingArticle(const QString &taxGroup, int article, int group, double price,
                                      const QByteArray &, const QString &text)
{
    return articleResult(run(0x6B, articleData(taxGroup, article, group, price, text)));
}
int TFplndLibrary::ChangeArticlePrice(int article, double price, const QByteArray &)
{
    return articleResult(run(0x6B, priceData(article, price)));
}
int TFplndLibrary::articleResult(int r) const
{
    // "F" in the answer: the printer refused the article command, its status bits possibly clear (a full
    // memory, an article with sales).
    return r >= 0 && m_result.startsWith(QLatin1Char('F')) ? -14 : r;
}
int TFplndLibrary::OpenFiscalReceipt(int oper, const QByteArray &password, int till)
{
    return run(0x30, operatorData(oper, password, till));
}
int TFplndLibrary::OpenRepaymentReceipt(int oper, const QByteArray &password, int till,
                                        const TDatecsStorno &storno)
{
    return run(0x2E, DatecsStornoData(oper, password, till, storno));
}
int TFplndLibrary::PrintFiscalText(const QString &text)
{
    return run(0x36, ToCp1251(text));
}
int TFplndLibrary::SaleArticleAndDisplay(int article, double quantity, double percent, double absolute)
{
    return run(0x3A, saleData(article, quantity, percent, absolute));
}
int TFplndLibrary::SubTotal()
{
    const int r = run(0x33, "00");
    if (r >= 0)
        m_result = subtotalHundredths(m_result);
    return r;
}
int TFplndLibrary::Total(const QString &text, QChar payment, double amount)
{
    return run(0x35, ToCp1251(text) + '\t' + wirePayment(payment) + datecsNum(amount));
}
int TFplndLibrary::CloseFiscalReceipt()
{
    const int r = run(0x38);
    if (r >= 0)
        m_result = closedReceipt(m_result);
    return r;
}
int TFplndLibrary::ResetReceipt()
{
    return run(0x3C);
}
int TFplndLibrary::MakeReceiptCopy(char count)
{
    return run(0x6D, QByteArray(1, count));
}
int TFplndLibrary::FiscalClosure(const QByteArray &, char item)
{
    // The library's X report ('1') is the printers' report without reset ('2'); only '0' clears the day.
    if (item != '0' && item != '1')
        return -14;
    return run(0x45, item == '0' ? "0" : "2");
}
int TFplndLibrary::PrintReportByDate(const QByteArray &, const QString &from, const QString &to)
{
    return run(0x4F, dates(from, to));
}
int TFplndLibrary::PrintFiscalMemoryByDate(const QByteArray &, const QString &from, const QString &to)
{
    return run(0x5E, dates(from, to));
}
int TFplndLibrary::ServiceInputOutput(double amount)
{
    const int r = run(0x46, datecsNum(amount));
    // "F" in the answer: denied (not so much cash in the drawer, or a receipt open).
    return r >= 0 && m_result.startsWith(QLatin1Char('F')) ? -39 : r;
}
int TFplndLibrary::ArticulsReport(const QByteArray &, char kind)
{
    return run(0x6F, QByteArray(1, kind));
}
int TFplndLibrary::DeleteArticles(int from, int to)
{
    return articleResult(run(0x6B, 'D' + QByteArray::number(from) + ',' + QByteArray::number(to)));
}

// FPRegT.dll

TFPRegTResult TFPRegTLibrary::run(quint8 cmd, const QByteArray &data)
{
    const TDatecsAnswer a = m_link.execute(cmd, data);
    TFPRegTResult r;
    r.answer = ReceiptMath::FromCp1251(a.data);
    if (!a.answered) {
        r.code = kDatecsFP3141TNoAnswer;
        r.answer.clear();
        return r;
    }
    r.code = DatecsFP3141TCode(cmd, a);
    return r;
}

TFPRegTResult TFPRegTLibrary::OpenNonFiscalReceipt()
{
    return run(0x26);
}
TFPRegTResult TFPRegTLibrary::CloseNonFiscalReceipt()
{
    return run(0x27);
}
TFPRegTResult TFPRegTLibrary::PrintText(const QString &text)
{
    return run(0x36, ToCp1251(text));
}
TFPRegTResult TFPRegTLibrary::OpenFiscalReceipt(int a, int, int type, const TDatecsStorno &storno)
{
    if (type == 1)
        return run(0x2E, DatecsStornoData(a, m_password, 1, storno));
    return run(0x30, operatorData(a, m_password, 1));
}
TFPRegTResult TFPRegTLibrary::GetArticulIndex(int article)
{
    TFPRegTResult r = run(0x6B, 'R' + QByteArray::number(article));
    articleFields.clear();
    if (r.ok()) {
        if (r.answer.startsWith(QLatin1Char('P')))
            articleFields = r.answer.mid(1).split(QLatin1Char(','));
        r.answer = r.answer == QLatin1String("F") ? QStringLiteral("FFFFFF") : QString::number(article);
    }
    return r;
}
TFPRegTResult TFPRegTLibrary::AddArticul(int article, const QString &text, int taxGroup, int group,
                                         double price, const QString &)
{
    TFPRegTResult r = run(0x6B, articleData(QString::number(taxGroup), article, group, price, text));
    if (r.ok() && r.answer.startsWith(QLatin1Char('F')))
        r.code = QStringLiteral("0005"); // no room for the article
    return r;
}
TFPRegTResult TFPRegTLibrary::DeleteArticles(int from, int to)
{
    TFPRegTResult r = run(0x6B, 'D' + QByteArray::number(from) + ',' + QByteArray::number(to));
    if (r.ok() && r.answer.startsWith(QLatin1Char('F')))
        r.code = QStringLiteral("0009"); // refused: not cleared
    return r;
}
TFPRegTResult TFPRegTLibrary::SellItem(int article, const QString &quantity, const QString &price,
                                       double percent, double absolute)
{
    // The article was programmed with its price before the receipt opened: only the sale goes now.
    Q_UNUSED(price);
    QByteArray d = QByteArray::number(article) + '*' + quantity.toLatin1();
    if (percent != 0)
        d += ',' + datecsNum(percent);
    else if (absolute != 0)
        d += ';' + datecsNum(absolute);
    return run(0x3A, d);
}
TFPRegTResult TFPRegTLibrary::PercentDiscountArt(double)
{
    // No command of the printers' descriptions gives a percentage on a line already sold: SellItem
    // carries it. Nothing is sent.
    TFPRegTResult r;
    r.code = QStringLiteral("0102");
    return r;
}
TFPRegTResult TFPRegTLibrary::PrintTotal(int a)
{
    TFPRegTResult r = run(0x33, a == 1 ? "10" : "00");
    if (r.ok())
        r.answer = subtotalHundredths(r.answer);
    return r;
}
TFPRegTResult TFPRegTLibrary::Total(int paymentIndex, double amount)
{
    char letter = 'P';
    if (paymentIndex == 1)
        letter = 'D';
    else if (paymentIndex == 3 || paymentIndex == 4)
        letter = 'N';
    return run(0x35, QByteArray("\t") + letter + datecsNum(amount));
}
TFPRegTResult TFPRegTLibrary::CloseFiscalReceipt(int)
{
    TFPRegTResult r = run(0x38);
    if (r.ok())
        r.answer = closedReceipt(r.answer);
    return r;
}
TFPRegTResult TFPRegTLibrary::OperationCancel(int)
{
    return run(0x3C);
}
TFPRegTResult TFPRegTLibrary::ServiceInputOutput(int, double amount)
{
    TFPRegTResult r = run(0x46, datecsNum(amount));
    // "F" in the answer: denied (not so much cash in the drawer, or a receipt open).
    if (r.ok() && r.answer.startsWith(QLatin1Char('F')))
        r.code = QStringLiteral("080B");
    return r;
}
TFPRegTResult TFPRegTLibrary::DoZXReport(int x)
{
    return run(0x45, x == 1 ? "2" : "0");
}
TFPRegTResult TFPRegTLibrary::PrintPeriodReportByDate(const QString &from, const QString &to, int full)
{
    return run(full == 1 ? 0x5E : 0x4F, dates(from, to));
}
TFPRegTResult TFPRegTLibrary::PrintSellProductsReport(qint64, qint64)
{
    return run(0x6F, "S");
}
TFPRegTResult TFPRegTLibrary::MakeCopyByNum(int, int)
{
    return run(0x6D, "1");
}
TFPRegTResult TFPRegTLibrary::OpenDrawer()
{
    return run(0x6A, "20");
}

// The device and its service routines

TDatecsDevice::TDatecsDevice(const QString &model, const Passwords &passwords)
    : m_model(model), m_passwords(passwords),
      m_articles(model == QLatin1String("DatecsFP3530T") ? 11800 : 3000), m_fpl(m_link), m_fplnd(m_link),
      m_regt(m_link, passwords.operator6)
{
    m_link.cis = model == QLatin1String("DatecsFP3530T");
}

namespace
{

// A number of an article's key that stays the same in every run of the program (FNV-1a).
quint32 stableHash(const QString &key)
{
    quint32 h = 2166136261u;
    for (const char c : key.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

} // namespace

int TDatecsArticleMemory::place(const TDatecsArticle &article, const TDatecsArticleOps &ops, Claims &claims,
                                bool &freed)
{
    const qint64 price = ReceiptMath::Hundredths(article.price);
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(article.assortId).arg(article.tax).arg(price).arg(article.text);
    const int first = int(stableHash(key) % quint32(m_capacity)) + 1;
    QList<int> order;
    if (const auto it = m_known.constFind(key); it != m_known.cend())
        order << *it;
    for (int i = 0; i < m_capacity; ++i) {
        const int plu = (first - 1 + i) % m_capacity + 1;
        if (order.isEmpty() || plu != order.first())
            order << plu;
    }
    for (const int plu : order) {
        if (claims.contains(plu) && claims[plu] != key)
            continue; // another article of this receipt
        TDatecsArticleState st;
        if (!ops.read(plu, st))
            return Failed;
        // The printer's name is compared with the form it holds the program's text in (cut, and "?" for
        // a letter outside its code page): the article the program programmed is found again.
        const QString held = ops.heldName ? ops.heldName(article.text) : article.text;
        const bool same = st.exists && st.tax == article.tax && st.price == price && st.name == held;
        if (!same) {
            if (st.exists && (st.turnover != 0 || claims.contains(plu)))
                continue; // sold today under another item, price or name
            if (!ops.program(plu, article)) {
                if (!freed && ops.freeUnsold) {
                    freed = true;
                    if (ops.freeUnsold()) {
                        m_known.clear();
                        claims.clear();
                        return StartOver;
                    }
                }
                return Failed;
            }
        }
        claims.insert(plu, key);
        m_known.insert(key, plu);
        return plu;
    }
    return Failed;
}

void TDatecsDevice::checkFpl()
{
    if (!m_fpl.DatecsLastError.isEmpty())
        throw EDeviceError(m_fpl.DatecsLastError.trimmed());
}

int TDatecsDevice::checkFplnd(int result)
{
    if (result < 0)
        throw EDeviceError(ErrorTextDatecsFP77(-result));
    return result;
}

void TDatecsDevice::checkRegT(const TFPRegTResult &r)
{
    if (!r.ok())
        throw EDeviceError(ErrorTextDatecsFP3141T(r.code));
}

namespace
{
TDatecsDevice *activeDevice = nullptr;
}

TDatecsDevice *ActiveDatecsDevice()
{
    return activeDevice;
}

TDatecsDevice::~TDatecsDevice()
{
    if (activeDevice == this)
        activeDevice = nullptr;
}

int TDatecsDevice::OpenPort(const QString &port, int speed)
{
    m_fmId.clear();
    m_serial.clear();
    if (!m_link.open(port, speed))
        return 0;
    activeDevice = this;
    // The first frame of the run is a status request, so that no command repeats the last run's number.
    m_link.primeBeforeFirstCommand(isFpl() ? QByteArray() : QByteArray("W"));
    m_link.prime();
    return 1;
}

TDatecsArticleOps TDatecsDevice::articleOps()
{
    TDatecsArticleOps ops;
    ops.heldName = [cis = isFpl()](const QString &text) { return DatecsHeldArticleName(cis, text); };
    const auto amount = [](const QString &t) { return DatecsHundredths(t).value_or(-1); };
    if (isFpl()) {
        ops.read = [this, amount](int plu, TDatecsArticleState &st) {
            m_fpl.GetArticleInfo(plu);
            articleError = m_fpl.DatecsLastError;
            if (!articleError.isEmpty())
                return false;
            const QStringList &f = m_fpl.DatecsStatusRecord.fields;
            st.exists = f.value(0) == QLatin1String("P");
            st.tax = f.value(2);
            st.price = amount(f.value(4));
            st.turnover = DatecsHundredths(f.value(5)).value_or(0);
            st.name = f.value(9);
            return true;
        };
        ops.program = [this](int plu, const TDatecsArticle &a) {
            m_fpl.ProgrammingArticle(a.tax, plu, 1, a.price, m_passwords.operator4, a.text);
            articleError = m_fpl.DatecsLastError;
            return articleError.isEmpty();
        };
        // P's range deletion of the articles without sums, with the password this family ends its deletion
        // with ("DA" is sent only after the Z report, as its driver does: P has it delete articles with
        // sums).
        ops.freeUnsold = [this] {
            m_fpl.DeleteArticles(1, m_articles.capacity(), m_passwords.operator4);
            return m_fpl.DatecsLastError.isEmpty();
        };
    } else if (isFplnd()) {
        ops.read = [this, amount](int plu, TDatecsArticleState &st) {
            const int r = m_fplnd.GetArticleInfo(plu);
            if (r == -19)
                return true; // no such article
            articleError = r < 0 ? ErrorTextDatecsFP77(-r) : QString();
            if (r < 0)
                return false;
            const QStringList f = m_fplnd.GetResultData().split(QLatin1Char(','));
            st.exists = true;
            st.tax = f.value(1);
            st.price = amount(f.value(3));
            st.turnover = DatecsHundredths(f.value(4)).value_or(0);
            st.name = QStringList(f.mid(8)).join(QLatin1Char(',')); // the name's own commas too
            return true;
        };
        ops.program = [this](int plu, const TDatecsArticle &a) {
            const int r = m_fplnd.ProgrammingArticle(a.tax, plu, 1, a.price, m_passwords.operator4, a.text);
            articleError = r < 0 ? ErrorTextDatecsFP77(-r) : QString();
            return r >= 0;
        };
        ops.freeUnsold = [this] { return m_fplnd.DeleteArticles(1, m_articles.capacity()) >= 0; };
    } else {
        ops.read = [this, amount](int plu, TDatecsArticleState &st) {
            const TFPRegTResult r = m_regt.GetArticulIndex(plu);
            articleError = r.ok() ? QString() : ErrorTextDatecsFP3141T(r.code);
            if (!r.ok())
                return false;
            const QStringList &f = m_regt.articleFields;
            st.exists = r.answer != QLatin1String("FFFFFF");
            st.tax = f.value(1);
            st.price = amount(f.value(3));
            st.turnover = DatecsHundredths(f.value(4)).value_or(0);
            st.name = QStringList(f.mid(7)).join(QLatin1Char(','));
            return true;
        };
        ops.program = [this](int plu, const TDatecsArticle &a) {
            const int tax = QStringLiteral("АБВГДЕЖЗ").indexOf(a.tax) + 1;
            const TFPRegTResult r = m_regt.AddArticul(plu, a.text, tax > 0 ? tax : 1, 1, a.price, {});
            articleError = r.ok() ? QString() : ErrorTextDatecsFP3141T(r.code);
            return r.ok();
        };
        ops.freeUnsold = [this] { return m_regt.DeleteArticles(1, m_articles.capacity()).ok(); };
    }
    return ops;
}

void TDatecsDevice::ClosePort()
{
    m_link.close();
    if (activeDevice == this)
        activeDevice = nullptr;
}

TFiscalDocument TDatecsDevice::LastDocument()
{
    TFiscalDocument d;
    // 71h: the last issued document's number, seven digits.
    const TDatecsAnswer no = m_link.execute(0x71);
    const QByteArray digits = no.data.trimmed();
    bool isNumber = false;
    digits.toLongLong(&isNumber);
    if (no.failed() || !isNumber)
        return d;
    // 77h W: the document's structured record from the electronic journal, "U,<UNP>,<operator>,<till>,
    // <type>,<number>"; the unique sale number is kept when the printer holds one (21 characters). Only P's
    // printers have that journal: on the FP-3530T 77h resets an operator's password, and it names no sale
    // in its returns, so nothing is asked there.
    if (!isFpl()) {
        const TDatecsAnswer ej = m_link.execute(0x77, "W," + digits);
        const QList<QByteArray> u = ej.data.split(',');
        if (!ej.failed() && u.size() >= 2 && u[0] == "U" && u[1].trimmed().size() == 21)
            d.unp = QString::fromLatin1(u[1].trimmed());
    }
    // 3Eh: the printer's clock, "DD-MM-YY HH:MM:SS", read just after the document closed.
    const TDatecsAnswer clock = m_link.execute(0x3E);
    QDateTime time =
        QDateTime::fromString(QString::fromLatin1(clock.data.trimmed()), QStringLiteral("dd-MM-yy HH:mm:ss"));
    if (clock.failed() || !time.isValid())
        return d;
    if (time.date().year() < 2000)
        time = time.addYears(100);
    if (m_fmId.isEmpty()) {
        // 5Ah: ...,<serial number>,<fiscal memory id>: the two last fields.
        // The FP-3530T's driver asks it with no data.
        const TDatecsAnswer diag = m_link.execute(0x5A, isFpl() ? QByteArray() : QByteArray("0"));
        const QList<QByteArray> f = diag.data.split(',');
        if (diag.failed() || f.size() < 3 || f.last().trimmed().isEmpty())
            return d;
        m_serial = QString::fromLatin1(f[f.size() - 2].trimmed());
        m_fmId = QString::fromLatin1(f.last().trimmed());
    }
    d.docNo = QString::fromLatin1(digits);
    d.time = time;
    d.fmId = m_fmId;
    d.deviceId = m_serial;
    return d;
}

int TDatecsDevice::PrintXReport()
{
    if (isFpl()) {
        m_fpl.GetStatus();
        m_fpl.FiscalClosure(m_passwords.operator4, '2');
        checkFpl();
    } else if (isFplnd()) {
        checkFplnd(m_fplnd.FiscalClosure(m_passwords.operator4, '1'));
    } else {
        checkRegT(m_regt.DoZXReport(1));
    }
    return 0;
}

int TDatecsDevice::PrintZReport()
{
    // The day closed, the articles of the day are deleted: the next day's receipts program theirs anew,
    // and the memory never fills with the articles of days gone. A failed deletion only leaves them until
    // the memory is full (then those without sums are deleted).
    if (isFpl()) {
        m_fpl.GetStatus();
        m_fpl.FiscalClosure(m_passwords.operator4, '0');
        checkFpl();
        m_fpl.DeleteAllArticles(m_passwords.operator4);
        m_fpl.DatecsLastError.clear();
    } else if (isFplnd()) {
        checkFplnd(m_fplnd.FiscalClosure(m_passwords.operator4, '0'));
        m_fplnd.DeleteArticles(1, m_articles.capacity());
    } else {
        checkRegT(m_regt.DoZXReport(0));
        m_regt.DeleteArticles(1, m_articles.capacity());
    }
    m_articles.cleared();
    return 0;
}

int TDatecsDevice::PrintReportByDate(int kind, const QString &from, const QString &to)
{
    if (isFpl()) {
        m_fpl.GetStatus();
        if (kind == 1)
            m_fpl.PrintFiscalMemoryByDate(m_passwords.operator4, from, to);
        else
            m_fpl.PrintReportByDate(m_passwords.operator4, from, to);
        checkFpl();
    } else if (isFplnd()) {
        checkFplnd(kind == 1 ? m_fplnd.PrintFiscalMemoryByDate(m_passwords.operator4, from, to)
                             : m_fplnd.PrintReportByDate(m_passwords.operator4, from, to));
    } else {
        checkRegT(m_regt.OpenNonFiscalReceipt());
        const TFPRegTResult r = m_regt.PrintPeriodReportByDate(from, to, kind);
        m_regt.CloseNonFiscalReceipt();
        checkRegT(r);
    }
    return 0;
}

int TDatecsDevice::PrintReceiptCopy()
{
    if (isFpl()) {
        m_fpl.GetStatus();
        m_fpl.MakeReceiptCopy('1');
        checkFpl();
    } else if (isFplnd()) {
        checkFplnd(m_fplnd.MakeReceiptCopy('1'));
    } else if (LastReceiptNumFP3141T > -1) {
        checkRegT(m_regt.OpenNonFiscalReceipt());
        const TFPRegTResult r = m_regt.MakeCopyByNum(LastReceiptNumFP3141T, LastReceiptNumFP3141T);
        m_regt.CloseNonFiscalReceipt();
        checkRegT(r);
    }
    return 0;
}

int TDatecsDevice::CancelReceipt()
{
    if (isFpl()) {
        m_fpl.GetStatus();
        m_fpl.ResetReceipt();
        checkFpl();
    } else if (isFplnd()) {
        checkFplnd(m_fplnd.ResetReceipt());
    } else {
        checkRegT(m_regt.OperationCancel(0));
    }
    return 0;
}

int TDatecsDevice::ServiceInputOutput(double amount)
{
    if (isFpl()) {
        const int r = m_fpl.ServiceInputOutput(amount);
        checkFpl();
        return r;
    }
    if (isFplnd())
        return checkFplnd(m_fplnd.ServiceInputOutput(amount));
    checkRegT(m_regt.ServiceInputOutput(1, amount));
    return 0;
}

int TDatecsDevice::PrintArticleReport(const QByteArray &password, char kind)
{
    if (isFpl()) {
        const int r = m_fpl.ArticulsReport(password, kind);
        checkFpl();
        return r;
    }
    if (isFplnd())
        return checkFplnd(m_fplnd.ArticulsReport(password, kind));
    checkRegT(m_regt.OpenNonFiscalReceipt());
    const TFPRegTResult r = m_regt.PrintSellProductsReport(0, 999999999);
    m_regt.CloseNonFiscalReceipt();
    checkRegT(r);
    return 0;
}

void RegisterDatecsDrivers()
{
    const auto make = [](const QString &model) -> std::unique_ptr<IDatecsLibrary> {
        TDatecsDevice::Passwords p;
        p.operator4 = Settings::FiscalOperatorPassword.toLatin1();
        p.operator6 = Settings::DatecsOperatorPassword6.toLatin1();
        return std::make_unique<TDatecsDevice>(model, p);
    };
    for (const char *lib : {"fpl.dll", "fplnd.dll", "FPRegT.dll"})
        RegisterDatecsLibrary(QString::fromLatin1(lib), make);
}
