/*
 * Holds the three hall map colours as integers and converts them to and from a semicolon-separated
 * text and Qt colours. read() fetches the stored text and passes it to parse() over defaults(),
 * while format() builds the text that parse() accepts.
 */
#include "core/TableColors.h"

#include "core/PrgSettings.h"
#include "core/StringUtils.h"
#include "core/UnitOfWork.h"

TTableColors TTableColors::defaults()
{
    TTableColors c;
    c.colors = {Settings::NormalColor, Settings::ReservedColor, Settings::OccupiedColor};
    return c;
}

TTableColors TTableColors::parse(const QString &value, const TTableColors &base, bool *valid)
{
    TTableColors c = base;
    bool ok = false;
    QStringList parts;
    // With another number of parts, ok stays false and the base is returned whole. "1;x;3" sets
    // the first colour to 1, then stops.
    if (StrSplitToArray(value, QLatin1Char(';'), parts, 15) == 3) {
        for (size_t i = 0; i < 3; ++i) {
            const int v = parts.at(int(i)).trimmed().toInt(&ok);
            if (!ok)
                break;
            c.colors[i] = v;
        }
    }
    if (valid)
        *valid = ok;
    return c;
}

TTableColors TTableColors::read(bool *stored)
{
    const auto row = Db::SelectOne(
        QStringLiteral("select param_value from cfg_parameters where param_name = 'TABLE COLORS'"));
    if (stored)
        *stored = row.has_value();
    if (!row)
        return defaults();
    return parse(row->value(QStringLiteral("param_value")).toString());
}

QString TTableColors::format() const
{
    return QStringLiteral("%1;%2;%3").arg(colors[0]).arg(colors[1]).arg(colors[2]);
}

QColor TTableColors::toColor(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Red 255, green 128, blue 0 gives 255 + 32768 = 33023; alpha is dropped.
int TTableColors::fromColor(const QColor &c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}
