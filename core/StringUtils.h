#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Small text routines shared by the whole program: fixed-width filling for receipts and reports,
// replacement, ';'-separated fields, splitting, identifier scanning for the SQL helpers and the
// EAN-13 check digit. Positions are 1-based; 0 means "not found" unless a routine says otherwise.

// Identifier characters: 'A'-'Z', 'a'-'z', '0'-'9', '_', '$' and the codes 192-255. Characters
// above 255 (Cyrillic letters of a UTF-16 text among them) never are.
bool IsIdentChar(QChar c);

// The characters of a text as the database counts them against a column's length: a character outside the
// basic plane (an emoji) is one, not the two UTF-16 units QString::size() counts.
qsizetype CharCount(const QString &text);

// Shorter text: pad chars in front up to n; otherwise the rightmost n characters.
QString StrPadL(const QString &text, QChar pad, int n);
// The same for a byte string (fiscal printing).
QByteArray StrPadLAnsi(const QByteArray &text, char pad, int n);
// Shorter text: pad chars behind up to n; otherwise the first n characters.
QString StrPadR(const QString &text, QChar pad, int n);
// Centred: the odd pad char of the shortfall goes behind; a longer text keeps its first n chars.
QString StrPadC(const QString &text, QChar pad, int n);

int StrFirstNonDigitPos(const QString &text);  // length + 1 when every char is a digit
int StrFirstIdentCharPos(const QString &text); // length + 1 when there is no identifier char
// The text before the first ch; when ch is missing the whole text for mode 1, else empty.
QString StrBeforeChar(const QString &text, QChar ch, int mode);
QString StrChReplace(const QString &text, QChar a, QChar b);
QString StrDeleteChar(const QString &text, QChar ch);
// Removes every char of the set; chars above 255 always remain.
QString StrDeleteChars(const QString &text, const QString &charSet);

// Leading non-identifier chars skipped, then the run of identifier chars.
QString StrFirstIdentifier(const QString &text);
// first as StrFirstIdentifier; rest everything after that run, untrimmed. No identifier char at
// all: first empty, rest the whole text.
void StrSplitFirstIdentifier(const QString &text, QString &first, QString &rest);
// As StrFirstIdentifier, but the run also takes blanks and dots ("schema. table").
QString StrFirstQualifiedName(const QString &text);
// word := the run of identifier chars ending at position p (clamped to the text); returns the
// position just before that run (0 when it starts the text).
int StrIdentifierBefore(const QString &text, int p, QString &word);

// Mode 2: position of the last occurrence; any other mode: the first. 0 when absent or sub empty.
int StrFindPos(const QString &text, const QString &sub, int mode);
// True when text equals (exactly) one of the ';'-separated items of list. An empty item ends the
// scan, so nothing after a leading ';' or a ";;" is searched.
bool StrListContains(const QString &text, const QString &list);
// Every occurrence replaced left to right; replaced parts are not scanned again; empty old: no change.
QString StrWordReplace(const QString &text, const QString &oldText, const QString &newText);
QString WideStrWordReplace(const QString &text, const QString &oldText, const QString &newText);

// The n-th ';'-separated field: n below 2 gives the first, n beyond the count gives the last; a
// text without a separator is returned whole.
QString StrFieldByIndex(const QString &text, int n);
QString StrTokenByIndex(const QString &text, int n, QChar separator);

// Splits text at separator into parts[0..h]. The list is first made h + 1 entries long and those
// entries are cleared; parts beyond index h are dropped (never written past the end). Returns the
// number of parts stored (at most h + 1). An empty part between two separators counts, a
// separator at the very end adds no part, an empty text gives 0.
int StrSplitToArray(const QString &text, QChar separator, QStringList &parts, int h);
// Like StrSplitToArray, but a separator between an opening char and the next closing char does
// not split (pairs do not nest) and entries beyond the parts stored keep their old texts (the list
// is only grown to h + 1 entries).
int StrSplitOutsidePairs(const QString &text, QChar separator, QChar open, QChar close, QStringList &parts,
                         int h);

// Code filled with '0' in front to 12 digits (a longer code keeps its rightmost 12), then the
// EAN-13 check digit. A char that is not a digit weighs as 0.
QString StrEan13(const QString &code);

// The string list of a string-holder component with the given id. No such component class exists
// in this program (pick lists are kept by their grids and editors), so there is never a match and
// the result is always nullptr; callers keep their own lists.
QStringList *FindHeldStrings(int id);
