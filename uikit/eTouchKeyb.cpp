/*
 * Shows a keyboard made of buttons and turns each tap into key events for another widget. A tap
 * travels from a button's clicked signal through KeyPressed to SendKeyTo. The shared
 * TouchKeyboardLayoutSwitch holds the index of the layout in use, and its signal makes keyboards
 * rebuild their keys and language buttons renew their caption. The Shift state belongs to a single
 * keyboard. A key's code ties together its drawing, its width and its action, so a new code has to
 * be considered in paintEvent, LayOut and KeyPressed.
 */
#include "uikit/eTouchKeyb.h"

#include "uikit/eMenu.h"
#include "uikit/ePanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

// The position in this list is the layout's number for the switch and the language button, and
// number 0 is in use at the start. Each entry needs three letter rows and twelve shifted
// characters, because Rebuild and SetShift index them without a check.
const QList<TouchKeyboardLayout> &TouchKeyboardLayouts()
{
    static const QList<TouchKeyboardLayout> layouts = {
        {QStringLiteral("Русский"),
         {QStringLiteral("ЙЦУКЕНГШЩЗХ"), QStringLiteral("ФЫВАПРОЛДЖЭ"), QStringLiteral("ЯЧСМИТЬБЮ")},
         QStringLiteral("ЪЁ"),
         QStringLiteral("!\"№;%:?*()_+")},
        {QStringLiteral("Українська"),
         {QStringLiteral("ЙЦУКЕНГШЩЗХЇ"), QStringLiteral("ФІВАПРОЛДЖЄ"), QStringLiteral("ҐЯЧСМИТЬБЮ")},
         QStringLiteral("'"),
         QStringLiteral("!\"№;%:?*()_+")},
        {QStringLiteral("English"),
         {QStringLiteral("QWERTYUIOP"), QStringLiteral("ASDFGHJKL"), QStringLiteral("ZXCVBNM")},
         QString(),
         QStringLiteral("!@#$%^&*()_+")},
    };
    return layouts;
}

TouchKeyboardLayoutSwitch &TouchKeyboardLayoutSwitch::instance()
{
    static TouchKeyboardLayoutSwitch s;
    return s;
}

// A number out of range, or the one already in use, changes nothing and sends no signal.
void TouchKeyboardLayoutSwitch::activate(int index)
{
    if (index < 0 || index >= TouchKeyboardLayouts().size() || index == m_current)
        return;
    // Stored before the signal goes out: the keyboards read current() while they rebuild, not the
    // signal's argument.
    m_current = index;
    emit layoutChanged(index);
}

void SendKeyTo(QWidget *target, int key, const QString &text, Qt::KeyboardModifiers mods)
{
    if (!target)
        return;
    // The events can live on the stack because sendEvent delivers them before it returns.
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(target, &release);
}

// ---- keys

TeKeybButton::TeKeybButton(int code, const QString &caption, QWidget *parent)
    : QToolButton(parent), m_code(code)
{
    setText(caption);
    // A key that took the focus would become the receiver itself, since KeyPressed falls back to
    // the focused widget.
    setFocusPolicy(Qt::NoFocus);
    // Holding Backspace down repeats clicked, and so deletes on. Repeating Shift would flip it
    // back and forth.
    setAutoRepeat(code == 3);
    SetSkinSection(this, "BUTTON");
    connect(this, &QToolButton::pressed, this, [this] { SetSkinSection(this, "EXTRALINE"); });
    connect(this, &QToolButton::released, this, [this] { SetSkinSection(this, "BUTTON"); });
}

void TeKeybButton::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // With text and icon emptied the style paints just the button's frame; the glyph or caption is
    // drawn over it below.
    opt.text.clear();
    opt.icon = QIcon();
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor ink = palette().color(QPalette::ButtonText);
    p.setPen(QPen(ink, 1));
    const QRect r = rect();
    // The glyphs are laid out in a box 28 pixels high that is centred vertically: in a key 44 high
    // it starts 8 below the top.
    const int L = r.left(), T = r.top() + (r.height() - 28) / 2;
    const int cx = (r.left() + r.right()) / 2, cy = (r.top() + r.bottom()) / 2;
    auto seg = [&](int x1, int y1, int x2, int y2) { p.drawLine(x1, y1, x2, y2); };
    // Draws the Enter arrow with its right end w pixels from the left edge; codes 2 and 8 differ
    // in that length alone.
    auto enter = [&](int w) {
        seg(L + w, T + 6, L + w, T + 13);
        seg(L + 4, T + 12, L + w, T + 12);
        seg(L + 5, T + 11, L + 5, T + 14);
        seg(L + 6, T + 10, L + 6, T + 15);
    };
    switch (m_code) {
    case 0: // tab
        seg(L + 4, T + 8, L + 40, T + 8);
        seg(L + 4, T + 3, L + 4, T + 13);
        seg(L + 6, T + 7, L + 6, T + 10);
        seg(L + 7, T + 6, L + 7, T + 11);
        seg(L + 4, T + 20, L + 41, T + 20);
        seg(L + 40, T + 15, L + 40, T + 25);
        seg(L + 38, T + 19, L + 38, T + 22);
        seg(L + 37, T + 18, L + 37, T + 23);
        break;
    case 1: { // shift
        // The first point is repeated at the end because drawPolyline does not close the outline.
        const QPoint pts[] = {{L + 4, T + 16},  {L + 14, T + 6},  {L + 24, T + 16}, {L + 18, T + 16},
                              {L + 18, T + 22}, {L + 10, T + 22}, {L + 10, T + 16}, {L + 4, T + 16}};
        p.drawPolyline(pts, 8);
        break;
    }
    case 2:
        enter(40);
        break;
    case 8:
        enter(28);
        break;
    case 3: // backspace
        seg(L + 4, T + 8, L + 28, T + 8);
        seg(L + 5, T + 7, L + 5, T + 10);
        seg(L + 6, T + 6, L + 6, T + 11);
        break;
    case 4: // up
        seg(cx, cy - 8, cx, cy + 8);
        seg(cx - 1, cy - 7, cx + 2, cy - 7);
        seg(cx - 2, cy - 6, cx + 3, cy - 6);
        break;
    case 5: // down
        seg(cx, cy - 8, cx, cy + 8);
        seg(cx - 1, cy + 6, cx + 2, cy + 6);
        seg(cx - 2, cy + 5, cx + 3, cy + 5);
        break;
    case 6: // left
        seg(cx - 8, cy, cx + 8, cy);
        seg(cx - 6, cy - 1, cx - 6, cy + 2);
        seg(cx - 5, cy - 2, cx - 5, cy + 3);
        break;
    case 7: // right
        seg(cx - 8, cy, cx + 8, cy);
        seg(cx + 6, cy - 1, cx + 6, cy + 2);
        seg(cx + 5, cy - 2, cx + 5, cy + 3);
        break;
    default: { // text keys, centred
        QFont f = font();
        // pointSize() is -1 for a font set in pixels; the lower bound of 10 covers that case as
        // well.
        f.setPointSize(std::max(10, f.pointSize()));
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, text());
        break;
    }
    }
}

// ---- keyboard

namespace
{
enum { kText = -1 };
// The smallest key a fingertip hits reliably on a touch terminal, and the gap between keys.
constexpr int kMinKey = 44, kKeyGap = 3;
} // namespace

TeTouchKeyboard::TeTouchKeyboard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("eTouchKeyboard"));
    setStyleSheet(TouchStyleSheet());
    Rebuild();
    // The switch outlives the keyboards. Passing this as the context ends the connection when the
    // keyboard is destroyed.
    connect(&TouchKeyboardLayoutSwitch::instance(), &TouchKeyboardLayoutSwitch::layoutChanged, this,
            [this] { Rebuild(); });
}

void TeTouchKeyboard::Rebuild()
{
    // The keys are deleted at once, so this must not run from a key's own click. KeyPressed keeps
    // to that: it never changes the layout.
    for (auto &row : m_rows)
        qDeleteAll(row);
    m_rows.clear();
    const TouchKeyboardLayout &lay = TouchKeyboardLayouts()[TouchKeyboardLayoutSwitch::instance().current()];
    auto add = [this](QList<TeKeybButton *> &row, int code, const QString &caption) {
        auto *k = new TeKeybButton(code, caption, this);
        // The unshifted caption stays with the key; SetShift derives the visible text from it and
        // FindKey searches by it.
        k->setProperty("base", caption.toLower());
        k->setCheckable(code == 1);
        connect(k, &QToolButton::clicked, this, [this, k] { KeyPressed(k); });
        // Children added to a widget that is already visible stay hidden until shown, as happens
        // after a layout change.
        k->show();
        row.append(k);
    };
    QList<TeKeybButton *> r0, r1, r2, r3, r4;
    for (QChar c : QStringLiteral("1234567890-="))
        add(r0, kText, QString(c));
    add(r0, 3, QString());
    add(r1, 0, QString());
    for (QChar c : lay.rows[0] + lay.extra)
        add(r1, kText, QString(c));
    for (QChar c : lay.rows[1])
        add(r2, kText, QString(c));
    add(r2, 2, QString());
    add(r3, 1, QString());
    for (QChar c : lay.rows[2] + QStringLiteral(",."))
        add(r3, kText, QString(c));
    add(r3, 4, QString());
    add(r4, kText, QStringLiteral(" "));
    add(r4, 6, QString());
    add(r4, 5, QString());
    add(r4, 7, QString());
    m_rows = {r0, r1, r2, r3, r4};
    // never so small that a key is narrower or lower than a fingertip (the layout gives the
    // longest row one key's room more for its wide keys)
    int maxKeys = 0;
    for (const auto &row : m_rows)
        maxKeys = std::max<int>(maxKeys, row.size());
    // For the Russian layout the longest row has 14 keys (Tab, 11 letters, 2 extra), which gives
    // 15 * 47 + 3 = 708 by 5 * 47 + 3 = 238 pixels.
    setMinimumSize((maxKeys + 1) * (kMinKey + kKeyGap) + kKeyGap, int(m_rows.size()) * (kMinKey + kKeyGap) + kKeyGap);
    // Captions the new keys for the Shift state that was in force before the rebuild; m_rows must
    // be filled by now.
    SetShift(m_shift);
    LayOut();
}

void TeTouchKeyboard::LayOut()
{
    if (m_rows.isEmpty())
        return;
    int maxKeys = 0;
    for (const auto &row : m_rows)
        maxKeys = std::max<int>(maxKeys, row.size());
    const int gap = kKeyGap;
    // The inverse of the minimum size: at 708 pixels and 14 keys, 705 / 15 - 3 = 44. A narrower
    // widget does not shrink the keys further.
    const int keyW = std::max(kMinKey, (width() - gap) / std::max(1, maxKeys + 1) - gap);
    const int keyH = std::max(kMinKey, (height() - gap) / int(m_rows.size()) - gap);
    for (int r = 0; r < m_rows.size(); ++r) {
        // The third row is indented by half a key, in the manner of a real keyboard.
        int x = gap + (r == 2 ? keyW / 2 : 0);
        for (TeKeybButton *k : m_rows[r]) {
            int w = keyW;
            // Tab, Shift, Backspace and Enter are one and a half keys wide, 66 pixels at a key
            // width of 44.
            if (k->Code() == 0 || k->Code() == 1 || k->Code() == 3 || k->Code() == 2)
                w = keyW * 3 / 2;
            if (k->Code() == kText && k->text() == QLatin1String(" "))
                w = keyW * 7;
            k->setGeometry(x, gap + r * (keyH + gap), w, keyH);
            x += w + gap;
        }
    }
}

void TeTouchKeyboard::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    LayOut();
}

void TeTouchKeyboard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, GradientStart);
    g.setColorAt(1, GradientEnd);
    p.fillRect(rect(), g);
}

// Letter case and Shift do not matter: "1" finds its key even while that key shows "!". Returns
// null when no text key matches.
TeKeybButton *TeTouchKeyboard::FindKey(const QString &caption) const
{
    for (const auto &row : m_rows)
        for (TeKeybButton *k : row)
            if (k->Code() == kText && k->property("base").toString() == caption.toLower())
                return k;
    return nullptr;
}

// Returns the first match from the top row down, or null; the text keys share one code, so for
// them FindKey is the one to use.
TeKeybButton *TeTouchKeyboard::FindKeyByCode(int code) const
{
    for (const auto &row : m_rows)
        for (TeKeybButton *k : row)
            if (k->Code() == code)
                return k;
    return nullptr;
}

void TeTouchKeyboard::SetShift(bool on)
{
    m_shift = on;
    const TouchKeyboardLayout &lay = TouchKeyboardLayouts()[TouchKeyboardLayoutSwitch::instance().current()];
    const QString digits = QStringLiteral("1234567890-=");
    for (const auto &row : m_rows)
        for (TeKeybButton *k : row) {
            const QString base = k->property("base").toString();
            if (k->Code() != kText || base.isEmpty() || base == QLatin1String(" "))
                continue;
            // The place in this string selects the shifted character: "3" is at index 2 and
            // becomes "№" in Russian and "#" in English.
            const int di = digits.indexOf(base);
            if (di >= 0)
                k->setText(on ? QString(lay.shiftedDigits.at(di)) : base);
            else
                k->setText(on ? base.toUpper() : base);
        }
    if (TeKeybButton *s = FindKeyByCode(1))
        s->setChecked(on);
}

void TeTouchKeyboard::KeyPressed(TeKeybButton *key)
{
    // Target empties itself when its widget is destroyed, and the keys then go to the focused
    // widget. With neither, SendKeyTo does nothing.
    QWidget *target = Target ? Target.data() : QApplication::focusWidget();
    switch (key->Code()) {
    case 0:
        SendKeyTo(target, Qt::Key_Tab, QStringLiteral("\t"));
        break;
    case 1:
        SetShift(!m_shift);
        return;
    case 2:
    case 8:
        SendKeyTo(target, Qt::Key_Return, QStringLiteral("\r"));
        break;
    case 3:
        SendKeyTo(target, Qt::Key_Backspace);
        break;
    case 4:
        SendKeyTo(target, Qt::Key_Up);
        break;
    case 5:
        SendKeyTo(target, Qt::Key_Down);
        break;
    case 6:
        SendKeyTo(target, Qt::Key_Left);
        break;
    case 7:
        SendKeyTo(target, Qt::Key_Right);
        break;
    default: {
        // Copied first, because SetShift below changes the caption.
        const QString t = key->text();
        // The character travels as the event's text, under Key_unknown. Space has its real code,
        // which widgets such as check boxes look for.
        SendKeyTo(target, t == QLatin1String(" ") ? int(Qt::Key_Space) : int(Qt::Key_unknown), t);
        if (m_shift) // Shift holds for one character
            SetShift(false);
        break;
    }
    }
}

// ---- layout switch

TeLangButton::TeLangButton(QWidget *parent) : QPushButton(parent)
{
    setObjectName(QStringLiteral("eLangButton"));
    setFocusPolicy(Qt::NoFocus);
    const auto &layouts = TouchKeyboardLayouts();
    for (int i = 0; i < layouts.size() && i < 40; ++i) {
        FLangList << layouts[i].name;
        FLangIds << i;
    }
    // indexOf gives -1 for a layout beyond the listed ones; the first entry is then shown.
    FCurrentLang = std::max(0, int(FLangIds.indexOf(TouchKeyboardLayoutSwitch::instance().current())));
    setText(FLangList.value(FCurrentLang));
    connect(this, &QPushButton::clicked, this, &TeLangButton::Click);
    // another switch (or keyboard) may change the layout: keep the caption true
    connect(&TouchKeyboardLayoutSwitch::instance(), &TouchKeyboardLayoutSwitch::layoutChanged, this,
            [this](int index) {
                FCurrentLang = std::max(0, int(FLangIds.indexOf(index)));
                setText(FLangList.value(FCurrentLang));
            });
}

void TeLangButton::Click()
{
    const QPoint at = mapToGlobal(QPoint(0, height() + 1));
    const QFont f = font();
    const int itemHeight = 2 * QFontMetrics(f).height();
    // The list counts from 1: the current layout goes in as FCurrentLang + 1 and the answer comes
    // back one too high. A result below 1 leaves the layout alone.
    const int k =
        ChooseFromList(FLangList, at.x(), at.y(), FCurrentLang + 1, QColor(), &f, QString(), itemHeight);
    if (k < 1 || k > FLangList.size())
        return;
    FCurrentLang = k - 1;
    setText(FLangList[FCurrentLang]);
    // For a new layout this signals back to this button too, which sets the same caption again.
    // Picking the current one ends inside activate.
    TouchKeyboardLayoutSwitch::instance().activate(FLangIds[FCurrentLang]);
}
