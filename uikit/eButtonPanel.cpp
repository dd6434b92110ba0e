/*
 * Shows a grid of touch buttons that two arrow buttons scroll, with one of them marked as chosen.
 * Loaded has to run before buttons can be made, since SetButtonCount and Resize return at once
 * until then; showEvent calls it if nobody has. Setters such as SetColumns store a value and end
 * in Resize, which works out sizes, page and positions from the shared layout fields. A click goes
 * through OnBClick to the OnClick callback, while PlKeyDown and SetCurrent move the mark through
 * m_currentItem. BeginUpdate and EndUpdate hold the layout back during larger changes.
 */
#include "uikit/eButtonPanel.h"

#include "core/GeneralUtils.h"
#include "core/LocaleText.h"
#include "core/eForms.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace
{

// A tool button that wraps its caption over several lines (the touch menu's captions are long and
// may carry line breaks) and keeps its glyph on the side the panel's layout asks for.
class WrappingButtonPainter
{
public:
    // The style draws just the button's body: the option gets neither icon nor text, and both are
    // painted by hand afterwards, which is what allows wrapped captions.
    static void paint(QToolButton *b)
    {
        QStylePainter p(b);
        QStyleOptionToolButton opt;
        opt.initFrom(b);
        opt.features = QStyleOptionToolButton::None;
        opt.subControls = QStyle::SC_ToolButton;
        opt.activeSubControls = QStyle::SC_None;
        opt.toolButtonStyle = Qt::ToolButtonIconOnly;
        if (b->isDown())
            opt.state |= QStyle::State_Sunken;
        if (b->isChecked())
            opt.state |= QStyle::State_On;
        // A flat button looks raised only under the mouse, a normal one at all times.
        if (!b->autoRaise() || (opt.state & QStyle::State_MouseOver))
            opt.state |= QStyle::State_Raised;
        if (b->autoRaise())
            opt.state |= QStyle::State_AutoRaise;
        p.drawComplexControl(QStyle::CC_ToolButton, opt);

        // The same margins as in captionRect. Change them together, or captionFont will fit the
        // text to a different area from the one painted here.
        QRect r = b->rect().adjusted(5, 3, -5, -3);
        const QIcon icon = b->icon();
        if (!icon.isNull()) {
            QSize is = b->iconSize();
            QRect ir;
            // The icon takes its strip first and r shrinks to what is left for the caption. An
            // icon without a caption is centred, unless the style puts text under the icon, where
            // it stays at the top.
            switch (b->toolButtonStyle()) {
            case Qt::ToolButtonTextUnderIcon:
                ir = QRect(r.center().x() - is.width() / 2, r.top(), is.width(), is.height());
                r.setTop(ir.bottom() + 2);
                break;
            default:
                if (b->text().isEmpty())
                    ir = QRect(r.center().x() - is.width() / 2, r.center().y() - is.height() / 2, is.width(),
                               is.height());
                else {
                    ir = QRect(r.left(), r.center().y() - is.height() / 2, is.width(), is.height());
                    r.setLeft(ir.right() + 4);
                }
                break;
            }
            icon.paint(&p, ir, Qt::AlignCenter, b->isEnabled() ? QIcon::Normal : QIcon::Disabled);
        }
        if (!b->text().isEmpty()) {
            p.setPen(b->palette().color(b->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                        QPalette::ButtonText));
            // The font is fitted to the caption at every paint, so a new size or text needs no
            // extra call.
            if (auto *sb = qobject_cast<TeSpeedButton *>(b))
                p.setFont(sb->captionFont());
            p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, b->text());
        }
    }
};

} // namespace

TeSpeedButton::TeSpeedButton(QWidget *parent) : QToolButton(parent)
{
    // Checkable lets the button stay down as the chosen one; without focus, a click leaves the
    // keyboard where it was.
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
}

QRect TeSpeedButton::captionRect() const
{
    // One pixel tighter than the area paint leaves next to the icon, so a caption that fits here
    // fits there too. With an icon 28 high on top, the text starts at 3 + 28 + 2 = 33 here and at
    // 32 when painted.
    QRect r = rect().adjusted(5, 3, -5, -3);
    if (!icon().isNull()) {
        if (toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
            r.setTop(r.top() + iconSize().height() + 2);
        else if (!text().isEmpty())
            r.setLeft(r.left() + iconSize().width() + 4);
    }
    return r;
}

// Shrinks the button's font step by step until the wrapped caption fits captionRect. At the lower
// limit the font is returned even if the text is still too large.
QFont TeSpeedButton::captionFont() const
{
    QFont f = font();
    const QRect r = captionRect();
    if (text().isEmpty() || r.width() <= 0 || r.height() <= 0)
        return f;
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    // The width is tested as well, because word wrap cannot break a single long word and the
    // needed rectangle then grows sideways.
    auto fits = [&](const QFont &font) {
        const QRect need = QFontMetrics(font).boundingRect(r, flags, text());
        return need.width() <= r.width() && need.height() <= r.height();
    };
    while (!fits(f)) {
        // A font set in pixels reports a point size of -1, so the two units need separate steps:
        // half a point down to 6, or one pixel down to 8. A font of 15 pixels takes at most seven
        // steps.
        if (f.pointSizeF() > 0) {
            if (f.pointSizeF() <= 6)
                break;
            f.setPointSizeF(f.pointSizeF() - 0.5);
        } else {
            if (f.pixelSize() <= 8)
                break;
            f.setPixelSize(f.pixelSize() - 1);
        }
    }
    return f;
}

void TeSpeedButton::paintEvent(QPaintEvent *)
{
    WrappingButtonPainter::paint(this);
}

TeButtonPanel::TeButtonPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(TouchStyleSheet() + QStringLiteral("TeSpeedButton { font-size: 15px; }"));
    for (int i = 0; i < 2; ++i) {
        auto *arrow = new QToolButton(this);
        arrow->setObjectName(i == 0 ? QStringLiteral("FButtonLeft") : QStringLiteral("FButtonRight"));
        arrow->setFocusPolicy(Qt::NoFocus);
        // CtrlButtonClick tells the direction by this number: 0 goes back, 1 goes on.
        arrow->setProperty("Tag", i);
        SetSkinSection(arrow, "BUTTON");
        arrow->hide();
        connect(arrow, &QToolButton::clicked, this, [this, arrow] { CtrlButtonClick(arrow); });
        (i == 0 ? m_buttonLeft : m_buttonRight) = arrow;
    }
    m_popup = new QMenu(this);
    const QString names[2] = {GetLocaleText(QStringLiteral("system"), 139, QStringLiteral("Выбрать шрифт")),
                              GetLocaleText(QStringLiteral("system"), 142, QStringLiteral("Доп.шрифт"))};
    // The digit after the underscore is the item number that FontMenuClick reads back from the
    // object name.
    for (int i = 0; i < 2; ++i) {
        QAction *a = m_popup->addAction(names[i]);
        a->setObjectName(QStringLiteral("it_%1").arg(i));
        connect(a, &QAction::triggered, this, [this, a] { FontMenuClick(a->objectName()); });
    }
}

TeButtonPanel::~TeButtonPanel() = default;

void TeButtonPanel::Loaded()
{
    // Runs once; a second call would put the panel's name into the menu item names again.
    if (m_loaded)
        return;
    if (PrevImgIndex >= 0 && PrevImgIndex < CtrlImageList.size())
        m_buttonLeft->setIcon(CtrlImageList[PrevImgIndex]);
    if (NextImgIndex >= 0 && NextImgIndex < CtrlImageList.size())
        m_buttonRight->setIcon(CtrlImageList[NextImgIndex]);
    // mid(2) drops the "it" and keeps the number: in a panel named Menu, "it_0" becomes
    // "itMenu_0".
    for (QAction *a : m_popup->actions())
        a->setObjectName(QStringLiteral("it") + objectName() + a->objectName().mid(2));
    QFont f = font();
    int color = 0;
    // Stored on the panel itself, from where SetButtonCount copies the font to each button it
    // makes.
    if (LoadControlFont(this, f, color))
        setFont(f);
    for (QToolButton *arrow : {m_buttonLeft, m_buttonRight}) {
        arrow->setAutoRaise(m_flat);
        arrow->setToolButtonStyle(Qt::ToolButtonIconOnly);
        arrow->move(m_orientation == poHorizontal ? QPoint(arrow->x(), 0) : QPoint(0, arrow->y()));
        arrow->show();
    }
    if (m_columns == 0)
        m_columns = 1;
    // Must be set before Resize, which does nothing on a panel that is not loaded.
    m_loaded = true;
    Resize();
}

void TeButtonPanel::showEvent(QShowEvent *e)
{
    if (!m_loaded)
        Loaded();
    QFrame::showEvent(e);
}

void TeButtonPanel::SetButtonWidth(int w)
{
    // The width counts in a horizontal panel without a fixed button count, where it decides how
    // many buttons fit in a line. Otherwise Resize replaces it with a computed one.
    if (w == m_buttonWidth)
        return;
    m_buttonWidth = w;
    Resize();
}

void TeButtonPanel::SetButtonHeight(int h)
{
    // The counterpart for a vertical panel: there the height decides how many buttons fit, unless
    // the count is fixed.
    if (h == m_buttonHeight)
        return;
    m_buttonHeight = h;
    Resize();
}

void TeButtonPanel::SetOrientation(TBtnPanelOrientation o)
{
    m_orientation = o;
    // The buttons are made anew, so scrolling starts at the first button again and that one is
    // marked.
    RecreateButtons();
}

void TeButtonPanel::SetFlatButtons(bool f)
{
    // The arrows change at once; SetButtonCount reads m_flat for the buttons it creates.
    m_flat = f;
    m_buttonLeft->setAutoRaise(f);
    m_buttonRight->setAutoRaise(f);
}

void TeButtonPanel::SetCtrlButtonsSize(int s)
{
    // Used at the next Resize; the call itself moves nothing.
    m_ctrlSize = s;
}

void TeButtonPanel::SetColumns(int c)
{
    if (c == m_columns)
        return;
    m_columns = c;
    Resize();
}

void TeButtonPanel::SetVisibleCount(int v)
{
    // Without a fixed count Resize computes this number itself, so SetFixedBtnCount(true) has to
    // come before this call.
    if (!m_fixedBtnCount || v == m_visibleCount)
        return;
    m_visibleCount = v;
    Resize();
}

void TeButtonPanel::SetFixedBtnCount(bool f)
{
    // When switched on, the count last computed stays in force until SetVisibleCount changes it,
    // and the button size is derived from it.
    m_fixedBtnCount = f;
    Resize();
}

void TeButtonPanel::SetFirstVisible(int f)
{
    // Counts from 0, unlike SetCurrent, which counts from 1.
    if (f == m_firstVisible)
        return;
    m_firstVisible = f;
    Resize();
}

QToolButton *TeButtonPanel::GetButton(int index) const
{
    // m_buttons can be longer than m_itemsCount, so an index past the count may return a hidden
    // button and not null.
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void TeButtonPanel::SetButtonCount(int n)
{
    if (!m_loaded)
        return;
    n = std::max(0, n);
    // Holds the layout back until m_itemsCount has its new value, since Resize enables the right
    // arrow by it.
    BeginUpdate();
    // Surplus buttons are hidden and kept for reuse. Going from 5 to 3 hides buttons 3 and 4;
    // going back to 5 shows the same two again and creates none.
    for (int i = int(m_buttons.size()) - 1; i >= n; --i)
        m_buttons[i]->hide();
    for (int i = m_itemsCount; i < std::min<int>(m_buttons.size(), n); ++i)
        m_buttons[i]->show();
    while (m_buttons.size() < n) {
        const int index = m_buttons.size();
        auto *b = new TeSpeedButton(this);
        b->hide();
        b->setObjectName(QStringLiteral("btn%1").arg(index));
        b->setAutoRaise(m_flat);
        b->setFont(font());
        b->AllowAllUp = m_allowAllUp;
        SetSkinSection(b, "BUTTON");
        b->setToolButtonStyle(m_layout == blGlyphTop || m_layout == blGlyphBottom
                                  ? Qt::ToolButtonTextUnderIcon
                                  : Qt::ToolButtonTextBesideIcon);
        // Caption and icon are taken when the button is created; a list that is too short leaves
        // that part empty.
        if (index < m_captions.size())
            b->setText(m_captions[index]);
        if (index < ImageList.size())
            b->setIcon(ImageList[index]);
        b->setIconSize(QSize(28, 28));
        if (m_orientation == poHorizontal)
            b->move(m_ctrlSize + m_margin, 0);
        else
            b->move(0, m_ctrlSize + m_margin);
        connect(b, &QToolButton::clicked, this, [this, b] { OnBClick(b); });
        m_buttons.append(b);
        b->show();
    }
    m_itemsCount = n;
    EndUpdate();
}

void TeButtonPanel::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    Resize();
}

void TeButtonPanel::Resize()
{
    // Ends here as well between BeginUpdate and EndUpdate; the outermost EndUpdate then makes up
    // for the skipped calls with one layout.
    if (!m_loaded || !Resizeble || m_lockUpdate > 0)
        return;
    const int W = width(), H = height(), C = m_ctrlSize, M = m_margin;
    const int L = std::max(1, m_columns);
    // A size of 0 or less would divide by zero; the panel then shows one button per line.
    if (m_orientation == poHorizontal) {
        // Example: 500 x 100 with arrows of 30, a margin of 2, two lines and buttons 80 wide. Each
        // button is 50 high, and (500 - 60 - 2) / 80 gives 5 per line. With the count fixed at 4
        // the width would be 438 / 4 = 109 instead.
        m_buttonHeight = std::max(1, H / L);
        if (m_fixedBtnCount && m_visibleCount > 0)
            m_buttonWidth = std::max(1, (W - 2 * C - M) / m_visibleCount);
        else
            m_visibleCount = std::max(1, (W - 2 * C - M) / std::max(1, m_buttonWidth));
        m_buttonLeft->setGeometry(M, 0, C, m_buttonHeight * L);
        m_buttonRight->setGeometry(W - C - 1, 0, C, m_buttonHeight * L);
    } else {
        m_buttonWidth = std::max(1, W / L);
        if (m_fixedBtnCount && m_visibleCount > 0)
            m_buttonHeight = std::max(1, (H - 2 * C - M) / m_visibleCount);
        else
            m_visibleCount = std::max(1, (H - 2 * C - M) / std::max(1, m_buttonHeight));
        m_buttonLeft->setGeometry(0, M, m_buttonWidth * L, C);
        m_buttonRight->setGeometry(0, H - C - 1, m_buttonWidth * L, C);
    }
    m_buttonLeft->setEnabled(m_firstVisible != 0);
    // m_visibleCount is the number along one line, so a page holds that many times the number of
    // lines.
    const int page = m_visibleCount * L;
    for (int i = 0; i < m_buttons.size(); ++i) {
        QToolButton *b = m_buttons[i];
        b->resize(m_buttonWidth, m_buttonHeight);
        // Buttons off the page are moved out of sight and not hidden, because shown and hidden
        // tell SetButtonCount's used buttons from its spare ones.
        if (i < m_firstVisible || i >= m_firstVisible + page) {
            if (m_orientation == poHorizontal)
                b->move(-1000, b->y());
            else
                b->move(b->x(), -1000);
            continue;
        }
        // Fills one line before the next. In the example above, button 7 has along 2 and across 1,
        // which puts it at x = 30 + 2 + 2 * 80 = 192, y = 50.
        const int k = i - m_firstVisible;
        const int along = k % m_visibleCount, across = k / m_visibleCount;
        if (m_orientation == poHorizontal)
            b->move(C + M + along * m_buttonWidth, across * m_buttonHeight);
        else
            b->move(across * m_buttonWidth, C + M + along * m_buttonHeight);
    }
    m_buttonRight->setEnabled(page + m_firstVisible < m_itemsCount);
}

void TeButtonPanel::CtrlButtonClick(QToolButton *arrow)
{
    // Moves by one line, not by a page. With 12 buttons in two lines of 5, the first click takes
    // the start from 0 to 5; the next is ignored, as 5 + 10 is already past 12.
    const int step = std::max(1, m_visibleCount);
    if (arrow->property("Tag").toInt() == 0)
        m_firstVisible = std::max(0, m_firstVisible - step);
    else if (m_firstVisible + step * std::max(1, m_columns) < m_itemsCount)
        // one line on while buttons remain past the page: every button is reachable, the last page
        // ends with the last button and no page is empty
        m_firstVisible += step;
    Resize();
}

void TeButtonPanel::SetButtonDown(QToolButton *b, bool down, const char *section)
{
    // Callers pass GetButton's result directly, and that is null for an index out of range.
    if (!b)
        return;
    b->setChecked(down);
    SetSkinSection(b, section);
}

void TeButtonPanel::OnBClick(QToolButton *button)
{
    if (button != m_selectButton) {
        m_selectButton = button;
        SetSkinSection(button, "SPEEDBUTTON");
        for (QToolButton *b : std::as_const(m_buttons))
            if (b != button)
                SetButtonDown(b, false, "BUTTON");
        // A checkable button has already toggled when the click arrives. One marked by SetCurrent,
        // which leaves m_selectButton alone, would now be up, so it is put down again.
        button->setChecked(true);
    } else if (!m_allowAllUp) {
        button->setChecked(true); // a grouped button stays down when clicked again
    }
    // Called last, when the marks are already in their new state, and also for a repeated click on
    // the chosen button.
    if (OnClick)
        OnClick(button, m_buttons.indexOf(static_cast<TeSpeedButton *>(m_selectButton)));
}

bool TeButtonPanel::IsDbAdministrator() const
{
    return DbUserName == QLatin1String("SYSDBA");
}

void TeButtonPanel::mousePressEvent(QMouseEvent *e)
{
    QFrame::mousePressEvent(e);
    // A tool button ignores a right press, so it travels up to the panel and the menu opens over
    // the buttons too.
    if (e->button() == Qt::RightButton && IsDbAdministrator())
        m_popup->popup(e->globalPosition().toPoint());
}

void TeButtonPanel::FontMenuClick(const QString &itemName)
{
    // The last underscore is searched because the panel's own name, which stands before it, may
    // contain others.
    const int us = itemName.lastIndexOf(QLatin1Char('_'));
    if (us < 0)
        return;
    ShowFontMenuItem(itemName.mid(us + 1).toInt());
}

void TeButtonPanel::ShowFontMenuItem(int item)
{
    if (item != 0)
        return;
    QFont f = font();
    if (!ExecuteFontDialog(f, this))
        return;
    // The panel's font goes first: ApplyButtonsFont copies it to the buttons, and buttons made
    // later read it too.
    setFont(f);
    ApplyButtonsFont();
    SaveControlFont(this, f, ColorNumberFromColor(palette().color(QPalette::ButtonText)));
}

void TeButtonPanel::ApplyButtonsFont()
{
    for (QToolButton *b : std::as_const(m_buttons))
        b->setFont(font());
    update();
}

void TeButtonPanel::PlKeyDown(QObject *, int &key, Qt::KeyboardModifiers shift)
{
    // One press either scrolls by one button or moves the mark by one, never both. At the first
    // and the last button the key has no effect; the mark does not wrap round.
    if (key == Qt::Key_Down) {
        if (m_currentItem >= m_itemsCount - 1)
            return;
        if (m_currentItem >= m_firstVisible + m_visibleCount) {
            ++m_firstVisible;
            Resize();
        } else {
            SetButtonDown(GetButton(m_currentItem), false, "BUTTON");
            ++m_currentItem;
            SetButtonDown(GetButton(m_currentItem), true, "SPEEDBUTTON");
        }
    } else if (key == Qt::Key_Up) {
        if (m_currentItem < 1)
            return;
        if (m_firstVisible >= m_currentItem) {
            --m_firstVisible;
            Resize();
        } else {
            SetButtonDown(GetButton(m_currentItem), false, "BUTTON");
            --m_currentItem;
            SetButtonDown(GetButton(m_currentItem), true, "SPEEDBUTTON");
        }
    } else if (key == Qt::Key_F && (shift & Qt::ShiftModifier) && (shift & Qt::ControlModifier) &&
               IsDbAdministrator()) {
        ShowFontMenuItem(0);
    }
}

void TeButtonPanel::SetCurrent(int i)
{
    // Counts from 1: SetCurrent(3) marks the button with index 2 and scrolls it to the start of
    // the page. Numbers outside 1 to the count are ignored, and OnClick is not called.
    if (i < 1 || i > m_itemsCount)
        return;
    m_firstVisible = i - 1;
    Resize();
    for (QToolButton *b : std::as_const(m_buttons))
        if (b != GetButton(i - 1))
            b->setChecked(false);
    SetButtonDown(GetButton(i - 1), true, "SPEEDBUTTON");
    m_currentItem = i - 1;
}

void TeButtonPanel::RecreateButtons()
{
    // Saved first, because the count is set to 0 below so that SetButtonCount starts from an empty
    // panel.
    const int count = m_itemsCount;
    qDeleteAll(m_buttons);
    m_buttons.clear();
    // Would otherwise point to a deleted button, and OnBClick compares against it.
    m_selectButton = nullptr;
    m_itemsCount = 0;
    m_firstVisible = 0;
    SetButtonCount(count);
    if (m_itemsCount > 0)
        SetButtonDown(GetButton(0), true, "SPEEDBUTTON");
    m_currentItem = 0;
}

void TeButtonPanel::BeginUpdate()
{
    // Calls may be nested; just the outermost pair switches painting off and on.
    if (m_lockUpdate++ == 0)
        setUpdatesEnabled(false);
}

void TeButtonPanel::EndUpdate()
{
    // An extra call is ignored, so the counter cannot fall below 0 and upset later pairs.
    if (m_lockUpdate == 0)
        return;
    if (--m_lockUpdate == 0) {
        setUpdatesEnabled(true);
        Resize();
        update();
    }
}

void TeButtonPanel::Build(const QString &)
{
    // With an image index set, Loaded takes the arrow icons from CtrlImageList instead. The glyphs
    // follow the orientation at the time of this call.
    if (PrevImgIndex < 0) {
        const bool v = m_orientation == poVertical;
        m_buttonLeft->setIcon(ButtonGlyph(v ? QStringLiteral("BTNUP") : QStringLiteral("BTNLEFT")));
        m_buttonRight->setIcon(ButtonGlyph(v ? QStringLiteral("BTNDOWN") : QStringLiteral("BTNRIGHT")));
        m_buttonLeft->setIconSize(QSize(24, 24));
        m_buttonRight->setIconSize(QSize(24, 24));
    }
}
