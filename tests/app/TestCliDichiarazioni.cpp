// velmora-cli marca-cartaceo and elimina on an installation root of their own: the rules of the
// declaration list, the exit status and what the database holds afterwards.
#include "AppFixture.h"

#include "EmSQLQuery.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Every test gets a new fixture object, so a new temporary root with the three declarations SetUp
// stores: 10 free, 11 in telematic file 1, 12 marked as sent on paper. A test runs the program on
// that root and then reads the database through a connection of its own. Nothing a test changes
// reaches the next one.
class CliDichiarazioni : public ::testing::Test {
public:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // directory that was not created.
        ASSERT_TRUE(m_dir.isValid());
        InstallQueryFileAndSchema(Root());
        CreateRootDatabase(Root(), true);
        // The declarations below refer to person 1, and number 11 also to file 1, so these two
        // rows go in first.
        Insert("TANA_ANAGRAFE", {{"IANAID", 1}, {"SANACOGNOME", QStringLiteral("Rossi")}, {"SANANOME", QStringLiteral("Anna")}});
        Insert("TTFRT_TELEMATICO", {{"ITFRTID", 1}, {"STFRTNOMEFILEEXP", QStringLiteral("IS512001")}});
        Declaration(10, QVariant(), 0);  // editable
        Declaration(11, 1, 0);           // in a file
        Declaration(12, QVariant(), 1);  // on paper
    }
    QString Root() const { return m_dir.path(); }
    // The connection is closed again before returning, so the fixture holds none open while the
    // program works on the same database file.
    void Insert(const QString& table, std::initializer_list<TEmColumnValue> columns) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        TEmRowWriter(c).Insert(table, columns);
        c.Close();
    }
    // An empty result gives -1, a value no test expects. A row that has disappeared therefore
    // cannot pass for one whose LTFRCARTACEO is 0.
    int Scalar(const QString& sql) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        TEmSQLQuery q(&c);
        q.SetSQL(sql);
        q.Open();
        const int value = q.IsEmpty() ? -1 : int(q.Field(0)->AsInteger());
        q.Close();
        c.Close();
        return value;
    }
    // `file` NULL: in no telematic file.
    void Declaration(int id, const QVariant& file, int paper) {
        Insert("TTFR_DIC", {{"ITFRID", id},
                            {"IANAID", 1},
                            {"ITFR1_2", 1},
                            {"DTFRDAL", QDate(2024, 9, 1)},
                            {"DTFRAL", QDate(2025, 6, 30)},
                            {"LTFRCARTACEO", paper},
                            {"ITFRTID", file}});
        // One period per declaration, under the same number, so that the deletion test has a
        // dependent row to look for.
        Insert("TTFRP_PERIODI", {{"ITFRPID", id}, {"ITFRID", id}, {"ANNO", 2025}, {"IMESID", 6}});
    }
    CliResult Run(const QString& command, const QString& id) {
        return RunCli({command, id, QStringLiteral("--home"), Root()});
    }

    // Deletes the root from disk when the fixture of the test is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(CliDichiarazioni, MarksOnlyAnEditableDeclarationAsSentOnPaper) {
    const CliResult done = Run(QStringLiteral("marca-cartaceo"), QStringLiteral("10"));
    EXPECT_EQ(done.exitCode, 0) << done.out.toStdString() << done.err.toStdString();
    EXPECT_EQ(done.out, QStringLiteral("Dichiarazione 10 segnata come inviata cartacea\n"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT LTFRCARTACEO FROM TTFR_DIC WHERE ITFRID = 10")), 1);

    // A refusal is exit status 2 with its reason on standard output. The name IS512001 comes from
    // the row of file 1, reached through the ITFRTID of the declaration.
    const CliResult inFile = Run(QStringLiteral("marca-cartaceo"), QStringLiteral("11"));
    EXPECT_EQ(inFile.exitCode, 2);
    EXPECT_EQ(inFile.out, QStringLiteral("La dichiarazione 11 è nel file telematico IS512001 e non può essere "
                                         "segnata come inviata cartacea\n"));
    // 0 shows two things: the row is still there (else -1) and it was not marked.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT LTFRCARTACEO FROM TTFR_DIC WHERE ITFRID = 11")), 0);

    const CliResult again = Run(QStringLiteral("marca-cartaceo"), QStringLiteral("12"));
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_EQ(again.out, QStringLiteral("La dichiarazione 12 è già segnata come inviata cartacea\n"));
}

TEST_F(CliDichiarazioni, DeletesADeclarationInNoFileWithItsPeriodsAndRefusesOneInAFile) {
    // Being marked as on paper does not prevent deletion; 12 has no file, and that is what counts
    // here.
    const CliResult paper = Run(QStringLiteral("elimina"), QStringLiteral("12"));
    EXPECT_EQ(paper.exitCode, 0) << paper.out.toStdString() << paper.err.toStdString();
    EXPECT_EQ(paper.out, QStringLiteral("Dichiarazione 12 eliminata\n"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRID = 12")), 0);
    // SetUp stored one period for 12, so 0 means the deletion removed it.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRP_PERIODI WHERE ITFRID = 12")), 0);

    const CliResult inFile = Run(QStringLiteral("elimina"), QStringLiteral("11"));
    EXPECT_EQ(inFile.exitCode, 2);
    EXPECT_EQ(inFile.out, QStringLiteral("La dichiarazione 11 è nel file telematico IS512001 e non può essere eliminata\n"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRID = 11")), 1);
}

TEST_F(CliDichiarazioni, RefusesAMissingDeclarationAndAnInvalidKey) {
    const CliResult missing = Run(QStringLiteral("elimina"), QStringLiteral("99"));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, QStringLiteral("Dichiarazione 99 non trovata\n"));
    // A key that is not a number is answered with the usage text on standard error, whereas the
    // well-formed but absent 99 is answered on standard output. Both end with 2.
    const CliResult invalid = Run(QStringLiteral("marca-cartaceo"), QStringLiteral("dieci"));
    EXPECT_EQ(invalid.exitCode, 2);
    EXPECT_TRUE(invalid.err.contains(QStringLiteral("Uso: velmora-cli marca-cartaceo ID")));
}

TEST_F(CliDichiarazioni, AStartThatFailsIsAFailureOfTheRunAndTouchesNothing) {
    // Without the certificate of the query file the start refuses to connect.
    QFile::remove(Root() + QStringLiteral("/etc/daz/daz_QueryText.unxc"));
    const CliResult r = Run(QStringLiteral("elimina"), QStringLiteral("10"));
    // 1 sets a failed start apart from the refusals above, which end with 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.out.isEmpty());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRID = 10")), 1);
}

}  // namespace
