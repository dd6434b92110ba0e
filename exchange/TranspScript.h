#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// One row of a transport script table: a step, its place in the tree of rows and its jumps.
struct TScriptRow {
    int num = 0;
    int id = 0;
    int parent = 0;
    int action = 0; // for a child: 0 runs after the parent handled a file, 1 after it failed
    int Type = 0;
    QString Host;
    int Port = 0;
    QString Src_Path;
    QString Dst_Path;
    QString Arc_Name;
    QString Ph_Entry;
    int dial_att = 0;
    int dial_delay = 0;
    QString User_Name;
    QString Password;
    QString Send_Addr;
    QString Send_Name;
    QString Recv_Addr;
    int Vol_Size = 0;
    int Attr = 0;
    int on_succ = 0;
    int on_err = 0;
};

// The script table: an xBase file prepared outside the program, texts stored in DOS 866. Deleted records are
// hidden; the rows of a level are visited in ascending `num` order (records of equal `num` in file order).
class TScriptTable
{
public:
    // Reads the file; false with a text when it is missing, damaged or lacks the columns a run needs.
    // The rows read are held to the rules of CheckScriptRows.
    bool Load(const QString &fileName, QString *error);
    void SetRows(std::vector<TScriptRow> rows)
    {
        m_rows = std::move(rows);
        m_levels.reset();
        m_positions.clear();
        m_checked = false;
    }
    const std::vector<TScriptRow> &rows() const { return m_rows; }
    const TScriptRow &row(int index) const { return m_rows[size_t(index)]; }
    // The rows were read by Load and passed the checks (rows set in code were not checked).
    bool Checked() const { return m_checked; }

    // The rows of one level as indices into rows(), in `num` order: parent 0 is the top level (any action);
    // otherwise the children of the row `parent` with the given action.
    std::vector<int> Level(int parent, int action) const;
    const std::vector<int> &LevelRef(int parent, int action) const;
    // The first position in a level (as Level gives it) whose row carries num; the level's size when none.
    int PositionOf(const std::vector<int> &levelRows, int num) const;

private:
    std::vector<TScriptRow> m_rows;
    // Built on first use: a run asks for levels and jump targets once per step.
    mutable std::shared_ptr<std::map<std::pair<int, int>, std::vector<int>>> m_levels;
    mutable std::map<std::pair<int, int>, std::pair<size_t, std::unordered_map<int, int>>> m_positions;
    bool m_checked = false;
};

// Whether the rows make a script that can run and end: no row is its own ancestor (its chain of parents
// comes back to it), and in no level do the jumps trap the run (rows from which neither a success nor a
// failure ever leads past the level's end). False with a text naming the rows.
bool CheckScriptRows(const std::vector<TScriptRow> &rows, QString *error);

// How many times one row may run within one pass over its level (a retry loop on failure ends there).
inline constexpr int kMaxStepRepeats = 100;

// Writes a script table (texts in DOS 866) for tools and the demo venue; false with a text.
bool WriteScriptTable(const QString &fileName, const std::vector<TScriptRow> &rows, QString *error);

// The demo venue's exchange script "demo_exchange.dbf" in folder, with its scenario "demo_exchange.ini": a
// step that writes the assortment groups of database into a script in folder's "exchange" (a fresh dated
// file every run) and, once made, a step that applies that script to the database copy (its groups are
// replaced by the sender's). Both connect as user. False with a text.
bool WriteDemoExchangeScript(const QString &folder, const QString &database, const QString &copy,
                             const QString &user, QString *error);

// Where the cursor of a level goes after the step at position pos: the position of the jump target, pos
// itself, the last position, or levelRows.size() (past the end) for a target that no row of the level
// carries.
int JumpPosition(const TScriptTable &table, const std::vector<int> &levelRows, int pos, bool success);

// "[date]" becomes "yy-mm-dd" and "[time]" "hh-nn-ss".
QString SubstituteDateTime(const QString &text, const QDateTime &now);

// A value that is a file reference ("%SourceFile" or "%DestinationFile" and a digit n) becomes the n-th name
// from the top of its stack. Values that are no reference stay. False with a text for a reference whose digit
// is missing or reaches deeper than the stack.
bool ResolveFileReference(QString &value, const QStringList &srcFiles, const QStringList &tgtFiles,
                          QString *error);

// The log label of a step type; empty for an unknown type.
QString StepLabel(int type);
