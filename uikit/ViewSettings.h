#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class TeProgramSettings;

// The rows of a settings store, one page per section in the order the sections first occur. A value
// is edited in place and written at once; rows cannot be added. The rows of the active page can be
// sorted by name or by description and narrowed to the names that begin with a typed text. On the page
// "Colors" a value is chosen with the colour dialog and stored as "$" and ten hexadecimal digits.
class TViewSettings_fm : public QDialog
{
    Q_OBJECT
public:
    explicit TViewSettings_fm(TeProgramSettings *store, QWidget *parent = nullptr);

    QTabWidget *pages() const { return m_pages; }
    QTableWidget *grid(int page) const;
    QLineEdit *edName;
    QRadioButton *rbByName;
    QRadioButton *rbByDescr;

    // Fills the active page's grid by its section, the name filter and the sort choice.
    void refill();
    // Writes a value typed or chosen for a row of the active page; false (and a message) when the store
    // cannot be written.
    bool setValue(int row, const QString &value);
    // The stored form of a colour: "$" and the colour as 0x00BBGGRR in ten hexadecimal digits.
    static QString colourText(const QColor &colour);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void chooseColour(int row);

    TeProgramSettings *m_store;
    QTabWidget *m_pages;
    bool m_filling = false;
};

// Shows the store's rows in the settings window (modal).
void EditSettings(TeProgramSettings *store);
