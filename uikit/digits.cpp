/*
 * Runs a numeric touch pad and holds the geometry helpers that keep it and other windows on the
 * screen. Tag and ParentControl are set by the user of the pad before it is shown: showEvent looks
 * at Tag, and InitCoord needs ParentControl to place the window. Key clicks are turned into key
 * events for Calc_ed, so that field is the one place where the entry is held. btOkClick then
 * passes its text to ParentControl or, with Tag 0, sends the parsed number through the registered
 * IOrderEntryQuantity.
 */
#include "uikit/digits.h"

#include "core/NumberHelpers.h"
#include "core/UiServices.h"
#include "uikit/ePanel.h"
#include "uikit/eTouchKeyb.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace
{

// Not owned and not tracked: whoever registers an object here has to register null before that
// object is destroyed. Null means that no order-entry screen is there, which btOkClick checks.
IOrderEntryQuantity *g_quantityTarget = nullptr;

// Whether a typed quantity holds a number at all: the leading number routine reads "0" from a text
// without one, which must not become a quantity of 0.
bool HoldsNumber(const QString &text)
{
    // Signs and separators are skipped until the first digit decides: "-,5" holds a number, "-,"
    // runs out without one, and "a5" is refused at the letter. What follows the first digit is not
    // looked at.
    const QString t = text.trimmed();
    for (QChar c : t) {
        if (c.isDigit())
            return true;
        if (c != QLatin1Char('-') && c != QLatin1Char(',') && c != QLatin1Char('.'))
            return false;
    }
    return false;
}

} // namespace

IOrderEntryQuantity *OrderEntryQuantity()
{
    return g_quantityTarget;
}
void SetOrderEntryQuantity(IOrderEntryQuantity *target)
{
    g_quantityTarget = target;
}

QSize WindowFrameSize(const QWidget *window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return window->size();
    // Until the window manager has added a frame, frameGeometry equals the plain geometry, so a
    // frame no higher than the window means that its size must be estimated.
    const QSize frame = window->frameGeometry().size();
    if (frame.height() > window->height())
        return frame;
    // With a 24 pixel title bar a pad of 366 x 138 is taken as 368 x 164.
    const int title = std::max(24, window->style()->pixelMetric(QStyle::PM_TitleBarHeight));
    return {window->width() + 2, window->height() + title + 2};
}

QSize ClientAreaOnScreen(const QWidget *window)
{
    const QScreen *s = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QSize avail = s ? s->availableSize() : QSize(1024, 768);
    // The bracket is what the frame adds around the client area. If that is 2 x 26, a screen room
    // of 1024 x 768 leaves 1022 x 742.
    return avail - (WindowFrameSize(window) - window->size());
}

void FitToScreenRoom(QWidget *window, const QSize &designed)
{
    // The resize has to come first, because the frame size used for centring below is computed
    // from the window's new size.
    window->resize(designed.boundedTo(ClientAreaOnScreen(window)));
    const QScreen *s = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QSize frame = WindowFrameSize(window);
    // A frame larger than the area would give a negative offset; the limit of 0 keeps the top left
    // corner, and with it the title bar, on the screen.
    window->move(area.x() + std::max(0, (area.width() - frame.width()) / 2),
                 area.y() + std::max(0, (area.height() - frame.height()) / 2));
}

QPoint PlaceUnderControl(const QRect &control, const QSize &window, const QRect &screen)
{
    // QRect::right() and bottom() are the last pixel inside, hence the + 1. On a screen 1024 wide
    // starting at 0, a window of 368 under a control at 900 would end at 1268, so it is moved to
    // 656. Near the lower edge the window moves up and may cover the control.
    int left = control.left(), top = control.top() + control.height();
    if (left + window.width() > screen.right() + 1)
        left = screen.right() + 1 - window.width();
    if (top + window.height() > screen.bottom() + 1)
        top = screen.bottom() + 1 - window.height();
    // Applied last, so a window larger than the screen loses its right or lower part and not its
    // beginning.
    return {std::max(left, screen.left()), std::max(top, screen.top())};
}

Tdigits_fm::Tdigits_fm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("digits_fm"));
    setWindowTitle(QStringLiteral("Ввод"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setStyleSheet(TouchStyleSheet() +
                  QStringLiteral("QToolButton { font: bold 17px; } QLineEdit { font: 19px Arial; }"));
    setFixedSize(366, 138);
    Calc_ed = new QLineEdit(this);
    Calc_ed->setObjectName(QStringLiteral("Calc_ed"));
    Calc_ed->setGeometry(4, 4, 124, 42);
    Calc_ed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int step = 44;
    // The keys take no focus, so a click on one leaves the cursor in Calc_ed.
    auto key = [this](const char *name, const QString &caption, int x, int y) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setGeometry(x, y, 42, 42);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    auto typing = [this](QToolButton *b) {
        connect(b, &QToolButton::clicked, this, [this, b] { TypeKey(b->text()); });
    };
    typing(key("bt_bs", QStringLiteral("<-"), 132, 4));
    typing(key("bt_pt", QStringLiteral(","), 132 + step, 4));
    // Two rows of five: 7 falls in column 2 of the second row, at x = 4 + 2 * 44 = 92, y = 92.
    for (int d = 0; d <= 9; ++d)
        typing(key(QStringLiteral("bt_%1").arg(d).toLatin1().constData(), QString::number(d),
                   4 + (d % 5) * step, d < 5 ? 48 : 92));
    // A quick key replaces whatever was typed and confirms at once, so it follows the same path as
    // OK, including the choice by Tag.
    auto quick = [this](QToolButton *b) {
        connect(b, &QToolButton::clicked, this, [this, b] {
            Calc_ed->setText(b->text());
            btOkClick();
        });
    };
    quick(key("bt05", QStringLiteral("0,5"), 132 + 2 * step, 4));
    quick(key("bt50", QStringLiteral("50"), 4 + 5 * step, 48));
    quick(key("bt100", QStringLiteral("100"), 4 + 5 * step, 92));
    // Hidden by default; a user of the pad that accepts negative values has to show it.
    btNeg = key("btNeg", QStringLiteral("-/+"), 4 + 6 * step, 92);
    btNeg->hide();
    connect(btNeg, &QToolButton::clicked, this, &Tdigits_fm::btNegClick);
    btOk = key("btOk", QString(), 264, 2);
    btOk->setGeometry(264, 2, 50, 50);
    btOk->setIcon(ButtonGlyph(QStringLiteral("OK"), 40));
    btOk->setIconSize(QSize(36, 36));
    btClose = key("btClose", QString(), 314, 2);
    btClose->setGeometry(314, 2, 50, 50);
    btClose->setIcon(ButtonGlyph(QStringLiteral("CLOSE"), 40));
    btClose->setIconSize(QSize(36, 36));
    connect(btOk, &QToolButton::clicked, this, &Tdigits_fm::btOkClick);
    connect(btClose, &QToolButton::clicked, this, &Tdigits_fm::btCloseClick);
    Position = TPosition::poDesigned; // placed under its field by InitCoord
    Loaded();
}

// Compares the whole caption, so "5" does not find "50". Null when no key has that caption.
QToolButton *Tdigits_fm::Key(const QString &caption) const
{
    for (QToolButton *b : findChildren<QToolButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

void Tdigits_fm::showEvent(QShowEvent *e)
{
    // With Tag 0 or below the text stays, so a value put into Calc_ed before showing is still
    // there to edit.
    if (Tag > 0)
        Calc_ed->clear();
    // Close does not touch the flag, so without this reset a cancelled entry would report the
    // result of the previous one.
    m_applied = false;
    TeForm::showEvent(e);
    Calc_ed->setFocus();
}

void Tdigits_fm::TypeKey(const QString &caption)
{
    // through the editor's own input handling, as a typed key would
    Calc_ed->setFocus();
    if (caption == QLatin1String("<-"))
        SendKeyTo(Calc_ed, Qt::Key_Backspace);
    else
        SendKeyTo(Calc_ed, Qt::Key_unknown, caption.left(1));
}

void Tdigits_fm::SetCaption(const QString &text)
{
    // The pad is laid out by hand: a caption line on top moves every key down by its height.
    constexpr int kCaptionHeight = 40;
    if (!lbCaption) {
        // Collected before the label exists, so the label itself is not moved. Direct children are
        // enough, since anything nested moves with its parent. This block runs once; a later call
        // just changes the text.
        const QList<QWidget *> keys = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *w : keys)
            w->move(w->x(), w->y() + kCaptionHeight);
        lbCaption = new QLabel(this);
        lbCaption->setObjectName(QStringLiteral("lbCaption"));
        lbCaption->setGeometry(6, 2, width() - 12, kCaptionHeight - 4);
        lbCaption->setWordWrap(true);
        lbCaption->setStyleSheet(QStringLiteral("font: 14px;"));
        setFixedSize(width(), height() + kCaptionHeight);
    }
    lbCaption->setText(text);
    lbCaption->show();
}

void Tdigits_fm::btNegClick()
{
    // Nothing typed yet: there is no sign to change.
    if (Calc_ed->text().trimmed().isEmpty())
        return;
    bool ok = false;
    const double v = QLocale().toDouble(Calc_ed->text().trimmed(), &ok);
    if (!ok) {
        ShowError(QStringLiteral("'%1' не является числом").arg(Calc_ed->text()));
        return;
    }
    // Without the option 1234,5 would come back with a thousands separator inside the field. The
    // result has two decimals: with a decimal comma, "12,5" becomes "-12,50".
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    Calc_ed->setText(loc.toString(-v, 'f', 2));
}

void Tdigits_fm::InitCoord()
{
    if (!ParentControl)
        return;
    const QRect control(ParentControl->mapToGlobal(QPoint(0, 0)), ParentControl->size());
    QScreen *s = ParentControl->screen() ? ParentControl->screen() : QGuiApplication::primaryScreen();
    move(PlaceUnderControl(control, WindowFrameSize(this), s->availableGeometry()));
    if (auto *edit = qobject_cast<QLineEdit *>(ParentControl.data()))
        edit->end(false);
}

void Tdigits_fm::btOkClick()
{
    m_applied = false;
    // Outside quantity mode the text is passed on unparsed, even when empty. ParentControl is a
    // QPointer, so a field destroyed meanwhile is skipped and the pad still closes.
    if (Tag != 0) {
        if (Tag > 0 && ParentControl) {
            if (auto *edit = qobject_cast<QLineEdit *>(ParentControl.data()))
                edit->setText(Calc_ed->text());
            else
                ParentControl->setProperty("text", Calc_ed->text());
        }
        done(1);
        return;
    }
    if (Calc_ed->text().trimmed().isEmpty())
        return;
    IOrderEntryQuantity *target = OrderEntryQuantity();
    if (!target || !target->HasCurrentCheckRow()) {
        done(1);
        return;
    }
    // ",5" becomes "0,5" before it is parsed.
    if (Calc_ed->text().startsWith(QLatin1Char(',')))
        Calc_ed->setText(QLatin1Char('0') + Calc_ed->text());
    bool ok = false;
    const double quantity = NormalizeNumberText(Calc_ed->text()).toDouble(&ok);
    // An entry that is no number is dropped and the pad stays open for another try.
    if (!ok || !HoldsNumber(Calc_ed->text())) {
        Calc_ed->clear();
        target->SetAssortCnt(0);
        return;
    }
    // The quantity must be set before btInsertRowClick, which applies it; the header is re-read
    // after the row has changed.
    target->SetAssortCnt(quantity);
    bool failed = false;
    try {
        target->btInsertRowClick();
        target->RefreshSchInfo();
    } catch (const std::exception &e) {
        // the row command failed: nothing was applied; say why and keep the pad open
        failed = true;
        ShowError(QString::fromStdString(e.what()));
    }
    // Runs after success and failure alike, so no used quantity is left behind in the order-entry
    // screen.
    Calc_ed->clear();
    target->SetAssortCnt(0);
    if (failed)
        return;
    // Set before done(), because handlers of the dialog's finished signal run inside that call and
    // may ask QuantityApplied.
    m_applied = true;
    done(1);
}

Tdigits_fm *digits_fm()
{
    // The QPointer turns null if the pad is deleted, and the next call then makes a new one. Tag,
    // ParentControl and a caption set by one user stay in place for the next.
    static QPointer<Tdigits_fm> pad;
    if (!pad)
        pad = new Tdigits_fm;
    return pad;
}
