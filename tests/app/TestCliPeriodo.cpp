// velmora-cli modifica-periodo end to end on the demo school: a correction stored with the
// recomputed totals and its activity-log row, the refusals with their reasons, and a failure that
// leaves nothing written.
#include "AppFixture.h"

#include "EmSQLQuery.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Each test owns a fresh temporary root that holds the demo school and one imported declaration,
// number 1. Modify runs the command, while Value and Exec reach the SQLite file through a
// connection of their own, opened and closed for a single statement. What they read is therefore
// what the program left in the file.
class CliPeriodo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        InstallQueryFileAndSchema(Root());
        // The structure file has to be in place before the commands run, and QFile::copy makes no
        // folders, hence the mkpath first.
        const QString structure = Root() + QStringLiteral("/etc/daz/Velmora/TfrDic.xml");
        QDir().mkpath(QFileInfo(structure).path());
        ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml")), structure));
        // The order matters: the demo supplies the school data that the import then works on.
        ASSERT_EQ(RunCli({QStringLiteral("demo"), QStringLiteral("--home"), Root()}).exitCode, 0);
        // ESPOSITO GIUSEPPE's declaration 1.
        const CliResult import = RunCli({QStringLiteral("importa-servizi"), QStringLiteral("--tfr=1"),
                                         QStringLiteral("--anno=2025"), QStringLiteral("--mese=8"),
                                         QStringLiteral("--iana=2"), QStringLiteral("--home"), Root()});
        ASSERT_EQ(import.exitCode, 0) << import.out.toStdString() << import.err.toStdString();
        // The corrections need a paid period, since an unpaid one is refused; the highest id among
        // the paid periods of declaration 1 is taken.
        m_period = Value(QStringLiteral("SELECT MAX(ITFRPID) FROM TTFRP_PERIODI WHERE ITFRID = 1 AND "
                                        "STFRPRETRIBUITO = 'S'"));
        ASSERT_FALSE(m_period.isEmpty());
    }
    QString Root() const { return m_dir.path(); }
    // Returns the first column of the first row as text, or an empty string when the query gives
    // no row. The value is taken while the query is still open.
    QString Value(const QString& sql) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        TEmSQLQuery q(&c);
        q.SetSQL(sql);
        q.Open();
        const QString value = q.IsEmpty() ? QString() : q.Field(0)->AsString();
        q.Close();
        c.Close();
        return value;
    }
    void Exec(const QString& sql) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        c.Execute(sql);
        c.Close();
    }
    // Field and value travel as arguments of their own after their options, so an amount such as
    // -3 reaches the program as typed.
    CliResult Modify(const QString& period, const QString& field, const QString& value) {
        return RunCli({QStringLiteral("modifica-periodo"), period, QStringLiteral("--campo"), field,
                       QStringLiteral("--valore"), value, QStringLiteral("--home"), Root()});
    }
    QString Salary() {
        return Value(QStringLiteral("SELECT FTFRPSTIPENDIO FROM TTFRP_PERIODI WHERE ITFRPID = ") + m_period);
    }
    // HEX turns the stored blob into plain text, so two states of it can be compared as strings.
    QString Detail() { return Value(QStringLiteral("SELECT HEX(BTFRDIC) FROM TTFR_DIC WHERE ITFRID = 1")); }
    QString Logs() { return Value(QStringLiteral("SELECT COUNT(*) FROM TYLOG")); }

    QTemporaryDir m_dir;
    QString m_period;
};

TEST_F(CliPeriodo, ACorrectionIsStoredWithTheRecomputedTotalsAndOneLogRow) {
    const QString detail = Detail();
    // The field name is given in lower case and comes back in capitals in the message. The amount
    // is in Italian form: the dot groups thousands and the comma starts the decimals, so 1.999,50
    // is 1999.5.
    const CliResult done = Modify(m_period, QStringLiteral("ftfrpstipendio"), QStringLiteral("1.999,50"));
    ASSERT_EQ(done.exitCode, 0) << done.out.toStdString() << done.err.toStdString();
    EXPECT_EQ(done.out, QStringLiteral("Periodo %1 della dichiarazione 1: FTFRPSTIPENDIO = 1.999,50, totali ricalcolati\n")
                            .arg(m_period));
    // SQLite does the comparison and answers 1 when it holds, so the check does not depend on how
    // a number is turned into text.
    EXPECT_EQ(Value(QStringLiteral("SELECT FTFRPSTIPENDIO = 1999.5 FROM TTFRP_PERIODI WHERE ITFRPID = ") + m_period),
              QStringLiteral("1"));
    EXPECT_NE(Detail(), detail);  // the form totals were stored again
    EXPECT_EQ(Logs(), QStringLiteral("1"));
    EXPECT_TRUE(Value(QStringLiteral("SELECT SYLOGDESC FROM TYLOG"))
                    .startsWith(QStringLiteral("TFR 1 : modifica manuale periodi per il dipendente: ")));
}

TEST_F(CliPeriodo, RefusalsSayWhyAndFailuresLeaveNothingWritten) {
    const QString salary = Salary();
    // Looked up over all declarations. The unpaid case joins the list only if such a period is
    // found.
    const QString unpaid = Value(QStringLiteral("SELECT MIN(ITFRPID) FROM TTFRP_PERIODI WHERE STFRPRETRIBUITO = 'N'"));
    struct Case {
        QString period, field, value, message;
    };
    QList<Case> cases = {
        {m_period, QStringLiteral("GIORNI"), QStringLiteral("20"), QStringLiteral("Campo non modificabile: GIORNI")},
        {m_period, QStringLiteral("FTFRPSTIPENDIO"), QStringLiteral("mille"),
         QStringLiteral("Importo non valido per FTFRPSTIPENDIO: mille")},
        {m_period, QStringLiteral("FTFRPIIS"), QStringLiteral("-3"),
         QStringLiteral("Importo non valido per \"IIS\": non può essere negativo")},
        {QStringLiteral("999999"), QStringLiteral("FTFRPIIS"), QStringLiteral("3"),
         QStringLiteral("Periodo 999999 non trovato")},
    };
    if (!unpaid.isEmpty())
        cases.append({unpaid, QStringLiteral("FTFRPIIS"), QStringLiteral("3"),
                      QStringLiteral("è un'assenza non retribuita")});
    // Every refusal ends with status 2 and gives its reason on standard output. The message is
    // searched for rather than compared whole because the unpaid case lists only part of it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const CliResult r = Modify(c.period, c.field, c.value);
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(c.message)) << r.out.toStdString();
    }
    // Checked once after all the refusals: a log row left by any of them would raise the count
    // above 0.
    EXPECT_EQ(Salary(), salary);
    EXPECT_EQ(Logs(), QStringLiteral("0"));

    // The log row cannot get a key: nothing of the correction stays, and the run failed.
    const QString detail = Detail();
    // The row is not put back, so the paper check at the end runs without it too. Status 2 there
    // means that refusal comes before a log key is needed.
    Exec(QStringLiteral("DELETE FROM TYGEN WHERE SYGENTABELLA = 'TYLOG'"));
    const CliResult failed = Modify(m_period, QStringLiteral("FTFRPSTIPENDIO"), QStringLiteral("2500"));
    // Status 1 marks a run that failed, as against 2 for a request that was refused.
    EXPECT_EQ(failed.exitCode, 1) << failed.out.toStdString();
    EXPECT_TRUE(failed.out.contains(QStringLiteral("TYLOG"))) << failed.out.toStdString();
    EXPECT_EQ(Salary(), salary);
    EXPECT_EQ(Detail(), detail);
    EXPECT_EQ(Logs(), QStringLiteral("0"));

    // A declaration sent on paper can no longer be corrected.
    ASSERT_EQ(RunCli({QStringLiteral("marca-cartaceo"), QStringLiteral("1"), QStringLiteral("--home"), Root()}).exitCode, 0);
    // Same field and amount as the failed run above; now the paper mark decides, and the status is
    // 2 instead of 1.
    const CliResult paper = Modify(m_period, QStringLiteral("FTFRPSTIPENDIO"), QStringLiteral("2500"));
    EXPECT_EQ(paper.exitCode, 2);
    EXPECT_EQ(paper.out, QStringLiteral("La dichiarazione 1 è segnata come inviata cartacea e i suoi importi non "
                                        "possono essere modificati\n"));
}

}  // namespace
