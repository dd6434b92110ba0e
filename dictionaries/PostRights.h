#pragma once

#include "core/eFibQuery.h"
#include "core/eForms.h"

#include <QMap>

class QCheckBox;
class QComboBox;
class TeEdit;
class QLineEdit;
class QPushButton;

// The rights set of a post as its editor shows it: the stage (0 none, 1 to 3) of each staged right, the
// level of the others' checks right (0 none, 1 view, 2 modify) and the single right bits.
struct TPostRightsView {
    QMap<QString, int> stages; // by the editor's name: edDoReject ... edStrongMode
    int othersChecks = 0;
    QMap<int, bool> singles; // by bit
};
TPostRightsView RightsViewFromMask(quint64 mask);
// Only bits with a meaning are written: unassigned bits drop, the hidden ones keep what the view holds.
quint64 MaskFromRightsView(const TPostRightsView &view);

// The rights editor of a post: works on the current row of the posts dataset its caller passes. Only an
// employee who may edit dictionaries saves; anyone else sees the rights read-only.
class TPostRightsFrm : public TeForm
{
    Q_OBJECT
public:
    TPostRightsFrm(TeFibDataSet *posts, QWidget *parent = nullptr);

    void ShowAttributes();
    // Writes the controls into the row and posts it; false when the post failed or saving is not allowed.
    bool btSaveClick();

    QMap<QString, QComboBox *> stageEditors; // edDoReject ... edStrongMode, edAccessToAnySch
    QMap<int, QCheckBox *> checks;           // by bit
    TeEdit *edWSList;
    TeEdit *edReports; // the post's report group, chosen in the report manager's tree
    QPushButton *btSave;

private:
    TeFibDataSet *m_posts;
};
