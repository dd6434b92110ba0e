#pragma once

#include <QString>
#include <QStringList>

// Cabinet archives (MSZIP) through libgcab. libgcab makes and reads single cabinets only: a set of volumes is
// refused with a text (an archive that fits one volume is the set's only volume).
class TCABArchiver
{
public:
    QString FileName;   // the archive
    QString ExtractDir; // target folder of ExtractAll
    bool MultiVolume = false;
    int VolumeSizeKb = 0;

    void ClearFiles() { m_files.clear(); }
    void AddFile(const QString &fullName) { m_files << fullName; }
    const QStringList &Files() const { return m_files; }

    // Writes the archive under a temporary name beside it and renames it when complete; an existing archive
    // is never replaced. False with a text.
    bool Compress(QString *error);
    // Extracts every file under its bare name into ExtractDir; each lands whole. False with a text.
    bool ExtractAll(QString *error);
    QStringList ExtractedFiles; // full names written by the last ExtractAll

private:
    QStringList m_files;
};
