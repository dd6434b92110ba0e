/*
 * Checks rights masks, the logon decision and the work day rule through tables of inputs and
 * expected results. The tests share no state and need no database. EXPECT_EQ lets the remaining
 * rows run after a failure, and the streamed inputs identify the failing row.
 */
#include "core/Session.h"

#include <gtest/gtest.h>

TEST(Rights, FixedSets)
{
    // The low half is full except for position 27, counting from 0.
    EXPECT_EQ(quint32(Rights::DatabaseAdmin), 0xF7FFFFFFu);
    EXPECT_EQ(quint32(Rights::DatabaseAdmin >> 32), 0x000EFFFFu);
    EXPECT_EQ(Rights::FirstRun, Rights::Bit(27) | Rights::Bit(49));
}

TEST(Rights, LogonDecision)
{
    using R = LogonRefusal;
    const quint64 cashier = Rights::Bit(1);
    // An empty list or "0" admits workstation 2, while "1;12" refuses it because items match
    // whole.
    struct Case {
        quint64 perms;
        QString wsList;
        int ws;
        R expected;
    } cases[] = {
        {cashier, "", 2, R::None},
        {cashier, "0", 2, R::None},
        {cashier, "1;12", 12, R::None},
        {cashier, "1;12", 2, R::Workstation},
        {0, "", 1, R::Rights},
        {Rights::Bit(27), "", 1, R::Rights},
        {Rights::Bit(27) | Rights::Bit(33), "", 1, R::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckLogonRights(c.perms, c.wsList, c.ws), c.expected) << c.wsList.toStdString() << c.perms;
}

TEST(WorkDay, CurrentDay)
{
    const QDate today(2026, 3, 10);
    auto at = [](QDate d, const char *t) { return QDateTime(d, QTime::fromString(t, "hh:mm")); };
    // Without a boundary, midnight ends the day; with "06:00", yesterday's day lasts through 05:59
    // and ends at 06:00 exactly.
    struct Case {
        QDateTime start, now;
        QString boundary;
        bool current;
    } cases[] = {
        {at(today, "08:00"), at(today, "23:59"), "", true},
        {at(today.addDays(-1), "23:50"), at(today, "00:10"), "", false},
        {at(today.addDays(-1), "10:00"), at(today, "05:59"), "06:00", true},
        {at(today.addDays(-1), "10:00"), at(today, "06:00"), "06:00", false},
        {at(today.addDays(-2), "10:00"), at(today, "05:00"), "06:00", false},
        {at(today.addDays(-1), "10:00"), at(today, "10:00"), "6:00", false}, // a time, not a text
        {at(today.addDays(-1), "10:00"), at(today, "05:30"), "6:00", true},
        {at(today.addDays(-1), "10:00"), at(today, "05:30"), "junk", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsWorkDayCurrent(c.start, c.now, c.boundary), c.current)
            << c.now.toString().toStdString() << " " << c.boundary.toStdString();
}
