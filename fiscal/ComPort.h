#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

// The device file a port setting names: empty for "" and "0"; a setting that begins with "/" is a
// device path used as it stands; "n" (or "COMn") is serial port n, that is /dev/ttyS(n-1).
QString ComPortDevice(const QString &setting);
// The name shown to the user for a port setting: "COMn" for a number, else the device path.
QString ComPortDisplayName(const QString &setting);

// One serial port of the workstation (reader, commutator or scales) over QSerialPort. It keeps the line
// parameters it was created with, a tag (the reader kind bits) and reports received bytes.
class TComPort : public QObject
{
    Q_OBJECT
public:
    struct LineSettings {
        qint32 baudRate = 9600;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
        QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
        bool dtr = false;
        bool rts = false;
    };
    // Readers: 9600 8N1, DTR on, RTS off, XON/XOFF.
    static LineSettings readerLine();
    // Commutators and scales: 9600 8N1, DTR and RTS off, no flow control.
    static LineSettings plainLine();

    explicit TComPort(const QString &name, const LineSettings &line, QObject *parent = nullptr);
    ~TComPort() override;

    // Opens the port named by the setting. False when the setting names no port or the port does not
    // open; errorString() then tells why.
    bool open(const QString &setting);
    void close();
    bool isOpen() const;
    bool configured() const { return !m_setting.isEmpty(); }
    QString setting() const { return m_setting; }
    QString displayName() const { return ComPortDisplayName(m_setting); }
    QString errorString() const;

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    qint64 bytesAvailable() const;
    QByteArray read(qint64 maxBytes);
    QByteArray readAll();
    bool write(const QByteArray &bytes);
    // Discards what has come in and not been read (what was written still goes out).
    void clearBuffers();
    // Waits up to ms for more input; true when some arrived.
    bool waitForReadyRead(int ms);

signals:
    // Bytes arrived; count is how many are waiting.
    void rxChar(TComPort *port, int count);

private:
    QSerialPort m_port;
    LineSettings m_line;
    QString m_setting;
    int m_tag = 0;
};

class QSerialPort;
// Applies the default serial settings (9600 baud, 8 data bits, no parity, one stop bit, no flow
// control) to the port; returns 0.
int ApplyDefaultCommConfig(QSerialPort &port);
