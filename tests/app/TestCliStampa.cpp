// Printing end to end: the batch program builds the demo school, imports its services ending by
// August 2025 and prints the declarations through the print dialog; every file is read back by
// qpdf and pdftotext, the paper mark and another folder follow the options, and a declaration
// that cannot be read ends the batch naming its employee.
#include "AppFixture.h"

#include "DazUUtil.h"
#include "EmScriptedUserPort.h"
#include "EmSQLQuery.h"
#include "TestSupport.h"
#include "VorMAttivazioni.h"
#include "vorMPdf.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Each test gets a fixture object of its own and with it a new temporary root holding the schema,
// the form templates, the demo school and the imported services. A test may therefore change rows,
// as the last one does, without disturbing the others.
class CliStampa : public ::testing::Test {
protected:
    // The order matters: the database has to exist before the demo command fills it, and the
    // import works on the services the demo command has put there. A failed assertion here keeps
    // the test body from running.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        InstallQueryFileAndSchema(Root());
        const QString velmora = Root() + QStringLiteral("/etc/daz/Velmora/");
        QDir().mkpath(velmora);
        // QFile::copy neither creates folders nor overwrites, hence the mkpath above. The XML
        // files come from the source tree, the PDF templates and the logo below from the build
        // tree.
        for (const char* name : {"TfrDic.xml", "StpTfr1.xml", "StpTfr2.xml"})
            ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/")) + QLatin1String(name),
                                    velmora + QLatin1String(name)));
        for (const char* name : {"Tfr1.pdf", "Tfr2.pdf", "Newlogo.jpg"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BUILD_ROOT "/etc/daz/Velmora/") + QLatin1String(name),
                                    velmora + QLatin1String(name)));
        const CliResult demo = Cli({QStringLiteral("demo")});
        ASSERT_EQ(demo.exitCode, 0) << demo.out.toStdString() << demo.err.toStdString();
        const CliResult import = Cli({QStringLiteral("importa-servizi"), QStringLiteral("--tfr"), QStringLiteral("1"),
                                      QStringLiteral("--anno"), QStringLiteral("2025"), QStringLiteral("--mese"),
                                      QStringLiteral("8"), QStringLiteral("--qualifica-proposta")});
        // Just status 1 stops the set-up; an import ending with another non-zero status goes on.
        // The tests check for themselves that they have enough declarations to work on.
        ASSERT_NE(import.exitCode, 1) << import.err.toStdString();
    }
    QString Root() const { return m_dir.path(); }
    // The list is taken by value, so adding the root at its end leaves the caller's list alone.
    // Every command of this fixture goes through here and so works on the temporary root.
    CliResult Cli(QStringList args) { return RunCli(args << QStringLiteral("--home") << Root()); }
    CliResult Stampa(QStringList args) { return Cli(QStringList{QStringLiteral("stampa")} + args); }

    // Returns the first column of every row as text. The connection is opened and closed within
    // the call, so the test holds nothing open on the database file while a command runs.
    QStringList Column(const QString& sql) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        TEmSQLQuery q(&c);
        q.SetSQL(sql);
        q.Open();
        QStringList values;
        for (q.First(); !q.Eof(); q.Next())
            values << q.Field(0)->AsString();
        q.Close();
        c.Close();
        return values;
    }
    void Exec(const QString& sql) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        TEmSQLQuery q(&c);
        q.SetSQL(sql);
        q.ExecSQL();
        c.Close();
    }
    // Waits up to 60 seconds. QProcess buffers the output while waiting, so reading it afterwards
    // loses nothing and a long text does not block the tool.
    static int Tool(const QString& program, const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    }

    // Deleted with all its contents when the fixture object is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(CliStampa, EveryDeclarationOfTheFormBecomesOneSoundFileInThePrintFolder) {
    const QStringList ids = Column(QStringLiteral("SELECT ITFRID FROM TTFR_DIC WHERE ITFR1_2 = 1"));
    // Without this floor an import that produced nothing would let the count comparisons below
    // pass as 0 against 0.
    ASSERT_GT(ids.size(), 10);
    const CliResult run = Stampa({QStringLiteral("--tfr"), QStringLiteral("1")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The command prints one path per line; skipping empty parts drops the piece after the last
    // line break.
    const QStringList files = run.out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(files.size(), ids.size());
    const QString folder = QDir(Root() + QStringLiteral("/usr/StampaTfr")).absolutePath();
    // Counting the files as well as the printed lines catches two declarations written under one
    // name: both paths would be printed, but the folder would hold one file less.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), ids.size());
    QHash<QString, QString> surnames;  // by fiscal code
    // Column returns a single column, so code and surname travel joined by a bar: "CODE|ROSSI"
    // becomes the key CODE with the value ROSSI.
    for (const QString& row : Column(QStringLiteral("SELECT ANA.SANACODFISCALE || '|' || ANA.SANACOGNOME FROM TTFR_DIC TFR "
                                                    "JOIN TANA_ANAGRAFE ANA ON ANA.IANAID = TFR.IANAID WHERE TFR.ITFR1_2 = 1")))
        surnames.insert(row.section(u'|', 0, 0), row.section(u'|', 1));
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(QFileInfo(file).absolutePath(), folder);
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("TFR1_")));
        // qpdf ends with 0 only when it finds neither errors nor warnings, so a file it merely
        // warns about fails here too.
        EXPECT_EQ(Tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}), 0);
        QString text;
        // The dash sends the extracted text to standard output, where Tool picks it up.
        Tool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}, &text);
        // The file is named by the employee's fiscal code and the form carries the surname.
        const QString code = QFileInfo(file).fileName().section(u'_', 1, 1);
        // Needed before the next check: value() of an unknown code gives an empty string, which
        // every text contains, so the surname check would pass without testing anything.
        ASSERT_TRUE(surnames.contains(code)) << code.toStdString();
        EXPECT_TRUE(text.contains(surnames.value(code), Qt::CaseInsensitive)) << surnames.value(code).toStdString();
    }
    // Without --cartaceo the run must leave every declaration unmarked.
    EXPECT_TRUE(Column(QStringLiteral("SELECT ITFRID FROM TTFR_DIC WHERE LTFRCARTACEO = 1")).isEmpty());
}

TEST_F(CliStampa, PickedDeclarationsGoToTheFolderGivenAndAreMarkedOnPaper) {
    // The fixed order gives the positions used below a stable meaning and lets the marked rows be
    // compared as a list.
    const QStringList ids = Column(QStringLiteral("SELECT ITFRID FROM TTFR_DIC WHERE ITFR1_2 = 1 ORDER BY ITFRID"));
    ASSERT_GE(ids.size(), 3);
    // The test does not create this folder, so the command has to make both levels of it.
    const QString folder = Root() + QStringLiteral("/altrove/stampe");
    // The first and third ids leave out the one between them, which shows that exactly the
    // repeated --id values are printed, not a range.
    const CliResult run = Stampa({QStringLiteral("--tfr"), QStringLiteral("1"), QStringLiteral("--id"), ids.at(0),
                                  QStringLiteral("--id"), ids.at(2), QStringLiteral("--cartaceo"),
                                  QStringLiteral("--cartella"), folder});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList files = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(files.size(), 2);
    for (const QString& file : files) {
        EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(folder).absolutePath());
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    EXPECT_EQ(Column(QStringLiteral("SELECT ITFRID FROM TTFR_DIC WHERE LTFRCARTACEO = 1 ORDER BY ITFRID")),
              (QStringList{ids.at(0), ids.at(2)}));
    EXPECT_TRUE(run.err.contains(QStringLiteral("Dichiarazioni segnate come inviate cartacee: 2"))) << run.err.toStdString();
    // Holds whether the default folder is absent or empty, since QDir lists nothing for a folder
    // that does not exist.
    EXPECT_TRUE(QDir(Root() + QStringLiteral("/usr/StampaTfr")).entryList(QDir::Files).isEmpty());
}

TEST_F(CliStampa, RefusalsAndFailuresSayWhyWithTheirStatus) {
    const QStringList ids = Column(QStringLiteral("SELECT ITFRID FROM TTFR_DIC WHERE ITFR1_2 = 1 ORDER BY ITFRID"));
    ASSERT_FALSE(ids.isEmpty());
    struct Case {
        const char* what;
        QStringList args;
        int status;
        QString err;
    };
    // These requests are refused for their options: status 1, a reason on the error stream and no
    // path on standard output.
    const std::vector<Case> cases = {
        {"no form", {}, 1, QStringLiteral("Opzione mancante: --tfr")},
        {"a form that does not exist", {QStringLiteral("--tfr"), QStringLiteral("3")}, 1,
         QStringLiteral("Valore non valido per --tfr (1 o 2): 3")},
        {"a declaration of no such form", {QStringLiteral("--tfr"), QStringLiteral("1"), QStringLiteral("--id"), QStringLiteral("999999")},
         1, QStringLiteral("Dichiarazione non presente tra quelle del TFR1: 999999")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult run = Stampa(c.args);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }

    // A declaration whose detail cannot be read ends the batch at it, naming the employee; the
    // marks of the batch are rolled back.
    Exec(QStringLiteral("UPDATE TTFR_DIC SET BTFRDIC = NULL WHERE ITFRID = %1").arg(ids.last()));
    // Read from the database because the error message has to open with this name, followed by the
    // number of the declaration.
    const QString name = Column(QStringLiteral("SELECT ANA.SANACOGNOMENOME FROM TTFR_DIC TFR JOIN TANA_ANAGRAFE ANA ON "
                                               "ANA.IANAID = TFR.IANAID WHERE TFR.ITFRID = %1")
                                    .arg(ids.last()))
                             .value(0);
    const CliResult broken = Stampa({QStringLiteral("--tfr"), QStringLiteral("1"), QStringLiteral("--cartaceo")});
    // Status 2 tells a batch that failed on its way from options refused with 1.
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_TRUE(broken.err.contains(name + QStringLiteral(": Il dettaglio della dichiarazione n. ") + ids.last()))
        << broken.err.toStdString();
    // No path is printed for any declaration of the failed batch.
    EXPECT_TRUE(broken.out.isEmpty());
    EXPECT_TRUE(Column(QStringLiteral("SELECT ITFRID FROM TTFR_DIC WHERE LTFRCARTACEO = 1")).isEmpty());
}

// "Stampa in bianco" hands the viewer a copy of the blank template, never the template itself.
TEST(StampaInBianco, OpensACopyOfTheBlankTemplateAndNamesAMissingOne) {
    // Set up before any path is asked for, so that the template and print folders used below lie
    // in the temporary root.
    TempRoot root;
    const QString templ = TDazUtil::EtcPath() + QStringLiteral("Velmora/Tfr2.pdf");
    QDir().mkpath(QFileInfo(templ).path());
    // Only the TFR2 template is installed; the TFR1 one stays absent for the second half of the
    // test.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_BUILD_ROOT "/etc/daz/Velmora/Tfr2.pdf"), templ));
    TEmScriptedUserPort port;
    // While the scope lives, requests to open a file are recorded by the scripted port and no
    // viewer starts.
    TEmUserPortScope scope(port);
    TdmVorAttivazioni registry;
    ASSERT_TRUE(registry.xasTfr2->Enabled());
    registry.xasTfr2->Execute();
    const QString copy = TdmVorPdf::PrintFolder() + QStringLiteral("tfr2.pdf");
    ASSERT_EQ(port.ShellRequests().size(), 1);
    EXPECT_EQ(port.ShellRequests().first().target, copy);
    // The viewer's target was checked above to be the copy in the print folder; equal bytes show
    // that it is complete.
    QFile a(templ), b(copy);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    const QString missing = TDazUtil::EtcPath() + QStringLiteral("Velmora/Tfr1.pdf");
    const QString error = ErrorOf([&] { registry.xasTfr1->Execute(); });
    EXPECT_EQ(error, QStringLiteral("Modello in bianco del TFR1 non trovato: %1").arg(QDir::toNativeSeparators(missing)));
    // Still the one request from the TFR2 action: the failed one opened nothing.
    EXPECT_EQ(port.ShellRequests().size(), 1);
}

}  // namespace
