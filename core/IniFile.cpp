/*
 * Reads an ini file into memory in the constructor, answers lookups from there and writes the
 * whole content back on request. The text passes through decoding and a line parser into a vector
 * of sections, each with its entries in file order, and the section lookup is shared by reading
 * and writing. Changes stay in memory until save() is called. StrToIntChecked stands apart as the
 * strict number reader behind readInteger.
 */
#include "core/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <optional>
#include <unordered_map>

// Strict at the end: "12 " and "12a" are refused, though leading blanks are skipped. The sign
// comes before the hexadecimal prefix, so "-$10" gives -16.
std::optional<int> StrToIntChecked(const QString &text)
{
    QString t = text;
    int i = 0;
    while (i < t.size() && t.at(i).isSpace())
        ++i;
    t = t.mid(i);
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return std::nullopt;
    // Each character is checked here because toLongLong alone would accept more, such as a second
    // sign in "--5" or blanks at the end.
    for (QChar c : t) {
        const bool ok = base == 10
                            ? (c >= u'0' && c <= u'9')
                            : ((c >= u'0' && c <= u'9') || (c.toLower() >= u'a' && c.toLower() <= u'f'));
        if (!ok)
            return std::nullopt;
    }
    bool ok = false;
    // Parsed in 64 bits so that values just outside the int range can be recognised below; digits
    // too many even for that clear ok.
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    const qlonglong s = negative ? -v : v;
    // "$FFFFFFFF" gives -1 and "$80000000" gives INT_MIN. With a minus sign the value must fit as
    // a signed number, so "-$FFFFFFFF" is refused, as is the decimal 4294967295.
    if (base == 16 && !negative && v <= 0xFFFFFFFFLL && v > 0x7FFFFFFFLL)
        return static_cast<int>(static_cast<quint32>(v)); // hexadecimal may name all 32 bits
    if (s < INT_MIN || s > INT_MAX)
        return std::nullopt;
    return static_cast<int>(s);
}

TIniFile::TIniFile(const QString &fileName) : m_fileName(fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Means the file could be opened at construction. A file that is there but unreadable counts
    // as not existing, and save() does not change the flag.
    m_exists = true;
    // The start-up file holds a few dozen settings and is read several times before the log-on window: a
    // huge one (a copy gone wrong, a planted file) is read only up to its bound, whole lines, and never
    // written back cut.
    const bool startupFile =
        QFileInfo(fileName).fileName().compare(QLatin1String("config.ini"), Qt::CaseInsensitive) == 0;
    QByteArray bytes;
    if (startupFile && f.size() > kStartupFileMaxBytes) {
        m_truncated = true;
        bytes = f.read(kStartupFileMaxBytes);
        // Cuts back to the last complete line, which also keeps a UTF-8 character from being split
        // and the text from being taken for Windows-1251. Without any line break nothing is left.
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    } else {
        bytes = f.readAll();
    }
    // A byte order mark left in place would stand before the first '[' and hide that section
    // header.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.mid(3);
    // Stateless makes an incomplete character at the end count as an error instead of being held
    // back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder cp1251("windows-1251");
        text = cp1251.isValid() ? cp1251.decode(bytes) : QString::fromLatin1(bytes);
    }
    // Points into m_sections, so it must be set again after each push_back, which may move the
    // sections.
    Section *current = nullptr;
    // Keyed by the section's index, which stays valid when the vector grows; an address would not.
    std::unordered_map<qsizetype, QSet<QString>> seenKeys;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const int close = line.indexOf(u']');
            // "[Main]" has its bracket at 5, so four characters from position 1 are taken. Without
            // a closing bracket the rest of the line is the name.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // A header that occurs again continues the earlier section, so its keys are merged and
            // the first value still wins.
            current = findSection(name);
            if (!current) {
                m_sections.push_back({name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        const int eq = line.indexOf(u'=');
        // Lines before the first header, lines without '=' and lines with an empty key are
        // dropped. Only the first '=' separates: "a=b=c" gives key a and value b=c.
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        // One matching pair of quotes is removed, which lets a value keep blanks at its ends. The
        // size test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                                  (value.startsWith(u'\'') && value.endsWith(u'\''))))
            value = value.mid(1, value.size() - 2);
        // The first occurrence wins, as the Windows reader does; a hash of the section's keys keeps a long
        // section linear to read.
        QSet<QString> &seen = seenKeys[current - m_sections.data()];
        const QString folded = key.toCaseFolded();
        if (!seen.contains(folded)) {
            seen.insert(folded);
            current->entries.push_back({key, value});
        }
    }
}

bool TIniFile::exists() const
{
    return m_exists;
}

// The returned pointer is valid only until a section is added.
const TIniFile::Section *TIniFile::findSection(const QString &name) const
{
    for (const auto &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

TIniFile::Section *TIniFile::findSection(const QString &name)
{
    for (auto &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

bool TIniFile::valueExists(const QString &section, const QString &key) const
{
    if (const Section *s = findSection(section))
        for (const auto &e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QString TIniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    if (const Section *s = findSection(section))
        for (const auto &e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return e.value;
    return def;
}

int TIniFile::readInteger(const QString &section, const QString &key, int def) const
{
    // Checks presence first, so that an empty default text is not mistaken for a stored value.
    if (!valueExists(section, key))
        return def;
    return StrToIntChecked(readString(section, key, QString())).value_or(def);
}

QStringList TIniFile::readSection(const QString &section) const
{
    QStringList keys;
    if (const Section *s = findSection(section))
        for (const auto &e : s->entries)
            keys << e.key;
    return keys;
}

// A key found keeps its spelling and place and only its value changes; a new key goes to the end
// of its section and a new section to the end of the file.
void TIniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    Section *s = findSection(section);
    if (!s) {
        m_sections.push_back({section, {}});
        s = &m_sections.back();
    }
    for (auto &e : s->entries)
        if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
            e.value = value;
            return;
        }
    s->entries.push_back({key, value});
}

// The section stays even when its last key goes, and save() still writes its header.
void TIniFile::deleteKey(const QString &section, const QString &key)
{
    if (Section *s = findSection(section))
        std::erase_if(s->entries,
                      [&](const Entry &e) { return e.key.compare(key, Qt::CaseInsensitive) == 0; });
}

void TIniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

// Rebuilds the file from the sections in memory, so comment lines of the old file are not carried
// over.
bool TIniFile::save() const
{
    if (m_truncated)
        return false;
    QString text;
    for (const auto &s : m_sections) {
        text += u'[' + s.name + QStringLiteral("]\n");
        for (const auto &e : s.entries)
            text += e.key + u'=' + e.value + u'\n';
        text += u'\n';
    }
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.toUtf8());
    // An error in the write above makes commit() fail too, and the old file then stays in place.
    return f.commit();
}
