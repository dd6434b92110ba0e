#pragma once

#include "dictionaries/DictFrame.h"

class TeEdit;

// After a workstation row is posted: a bound copy reloads its parameters when the row is its own; an
// unbound copy asks 1136 and, on Yes, binds itself to the row. A failed reload is reported.
void WorkstationAfterPost(int postedId);

// Adds to a workstation every group it does not have yet (under groupId only, when it is neither 0 nor
// empty) in one statement; returns the number of rows added.
int FillWorkstationGroups(int wsId, int groupId);

// Workstations (picker 8).
class TDictWorkstationsFrm : public TDictFrm
{
    Q_OBJECT
public:
    explicit TDictWorkstationsFrm(QWidget *parent = nullptr);
    static TDictDescriptor Descriptor();
    QPushButton *btGroups;
    QPushButton *btQuickMenu;
    void btGroupsClick();
    void btQuickMenuClick();
    // Tests answer the sub-windows (default: exec).
    static std::function<int(QDialog *)> ExecHook;

protected:
    void afterShow() override;
};

// The groups sold at a workstation and their departments.
class TDictWsGroupsFrm : public TDictFrm
{
    Q_OBJECT
public:
    explicit TDictWsGroupsFrm(int wsId, QWidget *parent = nullptr);
    TeEdit *edGrp;
    QPushButton *btCard;
    void btCardClick();

private:
    int m_wsId;
};

// The quick menu of a workstation.
class TDictQuickMenuFrm : public TDictFrm
{
    Q_OBJECT
public:
    explicit TDictQuickMenuFrm(int wsId, QWidget *parent = nullptr);
};
