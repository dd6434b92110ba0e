#include "app/ExchangeProgress.h"

#include "core/UiServices.h"
#include "exchange/DirectSync.h"
#include "exchange/ScriptMake.h"
#include "shell/ReadCard.h"
#include "uikit/ReportEngine.h"
#include "uikit/eReports.h"

namespace
{
// The parameter dialog of a catalogue report for the exchange's makers and loaders: the report named (or
// numbered) is prepared, its dialog shown, and every parameter answered as "NAME:value" (dates as
// dd.MM.yyyy, moments as dd.MM.yyyy hh:mm:ss, numbers with a point).
class TReportParamsDialog : public IReportParams
{
public:
    int AskParams(const QString &report, QStringList &answers) override
    {
        TReportsFrm *mgr = ReportsFrm();
        if (!mgr)
            return 0;
        bool numbered = false;
        const int id = report.toInt(&numbered);
        TfrxReport *rep = mgr->Prepare(nullptr, numbered ? id : mgr->ReportByName(report));
        if (!rep)
            return 0;
        QStringList texts;
        const int result = mgr->QueryParams(rep, texts);
        if (result >= 0) {
            // The dialog's variables are the report's parameters (category "Category1" of the manager).
            for (const QString &name : rep->Variables.namesOfCategory(QStringLiteral("Category1"))) {
                const QVariant v = rep->Variables.value(name);
                QString text;
                switch (v.typeId()) {
                case QMetaType::QDate:
                    text = v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
                    break;
                case QMetaType::QDateTime:
                    text = v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    text = QString::number(v.toDouble(), 'g', 15);
                    break;
                default:
                    text = v.toString();
                }
                answers << name + QLatin1Char(':') + text;
            }
        }
        mgr->DeleteReport(rep);
        return result < 0 ? -1 : int(answers.size());
    }
};
} // namespace

void RegisterExchange()
{
    setProgressWindowFactory(NewCardProgressWindow);
    static TReportParamsDialog reportParams;
    SetReportParams(&reportParams);
}
