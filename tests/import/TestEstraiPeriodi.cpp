// The period extraction in memory: month splits, merges of overlapping services of the same and
// of other qualifications, the CIA/RPD minutes, the missing qualification, the hooks a descendant
// plugs into, the latest chain and the final-month check on delivered rows, and the principal
// qualification with and without the dialog (scripted user port).
#include "ExtractionFixture.h"

#include "EmScriptedUserPort.h"
#include "PesFQualPrinc.h"
#include "PesUExceptions.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// One row of the table below. The services are added in the listed order and the result must equal
// the expected texts in number, order and wording. Rows() puts "OUTSIDE ITS MONTH " before a row
// that leaves its month, so a plain expected text also checks ANNO and IMESID.
struct ExtractionCase {
    const char* name;
    // Decides whether the rows have the ITNOID and IDCTID columns at all, which is different from
    // having them NULL. Left false, values set through Category() would not be delivered.
    bool categories;
    QVector<Service> services;
    QStringList expected;
};

// Changes its own copy and returns it, so a case can set fields that S() has no parameter for
// while staying inside the initializer list.
Service With(Service s, std::function<void(Service&)> change) {
    change(s);
    return s;
}

// Takes variants rather than integers so that a case can deliver NULL for either value. It only
// has an effect in cases whose categories flag is true.
Service Category(Service s, const QVariant& legalPosition, const QVariant& category) {
    s.legalPosition = legalPosition;
    s.category = category;
    return s;
}

TEST(PeriodExtraction, BuildsTheMonthlyRowsOfEachCase) {
    // An invalid variant is delivered as NULL. The CIA/RPD case needs it twice: a NULL category is
    // treated as one other than 1 (March 2006, cia1440), and a NULL legal position does not
    // exclude the row (May 2006, rpd1440).
    const QVariant none;
    // In the expected texts the number after s is the position by start date of the service that
    // last made or touched the row, so a split can leave s1, s2, s1 in one month. A dash is NULL,
    // while cia0 and rpd0 appear on rows where minutes of the same qualification were merged. The
    // CIA stops at full time: in June 2006 the row keeps its 1500 minutes, but cia is 24 * 60 =
    // 1440.
    const ExtractionCase cases[] = {
        {"a service over three months is split at the month ends",
         false,
         {S(Day(10, 3, 2024), Day(5, 5, 2024), 1, 1440, 24)},
         {"10/03/2024-31/03/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s1",
          "01/04/2024-30/04/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s1",
          "01/05/2024-05/05/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s1"}},
        {"a month between two services has no rows",
         false,
         {S(Day(1, 1, 2024), Day(31, 1, 2024), 1, 1440, 24), S(Day(1, 3, 2024), Day(15, 3, 2024), 1, 720, 24)},
         {"01/01/2024-31/01/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s1",
          "01/03/2024-15/03/2024 q1 720/24 ore12 cia- rpd- ass- pct- s2"}},
        // The overlap adds the minutes up to full time and keeps the absence of its row; the piece
        // split off loses it.
        {"same qualification overlapping on 10-20 March",
         false,
         {With(S(Day(1, 3, 2024), Day(20, 3, 2024), 1, 900, 24),
               [](Service& s) {
                   // Both services bring 900 minutes, so the shared days would have 1800; full
                   // time is 24 * 60 = 1440, hence 1440/24 and ore24. The absence is set on the
                   // first service only, which shows where it ends up: on 10-20 March, not on 1-9
                   // March, although both pieces come from that service.
                   s.code = QStringLiteral("07");
                   s.percent = 50;
               }),
          S(Day(10, 3, 2024), Day(31, 3, 2024), 1, 900, 24)},
         {"01/03/2024-09/03/2024 q1 900/24 ore15 cia- rpd- ass- pct- s1",
          "10/03/2024-20/03/2024 q1 1440/24 ore24 cia0 rpd0 ass07 pct50 s2",
          "21/03/2024-31/03/2024 q1 900/24 ore15 cia- rpd- ass- pct- s2"}},
        {"another qualification inside a row splits it in three and adds its own row",
         false,
         {S(Day(1, 3, 2024), Day(31, 3, 2024), 1, 1440, 24), S(Day(10, 3, 2024), Day(20, 3, 2024), 2, 1080, 36)},
         {"01/03/2024-09/03/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s1",
          "10/03/2024-20/03/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s2",
          "10/03/2024-20/03/2024 q2 1080/36 ore18 cia- rpd- ass- pct- s2",
          "21/03/2024-31/03/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s1"}},
        {"a service over rows of two other qualifications gets one row only",
         false,
         {S(Day(1, 3, 2024), Day(31, 3, 2024), 1, 1440, 24), S(Day(1, 3, 2024), Day(31, 3, 2024), 2, 1080, 36),
          S(Day(10, 3, 2024), Day(20, 3, 2024), 3, 600, 18)},
         {"01/03/2024-09/03/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s2",
          "01/03/2024-09/03/2024 q2 1080/36 ore18 cia- rpd- ass- pct- s2",
          "10/03/2024-20/03/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s3",
          "10/03/2024-20/03/2024 q2 1080/36 ore18 cia- rpd- ass- pct- s3",
          "10/03/2024-20/03/2024 q3 600/18 ore10 cia- rpd- ass- pct- s3",
          "21/03/2024-31/03/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s2",
          "21/03/2024-31/03/2024 q2 1080/36 ore18 cia- rpd- ass- pct- s2"}},
        // Same IQARID with other full-post hours is another qualification: the row just
        // reconciled must not pass for the service's own row, or its minutes are lost.
        {"same qualification with other full-post hours keeps both rows",
         false,
         {S(Day(1, 3, 2024), Day(31, 3, 2024), 1, 720, 24), S(Day(10, 3, 2024), Day(20, 3, 2024), 1, 720, 36)},
         {"01/03/2024-09/03/2024 q1 720/24 ore12 cia- rpd- ass- pct- s1",
          "10/03/2024-20/03/2024 q1 720/24 ore12 cia- rpd- ass- pct- s2",
          "10/03/2024-20/03/2024 q1 720/36 ore12 cia- rpd- ass- pct- s2",
          "21/03/2024-31/03/2024 q1 720/24 ore12 cia- rpd- ass- pct- s1"}},
        // 90.5 -> 90, 24.5 -> 24, 1.5 -> 2; merged 150 minutes are 2.5 -> 2 hours; 91.5 -> 92.
        {"numbers round half to even",
         false,
         {With(S(Day(1, 3, 2024), Day(31, 3, 2024), 1, 90.5, 24.5), [](Service& s) { s.hours = 1.5; }),
          With(S(Day(1, 3, 2024), Day(31, 3, 2024), 1, 60, 24), [](Service& s) { s.hours = 1; }),
          With(S(Day(1, 4, 2024), Day(30, 4, 2024), 1, 91.5, 23.5), [](Service& s) { s.hours = 2.5; })},
         {"01/03/2024-31/03/2024 q1 150/24 ore2 cia0 rpd0 ass- pct- s2",
          "01/04/2024-30/04/2024 q1 92/24 ore2 cia- rpd- ass- pct- s3"}},
        {"CIA for a category other than 1, RPD for category 1, from 2006 and below legal position 8",
         true,
         {Category(S(Day(15, 12, 2005), Day(15, 1, 2006), 1, 1440, 24), 7, 2),
          Category(S(Day(1, 2, 2006), Day(28, 2, 2006), 1, 1440, 24), 3, 1),
          Category(S(Day(1, 3, 2006), Day(31, 3, 2006), 1, 1440, 24), 3, none),
          Category(S(Day(1, 4, 2006), Day(30, 4, 2006), 1, 1440, 24), 8, 2),
          Category(S(Day(1, 5, 2006), Day(31, 5, 2006), 1, 1440, 24), none, 1),
          Category(S(Day(1, 6, 2006), Day(30, 6, 2006), 1, 1500, 24), 1, 3)},
         {"15/12/2005-31/12/2005 q1 1440/24 ore24 cia- rpd- ass- pct- s1",
          "01/01/2006-15/01/2006 q1 1440/24 ore24 cia1440 rpd- ass- pct- s1",
          "01/02/2006-28/02/2006 q1 1440/24 ore24 cia- rpd1440 ass- pct- s2",
          "01/03/2006-31/03/2006 q1 1440/24 ore24 cia1440 rpd- ass- pct- s3",
          "01/04/2006-30/04/2006 q1 1440/24 ore24 cia- rpd- ass- pct- s4",
          "01/05/2006-31/05/2006 q1 1440/24 ore24 cia- rpd1440 ass- pct- s5",
          "01/06/2006-30/06/2006 q1 1500/24 ore25 cia1440 rpd- ass- pct- s6"}},
        {"merged minutes count for the CIA only from the service the rule holds for",
         true,
         {Category(S(Day(1, 3, 2024), Day(31, 3, 2024), 1, 720, 24), 9, 2),
          Category(S(Day(1, 3, 2024), Day(31, 3, 2024), 1, 600, 24), 2, 2)},
         {"01/03/2024-31/03/2024 q1 1320/24 ore22 cia600 rpd0 ass- pct- s2"}},
    };
    // Each case gets its own service rows and its own extraction, so a failure in one cannot leave
    // rows or a month restriction behind for the next.
    for (const ExtractionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRows services(c.categories);
        for (const Service& s : c.services)
            services.Add(s);
        TdmPesEstraiPeriodi extraction;
        extraction.ExtractPeriods(services.rows);
        // Rows() walks the table under whatever filter is active. A restriction left on the last
        // month would therefore show up here as missing rows, and the two checks below name that
        // cause directly.
        EXPECT_EQ(Rows(extraction.cdsVard), c.expected);
        EXPECT_FALSE(extraction.cdsVard.Filtered());
        EXPECT_TRUE(extraction.MonthRestriction().isEmpty());
    }
}

// Runs one extraction object twice with different employees. The second service lies before the
// first in time and has another qualification, so a row left over from the first run would change
// the compared list.
TEST(PeriodExtraction, CopiesTheQualificationAndRebuildsTheTableForEachEmployee) {
    TdmPesEstraiPeriodi extraction;
    ServiceRows first;
    first.Add(S(Day(1, 1, 2024), Day(29, 2, 2024), 4, 1080, 36));
    extraction.ExtractPeriods(first.rows);
    ASSERT_EQ(extraction.cdsVard.RecordCount(), 2);
    extraction.cdsVard.First();
    // ServiceRows::Add derives the code as 100 + IQARID, so qualification 4 must arrive as 104. A
    // value of 4 here would mean that the wrong column was copied.
    EXPECT_EQ(extraction.cdsVard.FieldByName(QStringLiteral("IQARZERANCODE"))->AsInteger(), 104);
    EXPECT_EQ(extraction.cdsVard.FieldByName(QStringLiteral("SQARLDESC"))->AsString(), ServiceRows::Description(4));
    // The table is handed over without pending changes, although the extraction has just appended
    // and split its rows.
    EXPECT_EQ(extraction.cdsVard.ChangeCount(), 0);

    // The module is reused for the next employee, also after the imports close its data sets.
    extraction.cdsVard.Close();
    // Ends with s1: the numbering of the services starts again with each extraction and does not
    // go on from the previous employee.
    ServiceRows second;
    second.Add(S(Day(1, 6, 2023), Day(30, 6, 2023), 2, 600, 18));
    extraction.ExtractPeriods(second.rows);
    EXPECT_EQ(Rows(extraction.cdsVard),
              QStringList{"01/06/2023-30/06/2023 q2 600/18 ore10 cia- rpd- ass- pct- s1"});
    // Compares names and order, after a close and a second run. Adding, renaming or moving a field
    // of the period table means changing this list too.
    EXPECT_EQ(extraction.cdsVard.FieldNames(),
              (QStringList{"ANNO", "IMESID", "LVAPEPARTTIME", "IVAPEORESERVIZIO", "IVAPEOREPREVISTE", "GIORNI", "DAL", "AL",
                           "IQARZERANCODE", "IQARID", "SQARLDESC", "PERCENTUALE", "COD_ASSENZA", "Ore", "ElabAss",
                           "ElabServ", "ORE_CIA", "ORE_RPD"}));
}

// A missing qualification must end the extraction with EPesWarning instead of giving a row without
// one. The test also fixes the state in which the table is left after the exception.
TEST(PeriodExtraction, AServiceWithoutQualificationStopsWithItsRecordedDates) {
    // NULL and 0 both count as missing. ServiceRows::Add treats them alike as well, delivering
    // code and description as NULL in both cases.
    for (const QVariant& qualification : {QVariant(), QVariant(0)}) {
        SCOPED_TRACE(qualification.isValid() ? "IQARID 0" : "IQARID NULL");
        ServiceRows services;
        // A sound service for September, so that the failure comes in the second month, when the
        // table already has a row.
        services.Add(S(Day(1, 9, 2020), Day(30, 9, 2020), 1, 1440, 24));
        Service broken = S(Day(1, 10, 2020), Day(31, 12, 2020), 1, 1440, 24);
        broken.qualification = qualification;
        // The recorded dates differ on purpose from the days that count, 01/10/2020 to 31/12/2020.
        // The message must show INIZIO and FINE; with equal dates the test could not tell which
        // pair was used.
        broken.recordedFrom = Day(1, 9, 2020);
        broken.recordedTo = Day(31, 8, 2021);
        services.Add(broken);
        TdmPesEstraiPeriodi extraction;
        // Caught by hand because the text of the message is checked as well as the type. Reaching
        // the line after the call is itself a failure, and an exception of another type is not
        // caught here, so the test fails on it too.
        try {
            extraction.ExtractPeriods(services.rows);
            ADD_FAILURE() << "no warning";
        } catch (const EPesWarning& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Qualifica non specificata per servizio dal 01/09/2020 al 31/08/2021"));
        }
        // The month that failed keeps its restriction; nothing of it was added.
        EXPECT_TRUE(extraction.cdsVard.Filtered());
        EXPECT_EQ(extraction.cdsVard.FilterKeyFields(), QStringLiteral("ANNO;IMESID"));
        EXPECT_EQ(extraction.MonthRestriction(), QStringLiteral("ANNO=2020 AND IMESID=10"));
        // The count covers the rows inside the restriction only. September's row is outside it, so
        // 0 says that October received nothing, not that the table is empty.
        EXPECT_EQ(extraction.cdsVard.RecordCount(), 0);
        // No record may be left half entered: the exception must not leave the table in insert or
        // edit state.
        EXPECT_EQ(extraction.cdsVard.State(), TEmDataSetState::Browse);
    }
}

// Fixes the order in which a descendant's hooks are called; code that overrides them depends on
// it.
TEST(PeriodExtraction, ADescendantSeesEveryMonthEveryServiceInItAndEveryOverlap) {
    ServiceRows services;
    // Delivered latest first, as the services queries do: numbered by start all the same.
    services.Add(S(Day(1, 5, 2024), Day(31, 5, 2024), 1, 1440, 24));
    // Overlaps the January-March service in March only, so just one reconcile event is expected.
    // On the shared days 360 + 1440 = 1800 minutes are held to 24 * 60 = 1440.
    services.Add(S(Day(10, 3, 2024), Day(31, 3, 2024), 1, 360, 24));
    services.Add(S(Day(1, 1, 2024), Day(31, 3, 2024), 1, 1440, 24));
    RecordingExtraction extraction;
    extraction.ExtractPeriods(services.rows);
    // Within a month the services come by start date, and the service hook runs before the
    // reconcile hook for that same service. The reconcile hook still sees the row unsplit, 01/03
    // to 31/03, and the month hook sees the 2 rows after the split. The month hook also runs for
    // April, which has no service, and it runs while the month restriction is still set.
    EXPECT_EQ(extraction.events,
              (QStringList{"service 01/01/2024", "month [ANNO=2024 AND IMESID=1] 1 rows",
                           "service 01/01/2024", "month [ANNO=2024 AND IMESID=2] 1 rows",
                           "service 01/01/2024", "service 10/03/2024",
                           "reconcile 01/03/2024-31/03/2024 with 10/03/2024", "month [ANNO=2024 AND IMESID=3] 2 rows",
                           "month [ANNO=2024 AND IMESID=4] 0 rows",
                           "service 01/05/2024", "month [ANNO=2024 AND IMESID=5] 1 rows"}));
    // May is delivered first but is numbered s3, since the numbers follow the start dates.
    EXPECT_EQ(Rows(extraction.cdsVard),
              (QStringList{"01/01/2024-31/01/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s1",
                           "01/02/2024-29/02/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s1",
                           "01/03/2024-09/03/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s1",
                           "10/03/2024-31/03/2024 q1 1440/24 ore24 cia0 rpd0 ass- pct- s2",
                           "01/05/2024-31/05/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s3"}));
    // A side effect on the caller: its service rows stay indexed by INIZIORETR after the
    // extraction, so a later walk no longer follows the delivered order.
    EXPECT_EQ(services.rows.IndexFieldNames(), QStringLiteral("INIZIORETR"));
}

// The base method only prepares the record; a descendant fills in the fields and posts it, as the
// test does here in its place.
TEST(PeriodExtraction, FillStartEndStartsOneEmptyRecordForTheDescendant) {
    TdmPesEstraiPeriodi extraction;
    // Never opened and without fields, so the base method has to work without reading any staff
    // data.
    TEmClientDataSet staff;
    extraction.FillStartEnd(staff);
    extraction.cdsInizioFine.FieldByName(QStringLiteral("INIZIO"))->SetAsDate(Day(1, 9, 2000));
    extraction.cdsInizioFine.Post();
    // Called again after a posted record. It must start over rather than add to it: INIZIO is NULL
    // again, and after the second post there is one record, not two.
    extraction.FillStartEnd(staff);
    EXPECT_EQ(extraction.cdsInizioFine.State(), TEmDataSetState::Insert);
    EXPECT_TRUE(extraction.cdsInizioFine.FieldByName(QStringLiteral("INIZIO"))->IsNull());
    extraction.cdsInizioFine.FieldByName(QStringLiteral("FINE"))->SetAsDate(Day(31, 8, 2025));
    extraction.cdsInizioFine.Post();
    EXPECT_EQ(extraction.cdsInizioFine.RecordCount(), 1);
    EXPECT_EQ(extraction.cdsInizioFine.FieldNames(),
              (QStringList{"INIZIO", "FINE", "DPROVVINI", "SPROVVINI", "SPROVVFINE", "DPROVVFINE"}));
}

// --- Delivered services ------------------------------------------------------------------------

// The parameter record's fields the extraction reads.
void MakeParameters(TEmClientDataSet& parameters, int month, int year, const QString& employee = QString()) {
    // Closed and emptied of definitions first, so that a data set already in use can be built
    // again without doubling its fields.
    parameters.Close();
    parameters.FieldDefs().clear();
    parameters.AddFieldDef(QStringLiteral("MESE_FINALE"), TEmFieldType::Integer);
    parameters.AddFieldDef(QStringLiteral("ANNO_FINALE"), TEmFieldType::Integer);
    parameters.AddFieldDef(QStringLiteral("DIPENDENTE"), TEmFieldType::String, 120);
    parameters.CreateDataSet();
    // The values are matched to the fields by position, so their order must follow the definitions
    // above.
    parameters.AppendRecord({month, year, employee});
}

// One delivery of services with the final month chosen for it. The rows are written latest first,
// since the chain is built from the latest service backwards.
struct DeliveredCase {
    const char* name;
    int month, year;  // the chosen final month
    // from, to, ends in the chosen month; latest first
    QVector<std::tuple<QDate, QDate, bool>> rows;
    // Start and end of the rows that remain, in the order in which the data set gives them.
    QStringList kept;
};

// Two rules act together: a short service at the end may be dropped in favour of an older one, and
// from the remaining rows only those joined to the latest chain are kept.
TEST(DeliveredServices, KeepTheLatestChainAfterTheFinalMonthCheck) {
    // Touching means that the next day follows: 31/08/2024 joins 01/09/2024, while 30/08/2024
    // leaves a gap. A final chain is dropped only if it is short and an older service after a gap
    // also ends in the chosen month. In August 17-31, 15 days, is enough and 20-31, 12 days, is
    // not; pieces of one chain count together, as 20-24 with 25-31. February has its own limit:
    // 16-28 is enough with 13 days, 17-28 is not.
    const DeliveredCase cases[] = {
        {"a gap of one day ends the chain", 8, 2025,
         {{Day(1, 9, 2024), Day(31, 8, 2025), true}, {Day(1, 9, 2023), Day(30, 8, 2024), false}},
         {"01/09/2024-31/08/2025"}},
        {"touching services stay together", 8, 2025,
         {{Day(1, 9, 2024), Day(31, 8, 2025), true}, {Day(1, 9, 2023), Day(31, 8, 2024), false}},
         {"01/09/2024-31/08/2025", "01/09/2023-31/08/2024"}},
        {"an older overlapping service extends the chain, one after a gap goes", 8, 2025,
         {{Day(1, 9, 2024), Day(31, 8, 2025), true},
          {Day(1, 1, 2020), Day(31, 12, 2024), false},
          {Day(1, 1, 2019), Day(30, 6, 2019), false}},
         {"01/09/2024-31/08/2025", "01/01/2020-31/12/2024"}},
        {"after the gap, a row still touching the chain stays", 8, 2025,
         {{Day(1, 9, 2024), Day(31, 8, 2025), true},
          {Day(1, 1, 2023), Day(30, 6, 2023), false},
          {Day(1, 3, 2024), Day(31, 8, 2024), false}},
         {"01/09/2024-31/08/2025", "01/03/2024-31/08/2024"}},
        {"a single short service in the final month is kept", 8, 2025,
         {{Day(20, 8, 2025), Day(31, 8, 2025), true}},
         {"20/08/2025-31/08/2025"}},
        {"a short final service after a gap is dropped", 8, 2025,
         {{Day(20, 8, 2025), Day(31, 8, 2025), true}, {Day(1, 9, 2024), Day(10, 8, 2025), true}},
         {"01/09/2024-10/08/2025"}},
        {"a short final chain of two services after a gap is dropped", 8, 2025,
         {{Day(25, 8, 2025), Day(31, 8, 2025), true},
          {Day(20, 8, 2025), Day(24, 8, 2025), true},
          {Day(1, 9, 2024), Day(10, 8, 2025), true}},
         {"01/09/2024-10/08/2025"}},
        {"a short final service contiguous with the older one is kept", 8, 2025,
         {{Day(20, 8, 2025), Day(31, 8, 2025), true}, {Day(1, 9, 2024), Day(19, 8, 2025), true}},
         {"20/08/2025-31/08/2025", "01/09/2024-19/08/2025"}},
        {"fifteen days in the final month are enough", 8, 2025,
         {{Day(17, 8, 2025), Day(31, 8, 2025), true}, {Day(1, 9, 2024), Day(5, 8, 2025), true}},
         {"17/08/2025-31/08/2025"}},
        {"an older service ending in another month is not weighed", 8, 2025,
         {{Day(20, 8, 2025), Day(31, 8, 2025), true}, {Day(1, 9, 2024), Day(10, 8, 2025), false}},
         {"20/08/2025-31/08/2025"}},
        {"February from the 16th counts", 2, 2025,
         {{Day(16, 2, 2025), Day(28, 2, 2025), true}, {Day(1, 9, 2024), Day(10, 2, 2025), true}},
         {"16/02/2025-28/02/2025"}},
        {"February from the 17th does not", 2, 2025,
         {{Day(17, 2, 2025), Day(28, 2, 2025), true}, {Day(1, 9, 2024), Day(10, 2, 2025), true}},
         {"01/09/2024-10/02/2025"}},
    };
    for (const DeliveredCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the extraction, which receives its address below, so it is destroyed
        // after it.
        TEmClientDataSet parameters;
        MakeParameters(parameters, c.month, c.year);
        ServiceRows services;
        for (const auto& [from, to, final] : c.rows) {
            Service s = S(from, to, 1, 1440, 24);
            // Only these two fields mark a row as ending in the chosen month; FINERETR alone does
            // not. One case has an older service ending on 10/08/2025 with the flag false: it is
            // delivered with 0 and 0, is not weighed, and the short service of 20-31 August stays.
            if (final) {
                s.finalMonth = c.month;
                s.finalYear = c.year;
            }
            services.Add(s);
        }
        TdmPesEstraiPeriodi extraction;
        extraction.SetParameters(&parameters);
        // The same data set is passed for both arguments, so the rows are examined and dropped in
        // place.
        extraction.FilterDeliveredServices(services.rows, services.rows);
        QStringList kept;
        for (services.rows.First(); !services.rows.Eof(); services.rows.Next())
            kept << services.rows.FieldByName(QStringLiteral("INIZIORETR"))->AsString() + u'-' +
                        services.rows.FieldByName(QStringLiteral("FINERETR"))->AsString();
        EXPECT_EQ(kept, c.kept);
        // A row merely hidden by a filter would be absent from the list above just like a removed
        // one; this check tells the two apart. The extraction's work table must be closed again as
        // well.
        EXPECT_FALSE(services.rows.Filtered());
        EXPECT_FALSE(extraction.cdsAppoggio.Active());
    }
}

// --- Principal qualification -------------------------------------------------------------------

// Period rows (DAL, IQARID, SQARLDESC) in the given physical order.
void MakePeriods(TEmClientDataSet& periods, const QVector<std::pair<QDate, int>>& rows) {
    // The table test calls this once per case on the same data set, so the old rows and
    // definitions have to go before the new ones are created.
    periods.Close();
    periods.FieldDefs().clear();
    periods.AddFieldDef(QStringLiteral("DAL"), TEmFieldType::Date);
    periods.AddFieldDef(QStringLiteral("IQARID"), TEmFieldType::Integer);
    periods.AddFieldDef(QStringLiteral("SQARLDESC"), TEmFieldType::String, 50);
    periods.CreateDataSet();
    for (const auto& [from, qualification] : rows)
        periods.AppendRecord({from, qualification, ServiceRows::Description(qualification)});
}

// Gives each test a fresh extraction and a scripted user port in place of a real operator, so that
// a dialog is either answered by the script or, in strict mode, makes the test fail.
class PrincipalQualification : public ::testing::Test {
protected:
    TEmScriptedUserPort port;
    // Refers to the port above and must be declared after it: members are destroyed in reverse
    // order, so the scope ends while its port still exists.
    TEmUserPortScope scope{port};
    TdmPesEstraiPeriodi extraction;
    TEmClientDataSet parameters;
    TEmClientDataSet periods;
};

// With false as second argument the choice is made by counting the rows of each qualification, and
// the result for an empty table is 0.
TEST_F(PrincipalQualification, WithoutAskingIsTheOneOfMostRowsTheLaterOnATie) {
    port.SetStrict(true);  // no dialog may be shown
    struct Case {
        const char* name;
        QVector<std::pair<QDate, int>> rows;
        qint64 expected;
    };
    // On a tie the qualification whose first day is later wins. In the last case both have two
    // rows; by DAL qualification 1 starts in January and 2 in June, so 2 is chosen. Going by the
    // stored order, 2 would seem to appear first and 1 would be the wrong answer.
    const Case cases[] = {
        {"no rows", {}, 0},
        {"one qualification", {{Day(1, 1, 2024), 5}, {Day(1, 2, 2024), 5}}, 5},
        {"three rows each: the one that appeared later",
         {{Day(1, 1, 2024), 1}, {Day(1, 2, 2024), 1}, {Day(1, 3, 2024), 1},
          {Day(1, 4, 2024), 2}, {Day(1, 5, 2024), 2}, {Day(1, 6, 2024), 2}},
         2},
        {"more rows win wherever they appear",
         {{Day(1, 1, 2024), 1}, {Day(1, 2, 2024), 1}, {Day(1, 3, 2024), 1}, {Day(1, 4, 2024), 1},
          {Day(1, 5, 2024), 2}, {Day(1, 6, 2024), 2}, {Day(1, 7, 2024), 2}},
         1},
        // By DAL qualification 1 appears first (January) although a row of 2 comes first.
        {"appearance follows the days, not the stored order",
         {{Day(1, 6, 2024), 2}, {Day(1, 1, 2024), 1}, {Day(1, 2, 2024), 1}, {Day(1, 7, 2024), 2}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakePeriods(periods, c.rows);
        // One extraction serves the whole table of cases, so counts carried over from the previous
        // call would spoil the next result.
        EXPECT_EQ(extraction.PrincipalQualification(periods, false), c.expected);
    }
    EXPECT_TRUE(port.Messages().isEmpty());
}

// Asking is requested here, yet the strict port allows no dialog: with a single qualification
// there is nothing to choose.
TEST_F(PrincipalQualification, OneQualificationIsThatOfTheCurrentRowAndTheRestrictionIsRemoved) {
    port.SetStrict(true);
    MakePeriods(periods, {{Day(1, 1, 2024), 3}, {Day(1, 2, 2024), 3}});
    // Leaves only the February row visible, to show what the method does with a restriction set by
    // its caller.
    periods.SetFilter(QStringLiteral("DAL='01/02/2024'"));
    periods.SetFiltered(true);
    EXPECT_EQ(extraction.PrincipalQualification(periods, true), 3);
    EXPECT_FALSE(periods.Filtered());
    // One record per qualification, with the number of its rows in CONTA. The count is 2 although
    // the filter showed one row, so the restriction is removed before counting, and it is not put
    // back afterwards.
    EXPECT_EQ(extraction.cdsAppoQar.RecordCount(), 1);
    EXPECT_EQ(extraction.cdsAppoQar.FieldByName(QStringLiteral("CONTA"))->AsInteger(), 2);
}

// The first call changes the proposal and the second leaves it, so the two answers must differ on
// the same period rows.
TEST_F(PrincipalQualification, TheOperatorConfirmsOrChangesTheProposalInTheDialog) {
    // The dialog takes the name it shows from DIPENDENTE of this record.
    MakeParameters(parameters, 8, 2025, QStringLiteral("Rossi Anna"));
    extraction.SetParameters(&parameters);
    // Three rows each, so the proposal is the later qualification, 2. The script can then pick 1
    // and prove that the operator's choice wins over the count.
    MakePeriods(periods, {{Day(1, 1, 2024), 1}, {Day(1, 2, 2024), 1}, {Day(1, 3, 2024), 1},
                          {Day(1, 4, 2024), 2}, {Day(1, 5, 2024), 2}, {Day(1, 6, 2024), 2}});
    // Filled while the script has the dialog in hand and compared only after the method has
    // returned.
    struct Shown {
        QString caption, employee, label;
        bool bold = false;
        Qt::Alignment alignment;
        QStringList entries;
        QList<qint64> keys;
        int selected = -1;
        QStringList buttons;
        int width = 0;
    } shown;
    port.AcceptDialog(
        QStringLiteral("TfmPesQualPrinc"),
        [&shown](QDialog& dialog) {
            // The cast is unchecked and relies on the dialog name given to AcceptDialog, which
            // must go with this class.
            auto& form = static_cast<TfmPesQualPrinc&>(dialog);
            shown.caption = form.windowTitle();
            shown.employee = form.laDip()->text();
            shown.bold = form.laDip()->font().bold();
            shown.alignment = form.laDip()->alignment();
            shown.label = form.laQualifica()->text();
            for (int i = 0; i < form.cbQualifica()->count(); ++i) {
                shown.entries << form.cbQualifica()->itemText(i);
                shown.keys << form.cbQualifica()->itemData(i).toLongLong();
            }
            // Must be read before the script changes the selection further down; afterwards it
            // would show the script's pick instead of the proposal.
            shown.selected = form.cbQualifica()->currentIndex();
            for (QPushButton* button : form.findChildren<QPushButton*>())
                shown.buttons << button->text();
            shown.width = form.width();
            // Index 0 is qualification 1, the entry that was not proposed.
            form.cbQualifica()->setCurrentIndex(0);
            return 1;
        },
        1);
    EXPECT_EQ(extraction.PrincipalQualification(periods, true), 1);
    EXPECT_EQ(shown.caption, QStringLiteral("Scelta qualifica principale"));
    EXPECT_EQ(shown.employee, QStringLiteral("Rossi Anna"));
    EXPECT_TRUE(shown.bold);
    // Tests the one flag, because the alignment may also carry a vertical part.
    EXPECT_TRUE(shown.alignment & Qt::AlignHCenter);
    EXPECT_EQ(shown.label, QStringLiteral("Qualifica"));
    EXPECT_EQ(shown.entries, (QStringList{ServiceRows::Description(1), ServiceRows::Description(2)}));
    EXPECT_EQ(shown.keys, (QList<qint64>{1, 2}));
    // A position in the list, not a qualification: index 1 holds key 2, the proposal.
    EXPECT_EQ(shown.selected, 1);
    EXPECT_EQ(shown.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(shown.width, 339);

    // However the dialog is closed, the entry left selected is the answer: here the proposal.
    port.CancelDialog(QStringLiteral("TfmPesQualPrinc"));
    // Gives 2 again although 1 was picked a moment ago: the proposal is worked out afresh from the
    // rows, and an earlier answer is not remembered.
    EXPECT_EQ(extraction.PrincipalQualification(periods, true), 2);
}

}  // namespace
