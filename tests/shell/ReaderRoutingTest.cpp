#include "core/UiServices.h"
#include "shell/Main.h"
#include "shell/ShellSettings.h"
#include "tests/support/PtyDevice.h"
#include "tests/support/QtPrinters.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Windows of other subsystems; the routing knows them only by their registration.
class StandInTimeSheetWindow : public QWidget
{
    Q_OBJECT
};
class StandInClosingWindow : public QWidget
{
    Q_OBJECT
};

namespace
{

struct FakeSales : ISalesService {
    QStringList cards, codes;
    QWidget *window = nullptr;
    QWidget *orderEntryWindow() override { return window; }
    void ProximityHandle(const QString &card) override { cards << card; }
    bool BarcodeHandle(const QString &code) override
    {
        codes << code;
        return true;
    }
};

struct Routing : ::testing::Test {
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped{&boxes};
    ShellSettings saved = ShellConfig();
    FakeSales sales;
    PtyDevice reader;
    TMainForm f;
    QStringList workTimeCards;

    void SetUp() override
    {
        ShellConfig().clubName = "CL";
        TShellServices s;
        s.sales = &sales;
        RegisterShellServices(s);
        f.first = false; // no start-up sequence in these tests
        f.in_buff.setTerminator(13);
        ASSERT_TRUE(f.devices.port1.open(reader.slavePath()));
    }
    void TearDown() override
    {
        RegisterShellServices({});
        ShellConfig() = saved;
    }
    void activate(QWidget *w)
    {
        w->show();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    // Sends a packet and waits until the main window has taken all of it.
    void swipe(const QByteArray &bytes)
    {
        reader.send(bytes);
        QTest::qWait(150);
    }
};

} // namespace

TEST_F(Routing, CardGoesToTheActiveWindowThatTakesCards)
{
    f.devices.port1.setTag(2);
    StandInTimeSheetWindow timeSheet;
    RegisterCardWindow(&timeSheet, [this](const QString &c) { workTimeCards << c; });
    activate(&timeSheet);
    swipe("CL12 34\r");
    EXPECT_EQ(workTimeCards, QStringList{"1234"});
    EXPECT_TRUE(f.CardStr.isEmpty());

    StandInClosingWindow closing; // the check closing dialog hands its cards to the order entry
    RegisterCardWindow(&closing, [](const QString &c) { SalesService().ProximityHandle(c); });
    activate(&closing);
    swipe("CL77\r");
    EXPECT_EQ(sales.cards, QStringList{"77"});

    // Another window of the same class that did not register, and a registered window once destroyed,
    // take no cards.
    auto other = std::make_unique<StandInTimeSheetWindow>();
    activate(other.get());
    swipe("CL88\r");
    auto gone = std::make_unique<StandInClosingWindow>();
    RegisterCardWindow(gone.get(), [this](const QString &c) { workTimeCards << "gone" + c; });
    QWidget *const goneAddress = gone.get();
    gone.reset();
    EXPECT_FALSE(RouteCardToWindow(goneAddress, "99"));
    EXPECT_EQ(workTimeCards, QStringList{"1234"});
    EXPECT_EQ(sales.cards, QStringList{"77"});
}

TEST_F(Routing, CardOverAnotherWindowLogsNobodyOn)
{
    f.devices.port1.setTag(2);
    QWidget settings;
    activate(&settings);
    swipe("CL55\r");
    EXPECT_TRUE(f.CardStr.isEmpty());
    QTest::qWait(20);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(f.CurrentEmployeeID, 0);
}

TEST_F(Routing, CardOnTheLogOnScreenIsKeptForTheLogOn)
{
    f.devices.port1.setTag(2);
    activate(&f);
    reader.send("CL55\r");
    // the log-on runs after the routing returns, with the normalised card
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.CardStr == "55"; }, 2000));
}

TEST_F(Routing, BarcodesGoToTheVisibleOrderEntryOnly)
{
    f.devices.port1.setTag(1);
    activate(&f);
    swipe("4600001\r");
    EXPECT_TRUE(sales.codes.isEmpty()); // order entry hidden: not handled

    QWidget orderEntry;
    sales.window = &orderEntry;
    orderEntry.show();
    swipe("4600002\r");
    EXPECT_EQ(sales.codes, QStringList{"4600002"});
    EXPECT_TRUE(f.CardStr.isEmpty());
}

TEST_F(Routing, ForeignCardIsRefusedMasked)
{
    f.devices.port1.setTag(2);
    activate(&f);
    swipe("XX123456\r");
    EXPECT_EQ(boxes.lastText(), "То, что Вы вставили в ридер, не является картой клуба  CL.");
    EXPECT_TRUE(f.CardStr.isEmpty());
}

#include "ReaderRoutingTest.moc"
