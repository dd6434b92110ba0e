#pragma once

#include <QFrame>

class QLineEdit;
class QLabel;
class QToolButton;
class TeDbTree;

// The small frame inside a data tree that asks for a new item's code and name (or a renamed one's).
class TNodeFrm : public QFrame
{
    Q_OBJECT
public:
    explicit TNodeFrm(TeDbTree *tree);
    QLineEdit *edID = nullptr;
    QLineEdit *edName = nullptr;
    QLabel *lbID = nullptr;
    QToolButton *btOk = nullptr;
    QToolButton *btCancel = nullptr;
    unsigned MsgId = 1026; // 1026 insert, 1027 rename

    void SetCodeVisible(bool on);
    void OkClick();
    void HideFrame();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    TeDbTree *m_tree;
};
