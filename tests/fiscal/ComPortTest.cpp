/*
 * Checks how a port setting becomes a device path, that opening fails without a usable device,
 * that bytes cross a pseudo-terminal both ways, and that the default configuration replaces
 * earlier settings.
 */
#include "fiscal/ComPort.h"
#include "tests/support/PtyDevice.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(ComPort, SettingNamesTheDevice)
{
    EXPECT_EQ(ComPortDevice(""), "");
    EXPECT_EQ(ComPortDevice("0"), "");
    // COM numbers count from 1 and ttyS devices from 0, so 3 gives ttyS2.
    EXPECT_EQ(ComPortDevice("3"), "/dev/ttyS2");
    EXPECT_EQ(ComPortDevice("COM1"), "/dev/ttyS0");
    EXPECT_EQ(ComPortDevice("/dev/pts/7"), "/dev/pts/7");
    EXPECT_EQ(ComPortDevice("abc"), "");
    EXPECT_EQ(ComPortDisplayName("3"), "COM3");
}

TEST(ComPort, UnconfiguredOrMissingPortStaysClosed)
{
    TComPort port("port1", TComPort::readerLine());
    EXPECT_FALSE(port.open(""));
    EXPECT_FALSE(port.open("0"));
    EXPECT_FALSE(port.open("/nonexistent/tty"));
    EXPECT_FALSE(port.isOpen());
}

TEST(ComPort, ExchangesBytesWithPseudoTerminal)
{
    PtyDevice dev;
    ASSERT_TRUE(dev.ok());
    TComPort port("port1", TComPort::readerLine());
    ASSERT_TRUE(port.open(dev.slavePath())) << port.errorString().toStdString();
    QSignalSpy spy(&port, &TComPort::rxChar);
    dev.send("12345\r");
    ASSERT_TRUE(spy.wait(2000));
    // The wait ends at the first rxChar, which may come before the whole line has arrived; the
    // pause lets the rest in before readAll.
    QTest::qWait(50);
    EXPECT_EQ(port.readAll(), QByteArray("12345\r"));
    ASSERT_TRUE(port.write(QByteArray("\x02\x35\x01", 3)));
    EXPECT_EQ(dev.readFor(1000), QByteArray("\x02\x35\x01", 3));
}

TEST(ComPort, DefaultCommConfig)
{
    QSerialPort port;
    // A new QSerialPort already has 9600 baud and no flow control, so without these two changes
    // the checks would pass even if nothing were applied.
    port.setBaudRate(QSerialPort::Baud115200);
    port.setFlowControl(QSerialPort::HardwareControl);
    EXPECT_EQ(ApplyDefaultCommConfig(port), 0);
    EXPECT_EQ(port.baudRate(), 9600);
    EXPECT_EQ(port.flowControl(), QSerialPort::NoFlowControl);
    EXPECT_EQ(port.dataBits(), QSerialPort::Data8);
}
