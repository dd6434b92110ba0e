/*
 * Turns typed text into a signed quantity or a message for the user, checking number, sign and
 * size in that order, so the first failure decides the message.
 */
#include "uikit/QuantityInput.h"


#include <cmath>

TQuantityInput ReadQuantity(const QString &text, bool returnCheck)
{
    const QString typed = text.trimmed();
    bool ok = false;
    const double v = QString(typed).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return {std::nullopt, QStringLiteral("\"%1\" — не число. Введите количество цифрами.").arg(typed.left(40))};
    const QString range = QStringLiteral("от %1 до %2")
                              .arg(QString::number(kMinQuantity, 'f', 3).replace(QLatin1Char('.'), QLatin1Char(',')))
                              .arg(qint64(kMaxQuantity));
    if (v < 0 && !returnCheck)
        return {std::nullopt, QStringLiteral("Отрицательное количество допустимо только в чеке возврата. "
                                             "Введите количество %1.")
                                  .arg(range)};
    const double magnitude = std::fabs(v);
    // The bounds apply to the size without the sign, so zero is refused on return checks too.
    if (magnitude < kMinQuantity - 1e-9 || magnitude > kMaxQuantity)
        return {std::nullopt, QStringLiteral("Количество должно быть %1.").arg(range)};
    // Rounds to thousandths: 2,7184 becomes 2.718.
    return {std::round(v * 1000) / 1000, QString()};
}
