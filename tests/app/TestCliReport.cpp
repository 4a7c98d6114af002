// velmora-cli periodi ID --pdf FILE, run as the program on an installation root holding the demo
// school with one declaration computed on it (MARIANI LUCIA, September 2024 to June 2025) and a
// further qualification in its first month: the PDF read back by pdftotext, the exit status of each
// outcome, and the database left as it was.
#include "AppFixture.h"
#include "DemoFixture.h"

#include "EmScriptedUserPort.h"
#include "EmTransaction.h"
#include "VorDMReport.h"
#include "VorDemoSchool.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// The text of a PDF as poppler reads it: folded into one line of words, or (`layout`) as the lines
// of the page, each folded.
QString PdfText(const QString& pdf, bool layout = false) {
    // The final "-" sends the text to standard output instead of a file, and the encoding asked
    // for matches the fromUtf8 below.
    QProcess p;
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")};
    if (layout)
        args.prepend(QStringLiteral("-layout"));
    p.start(QStringLiteral("pdftotext"), args);
    // False covers a program that did not start as well as one still running after 30 seconds. The
    // failure comes back as text, so the expectations on the content fail and print the reason.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("pdftotext non riuscito: ") + QString::fromUtf8(p.readAllStandardError());
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // simplified() also folds line breaks, so a phrase can be found even where the page wraps it.
    // The layout form must split into lines first, or the breaks would be lost.
    if (!layout)
        return text.simplified();
    QStringList lines;
    for (const QString& line : text.split(u'\n'))
        lines << line.simplified();
    return lines.join(u'\n');
}

// SetUp builds a root whose database holds the demo school and computes one declaration directly
// through the module, without the program. The tests then run the command on that root, write the
// PDF into the separate folder `out`, and compare Tables() before and after. The fixture's `id` is
// the declaration they ask for.
class CliReport : public ::testing::Test {
protected:
    void SetUp() override {
        LoadQuerySource();
        InstallQueryFileAndSchema(Root());
        // PERIODI.frf is the print template, which a later test removes from this root; the copy
        // needs its folder made first.
        for (const char* file : {"TfrDic.xml", "PERIODI.frf"}) {
            const QString target = Root() + QStringLiteral("/etc/daz/Velmora/") + QString::fromLatin1(file);
            QDir().mkpath(QFileInfo(target).path());
            ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/") + QString::fromLatin1(file)), target));
        }
        VorDemo::BuildDemoSchool(db.Connection());
        // The instance is shared by the whole process. It is cleared before table 0 is forced and
        // again after the computation, so the forced table does not carry over into later tests.
        TDazCCNL::Instance().Reset();
        TDazCCNL::Instance().ForceTable(0);
        {
            // The block ends the life of the module, the data sets and the transaction before the
            // queries below read the result.
            TdmVorCalcolaTfr module;
            mariani.Prepare(module, db);
            PeriodsBuilder periods;
            periods.service(D(1, 9, 2024), D(30, 6, 2025), 7, 2160, 36, 0, 2160);
            TEmClientDataSet relationship, detail;
            MakeRelationship(relationship, D(1, 9, 2024), D(30, 6, 2025));
            TEmTransaction transaction;
            module.ComputeDeclaration(periods.rows, relationship, detail, mariani.address, mariani.personal);
            transaction.Commit();
            mariani.personal.Close();
            mariani.address.Close();
        }
        TDazCCNL::Instance().Reset();
        // The highest id is taken to be the declaration just computed, so this has to come after
        // the commit.
        id = db.Scalar(QStringLiteral("SELECT MAX(ITFRID) FROM TTFR_DIC")).toLongLong();
        // The earliest period by start date, September 2024, gets the extra qualification; no
        // other month does.
        const qint64 first =
            db.Scalar(QStringLiteral("SELECT ITFRPID FROM TTFRP_PERIODI WHERE ITFRID = :ITFRID ORDER BY DTFRPDAL LIMIT 1"),
                      {{"ITFRID", id}})
                .toLongLong();
        // 1080 minutes are 18 hours, and with the 36 beside them the report prints 18/36.
        db.Insert("TTFRQ_QUALPER", {{"ITFRQID", 9000}, {"ITFRPID", first}, {"IQARID", 8}, {"ITFRQORE", 1080},
                                    {"ITFRQSUORE", 36}});
        ASSERT_TRUE(out.isValid());
    }
    QString Root() { return db.Root().Path(); }
    // The root is added after the arguments of the test, so each call lists only what it is about.
    CliResult Run(QStringList args) {
        args << QStringLiteral("--home") << Root();
        return RunCli(args);
    }
    // Read from the database, so the expected text follows the demo data instead of repeating it.
    QString Description(int qualification) {
        return db.Scalar(QStringLiteral("SELECT SQARLDESC FROM TQAR_QUALIFICHE WHERE IQARID = %1").arg(qualification))
            .toString();
    }
    // What the declaration tables hold, to tell that the command wrote nothing.
    QString Tables() {
        // Four row counts and then the LTFRCARTACEO value of the declaration, joined by spaces
        // into one string that can be compared in a single step.
        QStringList counts;
        for (const char* table : {"TTFR_DIC", "TTFRP_PERIODI", "TTFRQ_QUALPER", "TTFRT_TELEMATICO"})
            counts << db.Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table))).toString();
        counts << db.Scalar(QStringLiteral("SELECT LTFRCARTACEO FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toString();
        return counts.join(u' ');
    }

    // Members are built in this order and destroyed in reverse. The port must come before the
    // scope that refers to it, and both are in place for as long as the database and the inputs
    // exist.
    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
    SchemaDatabase db;
    DemoMarianiInputs mariani;
    qint64 id = 0;
    QTemporaryDir out;
};

TEST_F(CliReport, WritesThePeriodsReportOfADeclarationAndPrintsItsPath) {
    const QString before = Tables();
    const QString file = out.filePath(QStringLiteral("mariani.pdf"));
    const CliResult r = Run({QStringLiteral("periodi"), QString::number(id), QStringLiteral("--pdf"), file});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.out, file + u'\n');
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("Periodi del modello TFR/1 Dipendente: MARIANI LUCIA"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Data inizio: 01/09/2024 Data fine: 30/06/2025")));
    // The ten months in order, one line each, as the page shows them.
    const QStringList lines = PdfText(file, true).split(u'\n');
    qsizetype at = -1;
    // The end is excluded: from 1 September 2024 up to, but not including, 1 July 2025 makes ten
    // months.
    for (QDate month = D(1, 9, 2024); month < D(1, 7, 2025); month = month.addMonths(1)) {
        // Each month is expected with 30 days whatever its length: October reads "01/10/2024
        // 31/10/2024 30 P " and February "01/02/2025 28/02/2025 30 P ".
        const QString row = EmDate::FormatItalian(month) + u' ' +
                            EmDate::FormatItalian(D(month.daysInMonth(), month.month(), month.year())) +
                            QStringLiteral(" 30 P ");
        // indexOf with an expression wants the whole line to match, so ".*" takes up the amounts
        // after the escaped beginning.
        const qsizetype line = lines.indexOf(QRegularExpression(QRegularExpression::escape(row) + QStringLiteral(".*")));
        EXPECT_GT(line, at) << row.toStdString() << "\n" << lines.join(u'\n').toStdString();
        at = line;
    }
    EXPECT_TRUE(text.contains(QStringLiteral(" - 18/36 ") + Description(8))) << text.toStdString();
    // One occurrence only, as the extra qualification belongs to a single period.
    EXPECT_EQ(text.count(QStringLiteral(" - 18/36 ")), 1);
    EXPECT_EQ(Tables(), before);

    // Run again: the file is replaced whole.
    const CliResult again = Run({QStringLiteral("periodi"), QString::number(id), QStringLiteral("--pdf"), file});
    EXPECT_EQ(again.exitCode, 0);
    // The extracted text is compared, not the bytes; pages added to the old file instead of
    // replacing it would show up here.
    EXPECT_EQ(PdfText(file), text);
}

TEST_F(CliReport, AnUnknownDeclarationAFileThatCannotBeWrittenAndAMissingTemplateWriteNothing) {
    // No run in this test may create this file, which is why its absence is checked again at the
    // very end.
    const QString file = out.filePath(QStringLiteral("periodi.pdf"));
    const CliResult unknown = Run({QStringLiteral("periodi"), QStringLiteral("99999"), QStringLiteral("--pdf"), file});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, QStringLiteral("Dichiarazione 99999 non trovata\n"));

    // The folder "manca" does not exist, so the file cannot be created there.
    const QString nowhere = out.filePath(QStringLiteral("manca/periodi.pdf"));
    const CliResult unwritable = Run({QStringLiteral("periodi"), QString::number(id), QStringLiteral("--pdf"), nowhere});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.out.startsWith(QStringLiteral("Impossibile creare il file PDF ") + nowhere))
        << unwritable.out.toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));

    // The template stays away for the rest of the test. The usage errors below still end with 2
    // and not 1, so the arguments are judged before the template is needed.
    const QString installed = Root() + QStringLiteral("/etc/daz/Velmora/PERIODI.frf");
    ASSERT_TRUE(QFile::remove(installed));
    const CliResult noTemplate = Run({QStringLiteral("periodi"), QString::number(id), QStringLiteral("--pdf"), file});
    EXPECT_EQ(noTemplate.exitCode, 1);
    EXPECT_EQ(noTemplate.out, QStringLiteral("Modello di stampa non trovato: %1\n").arg(installed));
    EXPECT_FALSE(QFile::exists(file));

    struct Usage {
        QStringList args;
        const char* message;
    };
    // A number that is not one, the option left out, and the option given with nothing after the
    // equals sign. These go to standard error and leave standard output empty, while the unknown
    // declaration above is reported on standard output.
    const Usage usages[] = {
        {{"periodi", "abc", "--pdf", file}, "Numero di dichiarazione non valido: abc"},
        {{"periodi", QString::number(id)}, "Opzione mancante: --pdf"},
        {{"periodi", QString::number(id), "--pdf="}, "Opzione --pdf senza file"},
    };
    for (const Usage& u : usages) {
        const CliResult r = Run(u.args);
        EXPECT_EQ(r.exitCode, 2) << u.message;
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(u.message))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
