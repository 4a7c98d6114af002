// The row writer: every value bound and read back as written on each engine, names refused unless
// they are upper-case identifiers, one statement kept per table and column list.
#include "Amount.h"
#include "EmExceptions.h"
#include "EmRowWriter.h"
#include "EmSQLQuery.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using VelmoraTest::BackendTest;
using VelmoraTest::ErrorOf;

namespace {

// Runs every test once per engine on an empty TRIGHE, whose columns cover integer, text, amount,
// date and timestamp. Tests write through a TEmRowWriter and read back through a query or the test
// database, so the writer is not checked against itself. ID is the primary key, which the
// failed-row test relies on to provoke an error.
class RowWriter : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip inside the base SetUp only returns from that function. Without this test the code
        // would go on to create a table for an engine that is not available.
        if (IsSkipped())
            return;
        Db().Exec(QStringLiteral("CREATE TABLE TRIGHE (ID INTEGER PRIMARY KEY, SNOME VARCHAR(60), "
                                 "FIMPORTO NUMERIC(18,4), DDATA DATE, DORA TIMESTAMP, ICONTO INTEGER)"));
    }
    qint64 Count() { return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TRIGHE")).toLongLong(); }
};

TEST_P(RowWriter, EveryKindOfValueIsStoredAsWritten) {
    // Spliced into the statement, this text would close the literal and the value list and then
    // drop the table. Bound as a value it comes back unchanged.
    const QString hostile = QStringLiteral("O'Brien'); DROP TABLE TRIGHE; --");
    TEmRowWriter w(Db().Connection());
    // The values sit at the edges of their types: four used decimals, a leap day, a time with
    // seconds, and the largest signed 32-bit integer.
    w.Insert("TRIGHE", {{"ID", 1},
                        {"SNOME", hostile},
                        {"FIMPORTO", QVariant::fromValue(Amount::Parse(u"1234.5678"))},
                        {"DDATA", QDate(2024, 2, 29)},
                        {"DORA", QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15))},
                        {"ICONTO", Q_INT64_C(2147483647)}});
    // Four kinds of missing value in one row: the null text is kept as '', while the zero date and
    // both invalid variants become NULL. The amount is the smallest negative step that
    // NUMERIC(18,4) can hold.
    w.Insert("TRIGHE", {{"ID", 2},
                        {"SNOME", QString()},  // a null text is the empty text
                        {"FIMPORTO", QVariant::fromValue(Amount::Parse(u"-0.0001"))},
                        {"DDATA", QDate(1899, 12, 30)},  // the zero date means none
                        {"DORA", QVariant()},
                        {"ICONTO", QVariant()}});
    // A shorter column list on the same writer needs a statement of its own beside the one used
    // for the first two rows.
    w.Insert("TRIGHE", {{"ID", 3}, {"FIMPORTO", QVariant::fromValue(Amount::FromUnits(24000))}});

    TEmSQLQuery q;
    q.SetSQL(QStringLiteral("SELECT ID, SNOME, FIMPORTO, DDATA, DORA, ICONTO FROM TRIGHE ORDER BY ID"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 3);
    // Looks the field up on the query's current record, so the same call gives the next row's
    // value after q.Next().
    auto f = [&q](const char* name) { return q.FieldByName(QString::fromLatin1(name)); };
    EXPECT_EQ(f("SNOME")->AsString(), hostile);
    EXPECT_EQ(f("FIMPORTO")->AsAmount(), Amount::Parse(u"1234.5678"));
    EXPECT_EQ(f("DDATA")->AsDate(), QDate(2024, 2, 29));
    EXPECT_EQ(f("DORA")->AsDateTime(), QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15)));
    EXPECT_EQ(f("ICONTO")->AsInteger(), Q_INT64_C(2147483647));
    q.Next();
    EXPECT_FALSE(f("SNOME")->IsNull());
    EXPECT_EQ(f("SNOME")->AsString(), QString());
    EXPECT_EQ(f("FIMPORTO")->AsAmount(), Amount::Parse(u"-0.0001"));
    EXPECT_TRUE(f("DDATA")->IsNull());
    EXPECT_TRUE(f("DORA")->IsNull());
    EXPECT_TRUE(f("ICONTO")->IsNull());
    q.Next();
    EXPECT_TRUE(f("SNOME")->IsNull());  // a column not given takes its default
    EXPECT_EQ(f("FIMPORTO")->AsAmount(), Amount::FromUnits(24000));

    // Dates are stored as the program stores them: ISO texts on SQLite, so that SQL compares them.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TRIGHE WHERE DDATA = '2024-02-29'")).toInt(), 1);
    // An exact comparison in SQL finds the row only if no digit was lost on the way in.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TRIGHE WHERE FIMPORTO = 1234.5678")).toInt(), 1);
}

// Each bad name must be reported with the offending text as given. A name starts with an
// upper-case letter, so 1TRIGHE and _ID are refused, while digits and underscores may follow, as
// in S_2.
TEST_P(RowWriter, NamesThatAreNotUpperCaseIdentifiersAreRefusedBeforeAnythingRuns) {
    TEmRowWriter w(Db().Connection());
    struct Case {
        QString table;
        // The values must be able to hold the same name twice, because the repeated column is one
        // of the refusals tested.
        TEmRowValues columns;
        QString error;
    };
    const Case cases[] = {
        {QStringLiteral("trighe"), {{"ID", 1}}, QStringLiteral("Nome di tabella non valido: \"trighe\"")},
        {QStringLiteral("TRIGHE; DROP TABLE TRIGHE"), {{"ID", 1}},
         QStringLiteral("Nome di tabella non valido: \"TRIGHE; DROP TABLE TRIGHE\"")},
        {QStringLiteral("\"TRIGHE\""), {{"ID", 1}}, QStringLiteral("Nome di tabella non valido: \"\"TRIGHE\"\"")},
        {QStringLiteral("1TRIGHE"), {{"ID", 1}}, QStringLiteral("Nome di tabella non valido: \"1TRIGHE\"")},
        {QString(), {{"ID", 1}}, QStringLiteral("Nome di tabella non valido: \"\"")},
        {QStringLiteral("TRIGHE"), {{"ID", 1}, {"SNOME) VALUES (2, 'x'); --", 0}},
         QStringLiteral("Nome di colonna non valido nella tabella TRIGHE: \"SNOME) VALUES (2, 'x'); --\"")},
        {QStringLiteral("TRIGHE"), {{"id", 1}}, QStringLiteral("Nome di colonna non valido nella tabella TRIGHE: \"id\"")},
        {QStringLiteral("TRIGHE"), {{"_ID", 1}}, QStringLiteral("Nome di colonna non valido nella tabella TRIGHE: \"_ID\"")},
        {QStringLiteral("TRIGHE"), {{"ID", 1}, {"ID", 2}}, QStringLiteral("Colonna ripetuta nella tabella TRIGHE: ID")},
        {QStringLiteral("TRIGHE"), {}, QStringLiteral("Nessuna colonna da scrivere nella tabella TRIGHE")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { w.Insert(c.table, c.columns); }), c.error) << c.table.toStdString();
    // Counting also proves that the table is still there after the names that contain DROP TABLE.
    EXPECT_EQ(Count(), 0);
    // The text the writer builds is itself under test here.
    EXPECT_EQ(TEmRowWriter::InsertText(QStringLiteral("TRIGHE"), {QStringLiteral("ID"), QStringLiteral("S_2")}),
              QStringLiteral("INSERT INTO TRIGHE (ID, S_2) VALUES (:ID, :S_2)"));
}

TEST_P(RowWriter, KeptStatementsServeManyRowsAndSurviveAFailedRow) {
    TEmRowWriter w(Db().Connection());
    // Fifty rows with one column list go through the same kept statement, each with newly bound
    // values.
    for (int id = 1; id <= 50; ++id)
        w.Insert("TRIGHE", {{"ID", id}, {"SNOME", QStringLiteral("riga %1").arg(id)}});
    // The same columns in the opposite order: values must follow their names, since reusing the
    // first statement by position would put the text into ID.
    w.Insert("TRIGHE", {{"SNOME", QStringLiteral("altre colonne")}, {"ID", 51}});
    // ID 7 is already taken by the loop, so the primary key refuses the row while the statement is
    // in use.
    EXPECT_TRUE(ErrorOf([&] { w.Insert("TRIGHE", {{"ID", 7}, {"SNOME", QStringLiteral("doppia")}}); })
                    .startsWith(QStringLiteral("Errore del database: ")));
    // Uses the column list that has just failed, so the kept statement must be ready for new
    // values after an error.
    w.Insert("TRIGHE", {{"ID", 52}, {"SNOME", QStringLiteral("dopo l'errore")}});
    // 50 from the loop, plus 51 and 52; the refused row adds nothing.
    EXPECT_EQ(Count(), 52);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SNOME FROM TRIGHE WHERE ID = 7")).toString(), QStringLiteral("riga 7"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SNOME FROM TRIGHE WHERE ID = 52")).toString(),
              QStringLiteral("dopo l'errore"));
}

TEST_P(RowWriter, WritesOnTheMainConnectionAndRefusesAConnectionThatIsGone) {
    TEmRowWriter main;
    main.Insert("TRIGHE", {{"ID", 1}});
    EXPECT_EQ(Count(), 1);

    auto other = std::make_unique<TEmSQLConnection>();
    // The writer is given a connection it does not own, which is destroyed before the first write.
    TEmRowWriter gone(other.get());
    other.reset();
    // The main connection has a TRIGHE table that would accept this row, so falling back to it
    // would show up as a second row in the count.
    EXPECT_EQ(ErrorOf([&] { gone.Insert("TRIGHE", {{"ID", 2}}); }),
              QStringLiteral("Connessione al database non impostata"));
    EXPECT_EQ(Count(), 1);
}

// TEST_P bodies run only through an instantiation; this one repeats them for every engine in the
// list.
INSTANTIATE_TEST_SUITE_P(Engines, RowWriter, VELMORA_BACKENDS);

}  // namespace
