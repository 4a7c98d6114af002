// The file-creation dialog on a real database with the real layout: the refusals (with the
// employee), the conditional checks, gap periods, heirs, the file numbering, and that a refused
// run leaves no file, no register row and no changed declaration.
#include "CalcFixture.h"
#include "DazUUtil.h"
#include "EmParamManager.h"
#include "EmScriptedUserPort.h"
#include "VorFFile2012.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Indexed by person id minus one, so only ids 1 to 3 have a code: Person(2) stores kCodes[1], and
// Declaration puts the same code in its detail record. A fourth person needs a fourth entry first,
// or the index runs past the end.
const char* kCodes[] = {"RSSMRA85T10A562S", "BNCLRA70A41F205E", "VRDGPP13R10B293P"};

// Each test stores declarations with Declaration and Period, drives the dialog through Create, and
// compares the returned Run with the database and the folders. Person 1 is only updated here, so
// its row has to exist after the base set-up.
class FileCreation : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        if (IsSkipped())
            return;
        InstallLayout();
        Db().Exec(QStringLiteral("UPDATE TDWG_ISTITUTI SET SDWGCODMECC = 'RMIC000001', SDWGCODFISCALE = '80185250588' "
                                 "WHERE IDWGID = 1"));
        Db().Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 1}, {"IDWGID", 1}, {"SPACOREFTFR", QStringLiteral("Neri Ada")}});
        // The index name is in capitals, as Person writes it for the other two. By name the list
        // runs Bianchi (2), Rossi (1), Verdi (3), and the tests that expect a certain employee
        // first rely on it.
        Db().Exec(QStringLiteral("UPDATE TANA_ANAGRAFE SET SANACOGNOMENOMEIDX = 'ROSSI ANNA' WHERE IANAID = 1"));
        Person(2, "Bianchi", "Luca");
        Person(3, "Verdi", "Carla");
        m_params.SetConnection(&Db().Connection());
        // The previous global manager is kept before it is replaced, because m_params dies with
        // the fixture and the global pointer must not outlive it.
        m_previous = TEmParamManager::Global();
        TEmParamManager::SetGlobal(&m_params);
        m_params.SetParams(QStringLiteral("EMUP_DwgId"), 1);
        scope = std::make_unique<TEmUserPortScope>(port);
    }
    void TearDown() override {
        scope.reset();
        // A skipped set-up returned before m_previous was read, so restoring here would set the
        // global manager to null. The scope needs no such test, since resetting an empty pointer
        // does nothing.
        if (!IsSkipped())
            TEmParamManager::SetGlobal(m_previous);
        CalcTest::TearDown();
    }
    void InstallLayout() {
        const QString target = TVorTracciato::LayoutPath(QStringLiteral("Velmora_2016.xml"));
        QDir().mkpath(QFileInfo(target).path());
        // QFile::copy does not overwrite an existing target, so a layout left by an earlier test
        // is removed first; otherwise that older copy would stay in use.
        QFile::remove(target);
        QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/Velmora_2016.xml")), target);
    }
    void Person(int id, const char* surname, const char* name) {
        const QString full = QStringLiteral("%1 %2").arg(QLatin1String(surname), QLatin1String(name));
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", id}, {"SANACOGNOME", QString::fromLatin1(surname)},
                                      {"SANANOME", QString::fromLatin1(name)}, {"SANACOGNOMENOME", full},
                                      {"SANACOGNOMENOMEIDX", full.toUpper()},
                                      {"SANACODFISCALE", QString::fromLatin1(kCodes[id - 1])}});
    }

    using Values = QList<QPair<const char*, QVariant>>;
    // A declaration of person `id` (key = id) from 1/9/2024 to 31/8/2025, with one paid period row
    // per month; `detail` overrides fields of the detail record.
    void Declaration(int id, const Values& detail = {}, bool periods = true) {
        // The declaration is stored twice: as columns of TTFR_DIC and as a detail record in
        // BTFRDIC. `detail` reaches only the record, so a DTFRDTFINE of 30/8/2025 leaves DTFRAL at
        // 31/8/2025 in the row.
        const QDate from = D(1, 9, 2024), to = D(31, 8, 2025);
        Db().Insert("TTFR_DIC", {{"ITFRID", id}, {"IANAID", id}, {"ITFR1_2", 1}, {"DTFRDAL", from}, {"DTFRAL", to},
                                 {"DTFRUTILEDAL", from}, {"DTFRUTILEAL", to}, {"STFRORIGINE", QStringLiteral("P")},
                                 {"LTFRCARTACEO", 0}});
        TEmClientDataSet record;
        record.LoadFromFile(TdmVorCalcolaTfr::StructureFile());
        record.Append();
        const Values base = {{"STFRCODFIS", QString::fromLatin1(kCodes[id - 1])},
                             {"STFRCOGNOME", QStringLiteral("Cognome%1").arg(id)},
                             {"STFRNOME", QStringLiteral("Nome")},
                             {"DTFRDTNAS", D(10, 12, 1985)},
                             {"ITFR1_2", 1},
                             {"DTFRDTINIZIO", from},
                             {"DTFRDTFINE", to},
                             {"STFRMODVERS", QStringLiteral("A")}};
        // The base values go in first and `detail` second, so a name present in both ends with the
        // value of `detail`: STFRMODVERS is set to A and then to B in the bank cases.
        for (const Values* values : {&base, &detail})
            for (const auto& [name, value] : *values)
                record.FieldByName(QString::fromLatin1(name))->SetValue(value);
        record.Post();
        TEmSQLQuery update;
        update.SetSQL(QStringLiteral("UPDATE TTFR_DIC SET BTFRDIC = :B WHERE ITFRID = :ID"));
        TdmVorCalcolaTfr::StoreDetail(update.ParamByName(QStringLiteral("B")), record);
        update.ParamByName(QStringLiteral("ID")).SetAsInteger(id);
        ASSERT_EQ(update.ExecSQL(), 1);
        if (!periods)
            return;
        // The steps run from 1/9/2024 to 1/8/2025, the last first-of-month before 31/8/2025, which
        // makes 12 rows. daysInMonth closes each one on its real last day, so February 2025 ends
        // on the 28th and the last row on the declaration's own end.
        for (QDate month = from; month < to; month = month.addMonths(1))
            Period(id, month, QDate(month.year(), month.month(), month.daysInMonth()));
    }
    void Period(int declaration, const QDate& from, const QDate& to, const Values& values = {}) {
        // The counter is not set back, so keys stay unique within a test even after the rows are
        // deleted, and m_lastPeriod names the row just inserted for the updates below. The
        // defaults make a paid full-time row: 1440 minutes are 24 hours out of 24, with salary and
        // thirteenth above zero.
        Db().Insert("TTFRP_PERIODI", {{"ITFRPID", ++m_lastPeriod}, {"ITFRID", declaration}, {"DTFRPDAL", from},
                                      {"DTFRPAL", to}, {"ANNO", from.year()}, {"IMESID", from.month()},
                                      {"GIORNI", 30}, {"IQARID", 1}, {"ITFRPORE", 1440}, {"ITFRPSUORE", 24},
                                      {"STFRPASSPRES", QStringLiteral("P")}, {"STFRPRETRIBUITO", QStringLiteral("S")},
                                      {"FTFRPSTIPENDIO", AmountValue("1800.00")}, {"FTFRPIIS", AmountValue("540.00")},
                                      {"FTFRP13MA", AmountValue("195.00")}, {"FTFRPRPDCIA", AmountValue("0")},
                                      {"FTFRPALTREIND", AmountValue("0")}});
        for (const auto& [name, value] : values)
            Db().Exec(QStringLiteral("UPDATE TTFRP_PERIODI SET %1 = :V WHERE ITFRPID = :ID").arg(QLatin1String(name)),
                      {{"V", value}, {"ID", m_lastPeriod}});
    }

    // Runs the dialog on the given declarations (all listed when empty); the dialog is kept for
    // its outcome.
    struct Run {
        // Stays NotRun when the dialog was not shown, for instance because the list was empty,
        // since only the handler in Create fills these fields.
        TfmvorMultiSelect::TOutcome outcome = TfmvorMultiSelect::TOutcome::NotRun;
        QString employee, message, file;
        QStringList lines;
        QList<TfmvorMultiSelect::TProblem> problems;
    };
    // `day` is the day of the run (invalid: the system date).
    Run Create(const QList<qint64>& ids = {}, bool trial = false, const QString& contact = QString(),
               const QDate& day = QDate()) {
        Run run;
        // The handler is registered first and runs inside ExecuteSelection below, while `run` and
        // the arguments are still alive, so capturing by reference holds. The cast in it relies on
        // the dialog name given here.
        port.AcceptDialog(QStringLiteral("TfmvorFile2012"), [&](QDialog& dialog) {
            auto& file = static_cast<TfmvorFile2012&>(dialog);
            file.SetTrialRun(trial);
            file.SetRunDate(day);
            // A null contact leaves the text the dialog came up with; an empty but non-null string
            // would overwrite it.
            if (!contact.isNull())
                file.edReferente()->setText(contact);
            TEmQueryCollection& list = file.xqcMultiSelect;
            // Selection goes by the bookmark of the current row, so the list is walked to its end.
            // Ids that are not in the list are passed over without a word, for instance those of
            // declarations already in a file.
            for (list.First(); !list.Eof(); list.Next())
                if (ids.isEmpty() || ids.contains(list.FieldByName(QStringLiteral("ITFRID"))->AsInteger()))
                    file.SetSelected(list.GetBookmark(), true);
            port.QueueAnswer(mrYes);
            file.RunSelection();
            run.outcome = file.Outcome();
            run.employee = file.FailureEmployee();
            run.message = file.FailureMessage();
            run.file = file.CreatedFile();
            run.lines = file.Lines();
            run.problems = file.Problems();
            return 0;
        }, 1);
        TfmvorMultiSelect::ExecuteSelection<TfmvorFile2012>(0);
        return run;
    }
    int Scalar(const QString& sql) { return Db().Scalar(sql).toInt(); }
    QStringList FilesOnDisk() { return QDir(TdmVorCalcolaTfr::TelematicFolder()).entryList(QDir::Files); }
    // Counts whole tables and folders, so it holds only in a test where no earlier run has
    // committed. The log folder is checked too, because a committed run leaves a second copy of
    // the file there.
    void ExpectNothingLeft() {
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRT_TELEMATICO")), 0);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRTID IS NOT NULL")), 0);
        EXPECT_TRUE(FilesOnDisk().isEmpty()) << FilesOnDisk().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(QDir(TDazUtil::LogPath()).entryList(QDir::Files).isEmpty());
    }
    // The first character of a line is its record type: 1 header, 2 declaration, 3 period, 4 heir,
    // 9 trailer. File order is kept, so first() and last() on the result mean the earliest and
    // latest record of that type.
    static QStringList OfType(const QStringList& lines, QChar type) {
        QStringList out;
        for (const QString& l : lines)
            if (l.startsWith(type))
                out << l;
        return out;
    }

    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> scope;
    TEmParamManager m_params;
    TEmParamManager* m_previous = nullptr;
    int m_lastPeriod = 0;
};

TEST_P(FileCreation, ACommittedRunRegistersLinksAndWritesTheFileThenAnnouncesIt) {
    Declaration(1);
    Declaration(2);
    const Run run = Create();
    ASSERT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Committed) << run.message.toStdString();
    // The name is IS, the last digit of the year, the month and a counter: in November 2025 yyMM
    // gives 2511, its last three characters are 511, and the first file is IS511001.
    const QString prefix = QStringLiteral("IS") + QDate::currentDate().toString(QStringLiteral("yyMM")).right(3);
    EXPECT_EQ(QFileInfo(run.file).fileName(), prefix + QStringLiteral("001.TXT"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRTID IS NOT NULL")), 2);
    // 1 header, 2 declarations of 12 periods each, the trailer counting them.
    EXPECT_EQ(OfType(run.lines, u'2').size(), 2);
    EXPECT_EQ(OfType(run.lines, u'3').size(), 24);
    // After the type come four counts of nine digits: 1 header, 2 declarations, 24 periods and 0
    // heirs, then 20 blanks.
    EXPECT_EQ(run.lines.last(), QStringLiteral("9000000001000000002000000024000000000") + QString(20, u' '));
    QFile file(run.file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Every record ends with CR LF, the last one included, and the bytes are Latin-1. join puts
    // the separator only between lines, hence the one added at the end.
    EXPECT_EQ(file.readAll(), run.lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    EXPECT_TRUE(QFile::exists(TDazUtil::LogPath() + QFileInfo(run.file).fileName()));
    // The announcement and the folder come after the commit; then the end message.
    const QStringList texts = port.Texts();
    ASSERT_GE(texts.size(), 2);
    EXPECT_TRUE(texts.at(texts.size() - 2).startsWith(QStringLiteral("File VELMORA %1.TXT creato nella cartella ").arg(prefix + "001")));
    EXPECT_EQ(texts.last(), QStringLiteral("Fine operazione"));
    ASSERT_EQ(port.ShellRequests().size(), 1);
    // The header carries the contact person.
    EXPECT_TRUE(run.lines.first().contains(QStringLiteral("Neri Ada")));
}

TEST_P(FileCreation, AFolderThatCannotBeOpenedIsReportedAndUndoesNothing) {
    Declaration(1);
    // The folder is opened after the commit, so a failure there can only be reported: the outcome
    // stays Committed and the file and its register row remain.
    port.SetShellFailure(QStringLiteral("nessun desktop"));
    const Run run = Create();
    EXPECT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Committed);
    EXPECT_TRUE(QFile::exists(run.file));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRT_TELEMATICO")), 1);
    EXPECT_TRUE(port.Texts().filter(QStringLiteral("Impossibile aprire la cartella")).size() == 1);
}

TEST_P(FileCreation, ARefusalAtTheSecondOfThreeLeavesNoFileNoRegisterRowAndNoChangedDeclaration) {
    Declaration(1);
    Declaration(2, {{"LTFRFONDOPENS", QStringLiteral("X")}});
    Declaration(3);
    const Run run = Create();
    EXPECT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Failed);
    // The list is in name order: Bianchi (2) comes first and is refused.
    EXPECT_EQ(run.employee, QStringLiteral("Bianchi Luca"));
    EXPECT_EQ(run.message, QStringLiteral("I modelli degli aderenti a Fondo pensione non sono inviabili su file"));
    EXPECT_TRUE(port.Texts().contains(QStringLiteral("Impossibile creare il file: Bianchi Luca\r\n\r\nI modelli degli "
                                                     "aderenti a Fondo pensione non sono inviabili su file")));
    ExpectNothingLeft();
}

TEST_P(FileCreation, ACommitThatFailsRemovesTheFileTheRunHadWritten) {
    Declaration(1);
    // A deferred reference that the register's insert breaks: only the commit finds it, after the
    // file was written.
    Db().Exec(QStringLiteral("CREATE TABLE TX_CHECK (ID INTEGER REFERENCES TTFRT_TELEMATICO (ITFRTID) "
                             "DEFERRABLE INITIALLY DEFERRED)"));
    // SQLite accepts the insert in the trigger body, while PostgreSQL needs a trigger function.
    // Both add a row that points to key -1, which no register row has; the constraint is deferred,
    // so the insert passes and the commit fails.
    if (GetParam() == Backend::SQLite) {
        Db().Exec(QStringLiteral("CREATE TRIGGER TR_CHECK AFTER INSERT ON TTFRT_TELEMATICO "
                                 "BEGIN INSERT INTO TX_CHECK (ID) VALUES (-1); END"));
    } else {
        Db().Exec(QStringLiteral("CREATE FUNCTION FN_CHECK() RETURNS TRIGGER AS $$ BEGIN "
                                 "INSERT INTO TX_CHECK (ID) VALUES (-1); RETURN NEW; END $$ LANGUAGE plpgsql"));
        Db().Exec(QStringLiteral("CREATE TRIGGER TR_CHECK AFTER INSERT ON TTFRT_TELEMATICO "
                                 "FOR EACH ROW EXECUTE FUNCTION FN_CHECK()"));
    }
    const Run run = Create();
    EXPECT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Failed);
    // A commit failure belongs to no single declaration, so no employee is named, and the path is
    // empty because the file was removed again.
    EXPECT_TRUE(run.employee.isEmpty());
    EXPECT_TRUE(run.file.isEmpty());
    ExpectNothingLeft();
    EXPECT_TRUE(port.Texts().filter(QStringLiteral("creato nella cartella")).isEmpty());
}

TEST_P(FileCreation, TwoFilesInOneMonthAreNumberedInSequence) {
    Declaration(1);
    Declaration(2);
    const Run first = Create({1});
    const Run second = Create({2});
    const QString prefix = QStringLiteral("IS") + QDate::currentDate().toString(QStringLiteral("yyMM")).right(3);
    EXPECT_EQ(QFileInfo(first.file).fileName(), prefix + QStringLiteral("001.TXT"));
    EXPECT_EQ(QFileInfo(second.file).fileName(), prefix + QStringLiteral("002.TXT"));
    // A declaration in a file leaves the list.
    bool shown = false;
    port.AcceptDialog(QStringLiteral("TfmvorFile2012"), [&](QDialog&) { shown = true; return 0; });
    TfmvorMultiSelect::ExecuteSelection<TfmvorFile2012>(0);
    EXPECT_FALSE(shown);
    EXPECT_EQ(port.Texts().last(), QStringLiteral("Nessuna dato trovato!"));
}

TEST_P(FileCreation, TheDayOfTheRunNamesTheFileTheMonthRestartsTheCountAndPast999ItGrowsAFourthDigit) {
    for (int id = 1; id <= 3; ++id)
        Declaration(id);
    // The date decides the prefix: 30/11/2025 gives 2511 and so IS511, 1/12/2025 gives IS512. The
    // counter belongs to the prefix, which is why declaration 3 gets 001 again.
    struct Step {
        qint64 declaration;
        QDate day;
        const char* name;
    };
    // Two files on the last day of November, then the first of December starts again at 001.
    for (const Step& step : {Step{1, D(30, 11, 2025), "IS511001"}, Step{2, D(30, 11, 2025), "IS511002"},
                             Step{3, D(1, 12, 2025), "IS512001"}}) {
        SCOPED_TRACE(step.name);
        const Run run = Create({step.declaration}, false, QString(), step.day);
        ASSERT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Committed) << run.message.toStdString();
        const QString name = QString::fromLatin1(step.name);
        EXPECT_EQ(QFileInfo(run.file).fileName(), name + QStringLiteral(".TXT"));
        EXPECT_TRUE(QFile::exists(run.file));
        // The header's production date is the same day.
        EXPECT_EQ(run.lines.first().mid(1, 8), step.day.toString(QStringLiteral("yyyyMMdd")));
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT T.STFRTNOMEFILEEXP FROM TTFRT_TELEMATICO T JOIN TTFR_DIC D "
                                             "ON D.ITFRTID = T.ITFRTID WHERE D.ITFRID = %1")
                                  .arg(step.declaration))
                      .toString(),
                  name);
    }
    EXPECT_EQ(FilesOnDisk(), (QStringList{QStringLiteral("IS511001.TXT"), QStringLiteral("IS511002.TXT"),
                                          QStringLiteral("IS512001.TXT")}));

    // December holding its 999th file: the next one is the 1000th.
    Db().Insert("TTFRT_TELEMATICO", {{"ITFRTID", 50}, {"STFRTNOMEFILEEXP", QStringLiteral("IS512999")}});
    // The key generator is moved along with the row inserted by hand under key 50, so that the
    // next run does not draw a key already in use.
    Db().Exec(QStringLiteral("UPDATE TYGEN SET IYGENVALORE = 50 WHERE SYGENTABELLA = 'TTFRT_TELEMATICO'"));
    // Taking the link away puts declaration 3 back in the list; its earlier register row and file
    // stay, so December holds IS512001 and IS512999. The count goes on from the highest number,
    // not from the number of rows, which would have given 003.
    Db().Exec(QStringLiteral("UPDATE TTFR_DIC SET ITFRTID = NULL WHERE ITFRID = 3"));
    const Run thousandth = Create({3}, false, QString(), D(31, 12, 2025));
    ASSERT_EQ(thousandth.outcome, TfmvorMultiSelect::TOutcome::Committed) << thousandth.message.toStdString();
    EXPECT_EQ(QFileInfo(thousandth.file).fileName(), QStringLiteral("IS5121000.TXT"));
    EXPECT_TRUE(port.Texts().contains(QStringLiteral("File VELMORA IS5121000.TXT creato nella cartella ") +
                                      QDir::toNativeSeparators(QDir(TdmVorCalcolaTfr::TelematicFolder()).absolutePath())));
    // January starts again at 001.
    Db().Exec(QStringLiteral("UPDATE TTFR_DIC SET ITFRTID = NULL WHERE ITFRID = 3"));
    EXPECT_EQ(QFileInfo(Create({3}, false, QString(), D(2, 1, 2026)).file).fileName(), QStringLiteral("IS601001.TXT"));
}

TEST_P(FileCreation, EveryRefusalNamesItsTextAndTheEmployee) {
    struct Case {
        const char* what;
        Values detail;
        Values period;  // on the first period row
        QString message;
    };
    // Each case breaks one rule in an otherwise valid declaration. The two date cases move only
    // the record: its end becomes 30/8/2025 while the last period still ends on 31/8, or its start
    // becomes 2/9/2024 while the first period starts on 1/9. Periods that overrun the record are
    // refused; those that fall short are filled, as the gap test shows.
    const QList<Case> cases = {
        {"protocol", {{"STFRPROTO", QStringLiteral("123")}}, {},
         QStringLiteral("I modelli con numero di protocollo non possono essere inviati su file.\r\nEliminare il dato "
                        "suddetto nel modello e rieseguire la creazione file.")},
        {"C1 recovery flag without amount", {{"LTFRINPDAPAUT", QStringLiteral("X")}}, {},
         QStringLiteral("Sezione G: flag recupero e importato recupero non congruenti")},
        {"C1 amount without flag", {{"FTFREUROVERS", AmountValue("10.00")}}, {},
         QStringLiteral("Sezione G: flag recupero e importato recupero non congruenti")},
        {"C2 bank with a short Italian IBAN", {{"STFRMODVERS", QStringLiteral("B")}, {"STFRIBAN", QStringLiteral("IT60X054")}}, {},
         QStringLiteral("Sezione F: errore nella modalità di versamento")},
        {"C3 paid without thirteenth", {}, {{"FTFRP13MA", AmountValue("0")}},
         QStringLiteral("Periodo retribuito con importi nulli")},
        {"C3 unpaid with RPD", {}, {{"STFRPRETRIBUITO", QStringLiteral("N")}, {"FTFRPRPDCIA", AmountValue("5.00")}},
         QStringLiteral("Periodo non retribuito con importi non nulli")},
        {"late period end", {{"DTFRDTFINE", D(30, 8, 2025)}}, {},
         QStringLiteral("Data fine ultimo periodo non congruente con data fine rapporto")},
        {"late first period", {{"DTFRDTINIZIO", D(2, 9, 2024)}}, {},
         QStringLiteral("Data inizio primo periodo non congruente con data inizio rapporto")},
        {"required field", {{"STFRCOGNOME", QString()}}, {}, QStringLiteral("Campo obbligatorio: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses declaration 1 again, so the one before is cleared out. Periods go before
        // declarations and declarations before register rows, because each points to the next.
        Db().Exec(QStringLiteral("DELETE FROM TTFRP_PERIODI"));
        Db().Exec(QStringLiteral("DELETE FROM TTFR_DIC"));
        Db().Exec(QStringLiteral("DELETE FROM TTFRT_TELEMATICO"));
        for (const QString& name : FilesOnDisk())
            QFile::remove(TdmVorCalcolaTfr::TelematicFolder() + name);
        QDir(TDazUtil::LogPath()).removeRecursively();
        Declaration(1, c.detail, false);
        const QDate from = D(1, 9, 2024);
        Period(1, from, D(30, 9, 2024), c.period);
        for (QDate month = from.addMonths(1); month < D(31, 8, 2025); month = month.addMonths(1))
            Period(1, month, QDate(month.year(), month.month(), month.daysInMonth()));
        const Run run = Create();
        EXPECT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Failed) << c.what;
        EXPECT_EQ(run.employee, QStringLiteral("Rossi Anna"));
        EXPECT_TRUE(run.message.startsWith(c.message)) << run.message.toStdString();
        ExpectNothingLeft();
    }
}

TEST_P(FileCreation, ChequeWithAnIbanEndsTheRunWithThePaymentChecksOwnText) {
    Declaration(1, {{"STFRMODVERS", QStringLiteral("A")}, {"STFRIBAN", QStringLiteral("IT60X0542811101000000123456")}});
    const Run run = Create();
    EXPECT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Failed);
    // The text is not pinned down, only that it is not the Section F message a bad bank payment
    // gives. Here the IBAN is well formed, and it is its presence beside method A that ends the
    // run.
    EXPECT_FALSE(run.message.contains(QStringLiteral("Sezione F")));
    EXPECT_FALSE(run.message.isEmpty());
    EXPECT_EQ(run.employee, QStringLiteral("Rossi Anna"));
    ExpectNothingLeft();
}

TEST_P(FileCreation, GapPeriodsArePaidRowsWithTheNeighboursHoursAndPassTheSalaryCheck) {
    // The first stored period starts one day after the declaration; the last ends a day early.
    Declaration(1, {}, false);
    // 630 minutes out of 18 hours differ from the defaults of 1440 and 24, so the added first row
    // shows whose hours it took.
    Period(1, D(2, 9, 2024), D(30, 9, 2024), {{"ITFRPORE", 630}, {"ITFRPSUORE", 18}});
    for (QDate month = D(1, 10, 2024); month < D(1, 8, 2025); month = month.addMonths(1))
        Period(1, month, QDate(month.year(), month.month(), month.daysInMonth()));
    Period(1, D(1, 8, 2025), D(30, 8, 2025));
    const Run run = Create();
    ASSERT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Committed) << run.message.toStdString();
    const QStringList periods = OfType(run.lines, u'3');
    ASSERT_EQ(periods.size(), 14);  // 12 stored, 2 added
    // Period record: from at 27, to at 35, FRAZIONE at 59 (7), presence 66, paid 67, qualification 68.
    const QString first = periods.first();
    // mid counts from 0, so position 27 of the record is index 26. Both dates are the same, since
    // the gap is a single day.
    EXPECT_EQ(first.mid(26, 16), QStringLiteral("2024090120240901"));
    EXPECT_EQ(first.mid(58, 7).trimmed(), QStringLiteral("10/18"));  // 630 minutes: 10.5 rounds to 10
    EXPECT_EQ(first.mid(65, 2), QStringLiteral("PS"));
    EXPECT_EQ(first.mid(67, 1), QStringLiteral("_"));
    EXPECT_EQ(periods.last().mid(26, 16), QStringLiteral("2025083120250831"));
    // Added rows exist only in the file.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRP_PERIODI")), 12);
}

// Slot 2 is left empty between 1 and 3: the heirs in use are written one after the other, without
// a blank record for the gap.
TEST_P(FileCreation, HeirsOneAndThreeWriteTwoHeirRecordsCounted) {
    Declaration(1, {{"LTFRDECSERV", QStringLiteral("X")},
                    {"LTFRDECESSO", QStringLiteral("X")},
                    {"STFRBENCODFIS_1", QStringLiteral("MRTMTT91D08F205J")},
                    {"STFRBENCOGNOME_1", QStringLiteral("Rossi")},
                    {"STFRBENNOME_1", QStringLiteral("Matteo")},
                    {"STFRBENCODFIS_3", QStringLiteral("RSSMRA85T31A562T")},
                    {"STFRBENCOGNOME_3", QStringLiteral("Rossi")},
                    {"STFRBENNOME_3", QStringLiteral("Mario")},
                    {"STFRBENMODVERS_3", QStringLiteral("B")},
                    {"STFRBENIBAN_3", QStringLiteral("IT60X0542811101000000123456")}});
    const Run run = Create();
    ASSERT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Committed) << run.message.toStdString();
    const QStringList heirs = OfType(run.lines, u'4');
    ASSERT_EQ(heirs.size(), 2);
    // The heir record opens with two codes of 16 characters after the type: the employee's own,
    // then the heir's, which alone starts at index 17.
    EXPECT_EQ(heirs.at(0).mid(1, 32), QString::fromLatin1(kCodes[0]) + QStringLiteral("MRTMTT91D08F205J"));
    EXPECT_EQ(heirs.at(0).mid(253, 1), QStringLiteral("A"));  // an empty method is written as "A"
    EXPECT_EQ(heirs.at(1).mid(17, 16), QStringLiteral("RSSMRA85T31A562T"));
    EXPECT_EQ(heirs.at(1).mid(253, 28), QStringLiteral("BIT60X0542811101000000123456"));
    EXPECT_EQ(run.lines.last().mid(28, 9), QStringLiteral("000000002"));
    // The cause of cessation of a death.
    EXPECT_EQ(OfType(run.lines, u'2').first().mid(234, 3), QStringLiteral("001"));
}

TEST_P(FileCreation, AnHeirWithABadIbanIsRefusedNamingTheHeir) {
    // The first slot is empty, so the 2 in the message is the number of the slot and not the
    // position among the heirs filled in. The IBAN has 8 characters where an Italian one has 27.
    Declaration(1, {{"LTFRDECSERV", QStringLiteral("X")},
                    {"STFRBENCODFIS_2", QStringLiteral("MRTMTT91D08F205J")},
                    {"STFRBENCOGNOME_2", QStringLiteral("Rossi")},
                    {"STFRBENNOME_2", QStringLiteral("Matteo")},
                    {"STFRBENMODVERS_2", QStringLiteral("B")},
                    {"STFRBENIBAN_2", QStringLiteral("IT60X054")}});
    const Run run = Create();
    EXPECT_EQ(run.message, QStringLiteral("Sezione E: errore nella modalità di versamento del beneficiario/erede 2"));
    ExpectNothingLeft();
}

TEST_P(FileCreation, ATrialListsEveryProblemAndChangesNothing) {
    Declaration(1, {{"STFRPROTO", QStringLiteral("9")}});
    Declaration(2);
    Declaration(3, {{"STFRMODVERS", QStringLiteral("B")}, {"STFRIBAN", QStringLiteral("IT60X054")}});
    // A trial does not stop at the first refusal. In name order Bianchi passes, Rossi has a
    // protocol number and Verdi a short IBAN, so the two problems come in that order. The other
    // contact name is passed in to show that it is not stored.
    const Run run = Create({}, true, QStringLiteral("Altro Referente"));
    EXPECT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Failed);
    ASSERT_EQ(run.problems.size(), 2);
    EXPECT_EQ(run.problems.at(0).employee, QStringLiteral("Rossi Anna"));
    EXPECT_EQ(run.problems.at(1).employee, QStringLiteral("Verdi Carla"));
    EXPECT_EQ(run.problems.at(1).message, QStringLiteral("Sezione F: errore nella modalità di versamento"));
    ExpectNothingLeft();
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SPACOREFTFR FROM TPACO_PARAMISTITUTO")).toString(), QStringLiteral("Neri Ada"));
    // A clean trial passes.
    EXPECT_EQ(Create({2}, true).outcome, TfmvorMultiSelect::TOutcome::Committed);
    ExpectNothingLeft();
}

TEST_P(FileCreation, TheContactPersonIsStoredForTheCurrentSchoolOnly) {
    Db().Insert("TDWG_ISTITUTI", {{"IDWGID", 2}, {"SDWGDESC", QStringLiteral("Altro")}});
    Db().Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 2}, {"IDWGID", 2}, {"SPACOREFTFR", QStringLiteral("Altro")}});
    Declaration(1);
    const Run run = Create({}, false, QStringLiteral("Bruni Ugo"));
    ASSERT_EQ(run.outcome, TfmvorMultiSelect::TOutcome::Committed);
    EXPECT_TRUE(run.lines.first().contains(QStringLiteral("Bruni Ugo")));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SPACOREFTFR FROM TPACO_PARAMISTITUTO WHERE IDWGID = 2")).toString(),
              QStringLiteral("Altro"));
    // A school without its parameter record: said, and nothing runs.
    Db().Exec(QStringLiteral("DELETE FROM TPACO_PARAMISTITUTO WHERE IDWGID = 1"));
    // Declaration 1 is in the first file by now. Without freeing it the list would be empty, the
    // dialog would not open and the outcome would stay NotRun.
    Db().Exec(QStringLiteral("UPDATE TTFR_DIC SET ITFRTID = NULL"));
    const Run refused = Create({}, false, QStringLiteral("Nuovo"));
    EXPECT_EQ(refused.outcome, TfmvorMultiSelect::TOutcome::Failed);
    EXPECT_TRUE(refused.message.contains(QStringLiteral("parametri dell'istituto n. 1 non trovati")));
}

INSTANTIATE_TEST_SUITE_P(Engines, FileCreation, VELMORA_BACKENDS);

}  // namespace
