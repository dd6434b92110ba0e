#pragma once

#include "fiscal/IksModel.h"

// The "MiniFP" model: receipts through ExecProcFP's command words and a few item and payment members;
// after every call IDLastErr() is 0 on success and TxtLastErr() tells what failed. BegChk and BegReturn
// only prepare the receipt: the register opens it with its first line (the check number), so a cash
// deposit between BegChk and EndChk needs no receipt.
class TMiniFpObject : public IMiniFpPrinter
{
public:
    explicit TMiniFpObject(TFiscalRegister &reg);
    QString model() const override { return QStringLiteral("MiniFP"); }

    void OutScr(int line, const QString &text);
    void ExecProcFP(const QString &proc, int value, const QString &text, const QString &answer) override;
    void FullnameProd(int id, double price, double quantity, int a, int b, int taxGroup, const QString &name,
                      const QString &c, const QString &d);
    // type 4 a discount, 5 a surcharge.
    void NacSkd(int type, double amount, int c);
    // index 0 cash, 1 card, 2 non-cash and credit.
    void Oplata(int index, double amount);
    void PrintComment(const QString &line);
    int IDLastErr() override { return m_err; }
    QString TxtLastErr() override { return m_text; }
    int lastReceiptNo() const { return m_reg.lastReceiptNo(); }

    void FindFP(int) override { clear(); }
    void InitFP(int, int) override { clear(); }
    void InitFP(const QString &, const QString &) override { clear(); }
    void InOut(int a, double amount) override;
    void CloseFP() override { clear(); }

private:
    void clear();
    bool call(const QString &member, const QVariantList &args = {});
    bool ensureOpen(const QString &firstLine = {});
    TFiscalRegister &m_reg;
    TRegisterLink m_link;
    int m_err = 0;
    QString m_text;
    int m_opening = 0; // 1 a sale, 2 a return prepared by BegChk/BegReturn
    int m_lastTax = 0;
};

// The "MiniFP4" model: members answer true on success; GetLastErr_() gives the error number as text.
class TMiniFp4Object : public IMiniFP4Printer
{
public:
    explicit TMiniFp4Object(TFiscalRegister &reg);
    QString model() const override { return QStringLiteral("MiniFP4"); }

    bool Indicator_(int &port, int line, const QString &text);
    // kind 0 a sale receipt, 1 a return receipt (opened by the comment when none is open).
    bool Comment_(int &port, const QString &text, int kind);
    bool Sale_(int &port, const QString &code, const QString &name, double quantity, double price,
               int taxGroup, bool flag);
    bool Disburse_(int &port, const QString &code, const QString &name, double quantity, double price,
                   int taxGroup, bool flag);
    // type "D" a discount, "M" a surcharge.
    bool DiscountMarkUp_(int &port, const QString &type, int a, int b, double amount, bool flag,
                         const QString &text = {});
    // index 3 cash, 2 non-cash and credit, 0 card.
    bool Pay_(int &port, double amount, int index, const QString &text, bool flag, double &change);
    bool Pay_(int &port, double amount, int index, bool flag, double &change);
    bool OpenBox_(int &port);
    QString GetLastErr_() const override { return QString::number(m_err); }
    bool receiptOpen() const { return m_reg.receipt() != TFiscalRegister::Receipt::None; }
    int lastReceiptNo() const { return m_reg.lastReceiptNo(); }

    void Avans_(int &port, double amount) override;
    void Incass_(int &port, double amount) override;
    void PeriodicRepShort_(int &port, const QString &from, const QString &to) override;
    void PeriodicReport_(int &port, const QString &from, const QString &to) override;
    void DayClrReport_(int &port) override;
    void DayReport_(int &port) override;
    void ArtReport_(int &port, const QString &a, const QString &b) override;
    bool AnnulCheck_(int &port) override;

private:
    bool call(const QString &member, const QVariantList &args = {});
    void service(const QString &member, const QVariantList &args = {});
    bool item(bool sale, const QString &name, double quantity, double price, int taxGroup);
    TFiscalRegister &m_reg;
    TRegisterLink m_link;
    int m_err = 0;
    int m_lastTax = 0;
};

// The receipts of a check on these models (the whole check or the row at currentRow; a sale or a return).
// True when the receipt was closed; a sale is then recorded as printed.
bool PrintReceiptMiniFP(TMiniFpObject &prn, const TCheckData &check, bool singleRow, bool toSale,
                        const TReceiptOptions &options, int currentRow = 0);
bool PrintReceiptMiniFP4(TMiniFp4Object &prn, const TCheckData &check, bool singleRow, bool toSale,
                         const TReceiptOptions &options, int currentRow = 0);
