#include "app/StandInWindows.h"

#include "core/DbErrorText.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/PrgSettings.h"
#include "core/Session.h"
#include "shell/Main.h"
#include "uikit/eReports.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void StandInAdminPanel::showModal(int)
{
    m_open = true;
    QDialog panel;
    panel.setObjectName(QStringLiteral("MonitoringFrm"));
    panel.setWindowTitle(QStringLiteral("Администратор"));
    panel.resize(600, 400);
    auto *label = new QLabel(MainForm ? MainForm->CurrentEmployeeName : QString(), &panel);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPointSize(20);
    label->setFont(f);
    // the report manager, for those who may change settings
    auto *reports = new QPushButton(QStringLiteral("Редактор отчетов"), &panel);
    reports->setObjectName(QStringLiteral("btReportMaster"));
    reports->setMinimumHeight(56);
    reports->setVisible(Rights::Has(CurrentPermissions, Rights::Settings) && ReportsFrm());
    QObject::connect(reports, &QPushButton::clicked, &panel, [] {
        if (ReportsFrm())
            ReportsFrm()->exec(); // over the modal panel the manager opens modally too
    });
    auto *close = new QPushButton(QStringLiteral("Выход"), &panel);
    close->setMinimumHeight(56);
    auto *title = new QLabel(panel.windowTitle(), &panel);
    title->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(&panel);
    layout->addWidget(title);
    layout->addWidget(label);
    layout->addWidget(reports);
    // The transport run: import and export scripts of the workstation settings.
    const std::pair<int, QString> runs[] = {{1121, Settings::ImportOperation},
                                            {1122, Settings::ExportOperation}};
    for (const auto &[message, script] : runs) {
        if (script.trimmed().isEmpty())
            continue;
        auto *run = new QPushButton(GetMessageText(message), &panel);
        run->setObjectName(message == 1121 ? QStringLiteral("btImport") : QStringLiteral("btExport"));
        run->setMinimumHeight(56);
        layout->addWidget(run);
        QObject::connect(run, &QPushButton::clicked, &panel, [file = script.trimmed()] {
            try {
                ExchangeService().RunTransportScript(file);
            } catch (const EAppError &e) {
                ShowAppError(e);
            }
        });
    }
    layout->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, &panel, &QDialog::accept);
    panel.exec();
    m_open = false;
    if (MainForm)
        MainForm->CloseAndLogout();
}
