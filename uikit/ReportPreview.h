#pragma once

#include "uikit/ReportRender.h"

#include <QScrollArea>
#include <QWidget>

#include <functional>

class QLabel;
class QComboBox;
class QSpinBox;

// The pages of a prepared report drawn one under another at a zoom.
class ReportPagesView : public QWidget
{
    Q_OBJECT
public:
    explicit ReportPagesView(QWidget *parent = nullptr);
    void setPages(const ReportPreparedPages *pages);
    void setZoom(double zoom); // 1.0: real size on a 96 dpi screen
    double zoom() const { return m_zoom; }
    int pageTop(int page) const; // pixels
    int pageAt(int y) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double pxPerMm() const { return m_zoom * 96 / 25.4; }
    const ReportPreparedPages *m_pages = nullptr;
    double m_zoom = 1.0;
};

// The preview window: pages, zoom, print on a chosen printer, export to a file.
class ReportPreview : public QWidget
{
    Q_OBJECT
public:
    explicit ReportPreview(QWidget *parent = nullptr);
    void setPages(const ReportPreparedPages *pages);
    void setPrintHandler(std::function<bool(const QString &printer, int copies)> h)
    {
        m_print = std::move(h);
    }
    void setExportHandler(std::function<bool(const QString &file)> h) { m_export = std::move(h); }

    ReportPagesView *view() const { return m_view; }
    int currentPage() const;
    void goToPage(int page);
    void zoomIn();
    void zoomOut();
    void fitWidth();
    void printReport();
    void exportReport();

    // Sizes the window to its designed size within the screen's free area (title bar included) and
    // centres it there; a preview never opens partly off the screen.
    void placeOnScreen();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void updatePageLabel();
    const ReportPreparedPages *m_pages = nullptr;
    QScrollArea *m_scroll;
    ReportPagesView *m_view;
    QLabel *m_pageLabel;
    QComboBox *m_printers;
    QSpinBox *m_copies;
    std::function<bool(const QString &, int)> m_print;
    std::function<bool(const QString &)> m_export;
};
