#pragma once

#include "shell/CashCommands.h"

#include <QObject>

#include <memory>
#include <vector>

class TfrxReport;

// The catalogue reports (rep_items) as the shell runs them: a report is found by id or name, prepared
// from its stored template and saved queries, given its parameters, then previewed, printed or
// exported to its file.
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
    struct Prepared;
    std::unique_ptr<Prepared> m_current;
    // Reports whose preview is still open.
    std::vector<std::unique_ptr<Prepared>> m_shown;
};
