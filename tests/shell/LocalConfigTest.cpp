/*
 * Checks the workstation settings form, from its plain value mappings up to keyboard use on a
 * desktop. The mapping test needs no form; the fixture tests build one over a loaded store and a
 * temporary database, edit fields, click buttons and read the result back. A saved value may land
 * in the store's rows, in the cfg_parameters table or in config.ini, and each has its own reader
 * here. The desktop test repeats the fixture's setup by hand because it works through a driver.
 */
#include "shell/LocalConfig.h"
#include "core/IniFile.h"
#include "core/PrgSettings.h"
#include "core/ProgramFolder.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "shell/LocalConfigValues.h"
#include "shell/ShellMessages.h"
#include "tests/support/Desktop.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDatabase.h"
#include "tests/uikit/TouchTestUtil.h"
#include "uikit/eDbGrid.h"
#include "uikit/eEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace ConfigValues;

// The two directions of a map are checked separately because they need not be inverse: the unknown
// mode "other" gives key 0, and key 0 gives an empty text, so what is saved differs from what was
// read.
TEST(ConfigValues, MapsBetweenSettingsAndKeys)
{
    // value -> key -> saved value
    const struct {
        const ValueMap &map;
        const char *value;
        int key;
        const char *saved;
    } cases[] = {
        {PrintMode(), "Fiscal", 2, "Fiscal"},
        {PrintMode(), "standard", 0, ""}, // letter case matters: shown as none, saved empty
        {PrintMode(), "Double", 3, "Double"},
        {NewCheckMode(), "Hotel", 9, "Hotel"},
        {NewCheckMode(), "TableChoice", 1, "TableChoice"},
        {NewCheckMode(), "other", 0, ""},
        {CloseCheckMode(), "Cash", 3, "Cash"},
        {ShowClientInfo(), "No", 0, ""},
        {ShowClientInfo(), "CheckReservation", 3, "CheckReservation"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.map.keyOf(c.value), c.key) << c.value;
        EXPECT_EQ(c.map.valueOf(c.key), QString::fromLatin1(c.saved)) << c.value;
    }
    // Model keys are positions counted from 1, so key 9 is element 8 of the list. Key 0 means no
    // such model, and a different letter case is enough for that.
    EXPECT_EQ(PrinterModelKey("Mini500"), 9);
    EXPECT_EQ(PrinterModels()[PrinterModelKey("Mini500") - 1], "Mini500");
    EXPECT_EQ(PrinterModelKey("mini500"), 0);
    // Control modes: 2 shows the third line; a cleared editor saves 0, never -1.
    EXPECT_EQ(CtrlModeLines()[CtrlModeKey(2) - 1], "запрет");
    // Keys count lines from 1 while the saved modes count from 0, so key "3" saves "2".
    EXPECT_EQ(CtrlModeValue("3"), "2");
    EXPECT_EQ(CtrlModeValue("0"), "0");
    EXPECT_EQ(CtrlModeValue(""), "0");
    EXPECT_EQ(TableChoiceKey("Graphic"), 1);
    EXPECT_EQ(TableChoiceKey("List"), 2);
    // A line can have a key of its own and still be saved as an empty text: "List" reads as key 2,
    // and key 2 saves "". The first assortment order below does the same.
    EXPECT_EQ(TableChoiceValue(2), "");
    EXPECT_EQ(AssortOrderKey("onArticle"), 2);
    EXPECT_EQ(AssortOrderValue(1), "");
    EXPECT_EQ(AssortOrderValue(2), "onArticle");
    // An empty type takes the first line, so it is written back as ROUND and does not stay empty.
    EXPECT_EQ(RoundTypeKey(""), 1);
    EXPECT_EQ(RoundTypeValue(RoundTypeKey("")), "ROUND");
    EXPECT_EQ(RoundTypeValue(RoundTypeKey("TRUNC")), "TRUNC");
    // Splits each attribute from 0 to 3 into its card and barcode bits and joins them again, which
    // covers every combination of two bits.
    for (int attr = 0; attr < 4; ++attr)
        EXPECT_EQ(PortAttr(CardsBit(attr), BarcodeBit(attr)), attr);
    // A login of blanks counts as empty and becomes the given word in upper case; an empty
    // password then follows in lower case. A password that is filled in stays as it is.
    EXPECT_EQ(CashLogin("  ", "cashier"), "CASHIER");
    EXPECT_EQ(CashPasswordFor("", CashLogin("", "cashier")), "cashier");
    EXPECT_EQ(CashPasswordFor("x", "A"), "x");

    // The texts stand for templates the user wrote. An unknown type must return false and leave
    // them alone; a known one overwrites them. Type names are matched with their letter case, so
    // "ske" is unknown although "SKE" is not.
    QString start = "mine", stop = "mine", check = "mine";
    EXPECT_FALSE(CommutatorPreset("Other", start, stop, check));
    EXPECT_EQ(start, "mine");
    EXPECT_TRUE(CommutatorPreset("POS.UA, Mitec", start, stop, check));
    EXPECT_TRUE(start.startsWith("#(164)"));
    EXPECT_TRUE(CommutatorPreset("SKE", start, stop, check));
    EXPECT_TRUE(check.startsWith("AT DEV"));
    EXPECT_FALSE(CommutatorPreset("ske", start, stop, check));
}

namespace
{

// Gives each test its own database, program folder and settings store. The form is left to open()
// and not made in SetUp, so that a test can first put in place the settings the form is to show.
struct SettingsForm : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    TeProgramSettings store;
    std::unique_ptr<TLocalConfigFrm> f;
    // Counts calls of the form's reload hook: one for a save that went through, none for a save
    // that failed.
    int reloaded = 0;

    void SetUp() override
    {
        setProgramFolder(dir.path());
        Settings::ResetSettingValues();
        Settings::WorkStationID = 1;
        store.Loaded();
        store.Open();
        ASSERT_TRUE(store.LoadSettings());
        // Set again after loading, so the tests run as workstation 1 whatever LoadSettings() put
        // there.
        Settings::WorkStationID = 1;
    }
    void TearDown() override
    {
        // The form keeps a pointer to the store and works with the settings, so it goes before
        // they are reset.
        f.reset();
        setProgramFolder(QString());
        Settings::ResetSettingValues();
    }
    void open()
    {
        // A second call replaces the form, but the old one is destroyed only after the new one is
        // constructed. The store and the hooks are set before show(), so they are in place when
        // the form appears.
        f = std::make_unique<TLocalConfigFrm>();
        f->store = &store;
        f->printerNames = [] { return QStringList{"Kitchen", "Bar"}; };
        f->reloadSettings = [this] { ++reloaded; };
        f->show();
        QTest::qWait(0);
    }
    QString stored(const QString &key)
    {
        for (const auto &r : store.rows())
            if (r.name == key)
                return r.value;
        // Differs from an empty text, so a key with no row cannot pass for one saved empty.
        return "<missing>";
    }
    // Reads the table directly, past the form and the store; a name without a row gives an invalid
    // QVariant.
    QVariant param(const QString &name)
    {
        const auto row =
            Db::SelectOne("select param_value from cfg_parameters where param_name = :n", {{"n", name}});
        return row ? row->value("param_value") : QVariant();
    }
    void shot(const char *file)
    {
        // Pictures are taken only when the variable names a folder; otherwise this does nothing
        // and the tests run the same.
        const QString out = qEnvironmentVariable("TL_SCREENSHOT_DIR");
        if (!out.isEmpty())
            f->grab().save(QDir(out).filePath(QString::fromLatin1(file)));
    }
};

} // namespace

TEST_F(SettingsForm, FillsShowsPagesAndSavesEveryValue)
{
    // These have to be set before open(), since the form is filled from them. The rounding type is
    // different: it belongs to the whole database and is put into its table.
    Settings::PrintMode = "standard";
    Settings::CashPrinter = "Mini500";
    Settings::WorkSchCtrlMode = 2;
    Settings::CashPort = 0;
    Settings::CommutatorType = "SKE";
    Settings::CnlStartCmd = "MY START";
    Db::Exec("update or insert into cfg_parameters (param_name, param_value) values ('ROUND TYPE', 'TRUNC') "
             "matching (param_name)");
    open();
    EXPECT_TRUE(f->plPrint->isVisible());
    EXPECT_FALSE(f->btSave->isVisible());
    EXPECT_EQ(f->keyOf("edPrintMode"), 0);
    EXPECT_EQ(f->keyOf("edPrinterName"), 9);
    EXPECT_EQ(f->cmb("edWorkSchCtrlMode")->currentText(), "запрет");
    // Port 0 is shown as an empty field, and the save below stores it as an empty text too.
    EXPECT_EQ(f->ed("edPrinterPortNum")->text(), "");
    EXPECT_EQ(f->keyOf("edRoundType"), 2);
    EXPECT_EQ(f->ed("edPaymentFormula")->text(), "(:SUM_DOC-:SUM_SERV)*:PAY_PRC/100+:SUM_SERV");
    EXPECT_EQ(f->ed("edRoundDig")->text(), "2");
    // Customised templates survive the filling of the form.
    EXPECT_EQ(f->ed("edCnlStartCmd")->text(), "MY START");
    EXPECT_EQ(f->ed("edCashPassword")->echoMode(), QLineEdit::Password);

    // Pages: the special-equipment node hides every page; its children show theirs.
    f->btConfig->click();
    EXPECT_TRUE(f->btSave->isVisible());
    EXPECT_TRUE(f->pagePanels["plMain"]->isVisible());
    shot("workstation-settings.png");
    QTreeWidgetItem *special = f->trParamGroups->topLevelItem(5);
    // The node is taken by position, so its caption is checked before its children are used.
    ASSERT_EQ(special->text(0), ShellMessage(1173));
    f->trParamGroups->setCurrentItem(special);
    EXPECT_EQ(f->pageStack->currentIndex(), 0);
    f->trParamGroups->setCurrentItem(special->child(2));
    EXPECT_TRUE(f->pagePanels["plCommutator"]->isVisible());
    // A type the user chooses brings its templates.
    QComboBox *type = f->cmb("edCommutatorType");
    type->setCurrentIndex(1);
    // Setting the index from code does not emit textActivated(), which Qt sends only for a user's
    // choice, so it is emitted by hand. The templates hang on that signal, and filling the form
    // can therefore leave "MY START" alone.
    emit type->textActivated(type->currentText());
    EXPECT_TRUE(f->ed("edCnlStartCmd")->text().startsWith("#(164)"));
    shot("workstation-settings-commutator.png");

    // Save: maps, cleared control mode, empty login, database-wide parameters.
    f->setKey("edWorkSchCtrlMode", 0);
    f->setKey("edPrintMode", 3);
    f->ed("edCashLogin")->clear();
    f->ed("edCashPassword")->clear();
    f->ed("edDBID")->setText("7");
    f->setKey("edRoundType", 1);
    // The spaces around the letter are there to be trimmed: the table must hold "Б" alone.
    f->ed("edDefaultTaxGroup")->setText(" Б ");
    f->btSave->click();
    EXPECT_EQ(reloaded, 1);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(stored("PrintMode"), "Double");
    EXPECT_EQ(stored("CashPrinter"), "Mini500");
    EXPECT_EQ(stored("WorkSchCtrlMode"), "0");
    EXPECT_EQ(stored("CashPort"), "");
    // Both fields were cleared, so the built-in word takes their place, in upper case as the login
    // and in lower case as the password.
    EXPECT_EQ(stored("CashUserName"), BuiltInCashWord().toUpper());
    EXPECT_EQ(stored("CashPassword"), BuiltInCashWord().toLower());
    EXPECT_EQ(stored("CnlStartCmd"), "#(164)#(13)#(?)#(1)");
    EXPECT_EQ(param("DB_ID").toString(), "7");
    EXPECT_EQ(param("ROUND TYPE").toString(), "ROUND");
    // Nobody touched this field; saving the other parameters must not change the formula.
    EXPECT_EQ(param("PAYMENT FORMULA").toString(), "(:SUM_DOC-:SUM_SERV)*:PAY_PRC/100+:SUM_SERV");
    EXPECT_EQ(param("DEFAULT TAX GROUP").toString(), "Б");
}

// Several halls and a script file name are no single lookup key: saving the form unchanged keeps them,
// and choosing a key in their place stores that key.
TEST_F(SettingsForm, SavingUnchangedKeepsSeveralHallsAndAScriptName)
{
    struct Case {
        const char *hall, *exportOperation;
    };
    // Three kinds of value: ones that are no single key, ones that are, and empty ones. Each round
    // sets the settings anew and opens a new form, so nothing typed in one round reaches the next.
    for (const Case c : {Case{"1;2", "demo_exchange.dbf"}, Case{"2", "0"}, Case{"", ""}}) {
        Settings::HallID = c.hall;
        Settings::ExportOperation = c.exportOperation;
        open();
        if (QString(c.hall) == "1;2")
            EXPECT_EQ(f->cmb("edHallId")->currentText(), "Основной зал; Терраса");
        f->btConfig->click();
        f->btSave->click();
        ASSERT_FALSE(f->isVisible()) << c.hall;
        // An empty setting is saved as "0", the key for nothing chosen; the others must come back
        // character for character.
        EXPECT_EQ(stored("HallID"), QString(c.hall).isEmpty() ? "0" : c.hall);
        EXPECT_EQ(stored("ExportOperation"), QString(c.exportOperation).isEmpty() ? "0" : c.exportOperation);
    }
    Settings::HallID = "1;2";
    open();
    f->btConfig->click();
    // Choosing hall 2 replaces the whole list, so "1;2" becomes "2" and not a longer list.
    f->setKey("edHallId", 2);
    f->btSave->click();
    EXPECT_EQ(stored("HallID"), "2");
}

// A skin chosen from a folder other than the program's "skins" stays through a save that did not change it
// (its folder's skins are offered, it shown chosen); so does one whose file is gone. A skin chosen in the
// list is saved.
TEST_F(SettingsForm, SavingKeepsASkinFromAnotherFolderUnlessAnotherIsChosen)
{
    QDir(dir.path()).mkpath("skins");
    QDir(dir.path()).mkpath("elsewhere");
    for (const char *file : {"skins/Blue.qss", "elsewhere/Green.qss", "elsewhere/Red.qss"}) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("QWidget { }");
    }
    const QString green = dir.filePath("elsewhere/Green.qss");
    const QString gone = dir.filePath("elsewhere/Gone.qss");
    auto savedSkin = [this] {
        return TIniFile(dir.filePath("config.ini")).readString("System", "SkinName", "<none>");
    };
    auto saveThroughTheForm = [this] {
        QTest::mouseClick(f->btConfig, Qt::LeftButton);
        QTest::mouseClick(f->btSave, Qt::LeftButton);
        ASSERT_FALSE(f->isVisible()) << boxes.lastText().toStdString();
    };
    for (const QString &skin : {green, gone}) {
        Settings::SkinName = skin;
        open();
        // The missing file has no line of its own, so the list shows its first line instead. The
        // saved path must still be the missing one, which means the save cannot simply take what
        // the list shows.
        EXPECT_EQ(f->ComboBox1->currentText(), skin == green ? "Green" : "Выбор папки...");
        saveThroughTheForm();
        EXPECT_EQ(savedSkin(), skin);
    }

    Settings::SkinName = green;
    open();
    QTest::mouseClick(f->btConfig, Qt::LeftButton);
    f->ComboBox1->setFocus();
    QTest::keyClick(f->ComboBox1, Qt::Key_Down); // the next line: Red
    EXPECT_EQ(f->ComboBox1->currentText(), "Red");
    QTest::mouseClick(f->btSave, Qt::LeftButton);
    EXPECT_EQ(savedSkin(), dir.filePath("elsewhere/Red.qss"));
    // A style sheet belongs to the whole application and would outlive this test.
    qApp->setStyleSheet(QString());
}

TEST_F(SettingsForm, AFailedSaveShowsTheErrorAndKeepsTheFormOpen)
{
    open();
    f->btConfig->click();
    // Remembered to compare with after both failures; the editor holds 99 from here on, so a
    // parameter step that went through would show.
    const QVariant dbId = param("DB_ID");
    f->ed("edDBID")->setText("99");
    // A closed store makes the first step of the save fail.
    store.Close();
    f->btSave->click();
    EXPECT_EQ(reloaded, 0);
    EXPECT_TRUE(f->isVisible());
    ASSERT_FALSE(boxes.shown().empty());
    EXPECT_EQ(param("DB_ID"), dbId); // the database step was not reached

    // Half-way: the store is written, the database refuses its parameters. The error is shown, the form
    // stays open, the store keeps what was written and no parameter row is half written.
    store.Open();
    // The terminator is switched to ^ so that the semicolons inside the trigger do not end its
    // statement. The trigger refuses only the ROUND TYPE row, so DB_ID staying unchanged shows
    // that the parameters are saved together or not at all.
    db.exec("create exception e_cfg 'parameters refused';\n"
            "set term ^ ;\ncreate trigger t_cfg for cfg_parameters before insert or update as begin "
            "if (new.param_name = 'ROUND TYPE') then exception e_cfg; end^\nset term ; ^\n");
    // Emptied so that the text checked below comes from this save and not from the earlier
    // failure.
    boxes.clear();
    f->ed("edWorkDayTimeStart")->setText("6:15");
    f->btSave->click();
    EXPECT_EQ(reloaded, 0);
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(boxes.lastText().contains("parameters refused")) << boxes.lastText().toStdString();
    EXPECT_EQ(stored("WorkDayTimeStart"), "6:15");
    EXPECT_EQ(param("DB_ID"), dbId);
    // With the trigger gone nothing would refuse a save, so the last check depends on the close
    // button alone.
    db.exec("drop trigger t_cfg;");

    // The close button saves nothing.
    boxes.clear();
    f->ed("edWorkDayTimeStart")->setText("5:30");
    f->btClose->click();
    EXPECT_NE(stored("WorkDayTimeStart"), "5:30");
}

TEST_F(SettingsForm, PrintersGridRowsBelongToTheWorkstation)
{
    open();
    const int before = f->qrCfgPrinters.rowCount();
    f->qrCfgPrinters.Append();
    f->qrCfgPrinters.FieldByName("OPERATION")->setValue(2);
    // A wrong workstation on purpose: the row must come out of Post() with 1, the current one.
    f->qrCfgPrinters.FieldByName("WS_ID")->setValue(9);
    f->qrCfgPrinters.FieldByName("REPORT_ID")->setValue(3);
    f->qrCfgPrinters.FieldByName("PRINTER_NAME")->setValue("Bar");
    f->qrCfgPrinters.Post();
    const auto rows = Db::Select("select ws_id from dict_ws_printers where printer_name = 'Bar'");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("ws_id").toInt(), 1);
    // Reopening reads the rows from the database again, so the count proves that the new row is
    // stored and that the grid's query selects it.
    f->qrCfgPrinters.Close();
    f->qrCfgPrinters.Open();
    EXPECT_EQ(f->qrCfgPrinters.rowCount(), before + 1);
    shot("workstation-printers.png");
    // Destroys the form while its workstation number still holds; open() alone would keep it until
    // the next form is built.
    f.reset();

    // Workstation 0: nothing prepared, nothing shown.
    Settings::WorkStationID = 0;
    open();
    EXPECT_EQ(f->qrCfgPrinters.rowCount(), 0);
}

// "Стартовая группа" offers the groups the workstation sells: not a group it does not sell, nor the group of
// cash operations (even where it was once linked to the workstation).
TEST_F(SettingsForm, TheStartGroupListOffersTheGroupsTheWorkstationSells)
{
    Db::Exec("insert into dict_groups (id, name, parent_id, attributes, tax_group) values (60, 'Склад', null, 0, "
             "'А')");
    // Group 50 gets a link and group 60 gets none, so each is left out for a different reason.
    Db::Exec("insert into dict_ws_groups (id, ws_id, grp_id) values (90, 1, 50)");
    open();
    QComboBox *start = f->cmb("edRootGrpId");
    QStringList offered;
    for (int i = 0; i < start->count(); ++i)
        offered << start->itemText(i);
    // The list begins with an empty line, for no start group, and the names follow in alphabetical
    // order.
    EXPECT_EQ(offered, (QStringList{"", "Бар", "Бильярд", "Горячие блюда", "Меню", "Напитки", "Услуги"}));
}

// The report form of a printer is chosen in the report catalogue: its list leaves the folders out, and a
// folder chosen in the catalogue's tree is refused with its name.
TEST_F(SettingsForm, ReportFormIsAReportOfTheCatalogueNotAFolder)
{
    open();
    TeDBGrid *g = f->Cfg_Printing_gr;
    TeColumn *c = g->FindColumn("REPORT_NAME");
    ASSERT_TRUE(c && c->eEditor);
    EXPECT_EQ(c->RefDescr.RefObjId, 777);
    QStringList offered;
    // Runs the column's own filter as a query, so the rule is tested without opening the catalogue
    // window.
    for (const DbRow &r :
         Db::Select("select name from rep_items where " + c->RefDescr.Filter + " order by id"))
        offered << r.value("name").toString();
    EXPECT_TRUE(offered.contains("Счет"));
    EXPECT_FALSE(offered.contains("Документы"));
    EXPECT_FALSE(offered.contains("Отчеты"));
    boxes.clear();
    // The key is set before the test of the text, as a choice in the catalogue would leave it; key
    // 1 goes with the folder named below.
    c->eEditor->RefDescr.KeyValue = "1";
    EXPECT_FALSE(g->TestVal(c, QString("Документы")));
    EXPECT_EQ(boxes.lastText(), "\"Документы\" - папка каталога отчетов. Выберите форму отчета.");
}

// The printers grid is edited by its buttons, keys, a double click and its popup menu; its department
// column offers departments only.
TEST_F(SettingsForm, PrintersGridIsEditableAndOffersDepartmentsOnly)
{
    // Gives the grid a row, without which editing and the double click would have nothing to act
    // on.
    Db::Exec("insert into dict_ws_printers (id, operation, printer_name, ws_id, report_id) "
             "values (900, 1, 'Kitchen', 1, 3)");
    open();
    TeDBGrid *g = f->Cfg_Printing_gr;
    ASSERT_GT(f->qrCfgPrinters.rowCount(), 0);
    int cards = 0;
    // The hook takes the place of the card's modal run, which would wait for a person. It is
    // static and so shared by all grids.
    TeDBGrid::CardExecHook = [&cards](TeGridCardFrm *card) {
        ++cards;
        card->ClickCancel();
    };
    const struct {
        const char *how;
        std::function<void()> act;
    } ways[] = {
        {"вставить", [&] { QTest::mouseClick(f->btInsert, Qt::LeftButton); }},
        {"редактировать", [&] { QTest::mouseClick(f->btEdit, Qt::LeftButton); }},
        {"Space", [&] { g->setFocus(); QTest::keyClick(g, Qt::Key_Space); }},
        {"Insert", [&] { g->setFocus(); QTest::keyClick(g, Qt::Key_Insert); }},
        {"double click",
         [&] {
             QTest::mouseDClick(g->viewport(), Qt::LeftButton, {},
                                g->visualRect(g->model()->index(0, 1)).center());
             QCoreApplication::processEvents();
         }},
    };
    for (const auto &w : ways) {
        // The counter runs on through all the ways, so each compares with its value just before
        // its own action.
        const int before = cards;
        w.act();
        // A new row opens the card; a row is edited in its cell, which Escape leaves.
        EXPECT_TRUE(cards > before || (g->State & stIsEdit)) << w.how;
        if (g->State & stIsEdit) {
            // The key goes to the widget with the focus, which is the cell's editor and not the
            // grid; the events are then processed so that editing has ended before the state is
            // checked.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCoreApplication::processEvents();
        }
        // The next way has to start outside editing, so a grid still in that state ends the test.
        ASSERT_FALSE(g->State & stIsEdit) << w.how;
    }
    // The hook refers to a local counter and would outlive it, so it is removed before the test
    // returns.
    TeDBGrid::CardExecHook = nullptr;
    bool menuShown = false;
    // Stands in for showing the menu, which would block; it only notes whether there was anything
    // in it.
    TeDBGrid::PopupExecHook = [&menuShown](QMenu *menu, const QPoint &) { menuShown = !menu->isEmpty(); };
    QTest::mouseClick(g->viewport(), Qt::RightButton, {}, g->visualRect(g->model()->index(0, 1)).center());
    TeDBGrid::PopupExecHook = nullptr;
    EXPECT_TRUE(menuShown);

    TeColumn *dep = g->FindColumn("DEPARTMENT_NAME");
    ASSERT_TRUE(dep);
    EXPECT_TRUE(dep->EditAttr & EditAttr::RefWindow);
    EXPECT_EQ(dep->RefDescr.RefObjId, 3);
    const auto offered = Db::Select("select name from dict_partners where " + dep->RefDescr.Filter);
    // Checked first, since two empty results would also agree on their size.
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(offered.size(),
              Db::SelectOne("select count(*) as n from dict_partners where attr_department = 1")->value("n").toInt());
}

// With no print server the printer button of a new printer line says that no printer can be offered; the
// card stays open for a name typed by hand.
TEST_F(SettingsForm, ThePrinterButtonOfANewLineSaysSoWithoutAPrintServer)
{
    // Gives an empty value both for an unset variable and for an empty one; the restoring code
    // unsets it in either case.
    const QByteArray savedServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", dir.filePath("no-print-server.sock").toLocal8Bit());
    // Puts the variable back in a destructor, so later tests get it back even when an assertion
    // leaves this one early.
    struct Restore {
        QByteArray value;
        ~Restore()
        {
            if (value.isEmpty())
                qunsetenv("CUPS_SERVER");
            else
                qputenv("CUPS_SERVER", value);
        }
    } restore{savedServer};
    // The form as the program opens it: the printers offered are the print server's.
    f = std::make_unique<TLocalConfigFrm>();
    f->store = &store;
    f->show();
    QTest::qWait(0);
    QString told;
    bool cardStayed = false;
    // Has to be arranged before the click on the insert button, because that click runs the card
    // and returns only once it is closed. The findings are kept in outer variables for the checks
    // that follow.
    WhenModal([&](QWidget *card) {
        auto *ed = card->findChild<TeEdit *>("PRINTER_NAMEEditor");
        if (!ed) {
            ADD_FAILURE() << "no printer field on the card";
        } else {
            QTest::mouseClick(ed, Qt::LeftButton, {}, ed->ButtonRect().center());
            told = boxes.lastText();
            cardStayed = card->isVisible();
        }
        // Queued, so the card closes after this function has finished with it.
        QMetaObject::invokeMethod(card, "reject", Qt::QueuedConnection);
    });
    const int before = f->qrCfgPrinters.rowCount();
    QTest::mouseClick(f->btInsert, Qt::LeftButton);
    EXPECT_EQ(told, "Нет ни одного принтера: сервер печати не отвечает или в нем не установлено принтеров. "
                    "Имя принтера можно ввести вручную.");
    EXPECT_TRUE(cardStayed);
    // A card that was cancelled must not leave its new row in the grid.
    EXPECT_EQ(f->qrCfgPrinters.rowCount(), before);
}

TEST_F(SettingsForm, DataDeletionNeedsAWholeDateOrASecondYesForAllDates)
{
    open();
    f->btConfig->click();
    // One day that ended in 2020 serves as the probe: 1 means it is still there, 0 that it was
    // deleted.
    Db::Exec("insert into jrn_work_days (id, date_start, date_stop, wallet_id) "
             "values (901, '2020-01-01 10:00', '2020-01-01 22:00', 1)");
    auto days = [] {
        return Db::SelectOne("select count(*) as n from jrn_work_days where id = 901")->value("n");
    };

    for (const char *partial : {"12.05.", "12.05.20", "12..2020", "x"}) {
        boxes.clear();
        f->ed("edDeleteDate")->setText(partial);
        f->btDeleteData->click();
        // Exactly one box: the refusal, with no question after it that an answer could turn into a
        // deletion.
        ASSERT_EQ(boxes.shown().size(), 1u) << partial;
        EXPECT_NE(boxes.lastText(), ShellMessage(1164)) << partial; // refused before the question
        EXPECT_EQ(days().toInt(), 1);
    }

    boxes.clear();
    f->ed("edDeleteDate")->clear();
    // Answers are used in the order given. An empty date means all dates and brings two questions,
    // so the second answer, No, must keep the day.
    boxes.answer(QMessageBox::Yes);
    boxes.answer(QMessageBox::No);
    f->btDeleteData->click();
    EXPECT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(days().toInt(), 1);

    boxes.clear();
    // The probe day lies before this date, so it goes. One Yes is enough here, because a whole
    // date brings no second question.
    f->ed("edDeleteDate")->setText("01.01.2021");
    boxes.answer(QMessageBox::Yes);
    f->btDeleteData->click();
    EXPECT_EQ(boxes.lastText(), ShellMessage(1014));
    EXPECT_EQ(days().toInt(), 0);
}

namespace
{

using D = DesktopDriver;

// Empty when no window is modal or when the modal one is not a message box, so a wait on its text
// simply goes on.
QString modalText()
{
    auto *box = qobject_cast<QMessageBox *>(D::activeModal());
    return box ? box->text() : QString();
}

// Opens the skin list and takes its first line ("Выбор папки...") with the keyboard, as a person does whether
// or not that line is the one shown; then gives the folder dialog the folder.
void chooseSkinFolder(DesktopDriver &d, const QString &folder)
{
    ASSERT_TRUE(d.click([] { return D::child(D::window("LocalConfigFrm"), "ComboBox1"); }));
    // Moves to the first line wherever the list stood; Return then chooses it even if it was
    // already the current one.
    ASSERT_TRUE(d.key("Home"));
    ASSERT_TRUE(d.key("Return"));
    ASSERT_TRUE(d.waitFor([] {
        return D::activeModal() && D::activeModal()->objectName() == "dlgSkinFolder";
    })) << "no folder dialog";
    ASSERT_TRUE(d.click([] { return D::child(D::activeModal(), "fileNameEdit"); }));
    // Selects what the field holds, so the typed folder replaces it and is not added to it.
    ASSERT_TRUE(d.key("ctrl+a"));
    ASSERT_TRUE(d.typeText(folder));
    ASSERT_TRUE(d.key("Escape")); // the completer's list, when it shows
    // Makes sure Escape closed at most the completer's list and the folder dialog is still there
    // to take Return.
    ASSERT_TRUE(
        d.waitFor([] { return D::activeModal() && D::activeModal()->objectName() == "dlgSkinFolder"; }));
    ASSERT_TRUE(d.key("Return"));
}

} // namespace

// On a fresh installation (no skins beside the program) the skin list's first line is the only one and is
// shown chosen; choosing it opens the folder dialog all the same. A folder without skins is refused with a
// message and nothing is saved; a folder with skins offers them and its first becomes the skin saved.
TEST(SkinChoiceDesk, TheFirstLineOpensTheFolderDialogWhenShownAndAFolderWithoutSkinsIsRefused)
{
    // The body goes on only where this returns true. The text repeats the suite and test name, so
    // a renamed test needs it changed as well.
    if (!RunOnDesktop(
            "SkinChoiceDesk.TheFirstLineOpensTheFolderDialogWhenShownAndAFolderWithoutSkinsIsRefused"))
        return;
    TempDatabase db{TempDatabase::SchemaAndDemo};
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    // One folder without skins and one with a single skin, for the refusal and for the choice.
    ASSERT_TRUE(QDir(dir.path()).mkpath("empty") && QDir(dir.path()).mkpath("looks"));
    {
        QFile sheet(dir.filePath("looks/Blue.qss"));
        ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
        sheet.write("QWidget { }");
    }
    Settings::ResetSettingValues();
    Settings::WorkStationID = 1;
    TeProgramSettings store;
    store.Loaded();
    store.Open();
    ASSERT_TRUE(store.LoadSettings());
    Settings::WorkStationID = 1;
    std::unique_ptr<TLocalConfigFrm> f;
    auto open = [&] {
        f = std::make_unique<TLocalConfigFrm>();
        f->store = &store;
        f->printerNames = [] { return QStringList{"Kitchen"}; };
        f->show();
    };
    const QString ini = dir.filePath("config.ini");
    auto skinSaved = [&] { return TIniFile(ini).readString("System", "SkinName", "<none>"); };

    open();
    DesktopDriver driver;
    driver.run([&](DesktopDriver &d) {
        ASSERT_TRUE(d.click([] { return D::child(D::window("LocalConfigFrm"), "btConfig"); }));
        // The folder line stands alone, so it is also the current one; this is the case in which
        // choosing it changes no index. Values read from the form go through gui().
        ASSERT_EQ(d.gui<int>([&] { return f->ComboBox1->count(); }), 1);
        chooseSkinFolder(d, dir.filePath("empty"));
        ASSERT_TRUE(d.waitFor([] { return modalText().contains("нет файлов оформления"); }))
            << modalText().toStdString();
        ASSERT_TRUE(d.key("Return"));
        // The message has to be gone before the form can take the next click.
        ASSERT_TRUE(d.waitFor([] { return !D::activeModal(); }));
        EXPECT_EQ(d.gui<QString>([&] { return f->ComboBox1->currentText(); }), "Выбор папки...");
        ASSERT_TRUE(d.click([] { return D::child(D::window("LocalConfigFrm"), "btSave"); }));
        // Waits until the form has closed, so that the save is over before config.ini is read.
        ASSERT_TRUE(d.waitFor([] { return !D::window("LocalConfigFrm"); }));
    });
    EXPECT_EQ(skinSaved(), "<none>") << "a refused folder saves no skin";

    open();
    driver.run([&](DesktopDriver &d) {
        ASSERT_TRUE(d.click([] { return D::child(D::window("LocalConfigFrm"), "btConfig"); }));
        chooseSkinFolder(d, dir.filePath("looks"));
        // Nobody picks a line here: the first skin of the chosen folder has to become current by
        // itself.
        ASSERT_TRUE(d.waitFor([&] { return f->ComboBox1->currentText() == "Blue"; }))
            << d.gui<QString>([&] { return f->ComboBox1->currentText(); }).toStdString();
        ASSERT_TRUE(d.click([] { return D::child(D::window("LocalConfigFrm"), "btSave"); }));
        ASSERT_TRUE(d.waitFor([] { return !D::window("LocalConfigFrm"); }));
    });
    EXPECT_EQ(skinSaved(), dir.filePath("looks/Blue.qss"));
    // The form goes before the program folder and the settings it works with are reset.
    f.reset();
    qApp->setStyleSheet(QString());
    setProgramFolder(QString());
    Settings::ResetSettingValues();
}
