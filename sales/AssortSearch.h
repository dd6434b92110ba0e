#pragma once

#include "core/eForms.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TeDBGrid;
class TeFibDataSet;
class TeTouchKeyboard;

// "Поиск товара": finds an item of the order screen's assortment list by part of its name or article and
// answers it with a quantity. It drives that list (it has none of its own) and restores it on close.
class TAssortSearchFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TAssortSearchFrm(QWidget *parent = nullptr);

    // The order screen's list and the session's prices and workstation, set before the window is shown.
    TeFibDataSet *list = nullptr;
    int typePrice = 0, currency = 0, wsId = 0;
    // The answer: the picked item (0: none) and the typed quantity (unchanged when the field is empty).
    int assort_id = 0;
    double assort_cnt = 1;

    QLineEdit *edCode, *edName, *edCnt;
    QCheckBox *cbFrom1st;
    // The group path of the list's current item (the order screen keeps it up to date).
    QLabel *lbGroup;
    QPushButton *btOk, *btClose, *btPhoto;
    TeDBGrid *grDictAssortSch;

    void FormShow();
    void edNameChange();
    void edCodeChange();
    void btOkClick();
    // "Фото товара": the current item's photo window.
    void btPhotoClick();

protected:
    void done(int r) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    TeTouchKeyboard *m_keyboard;
};
