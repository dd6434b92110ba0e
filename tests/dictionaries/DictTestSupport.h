#pragma once

#include "core/Session.h"
#include "core/UiServices.h"
#include "core/eFibQuery.h"
#include "tests/support/TempDatabase.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

// The demo venue on a fresh embedded database, scripted message boxes and a session whose rights a test
// sets.
struct DictFixture : ::testing::Test {
    TempDatabase t{TempDatabase::SchemaAndDemo};
    ScriptedMessageBoxes boxes;
    ScopedMessageBoxes scopedBoxes{&boxes};
    quint64 savedRights = CurrentPermissions;

    DictFixture() { CurrentPermissions = Rights::DatabaseAdmin; }
    ~DictFixture() override { CurrentPermissions = savedRights; }

    // A value read on a second connection: what other workstations see.
    QVariant scalar(const QString &sql)
    {
        auto other = t.connect();
        TeFIBQuery q;
        q.setDatabase(other.get());
        q.setSQL(sql);
        q.AutoCommit = true;
        q.ExecQuery();
        return q.Eof() ? QVariant() : q.Fields(0)->value();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};
