// The services module on a real database from the real schema, on every engine: the services of
// the staff register and of the data integration with their statements, the latest chain, the
// refusals (missing qualification, cancelled dialog, a service going on after the month), the
// absences laid over the periods, the start/end record and the staff list of the import.
#include "CoreFixture.h"
#include "DateHelpers.h"
#include "EmQueryCollection.h"
#include "EmScriptedUserPort.h"
#include "PesCQueryText.h"
#include "PesFMostra.h"
#include "PesUExceptions.h"
#include "VorMServizi.h"

#include <gtest/gtest.h>
#include <memory>

using namespace VelmoraTest;

namespace {

// Day first, in the order the dates have in the expected texts.
QDate D(int day, int month, int year) {
    return QDate(year, month, day);
}

// Weekly hours as the staff register stores them (four decimals).
QVariant Hours(double hours) {
    return QVariant::fromValue(Amount::FromLongDouble(hours));
}

// A null field reads as "-" and an empty string as nothing, so the expected texts tell the two
// apart.
QString Text(const TEmClientDataSet& ds, const char* name) {
    const TEmField* f = ds.FieldByName(QLatin1String(name));
    return f->IsNull() ? QStringLiteral("-") : f->AsString();
}

// One period row: "01/03/2025-09/03/2025 ass- pct- tag-".
QString Period(const TEmClientDataSet& v) {
    return QStringLiteral("%1-%2 ass%3 pct%4 tag%5")
        .arg(Text(v, "DAL"), Text(v, "AL"), Text(v, "COD_ASSENZA"), Text(v, "PERCENTUALE"), Text(v, "ITAGID"));
}

// Follows the filter in force, so a test can narrow the rows to one month before comparing them.
// The set is left at its end.
QStringList Periods(TEmClientDataSet& v) {
    QStringList rows;
    for (v.First(); !v.Eof(); v.Next())
        rows << Period(v);
    return rows;
}

// The warning the call raises; empty when it raises none.
QString WarningOf(const std::function<void()>& call) {
    // Catches EPesWarning alone. Another kind of exception passes through and fails the test
    // instead of being taken for "no warning".
    try {
        call();
    } catch (const EPesWarning& e) {
        return e.Message();
    }
    return QString();
}

// Absence kinds of the fixture.
enum Kind { kSick50 = 10, kFamilyLeave = 11, kUnpaidPermit = 12, kUntagged = 13, kStrike = 14 };

}  // namespace

// School 1 (and 2), qualifications 1 (primary teacher, 24 h) and 2 (caretaker, 36 h), the legal
// position 3, absence types 01 and 05, tags with and without a type, and the employee 1 with a
// record of 2025 at school 1. The services module works on a parameter record for June 2025.
class Servizi : public SchemaTest {
protected:
    void SetUp() override {
        SchemaTest::SetUp();
        // If the base class skipped the test, the module is never created; TearDown() can still
        // reset the empty pointer.
        if (IsSkipped())
            return;
        Db().Insert("TANF_ANNIFINANZ", {{"IANFID", 55}, {"IANFVALORE", 2024}});
        Db().Insert("TANF_ANNIFINANZ", {{"IANFID", 56}, {"IANFVALORE", 2025}});
        Db().Insert("TDWG_ISTITUTI", {{"IDWGID", 1}, {"SDWGDESC", QStringLiteral("Istituto")}});
        Db().Insert("TDWG_ISTITUTI", {{"IDWGID", 2}, {"SDWGDESC", QStringLiteral("Altro istituto")}});
        Db().Insert("TDCT_CATPERSONALE", {{"IDCTID", 1}, {"SDCTDESC", QStringLiteral("Docenti")}});
        Db().Insert("TDCT_CATPERSONALE", {{"IDCTID", 2}, {"SDCTDESC", QStringLiteral("Collaboratori")}});
        Db().Insert("TCAL_CATEGORIE", {{"ICALID", 1}, {"ICALZERANCODE", 7}, {"SCALDESC", QStringLiteral("Docenti")}});
        Db().Insert("TQAR_QUALIFICHE", {{"IQARID", 1}, {"IQARZERANCODE", 21},
                                        {"SQARLDESC", QStringLiteral("Docente scuola primaria")},
                                        {"IQARORESERVIZIO", 24}, {"IDCTID", 1}});
        Db().Insert("TQAR_QUALIFICHE", {{"IQARID", 2}, {"IQARZERANCODE", 22},
                                        {"SQARLDESC", QStringLiteral("Collaboratore scolastico")},
                                        {"IQARORESERVIZIO", 36}, {"IDCTID", 2}});
        Db().Insert("TTNO_POSGIURIDICHE", {{"ITNOID", 3}, {"ITNOZERANCODE", 3},
                                           {"STNODESC", QStringLiteral("Supplenza annuale")},
                                           {"STNOLDESC", QStringLiteral("Supplenza annuale fino al 31 agosto")}});
        Db().Insert("TTATF_TIPIASSENZA", {{"ITATFID", 1}, {"STATFCOD", QStringLiteral("01")},
                                          {"STATFDESC", QStringLiteral("Aspettativa famiglia")}});
        Db().Insert("TTATF_TIPIASSENZA", {{"ITATFID", 5}, {"STATFCOD", QStringLiteral("05")},
                                          {"STATFDESC", QStringLiteral("Sciopero")}});
        // Tags 1 and 5 have no absence type, tags 2 and 4 lead to types 01 and 05. The code
        // expected for an unpaid absence depends on this difference.
        Db().Insert("TTAG_TAGASSENZE", {{"ITAGID", 1}, {"STAGCOD", QStringLiteral("MAL")}, {"ITATFID", QVariant()}});
        Db().Insert("TTAG_TAGASSENZE", {{"ITAGID", 2}, {"STAGCOD", QStringLiteral("ASP")}, {"ITATFID", 1}});
        Db().Insert("TTAG_TAGASSENZE", {{"ITAGID", 4}, {"STAGCOD", QStringLiteral("SCI")}, {"ITATFID", 5}});
        Db().Insert("TTAG_TAGASSENZE", {{"ITAGID", 5}, {"STAGCOD", QStringLiteral("PNR")}, {"ITATFID", QVariant()}});
        // The ITACOID values 10 to 14 are those of the Kind enum, which Ass() writes into the
        // absence rows. A change to one needs the same change to the other.
        Db().Insert("TACO_CAUSALIASSENZA", {{"ITACOID", 10}, {"STACOCOD", QStringLiteral("MAL50")},
                                            {"FTACOPERCSTIPENDIO", AmountValue("50")}, {"ITAGID", 1}});
        Db().Insert("TACO_CAUSALIASSENZA", {{"ITACOID", 11}, {"STACOCOD", QStringLiteral("ASPFAM")},
                                            {"FTACOPERCSTIPENDIO", AmountValue("0")}, {"ITAGID", 2}});
        Db().Insert("TACO_CAUSALIASSENZA", {{"ITACOID", 12}, {"STACOCOD", QStringLiteral("PERMNR")},
                                            {"FTACOPERCSTIPENDIO", AmountValue("0")}, {"ITAGID", 5}});
        Db().Insert("TACO_CAUSALIASSENZA", {{"ITACOID", 13}, {"STACOCOD", QStringLiteral("SENZATAG")},
                                            {"FTACOPERCSTIPENDIO", AmountValue("0")}, {"ITAGID", QVariant()}});
        Db().Insert("TACO_CAUSALIASSENZA", {{"ITACOID", 14}, {"STACOCOD", QStringLiteral("SCIOP")},
                                            {"FTACOPERCSTIPENDIO", AmountValue("0")}, {"ITAGID", 4}});
        Person(1, "Rossi", "Anna", "RSSNNA70A41B963X");
        Record(101, 1, 56, 1);

        CreateParameters();
        Parameters(6, 2025, true);
        module = std::make_unique<TdmVorServizi>();
        // The module gets a pointer to the record, so tests can call Parameters() again afterwards
        // and the next LoadServices() works on the new values.
        module->SetParameters(&parameters);
    }
    void TearDown() override {
        // The module holds datasets on the test database and is released before the base class
        // does its own cleaning up.
        module.reset();
        SchemaTest::TearDown();
    }

    // The register code is 1000 plus the id, so person 4 shows up in the staff list as 1004.
    void Person(int id, const char* surname, const char* name, const char* fiscalCode) {
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", id},
                                      {"SANACOGNOME", QString::fromLatin1(surname)},
                                      {"SANANOME", QString::fromLatin1(name)},
                                      {"SANACOGNOMENOME", QStringLiteral("%1 %2").arg(QLatin1String(surname), QLatin1String(name))},
                                      {"SANACODFISCALE", QString::fromLatin1(fiscalCode)},
                                      {"SANACAGCODE", QString::number(1000 + id)}});
    }
    // Category, legal position and qualification are the same for any record, so "7/3/21" in the
    // staff list comes from here, whatever qualification the person's services have.
    void Record(int id, int person, int year, int school) {
        Db().Insert("TACOM_RAPPORTI", {{"IACOMID", id},
                                       {"IANAID", person},
                                       {"IANFID", year},
                                       {"IDWGID", school},
                                       {"ICALID", 1},
                                       {"ITNOID", 3},
                                       {"IQARID", 1}});
    }
    // A staff-register service; its TFR days are [from, to], its recorded end `recordedEnd` (the
    // TFR end when invalid); the appointment act "n/year" is dated three days before it starts.
    void Ser(const QDate& from, const QDate& to, const QVariant& qualification, double hours, double fullHours,
             const QDate& recordedEnd = {}, int person = 1, int school = 1) {
        // The counter gives both the key and the number of the act: the third service of a test is
        // act "3/year". It is not reset when a test deletes rows, so later cases get higher keys.
        ++m_services;
        // With a recorded end, DSERFINE and DSERFINERETR differ; without one both hold the TFR
        // end. The act's date for a service starting on 01/09/2024 is 29/08/2024.
        Db().Insert("TSER_SERVIZI", {{"ISERID", m_services},
                                     {"IANAID", person},
                                     {"IDWGID", school},
                                     {"IQARID", qualification},
                                     {"ITNOID", 3},
                                     {"DSERINIZIO", from},
                                     {"DSERFINE", recordedEnd.isValid() ? recordedEnd : to},
                                     {"DSERINIZIORETR", from},
                                     {"DSERFINERETR", to},
                                     {"FSERORECOMPLESS", Hours(hours)},
                                     {"FSERORECATTEDRA", Hours(fullHours)},
                                     {"SSERPROTNOM", QStringLiteral("%1/%2").arg(m_services).arg(from.year())},
                                     {"DSERDATANOM", from.addDays(-3)}});
    }
    // A service entered with the data integration tool.
    void Tfrs(const QDate& from, const QDate& to, int qualification, double hours, double fullHours, int person = 1) {
        // No act number or date is stored, so those columns are null for services from this
        // source.
        Db().Insert("TTFRS_SERVIZI", {{"ITFRSID", ++m_integrated},
                                      {"IANAID", person},
                                      {"IQARID", qualification},
                                      {"ITNOID", 3},
                                      {"DTFRSINIZIO", from},
                                      {"DTFRSFINE", to},
                                      {"FTFRSORECOMPLESS", Hours(hours)},
                                      {"FTFRSORECATTEDRA", Hours(fullHours)}});
    }
    // The absence points to a cause, which supplies percentage and tag. The person is fixed to
    // employee 1.
    void Ass(const QDate& from, const QDate& to, Kind kind) {
        Db().Insert("TASS_ASSENZE", {{"IASSID", ++m_absences},
                                     {"IANAID", 1},
                                     {"ITACOID", int(kind)},
                                     {"DASSINIZIO", from},
                                     {"DASSFINE", to}});
    }
    // Unlike Ass(), percentage and type stand on the row itself and there is no cause, so the
    // resulting periods carry no tag. The key counter is shared with Ass(), which only leaves
    // gaps.
    void Tfra(const QDate& from, const QDate& to, int percent, const QVariant& type) {
        Db().Insert("TTFRA_ASSENZE", {{"ITFRAID", ++m_absences},
                                      {"IANAID", 1},
                                      {"DTFRAINIZIO", from},
                                      {"DTFRAFINE", to},
                                      {"ITFRAPERC", percent},
                                      {"ITATFID", type}});
    }

    // The fields of the computation's parameter record this module reads.
    void CreateParameters() {
        // Records are appended by position, here and in the test that loads several employees, so
        // the order of these fields must match both places.
        parameters.AddFieldDef(QStringLiteral("MESE_FINALE"), TEmFieldType::Integer);
        parameters.AddFieldDef(QStringLiteral("ANNO_FINALE"), TEmFieldType::Integer);
        parameters.AddFieldDef(QStringLiteral("DATA_ULTIMO_TFR"), TEmFieldType::Date);
        parameters.AddFieldDef(QStringLiteral("IANAID"), TEmFieldType::Integer);
        parameters.AddFieldDef(QStringLiteral("DIPENDENTE"), TEmFieldType::String, 120);
        parameters.AddFieldDef(QStringLiteral("PERSONALE"), TEmFieldType::Boolean);
        parameters.CreateDataSet();
    }
    void Parameters(int month, int year, bool withStaff, const QDate& lastSent = {}) {
        // The old record is removed first, so the module always finds a single one; the set itself
        // stays open.
        parameters.EmptyDataSet();
        parameters.AppendRecord({month, year, lastSent.isValid() ? QVariant(lastSent) : QVariant(), 1,
                                 QStringLiteral("Rossi Anna"), withStaff});
    }

    // Prepares the statements and loads the services, accepting the services dialog.
    void Load(bool withStaff = true) {
        // The statements must be prepared before the services are loaded, and the dialog's answer
        // scripted before it opens. withStaff picks the statements, while PERSONALE in the record
        // carries the flag separately: a test without the staff register sets both. A refusal is
        // thrown on to the caller.
        module->PrepareServiceQueries(withStaff);
        m_port.AcceptDialog(QStringLiteral("TfmPesMostraSer"));
        module->LoadServices();
    }
    // "from-to" of the delivered services, in their order.
    QStringList Services() {
        // Shows the TFR dates, not the recorded end, in the order the module delivers them.
        QStringList rows;
        TEmQueryCollection& s = module->xqcServizi;
        for (s.First(); !s.Eof(); s.Next())
            rows << Text(s, "INIZIORETR") + u'-' + Text(s, "FINERETR");
        return rows;
    }
    // Counts the openings of the services dialog only; other messages at the port do not matter.
    int ServiceDialogs() const {
        int n = 0;
        for (const TEmUserMessage& m : m_port.Messages())
            n += m.kind == TEmUserMessage::Modal && m.text == QLatin1String("TfmPesMostraSer");
        return n;
    }

    TEmClientDataSet parameters;
    std::unique_ptr<TdmVorServizi> module;
    TEmScriptedUserPort m_port;
    // Declared after the port, so it installs the port before SetUp() runs and lets go of it
    // before the port is destroyed.
    TEmUserPortScope m_scope{m_port};

private:
    int m_services = 0;
    int m_integrated = 0;
    int m_absences = 0;
};

// --- Statements ---------------------------------------------------------------------------------

TEST_P(Servizi, BothSourcesDeliverTheColumnsOfTheExtractionLatestServiceFirst) {
    Ser(D(1, 9, 2024), D(30, 6, 2025), 1, 18, 24, D(31, 8, 2025));
    Tfrs(D(1, 9, 2023), D(31, 8, 2024), 2, 36, 36);
    Load();

    TEmQueryCollection& s = module->xqcServizi;
    // The first service begins the day after the second ends, so both belong to one chain and are
    // delivered.
    ASSERT_EQ(Services(), (QStringList{"01/09/2024-30/06/2025", "01/09/2023-31/08/2024"}));
    s.First();
    EXPECT_EQ(Text(s, "INIZIO"), "01/09/2024");
    // FINE keeps the recorded end, while the listing above shows 30/06/2025, the end of the TFR
    // days.
    EXPECT_EQ(Text(s, "FINE"), "31/08/2025");
    EXPECT_EQ(s.FieldByName(QStringLiteral("ORECOMPLESS"))->AsInteger(), 1080);  // weekly minutes
    EXPECT_EQ(s.FieldByName(QStringLiteral("ORE"))->AsInteger(), 18);
    EXPECT_EQ(s.FieldByName(QStringLiteral("ORECATTEDRA"))->AsInteger(), 24);
    EXPECT_EQ(Text(s, "IQARZERANCODE"), "21");
    EXPECT_EQ(Text(s, "SQARLDESC"), "Docente scuola primaria");
    // Month and year follow the TFR end 30/06/2025; the recorded end in August would give 8/2025.
    EXPECT_EQ(Text(s, "MESE_FINALE") + u'/' + Text(s, "ANNO_FINALE"), "6/2025");
    EXPECT_EQ(Text(s, "ITNOID") + u'/' + Text(s, "IDCTID"), "3/1");
    EXPECT_EQ(Text(s, "SSERPROTNOM"), "1/2024");
    EXPECT_EQ(Text(s, "DSERDATANOM"), "29/08/2024");
    EXPECT_EQ(Text(s, "STNOLDESC"), "Supplenza annuale fino al 31 agosto");
    s.Next();
    // 36 weekly hours times 60 minutes.
    EXPECT_EQ(s.FieldByName(QStringLiteral("ORECOMPLESS"))->AsInteger(), 2160);
    EXPECT_EQ(Text(s, "MESE_FINALE") + u'/' + Text(s, "ANNO_FINALE"), "8/2024");
    EXPECT_EQ(Text(s, "ITNOID") + u'/' + Text(s, "IDCTID"), "3/2");
    EXPECT_EQ(Text(s, "SSERPROTNOM") + Text(s, "DSERDATANOM"), "--");  // no act for hand-entered services

    // The operator saw them once, and nothing followed.
    EXPECT_EQ(ServiceDialogs(), 1);
    EXPECT_FALSE(module->qquAppoggio.Active());
}

TEST_P(Servizi, TheStartEndRecordTakesTheRecordedEndOfTheLastService) {
    Tfrs(D(1, 9, 2023), D(31, 8, 2024), 2, 36, 36);
    Ser(D(1, 9, 2024), D(30, 6, 2025), 1, 18, 24, D(31, 8, 2025));
    Load();
    TEmClientDataSet staff;
    // Takes its start from the oldest service and its end from the latest, so it needs
    // LoadServices() to have run before.
    module->FillStartEnd(staff);

    TEmClientDataSet& r = module->cdsInizioFine;
    ASSERT_EQ(r.RecordCount(), 1);
    EXPECT_EQ(r.State(), TEmDataSetState::Browse);
    EXPECT_EQ(Text(r, "INIZIO"), "01/09/2023");
    // One dash and not two: one of the fields is null, the other reads as an empty text.
    EXPECT_EQ(Text(r, "DPROVVINI") + Text(r, "SPROVVINI"), "-");  // the first service has no act
    EXPECT_EQ(Text(r, "FINE"), "31/08/2025");                       // not 30/06/2025
    EXPECT_EQ(Text(r, "DPROVVFINE"), "29/08/2024");
    EXPECT_EQ(Text(r, "SPROVVFINE"), "1/2024");
}

// Ties of the first column are broken by stated rules, the same on every engine, whatever order
// the rows were entered in: services ending on the same day come the later start first, then the
// higher key, so the closing act is the same everywhere; absences starting on the same day are
// applied the shorter first: applied first, the longer one would be split by the shorter and the
// rest of its days would lose its code.
TEST_P(Servizi, ServicesEndingAndAbsencesStartingOnTheSameDayComeInAStatedOrder) {
    Ser(D(1, 9, 2024), D(30, 6, 2025), 1, 24, 24);  // act 1/2024
    Ser(D(1, 3, 2025), D(30, 6, 2025), 2, 36, 36);  // act 2/2025
    Ser(D(1, 3, 2025), D(30, 6, 2025), 1, 12, 24);  // act 3/2025
    // The longer absence is entered first on purpose to the test: the order of entry is the
    // opposite of the order in which the two must be applied.
    Ass(D(10, 3, 2025), D(20, 3, 2025), kFamilyLeave);
    Ass(D(10, 3, 2025), D(12, 3, 2025), kStrike);
    Load();
    QStringList acts;
    TEmQueryCollection& s = module->xqcServizi;
    for (s.First(); !s.Eof(); s.Next())
        acts << Text(s, "INIZIORETR") + u' ' + Text(s, "SSERPROTNOM");
    // Acts 3 and 2 share start and end, so the higher key comes first; act 1 started earlier and
    // follows although it ends on the same day.
    EXPECT_EQ(acts, (QStringList{"01/03/2025 3/2025", "01/03/2025 2/2025", "01/09/2024 1/2024"}));

    TEmClientDataSet staff;
    module->FillStartEnd(staff);
    // The opening act is that of the last row in the list, the closing act that of the first, so
    // the tie between 2 and 3 decides which act closes.
    EXPECT_EQ(Text(module->cdsInizioFine, "SPROVVINI"), "1/2024");
    EXPECT_EQ(Text(module->cdsInizioFine, "SPROVVFINE"), "3/2025");

    module->ExtractPeriods(module->xqcServizi);
    TEmClientDataSet& v = module->cdsVard;
    // Services with qualification 1 also cover March; filtering on 2 leaves the rows of a single
    // service.
    v.SetFilter(QStringLiteral("IMESID=3 AND IQARID=2"));
    v.SetFiltered(true);
    // The strike is applied first and cuts out 10 to 12 March; the family leave then covers those
    // days as well as 13 to 20, so both rows end up with 01 and tag 2. The cut at 12 March
    // remains.
    EXPECT_EQ(Periods(v), (QStringList{"01/03/2025-09/03/2025 ass- pct- tag-", "10/03/2025-12/03/2025 ass01 pct0 tag2",
                                       "13/03/2025-20/03/2025 ass01 pct0 tag2", "21/03/2025-31/03/2025 ass- pct- tag-"}));
    v.SetFiltered(false);
}

TEST_P(Servizi, OfTwoServicesContinuingTheChainTheRefusalNamesTheOneOfTheStatedOrder) {
    // Ends on the last day of the chosen month, so a service from 1 July follows without a free
    // day and leads to the refusal.
    Ser(D(1, 9, 2024), D(30, 6, 2025), 1, 24, 24);
    Ser(D(1, 7, 2025), D(31, 8, 2025), 1, 24, 24);
    Ser(D(1, 7, 2025), D(31, 12, 2025), 1, 24, 24);  // same start, higher key: named
    Parameters(6, 2025, true);
    EXPECT_EQ(WarningOf([this] { Load(true); }),
              "Esiste un'altro servizio continuativo: Periodo dal 01/07/2025 al 31/12/2025.");
}

TEST_P(Servizi, WithoutTheStaffRegisterOnlyHandEnteredServicesAndAbsencesCount) {
    Tfrs(D(1, 3, 2025), D(30, 6, 2025), 1, 24, 24);
    Ser(D(1, 9, 2024), D(28, 2, 2025), 1, 24, 24);       // would extend the chain backwards
    Ser(D(1, 7, 2025), D(31, 8, 2025), 1, 24, 24);       // would refuse the employee
    Ass(D(10, 3, 2025), D(11, 3, 2025), kFamilyLeave);   // staff register: ignored
    Tfra(D(20, 3, 2025), D(21, 3, 2025), 0, 5);
    // Has to agree with the false given to Load() below.
    Parameters(6, 2025, false);

    Load(false);
    EXPECT_EQ(Services(), (QStringList{"01/03/2025-30/06/2025"}));
    module->ExtractPeriods(module->xqcServizi);
    module->cdsVard.SetFilter(QStringLiteral("IMESID=3"));
    module->cdsVard.SetFiltered(true);
    // Type 5 gives code 05 directly. The tag stays null, because a hand-entered absence has no
    // cause to take it from.
    EXPECT_EQ(Periods(module->cdsVard), (QStringList{"01/03/2025-19/03/2025 ass- pct- tag-",
                                                     "20/03/2025-21/03/2025 ass05 pct0 tag-",
                                                     "22/03/2025-31/03/2025 ass- pct- tag-"}));

    // With the staff register the same employee is refused for the service after June.
    Parameters(6, 2025, true);
    EXPECT_TRUE(WarningOf([this] { Load(true); }).startsWith("Esiste un'altro servizio continuativo: "));
}

// --- The chain of services ----------------------------------------------------------------------

TEST_P(Servizi, OnlyTheLatestChainWithoutAFreeDayIsImported) {
    struct Case {
        const char* name;
        QDate firstEnd;  // end of the older service (starting 16/09/2024)
        QDate lastSent;  // DATA_ULTIMO_TFR; invalid = none
        QStringList expected;
    } cases[] = {
        {"one free day", D(31, 1, 2025), {}, {"02/02/2025-30/06/2025"}},
        {"touching", D(1, 2, 2025), {}, {"02/02/2025-30/06/2025", "16/09/2024-01/02/2025"}},
        {"overlapping", D(10, 2, 2025), {}, {"02/02/2025-30/06/2025", "16/09/2024-10/02/2025"}},
        {"ended by the last declaration sent", D(1, 2, 2025), D(1, 2, 2025), {"02/02/2025-30/06/2025"}},
        {"ending after the last declaration sent", D(1, 2, 2025), D(31, 1, 2025),
         {"02/02/2025-30/06/2025", "16/09/2024-01/02/2025"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database; services left over from the case before would join the
        // chain.
        Db().Exec(QStringLiteral("DELETE FROM TSER_SERVIZI"));
        Ser(D(16, 9, 2024), c.firstEnd, 1, 24, 24);
        Ser(D(2, 2, 2025), D(30, 6, 2025), 1, 24, 24);
        Parameters(6, 2025, true, c.lastSent);
        Load();
        // The later service starts on 02/02/2025. An older one ending on 31/01 leaves 1 February
        // free and is dropped; ending on 01/02 it touches and is kept. With a last declaration of
        // 01/02 a service ending that same day is dropped, with 31/01 it counts.
        EXPECT_EQ(Services(), c.expected);
    }
}

TEST_P(Servizi, AServiceGoingOnAfterTheChosenMonthRefusesTheEmployee) {
    struct Case {
        const char* name;
        QDate from, to;  // the further service; invalid `to` = not ended
        bool integrated;
        QString message;  // empty = accepted
    } cases[] = {
        {"next day", D(1, 7, 2025), D(31, 8, 2025), false,
         "Esiste un'altro servizio continuativo: Periodo dal 01/07/2025 al 31/08/2025."},
        {"not ended", D(1, 7, 2025), {}, false, "Esiste un'altro servizio continuativo: Periodo dal 01/07/2025 al ."},
        {"overlapping the month", D(1, 6, 2025), D(15, 7, 2025), false,
         "Esiste un'altro servizio continuativo: Periodo dal 01/06/2025 al 15/07/2025."},
        {"entered by hand", D(1, 7, 2025), D(31, 7, 2025), true,
         "Esiste un'altro servizio continuativo: Periodo dal 01/07/2025 al 31/07/2025."},
        {"after a free day", D(2, 7, 2025), D(31, 8, 2025), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Db().Exec(QStringLiteral("DELETE FROM TSER_SERVIZI"));
        Db().Exec(QStringLiteral("DELETE FROM TTFRS_SERVIZI"));
        Ser(D(1, 9, 2024), D(30, 6, 2025), 1, 24, 24);
        // The service without an end is inserted directly, because Ser() fills both end columns.
        // Key 99 stays clear of the numbers the counter reaches in this test.
        if (c.integrated)
            Tfrs(c.from, c.to, 1, 24, 24);
        else if (c.to.isValid())
            Ser(c.from, c.to, 1, 24, 24);
        else
            Db().Insert("TSER_SERVIZI", {{"ISERID", 99},
                                         {"IANAID", 1},
                                         {"IDWGID", 1},
                                         {"IQARID", 1},
                                         {"DSERINIZIO", c.from},
                                         {"DSERINIZIORETR", c.from}});
        // A service from 1 July continues the one ending on 30 June and refuses the employee; from
        // 2 July there is a free day and he is accepted. A missing end leaves the date in the
        // message blank.
        EXPECT_EQ(WarningOf([this] { Load(); }), c.message);
        // Holds for refused and accepted employees alike: the helper query is not left open.
        EXPECT_FALSE(module->qquAppoggio.Active());
    }
}

TEST_P(Servizi, AServiceWithoutQualificationOrACancelledDialogStopsTheEmployee) {
    Ser(D(1, 9, 2023), D(31, 8, 2024), 1, 24, 24);
    Ser(D(1, 9, 2024), D(30, 6, 2025), QVariant(), 24, 24);
    // Load() is not used here because it would script an acceptance. The qualification is checked
    // before the dialog opens, so no answer is needed yet.
    module->PrepareServiceQueries(true);
    EXPECT_EQ(WarningOf([this] { module->LoadServices(); }),
              "Qualifica stipendiale non specificata nel servizio dal 01/09/2024 30/06/2025");
    EXPECT_EQ(ServiceDialogs(), 0);

    // The same module loads again without preparing its statements a second time and sees the
    // corrected rows.
    Db().Exec(QStringLiteral("UPDATE TSER_SERVIZI SET IQARID = 1"));
    m_port.CancelDialog(QStringLiteral("TfmPesMostraSer"));
    EXPECT_EQ(WarningOf([this] { module->LoadServices(); }), "Operazione annullata dall'utente.");
    EXPECT_EQ(ServiceDialogs(), 1);
    ASSERT_EQ(m_port.Messages().size(), 1);  // the dialog only: the warning is the caller's to show
}

// The services dialog is built once per module and shown again for each employee of a batch:
// every showing has its own caption and the employee's own rows, a cancelled one included.
TEST_P(Servizi, TheKeptServicesDialogShowsEachEmployeeAsANewOne) {
    Person(2, "Bianchi", "Luca", "BNCLCU80A01B963X");
    Ser(D(1, 9, 2024), D(30, 6, 2025), 1, 24, 24);
    // Ends the day before the next service of employee 2 starts, so his dialog lists two rows
    // against one for employee 1.
    Ser(D(1, 9, 2023), D(31, 8, 2024), 1, 24, 24, {}, 2);
    Ser(D(1, 9, 2024), D(30, 6, 2025), 1, 24, 24, {}, 2);
    module->PrepareServiceQueries(true);
    struct Shown {
        QString caption;
        int rows = 0;
        const QDialog* dialog = nullptr;
    };
    QList<Shown> shown;
    // Notes what is on screen at the moment of showing; once the next employee is loaded, the same
    // dialog has other content.
    const auto record = [&shown](QDialog& dialog) {
        auto& services = static_cast<TfmPesMostraSer&>(dialog);
        shown.append({services.windowTitle(), services.dsMostra()->rowCount(), &dialog});
    };
    // Employee 2 is cancelled and then loaded again, and employee 1 returns at the end, so rows or
    // captions left from an earlier showing would be noticed.
    const struct {
        int person;
        const char* name;
        bool accept;
    } employees[] = {{1, "Rossi Anna", true}, {2, "Bianchi Luca", false}, {2, "Bianchi Luca", true}, {1, "Rossi Anna", true}};
    for (const auto& e : employees) {
        parameters.EmptyDataSet();
        // Written directly because Parameters() always sets employee 1.
        parameters.AppendRecord({6, 2025, QVariant(), e.person, QString::fromUtf8(e.name), true});
        // Drops any answer left from the round before, whose lambda refers to variables of that
        // round.
        m_port.ClearScript();
        const bool accept = e.accept;
        m_port.AcceptDialog(QStringLiteral("TfmPesMostraSer"), [&](QDialog& d) { record(d); return accept ? 1 : 0; }, 1);
        if (accept)
            module->LoadServices();
        else
            EXPECT_EQ(WarningOf([this] { module->LoadServices(); }), "Operazione annullata dall'utente.");
    }
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0].caption, "Servizi di Rossi Anna");
    EXPECT_EQ(shown[1].caption, "Servizi di Bianchi Luca");
    EXPECT_EQ(shown[2].caption, "Servizi di Bianchi Luca");
    EXPECT_EQ(shown[3].caption, "Servizi di Rossi Anna");
    EXPECT_EQ(shown[0].rows, 1);
    EXPECT_EQ(shown[1].rows, 2);
    EXPECT_EQ(shown[2].rows, 2);
    EXPECT_EQ(shown[3].rows, 1);
    // The same address at the first and the last showing proves that the dialog was kept and not
    // rebuilt.
    EXPECT_EQ(shown[3].dialog, shown[0].dialog);
    EXPECT_EQ(Services(), (QStringList{"01/09/2024-30/06/2025"}));
}

TEST_P(Servizi, WithoutAParameterRecordOrAValidMonthNoServiceIsRead) {
    Ser(D(1, 9, 2024), D(30, 6, 2025), 1, 24, 24);
    module->PrepareServiceQueries(true);
    // The record is complete apart from the month, so the message can only come from the check of
    // the month.
    Parameters(13, 2025, true);
    EXPECT_EQ(ErrorOf([this] { module->LoadServices(); }), "Mese o anno di fine servizio non validi: 13/2025");
    parameters.Close();
    EXPECT_EQ(ErrorOf([this] { module->LoadServices(); }), "Parametri dell'import non impostati");
    // Both checks come before the services are queried, so neither a dataset nor a dialog is open
    // after the error.
    EXPECT_FALSE(module->xqcServizi.Active());
    EXPECT_EQ(ServiceDialogs(), 0);
}

// --- Absences -----------------------------------------------------------------------------------

TEST_P(Servizi, AbsencesSplitTheirPeriodsAndCarryTheirCodes) {
    // The expected codes follow one pattern: a percentage above 0 gives code 0; at 0 the code is
    // that of the absence type (01, 05), or 13 where no type is known, with or without a tag.
    struct Case {
        const char* name;
        std::function<void()> absences;
        QStringList march;
    } cases[] = {
        {"paid, in the middle",
         [this] { Ass(D(10, 3, 2025), D(12, 3, 2025), kSick50); },
         {"01/03/2025-09/03/2025 ass- pct- tag-", "10/03/2025-12/03/2025 ass0 pct50 tag1",
          "13/03/2025-31/03/2025 ass- pct- tag-"}},
        {"unpaid, typed tag",
         [this] { Ass(D(10, 3, 2025), D(12, 3, 2025), kFamilyLeave); },
         {"01/03/2025-09/03/2025 ass- pct- tag-", "10/03/2025-12/03/2025 ass01 pct0 tag2",
          "13/03/2025-31/03/2025 ass- pct- tag-"}},
        {"unpaid, tag without type",
         [this] { Ass(D(1, 3, 2025), D(3, 3, 2025), kUnpaidPermit); },
         {"01/03/2025-03/03/2025 ass13 pct0 tag5", "04/03/2025-31/03/2025 ass- pct- tag-"}},
        {"unpaid, no tag",
         [this] { Ass(D(28, 2, 2025), D(31, 3, 2025), kUntagged); },
         {"01/03/2025-31/03/2025 ass13 pct0 tag-"}},
        {"two in one month",
         [this] {
             // Two absences that do not meet cut March into five rows: before, first absence,
             // between, second absence, after.
             Ass(D(5, 3, 2025), D(6, 3, 2025), kStrike);
             Ass(D(20, 3, 2025), D(20, 3, 2025), kSick50);
         },
         {"01/03/2025-04/03/2025 ass- pct- tag-", "05/03/2025-06/03/2025 ass05 pct0 tag4",
          "07/03/2025-19/03/2025 ass- pct- tag-", "20/03/2025-20/03/2025 ass0 pct50 tag1",
          "21/03/2025-31/03/2025 ass- pct- tag-"}},
        {"entered by hand",
         [this] {
             Tfra(D(3, 3, 2025), D(4, 3, 2025), 80, QVariant());
             // Runs on to 2 April, but the row for March ends on the 31st.
             Tfra(D(30, 3, 2025), D(2, 4, 2025), 0, QVariant());
         },
         {"01/03/2025-02/03/2025 ass- pct- tag-", "03/03/2025-04/03/2025 ass0 pct80 tag-",
          "05/03/2025-29/03/2025 ass- pct- tag-", "30/03/2025-31/03/2025 ass13 pct0 tag-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Services are deleted along with the absences, since each case enters its own service
        // again and two of them would double the periods.
        Db().Exec(QStringLiteral("DELETE FROM TSER_SERVIZI"));
        Db().Exec(QStringLiteral("DELETE FROM TASS_ASSENZE"));
        Db().Exec(QStringLiteral("DELETE FROM TTFRA_ASSENZE"));
        Ser(D(1, 3, 2025), D(30, 6, 2025), 1, 24, 24);
        c.absences();
        Load();
        module->ExtractPeriods(module->xqcServizi);
        TEmClientDataSet& v = module->cdsVard;
        // The extraction restricts cdsVard to a month while it lays the absences; after a normal
        // run that filter must be lifted again.
        EXPECT_FALSE(v.Filtered());
        v.SetFilter(QStringLiteral("IMESID=3"));
        v.SetFiltered(true);
        EXPECT_EQ(Periods(v), c.march);
        // The days outside the absences keep their full weekly time.
        for (v.First(); !v.Eof(); v.Next())
            EXPECT_EQ(v.FieldByName(QStringLiteral("IVAPEORESERVIZIO"))->AsInteger(), 1440);
        v.SetFiltered(false);
    }
}

TEST_P(Servizi, AnAbsenceAcrossTwoMonthsSplitsARowInEach) {
    Ser(D(1, 3, 2025), D(30, 4, 2025), 1, 24, 24);
    // Crosses the month end, and periods are kept per month, so March and April are split
    // separately: 12 days give one row to 31 March and another from 1 April.
    Ass(D(25, 3, 2025), D(5, 4, 2025), kFamilyLeave);
    Parameters(4, 2025, true);
    Load();
    module->ExtractPeriods(module->xqcServizi);
    EXPECT_EQ(Periods(module->cdsVard),
              (QStringList{"01/03/2025-24/03/2025 ass- pct- tag-", "25/03/2025-31/03/2025 ass01 pct0 tag2",
                           "01/04/2025-05/04/2025 ass01 pct0 tag2", "06/04/2025-30/04/2025 ass- pct- tag-"}));
}

namespace {

// A descendant whose absence code fails, to see what an error leaves behind.
class FailingCode : public TdmVorServizi {
public:
    // Throws at the point where a period row is being given its absence code, so the error strikes
    // in the middle of an edit.
    void CopyAbsenceCode(TEmClientDataSet&, const TEmClientDataSet&) override {
        throw EEmError(QStringLiteral("codice non disponibile"));
    }
};

}  // namespace

TEST_P(Servizi, AFailingAbsenceLeavesTheMonthRestrictedAndNothingHalfEdited) {
    Ser(D(1, 3, 2025), D(30, 6, 2025), 1, 24, 24);
    Ass(D(10, 3, 2025), D(12, 3, 2025), kFamilyLeave);
    // A separate object beside the fixture's module, so it needs its own parameters, statements
    // and dialog answer.
    FailingCode failing;
    failing.SetParameters(&parameters);
    failing.PrepareServiceQueries(true);
    m_port.AcceptDialog(QStringLiteral("TfmPesMostraSer"));
    failing.LoadServices();
    EXPECT_EQ(ErrorOf([&] { failing.ExtractPeriods(failing.xqcServizi); }), "codice non disponibile");
    // The row being edited was cancelled, so the set can be used again.
    EXPECT_EQ(failing.cdsVard.State(), TEmDataSetState::Browse);
    // In contrast to a normal run, the month filter stays on after the error. It names March, the
    // first month of the service and the one with the absence, so anyone who reads the set
    // afterwards sees that month alone.
    EXPECT_TRUE(failing.cdsVard.Filtered());
    EXPECT_EQ(failing.cdsVard.FilterKeyFields(), QStringLiteral("ANNO;IMESID"));
    EXPECT_EQ(failing.MonthRestriction(), QStringLiteral("ANNO=2025 AND IMESID=3"));
}

// --- The staff list -----------------------------------------------------------------------------

TEST_P(Servizi, TheStaffListHoldsThePersonsOfTheSchoolWithAServiceEndingByTheChosenMonth) {
    // A second record of person 1, for 2024. The list is expected to show 101, the record of the
    // chosen year, and the person once.
    Record(100, 1, 55, 1);
    Ser(D(1, 9, 2024), D(31, 1, 2025), 1, 24, 24);   // Rossi: two services ending in 2025, one row
    Ser(D(1, 2, 2025), D(30, 6, 2025), 1, 24, 24);
    Person(2, "Bianchi", "Luca", "BNCLCU90A01H501X");  // ends in July
    Record(102, 2, 56, 1);
    Ser(D(1, 9, 2024), D(31, 7, 2025), 1, 24, 24, {}, 2);
    Person(3, "Verdi", "Carla", "VRDCRL80A41H501X");   // at another school
    Record(103, 3, 56, 2);
    Ser(D(1, 9, 2024), D(30, 6, 2025), 1, 24, 24, {}, 3, 2);
    // A record at the school in any year is enough to be listed, but record and codes are those of
    // 2025; having none, this person shows dashes.
    Person(4, "Neri", "Ugo", "NREUGO75A01H501X");      // entered by hand, record of 2024 only
    Record(104, 4, 55, 1);
    Tfrs(D(1, 1, 2025), D(31, 3, 2025), 2, 36, 36, 4);
    // Without a record there is nothing that ties a hand-entered service to the school, so this
    // person never appears.
    Person(5, "Gialli", "Eva", "GLLEVA85A41H501X");    // entered by hand, no record at the school
    Tfrs(D(1, 1, 2025), D(31, 3, 2025), 2, 36, 36, 5);
    Person(6, "Blu", "Ada", "BLUADA82A41H501X");       // ended the year before
    Record(106, 6, 55, 1);
    Ser(D(1, 9, 2024), D(31, 12, 2024), 1, 24, 24, {}, 6);

    // Builds the statement in the same two ways the flag allows: the condition for the integrated
    // services alone, or joined by OR to the one for the staff register. The text is completed
    // first and the parameters are set on it after that.
    auto list = [](bool withStaff, int month) {
        TEmQueryCollection staff;
        TPesQueryText& store = QueryStore();
        store.LoadCommand(QStringLiteral("QRY_TTFR_IMP_SER_ELE"), staff, QStringLiteral("EXECUTE"));
        const QString integration = store.QueryText(QStringLiteral("QRY_TTFR_IMP_SER_SUB_INT"), QStringLiteral("EXECUTE"));
        TPesQueryText::FormatCommand(
            staff, {withStaff ? store.QueryText(QStringLiteral("QRY_TTFR_IMP_SER_SUB_PER"), QStringLiteral("EXECUTE")) +
                                    QStringLiteral(" OR ") + integration
                              : integration});
        staff.ParamByName(QStringLiteral("IDWGID")).SetAsInteger(1);
        staff.ParamByName(QStringLiteral("ANNO_FINALE")).SetAsInteger(2025);
        staff.ParamByName(QStringLiteral("MESE_FINALE")).SetAsInteger(month);
        staff.Open();
        QStringList rows;
        for (staff.First(); !staff.Eof(); staff.Next())
            rows << QStringLiteral("%1 %2 %3 %4 %5 %6/%7/%8")
                        .arg(Text(staff, "CODICE"), Text(staff, "SANACOGNOMENOME"), Text(staff, "SANACAGCODE"),
                             Text(staff, "SANACODFISCALE"), Text(staff, "IACOMID"), Text(staff, "ICALZERANCODE"),
                             Text(staff, "ITNOZERANCODE"), Text(staff, "IQARZERANCODE"));
        // These columns are not part of the compared text, so their presence is checked by name.
        for (const char* column : {"SANACOGNOME", "SANANOME", "IANAID"})
            EXPECT_NE(staff.FindField(QLatin1String(column)), nullptr) << column;
        return rows;
    };
    // Up to June, person 2 is missing because his service ends on 31 July; person 1 has two
    // services in range and still fills one row.
    EXPECT_EQ(list(true, 6), (QStringList{"4 Neri Ugo 1004 NREUGO75A01H501X - -/-/-",
                                          "1 Rossi Anna 1001 RSSNNA70A41B963X 101 7/3/21"}));
    EXPECT_EQ(list(true, 7), (QStringList{"2 Bianchi Luca 1002 BNCLCU90A01H501X 102 7/3/21",
                                          "4 Neri Ugo 1004 NREUGO75A01H501X - -/-/-",
                                          "1 Rossi Anna 1001 RSSNNA70A41B963X 101 7/3/21"}));
    // Without the staff register only the service entered by hand for person 4 counts.
    EXPECT_EQ(list(false, 6), (QStringList{"4 Neri Ugo 1004 NREUGO75A01H501X - -/-/-"}));
    // By February, person 1 is listed for the service ending on 31 January; the one of person 4
    // ends in March and is too late.
    EXPECT_EQ(list(true, 2), (QStringList{"1 Rossi Anna 1001 RSSNNA70A41B963X 101 7/3/21"}));
}

// Repeats the tests on each engine, which is what makes the stated sort orders worth checking:
// ties must come out alike on all of them.
INSTANTIATE_TEST_SUITE_P(Engines, Servizi, VELMORA_BACKENDS);
