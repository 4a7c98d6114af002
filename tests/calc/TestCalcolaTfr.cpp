// The driver of a computation: the employee in the parameter record, the refusal of monthly rows
// the walk cannot use, the congruence of the useful period with the relationship, the handling of
// declarations that already cover the months (every class, Yes and No, deletion in the caller's
// transaction) and what a computation stores, on a real schema database.
#include "CalcFixture.h"
#include "EmSQLQuery.h"
#include "EmTransaction.h"
#include "EmScriptedUserPort.h"
#include "PesUExceptions.h"
#include "PesUUtil.h"

#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// The messages are compared as whole strings, so the expected texts need the same two-character
// line break that the module puts in.
const QString kBr = QStringLiteral("\r\n");

// --- PeriodsCongruent ----------------------------------------------------------------------

TEST(PeriodsCongruent, LaterDateInTheSameMonthAllowingOneStepOverTheMonthEnd) {
    // The order of a and b matters: 31/01/2024 followed by 05/02/2024 is congruent, while the same
    // two dates swapped are not.
    struct Case {
        QDate a, b;
        bool congruent;
    };
    // Two dates agree when a is not after b and both lie in one month, either as they stand or
    // after a single move: a one day on, or b one day back. For 31/01/2024 and 01/03/2024, moving
    // a gives 01/02 against 01/03 and moving b gives 31/01 against 29/02, so neither move is
    // enough and the result is false.
    const Case cases[] = {
        {D(31, 1, 2024), D(5, 2, 2024), true},    // A on the last day moves to 1 February
        {D(15, 1, 2024), D(1, 2, 2024), true},    // B on the first day moves back to 31 January
        {D(15, 1, 2024), D(5, 2, 2024), false},
        {D(15, 1, 2024), D(3, 2, 2024), false},   // relationship 15/01, useful period from 03/02
        {D(31, 1, 2024), D(1, 2, 2024), true},
        {D(1, 9, 2000), D(1, 9, 2000), true},     // equal dates
        {D(1, 9, 2000), D(30, 9, 2000), true},
        {D(5, 2, 2024), D(31, 1, 2024), false},   // A after B
        {D(31, 1, 2024), D(1, 3, 2024), false},   // only one of the two moves is made
        {D(30, 1, 2024), D(1, 3, 2024), false},
        {D(29, 2, 2024), D(10, 3, 2024), true},   // leap-year February ends on the 29th
        {D(28, 2, 2023), D(10, 3, 2023), true},
        {D(28, 2, 2024), D(10, 3, 2024), false},  // 28/02/2024 is not the last day
        {D(31, 12, 2023), D(15, 1, 2024), true},  // across the year
        {D(15, 12, 2023), D(1, 1, 2024), true},
        {D(31, 8, 2010), D(31, 8, 2010), true},
        {D(31, 8, 2010), D(15, 10, 2010), false},
    };
    // The rows have no names, so a failure prints the two dates to show which one broke.
    for (const Case& c : cases)
        EXPECT_EQ(PeriodsCongruent(c.a, c.b), c.congruent)
            << EmDate::FormatItalian(c.a).toStdString() << " - " << EmDate::FormatItalian(c.b).toStdString();
}

// --- Fixture -------------------------------------------------------------------------------

enum class State { Editable, Paper, Exported, Sent, PaperInFile };

// Base of the driver tests, run once for each database backend. It routes the module's questions
// and notices to a scripted port, and offers helpers that store older declarations in a chosen
// state and prepare the header a check starts from. Tests queue an answer before the call that
// asks for it, then read the port's messages and the tables.
class CalcolaTfrDriver : public CalcTest {
protected:
    // The base fixture may skip the test, and that skip just returns from the base's own SetUp.
    // The check after it keeps this one from going on with a fixture that was not prepared.
    void SetUp() override {
        CalcTest::SetUp();
        if (IsSkipped())
            return;
        scope = std::make_unique<TEmUserPortScope>(port);
        port.SetStrict(true);
    }
    void TearDown() override {
        // The scope ends before the base takes its own parts down. After a skipped SetUp the
        // pointer is still null and the reset does nothing.
        scope.reset();
        CalcTest::TearDown();
    }

    // The condition is raw SQL without the word WHERE; an empty one counts the whole table.
    qint64 Count(const QString& table, const QString& where = QString()) {
        return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table +
                           (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
            .toLongLong();
    }

    // A telematic file; `sent` invalid = not sent.
    qint64 File(const QString& name, const QDate& sent = QDate()) {
        // The counter is never set back during a test, so keys go on rising even after a test has
        // emptied the table.
        const qint64 id = ++lastFile;
        Db().Insert("TTFRT_TELEMATICO", {{"ITFRTID", id}, {"STFRTNOMEFILEEXP", name}, {"DTFRTINVIO", sent}});
        return id;
    }

    // A stored declaration of the person in the given state, with the useful period equal to the
    // relationship unless given. Each has one period row, one qualification row and one redemption.
    qint64 Stored(State state, const QDate& from, const QDate& to, int form = 1, qint64 person = 1,
                  QDate usefulFrom = QDate(), QDate usefulTo = QDate()) {
        // The first key is 901. The file name is made from its last three digits padded to five,
        // so declaration 901 goes into IS500901; tests that expect a file name rebuild it from the
        // returned key in the same way.
        const qint64 id = ++lastDeclaration;
        QVariant file;  // NULL: in no telematic file
        if (state == State::Exported || state == State::PaperInFile)
            file = File(QStringLiteral("IS5%1").arg(id % 1000, 5, 10, QLatin1Char('0')));
        else if (state == State::Sent)
            file = File(QStringLiteral("IS5%1").arg(id % 1000, 5, 10, QLatin1Char('0')), D(20, 10, 2025));
        // The state is spread over two columns and the date of the file: the paper flag here, the
        // file key, and the sending date in the file's own row. PaperInFile sets the flag and also
        // has a file without a sending date, which makes it differ from Exported by this flag
        // alone.
        const int paper = state == State::Paper || state == State::PaperInFile ? 1 : 0;
        Db().Insert("TTFR_DIC", {{"ITFRID", id},
                                 {"IANAID", person},
                                 {"ITFR1_2", form},
                                 {"DTFRDAL", from},
                                 {"DTFRAL", to},
                                 {"DTFRUTILEDAL", usefulFrom.isValid() ? usefulFrom : from},
                                 {"DTFRUTILEAL", usefulTo.isValid() ? usefulTo : to},
                                 {"STFRORIGINE", QStringLiteral("I")},
                                 {"LTFRCARTACEO", paper},
                                 {"ITFRTID", file}});
        // The period key is ten times the declaration key, 9010 for 901, well away from the low
        // keys a computation writes. The row covers just the first month, from the start date to
        // the end of that month, and its 30 days are fixed whatever the dates.
        Db().Insert("TTFRP_PERIODI", {{"ITFRPID", id * 10},
                                      {"ITFRID", id},
                                      {"DTFRPDAL", from},
                                      {"DTFRPAL", EmDate::LastDayOfMonth(from)},
                                      {"ANNO", from.year()},
                                      {"IMESID", from.month()},
                                      {"GIORNI", 30}});
        // A qualification row points to its period row and not to the declaration, so removing a
        // declaration has to reach it through the periods.
        Db().Insert("TTFRQ_QUALPER", {{"ITFRQID", id * 10}, {"ITFRPID", id * 10}, {"IQARID", 2}});
        // The redemption is tied straight to the declaration. With the period and the
        // qualification it makes three dependent rows, the number the deletion tests count on.
        Db().Insert("TRIS_RISCATTI",
                    {{"IRISID", id}, {"ITFRID", id}, {"DRISDAL", D(1, 1, 1980)}, {"DRISAL", D(31, 12, 1983)}});
        return id;
    }

    // The header of the declaration being built, as the month walk leaves it (insert state).
    void Header(const QDate& usefulFrom, const QDate& usefulTo, int form = 1, const QDate& from = QDate(),
                const QDate& to = QDate()) {
        // The dataset is closed first because a test may call this many times on the same module,
        // each time with a new key value and a fresh empty row.
        module->xqcTFR.Close();
        // No declaration has key -1, so the query opens empty and the appended row is the one the
        // check sees. It is never posted here, which is why the tests' counts of stored
        // declarations do not include it.
        module->xqcTFR.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(-1);
        module->xqcTFR.Open();
        module->xqcTFR.Append();
        // Writes one field of the row being inserted; it may be used only after Append.
        auto set = [this](const char* name, const QVariant& value) {
            module->xqcTFR.FieldByName(QString::fromLatin1(name))->SetValue(value);
        };
        set("ITFRID", 1);
        set("IANAID", 1);
        set("ITFR1_2", form);
        set("DTFRDAL", from.isValid() ? from : usefulFrom);
        set("DTFRAL", to.isValid() ? to : usefulTo);
        set("DTFRUTILEDAL", usefulFrom);
        set("DTFRUTILEAL", usefulTo);
        set("STFRORIGINE", QStringLiteral("I"));
        // The form goes into the parameter record as well as into the header, so the two agree
        // whichever of them the module reads.
        module->cdsParametri.Edit();
        module->Param(QStringLiteral("TFR1_2")).SetAsInteger(form);
        module->cdsParametri.Post();
    }

    // The message of the EPesWarning the call throws; empty when it throws none. Any other
    // exception fails the test.
    static QString WarningOf(const std::function<void()>& call) {
        // The caller compares the returned text with the one it expects, an empty string meaning
        // that the call must go through. This lets one table hold both the refusals and the cases
        // that succeed.
        try {
            call();
        } catch (const EPesWarning& e) {
            return e.Message();
        } catch (const EEmError& e) {
            // ADD_FAILURE does not end the test, so the message is also returned and the caller's
            // comparison shows it beside the expected text.
            ADD_FAILURE() << "not a warning: " << e.Message().toStdString();
            return e.Message();
        }
        // Reached when nothing was thrown.
        return QString();
    }

    // Declared before the scope that refers to it: members are destroyed in reverse order, so the
    // port outlives the scope even if TearDown did not reset it.
    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> scope;
    // Starting at 900 keeps stored declarations clear of key 1, which Header gives to the
    // declaration being built.
    qint64 lastDeclaration = 900;
    qint64 lastFile = 0;
};

// --- SetEmployee ---------------------------------------------------------------------------

TEST_P(CalcolaTfrDriver, SetEmployeeCopiesTheEmployeeAndLeavesNoLimitWithoutTheOption) {
    Stored(State::Sent, D(1, 9, 2000), D(31, 8, 2010));
    EmployeeRecord(7, QStringLiteral("Bianchi Carlo"), QStringLiteral("BNCCRL60A01H501X"));
    // SetEmployee copies from the fixture's employee record into the module's parameter record, so
    // the record has to be filled before the call.
    module->SetEmployee(employee);
    EXPECT_EQ(module->Param(QStringLiteral("IANAID")).AsInteger(), 7);
    EXPECT_EQ(module->Param(QStringLiteral("DIPENDENTE")).AsString(), QStringLiteral("Bianchi Carlo"));
    EXPECT_EQ(module->Employee(), QStringLiteral("Bianchi Carlo"));
    EXPECT_EQ(module->Param(QStringLiteral("SANACODFISCALE")).AsString(), QStringLiteral("BNCCRL60A01H501X"));
    EXPECT_EQ(module->Param(QStringLiteral("TFR1_2")).AsInteger(), 1);
    // Without the option to go up to the last sent declaration, the limit stays at the zero date,
    // which stands for no limit.
    EXPECT_TRUE(EmDate::IsZeroDate(module->Param(QStringLiteral("DATA_ULTIMO_TFR")).AsDate()));
    // The parameter record must be left posted, not in edit state, so that later steps start from
    // a settled record.
    EXPECT_EQ(module->cdsParametri.State(), TEmDataSetState::Browse);
}

TEST_P(CalcolaTfrDriver, UpToTheLastSentDeclarationTakesTheEndOfItsMonth) {
    // The option and the form are posted before SetEmployee because that call works out the limit
    // from them. A change made afterwards would show up only at the next call, which is why each
    // query of the limit goes through the whole sequence.
    auto limit = [this](int form) {
        module->cdsParametri.Edit();
        module->Param(QStringLiteral("FINO_A_ULTIMO_INVIATO")).SetAsBoolean(true);
        module->Param(QStringLiteral("TFR1_2")).SetAsInteger(form);
        module->cdsParametri.Post();
        module->SetEmployee(employee);
        return module->Param(QStringLiteral("DATA_ULTIMO_TFR")).AsDate();
    };
    // No sent declaration: the end of the zero date's month.
    EXPECT_EQ(limit(1), D(31, 12, 1899));

    // First candidate for form 1. It ends before the paper one below, so the limit must come from
    // the latest end and not from the first row found.
    Stored(State::Sent, D(1, 9, 2000), D(15, 6, 2012));
    Stored(State::Paper, D(1, 9, 2012), D(10, 2, 2016));   // on paper counts as sent
    // This one and the editable one after it end later than the paper declaration; if either
    // counted as sent, the limit for form 1 would move to August 2018 or August 2019.
    Stored(State::Exported, D(1, 9, 2016), D(31, 8, 2018));  // in a file not sent yet: not sent
    Stored(State::Editable, D(1, 9, 2018), D(31, 8, 2019));
    Stored(State::Sent, D(1, 9, 2019), D(31, 8, 2021), 2);  // the other form
    // A second person, so that a declaration with the latest end of all can belong to somebody
    // else.
    Db().Insert("TANA_ANAGRAFE", {{"IANAID", 2}, {"SANACOGNOME", QStringLiteral("Verdi")},
                                  {"SANANOME", QStringLiteral("Luca")}});
    Stored(State::Sent, D(1, 9, 2019), D(31, 8, 2023), 1, 2 /* another person */);

    // Of the form 1 declarations that count, the ends are 15/06/2012 and 10/02/2016. The later one
    // is taken to the end of its month, and February 2016 has 29 days.
    EXPECT_EQ(limit(1), D(29, 2, 2016));
    // For form 2 the one sent declaration ends on 31/08/2021, already the last day of its month,
    // so the date stays as it is.
    EXPECT_EQ(limit(2), D(31, 8, 2021));
}

// --- Refused monthly rows ------------------------------------------------------------------

TEST_P(CalcolaTfrDriver, RowsTheWalkCannotUseAreRefusedBeforeAnythingElse) {
    // Each case fills its own set of monthly rows through build and gives the complete text of the
    // refusal, name of the employee included.
    struct Case {
        const char* what;
        std::function<void(PeriodsBuilder&)> build;
        QString message;
    };
    const QString head = QStringLiteral("Rossi Anna. ");
    const Case cases[] = {
        {"no rows", [](PeriodsBuilder&) {},
         head + QStringLiteral("Nessun periodo mensile da elaborare ai fini del TFR.")},
        {"two months",
         [](PeriodsBuilder& p) {
             // Good rows come first, so the case also shows that the check goes past them and
             // names the bad row that follows.
             p.service(D(1, 9, 2023), D(31, 12, 2023), 1, 1440, 24);
             // raw takes the year and month apart from the dates, which allows a row whose dates
             // disagree with its month. Here the start fits January 2024 but the end falls in
             // February.
             p.raw(2024, 1, D(15, 1, 2024), D(5, 2, 2024), 1, 1440, 24);
         },
         head + QStringLiteral("Il periodo dal 15/01/2024 al 05/02/2024 comprende più di un mese: ogni periodo deve "
                               "essere compreso in un solo mese.")},
        {"end before start", [](PeriodsBuilder& p) { p.raw(2024, 2, D(15, 2, 2024), D(10, 2, 2024), 1, 1440, 24); },
         head + QStringLiteral("Il periodo dal 15/02/2024 al 10/02/2024 termina prima di iniziare.")},
        {"month of another row", [](PeriodsBuilder& p) { p.raw(2024, 2, D(1, 3, 2024), D(31, 3, 2024), 1, 1440, 24); },
         head + QStringLiteral("Il periodo dal 01/03/2024 al 31/03/2024 è indicato nel mese 2/2024.")},
        {"no dates", [](PeriodsBuilder& p) { p.raw(2024, 3, QDate(), D(31, 3, 2024), 1, 1440, 24); },
         head + QStringLiteral("Il periodo del mese 3/2024 non ha la data di inizio o di fine.")},
        {"service without full-time hours",
         [](PeriodsBuilder& p) {
             // These rows are usable: 1440 weekly minutes are 24 hours, against 24 full-time
             // hours. The February row has 1080 minutes, 18 hours, and 0 full-time hours, so there
             // is nothing to take a share of.
             p.service(D(1, 9, 2023), D(31, 1, 2024), 1, 1440, 24);
             p.service(D(1, 2, 2024), D(29, 2, 2024), 1, 1080, 0);
         },
         head + QStringLiteral("Il periodo dal 01/02/2024 al 29/02/2024 ha 1080 minuti settimanali di servizio ma nessun "
                               "orario intero della qualifica (ore previste 0).")},
        {"paid absence without full-time hours",
         [](PeriodsBuilder& p) { p.absence(D(4, 3, 2024), D(8, 3, 2024), QStringLiteral("MA"), 30, 1, 1440, 0); },
         head + QStringLiteral("Il periodo dal 04/03/2024 al 08/03/2024 ha 1440 minuti settimanali di servizio ma nessun "
                               "orario intero della qualifica (ore previste 0).")},
    };
    // All cases run on one module and one database. That works because a refusal leaves nothing
    // open and nothing stored for the next case to trip over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeriodsBuilder periods;
        c.build(periods);
        // Apart from the relationship these datasets stay empty and closed; the refusal has to
        // come before the computation needs their data.
        TEmClientDataSet relationship, detail, address, personal;
        MakeRelationship(relationship, D(1, 9, 2023), D(31, 8, 2024));
        // The relationship covers the dates of every case, so the rows themselves are the reason
        // for the refusal.
        EXPECT_EQ(WarningOf([&] { module->ComputeDeclaration(periods.rows, relationship, detail, address, personal); }),
                  c.message);
        // The references are set, but nothing was read, built or written.
        EXPECT_EQ(module->Detail(), &detail);
        // Datasets still closed show that the check ran ahead of the seniority reading, the
        // building of the periods and the opening of the header.
        EXPECT_FALSE(module->cdsAnzianita.Active());
        EXPECT_FALSE(module->cdsPeriodiTFR.Active());
        EXPECT_FALSE(module->xqcTFR.Active());
        EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 0);
        // A refusal reaches the operator through the exception; showing it on the port as well
        // would report it twice.
        EXPECT_TRUE(port.Messages().isEmpty());
    }
}

// --- Existing declarations -----------------------------------------------------------------

// What the operator is asked and told for each class of declarations already covering the months,
// and what is left of them.
TEST_P(CalcolaTfrDriver, ExistingDeclarationsAreOverwrittenKeptOrStopTheComputationByClass) {
    // One row is a mix of stored declarations, the form being computed and the operator's answer,
    // together with the texts and the number of declarations that must result.
    struct Case {
        const char* what;
        QList<State> existing;
        int form;
        int answer;          // mrNone: no question expected
        QString question;    // after the employee's name; the list follows {list}
        QString error;       // empty: the computation goes on
        qint64 remaining;    // declarations left
    };
    // Each entry begins with its own line break, so entries can be joined without a separator.
    const QString list1 = kBr + QStringLiteral("- Modello TFR dal 01/09/2000 al 31/08/2010");
    const QString cancelled = QStringLiteral("Operazione annullata dall'utente.");
    // The heading adds a line break before the list, and the first entry brings another, so a
    // blank line separates the two. The heading for sent declarations does the same.
    const QString overwrite = QStringLiteral("Esistono già modelli TFR nel periodo:") + kBr + QStringLiteral("{list}") + kBr + kBr +
                              QStringLiteral("Sovrascrivere i suddetti modelli ?");
    // Here the list follows the colon directly: the first entry's own line break puts it on the
    // next line, with no blank line. The heading for exported declarations has the same shape.
    const QString paper = QStringLiteral("Esistono già modelli TFR nel periodo (alcuni inviati come cartacei):{list}");
    const QString sent = QStringLiteral("Esistono già modelli TFR nel periodo (alcuni già inviati):") + kBr + QStringLiteral("{list}");
    // Added to the paper and sent headings when form 2 is computed, since that form may stand
    // beside the earlier declarations instead of overwriting them.
    const QString replace = kBr + kBr + QStringLiteral("Creare un modello TFR2 che può essere inviato per sostituire quelli precedenti ?");
    const QString exported = QStringLiteral("Esistono già modelli TFR nel periodo (alcuni già esportati):{list}") + kBr + kBr +
                             QStringLiteral("Eliminare i file esportati e rieseguire l'operazione");
    // Editable declarations may be overwritten by either form. Paper and sent ones stop form 1 but
    // leave form 2 a question, and exported ones stop both. In a mix the stricter class speaks for
    // the whole list: paper with sent gives the sent text, editable with exported the exported
    // one. A paper declaration in an unsent file is treated as paper. Just one row, editable
    // answered Yes, removes anything.
    const Case cases[] = {
        {"editable, yes", {State::Editable}, 1, mrYes, overwrite, QString(), 0},
        {"editable, no", {State::Editable}, 2, mrNo, overwrite, cancelled, 1},
        {"paper, TFR1", {State::Paper}, 1, mrNone, QString(),
         paper + kBr + kBr + QStringLiteral("Eliminare i modelli inviati e rieseguire l'operazione"), 1},
        {"paper in a file, TFR2, yes", {State::PaperInFile}, 2, mrYes, paper + replace, QString(), 1},
        {"paper, TFR2, no", {State::Paper}, 2, mrNo, paper + replace, cancelled, 1},
        {"exported, TFR1", {State::Exported}, 1, mrNone, QString(), exported, 1},
        {"exported, TFR2", {State::Exported}, 2, mrNone, QString(), exported, 1},
        {"sent, TFR1", {State::Sent}, 1, mrNone, QString(), sent, 1},
        {"sent, TFR2, yes", {State::Sent}, 2, mrYes, sent + replace, QString(), 1},
        {"sent, TFR2, no", {State::Sent}, 2, mrNo, sent + replace, cancelled, 1},
        {"editable and exported", {State::Editable, State::Exported}, 1, mrNone, QString(), exported, 2},
        {"paper and sent, TFR2, yes", {State::Paper, State::Sent}, 2, mrYes, sent + replace, QString(), 2},
        {"paper and editable, TFR1", {State::Editable, State::Paper}, 1, mrNone, QString(),
         paper + kBr + kBr + QStringLiteral("Eliminare i modelli inviati e rieseguire l'operazione"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declarations go before the files because they hold the keys of the files. Without this
        // the rows of the previous case would appear in the next list.
        Db().Exec(QStringLiteral("DELETE FROM TTFR_DIC"));
        Db().Exec(QStringLiteral("DELETE FROM TTFRT_TELEMATICO"));
        // Messages or answers left from the case before would upset the checks on how many
        // messages were shown and which answer was given.
        port.Clear();
        port.ClearScript();
        QString list;
        for (State state : c.existing) {
            // The declarations of a case share the same dates, so one list entry fits them all and
            // just the file name differs.
            const qint64 id = Stored(state, D(1, 9, 2000), D(31, 8, 2010));
            list += list1;
            // The file is named for a declaration in any file, sent or not, paper or not; editable
            // and plain paper entries end after the dates.
            if (state == State::Exported || state == State::Sent || state == State::PaperInFile)
                list += QStringLiteral(" nel file: IS5%1").arg(id % 1000, 5, 10, QLatin1Char('0'));
        }
        // The useful period, September 2008 to August 2012, covers the stored one only in part,
        // and a partial overlap is enough to count.
        Header(D(1, 9, 2008), D(31, 8, 2012), c.form);
        // An answer is queued only where a question is expected.
        if (c.answer != mrNone)
            port.QueueAnswer(c.answer);

        // The check gives no result: it returns when the computation may go on and throws the
        // warning when it must stop, also after a No.
        const QString error = WarningOf([&] { module->CheckExistingDeclarations(); });
        // replace changes the string it is called on, so it works on a copy of the constant case.
        // The list is filled in this late because the file names depend on keys given a few lines
        // above.
        EXPECT_EQ(error, QString(c.error).replace(QStringLiteral("{list}"), list));
        if (c.answer == mrNone) {
            EXPECT_TRUE(port.Messages().isEmpty());
        } else {
            // Asserted rather than expected, because taking the first message of an empty list
            // below would be invalid.
            ASSERT_EQ(port.Messages().size(), 1);
            const TEmUserMessage& asked = port.Messages().first();
            // The question starts with the employee's name, while the text of the thrown warning
            // compared above does not.
            EXPECT_EQ(asked.text, QStringLiteral("Rossi Anna. ") + QString(c.question).replace(QStringLiteral("{list}"), list));
            EXPECT_EQ(asked.type, TEmMsgDlgType::mtWarning);
            EXPECT_EQ(asked.buttons, TEmMsgDlgButtons(mbYes | mbNo));
        }
        // A Yes for form 2 must leave the old declarations in place, unlike a Yes for editable
        // ones.
        EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), c.remaining);
    }
}

TEST_P(CalcolaTfrDriver, DeclarationsTouchingTheMonthsOfTheUsefulPeriodCount) {
    // The new useful period runs from 16/02/2011 to 20/08/2015: the months February 2011 to
    // August 2015 count whole.
    Stored(State::Editable, D(1, 9, 2005), D(31, 1, 2011));                  // ends the month before
    // It shares no day with the useful period, ending on 05/02 while that starts on 16/02, but
    // both touch February 2011.
    const qint64 endsInFebruary = Stored(State::Editable, D(1, 9, 2005), D(5, 2, 2011));
    // The mirror case at the other end: it starts on 31/08/2015, eleven days after the useful
    // period ends, yet in the same month.
    const qint64 startsInAugust = Stored(State::Editable, D(31, 8, 2015), D(31, 8, 2016));
    Stored(State::Editable, D(1, 9, 2015), D(31, 8, 2016));                  // starts the month after
    Stored(State::Editable, D(1, 9, 2005), D(31, 8, 2016), 2);               // TFR2 declarations count too
    Db().Insert("TANA_ANAGRAFE", {{"IANAID", 2}, {"SANACOGNOME", QStringLiteral("Verdi")},
                                  {"SANANOME", QStringLiteral("Luca")}});
    // Stored as sent on purpose: if it were taken in, form 1 would be stopped with another text
    // instead of being asked about overwriting.
    Stored(State::Sent, D(1, 9, 2005), D(31, 8, 2016), 1, 2);                // another person's
    Header(D(16, 2, 2011), D(20, 8, 2015));
    port.QueueAnswer(mrYes);

    EXPECT_EQ(WarningOf([&] { module->CheckExistingDeclarations(); }), QString());
    ASSERT_EQ(port.Messages().size(), 1);
    // The list runs by start date and not in the order of storing: the TFR2 declaration from 2005
    // was stored after the one of August 2015 but comes before it.
    EXPECT_EQ(port.Messages().first().text,
              QStringLiteral("Rossi Anna. Esistono già modelli TFR nel periodo:") + kBr + kBr +
                  QStringLiteral("- Modello TFR dal 01/09/2005 al 05/02/2011") + kBr +
                  QStringLiteral("- Modello TFR dal 01/09/2005 al 31/08/2016") + kBr +
                  QStringLiteral("- Modello TFR dal 31/08/2015 al 31/08/2016") + kBr + kBr +
                  QStringLiteral("Sovrascrivere i suddetti modelli ?"));
    // Six were stored and the three listed ones are deleted. Left are the one ending in January
    // 2011, the one starting in September 2015 and the other person's.
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 3);
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC"), QStringLiteral("ITFRID IN (%1, %2)").arg(endsInFebruary).arg(startsInAugust)), 0);
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC"), QStringLiteral("ITFR1_2 = 2")), 0);
}

TEST_P(CalcolaTfrDriver, OverwrittenDeclarationsTakeTheirRowsAlongInTheCallersTransaction) {
    // Ends a year before the useful period starts, so its rows must survive both runs; it shows
    // that the deletion does not reach beyond the listed declarations.
    const qint64 older = Stored(State::Editable, D(1, 9, 1995), D(31, 8, 1999));
    const qint64 overlapping = Stored(State::Editable, D(1, 9, 2000), D(31, 8, 2010));
    Header(D(1, 9, 2000), D(31, 8, 2010));
    // Two answers, because the rollback brings the declaration back and the second check asks
    // again.
    port.QueueAnswer(mrYes);
    port.QueueAnswer(mrYes);

    // Gives 3 while a stored declaration is complete. The qualification is looked up by its known
    // period key, not through the period table, so one left behind without its period would still
    // be counted.
    auto rowsOf = [this](qint64 id) {
        return Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("ITFRID = %1").arg(id)) +
               Count(QStringLiteral("TTFRQ_QUALPER"), QStringLiteral("ITFRPID = %1").arg(id * 10)) +
               Count(QStringLiteral("TRIS_RISCATTI"), QStringLiteral("ITFRID = %1").arg(id));
    };
    {
        // The check works inside the transaction opened here, and its deletions are visible at
        // once to the queries that follow in it.
        TEmTransaction transaction;
        module->CheckExistingDeclarations();
        EXPECT_EQ(Count(QStringLiteral("TTFR_DIC"), QStringLiteral("ITFRID = %1").arg(overlapping)), 0);
        EXPECT_EQ(rowsOf(overlapping), 0);
        EXPECT_EQ(rowsOf(older), 3);
        // A later stop: the import rolls the employee back.
        transaction.Rollback();
    }
    // If the check committed its own deletions, the rollback could not bring these rows back and
    // an employee whose import stops later would lose the old declaration.
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 2);
    EXPECT_EQ(rowsOf(overlapping), 3);

    {
        TEmTransaction transaction;
        // The header prepared above is still in place, so the check can be repeated without
        // building it again.
        module->CheckExistingDeclarations();
        transaction.Commit();
    }
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 1);
    // After the commit the three dependent rows are gone along with the declaration.
    EXPECT_EQ(rowsOf(overlapping), 0);
    EXPECT_EQ(rowsOf(older), 3);
}

TEST_P(CalcolaTfrDriver, NoDeclarationInThePeriodAsksNothing) {
    // A sent declaration would stop form 1, so the silence below proves that it was left out of
    // the period and not just treated mildly.
    Stored(State::Sent, D(1, 9, 1995), D(31, 8, 1999));
    Header(D(1, 9, 2000), D(31, 8, 2010));
    EXPECT_EQ(WarningOf([&] { module->CheckExistingDeclarations(); }), QString());
    EXPECT_TRUE(port.Messages().isEmpty());
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 1);
}

// Runs each driver test once for every backend in the list.
INSTANTIATE_TEST_SUITE_P(Engines, CalcolaTfrDriver, VELMORA_BACKENDS);

// --- Whole computations --------------------------------------------------------------------

class CalcolaTfrComputation : public CalcolaTfrDriver {
protected:
    // Adds to the driver fixture what a full computation reads: the contract table, a relationship
    // of ten years and the employee's open queries. The skip has to be tested again here, since
    // the return in the parent leaves only the parent's SetUp.
    void SetUp() override {
        CalcolaTfrDriver::SetUp();
        if (IsSkipped())
            return;
        InstallContractTable();
        // A default that fits most tests; those with other dates call MakeRelationship again on
        // the same dataset before computing.
        MakeRelationship(relationship, D(1, 9, 2000), D(31, 8, 2010));
        OpenEmployeeQueries();
    }

    // The personal data and the residence of the employee, as the imports open them.
    void OpenEmployeeQueries() {
        // Parameters are set between loading the query and opening it, because Open runs the
        // statement with the values present at that moment.
        QueryStore().LoadQuery(QStringLiteral("QRY_DIS_ANA_PER"), personal);
        personal.ParamByName(QStringLiteral("IANAID")).SetAsInteger(1);
        personal.ParamByName(QStringLiteral("IANFID")).SetAsInteger(56);
        personal.Open();
        QueryStore().LoadQuery(QStringLiteral("QRY_ANAABT"), address);
        address.ParamByName(QStringLiteral("IANAID")).SetAsInteger(1);
        address.ParamByName(QStringLiteral("ILOCID")).SetAsInteger(2);
        address.Open();
    }

    void Compute(PeriodsBuilder& periods) {
        // Opens no transaction of its own, so each test decides whether the result is committed,
        // rolled back or written without a surrounding one.
        module->ComputeDeclaration(periods.rows, relationship, detail, address, personal);
    }

    void Join(const QDate& joined, const QDate& relationshipStart = QDate()) {
        // The fund is inserted before the membership that refers to it. Both keys are fixed at 1,
        // so a test can call this once.
        Db().Insert("TFPC_FONDI", {{"IFPCID", 1}, {"SFPCDESC", QStringLiteral("Fondo Scuola Espero")}});
        Db().Insert("TAFP_ADESIONI", {{"IAFPID", 1},
                                      {"IANAID", 1},
                                      {"IFPCID", 1},
                                      {"DAFPADESIONE", joined},
                                      {"DAFPINIZIORAPP", relationshipStart}});
    }

    // Every column of the stored rows equals the module's rows, in the same order.
    void ExpectStored(TEmClientDataSet& rows, const QString& query, const QString& key, qint64 keyValue,
                      const QStringList& columns) {
        // Reads the stored rows back with a query of the application's own store and looks up each
        // one among the module's rows by key.
        TEmSQLQuery stored;
        // The periods query is stored under the command name SELECT, the others used here under
        // EXECUTE.
        QueryStore().LoadCommand(query, stored, query == QStringLiteral("QRY_TTFR_PERIODI") ? QStringLiteral("SELECT")
                                                                                           : QStringLiteral("EXECUTE"));
        stored.ParamByName(key).SetAsInteger(keyValue);
        stored.Open();
        // A filter left by the computation would hide rows from both the count and the lookup. It
        // is not put back afterwards.
        rows.SetFiltered(false);
        // A failed assertion here leaves just this helper; the calling test goes on with its next
        // check.
        ASSERT_EQ(stored.RecordCount(), rows.RecordCount());
        for (stored.First(); !stored.Eof(); stored.Next()) {
            // The lookup relies on the key being the first column of the query, and takes the
            // field's name from there as well.
            const qint64 id = stored.Field(0)->AsInteger();
            ASSERT_TRUE(rows.Locate(stored.Field(0)->FieldName(), id));
            // Values are compared as text, so one loop serves dates, numbers and strings alike.
            for (const QString& column : columns)
                EXPECT_EQ(stored.FieldByName(column)->AsString(), rows.FieldByName(column)->AsString())
                    << column.toStdString() << " of row " << id;
        }
    }

    // Kept as members, not as locals of a test, because the module goes on referring to the detail
    // dataset after the call.
    TEmClientDataSet relationship, detail;
    TEmSQLQuery personal, address;
};

TEST_P(CalcolaTfrComputation, TenYearsOfServiceAreStoredWithHeaderDetailPeriodsAndQualifications) {
    PeriodsBuilder periods;
    periods.service(D(1, 9, 2000), D(31, 8, 2010), 1, 1440, 24);
    // 720 weekly minutes are 12 hours, here against 36 full-time hours, in a month the first row
    // already covers with 24 hours.
    periods.service(D(1, 3, 2005), D(31, 3, 2005), 2, 720, 36);  // a second qualification in March 2005
    // Qualification 1 is made the main one, which leaves qualification 2 of March 2005 as the
    // additional one.
    module->cdsParametri.Edit();
    module->Param(QStringLiteral("IQARID_PRINC")).SetAsInteger(1);
    module->cdsParametri.Post();
    // Being sent, it would stop the computation if it touched the useful period. It also explains
    // why two declarations are counted below and why the later queries name the new key.
    Stored(State::Sent, D(1, 9, 1990), D(31, 8, 1999));  // earlier: not in the period
    {
        TEmTransaction transaction;
        Compute(periods);
        transaction.Commit();
    }
    EXPECT_TRUE(port.Messages().isEmpty());
    // The module's header dataset still stands on the declaration just written, so its key can be
    // read there instead of being assumed.
    const qint64 id = module->xqcTFR.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 2);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT DTFRUTILEDAL FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toString(),
              QStringLiteral("2000-09-01"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT DTFRUTILEAL FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toString(),
              QStringLiteral("2010-08-31"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT DTFRDAL FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toString(),
              QStringLiteral("2000-09-01"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ITFR1_2 FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toInt(), 1);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT STFRORIGINE FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toString(),
              QStringLiteral("I"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT LTFRCARTACEO FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toInt(), 0);
    // A new declaration belongs to no telematic file; the NULL comes back as an invalid value.
    EXPECT_FALSE(Db().Scalar(QStringLiteral("SELECT ITFRTID FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).isValid());

    // Compares the whole row column by column, so a value computed but lost on the way to the
    // table shows up here.
    ExpectStored(module->cdsPeriodiTFR, QStringLiteral("QRY_TTFR_PERIODI"), QStringLiteral("ITFRID"), id,
                 {"ITFRPID", "ITFRID", "DTFRPDAL", "DTFRPAL", "ANNO", "IMESID", "GIORNI", "ASSENZE", "ORE", "IQARID",
                  "ITFRPORE", "ITFRPORERPD", "ITFRPORECIA", "ITFRPSUORE", "STFRPASSPRES", "STFRPRETRIBUITO",
                  "FTFRPPERCSTIPENDIO", "STFRPCODASS", "FTFRPSTIPENDIO", "FTFRPIIS", "FTFRPRPDCIA", "FTFRP13MA",
                  "FTFRPALTREIND"});
    // Ten years of twelve months give one row each, March 2005 included although it has two
    // qualifications.
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("ITFRID = %1").arg(id)), 120);
    // 120 months at 30 days each make 3600: a full month counts as 30 whatever its length in the
    // calendar.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SUM(GIORNI) FROM TTFRP_PERIODI WHERE ITFRID = %1").arg(id)).toLongLong(), 3600);

    // The second qualification of March 2005 is one qualification row of that month's period row.
    ASSERT_EQ(module->cdsAltreQual.RecordCount(), 1);
    // The key of the March row is read from the table, because the qualification row must point to
    // the period as it was stored.
    const qint64 march = Db().Scalar(QStringLiteral("SELECT ITFRPID FROM TTFRP_PERIODI WHERE ITFRID = %1 AND ANNO = 2005 AND IMESID = 3")
                                         .arg(id))
                             .toLongLong();
    ExpectStored(module->cdsAltreQual, QStringLiteral("QRY_TTFR_QUAL_SEL"), QStringLiteral("ITFRPID"), march,
                 {"ITFRQID", "ITFRPID", "IQARID", "ITFRQORE", "ITFRQORERPD", "ITFRQORECIA", "ITFRQSUORE"});
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT IQARID FROM TTFRQ_QUALPER WHERE ITFRPID = %1").arg(march)).toInt(), 2);

    // The detail record is stored whole, with version 3.
    TEmSQLQuery header;
    // The header row carries the detail record as a blob; loading it into a fresh dataset shows
    // that it can be read back without the module.
    QueryStore().LoadCommand(QStringLiteral("QRY_TTFR_DIC"), header, QStringLiteral("EXECUTE"));
    header.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(id);
    header.Open();
    TEmClientDataSet stored;
    TPesCds::LoadFromBlob(*header.FieldByName(QStringLiteral("BTFRDIC")), stored);
    ASSERT_EQ(stored.RecordCount(), 1);
    EXPECT_EQ(stored.FieldByName(QStringLiteral("VERSIONE"))->AsInteger(), 3);
    EXPECT_EQ(stored.FieldByName(QStringLiteral("DTFRUTILEDAL"))->AsDate(), D(1, 9, 2000));
    // The lists of names must match in content and in order, so a field added to the detail but
    // not stored would fail here.
    EXPECT_EQ(stored.FieldNames(), detail.FieldNames());
}

TEST_P(CalcolaTfrComputation, TheSeniorityHistoryIsReadAgainInDateOrder) {
    Db().Insert("TANA_ANAGRAFE", {{"IANAID", 2}, {"SANACOGNOME", QStringLiteral("Verdi")},
                                  {"SANANOME", QStringLiteral("Luca")}});
    // The rows are entered against the expected order: the 2009 step comes before the 2003 one, so
    // sorting by key would fail. The step of person 2 has the earliest date and would come first
    // if the history were not limited to the employee.
    const struct {
        int id, person;
        QDate from;
        int seniority, increments;
    } steps[] = {{1, 1, D(1, 1, 2009), 9, 1}, {2, 1, D(1, 1, 2003), 3, 0}, {3, 2, D(1, 1, 2001), 15, 2}};
    for (const auto& s : steps)
        Db().Insert("TTFRZ_ANZIANITA", {{"ITFRZID", s.id},
                                        {"IANAID", s.person},
                                        {"DTFRZDA", s.from},
                                        {"ITFRZANZIANITA", s.seniority},
                                        {"ITFRZAUMBIENNALI", s.increments}});
    PeriodsBuilder periods;
    periods.service(D(1, 9, 2000), D(31, 8, 2010), 1, 1440, 24);
    Compute(periods);
    // Two of the three steps belong to the employee.
    ASSERT_EQ(module->cdsAnzianita.RecordCount(), 2);
    module->cdsAnzianita.First();
    EXPECT_EQ(module->cdsAnzianita.FieldByName(QStringLiteral("DTFRZDA"))->AsDate(), D(1, 1, 2003));
    EXPECT_EQ(module->cdsAnzianita.FieldByName(QStringLiteral("ITFRZANZIANITA"))->AsInteger(), 3);
    // The last row by date is the 2009 one, which was inserted first and has one increment.
    module->cdsAnzianita.Last();
    EXPECT_EQ(module->cdsAnzianita.FieldByName(QStringLiteral("ITFRZAUMBIENNALI"))->AsInteger(), 1);
}

TEST_P(CalcolaTfrComputation, AUsefulPeriodOutOfStepWithTheRelationshipStops) {
    // start and end belong to the relationship, the service dates to the monthly rows; the useful
    // period is worked out from the latter and then compared with the former.
    struct Case {
        QDate start, end, serviceFrom, serviceTo;
        QString error;
    };
    // In the second case the ten days of September 2024 do not count, so the useful period ends on
    // 31/08, too far from 15/10. In the last case September has five days and is dropped too, but
    // 31/08 moved one day on falls in the month of 05/09, so the dates agree. The third case
    // agrees in the same way at the start: 31/01 moves to 01/02.
    const Case cases[] = {
        {D(15, 1, 2024), D(31, 8, 2024), D(3, 2, 2024), D(31, 8, 2024),
         QStringLiteral("Data inizio (15/01/2024) e fine rapporto (31/08/2024) non congruenti col periodo utile al TFR "
                        "(dal 03/02/2024 al 31/08/2024)")},
        {D(1, 9, 2023), D(15, 10, 2024), D(1, 9, 2023), D(10, 9, 2024),  // September 2024 does not count
         QStringLiteral("Data inizio (01/09/2023) e fine rapporto (15/10/2024) non congruenti col periodo utile al TFR "
                        "(dal 01/09/2023 al 31/08/2024)")},
        {D(31, 1, 2024), D(31, 8, 2024), D(1, 2, 2024), D(31, 8, 2024), QString()},
        {D(1, 9, 2023), D(5, 9, 2024), D(1, 9, 2023), D(5, 9, 2024), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EmDate::FormatItalian(c.start).toStdString());
        // A declaration stored by an earlier case would cover the same months and raise the
        // overwrite question, for which no answer is queued.
        Db().Exec(QStringLiteral("DELETE FROM TTFR_DIC"));
        PeriodsBuilder periods;
        periods.service(c.serviceFrom, c.serviceTo, 1, 1440, 24);
        MakeRelationship(relationship, c.start, c.end);
        EXPECT_EQ(WarningOf([&] { Compute(periods); }), c.error);
        // The stop comes before anything is stored, so a refused case leaves the table empty.
        EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), c.error.isEmpty() ? 1 : 0);
    }
}

TEST_P(CalcolaTfrComputation, AnUnpaidAbsenceNeedsNoFullTimeHours) {
    // Only paid rows take a share of the full-time hours: an unpaid absence without them is used.
    PeriodsBuilder periods;
    // The three rows split March 2005 into the days 1 to 10, 11 to 15 and 16 to 31, with the
    // absence in the middle.
    periods.service(D(1, 9, 2000), D(10, 3, 2005), 1, 1440, 24);
    // It has the same 1440 minutes and 0 full-time hours as the paid absence that the driver tests
    // see refused; the difference is that it is not paid.
    periods.absence(D(11, 3, 2005), D(15, 3, 2005), QStringLiteral("AS"), 0, 1, 1440, 0);
    periods.service(D(16, 3, 2005), D(31, 8, 2010), 1, 1440, 24);
    EXPECT_EQ(WarningOf([&] { Compute(periods); }), QString());
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 1);
    // The absence keeps a period row of its own, marked as unpaid, and is not merged into the
    // service around it.
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("STFRPRETRIBUITO = 'N'")), 1);
}

TEST_P(CalcolaTfrComputation, NoAcceptedMonthStopsAndNamesThePensionFund) {
    PeriodsBuilder shortService;
    // Ten days of March are too few for the month to be accepted, and there is no fund yet, so the
    // message has no second sentence.
    shortService.service(D(1, 3, 2024), D(10, 3, 2024), 1, 1440, 24);
    MakeRelationship(relationship, D(1, 3, 2024), D(10, 3, 2024));
    EXPECT_EQ(WarningOf([&] { Compute(shortService); }), QStringLiteral("Nessun periodo valido ai fini del TFR"));

    // The fund (start 01/09/2001, the relationship known to it) covers the whole service.
    Join(D(31, 3, 2008), D(1, 9, 2001));
    PeriodsBuilder periods;
    // The service starts a year after the fund does, so no month is left for the declaration
    // although each one is worked in full.
    periods.service(D(1, 9, 2002), D(31, 8, 2010), 1, 1440, 24);
    MakeRelationship(relationship, D(1, 9, 2002), D(31, 8, 2010));
    EXPECT_EQ(WarningOf([&] { Compute(periods); }),
              QStringLiteral("Nessun periodo valido ai fini del TFR. Dipendente iscritto a fondo pensione complementare."));
    // Covers both stops above: neither wrote a declaration.
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 0);
    EXPECT_TRUE(port.Messages().isEmpty());
}

TEST_P(CalcolaTfrComputation, APensionFundEndsTheUsefulPeriodWithANoticeAndNoCongruenceStop) {
    Join(D(15, 3, 2010));  // the fund starts on 01/06/2010
    PeriodsBuilder periods;
    periods.service(D(1, 9, 2000), D(31, 8, 2010), 1, 1440, 24);
    // Called without a guard for warnings, so a stop for dates out of step would end the test as
    // an uncaught exception.
    Compute(periods);
    ASSERT_EQ(port.Messages().size(), 1);
    // A plain notice and not a question, hence no answer was queued.
    EXPECT_EQ(port.Messages().first().kind, TEmUserMessage::Box);
    EXPECT_EQ(port.Messages().first().flags, static_cast<int>(mbIconWarning));
    EXPECT_EQ(port.Messages().first().text,
              QStringLiteral("Rossi Anna. ") + kBr +
                  QStringLiteral("Dati importati fino al 31/05/2010. Dal 01/06/2010 TFR è di pertinenza nel fondo pensione complementare."));
    // The useful period ends on the day before the fund starts, while the relationship keeps its
    // real end of 31/08/2010. The two are three months apart and would fail the congruence check,
    // which a fund therefore has to set aside.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT DTFRUTILEAL FROM TTFR_DIC")).toString(), QStringLiteral("2010-05-31"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT DTFRAL FROM TTFR_DIC")).toString(), QStringLiteral("2010-08-31"));
}

TEST_P(CalcolaTfrComputation, AStopAfterTheOverwriteLeavesTheOldDeclarationsOnRollback) {
    const qint64 overlapping = Stored(State::Editable, D(1, 9, 2000), D(31, 8, 2010));
    // A period row of an unrelated declaration holds the key the new rows start from: the
    // database refuses the first new period row with that key, after the overwrite.
    const qint64 unrelated = Stored(State::Editable, D(1, 9, 1990), D(31, 8, 1995));
    // Key 1 is the first one a computation takes here; the two declarations stored above use keys
    // from 9010 up and would not collide.
    Db().Insert("TTFRP_PERIODI", {{"ITFRPID", 1}, {"ITFRID", unrelated}});
    PeriodsBuilder periods;
    periods.service(D(1, 9, 2000), D(31, 8, 2010), 1, 1440, 24);
    port.QueueAnswer(mrYes);
    {
        TEmTransaction transaction;
        // The type is the general database-side exception and not the warning: the stop comes from
        // the refused insert.
        EXPECT_THROW(Compute(periods), EEmError);
    }  // rolled back
    ASSERT_EQ(port.Messages().size(), 1);  // the overwrite was confirmed before the stop
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 2);
    // One period row for each of the two stored declarations, plus the one added with key 1; none
    // of the new rows remain.
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI")), 3);
    EXPECT_EQ(Count(QStringLiteral("TTFRQ_QUALPER")), 2);
    EXPECT_EQ(Count(QStringLiteral("TRIS_RISCATTI")), 2);
    // The count of two alone could hide a swap of old for new, so the overwritten declaration is
    // looked for by its own key.
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC"), QStringLiteral("ITFRID = %1").arg(overlapping)), 1);
}

TEST_P(CalcolaTfrComputation, OverwriteOrSecondDeclarationInOneTransaction) {
    // TFR1 over an editable declaration, answered Yes: the old one goes, the new one stays.
    Stored(State::Editable, D(1, 9, 2000), D(31, 8, 2010));
    PeriodsBuilder periods;
    periods.service(D(1, 9, 2000), D(31, 8, 2010), 1, 1440, 24);
    // The stored declaration covers exactly the computed months, so the overwrite question is
    // certain to come.
    port.QueueAnswer(mrYes);
    {
        TEmTransaction transaction;
        Compute(periods);
        transaction.Commit();
    }
    const qint64 first = module->xqcTFR.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 1);
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC"), QStringLiteral("ITFRID = %1").arg(first)), 1);
    // Just the 120 new rows: the single period row of the old declaration went with it.
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI")), 120);
    // The one redemption belonged to the overwritten declaration, and the computation wrote none.
    EXPECT_EQ(Count(QStringLiteral("TRIS_RISCATTI")), 0);

    // TFR2 over months sent on paper, answered Yes: a second declaration, nothing deleted.
    Db().Exec(QStringLiteral("UPDATE TTFR_DIC SET LTFRCARTACEO = 1"));
    // The form is read from the parameter record at each computation, so switching it here is
    // enough to turn the second run into a TFR2.
    module->cdsParametri.Edit();
    module->Param(QStringLiteral("TFR1_2")).SetAsInteger(2);
    module->cdsParametri.Post();
    port.QueueAnswer(mrYes);
    {
        TEmTransaction transaction;
        // The same monthly rows serve again; a computation must leave its input fit for another
        // run.
        Compute(periods);
        transaction.Commit();
    }
    // One question for each computation, since the port was not cleared in between.
    EXPECT_EQ(port.Messages().size(), 2);
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 2);
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC"), QStringLiteral("ITFR1_2 = 2")), 1);
    // Twice 120: the second declaration has its own period rows and shares none with the first.
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI")), 240);
}

TEST_P(CalcolaTfrComputation, RowKeysRunFromTheCountersAndARolledBackComputationTakesNoneOfThem) {
    PeriodsBuilder periods;
    periods.service(D(1, 9, 2000), D(31, 8, 2010), 1, 1440, 24);
    // Gives the computation one additional qualification, so the second counter is used as well as
    // the one for periods.
    periods.service(D(1, 3, 2005), D(31, 3, 2005), 2, 720, 36);
    module->cdsParametri.Edit();
    module->Param(QStringLiteral("IQARID_PRINC")).SetAsInteger(1);
    module->cdsParametri.Post();
    // Reads the last value recorded for a table in the table of counters; a table without a row
    // there reads as 0.
    auto counter = [this](const char* table) {
        return Db().Scalar(QStringLiteral("SELECT IYGENVALORE FROM TYGEN WHERE SYGENTABELLA = '%1'")
                               .arg(QLatin1String(table)))
            .toLongLong();
    };
    // Looks up by month alone, which is clear only while a single declaration is stored.
    auto periodKey = [this](int year, int month) {
        return Db().Scalar(QStringLiteral("SELECT ITFRPID FROM TTFRP_PERIODI WHERE ANNO = %1 AND IMESID = %2")
                               .arg(year)
                               .arg(month))
            .toLongLong();
    };
    {
        TEmTransaction transaction;
        Compute(periods);
        transaction.Commit();
    }
    // The walk goes back from the last month: August 2010 gets the first key, September 2000 the
    // 120th, with no key left out in between; the one qualification row gets key 1.
    EXPECT_EQ(periodKey(2010, 8), 1);
    EXPECT_EQ(periodKey(2000, 9), 120);
    // 120 different keys with a highest value of 120, together with the lowest being 1, leave no
    // room for a gap.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(DISTINCT ITFRPID) FROM TTFRP_PERIODI")).toLongLong(), 120);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT MAX(ITFRPID) FROM TTFRP_PERIODI")).toLongLong(), 120);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ITFRQID FROM TTFRQ_QUALPER")).toLongLong(), 1);
    // The counters cover every key written, so later keys never collide with them.
    const qint64 periodsAfter = counter("TTFRP_PERIODI");
    // Both values are kept to be compared after the rolled back run.
    const qint64 qualificationsAfter = counter("TTFRQ_QUALPER");
    // At least, not exactly: a counter may stand ahead of the last key used, but never behind it.
    EXPECT_GE(periodsAfter, 120);
    EXPECT_GE(qualificationsAfter, 1);

    // A computation rolled back by its caller leaves the counters where they were.
    port.QueueAnswer(mrYes);
    {
        TEmTransaction transaction;
        Compute(periods);
        // The counters must be moved inside the caller's transaction; moved outside it, they would
        // stay advanced after this.
        transaction.Rollback();
    }
    EXPECT_EQ(counter("TTFRP_PERIODI"), periodsAfter);
    EXPECT_EQ(counter("TTFRQ_QUALPER"), qualificationsAfter);

    // The next one, kept, writes keys above the first declaration's.
    port.QueueAnswer(mrYes);
    {
        TEmTransaction transaction;
        Compute(periods);
        transaction.Commit();
    }
    // The first declaration was overwritten, so its 120 rows are gone and just the new ones are
    // counted.
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI")), 120);
    // The old keys 1 to 120 are free again after the overwrite, yet the lowest new one lies above
    // them: keys come from the counter and not from gaps in the table.
    EXPECT_GT(Db().Scalar(QStringLiteral("SELECT MIN(ITFRPID) FROM TTFRP_PERIODI")).toLongLong(), 120);
    EXPECT_GT(Db().Scalar(QStringLiteral("SELECT ITFRQID FROM TTFRQ_QUALPER")).toLongLong(), 1);
}

// A derived fixture is a test suite of its own, so it needs its own instantiation even though the
// driver's is already there.
INSTANTIATE_TEST_SUITE_P(Engines, CalcolaTfrComputation, VELMORA_BACKENDS);

}  // namespace

// It may stand after the instantiation of its suite, because the tests are expanded at start-up
// when all of them are known. The fixture of the unnamed namespace is still reachable in this
// source file.
TEST_P(CalcolaTfrDriver, TheRequiredModuleIsTheOneAliveOrAClearError) {
    // Addresses are compared: the lookup must give the very module the fixture created, not
    // another one with equal content.
    EXPECT_EQ(&TdmVorCalcolaTfr::Required(), module.get());
    // Destroying the module must also withdraw it from the lookup; otherwise the next call would
    // return a reference to a dead object instead of raising the error.
    module.reset();
    EXPECT_EQ(ErrorOf([] { TdmVorCalcolaTfr::Required(); }), QStringLiteral("Modulo di calcolo TFR non disponibile"));
}
