#pragma once

#include "core/eForms.h"

class QHBoxLayout;
class QLineEdit;
class QPushButton;

// Asks for the database administrator's password ("Скажи пароль"). The caller shows it modally, reads
// edPass after OK and empties it afterwards. Each showing asks afresh: the field empty and the cursor in it,
// whichever button closed the window before.
class TPassFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TPassFrm(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *e) override;

public:
    QLineEdit *edPass;
    QPushButton *btOk;
    QPushButton *btClose;
};

extern TPassFrm *PassFrm;

// Shows the password window modally (made on first use, owned by parent) and gives what was typed; false
// when it was closed. The field is emptied before and after, so no password stays in the window.
bool AskAdministratorPassword(QWidget *parent, QString &password);

// The password windows' row of buttons: OK (the default) and Close, touch-sized, right-aligned.
QHBoxLayout *MakeOkCloseButtons(QWidget *owner, QPushButton *&ok, QPushButton *&close);
