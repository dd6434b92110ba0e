#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class TComPort;

// One step of the Dallas/Maxim CRC-8 (reflected polynomial 0x8C, initial value 0).
void AddCrc(quint8 data, quint8 &crc);
quint8 Crc8(const QByteArray &bytes);

struct CommutatorSettings {
    QString commutatorType; // "SKE": text replies, hexadecimal channels; else byte replies
    int channelCnt = 0;     // channels of the first commutator; 0 = all on the first
    bool secondPortSet = false;
    bool useCrc = true;
    QString checkCmd;  // CnlCheckCmd: the state query whose SKE reply is DEVICE<n> ON/OFF
    QString checkCmd1; // CnlCheckCmd1: the state query of channels 9 and up, answered alike
    bool isCheckCmd(const QString &tmpl) const
    {
        return tmpl == checkCmd || (!checkCmd1.isEmpty() && tmpl == checkCmd1);
    }
    bool isSke() const { return commutatorType == QLatin1String("SKE"); }
};

namespace Commutator
{

constexpr int kMaxCommand = 1024;

// The channel as it is written into commands: hexadecimal (upper case) for SKE, else decimal.
QString ChannelText(int channel, bool ske);

// The bytes of a command template for a channel: "?" becomes the channel text, "#(n)" or "#(a+b)" one
// byte, any other character one byte of the single-byte code page; with a CRC the CRC-8 of every byte
// but the first is appended. Nothing (no command) for a malformed group or a command over 1024 bytes.
std::optional<QByteArray> BuildCommand(const QString &tmpl, int channel, bool ske, bool useCrc);

struct Reply {
    int result = -1;
    int messageId = 0; // a numbered message to show (checksum error, unknown command), 0 for none
};
// Decodes what a commutator answered within the reply window. No answer at all is a failure (-1).
Reply DecodeReply(const QByteArray &reply, bool ske, bool isCheckCmd, const QString &channelText);

} // namespace Commutator

// The two channel switches of the workstation and the command exchange with them.
class TCommutators
{
public:
    TCommutators(TComPort *outPort1, TComPort *outPort2) : m_port1(outPort1), m_port2(outPort2) {}

    void setSettings(const CommutatorSettings &s) { m_settings = s; }
    const CommutatorSettings &settings() const { return m_settings; }
    // How long replies are collected (1000 ms).
    void setReplyWindowMs(int ms) { m_replyWindowMs = ms; }

    // Builds and sends one command for a 0-based channel and returns the commutator's reply code, -1 on
    // failure. A port that is not open shows message 1001 with its name.
    int SendCmd(const QString &tmpl, int channel);

    // The raw bytes of the last reply (the shell's shared receive buffer).
    const QByteArray &lastReply() const { return m_reply; }

private:
    TComPort *m_port1;
    TComPort *m_port2;
    CommutatorSettings m_settings;
    int m_replyWindowMs = 1000;
    QByteArray m_reply;
};
