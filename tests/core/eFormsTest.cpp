#include "tests/core/LocaleStoreFixture.h"

#include "core/IniFile.h"
#include "core/eForms.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace
{

// A window as the program builds them: the controls, then Loaded().
class SampleForm : public TeForm
{
public:
    explicit SampleForm(const QString &name, const QString &caption = QStringLiteral("Клиенты"),
                        TPosition position = TPosition::poDefaultPosOnly, bool load = true)
    {
        setObjectName(name);
        setWindowTitle(caption);
        Position = position;
        resize(300, 200);
        label = new QLabel(QStringLiteral("Имя"), this);
        label->setObjectName(QStringLiteral("lbName"));
        label->setGeometry(10, 10, 101, 20);
        edName = new QLineEdit(this);
        edName->setObjectName(QStringLiteral("edName"));
        edDate = new QLineEdit(this);
        edDate->setObjectName(QStringLiteral("edDate"));
        edDate->setInputMask(QStringLiteral("99.99.9999"));
        edTime = new QLineEdit(this);
        edTime->setObjectName(QStringLiteral("edTime"));
        edTime->setInputMask(QStringLiteral("99:99"));
        if (load)
            Loaded();
    }
    std::vector<int> events;
    QLabel *label;
    QLineEdit *edName;
    QLineEdit *edDate;
    QLineEdit *edTime;

protected:
    void customEvent(QEvent *e) override
    {
        events.push_back(e->type());
        if (e->type() == WM_FORM_PREPARE) {
            ScaleX = prepareScale;
            ScaleY = prepareScale;
        }
    }

public:
    double prepareScale = 0;
};

// Records the window messages the application receives.
class AppEvents : public QObject
{
public:
    AppEvents() { qApp->installEventFilter(this); }
    ~AppEvents() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == qApp && (e->type() == WM_FORM_SHOWN || e->type() == WM_FORM_CLOSING))
            types.push_back(e->type());
        return false;
    }
    std::vector<int> types;
};

} // namespace

using TeFormTest = LocaleStoreTest;

TEST_F(TeFormTest, GeometryIsSavedPerWindowAndRestored)
{
    {
        SampleForm f("ClientsFrm");
        f.show();
        f.move(-40, -5); // partly off the screen
        f.resize(320, 240);
    }
    const QString file = m_dir.filePath("desktop/Клиенты.ini"); // named after the Russian caption
    ASSERT_TRUE(QFile::exists(file));
    TIniFile ini(file);
    EXPECT_EQ(ini.readInteger("System", "Left", -1), 0);
    EXPECT_EQ(ini.readInteger("System", "Top", -1), 0);
    EXPECT_EQ(ini.readInteger("System", "Width", -1), 320);
    EXPECT_EQ(ini.readInteger("System", "WindowState", -1), 0);

    {
        SampleForm f("ClientsFrm");
        EXPECT_EQ(f.size(), QSize(320, 240));
        f.show();
        f.setWindowState(Qt::WindowMaximized);
    }
    {
        SampleForm f("ClientsFrm");
        EXPECT_TRUE(f.windowState() & Qt::WindowMaximized); // closed maximised, reopens maximised
    }

    // A centred window never reads its file but writes it.
    ini.writeInteger("System", "Left", 5);
    ini.writeInteger("System", "WindowState", 0);
    ASSERT_TRUE(ini.save());
    {
        SampleForm f("ClientsFrm", "Клиенты", TPosition::poScreenCenter);
        f.show();
        EXPECT_NE(f.x(), 5);
        f.move(7, 8);
    }
    EXPECT_EQ(TIniFile(file).readInteger("System", "Left", -1), 7);

    // Other names: a caption with a '.', a path-like caption, another language.
    struct Case {
        const char *caption;
        const char *language;
        const char *file;
    };
    const Case cases[] = {{"Отчет.Итоги", "RU", "PayFrm.ini"},
                          {"", "RU", "PayFrm.ini"},
                          {"Касса", "EN", "PayFrm.ini"},
                          {"Касса/Смена", "RU", "Касса_Смена.ini"},
                          {"a\\b:c", "RU", "a_b_c.ini"}};
    for (const Case &c : cases) {
        SetLocaleLanguage(c.language);
        SampleForm f("PayFrm", QString::fromUtf8(c.caption));
        EXPECT_EQ(QFileInfo(f.geometryFileName()).fileName(), QString::fromUtf8(c.file)) << c.caption;
        EXPECT_EQ(QFileInfo(f.geometryFileName()).absolutePath(),
                  QDir(m_dir.filePath("desktop")).absolutePath());
    }
    SetLocaleLanguage("RU");

    // A child window of many documents without a file opens maximised.
    SampleForm child("ChildFrm", "Дочернее", TPosition::poDefaultPosOnly, false);
    child.MdiChild = true;
    child.Loaded();
    EXPECT_TRUE(child.windowState() & Qt::WindowMaximized);
}

// Posted messages may post further ones; deliver until none is left.
static void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A window re-opened at a place and size saved on a larger screen, or placed below a control near the
// screen's foot, is shown inside the available screen with its frame; one that fits is left where it is.
TEST_F(TeFormTest, WindowsArePlacedInsideTheScreen)
{
    struct Screen {
        QRect area;
    };
    struct Saved {
        int left, top, width, height;
    };
    const Saved saved[] = {{-60, 40, 1400, 900}, {1100, 200, 500, 300}, {100, 1016, 504, 186}, {50, 60, 300, 200}};
    for (const QRect area : {QRect(0, 0, 1024, 740), QRect(0, 0, 1280, 996)}) {
        ScreenAreaOverride = area;
        for (const Saved &s : saved) {
            {
                QDir().mkpath(m_dir.filePath("desktop"));
                TIniFile ini(m_dir.filePath("desktop/Клиенты.ini"));
                ini.writeInteger("System", "Left", s.left);
                ini.writeInteger("System", "Top", s.top);
                ini.writeInteger("System", "Width", s.width);
                ini.writeInteger("System", "Height", s.height);
                ini.writeInteger("System", "WindowState", 0);
                ASSERT_TRUE(ini.save());
            }
            SampleForm f("ClientsFrm");
            f.show();
            const QRect frame(f.pos(), f.size() + QSize(8, 34)); // the frame as placed: border and title
            EXPECT_TRUE(area.contains(frame)) << area.width() << " " << s.left << "," << s.top;
            if (area.contains(QRect(s.left, s.top, s.width + 8, s.height + 34))) {
                EXPECT_EQ(f.pos(), QPoint(s.left, s.top));
                EXPECT_EQ(f.size(), QSize(s.width, s.height));
            }
        }
        // Any dialog, not only the program's own windows, when the program has them.
        QDialog d;
        d.resize(504, 186);
        d.move(100, area.height() - 20);
        d.show();
        EXPECT_TRUE(area.contains(QRect(d.pos(), d.size() + QSize(8, 34)))) << area.width() << " " << d.x() << "," << d.y() << " " << d.width() << "x" << d.height();
    }
    ScreenAreaOverride = QRect();
}

// A window with no saved place that a derived constructor makes larger after it was loaded (a list of
// 800 x 740 built on a 300 x 200 frame) opens centred with its final size: centred with the first size its
// foot came to lie where a window manager's taskbar sits, not reported in the available area.
TEST_F(TeFormTest, WindowGrownAfterLoadingOpensCentredWithItsFinalSize)
{
    ScreenAreaOverride = QRect(0, 0, 1280, 1024);
    QFile::remove(m_dir.filePath("desktop/Клиенты.ini"));
    {
        SampleForm f("ClientsFrm");
        f.resize(800, 740);
        f.show();
        // centred with a title bar's worth of frame (2 x 26 px) where no window manager gives one
        EXPECT_EQ(f.pos(), QPoint(239, 129));
    }
    // Its place is saved as it was shown, and the next opening keeps it.
    SampleForm again("ClientsFrm");
    again.show();
    EXPECT_EQ(again.pos(), QPoint(239, 129));
    EXPECT_EQ(again.size(), QSize(800, 740));
    ScreenAreaOverride = QRect();
}

TEST_F(TeFormTest, MessagesArriveInOrderAndScalingRunsOnce)
{
    drainEvents(); // messages still queued by windows of earlier tests are not this test's
    AppEvents app;
    SampleForm f("ScaleFrm", "Масштаб", TPosition::poDesigned);
    f.prepareScale = 1.5;
    f.show();
    drainEvents();
    EXPECT_EQ(f.label->width(), 152); // 101 * 1.5 rounded up
    EXPECT_EQ(f.label->x(), 15);
    EXPECT_TRUE(f.isPrepared());
    f.hide();
    f.show();
    EXPECT_EQ(f.label->width(), 152); // not again
    f.close();
    drainEvents();
    EXPECT_EQ(f.events, (std::vector<int>{WM_FORM_LOADED, WM_FORM_PREPARE, WM_FORM_PREPARE}));
    EXPECT_EQ(app.types, (std::vector<int>{WM_FORM_SHOWN, WM_FORM_SHOWN, WM_FORM_CLOSING}));

    SampleForm g("NoScaleFrm", "Без", TPosition::poDesigned);
    g.prepareScale = 1;
    g.show();
    EXPECT_EQ(g.label->width(), 101);
}

TEST_F(TeFormTest, ObligedControlsAreReportedByTheirDisplayNames)
{
    SampleForm f("OrderFrm");
    EXPECT_EQ(f.CheckObligeValues(), ""); // no file
    QFile ini(m_dir.filePath("obliges.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[OrderFrm]\nedTime=Время\nedName=Имя клиента\nedDate=Дата\nedMissing=Нет такого\n"
              "[OtherFrm]\nedName=Чужое\n");
    ini.close();
    EXPECT_EQ(f.CheckObligeValues(), "Время, Имя клиента, Дата");
    f.edName->setText("Иванов");
    f.edDate->setText("01.02.2026");
    EXPECT_EQ(f.CheckObligeValues(), "Время");
}

TEST_F(TeFormTest, WindowIsTranslatedWhenLoadedAndAfterTheEditor)
{
    createStore({"en"});
    SetLocaleLanguage("EN");
    OpenLocaleStore(true); // a collecting run records the window's texts
    {
        SampleForm f("ClientsFrm");
    }
    CloseLocaleStore();
    ASSERT_EQ(count("en", "module='ClientsFrm' and string_nm='lbName_Caption'"), 1);
    exec("update en set text='Name' where string_nm='lbName_Caption'");
    exec("update en set text='Clients' where string_nm='ClientsFrm_Caption'");

    OpenLocaleStore(false);
    SampleForm f("ClientsFrm_2");
    EXPECT_EQ(f.label->text(), "Name");
    EXPECT_EQ(f.windowTitle(), "Clients");
    EXPECT_EQ(f.designedCaption(), "Клиенты");
    EXPECT_EQ(QFileInfo(f.geometryFileName()).fileName(), "ClientsFrm_2.ini");

    // The editor (registered by the program): the text it saves shows in the window at once.
    f.show();
    SetResourcesEditor([this](TeForm *form, const QString &module) {
        EXPECT_EQ(form->objectName(), "ClientsFrm_2");
        EXPECT_EQ(module, "Tavernalink");
        exec("update en set text='Full name' where string_nm='lbName_Caption'");
    });
    f.DoResourcesEdit();
    SetResourcesEditor(nullptr);
    EXPECT_EQ(f.label->text(), "Full name");
}
