/*
 * Shows the card of one client or employee, lets it be edited and writes it back. Each editor
 * passes its changes into the card object, which holds the values and does the loading and saving;
 * the window adds messages and brings the list it was opened from up to date. Filling runs the
 * other way, from card to editors, under the m_filling flag so that it does not count as typing.
 * The photo goes its own way: it is written to the database at once, apart from the card's save.
 * Starting a new card or closing first passes canLeave, which offers to save.
 */
#include "dictionaries/ClientCard.h"

#include "core/DbErrorText.h"
#include "core/Messages.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "core/eFibQuery.h"
#include "dictionaries/Photo.h"
#include "dictionaries/VideoForm.h"
#include "uikit/eEdit.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Replaces the file dialog when set; an empty path from either one means nothing was chosen.
std::function<QString()> TClientCardFrm::ChoosePhotoFile;
// Replaces running the camera window when set, and must return a dialog result code, as exec does.
std::function<int(QDialog *)> TClientCardFrm::ExecHook;

namespace
{
// A null or non-date value becomes an empty text, so an unset date leaves its editor blank.
QString dateText(const QVariant &v)
{
    const QDate d = v.toDate();
    return d.isValid() ? d.toString("dd.MM.yyyy") : QString();
}
// The reverse of dateText. A day that does not exist, such as 31.02.2024, gives an invalid date,
// which the caller has to test for.
QDate textDate(const QString &t)
{
    return QDate::fromString(t.trimmed(), "dd.MM.yyyy");
}
} // namespace

TClientCardFrm::TClientCardFrm(TeFibDataSet *list, int partnerType, QWidget *parent)
    : TeForm(parent), card(partnerType), m_list(list),
      m_readOnly(!Rights::Has(CurrentPermissions, Rights::Dictionaries))
{
    setObjectName("ClientCardFrm");
    setWindowTitle("Карточка");
    auto *root = new QHBoxLayout(this);
    auto *grid = new QGridLayout;
    root->addLayout(grid, 1);
    int row = 0;
    // The editors keep room for a date or a post's name; on a screen narrower than a till's the labels
    // wrap, so that it squeezes the labels, not the values.
    const bool narrow = AvailableScreenArea(this).width() < 1024;
    const int editorWidth = fontMetrics().horizontalAdvance(QStringLiteral("Администратор")) + 40;
    auto label = [&](const QString &text) {
        auto *l = new QLabel(text, this);
        l->setWordWrap(narrow);
        return l;
    };
    // Places a label and its editor on the current row without moving to the next one. The caller
    // advances row, so a call with col 0 followed by one with col 2 fills both halves of the same
    // row.
    auto line = [&](QLineEdit *&ed, const char *name, const QString &text, int col = 0) {
        ed = new QLineEdit(this);
        ed->setObjectName(name);
        ed->setMinimumWidth(editorWidth);
        grid->addWidget(label(text), row, col);
        grid->addWidget(ed, row, col + 1);
        return ed;
    };
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    line(edName, "edName", "Фамилия, Имя, Отчество");
    // The editor already sits in one cell; adding it again moves it, so that it spans columns 1 to
    // 3.
    grid->addWidget(edName, row++, 1, 1, 3);
    line(edAddress, "edAddress", "Адрес");
    grid->addWidget(edAddress, row++, 1, 1, 3);
    line(edContacts, "edContacts", "Телефоны");
    line(edEmail, "edEmail", "E-mail", 2);
    ++row;
    line(edNotes, "edNotes", "Примечания");
    grid->addWidget(edNotes, row++, 1, 1, 3);
    edGender = new QComboBox(this);
    edGender->setObjectName("edGender");
    edGender->setEditable(true);
    edGender->addItems({"", "мужской", "женский"});
    grid->addWidget(label("Пол"), row, 0);
    grid->addWidget(edGender, row, 1);
    line(edBirthday, "edBirthday", "Дата рождения", 2);
    // The mask has the same layout as the dd.MM.yyyy used by dateText and textDate, so the three
    // must change together.
    edBirthday->setInputMask("99.99.0000;_");
    ++row;
    line(edCardKey, "edCardKey", "Номер карты");
    line(edClosedAt, "edClosedAt", "Дата закрытия карты", 2);
    edClosedAt->setInputMask("99.99.0000;_");
    ++row;
    line(edPassKey, "edPassKey", "PIN-код");
    // the PIN is typed at log-on: never shown in the clear
    edPassKey->setEchoMode(QLineEdit::Password);
    lbPost = label("Должность");
    edPost = new TeEdit(this);
    edPost->setMinimumWidth(editorWidth);
    edPost->setObjectName("edPost");
    // The editor shows the post's NAME, while its ID is kept in RefDescr.KeyValue; that key is
    // what the card stores.
    edPost->EditAttr = EditAttr::Lookup | EditAttr::RefWindow;
    edPost->Style = TeEdit::esEllipsis;
    edPost->RefDescr.TableName = "DICT_POSTS";
    edPost->RefDescr.KeyFields = "ID";
    edPost->RefDescr.ResultField = "NAME";
    edPost->RefDescr.RefObjId = 12;
    edPost->Loaded();
    grid->addWidget(lbPost, row, 2);
    grid->addWidget(edPost, row++, 3);
    edDiscountType = new QComboBox(this);
    edDiscountType->setObjectName("edDiscountType");
    // The position in this list is the stored discount_type, 0 to 3, so entries must not be
    // reordered.
    edDiscountType->addItems({"", "накопительно", "бонусы", "безусловно"});
    grid->addWidget(label("Тип скидки"), row, 0);
    grid->addWidget(edDiscountType, row, 1);
    line(edDiscount, "edDiscount", "Скидка", 2);
    ++row;
    line(edDiscountStopAt, "edDiscountStopAt", "Действительна до");
    edDiscountStopAt->setInputMask("99.99.0000;_");
    line(edFixedDiscount, "edFixedDiscount", "Нижняя граница скидки", 2);
    ++row;
    line(edCreditLimit, "edCreditLimit", "Ограничение кредита");
    line(edCredit, "edCredit", "Депозит (+) / Кредит (-)", 2);
    // The balance is only shown here: the field is not bound to a card column, and ShowCard fills
    // it.
    edCredit->setReadOnly(true);
    ++row;
    grid->setRowStretch(row, 1);

    auto *side = new QVBoxLayout;
    root->addLayout(side);
    imgPhoto = new QLabel(this);
    imgPhoto->setObjectName("imgPhoto");
    // the photo is kept at 320 x 240 and shown smaller on a screen narrower than a till's
    imgPhoto->setFixedSize(narrow ? QSize(240, 180) : QSize(320, 240));
    imgPhoto->setFrameShape(QFrame::Box);
    imgPhoto->setAlignment(Qt::AlignCenter);
    side->addWidget(imgPhoto);
    auto *photoButtons = new QHBoxLayout;
    side->addLayout(photoButtons);
    auto button = [&](QPushButton *&b, const char *name, const QString &text, QBoxLayout *l) {
        b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setMinimumHeight(44);
        l->addWidget(b);
    };
    button(btLoadPhoto, "btLoadPhoto", "Загрузить", photoButtons);
    button(btMakePhoto, "btMakePhoto", "Фото", photoButtons);
    button(btClearPhoto, "btClearPhoto", "Очистить", photoButtons);
    side->addStretch(1);
    auto *cardButtons = new QHBoxLayout;
    side->addLayout(cardButtons);
    button(btSave, "btSave", "Сохранить", cardButtons);
    button(btNewCard, "btNewCard", "Новая", cardButtons);
    button(btClose, "btClose", "Закрыть", cardButtons);

    bind(edName, "name");
    bind(edAddress, "address");
    bind(edContacts, "contacts");
    bind(edEmail, "email");
    bind(edNotes, "notes");
    bind(edCardKey, "card_key");
    bind(edPassKey, "pass_key");
    bind(edDiscount, "discount");
    bind(edFixedDiscount, "fixed_discount");
    bind(edCreditLimit, "credit_limit");
    // Unlike the editors bound by bind, these listen to textChanged, which setText fires too;
    // without the m_filling test, filling the window would write every date back into the card.
    // 05.03.2024 is stored as a date, 31.02.2024 as the text itself.
    for (auto [ed, col] : {std::pair{edBirthday, "birthday"}, std::pair{edClosedAt, "date_term"},
                           std::pair{edDiscountStopAt, "discount_stop_at"}})
        connect(ed, &QLineEdit::textChanged, this, [this, ed = ed, col = col] {
            if (!m_filling) {
                // A text that is no date is kept as typed, so that saving names the field.
                const QDate d = textDate(ed->text());
                card.set(col, d.isValid() ? QVariant(d) : QVariant(ed->text()));
            }
        });
    connect(edGender, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (!m_filling)
            card.set("gender", t);
    });
    // A combo box with nothing selected reports index -1, which is stored as 0, the empty type.
    connect(edDiscountType, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_filling)
            card.set("discount_type", std::max(i, 0));
    });
    // The text only signals that the post changed; the value stored is the key behind it.
    connect(edPost, &QLineEdit::textChanged, this, [this] {
        if (!m_filling)
            card.set("post_id", edPost->RefDescr.KeyValue);
    });
    connect(btSave, &QPushButton::clicked, this, [this] { SaveCard(); });
    connect(btNewCard, &QPushButton::clicked, this, &TClientCardFrm::btNewCardClick);
    connect(btLoadPhoto, &QPushButton::clicked, this, &TClientCardFrm::btLoadPhotoClick);
    connect(btMakePhoto, &QPushButton::clicked, this, &TClientCardFrm::btMakePhotoClick);
    connect(btClearPhoto, &QPushButton::clicked, this, &TClientCardFrm::btClearPhotoClick);
    // reject ends in done, so the button gets the same question about unsaved changes as any other
    // way of closing.
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);

    const bool employee = partnerType == 2;
    lbPost->setVisible(employee);
    edPost->setVisible(employee);
    // Close stays enabled. The handlers test m_readOnly themselves as well, because a card reader
    // or a direct call does not go through these buttons.
    for (QPushButton *b : {btSave, btNewCard, btLoadPhoto, btMakePhoto, btClearPhoto})
        b->setEnabled(!m_readOnly);
    RegisterCardWindow(this, [this](const QString &c) { ProximityHandle(c); });
    if (m_list && m_list->Active() && !m_list->IsEmpty())
        ShowCard();
    else
        ClearCard();
    Loaded();
}

TClientCardFrm::~TClientCardFrm() = default;

// textEdited fires for the user's typing but not for setText, so these editors need no m_filling
// test. The column pointer is kept by the connection and must stay valid that long; string
// literals do.
void TClientCardFrm::bind(QLineEdit *ed, const char *column)
{
    connect(ed, &QLineEdit::textEdited, this, [this, column](const QString &t) { card.set(column, t); });
}

// Copies the card into the editors. Every setter that fires a change signal has to stay between
// the two m_filling lines, or an untouched card would look changed and canLeave would ask about
// it.
void TClientCardFrm::fillControls()
{
    m_filling = true;
    edName->setText(card.value("name"));
    edAddress->setText(card.value("address"));
    edContacts->setText(card.value("contacts"));
    edEmail->setText(card.value("email"));
    edNotes->setText(card.value("notes"));
    edGender->setCurrentText(card.value("gender"));
    edBirthday->setText(dateText(card.values.value("birthday")));
    edClosedAt->setText(dateText(card.values.value("date_term")));
    edDiscountStopAt->setText(dateText(card.values.value("discount_stop_at")));
    edCardKey->setText(card.value("card_key"));
    edPassKey->setText(card.value("pass_key"));
    // A stored type outside the list is brought to its nearest end: 7 selects entry 3.
    edDiscountType->setCurrentIndex(std::clamp(card.values.value("discount_type").toInt(), 0, 3));
    edDiscount->setText(card.value("discount"));
    edFixedDiscount->setText(card.value("fixed_discount"));
    edCreditLimit->setText(card.value("credit_limit"));
    // The key has to be set before Refresh, which looks up the name to show for it.
    edPost->RefDescr.KeyValue = card.value("post_id");
    edPost->Refresh();
    m_filling = false;
}

// Needs a current row in the list; the constructor checks for one before calling. The balance is
// read separately because it depends on the session's currency.
void TClientCardFrm::ShowCard()
{
    try {
        card.load(m_list->FieldByName("ID")->asInteger());
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    fillControls();
    showPhoto();
    const QString credit = TPartnerCard::creditText(card.id(), CurrentSession().CurrencyID);
    if (!credit.isEmpty())
        edCredit->setText(credit);
}

// Leaves an empty card that counts as new, so the photo handlers do nothing until it has been
// saved.
void TClientCardFrm::ClearCard()
{
    card.clear();
    fillControls();
    edCredit->clear();
    m_photo = QImage();
    imgPhoto->clear();
}

void TClientCardFrm::showPhoto()
{
    m_photo = QImage();
    imgPhoto->clear();
    if (card.isNew())
        return;
    try {
        const auto row =
            Db::SelectOne("select photo from dict_partners where id=" + QString::number(card.id()));
        if (row)
            m_photo = StoredPhotoImage(row->value("photo").toByteArray());
    } catch (const EAppError &) {
        // a picture that cannot be read is shown empty
    }
    // m_photo keeps the full size and only the label's copy is scaled. The proportions stay: a 300
    // x 600 picture in the 320 x 240 frame is drawn at 120 x 240.
    if (!m_photo.isNull())
        imgPhoto->setPixmap(
            QPixmap::fromImage(m_photo.scaled(imgPhoto->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool TClientCardFrm::SaveCard()
{
    if (m_readOnly)
        return false;
    try {
        if (const TPartnerCard::SaveResult r = card.save(); r != TPartnerCard::Saved) {
            ShowError(card.refusalText(r));
            return false;
        }
    } catch (const EFIBError &e) {
        ShowDbError(e);
        return false;
    } catch (const EAppError &e) {
        ShowAppError(e);
        return false;
    }
    // The card is already stored here, so a list that fails to refresh is reported but the result
    // stays true. Locate then puts the list on the saved card, which matters for a new one.
    if (m_list) {
        try {
            m_list->FullRefresh();
            m_list->Locate("ID", card.id());
        } catch (const EFIBError &e) {
            ShowDbError(e);
        }
    }
    return true;
}

// Takes a code from the card reader. Only the card number's editor is updated, so whatever else
// has been typed stays as it is.
void TClientCardFrm::ProximityHandle(const QString &c)
{
    if (m_readOnly)
        return;
    try {
        if (card.ProximityHandle(c)) {
            m_filling = true;
            edCardKey->setText(card.value("card_key"));
            m_filling = false;
        }
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
}

// Yes leaves only if the save succeeds, No leaves and drops the changes, and Cancel stays on the
// card.
bool TClientCardFrm::canLeave()
{
    if (!card.changed || m_readOnly)
        return true;
    const auto answer =
        MessageBoxes().show(MsgKind::Question, GetMessageText(1124), windowTitle(),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Yes)
        return SaveCard();
    return answer == QMessageBox::No;
}

void TClientCardFrm::btNewCardClick()
{
    if (canLeave())
        ClearCard();
}

void TClientCardFrm::storePhoto(const QImage &img)
{
    if (card.isNew())
        return;
    try {
        const QByteArray jpeg = StoredPhotoJpeg(img);
        // The update sets the same value however often it runs, so the unit may be run again after
        // a lost connection. An empty picture is stored as null.
        RunUnitOfWork(
            [&](TUnitOfWork &u) {
                u.Exec("update dict_partners set photo=:photo where id=" + QString::number(card.id()),
                       {{"photo", jpeg.isEmpty() ? QVariant() : QVariant(jpeg)}});
            },
            RerunWhenLost());
    } catch (const EFIBError &e) {
        ShowDbError(e);
    }
    // Reads the photo back from the database, so after a failed write the window shows what is
    // really stored.
    showPhoto();
}

void TClientCardFrm::btLoadPhotoClick()
{
    if (m_readOnly || card.isNew())
        return;
    const QString file =
        ChoosePhotoFile ? ChoosePhotoFile()
                        : QFileDialog::getOpenFileName(this, QString(), QString(), "JPEG Image File (*.jpg)");
    if (file.isEmpty())
        return;
    QImage img(file);
    if (img.isNull()) {
        ShowError("Файл не является изображением JPEG: " + file);
        return;
    }
    storePhoto(img);
}

void TClientCardFrm::btMakePhotoClick()
{
    if (m_readOnly || card.isNew())
        return;
    // Declared before the camera window, which holds a pointer to it, so that it outlives that
    // window.
    QImage shot;
    TVideoForm frm(&shot, this);
    const int r = ExecHook ? ExecHook(&frm) : frm.exec();
    if (r == QDialog::Accepted && !shot.isNull())
        storePhoto(shot);
}

void TClientCardFrm::btClearPhotoClick()
{
    if (m_readOnly || card.isNew())
        return;
    storePhoto(QImage());
}

// Returning without calling the base keeps the window open, with everything typed still in it.
void TClientCardFrm::done(int r)
{
    if (!canLeave())
        return;
    TeForm::done(r);
}
