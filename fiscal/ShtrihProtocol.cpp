#include "fiscal/ShtrihProtocol.h"

#include "core/Rounding.h"
#include "fiscal/ReceiptMath.h"

#include <QDate>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace ShtrihWire
{

QByteArray Encode(quint8 cmd, const QByteArray &data)
{
    const QByteArray body = QByteArray(1, char(cmd)) + data.left(254);
    QByteArray f;
    f.append(Stx);
    f.append(char(body.size()));
    f.append(body);
    quint8 lrc = quint8(body.size());
    for (char c : body)
        lrc ^= quint8(c);
    f.append(char(lrc));
    return f;
}

Scan Take(QByteArray &buffer, TFrame &out)
{
    if (buffer.isEmpty() || buffer[0] != Stx)
        return buffer.isEmpty() ? Scan::Incomplete : Scan::Bad;
    if (buffer.size() < 2)
        return Scan::Incomplete;
    const int len = quint8(buffer[1]);
    if (len < 1) {
        buffer.remove(0, 2);
        return Scan::Bad;
    }
    if (buffer.size() < 2 + len + 1)
        return Scan::Incomplete;
    quint8 lrc = quint8(len);
    for (int i = 0; i < len; ++i)
        lrc ^= quint8(buffer[2 + i]);
    const bool good = lrc == quint8(buffer[2 + len]);
    if (good) {
        out.cmd = quint8(buffer[2]);
        out.data = buffer.mid(3, len - 1);
    }
    buffer.remove(0, 2 + len + 1);
    return good ? Scan::Frame : Scan::Bad;
}

QByteArray Int(qint64 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        out[i] = char((quint64(value) >> (8 * i)) & 0xFF);
    return out;
}

qint64 ReadInt(const QByteArray &bytes, int offset, int size)
{
    quint64 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | quint8(offset + i < bytes.size() ? bytes[offset + i] : 0);
    return qint64(v);
}

} // namespace ShtrihWire

using namespace ShtrihWire;

// ---- host ----

bool TShtrihLink::open(const QString &portSetting, int baudRate)
{
    TComPort::LineSettings line = TComPort::plainLine();
    line.baudRate = baudRate > 0 ? baudRate : 9600;
    m_port = std::make_unique<TComPort>(QStringLiteral("shtrih"), line);
    m_in.clear();
    return m_port->open(portSetting);
}

void TShtrihLink::close()
{
    if (m_port)
        m_port->close();
}

bool TShtrihLink::readByte(char &c, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (m_in.isEmpty()) {
        const int left = timeoutMs - int(t.elapsed());
        if (left <= 0 || !isOpen())
            return false;
        if (m_port->waitForReadyRead(left) || m_port->bytesAvailable() > 0)
            m_in.append(m_port->readAll());
    }
    c = m_in[0];
    m_in.remove(0, 1);
    return true;
}

bool TShtrihLink::readFrame(TFrame &f, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Skip whatever is not a frame start (stray control bytes).
        while (!m_in.isEmpty() && m_in[0] != Stx)
            m_in.remove(0, 1);
        const Scan s = Take(m_in, f);
        if (s == Scan::Frame)
            return true;
        if (s == Scan::Bad) {
            if (isOpen())
                m_port->write(QByteArray(1, Nak)); // send it again
            continue;
        }
        const int left = timeoutMs - int(t.elapsed());
        if (left <= 0 || !isOpen())
            return false;
        if (m_port->waitForReadyRead(left) || m_port->bytesAvailable() > 0)
            m_in.append(m_port->readAll());
    }
}

TShtrihAnswer TShtrihLink::execute(quint8 cmd, const QByteArray &data)
{
    const QByteArray frame = Encode(cmd, data);
    // The printer holds every reply until it is acknowledged: after our frame was written, ENQ answered
    // with ACK brings our reply (the command was carried out); NAK means the frame never got through and
    // may be sent again.
    bool written = false;
    TShtrihAnswer answer;
    for (int attempt = 0; attempt < qMax(1, timing.attempts) && isOpen(); ++attempt) {
        m_in.clear();
        m_port->clearBuffers();
        if (!m_port->write(QByteArray(1, Enq)))
            break;
        char c = 0;
        if (!readByte(c, timing.byteTimeoutMs))
            continue;
        if (c == Ack) {
            // The printer holds a reply: ours when our frame got through, else an old one to drop.
            TFrame f;
            if (!readFrame(f, timing.replyTimeoutMs))
                continue;
            m_port->write(QByteArray(1, Ack));
            if (written && f.cmd == cmd) {
                answer.code = f.data.isEmpty() ? kShtrihNoAnswer : quint8(f.data[0]);
                answer.data = f.data.mid(1);
                return answer;
            }
            --attempt; // an old reply taken away costs no attempt
            continue;
        }
        if (c != Nak)
            continue;
        m_port->write(frame);
        written = true;
        ++m_framesSent;
        if (!readByte(c, timing.byteTimeoutMs) || c != Ack)
            continue; // not taken (or its ACK lost): ENQ tells which
        TFrame f;
        if (!readFrame(f, timing.replyTimeoutMs))
            continue; // the reply was lost: ENQ fetches it
        m_port->write(QByteArray(1, Ack));
        if (f.cmd != cmd)
            continue;
        answer.code = f.data.isEmpty() ? kShtrihNoAnswer : quint8(f.data[0]);
        answer.data = f.data.mid(1);
        return answer;
    }
    return answer;
}

// ---- printer ----

namespace
{

constexpr quint8 kBadPassword = 0x4F;
constexpr quint8 kNotPaid = 0x45;
constexpr quint8 kBadParameter = 0x33;
constexpr quint8 kUnknownCommand = 0x37;
constexpr quint8 kPaperOut = 0x6B;
constexpr quint8 kReceiptOpen = 0x4A;
constexpr quint8 kNoReceipt = 0x4B;
constexpr quint8 kPrinterFault = 0x71;

// The size in bytes of a field's values: as many as its greatest value needs.
int fieldSize(const TShtrihWireRegister::TCell &c)
{
    return c.max > 0xFFFF ? 4 : c.max > 0xFF ? 2 : 1;
}

quint64 cellKey(int table, int row, int field)
{
    return (quint64(table) << 32) | (quint64(row) << 8) | quint64(field);
}

QString text40(const QByteArray &bytes)
{
    QByteArray b = bytes;
    const qsizetype zero = b.indexOf('\0');
    if (zero >= 0)
        b.truncate(zero);
    return ReceiptMath::FromCp1251(b);
}

QDate date3(const QByteArray &d, int offset)
{
    return QDate(2000 + quint8(ReadInt(d, offset + 2, 1)), quint8(ReadInt(d, offset + 1, 1)),
                 quint8(ReadInt(d, offset, 1)));
}

} // namespace

QString ShtrihErrorText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Ошибок нет");
    case kShtrihNoAnswer:
        return QStringLiteral("Нет связи");
    case kBadParameter:
        return QStringLiteral("Некорректные параметры в команде");
    case kUnknownCommand:
        return QStringLiteral("Команда не поддерживается");
    case kNotPaid:
        return QStringLiteral("Сумма всех типов оплаты меньше итога чека");
    case kReceiptOpen:
        return QStringLiteral("Открыт чек – операция невозможна");
    case kNoReceipt:
        return QStringLiteral("Чек не открыт");
    case kBadPassword:
        return QStringLiteral("Неверный пароль");
    case kPrinterFault:
        return QStringLiteral("Сбой принтера");
    case kPaperOut:
        return QStringLiteral("Нет чековой ленты");
    case kShtrihPrinting:
        return QStringLiteral("Идет печать предыдущей команды");
    case kShtrihAwaitingContinue:
        return QStringLiteral("Ожидание команды продолжения печати");
    case kShtrihNotEnoughCash:
        return QStringLiteral("Не хватает наличности в кассе");
    default:
        return QStringLiteral("Ошибка %1h").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    }
}

TShtrihWireRegister::TShtrihWireRegister(TFiscalRegister &reg) : m_reg(reg) {}

void TShtrihWireRegister::setCell(int table, int row, int field, const TCell &cell)
{
    m_cells.insert(cellKey(table, row, field), cell);
}

TShtrihWireRegister::TCell TShtrihWireRegister::cell(int table, int row, int field) const
{
    return m_cells.value(cellKey(table, row, field));
}

QByteArray TShtrihWireRegister::feed(const QByteArray &bytes)
{
    m_in.append(bytes);
    QByteArray out;
    while (!m_in.isEmpty()) {
        const char c = m_in[0];
        if (c == Enq) {
            m_in.remove(0, 1);
            out.append(m_pending.isEmpty() ? QByteArray(1, Nak) : QByteArray(1, Ack) + m_pending);
            continue;
        }
        if (c == Ack) {
            m_in.remove(0, 1);
            m_pending.clear();
            continue;
        }
        if (c == Nak) { // the host could not read the reply
            m_in.remove(0, 1);
            out.append(m_pending);
            continue;
        }
        if (c != Stx) {
            m_in.remove(0, 1);
            continue;
        }
        TFrame f;
        const Scan s = Take(m_in, f);
        if (s == Scan::Incomplete)
            break;
        if (s == Scan::Bad || (nakOnFrame > 0 && --nakOnFrame == 0)) {
            out.append(Nak);
            continue;
        }
        out.append(Ack);
        quint8 code = 0;
        const QByteArray data = perform(f, code);
        ++m_done;
        m_pending = Encode(f.cmd, QByteArray(1, char(code)) + data);
        if (loseReplyOnFrame > 0 && --loseReplyOnFrame == 0)
            continue; // the reply is lost on the way; the printer still holds it
        out.append(m_pending);
    }
    if (paceBaud > 0)
        std::this_thread::sleep_for(
            std::chrono::microseconds(qint64(bytes.size() + out.size()) * 10 * 1000000 / paceBaud));
    return out;
}

TRegReply TShtrihWireRegister::call(const QString &member, const QVariantList &args)
{
    return m_reg.handle({member, args, ++m_regSeq});
}

quint8 TShtrihWireRegister::codeOf(const TRegReply &r)
{
    switch (r.code) {
    case 0:
        return 0;
    case TFiscalRegister::PaperOut:
        return kPaperOut;
    case TFiscalRegister::ReceiptOpen:
        return kReceiptOpen;
    case TFiscalRegister::NoReceipt:
        return kNoReceipt;
    case TFiscalRegister::BadArgument:
        return kBadParameter;
    case TFiscalRegister::PaymentBelowTotal:
        return kNotPaid;
    case TFiscalRegister::UnknownMember:
        return kUnknownCommand;
    default:
        return kPrinterFault;
    }
}

quint8 TShtrihWireRegister::mode() const
{
    // The mode's number in the low half of the byte and, for an open document, its kind in the high half:
    // 8.0 a sale, 8.2 a return of a sale. Otherwise the day is open (2).
    switch (m_reg.receipt()) {
    case TFiscalRegister::Receipt::Sale:
        return 0x08;
    case TFiscalRegister::Receipt::Return:
        return 0x28;
    default:
        return 0x02;
    }
}

QByteArray TShtrihWireRegister::perform(const TFrame &f, quint8 &code)
{
    QByteArray data = carryOut(f, code);
    if (code != 0)
        return {}; // a refusal is the error code alone
    // The printer names the operator (by the password's number) in the replies of its documents and
    // printing commands.
    switch (f.cmd) {
    case 0x13:
    case 0x17:
    case 0x25:
    case 0x28:
    case 0x40:
    case 0x41:
    case 0x80:
    case 0x82:
    case 0x86:
    case 0x87:
    case 0x88:
    case 0x8C:
    case 0x8D:
    case 0xB0:
    case 0xE0:
        return QByteArray(1, char(qBound(1, int(ReadInt(f.data, 0, 4)), 30)));
    case 0x50:
    case 0x51: // the operator, then the document's through number
        return char(qBound(1, int(ReadInt(f.data, 0, 4)), 30)) + Int(m_docNo, 2);
    default:
        return data;
    }
}

QByteArray TShtrihWireRegister::carryOut(const TFrame &f, quint8 &code)
{
    const QByteArray &d = f.data;
    const quint32 password = quint32(ReadInt(d, 0, 4));
    const bool op = password == operatorPassword || password == adminPassword;
    const bool admin = password == adminPassword;
    const bool inspector = admin || password == inspectorPassword;
    auto run = [&](const QString &member, const QVariantList &args = {}) {
        const TRegReply r = call(member, args);
        code = codeOf(r);
        return r;
    };
    auto need = [&](bool allowed) {
        if (!allowed)
            code = kBadPassword;
        return allowed;
    };
    // While it prints, or after a paper stop until it is told to go on (B0h), the printer takes no other
    // command but the status and its type.
    if (f.cmd != 0x10 && f.cmd != 0xB0 && f.cmd != 0x11 && f.cmd != 0xFC) {
        if (printingPolls > 0) {
            code = kShtrihPrinting;
            return {};
        }
        if (paperStop) {
            code = kShtrihAwaitingContinue;
            return {};
        }
    }
    switch (f.cmd) {
    case 0x10: { // short status: operator, flags (2), mode, submode, operations, battery, power, memory
                 // errors, operations (high), reserved (3)
        if (!need(op))
            return {};
        int submode = 0;
        if (printingPolls > 0) {
            --printingPolls;
            submode = 5;
        } else if (paperStop) {
            submode = 3;
        } else if (m_reg.paperOut) {
            submode = 2;
        }
        // The operations registered in the open receipt: low byte, then battery, power, the two memories'
        // errors, the high byte and three reserved bytes.
        const int ops = m_reg.receipt() == TFiscalRegister::Receipt::None ? 0 : m_receiptOps;
        return char(qBound(1, int(ReadInt(d, 0, 4)), 30)) + Int(0, 2) + char(mode()) + char(submode) +
               char(ops & 0xFF) + QByteArray(4, '\0') + char(ops >> 8 & 0xFF) + QByteArray(3, '\0');
    }
    case 0x11: { // long status: operator, firmware version (2), build (2), date (3), number in the hall,
                 // document number (2), flags (2), mode, submode, port, fiscal memory's version (2), build
                 // (2), date (3), date (3), time (3), fiscal memory's flags, serial number (4), last closed
                 // day (2), free fiscal memory records (2), registrations, registrations left, tax number (6)
        if (!need(op))
            return {};
        const auto date = [](const QDate &day) {
            return QByteArray() + char(day.day()) + char(day.month()) + char(day.year() % 100);
        };
        const QTime now = QTime::currentTime();
        const int closedDays = int(m_reg.fiscalMemory().size());
        return char(qBound(1, int(password), 30)) + QByteArray("A4") + Int(1, 2) + date(QDate(2010, 1, 1)) +
               char(1) + Int(m_docNo, 2) + Int(0, 2) + char(mode()) + char(0) + char(1) + QByteArray("A4") +
               Int(1, 2) + date(QDate(2010, 1, 1)) + date(m_reg.today) + char(now.hour()) +
               char(now.minute()) + char(now.second()) + char(1) + Int(12345678, 4) + Int(closedDays, 2) +
               Int(qMax(0, 2100 - closedDays), 2) + char(1) + char(15) + Int(123456789012LL, 6);
    }
    case 0x13: // beep
    case 0xE0: // open the day: the simulated printer's day opens with its first document all the same
        need(op);
        return {};
    case 0xFC: { // device type: type, subtype, protocol version and subversion, model, language, name
        return QByteArray() + char(0) + char(0) + char(1) + char(0) + char(14) + char(0) +
               ReceiptMath::ToCp1251(QStringLiteral("ШТРИХ-М-ФР-К"));
    }
    case 0xB0: // go on printing after a paper stop
        if (need(op || admin))
            paperStop = false;
        return {};
    case 0x17: // print a line: password, flags, 40 characters
        if (need(op))
            run(QStringLiteral("text"), {text40(d.mid(5, 40))});
        return {};
    case 0x8D: // open a receipt: password, type (0 sale, 2 return sale)
        if (need(op)) {
            const int type = quint8(ReadInt(d, 4, 1));
            if (type != 0 && type != 2)
                code = kBadParameter;
            else if (run(QStringLiteral("begin"), {type == 0, QString()}).code == 0) {
                m_lastTax = 0;
                m_receiptOps = 0;
            }
        }
        return {};
    case 0x80:   // sale
    case 0x82: { // return sale: password, quantity (5, thousandths), price (5, hundredths), department,
                 // taxes 1-4, text (40)
        if (!need(op))
            return {};
        const double qty = double(ReadInt(d, 4, 5)) / 1000, price = double(ReadInt(d, 9, 5)) / 100;
        const int tax = quint8(ReadInt(d, 15, 1));
        const bool returning = m_reg.receipt() == TFiscalRegister::Receipt::Return;
        if ((f.cmd == 0x82) != returning) {
            code = m_reg.receipt() == TFiscalRegister::Receipt::None ? kNoReceipt : kBadParameter;
            return {};
        }
        if (run(QStringLiteral("item"), {text40(d.mid(19, 40)), tax, price, qty}).code == 0) {
            m_lastTax = tax > 0 ? tax : m_lastTax;
            ++m_receiptOps;
        }
        return {};
    }
    case 0x86:   // a discount on the receipt: password, amount (5), taxes, text
    case 0x87: { // a surcharge
        if (!need(op))
            return {};
        const double amount = double(ReadInt(d, 4, 5)) / 100;
        const int tax = quint8(ReadInt(d, 9, 1)) ? quint8(ReadInt(d, 9, 1)) : m_lastTax;
        if (run(QStringLiteral("discount"), {f.cmd == 0x86 ? amount : -amount, tax}).code == 0)
            ++m_receiptOps;
        return {};
    }
    case 0x85: { // close: password, sums 1-4 (5 each), discount (2), taxes, text
        if (!need(op))
            return {};
        if (m_reg.receipt() == TFiscalRegister::Receipt::None) {
            code = kNoReceipt;
            return {};
        }
        // The closing is one operation: payments that together fall short of the receipt's total are
        // refused (45h) and nothing of them is kept, the receipt staying open for a closing that pays it.
        static const int kinds[4] = {1, 2, 0, 3};
        qint64 offered = 0;
        for (int i = 0; i < 4; ++i)
            offered += ReadInt(d, 4 + 5 * i, 5);
        const qint64 total = qRound64(call(QStringLiteral("status"), {}).values.value(2).toDouble() * 100);
        if (offered < total) {
            code = kNotPaid;
            return {};
        }
        double change = 0;
        for (int i = 0; i < 4 && m_reg.receipt() != TFiscalRegister::Receipt::None; ++i) {
            const double sum = double(ReadInt(d, 4 + 5 * i, 5)) / 100;
            if (sum <= 0)
                continue;
            const TRegReply r = run(QStringLiteral("pay"), {kinds[i], sum});
            if (r.code != 0)
                return {};
            change = r.values.value(0).toDouble();
        }
        if (m_reg.receipt() != TFiscalRegister::Receipt::None &&
            run(QStringLiteral("payRest"), {1}).code != 0) // a receipt of nothing
            return {};
        ++m_docNo;
        // The operator's number, then the change.
        return char(qBound(1, int(ReadInt(d, 0, 4)), 30)) + Int(qRound64(qMax(0.0, change) * 100), 5);
    }
    case 0x88: // cancel the receipt
        if (need(op))
            run(QStringLiteral("cancel"));
        return {};
    case 0x25: // cut
    case 0x28: // open the drawer
        need(op);
        return {};
    case 0x40: // X report
    case 0x41: // Z report
        if (need(admin) &&
            run(f.cmd == 0x41 ? QStringLiteral("zreport") : QStringLiteral("xreport")).code == 0)
            ++m_docNo;
        return {};
    case 0x50: // cash in: password, amount (5)
    case 0x51: // cash out
        if (need(op) &&
            run(QStringLiteral("cash"), {(f.cmd == 0x50 ? 1 : -1) * double(ReadInt(d, 4, 5)) / 100}).code ==
                TFiscalRegister::BadArgument &&
            f.cmd == 0x51)
            code = kShtrihNotEnoughCash;
        if (code == 0)
            ++m_docNo;
        return {};
    case 0x8C: // repeat the last document
        if (need(op))
            run(QStringLiteral("copy"));
        return {};
    case 0x66: // fiscal report by dates: password, kind, from (3: day, month, year), to
        if (need(inspector))
            run(QStringLiteral("reportByDate"), {date3(d, 5), date3(d, 8)});
        return {};
    case 0x1E: { // write a table cell: password, table, row (2), field, value
        if (!need(admin))
            return {};
        const int table = quint8(ReadInt(d, 4, 1)), row = int(ReadInt(d, 5, 2)),
                  field = quint8(ReadInt(d, 7, 1));
        TCell c = cell(table, row, field);
        if (d.size() != 8 + fieldSize(c)) { // the value takes exactly the field's size
            code = kBadParameter;
            return {};
        }
        const qint64 v = ReadInt(d, 8, fieldSize(c));
        if (v < c.min || v > c.max) {
            code = kBadParameter;
            return {};
        }
        c.value = v;
        setCell(table, row, field, c);
        return {};
    }
    case 0x1F: { // read a table cell
        if (!need(admin))
            return {};
        const TCell c = cell(quint8(ReadInt(d, 4, 1)), int(ReadInt(d, 5, 2)), quint8(ReadInt(d, 7, 1)));
        return Int(c.value, fieldSize(c));
    }
    case 0x2E: { // field structure: password, table, field -> name (40), type, size, min, max
        if (!need(admin))
            return {};
        const TCell c = cell(quint8(ReadInt(d, 4, 1)), 1, quint8(ReadInt(d, 5, 1)));
        const int size = fieldSize(c);
        return QByteArray(40, '\0') + char(0) + char(size) + Int(c.min, size) + Int(c.max, size);
    }
    default:
        code = kUnknownCommand;
        return {};
    }
}
