#pragma once

#include "core/eForms.h"

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QToolButton;
class TeLangButton;

// The on-screen text keyboard window: edits the text of ParentControl. Its letter keys follow the
// program's own keyboard layout (Russian by default), switched with the layout button.
// OK closes with result 1 and writes the text back; Close with 2.
class TKeyboard_fm : public TeForm
{
    Q_OBJECT
public:
    explicit TKeyboard_fm(QWidget *parent = nullptr);

    QPointer<QWidget> ParentControl;
    QLineEdit *edText = nullptr;
    QToolButton *btOk = nullptr;
    QToolButton *btClose = nullptr;
    TeLangButton *btLang = nullptr;
    QToolButton *btShift = nullptr; // pressed: small letters

    void InitCoord();
    QToolButton *Key(const QString &caption) const;

    void btOkClick();
    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void MakeLetterKeys();
    void KeyClick(QToolButton *b);
    void applyCase();
    QList<QToolButton *> m_letterKeys;
    bool m_justShown = false;
};

// The single text keyboard of the program, made on first use and kept for the whole run.
TKeyboard_fm *Keyboard_fm();
