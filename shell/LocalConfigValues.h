#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The value maps of the workstation settings form, apart from its controls: how a stored setting becomes
// the key of a pick list (its 1-based line, 0 for none) and back.
namespace ConfigValues
{

// A map of setting values to keys: values[i] has the key i + 1.
struct ValueMap {
    QStringList values;
    int keyOf(const QString &value) const { return int(values.indexOf(value)) + 1; } // 0 when absent
    // Empty for a key outside the map.
    QString valueOf(int key) const { return key >= 1 && key <= values.size() ? values[key - 1] : QString(); }
};

const ValueMap &PrintMode();      // Standard, Fiscal, Double
const ValueMap &NewCheckMode();   // TableChoice .. Hotel
const ValueMap &CloseCheckMode(); // OnPrint, Marked, Cash
const ValueMap &ShowClientInfo(); // Yes, ShowPhoto, CheckReservation

// The lines of the pick lists (line number = key).
const QStringList &PrintModeLines();
const QStringList &PrinterModels();
const QStringList &NewCheckModeLines();
const QStringList &CloseCheckModeLines();
const QStringList &CtrlModeLines();
const QStringList &ClientInfoLines();
const QStringList &TableChoiceLines();
const QStringList &AssortOrderLines();
const QStringList &RoundTypeLines();
const QStringList &BaudRates();
const QStringList &ScaleTypes();
const QStringList &CommutatorTypes();

// The printer model: the line of the exactly equal model name, 0 when none.
int PrinterModelKey(const QString &model);

// The control modes: key = value + 1; a cleared or unreadable key saves 0, never a negative mode.
int CtrlModeKey(int value);
QString CtrlModeValue(const QString &key);

// "Graphic" is 1, anything else 2; saved "Graphic" for 1, else empty.
int TableChoiceKey(const QString &value);
QString TableChoiceValue(int key);
// "onArticle" is 2, anything else 1; saved empty for 1, else "onArticle".
int AssortOrderKey(const QString &value);
QString AssortOrderValue(int key);
// ROUND TYPE of cfg_parameters: "TRUNC" is 2, anything else 1; saved "TRUNC" or "ROUND".
int RoundTypeKey(const QString &value);
QString RoundTypeValue(int key);

// Check boxes of "Yes"/"No" settings, PrintToCash (1/0) and UseCRC ("Yes"/empty).
inline bool YesNoTicked(const QString &v)
{
    return v == QLatin1String("Yes");
}
inline QString YesNo(bool ticked)
{
    return ticked ? QStringLiteral("Yes") : QStringLiteral("No");
}
inline QString UseCrcValue(bool ticked)
{
    return ticked ? QStringLiteral("Yes") : QString();
}

// A reader port's attributes: client cards bit 1, goods barcodes bit 0.
inline bool CardsBit(int attr)
{
    return attr & 2;
}
inline bool BarcodeBit(int attr)
{
    return attr & 1;
}
inline int PortAttr(bool cards, bool barcodes)
{
    return (cards ? 2 : 0) | (barcodes ? 1 : 0);
}

// The cashier's login and password as shown and saved: an empty login is the built-in word in capitals, an
// empty password the login in lower case.
QString CashLogin(const QString &login, const QString &builtInWord);
QString CashPasswordFor(const QString &password, const QString &login);

// The commutator's command templates preset for a type: start, stop, check; false for a type without one.
bool CommutatorPreset(const QString &type, QString &start, QString &stop, QString &check);

// The database-wide parameters (cfg_parameters) of the form, in the order they are written, with the
// value shown when the row is missing.
const std::vector<std::pair<QString, QString>> &DbParameters();

} // namespace ConfigValues
