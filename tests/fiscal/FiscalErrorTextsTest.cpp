/*
 * Checks the error texts of four register models by comparing the returned strings with expected
 * ones in a single table. The FPU550 and Elite777 functions take a number, while those of MiniFP4
 * and MiniFP54 take text, so the table also holds padded, empty and non-numeric input.
 */
#include "fiscal/FiscalErrorTexts.h"

#include <gtest/gtest.h>

TEST(FiscalErrorTexts, EachModelsTable)
{
    struct Case {
        QString got, expected;
    };
    const QString cr(QChar(13));
    // Unlisted codes differ by model: MiniFP4 turns "abc" into -100 but repeats 999, while
    // MiniFP54 echoes its input as it came, even when empty.
    const Case cases[] = {
        {ErrorTextFPU550(1), "Невозможно открыть COM порт"},
        {ErrorTextFPU550(9), ""},
        {ErrorTextFPU550(35), "Ошибка выполнения операции служебного ввода/вывода."},
        {ErrorTextFPU550(100), "Фискальный регистратор не отвечает. (Таймаут ответа от регистратора)"},
        {ErrorTextFPU550(-1), "Неверные параметры функции"},
        {ErrorTextElite777(0), ""},
        {ErrorTextElite777(25), "Ошибка программирования/чтения/удаления артикула."},
        {ErrorTextElite777(100), "Фискальный регистратор не отвечает."},
        {ErrorTextMiniFP4("-3"), "Ошибка в дате или часах" + cr},
        {ErrorTextMiniFP4("0"), "Принтер не готов" + cr},
        {ErrorTextMiniFP4(" 2 "), "Закончилась бумага"},
        {ErrorTextMiniFP4("511"), " Переполнился буфер приема данных из принтера"},
        {ErrorTextMiniFP4("abc"), "Неизвестный код ошибки: -100"},
        {ErrorTextMiniFP4("999"), "Неизвестный код ошибки: 999"},
        {ErrorTextMiniFP54("11"), "необходимо снять z1 отчет"},
        {ErrorTextMiniFP54("315"), "неправильная модель кассового аппарата"},
        {ErrorTextMiniFP54("62"), "Неизвестная ошибка.: 62"},
        {ErrorTextMiniFP54("xyz"), "Неизвестная ошибка.: xyz"},
        {ErrorTextMiniFP54(""), "Неизвестная ошибка.: "},
    };
    int i = 0;
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << "case " << i++;
}
