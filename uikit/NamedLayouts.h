#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a window keeps by name as "name=value" keys of one section of a grid's layout file (the grid's named
// filters and its import templates): the names, their entries and the save menu's choices.
struct TNamedLayouts {
    QStringList entries;     // "name=value"
    QStringList names;       // in the file's order, new ones last
    QStringList saveChoices; // the names, then "Новый"

    void load(const QString &iniFile, const QString &section);
    std::optional<QString> valueOf(const QString &name) const;
    // Keeps the value under the name (a new name joins the lists) and writes it to the file; false when the
    // file cannot be written.
    bool store(const QString &iniFile, const QString &section, const QString &name, const QString &value);
    // A typed name made fit for a key of the layout file: trimmed, without "=" (which ends a key) and the
    // brackets that start a section.
    static QString keyName(const QString &typed);
};
