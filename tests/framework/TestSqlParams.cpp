// Parameters of SQL statements: where ":NAME" is a parameter and where it is not, the text each
// driver receives, the parameter objects, and values bound (never spliced) on a real database.
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using VelmoraTest::BackendTest;

namespace {

using VelmoraTest::AmountValue;
using VelmoraTest::ErrorOf;

// One statement with what the parser must find in it and the text it must produce for each driver.
struct ParseCase {
    const char* label;
    const char* sql;
    // Every place where a parameter stands, in order and as spelled there, repeats included.
    QStringList occurrences;
    // The distinct parameters in order of first appearance, keeping the first spelling.
    QStringList names;
    const char* sqlite;      // text given to SQLite
    const char* postgres;    // text given to PostgreSQL
};

// SQLite gets one ? per occurrence, so a repeated name needs its value bound at each place.
// PostgreSQL gets numbers that point into the list of names, so a repeated name shares one:
// ":Anno, :B, :ANNO" becomes "?, ?, ?" or "$1, $2, $1".
TEST(SqlParamParsing, FindsParametersOnlyOutsideQuotesCommentsAndCasts) {
    // A name may start with a letter or an underscore but not a digit, so :1 stays as text. A
    // comment leaves one space behind, which keeps the words around it apart, and an unclosed
    // quote makes the rest of the statement literal.
    const ParseCase cases[] = {
        {"plain", "SELECT * FROM T WHERE A = :A AND B=:B_2", {"A", "B_2"}, {"A", "B_2"},
         "SELECT * FROM T WHERE A = ? AND B=?", "SELECT * FROM T WHERE A = $1 AND B=$2"},
        {"quoted text and name", "SELECT ':NO', \"COL:X\" FROM T WHERE A = :A", {"A"}, {"A"},
         "SELECT ':NO', \"COL:X\" FROM T WHERE A = ?", "SELECT ':NO', \"COL:X\" FROM T WHERE A = $1"},
        {"doubled quote stays inside", "WHERE S = 'it''s :X' AND B = :B", {"B"}, {"B"},
         "WHERE S = 'it''s :X' AND B = ?", "WHERE S = 'it''s :X' AND B = $1"},
        {"time literal", "WHERE H = '10:30' AND D = :D", {"D"}, {"D"},
         "WHERE H = '10:30' AND D = ?", "WHERE H = '10:30' AND D = $1"},
        {"comments removed", "SELECT A -- :C1 note\nFROM T /* :C2\n */ WHERE X = :X", {"X"}, {"X"},
         "SELECT A  \nFROM T   WHERE X = ?", "SELECT A  \nFROM T   WHERE X = $1"},
        {"casts", "SELECT :D::date, A::text FROM T", {"D"}, {"D"},
         "SELECT ?::date, A::text FROM T", "SELECT $1::date, A::text FROM T"},
        {"same name twice", "WHERE (F = :OLD_F OR (F IS NULL AND :OLD_F IS NULL))", {"OLD_F", "OLD_F"}, {"OLD_F"},
         "WHERE (F = ? OR (F IS NULL AND ? IS NULL))", "WHERE (F = $1 OR (F IS NULL AND $1 IS NULL))"},
        {"names compare without case", ":Anno, :B, :ANNO", {"Anno", "B", "ANNO"}, {"Anno", "B"},
         "?, ?, ?", "$1, $2, $1"},
        {"digits and underscores", "VALUES (:IMESID01, :_P2, :1, :X_Y_3)", {"IMESID01", "_P2", "X_Y_3"},
         {"IMESID01", "_P2", "X_Y_3"}, "VALUES (?, ?, :1, ?)", "VALUES ($1, $2, :1, $3)"},
        {"unterminated quote", "WHERE A = 'abc :X", {}, {}, "WHERE A = 'abc :X", "WHERE A = 'abc :X"},
        {"no parameters", "SELECT COUNT(*) FROM T", {}, {}, "SELECT COUNT(*) FROM T", "SELECT COUNT(*) FROM T"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.label);
        const TEmParsedSQL p = EmParseSQL(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.occurrences, c.occurrences);
        EXPECT_EQ(p.names, c.names);
        // Both texts come from the same parse, so the driver matters only when rendering.
        EXPECT_EQ(p.Render(TEmDriverKind::SQLite), QString::fromUtf8(c.sqlite));
        EXPECT_EQ(p.Render(TEmDriverKind::PostgreSQL), QString::fromUtf8(c.postgres));
    }
}

TEST(SqlParamParsing, ParamByNameNamesTheMissingParameter) {
    TEmSQLQuery q;
    // Setting the text is enough to create the parameter objects: no connection is opened in this
    // test.
    q.SetSQL(QStringLiteral("SELECT * FROM T WHERE IANFID = :IANFID AND IMESID = :IMESID"));
    EXPECT_EQ(q.Params().Names(), (QStringList{"IANFID", "IMESID"}));
    // Comparing addresses shows that both lookups reach the same object, whatever the case of the
    // name.
    EXPECT_EQ(&q.ParamByName(QStringLiteral("ianfid")), q.FindParam(QStringLiteral("IANFID")));
    // ParamByName raises an error for an unknown name, while FindParam returns null and leaves the
    // decision to the caller.
    EXPECT_EQ(ErrorOf([&] { q.ParamByName(QStringLiteral("IDWGID")); }),
              QStringLiteral("Parametro 'IDWGID' non trovato"));
    EXPECT_EQ(q.FindParam(QStringLiteral("IDWGID")), nullptr);
}

TEST(SqlParamParsing, NewTextKeepsValuesOfNamesThatStayRebuildClearsThem) {
    TEmSQLQuery q;
    q.SetSQL(QStringLiteral("SELECT * FROM T WHERE A = :A AND B = :B"));
    q.ParamByName(QStringLiteral("A")).SetAsInteger(7);
    q.ParamByName(QStringLiteral("B")).SetAsString(QStringLiteral("x"));
    // A disappears with its value 7, B keeps "x", and C is new and therefore NULL.
    q.SetSQL(QStringLiteral("SELECT * FROM T WHERE B = :B AND C = :C"));
    EXPECT_EQ(q.Params().Names(), (QStringList{"B", "C"}));
    EXPECT_EQ(q.ParamByName(QStringLiteral("B")).AsString(), QStringLiteral("x"));
    EXPECT_TRUE(q.ParamByName(QStringLiteral("C")).IsNull());
    // The text does not change here, yet B loses its value: rebuilding starts again from empty
    // parameters.
    q.RebuildParams();
    EXPECT_TRUE(q.ParamByName(QStringLiteral("B")).IsNull());
}

// The first value fixes the type of an untyped parameter, and later values are converted to that
// type or refused.
TEST(SqlParamParsing, ParameterValuesFollowTheirDataType) {
    TEmParam p(QStringLiteral("IMPORTO"));
    EXPECT_FALSE(p.DataType().has_value());
    p.SetValue(QVariant::fromValue(Amount::Parse(u"12.5")));
    EXPECT_EQ(p.DataType(), TEmFieldType::Amount);
    p.SetValue(QStringLiteral("0,0001"));  // converted to the type already fixed
    // Raw counts ten-thousandths, so "0,0001", written with a decimal comma, is exactly 1.
    EXPECT_EQ(p.AsAmount(), Amount::FromRaw(1));
    // The error names both the parameter and the type that the text could not be converted to.
    EXPECT_EQ(ErrorOf([&] { p.SetValue(QStringLiteral("dodici")); }),
              QStringLiteral("Valore non valido per il parametro 'IMPORTO' (amount)"));

    // Empty and NULL are separate states for a text, although both read as an empty string.
    TEmParam s(QStringLiteral("NOTE"));
    s.SetAsString(QString());  // the empty text, not NULL
    EXPECT_FALSE(s.IsNull());
    s.Clear();
    EXPECT_TRUE(s.IsNull());
    // Reading a NULL parameter raises no error: it gives the empty text or zero, so only IsNull()
    // tells it from a real value.
    EXPECT_EQ(s.AsString(), QString());
    EXPECT_EQ(s.AsInteger(), 0);
}

// --- On a real database -------------------------------------------------------------------------

class SqlParamBinding : public BackendTest {};

// The value itself holds a quote, a comment mark, a :ID and a DROP TABLE. It must arrive whole in
// both columns, which also shows that parameters are sought in the statement and not in the
// values.
TEST_P(SqlParamBinding, ValuesAreBoundNeverSplicedAndRepeatedNamesBindEveryPlace) {
    Db().Exec(QStringLiteral("CREATE TABLE TNOMI (ID INTEGER PRIMARY KEY, SNOME VARCHAR(60), SALTRO VARCHAR(60))"));
    // The statement text is the point: one name bound into two places.
    TEmSQLQuery ins;
    // Two names but three places: on SQLite :SNOME fills two marks, on PostgreSQL both places read
    // $2.
    ins.SetSQL(QStringLiteral("INSERT INTO TNOMI (ID, SNOME, SALTRO) VALUES (:ID, :SNOME, :SNOME)"));
    const QString tricky = QStringLiteral("O'Brien :ID -- ');DROP TABLE TNOMI;");
    ins.ParamByName(QStringLiteral("ID")).SetAsInteger(1);
    ins.ParamByName(QStringLiteral("SNOME")).SetAsString(tricky);
    EXPECT_EQ(ins.ExecSQL(), 1);

    TEmSQLQuery q;
    // :IGNORED stands in a comment and is no parameter, so the query opens without a value for it.
    q.SetSQL(QStringLiteral("SELECT SNOME, SALTRO FROM TNOMI WHERE SNOME = :V AND SALTRO = :V /* :IGNORED */"));
    q.ParamByName(QStringLiteral("V")).SetAsString(tricky);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("SNOME"))->AsString(), tricky);
    EXPECT_EQ(q.FieldByName(QStringLiteral("SALTRO"))->AsString(), tricky);
}

// A plain "= NULL" is never true in SQL, so the second half of the condition finds the empty
// amounts. With 10.5 only row 1 matches; with NULL only row 2 does.
TEST_P(SqlParamBinding, NullSafeComparisonWithOneParameterWorksOnEveryEngine) {
    // PostgreSQL must give ":P IS NULL" a type: it takes it from the other place the name occurs.
    Db().Exec(QStringLiteral("CREATE TABLE TVAL (ID INTEGER PRIMARY KEY, FIMPORTO NUMERIC(18,4))"));
    Db().Insert("TVAL", {{"ID", 1}, {"FIMPORTO", AmountValue("10.5")}});
    Db().Insert("TVAL", {{"ID", 2}, {"FIMPORTO", QVariant()}});
    TEmSQLQuery q;
    q.SetSQL(QStringLiteral("SELECT ID FROM TVAL WHERE (FIMPORTO = :F OR (FIMPORTO IS NULL AND :F IS NULL))"));
    q.ParamByName(QStringLiteral("F")).SetAsAmount(Amount::Parse(u"10.5"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 1);
    // The query is closed and opened again so that the statement runs with the new value; the text
    // and the parameter stay as they are.
    q.Close();
    q.ParamByName(QStringLiteral("F")).Clear();
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
}

// Only the binding tests need a database and run per engine; the parsing tests above run once.
INSTANTIATE_TEST_SUITE_P(Engines, SqlParamBinding, VELMORA_BACKENDS);

}  // namespace
