#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct ShellSettings;

// Normalises a raw card text: hexadecimal to decimal (when so configured), skipped characters, prefixes,
// postfixes and the club name. An empty result means the card was refused; a card that does not carry
// the club name shows message 1008 (with the card masked).
QString PrepareCardInfo(const QString &raw, const ShellSettings &s);
QString PrepareCardInfo(const QString &raw);

// Keys that a card reader or scanner working as a keyboard types: the digits and capital letters (and the
// other codes from 43 to 90), with no modifier held. Returns the character, or nothing.
std::optional<QChar> WedgeKeyChar(int qtKey, Qt::KeyboardModifiers modifiers);

// The end of a card typed by a keyboard-wedge reader: Enter (what such readers send after a card), or the
// key of the readers' packet terminator (a character code: 9 is Tab, 13 Enter, others by their character).
bool IsCardLineEnd(int qtKey, const QString &text, int terminator);

// Assembles packets from the bytes of a serial reader: a packet ends at the terminator byte or, when a
// fixed length is set, as soon as it holds that many characters. Bytes of 32 and below are skipped.
class ReaderPacketAssembler
{
public:
    void setTerminator(int code) { m_terminator = code; }
    void setFixedLength(int length) { m_fixedLength = length; }
    // Feeds one read. Returns the complete packet (the rest of this read is dropped) or nothing yet.
    std::optional<QString> feed(const QByteArray &bytes);
    const QString &pending() const { return m_buffer; }
    void clear() { m_buffer.clear(); }

private:
    bool lengthReached() const { return m_fixedLength > 0 && m_buffer.size() == m_fixedLength; }
    int m_terminator = 32;
    int m_fixedLength = 0;
    QString m_buffer;
};
