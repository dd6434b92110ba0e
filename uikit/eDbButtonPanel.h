#pragma once

#include "uikit/eButtonPanel.h"

#include <QPointer>

#include <functional>
#include <memory>

class TFibDatabase;
class TFibTransaction;
class TeFibDataSet;
class TeFIBQuery;

// The touch menu: a button panel whose buttons are the rows of a table, one page at a time, with
// an optional tree navigation (a level is the set of rows whose parent is a given id; touching a
// row that has children opens its level). It reads only.
class TeDbButtonPanel : public TeButtonPanel
{
    Q_OBJECT
public:
    using TOnNewButtonEvent = std::function<void(QObject *sender, const QString &id)>;
    using TOnGetTextEvent =
        std::function<QString(QObject *sender, const QString &fldName, const QString &txt)>;

    explicit TeDbButtonPanel(QWidget *parent = nullptr);
    ~TeDbButtonPanel() override;

    TFibDatabase *Database = nullptr;       // none: the program's database
    TFibTransaction *Transaction = nullptr; // none: a read-only transaction of the panel's own
    QPointer<TeFibDataSet> Dataset;         // set: rows come from this dataset (dataset mode)
    QString IdFld;
    QString ParentIdFld; // tree: the parent column; one level: further columns shown under the name
    QString NameFld;
    QString ImageFld;
    QString TableName;
    QString Filter; // an SQL condition the placing window adds to every selection and count
    bool HideNavigator = false;
    bool OneLevel() const { return m_oneLevel; }
    void SetOneLevel(bool on);
    int HomeImgIndex = -1;
    int LevelImgIndex = -1;
    TOnNewButtonEvent OnNewRow;
    TOnGetTextEvent OnGetText;
    // While OnGetText runs for a button's caption: the row of the source dataset the caption is for (-1
    // otherwise), so that a text may be worked out from other columns of the same row.
    int TextRow() const { return m_textRow; }
    // After a button took its row's caption (row of the source dataset): the owner may mark the button,
    // e.g. an item that is not for sale now. It runs for every page built, arrows included.
    std::function<void(QToolButton *button, int row)> OnButtonMade;

    QString HomeId = QStringLiteral("0");
    int ItemsCount = 0;
    int FirstItem = 0;
    QString CurrentId;

    TeFibDataSet *Query() const { return m_query.get(); }
    TeFIBQuery *QrCount() const { return m_qrCount.get(); }
    QToolButton *HomeButton() const { return m_home; }
    QToolButton *LevelUpButton() const { return m_levelUp; }
    QString ParentId() const { return m_parentId; }

    void Loaded() override;
    void Build(const QString &parentId) override;
    void BuildFrom(const QString &parentId, const QString &id);
    void Rebuild(const QString &parentId);
    void SetCurrentItem(const QString &id);
    QString GetKeyValue(int i) const;
    QString GetCurrentId() const;
    void SetCtrlButtonsSize(int s) override;
    void Resize() override;

    void HomeButtonClick();
    void LevelUpButtonClick();

    // The statements the panel runs (for a tree panel the level test uses GetListEntry).
    QString CountSQL() const;
    QString LevelSQL() const;
    QString ParentSQL() const;

protected:
    void CtrlButtonClick(QToolButton *arrow) override;
    void OnBClick(QToolButton *button) override;

private:
    bool Connected() const;
    void Bind();
    TFibDatabase *Db() const;
    TFibTransaction *Tr() const;
    int CountLevel(const QString &parentId);
    void OpenLevelQuery(const QString &parentId);
    void WmCloseCurrent(int index, const QString &key);
    int DatasetColumn(const QString &name) const;
    QString Shown(const QString &field, const QVariant &value) const;

    std::unique_ptr<TeFibDataSet> m_query;
    std::unique_ptr<TeFIBQuery> m_qrCount;
    std::unique_ptr<TeFIBQuery> m_qrParent;
    std::unique_ptr<TFibTransaction> m_ownTr;
    QToolButton *m_home = nullptr;
    QToolButton *m_levelUp = nullptr;
    QString m_parentId = QStringLiteral("0");
    QStringList m_keys;
    bool m_oneLevel = false;
    int m_textRow = -1;
};
