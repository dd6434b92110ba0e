#pragma once

#include "dictionaries/DictFrame.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class TeEdit;

// The client list's conditions: the base one (not closed, no categories, under the chosen category), the
// partner types, a name prefix and a card prefix.
namespace ClientList
{
QString SelectSql();
void SetupConditions(TeFibDataSet &ds);
// Each reopens the list: an empty (trimmed) text switches the condition off.
void SetName(TeFibDataSet &ds, const QString &text);
void SetCard(TeFibDataSet &ds, const QString &text);
void SetCategory(TeFibDataSet &ds, int categoryId); // 0: every category
} // namespace ClientList

// Clients (picker 2): the administrator's look (Tag 1) and the touch look with its search panel.
class TDictClientsFrm : public TDictFrm
{
    Q_OBJECT
public:
    explicit TDictClientsFrm(QWidget *parent = nullptr);
    static TDictDescriptor Descriptor();
    TeEdit *edClientCateg;
    QPushButton *btClear;
    QPushButton *btClientCard;
    QWidget *pnBottom;
    QLineEdit *edName;
    QLineEdit *edCardNum;
    QPushButton *btCard;
    QPushButton *btPhoto;
    QCheckBox *cbRestaurant; // "клиенты ресторана" (hidden)
    QCheckBox *cbAll;        // "все" (hidden)
    QWidget *keyboard;

    void btClientCardClick();
    void btCardClick();
    void btPhotoClick();
    static std::function<int(QDialog *)> ExecHook;

protected:
    void afterShow() override;
    void done(int r) override;
};

// Employees (picker 5).
class TDictEmployeesFrm : public TDictFrm
{
    Q_OBJECT
public:
    explicit TDictEmployeesFrm(QWidget *parent = nullptr);
    static TDictDescriptor Descriptor();
    QPushButton *btCard;
    void btCardClick();

protected:
    void afterShow() override;
};

// A client's photo with the deposit or credit.
class TClientPhotoFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TClientPhotoFrm(int clientId, QWidget *parent = nullptr);
    // Runs the window modally in place of exec() when set.
    static std::function<int(QDialog *)> ExecHook;
    QLabel *lbName;
    QLabel *lbCredit;
    QLabel *imgPhoto;
    QPushButton *btClose;

protected:
    void showEvent(QShowEvent *e) override;

private:
    int m_clientId;
};
