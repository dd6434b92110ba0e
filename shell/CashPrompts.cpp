/*
 * Puts the cash commands' questions on screen and builds the command object for this workstation.
 * Each question hands its answer back through the return value or the reference it was given. The
 * factory copies settings, work day and port state once, so commands already made do not see later
 * changes. They keep a reference to the prompts, which must outlive them.
 */
#include "shell/CashPrompts.h"

#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "fiscal/DrvFR.h"
#include "shell/Main.h"
#include "shell/ShellMessages.h"
#include "shell/ShellSettings.h"
#include "uikit/digits.h"
#include "uikit/eMenu.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// The text is overwritten even when the pad is dismissed, so a caller must look at the return
// value before using it.
bool TCashPromptsUi::askAmount(QString &text)
{
    // A pad of its own, owned by the window the command runs from, with the minus key for withdrawals.
    Tdigits_fm pad(QApplication::activeModalWidget());
    pad.Tag = -1;
    pad.btNeg->show();
    pad.setWindowTitle(QStringLiteral("Инкассация \\ подкрепление"));
    pad.SetCaption(QStringLiteral("Сумма подкрепления; для инкассации наберите сумму и нажмите «-/+»"));
    // Without a main window the pad keeps its own default position.
    if (MainForm)
        pad.move(MainForm->mapToGlobal(QPoint(10, 10)));
    const int result = pad.exec();
    text = pad.Calc_ed->text();
    return result == 1;
}

// The date goes in as the calendar's starting day and is changed only on acceptance; after a
// cancel the caller still has its old value.
bool TCashPromptsUi::askDate(QDate &date)
{
    QDialog dlg(MainForm);
    dlg.setWindowTitle(ShellMessage(1133));
    auto *cal = new QCalendarWidget(&dlg);
    cal->setSelectedDate(date);
    cal->setMinimumSize(360, 280);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dlg);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), &dlg);
    for (QPushButton *b : {ok, cancel})
        b->setMinimumHeight(48);
    ok->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *lay = new QVBoxLayout(&dlg);
    lay->addWidget(cal);
    lay->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    // Double-clicking a day or pressing Enter on it accepts at once, without the OK button.
    QObject::connect(cal, &QCalendarWidget::activated, &dlg, &QDialog::accept);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    date = cal->selectedDate();
    return true;
}

bool TCashPromptsUi::askYesNo(const QString &text)
{
    return AskYesNo(text);
}

int TCashPromptsUi::chooseLine(const QStringList &lines)
{
    return ChooseFromList(lines, 0, 0, 0, QColor(0x808080));
}

void TCashPromptsUi::message(const QString &text)
{
    ShowInfo(text);
}

std::unique_ptr<TCashCommands> MakeShellCashCommands(ICashPrompts &prompts, IShellReports *reports)
{
    const ShellSettings &s = ShellConfig();
    CashCommandConfig cfg;
    cfg.cashPrinter = s.cashPrinter;
    cfg.printMode = s.printMode;
    cfg.cashPort = s.cashPort;
    cfg.workDayId = CurrentSession().WorkDayID;
    cfg.accessPassword = Settings::FiscalAccessPassword;
    cfg.operatorPassword = Settings::FiscalOperatorPassword;
    IFiscalPrinter *prn = nullptr;
    IDatecsLibrary *datecs = nullptr;
    // With no main window both device pointers stay null and the Datecs port counts as closed. The
    // pointers taken here carry no ownership: the main window's devices must outlive the commands.
    if (MainForm) {
        prn = MainForm->devices.prn.get();
        datecs = MainForm->devices.datecs.get();
        cfg.datecsPortOpened = MainForm->devices.DatecsPortOpened != 0;
    }
    auto commands = std::make_unique<TCashCommands>(cfg, prn, datecs, prompts, reports);
    // For other models shtrih keeps its null default.
    if (cfg.cashPrinter == QLatin1String("ShtrihM-FR-K"))
        commands->shtrih = &GetDriver();
    return commands;
}
