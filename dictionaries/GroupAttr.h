#pragma once

#include "core/eForms.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TeEdit;
class TeFibDataSet;

// The flags an assortment group carries in dict_groups.attributes. Bit 7 and bits 14 to 63 mean nothing
// and are never written.
namespace GroupAttribute
{
struct Flag {
    int bit;
    const char *control;
    const char *caption;
};
constexpr int FlagCount = 13;
const std::array<Flag, FlagCount> &Flags();
// The flags' bits that mean something (bits 0-6 and 8-13).
constexpr quint64 KnownMask = 0x3F7F;
// The stored value of a set of ticked flags (in the order of Flags()).
qint64 encode(const std::array<bool, FlagCount> &ticked);
std::array<bool, FlagCount> decode(qint64 attributes);
} // namespace GroupAttribute

// What a stored picture blob holds, by its first bytes.
enum class PictureKind { None, Bmp, Jpeg };
PictureKind SniffPicture(const QByteArray &blob);
// The picture of a blob: BMP or JPEG by its first bytes; anything else or a damaged picture is empty.
QImage PictureFromBlob(const QByteArray &blob);

// The parameters of one group as typed in its window.
struct TGroupParams {
    std::array<bool, GroupAttribute::FlagCount> flags{};
    QString maxWholeModif, maxWeightModif, taxGroup, departmentKey, uid;
};

// The save and the icon of a group on the current row of the assortment window's groups dataset
// (qrDictGroups, posting with its own commit). No widgets: the window binds its controls to it.
class TGroupAttrService
{
public:
    explicit TGroupAttrService(TeFibDataSet *groups) : m_groups(groups) {}

    int groupId() const;
    TGroupParams load() const;
    QByteArray iconBlob() const;

    // Writes the parameters and posts the row. A refused value or a database error before the post cancels
    // the edit (so nothing half-set is posted later, e.g. by an icon load) and is raised.
    void save(const TGroupParams &p);
    bool hasSubGroups() const;
    // Copies the group's parameters to its nested groups and re-reads the groups, keeping the row.
    void applyToSubGroups();
    // Stores a picture file's bytes (or NULL for an empty blob) at once and re-reads the row.
    void storeIcon(const QByteArray &bytes);

private:
    TeFibDataSet *m_groups;
};

// "Параметры группы": the flags, limits, tax group, write-off department, external code and icon of the
// groups dataset's current row.
class TGroupAttrFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TGroupAttrFrm(TeFibDataSet *groups, QWidget *parent = nullptr);

    std::array<QCheckBox *, GroupAttribute::FlagCount> checks{};
    QLineEdit *edMaxWholeModif, *edMaxWeightModif, *edTaxGroup, *edUID;
    TeEdit *edDepartment;
    QLabel *imgIcon;
    QPushButton *btSave, *btClose, *btLoad, *btClear;

    bool changed() const { return m_changed; }
    QImage icon() const { return m_icon; }
    void ShowGroupAttributes();
    bool SaveGroupAttributes();
    void btLoadClick();
    void btClearClick();
    // Whether the window may close: asks 1124 when a flag changed.
    bool canLeave();

    // Tests choose the picture file.
    static std::function<QString()> ChooseIconFile;

protected:
    void done(int r) override;

private:
    void showIcon();
    TGroupAttrService m_service;
    QImage m_icon;
    bool m_changed = false;
};
