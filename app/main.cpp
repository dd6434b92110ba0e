#include "shell/Main.h"
#include "app/DemoVenue.h"
#include "app/StandInWindows.h"
#include "core/AppInfo.h"
#include "core/DbBootstrap.h"
#include "core/DbError.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "shell/EmpEnter.h"
#include "shell/Monitoring.h"
#include "shell/Pass.h"
#include "shell/QtLanguage.h"
#include "shell/ReadCard.h"
#include "uikit/lcEdit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace
{

// "tavernalink --create-database PATH [--demo]": builds a new database from the schema scripts
// (and the demo venue's data) without starting the windows; with --demo the working folder is made the
// demo workstation's (config.ini, settings store, the workstation login's rights).
int createDatabaseCommand(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QString path;
    bool demo = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--create-database") && i + 1 < args.size())
            path = args[++i];
        else if (args[i] == QLatin1String("--demo"))
            demo = true;
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: tavernalink --create-database PATH [--demo]\n");
        return 2;
    }
    try {
        DbBootstrap::createDatabase(path, demo);
    } catch (const EFIBError &e) {
        std::fprintf(stderr, "tavernalink: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    std::printf("Database created: %s\n", path.toLocal8Bit().constData());
    if (demo) {
        QString error;
        if (!PrepareDemoWorkstation(path, &error)) {
            std::fprintf(stderr, "tavernalink: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--create-database") == 0)
            return createDatabaseCommand(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel Tavernalink"));
    QApplication::setApplicationVersion(AppInfo::version());

    // Services of the subsystems that are not built yet stand in with plain windows.
    static StandInSalesService sales;
    static TAdminPanelService adminPanel;
    TShellServices services;
    services.sales = &sales;
    services.adminPanel = &adminPanel;
    RegisterShellServices(services);
    RegisterResourcesEditor();

    // The long-lived windows, in their fixed order.
    MainForm = new TMainForm;
    // Qt's own buttons and dialogs speak the language the main window set from "config.ini".
    InstallQtTranslations(LocaleLanguage());
    SalesService().createWindows();
    PassFrm = new TPassFrm(MainForm);
    EmpEnterFrm = new TEmpEnterFrm(MainForm);
    ReadCard_fm = new TReadCard_fm(MainForm);
    DictionaryService().createWindows();

    QObject::connect(MainForm, &TMainForm::employeeEntryRequested, [] { EmpEnterFrm->exec(); });
    // Closing the main window ends the program, whatever other windows are open.
    QApplication::setQuitOnLastWindowClosed(false);
    MainForm->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(MainForm, &QObject::destroyed, &app, &QCoreApplication::quit);
    MainForm->show();
    return app.exec();
}
