#pragma once

#include <QString>

// The numbered message table: the texts of message boxes, questions, receipt labels and a few captions,
// by id (1000 to 1182, with gaps). Translated once at start-up through the localisation store
// (module "Tavernalink").

// The text of a message; empty when no message has that id.
QString GetMessageText(int id);
// Replaces every text by its translation (GetLocaleText, module "Tavernalink", the id); run once when the
// main window is created, after the localisation store is opened.
void TranslateMessages();
// Back to the Russian texts (tests).
void ResetMessages();
int MessageCount();
