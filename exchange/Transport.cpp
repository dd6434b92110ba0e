/*
 * Runs a transport script stored as a tree of rows. ExecuteScript checks the table and hands the
 * top level to RunLevel, which calls DoIt row by row; DoIt loads the row into the step properties,
 * calls the handler registered for its type and moves the cursor by the row's jump. File and
 * archive steps call DoFinalActions for what they handled, which pushes the two names and runs the
 * child level through RunLevel again, so control recurses as deep as the script nests. Properties,
 * current row and name stacks are shared members, so each level puts them back when it ends.
 */
#include "exchange/Transport.h"

#include "core/ProgramLog.h"
#include "core/UiServices.h"
#include "exchange/Msg1Form.h"
#include "exchange/TranspFiles.h"
#include "exchange/TranspNet.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace
{
// The step properties a step loads from its row; a parent's values come back when its child's step ends.
struct TStepProps {
    // SaveProps fills this struct by position, so the order here and in its braces must agree: two
    // swapped members of the same type would still compile. A new step property has to be added
    // here, in SaveProps, in RestoreProps and in the loading part of DoIt, or a parent would go on
    // with its child's value.
    int Attr, Port, VolSize, DialAttemps, DialDelays;
    QString Host, SourceFile, ArcFile, PhoneBookEntry, UserName, Password, FromAddr, FromName;
};

TStepProps SaveProps(const TTranspManager &m)
{
    return {m.Attr,    m.Port,           m.VolSize,  m.DialAttemps, m.DialDelays, m.Host,    m.SourceFile,
            m.ArcFile, m.PhoneBookEntry, m.UserName, m.Password,    m.FromAddr,   m.FromName};
}

void RestoreProps(TTranspManager &m, const TStepProps &p)
{
    m.Attr = p.Attr;
    m.Port = p.Port;
    m.VolSize = p.VolSize;
    m.DialAttemps = p.DialAttemps;
    m.DialDelays = p.DialDelays;
    m.Host = p.Host;
    m.SourceFile = p.SourceFile;
    m.ArcFile = p.ArcFile;
    m.PhoneBookEntry = p.PhoneBookEntry;
    m.UserName = p.UserName;
    m.Password = p.Password;
    m.FromAddr = p.FromAddr;
    m.FromName = p.FromName;
}

// Runs f when the scope is left, by return or by exception. Destructors are noexcept by default,
// so an exception escaping from f would end the program. Whatever f captures by reference must be
// declared before the guard, so that it is destroyed after it.
template <class F> struct TFinally {
    F f;
    ~TFinally() { f(); }
};
template <class F> TFinally(F) -> TFinally<F>;

QString Stamp()
{
    return Clock().now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QString SysError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Child levels run on one stack before the next ones move to a stack of their own.
constexpr int kLevelsPerStack = 64;
// 8 MiB of address space per extra stack. The mapping is private and anonymous, so only pages that
// are touched take memory.
constexpr size_t kOwnStackBytes = size_t(8) << 20;

// Runs f on a stack of its own (mapped on demand, with a guard page below it) on this thread, and returns its
// result; an exception f raises is carried back and raised again here.
struct TOwnStackCall {
    // The record lives on the suspended caller's stack and carries the call in and its outcome
    // back; caller and callee are the two contexts that swapcontext switches between.
    std::function<bool()> f;
    bool result = false;
    std::exception_ptr error;
    ucontext_t caller{}, callee{};
};
// makecontext passes only int arguments portably, so the entry function finds its call through
// this pointer. It is per thread, so runs on different threads do not mix.
thread_local TOwnStackCall *g_ownStackCall = nullptr;

void OwnStackEntry()
{
    // Read once, before f runs, because a nested RunOnOwnStack inside f points the global at its
    // own record.
    TOwnStackCall *call = g_ownStackCall;
    // The unwinder cannot cross from this stack to the caller's, so an exception has to be caught
    // here and travel as an exception_ptr.
    try {
        call->result = call->f();
    } catch (...) {
        call->error = std::current_exception();
    }
    // By now f has returned and its locals are destroyed, so the stack can be unmapped without
    // being resumed. The function must leave by this switch: uc_link is null, and returning from
    // the entry would end the thread.
    swapcontext(&call->callee, &call->caller);
}

bool RunOnOwnStack(std::function<bool()> f)
{
    void *mem = mmap(nullptr, kOwnStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        throw std::runtime_error("Недостаточно памяти для вложенных строк сценария");
    const long page = sysconf(_SC_PAGESIZE);
    // Stacks grow downwards, so the lowest page is the guard: an overflow faults there instead of
    // writing into whatever is mapped below. With 4096-byte pages the usable part starts at mem +
    // 4096 and has 8388608 - 4096 = 8384512 bytes.
    mprotect(mem, size_t(page), PROT_NONE);
    // Declared before call, so the mapping goes last, also when the exception is raised again
    // below.
    TFinally unmap{[mem] { munmap(mem, kOwnStackBytes); }};
    TOwnStackCall call;
    call.f = std::move(f);
    getcontext(&call.callee);
    call.callee.uc_stack.ss_sp = static_cast<char *>(mem) + page;
    call.callee.uc_stack.ss_size = kOwnStackBytes - size_t(page);
    call.callee.uc_link = nullptr;
    makecontext(&call.callee, OwnStackEntry, 0);
    // Calls nest when a chain of children is deep enough for several stacks; the outer record is
    // put back once the inner one has finished.
    TOwnStackCall *outer = g_ownStackCall;
    g_ownStackCall = &call;
    swapcontext(&call.caller, &call.callee);
    g_ownStackCall = outer;
    if (call.error)
        std::rethrow_exception(call.error);
    return call.result;
}
} // namespace

TTranspManager::TTranspManager()
    : Ras(std::make_unique<TPppDialUp>()), m_net(std::make_unique<TNetClients>(*this))
{
    ViewFactory = [](TTranspManager &m) -> ITransferView * { return TMsg1_fm::ShowFor(m); };
    Steps[1] = [](TTranspManager &m, const QString &s, const QString &d) { return m.CopyFiles(s, d); };
    Steps[2] = [](TTranspManager &m, const QString &, const QString &) { return m.CreateArc(); };
    // LoadArc takes no arguments: it reads the archive from ArcFile and the folder to unpack into
    // from SourceFile, so the row's destination is moved there first. DoIt restores SourceFile
    // after the step.
    Steps[3] = [](TTranspManager &m, const QString &, const QString &d) {
        m.SourceFile = d;
        return m.LoadArc();
    };
    // The recipient has no step property of its own, so it is read from the current row.
    Steps[4] = [](TTranspManager &m, const QString &s, const QString &) {
        return m.SendEmail(s, m.CurrentRow().Recv_Addr);
    };
    Steps[5] = [](TTranspManager &m, const QString &, const QString &d) { return m.ReceiveEmail(d); };
    // Types 6, 7 and 11 share one method; the letter selects the operation.
    Steps[6] = [](TTranspManager &m, const QString &s, const QString &d) {
        return m.FtpCopyFiles(s, d, QLatin1Char('U'));
    };
    Steps[7] = [](TTranspManager &m, const QString &s, const QString &d) {
        return m.FtpCopyFiles(s, d, QLatin1Char('D'));
    };
    Steps[8] = [](TTranspManager &m, const QString &, const QString &) { return m.RemoteConnect(); };
    Steps[9] = [](TTranspManager &m, const QString &, const QString &) { return m.RemoteDisconnect(); };
    Steps[10] = [](TTranspManager &m, const QString &s, const QString &) { return m.DeleteFiles(s); };
    Steps[11] = [](TTranspManager &m, const QString &s, const QString &d) {
        return m.FtpCopyFiles(s, d, QLatin1Char('X'));
    };
    Steps[12] = [](TTranspManager &m, const QString &s, const QString &d) { return m.LoadDbScript(s, d); };
    Steps[13] = [](TTranspManager &m, const QString &s, const QString &d) { return m.MakeDbScript(s, d); };
}

// Defined here because the header only declares TNetClients, and unique_ptr needs the complete
// type to delete it.
TTranspManager::~TTranspManager() = default;

// Between steps m_currentRow is -1 and a blank row with id 0 comes back. Steps use this id to find
// their children, and parent 0 means the top level, so a step that triggers children needs a
// current row, as DoIt sets it.
const TScriptRow &TTranspManager::CurrentRow() const
{
    static const TScriptRow none;
    return m_currentRow < 0 ? none : m_table.row(m_currentRow);
}

// Can be called again, as an open log is kept. LogType is compared without regard to case: "none"
// opens nothing, "replace" empties the file, and other values append to it.
void TTranspManager::Init()
{
    if (LogType.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0 || m_log.isOpen())
        return;
    m_log.setFileName(
        QDir(LogFolder.isEmpty() ? QDir::currentPath() : LogFolder).filePath(QStringLiteral("tm.log")));
    const bool replace = LogType.compare(QLatin1String("replace"), Qt::CaseInsensitive) == 0;
    if (!OpenPrivateLog(m_log, replace ? QIODevice::Truncate : QIODevice::Append))
        Progress(QStringLiteral("Журнал %1 не открыт: %2").arg(m_log.fileName(), m_log.errorString()));
}

void TTranspManager::WriteLog(const QString &line)
{
    if (LogType.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0 || !m_log.isOpen())
        return;
    m_log.write((Stamp() + QStringLiteral(": ") + line + QLatin1Char('\n')).toUtf8());
    // Flushed after each line, so what was logged reaches the system even if the program ends
    // abruptly later.
    m_log.flush();
}

void TTranspManager::Progress(const QString &text)
{
    // Masking knows only the Password of the row being run, so a text that may contain it has to
    // be reported before DoIt restores the parent's properties.
    QString t = text;
    // The script table holds passwords in the clear; none of them goes to the window or the log.
    if (Password.size() >= 3)
        t.replace(Password, QStringLiteral("***"));
    if (OnJobProgress)
        OnJobProgress(t);
}

// A text whose first nine characters equal those of the last line replaces it, so repeated reports
// stay on one line: "Copying file a" and "Copying file b" share "Copying f", and "RAS: Connecting
// to" gives way to "RAS: Connected.". Texts with a percent sign are shown but not logged, which
// keeps running percentages out of the log.
void TTranspManager::ShowJobProgress(const QString &text)
{
    if (Msg1_fm) {
        if (Msg1_fm->LastLine().left(9) == text.left(9) && !Msg1_fm->LastLine().isEmpty())
            Msg1_fm->ReplaceLastLine(text);
        else
            Msg1_fm->AppendLine(text);
        Msg1_fm->ProcessEvents();
    }
    if (!text.contains(QLatin1Char('%')))
        WriteLog(text);
}

// Works outside a run, so it may have to make the window and the progress handler itself. A window
// made here is held open for the user and then forgotten; one that existed before is left as it
// is.
void TTranspManager::ReportRunError(const QString &text)
{
    const bool created = !Msg1_fm && ViewFactory;
    if (created)
        Msg1_fm = ViewFactory(*this);
    if (!OnJobProgress)
        OnJobProgress = [this](const QString &t) { ShowJobProgress(t); };
    Progress(text);
    if (created) {
        Msg1_fm->HoldOpen();
        Msg1_fm = nullptr;
    }
}

bool TTranspManager::ExecuteScript()
{
    m_aborted = false;
    if (!Msg1_fm && ViewFactory) {
        Msg1_fm = ViewFactory(*this);
        m_createdView = true;
    }
    if (!OnJobProgress)
        OnJobProgress = [this](const QString &t) { ShowJobProgress(t); };
    // Stays true only when the rows fail the check; the guard below reads it by reference to
    // choose between holding the window with the reason and closing it.
    bool refused = false;
    TFinally closeView{[this, &refused] {
        m_net->DisconnectAll();
        if (Msg1_fm && refused)
            Msg1_fm->HoldOpen();
        else if (Msg1_fm)
            Msg1_fm->CloseView();
        // Only a window this run made is forgotten, so the next run makes a new one; a view set by
        // the caller stays in Msg1_fm. The pointer is dropped, not deleted.
        if (m_createdView)
            Msg1_fm = nullptr;
        m_createdView = false;
    }};
    refused = !CheckRows();
    if (refused)
        return false;
    return RunLevel(m_table.LevelRef(0, 0), false);
}

// Runs one row with the children it triggers, not the rest of its level: DoIt still computes the
// jump, but the new position is dropped. rowIndex is an index into rows(), not a `num`. A child
// row started this way finds the name stacks as the caller left them, so its file references fail
// when they are empty.
bool TTranspManager::ExecuteCurrent(int rowIndex)
{
    m_aborted = false;
    if (!Msg1_fm && ViewFactory) {
        Msg1_fm = ViewFactory(*this);
        m_createdView = true;
    }
    if (!OnJobProgress)
        OnJobProgress = [this](const QString &t) { ShowJobProgress(t); };
    bool refused = false;
    TFinally closeView{[this, &refused] {
        m_net->DisconnectAll();
        if (Msg1_fm && refused)
            Msg1_fm->HoldOpen();
        else if (Msg1_fm)
            Msg1_fm->CloseView();
        if (m_createdView)
            Msg1_fm = nullptr;
        m_createdView = false;
    }};
    refused = !CheckRows();
    if (refused)
        return false;
    const TScriptRow &r = m_table.row(rowIndex);
    std::vector<int> level = m_table.Level(r.parent, r.action);
    const auto it = std::find(level.begin(), level.end(), rowIndex);
    int pos = int(it - level.begin());
    return DoIt(level, pos);
}

bool TTranspManager::RunLevel(const std::vector<int> &rows, bool startTrue, int)
{
    // The level's result is that of the last step run, so an earlier failure does not count once a
    // later step succeeds. startTrue decides only for a level without rows: an empty top level
    // gives false.
    bool result = startTrue;
    // Counted per position and per call, so a child level starts from zero for each file of its
    // parent. A row may run 100 times in one pass; the 101st attempt stops the level with a
    // failure.
    std::vector<int> runs(rows.size(), 0);
    for (int pos = 0; pos < int(rows.size()); ++pos) {
        // Between steps the window's Cancel is heard even when a step reports nothing.
        if (Msg1_fm)
            Msg1_fm->ProcessEvents();
        if (Aborted())
            return false;
        if (++runs[size_t(pos)] > kMaxStepRepeats) {
            Progress(QStringLiteral("Строка %1 сценария выполнена уже %2 раз (повтор по переходам "
                                    "сценария): выполнение прервано.")
                         .arg(m_table.row(rows[size_t(pos)]).num)
                         .arg(kMaxStepRepeats));
            return false;
        }
        result = DoIt(rows, pos);
        if (Aborted())
            return false;
    }
    return result;
}

// SetRows clears the checked mark, so rows set in code are examined at the start of each run. The
// check matters because a row that is its own ancestor would make DoFinalActions nest without end,
// and the repeat limit of RunLevel counts only within one pass.
bool TTranspManager::CheckRows()
{
    // A table read from its file was checked as it was read.
    QString why;
    if (m_table.Checked() || CheckScriptRows(m_table.rows(), &why))
        return true;
    Progress(QStringLiteral("Сценарий отклонен: ") + why);
    return false;
}

// pos is both input and output: the position to run, then the place the jump leads to. Rows must
// not be replaced while a step runs, since r refers into the table and is read again afterwards.
bool TTranspManager::DoIt(const std::vector<int> &rows, int &pos)
{
    const TStepProps saved = SaveProps(*this);
    const int savedRow = m_currentRow;
    // Also runs when a step throws, so a parent that catches the exception and goes on with its
    // failure children has its own row and properties back.
    TFinally restore{[&] {
        RestoreProps(*this, saved);
        m_currentRow = savedRow;
    }};
    m_currentRow = rows[size_t(pos)];
    const TScriptRow &r = m_table.row(m_currentRow);
    Host = r.Host;
    Port = r.Port;
    SourceFile = r.Src_Path;
    ArcFile = r.Arc_Name;
    PhoneBookEntry = r.Ph_Entry;
    DialAttemps = r.dial_att;
    DialDelays = r.dial_delay;
    UserName = r.User_Name;
    Password = r.Password;
    FromAddr = r.Send_Addr;
    FromName = r.Send_Name;
    VolSize = r.Vol_Size;
    Attr = r.Attr;

    bool result = false;
    QString why;
    // A bad reference keeps the step from running but counts as an ordinary failure, so the row's
    // failure jump is still followed. The destination path is not resolved.
    if (!ResolveFileReference(SourceFile, src_files, tgt_files, &why) ||
        !ResolveFileReference(ArcFile, src_files, tgt_files, &why)) {
        Progress(why);
    } else {
        const auto step = Steps.find(r.Type);
        // The source argument is the SourceFile member itself by reference, so a handler that
        // assigns SourceFile changes its own argument too.
        if (step != Steps.end() && step->second)
            result = step->second(*this, SourceFile, r.Dst_Path);
        else if (step != Steps.end())
            Progress(QStringLiteral("Шаг \"%1\" в этой программе недоступен").arg(StepLabel(r.Type)));
    }
    // Written after the step has returned, so a parent's line follows those of its children. It
    // bypasses Progress and holds only the label, number and outcome.
    if (LogType.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0)
        WriteLog(QStringLiteral("%1; operation - %2 - %3")
                     .arg(StepLabel(r.Type), QString::number(r.num),
                          result ? QStringLiteral("success") : QStringLiteral("unsuccess")));
    // RunLevel still adds one to this position. In a level of three rows, a step at 0 that gets
    // back 0 is followed by the row at 1, a returned 1 leads to the row at 2, and a returned 2 or
    // 3 ends the level.
    pos = JumpPosition(m_table, rows, pos, result);
    return result;
}

bool TTranspManager::DoFinalActions(int parent_id, bool prev_result, const QString &source,
                                    const QString &target)
{
    // Both stacks grow and shrink together, with an empty name where a step has no target, so one
    // digit refers to the same file in both. The guard pops them on every way out, including an
    // exception from a child.
    src_files << source;
    tgt_files << target;
    ++m_depth;
    TFinally pop{[this] {
        src_files.removeLast();
        tgt_files.removeLast();
        --m_depth;
    }};
    // Action 0 children follow a success, action 1 children a failure. A step without matching
    // children counts as fulfilled.
    const std::vector<int> &level = m_table.LevelRef(parent_id, prev_result ? 0 : 1);
    if (level.empty())
        return true;
    // A step runs its children from inside its own loop over files, so every level of a chain of children
    // adds the frames of a step to the stack. Scripts nest as deep as their authors like: every so many
    // levels the run goes on on a stack of its own taken from the heap, and no depth exhausts the thread's.
    if (m_depth % kLevelsPerStack != 0)
        return RunLevel(level, true);
    // The first child level has depth 1, so levels 1 to 63 stay on the thread's stack, level 64
    // opens a new one that also carries 65 to 127, and level 128 opens the next. Each is released
    // when its level returns.
    return RunOnOwnStack([&] { return RunLevel(level, true); });
}

// Success is told by ok, which must not be null, and not by the returned text; the reason for a
// failure has already been reported.
QString TTranspManager::LocalPath(const QString &path, bool *ok)
{
    QString why;
    const QString p = LocalScriptPath(path, Drives, &why);
    *ok = why.isEmpty();
    if (!*ok)
        Progress(why);
    return p;
}

// ---------------------------------------------------------------------------------------------------------
// Files

namespace
{
bool CopyOne(const QString &from, const QString &to, bool overwrite, QString *error)
{
    namespace fs = std::filesystem;
    const fs::path src(QFile::encodeName(from).toStdString()), dst(QFile::encodeName(to).toStdString());
    std::error_code ec;
    if (fs::is_directory(src, ec)) {
        *error = SysError(EISDIR);
        return false;
    }
    if (!overwrite && fs::exists(dst, ec)) {
        *error = SysError(EEXIST);
        return false;
    }
    // The data goes to a temporary name first and takes the target's name only in
    // CommitTransportFile, so a copy that breaks off leaves no partial file under the final name.
    // A leftover temporary file is removed beforehand.
    const QString temp = TransportTempName(to);
    const fs::path tmp(QFile::encodeName(temp).toStdString());
    fs::remove(tmp, ec);
    if (!fs::copy_file(src, tmp, fs::copy_options::overwrite_existing, ec)) {
        *error = QString::fromLocal8Bit(ec.message().c_str());
        fs::remove(tmp, ec);
        return false;
    }
    return CommitTransportFile(temp, to, overwrite, error);
}

bool EndsWithSeparator(const QString &s)
{
    return s.endsWith(QLatin1Char('\\')) || s.endsWith(QLatin1Char('/'));
}
} // namespace

bool TTranspManager::CopyFiles(const QString &src, const QString &dest)
{
    bool ok = false;
    const QString source = LocalPath(src, &ok);
    if (!ok)
        return false;
    // No matching file is a success here, and the destination is then not even looked at;
    // DeleteFiles treats the same case as a failure.
    const std::vector<TFileEntry> entries = EnumerateMatches(source);
    if (entries.empty())
        return true;
    // The date and time are filled in once, before the loop, so all files of one step share the
    // same stamp.
    const QString d = LocalPath(SubstituteDateTime(dest, Clock().now()), &ok);
    if (!ok)
        return false;
    QString folder, ext;
    if (EndsWithSeparator(d)) {
        folder = d;
        while (folder.size() > 1 && EndsWithSeparator(folder))
            folder.chop(1);
    } else {
        // Without a trailing separator the last part gives only a new extension, not a new name:
        // "a.txt" copied to "out/x.bak" becomes "out/a.bak", and with "out/x" it stays
        // "out/a.txt".
        folder = ScriptFolderPart(d);
        const QString name = ScriptNamePart(d);
        if (name.contains(QLatin1Char('.')))
            ext = name.mid(name.lastIndexOf(QLatin1Char('.')));
    }
    const int id = CurrentRow().id;
    bool result = true;
    for (const TFileEntry &e : entries) {
        // The first failure ends the loop and leaves the remaining files alone. An abort ends it
        // without changing result; RunLevel tests Aborted itself and returns false.
        if (!result || Aborted())
            break;
        QString target;
        try {
            Progress(QStringLiteral("Copying file ") + e.name);
            QString name = e.name;
            if (!ext.isEmpty()) {
                // Only the last extension is replaced: "a.tar.gz" becomes "a.tar.bak". A dot in
                // first place is part of the name, so ".rc" becomes ".rc.bak".
                const int dot = name.lastIndexOf(QLatin1Char('.'));
                name = (dot > 0 ? name.left(dot) : name) + ext;
            }
            target = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
            QString why;
            if (!folder.isEmpty() && !QDir().mkpath(folder))
                why = QStringLiteral("не удалось создать папку ") + folder;
            // Bit 0 of Attr allows an existing target to be overwritten.
            if (why.isEmpty() && CopyOne(e.fullName, target, (Attr & 1) != 0, &why)) {
                result = DoFinalActions(id, true, e.fullName, target);
                // When a success child fails, the failure children run for the same file as well,
                // although the copy itself was made.
                if (!result)
                    DoFinalActions(id, false, e.fullName, target);
            } else {
                Progress(QStringLiteral("File copy error: ") + why);
                DoFinalActions(id, false, e.fullName, target);
                result = false;
            }
        } catch (const std::exception &ex) {
            // Exceptions raised in child levels also arrive here, even from a level that ran on
            // its own stack.
            Progress(QString::fromLocal8Bit(ex.what()));
            DoFinalActions(id, false, e.fullName, target);
            result = false;
        }
    }
    return result;
}

bool TTranspManager::DeleteFiles(const QString &src)
{
    bool ok = false;
    const QString source = LocalPath(src, &ok);
    if (!ok)
        return false;
    const std::vector<TFileEntry> entries = EnumerateMatches(source);
    if (entries.empty()) {
        // The folder's own entries "." and ".." match masks such as "*.*": such a folder counts as found.
        const QString folder = ScriptFolderPart(source);
        if (QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).isDir() &&
            MatchesMask(QStringLiteral("."), ScriptNamePart(source)))
            return true;
        Progress(QStringLiteral("File delete error: no file matches ") + src);
        return false;
    }
    const int id = CurrentRow().id;
    bool result = true;
    for (const TFileEntry &e : entries) {
        if (!result || Aborted())
            break;
        try {
            Progress(QStringLiteral("Deleting file ") + e.name);
            if (::unlink(QFile::encodeName(e.fullName).constData()) == 0) {
                // The children run after the file is gone: they can still refer to its name, but
                // not read it.
                result = DoFinalActions(id, true, e.fullName, QString());
                if (!result)
                    DoFinalActions(id, false, e.fullName, QString());
            } else {
                Progress(QStringLiteral("File delete error: ") + SysError(errno));
                DoFinalActions(id, false, e.fullName, QString());
                result = false;
            }
        } catch (const std::exception &ex) {
            Progress(QString::fromLocal8Bit(ex.what()));
            DoFinalActions(id, false, e.fullName, QString());
            result = false;
        }
    }
    return result;
}

// The extension is forced to .CAB: "data" becomes "data.CAB", "data.cab" stays, and for
// "out/data.zip" left(12 - 8 + 4) keeps "out/data" before ".CAB" is added. The dot is sought in
// the name part only, so one in a folder name does not count.
bool TTranspManager::CreateArc()
{
    const int id = CurrentRow().id;
    const QString fileName = ScriptNamePart(ArcFile);
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        ArcFile += QStringLiteral(".CAB");
    else if (fileName.mid(dot).compare(QLatin1String(".CAB"), Qt::CaseInsensitive) != 0)
        ArcFile = ArcFile.left(ArcFile.size() - fileName.size() + dot) + QStringLiteral(".CAB");
    m_cab.MultiVolume = VolSize >= 1;
    m_cab.VolumeSizeKb = VolSize;
    bool ok = false;
    // The name with its date and time filled in is the archive's, in the window and the log as on the disk.
    const QString filled = SubstituteDateTime(ArcFile, Clock().now());
    const QString arcName = LocalPath(filled, &ok);
    if (!ok)
        return false;
    const QString source = LocalPath(SourceFile, &ok);
    if (!ok)
        return false;
    if (QFileInfo::exists(arcName)) {
        Progress(QStringLiteral("Cannot add file to existing CAB file"));
        DoFinalActions(id, false, SourceFile, arcName);
        return false;
    }
    // m_cab is shared by the archive steps, so its name and file list are set afresh here.
    // Children that use it again start only after Compress has finished.
    m_cab.FileName = arcName;
    m_cab.ClearFiles();
    for (const TFileEntry &e : EnumerateMatches(source))
        m_cab.AddFile(e.fullName);
    Progress(QStringLiteral("Creating archive ") + filled);
    // Nothing to pack is a success, but no archive is made and no children run.
    if (m_cab.Files().isEmpty()) {
        Progress(QStringLiteral("CAB: Empty files list to compress."));
        return true;
    }
    const QString folder = ScriptFolderPart(arcName);
    QString why;
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    if (!m_cab.Compress(&why)) {
        Progress(why);
        return false;
    }
    return DoFinalActions(id, true, SourceFile, arcName);
}

bool TTranspManager::LoadArc()
{
    bool ok = false;
    const QString arc = LocalPath(ArcFile, &ok);
    if (!ok)
        return false;
    const QString dir = LocalPath(SourceFile, &ok);
    if (!ok)
        return false;
    m_cab.FileName = arc;
    m_cab.ExtractDir = dir;
    QString why;
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    if (!m_cab.ExtractAll(&why)) {
        Progress(why);
        return false;
    }
    return DoFinalActions(CurrentRow().id, true, arc, QString());
}

// ---------------------------------------------------------------------------------------------------------
// Dial-up

void TTranspManager::ReadRasStatus()
{
    Ras->Entries();
    m_rasStatus = RASCS_Disconnected;
    // Stays disconnected unless an active connection carries this entry's name; with several, the
    // last one listed decides.
    for (const TRasConnection &c : Ras->ActiveConnections()) {
        if (c.entry == PhoneBookEntry)
            m_rasStatus = c.state;
    }
}

// An entry that is already connected needs no dialling, and one in any state between connected and
// disconnected fails at once.
bool TTranspManager::RemoteConnect()
{
    ReadRasStatus();
    if (m_rasStatus == RASCS_Connected)
        return true;
    if (m_rasStatus != RASCS_Disconnected)
        return false;
    // Zero attempts in the row still means one try. With 3, left runs 3, 2, 1 and the text shows
    // attempts 1, 2, 3.
    for (int left = DialAttemps == 0 ? 1 : DialAttemps; left > 0 && !Aborted(); --left) {
        // Cleared before each dial, because the outcome comes through RasConnected or
        // RasNotConnected and is read as soon as Dial returns; a stale value would pass for the
        // new result.
        m_dialResult = 0;
        Progress(QStringLiteral("RAS: Connecting to %1. Attempt %2")
                     .arg(PhoneBookEntry)
                     .arg(DialAttemps - left + 1));
        Ras->Dial(PhoneBookEntry, *this);
        if (m_dialResult == 1)
            return true;
        // The pause is given m_aborted.
        WaitProcessingEvents(DialDelays, &m_aborted);
    }
    return false;
}

bool TTranspManager::RemoteDisconnect()
{
    ReadRasStatus();
    if (m_rasStatus == RASCS_Disconnected)
        return true;
    Progress(QStringLiteral("RAS: Disconnecting"));
    Ras->HangUp(PhoneBookEntry);
    return true;
}

void TTranspManager::RasConnected()
{
    m_dialResult = 1;
    Progress(QStringLiteral("RAS: Connected."));
}

void TTranspManager::RasNotConnected(int errorCode, const QString &errorText)
{
    m_dialResult = -1;
    Progress(QStringLiteral("RAS: %1. Error code %2").arg(errorText).arg(errorCode));
}

// Lets the window handle its events during dialling, so that Cancel can be pressed.
void TTranspManager::RasDialing()
{
    if (Msg1_fm)
        Msg1_fm->ProcessEvents();
}
