/*
 * Edits the parameters and the icon of the group on a dataset's current row. Opening the window
 * runs the row through the service's load into a TGroupParams of ticks and texts, which the
 * widgets show; saving gathers the widgets into such a struct and posts it, then may offer to copy
 * the parameters to nested groups. The icon goes its own way: loading or clearing it posts the row
 * at once, without the save button. Window and service work on the same dataset, so its current
 * row must stay on this group while the window is open.
 */
#include "dictionaries/GroupAttr.h"

#include "core/DateHelpers.h"
#include "core/DbErrorText.h"
#include "core/Messages.h"
#include "core/NumberHelpers.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "uikit/eEdit.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

// Empty until somebody sets it; btLoadClick then opens the ordinary file dialog.
std::function<QString()> TGroupAttrFrm::ChooseIconFile;

namespace GroupAttribute
{
// The position in this table is the index used by encode, decode, TGroupParams::flags and the
// window's checks, so a position and its bit are different things: position 7 holds bit 8, because
// bit 7 is skipped. Moving a row reorders the check boxes but leaves stored values readable, while
// changing a bit number gives existing groups another meaning.
const std::array<Flag, FlagCount> &Flags()
{
    static const std::array<Flag, FlagCount> flags{{
        {0, "cbSerialNo", "Учет по серийным номерам"},
        {1, "cbWeight", "Весовой товар"},
        {2, "cbTimeServ", "Услуги с тарификацией по времени"},
        {3, "cbNoDiscounts", "Не применять скидки"},
        {4, "cbNotAddService", "Не включать в обслуживание"},
        {5, "cbWholeCnt", "Продажа целым количеством"},
        {6, "cbServices", "Группа услуг (без списания)"},
        {8, "cbCheckEmployeeAssign", "Обязательность указания сотрудника, оказывающего услугу"},
        {9, "cbRent", "Группа услуг проката"},
        {10, "cbTickets", "Группа входных билетов"},
        {11, "cbIndividRent", "Группа услуг индивидуального пользования"},
        {12, "cbAutoTimeStart", "Автостарт отсчета времени при вставке в чек"},
        {13, "cbTimeControl", "Услуги продления времени пребывания"},
    }};
    return flags;
}

// Builds the value from zero, so bits outside the table that a row held before are dropped by the
// next save. Ticks at positions 1 and 7 set bits 1 and 8, which gives 2 + 256 = 258.
qint64 encode(const std::array<bool, FlagCount> &ticked)
{
    quint64 v = 0;
    for (int i = 0; i < FlagCount; ++i)
        if (ticked[size_t(i)])
            v |= quint64(1) << Flags()[size_t(i)].bit;
    return qint64(v & KnownMask);
}

// The reverse of encode: 258 ticks positions 1 and 7. Bits without a row in the table are ignored,
// and the unsigned cast keeps the shift free of sign extension for a negative stored value.
std::array<bool, FlagCount> decode(qint64 attributes)
{
    std::array<bool, FlagCount> ticked{};
    for (int i = 0; i < FlagCount; ++i)
        ticked[size_t(i)] = (quint64(attributes) >> Flags()[size_t(i)].bit) & 1;
    return ticked;
}
} // namespace GroupAttribute

PictureKind SniffPicture(const QByteArray &blob)
{
    if (blob.startsWith("BM"))
        return PictureKind::Bmp;
    // The size is tested before the two bytes are read, so an empty or one-byte blob falls through
    // to None. The uchar casts matter where char is signed: there 0xFF would otherwise compare as
    // -1 and never match.
    if (blob.size() >= 2 && uchar(blob[0]) == 0xFF && uchar(blob[1]) == 0xD8)
        return PictureKind::Jpeg;
    return PictureKind::None;
}

QImage PictureFromBlob(const QByteArray &blob)
{
    const PictureKind kind = SniffPicture(blob);
    if (kind == PictureKind::None)
        return {};
    // QBuffer wants a non-const array and keeps a pointer to it, so this copy has to live as long
    // as the reader. It shares its bytes with the blob, as nothing writes to it.
    QByteArray data = blob;
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, kind == PictureKind::Bmp ? "bmp" : "jpeg");
    reader.setDecideFormatFromContent(false);
    // a damaged header must not make the decoder allocate without bound
    const QSize declared = reader.size();
    // The limit is on pixels, not bytes: 8000 x 5000 is exactly 40,000,000 and passes, 8000 x 5001
    // is refused. The product is taken in 64 bits because two large int sides could overflow. A
    // size the reader can't tell goes on to the read, which decides.
    if (declared.isValid() && qint64(declared.width()) * declared.height() > 40'000'000)
        return {};
    QImage img;
    if (!reader.read(&img))
        return {};
    return img;
}

namespace
{
// The evaluated number of a typed text as a whole number; a fraction is refused (nothing is stored).
qint64 wholeNumber(const QString &text, const QString &what)
{
    // The text is evaluated as a double first, so "2.5" can be told from 2 and refused instead of
    // being cut. The range is symmetric, from -2147483647 to 2147483647, and is checked before the
    // cast.
    const double v = EvalNumberText(text).toDouble();
    if (v != std::floor(v) || std::fabs(v) > 2147483647.0)
        throw EConvertError(QString("\"%1\" не является целым числом (%2)").arg(text.trimmed(), what));
    return qint64(v);
}
} // namespace

int TGroupAttrService::groupId() const
{
    return m_groups->FieldByName("ID")->value().toInt();
}

// NULL limits, department and external code become empty texts, which keeps "not set" apart from a
// stored 0. The weight limit is shown with two decimals, so 1.5 reads "1.50". NULL attributes read
// as 0, which leaves the flags unticked.
TGroupParams TGroupAttrService::load() const
{
    TGroupParams p;
    auto value = [this](const char *f) { return m_groups->FieldByName(f)->value(); };
    p.flags = GroupAttribute::decode(value("ATTRIBUTES").toLongLong());
    const QVariant whole = value("MAX_WHOLE_MODIF"), weight = value("MAX_WEIGHT_MODIF"), uid = value("UID");
    p.maxWholeModif = whole.isNull() ? QString() : QString::number(whole.toLongLong());
    p.maxWeightModif = weight.isNull() ? QString() : QString::number(weight.toDouble(), 'f', 2);
    p.taxGroup = value("TAX_GROUP").toString();
    const QVariant dep = value("PARTNER_ID");
    p.departmentKey = dep.isNull() ? QString() : QString::number(dep.toInt());
    p.uid = uid.isNull() ? QString() : QString::number(uid.toLongLong());
    return p;
}

QByteArray TGroupAttrService::iconBlob() const
{
    return m_groups->FieldByName("ICON")->value().toByteArray();
}

// The texts are converted while the row is already in edit state, so a refused external code can
// come after the flags and limits were set on the row. That is why the whole block sits under one
// catch.
void TGroupAttrService::save(const TGroupParams &p)
{
    m_groups->Edit();
    try {
        auto set = [this](const char *f, const QVariant &v) { m_groups->FieldByName(f)->setValue(v); };
        set("ATTRIBUTES", GroupAttribute::encode(p.flags));
        set("MAX_WHOLE_MODIF", wholeNumber(p.maxWholeModif, "Макс.кол-во целых модификаторов"));
        set("MAX_WEIGHT_MODIF", EvalNumberText(p.maxWeightModif).toDouble());
        const QString tax = p.taxGroup.trimmed();
        // an empty tax group is an empty text, not NULL: the fiscal side tells "none" by ''
        set("TAX_GROUP", tax.isEmpty() ? QStringLiteral("") : tax.left(1));
        // "0" counts as no department, like an empty key, and both are stored as NULL.
        const QString dep = p.departmentKey.trimmed();
        set("PARTNER_ID", dep.isEmpty() || dep == "0" ? QVariant() : QVariant(dep.toInt()));
        set("UID", wholeNumber(p.uid, "Внешний код"));
        m_groups->Post();
    } catch (...) {
        // A failure may come when the dataset has already left the edit state, so the state is
        // asked before cancelling. The exception goes on to the window, which shows it.
        if (m_groups->State() == TeFibDataSet::dsEdit)
            m_groups->Cancel();
        throw;
    }
}

// One direct child is enough for the answer. The second condition leaves out a group that is
// recorded as its own parent, which would otherwise count as its own nested group.
bool TGroupAttrService::hasSubGroups() const
{
    const QString id = QString::number(groupId());
    return Db::SelectOne("select first 1 id from dict_groups where parent_id=" + id + " and id<>" + id)
        .has_value();
}

void TGroupAttrService::applyToSubGroups()
{
    // The id is read before the refresh, since re-reading the groups may leave the dataset on
    // another row; Locate then returns to this one. The procedure receives nothing but the id, so
    // the parameters must have been posted before this call.
    const int id = groupId();
    RunUnitOfWork(
        [&](TUnitOfWork &u) { u.Exec("execute procedure apply_group_params(" + QString::number(id) + ")"); },
        RerunWhenLost());
    m_groups->FullRefresh();
    m_groups->Locate("ID", id);
}

// Sets the ICON field alone, so limits or flags typed in the window but not saved stay out of this
// post. It guards the edit as save does, and the row is re-read after a successful post.
void TGroupAttrService::storeIcon(const QByteArray &bytes)
{
    m_groups->Edit();
    try {
        m_groups->FieldByName("ICON")->setValue(bytes.isEmpty() ? QVariant() : QVariant(bytes));
        m_groups->Post();
    } catch (...) {
        if (m_groups->State() == TeFibDataSet::dsEdit)
            m_groups->Cancel();
        throw;
    }
    m_groups->RefreshRow();
}

TGroupAttrFrm::TGroupAttrFrm(TeFibDataSet *groups, QWidget *parent) : TeForm(parent), m_service(groups)
{
    setObjectName("GroupAttrFrm");
    setWindowTitle("Параметры группы");
    auto *root = new QGridLayout(this);
    // Shared by the flags and the editors below: the 13 check boxes take rows 0 to 12, and the
    // line helper continues from row 13. The picture and its buttons stand beside them in columns
    // 2 and 3, with rows fixed by hand.
    int row = 0;
    for (int i = 0; i < GroupAttribute::FlagCount; ++i) {
        const auto &f = GroupAttribute::Flags()[size_t(i)];
        auto *cb = new QCheckBox(f.caption, this);
        cb->setObjectName(f.control);
        checks[size_t(i)] = cb;
        root->addWidget(cb, row++, 0, 1, 2);
        // only the flags mark the window changed: the limits are saved with them or not at all
        connect(cb, &QCheckBox::clicked, this, [this] { m_changed = true; });
    }
    auto line = [&](QLineEdit *ed, const char *name, const QString &label) {
        ed->setObjectName(name);
        root->addWidget(new QLabel(label, this), row, 0);
        root->addWidget(ed, row++, 1);
    };
    line(edMaxWholeModif = new QLineEdit(this), "edMaxWholeModif", "Макс.кол-во целых модификаторов");
    line(edMaxWeightModif = new QLineEdit(this), "edMaxWeightModif", "Макс.кол-во весовых модификаторов");
    line(edTaxGroup = new QLineEdit(this), "edTaxGroup", "Код налоговой группы");
    edTaxGroup->setMaxLength(1);
    // The chosen partner's key lives in RefDescr.KeyValue. Filling and saving go through that key,
    // not through the text the editor shows.
    edDepartment = new TeEdit(this);
    edDepartment->EditAttr = EditAttr::Lookup | EditAttr::RefWindow;
    edDepartment->Style = TeEdit::esEllipsis;
    edDepartment->RefDescr.TableName = "DICT_PARTNERS";
    edDepartment->RefDescr.KeyFields = "ID";
    edDepartment->RefDescr.ResultField = "NAME";
    edDepartment->RefDescr.RefObjId = 3;
    line(edDepartment, "edDepartment", "Подразделение списания");
    root->addWidget(new QLabel("(если одинаково для всех рабочих станций)", this), row++, 1);
    line(edUID = new QLineEdit(this), "edUID", "Внешний код");

    root->addWidget(new QLabel("Изображение", this), 0, 2);
    imgIcon = new QLabel(this);
    imgIcon->setObjectName("imgIcon");
    imgIcon->setFixedSize(160, 160);
    imgIcon->setFrameShape(QFrame::Box);
    imgIcon->setAlignment(Qt::AlignCenter);
    root->addWidget(imgIcon, 1, 2, 6, 2);
    btLoad = new QPushButton("Загрузить", this);
    btLoad->setObjectName("btLoad");
    btClear = new QPushButton("Очистить", this);
    btClear->setObjectName("btClear");
    root->addWidget(btLoad, 7, 2);
    root->addWidget(btClear, 7, 3);
    btSave = new QPushButton("Сохранить", this);
    btSave->setObjectName("btSave");
    btClose = new QPushButton("Закрыть", this);
    btClose->setObjectName("btClose");
    root->addWidget(btSave, row, 2);
    root->addWidget(btClose, row, 3);

    // The window closes only after a successful save; a refused value leaves it open with the
    // typed texts.
    connect(btSave, &QPushButton::clicked, this, [this] {
        if (SaveGroupAttributes())
            accept();
    });
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btLoad, &QPushButton::clicked, this, &TGroupAttrFrm::btLoadClick);
    connect(btClear, &QPushButton::clicked, this, &TGroupAttrFrm::btClearClick);
    ShowGroupAttributes();
    Loaded();
}

// The row is read completely before the first widget is touched, so a failed read leaves the
// controls as they were. Ticking from code emits no clicked signal, so filling the boxes does not
// count as a change by the user.
void TGroupAttrFrm::ShowGroupAttributes()
{
    try {
        const TGroupParams p = m_service.load();
        for (int i = 0; i < GroupAttribute::FlagCount; ++i)
            checks[size_t(i)]->setChecked(p.flags[size_t(i)]);
        edMaxWholeModif->setText(p.maxWholeModif);
        edMaxWeightModif->setText(p.maxWeightModif);
        edTaxGroup->setText(p.taxGroup);
        edDepartment->RefDescr.KeyValue = p.departmentKey;
        edDepartment->Refresh();
        edUID->setText(p.uid);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    m_changed = false;
    showIcon();
}

void TGroupAttrFrm::showIcon()
{
    try {
        m_icon = PictureFromBlob(m_service.iconBlob());
    } catch (const EAppError &e) {
        m_icon = {};
        ShowAppError(e);
    }
    QPixmap pm = QPixmap::fromImage(m_icon);
    // Only the width decides about scaling, and the proportions are not kept: a 320 x 100 picture
    // is drawn as 160 x 160. The scaled copy is for the label; m_icon keeps the picture's own
    // size. A missing picture gives a null pixmap, which empties the label.
    if (!pm.isNull() && pm.width() > imgIcon->width())
        pm = pm.scaled(imgIcon->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    imgIcon->setPixmap(pm);
}

// True means that the group's own row is posted, even when the user declines the copy to nested
// groups or that copy fails.
bool TGroupAttrFrm::SaveGroupAttributes()
{
    TGroupParams p;
    for (int i = 0; i < GroupAttribute::FlagCount; ++i)
        p.flags[size_t(i)] = checks[size_t(i)]->isChecked();
    p.maxWholeModif = edMaxWholeModif->text();
    p.maxWeightModif = edMaxWeightModif->text();
    p.taxGroup = edTaxGroup->text();
    p.departmentKey = edDepartment->RefDescr.KeyValue;
    p.uid = edUID->text();
    try {
        m_service.save(p);
    } catch (const EAppError &e) {
        ShowAppError(e);
        m_changed = false;
        return false;
    }
    try {
        // The question is asked only when there are nested groups, and after the save, because the
        // copy works from the stored row.
        if (m_service.hasSubGroups() &&
            MessageBoxes().show(MsgKind::Question, GetMessageText(1131), windowTitle(),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes)
            m_service.applyToSubGroups();
    } catch (const EAppError &e) {
        ShowAppError(e); // the group itself is saved
    }
    m_changed = false;
    return true;
}

void TGroupAttrFrm::btLoadClick()
{
    const QString file = ChooseIconFile ? ChooseIconFile()
                                        : QFileDialog::getOpenFileName(this, "Открыть картинку", QString(),
                                                                       "JPEG Image File (*.jpg *.jpeg)");
    if (file.isEmpty())
        return;
    QFile f(file);
    QByteArray bytes;
    // A file that can't be opened or is larger than 16 MiB leaves the bytes empty, and the picture
    // check below then refuses it with the same message as a file of another kind.
    if (f.open(QIODevice::ReadOnly) && f.size() <= 16 * 1024 * 1024)
        bytes = f.readAll();
    // The content decides, not the extension, so a BMP passes although the dialog lists JPEG
    // names. The file's own bytes are stored, not a re-encoded picture.
    if (PictureFromBlob(bytes).isNull()) {
        ShowError("Файл не является изображением JPEG или BMP: " + file);
        return;
    }
    try {
        m_service.storeIcon(bytes);
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    showIcon();
}

// Empty bytes become NULL in the row. The clearing is posted at once, so leaving the window
// without saving does not bring the icon back.
void TGroupAttrFrm::btClearClick()
{
    try {
        m_service.storeIcon({});
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    showIcon();
}

bool TGroupAttrFrm::canLeave()
{
    if (!m_changed)
        return true;
    const auto answer =
        MessageBoxes().show(MsgKind::Question, GetMessageText(1124), windowTitle(),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // A save that fails answers false and so keeps the window open; No drops the changes, and
    // Cancel stays.
    if (answer == QMessageBox::Yes)
        return SaveGroupAttributes();
    return answer == QMessageBox::No;
}

// Rejecting the dialog ends here too, so the question covers the close button. An accepted result
// skips it, because btSave accepts only after its save went through.
void TGroupAttrFrm::done(int r)
{
    if (r != QDialog::Accepted && !canLeave())
        return;
    TeForm::done(r);
}
