#pragma once

// The demo venue's workstation wired as the program wires it (the real windows and services, the report
// manager, a print scheduler with the queues "Кухня", "Бар" and "Касса"), for scenarios that walk an
// evening through the windows on a TestDesktop. The log-on window is shown; nobody is logged on.
// In "Fiscal" mode the till is the demo's: every new check goes to the register, the IKS model on the
// register simulator, whose memory and tape lie in the venue's folder (SharedRegister("IKS")). "Demo" is
// that till with all of the demo workstation's settings (tables chosen on the hall map, the question
// before a bill with lines not yet sent).
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/ProgramLog.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "dictionaries/DictionaryService.h"
#include "fiscal/CashOperationsFrm.h"
#include "fiscal/FiscalReceiptService.h"
#include "fiscal/RegisterSimulators.h"
#include "sales/CheckReports.h"
#include "sales/SalesService.h"
#include "shell/DemoTill.h"
#include "shell/EmpEnter.h"
#include "shell/Main.h"
#include "shell/Monitoring.h"
#include "shell/ReadCard.h"
#include "shell/ShellCashWindow.h"
#include "shell/ShellSettings.h"
#include "tests/support/CupsServer.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eReports.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

struct EveningVenue {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir folder;
    CupsServer cups;
    QString cupsProblem;
    TSalesService sales;
    TAdminPanelService adminPanel;
    TFiscalService fiscal;
    TShellCashWindowHost cashHost;
    std::unique_ptr<TDictionaryService> dictionaries = std::make_unique<TDictionaryService>();
    std::unique_ptr<TReportsFrm> reports;
    TCheckReportsService checkReports;
    TFiscalReceiptService fiscalReceipt{
        []() -> IFiscalPrinter * { return MainForm ? MainForm->devices.prn.get() : nullptr; },
        &FiscalDispatchSettingsFromProgram};

    // useDatabase: makes another database the program's (a venue on a server) before the windows are made.
    explicit EveningVenue(const QString &printMode = QStringLiteral("Standard"),
                          const std::function<void()> &useDatabase = {})
    {
        if (useDatabase)
            useDatabase();
        setProgramFolder(folder.path());
        SetProgramLogFolder(folder.path());
        if (cups.start(&cupsProblem))
            for (const char *queue : {"Кухня", "Бар", "Касса"})
                cups.addQueue(QString::fromUtf8(queue), &cupsProblem);
        Settings::ResetSettingValues();
        if (printMode == QLatin1String("Demo")) {
            // The demo venue's till, its settings written and read as the program does.
            TeProgramSettings sts;
            sts.Loaded();
            sts.Open();
            SaveDemoTillSettings(sts);
            sts.SaveParam(QStringLiteral("System"), QStringLiteral("WorkStationID"), QStringLiteral("1"), {});
            sts.LoadSettings();
            sts.Close();
            RegisterFiscalClass(kFiscalSimulatorClass, &CreateRegisterSimulator);
        }
        Settings::WorkStationID = 1;
        if (printMode != QLatin1String("Demo"))
            Settings::PrintMode = printMode;
        if (printMode == QLatin1String("Fiscal")) {
            Settings::CashPrinter = QStringLiteral("IKS");
            Settings::OleObjectName = kFiscalSimulatorClass;
            Settings::PrintToCash = 1;
            RegisterFiscalClass(kFiscalSimulatorClass, &CreateRegisterSimulator);
        }
        Settings::LogoutInterval = 0;
        ShellConfig() = ShellSettings();
        ShellConfig().workStationID = 1;
        ShellConfig().printMode = Settings::PrintMode;
        ShellConfig().cashPrinter = Settings::CashPrinter;
        ShellConfig().oleObjectName = Settings::OleObjectName;
        CurrentSession() = TSession();

        sales.checkWorkDay = [] { return MainForm && MainForm->CheckWorkDay(); };
        sales.readCard = [] { return CardWait().readCard(); };
        sales.checkAdminAccess = [](const QString &card) {
            if (MainForm)
                MainForm->CheckAdminAccess(card);
        };
        sales.useBarcodes = [] { return false; };
        RegisterCashWindowHost(&cashHost);
        TShellServices services;
        services.sales = &sales;
        services.fiscal = &fiscal;
        services.dictionaries = dictionaries.get();
        services.adminPanel = &adminPanel;
        RegisterShellServices(services);
        TCheckSeams seams;
        seams.reports = &checkReports;
        seams.fiscal = &fiscalReceipt;
        RegisterCheckSeams(seams);

        auto *main = new TMainForm;
        main->first = false;
        main->WSReady = main->InitWSParams();
        main->devices.setupFiscalPrinter(ShellConfig());
        reports = std::make_unique<TReportsFrm>();
        SetReportsFrm(reports.get());
        SalesService().createWindows();
        EmpEnterFrm = new TEmpEnterFrm(main);
        ReadCard_fm = new TReadCard_fm(main);
        DictionaryService().createWindows();
        QObject::connect(main, &TMainForm::employeeEntryRequested, [] { EmpEnterFrm->exec(); });
        main->showMaximized();
    }
    ~EveningVenue()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != MainForm)
                w->close();
        delete MainForm;
        dictionaries.reset();
        SetReportsFrm(nullptr);
        reports.reset();
        RegisterCheckSeams({});
        RegisterShellServices({});
        RegisterCashWindowHost(nullptr);
        RegisterFiscalClass(kFiscalSimulatorClass, &CreateFiscalSimulator);
        SetProgramLogFolder(QString());
        setProgramFolder(QString());
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }
};
