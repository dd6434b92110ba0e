/*
 * Fetches a numbered message's text from the shared message table.
 */
#include "shell/ShellMessages.h"

#include "core/Messages.h"

QString ShellMessage(int id)
{
    return GetMessageText(id);
}
