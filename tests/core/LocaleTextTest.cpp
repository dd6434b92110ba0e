/*
 * Checks the localisation against an SQLite store in a temporary folder: a text comes from the
 * current language's table or stays the default passed in, and lookups may record what the table
 * lacks. The usual path is to create the tables, set the language, open the store, ask for texts
 * and then read the rows back through a separate connection. The store, the language and the
 * message texts are process-wide, so the tests rely on the fixture to reset them, and the file
 * must exist before the store is opened. Coverage runs from single lookups through a whole window
 * to the numbered messages.
 */
#include "tests/core/LocaleStoreFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>
#include <QTabWidget>

using LocaleText = LocaleStoreTest;

// Two ways to end up with the defaults: no store file at all, and a store whose use is not called
// for because the language is the fixture's RU and collecting is off.
TEST_F(LocaleText, WithoutStoreOrInRussianWithoutCollectingTheDefaultsStand)
{
    OpenLocaleStore(false); // no file: nothing is created
    EXPECT_FALSE(LocaleStoreOpen());
    EXPECT_EQ(GetLocaleText("system", 1, "Печать"), "Печать");
    EXPECT_FALSE(QFile::exists(storePath()));

    // From here the table does hold a differing text for id 1, so getting the default back proves
    // that the table was not consulted.
    createStore({"ru"});
    exec("insert into ru (module, string_id, text) values ('system', 1, 'Print')");
    OpenLocaleStore(false);
    EXPECT_TRUE(LocaleStoreOpen());
    EXPECT_FALSE(LocaleTranslationActive());
    EXPECT_EQ(GetLocaleText("system", 1, "Печать"), "Печать");
    EXPECT_EQ(GetLocaleText("system", 2, "Поиск"), "Поиск");
    // The one row is the test's own. The lookup of id 2, which has no row, added none.
    EXPECT_EQ(count("ru"), 1); // nothing recorded
}

// With collecting on, even Russian goes through the table: a missing text is inserted and a stored
// one replaces the default of the call.
TEST_F(LocaleText, CollectingInsertsMissingDefaultsAndReadsStoredTexts)
{
    createStore({"ru"});
    OpenLocaleStore(true);
    ASSERT_TRUE(LocaleTranslationActive());
    // Compared as a difference, so rows that the module may already have after opening do not
    // matter.
    const int before = count("ru", "module='system'");
    // The first call gives the default back untouched; only the recorded copy is changed.
    EXPECT_EQ(GetLocaleText("system", 500, "Строка 1\nон сказал \"да\""), "Строка 1\nон сказал \"да\"");
    EXPECT_EQ(GetLocaleText("system", 501, "   "), "   "); // blanks are never recorded
    EXPECT_EQ(count("ru", "module='system'"), before + 1);
    // The test reads through its own connection while the program's is still open, so the new row
    // must already be committed to be seen here.
    const auto row = exec("select text, origin from ru where module='system' and string_id=500");
    ASSERT_EQ(row.size(), 1);
    // The text column holds the one-line form, with # for a line break and an apostrophe for a
    // double quote, while origin keeps the default as it was passed.
    EXPECT_EQ(row[0][0].toString(), "Строка 1#он сказал 'да'");
    EXPECT_EQ(row[0][1].toString(), "Строка 1\nон сказал \"да\"");
    // Read back: the line break returns, the apostrophes stay.
    EXPECT_EQ(GetLocaleText("system", 500, "другое"), "Строка 1\nон сказал 'да'");
    // An entry with an empty text yields the default.
    exec("update ru set text='' where string_id=500");
    // The row was changed by another connection with the store open, and the next lookup already
    // follows it.
    EXPECT_EQ(GetLocaleText("system", 500, "по умолчанию"), "по умолчанию");
}

// The language changes while the store stays open, so each pass of the loop shows that the
// following lookups obey the new code without reopening.
TEST_F(LocaleText, LanguageCodeIsATableNameOnlyWhenPlainAndPresent)
{
    createStore({"en"});
    exec("insert into en (module, string_id, text) values ('system', 3, 'Search')");
    OpenLocaleStore(false);
    struct Case {
        const char *code;
        const char *expected;
    };
    const Case cases[] = {
        {"EN", "Search"},             // table names ignore letter case
        {"de", "Поиск"},              // no table: the defaults stand, nothing breaks
        {"", "Поиск"},                // no language configured
        {"en where 1=1 --", "Поиск"}, // never spliced into SQL
        {"en\"; drop table en; --", "Поиск"},
    };
    for (const Case &c : cases) {
        SetLocaleLanguage(QString::fromUtf8(c.code));
        EXPECT_EQ(GetLocaleText("system", 3, "Поиск"), QString::fromUtf8(c.expected)) << c.code;
        // Id 4 has no row, so the default is expected for each code. The lookup under EN also
        // inserts it, although the store was opened without collecting.
        EXPECT_EQ(GetLocaleText("system", 4, "Фильтр"), "Фильтр") << c.code;
    }
    EXPECT_EQ(count("en"), 2); // the table is intact and only the valid code recorded id 4
}

// Texts of components are found by module and string name instead of by number. The two text
// columns swap roles compared with GetLocaleText: here text keeps the default as passed and origin
// gets the one-line form.
TEST_F(LocaleText, ObjectTextsKeepTheDefaultInTextAndFillTheObjectType)
{
    createStore({"en"});
    exec("insert into en (module, string_nm, text) values ('Frm', 'lbName_Caption', 'Name')");
    SetLocaleLanguage("EN");
    OpenLocaleStore(false);
    EXPECT_EQ(GetLocaleObjText("Frm", "QLabel", "lbName_Caption", "Имя"), "Name");
    // The row was inserted without an object type; the lookup that found it filled in the class
    // name it was given.
    EXPECT_EQ(exec("select object_type from en where string_nm='lbName_Caption'")[0][0].toString(), "QLabel");
    EXPECT_EQ(GetLocaleObjText("Frm", "QLabel", "lbOther_Caption", "Две\nстроки \"x\""), "Две\nстроки \"x\"");
    const auto row =
        exec("select text, origin, object_type, string_id from en where string_nm='lbOther_Caption'");
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0][0].toString(), "Две\nстроки \"x\"");
    EXPECT_EQ(row[0][1].toString(), "Две#строки 'x'");
    EXPECT_EQ(row[0][2].toString(), "QLabel");
    // An entry recorded by name carries no number.
    EXPECT_TRUE(row[0][3].isNull());
}

namespace
{

// A window as the program builds them: every component carries its name.
struct SampleWindow {
    // Owns the widgets below through Qt's parent links, directly or by way of a group box or the
    // tab widget, so the raw pointers are valid only as long as this struct lives.
    QDialog form;
    QLabel *label;
    QPushButton *button;
    QComboBox *combo;
    QGroupBox *radio;
    QRadioButton *r1;
    QRadioButton *r2;
    QGroupBox *generated;
    QCheckBox *inner;
    QLineEdit *masked;
    QTabWidget *tabs;
    QAction *action;

    // The object names matter as much as the texts, because the store's keys are built from them:
    // the label lbName gives lbName_Caption.
    explicit SampleWindow(const QString &name)
    {
        form.setObjectName(name);
        form.setWindowTitle("Клиенты");
        label = new QLabel("Имя", &form);
        label->setObjectName("lbName");
        button = new QPushButton("Сохранить", &form);
        button->setObjectName("btSave");
        button->setToolTip("Сохранить изменения");
        combo = new QComboBox(&form);
        combo->setObjectName("cbKind");
        combo->addItems({"Наличные", "Карта"});
        radio = new QGroupBox("Режим", &form);
        radio->setObjectName("rgMode");
        r1 = new QRadioButton("Один", radio);
        r1->setObjectName("rbOne");
        r2 = new QRadioButton("Два", radio);
        r2->setObjectName("rbTwo");
        generated = new QGroupBox("Меню", &form);
        generated->setObjectName("itg_12");
        inner = new QCheckBox("Внутри", generated);
        inner->setObjectName("cbInner");
        masked = new QLineEdit(&form);
        masked->setObjectName("edDate");
        masked->setInputMask("99.99.9999");
        tabs = new QTabWidget(&form);
        tabs->setObjectName("pcPages");
        // Created without a parent; addTab hands it to the tab widget. The tab's title is later
        // stored under this page's name, not under that of the tab widget.
        auto *page = new QWidget;
        page->setObjectName("tsMain");
        tabs->addTab(page, "Главная");
        // The action is in no menu or toolbar. Being a child of the form is its only link to the
        // window, and that must be enough for it to be translated.
        action = new QAction("Удалить", &form);
        action->setObjectName("acDelete");
    }
};

} // namespace

// Goes through the full cycle: a first window records its Russian texts, the rows are translated
// by hand, and a fresh window takes the translations.
TEST_F(LocaleText, WindowCollectedInOneRunIsTranslatedInTheNext)
{
    createStore({"en"});
    SetLocaleLanguage("EN");
    // First run, collecting: every text of the window is recorded under the window's module.
    OpenLocaleStore(true);
    {
        SampleWindow w("ClientsFrm");
        TranslateComponent(LocaleModuleOf(w.form.objectName()), &w.form);
        EXPECT_EQ(w.label->text(), "Имя");
    }
    CloseLocaleStore();
    // SQLite's default order compares bytes, so capitals come before small letters and
    // ClientsFrm_Caption precedes acDelete_Caption in the expected list.
    auto keys = exec("select string_nm from en where module='ClientsFrm' order by string_nm");
    QStringList names;
    for (const auto &k : keys)
        names << k[0].toString();
    // The suffix tells which property was recorded: _Caption for a title or text, _Hint for a tool
    // tip, _Items for a list. The list is exact, so a component recorded by mistake fails the test
    // too.
    EXPECT_EQ(names, QStringList({"ClientsFrm_Caption", "acDelete_Caption", "btSave_Caption", "btSave_Hint",
                                  "cbInner_Caption", "cbKind_Items", "lbName_Caption", "rgMode_Caption",
                                  "rgMode_Items", "tsMain_Caption"}));
    // A generated item is skipped, its children are visited; radio buttons are the group's items; the mask
    // of an edit is no text.

    // The translator fills the texts.
    const QList<QPair<QString, QString>> texts = {
        {"ClientsFrm_Caption", "Clients"},   {"btSave_Caption", "Save"},
        {"btSave_Hint", "Save the changes"}, {"cbInner_Caption", "Inside"},
        {"cbKind_Items", "Cash#Card#"},      {"lbName_Caption", "Name"},
        {"rgMode_Caption", "Mode"},          {"rgMode_Items", "One#Two#"},
        {"tsMain_Caption", "Main"},          {"acDelete_Caption", "Delete"}};
    // In the item lists # ends each entry, so "Cash#Card#" stands for two items and not three.
    for (const auto &t : texts)
        exec("update en set text=? where string_nm=?", {t.second, t.first});

    // Next run: a second instance named with a suffix takes the same texts.
    OpenLocaleStore(false);
    // Built with the Russian texts again, so an English one can only come from the store.
    // LocaleModuleOf must drop the _2, as the rows are stored under ClientsFrm.
    SampleWindow w("ClientsFrm_2");
    TranslateComponent(LocaleModuleOf(w.form.objectName()), &w.form);
    EXPECT_EQ(w.form.windowTitle(), "Clients");
    EXPECT_EQ(w.label->text(), "Name");
    EXPECT_EQ(w.button->text(), "Save");
    EXPECT_EQ(w.button->toolTip(), "Save the changes");
    EXPECT_EQ(w.combo->itemText(0), "Cash");
    EXPECT_EQ(w.combo->itemText(1), "Card");
    EXPECT_EQ(w.radio->title(), "Mode");
    EXPECT_EQ(w.r1->text(), "One");
    EXPECT_EQ(w.r2->text(), "Two");
    EXPECT_EQ(w.generated->title(), "Меню");
    EXPECT_EQ(w.inner->text(), "Inside");
    EXPECT_EQ(w.tabs->tabText(0), "Main");
    EXPECT_EQ(w.action->text(), "Delete");
}

// Message texts are a process-wide list that TranslateMessages overwrites from the store.
// ResetMessages comes before each further pass so that it starts from the built-in Russian texts.
TEST_F(LocaleText, MessagesComeByNumberInRussianOrInTheStoresLanguage)
{
    EXPECT_EQ(MessageCount(), 146);
    // Numbers outside the list or in one of its gaps give an empty text.
    for (int missing : {999, 1003, 1013, 1019, 1032, 1060, 1075, 1091, 1107, 1183})
        EXPECT_EQ(GetMessageText(missing), "") << missing;
    EXPECT_EQ(GetMessageText(1000), "При установке программы не настроены параметры базы данных.");
    EXPECT_EQ(GetMessageText(1182), "Смена не открыта");
    // The leading blank belongs to the text and has to survive the trip through the store as well,
    // which is checked again after collecting.
    EXPECT_EQ(GetMessageText(1047), " Продолжить?");
    EXPECT_EQ(GetMessageText(1022), "Вы не имеете прав на эту операцию");
    EXPECT_EQ(GetMessageText(1054), "Сумма по чеку дает право на скидку в рамере ");

    // Collecting run in Russian: one entry per message, the texts unchanged.
    createStore({"ru", "en"});
    OpenLocaleStore(true);
    TranslateMessages();
    EXPECT_EQ(count("ru", "module='Tavernalink'"), 146);
    // Both bounds count: the numbers 1060 to 1091 are a gap, and collecting must not create empty
    // entries for it.
    EXPECT_EQ(count("ru", "module='Tavernalink' and string_id between 1060 and 1091"), 0);
    EXPECT_EQ(GetMessageText(1047), " Продолжить?");
    CloseLocaleStore();

    // Russian without collecting: no change.
    ResetMessages();
    OpenLocaleStore(false);
    TranslateMessages();
    EXPECT_EQ(GetMessageText(1007), "Вы хотите выйти из программы?");
    CloseLocaleStore();

    // A store with an English table.
    exec("insert into en (module, string_id, text) values ('Tavernalink', 1007, 'Quit the program?')");
    ResetMessages();
    SetLocaleLanguage("EN");
    OpenLocaleStore(false);
    TranslateMessages();
    EXPECT_EQ(GetMessageText(1007), "Quit the program?");
    EXPECT_EQ(GetMessageText(1022), "Вы не имеете прав на эту операцию"); // untranslated entries keep Russian
}
