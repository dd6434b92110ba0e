#pragma once

#include "core/PrgSettings.h"
#include "core/Session.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "sales/CheckOperations.h"
#include "tests/support/TempDatabase.h"

#include <gtest/gtest.h>

// The demo venue: workstation 1 (wallet 1, price type 3); Ковалев Олег (id 22, waiter) and Петров Иван
// (id 20, administrator); table 2 in the main hall; borscht 101 (85), coffee 111 (40, whole quantities),
// billiards 141 (billed by the minute, time starts on insertion).

inline QVariant scalar(const QString &sql, const DbParams &p = {})
{
    const auto row = Db::SelectOne(sql, p);
    return row ? row->first() : QVariant();
}

// The waiter Ковалев Олег (id 22) logged on at workstation 1 with the new check choosing a table, in work day
// 7 opened at 08:00 on Wednesday 16 December 2026; the settings as first loaded.
inline TSession &StartWaitersDay()
{
    Settings::ResetSettingValues();
    Settings::WorkStationID = 1;
    Settings::NewCheckMode = QStringLiteral("TableChoice");
    TSession &s = CurrentSession();
    s = TSession();
    s.CurrentEmployeeID = 22;
    s.CurrentPermissions = 4294984265ull; // the waiter's post, without the card after the preliminary bill
    s.WalletID = 1;
    s.CurrencyID = 1;
    s.TypePriceID = 3;
    Db::Exec(QStringLiteral("insert into jrn_work_days (id, date_start, wallet_id) values (7, :d, 1)"),
             {{"d", QDateTime(QDate(2026, 12, 16), QTime(8, 0))}});
    s.WorkDayID = 7;
    return s;
}

struct Demo : ::testing::Test {
    TempDatabase db{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    // Wednesday noon: no time discount, the main price type.
    FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(12, 0))};
    ScopedClock scopedClock{&clock};
    TCheckOperations ops;
    int chosenTable = 2;
    QStringList cards;
    quint64 cardRights = 0;
    int refreshes = 0;

    void SetUp() override
    {
        TSession &s = StartWaitersDay();
        s.ret_serv = 133;
        ops.hooks.chooseTable = [this](int &t) {
            t = chosenTable;
            return chosenTable > 0;
        };
        ops.hooks.readCard = [this] { return cards.isEmpty() ? QString() : cards.takeFirst(); };
        ops.hooks.checkAdminAccess = [this](const QString &) {
            CurrentSession().AdminPermissions = cardRights;
        };
        QObject::connect(&ops, &TCheckOperations::refreshCheck, [this](QObject *) { ++refreshes; });
        ops.DefaultState();
    }
    void TearDown() override
    {
        CurrentSession() = TSession();
        Settings::ResetSettingValues();
    }

    int openCheck()
    {
        EXPECT_EQ(ops.NewCheck(), TCheckOperations::Result::Done);
        return ops.currentCheckId();
    }
    TCheckOperations::Result add(int assort, double cnt = 1)
    {
        TCheckOperations::AddItem item;
        item.assortId = assort;
        item.cnt = cnt;
        return ops.InsertRow(item);
    }
    TCheckOperations::Result change(double cnt)
    {
        TCheckOperations::AddItem item;
        item.cnt = cnt;
        item.changeMode = true;
        return ops.InsertRow(item);
    }
    QString lastText() const { return boxes.lastText(); }
};
