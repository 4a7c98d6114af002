// The import from services end to end: the batch program builds the demo school and imports the
// services ending by August 2025 into TFR1 declarations. Each member of the cast with such a
// service is listed; the expectations below come from the cast (data/demo/README.md) and the rules
// of the import: the latest unbroken chain of services, the final month, the pension fund, the
// missing fiscal code or qualification, and the choice of a principal qualification.
#include "AppFixture.h"

#include "EmSQLQuery.h"

#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

class DemoImport : public ::testing::Test {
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

    CliResult Import(const QStringList& extra = {}) {
        return RunCli(QStringList{QStringLiteral("importa-servizi"), QStringLiteral("--tfr"), QStringLiteral("1"),
                                  QStringLiteral("--anno"), QStringLiteral("2025"), QStringLiteral("--mese"),
                                  QStringLiteral("8"), QStringLiteral("--home"), Root()} +
                      extra);
    }

    // The printed line of each employee, by IANAID, without the "<IANAID> <name>: " head, which
    // must name him as the list does.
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

    // Values of the first row of a select on the demo database, joined with blanks.
    QString Row(const QString& sql) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        TEmSQLQuery q(&c);
        q.SetSQL(sql);
        q.Open();
        QStringList values;
        if (!q.IsEmpty())
            for (int i = 0; i < q.FieldCount(); ++i)
                values << q.Field(i)->AsString();
        q.Close();
        c.Close();
        return values.join(u' ');
    }

    QTemporaryDir m_dir;
};

// "Controllare i dati del dipendente:" + name + the reason, on one line.
QString Refused(const char* name, const QString& reason) {
    return QStringLiteral("Controllare i dati del dipendente:%1 - %2").arg(QLatin1String(name), reason);
}

TEST_F(DemoImport, EveryMemberOfTheCastEndingByAugust2025IsImportedOrRefusedWithTheReason) {
    const CliResult run = Import();
    ASSERT_EQ(run.exitCode, 2) << run.out.toStdString() << run.err.toStdString();
    const QHash<qint64, QString> lines = Lines(run.out);

    // Declared: the relationship (DTFRDAL, DTFRAL) and the useful period of each.
    struct Declared {
        qint64 person;
        const char* header;  // DTFRDAL DTFRAL DTFRUTILEDAL DTFRUTILEAL
    };
    const Declared declared[] = {
        {2, "01/09/2001 31/08/2025 01/09/2001 31/08/2025"},   // the gap after 2000/01 breaks the chain
        {3, "01/09/2022 31/08/2025 01/09/2022 31/08/2025"},   // touching yearly contracts
        {4, "05/05/2025 10/06/2025 05/05/2025 31/05/2025"},   // only the last short contract; 10 days of June
        {5, "16/09/2024 10/03/2025 16/09/2024 28/02/2025"},   // a final month under 15 days is left out
        {6, "07/01/2025 16/02/2025 07/01/2025 16/02/2025"},   // 16 days in the final month count
        {7, "02/02/2025 30/06/2025 02/02/2025 30/06/2025"},   // one free day: only the later service
        {9, "16/09/2024 30/06/2025 16/09/2024 30/06/2025"},
        {11, "01/09/2002 16/04/2025 01/09/2002 16/04/2025"},  // death in service
        {16, "01/09/2019 31/08/2025 01/09/2019 31/08/2025"},  // the hand-entered 2018/19 is cut off by the summer
        {17, "12/09/2024 30/06/2025 12/09/2024 30/06/2025"},
        {20, "01/09/1997 31/08/2025 01/09/1997 30/04/2012"},  // up to the fund's start (joined 1.2.2012)
        {23, "01/09/2024 30/06/2025 01/09/2024 30/06/2025"},
        {24, "01/09/2024 31/08/2025 01/09/2024 31/08/2025"},
        {25, "12/09/2024 30/06/2025 12/09/2024 30/06/2025"},  // the summer gap breaks the chain
        {26, "07/01/2025 14/02/2025 07/01/2025 31/01/2025"},  // not one chain; 14 days of February
        {31, "10/02/2025 07/03/2025 10/02/2025 28/02/2025"},  // weekend gaps break the chain; 7 days of March
        {32, "01/09/2024 30/06/2025 01/09/2024 30/06/2025"},
        {37, "01/10/2024 30/06/2025 01/10/2024 30/06/2025"},
        {38, "07/01/2025 31/03/2025 07/01/2025 31/03/2025"},
        {39, "01/09/2024 31/08/2025 01/09/2024 31/08/2025"},
        {40, "08/01/2001 31/08/2025 08/01/2001 31/08/2025"},  // hired just after 2000: TFR
    };
    static const QRegularExpression stored(QStringLiteral("^dichiarazione (\\d+)$"));
    for (const Declared& d : declared) {
        SCOPED_TRACE(d.person);
        const QRegularExpressionMatch m = stored.match(lines.value(d.person));
        ASSERT_TRUE(m.hasMatch()) << lines.value(d.person).toStdString();
        EXPECT_EQ(Row(QStringLiteral("SELECT IANAID, ITFR1_2, STFRORIGINE, DTFRDAL, DTFRAL, DTFRUTILEDAL, DTFRUTILEAL "
                                     "FROM TTFR_DIC WHERE ITFRID = %1")
                          .arg(m.captured(1)))
                      .toStdString(),
                  (QStringLiteral("%1 1 P ").arg(d.person) + QLatin1String(d.header)).toStdString());
    }

    // Refused, with the message the operator sees.
    const QHash<qint64, QString> refused = {
        {12, QStringLiteral("ATTENZIONE!!! Dipendente senza codice fiscale : CONTI PAOLO")},
        {13, Refused("DE LUCA ELENA", QStringLiteral("Qualifica stipendiale non specificata nel servizio dal 16/09/2024 "
                                                     "30/06/2025"))},
        // Joined the fund before this service: all of it belongs to the fund.
        {14, Refused("MANCINI STEFANO", QStringLiteral("Nessun periodo valido ai fini del TFR. Dipendente iscritto a "
                                                       "fondo pensione complementare."))},
    };
    for (auto it = refused.cbegin(); it != refused.cend(); ++it) {
        SCOPED_TRACE(it.key());
        EXPECT_EQ(lines.value(it.key()), it.value());
        EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE IANAID = %1").arg(it.key())), QStringLiteral("0"));
    }
    // Two qualifications on the same days, as many periods each: the principal one needs the
    // operator (or --qualifica-proposta), so BRUNO is refused naming the proposal.
    static const QRegularExpression twoQualifications(QString::fromUtf8(
        "^Controllare i dati del dipendente:BRUNO ROBERTO - Periodi con più qualifiche: qualifica principale da "
        "scegliere \\(proposta: Docente (sec\\.|sc\\. sec\\.) I grado - (Italiano, storia, geografia|Matematica e "
        "scienze)\\)\\. Usare --qualifica-proposta per accettare la proposta\\.$"));
    EXPECT_TRUE(twoQualifications.match(lines.value(10)).hasMatch()) << lines.value(10).toStdString();
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE IANAID = 10")), QStringLiteral("0"));

    // Nobody else is listed: the staff still in service, the end in 2024 (28), the heirs.
    EXPECT_EQ(lines.size(), int(std::size(declared)) + refused.size() + 1) << run.out.toStdString();
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC")), QString::number(std::size(declared)));
    EXPECT_TRUE(run.err.contains(QStringLiteral("Fine operazione")));
    EXPECT_FALSE(run.err.contains(QStringLiteral("QStandardPaths"))) << run.err.toStdString();  // only our messages

    // A second run finds the declarations and, told not to overwrite, keeps them.
    const CliResult again = Import({QStringLiteral("--sovrascrivi"), QStringLiteral("no")});
    ASSERT_EQ(again.exitCode, 2) << again.out.toStdString() << again.err.toStdString();
    const QHash<qint64, QString> second = Lines(again.out);
    EXPECT_EQ(second.size(), lines.size());
    for (const Declared& d : declared) {
        SCOPED_TRACE(d.person);
        EXPECT_TRUE(second.value(d.person).endsWith(QStringLiteral(" - Operazione annullata dall'utente.")))
            << second.value(d.person).toStdString();
    }
    for (auto it = refused.cbegin(); it != refused.cend(); ++it)
        EXPECT_EQ(second.value(it.key()), it.value());
    EXPECT_EQ(second.value(10), lines.value(10));
    EXPECT_TRUE(again.err.contains(QStringLiteral("Sovrascrivere i suddetti modelli ?")));
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC")), QString::number(std::size(declared)));
    EXPECT_EQ(Row(QStringLiteral("SELECT MAX(ITFRID) FROM TTFR_DIC")), QString::number(std::size(declared)));
}

TEST_F(DemoImport, ChosenEmployeesOverwriteAndTheProposedQualificationFollowTheOptions) {
    // BRUNO with the proposed qualification, and ESPOSITO: both imported in list order, exit 0.
    const CliResult first = Import({QStringLiteral("--iana"), QStringLiteral("10"), QStringLiteral("--iana"),
                                    QStringLiteral("2"), QStringLiteral("--qualifica-proposta")});
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_EQ(first.out, QStringLiteral("10 BRUNO ROBERTO: dichiarazione 1\n2 ESPOSITO GIUSEPPE: dichiarazione 2\n"));
    EXPECT_TRUE(first.err.contains(QStringLiteral("TfmPesQualPrinc")));

    // Overwritten on request: the old declaration goes, the new one takes the next key.
    const CliResult overwrite =
        Import({QStringLiteral("--iana=2"), QStringLiteral("--sovrascrivi"), QStringLiteral("si")});
    ASSERT_EQ(overwrite.exitCode, 0) << overwrite.out.toStdString() << overwrite.err.toStdString();
    EXPECT_EQ(overwrite.out, QStringLiteral("2 ESPOSITO GIUSEPPE: dichiarazione 3\n"));
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*), MIN(ITFRID) FROM TTFR_DIC WHERE IANAID = 2")), QStringLiteral("1 3"));

    // A run that cannot start or is not understood changes nothing and ends with 1.
    struct Case {
        QStringList args;
        const char* error;
    };
    const Case cases[] = {
        {{QStringLiteral("--iana"), QStringLiteral("19")}, "Dipendente non presente nell'elenco da importare: 19"},
        {{QStringLiteral("--tfr"), QStringLiteral("3")}, "Valore non valido per --tfr (1 o 2): 3"},
        {{QStringLiteral("--mese"), QStringLiteral("13")}, "Valore non valido per --mese (da 1 a 12): 13"},
        {{QStringLiteral("--sovrascrivi"), QStringLiteral("forse")}, "Valore non valido per --sovrascrivi (si o no): forse"},
        {{QStringLiteral("--subito")}, "Argomento sconosciuto per importa-servizi: --subito"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const CliResult r = Import(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.error))) << r.err.toStdString();
    }
    const CliResult noYear = RunCli({QStringLiteral("importa-servizi"), QStringLiteral("--tfr"), QStringLiteral("1"),
                                     QStringLiteral("--mese"), QStringLiteral("8"), QStringLiteral("--home"), Root()});
    EXPECT_EQ(noYear.exitCode, 1);
    EXPECT_TRUE(noYear.err.contains(QStringLiteral("Opzione mancante: --anno")));
    // A year nobody's service ends in: nothing to import, which is no failure; naming someone is.
    const CliResult nobody = Import({QStringLiteral("--anno"), QStringLiteral("2030")});
    EXPECT_EQ(nobody.exitCode, 0) << nobody.err.toStdString();
    EXPECT_EQ(nobody.out, QStringLiteral("Nessuna dato da importare!\n"));
    const CliResult nobodyNamed = Import({QStringLiteral("--anno"), QStringLiteral("2030"), QStringLiteral("--iana"),
                                          QStringLiteral("2"), QStringLiteral("--iana"), QStringLiteral("3")});
    EXPECT_EQ(nobodyNamed.exitCode, 1);
    EXPECT_TRUE(nobodyNamed.err.contains(QStringLiteral("Dipendenti non presenti nell'elenco da importare: 2, 3")))
        << nobodyNamed.err.toStdString();

    // An installation without its query file cannot start.
    QTemporaryDir empty;
    const CliResult noStart = RunCli({QStringLiteral("importa-servizi"), QStringLiteral("--tfr"), QStringLiteral("1"),
                                      QStringLiteral("--anno"), QStringLiteral("2025"), QStringLiteral("--mese"),
                                      QStringLiteral("8"), QStringLiteral("--home"), empty.path()});
    EXPECT_EQ(noStart.exitCode, 1) << noStart.out.toStdString() << noStart.err.toStdString();
    EXPECT_TRUE(noStart.out.isEmpty()) << noStart.out.toStdString();
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC")), QStringLiteral("2"));
}

}  // namespace
