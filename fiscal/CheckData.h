#pragma once

#include "fiscal/ReceiptMath.h"

#include <QList>
#include <QString>

// A check as the receipt routines read it: the header, its rows (with the item's name, portion and goods
// group) and its payments, in the order the check holds them.
struct TCheckRow {
    int id = 0, assortId = 0, reject = 0, groupAttributes = 0;
    QString name, taxGroup;
    double portion = 0, cnt = 0, price = 0, originPrice = 0, summa = 0;
};
struct TCheckData {
    int id = 0, cashPrintCnt = 0, clientId = 0, fiscal = 0;
    QString num;
    double summa = 0, sumCredit = 0, discount = 0;
    QList<TCheckRow> rows;
    QList<ReceiptMath::TPayment> payments;
};

// Reads a check (EFIBError from the database; an unknown id gives an id of 0).
TCheckData LoadCheck(int checkId);
// A tax group read as a number: 0 when it is not one.
int TaxGroupNumber(const QString &taxGroup);
