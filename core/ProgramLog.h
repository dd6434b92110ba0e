#pragma once

#include <QIODevice>
#include <QString>

class QFile;

// The program log "tavernalink.log" in the working folder: every message shown to a user (errors,
// warnings, refusals; not questions) and every print that failed, one line each with the time, the
// logged-on employee and the active window. Card numbers, codes and passwords are masked. When the file
// passes its size limit it becomes "tavernalink.log.1" (the older one moved to ".2", the oldest dropped).
// Off until the program names its folder; a line that cannot be written is dropped silently.
void SetProgramLogFolder(const QString &folder); // empty: off
QString ProgramLogFile();                        // empty while off
void SetProgramLogLimit(qint64 bytes);           // 1 MB by default
// masked false: a text the program composed of its own records (check numbers are long runs of digits but
// no secret), written as it stands.
void WriteProgramLog(const QString &kind, const QString &text, bool masked = true);
// The text as it may be logged: card numbers and codes masked (seven and more digits named as a card, a key
// or a code: "Карта 2000001", "карта № 1000003"; and the cards read at this workstation wherever they
// stand), and the value given to a secret's key ("пароль: ...", "CashPassword=..."); the same words in a
// sentence stay, and so do check numbers, counts and limits ("№ 100220001", "предела ключей 2147000000").
QString MaskLogSecrets(const QString &text);
// A card (or code) read at this workstation: wherever its digits stand in a later line of the log, they are
// masked too, whatever the words around them.
void RegisterLogSecret(const QString &value);

// A log that has reached limit bytes becomes "<file>.1" (the older one moved to ".2", the oldest dropped),
// so that the next line starts a new file: no log grows without end, whoever feeds it.
void RotateLogAtLimit(const QString &file, qint64 limit);

// Opens one of the program's logs for writing (mode: Append or Truncate, Text as needed), readable and
// writable by the program's user only: a new file is made so, and a file left readable to others by an
// earlier version is closed to them. Logs name employees, guests, checks and the course of the exchange.
bool OpenPrivateLog(QFile &file, QIODevice::OpenMode mode);

// While it lives, the lines written name this subject instead of the session's employee: a log-on being
// tried is not the work of whoever logged on before ("-" or "20 Петров Иван").
class ScopedLogSubject
{
public:
    explicit ScopedLogSubject(const QString &subject);
    ~ScopedLogSubject();
    ScopedLogSubject(const ScopedLogSubject &) = delete;
    ScopedLogSubject &operator=(const ScopedLogSubject &) = delete;

private:
    QString m_subject;
    const QString *m_previous;
};
