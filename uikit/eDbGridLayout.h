#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// A text file of the INI kind as the grid layout files use it: sections and keys are found
// ignoring case, keep the order of the file, and values are written back without escaping
// (UTF-8). The filter dialog and the import master keep their own sections in the same file.
class GridIniFile
{
public:
    explicit GridIniFile(const QString &path);
    bool load();  // false when the file is missing or unreadable
    bool save() const;

    QString readString(const QString &section, const QString &key, const QString &def = QString()) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    void writeString(const QString &section, const QString &key, const QString &value);
    void deleteKey(const QString &section, const QString &key);
    QStringList keys(const QString &section) const; // in file order
    bool hasSection(const QString &section) const;

private:
    struct Entry {
        QString key, value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };
    Section *find(const QString &section);
    const Section *find(const QString &section) const;

    QString m_path;
    std::vector<Section> m_sections;
};

// A file name made of a window's caption: characters that cannot stand in a file name, and path
// separators, become "_", so that no caption leads outside the layout folder.
QString SafeLayoutName(const QString &name);
