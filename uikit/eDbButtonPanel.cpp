/*
 * Shows the rows of a table, or of a dataset handed in, as pages of buttons. Build and BuildFrom
 * set the level, the row count and the first row; Rebuild fills one page from them, and the arrows
 * just move FirstItem and call Rebuild again. A touch goes through the base class and then, by way
 * of the event queue, to WmCloseCurrent, which opens the level below or reports the row through
 * OnNewRow. m_keys holds the ids of the current page in button order. Bind must run before the
 * queries are used, since it gives them their database and transaction.
 */
#include "uikit/eDbButtonPanel.h"

#include "core/GeneralUtils.h"
#include "core/eFibQuery.h"
#include "core/eForms.h"

#include <QImage>
#include <QPixmap>

TeDbButtonPanel::TeDbButtonPanel(QWidget *parent) : TeButtonPanel(parent)
{
    Resizeble = false; // the first layout sets it
    m_query = std::make_unique<TeFibDataSet>();
    m_qrCount = std::make_unique<TeFIBQuery>();
    m_qrParent = std::make_unique<TeFIBQuery>();
    for (int i = 0; i < 2; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(i == 0 ? QStringLiteral("btHome") : QStringLiteral("btLevelUp"));
        b->setFocusPolicy(Qt::NoFocus);
        SetSkinSection(b, "BUTTON");
        b->setIconSize(QSize(26, 26));
        b->hide();
        (i == 0 ? m_home : m_levelUp) = b;
    }
    connect(m_home, &QToolButton::clicked, this, &TeDbButtonPanel::HomeButtonClick);
    connect(m_levelUp, &QToolButton::clicked, this, &TeDbButtonPanel::LevelUpButtonClick);
    SetMargin(CtrlButtonsSize());
}

TeDbButtonPanel::~TeDbButtonPanel() = default;

void TeDbButtonPanel::SetOneLevel(bool on)
{
    m_oneLevel = on;
    SetMargin(on ? 0 : CtrlButtonsSize());
    // Before Loaded only the flag and the margin change; Loaded then shows or hides the navigator
    // buttons by the flag.
    if (IsLoaded()) {
        m_home->setVisible(!on);
        m_levelUp->setVisible(!on);
    }
}

void TeDbButtonPanel::SetCtrlButtonsSize(int s)
{
    TeButtonPanel::SetCtrlButtonsSize(s);
    SetMargin(m_oneLevel ? 0 : s);
}

TFibDatabase *TeDbButtonPanel::Db() const
{
    return Database ? Database : TFibDatabase::defaultDatabase();
}

TFibTransaction *TeDbButtonPanel::Tr() const
{
    return Transaction ? Transaction : m_ownTr.get();
}

bool TeDbButtonPanel::Connected() const
{
    return Db() && Db()->Connected();
}

void TeDbButtonPanel::Loaded()
{
    TeButtonPanel::Loaded();
    if (m_oneLevel) {
        m_home->hide();
        m_levelUp->hide();
    } else {
        for (QToolButton *b : {m_home, m_levelUp}) {
            b->setAutoRaise(FlatButtons());
            // With HideNavigator the buttons are shrunk to nothing, not hidden. Resize leaves
            // their geometry alone in that case, so they keep this size.
            if (HideNavigator)
                b->resize(0, 0);
            b->show();
        }
        if (HomeImgIndex >= 0 && HomeImgIndex < CtrlImageList.size())
            m_home->setIcon(CtrlImageList[HomeImgIndex]);
        if (LevelImgIndex >= 0 && LevelImgIndex < CtrlImageList.size())
            m_levelUp->setIcon(CtrlImageList[LevelImgIndex]);
    }
    Bind();
}

void TeDbButtonPanel::Bind()
{
    // the panel only reads: without a transaction of the window's it reads in one of its own, so
    // it never commits anything the window has pending
    if (!Transaction && Db() && (!m_ownTr || m_ownTr->DefaultDatabase() != Db())) {
        m_ownTr = std::make_unique<TFibTransaction>();
        m_ownTr->setDefaultDatabase(Db());
        m_ownTr->readOnly = true;
    }
    // Repeated on each call, because Database and Transaction are public and may have changed
    // since the last build.
    for (TeFIBQuery *q : {m_qrCount.get(), m_qrParent.get()}) {
        q->setDatabase(Db());
        q->setTransaction(Tr());
    }
    m_query->setDatabase(Db());
    m_query->setTransaction(Tr());
}

// The conditions must stay the same as in LevelSQL, or ItemsCount and the paging no longer fit the
// rows that are read.
QString TeDbButtonPanel::CountSQL() const
{
    QString sql = QStringLiteral("select count(*) as CNT from ") + TableName;
    if (!m_oneLevel) {
        // A null parent counts as 0, so such rows belong to level 0. The filter stands in
        // parentheses because one like a=1 or b=2 would otherwise let in rows of other levels.
        sql += QStringLiteral(" where GetListEntry(coalesce(") + ParentIdFld +
               QStringLiteral(",0), :parent) > 0");
        if (!Filter.isEmpty())
            sql += QStringLiteral(" and (") + Filter + QLatin1Char(')');
    } else if (!Filter.isEmpty()) {
        sql += QStringLiteral(" where ") + Filter;
    }
    return sql;
}

// In one-level mode ParentIdFld may name several columns separated by commas, and it goes into the
// select list as it stands. FirstItem is a position in the order this statement gives.
QString TeDbButtonPanel::LevelSQL() const
{
    QString sql = QStringLiteral("select ") + IdFld + QLatin1Char(',') + NameFld;
    if (!ParentIdFld.isEmpty())
        sql += QLatin1Char(',') + ParentIdFld;
    if (!ImageFld.isEmpty())
        sql += QLatin1Char(',') + ImageFld;
    sql += QStringLiteral(" from ") + TableName;
    if (!m_oneLevel) {
        sql += QStringLiteral(" where GetListEntry(coalesce(") + ParentIdFld +
               QStringLiteral(",0), :parent) > 0");
        if (!Filter.isEmpty())
            sql += QStringLiteral(" and (") + Filter + QLatin1Char(')');
    } else if (!Filter.isEmpty()) {
        sql += QStringLiteral(" where ") + Filter;
    }
    return sql + QStringLiteral(" order by ") + NameFld;
}

QString TeDbButtonPanel::ParentSQL() const
{
    QString sql = QStringLiteral("select ") + ParentIdFld + QStringLiteral(" from ") + TableName;
    if (!m_oneLevel)
        sql += QStringLiteral(" where GetListEntry(coalesce(") + IdFld + QStringLiteral(",0), :parent) > 0");
    return sql;
}

int TeDbButtonPanel::CountLevel(const QString &parentId)
{
    m_qrCount->Close();
    m_qrCount->setSQL(CountSQL());
    // One-level statements have no :parent, so the value is set only when the parameter is found.
    if (TFibParam *p = m_qrCount->ParamByName(QStringLiteral("parent")))
        p->setValue(parentId);
    m_qrCount->ExecQuery();
    const int n = m_qrCount->Eof() ? 0 : m_qrCount->Fields(0)->asInteger();
    m_qrCount->Close();
    return n;
}

void TeDbButtonPanel::OpenLevelQuery(const QString &parentId)
{
    m_query->Close();
    m_query->setSelectSQL(LevelSQL());
    if (TFibParam *p = m_query->ParamByName(QStringLiteral("parent")))
        p->setValue(parentId);
    m_query->Open();
}

int TeDbButtonPanel::DatasetColumn(const QString &name) const
{
    TeFibDataSet *ds = Dataset ? Dataset.data() : m_query.get();
    TFibField *f = ds->FindField(name.trimmed());
    return f ? f->Index() : -1;
}

QString TeDbButtonPanel::Shown(const QString &field, const QVariant &value) const
{
    QString text = value.isNull() ? QString() : value.toString();
    // Fifteen significant digits hide binary rounding: the sum of 0.1 and 0.2 shows as 0.3, with
    // the locale's decimal sign.
    if (value.typeId() == QMetaType::Double)
        text = QLocale().toString(value.toDouble(), 'g', 15);
    return OnGetText ? OnGetText(const_cast<TeDbButtonPanel *>(this), field, text) : text;
}

void TeDbButtonPanel::Build(const QString &parentIdIn)
{
    if (!Connected())
        return;
    if (!IsLoaded())
        Loaded();
    Bind();
    // An empty parent means level 0; LevelUpButtonClick relies on this when it finds no row.
    const QString parentId = parentIdIn.isEmpty() ? QStringLiteral("0") : parentIdIn;
    TeButtonPanel::Build(parentId);
    if (m_home->icon().isNull() && HomeImgIndex < 0)
        m_home->setIcon(ButtonGlyph(QStringLiteral("BTNHOME")));
    if (m_levelUp->icon().isNull() && LevelImgIndex < 0)
        m_levelUp->setIcon(ButtonGlyph(QStringLiteral("BTNLEVUP")));
    FirstItem = 0;
    ItemsCount = Dataset ? Dataset->RecordCount() : CountLevel(parentId);
    // Must be set before Rebuild, whose Resize compares it with HomeId to enable the navigator
    // buttons.
    m_parentId = parentId;
    m_firstVisible = 0;
    Rebuild(parentId);
}

// Opens the level at the page that holds id; an id that is not found gives the first page. Without
// a Dataset the query is opened here just to find the row's position, and Rebuild opens it again
// to fill the buttons.
void TeDbButtonPanel::BuildFrom(const QString &parentIdIn, const QString &id)
{
    if (!Connected())
        return;
    Bind();
    const QString parentId = parentIdIn.isEmpty() ? QStringLiteral("0") : parentIdIn;
    FirstItem = 0;
    if (Dataset) {
        ItemsCount = Dataset->RecordCount();
        const int col = DatasetColumn(IdFld);
        for (int r = 0; r < ItemsCount; ++r)
            if (col >= 0 && Dataset->valueAt(r, col).toString() == id)
                FirstItem = r;
    } else {
        ItemsCount = CountLevel(parentId);
        OpenLevelQuery(parentId);
        const int col = DatasetColumn(IdFld);
        for (int r = 0; r < m_query->RecordCount(); ++r)
            if (col >= 0 && m_query->valueAt(r, col).toString() == id)
                FirstItem = r;
    }
    m_parentId = parentId;
    m_firstVisible = 0;
    // The page that holds the row: the rows before it on that page stay in sight.
    Resize();
    // Rounds down to the start of a page: with 12 buttons a page, row 29 gives 29 - 29 % 12 = 24.
    // The outer max keeps the divisor from being 0.
    FirstItem -= FirstItem % std::max(1, VisibleCount() * std::max(1, Columns()));
    Rebuild(parentId);
}

void TeDbButtonPanel::Rebuild(const QString &parentId)
{
    SuspendRedraw(this);
    Resize(); // the page length depends on the panel's size
    const int pageLen = VisibleCount() * std::max(1, Columns());
    // With 29 rows and 12 a page, FirstItem 24 leaves min(5, 12) = 5 buttons; a FirstItem past the
    // end gives 0, not a negative count.
    const int n = std::max(0, std::min(ItemsCount - FirstItem, pageLen));
    SetButtonCount(n);
    m_keys.clear();
    m_selectButton = nullptr;
    TeFibDataSet *src = Dataset ? Dataset.data() : m_query.get();
    if (!Dataset)
        OpenLevelQuery(parentId);
    const int idCol = DatasetColumn(IdFld), nameCol = DatasetColumn(NameFld);
    const int imageCol = ImageFld.isEmpty() ? -1 : DatasetColumn(ImageFld);
    QStringList extra;
    // These columns make a second caption line in one-level mode; names after the eleventh are
    // ignored.
    if (m_oneLevel && !ParentIdFld.isEmpty())
        extra = ParentIdFld.split(QLatin1Char(',')).mid(0, 11);
    int q = 0;
    for (int r = FirstItem; r < src->RecordCount() && q < n; ++r, ++q) {
        QToolButton *b = GetButton(q);
        m_textRow = r;
        QString caption = nameCol >= 0 ? Shown(NameFld, src->valueAt(r, nameCol)) : QString();
        if (!extra.isEmpty()) {
            caption += QStringLiteral("\r\n");
            for (const QString &f : std::as_const(extra)) {
                const int c = DatasetColumn(f);
                caption += QLatin1Char(' ') + Shown(f.trimmed(), c >= 0 ? src->valueAt(r, c) : QVariant());
            }
        }
        m_textRow = -1;
        b->setText(caption);
        m_keys << (idCol >= 0 ? src->valueAt(r, idCol).toString() : QString());
        // The Tag is the position on the page and so the index into m_keys; OnBClick finds the id
        // by it.
        b->setProperty("Tag", q);
        b->setChecked(false);
        SetSkinSection(b, "BUTTON");
        b->setIcon(QIcon());
        if (imageCol >= 0) {
            const QByteArray blob = src->valueAt(r, imageCol).toByteArray();
            QImage img;
            // a picture that does not decode leaves the button without one
            if (!blob.isEmpty() && img.loadFromData(blob)) {
                b->setIcon(QIcon(QPixmap::fromImage(img)));
                const QSize room(std::max(16, b->width() / 2), std::max(16, b->height() - 24));
                // Shrinks but never enlarges: a 400x200 picture on a 160x104 button has 80x80 of
                // room and becomes 80x40, while a 20x10 picture keeps its size.
                b->setIconSize(img.size().scaled(room, Qt::KeepAspectRatio).boundedTo(img.size()));
            }
        }
        // Called after the caption, skin section and icon are set, so those steps do not undo the
        // owner's marks.
        if (OnButtonMade)
            OnButtonMade(b, r);
    }
    Resize();
    if (n > 0 && !AllowAllUp())
        SetButtonDown(GetButton(0), true, "SPEEDBUTTON");
    m_currentItem = 0;
    ResumeRedraw(this, true);
    // Comes last, when buttons and m_keys already describe the new page, because the handler may
    // read them or build another page.
    if (OnNewRow && n > 0) {
        CurrentId = m_keys.value(0);
        OnNewRow(this, CurrentId);
    }
}

void TeDbButtonPanel::Resize()
{
    Resizeble = true;
    const bool horizontal = Orientation() == poHorizontal;
    const int C = CtrlButtonsSize();
    TeButtonPanel::Resize();
    if (!IsLoaded())
        return;
    if (!m_oneLevel && !HideNavigator) {
        // the two navigator buttons share the room of the first line of buttons
        if (horizontal) {
            const int h = ButtonHeight() / 2;
            m_home->setGeometry(0, 0, C, h);
            m_levelUp->setGeometry(0, h, C, h);
        } else {
            const int w = ButtonWidth() / 2;
            m_home->setGeometry(0, 0, w, C);
            m_levelUp->setGeometry(w, 0, w, C);
        }
    }
    const int page = VisibleCount() * std::max(1, Columns());
    PrevArrow()->setEnabled(FirstItem != 0);
    // With 29 rows and 12 a page, the page at 24 reaches 36, which is not below 29, so the arrow
    // is off.
    NextArrow()->setEnabled(page + FirstItem < ItemsCount);
    const bool nav = m_parentId != HomeId && !HideNavigator;
    m_home->setEnabled(nav);
    m_levelUp->setEnabled(nav);
}

void TeDbButtonPanel::CtrlButtonClick(QToolButton *arrow)
{
    const int page = VisibleCount() * std::max(1, Columns());
    if (arrow->property("Tag").toInt() == 0) {
        FirstItem = std::max(0, FirstItem - page);
    } else {
        // a whole page on; never past the last row, so no page is empty
        FirstItem += page;
        // With 29 rows and 12 a page, a step from 24 would reach 36; this gives 17, so the last
        // page is full.
        if (FirstItem >= ItemsCount)
            FirstItem = std::max(0, ItemsCount - page);
    }
    Rebuild(m_parentId);
}

void TeDbButtonPanel::OnBClick(QToolButton *button)
{
    // the touched row, taken before the window's click handler can rebuild the page
    const int index = button->property("Tag").toInt();
    // The queued call gets its own copies of position and id, since m_keys may differ by the time
    // it runs. With the panel as its context, the call is dropped if the panel is destroyed first.
    const QString key = m_keys.value(index);
    TeButtonPanel::OnBClick(button);
    // the panel moves on after the window's own click handler has finished
    QMetaObject::invokeMethod(
        this, [this, index, key] { WmCloseCurrent(index, key); }, Qt::QueuedConnection);
}

void TeDbButtonPanel::WmCloseCurrent(int index, const QString &key)
{
    // the window's click handler may have rebuilt or paged the panel meanwhile: a position that no
    // longer holds the touched row is stale and ignored
    if (index < 0 || index >= m_keys.size() || m_keys[index] != key)
        return;
    CurrentId = key;
    // A row with children opens its level, and Rebuild then reports the first row of that level,
    // not the touched one. A one-level panel or one with a Dataset does not go down.
    if (!m_oneLevel && !Dataset && Connected() && CountLevel(CurrentId) > 0) {
        Build(CurrentId);
        return;
    }
    if (OnNewRow)
        OnNewRow(this, CurrentId);
}

void TeDbButtonPanel::HomeButtonClick()
{
    Build(HomeId);
}

void TeDbButtonPanel::LevelUpButtonClick()
{
    if (!Connected())
        return;
    // m_parentId is the id of the row whose children are shown, so that row's parent is the level
    // above: at level 12, a row 12 with parent 5 leads to Build with 5.
    m_qrParent->Close();
    m_qrParent->setSQL(ParentSQL());
    if (TFibParam *p = m_qrParent->ParamByName(QStringLiteral("parent")))
        p->setValue(m_parentId);
    m_qrParent->ExecQuery();
    const QString parent = m_qrParent->Eof() ? QString() : m_qrParent->Fields(0)->asString();
    m_qrParent->Close();
    Build(parent);
}

void TeDbButtonPanel::SetCurrentItem(const QString &id)
{
    // In a tree the row may lie on another level or page, so its parent is read and the right page
    // built first. Rebuild calls OnNewRow for the first row of that page, and the handler runs
    // again below with id.
    if (!m_oneLevel && Connected()) {
        TeFIBQuery q;
        q.setDatabase(Db());
        q.setTransaction(Tr());
        q.setSQL(QStringLiteral("select ") + ParentIdFld + QStringLiteral(" from ") + TableName +
                 QStringLiteral(" where ") + IdFld + QStringLiteral("=:Id "));
        q.ParamByName(QStringLiteral("Id"))->setValue(id);
        q.ExecQuery();
        const QString parent = q.Eof() ? QString() : q.Fields(0)->asString();
        q.Close();
        BuildFrom(parent, id);
    }
    const int i = m_keys.indexOf(id);
    // An id that is not on the page shown has no button; the pressed button and m_currentItem then
    // stay as they are.
    if (i >= 0) {
        for (int k = 0; k < ButtonCount(); ++k)
            if (k != i)
                SetButtonDown(GetButton(k), false, "BUTTON");
        SetButtonDown(GetButton(i), true, "SPEEDBUTTON");
        m_currentItem = i;
    }
    if (Dataset && !IdFld.isEmpty()) {
        const int col = DatasetColumn(IdFld);
        int row = Dataset->RecordCount(); // at the end when none
        for (int r = 0; r < Dataset->RecordCount(); ++r)
            if (col >= 0 && Dataset->valueAt(r, col).toString() == id) {
                row = r;
                break;
            }
        if (row < Dataset->RecordCount())
            Dataset->setCurrentRow(row);
        else
            Dataset->Last();
    }
    // Set even when no button carries the id, so CurrentId can differ from GetCurrentId, which
    // reads the key of m_currentItem.
    CurrentId = id;
    if (OnNewRow)
        OnNewRow(this, id);
}

// Here i counts from the start of the page; the row in the source is FirstItem + i.
QString TeDbButtonPanel::GetKeyValue(int i) const
{
    return i >= 0 && i < m_keys.size() ? m_keys[i] : QString();
}

QString TeDbButtonPanel::GetCurrentId() const
{
    return GetKeyValue(m_currentItem);
}
