/*
 * Draws a prepared report as white sheets on a grey scrolling surface, inside a window with a
 * toolbar for paging, zoom, printing and export. The pages view owns the geometry: it sizes itself
 * from page sizes in millimetres and the zoom, and turns scroll positions into page numbers and
 * back. The window stores no current page and derives it from the scroll bar. Both classes hold
 * the same borrowed pointer, so the caller must keep the pages alive and call setPages again when
 * they change. Printing and export go out through handlers the caller installs.
 */
#include "uikit/ReportPreview.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "uikit/ReportExport.h"

#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace
{
// Pixels between and around the sheets, the same at every zoom. The methods below must count it
// alike, or the page number drifts from what is drawn.
constexpr int kGap = 16;
}

ReportPagesView::ReportPagesView(QWidget *parent) : QWidget(parent)
{
    setObjectName("PagesView");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    setPalette(pal);
}

// Null is accepted and gives a blank view of 200 by 200 pixels. The widget resizes itself because
// the scroll area takes its range from this size.
void ReportPagesView::setPages(const ReportPreparedPages *pages)
{
    m_pages = pages;
    resize(sizeHint());
    update();
}

void ReportPagesView::setZoom(double zoom)
{
    // Repeated zoom steps stop at the limits: 5.0 * 1.25 = 6.25 becomes 6.0.
    m_zoom = std::clamp(zoom, 0.25, 6.0);
    resize(sizeHint());
    update();
}

QSize ReportPagesView::sizeHint() const
{
    if (!m_pages)
        return QSize(200, 200);
    // The height starts with the gap above the first page, and each page adds its own height and
    // the gap below it. One page of 210 x 297 mm at zoom 1.0 is 793.7 x 1122.5 pixels, which gives
    // a view of 825 x 1154.
    double w = 0, h = kGap;
    for (const auto &pg : m_pages->pages) {
        w = std::max(w, pg.size.width() * pxPerMm());
        h += pg.size.height() * pxPerMm() + kGap;
    }
    return QSize(int(w) + 2 * kGap, int(h));
}

int ReportPagesView::pageTop(int page) const
{
    // Summed in doubles and truncated once at the end, so rounding does not build up over a long
    // report.
    double y = kGap;
    for (int i = 0; m_pages && i < page && i < int(m_pages->pages.size()); ++i)
        y += m_pages->pages[size_t(i)].size.height() * pxPerMm() + kGap;
    return int(y);
}

int ReportPagesView::pageAt(int y) const
{
    if (!m_pages)
        return 0;
    // Runs from the last page back and takes the first whose top, less half a gap, is not below y.
    // With a second page at 1154 the switch comes at y = 1146. Page 0 needs no test: it is the
    // answer for whatever is left, an empty report included.
    for (int i = int(m_pages->pages.size()) - 1; i > 0; --i)
        if (y >= pageTop(i) - kGap / 2)
            return i;
    return 0;
}

void ReportPagesView::paintEvent(QPaintEvent *e)
{
    if (!m_pages)
        return;
    QPainter p(this);
    const double k = pxPerMm();
    double y = kGap;
    for (const auto &pg : m_pages->pages) {
        const double w = pg.size.width() * k, h = pg.size.height() * k;
        const QRectF r((width() - w) / 2, y, w, h);
        // Pages outside the area to repaint are skipped, but y still advances past them, since
        // later pages depend on it.
        if (r.intersects(e->rect())) {
            p.fillRect(r.translated(3, 3), QColor(0, 0, 0, 90));
            p.fillRect(r, Qt::white);
            // ReportPaintPage draws from the page's own corner, so the origin moves there, and the
            // clip keeps objects that reach over the edge off the grey.
            p.save();
            p.translate(r.topLeft());
            p.setClipRect(QRectF(0, 0, w, h));
            ReportPaintPage(p, pg, k);
            p.restore();
        }
        y += h + kGap;
    }
}

ReportPreview::ReportPreview(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName("ReportPreview");
    resize(900, 1000);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(this);
    bar->setObjectName("tbPreview");
    bar->setIconSize(QSize(32, 32));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont big = bar->font();
    big.setPointSize(big.pointSize() + 2);
    bar->setFont(big);
    auto add = [&](const QString &name, const QString &text, auto slot) {
        QAction *a = bar->addAction(text, this, slot);
        a->setObjectName(name);
        return a;
    };
    add("acFirst", "|<", [this] { goToPage(0); });
    add("acPrior", "<", [this] { goToPage(currentPage() - 1); });
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setObjectName("lbPage");
    m_pageLabel->setMinimumWidth(90);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_pageLabel);
    add("acNext", ">", [this] { goToPage(currentPage() + 1); });
    add("acLast", ">|", [this] { goToPage(m_pages ? int(m_pages->pages.size()) - 1 : 0); });
    bar->addSeparator();
    add("acZoomOut", " − ", [this] { zoomOut(); });
    add("acZoomIn", " + ", [this] { zoomIn(); });
    add("acFitWidth", QStringLiteral("По ширине"), [this] { fitWidth(); });
    bar->addSeparator();
    m_printers = new QComboBox(bar);
    m_printers->setObjectName("cbPrinter");
    m_printers->addItems(QPrinterInfo::availablePrinterNames());
    // When the default name is not in the list, the combo box keeps its selection, here the first
    // printer.
    m_printers->setCurrentText(QPrinterInfo::defaultPrinterName());
    bar->addWidget(m_printers);
    m_copies = new QSpinBox(bar);
    m_copies->setObjectName("edCopies");
    m_copies->setRange(1, 99);
    bar->addWidget(m_copies);
    add("acPrint", QStringLiteral("Печать"), [this] { printReport(); });
    add("acExport", QStringLiteral("Экспорт"), [this] { exportReport(); });
    bar->addSeparator();
    add("acClose", QStringLiteral("Закрыть"), [this] { close(); });
    lay->addWidget(bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("saPages");
    m_view = new ReportPagesView;
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    lay->addWidget(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updatePageLabel(); });
}

void ReportPreview::placeOnScreen()
{
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Room for the window manager's title bar and borders.
    constexpr int kFrameWidth = 16, kFrameHeight = 40;
    // On a free area of 1920 x 1040 the window gets 900 x 1000 at offset (502, 0); on 1366 x 728
    // its height drops to 688.
    const QSize size(std::min(900, area.width() - kFrameWidth), std::min(1000, area.height() - kFrameHeight));
    resize(size);
    // A window's position is its frame's.
    move(area.left() + (area.width() - size.width() - kFrameWidth) / 2,
         area.top() + (area.height() - size.height() - kFrameHeight) / 2);
}

void ReportPreview::setPages(const ReportPreparedPages *pages)
{
    m_pages = pages;
    m_view->setPages(pages);
    updatePageLabel();
}

int ReportPreview::currentPage() const
{
    // goToPage stops 8 pixels above a page, exactly on the limit pageAt uses for it; the extra
    // pixel puts the position inside that page.
    return m_view->pageAt(m_scroll->verticalScrollBar()->value() + 1);
}

void ReportPreview::goToPage(int page)
{
    if (!m_pages || m_pages->pages.empty())
        return;
    // The toolbar and keys pass the current page plus or minus one unchecked; the clamp stops them
    // at the first and last page.
    page = std::clamp(page, 0, int(m_pages->pages.size()) - 1);
    m_scroll->verticalScrollBar()->setValue(m_view->pageTop(page) - 8);
    // setValue emits no signal when the position stays the same, so the label is refreshed here
    // too.
    updatePageLabel();
}

void ReportPreview::zoomIn()
{
    // Read before the zoom changes, because the same scroll position can fall on another page once
    // the page tops have moved.
    int page = currentPage();
    m_view->setZoom(m_view->zoom() * 1.25);
    goToPage(page);
}

void ReportPreview::zoomOut()
{
    int page = currentPage();
    m_view->setZoom(m_view->zoom() / 1.25);
    goToPage(page);
}

void ReportPreview::fitWidth()
{
    if (!m_pages || m_pages->pages.empty())
        return;
    // The first page decides. The 40 pixels taken off below cover the two side gaps of 16 and
    // leave 8 to spare: an 800 pixel viewport and a 210 mm page give 760 / 793.7, about 0.96.
    const double w = m_pages->pages.front().size.width() * 96 / 25.4;
    m_view->setZoom((m_scroll->viewport()->width() - 40) / w);
}

void ReportPreview::printReport()
{
    if (m_print && !m_print(m_printers->currentText(), m_copies->value()))
        ShowError(PrintRefusedText(m_printers->currentText()));
}

void ReportPreview::exportReport()
{
    QFileDialog dlg(this, QStringLiteral("Экспорт"), QString(),
                    QStringLiteral("PDF (*.pdf);;Excel (*.xlsx);;CSV (*.csv);;Text (*.prn)"));
    dlg.setObjectName("dlgExport");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // a name typed without an extension takes the chosen format's (before the overwrite question), and the
    // extension decides what is written
    auto suffixOf = [](const QString &filter) {
        return QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter).captured(1);
    };
    // Set once by hand, since filterSelected reports only a later choice, not the filter selected
    // at the start.
    dlg.setDefaultSuffix(suffixOf(dlg.selectedNameFilter()));
    connect(&dlg, &QFileDialog::filterSelected, &dlg,
            [&dlg, suffixOf](const QString &filter) { dlg.setDefaultSuffix(suffixOf(filter)); });
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty() || !m_export)
        return;
    const QString file = dlg.selectedFiles().constFirst();
    if (m_export(file))
        ShowInfo(ExportDoneText(file));
    else
        ShowError(QStringLiteral("Не удалось сохранить отчет в файл"));
}

void ReportPreview::updatePageLabel()
{
    const int n = m_pages ? int(m_pages->pages.size()) : 0;
    // Pages count from 0 inside and from 1 in the label; without pages it reads 0 / 0.
    m_pageLabel->setText(QStringLiteral("%1 / %2").arg(n ? currentPage() + 1 : 0).arg(n));
}

void ReportPreview::closeEvent(QCloseEvent *e)
{
    QWidget::closeEvent(e);
    emit closed();
}

void ReportPreview::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_PageDown:
        goToPage(currentPage() + 1);
        return;
    case Qt::Key_PageUp:
        goToPage(currentPage() - 1);
        return;
    case Qt::Key_Plus:
        zoomIn();
        return;
    case Qt::Key_Minus:
        zoomOut();
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}
