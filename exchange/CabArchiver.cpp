/*
 * Packs a list of files into one cabinet and unpacks a cabinet into a folder, with libgcab
 * handling the format and GIO the streams. In both directions data is written under temporary
 * names first and then handed to CommitTransportFile for its final name, so a half-written file
 * does not appear under that name. Failures come back as false with a text in *error, so callers
 * must pass a valid pointer. GObj releases the GLib objects on every return path, and TakeError
 * turns a GError into text and frees it.
 */
#include "exchange/CabArchiver.h"

#include "exchange/TranspFiles.h"

#include <QFile>
#include <QFileInfo>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libgcab.h>
#pragma pop_macro("signals")

namespace
{
// Holds one GObject reference and drops it at scope end. Copying is barred because two holders of
// the same reference would release it twice.
template <class T> struct GObj {
    T *p = nullptr;
    explicit GObj(T *o = nullptr) : p(o) {}
    ~GObj()
    {
        if (p)
            g_object_unref(p);
    }
    GObj(const GObj &) = delete;
    GObj &operator=(const GObj &) = delete;
    operator T *() const { return p; }
};

// Takes over the error: it is freed and the pointer set to null, as GLib expects before the next
// call. The fallback serves calls that failed without setting one.
QString TakeError(GError *&e, const QString &fallback)
{
    QString s = e ? QString::fromUtf8(e->message) : fallback;
    if (e)
        g_error_free(e);
    e = nullptr;
    return s;
}

GFile *FileFor(const QString &path)
{
    return g_file_new_for_path(QFile::encodeName(path).constData());
}
} // namespace

bool TCABArchiver::Compress(QString *error)
{
    GError *err = nullptr;
    GObj<GCabCabinet> cab(gcab_cabinet_new());
    GObj<GCabFolder> folder(gcab_folder_new(GCAB_COMPRESSION_MSZIP));
    for (const QString &f : m_files) {
        GObj<GFile> gf(FileFor(f));
        const QByteArray name = QFileInfo(f).fileName().toUtf8();
        GObj<GCabFile> cf(gcab_file_new_with_file(name.constData(), gf));
        if (!gcab_folder_add_file(folder, cf, FALSE, nullptr, &err)) {
            *error = TakeError(err, QStringLiteral("CAB: не удалось добавить ") + f);
            return false;
        }
    }
    if (!gcab_cabinet_add_folder(cab, folder, &err)) {
        *error = TakeError(err, QStringLiteral("CAB: не удалось собрать архив"));
        return false;
    }
    const QString temp = TransportTempName(FileName);
    {
        // This scope ends before the size check and the rename, so the stream is released by then.
        GObj<GFile> out(FileFor(temp));
        GObj<GFileOutputStream> stream(
            g_file_replace(out, nullptr, FALSE, G_FILE_CREATE_REPLACE_DESTINATION, nullptr, &err));
        if (!stream) {
            *error = TakeError(err, QStringLiteral("CAB: не удалось записать ") + FileName);
            return false;
        }
        const bool ok =
            gcab_cabinet_write_simple(cab, G_OUTPUT_STREAM(stream.p), nullptr, nullptr, nullptr, &err);
        // The stream is closed even after a failed write. In that case err is already set, and
        // GLib must not be given a set error again, so null is passed.
        const bool closed = g_output_stream_close(G_OUTPUT_STREAM(stream.p), nullptr, ok ? &err : nullptr);
        if (!ok || !closed) {
            *error = TakeError(err, QStringLiteral("CAB: не удалось записать ") + FileName);
            QFile::remove(temp);
            return false;
        }
    }
    // A limit of 1440 KB allows 1440 * 1024 = 1474560 bytes; an archive of exactly that size
    // passes. The qint64 keeps the product from overflowing int.
    if (MultiVolume && VolumeSizeKb > 0 && QFileInfo(temp).size() > qint64(VolumeSizeKb) * 1024) {
        QFile::remove(temp);
        *error =
            QStringLiteral("CAB: архиву нужно больше одного тома по %1 КБ; наборы томов не поддерживаются")
                .arg(VolumeSizeKb);
        return false;
    }
    QString why;
    if (!CommitTransportFile(temp, FileName, false, &why)) {
        *error = QStringLiteral("CAB: не удалось записать %1: %2").arg(FileName, why);
        return false;
    }
    return true;
}

namespace
{
// temps and finals run in parallel: the same index is the same file.
struct ExtractState {
    QString dir;
    QStringList temps, finals;
    QString refused;
};

// libgcab asks this before each file. FALSE skips just that file and the extraction goes on, so
// ExtractAll must test refused even after a successful call.
gboolean OnExtractFile(GCabFile *file, gpointer data)
{
    auto *st = static_cast<ExtractState *>(data);
    const QString bare = BareFileName(QString::fromUtf8(gcab_file_get_name(file)));
    if (bare.isEmpty()) {
        st->refused = QString::fromUtf8(gcab_file_get_name(file));
        return FALSE;
    }
    const QString temp = ScriptNamePart(TransportTempName(bare));
    gcab_file_set_extract_name(file, temp.toUtf8().constData());
    st->temps << st->dir + QLatin1Char('/') + temp;
    st->finals << st->dir + QLatin1Char('/') + bare;
    return TRUE;
}
} // namespace

bool TCABArchiver::ExtractAll(QString *error)
{
    ExtractedFiles.clear();
    QFile in(FileName);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("CAB: не удалось открыть %1: %2").arg(FileName, in.errorString());
        return false;
    }
    const QByteArray head = in.read(36);
    in.close();
    if (head.size() < 36 || !head.startsWith("MSCF")) {
        *error = QStringLiteral("CAB: %1 не архив CAB").arg(FileName);
        return false;
    }
    // Bytes 30 and 31 of the cabinet header are the flags, low byte first; bits 1 and 2 say that a
    // previous or next cabinet exists. Flags of 4 pass, flags of 1, 2 or 3 are refused.
    const int flags = quint8(head[30]) | quint8(head[31]) << 8;
    if (flags & 0x3) {
        *error = QStringLiteral("CAB: %1 — том набора; наборы томов не поддерживаются").arg(FileName);
        return false;
    }
    GError *err = nullptr;
    GObj<GFile> gf(FileFor(FileName));
    GObj<GFileInputStream> stream(g_file_read(gf, nullptr, &err));
    if (!stream) {
        *error = TakeError(err, QStringLiteral("CAB: не удалось открыть ") + FileName);
        return false;
    }
    GObj<GCabCabinet> cab(gcab_cabinet_new());
    if (!gcab_cabinet_load(cab, G_INPUT_STREAM(stream.p), nullptr, &err)) {
        *error =
            QStringLiteral("CAB: %1: %2").arg(FileName, TakeError(err, QStringLiteral("архив поврежден")));
        return false;
    }
    QString dir = ExtractDir;
    // "/tmp/in//" becomes "/tmp/in", while "/" stays as the root.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    if (dir.isEmpty())
        dir = QStringLiteral(".");
    ExtractState st{dir, {}, {}, {}};
    GObj<GFile> target(FileFor(dir));
    const bool ok = gcab_cabinet_extract_simple(cab, target, OnExtractFile, &st, nullptr, &err);
    if (!ok || !st.refused.isEmpty()) {
        for (const QString &t : st.temps)
            QFile::remove(t);
        *error = !st.refused.isEmpty()
                     ? QStringLiteral("CAB: в %1 файл без допустимого имени: %2").arg(FileName, st.refused)
                     : QStringLiteral("CAB: %1: %2")
                           .arg(FileName, TakeError(err, QStringLiteral("не удалось извлечь")));
        // When the refused name was reported, err may still be set; on the other branch TakeError
        // has already cleared it.
        if (err)
            g_error_free(err);
        return false;
    }
    for (int i = 0; i < st.temps.size(); ++i) {
        QString why;
        // Files renamed before a failure stay in place and in ExtractedFiles; the temporary files
        // after the failing one are deleted.
        if (!CommitTransportFile(st.temps[i], st.finals[i], true, &why)) {
            for (int j = i + 1; j < st.temps.size(); ++j)
                QFile::remove(st.temps[j]);
            *error = QStringLiteral("CAB: не удалось записать %1: %2").arg(st.finals[i], why);
            return false;
        }
        ExtractedFiles << st.finals[i];
    }
    return true;
}
