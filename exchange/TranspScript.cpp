#include "exchange/TranspScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <shapefil.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <cstring>

namespace
{

// A dBASE header the reader can trust: its sizes agree with each other and with the file. shapelib reads what
// the header says, so a damaged file is refused here before it is opened.
bool HeaderLooksSound(const QString &fileName, QString *error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot open script file %1: %2").arg(fileName, f.errorString());
        return false;
    }
    const QByteArray h = f.read(32);
    const qint64 size = f.size();
    auto u16 = [&](int o) { return quint32(quint8(h[o])) | quint32(quint8(h[o + 1])) << 8; };
    auto u32 = [&](int o) { return u16(o) | u16(o + 2) << 16; };
    if (h.size() < 32) {
        *error = QStringLiteral("Script file %1 is damaged: no table header").arg(fileName);
        return false;
    }
    const quint32 records = u32(4), headerLen = u16(8), recordLen = u16(10);
    const quint32 fields = headerLen >= 33 ? (headerLen - 33) / 32 : 0;
    if (headerLen < 65 || recordLen < 2 || fields == 0 || headerLen > size ||
        quint64(headerLen) + quint64(records) * recordLen > quint64(size)) {
        *error =
            QStringLiteral("Script file %1 is damaged: its header does not match its size").arg(fileName);
        return false;
    }
    // The field descriptors must add up to the record length (one byte for the deleted flag).
    if (!f.seek(32)) {
        *error = QStringLiteral("Script file %1 is damaged").arg(fileName);
        return false;
    }
    const QByteArray desc = f.read(qint64(fields) * 32);
    quint32 total = 1;
    for (quint32 i = 0; i < fields && int(i * 32 + 17) < desc.size(); ++i) {
        if (quint8(desc[int(i * 32)]) == 0x0D)
            break;
        total += quint8(desc[int(i * 32 + 16)]);
    }
    if (total != recordLen) {
        *error = QStringLiteral("Script file %1 is damaged: its fields do not match the record length")
                     .arg(fileName);
        return false;
    }
    return true;
}

} // namespace

bool TScriptTable::Load(const QString &fileName, QString *error)
{
    QString dummy;
    if (!error)
        error = &dummy;
    m_rows.clear();
    if (!QFileInfo(fileName).isFile()) {
        *error = QStringLiteral("Script file %1 not found").arg(fileName);
        return false;
    }
    if (!HeaderLooksSound(fileName, error))
        return false;
    DBFHandle h = DBFOpen(QFile::encodeName(fileName).constData(), "rb");
    if (!h) {
        *error = QStringLiteral("Script file %1 cannot be read as a table").arg(fileName);
        return false;
    }
    const char *required[] = {"num", "id", "parent", "action", "Type"};
    for (const char *name : required) {
        if (DBFGetFieldIndex(h, name) < 0) {
            DBFClose(h);
            *error = QStringLiteral("Script file %1 has no column %2").arg(fileName, QLatin1String(name));
            return false;
        }
    }
    QStringDecoder oem("IBM866");
    auto text = [&](int rec, const char *name) {
        const int f = DBFGetFieldIndex(h, name);
        if (f < 0 || DBFIsAttributeNULL(h, rec, f))
            return QString();
        const char *s = DBFReadStringAttribute(h, rec, f);
        return s ? QString(oem.decode(QByteArray(s))).trimmed() : QString();
    };
    auto number = [&](int rec, const char *name) {
        const int f = DBFGetFieldIndex(h, name);
        if (f < 0 || DBFIsAttributeNULL(h, rec, f))
            return 0;
        return DBFReadIntegerAttribute(h, rec, f);
    };
    const int count = DBFGetRecordCount(h);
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
    if (!CheckScriptRows(m_rows, error)) {
        *error = QStringLiteral("Сценарий %1 отклонен: %2").arg(fileName, *error);
        m_rows.clear();
        return false;
    }
    return true;
}

namespace
{

QString NumList(const TScriptTable &t, const std::vector<int> &indices)
{
    QStringList nums;
    for (int i : indices)
        nums << QString::number(t.row(i).num);
    return nums.join(QStringLiteral(", "));
}

} // namespace

bool CheckScriptRows(const std::vector<TScriptRow> &rows, QString *error)
{
    TScriptTable t;
    t.SetRows(rows);
    // Parents: a walk up from each row over the rows carrying the parent's id must reach the top.
    std::map<int, std::vector<int>> byId;
    for (int i = 0; i < int(rows.size()); ++i)
        byId[rows[size_t(i)].id].push_back(i);
    for (int i = 0; i < int(rows.size()); ++i) {
        std::vector<int> path{i};
        std::vector<int> stack{rows[size_t(i)].parent};
        std::set<int> seen;
        while (!stack.empty()) {
            const int parent = stack.back();
            stack.pop_back();
            if (parent == 0 || !seen.insert(parent).second)
                continue;
            if (parent == rows[size_t(i)].id) {
                if (error)
                    *error = QStringLiteral("строка %1 (id %2) оказывается своим же предком (поле parent)")
                                 .arg(rows[size_t(i)].num)
                                 .arg(rows[size_t(i)].id);
                return false;
            }
            const auto it = byId.find(parent);
            if (it == byId.end())
                continue;
            for (int j : it->second)
                stack.push_back(rows[size_t(j)].parent);
        }
    }
    // Jumps: per level, the positions from which the end of the level can be reached.
    std::set<std::pair<int, int>> levels;
    for (const TScriptRow &r : rows)
        levels.insert({r.parent, r.parent == 0 ? 0 : r.action});
    for (const auto &[parent, action] : levels) {
        const std::vector<int> level = t.Level(parent, action);
        const int n = int(level.size());
        std::vector<std::array<int, 2>> next(static_cast<size_t>(n));
        for (int p = 0; p < n; ++p)
            for (int k = 0; k < 2; ++k)
                next[size_t(p)][size_t(k)] = std::min(n, JumpPosition(t, level, p, k == 1) + 1);
        std::vector<bool> ends(static_cast<size_t>(n), false);
        for (bool changed = true; changed;) {
            changed = false;
            for (int p = 0; p < n; ++p) {
                if (ends[size_t(p)])
                    continue;
                for (int q : next[size_t(p)])
                    if (q >= n || ends[size_t(q)]) {
                        ends[size_t(p)] = changed = true;
                        break;
                    }
            }
        }
        std::vector<int> trapped;
        for (int p = 0; p < n; ++p)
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

std::vector<int> TScriptTable::Level(int parent, int action) const
{
    std::vector<int> out;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const TScriptRow &r = m_rows[size_t(i)];
        if (r.parent == parent && (parent == 0 || r.action == action))
            out.push_back(i);
    }
    std::stable_sort(out.begin(), out.end(),
                     [this](int a, int b) { return m_rows[size_t(a)].num < m_rows[size_t(b)].num; });
    return out;
}

int JumpPosition(const TScriptTable &table, const std::vector<int> &levelRows, int pos, bool success)
{
    const TScriptRow &r = table.row(levelRows[size_t(pos)]);
    const int target = success ? r.on_succ : r.on_err;
    if (target <= 0)
        return success ? pos : int(levelRows.size()) - 1;
    for (int i = 0; i < int(levelRows.size()); ++i) {
        if (table.row(levelRows[size_t(i)]).num == target)
            return i;
    }
    // A target that the level does not carry: the search ends past the last row, as an unsuccessful locate
    // does.
    return int(levelRows.size());
}

QString SubstituteDateTime(const QString &text, const QDateTime &now)
{
    QString s = text;
    s.replace(QLatin1String("[date]"), now.toString(QStringLiteral("yy-MM-dd")), Qt::CaseSensitive);
    s.replace(QLatin1String("[time]"), now.toString(QStringLiteral("hh-mm-ss")), Qt::CaseSensitive);
    return s;
}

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
    if (value.size() <= digitAt || !value[digitAt].isDigit() || value[digitAt].unicode() > '9') {
        if (error)
            *error = QStringLiteral("File reference %1 has no digit").arg(value);
        return false;
    }
    const int n = value[digitAt].unicode() - '0';
    if (n < 1 || n > stack->size()) {
        if (error)
            *error = QStringLiteral("File reference %1 reaches no %2 file").arg(value, kind);
        return false;
    }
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
    if (type < 1 || type > 13)
        return QString();
    return QLatin1String(labels[type]);
}

bool WriteScriptTable(const QString &fileName, const std::vector<TScriptRow> &rows, QString *error)
{
    DBFHandle h = DBFCreate(QFile::encodeName(fileName).constData());
    if (!h) {
        if (error)
            *error = QStringLiteral("Cannot create script file ") + fileName;
        return false;
    }
    struct Column {
        const char *name;
        bool text;
        int width;
    };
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

bool WriteDemoExchangeScript(const QString &folder, const QString &database, const QString &copy,
                             const QString &user, QString *error)
{
    const QDir dir(folder);
    dir.mkpath(QStringLiteral("exchange"));
    const QString scenario = dir.filePath(QStringLiteral("demo_exchange.ini"));
    QFile ini(scenario);
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(scenario, ini.errorString());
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
    load.parent = 1;
    load.action = 0;
    load.Type = 12;
    load.Src_Path = QStringLiteral("%SourceFile1");
    load.Dst_Path = copy;
    load.User_Name = user;
    return WriteScriptTable(dir.filePath(QStringLiteral("demo_exchange.dbf")), {make, load}, error);
}
