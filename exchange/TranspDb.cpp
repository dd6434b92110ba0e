// The transport steps that touch a database: loading script files into it (12) and making them (13).
#include "exchange/Transport.h"

#include "core/Errors.h"
#include "core/FibDatabase.h"
#include "core/UiServices.h"
#include "exchange/ScriptMake.h"
#include "exchange/TranspFiles.h"
#include "exchange/scriptUtil.h"

#include <QFileInfo>

#include <cmath>

namespace
{
// The step's own connection in the transport's code page, and its transaction (read committed, record
// version, no wait). Whatever is not committed when it closes is rolled back.
struct TStepConnection {
    TFibDatabase db;
    TFibTransaction tr;

    TStepConnection(const QString &database, const QString &user, const QString &password)
    {
        db.DataBaseName = database;
        db.UserName = user;
        db.Password = password;
        db.CharSet = QStringLiteral("WIN1251");
        tr.setDefaultDatabase(&db);
        tr.isolation = TFibTransaction::ReadCommitted;
        tr.recordVersion = true;
        tr.wait = false;
    }
    ~TStepConnection()
    {
        try {
            if (tr.Active())
                tr.Rollback();
            db.Close();
        } catch (...) { // a connection that went away has nothing left to roll back
        }
    }
    void open()
    {
        db.Open();
        tr.StartTransaction();
    }
};
} // namespace

bool TTranspManager::LoadProgress(const QString &file_name, qint64 oper_num, qint64 oper_cnt)
{
    const qint64 percent =
        oper_cnt > 0 ? qint64(std::llround(double(oper_num) * 100.0 / double(oper_cnt))) : 0;
    Progress(QStringLiteral("Loading %1: %2 %").arg(file_name).arg(percent));
    if (Msg1_fm)
        Msg1_fm->ProcessEvents();
    return true;
}

bool TTranspManager::LoadDbScript(const QString &src, const QString &dest)
{
    // Neither the percentages nor the children run from here write to "tm.log"; the step's own line follows.
    const QString savedLogType = LogType;
    LogType = QStringLiteral("none");
    struct TRestore {
        TTranspManager &m;
        QString logType;
        ~TRestore() { m.LogType = logType; }
    } restore{*this, savedLogType};

    TStepConnection conn(dest, UserName, Password);
    try {
        conn.open();
    } catch (const EAppError &e) {
        // A database that cannot be reached ends the run: its children would act on nothing loaded.
        Progress(QStringLiteral("База данных %1: %2").arg(dest, e.message()));
        Abort();
        return false;
    }

    bool ok = false;
    const QString source = LocalPath(src, &ok);
    if (!ok)
        return false;
    const int id = CurrentRow().id;
    const TProgressHandle progress = [this](const QString &f, qint64 n, qint64 c) {
        return LoadProgress(f, n, c);
    };
    QString current;
    try {
        for (const TFileEntry &e : EnumerateMatches(source)) {
            if (e.isDir)
                continue;
            current = e.fullName;
            QString why;
            bool loaded = false;
            if (ArcFile.isEmpty()) {
                loaded = ExecSqlScriptFile(conn.db, conn.tr, e.fullName, progress, &why);
            } else {
                // Data files: the step's scenario (ArcFile) says where their rows go.
                TScriptMaster loader(conn.db, conn.tr);
                loaded = e.name.toUpper().endsWith(QLatin1String(".DBF"))
                             ? loader.ScLoadDbfScript(e.fullName, ArcFile, progress, &why)
                             : loader.ScLoadTextScript(e.fullName, ArcFile, progress, &why);
            }
            if (!loaded && !why.isEmpty())
                Progress(QStringLiteral("%1: %2").arg(e.name, why));
            if (loaded) {
                if (!DoFinalActions(id, true, e.fullName, QString())) {
                    DoFinalActions(id, false, e.fullName, QString());
                    break;
                }
            } else {
                DoFinalActions(id, false, e.fullName, QString());
            }
            if (Aborted())
                break;
        }
    } catch (const std::exception &ex) {
        const auto *app = dynamic_cast<const EAppError *>(&ex);
        Progress(app ? app->message() : QString::fromLocal8Bit(ex.what()));
        DoFinalActions(id, false, current, QString());
    }
    // The failures were handled by the failure children.
    return true;
}

bool TTranspManager::MakeDbScript(const QString &src, const QString &dest)
{
    bool ok = false;
    const QString name = LocalPath(SubstituteDateTime(src, Clock().now()), &ok);
    if (!ok)
        return false;
    TStepConnection conn(dest, UserName, Password);
    try {
        conn.open();
    } catch (const EAppError &e) {
        Progress(QStringLiteral("База данных %1: %2").arg(dest, e.message()));
        Abort();
        return false;
    }
    const int id = CurrentRow().id;
    QString script = name;
    try {
        TScriptMaster maker(conn.db, conn.tr);
        bool made = false;
        if (Port >= 1) {
            made = maker.ScCreateDbScript(name, Port);
        } else {
            const QString scenario = LocalPath(ArcFile, &ok);
            if (!ok)
                return false;
            made = maker.ScCreateScript(name, scenario);
        }
        script = maker.ScriptName;
        conn.tr.Commit();
        if (!made) {
            DoFinalActions(id, false, script, QString());
            return false;
        }
    } catch (const std::exception &ex) {
        const auto *app = dynamic_cast<const EAppError *>(&ex);
        Progress(app ? app->fullText() : QString::fromLocal8Bit(ex.what()));
        DoFinalActions(id, false, script, QString());
        return false;
    }
    if (!DoFinalActions(id, true, script, QString())) {
        DoFinalActions(id, false, script, QString());
        return false;
    }
    return true;
}
