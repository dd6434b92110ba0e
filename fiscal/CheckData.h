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
    int employeeId = 0; // the waiter of the check (the register's operator on the models that take one)
    QString num;
    double summa = 0, sumCredit = 0, discount = 0;
    QList<TCheckRow> rows;
    QList<ReceiptMath::TPayment> payments;
};

// Reads a check (EFIBError from the database; an unknown id gives an id of 0).
TCheckData LoadCheck(int checkId);
// The article number of a cash order's line: one per cash row, far above the ids of check rows, so that two
// orders of different amounts print on one day on the article-programming models and never take an
// article a check row sold.
constexpr int kCashOrderArticleBase = 1000000000;
// A cash order (jrn_cash row) shaped as a check: id minus the cash row's id (its marks are the cash row's),
// "-" as its number, one row of the "INCOME ID" item at the amount (sum_in, or sum_out when sum_in is 0)
// and one cash payment of it. An unknown id gives an id of 0.
TCheckData LoadCashOrder(int cashId);
// The "INCOME ID" item cash orders print as (0 when the setting names none), and the assortment group that
// holds it: the group of cash operations, which is no part of any menu (0 when there is none).
int CashOrderItemId();
int CashOperationsGroupId();

// A tax group as the printers number it: a number as it stands, a letter (Latin A-H, Cyrillic А-З) by its
// place in the alphabet (А is 1, Б 2); 0 for anything else.
int TaxGroupNumber(const QString &taxGroup);
