/*
 * Provides the client list with its search fields and touch keyboard, the employee list, and a
 * small window with a client's photo and balance. The client list is one select narrowed by named
 * conditions that ClientList::SetupConditions registers; the name, card and category inputs each
 * switch a condition or set a parameter and then reopen the dataset. Both lists derive from
 * TDictFrm, describe their columns through a descriptor and share the dict_partners table, telling
 * their rows apart by attribute flags. Their cards and the photo window open through execDialog,
 * so one hook covers them.
 */
#include "dictionaries/DictClients.h"

#include "core/DbErrorText.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "dictionaries/ClientCard.h"
#include "dictionaries/PartnerCard.h"
#include "dictionaries/Photo.h"
#include "uikit/eDbGrid.h"
#include "uikit/eEdit.h"
#include "uikit/eTouchKeyb.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

std::function<int(QDialog *)> TDictClientsFrm::ExecHook;

namespace
{
// A hook that has been set replaces the modal loop completely: exec is not called, and the hook's
// return value stands for the dialog's result. The employee window goes through here as well, so
// it follows the hook of TDictClientsFrm.
int execDialog(QDialog *d)
{
    return TDictClientsFrm::ExecHook ? TDictClientsFrm::ExecHook(d) : d->exec();
}
// Used when the condition is registered and again wherever the list is reset, so that both places
// keep the same meaning. A partner marked as client, guest or both qualifies.
const char *kAllTypes = "(p.attr_client=1)or(p.attr_guest=1)";

void reopenList(TeFibDataSet &ds)
{
    // ApplyConditions runs while the dataset is closed, so the changed conditions are part of the
    // statement by the time Open executes it.
    ds.Close();
    ds.ApplyConditions();
    ds.Open();
}
} // namespace

// The grid shows four of these columns; the others travel with the dataset, which
// btClientCardClick hands to the card window. Left joins keep clients that have no table or no
// category.
QString ClientList::SelectSql()
{
    return "select p.id, p.name, p.parent_id, p.card_key, p.temp_key, p.pass_key, p.discount, "
           "p.discount_type,"
           " p.discount_stop_at, p.fixed_discount, p.credit_limit, p.address, p.contacts, p.notes, p.gender,"
           " p.email, p.birthday, p.date_term, p.attr_client, p.attr_guest, p.attributes, p.post_id, "
           "p.table_id,"
           " t.name as table_name, c.name as client_category from dict_partners p"
           " left join dict_tables t on t.id=p.table_id left join dict_partners c on c.id=p.parent_id"
           " order by p.name";
}

// Call this once the select is set and before any of the setters below, since they look the
// conditions up by name. It does not open the dataset.
void ClientList::SetupConditions(TeFibDataSet &ds)
{
    ds.Conditions.Clear();
    // A client whose date_term is today still passes, and so does one without a date, because
    // coalesce puts today in its place. Bit 0 of attributes hides a row: 3 gives bin_and 1 and is
    // left out, 2 gives 0 and is kept, and null counts as 0. A category of 0 lifts the category
    // test; another value asks check_parent_partner about the client's parent_id.
    ds.Conditions.Add(
        "base",
        "(coalesce(p.date_term,current_date)>=current_date) and (bin_and(coalesce(p.attributes,0),1)=0)"
        " and ((cast(:category as integer)=0) or exists(select 1 from"
        " check_parent_partner(cast(:category as integer), p.parent_id) k where k.ok<>0))",
        true);
    ds.Conditions.Add("on_partner_type", kAllTypes, true);
    // Registered switched off, since an empty search field should not restrict the list. SetName
    // and SetCard turn these two on when there is text, and with both on a client has to match
    // both.
    ds.Conditions.Add("on_name", "upper(p.name) starting with upper(:name)", false);
    ds.Conditions.Add("on_card", "p.card_key starting with :card", false);
    ds.ApplyConditions();
    // The parameter occurs in the base condition, not in the select itself, so it is set after
    // ApplyConditions has added that text. Zero makes the first opening show clients of every
    // category.
    ds.ParamByName("category")->setValue(0);
}

// Blank text, including text of spaces alone, turns the condition off and brings the full list
// back. Otherwise the text matches the start of the name, regardless of case. A database error
// goes to the caller, which is why the text handlers below catch it.
void ClientList::SetName(TeFibDataSet &ds, const QString &text)
{
    const QString t = text.trimmed();
    ds.Close();
    ds.Conditions.ByName("on_name").Enabled = !t.isEmpty();
    ds.ApplyConditions();
    // The :name parameter exists only in the on_name condition, so it is set just when that
    // condition is enabled.
    if (!t.isEmpty())
        ds.ParamByName("name")->setValue(t);
    ds.Open();
}

// Works as SetName does, but the start of the card key is compared exactly, with case taken into
// account.
void ClientList::SetCard(TeFibDataSet &ds, const QString &text)
{
    const QString t = text.trimmed();
    ds.Close();
    ds.Conditions.ByName("on_card").Enabled = !t.isEmpty();
    ds.ApplyConditions();
    if (!t.isEmpty())
        ds.ParamByName("card")->setValue(t);
    ds.Open();
}

// The base condition stays enabled, so a new parameter value is enough and the conditions need not
// be applied again. Pass 0 for no restriction.
void ClientList::SetCategory(TeFibDataSet &ds, int categoryId)
{
    ds.Close();
    ds.ParamByName("category")->setValue(categoryId);
    ds.Open();
}

TDictDescriptor TDictClientsFrm::Descriptor()
{
    TDictDescriptor d;
    d.className = "TDictClientsFrm";
    d.globalName = "DictClientsFrm";
    d.caption = "Список клиентов";
    d.controlName = "grDictClients";
    d.pickerId = 2;
    d.selectSql = ClientList::SelectSql();
    d.updateTable = "DICT_PARTNERS";
    d.generator = "GEN_ID_DICT_PARTNERS";
    TDictColumn card, name, cat, disc;
    card.field = "CARD_KEY";
    card.title = "Карта";
    card.width = 110;
    name.field = "NAME";
    name.title = "Клиент";
    name.width = 280;
    name.editAttr = EditAttr::Required;
    cat.field = "CLIENT_CATEGORY";
    cat.title = "Категория";
    cat.width = 160;
    cat.editAttr = EditAttr::Lookup;
    // The grid shows the category's name, but the choice is stored in PARENT_ID. A category is
    // itself a row of dict_partners, as the join in SelectSql shows.
    cat.sourceField = "PARENT_ID";
    cat.refTable = "DICT_PARTNERS";
    cat.refObjId = 17;
    disc.field = "DISCOUNT";
    disc.title = "Скидка";
    disc.width = 70;
    d.columns = {card, name, cat, disc};
    d.rightsReadOnly = true;
    // Marks the row as a client before it is posted. An edited guest therefore becomes a client
    // too, and keeps attr_guest, which the statements set in the constructor do not write.
    d.beforePost = [](TeFibDataSet &ds) { ds.FieldByName("ATTR_CLIENT")->setValue(1); };
    return d;
}

TDictClientsFrm::TDictClientsFrm(QWidget *parent) : TDictFrm(Descriptor(), parent)
{
    resize(800, 740);
    // the list's statements write only the columns the grid edits
    m_ds->UpdateSQL = "update dict_partners set name=:name, card_key=:card_key, parent_id=:parent_id,"
                      " discount=:discount, attr_client=1 where id=:old_id";
    // attr_client 1 makes the new row meet the on_partner_type condition, so it is not dropped by
    // that test when the list is reopened.
    m_ds->InsertSQL = "insert into dict_partners (id, name, card_key, parent_id, discount, attr_client,"
                      " partner_type) values (:id, :name, :card_key, :parent_id, :discount, 1, 3)";
    ClientList::SetupConditions(*m_ds);
    // The list takes the discount the card takes, and no other.
    m_grid->OnTestVal = [](TeDBGrid *, const QString &field, const QVariant &v) {
        // Other columns pass untested, and an empty discount is allowed.
        if (field.compare(QLatin1String("DISCOUNT"), Qt::CaseInsensitive) != 0 || v.isNull() ||
            v.toString().trimmed().isEmpty())
            return true;
        bool ok = false;
        const double d = v.toDouble(&ok);
        // Both ends are allowed: 0 and 100 pass, 100.5 and -1 are refused. Text that is not a
        // number leaves ok false and is refused as well.
        if (ok && d >= 0 && d <= 100)
            return true;
        ShowError(QStringLiteral("Скидка должна быть от 0 до 100 %"));
        return false;
    };
    // A card typed or pasted in the list is the card a client logs his account on: one another client or an
    // employee holds is refused, as the card window refuses it.
    m_grid->OnEndEdit = [this](TeDBGrid *, const QString &, bool &isModify) {
        // An edit that changed nothing is let through without a query.
        if (!isModify)
            return true;
        QString holder;
        try {
            // The row's own id goes along with the card so that the holder can be told apart from
            // the client being edited. An empty result means nobody else has the card.
            holder = TPartnerCard::CardHolder(m_ds->FieldByName("CARD_KEY")->value().toString(),
                                              m_ds->FieldByName("ID")->value().toInt());
        } catch (const EAppError &e) {
            // If the check could not be made, the edit is refused, since it is not known whether
            // the card is free.
            ShowAppError(e);
            return false;
        }
        if (holder.isEmpty())
            return true;
        ShowError(TPartnerCard::CardTakenText(holder));
        return false;
    };
    // The base window must have given m_body a box layout, because the cast does not check it. The
    // category row goes in at the top and pnBottom is added at the end, with the base window's own
    // widgets between them.
    auto *body = static_cast<QBoxLayout *>(m_body->layout());

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel("Категория клиентов", m_body));
    edClientCateg = new TeEdit(m_body);
    edClientCateg->setObjectName("edClientCateg");
    edClientCateg->EditAttr = EditAttr::Lookup | EditAttr::RefWindow;
    edClientCateg->Style = TeEdit::esEllipsis;
    edClientCateg->RefDescr.TableName = "DICT_PARTNERS";
    edClientCateg->RefDescr.KeyFields = "ID";
    edClientCateg->RefDescr.ResultField = "NAME";
    edClientCateg->RefDescr.RefObjId = 17;
    edClientCateg->Loaded();
    top->addWidget(edClientCateg, 1);
    btClear = new QPushButton("показать все", m_body);
    btClear->setObjectName("btClear");
    top->addWidget(btClear);
    body->insertLayout(0, top);
    connect(edClientCateg, &QLineEdit::textChanged, this, [this] {
        // The filter uses the key of the chosen category, not the text shown, so KeyValue must
        // already be up to date when the text changes. An empty key counts as 0, meaning no
        // restriction.
        const QString key = edClientCateg->RefDescr.KeyValue;
        try {
            ClientList::SetCategory(*m_ds, key.isEmpty() ? 0 : key.toInt());
        } catch (const EFIBError &e) {
            ShowDbError(e);
        }
    });
    connect(btClear, &QPushButton::clicked, this, [this] {
        // The key is reset before the text because clear fires textChanged, whose handler reads
        // KeyValue; in the other order it would filter by the old category once more.
        edClientCateg->RefDescr.KeyValue = "0";
        edClientCateg->clear();
        // clear sends no signal when the field is already empty, so the list is also reset
        // directly.
        ClientList::SetCategory(*m_ds, 0);
    });

    pnBottom = new QWidget(m_body);
    pnBottom->setObjectName("pnBottom");
    auto *bottom = new QVBoxLayout(pnBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    auto *fields = new QHBoxLayout;
    fields->addWidget(new QLabel("Ф.И.О.", pnBottom));
    edName = new QLineEdit(pnBottom);
    edName->setObjectName("edName");
    fields->addWidget(edName, 2);
    fields->addWidget(new QLabel("Карта", pnBottom));
    edCardNum = new QLineEdit(pnBottom);
    edCardNum->setObjectName("edCardNum");
    fields->addWidget(edCardNum, 1);
    btCard = new QPushButton("поиск по \nкарте", pnBottom);
    btCard->setObjectName("btCard");
    btPhoto = new QPushButton("фото", pnBottom);
    btPhoto->setObjectName("btPhoto");
    for (QPushButton *b : {btCard, btPhoto}) {
        b->setMinimumSize(90, 44);
        // Without keyboard focus, a press on these buttons leaves the cursor in the field being
        // typed in.
        b->setFocusPolicy(Qt::NoFocus);
        fields->addWidget(b);
    }
    bottom->addLayout(fields);
    auto *kb = new TeTouchKeyboard(pnBottom);
    kb->setObjectName("keyboard");
    kb->Target = edName;
    keyboard = kb;
    bottom->addWidget(kb, 1);
    body->addWidget(pnBottom);
    cbRestaurant = new QCheckBox("клиенты ресторана", m_body);
    cbAll = new QCheckBox("все", m_body);
    cbRestaurant->hide();
    cbAll->hide();
    cbAll->setChecked(true);
    // The keyboard types into whichever of the two fields had the focus last. Focus going
    // elsewhere, to the grid for example, leaves the target as it was.
    connect(qApp, &QApplication::focusChanged, this, [kb, this](QWidget *, QWidget *now) {
        if (now == edName || now == edCardNum)
            kb->Target = now;
    });
    connect(edName, &QLineEdit::textChanged, this, [this](const QString &t) {
        try {
            ClientList::SetName(*m_ds, t);
        } catch (const EFIBError &e) {
            ShowDbError(e);
        }
    });
    connect(edCardNum, &QLineEdit::textChanged, this, [this](const QString &t) {
        try {
            ClientList::SetCard(*m_ds, t);
        } catch (const EFIBError &e) {
            ShowDbError(e);
        }
    });
    connect(btCard, &QPushButton::clicked, this, &TDictClientsFrm::btCardClick);
    connect(btPhoto, &QPushButton::clicked, this, &TDictClientsFrm::btPhotoClick);

    btClientCard = addButton("btClientCard", "Карточка");
    connect(btClientCard, &QPushButton::clicked, this, &TDictClientsFrm::btClientCardClick);
}

void TDictClientsFrm::afterShow()
{
    // A Tag of 1 selects the administrator's look: smaller font, and no search panel or touch
    // keyboard. It has to be set before the window is shown, since it is read here.
    const bool admin = property("Tag").toInt() == 1;
    QFont f = m_grid->font();
    f.setPointSize(admin ? 10 : 12);
    m_grid->setFont(f);
    // The columns hold fonts of their own, so setting the grid's font alone would not reach them.
    for (int i = 0; i < m_grid->ColumnCount(); ++i)
        m_grid->Column(i)->Font = f;
    m_grid->RowHeight = admin ? 0 : 27;
    m_grid->LoadUserFonts();
    pnBottom->setVisible(!admin);
    // the name fields and the whole touch keyboard, its bottom row included
    pnBottom->setFixedHeight(admin ? 0 : std::max(260, pnBottom->minimumSizeHint().height()));
    m_ds->Conditions.ByName("on_partner_type").Value = kAllTypes;
    try {
        reopenList(*m_ds);
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
}

// Clears the mode on closing, so if the same window is shown again without a Tag it comes up in
// the touch layout.
void TDictClientsFrm::done(int r)
{
    setProperty("Tag", 0);
    TDictFrm::done(r);
}

void TDictClientsFrm::btClientCardClick()
{
    TClientCardFrm card(m_ds, 3, this);
    execDialog(&card);
    // Focus returns to the list so that work can go on from the keyboard after the card closes.
    m_grid->setFocus();
}

void TDictClientsFrm::btCardClick()
{
    const QString card = WorkstationHost().waitForCard();
    m_ds->Conditions.ByName("on_partner_type").Value = kAllTypes;
    // The blocker keeps setText from firing textChanged, which would run the same search a second
    // time. The search is made once, by the explicit call below.
    QSignalBlocker block(edCardNum);
    edCardNum->setText(card);
    try {
        // An empty card switches the card condition off. A name typed in edName still applies, so
        // the result has to match that too.
        ClientList::SetCard(*m_ds, card);
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
}

void TDictClientsFrm::btPhotoClick()
{
    // With no rows there is no client id to pass on.
    if (m_ds->IsEmpty())
        return;
    TClientPhotoFrm frm(m_ds->FieldByName("ID")->asInteger(), this);
    execDialog(&frm);
}

TDictDescriptor TDictEmployeesFrm::Descriptor()
{
    TDictDescriptor d;
    d.className = "TDictEmployeesFrm";
    d.globalName = "DictEmployeesFrm";
    d.caption = "Справочник сотрудников";
    d.controlName = "grEmployees";
    d.pickerId = 5;
    d.selectSql =
        "select p.id, p.name, p.post_id, p.date_term, p.card_key, p.attr_employee, ps.name as post_name"
        " from dict_partners p left join dict_posts ps on ps.id=p.post_id where p.attr_employee=1"
        " order by p.name";
    d.updateTable = "DICT_PARTNERS";
    d.generator = "GEN_ID_DICT_PARTNERS";
    // The select keeps rows with attr_employee 1, so the insert and the update both write that
    // flag; a new row without it would be missing from the list after a reopen. partner_type is 2
    // here, where the client list inserts 3.
    d.insertSql = "insert into dict_partners (id, name, post_id, attr_employee, partner_type)"
                  " values (:id, :name, :post_id, 1, 2)";
    d.updateSql = "update dict_partners set name=:name, post_id=:post_id, attr_employee=1 where id=:old_id";
    TDictColumn name, post;
    name.field = "NAME";
    name.title = "Фамилия, Имя, Отчество";
    name.width = 300;
    name.editAttr = EditAttr::Required;
    post.field = "POST_NAME";
    post.title = "Должность";
    post.width = 200;
    post.editAttr = EditAttr::Lookup | EditAttr::Required;
    // As in the client list, the name is shown and the id is stored, here in POST_ID.
    post.sourceField = "POST_ID";
    post.refTable = "DICT_POSTS";
    post.refObjId = 12;
    d.columns = {name, post};
    d.rightsReadOnly = d.bigFont = d.modalCancel = true;
    return d;
}

TDictEmployeesFrm::TDictEmployeesFrm(QWidget *parent) : TDictFrm(Descriptor(), parent)
{
    // employees still working: the filter "Работающие" stays on
    m_ds->Conditions.Add("on_active", "(p.date_term is null)or(p.date_term>'today')", true);
    // Puts the added condition into the statement. The comparison is strict: an employee whose
    // date_term is today is already left out, whereas the client list keeps such a row until
    // tomorrow.
    m_ds->ApplyConditions();
    btCard = addButton("btCard", "Карточка");
    connect(btCard, &QPushButton::clicked, this, &TDictEmployeesFrm::btCardClick);
}

void TDictEmployeesFrm::afterShow()
{
    // The card button follows the grid: when the list is read-only, the button is hidden.
    btCard->setVisible(!m_grid->ReadOnly);
}

void TDictEmployeesFrm::btCardClick()
{
    TClientCardFrm card(m_ds, 2, this);
    execDialog(&card);
    m_grid->setFocus();
}

std::function<int(QDialog *)> TClientPhotoFrm::ExecHook;

// The constructor just lays out the window and remembers the id; the name, photo and balance are
// read in showEvent, so they are fresh on each showing.
TClientPhotoFrm::TClientPhotoFrm(int clientId, QWidget *parent) : TeForm(parent), m_clientId(clientId)
{
    setObjectName("ClientPhotoFrm");
    setWindowTitle("Фото клиента");
    auto *root = new QVBoxLayout(this);
    lbName = new QLabel(this);
    lbName->setObjectName("lbName");
    QFont f = lbName->font();
    f.setPointSize(14);
    lbName->setFont(f);
    root->addWidget(lbName);
    imgPhoto = new QLabel(this);
    imgPhoto->setObjectName("imgPhoto");
    imgPhoto->setFixedSize(320, 240);
    imgPhoto->setFrameShape(QFrame::Box);
    root->addWidget(imgPhoto);
    lbCredit = new QLabel(this);
    lbCredit->setObjectName("lbCredit");
    root->addWidget(lbCredit);
    btClose = new QPushButton("Закрыть", this);
    btClose->setObjectName("btClose");
    btClose->setMinimumHeight(44);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btClose);
    root->addLayout(row);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    Loaded();
}

void TClientPhotoFrm::showEvent(QShowEvent *e)
{
    ShrinkToScreen(this);
    // Shown when creditText returns an empty string, so the balance line is not left without a
    // figure.
    QString credit = "0.0";
    try {
        const auto row = Db::SelectOne("select id, name, photo from dict_partners where id=:client",
                                       {{"client", m_clientId}});
        // Without a matching row the name and picture stay as they were, and the balance line is
        // still filled in below.
        if (row) {
            lbName->setText(row->value("name").toString());
            const QImage img = StoredPhotoImage(row->value("photo").toByteArray());
            // A missing or unreadable photo gives a null image; the label is then cleared, so that
            // no picture from an earlier showing remains.
            if (!img.isNull())
                imgPhoto->setPixmap(QPixmap::fromImage(img));
            else
                imgPhoto->clear();
        }
    } catch (const EFIBError &err) {
        ShowDbError(err);
    }
    const QString c = TPartnerCard::creditText(m_clientId, CurrentSession().CurrencyID);
    if (!c.isEmpty())
        credit = c;
    lbCredit->setText("депозит (+) / кредит (-): " + credit);
    TeForm::showEvent(e);
}
