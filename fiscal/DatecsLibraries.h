#pragma once

#include "fiscal/DatecsProtocol.h"
#include "fiscal/FiscalDevices.h"
#include "fiscal/ReceiptContract.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// The three Datecs driver layers, each with the calls the receipt and service routines make and the
// result shape of its family, all speaking the Datecs frame (docs/fiscal-serial-protocol.md lists which
// command each call sends):
//   TFplLibrary   ("DatecsFP3530T"): every call yields the six status bytes and the answer fields; the
//                 status text of the bits set is DatecsLastError.
//   TFplndLibrary ("DatecsFP77"): every call returns an Integer, a failure being minus a code of
//                 ErrorTextDatecsFP77's table; answers are a comma text (GetResultData).
//   TFPRegTLibrary ("DatecsFP3141T"): every call yields a four-hexadecimal-digit code ("0000" success) and
//                 an answer text.

// The texts of the status bits set in the fpl layer's status record (its own layout: byte 0 syntax,
// command, date, printing, overflow, not allowed, RAM cleared; byte 1 RAM damaged, paper, no customer
// display, no fiscal memory; byte 2 the fiscal memory; byte 3 protocol and time-out; bit 7 ignored), in
// order.
QString DatecsStatusText(const QByteArray &status);
// The fpl layer's status record of a printer's answer (its six wire status bytes decoded with the
// published layout). States and warnings (receipt open, low paper, no display) set nothing; the clock and
// the fiscal memory's space are told only when the command failed.
QByteArray DatecsRecordStatus(const TDatecsAnswer &answer);
// The fplnd code (0 for success) and the FPRegT code ("0000") of a printer's answer to command cmd.
int DatecsFP77Code(quint8 cmd, const TDatecsAnswer &answer);
QString DatecsFP3141TCode(quint8 cmd, const TDatecsAnswer &answer);
// The text of an fplnd code (1-211); any other gives "Не известная ошибка.".
QString ErrorTextDatecsFP77(int code);
// The text of an FPRegT code given as hexadecimal text; unknown codes give the empty text.
QString ErrorTextDatecsFP3141T(const QString &code);

// What a return (storno) receipt names of the sale it reverses.
struct TDatecsStorno {
    char type = 'R'; // E an operator's error, R a return or claim, T a reduction of the tax base
    TFiscalDocument original;
    QString reason; // up to 30 characters are sent
};
// The data of the return receipt's opening (2Eh) for a receipt filled row by row:
// operator,password,till,<type><document number>,<unique sale number>,<DDMMYYhhmmss>,<fiscal memory id>
// and, after '#', the reason in Windows-1251.
QByteArray DatecsStornoData(int oper, const QByteArray &password, int till, const TDatecsStorno &storno);

// The fpl layer's text of a cash in or out the printer denied ("F" in its answer, no status bit set).
inline const QString kDatecsCashDenied =
    QStringLiteral("Операция не выполнена: в кассе нет такой суммы наличных или открыт чек. ");
// The fpl layer's text of an article command the printer refused by "F" in its answer with no status bit
// set (its article memory full, or the article has sales).
inline const QString kDatecsArticleRefused =
    QStringLiteral("Регистратор отказал в программировании артикула: память артикулов заполнена или у "
                   "артикула есть продажи. ");

// The name an article programmed with text holds on the printer: the text cut as the family sends it (24
// characters and no TAB on the FP-3530T, cis; 36 on P's printers), in Windows-1251 with "?" for every
// letter outside it.
QString DatecsHeldArticleName(bool cis, const QString &text);

// The fplnd code of no answer from the register (beyond the printer's own codes).
constexpr int kDatecsFP77NoAnswer = 1000;
// The FPRegT code of no answer from the register.
inline const QString kDatecsFP3141TNoAnswer = QStringLiteral("FFFF");

// An article as a receipt needs it on the printer: one for each item, price and tax group sold in the
// printer's day, whatever the check row.
struct TDatecsArticle {
    int assortId = 0;
    QString tax; // the Cyrillic letter А-З
    double price = 0;
    QString text; // the name the article is programmed with
};
// What the printer holds under an article number (6Bh R).
struct TDatecsArticleState {
    bool exists = false;
    QString tax;
    qint64 price = 0, turnover = 0; // hundredths
    QString name; // the whole name, commas included
};
// The family's calls the article memory works through.
struct TDatecsArticleOps {
    std::function<bool(int plu, TDatecsArticleState &state)> read;       // false: the printer failed
    std::function<bool(int plu, const TDatecsArticle &article)> program; // false: refused
    // Deletes the articles without sums in the program's range; empty where the model has no such command.
    std::function<bool()> freeUnsold;
    // The name an article programmed with a text holds on the printer (what read gives back for it).
    std::function<QString(const QString &text)> heldName;
};

// The printer's article memory as the program uses it: article numbers 1 to capacity, an item's article
// found from a number its item, price and tax group give (then the next ones), so that the same article
// serves the item all day in every run of the program. A number held by another article with sums is
// passed over; one without sums is programmed anew (unless this receipt uses it). The articles are
// deleted when the printer's day is closed; when the printer refuses a new one (its memory full) those
// without sums are deleted once and the receipt's articles placed again.
class TDatecsArticleMemory
{
public:
    explicit TDatecsArticleMemory(int capacity) : m_capacity(capacity) {}
    int capacity() const { return m_capacity; }
    // The articles this receipt uses: number -> the key of its article.
    using Claims = QHash<int, QString>;
    enum : int { Failed = 0, StartOver = -1 };
    // The article's number; Failed (the family's error stands, or no number is left) or StartOver (the
    // memory was freed: place every article of the receipt again, claims cleared). freed: whether this
    // receipt already freed the memory.
    int place(const TDatecsArticle &article, const TDatecsArticleOps &ops, Claims &claims, bool &freed);
    // The printer's day was closed: its articles are gone.
    void cleared() { m_known.clear(); }

private:
    int m_capacity;
    QHash<QString, int> m_known;
};

struct TFplStatus {
    QByteArray status = QByteArray(DatecsWire::StatusSize, '\0');
    QStringList fields; // the answer fields: field n is fields.value(n)
};

class TFplLibrary
{
public:
    explicit TFplLibrary(TDatecsLink &link) : m_link(link) {}
    // The status text of the last command, empty when no error bit is set.
    QString DatecsLastError;
    TFplStatus DatecsStatusRecord;

    void GetStatus();
    void ClearDisplay();
    // fields 0 ("F" when the article does not exist), 4 price, 5 turnover since the last Z report, 6 the
    // count sold, 9 name.
    void GetArticleInfo(int article);
    // An "F" answer is a refusal: DatecsLastError tells it.
    void ProgrammingArticle(const QString &taxGroup, int article, int group, double price,
                            const QByteArray &password, const QString &text);
    void ChangeArticlePrice(int article, double price, const QByteArray &password);
    void OpenFiscalReceipt(int oper, const QByteArray &password, int till);
    void OpenRepaymentReceipt(int oper, const QByteArray &password, int till);
    void PrintFiscalText(const QString &text);
    // absolute: signed (negative for a discount).
    void SaleArticleAndDisplay(int article, double quantity, double percent, double absolute);
    // field 0: the subtotal in hundredths.
    void SubTotal();
    void Total(const QString &text, QChar payment, double amount);
    // fields 0 all receipts, 1 the fiscal receipt's number.
    void CloseFiscalReceipt();
    void ResetReceipt();
    void OpenDrawer(int pulse);
    void OpenNonfiscalReceipt();
    void CloseNonfiscalReceipt();
    void PrintNonfiscalText(const QString &text);
    void MakeReceiptCopy(char count);
    // item '2' X report, '0' Z report (any other item is an X report).
    void FiscalClosure(const QByteArray &password, char item);
    void PrintReportByDate(const QByteArray &password, const QString &from, const QString &to);
    void PrintFiscalMemoryByDate(const QByteArray &password, const QString &from, const QString &to);
    int ServiceInputOutput(double amount);
    int ArticulsReport(const QByteArray &password, char kind);
    // Deletes every article without sums ("DA" and the password, as the FP-3530T's driver does after its
    // Z report).
    void DeleteAllArticles(const QByteArray &password);
    // Deletes the articles without sums in [from, to] (P's range, the password last as this family ends its
    // deletion); "F" is a refusal.
    void DeleteArticles(int from, int to, const QByteArray &password);

private:
    void run(quint8 cmd, const QByteArray &data = {});
    void articleRefusal();
    TDatecsLink &m_link;
};

class TFplndLibrary
{
public:
    explicit TFplndLibrary(TDatecsLink &link) : m_link(link) {}
    int ClearDisplay();
    int GetArticleInfo(int article);
    int ProgrammingArticle(const QString &taxGroup, int article, int group, double price,
                           const QByteArray &password, const QString &text);
    int ChangeArticlePrice(int article, double price, const QByteArray &password);
    int OpenFiscalReceipt(int oper, const QByteArray &password, int till);
    int OpenRepaymentReceipt(int oper, const QByteArray &password, int till, const TDatecsStorno &storno);
    int PrintFiscalText(const QString &text);
    int SaleArticleAndDisplay(int article, double quantity, double percent, double absolute);
    // The answer: the subtotal in hundredths.
    int SubTotal();
    int Total(const QString &text, QChar payment, double amount);
    int CloseFiscalReceipt();
    int ResetReceipt();
    int MakeReceiptCopy(char count);
    // item '1' X report, '0' Z report; any other is refused (-14) unsent.
    int FiscalClosure(const QByteArray &password, char item);
    int PrintReportByDate(const QByteArray &password, const QString &from, const QString &to);
    int PrintFiscalMemoryByDate(const QByteArray &password, const QString &from, const QString &to);
    int ServiceInputOutput(double amount);
    int ArticulsReport(const QByteArray &password, char kind);
    // Deletes the articles without sums in [from, to] (6Bh D).
    int DeleteArticles(int from, int to);
    int GetResultDataLength() const { return int(m_result.size()); }
    // The answer of the last call: fields separated by commas (GetArticleInfo: 3 price, 4 turnover, the name
    // from 8 on, its own commas included).
    QString GetResultData() const { return m_result; }

private:
    int run(quint8 cmd, const QByteArray &data = {});
    // The result of an article command: "F" in the answer is a refusal (-14) whatever the status bits.
    int articleResult(int r) const;
    TDatecsLink &m_link;
    QString m_result;
};

struct TFPRegTResult {
    QString code = QStringLiteral("0000"); // four hexadecimal digits
    QString answer;
    bool ok() const { return code == QLatin1String("0000"); }
};

class TFPRegTLibrary
{
public:
    // password: the six-digit operator password of the family.
    TFPRegTLibrary(TDatecsLink &link, QByteArray password) : m_link(link), m_password(std::move(password)) {}
    TFPRegTResult OpenNonFiscalReceipt();
    TFPRegTResult CloseNonFiscalReceipt();
    TFPRegTResult PrintText(const QString &text);
    // type 0 a sale, 1 a return (of the sale storno names).
    TFPRegTResult OpenFiscalReceipt(int a, int b, int type, const TDatecsStorno &storno = {});
    // answer "FFFFFF" when the article does not exist.
    TFPRegTResult GetArticulIndex(int article);
    // The article's answer fields of the last GetArticulIndex that found it (6Bh R: article, tax group,
    // group, price, turnover, sold, available, then the name, split at its own commas: it is the fields from
    // 7 on joined).
    QStringList articleFields;
    // price: the article's price, programmed with it before the receipt opens.
    TFPRegTResult AddArticul(int article, const QString &text, int taxGroup, int a, double price,
                             const QString &c);
    // Sells the article at its programmed price: percent the line's signed percentage, absolute its signed
    // amount (negative a discount), at most one. The price is not sent: the article carries it.
    TFPRegTResult SellItem(int article, const QString &quantity, const QString &price, double percent = 0,
                           double absolute = 0);
    // Deletes the articles without sums in [from, to] (6Bh D).
    TFPRegTResult DeleteArticles(int from, int to);
    TFPRegTResult PercentDiscountArt(double percent);
    // a 1: the subtotal is printed (33h "10", P: Print "1" prints it); 0 only reads it ("00"). The answer:
    // the subtotal in hundredths.
    TFPRegTResult PrintTotal(int a);
    TFPRegTResult Total(int paymentIndex, double amount);
    // answer: the receipt's number.
    TFPRegTResult CloseFiscalReceipt(int a);
    TFPRegTResult OperationCancel(int a);
    TFPRegTResult ServiceInputOutput(int a, double amount);
    // x: 1 an X report, 0 a Z report.
    TFPRegTResult DoZXReport(int x);
    TFPRegTResult PrintPeriodReportByDate(const QString &from, const QString &to, int full);
    TFPRegTResult PrintSellProductsReport(qint64 from, qint64 to);
    TFPRegTResult MakeCopyByNum(int from, int to);
    TFPRegTResult OpenDrawer();

private:
    TFPRegTResult run(quint8 cmd, const QByteArray &data = {});
    TDatecsLink &m_link;
    QByteArray m_password;
};

// The Datecs printer of the workstation: the link, the family's layer and the service routines the cash
// commands call. Every service routine examines the printer's answer and raises EDeviceError with the
// family's text when it failed.
class TDatecsDevice : public IDatecsLibrary
{
public:
    struct Passwords {
        QByteArray operator4 = "0000";   // fpl and fplnd
        QByteArray operator6 = "839517"; // FPRegT
    };
    TDatecsDevice(const QString &model, const Passwords &passwords);
    ~TDatecsDevice() override;
    QString model() const { return m_model; }
    TDatecsLink &link() { return m_link; }
    TFplLibrary &fpl() { return m_fpl; }
    TFplndLibrary &fplnd() { return m_fplnd; }
    TFPRegTLibrary &regt() { return m_regt; }
    const Passwords &passwords() const { return m_passwords; }
    // Number of the last receipt closed on "DatecsFP3141T" in this run, -1 until the first one.
    int LastReceiptNumFP3141T = -1;
    // The printer's article memory (3000 articles on P's printers, 11800 on the FP-3530T as its driver
    // keeps them).
    TDatecsArticleMemory &articles() { return m_articles; }
    // The article calls of the model's family.
    TDatecsArticleOps articleOps();
    // The family's text of the last article call that failed.
    QString articleError;
    // The identity of the document the printer issued last (71h number, 77h W its unique sale number, 3Eh
    // clock, 5Ah fiscal memory and serial number, the last two asked once per opened port); not known() when
    // the printer could not tell.
    TFiscalDocument LastDocument();

    // OpenPortDatecs: non-zero when the port opened and the printer answered a status request.
    int OpenPort(const QString &port, int speed) override;
    void ClosePort() override;
    int ServiceInputOutput(double amount) override;
    int PrintReportByDate(int kind, const QString &from, const QString &to) override;
    int PrintZReport() override;
    int PrintXReport() override;
    int CancelReceipt() override;
    int PrintReceiptCopy() override;
    int PrintArticleReport(const QByteArray &password, char kind) override;

private:
    bool isFpl() const { return m_model == QLatin1String("DatecsFP3530T"); }
    bool isFplnd() const { return m_model == QLatin1String("DatecsFP77"); }
    void checkFpl();
    int checkFplnd(int result);
    void checkRegT(const TFPRegTResult &r);

    QString m_model;
    QString m_fmId, m_serial; // of the printer on the open port
    Passwords m_passwords;
    TDatecsArticleMemory m_articles;
    TDatecsLink m_link;
    TFplLibrary m_fpl;
    TFplndLibrary m_fplnd;
    TFPRegTLibrary m_regt;
};

// The Datecs device whose port is open (the final bill prints through it), nullptr when none.
TDatecsDevice *ActiveDatecsDevice();

// The tax group as an article's letter on the printers: the Cyrillic А-З of a Latin or Cyrillic letter or
// a group number 1-8; empty for anything else.
QString DatecsTaxLetter(const QString &taxGroup);

// "ddmmyy" of a date (the report texts of the Datecs models).
QString DatecsDateText(const QDate &date);

// Registers the three Datecs drivers for DatecsLibraryHandle, with the passwords of the settings.
void RegisterDatecsDrivers();
