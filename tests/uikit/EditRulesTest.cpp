// The value editor's statements, conditions, masks and placements, and its per-kind rules, without
// a database.
#include "tests/uikit/GridTestSupport.h"
#include "tests/uikit/TouchTestUtil.h"

#include "core/GeneralUtils.h"
#include "uikit/eEdit.h"
#include "uikit/eStEdit.h"

#include <QCalendarWidget>
#include <QColorDialog>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Describes a lookup into DICT_GROUPS keyed by ID. By default it displays NAME and has no filter,
// so a test passes only the part it varies.
TeRefDescr groups(const QString &result = "NAME", const QString &filter = QString())
{
    TeRefDescr r;
    r.TableName = "DICT_GROUPS";
    r.KeyFields = "ID";
    r.ResultField = result;
    r.Filter = filter;
    return r;
}

// Keeps a running depth of open parentheses. The depth must not dip below zero on the way and must
// end at zero. Parentheses inside quoted SQL text would be counted too.
bool balanced(const QString &s)
{
    int depth = 0;
    for (QChar c : s) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        // A final depth of zero is not enough: ")(" sums to zero, yet its first character already
        // closes something that was never opened.
        if (depth < 0)
            return false;
    }
    return depth == 0;
}

// The program's formats as the venue has them, for the length of a test.
struct RussianFormats {
    // The member initializer runs before the constructor body, so this holds the settings as they
    // were before the change, ready for the destructor.
    FormatSettings saved = ProgramFormatSettings();
    RussianFormats()
    {
        FormatSettings fs = saved;
        fs.shortDateFormat = "dd.MM.yyyy";
        fs.dateSeparator = '.';
        fs.decimalSeparator = ',';
        SetProgramFormatSettings(fs);
    }
    // Restoring in the destructor also covers a test that leaves early through an ASSERT, so later
    // tests do not inherit these formats.
    ~RussianFormats() { SetProgramFormatSettings(saved); }
};
} // namespace

// Pins the exact text of each statement, including parameter names (:Key in one, :par in the
// others) and the tbl alias that only the key statement carries.
TEST(EditRules, LookupStatements)
{
    // the key field alone when it is also the display field; the result fields after it otherwise
    EXPECT_EQ(LookupKeySql(groups("ID")), "select ID from DICT_GROUPS tbl where ID = :Key");
    EXPECT_EQ(LookupKeySql(groups("NAME,TAX_GROUP")),
              "select ID,NAME,TAX_GROUP from DICT_GROUPS tbl where ID = :Key");
    // The descriptor's filter goes in parentheses after the key condition, so an "or" inside it
    // could not widen the search beyond that key.
    EXPECT_EQ(LookupByKeySql(groups("NAME", "ID > 1")),
              "select ID,NAME from DICT_GROUPS where ID = :par and (ID > 1)");
    EXPECT_EQ(LookupByNameSql(groups(), "NAME", true, QString()),
              "select ID,NAME from DICT_GROUPS where (upper(NAME) starting with :par) order by NAME");
    // With the upper flag off the field is compared as it stands. The conditions come in a fixed
    // order: typed start, the caller's condition, then the descriptor's own filter.
    EXPECT_EQ(
        LookupByNameSql(groups("NAME", "ID > 1"), "NAME", false, "PARENT_ID = 1"),
        "select ID,NAME from DICT_GROUPS where (NAME starting with :par) and (PARENT_ID = 1) and (ID > 1)"
        " order by NAME");
    EXPECT_EQ(LookupByDisplaySql(groups(), "NAME", true),
              "select ID,NAME from DICT_GROUPS where upper(NAME) = :par order by NAME");
    // A filter that is the only condition is written without parentheses, unlike in the combined
    // statements above.
    EXPECT_EQ(ChoiceGridSql(groups("NAME", "ID > 1")), "select ID,NAME from DICT_GROUPS where ID > 1");
}

// The choice window's conditions: the same conditions in the same order as ever, each in its own
// parentheses and with blanks around "and" (a typed start over a grid with its own condition
// used to be an SQL error).
TEST(EditRules, ChoiceConditions)
{
    // The three results are nested. "where" is the full condition, "fallback" is the same without
    // the typed start, and "saved" also leaves out the filter, so it holds only the base and the
    // event's condition.
    struct Case {
        QString base;
        bool typed, upper, alone;
        QString event, filter;
        QString where, fallback, saved;
    };
    const QString up = "upper(G.NAME) starting with :par";
    // A lone condition stays bare and parentheses appear once there are two. In the last row the
    // filter equals the base "Y = 2" and is therefore not added a second time. With "A = 1 or B =
    // 2" the parentheses matter, because "and" binds tighter than "or".
    const std::vector<Case> cases = {
        {"", false, true, false, "", "", "", "", ""},
        {"", true, true, false, "", "", up, "", ""},
        {"", true, false, false, "", "", "G.NAME starting with :par", "", ""},
        {"ID > 0", true, true, false, "", "", "(ID > 0) and (" + up + ")", "ID > 0", "ID > 0"},
        {"ID > 0", true, true, true, "", "", up, "ID > 0", "ID > 0"}, // the typed start alone
        {"ID > 0", false, true, false, "", "", "ID > 0", "ID > 0", "ID > 0"},
        {"", false, true, false, "X = 1", "", "X = 1", "X = 1", "X = 1"},
        {"", true, true, false, "X = 1", "", "(" + up + ") and (X = 1)", "X = 1", "X = 1"},
        {"ID > 0", true, true, false, "X = 1", "Y = 2", "(ID > 0) and (" + up + ") and (X = 1) and (Y = 2)",
         "(ID > 0) and (X = 1) and (Y = 2)", "(ID > 0) and (X = 1)"},
        {"A = 1 or B = 2", true, true, false, "", "", "(A = 1 or B = 2) and (" + up + ")", "A = 1 or B = 2",
         "A = 1 or B = 2"},
        {"", false, true, false, "", "Y = 2", "Y = 2", "Y = 2", ""},
        {"Y = 2", true, true, false, "", "Y = 2", "(Y = 2) and (" + up + ")", "Y = 2", "Y = 2"},
    };
    for (const Case &c : cases) {
        TeChoiceFilterInput in;
        in.base = c.base;
        in.table = "G";
        in.resField = "NAME";
        in.typed = c.typed;
        in.upper = c.upper;
        in.textAlone = c.alone;
        in.eventCond = c.event;
        in.filter = c.filter;
        const TeChoiceFilter f = BuildChoiceFilter(in);
        EXPECT_EQ(f.where, c.where) << c.base.toStdString();
        EXPECT_EQ(f.fallback, c.fallback) << c.base.toStdString();
        EXPECT_EQ(f.saved, c.saved) << c.base.toStdString();
        // Checked apart from the exact text, so an unbalanced string mistakenly entered as an
        // expected value would fail as well.
        EXPECT_TRUE(balanced(f.where));
    }
}

TEST(EditRules, MaskConversion)
{
    // An empty optional in qt means the mask must be refused; saveLiterals is then not compared.
    struct Case {
        QString stored;
        std::optional<QString> qt;
        bool saveLiterals;
    };
    // Optional and required digits swap symbols: a stored 9 becomes Qt's 0 and a stored 0 becomes
    // Qt's 9. The second section tells whether literals are kept (0 means no) and the third gives
    // the blank character. If both are missing, literals are kept and the blank is "_", so "99"
    // gives "00;_". The stored "<>" turns case conversion off, which Qt writes as "!".
    const std::vector<Case> cases = {
        {"!99/99/9999;1; ", QString("00.00.0000; "), true}, // the filter dialog's date
        {">LL-000;0;_", QString(">AA-999;_"), false},
        {"<>ccc;1;*", QString("!xxx;*"), true},
        {"\\D\\A 99:99", QString("\\D\\A 00:00;_"), true}, // literals that are mask characters here
        {"aAcC#", QString("nNxX#;_"), true},
        {"99", QString("00;_"), true},
        {"", std::nullopt, true},
        {"[99]", std::nullopt, true}, // no literal brackets in an input mask
        {"99;x;_", std::nullopt, true},
        {"99;1;ab", std::nullopt, true},
        {"99\\", std::nullopt, true},
    };
    for (const Case &c : cases) {
        const auto conv = ConvertEditMask(c.stored);
        // Must be an ASSERT: if the two sides disagreed about having a value, the comparisons
        // below would dereference an empty optional.
        ASSERT_EQ(conv.has_value(), c.qt.has_value()) << c.stored.toStdString();
        if (conv) {
            EXPECT_EQ(conv->inputMask, *c.qt) << c.stored.toStdString();
            EXPECT_EQ(conv->saveLiterals, c.saveLiterals) << c.stored.toStdString();
        }
    }
    // The mask passed here is already in Qt's form. The characters at its literal positions are
    // dropped, so the two dots go and the eight digits remain.
    EXPECT_EQ(StripMaskLiterals("12.03.2026", "00.00.0000; "), "12032026");
    EXPECT_EQ(StripMaskLiterals("AB-123", ">AA-999;_"), "AB123");

    // on the editor: a mask it cannot convert is left off whole
    TeEdit ed;
    // This mask has 0 in its second section. The shown text therefore keeps the dash while
    // ValueText leaves it out, and ">" turns the typed "ab" into capitals.
    EXPECT_TRUE(ed.SetEditMask(">LL-000;0;_"));
    ed.setText("ab-123");
    EXPECT_EQ(ed.text(), "AB-123");
    EXPECT_EQ(ed.ValueText(), "AB123");
    // A refused mask also removes the one set before it; the editor does not go on with the old
    // ">AA-999".
    EXPECT_FALSE(ed.SetEditMask("[99]"));
    EXPECT_TRUE(ed.inputMask().isEmpty());
}

TEST(EditRules, TimePartPlacementPickValuesAndCalculatorFormat)
{
    RussianFormats formats;
    // The result begins with a blank so that it can be appended straight to a date. Hours are
    // padded and seconds dropped (7:05:30 gives " 07:05"), a date without a time gives midnight,
    // and a text that is no date gives nothing.
    EXPECT_EQ(TimePartOfText("01.02.2026 13:45"), " 13:45");
    EXPECT_EQ(TimePartOfText("01.02.2026 7:05:30"), " 07:05");
    EXPECT_EQ(TimePartOfText("01.02.2026"), " 00:00");
    EXPECT_EQ(TimePartOfText("вчера"), "");

    const QRect scr(0, 0, 800, 600);
    struct Case {
        QRect wanted;
        bool narrow;
        QRect placed;
        int narrowedBy;
    };
    // Moving comes before narrowing. A popup 200 wide at x = 700 would end at 900 on an 800 wide
    // screen, so it moves left by 100 to 600. One 900 wide at x = 100 moves to -100; then, if
    // narrowing is allowed, the 100 left of the screen is cut off and reported.
    const std::vector<Case> cases = {
        {QRect(100, 100, 200, 150), true, QRect(100, 100, 200, 150), 0},
        {QRect(700, 100, 200, 150), true, QRect(600, 100, 200, 150), 0}, // moved left
        {QRect(100, 500, 200, 150), true, QRect(100, 450, 200, 150), 0}, // moved up
        {QRect(100, 100, 900, 150), true, QRect(0, 100, 800, 150), 100}, // narrowed at the left edge
        {QRect(100, 100, 900, 150), false, QRect(-100, 100, 900, 150), 0},
    };
    for (const Case &c : cases) {
        // Starts at -1 so that an expected 0 proves the function wrote the value. Passing a null
        // pointer instead is how a caller forbids narrowing.
        int n = -1;
        EXPECT_EQ(PlacePopup(c.wanted, scr, c.narrow ? &n : nullptr), c.placed);
        if (c.narrow) {
            EXPECT_EQ(n, c.narrowedBy);
        }
    }

    // Reading accepts the list with or without a closing semicolon, while writing adds one, so
    // "1;3;40" would come back as "1;3;40;".
    EXPECT_EQ(MultiPickLines("1;3;40"), (QList<int>{1, 3, 40}));
    EXPECT_EQ(MultiPickLines("2;"), (QList<int>{2}));
    EXPECT_EQ(MultiPickValue({1, 33, 40}), "1;33;40;");

    // The calculator shows at most five decimals, without trailing zeros and with the program's
    // decimal separator. A tiny negative number rounds to a plain "0" with no minus sign.
    EXPECT_EQ(FormatCalcNumber(5), "5");
    EXPECT_EQ(FormatCalcNumber(0.5), "0,5");
    EXPECT_EQ(FormatCalcNumber(1.0 / 3), "0,33333");
    EXPECT_EQ(FormatCalcNumber(-0.000001), "0");
}

// The text each kind shows for its stored value (no lookup: that needs the database).
TEST(EditRules, RefreshPerKind)
{
    struct Case {
        qint64 attr;
        QString key;
        QStringList lines;
        QString text;
        QString keyAfter;
    };
    // Pick-list keys count lines from 1, so "2" shows "B", and a key past the list shows nothing
    // but is kept. A flag set reads its key as bits: 5 is 1 + 4, hence the first and third lines,
    // "A,C,". An empty key becomes "0" for these two kinds, but stays empty for a colour, where
    // both "" and "-1" show "-".
    const std::vector<Case> cases = {
        {EditAttr::Colour, "-1", {}, "-", "-1"},
        {EditAttr::Colour, "", {}, "-", ""},
        {EditAttr::Colour, "255", {}, "", "255"},
        {EditAttr::PickList, "2", {"A", "B"}, "B", "2"},
        {EditAttr::PickList, "3", {"A", "B"}, "", "3"},
        {EditAttr::PickList, "", {"A", "B"}, "", "0"},
        {EditAttr::PickList | EditAttr::Multiple, "1;2;", {"A", "B"}, "1;2;", "1;2;"},
        {EditAttr::FlagSet, "5", {"A", "B", "C"}, "A,C,", "5"},
        {EditAttr::FlagSet, "", {"A", "B", "C"}, "", "0"},
    };
    for (const Case &c : cases) {
        TeEdit ed;
        ed.EditAttr = c.attr;
        ed.PickList = c.lines;
        ed.RefDescr.KeyValue = c.key;
        // A leftover text makes the cases that expect an empty one meaningful: Refresh has to
        // clear it, not merely leave it alone.
        ed.setText("old");
        ed.Refresh();
        EXPECT_EQ(ed.text(), c.text) << c.key.toStdString();
        EXPECT_EQ(ed.RefDescr.KeyValue, c.keyAfter);
    }
    TeEdit colour;
    colour.EditAttr = EditAttr::Colour;
    colour.RefDescr.KeyValue = "255"; // 0x0000FF: red in the stored order
    colour.Refresh();
    EXPECT_EQ(colour.palette().color(QPalette::Base), QColor(255, 0, 0));
    // A required editor without a value is marked by its own background colour, with no key or
    // text set beforehand.
    TeEdit required;
    required.EditAttr = EditAttr::Required;
    required.Refresh();
    EXPECT_EQ(required.palette().color(QPalette::Base), QColor(254, 251, 207));
}

TEST(EditRules, NumberAndDateTests)
{
    RussianFormats formats;
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scoped(&boxes);
    // The field "text" is what the editor holds after TestVal, which may rewrite the input on
    // success and leaves it as typed on failure.
    struct Case {
        qint64 attr;
        QString typed;
        bool passes;
        QString text; // after the test
        QString message;
    };
    // A plain number is only tidied and keeps its point (".5" gives "0.5"), whereas "2,5*2" is
    // evaluated to 5. An empty number becomes "0", and a valid date is padded to two digits. For a
    // required editor a text of blanks counts as empty.
    const std::vector<Case> cases = {
        {EditAttr::Number, ".5", true, "0.5", ""},
        {EditAttr::Number, "2,5*2", true, "5", ""},
        {EditAttr::Number, "", true, "0", ""},
        // an expression that does not evaluate fails and stays to be corrected
        {EditAttr::Number, "2+", false, "2+", "Неверное числовое значение"},
        {EditAttr::Number, "'abc'", false, "'abc'", "Неверное числовое значение"},
        {EditAttr::CalendarDate, "1.2.2026", true, "01.02.2026", ""},
        {EditAttr::CalendarDate, "31.02.2026", false, "31.02.2026", "Неверный формат даты"},
        {EditAttr::CalendarDate | EditAttr::WithTime, "01.02.2026 13:45", true, "01.02.2026 13:45", ""},
        {EditAttr::Required, " ", false, " ", "Эта ячейка не может быть пустой"},
    };
    for (const Case &c : cases) {
        // The boxes are shared by the whole loop; clearing them keeps a message from one case from
        // being taken for the next one's.
        boxes.clear();
        TeEdit ed;
        ed.EditAttr = c.attr;
        ed.setText(c.typed);
        EXPECT_EQ(ed.TestVal(c.typed), c.passes) << c.typed.toStdString();
        EXPECT_EQ(ed.text(), c.text) << c.typed.toStdString();
        EXPECT_EQ(boxes.lastText(), c.message) << c.typed.toStdString();
    }
}

// The calendar keeps the time of a date-and-time text; a text that is no date gets the date alone.
TEST(EditRules, CalendarKeepsTheTime)
{
    RussianFormats formats;
    struct Case {
        qint64 attr;
        QString text, after;
    };
    const std::vector<Case> cases = {
        {EditAttr::CalendarDate | EditAttr::WithTime, "01.02.2026 13:45", "05.03.2026 13:45"},
        {EditAttr::CalendarDate | EditAttr::WithTime, "вчера", "05.03.2026"},
        {EditAttr::CalendarDate, "01.02.2026 13:45", "05.03.2026"},
    };
    for (const Case &c : cases) {
        QWidget form;
        auto *ed = new TeEdit(&form);
        ed->EditAttr = c.attr;
        ed->setText(c.text);
        QDate started;
        // Stands in for running the window: it reads the day the calendar opened on, picks another
        // and reports acceptance, so no event loop is needed.
        TeEdit::ExecHook = [&](QDialog *dlg) {
            auto *cal = dlg->findChild<QCalendarWidget *>();
            started = cal->selectedDate();
            cal->setSelectedDate(QDate(2026, 3, 5));
            return int(QDialog::Accepted);
        };
        EXPECT_TRUE(ed->EditButtonClick(false));
        // The hook is static and its lambda refers to the local "started", so it must be removed
        // before that variable goes out of scope.
        TeEdit::ExecHook = nullptr;
        EXPECT_EQ(ed->text(), c.after);
        EXPECT_TRUE(ed->State & leTested);
        // Only the texts that begin with "01" hold a date; for "вчера" there is no typed day to
        // compare with.
        if (c.text.startsWith("01")) {
            EXPECT_EQ(started, QDate(2026, 2, 1)); // the calendar starts at the typed date
        }
    }
}

TEST(EditRules, ButtonHandlerAndPickLists)
{
    QWidget form;
    auto *ed = new TeEdit(&form);
    // a handler that does the button's work itself: no window, nothing changed
    int windows = 0;
    // Counts the windows instead of showing them, so the zero expected below proves that the
    // handler's flag stopped the editor from opening its own.
    TeEdit::ExecHook = [&](QDialog *) {
        ++windows;
        return int(QDialog::Rejected);
    };
    ed->EditAttr = EditAttr::CalendarDate;
    ed->OnEditButtonClick = [](TeEdit *e) { e->State |= leEventHandled; };
    ed->setModified(false);
    EXPECT_FALSE(ed->EditButtonClick(true));
    EXPECT_EQ(windows, 0);
    EXPECT_FALSE(ed->isModified());
    // Both flags last for one click only. If leEventHandled stayed set, it could still be seen by
    // the next click.
    EXPECT_EQ(ed->State & (leEventHandled | leEditButtonHandle), 0);
    TeEdit::ExecHook = nullptr;
    ed->OnEditButtonClick = nullptr;

    // a pick list whose chosen line is "-" leaves the value as it was
    ed->EditAttr = EditAttr::PickList;
    ed->PickList = {"Зал", "-", "Терраса"};
    ed->RefDescr.KeyValue = "3";
    ed->Refresh();
    // The hook answers with a line number counted from 1, so 2 is the "-" line.
    TeEdit::PickListHook = [](const QStringList &, int, int, int) { return 2; };
    EXPECT_FALSE(ed->EditButtonClick(false));
    EXPECT_EQ(ed->RefDescr.KeyValue, "3");
    EXPECT_EQ(ed->text(), "Терраса");
    TeEdit::PickListHook = [](const QStringList &, int, int, int pre) { return pre - 2; };
    EXPECT_TRUE(ed->EditButtonClick(false));
    EXPECT_EQ(ed->RefDescr.KeyValue, "1");
    EXPECT_EQ(ed->text(), "Зал");
    TeEdit::PickListHook = nullptr;
    // typed: "-" restores the previous value, other texts find their line ignoring case
    EXPECT_TRUE(ed->TestVal("-"));
    EXPECT_EQ(ed->RefDescr.KeyValue, "1");
    EXPECT_TRUE(ed->TestVal("терраса"));
    EXPECT_EQ(ed->RefDescr.KeyValue, "3");

    // a multiple choice keeps every checked line, past the 32nd too
    ed->EditAttr = EditAttr::PickList | EditAttr::Multiple;
    ed->PickList.clear();
    for (int i = 1; i <= 40; ++i)
        ed->PickList << QString("Стол %1").arg(i);
    ed->RefDescr.KeyValue = "2;35";
    bool checkedAtStart = false;
    TeStateEdit::ExecHook = [&](TeStateEdit *dlg) {
        // LineChecked counts from 0 while the stored numbers count from 1, so "2;35" means indexes
        // 1 and 34. Index 0 is tested to show that other lines are not checked too.
        checkedAtStart = dlg->LineChecked(1) && dlg->LineChecked(34) && !dlg->LineChecked(0);
        dlg->SetLineChecked(1, false);
        dlg->SetLineChecked(39, true);
        dlg->Choose();
    };
    EXPECT_TRUE(ed->EditButtonClick(false));
    TeStateEdit::ExecHook = nullptr;
    EXPECT_TRUE(checkedAtStart);
    EXPECT_EQ(ed->RefDescr.KeyValue, "35;40;");
    EXPECT_EQ(ed->text(), "35;40;");
}

// The button: drawn pressed while the mouse holds it, run when released over it; the calculator,
// text and colour windows give their values back; a failing window leaves no flag set.
TEST(EditRules, ButtonWindows)
{
    RussianFormats formats;
    QWidget form;
    form.resize(300, 100);
    auto *ed = new TeEdit(&form);
    ed->setGeometry(10, 10, 200, 26);
    ed->Style = TeEdit::esEllipsis;
    ed->EditAttr = EditAttr::Number;
    ed->Loaded();
    form.show();
    QCoreApplication::processEvents();
    // The mouse steps below aim at the centre of the button, which would be a meaningless point if
    // the button had no width.
    ASSERT_GT(ed->ButtonWidth(), 0);
    // The text margin equals the button's width, so a long value does not run underneath the
    // button.
    EXPECT_EQ(ed->textMargins().right(), ed->ButtonWidth());
    const QPoint onButton = ed->ButtonRect().center();

    std::vector<QString> opened;
    // The hook calls whatever this holds at the time, so each section below replaces only the
    // answer while the list of opened windows goes on growing.
    std::function<int(QDialog *)> answer;
    TeEdit::ExecHook = [&](QDialog *dlg) {
        opened.push_back(dlg->objectName());
        return answer(dlg);
    };
    // the calculator starts from the typed value and gives back its result
    ed->setText("2,5*2");
    // The typed "2,5*2" must already be evaluated to 5 when the window opens. The keys then clear
    // it and enter 7 / 4 without an equals key, so OK itself has to finish the pending division
    // and give 1,75.
    answer = [](QDialog *dlg) {
        auto *display = dlg->findChild<QLineEdit *>("edCalc");
        EXPECT_EQ(display->text(), "5");
        for (const char *k : {"btC", "bt7", "bt/", "bt4"})
            dlg->findChild<QPushButton *>(k)->click();
        dlg->findChild<QPushButton *>("btOK")->click();
        return dlg->result();
    };
    QTest::mousePress(ed, Qt::LeftButton, {}, onButton);
    EXPECT_TRUE(ed->Pressed());
    // The point is in the editor's own coordinates and lies over its text, left of the button. The
    // press is still held, so coming back draws the button pressed again.
    QTest::mouseMove(ed, QPoint(5, 5));
    EXPECT_FALSE(ed->Pressed());
    QTest::mouseMove(ed, onButton);
    EXPECT_TRUE(ed->Pressed());
    QTest::mouseRelease(ed, Qt::LeftButton, {}, onButton);
    EXPECT_FALSE(ed->Pressed());
    // Exactly one window after the press, both moves and the release shows that only the release
    // over the button opens it.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(ed->text(), "1,75");
    EXPECT_TRUE(ed->isModified());
    EXPECT_EQ(ed->State & leEditButtonHandle, 0);
    // released elsewhere: no window
    QTest::mousePress(ed, Qt::LeftButton, {}, onButton);
    QTest::mouseRelease(ed, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(opened.size(), 1u);

    // long text
    ed->EditAttr = EditAttr::LongText;
    ed->setText("Без лука");
    answer = [](QDialog *dlg) {
        auto *memo = dlg->findChild<QPlainTextEdit *>();
        EXPECT_EQ(memo->toPlainText(), "Без лука");
        memo->setPlainText("Без лука, без соли");
        return int(QDialog::Accepted);
    };
    EXPECT_FALSE(ed->EditButtonClick(false)); // a text window records no choice
    EXPECT_EQ(ed->text(), "Без лука, без соли");

    // colour: stored as 0x00BBGGRR
    ed->EditAttr = EditAttr::Colour;
    ed->RefDescr.KeyValue = "255";
    // Red is the low byte of the stored value, so 255 opens the dialog on red. The blue chosen
    // here goes into the high byte, which is why 0xFF0000 is expected afterwards.
    answer = [](QDialog *dlg) {
        auto *c = qobject_cast<QColorDialog *>(dlg);
        EXPECT_EQ(c->currentColor(), QColor(255, 0, 0));
        c->setCurrentColor(QColor(0, 0, 255));
        return int(QDialog::Accepted);
    };
    ed->EditButtonClick(false);
    EXPECT_EQ(ed->RefDescr.KeyValue, QString::number(0xFF0000));
    EXPECT_EQ(ed->palette().color(QPalette::Base), QColor(0, 0, 255));

    // a window that fails on the way is freed and the editor's flags cleared
    ed->EditAttr = EditAttr::CalendarDate;
    // The return type has to be spelled out: a lambda that only throws would be deduced as void
    // and could not be assigned to a function returning int.
    answer = [](QDialog *) -> int { throw std::runtime_error("broken"); };
    EXPECT_THROW(ed->EditButtonClick(true), std::runtime_error);
    EXPECT_EQ(ed->State & leEditButtonHandle, 0);
    EXPECT_EQ(ed->chc(), nullptr);
    // No events are processed between the exception and this check, so the window must be
    // destroyed at once; one left to deferred deletion would still be found as a child.
    EXPECT_TRUE(form.findChildren<QDialog *>().isEmpty());

    // the stand-alone date chooser
    QDate d(2026, 4, 1);
    answer = [](QDialog *dlg) {
        dlg->findChild<QCalendarWidget *>()->setSelectedDate(QDate(2026, 4, 9));
        return int(QDialog::Accepted);
    };
    // The date is passed by reference and serves as both start and result. It changes only on
    // acceptance, so the rejected call below leaves 9 April in place.
    EXPECT_TRUE(ChooseDate(ed, d));
    EXPECT_EQ(d, QDate(2026, 4, 9));
    answer = [](QDialog *) { return int(QDialog::Rejected); };
    EXPECT_FALSE(ChooseDate(ed, d));
    EXPECT_EQ(d, QDate(2026, 4, 9));
    TeEdit::ExecHook = nullptr;
}

TEST(EditRules, WordCapitals)
{
    QWidget form;
    auto *ed = new TeEdit(&form);
    ed->EditAttr = EditAttr::WordCapitals;
    form.show();
    ed->setFocus();
    // The key events are built by hand so that each Cyrillic letter arrives as the event's text,
    // with only the blank given a real key code. sendEvent delivers at once, so the event can live
    // on the stack.
    auto type = [&](const QString &s) {
        for (QChar c : s) {
            QKeyEvent e(QEvent::KeyPress, c == ' ' ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier,
                        QString(c));
            QApplication::sendEvent(ed, &e);
        }
    };
    type("иван петров");
    // The first word is closed by the blank after it, but the last has none, so Enter has to
    // capitalise "петров".
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(ed->text(), "Иван Петров");
    // only at the end of the text
    ed->setText("анна мария");
    // Position 4 is right after "анна" and before the existing blank. The new blank is inserted
    // there, giving two, and the word keeps its small letter.
    ed->setCursorPosition(4);
    type(" ");
    EXPECT_EQ(ed->text(), "анна  мария");
}

// The calendar answers the keys: arrows move the day, Enter takes it, Esc cancels.
TEST(EditRules, CalendarByKeys)
{
    RussianFormats formats;
    QWidget form;
    auto *ed = new TeEdit(&form);
    ed->EditAttr = EditAttr::CalendarDate;
    ed->setText("10.03.2026");
    form.show();
    // The keys are only scheduled here, so press must come before EditButtonClick, which does not
    // return until the window closes. They are captured by copy because press has returned by the
    // time they are used.
    auto press = [](std::vector<int> keys) {
        WhenModal([keys](QWidget *m) {
            // The keys go to the table inside the calendar, the part that handles moving between
            // days, and not to the calendar widget itself.
            QWidget *view = m->findChild<QCalendarWidget *>()->findChild<QTableView *>();
            ASSERT_NE(view, nullptr);
            for (int k : keys)
                QTest::keyClick(view, Qt::Key(k));
        });
    };
    press({Qt::Key_Right, Qt::Key_Return});
    EXPECT_TRUE(ed->EditButtonClick(false));
    EXPECT_EQ(ed->text(), "11.03.2026");
    // Right moves the calendar on to 12 March, but Esc discards that, so the text stays at the day
    // accepted before.
    press({Qt::Key_Right, Qt::Key_Escape});
    EXPECT_FALSE(ed->EditButtonClick(false));
    EXPECT_EQ(ed->text(), "11.03.2026");
}
