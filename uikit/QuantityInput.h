#pragma once

#include <QString>

#include <optional>

// A quantity typed on a pad for a line of a check. Quantities are kept to three decimals, so the smallest is
// 0.001; the largest keeps the line's sums within what the database stores. Negative quantities belong to
// return checks only.
inline constexpr double kMinQuantity = 0.001;
inline constexpr double kMaxQuantity = 99999;

struct TQuantityInput {
    std::optional<double> value; // empty: refused
    QString error;               // why, for the user
};

// Reads the typed text ("," or "." as the decimal sign) and holds it to the bounds.
TQuantityInput ReadQuantity(const QString &text, bool returnCheck);
