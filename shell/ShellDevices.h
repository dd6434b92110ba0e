#pragma once

#include "fiscal/ComPort.h"
#include "fiscal/FiscalDevices.h"
#include "fiscal/FiscalErrorTexts.h"
#include "shell/Commutator.h"

#include <QObject>

#include <memory>

struct ShellSettings;

// The devices of the workstation that the main window opens at start-up and closes at exit: three
// reader ports, two commutator ports, the scales and the fiscal printer.
class TShellDevices : public QObject
{
    Q_OBJECT
public:
    explicit TShellDevices(QObject *parent = nullptr);
    ~TShellDevices() override;

    // Start-up steps, each showing its own messages and never stopping the start-up.
    void openReaderPorts(const ShellSettings &s);
    void openCommutators(const ShellSettings &s);
    void openScales(const ShellSettings &s);
    void setupFiscalPrinter(const ShellSettings &s);
    // Exit: closes the fiscal device, the scales and every port.
    void closeAll(const ShellSettings &s);

    // Opens a port by its setting; a configured port that does not open shows message 1001 and its name.
    static bool OpenPort(TComPort &port, const QString &setting);

    TComPort port1{QStringLiteral("port1"), TComPort::readerLine()};
    TComPort port2{QStringLiteral("port2"), TComPort::readerLine()};
    TComPort port3{QStringLiteral("port3"), TComPort::readerLine()};
    TComPort out_port1{QStringLiteral("out_port1"), TComPort::plainLine()};
    TComPort out_port2{QStringLiteral("out_port2"), TComPort::plainLine()};
    TComPort scale_port{QStringLiteral("scale_port"), TComPort::plainLine()};
    TCommutators commutators{&out_port1, &out_port2};

    std::unique_ptr<IFiscalPrinter> prn;
    std::unique_ptr<IDatecsLibrary> datecs;
    int DatecsPortOpened = 0;
    std::unique_ptr<IScales> scale;
    bool UseBarcodes = false;

signals:
    // Bytes arrived on a reader port.
    void readerData(TComPort *port, int count);

private:
    void setupPrinterObject(const ShellSettings &s);
};
