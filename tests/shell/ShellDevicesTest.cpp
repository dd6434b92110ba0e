/*
 * Sets up TShellDevices against simulated printers, Datecs libraries, scales and pseudo-terminals,
 * then compares the driver calls and message boxes they record with expected lists. A test fills a
 * ShellSettings, hands it to a set-up method and, where closing matters, hands the same settings
 * to closeAll. Failures are expected to end in a message box, or in silence, and not to stop the
 * start-up. Names given to the Register functions are not tied to a device object, so the tests
 * that register them finish by registering nullptr under the same name.
 */
#include "shell/ShellDevices.h"
#include "core/UiServices.h"
#include "shell/ShellSettings.h"
#include "tests/support/PtyDevice.h"

#include <gtest/gtest.h>

namespace
{

// Port 3 and 19200 baud come back as arguments in the expected calls, such as "OpenPort(3,19200)",
// so a change here has to be made in those lists too.
ShellSettings fiscal(const QString &model)
{
    ShellSettings s;
    s.printMode = "Fiscal";
    s.cashPrinter = model;
    s.oleObjectName = kFiscalSimulatorClass;
    s.cashPort = 3;
    s.printerBaudRate = 19200;
    return s;
}

} // namespace

TEST(ShellDevices, EachFiscalModelIsSetUpAndClosed)
{
    // The lists hold the exact calls in order. An empty one means that the printer object is still
    // created but nothing is recorded on it.
    struct Case {
        QString model;
        QStringList setup, close;
    } cases[] = {
        {"SamsungER350", {"NomKA=01", "iMod=6", "OnSupport()"}, {}},
        {"Mini500", {}, {}},
        {"IKS", {"OpenEx(3,19200)", "RegisterCashier(0,0,)"}, {"UnRegisterCashier(0,0)", "Close()"}},
        {"FPU550", {"OpenPort(3,19200)", "LastError()"}, {"ClosePort()"}},
        {"MiniFP54", {}, {}},
        {"Mariya301", {"Init(3)"}, {"Done()"}},
        {"MiniFP", {"FindFP(1)", "InitFP(49,48)", "ExecProcFP(SmenBegin,0,,)", "IDLastErr()"}, {"CloseFP()"}},
        {"MiniFP4", {}, {}},
        {"Elite777", {"Debugger=true", "OpenPort(3,19200)"}, {"ClosePort()"}},
    };
    for (const auto &c : cases) {
        // New boxes and a new device for each model keep one model's messages and calls out of the
        // next one's checks.
        ScriptedMessageBoxes boxes;
        ScopedMessageBoxes scoped(&boxes);
        const ShellSettings s = fiscal(c.model);
        TShellDevices dev;
        dev.setupFiscalPrinter(s);
        ASSERT_TRUE(dev.prn) << c.model.toStdString();
        EXPECT_EQ(dev.prn->simulatorLog()->calls, c.setup) << c.model.toStdString();
        dev.closeAll(s);
        // The log keeps growing and prn outlives closeAll, so the full list is set-up followed by
        // closing: for FPU550, OpenPort, LastError, ClosePort.
        EXPECT_EQ(dev.prn->simulatorLog()->calls, c.setup + c.close) << c.model.toStdString();
        EXPECT_TRUE(boxes.shown().empty()) << c.model.toStdString();
    }
}

TEST(ShellDevices, FiscalErrorsAreShownAndStartUpGoesOn)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    {
        TShellDevices dev;
        ShellSettings s = fiscal("IKS");
        s.oleObjectName = "No.Such.Class";
        dev.setupFiscalPrinter(s);
        EXPECT_EQ(boxes.lastText(), "Ошибка печати на фискальный регистратор");
    }
    {
        // FPU550 reports its driver's error text; MiniFP its own
        RegisterFiscalClass("Test.FailingFpu", [](const QString &m) {
            // The error is planted before the printer is handed over, so the set-up's first calls
            // already meet it.
            auto p = CreateFiscalSimulator(m);
            p->simulatorLog()->errorCode = 1;
            p->simulatorLog()->errorText = "Нет связи";
            return p;
        });
        TShellDevices dev;
        ShellSettings s = fiscal("FPU550");
        s.oleObjectName = "Test.FailingFpu";
        dev.setupFiscalPrinter(s);
        // This is not the errorText planted above, whereas the MiniFP run below shows that text as
        // it stands.
        EXPECT_EQ(boxes.lastText(), "Невозможно открыть COM порт");
        // The same device object is set up again, so set-up has to cope with the printer left from
        // the FPU550 run.
        s = fiscal("MiniFP");
        s.oleObjectName = "Test.FailingFpu";
        dev.setupFiscalPrinter(s);
        EXPECT_EQ(boxes.lastText(), "Нет связи");
        RegisterFiscalClass("Test.FailingFpu", nullptr);
    }
    {
        // The Elite777 printer is set up quietly: an object that cannot be created is not reported.
        TShellDevices dev;
        // The blocks share one set of boxes, so silence is proved by an unchanged count, not by an
        // empty list.
        const auto before = boxes.shown().size();
        ShellSettings s = fiscal("Elite777");
        s.oleObjectName = "No.Such.Class";
        dev.setupFiscalPrinter(s);
        EXPECT_EQ(boxes.shown().size(), before);
        // Closing after a set-up that created no object has to be quiet as well.
        dev.closeAll(s);
        EXPECT_EQ(boxes.shown().size(), before);
    }
    {
        // Standard mode creates nothing
        TShellDevices dev;
        ShellSettings s = fiscal("IKS");
        // The model and the simulator class stay valid, so the print mode alone keeps the printer
        // from being created.
        s.printMode = "Standard";
        dev.setupFiscalPrinter(s);
        EXPECT_FALSE(dev.prn);
    }
}

TEST(ShellDevices, DatecsPortOpensOnlyWithItsLibrary)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    // This has to run before the registrations below: with no library under the name, datecs stays
    // null and the port result stays 0.
    TShellDevices none;
    none.setupFiscalPrinter(fiscal("DatecsFP3141T"));
    EXPECT_FALSE(none.datecs);
    EXPECT_EQ(none.DatecsPortOpened, 0);

    RegisterDatecsLibrary("FPRegT.dll", [](const QString &m) {
        auto lib = CreateDatecsSimulator(m);
        // The code set here is what OpenPort answers, so the 7 found in DatecsPortOpened shows
        // that the driver's result is stored as it came.
        lib->simulatorLog()->errorCode = 7;
        return lib;
    });
    RegisterDatecsLibrary("fpl.dll", &CreateDatecsSimulator);
    TShellDevices fp3141;
    fp3141.setupFiscalPrinter(fiscal("DatecsFP3141T"));
    ASSERT_TRUE(fp3141.datecs);
    EXPECT_EQ(fp3141.DatecsPortOpened, 7);
    EXPECT_EQ(fp3141.datecs->simulatorLog()->calls, QStringList{"OpenPort(COM3,19200)"});
    TShellDevices fp3530;
    const ShellSettings s = fiscal("DatecsFP3530T");
    fp3530.setupFiscalPrinter(s);
    fp3530.closeAll(s);
    // This model is given the bare port number 3, where the FP3141T above is given "COM3".
    EXPECT_EQ(fp3530.datecs->simulatorLog()->calls, (QStringList{"OpenPort(3,19200)", "ClosePort()"}));
    RegisterDatecsLibrary("FPRegT.dll", nullptr);
    RegisterDatecsLibrary("fpl.dll", nullptr);
}

TEST(ShellDevices, ScalesByType)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    ShellSettings s;
    s.scaleType = "Digi";
    s.scaleOleName = kScalesSimulatorClass;
    // The port is kept as text and reaches both drivers as a number: "com=4" for Digi,
    // SetComPortNum(4) for BTA-60.
    s.scalePort = "4";
    TShellDevices digi;
    digi.openScales(s);
    ASSERT_TRUE(digi.scale);
    digi.closeAll(s);
    EXPECT_EQ(digi.scale->simulatorLog()->calls,
              (QStringList{"com=4", "Active=true", "Mode=1", "Active=false"}));

    s.scaleType = "BTA-60";
    TShellDevices bta;
    bta.openScales(s);
    ASSERT_TRUE(bta.scale);
    bta.closeAll(s);
    EXPECT_EQ(bta.scale->simulatorLog()->calls, (QStringList{"SetComPortNum(4)", "Enable()", "Disable()"}));
    EXPECT_TRUE(boxes.shown().empty());

    // An object that cannot be created is reported and the start-up goes on.
    s.scaleOleName = "No.Such.Scales";
    TShellDevices missing;
    missing.openScales(s);
    EXPECT_FALSE(missing.scale);
    EXPECT_TRUE(boxes.lastText().startsWith("Весы не подключены"));

    PtyDevice pty;
    // This type is read through a serial port of its own, so scalePort is a device path here.
    // scaleOleName still names the class that cannot be created, which shows that it is not
    // needed.
    s.scaleType = "UNS-15T";
    s.scalePort = pty.slavePath();
    TShellDevices uns;
    uns.openScales(s);
    EXPECT_TRUE(uns.scale_port.isOpen());
}

TEST(ShellDevices, PortsOpenOrSayWhichFailed)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    PtyDevice reader, commutator;
    ShellSettings s;
    // "0" stands for no port: port1 stays closed without a message, and the single box counted
    // below belongs to port 3.
    s.comPort1 = "0";
    s.comPort2 = reader.slavePath();
    s.comPortAttr2 = 2; // card reader only
    s.comPort3 = "/dev/no-such-tty";
    s.outPort1 = commutator.slavePath();
    s.cnlInitCmd = "#(1)";
    s.useCRC = "No";
    TShellDevices dev;
    // Nothing answers on the pseudo-terminal, so a short reply window keeps the waiting brief.
    dev.commutators.setReplyWindowMs(50);
    dev.openReaderPorts(s);
    EXPECT_FALSE(dev.port1.isOpen());
    EXPECT_TRUE(dev.port2.isOpen());
    EXPECT_FALSE(dev.port3.isOpen());
    EXPECT_FALSE(dev.UseBarcodes);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.lastText(), "Не могу открыть порт /dev/no-such-tty");

    // Going from 2 to 3 on the same port is enough to turn UseBarcodes on when the ports are
    // opened again.
    s.comPortAttr2 = 3;
    dev.openReaderPorts(s);
    EXPECT_TRUE(dev.UseBarcodes);

    boxes.clear();
    dev.openCommutators(s);
    EXPECT_TRUE(dev.out_port1.isOpen());
    // the initial command goes to the first commutator once per commutator port
    EXPECT_EQ(commutator.readFor(300), QByteArray("\x01\x01", 2));
}
