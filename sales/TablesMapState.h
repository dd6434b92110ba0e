#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

// The hall map without its window: which halls to offer, each table's state on a date, what a tap on a
// table does and the search condition of the order screen. The window (TTablesMapFrm) only draws what
// these give and asks the questions through the message-box service.
namespace TablesMap
{

// A Windows colour value (red in the low byte, then green, then blue) as a colour.
QColor WinColor(int value);

struct StateColors {
    int normal = 32768;      // free table
    int reserved = 16711680; // reserved table
    int busy = 255;          // table with an open check
};

// The colours of config.ini ([Colors], read at start-up).
StateColors DefaultColors();
// Applies a 'TABLE COLORS' value ("free;reserved;busy") over the given colours: only a value of exactly three
// parts is read, in order, and the first part that is not an integer stops the reading.
StateColors ParseTableColors(const QString &value, StateColors colors);
// The default colours overridden by the 'TABLE COLORS' row of cfg_parameters, when there is one.
StateColors ReadTableColors();

// What the setting HallID asks of the hall buttons.
struct HallChoice {
    bool showButtons = true; // the hall buttons are shown (graphic view without a single hall)
    int drawHall = 0;        // the hall drawn at once (0: none until a button is pressed)
    QList<int> onlyHalls;    // the buttons are limited to these halls (empty: every hall)
};
HallChoice ParseHallID(const QString &hallId, bool graphicView);

enum class TableState { Free, Reserved, Busy };

struct MapTable {
    int id = 0;
    QString name;
    QRect rect;
    TableState state = TableState::Free;
    int busyCnt = 0;
    int reservCnt = 0;
    QString waiter;    // the employee of the table's first open check (busy tables)
    QStringList times; // "hh:mm" of the table's open reservations on the date (reserved tables)
    // The caption the shape draws: the name, and for a busy table the waiter's name cut to
    // waiterChars characters on a second line.
    QString caption(int waiterChars) const;
};

// The work day whose open checks make a table busy on the calendar's date: the current work day on the date
// the work day began, 0 (no check) on any other date.
int MapWorkDay(const QDate &date, int workDayId, const QDateTime &workDayStart);

// The map query: every table of dict_tables t that satisfies the condition, with its waiter, its open checks
// of the work day (:work_day) and its open reservations between :dat and :dat1.
QString MapQuery(const QString &where);

// The tables of a hall that have a place on the plan (coordinates and size above 0) with their state on the
// date, in the order the database gives them.
QList<MapTable> LoadHall(int hallId, const QDate &date, int workDayId);
// The tables of the list view: those of the caller's condition (on dict_tables t; empty: all) with their
// state on the date and their hall's name, in the order of halls and tables.
struct ListedTable {
    MapTable table;
    QString hall;
    // "2 · Основной зал · занят: Ковалев Олег" and the like: the name, the hall and the state.
    QString text() const;
};
QList<ListedTable> LoadTableList(const QString &condition, DbParams params, const QDate &date, int workDayId);
// One table as the map query sees it (any hall, placed or not); none when the table no longer exists.
std::optional<MapTable> LoadTable(int tableId, const QDate &date, int workDayId);

// The open reservation of a table for a day (neither cancelled nor turned into a check).
struct OpenReservation {
    int id = 0;
    QString reservedFor;
    QDateTime openTime;
    int recCnt = 0;
    int payCnt = 0;
};
std::optional<OpenReservation> FindOpenReservation(int tableId, const QDate &day);

// A tap on a table when a new check chooses its table.
enum class ClickResult {
    Nothing,   // the table is gone or the user kept the reservation for later
    Choose,    // the table is chosen for the new check
    CheckMade, // the reservation became the table's check; the window stays and draws the hall again
};
// Asks 1115 when the table is reserved today (the program's clock) and 1117 when the reservation has rows
// or payments; makes the check from the reservation (in a unit of work of its own) on Yes to 1117.
ClickResult ClickForNewCheck(int tableId, int workDayId);

// The condition of the list of tables a new check is opened for (not on the graphic map): with "UsedKey" only
// tables that have a key holder whose term runs on :today (the program's date); with a name prefix only
// tables whose name starts with it (bound as :prefix). Empty when nothing limits the list.
QString TableListCondition(const QString &newCheckMode, const QString &tableChoiceMode, bool withPrefix);

// The order screen's "filter" condition of the search (its check list names the header hd): the client's
// checks, the table's, or either of the two; empty when neither is chosen (ids of 0 or below).
QString SearchCondition(int clientId, int tableId);

// The search panel's client from a card or key text (the card read on a reader, or typed): a client whose
// card or temporary key it is and whose card has not expired by the program's today. Id 0 and empty texts
// when none is found.
struct SearchClient {
    int id = 0;
    QString cardKey, tempKey;
};
SearchClient RefreshClient(const QString &card);

} // namespace TablesMap
