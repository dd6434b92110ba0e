#pragma once

#include <QString>

// The debug log "debug_log.txt" in the program folder, written only while the log setting is "debug".
void SetDebugLogEnabled(bool on);
bool DebugLogEnabled();
// Appends one line (opened and closed for each line), stamped with the date and time.
void WriteDebug(const QString &text);
// Folder of the debug log (the program folder unless a test moves it).
void SetDebugLogFolder(const QString &folder);

// A secret (card text, code) as it may be shown or logged: every character but the last four is "*".
QString MaskSecret(const QString &text);
// What a reader or the keyboard gave at a log-on or a card question, as the debug log keeps it: only how
// many characters came, each as "*" (a code of four digits would stand whole in MaskSecret's form).
QString HiddenSecret(const QString &text);
