// The SQL data set and the connection on real databases: every field type through a table and
// back, the type of computed columns, the data-delivery hook, rows affected, the errors, the
// enumerations, and what the connection promises (WAL, foreign keys, no password, keys).
#include "DateHelpers.h"
#include "EmEnumValues.h"
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "TestSupport.h"

#include <QSqlQuery>
#include <gtest/gtest.h>
#include <tuple>

using VelmoraTest::Backend;
using VelmoraTest::BackendTest;

namespace {

using VelmoraTest::ErrorOf;

// Builds exact amounts from decimal texts, so that no expected value passes through a double.
Amount A(const char* text) { return Amount::Parse(QString::fromLatin1(text)); }

// Repeats the data set tests on each engine. CreateTypes and InsertType serve the tests on field
// types, while the others create the small tables they need. Expected values are the same for all
// engines, so a difference between drivers shows as a failure.
class SqlQuery : public BackendTest {
protected:
    // One column for each field type the data set knows how to deliver here. The blob type is
    // asked of the test database because its SQL name depends on the engine.
    void CreateTypes() {
        Db().Exec(QStringLiteral(
                      "CREATE TABLE TTIPI (ID INTEGER PRIMARY KEY, FIMPORTO NUMERIC(18,4), DDATA DATE, "
                      "DORA TIMESTAMP, SNOME VARCHAR(30), SNOTE TEXT, XREALE DOUBLE PRECISION, LFLAG BOOLEAN, "
                      "BDATI %1)")
                      .arg(Db().BlobType()));
    }

    // Expects a statement with all nine parameters. Each call sets every one of them, so a
    // statement used for several rows carries nothing over from the row before.
    void InsertType(TEmSQLQuery& ins, qint64 id, const QVariant& amount, const QDate& date, const QDateTime& stamp,
                    const QVariant& name, const QVariant& note, double real, bool flag, const QByteArray& bytes) {
        ins.ParamByName(QStringLiteral("ID")).SetAsInteger(id);
        // An invalid variant stands for NULL. Reading it as an Amount would give a default amount,
        // and the row would hold a value instead of none.
        if (amount.isValid())
            ins.ParamByName(QStringLiteral("FIMPORTO")).SetAsAmount(amount.value<Amount>());
        else
            ins.ParamByName(QStringLiteral("FIMPORTO")).Clear();
        ins.ParamByName(QStringLiteral("DDATA")).SetAsDate(date);
        ins.ParamByName(QStringLiteral("DORA")).SetAsDateTime(stamp);
        // The variant goes through untouched, because the tests need to tell an empty text from
        // NULL.
        ins.ParamByName(QStringLiteral("SNOME")).SetValue(name);
        ins.ParamByName(QStringLiteral("SNOTE")).SetValue(note);
        ins.ParamByName(QStringLiteral("XREALE")).SetAsFloat(real);
        ins.ParamByName(QStringLiteral("LFLAG")).SetAsBoolean(flag);
        ins.ParamByName(QStringLiteral("BDATI")).SetAsBytes(bytes);
        // As in any void helper, a failed assertion ends only this call and the test goes on to
        // its next row.
        ASSERT_EQ(ins.ExecSQL(), 1);
    }
};

// Five rows go in through typed parameters and are checked three ways: the field definitions, the
// values read record by record, and finally SQL conditions that show what the database really
// holds.
TEST_P(SqlQuery, EveryTypeRoundTripsThroughATable) {
    CreateTypes();
    // Written through the data set's own typed parameters: their binding is half of the round trip.
    TEmSQLQuery ins;
    ins.SetSQL(QStringLiteral(
        "INSERT INTO TTIPI (ID, FIMPORTO, DDATA, DORA, SNOME, SNOTE, XREALE, LFLAG, BDATI) "
        "VALUES (:ID, :FIMPORTO, :DDATA, :DORA, :SNOME, :SNOTE, :XREALE, :LFLAG, :BDATI)"));
    // The length is given because the data starts with a zero byte, at which a C string would end.
    // The rest covers a byte above 127, a quote and a backslash.
    const QByteArray bytes("\x00\x01\xff\x7f' \\", 7);
    // Text outside ASCII, an empty note that must not turn into NULL, and 0.1, which has no exact
    // binary form but must return as the same double.
    InsertType(ins, 1, QVariant::fromValue(A("1234.5678")), QDate(2024, 3, 15), QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30)),
               QStringLiteral("Müller àèìòù €"), QStringLiteral(""), 0.1, true, bytes);
    // The opposite mix for the texts, an empty name and a NULL note, together with the smallest
    // positive amount, the zero date and a very small real.
    InsertType(ins, 2, QVariant::fromValue(A("0.0001")), EmDate::ZeroDate(), QDateTime(),
               QStringLiteral(""), QVariant(), 1e-300, false, QByteArray());
    // A negative amount of fifteen digits, and a real date close to the zero date, which must not
    // be taken for a missing one.
    InsertType(ins, 3, QVariant::fromValue(A("-99999999999.9999")), QDate(1900, 1, 1), QDateTime(),
               QVariant(), QStringLiteral("riga\nseconda"), -2.5, false, QByteArray());
    // The invalid QDate is a second way to say "no date", next to the zero date of row 2.
    InsertType(ins, 4, QVariant::fromValue(A("12")), QDate(), QDateTime(), QVariant(), QVariant(), 0, true,
               QByteArray());
    // The only row without an amount.
    InsertType(ins, 5, QVariant(), QDate(), QDateTime(), QVariant(), QVariant(), 0, false, QByteArray());

    TEmSQLQuery q;
    q.SetSQL(QStringLiteral("SELECT ID, FIMPORTO, DDATA, DORA, SNOME, SNOTE, XREALE, LFLAG, BDATI FROM TTIPI ORDER BY ID"));
    q.Open();
    EXPECT_EQ(q.FieldNames(), (QStringList{"ID", "FIMPORTO", "DDATA", "DORA", "SNOME", "SNOTE", "XREALE", "LFLAG", "BDATI"}));
    // Only VARCHAR(30) reports a size. TEXT is a String field too, but has no limit and reports 0.
    const struct {
        const char* name;
        TEmFieldType type;
        int size;
    } types[] = {{"ID", TEmFieldType::Integer, 0},   {"FIMPORTO", TEmFieldType::Amount, 0},
                 {"DDATA", TEmFieldType::Date, 0},   {"DORA", TEmFieldType::DateTime, 0},
                 {"SNOME", TEmFieldType::String, 30}, {"SNOTE", TEmFieldType::String, 0},
                 {"XREALE", TEmFieldType::Float, 0}, {"LFLAG", TEmFieldType::Boolean, 0},
                 {"BDATI", TEmFieldType::Blob, 0}};
    // The definitions are checked before the records are read, as they depend on the declared
    // columns and not on the values.
    for (const auto& t : types) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(q.FieldByName(QString::fromLatin1(t.name))->DataType(), t.type);
        EXPECT_EQ(q.FieldByName(QString::fromLatin1(t.name))->Size(), t.size);
    }
    ASSERT_EQ(q.RecordCount(), 5);
    // Reads from the current record, so each block below starts by moving to its row.
    auto f = [&](const char* name) { return q.FieldByName(QString::fromLatin1(name)); };

    q.First();
    EXPECT_EQ(f("FIMPORTO")->AsAmount(), A("1234.5678"));
    EXPECT_EQ(f("DDATA")->AsDate(), QDate(2024, 3, 15));
    EXPECT_EQ(f("DORA")->AsDateTime(), QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30)));
    EXPECT_EQ(f("SNOME")->AsString(), QStringLiteral("Müller àèìòù €"));
    EXPECT_FALSE(f("SNOTE")->IsNull());
    EXPECT_EQ(f("SNOTE")->AsString(), QString());
    // Compared for equality, without a tolerance: the double must come back bit for bit.
    EXPECT_EQ(f("XREALE")->AsFloat(), 0.1);
    EXPECT_TRUE(f("LFLAG")->AsBoolean());
    EXPECT_EQ(f("BDATI")->AsBytes(), bytes);

    // Row 2 swaps the two texts: now the name is empty and the note is NULL.
    q.Next();
    EXPECT_EQ(f("FIMPORTO")->AsAmount(), A("0.0001"));
    EXPECT_TRUE(f("DDATA")->IsNull()) << "the zero date is stored as NULL";
    EXPECT_TRUE(f("DORA")->IsNull());
    EXPECT_FALSE(f("SNOME")->IsNull());
    EXPECT_EQ(f("SNOME")->AsString(), QString());
    EXPECT_TRUE(f("SNOTE")->IsNull());
    EXPECT_EQ(f("XREALE")->AsFloat(), 1e-300);
    EXPECT_FALSE(f("LFLAG")->AsBoolean());
    EXPECT_FALSE(f("BDATI")->IsNull()) << "an empty blob is not NULL";

    // Row 3: the note contains a line break, which must be kept.
    q.Next();
    EXPECT_EQ(f("FIMPORTO")->AsAmount(), A("-99999999999.9999"));
    EXPECT_EQ(f("DDATA")->AsDate(), QDate(1900, 1, 1));
    EXPECT_TRUE(f("SNOME")->IsNull());
    EXPECT_EQ(f("SNOTE")->AsString(), QStringLiteral("riga\nseconda"));

    q.Next();
    EXPECT_EQ(f("FIMPORTO")->AsAmount(), A("12"));
    EXPECT_TRUE(f("DDATA")->IsNull()) << "an invalid date is NULL too";
    // Row 5: a missing amount is NULL and not zero.
    q.Next();
    EXPECT_TRUE(f("FIMPORTO")->IsNull());

    // What the database itself holds: NULL for no date, '' apart from NULL, exact amounts.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTIPI WHERE DDATA IS NULL")).toInt(), 3);
    // Only row 2 has an empty name.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTIPI WHERE SNOME = ''")).toInt(), 1);
    // Only row 1 has an empty note; the NULL notes do not match ''.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTIPI WHERE SNOTE = ''")).toInt(), 1);
    // Rows 3, 4 and 5. Row 2 is not counted, since its name is empty rather than NULL.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTIPI WHERE SNOME IS NULL")).toInt(), 3);
    // The literal matches only if the stored amount kept all four decimals.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ID FROM TTIPI WHERE FIMPORTO = 1234.5678")).toInt(), 1);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ID FROM TTIPI WHERE FIMPORTO = 0.0001")).toInt(), 2);
    // Read as text, the date has the ISO form on every engine.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT DDATA FROM TTIPI WHERE ID = 1")).toString(),
              QStringLiteral("2024-03-15"));
}

// Three sources can decide a column's type. A hint set on the query comes first, then the
// connection's hook, which is asked only about computed columns, and last the type reported by the
// driver. The same statement is opened three times, losing the sources one after the other.
TEST_P(SqlQuery, ComputedColumnsTakeHintThenHookThenDriverType) {
    CreateTypes();
    Db().Insert("TTIPI", {{"ID", 1}, {"FIMPORTO", QVariant::fromValue(A("1234.5678"))}, {"SNOME", QStringLiteral("Rossi")}});
    // The hook keeps a reference to this list, so it must not stay installed on the connection
    // after the test ends; it is removed before the last opening.
    QStringList asked;
    Db().Connection().SetFieldTypeHook([&asked](const QString& name, TEmFieldType) -> std::optional<TEmFieldType> {
        asked << name;
        // The naming convention of the suite: first letter D = date, F = amount.
        if (name.startsWith(u'D'))
            return TEmFieldType::Date;
        if (name.startsWith(u'F'))
            return TEmFieldType::Amount;
        // No answer means that the driver's type stands, as for ICALC, which remains an Integer.
        return std::nullopt;
    });
    // FNOME renames a declared text column. Its first letter would make it an amount if the hook
    // were asked, so it shows that an alias keeps the declared type.
    const QString sql = QStringLiteral(
        "SELECT FIMPORTO, FIMPORTO * 2 AS FDOPPIO, '2024-01-31' AS DFINE, ID + 0 AS ICALC, 0.1 + 0.2 AS FSOMMA, "
        "1.23456 AS FTONDO, SNOME AS FNOME, SNOME FROM TTIPI");
    TEmSQLQuery q;
    q.SetSQL(sql);
    q.Open();
    EXPECT_EQ(q.FieldNames(),
              (QStringList{"FIMPORTO", "FDOPPIO", "DFINE", "ICALC", "FSOMMA", "FTONDO", "FNOME", "SNOME"}));
    // The list also fixes the order and the number of calls: one per computed column, in the order
    // of the SELECT.
    EXPECT_EQ(asked, (QStringList{"FDOPPIO", "DFINE", "ICALC", "FSOMMA", "FTONDO"}))
        << "declared columns, renamed or not, keep their type";
    EXPECT_EQ(q.FieldByName(QStringLiteral("FDOPPIO"))->DataType(), TEmFieldType::Amount);
    // Twice 1234.5678, exact to the last decimal.
    EXPECT_EQ(q.FieldByName(QStringLiteral("FDOPPIO"))->AsAmount(), A("2469.1356"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("DFINE"))->AsDate(), QDate(2024, 1, 31));
    EXPECT_EQ(q.FieldByName(QStringLiteral("ICALC"))->DataType(), TEmFieldType::Integer);
    // 0.1 + 0.2 in doubles is slightly more than 0.3; as an amount it must be 3000 ten-thousandths
    // and nothing else.
    EXPECT_EQ(q.FieldByName(QStringLiteral("FSOMMA"))->AsAmount().Raw(), 3000) << "never summed as a double";
    // 1.23456 has one decimal too many: the fifth digit, 6, rounds 1.2345 up to 1.2346.
    EXPECT_EQ(q.FieldByName(QStringLiteral("FTONDO"))->AsAmount(), A("1.2346")) << "four decimals, halves up";
    EXPECT_EQ(q.FieldByName(QStringLiteral("FNOME"))->DataType(), TEmFieldType::String);

    // A hint wins over the hook and over the declared type.
    q.Close();
    // The hint is written in lower case and still reaches DFINE, so the names of hints compare
    // without case.
    q.SetFieldType(QStringLiteral("dfine"), TEmFieldType::String, 10);
    q.SetFieldType(QStringLiteral("FIMPORTO"), TEmFieldType::String);
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("DFINE"))->DataType(), TEmFieldType::String);
    EXPECT_EQ(q.FieldByName(QStringLiteral("DFINE"))->Size(), 10);
    EXPECT_EQ(q.FieldByName(QStringLiteral("FIMPORTO"))->DataType(), TEmFieldType::String);
    // Compared as parsed amounts, so the result does not depend on how an engine writes the number
    // as text.
    EXPECT_EQ(Amount::Parse(q.FieldByName(QStringLiteral("FIMPORTO"))->AsString()), A("1234.5678"));

    // Without a hook the driver's type stays.
    Db().Connection().SetFieldTypeHook(nullptr);
    q.Close();
    // Without this the hint would still make DFINE a String, and the check below would not show
    // the driver's own type.
    q.ClearFieldTypes();
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("DFINE"))->DataType(), TEmFieldType::String);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ICALC"))->DataType(), TEmFieldType::Integer);
}

// Names clash without regard to case, so the second column becomes ID_1. That name is then taken
// when the third column, really called ID_1, arrives, and it becomes ID_1_1.
TEST_P(SqlQuery, DuplicateColumnNamesGetASuffix) {
    TEmSQLQuery q;
    q.SetSQL(QStringLiteral("SELECT 1 AS ID, 2 AS id, 3 AS ID_1"));
    q.Open();
    EXPECT_EQ(q.FieldNames(), (QStringList{"ID", "ID_1", "ID_1_1"}));
}

// The hook gets the fetched rows before the query becomes active. It may change and delete them,
// and what is left counts as the original data, not as changes waiting to be saved.
TEST_P(SqlQuery, DataDeliveryHookEditsAndDeletesRowsBeforeTheyAreShown) {
    Db().Exec(QStringLiteral("CREATE TABLE TSERV (ID INTEGER PRIMARY KEY, SNOME VARCHAR(20), SCODICE VARCHAR(10))"));
    for (const auto& [id, name, code] :
         {std::tuple{1, "Rossi", "12"}, std::tuple{2, "Bianchi", "X"}, std::tuple{3, "Verdi", "7"}})
        Db().Insert("TSERV", {{"ID", id}, {"SNOME", QString::fromLatin1(name)}, {"SCODICE", QString::fromLatin1(code)}});
    TEmSQLQuery q;
    q.SetSQL(QStringLiteral("SELECT ID, SNOME, SCODICE FROM TSERV ORDER BY ID"));
    // Both starting values are ones the checks below refuse, so the test fails if the hook is
    // never called.
    int delivered = -1;
    bool visibleDuringHook = true;
    q.OnDataDelivery = [&](TEmClientDataSet& rows) {
        delivered = rows.RecordCount();
        visibleDuringHook = q.Active();
        // The loop has no step of its own because deleting already makes the following row the
        // current one; a Next() after Delete() would skip a row.
        for (rows.First(); !rows.Eof();) {
            bool ok = false;
            const int code = rows.FieldByName(QStringLiteral("SCODICE"))->AsString().toInt(&ok);
            // "X" is no number, so Bianchi is removed; "12" and "7" are appended to the names of
            // the other two rows.
            if (!ok) {
                rows.Delete();
                continue;
            }
            // A field can be changed only between Edit() and Post(), and the row is posted before
            // moving on.
            rows.Edit();
            rows.FieldByName(QStringLiteral("SNOME"))->SetAsString(rows.FieldByName(QStringLiteral("SNOME"))->AsString() +
                                                                    QStringLiteral(" #") + QString::number(code));
            rows.Post();
            rows.Next();
        }
    };
    q.Open();
    // Counted on entry, before the row with code "X" is deleted.
    EXPECT_EQ(delivered, 3);
    EXPECT_FALSE(visibleDuringHook);
    ASSERT_EQ(q.RecordCount(), 2);
    // The edits and the deletion made by the hook leave no pending change, so they would not be
    // written back later.
    EXPECT_EQ(q.ChangeCount(), 0);
    q.First();
    EXPECT_EQ(q.FieldByName(QStringLiteral("SNOME"))->AsString(), QStringLiteral("Rossi #12"));
    EXPECT_EQ(q.UpdateStatus(), TEmUpdateStatus::Unmodified);
    q.Next();
    EXPECT_EQ(q.FieldByName(QStringLiteral("SNOME"))->AsString(), QStringLiteral("Verdi #7"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TSERV")).toInt(), 3) << "the database is untouched";
}

// The groups start as 1, 1, 2. The first update moves two rows to group 3, the next finds none,
// the third moves the same two to group 4, and the delete takes all three.
TEST_P(SqlQuery, RowsAffectedCountsWrittenAndReturnedRows) {
    Db().Exec(QStringLiteral("CREATE TABLE TRIGHE (ID INTEGER PRIMARY KEY, IGRUPPO INTEGER)"));
    for (const auto& [id, group] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}})
        Db().Insert("TRIGHE", {{"ID", id}, {"IGRUPPO", group}});
    TEmSQLQuery q;
    // -1 means that nothing has run yet, which differs from the 0 of a statement that found no
    // rows.
    EXPECT_EQ(q.RowsAffected(), -1);
    q.SetSQL(QStringLiteral("UPDATE TRIGHE SET IGRUPPO = 3 WHERE IGRUPPO = :G"));
    q.ParamByName(QStringLiteral("G")).SetAsInteger(1);
    EXPECT_EQ(q.ExecSQL(), 2);
    EXPECT_EQ(q.RowsAffected(), 2);
    q.ParamByName(QStringLiteral("G")).SetAsInteger(9);
    EXPECT_EQ(q.ExecSQL(), 0);
    // With RETURNING the statement gives back a result set, and the count must still be the number
    // of rows updated.
    q.SetSQL(QStringLiteral("UPDATE TRIGHE SET IGRUPPO = 4 WHERE IGRUPPO = :G RETURNING ID"));
    q.ParamByName(QStringLiteral("G")).SetAsInteger(3);
    EXPECT_EQ(q.ExecSQL(), 2);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TRIGHE WHERE IGRUPPO = 4")).toInt(), 2);
    q.SetSQL(QStringLiteral("DELETE FROM TRIGHE"));
    EXPECT_EQ(q.ExecSQL(), 3);
}

TEST_P(SqlQuery, DatabaseErrorsAreItalianWithTheDriverText) {
    Db().Exec(QStringLiteral("CREATE TABLE TUNICA (ID INTEGER PRIMARY KEY, FIMPORTO NUMERIC(18,4) CHECK (FIMPORTO >= 0))"));
    // The data set's own statement fails here: its error texts are under test.
    TEmSQLQuery q;
    q.SetSQL(QStringLiteral("INSERT INTO TUNICA (ID, FIMPORTO) VALUES (:ID, :F)"));
    q.ParamByName(QStringLiteral("ID")).SetAsInteger(1);
    q.ParamByName(QStringLiteral("F")).SetAsAmount(A("1"));
    q.ExecSQL();
    // The same values a second time: ID 1 now exists, so the primary key refuses the row.
    const QString duplicate = ErrorOf([&] { q.ExecSQL(); });
    EXPECT_TRUE(duplicate.startsWith(QStringLiteral("Errore del database: "))) << duplicate.toStdString();
    EXPECT_TRUE(duplicate.contains(QStringLiteral("unique"), Qt::CaseInsensitive)) << duplicate.toStdString();
    // PostgreSQL puts "ERROR:" before its messages; that prefix must not follow the Italian one.
    EXPECT_FALSE(duplicate.contains(QStringLiteral("ERROR:"))) << duplicate.toStdString();

    // A new ID leaves the CHECK as the only reason to fail, with an amount just one step below
    // zero.
    q.ParamByName(QStringLiteral("ID")).SetAsInteger(2);
    q.ParamByName(QStringLiteral("F")).SetAsAmount(A("-0.0001"));
    const QString check = ErrorOf([&] { q.ExecSQL(); });
    EXPECT_TRUE(check.startsWith(QStringLiteral("Errore del database: "))) << check.toStdString();
    EXPECT_TRUE(check.contains(QStringLiteral("check"), Qt::CaseInsensitive)) << check.toStdString();

    TEmSQLQuery bad;
    bad.SetSQL(QStringLiteral("SELECT NOCOLUMN FROM TUNICA"));
    EXPECT_TRUE(ErrorOf([&] { bad.Open(); }).startsWith(QStringLiteral("Errore del database: ")));
    // A failed opening leaves the query closed, not half open with no fields.
    EXPECT_FALSE(bad.Active());
    TEmSQLQuery write;
    write.SetSQL(QStringLiteral("DELETE FROM TUNICA"));
    // A statement that returns no rows belongs to ExecSQL(); Open() refuses it with a message of
    // its own instead of showing an empty data set.
    EXPECT_EQ(ErrorOf([&] { write.Open(); }), QStringLiteral("L'istruzione SQL non restituisce righe"));
}

// The first column gives the key and the second the text. The pairs keep the order of the
// statement, here by text, so ATA with key 1 comes before Docenti with key 3.
TEST_P(SqlQuery, LoadEnumValuesGivesKeyAndTextPairs) {
    Db().Exec(QStringLiteral("CREATE TABLE TCAT (ICATID INTEGER PRIMARY KEY, SCATDESC VARCHAR(40), IGRUPPO INTEGER)"));
    for (const auto& [id, name, group] :
         {std::tuple{3, "Docenti", 1}, std::tuple{1, "ATA", 1}, std::tuple{7, "Dirigenti", 2}})
        Db().Insert("TCAT", {{"ICATID", id}, {"SCATDESC", QString::fromLatin1(name)}, {"IGRUPPO", group}});
    // The group is bound as a parameter and leaves out key 7, which belongs to group 2.
    const TEmEnumValues values = LoadEnumValues(
        QStringLiteral("SELECT ICATID, SCATDESC FROM TCAT WHERE IGRUPPO = :IGRUPPO ORDER BY SCATDESC"),
        {{QStringLiteral("IGRUPPO"), 1}});
    EXPECT_EQ(values, (TEmEnumValues{{1, QStringLiteral("ATA")}, {3, QStringLiteral("Docenti")}}));
    // With a single column the key serves as its own text.
    EXPECT_EQ(LoadEnumValues(QStringLiteral("SELECT ICATID FROM TCAT WHERE ICATID = 7")),
              (TEmEnumValues{{7, QStringLiteral("7")}}));
    // A value for a name the statement does not contain is an error and is not ignored.
    EXPECT_EQ(ErrorOf([] { LoadEnumValues(QStringLiteral("SELECT ICATID, SCATDESC FROM TCAT"), {{QStringLiteral("X"), 1}}); }),
              QStringLiteral("Parametro 'X' non trovato"));
    // Keys must be numbers. Sorting by ICATID puts "ATA" first, so the text named in the message
    // is known.
    EXPECT_EQ(ErrorOf([] { LoadEnumValues(QStringLiteral("SELECT SCATDESC, ICATID FROM TCAT ORDER BY ICATID")); }),
              QStringLiteral("Chiave non valida nell'elenco: \"ATA\""));
}

// The connection has no way of its own to make keys: GenerateID passes the name to the installed
// function and fails if there is none.
TEST_P(SqlQuery, KeysComeFromTheInstalledGenerator) {
    TEmSQLConnection& c = Db().Connection();
    EXPECT_EQ(ErrorOf([&] { c.GenerateID(QStringLiteral("TTFR_DIC")); }),
              QStringLiteral("Generatore di chiavi non disponibile per \"TTFR_DIC\""));
    Db().Exec(QStringLiteral("CREATE TABLE TGEN (SNOME VARCHAR(30) PRIMARY KEY, IULTIMO INTEGER)"));
    // Keeps one counter per name in TGEN. The first request for a name updates no row, inserts 1
    // and returns it; the second raises the counter to 2. A different name starts again from 1.
    c.SetKeyGenerator([&c](const QString& name) -> qint64 {
        // All statements of the generator name this connection, so the counter lives where the
        // keys are used, whichever connection is the main one.
        TEmSQLQuery q(&c);
        q.SetSQL(QStringLiteral("UPDATE TGEN SET IULTIMO = IULTIMO + 1 WHERE SNOME = :N"));
        q.ParamByName(QStringLiteral("N")).SetAsString(name);
        // No row updated means that the name is new, so its counter is created already at the
        // first key.
        if (q.ExecSQL() == 0)
            TEmRowWriter(c).Insert("TGEN", {{"SNOME", name}, {"IULTIMO", 1}});
        TEmSQLQuery r(&c);
        r.SetSQL(QStringLiteral("SELECT IULTIMO FROM TGEN WHERE SNOME = :N"));
        r.ParamByName(QStringLiteral("N")).SetAsString(name);
        r.Open();
        return r.FieldByName(QStringLiteral("IULTIMO"))->AsInteger();
    });
    EXPECT_EQ(c.GenerateID(QStringLiteral("TTFR_DIC")), 1);
    EXPECT_EQ(c.GenerateID(QStringLiteral("TTFR_DIC")), 2);
    EXPECT_EQ(c.GenerateID(QStringLiteral("TTFRP_PERIODI")), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlQuery, VELMORA_BACKENDS);

// --- The connection ------------------------------------------------------------------------------

TEST(SqlConnection, SqliteFilesUseWalForeignKeysAndUniqueConnectionNames) {
    // Two databases are open together: their connections need different names, and the one created
    // last becomes the main connection.
    VelmoraTest::TestDatabase a;
    VelmoraTest::TestDatabase b;
    EXPECT_NE(a.Connection().ConnectionName(), b.Connection().ConnectionName());
    EXPECT_EQ(EmMainConnection(), &b.Connection());
    EXPECT_EQ(a.Scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    // SQLite does not enforce foreign keys unless each connection asks for it, so the setting has
    // to be made at every opening.
    EXPECT_EQ(a.Scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    // With a timeout above zero a connection waits for a lock held by another one instead of
    // failing at once.
    EXPECT_GT(a.Scalar(QStringLiteral("PRAGMA busy_timeout")).toInt(), 0);
    EXPECT_EQ(a.Connection().DriverKind(), TEmDriverKind::SQLite);
    EXPECT_TRUE(a.Connection().DatabaseName().endsWith(QStringLiteral("usr/daz/velmora.sqlite")));

    a.Exec(QStringLiteral("CREATE TABLE TPADRE (ID INTEGER PRIMARY KEY)"));
    a.Exec(QStringLiteral("CREATE TABLE TFIGLIO (ID INTEGER PRIMARY KEY, IPADRE INTEGER REFERENCES TPADRE (ID))"));
    // Parent 99 does not exist. The refusal shows that the setting is in force and not merely
    // reported.
    EXPECT_TRUE(ErrorOf([&] { a.Insert("TFIGLIO", {{"ID", 1}, {"IPADRE", 99}}); })
                    .startsWith(QStringLiteral("Errore del database: FOREIGN KEY")));
}

TEST(SqlConnection, OpeningFailuresAndMissingConnectionAreReported) {
    VelmoraTest::TempRoot root;
    TEmSQLConnection c;
    // SQLite can create a missing file but not a missing folder, so this path cannot be opened.
    const QString file = root.Path() + QStringLiteral("/manca/velmora.sqlite");
    EXPECT_TRUE(ErrorOf([&] { c.OpenSQLite(file); })
                    .startsWith(QStringLiteral("Impossibile aprire il database \"%1\". Errore del database: ").arg(file)));
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(ErrorOf([&] { c.CheckConnected(); }), QStringLiteral("Connessione al database non aperta"));

    // The main connection is shared by the whole process, so the test puts the earlier one back
    // when it is done.
    TEmSQLConnection* previous = EmMainConnection();
    SetEmMainConnection(nullptr);
    TEmSQLQuery q;
    q.SetSQL(QStringLiteral("SELECT 1"));
    // A query without a connection of its own looks for the main one when it opens, and says so
    // when there is none.
    EXPECT_EQ(ErrorOf([&] { q.Open(); }), QStringLiteral("Connessione al database non impostata"));
    SetEmMainConnection(previous);
}

// Known keywords fill their own members and the others are collected in options, joined by
// semicolons and without their quotes. A password is refused wherever it is given.
TEST(SqlConnection, PostgresSettingsNeverCarryAPassword) {
    const TEmConnectionParams p = TEmConnectionParams::FromConnInfo(
        QStringLiteral("host=/tmp/pg port=55432 dbname=scuola user=segreteria sslmode=require application_name='Velmora'"));
    EXPECT_EQ(p.driver, TEmDriverKind::PostgreSQL);
    EXPECT_EQ(p.host, QStringLiteral("/tmp/pg"));
    EXPECT_EQ(p.port, 55432);
    EXPECT_EQ(p.database, QStringLiteral("scuola"));
    EXPECT_EQ(p.userName, QStringLiteral("segreteria"));
    EXPECT_EQ(p.options, QStringLiteral("sslmode=require;application_name=Velmora"));

    const QString refused = QStringLiteral(
        "La password non può essere indicata nei parametri di connessione: usare il file delle password o il "
        "file dei servizi di PostgreSQL");
    EXPECT_EQ(ErrorOf([] { TEmConnectionParams::FromConnInfo(QStringLiteral("dbname=x password=segreta")); }), refused);
    // Filling the members by hand avoids the parser, so Open() has to look through the options
    // again, in any letter case.
    TEmConnectionParams withOption;
    withOption.driver = TEmDriverKind::PostgreSQL;
    withOption.database = QStringLiteral("scuola");
    withOption.options = QStringLiteral("sslmode=disable;PASSWORD=segreta");
    TEmSQLConnection c;
    EXPECT_EQ(ErrorOf([&] { c.Open(withOption); }), refused);
    // A word without an equals sign cannot be a setting.
    EXPECT_EQ(ErrorOf([] { TEmConnectionParams::FromConnInfo(QStringLiteral("dbname")); }),
              QStringLiteral("Parametri di connessione non validi: \"dbname\""));
}

// An unquoted value ends at a space and not at a semicolon, so whatever follows the semicolon is
// hidden with it. An unclosed quote hides everything up to the end. In a URI the password runs
// from the colon after the user to the last @ before the host, so one that contains an @ is hidden
// whole. A port after the host, or the bare word without an equals sign, is left alone.
TEST(SqlConnection, MaskSecretsHidesEveryPasswordOfConnectionTextsAndUris) {
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"host=db password=segreta dbname=scuola", "host=db password=*** dbname=scuola"},
        {"PASSWORD = 'se gr\\'eta' user=u", "PASSWORD = *** user=u"},
        {"password=\"a b\" user=u", "password=*** user=u"},
        {"dbname=x password='non chiusa user=u", "dbname=x password=***"},
        {"password=", "password=***"},
        {"password=uno PGPASSWORD=due", "password=*** PGPASSWORD=***"},
        {"sslmode=require;password=x;application_name=V", "sslmode=require;password=***"},
        {"postgresql://segreteria:segreta@db:5432/scuola", "postgresql://segreteria:***@db:5432/scuola"},
        {"postgres://u:p@ss@db/scuola", "postgres://u:***@db/scuola"},
        {"postgresql://:segreta@db", "postgresql://:***@db"},
        {"dbname=postgresql://u:segreta@db/scuola user=u", "dbname=postgresql://u:***@db/scuola user=u"},
        {"postgresql://db/scuola?user=u&password=segreta", "postgresql://db/scuola?user=u&password=***"},
        {"postgresql://db:5432/scuola", "postgresql://db:5432/scuola"},
        {"postgresql://segreteria@db/scuola", "postgresql://segreteria@db/scuola"},
        {"host=/run/pg dbname=scuola", "host=/run/pg dbname=scuola"},
        {"La password non può essere indicata", "La password non può essere indicata"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EmMaskSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked));
    }
}

// A connection text echoed in a refusal never shows its password; a value that is itself a URI or
// a connection text with a password is refused like the keyword, so that no database name, host
// or driver message can carry one.
TEST(SqlConnection, RefusedConnectionTextsShowNoPassword) {
    const QString invalid = QStringLiteral("Parametri di connessione non validi: \"%1\"");
    const QString refused = QStringLiteral(
        "La password non può essere indicata nei parametri di connessione: usare il file delle password o il "
        "file dei servizi di PostgreSQL");
    // The first three texts are malformed and are quoted back with the password masked. In the
    // other three the syntax is right but a value carries a password inside it, so the fixed
    // message is used and nothing of the text is repeated.
    const struct {
        const char* text;
        QString message;
    } cases[] = {
        {"dbname password=segreta", invalid.arg(QStringLiteral("dbname password=***"))},
        {"host=db port=x password='segreta'", invalid.arg(QStringLiteral("host=db port=x password=***"))},
        {"postgresql://u:segreta@db/scuola", invalid.arg(QStringLiteral("postgresql://u:***@db/scuola"))},
        {"dbname=postgresql://u:segreta@db/scuola", refused},
        {"dbname='host=db password=segreta'", refused},
        {"host=db application_name=password=segreta", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString error = ErrorOf([&] { TEmConnectionParams::FromConnInfo(QString::fromUtf8(c.text)); });
        EXPECT_EQ(error, c.message);
        // Every input contains this word, so the check holds for both kinds of message, apart from
        // their exact wording.
        EXPECT_FALSE(error.contains(QStringLiteral("segreta")));
    }
}

}  // namespace
