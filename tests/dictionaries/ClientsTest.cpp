// The client and employee lists, the card window and the camera window on the demo venue.
#include "tests/dictionaries/DictTestSupport.h"

#include "core/ProgramFolder.h"
#include "dictionaries/ClientCard.h"
#include "dictionaries/DictClients.h"
#include "dictionaries/DictionaryService.h"
#include "dictionaries/Photo.h"
#include "dictionaries/VideoForm.h"
#include "uikit/eDbGrid.h"
#include "uikit/eEdit.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QFontMetrics>
#include <QTemporaryDir>

namespace
{
struct ClientsTest : DictFixture {
    static QStringList names(TeFibDataSet *ds)
    {
        QStringList out;
        for (int r = 0; r < ds->RecordCount(); ++r)
            out << ds->valueAt(r, ds->FieldByName("NAME")->Index()).toString();
        return out;
    }
};

// Types text as a keyboard would, one character at a time (Cyrillic included).
void typeText(QWidget *w, const QString &text)
{
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

struct EmptyCardHost : IWorkstationHost {
    QString waitForCard() override { return {}; }
};

// Typing the start of a name in any case lists the clients it begins; closed clients and categories never
// show; a card search with nothing read shows all.
TEST_F(ClientsTest, ClientListConditions)
{
    t.exec("insert into dict_partners (id, name, attr_client, date_term) values (40, 'Иванов Закрытый', 1,"
           " current_date - 1);"
           "insert into dict_partners (id, name, attr_client, date_term) values (41, 'Иваненко Петр', 1, "
           "current_date);");
    TDictClientsFrm f;
    f.show();
    settle();
    const QStringList all = names(f.DataSet());
    EXPECT_TRUE(all.contains("Иванова Мария"));
    EXPECT_TRUE(all.contains("Иваненко Петр"));
    EXPECT_FALSE(all.contains("Иванов Закрытый"));
    EXPECT_FALSE(all.contains("Постоянные гости")); // a category
    EXPECT_FALSE(all.contains("Петров Иван"));      // an employee
    for (const char *typed : {"ива", "ИВА", "Ива"}) {
        f.edName->clear();
        typeText(f.edName, QString::fromUtf8(typed));
        EXPECT_EQ(names(f.DataSet()), (QStringList{"Иваненко Петр", "Иванова Мария"}));
    }
    f.edName->clear();
    EXPECT_EQ(names(f.DataSet()), all);
    QTest::keyClicks(f.edCardNum, "200000");
    EXPECT_EQ(f.DataSet()->RecordCount(), 2);

    EmptyCardHost host;
    setWorkstationHost(&host);
    f.btCardClick();
    setWorkstationHost(nullptr);
    EXPECT_EQ(names(f.DataSet()), all);

    ClientList::SetCategory(*f.DataSet(), 30);
    EXPECT_EQ(names(f.DataSet()), (QStringList{"Гончаренко Павел", "Иванова Мария"}));
}

// The touch look has the keyboard panel, its bottom row whole inside it; the administrator's look (Tag 1)
// hides it.
TEST_F(ClientsTest, TwoLooks)
{
    TDictClientsFrm f;
    f.show();
    settle();
    EXPECT_TRUE(f.pnBottom->isVisible());
    auto *keyboard = f.pnBottom->findChild<QWidget *>("keyboard");
    ASSERT_TRUE(keyboard);
    for (QWidget *key : keyboard->findChildren<QWidget *>()) {
        const QRect inPanel(key->mapTo(f.pnBottom, QPoint(0, 0)), key->size());
        EXPECT_TRUE(f.pnBottom->rect().contains(inPanel))
            << inPanel.y() << "+" << inPanel.height() << " of " << f.pnBottom->height();
    }
    EXPECT_EQ(f.Grid()->RowHeight, 27);
    f.close();
    f.setProperty("Tag", 1);
    f.show();
    settle();
    EXPECT_FALSE(f.pnBottom->isVisible());
}

// The list's quick insert takes the discounts the card takes: 0 to 100 %.
TEST_F(ClientsTest, TheListRefusesADiscountTheCardRefuses)
{
    TDictClientsFrm f;
    TeDBGrid *g = f.Grid();
    ASSERT_TRUE(g->OnTestVal);
    for (const auto &[value, taken] :
         {std::pair{QVariant(150.0), false}, std::pair{QVariant(-1), false}, std::pair{QVariant(100), true},
          std::pair{QVariant(12.5), true}, std::pair{QVariant(), true}}) {
        boxes.clear();
        EXPECT_EQ(g->OnTestVal(g, QStringLiteral("DISCOUNT"), value), taken)
            << value.toString().toStdString();
        EXPECT_EQ(boxes.lastText() == QStringLiteral("Скидка должна быть от 0 до 100 %"), !taken);
    }
}

// A card number typed in the list that an employee or another client holds is refused with its holder named,
// as the card window refuses it; a free number, or the client's own, is kept.
TEST_F(ClientsTest, TheListRefusesACardAnotherHolds)
{
    TDictClientsFrm f;
    f.setProperty("Tag", 1);
    f.show();
    settle();
    TeDBGrid *g = f.Grid();
    const auto clients = [&](const char *card) {
        return scalar(QStringLiteral("select count(*) from dict_partners where card_key = '%1'").arg(card))
            .toInt();
    };
    struct Case {
        const char *card, *refusal;
    };
    for (const Case &c : {Case{"1000003", "Эта карта уже выдана: Ковалев Олег"},
                          Case{"2000001", "Эта карта уже выдана: Иванова Мария"}, Case{"5550001", ""}}) {
        boxes.clear();
        const int before = clients(c.card);
        TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
            g->FindColumn("CARD_KEY")->eEditor->setText(QString::fromLatin1(c.card));
            g->FindColumn("NAME")->eEditor->setText(QStringLiteral("Сидоренко Игорь"));
            card->ClickOk();
            if (g->State & stIsEdit)
                card->ClickCancel();
        };
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Insert);
        TeDBGrid::CardExecHook = nullptr;
        EXPECT_EQ(boxes.lastText().toStdString(), c.refusal) << c.card;
        EXPECT_EQ(clients(c.card), before + (*c.refusal ? 0 : 1)) << c.card;
    }
    // The stored client's own card, its name changed in the list: no refusal.
    ASSERT_TRUE(f.DataSet()->Locate("CARD_KEY", "5550001"));
    boxes.clear();
    TeDBGrid::CardExecHook = [&](TeGridCardFrm *card) {
        g->FindColumn("NAME")->eEditor->setText(QStringLiteral("Сидоренко Игорь Петрович"));
        card->ClickOk();
    };
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Return, Qt::ControlModifier);
    TeDBGrid::CardExecHook = nullptr;
    EXPECT_TRUE(boxes.shown().empty()) << boxes.lastText().toStdString();
    EXPECT_EQ(scalar("select name from dict_partners where card_key = '5550001'").toString(),
              QStringLiteral("Сидоренко Игорь Петрович"));
}

// An employee whose date_term is today is no longer working; the card button needs the right.
TEST_F(ClientsTest, EmployeesStillWorking)
{
    t.exec("update dict_partners set date_term = current_date where id = 21;");
    TDictEmployeesFrm f;
    f.show();
    settle();
    EXPECT_EQ(names(f.DataSet()), (QStringList{"Ковалев Олег", "Петров Иван"}));
    EXPECT_TRUE(f.btCard->isVisible());
    f.close();
    CurrentPermissions = 0;
    f.show();
    settle();
    EXPECT_FALSE(f.btCard->isVisible());
}

// The card window: the post only on an employee's card, the PIN masked, a photo from a file stored at
// 320x240, leaving a changed card asks 1124, and without the right nothing can be changed.
TEST_F(ClientsTest, CardWindow)
{
    TDictEmployeesFrm list;
    list.show();
    settle();
    ASSERT_TRUE(list.DataSet()->Locate("ID", 22));
    {
        TClientCardFrm card(list.DataSet(), 2);
        card.show();
        settle();
        EXPECT_TRUE(card.edPost->isVisible());
        EXPECT_EQ(card.edPassKey->echoMode(), QLineEdit::Password);
        EXPECT_EQ(card.edName->text().toStdString(), "Ковалев Олег");

        QTemporaryDir dir;
        const QString file = dir.filePath("face.jpg");
        QImage img(640, 480, QImage::Format_RGB32);
        img.fill(Qt::blue);
        ASSERT_TRUE(img.save(file, "JPG"));
        TClientCardFrm::ChoosePhotoFile = [file] { return file; };
        card.btLoadPhotoClick();
        TClientCardFrm::ChoosePhotoFile = nullptr;
        EXPECT_EQ(
            StoredPhotoImage(scalar("select photo from dict_partners where id = 22").toByteArray()).size(),
            QSize(320, 240));
        EXPECT_EQ(card.photo().size(), QSize(320, 240));

        typeText(card.edNotes, "бармен");
        EXPECT_TRUE(card.card.changed);
        boxes.answer(QMessageBox::Cancel);
        card.close();
        EXPECT_TRUE(card.isVisible());
        boxes.answer(QMessageBox::Yes);
        card.close();
        EXPECT_FALSE(card.isVisible());
        EXPECT_EQ(scalar("select notes from dict_partners where id = 22").toString().toStdString(), "бармен");
    }
    ASSERT_TRUE(list.DataSet()->Locate("ID", 22));
    t.exec("update dict_partners set photo = 'not a jpeg' where id = 22;");
    CurrentPermissions = 0;
    boxes.clear();
    TClientCardFrm card(list.DataSet(), 3);
    card.show();
    settle();
    EXPECT_FALSE(card.edPost->isVisible());
    EXPECT_TRUE(card.photo().isNull()); // a broken blob shows empty
    EXPECT_FALSE(card.btSave->isEnabled());
    EXPECT_FALSE(card.btLoadPhoto->isEnabled());
    card.ProximityHandle("2000001");
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(card.card.changed);
}

// A camera that delivers one frame per device.
struct FakeVideo : IVideoSource {
    QStringList names;
    int started = -1;
    QImage frame;
    QStringList devices() const override { return names; }
    bool start(int i) override
    {
        started = i;
        frame = QImage(640, 480, QImage::Format_RGB32);
        frame.fill(Qt::green);
        return true;
    }
    void stop() override {}
    QImage currentFrame() const override { return started >= 0 ? frame : QImage(); }
};

TEST(VideoForm, NoCameraAndTheLastDevice)
{
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    QStringList devices;
    FakeVideo *last = nullptr;
    VideoSourceFactory = [&] {
        auto v = std::make_unique<FakeVideo>();
        v->names = devices;
        last = v.get();
        return v;
    };
    {
        QImage target;
        TVideoForm f(&target);
        f.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.lbChooseDevice->isVisible());
        EXPECT_TRUE(f.mnDevices->actions().isEmpty());
        f.btCopyClick(); // no snapshot: nothing
        EXPECT_TRUE(f.isVisible());
        f.SnapShot();
        f.btCopyClick();
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(target.isNull());
    }
    devices = {"&USB Camera", "Built-in"};
    {
        QImage target;
        TVideoForm f(&target);
        f.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(last->started, -1);
        f.mnDevices->actions()[0]->trigger();
        EXPECT_FALSE(f.lbChooseDevice->isVisible());
        f.SnapShot();
        f.btCopyClick();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(target.size(), QSize(640, 480));
    }
    {
        QImage target;
        TVideoForm f(&target);
        f.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(last->started, 0); // the device chosen last starts at once
        f.close();
    }
    VideoSourceFactory = nullptr;
    setProgramFolder(QString());
}
} // namespace

namespace
{
// A new employee from the employee list: name, post "Официант", PIN and a photo from a file; the list shows
// the new row.
TEST_F(ClientsTest, NewEmployeeThroughTheCard)
{
    TDictEmployeesFrm list;
    list.show();
    settle();
    TClientCardFrm card(list.DataSet(), 2);
    card.show();
    settle();
    card.btNewCardClick();
    EXPECT_TRUE(card.card.isNew());
    typeText(card.edName, "Шевченко Тарас");
    card.edPost->RefDescr.KeyValue = "3";
    card.edPost->Refresh();
    EXPECT_EQ(card.edPost->text().toStdString(), "Официант");
    // the editors right of the labels show a whole date and a post's name beside the lookup's button
    const QFontMetrics fm(card.edBirthday->font());
    for (QWidget *date : {static_cast<QWidget *>(card.edBirthday), static_cast<QWidget *>(card.edClosedAt)})
        EXPECT_GE(date->width(), fm.horizontalAdvance("00.00.0000") + 12) << date->objectName().toStdString();
    EXPECT_GE(card.edPost->width(), fm.horizontalAdvance("Администратор") + card.edPost->height() + 12);
    EXPECT_LE(card.width() + 8, AvailableScreenArea(&card).width());
    typeText(card.edPassKey, "4444");
    ASSERT_TRUE(card.SaveCard());
    const int id = card.card.id();
    EXPECT_EQ(
        scalar("select post_id || ';' || pass_key || ';' || attr_employee from dict_partners where id = " +
               QString::number(id))
            .toString()
            .toStdString(),
        "3;4444;1");
    EXPECT_EQ(list.DataSet()->FieldByName("ID")->asInteger(), id);

    QTemporaryDir dir;
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(Qt::yellow);
    ASSERT_TRUE(img.save(dir.filePath("p.jpg"), "JPG"));
    TClientCardFrm::ChoosePhotoFile = [&] { return dir.filePath("p.jpg"); };
    card.btLoadPhotoClick();
    TClientCardFrm::ChoosePhotoFile = nullptr;
    EXPECT_EQ(card.photo().size(), QSize(320, 240));
    card.btClearPhotoClick();
    EXPECT_TRUE(scalar("select photo from dict_partners where id = " + QString::number(id)).isNull());
}
} // namespace

// The photo window of a card read on a check shows the client the card found, not the one of the last card
// a reader gave.
TEST_F(ClientsTest, ClientPhotoOfTheGivenClient)
{
    CurrentSession().CardStr = QStringLiteral("2000001"); // Иванова Мария's card on the reader
    QString shown;
    TClientPhotoFrm::ExecHook = [&](QDialog *d) {
        d->show();
        shown = d->findChild<QLabel *>(QStringLiteral("lbName"))->text();
        return int(QDialog::Rejected);
    };
    TDictionaryService service;
    service.showClientPhoto(32);
    TClientPhotoFrm::ExecHook = nullptr;
    EXPECT_EQ(shown, QStringLiteral("Гончаренко Павел"));
}
