#pragma once

#include "fiscal/IksModel.h"

// The "Mariya301" model: the register takes amounts in hundredths; receipts need the key switch in
// position 1 or 5 and the printer locked against other programs. The open calls and FreeTextLine answer
// non-zero on success; FiscalLineEx the line's amount in hundredths (negative on failure); CloseCheckEx
// the receipt's amount in hundredths (0 on failure).
class TMariya301Object : public IMariya301Printer
{
public:
    explicit TMariya301Object(TFiscalRegister &reg);
    QString model() const override { return QStringLiteral("Mariya301"); }

    int GetPrinterKeyPosition() override;
    int LockPrinter(int waitMs) override;
    void UnLockPrinter() override { m_locked = false; }
    void UnlockPrinter() { UnLockPrinter(); }
    bool locked() const { return m_locked; }
    void PutToDisplay(const QString &, const QString &) {}
    int OpenCheck(const QString &operatorCode);
    void SetReturnCheckNumber(int) {}
    int OpenReturnCheck(const QString &operatorCode);
    int FreeTextLine(int a, int b, int c, const QString &text);
    // fraction 0: the quantity in units and the price in hundredths; 1: the quantity in thousandths;
    // kWholeCount: a whole count at its unit price in hundred-thousandths (the register prints that count
    // and price). sign 1 makes discount a surcharge, -1 a discount (hundredths).
    static constexpr int kWholeCount = 2;
    qint64 FiscalLineEx(const QString &name, qint64 quantity, qint64 price, int fraction, int taxGroup, int a,
                        int id, int sign, double headerDiscount, qint64 discount);
    void Longname(const QString &text);
    qint64 CloseCheckEx(qint64 cash, qint64 card, qint64 nonCash, int a);
    void OpenCashBox();
    // Non-fiscal documents (lines by FreeTextLine).
    void OpenTextDocument() { call(QStringLiteral("openText")); }
    void CloseTextDocument(int) { call(QStringLiteral("closeText")); }
    void NullCheck();
    int lastReceiptNo() const { return m_reg.lastReceiptNo(); }
    QString lastError() const override { return m_error; }

    void Init(int) override {}
    void Done() override {}
    void MoveCash(int direction, qint64 kopecks) override;
    void PeriodicalFiscalReport(int a, int b) override;
    void PeriodicalFiscalReportDate(QDate &from, QDate &to) override;
    void ZReport() override;
    void XReport() override;
    void ArticleReport() override;
    void DiscountReport() override;
    int AbortCheck() override;
    void CheckCopy() override;
    void PrintZeroZReport() override;

private:
    bool call(const QString &member, const QVariantList &args = {});
    void service(const QString &member, const QVariantList &args = {});
    TFiscalRegister &m_reg;
    TRegisterLink m_link;
    QString m_error;
    bool m_locked = false;
    int m_soldRow = 0;       // a row whose line went through while its discount failed
    qint64 m_soldAmount = 0; // that line's amount
    qint64 m_receiptTotal = 0;
};

// The receipt of a check (the whole check or the row at currentRow; a sale or a return). True when the
// rows were registered and the receipt closed; a sale is then recorded as printed.
bool PrintReceiptMariya301(TMariya301Object &prn, const TCheckData &check, bool singleRow, bool toSale,
                           const TReceiptOptions &options, int currentRow = 0);
