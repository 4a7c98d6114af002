// Transactions on the main connection: the guard starts in its constructor, nothing stays without
// Commit, transactions never nest, and the errors of a misuse.
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "EmTransaction.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

using VelmoraTest::BackendTest;

namespace {

using VelmoraTest::ErrorOf;

// Runs each test once per engine on a fresh TLAVORO. The primary key on ID is what lets a test
// provoke a database error by inserting the same id twice.
class SqlTransaction : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip raised in the base SetUp returns only from that function, so it has to be checked
        // again here before the database is used.
        if (IsSkipped())
            return;
        Db().Exec(QStringLiteral("CREATE TABLE TLAVORO (ID INTEGER PRIMARY KEY, SNOME VARCHAR(20))"));
    }
    void Insert(int id) { Db().Insert("TLAVORO", {{"ID", id}, {"SNOME", QStringLiteral("x")}}); }
    // Counts through the main connection, so rows of a transaction still open there are included;
    // RowsSeenBy gives the committed view.
    int Rows() { return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TLAVORO")).toInt(); }

    // A second session on the same database: it sees only what is committed.
    std::unique_ptr<TEmSQLConnection> OtherSession() {
        TEmConnectionParams params = Db().Connection().Params();
        // On PostgreSQL the tables are looked up through the search path, so the second session
        // must be given the schema the main one is using; otherwise the unqualified name TLAVORO
        // could miss the table or find another one.
        if (Db().GetBackend() == VelmoraTest::Backend::PostgreSQL) {
            const QString schema = Db().Scalar(QStringLiteral("SELECT current_schema()")).toString();
            params = TEmConnectionParams::FromConnInfo(VelmoraTest::PostgresConnInfo() +
                                                       QStringLiteral(" options=-csearch_path=") + schema);
        }
        auto other = std::make_unique<TEmSQLConnection>();
        other->Open(params);
        return other;
    }
    static int RowsSeenBy(TEmSQLConnection& c) {
        TEmSQLQuery q(&c);
        q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM TLAVORO"));
        q.Open();
        const int rows = int(q.Field(0)->AsInteger());
        q.Close();
        return rows;
    }
};

TEST_P(SqlTransaction, TheConstructorStartsAndOnlyCommitMakesTheWritesVisible) {
    // Opened before the guard, so that the schema lookup on the main connection stays outside the
    // transaction under test.
    const auto other = OtherSession();
    TEmTransaction tr;
    EXPECT_TRUE(tr.Active());
    EXPECT_TRUE(Db().Connection().InTransaction());
    Insert(1);
    EXPECT_EQ(Rows(), 1) << "the unit of work sees its own rows";
    EXPECT_EQ(RowsSeenBy(*other), 0) << "nobody else does before the commit";
    tr.Commit();
    EXPECT_FALSE(tr.Active());
    EXPECT_FALSE(Db().Connection().InTransaction());
    EXPECT_EQ(RowsSeenBy(*other), 1);
}

TEST_P(SqlTransaction, LeavingTheScopeWithoutCommitRollsBack) {
    {
        TEmTransaction tr;
        Insert(1);
        Insert(2);
    }
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(Db().Connection().InTransaction());

    // The second Insert(3) throws, and unwinding destroys the guard before the exception is
    // caught. The first row 3 was written without error, so a count of 0 shows that the destructor
    // took it back.
    EXPECT_THROW(
        {
            TEmTransaction tr;
            Insert(3);
            Insert(3);  // duplicate key
        },
        EEmError);
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(Db().Connection().InTransaction());

    TEmTransaction tr;
    Insert(4);
    tr.Rollback();
    EXPECT_FALSE(tr.Active());
    EXPECT_EQ(Rows(), 0);
}

TEST_P(SqlTransaction, ASecondGuardIsRefusedAsBusyAndTheFirstGoesOn) {
    TEmTransaction outer;
    Insert(1);
    // The inner guard throws from its constructor, so its destructor does not run and cannot end
    // the outer transaction.
    EXPECT_EQ(ErrorOf([] { TEmTransaction inner; }), EEmTransactionBusy::Text());
    EXPECT_THROW(TEmTransaction(&Db().Connection()), EEmTransactionBusy);
    // The refused guards rolled nothing back on their way out.
    EXPECT_TRUE(outer.Active());
    EXPECT_TRUE(Db().Connection().InTransaction());
    Insert(2);
    outer.Commit();
    EXPECT_EQ(Rows(), 2);

    TEmTransaction next;  // the connection is free again
    next.Commit();
}

TEST_P(SqlTransaction, ARefusedCommitLeavesNothingAndAnInactiveGuard) {
    // The reference is checked only at COMMIT, on both engines.
    Db().Exec(QStringLiteral("CREATE TABLE TFIGLIO (ID INTEGER PRIMARY KEY, IPADRE INTEGER REFERENCES TLAVORO (ID) "
                             "DEFERRABLE INITIALLY DEFERRED)"));
    TEmTransaction tr;
    Insert(1);
    // TLAVORO holds only ID 1, so parent 99 does not exist. The deferred reference lets this
    // insert pass and makes the Commit below fail.
    Db().Insert("TFIGLIO", {{"ID", 1}, {"IPADRE", 99}});
    EXPECT_TRUE(ErrorOf([&] { tr.Commit(); }).startsWith(QStringLiteral("Errore del database: ")));
    EXPECT_FALSE(tr.Active());
    EXPECT_FALSE(Db().Connection().InTransaction()) << "a later unit of work must not commit these rows";
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TFIGLIO")).toInt(), 0);
    // The failed commit has already ended the unit of work, so a second try gets the guard's own
    // error and not the database's.
    EXPECT_EQ(ErrorOf([&] { tr.Commit(); }), QStringLiteral("Nessuna transazione avviata"));

    TEmTransaction next;
    Insert(2);
    next.Commit();
    // Only row 2 is counted; a total of 2 would mean that row 1 of the refused transaction had
    // been carried into this one.
    EXPECT_EQ(Rows(), 1);
}

TEST_P(SqlTransaction, MisuseIsReported) {
    {
        TEmTransaction tr;
        tr.Commit();
        EXPECT_EQ(ErrorOf([&] { tr.Commit(); }), QStringLiteral("Nessuna transazione avviata"));
        tr.Rollback();  // nothing to undo: no error
    }
    {
        TEmTransaction tr;
        tr.Rollback();
        EXPECT_EQ(ErrorOf([&] { tr.Commit(); }), QStringLiteral("Nessuna transazione avviata"));
    }
    TEmSQLConnection& c = Db().Connection();
    // Called on the connection itself, the error says "attiva"; the guard's own message above says
    // "avviata".
    EXPECT_EQ(ErrorOf([&] { c.Commit(); }), QStringLiteral("Nessuna transazione attiva"));
    EXPECT_EQ(ErrorOf([&] { c.Savepoint(QStringLiteral("SP1")); }),
              QStringLiteral("Punto di salvataggio \"SP1\" non utilizzabile fuori da una transazione"));
    // No guard owns this transaction, so nothing would end it at scope exit: the refused second
    // start leaves it open and the explicit Rollback below must close it.
    c.StartTransaction();
    EXPECT_EQ(ErrorOf([&] { c.StartTransaction(); }), EEmTransactionBusy::Text());
    c.Rollback();
}

// A guard outliving its connection must not fall back to the main connection: there it would
// commit a unit of work that is not its own.
TEST_P(SqlTransaction, AGuardWhoseConnectionIsGoneCommitsNothingElsewhere) {
    // A separate SQLite file on both engines: the test only needs a connection that is not the
    // main one. Transactions are exclusive per connection, so both guards can be active together.
    auto other = std::make_unique<TEmSQLConnection>();
    other->OpenSQLite(Db().Root().FilePath(QStringLiteral("usr/daz/altro.sqlite")));
    TEmTransaction main;
    Insert(1);
    TEmTransaction orphan(other.get());
    other.reset();
    EXPECT_EQ(ErrorOf([&] { orphan.Commit(); }), QStringLiteral("Connessione al database non impostata"));
    EXPECT_FALSE(orphan.Active());
    EXPECT_TRUE(Db().Connection().InTransaction());
    main.Rollback();
    // Row 1 disappears with main's rollback, which proves that the orphan's Commit had not written
    // it.
    EXPECT_EQ(Rows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlTransaction, VELMORA_BACKENDS);

TEST(SqlTransactionNoConnection, StartingWithoutAnOpenConnectionIsAnError) {
    // The main connection is global state, so it is put back before the test ends. The check in
    // between is an EXPECT, which lets the function go on to the restoring call even when it
    // fails.
    TEmSQLConnection* previous = EmMainConnection();
    SetEmMainConnection(nullptr);
    EXPECT_EQ(ErrorOf([] { TEmTransaction tr; }), QStringLiteral("Connessione al database non impostata"));
    SetEmMainConnection(previous);

    // An existing but closed connection gives a different error from a missing one.
    TEmSQLConnection closed;
    EXPECT_EQ(ErrorOf([&] { TEmTransaction tr(&closed); }), QStringLiteral("Connessione al database non aperta"));
}

}  // namespace
