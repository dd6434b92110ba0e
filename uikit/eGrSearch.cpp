/*
 * Builds the search panel that sits inside a grid and turns typed text into locate calls on the
 * grid's dataset. The two buttons and Enter end in locate, which takes the value from SearchValue
 * and the flags from SearchOptions. The caller sets FieldName, and Sorted where it applies; while
 * FieldName is empty a search does nothing. m_changed is the state between key presses: it decides
 * whether Enter searches again or closes the panel.
 */
#include "uikit/eGrSearch.h"

#include "core/GeneralUtils.h"
#include "core/LocaleText.h"
#include "uikit/eDbGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

TGrSearchFrm::TGrSearchFrm(TeDBGrid *grid) : QFrame(grid), m_grid(grid)
{
    setObjectName("GrSearchFrm");
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    resize(288, 63);
    auto *lay = new QGridLayout(this);
    lay->setContentsMargins(6, 2, 6, 2);
    lay->setVerticalSpacing(1);
    sLabel = new QLabel(this);
    sLabel->setObjectName("sLabel");
    edText = new QLineEdit(this);
    edText->setObjectName("edText");
    sLabel->setBuddy(edText);
    cbLike = new QCheckBox(GetLocaleText("system", 249, QString::fromUtf8("искать вхождения")), this);
    cbLike->setObjectName("cbLike");
    btPrev = new QToolButton(this);
    btPrev->setObjectName("btPrev");
    btPrev->setText(QString::fromUtf8("▲"));
    btPrev->setMinimumSize(30, 28);
    btNext = new QToolButton(this);
    btNext->setObjectName("btNext");
    btNext->setText(QString::fromUtf8("▼"));
    btNext->setMinimumSize(30, 28);
    lay->addWidget(sLabel, 0, 0, 1, 3);
    lay->addWidget(edText, 1, 0);
    lay->addWidget(btPrev, 1, 1);
    lay->addWidget(btNext, 1, 2);
    lay->addWidget(cbLike, 2, 0, 1, 3);
    lay->setColumnStretch(0, 1);
    connect(btNext, &QToolButton::clicked, this, &TGrSearchFrm::btNextClick);
    connect(btPrev, &QToolButton::clicked, this, &TGrSearchFrm::btPrevClick);
    // Fires for setText as well as for typing, so text put in by code also makes the next Enter
    // search.
    connect(edText, &QLineEdit::textChanged, this, [this] { m_changed = true; });
    connect(cbLike, &QCheckBox::toggled, this, [this] { m_changed = true; });
    edText->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &TGrSearchFrm::focusChanged);
}

void TGrSearchFrm::FrameEnter()
{
    m_changed = true;
}

QString TGrSearchFrm::SearchValue() const
{
    QString v = edText->text();
    if (m_grid) {
        // The column comes from the grid's selected index, not from FieldName, so the two have to
        // name the same column when a search runs.
        TeColumn *c = m_grid->Column(m_grid->SelectedIndex());
        if (c && (c->EditAttr & EditAttr::PickList))
            v = IndexOfTextCI(c->PickList, v);
    }
    if (cbLike->isChecked())
        v = "%" + v + "%";
    return v;
}

int TGrSearchFrm::SearchOptions() const
{
    int o = TeGridDataSet::loCaseInsensitive;
    // Sorted counts for a partial key search alone; with wildcards it is ignored.
    if (cbLike->isChecked())
        o |= TeGridDataSet::loWildcards;
    else
        o |= TeGridDataSet::loPartialKey | (Sorted ? TeGridDataSet::loSorted : 0);
    return o;
}

bool TGrSearchFrm::locate(int direction)
{
    if (!m_grid || !m_grid->DataSet() || FieldName.isEmpty())
        return false;
    TeGridDataSet *ds = m_grid->DataSet();
    m_grid->State |= stIsSearch;
    // Takes the flag off again on each of the returns below; the QPointer covers a grid destroyed
    // while the dataset moves.
    struct Clear {
        QPointer<TeDBGrid> g;
        ~Clear()
        {
            if (g)
                g->State &= ~stIsSearch;
        }
    } clear{m_grid};
    const QString v = SearchValue();
    const int o = SearchOptions();
    if (direction == 0)
        return ds->ExtLocate(FieldName, v, o);
    if (direction > 0)
        return ds->ExtLocateNext(FieldName, v, o);
    return ds->ExtLocatePrior(FieldName, v, o);
}

void TGrSearchFrm::btNextClick()
{
    locate(1);
}

void TGrSearchFrm::btPrevClick()
{
    locate(-1);
}

void TGrSearchFrm::EnterPressed()
{
    // The first Enter after a change searches from the start, the next one with nothing changed
    // closes the frame. The flag drops even when no row was found.
    if (m_changed) {
        locate(0);
        m_changed = false;
    } else {
        HideFrame();
    }
}

void TGrSearchFrm::HideFrame()
{
    if (!isVisible())
        return;
    // The grid takes the focus first: hiding a focused child would pass it on as a Tab does, which
    // moves the grid's current cell.
    if (m_grid && isAncestorOf(QApplication::focusWidget()))
        m_grid->setFocus();
    // The focus change above can re-enter this method through focusChanged; the focus is then
    // outside the frame, so the inner call goes straight to hiding.
    hide();
    if (m_grid) {
        m_grid->HideFrameTab();
        m_grid->viewport()->update();
        m_grid->setFocus();
    }
}

bool TGrSearchFrm::eventFilter(QObject *o, QEvent *e)
{
    if (o == edText && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            EnterPressed();
            return true;
        }
        if (key == Qt::Key_Escape) {
            HideFrame();
            return true;
        }
    }
    return QFrame::eventFilter(o, e);
}

// Leaving the frame (for a control of the same window) hides it.
void TGrSearchFrm::focusChanged(QWidget *, QWidget *now)
{
    // A null now means that the program lost the focus; the frame then stays open, as it does for
    // another window.
    if (!isVisible() || !now || now == this || isAncestorOf(now) || now->window() != window())
        return;
    HideFrame();
}
