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
    status[4] = 0x7F; // bytes 4 and 5 add no text
    EXPECT_EQ(DatecsStatusText(status), "Ошибка печати. Команда не разрешена. ")
        << "each text ends with its period";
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

// Each status bit alone, as the printer sets it, read by each family's layer: errors give the family's
// own text or code, states and warnings give none. A command fails on the general error bit with its
// detail bit, as the printers send them.
TEST(DatecsTexts, EachStatusBitAloneInEveryFamily)
{
    using namespace DatecsWire;
    struct Case {
        TStatusBit bit;
        quint8 cmd;
        const char *fpl; // DatecsLastError
        int fp77;
        const char *fp3141t;
    };
    const Case cases[] = {
        {SyntaxError, 0x3A, "Синтаксическая ошибка. ", 1, "0004"},
        {InvalidCommand, 0x3A, "Неверная команда. ", 43, "0002"},
        {PrintFault, 0x3A, "Ошибка печати. ", 12, "0101"},
        {CoverOpen, 0x3A, "Ошибка печати. ", 204, "0101"},
        {Overflow, 0x3A, "Арифметическое переполнение. ", 37, "0008"},
        {NotAllowed, 0x3A, "Команда не разрешена. ", 9, "000B"},
        {NotAllowed, 0x30, "Команда не разрешена. ", 13, "0006"}, // no receipt open: the password
        {RamReset, 0x3A, "Обнуление ОЗУ. ", 100, "0201"},
        {LowBattery, 0x3A, "Разрушение информации в ОЗУ. ", 100, "0201"},
        {NoPaper, 0x3A, "Нет бумаги. ", 203, "0101"},
        {FmStoreError, 0x38, "Ошибка записи в фиск. память. ", 206, "0505"},
        {FmFull, 0x38, "Фиск. память переполнена. ", 206, "0505"},
        {FmReadOnly, 0x38, "Запись в фиск. память запрещена. ", 206, "0505"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bit.byte << '.' << c.bit.bit << " cmd " << int(c.cmd));
        TDatecsAnswer a;
        a.answered = true;
        a.status = FiscalisedStatus();
        SetStatusBit(a.status, c.bit);
        SetStatusBit(a.status, c.bit.byte >= 4 ? FmGeneralError : GeneralError);
        EXPECT_TRUE(a.failed());
        EXPECT_EQ(DatecsStatusText(DatecsRecordStatus(a)), QString::fromUtf8(c.fpl));
        EXPECT_EQ(DatecsFP77Code(c.cmd, a), c.fp77);
        EXPECT_EQ(DatecsFP3141TCode(c.cmd, a), QString::fromLatin1(c.fp3141t));
    }
    // States and warnings alone: no display, clock, low paper, receipts open, switches, the fiscal memory's
    // flags of a fiscalised printer, space for fewer than 50 records.
    for (TStatusBit b : {NoDisplay, ClockNotSet, LowPaper, FiscalReceiptOpen, ServiceReceiptOpen, RefundOpen,
                         TStatusBit{3, 0}, TStatusBit{3, 2}, UicSet, IdsSet, FmNearlyFull}) {
        SCOPED_TRACE(testing::Message() << b.byte << '.' << b.bit);
        TDatecsAnswer a;
        a.answered = true;
        a.status = FiscalisedStatus();
        SetStatusBit(a.status, b);
        EXPECT_FALSE(a.failed());
        EXPECT_EQ(DatecsStatusText(DatecsRecordStatus(a)), "");
        EXPECT_EQ(DatecsFP77Code(0x3A, a), 0);
        EXPECT_EQ(DatecsFP3141TCode(0x3A, a), "0000");
    }
    // The receipt open and the command not allowed: opening another receipt, closing one not paid.
    TDatecsAnswer open;
    open.answered = true;
    open.status = FiscalisedStatus();
    for (TStatusBit b : {FiscalReceiptOpen, NotAllowed, GeneralError})
        SetStatusBit(open.status, b);
    EXPECT_EQ(DatecsFP77Code(0x30, open), 10);
    EXPECT_EQ(DatecsFP77Code(0x38, open), 40);
    EXPECT_EQ(DatecsFP3141TCode(0x30, open), "000B");
    // No answer at all.
    const TDatecsAnswer silent;
    EXPECT_EQ(DatecsStatusText(DatecsRecordStatus(silent)), "Таймаут (нет ответа от регистратора). ");
    EXPECT_EQ(DatecsFP77Code(0x3A, silent), kDatecsFP77NoAnswer);
    EXPECT_EQ(DatecsFP3141TCode(0x3A, silent), kDatecsFP3141TNoAnswer);
}

// The FP-3530T fails a command on the bits its own status table marks as errors (the syntax error and the
// general error among them) and on those that leave it unable to work, and on no other: no customer display
// (0.3) and 4.2 (no fiscal memory block in its layout) fail nothing, the journal tape ended (2.2) fails and
// reads as paper out. Each bit alone, in the printer's answer to a command of the fpl layer.
TEST(DatecsTexts, Fp3530tFailsOnTheBitsOfItsStatusTable)
{
    using namespace DatecsWire;
    QByteArray status; // of the printer's next answer
    TDatecsLink link;
    link.openInProcess([&](const QByteArray &bytes) {
        QByteArray in = bytes;
        LeadingBytes(in);
        TFrame f;
        return TakeRequest(in, f) == Scan::Frame ? EncodeReply(f.seq, f.cmd, {}, status) : QByteArray();
    });
    link.cis = true;
    TFplLibrary fpl(link);
    struct Case {
        TStatusBit bit;
        const char *text; // DatecsLastError
    };
    const Case failing[] = {
        {SyntaxError, "Синтаксическая ошибка. "},
        {InvalidCommand, "Неверная команда. "},
        {GeneralError, "Ошибка протокола. "},
        {PrintFault, "Ошибка печати. "},
        {Overflow, "Арифметическое переполнение. "},
        {NotAllowed, "Команда не разрешена. "},
        {RamReset, "Обнуление ОЗУ. "},
        {CisRamCrash, "Разрушение информации в ОЗУ. "},
        {CisCoverOpen, "Ошибка печати. "},
        {NoPaper, "Нет бумаги. "},
        {CisNoJournalTape, "Нет бумаги. "},
        {FmStoreError, "Ошибка записи в фиск. память. "},
        {FmFull, "Фиск. память переполнена. "},
        {FmGeneralError, "Ошибка протокола. "},
        {FmReadOnly, "Запись в фиск. память запрещена. "},
    };
    for (const Case &c : failing) {
        SCOPED_TRACE(testing::Message() << c.bit.byte << '.' << c.bit.bit);
        status = QByteArray(StatusSize, '\0');
        SetStatusBit(status, c.bit);
        fpl.ClearDisplay();
        EXPECT_EQ(fpl.DatecsLastError, QString::fromUtf8(c.text));
    }
    for (const TStatusBit b : {CisNoFiscalMemory, NoDisplay, CisReturnOpen, ClockNotSet, FiscalReceiptOpen,
                               TStatusBit{2, 4}}) {
        SCOPED_TRACE(testing::Message() << b.byte << '.' << b.bit);
        status = QByteArray(StatusSize, '\0');
        SetStatusBit(status, b);
        fpl.ClearDisplay();
        EXPECT_EQ(fpl.DatecsLastError, "");
    }
    // No customer display adds its text to a command that failed.
    status = QByteArray(StatusSize, '\0');
    SetStatusBit(status, NoPaper);
    SetStatusBit(status, NoDisplay);
    fpl.ClearDisplay();
    EXPECT_EQ(fpl.DatecsLastError, "Нет бумаги. Дисплей покупателя не подключен. ");
    // A state that fails nothing (no display, the clock, the fiscal memory nearly full) never stands in for
    // the failure: a refusal the bits give no detail of still reads as one, the state's text after it.
    const struct {
        QList<TStatusBit> bits;
        const char *text;
    } states[] = {
        {{GeneralError, NoDisplay}, "Ошибка протокола. Дисплей покупателя не подключен. "},
        {{FmGeneralError, NoDisplay}, "Ошибка протокола. Дисплей покупателя не подключен. "},
        {{FmStoreError, NoDisplay}, "Ошибка записи в фиск. память. Дисплей покупателя не подключен. "},
        {{GeneralError, ClockNotSet}, "Дата и время неверны. Ошибка протокола. "},
        {{FmGeneralError, FmNearlyFull}, "В фиск. памяти мало свободного пространства. Ошибка протокола. "},
    };
    for (const auto &c : states) {
        SCOPED_TRACE(c.text);
        status = QByteArray(StatusSize, '\0');
        for (const TStatusBit b : c.bits)
            SetStatusBit(status, b);
        fpl.ClearDisplay();
        EXPECT_EQ(fpl.DatecsLastError.toStdString(), c.text);
    }
}
