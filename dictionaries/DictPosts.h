#pragma once

#include "dictionaries/DictFrame.h"

class QRadioButton;
class QGroupBox;

// Posts (picker 12): the rights editor and the pay rules of the chosen post.
class TDictPostsFrm : public TDictFrm
{
    Q_OBJECT
public:
    explicit TDictPostsFrm(QWidget *parent = nullptr);
    static TDictDescriptor Descriptor();
    QPushButton *btCard;
    QPushButton *btPayments;
    void btCardClick();
    void btPaymentsClick();
};

// The pay rules of one post: percentages of the sales of assortment groups over a period.
class TPostPaymentsFrm : public TDictFrm
{
    Q_OBJECT
public:
    explicit TPostPaymentsFrm(int postId, QWidget *parent = nullptr);
    int postId() const { return m_postId; }
    QGroupBox *rgFilter;
    QRadioButton *rbActive; // "Действующие"
    QRadioButton *rbAll;    // "Все"
    // Applies the filter: closes the list, switches on_date_stop, sets the post and reopens it.
    void applyFilter();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    int m_postId;
};
