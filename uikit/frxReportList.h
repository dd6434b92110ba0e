#pragma once

#include "uikit/ReportEngine.h"

#include <QObject>

#include <memory>
#include <vector>

// The report objects of a grid or of the report manager, each with a component of its own that owns
// the datasets made for that report ("dm" and its position at creation).
class TfrxReportList
{
public:
    using ClosePreviewHandler = std::function<void(TfrxReport *)>;
    using UserFunctionHandler = std::function<QVariant(const QString &, const QVariantList &)>;

    TfrxReportList() = default;
    ~TfrxReportList();
    TfrxReportList(const TfrxReportList &) = delete;
    TfrxReportList &operator=(const TfrxReportList &) = delete;

    TfrxReport *CreateNewReport(ClosePreviewHandler onClosePreview, UserFunctionHandler onUserFunction);
    void Delete(int index);
    void ClearList();
    int IndexOf(const TfrxReport *report) const;
    QObject *DataModuleOfReport(const TfrxReport *report, QObject *defDataModule) const;
    QObject *GetDataModule(int index) const;
    TfrxReport *GetReport(int index) const;
    int GetCount() const { return int(FReportList.size()); }
    int Count() const { return GetCount(); }

    // Declares the fifteen user functions of every report of the system.
    static void AddFunctions(TfrxReport *frxRep);
    // Answers them (name upper-cased by the engine, matched without regard to case); unknown names,
    // QrSetParam and ExecuteReport give empty text here, the report manager answers those two.
    static QVariant frxReport1UserFunction(const QString &methodName, const QVariantList &params);

private:
    std::vector<std::unique_ptr<TfrxReport>> FReportList;
    std::vector<std::unique_ptr<QObject>> FDataModules;
    int m_made = 0;
};
