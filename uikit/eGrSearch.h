#pragma once

#include <QFrame>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TeDBGrid;

// The grid's search frame: finds rows by the text of the current column, from the first row (Enter)
// and onwards or backwards from the current row.
class TGrSearchFrm : public QFrame
{
    Q_OBJECT
public:
    explicit TGrSearchFrm(TeDBGrid *grid);

    QLabel *sLabel = nullptr; // the text box's bound label: the column title
    QLineEdit *edText = nullptr;
    QCheckBox *cbLike = nullptr;
    QToolButton *btPrev = nullptr;
    QToolButton *btNext = nullptr;
    QString FieldName;
    bool Sorted = false;

    void FrameEnter();
    void btNextClick();
    void btPrevClick();
    void EnterPressed();
    void HideFrame();
    QString SearchValue() const;
    int SearchOptions() const;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void focusChanged(QWidget *old, QWidget *now);
    bool locate(int direction); // 0 from the start, 1 onwards, -1 backwards

    QPointer<TeDBGrid> m_grid;
    bool m_changed = true;
};
