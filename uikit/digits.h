#pragma once

#include "core/eForms.h"

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QToolButton;

// What the numeric pad needs of the order-entry screen in quantity mode. The order-entry screen
// registers itself; the pad never reaches into it otherwise.
class IOrderEntryQuantity
{
public:
    virtual ~IOrderEntryQuantity() = default;
    virtual bool HasCurrentCheckRow() const = 0; // the open check has a current row
    virtual void SetAssortCnt(double quantity) = 0;
    virtual void btInsertRowClick() = 0; // applies the quantity to the check
    virtual void RefreshSchInfo() = 0;   // re-reads the check header
};
IOrderEntryQuantity *OrderEntryQuantity();
void SetOrderEntryQuantity(IOrderEntryQuantity *target);

// Places a window of `window` size just below a control at `control` (screen coordinates), kept on
// the screen.
QPoint PlaceUnderControl(const QRect &control, const QSize &window, const QRect &screen);
// The size a top-level window takes on the screen with its title bar and borders: its frame once the window
// manager has framed it, else its size and a title bar's height (so a pad placed before it shows keeps its
// last row on the screen).
QSize WindowFrameSize(const QWidget *window);
// The largest client size a framed window can take on its screen with its title bar still on the screen.
QSize ClientAreaOnScreen(const QWidget *window);
// Gives a framed window its designed size or the screen's room when that is smaller, and centres it on the
// screen with its frame.
void FitToScreenRoom(QWidget *window, const QSize &designed);

// The numeric pad. Tag 0: quantity for the order-entry screen; Tag > 0: the value goes into
// ParentControl; Tag < 0: the caller reads Calc_ed. OK closes with result 1, Close with 2.
class QLabel;

class Tdigits_fm : public TeForm
{
    Q_OBJECT
public:
    explicit Tdigits_fm(QWidget *parent = nullptr);

    QPointer<QWidget> ParentControl;
    int Tag = 1;
    QLineEdit *Calc_ed = nullptr;
    QToolButton *btNeg = nullptr;
    QToolButton *btOk = nullptr;
    QToolButton *btClose = nullptr;
    // In quantity mode: whether the last OK handed a quantity to the order-entry screen (OK also
    // closes when the check has no current row, which applies nothing).
    bool QuantityApplied() const { return m_applied; }

    // A line above the keys saying what to type (hidden until set).
    QLabel *lbCaption = nullptr;
    void SetCaption(const QString &text);

    void InitCoord();
    QToolButton *Key(const QString &caption) const;

    void btOkClick();
    void btCloseClick() { done(2); }
    void btNegClick();
    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent *e) override;

private:
    void TypeKey(const QString &caption);
    bool m_applied = false;
};

// The single pad of the program, made on first use and kept for the whole run.
Tdigits_fm *digits_fm();
