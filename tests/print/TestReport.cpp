// The periods report on a real database: the qualification text of each period, the report written
// as a PDF and read back by pdftotext, values with HTML characters shown literally, the preview
// answered by the scripted port, the template's faults, and the statements it reads on every engine.
#include "CalcFixture.h"
#include "DazUUtil.h"
#include "EmQueryCollection.h"
#include "EmScriptedUserPort.h"
#include "PesUUtil.h"
#include "VorDMReport.h"

#include <QAction>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// The text of a PDF as poppler reads it: folded into one line of words, or (`layout`) as the lines
// of the page, each folded.
QString PdfText(const QString& pdf, bool layout = false) {
    QProcess p;
    // The closing "-" sends the text to standard output, so no intermediate file is needed. The
    // encoding asked for here must match the fromUtf8 calls below.
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")};
    // Prepended because pdftotext takes its options before the file names.
    if (layout)
        args.prepend(QStringLiteral("-layout"));
    p.start(QStringLiteral("pdftotext"), args);
    // waitForFinished is also false when the program cannot be started or runs past 30 seconds.
    // The failure comes back as text, not as an exception, so a caller's contains() check fails
    // and can print the reason.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("pdftotext non riuscito: ") + QString::fromUtf8(p.readAllStandardError());
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    if (!layout)
        return text.simplified();
    QStringList lines;
    // Empty lines stay in the list, so a higher index means further down the document.
    // simplified() also strips the form feed between pages, so the first row of a new page still
    // begins with its date.
    for (const QString& line : text.split(u'\n'))
        lines << line.simplified();
    return lines.join(u'\n');
}

// Seeds one declaration with its periods, opens the two data sets the report is given, and routes
// dialogs to a scripted port. Tests change the template or the rows and then call the report
// module directly, so a test that changes rows calls OpenLists again before using them.
class PeriodsReport : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it is checked again here
        // before the database is touched.
        if (IsSkipped())
            return;
        scope = std::make_unique<TEmUserPortScope>(port);
        // A fresh copy for each test, because some tests delete or overwrite the installed
        // template.
        InstallTemplate(SourcePath(QStringLiteral("data/etc/daz/Velmora/PERIODI.frf")));
        Db().Insert("TQAR_QUALIFICHE", {{"IQARID", 3}, {"SQARSDESC", QStringLiteral("A&B")},
                                        {"SQARLDESC", QStringLiteral("Tecnico <b>laboratorio</b> & \"officina\"")}});
        Db().Insert("TTATF_TIPIASSENZA", {{"ITATFID", 20}, {"STATFCOD", QStringLiteral("20")},
                                          {"STATFDESC", QStringLiteral("Aspettativa per motivi di famiglia")}});
        // Rossi Anna, collaboratrice from September 2024 to June 2025: ten monthly rows, April an
        // unpaid absence, June as Tecnico; October also 18 of 18 hours as Docente and 6 of 18 as Tecnico.
        Db().Insert("TTFR_DIC", {{"ITFRID", 7},
                                 {"IANAID", 1},
                                 {"ITFR1_2", 1},
                                 {"DTFRDAL", D(1, 9, 2024)},
                                 {"DTFRAL", D(30, 6, 2025)},
                                 {"DTFRUTILEDAL", D(1, 9, 2024)},
                                 {"DTFRUTILEAL", D(30, 6, 2025)},
                                 {"STFRORIGINE", QStringLiteral("I")},
                                 {"LTFRCARTACEO", 0}});
        QDate from = D(1, 9, 2024);
        // Ids follow the months: 71 is September 2024, 72 October, 75 January 2025, 78 April and
        // 80 June. The tests below pick their rows by these ids.
        for (int id = 71; id <= 80; ++id, from = from.addMonths(1)) {
            const bool absent = from.month() == 4;
            Db().Insert("TTFRP_PERIODI", {{"ITFRPID", id},
                                          {"ITFRID", 7},
                                          {"DTFRPDAL", from},
                                          {"DTFRPAL", D(from.daysInMonth(), from.month(), from.year())},
                                          {"ANNO", from.year()},
                                          {"IMESID", from.month()},
                                          {"GIORNI", 30},
                                          {"ORE", 36},
                                          {"IQARID", from.month() == 6 ? 3 : 2},
                                          {"ITFRPORE", 2160},
                                          {"ITFRPSUORE", 36},
                                          {"STFRPASSPRES", absent ? QStringLiteral("A") : QStringLiteral("P")},
                                          {"STFRPRETRIBUITO", absent ? QStringLiteral("N") : QStringLiteral("S")},
                                          {"STFRPCODASS", absent ? QVariant(QStringLiteral("20")) : QVariant()},
                                          {"FTFRPSTIPENDIO", absent ? AmountValue("0") : AmountValue("1234.56")},
                                          {"FTFRPIIS", absent ? AmountValue("0") : AmountValue("45.9")},
                                          {"FTFRP13MA", absent ? AmountValue("0") : AmountValue("106.705")}});
        }
        // Both rows belong to October, whose period row already has qualification 2. 1080 minutes
        // are 18 hours and 360 are 6, which the report shows as 18/18 and 6/18.
        Qualification(1, 72, 1, 1080, 18);
        Qualification(2, 72, 3, 360, 18);
        // Comes last, so that the data sets are opened on the rows inserted above.
        OpenLists(7);
    }
    // Runs after a skipped SetUp too. The scope pointer is then still null, and reset() does
    // nothing on it. What this class holds is released before the base class tears down its own
    // part.
    void TearDown() override {
        list.Close();
        periods.Close();
        report.reset();
        scope.reset();
        CalcTest::TearDown();
    }

    void InstallTemplate(const QString& source) {
        const QString target = TdmVorReport::TemplateFile(QStringLiteral("PERIODI"));
        QDir().mkpath(QFileInfo(target).path());
        // QFile::copy refuses to overwrite, so a template left at the target would make the copy
        // fail.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(source, target));
    }
    void WriteTemplate(const QString& text) {
        // The file is closed when this local object goes out of scope, so the whole text is on
        // disk before the caller starts a report.
        QFile file(TdmVorReport::TemplateFile(QStringLiteral("PERIODI")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    // The two amounts have different units: `minutes` is the time worked, while `fullHours` is the
    // full timetable in whole hours.
    void Qualification(int id, int period, int qualification, int minutes, int fullHours) {
        Db().Insert("TTFRQ_QUALPER", {{"ITFRQID", id},
                                      {"ITFRPID", period},
                                      {"IQARID", qualification},
                                      {"ITFRQORE", minutes},
                                      {"ITFRQSUORE", fullHours}});
    }
    // The declaration list and its periods, as the declaration window holds them.
    void OpenLists(qint64 declaration) {
        // Closed first because tests call this again on open data sets after changing rows. The
        // WHERE clause brings in :ITFRID, so it is added before the parameter is set, and the
        // value is set before Open.
        list.Close();
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_ANA"), list);
        TPesQueryText::FormatCommand(list, {QStringLiteral("WHERE TFR.ITFRID=:ITFRID")});
        list.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(declaration);
        list.Open();
        periods.Close();
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_PERIODI"), periods);
        TPesDataSet::ReopenWithKey(periods, QStringLiteral("ITFRID"), true, declaration);
    }
    // Writes to one fixed name in the test's own folder, which the tests also use to check that no
    // file appeared. If the export throws, the exception passes through to the caller, usually
    // ErrorOf.
    QString Export() {
        const QString file = out.filePath(QStringLiteral("periodi.pdf"));
        report->ExportPeriodsReport(list, periods, file);
        return file;
    }
    // Returns the message of an EEmError, or an empty string when `run` completes. Exceptions of
    // other types are not caught here and fail the test.
    QString ErrorOf(const std::function<void()>& run) {
        try {
            run();
        } catch (const EEmError& e) {
            return e.Message();
        }
        return QString();
    }

    // Declared before the scope that is built on it, so it is destroyed after that scope.
    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> scope;
    std::unique_ptr<TdmVorReport> report = std::make_unique<TdmVorReport>();
    TEmQueryCollection list, periods;
    // Removed with its contents when the fixture object goes. GoogleTest builds a new fixture for
    // each test, so each one starts with an empty folder.
    QTemporaryDir out;
};

TEST_P(PeriodsReport, TheQualificationTextListsEveryFurtherQualificationOfThePeriodRow) {
    // Fills the module's data sets without printing, so the value callback can be called directly.
    report->LoadPeriods(list, periods);
    struct Case {
        qint64 period;
        const char* text;
    };
    const Case cases[] = {
        {72, " - 18/18 Docente scuola primaria - 6/18 Tecnico <b>laboratorio</b> & \"officina\""},
        {71, ""},
    };
    for (const Case& c : cases) {
        // The callback answers for the current record of cdsPeriodi, so the record is located
        // first. Period 71 has no further qualifications: the name is still answered with true,
        // but the value is empty.
        ASSERT_TRUE(report->cdsPeriodi.Locate(QStringLiteral("ITFRPID"), c.period));
        QVariant value;
        ASSERT_TRUE(report->frRepGetValue(QStringLiteral("Qualifiche"), value));
        EXPECT_EQ(value.toString(), QString::fromUtf8(c.text)) << c.period;
    }
    QVariant other;
    // A name the callback does not know gives false, and the helper query must not stay open after
    // the lookups.
    EXPECT_FALSE(report->frRepGetValue(QStringLiteral("Pagina"), other));
    EXPECT_FALSE(report->qquAppoggio.Active());
}

TEST_P(PeriodsReport, TheReportPdfHoldsTheDeclarationAndEveryPeriodRowWithItsQualifications) {
    // January is neither the first nor the last of the ten rows, so a cursor left at either end by
    // the export would show in the check below.
    periods.Locate(QStringLiteral("ITFRPID"), 75);
    const QString file = Export();
    const QString text = PdfText(file);
    // In the folded text, neighbouring cells are separated by one space, so one string can span
    // several columns. 106.705 must print as 106,71; rounding half to even would give 106,70.
    for (const char* expected :
         {"Periodi del modello TFR/1", "Rossi Anna", "RSSNNA70A41B963X", "Data inizio: 01/09/2024",
          "Data fine: 30/06/2025", "1.234,56 45,90", "106,71", "Aspettativa per motivi di famiglia",
          "- 18/18 Docente scuola primaria - 6/18 Tecnico", "30/06/2025 30 P A&B 36 36 1.234,56"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // Every month on a line of its own, in the grid's order.
    const QStringList lines = PdfText(file, true).split(u'\n');
    // Starting at -1 lets a match at index 0 pass. A missing row also gives -1, which is never
    // greater than `at`, so one comparison catches both missing and misplaced months.
    qsizetype at = -1;
    for (QDate month = D(1, 9, 2024); month < D(1, 7, 2025); month = month.addMonths(1)) {
        // April is expected as "01/04/2025 30/04/2025 30 A CS 36 36 0,00". The other months are
        // matched up to "30 P", since their days are stored as 30 whatever the length of the
        // month.
        const QString row = EmDate::FormatItalian(month) + u' ' +
                            EmDate::FormatItalian(D(month.daysInMonth(), month.month(), month.year())) +
                            (month.month() == 4 ? QStringLiteral(" 30 A CS 36 36 0,00") : QStringLiteral(" 30 P "));
        // QStringList::indexOf matches the expression against the whole line, hence the trailing
        // ".*" for the remaining columns. The row is escaped so that its characters are taken
        // literally.
        const qsizetype line = lines.indexOf(QRegularExpression(QRegularExpression::escape(row) + QStringLiteral(".*")));
        EXPECT_GT(line, at) << row.toStdString() << "\n" << lines.join(u'\n').toStdString();
        at = line;
    }
    // The lists stay where they were; the module's data sets are closed.
    EXPECT_EQ(periods.FieldByName(QStringLiteral("ITFRPID"))->AsInteger(), 75);
    EXPECT_EQ(periods.RecordCount(), 10);
    EXPECT_FALSE(report->cdsTfr.Active());
    EXPECT_FALSE(report->cdsPeriodi.Active());
    EXPECT_EQ(report->ReportName(), QStringLiteral("PERIODI"));
}

TEST_P(PeriodsReport, ValuesWithHtmlCharactersAreShownLiterally) {
    // The doubled quote is SQL for one apostrophe. The stored surname already contains the text
    // "&amp;", to show that it is not mistaken for markup.
    Db().Exec(QStringLiteral("UPDATE TANA_ANAGRAFE SET SANACOGNOME = 'D''Angelo <i>&amp;' WHERE IANAID = 1"));
    OpenLists(7);
    report->LoadPeriods(list, periods);
    const QString html = report->FilledReport(QStringLiteral("PERIODI"));
    // The stored "&amp;" must become "&amp;amp;" in the HTML, so that the printed page shows
    // "&amp;" again, as the PDF check below expects.
    EXPECT_TRUE(html.contains(QStringLiteral("D'Angelo &lt;i&gt;&amp;amp;"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("Tecnico &lt;b&gt;laboratorio&lt;/b&gt; &amp; &quot;officina&quot;")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td>A&amp;B</td>")));

    const QString text = PdfText(Export());
    EXPECT_TRUE(text.contains(QStringLiteral("D'Angelo <i>&amp; Anna"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Tecnico <b>laboratorio</b> & \"officina\""))) << text.toStdString();
}

TEST_P(PeriodsReport, ThePreviewGoesThroughTheUserPortAndSavesThePdfItShows) {
    const QString saved = out.filePath(QStringLiteral("anteprima.pdf"));
    // Both answers are registered by dialog name before the preview opens, because the file dialog
    // appears while the preview's own handler is still running.
    port.AcceptDialog(QStringLiteral("dlgSalvaPdf"), [&saved](QDialog& dialog) {
        static_cast<QFileDialog&>(dialog).selectFile(saved);
        return 1;
    });
    bool saveOffered = false;
    port.AcceptDialog(QStringLiteral("frRep"), [&](QDialog& dialog) {
        auto& preview = static_cast<QPrintPreviewDialog&>(dialog);
        EXPECT_EQ(preview.windowTitle(), QStringLiteral("Anteprima di stampa - Periodi TFR1 di Rossi Anna"));
        // The data sets the report reads are open while it is shown.
        EXPECT_EQ(report->cdsPeriodi.RecordCount(), 10);
        EXPECT_EQ(report->cdsTfr.FieldByName(QStringLiteral("SANACOGNOME"))->AsString(), QStringLiteral("Rossi"));
        QAction* save = preview.findChild<QAction*>(QStringLiteral("acSalvaPdf"));
        // GoogleTest's ASSERT macros need a function returning void, so a missing action just ends
        // the dialog here and the check on saveOffered reports it.
        if (!save)
            return 0;
        saveOffered = true;
        save->trigger();
        return 0;
    });
    report->ShowPeriodsReport(list, periods);
    ASSERT_TRUE(saveOffered) << "no \"Salva PDF\" in the preview";
    // The file dialog ends inside the preview, so it is recorded first.
    ASSERT_EQ(port.Messages().size(), 2);
    EXPECT_EQ(port.Messages().at(0).objectName, QStringLiteral("dlgSalvaPdf"));
    EXPECT_EQ(port.Messages().at(1).objectName, QStringLiteral("frRep"));
    EXPECT_TRUE(PdfText(saved).contains(QStringLiteral("- 18/18 Docente scuola primaria")));
    EXPECT_FALSE(report->cdsTfr.Active());
    EXPECT_FALSE(report->cdsPeriodi.Active());
}

TEST_P(PeriodsReport, AMissingTemplateNamesItsPathAndWritesNothing) {
    const QString path = TdmVorReport::TemplateFile(QStringLiteral("PERIODI"));
    ASSERT_TRUE(QFile::remove(path));
    // The preview and the export must fail with the same text, so both are compared with this one
    // string.
    const QString expected = QStringLiteral("Modello di stampa non trovato: ") + path;
    EXPECT_EQ(ErrorOf([&] { report->ShowPeriodsReport(list, periods); }), expected);
    EXPECT_TRUE(port.Messages().isEmpty());  // no preview shown
    EXPECT_EQ(ErrorOf([&] { Export(); }), expected);
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("periodi.pdf"))));
    EXPECT_FALSE(report->cdsTfr.Active());
    EXPECT_FALSE(report->cdsPeriodi.Active());
}

TEST_P(PeriodsReport, ATemplateFaultNamesTheTemplateAndTheTag) {
    const QString path = TdmVorReport::TemplateFile(QStringLiteral("PERIODI"));
    struct Case {
        const char* text;
        const char* fault;
    };
    // Each template has one fault: an unknown field, variable or source, a band field outside its
    // band, a band not closed, a band not opened, and a tag not closed. In the last case the
    // message quotes the text from the opening braces to the end.
    const Case cases[] = {
        {"<p>{{Tfr.SANACOGNOMEX}}</p>", "campo sconosciuto {{Tfr.SANACOGNOMEX}}"},
        {"<p>{{Dipendente}}</p>", "variabile sconosciuta {{Dipendente}}"},
        {"<p>{{Scuola.SDWGDESC}}</p>", "sorgente sconosciuta {{Scuola.SDWGDESC}}"},
        {"<p>{{Periodi.GIORNI}}</p>", "{{Periodi.GIORNI}} fuori dalla banda {{#Periodi}}"},
        {"{{#Periodi}}<p>{{Periodi.GIORNI}}</p>", "banda {{#Periodi}} senza {{/Periodi}}"},
        {"<p>{{/Periodi}}</p>", "{{/Periodi}} senza {{#Periodi}}"},
        {"<p>{{Tfr.SANACOGNOME</p>", "tag non chiuso: {{Tfr.SANACOGNOME</p>"},
    };
    for (const Case& c : cases) {
        WriteTemplate(QString::fromUtf8(c.text));
        // The two-argument arg() replaces both places in one pass, so a percent sign in the path
        // is not taken for a placeholder.
        EXPECT_EQ(ErrorOf([&] { Export(); }), QStringLiteral("Modello di stampa %1: %2").arg(path, QString::fromUtf8(c.fault)))
            << c.text;
        EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("periodi.pdf"))));
    }
    // A band with no rows is left out; a comment is never filled.
    Db().Exec(QStringLiteral("DELETE FROM TTFRQ_QUALPER"));
    Db().Exec(QStringLiteral("DELETE FROM TTFRP_PERIODI"));
    OpenLists(7);
    // The unknown name inside the comment must raise no fault, and the comment itself disappears.
    // The field outside the band is filled, while the band between its tags adds nothing.
    WriteTemplate(QStringLiteral("<!-- {{Nessuno}} --><p>{{Tfr.SANANOME}}:{{#Periodi}}[{{Periodi.GIORNI}}]{{/Periodi}}</p>"));
    report->LoadPeriods(list, periods);
    EXPECT_EQ(report->FilledReport(QStringLiteral("PERIODI")), QStringLiteral("<p>Anna:</p>"));
}

TEST_P(PeriodsReport, AnUnwritableFileLeavesThePreviousOneAsItWas) {
    const QString file = out.filePath(QStringLiteral("periodi.pdf"));
    Export();
    const QString before = PdfText(file);
    // PdfText returns an error text when it fails. Without this check, two equal error texts would
    // pass the comparison at the end.
    ASSERT_TRUE(before.contains(QStringLiteral("Rossi Anna")));
    // The folder "manca" does not exist, so the file cannot be created there. The test compares
    // just the start of the message, up to the path.
    const QString missingFolder = out.filePath(QStringLiteral("manca/periodi.pdf"));
    EXPECT_TRUE(ErrorOf([&] { report->ExportPeriodsReport(list, periods, missingFolder); })
                    .startsWith(QStringLiteral("Impossibile creare il file PDF ") + missingFolder));
    EXPECT_FALSE(QFile::exists(missingFolder));
    // A template fault after a good export leaves the good file.
    WriteTemplate(QStringLiteral("{{Tfr.NESSUNO}}"));
    EXPECT_FALSE(ErrorOf([&] { Export(); }).isEmpty());
    EXPECT_EQ(PdfText(file), before);
}

// Runs each test of the fixture once for each entry of VELMORA_BACKENDS.
INSTANTIATE_TEST_SUITE_P(Engines, PeriodsReport, VELMORA_BACKENDS);

// The statements of the report and of the print dialog, on every engine.
class ReportStatements : public CalcTest {};

TEST_P(ReportStatements, QualificationRowsGiveTheirHoursRoundedHalfToEvenAndTheLongDescription) {
    Db().Insert("TTFR_DIC", {{"ITFRID", 1}, {"IANAID", 1}, {"ITFR1_2", 1}});
    Db().Insert("TTFRP_PERIODI", {{"ITFRPID", 1}, {"ITFRID", 1}});
    struct Case {
        int minutes;
        QVariant hours;
    };
    // 1109 minutes are 18.48 hours and give 18, while 1111 are 18.52 and give 19. Exact halves go
    // to the even hour: 1110 (18.5) gives 18, 1170 (19.5) gives 20, 30 gives 0 and 90 gives 2.
    const Case cases[] = {{1080, 18}, {1109, 18}, {1110, 18}, {1111, 19}, {1170, 20}, {30, 0}, {90, 2}, {0, 0}};
    int id = 0;
    for (const Case& c : cases)
        Db().Insert("TTFRQ_QUALPER", {{"ITFRQID", ++id}, {"ITFRPID", 1}, {"IQARID", 2}, {"ITFRQORE", c.minutes},
                                      {"ITFRQSUORE", 36}});
    // One more row without minutes and with another qualification, to separate a missing value
    // from zero.
    Db().Insert("TTFRQ_QUALPER", {{"ITFRQID", ++id}, {"ITFRPID", 1}, {"IQARID", 1}, {"ITFRQORE", QVariant()}});
    TEmSQLQuery q;
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_QUAL_SEL"), q, QStringLiteral("EXECUTE"));
    q.ParamByName(QStringLiteral("ITFRPID")).SetAsInteger(1);
    q.Open();
    // Fatal, because the loop steps through the rows without testing for the end. It also relies
    // on the rows arriving in the order of their ids.
    ASSERT_EQ(q.RecordCount(), id);
    for (const Case& c : cases) {
        EXPECT_EQ(q.FieldByName(QStringLiteral("ORE"))->AsInteger(), c.hours.toInt()) << c.minutes << " minutes";
        EXPECT_EQ(q.FieldByName(QStringLiteral("SQARLDESC"))->AsString(), QStringLiteral("Collaboratore scolastico"));
        q.Next();
    }
    // The eight Next() calls have led to the ninth row. Its missing minutes must stay null,
    // whereas the row with 0 minutes gives 0.
    EXPECT_TRUE(q.FieldByName(QStringLiteral("ORE"))->IsNull());
    EXPECT_EQ(q.FieldByName(QStringLiteral("SQARLDESC"))->AsString(), QStringLiteral("Docente scuola primaria"));
}

TEST_P(ReportStatements, TheSchoolDataOfTheFormsAreStoredForTheCurrentSchoolOnly) {
    Db().Insert("TDWG_ISTITUTI", {{"IDWGID", 2}, {"SDWGDESC", QStringLiteral("Altro istituto")}});
    // School 1 starts without the two values, while school 2 has its own, so a write to the wrong
    // row would be noticed.
    Db().Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 1}, {"IDWGID", 1}});
    Db().Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 2}, {"IDWGID", 2}, {"SPACOISCRINPDAP", QStringLiteral("999")},
                                        {"SPACOFUNZTFR", QStringLiteral("Verdi")}});
    TEmSQLQuery q;
    TDazUtil::LoadCommand(QStringLiteral("QRY_PACO_UPD_ISCRINPDAP"), q, QStringLiteral("EXECUTE"));
    q.ParamByName(QStringLiteral("SPACOISCRINPDAP")).SetAsString(QStringLiteral("12345678"));
    // The apostrophe checks that the value travels as a parameter and needs no quoting.
    q.ParamByName(QStringLiteral("SPACOFUNZTFR")).SetAsString(QStringLiteral("Dott.ssa Maria D'Amico"));
    q.ParamByName(QStringLiteral("IDWGID")).SetAsInteger(1);
    q.ExecSQL();
    // One of the two rows may change. The last check confirms that the other school keeps its
    // text.
    EXPECT_EQ(q.RowsAffected(), 1);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SPACOISCRINPDAP FROM TPACO_PARAMISTITUTO WHERE IDWGID = 1")).toString(),
              QStringLiteral("12345678"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SPACOFUNZTFR FROM TPACO_PARAMISTITUTO WHERE IDWGID = 1")).toString(),
              QStringLiteral("Dott.ssa Maria D'Amico"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SPACOFUNZTFR FROM TPACO_PARAMISTITUTO WHERE IDWGID = 2")).toString(),
              QStringLiteral("Verdi"));
}

// Instantiation is per fixture, so this class needs its own line for its tests to run.
INSTANTIATE_TEST_SUITE_P(Engines, ReportStatements, VELMORA_BACKENDS);

}  // namespace
