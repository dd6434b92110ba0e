/*
 * Edits a report template as text and keeps a preview of it up to date. Each change restarts a
 * short timer; when it runs out, refresh() parses and renders the text in a private report that
 * borrows the edited report's datasets, variables and functions. The edited report itself changes
 * only after the save handler has stored the text. Saving depends on parsing alone, while the
 * error label and the marked line also cover failures of rendering.
 */
#include "uikit/ReportEditor.h"

#include "core/DbError.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "uikit/ReportDbDataSet.h"
#include "uikit/ReportPreview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

ReportEditor::ReportEditor(TfrxReport *report, SaveHandler saveHandler, QWidget *parent, const QByteArray &source)
    : QDialog(parent), m_report(report), m_save(std::move(saveHandler))
{
    setObjectName("ReportEditor");
    setWindowTitle(report->FileName.isEmpty() ? QStringLiteral("Редактор отчета") : report->FileName);
    resize(1400, 900);
    auto *lay = new QVBoxLayout(this);
    auto *split = new QSplitter(this);
    m_edit = new QPlainTextEdit(split);
    m_edit->setObjectName("edSource");
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("DejaVu Sans Mono");
    mono.setPointSize(11);
    m_edit->setFont(mono);
    auto *scroll = new QScrollArea(split);
    // The view shows pages that belong to m_preview and gets a pointer to them in refresh().
    m_view = new ReportPagesView;
    scroll->setWidget(m_view);
    scroll->setAlignment(Qt::AlignHCenter);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    lay->addWidget(split, 1);
    m_error = new QLabel(this);
    m_error->setObjectName("lbError");
    m_error->setWordWrap(true);
    m_error->setStyleSheet("color: #b00000");
    // Rich text is needed for the link on the line number, so error messages have to be escaped
    // before they go into this label.
    m_error->setTextFormat(Qt::RichText);
    connect(m_error, &QLabel::linkActivated, this, [this] { goToErrorLine(); });
    lay->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_btSave = new QPushButton(QStringLiteral("Сохранить"), this);
    m_btSave->setObjectName("btSave");
    m_btSave->setMinimumSize(140, 48);
    auto *btClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btClose->setObjectName("btClose");
    btClose->setMinimumSize(140, 48);
    buttons->addWidget(m_btSave);
    buttons->addWidget(btClose);
    lay->addLayout(buttons);
    connect(m_btSave, &QPushButton::clicked, this, [this] { this->save(); });
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);

    // the preview runs over the report's own datasets, variables and functions
    for (ReportDataSet *ds : report->DataSets())
        m_preview.AddDataSet(ds);
    m_preview.Variables = report->Variables;
    for (const auto &f : report->Functions())
        m_preview.AddFunction(f.declaration, f.category, f.description);
    m_preview.OnUserFunction = report->OnUserFunction;
    m_preview.OnBeforePrint = report->OnBeforePrint;

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // The timer is single-shot and starts again on each edit, so a render comes 400 ms after the
    // last change and not once per keystroke.
    m_timer->setInterval(400);
    connect(m_timer, &QTimer::timeout, this, &ReportEditor::refresh);
    QByteArray text = report->SaveToStream();
    // The report's own text comes first, then the source argument, then an empty A4 page, so the
    // editor has something that can be parsed even for a new report.
    if (text.trimmed().isEmpty())
        text = source;
    if (text.trimmed().isEmpty()) {
        const QString name = report->FileName.toHtmlEscaped().replace('"', QStringLiteral("&quot;"));
        text = QStringLiteral("<report name=\"%1\">\n  <page paper=\"A4\" margins=\"15 10 10 10\">\n  </page>\n"
                              "</report>\n")
                   .arg(name)
                   .toUtf8();
    }
    m_edit->setPlainText(QString::fromUtf8(text));
    // Read back from the editor because it may normalise line ends; comparing with the original
    // bytes could show an untouched template as modified.
    m_savedText = m_edit->toPlainText();
    // Connected after the text is filled in, so loading does not start the timer; the first
    // preview comes from the direct call below.
    connect(m_edit, &QPlainTextEdit::textChanged, m_timer, qOverload<>(&QTimer::start));
    refresh();
}

ReportEditor::~ReportEditor() = default;

QString ReportEditor::errorText() const
{
    return m_errorText;
}

bool ReportEditor::canSave() const
{
    return m_parses;
}

// Stops a pending timer first, so a direct call is not followed by a second render of the same
// text. Parsing and rendering are judged apart: a template that parses but fails on its data shows
// an error and can still be saved.
void ReportEditor::refresh()
{
    m_timer->stop();
    const QByteArray src = m_edit->toPlainText().toUtf8();
    m_parses = m_preview.LoadFromStream(src);
    bool ok = m_parses && m_preview.PrepareReport();
    if (ok) {
        m_errorText.clear();
        m_error->clear();
        markError(0);
    } else {
        const int line = m_preview.lastErrorLine();
        m_errorText = line > 0 ? QStringLiteral("Строка %1: %2").arg(line).arg(m_preview.lastError())
                               : m_preview.lastError();
        // the line number is a link that puts the cursor on the line
        m_error->setText(line > 0 ? QStringLiteral("<a href=\"#\">Строка %1</a>: %2")
                                        .arg(line)
                                        .arg(m_preview.lastError().toHtmlEscaped())
                                  : m_preview.lastError().toHtmlEscaped());
        markError(line);
    }
    m_btSave->setEnabled(m_parses);
    // Set after a failure too: the failed load or render has emptied the pages, so the view does
    // not keep showing the previous result.
    m_view->setPages(&m_preview.PreparedPages());
}

void ReportEditor::markError(int line)
{
    m_errorLine = line;
    QList<QTextEdit::ExtraSelection> sel;
    if (line > 0) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(m_edit->document()->findBlockByNumber(line - 1));
        s.format.setBackground(QColor(0xff, 0xd0, 0xd0));
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        sel << s;
    }
    m_edit->setExtraSelections(sel);
}

void ReportEditor::goToErrorLine()
{
    if (m_errorLine <= 0)
        return;
    QTextCursor c(m_edit->document()->findBlockByNumber(m_errorLine - 1));
    m_edit->setTextCursor(c);
    m_edit->centerCursor();
    m_edit->setFocus();
}

bool ReportEditor::save()
{
    // Text typed within the last 400 ms may not have been parsed yet, so m_parses is brought up to
    // date before it decides.
    refresh();
    if (!m_parses)
        return false;
    const QByteArray src = m_edit->toPlainText().toUtf8();
    QString err;
    if (!m_save || !m_save(src, &err)) {
        ShowError(err.isEmpty() ? QStringLiteral("Отчет не сохранен") : err);
        return false;
    }
    // Done only after the handler succeeded, so a failed save leaves the report with its old
    // template. Loading also drops the report's prepared pages; it has to be prepared again before
    // printing or export.
    m_report->LoadFromStream(src);
    m_savedText = QString::fromUtf8(src);
    ShowInfo(GetLocaleText("report", 201, "Отчет сохранен."));
    return true;
}

bool ReportEditor::modified() const
{
    return m_edit->toPlainText() != m_savedText;
}

// The Close button, Esc and the window's close box come here through reject(). If the user answers
// Yes and the save fails, the dialog stays open so that the text is not lost.
void ReportEditor::done(int r)
{
    if (isVisible() && modified()) {
        const auto answer = MessageBoxes().show(
            MsgKind::Question, GetLocaleText("report", 202, "Шаблон отчета изменен. Сохранить изменения?"),
            windowTitle(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !save()))
            return; // stays open with its edits
    }
    QDialog::done(r);
}

ReportEditor::SaveHandler ReportEditor::CatalogueSaver(int repItemId)
{
    // The id is captured by value, so the handler may outlive the call that made it. A database
    // error becomes false plus its message, which save() shows; other exceptions pass through.
    return [repItemId](const QByteArray &source, QString *error) {
        try {
            ReportSaveForm(repItemId, source);
            return true;
        } catch (const EFIBError &e) {
            if (error)
                *error = e.message();
            return false;
        }
    };
}
