// The hall-map designer window driven offscreen on the demo venue: drops, marks, drags, alignments, the save,
// halls and pictures (the designer with two marked tables is saved as PNG when TL_SCREENSHOT_DIR is set).
#include "tests/dictionaries/DictTestSupport.h"

#include "core/Messages.h"
#include "dictionaries/SizeRect.h"
#include "dictionaries/TablesMapDesignFrm.h"
#include "uikit/eEdit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

#include <algorithm>

struct TablesMapDesignFrmTest : DictFixture {
    QTemporaryDir dir;
    std::function<bool(const QString &, QString &)> savedAsk = TTablesMapDesignFrm::AskHallName;
    std::function<QString()> savedFile = TTablesMapDesignFrm::ChoosePlanFile;
    ~TablesMapDesignFrmTest() override
    {
        TTablesMapDesignFrm::AskHallName = savedAsk;
        TTablesMapDesignFrm::ChoosePlanFile = savedFile;
    }
    QString geometryOf(int id)
    {
        return scalar(
                   "select coalesce(hall_id, 0) || ':' || x_coord || ',' || y_coord || ',' || width || ',' "
                   "|| height from dict_tables where id = " +
                   QString::number(id))
            .toString();
    }
    static void release(TSizeRect *f, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseRelease(f, Qt::LeftButton, mods, QPoint(f->width() / 2, f->height() / 2));
    }
    // Drags a frame's body by the mouse.
    static void drag(TSizeRect *f, QPoint by)
    {
        const QPoint body(f->width() / 2, f->height() / 2);
        QTest::mouseMove(f, body);
        QTest::mousePress(f, Qt::LeftButton, {}, body);
        QMouseEvent move(QEvent::MouseMove, QPointF(body + by), f->mapToGlobal(QPointF(body + by)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(f, &move);
        QTest::mouseRelease(f, Qt::LeftButton, {}, body + by);
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
};

// Opening shows the first hall, the defaults for a two-part colour row and the unplaced tables; a dropped
// table is stored at once; Ctrl marks, a drag of an unmarked frame moves the marked ones and leaves it the
// only mark; equal spacing and the save store exactly what is drawn, the colours overwritten.
TEST_F(TablesMapDesignFrmTest, DropMarkDragAlignSave)
{
    t.exec("update dict_tables set hall_id = null where id = 9;"
           "update or insert into cfg_parameters (param_name, param_value) values ('TABLE COLORS', '1;2')"
           " matching (param_name);");
    TTablesMapDesignFrm frm;
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    EXPECT_TRUE(frm.isModal());
    EXPECT_EQ(frm.hallButtons.size(), 2);
    EXPECT_EQ(frm.hallId(), 1);
    EXPECT_EQ(frm.frames().size(), 6);
    EXPECT_EQ(frm.colors().colors, TTableColors::defaults().colors);
    ASSERT_EQ(frm.grDictTables->count(), 1);

    QMimeData mime;
    mime.setData(TMapPlan::TableMime, "9");
    QDragEnterEvent enter(QPoint(500, 300), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(frm.img, &enter);
    QDropEvent drop(QPointF(500, 300), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(frm.img, &drop);
    EXPECT_EQ(geometryOf(9), "1:500,300,40,40");
    EXPECT_EQ(frm.grDictTables->count(), 0);
    ASSERT_NE(frm.frameOf(9), nullptr);
    EXPECT_FALSE(frm.changed());

    TSizeRect *f1 = frm.frameOf(1), *f2 = frm.frameOf(2), *f3 = frm.frameOf(3);
    release(f1);
    release(f2, Qt::ControlModifier);
    EXPECT_EQ(frm.marked(), (QList<int>{1, 2}));
    EXPECT_FALSE(f1->autoHideBoxes());
    EXPECT_TRUE(f3->autoHideBoxes());
    drag(f3, {7, 4});
    EXPECT_EQ(f3->geometry(), QRect(287, 44, 80, 80));
    EXPECT_EQ(f1->geometry(), QRect(47, 44, 80, 80));
    EXPECT_EQ(f2->geometry(), QRect(167, 44, 80, 80));
    EXPECT_EQ(frm.marked(), QList<int>{3});
    EXPECT_TRUE(frm.changed());

    f1->setGeometry(10, 40, 80, 80);
    f2->setGeometry(100, 40, 80, 80);
    f3->setGeometry(50, 40, 80, 80);
    frm.clearMarks();
    for (TSizeRect *f : {f1, f3, f2})
        release(f, Qt::ControlModifier);
    frm.btHSpaceEqAlign->click();
    EXPECT_EQ(f2->geometry().left(), 100);
    EXPECT_EQ(f3->geometry().left(), 55);
    release(f3, Qt::ControlModifier);
    EXPECT_EQ(frm.marked(), (QList<int>{1, 2}));

    frm.btSave->click();
    EXPECT_FALSE(frm.changed());
    EXPECT_EQ(geometryOf(3), "1:55,40,80,80");
    EXPECT_EQ(scalar("select param_value from cfg_parameters where param_name = 'TABLE COLORS'").toString(),
              TTableColors::defaults().format());
    TTablesMapDesignFrm again;
    for (TSizeRect *f : frm.frames())
        EXPECT_EQ(again.frameOf(f->property("tableId").toInt())->geometry(), f->geometry());
}

// A rubber band marks the frames with an edge inside it; a band of 10 pixels marks nothing; Delete removes
// the marked tables after 1130; a change asks 1129 before another hall, Cancel stays.
TEST_F(TablesMapDesignFrmTest, BandRemoveAndHallChange)
{
    TTablesMapDesignFrm frm;
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    auto band = [&](QPoint from, QPoint to) {
        QTest::mousePress(frm.img, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), frm.img->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(frm.img, &move);
        EXPECT_EQ(frm.img->band(), QRect(from, to).normalized());
        QTest::mouseRelease(frm.img, Qt::LeftButton, {}, to);
    };
    band({100, 20}, {200, 130}); // right edge of 1, left edge of 2
    EXPECT_EQ(frm.marked(), (QList<int>{1, 2}));
    band({1, 1}, {10, 300}); // 10 wide: no band
    EXPECT_EQ(frm.marked(), (QList<int>{1, 2}));

    boxes.answer(QMessageBox::Yes);
    QTest::keyClick(&frm, Qt::Key_Delete);
    EXPECT_EQ(boxes.lastText(), GetMessageText(1130));
    EXPECT_EQ(geometryOf(1).left(2), "0:");
    EXPECT_EQ(frm.grDictTables->count(), 2);
    EXPECT_EQ(frm.frames().size(), 4);

    frm.alignMarked(MapAlign::Kind::Left); // nothing marked: no change
    EXPECT_FALSE(frm.changed());
    frm.frameClicked(4, false);
    frm.frameClicked(5, true);
    frm.btTopAlign->click();
    ASSERT_TRUE(frm.changed());
    boxes.answer(QMessageBox::Cancel);
    EXPECT_FALSE(frm.chooseHall(2));
    EXPECT_EQ(frm.hallId(), 1);
    boxes.answer(QMessageBox::No);
    frm.hallButtons[1]->click();
    EXPECT_EQ(frm.hallId(), 2);
    EXPECT_EQ(frm.frames().size(), 4);
}

// Deleting a hall returns its tables to the unplaced list and the only hall stays; new and renamed halls;
// a broken picture file is refused with a message and a bitmap is stored and shown.
TEST_F(TablesMapDesignFrmTest, HallsAndPictures)
{
    TTablesMapDesignFrm frm;
    QStringList names{"Веранда", "Веранда 2"};
    TTablesMapDesignFrm::AskHallName = [&](const QString &, QString &name) {
        name = names.takeFirst();
        return true;
    };
    frm.btNew->click();
    EXPECT_EQ(frm.hallButtons.size(), 3);
    EXPECT_EQ(frm.frames().size(), 0);
    frm.btEdit->click();
    EXPECT_EQ(scalar("select name from dict_halls where id = " + QString::number(frm.hallId())).toString(),
              "Веранда 2");

    TTablesMapDesignFrm::ChoosePlanFile = [&] { return writeFile("broken.bmp", "BM\x10\x00garbage"); };
    frm.btLoad->click();
    EXPECT_TRUE(scalar("select photo from dict_halls where id = " + QString::number(frm.hallId())).isNull());
    EXPECT_FALSE(boxes.lastText().isEmpty());
    QImage plan(300, 200, QImage::Format_RGB32);
    plan.fill(Qt::darkCyan);
    TTablesMapDesignFrm::ChoosePlanFile = [&] {
        const QString path = dir.filePath("plan.bmp");
        plan.save(path, "BMP");
        return path;
    };
    frm.btLoad->click();
    EXPECT_EQ(frm.img->picture().size(), QSize(300, 200));
    frm.btClear->click();
    EXPECT_TRUE(frm.img->picture().isNull());
    const QString hall = QString::number(frm.hallId());
    t.exec("update dict_halls set photo = 'BM broken' where id = " + hall + ";");
    frm.chooseHall(1);
    frm.chooseHall(hall.toInt()); // a damaged stored plan shows no picture
    EXPECT_TRUE(frm.img->picture().isNull());
    for (const char *key : {"3", "0"}) {
        frm.edTypePrice->RefDescr.KeyValue = key;
        frm.storePriceType();
        EXPECT_EQ(scalar("select coalesce(type_price_id, 0) from dict_halls where id = " + hall).toString(),
                  key);
    }

    frm.chooseHall(2);
    boxes.answer(QMessageBox::Yes);
    frm.btDelete->click();
    EXPECT_EQ(frm.hallButtons.size(), 2);
    EXPECT_EQ(frm.grDictTables->count(), 4);
    boxes.answer(QMessageBox::Yes);
    frm.btDelete->click();
    ASSERT_EQ(frm.hallButtons.size(), 1);
    frm.btDelete->click(); // the only hall: nothing asked, nothing deleted
    EXPECT_EQ(scalar("select count(*) from dict_halls").toInt(), 1);
}

TEST_F(TablesMapDesignFrmTest, Screenshot)
{
    QImage plan(620, 420, QImage::Format_RGB32);
    plan.fill(QColor(245, 238, 225));
    {
        QPainter p(&plan);
        p.setPen(QPen(QColor(90, 70, 50), 8));
        p.drawRect(4, 4, 612, 412);
        p.setPen(QPen(QColor(120, 120, 120), 2, Qt::DashLine));
        p.drawLine(470, 4, 470, 300);
        p.drawText(490, 40, "Бар");
    }
    TTablesMapDesignFrm::ChoosePlanFile = [&] {
        const QString path = dir.filePath("plan.bmp");
        plan.save(path, "BMP");
        return path;
    };
    t.exec("update dict_tables set hall_id = null where id in (9, 10);");
    TTablesMapDesignFrm frm;
    frm.resize(1180, 640);
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    frm.btLoad->click();
    frm.frameClicked(1, false);
    frm.frameClicked(4, true);
    settle();
    const QImage shot = frm.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // What the designer sees: the plan loaded at its own size, the two tables marked in the order tapped,
    // every placed table's frame on the plan, and the plan's own picture wherever no frame lies over it.
    EXPECT_EQ(frm.img->picture().size(), plan.size());
    EXPECT_EQ(frm.marked(), QList<int>({1, 4}));
    const QList<TSizeRect *> frames = frm.frames();
    ASSERT_FALSE(frames.isEmpty());
    for (TSizeRect *f : frames) {
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(QRect(QPoint(0, 0), plan.size()).contains(f->geometry()))
            << f->objectName().toStdString();
    }
    int planPixels = 0;
    const QRect seen(frm.plMap->viewport()->mapTo(&frm, QPoint(0, 0)), frm.plMap->viewport()->size());
    for (int y = 20; y < 400; y += 20)
        for (int x = 20; x < 460; x += 20) {
            const QPoint onPlan(x, y);
            if (std::any_of(frames.begin(), frames.end(), [&](TSizeRect *f) {
                    return f->geometry().adjusted(-2, -2, 2, 2).contains(onPlan);
                }))
                continue;
            const QPoint onWindow = frm.img->mapTo(&frm, onPlan);
            if (!seen.contains(onWindow))
                continue;
            EXPECT_EQ(shot.pixelColor(onWindow), plan.pixelColor(onPlan)) << x << "," << y;
            ++planPixels;
        }
    EXPECT_GT(planPixels, 50) << "the plan is out of sight";
    const QString out = qEnvironmentVariable("TL_SCREENSHOT_DIR");
    if (!out.isEmpty())
        shot.save(out + "/hall-map-designer.png");
}

// A new table is typed into the unplaced list (Insert or its popup menu) and stored only with a name; it
// can be renamed in place and then placed on the plan like any other.
TEST_F(TablesMapDesignFrmTest, TablesAreCreatedAndRenamedInTheUnplacedList)
{
    TTablesMapDesignFrm frm;
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    QListWidget *list = frm.grDictTables;
    const int before = list->count();
    const int tables = scalar("select count(*) from dict_tables").toInt();
    auto typeName = [&](const QString &name) {
        QWidget *editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && editor != list) << "no editor open";
        QTest::keyClick(editor, Qt::Key_End);
        for (const QChar ch : name) { // typed as a keyboard with a Russian layout sends it
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(editor, &press);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        settle(); // the editor commits and closes by posted events, then the name is stored
    };
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Insert);
    typeName("");
    EXPECT_EQ(list->count(), before); // no name, no table
    EXPECT_EQ(scalar("select count(*) from dict_tables").toInt(), tables);

    QTest::keyClick(list, Qt::Key_Insert);
    {
        // the new line's editor is a field one can see and touch, saying what to type
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_TRUE(editor);
        EXPECT_GE(editor->height(), 32);
        EXPECT_GE(editor->width(), list->viewport()->width() - 4);
        EXPECT_EQ(editor->placeholderText(), "Название стола");
    }
    typeName("Веранда 1");
    EXPECT_EQ(list->count(), before + 1);
    EXPECT_EQ(scalar("select count(*) from dict_tables where name = 'Веранда 1' and hall_id is null").toInt(), 1);
    ASSERT_TRUE(list->currentItem());
    EXPECT_EQ(list->currentItem()->text(), "Веранда 1");

    // the popup menu offers the same
    const QList<QAction *> actions = list->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Новый стол");
    QTest::keyClick(list, Qt::Key_F2);
    typeName("2");
    EXPECT_EQ(scalar("select count(*) from dict_tables where name = 'Веранда 12'").toInt(), 1);

    ASSERT_TRUE(list->currentItem());
    EXPECT_EQ(list->currentItem()->text(), "Веранда 12");
    if (const QString dir = qEnvironmentVariable("TL_SCREENSHOT_DIR"); !dir.isEmpty())
        frm.grab().save(QDir(dir).filePath("hall-map-designer-new-table.png"));
    const int id = list->currentItem()->data(Qt::UserRole).toInt();
    ASSERT_TRUE(frm.placeTable(id, QPoint(100, 60)));
    EXPECT_EQ(geometryOf(id), QString::number(frm.hallId()) + ":100,60,40,40");
    EXPECT_EQ(list->count(), before);
}
