#pragma once

#include <QDialog>

class QPlainTextEdit;
class QToolButton;

// A window for editing a multi-line text.
class TeTxtForm : public QDialog
{
    Q_OBJECT
public:
    explicit TeTxtForm(QWidget *parent = nullptr);
    QToolButton *btOk = nullptr;
    QToolButton *btExit = nullptr;
    QPlainTextEdit *editor1 = nullptr;
};
