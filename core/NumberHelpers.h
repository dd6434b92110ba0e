#pragma once

#include "core/Rounding.h"

#include <QString>

// Number helpers: the rounding of every money and quantity value, the evaluation and
// normalisation of typed numbers, and amounts in words for documents.

// The value of a typed number or arithmetic expression as text ("3.5" for "1,5+2"). ',' is read as
// '.', the thousands separator of the program's format settings is dropped (unless it is '.' or
// ','), an empty text is 0. When the text cannot be evaluated the error "Неверный формат числа."
// is shown and the result is "0".
QString EvalNumberText(const QString &text);

// The largest amount of money one field takes where a person types it (a client's credit limit, a cash
// movement): a few digits more are a slip or an attack, never a venue's sum.
inline constexpr double kMaxTypedAmount = 999999999.99;
// Whether the amount lies within kMaxTypedAmount either way (no infinity, no "not a number").
bool AmountWithinBounds(double amount);
// The refusal of an amount out of bounds, naming the field: "Поле «Приход»: сумма не может быть больше
// 999 999 999,99."
QString AmountTooLargeText(const QString &fieldCaption);

// Whether an amount of money is a whole number of cents ("0,004" is not: it would be stored as typed and
// shown as 0,00).
bool AmountInCents(double amount);
// The refusal of an amount finer than a cent, naming the field.
QString AmountNotInCentsText(const QString &fieldCaption);

// The leading number of a typed text: digits, ',', '-', '.' and the thousands separator are taken
// from the start up to the first other character; ',' becomes '.', the thousands separator is
// dropped. "0" when nothing is taken.
QString NormalizeNumberText(const QString &text);

// The amount in words, e.g. "Двi тисячi двадцять одна гривня 00 коп": words of the integer part,
// the currency word (Ukrainian with none given: гривня / гривнi / гривень by the last digits), a
// blank, the two decimal digits, a blank and the minor-unit word; first letter upper case. An
// integer part of 13 or more digits shows "Слишком большое число" and gives an empty text. A
// negative amount is written as "минус" (Ukrainian "мiнус") and the words of its absolute value.
QString AmountInWords(double amount, const QString &currency, const QString &minorUnit, bool ukrainian);
