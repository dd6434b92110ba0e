#pragma once

#include "core/eForms.h"
#include <QTimer>

class QLineEdit;
class QPushButton;

// The workstation's keypad ("Вход"): an employee types his personal code (or presents his card) and either
// logs on (OK) or registers the start or the end of his working time.
class TEmpEnterFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TEmpEnterFrm(QWidget *parent = nullptr);

    // A card read while this window is active: identifies the employee and shows his name.
    void CardHandle(const QString &card);
    // The employee of the typed code (0 for none).
    int EmployeeByCode();

    void btOkClick();
    void btEnterClick();
    void btExitClick();

    QLineEdit *edCode;
    QPushButton *btOk, *btEnter, *btExit, *btClose, *bt_backspace, *btClear;

    // The employee identified by card, until the next button uses him.
    QString sotr_id;
    int dolgn = 0;
    QString sotr_name;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void done(int r) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int takeEmployee();
    void resetCode();
    QTimer m_cardWait;
    bool m_collecting = false;
    QString m_cardKeys;
};

extern TEmpEnterFrm *EmpEnterFrm;
