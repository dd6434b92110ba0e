/*
 * Lets the user tick lines of a list and turns the ticks into the bits of an integer. A caller
 * appends the lines through AttrList, calls SetValue, runs Exec and, when that returns true, reads
 * GetValue; the lines must come first because SetValue skips bits that have no line yet. The
 * buttons and the keyboard both end in Choose or Cancel, which record the answer in m_isChoice
 * before the dialog closes.
 */
#include "uikit/eStEdit.h"

#include <QKeyEvent>
#include <QPainter>

// One hook serves every dialog in the process. It has to call Choose or Cancel itself: unless it
// shows the dialog, showEvent does not run and m_isChoice keeps its earlier value, false in a new
// dialog.
std::function<void(TeStateEdit *)> TeStateEdit::ExecHook;

namespace
{
QIcon drawnIcon(int kind)
{
    QPixmap pm(24, 24);
    // A new QPixmap has undefined pixels, so it is cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(kind == 2 ? QColor(0xB0, 0x30, 0x30) : QColor(0x2E, 0x7D, 0x32), 3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    if (kind == 0) { // toggle all: two stacked ticks
        // The painter holds its own copy of the pen, so a changed colour counts only after setPen
        // is called again.
        pen.setColor(QColor(0x30, 0x50, 0x90));
        p.setPen(pen);
        p.drawRect(4, 4, 16, 16);
        p.drawLine(8, 12, 11, 15);
        p.drawLine(11, 15, 17, 8);
    } else if (kind == 1) {
        p.drawLine(5, 13, 10, 18);
        p.drawLine(10, 18, 19, 6);
    } else {
        p.drawLine(6, 6, 18, 18);
        p.drawLine(18, 6, 6, 18);
    }
    return QIcon(pm);
}
} // namespace

TeStateEdit::TeStateEdit(QWidget *parent) : QDialog(parent)
{
    setObjectName("TeStateEdit");
    setWindowTitle(QString::fromUtf8("Аттрибуты"));
    resize(216, 186);
    auto *panel = new QWidget(this);
    panel->setObjectName("sPanel1");
    m_list = new QListWidget(panel);
    m_list->setObjectName("AttrListBox");
    QFont f = m_list->font();
    f.setPixelSize(13);
    m_list->setFont(f);
    m_list->setStyleSheet("QListWidget { background: #EAF3FB; }"); // colour value 16511722
    // The focused list gets key presses before the dialog does, hence the filter for Enter and
    // Esc.
    m_list->installEventFilter(this);
    auto mk = [&](const char *name, const QString &hint, int kind) {
        auto *b = new QToolButton(panel);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setIcon(drawnIcon(kind));
        b->setIconSize(QSize(24, 24));
        b->resize(32, 32);
        return b;
    };
    m_btOnOff = mk("btOnOff", QString::fromUtf8("Вкл./Выкл."), 0);
    m_btOk = mk("BtOk", QString::fromUtf8("Выбрать"), 1);
    m_btCanc = mk("BtCanc", QString::fromUtf8("Отменить"), 2);
    connect(m_btOnOff, &QToolButton::clicked, this, &TeStateEdit::ToggleAll);
    connect(m_btOk, &QToolButton::clicked, this, &TeStateEdit::Choose);
    connect(m_btCanc, &QToolButton::clicked, this, &TeStateEdit::Cancel);
    // Appending lines makes them checkable, unchecked.
    connect(m_list->model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int a, int b) {
                // Both ends of the range are included: appending one line to three gives a = b =
                // 3.
                for (int i = a; i <= b; ++i) {
                    QListWidgetItem *it = m_list->item(i);
                    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
                    // A state the item already carries is kept. Without a value in this role the
                    // view draws no check box, so Unchecked has to be written explicitly.
                    if (it->data(Qt::CheckStateRole).isNull())
                        it->setCheckState(Qt::Unchecked);
                }
            });
}

// item() gives null for a row outside the list, so such a line counts as unchecked.
bool TeStateEdit::LineChecked(int line) const
{
    QListWidgetItem *it = m_list->item(line);
    return it && it->checkState() == Qt::Checked;
}

void TeStateEdit::SetLineChecked(int line, bool on)
{
    if (QListWidgetItem *it = m_list->item(line))
        it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TeStateEdit::SetValue(qint64 value)
{
    const quint32 low = quint32(value & 0xFFFFFFFF);
    // The bound also keeps the shift below 32, beyond which shifting a 32-bit number is undefined.
    for (int i = 0; i < std::min(m_list->count(), FlagBits); ++i)
        if (low & (1u << i))
            SetLineChecked(i, true);
}

qint64 TeStateEdit::GetValue() const
{
    quint32 mask = 0;
    for (int i = 0; i < std::min(m_list->count(), FlagBits); ++i)
        if (LineChecked(i))
            mask |= 1u << i;
    return qint64(mask);
}

void TeStateEdit::Choose()
{
    m_isChoice = true;
    accept();
}

// Closing from the title bar goes to reject() without passing here; the answer is then the false
// that showEvent set.
void TeStateEdit::Cancel()
{
    m_isChoice = false;
    reject();
}

void TeStateEdit::ToggleAll()
{
    // The first line decides for all: with on, off, on every line goes off. In an empty list the
    // loop has nothing to do.
    const bool on = !LineChecked(0);
    for (int i = 0; i < m_list->count(); ++i)
        SetLineChecked(i, on);
}

// The dialog must not be null. It is not deleted here, so the caller can still read its lines
// afterwards.
bool TeStateEdit::Exec(TeStateEdit *dlg)
{
    if (ExecHook) {
        ExecHook(dlg);
        return dlg->IsChoice();
    }
    dlg->exec();
    return dlg->IsChoice();
}

void TeStateEdit::fitToLines()
{
    const QFontMetrics fm(m_list->font());
    // The larger of font height and row hint is used, since the check box can make a row taller
    // than its text.
    const int lineH = std::max(fm.height(), m_list->count() ? m_list->sizeHintForRow(0) : fm.height());
    int widest = 0;
    for (int i = 0; i < m_list->count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(m_list->item(i)->text()) + 24); // + check box
    const QRect avail = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // Ten lines of 20 pixels give 220; an empty list still gets the height of one line. The 120
    // pixels held back leave room for the buttons on a low screen.
    const int listH = std::min(lineH * std::max(1, int(m_list->count())) + 20, avail.height() - 120);
    const int w = std::max(widest + 30, 200);
    const int h = listH + 100;
    setFixedSize(w, h);
    // Found by the object name given in the constructor; the two spellings must stay equal, as the
    // result is used without a test.
    findChild<QWidget *>("sPanel1")->setGeometry(0, 0, w, h);
    m_list->setGeometry(0, 0, w, listH);
    const int top = listH + 30;
    // Placed from right to left, each button relative to the one before. At the least width of
    // 200, with buttons 32 wide, they start at 156, 124 and 92.
    m_btCanc->move(w - m_btCanc->width() - 12, top);
    m_btOk->move(m_btCanc->x() - m_btOk->width(), top);
    m_btOnOff->move(m_btOk->x() - m_btOnOff->width(), top);
}

void TeStateEdit::showEvent(QShowEvent *e)
{
    // Measured here because the caller adds the lines after construction.
    fitToLines();
    // A dialog shown a second time must not report its previous answer.
    m_isChoice = false;
    QDialog::showEvent(e);
}

// Serves the keys when the focus is outside the list; the event filter handles them inside it.
void TeStateEdit::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        Choose();
    else if (e->key() == Qt::Key_Escape)
        Cancel();
    else
        QDialog::keyPressEvent(e);
}

bool TeStateEdit::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_list && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Choose();
            // True ends the delivery, so the list does not act on the same key as well.
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            Cancel();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
