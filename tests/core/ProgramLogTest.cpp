#include "core/ProgramLog.h"
#include "core/Session.h"
#include "core/UiServices.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

QString programLogText(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct ProgramLogFixture : ::testing::Test {
    QTemporaryDir dir;
    TSession saved = CurrentSession();
    void SetUp() override { SetProgramLogFolder(dir.path()); }
    void TearDown() override
    {
        SetProgramLogFolder(QString());
        SetProgramLogLimit(0);
        CurrentSession() = saved;
    }
};

} // namespace

TEST_F(ProgramLogFixture, AShownErrorIsLoggedWithEmployeeAndWindowAndItsSecretsMasked)
{
    CurrentSession().CurrentEmployeeID = 21;
    CurrentSession().CurrentEmployeeName = QStringLiteral("Сидорова Анна");
    QDialog window;
    window.setObjectName(QStringLiteral("CloseCheckFrm"));
    window.setWindowTitle(QStringLiteral("Расчет"));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The real message box: it is closed as soon as it shows.
    QTimer::singleShot(0, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    ShowError(QStringLiteral("Карта 2000001 не найдена; пароль: masterkey"));
    QTimer::singleShot(0, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    AskYesNo(QStringLiteral("Вопрос не пишется?")); // questions are no faults
    const QString text = programLogText(ProgramLogFile());
    EXPECT_TRUE(text.contains(QStringLiteral("| ERROR | 21 Сидорова Анна | Расчет (CloseCheckFrm) |")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Карта ***0001 не найдена; пароль: ****")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("2000001")));
    EXPECT_FALSE(text.contains(QStringLiteral("masterkey")));
    EXPECT_FALSE(text.contains(QStringLiteral("Вопрос")));
}

TEST_F(ProgramLogFixture, RotatedBySizeKeepingTwoOlderFiles)
{
    SetProgramLogLimit(300);
    for (int i = 0; i < 30; ++i)
        WriteProgramLog(QStringLiteral("PRINT"),
                        QStringLiteral("Принтер \"Касса\" не принял задание %1").arg(i));
    const QString file = ProgramLogFile();
    EXPECT_LE(QFileInfo(file).size(), 300 + 200);
    EXPECT_TRUE(QFile::exists(file + ".1"));
    EXPECT_TRUE(QFile::exists(file + ".2"));
    EXPECT_FALSE(QFile::exists(file + ".3"));
    EXPECT_TRUE(programLogText(file).contains(QStringLiteral("задание 29")));
    // Off when no folder is named: nothing is written anywhere.
    SetProgramLogFolder(QString());
    EXPECT_TRUE(ProgramLogFile().isEmpty());
    WriteProgramLog(QStringLiteral("ERROR"), QStringLiteral("никуда"));
}

// Values given to secret keys and card numbers are masked; the same words in a sentence, check numbers and
// limits stay readable.
TEST(ProgramLogMask, SecretsMaskedOrdinaryTextKept)
{
    const struct {
        const char *text;
        const char *logged;
    } cases[] = {
        {"Неверный пароль или имя пользователя.", "Неверный пароль или имя пользователя."},
        {"Введите пароль администратора", "Введите пароль администратора"},
        {"пароль: masterkey", "пароль: ****"},
        {"CashPassword=secret1 далее", "CashPassword=**** далее"},
        {"password = \"two words\" end", "password = **** end"},
        {"Карта 2000001 не найдена", "Карта ***0001 не найдена"},
        {"Стол 12, сумма 150,50", "Стол 12, сумма 150,50"},
        // a negative number is no card: the counter's refusal is logged as the user read it
        {"Счет не создан: счетчик номеров счетов выдал -2144966295. Обратитесь к администратору",
         "Счет не создан: счетчик номеров счетов выдал -2144966295. Обратитесь к администратору"},
        {"Карта 1234-5678901", "Карта 1234-***8901"},
        {"Клиент не найден, карта № 1000003", "Клиент не найден, карта № ***0003"},
        // a card typed by hand into the closing window, named by the message of an unknown card
        {"Карточка с номером 1000003 не зарегистрирована.", "Карточка с номером ***0003 не зарегистрирована."},
        {"Счет с номером 100220001 закрыт", "Счет с номером 100220001 закрыт"},
        // check numbers stay whole, so that two checks are told apart; a limit is no card
        {"Счет № 100220001, стол 2 … № 100220002, стол 3", "Счет № 100220001, стол 2 … № 100220002, стол 3"},
        {"Генератор GEN_ID_JRN_HD_CHECKS дошел до предела ключей 2147000000: новых ключей он не дает.",
         "Генератор GEN_ID_JRN_HD_CHECKS дошел до предела ключей 2147000000: новых ключей он не дает."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskLogSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.logged)) << c.text;
}

TEST_F(ProgramLogFixture, AScopedSubjectStandsForTheSessionsEmployee)
{
    CurrentSession().CurrentEmployeeID = 20;
    CurrentSession().CurrentEmployeeName = QStringLiteral("Петров Иван");
    {
        ScopedLogSubject subject(QStringLiteral("22 Ковалев Олег"));
        WriteProgramLog(QStringLiteral("LOGON"), QStringLiteral("Вход отклонен"));
    }
    WriteProgramLog(QStringLiteral("INFO"), QStringLiteral("после"));
    const QString text = programLogText(ProgramLogFile());
    EXPECT_TRUE(text.contains(QStringLiteral("| LOGON | 22 Ковалев Олег |"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("| INFO | 20 Петров Иван |"))) << text.toStdString();
}

// A card read at this workstation is masked wherever its digits stand later, named as a card or not.
TEST(ProgramLogMask, ACardReadHereIsMaskedWhereverItStands)
{
    EXPECT_EQ(MaskLogSecrets("Клиент 7000123 не найден"), "Клиент 7000123 не найден");
    RegisterLogSecret("7000123");
    EXPECT_EQ(MaskLogSecrets("Клиент 7000123 не найден"), "Клиент ***0123 не найден");
    EXPECT_EQ(MaskLogSecrets("Счет № 17000123"), "Счет № 17000123");
}
