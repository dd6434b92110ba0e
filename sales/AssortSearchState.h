#pragma once

#include <QString>

class TeFibDataSet;

// The item search drives the order screen's assortment list through its named conditions; the typed text
// is always a parameter and matched literally (quotes, "%" and "_" too).
namespace AssortSearch
{

// The named conditions the search switches (added to the list when it lacks them).
void EnsureConditions(TeFibDataSet &list);
// The name search: the upper-cased name starts with (from1st) or contains the upper-cased text; an empty
// text lists every item of the workstation's groups.
void SearchByName(TeFibDataSet &list, const QString &text, bool from1st, int typePrice, int currency,
                  int wsId);
// The code search: the article starts with or contains the text, case-sensitively.
void SearchByCode(TeFibDataSet &list, const QString &text, bool from1st, int typePrice, int currency,
                  int wsId);
// The list as the order screen had it: the search's conditions off, "on_id" back to "id=:assort".
void Restore(TeFibDataSet &list);

} // namespace AssortSearch
