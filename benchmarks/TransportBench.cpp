// Transport steps against plain library calls: FTP transfers of a 20 MB file (a local pyftpdlib server), a
// copy step over 1,000 small files, and packing 50 MB into a CAB.
#include "exchange/CabArchiver.h"
#include "exchange/Transport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libgcab.h>
#pragma pop_macro("signals")

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The benchmarks come in pairs: a step run by TTranspManager through RunStep, and the same job
// done with curl, QFile or gcab directly. Both of a pair share input that is made on first use
// inside this directory and then kept. The FTP server also starts on first use and calls Work
// while it is being built, so the directory is finished first and destroyed last: the server has
// stopped before its root is removed.
QTemporaryDir &Work()
{
    static QTemporaryDir dir;
    return dir;
}

// Binds to port 0, which lets the system choose a free port, then asks the socket which one it
// got. The socket is closed before returning, so that the server can bind the same number.
int FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Runs the FTP server for as long as the object lives. The port and the root are set by their
// initializers before the constructor body uses them. The user and password given here must match
// those in FtpRow and in the curl calls.
struct TFtp {
    QProcess proc;
    int port = FreePort();
    QString root = Work().filePath(QStringLiteral("ftproot"));
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    TFtp()
    {
        // The server is told to serve this directory, so it has to exist before the process
        // starts.
        QDir().mkpath(root);
        proc.setStandardOutputFile(QProcess::nullDevice());
        proc.setStandardErrorFile(QProcess::nullDevice());
        proc.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
                    QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                    QStringLiteral("-d"), root, QStringLiteral("-w"), QStringLiteral("-u"),
                    QStringLiteral("b"), QStringLiteral("-P"), QStringLiteral("b")});
        proc.waitForStarted(5000);
        // A started process is not yet listening, so connections are tried until one succeeds.
        // With 250 tries 20 ms apart the wait is about 5 seconds, after which the constructor
        // returns anyway and the transfers report the failure.
        for (int i = 0; i < 250; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(port));
            const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            ::close(s);
            if (ok)
                break;
            QThread::msleep(20);
        }
    }
    ~TFtp()
    {
        ::kill(pid_t(proc.processId()), SIGTERM);
        // Allows 3 seconds for the server to end after SIGTERM, before the QProcess object itself
        // is destroyed.
        proc.waitForFinished(3000);
    }
};

TFtp &Ftp()
{
    static TFtp ftp;
    return ftp;
}

// Writes 20 chunks of 1 MiB once and returns the same path afterwards. The fixed seed gives the
// same content in every run.
QString BigFile()
{
    const QString f = Work().filePath(QStringLiteral("local/big.bin"));
    if (!QFile::exists(f)) {
        QDir().mkpath(Work().filePath(QStringLiteral("local")));
        QFile out(f);
        out.open(QIODevice::WriteOnly);
        QByteArray chunk(1024 * 1024, 0);
        QRandomGenerator rng(1);
        for (int i = 0; i < 20; ++i) {
            // One byte in eight is random and the others stay zero, which takes 131,072 random
            // numbers a chunk instead of a million.
            for (int k = 0; k < chunk.size(); k += 8)
                chunk[k] = char(rng.bounded(256));
            out.write(chunk);
        }
    }
    return f;
}

// Runs a script of a single row in a new manager and returns whether it succeeded. Building the
// manager is thus part of each measured step.
bool RunStep(const TScriptRow &row)
{
    TTranspManager tm;
    tm.ViewFactory = nullptr;
    tm.OnJobProgress = [](const QString &) {};
    tm.ScriptDataSet().SetRows({row});
    return tm.ExecuteScript();
}

// Builds the row for both directions. Type 6 sends the local file src to the remote folder dst;
// type 7 fetches the remote file src into the local folder dst. Calling it for the first time also
// starts the server, through Ftp.
TScriptRow FtpRow(int type, const QString &src, const QString &dst)
{
    TScriptRow r;
    r.num = 1;
    r.id = 1;
    r.Type = type;
    r.Host = Ftp().host();
    r.Src_Path = src;
    r.Dst_Path = dst;
    r.User_Name = QStringLiteral("b");
    r.Password = QStringLiteral("b");
    r.Attr = 2;
    return r;
}

void BM_FtpUploadStep(benchmark::State &state)
{
    // The file and the warm-up come before the loop, so neither creating the data nor starting the
    // server is timed.
    const QString f = BigFile();
    RunStep(FtpRow(6, f, QStringLiteral("/"))); // warm-up: the server's first session
    for (auto _ : state)
        if (!RunStep(FtpRow(6, f, QStringLiteral("/"))))
            state.SkipWithError("upload failed");
}

void BM_FtpUploadCurl(benchmark::State &state)
{
    const QString f = BigFile();
    for (auto _ : state) {
        // A new handle each pass, so connecting and logging in are paid for every time and not
        // just once.
        CURL *h = curl_easy_init();
        FILE *in = std::fopen(QFile::encodeName(f).constData(), "rb");
        // curl copies string options, so the temporary that holds the URL may go at the end of
        // this statement.
        curl_easy_setopt(h, CURLOPT_URL,
                         QStringLiteral("ftp://%1/big.bin").arg(Ftp().host()).toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_USERPWD, "b:b");
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        // With no read callback set, curl reads from this FILE by itself.
        curl_easy_setopt(h, CURLOPT_READDATA, in);
        if (curl_easy_perform(h) != CURLE_OK)
            state.SkipWithError("upload failed");
        std::fclose(in);
        curl_easy_cleanup(h);
    }
}

void BM_FtpDownloadStep(benchmark::State &state)
{
    // Puts the file straight into the server's root. QFile::copy does not overwrite, so the second
    // download benchmark keeps the copy it finds there.
    QFile::copy(BigFile(), Ftp().root + QStringLiteral("/down.bin"));
    const QString dst = Work().filePath(QStringLiteral("down"));
    RunStep(FtpRow(7, QStringLiteral("/down.bin"), dst)); // warm-up: the server's first session
    for (auto _ : state) {
        state.PauseTiming(); // both downloads write a new file
        QFile::remove(dst + QStringLiteral("/down.bin"));
        state.ResumeTiming();
        if (!RunStep(FtpRow(7, QStringLiteral("/down.bin"), dst)))
            state.SkipWithError("download failed");
    }
}

void BM_FtpDownloadCurl(benchmark::State &state)
{
    QFile::copy(BigFile(), Ftp().root + QStringLiteral("/down.bin"));
    // fopen does not create folders, so the target folder is made here, before the loop.
    QDir().mkpath(Work().filePath(QStringLiteral("down")));
    const QByteArray out = QFile::encodeName(Work().filePath(QStringLiteral("down/curl.bin")));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(QFile::decodeName(out));
        state.ResumeTiming();
        CURL *h = curl_easy_init();
        FILE *f = std::fopen(out.constData(), "wb");
        curl_easy_setopt(h, CURLOPT_URL,
                         QStringLiteral("ftp://%1/down.bin").arg(Ftp().host()).toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_USERPWD, "b:b");
        curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
        if (curl_easy_perform(h) != CURLE_OK)
            state.SkipWithError("download failed");
        // Closing flushes the last buffered bytes to the file, and that is inside the measured
        // time.
        std::fclose(f);
        curl_easy_cleanup(h);
    }
}

// Makes 1,000 files of 200 to 499 bytes once, about 340 KB together, so a copy is mostly the cost
// of opening and creating files.
QString SmallFiles()
{
    const QString dir = Work().filePath(QStringLiteral("small"));
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        for (int i = 0; i < 1000; ++i) {
            QFile f(QStringLiteral("%1/f%2.txt").arg(dir).arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(200 + i % 300, 'x'));
        }
    }
    return dir;
}

void BM_CopyStep1000(benchmark::State &state)
{
    const QString src = SmallFiles();
    const QString dst = Work().filePath(QStringLiteral("copy-step"));
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass starts without the target folder. Without this, later passes would meet the
        // files of the one before.
        QDir(dst).removeRecursively();
        state.ResumeTiming();
        TScriptRow r;
        r.num = 1;
        r.id = 1;
        r.Type = 1;
        // The source is a mask, which f0.txt to f999.txt all match, and the target is a folder.
        r.Src_Path = src + QStringLiteral("/*.*");
        r.Dst_Path = dst + QStringLiteral("/");
        if (!RunStep(r))
            state.SkipWithError("copy failed");
    }
}

void BM_CopyQFile1000(benchmark::State &state)
{
    const QString src = SmallFiles();
    const QString dst = Work().filePath(QStringLiteral("copy-qfile"));
    for (auto _ : state) {
        state.PauseTiming();
        QDir(dst).removeRecursively();
        state.ResumeTiming();
        // The folder was removed off the clock but is created on it, as part of the job.
        QDir().mkpath(dst);
        // entryList returns bare names, so the folder is put in front on both sides.
        for (const QString &name : QDir(src).entryList(QDir::Files))
            QFile::copy(src + QLatin1Char('/') + name, dst + QLatin1Char('/') + name);
    }
}

// Makes five files of 10 MiB once, with a fixed seed. The bytes are drawn from the 16 letters a to
// p, so each carries 4 bits of information and the packer can bring the data down to about half.
QString FiftyMb()
{
    const QString dir = Work().filePath(QStringLiteral("pack"));
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        QRandomGenerator rng(2);
        for (int i = 0; i < 5; ++i) {
            QFile f(QStringLiteral("%1/part%2.dat").arg(dir).arg(i));
            f.open(QIODevice::WriteOnly);
            QByteArray chunk(10 * 1024 * 1024, 0);
            for (int k = 0; k < chunk.size(); ++k)
                chunk[k] = char('a' + rng.bounded(16));
            f.write(chunk);
        }
    }
    return dir;
}

void BM_CabStep50MB(benchmark::State &state)
{
    const QString src = FiftyMb();
    const QString cab = Work().filePath(QStringLiteral("step.cab"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(cab);
        state.ResumeTiming();
        TScriptRow r;
        r.num = 1;
        r.id = 1;
        r.Type = 2;
        // For a pack job the source is a mask and the archive's path goes into Arc_Name; Dst_Path
        // stays unset.
        r.Src_Path = src + QStringLiteral("/*.dat");
        r.Arc_Name = cab;
        if (!RunStep(r))
            state.SkipWithError("archive failed");
    }
}

void BM_CabGcab50MB(benchmark::State &state)
{
    const QString src = FiftyMb();
    const QString cab = Work().filePath(QStringLiteral("gcab.cab"));
    // No removal between passes is needed here, because g_file_replace overwrites the cabinet of
    // the pass before.
    for (auto _ : state) {
        GCabCabinet *c = gcab_cabinet_new();
        GCabFolder *folder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
        for (const QString &name : QDir(src).entryList({QStringLiteral("*.dat")}, QDir::Files)) {
            GFile *gf = g_file_new_for_path(QFile::encodeName(src + QLatin1Char('/') + name).constData());
            GCabFile *f = gcab_file_new_with_file(name.toUtf8().constData(), gf);
            // Adding a file just lists it in the folder. Its data is read and compressed later,
            // when the cabinet is written.
            gcab_folder_add_file(folder, f, FALSE, nullptr, nullptr);
            // The folder keeps its own reference to the file entry, so the local ones can be
            // dropped at once.
            g_object_unref(f);
            g_object_unref(gf);
        }
        gcab_cabinet_add_folder(c, folder, nullptr);
        GFile *out = g_file_new_for_path(QFile::encodeName(cab).constData());
        GFileOutputStream *s = g_file_replace(out, nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, nullptr);
        gcab_cabinet_write_simple(c, G_OUTPUT_STREAM(s), nullptr, nullptr, nullptr, nullptr);
        // The stream is closed before its reference is released, so the cabinet is complete on
        // disk within the measured pass.
        g_output_stream_close(G_OUTPUT_STREAM(s), nullptr, nullptr);
        g_object_unref(s);
        g_object_unref(out);
        g_object_unref(folder);
        g_object_unref(c);
    }
}
} // namespace

// Real time is used because a transfer is partly work of the server process, which this process's
// processor time would leave out. No iteration count is set, so the library repeats the loops as
// it needs.
BENCHMARK(BM_FtpUploadStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FtpUploadCurl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FtpDownloadStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FtpDownloadCurl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyStep1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyQFile1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CabStep50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CabGcab50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // curl's global set-up comes once, at the start, before a benchmark creates a handle.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
