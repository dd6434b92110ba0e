#pragma once

#include "core/eForms.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TeFibDataSet;

// The organisation card on the organisations window's dataset. Every edit marks it changed, so leaving it
// asks 1124.
class TPartnerCardFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TPartnerCardFrm(TeFibDataSet *ds, QWidget *parent = nullptr);
    QLineEdit *edName, *edAddress, *edContacts, *edOkpo;
    QPlainTextEdit *edNotes, *edBankDetails;
    QPushButton *btSave, *btNewCard, *btClose;
    bool isNewCard() const { return m_new; }
    bool isChanged() const { return m_changed; }
    bool SaveCard();
    bool canLeave();
    void btNewCardClick();

protected:
    void done(int r) override;

private:
    void clearFields();
    TeFibDataSet *m_ds;
    bool m_new = false;
    bool m_changed = false;
    bool m_filling = false;
};
