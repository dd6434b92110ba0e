/*
 * Provides a simple order-entry window showing the employee's name. The service makes it on first
 * need, and showOrderEntry() does so itself, so no earlier call is required. The window has no
 * parent; the QPointer becomes null if it is destroyed, and the next call then makes another.
 */
#include "app/StandInWindows.h"

#include "shell/Main.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TMakeSalesFrm::TMakeSalesFrm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("MakeSalesFrm"));
    setWindowTitle(QStringLiteral("Продажи"));
    resize(800, 600);
    lbEmployee = new QLabel(this);
    lbEmployee->setObjectName(QStringLiteral("lbEmployee"));
    lbEmployee->setAlignment(Qt::AlignCenter);
    QFont f = lbEmployee->font();
    f.setPointSize(20);
    lbEmployee->setFont(f);
    auto *close = new QPushButton(QStringLiteral("Выход"), this);
    close->setObjectName(QStringLiteral("btExit"));
    close->setMinimumHeight(56);
    auto *title = new QLabel(windowTitle(), this);
    title->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addStretch();
    layout->addWidget(lbEmployee);
    layout->addStretch();
    layout->addWidget(close);
    // Closing only hides the window, so the next showOrderEntry() reuses it with a new name.
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

void StandInSalesService::createWindows()
{
    if (!m_window)
        m_window = new TMakeSalesFrm;
}

void StandInSalesService::showOrderEntry(const QString &employeeName)
{
    createWindows();
    m_window->lbEmployee->setText(employeeName);
    m_window->show();
    // An already visible window may lie behind others, which show() does not change.
    m_window->raise();
    m_window->activateWindow();
}
