/*
 * Asks for an administrator password and keeps its hash. The window only checks what was typed and
 * hands the password out; the free functions below it store the hash through storePasswordHash,
 * which writes the settings store first and the matching Settings value after it.
 * ChangeAdminPassword serves a running program and SetUpAdminPasswordAtStart the start, where an
 * environment variable can take the window's place. Both copy the password out of the window and
 * then empty its fields.
 */
#include "shell/AdminPasswordFrm.h"
#include "shell/Pass.h"

#include "core/DbBootstrap.h"
#include "core/DbError.h"
#include "core/FibDatabase.h"
#include "core/GeneralUtils.h"
#include "core/PrgSettings.h"
#include "core/UiServices.h"
#include "shell/AdminPassword.h"
#include "shell/ShellSettings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TAdminPasswordFrm::TAdminPasswordFrm(const QString &prompt, bool askCurrent, QWidget *parent)
    : TeForm(parent), m_askCurrent(askCurrent)
{
    setObjectName(QStringLiteral("AdminPasswordFrm"));
    setWindowTitle(QStringLiteral("Пароль администратора"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto *text = new QLabel(prompt, this);
    text->setWordWrap(true);
    auto makeEdit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setEchoMode(QLineEdit::Password);
        e->setMinimumWidth(240);
        return e;
    };
    // All three fields are made even when the current password is not asked, because tryAccept and
    // ChangeAdminPassword clear edCurrent without testing for it.
    edCurrent = makeEdit("edCurrent");
    edNew = makeEdit("edNew");
    edRepeat = makeEdit("edRepeat");
    lbError = new QLabel(this);
    lbError->setObjectName(QStringLiteral("lbError"));
    lbError->setStyleSheet(QStringLiteral("color: #b00000;"));

    auto *form = new QFormLayout;
    if (askCurrent)
        form->addRow(QStringLiteral("Текущий пароль:"), edCurrent);
    else
        edCurrent->hide();
    form->addRow(QStringLiteral("Новый пароль:"), edNew);
    form->addRow(QStringLiteral("Еще раз:"), edRepeat);

    // Fills btOk and btClose, so it must run before they are connected.
    QHBoxLayout *buttons = MakeOkCloseButtons(this, btOk, btClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(form);
    layout->addWidget(lbError);
    layout->addLayout(buttons);

    // OK leads to the checks and not straight to accept, so an Accepted result means that the new
    // password is not empty and was repeated alike.
    connect(btOk, &QPushButton::clicked, this, &TAdminPasswordFrm::tryAccept);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    Position = TPosition::poScreenCenter;
    Loaded();
}

QString TAdminPasswordFrm::MismatchText() { return QStringLiteral("Пароли не совпадают."); }
QString TAdminPasswordFrm::EmptyText() { return QStringLiteral("Пароль не может быть пустым."); }
QString TAdminPasswordFrm::WrongCurrentText() { return QStringLiteral("Неверный текущий пароль."); }

QString TAdminPasswordFrm::password() const { return edNew->text(); }

void TAdminPasswordFrm::tryAccept()
{
    // Only the first failure is shown, the current password being tested before the new ones. The
    // comparison is exact, so case and spaces count: "abc" and "abc " are a mismatch.
    QString error;
    if (m_askCurrent && !CheckAdminPassword(edCurrent->text(), Settings::AdminPasswordHash))
        error = WrongCurrentText();
    else if (edNew->text().isEmpty())
        error = EmptyText();
    else if (edNew->text() != edRepeat->text())
        error = MismatchText();
    if (error.isEmpty()) {
        accept();
        return;
    }
    lbError->setText(error);
    // After any failure everything is typed again, the current password too, even if that one was
    // right. Focus goes to the first visible field.
    for (QLineEdit *e : {edCurrent, edNew, edRepeat})
        e->clear();
    (m_askCurrent ? edCurrent : edNew)->setFocus();
}

QString AdminPasswordNotSetText()
{
    return QStringLiteral("Пароль администратора не задан. Его задают при первом запуске программы, "
                          "при создании базы (--admin-password) или на панели администратора "
                          "(\"Пароль администратора\").");
}

namespace
{

// A new hash of the password into the store's key and its program-wide value.
bool storePasswordHash(const QString &key, QString &target, const QString &password, QString *error)
{
    // Hashing comes first, so a failure there leaves the store unopened. The error pointer may be
    // null in each branch; the caller then learns only that it failed.
    const QString hash = HashAdminPassword(password);
    if (hash.isEmpty()) {
        if (error)
            *error = QStringLiteral("Не удалось вычислить хэш пароля.");
        return false;
    }
    TeProgramSettings &sts = MainSettingsStore();
    try {
        // The store may already be open, and is then used as it is. Otherwise Loaded has to
        // precede Open. Only ESettingsStoreError becomes a false result; another exception passes
        // through to the caller.
        if (!sts.isOpen()) {
            sts.Loaded();
            sts.Open();
        }
    } catch (const ESettingsStoreError &e) {
        if (error)
            *error = e.message();
        return false;
    }
    if (!sts.SaveParam(QStringLiteral("Privilages"), key, hash, QString())) {
        if (error)
            *error = sts.lastError();
        return false;
    }
    // Last on purpose: the running program must not accept a password that the store failed to
    // keep, since after a restart the old one would be back.
    target = hash;
    return true;
}

} // namespace

bool StoreAdminPassword(const QString &password, QString *error)
{
    return storePasswordHash(QStringLiteral("AdminPasswordHash"), Settings::AdminPasswordHash, password,
                             error);
}

bool RememberServerAdminPassword(const QString &password, QString *error)
{
    // Compared by checking, since a new hash of the same password would have another salt and look
    // different. A repeated log-in with an unchanged password thus writes nothing to the store.
    if (CheckAdminPassword(password, Settings::ServerAdminPasswordHash))
        return true;
    return storePasswordHash(QStringLiteral("ServerAdminPasswordHash"), Settings::ServerAdminPasswordHash,
                             password, error);
}

bool ChangeAdminPassword(QWidget *parent)
{
    // Whether the current password is asked depends on AdminPasswordIsSet, so a stored text that
    // counts as not set does not lock the user out of setting the first one.
    TAdminPasswordFrm f(QStringLiteral("Пароль открывает панель администратора (Ctrl+Shift+Tab) на этом рабочем "
                                       "месте."),
                        AdminPasswordIsSet(Settings::AdminPasswordHash), parent);
    const bool confirmed = f.exec() == QDialog::Accepted;
    // Must be read before the fields are cleared, as password() returns the live text of edNew.
    const QString password = f.password();
    for (QLineEdit *e : {f.edCurrent, f.edNew, f.edRepeat})
        e->clear();
    // A cancelled window gives false without a message, a failed store gives false after
    // ShowError; the caller cannot tell the two apart.
    if (!confirmed)
        return false;
    QString error;
    if (!StoreAdminPassword(password, &error)) {
        ShowError(error);
        return false;
    }
    ShowInfo(QStringLiteral("Пароль администратора изменен."));
    return true;
}

void SetUpAdminPasswordAtStart(const QString &databaseName)
{
    // The empty name needs its own test because IsEmbeddedDatabaseName takes it for a file. A
    // server checks its administrator itself, so nothing is asked for one.
    if (databaseName.trimmed().isEmpty() || !IsEmbeddedDatabaseName(databaseName) ||
        AdminPasswordIsSet(Settings::AdminPasswordHash))
        return;
    QString error;
    const QString given = qEnvironmentVariable(kAdminPasswordEnv);
    // A given password ends the setup even if storing it fails: the error is shown, but the window
    // does not follow, and the password remains unset.
    if (!given.isEmpty()) {
        if (!StoreAdminPassword(given, &error))
            ShowError(error);
        return;
    }
    // A file another program holds cannot be worked on here: the connection that follows says so, and a
    // password asked first would be asked for nothing.
    try {
        TFibDatabase probe;
        probe.DataBaseName = databaseName;
        probe.UserName =
            Settings::CashUserName.trimmed().isEmpty() ? QStringLiteral("SYSDBA") : Settings::CashUserName;
        probe.Password = MakeDbPassword(Settings::CashPassword);
        probe.Open();
        probe.Close();
    } catch (const EFIBError &e) {
        // Only a file held by another program stops the setup. Other database errors, such as a
        // refused log-in, are passed over here and the password is still asked, as setting it
        // needs only the settings store.
        if (DbBootstrap::openedByAnotherProgram(e))
            return;
    }
    TAdminPasswordFrm f(QStringLiteral("Пароль администратора не задан. Задайте его: он открывает панель "
                                       "администратора (Ctrl+Shift+Tab). Без него вход администратора закрыт."),
                        false, nullptr);
    const bool confirmed = f.exec() == QDialog::Accepted;
    const QString password = f.password();
    // edCurrent is left out: this window is built with askCurrent false, so that field is hidden.
    for (QLineEdit *e : {f.edNew, f.edRepeat})
        e->clear();
    // Declining stores nothing and shows no message; the start goes on either way, since the
    // function returns no result.
    if (confirmed && !StoreAdminPassword(password, &error))
        ShowError(error);
}
