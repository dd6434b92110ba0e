#pragma once

#include "core/eForms.h"
#include "dictionaries/PartnerCard.h"

#include <QImage>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TeEdit;
class TeFibDataSet;

// The card of a client (partner type 3) or an employee (2) on the current row of the list that opened it.
// Without RightDictionaries it opens read-only.
class TClientCardFrm : public TeForm
{
    Q_OBJECT
public:
    TClientCardFrm(TeFibDataSet *list, int partnerType, QWidget *parent = nullptr);
    ~TClientCardFrm() override;

    TPartnerCard card;
    QLineEdit *edName, *edAddress, *edContacts, *edEmail, *edNotes, *edBirthday, *edClosedAt, *edCardKey,
        *edPassKey, *edDiscount, *edDiscountStopAt, *edFixedDiscount, *edCreditLimit, *edCredit;
    QComboBox *edGender, *edDiscountType;
    TeEdit *edPost;
    QLabel *lbPost;
    QLabel *imgPhoto;
    QPushButton *btSave, *btNewCard, *btLoadPhoto, *btMakePhoto, *btClearPhoto, *btClose;

    bool readOnly() const { return m_readOnly; }
    QImage photo() const { return m_photo; }
    void ShowCard();
    void ClearCard();
    // Saves the card; false when refused (1150) or the database failed (shown).
    bool SaveCard();
    void ProximityHandle(const QString &card);
    // Whether the card may be left: asks 1124 when it changed (with the right to save).
    bool canLeave();
    void btNewCardClick();
    void btLoadPhotoClick();
    void btMakePhotoClick();
    void btClearPhotoClick();
    // Stores a picture as the card's photo (null: clears it) and shows it.
    void storePhoto(const QImage &img);

    // Tests choose the photo file and answer the camera window.
    static std::function<QString()> ChoosePhotoFile;
    static std::function<int(QDialog *)> ExecHook;

protected:
    void done(int r) override;

private:
    void fillControls();
    void showPhoto();
    void bind(QLineEdit *ed, const char *column);
    TeFibDataSet *m_list;
    QImage m_photo;
    bool m_readOnly;
    bool m_filling = false;
};
