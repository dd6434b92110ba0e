#pragma once

#include <QString>

// A file name made of a window's caption: characters that cannot stand in a file name, and path
// separators, become "_", so that no caption leads outside the layout folder.
QString SafeLayoutName(const QString &name);
