// Contract pay of the period rows: amounts from the CCNL tables of a real database (seniority
// bands, versions, vacancy allowances, biennial increments), scaled to days and hours, and the
// contract table resolver. Every expected figure is worked out by hand to the cent.
#include "CalcFixture.h"
#include "PesUExceptions.h"
#include "dazMCalcola.h"

#include <gtest/gtest.h>
#include <ostream>

static void PrintTo(const Amount& amount, std::ostream* os) {
    *os << amount.ToString().toStdString();
}

using namespace VelmoraTest;

namespace {

Amount A(const char* text) {
    return Amount::Parse(QString::fromLatin1(text));
}

constexpr int kBase = 10001, kIis = 10002, kCia = 10016, kRpd = 10018, kIvc = 10049, kIvc118 = 10071;

struct Pay {
    Amount salary, iis, rpdCia, thirteenth;
};

// The text of the EPesWarning `action` throws ("" when it throws none).
template <typename F>
QString WarningOf(F&& action) {
    try {
        action();
    } catch (const EPesWarning& e) {
        return e.Message();
    }
    return QString();
}

class Importi : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        if (IsSkipped())
            return;
        for (int id : {3, 4})
            Db().Insert("TQAR_QUALIFICHE", {{"IQARID", id},
                                            {"SQARDESC", QStringLiteral("Docente %1").arg(id)},
                                            {"SQARSDESC", QStringLiteral("D%1").arg(id)},
                                            {"SQARLDESC", QStringLiteral("Docente secondaria %1").arg(id)},
                                            {"SQARMIUR", QStringLiteral("A0%1").arg(id)},
                                            {"IQARORESERVIZIO", 18}});
        module->ResetPeriodRows();
        History({});
    }

    struct Step {
        QDate from;
        int seniority;
        int increments;
    };
    // The seniority history of the employee, as the computation loads it.
    void History(const QVector<Step>& steps) {
        TEmClientDataSet& history = module->cdsAnzianita;
        CreateFields(history, {{"DTFRZDA", TEmFieldType::Date, 0},
                               {"ITFRZANZIANITA", TEmFieldType::Integer, 0},
                               {"ITFRZAUMBIENNALI", TEmFieldType::Integer, 0}});
        history.SetIndexFieldNames(QStringLiteral("DTFRZDA"));
        for (const Step& s : steps)
            history.AppendRecord({s.from, s.seniority, s.increments});
    }

    // A paid period row of `days` days; the RPD and CIA minutes are the service minutes.
    qint64 Row(int year, int month, int qualification, int days, int minutes, int fullHours, int absence = 0) {
        TEmClientDataSet& rows = module->cdsPeriodiTFR;
        rows.Append();
        auto set = [&rows](const char* name, const QVariant& value) {
            rows.FieldByName(QString::fromLatin1(name))->SetValue(value);
        };
        set("ITFRPID", ++m_lastRow);
        set("ITFRID", 1);
        set("ANNO", year);
        set("IMESID", month);
        set("GIORNI", days);
        set("ASSENZE", absence);
        set("IQARID", qualification);
        set("ITFRPORE", minutes);
        set("ITFRPORERPD", minutes);
        set("ITFRPORECIA", minutes);
        set("ITFRPSUORE", fullHours);
        set("STFRPASSPRES", QStringLiteral("P"));
        set("STFRPRETRIBUITO", QStringLiteral("S"));
        rows.Post();
        return m_lastRow;
    }
    // A further qualification held on the days of period row `periodId`.
    void FurtherQualification(qint64 periodId, int qualification, int minutes, int fullHours) {
        TEmClientDataSet& q = module->cdsAltreQual;
        q.Append();
        auto set = [&q](const char* name, qint64 value) { q.FieldByName(QString::fromLatin1(name))->SetAsInteger(value); };
        set("ITFRQID", 100 + periodId);
        set("ITFRPID", periodId);
        set("IQARID", qualification);
        set("ITFRQORE", minutes);
        set("ITFRQORERPD", minutes);
        set("ITFRQORECIA", minutes);
        set("ITFRQSUORE", fullHours);
        q.Post();
    }
    // Computes the amounts of period row `periodId` as the month walk does (edit, compute, post).
    Pay Compute(qint64 periodId, int monthTotal) {
        TEmClientDataSet& rows = module->cdsPeriodiTFR;
        EXPECT_TRUE(rows.Locate(QStringLiteral("ITFRPID"), periodId));
        rows.Edit();
        try {
            module->ComputePeriodAmounts(monthTotal);
        } catch (...) {
            rows.Cancel();
            throw;
        }
        rows.Post();
        auto amount = [&rows](const char* name) { return rows.FieldByName(QString::fromLatin1(name))->AsAmount(); };
        return {amount("FTFRPSTIPENDIO"), amount("FTFRPIIS"), amount("FTFRPRPDCIA"), amount("FTFRP13MA")};
    }
    Amount Monthly(int code, int qualification, int year, int month) {
        return module->ProrateMonthly(code, qualification, year, month, 30, 0, 30);
    }

    // One table from 1990 with one version and one band 0-99 for every component named; each
    // amount row gives its value and, for a vacancy allowance, the band's percentage (nullptr = NULL).
    struct AmountRow {
        int qualification, component;
        const char* value;
        const char* percent;
    };
    void SimpleTable(const QVector<AmountRow>& amounts) {
        AddContractTable(1, D(1, 1, 1990));
        AddContractVersion(1, 1, D(1, 1, 1990));
        QHash<int, int> bands;
        for (const AmountRow& a : amounts) {
            if (!bands.contains(a.component))
                bands.insert(a.component, AddSeniorityBand(1, a.component, 0, 99, QString::fromLatin1(a.percent)));
            AddContractAmount(1, 1, a.qualification, a.component, bands.value(a.component), QString::fromLatin1(a.value));
        }
    }

    // Bands 0-8, 9-14, 15-99 for base salary, IIS and CIA and 0-14, 15-27, 28-99 for RPD, with
    // qualification 2 paid 20000 / 22000 / 25000 a year, IIS 6000 in every band, CIA 70.00 /
    // 79.40 / 85.00 and RPD 174.50 / 215.90 / 273.00 a month.
    void BandedTable(bool withClassZero = true) {
        AddContractTable(1, D(1, 1, 1990));
        AddContractVersion(1, 1, D(1, 1, 1990));
        const int from[] = {0, 9, 15}, to[] = {8, 14, 99};
        const char* base[] = {"20000.00", "22000.00", "25000.00"};
        const char* cia[] = {"70.00", "79.40", "85.00"};
        for (int b = withClassZero ? 0 : 1; b < 3; ++b) {
            AddContractAmount(1, 1, 2, kBase, AddSeniorityBand(1, kBase, from[b], to[b]), QString::fromLatin1(base[b]));
            AddContractAmount(1, 1, 2, kIis, AddSeniorityBand(1, kIis, from[b], to[b]), QStringLiteral("6000.00"));
            AddContractAmount(1, 1, 2, kCia, AddSeniorityBand(1, kCia, from[b], to[b]), QString::fromLatin1(cia[b]));
        }
        const int rpdFrom[] = {0, 15, 28}, rpdTo[] = {14, 27, 99};
        const char* rpd[] = {"174.50", "215.90", "273.00"};
        for (int b = 0; b < 3; ++b)
            AddContractAmount(1, 1, 2, kRpd, AddSeniorityBand(1, kRpd, rpdFrom[b], rpdTo[b]), QString::fromLatin1(rpd[b]));
    }

    qint64 m_lastRow = 0;
};

TEST_P(Importi, WholeMonthPaysTwelfthsOfTheYearlyAmountsAndTheMonthlyAllowances) {
    InstallContractTable(QStringLiteral("21099.04"), QStringLiteral("6546.96"), QStringLiteral("174.50"),
                         QStringLiteral("79.40"));
    const Pay pay = Compute(Row(2024, 3, 1, 30, 24 * 60, 24), 30);
    EXPECT_EQ(pay.salary, A("1758.25"));      // 21099.04 / 12 = 1758.2533
    EXPECT_EQ(pay.iis, A("545.58"));          // 6546.96 / 12
    EXPECT_EQ(pay.rpdCia, A("253.90"));       // 174.50 + 79.40
    EXPECT_EQ(pay.thirteenth, A("191.99"));   // 2303.83 / 12 = 191.9858
}

TEST_P(Importi, TwoHalvesOfAMonthAreRoundedEachOnItsOwn) {
    InstallContractTable(QStringLiteral("21099.04"), QStringLiteral("6546.96"), QStringLiteral("174.50"),
                         QStringLiteral("79.40"));
    const qint64 first = Row(2024, 4, 1, 15, 24 * 60, 24);
    const qint64 second = Row(2024, 4, 1, 15, 24 * 60, 24);
    for (qint64 id : {first, second}) {
        const Pay pay = Compute(id, 30);
        EXPECT_EQ(pay.salary, A("879.13"));      // 1758.25 / 2 = 879.125: the two halves make 1758.26
        EXPECT_EQ(pay.iis, A("272.79"));
        EXPECT_EQ(pay.rpdCia, A("126.95"));      // 87.25 + 39.70
        EXPECT_EQ(pay.thirteenth, A("95.99"));   // 1151.92 / 12 = 95.9933
    }
}

TEST_P(Importi, MonthlyShareFollowsTheDaysOfTheRowAndTheUnpaidAbsence) {
    InstallContractTable(QStringLiteral("21099.04"), QStringLiteral("6546.96"), QStringLiteral("174.50"),
                         QStringLiteral("79.40"));
    // The monthly base salary is 1758.25.
    struct Case {
        int monthTotal, absence, days;
        const char* salary;
    } const cases[] = {
        {30, 0, 30, "1758.25"},
        {16, 0, 16, "1758.25"},  // a month counted on 16 days is paid whole
        {30, 0, 15, "879.13"},
        {31, 0, 10, "567.18"},   // 17582.5 / 31 = 567.1774
        {30, 5, 25, "1465.21"},  // 25 thirtieths: 1465.2083
        {30, 5, 30, "1758.25"},  // a 30-day month with its 30 days keeps the whole amount
        {31, 5, 26, "1465.21"},  // 25 thirtieths, the row has all 26 paid days
        {31, 5, 13, "732.61"},   // 13 × 1465.21 / 26 = 732.605
        {28, 3, 25, "1582.43"},  // 27 thirtieths: 1582.425
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("T=%1 A=%2 G=%3").arg(c.monthTotal).arg(c.absence).arg(c.days).toStdString());
        EXPECT_EQ(module->ProrateMonthly(kBase, 1, 2024, 3, c.monthTotal, c.absence, c.days), A(c.salary));
    }
    // A monthly component is scaled the same way, without the twelfth.
    EXPECT_EQ(module->ProrateMonthly(kRpd, 1, 2024, 3, 30, 0, 15), A("87.25"));
}

TEST_P(Importi, HalfTimeRowGetsHalfOfEveryAmount) {
    InstallContractTable(QStringLiteral("16427.76"), QStringLiteral("5904.36"), QStringLiteral("174.50"),
                         QStringLiteral("79.40"));
    const Pay pay = Compute(Row(2024, 3, 2, 30, 18 * 60, 36), 30);
    EXPECT_EQ(pay.salary, A("684.49"));      // 1368.98 / 2
    EXPECT_EQ(pay.iis, A("246.02"));         // 492.03 / 2 = 246.015
    EXPECT_EQ(pay.rpdCia, A("126.95"));      // 87.25 + 39.70
    EXPECT_EQ(pay.thirteenth, A("77.54"));   // 930.51 / 12 = 77.5425
}

TEST_P(Importi, SecondQualificationAddsItsShareCappedAtTheMainQualification) {
    // Qualification 3 (the row's) has no CIA; qualification 4 pays more base salary.
    SimpleTable({{3, kBase, "22678.52", nullptr}, {3, kIis, "6712.20", nullptr}, {3, kRpd, "174.50", nullptr},
                 {4, kBase, "24062.00", nullptr}, {4, kIis, "6546.96", nullptr}, {4, kRpd, "164.00", nullptr},
                 {4, kCia, "60.00", nullptr}});
    const qint64 row = Row(2024, 3, 3, 30, 12 * 60, 18);
    FurtherQualification(row, 4, 6 * 60, 18);
    const Pay pay = Compute(row, 30);
    // Base: 2/3 of 1889.88 = 1259.92 plus 1/3 of 2005.17 = 668.39 is 1928.31, above 1889.88.
    EXPECT_EQ(pay.salary, A("1889.88"));
    // IIS: 372.90 + 181.86, below the full 559.35.
    EXPECT_EQ(pay.iis, A("554.76"));
    // RPD 116.33 + 54.67 = 171.00 (below 174.50); CIA 0 + 20.00, not capped as the row's is 0.
    EXPECT_EQ(pay.rpdCia, A("191.00"));
    EXPECT_EQ(pay.thirteenth, A("203.72"));  // 2444.64 / 12
}

TEST_P(Importi, SeniorityClassAndBiennialIncrementsPickBandsAndRaiseYearlyAmounts) {
    BandedTable();
    struct Case {
        int seniority, increments;
        const char *salary, *iis, *rpdCia;
    } const cases[] = {
        {0, 0, "1666.67", "500.00", "244.50"},   // 20000 / 12; 70.00 + 174.50
        {0, 2, "1750.00", "525.00", "244.50"},   // + 5 % of the same class-0 amount
        {9, 4, "2000.00", "550.00", "253.90"},   // 22000 + 10 % of 20000; 6000 + 600
        {21, 0, "2083.33", "500.00", "300.90"},  // class 21: RPD band 15-27
        {28, 1, "2125.00", "512.50", "358.00"},  // 25000 + 500; 6000 + 150; 85.00 + 273.00
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("classe %1, %2 aumenti").arg(c.seniority).arg(c.increments).toStdString());
        History({{D(1, 9, 2015), c.seniority, c.increments}});
        const Pay pay = Compute(Row(2024, 3, 2, 30, 36 * 60, 36), 30);
        EXPECT_EQ(pay.salary, A(c.salary));
        EXPECT_EQ(pay.iis, A(c.iis));
        EXPECT_EQ(pay.rpdCia, A(c.rpdCia));
    }
}

TEST_P(Importi, IisGetsBiennialIncrementsFromJanuary2003) {
    BandedTable();
    History({{D(1, 9, 2000), 0, 4}});
    EXPECT_EQ(Monthly(kIis, 2, 2002, 12), A("500.00"));
    EXPECT_EQ(Monthly(kIis, 2, 2003, 1), A("550.00"));
    // The base salary has them in both months.
    EXPECT_EQ(Monthly(kBase, 2, 2002, 12), A("1833.33"));
    EXPECT_EQ(Monthly(kBase, 2, 2003, 1), A("1833.33"));
}

TEST_P(Importi, SeniorityHistoryStepInForceAtTheEndOfTheMonth) {
    History({{D(1, 9, 2010), 0, 0}, {D(1, 9, 2019), 9, 1}, {D(30, 9, 2021), 9, 2}});
    struct Case {
        int month, year, seniority, increments;
    } const cases[] = {
        {8, 2010, 0, 0},  // before the history
        {8, 2019, 0, 0},  {9, 2019, 9, 1},
        {9, 2021, 9, 2},  // a step starting on the 30th counts for its month
        {3, 2024, 9, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.month).arg(c.year).toStdString());
        EXPECT_EQ(module->SeniorityAt(c.month, c.year, QStringLiteral("ITFRZANZIANITA")), c.seniority);
        EXPECT_EQ(module->SeniorityAt(c.month, c.year, QStringLiteral("ITFRZAUMBIENNALI")), c.increments);
    }
}

TEST_P(Importi, VacancyAllowance118IsMultipliedFrom2024) {
    // 0.6 % of (22800 + 1200) / 12 = 12.00 a month; qualification 1 has the allowance 118,
    // qualification 2 the plain one.
    SimpleTable({{1, kBase, "22800.00", nullptr}, {1, kIis, "1200.00", nullptr}, {1, kIvc118, nullptr, "0.6000"},
                 {2, kBase, "22800.00", nullptr}, {2, kIis, "1200.00", nullptr}, {2, kIvc, nullptr, "0.6000"}});
    module->OpenContractAmounts(0, 12, 2023);
    EXPECT_EQ(module->VacancyAllowance(2023, 1, kBase, kIvc118), A("144.00"));
    EXPECT_EQ(module->VacancyAllowance(2024, 1, kBase, kIvc118), A("964.80"));  // 80.40 × 12
    EXPECT_EQ(module->VacancyAllowance(2024, 2, kBase, kIvc), A("144.00"));
    EXPECT_EQ(module->VacancyAllowance(2024, 1, kIis, kIvc118), Amount());     // on the base salary only
    EXPECT_EQ(module->VacancyAllowance(2024, 2, kBase, kIvc118), Amount());    // no such row

    EXPECT_EQ(Compute(Row(2023, 12, 1, 30, 24 * 60, 24), 30).salary, A("1912.00"));  // 22944 / 12
    const Pay january = Compute(Row(2024, 1, 1, 30, 24 * 60, 24), 30);
    EXPECT_EQ(january.salary, A("1980.40"));  // 23764.80 / 12
    EXPECT_EQ(january.iis, A("100.00"));
    EXPECT_EQ(Compute(Row(2024, 1, 2, 30, 36 * 60, 36), 30).salary, A("1912.00"));
}

TEST_P(Importi, ForcedTableUsesItsLatestVersionInEveryMonth) {
    // Table 1 (1990-2019) with versions from 1990 (20000) and 2010 (21000); table 2 from 2020 (24000).
    AddContractTable(1, D(1, 1, 1990), D(31, 12, 2019));
    AddContractTable(2, D(1, 1, 2020));
    AddContractVersion(1, 1, D(1, 1, 1990), D(31, 12, 2009));
    AddContractVersion(2, 1, D(1, 1, 2010), D(31, 12, 2019));
    AddContractVersion(3, 2, D(1, 1, 2020));
    const struct {
        int table, version;
        const char* base;
    } amounts[] = {{1, 1, "20000.00"}, {1, 2, "21000.00"}, {2, 3, "24000.00"}};
    for (int table : {1, 2}) {
        const int baseBand = AddSeniorityBand(table, kBase, 0, 99);
        const int iisBand = AddSeniorityBand(table, kIis, 0, 99);
        for (const auto& a : amounts)
            if (a.table == table) {
                AddContractAmount(table, a.version, 1, kBase, baseBand, QString::fromLatin1(a.base));
                AddContractAmount(table, a.version, 1, kIis, iisBand, QStringLiteral("1200.00"));
            }
    }
    TDazCCNL& ccnl = TDazCCNL::Instance();
    EXPECT_EQ(Monthly(kBase, 1, 2005, 3), A("1666.67"));
    EXPECT_EQ(Monthly(kBase, 1, 2015, 3), A("1750.00"));
    EXPECT_EQ(Monthly(kBase, 1, 2024, 3), A("2000.00"));
    EXPECT_EQ(ccnl.VersionId(), 3);

    ccnl.ForceTable(1);
    EXPECT_EQ(Monthly(kBase, 1, 2024, 3), A("1750.00"));
    EXPECT_EQ(ccnl.TableAt(3, 2024), 1);
    EXPECT_EQ(ccnl.VersionId(), 0);
    EXPECT_EQ(Monthly(kBase, 1, 2005, 3), A("1750.00"));

    ccnl.ForceTable(0);
    EXPECT_EQ(Monthly(kBase, 1, 2024, 3), A("2000.00"));
}

TEST_P(Importi, MissingOrZeroYearlyAmountStopsTheComputation) {
    const QString stop = QStringLiteral("Verificare le tabelle del CCNL.");
    // Qualification 1 lacks its IIS, qualification 3 has a base salary of 0, qualification 4 is
    // complete but has no RPD or CIA.
    SimpleTable({{1, kBase, "20000.00", nullptr}, {3, kBase, "0.00", nullptr}, {3, kIis, "1200.00", nullptr},
                 {4, kBase, "21000.00", nullptr}, {4, kIis, "1200.00", nullptr}});
    EXPECT_EQ(WarningOf([&] { Monthly(kIis, 1, 2024, 3); }), stop);
    EXPECT_EQ(WarningOf([&] { Monthly(kBase, 2, 2024, 3); }), stop);  // no rows at all
    EXPECT_EQ(WarningOf([&] { Monthly(kBase, 3, 2024, 3); }), stop);
    const Pay pay = Compute(Row(2024, 3, 4, 30, 18 * 60, 18), 30);
    EXPECT_EQ(pay.salary, A("1750.00"));
    EXPECT_EQ(pay.rpdCia, Amount());
    // A second qualification without a base salary stops as well.
    const qint64 row = Row(2024, 3, 4, 30, 12 * 60, 18);
    FurtherQualification(row, 3, 6 * 60, 18);
    EXPECT_EQ(WarningOf([&] { Compute(row, 30); }), stop);
}

TEST_P(Importi, IncrementsWithoutAClassZeroRowStopNamingTheMonth) {
    BandedTable(/*withClassZero=*/false);
    History({{D(1, 9, 2015), 9, 1}});
    EXPECT_EQ(WarningOf([&] { Compute(Row(2024, 3, 2, 30, 36 * 60, 36), 30); }),
              QStringLiteral("CCNL non impostato correttamente per il mese 3/2024"));
    // Without increments the class-0 row is not needed.
    History({{D(1, 9, 2015), 9, 0}});
    EXPECT_EQ(Compute(Row(2024, 3, 2, 30, 36 * 60, 36), 30).salary, A("1833.33"));
}

TEST_P(Importi, ZeroFullTimeHoursWithServiceMinutesStopNamingEmployeeAndMonth) {
    InstallContractTable();
    EXPECT_EQ(WarningOf([&] { Compute(Row(2024, 3, 1, 30, 600, 0), 30); }),
              QStringLiteral("Rossi Anna. Ore settimanali a tempo pieno pari a 0 nel mese 3/2024: "
                             "impossibile rapportare gli importi alle ore di servizio."));
}

TEST_P(Importi, TableAndVersionAreKeptWhileTheyCannotChange) {
    AddContractTable(1, D(1, 1, 1990), D(31, 12, 2019));
    AddContractTable(2, D(1, 1, 2020));
    AddContractVersion(1, 1, D(1, 1, 1990), D(31, 12, 2019));
    AddContractVersion(2, 2, D(1, 1, 2020), D(30, 6, 2024));
    AddContractVersion(3, 2, D(1, 7, 2024));
    TDazCCNL& ccnl = TDazCCNL::Instance();
    EXPECT_EQ(ccnl.TableAt(8, 2024), 2);
    EXPECT_EQ(ccnl.VersionId(), 3);
    EXPECT_EQ(ccnl.TableAt(3, 2015), 1);
    EXPECT_EQ(ccnl.VersionId(), 1);

    // Table 2 now starts in 2010. What was found for March 2015 (table 1 and version 1, both
    // in force from 1990 to 2019) stands for every month of that stretch: the data are not
    // looked up again within it.
    Db().Exec(QStringLiteral("UPDATE TCCNT_TABELLE SET DCCNTINIZIO = '2010-01-01' WHERE ICCNTID = 2"));
    Db().Exec(QStringLiteral("UPDATE TCCNV_VERSIONI SET DCCNVINIZIO = '2010-01-01' WHERE ICCNVID = 2"));
    EXPECT_EQ(ccnl.TableAt(4, 2015), 1);
    EXPECT_EQ(ccnl.VersionId(), 1);
    // A month outside it is looked up afresh.
    EXPECT_EQ(ccnl.TableAt(3, 2020), 2);
    EXPECT_EQ(ccnl.VersionId(), 2);
    EXPECT_EQ(ccnl.TableAt(3, 2015), 2);
    EXPECT_EQ(ccnl.VersionId(), 2);
    EXPECT_EQ(ccnl.TableAt(7, 2024), 2);
    EXPECT_EQ(ccnl.VersionId(), 3);

    // A forced table wins in every month, with version 0, until the choice goes back to 0.
    ccnl.ForceTable(1);
    EXPECT_EQ(ccnl.ForcedTable(), 1);
    EXPECT_EQ(ccnl.TableAt(4, 2015), 1);
    EXPECT_EQ(ccnl.VersionId(), 0);
    EXPECT_EQ(ccnl.TableAt(8, 2024), 1);
    EXPECT_EQ(ccnl.VersionId(), 0);
    ccnl.ForceTable(0);
    EXPECT_EQ(ccnl.TableAt(4, 2015), 2);
    EXPECT_EQ(ccnl.VersionId(), 2);
}

TEST_P(Importi, VersionAlwaysBelongsToTheTableInForce) {
    // Table 2 starts later than table 1 and overlaps it, but has no version yet in 2024.
    AddContractTable(1, D(1, 1, 1990));
    AddContractTable(2, D(1, 1, 2024));
    AddContractVersion(1, 1, D(1, 1, 1990));
    AddContractVersion(2, 2, D(1, 1, 2025));
    TDazCCNL& ccnl = TDazCCNL::Instance();
    EXPECT_EQ(ccnl.TableAt(3, 2023), 1);
    EXPECT_EQ(ccnl.VersionId(), 1);
    EXPECT_EQ(ccnl.TableAt(1, 2024), 2);  // the first month of the later table
    EXPECT_EQ(ccnl.VersionId(), 0);
    EXPECT_EQ(ccnl.TableAt(3, 2025), 2);
    EXPECT_EQ(ccnl.VersionId(), 2);
    EXPECT_EQ(ccnl.TableAt(12, 2023), 1);
    EXPECT_EQ(ccnl.VersionId(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, Importi, VELMORA_BACKENDS);

TEST(ImportiOre, HoursShareScalesToTheWeeklyMinutes) {
    struct Case {
        qint64 minutes, fullTimeHours;
        const char *amount, *share;
    } const cases[] = {
        {24 * 60, 24, "1758.25", "1758.25"},
        {18 * 60, 36, "492.03", "246.02"},  // 246.015
        {12 * 60, 18, "1889.88", "1259.92"},
        {1000, 24, "100.00", "69.44"},      // 69.444
        {0, 24, "100.00", "0.00"},
        {0, 0, "100.00", "100.00"},         // no minutes of no hours: the whole amount
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.minutes).arg(c.fullTimeHours).toStdString());
        EXPECT_EQ(TdmVorCalcolaTfr::HoursShare(c.minutes, c.fullTimeHours, A(c.amount)), A(c.share));
    }
    EXPECT_THROW(TdmVorCalcolaTfr::HoursShare(600, 0, A("100.00")), EPesWarning);
}

}  // namespace
