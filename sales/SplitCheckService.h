#pragma once

#include "core/UiServices.h"
#include "core/UnitOfWork.h"

#include <QList>
#include <QString>

#include <functional>

class TCheckOperations;

// Holds back the plain notices (one button) that a unit of work shows while it is open, so that no row
// stays locked while someone reads them; release() shows them after the commit, each text once (a unit
// retried after a conflict repeats them). Questions go through at once. Installed for its scope over the
// message-box service in use.
class TMessagesAfterCommit : public IMessageBoxService
{
public:
    TMessagesAfterCommit();
    ~TMessagesAfterCommit() override;
    QMessageBox::StandardButton show(MsgKind kind, const QString &text, const QString &caption,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) override;
    // Puts the previous service back and shows what was held (also when the unit failed).
    void release();

private:
    struct Held {
        MsgKind kind;
        QString text, caption;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };
    IMessageBoxService *m_previous;
    QList<Held> m_held;
    bool m_released = false;
};

// Splitting a check without a window: rows, whole or in part, move between two open checks of the work day.
// Each move is one unit of work (the source row reduced or deleted, the moved part inserted into the other
// check at the price in force, both checks repriced), so a failure anywhere leaves both checks as they were;
// messages are shown only after the unit ended.
class TSplitCheckService
{
public:
    // ops gives the repricing of a check and the numbering of a new one.
    explicit TSplitCheckService(TCheckOperations &ops);

    // The two checks of the window: the source (left) and the target (right, 0 until chosen).
    int sourceId = 0;
    int targetId = 0;
    // The source check's employee (the targets an employee without the right to others' checks may choose).
    int sourceEmployeeId = 0;

    // Takes the source check's number and employee; false when the check does not exist.
    bool setSource(int checkId);

    enum class Result { Done, Refused, Nothing };
    // Moves qtyText of the row rowId (a row of the source or of the target) to the other check of the two.
    // An empty text or 0 moves the whole row; a text that is not a number moves nothing and says nothing.
    Result MoveRow(int rowId, const QString &qtyText);

    // The checks the target may be: open (no final bill) checks of the work day but the source; without the
    // right to change others' checks, only the source employee's and the logged-on employee's.
    QList<DbRow> TargetChoices() const;
    // The condition of TargetChoices on jrn_hd_checks (alias hd) with its parameters.
    QString targetCondition(DbParams &params) const;

    // A new empty check for the logged-on employee at this workstation, numbered as every check; it becomes
    // the target. Returns its id.
    int NewTargetCheck();
    // A new, still empty check made to take a part of the source: it takes the source's discount basis
    // (discount, its kind, the client and card), so that the part split off is charged as it was.
    void AdoptDiscountBasis(int checkId);

    // Called after each statement of a move with its number (1, 2, ...), after the commit with 0 and before
    // the move's unit of work with -1: lets a test stop the program between any two statements.
    std::function<void(int step)> afterStatement;

private:
    void step(int n);
    void adoptDiscountBasis(int checkId);
    TCheckOperations &m_ops;
};
