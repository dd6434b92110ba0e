#pragma once

#include "core/eForms.h"

class QHBoxLayout;
class QLineEdit;
class QPushButton;

// Asks for the database administrator's password ("Скажи пароль"). The caller shows it modally, reads
// edPass after OK and empties it afterwards.
class TPassFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TPassFrm(QWidget *parent = nullptr);

    QLineEdit *edPass;
    QPushButton *btOk;
    QPushButton *btClose;
};

extern TPassFrm *PassFrm;

// The password windows' row of buttons: OK (the default) and Close, touch-sized, right-aligned.
QHBoxLayout *MakeOkCloseButtons(QWidget *owner, QPushButton *&ok, QPushButton *&close);
