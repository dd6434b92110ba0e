#pragma once

#include "shell/CashCommands.h"

#include <memory>

// The cash commands' questions on screen: the numeric pad with its minus key, a calendar, yes/no, a
// list of lines, a message.
class TCashPromptsUi : public ICashPrompts
{
public:
    bool askAmount(QString &text) override;
    bool askDate(QDate &date) override;
    bool askYesNo(const QString &text) override;
    int chooseLine(const QStringList &lines) override;
    void message(const QString &text) override;
};

// The cash commands of this workstation: its fiscal printer and settings, the open work day.
std::unique_ptr<TCashCommands> MakeShellCashCommands(ICashPrompts &prompts, IShellReports *reports);
