#pragma once

#include "core/DbError.h"

#include <QMessageBox>
#include <QString>

// Fills the database error texts from the localisation store (module "system"); called when the store
// is opened, so the texts always hold at least their Russian defaults.
void LoadDbErrorTexts();

// The text shown for a failed statement: a short explanation chosen by SQLCODE, then a separator line
// and the server's own text; for an exception raised by the database's own procedures (-836) only the
// message it carries. In confirmation mode the question "Продолжить?" follows.
QString FormatDbError(int sqlCode, const QString &rawText, bool confirm);
// The short explanation alone, without the server's own text: the message of the database's own procedures,
// or the explanation chosen by SQLCODE. Empty when there is only the general request to report the error.
QString DbErrorExplanation(int sqlCode, const QString &rawText);

// Shows a failed statement to the user (as a question in confirmation mode) with the given buttons
// and returns the button pressed, or 0 when there is nothing to show.
int ShowDbError(const EFIBError &error, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                bool confirm = false);

// What the user is told when the connection went during a commit whose effect could not be looked up.
QString ConnectionLostUnknownText();
// What the user is told when the connection went while a change was being made, before its commit: it is
// known not to be written.
QString ConnectionLostNotWrittenText();
// What the user is told when the connection went during an action that was not writing at that moment (a
// read, or the screen read again after a write): nothing is said of any write.
QString ConnectionLostInterruptedText();
// The text for a lost connection, by what is known of the write it met.
QString ConnectionLostText(const EAppError &error);

// Shows any of the program's errors where the user acted: a database error as ShowDbError does (after the
// context it gathered), any other with its context and text. Returns the button pressed.
int ShowAppError(const EAppError &error, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                 bool confirm = false);
