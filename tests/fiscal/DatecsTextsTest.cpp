#include "fiscal/DatecsLibraries.h"

#include <gtest/gtest.h>

TEST(DatecsTexts, StatusBitsAndBothErrorTables)
{
    QByteArray status(6, '\0');
    status[1] = 0x02; // paper out
    status[3] = 0x04; // time-out
    EXPECT_EQ(DatecsStatusText(status), "Нет бумаги. Таймаут (нет ответа от регистратора). ");
    status = QByteArray(6, '\0');
    status[0] = 0x08 | 0x20;
    status[4] = 0x7F; // the register's refusal code adds no text
    EXPECT_EQ(DatecsStatusText(status), "Ошибка печатиКоманда не разрешена. ");
    EXPECT_EQ(DatecsStatusText(QByteArray(6, '\0')), "");

    EXPECT_EQ(ErrorTextDatecsFP77(35), "число продаж в чеке > 1025");
    EXPECT_EQ(ErrorTextDatecsFP77(3), "Не известная ошибка.");
    EXPECT_EQ(ErrorTextDatecsFP77(211), "Не введен ЗН (глобальная)");
    EXPECT_EQ(ErrorTextDatecsFP3141T("0000"), "Без ошибок");
    EXPECT_EQ(ErrorTextDatecsFP3141T("110B"), "Аннуляция: удаляемая последовательность залочена");
    EXPECT_EQ(ErrorTextDatecsFP3141T("0a0b"), "Данный сдачи с данного вида оплаты запрещена");
    EXPECT_EQ(ErrorTextDatecsFP3141T("0FFE"), "");
    EXPECT_EQ(ErrorTextDatecsFP3141T("xyz"), "");
    EXPECT_EQ(DatecsDateText(QDate(2024, 3, 5)), "050324");
}
