/*
 * Hands the message number to GetMessageText and returns its text unchanged.
 */
#include "ShellMessages.h"

#include "Messages.h"

QString ShellMessage(int id)
{
    return GetMessageText(id);
}
