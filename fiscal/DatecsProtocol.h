#pragma once

#include "fiscal/ComPort.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The low-level frame of the Datecs printers (docs/fiscal-serial-protocol.md):
//   host:    01 LEN SEQ CMD DATA 05 BCC 03
//   printer: 01 LEN SEQ CMD DATA 04 STATUS(6) 05 BCC 03
// LEN is 20h plus the count of bytes from LEN to 05 inclusive, BCC the sum of those bytes written as four
// hexadecimal nibbles each plus 30h. While it works the printer sends SYN (16h) every 60 ms; a frame it
// cannot read is answered with NAK (15h). A request repeated with the sequence number of the last one is
// answered from the last reply without being carried out again.
namespace DatecsWire
{

constexpr char Preamble = 0x01;
constexpr char Separator = 0x04;
constexpr char Postamble = 0x05;
constexpr char Terminator = 0x03;
constexpr char Nak = 0x15;
constexpr char Syn = 0x16;
constexpr int StatusSize = 6;
// The largest data field either way: the printers take at most 213 bytes from the host.
constexpr int MaxRequestData = 213;
constexpr int MaxReplyData = 0xFF - 0x20 - 4 - 1 - StatusSize;

// Status bits: (byte, bit) of the six status bytes as the maker's protocol descriptions lay them out (bit 7
// of every byte is always set on the wire). Bits marked "error" there make a command fail; the others are
// states and warnings.
struct TStatusBit {
    int byte, bit;
};
constexpr TStatusBit SyntaxError{0, 0}, InvalidCommand{0, 1}, ClockNotSet{0, 2}, NoDisplay{0, 3},
    PrintFault{0, 4}, GeneralError{0, 5}, CoverOpen{0, 6}, Overflow{1, 0}, NotAllowed{1, 1}, RamReset{1, 2},
    LowBattery{1, 3}, RefundOpen{1, 4}, NoPaper{2, 0}, LowPaper{2, 1}, FiscalReceiptOpen{2, 3},
    ServiceReceiptOpen{2, 5}, FmStoreError{4, 0}, UicSet{4, 1}, IdsSet{4, 2}, FmNearlyFull{4, 3},
    FmFull{4, 4}, FmGeneralError{4, 5}, FmReadOnly{5, 0}, FmFormatted{5, 1}, FmLastStoreFailed{5, 2},
    FiscalMode{5, 3}, TaxRatesSet{5, 4};
// The CIS family (FP-3530T) lays out these bits otherwise: 1.3 a return receipt open, 1.4 the RAM's content
// crashed, 1.5 the cover open, 2.2 the journal tape ended, 4.2 no fiscal memory block. Its failing bits: those
// its own status table marks as errors (0.0, 0.1, 0.4, 1.1, 1.2, 1.4 with 0.5; 4.0, 4.4, 5.0 with 4.5) and
// 1.0, 1.5, 2.0 and 2.2; no customer display (0.3), 1.3 and 4.2 fail nothing.
constexpr TStatusBit CisReturnOpen{1, 3}, CisRamCrash{1, 4}, CisCoverOpen{1, 5}, CisNoJournalTape{2, 2},
    CisNoFiscalMemory{4, 2};
void SetStatusBit(QByteArray &status, TStatusBit bit);
// The status of a fiscalised printer at rest: IDs and UIC set, memory formatted, fiscal mode, tax rates set.
QByteArray FiscalisedStatus();

struct TFrame {
    quint8 seq = 0;
    quint8 cmd = 0;
    QByteArray data;
    QByteArray status; // replies only: the six status bytes
};

enum class Scan { Incomplete, Frame, Bad };

// Encodes a frame; data longer than the frame can hold is cut to the limit.
QByteArray EncodeRequest(quint8 seq, quint8 cmd, const QByteArray &data);
QByteArray EncodeReply(quint8 seq, quint8 cmd, const QByteArray &data, const QByteArray &status);

// Takes the first frame off the front of the buffer. Bytes before a preamble (SYN, NAK, noise) are left for
// the caller to look at with LeadingBytes; a damaged frame (bad length, separator, terminator or checksum)
// gives Bad and its preamble is dropped so that scanning resumes after it.
Scan TakeRequest(QByteArray &buffer, TFrame &out);
Scan TakeReply(QByteArray &buffer, TFrame &out);
// Removes and returns the bytes before the first preamble.
QByteArray LeadingBytes(QByteArray &buffer);

} // namespace DatecsWire

// An amount of a printer's answer as hundredths. The printers give amounts in one of two forms, by model
// and firmware: with a decimal point ("123.00") or as whole hundredths ("12300", "+12300"); a number with a
// point is read as it stands, one without as hundredths. Nothing when the text is no number.
std::optional<qint64> DatecsHundredths(const QString &text);

// The answer of one command: the six status bytes (bit 7 cleared) and the data, split at commas.
struct TDatecsAnswer {
    bool answered = false; // false: no reply after every attempt
    QByteArray status = QByteArray(DatecsWire::StatusSize, '\0');
    QByteArray data;
    QStringList fields() const;
    bool statusBit(int byte, int bit) const
    {
        return byte < status.size() && (quint8(status[byte]) >> bit & 1);
    }
    bool statusBit(DatecsWire::TStatusBit b) const { return statusBit(b.byte, b.bit); }
    // The printer is of the maker's CIS family (FP-3530T), whose status bits 1.3-1.5 and 4.2 mean otherwise.
    bool cis = false;
    // No answer, or any error bit of the published layout (the general error bits included; the CIS family's
    // own list on the FP-3530T).
    bool failed() const;
};

// The host side: one command at a time over the serial port, with the wait and repeat rules of the frame.
class TDatecsLink
{
public:
    struct Timing {
        int attempts = 3;         // sends of one frame, the first included
        int replyTimeoutMs = 500; // silence after which the frame is sent again
        int busyLimitMs = 60000;  // SYNs extend the wait up to this much in all
    };
    TDatecsLink();
    ~TDatecsLink();

    // Opens the port of a setting ("1", "COM1" or a device path) at a baud rate.
    bool open(const QString &portSetting, int baudRate);
    // A printer in the same process: every frame goes to wire, whose return is what came back (the
    // simulator driven without a serial line).
    using Wire = std::function<QByteArray(const QByteArray &)>;
    void openInProcess(Wire wire);
    void close();
    bool isOpen() const { return m_wire || (m_port && m_port->isOpen()); }
    QString errorString() const { return m_port ? m_port->errorString() : QString(); }
    Timing timing;
    // The printer is of the maker's CIS family: its answers' status bits are read in that family's layout.
    bool cis = false;

    // Sends one command and waits for its reply. A NAK, a damaged reply or silence sends the same frame
    // (same sequence number) again, up to timing.attempts sends; then the answer is not answered.
    TDatecsAnswer execute(quint8 cmd, const QByteArray &data = {});
    // Frames sent, repeats included (for tests and the benchmark).
    int framesSent() const { return m_framesSent; }
    // The printer keeps the sequence number of the last frame it took, across runs of the program: a frame
    // of the same number is answered from its last reply and not carried out. A run therefore starts with
    // a harmless status request (statusData its data), sent before the first command until one is
    // answered; after it every command carries a number the printer did not take last.
    void primeBeforeFirstCommand(const QByteArray &statusData);
    // Sends that status request now, when one is due.
    void prime();

private:
    TDatecsAnswer send(quint8 cmd, const QByteArray &data);
    std::unique_ptr<TComPort> m_port;
    Wire m_wire;
    std::optional<QByteArray> m_prime;
    quint8 m_seq = 0x7F;
    int m_framesSent = 0;
};
