/*
 * Turns stored settings into 1-based keys of pick lists and back, and supplies the tables behind
 * those lists. A key is a position in a table plus one, so 0 is left to mean that nothing was
 * found. The tables are function-local statics: each is built on its first call and then handed
 * out by const reference, which stays valid while the program runs. The conversions keep no state,
 * so they can be called in any order, except that the password default needs the login already
 * resolved.
 */
#include "shell/LocalConfigValues.h"

namespace ConfigValues
{

const ValueMap &PrintMode()
{
    // The outer braces fill the struct, the inner ones its string list. "Fiscal" is at index 1 and
    // so has key 2, which is also its line in PrintModeLines.
    static const ValueMap m{{"Standard", "Fiscal", "Double"}};
    return m;
}

const ValueMap &NewCheckMode()
{
    static const ValueMap m{
        {"TableChoice", "Reception", "Club", "UsedKey", "Ticket", "Rent", "ClientsOnly", "RentVIP", "Hotel"}};
    return m;
}

const ValueMap &CloseCheckMode()
{
    static const ValueMap m{{"OnPrint", "Marked", "Cash"}};
    return m;
}

const ValueMap &ShowClientInfo()
{
    static const ValueMap m{{"Yes", "ShowPhoto", "CheckReservation"}};
    return m;
}

const QStringList &PrintModeLines()
{
    static const QStringList l{"на обычный принтер", "на фискальный принтер", "на оба принтера"};
    return l;
}

// PrinterModelKey derives the key from the position here, so a model inserted in the middle shifts
// the keys of those after it.
const QStringList &PrinterModels()
{
    static const QStringList l{"DatecsFP3141T", "DatecsFP3530T", "DatecsFP550",  "DatecsFP77",  "Elite777",
                               "FPU550",        "IKS",           "Mariya301",    "Mini500",     "MiniFP",
                               "MiniFP4",       "MiniFP54",      "SamsungER350", "ShtrihM-FR-K"};
    return l;
}

const QStringList &NewCheckModeLines()
{
    static const QStringList l{"с обязательным выбором стола",
                               "с выбором выданных ключей",
                               "рецепция комплекса",
                               "станция внутри комплекса",
                               "продажа билетов",
                               "прокат",
                               "с обязательным выбором клиента",
                               "VIP-прокат",
                               "гости заведения"};
    return l;
}

const QStringList &CloseCheckModeLines()
{
    static const QStringList l{"при печати счета", "закрытие отмеченных чеков", "кассовое место"};
    return l;
}

const QStringList &CtrlModeLines()
{
    static const QStringList l{"игнорировать", "запрос", "запрет"};
    return l;
}

const QStringList &ClientInfoLines()
{
    static const QStringList l{"показывать доп.инфо. по клиенту", "показывать фото клиента",
                               "проверить проживание в отеле"};
    return l;
}

const QStringList &TableChoiceLines()
{
    static const QStringList l{"Графический", "Списком"};
    return l;
}

const QStringList &AssortOrderLines()
{
    static const QStringList l{"По наименованию", "По артикулу"};
    return l;
}

const QStringList &RoundTypeLines()
{
    static const QStringList l{"математическое", "отбрасыванием дробной части"};
    return l;
}

const QStringList &BaudRates()
{
    static const QStringList l{"4800", "9600", "14400", "19200", "38400", "57600", "115200"};
    return l;
}

const QStringList &ScaleTypes()
{
    static const QStringList l{"BTA", "Digi", "UNS-15T"};
    return l;
}

// CommutatorPreset tests these texts: the first must match in full, the second by its first six
// characters. Rewording them here needs the same change there.
const QStringList &CommutatorTypes()
{
    static const QStringList l{"SKE", "POS.UA, Mitec"};
    return l;
}

int PrinterModelKey(const QString &model)
{
    // indexOf gives -1 for an unlisted model, which the + 1 turns into 0. The comparison is
    // case-sensitive; "DatecsFP77" at index 3 gives 4.
    return int(PrinterModels().indexOf(model)) + 1;
}

int CtrlModeKey(int value)
{
    return value + 1;
}

QString CtrlModeValue(const QString &key)
{
    bool ok = false;
    const int k = key.trimmed().toInt(&ok);
    // A cleared editor (key 0) means "no control": mode 0, not the invalid -1.
    if (!ok || k < 1)
        return QStringLiteral("0");
    // There is no upper limit: "3" gives "2", and a larger key is passed on less one.
    return QString::number(k - 1);
}

int TableChoiceKey(const QString &value)
{
    return value == QLatin1String("Graphic") ? 1 : 2;
}

QString TableChoiceValue(int key)
{
    // Keys 0 and 2 both give an empty string, which TableChoiceKey reads back as 2.
    return key == 1 ? QStringLiteral("Graphic") : QString();
}

int AssortOrderKey(const QString &value)
{
    return value == QLatin1String("onArticle") ? 2 : 1;
}

QString AssortOrderValue(int key)
{
    // Key 0 gives "onArticle" as well, since just key 1 is saved as empty.
    return key == 1 ? QString() : QStringLiteral("onArticle");
}

int RoundTypeKey(const QString &value)
{
    return value == QLatin1String("TRUNC") ? 2 : 1;
}

QString RoundTypeValue(int key)
{
    // Any key but 2 falls back to "ROUND", the same default that DbParameters holds.
    return key == 2 ? QStringLiteral("TRUNC") : QStringLiteral("ROUND");
}

QString CashLogin(const QString &login, const QString &builtInWord)
{
    // A login of blanks alone counts as empty; any other is returned untrimmed.
    return login.trimmed().isEmpty() ? builtInWord.toUpper() : login;
}

// Pass the result of CashLogin as the login, otherwise two empty fields give an empty password.
// With the built-in word "abc" the login becomes "ABC" and the password "abc".
QString CashPasswordFor(const QString &password, const QString &login)
{
    return password.trimmed().isEmpty() ? login.toLower() : password;
}

bool CommutatorPreset(const QString &type, QString &start, QString &stop, QString &check)
{
    if (type == QLatin1String("SKE")) {
        start = QStringLiteral("AT DEV? ON#(13)#(10)");
        stop = QStringLiteral("AT DEV? OFF#(13)#(10)");
        check = QStringLiteral("AT DEV?#(63)#(13)#(10)");
        return true;
    }
    if (type.left(6) == QLatin1String("POS.UA")) {
        start = QStringLiteral("#(164)#(13)#(?)#(1)");
        stop = QStringLiteral("#(164)#(13)#(?)#(0)");
        check = QStringLiteral("#(164)#(14)#(?)");
        return true;
    }
    // The three outputs are left untouched here, so the caller's own templates survive an unknown
    // type.
    return false;
}

const std::vector<std::pair<QString, QString>> &DbParameters()
{
    // A vector of pairs keeps the written order, which a sorted map would lose. With the default
    // formula, a document of 110 including 10 of service at 50 percent gives (110-10)*50/100+10 =
    // 60.
    static const std::vector<std::pair<QString, QString>> p = {
        {"DB_ID", ""},
        {"SERVICE ID", "0"},
        {"DEPOSIT ID", "0"},
        {"ROUND TYPE", "ROUND"},
        {"SERVICE FROM ORIGIN", ""},
        {"ROUND DIGITS", "2"},
        {"PAYMENT FORMULA", "(:SUM_DOC-:SUM_SERV)*:PAY_PRC/100+:SUM_SERV"},
        // The tax group a new goods group starts with.
        {"DEFAULT TAX GROUP", ""},
    };
    return p;
}

} // namespace ConfigValues
