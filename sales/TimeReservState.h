#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Table reservations without their window: the day's list of a table, the time fields, the clash and
// contact tests, saving, cancelling and turning a reservation into a check. A reservation is a check
// header with doc_type 1 whose open_time is the reserved time.
namespace TimeReserv
{

struct Reservation {
    int id = 0;
    QDateTime openTime;
    int clientId = 0;
    QString clientName;
    QString clientCard;
    bool returned = false;
    QString reservedFor;
    QString notes;
    QVariant persons;
    double summa = 0;
    int usedCnt = 0; // checks made from it
};

// The reservations of a table on a day (cancelled and used ones too), by time.
QList<Reservation> DayList(int tableId, const QDate &day);

// The time of the two-digit fields; none when the hours are not 00-23 or the minutes not 00-59.
std::optional<QTime> FieldTime(const QString &hours, const QString &minutes);
// The arrow buttons: hours by 1 within 00-23, minutes by 10 within 00-59; a text that is not a number stays.
QString StepHours(const QString &text, bool up);
QString StepMinutes(const QString &text, bool up);

// Whether another reservation of the table (cancelled and used ones count) lies less than 60 minutes
// from the time; exceptId is the entry being edited (0 for a new one).
bool Clashes(int tableId, const QDateTime &at, int exceptId);

// An entry as the fields give it.
struct Entry {
    int id = 0; // 0: a new reservation
    int tableId = 0;
    QDateTime at;
    int clientId = 0;
    QString reservedFor;
    QString notes;
    QString persons; // empty: left as it was
};
enum class SaveResult { Saved, Clash, NoContact };
// Tests the entry (1119, 1156 through the message-box service) and writes it in a unit of work of its own;
// a database error goes up and nothing is stored. The new entry's id is written back into entry.id.
SaveResult Save(Entry &entry);

// Cancels a reservation (the list's "Отмена").
void Cancel(int id, bool cancelled = true);

// "создать счет" is offered only on the date the current work day began.
bool CreateCheckEnabled(const QDate &shown, const QDateTime &workDayStart);
// Makes the check of a reservation that is neither cancelled nor without a sum; the database refuses a
// reservation already used. True when a check was made.
bool CreateCheck(const Reservation &r, int workDayId, int workStationId);

// The client of a card or temporary key valid on the program's date; none when no client has it.
std::optional<int> ClientByCard(const QString &card);

} // namespace TimeReserv
