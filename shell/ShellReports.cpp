#include "shell/ShellReports.h"

#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "uikit/ReportDbDataSet.h"
#include "uikit/ReportEngine.h"
#include "uikit/ReportPreview.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

struct TShellReports::Prepared {
    int id = 0;
    QObject dataModule;
    TfrxReport report;
};

TShellReports::TShellReports() = default;
TShellReports::~TShellReports() = default;

int TShellReports::ReportByName(const QString &name)
{
    const auto row =
        Db::SelectOne(QStringLiteral("select first 1 id from rep_items where name = :name order by id"),
                      {{QStringLiteral("name"), name}});
    return row ? row->value(QStringLiteral("id")).toInt() : 0;
}

QString TShellReports::FileName(int reportId)
{
    const auto row =
        Db::SelectOne(QStringLiteral("select file_name from rep_items where id = %1").arg(reportId));
    return row ? row->value(QStringLiteral("file_name")).toString().trimmed() : QString();
}

bool TShellReports::Prepare(int reportId)
{
    m_current.reset();
    const QByteArray form = ReportLoadForm(reportId);
    if (form.isEmpty())
        return false;
    auto p = std::make_unique<Prepared>();
    p->id = reportId;
    if (!p->report.LoadFromStream(form))
        return false;
    CreateReportQueryDataSets(p->report, &p->dataModule, reportId);
    m_current = std::move(p);
    return true;
}

void TShellReports::InitParamByName(const QString &name, const QVariant &value)
{
    // A report that does not declare the parameter keeps it as an unused variable.
    if (m_current)
        m_current->report.Variables.setValue(name, value);
}

void TShellReports::MakeReport(int outputKind, bool)
{
    if (!m_current)
        return;
    TfrxReport &r = m_current->report;
    BindReportVariables(r);
    if (!r.PrepareReport()) {
        ShowError(r.lastError());
        return;
    }
    switch (outputKind) {
    case 1: {
        Prepared *shown = m_current.get();
        r.OnClosePreview = [this, shown](TfrxReport *) {
            std::erase_if(m_shown, [shown](const auto &p) { return p.get() == shown; });
        };
        r.ShowPreparedReport();
        // Opened from a modal window (the administrator panel), the preview must take input itself.
        if (QWidget *preview = r.Preview();
            preview && QApplication::activeModalWidget() && preview->windowModality() == Qt::NonModal) {
            preview->hide();
            preview->setWindowModality(Qt::ApplicationModal);
            preview->show();
        }
        m_shown.push_back(std::move(m_current));
        return;
    }
    case 3: {
        const QString file = FileName(m_current->id);
        if (!file.isEmpty() && !r.Export(QDir::current().absoluteFilePath(file)))
            ShowError(r.lastError());
        return;
    }
    default:
        if (!r.Print())
            ShowError(r.lastError());
        return;
    }
}
