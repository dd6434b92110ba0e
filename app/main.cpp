#include "AppInfo.h"
#include "EmpEnter.h"
#include "Main.h"
#include "Pass.h"
#include "ReadCard.h"
#include "ShellServices.h"
#include "StandInWindows.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel Tavernalink"));
    QApplication::setApplicationVersion(AppInfo::version());

    // Services of the subsystems that are not built yet stand in with plain windows.
    static StandInSalesService sales;
    static StandInAdminPanel adminPanel;
    TShellServices services;
    services.sales = &sales;
    services.adminPanel = &adminPanel;
    RegisterShellServices(services);

    // The long-lived windows, in their fixed order.
    MainForm = new TMainForm;
    SalesService().createWindows();
    PassFrm = new TPassFrm(MainForm);
    EmpEnterFrm = new TEmpEnterFrm(MainForm);
    ReadCard_fm = new TReadCard_fm(MainForm);
    DictionaryService().createWindows();

    QObject::connect(MainForm, &TMainForm::employeeEntryRequested, [] { EmpEnterFrm->exec(); });
    MainForm->setAttribute(Qt::WA_DeleteOnClose);
    MainForm->show();
    return app.exec();
}
