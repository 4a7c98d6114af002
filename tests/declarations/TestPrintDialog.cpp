// The print dialog on a real database with the real templates and layouts, offscreen through the
// scripted port: one PDF per picked declaration (read back by pdftotext and qpdf), the paper mark
// that never touches a declaration of a telematic file, a failing declaration that rolls back the
// marks, the school data stored before the run, and the print folder opened only after the commit.
#include "CalcFixture.h"
#include "DazUUtil.h"
#include "EmParamManager.h"
#include "EmScriptedUserPort.h"
#include "VorFPdf.h"
#include "VorRTfrDic.h"
#include "VorRTfrGrid.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Prints declarations to real PDF files and checks both the files and what the database keeps
// afterwards. The fixture installs templates and layouts, stores school data and three people, and
// replaces the global parameter manager for the length of a test. Print drives the selection
// dialog from inside the port's callback and copies its results into a Run, since the dialog is
// gone when the call returns. Tests then compare that Run with the files on disk, the paper marks
// and the port's recorded texts and open requests. The last two tests print single declarations
// from the list and the editor instead.
const char* kCodes[] = {"RSSMRA85T10A562S", "BNCLRA70A41F205E", "VRDGPP13R10B293P"};

// Blocks for at most 60 seconds and returns standard output only; what the tool writes to standard
// error is not part of the result.
QString Tool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The "-" sends the extracted text to standard output, where Tool picks it up, instead of to a
// file beside the PDF.
QString PdfText(const QString& path) { return Tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}); }

// qpdf exits with 0 only when its check finds neither errors nor warnings, so a file that merely
// draws a warning fails too.
bool PdfIsSound(const QString& path) {
    int status = -1;
    Tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &status);
    return status == 0;
}

// Fixture shared by all the print tests. Person, declaration and file code are tied by one number:
// id 1 to 3 is the key of the person and of the declaration, and id - 1 the index into kCodes.
class PrintDialog : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        if (IsSkipped())
            return;
        // Done for each test because some of them delete a template, a layout or the logo.
        InstallForms();
        Db().Exec(QStringLiteral("UPDATE TDWG_ISTITUTI SET SDWGDESC = 'Istituto Comprensivo Manzoni', "
                                 "SDWGCODMECC = 'RMIC000001' WHERE IDWGID = 1"));
        // Belongs to school 1, the same number set below as EMUP_DwgId; the dialog shows these two
        // values and stores changes back into this row.
        Db().Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 1}, {"IDWGID", 1}, {"SPACOISCRINPDAP", QStringLiteral("12345678")},
                                            {"SPACOFUNZTFR", QStringLiteral("Neri Ada")}});
        // Person 1 already exists and only gets the upper-case name that Person writes for the
        // other two, so that all three sort alike in the list.
        Db().Exec(QStringLiteral("UPDATE TANA_ANAGRAFE SET SANACOGNOMENOMEIDX = 'ROSSI ANNA' WHERE IANAID = 1"));
        Person(2, "Bianchi", "Luca");
        Person(3, "Verdi", "Carla");
        m_params.SetConnection(&Db().Connection());
        // Remembered before it is replaced, so that TearDown can put it back; m_params is a member
        // and must not stay global after the test object is gone.
        m_previous = TEmParamManager::Global();
        TEmParamManager::SetGlobal(&m_params);
        m_params.SetParams(QStringLiteral("EMUP_DwgId"), 1);
        scope = std::make_unique<TEmUserPortScope>(port);
    }
    void TearDown() override {
        scope.reset();
        // On a skipped run SetUp returned before filling m_previous, so restoring it would set the
        // global manager to null.
        if (!IsSkipped())
            TEmParamManager::SetGlobal(m_previous);
        CalcTest::TearDown();
    }
    // The templates, the logo and the layouts, as the build installs them.
    static void InstallForms() {
        const QString velmora = TDazUtil::EtcPath() + QStringLiteral("Velmora/");
        QDir().mkpath(velmora);
        for (const char* name : {"Tfr1.pdf", "Tfr2.pdf", "Newlogo.jpg"}) {
            // QFile::copy does not overwrite, so an existing file is removed first.
            QFile::remove(velmora + QLatin1String(name));
            QFile::copy(QStringLiteral(VELMORA_BUILD_ROOT "/etc/daz/Velmora/") + QLatin1String(name),
                        velmora + QLatin1String(name));
        }
        for (const char* name : {"StpTfr1.xml", "StpTfr2.xml"}) {
            QFile::remove(velmora + QLatin1String(name));
            // The layouts come from the source tree, unlike the templates and the logo, which come
            // from the build folder.
            QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/")) + QLatin1String(name),
                        velmora + QLatin1String(name));
        }
    }
    void Person(int id, const char* surname, const char* name) {
        // The combined name is surname first, such as "Bianchi Luca", which is also how failure
        // messages name the person.
        const QString full = QStringLiteral("%1 %2").arg(QLatin1String(surname), QLatin1String(name));
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", id}, {"SANACOGNOME", QString::fromLatin1(surname)},
                                      {"SANANOME", QString::fromLatin1(name)}, {"SANACOGNOMENOME", full},
                                      {"SANACOGNOMENOMEIDX", full.toUpper()},
                                      {"SANACODFISCALE", QString::fromLatin1(kCodes[id - 1])}});
    }
    // A TFR1 (or TFR2) declaration of person `id` (key = id) ending on 31/8/2025 with its detail record.
    void Declaration(int id, int form = 1) {
        const QDate from = D(1, 9, 2024), to = D(31, 8, 2025);
        Db().Insert("TTFR_DIC", {{"ITFRID", id}, {"IANAID", id}, {"ITFR1_2", form}, {"DTFRDAL", from}, {"DTFRAL", to},
                                 {"DTFRUTILEDAL", from}, {"DTFRUTILEAL", to}, {"STFRORIGINE", QStringLiteral("P")},
                                 {"LTFRCARTACEO", 0}});
        // Comes after the insert because it only updates an existing row.
        StoreDetail(id, form);
    }
    // Replaces the stored detail of an existing declaration, so a test can also call it to repair
    // a record it has emptied. The surname is "Cognome1" and so on, different from the person's
    // own, so finding it in a PDF proves that the text came from the detail record.
    void StoreDetail(int id, int form = 1) {
        const QDate from = D(1, 9, 2024), to = D(31, 8, 2025);
        TEmClientDataSet record;
        record.LoadFromFile(TdmVorCalcolaTfr::StructureFile());
        record.Append();
        const QList<QPair<const char*, QVariant>> values = {{"STFRCODFIS", QString::fromLatin1(kCodes[id - 1])},
                                                           {"STFRCOGNOME", QStringLiteral("Cognome%1").arg(id)},
                                                           {"STFRNOME", QStringLiteral("Nome")},
                                                           {"ITFR1_2", form},
                                                           {"DTFRDTINIZIO", from},
                                                           {"DTFRDTFINE", to},
                                                           {"STFRMODVERS", QStringLiteral("A")}};
        for (const auto& [name, value] : values)
            record.FieldByName(QString::fromLatin1(name))->SetValue(value);
        record.Post();
        TEmSQLQuery update;
        update.SetSQL(QStringLiteral("UPDATE TTFR_DIC SET BTFRDIC = :B WHERE ITFRID = :ID"));
        TdmVorCalcolaTfr::StoreDetail(update.ParamByName(QStringLiteral("B")), record);
        update.ParamByName(QStringLiteral("ID")).SetAsInteger(id);
        // Exactly one row must change; zero would mean that the declaration was not inserted
        // first.
        ASSERT_EQ(update.ExecSQL(), 1);
    }
    void PutInFile(int id) {
        // The file key is fixed at 9, so this can be called once per test.
        Db().Insert("TTFRT_TELEMATICO", {{"ITFRTID", 9}, {"STFRTNOMEFILEEXP", QStringLiteral("IS50801")}});
        Db().Exec(QStringLiteral("UPDATE TTFR_DIC SET ITFRTID = 9 WHERE ITFRID = :ID"), {{"ID", id}});
    }
    // Expected path from form, code and end date. For id 3 on form 2 the name is TFR2_, the third
    // code, then _20250831.pdf; the date is the end date set in Declaration.
    static QString FileOf(int id, int form = 1) {
        return TdmVorPdf::PrintFolder() + QStringLiteral("TFR%1_%2_20250831.pdf").arg(form).arg(QLatin1String(kCodes[id - 1]));
    }
    // Sorted by file name, not by the order in which the files were written.
    QStringList FilesOnDisk() const { return QDir(TdmVorPdf::PrintFolder()).entryList(QDir::Files, QDir::Name); }
    // NULL counts as 0, so marks can be added up: a sum of 0 means that no declaration is marked.
    int Paper(int id) {
        return Db().Scalar(QStringLiteral("SELECT COALESCE(LTFRCARTACEO, 0) FROM TTFR_DIC WHERE ITFRID = :ID"), {{"ID", id}})
            .toInt();
    }

    // The defaults describe a dialog that never opened, so a test can tell that apart from a run
    // that failed.
    struct Run {
        bool shown = false;
        QString caption;
        TfmvorMultiSelect::TOutcome outcome = TfmvorMultiSelect::TOutcome::NotRun;
        bool ran = false;
        QString employee, message;
        QStringList files, notes;
        int marked = 0, inFile = 0;
    };
    // Opens the dialog of the form and runs it on the given declarations (all listed when empty);
    // `prepare` sets the dialog up before OK.
    Run Print(int form, const QList<qint64>& ids = {}, const std::function<void(TfmVorPdf&)>& prepare = {}) {
        // Filled by reference inside the callback, which runs while ExecuteSelection below is
        // still on the stack.
        Run run;
        port.AcceptDialog(QStringLiteral("TfmVorPdf"), [&](QDialog& dialog) {
            auto& print = static_cast<TfmVorPdf&>(dialog);
            run.shown = true;
            run.caption = print.windowTitle();
            TEmQueryCollection& list = print.xqcMultiSelect;
            // Walks the dialog's own list and selects by bookmark, so a declaration that the list
            // does not offer is silently left out.
            for (list.First(); !list.Eof(); list.Next())
                if (ids.isEmpty() || ids.contains(list.FieldByName(QStringLiteral("ITFRID"))->AsInteger()))
                    print.SetSelected(list.GetBookmark(), true);
            if (prepare)
                prepare(print);
            // The answer has to be waiting before the run starts, because the run asks within the
            // call.
            port.QueueAnswer(mrYes);
            // Runs the selection directly instead of closing the dialog with OK, so its outcome,
            // files and notes can be read while it still exists.
            run.ran = print.RunSelection();
            run.outcome = print.Outcome();
            run.employee = print.FailureEmployee();
            run.message = print.FailureMessage();
            run.files = print.PrintedFiles();
            run.notes = print.Notes();
            run.marked = print.MarkedOnPaper();
            run.inFile = print.InFileNotMarked();
            return 0;
        }, 1);
        TfmvorMultiSelect::ExecuteSelection<TfmVorPdf>(form);
        return run;
    }
    // Targets in the order they were requested; an empty list means that nothing was opened.
    QStringList OpenedDocuments() const {
        QStringList targets;
        for (const TEmShellRequest& r : port.ShellRequests())
            targets << r.target;
        return targets;
    }

    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> scope;
    TEmParamManager m_params;
    TEmParamManager* m_previous = nullptr;
};

// Declaration 3 is on the other form and must not appear, so two files are expected from three
// declarations.
TEST_P(PrintDialog, PrintsOneFilePerPickedDeclarationOfTheFormAndOpensThePrintFolder) {
    Declaration(1);
    Declaration(2);
    Declaration(3, 2);
    PutInFile(2);  // printed or not, in a file or not: every declaration of the form is listed
    const Run run = Print(1);
    ASSERT_TRUE(run.shown);
    EXPECT_EQ(run.caption, QStringLiteral("Stampa TFR1"));
    ASSERT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Committed) << run.message.toStdString();
    // Processed in the list's order (by name): Bianchi, then Rossi.
    EXPECT_EQ(run.files, (QStringList{FileOf(2), FileOf(1)}));
    // The disk order is alphabetical by code and here matches the list's order by name, since both
    // put Bianchi before Rossi.
    EXPECT_EQ(FilesOnDisk(), (QStringList{QFileInfo(FileOf(2)).fileName(), QFileInfo(FileOf(1)).fileName()}));
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(PdfIsSound(FileOf(id)));
        const QString text = PdfText(FileOf(id));
        EXPECT_TRUE(text.contains(QStringLiteral("Cognome%1").arg(id))) << text.left(400).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Istituto Comprensivo Manzoni")));
    }
    EXPECT_EQ(OpenedDocuments(), QStringList{TdmVorPdf::PrintFolder()});
    EXPECT_EQ(port.Texts().last(), QStringLiteral("Fine operazione"));
    EXPECT_EQ(Paper(1) + Paper(2), 0) << "nothing is marked unless asked";
    EXPECT_TRUE(run.notes.isEmpty());

    // Printing again replaces the files.
    const QDateTime before = QFileInfo(FileOf(1)).lastModified();
    // Only declaration 1 is picked this time; the count stays at two because its file is replaced
    // and the other is kept.
    Print(1, {1});
    EXPECT_EQ(FilesOnDisk().size(), 2);
    // Greater or equal, because two quick runs can fall on the same file time.
    EXPECT_GE(QFileInfo(FileOf(1)).lastModified(), before);
}

TEST_P(PrintDialog, ThePaperMarkLeavesDeclarationsOfATelematicFileAsTheyAreAndSaysHowManyWereMarked) {
    Declaration(1);
    Declaration(2);
    Declaration(3);
    PutInFile(2);
    // Already marked before the run, so it is printed but counted in neither figure: three files,
    // one newly marked, one left out for its telematic file.
    Db().Exec(QStringLiteral("UPDATE TTFR_DIC SET LTFRCARTACEO = 1 WHERE ITFRID = 3"));
    const Run run = Print(1, {}, [](TfmVorPdf& print) { print.ckCartaceo()->setChecked(true); });
    ASSERT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Committed) << run.message.toStdString();
    EXPECT_EQ(run.files.size(), 3);
    EXPECT_EQ(Paper(1), 1);
    EXPECT_EQ(Paper(2), 0) << "a declaration of a file keeps its file's state";
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ITFRTID FROM TTFR_DIC WHERE ITFRID = 2")).toInt(), 9);
    EXPECT_EQ(Paper(3), 1);
    EXPECT_EQ(run.marked, 1);
    EXPECT_EQ(run.inFile, 1);
    EXPECT_TRUE(port.Texts().contains(QStringLiteral("Dichiarazioni segnate come inviate cartacee: 1\r\n"
                                                     "Non segnate perché già in un file telematico: 1")))
        << port.Texts().join(u'|').toStdString();
}

// The list runs Bianchi (2), Rossi (1), Verdi (3). A bad detail on 1 therefore leaves one file
// behind, while a missing template, layout or logo already stops at Bianchi and leaves none.
TEST_P(PrintDialog, AFailingDeclarationEndsTheBatchRollsBackTheMarksAndNamesItsFile) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        const char* employee;   // the display name shown with the error
        QString expected;       // in the message
        int filesLeft;          // written before the failure, they stay
    };
    const QString layout = TDazUtil::EtcPath() + QStringLiteral("Velmora/StpTfr1.xml");
    const QString logo = TDazUtil::EtcPath() + QStringLiteral("Velmora/Newlogo.jpg");
    // Each case breaks one thing. The path cases expect the full path in the message, so the
    // operator can see which file is missing.
    const std::vector<Case> cases = {
        {"detail not readable", [this] { Db().Exec(QStringLiteral("UPDATE TTFR_DIC SET BTFRDIC = NULL WHERE ITFRID = 1")); },
         "Rossi Anna", QStringLiteral("Il dettaglio della dichiarazione n. 1 non è leggibile"), 1},
        {"template missing", [] { QFile::remove(TDazUtil::EtcPath() + QStringLiteral("Velmora/Tfr1.pdf")); },
         "Bianchi Luca", TDazUtil::EtcPath() + QStringLiteral("Velmora/Tfr1.pdf"), 0},
        {"layout missing", [layout] { QFile::remove(layout); }, "Bianchi Luca", layout, 0},
        {"logo missing", [logo] { QFile::remove(logo); }, "Bianchi Luca", logo, 0},
    };
    Declaration(1);
    Declaration(2);
    Declaration(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the damage of the previous case, the installed files here and the emptied detail
        // record in the next line, so that each case fails for its own reason only.
        InstallForms();
        StoreDetail(1);
        // Files of an earlier case would spoil the count in filesLeft.
        for (const QString& name : FilesOnDisk())
            QFile::remove(TdmVorPdf::PrintFolder() + name);
        // Texts and open requests pile up in the port; clearing them ties the checks below to this
        // case.
        port.Clear();
        c.breakIt();
        const Run run = Print(1, {}, [](TfmVorPdf& print) { print.ckCartaceo()->setChecked(true); });
        EXPECT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Failed);
        EXPECT_EQ(run.employee, QString::fromUtf8(c.employee));
        EXPECT_TRUE(run.message.contains(c.expected)) << run.message.toStdString();
        EXPECT_EQ(Paper(1) + Paper(2) + Paper(3), 0) << "the marks of the batch are rolled back";
        EXPECT_EQ(FilesOnDisk().size(), c.filesLeft);
        // Verdi is last in the list, so her file would exist only if the batch had gone on after
        // the error.
        EXPECT_FALSE(QFileInfo::exists(FileOf(3))) << "nothing after the failing declaration";
        EXPECT_TRUE(port.Texts().contains(QStringLiteral("Impossibile creare il file: ") + QString::fromUtf8(c.employee) +
                                          QStringLiteral("\r\n\r\n") + run.message));
        EXPECT_TRUE(OpenedDocuments().isEmpty()) << "no folder opened for a failed batch";
    }
}

TEST_P(PrintDialog, AFolderThatCannotBeOpenedIsReportedAndUndoesNothing) {
    Declaration(1);
    // The print folder is opened after the commit, so this failure comes too late to undo the mark
    // or the file and ends up as a note.
    port.SetShellFailure(QStringLiteral("nessun programma associato"));
    const Run run = Print(1, {}, [](TfmVorPdf& print) { print.ckCartaceo()->setChecked(true); });
    EXPECT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Committed);
    EXPECT_EQ(Paper(1), 1);
    EXPECT_TRUE(QFileInfo::exists(FileOf(1)));
    ASSERT_EQ(run.notes.size(), 1);
    EXPECT_TRUE(run.notes.first().startsWith(QStringLiteral("Impossibile aprire la cartella ")));
    EXPECT_TRUE(run.notes.first().contains(QStringLiteral("nessun programma associato")));
    EXPECT_TRUE(port.Texts().contains(run.notes.first()));
    // The closing message still comes last, after the note about the folder.
    EXPECT_EQ(port.Texts().last(), QStringLiteral("Fine operazione"));
}

TEST_P(PrintDialog, TheSchoolDataTypedAreStoredBeforeTheRunAndStayStoredWhenTheBatchFails) {
    Declaration(1);
    // An unreadable detail makes the batch fail, which shows that the school data do not roll back
    // with it.
    Db().Exec(QStringLiteral("UPDATE TTFR_DIC SET BTFRDIC = NULL WHERE ITFRID = 1"));
    QString shownCode, shownOfficial;
    int codeLimit = 0;
    // Captures by reference are fine here because Print calls this before it returns.
    const Run run = Print(1, {}, [&](TfmVorPdf& print) {
        shownCode = print.edCodINPDAP()->text();
        shownOfficial = print.edFunz()->text();
        codeLimit = print.edCodINPDAP()->maxLength();
        print.edFunz()->setText(QStringLiteral("Gialli Marco"));  // only the official changes
    });
    EXPECT_EQ(shownCode, QStringLiteral("12345678"));
    EXPECT_EQ(shownOfficial, QStringLiteral("Neri Ada"));
    EXPECT_EQ(codeLimit, 20);
    EXPECT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Failed);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SPACOFUNZTFR FROM TPACO_PARAMISTITUTO WHERE IDWGID = 1")).toString(),
              QStringLiteral("Gialli Marco"));
    // The field left alone keeps its value when only the other one is changed.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SPACOISCRINPDAP FROM TPACO_PARAMISTITUTO WHERE IDWGID = 1")).toString(),
              QStringLiteral("12345678"));
}

TEST_P(PrintDialog, SchoolDataCannotBeStoredWithoutTheSchoolsParameters) {
    Declaration(1);
    Db().Exec(QStringLiteral("DELETE FROM TPACO_PARAMISTITUTO"));
    // The typed code differs from what is stored, so the dialog has something to save, and there
    // is no parameters row to save it in. RunSelection returns false before any file is written.
    const Run run = Print(1, {}, [](TfmVorPdf& print) { print.edCodINPDAP()->setText(QStringLiteral("999")); });
    EXPECT_FALSE(run.ran) << "the dialog stays open";
    EXPECT_TRUE(port.Texts().contains(QStringLiteral("Impossibile memorizzare il codice di iscrizione all'INPDAP e il "
                                                     "funzionario incaricato: parametri dell'istituto n. 1 non trovati")))
        << port.Texts().join(u'|').toStdString();
    EXPECT_TRUE(FilesOnDisk().isEmpty());
}

TEST_P(PrintDialog, StampaModelloPrintsTheCurrentDeclarationOnItsFormAndOpensTheFile) {
    Declaration(3, 2);
    TfrVorTfrGrid grid;
    // The list has to be opened for form 2, the form of the only declaration; the action prints
    // the current row without the selection dialog.
    grid.OpenForForm(2);
    ASSERT_TRUE(grid.acStampaModello->isEnabled());
    grid.acStampaModello->trigger();
    ASSERT_EQ(grid.LastPrint(), FileOf(3, 2)) << port.Texts().join(u'|').toStdString();
    EXPECT_TRUE(PdfIsSound(FileOf(3, 2)));
    EXPECT_TRUE(PdfText(FileOf(3, 2)).contains(QStringLiteral("Cognome3")));
    // A single print opens the file itself, while the batch opens the folder.
    EXPECT_EQ(OpenedDocuments(), QStringList{FileOf(3, 2)});

    // A failure is shown naming the missing file, and nothing is opened.
    QFile::remove(TDazUtil::EtcPath() + QStringLiteral("Velmora/Tfr2.pdf"));
    // Clears the first print's open request, otherwise the last check would find it.
    port.Clear();
    // The template is looked up again on each print, so removing it between two prints is enough
    // to make the second fail.
    grid.acStampaModello->trigger();
    EXPECT_TRUE(port.LastMessage().text.contains(TDazUtil::EtcPath() + QStringLiteral("Velmora/Tfr2.pdf")))
        << port.LastMessage().text.toStdString();
    EXPECT_TRUE(OpenedDocuments().isEmpty());
}

TEST_P(PrintDialog, TheEditorPrintsTheRecordAsItStandsOnlyWhileItIsNotBeingEdited) {
    Declaration(3, 2);
    TfrVorTfrGrid grid;
    grid.OpenForForm(2);
    TfrVorTfrDic editor;
    // The editor works on its own dataset, loaded from the list's current row.
    editor.LoadDeclaration(*grid.xqcMain());
    ASSERT_TRUE(editor.acStampa->isEnabled());
    // An edit not yet saved is printed only once it is posted.
    editor.cdsMain()->Edit();
    // Changes the surname only; code and end date stay the same, and so does the expected file
    // name.
    editor.cdsMain()->FieldByName(QStringLiteral("STFRCOGNOME"))->SetAsString(QStringLiteral("Corretto"));
    EXPECT_FALSE(editor.acStampa->isEnabled());
    editor.cdsMain()->Post();
    ASSERT_TRUE(editor.acStampa->isEnabled());
    editor.acStampa->trigger();
    ASSERT_EQ(editor.LastPrint(), FileOf(3, 2)) << port.Texts().join(u'|').toStdString();
    EXPECT_TRUE(PdfIsSound(FileOf(3, 2)));
    // "Corretto" was posted to the editor's dataset and not written to the database by this test,
    // so the PDF must come from the record in the editor.
    EXPECT_TRUE(PdfText(FileOf(3, 2)).contains(QStringLiteral("Corretto")));
    EXPECT_EQ(OpenedDocuments(), QStringList{FileOf(3, 2)});
}

// Runs each print test once per configured engine.
INSTANTIATE_TEST_SUITE_P(Engines, PrintDialog, VELMORA_BACKENDS);

}  // namespace
