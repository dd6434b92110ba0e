#pragma once

#include "core/UnitOfWork.h"

#include <QString>
#include <QVariant>

#include <functional>

class TCheckOperations;

// The rules of the check rows editor without its window: what may be done to the current row of the order
// entry's lines (its TCheckOperations) and how. Refusals are numbered messages through the message-box
// service; a right that is missing may be confirmed by another employee's card through the operations'
// hooks.
class TCheckEditRows
{
public:
    explicit TCheckEditRows(TCheckOperations &ops) : m_ops(ops) {}

    enum class Result { Done, Refused, Nothing };

    // Deletes the current row when it is neither sent nor a started service (those stay, and the waiter is
    // told why), decided on the row as stored.
    Result DelRec();

    // Whether a grid column of the current row may be edited: a sent row takes only the reject, its reason
    // and the to-print flag.
    bool CanEdit(const QString &field) const;

    // The rejects view: on only with the reject right (or a confirming card); off always.
    bool rejectsView() const { return m_rejectsView; }
    // Switches the view; true when it is on afterwards.
    bool ViewRejectClick();
    void SetRejectsViewOff() { m_rejectsView = false; }

    // Edits of the rejects view. SetReject returns true when a reason is to be chosen next (the reject was
    // set); clearing it clears the reason. A reason sets the reject, no reason clears it.
    bool SetReject(bool reject);
    void SetRejectReason(const QVariant &rejectTypeId);
    void SetToPrint(bool toPrint);

    // Whether a touch on the quantity opens the pad (not a service billed by time, nor a weighed item while
    // scales are set), and the pad's value as the row's new quantity.
    bool QuantityPadAllowed() const;
    Result SetQuantity(double cnt);
    // A new row of the current row's item and quantity.
    Result RowCopy();

    // The departments the row may be sent to (those of this workstation's groups) and the redirection. False
    // only when refused.
    QList<DbRow> Departments() const;
    bool SetDirection(const QVariant &departmentId, bool modified = true);

    // The serving employee of the row.
    QList<DbRow> Employees() const;
    void SetEmployee(const QVariant &employeeId);

    // The service charge of the check.
    Result AddService();

    // Reprints.
    void PrintOrder();
    void PrintReject();

private:
    enum class Confirm { Yes, Refused, CardRefused, NoCard };
    // Another employee's card confirms an operation the logged-on employee may not do.
    Confirm confirm(const std::function<bool(quint64)> &allows);
    DbRow currentRow() const;
    std::optional<DbRow> header() const;
    // False when the row was refused as changed elsewhere (the person was told, the rows read again).
    // becomes: the row's compared columns as the change leaves them (the reject).
    bool updateRow(const QString &set, DbParams params, const DbRow &becomes = {});

    TCheckOperations &m_ops;
    bool m_rejectsView = false;
};
