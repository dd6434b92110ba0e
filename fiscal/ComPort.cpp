/*
 * Turns a port setting into a Linux serial device and wraps a QSerialPort around it. Opening
 * resolves the setting, opens the device and only then applies the line parameters given at
 * construction. Incoming data is announced by signal and fetched by the caller, and the transfer
 * methods return empty or false while the port is closed.
 */
#include "fiscal/ComPort.h"

#include <QRegularExpression>

QString ComPortDevice(const QString &setting)
{
    const QString s = setting.trimmed();
    if (s.isEmpty() || s == QLatin1String("0"))
        return {};
    if (s.startsWith(QLatin1Char('/')))
        return s;
    static const QRegularExpression num(QStringLiteral("^(?:COM)?(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = num.match(s);
    if (!m.hasMatch())
        return {};
    // toInt gives 0 for a number too large for int, so the test below rejects that as well as
    // "COM0".
    const int n = m.captured(1).toInt();
    if (n < 1)
        return {};
    // Device numbering starts at zero: "COM3" and "3" both give /dev/ttyS2.
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

QString ComPortDisplayName(const QString &setting)
{
    const QString s = setting.trimmed();
    if (s.startsWith(QLatin1Char('/')))
        return s;
    if (s.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return s.toUpper();
    // The text is not checked here: "3" becomes "COM3", and an empty setting gives a bare "COM".
    return QStringLiteral("COM") + s;
}

TComPort::LineSettings TComPort::readerLine()
{
    LineSettings l;
    l.dtr = true;
    l.flow = QSerialPort::SoftwareControl;
    return l;
}

TComPort::LineSettings TComPort::plainLine()
{
    return LineSettings{};
}

TComPort::TComPort(const QString &name, const LineSettings &line, QObject *parent)
    : QObject(parent), m_line(line)
{
    setObjectName(name);
    connect(&m_port, &QSerialPort::readyRead, this,
            [this] { emit rxChar(this, static_cast<int>(m_port.bytesAvailable())); });
}

TComPort::~TComPort()
{
    close();
}

bool TComPort::open(const QString &setting)
{
    close();
    // Kept even when opening fails, because errorString() resolves it again to tell a missing port
    // from a device error.
    m_setting = setting.trimmed();
    const QString device = ComPortDevice(m_setting);
    if (device.isEmpty())
        return false;
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    m_port.setBaudRate(m_line.baudRate);
    m_port.setDataBits(m_line.dataBits);
    m_port.setParity(m_line.parity);
    m_port.setStopBits(m_line.stopBits);
    m_port.setFlowControl(m_line.flow);
    // Pseudo-terminals and some adapters have no modem lines; a failure here does not close the port.
    m_port.setDataTerminalReady(m_line.dtr);
    // Under hardware flow control the driver owns RTS, and QSerialPort refuses to set it by hand.
    if (m_line.flow != QSerialPort::HardwareControl)
        m_port.setRequestToSend(m_line.rts);
    // Drops any error the modem line calls left, so errorString() does not report it on an open
    // port.
    m_port.clearError();
    return true;
}

void TComPort::close()
{
    if (m_port.isOpen())
        m_port.close();
}

bool TComPort::isOpen() const
{
    return m_port.isOpen();
}

QString TComPort::errorString() const
{
    if (ComPortDevice(m_setting).isEmpty())
        return tr("no port configured");
    return m_port.errorString();
}

qint64 TComPort::bytesAvailable() const
{
    return m_port.isOpen() ? m_port.bytesAvailable() : 0;
}

QByteArray TComPort::read(qint64 maxBytes)
{
    return m_port.isOpen() ? m_port.read(maxBytes) : QByteArray();
}

QByteArray TComPort::readAll()
{
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}

bool TComPort::write(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return false;
    if (m_port.write(bytes) != bytes.size())
        return false;
    // Starts sending without waiting for the event loop; true means the bytes were accepted, not
    // that they have left the line.
    m_port.flush();
    return true;
}

void TComPort::clearBuffers()
{
    if (!m_port.isOpen())
        return;
    // Input only: clearing the output would drop bytes written but not yet on the line (a reply's ACK).
    m_port.clear(QSerialPort::Input);
    m_port.readAll();
}

bool TComPort::waitForReadyRead(int ms)
{
    // readyRead is emitted during the wait, so rxChar handlers can run, and take the bytes, before
    // this returns.
    return m_port.isOpen() && m_port.waitForReadyRead(ms);
}

int ApplyDefaultCommConfig(QSerialPort &port)
{
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    return 0;
}
