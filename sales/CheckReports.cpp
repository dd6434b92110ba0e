#include "sales/CheckReports.h"

#include "core/Errors.h"
#include "uikit/ReportEngine.h"
#include "uikit/eReports.h"

#include <QDebug>

// A report still prepared belongs to the manager's list, which frees it with the manager.
TCheckReportsService::~TCheckReportsService() = default;

void TCheckReportsService::release()
{
    if (m_report && ReportsFrm())
        ReportsFrm()->DeleteReport(m_report);
    m_report = nullptr;
}

bool TCheckReportsService::prepare(int reportId)
{
    release();
    if (!ReportsFrm())
        return false;
    m_report = ReportsFrm()->Prepare(nullptr, reportId);
    return m_report != nullptr;
}

bool TCheckReportsService::setParam(const QString &name, const QVariant &value)
{
    if (!m_report)
        return false;
    ReportsFrm()->InitParamByName(m_report, name, value);
    return true;
}

void TCheckReportsService::setPrinter(const QString &printerName)
{
    if (m_report)
        m_report->PrinterName = printerName;
}

bool TCheckReportsService::print()
{
    if (!m_report)
        return false;
    TfrxReport *report = m_report;
    m_report = nullptr; // Execute releases a printed report of the manager's list
    try {
        return ReportsFrm()->Execute(report, 2);
    } catch (const EAppError &e) {
        qWarning().noquote() << "print:" << e.what();
        return false;
    }
}
