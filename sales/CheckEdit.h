#pragma once

#include "core/eForms.h"
#include "sales/CheckEditModif.h"
#include "sales/CheckEditRows.h"
#include "sales/CheckEditTimer.h"

#include <QColor>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class TCheckOperations;
class TeDBGrid;

// The look of a check row by its state: struck out in grey when rejected, green when its service has
// stopped, blue while not yet sent, red while its service runs; no colour (invalid) otherwise.
struct TRowLook {
    QColor colour;
    bool struckOut = false;
};
TRowLook CheckRowLook(const QVariant &reject, const QVariant &timeStart, const QVariant &timeStop,
                      const QVariant &toPrint);

// The rows of the order entry's current check as the waiter works on them: delete, quantity, copy, rejects
// and their reasons, redirection to another department, serving employee, service charge, tickets, the
// timer of timed services and, on the right, the row's modifications. The window owns no rows of its own:
// its grid shows the order entry's lines, whose current row is the row being edited.
class TCheckEditFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TCheckEditFrm(TCheckOperations &ops, QWidget *parent = nullptr);
    ~TCheckEditFrm() override;

    TCheckOperations &ops;
    TCheckEditRows rows;
    TCheckEditTimer timer;
    TCheckEditModif modif;

    // Binds the window to the current row: department and employee, the timer button, the modifications.
    void RefreshCheckEditForm();

    // Handlers.
    void btTimerClick();
    void DelRec_btClick();
    void btViewRejectClick();
    void btPrintOrderClick();
    void btPrintRejectClick();
    void btAddServClick();
    void btRowCopyClick();
    void btSetDirectionClick();
    void btChSotrClick();
    void grJrnRcChecksCellClick();
    void grModifyCellClick();
    void grAdditionsCellClick();
    void btReplAddClick();
    void btReplUpdClick();
    void btReplDelClick();
    void btIngrClick();
    void btIngrReplClick();

    // What the window asks the waiter (tests answer instead): a text on the on-screen keyboard (nothing when
    // cancelled), a quantity on the numeric pad, a line of a list (its index, -1 for none).
    std::function<std::optional<QString>(const QString &text)> typeText;
    std::function<std::optional<double>(double cnt)> askQuantity;
    std::function<int(const QStringList &items, const QString &caption)> chooseItem;

    QWidget *plLeft, *plRight, *plRcModif, *plIngr;
    QSplitter *splLeft;
    QPushButton *btTimer, *btAddServ, *btDelRec, *btPrintReject, *btPrintOrder, *btModifiers, *btClose;
    QPushButton *btSetDirection, *btViewReject, *btRowCopy, *btChSotr;
    QPushButton *btReplAdd, *btReplUpd, *btReplDel, *btIngr, *btIngrRepl, *btOrder;
    QComboBox *edDepartment, *edEmployee;
    TeDBGrid *grJrnRcChecks, *grModify, *grAdditions, *grJrnIngrRepl, *grViewIngrOut;
    bool started = false;
    QString iniFile;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void lineModified();
    void applyRejectColumns();
    void updatePanelButtons();
    void chooseReason();
    QVariant currentValue(const char *field) const;
    void fillLookups();
    bool m_binding = false;
};
