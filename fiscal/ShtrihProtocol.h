#pragma once

#include "fiscal/ComPort.h"
#include "fiscal/FiscalRegister.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

// The Shtrih-M frame and exchange (docs/fiscal-serial-protocol.md):
//   frame: STX (02h) LEN CMD DATA LRC; LEN counts CMD and DATA, LRC is the XOR of LEN, CMD and DATA;
//          a reply's DATA begins with the error code (0 success).
//   host ENQ (05h) -> printer NAK (15h): ready for a command; ACK (06h): it holds a reply not yet taken,
//          which follows; silence: ENQ again.
//   host frame -> printer ACK and, when done, the reply frame, which the host acknowledges with ACK; a frame
//          it cannot read is answered with NAK.
// The printer has no sequence numbers: a reply that was lost is fetched with ENQ (the printer still holds
// it), so a command is sent again only when the printer says it has none.
namespace ShtrihWire
{

constexpr char Stx = 0x02;
constexpr char Enq = 0x05;
constexpr char Ack = 0x06;
constexpr char Nak = 0x15;

struct TFrame {
    quint8 cmd = 0;
    QByteArray data;
};
enum class Scan { Incomplete, Frame, Bad };

QByteArray Encode(quint8 cmd, const QByteArray &data);
// Takes a frame off the front of the buffer (which must begin with STX).
Scan Take(QByteArray &buffer, TFrame &out);

// Little-endian integers of the protocol.
QByteArray Int(qint64 value, int bytes);
qint64 ReadInt(const QByteArray &bytes, int offset, int size);

} // namespace ShtrihWire

// The code the link gives when the printer does not answer.
constexpr int kShtrihNoAnswer = -1;

struct TShtrihAnswer {
    int code = kShtrihNoAnswer; // the printer's error code; kShtrihNoAnswer for no answer
    QByteArray data;            // after the error code
};

// The host side of the exchange.
class TShtrihLink
{
public:
    struct Timing {
        int attempts = 3;
        int byteTimeoutMs = 300;   // the wait for a control byte (NAK, ACK)
        int replyTimeoutMs = 3000; // the wait for a reply once the command is acknowledged
    };
    Timing timing;
    bool open(const QString &portSetting, int baudRate);
    void close();
    bool isOpen() const { return m_port && m_port->isOpen(); }
    TShtrihAnswer execute(quint8 cmd, const QByteArray &data);
    int framesSent() const { return m_framesSent; }

private:
    bool readByte(char &c, int timeoutMs);
    bool readFrame(ShtrihWire::TFrame &f, int timeoutMs);
    std::unique_ptr<TComPort> m_port;
    QByteArray m_in;
    int m_framesSent = 0;
};

// The printer's side over the simulated register: it answers ENQ, acknowledges frames, carries the
// commands out and holds each reply until the host acknowledges it. It keeps the printer's tables 10 to 15
// (value, range) for the slip layout.
class TShtrihWireRegister
{
public:
    explicit TShtrihWireRegister(TFiscalRegister &reg);
    QByteArray feed(const QByteArray &bytes);

    // Faults: the n-th command frame from now is answered with NAK; the reply to the n-th command is lost.
    int nakOnFrame = 0;
    int loseReplyOnFrame = 0;
    // When above 0, the printer takes the line's time at this baud rate (10 bits a byte) for every byte it
    // receives and sends, as a real line would.
    int paceBaud = 0;
    // The printer is busy printing for this many status polls (10h); meanwhile other commands get 50h.
    int printingPolls = 0;
    // The paper ran out while printing and was put back: the printer waits for B0h (other commands: 58h).
    bool paperStop = false;
    // The passwords the printer accepts: operators, administrator, tax inspector.
    quint32 operatorPassword = 1, adminPassword = 30, inspectorPassword = 0;

    struct TCell {
        qint64 value = 0, min = 0, max = 255;
    };
    // A printer table cell (table, row, field); cells not set read as 0 within [0..255].
    void setCell(int table, int row, int field, const TCell &cell);
    TCell cell(int table, int row, int field) const;
    int commandsDone() const { return m_done; }
    TFiscalRegister &reg() { return m_reg; }

private:
    QByteArray perform(const ShtrihWire::TFrame &f, quint8 &code);
    QByteArray carryOut(const ShtrihWire::TFrame &f, quint8 &code);
    TRegReply call(const QString &member, const QVariantList &args);
    static quint8 codeOf(const TRegReply &r);
    quint8 mode() const; // the mode byte of the status answers (10h, 11h)

    TFiscalRegister &m_reg;
    QByteArray m_in;
    QByteArray m_pending; // the reply frame not yet acknowledged
    QHash<quint64, TCell> m_cells;
    quint32 m_regSeq = 0;
    int m_done = 0;
    int m_lastTax = 1;
    int m_receiptOps = 0; // operations (sales, returns, discounts) registered in the open receipt
    int m_docNo = 0; // the through number of the printer's documents (receipts, cash in and out, reports)
};

// The printer is still printing the last command; it waits for the command to go on printing (B0h).
constexpr int kShtrihPrinting = 0x50;
constexpr int kShtrihAwaitingContinue = 0x58;
// The drawer holds less cash than a withdrawal asks.
constexpr int kShtrihNotEnoughCash = 0x46;

// The text of a printer error code (the ones the simulated printer gives; others: "Ошибка NNh").
QString ShtrihErrorText(int code);
