/*
 * Runs an on-screen keyboard that edits a private copy of another control's text. Showing the
 * window copies the text of ParentControl into edText, key clicks become key events sent to
 * edText, and OK copies the result back. ParentControl therefore has to be set before InitCoord
 * and before the window is shown. Digits, Shift and the arrows are built once, while letters,
 * comma and space are rebuilt when the shared layout switch reports a change.
 */
#include "uikit/keyb.h"

#include "uikit/digits.h"
#include "uikit/ePanel.h"
#include "uikit/eTouchKeyb.h"

#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace
{
// A step is the key plus a gap of one pixel, so the four rows start at y = 46, 89, 132 and 175.
constexpr int kKey = 42, kStep = 43, kLeft = 4, kTop = 46;
}

TKeyboard_fm::TKeyboard_fm(QWidget *parent) : TeForm(parent)
{
    setObjectName(QStringLiteral("Keyboard_fm"));
    setWindowTitle(QStringLiteral("Клавиатура"));
    setStyleSheet(TouchStyleSheet() +
                  QStringLiteral("QToolButton { font: bold 16px; } QLineEdit { font: 16px Arial; }"));
    setFixedSize(573, kTop + 4 * kStep + 1);
    edText = new QLineEdit(this);
    edText->setObjectName(QStringLiteral("edText"));
    edText->setGeometry(2, 6, 465, 34);
    edText->installEventFilter(this);
    auto key = [this](const QString &name, const QString &caption, int x, int y, int w = kKey) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(caption);
        b->setGeometry(x, y, w, kKey);
        // Keys that never take focus leave the caret in edText while the user clicks.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, b] { KeyClick(b); });
        return b;
    };
    const QString digits = QStringLiteral("1234567890");
    for (int i = 0; i < digits.size(); ++i)
        key(QStringLiteral("bt_%1").arg(digits[i]), QString(digits[i]), kLeft + i * kStep, kTop);
    // Two columns wide: it spans x = 434 to 519, and btLeft begins at 4 + 12 * 43 = 520.
    key(QStringLiteral("bt_backspace"), QStringLiteral("<-"), kLeft + 10 * kStep, kTop, kKey + kStep);
    key(QStringLiteral("btLeft"), QStringLiteral("<"), kLeft + 12 * kStep, kTop + kStep - kStep);
    key(QStringLiteral("btRight"), QStringLiteral(" >"), kLeft + 12 * kStep, kTop + kStep);
    btOk = new QToolButton(this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setGeometry(573 - 104, 1, 50, 43);
    btOk->setIcon(ButtonGlyph(QStringLiteral("OK"), 40));
    btOk->setIconSize(QSize(36, 36));
    btClose = new QToolButton(this);
    btClose->setObjectName(QStringLiteral("btClose"));
    btClose->setGeometry(573 - 52, 1, 50, 43);
    btClose->setIcon(ButtonGlyph(QStringLiteral("CLOSE"), 40));
    btClose->setIconSize(QSize(36, 36));
    connect(btOk, &QToolButton::clicked, this, &TKeyboard_fm::btOkClick);
    connect(btClose, &QToolButton::clicked, this, [this] { done(2); });
    // Capitals as designed; Shift gives the small letters until it is pressed again.
    btShift = key(QStringLiteral("btShift"), QStringLiteral("Shift"), kLeft + 11 * kStep, kTop + 2 * kStep,
                  kKey + kStep);
    // A checkable button toggles before it emits clicked, so applyCase already sees the new Shift
    // state.
    btShift->setCheckable(true);
    btLang = new TeLangButton(this);
    btLang->setGeometry(kLeft + 12 * kStep - kStep, kTop + 3 * kStep, 2 * kKey + 2, kKey);
    MakeLetterKeys();
    connect(&TouchKeyboardLayoutSwitch::instance(), &TouchKeyboardLayoutSwitch::layoutChanged, this,
            [this] { MakeLetterKeys(); });
    Position = TPosition::poDesigned; // placed under its field by InitCoord
    Loaded();
}

// Rebuilds the letter rows from the current layout. The old keys are deleted at once, so this must
// not be called from the click of a letter key.
void TKeyboard_fm::MakeLetterKeys()
{
    qDeleteAll(m_letterKeys);
    m_letterKeys.clear();
    const TouchKeyboardLayout &lay = TouchKeyboardLayouts()[TouchKeyboardLayoutSwitch::instance().current()];
    for (int r = 0; r < 3; ++r) {
        QString row = lay.rows.value(r);
        if (r == 2)
            row += QLatin1Char(',');
        for (int i = 0; i < row.size(); ++i) {
            auto *b = new QToolButton(this);
            // Row numbers in the names start at 2, below the digit row: the first letter key is
            // btKey2_0.
            b->setObjectName(QStringLiteral("btKey%1_%2").arg(r + 2).arg(i));
            b->setText(QString(row[i]));
            b->setGeometry(kLeft + i * kStep, kTop + (r + 1) * kStep, kKey, kKey);
            b->setFocusPolicy(Qt::NoFocus);
            connect(b, &QToolButton::clicked, this, [this, b] { KeyClick(b); });
            // Children added to a window that is already visible stay hidden until shown, which
            // matters when the layout changes during use.
            b->show();
            m_letterKeys << b;
        }
        // The new keys take over the present Shift state, so switching the layout keeps small
        // letters small.
        applyCase();
        if (r == 2) {
            auto *space = new QToolButton(this);
            space->setObjectName(QStringLiteral("btSpace"));
            space->setText(QStringLiteral(" "));
            // Space fills what the last row leaves before btLang at x = 477. With 8 characters in
            // the row it starts at 348 and is 3 * 43 - 2 = 127 wide; with 10 the formula gives 41
            // and the minimum of 42 applies.
            space->setGeometry(kLeft + int(row.size()) * kStep, kTop + 3 * kStep,
                               std::max(kKey, (11 - int(row.size())) * kStep - 2), kKey);
            space->setFocusPolicy(Qt::NoFocus);
            connect(space, &QToolButton::clicked, this, [this, space] { KeyClick(space); });
            space->show();
            m_letterKeys << space;
        }
    }
}

// Matches the caption as it is shown now, so the result depends on layout and Shift: "q" is not
// found while the keys show capitals. Returns null when nothing matches.
QToolButton *TKeyboard_fm::Key(const QString &caption) const
{
    for (QToolButton *b : findChildren<QToolButton *>())
        if (b->text() == caption && !b->isHidden())
            return b;
    return nullptr;
}

void TKeyboard_fm::applyCase()
{
    const bool small = btShift && btShift->isChecked();
    for (QToolButton *b : m_letterKeys)
        b->setText(small ? b->text().toLower() : b->text().toUpper());
}

// Tells the service keys by pointer or object name and treats the rest as characters, taken from
// the caption so that layout and case are already applied. Shift sends nothing to the edit.
void TKeyboard_fm::KeyClick(QToolButton *b)
{
    edText->setFocus();
    const QString caption = b->text();
    if (b == btShift)
        applyCase();
    else if (b->objectName() == QLatin1String("bt_backspace"))
        SendKeyTo(edText, Qt::Key_Backspace);
    else if (b->objectName() == QLatin1String("btLeft"))
        SendKeyTo(edText, Qt::Key_Left);
    else if (b->objectName() == QLatin1String("btRight"))
        SendKeyTo(edText, Qt::Key_Right);
    else
        SendKeyTo(edText, caption == QLatin1String(" ") ? int(Qt::Key_Space) : int(Qt::Key_unknown),
                  caption.left(1));
}

bool TKeyboard_fm::eventFilter(QObject *o, QEvent *e)
{
    // the window's first focus would select the whole text, and the first key would replace it:
    // the caret goes after the last character instead
    if (o == edText && e->type() == QEvent::FocusIn && m_justShown) {
        // One shot per showing: later focus changes leave the caret and selection alone.
        m_justShown = false;
        // The zero timer waits until the edit has handled this FocusIn itself; deselecting here
        // directly would come too early.
        QTimer::singleShot(0, edText, [this] {
            edText->deselect();
            edText->end(false);
        });
    }
    return TeForm::eventFilter(o, e);
}

void TKeyboard_fm::showEvent(QShowEvent *e)
{
    m_justShown = true;
    // The window is reused, so the result of an earlier OK must not survive into this showing.
    setResult(2);
    // Controls other than QLineEdit are read through their "text" property; one without it gives
    // an empty string.
    if (auto *edit = qobject_cast<QLineEdit *>(ParentControl.data()))
        edText->setText(edit->text());
    else if (ParentControl)
        edText->setText(ParentControl->property("text").toString());
    edText->end(false);
    TeForm::showEvent(e);
    edText->setFocus();
}

// Writes the text back before closing, so code waiting for the result finds the control updated.
// If the control was destroyed meanwhile, the QPointer is null and nothing is written, yet the
// result is still 1.
void TKeyboard_fm::btOkClick()
{
    if (auto *edit = qobject_cast<QLineEdit *>(ParentControl.data()))
        edit->setText(edText->text());
    else if (ParentControl)
        ParentControl->setProperty("text", edText->text());
    done(1);
}

void TKeyboard_fm::InitCoord()
{
    if (!ParentControl)
        return;
    // The placement works in screen coordinates, hence the mapping of the control's corner to
    // global ones.
    const QRect control(ParentControl->mapToGlobal(QPoint(0, 0)), ParentControl->size());
    QScreen *s = ParentControl->screen() ? ParentControl->screen() : QGuiApplication::primaryScreen();
    move(PlaceUnderControl(control, WindowFrameSize(this), s->availableGeometry()));
    if (auto *edit = qobject_cast<QLineEdit *>(ParentControl.data()))
        edit->end(false);
}

TKeyboard_fm *Keyboard_fm()
{
    // The QPointer becomes null if the window is ever deleted, and the next call then makes a new
    // one.
    static QPointer<TKeyboard_fm> kb;
    if (!kb)
        kb = new TKeyboard_fm;
    return kb;
}
