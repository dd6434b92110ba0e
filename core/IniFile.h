#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <vector>

// A small ini file in the Windows manner: [Section] lines and Key=Value lines, sections and keys
// matched ignoring letter case, order kept as in the file. Read as UTF-8, or as Windows-1251 when the
// file is not valid UTF-8 (files carried over from older installations); written as UTF-8.
class TIniFile
{
public:
    explicit TIniFile(const QString &fileName);

    bool exists() const;
    // A "config.ini" larger than this is read only up to it (whole lines): truncated() tells, and save()
    // then refuses, so that nothing beyond is lost.
    static constexpr qint64 kStartupFileMaxBytes = 1024 * 1024;
    bool truncated() const { return m_truncated; }
    QString fileName() const { return m_fileName; }

    QString readString(const QString &section, const QString &key, const QString &def) const;
    // The integer of the value ("$" or "0x" hexadecimal accepted); def when missing or not a number.
    int readInteger(const QString &section, const QString &key, int def) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList readSection(const QString &section) const; // keys in file order

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void deleteKey(const QString &section, const QString &key);
    // Writes the file (through a new file renamed over the old one). False when it cannot be written.
    bool save() const;

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };
    bool m_truncated = false;
    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);

    QString m_fileName;
    std::vector<Section> m_sections;
    bool m_exists = false;
};

// Text to integer as the program reads numbers from settings: optional blanks before, an optional sign,
// decimal digits or "$"/"0x" hexadecimal, within 32 bits. Empty optional when it is not such a number.
std::optional<int> StrToIntChecked(const QString &text);
