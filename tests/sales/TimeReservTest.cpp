#include "sales/TimeReserv.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "tests/support/TempDatabase.h"
#include "uikit/eDbGrid.h"
#include "uikit/eDbGridDataSet.h"
#include "uikit/eEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

// The reservation window offscreen on the demo venue's table 4.

namespace
{

struct ReservWindow : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    const QDate day{2026, 12, 16};
    TTimeReservFrm *f = nullptr;

    // Fills the session and its matching work day before the window is built. The date and table
    // must be set before EnhFormShow, which loads the window from them.
    void SetUp() override
    {
        CurrentSession() = TSession();
        TSession &s = CurrentSession();
        s.CurrentEmployeeID = 22;
        s.WalletID = 1;
        s.CurrencyID = 1;
        s.TypePriceID = 3;
        Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (7, :d, 1)"),
                 {{"d", QDateTime(day, QTime(8, 0))}});
        s.WorkDayID = 7;
        s.WorkDayStartAt = QDateTime(day, QTime(8, 0));
        f = new TTimeReservFrm;
        f->date = day;
        f->tableId = 4;
        f->EnhFormShow();
        f->show();
    }
    // The window has no parent, so the fixture deletes it. This happens in TearDown, while the
    // database, clock and boxes still exist, as members are destroyed later. The flag is cleared
    // first because a test may leave unsaved input.
    void TearDown() override
    {
        f->CardModified = false;
        delete f;
        CurrentSession() = TSession();
    }
    // Selecting everything first makes the keys replace the old text. Key events emit textEdited
    // as for a user, which setText does not. An empty text sends no keys and so leaves the field
    // unchanged.
    void type(QLineEdit *e, const QString &text)
    {
        e->selectAll();
        QTest::keyClicks(e, text);
    }
};

} // namespace

TEST_F(ReservWindow, SavesANewEntryAndListsIt)
{
    EXPECT_TRUE(f->new_card);
    EXPECT_EQ(f->edTable->text(), "4");
    // Enabled because the window's date is the day on which the work day started.
    EXPECT_TRUE(f->btCreateCheck->isEnabled());
    type(f->edHours, "19");
    type(f->edMinutes, "30");
    type(f->edReserved4, "Smirnov");
    EXPECT_TRUE(f->CardModified);
    f->btSave->click();
    ASSERT_EQ(f->Mn_Time_Reserv_gr->rowCount(), 1);
    EXPECT_EQ(f->Mn_Time_Reserv_gr->item(0, 0)->text(), "16.12.2026 19:30");
    // After the save the card stands for the stored reservation: no longer new, and with nothing
    // left to save.
    EXPECT_FALSE(f->new_card);
    EXPECT_FALSE(f->CardModified);
    EXPECT_FALSE(f->processed);
    // Writes a picture only when the variable names a folder; no check depends on it.
    if (qEnvironmentVariableIsSet("TL_SCREENSHOTS"))
        f->grab().save(qEnvironmentVariable("TL_SCREENSHOTS") + QStringLiteral("/hall-map-reservations.png"));
}

TEST_F(ReservWindow, ABadTimeOrAFailedSaveKeepsTheEntry)
{
    type(f->edReserved4, "Smirnov");
    // 25:00 fails on the hour and 12:75 on the minutes. Each must give exactly one message, keep
    // the contact and add no row.
    for (const auto &[h, m] : {std::pair{"25", "00"}, {"12", "75"}}) {
        type(f->edHours, QString::fromLatin1(h));
        type(f->edMinutes, QString::fromLatin1(m));
        boxes.clear();
        EXPECT_FALSE(f->SaveCard());
        EXPECT_EQ(boxes.shown().size(), 1u);
        EXPECT_FALSE(f->processed);
        EXPECT_EQ(f->edReserved4->text(), "Smirnov");
        EXPECT_EQ(f->Mn_Time_Reserv_gr->rowCount(), 0);
    }
    // The database refuses a note longer than its column: the error is shown, the entry stays, and Yes to
    // 1124 on "новый" does not clear it.
    type(f->edHours, "20");
    type(f->edMinutes, "00");
    // Raises the edit's own limit so that all 300 characters reach the database and the refusal
    // comes from there.
    f->edNotes->setMaxLength(1000);
    type(f->edNotes, QString(300, QLatin1Char('n')));
    boxes.clear();
    // Answers are used in order: Yes to the question about saving, then Cancel to the error that
    // the failed save shows. Hence two boxes from one click.
    boxes.answer(QMessageBox::Yes);
    boxes.answer(QMessageBox::Cancel);
    f->btNew->click();
    EXPECT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown().front().text, QStringLiteral("Карточка изменена. Сохранить изменения?"));
    EXPECT_FALSE(f->processed);
    EXPECT_EQ(f->edReserved4->text(), "Smirnov");
    EXPECT_EQ(f->edHours->text(), "20");
    EXPECT_EQ(f->Mn_Time_Reserv_gr->rowCount(), 0);
}

TEST_F(ReservWindow, ACardFromTheReaderNamesTheClientOrIsRefused)
{
    ASSERT_TRUE(RouteCardToWindow(f, QStringLiteral("2000001")));
    EXPECT_EQ(f->edCardNum->text(), QStringLiteral("2000001"));
    EXPECT_TRUE(f->CardModified);
    EXPECT_TRUE(boxes.shown().empty());
    // An unknown card is still taken by the window, so the result is true here as well. The
    // refusal shows in the emptied field, where the earlier number stood, and in a message naming
    // the card.
    ASSERT_TRUE(RouteCardToWindow(f, QStringLiteral("NO-SUCH-7")));
    EXPECT_TRUE(f->edCardNum->text().isEmpty());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.lastText().contains(QStringLiteral("NO-SUCH-7")));
}

namespace
{
// Answers the wait at once with the current value of card, so a test never blocks and can change
// the card between clicks.
struct CardWindowReader : IWorkstationHost {
    QString card;
    QString waitForCard() override { return card; }
};
} // namespace

// "клиент" waits for a card; the list offers clients alone, and the chosen one brings its card.
TEST_F(ReservWindow, TheClientComesFromTheCardWaitOrTheList)
{
    CardWindowReader reader;
    reader.card = QStringLiteral("2000002");
    setWorkstationHost(&reader);
    f->btClient->click();
    // The reader is a local object, so the host pointer must be cleared before the test ends.
    setWorkstationHost(nullptr);
    EXPECT_EQ(f->currentClient(), 32);
    EXPECT_EQ(f->edClient->text(), QStringLiteral("Гончаренко Павел"));
    EXPECT_EQ(f->edCardNum->text(), "2000002");

    // Cleared so that the check after the list choice proves that the choice itself marks the card
    // as modified.
    f->CardModified = false;
    QStringList offered;
    // Runs in place of the dialog's own loop, and its return value serves as the dialog's result.
    // Names are collected from row 0 on, so a position in offered is also the grid row to select.
    TeEdit::ExecHook = [&](QDialog *dlg) {
        auto *grid = dlg->findChild<TeDBGrid *>(QStringLiteral("grid"));
        TeGridDataSet *ds = grid->DataSet();
        const int name = ds->fieldIndex(QStringLiteral("NAME"));
        for (int r = 0; r < ds->rowCount(); ++r)
            offered << ds->value(r, name).toString();
        ds->setCurrentRow(int(offered.indexOf(QStringLiteral("Иванова Мария"))));
        return int(QDialog::Accepted);
    };
    f->btChClient->click();
    // The hook is static and refers to local variables, so it must not outlive this test.
    TeEdit::ExecHook = nullptr;
    // Sorted only after the row was chosen by position; the order of the list is not part of the
    // check.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Гончаренко Павел"), QStringLiteral("Иванова Мария")}));
    EXPECT_EQ(f->currentClient(), 31);
    EXPECT_EQ(f->edCardNum->text(), "2000001");
    EXPECT_TRUE(f->CardModified);
    // Stored with the client and no contact person.
    type(f->edHours, "20");
    f->btSave->click();
    ASSERT_EQ(f->Mn_Time_Reserv_gr->rowCount(), 1);
    EXPECT_EQ(f->Mn_Time_Reserv_gr->item(0, 1)->text(), QStringLiteral("Иванова Мария"));
}

// A card wait given up (Escape, "Отмена") or run out brings no card: the client already chosen stays.
TEST_F(ReservWindow, ACardWaitWithoutACardKeepsTheChosenClient)
{
    CardWindowReader reader;
    reader.card = QStringLiteral("2000002");
    setWorkstationHost(&reader);
    f->btClient->click();
    // An assertion, because the second wait proves nothing unless the first one chose a client.
    ASSERT_EQ(f->currentClient(), 32);
    reader.card.clear();
    f->btClient->click();
    setWorkstationHost(nullptr);
    EXPECT_EQ(f->currentClient(), 32);
    EXPECT_EQ(f->edClient->text(), QStringLiteral("Гончаренко Павел"));
    EXPECT_EQ(f->edCardNum->text(), "2000002");
}

TEST_F(ReservWindow, ArrowsCancelAndCreateCheckEnablement)
{
    // on_control tells the shared arrow buttons which field to step: 1 the hours, 2 the minutes.
    f->on_control = 1;
    f->edHours->setText("23");
    f->btTsHUp->click();
    EXPECT_EQ(f->edHours->text(), "23");
    f->on_control = 2;
    f->edMinutes->setText("05");
    f->btTsHDown->click();
    EXPECT_EQ(f->edMinutes->text(), "05");
    f->btTsHUp->click();
    EXPECT_EQ(f->edMinutes->text(), "15");

    type(f->edReserved4, "Guest");
    ASSERT_TRUE(f->SaveCard());
    // No leaves the reservation as it was and Yes cancels it. The row is not removed, only marked
    // as returned.
    boxes.answer(QMessageBox::No);
    f->cancelRow(0, true);
    EXPECT_FALSE(f->currentReservation()->returned);
    boxes.answer(QMessageBox::Yes);
    f->cancelRow(0, true);
    EXPECT_TRUE(f->currentReservation()->returned);

    // The day after the work day's start: the button goes off, and the reservation just made on
    // the 16th is not listed. The new date takes effect through EnhFormShow.
    f->date = day.addDays(1);
    f->EnhFormShow();
    EXPECT_FALSE(f->btCreateCheck->isEnabled());
    EXPECT_EQ(f->Mn_Time_Reserv_gr->rowCount(), 0);
}
