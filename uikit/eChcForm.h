#pragma once

#include <QDialog>

#include <functional>

class QFrame;
class QToolButton;

// An empty modal frame with OK, Cancel and show-all buttons into which callers put a calendar,
// a tree or a grid (`panel1` is the content area).
class TeChoiceFrm : public QDialog
{
    Q_OBJECT
public:
    using TCardEndEditEvent = std::function<bool(QObject *sender, bool isModify)>;

    explicit TeChoiceFrm(QWidget *parent = nullptr);

    QFrame *sPanel1 = nullptr;
    QFrame *panel1 = nullptr;
    QToolButton *btOk = nullptr;
    QToolButton *btCancel = nullptr;
    QToolButton *btClearFlt = nullptr;

    // The grid shown in the content area, or nil; "show all" calls its ClrFilter(false).
    QWidget *grid = nullptr;
    QWidget *first_control = nullptr; // kept for the grid's record card
    TCardEndEditEvent OnCardEndEdit;

    // Enter on CurrControl: on to the next editor or check box in tab order, else OK.
    void GoForward(QWidget *currControl);

    void btOkClick();
    void btCancelClick();
    void btClearFltClick();

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
};
