#include "uikit/eGrCalc.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/ExprEval.h"
#include "core/LocaleText.h"
#include "core/UiServices.h"
#include "uikit/eDbGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <optional>

TGrCalcFrm::TGrCalcFrm(TeDBGrid *grid) : QFrame(grid), m_grid(grid)
{
    setObjectName("GrCalcFrm");
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    resize(320, 48);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(6, 4, 6, 4);
    sLabel1 = new QLabel(QString::fromUtf8("Формула"), this);
    sLabel1->setObjectName("sLabel1");
    edFormula = new QComboBox(this);
    edFormula->setObjectName("edFormula");
    edFormula->setEditable(true);
    edFormula->setInsertPolicy(QComboBox::NoInsert);
    edFormula->setMinimumWidth(160);
    sLabel1->setBuddy(edFormula);
    btOk = new QToolButton(this);
    btOk->setObjectName("btOk");
    btOk->setText(QString::fromUtf8("✓"));
    btOk->setMinimumSize(32, 32);
    btCancel = new QToolButton(this);
    btCancel->setObjectName("btCancel");
    btCancel->setText(QString::fromUtf8("✕"));
    btCancel->setMinimumSize(32, 32);
    lay->addWidget(sLabel1);
    lay->addWidget(edFormula, 1);
    lay->addWidget(btOk);
    lay->addWidget(btCancel);
    connect(btOk, &QToolButton::clicked, this, &TGrCalcFrm::btOkClick);
    connect(btCancel, &QToolButton::clicked, this, &TGrCalcFrm::btCancelClick);
    edFormula->installEventFilter(this);
    if (edFormula->lineEdit())
        edFormula->lineEdit()->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &TGrCalcFrm::focusChanged);
}

TGrCalcFrm::~TGrCalcFrm()
{
    canceled = true;
}

void TGrCalcFrm::FrameEnter()
{
    sLabel1->setText(GetLocaleText("system", 248, sLabel1->text()));
    m_continueText = GetLocaleText("system", 144, QString::fromUtf8("Продолжить?"));
    const QString text = edFormula->currentText();
    edFormula->clear();
    edFormula->addItems(
        {"COLUMN(<number>)", "PREV_VALUE", "REPLACE(<find>, <replace>)", "ROUND(<number>)", "X"});
    edFormula->setCurrentIndex(-1);
    edFormula->setEditText(text);
}

bool TGrCalcFrm::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && (o == edFormula || o == edFormula->lineEdit())) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btOkClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            btCancelClick();
            return true;
        }
    }
    return QFrame::eventFilter(o, e);
}

void TGrCalcFrm::hideFrame()
{
    // The grid takes the focus before the frame goes: hiding a focused child would pass the focus on
    // as a Tab does, which moves the grid's current cell.
    if (m_grid && isAncestorOf(QApplication::focusWidget()))
        m_grid->setFocus();
    hide();
    if (m_grid) {
        m_grid->HideFrameTab();
        m_grid->viewport()->update();
    }
}

void TGrCalcFrm::btCancelClick()
{
    canceled = true;
    hideFrame();
    if (m_grid)
        m_grid->setFocus();
}

// Leaving the frame for anything but the grid (or the editor a run opens inside it) acts as Cancel;
// a modal question of the run itself lives in another window and changes nothing.
void TGrCalcFrm::focusChanged(QWidget *, QWidget *now)
{
    if (!isVisible() || m_running || !now || !m_grid)
        return;
    if (isAncestorOf(now) || now == this)
        return;
    if (now->window() != window())
        return;
    if (now == m_grid || m_grid->isAncestorOf(now)) {
        hideFrame();
        return;
    }
    btCancelClick();
}

void TGrCalcFrm::btOkClick()
{
    QPointer<TGrCalcFrm> self = this;
    try {
        Run();
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    if (self && isVisible())
        edFormula->setFocus();
}

void TGrCalcFrm::Run()
{
    const QString f = edFormula->currentText().trimmed();
    if (f.isEmpty() || !m_grid || m_running)
        return;
    QPointer<TeDBGrid> grid = m_grid;
    QPointer<TGrCalcFrm> self = this;
    TeGridDataSet *ds = grid->DataSet();
    if (!ds || !ds->isActive())
        return;
    const Expression expr = Expression::compile(f);
    canceled = false;
    m_visited = 0;
    bool yesToAll = false;
    m_running = true;
    struct Running {
        QPointer<TGrCalcFrm> self;
        QPointer<TeDBGrid> grid;
        ~Running()
        {
            if (self)
                self->m_running = false;
            if (grid) {
                grid->m_postErrorSink = nullptr;
                grid->holdView(false);
            }
        }
    } running{self, grid};

    const QStringList marks = grid->MarkList();
    // The column written; re-reading a saved row may move the view's current cell.
    const int column = grid->SelectedIndex();
    const ExprHandler handler = grid->Evaluator();
    grid->PrevValue = QString();
    std::optional<EFIBError> postError;
    grid->m_postErrorSink = [&postError](const EFIBError &e) { postError = e; };
    grid->holdView(true);

    // Asks whether to go on after a failed row; false ends the run.
    auto goOn = [&](const EFIBError *dbError) {
        if (yesToAll)
            return true;
        grid->catchUpView(); // the question stands over the row it is about
        const auto buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll;
        const int answer = dbError ? ShowDbError(*dbError, buttons, true)
                                   : int(MessageBoxes().show(MsgKind::Question, m_continueText, QString(),
                                                             buttons, QMessageBox::Yes));
        if (answer == QMessageBox::YesToAll)
            yesToAll = true;
        return answer != QMessageBox::No;
    };
    auto endWithoutSaving = [&grid] {
        if (!grid || !(grid->State & stIsEdit))
            return;
        try {
            grid->EndEdit(grid, false);
        } catch (const EAppError &) {
        }
    };

    int row = 0, mark = 0;
    QElapsedTimer pumped;
    while (!canceled) {
        if (marks.isEmpty()) {
            if (row >= ds->rowCount())
                break;
            ds->setCurrentRow(row++);
        } else {
            if (mark >= marks.size())
                break;
            if (!grid->GoToPrimaryKey(marks[mark++]))
                continue;
        }
        if (grid->SelectedIndex() != column)
            grid->SetSelectedIndex(column);
        ++m_visited;
        const QString result = expr.evaluate(handler).toText();
        grid->PrevValue = result;
        bool stop = false;
        try {
            // Each row goes through the column's editor, which is not shown: the user sees the grid
            // repainted as the run goes on, not an editor opened and closed for every row.
            if (grid->BegEdit(emSilentEdit)) {
                TeColumn *c = grid->FEditColumn ? grid->FEditColumn : grid->Column(grid->SelectedIndex());
                if (c && c->eEditor)
                    c->eEditor->setText(result);
                // The editor's own test: pick-list and lookup texts become keys, numbers and dates are
                // checked.
                const bool accepted =
                    c && (c->eEditor ? c->eEditor->TestVal(result) : grid->TestVal(c, result));
                if (!accepted) {
                    endWithoutSaving();
                } else {
                    postError.reset();
                    if (!grid->EndEdit(grid, true)) {
                        endWithoutSaving();
                        stop = !goOn(postError ? &*postError : nullptr);
                    }
                }
            }
        } catch (const EFIBError &e) {
            endWithoutSaving();
            stop = !goOn(&e);
        } catch (...) {
            endWithoutSaving();
            throw;
        }
        if (stop) {
            grid->holdView(false);
            grid->SetSelectedIndex(column);
            break;
        }
        // Cancel can be pressed between rows; the window (and so the grid) may be closed too. Events are
        // taken after the first row and then every few milliseconds: repainting the grid after each of
        // many rows would cost more than the rows themselves.
        if (!pumped.isValid() || pumped.elapsed() >= 30) {
            grid->catchUpView();
            QCoreApplication::processEvents();
            if (!self || !grid)
                return;
            pumped.start();
        }
    }
    if (grid) {
        grid->holdView(false);
        grid->SetSelectedIndex(column);
        grid->viewport()->update();
    }
}
