#pragma once

#include "shell/CashCommands.h"

#include <memory>

class TfrxReport;
class TReportsFrm;

// The catalogue reports (rep_items) as the shell runs them, through the report manager: a report is
// found by id or name, prepared with its parameters and statements, given the values the caller knows,
// then run with the parameter dialog when asked (the statements before and after the output included):
// previewed, printed or exported to its file.
class TShellReports : public IShellReports
{
public:
    TShellReports();
    ~TShellReports() override;

    int ReportByName(const QString &name) override;
    bool Prepare(int reportId) override;
    void InitParamByName(const QString &name, const QVariant &value) override;
    QString FileName(int reportId) override;
    void MakeReport(int outputKind, bool askParams) override;

private:
    TReportsFrm &manager();
    // The program's manager; a manager of its own where none was made (a tool or a test).
    std::unique_ptr<TReportsFrm> m_own;
    TfrxReport *m_current = nullptr;
};
