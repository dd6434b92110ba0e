/*
 * Turns a command template and a channel number into bytes, exchanges them with a channel switch
 * over one of two ports, and reduces the answer to one integer. The functions of the namespace
 * hold no state; the object keeps the settings, the reply window and the last reply. Sending
 * blocks the caller for the whole window, because nothing in the loop recognises the end of a
 * reply.
 */
#include "shell/Commutator.h"

#include "core/DebugLog.h"
#include "core/UiServices.h"
#include "fiscal/ComPort.h"
#include "shell/ShellMessages.h"

#include <QElapsedTimer>
#include <QStringEncoder>

// Takes the bits lowest first and carries the running value in crc, so a sequence is summed by
// calling this byte after byte from 0. For example, data 0x01 with crc 0 gives 0x5E.
void AddCrc(quint8 data, quint8 &crc)
{
    for (int i = 0; i < 8; ++i) {
        // The bit must be taken before crc is shifted, or the wrong bit would decide the XOR.
        const bool mix = ((crc ^ data) & 1) != 0;
        crc >>= 1;
        if (mix)
            crc ^= 0x8C;
        data >>= 1;
    }
}

quint8 Crc8(const QByteArray &bytes)
{
    quint8 crc = 0;
    for (char c : bytes)
        AddCrc(static_cast<quint8>(c), crc);
    return crc;
}

namespace Commutator
{

QString ChannelText(int channel, bool ske)
{
    return ske ? QString::number(channel, 16).toUpper() : QString::number(channel);
}

namespace
{

std::optional<int> parseDecimal(const QString &s)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// The value of a group's content "(n)" or "(a+b)".
std::optional<int> groupValue(const QString &content)
{
    // The content arrives without its closing bracket: "(10+3" gives 13 and "(5" gives 5. An empty
    // operand, as in "(5+", is no number and fails the group.
    if (!content.startsWith(QLatin1Char('(')))
        return std::nullopt;
    const QString inner = content.mid(1);
    const QStringList parts = inner.split(QLatin1Char('+'));
    if (parts.size() > 2)
        return std::nullopt;
    int sum = 0;
    for (const QString &p : parts) {
        const auto v = parseDecimal(p);
        if (!v)
            return std::nullopt;
        sum += *v;
    }
    return sum;
}

} // namespace

std::optional<QByteArray> BuildCommand(const QString &tmpl, int channel, bool ske, bool useCrc)
{
    QString text = tmpl;
    // The channel is put in before groups are evaluated, so "#(?+48)" for decimal channel 5
    // becomes the byte 53. For an SKE channel 10 the same group would read "A+48" and the command
    // would be refused.
    text.replace(QLatin1Char('?'), ChannelText(channel, ske));

    QStringEncoder encoder("windows-1251");
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('#')) {
            const qsizetype close = text.indexOf(QLatin1Char(')'), i + 1);
            if (close < 0)
                return std::nullopt;
            const auto v = groupValue(text.mid(i + 1, close - i - 1));
            if (!v)
                return std::nullopt;
            // Only the low eight bits are sent: a sum of 300 goes out as 44.
            out.append(static_cast<char>(*v & 0xFF));
            i = close;
        } else {
            const QByteArray b = encoder.encode(QStringView(text).mid(i, 1));
            out.append(b.isEmpty() ? QByteArray("?") : b);
        }
        if (out.size() > kMaxCommand)
            return std::nullopt;
    }
    if (useCrc) {
        quint8 crc = 0;
        for (qsizetype i = 1; i < out.size(); ++i)
            AddCrc(static_cast<quint8>(out.at(i)), crc);
        out.append(static_cast<char>(crc));
        // Checked again because a command of exactly 1024 bytes passes the loop and grows to 1025
        // with its CRC.
        if (out.size() > kMaxCommand)
            return std::nullopt;
    }
    return out;
}

// SKE replies must match the whole text, line end included: a state query for channel 10 expects
// "DEVICEA ON". Anything else leaves the result at -1.
Reply DecodeReply(const QByteArray &reply, bool ske, bool isCheckCmd, const QString &channelText)
{
    Reply r;
    if (ske) {
        const QByteArray ch = channelText.toLatin1();
        if (isCheckCmd) {
            if (reply == "DEVICE" + ch + " ON\r\n")
                r.result = 1;
            else if (reply == "DEVICE" + ch + " OFF\r\n")
                r.result = 0;
        } else if (reply == "OK\r\n") {
            r.result = 1;
        }
        return r;
    }
    // A silent commutator (absent, switched off) has not carried out the command.
    if (reply.isEmpty())
        return r;
    if (reply.size() == 1) {
        r.result = static_cast<quint8>(reply.at(0));
        return r;
    }
    // A second byte of 0x0F marks an error, whose code is returned negated: code 2 gives -2 and
    // message 1016. Code 1 gives -1, the same result as silence, and only messageId tells them
    // apart.
    if (static_cast<quint8>(reply.at(1)) == 0x0F) {
        if (reply.size() < 3)
            return r; // an error reply without its code
        const int code = static_cast<quint8>(reply.at(2));
        r.result = -code;
        if (code == 1)
            r.messageId = 1015;
        else if (code == 2)
            r.messageId = 1016;
        return r;
    }
    r.result = static_cast<quint8>(reply.at(1));
    return r;
}

} // namespace Commutator

int TCommutators::SendCmd(const QString &tmpl, int channel)
{
    TComPort *port = m_port1;
    // With 8 channels on the first switch and a second port set, channel 10 becomes channel 2 of
    // the second. Without a second port the number stays as it is and goes to the first.
    if (m_settings.channelCnt > 0 && channel >= m_settings.channelCnt && m_settings.secondPortSet) {
        port = m_port2;
        channel -= m_settings.channelCnt;
    }
    if (!port || !port->isOpen()) {
        const QString name = port ? port->displayName() : QString();
        MessageBoxes().show(MsgKind::Information, ShellMessage(1001) + QLatin1Char(' ') + name, QString(),
                            QMessageBox::Ok, QMessageBox::Ok);
        return -1;
    }
    const bool ske = m_settings.isSke();
    const QString channelText = Commutator::ChannelText(channel, ske);
    const auto bytes = Commutator::BuildCommand(tmpl, channel, ske, m_settings.useCrc);
    if (!bytes) {
        WriteDebug(QStringLiteral("malformed commutator command ") + tmpl);
        return -1;
    }

    // Bytes left from an earlier exchange would otherwise be decoded as the answer to this
    // command.
    port->clearBuffers();
    m_reply.clear();
    if (!port->write(*bytes)) {
        port->clearBuffers();
        return -1;
    }
    // The device answers in real time, whatever clock the logic runs on.
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        m_reply.append(port->readAll());
        const qint64 left = m_replyWindowMs - elapsed.elapsed();
        if (left <= 0)
            break;
        port->waitForReadyRead(static_cast<int>(qMin<qint64>(left, 100)));
    }
    m_reply.append(port->readAll());
    WriteDebug(QString::fromLatin1(m_reply));

    // The check-command test needs the template as configured, before substitution, while the
    // channel text is the one already reduced for the second port.
    const auto reply = Commutator::DecodeReply(m_reply, ske, m_settings.isCheckCmd(tmpl), channelText);
    if (reply.messageId)
        MessageBoxes().show(MsgKind::Information, ShellMessage(reply.messageId), QString(), QMessageBox::Ok,
                            QMessageBox::Ok);
    port->clearBuffers();
    return reply.result;
}
