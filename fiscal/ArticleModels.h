#pragma once

#include "fiscal/IksModel.h"

// The models that sell by article number: every row's article is read from the register and programmed
// (name, tax group, price) when it differs from the check before the receipt opens.

// "FPU550": members set LastError() (0 on success); GetArticle fills s1 ("F" for a free slot), s4 (price),
// s5 (sold since the last Z report) and s10 (name), numbers with a ".".
class TFpu550Object : public IFpu550Printer
{
public:
    explicit TFpu550Object(TFiscalRegister &reg);
    QString model() const override { return QStringLiteral("FPU550"); }

    void ClearDisplay() { m_err = 0; }
    void GetArticle(int number);
    QString s1, s4, s5, s10;
    void SetArticle(int number, int taxGroup, int a, double price, const QString &password,
                    const QString &name);
    void ChangeArticlePrice(const QString &password, int number, double price);
    void OpenFiscalReceipt(int a, const QString &password, int employee);
    void OpenReturnReceipt(int a, const QString &password, int employee);
    void PrintFiscalText(const QString &text);
    // The article's line and, when markup is not 0, its surcharge (negative: a discount). Repeated after a
    // failure, only the part that failed is sent again.
    void RegistrAndDisplayItem(int number, double quantity, double percent, double markup);
    // index 1 cash, 2 non-cash and credit, 4 card.
    void Total(const QString &text, int index, double amount);
    void CloseFiscalReceipt();
    void CancelReceipt();
    // The register's status; statusTotal is then the open receipt's total so far.
    void GetStatus(bool);
    double statusTotal = 0;
    // After a status read: the article's line of a failed RegistrAndDisplayItem is on the receipt (only its
    // markup is to be sent), or (0) nothing of it is.
    void SetArticleOnReceipt(int number) { m_soldArticle = number; }
    void OpenDrawerEx(int) { call(QStringLiteral("drawer")); }
    // Non-fiscal documents.
    void OpenNonFiscalReceipt() { call(QStringLiteral("openText")); }
    void PrintNonFiscalText(const QString &line) { call(QStringLiteral("text"), {line}); }
    void CloseNonFiscalReceipt() { call(QStringLiteral("closeText")); }
    bool receiptOpen() const { return m_reg.receipt() != TFiscalRegister::Receipt::None; }
    int lastReceiptNo() const { return m_reg.lastReceiptNo(); }

    void OpenPort(int, int) override { m_err = 0; }
    int LastError() override { return m_err; }
    void ClosePort() override { m_err = 0; }
    void InOut(double amount) override;
    void PrintRepByDate(const QString &password, const QString &from, const QString &to) override;
    void PrintRepByDateFull(const QString &password, const QString &from, const QString &to) override;
    void ZReport(const QString &password) override;
    void XReport(const QString &password) override;
    void PrintRepByArt(const QString &password, int kind) override;

private:
    bool call(const QString &member, const QVariantList &args = {});
    void service(const QString &member, const QVariantList &args = {});
    TFiscalRegister &m_reg;
    TRegisterLink m_link;
    int m_err = 0;
    int m_soldArticle = 0; // an article whose line went through while its markup failed
};

// "Elite777": members answer 0 on success, else an error number; GetArticle fills s7 (the name).
class TElite777Object : public IElite777Printer
{
public:
    explicit TElite777Object(TFiscalRegister &reg);
    QString model() const override { return QStringLiteral("Elite777"); }

    void ClearDisplay() {}
    int GetArticle(int number);
    QString s7;
    int SetArticle(int taxGroup, int number, double price, const QString &name);
    int OpenFiscalReceipt(int a, const QString &password, bool isReturn);
    int PrintFiscalText(const QString &text);
    // The article's line at amount with the row's percentage (negative: a discount).
    int RegisterItem(int number, double quantity, double percent, double amount);
    // index 1 cash, 2 non-cash and credit, 4 card.
    int Total(const QString &text, double amount, int index);
    int CloseFiscalReceipt();
    int OpenDrawer() { return call(QStringLiteral("drawer")); }
    // Non-fiscal documents.
    void OpenNonFiscalReceipt() { call(QStringLiteral("openText")); }
    void PrintNonFiscalText(const QString &line) { call(QStringLiteral("text"), {line}); }
    void CloseNonFiscalReceipt() { call(QStringLiteral("closeText")); }
    int lastReceiptNo() const { return m_reg.lastReceiptNo(); }

    void setDebugger(bool) override {}
    void OpenPort(int, int) override {}
    void ClosePort() override {}
    void InOut(double amount) override;
    void PrintTaxReport(const QString &from, const QString &to) override;
    void ZReport() override;
    void XReport() override;
    void PrintRepByArt(int kind) override;
    int CancelReceipt() override { return call(QStringLiteral("cancel")); }

private:
    int call(const QString &member, const QVariantList &args = {});
    void service(const QString &member, const QVariantList &args = {});
    TFiscalRegister &m_reg;
    TRegisterLink m_link;
    int m_soldArticle = 0;
};

// The receipts of a check (the whole check or the row at currentRow; a sale or a return). True when the
// receipt was closed without a device error standing; a sale is then recorded as printed.
bool PrintReceiptFPU550(TFpu550Object &prn, const TCheckData &check, bool singleRow, bool toSale,
                        const TReceiptOptions &options, int currentRow = 0);
bool PrintReceiptElite777(TElite777Object &prn, const TCheckData &check, bool singleRow, bool toSale,
                          const TReceiptOptions &options, int currentRow = 0);
