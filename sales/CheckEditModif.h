#pragma once

#include "core/eFibQuery.h"

#include <QStringList>

#include <functional>

// The modifications of a check row without their panel: the modifiers and additions that fit the row's
// item, the row's own list of modifications (modifiers, additions, free-text notes, ingredient
// replacements) and the ingredient view. Nothing is added, changed or deleted once the row has gone to the
// kitchen (its to_print is no longer 1).
class TCheckEditModif
{
public:
    TCheckEditModif();

    TeFibDataSet qrModify;      // modifiers: no group, or a group the item lies under
    TeFibDataSet qrAdditions;   // additions written off from stock
    TeFibDataSet qrJrnIngrRepl; // the row's modifications with their text descr
    TeFibDataSet qrViewIngrOut; // the row's first-level composition

    enum class Result { Done, Refused, Nothing };

    // Re-opens the four lists for check row recId (0: none), as the order entry does when its current row
    // changes.
    void Bind(int recId);
    int recId() const { return m_recId; }
    // Whether the bound row may still be modified (stored to_print 1).
    bool Modifiable() const;

    // A touch on a modifier or an addition (their lists' current rows).
    Result AddModifier();
    Result AddAddition();
    // Free-text notes; only a modifier or note may be edited, any modification deleted.
    bool CanEditCurrent() const;
    Result AddNote(const QString &text);
    Result UpdateNote(const QString &text);
    Result DeleteCurrent();

    // Replaces the ingredient of the view's current row by one of its replacements (several: chosen by
    // chooseFromList, which returns the index or -1).
    Result ReplaceIngredient();
    std::function<int(const QStringList &names)> chooseFromList;

private:
    void insert(const QVariant &calcId, const QVariant &assortId, const QVariant &notes,
                const QVariant &norm);
    void reopen(TeFibDataSet &ds);
    int m_recId = 0;
    QVariant m_assortId;
    double m_cnt = 0;
};
