/*
 * Lets an employee identify himself by a typed code or a card, then either hands the code to the
 * main window's log-on or records arrival and departure in the work-time journal. A card look-up
 * leaves the employee in sotr_id, and the next arrival or departure click uses that before it
 * considers the typed code. Keyboard input passes through an event filter that separates card
 * swipes from typing. The entry field is emptied on showing and on closing, and the handlers show
 * database errors themselves.
 */
#include "shell/EmpEnter.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/DebugLog.h"
#include "core/UiServices.h"
#include "shell/CardInfo.h"
#include "shell/Main.h"
#include "shell/ShellDb.h"
#include "shell/ShellMessages.h"
#include "shell/ShellSettings.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

// Points to the first window constructed while it was null; later windows leave it alone.
TEmpEnterFrm *EmpEnterFrm = nullptr;

TEmpEnterFrm::TEmpEnterFrm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("EmpEnterFrm"));
    setWindowTitle(QStringLiteral("Вход"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    edCode = new QLineEdit(this);
    edCode->setObjectName(QStringLiteral("edCode"));
    edCode->setEchoMode(QLineEdit::Password);
    edCode->setAlignment(Qt::AlignCenter);
    QFont f = edCode->font();
    f.setPointSize(16);
    edCode->setFont(f);
    // The filter sees each key press before the line edit does, which lets a card's keys be kept
    // out of the code.
    edCode->installEventFilter(this);

    auto *grid = new QGridLayout(this);
    grid->addWidget(edCode, 0, 0, 1, 4);
    auto makeButton = [&](const QString &name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setMinimumSize(56, 48);
        // Buttons take no focus, so it stays in edCode and a keyboard or card reader keeps working
        // after a tap.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFont(f);
        return b;
    };
    for (int d = 0; d <= 9; ++d) {
        QPushButton *b = makeButton(QStringLiteral("key_%1_bt").arg(d), QString::number(d));
        connect(b, &QPushButton::clicked, this, [this, d] {
            edCode->setText(edCode->text() + QString::number(d));
            edCode->setCursorPosition(edCode->text().size());
        });
        // Digits 1 to 9 fill rows 1 to 3 from the left: 5 lands in row 1 + 4 / 3 = 2, column 4 % 3
        // = 1. Zero sits in the middle of row 4.
        if (d == 0)
            grid->addWidget(b, 4, 1);
        else
            grid->addWidget(b, 1 + (d - 1) / 3, (d - 1) % 3);
    }
    bt_backspace = makeButton(QStringLiteral("bt_backspace"), QStringLiteral("<-"));
    btClear = makeButton(QStringLiteral("btClear"), QStringLiteral("<<-"));
    grid->addWidget(bt_backspace, 4, 0);
    grid->addWidget(btClear, 4, 2);
    btOk = makeButton(QStringLiteral("btOk"), QString());
    btOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    btEnter = makeButton(QStringLiteral("btEnter"), QStringLiteral("приход\nна работу"));
    btExit = makeButton(QStringLiteral("btExit"), QStringLiteral("уход\nс работы"));
    btClose = makeButton(QStringLiteral("btClose"), QString());
    btClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    QFont small = f;
    small.setPointSize(9);
    btEnter->setFont(small);
    btExit->setFont(small);
    grid->addWidget(btOk, 1, 3);
    grid->addWidget(btEnter, 2, 3);
    grid->addWidget(btExit, 3, 3);
    grid->addWidget(btClose, 4, 3);

    connect(bt_backspace, &QPushButton::clicked, this, [this] {
        edCode->setFocus();
        edCode->backspace();
    });
    connect(btClear, &QPushButton::clicked, edCode, &QLineEdit::clear);
    connect(btOk, &QPushButton::clicked, this, &TEmpEnterFrm::btOkClick);
    connect(btEnter, &QPushButton::clicked, this, &TEmpEnterFrm::btEnterClick);
    connect(btExit, &QPushButton::clicked, this, &TEmpEnterFrm::btExitClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);

    // The second runs from the first key of a swipe and is not restarted by later ones. When it
    // ends, collecting stops and the keys gathered are prepared and looked up; an empty result is
    // dropped silently.
    m_cardWait.setSingleShot(true);
    m_cardWait.setInterval(1000);
    connect(&m_cardWait, &QTimer::timeout, this, [this] {
        m_collecting = false;
        WriteDebug(QStringLiteral("считано ") + HiddenSecret(m_cardKeys) + QStringLiteral(" ."));
        const QString card = PrepareCardInfo(m_cardKeys);
        m_cardKeys.clear();
        if (!card.isEmpty())
            CardHandle(card);
    });

    if (!EmpEnterFrm)
        EmpEnterFrm = this;
    // Cards reported through this registration and cards typed by a wedge reader meet in
    // CardHandle.
    RegisterCardWindow(this, [this](const QString &card) { CardHandle(card); });
    Position = TPosition::poScreenCenter;
    Loaded();
}

// The echo mode must be restored as well, because CardHandle makes the field readable to show a
// name; otherwise the next code would appear in plain digits.
void TEmpEnterFrm::resetCode()
{
    edCode->clear();
    edCode->setEchoMode(QLineEdit::Password);
}

// Forgets an employee left from an earlier card, so that a click after reopening cannot be booked
// to that person.
void TEmpEnterFrm::showEvent(QShowEvent *e)
{
    sotr_id.clear();
    resetCode();
    TeForm::showEvent(e);
    edCode->setFocus();
}

void TEmpEnterFrm::closeEvent(QCloseEvent *e)
{
    edCode->clear();
    TeForm::closeEvent(e);
}

void TEmpEnterFrm::done(int r)
{
    // OK, the close button and Escape end the dialog without a close event; a typed code never stays.
    edCode->clear();
    TeForm::done(r);
}

bool TEmpEnterFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edCode && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // While a swipe is collected every key press is swallowed, including an Enter sent by the
        // reader, which would otherwise press OK. Keys that give no character are dropped.
        if (m_collecting) {
            if (const auto c = WedgeKeyChar(ke->key(), ke->modifiers()))
                m_cardKeys.append(*c);
            return true;
        }
        const QString prefix = ShellConfig().cardPrefix;
        // Only the first character of the prefix is compared, and that key itself is not added to
        // the card's keys. An empty prefix turns wedge reading off.
        if (!prefix.isEmpty() && !ke->text().isEmpty() && ke->text().at(0) == prefix.at(0)) {
            // A card swiped on a keyboard-wedge reader: its keys are taken for a second.
            m_collecting = true;
            m_cardKeys.clear();
            m_cardWait.start();
            return true;
        }
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            btOkClick();
            return true;
        }
        if (ke->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return TeForm::eventFilter(watched, event);
}

void TEmpEnterFrm::btOkClick()
{
    // The code is copied out first because accept() ends in done(), which empties the field. An
    // empty code closes the dialog without starting a log-on.
    const QString code = edCode->text();
    if (!code.isEmpty() && MainForm) {
        MainForm->edPass->setText(code);
        // Queued, so the main window handles the code only after this handler has returned and the
        // dialog has been accepted.
        QMetaObject::invokeMethod(MainForm, &TMainForm::edPassKeyDown, Qt::QueuedConnection);
    }
    accept();
}

// Returns the employee's id, or 0 when there is none, and fills dolgn and sotr_name on success.
// Empty, non-numeric or zero input gives 0 without a query or a message; an unknown code shows
// message 1005.
int TEmpEnterFrm::EmployeeByCode()
{
    bool ok = false;
    const qlonglong n = edCode->text().trimmed().toLongLong(&ok);
    // Writing the number back as text drops spaces and leading zeros: "007" is looked up as "7".
    const QString code = ok ? QString::number(n) : QString();
    if (code.isEmpty() || code == QLatin1String("0"))
        return 0;
    const auto row = ShellDb::SelectOne(
        QStringLiteral(
            "select id,name,post_id from dict_partners where pass_key=:code and date_term is null"),
        {{QStringLiteral("code"), code}});
    if (!row) {
        // The code typed is a log-on secret: never shown, so never logged either.
        MessageBoxes().show(MsgKind::Information, ShellMessage(1005), QString(), QMessageBox::Cancel,
                            QMessageBox::Cancel);
        return 0;
    }
    dolgn = row->value(QStringLiteral("post_id")).toInt();
    sotr_name = row->value(QStringLiteral("name")).toString();
    return row->value(QStringLiteral("id")).toInt();
}

// Only identifies the employee and shows the name; nothing is written to the journal until the
// arrival or departure button is pressed.
void TEmpEnterFrm::CardHandle(const QString &card)
{
    if (card.isEmpty())
        return;
    try {
        // A card number too long for an employee id can only be a card key (as an id it would overflow
        // the comparison and fail the whole look-up).
        bool isNumber = false;
        const int asId = card.toInt(&isNumber);
        // A card such as 3000000000 does not fit an int, so the id is bound as a typed null.
        // Comparing with null is never true in SQL, which leaves card_key alone to decide.
        const auto row = ShellDb::SelectOne(
            QStringLiteral("select id,name,post_id from dict_partners where (id=:id or card_key=:card) and "
                           "date_term is null"),
            {{QStringLiteral("id"), isNumber ? QVariant(asId) : QVariant(QMetaType(QMetaType::Int))},
             {QStringLiteral("card"), card}});
        // A null post_id reads as 0, so an employee without a post is refused like an unknown
        // card.
        if (!row || row->value(QStringLiteral("post_id")).toInt() == 0) {
            MessageBoxes().show(MsgKind::Information, ShellMessage(1005), QString(), QMessageBox::Cancel,
                                QMessageBox::Cancel);
            return;
        }
        sotr_id = row->value(QStringLiteral("id")).toString();
        dolgn = row->value(QStringLiteral("post_id")).toInt();
        sotr_name = row->value(QStringLiteral("name")).toString();
        edCode->setEchoMode(QLineEdit::Normal);
        edCode->setText(sotr_name);
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
}

// The card's employee is used once: clearing sotr_id keeps a second click from booking the same
// person again. With no card pending, the typed code decides.
int TEmpEnterFrm::takeEmployee()
{
    if (!sotr_id.isEmpty()) {
        const int id = sotr_id.toInt();
        sotr_id.clear();
        return id;
    }
    return EmployeeByCode();
}

namespace
{
// The window starts at yesterday, so an older unclosed arrival is ignored. Someone who came on
// Monday and never signed out is free to sign in again on Wednesday.
const char *const kOpenRegistration =
    "select id,date_start from jrn_work_time_registry where date_start between "
    "'yesterday' and 'now' and employee_id=:emp and date_stop is null";
}

// Adds a row only when the employee has no open registration in that window; otherwise message
// 1112 is shown and nothing is written.
void TEmpEnterFrm::btEnterClick()
{
    try {
        // Kept inside the try block because the look-up by code queries the database and may throw
        // too.
        const int emp = takeEmployee();
        if (emp == 0) {
            resetCode();
            return;
        }
        const auto open =
            ShellDb::SelectOne(QString::fromLatin1(kOpenRegistration), {{QStringLiteral("emp"), emp}});
        if (!open) {
            ShellDb::Exec(QStringLiteral("insert into jrn_work_time_registry(date_start,employee_id) "
                                         "values('now',:emp)"),
                          {{QStringLiteral("emp"), emp}});
            ShowInfo(ShellMessage(1111) + QLatin1Char(' ') + sotr_name);
        } else {
            MessageBoxes().show(MsgKind::Information, ShellMessage(1112), QString(), QMessageBox::Cancel,
                                QMessageBox::Cancel);
        }
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
    // Also reached after a database error, so neither a code nor a name stays in the field for the
    // next person.
    resetCode();
}

// The mirror of arrival: it needs an open registration and stamps date_stop on that row by its id,
// leaving the employee's other rows untouched. With none open, message 1110 is shown.
void TEmpEnterFrm::btExitClick()
{
    try {
        const int emp = takeEmployee();
        if (emp == 0) {
            resetCode();
            return;
        }
        const auto open =
            ShellDb::SelectOne(QString::fromLatin1(kOpenRegistration), {{QStringLiteral("emp"), emp}});
        if (!open) {
            MessageBoxes().show(MsgKind::Information, ShellMessage(1110), QString(), QMessageBox::Cancel,
                                QMessageBox::Cancel);
        } else {
            ShellDb::Exec(QStringLiteral("update jrn_work_time_registry set date_stop='now' where id=:id"),
                          {{QStringLiteral("id"), open->value(QStringLiteral("id"))}});
            // The name was filled by whichever look-up identified the employee, card or code.
            ShowInfo(ShellMessage(1109) + QLatin1Char(' ') + sotr_name);
        }
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
    resetCode();
}
