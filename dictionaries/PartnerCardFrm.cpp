/*
 * Edits one organisation card directly on a dataset: the constructor copies the current row into
 * the editors, and SaveCard writes them back as an edit of that row or as an appended one. Two
 * flags steer this: m_new chooses between append and edit, and m_changed decides whether leaving
 * asks to save. Closing and starting a new card both pass through canLeave first.
 */
#include "dictionaries/PartnerCardFrm.h"

#include "core/DbErrorText.h"
#include "core/Messages.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

TPartnerCardFrm::TPartnerCardFrm(TeFibDataSet *ds, QWidget *parent) : TeForm(parent), m_ds(ds)
{
    setObjectName("PartnerCardFrm");
    setWindowTitle("Карточка организации");
    auto *root = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    root->addLayout(form);
    // Changing an editor's text from code emits textChanged as well, so m_filling has to be set
    // around each fill; without it a freshly opened card would already ask to be saved. A change
    // once noted stays noted.
    auto line = [&](QLineEdit *&ed, const char *name, const QString &label) {
        ed = new QLineEdit(this);
        ed->setObjectName(name);
        form->addRow(label, ed);
        connect(ed, &QLineEdit::textChanged, this, [this] { m_changed = m_changed || !m_filling; });
    };
    auto text = [&](QPlainTextEdit *&ed, const char *name, const QString &label) {
        ed = new QPlainTextEdit(this);
        ed->setObjectName(name);
        ed->setMaximumHeight(80);
        form->addRow(label, ed);
        connect(ed, &QPlainTextEdit::textChanged, this, [this] { m_changed = m_changed || !m_filling; });
    };
    line(edName, "edName", "Наименование");
    line(edAddress, "edAddress", "Адрес");
    line(edContacts, "edContacts", "Телефоны");
    text(edNotes, "edNotes", "Примечания");
    line(edOkpo, "edOkpo", "Идентификационный код");
    text(edBankDetails, "edBankDetails", "Банковские реквизиты");
    auto *buttons = new QHBoxLayout;
    root->addLayout(buttons);
    btSave = new QPushButton("Сохранить", this);
    btNewCard = new QPushButton("Новая", this);
    btClose = new QPushButton("Закрыть", this);
    btSave->setObjectName("btSave");
    btNewCard->setObjectName("btNewCard");
    btClose->setObjectName("btClose");
    buttons->addWidget(btSave);
    buttons->addWidget(btNewCard);
    buttons->addStretch(1);
    buttons->addWidget(btClose);
    connect(btSave, &QPushButton::clicked, this, [this] { SaveCard(); });
    connect(btNewCard, &QPushButton::clicked, this, &TPartnerCardFrm::btNewCardClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);

    // With no row to show, the window starts as a new card, and its first save appends.
    if (!m_ds->Active() || m_ds->IsEmpty()) {
        clearFields();
    } else {
        m_filling = true;
        edName->setText(m_ds->FieldByName("NAME")->asString());
        edAddress->setText(m_ds->FieldByName("ADDRESS")->asString());
        edContacts->setText(m_ds->FieldByName("CONTACTS")->asString());
        edNotes->setPlainText(m_ds->FieldByName("NOTES")->asString());
        edOkpo->setText(m_ds->FieldByName("OKPO")->asString());
        edBankDetails->setPlainText(m_ds->FieldByName("BANK_DETAILS")->asString());
        m_filling = false;
    }
    Loaded();
}

// Empties the editors and makes the next save append a row. The dataset itself is not touched
// until then.
void TPartnerCardFrm::clearFields()
{
    m_filling = true;
    for (QLineEdit *e : {edName, edAddress, edContacts, edOkpo})
        e->clear();
    edNotes->clear();
    edBankDetails->clear();
    m_filling = false;
    m_new = true;
    m_changed = false;
}

// Returns false when the database refuses the row. The editors and m_new are left as they were, so
// the user can correct the text and save again in the same mode.
bool TPartnerCardFrm::SaveCard()
{
    try {
        if (m_new)
            m_ds->Append();
        else
            m_ds->Edit();
        m_ds->FieldByName("NAME")->setValue(edName->text());
        m_ds->FieldByName("ADDRESS")->setValue(edAddress->text());
        m_ds->FieldByName("CONTACTS")->setValue(edContacts->text());
        m_ds->FieldByName("NOTES")->setValue(edNotes->toPlainText());
        m_ds->FieldByName("OKPO")->setValue(edOkpo->text());
        m_ds->FieldByName("BANK_DETAILS")->setValue(edBankDetails->toPlainText());
        m_ds->Post();
    } catch (const EFIBError &e) {
        // An append or edit that did not get through is cancelled, so the dataset does not stay in
        // an unfinished state with these values.
        if (m_ds->State() != TeFibDataSet::dsBrowse)
            m_ds->Cancel();
        ShowDbError(e);
        return false;
    }
    // After an append the card counts as existing, so saving a second time edits the current row
    // and does not add another.
    m_new = false;
    m_changed = false;
    return true;
}

bool TPartnerCardFrm::canLeave()
{
    if (!m_changed)
        return true;
    const auto answer =
        MessageBoxes().show(MsgKind::Question, GetMessageText(1124), windowTitle(),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // A failed save keeps the user on the card, as does Cancel; No leaves and gives up the typed
    // text.
    if (answer == QMessageBox::Yes)
        return SaveCard();
    return answer == QMessageBox::No;
}

// Asked before clearing, because clearing drops both the typed text and the change mark.
void TPartnerCardFrm::btNewCardClick()
{
    if (canLeave())
        clearFields();
}

// Asked for whatever result code comes in, since saving does not close this window. After a save
// nothing is marked as changed, so closing goes through without a question.
void TPartnerCardFrm::done(int r)
{
    if (!canLeave())
        return;
    TeForm::done(r);
}
