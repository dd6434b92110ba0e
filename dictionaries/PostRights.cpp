/*
 * Translates a post's rights between one 64-bit mask and the combo boxes and check boxes of an
 * editor window. Two static tables drive both directions and the building of the controls, so a
 * right keeps one key throughout. The constructor builds the controls and then loads the current
 * row into them; saving collects them into a view, builds a new mask and posts it with the
 * workstation list and report group. Loading looks controls up by key without a null test, so they
 * must exist first.
 */
#include "dictionaries/PostRights.h"
#include "uikit/eEdit.h"

#include "core/DbError.h"
#include "core/DbErrorText.h"
#include "core/Session.h"
#include "core/UnitOfWork.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// One right with up to three stages, each with its own bit, of which at most one is written. A
// negative stage3 means that the right has only two stages.
struct StagedRight {
    // Object name of the combo box and also its key in TPostRightsView::stages and stageEditors.
    const char *editor;
    Rights::Stages bits;
};
// Table order is also the row order in the common frame. A right added here gets its combo box,
// loading and saving without further code.
const StagedRight kStaged[] = {
    {"edDoReject", Rights::Reject},
    {"edDoSale", Rights::Discount},
    {"edChangeTypeOpl", Rights::PaymentType},
    {"edDivSch", Rights::SplitCheck},
    {"edSetCostPrice", Rights::CostPrice},
    {"edAddServSum", Rights::ServiceCharge},
    {"edStrongMode", Rights::NoDeleteReduce},
};

struct SingleRight {
    // Key of the right in TPostRightsView::singles and in checks, besides its place in the mask.
    int bit;
    const char *control;
    bool admin;  // in the administrative frame
    bool hidden; // not shown, written back as stored
};
// A right that is missing from both tables and is not one of the two others' checks bits is lost
// on the next save, since the mask is rebuilt from zero. Hidden rights must stay listed for that
// reason.
const SingleRight kSingles[] = {
    {Rights::CloseCheck, "cbDoCloseSch", false, false},
    {Rights::ManualDiscount, "cbDoManualSale", false, false},
    {Rights::Redirect, "cbDoRedirect", false, false},
    {Rights::FiscalFlag, "cbChangeCashMode", false, false},
    {Rights::NoCheckEntry, "cbDontInput", false, false},
    {Rights::ClientListDiscount, "cbDoSaleFromList", false,
     false},
    {Rights::SaleOtherTime, "cbDoPrevSale", false, false},
    {Rights::OpenWorkDay, "cbOpenWorkDay", true, false},
    {Rights::CashOperations, "cbDoCashOper", true, false},
    {Rights::TimeSheet, "cbDoRegSotr", true, false},
    {Rights::Admin, "cbAdminOper", true, false},
    {Rights::Settings, "cbMakeSetup", true, false},
    {Rights::CheckIn, "cbDoCheckIn", true, true},
    {Rights::RoomBooking, "cbDoReserv", true, true},
    {Rights::IssueKeys, "cbDoKeyReg", true, false},
    {Rights::Ingredients, "cbMakeIngrSet", true, false},
    {Rights::PastPeriods, "cbModifyPrevDates", true, false},
    {Rights::FiscalFilter, "cbFiscalFilter", true, false},
    {Rights::Dictionaries, "cbDictInput", true, false},
    {Rights::ExtendConfirmation, "cbChangeReservConfirm", true, true},
};

} // namespace

// Each table entry gets a key in the maps even when its right is off, so ShowAttributes also
// clears controls instead of leaving an old state.
TPostRightsView RightsViewFromMask(quint64 mask)
{
    TPostRightsView v;
    for (const StagedRight &s : kStaged)
        v.stages[QLatin1String(s.editor)] = Rights::StageOf(mask, s.bits);
    // The view bit is tested first: a mask holding both bits reads as level 1, and saving it again
    // writes only the view bit.
    v.othersChecks = Rights::Has(mask, Rights::OthersChecksView)     ? 1
                     : Rights::Has(mask, Rights::OthersChecksModify) ? 2
                                                                     : 0;
    for (const SingleRight &s : kSingles)
        v.singles[s.bit] = Rights::Has(mask, s.bit);
    return v;
}

quint64 MaskFromRightsView(const TPostRightsView &v)
{
    quint64 mask = 0;
    for (const StagedRight &s : kStaged) {
        const int stage = v.stages.value(QLatin1String(s.editor));
        // Stage 2 sets the stage2 bit alone, without that of stage 1. Stage 0, or stage 3 of a
        // right whose stage3 is negative, ends as a negative number and sets nothing.
        const int bit = stage == 1   ? s.bits.stage1
                        : stage == 2 ? s.bits.stage2
                        : stage == 3 ? s.bits.stage3
                                     : -1;
        if (bit >= 0)
            mask |= Rights::Bit(bit);
    }
    if (v.othersChecks == 1)
        mask |= Rights::Bit(Rights::OthersChecksView);
    else if (v.othersChecks == 2)
        mask |= Rights::Bit(Rights::OthersChecksModify);
    for (const SingleRight &s : kSingles)
        if (v.singles.value(s.bit))
            mask |= Rights::Bit(s.bit);
    return mask;
}

// The dataset is borrowed: the window keeps the pointer and later posts whichever row is current,
// so the caller must keep it alive and on the same row while the window is open.
TPostRightsFrm::TPostRightsFrm(TeFibDataSet *posts, QWidget *parent) : TeForm(parent), m_posts(posts)
{
    setObjectName(QStringLiteral("PostRightsFrm"));
    setWindowTitle(QStringLiteral("Настройка прав доступа по должности"));
    auto *root = new QVBoxLayout(this);
    auto *frames = new QHBoxLayout;
    root->addLayout(frames);
    auto *common = new QGroupBox(QStringLiteral("  Общие функции персонала  "), this);
    auto *admin = new QGroupBox(QStringLiteral("  Административные функции  "), this);
    frames->addWidget(common);
    frames->addWidget(admin);
    auto *commonLay = new QFormLayout(common);
    auto *adminLay = new QVBoxLayout(admin);
    // The position in this list is the stage number: loading sets the stage as the combo index and
    // saving reads the index back, so the order must stay. The blank entry 0 means no right.
    const QStringList stageNames{QStringLiteral(""), QStringLiteral("до печати заказа"),
                                 QStringLiteral("после пред.чека"), QStringLiteral("после закрытия чека")};
    for (const StagedRight &s : kStaged) {
        auto *box = new QComboBox(common);
        box->setObjectName(QLatin1String(s.editor));
        box->addItems(s.bits.stage3 < 0 ? stageNames.mid(0, 3) : stageNames);
        stageEditors.insert(QLatin1String(s.editor), box);
        commonLay->addRow(Rights::Caption(s.bits.stage1), box);
    }
    for (const SingleRight &s : kSingles) {
        // Hidden rights get a check box as well: it takes the stored state on loading and hands it
        // back on saving, which is how those bits survive.
        auto *cb = new QCheckBox(Rights::Caption(s.bit), s.admin ? admin : common);
        cb->setObjectName(QLatin1String(s.control));
        checks.insert(s.bit, cb);
        if (s.admin)
            adminLay->addWidget(cb);
        else
            commonLay->addRow(cb);
        if (s.bit == Rights::Admin)
            adminLay->addWidget(new QLabel(
                QStringLiteral("(реестр счетов, резерв столов, клиенты, банкеты, обмен данными)"), admin));
        if (s.hidden)
            cb->hide();
    }
    auto *others = new QComboBox(admin);
    others->setObjectName(QStringLiteral("edAccessToAnySch"));
    others->addItems({QString(), QStringLiteral("просмотр"), QStringLiteral("модификация")});
    // Sharing the map with the staged editors lets the enabling loop below cover this box too, but
    // the save loop has to skip it by name.
    stageEditors.insert(QStringLiteral("edAccessToAnySch"), others);
    auto *adminForm = new QFormLayout;
    adminForm->addRow(QStringLiteral("Доступ к чужим счетам"), others);
    // The workstations are marked in their own window; the text keeps their ids, each followed by ";".
    edWSList = new TeEdit(admin);
    edWSList->setObjectName(QStringLiteral("edWSList"));
    edWSList->EditAttr = EditAttr::Lookup | EditAttr::Multiple | EditAttr::RefWindow;
    edWSList->Style = TeEdit::esEllipsis;
    edWSList->RefDescr.TableName = QStringLiteral("DICT_WORKSTATIONS");
    edWSList->RefDescr.KeyFields = QStringLiteral("ID");
    edWSList->RefDescr.ResultField = QStringLiteral("NAME");
    edWSList->RefDescr.RefObjId = 8;
    edWSList->Loaded();
    adminForm->addRow(QStringLiteral("Список разрешенных станций\n(по умолчанию - все)"), edWSList);
    // The report group is a node of the report manager's tree (a copy of it is offered to choose from);
    // without the report manager a list of the reports takes its place.
    edReports = new TeEdit(admin);
    edReports->setObjectName(QStringLiteral("edReports"));
    edReports->EditAttr = EditAttr::Lookup;
    edReports->Style = TeEdit::esEllipsis;
    edReports->RefDescr.TableName = QStringLiteral("REP_ITEMS");
    edReports->RefDescr.KeyFields = QStringLiteral("ID");
    edReports->RefDescr.ResultField = QStringLiteral("NAME");
    edReports->RefDescr.RefObjId = 777;
    edReports->Loaded();
    adminForm->addRow(QStringLiteral("Группа отчетов"), edReports);
    adminLay->insertLayout(0, adminForm);
    btSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    btSave->setMinimumHeight(40);
    root->addWidget(btSave, 0, Qt::AlignRight);
    // A failed post was shown and cancelled; the window closes either way.
    connect(btSave, &QPushButton::clicked, this, [this] {
        btSaveClick();
        accept();
    });

    // Anyone may open the editor; only who may edit dictionaries may grant rights with it.
    const bool mayEdit = Rights::Has(CurrentSession().CurrentPermissions, Rights::Dictionaries);
    // btSaveClick tests this enabled state as well, so a direct call is refused just like a click.
    btSave->setEnabled(mayEdit);
    for (QComboBox *b : std::as_const(stageEditors))
        b->setEnabled(mayEdit);
    for (QCheckBox *c : std::as_const(checks))
        c->setEnabled(mayEdit);
    edWSList->setEnabled(mayEdit);
    edReports->setEnabled(mayEdit);
    if (m_posts && m_posts->Active() && !m_posts->IsEmpty())
        setWindowTitle(windowTitle() + QLatin1Char(' ') +
                       m_posts->FieldByName(QStringLiteral("NAME"))->asString());
    ShowAttributes();
}

void TPostRightsFrm::ShowAttributes()
{
    // Without a current row the controls keep their initial state; btSaveClick refuses under the
    // same conditions, so these blanks are not written.
    if (!m_posts || !m_posts->Active() || m_posts->IsEmpty())
        return;
    // The column is read as signed and reinterpreted as unsigned, and saving casts back, so a mask
    // using bit 63 survives the round trip.
    const quint64 mask = quint64(m_posts->FieldByName(QStringLiteral("ACCESS_RIGHTS"))->value().toLongLong());
    const TPostRightsView v = RightsViewFromMask(mask);
    for (auto it = v.stages.begin(); it != v.stages.end(); ++it)
        stageEditors.value(it.key())->setCurrentIndex(it.value());
    stageEditors.value(QStringLiteral("edAccessToAnySch"))->setCurrentIndex(v.othersChecks);
    for (auto it = v.singles.begin(); it != v.singles.end(); ++it)
        checks.value(it.key())->setChecked(it.value());
    edWSList->RefDescr.KeyValue = m_posts->FieldByName(QStringLiteral("WS_LIST"))->asString();
    edWSList->Refresh();
    edReports->RefDescr.KeyValue = m_posts->FieldByName(QStringLiteral("REP_ITEM_ID"))->asString();
    edReports->Refresh();
}

bool TPostRightsFrm::btSaveClick()
{
    if (!btSave->isEnabled() || !m_posts || !m_posts->Active() || m_posts->IsEmpty())
        return false;
    TPostRightsView v;
    for (auto it = stageEditors.begin(); it != stageEditors.end(); ++it)
        if (it.key() != QLatin1String("edAccessToAnySch"))
            v.stages[it.key()] = it.value()->currentIndex();
    v.othersChecks = stageEditors.value(QStringLiteral("edAccessToAnySch"))->currentIndex();
    for (auto it = checks.begin(); it != checks.end(); ++it)
        v.singles[it.key()] = it.value()->isChecked();
    const quint64 mask = MaskFromRightsView(v);
    // No group, held as an empty key or "0", is stored as null; a key such as "12" is stored as
    // the number 12.
    const QString repKey = edReports->RefDescr.KeyValue.trimmed();
    const QVariant rep =
        repKey.isEmpty() || repKey == QLatin1String("0") ? QVariant() : QVariant(repKey.toInt());
    // An empty list (the editor keeps it as "0") allows every workstation and is stored empty.
    const QString wsList =
        edWSList->RefDescr.KeyValue.trimmed() == QLatin1String("0") ? QString() : edWSList->RefDescr.KeyValue;
    const int postId = m_posts->FieldByName(QStringLiteral("ID"))->value().toInt();
    try {
        m_posts->Edit();
        m_posts->FieldByName(QStringLiteral("ACCESS_RIGHTS"))->setValue(qint64(mask));
        m_posts->FieldByName(QStringLiteral("WS_LIST"))->setValue(wsList);
        m_posts->FieldByName(QStringLiteral("REP_ITEM_ID"))->setValue(rep);
        m_posts->Post();
    } catch (const EFIBError &e) {
        // The edit is dropped only if it is still pending, and before the message appears, so the
        // shared dataset is not left in the middle of a change.
        if (m_posts->State() == TeFibDataSet::dsEdit || m_posts->State() == TeFibDataSet::dsInsert)
            m_posts->Cancel();
        ShowDbError(e);
        return false;
    }
    // The saved set becomes the session's only when it is the logged-on employee's own post.
    TSession &s = CurrentSession();
    // Reached only after a successful post. With no row for the employee, or another post, the
    // session keeps its permissions; otherwise later checks of CurrentPermissions see the new mask
    // without a new logon.
    const auto own = Db::SelectOne(QStringLiteral("select post_id from dict_partners where id=:id"),
                                   {{"id", s.CurrentEmployeeID}});
    if (own && own->value(QStringLiteral("post_id")).toInt() == postId)
        s.CurrentPermissions = mask;
    return true;
}
