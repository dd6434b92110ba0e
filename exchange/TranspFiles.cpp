/*
 * Maps script paths written the Windows way to local ones, lists the files a mask selects, and
 * lets new files appear only when complete. LocalScriptPath converts a source; EnumerateMatches
 * then splits it at its last separator into folder and mask and keeps the entries that MatchesMask
 * accepts. A writer fills the file named by TransportTempName, closes it, and has
 * CommitTransportFile rename it. The listing skips such temporary names, so a step scanning the
 * same folder does not pick up a half-written file. No state is kept between calls.
 */
#include "exchange/TranspFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString LocalScriptPath(const QString &path, const QMap<QString, QString> &drives, QString *error)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter() && p[0].unicode() < 128) {
        const QString letter = p.left(1).toUpper();
        const auto it = drives.constFind(letter);
        if (it == drives.constEnd() || it->isEmpty()) {
            if (error)
                *error = QStringLiteral("Диск %1: не указан в config.ini [Drives]").arg(letter);
            return QString();
        }
        QString root = *it;
        while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
            root.chop(1);
        QString rest = p.mid(2);
        // "D:in" is taken as "D:/in", because no current folder is kept for a drive.
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')))
            rest.prepend(QLatin1Char('/'));
        p = root + rest;
    }
    return p;
}

QString ScriptFolderPart(const QString &path)
{
    const int i = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return i < 0 ? QString() : path.left(i);
}

QString ScriptNamePart(const QString &path)
{
    const int i = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(i + 1);
}

namespace
{
// "*" any run, "?" one character, other characters without regard to case. A star that failed is never tried
// again at an earlier place: only the last star seen is moved on, so the work grows with the name's length
// times the mask's, never exponentially (a mask of many stars over a long name stays instant).
bool MatchWhole(const QString &n, const QString &m)
{
    // star is the mask position just after the last "*", resume the name position where its run
    // now ends. For "abcb" against "*b", the "b" at 1 matches but leaves "cb" over, so the run
    // grows until the "b" at 3 ends both.
    int i = 0, j = 0, star = -1, resume = 0;
    while (i < n.size()) {
        // Tested before the literal comparison, otherwise a "*" inside the name would use up the
        // mask's star as an ordinary character.
        if (j < m.size() && m[j] == QLatin1Char('*')) {
            star = ++j;
            resume = i;
        } else if (j < m.size() && (m[j] == QLatin1Char('?') || m[j].toCaseFolded() == n[i].toCaseFolded())) {
            ++i;
            ++j;
        } else if (star >= 0) {
            j = star;
            i = ++resume;
        } else {
            return false;
        }
    }
    while (j < m.size() && m[j] == QLatin1Char('*'))
        ++j;
    return j == m.size();
}
} // namespace

bool MatchesMask(const QString &name, const QString &mask)
{
    if (mask.isEmpty() || mask == QLatin1String("*") || mask == QLatin1String("*.*"))
        return true;
    if (mask.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')) &&
        MatchWhole(name, mask.chopped(2)))
        return true; // "name.*" also matches "name"
    // "readme." matches "readme" but not "readme.txt".
    if (mask.endsWith(QLatin1Char('.')) && !mask.endsWith(QLatin1String("*."))) {
        return !name.contains(QLatin1Char('.')) && MatchWhole(name, mask.chopped(1));
    }
    if (mask.endsWith(QLatin1String("*.")))
        return !name.contains(QLatin1Char('.')) && MatchWhole(name, mask.chopped(1));
    return MatchWhole(name, mask);
}

// A folder that cannot be opened gives the same empty list as one without matches.
std::vector<TFileEntry> EnumerateMatches(const QString &localSource)
{
    std::vector<TFileEntry> out;
    const QString folder = ScriptFolderPart(localSource);
    const QString mask = ScriptNamePart(localSource);
    const QByteArray dirName = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    DIR *d = opendir(dirName.constData());
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..") || IsTransportTempName(name))
            continue;
        if (!MatchesMask(name, mask))
            continue;
        TFileEntry fe;
        fe.name = name;
        fe.fullName = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        struct stat st;
        // stat follows links, so a link to a folder counts as a folder; an entry whose stat fails
        // is still listed, as a non-folder.
        fe.isDir = ::stat(QFile::encodeName(fe.fullName).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        out.push_back(fe);
    }
    closedir(d);
    return out;
}

QString BareFileName(const QString &name)
{
    const QString bare = ScriptNamePart(name).trimmed();
    if (bare.isEmpty() || bare == QLatin1String(".") || bare == QLatin1String(".."))
        return QString();
    return bare;
}

// "/in/a.txt" gives "/in/.~tl-a.txt.part". Staying in the target's folder keeps the later rename
// within one directory.
QString TransportTempName(const QString &finalName)
{
    const QString folder = ScriptFolderPart(finalName);
    const QString tmp = QStringLiteral(".~tl-") + ScriptNamePart(finalName) + QStringLiteral(".part");
    return folder.isEmpty() ? tmp : folder + QLatin1Char('/') + tmp;
}

bool IsTransportTempName(const QString &name)
{
    return name.startsWith(QLatin1String(".~tl-")) && name.endsWith(QLatin1String(".part"));
}

bool CommitTransportFile(const QString &tempName, const QString &finalName, bool overwrite, QString *error)
{
    const QByteArray from = QFile::encodeName(tempName), to = QFile::encodeName(finalName);
    int rc;
    // RENAME_NOREPLACE makes the kernel check and rename in one step, with no gap in which another
    // process could create the final name.
    if (overwrite)
        rc = ::rename(from.constData(), to.constData());
    else
        rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0) {
        // Saved first, because unlink may change errno.
        const int err = errno;
        ::unlink(from.constData());
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(err));
        return false;
    }
    return true;
}
