/*
 * Builds the choice dialog, a stretching content panel beside a fixed strip of buttons, and
 * decides how it closes. OK and Enter share one handler, Cancel and Escape another, and both tell
 * OnCardEndEdit before calling done(). Callers set `grid` before the dialog is shown, because
 * showEvent reads it to decide on the show-all button.
 */
#include "uikit/eChcForm.h"

#include "uikit/eDbGrid.h"
#include "uikit/ePanel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

TeChoiceFrm::TeChoiceFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("eChoiceFrm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setStyleSheet(TouchStyleSheet());
    resize(320, 204);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    panel1 = new QFrame(this);
    panel1->setObjectName(QStringLiteral("panel1"));
    auto *content = new QVBoxLayout(panel1);
    content->setContentsMargins(2, 2, 2, 2);
    sPanel1 = new QFrame(this);
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    sPanel1->setFixedWidth(50);
    auto *side = new QVBoxLayout(sPanel1);
    side->setContentsMargins(1, 1, 1, 1);
    side->setSpacing(2);
    auto make = [this, side](const char *name, const char *glyph, const QString &hint) {
        auto *b = new QToolButton(sPanel1);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(47, 47);
        b->setIcon(ButtonGlyph(QLatin1String(glyph), 40));
        b->setIconSize(QSize(36, 36));
        b->setToolTip(hint);
        // Clicking a side button leaves the focus where it was in the content, and GoForward
        // passes these buttons over.
        b->setFocusPolicy(Qt::NoFocus);
        side->addWidget(b);
        return b;
    };
    btOk = make("btOk", "OK", QStringLiteral("Выбрать"));
    btCancel = make("btCancel", "CLOSE", QStringLiteral("Отменить"));
    btClearFlt = make("btClearFlt", "BTNUP", QStringLiteral("Показать все"));
    btClearFlt->setText(QStringLiteral("Все"));
    btClearFlt->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btClearFlt->hide();
    side->addStretch();
    lay->addWidget(panel1, 1);
    lay->addWidget(sPanel1);
    connect(btOk, &QToolButton::clicked, this, &TeChoiceFrm::btOkClick);
    connect(btCancel, &QToolButton::clicked, this, &TeChoiceFrm::btCancelClick);
    connect(btClearFlt, &QToolButton::clicked, this, &TeChoiceFrm::btClearFltClick);
}

void TeChoiceFrm::btOkClick()
{
    // With a handler set, its false keeps the dialog open; without one OK accepts at once.
    if (!OnCardEndEdit || OnCardEndEdit(this, true))
        done(QDialog::Accepted);
}

void TeChoiceFrm::btCancelClick()
{
    // The handler's answer is ignored here, so it can refuse OK but not a cancel.
    if (OnCardEndEdit)
        OnCardEndEdit(this, false);
    done(QDialog::Rejected);
}

void TeChoiceFrm::btClearFltClick()
{
    // back to the grid's saved filter
    if (auto *g = qobject_cast<TeDBGrid *>(grid))
        g->ClrFilter(0);
}

void TeChoiceFrm::showEvent(QShowEvent *e)
{
    btClearFlt->setVisible(grid != nullptr);
    QDialog::showEvent(e);
}

void TeChoiceFrm::keyPressEvent(QKeyEvent *e)
{
    // Enter and Escape are not passed on to QDialog, whose own Escape handling would reject
    // without telling OnCardEndEdit.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        btOkClick();
        break;
    case Qt::Key_Escape:
        btCancelClick();
        break;
    default:
        QDialog::keyPressEvent(e);
    }
}

void TeChoiceFrm::GoForward(QWidget *currControl)
{
    // the next control after CurrControl in tab order, not wrapping round to the start of the
    // form; captions, containers and the control's own parts take no input and are passed over
    QWidget *next = nullptr;
    // The focus chain is a ring, so the walk stops at the dialog itself or back at the start. With
    // editors A and B, A leads to B, while B meets the dialog and falls through to OK.
    if (currControl)
        for (QWidget *w = currControl->nextInFocusChain(); w && w != currControl && w != this;
             w = w->nextInFocusChain())
            if (isAncestorOf(w) && !currControl->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
                w->focusPolicy() != Qt::NoFocus) {
                next = w;
                break;
            }
    // The first control able to take focus decides: if it is, say, a combo box, OK is pressed
    // rather than the search going on. A null currControl ends here too.
    if (next && (qobject_cast<QLineEdit *>(next) || qobject_cast<QCheckBox *>(next)))
        next->setFocus(Qt::TabFocusReason);
    else
        btOk->click();
}
