#include "app/StandInWindows.h"

#include "shell/Main.h"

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
    auto *close = new QPushButton(QStringLiteral("Выход"), &panel);
    close->setMinimumHeight(56);
    auto *title = new QLabel(panel.windowTitle(), &panel);
    title->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(&panel);
    layout->addWidget(title);
    layout->addWidget(label);
    layout->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, &panel, &QDialog::accept);
    panel.exec();
    m_open = false;
    if (MainForm)
        MainForm->CloseAndLogout();
}
