// Every operation that opens a unit of work of its own refuses to run inside another one with the
// same busy text, writes nothing, and leaves the running unit of work usable. (The batch import
// reports it per employee: tests/import/TestMultiSelect.)
#include "CoreFixture.h"
#include "DazSchema.h"
#include "EmTransaction.h"
#include "VorDemoSchool.h"
#include "VorUDichiarazioni.h"

#include <functional>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Runs a table of callers through one test, once per backend. Each entry gets a fresh database,
// its optional prepare step, and then a running unit of work, inside which the call must throw
// EEmTransactionBusy. The running unit is committed next, and the optional unchanged check reads
// the database last. Preparation has to come before the running unit, because schema creation is
// itself one of the refused calls. A null prepare or unchanged is skipped.
struct BusyCaller {
    const char* name;
    std::function<void(TestDatabase&)> prepare;  // before the running unit of work starts
    std::function<void(TestDatabase&)> call;     // must be refused
    std::function<void(TestDatabase&)> unchanged;
};

void Schema(TestDatabase& db) {
    DazSchema::CreateSchema(db.Connection(), SourcePath(QStringLiteral("data/sql/schema.sql")));
}

qint64 Count(TestDatabase& db, const QString& sql) { return db.Scalar(sql).toLongLong(); }

const BusyCaller kCallers[] = {
    {"guard", nullptr, [](TestDatabase&) { TEmTransaction second; }, nullptr},
    {"connection", nullptr, [](TestDatabase& db) { db.Connection().StartTransaction(); }, nullptr},
    {"schema creation", nullptr,
     [](TestDatabase& db) { Schema(db); },
     [](TestDatabase& db) { EXPECT_EQ(DazSchema::Inspect(db.Connection()), DazSchema::DatabaseKind::Empty); }},
    {"declaration deletion",
     [](TestDatabase& db) {
         // Employee 1 owns declaration 10, the row that DeleteDeclaration(10) would remove; a
         // count of 1 afterwards shows that it survived.
         Schema(db);
         db.Insert("TANA_ANAGRAFE",
                   {{"IANAID", 1}, {"SANACOGNOME", QStringLiteral("Rossi")}, {"SANANOME", QStringLiteral("Anna")}});
         db.Insert("TTFR_DIC", {{"ITFRID", 10},
                                {"IANAID", 1},
                                {"ITFR1_2", 1},
                                {"DTFRDAL", QDate(2024, 9, 1)},
                                {"DTFRAL", QDate(2025, 6, 30)},
                                {"LTFRCARTACEO", 0}});
     },
     [](TestDatabase&) { VorDichiarazioni::DeleteDeclaration(10); },
     [](TestDatabase& db) { EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC")), 1); }},
    {"demo school", [](TestDatabase& db) { Schema(db); },
     [](TestDatabase& db) { VorDemo::BuildDemoSchool(db.Connection()); },
     [](TestDatabase& db) { EXPECT_EQ(Count(db, QStringLiteral("SELECT COUNT(*) FROM TANA_ANAGRAFE")), 0); }},
};

class TransactionBusy : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the query source is not loaded and the test body does
        // not run for this backend.
        if (!BackendAvailable(GetParam()))
            GTEST_SKIP() << "PostgreSQL non disponibile (VELMORA_TEST_PG)";
        LoadQuerySource();
    }
};

TEST_P(TransactionBusy, EveryCallerRefusesWithTheOneTextAndTheRunningUnitGoesOn) {
    // Pins the wording itself once; the loop compares only against Text() and would not notice a
    // changed text.
    EXPECT_EQ(EEmTransactionBusy::Text(), QStringLiteral("Un'altra operazione è in corso sul database: riprovare al termine"));
    for (const BusyCaller& caller : kCallers) {
        SCOPED_TRACE(caller.name);
        TestDatabase db(GetParam());
        if (caller.prepare)
            caller.prepare(db);
        // Declared after db, so it is destroyed first, while the database still exists.
        TEmTransaction running;
        try {
            caller.call(db);
            ADD_FAILURE() << "not refused";
        } catch (const EEmTransactionBusy& e) {
            EXPECT_EQ(e.Message(), EEmTransactionBusy::Text());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "refused otherwise: " << e.what();
        }
        EXPECT_TRUE(running.Active());
        // The running unit was given no connection, so this ties it to the connection of the test
        // database.
        EXPECT_TRUE(db.Connection().InTransaction());
        // Committing before the unchanged check makes it stricter: anything a refused caller had
        // written in this unit would now be permanent and counted.
        EXPECT_NO_THROW(running.Commit());
        if (caller.unchanged)
            caller.unchanged(db);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, TransactionBusy, VELMORA_BACKENDS);

}  // namespace
