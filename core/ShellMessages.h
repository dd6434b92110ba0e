#pragma once

#include <QString>

// The numbered user messages the shell shows. Falls back to the built-in Russian text.
QString ShellMessage(int id);
