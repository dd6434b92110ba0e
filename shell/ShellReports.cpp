/*
 * Runs catalogue reports through a report manager, holding at most one prepared report in
 * m_current. Prepare fills it, InitParamByName adds values to it, and MakeReport hands it over and
 * forgets it, so each run needs a new Prepare.
 */
#include "shell/ShellReports.h"

#include "core/DbErrorText.h"
#include "core/Errors.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "uikit/ReportExpr.h"
#include "uikit/eReports.h"

TShellReports::TShellReports() = default;

TShellReports::~TShellReports()
{
    // Without an existing manager the report is left alone, since manager() would create and
    // connect a new one just for the deletion.
    if (m_current && (ReportsFrm() || m_own))
        manager().DeleteReport(m_current);
}

TReportsFrm &TShellReports::manager()
{
    if (TReportsFrm *program = ReportsFrm())
        return *program;
    if (!m_own) {
        m_own = std::make_unique<TReportsFrm>();
        m_own->Connect();
    }
    return *m_own;
}

int TShellReports::ReportByName(const QString &name)
{
    return manager().ReportByName(name);
}

QString TShellReports::FileName(int reportId)
{
    const auto row = Db::SelectOne(QStringLiteral("select file_name from rep_items where id = :id"),
                                   {{QStringLiteral("id"), reportId}});
    // A missing row and an empty file name both give an empty string.
    return row ? row->value(QStringLiteral("file_name")).toString().trimmed() : QString();
}

bool TShellReports::Prepare(int reportId)
{
    // A report prepared but never run is released here before its pointer is overwritten.
    if (m_current) {
        manager().DeleteReport(m_current);
        m_current = nullptr;
    }
    m_current = manager().Prepare(nullptr, reportId);
    return m_current != nullptr;
}

void TShellReports::InitParamByName(const QString &name, const QVariant &value)
{
    // A report that does not declare the parameter ignores it.
    if (m_current)
        manager().InitParamByName(m_current, name, value);
}

void TShellReports::MakeReport(int outputKind, bool askParams)
{
    // Ownership leaves this class before the run, so neither the destructor nor the next Prepare
    // deletes the report a second time, even if the run throws.
    TfrxReport *report = std::exchange(m_current, nullptr);
    if (!report)
        return;
    // The manager releases a report that is not previewed; a previewed one goes with its preview.
    try {
        manager().MakeReport(report, outputKind, askParams);
    } catch (const EAppError &e) {
        ShowReportError(e);
    }
}
