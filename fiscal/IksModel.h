#pragma once

#include "fiscal/CheckData.h"
#include "fiscal/FiscalDevices.h"
#include "fiscal/FiscalRegister.h"
#include "fiscal/ReceiptContract.h"

// The "IKS" model: an object with the members its receipt routine and the service commands call, talking
// to a register through the narrow channel. After every receipt member Failed() tells whether it failed
// and ErrorMessage() why.
class TIksObject : public IIksPrinter
{
public:
    explicit TIksObject(TFiscalRegister &reg);
    QString model() const override { return QStringLiteral("IKS"); }

    // Receipt members.
    void DisplayLine(const QString &text, bool clear, bool second);
    QString HeadText;
    void BeginReceipt();
    void BeginRefundReceipt();
    // thousandths: the price in hundredths and the quantity in thousandths; otherwise the quantity is a
    // whole count and its unit price in hundred-thousandths (the groups sold in whole numbers). The register
    // prints the count and the unit price either way.
    void PrintRecItem(const QString &name, int taxGroup, qint64 price, bool thousandths, qint64 quantity,
                      int id);
    void PrintRecRefund(const QString &name, int taxGroup, qint64 price, bool thousandths, qint64 quantity,
                        int id);
    // type 2 a discount, 3 a surcharge; amount in hundredths.
    void PrintDiscountEx(int type, qint64 amount, const QString &text);
    // index 0 card, 1 credit, 2 non-cash, 3 cash.
    void Payment(int index, double amount, const QString &text);
    void OpenDrawer();
    bool Failed() const override { return m_failed; }
    QString ErrorMessage() const override { return m_error; }
    // Whether the last receipt was closed, and its number.
    bool receiptOpen();
    int lastReceiptNo() const { return m_reg.lastReceiptNo(); }

    // Start-up, exit and service members (a refusal raises EDeviceError).
    void OpenEx(int &port, int &speed) override;
    void RegisterCashier(int a, int b, const QString &name) override;
    void UnRegisterCashier(int a, int b) override;
    void Close() override;
    void PrintZReportByDate(const QString &from, const QString &to, int kind) override;
    void CashIn(int kopecks) override;
    void CashOut(int kopecks) override;
    void PrintZReport(int value) override;
    void PrintXReport(int value) override;
    void PrintArtZReport(int value) override;
    void Reset() override;
    void PrintReceiptCopy() override;

private:
    void call(const QString &member, const QVariantList &args = {});
    // The service commands raise EDeviceError with the register's text when it refuses.
    void serviceCall(const QString &member, const QVariantList &args = {});
    void item(bool sale, const QString &name, int taxGroup, qint64 price, bool thousandths, qint64 quantity);

    TFiscalRegister &m_reg;
    TRegisterLink m_link;
    bool m_failed = false;
    QString m_error;
    int m_lastTax = 0;
};

struct TReceiptOptions {
    bool printArticle = false; // PrintArticle "Yes"
    TMarkOptions mark;
    bool printSubTotal = false;      // PrintSubTotal "Yes"
    bool waitForPriceChange = false; // WaitForPriceChange "Yes": prices follow today's price list
    bool printerAttr = false;        // PrinterAttr set (MiniFP4's longer call forms)
    QString operatorPassword = QStringLiteral("0000"); // the register's operator password (a secret)
    QString operatorCode = QStringLiteral("01");       // Mariya301's operator
    QString accessCode = QStringLiteral("85937");      // MiniFP54's reports
    int port = 1, speed = 9600;                        // CashPort, PrinterBaudRate
    int typePriceId = 0, currencyId = 0;               // the price list WaitForPriceChange reads
};

// The fiscal receipt of a check on the IKS model: the whole check (singleRow false) or its row at index
// currentRow; a sale (toSale) or a return. True when the receipt was paid; a sale is then marked printed.
bool PrintReceiptIKS(TIksObject &prn, const TCheckData &check, bool singleRow, bool toSale,
                     const TReceiptOptions &options, int currentRow = 0);
