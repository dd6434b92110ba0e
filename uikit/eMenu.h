#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QStringList>

class QListWidget;

// A borderless pop-up list shown at a screen point; the answer is the 1-based number of the line
// taken, 0 when none.
class TeMenuDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TeMenuDlg(QWidget *parent = nullptr);
    QListWidget *StrList = nullptr;
    int Item = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void TakeLine();
};

// Pop-up list at (X, Y); Default is the 1-based line to preselect (0 none), an invalid Color keeps
// the list's colour, a null Font gives the menu font, an empty Caption no title bar.
// Answers the chosen line (1-based), 0 for Esc or no choice. An empty list shows an empty window.
int ShowPopupList(const QStringList &list, int x, int y, int defaultLine = 0, const QColor &color = QColor(),
                  const QFont *font = nullptr, const QString &caption = QString());

// As ShowPopupList with a last line "Отменить" that answers 0; X = 0 centres the window on the
// screen; ItemHeight 0 takes the text height.
int ChooseFromList(const QStringList &list, int x, int y, int defaultLine = 0, const QColor &color = QColor(),
                   const QFont *font = nullptr, const QString &caption = QString(), int itemHeight = 0);
int ChooseFromArray(const std::vector<QString> &items, int x, int y, int defaultLine = 0,
                    const QColor &color = QColor(), const QFont *font = nullptr,
                    const QString &caption = QString(), int itemHeight = 0);
