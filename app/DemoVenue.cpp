/*
 * Sets up the working folders of tills and copies one workstation's rows to another in the
 * database. A folder gets its settings store first and "config.ini" after it. The store classes
 * work on the current program folder, which is state shared by the whole process, so the functions
 * that handle another folder switch it, do their work and switch it back. Store failures travel
 * inside as ESettingsStoreError; the functions that take an error pointer turn them into false and
 * a text, while the reading ones let them through to the caller.
 */
#include "app/DemoVenue.h"

#include "core/DbBootstrap.h"
#include "core/DbError.h"
#include "core/FibDatabase.h"
#include "core/IniFile.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "exchange/TranspScript.h"
#include "fiscal/FiscalDevices.h"
#include "shell/DemoTill.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace
{

// The demo's transport script: the outbox is copied into a dated folder of "exchange" and packed into a CAB
// beside it. Paths are relative to the program folder, as a venue's scripts are.
void writeDemoTransportScript()
{
    QDir().mkpath(ProgramFile(QStringLiteral("outbox")));
    QDir().mkpath(ProgramFile(QStringLiteral("exchange")));
    // Written only when missing, so a rerun leaves a file that is already in the outbox as it is.
    QFile sample(ProgramFile(QStringLiteral("outbox/checks.txt")));
    if (!sample.exists() && sample.open(QIODevice::WriteOnly))
        sample.write("Demo venue: closed checks waiting for the central office.\n");
    TScriptRow copy;
    copy.num = 10;
    copy.id = 1;
    copy.Type = 1;
    copy.Src_Path = QStringLiteral("outbox\\*.*");
    copy.Dst_Path = QStringLiteral("exchange\\[date]\\");
    copy.Attr = 1;
    TScriptRow pack;
    pack.num = 20;
    pack.id = 2;
    pack.Type = 2;
    pack.Src_Path = QStringLiteral("outbox\\*.*");
    pack.Arc_Name = QStringLiteral("exchange\\[date]\\outbox_[time].cab");
    QString error;
    WriteScriptTable(ProgramFile(QStringLiteral("demo_transport.dbf")), {copy, pack}, &error);
}

// The demo's exchange script: the assortment groups go from the demo database into a copy of it beside it
// ("demo_copy.fdb", made here while the new database is closed). Only for a database file of this machine:
// a server's file cannot be copied from here.
void writeDemoExchangeScript(const QString &databasePath)
{
    if (DbBootstrap::isServerName(databasePath))
        return;
    const QFileInfo db(databasePath);
    const QString copy = db.absoluteDir().filePath(QStringLiteral("demo_copy.fdb"));
    // QFile::copy refuses to overwrite, so an existing copy is tested for first and used again
    // with whatever it holds. When no copy can be made, no script is written that would name a
    // missing database.
    if (!QFile::exists(copy) && !QFile::copy(db.absoluteFilePath(), copy))
        return;
    const QString login = Settings::CashUserName.trimmed().isEmpty() ? QStringLiteral("CASHIER")
                                                                     : Settings::CashUserName.trimmed();
    QString error;
    WriteDemoExchangeScript(ProgramFolder(), db.absoluteFilePath(), copy, login, &error);
}

// "config.ini" of a working folder: the database and its connection character set (a server's clients use
// UTF8 unless the server offers the venue's code page); values already there are kept.
void writeStartupFile(const QString &folder, const QString &databasePath, const QString &codePage,
                      const QString &demoLog = QString())
{
    TIniFile ini(QDir(folder).filePath(QStringLiteral("config.ini")));
    const QString sys = QStringLiteral("System");
    // A local path is stored absolute, so that it does not depend on the folder the program is
    // started from: "demo.fdb" given in /srv/till becomes "/srv/till/demo.fdb". A server name such
    // as "host:/data/demo.fdb" is no path of this machine and is stored as given.
    if (ini.readString(sys, QStringLiteral("DataBaseName"), QString()).isEmpty())
        ini.writeString(sys, QStringLiteral("DataBaseName"),
                        DbBootstrap::isServerName(databasePath) ? databasePath
                                                                : QFileInfo(databasePath).absoluteFilePath());
    if (ini.readString(sys, QStringLiteral("CodePage"), QString()).isEmpty())
        ini.writeString(sys, QStringLiteral("CodePage"),
                        codePage.isEmpty() ? QStringLiteral("UTF8") : codePage);
    if (!demoLog.isEmpty() && ini.readString(sys, QStringLiteral("LogType"), QString()).isEmpty())
        ini.writeString(sys, QStringLiteral("LogType"), demoLog);
    // Raised as a store error so that both callers report it through the catch they already have
    // for the settings store.
    if (!ini.save())
        throw ESettingsStoreError(QStringLiteral("Cannot write %1").arg(ini.fileName()));
}

} // namespace

QString WorkstationLoginSourceError(const QString &folder, const QString &database, QString *loginUser,
                                    QString *loginPassword)
{
    QString user, password;
    const QString ownStore = ProgramFile(QStringLiteral("config.cfg"));
    // In the same folder nothing is read, so both pointers receive empty strings and
    // PrepareWorkstationFolder leaves the stored login alone.
    const bool sameFolder =
        QFileInfo(ownStore).absoluteFilePath() == QDir(folder).absoluteFilePath(QStringLiteral("config.cfg"));
    // Made again from within, its store keeps the login it has.
    const bool read = !sameFolder && ReadWorkstationLogin(ProgramFolder(), user, password);
    if (loginUser)
        *loginUser = user;
    if (loginPassword)
        *loginPassword = password;
    // A local database is accepted without a login. Only a server database combined with another
    // folder that has no "config.cfg" here gives an error text.
    if (sameFolder || read || !DbBootstrap::isServerName(database))
        return {};
    return QStringLiteral("No workstation login in %1: run this command in the folder of the first "
                          "workstation (where --create-database ran), whose settings store keeps the "
                          "login's password")
        .arg(QFileInfo(ownStore).absolutePath());
}

bool PrepareWorkstationFolder(const QString &folder, const QString &database, int workStationId,
                              const QString &codePage, QString *error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Cannot make the folder %1").arg(folder);
        return false;
    }
    const QString previous = ProgramFolder();
    bool ok = true;
    try {
        // The workstation login of the folder the command runs in (where the database was created): a
        // server's login password was made there and is kept nowhere else.
        QString loginUser, loginPassword;
        if (const QString wrong = WorkstationLoginSourceError(folder, database, &loginUser, &loginPassword);
            !wrong.isEmpty())
            throw ESettingsStoreError(wrong);
        // Switched only after the login has been read. WorkstationLoginSourceError takes
        // ProgramFolder() as the source, so after the switch source and target would be one folder
        // and no login would be carried over.
        setProgramFolder(QFileInfo(folder).absoluteFilePath());
        TeProgramSettings sts;
        sts.Loaded();
        sts.Open();
        sts.LoadSettings();
        sts.SaveParam(QStringLiteral("System"), QStringLiteral("WorkStationID"),
                      QString::number(workStationId), {});
        // An empty password means there is nothing to hand on, and the user name is then not
        // written either, so the pair in the store stays matched.
        if (!loginPassword.isEmpty() &&
            (!sts.SaveParam(QStringLiteral("Privilages"), QStringLiteral("CashUserName"), loginUser, {}) ||
             !sts.SaveParam(QStringLiteral("Privilages"), QStringLiteral("CashPassword"), loginPassword, {})))
            throw ESettingsStoreError(sts.lastError());
        sts.Close();
        // ProgramFolder() is the new folder by now, and the store is closed before the start-up
        // file is written.
        writeStartupFile(ProgramFolder(), database, codePage);
    } catch (const ESettingsStoreError &e) {
        if (error)
            *error = e.message();
        ok = false;
    }
    // Reached after success and after a store error alike, so the caller goes on in the folder it
    // started in.
    setProgramFolder(previous);
    return ok;
}

namespace
{

// Runs `work` on the settings store of a working folder, opened as its program opens it (the installation's
// key); raises ESettingsStoreError when it cannot be opened.
void withStoreOf(const QString &folder, const std::function<void(TeProgramSettings &)> &work)
{
    const QString previous = ProgramFolder();
    setProgramFolder(QFileInfo(folder).absoluteFilePath());
    try {
        TeProgramSettings sts;
        sts.Loaded();
        sts.Open();
        work(sts);
        sts.Close();
    } catch (...) {
        // The folder must be restored for any exception, including those raised by the work
        // itself; otherwise later store calls would open the wrong folder's store. The settings
        // object is already destroyed when this runs.
        setProgramFolder(previous);
        throw;
    }
    setProgramFolder(previous);
}

QString valueOf(const TeProgramSettings &sts, const char *name)
{
    // The section is not compared, only the name without regard to case, and the first match wins.
    // A missing key gives an empty string, which callers cannot tell from an empty value.
    for (const TeProgramSettings::Row &r : sts.rows())
        if (r.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return r.value;
    return {};
}

} // namespace

bool ReadWorkstationLogin(const QString &folder, QString &user, QString &password)
{
    // Tested before opening, because SaveWorkstationSettings makes a missing store through the
    // same withStoreOf; a mere read should not go that way. On false the two output strings are
    // untouched.
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("config.cfg"))))
        return false;
    withStoreOf(folder, [&](TeProgramSettings &sts) {
        user = valueOf(sts, "CashUserName").trimmed();
        // Unlike the user name, the password is not trimmed, since spaces may belong to it.
        password = valueOf(sts, "CashPassword");
    });
    return true;
}

QString ReadServerAdminPasswordHash(const QString &folder)
{
    QString hash;
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("config.cfg"))))
        withStoreOf(folder, [&](TeProgramSettings &sts) { hash = valueOf(sts, "ServerAdminPasswordHash"); });
    return hash;
}

QString WriteWorkstationHandOver(const QString &folder)
{
    QString code;
    // The rows are handed over inside the callback, while the store is still open.
    withStoreOf(folder, [&](TeProgramSettings &sts) { code = WriteHandOver(folder, sts.rows()); });
    return code;
}

bool SaveWorkstationSettings(const QString &folder, const QList<std::pair<QString, QString>> &values,
                             QString *error)
{
    try {
        withStoreOf(folder, [&](TeProgramSettings &sts) {
            for (const auto &[key, value] : values) {
                // The first dot separates section from name: "Privilages.CashUserName" gives
                // "Privilages" and "CashUserName". A key must contain a dot; later dots stay in
                // the name.
                const qsizetype dot = key.indexOf(u'.');
                // The first refused value ends the loop. The exception passes through withStoreOf,
                // which restores the program folder, and reaches the catch below as the error
                // text.
                if (!sts.SaveParam(key.left(dot), key.mid(dot + 1), value, {}))
                    throw ESettingsStoreError(sts.lastError());
            }
        });
    } catch (const ESettingsStoreError &e) {
        if (error)
            *error = e.message();
        return false;
    }
    return true;
}

bool PrepareDemoWorkstation(const QString &databasePath, QString *error)
{
    TeProgramSettings sts;
    try {
        sts.Loaded();
        sts.Open();
        sts.LoadSettings();
        // The printer model is written last: a run killed before it leaves the folder fresh, and the next run
        // writes all of it again.
        const bool fresh =
            Settings::CashPrinter.isEmpty() &&
            (Settings::OleObjectName.isEmpty() || Settings::OleObjectName == kFiscalSimulatorClass);
        // A folder with a printer model, or with a fiscal class other than the simulator, counts
        // as already set up: its scripts and devices are left alone, and only "config.ini" is
        // completed.
        if (fresh) {
            sts.SaveParam(QStringLiteral("System"), QStringLiteral("ImportOperation"),
                          QStringLiteral("demo_transport.dbf"), {});
            writeDemoTransportScript();
            sts.SaveParam(QStringLiteral("System"), QStringLiteral("ExportOperation"),
                          QStringLiteral("demo_exchange.dbf"), {});
            writeDemoExchangeScript(databasePath);
            if (!SaveDemoTillSettings(sts))
                throw ESettingsStoreError(sts.lastError());
        }
        sts.Close();
        writeStartupFile(ProgramFolder(), databasePath, QString(), QStringLiteral("append"));
    } catch (const ESettingsStoreError &e) {
        if (error)
            *error = e.message();
        return false;
    } catch (const EFIBError &e) {
        if (error)
            *error = e.message();
        return false;
    }
    return true;
}

QStringList CopyWorkstation(TFibDatabase &db, int source, int target)
{
    QStringList done;
    TUnitOfWork u(&db);
    // One set serves the statements that use either or both ids; the insert of the row needs a
    // name as well and builds its own.
    const DbParams ids{{QStringLiteral("src"), source}, {QStringLiteral("id"), target}};
    if (!u.SelectOne(QStringLiteral("select 1 from dict_workstations where id = :src"), ids))
        throw EAppError(ErrorKind::BadInput,
                        QStringLiteral("workstation %1 to copy does not exist in the database").arg(source));
    if (!u.SelectOne(QStringLiteral("select 1 from dict_workstations where id = :id"), ids)) {
        // The name is made from the target's number, so target 3 is called "Касса 3"; the other
        // columns come from the source row.
        u.Exec(
            QStringLiteral("insert into dict_workstations (id, name, currency_id, wallet_id, type_price_id) "
                           "select :id, :name, currency_id, wallet_id, type_price_id from dict_workstations "
                           "where id = :src"),
            {{QStringLiteral("src"), source},
             {QStringLiteral("id"), target},
             {QStringLiteral("name"), QStringLiteral("Касса %1").arg(target)}});
        done << QStringLiteral("Workstation %1 added as a copy of workstation %2").arg(target).arg(source);
    }
    // Each part only while the new workstation has none of it: a rerun adds nothing twice, and what an
    // administrator set up for it already is kept.
    struct Part {
        const char *table;
        const char *columns;
        const char *what;
    };
    const Part parts[] = {
        {"dict_ws_groups", "grp_id, department_id, print_to_depart_id", "groups"},
        {"dict_quick_menu", "assort_id", "quick menu items"},
        {"dict_ws_printers", "operation, printer_name, department_id, report_id", "printer lines"},
    };
    for (const Part &p : parts) {
        const QString table = QLatin1String(p.table);
        const QString columns = QLatin1String(p.columns);
        if (u.SelectOne(QStringLiteral("select first 1 1 from %1 where ws_id = :id").arg(table), ids))
            continue;
        // Parameters can bind values but not identifiers, so the table and columns are put into
        // the text from the constants above. For the quick menu this gives "insert into
        // dict_quick_menu (ws_id, assort_id) select :id, assort_id from dict_quick_menu where
        // ws_id = :src order by id".
        u.Exec(
            QStringLiteral("insert into %1 (ws_id, %2) select :id, %2 from %1 where ws_id = :src order by id")
                .arg(table, columns),
            ids);
        // The target had no rows before the insert, so this count is the number copied. It is 0
        // when the source has none, and that is reported too.
        const auto n =
            u.SelectOne(QStringLiteral("select count(*) from %1 where ws_id = :id").arg(table), ids);
        done << QStringLiteral("%1 %2 of workstation %3 copied")
                    .arg(n ? n->first().toInt() : 0)
                    .arg(QLatin1String(p.what))
                    .arg(source);
    }
    // The lines are returned only after the commit, so a caller does not print work that failed to
    // be stored.
    u.Commit();
    return done;
}
