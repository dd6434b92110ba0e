#include "core/NumberHelpers.h"

#include "core/ExprEval.h"
#include "core/GeneralUtils.h"
#include "core/LocaleText.h"
#include "core/StringUtils.h"
#include "core/UiServices.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QLocale>

namespace
{

QString thousandSeparatorToDrop()
{
    const QChar sep = ProgramFormatSettings().thousandSeparator;
    // A '.' or ',' separator would eat the decimal point that ',' has just become.
    if (sep.isNull() || sep == u'.' || sep == u',')
        return QString();
    return QString(sep);
}

// Word tables of one language; every word carries its trailing blank when used.
struct Words {
    QStringList teens;          // 10..19
    QStringList hundreds;       // 1..9
    QStringList tens;           // 2..9 (index 0 = 2)
    QStringList units;          // 1..9, feminine
    QStringList unitsMasculine; // 1..2
    QStringList plural;         // genitive plural: thousand, million, billion
    QStringList few;            // genitive singular (2-4)
    QStringList one;            // nominative singular (1)
    QString minus;
};

const Words &wordsFor(bool ukrainian)
{
    static const Words uk{
        {"десять", "одинадцять", "дванадцять", "тринадцять", "чотирнадцять", "п'ятнадцять", "шiстнадцять",
         "сiмнадцять", "вiсiмнадцять", "дев'ятнадцять"},
        {"сто", "двiстi", "триста", "чотириста", "п'ятсот", "шiстсот", "сiмсот", "вiсiмсот", "дев'ятсот"},
        {"двадцять", "тридцять", "сорок", "п'ятдесят", "шiстьдесят", "сiмдесят", "вiсiмдесят", "дев'яносто"},
        {"одна", "двi", "три", "чотири", "п'ять", "шiсть", "сiм", "вiсiм", "дев'ять"},
        {"один", "два"},
        {"тисяч", "мiлiонiв", "мiлiардiв"},
        {"тисячi", "мiлiона", "мiлiарда"},
        {"тисяча", "мiлiон", "мiлiард"},
        "мiнус"};
    static const Words ru{
        {"десять", "одиннадцать", "двенадцать", "тринадцать", "четырнадцать", "пятнадцать", "шестнадцать",
         "семнадцать", "восемнадцать", "девятнадцать"},
        {"сто", "двести", "триста", "четыреста", "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот"},
        {"двадцать", "тридцать", "сорок", "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"},
        {"одна", "две", "три", "четыре", "пять", "шесть", "семь", "восемь", "девять"},
        {"один", "два"},
        {"тысяч", "миллионов", "миллиардов"},
        {"тысячи", "миллиона", "миллиарда"},
        {"тысяча", "миллион", "миллиард"},
        "минус"};
    return ukrainian ? uk : ru;
}

// The first group of the integer digits may be shorter than three; it is read as if filled with
// zeros in front.
QString padGroup(const QString &group)
{
    return QString(3 - group.size(), u'0') + group;
}

// Words of the integer digits (at most 12), each word followed by a blank.
QString integerWords(const QString &digits, const Words &w)
{
    QString out;
    auto add = [&](const QString &word) { out += word + u' '; };
    const int len = int(digits.size());
    const int groups = (len + 2) / 3;
    int pos = 0;
    for (int g = 0; g < groups; ++g) {
        const int width = (g == 0) ? len - (groups - 1) * 3 : 3;
        const QString group = padGroup(digits.mid(pos, width));
        pos += width;
        const int level = groups - 1 - g; // 0 units, 1 thousands, 2 millions, 3 billions
        const int h = group[0].digitValue(), t = group[1].digitValue(), u = group[2].digitValue();
        if (h > 0)
            add(w.hundreds[h - 1]);
        if (t == 1) {
            add(w.teens[u]);
        } else {
            if (t >= 2)
                add(w.tens[t - 2]);
            if (u > 0)
                add((level >= 2 && u <= 2) ? w.unitsMasculine[u - 1] : w.units[u - 1]);
        }
        if (level > 0 && group != QLatin1String("000")) {
            const int name = level - 1;
            if (u == 1 && t != 1)
                add(w.one[name]);
            else if (u >= 2 && u <= 4 && t != 1)
                add(w.few[name]);
            else
                add(w.plural[name]);
        }
    }
    return out;
}

// The amount's absolute value in whole minor units, as a document prints it: first to 15 significant
// digits, then to two decimals with a half rounded up, so that 1.005 (stored a hair below in binary)
// prints 01 like the value typed. Nothing when the integer part has 13 digits or more, or the
// amount is no finite number.
std::optional<qint64> amountInCents(double amount)
{
    const double a = std::fabs(amount);
    if (!std::isfinite(a) || a >= 1e13)
        return std::nullopt;
    const int intDigits = a < 1 ? 1 : int(std::floor(std::log10(a))) + 1;
    const QString s = QString::number(a, 'f', std::max(15 - intDigits, 3));
    const qsizetype dot = s.indexOf(u'.');
    qint64 cents = (s.left(dot) + s.mid(dot + 1, 2)).toLongLong();
    if (s.at(dot + 3) >= u'5')
        ++cents;
    if (cents >= qint64(1e14))
        return std::nullopt;
    return cents;
}

} // namespace

QString EvalNumberText(const QString &text)
{
    QString t = text;
    t.replace(u',', u'.');
    const QString thousands = thousandSeparatorToDrop();
    if (!thousands.isEmpty())
        t.remove(thousands);
    if (t.trimmed().isEmpty())
        t = QStringLiteral("0");
    try {
        // A quoted text is no number: it gets the same error as letters typed bare.
        return ExprValue::fromNumber(EvaluateExpression(t).toNumber()).toText();
    } catch (const EExpression &) {
        ShowError(GetLocaleText(QStringLiteral("system"), 4, QStringLiteral("Неверный формат числа.")));
    }
    return QStringLiteral("0");
}

bool AmountWithinBounds(double amount)
{
    return std::isfinite(amount) && std::fabs(amount) <= kMaxTypedAmount;
}

QString AmountTooLargeText(const QString &fieldCaption)
{
    return QStringLiteral("Поле «%1»: сумма не может быть больше %2.")
        .arg(fieldCaption, QLocale().toString(kMaxTypedAmount, 'f', 2));
}

bool AmountInCents(double amount)
{
    // A whole number of cents, divided by 100, gives back the very double the typed amount was read as
    // (both are the double nearest to the same decimal); a tolerance on amount * 100 cannot tell cents
    // apart where a double holds fewer than eight binary places after the point (above 134 217 728).
    if (!std::isfinite(amount) || std::fabs(amount) > 9.0e13)
        return false;
    const auto cents = std::llround(amount * 100);
    return static_cast<double>(cents) / 100 == amount;
}

QString AmountNotInCentsText(const QString &fieldCaption)
{
    return QStringLiteral("Поле «%1»: сумма указывается с точностью до копейки (не больше двух знаков после "
                          "запятой).")
        .arg(fieldCaption);
}

QString NormalizeNumberText(const QString &text)
{
    const QChar thousands = ProgramFormatSettings().thousandSeparator;
    QString r;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9')
            r += c;
        else if (c == u',' || c == u'.')
            r += u'.';
        else if (c == u'-')
            r += c;
        else if (!thousands.isNull() && c == thousands)
            continue;
        else
            break;
    }
    return r.isEmpty() ? QStringLiteral("0") : r;
}

QString AmountInWords(double amount, const QString &currency, const QString &minorUnit, bool ukrainian)
{
    const Words &w = wordsFor(ukrainian);
    const std::optional<qint64> cents = amountInCents(amount);
    if (!cents) {
        MessageBoxes().show(MsgKind::Information, QStringLiteral("  Слишком большое число "), QString(),
                            QMessageBox::Cancel, QMessageBox::Cancel);
        return QString();
    }
    const QString digits = QString::number(*cents / 100);
    const QString decimals = StrPadL(QString::number(*cents % 100), u'0', 2);

    QString words = integerWords(digits.toLongLong() == 0 ? QString() : digits, w);
    if (amount < 0 && (digits.toLongLong() != 0 || decimals != QLatin1String("00")))
        words.prepend(w.minus + u' ');

    QString curr = currency;
    if (curr.isEmpty() && ukrainian) {
        const int lastTwo = int(digits.right(2).toInt());
        const int last = lastTwo % 10;
        if (last == 1 && lastTwo != 11)
            curr = QStringLiteral("гривня");
        else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
            curr = QStringLiteral("гривнi");
        else
            curr = QStringLiteral("гривень");
    }
    QString result = words + curr + u' ' + decimals + u' ' + minorUnit;
    if (!result.isEmpty())
        result[0] = result[0].toUpper();
    return result;
}
