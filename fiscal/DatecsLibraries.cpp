#include "fiscal/DatecsLibraries.h"

#include "core/PrgSettings.h"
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

// The article-sale request: article, quantity, then a percentage or a signed amount.
QByteArray saleData(int article, double quantity, double percent, double absolute)
{
    QByteArray d = QByteArray::number(article) + '*' + qty(quantity);
    if (percent != 0)
        d += ',' + datecsNum(percent);
    else if (absolute != 0)
        d += ';' + datecsNum(absolute);
    return d;
}

QByteArray articleData(const QString &taxGroup, int article, int group, double price,
                       const QByteArray &password, const QString &text)
{
    return 'P' + ToCp1251(taxGroup.trimmed().left(1)) + ',' + QByteArray::number(article) + ',' +
           QByteArray::number(group) + ',' + datecsNum(price) + ',' + password + ',' + ToCp1251(text);
}

QByteArray dates(const QString &from, const QString &to)
{
    return from.toLatin1() + ',' + to.toLatin1();
}

} // namespace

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
        {0, 3, u"Ошибка печати"},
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
    };
    QString out;
    for (const Bit &b : bits)
        if (b.byte < status.size() && (quint8(status[b.byte]) >> b.bit & 1))
            out += QString::fromUtf16(b.text);
    return out;
}

QString DatecsDateText(const QDate &date)
{
    return date.toString(QStringLiteral("ddMMyy"));
}

// fpl.dll

void TFplLibrary::run(quint8 cmd, const QByteArray &data)
{
    const TDatecsAnswer a = m_link.execute(cmd, data);
    DatecsStatusRecord.status = a.status;
    DatecsStatusRecord.fields = a.answered ? a.fields() : QStringList();
    DatecsLastError = DatecsStatusText(a.status);
}

void TFplLibrary::GetStatus()
{
    run(0x4A, "W");
}
void TFplLibrary::ClearDisplay()
{
    run(0x21);
}
void TFplLibrary::GetArticleInfo(int article)
{
    run(0x6B, 'I' + QByteArray::number(article));
    QStringList &f = DatecsStatusRecord.fields;
    if (f.value(0) == QLatin1String("P") && f.size() >= 8) {
        // The library's fields: 0 flag, 4 price, 5 turnover, 9 name.
        const QString name = QStringList(f.mid(7)).join(QLatin1Char(','));
        f = QStringList{f[0], f[1], f[2], f[3], f[4], f[5], f[6], QString(), QString(), name};
        f[9] = ReceiptMath::FromCp1251(name.toLatin1());
    }
}
void TFplLibrary::ProgrammingArticle(const QString &taxGroup, int article, int group, double price,
                                     const QByteArray &password, const QString &text)
{
    run(0x6B, articleData(taxGroup, article, group, price, password, text));
}
void TFplLibrary::ChangeArticlePrice(int article, double price, const QByteArray &password)
{
    run(0x6B, 'C' + QByteArray::number(article) + ',' + datecsNum(price) + ',' + password);
}
void TFplLibrary::OpenFiscalReceipt(int oper, const QByteArray &password, int till)
{
    run(0x30, QByteArray::number(oper) + ',' + password + ',' + QByteArray::number(till));
}
void TFplLibrary::OpenRepaymentReceipt(int oper, const QByteArray &password, int till)
{
    run(0x2E, QByteArray::number(oper) + ',' + password + ',' + QByteArray::number(till));
}
void TFplLibrary::PrintFiscalText(const QString &text)
{
    run(0x36, ToCp1251(text));
}
void TFplLibrary::SaleArticleAndDisplay(int article, double quantity, double percent, double absolute)
{
    run(0x3A, saleData(article, quantity, percent, absolute));
}
void TFplLibrary::SubTotal()
{
    run(0x33);
}
void TFplLibrary::Total(const QString &text, QChar payment, double amount)
{
    run(0x35, ToCp1251(text) + '\t' + char(payment.toLatin1()) + datecsNum(amount));
}
void TFplLibrary::CloseFiscalReceipt()
{
    run(0x38);
}
void TFplLibrary::ResetReceipt()
{
    run(0x3C);
}
void TFplLibrary::OpenDrawer(int pulse)
{
    run(0x6A, QByteArray::number(pulse));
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
    run(0x6D, QByteArray(1, count));
}
void TFplLibrary::FiscalClosure(const QByteArray &, char item)
{
    run(0x45, QByteArray(1, item));
}
void TFplLibrary::PrintReportByDate(const QByteArray &, const QString &from, const QString &to)
{
    run(0x4F, dates(from, to));
}
void TFplLibrary::PrintFiscalMemoryByDate(const QByteArray &, const QString &from, const QString &to)
{
    run(0x5E, dates(from, to));
}
int TFplLibrary::ServiceInputOutput(double amount)
{
    run(0x46, datecsNum(amount));
    return DatecsLastError.isEmpty() ? 0 : -1;
}
int TFplLibrary::ArticulsReport(const QByteArray &, char kind)
{
    run(0x6F, QByteArray(1, kind));
    return DatecsLastError.isEmpty() ? 0 : -1;
}

// fplnd.dll

namespace
{

// The fplnd code of an answer (0 for success).
int fplndCode(const TDatecsAnswer &a)
{
    if (!a.answered)
        return kDatecsFP77NoAnswer;
    if (!a.failed())
        return 0;
    switch (a.refusal()) {
    case TFiscalRegister::PaperOut:
        return 203;
    case TFiscalRegister::ReceiptOpen:
        return 10;
    case TFiscalRegister::NoReceipt:
        return 9;
    case TFiscalRegister::BadArgument:
        return 14;
    case TFiscalRegister::PaymentBelowTotal:
        return 40;
    case TFiscalRegister::InjectedFault:
        return 12;
    case 8:
        return 13;
    default:
        return a.statusBit(1, 1) ? 203 : 1;
    }
}

QString fplndAnswer(const TDatecsAnswer &a)
{
    return ReceiptMath::FromCp1251(a.data);
}

} // namespace

int TFplndLibrary::run(quint8 cmd, const QByteArray &data)
{
    const TDatecsAnswer a = m_link.execute(cmd, data);
    m_result = a.answered ? fplndAnswer(a) : QString();
    return -fplndCode(a);
}

int TFplndLibrary::ClearDisplay()
{
    return run(0x21);
}
int TFplndLibrary::GetArticleInfo(int article)
{
    const int r = run(0x6B, 'I' + QByteArray::number(article));
    if (r < 0)
        return r;
    if (m_result == QLatin1String("F")) {
        m_result.clear();
        return -19; // no such article
    }
    // The library's answer: 0 article, 1 tax group, 2 group, 3 price, 4 turnover, 5 sold, 8 name.
    const QStringList f = m_result.split(QLatin1Char(','));
    if (f.size() >= 8)
        m_result = QStringList{f[1],      f[2],      f[3],
                               f[4],      f[5],      f[6],
                               QString(), QString(), QStringList(f.mid(7)).join(QLatin1Char(','))}
                       .join(QLatin1Char(','));
    return r;
}
int TFplndLibrary::ProgrammingArticle(const QString &taxGroup, int article, int group, double price,
                                      const QByteArray &password, const QString &text)
{
    return run(0x6B, articleData(taxGroup, article, group, price, password, text));
}
int TFplndLibrary::ChangeArticlePrice(int article, double price, const QByteArray &password)
{
    return run(0x6B, 'C' + QByteArray::number(article) + ',' + datecsNum(price) + ',' + password);
}
int TFplndLibrary::OpenFiscalReceipt(int oper, const QByteArray &password, int till)
{
    return run(0x30, QByteArray::number(oper) + ',' + password + ',' + QByteArray::number(till));
}
int TFplndLibrary::OpenRepaymentReceipt(int oper, const QByteArray &password, int till)
{
    return run(0x2E, QByteArray::number(oper) + ',' + password + ',' + QByteArray::number(till));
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
    return run(0x33);
}
int TFplndLibrary::Total(const QString &text, QChar payment, double amount)
{
    return run(0x35, ToCp1251(text) + '\t' + char(payment.toLatin1()) + datecsNum(amount));
}
int TFplndLibrary::CloseFiscalReceipt()
{
    return run(0x38);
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
    return run(0x45, QByteArray(1, item));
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
    return run(0x46, datecsNum(amount));
}
int TFplndLibrary::ArticulsReport(const QByteArray &, char kind)
{
    return run(0x6F, QByteArray(1, kind));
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
    if (!a.failed())
        return r;
    switch (a.refusal()) {
    case TFiscalRegister::PaperOut:
    case TFiscalRegister::InjectedFault:
        r.code = QStringLiteral("0101");
        break;
    case TFiscalRegister::BadArgument:
        r.code = QStringLiteral("0004");
        break;
    case TFiscalRegister::UnknownMember:
        r.code = QStringLiteral("0002");
        break;
    case 8:
        r.code = QStringLiteral("0006");
        break;
    default:
        r.code = a.statusBit(1, 1) ? QStringLiteral("0101") : QStringLiteral("000B");
    }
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
TFPRegTResult TFPRegTLibrary::OpenFiscalReceipt(int a, int, int type)
{
    return run(type == 1 ? 0x2E : 0x30, QByteArray::number(a) + ',' + m_password + ",1");
}
TFPRegTResult TFPRegTLibrary::GetArticulIndex(int article)
{
    TFPRegTResult r = run(0x6B, 'I' + QByteArray::number(article));
    if (r.ok())
        r.answer = r.answer == QLatin1String("F") ? QStringLiteral("FFFFFF") : QString::number(article);
    return r;
}
TFPRegTResult TFPRegTLibrary::AddArticul(int article, const QString &text, int taxGroup, int group, int,
                                         const QString &)
{
    return run(0x6B, articleData(QString::number(taxGroup), article, group, 0, m_password, text));
}
TFPRegTResult TFPRegTLibrary::SellItem(int article, const QString &quantity, const QString &price)
{
    return run(0x3A, QByteArray::number(article) + '*' + quantity.toLatin1() + '#' + price.toLatin1());
}
TFPRegTResult TFPRegTLibrary::PercentDiscountArt(double percent)
{
    return run(0x3B, datecsNum(percent));
}
TFPRegTResult TFPRegTLibrary::PrintTotal(int)
{
    return run(0x33);
}
TFPRegTResult TFPRegTLibrary::Total(int paymentIndex, double amount)
{
    char letter = 'P';
    if (paymentIndex == 1)
        letter = 'C';
    else if (paymentIndex == 3 || paymentIndex == 4)
        letter = 'N';
    return run(0x35, QByteArray("\t") + letter + datecsNum(amount));
}
TFPRegTResult TFPRegTLibrary::CloseFiscalReceipt(int)
{
    return run(0x38);
}
TFPRegTResult TFPRegTLibrary::OperationCancel(int)
{
    return run(0x3C);
}
TFPRegTResult TFPRegTLibrary::ServiceInputOutput(int, double amount)
{
    return run(0x46, datecsNum(amount));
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
    : m_model(model), m_passwords(passwords), m_fpl(m_link), m_fplnd(m_link),
      m_regt(m_link, passwords.operator6)
{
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
    if (!m_link.open(port, speed))
        return 0;
    activeDevice = this;
    return 1;
}

void TDatecsDevice::ClosePort()
{
    m_link.close();
    if (activeDevice == this)
        activeDevice = nullptr;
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
    if (isFpl()) {
        m_fpl.GetStatus();
        m_fpl.FiscalClosure(m_passwords.operator4, '0');
        checkFpl();
    } else if (isFplnd()) {
        checkFplnd(m_fplnd.FiscalClosure(m_passwords.operator4, '0'));
    } else {
        checkRegT(m_regt.DoZXReport(0));
    }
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
