#pragma once

#include <QMap>
#include <QString>

#include <vector>

// Paths and masks of transport scripts, which are written on Windows.

// A path of a script as a local path: "\" and "/" both separate folders; a drive "X:" is replaced by the
// folder that config.ini [Drives] gives for X (drives maps the upper-case letter to a folder). Empty with a
// text when the drive is not mapped.
QString LocalScriptPath(const QString &path, const QMap<QString, QString> &drives, QString *error);

// The folder part (with no trailing separator) and the name part of a script path; either separator counts.
QString ScriptFolderPart(const QString &path);
QString ScriptNamePart(const QString &path);

// Windows mask rules, without regard to case: "*" any run, "?" one character, "*.*" every name, a mask ending
// in "." matches names without an extension.
bool MatchesMask(const QString &name, const QString &mask);

struct TFileEntry {
    QString name;     // the entry's name in its folder
    QString fullName; // the folder part of the source, "/", the name
    bool isDir = false;
};

// Every entry of the source's folder that matches its mask, of any kind (sub-folders included), "." and ".."
// and the transport's own unfinished files left out, in the order the file system lists them.
std::vector<TFileEntry> EnumerateMatches(const QString &localSource);

// A name that came from a server or a mail as a bare local name: folder parts ("/" and "\") stripped. Empty
// when nothing usable is left ("", "." or "..").
QString BareFileName(const QString &name);

// Files land whole: they are written under a temporary name in the target folder and renamed when complete.
QString TransportTempName(const QString &finalName);
bool IsTransportTempName(const QString &name);
// Renames a complete temporary file to its final name; without overwrite an existing final name is left alone
// and the call fails with the system's text. The temporary file is removed when the rename fails.
bool CommitTransportFile(const QString &tempName, const QString &finalName, bool overwrite, QString *error);
