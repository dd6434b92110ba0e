/*
 * Checks the commutator code from the inside out: the checksum first, then turning a command
 * template into bytes, then reading a reply, all as plain function calls without a port. The
 * fixture after them joins a TCommutators to two pseudo-terminals, so SendCmd runs the whole path
 * from template to port, scripted reply and result code. Settings are given before each SendCmd,
 * because they choose the protocol, the checksum, the state queries and the port. Failure texts
 * are caught by scripted message boxes.
 */
#include "shell/Commutator.h"
#include "core/UiServices.h"
#include "fiscal/ComPort.h"
#include "tests/support/PtyDevice.h"

#include <gtest/gtest.h>

TEST(Crc8, DallasMaximCheckValue)
{
    EXPECT_EQ(Crc8("123456789"), 0xA1);
}

TEST(CommutatorCommand, TemplatesBecomeBytes)
{
    using Commutator::BuildCommand;
    // The ? takes the channel number and the sum becomes one byte: 48+5 is 53, which is 0x35. The
    // two other groups give 0x02 and 0x01.
    EXPECT_EQ(*BuildCommand("#(2)#(48+?)#(1)", 5, false, false), QByteArray("\x02\x35\x01", 3));
    const QByteArray withCrc = *BuildCommand("#(2)#(48+?)#(1)", 5, false, true);
    ASSERT_EQ(withCrc.size(), 4);
    EXPECT_EQ(static_cast<quint8>(withCrc.at(3)), Crc8(QByteArray("\x35\x01", 2))); // first byte left out
    // With a single byte nothing is left to sum once the first is skipped, so the checksum
    // appended is 0.
    EXPECT_EQ(*BuildCommand("#(7)", 0, false, true), QByteArray("\x07\x00", 2));
    // The third argument writes the channel in hexadecimal, so 10 becomes A; without it, as in the
    // next case, it becomes the decimal text 10.
    EXPECT_EQ(*BuildCommand("CHK?", 10, true, false), QByteArray("CHKA"));
    EXPECT_EQ(*BuildCommand("R?", 10, false, false), QByteArray("R10"));
    // 300 is 0x12C, so 0x2C is what remains.
    EXPECT_EQ(*BuildCommand("#(300)", 0, false, false), QByteArray("\x2c", 1)); // low 8 bits
    EXPECT_FALSE(BuildCommand("#(2", 0, false, false));
    EXPECT_FALSE(BuildCommand("#(x)", 0, false, false));
    EXPECT_FALSE(BuildCommand("#(1+2+3)", 0, false, false));
    EXPECT_FALSE(BuildCommand(QString(1100, 'A'), 0, false, false));
}

TEST(CommutatorReply, BothProtocols)
{
    using Commutator::DecodeReply;
    // ske picks the text protocol, and check says the command was a state query: ON and OFF then
    // give 1 and 0, while OK answers an ordinary command. A message of 0 means there is no text to
    // show.
    struct Case {
        QByteArray reply;
        bool ske, check;
        int result, message;
    } cases[] = {
        {"DEVICEA ON\r\n", true, true, 1, 0},
        {"DEVICEA OFF\r\n", true, true, 0, 0},
        {"DEVICEB ON\r\n", true, true, -1, 0},
        {"OK\r\n", true, false, 1, 0},
        {"", true, false, -1, 0},
        {"", false, false, -1, 0}, // silence is a failure
        {"\x05", false, false, 5, 0},
        {QByteArray("\x06\x0F\x02", 3), false, false, -2, 1016},
        {QByteArray("\x06\x0F\x01", 3), false, false, -1, 1015},
        {QByteArray("\x06\x0F\x07", 3), false, false, -7, 0},
        {QByteArray("\x06\x0F", 2), false, false, -1, 0},
        {QByteArray("\x06\x01\x00", 3), false, false, 1, 0},
    };
    for (const auto &c : cases) {
        // The last argument is the channel the reply must name, which is why the DEVICEB reply
        // gives -1.
        const auto r = DecodeReply(c.reply, c.ske, c.check, "A");
        EXPECT_EQ(r.result, c.result) << c.reply.toHex().toStdString();
        EXPECT_EQ(r.messageId, c.message) << c.reply.toHex().toStdString();
    }
}

class CommutatorLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dev1.ok() && dev2.ok());
        ASSERT_TRUE(port1.open(dev1.slavePath()));
        ASSERT_TRUE(port2.open(dev2.slavePath()));
        link.setReplyWindowMs(300);
    }
    // Members are destroyed in reverse order, so the link goes before the ports it points to, and
    // the ports before their devices.
    PtyDevice dev1, dev2;
    TComPort port1{"out_port1", TComPort::plainLine()};
    TComPort port2{"out_port2", TComPort::plainLine()};
    TCommutators link{&port1, &port2};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped{&boxes};
};

TEST_F(CommutatorLink, ByteProtocolOverPseudoTerminal)
{
    CommutatorSettings s;
    s.useCrc = true;
    link.setSettings(s);
    // The reply is the command's first byte followed by 1, and that second byte becomes the result
    // of SendCmd.
    dev1.respond([](const QByteArray &cmd) { return QByteArray(1, cmd.at(0)) + QByteArray(1, 1); });
    EXPECT_EQ(link.SendCmd("#(2)#(48+?)#(1)", 5), 1);
    const QByteArray sent = dev1.received();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent.left(3), QByteArray("\x02\x35\x01", 3));
    EXPECT_EQ(static_cast<quint8>(sent.at(3)), Crc8(QByteArray("\x35\x01", 2)));

    dev1.respond([](const QByteArray &) { return QByteArray("\x06\x0F\x02", 3); });
    EXPECT_EQ(link.SendCmd("#(2)#(48+?)#(0)", 5), -2);
    EXPECT_EQ(boxes.lastText().toStdString(),
              "Код команды не распознан или если указан несуществующий номер канала");
}

TEST_F(CommutatorLink, SilentCommutatorHasFailed)
{
    link.setSettings({});
    EXPECT_EQ(link.SendCmd("#(2)#(48+?)#(0)", 1), -1);
    // The command did go out, so the -1 comes from the missing reply and not from a failed send.
    EXPECT_FALSE(dev1.readFor(100).isEmpty());
}

TEST_F(CommutatorLink, SkeTextProtocolAndSecondPort)
{
    CommutatorSettings s;
    s.commutatorType = "SKE";
    s.useCrc = false;
    // Channels from 8 up belong to the second port, less 8: 9 becomes 1 and 18 becomes 10.
    s.channelCnt = 8;
    s.secondPortSet = true;
    s.checkCmd = "STATE ?\r";
    link.setSettings(s);
    dev2.respond([](const QByteArray &cmd) {
        if (cmd.startsWith("STATE"))
            return QByteArray("DEVICE") + cmd.mid(6, cmd.size() - 7) + " ON\r\n";
        return QByteArray("OK\r\n");
    });
    // channel 9 (0-based) is channel 1 of the second commutator
    EXPECT_EQ(link.SendCmd("STATE ?\r", 9), 1);
    EXPECT_EQ(dev2.received(), QByteArray("STATE 1\r"));
    EXPECT_EQ(link.SendCmd("ON ?\r", 18), 1); // channel 10 there, hexadecimal A
    EXPECT_TRUE(dev2.received().endsWith("ON A\r"));
    EXPECT_TRUE(dev1.readFor(50).isEmpty());

    s.secondPortSet = false; // without a second port everything goes to the first
    link.setSettings(s);
    // No reply is scripted for the first device, hence -1; what matters is that the command
    // arrives there with its channel unchanged.
    EXPECT_EQ(link.SendCmd("ON ?\r", 9), -1);
    EXPECT_EQ(dev1.readFor(200), QByteArray("ON 9\r"));
}

TEST_F(CommutatorLink, ClosedPortShowsItsName)
{
    port1.close();
    link.setSettings({});
    EXPECT_EQ(link.SendCmd("#(1)", 0), -1);
    EXPECT_TRUE(boxes.lastText().startsWith("Не могу открыть порт /dev/pts/"));
}

TEST_F(CommutatorLink, SecondStateQueryIsReadAsAStateReply)
{
    CommutatorSettings s;
    s.commutatorType = "SKE";
    s.useCrc = false;
    s.checkCmd = "STATE ?\r";
    s.checkCmd1 = "STATE2 ?\r";
    link.setSettings(s);
    dev1.respond([](const QByteArray &cmd) {
        // The channel stays 8 here, and the two replies differ so that each call shows how its
        // answer was read: OFF as state 0, OK as a command carried out, 1.
        return cmd.startsWith("STATE2 8") ? QByteArray("DEVICE8 OFF\r\n") : QByteArray("OK\r\n");
    });
    // channel 9 switched off answers its state to the query of the higher channels
    EXPECT_EQ(link.SendCmd("STATE2 ?\r", 8), 0);
    EXPECT_EQ(link.SendCmd("OFF ?\r", 8), 1);
}
