// velmora-cli marca-cartaceo and elimina on an installation root of their own: the rules of the
// declaration list, the exit status and what the database holds afterwards.
#include "AppFixture.h"

#include "EmSQLQuery.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Each test gets a new root with three declarations, one for each case the commands tell apart: 10
// free, 11 in a telematic file, 12 sent on paper. The program runs as a separate process, so the
// tests judge it by exit status, output and the rows left in the database.
class CliDichiarazioni : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Must come before CreateRootDatabase, which reads the schema from the copy installed
        // here.
        InstallQueryFileAndSchema(Root());
        CreateRootDatabase(Root(), true);
        Exec(QStringLiteral("INSERT INTO TANA_ANAGRAFE (IANAID, SANACOGNOME, SANANOME) VALUES (1, 'Rossi', 'Anna')"));
        // Declaration 11 points at this row, and its file name is the one quoted in the refusal
        // messages.
        Exec(QStringLiteral("INSERT INTO TTFRT_TELEMATICO (ITFRTID, STFRTNOMEFILEEXP) VALUES (1, 'IS512001')"));
        Declaration(10, QStringLiteral("NULL"), 0);  // editable
        Declaration(11, QStringLiteral("1"), 0);     // in a file
        Declaration(12, QStringLiteral("NULL"), 1);  // on paper
    }
    QString Root() const { return m_dir.path(); }
    // Opens and closes a connection of its own, so the test holds no connection to the database
    // while the program works on it.
    void Exec(const QString& sql) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        c.Execute(sql);
        c.Close();
    }
    // Returns the first field of the first row, or -1 when the query gives no row, so a vanished
    // declaration cannot pass for a flag of 0.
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
    // The file argument is pasted in as SQL text, so "NULL" stores a null and "1" the key of the
    // file row.
    void Declaration(int id, const QString& file, int paper) {
        Exec(QStringLiteral("INSERT INTO TTFR_DIC (ITFRID, IANAID, ITFR1_2, DTFRDAL, DTFRAL, LTFRCARTACEO, ITFRTID) "
                            "VALUES (%1, 1, 1, '2024-09-01', '2025-06-30', %2, %3)").arg(id).arg(paper).arg(file));
        // The period takes its declaration's number as its own key: declaration 12 has period 12,
        // which the deletion test looks for.
        Exec(QStringLiteral("INSERT INTO TTFRP_PERIODI (ITFRPID, ITFRID, ANNO, IMESID) VALUES (%1, %1, 2025, 6)").arg(id));
    }
    CliResult Run(const QString& command, const QString& id) {
        return RunCli({command, id, QStringLiteral("--home"), Root()});
    }

    QTemporaryDir m_dir;
};

TEST_F(CliDichiarazioni, MarksOnlyAnEditableDeclarationAsSentOnPaper) {
    const CliResult done = Run(QStringLiteral("marca-cartaceo"), QStringLiteral("10"));
    EXPECT_EQ(done.exitCode, 0) << done.out.toStdString() << done.err.toStdString();
    EXPECT_EQ(done.out, QStringLiteral("Dichiarazione 10 segnata come inviata cartacea\n"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT LTFRCARTACEO FROM TTFR_DIC WHERE ITFRID = 10")), 1);

    // A refusal exits with 2 and explains itself on standard output; the flag is read again to
    // show that the row did not change.
    const CliResult inFile = Run(QStringLiteral("marca-cartaceo"), QStringLiteral("11"));
    EXPECT_EQ(inFile.exitCode, 2);
    EXPECT_EQ(inFile.out, QStringLiteral("La dichiarazione 11 è nel file telematico IS512001 e non può essere "
                                         "segnata come inviata cartacea\n"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT LTFRCARTACEO FROM TTFR_DIC WHERE ITFRID = 11")), 0);

    const CliResult again = Run(QStringLiteral("marca-cartaceo"), QStringLiteral("12"));
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_EQ(again.out, QStringLiteral("La dichiarazione 12 è già segnata come inviata cartacea\n"));
}

TEST_F(CliDichiarazioni, DeletesADeclarationInNoFileWithItsPeriodsAndRefusesOneInAFile) {
    // The paper mark blocks a second marking but not a deletion; only membership of a file does
    // that.
    const CliResult paper = Run(QStringLiteral("elimina"), QStringLiteral("12"));
    EXPECT_EQ(paper.exitCode, 0) << paper.out.toStdString() << paper.err.toStdString();
    EXPECT_EQ(paper.out, QStringLiteral("Dichiarazione 12 eliminata\n"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRID = 12")), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRP_PERIODI WHERE ITFRID = 12")), 0);

    const CliResult inFile = Run(QStringLiteral("elimina"), QStringLiteral("11"));
    EXPECT_EQ(inFile.exitCode, 2);
    EXPECT_EQ(inFile.out, QStringLiteral("La dichiarazione 11 è nel file telematico IS512001 e non può essere eliminata\n"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRID = 11")), 1);
}

TEST_F(CliDichiarazioni, RefusesAMissingDeclarationAndAnInvalidKey) {
    // No declaration 99 is set up, so this well-formed key reaches the lookup and fails there,
    // with the message on standard output.
    const CliResult missing = Run(QStringLiteral("elimina"), QStringLiteral("99"));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, QStringLiteral("Dichiarazione 99 non trovata\n"));
    // A key that is not a number is a usage error instead, reported on standard error with the
    // same status 2.
    const CliResult invalid = Run(QStringLiteral("marca-cartaceo"), QStringLiteral("dieci"));
    EXPECT_EQ(invalid.exitCode, 2);
    EXPECT_TRUE(invalid.err.contains(QStringLiteral("Uso: velmora-cli marca-cartaceo ID")));
}

TEST_F(CliDichiarazioni, AStartThatFailsIsAFailureOfTheRunAndTouchesNothing) {
    // Without the certified query file the start refuses to connect.
    QFile::remove(Root() + QStringLiteral("/etc/daz/daz_QueryText.cds"));
    // Declaration 10 could otherwise be deleted, so its surviving row shows that the failed start
    // stopped the command. Status 1 sets this apart from a refusal, which gives 2.
    const CliResult r = Run(QStringLiteral("elimina"), QStringLiteral("10"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.out.isEmpty());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRID = 10")), 1);
}

}  // namespace
