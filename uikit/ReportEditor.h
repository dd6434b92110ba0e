#pragma once

#include "uikit/ReportEngine.h"

#include <QDialog>

#include <functional>

class QPlainTextEdit;
class QLabel;
class QPushButton;
class QTimer;
class ReportPagesView;

// The template editor: the template's source beside a live preview over the report's datasets and
// variables. An error names its line and marks it; saving is offered only while the source parses.
class ReportEditor : public QDialog
{
    Q_OBJECT
public:
    // save stores the source (the report manager writes rep_items.REPORT_FORM); false with *error
    // when it could not.
    using SaveHandler = std::function<bool(const QByteArray &source, QString *error)>;
    // source: the text to edit when the report holds none (a stored template that does not load); a report
    // without any template starts from an empty page.
    ReportEditor(TfrxReport *report, SaveHandler save, QWidget *parent = nullptr, const QByteArray &source = {});
    // Stores the source as the template of the catalogue report (rep_items.REPORT_FORM).
    static SaveHandler CatalogueSaver(int repItemId);
    ~ReportEditor() override;

    QPlainTextEdit *editor() const { return m_edit; }
    QString errorText() const;
    int errorLine() const { return m_errorLine; }
    bool canSave() const;
    bool save();    // true when stored
    void refresh(); // parses and previews now (normally after a pause in typing)
    void goToErrorLine();
    const ReportPreparedPages &previewPages() const { return m_preview.PreparedPages(); }

protected:
    // Closing with edits not saved asks to save them, to drop them or to stay.
    void done(int r) override;

private:
    bool modified() const;
    void markError(int line);
    TfrxReport *m_report;
    SaveHandler m_save;
    TfrxReport m_preview;
    QPlainTextEdit *m_edit;
    QLabel *m_error;
    QPushButton *m_btSave;
    ReportPagesView *m_view;
    QTimer *m_timer;
    int m_errorLine = 0;
    QString m_errorText;
    bool m_parses = false;
    QString m_savedText; // the source as loaded or last saved
};
