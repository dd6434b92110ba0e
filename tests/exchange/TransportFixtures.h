#pragma once

#include "exchange/Transport.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <vector>

// Writes a script table the way administrators' tools do: an xBase file with its texts in DOS 866. Rows whose
// index is in deleted are written and then marked deleted.
void WriteScriptDbf(const QString &path, const std::vector<TScriptRow> &rows,
                    const std::vector<int> &deleted = {});

// A row in one line: num, id, parent, action, Type.
TScriptRow Row(int num, int id, int parent, int action, int type);

// The progress a run shows, as the "Transfer" window would (last line replaced by the 9-character rule), and
// every text it was given.
class TRecordingView : public ITransferView
{
public:
    QStringList lines, texts;
    int closed = 0;
    int held = 0; // a refused run left the window open with its reason
    QString LastLine() const override { return lines.isEmpty() ? QString() : lines.last(); }
    void ReplaceLastLine(const QString &t) override
    {
        lines.last() = t;
        texts << t;
    }
    void AppendLine(const QString &t) override
    {
        lines << t;
        texts << t;
    }
    void ProcessEvents() override {}
    void CloseView() override { ++closed; }
    void HoldOpen() override { ++held; }
};

// A manager wired to a recording view, logging into a temporary folder.
struct TTestManager {
    TTranspManager tm;
    TRecordingView view;
    TTestManager()
    {
        tm.ViewFactory = [this](TTranspManager &) -> ITransferView * { return &view; };
        tm.Timeouts = TNetTimeouts{3000, 5000, 5};
    }
};

QByteArray ReadAll(const QString &path);
void WriteFile(const QString &path, const QByteArray &data);

// A free TCP port on 127.0.0.1 (bound and released).
int FreePort();
// Waits until something listens on 127.0.0.1:port (at most ms milliseconds).
bool WaitForPort(int port, int ms);

// A test server: a Debian package's program started on loopback and stopped by its process id.
class TTestPeer
{
public:
    ~TTestPeer() { Stop(); }
    bool Start(const QString &program, const QStringList &args, int port);
    void Stop();
    QString Output(); // what the server wrote so far (stdout and stderr)
    // The count of what in the output once it reaches atLeast (servers write their log a moment later).
    int WaitCount(const QString &what, int atLeast, int ms = 2000);
    QProcess proc;
    QString error;

private:
    QTemporaryDir m_log;
};

// Runs work in a child process and kills it once watch() becomes true (or after ms). Returns true when the
// child was killed while working.
bool KillChildWhen(const std::function<void()> &work, const std::function<bool()> &watch, int ms);
