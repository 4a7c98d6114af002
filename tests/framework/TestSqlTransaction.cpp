// Transactions on the main connection: nothing stays without Commit, transactions never nest, and
// the errors of a misuse.
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "EmTransaction.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using VelmoraTest::BackendTest;

namespace {

using VelmoraTest::ErrorOf;

// Checks how the scoped transaction object and the connection beneath it share one transaction
// state. Each test starts from an empty table, writes rows through ordinary queries and counts
// them to see what a commit, a rollback or the end of a scope has left. The scoped object answers
// false when a transaction is already running, while the connection throws. The last test runs
// without the fixture, since it needs the main connection to be absent.
class SqlTransaction : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped())
            return;
        Db().Exec(QStringLiteral("CREATE TABLE TLAVORO (ID INTEGER PRIMARY KEY, SNOME VARCHAR(20))"));
    }
    // The name is fixed and only the key varies, so inserting the same ID twice is a simple way to
    // force a database error.
    void Insert(int id) {
        TEmSQLQuery q;
        q.SetSQL(QStringLiteral("INSERT INTO TLAVORO (ID, SNOME) VALUES (:ID, 'x')"));
        q.ParamByName(QStringLiteral("ID")).SetAsInteger(id);
        q.ExecSQL();
    }
    int Rows() { return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TLAVORO")).toInt(); }
};

TEST_P(SqlTransaction, WithoutCommitNothingStays) {
    {
        TEmTransaction tr;
        ASSERT_TRUE(tr.StartTransaction());
        Insert(1);
        Insert(2);
        EXPECT_EQ(Rows(), 2) << "the unit of work sees its own rows";
    }  // leaves the scope uncommitted
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(Db().Connection().InTransaction());

    // An exception leaving the scope rolls back as well.
    EXPECT_THROW(
        {
            TEmTransaction tr;
            ASSERT_TRUE(tr.StartTransaction());
            Insert(3);
            Insert(3);  // duplicate key
        },
        EEmError);
    // Neither the duplicate nor the first, valid row 3 may stay.
    EXPECT_EQ(Rows(), 0);

    TEmTransaction tr;
    ASSERT_TRUE(tr.StartTransaction());
    Insert(4);
    // An explicit rollback takes effect at once, before the object leaves its scope.
    tr.Rollback();
    EXPECT_FALSE(tr.Active());
    EXPECT_EQ(Rows(), 0);
}

TEST_P(SqlTransaction, CommitKeepsRowsAndTransactionsNeverNest) {
    TEmTransaction outer;
    ASSERT_TRUE(outer.StartTransaction());
    EXPECT_TRUE(Db().Connection().InTransaction());
    {
        TEmTransaction inner;
        // A refused start is reported by the return value, and inner stays inactive. Its row joins
        // the transaction of outer.
        EXPECT_FALSE(inner.StartTransaction());
        EXPECT_FALSE(inner.Active());
        Insert(1);
    }  // the inner scope did not start anything, so it rolls nothing back
    // A second start on the same object is refused too, without ending the transaction it already
    // holds.
    EXPECT_FALSE(outer.StartTransaction());
    EXPECT_TRUE(Db().Connection().InTransaction());
    outer.Commit();
    EXPECT_FALSE(outer.Active());
    EXPECT_FALSE(Db().Connection().InTransaction());
    // The row inserted in the inner scope was kept by the commit of outer.
    EXPECT_EQ(Rows(), 1);

    TEmTransaction next;
    EXPECT_TRUE(next.StartTransaction());
    next.Commit();
}

TEST_P(SqlTransaction, MisuseIsReported) {
    TEmTransaction tr;
    EXPECT_EQ(ErrorOf([&] { tr.Commit(); }), QStringLiteral("Nessuna transazione avviata"));
    tr.Rollback();  // nothing to undo: no error
    TEmSQLConnection& c = Db().Connection();
    EXPECT_EQ(ErrorOf([&] { c.Commit(); }), QStringLiteral("Nessuna transazione attiva"));
    EXPECT_EQ(ErrorOf([&] { c.Savepoint(QStringLiteral("SP1")); }),
              QStringLiteral("Punto di salvataggio \"SP1\" non utilizzabile fuori da una transazione"));
    c.StartTransaction();
    // Called directly, the connection throws on a second start. The first transaction stays open
    // and needs the rollback below.
    EXPECT_EQ(ErrorOf([&] { c.StartTransaction(); }), QStringLiteral("Transazione già attiva"));
    c.Rollback();
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlTransaction, VELMORA_BACKENDS);

TEST(SqlTransactionNoConnection, StartingWithoutConnectionIsAnError) {
    // The main connection is global, so it is saved here and put back at the end for the tests
    // that follow.
    TEmSQLConnection* previous = EmMainConnection();
    SetEmMainConnection(nullptr);
    TEmTransaction tr;
    EXPECT_EQ(ErrorOf([&] { tr.StartTransaction(); }), QStringLiteral("Connessione al database non impostata"));
    SetEmMainConnection(previous);
}

}  // namespace
