#pragma once

#include "core/eForms.h"
#include "sales/TimeReservState.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TeEdit;

// "Резерв столов": one table's reservations of one day and the entry of one of them.
class TTimeReservFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TTimeReservFrm(QWidget *parent = nullptr);

    // Set by the hall map before the window is shown.
    QDate date;
    int tableId = 0;

    QLabel *edDat, *edTable;
    QLineEdit *edHours, *edMinutes, *edCardNum, *edPersCnt, *edReserved4, *edNotes;
    TeEdit *edClient;
    QPushButton *btTsHUp, *btTsHDown, *btCard, *btClient, *btChClient, *btRes4Edit, *btNotesEdit, *btNew,
        *btSave, *btCreateCheck, *btClose;
    QTableWidget *Mn_Time_Reserv_gr;
    QLabel *img_new;

    int on_control = 0;
    bool new_card = true;
    bool processed = false;
    bool CardModified = false;

    // Reloads the list and the entry fields (the first row, or the row of that id).
    void EnhFormShow(int keepId = 0);
    void ShowReserv();
    void ClearReserv();
    void btNewClick();
    // Stores the entry; false when it was refused or the database failed (the entry stays in the fields).
    bool SaveCard();
    void btCreateCheckClick();
    void CardHandle(const QString &card);
    // "карта №": the card number on the digit pad; "клиент": a card read while the card window waits;
    // btChClient: the client chosen from the list (the card field takes the client's card).
    void btCardOkClick();
    void btCardReadClick();
    void btChClientClick();
    // The list's "Отмена" of a row, after 1159.
    void cancelRow(int row, bool cancelled);
    int currentClient() const;
    void setClient(int id);
    const TimeReserv::Reservation *currentReservation() const;

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QList<TimeReserv::Reservation> m_list;
    bool m_loading = false;
    bool askSaveChanges();
};
