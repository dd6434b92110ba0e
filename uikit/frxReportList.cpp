/*
 * Owns a list of reports, each paired with a QObject that serves as the parent of its components,
 * and carries out the functions that report scripts call. The pairs live in two vectors matched by
 * index, so creation and deletion change both together. AddFunctions() declares the functions to
 * each new report; frxReport1UserFunction() gets a call by name, converts its arguments with the
 * arg helpers and returns the result. A missing or unreadable argument ends in a ReportError.
 */
#include "uikit/frxReportList.h"

#include "core/DateHelpers.h"
#include "core/LocaleText.h"
#include "core/NumberHelpers.h"
#include "core/StringUtils.h"
#include "uikit/ReportDbDataSet.h"

#include <cmath>

TfrxReportList::~TfrxReportList()
{
    // Clearing through Delete() keeps its order, report before module, which plain destruction of
    // the two vectors would not ensure for each pair.
    ClearList();
}

// The list keeps ownership: the returned pointer is valid until Delete() or ClearList() removes
// the report.
TfrxReport *TfrxReportList::CreateNewReport(ClosePreviewHandler onClosePreview,
                                            UserFunctionHandler onUserFunction)
{
    auto rep = std::make_unique<TfrxReport>();
    // The counter is not lowered by Delete(), so a new report does not take the name of a removed
    // one.
    rep->setObjectName(QStringLiteral("frxReport_%1").arg(++m_made));
    rep->OnClosePreview = std::move(onClosePreview);
    rep->OnUserFunction = std::move(onUserFunction);
    AddFunctions(rep.get());
    auto dm = std::make_unique<QObject>();
    dm->setObjectName(QStringLiteral("dm%1").arg(FDataModules.size()));
    FReportList.push_back(std::move(rep));
    FDataModules.push_back(std::move(dm));
    return FReportList.back().get();
}

void TfrxReportList::Delete(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    // the report first: its preview may still point at datasets the component owns
    FReportList[size_t(index)].reset();
    FDataModules[size_t(index)].reset(); // frees every component it owns
    // Both vectors lose the same index, and the reports after it move down by one, so an index
    // kept from before may now mean another report.
    FReportList.erase(FReportList.begin() + index);
    FDataModules.erase(FDataModules.begin() + index);
}

void TfrxReportList::ClearList()
{
    while (!FReportList.empty())
        Delete(0);
}

int TfrxReportList::IndexOf(const TfrxReport *report) const
{
    // Only addresses are compared; the pointer passed in is not dereferenced.
    for (size_t i = 0; i < FReportList.size(); ++i)
        if (FReportList[i].get() == report)
            return int(i);
    return -1;
}

QObject *TfrxReportList::DataModuleOfReport(const TfrxReport *report, QObject *defDataModule) const
{
    int i = IndexOf(report);
    // A report that is not in this list gets the caller's default module.
    return i < 0 ? defDataModule : FDataModules[size_t(i)].get();
}

QObject *TfrxReportList::GetDataModule(int index) const
{
    return index < 0 || index >= GetCount() ? nullptr : FDataModules[size_t(index)].get();
}

TfrxReport *TfrxReportList::GetReport(int index) const
{
    return index < 0 || index >= GetCount() ? nullptr : FReportList[size_t(index)].get();
}

void TfrxReportList::AddFunctions(TfrxReport *frxRep)
{
    const QString cat = QStringLiteral("User Define Functions");
    auto text = [](int id, const char *def) { return GetLocaleText("report", id, QString::fromUtf8(def)); };
    struct Decl {
        const char *decl, *prefix;
        int id;
        const char *def;
    };
    // A row only declares a function; its work is done in frxReport1UserFunction(), matched by the
    // name in decl. A new function therefore needs a row here and a branch there.
    static const Decl decls[] = {
        {"function daQuarter(dat: TDateTime): Integer", "daQuarter(<Date>)/", 187, "Номер квартала"},
        {"function daUkrMonthStrA(Month: Integer): String", "daUkrMonthStrA(<Number of month>)/", 188,
         "Название месяца"},
        {"function numRound(Value: Double; K: Integer): Double", "NumRound(<Number>,<Number>)/", 0, "ROUND"},
        {"function NumToStrRus(Sum: Extended; Curr: String): String", "NumToStrRus(<Number>)/", 190,
         "Сумма прописью"},
        {"function NumToStrUkr(Sum: Extended; Curr: String): String", "NumToStrUkr(<Number>)/", 190,
         "Сумма прописью"},
        {"function fibExecQuery (SQLText: String): Variant", "fibExecQuery(<String>)/", 192,
         "Выполнить запрос"},
        {"function MonthName(Month: Integer): String", "MonthName(<Number>)/", 188, "Название месяца"},
        {"function strEan13(Kod: String): String", "strEan13(<String>)/", 194, "Преобразовать код к EAN13"},
        {"function StrWordReplace(Str: String; Sub: String; ToRepl: String): String",
         "StrChReplace(<String>, <String>, <String>)/", 195, "Замена символа в строке"},
        {"function StrPadC(Str: String; Cnt: Integer): String", "StrPadC(<String>, <Number>)/", 196,
         "Дополнить пробелами"},
        {"function StrPadL(Str: String; Cnt: Integer): String", "StrPadL(<String>, <Number>)/", 197,
         "Дополнить пробелами слева"},
        {"function StrPadR(Str: String; Cnt: Integer): String", "StrPadR(<String>, <Number>)/", 198,
         "Дополнить пробелами справа"},
        {"function StrToArray(Str: String; i: Integer): String", "StrToArray(<String>, <Number>)/", 199,
         "Взять элемент списка, разделенного <;>"},
        {"function QrSetParam(dsName: String; Name: String; Value: String): Boolean",
         "QrSetParam(<String>,<String>,<String>)/", 256, "Инициализировать параметр в отчете"},
        {"procedure ExecuteReport(ReportName: String; ParamsCnt: Integer; Values: String)",
         "ExecuteReport(<String>,<Number>,<String>)/", 257, "Выполнить отчет"},
    };
    // The description is the call pattern followed by the text: "daQuarter(<Date>)/" plus the text
    // for id 187. Id 0 means no locale lookup, so that row ends in "ROUND" in any language.
    for (const Decl &d : decls)
        frxRep->AddFunction(QString::fromUtf8(d.decl), cat,
                            QString::fromUtf8(d.prefix) +
                                (d.id ? text(d.id, d.def) : QString::fromUtf8(d.def)));
}

namespace
{

QString argText(const QVariantList &p, int i)
{
    if (i >= p.size())
        throw ReportError(QStringLiteral("Не хватает аргументов функции"));
    return p[i].toString();
}

double argNumber(const QVariantList &p, int i)
{
    if (i >= p.size())
        throw ReportError(QStringLiteral("Не хватает аргументов функции"));
    bool ok = false;
    double v = p[i].toDouble(&ok);
    // A text with a decimal comma fails the first conversion and is tried again with a point:
    // "12,5" gives 12.5. An empty text fails both and raises the error.
    if (!ok) {
        QString t = p[i].toString().trimmed();
        t.replace(',', '.');
        v = t.toDouble(&ok);
    }
    if (!ok)
        throw ReportError(QStringLiteral("\"%1\" не является числом").arg(p[i].toString()));
    return v;
}

int argInt(const QVariantList &p, int i)
{
    // Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return int(std::llround(argNumber(p, i)));
}

QDate argDate(const QVariantList &p, int i)
{
    if (i >= p.size())
        throw ReportError(QStringLiteral("Не хватает аргументов функции"));
    const QVariant &v = p[i];
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
        return v.toDate();
    const QString t = v.toString().trimmed();
    // Ten characters are the length of both accepted forms, day first or ISO, so a time written
    // after the date is cut off.
    QDate d = QDate::fromString(t.left(10), "dd.MM.yyyy");
    if (!d.isValid())
        d = QDate::fromString(t.left(10), Qt::ISODate);
    if (!d.isValid())
        throw ReportError(QStringLiteral("\"%1\" не является датой").arg(t));
    return d;
}

} // namespace

QVariant TfrxReportList::frxReport1UserFunction(const QString &methodName, const QVariantList &p)
{
    // Upper case makes the match independent of how the script spells the name; the names compared
    // below must be in capitals.
    const QString m = methodName.toUpper();
    if (m == "DAQUARTER")
        return QuarterOfDate(argDate(p, 0));
    if (m == "DAUKRMONTHSTRA")
        return MonthNameUkrGenitive(argInt(p, 0));
    if (m == "FIBEXECQUERY")
        return ReportFibExecQuery(argText(p, 0));
    if (m == "MONTHNAME")
        return MonthNameRus(argInt(p, 0));
    if (m == "NUMROUND")
        return NumRound(argNumber(p, 0), argInt(p, 1));
    // Both languages share this branch: the last argument is true for the Ukrainian one. The
    // currency comes from the script, the name of the small unit is fixed.
    if (m == "NUMTOSTRRUS" || m == "NUMTOSTRUKR")
        return AmountInWords(argNumber(p, 0), argText(p, 1), QStringLiteral("коп"), m == "NUMTOSTRUKR");
    if (m == "STREAN13")
        return StrEan13(argText(p, 0));
    // The script passes text and count; the padding character is a space in all three functions.
    if (m == "STRPADC")
        return StrPadC(argText(p, 0), ' ', argInt(p, 1));
    if (m == "STRPADL")
        return StrPadL(argText(p, 0), ' ', argInt(p, 1));
    if (m == "STRPADR")
        return StrPadR(argText(p, 0), ' ', argInt(p, 1));
    if (m == "STRTOARRAY") {
        // An empty text as the index gives an empty result instead of the "not a number" error. A
        // missing index is not a string, so it passes this test and argInt() raises the error.
        if (p.value(1).typeId() == QMetaType::QString && p.value(1).toString().isEmpty())
            return QString();
        return EvalNumberText(StrFieldByIndex(argText(p, 0), argInt(p, 1)));
    }
    if (m == "STRWORDREPLACE")
        return StrWordReplace(argText(p, 0), argText(p, 1), argText(p, 2));
    if (m == "STRCHREPLACE") {
        const QString a = argText(p, 1), b = argText(p, 2);
        // Only the first character of each argument is used, so "ab" and "xy" replace "a" with
        // "x". If either is empty there is no character to take, and the text is returned
        // unchanged.
        if (a.isEmpty() || b.isEmpty())
            return argText(p, 0);
        return StrChReplace(argText(p, 0), a[0], b[0]);
    }
    // An unknown name is not an error: the script gets an empty string.
    return QString();
}
