#pragma once

#include "core/ExitSignals.h"
#include "exchange/CabArchiver.h"
#include "exchange/DialUp.h"
#include "exchange/TranspScript.h"

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

// Where a run shows its progress: the "Transfer" window (TMsg1_fm) or, in tests, a recording fake.
class ITransferView
{
public:
    virtual ~ITransferView() = default;
    virtual QString LastLine() const = 0;
    virtual void ReplaceLastLine(const QString &text) = 0;
    virtual void AppendLine(const QString &text) = 0;
    // Lets the window repaint and its Cancel button work.
    virtual void ProcessEvents() = 0;
    virtual void CloseView() = 0;
    // A run that was refused: the window stays with its texts until the user closes it.
    virtual void HoldOpen() { CloseView(); }
};

// Time limits of the network steps, so that no step waits for a server without end.
struct TNetTimeouts {
    int connectMs = 15000;
    int responseMs = 30000;   // a server that does not answer a command
    int lowSpeedSeconds = 30; // a transfer that moves nothing for this long fails
};

class TNetClients; // the SMTP, POP3 and FTP connections (TranspNet.cpp)

// Runs transport scripts: walks the rows of the script table, runs each row's step, follows the jumps, runs
// the children a step triggers for every file it handles, shows the progress and writes "tm.log".
class TTranspManager : public IDialUpEvents
{
public:
    TTranspManager();
    ~TTranspManager() override;

    // Step properties of the row being run (restored after each step, so that a parent finds its own again).
    int Attr = 0;
    QString Host;
    int Port = 0;
    QString SourceFile;
    QString ArcFile;
    QString PhoneBookEntry;
    QString UserName;
    QString Password;
    QString FromAddr;
    QString FromName;
    int VolSize = 0;
    int DialAttemps = 0;
    int DialDelays = 0;

    QString LogType = QStringLiteral("none");
    QString LogFolder;                // "tm.log" goes here; empty: the working folder
    QStringList src_files, tgt_files; // the name stacks; the top is the last entry
    std::function<void(const QString &)> OnJobProgress;
    ITransferView *Msg1_fm = nullptr;
    // Makes the "Transfer" window when a run has none (tests install a fake).
    std::function<ITransferView *(TTranspManager &)> ViewFactory;
    QMap<QString, QString> Drives; // config.ini [Drives]: letter -> folder
    TNetTimeouts Timeouts;
    std::unique_ptr<IDialUp> Ras; // dial-up service (pppd unless replaced)

    // Step handlers by type. The built-in steps are installed by the constructor; a type without a handler
    // fails with a text.
    using StepHandler = std::function<bool(TTranspManager &, const QString &src, const QString &dst)>;
    std::map<int, StepHandler> Steps;

    TScriptTable &ScriptDataSet() { return m_table; }
    const TScriptRow &CurrentRow() const;
    // Cancel was pressed, or the program was told to end (SIGTERM, SIGINT): every loop of a run stops.
    bool Aborted() const { return m_aborted || ExitRequested(); }
    void Abort() { m_aborted = true; }

    void Init();
    bool ExecuteScript();
    bool ExecuteCurrent(int rowIndex);
    bool DoFinalActions(int parent_id, bool prev_result, const QString &source, const QString &target);
    void ShowJobProgress(const QString &text);
    void Progress(const QString &text); // through OnJobProgress
    // A run that cannot start (its table cannot be read): the text goes to the window and the log.
    void ReportRunError(const QString &text);

    // Steps (types 1-11).
    bool CopyFiles(const QString &src, const QString &dest);
    bool DeleteFiles(const QString &src);
    bool CreateArc();
    bool LoadArc();
    bool RemoteConnect();
    bool RemoteDisconnect();
    bool SendEmail(const QString &src, const QString &toAddr);
    bool ReceiveEmail(const QString &dest);
    bool FtpCopyFiles(const QString &src, const QString &dst, QChar oper);
    // Database script steps (12, 13): each opens a connection of its own to the step's database.
    bool LoadDbScript(const QString &src, const QString &dest);
    bool MakeDbScript(const QString &src, const QString &dest);
    // Reports "Loading <file>: <n> %" through the progress event; always goes on.
    bool LoadProgress(const QString &file_name, qint64 oper_num, qint64 oper_cnt);

    // A script path as a local one; empty with a progress text when its drive is not mapped.
    QString LocalPath(const QString &path, bool *ok);

    // Dial-up events.
    void RasConnected() override;
    void RasNotConnected(int errorCode, const QString &errorText) override;
    void RasDialing() override;

private:
    friend class TNetClients;
    struct Level;
    bool RunLevel(const std::vector<int> &rows, bool toEnd, int only = -1);
    bool CheckRows(); // the rows set in code are held to the rules a read table is
    bool DoIt(const std::vector<int> &rows, int &pos);
    void WriteLog(const QString &line);
    void ReadRasStatus();
    bool SmtpCheckConnect();
    bool Pop3CheckConnect();
    bool FtpCheckConnect();

    TScriptTable m_table;
    int m_currentRow = -1;
    bool m_aborted = false;
    QFile m_log;
    bool m_createdView = false;
    int m_depth = 0; // child levels open at once
    int m_rasStatus = RASCS_Disconnected;
    int m_dialResult = 0;
    TCABArchiver m_cab;
    std::unique_ptr<TNetClients> m_net;
};
