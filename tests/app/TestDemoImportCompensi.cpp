// The import from fees end to end: the batch program builds the demo school and imports the staff
// paid with the short-supply fee (fee type 1) in a month of 2025 into TFR1 declarations. The
// expectations come from the cast (data/demo/README.md): the walk back through 1 January over the
// payroll's years, the absences attached to a paid period, the following-period and absence
// refusals, and the export mark written with each declaration and only with it.
#include "AppFixture.h"

#include "EmSQLQuery.h"

#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

class DemoImportCompensi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        InstallQueryFileAndSchema(Root());
        const QString structure = Root() + QStringLiteral("/etc/daz/Velmora/TfrDic.xml");
        QDir().mkpath(QFileInfo(structure).path());
        ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml")), structure));
        const CliResult demo = RunCli({QStringLiteral("demo"), QStringLiteral("--home"), Root()});
        ASSERT_EQ(demo.exitCode, 0) << demo.out.toStdString() << demo.err.toStdString();
    }
    QString Root() const { return m_dir.path(); }

    CliResult Import(int month, const QStringList& extra = {}) {
        return RunCli(QStringList{QStringLiteral("importa-compensi"), QStringLiteral("--tfr"), QStringLiteral("1"),
                                  QStringLiteral("--compenso"), QStringLiteral("1"), QStringLiteral("--mese"),
                                  QString::number(month), QStringLiteral("--home"), Root()} +
                      extra);
    }

    // The printed line of each employee by IANAID, without the "<IANAID> <name>: " head.
    static QHash<qint64, QString> Lines(const QString& out) {
        static const QRegularExpression line(QStringLiteral("^(\\d+) ([A-Z' ]+): (.+)$"));
        QHash<qint64, QString> lines;
        for (const QString& text : out.split(u'\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(text);
            EXPECT_TRUE(m.hasMatch()) << text.toStdString();
            if (m.hasMatch())
                lines.insert(m.captured(1).toLongLong(), m.captured(3));
        }
        return lines;
    }

    // The rows of a select on the demo database: values joined with blanks, rows with "; ".
    QString Rows(const QString& sql) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        TEmSQLQuery q(&c);
        q.SetSQL(sql);
        q.Open();
        QStringList rows;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList values;
            for (int i = 0; i < q.FieldCount(); ++i)
                values << q.Field(i)->AsString();
            rows << values.join(u' ');
        }
        q.Close();
        c.Close();
        return rows.join(QStringLiteral("; "));
    }

    // The paid periods marked exported: "<IANAID>/<month>" each, in person and date order.
    QString Exported() {
        return Rows(QStringLiteral("SELECT ACOM.IANAID || '/' || VAPE.IMESID FROM TVAPE_PERIODIPAGATI VAPE "
                                   "JOIN TACOM_RAPPORTI ACOM ON ACOM.IACOMID = VAPE.IACOMID WHERE VAPE.LVAPEEXPTFR = 1 "
                                   "ORDER BY ACOM.IANAID, VAPE.DVAPEINIZIO"));
    }

    QTemporaryDir m_dir;
};

// "Controllare i dati del dipendente:" + name + the reason, on one line.
QString Refused(const char* name, const QString& reason) {
    return QStringLiteral("Controllare i dati del dipendente:%1 - %2").arg(QLatin1String(name), reason);
}

const QString kDeclarations = QStringLiteral(
    "SELECT IANAID, ITFR1_2, STFRORIGINE, DTFRDAL, DTFRAL, DTFRUTILEDAL, DTFRUTILEAL FROM TTFR_DIC ORDER BY ITFRID");

TEST_F(DemoImportCompensi, JuneDeclaresTheFeePaidStaffMarksTheirPaymentsAndASecondRunKeepsThem) {
    const QString exportedBefore = Exported();
    EXPECT_EQ(exportedBefore, QStringLiteral("48/10; 48/11; 48/12"));  // the payroll's earlier TFR
    const CliResult run = Import(6);
    ASSERT_EQ(run.exitCode, 2) << run.out.toStdString() << run.err.toStdString();
    const QHash<qint64, QString> lines = Lines(run.out);
    EXPECT_EQ(lines.size(), 7) << run.out.toStdString();

    // Declared in list order; origin C (from fees). 44 walks back through two New Years to the
    // 1 September 2023 start; 45 through one to 12 September 2024; 47 ends on the 20th.
    const QList<qint64> declared = {44, 46, 48, 45, 47};
    for (int i = 0; i < declared.size(); ++i)
        EXPECT_EQ(lines.value(declared[i]), QStringLiteral("dichiarazione %1").arg(i + 1)) << declared[i];
    EXPECT_EQ(Rows(kDeclarations),
              QStringLiteral("44 1 C 01/09/2023 30/06/2025 01/09/2023 30/06/2025; "
                             "46 1 C 07/01/2025 30/06/2025 07/01/2025 30/06/2025; "
                             "48 1 C 07/01/2025 30/06/2025 07/01/2025 30/06/2025; "
                             "45 1 C 12/09/2024 30/06/2025 12/09/2024 30/06/2025; "
                             "47 1 C 13/01/2025 20/06/2025 13/01/2025 20/06/2025"));
    // The absences over a whole payment: April of 45 at 50 % (paid), May of 46 unpaid with code 11
    // (a tag without type, calculation type 6). The strike and the partial sick leave are not rows.
    EXPECT_EQ(Rows(QStringLiteral("SELECT D.IANAID, P.IMESID, P.STFRPRETRIBUITO, P.FTFRPPERCSTIPENDIO, "
                                  "COALESCE(P.STFRPCODASS, '-') FROM TTFRP_PERIODI P JOIN TTFR_DIC D ON D.ITFRID = P.ITFRID "
                                  "WHERE P.STFRPASSPRES = 'A' ORDER BY D.IANAID, P.DTFRPDAL")),
              QStringLiteral("45 4 S 50 -; 46 5 N 0 11"));

    // Refused, naming the reason.
    EXPECT_EQ(lines.value(49), Refused("SORRENTINO NICOLA",
                                       QStringLiteral("Assenze non congruenti nel periodo: dal 01/06/2025 al 30/06/2025 - "
                                                      "Ultima operazione DB: QRY_TTFR_COMPENSI_SUCC")));
    // Several contracts in one employment record: only the last is imported, and the record's
    // start no longer matches it.
    EXPECT_EQ(lines.value(4), Refused("BIANCHI LUCA", QStringLiteral("Data inizio (08/01/2025) e fine rapporto "
                                                                     "(10/06/2025) non congruenti col periodo utile al "
                                                                     "TFR (dal 05/05/2025 al 31/05/2025)")));
    EXPECT_TRUE(run.err.contains(QStringLiteral("Dipendenti importati: 5")));
    EXPECT_TRUE(run.err.contains(QStringLiteral("Dipendenti rifiutati: 2")));

    // The June payments of the declared staff, and only they, are now exported with the ones before.
    const QString exportedAfter = Exported();
    EXPECT_EQ(exportedAfter, QStringLiteral("44/6; 45/6; 46/6; 47/6; 48/10; 48/11; 48/12; 48/6"));

    // A second run finds the declarations: without overwrite nobody is imported again, nothing
    // is stored, no payment changes.
    const CliResult again = Import(6);
    ASSERT_EQ(again.exitCode, 2) << again.out.toStdString() << again.err.toStdString();
    const QHash<qint64, QString> second = Lines(again.out);
    EXPECT_EQ(second.size(), 7);
    for (qint64 person : declared)
        EXPECT_TRUE(second.value(person).endsWith(QStringLiteral(" - Operazione annullata dall'utente.")))
            << person << second.value(person).toStdString();
    EXPECT_EQ(second.value(49), lines.value(49));
    EXPECT_EQ(second.value(4), lines.value(4));
    EXPECT_TRUE(again.err.contains(QStringLiteral("Sovrascrivere i suddetti modelli ?")));
    EXPECT_TRUE(again.err.contains(QStringLiteral("Dipendenti importati: 0")));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*), MAX(ITFRID) FROM TTFR_DIC")), QStringLiteral("5 5"));
    EXPECT_EQ(Exported(), exportedAfter);
}

TEST_F(DemoImportCompensi, MarchRefusesWhoIsPaidOnAndWhoLacksTheFiscalCode) {
    const CliResult run = Import(3);
    ASSERT_EQ(run.exitCode, 2) << run.out.toStdString() << run.err.toStdString();
    const QHash<qint64, QString> lines = Lines(run.out);
    EXPECT_EQ(lines.size(), 10) << run.out.toStdString();
    EXPECT_EQ(lines.value(38), QStringLiteral("dichiarazione 1"));  // ends on 31 March, nothing follows
    EXPECT_EQ(Rows(kDeclarations), QStringLiteral("38 1 C 07/01/2025 31/03/2025 07/01/2025 31/03/2025"));
    EXPECT_EQ(lines.value(12), QStringLiteral("ATTENZIONE!!! Dipendente senza codice fiscale : CONTI PAOLO"));
    // Paid on from 1 April: the March import would cut a running relationship.
    const struct {
        qint64 person;
        const char* name;
        const char* following;
    } continuing[] = {{44, "AMATO RITA", "01/04/2025 al 30/04/2025"},   {4, "BIANCHI LUCA", "01/04/2025 al 11/04/2025"},
                      {46, "CIRILLO MARTA", "01/04/2025 al 30/04/2025"}, {48, "LONGO TIZIANA", "01/04/2025 al 30/04/2025"},
                      {45, "PAGANO GIULIO", "01/04/2025 al 30/04/2025"}, {49, "SORRENTINO NICOLA", "01/04/2025 al 30/04/2025"},
                      {47, "VALENTE SERGIO", "01/04/2025 al 30/04/2025"}};
    for (const auto& c : continuing)
        EXPECT_EQ(lines.value(c.person),
                  Refused(c.name, QStringLiteral("Esiste un'altro periodo continuativo: Periodo dal %1. - Ultima "
                                                 "operazione DB: QRY_TTFR_COMPENSI_SUCC")
                                      .arg(QLatin1String(c.following))));
    EXPECT_TRUE(lines.value(31).startsWith(QStringLiteral("Controllare i dati del dipendente:FARINA IRENE - Data inizio")));
    EXPECT_EQ(Exported(), QStringLiteral("38/3; 48/10; 48/11; 48/12"));
}

}  // namespace
