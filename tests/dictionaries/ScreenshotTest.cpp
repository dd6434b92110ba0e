// The time sheet with its rows, the client card with a photo and its deposit or credit, and the touch client
// list with its keyboard, drawn on the demo venue (saved as PNG when TL_SCREENSHOT_DIR is set).
#include "tests/dictionaries/DictTestSupport.h"

#include "core/UnitOfWork.h"
#include "dictionaries/ClientCard.h"
#include "dictionaries/DictClients.h"
#include "dictionaries/Photo.h"
#include "dictionaries/WorkTimeReg.h"
#include "uikit/eDbGrid.h"

#include <QLineEdit>
#include <QPainter>

namespace
{
using DictScreenshots = DictFixture;

// The grab is checked even when no directory is set, so drawing is exercised on every run. A
// failed ASSERT returns from this helper only, and the test goes on.
void save(QWidget *w, const QString &name)
{
    const QImage img = w->grab().toImage();
    ASSERT_FALSE(img.isNull());
    const QString out = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (!out.isEmpty())
        img.save(out + "/" + name);
}

TEST_F(DictScreenshots, TimeSheetCardAndTouchList)
{
    QImage face(400, 300, QImage::Format_RGB32);
    face.fill(QColor(0xd8, 0xe4, 0xf0));
    {
        // The block ends the painter before the image is read for storing.
        QPainter p(&face);
        p.setBrush(QColor(0xf0, 0xc8, 0xa0));
        p.drawEllipse(140, 60, 120, 150);
        p.setBrush(QColor(0x50, 0x70, 0xa0));
        p.drawRect(110, 220, 180, 80);
    }
    // Three kinds of row: a finished shift, an open one without notes, and an open one with a
    // note. Times hang on current_date so that they fall on the day the clock below is fixed to.
    t.exec("insert into jrn_work_time_registry (employee_id, date_start, date_stop, notes) values"
           " (20, current_date + time '08:55', current_date + time '17:05', '');"
           "insert into jrn_work_time_registry (employee_id, date_start) values (22, current_date + time "
           "'09:30');"
           "insert into jrn_work_time_registry (employee_id, date_start, notes) values"
           " (21, current_date + time '10:02', 'опоздание: пробки');");
    Db::Exec("update dict_partners set photo = :p where id = 31", {{"p", StoredPhotoJpeg(face)}});

    // 18:00 is later than every time inserted, the last being 17:05. The clock is declared before
    // the scope that points to it, so it is destroyed after it.
    FixedClock clock(QDateTime(QDate::currentDate(), QTime(18, 0)));
    ScopedClock scopedClock(&clock);
    TWorkTimeRegFrm sheet;
    sheet.show();
    settle();
    EXPECT_EQ(sheet.qrTabReg->RecordCount(), 3);
    save(&sheet, "time-sheet.png");
    sheet.close();

    TDictClientsFrm list;
    list.show();
    settle();
    // The typed fragment must narrow the list to a single client.
    list.edName->setText("ива");
    settle();
    EXPECT_EQ(list.DataSet()->RecordCount(), 1);
    save(&list, "client-touch-list.png");

    // The card is built on the list's own data set, so the row of client 31, who was given the
    // photo, must be current first.
    ASSERT_TRUE(list.DataSet()->Locate("ID", 31));
    TClientCardFrm card(list.DataSet(), 3);
    card.show();
    settle();
    EXPECT_FALSE(card.photo().isNull());
    EXPECT_EQ(card.edCredit->text().toStdString(), "0.00");
    save(&card, "client-card.png");
}
} // namespace
