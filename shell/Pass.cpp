/*
 * Keeps one password dialog for the whole program and runs it modally on request. The asking
 * function builds it on first use, empties the field, waits for the dialog to end, copies the text
 * out and empties the field again. OK and Enter in the field accept, Close rejects, and that
 * result becomes the return value.
 */
#include "shell/Pass.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TPassFrm *PassFrm = nullptr;

bool AskAdministratorPassword(QWidget *parent, QString &password)
{
    if (!PassFrm)
        PassFrm = new TPassFrm(parent);
    PassFrm->edPass->clear();
    const bool confirmed = PassFrm->exec() == QDialog::Accepted;
    // Read before the clear below, and on rejection too: password then holds whatever was typed,
    // so callers must go by the return value.
    password = PassFrm->edPass->text();
    PassFrm->edPass->clear();
    return confirmed;
}

QHBoxLayout *MakeOkCloseButtons(QWidget *owner, QPushButton *&ok, QPushButton *&close)
{
    ok = new QPushButton(owner->style()->standardIcon(QStyle::SP_DialogOkButton), QString(), owner);
    ok->setObjectName(QStringLiteral("btOk"));
    ok->setDefault(true);
    close = new QPushButton(owner->style()->standardIcon(QStyle::SP_DialogCancelButton), QString(), owner);
    close->setObjectName(QStringLiteral("btClose"));
    for (QPushButton *b : {ok, close})
        b->setMinimumSize(64, 48);
    // Created without a parent: the caller must add it to a layout, as the constructor below does,
    // while the buttons already belong to owner.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(close);
    return buttons;
}

TPassFrm::TPassFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("PassFrm"));
    setWindowTitle(QStringLiteral("Скажи пароль"));
    // CustomizeWindowHint drops the default title bar buttons, leaving the title alone.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    edPass = new QLineEdit(this);
    edPass->setObjectName(QStringLiteral("edPass"));
    edPass->setEchoMode(QLineEdit::Password);
    edPass->setMinimumWidth(220);

    QHBoxLayout *buttons = MakeOkCloseButtons(this, btOk, btClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(edPass);
    layout->addLayout(buttons);

    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(edPass, &QLineEdit::returnPressed, this, &QDialog::accept);
    Position = TPosition::poScreenCenter;
    Loaded();
}

void TPassFrm::showEvent(QShowEvent *e)
{
    TeForm::showEvent(e);
    // The window is reused: a button that closed it last time keeps the focus otherwise, and what is typed
    // then goes nowhere while Enter presses that button.
    edPass->clear();
    edPass->setFocus(Qt::OtherFocusReason);
}
