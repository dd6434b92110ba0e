/*
 * Checks how a database error code and the server's raw text become the message a user reads, and
 * how that message is shown. FormatDbError is tested alone with a table of codes and texts. The
 * display tests put a scripted message box in place of the real one and read back the kind and
 * text it recorded. The last test fills a locale store and expects the wording to come from there
 * instead of the Russian texts.
 */
#include "tests/core/LocaleStoreFixture.h"

#include "core/UiServices.h"

namespace
{
// Stands between the friendly sentence and the raw text. Most codes expect sentence + kDetails +
// raw, while the -836 rows expect the database's own wording without it.
const QString kDetails = QStringLiteral("\n-----------\nПодробно: ");
}

TEST(DbErrorText, MessageChosenBySqlCode)
{
    LoadDbErrorTexts();
    struct Case {
        int code;
        QString raw;
        QString expected;
    };
    const QString raw = "violation of PRIMARY or UNIQUE KEY constraint";
    // The code alone does not settle the message. -530 is split by whether the text speaks of
    // CHECK or FOREIGN KEY, and -902 drops the raw text from "Password" on. For -836 the part
    // after the first bar is kept, up to the next bar or closing quote; with no bar the text stays
    // whole, less its trailing "At ..." lines.
    const Case cases[] = {
        {-803, raw, "Вносимые изменения дублируют уже имеющуюся информацию." + kDetails + raw},
        {-913, "deadlock", "Данные заняты другим пользователем." + kDetails + "deadlock"},
        {-902, "bad login", "Неверный пароль или имя пользователя." + kDetails + "bad login"},
        {-901, "lost", "Разорвана связь с сервером" + kDetails + "lost"},
        {-551, "no permission", "Вы не имеете прав на доступ к этой таблице." + kDetails + "no permission"},
        {-530, "Operation violates CHECK constraint C1",
         "Вы попытались ввести в одну из колонок недопустимое значение." + kDetails +
             "Operation violates CHECK constraint C1"},
        {-530, "violation of FOREIGN KEY constraint",
         "Операция удаления или корректировки невозможна, т.к. нарушаются связи с другими таблицами." +
             kDetails + "violation of FOREIGN KEY constraint"},
        {-836, "exception 1 E_CHECK|Чек уже закрыт.\"", "Чек уже закрыт."},
        {-836, "exception without bar", "exception without bar"},
        {-836,
         "exception 1\nE_T\nTavernalink|Счет не найден.|\nAt procedure 'P_X' line: 1, col: 31\n"
         "At procedure 'P_Y' line: 1, col: 31",
         "Счет не найден."},
        {-836, "exception 2\nE_U\nno bar here\nAt trigger 'T_BI' line: 4, col: 5",
         "exception 2\nE_U\nno bar here"},
        {-204, "Table unknown",
         "Запишите, пожалуйста, приведенное ниже сообщение и обратитесь к разработчикам:" + kDetails +
             "Table unknown"},
        {-902, "Your user name and Password required here",
         "Неверный пароль или имя пользователя." + kDetails + "Your user name and "},
        {-836, "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDbError(c.code, c.raw, false), c.expected) << c.code << " " << c.raw.toStdString();
}

TEST(DbErrorText, ShowsAsInformationOrAsQuestion)
{
    LoadDbErrorTexts();
    ScriptedMessageBoxes boxes;
    // The scope holds a pointer to boxes, so boxes is declared first and is destroyed last.
    ScopedMessageBoxes scope(&boxes);
    EXPECT_EQ(ShowDbError(EFIBError(-803, 0, "dup"), QMessageBox::Ok, false), QMessageBox::Ok);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].kind, MsgKind::Information);

    boxes.answer(QMessageBox::No);
    EXPECT_EQ(ShowDbError(EFIBError(-803, 0, "dup"), QMessageBox::Yes | QMessageBox::No, true),
              QMessageBox::No);
    EXPECT_EQ(boxes.shown().back().kind, MsgKind::Question);
    EXPECT_TRUE(boxes.lastText().endsWith("dup. Продолжить?"));

    // An empty message returns 0, which is none of the buttons offered, so no answer is invented
    // for a box the user did not see.
    EXPECT_EQ(ShowDbError(EFIBError(-836, 0, ""), QMessageBox::Ok, false), 0);
    EXPECT_EQ(boxes.shown().size(), 2u); // nothing shown for an empty message
}

using DbErrorTextStore = LocaleStoreTest;

TEST(DbErrorText, AnyErrorIsShownWithItsContext)
{
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scope(&boxes);
    // Contexts print in reverse order of adding: the last one added, the outermost step, comes
    // first and the error text comes last.
    EFIBError db(-836, 335544517, "exception 1\nE_CHECK\nЧек закрыт|Чек уже закрыт.");
    db.addContext("Оплата");
    db.addContext("Закрытие чека 12");
    ShowAppError(db);
    EXPECT_EQ(boxes.lastText(), "Закрытие чека 12\nОплата\n" + FormatDbError(-836, db.message(), false));

    EAppError bad(ErrorKind::BadInput, "Неверный формат числа.");
    ShowAppError(bad);
    EXPECT_EQ(boxes.lastText(), "Неверный формат числа.");
    EXPECT_EQ(boxes.shown().back().kind, MsgKind::Warning);
}

TEST_F(DbErrorTextStore, TextsComeFromTheStoreWhenItIsOpened)
{
    createStore({"en"});
    // Only the sentence and the heading are stored. The line breaks, the dashes and the space
    // after "Details:" are added by the formatting code.
    exec("insert into en (module, string_id, text) values ('system', 46, 'Duplicate data.'), "
         "('system', 138, 'Details:')");
    SetLocaleLanguage("en");
    OpenLocaleStore(false);
    EXPECT_EQ(FormatDbError(-803, "x", false), "Duplicate data.\n-----------\nDetails: x");
}
