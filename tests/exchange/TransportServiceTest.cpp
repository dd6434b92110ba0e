/*
 * Runs transport scripts through the service on a temporary database and checks what surrounds a
 * run: the connection is closed while a step works and open again afterwards, whether the script
 * succeeded, could not be read or threw. The first test puts a recording view in place of the
 * window and a lambda in place of a step; the second keeps the default window and reads its text.
 */
#include "TransportFixtures.h"

#include "exchange/Msg1Form.h"
#include "exchange/TransportService.h"
#include "tests/support/TempDatabase.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(TransportService, RunsAScriptFileWithTheConnectionClosedAndReconnectsAfterwardsAlsoAfterAnError)
{
    TempDatabase tdb;
    QTemporaryDir dir;
    TTransportService svc;
    TRecordingView view;
    svc.tm.ViewFactory = [&](TTranspManager &) -> ITransferView * { return &view; };
    const QString ini = dir.filePath(QStringLiteral("config.ini"));
    // Both "D" and "E:" give a one-letter key, the colon dropped, while "long" is left out, so
    // three lines make two drives.
    WriteFile(ini, "[Drives]\nD=/srv/d\nE:=/srv/e\nlong=/x\n");
    const QMap<QString, QString> drives = ReadDriveMap(ini);
    EXPECT_EQ(drives.value(QStringLiteral("D")), QStringLiteral("/srv/d"));
    EXPECT_EQ(drives.value(QStringLiteral("E")), QStringLiteral("/srv/e"));
    EXPECT_EQ(drives.size(), 2);

    // Starts as true so that a step that never ran fails the check below.
    bool connectedDuringStep = true;
    svc.tm.Steps[1] = [&](TTranspManager &, const QString &, const QString &) {
        connectedDuringStep = tdb.db().Connected();
        return true;
    };
    const QString script = dir.filePath(QStringLiteral("run.dbf"));
    WriteScriptDbf(script, {Row(10, 1, 0, 0, 1)});
    EXPECT_TRUE(svc.RunTransportScript(script));
    EXPECT_FALSE(connectedDuringStep);
    EXPECT_TRUE(tdb.db().Connected());

    // A table that cannot be read: its text is shown and the connection comes back.
    const int closedBefore = view.closed;
    EXPECT_FALSE(svc.RunTransportScript(dir.filePath(QStringLiteral("missing.dbf"))));
    // The window stays open with the reason.
    EXPECT_TRUE(view.texts.last().contains(QStringLiteral("не найден"))) << view.texts.last().toStdString();
    // The count covers both runs, so 1 also shows that the successful run did not hold the window
    // open.
    EXPECT_EQ(view.held, 1);
    EXPECT_EQ(view.closed, closedBefore);
    EXPECT_TRUE(tdb.db().Connected());

    // An exception from a step reaches the caller after the reconnection.
    svc.tm.Steps[1] = [](TTranspManager &, const QString &, const QString &) -> bool {
        throw std::runtime_error("broken step");
    };
    EXPECT_THROW(svc.RunTransportScript(script), std::runtime_error);
    EXPECT_TRUE(tdb.db().Connected());
}

// A refused script leaves the Transfer window open with its reason until the user closes it.
TEST(TransportService, TheTransferWindowKeepsTheReasonOfARefusedScript)
{
    TempDatabase tdb;
    QTemporaryDir dir;
    TTransportService svc;
    const QString script = dir.filePath(QStringLiteral("ring.dbf"));
    // Id 2 has parent 3 and id 3 has parent 2: a ring beside one sound root row.
    WriteScriptDbf(script, {Row(10, 1, 0, 0, 1), Row(1, 2, 3, 0, 1), Row(2, 3, 2, 0, 1)});
    EXPECT_FALSE(svc.RunTransportScript(script));
    TMsg1_fm *w = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<TMsg1_fm *>(top); m && m->isVisible())
            w = m;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->ed->toPlainText().contains(QStringLiteral("отклонен")))
        << w->ed->toPlainText().toStdString();
    EXPECT_TRUE(w->ed->toPlainText().contains(QStringLiteral("своим же предком")));
    EXPECT_EQ(w->btCancel->text(), QStringLiteral("Закрыть"));
    if (const QString shots = qEnvironmentVariable("TL_SCREENSHOT_DIR"); !shots.isEmpty())
        w->grab().save(QDir(shots).filePath(QStringLiteral("transfer-refused.png")));
    QPointer<TMsg1_fm> guard(w);
    w->btCancel->click();
    // A deferred delete waits for the event loop, which does not run here, so it is delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
}
