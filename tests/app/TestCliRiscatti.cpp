// velmora-cli riscatti on an installation root of its own: the table and the JSON of a
// declaration's redemptions, the exit status of an unknown declaration and of a failed start, and
// a database whose act numbers are still integers, upgraded by the start.
#include "AppFixture.h"

#include "EmSQLQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// SetUp installs only the query file and the schema; each test creates the database itself,
// because one of them needs it in an older form. The order is then the same throughout: create the
// database, Fill it, and Run the command on the root. Fill and the final checks open connections
// of their own on the file the program uses.
class CliRiscatti : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        InstallQueryFileAndSchema(Root());
    }
    QString Root() const { return m_dir.path(); }
    QString Database() const { return Root() + QStringLiteral("/usr/daz/velmora.sqlite"); }
    // The two act numbers are variants so that a test can pass text, nothing at all, or integers
    // for a database whose columns still have that type. The tables must already exist.
    void Fill(const QVariant& position, const QVariant& resolution) {
        TEmSQLConnection c;
        c.OpenSQLite(Database());
        TEmRowWriter w(c);
        w.Insert("TANA_ANAGRAFE", {{"IANAID", 1}, {"SANACOGNOME", QStringLiteral("Rossi")}, {"SANANOME", QStringLiteral("Anna")}});
        // Declaration 10 gets both redemptions; 11 gets none and serves for the empty listing.
        w.Insert("TTFR_DIC", {{"ITFRID", 10}, {"IANAID", 1}, {"ITFR1_2", 1}, {"DTFRDAL", QDate(2024, 9, 1)},
                              {"DTFRAL", QDate(2025, 6, 30)}});
        w.Insert("TTFR_DIC", {{"ITFRID", 11}, {"IANAID", 1}, {"ITFR1_2", 1}, {"DTFRDAL", QDate(2023, 9, 1)},
                              {"DTFRAL", QDate(2024, 6, 30)}});
        // The redemption with id 1 starts in 1990 and the one with id 2 in 1985, so a listing by
        // start date can be told from one by id.
        w.Insert("TRIS_RISCATTI", {{"IRISID", 1}, {"ITFRID", 10}, {"DRISDAL", QDate(1990, 9, 1)},
                                   {"DRISAL", QDate(1994, 6, 30)}, {"IRISPOSNUM", position}, {"IRISDELNUM", resolution},
                                   {"DRISDELDATA", QDate(2001, 3, 2)}, {"IRISRATENUM", 48},
                                   {"SRIS1RATAMESE", QStringLiteral("MARZO")}, {"FRISCOMPL", AmountValue("1234.5")}});
        // Only the dates are filled, which shows how missing values are printed: blank in the
        // table, null in the JSON.
        w.Insert("TRIS_RISCATTI", {{"IRISID", 2}, {"ITFRID", 10}, {"DRISDAL", QDate(1985, 1, 1)},
                                   {"DRISAL", QDate(1985, 12, 31)}});
        c.Close();
    }
    CliResult Run(const QStringList& args) {
        return RunCli(args + QStringList{QStringLiteral("--home"), Root()});
    }

    QTemporaryDir m_dir;
};

TEST_F(CliRiscatti, ListsTheRedemptionsOfADeclarationAsTableAndJsonAndWritesNothing) {
    CreateRootDatabase(Root(), true);
    Fill(QStringLiteral("123/2001"), QStringLiteral("45"));
    const CliResult table = Run({QStringLiteral("riscatti"), QStringLiteral("10")});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    // The whole text is compared, column widths included. The 1985 row ends right after its second
    // date, with no blanks standing for the empty columns.
    EXPECT_EQ(table.out, QStringLiteral("Periodo dal  al          Posizione num.  Delib. num.  del         Num. Rate\n"
                                        "01/01/1985   31/12/1985\n"
                                        "01/09/1990   30/06/1994  123/2001        45           02/03/2001  48\n"));

    const CliResult json = Run({QStringLiteral("riscatti"), QStringLiteral("10"), QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2) << json.out.toStdString();
    // Rows come by start date, so index 1 is the 1990 redemption although its id is 1.
    const QJsonObject second = rows.at(1).toObject();
    EXPECT_EQ(second.value(QStringLiteral("IRISPOSNUM")).toString(), QStringLiteral("123/2001"));
    EXPECT_EQ(second.value(QStringLiteral("SRIS1RATAMESE")).toString(), QStringLiteral("MARZO"));
    // The amount is a JSON string with four decimals, so 1234.5 becomes "1234.5000".
    EXPECT_EQ(second.value(QStringLiteral("FRISCOMPL")).toString(), QStringLiteral("1234.5000"));
    // Dates in the JSON are year first, unlike the day/month/year of the table.
    EXPECT_EQ(second.value(QStringLiteral("DRISAL")).toString(), QStringLiteral("1994-06-30"));
    // A key that is absent would give an undefined value, for which isNull() is false; the key
    // must be there and hold null.
    EXPECT_TRUE(rows.at(0).toObject().value(QStringLiteral("IRISPOSNUM")).isNull());

    // A declaration without redemptions: the titles only, or an empty array.
    const CliResult none = Run({QStringLiteral("riscatti"), QStringLiteral("11"), QStringLiteral("--json")});
    // A declaration that exists but has no redemptions is a success, unlike an unknown one, which
    // ends with 2.
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(QJsonDocument::fromJson(none.out.toUtf8()).array().size(), 0);
}

TEST_F(CliRiscatti, AnUnknownDeclarationIsTwoAndAFailedStartOne) {
    CreateRootDatabase(Root(), true);
    Fill(QStringLiteral("1"), QVariant());
    const CliResult unknown = Run({QStringLiteral("riscatti"), QStringLiteral("99")});
    EXPECT_EQ(unknown.exitCode, 2);
    // Messages go to standard error, so standard output carries nothing but the listing.
    EXPECT_TRUE(unknown.out.isEmpty());
    EXPECT_EQ(unknown.err, QStringLiteral("Dichiarazione 99 non trovata\n"));
    const CliResult wrong = Run({QStringLiteral("riscatti"), QStringLiteral("dieci")});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.startsWith(QStringLiteral("Numero di dichiarazione non valido: dieci\n")));

    // The database file is something else: refused untouched, the run failed.
    QFile::remove(Database());
    QFile other(Database());
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("non un database");
    other.close();
    // Declaration 10 was in the database just removed, so the failure comes from opening the file
    // and not from the number asked for.
    const CliResult failed = Run({QStringLiteral("riscatti"), QStringLiteral("10")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.out.isEmpty());
    EXPECT_TRUE(failed.err.contains(QStringLiteral("non è un database"))) << failed.err.toStdString();
}

TEST_F(CliRiscatti, TheStartUpgradesADatabaseWhoseActNumbersAreIntegers) {
    // The schema of the root as it was: those two columns integers, schema version 1.
    const QString schemaFile = Root() + QStringLiteral("/etc/daz/sql/schema.sql");
    QFile schema(schemaFile);
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(schema.readAll());
    schema.close();
    const QString current = text;
    // One expression covers IRISPOSNUM and IRISDELNUM. The captured name and its spaces are put
    // back by \1, and the blanks after INTEGER make up the eleven characters of VARCHAR(20), so
    // the columns of the script stay aligned.
    text.replace(QRegularExpression(QStringLiteral("(IRIS(POS|DEL)NUM\\s+)VARCHAR\\(20\\)")), QStringLiteral("\\1INTEGER    "));
    text.replace(QStringLiteral("VALUES ('VELMORA', 2,"), QStringLiteral("VALUES ('VELMORA', 1,"));
    // Stops the test if the replacements found nothing to change, since it would otherwise run on
    // a current schema and prove nothing.
    ASSERT_NE(text, current);
    // The old schema goes into a file of its own; the installed schema.sql stays as it is for the
    // program to use.
    const QString oldSchema = Root() + QStringLiteral("/schema-v1.sql");
    QFile out(oldSchema);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    out.close();
    // SQLite creates a missing database file but not the folder it belongs in.
    QDir().mkpath(Root() + QStringLiteral("/usr/daz"));
    {
        // The tables come first, then the school. The connection is closed before Fill opens
        // another on the same file.
        TEmSQLConnection c;
        c.OpenSQLite(Database());
        DazSchema::CreateSchema(c, oldSchema);
        AddStartedSchool(c, true);
        c.Close();
    }
    // Plain integers, matching the type the two columns have at this point.
    Fill(123, 2001);

    // A command that may write upgrades the database; the listing itself only reads.
    const CliResult start = Run({QStringLiteral("verifica")});
    ASSERT_EQ(start.exitCode, 0) << start.err.toStdString() << start.out.toStdString();
    const CliResult json = Run({QStringLiteral("riscatti"), QStringLiteral("10"), QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject row = QJsonDocument::fromJson(json.out.toUtf8()).array().at(1).toObject();
    // QJsonValue compares the type as well: the text "123" is not equal to the number 123. The act
    // numbers must have become strings, while the number of instalments is still a number.
    EXPECT_EQ(row.value(QStringLiteral("IRISPOSNUM")), QJsonValue(QStringLiteral("123")));
    EXPECT_EQ(row.value(QStringLiteral("IRISDELNUM")), QJsonValue(QStringLiteral("2001")));
    EXPECT_EQ(row.value(QStringLiteral("IRISRATENUM")), QJsonValue(48));

    TEmSQLConnection c;
    c.OpenSQLite(Database());
    EXPECT_EQ(DazSchema::SchemaVersion(c), DazSchema::kSchemaVersion);
    TEmSQLQuery q(&c);
    // Asks SQLite for the declared type of the column, which shows that the table itself was
    // changed and not just the values in it.
    q.SetSQL(QStringLiteral("SELECT type FROM pragma_table_info('TRIS_RISCATTI') WHERE name = 'IRISPOSNUM'"));
    q.Open();
    EXPECT_EQ(q.Field(0)->AsString(), QStringLiteral("VARCHAR(20)"));
    q.Close();
    c.Close();
}

}  // namespace
