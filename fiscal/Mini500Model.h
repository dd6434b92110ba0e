#pragma once

#include "fiscal/IksModel.h"

// The "Mini500" model: every member answers true on success. The first sale opens the receipt (a negative
// quantity opens a return); Pay_ pays the rest of the total and closes it.
class TMini500Object : public IMini500Printer
{
public:
    explicit TMini500Object(TFiscalRegister &reg);
    QString model() const override { return QStringLiteral("Mini500"); }
    bool Sale_(int &port, int speed, const QString &name, double quantity, double price, int taxGroup);
    bool sdis_total_(int &port, int speed, double amount);
    bool Pay_(int &port, int speed, int type);
    bool Annul_(int &port, int speed);
    int lastReceiptNo() const { return m_reg.lastReceiptNo(); }

private:
    bool call(const QString &member, const QVariantList &args = {});
    TFiscalRegister &m_reg;
    TRegisterLink m_link;
    int m_lastTax = 0;
};

// The receipt of a check on Mini500: sign "" a sale, "-" a return. True when every call succeeded (the
// check is then marked printed).
bool PrintReceiptMini500(TMini500Object &prn, const TCheckData &check, const QString &sign, bool singleRow,
                         const TReceiptOptions &options, int port = 1, int currentRow = 0);
