/*
 * Shows a small editing frame inside a tree's viewport and collects a code and a name from it.
 * Enter goes from the code to the name and then confirms; Esc, or focus moving elsewhere in the
 * program, hides the frame. A confirmed entry goes to the tree through NodeFrameDone with MsgId,
 * which tells an insert from a rename.
 */
#include "uikit/eNodeEdit.h"

#include "uikit/eDbTree.h"
#include "uikit/ePanel.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

// Being a child of the viewport, the frame is placed in viewport coordinates and is destroyed
// along with the tree that m_tree points to.
TNodeFrm::TNodeFrm(TeDbTree *tree) : QFrame(tree->viewport()), m_tree(tree)
{
    setObjectName(QStringLiteral("NodeFrm"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    setStyleSheet(TouchStyleSheet() + QStringLiteral("QFrame#NodeFrm { background: #f4f1e8; }"));
    auto *lay = new QGridLayout(this);
    lay->setContentsMargins(6, 4, 6, 4);
    lbID = new QLabel(QStringLiteral("Код"), this);
    edID = new QLineEdit(this);
    edID->setObjectName(QStringLiteral("edID"));
    auto *lbName = new QLabel(QStringLiteral("Название"), this);
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setMinimumWidth(180);
    btOk = new QToolButton(this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setIcon(ButtonGlyph(QStringLiteral("OK"), 32));
    btOk->setIconSize(QSize(28, 28));
    btCancel = new QToolButton(this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setIcon(ButtonGlyph(QStringLiteral("CLOSE"), 32));
    btCancel->setIconSize(QSize(28, 28));
    lay->addWidget(lbID, 0, 0);
    lay->addWidget(edID, 0, 1);
    lay->addWidget(lbName, 1, 0);
    lay->addWidget(edName, 1, 1);
    lay->addWidget(btOk, 0, 2);
    lay->addWidget(btCancel, 1, 2);
    edID->installEventFilter(this);
    edName->installEventFilter(this);
    connect(btOk, &QToolButton::clicked, this, &TNodeFrm::OkClick);
    connect(btCancel, &QToolButton::clicked, this, &TNodeFrm::HideFrame);
    hide();
    adjustSize();
}

// Hidden widgets take no room in the grid layout, so adjustSize shrinks the frame to the row of
// the name.
void TNodeFrm::SetCodeVisible(bool on)
{
    lbID->setVisible(on);
    edID->setVisible(on);
    adjustSize();
}

bool TNodeFrm::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (k->key() == Qt::Key_Escape) {
            HideFrame();
            return true;
        }
        if (enter && o == edID) {
            edName->setFocus();
            return true;
        }
        if (enter && o == edName) {
            OkClick();
            return true;
        }
    }
    // HideFrame hides before it moves the focus, so the visibility test stops it from being
    // entered again. With no focus widget at all, as when another program is activated, the frame
    // stays open.
    if (e->type() == QEvent::FocusOut && isVisible()) {
        // leaving the frame for anything outside it hides it
        QWidget *next = QApplication::focusWidget();
        if (next && !isAncestorOf(next) && next != this)
            HideFrame();
    }
    return QFrame::eventFilter(o, e);
}

void TNodeFrm::OkClick()
{
    if (edName->text().trimmed().isEmpty())
        return; // an empty name keeps the frame open
    // The texts are copied and the frame hidden first, so the tree has its focus back when it
    // handles the answer.
    const QString id = edID->text(), name = edName->text();
    HideFrame();
    m_tree->NodeFrameDone(MsgId, id, name);
}

void TNodeFrm::HideFrame()
{
    hide();
    m_tree->setProperty("hideSelection", false);
    m_tree->setFocus();
}
