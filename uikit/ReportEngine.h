#pragma once

#include "uikit/ReportData.h"
#include "uikit/ReportExport.h"
#include "uikit/ReportRender.h"
#include "uikit/ReportTemplate.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include "uikit/ReportPreview.h"

// The report variables: an ordered list in which a category is a header entry whose name is a blank
// followed by the category's name, followed by its variables. Values are typed values: a text is
// shown as it stands and is never evaluated.
class TfrxVariables
{
public:
    struct Item {
        QString name;
        QVariant value;
    };
    int Count() const { return int(m_items.size()); }
    const Item &operator[](int i) const { return m_items[size_t(i)]; }
    int IndexOf(const QString &name) const; // case-insensitive; -1 when absent
    bool contains(const QString &name) const { return IndexOf(name) >= 0; }
    QVariant value(const QString &name) const;
    void setValue(const QString &name, const QVariant &v); // adds the variable at the end when absent
    void AddCategory(const QString &category);
    void AddVariable(const QString &category, const QString &name,
                     const QVariant &v);          // adds the category when absent
    void DeleteCategory(const QString &category); // with its variables
    QStringList namesOfCategory(const QString &category) const;
    void Clear() { m_items.clear(); }
    static bool isCategory(const QString &name) { return name.startsWith(' '); }

private:
    std::vector<Item> m_items;
};

// A report: its template, the datasets it is given, its variables and user functions, and what it
// makes of them (prepared pages, preview, printer, files).
class TfrxReport : public QObject
{
    Q_OBJECT
public:
    explicit TfrxReport(QObject *parent = nullptr);
    ~TfrxReport() override;

    // Template. Loading replaces the pages and the template's variables; a template that does not
    // parse leaves the report empty and gives false with the message in lastError().
    bool LoadFromStream(const QByteArray &data);
    bool LoadFromFile(const QString &file);
    QByteArray SaveToStream() const { return m_source; }
    void Clear(); // no template, no prepared pages; variables and datasets stay
    bool hasTemplate() const { return bool(m_template); }
    const ReportTemplate *reportTemplate() const { return m_template.get(); }
    QString lastError() const { return m_error; }
    int lastErrorLine() const { return m_errorLine; }
    QString FileName;

    // Datasets the report may use, by name (not owned).
    void AddDataSet(ReportDataSet *ds);
    void RemoveDataSet(ReportDataSet *ds);
    void ClearDataSets() { m_datasets.clear(); }
    ReportDataSet *DataSet(const QString &name) const;
    const std::vector<ReportDataSet *> &DataSets() const { return m_datasets; }

    TfrxVariables Variables;

    // User functions: declared once, answered by OnUserFunction with the name upper-cased.
    struct FunctionDecl {
        QString category, declaration, description, name;
    };
    void AddFunction(const QString &declaration, const QString &category, const QString &description);
    const std::vector<FunctionDecl> &Functions() const { return m_functions; }
    bool hasFunction(const QString &name) const;
    std::function<QVariant(const QString &, const QVariantList &)> OnUserFunction;
    std::function<void(const ReportObject &, PreparedObject &)> OnBeforePrint;
    std::function<void(TfrxReport *)> OnClosePreview;

    // Printing options.
    QString PrinterName; // empty: the system's default printer
    int Copies = 1;

    // Runs the template over the datasets; false (with lastError) when it fails.
    bool PrepareReport();
    const ReportPreparedPages &PreparedPages() const { return m_pages; }
    int PageCount() const { return int(m_pages.pages.size()); }

    // Preview of the prepared pages, not modal; OnClosePreview runs once the preview has closed
    // (from the event loop, so it may release the report).
    void ShowPreparedReport();
    bool PrepareAndShow() { return PrepareReport() && (ShowPreparedReport(), true); }
    ReportPreview *Preview() const { return m_preview; }
    void ClosePreview();

    bool Print();                     // on PrinterName, Copies copies, no dialog
    bool Export(const QString &file); // format by the extension, see ReportExportFormat
    enum class ExportFormat { Pdf, Xls, Csv, Text };
    static ExportFormat ReportExportFormat(const QString &file);
    // The spreadsheet writer plugs in here (the grid's spreadsheet export).
    static std::function<bool(const ReportPreparedPages &, const QString &, QString *)> XlsWriter;

private:
    QByteArray m_source;
    std::shared_ptr<ReportTemplate> m_template;
    std::vector<ReportDataSet *> m_datasets;
    std::vector<FunctionDecl> m_functions;
    ReportPreparedPages m_pages;
    QString m_error;
    int m_errorLine = 0;
    QPointer<ReportPreview> m_preview;
};
