/*
 * Keeps named values in memory as "name=value" lines and mirrors them in one section of an ini
 * file. load comes first, since store relies on the closing entry it puts in saveChoices.
 */
#include "uikit/NamedLayouts.h"

#include "core/IniFile.h"
#include "core/LocaleText.h"

void TNamedLayouts::load(const QString &iniFile, const QString &section)
{
    entries.clear();
    names.clear();
    if (!iniFile.isEmpty()) {
        TIniFile ini(iniFile);
        for (const QString &k : ini.readSection(section)) {
            names << k;
            entries << k + "=" + ini.readString(section, k, QString());
        }
    }
    saveChoices = names;
    saveChoices << SystemText(165, "Новый");
}

std::optional<QString> TNamedLayouts::valueOf(const QString &name) const
{
    // Only the first "=" separates, so "a=b=c" gives "b=c" for the name "a".
    for (const QString &line : entries)
        if (line.section('=', 0, 0) == name)
            return line.mid(line.indexOf('=') + 1);
    return std::nullopt;
}

bool TNamedLayouts::store(const QString &iniFile, const QString &section, const QString &name,
                          const QString &value)
{
    if (!names.contains(name)) {
        names << name;
        // Inserted before the last entry, which stays at the end.
        saveChoices.insert(saveChoices.size() - 1, name);
    }
    // Runs backwards so that removing an entry does not shift those still to be visited.
    for (int i = entries.size() - 1; i >= 0; --i)
        if (entries[i].section('=', 0, 0) == name)
            entries.removeAt(i);
    entries << name + "=" + value;
    TIniFile ini(iniFile);
    ini.writeString(section, name, value);
    return ini.save();
}

QString TNamedLayouts::keyName(const QString &typed)
{
    return typed.trimmed().remove('=').remove('[').remove(']');
}
