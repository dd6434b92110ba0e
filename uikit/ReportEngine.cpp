/*
 * Holds a report's template, variables, datasets and functions, and takes it from source to pages
 * and on to preview, printer or file. LoadFromStream() parses the template, PrepareReport()
 * renders it into m_pages, and the outputs read those pages, so this order is required. Loading,
 * clearing or preparing again empties the pages first, and a failure leaves them empty. Failures
 * are reported by a false result with the text in m_error, and the line where one is known.
 */
#include "uikit/ReportEngine.h"
#include "uikit/eXlsWriter.h"
#include "uikit/frxReportList.h"

#include "core/ProgramLog.h"
#include "core/UiServices.h"
#include "uikit/ReportPreview.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

// Kept as a replaceable function; Export() checks for an empty one and reports the format as
// unavailable.
std::function<bool(const ReportPreparedPages &, const QString &, QString *)> TfrxReport::XlsWriter =
    ReportExportXlsx;

int TfrxVariables::IndexOf(const QString &name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QVariant TfrxVariables::value(const QString &name) const
{
    int i = IndexOf(name);
    return i < 0 ? QVariant() : m_items[size_t(i)].value;
}

// A new name goes to the end of the list and so falls under whichever category is last;
// AddVariable() places it under a chosen one.
void TfrxVariables::setValue(const QString &name, const QVariant &v)
{
    int i = IndexOf(name);
    if (i < 0)
        m_items.push_back({name, v});
    else
        m_items[size_t(i)].value = v;
}

// Categories and variables share one flat list. A category is an entry whose name starts with a
// space, and the variables up to the next such entry belong to it.
void TfrxVariables::AddCategory(const QString &category)
{
    if (IndexOf(' ' + category) < 0)
        m_items.push_back({' ' + category, QVariant()});
}

void TfrxVariables::AddVariable(const QString &category, const QString &name, const QVariant &v)
{
    int cat = IndexOf(' ' + category);
    if (cat < 0) {
        AddCategory(category);
        // AddCategory() appends, so the new category is the last entry.
        cat = Count() - 1;
    }
    int i = IndexOf(name);
    // A known name gets the new value where it stands, even if that is under another category;
    // names are unique across the whole list.
    if (i >= 0) {
        m_items[size_t(i)].value = v;
        return;
    }
    // Finds the end of the category. In " A", "x", " B", "y", adding "z" to "A" starts at 1, stops
    // at " B" in position 2 and inserts there, after "x".
    size_t pos = size_t(cat) + 1;
    while (pos < m_items.size() && !isCategory(m_items[pos].name))
        ++pos;
    m_items.insert(m_items.begin() + long(pos), Item{name, v});
}

void TfrxVariables::DeleteCategory(const QString &category)
{
    int cat = IndexOf(' ' + category);
    if (cat < 0)
        return;
    // end stops at the next category or at the end of the list, so the erased range holds the
    // heading and its variables and leaves the next heading in place.
    size_t end = size_t(cat) + 1;
    while (end < m_items.size() && !isCategory(m_items[end].name))
        ++end;
    m_items.erase(m_items.begin() + cat, m_items.begin() + long(end));
}

QStringList TfrxVariables::namesOfCategory(const QString &category) const
{
    QStringList out;
    int cat = IndexOf(' ' + category);
    if (cat < 0)
        return out;
    for (size_t i = size_t(cat) + 1; i < m_items.size() && !isCategory(m_items[i].name); ++i)
        out << m_items[i].name;
    return out;
}

TfrxReport::TfrxReport(QObject *parent) : QObject(parent)
{
    // The functions the bill templates use (amount in words, padding, queries) are every report's.
    TfrxReportList::AddFunctions(this);
    OnUserFunction = &TfrxReportList::frxReport1UserFunction;
}

TfrxReport::~TfrxReport()
{
    // The preview holds a pointer to m_pages and handlers that capture this report, so it has to
    // go first. Disconnecting before the delete keeps its closing signals from reaching a
    // half-destroyed report.
    if (m_preview) {
        m_preview->disconnect(this);
        delete m_preview;
    }
}

// Replaces the template, or leaves the report without one if the text does not parse. Variables
// declared in the template overwrite existing values of the same name, so a caller's own values
// must be set after loading. Variables of an earlier template stay in the list.
bool TfrxReport::LoadFromStream(const QByteArray &data)
{
    m_pages = {};
    try {
        auto t = ReportTemplate::parse(data);
        m_template = t;
        m_source = data;
        m_error.clear();
        m_errorLine = 0;
        for (const auto &v : t->variables)
            Variables.AddVariable(v.category, v.name, v.value);
        return true;
    } catch (const ReportError &e) {
        m_template.reset();
        m_source.clear();
        m_error = e.message();
        m_errorLine = e.line();
        return false;
    }
}

bool TfrxReport::LoadFromFile(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        Clear(); // like a template that does not parse: the report is left empty
        // Set after Clear(), which leaves the error fields alone.
        m_error = f.errorString();
        m_errorLine = 0;
        return false;
    }
    return LoadFromStream(f.readAll());
}

void TfrxReport::Clear()
{
    m_template.reset();
    m_source.clear();
    m_pages = {};
}

// Null and repeated pointers are ignored. The report does not delete its datasets, so they must
// stay alive while it uses them, or be taken out with RemoveDataSet().
void TfrxReport::AddDataSet(ReportDataSet *ds)
{
    if (ds && std::find(m_datasets.begin(), m_datasets.end(), ds) == m_datasets.end())
        m_datasets.push_back(ds);
}

void TfrxReport::RemoveDataSet(ReportDataSet *ds)
{
    m_datasets.erase(std::remove(m_datasets.begin(), m_datasets.end(), ds), m_datasets.end());
}

ReportDataSet *TfrxReport::DataSet(const QString &name) const
{
    // If two datasets share a name, the one added first is found.
    for (ReportDataSet *ds : m_datasets)
        if (ds->name().compare(name, Qt::CaseInsensitive) == 0)
            return ds;
    return nullptr;
}

void TfrxReport::AddFunction(const QString &declaration, const QString &category, const QString &description)
{
    // "function Name(args): Type" or "procedure Name(args)"
    QString d = declaration.trimmed();
    // Drops the leading keyword, then cuts at the bracket: "function Pad(s: String): String"
    // becomes "Pad(s: String): String" and then "Pad". Without a bracket the whole rest is the
    // name, so "procedure Beep" gives "Beep".
    d = d.mid(d.indexOf(' ') + 1).trimmed();
    QString name = d.left(d.indexOf('(')).trimmed();
    for (auto &f : m_functions)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) {
            // Declaring a name again replaces the entry in place, so a report can override a
            // function registered by the constructor without a duplicate.
            f = {category, declaration, description, name};
            return;
        }
    m_functions.push_back({category, declaration, description, name});
}

bool TfrxReport::hasFunction(const QString &name) const
{
    return std::any_of(m_functions.begin(), m_functions.end(),
                       [&](const FunctionDecl &f) { return f.name.compare(name, Qt::CaseInsensitive) == 0; });
}

// Renders the loaded template through callbacks into this report, so datasets, variables and
// functions are looked up by name during the render. Values set after loading are therefore used,
// and the template can be prepared repeatedly with different ones.
bool TfrxReport::PrepareReport()
{
    m_pages = {};
    if (!m_template) {
        // An error already present, such as one from parsing, says more than the general message
        // and is kept.
        if (m_error.isEmpty())
            m_error = QStringLiteral("Шаблон отчета не загружен");
        return false;
    }
    ReportRenderEnv env;
    env.dataset = [this](const QString &n) { return DataSet(n); };
    env.variable = [this](const QString &n, QVariant &v) {
        int i = Variables.IndexOf(n);
        // False tells the renderer that the name is unknown, which differs from a known variable
        // with an empty value. Category headings share the list but are not values.
        if (i < 0 || TfrxVariables::isCategory(n))
            return false;
        v = Variables[i].value;
        return true;
    };
    // A declaration without a handler counts as absent; calling an empty std::function would
    // throw.
    env.hasFunction = [this](const QString &n) { return hasFunction(n) && bool(OnUserFunction); };
    env.userFunction = [this](const QString &n, const QVariantList &a) { return OnUserFunction(n, a); };
    env.beforePrint = OnBeforePrint;
    // Read once, so the whole render works with a single time.
    env.now = Clock().now();
    try {
        // Assigned only when the render returns, so an exception leaves the pages empty and no
        // partial report can be printed.
        m_pages = ReportRender(*m_template, env);
        m_error.clear();
        m_errorLine = 0;
        return true;
    } catch (const ReportError &e) {
        m_error = e.message();
        m_errorLine = e.line();
        return false;
    } catch (const std::exception &e) { // a fault of a user function or a data source
        m_error = QString::fromUtf8(e.what());
        m_errorLine = 0;
        return false;
    }
}

// Creates the preview window on first use and reuses it while it exists, giving it the current
// title and pages again on each call. The window reads m_pages through a pointer and does not hold
// a copy.
void TfrxReport::ShowPreparedReport()
{
    if (!m_preview) {
        // Opened from a modal window (the report catalogue), the preview is that window's own window:
        // a window of its own would sit behind the modal one and take no input.
        m_preview = new ReportPreview(QApplication::activeModalWidget());
        m_preview->setAttribute(Qt::WA_DeleteOnClose);
        m_preview->setExportHandler([this](const QString &f) { return Export(f); });
        m_preview->setPrintHandler([this](const QString &printer, int copies) {
            // The printer and copies chosen in the preview apply to this one job; the report's own
            // settings are put back whether or not printing succeeds.
            const QString savedPrinter = PrinterName;
            const int savedCopies = Copies;
            PrinterName = printer;
            Copies = copies;
            bool ok = Print();
            PrinterName = savedPrinter;
            Copies = savedCopies;
            return ok;
        });
        // queued: the handler may free this report, and with it the preview still inside its close
        connect(
            m_preview, &ReportPreview::closed, this,
            [this] {
                if (OnClosePreview)
                    OnClosePreview(this);
            },
            Qt::QueuedConnection);
    }
    m_preview->setWindowTitle(m_template && !m_template->name.isEmpty() ? m_template->name : FileName);
    m_preview->setPages(&m_pages);
    // A window already on screen keeps the place the user gave it.
    if (!m_preview->isVisible())
        m_preview->placeOnScreen();
    m_preview->show();
    m_preview->raise();
}

void TfrxReport::ClosePreview()
{
    if (m_preview)
        m_preview->close();
}

bool TfrxReport::Print()
{
    if (m_pages.pages.empty()) { // never prepared, or the preparation failed
        m_error = QStringLiteral("Отчет не подготовлен");
        return false;
    }
    QString err;
    if (!ReportPrint(m_pages, PrinterName, Copies, &err)) {
        m_error = err;
        WriteProgramLog(QStringLiteral("PRINT"),
                        QStringLiteral("%1 на \"%2\": %3")
                            .arg(m_template && !m_template->name.isEmpty() ? m_template->name : objectName(),
                                 PrinterName.isEmpty() ? QStringLiteral("принтер по умолчанию") : PrinterName,
                                 err));
        return false;
    }
    return true;
}

// Chooses by the part after the last dot, ignoring case: "bill.v2.PDF" gives "pdf". Both txt and
// csv select the CSV writer; an unknown or missing suffix selects plain text.
TfrxReport::ExportFormat TfrxReport::ReportExportFormat(const QString &file)
{
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext == "pdf")
        return ExportFormat::Pdf;
    if (ext == "xls" || ext == "xlsx")
        return ExportFormat::Xls;
    if (ext == "txt" || ext == "csv")
        return ExportFormat::Csv;
    return ExportFormat::Text;
}

bool TfrxReport::Export(const QString &file)
{
    if (m_pages.pages.empty()) {
        m_error = QStringLiteral("Отчет не подготовлен");
        return false;
    }
    QString err;
    bool ok = false;
    switch (ReportExportFormat(file)) {
    case ExportFormat::Pdf:
        ok = ReportExportPdf(m_pages, file, &err);
        break;
    case ExportFormat::Xls:
        if (XlsWriter)
            ok = XlsWriter(m_pages, file, &err);
        else
            err = QStringLiteral("Экспорт в формат XLS недоступен");
        break;
    case ExportFormat::Csv:
        ok = ReportExportCsv(m_pages, file, &err);
        break;
    case ExportFormat::Text:
        ok = ReportExportText(m_pages, file, {}, &err);
        break;
    }
    // m_error changes only on failure, so an older message may remain after a success; the
    // returned value is what tells the outcome.
    if (!ok)
        m_error = err;
    return ok;
}
