/*
 * Loads an exchange script, a tree of steps kept in a dBASE table, and works out which step
 * follows which. Load runs the header check, reads the records through shapelib into m_rows and
 * accepts them only when CheckScriptRows finds that no row descends from itself and that every
 * level can be left. Rows with the same parent and action form a level in num order, and the top
 * level ignores action. LevelRef and PositionOf build their lookups on first use, and JumpPosition
 * turns on_succ and on_err into positions in a level. The remaining functions fill in date, time
 * and file references, name step types and write script tables, including a two-step demo.
 */
#include "exchange/TranspScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <shapefil.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

namespace
{

// A dBASE header the reader can trust: its sizes agree with each other and with the file. shapelib reads what
// the header says, so a damaged file is refused here before it is opened.
bool HeaderLooksSound(const QString &fileName, QString *error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Файл сценария %1 не открывается: %2").arg(fileName, f.errorString());
        return false;
    }
    // The fixed part of a dBASE header is 32 bytes. The lambdas below index into h unchecked, so
    // they may be called only after the size test that follows them.
    const QByteArray h = f.read(32);
    const qint64 size = f.size();
    // Numbers in the header are little-endian. The bytes pass through quint8 first, because a
    // plain char of 0x80 or more could be negative and would spoil the upper bits.
    auto u16 = [&](int o) { return quint32(quint8(h[o])) | quint32(quint8(h[o + 1])) << 8; };
    auto u32 = [&](int o) { return u16(o) | u16(o + 2) << 16; };
    if (h.size() < 32) {
        *error = QStringLiteral("Файл сценария %1 поврежден: нет заголовка таблицы").arg(fileName);
        return false;
    }
    // The header length covers the 32 fixed bytes, 32 bytes per field and one terminator byte, so
    // 97 gives (97 - 33) / 32 = 2 fields. The subtraction is guarded because these values are
    // unsigned and a length below 33 would wrap around.
    const quint32 records = u32(4), headerLen = u16(8), recordLen = u16(10);
    const quint32 fields = headerLen >= 33 ? (headerLen - 33) / 32 : 0;
    // A header of 65 bytes is the smallest that holds one field, and a record of 2 bytes the
    // smallest that holds the deleted flag and one character. The product is computed in 64 bits,
    // since a large record count would overflow 32 bits and could pass for a small table. A file
    // longer than the header demands is accepted.
    if (headerLen < 65 || recordLen < 2 || fields == 0 || headerLen > size ||
        quint64(headerLen) + quint64(records) * recordLen > quint64(size)) {
        *error = QStringLiteral("Файл сценария %1 поврежден: заголовок не согласуется с размером файла")
                     .arg(fileName);
        return false;
    }
    // The field descriptors must add up to the record length (one byte for the deleted flag).
    if (!f.seek(32)) {
        *error = QStringLiteral("Файл сценария %1 поврежден").arg(fileName);
        return false;
    }
    // Byte 16 of a descriptor is the field's width. The loop also stops at the end of a short read
    // or at the 0x0D terminator, in case fewer descriptors are present than the header length
    // suggests; the sum then decides.
    const QByteArray desc = f.read(qint64(fields) * 32);
    quint32 total = 1;
    for (quint32 i = 0; i < fields && int(i * 32 + 17) < desc.size(); ++i) {
        if (quint8(desc[int(i * 32)]) == 0x0D)
            break;
        total += quint8(desc[int(i * 32 + 16)]);
    }
    if (total != recordLen) {
        *error =
            QStringLiteral("Файл сценария %1 поврежден: поля не согласуются с длиной записи").arg(fileName);
        return false;
    }
    return true;
}

} // namespace

// All or nothing: the old rows are dropped first, and a failure at any later point leaves the
// table without rows. On failure *error holds a message naming the file; a caller that passes no
// error gets only the result.
bool TScriptTable::Load(const QString &fileName, QString *error)
{
    QString dummy;
    if (!error)
        error = &dummy;
    SetRows({});
    if (!QFileInfo(fileName).isFile()) {
        *error = QStringLiteral("Файл сценария %1 не найден").arg(fileName);
        return false;
    }
    if (!HeaderLooksSound(fileName, error))
        return false;
    // From here on every way out has to close the handle, including the early return for a missing
    // field.
    DBFHandle h = DBFOpen(QFile::encodeName(fileName).constData(), "rb");
    if (!h) {
        *error = QStringLiteral("Файл сценария %1 не читается как таблица").arg(fileName);
        return false;
    }
    // Only these five fields are mandatory. shapelib compares field names without regard to case,
    // so "num" also finds the NUM column that WriteScriptTable creates.
    const char *required[] = {"num", "id", "parent", "action", "Type"};
    for (const char *name : required) {
        if (DBFGetFieldIndex(h, name) < 0) {
            DBFClose(h);
            *error = QStringLiteral("В файле сценария %1 нет поля %2").arg(fileName, QLatin1String(name));
            return false;
        }
    }
    QStringDecoder oem("IBM866");
    // A missing optional field and a NULL value both come out as an empty string. The pointer from
    // shapelib refers to a buffer reused by later reads, so the text is copied and decoded at
    // once. Trimming removes the blanks that pad dBASE text to the field width.
    auto text = [&](int rec, const char *name) {
        const int f = DBFGetFieldIndex(h, name);
        if (f < 0 || DBFIsAttributeNULL(h, rec, f))
            return QString();
        const char *s = DBFReadStringAttribute(h, rec, f);
        return s ? QString(oem.decode(QByteArray(s))).trimmed() : QString();
    };
    // As with text, an absent field or a NULL value gives a neutral result, here 0. For on_succ
    // and on_err that means the default order of steps, for parent the top level.
    auto number = [&](int rec, const char *name) {
        const int f = DBFGetFieldIndex(h, name);
        if (f < 0 || DBFIsAttributeNULL(h, rec, f))
            return 0;
        return DBFReadIntegerAttribute(h, rec, f);
    };
    const int count = DBFGetRecordCount(h);
    // Records marked as deleted stay in the file until it is packed, so they are still counted and
    // have to be skipped here.
    for (int rec = 0; rec < count; ++rec) {
        if (DBFIsRecordDeleted(h, rec))
            continue;
        TScriptRow r;
        r.num = number(rec, "num");
        r.id = number(rec, "id");
        r.parent = number(rec, "parent");
        r.action = number(rec, "action");
        r.Type = number(rec, "Type");
        r.Host = text(rec, "Host");
        r.Port = number(rec, "Port");
        r.Src_Path = text(rec, "Src_Path");
        r.Dst_Path = text(rec, "Dst_Path");
        r.Arc_Name = text(rec, "Arc_Name");
        r.Ph_Entry = text(rec, "Ph_Entry");
        r.dial_att = number(rec, "dial_att");
        r.dial_delay = number(rec, "dial_delay");
        r.User_Name = text(rec, "User_Name");
        r.Password = text(rec, "Password");
        r.Send_Addr = text(rec, "Send_Addr");
        r.Send_Name = text(rec, "Send_Name");
        r.Recv_Addr = text(rec, "Recv_Addr");
        r.Vol_Size = number(rec, "Vol_Size");
        r.Attr = number(rec, "Attr");
        r.on_succ = number(rec, "on_succ");
        r.on_err = number(rec, "on_err");
        m_rows.push_back(r);
    }
    DBFClose(h);
    // The check needs the complete set of rows, because parents and jump targets may come later in
    // the file than the rows that name them. Its message is wrapped with the file name; the new
    // text is finished before it replaces *error, which is also one of its arguments.
    if (!CheckScriptRows(m_rows, error)) {
        *error = QStringLiteral("Сценарий %1 отклонен: %2").arg(fileName, *error);
        SetRows({});
        return false;
    }
    m_checked = true;
    return true;
}

namespace
{

// Takes indices into the table's rows, not num values, and lists the num of each row for a
// message, such as "20, 30".
QString NumList(const TScriptTable &t, const std::vector<int> &indices)
{
    QStringList nums;
    for (int i : indices)
        nums << QString::number(t.row(i).num);
    return nums.join(QStringLiteral(", "));
}

} // namespace

// Two passes: the first rejects cycles among parents, the second rejects levels with rows from
// which no chain of jumps reaches the end. The first problem found is reported, and error may be
// null.
bool CheckScriptRows(const std::vector<TScriptRow> &rows, QString *error)
{
    // Parents. Rows carrying one id share their children, so the ancestry is a graph of ids: each row is an
    // edge from its id to its parent's. A row is its own ancestor exactly when its edge lies on a cycle, that
    // is when both ends fall in one strongly connected component (Tarjan's, without recursion: the scripts
    // come from outside and may nest thousands deep).
    std::unordered_map<int, int> node; // id -> node
    // The next free number is the map's size before the insertion; an id already known keeps its
    // old number. Rows (id 1, parent 0) and (id 2, parent 1) give nodes 0 and 1 and the edges (0,
    // -1) and (1, 0). A parent id that no row carries becomes a node without outgoing edges, so it
    // cannot close a cycle.
    auto nodeOf = [&](int id) { return node.emplace(id, int(node.size())).first->second; };
    std::vector<std::pair<int, int>> edges; // per row: (its id's node, its parent's node), -1 for the top
    edges.reserve(rows.size());
    for (const TScriptRow &r : rows) {
        const int from = nodeOf(r.id);
        edges.push_back({from, r.parent == 0 ? -1 : nodeOf(r.parent)});
    }
    const int n = int(node.size());
    std::vector<std::vector<int>> out(static_cast<size_t>(n));
    for (const auto &[from, to] : edges)
        if (to >= 0)
            out[size_t(from)].push_back(to);
    std::vector<int> index(static_cast<size_t>(n), -1), low(static_cast<size_t>(n), 0),
        component(static_cast<size_t>(n), -1);
    // stack holds the nodes not yet assigned to a component. next remembers which outgoing edge of
    // a node is to be followed when the walk returns to it, as a local loop counter would in a
    // recursive version.
    std::vector<int> stack, next(static_cast<size_t>(n), 0);
    std::vector<bool> onStack(static_cast<size_t>(n), false);
    int counter = 0, components = 0;
    for (int root = 0; root < n; ++root) {
        if (index[size_t(root)] >= 0)
            continue;
        std::vector<int> walk{root};
        index[size_t(root)] = low[size_t(root)] = counter++;
        stack.push_back(root);
        onStack[size_t(root)] = true;
        // walk stands in for the call stack, with the node being examined at its back. One edge is
        // handled per pass, and the continue lets a newly pushed node be finished before its
        // predecessor goes on.
        while (!walk.empty()) {
            const int v = walk.back();
            if (next[size_t(v)] < int(out[size_t(v)].size())) {
                const int w = out[size_t(v)][size_t(next[size_t(v)]++)];
                if (index[size_t(w)] < 0) {
                    index[size_t(w)] = low[size_t(w)] = counter++;
                    stack.push_back(w);
                    onStack[size_t(w)] = true;
                    walk.push_back(w);
                } else if (onStack[size_t(w)]) {
                    // A visited node that has left the stack belongs to a finished component and
                    // must not lower low, or separate components would run together.
                    low[size_t(v)] = std::min(low[size_t(v)], index[size_t(w)]);
                }
                continue;
            }
            // Only when all edges of v are used up does its low value go to the predecessor, the
            // step that follows a recursive call.
            walk.pop_back();
            if (!walk.empty())
                low[size_t(walk.back())] = std::min(low[size_t(walk.back())], low[size_t(v)]);
            // v is the first visited node of its component, and everything above it on the stack
            // belongs with it. With id 1 under parent 2 and id 2 under parent 1, the nodes get
            // index 0 and 1, both end with low 0, and both are popped here as one component.
            if (low[size_t(v)] == index[size_t(v)]) {
                for (int w = -1; w != v;) {
                    w = stack.back();
                    stack.pop_back();
                    onStack[size_t(w)] = false;
                    component[size_t(w)] = components;
                }
                ++components;
            }
        }
    }
    // A component of a single node is no cycle by itself, so the test is made on the row's edge: a
    // row whose parent equals its own id has both ends on one node and is caught too.
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto &[from, to] = edges[i];
        if (to >= 0 && component[size_t(from)] == component[size_t(to)]) {
            if (error)
                *error = QStringLiteral("строка %1 (id %2) оказывается своим же предком (поле parent)")
                             .arg(rows[i].num)
                             .arg(rows[i].id);
            return false;
        }
    }

    // Jumps: per level, the positions from which the end of the level can be reached, found backwards from
    // the end over the jumps that lead to each position (every position is visited once).
    TScriptTable t;
    // A table of its own lets the check use LevelRef and JumpPosition, so it judges levels and
    // jumps by the same rules as any other user of them.
    t.SetRows(rows);
    std::set<std::pair<int, int>> levels;
    for (const TScriptRow &r : rows)
        levels.insert({r.parent, r.parent == 0 ? 0 : r.action});
    for (const auto &[parent, action] : levels) {
        const std::vector<int> &level = t.LevelRef(parent, action);
        const int count = int(level.size());
        // position -> the positions whose jumps lead to it
        std::vector<std::vector<int>> into(static_cast<size_t>(count) + 1);
        // Both outcomes of each row are entered, k == 1 being success. The step continues one
        // position after the one JumpPosition returns, and count stands for the end of the level.
        // A target not found gives count + 1, which min brings back to count.
        for (int p = 0; p < count; ++p)
            for (int k = 0; k < 2; ++k)
                into[size_t(std::min(count, JumpPosition(t, level, p, k == 1) + 1))].push_back(p);
        std::vector<bool> ends(static_cast<size_t>(count), false);
        // Starting from the end, rows are marked that can get there by at least one outcome, so a
        // loop that is left on error is accepted. For rows 10 and 20, where both jumps of 20 name
        // 10, row 20 always continues at itself and is trapped, while row 10 ends on error.
        std::vector<int> todo{count};
        while (!todo.empty()) {
            const int q = todo.back();
            todo.pop_back();
            for (int p : into[size_t(q)])
                if (!ends[size_t(p)]) {
                    ends[size_t(p)] = true;
                    todo.push_back(p);
                }
        }
        std::vector<int> trapped;
        for (int p = 0; p < count; ++p)
            if (!ends[size_t(p)])
                trapped.push_back(level[size_t(p)]);
        if (!trapped.empty()) {
            if (error)
                *error = QStringLiteral("переходы on_succ и on_err строк %1 образуют цикл, из которого "
                                        "сценарий не выходит ни при успехе, ни при ошибке")
                             .arg(NumList(t, trapped));
            return false;
        }
    }
    return true;
}

// The lists hold indices into m_rows, so they fit only the rows they were built from. The result
// is a reference into the kept map, or to a static empty list when there is no such level, which
// spares a copy on each call; Level returns a copy instead.
const std::vector<int> &TScriptTable::LevelRef(int parent, int action) const
{
    if (!m_levels) {
        // Every level at once, each in `num` order (records of equal `num` in file order).
        m_levels = std::make_shared<std::map<std::pair<int, int>, std::vector<int>>>();
        for (int i = 0; i < int(m_rows.size()); ++i) {
            const TScriptRow &r = m_rows[size_t(i)];
            (*m_levels)[{r.parent, r.parent == 0 ? 0 : r.action}].push_back(i);
        }
        for (auto &[key, rows] : *m_levels)
            std::stable_sort(rows.begin(), rows.end(),
                             [this](int a, int b) { return m_rows[size_t(a)].num < m_rows[size_t(b)].num; });
    }
    static const std::vector<int> none;
    const auto it = m_levels->find({parent, parent == 0 ? 0 : action});
    return it == m_levels->end() ? none : it->second;
}

std::vector<int> TScriptTable::Level(int parent, int action) const
{
    return LevelRef(parent, action);
}

// levelRows must be a whole level as LevelRef returns it, because the kept index is found by the
// parent and action of its first row. When no row carries num the result is the size of the level,
// one past the last position.
int TScriptTable::PositionOf(const std::vector<int> &levelRows, int num) const
{
    // The first position of the level whose row carries num; levels asked often get an index.
    if (levelRows.size() < 16) {
        for (int i = 0; i < int(levelRows.size()); ++i)
            if (m_rows[size_t(levelRows[size_t(i)])].num == num)
                return i;
        return int(levelRows.size());
    }
    const TScriptRow &first = m_rows[size_t(levelRows.front())];
    const std::pair<int, int> key{first.parent, first.parent == 0 ? 0 : first.action};
    auto &index = m_positions[key];
    // The size stored with the index tells whether it was built for this level; a fresh entry
    // never matches, as levels here have at least 16 rows. Filling from the back lets the first of
    // several rows with equal num win, just as in the short search above.
    if (index.first != levelRows.size()) {
        index.first = levelRows.size();
        index.second.clear();
        for (int i = int(levelRows.size()) - 1; i >= 0; --i)
            index.second[m_rows[size_t(levelRows[size_t(i)])].num] = i;
    }
    const auto it = index.second.find(num);
    return it == index.second.end() ? int(levelRows.size()) : it->second;
}

// Gives the position after which the script continues, so the caller adds one. In a level of three
// rows, the first row without targets gives 0 on success, leading to the second row, and 2 on
// error, which ends the level. Negative targets count as none. pos must be a valid position.
int JumpPosition(const TScriptTable &table, const std::vector<int> &levelRows, int pos, bool success)
{
    const TScriptRow &r = table.row(levelRows[size_t(pos)]);
    const int target = success ? r.on_succ : r.on_err;
    if (target <= 0)
        return success ? pos : int(levelRows.size()) - 1;
    // A target that the level does not carry: the search ends past the last row, as an unsuccessful locate
    // does.
    return table.PositionOf(levelRows, target);
}

// Replaces every occurrence, in lower case only, and takes both parts from the same moment. At
// 14:07:09 "[time]" becomes "14-07-09"; the hyphens keep the result usable in file names, where
// Windows does not allow colons.
QString SubstituteDateTime(const QString &text, const QDateTime &now)
{
    QString s = text;
    s.replace(QLatin1String("[date]"), now.toString(QStringLiteral("yy-MM-dd")), Qt::CaseSensitive);
    s.replace(QLatin1String("[time]"), now.toString(QStringLiteral("hh-mm-ss")), Qt::CaseSensitive);
    return s;
}

// Values that are not file references pass through unchanged and count as success, even when they
// begin with a percent sign. On failure value keeps its text.
bool ResolveFileReference(QString &value, const QStringList &srcFiles, const QStringList &tgtFiles,
                          QString *error)
{
    if (!value.startsWith(QLatin1Char('%')))
        return true;
    const QString rest = value.mid(1);
    const QStringList *stack = nullptr;
    int digitAt = 0;
    QString kind;
    if (rest.startsWith(QLatin1String("SourceFile"))) {
        stack = &srcFiles;
        digitAt = 11; // character 12, counted from 1
        kind = QStringLiteral("source");
    } else if (rest.startsWith(QLatin1String("DestinationFile"))) {
        stack = &tgtFiles;
        digitAt = 16; // character 17
        kind = QStringLiteral("destination");
    } else {
        return true;
    }
    // isDigit also accepts digits of other scripts, which the subtraction below could not convert,
    // so anything above '9' is refused.
    if (value.size() <= digitAt || !value[digitAt].isDigit() || value[digitAt].unicode() > '9') {
        if (error)
            *error = QStringLiteral("В ссылке на файл %1 нет цифры").arg(value);
        return false;
    }
    // Exactly one digit is read, so references reach back nine files at most, and 0 is refused.
    const int n = value[digitAt].unicode() - '0';
    if (n < 1 || n > stack->size()) {
        if (error)
            *error = QStringLiteral("Ссылка на файл %1 не находит файла (%2)").arg(value, kind);
        return false;
    }
    // Counting runs from the end of the list: with three files, 1 gives the last (index 2) and 3
    // the first (index 0). The whole value is replaced, so any text after the digit is lost.
    value = (*stack)[stack->size() - n];
    return true;
}

QString StepLabel(int type)
{
    static const char *labels[] = {"",
                                   "copying files",
                                   "creating archive",
                                   "exctracting archive",
                                   "sending email",
                                   "receiving email",
                                   "uploading to ftp",
                                   "downloading from ftp",
                                   "connecting",
                                   "disconnecting",
                                   "deleting files",
                                   "deleting from ftp",
                                   "loading db-script",
                                   "make db-script"};
    // The bound belongs to the array above: the empty entry at index 0 lets the type serve as the
    // index, and a new label needs a higher limit. Other types give an empty string.
    if (type < 1 || type > 13)
        return QString();
    return QLatin1String(labels[type]);
}

// Writes the rows as given, without CheckScriptRows; a script that breaks its rules is refused
// only when loaded.
bool WriteScriptTable(const QString &fileName, const std::vector<TScriptRow> &rows, QString *error)
{
    DBFHandle h = DBFCreate(QFile::encodeName(fileName).constData());
    if (!h) {
        if (error)
            *error = QStringLiteral("Не удалось создать файл сценария ") + fileName;
        return false;
    }
    struct Column {
        const char *name;
        bool text;
        int width;
    };
    // The order here is the order of the fields in the file, and ints and texts below must follow
    // it entry by entry. The widths limit what can be stored: IBM866 uses one byte per character,
    // so a path has room for 200 characters.
    static const Column columns[] = {
        {"NUM", false, 10},       {"ID", false, 10},       {"PARENT", false, 10},  {"ACTION", false, 2},
        {"TYPE", false, 3},       {"HOST", true, 60},      {"PORT", false, 6},     {"SRC_PATH", true, 200},
        {"DST_PATH", true, 200},  {"ARC_NAME", true, 200}, {"PH_ENTRY", true, 60}, {"DIAL_ATT", false, 4},
        {"DIAL_DELAY", false, 8}, {"USER_NAME", true, 40}, {"PASSWORD", true, 40}, {"SEND_ADDR", true, 80},
        {"SEND_NAME", true, 80},  {"RECV_ADDR", true, 80}, {"VOL_SIZE", false, 8}, {"ATTR", false, 4},
        {"ON_SUCC", false, 10},   {"ON_ERR", false, 10}};
    for (const Column &c : columns)
        DBFAddField(h, c.name, c.text ? FTString : FTInteger, c.width, 0);
    QStringEncoder oem("IBM866");
    for (int i = 0; i < int(rows.size()); ++i) {
        const TScriptRow &r = rows[size_t(i)];
        // Both arrays have a slot for every column; the 0 or nullptr at positions of the other
        // kind is never read, because columns[f].text picks the array.
        const int ints[] = {r.num, r.id, r.parent,   r.action,   r.Type,       0,       r.Port, 0,
                            0,     0,    0,          r.dial_att, r.dial_delay, 0,       0,      0,
                            0,     0,    r.Vol_Size, r.Attr,     r.on_succ,    r.on_err};
        const QString *texts[] = {nullptr,      nullptr,      nullptr,      nullptr,      nullptr,
                                  &r.Host,      nullptr,      &r.Src_Path,  &r.Dst_Path,  &r.Arc_Name,
                                  &r.Ph_Entry,  nullptr,      nullptr,      &r.User_Name, &r.Password,
                                  &r.Send_Addr, &r.Send_Name, &r.Recv_Addr, nullptr,      nullptr,
                                  nullptr,      nullptr};
        for (int f = 0; f < int(std::size(columns)); ++f) {
            if (columns[f].text)
                DBFWriteStringAttribute(h, i, f, QByteArray(oem.encode(*texts[f])).constData());
            else
                DBFWriteIntegerAttribute(h, i, f, ints[f]);
        }
    }
    DBFClose(h);
    return true;
}

// Writes the settings file and then the script that refers to it. The first step, type 13, makes a
// db-script from database; the second, type 12, loads it into copy. Existing demo files are
// overwritten.
bool WriteDemoExchangeScript(const QString &folder, const QString &database, const QString &copy,
                             const QString &user, QString *error)
{
    const QDir dir(folder);
    // Creates folder itself as well when it is missing, so this has to come before the settings
    // file is opened.
    dir.mkpath(QStringLiteral("exchange"));
    const QString scenario = dir.filePath(QStringLiteral("demo_exchange.ini"));
    QFile ini(scenario);
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("Не удалось записать %1: %2").arg(scenario, ini.errorString());
        return false;
    }
    // The receiver's groups are replaced whole: a group deleted here disappears there too.
    ini.write("[System]\r\nPreprocess=delete from dict_groups\r\n"
              "[DICT_GROUPS]\r\nUniqueFields=ID\r\n");
    ini.close();
    TScriptRow make;
    make.num = 10;
    make.id = 1;
    make.Type = 13;
    make.Src_Path = dir.filePath(QStringLiteral("exchange/groups_[date]_[time].sql"));
    make.Dst_Path = database;
    make.Arc_Name = scenario;
    make.User_Name = user;
    TScriptRow load;
    load.num = 20;
    load.id = 2;
    // Equal to make.id, which puts this row in the level below the first step instead of beside
    // it.
    load.parent = 1;
    load.action = 0;
    load.Type = 12;
    // The first step's file name contains the date and time of the run and cannot be written here
    // in advance. ResolveFileReference replaces this with the last entry of the source list it is
    // given.
    load.Src_Path = QStringLiteral("%SourceFile1");
    load.Dst_Path = copy;
    load.User_Name = user;
    return WriteScriptTable(dir.filePath(QStringLiteral("demo_exchange.dbf")), {make, load}, error);
}
