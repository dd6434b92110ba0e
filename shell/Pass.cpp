#include "shell/Pass.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TPassFrm *PassFrm = nullptr;

TPassFrm::TPassFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("PassFrm"));
    setWindowTitle(QStringLiteral("Скажи пароль"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    edPass = new QLineEdit(this);
    edPass->setObjectName(QStringLiteral("edPass"));
    edPass->setEchoMode(QLineEdit::Password);
    edPass->setMinimumWidth(220);

    btOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QString(), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btClose = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QString(), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    for (QPushButton *b : {btOk, btClose})
        b->setMinimumSize(64, 48);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(edPass);
    layout->addLayout(buttons);

    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(edPass, &QLineEdit::returnPressed, this, &QDialog::accept);
    Position = TPosition::poScreenCenter;
    Loaded();
}
