#pragma once

#include "core/eForms.h"

#include <QDateTime>
#include <QString>

class QPushButton;
class TeDBGrid;
class TeFibDataSet;
class TFibDatabase;

// Registration of employees' arrivals and departures by card, at the program's clock.
class TWorkTimeRegistry
{
public:
    enum Outcome { Ignored, NotEmployee, Arrived, Left };
    struct Result {
        Outcome outcome = Ignored;
        int employeeId = 0;
        QString name;
    };
    // db: the connection (null: the program's default database).
    explicit TWorkTimeRegistry(TFibDatabase *db = nullptr) : m_db(db) {}

    // An empty card is ignored; a card of no partner with a post is not an employee's. An open stay of the
    // employee since the start of yesterday is closed now, else a new stay opens now (with the session's
    // work day). Database errors raise EFIBError and write nothing.
    Result RegisterCard(const QString &card);
    // The start of yesterday at the program's clock (the registry lists stays from then on).
    static QDateTime periodStart();

private:
    TFibDatabase *m_db;
};

// The time sheet: the stays of yesterday and today; cards from any reader register arrivals and departures.
class TWorkTimeRegFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TWorkTimeRegFrm(QWidget *parent = nullptr);
    ~TWorkTimeRegFrm() override;

    TeDBGrid *grTabReg;
    TeFibDataSet *qrTabReg;
    QPushButton *btCard;
    QPushButton *btDel;
    QPushButton *btClose;

    // Registers a card, says what happened and refreshes the list.
    void RegisterCard(const QString &card);
    void CardHandle(const QString &card) { RegisterCard(card); }
    void btCardClick();
    void btDelClick();
    void reopen();
    // Whether the sheet may be edited: notes and deletion need RightPastPeriods.
    static bool editable();

protected:
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

public:
    // The notes cell's ellipsis: the on-screen keyboard edits the note; OK stores it.
    void editNotes();
};
