/*
 * Brings up the workstation's peripherals from a ShellSettings and shuts them down again. The
 * start-up methods open serial ports or create driver objects, which stay in the members prn,
 * datecs and scale for the rest of the program. closeAll keeps no record of what was opened: it
 * works it out again from those members and the settings, so it needs the same printer model and
 * print mode that set-up had. Driver errors in the scales and the fiscal printer are caught at the
 * edge of their step and become a message or a log line.
 */
#include "shell/ShellDevices.h"

#include "core/DebugLog.h"
#include "core/UiServices.h"
#include "shell/ShellMessages.h"
#include "shell/ShellSettings.h"

namespace
{

void info(const QString &text)
{
    MessageBoxes().show(MsgKind::Information, text, QString(), QMessageBox::Ok, QMessageBox::Ok);
}

CommutatorSettings commutatorSettings(const ShellSettings &s)
{
    CommutatorSettings c;
    c.commutatorType = s.commutatorType;
    c.channelCnt = s.channelCnt;
    // Judged from the setting alone, so it stays true when the second port is configured but could
    // not be opened.
    c.secondPortSet = !ComPortDevice(s.outPort2).isEmpty();
    // Exact, case-sensitive match: "yes" or an empty value turns the CRC off.
    c.useCrc = s.useCRC == QLatin1String("Yes");
    c.checkCmd = s.cnlCheckCmd;
    c.checkCmd1 = s.cnlCheckCmd1;
    return c;
}

} // namespace

// The three reader ports share one signal; a receiver tells them apart by the TComPort pointer it
// carries. The scale and commutator ports are not forwarded.
TShellDevices::TShellDevices(QObject *parent) : QObject(parent)
{
    for (TComPort *p : {&port1, &port2, &port3})
        connect(p, &TComPort::rxChar, this, &TShellDevices::readerData);
}

TShellDevices::~TShellDevices() = default;

// False covers both an unconfigured port and one that failed to open; only the failure is logged
// and shown, so callers need no message of their own.
bool TShellDevices::OpenPort(TComPort &port, const QString &setting)
{
    const QString s = setting.trimmed();
    if (s.isEmpty() || s == QLatin1String("0"))
        return false;
    if (port.open(s))
        return true;
    WriteDebug(QStringLiteral("error while open port ") + port.displayName() + QStringLiteral(": ") +
               port.errorString());
    info(ShellMessage(1001) + QLatin1Char(' ') + port.displayName());
    return false;
}

void TShellDevices::openReaderPorts(const ShellSettings &s)
{
    // Cleared first so that a repeated call does not keep the answer of earlier settings.
    UseBarcodes = false;
    const struct {
        TComPort *port;
        QString setting;
        int attr;
    } readers[] = {{&port1, s.comPort1, s.comPortAttr1},
                   {&port2, s.comPort2, s.comPortAttr2},
                   {&port3, s.comPort3, s.comPortAttr3}};
    for (const auto &r : readers) {
        // The tag is in place before the port opens, so a receiver of readerData can rely on it
        // from the first byte.
        r.port->setTag(r.attr);
        // Bit 0 of the attribute marks a barcode reader: 1 and 3 set the flag, 2 does not. The
        // port must also have opened, and one such port is enough.
        if (OpenPort(*r.port, r.setting) && (r.attr & 1))
            UseBarcodes = true;
    }
}

void TShellDevices::openCommutators(const ShellSettings &s)
{
    // Set before the loop, so the first initial command already goes out under these settings.
    commutators.setSettings(commutatorSettings(s));
    for (const auto &[port, setting] :
         {std::pair{&out_port1, s.outPort1}, std::pair{&out_port2, s.outPort2}}) {
        OpenPort(*port, setting);
        // Channel 0 addresses the first commutator, so the initial command goes there both times.
        if (!s.cnlInitCmd.isEmpty())
            commutators.SendCmd(s.cnlInitCmd, 0);
    }
}

// Three kinds of scales: "Digi" and "BTA..." are driver objects kept in scale, while "UNS-15T" is
// just an open port with no object. An object is built in a local and moved into scale only after
// its whole set-up succeeded, so a non-null scale is one that was activated.
void TShellDevices::openScales(const ShellSettings &s)
{
    // The old object goes before a new one is made, so two drivers never exist side by side.
    scale.reset();
    try {
        if (s.scaleType == QLatin1String("Digi") && !s.scaleOleName.isEmpty()) {
            auto obj = CreateScalesObject(s.scaleOleName, s.scaleType);
            auto *digi = dynamic_cast<IDigiScales *>(obj.get());
            if (!digi)
                throw EDeviceError(s.scaleOleName + QStringLiteral(": не весы Digi"));
            digi->setCom(s.scalePort);
            digi->setActive(true);
            digi->setMode(1);
            scale = std::move(obj);
        } else if (s.scaleType == QLatin1String("UNS-15T")) {
            // scale stays null here; closeAll reaches these scales through scale_port.
            OpenPort(scale_port, s.scalePort);
        } else if (s.scaleType.left(3) == QLatin1String("BTA")) {
            auto obj = CreateScalesObject(s.scaleOleName, s.scaleType);
            auto *bta = dynamic_cast<IBtaScales *>(obj.get());
            if (!bta)
                throw EDeviceError(s.scaleOleName + QStringLiteral(": не весы BTA"));
            bta->SetComPortNum(s.scalePort);
            bta->Enable();
            scale = std::move(obj);
        }
    } catch (const std::exception &e) {
        // Without its scales the workstation still works; the start-up goes on to the database.
        scale.reset();
        info(QStringLiteral("Весы не подключены: ") + QString::fromStdString(e.what()));
    }
}

// The guard around setupPrinterObject: the exception's text goes to the log, the user sees only
// message 1144.
void TShellDevices::setupFiscalPrinter(const ShellSettings &s)
{
    if (!s.fiscalMode())
        return;
    try {
        setupPrinterObject(s);
    } catch (const std::exception &e) {
        WriteDebug(QStringLiteral("fiscal printer set-up: ") + QString::fromStdString(e.what()));
        info(ShellMessage(1144));
    }
}

// Datecs models go through a library handle in datecs, the listed models through a driver object
// in prn, so at most one of the two is filled by a call. Exceptions are left to
// setupFiscalPrinter, except for Elite777, which handles its own.
void TShellDevices::setupPrinterObject(const ShellSettings &s)
{
    const QString &model = s.cashPrinter;
    int port = s.cashPort;
    int speed = s.printerBaudRate;
    if (IsDatecsModel(model)) {
        datecs = DatecsLibraryHandle(model);
        if (datecs) {
            // With port 3, DatecsFP3141T is given "COM3" and the other Datecs models "3".
            const QString portText = model == QLatin1String("DatecsFP3141T")
                                         ? QStringLiteral("COM%1").arg(port)
                                         : QString::number(port);
            DatecsPortOpened = datecs->OpenPort(portText, speed);
        }
        return;
    }
    static const QStringList objectModels = {"SamsungER350", "Mini500", "IKS",     "FPU550",  "MiniFP54",
                                             "Mariya301",    "MiniFP",  "MiniFP4", "Elite777"};
    // An unknown or empty model ends here without a message and leaves prn as it was.
    if (!objectModels.contains(model))
        return;
    if (PrintsToSimulatorOnly(model))
        WriteDebug(model + QStringLiteral(": ") + SimulatorOnlyText());
    if (model == QLatin1String("Elite777")) {
        // This printer may be switched off at start-up: neither creating nor opening it stops anything.
        try {
            prn = CreateFiscalObject(s.oleObjectName, model);
            auto *p = dynamic_cast<IElite777Printer *>(prn.get());
            if (!p)
                throw EDeviceError(s.oleObjectName + QStringLiteral(" не поддерживает модель ") + model);
            p->setDebugger(true);
            p->OpenPort(port, speed);
        } catch (const std::exception &e) {
            WriteDebug(QStringLiteral("Elite777: ") + QString::fromStdString(e.what()));
        }
        return;
    }
    prn = CreateFiscalObject(s.oleObjectName, model);
    // Turns a failed cast into an EDeviceError naming the driver object and the model, so the
    // branches below can use the pointer without a null test.
    auto need = [&](auto *family) {
        if (!family)
            throw EDeviceError(s.oleObjectName + QStringLiteral(" не поддерживает модель ") + model);
        return family;
    };
    if (model == QLatin1String("SamsungER350")) {
        auto *p = need(dynamic_cast<ISamsungER350Printer *>(prn.get()));
        p->setNomKA(QStringLiteral("01"));
        p->setIMod(6);
        p->OnSupport();
    } else if (model == QLatin1String("IKS")) {
        auto *p = need(dynamic_cast<IIksPrinter *>(prn.get()));
        p->OpenEx(port, speed);
        p->RegisterCashier(0, 0, QString());
    } else if (model == QLatin1String("FPU550")) {
        auto *p = need(dynamic_cast<IFpu550Printer *>(prn.get()));
        p->OpenPort(port, speed);
        // This driver reports a failed opening through an error code, which no catch block would
        // see; zero means no error.
        if (const int err = p->LastError())
            info(ErrorTextFPU550(err));
    } else if (model == QLatin1String("Mariya301")) {
        need(dynamic_cast<IMariya301Printer *>(prn.get()))->Init(port);
    } else if (model == QLatin1String("MiniFP")) {
        auto *p = need(dynamic_cast<IMiniFpPrinter *>(prn.get()));
        p->FindFP(1);
        p->InitFP(49, 48);
        p->ExecProcFP(QStringLiteral("SmenBegin"), 0, QString(), QString());
        if (p->IDLastErr() != 0)
            info(p->TxtLastErr());
    } else if (model == QLatin1String("Mini500")) {
        // The result is dropped on purpose: the cast only proves that the driver supports the
        // model, and nothing is opened at this point.
        need(dynamic_cast<IMini500Printer *>(prn.get()));
    } else if (model == QLatin1String("MiniFP54")) {
        need(dynamic_cast<IMiniFP54Printer *>(prn.get()));
    } else if (model == QLatin1String("MiniFP4")) {
        need(dynamic_cast<IMiniFP4Printer *>(prn.get()));
    }
}

// Three independent stages: a failure in the printer does not keep the scales from being closed,
// nor either of them the ports.
void TShellDevices::closeAll(const ShellSettings &s)
{
    if (s.fiscalMode()) {
        try {
            const QString &model = s.cashPrinter;
            if (IsDatecsModel(model)) {
                if (datecs)
                    datecs->ClosePort();
            } else if (prn) {
                // Both the interface and the configured model must match, so a driver that
                // implements several interfaces still gets the closing calls of its own model.
                // Models without a branch get no call.
                if (auto *m = dynamic_cast<IMariya301Printer *>(prn.get()); m && model == "Mariya301") {
                    m->Done();
                } else if (auto *k = dynamic_cast<IIksPrinter *>(prn.get()); k && model == "IKS") {
                    // The reverse of set-up, where the port is opened first and the cashier
                    // registered after it.
                    k->UnRegisterCashier(0, 0);
                    k->Close();
                } else if (auto *e = dynamic_cast<IElite777Printer *>(prn.get()); e && model == "Elite777") {
                    e->ClosePort();
                } else if (auto *f = dynamic_cast<IFpu550Printer *>(prn.get()); f && model == "FPU550") {
                    f->ClosePort();
                } else if (auto *fp = dynamic_cast<IMiniFpPrinter *>(prn.get()); fp && model == "MiniFP") {
                    fp->CloseFP();
                }
            }
        } catch (const std::exception &e) {
            WriteDebug(QStringLiteral("fiscal printer close: ") + QString::fromStdString(e.what()));
            info(ShellMessage(1144));
        }
    }
    if (scale) {
        try {
            if (auto *d = dynamic_cast<IDigiScales *>(scale.get()))
                d->setActive(false);
            else if (auto *b = dynamic_cast<IBtaScales *>(scale.get()))
                b->Disable();
        } catch (const std::exception &e) {
            // Only logged, unlike a printer failure, which also shows a message.
            WriteDebug(QStringLiteral("scales close: ") + QString::fromStdString(e.what()));
        }
    }
    // Runs over all six ports, whether or not they were configured or opened.
    for (TComPort *p : {&port1, &port2, &port3, &scale_port, &out_port1, &out_port2})
        p->close();
}
