#pragma once

#include "tests/support/QtPrinters.h"

#include "uikit/ReportData.h"

#include <QProcess>
#include <QString>

#include <memory>

// PDF checks through poppler's tools (scripts/packages.txt installs them).
inline QString PdfText(const QString &file)
{
    QProcess p;
    p.start("pdftotext", {"-layout", file, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int PdfPageCount(const QString &file)
{
    QProcess p;
    p.start("pdfinfo", {file});
    p.waitForFinished(30000);
    for (const QString &l : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (l.startsWith("Pages:"))
            return l.mid(6).trimmed().toInt();
    return -1;
}

// Sizes of the pages in mm, from pdfinfo's first page size line ("Page size: w x h pts").
inline QSizeF PdfFirstPageSizeMm(const QString &file)
{
    QProcess p;
    p.start("pdfinfo", {file});
    p.waitForFinished(30000);
    for (const QString &l : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (l.startsWith("Page size:")) {
            QStringList parts = l.mid(10).split(' ', Qt::SkipEmptyParts);
            return QSizeF(parts[0].toDouble() * 25.4 / 72, parts[2].toDouble() * 25.4 / 72);
        }
    return {};
}

#include <ostream>
