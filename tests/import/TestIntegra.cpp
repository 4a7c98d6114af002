// The window "Integrazione dati" on a real database from the real schema, offscreen with the
// scripted user port: the staff list (search, filters, order, lock), the services, absences and
// seniority frames with their defaults and checks, the page guard, the overlap question, the date
// picker, and a seniority step as the computation reads it.
#include "../calc/CalcFixture.h"

#include "DazFCalendario.h"
#include "DazCParametri.h"
#include "DazUUtil.h"
#include "EmParamManager.h"
#include "EmScriptedUserPort.h"
#include "PesCQueryText.h"
#include "VorFIntegra.h"
#include "VorRAnaGrid.h"
#include "VorRAnzianita.h"
#include "VorRAssenze.h"
#include "VorRServizi.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// School 1: 1 "Rossi Anna" (collaboratore, legal position 3, a staff register service from
// 1.9.2024 to 30.6.2025), 2 "Bianchi Bruno" (register code 123, teacher in legal position 1, a
// service as collaboratore in position 3 entered by hand from 1.9.2023 to 30.6.2024) and 3 "ROSSINI Carla" (in service, no services); 4 belongs to
// another school.
class Integra : public CalcTest {
protected:
    // The rows go in before the window is built, because FormShow opens the staff list from them.
    // A test that inserts more rows afterwards has to select the employee again to see them.
    void SetUp() override {
        CalcTest::SetUp();
        // A skip raised in the base SetUp leaves only that function, so the derived one has to
        // test for it and leave too.
        if (IsSkipped())
            return;
        // The global manager is replaced by a member that dies with the fixture. The old pointer
        // is kept so that TearDown can put it back and no dangling one stays behind.
        m_previousGlobal = TEmParamManager::Global();
        TEmParamManager::SetGlobal(&m_params);
        m_params.SetParams(QStringLiteral("EMUP_DwgId"), QStringLiteral("1"));
        m_params.SetParams(QStringLiteral("EMUP_AnfId"), QStringLiteral("56"));
        // The last employee is static state that outlives a window. Clearing it keeps the
        // selection of one test from deciding where the next one opens.
        TfrDazAcomGrid::SetLastEmployee(0);
        // Keys from TYGEN, as the program's connection hands them out.
        Db().Connection().SetKeyGenerator([](const QString& table) { return TDazUtil::NextId(table); });
        Db().Insert("TDWG_ISTITUTI", {{"IDWGID", 2}, {"SDWGDESC", QStringLiteral("Altro")}});
        Db().Insert("TTNO_POSGIURIDICHE", {{"ITNOID", 3}, {"ITNOZERANCODE", 3}, {"STNODESC", QStringLiteral("Annuale")}});
        Db().Insert("TTNO_POSGIURIDICHE", {{"ITNOID", 1}, {"ITNOZERANCODE", 1}, {"STNODESC", QStringLiteral("Ruolo")}});
        // Person 1 gets qualification 2 and position 3 here, the values a first service entered by
        // hand is expected to start with.
        Db().Exec(QStringLiteral("UPDATE TACOM_RAPPORTI SET IQARID = 2, ITNOID = 3 WHERE IACOMID = 101"));
        Person(2, "Bianchi", "Bruno", "123");
        Person(3, "ROSSINI", "Carla", nullptr);
        Person(4, "Rossetti", "Dora", nullptr);
        // Bianchi's own record says qualification 1 and position 1, while his service below says 2
        // and 3. The difference lets a test tell which of the two a new service was copied from.
        Db().Insert("TACOM_RAPPORTI", {{"IACOMID", 102}, {"IANAID", 2}, {"IANFID", 56}, {"IDWGID", 1},
                                       {"IQARID", 1}, {"ITNOID", 1}});
        // Of the relationships inserted here this is the one with an ISTABID, and the filter cases
        // expect person 3 alone when the in-service box is ticked.
        Db().Insert("TACOM_RAPPORTI", {{"IACOMID", 103}, {"IANAID", 3}, {"IANFID", 56}, {"IDWGID", 1},
                                       {"ISTABID", 1}, {"IQARID", 1}, {"ITNOID", 3}});
        Db().Insert("TACOM_RAPPORTI", {{"IACOMID", 104}, {"IANAID", 4}, {"IANFID", 56}, {"IDWGID", 2}});
        Db().Insert("TSER_SERVIZI", {{"ISERID", 1}, {"IANAID", 1}, {"IDWGID", 1}, {"IQARID", 2}, {"ITNOID", 3},
                                     {"DSERINIZIO", D(1, 9, 2024)}, {"DSERFINE", D(30, 6, 2025)},
                                     {"DSERINIZIORETR", D(1, 9, 2024)}, {"DSERFINERETR", D(30, 6, 2025)},
                                     {"FSERORECOMPLESS", AmountValue("36")}, {"FSERORECATTEDRA", AmountValue("36")}});
        // This is the one row of TTFRS_SERVIZI at the start, so the counts in the tests below
        // begin at 1 and not at 0.
        Db().Insert("TTFRS_SERVIZI", {{"ITFRSID", 900}, {"IANAID", 2}, {"IQARID", 2}, {"ITNOID", 3},
                                      {"DTFRSINIZIO", D(1, 9, 2023)}, {"DTFRSFINE", D(30, 6, 2024)},
                                      {"FTFRSORECOMPLESS", AmountValue("24")}, {"FTFRSORECATTEDRA", AmountValue("24")}});
        // Seniority classes of the base salary (two tables share "0-8").
        AddContractTable(1, D(1, 1, 1990));
        AddContractVersion(1, 1, D(1, 1, 1990));
        // The bands are added out of order on purpose of the pick list check: 0-8, 9-14, 3-8 here
        // must come out as 0-8, 3-8, 9-14, with the second table's 0-8 not repeated.
        m_bands[0] = AddSeniorityBand(1, 10001, 0, 8);
        m_bands[1] = AddSeniorityBand(1, 10001, 9, 14);
        m_bands[2] = AddSeniorityBand(1, 10001, 3, 8);
        AddContractTable(2, D(1, 1, 1980), D(31, 12, 1989));
        AddSeniorityBand(2, 10001, 0, 8);
        // The port is in place before the window exists, so a message raised while the window
        // opens already reaches the script.
        m_scope = std::make_unique<TEmUserPortScope>(port);
        window = std::make_unique<TfmVorIntegra>();
        window->FormShow();
    }
    // The window goes first, while the port, the parameters and the database are still there:
    // closing it can still write rows, as the test of the row left for another shows. It also
    // precedes the reset of the last employee, so nothing the window leaves there survives.
    void TearDown() override {
        window.reset();
        m_scope.reset();
        TEmParamManager::SetGlobal(m_previousGlobal);
        TfrDazAcomGrid::SetLastEmployee(0);
        CalcTest::TearDown();
    }
    // A null `code` is stored as NULL, not as an empty text; the list then shows the person under
    // the key instead of a register code.
    void Person(int id, const char* surname, const char* name, const char* code) {
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", id},
                                      {"SANACOGNOME", QString::fromLatin1(surname)},
                                      {"SANANOME", QString::fromLatin1(name)},
                                      {"SANACOGNOMENOME", QStringLiteral("%1 %2").arg(QLatin1String(surname), QLatin1String(name))},
                                      {"SANACAGCODE", code ? QVariant(QString::fromLatin1(code)) : QVariant()}});
    }
    TEmQueryCollection& Staff() { return *window->frVorAnaGrid()->xqcMain(); }
    // A failed ASSERT here leaves only this helper, and the calling test goes on with the employee
    // that was current before. Moving this cursor is also what makes the detail frames follow to
    // the new person.
    void Select(qint64 person) { ASSERT_TRUE(Staff().Locate(QStringLiteral("IANAID"), person)); }
    // Walks the window's own dataset, so the cursor is put back at the end: tests go on to check
    // or edit the current employee. The bookmark is tested first because a filter can leave no row
    // to return to.
    QList<qint64> Listed() {
        QList<qint64> ids;
        const TEmBookmark at = Staff().GetBookmark();
        for (Staff().First(); !Staff().Eof(); Staff().Next())
            ids << Staff().FieldByName(QStringLiteral("IANAID"))->AsInteger();
        if (at)
            Staff().GotoBookmark(at);
        return ids;
    }
    qint64 Count(const QString& table) {
        return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
    }
    // Messages pile up in the port until Clear, so after a silent step this still returns the
    // older text. Tests that expect no message therefore clear the port first.
    QString Last() { return port.Messages().isEmpty() ? QString() : port.LastMessage().text; }
    // An invalid QVariant clears the field to NULL, which the checks for missing data need; 0
    // would count as a value. A refusal by the field's checks is not caught here, so use Type
    // where one is expected.
    static void Set(TEmClientDataSet& ds, const char* field, const QVariant& value) {
        TEmField* f = ds.FieldByName(QString::fromLatin1(field));
        if (value.isValid())
            f->SetValue(value);
        else
            f->Clear();
    }
    // Sets a field as the grid does: a refused value is reported, not thrown.
    static void Type(TEmClientDataSet& ds, const char* field, const QVariant& value) {
        // The guard turns the refusal into a message on the port, where Last() finds it, and the
        // test can go on to check that the field kept its old value.
        TfrEmBase::RunGuarded([&] { Set(ds, field, value); });
    }

    TempRoot root;
    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> m_scope;
    TEmParamManager m_params;
    TEmParamManager* m_previousGlobal = nullptr;
    // Declared after the port and the parameters, so that it would be destroyed before them even
    // without the reset in TearDown.
    std::unique_ptr<TfmVorIntegra> window;
    // Ids of the bands in order of insertion: 0-8, 9-14, 3-8. Contract amounts are attached to a
    // band through them.
    int m_bands[3] = {};
};

// Person 3 has no register code and is placed by key, so 3 comes before 123. Person 4 is missing
// because that relationship belongs to school 2.
TEST_P(Integra, TheStaffListHoldsThePersonsOfTheSchoolWithTheirCodes) {
    // Ordered by code, the default order; Bianchi's register code 123 replaces his key.
    EXPECT_EQ(Listed(), (QList<qint64>{1, 3, 2}));
    ASSERT_TRUE(Staff().Locate(QStringLiteral("IANAID"), 2));
    EXPECT_EQ(Staff().FieldByName(QStringLiteral("CODICE"))->AsInteger(), 123);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Integrazione dati"));
    EXPECT_EQ(window->pcDati()->currentWidget(), window->tsServizi());
    EXPECT_EQ(window->pcDati()->tabText(2), QString::fromUtf8("Anzianità"));
    EXPECT_TRUE(window->frVorAnaGrid()->acRefresh->isVisible());
}

TEST_P(Integra, SearchFiltersAndOrder) {
    TfrVorAnaGrid& staff = *window->frVorAnaGrid();
    // Setting the text is enough to search, with no further action. Digits are looked up as the
    // code shown in the list, so 123 finds person 2, and letters as the beginning of the name
    // regardless of case.
    staff.edCerca()->setText(QStringLiteral("123"));
    EXPECT_EQ(Staff().FieldByName(QStringLiteral("IANAID"))->AsInteger(), 2);
    staff.edCerca()->setText(QStringLiteral("rossi"));
    EXPECT_EQ(Staff().FieldByName(QStringLiteral("IANAID"))->AsInteger(), 1);  // "Rossi Anna" before "ROSSINI"
    staff.edCerca()->setText(QStringLiteral("rossin"));
    EXPECT_EQ(Staff().FieldByName(QStringLiteral("IANAID"))->AsInteger(), 3);
    staff.edCerca()->setText(QStringLiteral("999"));  // no such code: stays
    EXPECT_EQ(Staff().FieldByName(QStringLiteral("IANAID"))->AsInteger(), 3);

    // Position 3 drops Bianchi, who holds position 1. The texts "0" and "abc" must act as no
    // filter, not as one that matches nobody. The last case joins two conditions that no person
    // meets together and expects an empty list.
    struct Case {
        const char *qualification, *position;
        bool inService;
        QList<qint64> listed;
    } const cases[] = {
        {"", "", false, {1, 3, 2}}, {"", "3", false, {1, 3}}, {"0", "abc", false, {1, 3, 2}},
        {"", "", true, {3}},        {"", "1", true, {}},
    };
    // All three filters are set on each pass, so no case inherits a setting from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(QLatin1String(c.qualification), QLatin1String(c.position)).arg(c.inService).toStdString());
        staff.edIQARZERANCODE()->setText(QString::fromLatin1(c.qualification));
        staff.edITNOZERANCODE()->setText(QString::fromLatin1(c.position));
        staff.chServizio()->setChecked(c.inService);
        EXPECT_EQ(Listed(), c.listed);
    }
    // The last case left the list empty; without clearing its filters the selection of person 2
    // below would fail.
    staff.edITNOZERANCODE()->clear();
    staff.chServizio()->setChecked(false);

    // The name column orders alone and is remembered; a code column is followed by the name.
    Select(2);
    staff.SortByColumn(1);
    EXPECT_EQ(Listed(), (QList<qint64>{2, 3, 1}));  // "ROSSINI" before "Rossi": capitals first
    // Sorting moves the rows but must keep the employee, or the detail frames would silently
    // change person.
    EXPECT_EQ(Staff().FieldByName(QStringLiteral("IANAID"))->AsInteger(), 2);
    EXPECT_EQ(DazParametri().AcomGridOrder(), QStringLiteral("SANACOGNOMENOME"));
    staff.SortByColumn(4);  // "P.g.": 1 Bianchi, then 3 by name
    EXPECT_EQ(Staff().IndexFieldNames(), QStringLiteral("ITNOZERANCODE;SANACOGNOMENOME"));
    // Sorting by a code column applies to the open list only: the stored order is still the name,
    // and the reopened window below comes up in that order.
    EXPECT_EQ(DazParametri().AcomGridOrder(), QStringLiteral("SANACOGNOMENOME"));

    // Reopening the window goes back to the order and the employee last selected.
    Select(3);
    // The old window is destroyed before the new one is made. A plain assignment would build the
    // second while the first still existed, and the first could not yet have left its state
    // behind.
    window.reset();
    window = std::make_unique<TfmVorIntegra>();
    window->FormShow();
    EXPECT_EQ(Listed(), (QList<qint64>{2, 3, 1}));
    EXPECT_EQ(Staff().FieldByName(QStringLiteral("IANAID"))->AsInteger(), 3);
    // The services frame must already be on person 3 after opening, without anybody moving in the
    // list.
    EXPECT_EQ(window->frVorServizi()->xqcMain()->ParamByName(QStringLiteral("IANAID")).Value().toLongLong(), 3);
}

// The test carries one inserted row through defaults, dependent hours, refusals and the final
// post. A refused post must leave the row in insert with its values, since the later steps build
// on them.
TEST_P(Integra, ANewServiceStartsWithTheEmployeesOrThePreviousServicesDataAndIsStoredWhole) {
    TfrVorServizi& frame = *window->frVorServizi();
    TEmQueryCollection& ds = *frame.xqcMain();
    Select(1);  // no service entered by hand yet: the employee's qualification and position
    frame.acInsert->trigger();
    ASSERT_EQ(ds.State(), TEmDataSetState::Insert);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("IQARID"))->AsInteger(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ITNOID"))->AsInteger(), 3);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("QUALIFICA"))->AsString(), QStringLiteral("Collaboratore"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("POS_GIU"))->AsString(), QStringLiteral("Annuale"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("FTFRSORECATTEDRA"))->AsAmount(), Amount::FromUnits(36));

    // A qualification brings its weekly hours to "su Ore", and to "Ore" only when empty.
    Set(ds, "FTFRSORECOMPLESS", 18);
    Set(ds, "IQARID", 1);
    // Full hours went from 36 to 24 with the qualification, while the 18 typed by the operator
    // stayed. Once that field is emptied, the next change of qualification fills it with 36.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("FTFRSORECATTEDRA"))->AsAmount(), Amount::FromUnits(24));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("FTFRSORECOMPLESS"))->AsAmount(), Amount::FromUnits(18));
    Set(ds, "FTFRSORECOMPLESS", QVariant());
    Set(ds, "IQARID", 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("FTFRSORECOMPLESS"))->AsAmount(), Amount::FromUnits(36));

    // Missing fields and a start after the end are refused; the row stays in insert, unstored.
    Set(ds, "DTFRSINIZIO", D(1, 9, 2020));
    frame.acPost->trigger();
    EXPECT_EQ(Last(), QStringLiteral("Tutti i campi sono obbligatori."));
    EXPECT_EQ(ds.State(), TEmDataSetState::Insert);
    // The end is typed first, then a start just one day after it, the smallest wrong interval. The
    // earlier start of 1.9.2020 has to come back, because the post below stores the row with it.
    Type(ds, "DTFRSFINE", D(31, 8, 2021));
    Type(ds, "DTFRSINIZIO", D(1, 9, 2021));  // after the end
    EXPECT_EQ(Last(), QStringLiteral("Data inizio superiore a quella di fine."));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DTFRSINIZIO"))->AsDate(), D(1, 9, 2020));  // the refused value is undone
    EXPECT_EQ(Count(QStringLiteral("TTFRS_SERVIZI")), 1);

    port.Clear();
    frame.acPost->trigger();
    EXPECT_TRUE(port.Messages().isEmpty()) << Last().toStdString();
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRS_SERVIZI WHERE IANAID = 1 AND IQARID = 2 AND "
                                         "ITNOID = 3 AND FTFRSORECOMPLESS = 36 AND FTFRSORECATTEDRA = 36"))
                  .toInt(),
              1);
    // The key from the generator must be in the row on screen too, not just in the table, without
    // opening the dataset again.
    EXPECT_GT(ds.FieldByName(QStringLiteral("ITFRSID"))->AsInteger(), 0);

    // With services, a new one starts from the current service, not from the employee's record.
    Select(2);
    frame.acInsert->trigger();
    // Values 2 and 3 come from his service; his own record would have given 1 and 1.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("IQARID"))->AsInteger(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ITNOID"))->AsInteger(), 3);
    frame.acCancel->trigger();
}

// Just the dates are set in this test, as qualification, position and hours come from the defaults
// of the insert. Answers are queued before the post because the question is asked and answered
// within that call.
TEST_P(Integra, AnOverlappingServiceIsStoredOnlyWhenTheOperatorConfirms) {
    TfrVorServizi& frame = *window->frVorServizi();
    TEmQueryCollection& ds = *frame.xqcMain();
    Select(1);
    frame.acInsert->trigger();
    // June 2025 is shared with the register service that ends on 30.6.2025, so a service from the
    // other table counts as an overlap as well.
    Set(ds, "DTFRSINIZIO", D(1, 6, 2025));
    Set(ds, "DTFRSFINE", D(31, 8, 2025));
    port.QueueAnswer(mrNo);
    frame.acPost->trigger();
    ASSERT_FALSE(port.Messages().isEmpty());
    EXPECT_TRUE(Last().contains(QStringLiteral("dal 01/09/2024 al 30/06/2025 (registro del personale)"))) << Last().toStdString();
    EXPECT_EQ(ds.State(), TEmDataSetState::Insert);
    EXPECT_EQ(Count(QStringLiteral("TTFRS_SERVIZI")), 1);
    // After a No the same row can be posted again, and the question is asked anew; it is not
    // remembered as answered.
    port.QueueAnswer(mrYes);
    frame.acPost->trigger();
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);
    EXPECT_EQ(Count(QStringLiteral("TTFRS_SERVIZI")), 2);

    // Another one overlapping the service just entered names it.
    frame.acInsert->trigger();
    // August lies after the end of the register service, so the question may name just the service
    // entered above and not the register.
    Set(ds, "DTFRSINIZIO", D(1, 8, 2025));
    Set(ds, "DTFRSFINE", D(31, 8, 2025));
    port.QueueAnswer(mrNo);
    frame.acPost->trigger();
    EXPECT_TRUE(Last().contains(QStringLiteral("dal 01/06/2025 al 31/08/2025 (inserito con l'integrazione dati)"))) << Last().toStdString();
    EXPECT_FALSE(Last().contains(QStringLiteral("registro del personale")));
    frame.acCancel->trigger();
}

TEST_P(Integra, AbsenceChecksAndDefaults) {
    TfrVorAssenze& frame = *window->frVorAssenze();
    TEmQueryCollection& ds = *frame.xqcMain();
    Select(2);  // hand-entered service 1.9.2023 - 30.6.2024
    ASSERT_TRUE(window->SelectPage(1));
    ASSERT_EQ(ds.ParamByName(QStringLiteral("IANAID")).Value().toLongLong(), 2);
    // Besides the refusals, the table shows how type and percentage depend on each other: 0
    // without a type is stored with type 13, 100 given with type 13 is stored without it, and 50
    // without a type stays without. The two date cases fall just outside the service, before
    // 1.9.2023 and after 30.6.2024.
    struct Case {
        QDate from, to;
        QVariant percent, type;
        const char* message;  // nullptr: stored
        QVariant storedType;
    } const cases[] = {
        {{}, D(5, 3, 2024), 0, {}, "Campo obbligatorio: Dal", {}},
        {D(5, 3, 2024), D(9, 3, 2024), {}, {}, "Campo obbligatorio: Percentuale", {}},
        {D(5, 3, 2024), D(9, 3, 2024), 101, {}, "Percentuale: indicare un valore da 0 a 100.", {}},
        {D(5, 3, 2024), D(9, 3, 2024), -1, {}, "Percentuale: indicare un valore da 0 a 100.", {}},
        {D(20, 8, 2023), D(9, 9, 2023), 0, {}, "Dal: il giorno 20/08/2023 non rientra in nessun servizio del dipendente.", {}},
        {D(25, 6, 2024), D(2, 7, 2024), 0, {}, "Al: il giorno 02/07/2024 non rientra in nessun servizio del dipendente.", {}},
        {D(5, 3, 2024), D(9, 3, 2024), 0, {}, nullptr, 13},
        {D(11, 3, 2024), D(12, 3, 2024), 100, 13, nullptr, {}},
        {D(13, 3, 2024), D(14, 3, 2024), 50, {}, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "stored");
        port.Clear();
        const qint64 before = Count(QStringLiteral("TTFRA_ASSENZE"));
        frame.acInsert->trigger();
        // The end is set before the start, because a start fills an empty end and would hide what
        // the case itself supplies.
        Set(ds, "DTFRAFINE", c.to);
        Set(ds, "DTFRAINIZIO", c.from);
        Set(ds, "ITFRAPERC", c.percent);
        Set(ds, "ITATFID", c.type);
        frame.acPost->trigger();
        if (c.message) {
            EXPECT_EQ(Last(), QString::fromUtf8(c.message));
            EXPECT_EQ(ds.State(), TEmDataSetState::Insert);
            EXPECT_EQ(Count(QStringLiteral("TTFRA_ASSENZE")), before);
            // The refused row is still in insert; it is dropped so that the next case starts from
            // a new one.
            frame.acCancel->trigger();
            continue;
        }
        EXPECT_TRUE(port.Messages().isEmpty()) << Last().toStdString();
        ASSERT_EQ(Count(QStringLiteral("TTFRA_ASSENZE")), before + 1);
        // The stored cases start on different days, so person and start date find exactly the row
        // just written.
        const QVariant type = Db().Scalar(QStringLiteral("SELECT ITATFID FROM TTFRA_ASSENZE WHERE IANAID = 2 AND DTFRAINIZIO = '%1'")
                                              .arg(c.from.toString(Qt::ISODate)));
        // Engines may return NULL and integers as different variant types. Both sides are reduced
        // to an empty variant or a 64-bit integer, so the comparison is about the value alone.
        EXPECT_EQ(type.isNull() || !type.isValid() ? QVariant() : QVariant(type.toLongLong()),
                  c.storedType.isValid() ? QVariant(c.storedType.toLongLong()) : QVariant());
    }

    // The start fills an empty end; a start after the end is refused as it is typed.
    frame.acInsert->trigger();
    Set(ds, "DTFRAINIZIO", D(2, 4, 2024));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DTFRAFINE"))->AsDate(), D(2, 4, 2024));
    Type(ds, "DTFRAFINE", D(1, 4, 2024));
    EXPECT_EQ(Last(), QStringLiteral("Data inizio superiore a quella di fine."));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DTFRAFINE"))->AsDate(), D(2, 4, 2024));

    // An absence overlapping one entered before is stored only on Yes.
    Set(ds, "DTFRAINIZIO", D(8, 3, 2024));
    Set(ds, "DTFRAFINE", D(12, 3, 2024));
    Set(ds, "ITFRAPERC", 0);
    port.QueueAnswer(mrNo);
    frame.acPost->trigger();
    // The days from 8 to 12 March touch both the absence of 5-9 and that of 11-12, and one
    // question must name both.
    EXPECT_TRUE(Last().contains(QStringLiteral("dal 05/03/2024 al 09/03/2024"))) << Last().toStdString();
    EXPECT_TRUE(Last().contains(QStringLiteral("dal 11/03/2024 al 12/03/2024")));
    EXPECT_EQ(ds.State(), TEmDataSetState::Insert);
    port.QueueAnswer(mrYes);
    frame.acPost->trigger();
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);
}

TEST_P(Integra, SeniorityStepChecksAndTheStoredClass) {
    TfrVorAnzianita& frame = *window->frVorAnzianita();
    TEmQueryCollection& ds = *frame.xqcMain();
    Select(1);
    ASSERT_TRUE(window->SelectPage(2));
    EXPECT_EQ(frame.PickList(), (QStringList{QStringLiteral("0-8"), QStringLiteral("3-8"), QStringLiteral("9-14")}));
    // The second case shows that 0 increments count as not given, so a class is needed with them;
    // 2 increments alone are accepted further down. The third gives a well-formed range that is
    // not in the pick list.
    struct Case {
        QDate date;
        QVariant text, increments;
        const char* message;
    } const cases[] = {
        {{}, QStringLiteral("3-8"), 0, "La data è obbligatoria."},
        {D(17, 3, 2020), {}, 0, "Devono essere specificati l'anzianità e/o gli aumenti biennali."},
        {D(17, 3, 2020), QStringLiteral("5-9"), 0, "Anzianità non corretta. Selezionarla dall'elenco"},
        {D(17, 3, 2020), QStringLiteral("3-8"), -1, "Aumenti biennali: il numero non può essere negativo."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        frame.acInsert->trigger();
        Set(ds, "DTFRZDA", c.date);
        Set(ds, "STFRZANZIANITA", c.text);
        Set(ds, "ITFRZAUMBIENNALI", c.increments);
        frame.acPost->trigger();
        EXPECT_EQ(Last(), QString::fromUtf8(c.message));
        EXPECT_EQ(ds.State(), TEmDataSetState::Insert);
        frame.acCancel->trigger();
    }
    EXPECT_EQ(Count(QStringLiteral("TTFRZ_ANZIANITA")), 0);

    port.Clear();
    frame.acInsert->trigger();
    // Three conversions are checked on this row: the date goes back to the first of its month
    // (17.3.2020 becomes 2020-03-01), the class "3-8" is stored as its lower bound 3, and
    // increments left empty are stored as 0.
    Set(ds, "DTFRZDA", D(17, 3, 2020));
    Set(ds, "STFRZANZIANITA", QStringLiteral("3-8"));
    frame.acPost->trigger();
    EXPECT_TRUE(port.Messages().isEmpty()) << Last().toStdString();
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT CAST(DTFRZDA AS VARCHAR(10)) || ' ' || ITFRZANZIANITA || ' ' || "
                                         "ITFRZAUMBIENNALI || ' ' || IANAID FROM TTFRZ_ANZIANITA"))
                  .toString(),
              QStringLiteral("2020-03-01 3 0 1"));
    // Increments alone store class 0.
    frame.acInsert->trigger();
    Set(ds, "DTFRZDA", D(9, 9, 2022));
    Set(ds, "ITFRZAUMBIENNALI", 2);
    frame.acPost->trigger();
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ITFRZANZIANITA FROM TTFRZ_ANZIANITA WHERE DTFRZDA = '2022-09-01'")).toInt(), 0);
}

// The step is entered in the window and then read by the computation module, so the test covers
// the stored form that both sides must agree on.
TEST_P(Integra, ASeniorityStepChangesTheContractAmountsOfTheMonthsAfterIt) {
    // Qualification 2: 20000 a year in class 0-8, 22000 in class 9-14.
    AddContractAmount(1, 1, 2, 10001, m_bands[0], QStringLiteral("20000.00"));
    AddContractAmount(1, 1, 2, 10001, m_bands[1], QStringLiteral("22000.00"));
    TfrVorAnzianita& frame = *window->frVorAnzianita();
    TEmQueryCollection& ds = *frame.xqcMain();
    Select(1);
    ASSERT_TRUE(window->SelectPage(2));
    frame.acInsert->trigger();
    Set(ds, "DTFRZDA", D(15, 9, 2024));
    Set(ds, "STFRZANZIANITA", QStringLiteral("9-14"));
    frame.acPost->trigger();
    ASSERT_TRUE(port.Messages().isEmpty()) << Last().toStdString();

    // The history as the computation reads it.
    TEmSQLQuery history;
    QueryStore().LoadCommand(QStringLiteral("QRY_TTFR_INT_ANZ"), history, QStringLiteral("SELECT"));
    history.ParamByName(QStringLiteral("IANAID")).SetAsInteger(1);
    // ProrateMonthly finds the step through this dataset of the module, so the stored rows are
    // loaded into it and ordered by date before the first call.
    module->cdsAnzianita.OpenOnPacket(history.FetchPacket());
    module->cdsAnzianita.SetIndexFieldNames(QStringLiteral("DTFRZDA"));
    // August comes before the step and takes class 0-8: 20000 / 12 = 1666.67. The step typed as
    // 15.9.2024 is stored as 1.9.2024, so September is already whole in class 9-14: 22000 / 12 =
    // 1833.33.
    EXPECT_EQ(module->ProrateMonthly(10001, 2, 2024, 8, 30, 0, 30), Amount::Parse(QStringLiteral("1666.67")));
    EXPECT_EQ(module->ProrateMonthly(10001, 2, 2024, 9, 30, 0, 30), Amount::Parse(QStringLiteral("1833.33")));
    EXPECT_EQ(module->ProrateMonthly(10001, 2, 2025, 3, 30, 0, 30), Amount::Parse(QStringLiteral("1833.33")));
}

// The detail frames show the current employee's rows, so a move in the list during an edit would
// pull the edited row away from its person. Both ways of moving are tried, the cursor and the
// search box.
TEST_P(Integra, TheStaffListIsLockedWhileAServiceOrAbsenceIsEdited) {
    TfrVorAnaGrid& staff = *window->frVorAnaGrid();
    TfrVorServizi& services = *window->frVorServizi();
    Select(2);
    services.acEdit->trigger();
    EXPECT_TRUE(staff.Frozen());
    EXPECT_FALSE(staff.grFrame()->isEnabled());
    // The guard is needed because a refused move may be raised as an exception, which would
    // otherwise end the test.
    TfrEmBase::RunGuarded([this] { Staff().First(); });  // as a click on another employee: nothing happens
    EXPECT_EQ(Staff().FieldByName(QStringLiteral("IANAID"))->AsInteger(), 2);
    staff.edCerca()->setText(QStringLiteral("rossi"));
    EXPECT_EQ(Staff().FieldByName(QStringLiteral("IANAID"))->AsInteger(), 2);
    services.acCancel->trigger();
    EXPECT_FALSE(staff.Frozen());
    EXPECT_TRUE(staff.grFrame()->isEnabled());
    // The same move that was refused during the edit now works, and the services follow to person
    // 1.
    Staff().First();
    EXPECT_EQ(Staff().FieldByName(QStringLiteral("IANAID"))->AsInteger(), 1);
    EXPECT_EQ(services.xqcMain()->ParamByName(QStringLiteral("IANAID")).Value().toLongLong(), 1);

    ASSERT_TRUE(window->SelectPage(1));
    window->frVorAssenze()->acInsert->trigger();
    EXPECT_TRUE(staff.Frozen());
    window->frVorAssenze()->acCancel->trigger();
    EXPECT_FALSE(staff.Frozen());

    // The seniority page has no lock.
    ASSERT_TRUE(window->SelectPage(2));
    window->frVorAnzianita()->acInsert->trigger();
    EXPECT_FALSE(staff.Frozen());
    window->frVorAnzianita()->acCancel->trigger();
}

TEST_P(Integra, APageBeingEditedCannotBeLeft) {
    Select(2);
    window->frVorServizi()->acEdit->trigger();
    EXPECT_FALSE(window->SelectPage(1));
    EXPECT_EQ(window->pcDati()->currentIndex(), 0);
    ASSERT_FALSE(port.Messages().isEmpty());
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("Salvare i dati prima di cambiare pagina"));
    // The flags are a combination of bits, so the icon is tested with a mask and not by equality.
    EXPECT_EQ(port.LastMessage().flags & mbIconError, mbIconError);
    window->frVorServizi()->acCancel->trigger();
    EXPECT_TRUE(window->SelectPage(1));
    EXPECT_TRUE(window->frVorAssenze()->xqcMain()->Active());
    // The page opens on the employee chosen while another page was showing, not on the first of
    // the list.
    EXPECT_EQ(window->frVorAssenze()->xqcMain()->ParamByName(QStringLiteral("IANAID")).Value().toLongLong(), 2);
}

TEST_P(Integra, ARowLeftForAnotherIsWrittenBeforeTheWindowCloses) {
    // Inserted after the window was opened, so the selection of person 2 has to come later to
    // bring the row in. Being the older service, it is the first of the two.
    Db().Insert("TTFRS_SERVIZI", {{"ITFRSID", 901}, {"IANAID", 2}, {"IQARID", 1}, {"ITNOID", 1},
                                  {"DTFRSINIZIO", D(1, 9, 2021)}, {"DTFRSFINE", D(30, 6, 2022)},
                                  {"FTFRSORECOMPLESS", AmountValue("24")}, {"FTFRSORECATTEDRA", AmountValue("24")}});
    Select(2);
    TfrVorServizi& frame = *window->frVorServizi();
    TEmQueryCollection& ds = *frame.xqcMain();
    ASSERT_EQ(ds.RecordCount(), 2);
    ds.First();
    frame.acEdit->trigger();
    Set(ds, "FTFRSORECOMPLESS", 12);
    // Moving on has to post the edited row by itself, as the test never triggers acPost.
    frame.acNext->trigger();  // leaves the row
    EXPECT_TRUE(port.Messages().isEmpty()) << Last().toStdString();
    // The table is read only after the window is gone, so a change kept just in memory would show
    // up as lost.
    window.reset();
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT CAST(FTFRSORECOMPLESS AS INTEGER) FROM TTFRS_SERVIZI WHERE ITFRSID = 901")).toInt(), 12);
}

TEST_P(Integra, TheDatePickerWritesTheChosenDayIntoTheGridsField) {
    Select(2);
    TfrVorServizi& frame = *window->frVorServizi();
    TEmQueryCollection& ds = *frame.xqcMain();
    QTableView& grid = *frame.grDati();
    grid.setCurrentIndex(frame.Model()->index(0, 1));  // "Al" of the first service
    QDate started;
    port.AcceptDialog(QStringLiteral("TfmDazCalendario"), [&](QDialog& d) {
        auto& picker = static_cast<TfmDazCalendario&>(d);
        started = picker.SelectedDate();
        picker.Calendar()->setSelectedDate(D(15, 7, 2024));
        return 1;
    }, 1);
    // The date passed in is only a starting point for an empty field. This field holds 30.6.2024,
    // and the picker must open there and not on 1.1.2000.
    EXPECT_TRUE(PickDate(&grid, D(1, 1, 2000)));
    EXPECT_EQ(started, D(30, 6, 2024));
    // The chosen day is written to the field but not posted, so the cancel below brings back
    // 30.6.2024 for the second attempt.
    EXPECT_EQ(ds.State(), TEmDataSetState::Edit);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DTFRSFINE"))->AsDate(), D(15, 7, 2024));
    frame.acCancel->trigger();

    port.CancelDialog(QStringLiteral("TfmDazCalendario"), 1);
    EXPECT_FALSE(PickDate(&grid, D(1, 1, 2000)));
    // A cancelled picker must not even put the row in edit, since that alone would lock the staff
    // list.
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DTFRSFINE"))->AsDate(), D(30, 6, 2024));

    // A double click right after the picker appears, or after the month changed, chooses nothing.
    TfmDazCalendario picker;
    qint64 now = 1000;
    // The picker reads its time from this variable, so the test moves the clock by hand and does
    // not wait.
    picker.Clock = [&now] { return now; };
    // Called after the clock is replaced, so that the guard counts from 1000 and not from a real
    // time taken at construction.
    picker.RestartGuard();
    picker.SetDate(D(10, 5, 2024));
    now += 200;
    picker.DayActivated(D(12, 5, 2024));
    EXPECT_EQ(picker.result(), 0);
    EXPECT_EQ(picker.SelectedDate(), D(10, 5, 2024));
    now += 400;
    // Changing the month at 1600 starts the guard again. The activation at 1900 is ignored, being
    // 300 after the change though 900 after the opening; the one at 2200, 600 after the change, is
    // accepted.
    picker.Calendar()->setCurrentPage(2024, 6);
    now += 300;
    picker.DayActivated(D(12, 6, 2024));
    EXPECT_EQ(picker.SelectedDate(), D(10, 5, 2024));
    now += 300;
    picker.DayActivated(D(12, 6, 2024));
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.SelectedDate(), D(12, 6, 2024));
}

}  // namespace

// GoogleTest runs a TEST_P body only through an instantiation. This one runs each test above once
// for each value in VELMORA_BACKENDS, with a new fixture and window every time.
INSTANTIATE_TEST_SUITE_P(Engines, Integra, VELMORA_BACKENDS);
