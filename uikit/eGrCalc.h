#pragma once

#include <QFrame>
#include <QPointer>

class QComboBox;
class QLabel;
class QToolButton;
class TeDBGrid;

// The grid's formula frame: writes the result of a formula into the current column of every row, or
// of every marked row in mark order. Each row goes through the grid's own edit cycle, so a row the
// grid refuses to edit is skipped and a value its test refuses is not written.
class TGrCalcFrm : public QFrame
{
    Q_OBJECT
public:
    explicit TGrCalcFrm(TeDBGrid *grid);
    ~TGrCalcFrm() override;

    QLabel *sLabel1 = nullptr;
    QComboBox *edFormula = nullptr;
    QToolButton *btOk = nullptr;
    QToolButton *btCancel = nullptr;

    void FrameEnter();
    void btOkClick();     // the run; its errors are shown here
    void btCancelClick(); // stops a run before its next row and hides the frame
    void Run();           // the run; an error that ends it reaches the caller
    bool Running() const { return m_running; }
    int RowsVisited() const { return m_visited; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void hideFrame();
    void focusChanged(QWidget *old, QWidget *now);

    QPointer<TeDBGrid> m_grid;
    bool canceled = false;
    bool m_running = false;
    int m_visited = 0;
    QString m_continueText;
};
