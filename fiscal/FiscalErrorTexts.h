#pragma once

#include <QByteArray>
#include <QString>

// The operator's text for a device error of the automation-object models. Pure lookups: the texts are the
// registers' own wording and stay as they are.

// Codes not in the table give an empty text.
QString ErrorTextFPU550(int code);
QString ErrorTextElite777(int code);
// The text of the MiniFP4 object's last error as its GetLastErr_ reports it: read as an integer (a text that
// is not a number counts as -100); codes 0 and the negative ones end with a carriage return; an unknown
// number gives "Неизвестный код ошибки: " and the number.
QString ErrorTextMiniFP4(const QString &lastError);
// The text of a MiniFP54 answer (the register's reply to a text command): normalised and read as an
// integer; a number not in the table gives the localised "Неизвестная ошибка.", ": " and the answer.
QString ErrorTextMiniFP54(const QByteArray &answer);
