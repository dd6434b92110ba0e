// Two tills on one check, each a program of its own on a desktop of its own (window manager running), walked
// through their windows as staff walk them: one sends the order or changes the quantity while the other's
// screen still shows the line as it was; and a quantity change whose commit never reached the server. What
// each person is told, what the screens show and what the database holds.
//
// The till under test runs in the desktop child of this test; it reaches the server through a relay that
// drops a commit. The other till is this same test program started again on a second desktop, with a
// direct connection to the same database; it takes its steps one at a time when the first says so (a line
// on its input) and answers on its output when each is done.
#include "core/ConnectionWatch.h"
#include "core/GeneralUtils.h"
#include "core/ProgramFolder.h"
#include "core/ProgramLog.h"
#include "core/UnitOfWork.h"
#include "sales/MakeSales.h"
#include "shell/ConnectionBanner.h"
#include "tests/shell/EveningVenue.h"
#include "tests/support/Desktop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RelayedDatabase.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <csignal>
#include <sys/prctl.h>

// Named, not anonymous: the files of a folder are compiled in batches, and other scenarios have helpers of
// these names.
namespace twoTillsDesk
{

using D = DesktopDriver;

constexpr char kTestName[] =
    "TwoTillsDesk.AChangeFromAStaleScreenIsRefusedAndARerunQuantityShowsTheStoredLine";
// Set in the other till's process: the database it works on.
constexpr char kOtherTillDatabase[] = "TL_OTHER_TILL_DB";
// The other till's answers on its output begin with this.
constexpr char kAnswer[] = "other till> ";

// ---- what a till's screen and the database show (the program's thread) ----

TMakeSalesFrm *orderScreen()
{
    return qobject_cast<TMakeSalesFrm *>(D::window(QStringLiteral("MakeSalesFrm")));
}

bool active(const char *name)
{
    QWidget *w = D::window(QString::fromLatin1(name));
    return w && QApplication::activeWindow() == w;
}

QString messageText()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box ? box->text() : QString();
}

QWidget *messageButton()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return nullptr;
    QAbstractButton *ok = box->button(QMessageBox::Ok);
    return ok ? static_cast<QWidget *>(ok) : box->button(QMessageBox::Yes);
}

QAbstractItemView *grid(const char *name)
{
    return qobject_cast<QAbstractItemView *>(D::child(D::window("MakeSalesFrm"), QString::fromLatin1(name)));
}

// The rows of one of the order screen's grids as the person reads them, cells joined by " | ", the figures
// written plainly.
QStringList gridRows(const char *name)
{
    QAbstractItemView *g = grid(name);
    if (!g || !g->model())
        return {QStringLiteral("(no grid)")};
    QStringList rows;
    const QAbstractItemModel *m = g->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) {
            QString text = m->index(r, c).data().toString().trimmed();
            // Figures as figures, whatever separators the program's format puts in them.
            QString figure = text;
            figure.remove(QRegularExpression(QStringLiteral("\\s")))
                .replace(QLatin1Char(','), QLatin1Char('.'));
            bool number = false;
            const double v = figure.toDouble(&number);
            cells << (c > 0 && number ? QString::number(v) : text);
        }
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// The caption over the lines: the check's number, table and sum.
QString checkCaption()
{
    TMakeSalesFrm *f = orderScreen();
    return f ? f->lbSum->text() : QString();
}

QVariant valueOn(TFibDatabase *db, const QString &sql, const DbParams &params = {})
{
    TUnitOfWork unit(db);
    const QList<DbRow> rows = unit.Select(sql, params);
    return rows.isEmpty() ? QVariant() : rows.first().first();
}

// The lines of a check as the order screen lists them (name, quantity, sum), read from the database.
QStringList storedRows(TFibDatabase *db, int doc)
{
    TUnitOfWork unit(db);
    QStringList rows;
    for (const DbRow &r :
         unit.Select(QStringLiteral("select a.name, a.unit_name, rc.cnt, rc.summa from "
                                    "jrn_rc_checks rc join dict_assortment a on a.id=rc.assort_id "
                                    "where rc.doc_id=:d order by rc.ord, rc.id"),
                     {{"d", doc}}))
        rows << QStringLiteral("%1 | %2 | %3")
                    .arg(LineCaption(r.value("name").toString(), r.value("unit_name").toString()),
                         QString::number(r.value("cnt").toDouble()),
                         QString::number(r.value("summa").toDouble()));
    return rows;
}

// The row of the check in the screen's list of checks, as the grid lays it out; -1 when it is not listed.
int checkRow(int doc)
{
    TMakeSalesFrm *f = orderScreen();
    if (!f || !f->ops.qrJrnHdChecks.Active())
        return -1;
    const TeFibDataSet &ds = f->ops.qrJrnHdChecks;
    const int id = ds.FindField(QStringLiteral("ID"))->Index();
    for (int r = 0; r < ds.rowCount(); ++r)
        if (ds.valueAt(r, id).toInt() == doc)
            return r;
    return -1;
}

// Taps the check in the screen's list; true once the screen stands on it with the lines the database holds.
bool tapCheck(DesktopDriver &d, int doc, TFibDatabase *db)
{
    QPoint at;
    if (!d.waitFor([&] {
            QAbstractItemView *g = grid("grJrnHdChecks");
            const int row = checkRow(doc);
            if (!g || row < 0)
                return false;
            at = g->visualRect(g->model()->index(row, 0)).center();
            return true;
        }))
        return false;
    if (!d.click([] { return grid("grJrnHdChecks") ? grid("grJrnHdChecks")->viewport() : nullptr; }, at))
        return false;
    return d.waitFor([&] {
        return orderScreen()->ops.currentCheckId() == doc && gridRows("grJrnRcChecks") == storedRows(db, doc);
    });
}

// Taps the quantity cell of the check's line in the row and types the quantity on the pad.
bool typeQuantity(DesktopDriver &d, int quantity, int row = 0)
{
    QPoint at;
    if (!d.waitFor([&] {
            QAbstractItemView *g = grid("grJrnRcChecks");
            if (!g || !g->model() || g->model()->rowCount() <= row)
                return false;
            at = g->visualRect(g->model()->index(row, 1)).center();
            return true;
        }))
        return false;
    return d.click([] { return grid("grJrnRcChecks")->viewport(); }, at) && d.click([quantity] {
        return D::child(D::window("digits_fm"), QStringLiteral("bt_%1").arg(quantity));
    }) && d.click([] { return D::child(D::window("digits_fm"), "btOk"); });
}

// The cashier 2222 logs on and goes from her panel to the order screen (opening the work day when asked).
bool logOnToTheOrderScreen(DesktopDriver &d)
{
    if (!d.click([] { return D::child(D::window("MainForm"), "btCalc"); }))
        return false;
    for (const QChar c : QStringLiteral("2222"))
        if (!d.click([c] { return D::child(D::window("EmpEnterFrm"), QStringLiteral("key_%1_bt").arg(c)); }))
            return false;
    if (!d.click([] { return D::child(D::window("EmpEnterFrm"), "btOk"); }) ||
        !d.waitFor([] { return active("MonitoringFrm") || !messageText().isEmpty(); }))
        return false;
    if (d.gui<bool>([] { return messageText().contains(QStringLiteral("Открыть?")); }) &&
        !d.click(messageButton))
        return false;
    return d.waitFor([] { return active("MonitoringFrm"); }) &&
           d.click([] { return D::child(D::window("MonitoringFrm"), "btSch"); }) &&
           d.waitFor([] { return active("MakeSalesFrm"); });
}

// ---- the other till: its own process, its own desktop ----

// For the one who reads a failure of the other till: its lines as stored and the end of its logs.
QString programLogTail(TFibDatabase *db, int doc)
{
    QString text = QStringLiteral("; lines:");
    TUnitOfWork unit(db);
    for (const DbRow &r :
         unit.Select(QStringLiteral("select id, cnt, print_cnt, to_print, print_to_depart_id from "
                                    "jrn_rc_checks where doc_id=:d"),
                     {{"d", doc}}))
        text += QStringLiteral(" [%1 x %2 sent %3 to_print %4 depart %5]")
                    .arg(r.value("id").toInt())
                    .arg(r.value("cnt").toDouble())
                    .arg(r.value("print_cnt").toString(), r.value("to_print").toString(),
                         r.value("print_to_depart_id").toString());
    for (const QString &file : {ProgramLogFile(), ProgramFile(QStringLiteral("debug_log.txt"))}) {
        QFile log(file);
        if (log.open(QIODevice::ReadOnly))
            text += QStringLiteral("; ") + file + QStringLiteral(": ") +
                    QString::fromUtf8(log.readAll().right(1500));
    }
    return text;
}

// The other till's side: the demo venue on the same database, straight to the server with the workstation
// login, taking the steps it reads on its input one by one.
void runOtherTill()
{
    const auto answer = [](const QString &text) {
        std::printf("%s%s\n", kAnswer, text.simplified().toUtf8().constData());
        std::fflush(stdout);
    };
    TFibDatabase db;
    db.DataBaseName = qEnvironmentVariable(kOtherTillDatabase);
    db.UserName = QStringLiteral("CASHIER");
    db.Password = MakeDbPassword(QStringLiteral("cashier"));
    db.ProcessName = QStringLiteral("tavernalink workstation 2");
    try {
        db.Open();
    } catch (const EAppError &e) {
        answer(QStringLiteral("failed: no connection: ") + e.message());
        return;
    }
    EveningVenue venue(QStringLiteral("Standard"), [&db] { TFibDatabase::setDefaultDatabase(&db); });
    if (!venue.cupsProblem.isEmpty()) {
        answer(QStringLiteral("failed: no print server: ") + venue.cupsProblem);
        return;
    }
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        answer(QStringLiteral("ready"));
        int doc = 0;
        QElapsedTimer screenUp;
        std::string line;
        while (std::getline(std::cin, line)) {
            const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
            const QString step = words.value(0);
            QString failed;
            if (step == QLatin1String("logon")) {
                if (!logOnToTheOrderScreen(d))
                    failed = QStringLiteral("could not log on");
                screenUp.start();
            } else if (step == QLatin1String("open")) {
                doc = words.value(1).toInt();
                if (!tapCheck(d, doc, &db))
                    failed = QStringLiteral("the screen is not on check %1 with its lines: %2")
                                 .arg(doc)
                                 .arg(d.gui<QString>([] { return gridRows("grJrnRcChecks").join("; "); }));
            } else if (step == QLatin1String("send")) {
                // "печать": the order tickets; the line is marked sent once its department's printer took it.
                const int tickets = int(venue.cups.jobs(QStringLiteral("Бар"), 0, 0).size());
                // A print button pressed within two seconds of the screen's appearing is taken for the touch
                // that opened it.
                if (screenUp.elapsed() < 2100)
                    D::pause(int(2100 - screenUp.elapsed()));
                if (!d.click([] { return D::child(D::window("MakeSalesFrm"), "btPrintOrder"); }))
                    failed = QStringLiteral("no \"печать\"");
                else if (!d.waitFor([&] {
                             return valueOn(&db,
                                            "select min(coalesce(print_cnt,0)) from jrn_rc_checks where "
                                            "doc_id=:d",
                                            {{"d", doc}})
                                        .toInt() >= 1;
                         }))
                    failed = QStringLiteral("the line was not marked sent; on top: ") +
                             d.gui<QString>(messageText) +
                             d.gui<QString>([&] { return programLogTail(&db, doc); });
                else if (int(venue.cups.jobs(QStringLiteral("Бар"), tickets + 1, 5000).size()) != tickets + 1)
                    failed = QStringLiteral("no bar ticket");
            } else if (step == QLatin1String("quantity")) {
                const int quantity = words.value(1).toInt();
                if (!typeQuantity(d, quantity) || !d.waitFor([&] {
                        return valueOn(&db, "select cnt from jrn_rc_checks where doc_id=:d", {{"d", doc}})
                                   .toDouble() == quantity;
                    }))
                    failed = QStringLiteral("the quantity was not written; on top: ") +
                             d.gui<QString>(messageText);
            } else if (step == QLatin1String("quit")) {
                answer(QStringLiteral("bye"));
                return;
            } else {
                failed = QStringLiteral("no such step: ") + step;
            }
            if (!failed.isEmpty() && qEnvironmentVariableIsSet("TL_SCREENSHOT_DIR"))
                d.shot(qEnvironmentVariable("TL_SCREENSHOT_DIR") + QStringLiteral("/other-till-failed.png"));
            if (failed.isEmpty() && !d.gui<QString>(messageText).isEmpty())
                failed = QStringLiteral("a message stayed up: ") + d.gui<QString>(messageText);
            answer(failed.isEmpty() ? QStringLiteral("done ") + step : QStringLiteral("failed: ") + failed);
        }
    });
}

// The first till's handle on the other: starts it on a desktop of its own and hands it steps. Made, used and
// ended on the scenario's thread.
class OtherTill
{
public:
    ~OtherTill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }
    // Starts the desktop and the program on it; false with the reason.
    bool start(const QString &database, QString *why)
    {
        if (!m_desk.start(why))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_desk.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TL_DESKTOP_CHILD"), QStringLiteral("1"));
        env.insert(QString::fromLatin1(kOtherTillDatabase), database);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // It ends with the thread that started it, however the test ends.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=") + QString::fromLatin1(kTestName)});
        if (!m_process.waitForStarted(10000)) {
            *why = QStringLiteral("the other till did not start: ") + m_process.errorString();
            return false;
        }
        return true;
    }
    // Waits for the other till's next answer ("ready", "done <step>" or "failed: ...").
    QString answer(int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_said << line;
                if (line.startsWith(QLatin1String(kAnswer)))
                    return line.mid(int(qstrlen(kAnswer)));
            }
            if (m_process.state() == QProcess::NotRunning || t.elapsed() > timeoutMs)
                return QStringLiteral("(no answer; it said:\n%1)")
                    .arg(m_said.join(QLatin1Char('\n')).right(3000));
            m_process.waitForReadyRead(200);
        }
    }
    // Takes one step; its answer.
    QString take(const QString &step)
    {
        m_process.write((step + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(5000);
        const int from = int(m_said.size());
        const QString said = answer();
        // What else it printed meanwhile, for the one who reads a failure.
        if (said.startsWith(QLatin1String("failed")))
            return said + QStringLiteral("\n") + m_said.mid(from).join(QLatin1Char('\n'));
        return said;
    }
    // Ends it; its exit code and what it said.
    int end(QString *said)
    {
        m_process.write("quit\n");
        m_process.waitForBytesWritten(5000);
        answer(20000);
        m_process.closeWriteChannel();
        const bool finished = m_process.waitForFinished(20000);
        m_said << QString::fromUtf8(m_process.readAll());
        *said = m_said.join(QLatin1Char('\n'));
        return finished && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    TestDesktop m_desk;
    QProcess m_process;
    QStringList m_said;
};

// ---- the till under test ----

// The demo venue on the test server through a relay with the workstation login, watched as the program
// watches its connection (a lost line is noticed and opened again), with a connection of the test's own
// straight to the server for what the database holds.
struct TillOnRelay {
    RelayedDatabase line{TempDatabase::SchemaAndDemo, QStringLiteral("twotills.fdb"), true};
    TFibDatabase direct;
    std::unique_ptr<EveningVenue> venue;
    std::unique_ptr<TConnectionBanner> banner;
    std::atomic<int> restored{0};
    QStringList told; // the scenario's thread only

    TillOnRelay()
    {
        if (!line.ok())
            return;
        FirebirdTestServer &server = FirebirdTestServer::instance();
        direct.DataBaseName = server.databaseName(QStringLiteral("twotills.fdb"));
        direct.UserName = server.adminUser();
        direct.Password = server.adminPassword();
        direct.Open();
        line.watch->minDelayMs = 50;
        line.watch->maxDelayMs = 300;
        line.watch->setHeartbeat(300);
        QObject::connect(line.watch.get(), &TConnectionWatch::restored, [this] { ++restored; });
        venue = std::make_unique<EveningVenue>(QStringLiteral("Standard"),
                                               [this] { TFibDatabase::setDefaultDatabase(&line.db); });
        banner = std::make_unique<TConnectionBanner>(line.watch.get());
    }
    ~TillOnRelay()
    {
        banner.reset();
        venue.reset();
    }
    QVariant value(const QString &sql, const DbParams &params = {}) { return valueOn(&direct, sql, params); }

    // Answers every message that comes up within forMs (OK, or Yes), noting its text; the texts.
    QStringList answerMessages(DesktopDriver &d, int forMs)
    {
        QStringList now;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < forMs) {
            const QString text = d.gui<QString>(messageText);
            if (text.isEmpty()) {
                D::pause(50);
                continue;
            }
            now << text;
            d.click(messageButton);
            D::pause(100);
        }
        told << now;
        return now;
    }
    // Waits up to forMs for the first message and answers it and any that follow within a moment.
    QStringList awaitMessage(DesktopDriver &d, int forMs)
    {
        if (!d.waitFor([] { return !messageText().isEmpty(); }, forMs))
            return {};
        return answerMessages(d, 600);
    }
};

// "новый счет" and one item: the new check's id once the screen shows its line as stored.
int newCheckWith(DesktopDriver &d, TillOnRelay &till, const char *item)
{
    const int before = till.value("select coalesce(max(id),0) from jrn_hd_checks").toInt();
    if (!d.click([] { return D::child(D::window("MakeSalesFrm"), "btNewCheck"); }))
        return 0;
    int doc = 0;
    if (!d.waitFor([&] {
            doc = till.value("select coalesce(max(id),0) from jrn_hd_checks").toInt();
            return doc > before && orderScreen()->ops.currentCheckId() == doc;
        }))
        return 0;
    const QString name = QString::fromUtf8(item);
    if (!d.click(
            [name] { return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplAssort"), name); }) ||
        !d.waitFor([&] {
            return gridRows("grJrnRcChecks") == storedRows(&till.direct, doc) &&
                   !storedRows(&till.direct, doc).isEmpty();
        }))
        return 0;
    return doc;
}

void scenario()
{
    if (qEnvironmentVariableIsSet(kOtherTillDatabase)) {
        runOtherTill();
        return;
    }
    if (!RunOnDesktop(kTestName))
        return;
    TillOnRelay till;
    ASSERT_TRUE(till.line.ok()) << FirebirdTestServer::instance().error().toStdString();
    ASSERT_TRUE(till.venue->cupsProblem.isEmpty()) << till.venue->cupsProblem.toStdString();
    const QString database = till.direct.DataBaseName;
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        OtherTill other;
        QString why;
        ASSERT_TRUE(other.start(database, &why)) << why.toStdString();
        ASSERT_TRUE(logOnToTheOrderScreen(d));
        // The checks both tills will stand on, made before the other till lists the checks.
        const int sentCheck = newCheckWith(d, till, "Пиво");
        const int quantityCheck = newCheckWith(d, till, "Пиво");
        ASSERT_GT(sentCheck, 0);
        ASSERT_GT(quantityCheck, 0);
        ASSERT_EQ(other.answer(), "ready");
        ASSERT_EQ(other.take("logon"), "done logon");

        const QString beer = till.value("select name from dict_assortment where id=121").toString();
        struct Case {
            const char *what;
            int doc;
            QString step;
            QString told;
            double count;
            int sent;
        };
        const Case cases[] = {
            {"sent on the other till", sentCheck, QStringLiteral("send"),
             QStringLiteral(
                 "Строку «%1» отправили в отдел на другом рабочем месте; изменение не записано. Строки "
                 "чека обновлены.")
                 .arg(beer),
             1, 1},
            {"quantity changed on the other till", quantityCheck, QStringLiteral("quantity 2"),
             QStringLiteral(
                 "Количество «%1» изменили на другом рабочем месте: было 1, теперь 2. Изменение не "
                 "записано; строки чека обновлены.")
                 .arg(beer),
             2, 0},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            // Both screens on the check; then the other till's change.
            ASSERT_TRUE(tapCheck(d, c.doc, &till.direct));
            ASSERT_EQ(other.take(QStringLiteral("open %1").arg(c.doc)), "done open");
            const QStringList staleScreen = d.gui<QStringList>([] { return gridRows("grJrnRcChecks"); });
            ASSERT_EQ(other.take(c.step), "done " + c.step.section(QLatin1Char(' '), 0, 0));
            const int line =
                till.value("select id from jrn_rc_checks where doc_id=:d", {{"d", c.doc}}).toInt();
            const auto checkSum = [&] {
                return till.value("select summa from jrn_hd_checks where id=:d", {{"d", c.doc}}).toDouble();
            };
            const double sumBefore = checkSum();
            ASSERT_GT(sumBefore, 0);

            till.told.clear();
            ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btDel"); }));
            const QStringList told = till.awaitMessage(d, 5000);
            EXPECT_EQ(told, QStringList{c.told});
            // The line whole in the database, and the check's sum with it.
            const auto stored = [&] {
                const QList<DbRow> rows = [&] {
                    TUnitOfWork unit(&till.direct);
                    return unit.Select(
                        "select cnt, coalesce(print_cnt,0) as sent from jrn_rc_checks where id=:id",
                        {{"id", line}});
                }();
                return rows.size() != 1 ? QStringLiteral("%1 lines").arg(rows.size())
                                        : QStringLiteral("%1 x, sent %2")
                                              .arg(rows.first().value("cnt").toDouble())
                                              .arg(rows.first().value("sent").toInt());
            };
            EXPECT_EQ(stored(), QStringLiteral("%1 x, sent %2").arg(c.count).arg(c.sent));
            const double sum = checkSum();
            EXPECT_EQ(sum, sumBefore);
            // The screen shows the line as stored now, and the sum with it.
            EXPECT_TRUE(d.waitFor([&] {
                return gridRows("grJrnRcChecks") == storedRows(&till.direct, c.doc);
            })) << "shown: "
                << d.gui<QStringList>([] { return gridRows("grJrnRcChecks"); }).join("; ").toStdString()
                << "\nstored: "
                << d.gui<QStringList>([&] { return storedRows(&till.direct, c.doc); })
                       .join("; ")
                       .toStdString()
                << "\nbefore: " << staleScreen.join("; ").toStdString();
            EXPECT_TRUE(d.gui<QString>(checkCaption).contains(QLocale().toString(sum, 'f', 2)))
                << d.gui<QString>(checkCaption).toStdString();
            if (c.sent) {
                // On the screen as it is now, the sent line says why it stays.
                ASSERT_TRUE(d.click([] { return D::child(D::window("MakeSalesFrm"), "btDel"); }));
                EXPECT_EQ(till.awaitMessage(d, 5000),
                          QStringList{QStringLiteral(
                                          "Строка «%1» уже отправлена в отдел, удалить её нельзя. Снять её "
                                          "со счета можно отказом с причиной: «заказ», затем «отказы».")
                                          .arg(beer)});
                EXPECT_EQ(stored(), QStringLiteral("1 x, sent 1"));
            }
        }

        // (b) The commit of a quantity never reaches the server. The check has a beer and a coffee; the
        // coffee's quantity is changed (the line the screen stands on after it was added).
        {
            SCOPED_TRACE("a quantity whose commit was dropped");
            const int doc = newCheckWith(d, till, "Пиво");
            ASSERT_GT(doc, 0);
            ASSERT_TRUE(d.click([] {
                return D::buttonWithText(D::child(D::window("MakeSalesFrm"), "btplAssort"), "Капучино");
            }));
            ASSERT_TRUE(d.waitFor([&] {
                return storedRows(&till.direct, doc).size() == 2 &&
                       gridRows("grJrnRcChecks") == storedRows(&till.direct, doc);
            }));
            const int line =
                till.value("select id from jrn_rc_checks where doc_id=:d and assort_id=112", {{"d", doc}})
                    .toInt();
            const auto coffee = [&] {
                return till.value("select cnt from jrn_rc_checks where id=:id", {{"id", line}}).toDouble();
            };
            till.told.clear();
            const int restoredBefore = till.restored;
            d.gui([&] { till.line.dropNextCommit(150); });
            ASSERT_TRUE(typeQuantity(d, 3, 1));
            EXPECT_TRUE(d.waitFor([&] { return till.restored > restoredBefore && coffee() == 3; }))
                << "restored " << till.restored - restoredBefore << ", quantity " << coffee();
            // The lines and the check's sum as stored.
            EXPECT_TRUE(d.waitFor([&] { return gridRows("grJrnRcChecks") == storedRows(&till.direct, doc); }))
                << "shown: "
                << d.gui<QStringList>([] { return gridRows("grJrnRcChecks"); }).join("; ").toStdString()
                << "\nstored: "
                << d.gui<QStringList>([&] { return storedRows(&till.direct, doc); }).join("; ").toStdString();
            const double sum =
                till.value("select summa from jrn_hd_checks where id=:d", {{"d", doc}}).toDouble();
            EXPECT_TRUE(d.waitFor([&] { return checkCaption().contains(QLocale().toString(sum, 'f', 2)); }))
                << d.gui<QString>(checkCaption).toStdString() << " (stored " << sum << ")";
            till.answerMessages(d, 600);
            // The same quantity typed again on the screen as it is: no news, and nobody blamed.
            ASSERT_TRUE(typeQuantity(d, 3, 1));
            till.answerMessages(d, 1000);
            EXPECT_EQ(coffee(), 3);
            EXPECT_TRUE(
                d.waitFor([&] { return gridRows("grJrnRcChecks") == storedRows(&till.direct, doc); }));
            EXPECT_TRUE(till.told.isEmpty()) << till.told.join(" | ").toStdString();
        }

        QString said;
        EXPECT_EQ(other.end(&said), 0) << said.toStdString();
    });
}

} // namespace twoTillsDesk

// (a) Both tills stand on one check with a beer on it. The other till sends the order (the bar's ticket
// printed, the line marked sent), or changes the quantity to 2; this till, its screen not read again, taps
// "удаление" on the line: it is told what the other did, the line stays whole in the database and on its
// screen (lines and the check's sum), and a second "удаление" of the sent line says why it cannot be deleted.
// (b) A quantity of 3 whose commit never reaches the server (the line dropped): written once when the line is
// back, and the screen's line and the check's sum show what the database holds, with no word of another
// workstation; the same quantity typed again says nothing.
TEST(TwoTillsDesk, AChangeFromAStaleScreenIsRefusedAndARerunQuantityShowsTheStoredLine)
{
    twoTillsDesk::scenario();
}
