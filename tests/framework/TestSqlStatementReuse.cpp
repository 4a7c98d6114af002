// SQL data sets that run the same text again and again: a compiled statement is kept between
// runs, so what could go stale is checked here: a reopened or another connection, a statement
// that failed, a table dropped and created again, rows read while the same text runs again, and
// a commit right after reading.
#include "DateHelpers.h"
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "EmTransaction.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using VelmoraTest::BackendTest;
using VelmoraTest::ErrorOf;

namespace {

class SqlStatementReuse : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        Db().Exec(QStringLiteral("CREATE TABLE TRIGHE (ID INTEGER PRIMARY KEY, SNOME VARCHAR(20))"));
        Db().Insert("TRIGHE", {{"ID", 1}, {"SNOME", QStringLiteral("uno")}});
        Db().Insert("TRIGHE", {{"ID", 2}, {"SNOME", QStringLiteral("due")}});
    }

    // Builds a new query on each call, always with the same text, so two calls differ only in the
    // bound ID. A missing row gives the marker "<nessuna>", which no test stores as a name, so it
    // cannot be mistaken for an empty one.
    static QString NameOf(qint64 id, TEmSQLConnection* connection = nullptr) {
        TEmSQLQuery q(connection);
        q.SetSQL(QStringLiteral("SELECT SNOME FROM TRIGHE WHERE ID = :ID"));
        q.ParamByName(QStringLiteral("ID")).SetAsInteger(id);
        q.Open();
        return q.IsEmpty() ? QStringLiteral("<nessuna>") : q.FieldByName(QStringLiteral("SNOME"))->AsString();
    }

    // The same INSERT text each call: its reuse by the SQL layer is what these tests watch.
    static int Insert(qint64 id, const QString& name) {
        TEmSQLQuery q;
        q.SetSQL(QStringLiteral("INSERT INTO TRIGHE (ID, SNOME) VALUES (:ID, :SNOME)"));
        q.ParamByName(QStringLiteral("ID")).SetAsInteger(id);
        q.ParamByName(QStringLiteral("SNOME")).SetAsString(name);
        return q.ExecSQL();
    }
};

TEST_P(SqlStatementReuse, EachRunBindsItsOwnValues) {
    EXPECT_EQ(NameOf(1), QStringLiteral("uno"));
    // If the value bound by the first run were kept, this would read "uno" again.
    EXPECT_EQ(NameOf(2), QStringLiteral("due"));
    // A run without rows must not show the row left by the run before it.
    EXPECT_EQ(NameOf(3), QStringLiteral("<nessuna>"));
    EXPECT_EQ(Insert(3, QStringLiteral("tre")), 1);
    // The select that just found nothing must now see the new row, so an empty result may not be
    // remembered either.
    EXPECT_EQ(NameOf(3), QStringLiteral("tre"));
}

TEST_P(SqlStatementReuse, AFailedRunLeavesTheNextOneWorking) {
    // ID 1 is already in the table, so the primary key refuses the row after the values have been
    // bound. The next insert uses the same text and must start from a usable statement.
    const QString error = ErrorOf([] { Insert(1, QStringLiteral("doppio")); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Errore del database: "))) << error.toStdString();
    EXPECT_EQ(Insert(4, QStringLiteral("quattro")), 1);
    EXPECT_EQ(NameOf(4), QStringLiteral("quattro"));
    // The refused insert must not have replaced the name of the row it clashed with.
    EXPECT_EQ(NameOf(1), QStringLiteral("uno"));
}

TEST_P(SqlStatementReuse, ATableDroppedAndCreatedAgainIsReadAfresh) {
    EXPECT_EQ(NameOf(1), QStringLiteral("uno"));
    Db().Exec(QStringLiteral("DROP TABLE TRIGHE"));
    EXPECT_TRUE(ErrorOf([] { NameOf(1); }).startsWith(QStringLiteral("Errore del database: ")));
    Db().Exec(QStringLiteral("CREATE TABLE TRIGHE (ID INTEGER PRIMARY KEY, SNOTA VARCHAR(5), SNOME VARCHAR(20))"));
    Db().Insert("TRIGHE", {{"ID", 1}, {"SNOTA", QStringLiteral("x")}, {"SNOME", QStringLiteral("nuovo")}});
    EXPECT_EQ(NameOf(1), QStringLiteral("nuovo"));
}

TEST_P(SqlStatementReuse, TheSameTextRunsAgainWhileItsRowsAreDelivered) {
    TEmSQLQuery outer;
    outer.SetSQL(QStringLiteral("SELECT SNOME FROM TRIGHE WHERE ID = :ID"));
    outer.ParamByName(QStringLiteral("ID")).SetAsInteger(1);
    QString inner;
    // The callback runs inside outer.Open() and executes the identical text with ID 2. If both
    // queries used one statement at the same time, the inner run would rebind it and disturb the
    // rows of the outer one, which must still give "uno".
    outer.OnDataDelivery = [&inner](TEmClientDataSet&) { inner = NameOf(2); };
    outer.Open();
    EXPECT_EQ(outer.FieldByName(QStringLiteral("SNOME"))->AsString(), QStringLiteral("uno"));
    EXPECT_EQ(inner, QStringLiteral("due"));
}

TEST_P(SqlStatementReuse, ACommitRightAfterReadingSucceeds) {
    TEmTransaction tr;
    EXPECT_EQ(Insert(5, QStringLiteral("cinque")), 1);
    EXPECT_EQ(NameOf(5), QStringLiteral("cinque"));
    tr.Commit();
    EXPECT_FALSE(Db().Connection().InTransaction());
    EXPECT_EQ(NameOf(5), QStringLiteral("cinque"));
}

TEST_P(SqlStatementReuse, ABatchWritesEachRowAsTheSqlDataSetWouldAndFailsAlike) {
    Db().Exec(QStringLiteral("CREATE TABLE TLOTTO (ID INTEGER PRIMARY KEY, FIMPORTO NUMERIC(18,4), DDATA DATE, "
                             "SNOME VARCHAR(20), LFLAG BOOLEAN)"));
    // The batch's own statement text, parsed for its names.
    const QString insert = QStringLiteral(
        "INSERT INTO TLOTTO (ID, FIMPORTO, DDATA, SNOME, LFLAG) VALUES (:ID, :FIMPORTO, :DDATA, :SNOME, :LFLAG)");
    {
        // Names() lists the parameters in the order of the text, and Execute takes its values by
        // position in that same order. The inner scope destroys the batch before the rows are read
        // back.
        TEmStatementBatch batch(Db().Connection(), insert);
        EXPECT_EQ(batch.Names(), (QStringList{"ID", "FIMPORTO", "DDATA", "SNOME", "LFLAG"}));
        // The amount uses all four decimals of NUMERIC(18,4), so a rounding or a detour through a
        // less exact type would show. The whole number 12 checks the case without decimals.
        const QVariant amount = QVariant::fromValue(Amount::Parse(QStringLiteral("1234.5678")));
        const QVariant whole = QVariant::fromValue(Amount::FromUnits(12));
        batch.Execute({qint64(1), amount, QDate(2024, 3, 15), QStringLiteral("àè €"), true});
        // Three values close to null: the zero date is expected back as NULL, while the empty text
        // and false must stay real values.
        batch.Execute({qint64(2), whole, EmDate::ZeroDate(), QStringLiteral(""), false});
        // An empty QVariant writes NULL, whatever the type of the column.
        batch.Execute({qint64(3), QVariant(), QVariant(), QVariant(), QVariant()});
        // A year of three digits must come back as the same date. ID 4 is left free for the second
        // batch below.
        batch.Execute({qint64(5), QVariant(), QDate(999, 12, 31), QVariant(), QVariant()});
    }
    TEmSQLQuery q;
    q.SetSQL(QStringLiteral("SELECT ID, FIMPORTO, DDATA, SNOME, LFLAG FROM TLOTTO ORDER BY ID"));
    q.Open();
    // Looks the field up on each call, so after q.Next() the same expression reads the new current
    // row. The rows come in the order 1, 2, 3, 5.
    const auto field = [&q](const char* name) { return q.FieldByName(QLatin1String(name)); };
    EXPECT_EQ(field("FIMPORTO")->AsAmount(), Amount::Parse(QStringLiteral("1234.5678")));
    EXPECT_EQ(field("DDATA")->AsDate(), QDate(2024, 3, 15));
    EXPECT_EQ(field("SNOME")->AsString(), QStringLiteral("àè €"));
    EXPECT_TRUE(field("LFLAG")->AsBoolean());
    q.Next();
    EXPECT_EQ(field("FIMPORTO")->AsAmount(), Amount::FromUnits(12));
    EXPECT_TRUE(field("DDATA")->IsNull());
    EXPECT_FALSE(field("SNOME")->IsNull());  // the empty text stays a text
    EXPECT_FALSE(field("LFLAG")->AsBoolean());
    q.Next();
    for (const char* name : {"FIMPORTO", "DDATA", "SNOME", "LFLAG"})
        EXPECT_TRUE(field(name)->IsNull()) << name;
    q.Next();
    EXPECT_EQ(field("DDATA")->AsDate(), QDate(999, 12, 31));
    q.Close();

    // A duplicate key: the same text the SQL data set gives, and the rows before it stay.
    TEmSQLQuery single;
    // The ordinary query runs the same insert with the existing key 1, and its message becomes the
    // text the batch must reproduce. Taking it at run time keeps the test free of the wording of
    // each engine.
    single.SetSQL(insert);
    single.ParamByName(QStringLiteral("ID")).SetAsInteger(1);
    const QString expected = ErrorOf([&] { single.ExecSQL(); });
    ASSERT_TRUE(expected.startsWith(QStringLiteral("Errore del database: "))) << expected.toStdString();
    TEmStatementBatch batch(Db().Connection(), insert);
    batch.Execute({qint64(4), QVariant(), QVariant(), QVariant(), QVariant()});
    EXPECT_EQ(ErrorOf([&] { batch.Execute({qint64(1), QVariant(), QVariant(), QVariant(), QVariant()}); }), expected);
    // Rows 1, 2, 3 and 5 from the first batch plus row 4 make five: the failed row adds nothing
    // and takes nothing away.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TLOTTO")).toInt(), 5);
    // Outside a transaction the rows after a failed one are written, with their own values.
    batch.Execute({qint64(6), QVariant(), QVariant(), QStringLiteral("sei"), QVariant()});
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SNOME FROM TLOTTO WHERE ID = 6")).toString(), QStringLiteral("sei"));
    // A text that does not compile (no such table) fails at once.
    EXPECT_TRUE(ErrorOf([&] { TEmStatementBatch(Db().Connection(), QStringLiteral("INSERT INTO TNESSUNA VALUES (:X)")); })
                    .startsWith(QStringLiteral("Errore del database: ")));
}

// The statement a batch compiled is kept for the next batch of the same text: each batch writes its
// own rows, a failed batch leaves the next one working, and a run of the same text while a batch
// holds the statement compiles its own.
TEST_P(SqlStatementReuse, ABatchAfterABatchOfTheSameTextWritesItsOwnRows) {
    Db().Exec(QStringLiteral("CREATE TABLE TLOTTO (ID INTEGER PRIMARY KEY, SNOME VARCHAR(20), DDATA DATE)"));
    const QString insert = QStringLiteral("INSERT INTO TLOTTO (ID, SNOME, DDATA) VALUES (:ID, :SNOME, :DDATA)");
    const auto rows = [] {
        QStringList out;
        TEmSQLQuery q;
        q.SetSQL(QStringLiteral("SELECT ID, SNOME, DDATA FROM TLOTTO ORDER BY ID"));
        q.Open();
        const auto text = [&q](const char* name) {
            const TEmField* field = q.FieldByName(QLatin1String(name));
            return field->IsNull() ? QStringLiteral("<null>") : field->AsString();
        };
        for (; !q.Eof(); q.Next())
            out << QStringLiteral("%1 %2 %3").arg(text("ID"), text("SNOME"), text("DDATA"));
        return out;
    };
    {
        TEmStatementBatch batch(Db().Connection(), insert);
        batch.Execute({qint64(1), QStringLiteral("uno"), QDate(2020, 1, 31)});
        batch.Execute({qint64(2), QStringLiteral("due"), QDate(2020, 2, 29)});
    }
    {
        // The second batch's last row leaves out values: nothing of the first batch's rows stays bound.
        TEmStatementBatch batch(Db().Connection(), insert);
        batch.Execute({qint64(3), QStringLiteral("tre"), QDate(2021, 3, 1)});
        batch.Execute({qint64(4)});
    }
    EXPECT_EQ(rows(), (QStringList{"1 uno 31/01/2020", "2 due 29/02/2020", "3 tre 01/03/2021", "4 <null> <null>"}));

    {
        TEmStatementBatch batch(Db().Connection(), insert);
        EXPECT_TRUE(ErrorOf([&] { batch.Execute({qint64(1), QStringLiteral("doppio"), QVariant()}); })
                        .startsWith(QStringLiteral("Errore del database: ")));
    }
    {
        TEmStatementBatch batch(Db().Connection(), insert);
        batch.Execute({qint64(5), QStringLiteral("cinque"), QDate(2022, 5, 5)});
        // The same text as a single statement while the batch holds the kept one.
        TEmSQLQuery single;
        single.SetSQL(insert);
        single.ParamByName(QStringLiteral("ID")).SetAsInteger(6);
        single.ParamByName(QStringLiteral("SNOME")).SetAsString(QStringLiteral("sei"));
        EXPECT_EQ(single.ExecSQL(), 1);
        // And a second batch of the text at the same time.
        TEmStatementBatch nested(Db().Connection(), insert);
        nested.Execute({qint64(7), QStringLiteral("sette"), QVariant()});
        batch.Execute({qint64(8), QStringLiteral("otto"), QVariant()});
    }
    EXPECT_EQ(rows().mid(4), (QStringList{"5 cinque 05/05/2022", "6 sei <null>", "7 sette <null>", "8 otto <null>"}));
}

// The batch binds values without the data set's conversions: amounts of every size and sign come
// back to the ten-thousandth, codes, long texts and accented ones as written.
TEST_P(SqlStatementReuse, ABatchKeepsEveryAmountAndTextExact) {
    Db().Exec(QStringLiteral("CREATE TABLE TLOTTO (ID INTEGER PRIMARY KEY, FIMPORTO NUMERIC(18,4), SNOME VARCHAR(200))"));
    const QStringList amounts = {"0.0001", "-0.0001", "0.01", "0.1", "-1234.5678", "99999.9999", "123456789012.3456",
                                 "-90071992547.0991", "90071992547.0993", "1000000", "-0.5"};
    const QStringList texts = {"S", "N", "àè €", QString(70, u'x'), QString(65, u'y') + QStringLiteral("é"), ""};
    {
        // The batch under test runs its own statement text.
        TEmStatementBatch batch(Db().Connection(),
                                QStringLiteral("INSERT INTO TLOTTO (ID, FIMPORTO, SNOME) VALUES (:ID, :FIMPORTO, :SNOME)"));
        for (int i = 0; i < amounts.size(); ++i)
            batch.Execute({qint64(i), QVariant::fromValue(Amount::Parse(amounts[i])), texts[i % texts.size()]});
    }
    TEmSQLQuery q;
    q.SetSQL(QStringLiteral("SELECT ID, FIMPORTO, SNOME FROM TLOTTO ORDER BY ID"));
    q.Open();
    for (int i = 0; i < amounts.size(); ++i, q.Next()) {
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.FieldByName(QStringLiteral("FIMPORTO"))->AsAmount(), Amount::Parse(amounts[i])) << amounts[i].toStdString();
        EXPECT_EQ(q.FieldByName(QStringLiteral("SNOME"))->AsString(), texts[i % texts.size()]) << i;
    }
}

// SQLite only: the test opens the same file twice.
TEST(SqlStatementReuseFile, AReopenedConnectionAndASecondOneReadTheirOwnFile) {
    VelmoraTest::TempRoot root;
    const QString first = root.FilePath(QStringLiteral("usr/daz/primo.sqlite"));
    const QString second = root.FilePath(QStringLiteral("usr/daz/secondo.sqlite"));
    TEmSQLConnection a;
    TEmSQLConnection b;
    a.OpenSQLite(first);
    b.OpenSQLite(second);
    for (auto [connection, name] : {std::pair{&a, "primo"}, std::pair{&b, "secondo"}}) {
        connection->Execute(QStringLiteral("CREATE TABLE TRIGHE (ID INTEGER PRIMARY KEY, SNOME VARCHAR(20))"));
        TEmRowWriter(connection).Insert("TRIGHE", {{"ID", 1}, {"SNOME", QString::fromLatin1(name)}});
    }
    auto read = [](TEmSQLConnection& connection) {
        TEmSQLQuery q(&connection);
        q.SetSQL(QStringLiteral("SELECT SNOME FROM TRIGHE WHERE ID = :ID"));
        q.ParamByName(QStringLiteral("ID")).SetAsInteger(1);
        q.Open();
        return q.FieldByName(QStringLiteral("SNOME"))->AsString();
    };
    EXPECT_EQ(read(a), QStringLiteral("primo"));
    EXPECT_EQ(read(b), QStringLiteral("secondo"));

    // The same connection object on the other file: the statement compiled for the first file
    // must not be run on the second.
    a.Close();
    EXPECT_EQ(ErrorOf([&] { read(a); }), QStringLiteral("Connessione al database non aperta"));
    a.OpenSQLite(second);
    b.Execute(QStringLiteral("UPDATE TRIGHE SET SNOME = 'cambiato' WHERE ID = 1"));
    EXPECT_EQ(read(a), QStringLiteral("cambiato"));
    a.Close();
    a.OpenSQLite(first);
    EXPECT_EQ(read(a), QStringLiteral("primo"));
}

// SQLite only: a batch whose connection closes under it fails plainly and is destroyed without
// touching the closed connection; after the reopening, batches of the same text write again.
TEST(SqlStatementReuseFile, ABatchOutlivingItsConnectionFailsAndTheReopenedOneWrites) {
    VelmoraTest::TempRoot root;
    const QString file = root.FilePath(QStringLiteral("usr/daz/lotto.sqlite"));
    TEmSQLConnection db;
    db.OpenSQLite(file);
    db.Execute(QStringLiteral("CREATE TABLE TLOTTO (ID INTEGER PRIMARY KEY, SNOME VARCHAR(20))"));
    const QString insert = QStringLiteral("INSERT INTO TLOTTO (ID, SNOME) VALUES (:ID, :SNOME)");
    const auto count = [&db] {
        TEmSQLQuery q(&db);
        q.SetSQL(QStringLiteral("SELECT COUNT(*) AS N FROM TLOTTO"));
        q.Open();
        return q.FieldByName(QStringLiteral("N"))->AsInteger();
    };
    {
        TEmStatementBatch batch(db, insert);
        batch.Execute({qint64(1), QStringLiteral("uno")});
        db.Close();
        EXPECT_EQ(ErrorOf([&] { batch.Execute({qint64(2), QStringLiteral("due")}); }),
                  QStringLiteral("Connessione al database non aperta"));
        db.OpenSQLite(file);
        // Opened again: the old statement was finalized with the old handle and stays unused.
        EXPECT_EQ(ErrorOf([&] { batch.Execute({qint64(2), QStringLiteral("due")}); }),
                  QStringLiteral("Connessione al database non aperta"));
        // Another batch of the same text on the reopened connection, while the dead one lives.
        TEmStatementBatch fresh(db, insert);
        fresh.Execute({qint64(3), QStringLiteral("tre")});
    }
    for (int round = 0; round < 2; ++round) {
        TEmStatementBatch batch(db, insert);
        batch.Execute({qint64(10 + round), QStringLiteral("dopo")});
    }
    EXPECT_EQ(count(), 4);
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlStatementReuse, VELMORA_BACKENDS);

}  // namespace
