// The slip layout of the Shtrih-M printers: the fields of the printer's tables 10 to 15 as the driver keeps
// them (property, caption, default, range).
#include "fiscal/DrvFR.h"

namespace
{

// One row of a layout list. The pointers are kept as they are, so they must refer to string
// literals, which live as long as the program. The property name must be plain Latin-1, since
// addAll wraps it in QLatin1String, while the caption is UTF-16 because it holds Cyrillic text.
// The bounds are inclusive: 1, 1, 7 means default 1 and allowed values 1 to 7.
struct TFieldDef {
    const char *property;
    const char16_t *caption;
    int def, min, max;
};

// Field numbers are not written in the lists; they come from the position of each row. Inserting,
// removing or reordering a row therefore shifts every later field to another printer cell.
void addAll(TDrvFields &fields, int table, std::initializer_list<TFieldDef> defs)
{
    // Numbering goes on from the fields already in the list, so one table can be filled by several
    // calls. This is right only while the list holds nothing but row 1 of this same table: a list
    // with 31 fields gives the next one number 32.
    int n = fields.GetCount();
    for (const TFieldDef &d : defs)
        fields.Add(table, ++n, QLatin1String(d.property), QString::fromUtf16(d.caption), d.def, d.min, d.max);
}

// The operation layout of table 15 (charges and discounts share it).
void operationLayout(TDrvFields &f)
{
    // The twelve rows become fields 1 to 12 of table 15. Charge and discount are separate lists
    // with their own values, yet both address these same printer cells, so whichever is written to
    // the printer last is the one it holds.
    addAll(f, 15,
           {{"StringQuantityinOperation", u"Количество строк в операции", 2, 1, 2},
            {"TextStringNumber", u"Строка текста", 1, 0, 2},
            {"OperationNameStringNumber", u"Строка названия операции", 2, 1, 2},
            {"SummStringNumber", u"Строка суммы", 2, 1, 2},
            {"TextFont", u"Шрифт текста", 1, 1, 7},
            {"OperationNameFont", u"Шрифт названия операции", 1, 1, 7},
            {"SummFont", u"Шрифт суммы", 1, 1, 7},
            {"TextSymbolNumber", u"Количество символов текста", 40, 1, 40},
            {"SummSymbolNumber", u"Количество символов суммы", 20, 1, 40},
            {"TextOffset", u"Смещение текста", 1, 1, 250},
            {"OperationNameOffset", u"Смещение названия суммы", 1, 1, 250},
            {"SummOffset", u"Смещение суммы", 20, 1, 250}});
    // Runs after the last field is added, so that the whole list is covered.
    f.SetDefaults();
}

} // namespace

// Each list is built by position, so the order of the statements below is part of the layout,
// above all for table 14, whose 110 fields come from alternating lists and loops. The function can
// be called again on filled lists: it starts by emptying them, which discards the values they
// held.
void DefineSlipLayout(TDrvFields &open, TDrvFields &close, TDrvFields &charge, TDrvFields &discount,
                      TDrvFields &configure, TDrvFields &registration)
{
    // Emptying comes first because addAll counts on from GetCount(). Without it a second call
    // would number the fields of the opening block 14 to 26 instead of 1 to 13. References
    // obtained earlier from Items() must not be used after this.
    for (TDrvFields *t : {&open, &close, &charge, &discount, &configure, &registration})
        t->Clear();
    addAll(open, 12,
           {{"ClicheFont", u"Шрифт клише", 1, 1, 7},
            {"HeaderFont", u"Шрифт заголовка документа", 1, 1, 7},
            {"EKLZFont", u"Шрифт номера ЭКЛЗ", 1, 1, 7},
            {"KPKFont", u"Шрифт КПК и номера КПК", 1, 1, 7},
            {"ClicheStringNumber", u"Строка клише", 1, 0, 200},
            {"HeaderStringNumber", u"Строка заголовка документа", 3, 1, 200},
            {"EKLZStringNumber", u"Строка номера ЭКЛЗ", 41, 1, 200},
            {"FMStringNumber", u"Строка признака ФП", 40, 1, 200},
            {"ClicheOffset", u"Смещение клише", 1, 1, 250},
            {"HeaderOffset", u"Смещение заголовка документа", 1, 1, 250},
            {"EKLZOffset", u"Смещение номера ЭКЛЗ", 1, 1, 250},
            {"KPKOffset", u"Смещение КПК и номера КПК", 1, 1, 250},
            {"FMOffset", u"Смещение признака ФП", 1, 1, 250}});
    // Table 12 is complete here with fields 1 to 13: four fonts, four line numbers and five
    // offsets.
    open.SetDefaults();

    // Table 14: line numbers, fonts, character counts and offsets of the closing block.
    addAll(close, 14,
           {{"StringQuantityinOperation", u"Количество строк в операции", 17, 1, 17},
            {"TotalStringNumber", u"Строка итога", 2, 1, 17},
            {"TextStringNumber", u"Строка текста", 1, 0, 17},
            {"Summ1StringNumber", u"Строка суммы наличных", 3, 1, 17},
            {"Summ2StringNumber", u"Строка суммы типа оплаты 2", 4, 1, 17},
            {"Summ3StringNumber", u"Строка суммы типа оплаты 3", 5, 1, 17},
            {"Summ4StringNumber", u"Строка суммы типа оплаты 4", 6, 1, 17},
            {"ChangeStringNumber", u"Строка сдачи", 7, 1, 17},
            {"Tax1TurnOverStringNumber", u"Строка оборота по налогу А", 8, 0, 17},
            {"Tax2TurnOverStringNumber", u"Строка оборота по налогу Б", 10, 0, 17},
            {"Tax3TurnOverStringNumber", u"Строка оборота по налогу В", 12, 0, 17},
            {"Tax4TurnOverStringNumber", u"Строка оборота по налогу Г", 14, 0, 17},
            {"Tax1SumStringNumber", u"Строка суммы налога А", 9, 0, 17},
            {"Tax2SumStringNumber", u"Строка суммы налога Б", 11, 0, 17},
            {"Tax3SumStringNumber", u"Строка суммы налога В", 13, 0, 17},
            {"Tax4SumStringNumber", u"Строка суммы налога Г", 15, 0, 17},
            {"SubTotalStringNumber", u"Строка подытога", 16, 0, 17},
            {"DiscountOnCheckStringNumber", u"Строка скидки на чек", 17, 0, 17},
            {"TextFont", u"Шрифт текста", 1, 1, 7},
            {"TotalFont", u"Шрифт \"ИТОГ\"", 2, 1, 7},
            {"TotalSumFont", u"Шрифт суммы итога", 2, 1, 7},
            {"Summ1NameFont", u"Шрифт названия наличных", 1, 1, 7},
            {"Summ1Font", u"Шрифт суммы наличных", 1, 1, 7},
            {"Summ2NameFont", u"Шрифт названия типа оплаты 2", 1, 1, 7},
            {"Summ2Font", u"Шрифт суммы типа оплаты 2", 1, 1, 7},
            {"Summ3NameFont", u"Шрифт названия типа оплаты 3", 1, 1, 7},
            {"Summ3Font", u"Шрифт суммы типа оплаты 3", 1, 1, 7},
            {"Summ4NameFont", u"Шрифт названия типа оплаты 4", 1, 1, 7},
            {"Summ4Font", u"Шрифт суммы типа оплаты 4", 1, 1, 7},
            {"ChangeFont", u"Шрифт \"СДАЧА\"", 1, 1, 7},
            {"ChangeSumFont", u"Шрифт суммы сдачи", 1, 1, 7}});
    // The captions name the taxes by Cyrillic letters while the property names use the digits 1 to
    // 4, so index 0 gives the letter А together with the prefix Tax1.
    static const char16_t *const taxNames[4] = {u"А", u"Б", u"В", u"Г"};
    // The list above ends at field 31, so the loop fills 32 to 47. Each tax takes four
    // neighbouring numbers in the order name, turnover, rate, sum: Tax1NameFont is 32, Tax1SumFont
    // is 35 and Tax4SumFont is 47.
    int n = close.GetCount();
    // The tax is the outer step and the kind of font the inner one. Swapping them would keep the
    // same sixteen properties but move most of them to other field numbers. The line numbers at
    // the start of the table are grouped the other way, four turnovers and then four sums.
    for (int t = 0; t < 4; ++t) {
        const QString tax = QString::fromUtf16(taxNames[t]), p = QStringLiteral("Tax%1").arg(t + 1);
        close.Add(14, ++n, p + QStringLiteral("NameFont"), QStringLiteral("Шрифт названия налога ") + tax, 1,
                  1, 7);
        close.Add(14, ++n, p + QStringLiteral("TurnOverFont"),
                  QStringLiteral("Шрифт оборота по налогу ") + tax, 1, 1, 7);
        close.Add(14, ++n, p + QStringLiteral("RateFont"), QStringLiteral("Шрифт ставки налога ") + tax, 1, 1,
                  7);
        close.Add(14, ++n, p + QStringLiteral("SumFont"), QStringLiteral("Шрифт суммы налога ") + tax, 1, 1,
                  7);
    }
    // Continues at field 48, because addAll reads the count again after the loop, and ends with
    // ChangeSymbolNumber as field 58.
    addAll(close, 14,
           {{"SubTotalFont", u"Шрифт \"ПОДЫТОГ\"", 1, 1, 7},
            {"SubTotalSumFont", u"Шрифт суммы подытога", 1, 1, 7},
            {"DiscountOnCheckFont", u"Шрифт \"СКИДКА НА ЧЕК\"", 1, 1, 7},
            {"DiscountOnCheckSumFont", u"Шрифт суммы скидки на чек", 1, 1, 7},
            {"TextSymbolNumber", u"Количество символов текста", 40, 1, 40},
            {"TotalSymbolNumber", u"Количество символов итога", 40, 1, 40},
            {"Summ1SymbolNumber", u"Количество символов суммы наличных", 40, 1, 40},
            {"Summ2SymbolNumber", u"Количество символов суммы типа оплаты 2", 40, 1, 40},
            {"Summ3SymbolNumber", u"Количество символов суммы типа оплаты 3", 40, 1, 40},
            {"Summ4SymbolNumber", u"Количество символов суммы типа оплаты 4", 40, 1, 40},
            {"ChangeSymbolNumber", u"Количество символов сдачи", 40, 1, 40}});
    // The counter must be read again, since addAll has added eleven fields that the local n does
    // not know of. It is now 58, and the loop fills 59 to 74 with the character counts.
    n = close.GetCount();
    for (int t = 0; t < 4; ++t) {
        const QString tax = QString::fromUtf16(taxNames[t]), p = QStringLiteral("Tax%1").arg(t + 1);
        close.Add(14, ++n, p + QStringLiteral("NameSymbolNumber"),
                  QStringLiteral("Количество символов названия налога ") + tax, 40, 1, 40);
        close.Add(14, ++n, p + QStringLiteral("TurnOverSymbolNumber"),
                  QStringLiteral("Количество символов оборота по налогу ") + tax, 40, 1, 40);
        close.Add(14, ++n, p + QStringLiteral("RateSymbolNumber"),
                  QStringLiteral("Количество символов ставки налога ") + tax, 40, 1, 40);
        close.Add(14, ++n, p + QStringLiteral("SumSymbolNumber"),
                  QStringLiteral("Количество символов суммы налога ") + tax, 40, 1, 40);
    }
    // Fields 75 to 90: the last three character counts, then the offsets up to the change. The
    // offsets of the names and of the sums differ by default, 2 and 20 for the payment types, so
    // that both fit on one line.
    addAll(close, 14,
           {{"SubTotalSymbolNumber", u"Количество символов подытога", 40, 1, 40},
            {"DiscountOnCheckSymbolNumber", u"Количество символов скидки на чек", 40, 1, 40},
            {"DiscountOnCheckSumSymbolNumber", u"Количество символов суммы скидки на чек", 40, 1, 40},
            {"TextOffset", u"Смещение текста", 1, 1, 250},
            {"TotalOffset", u"Смещение \"ИТОГ\"", 1, 1, 250},
            {"TotalSumOffset", u"Смещение суммы итога", 10, 1, 250},
            {"Summ1NameOffset", u"Смещение названия наличных", 2, 1, 250},
            {"Summ1Offset", u"Смещение суммы наличных", 20, 1, 250},
            {"Summ2NameOffset", u"Смещение названия типа оплаты 2", 2, 1, 250},
            {"Summ2Offset", u"Смещение суммы типа оплаты 2", 20, 1, 250},
            {"Summ3NameOffset", u"Смещение названия типа оплаты 3", 2, 1, 250},
            {"Summ3Offset", u"Смещение суммы типа оплаты 3", 20, 1, 250},
            {"Summ4NameOffset", u"Смещение названия типа оплаты 4", 2, 1, 250},
            {"Summ4Offset", u"Смещение суммы типа оплаты 4", 20, 1, 250},
            {"ChangeOffset", u"Смещение \"СДАЧА\"", 1, 1, 250},
            {"ChangeSumOffset", u"Смещение суммы сдачи", 20, 1, 250}});
    // Read again for the same reason as before: n becomes 90 and the tax offsets take 91 to 106.
    n = close.GetCount();
    // The name and the rate of a tax start at offset 1 by default, the turnover and the sum at 30.
    for (int t = 0; t < 4; ++t) {
        const QString tax = QString::fromUtf16(taxNames[t]), p = QStringLiteral("Tax%1").arg(t + 1);
        close.Add(14, ++n, p + QStringLiteral("NameOffset"),
                  QStringLiteral("Смещение названия налога ") + tax, 1, 1, 250);
        close.Add(14, ++n, p + QStringLiteral("TurnOverOffset"),
                  QStringLiteral("Смещение оборота по налогу ") + tax, 30, 1, 250);
        close.Add(14, ++n, p + QStringLiteral("RateOffset"), QStringLiteral("Смещение ставки налога ") + tax,
                  1, 1, 250);
        close.Add(14, ++n, p + QStringLiteral("SumOffset"), QStringLiteral("Смещение суммы налога ") + tax,
                  30, 1, 250);
    }
    // The last four fields, 107 to 110, close table 14.
    addAll(close, 14,
           {{"SubTotalOffset", u"Смещение \"ПОДЫТОГ\"", 1, 1, 250},
            {"SubTotalSumOffset", u"Смещение суммы подытога", 20, 1, 250},
            {"DiscountOnCheckOffset", u"Смещение \"СКИДКА НА ЧЕК\"", 1, 1, 250},
            {"DiscountOnCheckSumOffset", u"Смещение суммы скидки на чек", 20, 1, 250}});
    // Only now is the closing list complete, after four lists and three loops; an earlier call
    // would leave out the fields added after it.
    close.SetDefaults();

    // Table 10 gives this list its first three fields; the rows of table 11 follow in the same
    // list.
    addAll(configure, 10,
           {{"SlipDocumentWidth", u"Ширина подкладного документа", 810, 360, 810},
            {"SlipDocumentLength", u"Длина подкладного документа", 1070, 50, 10000},
            {"PrintingAlignment", u"Ориентация печати", 0, 0, 3}});
    for (int row = 1; row <= 199; ++row)
        configure.Add(11, 1, QStringLiteral("SlipStringIntervals"),
                      QStringLiteral("Интервал между строками: %1 и %2").arg(row).arg(row + 1), 24, 1, 255,
                      row);
    // The list now holds 202 fields, 3 from table 10 and 199 from table 11.
    configure.SetDefaults();

    addAll(registration, 13,
           {{"Quantityformat", u"Формат целого количества", 1, 0, 1},
            {"StringQuantityinOperation", u"Количество строк в операции", 3, 1, 3},
            {"TextStringNumber", u"Строка текста", 1, 0, 3},
            {"QuantityStringNumber", u"Строка произведения количества на цену", 2, 1, 3},
            {"SummStringNumber", u"Строка суммы", 3, 1, 3},
            {"DepartmentStringNumber", u"Строка отдела", 2, 0, 3},
            {"TextFont", u"Шрифт текста", 1, 1, 7},
            {"QuantityFont", u"Шрифт количества", 1, 1, 7},
            {"MultiplicationFont", u"Шрифт знака умножения", 1, 1, 7},
            {"PriceFont", u"Шрифт цены", 1, 1, 7},
            {"SummFont", u"Шрифт суммы", 1, 1, 7},
            {"DepartmentFont", u"Шрифт отдела", 1, 1, 7},
            {"TextSymbolNumber", u"Количество символов текста", 40, 1, 40},
            {"QuantitySymbolNumber", u"Количество символов количества", 20, 1, 40},
            {"PriceSymbolNumber", u"Количество символов цены", 10, 1, 40},
            {"SummSymbolNumber", u"Количество символов суммы", 20, 1, 40},
            {"DepartmentSymbolNumber", u"Количество символов отдела", 40, 1, 40},
            {"TextOffset", u"Смещение текста", 1, 1, 250},
            {"QuantityOffset", u"Смещение произведения количества на цену", 20, 1, 250},
            {"SummOffset", u"Смещение суммы", 1, 1, 250},
            {"DepartmentOffset", u"Смещение отдела", 1, 1, 250}});
    // Table 13 is complete with fields 1 to 21.
    registration.SetDefaults();

    // Charge and discount get equal captions, ranges and defaults but separate field objects, so
    // changing a value in one leaves the other as it was.
    operationLayout(charge);
    operationLayout(discount);
}
