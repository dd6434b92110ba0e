#pragma once

#include <QString>

// A numbered user message (the message table's text).
QString ShellMessage(int id);
