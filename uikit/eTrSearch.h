#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QToolButton;
class TeDbTree;

// The tree's search window: finds items by name and selects them in the tree.
class TTrSearchFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TTrSearchFrm(TeDbTree *tree);
    QPointer<TeDbTree> tree;
    QLineEdit *edText = nullptr;
    QCheckBox *cbLike = nullptr;
    QListWidget *resListBox = nullptr;
    QToolButton *btOk = nullptr;
    QStringList keys_list;

    void Search();
    void GoToHit();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
};
