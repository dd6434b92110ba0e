#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;

// The administrator's editor of translations: the texts of one window's components ("Controls
// resources") and the numbered messages of the application module ("Interface messages"), in the
// language table of the current language. Only the `text` column is edited; a text typed into the
// text column is saved with Enter, Up or Down and dropped with Escape or by leaving the cell.
class TLocaleEditFrm : public QDialog
{
    Q_OBJECT
public:
    TLocaleEditFrm(QWidget *ownerForm, const QString &appName, QWidget *parent = nullptr);

    QWidget *OwnerForm() const { return m_owner; }
    QString AppName() const { return m_appName; }
    QString windowModule() const;

    // Sort buttons: the button of the column already sorted ascending switches to descending; any other
    // sorts ascending by its column. page 0: resources, 1: messages; column "rowid", "text" or "origin".
    void pressSort(int page, const QString &column);
    QString sortColumn(int page) const { return m_sort[page].column; }
    QString sortDirection(int page) const { return m_sort[page].direction; }

    void fillObjectTypes();
    void fillResources();
    void fillMessages();

    QComboBox *edObjTypes;
    QTableWidget *grResources;
    QTableWidget *grInterfaceMsg;
    QLineEdit *edit1;
    QLineEdit *edit2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Sort {
        QString column = QStringLiteral("rowid");
        QString direction;
    };
    struct Page {
        QTableWidget *grid;
        QLineEdit *edit;
        QPushButton *buttons[3];
    };
    QWidget *buildPage(int page, const QString &prefixSuffix);
    void placeEdit(int page);
    void save(int page);
    void cancel(int page);
    void syncButtons(int page);

    QWidget *m_owner;
    QString m_appName;
    Sort m_sort[2];
    Page m_pages[2];
    QTabWidget *m_tabs;
};

// Makes TeForm::DoResourcesEdit open this editor (the program calls it at start-up).
void RegisterResourcesEditor();
