#include "fiscal/DatecsProtocol.h"

namespace DatecsWire
{

namespace
{

QByteArray checksum(const QByteArray &bytes, qsizetype from, qsizetype to)
{
    quint32 sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += quint8(bytes[i]);
    sum &= 0xFFFF;
    QByteArray out(4, '0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(0x30 + ((sum >> (12 - 4 * i)) & 0xF));
    return out;
}

QByteArray frame(quint8 seq, quint8 cmd, const QByteArray &body)
{
    QByteArray f;
    f.reserve(body.size() + 10);
    f.append(Preamble);
    f.append(char(0x20 + 4 + body.size()));
    f.append(char(seq));
    f.append(char(cmd));
    f.append(body);
    f.append(Postamble);
    f.append(checksum(f, 1, f.size()));
    f.append(Terminator);
    return f;
}

// bodyMin: the least count of bytes between CMD and 05 (0 for a request, 7 for a reply).
Scan take(QByteArray &buffer, TFrame &out, bool reply)
{
    const qsizetype start = buffer.indexOf(Preamble);
    if (start < 0)
        return Scan::Incomplete;
    if (start > 0)
        return Scan::Incomplete; // the caller takes the leading bytes first
    if (buffer.size() < 2)
        return Scan::Incomplete;
    const int len = quint8(buffer[1]) - 0x20;
    const int minLen = reply ? 4 + 1 + StatusSize : 4;
    auto bad = [&] {
        buffer.remove(0, 1);
        return Scan::Bad;
    };
    if (len < minLen)
        return bad();
    const qsizetype total = 1 + len + 4 + 1;
    if (buffer.size() < total) {
        // A new preamble inside what should be this frame's fixed tail means a cut frame.
        return Scan::Incomplete;
    }
    const qsizetype post = len; // index of 05
    if (buffer[post] != Postamble || buffer[total - 1] != Terminator ||
        checksum(buffer, 1, post + 1) != buffer.mid(post + 1, 4))
        return bad();
    out = {};
    out.seq = quint8(buffer[2]);
    out.cmd = quint8(buffer[3]);
    if (reply) {
        const qsizetype sep = post - 1 - StatusSize;
        if (buffer[sep] != Separator)
            return bad();
        out.data = buffer.mid(4, sep - 4);
        out.status = buffer.mid(sep + 1, StatusSize);
    } else {
        out.data = buffer.mid(4, post - 4);
    }
    buffer.remove(0, total);
    return Scan::Frame;
}

} // namespace

void SetStatusBit(QByteArray &status, TStatusBit bit)
{
    if (status.size() < StatusSize)
        status.resize(StatusSize, '\0');
    status[bit.byte] = char(quint8(status[bit.byte]) | (1 << bit.bit));
}

QByteArray FiscalisedStatus()
{
    QByteArray st(StatusSize, '\0');
    for (TStatusBit b : {UicSet, IdsSet, FmFormatted, FiscalMode, TaxRatesSet})
        SetStatusBit(st, b);
    return st;
}

QByteArray EncodeRequest(quint8 seq, quint8 cmd, const QByteArray &data)
{
    return frame(seq, cmd, data.left(MaxRequestData));
}

QByteArray EncodeReply(quint8 seq, quint8 cmd, const QByteArray &data, const QByteArray &status)
{
    QByteArray st = status.left(StatusSize);
    st.resize(StatusSize, '\0');
    for (char &c : st)
        c = char(quint8(c) | 0x80);
    return frame(seq, cmd, data.left(MaxReplyData) + Separator + st);
}

Scan TakeRequest(QByteArray &buffer, TFrame &out)
{
    return take(buffer, out, false);
}

Scan TakeReply(QByteArray &buffer, TFrame &out)
{
    return take(buffer, out, true);
}

QByteArray LeadingBytes(QByteArray &buffer)
{
    qsizetype start = buffer.indexOf(Preamble);
    if (start < 0)
        start = buffer.size();
    const QByteArray lead = buffer.left(start);
    buffer.remove(0, start);
    return lead;
}

} // namespace DatecsWire

QStringList TDatecsAnswer::fields() const
{
    return QString::fromLatin1(data).split(QLatin1Char(','));
}

bool TDatecsAnswer::failed() const
{
    if (!answered)
        return true;
    using namespace DatecsWire;
    if (cis) {
        // The printer's own status table marks 0.0, 0.1, 0.4, 1.1, 1.2 and 1.4 as errors (0.5 set with any
        // of them) and 4.0, 4.4 and 5.0 as the fiscal memory's (4.5 set with any of them); with them fail
        // the bits that leave it unable to work: overflow, the cover open, no paper, the journal tape
        // ended. A return receipt open (1.3), no customer display (0.3) and 4.2 are states: they fail
        // nothing.
        for (TStatusBit b : {SyntaxError, InvalidCommand, PrintFault, GeneralError, Overflow, NotAllowed,
                             RamReset, CisRamCrash, CisCoverOpen, NoPaper, CisNoJournalTape, FmStoreError, FmFull,
                             FmGeneralError, FmReadOnly})
            if (statusBit(b))
                return true;
        return false;
    }
    // The error bits: syntax, invalid command, printing fault and the general error of byte 0; overflow,
    // not allowed, RAM reset and low battery of byte 1; no paper; the fiscal memory's errors of bytes 4-5.
    for (TStatusBit b : {SyntaxError, InvalidCommand, PrintFault, GeneralError, Overflow, NotAllowed, RamReset,
                         LowBattery, NoPaper, FmStoreError, FmFull, FmGeneralError, FmReadOnly, FmLastStoreFailed})
        if (statusBit(b))
            return true;
    return false;
}

std::optional<qint64> DatecsHundredths(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('+')))
        t.remove(0, 1);
    bool ok = false;
    if (t.contains(QLatin1Char('.'))) {
        const double v = t.toDouble(&ok);
        if (ok)
            return qRound64(v * 100);
        return std::nullopt;
    }
    const qint64 v = t.toLongLong(&ok);
    if (ok)
        return v;
    return std::nullopt;
}

TDatecsLink::TDatecsLink() = default;

TDatecsLink::~TDatecsLink() = default;

bool TDatecsLink::open(const QString &portSetting, int baudRate)
{
    m_wire = {};
    TComPort::LineSettings line = TComPort::plainLine();
    line.baudRate = baudRate > 0 ? baudRate : 9600;
    m_port = std::make_unique<TComPort>(QStringLiteral("datecs"), line);
    return m_port->open(portSetting);
}

void TDatecsLink::openInProcess(Wire wire)
{
    close();
    m_port.reset();
    m_wire = std::move(wire);
}

void TDatecsLink::close()
{
    if (m_port)
        m_port->close();
    m_wire = {};
}

void TDatecsLink::primeBeforeFirstCommand(const QByteArray &statusData)
{
    m_prime = statusData;
}

void TDatecsLink::prime()
{
    if (m_prime && isOpen() && send(0x4A, *m_prime).answered)
        m_prime.reset();
}

TDatecsAnswer TDatecsLink::execute(quint8 cmd, const QByteArray &data)
{
    prime();
    return send(cmd, data);
}

TDatecsAnswer TDatecsLink::send(quint8 cmd, const QByteArray &data)
{
    using namespace DatecsWire;
    m_seq = m_seq >= 0x7F ? 0x20 : m_seq + 1;
    QByteArray request = EncodeRequest(m_seq, cmd, data);
    TDatecsAnswer answer;
    answer.cis = cis;
    QByteArray buffer;
    QElapsedTimer busy;
    busy.start();
    int renumbered = 0;
    QByteArray wireReply; // what the in-process printer gave back to the last frame
    for (int attempt = 0; attempt < qMax(1, timing.attempts) && isOpen(); ++attempt) {
        buffer.clear();
        if (m_wire) {
            wireReply = m_wire(request);
        } else {
            m_port->clearBuffers();
            if (!m_port->write(request))
                break; // the port is gone: nothing will answer
        }
        ++m_framesSent;
        QElapsedTimer quiet;
        quiet.start();
        bool resend = false;
        while (!resend) {
            if (m_wire) {
                if (wireReply.isEmpty())
                    break; // nothing came back: as the reply time-out
                buffer.append(wireReply);
                wireReply.clear();
            } else {
                const int left = timing.replyTimeoutMs - int(quiet.elapsed());
                if (left <= 0)
                    break;
                if (!m_port->waitForReadyRead(left) && m_port->bytesAvailable() == 0)
                    continue;
                buffer.append(m_port->readAll());
            }
            for (;;) {
                const QByteArray lead = LeadingBytes(buffer);
                if (lead.contains(Nak)) {
                    resend = true; // the printer could not read the frame
                    break;
                }
                if (lead.contains(Syn)) {
                    if (busy.elapsed() < timing.busyLimitMs)
                        quiet.restart(); // still working on it
                }
                TFrame reply;
                const Scan s = TakeReply(buffer, reply);
                if (s == Scan::Incomplete)
                    break;
                if (s == Scan::Bad) {
                    resend = true;
                    break;
                }
                if (reply.seq == m_seq && reply.cmd != cmd && renumbered < 2) {
                    // The printer took an earlier frame of this number last and repeats its reply: the
                    // command was not carried out. It goes again under the next number.
                    ++renumbered;
                    m_seq = m_seq >= 0x7F ? 0x20 : m_seq + 1;
                    request = EncodeRequest(m_seq, cmd, data);
                    --attempt;
                    resend = true;
                    break;
                }
                if (reply.seq != m_seq || reply.cmd != cmd)
                    continue; // a late reply to an earlier frame
                answer.answered = true;
                answer.data = reply.data;
                answer.status = reply.status;
                for (char &c : answer.status)
                    c = char(quint8(c) & 0x7F);
                return answer;
            }
        }
    }
    return answer;
}
