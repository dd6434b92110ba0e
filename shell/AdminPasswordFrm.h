#pragma once

#include "core/eForms.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Sets or changes the administrator password that the administrator log-in (Ctrl+Shift+Tab) checks for a
// database opened in-process. With a password already set the current one is asked first.
class TAdminPasswordFrm : public TeForm
{
    Q_OBJECT
public:
    TAdminPasswordFrm(const QString &prompt, bool askCurrent, QWidget *parent = nullptr);

    QLineEdit *edCurrent; // hidden when no password is set
    QLineEdit *edNew;
    QLineEdit *edRepeat;
    QLabel *lbError;
    QPushButton *btOk;
    QPushButton *btClose;

    // The new password once the window was confirmed.
    QString password() const;

    static QString MismatchText();
    static QString EmptyText();
    static QString WrongCurrentText();

private:
    void tryAccept();
    bool m_askCurrent;
};

// Stores the password's hash in the workstation's settings store and the program-wide value. False, with
// the reason, when the store cannot be written (the program-wide value is then unchanged).
bool StoreAdminPassword(const QString &password, QString *error);

// The server administrator's password that a server just accepted: its hash is kept in the workstation's
// settings store (when it is not the one kept already), so that quitting can be checked while the server
// cannot be reached. False, with the reason, when the store cannot be written.
bool RememberServerAdminPassword(const QString &password, QString *error);

// The panel's "Пароль администратора": asks and stores; messages for a failure.
bool ChangeAdminPassword(QWidget *parent);

// At start, for a database opened in-process with no administrator password set: takes it from the
// environment (TAVERNALINK_ADMIN_PASSWORD) or asks for one. Declined, the administrator log-in stays closed
// and the question comes again at the next start.
void SetUpAdminPasswordAtStart(const QString &databaseName);

// The administrator log-in refused for want of a password.
QString AdminPasswordNotSetText();

// The environment variable that gives the administrator password to a first start or --create-database.
inline constexpr char kAdminPasswordEnv[] = "TAVERNALINK_ADMIN_PASSWORD";
