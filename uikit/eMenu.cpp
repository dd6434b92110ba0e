/*
 * Shows a modal list at a point of the screen and answers the 1-based number of the line taken.
 * ShowPopupList and ChooseFromList each build a TeMenuDlg, fill StrList, measure the texts in the
 * font in use, fit the window to the primary screen and run exec(). Mouse presses and Enter both
 * go through TakeLine, which stores the number in Item before it closes the dialog. The callers
 * therefore read Item after exec() and ignore the dialog's result code.
 */
#include "uikit/eMenu.h"

#include "core/LocaleText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace
{

QRect ScreenRect()
{
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

// Call this before the dialog is shown: setWindowFlags hides a window that is already visible.
// Without a caption the list gets a box frame, since there is no window border to set it off.
void SetUpCaption(TeMenuDlg &dlg, const QString &caption)
{
    dlg.setWindowTitle(caption);
    if (caption.isEmpty()) {
        dlg.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        dlg.StrList->setFrameShape(QFrame::Box);
    } else {
        dlg.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    }
}

int TitleHeight(const QWidget &w)
{
    return w.style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

} // namespace

TeMenuDlg::TeMenuDlg(QWidget *parent) : QDialog(parent ? parent : QApplication::activeWindow())
{
    setObjectName(QStringLiteral("eMenuDlg"));
    setModal(true);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    StrList = new QListWidget(this);
    StrList->setObjectName(QStringLiteral("StrList"));
    StrList->setFrameShape(QFrame::NoFrame);
    StrList->setStyleSheet(
        QStringLiteral("QListWidget { background: #fbf3ea; }"
                       "QListWidget::item:selected { background: #f0a020; color: black; }"));
    // The filter sees Enter and Esc before the list does, so they close the dialog here instead of
    // being handled as list keys; other keys, such as the arrows, still reach the list.
    StrList->installEventFilter(this);
    StrList->viewport()->installEventFilter(this);
    lay->addWidget(StrList);
    // a press takes the line under the finger or the pointer
    connect(StrList, &QListWidget::pressed, this, [this](const QModelIndex &) { TakeLine(); });
}

// Without a current line currentRow() is -1, so Item becomes 0 and the dialog is rejected; row 2
// gives Item 3 and acceptance.
void TeMenuDlg::TakeLine()
{
    Item = StrList->currentRow() + 1;
    done(Item > 0 ? QDialog::Accepted : QDialog::Rejected);
}

bool TeMenuDlg::eventFilter(QObject *o, QEvent *e)
{
    if (o == StrList && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            TakeLine();
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            Item = 0;
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

int ShowPopupList(const QStringList &list, int x, int y, int defaultLine, const QColor &color,
                  const QFont *font, const QString &caption)
{
    TeMenuDlg dlg;
    SetUpCaption(dlg, caption);
    QFont f = font ? *font : QApplication::font("QMenu");
    // A title bar of 24 pixels gives a 20 pixel font; one of 15 would give 11, so the lower limit
    // of 13 applies.
    if (!font)
        f.setPixelSize(std::max(13, QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight) - 4));
    dlg.StrList->setFont(f);
    // The rule is appended, so its background overrides the earlier one while the colours of the
    // selected line stay.
    if (color.isValid())
        dlg.StrList->setStyleSheet(dlg.StrList->styleSheet() +
                                   QStringLiteral("QListWidget { background: %1; }").arg(color.name()));
    dlg.StrList->clear();
    const QFontMetrics fm(f);
    int w = caption.isEmpty() ? 0 : fm.horizontalAdvance(caption) + 50;
    for (const QString &s : list) {
        dlg.StrList->addItem(s);
        w = std::max(w, fm.horizontalAdvance(s));
    }
    // the line height is the font's, so an empty list still gets a sensible (empty) window
    const int lineH = fm.height();
    int width = w + 30;
    // Three lines of 16 pixels give 3 * 16 + 10 = 58; a caption adds 16 + 15, making 89.
    int height = lineH * int(list.size()) + 10;
    if (!caption.isEmpty())
        height += lineH + 15;
    int left = x, top = y;
    const QRect scr = ScreenRect();
    if (left + width > scr.width())
        left = scr.width() - width;
    if (top + height > scr.height())
        top = top - height; // open upwards from the point
    // Opening upwards can run off the top: y = 700 with a height of 900 gives -200. The window is
    // then pinned at 5 and cut to the screen, and the list scrolls.
    if (top < 5) {
        top = 5;
        height = std::min(height, scr.height() - 5);
    }
    if (left < 5) {
        left = 5;
        width = std::min(width, scr.width() - 5);
    }
    // setGeometry places the client area without its frame, so a captioned window goes down by the
    // height of its title bar.
    dlg.setGeometry(left, top + (caption.isEmpty() ? 0 : TitleHeight(dlg)), width, height);
    if (defaultLine > 0 && defaultLine <= list.size())
        dlg.StrList->setCurrentRow(defaultLine - 1);
    else
        dlg.StrList->setCurrentRow(-1);
    dlg.exec();
    return dlg.Item;
}

int ChooseFromList(const QStringList &list, int x, int y, int defaultLine, const QColor &color,
                   const QFont *font, const QString &caption, int itemHeight)
{
    TeMenuDlg dlg;
    SetUpCaption(dlg, caption);
    if (font)
        dlg.StrList->setFont(*font);
    if (color.isValid())
        dlg.StrList->setStyleSheet(dlg.StrList->styleSheet() +
                                   QStringLiteral("QListWidget { background: %1; }").arg(color.name()));
    dlg.StrList->clear();
    const QFontMetrics fm(dlg.StrList->font());
    int w = caption.isEmpty() ? 0 : fm.horizontalAdvance(caption) + 50;
    for (const QString &s : list) {
        dlg.StrList->addItem(s);
        w = std::max(w, fm.horizontalAdvance(s) + 10);
    }
    const QString cancel = GetLocaleText(QStringLiteral("system"), 149, QStringLiteral("Отменить"));
    dlg.StrList->addItem(cancel);
    w = std::max(w, fm.horizontalAdvance(cancel));
    if (itemHeight <= 0) // the text height; an empty list has only the cancel line to measure
        itemHeight = fm.height();
    const int rowH = itemHeight + 5;
    for (int i = 0; i < dlg.StrList->count(); ++i)
        dlg.StrList->item(i)->setSizeHint(QSize(w, rowH));
    dlg.StrList->setUniformItemSizes(true);
    const int lines = dlg.StrList->count();
    int width = w + 30;
    int height = (lines + 1) * rowH + 5;
    if (!caption.isEmpty())
        height += itemHeight + 15;
    const QRect scr = ScreenRect();
    int left = x, top = y;
    // Zero in x centres the window on both axes, and y is then ignored.
    if (x == 0) {
        left = (scr.width() - width) / 2;
        top = (scr.height() - height) / 2;
    }
    if (left + width > scr.width()) {
        left = scr.width() - width;
        if (left < 5) {
            left = 5;
            width = scr.width() - 5;
        }
    }
    // Unlike ShowPopupList, a window too low is pushed up against the bottom edge, not flipped
    // above the point.
    if (top + height > scr.height()) {
        top = scr.height() - height;
        if (top < 5) {
            top = 5;
            height = scr.height() - 5;
        }
    }
    dlg.setGeometry(left, top, width, height);
    if (defaultLine > 0 && defaultLine <= list.size())
        dlg.StrList->setCurrentRow(defaultLine - 1);
    else
        dlg.StrList->setCurrentRow(-1);
    dlg.exec();
    // the cancel line, and anything past the caller's own lines, is no choice
    return dlg.Item >= lines ? 0 : dlg.Item;
}

int ChooseFromArray(const std::vector<QString> &items, int x, int y, int defaultLine, const QColor &color,
                    const QFont *font, const QString &caption, int itemHeight)
{
    QStringList list;
    for (const QString &s : items)
        list << s;
    return ChooseFromList(list, x, y, defaultLine, color, font, caption, itemHeight);
}
